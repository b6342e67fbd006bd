// QORMCHOICE: a check list in a dialog window. Items are {text, selectable,
// marked}; Space marks and unmarks a selectable row, "+" and "-" mark and
// unmark every row, Tab hands the row to a callback (which may open another
// check list), Enter chooses and Esc leaves. The marks go back into the items.
#include <algorithm>
#include <vector>

#include "console/achoice.h"
#include "console/colour.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/dialog.h"
#include "ui/text_util.h"
#include "users/function_rights.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor::sou {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// This byte stands in the first column of a marked row's text.
constexpr char kMark = '\xFB';

// The state of the running check list; a nested one keeps the outer one's
// and gives it back when it ends.
struct CheckList {
  Value items;   // the caller's items
  Value texts;   // the shown texts, handed to the list
  // One logical per row, read by the list with 1-based rows.
  Value selectable;
  // The marks are 0-based, so list row r is marks[r-1].
  std::vector<bool> marks;
  Value callback;
  // The screen row of the list's top line. ChUserF adds the window row to it to get the screen row
  // it hands to the callback.
  int list_top = 0;
};

// Null while no check list runs, and ChUserF then does nothing.
CheckList*& Current() {
  static thread_local CheckList* list = nullptr;
  return list;
}

const Value* ItemElem(const Value& item, size_t n) { return item.IsArray() ? item.At(n) : nullptr; }

std::string ItemText(const Value& item) {
  // An item that is not an array is taken as its own text.
  const Value* t = item.IsArray() ? ItemElem(item, 1) : &item;
  return t && t->IsText() ? t->AsText() : std::string();
}

// "Kowalski" becomes the mark byte followed by " Kowalski", or two blanks followed by "Kowalski".
// Every shown row is therefore 2 bytes wider than its text.
std::string Shown(const std::string& text, bool marked) { return std::string(1, marked ? kMark : ' ') + " " + text; }

bool IsSelectable(const CheckList& c, int row) {
  const Value* v = c.selectable.At(static_cast<size_t>(row));
  // A missing or non-logical entry counts as selectable.
  return !v || !v->IsLogical() || v->AsLogical();
}

// The mark and the shown text change together, so the list draws the new state.
void SetMark(CheckList& c, int row, bool marked) {
  c.marks[static_cast<size_t>(row) - 1] = marked;
  *c.texts.At(static_cast<size_t>(row)) = Value(Shown(ItemText(*c.items.At(static_cast<size_t>(row))), marked));
}

// CH_USERF: the list's key function.
int ChUserF(int mode, int row, int window_row) {
  CheckList* c = Current();
  // When the list has no selectable row, it ends at once.
  if (mode == con::AC_NOITEM) return con::AC_ABORT;
  if (mode != con::AC_EXCEPT || !c) return con::AC_CONT;
  const int key = con::LastKey();
  const int n = static_cast<int>(c->marks.size());
  switch (key) {
    case con::K_ESC: return con::AC_ABORT;
    case con::K_ENTER: return con::AC_SELECT;
    case con::K_SPACE:
      // The row bounds guard the marks index.
      if (row >= 1 && row <= n && IsSelectable(*c, row)) SetMark(*c, row, !c->marks[static_cast<size_t>(row) - 1]);
      return con::AC_CONT;
    case '+':
    case '-':
      // "+" and "-" pass over selectability and set every row, the rows that cannot be chosen
      // among them.
      for (int i = 1; i <= n; ++i) SetMark(*c, i, key == '+');
      return con::AC_CONT;
    case con::K_TAB: {
      if (c->callback.IsNil() || row < 1 || row > n) return con::AC_CONT;
      const Value& item = *c->items.At(static_cast<size_t>(row));
      Value shown = Value::FromItems({Value(ItemText(item)), Value(IsSelectable(*c, row)),
                                      Value(static_cast<bool>(c->marks[static_cast<size_t>(row) - 1]))});
      // The second argument is the screen row: list_top plus the row within the window.
      std::initializer_list<Value> args = {Value(row), Value(c->list_top + window_row), Value(key), shown};
      Value r;
      // A block is evaluated, and a text is trimmed and called as a function name. Any other
      // callback runs nothing, and r stays NIL.
      if (c->callback.IsBlock()) r = xb::EvalBlock(c->callback, args);
      else if (c->callback.IsText()) r = xb::CallFunction(Trim(c->callback.AsText()), args);
      // The callback may open a nested check list, so the pointer is set back to this list before
      // the list goes on.
      Current() = c;
      // A number from the callback becomes the list's answer; anything else continues the list.
      return r.IsNumber() ? IntOr(r, con::AC_CONT) : con::AC_CONT;
    }
    default: return con::AC_CONT;  // F1 and Shift+F1 too: the help runs on its own keys
  }
}

// The text is split at each ";". For example, "a;b" gives {"a", "b"}, "" gives {""}, and a
// trailing ";" adds an empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t semi = text.find(';', start);
    lines.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return lines;
}

// PREPFOOTER: the footer lines written from row down, aligned in width
// (0 centred, 1 right, 2 left).
void PrepFooter(const std::vector<std::string>& lines, int row, int col, int width, int align) {
  for (const std::string& l : lines) {
    // A negative width is taken as 0.
    std::string t = l.substr(0, static_cast<size_t>(std::max(0, width)));
    int pad = std::max(0, width - static_cast<int>(t.size()));
    // Width 10 and a 4-byte line leave 6 blanks: centred puts 3 before the line, right puts 6, and
    // left puts 0.
    int at = align == 1 ? pad : align == 2 ? 0 : pad / 2;
    con::WriteAt(row++, col, std::string(static_cast<size_t>(at), ' ') + t + std::string(static_cast<size_t>(pad - at), ' '),
                 con::StandardAttr());
  }
}

int QorMChoice(const Value& top, const Value& left, const Value& items, const Value& title, const Value& head,
               const Value& callback, const Value& modal, const Value& align) {
  const xb::Array* list = items.AsArray();
  // A missing or empty item list gives 0 and draws nothing.
  if (!list || list->items.empty()) return 0;
  CheckList c;
  c.items = items;
  c.callback = callback;
  std::vector<Value> texts, selectable;
  size_t width = 0;
  for (const Value& item : list->items) {
    const Value* sel = ItemElem(item, 2);
    const Value* mark = ItemElem(item, 3);
    const bool marked = mark && mark->IsLogical() && mark->AsLogical();
    c.marks.push_back(marked);
    texts.push_back(Value(Shown(ItemText(item), marked)));
    selectable.push_back(Value(!sel || !sel->IsLogical() || sel->AsLogical()));
    width = std::max(width, texts.back().AsText().size());
  }
  c.texts = Value::FromItems(std::move(texts));
  c.selectable = Value::FromItems(std::move(selectable));

  const std::string head_text = head.IsText() ? head.AsText() : std::string();
  // The ";" that joins the footer to the header is added only when there is a header, so no empty
  // first line appears.
  const std::string footer = (head_text.empty() ? "" : ";") + T("────────────────────;+ = zaznacz wszystko;- = cofnij wszystko");
  const std::vector<std::string> lines = Lines(head_text + footer);
  for (const std::string& l : lines) width = std::max(width, l.size());
  const int n = static_cast<int>(list->items.size());
  // The box gets room for the items, every header and footer line, and two more rows.
  const int extra = static_cast<int>(lines.size()) + 2;

  const std::string colour = con::ColourString(con::Colours());
  const int shape = con::SetCursor(0);
  AlertBoxRequest req;
  req.text = title.IsText() ? title.AsText() : std::string();
  req.list = true;
  req.item_rows = n + extra;
  req.item_width = static_cast<int>(width);
  req.trim = false;
  req.row = top.IsNumber() ? IntOr(top, -1) : -1;
  req.col = left.IsNumber() ? IntOr(left, -1) : -1;
  // When either position is missing or negative, both are dropped.
  if (req.row < 0 || req.col < 0) req.row = req.col = -1;
  (void)modal;  // every dialog window of the console is modal
  AlertArea area = MyAlertBox(req);
  // The footer takes the last rows of the box.
  const int footer_top = area.bottom - static_cast<int>(lines.size()) + 1;
  c.list_top = area.top;
  PrepFooter(lines, footer_top, area.left, area.right - area.left + 1, IntOr(align, 0));

  // The outer list's state is kept so that a check list opened from the callback does not lose it.
  CheckList* outer = Current();
  Current() = &c;
  // The list ends two rows above the footer, but never above the box's top row.
  const int chosen = con::AChoice(area.top, area.left, std::max(area.top, footer_top - 2), area.right, c.texts,
                                  c.selectable, Value("CH_USERF"), 1, -1);
  Current() = outer;
  DlgAlertEpilog();
  con::SetColour(colour);
  con::SetCursor(shape);
  // The marks go back into the caller's arrays, after Esc too. Items shorter than three elements
  // are padded first, and non-array items are skipped.
  for (int i = 1; i <= n; ++i) {
    xb::Array* item = list->items[static_cast<size_t>(i) - 1].AsArray();
    if (!item) continue;
    while (item->items.size() < 3) item->items.push_back(Value());
    item->items[2] = Value(static_cast<bool>(c.marks[static_cast<size_t>(i) - 1]));
  }
  return chosen;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"QORMCHOICE", [](Args& a) { return Value(QorMChoice(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7])); }},
        {"CH_USERF", [](Args& a) { return Value(ChUserF(IntOr(a[0], 0), IntOr(a[1], 0), IntOr(a[2], 0))); }},
        {"PREPFOOTER",
         [](Args& a) {
           // PREPFOOTER takes an array of lines (a non-text counts as an empty line) or a
           // ";"-separated text. Anything else draws nothing.
           std::vector<std::string> lines;
           if (const xb::Array* l = a[0].AsArray())
             for (const Value& v : l->items) lines.push_back(v.IsText() ? v.AsText() : std::string());
           else if (a[0].IsText())
             lines = Lines(a[0].AsText());
           PrepFooter(lines, IntOr(a[1], 0), IntOr(a[2], 0), IntOr(a[3], 0), IntOr(a[4], 0));
           return Value();
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor::sou
