// The windows of the terminal: a thin layer over the register windows'
// contexts (xbase/contexts.h). The program's own screen is window 0; a
// register window is a context with an id from 1 up (never reused in a run),
// listed in opening order. A terminal shows one window at a time (the front
// one, the context running now); the others keep their place and come back to
// the front by a key (Alt+n, Alt+0: ui/window_switch.h) or the mouse, none
// lost. A closed window gives the front back to the one that was in front
// before it. Titles are kept as the windows carry them (Windows-1250, as
// CPXCHANGE makes them); converting them for the console is the caller's
// business.
//
// A window may have a menu bar (its id, given by the caller). Choosing an
// item of the front window's bar gives the menu-event pseudo key and
// remembers the item's id for the handler (LastMenuId).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The pseudo key that signals a menu event (beyond the window events).
inline constexpr int kMenuEventKey = 1110;

struct TermWindow {
  int id = 0;
  std::string title;  // Windows-1250
  int menu = 0;       // the attached menu bar, 0 when none
};

// Opens a window running body in a context of its own; it comes to the front
// at the opener's next switch point, and closes when body ends. Its id.
int OpenTermWindow(std::string_view title, std::function<void()> body);
// Forgets the window's menu; false when no such window is open. (The window
// itself closes when its body ends.)
bool CloseTermWindow(int id);
// The id of the first open window with that title; 0 when none.
int FindTermWindow(std::string_view title);
// Asks for an open window (or 0, the program's screen) to come to the front
// at the running context's next switch point; false when no such window.
bool BringTermWindowToFront(int id);
// The window in front: the one running now.
int FrontTermWindow();
// A window's place in opening order (1 for the first open one: the n of
// Alt+n), 0 for the program's screen or a window not open.
int TermWindowNumber(int id);
// The open windows in opening order.
std::vector<TermWindow> TermWindows();
// Attaches a menu bar to an open window (0 detaches); false for no such window.
bool AttachTermMenu(int window, int menu);
int TermWindowMenu(int window);
// A menu item was chosen: remembers its id and answers kMenuEventKey,
// which the caller puts into the keyboard buffer.
int MenuEvent(int item_id);
// The id of the last item chosen, 0 before any.
int LastMenuId();
// Forgets the menus and the last id (the end of the program, tests).
void ResetTermWindows();

}  // namespace plat
