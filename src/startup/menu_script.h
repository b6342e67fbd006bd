// The launcher's main menu read from the script wmenu.scr and the user's
// personal menu (see menu_script.cpp for the item layout). Registered by
// name: MAKE_MENU, START_MENU, PYT_KONIEC, MENU_Y, MENU_X, CLEAR_LEVEL, ACOMP,
// SCAN_USER_M, SET_USER_M.
#pragma once

#include <string>
#include <vector>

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
// ZAPISZ: the personal items written to file, replacing it whole, the file
// and its name on the disk before it returns; whether the write succeeded
// (false too where only the name could not be put on the disk, the new file
// standing under it).
bool Zapisz(const xb::Value& items, const std::string& file);

// CLEAR_LEVEL: empties the second path (run before a program item and a change of user).
void ClearLevel();
// ACOMP(a, b): two choice paths alike: both arrays of the same length whose
// elements are equal one by one (as == compares them: numbers by value,
// texts exactly, arrays by identity). False when either is no array.
bool AComp(const xb::Value& a, const xb::Value& b);
// SCAN_USER_M: the personal menu's position among the submenus of items,
// depth first from 1 (0 when it is not there); SET_USER_M: the submenu at
// such a position becomes the personal menu (false when there is none).
// By name, SCAN_USER_M(aItems, @nCount) and SET_USER_M(aItems, n, @nCount)
// count the submenus on from nCount (0 when it is no number) and leave the
// count reached in it: the position found, or all the submenus counted;
// they answer whether the node was found or set.
int ScanUserM(const xb::Value& items);
bool SetUserM(const xb::Value& items, int n);
// MENU_Y / MENU_X: the row and column of menu level n (the corner plus n
// times the offset) once a script has been read, else the default.
int MenuY(int n, int dflt);
int MenuX(int n, int dflt);

}  // namespace qor
