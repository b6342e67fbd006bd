// The launcher's main menu read from the script wmenu.scr and the user's
// personal menu (see menu_script.cpp for the item layout). Registered by
// name: MAKE_MENU, START_MENU, PYT_KONIEC.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// MAKE_MENU: the script read, parsed and pruned to the user's rights; false
// (with the message) when it cannot be read.
bool MakeMenu(const std::string& script, xb::Value* records);
// The parsed tree of the last MAKE_MENU.
xb::Value MenuTree();
// MENU_UZYT: the personal menu submenu read from file appended to items;
// with define the editor's item last.
void MenuUzyt(xb::Value& items, const std::string& file, bool define, const std::string& label,
              const std::string& hot);
// ZAPISZ: the personal items written to file; whether the write succeeded.
bool Zapisz(const xb::Value& items, const std::string& file);

}  // namespace qor
