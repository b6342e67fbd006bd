// The bytes a terminal sends for a key or a mouse report that begin with
// ESC, turned into the runtime's codes whatever TERM says: the cursor and
// editing keys and F1-F12 in the forms of xterm and its look-alikes (CSI and
// SS3, with xterm's modifier parameter), of VT220, PuTTY, tmux and screen
// (ESC [1~ Home, ESC [4~ End, ESC [11~ F1), of rxvt (its $ Shift, ^ Ctrl and
// @ Ctrl+Shift forms) and of the Linux console (ESC [[A F1), and the X10 and
// SGR mouse reports. Alt+key as an ESC prefix. A sequence that is none of
// these is swallowed whole, never read as Esc followed by letters. Extra
// sequences (the terminal's own terminfo strings) may be added to the table.
//
// Shifted function keys: xterm and its look-alikes send Shift with the
// modifier parameter (ESC [1;2P, ESC [21;2~). Terminals of VT220 keyboards
// send the VT220 keys F13-F20 (ESC [25~ .. ESC [34~) instead, and number them
// two ways: PuTTY (in every function-key mode but Xterm 216+ and SCO), rxvt
// and the Linux kernel's built-in keymap send Shift+F1..F10 as F11..F20, so
// that F13-F20 are Shift+F3..F10; the Linux console with the keymaps of kbd
// and console-setup sends Shift+F1..F8 as F13-F20. The TERM decides: under
// `linux` F13-F20 are Shift+F1..F8, under any other Shift+F3..F10; on the
// Linux console itself its keymap is read (AddConsoleKeymap). ESC [23~
// and ESC [24~ are always F11 and F12 (PuTTY's and rxvt's Shift+F1 and
// Shift+F2 cannot be told from them).
#pragma once

#include <functional>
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

  // A decoder for the terminal named `term` (TERM; empty: none named), which
  // decides what F13-F20 stand for (see above).
  explicit KeyDecoder(std::string_view term = {});

  // Decodes the input that begins with ESC. When `more_may_follow` and the
  // bytes are the start of a longer sequence, answers kNeedMore (wait a
  // moment for the next byte and ask again); otherwise kDone with *out.
  Status Decode(std::string_view bytes, bool more_may_follow, DecodedInput* out) const;

  // A sequence of the terminal's own (from its terminfo entry) for a key;
  // it is taken before the built-in forms.
  void AddSequence(std::string bytes, Event key);

  // The key strings of the terminal's terminfo entry: `cap` answers a
  // capability's string ("" when the entry has none). The cursor and editing
  // keys, Shift+Tab, F1-F12 and xterm's modified keys (kUP5 Ctrl+Up, kUP3
  // Alt+Up, kUP2 Shift+Up ...) come before the built-in forms. kf13-kf24 are
  // Shift+F1..F12 as terminfo numbers them (xterm, SCO consoles), but taken
  // only where the built-in forms read no key: the entries of PuTTY and rxvt
  // give their F13 (Shift+F3) as kf13, and there the TERM decides.
  void AddTerminfoKeys(const std::function<std::string(const char* cap)>& cap);

  // The Linux console's keymap, where the terminal is one: `sent` answers the
  // string that F`n` (1-12) sends, with Shift or without ("" for none). Each
  // Shift+Fn string is taken before the built-in forms, so the keymap loaded
  // decides what F13-F20 stand for; one that a plain function key sends too
  // stays that key (the kernel's own keymap sends Shift+F1 as F11).
  void AddConsoleKeymap(const std::function<std::string(int n, bool shift)>& sent);

 private:
  Status BuiltIn(std::string_view bytes, bool more_may_follow, DecodedInput* out) const;

  bool linux_fkeys_ = false;  // F13-F20 are Shift+F1..F8 (the Linux console)
  std::map<std::string, Event, std::less<>> extra_;
};

// A key with modifier bits made from the plain key's code: Ctrl, Alt and
// Shift forms of the cursor, editing and function keys.
Event ModifiedKey(int plain, unsigned char mods);

}  // namespace xb::con
