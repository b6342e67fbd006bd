// The window stack: the main screen (window 0, the console's 25 x 80) and
// child windows opened over it, each with its own cells, origin, size and
// cursor. Screen functions (screen.h) work on the selected window in its own
// coordinates. A child is drawn over what lies below it with a single frame
// around it (one cell outside, where the screen has room) holding its title;
// closing it shows exactly what was below again, since the windows below
// keep their cells and are never written by a child.
#pragma once

#include <string>
#include <string_view>

#include "console/colour.h"
#include "xbase/value.h"

namespace xb::con {

struct WindowSpec {
  int row = 0;         // top-left cell in the parent window's coordinates;
  int col = 0;         // a negative column (or row) centres the window that way
  int rows = 25;       // cells of the window
  int cols = 80;
  std::string title;   // code page 852; shown in the frame above the window
  bool frame = true;   // draw the frame (and title) around the window
  Attr attr = 0x07;    // the window's cells start blank in this attribute, and so is its frame
};

// Opens a child window over the selected one, selects it and returns its
// handle (> 0). Size is clamped to 1 x 1 .. 500 x 500; the window may extend
// past the screen's edge (what lies outside is not shown).
int OpenWindow(const WindowSpec& spec);
// Closes a window (and any window opened above it); the window that was
// selected before it becomes selected. Window 0 cannot be closed. Returns
// false for an unknown handle.
bool CloseWindow(int handle);
// Selects a window for output and input coordinates; false for an unknown one.
bool SelectWindow(int handle);
int CurrentWindow();
// The top window's handle (0 when no child is open), and how many are open.
int TopWindow();
int WindowCount();

// Opens a frameless child window over the whole screen, holding what the
// screen shows now, and selects it: what is drawn there covers the whole
// screen whatever window was selected before; closing it shows the windows
// below as they were.
int OpenScreenWindow();

// While alive, output goes to the whole screen: into a window of
// OpenScreenWindow when a child window is open, else to the main screen.
class WholeScreen {
 public:
  WholeScreen();
  ~WholeScreen();
  WholeScreen(const WholeScreen&) = delete;
  WholeScreen& operator=(const WholeScreen&) = delete;

 private:
  int handle_ = 0;
};

// The selected window's origin on the screen.
int WindowTop();
int WindowLeft();

// A value kept with the selected window (a dialog marks its windows so that
// code can tell it runs inside one); NIL until set.
void SetWindowCargo(Value cargo);
const Value& WindowCargo();

// The size of the desktop in cells, for laying windows out: the main
// screen's (windows are drawn within it).
int DesktopRows();
int DesktopCols();

// Title of the terminal window (the xterm title).
void SetTerminalTitle(std::string_view cp852);

// Size of the main screen (SETMODE); the default is 25 x 80. Closes every child.
bool SetMode(int rows, int cols);

// --- Register windows (xbase/contexts.h) ------------------------------------
//
// Each context (the program's screen, each register window) has a console of
// its own: the windows above with their cells and cursors, the colour, the
// cursor shape and the display batch (input.h: the keyboard buffer, last key
// and SETKEY bindings). The back end is one: the context in front is shown,
// and a switch draws the entering context's screen whole (a switch hook of the
// console calls ShowInFront). A new context starts with a blank 25 x 80 main
// screen in its opener's colour and cursor shape.
//
// A register window's screen, as MASTERMTEWID lays it out:
//   con::SetBarRows(1);                         // row 0 of the main screen is the bar
//   { con::SelectedWindow on_main(0); DrawMenuBar(...); }   // the bar is drawn on window 0
//   int h = con::OpenWindow({.row = 1, .col = 1, .rows = 24, .cols = 79, .title = t, .attr = a});
//   con::SetOwnWindow(h);                       // the window the register runs in
// Redrawing the bar later goes through window 0 the same way.

// Draws the running context's whole screen on the back end (after a switch,
// or whenever what the terminal shows is in doubt).
void ShowInFront();
// The top rows of this context's main screen (window 0) are shown over every
// child window: the menu bar of a register window on row 0. 0 (the default): none.
void SetBarRows(int rows);
int BarRows();
// The window that is this context's own screen: a switch point accepts no
// other window open above it (a dialog, a viewer, a pop-up). Unless set, the
// program's screen has the main screen (0) and a register window the first
// window it opened. OnlyOwnWindowOpen: nothing is open above it now.
void SetOwnWindow(int handle);
int OwnWindow();
bool OnlyOwnWindowOpen();

// Selects a window while alive and selects the one selected before at its end.
class SelectedWindow {
 public:
  explicit SelectedWindow(int handle);
  ~SelectedWindow();
  SelectedWindow(const SelectedWindow&) = delete;
  SelectedWindow& operator=(const SelectedWindow&) = delete;

 private:
  int previous_;
};

}  // namespace xb::con
