// The menu bar of a register window: a list of MenuBarItem
// {caption, keys, action, level, condition} made into a BWvtMenu whose items
// also bind their keys, drawn on row 0 of the console (the letter after "~"
// highlighted, disabled items dimmed, captions too long for the row
// shortened so that every item shows, the window's number and title at the
// right as room allows, a shortened title ending in "."). Alt + an item's letter or a click on it gives the
// menu-event key and remembers the item's id, which ACTIVATEMENU runs; an
// item holding a submenu drops it down under itself.
//
// Captions are kept as the window carries them (Windows-1250) and shown in
// the console code page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace qor {

class BWvtMenu : public xb::Object, public std::enable_shared_from_this<BWvtMenu> {
 public:
  struct Item {
    int id = 0;              // unique among all menus, what a click reports
    std::string caption;     // Windows-1250, "~" before the letter
    xb::Value action;        // a block, a submenu (a BWvtMenu object), or
                             // anything else: its keys then type themselves
    xb::Value keys;          // a key code or a list of them
    bool enabled = true;
  };

  std::string ClassName() const override { return "BWVTMENU"; }
  xb::Value Send(std::string_view message, xb::Args& args) override;

  // Each returns what the method of that name returns.
  void Create(std::string caption);
  bool AddItem(std::string caption, const xb::Value& action, const xb::Value& keys);
  bool DelItem(int n);
  bool EnableItem(int n);
  bool DisableItem(int n);
  int FindItemByCaption(std::string_view caption) const;
  xb::Value SetHotKey(int n);
  void SetHotKeys();
  void UnSetHotKey(int n);
  void UnSetHotKeys();
  // aHotKeys: {keys, action, enabled} an item.
  xb::Value HotKeys() const;

  const std::string& Caption() const noexcept { return caption_; }
  const std::vector<Item>& Items() const noexcept { return items_; }
  // The item with that id, here or in a submenu; null when none.
  const Item* FindId(int id) const;
  static BWvtMenu* SubmenuOf(const xb::Value& action);

 private:
  std::string caption_;
  std::vector<Item> items_;
};

using MenuRef = std::shared_ptr<BWvtMenu>;

// Text between the console code page and Windows-1250, the code page of
// captions and window titles.
std::string To1250(std::string_view cp852);
std::string To852(std::string_view w1250);
// FLAGMTEWID is a true logical: registers open in windows of their own.
bool FlagMtEwid();

// The fixed items of a register's bar, in the console code page.
const std::vector<std::string>& FixedMenuCaptions();

// SETMENU(items): null (after "Błędne parametry.") for an empty list.
MenuRef SetMenu(const xb::Value& items);
// SETEWIDMENUBAR / the bar of the register window running now.
void SetEwidMenuBar(MenuRef menu);
MenuRef EwidMenuBar();

// The running window's number (its place in the opening order; 0 in the
// program's screen), and its bar drawn again with that number and its title.
int WindowNumber();
void RedrawWindowBar();

// Draws the bar on row 0; window_no 0 shows no number and title.
void DrawMenuBar(const BWvtMenu& menu, int window_no, std::string_view title_1250);
// The key the register's loop sees for an event read while the bar is
// shown: Alt + an enabled item's letter (when that key has no bound block)
// or a left click on it gives the menu-event key with the item's id
// remembered; a submenu first drops down and gives its chosen item's id
// (the key itself when nothing is chosen). Any other key comes back as it is.
int MenuBarKey(const BWvtMenu& menu, int key, int mouse_row, int mouse_col);
// ACTIVATEMENU: runs the block of the item last chosen; false when none.
bool ActivateMenu(const BWvtMenu& menu);

// REMOVEDOT: trimmed, trailing dots removed.
std::string RemoveDot(std::string_view text);
// REDACTHOTACT: the submenu entries of the hot keys and of the group's
// registers.
void RedactHotAct(xb::Value* hot_items, xb::Value* register_items);

// The items of a register's bar: the fixed items whose AM_K place holds a
// text, each running MTDOEWID with its number; item 9 a submenu of the hot
// keys and group registers when `submenu` is on and there are any (left out
// when there are none, unless `form`, where it runs command 9).
xb::Value RegisterBarItems(bool submenu, bool form);

}  // namespace qor
