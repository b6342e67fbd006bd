// The windows of the terminal. The program's own screen is window 0; the
// register windows opened beside it get ids from 1 up in opening order. A
// terminal shows one window at a time (the front one); the others keep
// their place and come back to the front by a key or the mouse, none lost.
// A closed window gives the front back to the one that was in front before
// it. Titles are kept as the windows carry them (Windows-1250); converting
// them for the console is the caller's business.
//
// A window may have a menu bar (its id, given by the caller). Choosing an
// item of the front window's bar gives the menu-event pseudo key and
// remembers the item's id for the handler (LastMenuId).
//
// Shared by every thread of the program: each call takes the lock.
#pragma once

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

// Opens a window (not yet in front); its id.
int OpenTermWindow(std::string_view title);
// Closes a window; false when no such window is open. The front goes back
// to the window in front before it (finally the program's screen, 0).
bool CloseTermWindow(int id);
// The id of the first open window with that title; 0 when none.
int FindTermWindow(std::string_view title);
// Brings an open window (or 0, the program's screen) to the front.
bool BringTermWindowToFront(int id);
int FrontTermWindow();
// The open windows in opening order.
std::vector<TermWindow> TermWindows();
// Attaches a menu bar to a window (0 detaches); false for no such window.
bool AttachTermMenu(int window, int menu);
int TermWindowMenu(int window);
// A menu item was chosen: remembers its id and answers kMenuEventKey,
// which the caller puts into the keyboard buffer.
int MenuEvent(int item_id);
// The id of the last item chosen, 0 before any.
int LastMenuId();
// Closes every window and forgets the last id (the end of the program, tests).
void ResetTermWindows();

}  // namespace plat
