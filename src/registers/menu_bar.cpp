/*
 * Builds menus from script arrays, binds their items' keys, draws a menu as a bar on console row
 * 0, and turns Alt-letters and clicks on that bar into menu events. SetMenu turns a list of
 * {caption, keys, action, level} into a BWvtMenu, and a nested list becomes a submenu. Adding or
 * enabling an item binds its keys through con::SetKey, and deleting or disabling it clears them.
 * The running context keeps its own bar, which DrawMenuBar paints and MenuBarKey hit-tests; both
 * use the same Layout, so a click lands on what was drawn. MenuBarKey hands the chosen id to
 * plat::MenuEvent, and ActivateMenu later finds the item through plat::LastMenuId and runs its
 * block.
 */
#include "registers/menu_bar.h"

#include <algorithm>
#include <atomic>

#include "console/colour.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "platform/term_windows.h"
#include "registers/register_groups.h"
#include "registers/register_vars.h"
#include "ui/text_util.h"
#include "util/codepage.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;

std::string To1250(std::string_view cp852) { return util::CodePageChange(cp852, util::kCp852, util::kWindows1250); }
std::string To852(std::string_view w1250) { return util::CodePageChange(w1250, util::kWindows1250, util::kCp852); }

// A missing variable, or one that is not a logical, counts as false.
bool FlagMtEwid() {
  const Value* f = xb::FindVar("FLAGMTEWID");
  return f && f->IsLogical() && f->AsLogical();
}

namespace {

// One counter shared by every menu, so ids stay distinct across a menu and its submenus, which
// FindId relies on when it searches nested menus.
std::atomic<int> next_item_id{1};

// Accepts one key code or an array of them; non-numeric elements are skipped, and any other value
// yields an empty list, so nothing is bound. Example: {65, "x", 97} gives {65, 97}.
std::vector<int> KeyList(const Value& keys) {
  std::vector<int> out;
  if (keys.IsNumber()) out.push_back(IntOr(keys, 0));
  if (const xb::Array* a = keys.AsArray())
    for (const Value& k : a->items)
      if (k.IsNumber()) out.push_back(IntOr(k, 0));
  return out;
}

// Item numbers are 1-based, as scripts see them; with count 0 no n passes.
bool InRange(int n, size_t count) { return n >= 1 && static_cast<size_t>(n) <= count; }

}  // namespace

// --- BWvtMenu ------------------------------------------------------------

void BWvtMenu::Create(std::string caption) {
  caption_ = std::move(caption);
  items_.clear();
}

// An empty caption is rejected before an id is taken. The new item is last, so its number is
// items_.size(), and its keys are bound at once.
bool BWvtMenu::AddItem(std::string caption, const Value& action, const Value& keys) {
  if (caption.empty()) return false;
  items_.push_back({next_item_id++, std::move(caption), action, keys, true});
  SetHotKey(static_cast<int>(items_.size()));
  return true;
}

// UnSetHotKey reads the item at n, so it must run before the erase; afterwards every later item's
// number drops by one.
bool BWvtMenu::DelItem(int n) {
  if (!InRange(n, items_.size())) return false;
  // A deleted item's keys must not go on running it.
  UnSetHotKey(n);
  items_.erase(items_.begin() + (n - 1));
  return true;
}

// enabled is set first because SetHotKey binds only enabled items.
bool BWvtMenu::EnableItem(int n) {
  if (!InRange(n, items_.size())) return false;
  items_[n - 1].enabled = true;
  SetHotKey(n);
  return true;
}

bool BWvtMenu::DisableItem(int n) {
  if (!InRange(n, items_.size())) return false;
  UnSetHotKey(n);
  items_[n - 1].enabled = false;
  return true;
}

// Exact comparison against the stored Windows-1250 caption, so a console-code-page caption only
// matches when it is pure ASCII; the first of duplicate captions wins, and 0 means none.
int BWvtMenu::FindItemByCaption(std::string_view caption) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].caption == caption) return static_cast<int>(i + 1);
  return 0;
}

// Null when the action is not an object or is an object of another class.
BWvtMenu* BWvtMenu::SubmenuOf(const Value& action) { return dynamic_cast<BWvtMenu*>(action.AsObject()); }

// A submenu binds its own items' keys, not this item's keys; a block is bound to each key; any
// other action binds each key to a block that pushes that same key back into the keyboard queue.
// The aHotKeys list is returned in every case, even when n is out of range or the item is
// disabled.
Value BWvtMenu::SetHotKey(int n) {
  if (InRange(n, items_.size()) && items_[n - 1].enabled) {
    const Item& it = items_[n - 1];
    if (BWvtMenu* sub = SubmenuOf(it.action)) {
      sub->SetHotKeys();
    } else if (it.action.IsBlock()) {
      for (int k : KeyList(it.keys)) con::SetKey(k, it.action);
    } else {
      for (int k : KeyList(it.keys))
        con::SetKey(k, Value(xb::MakeNativeBlock([k](Args&) {
                      con::KeyPut(k);
                      return Value();
                    })));
    }
  }
  return HotKeys();
}

void BWvtMenu::SetHotKeys() {
  for (size_t i = 1; i <= items_.size(); ++i) SetHotKey(static_cast<int>(i));
}

// Clears bindings by setting them to NIL whatever the item's enabled state; for a submenu it
// clears the submenu's items' keys instead of this item's.
void BWvtMenu::UnSetHotKey(int n) {
  if (!InRange(n, items_.size())) return;
  const Item& it = items_[n - 1];
  if (BWvtMenu* sub = SubmenuOf(it.action)) {
    sub->UnSetHotKeys();
  } else {
    for (int k : KeyList(it.keys)) con::SetKey(k, Value());
  }
}

void BWvtMenu::UnSetHotKeys() {
  for (size_t i = 1; i <= items_.size(); ++i) UnSetHotKey(static_cast<int>(i));
}

Value BWvtMenu::HotKeys() const {
  Value out = Value::NewArray();
  // One {keys, action, enabled} per item in list order; a submenu appears as its object, not
  // expanded.
  for (const Item& it : items_) out.AsArray()->items.push_back(Value::FromItems({it.keys, it.action, Value(it.enabled)}));
  return out;
}

// Depth-first: each item is checked before its submenu. The pointer points into items_ and holds
// only while that menu's list is unchanged.
const BWvtMenu::Item* BWvtMenu::FindId(int id) const {
  for (const Item& it : items_) {
    if (it.id == id) return &it;
    if (const BWvtMenu* sub = SubmenuOf(it.action))
      if (const Item* found = sub->FindId(id)) return found;
  }
  return nullptr;
}

// n is read from args[0] up front for the numbered messages. CREATE returns the menu itself as an
// object reference, and an unknown message raises EG_NOMETHOD with code 1004.
Value BWvtMenu::Send(std::string_view message, Args& args) {
  const int n = IntOr(args[0], 0);
  if (message == "CREATE") {
    Create(TextOf(args[0]));
    return Value(xb::ObjectRef(shared_from_this()));
  }
  if (message == "ADDITEM") return Value(AddItem(TextOf(args[0]), args[1], args[2]));
  if (message == "DELITEM") return Value(DelItem(n));
  if (message == "ENABLEITEM") return Value(EnableItem(n));
  if (message == "DISABLEITEM") return Value(DisableItem(n));
  if (message == "FINDITEMBYCAPTION") return Value(FindItemByCaption(TextOf(args[0])));
  if (message == "SETHOTKEY") return SetHotKey(n);
  if (message == "UNSETHOTKEY") {
    UnSetHotKey(n);
    return Value();
  }
  if (message == "SETHOTKEYS") {
    SetHotKeys();
    return Value();
  }
  if (message == "UNSETHOTKEYS") {
    UnSetHotKeys();
    return Value();
  }
  if (message == "AHOTKEYS") return HotKeys();
  if (message == "CLASSNAME") return Value(ClassName());
  return xb::RaiseSubstitute(xb::EG_NOMETHOD, 1004, "No exported method", std::string(message), {});
}

// --- Building ----------------------------------------------------------

const std::vector<std::string>& FixedMenuCaptions() {
  // The character after "~" is the item's letter, which RegisterBarItems binds; the position in
  // this list is the number passed to MTDOEWID and checked by OnFixedItem.
  static const std::vector<std::string> captions = {
      "~Szukaj", xb::Cp852("~Następny"), "~Poprzedni", "~Dopisz", "~Aktualizuj",
      "~Kasuj",  "~Grupa",               "~Wydrukuj",  "~F-Spec"};
  return captions;
}

MenuRef SetMenu(const Value& items) {
  // A non-array or an empty list shows the message through UWAGA and yields null.
  if (!items.IsArray() || items.Len() == 0) {
    static const std::string kBad = xb::Cp852("Błędne parametry.");
    xb::CallFunction("UWAGA", {Value(kBad)});
    return nullptr;
  }
  auto menu = std::make_shared<BWvtMenu>();
  menu->Create("Menu Bar");
  for (const Value& item : items.AsArray()->items) {
    const Value* caption = item.At(1);
    const Value* keys = item.At(2);
    const Value* action = item.At(3);
    const Value* level = item.At(4);
    // Entries lacking a caption or an action are skipped; an action that is neither a block nor an
    // array is also skipped.
    if (!caption || !action) continue;
    if (action->IsBlock()) {
      if (!menu->AddItem(To1250(TextOf(*caption)), *action, keys ? *keys : Value())) continue;
      // The item just added is the last one, so its number is Items().size(); AddItem has already
      // bound its keys, and DisableItem clears them again when USER_RIGHT denies the level.
      if (level && level->IsNumber() && !xb::CallFunction("USER_RIGHT", {*level}).AsLogical())
        menu->DisableItem(static_cast<int>(menu->Items().size()));
    } else if (action->IsArray()) {
      // A nested list becomes a submenu, wrapped as an object so that SubmenuOf recognises it. An
      // empty or invalid nested list gives null after the message, and the entry is dropped.
      MenuRef sub = SetMenu(*action);
      if (sub) menu->AddItem(To1250(TextOf(*caption)), Value(xb::ObjectRef(sub)), keys ? *keys : Value());
    }
  }
  return menu;
}

namespace {

// The bar of the running context's window.
struct Bar {
  MenuRef current;
};

}  // namespace

// Stored in the running context's Bar, so each context keeps its own bar.
void SetEwidMenuBar(MenuRef menu) { xb::ctx::Own<Bar>().current = std::move(menu); }

MenuRef EwidMenuBar() { return xb::ctx::Own<Bar>().current; }

// The number of the front terminal window.
int WindowNumber() { return plat::TermWindowNumber(plat::FrontTermWindow()); }

// Does nothing when the running context has no bar.
void RedrawWindowBar() {
  MenuRef bar = EwidMenuBar();
  if (!bar) return;
  // The bar is row 0 of the main screen, shown over the register's window.
  con::SelectedWindow main_screen(0);
  DrawMenuBar(*bar, WindowNumber(), xb::ctx::Title(xb::ctx::Current()));
}

// --- Drawing and keys ----------------------------------------------------

namespace {

struct Shown {
  std::string text;  // without "~", console code page
  int letter = -1;   // its position in text, -1 when none
};

// Only the first "~" that has a character after it is removed, and it marks that character; later
// "~" stay in the text. Example: "A~b~c" gives text "Ab~c" with letter 1, and "~Kasuj" gives
// "Kasuj" with letter 0.
Shown Show(const std::string& caption_1250) {
  Shown s;
  const std::string c = To852(caption_1250);
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == '~' && i + 1 < c.size() && s.letter < 0) {
      s.letter = static_cast<int>(s.text.size());
      continue;
    }
    s.text += c[i];
  }
  return s;
}

// Upper-cased so that it can be compared with typed keys and Alt characters; 0 when the caption
// has no letter.
unsigned char LetterOf(const std::string& caption_1250) {
  Shown s = Show(caption_1250);
  return s.letter < 0 ? 0 : xb::UpperByte(static_cast<unsigned char>(s.text[static_cast<size_t>(s.letter)]));
}

struct Slot {
  int col;
  int width;
};

// Where each top item stands on the bar: " caption" one after another from
// column 0, a click anywhere on it choosing it. When the captions do not all
// fit, the longest are shortened one character at a time (drawn ending in
// ".", never losing their letter) so that every item shows; an item that
// still does not fit is left off (width 0).
std::vector<Slot> Layout(const BWvtMenu& menu, int cols) {
  const auto& items = menu.Items();
  std::vector<int> len, least;
  int total = 0;
  for (const BWvtMenu::Item& it : items) {
    const Shown s = Show(it.caption);
    len.push_back(static_cast<int>(s.text.size()));
    // The shortest a caption may get: room for its letter plus the "." after it, at least 2, but
    // never more than its full length. Example: letter at position 3 gives 5; "Szukaj" with letter
    // 0 gives 2.
    least.push_back(std::min(len.back(), std::max(2, s.letter + 2)));
    // Each item takes its leading blank plus its text.
    total += len.back() + 1;
  }
  // Each pass takes one character from the longest caption still above its minimum, the earliest
  // on a tie. Example: cols 20 and lengths 8, 8, 8 (total 27) take seven passes and end at 5, 6,
  // 6, which totals 20.
  while (total > cols) {
    int longest = -1;
    for (size_t i = 0; i < len.size(); ++i)
      if (len[i] > least[i] && (longest < 0 || len[i] > len[static_cast<size_t>(longest)]))
        longest = static_cast<int>(i);
    if (longest < 0) break;
    --len[static_cast<size_t>(longest)];
    --total;
  }
  std::vector<Slot> out;
  int col = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const int w = len[i] + 1;
    // An item that does not fit gets width 0 and col stays put, so a shorter item after it may
    // still fit.
    if (col + w <= cols) {
      out.push_back({col, w});
      col += w;
    } else {
      out.push_back({col, 0});
    }
  }
  return out;
}

const con::Attr kBar = con::MakeAttr(0, 7);        // N/W
const con::Attr kLetter = con::MakeAttr(4, 7);     // R/W
const con::Attr kDisabled = con::MakeAttr(8, 7);   // N+/W
const con::Attr kChosen = con::MakeAttr(15, 0);    // W+/N

void DrawCaption(int row, int col, const Shown& s, int width, bool enabled, bool chosen) {
  // The chosen colour overrides the enabled and disabled colours.
  const con::Attr base = chosen ? kChosen : enabled ? kBar : kDisabled;
  std::string text = s.text;
  // A caption shortened to its slot ends in ".".
  if (width >= 3 && static_cast<int>(text.size()) > width - 1)
    text = text.substr(0, static_cast<size_t>(width) - 2) + ".";
  std::string line = " " + text;
  // Pads or cuts the line to exactly the slot width; width 0 writes nothing visible.
  line.resize(static_cast<size_t>(std::max(0, width)), ' ');
  con::WriteAt(row, col, line, base);
  // The letter is redrawn only for enabled items and only when it lies inside the slot, one column
  // in past the leading blank.
  if (enabled && s.letter >= 0 && s.letter + 1 < width)
    con::WriteAt(row, col + 1 + s.letter, s.text.substr(static_cast<size_t>(s.letter), 1), chosen ? kChosen : kLetter);
}

// A submenu dropped down with its top left corner at (row, col); the id of
// the item chosen, 0 when none.
int DropDown(const BWvtMenu& menu, int row, int col) {
  const auto& items = menu.Items();
  if (items.empty()) return 0;
  // An entry "label<TAB>[key]" shows the key name aligned at the right.
  std::vector<std::pair<std::string, std::string>> parts;
  size_t left = 0, right = 0;
  for (const auto& it : items) {
    std::string t = Show(it.caption).text;
    size_t tab = t.find('\t');
    parts.emplace_back(t.substr(0, tab), tab == std::string::npos ? std::string() : Trim(t.substr(tab + 1)));
    left = std::max(left, parts.back().first.size());
    right = std::max(right, parts.back().second.size());
  }
  // Two blanks separate the label column from the key column, and both are used only when some
  // entry has a key.
  const int inner = static_cast<int>(left + (right ? right + 2 : 0)) + 2;  // a blank each side
  const int cols = con::MaxCol() + 1;
  // Keeps the box, inner width plus two frame columns, on screen; a box wider than the screen
  // starts at column 0.
  col = std::clamp(col, 0, std::max(0, cols - inner - 2));
  const int bottom = row + static_cast<int>(items.size()) + 1;
  const int right_col = col + inner + 1;
  // Saved before drawing and restored on every way out, so nested drop-downs unwind in order.
  const std::string saved = con::SaveScreen(row, col, bottom, right_col);
  con::DispBox(row, col, bottom, right_col, con::FrameSingle(), kBar);
  auto draw = [&](size_t i, bool chosen) {
    std::string line = " " + parts[i].first;
    // One blank, the label, then the two-blank gap before the right-aligned key name; the final
    // resize trims or pads the line to the inner width.
    line.resize(left + 3, ' ');
    line += std::string(right - parts[i].second.size(), ' ') + parts[i].second;
    line.resize(static_cast<size_t>(inner), ' ');
    con::WriteAt(row + 1 + static_cast<int>(i), col + 1, line,
                 chosen ? kChosen : items[i].enabled ? kBar : kDisabled);
  };
  auto next_enabled = [&](int from, int step) {
    const int n = static_cast<int>(items.size());
    for (int k = 1; k <= n; ++k) {
      // The double modulo keeps negative indexes in range. Example: n 4, from 0, step -1 gives
      // ((-1 % 4) + 4) % 4 = 3, the last item; -1 is returned when nothing is enabled.
      int i = ((from + step * k) % n + n) % n;
      if (items[static_cast<size_t>(i)].enabled) return i;
    }
    return -1;
  };
  // When every item is disabled cur stays -1, so arrows and Enter do nothing, and only Esc, Left,
  // Right, a click outside or a letter key ends the loop.
  int cur = next_enabled(-1, 1);
  int chosen = -1;
  for (;;) {
    for (size_t i = 0; i < items.size(); ++i) draw(i, static_cast<int>(i) == cur);
    const int key = con::Inkey(0.0, con::INKEY_ALL);
    // Left and Right close the list with nothing chosen, returning 0.
    if (key == con::K_ESC || key == con::K_LEFT || key == con::K_RIGHT) break;
    if (cur >= 0 && (key == con::K_DOWN || key == con::K_UP)) {
      cur = next_enabled(cur, key == con::K_DOWN ? 1 : -1);
    } else if (key == con::K_ENTER && cur >= 0) {
      chosen = cur;
      break;
    } else if (key == con::K_LBUTTONDOWN) {
      // The row is taken relative to the first item row; a click on a disabled row is ignored, and
      // a click outside the box closes it.
      const int r = con::MRow() - row - 1, c = con::MCol();
      if (r >= 0 && r < static_cast<int>(items.size()) && c > col && c < right_col) {
        if (items[static_cast<size_t>(r)].enabled) {
          chosen = r;
          break;
        }
      } else {
        break;
      }
    } else if (key > 0 && key <= 255) {
      const unsigned char k = xb::UpperByte(static_cast<unsigned char>(key));
      for (size_t i = 0; i < items.size(); ++i)
        if (items[i].enabled && LetterOf(items[i].caption) == k) chosen = static_cast<int>(i);
      if (chosen >= 0) break;
    }
  }
  int id = 0;
  if (chosen >= 0) {
    const BWvtMenu::Item& it = items[static_cast<size_t>(chosen)];
    const BWvtMenu* sub = BWvtMenu::SubmenuOf(it.action);
    // A chosen submenu opens to the right of this box, level with the chosen row, and its result,
    // which may be 0, becomes this call's result.
    id = sub ? DropDown(*sub, row + 1 + chosen, right_col) : it.id;
  }
  con::RestScreen(row, col, bottom, right_col, saved);
  return id;
}

}  // namespace

void DrawMenuBar(const BWvtMenu& menu, int window_no, std::string_view title_1250) {
  const int cols = con::MaxCol() + 1;
  // Row 0 is blanked first, so captions from an earlier, wider layout do not linger.
  con::WriteAt(0, 0, std::string(static_cast<size_t>(cols), ' '), kBar);
  const std::vector<Slot> slots = Layout(menu, cols);
  int used = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].width == 0) continue;
    const BWvtMenu::Item& it = menu.Items()[i];
    DrawCaption(0, slots[i].col, Show(it.caption), slots[i].width, it.enabled, false);
    used = slots[i].col + slots[i].width;
  }
  if (window_no <= 0) return;
  // "n title" ending in the last column, one blank after the last item; a
  // title longer than the room left is shortened ending in ".", and left
  // off when not even one letter of it fits; the number is left off only
  // when it does not fit itself.
  const std::string no = std::to_string(window_no);
  std::string title = To852(title_1250);
  const int room = cols - used - 1;
  // Example: cols 80, used 50, window 3 and a 40-character title give room 29 and fit 27, so the
  // title becomes 26 characters plus ".", and "3 title." (29 characters) is written from column
  // 51.
  if (room < static_cast<int>(no.size())) return;
  std::string right = no;
  const int fit = room - static_cast<int>(no.size()) - 1;
  if (!title.empty() && static_cast<int>(title.size()) > fit)
    title = fit >= 2 ? title.substr(0, static_cast<size_t>(fit) - 1) + "." : std::string();
  if (!title.empty()) right += " " + title;
  con::WriteAt(0, cols - static_cast<int>(right.size()), right, kBar);
}

int MenuBarKey(const BWvtMenu& menu, int key, int mouse_row, int mouse_col) {
  // Laid out exactly as DrawMenuBar draws, so the click columns match the drawn slots.
  const std::vector<Slot> slots = Layout(menu, con::MaxCol() + 1);
  int hit = -1;
  const char c = con::AltKeyChar(key);
  if (const int letter = c >= 'A' && c <= 'Z' ? c : 0; letter != 0) {
    // A key that already has a bound block is returned unchanged, so that binding takes precedence
    // over the bar.
    if (con::GetKeyBlock(key).IsBlock()) return key;
    for (size_t i = 0; i < menu.Items().size() && hit < 0; ++i)
      if (menu.Items()[i].enabled && LetterOf(menu.Items()[i].caption) == letter) hit = static_cast<int>(i);
  } else if (key == con::K_LBUTTONDOWN && mouse_row == 0) {
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i].width > 0 && mouse_col >= slots[i].col && mouse_col < slots[i].col + slots[i].width &&
          menu.Items()[i].enabled)
        hit = static_cast<int>(i);
  }
  // Neither an Alt-letter on an enabled item nor a click on one: the key passes through.
  if (hit < 0) return key;
  const BWvtMenu::Item& it = menu.Items()[static_cast<size_t>(hit)];
  int id = it.id;
  if (const BWvtMenu* sub = BWvtMenu::SubmenuOf(it.action)) {
    // Drawn over the whole screen: the bar and the list under it stand over
    // the register's window.
    con::WholeScreen whole;
    const Slot& s = slots[static_cast<size_t>(hit)];
    DrawCaption(0, s.col, Show(it.caption), s.width, true, true);
    id = DropDown(*sub, 1, s.col);
    DrawCaption(0, s.col, Show(it.caption), s.width, true, false);
    // Nothing chosen in the drop-down gives 0 rather than a menu event.
    if (id == 0) return 0;
  }
  // ActivateMenu later finds this id through plat::LastMenuId.
  return plat::MenuEvent(id);
}

bool ActivateMenu(const BWvtMenu& menu) {
  const BWvtMenu::Item* it = menu.FindId(plat::LastMenuId());
  // FindId also searches submenus; items whose action is not a block, such as key-typing items,
  // give false.
  if (!it || !it->action.IsBlock()) return false;
  xb::EvalBlock(it->action);
  return true;
}

// --- The submenu entries ------------------------------------------------

std::string RemoveDot(std::string_view text) {
  // Trimmed first so that dots before trailing blanks are reached, and trimmed again for blanks
  // left before the dots. Example: " Drukuj... " gives "Drukuj".
  std::string t = Trim(std::string(text));
  while (!t.empty() && t.back() == '.') t.pop_back();
  return Trim(t);
}

namespace {

Value SetRunEwidMt(Value item) {
  // Non-arrays and lists of fewer than three elements are returned unchanged; otherwise element 3
  // becomes a block that calls EWGRDOMT with element 2.
  if (!item.IsArray() || item.Len() < 3) return item;
  const Value key = *item.At(2);
  *item.At(3) = Value(xb::MakeNativeBlock([key](Args&) { return xb::CallFunction("EWGRDOMT", {key}); }));
  return item;
}

Value Entries(const Value& table, bool registers) {
  Value out = Value::NewArray();
  ForEachLabelled(table, [&](const Value& key, const Value& entry, const std::string& label) {
    auto el = [&](int n) { return entry.At(static_cast<size_t>(n)) ? *entry.At(static_cast<size_t>(n)) : Value(); };
    // The tab is what DropDown splits on to right-align the bracketed key name; register entries
    // end in "] " and run EWGRDOMT.
    std::string caption = RemoveDot(label) + "\t [" + FKeyDesc(key) + (registers ? "] " : "]");
    Value item = Value::FromItems({Value(caption), key, el(kActAction), el(kActLevel), el(kActCondition)});
    out.AsArray()->items.push_back(registers ? SetRunEwidMt(item) : item);
  });
  return out;
}

}  // namespace

void RedactHotAct(Value* hot_items, Value* register_items) {
  if (hot_items) *hot_items = Entries(HotKeyTable(), false);
  if (register_items) *register_items = Entries(GroupTable(), true);
}

Value RegisterBarItems(bool submenu, bool form) {
  Value items = Value::NewArray();
  const Value& labels = rv::Var(rv::AM_K);
  for (int n = 1; n <= 9; ++n) {
    const std::string& caption = FixedMenuCaptions()[static_cast<size_t>(n - 1)];
    // caption[1] is the letter after "~"; the second key adds 32, the lower-case form of an ASCII
    // upper-case letter.
    const int upper = xb::UpperByte(static_cast<unsigned char>(caption[1]));
    const Value keys = Value::FromItems({Value(upper), Value(upper + 32)});
    Value action = Value(xb::MakeNativeBlock([n](Args&) { return xb::CallFunction("MTDOEWID", {Value(n)}); }));
    // Appending, updating and deleting need level 4, as the reduced labels
    // of the line register say.
    const Value level = n >= 4 && n <= 6 ? Value(4) : Value();
    if (n == 9) {
      const Value* label = labels.At(9);
      // Item 9 is added only when AM_K element 9 holds a text.
      if (!label || !label->IsText()) break;
      if (submenu) {
        Value hot, regs;
        RedactHotAct(&hot, &regs);
        for (const Value& r : regs.AsArray()->items) hot.AsArray()->items.push_back(r);
        // A non-empty list becomes the action, so SetMenu turns it into a submenu; with no entries
        // item 9 is left out, unless form, in which case it keeps its MTDOEWID block.
        if (hot.Len() > 0) action = hot;
        else if (!form) break;
      }
    }
    items.AsArray()->items.push_back(Value::FromItems({Value(caption), keys, action, level, Value()}));
  }
  return items;
}

// --- By name ------------------------------------------------------------

namespace {

MenuRef MenuArg(const Value& v) {
  // Returns null for anything that is not a menu; shared_from_this gives an owning pointer to the
  // same object.
  if (BWvtMenu* m = dynamic_cast<BWvtMenu*>(v.AsObject())) return std::static_pointer_cast<BWvtMenu>(m->shared_from_this());
  return nullptr;
}

Value MenuValue(const MenuRef& m) { return m ? Value(xb::ObjectRef(m)) : Value(); }

// NMDELMENU / NMDISABLEMENU / NMENABLEMENU: only while item n of the bar is
// still the fixed item n.
Value OnFixedItem(const Value& n, bool (BWvtMenu::*op)(int)) {
  MenuRef bar = EwidMenuBar();
  if (!bar || !n.IsNumber()) return Value(false);
  const int i = IntOr(n, 0);
  if (!InRange(i, bar->Items().size()) || !InRange(i, FixedMenuCaptions().size())) return Value(false);
  // Compared in Windows-1250, the captions' stored form. Example: after item 4 is deleted, item 4
  // is "~Kasuj", not "~Aktualizuj", so NMDELMENU(4) returns false.
  if (bar->Items()[static_cast<size_t>(i - 1)].caption != To1250(FixedMenuCaptions()[static_cast<size_t>(i - 1)]))
    return Value(false);
  const bool done = ((*bar).*op)(i);
  // The bar is redrawn even when the operation returned false.
  RedrawWindowBar();
  return Value(done);
}

// Registered as system functions under these names.
const xb::FunctionRegistrar kRegistrar(
    {
        {"BWVTMENU", [](Args&) { return Value(xb::ObjectRef(std::make_shared<BWvtMenu>())); }},
        {"SETMENU", [](Args& a) { return MenuValue(SetMenu(a[0])); }},
        {"SETEWIDMENUBAR",
         [](Args& a) {
           SetEwidMenuBar(MenuArg(a[0]));
           return Value();
         }},
        {"ACTIVATEMENU",
         [](Args& a) {
           MenuRef m = MenuArg(a[0]);
           // Without a menu argument the running context's bar is used.
           if (!m) m = EwidMenuBar();
           return Value(m && ActivateMenu(*m));
         }},
        {"NMDELMENU", [](Args& a) { return OnFixedItem(a[0], &BWvtMenu::DelItem); }},
        {"NMDISABLEMENU", [](Args& a) { return OnFixedItem(a[0], &BWvtMenu::DisableItem); }},
        {"NMENABLEMENU", [](Args& a) { return OnFixedItem(a[0], &BWvtMenu::EnableItem); }},
        {"NMADISABLEMENU",
         [](Args& a) { return FlagMtEwid() ? OnFixedItem(a[0], &BWvtMenu::DisableItem) : xb::CallFunction("DELMENU", {a[0]}); }},
        {"NMAENABLEMENU",
         [](Args& a) { return FlagMtEwid() ? OnFixedItem(a[0], &BWvtMenu::EnableItem) : xb::CallFunction("RESTMENU", {a[0]}); }},
        {"REMOVEDOT", [](Args& a) { return Value(RemoveDot(TextOf(a[0]))); }},
        {"REDACTHOTACT",
         [](Args& a) {
           Value hot, regs;
           RedactHotAct(&hot, &regs);
           // Both lists are stored through the by-reference arguments 0 and 1.
           a.Store(0, hot);
           a.Store(1, regs);
           return Value();
         }},
        {"SETRUNEWIDMT", [](Args& a) { return SetRunEwidMt(a[0]); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
