// The dialog window: the window stack, the layout, PROLOG/EPILOG and the
// modes of MYALERT.
#include "ui/dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "console/achoice.h"
#include "console/colour.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/bwvgcrt.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/functions.h"
#include "xbase/clock.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// Title used by DlgAlertProlog when the caller passes empty title text; the function-local static
// is built once and shared by every call.
const std::string& DialogTitle() {
  static const std::string t = "Win Vexa";
  return t;
}

// Cargo tag that DlgAlertProlog attaches to each dialog window; CurrentCargo reads the cargo of
// the current window, so callers can compare the two to tell whether a dialog is in front.
const std::string& DialogCargo() {
  static const std::string c = "ID_W_DLG";
  return c;
}

namespace {

// One open dialog window and the colour in force before it opened.
struct OpenDialog {
  // Shared so the stack entry, copied out by DlgAlertEpilog before the pop, still holds the window
  // when Destroy is called on it.
  std::shared_ptr<BWvgCrt> window;
  // Colour string captured before the window opened; DlgAlertEpilog sets it back after destroying
  // the window.
  std::string previous_colour;
};
// A dialog belongs to the register window (context) it opens in: each has
// its own stacks, as it has its own console windows.
struct DialogState {
  // Innermost dialog at the back; DialogDepth is its size and EventMaskScope uses it to tell a
  // nested dialog.
  std::vector<OpenDialog> windows;
  // The dialog help stack: {help key, HelpItem} pairs of the dialog now shown.
  Value help = Value::NewArray();
  // Set by NoteForNextDialog and taken exactly once by the next Prolog, which empties it.
  std::string next_note;
};
// All three accessors reach the state through xb::ctx::Own, so each context sees its own window
// stack, help stack and pending note.
DialogState& Dialogs() { return xb::ctx::Own<DialogState>(); }
std::vector<OpenDialog>& WindowStack() { return Dialogs().windows; }
Value& HelpStack() { return Dialogs().help; }

// Filled by SETXY when its first argument is not an array: the first four arguments as integers, 0
// where IntOr gives none.
int set_xy[4] = {0, 0, 0, 0};


// Always returns exactly `width` characters: "abc" to 5 gives "abc  ", "abcdef" to 4 gives "abcd".
std::string PadRight(std::string_view s, size_t width) {
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(s) + std::string(width - s.size(), ' ');
}

// Mouse key codes come from numeric variables of these names through NumberVar, with the console
// constant passed as fallback, so the buttons can be remapped without touching this code.
int MouseKeyVar(std::string_view name, int fallback) { return static_cast<int>(NumberVar(name, fallback)); }
int PrimaryClick() { return MouseKeyVar("DODMOUSEBTN", con::K_LBUTTONDOWN); }
int PrimaryDouble() { return MouseKeyVar("DODMOUSEDBL", con::K_LDBLCLK); }
int SecondaryDouble() { return MouseKeyVar("DODMOUSEDBLREV", con::K_RDBLCLK); }

}  // namespace

// Text of the current window's cargo; equal to DialogCargo while a dialog window opened here is
// current.
std::string CurrentCargo() { return TextOf(con::WindowCargo()); }

// --- AlertItem -----------------------------------------------------------

AlertItemView ViewAlertItem(const Value& item) {
  // Accepts plain text, an array whose first element is text or a block, or a pair {item, logical}
  // whose logical is the enabled flag. A block is evaluated with the whole array as its argument;
  // a non-text result leaves the text empty.
  AlertItemView v;
  const Value* it = &item;
  // Example: {"Save", .F.} gives has_flag true, enabled false, and the text read from "Save".
  if (item.IsArray() && item.Len() >= 2 && item.At(2)->IsLogical()) {
    v.has_flag = true;
    v.enabled = item.At(2)->AsLogical();
    it = item.At(1);
  }
  if (it->IsText()) {
    v.text = it->AsText();
  } else if (it->IsArray() && it->Len() >= 1) {
    const Value* first = it->At(1);
    if (first->IsText()) {
      v.text = first->AsText();
    } else if (first->IsBlock()) {
      Value r = xb::EvalBlock(*first, {*it});
      if (r.IsText()) v.text = r.AsText();
    }
  }
  return v;
}

ShownItems PrepareItems(const Value& items, bool trim) {
  // Rows whose text is empty (after the optional trim) are skipped, but their flag is still
  // appended to `flags`; texts, enabled and positions hold only shown rows. Positions are 1-based
  // source indexes: {"A", "", "B"} gives texts {A, B} and positions {1, 3}. Width is the longest
  // shown text.
  ShownItems s;
  const xb::Array* a = items.AsArray();
  if (!a) return s;
  // Starts true and is cleared by any shown row without its own flag; ListMode only passes per-row
  // enabled flags to AChoice when it stays true.
  s.all_flagged = true;
  for (size_t i = 0; i < a->items.size(); ++i) {
    AlertItemView v = ViewAlertItem(a->items[i]);
    if (v.has_flag) s.flags.push_back(v.enabled);
    std::string t = trim ? Trim(v.text) : v.text;
    if (t.empty()) continue;
    if (!v.has_flag) s.all_flagged = false;
    s.enabled.push_back(v.enabled);
    s.texts.push_back(t);
    s.positions.push_back(static_cast<int>(i + 1));
    s.width = std::max(s.width, static_cast<int>(t.size()));
  }
  // An empty result never counts as all flagged.
  if (s.texts.empty()) s.all_flagged = false;
  return s;
}

// --- ChoiceList ----------------------------------------------------------

const std::string& AllMarker() {
  // Three-byte value stored as the value of the "all" row of a multi-choice list; Choosed treats a
  // list that begins with it as choosing every value.
  static const std::string m("\x01\xF6\x02", 3);
  return m;
}

// Text values are trimmed, numbers use their shortest round-tripping form, dates become YYYYMMDD
// with day 0 giving "", and any other type gives "". The result is the token format used by the
// choice lists.
std::string ToChar(const Value& v) {
  switch (v.type()) {
    case xb::Type::kText: return Trim(v.AsText());
    case xb::Type::kNumber: {
      double n = v.AsNumber();
      if (std::isnan(n) || std::isinf(n)) return "";
      char buf[64];
      // The shortest form that reads back as the same number.
      for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, n);
        if (std::strtod(buf, nullptr) == n) break;
      }
      std::string s(buf);
      // Exponent forms are rewritten in fixed notation with 10 decimals, then trailing zeros and
      // the point are removed: 1e20 gives "100000000000000000000", and 1e-12 gives "0.0000000000",
      // trimmed to "0".
      if (s.find('e') != std::string::npos) {
        std::snprintf(buf, sizeof buf, "%.10f", n);
        s = buf;
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
      }
      // A negative zero, or a tiny negative such as -1e-12 trimmed to "-0", is reported as "0".
      return s == "-0" ? "0" : s;
    }
    case xb::Type::kDate: {
      // Day number 0 is the empty date.
      if (v.AsDate() == 0) return "";
      int y, m, d;
      xb::DateFromDay(v.AsDate(), &y, &m, &d);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
      return buf;
    }
    default: return "";
  }
}

// The list is a space-separated string of tokens; padding both it and the token with spaces makes
// the match whole-token only. A nil value gives a nil result, not false.
Value PureChoosed(const Value& list, const Value& value) {
  if (value.IsNil()) return Value();
  // Example: list "3 17 5" and value 17 give hay " 3 17 5 ", which contains " 17 "; value 1 gives
  // " 1 ", which it does not contain.
  std::string hay = " " + Trim(TextOf(list)) + " ";
  return Value(hay.find(" " + ToChar(value) + " ") != std::string::npos);
}

// Nil is never chosen; a trimmed list starting with AllMarker chooses everything; otherwise the
// whole-token test of PureChoosed decides.
bool Choosed(const Value& list, const Value& value) {
  if (value.IsNil()) return false;
  if (Trim(TextOf(list)).rfind(AllMarker(), 0) == 0) return true;
  return PureChoosed(list, value).AsLogical();
}

// --- The window and the screen state -------------------------------------

int DlgAlertProlog(int row, int col, int last_row, int last_col, const Value& colour, bool title,
                   std::string_view title_text, bool resizable, bool modal) {
  // Colour text of the caller, else RoleColour for C_K with the current colour passed along; the
  // current colour string is kept for DlgAlertEpilog.
  std::string previous = con::ColourString(con::Colours());
  std::string c = colour.IsText() ? colour.AsText() : RoleColour("C_K", previous);
  auto window = std::make_shared<BWvgCrt>();
  window->row = row;
  window->col = col;
  window->last_row = last_row;
  window->last_col = last_col;
  window->title_bar = title;
  window->title = std::string(title_text.empty() ? DialogTitle() : title_text);
  window->attr = con::AttrOfColourString(c);
  window->resizable = resizable;
  window->modal = modal;
  window->Create();
  // Pushed with the colour in force before this call, so nested dialogs unwind their colours in
  // reverse order.
  WindowStack().push_back({window, previous});
  // The new dialog is tagged, painted in its colour, cleared, and the cursor put at its top-left
  // cell before the handle is returned.
  con::SetWindowCargo(Value(DialogCargo()));
  con::SetColour(c);
  con::ClearWindow();
  con::SetPos(0, 0);
  return window->Handle();
}

// A no-op on an empty stack. The innermost window is popped before it is destroyed, and the last
// key is saved around Destroy and put back if Destroy changed it, so code that reads LastKey after
// the dialog closes sees the key that closed it.
void DlgAlertEpilog() {
  if (WindowStack().empty()) return;
  OpenDialog d = WindowStack().back();
  WindowStack().pop_back();
  int last = con::LastKey();
  d.window->Destroy();
  con::SetColour(d.previous_colour);
  if (con::LastKey() != last) con::SetLastKey(last);
}

// Number of dialog windows open in the current context.
int DialogDepth() { return static_cast<int>(WindowStack().size()); }

namespace {
std::string& NextDialogNote() { return Dialogs().next_note; }
}  // namespace

// The snapshot holds, in this order, cursor row, column, colour string, cursor shape, the DEVICE
// setting, the bottom screen row, and the help stack; Epilog relies on exactly these seven
// positions. Then the cursor is hidden, C_K applied when that role is text, output sent to SCREEN
// and the bottom row cleared.
Value Prolog() {
  Value state = Value::FromItems({Value(con::Row()), Value(con::Col()), Value(con::ColourString(con::Colours())),
                                  Value(con::CursorShapeNow()), xb::GetSetting(xb::_SET_DEVICE),
                                  SScreen(con::MaxRow(), 0, con::MaxRow(), con::MaxCol()), HelpStack()});
  con::SetCursor(con::SC_NONE);
  if (RoleIsText("C_K")) con::SetColour(RoleColour("C_K", ""));
  xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
  con::Scroll(con::MaxRow(), 0, con::MaxRow(), con::MaxCol());
  // exchange empties the note before Koment runs, so the note is used by this one Prolog only.
  if (std::string note = std::exchange(NextDialogNote(), std::string()); !note.empty())
    Koment(Value(note));
  // A fresh help stack gives the dialog's entries indexes from 1; the outer stack lives on in the
  // snapshot and Epilog puts it back.
  HelpStack() = Value::NewArray();
  return state;
}

// Anything but an array of at least seven items is ignored. The cursor position is set first and
// again last, so it is the final state after the screen row, settings and help stack are restored.
void Epilog(const Value& state) {
  const xb::Array* a = state.AsArray();
  if (!a || a->items.size() < 7) return;
  const auto& s = a->items;
  con::SetPos(IntOr(s[0], 0), IntOr(s[1], 0));
  if (s[2].IsText()) con::SetColour(s[2].AsText());
  if (s[3].IsNumber()) con::SetCursor(IntOr(s[3], con::SC_NORMAL));
  xb::SetSetting(xb::_SET_DEVICE, s[4]);
  RScreen(s[5]);
  // A non-array saved stack is replaced by an empty array, so HelpStack().AsArray() stays usable.
  HelpStack() = s[6].IsArray() ? s[6] : Value::NewArray();
  con::SetPos(IntOr(s[0], 0), IntOr(s[1], 0));
}

// --- Help of a dialog ----------------------------------------------------

namespace {

// The key is the help value itself when text, else its n-th element when that is text. GETHELPITEM
// is called only with a text key, yet a {key, item} pair is pushed in every case, so stack entry k
// keeps matching list row k even when a row has no help.
void HlpAddItem(const Value& help, int n) {
  Value key;
  if (help.IsText()) key = help;
  else if (help.IsArray() && help.At(n) && help.At(n)->IsText()) key = *help.At(n);
  Value item = key.IsText() ? xb::CallIfThere("GETHELPITEM", {key}) : Value();
  HelpStack().AsArray()->items.push_back(Value::FromItems({key, item}));
}

// n is a 1-based stack index; a missing entry or a missing second element shows nothing.
void HlpDispText(int n) {
  const Value* e = HelpStack().At(n);
  if (!e || !e->At(2)) return;
  xb::CallIfThere("DISPHELPTEXT", {*e->At(2)});
}

// Only an entry with a text key can be edited; the item is fetched again after EDITHELP so the
// next F1 shows the edited text.
void HlpModify(int n) {
  Value* e = HelpStack().At(n);
  if (!e || !e->At(1) || !e->At(1)->IsText()) return;
  xb::CallIfThere("EDITHELP", {*e->At(1)});
  *e->At(2) = xb::CallIfThere("GETHELPITEM", {*e->At(1)});
}

// F1 and Shift+F1 bound for a wait that does not run help itself; the
// bindings before are put back when this ends.
class HelpKeys {
 public:
  // The blocks call `entry` at key-press time, so the stack entry shown follows the current
  // position of the wait. SaveSetKey returns the binding it replaces, which the destructor
  // restores in the reverse order of saving.
  explicit HelpKeys(std::function<int()> entry) {
    Value show = Value(xb::MakeNativeBlock([entry](Args&) { HlpDispText(entry()); return Value(); }));
    Value edit = Value(xb::MakeNativeBlock([entry](Args&) { HlpModify(entry()); return Value(); }));
    saved_f1_ = SaveSetKey(Value::FromItems({Value(con::K_F1)}), show);
    saved_sf1_ = SaveSetKey(Value::FromItems({Value(con::K_SH_F1)}), edit);
  }
  ~HelpKeys() {
    RestSetKey(saved_sf1_);
    RestSetKey(saved_f1_);
  }

 private:
  Value saved_f1_, saved_sf1_;
};

}  // namespace

// --- Layout --------------------------------------------------------------

AlertArea MyAlertBox(const AlertBoxRequest& req) {
  // w_max leaves nine desktop columns free. The height limit is d_rows-5 for full height, else the
  // larger of half the desktop minus 5 and MaxRow; then it is clamped to at least 3 and at most
  // d_rows-5. Example: 25 rows, MaxRow 24, not full height: max(7, 24) is 24, clamped to 20.
  const int d_rows = con::DesktopRows(), d_cols = con::DesktopCols();
  const int w_max = std::max(1, d_cols - 9);
  int h_max = req.full_height ? d_rows - 5 : std::max(d_rows / 2 - 5, con::MaxRow());
  // The window and its frame stay on the screen.
  h_max = std::max(3, std::min(h_max, d_rows - 5));

  const int item_width = std::max(0, req.item_width);
  std::vector<std::string> lines;
  // The text is split at ';' into paragraphs, each word-wrapped to w_max; an empty paragraph still
  // yields one blank line, so "A;;B" gives three lines.
  if (!req.text.empty()) {
    size_t start = 0;
    while (true) {
      size_t semi = req.text.find(';', start);
      std::string part = req.text.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      std::vector<std::string> wrapped = WrapWords(req.trim ? Trim(part) : RTrim(part), w_max);
      if (wrapped.empty()) wrapped.push_back("");
      for (auto& l : wrapped) lines.push_back(req.trim ? Trim(l) : RTrim(l));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  int t = static_cast<int>(lines.size());
  bool has_header = req.header.IsText() && !req.header.AsText().empty();
  // One gap row between text and items when both exist, plus one row for a non-empty header.
  int g = (t > 0 && req.item_rows > 0 ? 1 : 0) + (has_header ? 1 : 0);
  int i;
  // A list keeps its items visible by capping the text at h_max-4 and giving items the rest;
  // otherwise items take up to h_max-2 first and the text gets what remains. Example list: h_max
  // 20, 30 lines, 50 items, no header: t 16, g 1, i min(50, 3) = 3.
  if (req.list) {
    t = std::max(0, std::min(t, h_max - 4));
    i = std::max(0, std::min(req.item_rows, h_max - t - g));
  } else {
    i = std::max(0, std::min(req.item_rows, h_max - 2));
    t = std::max(0, std::min(t, h_max - i - g));
  }
  lines.resize(t);
  // Width is the larger of the item width and the longest kept line, never above w_max.
  int w = std::min(item_width, w_max);
  for (const auto& l : lines) w = std::max(w, static_cast<int>(l.size()));
  w = std::min(w, w_max);

  // The text, gap/header and item rows plus two, and the width plus four, are passed as the last
  // row and column of the window.
  DlgAlertProlog(req.row, req.col, t + i + g + 2, w + 4, Value(RoleColour("C_K", con::ColourString(con::Colours()))),
                 req.title);
  con::Attr a = con::StandardAttr();
  for (int k = 1; k <= t; ++k) {
    std::string l = lines[k - 1].substr(0, w);
    int pad = w - static_cast<int>(l.size());
    // align 1 puts the padding left, 2 puts none left, anything else centres: width 20 and a
    // 14-character line give pad 6 and 3 spaces before.
    int at = req.align == 1 ? pad : req.align == 2 ? 0 : pad / 2;
    con::WriteAt(k, 2, std::string(at, ' ') + l + std::string(pad - at, ' '), a);
  }
  AlertArea area;
  // Text occupies rows 1..t, the header row t+g, items from t+g+1. Example t 2, g 1, i 3: top 4,
  // bottom 7.
  area.top = t + g + 1;
  area.bottom = t + g + i + 1;
  // With centred alignment the items are centred under the text: w 30, item width 20 gives left 7;
  // otherwise, or when l is not positive, they start at column 2.
  int l = (w + 5 - item_width) / 2;
  area.left = req.align == 0 && l > 0 ? l : 2;
  // Items wider than the window are cut at its edge, leaving the scroll bar's column inside.
  area.right = std::min(area.left + item_width - 1, w + 1);
  if (has_header)
    con::WriteAt(t + g, area.left, PadRight(req.header.AsText(), item_width), a);
  con::SetPos(0, 0);
  return area;
}

// --- The modes -----------------------------------------------------------

namespace {

// The state of one MYALERT call, put back on every way out.
class DialogScope {
 public:
  // Prolog runs on construction. The destructor closes the dialog window only after WindowOpened,
  // then restores the snapshot, so every return or unwinding path puts the screen back, window
  // first.
  DialogScope() { state_ = Prolog(); }
  void WindowOpened() { window_ = true; }
  ~DialogScope() {
    if (window_) DlgAlertEpilog();
    Epilog(state_);
  }

 private:
  Value state_;
  bool window_ = false;
};

// All events while a dialog runs; keyboard only after it, even when a mode
// returns early. A dialog opened from inside another gives the outer one
// its mask back, so that the mouse keeps working there.
class EventMaskScope {
 public:
  // Depth is read before the dialog's own window is pushed, so a dialog opened while another is
  // shown counts as nested and restores the outer mask instead of keyboard only.
  EventMaskScope() : outer_(xb::GetSetting(xb::_SET_EVENTMASK)), nested_(DialogDepth() > 0) {
    xb::SetSetting(xb::_SET_EVENTMASK, Value(con::INKEY_ALL));
  }
  ~EventMaskScope() { xb::SetSetting(xb::_SET_EVENTMASK, nested_ ? outer_ : Value(con::INKEY_KEYBOARD)); }

 private:
  Value outer_;
  bool nested_;
};

// The MYALERT arguments in a form the modes read.
struct AlertCall {
  std::string text;
  Value items, header, def, help;
  Value* choice = nullptr;   // the slot of xChoice (by reference for multi-choice)
  // A copy of argument 5, used to pick the mode and the start row even when no reference slot was
  // passed.
  Value choice_value;
  int row = -1, col = -1;
  bool trim = true;
  int align = 0;
  bool title = true;

  // The header is passed only when the mode shows one; all other layout fields come from the call.
  AlertBoxRequest Box(bool list, int rows, int width, bool with_header) const {
    AlertBoxRequest r;
    r.text = text;
    r.list = list;
    r.item_rows = rows;
    r.item_width = width;
    if (with_header) r.header = header;
    r.trim = trim;
    r.align = align;
    r.title = title;
    r.row = row;
    r.col = col;
    return r;
  }
};

// Numeric items: a negative wait returns at once, closing the window; otherwise one Inkey of that
// many seconds. The result is always 0.
int TimedMessage(const AlertCall& c, double wait) {
  DialogScope scope;
  MyAlertBox(c.Box(false, 0, 0, false));
  scope.WindowOpened();
  if (wait >= 0) con::Inkey(wait > 0 ? std::optional<double>(wait) : std::optional<double>(0.0));
  return 0;
}

// Hotkey test: only keys 1..255 can match, compared case-insensitively via UpperByte against the
// first byte of the text.
bool StartsWithKey(std::string_view text, int key) {
  if (text.empty() || key < 1 || key > 255) return false;
  return xb::UpperByte(static_cast<unsigned char>(text[0])) == xb::UpperByte(static_cast<unsigned char>(key));
}

// Row width is the texts plus two spaces between each: "Yes" and "No" give 5 + 4 - 2 = 7. Only the
// first help element of an array is pushed, and F1 always uses entry 1.
int ButtonRow(const AlertCall& c, const ShownItems& shown) {
  if (shown.texts.empty()) return 0;
  int width = 0;
  for (const auto& t : shown.texts) width += static_cast<int>(t.size()) + 2;
  width -= 2;
  DialogScope scope;
  HlpAddItem(c.help.IsArray() ? (c.help.At(1) ? *c.help.At(1) : Value()) : c.help, 1);
  AlertArea area = MyAlertBox(c.Box(false, 1, width, false));
  scope.WindowOpened();
  int n = static_cast<int>(shown.texts.size());
  std::vector<int> cols(n);
  // Each button starts two columns after the end of the one before, beginning at the area's left
  // edge.
  for (int k = 0, at = area.left; k < n; ++k) {
    cols[k] = at;
    at += static_cast<int>(shown.texts[k].size()) + 2;
  }
  // The default is matched against source positions; an unmatched or non-numeric default leaves
  // the first button current.
  int cur = 1;
  if (c.def.IsNumber())
    for (int k = 0; k < n; ++k)
      if (shown.positions[k] == static_cast<int>(c.def.AsNumber())) cur = k + 1;
  HelpKeys help([] { return 1; });
  bool wrap = xb::GetSetting(xb::_SET_WRAP).AsLogical();
  int result = -1;
  // Esc gives 0; Enter, PgUp or PgDn choose the current button; arrows move, wrapping when SET
  // WRAP is on; a secondary double click cancels as Esc. A primary click chooses only when it
  // lands on a button's text in the button row; any other key chooses the first button starting
  // with it.
  while (result < 0) {
    con::DispBegin();
    for (int k = 0; k < n; ++k)
      con::WriteAt(area.top, cols[k], shown.texts[k], k + 1 == cur ? con::EnhancedAttr() : con::StandardAttr());
    con::SetPos(area.top, cols[cur - 1]);
    con::DispEnd();
    int key = con::WaitKey(0.0);
    if (key == con::K_ESC) result = 0;
    else if (key == con::K_ENTER || key == con::K_PGUP || key == con::K_PGDN) result = cur;
    else if (key == con::K_LEFT || key == con::K_UP) cur = cur > 1 ? cur - 1 : (wrap ? n : 1);
    else if (key == con::K_RIGHT || key == con::K_DOWN) cur = cur < n ? cur + 1 : (wrap ? 1 : n);
    else if (key == con::K_HOME) cur = 1;
    else if (key == con::K_END) cur = n;
    else if (key == SecondaryDouble()) {
      // Last key is made Esc so the cancel looks like one to whoever reads LastKey.
      con::SetLastKey(con::K_ESC);
      result = 0;
    }
    else if (key == PrimaryClick() || key == PrimaryDouble()) {
      if (con::MRow() == area.top)
        for (int k = 0; k < n; ++k)
          if (con::MCol() >= cols[k] && con::MCol() < cols[k] + static_cast<int>(shown.texts[k].size())) result = k + 1;
    } else {
      for (int k = 0; k < n; ++k)
        if (StartsWithKey(shown.texts[k], key)) {
          result = k + 1;
          break;
        }
    }
  }
  // The button index is mapped back to its position in the caller's items; cancel stays 0.
  return result > 0 ? shown.positions[result - 1] : 0;
}


// --- Lists ---------------------------------------------------------------

int PrivateInt(const Value* arr, size_t i, int dflt = 0) {
  // 1-based element of a possibly null array, as an integer, with the default when absent.
  return arr && arr->At(i) ? IntOr(*arr->At(i), dflt) : dflt;
}

// The scroll bar of a list, with its arrows as mouse targets.
void DrawListBar(int top, int col, int bottom, int total, int cur, int row) {
  // Nothing is drawn when every item fits. The arrows overwrite the bar's first and last cells,
  // which the list user functions treat as scroll targets.
  if (total <= bottom - top + 1) return;
  VScrollBar(top, col, bottom, total, cur, row);
  static const std::string kUp = xb::Cp852("«"), kDown = xb::Cp852("»");
  con::WriteAt(top, col, kUp, con::StandardAttr());
  con::WriteAt(bottom, col, kDown, con::StandardAttr());
}

// A click on a list row: the keys that move there (and choose it when
// `choose`), queued for the list to read. True when the click was on a row.
bool ClickToKeys(int top, int left, int bottom, int right, int row, bool choose) {
  // Outside the rectangle the click is ignored. delta is the clicked row minus the current row's
  // screen row: top 5, row 2, click on row 9 gives 9-5-2 = 2 K_DOWN keys.
  int r = con::MRow(), c = con::MCol();
  if (r < top || r > bottom || c < left || c > right) return false;
  int delta = (r - top) - row;
  for (int k = 0; k < std::abs(delta); ++k) con::KeyPut(delta > 0 ? con::K_DOWN : con::K_UP);
  if (choose) con::KeyPut(con::K_ENTER);
  return true;
}

// _M_A_CHICE: the user function of a list. Private SCROLBAR: {top, bar
// column, bottom, items, bar needed}.
Value MAChice(Args& a) {
  // SCROLBAR is read again on each call; a missing variable gives zero bounds and no bar.
  int mode = IntOr(a[0], con::AC_IDLE), cur = IntOr(a[1], 1), row = IntOr(a[2], 0);
  const Value* sb = xb::FindVar("SCROLBAR");
  int top = PrivateInt(sb, 1), col = PrivateInt(sb, 2), bottom = PrivateInt(sb, 3), total = PrivateInt(sb, 4);
  bool bar = sb && sb->At(5) && sb->At(5)->AsLogical();
  int key = con::LastKey();
  int result = con::AC_CONT;
  // Mouse keys are acted on only in exception mode; the bar arrows scroll one row, other clicks
  // move the highlight without choosing.
  if (mode == con::AC_EXCEPT && key == PrimaryClick()) {
    if (bar && con::MCol() == col && con::MRow() == bottom) con::KeyPut(con::K_DOWN);
    else if (bar && con::MCol() == col && con::MRow() == top) con::KeyPut(con::K_UP);
    else ClickToKeys(top, 0, bottom, col - 1, row, false);
  } else if (mode == con::AC_EXCEPT && key == PrimaryDouble()) {
    ClickToKeys(top, 0, bottom, col - 1, row, true);
  } else if (mode == con::AC_EXCEPT && key == SecondaryDouble()) {
    con::KeyPut(con::K_ESC);
  } else if (mode == con::AC_NOITEM) {
    result = con::AC_ABORT;
  } else if (mode == con::AC_EXCEPT) {
    if (key == con::K_F1) HlpDispText(cur);
    else if (key == con::K_SH_F1) HlpModify(cur);
    else if (key == con::K_HOME) con::KeyPut(con::K_CTRL_PGUP);
    else if (key == con::K_END) con::KeyPut(con::K_CTRL_PGDN);
    else if (key == con::K_ESC) result = con::AC_ABORT;
    else if (key == con::K_ENTER) result = con::AC_SELECT;
    else if (key != ' ' && !con::IsMouseKey(key)) result = con::AC_GOTO;
  }
  // Redrawn after each call so the thumb follows the current row.
  if (bar) DrawListBar(top, col, bottom, total, cur, row);
  return Value(result);
}

// One help entry is pushed per shown row, in row order, so F1 on row k reads entry k. SCROLBAR
// puts the bar one column right of the items, with the bar flag set only when rows exceed the
// visible height.
int ListMode(const AlertCall& c, const ShownItems& shown) {
  int n = static_cast<int>(shown.texts.size());
  if (n == 0) return 0;
  DialogScope scope;
  for (int k = 0; k < n; ++k) HlpAddItem(c.help, shown.positions[k]);
  AlertArea area = MyAlertBox(c.Box(true, n, shown.width, true));
  scope.WindowOpened();
  xb::PrivateScope privates;
  int rows = area.bottom - area.top + 1;
  xb::DeclarePrivate("SCROLBAR") = Value::FromItems(
      {Value(area.top), Value(area.right + 1), Value(area.bottom), Value(n), Value(n > rows)});
  Value lselect(true);
  // Per-row enabled flags are passed only when every shown row carries one; otherwise every row is
  // selectable.
  if (shown.all_flagged) {
    lselect = Value::NewArray();
    for (bool e : shown.enabled) lselect.AsArray()->items.push_back(Value(e));
  }
  xb::DeclarePrivate("LSELECT") = lselect;
  Value texts = Value::NewArray();
  for (const auto& t : shown.texts) texts.AsArray()->items.push_back(Value(t));
  // The start row is the shown row whose source position equals the numeric choice, else 1.
  int first = 1;
  if (c.choice_value.IsNumber())
    for (int k = 0; k < n; ++k)
      if (shown.positions[k] == static_cast<int>(c.choice_value.AsNumber())) first = k + 1;
  // The start row is shown no lower than mid-list: 10 items and start row 8 give window row min(5,
  // 7) = 5.
  int window_row = std::min(n / 2, first - 1);
  std::string colour_before = con::ColourString(con::Colours());
  // The C_R colour is used only for the list itself and the colour before is restored after
  // AChoice.
  if (RoleIsText("C_R")) con::SetColour(RoleColour("C_R", ""));
  if (n > rows) DrawListBar(area.top, area.right + 1, area.bottom, n, first, window_row);
  int r = con::AChoice(area.top, area.left, area.bottom, area.right, texts, lselect, Value("_M_A_CHICE"), first,
                       window_row);
  con::SetColour(colour_before);
  // AChoice answers a shown row; it is mapped to the source position, anything out of range giving
  // 0.
  return r > 0 && r <= n ? shown.positions[r - 1] : 0;
}

// --- Multi-choice lists --------------------------------------------------

const std::string& TooMany() {
  static const std::string t = xb::Cp852("Zbyt dużo wybranych!");
  return t;
}

// The list text of the ticked rows of CHPAR.
std::string BuildChoiceList(const Value& chpar) {
  std::string out;
  const Value* ticks = chpar.At(3);
  const Value* item_of = chpar.At(9);
  int n = PrivateInt(&chpar, 2);
  for (int i = 1; i <= n; ++i) {
    const Value* t = ticks ? ticks->At(i) : nullptr;
    if (!t || !t->AsLogical()) continue;
    Value item = xb::EvalBlock(*item_of, {Value(i)});
    std::string v = ToChar(item.At(2) ? *item.At(2) : Value());
    if (!out.empty()) out += " ";
    out += v;
  }
  return out;
}

// _M_A_CHSER: the user function of a multi-choice list (private CHPAR).
Value MAChser(Args& a) {
  // CHPAR layout: 1 capacity, 2 row count, 3 ticks, 4 row texts, 5 row-text block, 6 top, 7 bar
  // column, 8 bottom, 9 row block, 10 all flag. A malformed CHPAR ends the list.
  int mode = IntOr(a[0], con::AC_IDLE), cur = IntOr(a[1], 1), row = IntOr(a[2], 0);
  Value* chpar = xb::FindVar("CHPAR");
  if (!chpar || chpar->Len() < 10 || !chpar->At(3)->IsArray() || !chpar->At(4)->IsArray() ||
      !chpar->At(5)->IsBlock() || !chpar->At(9)->IsBlock())
    return Value(con::AC_ABORT);
  int key = con::LastKey();
  int top = PrivateInt(chpar, 6), col = PrivateInt(chpar, 7), bottom = PrivateInt(chpar, 8);
  int result = con::AC_CONT;
  if (mode == con::AC_NOITEM || (mode == con::AC_EXCEPT && key == con::K_ESC)) {
    result = con::AC_ABORT;
  } else if (mode == con::AC_EXCEPT) {
    if (key == con::K_F1) {
      HlpDispText(1);
    } else if (key == con::K_SH_F1) {
      HlpModify(1);
    } else if (key == con::K_ENTER) {
      // Enter is refused with the TooMany message while the chosen list is longer than the
      // caller's string.
      if (static_cast<int>(BuildChoiceList(*chpar).size()) > PrivateInt(chpar, 1)) MyAlert(TooMany());
      else result = con::AC_SELECT;
    } else if (key == PrimaryClick()) {
      if (con::MCol() == col && con::MRow() == bottom) con::KeyPut(con::K_DOWN);
      else if (con::MCol() == col && con::MRow() == top) con::KeyPut(con::K_UP);
      else ClickToKeys(top, 0, bottom, col - 1, row, false);
    } else if (key == PrimaryDouble()) {
      // A double click moves to the row and then queues a space, which toggles it.
      if (ClickToKeys(top, 0, bottom, col - 1, row, false)) con::KeyPut(' ');
    } else if (key == SecondaryDouble()) {
      con::KeyPut(con::K_ESC);
    } else if (key == ' ') {
      // Heading rows have a nil tick and only beep. A tick set on is taken back if the list would
      // grow past capacity; either way the row text is rebuilt through the block so the mark
      // follows the tick.
      Value* tick = chpar->At(3)->At(cur);
      Value* text = chpar->At(4)->At(cur);
      if (!tick || !text || tick->IsNil()) {
        con::Tone(100, 1);
      } else {
        *tick = Value(!tick->AsLogical());
        if (tick->AsLogical() && static_cast<int>(BuildChoiceList(*chpar).size()) > PrivateInt(chpar, 1)) {
          MyAlert(TooMany());
          *tick = Value(false);
        }
        *text = xb::EvalBlock(*chpar->At(5), {Value(cur), *tick});
      }
    }
  }
  // The bar is drawn only when the rows exceed the visible height.
  int total = PrivateInt(chpar, 2);
  if (total > bottom - top + 1) DrawListBar(top, col, bottom, total, cur, row);
  return Value(result);
}

// Each item becomes a {label, value} row; arrays are deep-copied so padding them does not touch
// the caller's items. A nil value marks a heading row.
int MultiChoice(const AlertCall& c) {
  const xb::Array* src = c.items.AsArray();
  if (!src) return 0;
  std::vector<Value> rows;
  bool heading = false;
  for (const Value& it : src->items) {
    Value copy = it.IsArray() ? it.DeepCopy() : Value::FromItems({it, Value()});
    while (copy.Len() < 2) copy.AsArray()->items.push_back(Value());
    if (copy.At(2)->IsNil()) heading = true;
    rows.push_back(copy);
  }
  // The "all" row appears only for non-blank default text and a list without headings; its value
  // is AllMarker.
  bool all = c.def.IsText() && !Trim(c.def.AsText()).empty() && !heading;
  if (all) {
    static const std::string kAll = xb::Cp852("»");
    rows.insert(rows.begin(), Value::FromItems({Value(kAll + Trim(c.def.AsText())), Value(AllMarker())}));
  }
  int n = static_cast<int>(rows.size());
  if (n == 0) return 0;
  // Capacity is the length of the caller's string, padding included: "3 17      " allows 10
  // characters.
  std::string list = TextOf(c.choice_value);
  int capacity = static_cast<int>(list.size());
  Value help = c.help.IsArray() ? (c.help.At(1) ? *c.help.At(1) : Value()) : c.help;
  // An empty help value falls back to the help key "___CHOOSER".
  if (IsEmptyValue(help)) help = Value("___CHOOSER");
  int width = 0;
  for (const Value& r : rows) width = std::max(width, static_cast<int>(TextOf(*r.At(1)).size()));
  // Two extra columns for the tick mark and the space after it.
  width += 2;

  DialogScope scope;
  HlpAddItem(help, 1);
  AlertArea area = MyAlertBox(c.Box(true, n, width, true));
  scope.WindowOpened();
  int area_width = area.right - area.left + 1;
  static const std::string kHeading = xb::Cp852("■");
  // Heading rows get the heading mark, ticked rows ">", others a space; the label is padded to the
  // area width minus those two columns.
  auto row_text = [rows, area_width](int i, const Value& tick) {
    std::string mark = tick.IsNil() ? kHeading : tick.AsLogical() ? ">" : " ";
    return mark + " " + PadRight(TextOf(*rows[i - 1].At(1)), std::max(0, area_width - 2));
  };
  Value ticks = Value::NewArray(), texts = Value::NewArray();
  for (int i = 1; i <= n; ++i) {
    const Value& value = *rows[i - 1].At(2);
    // Initial ticks come from whole-token matching against the caller's list; headings keep a nil
    // tick.
    Value tick = value.IsNil() ? Value() : PureChoosed(Value(list), value);
    ticks.AsArray()->items.push_back(tick);
    texts.AsArray()->items.push_back(Value(row_text(i, tick)));
  }
  xb::PrivateScope privates;
  // Declared inside `privates`, so CHPAR exists only while this list runs; MAChser finds it by
  // name.
  Value row_block(xb::MakeNativeBlock([row_text](Args& b) { return Value(row_text(IntOr(b[0], 1), b[1])); }));
  Value item_block(xb::MakeNativeBlock([rows](Args& b) {
    int i = IntOr(b[0], 0);
    return i >= 1 && i <= static_cast<int>(rows.size()) ? rows[i - 1] : Value();
  }));
  Value chpar = Value::FromItems({Value(capacity), Value(n), ticks, texts, row_block, Value(area.top),
                                  Value(area.right + 1), Value(area.bottom), item_block, Value(all)});
  xb::DeclarePrivate("CHPAR") = chpar;
  if (n > area.bottom - area.top + 1) DrawListBar(area.top, area.right + 1, area.bottom, n, 1, 0);
  int r = con::AChoice(area.top, area.left, area.bottom, area.right, texts, Value(true), Value("_M_A_CHSER"), 1, 0);
  // The caller's slot is written only when a row was chosen and argument 5 was passed by
  // reference, padded to capacity; on Esc it is left as it was.
  if (r > 0 && c.choice) {
    std::string out = BuildChoiceList(chpar);
    if (static_cast<int>(out.size()) < capacity) out.append(capacity - out.size(), ' ');
    *c.choice = Value(out);
  }
  // The AChoice row is returned, not a source position.
  return r;
}

// --- Forms ---------------------------------------------------------------

Value Send0(xb::Object* o, std::string_view msg) {
  // Messages sent with no arguments and with one argument.
  xb::ArgList none;
  xb::Args a = none.View();
  return o->Send(msg, a);
}

void Send1(xb::Object* o, std::string_view msg, Value v) {
  xb::ArgList one{std::move(v)};
  xb::Args a = one.View();
  o->Send(msg, a);
}

// The cells a field takes beside its column: prompt, display width and
// description of the system's fields; the shown value of a plain one.
int FieldSpan(xb::Object* o) {
  // BGET fields take prompt, display width and description; others take the length of their text
  // buffer, or of the displayed value.
  if (o->ClassName() == "BGET") {
    return static_cast<int>(TextOf(Send0(o, "PROMPT")).size()) + IntOr(Send0(o, "WIDTH"), 0) +
           static_cast<int>(TextOf(Send0(o, "DESCRIPT")).size());
  }
  Value b = Send0(o, "BUFFER");
  if (b.IsText()) return static_cast<int>(b.AsText().size());
  return static_cast<int>(con::DisplayText(Send0(o, "VARGET")).size());
}

int FormMode(const AlertCall& c) {
  // Only BGET and GET objects are taken. If any has a positive row or column, every field keeps
  // its own coordinates clamped at 0; otherwise they are stacked one per row at column 0.
  std::vector<xb::ObjectRef> fields;
  for (const Value& v : c.items.AsArray()->items)
    if (v.IsObject() && (v.AsObject()->ClassName() == "BGET" || v.AsObject()->ClassName() == "GET"))
      fields.push_back(v.AsObjectRef());
  if (fields.empty()) return 0;
  bool placed = false;
  for (auto& f : fields)
    if (IntOr(Send0(f.get(), "ROW"), 0) > 0 || IntOr(Send0(f.get(), "COL"), 0) > 0) placed = true;
  int max_row = 0, width = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    xb::Object* f = fields[i].get();
    int r = placed ? std::max(0, IntOr(Send0(f, "ROW"), 0)) : static_cast<int>(i);
    int col = placed ? std::max(0, IntOr(Send0(f, "COL"), 0)) : 0;
    Send1(f, "_ROW", Value(r));
    Send1(f, "_COL", Value(col));
    max_row = std::max(max_row, r);
    width = std::max(width, col + FieldSpan(f));
  }
  DialogScope scope;
  // The box is sized for the last row and the widest field, with the header, at full desktop
  // height.
  AlertBoxRequest req = c.Box(false, max_row + 1, width, true);
  req.full_height = true;
  AlertArea area = MyAlertBox(req);
  scope.WindowOpened();
  int area_rows = area.bottom - area.top + 1, area_cols = area.right - area.left + 1;
  Value kept = Value::NewArray();
  for (auto& f : fields) {
    int r = IntOr(Send0(f.get(), "ROW"), 0), col = IntOr(Send0(f.get(), "COL"), 0);
    // ROW and COL are read again; a field whose row lies past the area or whose span passes its
    // right edge is left out of the read.
    if (r > area_rows || col + FieldSpan(f.get()) - 1 > area_cols) continue;
    kept.AsArray()->items.push_back(Value(f));
  }
  // The READ engine reads the form; it is called by name.
  xb::CallFunction("READMODAL", {kept, Value(area.top), Value(area.left), Value(), Value(true)});
  // Evaluated before the scope's destructor closes the window: 1 unless the read ended with Esc.
  return con::LastKey() == con::K_ESC ? 0 : 1;
}

}  // namespace

// --- MYALERT -------------------------------------------------------------

Value MyAlert(Args& args) {
  // Built first so its destructor runs last, after the mode's DialogScope has already closed the
  // window.
  EventMaskScope mask;
  AlertCall c;
  c.text = TextOf(args[0]);
  c.items = args[1];
  c.header = args[2];
  c.def = args[3];
  // The slot is kept only when argument 5 was passed by reference; MultiChoice writes the result
  // there.
  c.choice = args.ByRef(4) ? args.Ref(4) : nullptr;
  c.choice_value = args[4];
  c.help = args[5];
  c.row = IntOr(args[6], -1);
  c.col = IntOr(args[7], -1);
  // Example: row 5 with no column gives column -1 and so row -1 too, centring the window both
  // ways.
  if (args[6].IsNil()) c.row = -1;  // a column without a row: centred vertically
  if (c.col < 0) c.col = c.row = -1;  // no column: centred both ways
  c.trim = args[9].IsLogical() ? args[9].AsLogical() : true;
  c.align = IntOr(args[10], 0);
  c.title = args[11].IsLogical() ? args[11].AsLogical() : true;

  // Mode order: numeric items wait, nil items show one button, an array of objects is a form, a
  // text choice is a multi-choice list, a numeric choice a list, anything else a button row.
  if (c.items.IsNumber()) return Value(TimedMessage(c, c.items.AsNumber()));
  if (c.items.IsNil()) {
    static const std::string kButton = xb::Cp852("Naciśnij ENTER lub ESC");
    return Value(ButtonRow(c, PrepareItems(Value::FromItems({Value(kButton)}), true)));
  }
  if (c.items.IsArray() && c.items.Len() > 0 && c.items.At(1)->IsObject()) return Value(FormMode(c));
  if (c.choice_value.IsText()) return Value(MultiChoice(c));
  if (c.choice_value.IsNumber()) return Value(ListMode(c, PrepareItems(c.items, c.trim)));
  return Value(ButtonRow(c, PrepareItems(c.items, c.trim)));
}

// Nil items, so the message shows the one-button row; the result is 0 on Esc.
int MyAlert(std::string_view text) {
  xb::ArgList a{Value(std::string(text))};
  xb::Args v = a.View();
  return IntOr(MyAlert(v), 0);
}

// `def` is the 1-based position of the button current at start.
int MyAlertButtons(std::string_view text, const std::vector<std::string>& buttons, int def) {
  Value items = Value::NewArray();
  for (const auto& b : buttons) items.AsArray()->items.push_back(Value(b));
  xb::ArgList a{Value(std::string(text)), items, Value(), Value(def)};
  xb::Args v = a.View();
  return IntOr(MyAlert(v), 0);
}

// Shown by the next Prolog only.
void NoteForNextDialog(std::string note) { NextDialogNote() = std::move(note); }

// A numeric `current` selects list mode and its start row; an empty header shows none.
int MyAlertList(std::string_view text, const std::vector<std::string>& items, int current, std::string_view header) {
  Value arr = Value::NewArray();
  for (const auto& b : items) arr.AsArray()->items.push_back(Value(b));
  xb::ArgList a{Value(std::string(text)), arr, header.empty() ? Value() : Value(std::string(header)), Value(),
                Value(current)};
  xb::Args v = a.View();
  return IntOr(MyAlert(v), 0);
}

// The list is passed by reference so MultiChoice can write the chosen tokens into it; a non-empty
// label adds the "all" row; the list is updated only when a row was chosen.
int MyAlertChoose(std::string_view text, const Value& choice_items, std::string* list, std::string_view all_label) {
  Value choice(*list);
  xb::ArgList a;
  a.Add(Value(std::string(text)));
  a.Add(choice_items);
  a.Add(Value());
  a.Add(all_label.empty() ? Value() : Value(std::string(all_label)));
  a.AddRef(&choice);
  xb::Args v = a.View();
  int r = IntOr(MyAlert(v), 0);
  if (r > 0) *list = TextOf(choice);
  return r;
}

// Cancelling returns `current` unchanged.
std::string Chooser(const std::string& current, const Value& choice_items, std::string_view text, bool all) {
  static const std::string kAll = xb::Cp852("░WSZYSTKIE");
  std::string list = current;
  if (MyAlertChoose(text, choice_items, &list, all ? std::string_view(kAll) : std::string_view()) == 0) return current;
  return list;
}

// --- By name -------------------------------------------------------------

namespace {

// Arguments 5 to 8 receive the item area's top, left, bottom and right; a negative column centres
// the window.
Value MyAlertBoxFn(Args& a) {
  AlertBoxRequest r;
  r.text = TextOf(a[0]);
  r.list = a[1].AsLogical();
  r.item_rows = IntOr(a[2], 0);
  r.item_width = IntOr(a[3], 0);
  r.row = a[4].IsNumber() ? IntOr(a[4], -1) : -1;
  r.col = a[5].IsNumber() && a[5].AsNumber() >= 0 ? IntOr(a[5], -1) : -1;
  r.header = a[8];
  r.trim = a[9].IsLogical() ? a[9].AsLogical() : true;
  r.align = IntOr(a[10], 0);
  r.full_height = a[12].AsLogical();
  r.title = a[13].IsLogical() ? a[13].AsLogical() : true;
  AlertArea area = MyAlertBox(r);
  a.Store(4, Value(area.top));
  a.Store(5, Value(area.left));
  a.Store(6, Value(area.bottom));
  a.Store(7, Value(area.right));
  return Value();
}

// Shown texts and source positions are appended to the given arrays or to new ones, flags only to
// an array in argument 3; the shown count is returned.
Value PrepTxtArrayFn(Args& a) {
  bool trim = a[5].IsLogical() ? a[5].AsLogical() : true;
  ShownItems s = PrepareItems(a[0], trim);
  Value texts = a[1].IsArray() ? a[1] : Value::NewArray();
  Value indexes = a[3].IsArray() ? a[3] : Value::NewArray();
  for (size_t i = 0; i < s.texts.size(); ++i) {
    texts.AsArray()->items.push_back(Value(s.texts[i]));
    indexes.AsArray()->items.push_back(Value(s.positions[i]));
  }
  if (a[2].IsArray())
    for (bool f : s.flags) a[2].AsArray()->items.push_back(Value(f));
  a.Store(1, texts);
  a.Store(3, indexes);
  a.Store(4, Value(s.width));
  return Value(static_cast<int>(s.texts.size()));
}

// Any non-empty seventh argument adds the "all" row.
Value ChooserFn(Args& a) {
  std::string current = TextOf(a[0]);
  return Value(Chooser(current, a[4], TextOf(a[5]), !IsEmptyValue(a[6])));
}

// A negative or missing column centres the window; the dialog is modal unless a logical says
// otherwise.
Value DlgAlertPrologFn(Args& a) {
  bool title = a[5].IsLogical() ? a[5].AsLogical() : true;
  std::string text = a[6].IsText() ? a[6].AsText() : DialogTitle();
  int col = a[1].IsNumber() && a[1].AsNumber() >= 0 ? IntOr(a[1], -1) : -1;
  bool resizable = a[7].AsLogical();
  bool modal = a[8].IsLogical() ? a[8].AsLogical() : true;
  return Value(DlgAlertProlog(IntOr(a[0], -1), col, IntOr(a[2], 0), IntOr(a[3], 0), a[4], title, text, resizable, modal));
}

// The third element is deep-copied when an array, so later changes to the caller's array do not
// reach the item.
Value MyAlChAddFn(Args& a) {
  Value extra = a[2].IsArray() ? a[2].DeepCopy() : a[2];
  return Value::FromItems({a[0], a[1], extra});
}

// Functions callable by name; the list user functions must be registered under the names that
// ListMode and MultiChoice pass to AChoice.
const xb::FunctionRegistrar kRegistrar(
    {
        {"MYALERT", [](Args& a) { return MyAlert(a); }},
        {"MYALERTBOX", MyAlertBoxFn},
        {"DLGALERTPROLOG", DlgAlertPrologFn},
        {"DLGALERTEPILOG", [](Args&) { DlgAlertEpilog(); return Value(); }},
        {"PROLOG", [](Args&) { return Prolog(); }},
        {"EPILOG", [](Args& a) { Epilog(a[0]); return Value(); }},
        {"PREPLABELS", [](Args& a) { return a[0]; }},
        {"PREPTXTARRAY", PrepTxtArrayFn},
        {"CHOOSER", ChooserFn},
        {"CHOOSED", [](Args& a) { return Value(Choosed(a[0], a[1])); }},
        {"MYALCHSED", [](Args& a) { return Value(Choosed(a[0], a[1])); }},
        {"PURECHOOSED", [](Args& a) { return PureChoosed(a[0], a[1]); }},
        {"TOCHAR", [](Args& a) { return Value(ToChar(a[0])); }},
        {"MYALCHADD", MyAlChAddFn},
        {"HLPADDITEM", [](Args& a) { HlpAddItem(a[0], IntOr(a[1], 1)); return Value(); }},
        {"HLPDISPLINE", [](Args&) { return Value(); }},
        {"HLPDISPTEXT", [](Args& a) { HlpDispText(IntOr(a[0], 1)); return Value(); }},
        {"HLPMODIFY", [](Args& a) { HlpModify(IntOr(a[0], 1)); return Value(); }},
        {"SETXY",
         [](Args& a) {
           // An array is the window of a form register (kept by the register engine).
           if (a[0].IsArray()) return xb::CallIfThere("F_SETXY", {a[0]});
           // Four numeric arguments stored for later reads of set_xy.
           for (int i = 0; i < 4; ++i) set_xy[i] = IntOr(a[i], 0);
           return Value();
         }},
        {"MOUSEINBTNOK", [](Args&) { return Value(false); }},
        {"MOUSEINBTNCANCEL", [](Args&) { return Value(false); }},
        {"_M_A_CHICE", MAChice},
        {"_M_A_CHSER", MAChser},
    },
    true);

}  // namespace

}  // namespace qor
