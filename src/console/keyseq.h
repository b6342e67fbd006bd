// The bytes a terminal sends for a key or a mouse report that begin with
// ESC, turned into the runtime's codes whatever TERM says: the cursor and
// editing keys and F1-F12 in the forms of xterm and its look-alikes (CSI and
// SS3, with xterm's modifier parameter), of VT220, PuTTY, tmux and screen
// (ESC [1~ Home, ESC [4~ End, ESC [11~ F1), of rxvt and of the Linux console
// (ESC [[A F1), and the X10 and SGR mouse reports. Alt+key as an ESC prefix.
// A sequence that is none of these is swallowed whole, never read as Esc
// followed by letters. Extra sequences (the terminal's own terminfo strings)
// may be added to the table.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "console/backend.h"

namespace xb::con {

// A mouse report before the back end makes clicks and double clicks of it.
enum class MouseAction { kLeftDown, kLeftUp, kRightDown, kRightUp, kMiddleDown, kMiddleUp, kWheelUp, kWheelDown, kMove };

struct DecodedInput {
  enum Kind {
    kKey,      // event holds a key
    kMouse,    // mouse, row, col, mods hold a mouse report (0-based cells)
    kDropped,  // a sequence known to be nothing of ours: nothing happens
  };
  Kind kind = kDropped;
  Event event;
  int plain = 0;  // a key of a sequence: its code before the modifiers were applied
  MouseAction mouse = MouseAction::kMove;
  // Bytes of the input taken; the rest is read again as ordinary input.
  size_t used = 0;
};

class KeyDecoder {
 public:
  enum Status { kDone, kNeedMore };

  // Decodes the input that begins with ESC. When `more_may_follow` and the
  // bytes are the start of a longer sequence, answers kNeedMore (wait a
  // moment for the next byte and ask again); otherwise kDone with *out.
  Status Decode(std::string_view bytes, bool more_may_follow, DecodedInput* out) const;

  // A sequence of the terminal's own (from its terminfo entry) for a key;
  // it is taken before the built-in forms.
  void AddSequence(std::string bytes, Event key);

 private:
  std::map<std::string, Event, std::less<>> extra_;
};

// A key with modifier bits made from the plain key's code: Ctrl, Alt and
// Shift forms of the cursor, editing and function keys.
Event ModifiedKey(int plain, unsigned char mods);

}  // namespace xb::con
