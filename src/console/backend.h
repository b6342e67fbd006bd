// The small interface between the console and a terminal: cells out, events
// in. The console keeps its own cells and tells a back end only what changed
// since the last flush; the back end knows nothing of windows or colours
// strings. Two implementations: the ncurses one (terminal.h) and the
// headless one for tests (headless.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "console/colour.h"

namespace xb::con {

// One character cell: a code page 852 byte and its attribute.
struct Cell {
  uint8_t ch = ' ';
  Attr attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Cursor shapes as SETCURSOR numbers them.
enum CursorShape : int {
  SC_NONE = 0,
  SC_NORMAL = 1,
  SC_INSERT = 2,
  SC_SPECIAL1 = 3,  // full block
  SC_SPECIAL2 = 4,  // upper half
};

// One input event: a key or mouse code (keys.h), the modifiers held, and
// for mouse events the cell of the mouse in screen coordinates.
struct Event {
  int key = 0;
  unsigned char mods = 0;  // Mod bits
  int row = -1;
  int col = -1;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The terminal's size in cells (may be other than the console's 25 x 80).
  virtual int Rows() const = 0;
  virtual int Cols() const = 0;

  // Cell output, shown at the next Flush(). Positions outside the terminal are ignored.
  virtual void WriteCell(int row, int col, Cell cell) = 0;
  // Forgets what the terminal shows, so the next flush repaints everything.
  virtual void Clear() {}
  virtual void SetCaret(int row, int col, int shape) = 0;
  virtual void Flush() = 0;

  // Attribute bit 7: blinking (true) or a bright background (false).
  virtual void SetBlink(bool blink) {}
  virtual void SetTitle(std::string_view cp852) {}
  // Offers text put on our clipboard to the desktop's clipboard too, where
  // the terminal allows it.
  virtual void CopyToDesktop(std::string_view cp852) {}
  // A tone; a terminal can only ring its bell.
  virtual void Tone(double frequency, double seconds) {}

  // Waits up to `timeout` seconds (< 0: without limit, 0: only looks) for an
  // event. Returns false when none came. A resize arrives as HB_K_RESIZE.
  virtual bool ReadEvent(double timeout, Event* event) = 0;
  // Drops keys typed ahead and not yet read (CLEAR TYPEAHEAD). A scripted
  // back end keeps its script: it is what the user types later.
  virtual void DiscardInput() {}

  // Hands the terminal over to another program run on it (its own modes,
  // cursor and screen), first clearing it when asked and writing text (code
  // page 852) on it; false for a back end that is no terminal. PauseForKey,
  // between the two: text written on the terminal and one key waited for.
  // Resume takes the terminal back; the console then sends the whole screen.
  virtual bool Suspend(bool clear, std::string_view text) { return false; }
  virtual void PauseForKey(std::string_view text) {}
  virtual void Resume() {}
};

}  // namespace xb::con
