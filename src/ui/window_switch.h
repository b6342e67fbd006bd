// Switching register windows from the keyboard. A register window is a
// context of its own (xbase/contexts.h); the front moves only at a switch
// point: where the program's menu or a register's command waits for a key,
// with nothing open above the context's own window (no READ, dialog, viewer
// or pop-up browser).
#pragma once

#include <optional>

namespace qor {

// Whether the running context stands at a switch point now: no READ open in
// it and no console window open above its own one (con::OnlyOwnWindowOpen:
// for the program's screen none at all; for a register window none above
// the window it runs in).
bool AtSwitchPoint();

// The key wait of a switch point, as con::Inkey(secs, mask) (secs 0: without
// limit; empty: only looks). Used by the program's menus and the registers'
// command waits. While register windows are open and the caller stands at a
// switch point (AtSwitchPoint):
// - a window opened (or asked to the front) since the last wait comes to the
//   front first (xb::ctx::SwitchPoint);
// - Alt+1 .. Alt+9 bring window n (in opening order) to the front;
// - Alt+0 lists "Otwarte okna" (the program's screen, then the titles) and
//   brings the one picked to the front;
// - a key with a SETKEY block goes back to the caller (the owner's block
//   wins), as every other key does, and Alt+n beyond the open windows.
// When the caller's context is in front again its screen is drawn whole (the
// console does it) and the wait goes on; a timed wait or a poll answers 0
// then. With no window open these keys are ordinary keys and the wait is
// con::Inkey.
int SwitchPointKey(std::optional<double> secs = 0.0, int mask = 0);

// The first step of SwitchPointKey alone, for a wait that looks at the next
// key before it waits (a peeked key stays with the context that took it): a
// window opened or asked to the front since the last wait comes to the front
// now when the running context stands at a switch point. True when the
// running context was away.
bool SwitchIfPending();

// Alt+0: the list of the open windows; the one picked comes to the front
// (the caller's switch point hands the front over). False after Esc or when
// the running context itself was picked.
bool PickOpenWindow();

}  // namespace qor
