// The pop-up browsers' window, layout, scroll marks and searches, and the
// table browser VEXABROWSE.
#include "registers/popup_browse.h"

#include <algorithm>
#include <cmath>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/bwvgcrt.h"
#include "ui/ctl_button.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"
#include "xbase/workarea.h"

namespace qor::popup {

using xb::Args;
using xb::Value;
namespace con = xb::con;

namespace {

// Returns exactly width bytes: cuts a longer text and pads a shorter one with spaces, so
// PadTo("ab", 4) gives "ab  ". A width of zero or less gives an empty string.
std::string PadTo(std::string_view s, int width) {
  if (width <= 0) return {};
  if (static_cast<int>(s.size()) >= width) return std::string(s.substr(0, width));
  return std::string(s) + std::string(width - s.size(), ' ');
}

// Elements are numbered from 1, as the loops over Len() show. A missing element or a non-array
// gives the shared NIL instead of null, so callers can dereference the result without checking.
const Value* Item(const Value& array, size_t i) {
  const Value* v = array.IsArray() ? array.At(i) : nullptr;
  return v ? v : &xb::Nil();
}

// The screen is measured as at least 80 by 25, so a smaller console is still laid out as if it had
// that size.
int ScreenCols() { return std::max(con::MaxCol(), 80); }
int ScreenRows() { return std::max(con::MaxRow(), 25); }

// Halves up, as ROUND(x, 0) does for the positive sizes here.
int RoundHalfUp(double x) { return static_cast<int>(std::floor(x + 0.5)); }

// One open browser: its window, and the colour string that was in effect before it opened, which
// the epilog puts back.
struct OpenBrowser {
  std::shared_ptr<BWvgCrt> window;
  std::string previous_colour;
};
// A function-local static used as a last-in, first-out stack: the prolog pushes and the epilog
// pops the newest entry.
std::vector<OpenBrowser>& Stack() {
  static std::vector<OpenBrowser> stack;
  return stack;
}

// Each column's heading takes one row per ";"-separated part, and the browse uses the tallest
// heading, plus one row when a heading separator is set. For example, headings "Name" and
// "Last;name" with a separator give 2 + 1 = 3 rows.
int HeadingRows(xb::con::TBrowse& b) {
  int rows = 0;
  for (int i = 1; i <= b.ColCount(); ++i) {
    const std::string& h = b.GetColumn(i)->heading;
    rows = std::max(rows, static_cast<int>(std::count(h.begin(), h.end(), ';')) + 1);
  }
  return rows + (b.head_sep.empty() ? 0 : 1);
}

// Runs the browse's skip block and answers the number of records it reports having moved. It
// answers 0 when there is no skip block or the block returns something other than a number.
int SkipBy(xb::con::TBrowse& b, int n) {
  if (!b.skip_block.IsBlock()) return 0;
  return IntOr(xb::EvalBlock(b.skip_block, {Value(n)}), 0);
}

}  // namespace

// A plain text is taken as the title alone. For an array, elements 1 to 3 are title, header and
// footer. Any other value leaves all three empty.
Texts ReadTexts(const Value& texts) {
  Texts t;
  if (texts.IsText()) {
    t.title = texts.AsText();
  } else if (texts.IsArray()) {
    t.title = TextOf(*Item(texts, 1));
    t.header = TextOf(*Item(texts, 2));
    t.footer = TextOf(*Item(texts, 3));
  }
  return t;
}

// Each ";"-separated part is cut into pieces of at most limit bytes. For example, "Abcdef;X" with
// width 4 gives "Abcd", "ef", "X". The do/while pushes at least one line per part, so ";;" yields
// an empty line. width must not be null because it is read before anything else.
std::vector<std::string> FrmHead(std::string_view text, int* width) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  const bool measure = *width <= 0;
  const int limit = measure ? ScreenCols() : *width;
  size_t from = 0;
  for (;;) {
    size_t semi = text.find(';', from);
    std::string_view part = text.substr(from, semi == std::string_view::npos ? std::string_view::npos : semi - from);
    do {
      lines.emplace_back(part.substr(0, limit));
      part.remove_prefix(std::min<size_t>(part.size(), limit));
    } while (!part.empty());
    if (semi == std::string_view::npos) break;
    from = semi + 1;
  }
  // Only in measuring mode is the caller's width replaced by the widest line produced. A given
  // width is left unchanged.
  if (measure) {
    *width = 0;
    for (const std::string& l : lines) *width = std::max(*width, static_cast<int>(l.size()));
  }
  return lines;
}

// The expression is evaluated on the current record: a block is run, and a non-blank text is
// compiled and evaluated. A failed compile or a blank text leaves the value NIL, its length counts
// as 0, and so the heading's length wins.
int BrowDlugosc(const Value& heading, const Value& expression, const Value& picture) {
  int h = static_cast<int>(TextOf(heading).size());
  Value v;
  if (expression.IsBlock()) {
    v = xb::EvalBlock(expression);
  } else if (expression.IsText() && !Trim(expression.AsText()).empty()) {
    if (xb::CompileResult r = xb::Compile(expression.AsText())) v = r.expr->Eval();
  }
  int n = 0;
  switch (v.TypeLetter()) {
    case 'C':
    case 'M': n = static_cast<int>(v.AsText().size()); break;
    case 'N': {
      std::string pic = TextOf(picture);
      // A number is measured as it would be shown: through the picture when one is given,
      // otherwise as StrNumber formats it.
      n = static_cast<int>((pic.empty() ? xb::StrNumber(v) : xb::TransformValue(v, pic)).size());
      break;
    }
    case 'D': n = static_cast<int>(xb::DateToText(v.AsDate()).size()); break;
    case 'L': n = 1; break;
    default: break;
  }
  return std::max(h, n);
}

namespace {

// The width of a column: its own (element 6) or BROW_DLUGOSC's.
int ColumnWidth(const Value& column) {
  // A positive number in element 6 is taken as the width as it is. Otherwise the width is measured
  // from the heading, expression and picture.
  const Value* w = Item(column, 6);
  if (w->IsNumber() && w->AsNumber() > 0) return IntOr(*w, 0);
  return BrowDlugosc(*Item(column, 1), *Item(column, 2), *Item(column, 3));
}

}  // namespace

// Each column adds its width plus one for the separator, on top of extra. The width is capped at
// the screen minus 2, but it is never less than the width asked for. Worked example with 80
// columns and w = 40: left = round(38/2) = 19 and right = 60. With 25 rows and 10 rows needed: top
// = round(8/2) + 3 = 7 and bottom = 7 + 10 + 4 = 21. Zero rows get 5 extra rows instead of 4.
Rect UstWsp(const Value& columns, int rows_needed, int* width, bool* wide, int extra) {
  const int sw = ScreenCols(), sr = ScreenRows();
  int sum = extra;
  if (columns.IsArray())
    for (size_t i = 1; i <= columns.Len(); ++i) sum += ColumnWidth(*columns.At(i)) + 1;
  if (wide) *wide = sum > sw - 2;
  int w = std::max(std::min(sum, sw - 2), width ? *width : 0);
  Rect r;
  r.left = RoundHalfUp((sw - w - 2) / 2.0);
  r.right = r.left + w + 1;
  int rows = std::min(sr - 7, std::max(rows_needed, 0));
  r.top = RoundHalfUp((sr - 7 - rows) / 2.0) + 3;
  r.bottom = r.top + rows + (rows == 0 ? 5 : 4);
  if (width) *width = w;
  return r;
}

// The previous colour is read before anything changes, so the epilog can restore it. The window's
// last_row and last_col are its inner size relative to its own corner. Pushing onto the stack
// before switching colour keeps the stack and the colour in step.
void BrowseProlog(int top, int left, int bottom, int right, bool wide) {
  std::string previous = con::ColourString(con::Colours());
  std::string colour = RoleColour("C_K", previous);
  auto w = std::make_shared<BWvgCrt>();
  w->row = top;
  w->col = left;
  w->last_row = std::max(bottom - top - 1, 0);
  w->last_col = std::max(right - left - 1, 0);
  w->title_bar = false;
  w->resizable = false;
  w->modal = true;
  w->attr = con::AttrOfColourString(colour);
  w->Create();
  Stack().push_back({w, previous});
  con::SetColour(colour);
  con::ClearWindow();
  // The ">>" mark goes on the window's last row, near its right edge.
  if (wide) con::WriteAt(w->last_row, w->last_col + 1 - 5, ">>", con::StandardAttr());
}

// Does nothing when no browser is open. LASTKEY is read before the window is destroyed. If
// destroying the window changes it, the keyboard is cleared and the old value is written back, so
// the caller still sees the key that ended the browser.
void BrowseEpilog() {
  if (Stack().empty()) return;
  OpenBrowser top = Stack().back();
  Stack().pop_back();
  const int last = con::LastKey();
  top.window->Destroy();
  con::SetColour(top.previous_colour);
  if (con::LastKey() != last) {
    con::ClearKeyboard();
    con::SetLastKey(last);
  }
}

int BrowseDepth() { return static_cast<int>(Stack().size()); }

// Coordinates are computed only when at least one of the four is not a number, and then only the
// missing ones are replaced. Width comes from the widest rows entry (its text elements plus one
// each, capped at screen minus 6, plus 4). Without rows, the current table's record count is used
// as the row count. Header and footer lines are measured too.
Frame Prepred(const Value& columns, const Texts& texts, Value top, Value bottom, Value left, Value right,
              const Value& rows, int align, int extra) {
  std::vector<std::string> head, foot;
  bool wide = false;
  if (!top.IsNumber() || !bottom.IsNumber() || !left.IsNumber() || !right.IsNumber()) {
    const int sw = ScreenCols();
    int width = 0, count = 0;
    if (rows.IsArray()) {
      count = static_cast<int>(rows.Len());
      for (size_t i = 1; i <= rows.Len(); ++i) {
        int w = 0;
        const Value& row = *rows.At(i);
        if (row.IsArray())
          for (size_t k = 1; k <= row.Len(); ++k)
            if (row.At(k)->IsText()) w += static_cast<int>(row.At(k)->AsText().size()) + 1;
        width = std::max(width, w);
      }
      width = std::min(width, sw - 6) + 4;
    } else if (xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea()) {
      count = static_cast<int>(a->LastRec());
    }
    int hw = 0, fw = 0;
    head = FrmHead(texts.header, &hw);
    foot = FrmHead(texts.footer, &fw);
    width = std::max({width, hw + 3, fw + 3});
    // Rows needed are the data rows plus the header and footer lines plus 3 more. For example, 10
    // records with one header line give 14.
    const int needed = count + static_cast<int>(head.size() + foot.size()) + 3;
    Rect r = UstWsp(columns, needed, &width, &wide, extra);
    if (!top.IsNumber()) top = Value(r.top);
    if (!left.IsNumber()) left = Value(r.left);
    if (!bottom.IsNumber()) bottom = Value(r.bottom);
    if (!right.IsNumber()) right = Value(r.right);
  }
  const int t = IntOr(top, 0), l = IntOr(left, 0), b = IntOr(bottom, t + 5), r = IntOr(right, l + 10);
  Frame f;
  // Width and height are taken from the final corners, each at least 1.
  f.width = std::max(r - l, 1);
  const int height = std::max(b - t, 1);
  {
    // Header and footer are split again at the final window width minus 3. The earlier split
    // served only to measure the window.
    int w = std::max(f.width - 3, 1);
    head = FrmHead(texts.header, &w);
    w = std::max(f.width - 3, 1);
    foot = FrmHead(texts.footer, &w);
  }
  BrowseProlog(t, l, b, r, wide);
  const con::Attr attr = con::StandardAttr();
  con::WriteAt(0, 0, PadCenter(texts.title, f.width), attr);
  const int lw = std::max(f.width - 3, 1);
  // align 1 puts a line at the right, 2 at the left, and any other value centres it within lw. For
  // example, lw 20 and a 10-byte line centred start 5 spaces in.
  auto aligned = [&](const std::string& s) {
    int pad = std::max(lw - static_cast<int>(s.size()), 0);
    int at = align == 1 ? pad : align == 2 ? 0 : pad / 2;
    return std::string(at, ' ') + s;
  };
  for (size_t i = 0; i < head.size(); ++i) con::WriteAt(1 + static_cast<int>(i), 2, aligned(head[i]), attr);
  // The search row is the window's last inner row. The footer lines sit directly above it, and the
  // header lines start at row 1, below the title.
  f.search_row = height - 1;
  for (size_t i = 0; i < foot.size(); ++i)
    con::WriteAt(f.search_row - static_cast<int>(foot.size() - i), 2, aligned(foot[i]), attr);
  // The browse starts after the title, the header lines and one blank row, so two header lines
  // give top 4. Its bottom leaves the footer and two rows free above the search row, but it is
  // kept at least two rows below the top.
  f.top = 1 + static_cast<int>(head.size()) + 1;
  f.bottom = std::max(f.search_row - static_cast<int>(foot.size()) - 2, f.top + 2);
  f.left = 1;
  f.right = std::max(f.width - 2, f.left);
  f.wide = wide;
  if (wide) con::WriteAt(f.search_row, f.width - 5, ">>", attr);
  return f;
}

// Stabilize is called repeatedly until the browse reports itself stable, so the whole page is
// drawn before returning.
void BrowseStab(xb::con::TBrowse& b) {
  while (!b.stable()) b.Stabilize();
}

// From cursor row n, skipping back n records reaches the record just above the first shown row. A
// full move means such a record exists. Whatever was moved is skipped back, so the record is left
// where it was. For example, at row 3 only 2 moved means nothing is above.
bool MoreAbove(xb::con::TBrowse& b) {
  const int n = b.row_pos();
  const int moved = -SkipBy(b, -n);
  if (moved) SkipBy(b, moved);
  return moved == n;
}

bool MoreBelow(xb::con::TBrowse& b) {
  // From the cursor, row_count - row_pos + 1 records forward is one past the last shown row. The
  // skip is undone in the same way as in MoreAbove.
  const int n = b.row_count() - b.row_pos() + 1;
  const int moved = SkipBy(b, n);
  if (moved) SkipBy(b, -moved);
  return moved == n;
}

// The marks sit in the column just right of the browse, on its first and last data rows, below the
// headings. BottomDataRow counts at least one data row.
int MarkColumn(xb::con::TBrowse& b) { return b.right() + 1; }
int TopDataRow(xb::con::TBrowse& b) { return b.top() + HeadingRows(b); }
int BottomDataRow(xb::con::TBrowse& b) { return TopDataRow(b) + std::max(b.row_count(), 1) - 1; }

// The key expression is compiled once, here, from the order controlling at this moment. The block
// re-evaluates it on each call and answers NIL when there is no table, no order or no compilable
// key.
Value OrderKeyBlock() {
  xb::ExpressionRef expr;
  if (xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea())
    if (xb::Order* o = a->Controlling())
      if (xb::CompileResult r = xb::Compile(o->KeyText())) expr = r.expr;
  return Value(xb::MakeNativeBlock([expr](Args&) { return expr ? expr->Eval() : Value(); }));
}

// Keys become the text the searches compare: dates as DTOS digits, logicals as "T" or "F", and any
// other type as an empty text, which only an empty search text matches.
std::string KeyText(const Value& key) {
  switch (key.TypeLetter()) {
    case 'C':
    case 'M': return key.AsText();
    case 'N': return xb::StrNumber(key);
    case 'D': return xb::DateToDtos(key.AsDate());
    case 'L': return key.AsLogical() ? "T" : "F";
    default: return {};
  }
}

// The skip block hands the count to DdSkip together with the key block and the scope. Going to the
// top seeks the scope text itself. Going to the bottom tries the seek with its third flag set, and
// if that finds nothing repeats the going-to-top seek.
void LimitToScope(xb::con::TBrowse& b, const std::string& scope, const Value& key_block) {
  b.skip_block = Value(xb::MakeNativeBlock([key_block, scope](Args& a) {
    return Value(static_cast<double>(DdSkip(IntOr(a[0], 0), key_block, scope)));
  }));
  b.go_top_block = Value(xb::MakeNativeBlock([scope](Args&) {
    if (xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea()) a->Seek(Value(scope), true);
    return Value();
  }));
  // The last record of the scope: the last entry the scope matches.
  b.go_bottom_block = Value(xb::MakeNativeBlock([scope](Args&) {
    if (xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea())
      if (!a->Seek(Value(scope), false, true)) a->Seek(Value(scope), true);
    return Value();
  }));
}

void EnterScope(const std::string& scope, const Value& key_block) {
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  if (!area) return;
  // compare(0, scope.size(), scope) checks only the first scope.size() bytes of the key. A key
  // shorter than the scope never matches, so the table is repositioned.
  if (area->Eof() || KeyText(xb::EvalBlock(key_block)).compare(0, scope.size(), scope) != 0)
    area->Seek(Value(scope), true);
}

// With no scope, the three move blocks are copied from a browse made by calling TBROWSEDB with
// zero corners. If that call yields no browse, the blocks are left as they were.
void TableMoves(xb::con::TBrowse& b, const std::string& scope, const Value& key_block) {
  if (!scope.empty()) {
    LimitToScope(b, scope, key_block);
    return;
  }
  Value v = xb::CallFunction("TBROWSEDB", {Value(0), Value(0), Value(0), Value(0)});
  if (auto* db = xb::con::AsBrowse(v)) {
    b.skip_block = db->skip_block;
    b.go_top_block = db->go_top_block;
    b.go_bottom_block = db->go_bottom_block;
  }
}

std::string UseSearchColumn(xb::con::TBrowse& b, int* search_col) {
  *search_col = std::clamp(*search_col, 1, std::max(b.ColCount(), 1));
  b.SetColPos(*search_col);
  return b.ColCount() ? b.GetColumn(*search_col)->picture : std::string();
}

// Steps one record at a time through skip. It stops early when a step moves less than asked or
// reaches EOF. On a match the table is left on the matching record and the signed distance is
// answered: a match two records up with count -2 gives -2. Without a match the starting record is
// restored.
int LookUpDown(int count, const std::string& value, const Value& key_block, const std::function<int(int)>& skip) {
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  if (!area || count == 0) return 0;
  const uint32_t former = area->RecNo();
  const int step = count > 0 ? 1 : -1;
  for (int moved = 1; moved <= std::abs(count); ++moved) {
    if (skip(step) != step || area->Eof()) break;
    if (KeyText(xb::EvalBlock(key_block)).compare(0, value.size(), value) == 0) return moved * step;
  }
  area->GoTo(former);
  return 0;
}

void TypeAhead(xb::con::TBrowse& b, std::string& typed, int key, bool upper, const std::string& prefix,
               const Value& key_block) {
  // UpperByte works on the single byte, so code page 852 letters are upper-cased too. When the
  // search fails, the character is removed again, so typed keeps the last text that found a
  // record.
  typed.push_back(static_cast<char>(upper ? xb::UpperByte(static_cast<unsigned char>(key)) : key));
  if (!LookFor(b, prefix + typed, key_block)) typed.pop_back();
}

// If the current record already matches, nothing moves. Otherwise the rows shown above the cursor
// are searched first, then those below it, and only after that the index.
bool LookFor(xb::con::TBrowse& b, const std::string& sought, const Value& key_block) {
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  if (!area) return false;
  auto matches = [&] { return !area->Eof() && KeyText(xb::EvalBlock(key_block)).compare(0, sought.size(), sought) == 0; };
  if (matches()) return true;
  const uint32_t former = area->RecNo();
  // The rows shown above the cursor, nearest first, then those below it.
  auto skip = [&b](int n) { return SkipBy(b, n); };
  const int at = b.row_pos();
  int offset = LookUpDown(-(at - 1), sought, key_block, skip);
  if (!offset) offset = LookUpDown(b.row_count() - at, sought, key_block, skip);
  if (offset) {
    // LookUpDown left the table on the match. Going back and moving the cursor by the same offset
    // with Down/Up moves the browse and the table together, without redrawing the page.
    area->GoTo(former);
    for (int i = 0; i < offset; ++i) b.Down();
    for (int i = 0; i > offset; --i) b.Up();
    return true;
  }
  // Elsewhere: sought in the index, the page read again around it.
  if (!(area->Controlling() && area->Seek(Value(sought), false) && matches())) {
    area->GoTo(former);
    static const std::string msg = xb::Cp852("Brak szukanej wartości.");
    xb::CallIfThere("MYALERT", {Value(msg)});
    return false;
  }
  // After a seek the record can be anywhere in the table, so the whole page is rebuilt around it.
  b.RefreshAll();
  return true;
}

void ShowSearch(const Frame& f, int col, int width, const std::string& text, const std::string& picture) {
  const int row = f.search_row;
  if (text.empty()) {
    // Clearing the row also wipes the ">>" mark, so it is drawn again for a wide browser.
    con::WriteAt(row, 0, std::string(std::max(f.width, 0), ' '), con::StandardAttr());
    if (f.wide) con::WriteAt(row, f.width - 5, ">>", con::StandardAttr());
    return;
  }
  // The text is padded to at least the column's width before the picture is applied, so a shorter
  // search text covers the whole width.
  std::string shown = PadTo(text, std::max(width, static_cast<int>(text.size())));
  if (!picture.empty()) shown = xb::TransformValue(Value(shown), picture);
  con::WriteAt(row, col, shown, RoleAttr("C_I", "N/W"));
}

// The mouse codes come from session variables, falling back to the console's left-button codes.
int PrimaryClick() { return static_cast<int>(NumberVar("DODMOUSEBTN", con::K_LBUTTONDOWN)); }
int DoubleClick() { return static_cast<int>(NumberVar("DODMOUSEDBL", con::K_LDBLCLK)); }

// --- The table browser ---------------------------------------------------

namespace {

// COLDEF: the table browser's columns.
int ColDef(xb::con::TBrowse& b, const Value& columns) {
  // A column whose expression is empty gets '' and so shows an empty text. The picture defaults to
  // "@X". A width is set only when element 6 is a number. Only the leading run of frozen columns
  // counts: with flags T, T, F, T the count is 2.
  int frozen = 0;
  bool leading = true;
  for (size_t i = 1; columns.IsArray() && i <= columns.Len(); ++i) {
    const Value& c = *columns.At(i);
    std::string expr = TextOf(*Item(c, 2));
    xb::BlockRef block = xb::CompileBlock(expr.empty() ? "''" : expr);
    auto col = std::make_shared<xb::con::TBColumn>(TextOf(*Item(c, 1)), block ? Value(block) : Value());
    std::string pic = TextOf(*Item(c, 3));
    col->picture = pic.empty() ? "@X" : pic;
    if (Item(c, 6)->IsNumber()) col->width = IntOr(*Item(c, 6), 0);
    b.AddColumn(col);
    if (leading && Item(c, 4)->AsLogical()) ++frozen;
    else leading = false;
  }
  if (frozen) b.SetFreeze(frozen);
  return frozen;
}

// MOUSEINDOWN / MOUSEINUP of the browsers: the mark cells.
bool MouseInDown(int row, int col, xb::con::TBrowse& b) { return row == BottomDataRow(b) && col == MarkColumn(b); }
// The up mark's cell is the top data row in the mark column. The down mark's cell is the bottom
// data row in the same column.
bool MouseInUp(int row, int col, xb::con::TBrowse& b) { return row == TopDataRow(b) && col == MarkColumn(b); }

}  // namespace

// The search width: the largest of the heading's length, the picture's and
// the current value's.
int SearchWidth(xb::con::TBrowse& b, int column) {
  // Column numbers outside 1..ColCount give 0. The value is measured by evaluating the column's
  // block on the current record.
  if (column < 1 || column > b.ColCount()) return 0;
  const auto& c = *b.GetColumn(column);
  int w = std::max(static_cast<int>(c.heading.size()), static_cast<int>(c.picture.size()));
  if (c.block.IsBlock()) {
    Value v = xb::EvalBlock(c.block);
    std::string shown = c.picture.empty() ? KeyText(v) : xb::TransformValue(v, c.picture);
    w = std::max(w, static_cast<int>(shown.size()));
  }
  return w;
}

// A click of the primary button on the browse: the marks move one row, a
// cell moves the cursor there. True when it was on a data cell.
bool ClickOnBrowse(xb::con::TBrowse& b, int row, int col) {
  // Clicks on a mark move one row and answer false, so a double click on a mark does not pick a
  // record. HitTest answers row 0 off the data cells. Otherwise the cursor steps row by row to the
  // clicked row, and to the clicked column when there is one.
  if (MouseInDown(row, col, b)) {
    b.Down();
    return false;
  }
  if (MouseInUp(row, col, b)) {
    b.Up();
    return false;
  }
  int r = 0, c = 0;
  b.HitTest(row, col, &r, &c);
  if (r == 0) return false;
  for (int i = b.row_pos(); i < r; ++i) b.Down();
  for (int i = b.row_pos(); i > r; --i) b.Up();
  if (c > 0) b.SetColPos(c);
  return true;
}

void DrawMarks(xb::con::TBrowse& b) {
  const con::Attr mark = RoleAttr("C_I", "N/W");
  static const std::string up = xb::Cp852("«"), down = xb::Cp852("»");
  // A space is written when there is nothing more in that direction, which erases a mark left from
  // an earlier page.
  con::WriteAt(TopDataRow(b), MarkColumn(b), MoreAbove(b) ? up : " ", mark);
  con::WriteAt(BottomDataRow(b), MarkColumn(b), MoreBelow(b) ? down : " ", mark);
}

namespace {

// The typed search text of the table browser, kept for the program.
std::string& Typed() {
  // A function-local static, so the text outlives the browser call. VexaBrowse clears it at each
  // start.
  static std::string typed;
  return typed;
}

// Arguments: 0 to 3 are the corners (top, left, bottom, right), 4 the columns, 5 the seek array
// {prefix, start key, search column, scope}, 6 the texts and 7 the alignment. Answers the chosen
// record number, or 0 on Esc, on EOF or without a table.
uint32_t VexaBrowse(Args& a) {
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  if (!area) return 0;
  const std::string colour = con::ColourString(con::Colours());
  if (RoleIsText("C_K")) con::SetColour(RoleColour("C_K", colour));
  // Without a seek array there is no prefix, no start key and search column 1.
  Value seek = a[5].IsArray() ? a[5] : Value::FromItems({Value(""), Value(""), Value(1)});
  std::string prefix = TextOf(*Item(seek, 1));
  const Value start = *Item(seek, 2);
  int search_col = Item(seek, 3)->IsNumber() ? IntOr(*Item(seek, 3), 1) : 1;
  Value scope = *Item(seek, 4);
  // A scope given as a block is evaluated once, here, not again while browsing.
  if (scope.IsBlock()) scope = xb::EvalBlock(scope);
  const Texts texts = ReadTexts(a[6]);
  const int align = IntOr(a[7], 0);
  const Value columns = a[4];

  // A text start key is sought. A blank or unfound key goes to the top. Any other start value
  // leaves the record where it is.
  if (start.IsText()) {
    if (Trim(start.AsText()).empty() || !area->Seek(start, false)) area->GoTop();
  }
  Value key_block = OrderKeyBlock();
  const bool scoped = scope.IsText() && !scope.AsText().empty();
  if (scoped) {
    // A scope takes the prefix's place, so typed text is looked for inside the scope.
    prefix = scope.AsText();
    EnterScope(prefix, key_block);
  }

  // Closes the window if an error leaves the loop. After the explicit epilog below it finds
  // nothing left to close.
  WindowGuard window;
  // Passing NIL rows makes Prepred size a missing window from the table's record count.
  Frame f = Prepred(columns, texts, a[0], a[2], a[1], a[3], Value(), align, 0);
  auto b = std::make_shared<xb::con::TBrowse>(f.top, f.left, f.bottom, f.right);
  b->head_sep = xb::Cp852("─");
  b->SetColorSpec(RoleColour("C_K", "W+/B,N/W"));
  TableMoves(*b, scoped ? prefix : std::string(), key_block);
  ColDef(*b, columns);
  const std::string picture = UseSearchColumn(*b, &search_col);
  // A "!" in the search column's picture makes typed characters upper case.
  const bool upper = picture.find('!') != std::string::npos;

  std::string& typed = Typed();
  typed.clear();
  uint32_t result = 0;
  // Each pass stabilises the browse, redraws the search text under the current column and the
  // marks, and then waits for one key.
  for (bool done = false; !done;) {
    BrowseStab(*b);
    int x = b->ColumnX(b->col_pos());
    ShowSearch(f, x < 0 ? f.left : x, SearchWidth(*b, search_col), typed.empty() ? "" : prefix + typed, picture);
    DrawMarks(*b);
    const int key = con::Inkey(0.0, con::INKEY_ALL);
    // Any key other than Backspace, a printable key or a mouse move drops the typed text before it
    // is handled, so a search restarts after a move.
    if (key != con::K_BS && !Printable(key) && key != con::K_MOUSEMOVE && !typed.empty()) {
      typed.clear();
      ShowSearch(f, 0, 0, "", "");
    }
    if (key == PrimaryClick() || key == DoubleClick()) {
      // A double click picks only on a data cell, after stabilising so the table stands on the
      // clicked row. Any click ends the pass without further handling.
      if (ClickOnBrowse(*b, con::MRow(), con::MCol()) && key == DoubleClick()) {
        BrowseStab(*b);
        result = area->RecNo();
        done = true;
      }
      continue;
    }
    switch (key) {
      case con::K_MWBACKWARD: b->Down(); continue;
      case con::K_MWFORWARD: b->Up(); continue;
      case con::K_ESC: done = true; continue;
      case con::K_ENTER:
        // Enter on EOF closes the browser with 0.
        result = area->Eof() ? 0 : area->RecNo();
        done = true;
        continue;
      default: break;
    }
    // Navigation keys are handled by the browse. true means the key was used.
    if (xb::con::ApplyBrowseKey(*b, key)) continue;
    if (Printable(key)) {
      TypeAhead(*b, typed, key, upper, prefix, key_block);
    } else if (key == con::K_BS) {
      if (!typed.empty()) typed.pop_back();
      // Back to the bare scope there is nothing left to take back.
      if ((!typed.empty() || scoped) && !LookFor(*b, prefix + typed, key_block) && !typed.empty()) typed.pop_back();
    }
  }
  // Closes this browser's window and then restores the colour saved at entry, which may have been
  // changed to C_K.
  BrowseEpilog();
  con::SetColour(colour);
  return result;
}

Value Int(int n) { return Value(n); }

}  // namespace

// The array browser lives beside; registered here with the rest.
Value VexaABrowse(Args& a);
int ArraySkipper(int n, int* pos, int count);
Value AlookUpDown(int count, const std::string& value, int* offset);
int ASeekRow(const std::string& text, int element);

namespace {

// Maps each name callable from the program to its C++ implementation.
const xb::FunctionRegistrar kRegistrar(
    {
        {"VEXABROWSE", [](Args& a) { return Value(static_cast<double>(VexaBrowse(a))); }},
        {"VEXAABROWSE", VexaABrowse},
        {"BROW_DLUGOSC", [](Args& a) { return Int(BrowDlugosc(a[0], a[1], a[2])); }},
        {"FRMHEAD",
         [](Args& a) {
           // The width argument is optional. The answer is an array of {length, line} pairs. The
           // line count is written back to argument 1 and the resulting width to argument 2.
           int width = a[2].IsNumber() ? IntOr(a[2], 0) : 0;
           std::vector<std::string> lines = FrmHead(TextOf(a[0]), &width);
           std::vector<Value> items;
           for (const std::string& l : lines)
             items.push_back(Value::FromItems({Value(static_cast<int>(l.size())), Value(l)}));
           a.Store(1, Value(static_cast<int>(lines.size())));
           a.Store(2, Value(width));
           return Value::FromItems(std::move(items));
         }},
        {"UST_WSP",
         [](Args& a) {
           int width = a[2].IsNumber() ? IntOr(a[2], 0) : 0;
           bool wide = false;
           // Writes the used width back to argument 2 and the wide flag to argument 3, and answers
           // {top, left, bottom, right}.
           Rect r = UstWsp(a[0], IntOr(a[1], 0), &width, &wide, IntOr(a[4], 0));
           a.Store(2, Value(width));
           a.Store(3, Value(wide));
           return Value::FromItems({Value(r.top), Value(r.left), Value(r.bottom), Value(r.right)});
         }},
        {"PREPRED",
         [](Args& a) {
           // (columns, texts, title, header, footer, top, bottom, left, right,
           //  rows, search row, alignment, flag, extra width)
           Texts t = ReadTexts(a[1]);
           // Title, header and footer given as separate texts override those in the texts
           // argument.
           if (a[2].IsText()) t.title = a[2].AsText();
           if (a[3].IsText()) t.header = a[3].AsText();
           if (a[4].IsText()) t.footer = a[4].AsText();
           // Arguments 5 to 8 are read as top, bottom, left and right, and they receive the browse
           // area's corners back. Argument 10 receives the search row.
           Frame f = Prepred(a[0], t, a[5], a[6], a[7], a[8], a[9], IntOr(a[11], 0), IntOr(a[13], 0));
           a.Store(5, Value(f.top));
           a.Store(6, Value(f.bottom));
           a.Store(7, Value(f.left));
           a.Store(8, Value(f.right));
           a.Store(10, Value(f.search_row));
           return Value();
         }},
        {"BROWSEPROLOG",
         [](Args& a) {
           // Missing corners default to 0, 0, 10 and 40. The ">>" mark is never drawn from here.
           BrowseProlog(IntOr(a[0], 0), IntOr(a[1], 0), IntOr(a[2], 10), IntOr(a[3], 40));
           return Value();
         }},
        {"BROWSEEPILOG",
         [](Args&) {
           BrowseEpilog();
           return Value();
         }},
        {"BROWSESTAB",
         [](Args& a) {
           if (auto* b = xb::con::AsBrowse(a[0])) BrowseStab(*b);
           return Value();
         }},
        {"LOOKFOR",
         [](Args& a) {
           auto* b = xb::con::AsBrowse(a[0]);
           if (!b) return Value(false);
           // The prefix is the first element of argument 2. A non-empty scope text, or a block
           // that yields one, replaces it. The key block is built from the order controlling now.
           std::string prefix = TextOf(*Item(a[2], 1));
           Value scope = a[3].IsBlock() ? xb::EvalBlock(a[3]) : a[3];
           if (scope.IsText() && !scope.AsText().empty()) prefix = scope.AsText();
           return Value(LookFor(*b, prefix + TextOf(a[1]), OrderKeyBlock()));
         }},
        {"LOOKUPDOWN",
         [](Args& a) {
           xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
           auto skip = [area](int n) {
             if (!area) return 0;
             area->Skip(n);
             // Moves the table directly and reports the full step, or 0 at EOF or at BOF when
             // moving back.
             return area->Eof() || (n < 0 && area->Bof()) ? 0 : n;
           };
           return Int(LookUpDown(IntOr(a[0], 0), TextOf(a[1]), OrderKeyBlock(), skip));
         }},
        {"ARRAYSKIPPER",
         [](Args& a) {
           int pos = IntOr(a[1], 1);
           int moved = ArraySkipper(IntOr(a[0], 0), &pos, IntOr(a[2], 0));
           // The new position is written back to argument 1.
           a.Store(1, Value(pos));
           return Value(moved);
         }},
        {"ASEEK", [](Args& a) { return Int(ASeekRow(TextOf(a[0]), IntOr(a[1], 1))); }},
        {"ALOOKUPDOWN",
         [](Args& a) {
           int offset = IntOr(a[2], 0);
           Value r = AlookUpDown(IntOr(a[0], 0), TextOf(a[1]), &offset);
           // The offset is written back to argument 2.
           a.Store(2, Value(offset));
           return r;
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor::popup
