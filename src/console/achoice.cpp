/*
 * Provides the ACHOICE scrolling list picker and the prompt-menu pair behind @ PROMPT and MENU TO,
 * and registers them as callable functions. A List holds the window's geometry, the items array,
 * the selectability setting and an optional user function. Each pass of its Run loop recounts the
 * items, clamps the cursor and the window, draws, reads a key, and then either moves or reports a
 * mode to the user function, whose answer Act carries out. Prompts pile up per thread through
 * AtPrompt until MenuTo takes them over, runs its own key loop and hands the result to its block,
 * so every AtPrompt call for a menu must come before its MenuTo.
 */
#include "console/achoice.h"

#include <algorithm>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

namespace xb::con {
namespace {

// Cuts or blank-pads to w, and returns empty for a width of zero or less; for example, "Ab" at
// width 4 becomes "Ab  ".
std::string Pad(const std::string& s, int w) {
  if (w <= 0) return {};
  if (static_cast<int>(s.size()) >= w) return s.substr(0, w);
  return s + std::string(w - s.size(), ' ');
}

// Compares the first non-blank character with the key, both upper-cased by UpperByte. Keys outside
// 32..255, such as cursor keys, and all-blank texts never match.
bool StartsWithKey(const std::string& s, int key) {
  if (key < 32 || key > 255) return false;
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  return UpperByte(static_cast<unsigned char>(s[b])) == UpperByte(static_cast<unsigned char>(key));
}

class List {
 public:
  // rows_ is at least 1 even when bottom lies above top; width_ is taken as given.
  List(int top, int left, int bottom, int right, const Value& items, const Value& selectable,
       const Value& user)
      : top_(top), left_(left), rows_(std::max(1, bottom - top + 1)), width_(right - left + 1),
        items_(items), selectable_(selectable), user_(user) {}

  // Returns the chosen 1-based item or 0. An unselectable initial item gives way to the nearest
  // selectable one below it, else above it.
  int Run(int initial, int window_row) {
    Count();
    if (n_ == 0) return 0;
    cur_ = std::clamp(initial, 1, n_);
    if (!Selectable(cur_)) {
      int s = NextSelectable(cur_, 1);
      if (!s) s = NextSelectable(cur_, -1);
      if (s) cur_ = s;
    }
    // window_row fixes the cursor's screen row: cur 10, window_row 3 and 5 rows give first_ 7.
    // Without it, cur 10 with 5 rows gives first_ 6, which puts the cursor on the last row.
    if (window_row >= 0) first_ = cur_ - std::min(window_row, rows_ - 1);
    else first_ = cur_ <= rows_ ? 1 : cur_ - rows_ + 1;
    ClampFirst();
    bool has_user = user_.IsBlock() || (user_.IsText() && !user_.AsText().empty());
    while (true) {
      // Recounted on every pass because the user function may change the items array in place.
      Count();
      if (n_ == 0) return 0;
      cur_ = std::clamp(cur_, 1, n_);
      ClampFirst();
      Draw();
      if (!AnySelectable()) {
        if (!has_user) return 0;
        int r;
        if (Act(Call(AC_NOITEM), &r)) return r;
        if (!AnySelectable()) return 0;  // a user function that keeps answering "go on" would loop
        continue;
      }
      // The idle call is made only while no key is waiting. The redraw afterwards shows whatever
      // that call changed.
      if (has_user && NextKey() == 0) {
        int r;
        if (Act(Call(AC_IDLE), &r)) return r;
        Count();
        if (n_ == 0) return 0;
        cur_ = std::clamp(cur_, 1, n_);
        ClampFirst();
        Draw();
      }
      int key = WaitKey(0.0);
      int mode = -1;  // the mode to report, -1 none
      switch (key) {
        // A move that cannot happen reports AC_HITTOP or AC_HITBOTTOM, which only a user function
        // sees.
        case K_UP: mode = Move(-1) ? -1 : AC_HITTOP; break;
        case K_DOWN: mode = Move(1) ? -1 : AC_HITBOTTOM; break;
        case K_PGUP: mode = Page(-1) ? -1 : AC_HITTOP; break;
        case K_PGDN: mode = Page(1) ? -1 : AC_HITBOTTOM; break;
        case K_HOME:
        case K_CTRL_PGUP: mode = GoTo(NextSelectable(0, 1)) ? -1 : AC_HITTOP; break;
        case K_END:
        case K_CTRL_PGDN: mode = GoTo(NextSelectable(n_ + 1, -1)) ? -1 : AC_HITBOTTOM; break;
        // Starts the search at first_ itself, so the cursor goes to the first selectable item from
        // the window's top row onward.
        case K_CTRL_HOME: GoTo(NextSelectable(first_ - 1, 1)); break;
        case K_CTRL_END: GoTo(NextSelectable(std::min(n_, first_ + rows_ - 1) + 1, -1)); break;
        case K_LBUTTONDOWN:
        case K_LDBLCLK: {
          // A click on an item makes it current; a double click chooses it.
          int i = ItemAt(MRow(), MCol());
          bool on_item = i && Selectable(i);
          if (on_item) GoTo(i);
          if (has_user) mode = AC_EXCEPT;
          else if (on_item && key == K_LDBLCLK) return cur_;
          break;
        }
        // With a user function, every other key, Enter and Esc included, is reported as AC_EXCEPT
        // and the function decides. Without one, Enter chooses, Esc, Left and Right cancel, and
        // other keys jump by letter.
        default:
          if (has_user) {
            mode = AC_EXCEPT;
          } else if (key == K_ENTER) {
            return cur_;
          } else if (key == K_ESC || key == K_LEFT || key == K_RIGHT) {
            return 0;
          } else {
            GoToLetter(key);
          }
          break;
      }
      if (mode >= 0 && has_user) {
        int r;
        if (Act(Call(mode), &r)) return r;
      }
    }
  }

 private:
  // The list ends at the first element that is not text or is empty text, so later elements are
  // ignored.
  void Count() {
    n_ = 0;
    const Array* a = items_.AsArray();
    if (!a) return;
    for (const Value& v : a->items) {
      if (!v.IsText() || v.AsText().empty()) break;
      ++n_;
    }
  }
  std::string Item(int i) const { return items_.At(i) ? items_.At(i)->AsText() : std::string(); }
  // A single logical value governs every item. A text element is evaluated as an expression on
  // each call, and a missing element or one of another type counts as selectable.
  bool Selectable(int i) const {
    if (i < 1 || i > n_) return false;
    if (selectable_.IsLogical()) return selectable_.AsLogical();
    const Value* v = selectable_.At(i);
    if (!v) return true;
    if (v->IsLogical()) return v->AsLogical();
    if (v->IsText()) return EvalText(v->AsText()).AsLogical();
    return true;
  }
  bool AnySelectable() const {
    for (int i = 1; i <= n_; ++i)
      if (Selectable(i)) return true;
    return false;
  }
  // The next selectable item after `from` in direction dir, 0 when none.
  int NextSelectable(int from, int dir) const {
    for (int i = from + dir; i >= 1 && i <= n_; i += dir)
      if (Selectable(i)) return i;
    return 0;
  }
  // Keeps the window within the items and the cursor inside the window: with 20 items and 5 rows,
  // first_ is kept between 1 and 16.
  void ClampFirst() {
    int max_first = std::max(1, n_ - rows_ + 1);
    first_ = std::clamp(first_, 1, max_first);
    if (cur_ < first_) first_ = cur_;
    if (cur_ >= first_ + rows_) first_ = cur_ - rows_ + 1;
  }
  bool GoTo(int i) {
    if (!i || i == cur_) return false;
    cur_ = i;
    ClampFirst();
    return true;
  }
  bool Move(int dir) { return GoTo(NextSelectable(cur_, dir)); }
  // With cur_ 3, 5 rows and 20 items, PgDn targets item 8. If 8 is unselectable, the search goes
  // back toward the cursor, and it takes the last selectable item when nothing past the cursor
  // qualifies.
  bool Page(int dir) {
    int target = std::clamp(cur_ + dir * rows_, 1, n_);
    int i = Selectable(target) ? target : NextSelectable(target, -dir);
    if (!i || (dir > 0 ? i <= cur_ : i >= cur_)) i = NextSelectable(dir > 0 ? n_ + 1 : 0, -dir);
    if (!i || i == cur_) return false;
    // The window moves by a page with the cursor keeping its row where it can.
    int row = cur_ - first_;
    cur_ = i;
    first_ = cur_ - row;
    ClampFirst();
    return true;
  }
  // Returns 0 for points outside the window or past the last item.
  int ItemAt(int row, int col) const {
    if (col < left_ || col >= left_ + width_ || row < top_ || row >= top_ + rows_) return 0;
    int i = first_ + row - top_;
    return i <= n_ ? i : 0;
  }
  // Searches cyclically from the item after the cursor: with 5 items and cur_ 4, it tries 5, 1, 2,
  // 3 and then 4.
  void GoToLetter(int key) {
    for (int k = 1; k <= n_; ++k) {
      int i = (cur_ - 1 + k) % n_ + 1;
      if (Selectable(i) && StartsWithKey(Item(i), key)) {
        GoTo(i);
        return;
      }
    }
  }
  void Draw() {
    const ColourSet& c = Colours();
    DispBegin();
    for (int r = 0; r < rows_; ++r) {
      int i = first_ + r;
      // The current item is drawn enhanced even when it is unselectable.
      Attr a = i == cur_ ? c.slot[kEnhanced] : (i <= n_ && !Selectable(i)) ? c.slot[kUnselected] : c.slot[kStandard];
      WriteAt(top_ + r, left_, Pad(i <= n_ ? Item(i) : std::string(), width_), a);
    }
    SetPos(top_ + cur_ - first_, left_);
    DispEnd();
  }
  // The user function receives the mode, the current item and its row within the window. A text
  // name is cut at "(", so "MYFN()" calls MYFN.
  Value Call(int mode) {
    Value args[3] = {Value(mode), Value(cur_), Value(cur_ - first_)};
    if (user_.IsBlock()) return EvalBlock(user_, {args[0], args[1], args[2]});
    std::string name = user_.AsText();
    size_t paren = name.find('(');
    if (paren != std::string::npos) name.resize(paren);
    return CallFunction(name, {args[0], args[1], args[2]});
  }
  // Carries out the user function's answer; true (with *result) when the list ends.
  bool Act(const Value& answer, int* result) {
    int a = answer.IsNumber() ? static_cast<int>(answer.AsNumber()) : AC_CONT;
    Count();
    cur_ = std::clamp(cur_, 1, std::max(1, n_));
    switch (a) {
      case AC_ABORT: *result = 0; return true;
      case AC_SELECT: *result = n_ ? cur_ : 0; return true;
      case AC_GOTO: GoToLetter(LastKey()); return false;
      default: return false;
    }
  }

  int top_, left_, rows_, width_;
  Value items_, selectable_, user_;
  // cur_ is the 1-based current item and first_ is the item on the window's top row.
  int n_ = 0, cur_ = 1, first_ = 1;
};

// --- Prompt menus ------------------------------------------------------------------

struct Prompt {
  int row, col;
  std::string text, message;
};

// The prompts of the next MENU TO, each register window (context) its own.
std::vector<Prompt>& Prompts() {
  // thread_local, so each thread gathers its own prompts.
  thread_local std::vector<Prompt> prompts;
  return prompts;
}

// A message row of 0 or less shows no message. Otherwise the whole row is blanked and the message
// is written at column 0, or centred when MCENTER is set.
void ShowMessage(const Prompt& p, int msg_row) {
  if (msg_row <= 0) return;
  std::string line(MaxCol() + 1, ' ');
  WriteAt(msg_row, 0, line, StandardAttr());
  int col = 0;
  if (GetSetting(_SET_MCENTER).AsLogical())
    col = std::max(0, (MaxCol() + 1 - static_cast<int>(p.message.size())) / 2);
  WriteAt(msg_row, col, p.message, StandardAttr());
}

}  // namespace

int AChoice(int top, int left, int bottom, int right, const Value& items, const Value& selectable,
            const Value& user, int initial, int window_row) {
  List list(top, left, bottom, right, items, selectable, user);
  return list.Run(initial, window_row);
}

void AtPrompt(int row, int col, std::string prompt, std::string message) {
  // The prompt is drawn at once, with the cursor left after it; MenuTo only highlights and chooses
  // it later.
  WriteAt(row, col, prompt, StandardAttr());
  SetPos(row, col + static_cast<int>(prompt.size()));
  Prompts().push_back({row, col, std::move(prompt), std::move(message)});
}

size_t PendingPrompts() { return Prompts().size(); }

int MenuTo(const Value& block) {
  // The list is taken over: a menu opened by a key block while this one waits starts its own.
  std::vector<Prompt> prompts;
  // Leaves this thread's list empty for the next menu.
  prompts.swap(Prompts());
  int n = static_cast<int>(prompts.size());
  if (n == 0) {
    if (block.IsBlock()) EvalBlock(block, {Value(0)});
    return 0;
  }
  // The block is first called with no argument to read the starting prompt and finally called with
  // the result, so it acts as a get/set block.
  Value start = block.IsBlock() ? EvalBlock(block) : Value();
  int cur = start.IsNumber() ? static_cast<int>(start.AsNumber()) : 1;
  if (cur < 1 || cur > n) cur = 1;
  int msg_row = static_cast<int>(GetSetting(_SET_MESSAGE).AsNumber());
  bool wrap = GetSetting(_SET_WRAP).AsLogical();
  int result = -1;
  while (result < 0) {
    DispBegin();
    for (int i = 1; i <= n; ++i) {
      const Prompt& p = prompts[i - 1];
      WriteAt(p.row, p.col, p.text, i == cur ? EnhancedAttr() : StandardAttr());
    }
    ShowMessage(prompts[cur - 1], msg_row);
    SetPos(prompts[cur - 1].row, prompts[cur - 1].col);
    DispEnd();
    int key = WaitKey(0.0);
    switch (key) {
      case K_UP:
      // With 3 prompts and cur 1, Up goes to 3 when WRAP is set and stays at 1 otherwise.
      case K_LEFT: cur = cur > 1 ? cur - 1 : (wrap ? n : 1); break;
      case K_DOWN:
      case K_RIGHT: cur = cur < n ? cur + 1 : (wrap ? 1 : n); break;
      case K_HOME: cur = 1; break;
      case K_END: cur = n; break;
      case K_ENTER:
      // PgUp and PgDn choose the current prompt, as Enter does.
      case K_PGUP:
      case K_PGDN: result = cur; break;
      case K_ESC: result = 0; break;
      case K_LBUTTONDOWN:
      // A click chooses only when it lands on a prompt's text; elsewhere the loop just goes on.
      case K_LDBLCLK:
        for (int i = 1; i <= n; ++i) {
          const Prompt& p = prompts[i - 1];
          if (MRow() == p.row && MCol() >= p.col && MCol() < p.col + static_cast<int>(p.text.size())) {
            cur = i;
            result = i;
            break;
          }
        }
        break;
      default:
        // A letter chooses the first matching prompt at once rather than only moving to it.
        for (int i = 1; i <= n; ++i)
          if (StartsWithKey(prompts[i - 1].text, key)) {
            cur = i;
            result = i;
            break;
          }
        break;
    }
  }
  if (result > 0) {
    // The chosen prompt stays highlighted, as the menu leaves it.
    const Prompt& p = prompts[result - 1];
    for (int i = 1; i <= n; ++i)
      WriteAt(prompts[i - 1].row, prompts[i - 1].col, prompts[i - 1].text, i == result ? EnhancedAttr() : StandardAttr());
    SetPos(p.row, p.col);
  }
  // The block receives 0 after Esc.
  if (block.IsBlock()) EvalBlock(block, {Value(result)});
  return result;
}

namespace {

int IntArg(const Value& v, int dflt) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : dflt; }

// Missing coordinates cover the whole screen. The initial item defaults to 1, and the window row
// to -1, meaning no fixed row.
Value AChoiceFn(Args& a) {
  int top = IntArg(a[0], 0), left = IntArg(a[1], 0);
  int bottom = IntArg(a[2], MaxRow()), right = IntArg(a[3], MaxCol());
  return Value(AChoice(top, left, bottom, right, a[4], a[5], a[6], IntArg(a[7], 1), IntArg(a[8], -1)));
}

Value AtPromptFn(Args& a) {
  // Missing row or column defaults to the current cursor position; the function answers false.
  AtPrompt(IntArg(a[0], Row()), IntArg(a[1], Col()), a[2].AsText(), a[3].AsText());
  return Value(false);
}

Value MenuToFn(Args& a) { return Value(MenuTo(a[0])); }

const FunctionRegistrar kRegistrar({
    {"ACHOICE", AChoiceFn},
    {"__ATPROMPT", AtPromptFn},
    {"__MENUTO", MenuToFn},
});

}  // namespace

}  // namespace xb::con
