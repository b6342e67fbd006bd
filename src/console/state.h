// Inside the console: the state the screen, window, input and output files
// share. Not for use outside src/console.
//
// Two parts: the device (the back end and what it was last told), one for
// the program; and the screen of the running context (its windows with their
// cells and cursors, colours, display batch), one for each register window
// (xbase/contexts.h). Only the context in front runs, so only its screen is
// ever sent to the device; a switch sends the entering context's screen whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/colour.h"
#include "console/screen.h"
#include "xbase/value.h"

namespace xb::con::detail {

struct Window {
  int handle = 0;
  int top = 0;             // screen position of the window's 0,0
  int left = 0;
  CellBuffer cells;
  int row = 0;             // the window's cursor
  int col = 0;
  int parent = 0;          // the window selected when this one opened
  std::string title;
  bool frame = false;
  Attr frame_attr = 0x07;
  Value cargo;
};

// The terminal side, shared by every context.
struct Device {
  std::unique_ptr<Backend> backend;
  bool dirty = true;            // cells changed since the last flush,
  int dirty_top = 0;            // on these screen rows
  int dirty_bottom = 1 << 20;
  bool repaint = true;          // the back end shows nothing we know of
  CellBuffer shown;             // what the back end was last told, screen-sized
  CellBuffer composed;          // scratch for composing the windows
  int caret_row = -1, caret_col = -1, caret_shape = -1;
  bool blink = false;
  std::string title;
};

// The screen of one context.
struct State {
  State();
  std::vector<Window> windows;  // [0] is the main screen, then in the order opened
  int current = 0;              // handle of the selected window
  int next_handle = 1;
  int shape = 1;                // cursor shape (SETCURSOR)
  int disp_count = 0;
  ColourSet colours;
  std::string colour_text;      // the _SET_COLOR text the colours were parsed from
  int colour_slot = 0;          // COLORSELECT
  int bar_rows = 0;             // top rows of the main screen shown over every window
  int own_window = 0;           // the window that is the context's own screen
};

Device& D();
// The running context's screen.
State& S();
Window& Cur();
Window* Find(int handle);
// After a change of cells on rows top..bottom of the selected window (all
// rows when not given): flushes unless a display batch is open.
void Changed(int top = -(1 << 20), int bottom = 1 << 20);
// After a move of the caret alone.
void CaretMoved();
// Sends changed cells and the caret to the back end.
void FlushNow();
// Resets everything but the back end.
void ResetState();
// Resets the input side (keyboard buffer, bindings, last key).
void ResetInput();
// Resets the printer side.
void ResetPrinter();

}  // namespace xb::con::detail
