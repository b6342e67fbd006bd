// Pop-up and bar menus.
#include "ui/menus.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "ui/window_switch.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;

namespace {

// Keys queued for the next menu (SETKBUFFER), each register window its own.
thread_local std::string queued_keys;
// Set by a key's block to end the menu that runs it.
thread_local bool end_after_key = false;


// Gives 0 for anything that is not an array, so every loop over items and every empty-menu check
// treats a non-array as an empty menu.
int MenuCount(const Value& items) { return items.IsArray() ? static_cast<int>(items.Len()) : 0; }
// Items are numbered from 1, as every loop here runs 1..n. A null result for a position out of
// range is checked by each caller.
const Value* Item(const Value& items, int n) { return items.At(n); }
std::string ItemText(const Value& items, int n) {
  const Value* it = Item(items, n);
  return it && it->At(1) ? TextOf(*it->At(1)) : std::string();
}
// Gives 0 when the item, or its field, is missing or not numeric. So a short item reads as row 0,
// column 0 and position 0.
int ItemInt(const Value& items, int n, int field) {
  const Value* it = Item(items, n);
  return it && it->At(field) ? IntOr(*it->At(field), 0) : 0;
}

// Never truncates: text at or over the width comes back unchanged. This lets VAChoice pad every
// line to the longest one.
std::string PadRight(std::string_view s, size_t width) {
  if (s.size() >= width) return std::string(s);
  return std::string(s) + std::string(width - s.size(), ' ');
}

// The help keys resized to the items (an array is the caller's own and is
// resized in place, as callers expect); the key of position p, trimmed.
Value HelpKeyOf(const Value& keys, int p) {
  // A single text serves as the help key for every position. An array is read at position p, which
  // is the item's place in the caller's list, not in the menu.
  const Value* k = keys.IsText() ? &keys : keys.At(p);
  if (!k || !k->IsText()) return Value();
  return Value(Trim(k->AsText()));
}
void ResizeHelpKeys(const Value& keys, size_t n) {
  if (xb::Array* a = keys.AsArray()) a->items.resize(n);
}

// The menu item layout is {text, row offset, column offset, caller position, help item (NIL until
// fetched), help key, help item fetched}. HandleMenu relies on elements 5–7.
Value NewMenuItem(std::string text, int row, int col, int pos, const Value& help_keys) {
  return Value::FromItems({Value(std::move(text)), Value(row), Value(col), Value(pos), Value(),
                           HelpKeyOf(help_keys, pos), Value(false)});
}

// The item current first: the one at position def in the caller's array, else the first.
int StartIndex(const Value& menu_items, const Value& def) {
  // The match is on element 4, the caller's position, with def truncated. Example: items
  // {"A","","B"} with def 3 build a menu of A (pos 1) and B (pos 3), so the result is index 2.
  if (def.IsNumber())
    for (int i = 1; i <= MenuCount(menu_items); ++i)
      if (ItemInt(menu_items, i, 4) == static_cast<int>(def.AsNumber())) return i;
  return 1;
}

std::string Role(std::string_view name, std::string_view fallback) { return RoleColour(name, fallback); }

// Esc answers 0. Any other exit answers the caller's position, not the menu index, so skipped
// empty items do not shift the numbering.
int Answer(const Value& menu_items, int cur) {
  if (con::LastKey() == con::K_ESC) return 0;
  return ItemInt(menu_items, cur, 4);
}

}  // namespace

// HandleMenu clears this flag before each key block and reads it back afterwards, so the flag only
// affects the menu whose block set it.
void EndMenuAfterKey() { end_after_key = true; }

// A non-text argument leaves the queue as it was. VAChoice takes one key from its front per menu.
void SetKBuffer(const Value& keys) {
  if (keys.IsText()) queued_keys = keys.AsText();
}

const std::string& QueuedMenuKeys() { return queued_keys; }

void DispOption(int top, int left, const Value& menu_items, int n, std::string_view colour) {
  if (!Item(menu_items, n)) return;
  // Item offsets are relative to the menu's top-left corner.
  SwitchOut(top + ItemInt(menu_items, n, 2), left + ItemInt(menu_items, n, 3), ItemText(menu_items, n), colour);
}

void DispAll(int top, int left, const Value& menu_items, int current, std::string_view colour,
             std::string_view current_colour, bool box, std::string_view frame, const Value& title) {
  int n = MenuCount(menu_items);
  if (n == 0) return;
  con::Attr a = con::AttrOfColourString(colour);
  con::DispBegin();
  if (box) {
    // The box width comes from the first item only. VAChoice pads every item to the same width, so
    // the first is as wide as any.
    int width = static_cast<int>(ItemText(menu_items, 1).size());
    std::string f(frame.substr(0, 8));
    f += ' ';
    // The box spans rows top..top+n+1 and columns left..left+width+3. Only the first 8 frame
    // characters are used, plus a space as the fill character.
    con::DispBox(top, left, top + n + 1, left + width + 3, f, a);
    std::string t = Trim(TextOf(title));
    // The title is cut to width−2 and centred on the top border. Example: width 10 and "Menu" give
    // column left+1+floor(5−2) = left+4, where " Menu " is written.
    if (static_cast<int>(t.size()) > width - 2) t.resize(std::max(0, width - 2));
    t = Trim(t);
    if (!t.empty())
      con::WriteAt(top, left + 1 + static_cast<int>(std::floor(width / 2.0 - t.size() / 2.0)), " " + t + " ", a);
  } else {
    // Without a box, the bar row is blanked from left up to the last item's column offset before
    // the items are drawn over it.
    con::WriteAt(top, left, std::string(std::max(0, ItemInt(menu_items, n, 3)), ' '), a);
  }
  for (int i = 1; i <= n; ++i)
    DispOption(top, left, menu_items, i, i == current ? current_colour : colour);
  con::DispEnd();
}

bool MouseInMenu(int mrow, int mcol, int top, int left, const Value& menu_items) {
  int n = MenuCount(menu_items);
  if (n == 0) return false;
  // The hit rectangle runs from the menu's corner to the last item's row and to the end of its
  // text. This assumes the last item is the lowest and rightmost one.
  int bottom = top + ItemInt(menu_items, n, 2);
  int right = left + ItemInt(menu_items, n, 3) + static_cast<int>(ItemText(menu_items, n).size());
  return mrow >= top && mrow <= bottom && mcol >= left && mcol <= right;
}

int MouseSeekMenu(int mrow, int mcol, int top, int left, const Value& menu_items) {
  if (!MouseInMenu(mrow, mcol, top, left, menu_items)) return 0;
  int n = MenuCount(menu_items);
  for (int i = 1; i <= n; ++i) {
    // Below the top row the match is by row offset, as in vertical menus. On the top row it is by
    // column span, as in bars whose items sit at row 0.
    if (mrow > top) {
      if (ItemInt(menu_items, i, 2) == mrow - top) return i;
    } else {
      int from = ItemInt(menu_items, i, 3), to = from + static_cast<int>(ItemText(menu_items, i).size());
      if (mcol - left >= from && mcol - left <= to) return i;
    }
  }
  return 0;
}

int MouseMove(int top, int left, int current, const Value& menu_items, int mrow, int mcol) {
  int hit = MouseSeekMenu(mrow, mcol, top, left, menu_items);
  // A click that hits no item keeps the current one.
  return hit > 0 ? hit : current;
}

namespace {

// A click on the register browse beside a command bar: moves its current line.
// True when the click was handled there.
bool BrowseClick(const Value& area) {
  // Without HITTEST the click is left to the menu. HITTEST gives the signed number of lines to
  // move the browse.
  if (!xb::FindFunction("HITTEST")) return false;
  int mrow = con::MRow(), mcol = con::MCol();
  Value pr = xb::FindVar("PR") ? *xb::FindVar("PR") : Value();
  Value xlin = xb::FindVar("X_LIN") ? *xb::FindVar("X_LIN") : Value();
  auto corner = [&area](size_t i) { return area.At(i) ? *area.At(i) : Value(); };
  int n = IntOr(xb::CallFunction("HITTEST", {corner(1), corner(2), corner(3), corner(4), Value(mrow), Value(mcol),
                                             pr, xlin}),
                0);
  // Each move is wrapped between ZGAS_REK and ZAPL_REK.
  auto step = [](const char* move) {
    xb::CallIfThere("ZGAS_REK", {});
    xb::CallIfThere(move, {});
    xb::CallIfThere("ZAPL_REK", {});
  };
  // MOUSEINDOWN and MOUSEINUP are tried before HITTEST's count. A true answer from either moves
  // exactly one line.
  if (xb::CallIfThere("MOUSEINDOWN", {Value(mrow), Value(mcol)}).AsLogical()) {
    step("LDOWN");
    return true;
  }
  if (xb::CallIfThere("MOUSEINUP", {Value(mrow), Value(mcol)}).AsLogical()) {
    step("LUP");
    return true;
  }
  if (n == 0) return false;
  xb::CallIfThere("ZGAS_REK", {});
  auto at_end = [] { return xb::CallIfThere("EOF", {}).AsLogical(); };
  // Both loops stop early at EOF, so the browse never moves past its end.
  for (; n > 0 && !at_end(); --n) xb::CallIfThere("LDOWN", {});
  for (; n < 0 && !at_end(); ++n) xb::CallIfThere("LUP", {});
  xb::CallIfThere("ZAPL_REK", {});
  return true;
}

// A memory variable of this name overrides the default mouse key code.
int MouseKeyVar(std::string_view name, int fallback) { return static_cast<int>(NumberVar(name, fallback)); }

}  // namespace

int HandleMenu(int top, int left, const Value& menu_items, int current, const Value& browse_area) {
  int n = MenuCount(menu_items);
  if (n == 0) return 0;
  // Items made by other code may be short: give each the seven elements it needs.
  for (Value& it : menu_items.AsArray()->items) {
    if (!it.IsArray()) it = Value::FromItems({it});
    auto& e = it.AsArray()->items;
    if (e.size() < 7) e.resize(7);
    if (!e[6].IsLogical()) e[6] = Value(false);
  }
  int cur = std::clamp(current, 1, n);
  // The bottom row is saved because help lines are drawn there. It is restored, with the cursor
  // shape, after the loop.
  Value bottom_line = SScreen(con::MaxRow(), 0, con::MaxRow(), con::MaxCol());
  int shape = con::SetCursor(con::SC_NONE);
  const bool with_area = browse_area.IsArray() && browse_area.Len() == 4;
  const int click = MouseKeyVar("DODMOUSEBTN", con::K_LBUTTONDOWN);
  const int dbl = MouseKeyVar("DODMOUSEDBL", con::K_LDBLCLK);
  const int dbl_rev = MouseKeyVar("DODMOUSEDBLREV", con::K_RDBLCLK);
  bool done = false;
  while (!done) {
    Value* item = menu_items.At(cur);
    SwitchIfPending();
    // Help is looked up only while no key is waiting, so typed-ahead keys do not pay for lookups.
    if (con::NextKey(con::INKEY_ALL) == 0) {
      // Element 7 caches the lookup, so GETHELPITEM runs once per item. Shift+F1 sets it again
      // after editing.
      if (item && !item->At(7)->AsLogical()) {
        if (item->At(6)->IsText()) *item->At(5) = xb::CallIfThere("GETHELPITEM", {*item->At(6)});
        *item->At(7) = Value(true);
      }
      xb::CallIfThere("DISPHELPLINE", {*item->At(5)});
    }
    DispOption(top, left, menu_items, cur, Role("C_I1", "n/w"));
    DispMemo();
    int key;
    if (xb::CallIfThere("IAMSHELL", {}).AsLogical()) key = IntOr(xb::CallFunction("SHELLINKEY", {}), 0);
    else key = SwitchPointKey(0.0, con::INKEY_ALL);
    // The current item is drawn highlighted while the menu waits and plain while a key is handled.
    // A mouse move keeps the highlight.
    if (key != con::K_MOUSEMOVE) DispOption(top, left, menu_items, cur, Role("C_R1", "w/n"));
    Value block = key != 0 ? con::GetKeyBlock(key) : Value();
    // Esc, Enter, F1 and Shift+F1 are tested before key blocks, so a block set on those keys never
    // runs here.
    if (key == con::K_ESC || key == con::K_ENTER) {
      done = true;
    } else if (key == con::K_F1) {
      DispOption(top, left, menu_items, cur, Role("C_I", "n/w"));
      xb::CallIfThere("DISPHELPTEXT", {*item->At(5)});
    } else if (key == con::K_SH_F1 && item->At(6)->IsText()) {
      xb::CallIfThere("EDITHELP", {*item->At(6)});
      *item->At(5) = xb::CallIfThere("GETHELPITEM", {*item->At(6)});
      *item->At(7) = Value(true);
      xb::CallIfThere("DISPHELPLINE", {*item->At(5)});
    } else if (block.IsBlock()) {
      end_after_key = false;
      // The block receives the menu index. It ends the menu only by calling EndMenuAfterKey.
      xb::EvalBlock(block, {Value(cur)});
      done = std::exchange(end_after_key, false);
    } else if (key == con::K_LEFT || key == con::K_UP || key == con::K_MWFORWARD) {
      // Moving past either end wraps around: up from 1 goes to n, and down from n goes to 1.
      cur = cur > 1 ? cur - 1 : n;
    } else if (key == con::K_RIGHT || key == con::K_DOWN || key == con::K_MWBACKWARD) {
      cur = cur < n ? cur + 1 : 1;
    } else if (key == con::K_HOME || key == con::K_PGUP) {
      cur = 1;
    } else if (key == con::K_END || key == con::K_PGDN) {
      cur = n;
    } else if (key == con::HB_K_RESIZE) {
      // nothing to do: the console repaints itself
    } else if (key == click) {
      // With a browse area, the click goes to the browse first. The menu moves only when the
      // browse did not handle it.
      if (!with_area || !BrowseClick(browse_area)) cur = MouseMove(top, left, cur, menu_items, con::MRow(), con::MCol());
    } else if (key == dbl) {
      // A double click outside the menu is ignored. Inside, it selects the item under the mouse
      // and ends the menu.
      if (MouseInMenu(con::MRow(), con::MCol(), top, left, menu_items)) {
        cur = MouseMove(top, left, cur, menu_items, con::MRow(), con::MCol());
        done = true;
      }
    } else if (key == dbl_rev) {
      // The keyboard is replaced by an Esc that is then read, so LastKey is Esc and Answer returns
      // 0.
      con::ClearKeyboard();
      con::KeyPut(con::K_ESC);
      con::Inkey();
      done = true;
    } else if (key >= 0 && key <= 255) {
      // Letters match the first character of an item's text without regard to case. The first
      // match is chosen and ends the menu at once.
      unsigned char k = xb::UpperByte(static_cast<unsigned char>(key));
      for (int i = 1; i <= n; ++i) {
        std::string t = ItemText(menu_items, i);
        if (!t.empty() && xb::UpperByte(static_cast<unsigned char>(t[0])) == k) {
          cur = i;
          done = true;
          break;
        }
      }
    }
  }
  RScreen(bottom_line);
  con::SetCursor(shape);
  return cur;
}

int VAChoice(int top, int left, const Value& items, const Value& def, const Value& title, const Value& help_keys) {
  const xb::Array* a = items.AsArray();
  if (!a) return 0;
  // The help key array is resized to the item count so HelpKeyOf can index it by caller position.
  ResizeHelpKeys(help_keys, a->items.size());
  size_t width = 0;
  for (const Value& v : a->items)
    if (v.IsText()) width = std::max(width, v.AsText().size());
  Value menu = Value::NewArray();
  int row = 0;
  for (size_t i = 0; i < a->items.size(); ++i) {
    const Value& v = a->items[i];
    // Empty and non-text items are skipped but still use up a position, so Answer keeps the
    // caller's numbering.
    if (!v.IsText() || v.AsText().empty()) continue;
    // Rows start at 1 and columns at 2, inside the frame.
    menu.AsArray()->items.push_back(NewMenuItem(PadRight(v.AsText(), width), ++row, 2, static_cast<int>(i + 1), help_keys));
  }
  if (row == 0) return 0;
  int cur = StartIndex(menu, def);
  // The active menu is drawn with a double frame. After it closes it is redrawn with a single
  // frame and plain colours, so it stays on screen.
  DispAll(top, left, menu, cur, Role("C_R1", "w/n"), Role("C_I1", "n/w"), true, con::FrameDouble(), title);
  if (!queued_keys.empty()) {
    con::KeyPut(static_cast<unsigned char>(queued_keys[0]));
    queued_keys.erase(0, 1);
  }
  cur = HandleMenu(top, left, menu, cur);
  DispAll(top, left, menu, cur, Role("C_R", "w/n"), Role("C_I", "n/w"), true, con::FrameSingle(), title);
  return Answer(menu, cur);
}

int HAChoice(int row, int col, int gap, const Value& items, const Value& def, const Value& help_keys,
             const Value& browse_area) {
  const xb::Array* a = items.AsArray();
  if (!a) return 0;
  ResizeHelpKeys(help_keys, a->items.size());
  Value menu = Value::NewArray();
  int offset = 0;
  for (size_t i = 0; i < a->items.size(); ++i) {
    const Value& v = a->items[i];
    if (!v.IsText() || v.AsText().empty()) continue;
    int len = static_cast<int>(v.AsText().size());
    // Items that would pass the 81-column limit are skipped, and shorter later ones may still fit.
    // Example: at col 60 with gap 1, an item of length 4 fits while offset+5 ≤ 21.
    if (offset + len + gap > 81 - col) continue;
    menu.AsArray()->items.push_back(NewMenuItem(v.AsText(), 0, offset, static_cast<int>(i + 1), help_keys));
    offset += len + gap;
  }
  if (menu.Len() == 0) return 0;
  int cur = StartIndex(menu, def);
  DispAll(row, col, menu, cur, Role("C_R1", "w/n"), Role("C_I1", "n/w"), false, "", Value());
  cur = HandleMenu(row, col, menu, cur, browse_area);
  DispAll(row, col, menu, cur, Role("C_R", "w/n"), Role("C_I", "n/w"), false, "", Value());
  return Answer(menu, cur);
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"VACHOICE",
         [](Args& a) {
           return Value(VAChoice(IntOr(a[0], 0), IntOr(a[1], 0), a[2], a[3], a[4], a[5]));
         }},
        {"HACHOICE",
         [](Args& a) {
           // The gap defaults to 1 when it is not a number. Items come from the fourth argument,
           // and the default from the sixth.
           return Value(HAChoice(IntOr(a[0], 0), IntOr(a[1], 0), a[2].IsNumber() ? IntOr(a[2], 1) : 1, a[3], a[5],
                                 a[6], a[7]));
         }},
        {"HANDLEMENU",
         [](Args& a) { return Value(HandleMenu(IntOr(a[0], 0), IntOr(a[1], 0), a[2], IntOr(a[3], 1), a[4])); }},
        {"DISPOPTION",
         [](Args& a) {
           DispOption(IntOr(a[0], 0), IntOr(a[1], 0), a[2], IntOr(a[3], 1), TextOf(a[4]));
           return Value();
         }},
        {"DISPALL",
         [](Args& a) {
           // The frame defaults to a single line when the eighth argument is not text.
           DispAll(IntOr(a[0], 0), IntOr(a[1], 0), a[2], IntOr(a[3], 1), TextOf(a[4]), TextOf(a[5]), a[6].AsLogical(),
                   a[7].IsText() ? a[7].AsText() : con::FrameSingle(), a[8]);
           return Value();
         }},
        {"MOUSEINMENU",
         [](Args& a) {
           // Missing mouse coordinates default to −1, outside any menu placed at row and column 0
           // or more.
           return Value(MouseInMenu(IntOr(a[0], -1), IntOr(a[1], -1), IntOr(a[2], 0), IntOr(a[3], 0), a[4]));
         }},
        {"MOUSESEEKMENU",
         [](Args& a) {
           return Value(MouseSeekMenu(IntOr(a[0], -1), IntOr(a[1], -1), IntOr(a[2], 0), IntOr(a[3], 0), a[4]));
         }},
        {"MOUSEMOVE",
         [](Args& a) {
           return Value(MouseMove(IntOr(a[0], 0), IntOr(a[1], 0), IntOr(a[2], 1), a[3], IntOr(a[4], -1), IntOr(a[5], -1)));
         }},
        {"MOUSEDBLCLICK",
         [](Args& a) {
           // The mouse position is read from the fifth and sixth arguments, the corner from the
           // first two, and the items from the fourth.
           return Value(MouseInMenu(IntOr(a[4], -1), IntOr(a[5], -1), IntOr(a[0], 0), IntOr(a[1], 0), a[3]));
         }},
        {"SETKBUFFER", [](Args& a) { SetKBuffer(a[0]); return Value(); }},
    },
    true);

}  // namespace

}  // namespace qor
