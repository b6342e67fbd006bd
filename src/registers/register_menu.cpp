// The form register's command bar: one row of item labels on the command
// row that also turns the register's navigation keys and mouse clicks into
// MenuCode values, so that the register's loop handles browsing and
// commands in one place; and the owner's calls that hide, restore and
// relabel items while the register runs.
#include <algorithm>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/form_register.h"
#include "registers/form_register_internal.h"
#include "registers/line_register.h"
#include "registers/register_vars.h"
#include "ui/menus.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// The default command labels in bar order; RestMenu puts label i back from element i-1.
const std::vector<std::string>& FormLabels() {
  static const std::vector<std::string> labels = {
      "Szukaj", xb::Cp852("Następny"), "Poprzedni", "Dopisz",   "Aktualizuj",
      "Kasuj",  xb::Cp852("Różne"),    "Wydrukuj",  "F-spec",   xb::Cp852("Zakończ")};
  return labels;
}

// Set by DelMenu and RestMenu and cleared by EwHandleMenu, which rebuilds its items when a key
// block has changed AM_K.
bool MenuChanged() noexcept { return fr::S().menu_changed; }
void SetMenuChanged(bool changed) noexcept { fr::S().menu_changed = changed; }
// HITTEST's line count from the last click inside the register, read with kMcMouseDown or
// kMcMouseUp.
int MouseMoveCount() noexcept { return fr::S().mouse_count; }
void SetMouseMoveCount(int n) noexcept { fr::S().mouse_count = n; }
const Value& HelpIds() { return fr::S().help_ids; }

namespace {

int Count(const Value& items) { return items.IsArray() ? static_cast<int>(items.Len()) : 0; }

// Element e of item n as a whole number, or 0 when the item or the element is missing.
int ItemInt(const Value& items, int n, int e) {
  const Value* it = items.At(static_cast<size_t>(n));
  return it && it->At(static_cast<size_t>(e)) ? IntOr(*it->At(static_cast<size_t>(e)), 0) : 0;
}

std::string ItemText(const Value& items, int n) {
  const Value* it = items.At(static_cast<size_t>(n));
  return it && it->At(1) ? TextOf(*it->At(1)) : std::string();
}

std::string Role(const char* name, const char* fallback) { return RoleColour(name, fallback); }

// The help id for label n, trimmed, or NIL when it is not text.
Value HelpId(const Value& ids, int n) {
  const Value* id = ids.At(static_cast<size_t>(n));
  if (!id || !id->IsText()) return Value();
  return Value(Trim(id->AsText()));
}

// EWUSTMENU: one item when the label is non-empty text and fits in 81 columns.
void UstMenu(const Value& label, int index, Value& items, const Value& ids, int gap, int first, int* next) {
  if (!label.IsText() || label.AsText().empty()) return;
  const int len = static_cast<int>(label.AsText().size());
  // A label that does not fit is skipped, but later and shorter ones are still tried. With first
  // 1, next 70 and gap 1, an 8-column label fits (79 ≤ 80) and moves next to 79; a 2-column one
  // after it gives 82 and is dropped.
  if (*next + len + gap > 81 - first) return;
  if (!items.IsArray()) items = Value::NewArray();
  // Item layout: label, row offset, column offset from the bar start, index in the source list,
  // help text (filled lazily), help id, and whether the help was looked up.
  items.AsArray()->items.push_back(Value::FromItems(
      {label, Value(0), Value(*next), Value(index), Value(), HelpId(ids, index), Value(false)}));
  *next += len + gap;
}

Value BuildItems(const Value& labels, const Value& ids, int gap, int first) {
  Value items = Value::NewArray();
  int next = 0;
  // Item positions and source indexes part as soon as a label is skipped, which is why element 4
  // keeps the source index.
  for (int i = 1; i <= Count(labels); ++i) UstMenu(*labels.At(static_cast<size_t>(i)), i, items, ids, gap, first, &next);
  return items;
}

// The bar: the row cleared in the colour, then every item.
void DispAll(int row, int col, const Value& items, int current, const std::string& colour, const std::string& hi) {
  con::DispBegin();
  // The whole row is blanked from column 0, not only from the bar's start column.
  con::WriteAt(row, 0, std::string(static_cast<size_t>(std::max(0, con::MaxCol())), ' '), con::AttrOfColourString(colour));
  // current 0 highlights no item, as RedrawBar uses it.
  for (int i = 1; i <= Count(items); ++i)
    SwitchOut(row + ItemInt(items, i, 2), col + ItemInt(items, i, 3), ItemText(items, i), i == current ? hi : colour);
  con::DispEnd();
}

void DispOption(int row, int col, const Value& items, int n, const std::string& colour) {
  if (n < 1 || n > Count(items)) return;
  SwitchOut(row + ItemInt(items, n, 2), col + ItemInt(items, n, 3), ItemText(items, n), colour);
}

int GapOf(const Value& gap) { return gap.IsNumber() ? IntOr(gap, 1) : 1; }

// EWUPDMENU: the items again from AM_K.
void UpdMenu(Value& items) {
  items = BuildItems(rv::Var(rv::AM_K), HelpIds(), GapOf(rv::Var(rv::MW_ODST)), rv::Int(rv::MW_POCZ));
}

void RedrawBar() {
  Value items;
  UpdMenu(items);
  DispAll(MwLinia(), rv::Int(rv::MW_POCZ), items, 0, Role("C_R1", "w/n"), Role("C_I1", "n/w"));
}

// Lets the program remap the mouse buttons through a numeric variable; otherwise the default key
// code is used.
int MouseVar(const char* name, int fallback) { return static_cast<int>(NumberVar(name, fallback)); }

}  // namespace

// EWHANDLEMENU: the key loop; an item position or a code above the count.
int EwHandleMenu(int row, int col, Value& items, int* pos) {
  // Read once per call, so a change to these variables during the loop is not seen.
  const int click = MouseVar("DODMOUSEBTN", con::K_LBUTTONDOWN);
  const int dbl = MouseVar("DODMOUSEDBL", con::K_LDBLCLK);
  const int dbl_rev = MouseVar("DODMOUSEDBLREV", con::K_RDBLCLK);
  for (;;) {
    // Counted again on every pass because a key block can rebuild the items through UpdMenu.
    int n = Count(items);
    if (n == 0) return 0;
    int cur = std::clamp(*pos, 1, n);
    *pos = cur;
    Value* item = items.At(static_cast<size_t>(cur));
    // With no key waiting, the help line is shown; GETHELPITEM is called only the first time an
    // item is current, then element 7 marks it as looked up.
    if (con::NextKey(con::INKEY_ALL) == 0) {
      if (!item->At(7)->AsLogical()) {
        if (item->At(6)->IsText()) *item->At(5) = xb::CallIfThere("GETHELPITEM", {*item->At(6)});
        *item->At(7) = Value(true);
      }
      xb::CallIfThere("DISPHELPLINE", {*item->At(5)});
    }
    DispOption(row, col, items, cur, Role("C_I1", "n/w"));
    DispMemo();
    const int key = con::Inkey(0.0, con::INKEY_ALL);
    // A mouse move keeps the highlight, so moving the mouse does not flicker the item.
    if (key != con::K_MOUSEMOVE) DispOption(row, col, items, cur, Role("C_R1", "w/n"));
    int result = 0;
    if (key == click) {
      const fr::PartValues& p = fr::Act();
      const int mr = con::MRow(), mc = con::MCol();
      // A click just below or above the register's area pages it down or up; else HITTEST gives a
      // signed line count inside the area (e.g. -3 gives kMcMouseUp with a count of 3), and 0
      // means the click is on the bar, where MouseMove picks the item and the loop goes on.
      if (xb::CallFunction("MOUSEINDOWN", {Value(mr), Value(mc), Value(p.bottom), Value(p.right + 1)}).AsLogical()) {
        result = kMcDown;
      } else if (xb::CallFunction("MOUSEINUP", {Value(mr), Value(mc), Value(p.top), Value(p.right + 1)}).AsLogical()) {
        result = kMcUp;
      } else {
        int moved = IntOr(xb::CallFunction("HITTEST", {Value(p.top), Value(p.left), Value(p.bottom), Value(p.right),
                                                        Value(mr), Value(mc), Value(p.line), Value(std::max(1, p.rows))}),
                          0);
        if (moved > 0) {
          SetMouseMoveCount(moved);
          result = kMcMouseDown;
        } else if (moved < 0) {
          SetMouseMoveCount(-moved);
          result = kMcMouseUp;
        } else {
          *pos = MouseMove(row, col, cur, items, mr, mc);
        }
      }
    } else if (key == dbl) {
      if (MouseInMenu(con::MRow(), con::MCol(), row, col, items)) return MouseMove(row, col, cur, items, con::MRow(), con::MCol());
    } else if (key == dbl_rev) {
      // The right double click acts as Esc: the pushed Esc is read back, so EwChoice sees Esc as
      // the last key and answers 0.
      con::ClearKeyboard();
      con::KeyPut(con::K_ESC);
      con::Inkey();
      return cur;
    } else if (key == con::K_ESC || key == con::K_ENTER) {
      // Esc and Enter both answer the current position; only the last key tells them apart.
      return cur;
    } else if (key == con::K_F1) {
      DispOption(row, col, items, cur, Role("C_I", "n/w"));
      xb::CallIfThere("DISPHELPTEXT", {*item->At(5)});
    } else if (key == con::K_F2) {
      result = kMcSwitch;
    } else if (key == con::K_SH_F1 && item->At(6)->IsText()) {
      xb::CallIfThere("EDITHELP", {*item->At(6)});
      *item->At(5) = xb::CallIfThere("GETHELPITEM", {*item->At(6)});
      *item->At(7) = Value(true);
      xb::CallIfThere("DISPHELPLINE", {*item->At(5)});
    } else if (Value block = key != 0 ? con::GetKeyBlock(key) : Value(); block.IsBlock()) {
      Value code(kMcKeyRan);
      xb::ArgList args;
      args.AddRef(&code);
      Args v = args.View();
      xb::EvalBlock(block, v);
      // A 0 key is pushed and read back, so the key last read is no longer the bound one.
      con::KeyPut(0);
      con::Inkey(0.0, con::INKEY_ALL);
      if (MenuChanged()) {
        UpdMenu(items);
        SetMenuChanged(false);
      }
      result = IntOr(code, kMcKeyRan);
    } else if (key == con::K_LEFT) {
      *pos = cur > 1 ? cur - 1 : n;
    } else if (key == con::K_RIGHT) {
      *pos = cur < n ? cur + 1 : 1;
    } else if (key == con::K_UP) {
      result = kMcUp;
    } else if (key == con::K_DOWN) {
      result = kMcDown;
    } else if (key == con::K_HOME) {
      result = kMcHome;
    } else if (key == con::K_END) {
      result = kMcEnd;
    } else if (key == con::K_PGUP) {
      result = kMcPgUp;
    } else if (key == con::K_PGDN) {
      result = kMcPgDn;
    } else if (key > 0 && key <= 255) {
      // A plain key chooses the first item whose label starts with the same letter, regardless of
      // case, and returns at once; a key that matches no label is ignored.
      unsigned char k = xb::UpperByte(static_cast<unsigned char>(key));
      for (int i = 1; i <= n; ++i) {
        std::string t = ItemText(items, i);
        if (!t.empty() && xb::UpperByte(static_cast<unsigned char>(t[0])) == k) {
          *pos = i;
          return i;
        }
      }
    }
    if (result != 0) {
      // Clamped because a key block may have shrunk the items.
      DispOption(row, col, items, std::clamp(*pos, 1, std::max(1, Count(items))), Role("C_I1", "n/w"));
      return result;
    }
  }
}

int EwChoice(int row, int col, const Value& gap_v, Value& labels, Value* last, const Value& def,
             const Value& help_ids) {
  const int count = Count(labels);
  int want = def.IsNumber() ? IntOr(def, 1) : 1;
  // A default beyond the label count falls back to the caller's last choice, then to 1: a default
  // of 12 with 10 labels and last 4 gives 4.
  if (want > count) want = last && last->IsNumber() ? IntOr(*last, 1) : 1;
  const int gap = GapOf(gap_v);
  // A copy, padded with NIL or cut to one id per label, so the caller's array is left as it was.
  Value ids = help_ids.IsArray() ? help_ids.DeepCopy() : Value::NewArray();
  ids.AsArray()->items.resize(static_cast<size_t>(count));
  Value kept_message = xb::GetSetting(xb::_SET_MESSAGE);
  // The message row is moved to the bottom row for the choice and put back before returning.
  xb::SetSetting(xb::_SET_MESSAGE, Value(con::MaxRow()));
  Value items = BuildItems(labels, ids, gap, col);
  int pos = 1;
  // When the wanted label was skipped for width, the first item stays chosen.
  for (int i = 1; i <= Count(items); ++i)
    if (ItemInt(items, i, 4) == want) pos = i;
  DispAll(row, col, items, pos, Role("C_R1", "w/n"), Role("C_I1", "n/w"));
  const int before = Count(items);
  if (last) *last = Value(ItemInt(items, pos, 4));
  // With no items, no key is read and the answer is 0.
  int result = Count(items) > 0 ? EwHandleMenu(row, col, items, &pos) : 0;
  if (last && Count(items) > 0) *last = Value(ItemInt(items, std::clamp(pos, 1, Count(items)), 4));
  if (Count(items) != before) DispAll(row, col, items, pos, Role("C_R", "w/n"), Role("C_I", "n/w"));
  xb::SetSetting(xb::_SET_MESSAGE, kept_message);
  if (con::LastKey() == con::K_ESC) return 0;
  // An item position is turned into its source index: when label 3 is empty, item 3 holds label 4
  // and choosing it answers 4. Command codes pass through unchanged.
  if (result >= 1 && result <= Count(items)) return ItemInt(items, result, 4);
  return result;
}

namespace {

Value DelMenu(const Value& n) {
  if (!n.IsNumber()) return rv::Var(rv::MW_K);
  const int i = IntOr(n, 0);
  // A 0 is not text, so UstMenu skips it and the item drops out of the next build.
  if (Value* item = rv::Var(rv::AM_K).At(static_cast<size_t>(std::max(0, i)))) *item = Value(0);
  // MW_K is lowered by one when it is at least the index removed.
  if (rv::Int(rv::MW_K) >= i) rv::Set(rv::MW_K, Value(rv::Int(rv::MW_K) - 1));
  SetMenuChanged(true);
  RedrawBar();
  return rv::Var(rv::MW_K);
}

Value RestMenu(const Value& n) {
  if (!n.IsNumber()) return rv::Var(rv::MW_K);
  const int i = IntOr(n, 0);
  // An index outside the default labels changes no label but still sets the flag and redraws.
  if (i >= 1 && i <= static_cast<int>(FormLabels().size()))
    if (Value* item = rv::Var(rv::AM_K).At(static_cast<size_t>(i))) *item = Value(FormLabels()[i - 1]);
  SetMenuChanged(true);
  RedrawBar();
  return rv::Var(rv::MW_K);
}

// Unlike DelMenu and RestMenu, neither the flag nor the bar is touched, so the new label shows at
// the next rebuild. The answer is the former label, or "" for a bad index.
Value PutMenu(const Value& n, const Value& label) {
  if (!n.IsNumber()) return Value("");
  Value* item = rv::Var(rv::AM_K).At(static_cast<size_t>(std::max(0, IntOr(n, 0))));
  if (!item) return Value("");
  Value old = *item;
  *item = label;
  return old;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"EWCHOICE",
         [](Args& a) {
           Value labels = a[3];
           // Without a by-reference argument the last choice goes to a scratch copy, so EwChoice
           // always has somewhere to write.
           Value* last = a.ByRef(4) ? a.Ref(4) : nullptr;
           Value scratch = a[4];
           return Value(EwChoice(IntOr(a[0], 0), IntOr(a[1], 0), a[2], labels, last ? last : &scratch, a[5], a[6]));
         }},
        {"EWHANDLEMENU",
         [](Args& a) {
           Value items = a[2];
           int pos = IntOr(a[3], 1);
           int r = EwHandleMenu(IntOr(a[0], 0), IntOr(a[1], 0), items, &pos);
           // Only the position is stored back into the caller's argument.
           a.Store(3, Value(pos));
           return Value(r);
         }},
        {"EWUSTMENU",
         [](Args& a) {
           Value items = a[2].IsArray() ? a[2] : Value::NewArray();
           int next = IntOr(a[6], 0);
           UstMenu(a[0], IntOr(a[1], 0), items, a[3], GapOf(a[4]), IntOr(a[5], 0), &next);
           // The items and the next free column are handed back through arguments 2 and 6, so a
           // caller can build a bar one label at a time.
           a.Store(2, items);
           a.Store(6, Value(next));
           return Value();
         }},
        {"EWUPDMENU",
         [](Args& a) {
           Value items;
           UpdMenu(items);
           a.Store(0, items);
           return items;
         }},
        {"DELMENU", [](Args& a) { return DelMenu(a[0]); }},
        {"RESTMENU", [](Args& a) { return RestMenu(a[0]); }},
        {"PUTMENU", [](Args& a) { return PutMenu(a[0], a[1]); }},
    },
    true);

}  // namespace
}  // namespace qor
