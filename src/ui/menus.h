// The system's own menus: a vertical pop-up menu in a framed box
// (VACHOICE) and a one-line horizontal bar (HACHOICE), sharing one key and
// mouse loop (HANDLEMENU) and one item record, the MenuItem, a
// seven-element array:
//   1 text (vertical: padded to the longest), 2 row offset from the menu's
//   top, 3 column offset from its left, 4 position in the caller's array,
//   5 HelpItem (looked up on first need), 6 help key or NIL, 7 looked up yet.
// Keys queued with SETKBUFFER are fed to the next vertical menus, one per
// menu, so that a menu path can be replayed. Every function is registered
// by its own name.
#pragma once

#include <string>
#include <string_view>

#include "xbase/value.h"

namespace qor {

// VACHOICE: position in items of the chosen item, 0 after Esc. The menu
// stays on the screen, redrawn inactive.
int VAChoice(int top, int left, const xb::Value& items, const xb::Value& def = xb::Value(),
             const xb::Value& title = xb::Value(), const xb::Value& help_keys = xb::Value());
// HACHOICE: the same for a bar on one row, items gap columns apart.
int HAChoice(int row, int col, int gap, const xb::Value& items, const xb::Value& def = xb::Value(),
             const xb::Value& help_keys = xb::Value(), const xb::Value& browse_area = xb::Value());
// HANDLEMENU: the loop; answers the index in menu_items current at its end.
int HandleMenu(int top, int left, const xb::Value& menu_items, int current, const xb::Value& browse_area = xb::Value());
void DispOption(int top, int left, const xb::Value& menu_items, int n, std::string_view colour);
void DispAll(int top, int left, const xb::Value& menu_items, int current, std::string_view colour,
             std::string_view current_colour, bool box, std::string_view frame, const xb::Value& title);

// Called from a key's block while a menu waits: the menu ends after the
// block as after Enter, on the item current then.
void EndMenuAfterKey();

// Mouse hit tests, in the current window's cells.
bool MouseInMenu(int mrow, int mcol, int top, int left, const xb::Value& menu_items);
int MouseSeekMenu(int mrow, int mcol, int top, int left, const xb::Value& menu_items);
int MouseMove(int top, int left, int current, const xb::Value& menu_items, int mrow, int mcol);

// SETKBUFFER: replaces the queued menu keys when keys is a text.
void SetKBuffer(const xb::Value& keys);
const std::string& QueuedMenuKeys();

}  // namespace qor
