/*
 * Shows a browse of rows and columns on the console, with TBColumn objects holding each column's
 * heading, footing, block and colours. Moves such as Down, PageDown or GoTop only record a request
 * (pending_, jump_) and clear stable_. Stabilize() then applies the request through the skip,
 * go-top and go-bottom blocks and re-reads the page into rows_. It then redraws the whole browse.
 * Column widths (Configure) and the visible columns with their x positions (ComputeLayout) are
 * worked out lazily. Send() maps message names onto these methods and fields, and a registrar
 * exposes TBROWSENEW, TBROWSEDB and TBCOLUMNNEW by name.
 */
#include "console/browse.h"

#include <algorithm>
#include <map>

#include "console/keys.h"
#include "console/screen.h"
#include "xbase/error.h"
#include "xbase/gc.h"
#include "xbase/numfmt.h"

namespace xb::con {
namespace {

// Splits a heading or footing on ';' into lines. An empty text gives no lines, while "Name;" gives
// "Name" and an empty second line, so a trailing ';' still adds a row.
std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(';', start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// Cuts to w bytes or pads to w. When centring, the odd space goes to the right: "ab" in 5 gives
// one space before and two after.
std::string Fit(const std::string& s, int w, int align /* 0 left, 1 right, 2 centre */) {
  if (w <= 0) return {};
  if (static_cast<int>(s.size()) >= w) return s.substr(0, w);
  int pad = w - static_cast<int>(s.size());
  if (align == 1) return std::string(pad, ' ') + s;
  if (align == 2) return std::string(pad / 2, ' ') + s + std::string(pad - pad / 2, ' ');
  return s + std::string(pad, ' ');
}

// Non-numbers give the default; numbers are truncated toward zero by the cast.
int Num(const Value& v, int dflt) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : dflt; }

// A separator of width w drawn from a separator text (the heading and footing
// rules): the text itself when it has that width, else cut or padded with its last byte.
std::string SepOfWidth(const std::string& sep, int w) {
  // A longer separator is cut from its middle: "-+-" at width 1 gives "+". A shorter one is
  // stretched with its last byte: "+-" at width 4 gives "+---".
  if (w <= 0 || sep.empty()) return std::string(std::max(w, 0), ' ');
  if (static_cast<int>(sep.size()) == w) return sep;
  if (static_cast<int>(sep.size()) > w) return sep.substr((sep.size() - w) / 2, w);
  return sep + std::string(w - sep.size(), sep.back());
}

// Splits on commas. A pair that does not parse takes the first entry, or the standard attribute
// when it is itself first. Because the loop runs while start <= size, an empty spec still yields
// one entry and a trailing comma adds one more.
std::vector<Attr> ParseColours(const std::string& spec) {
  std::vector<Attr> out;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t comma = spec.find(',', start);
    if (comma == std::string::npos) comma = spec.size();
    std::string pair = spec.substr(start, comma - start);
    auto a = ParseColourPair(pair);
    out.push_back(a ? *a : (out.empty() ? StandardAttr() : out.front()));
    start = comma + 1;
  }
  return out;
}

}  // namespace

// Both give nullptr when the value holds an object of another class.
TBrowse* AsBrowse(const Value& v) noexcept { return dynamic_cast<TBrowse*>(v.AsObject()); }
TBColumn* AsColumn(const Value& v) noexcept { return dynamic_cast<TBColumn*>(v.AsObject()); }

// --- Construction and columns ------------------------------------------------

TBrowse::TBrowse(int top, int left, int bottom, int right)
    : top_(top), left_(left), bottom_(bottom), right_(right) {
  // A new browse starts with the colours currently in force.
  SetColorSpec(ColourString(Colours()));
}

void TBrowse::SetColorSpec(std::string spec) {
  color_spec_ = std::move(spec);
  colours_ = ParseColours(color_spec_);
  // Any colour change forces a full redraw at the next Stabilize.
  stable_ = false;
}

void TBrowse::SetArea(int top, int left, int bottom, int right) {
  top_ = top;
  left_ = left;
  bottom_ = bottom;
  right_ = right;
  // The area changes the row count, so the layout and the page have to be worked out again.
  configured_ = false;
  need_refill_ = true;
  stable_ = false;
}

void TBrowse::SetFreeze(int n) {
  // Frozen columns are clamped to the columns present, and the first scrolled column is kept just
  // after them.
  freeze_ = std::clamp(n, 0, ColCount());
  if (left_visible_ <= freeze_) left_visible_ = freeze_ + 1;
  stable_ = false;
}

void TBrowse::AddColumn(TBColumnRef c) { InsColumn(ColCount() + 1, std::move(c)); }

void TBrowse::InsColumn(int pos, TBColumnRef c) {
  if (!c) return;
  // Positions are 1-based and clamped, so an out-of-range insert lands at the nearer end.
  pos = std::clamp(pos, 1, ColCount() + 1);
  cols_.insert(cols_.begin() + (pos - 1), std::move(c));
  configured_ = false;
  need_refill_ = true;
  stable_ = false;
}

TBColumnRef TBrowse::DelColumn(int pos) {
  if (pos < 1 || pos > ColCount()) return nullptr;
  TBColumnRef c = cols_[pos - 1];
  cols_.erase(cols_.begin() + (pos - 1));
  // col_pos_ stays at least 1 even when the last column is deleted.
  col_pos_ = std::clamp(col_pos_, 1, std::max(1, ColCount()));
  freeze_ = std::min(freeze_, ColCount());
  configured_ = false;
  need_refill_ = true;
  stable_ = false;
  return c;
}

TBColumnRef TBrowse::GetColumn(int pos) const {
  return pos >= 1 && pos <= ColCount() ? cols_[pos - 1] : nullptr;
}

void TBrowse::SetColumn(int pos, TBColumnRef c) {
  if (pos < 1 || pos > ColCount() || !c) return;
  cols_[pos - 1] = std::move(c);
  configured_ = false;
  need_refill_ = true;
  stable_ = false;
}

int TBrowse::ColWidth(int pos) {
  if (pos < 1 || pos > ColCount()) return 0;
  // Widths come from Configure(), which may evaluate column blocks, so asking for a width can run
  // user code.
  if (!configured_) Configure();
  return widths_[pos - 1];
}

// --- Moves -------------------------------------------------------------------

void TBrowse::Request(int n) {
  // Requests add up until Stabilize applies them with one Skip(n). A new move also clears the hit
  // flags from the last one.
  pending_ += n;
  hit_top_ = hit_bottom_ = false;
  stable_ = false;
}

void TBrowse::PageDown() {
  // Only the jump is recorded; any pending_ rows are still applied after it by Stabilize.
  jump_ = Jump::kPageDown;
  hit_top_ = hit_bottom_ = false;
  stable_ = false;
}
void TBrowse::PageUp() {
  jump_ = Jump::kPageUp;
  hit_top_ = hit_bottom_ = false;
  stable_ = false;
}
void TBrowse::GoTop() {
  jump_ = Jump::kTop;
  // Absolute jumps drop pending row moves, since those would be relative to a record the jump
  // leaves.
  pending_ = 0;
  hit_top_ = hit_bottom_ = false;
  stable_ = false;
}
void TBrowse::GoBottom() {
  jump_ = Jump::kBottom;
  pending_ = 0;
  hit_top_ = hit_bottom_ = false;
  stable_ = false;
}

void TBrowse::SetColPos(int c) {
  col_pos_ = std::clamp(c, 1, std::max(1, ColCount()));
  stable_ = false;
}

void TBrowse::SetRowPos(int r) {
  // row_count() refreshes the layout first. The refill then re-reads the page so the current
  // record stands on the new row.
  int rc = row_count();
  row_pos_ = std::clamp(r, 1, std::max(1, rc));
  need_refill_ = true;
  stable_ = false;
}

void TBrowse::Left() {
  if (col_pos_ > 1) SetColPos(col_pos_ - 1);
}
void TBrowse::Right() {
  if (col_pos_ < ColCount()) SetColPos(col_pos_ + 1);
}
void TBrowse::Home() {
  ComputeLayout();
  // Goes to the leftmost visible column, frozen ones included; End() goes to the rightmost visible
  // one.
  if (!layout_.visible.empty()) SetColPos(layout_.visible.front());
}
void TBrowse::End() {
  ComputeLayout();
  if (!layout_.visible.empty()) SetColPos(layout_.visible.back());
}
void TBrowse::PanLeft() {
  ComputeLayout();
  // The scrolled part starts one column earlier. The current column, when unfrozen, is kept no
  // further right than the last column still visible.
  if (left_visible_ > freeze_ + 1) {
    --left_visible_;
    int rv = right_visible();
    ComputeLayout();
    if (col_pos_ > freeze_ && col_pos_ >= rv && col_pos_ > right_visible()) col_pos_ = right_visible();
  }
  stable_ = false;
}
void TBrowse::PanRight() {
  ComputeLayout();
  if (right_visible() < ColCount()) {
    ++left_visible_;
    // A current column that has scrolled off the left is moved to the new first unfrozen column.
    if (col_pos_ > freeze_ && col_pos_ < left_visible_) col_pos_ = left_visible_;
  }
  stable_ = false;
}
void TBrowse::PanHome() {
  // Scrolls back to the first unfrozen column and makes column 1 current.
  left_visible_ = freeze_ + 1;
  SetColPos(1);
}
void TBrowse::PanEnd() { SetColPos(ColCount()); }

// --- Layout --------------------------------------------------------------------

std::string TBrowse::Cell(int col, const Value& v) {
  const TBColumn& c = *cols_[col - 1];
  // A picture takes precedence over the type-based text. Memo text is shown as is, logicals as
  // "T"/"F", and any other type (NIL, arrays, objects) as empty.
  if (!c.picture.empty()) return TransformValue(v, c.picture);
  switch (v.TypeLetter()) {
    case 'C':
    case 'M': return v.AsText();
    case 'N': return StrNumber(v);
    case 'D': return DateToText(v.AsDate());
    case 'L': return v.AsLogical() ? "T" : "F";
    default: return {};
  }
}

// A column with width <= 0 takes the widest of its heading lines, its footing lines and one
// evaluation of its block at the source's current record, and is at least 1 wide. For example,
// heading "Name;First" (4 and 5) with value "Ann" gives 5.
void TBrowse::Configure() {
  widths_.assign(cols_.size(), 0);
  for (int i = 1; i <= ColCount(); ++i) {
    TBColumn& c = *cols_[i - 1];
    int w = c.width;
    if (w <= 0) {
      for (const std::string& l : SplitLines(c.heading)) w = std::max(w, static_cast<int>(l.size()));
      for (const std::string& l : SplitLines(c.footing)) w = std::max(w, static_cast<int>(l.size()));
      if (c.block.IsBlock()) w = std::max(w, static_cast<int>(Cell(i, EvalBlock(c.block)).size()));
    }
    widths_[i - 1] = std::max(w, 1);
  }
  configured_ = true;
}

// Column numbers outside the configured widths count as 0 wide.
int TBrowse::Width(int col) { return col >= 1 && col <= static_cast<int>(widths_.size()) ? widths_[col - 1] : 0; }

static std::string SepText(const TBColumn& c, const std::string& dflt) {
  return c.col_sep.IsText() ? c.col_sep.AsText() : dflt;
}

void TBrowse::ComputeLayout() {
  if (!configured_) Configure();
  Layout l;
  for (auto& c : cols_) {
    // Heading and footing rows are the maxima over all columns, not only the visible ones, so
    // hidden columns still shape the row count.
    l.head_rows = std::max(l.head_rows, static_cast<int>(SplitLines(c->heading).size()));
    l.foot_rows = std::max(l.foot_rows, static_cast<int>(SplitLines(c->footing).size()));
    if (c->head_sep.IsText() && !c->head_sep.AsText().empty()) l.head_sep = true;
    if (c->foot_sep.IsText() && !c->foot_sep.AsText().empty()) l.foot_sep = true;
  }
  if (!head_sep.empty()) l.head_sep = true;
  if (!foot_sep.empty()) l.foot_sep = true;
  // For example, top 0, bottom 24, two heading lines, a heading separator and one footing line
  // give data_top 3 and row_count 25-2-1-1 = 21.
  l.data_top = top_ + l.head_rows + (l.head_sep ? 1 : 0);
  l.row_count = std::max(0, bottom_ - top_ + 1 - l.head_rows - l.foot_rows - (l.head_sep ? 1 : 0) -
                                (l.foot_sep ? 1 : 0));
  int avail = right_ - left_ + 1;
  int n = ColCount();
  if (left_visible_ <= freeze_) left_visible_ = freeze_ + 1;
  // The first scrolled column is kept after the frozen ones and not past the last column.
  if (left_visible_ > n) left_visible_ = std::max(freeze_ + 1, n);
  // The current column must be in view: scroll the unfrozen part towards it.
  auto fits_from = [&](int lv, std::vector<int>* out) {
    std::vector<int> vis;
    int used = 0;
    for (int c = 1; c <= std::min(freeze_, n); ++c) {
      int w = Width(c) + (vis.empty() ? 0 : static_cast<int>(SepText(*cols_[c - 1], col_sep).size()));
      if (used + w > avail && !vis.empty()) break;
      used += w;
      vis.push_back(c);
    }
    for (int c = lv; c <= n; ++c) {
      int w = Width(c) + (vis.empty() ? 0 : static_cast<int>(SepText(*cols_[c - 1], col_sep).size()));
      // Stops at the first column that does not fit once an unfrozen column is in view. If only
      // frozen columns are in, the column at lv itself is still placed so that at least one
      // scrolled column shows.
      if (used + w > avail && (!vis.empty() && vis.back() >= lv)) break;
      if (used + w > avail && !vis.empty() && vis.back() < lv && c > lv) break;
      used += w;
      vis.push_back(c);
    }
    if (out) *out = vis;
    return used;
  };
  // Scrolls so the current unfrozen column is in view. With widths of 10, separators of 1, avail
  // 32, col_pos 5 and lv 1, the view runs 1-3, then 2-4, then 3-5, where it stops.
  if (col_pos_ > freeze_ && n > 0) {
    if (col_pos_ < left_visible_) left_visible_ = col_pos_;
    std::vector<int> vis;
    fits_from(left_visible_, &vis);
    while (left_visible_ < col_pos_ && std::find(vis.begin(), vis.end(), col_pos_) == vis.end()) {
      ++left_visible_;
      fits_from(left_visible_, &vis);
    }
  }
  int used = fits_from(left_visible_, &l.visible);
  // Visible columns are centred: with avail 32 and used 21, the first column starts at left_+5.
  int x = left_ + std::max(0, (avail - used) / 2);
  for (size_t i = 0; i < l.visible.size(); ++i) {
    if (i > 0) x += static_cast<int>(SepText(*cols_[l.visible[i] - 1], col_sep).size());
    l.x.push_back(x);
    x += Width(l.visible[i]);
  }
  layout_ = std::move(l);
  // rows_ is resized only when the row count changes, and that alone forces a refill.
  if (static_cast<int>(rows_.size()) != layout_.row_count) {
    rows_.assign(layout_.row_count, RowText{});
    need_refill_ = true;
  }
}

int TBrowse::row_count() {
  // These accessors recompute the layout on every call, so they reflect any scroll it makes.
  ComputeLayout();
  return layout_.row_count;
}
int TBrowse::left_visible() {
  ComputeLayout();
  return left_visible_;
}
int TBrowse::right_visible() {
  ComputeLayout();
  return layout_.visible.empty() ? 0 : layout_.visible.back();
}

// --- Reading rows ----------------------------------------------------------------

int TBrowse::Skip(int n) {
  // Answers the rows actually moved. With no skip block, or a non-numeric answer, it reports 0,
  // which the moves read as hitting an end.
  if (!skip_block.IsBlock()) return 0;
  Value r = EvalBlock(skip_block, {Value(n)});
  return Num(r, 0);
}

// Evaluates every column's block at the source's current record, whatever that is. r is 0-based
// here while rectangles use 1-based rows.
void TBrowse::ReadRow(int r) {
  RowText& row = rows_[r];
  row.filled = true;
  row.values.assign(cols_.size(), Value());
  row.cells.assign(cols_.size(), std::string());
  for (int c = 1; c <= ColCount(); ++c) {
    const Value& b = cols_[c - 1]->block;
    row.values[c - 1] = b.IsBlock() ? EvalBlock(b) : Value();
    row.cells[c - 1] = Cell(c, row.values[c - 1]);
  }
  // Re-reading a row forgets any ColorRect colouring that covered it.
  rects_.erase(std::remove_if(rects_.begin(), rects_.end(),
                              [&](const Rect& x) { return r + 1 >= x.top && r + 1 <= x.bottom; }),
               rects_.end());
}

// Reads the page so that the current record stands on desired_row where the
// data allows, filling the page from above when the data ends below it.
void TBrowse::Refill(int desired_row) {
  // The probe down finds how many rows exist below the current record and then skips back. The
  // rows above are taken so the page is full. With rc 10 and desired 4, plenty of data gives
  // row_pos_ 4. With only 2 rows below, after = 2, above_wanted = 7, and row_pos_ becomes 8.
  int rc = layout_.row_count;
  rows_.assign(rc, RowText{});
  need_refill_ = false;
  current_dirty_ = false;
  if (rc <= 0) return;
  int desired = std::clamp(desired_row, 1, rc);
  int after = rc - desired > 0 ? Skip(rc - desired) : 0;
  if (after > 0) Skip(-after);
  int above_wanted = rc - 1 - after;
  int above = above_wanted > 0 ? -Skip(-above_wanted) : 0;
  row_pos_ = above + 1;
  // Reading starts at the top of the page; each further row needs a successful Skip(1).
  ReadRow(0);
  int last = 0;
  for (int r = 1; r < rc; ++r) {
    if (Skip(1) != 1) break;
    ReadRow(r);
    last = r;
  }
  // Fewer rows than expected were read, so the current row is clamped to the last one read.
  if (last < row_pos_ - 1) row_pos_ = last + 1;  // the data changed under us
  int back = last - (row_pos_ - 1);
  // Skips back from the last row read so the source again stands on the current record.
  if (back > 0) Skip(-back);
}

// Applies a jump first, then the pending row moves, then any refill or refresh of the current row,
// and then redraws everything. All the work is done in one call, which always answers true.
bool TBrowse::Stabilize() {
  ComputeLayout();
  int rc = layout_.row_count;
  if (jump_ != Jump::kNone) {
    Jump j = jump_;
    jump_ = Jump::kNone;
    switch (j) {
      case Jump::kTop:
        if (go_top_block.IsBlock()) EvalBlock(go_top_block);
        Refill(1);
        break;
      case Jump::kBottom:
        if (go_bottom_block.IsBlock()) EvalBlock(go_bottom_block);
        Refill(rc);
        break;
      case Jump::kPageDown: {
        // Moving fewer than rc rows means the data ended. For example, with rc 10 and only 4 more
        // rows, the page is refilled with the new record on the bottom row; otherwise the row
        // position is kept.
        int s = Skip(rc);
        if (s <= 0) hit_bottom_ = true;
        else Refill(s < rc ? rc : row_pos_);
        break;
      }
      case Jump::kPageUp: {
        // The mirror of PageDown: a short move puts the record on the first row.
        int s = -Skip(-rc);
        if (s <= 0) hit_top_ = true;
        else Refill(s < rc ? 1 : row_pos_);
        break;
      }
      default: break;
    }
  }
  if (pending_ != 0) {
    int n = pending_;
    pending_ = 0;
    int s = Skip(n);
    if (s == 0) {
      if (n > 0) hit_bottom_ = true;
      else hit_top_ = true;
    } else {
      int target = row_pos_ + s;
      // If the target row is already read on this page, only the highlight moves. Otherwise the
      // page scrolls: at row 10 of 10, Down gives target 11, which becomes Refill(10), one line of
      // scroll.
      if (!need_refill_ && target >= 1 && target <= rc && rows_[target - 1].filled) {
        row_pos_ = target;  // still on the page: only the highlight moves
      } else {
        Refill(std::clamp(target, 1, std::max(rc, 1)));
      }
    }
  }
  if (need_refill_) {
    // Read the page again keeping the row; first make sure the source stands somewhere.
    Skip(0);
    Refill(row_pos_);
  } else if (current_dirty_ && row_pos_ >= 1 && row_pos_ <= rc) {
    ReadRow(row_pos_ - 1);
    current_dirty_ = false;
  }
  DrawAll();
  stable_ = true;
  return true;
}

void TBrowse::RefreshAll() {
  need_refill_ = true;
  stable_ = false;
}
void TBrowse::RefreshCurrent() {
  current_dirty_ = true;
  stable_ = false;
}
void TBrowse::Invalidate() {
  stable_ = false;
}

// --- Drawing -----------------------------------------------------------------------

Attr TBrowse::ColourIndex(int n) const {
  // Colour numbers are 1-based into the colour spec; an out-of-range number takes the first
  // colour.
  if (colours_.empty()) return StandardAttr();
  if (n < 1 || n > static_cast<int>(colours_.size())) return colours_.front();
  return colours_[n - 1];
}

void TBrowse::CellColours(int r, int col, int* normal, int* high) {
  const TBColumn& c = *cols_[col - 1];
  *normal = 1;
  *high = 2;
  if (const Array* a = c.def_color.AsArray()) {
    if (a->items.size() > 0) *normal = Num(a->items[0], 1);
    if (a->items.size() > 1) *high = Num(a->items[1], 2);
  }
  if (r >= 1 && c.color_block.IsBlock() && r <= static_cast<int>(rows_.size()) && rows_[r - 1].filled) {
    Value v = EvalBlock(c.color_block, {rows_[r - 1].values[col - 1]});
    if (const Array* a = v.AsArray()) {
      if (a->items.size() > 0) *normal = Num(a->items[0], *normal);
      if (a->items.size() > 1) *high = Num(a->items[1], *high);
    }
  }
  for (const Rect& x : rects_)
    if (r >= x.top && r <= x.bottom && col >= x.left && col <= x.right) {
      *normal = x.normal;
      *high = x.high;
    }
}

void TBrowse::ColorRect(int top, int left, int bottom, int right, int normal, int high) {
  // Rectangles are kept until a covering row is re-read, and are added in order, so later ones
  // override earlier ones.
  rects_.push_back({top, left, bottom, right, normal, high});
  stable_ = false;
}

void TBrowse::Put(int row, int col, std::string_view text, Attr a) {
  // Nothing is drawn outside the browse's columns, even by a column wider than the browse.
  int from = std::max(col, left_);
  int to = std::min(col + static_cast<int>(text.size()) - 1, right_);
  if (from > to) return;
  WriteAt(row, from, text.substr(from - col, to - from + 1), a);
}

void TBrowse::DrawHeadings() {
  const Layout& l = layout_;
  Attr std_attr = ColourIndex(1);
  int width = right_ - left_ + 1;
  // Heading lines are aligned to the bottom, footing lines to the top.
  for (int h = 0; h < l.head_rows; ++h) Put(top_ + h, left_, std::string(width, ' '), std_attr);
  for (int f = 0; f < l.foot_rows; ++f)
    Put(bottom_ - l.foot_rows + 1 + f, left_, std::string(width, ' '), std_attr);
  int head_sep_row = top_ + l.head_rows;
  int foot_sep_row = bottom_ - l.foot_rows;
  if (l.head_sep) Put(head_sep_row, left_, std::string(width, ' '), std_attr);
  if (l.foot_sep) Put(foot_sep_row, left_, std::string(width, ' '), std_attr);
  for (size_t i = 0; i < l.visible.size(); ++i) {
    int col = l.visible[i];
    const TBColumn& c = *cols_[col - 1];
    int normal, high;
    CellColours(0, col, &normal, &high);
    Attr a = ColourIndex(normal);
    int w = Width(col);
    int align = 0;
    // Headings and footings of a column whose first data row holds a number are right-aligned like
    // its cells.
    if (!rows_.empty() && rows_[0].filled && rows_[0].values[col - 1].IsNumber()) align = 1;
    std::vector<std::string> hl = SplitLines(c.heading);
    // With three heading rows, a column with one heading line draws it on top_+2.
    int off = l.head_rows - static_cast<int>(hl.size());
    for (size_t k = 0; k < hl.size(); ++k) Put(top_ + off + static_cast<int>(k), l.x[i], Fit(hl[k], w, align), a);
    std::vector<std::string> fl = SplitLines(c.footing);
    for (size_t k = 0; k < fl.size(); ++k)
      Put(bottom_ - l.foot_rows + 1 + static_cast<int>(k), l.x[i], Fit(fl[k], w, align), a);
    std::string csep = SepText(c, col_sep);
    int sw = i > 0 ? static_cast<int>(csep.size()) : 0;
    // The column separators run through the heading and footing rows too.
    if (sw) {
      for (int h = 0; h < l.head_rows; ++h) Put(top_ + h, l.x[i] - sw, csep, std_attr);
      for (int f = 0; f < l.foot_rows; ++f) Put(bottom_ - l.foot_rows + 1 + f, l.x[i] - sw, csep, std_attr);
    }
    if (l.head_sep) {
      std::string hs = c.head_sep.IsText() ? c.head_sep.AsText() : head_sep;
      if (!hs.empty()) {
        // The separator's last byte runs under the column. At a junction with the previous column,
        // the separator text is fitted to the column separator's width.
        std::string fill(w, hs.back());
        if (sw) fill = SepOfWidth(hs, sw) + fill;
        Put(head_sep_row, l.x[i] - sw, fill, std_attr);
      }
    }
    if (l.foot_sep) {
      std::string fs = c.foot_sep.IsText() ? c.foot_sep.AsText() : foot_sep;
      if (!fs.empty()) {
        std::string fill(w, fs.back());
        if (sw) fill = SepOfWidth(fs, sw) + fill;
        Put(foot_sep_row, l.x[i] - sw, fill, std_attr);
      }
    }
  }
}

void TBrowse::DrawCell(int r, int vi, bool highlighted) {
  const Layout& l = layout_;
  int col = l.visible[vi];
  int normal, high;
  CellColours(r, col, &normal, &high);
  std::string text;
  int align = 0;
  if (r >= 1 && r <= static_cast<int>(rows_.size()) && rows_[r - 1].filled) {
    const Value& v = rows_[r - 1].values[col - 1];
    text = rows_[r - 1].cells[col - 1];
    // Numbers are right-aligned, logicals centred and everything else left-aligned. Rows not read
    // stay blank but still take their colours.
    align = v.IsNumber() ? 1 : v.IsLogical() ? 2 : 0;
  }
  Put(l.data_top + r - 1, l.x[vi], Fit(text, Width(col), align),
          ColourIndex(highlighted ? high : normal));
}

void TBrowse::DrawRow(int r) {
  const Layout& l = layout_;
  Attr std_attr = ColourIndex(1);
  int row = l.data_top + r - 1;
  // The whole row is blanked first so gaps from centring carry colour 1.
  Put(row, left_, std::string(right_ - left_ + 1, ' '), std_attr);
  for (size_t i = 0; i < l.visible.size(); ++i) {
    if (i > 0) {
      std::string sep = SepText(*cols_[l.visible[i] - 1], col_sep);
      Put(row, l.x[i] - static_cast<int>(sep.size()), sep, std_attr);
    }
    DrawCell(r, static_cast<int>(i), false);
  }
}

void TBrowse::DrawAll() {
  // All drawing goes between DispBegin and DispEnd.
  DispBegin();
  DrawHeadings();
  for (int r = 1; r <= layout_.row_count; ++r) DrawRow(r);
  if (auto_lite) Hilite();
  else {
    // The cursor waits at the current cell even without the highlight.
    auto it = std::find(layout_.visible.begin(), layout_.visible.end(), col_pos_);
    if (it != layout_.visible.end()) ::xb::con::SetPos(layout_.data_top + row_pos_ - 1, layout_.x[it - layout_.visible.begin()]);
  }
  DispEnd();
}

void TBrowse::Hilite() {
  auto it = std::find(layout_.visible.begin(), layout_.visible.end(), col_pos_);
  // Nothing is drawn when the current column has scrolled out or the row is off the page.
  if (it == layout_.visible.end() || row_pos_ < 1 || row_pos_ > layout_.row_count) return;
  int vi = static_cast<int>(it - layout_.visible.begin());
  DrawCell(row_pos_, vi, true);
  ::xb::con::SetPos(layout_.data_top + row_pos_ - 1, layout_.x[vi]);
}

void TBrowse::DeHilite() {
  auto it = std::find(layout_.visible.begin(), layout_.visible.end(), col_pos_);
  if (it == layout_.visible.end() || row_pos_ < 1 || row_pos_ > layout_.row_count) return;
  DrawCell(row_pos_, static_cast<int>(it - layout_.visible.begin()), false);
}

// Maps a screen cell to a data row and column, both 0 for headings, separators, gaps or cells
// outside the browse.
void TBrowse::HitTest(int row, int col, int* data_row, int* column) {
  ComputeLayout();
  *data_row = 0;
  *column = 0;
  int r = row - layout_.data_top + 1;
  if (r < 1 || r > layout_.row_count) return;
  for (size_t i = 0; i < layout_.visible.size(); ++i) {
    int c = layout_.visible[i];
    if (col >= layout_.x[i] && col < layout_.x[i] + Width(c)) {
      *data_row = r;
      *column = c;
      return;
    }
  }
}

// Answers -1 for a column not in view.
int TBrowse::ColumnX(int column) {
  ComputeLayout();
  for (size_t i = 0; i < layout_.visible.size(); ++i)
    if (layout_.visible[i] == column) return layout_.x[i];
  return -1;
}

// --- Keys and helpers ------------------------------------------------------------

bool ApplyBrowseKey(TBrowse& b, int key) {
  switch (key) {
    case K_DOWN: b.Down(); return true;
    case K_UP: b.Up(); return true;
    case K_PGDN: b.PageDown(); return true;
    case K_PGUP: b.PageUp(); return true;
    case K_CTRL_PGUP: b.GoTop(); return true;
    case K_CTRL_PGDN: b.GoBottom(); return true;
    case K_RIGHT: b.Right(); return true;
    case K_LEFT: b.Left(); return true;
    case K_HOME: b.Home(); return true;
    case K_END: b.End(); return true;
    case K_CTRL_LEFT: b.PanLeft(); return true;
    case K_CTRL_RIGHT: b.PanRight(); return true;
    case K_CTRL_HOME: b.PanHome(); return true;
    case K_CTRL_END: b.PanEnd(); return true;
    default: return false;
  }
}

// Browses rows 1..count() with index shared with the caller. The skipper clamps to that range and
// answers the distance moved: with total 5, index 4 and a request of 3, it stops at 5 and answers
// 1. An empty source keeps index at 1.
void BrowseOverRows(TBrowse& b, std::shared_ptr<int> index, std::function<int()> count) {
  b.skip_block = Value(MakeNativeBlock([index, count](Args& a) {
    int n = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0;
    int total = count();
    int from = std::clamp(*index, 1, std::max(total, 1));
    int to = std::clamp(from + n, 1, std::max(total, 1));
    *index = to;
    return Value(to - from);
  }));
  b.go_top_block = Value(MakeNativeBlock([index](Args&) {
    *index = 1;
    return Value();
  }));
  b.go_bottom_block = Value(MakeNativeBlock([index, count](Args&) {
    *index = std::max(count(), 1);
    return Value();
  }));
}

// --- Messages ------------------------------------------------------------------------

bool TBColumn::GcTrace(GcVisitor& v) const {
  // Every Value field must be listed here and in GcRelease, or the collector will not see it.
  for (const Value* p : {&block, &col_sep, &head_sep, &foot_sep, &color_block, &def_color, &cargo}) v(*p);
  return true;
}

void TBColumn::GcRelease(GcBag& bag) {
  for (Value* p : {&block, &col_sep, &head_sep, &foot_sep, &color_block, &def_color, &cargo}) bag.Take(*p);
}

bool TBrowse::GcTrace(GcVisitor& v) const {
  for (const Value* p : {&skip_block, &go_top_block, &go_bottom_block, &cargo}) v(*p);
  for (const TBColumnRef& c : cols_) v(c);
  for (const RowText& r : rows_) v(r.values);
  return true;
}

void TBrowse::GcRelease(GcBag& bag) {
  for (Value* p : {&skip_block, &go_top_block, &go_bottom_block, &cargo}) bag.Take(*p);
  // Cached rows are marked unread, since their values have been handed to the collector.
  bag.Take(cols_);
  for (RowText& r : rows_) {
    bag.TakeAll(r.values);
    r.filled = false;
  }
}

Value TBColumn::Send(std::string_view message, Args& args) {
  // A leading '_' makes a message an assignment, which answers the new value.
  bool assign = !message.empty() && message[0] == '_';
  std::string_view m = assign ? message.substr(1) : message;
  const Value& a = args[0];
  auto text_var = [&](std::string& field) -> Value {
    if (assign) field = a.AsText();
    return Value(field);
  };
  auto value_var = [&](Value& field) -> Value {
    if (assign) field = a;
    return field;
  };
  if (m == "HEADING") return text_var(heading);
  if (m == "FOOTING") return text_var(footing);
  if (m == "PICTURE") return text_var(picture);
  if (m == "BLOCK") return value_var(block);
  if (m == "COLSEP") return value_var(col_sep);
  if (m == "HEADSEP") return value_var(head_sep);
  if (m == "FOOTSEP") return value_var(foot_sep);
  if (m == "COLORBLOCK") return value_var(color_block);
  if (m == "DEFCOLOR") return value_var(def_color);
  if (m == "CARGO") return value_var(cargo);
  if (m == "WIDTH") {
    // A non-numeric width keeps the old one; a width of 0 or less reads back as NIL, meaning "from
    // the contents".
    if (assign) width = Num(a, width);
    return width > 0 ? Value(width) : Value();
  }
  if (m == "CLASSNAME") return Value(ClassName());
  // Unknown messages raise error 1004 (no method) or 1005 (no assignable variable).
  return RaiseSubstitute(assign ? EG_NOVARMETHOD : EG_NOMETHOD, assign ? 1005 : 1004,
                         assign ? "No exported variable" : "No exported method", std::string(message), {});
}

Value TBrowse::Send(std::string_view message, Args& args) {
  using Fn = Value (*)(TBrowse&, Args&);
  // Most methods answer the browse itself so calls can be chained. The ones listed after the call
  // answer their own result instead.
  static const std::map<std::string_view, Fn> methods = {
      {"DOWN", [](TBrowse& b, Args&) { b.Down(); return Value(); }},
      {"UP", [](TBrowse& b, Args&) { b.Up(); return Value(); }},
      {"PAGEDOWN", [](TBrowse& b, Args&) { b.PageDown(); return Value(); }},
      {"PAGEUP", [](TBrowse& b, Args&) { b.PageUp(); return Value(); }},
      {"GOTOP", [](TBrowse& b, Args&) { b.GoTop(); return Value(); }},
      {"GOBOTTOM", [](TBrowse& b, Args&) { b.GoBottom(); return Value(); }},
      {"LEFT", [](TBrowse& b, Args&) { b.Left(); return Value(); }},
      {"RIGHT", [](TBrowse& b, Args&) { b.Right(); return Value(); }},
      {"HOME", [](TBrowse& b, Args&) { b.Home(); return Value(); }},
      {"END", [](TBrowse& b, Args&) { b.End(); return Value(); }},
      {"PANLEFT", [](TBrowse& b, Args&) { b.PanLeft(); return Value(); }},
      {"PANRIGHT", [](TBrowse& b, Args&) { b.PanRight(); return Value(); }},
      {"PANHOME", [](TBrowse& b, Args&) { b.PanHome(); return Value(); }},
      {"PANEND", [](TBrowse& b, Args&) { b.PanEnd(); return Value(); }},
      {"STABILIZE", [](TBrowse& b, Args&) { return Value(b.Stabilize()); }},
      {"FORCESTABLE", [](TBrowse& b, Args&) { b.ForceStable(); return Value(); }},
      {"REFRESHALL", [](TBrowse& b, Args&) { b.RefreshAll(); return Value(); }},
      {"REFRESHCURRENT", [](TBrowse& b, Args&) { b.RefreshCurrent(); return Value(); }},
      {"INVALIDATE", [](TBrowse& b, Args&) { b.Invalidate(); return Value(); }},
      {"CONFIGURE", [](TBrowse& b, Args&) { b.Configure(); return Value(); }},
      {"HILITE", [](TBrowse& b, Args&) { b.Hilite(); return Value(); }},
      {"DEHILITE", [](TBrowse& b, Args&) { b.DeHilite(); return Value(); }},
      {"ADDCOLUMN", [](TBrowse& b, Args& a) {
         if (AsColumn(a[0])) b.AddColumn(std::static_pointer_cast<TBColumn>(a[0].AsObjectRef()));
         return Value();
       }},
      {"INSCOLUMN", [](TBrowse& b, Args& a) {
         if (AsColumn(a[1])) b.InsColumn(Num(a[0], 1), std::static_pointer_cast<TBColumn>(a[1].AsObjectRef()));
         return a[1];
       }},
      {"DELCOLUMN", [](TBrowse& b, Args& a) {
         TBColumnRef c = b.DelColumn(Num(a[0], 0));
         return c ? Value(ObjectRef(c)) : Value();
       }},
      {"GETCOLUMN", [](TBrowse& b, Args& a) {
         TBColumnRef c = b.GetColumn(Num(a[0], 0));
         return c ? Value(ObjectRef(c)) : Value();
       }},
      {"SETCOLUMN", [](TBrowse& b, Args& a) {
         TBColumnRef old = b.GetColumn(Num(a[0], 0));
         if (AsColumn(a[1])) b.SetColumn(Num(a[0], 0), std::static_pointer_cast<TBColumn>(a[1].AsObjectRef()));
         return old ? Value(ObjectRef(old)) : Value();
       }},
      {"COLWIDTH", [](TBrowse& b, Args& a) { return Value(b.ColWidth(Num(a[0], 0))); }},
      {"COLORRECT", [](TBrowse& b, Args& a) {
         const Array* r = a[0].AsArray();
         const Array* c = a[1].AsArray();
         if (r && c && r->items.size() >= 4 && c->items.size() >= 2)
           b.ColorRect(Num(r->items[0], 0), Num(r->items[1], 0), Num(r->items[2], 0), Num(r->items[3], 0),
                       Num(c->items[0], 1), Num(c->items[1], 2));
         return Value();
       }},
      {"APPLYKEY", [](TBrowse& b, Args& a) { return Value(ApplyBrowseKey(b, Num(a[0], 0)) ? 0 : 1); }},
  };
  bool assign = !message.empty() && message[0] == '_';
  std::string_view m = assign ? message.substr(1) : message;
  const Value& a = args[0];
  if (!assign) {
    auto it = methods.find(m);
    if (it != methods.end()) {
      Value r = it->second(*this, args);
      if (m == "STABILIZE" || m == "DELCOLUMN" || m == "GETCOLUMN" || m == "SETCOLUMN" ||
          m == "COLWIDTH" || m == "APPLYKEY" || m == "INSCOLUMN")
        return r;
      // A browse not held by a shared_ptr answers NIL instead of itself.
      std::shared_ptr<TBrowse> self = weak_from_this().lock();
      return self ? Value(ObjectRef(self)) : Value();
    }
  }
  // Changing a block only forces a redraw. Changing a separator text also forces the widths to be
  // reconfigured.
  auto block_var = [&](Value& field) -> Value {
    if (assign) {
      field = a;
      stable_ = false;
    }
    return field;
  };
  auto text_var = [&](std::string& field) -> Value {
    if (assign) {
      field = a.AsText();
      configured_ = false;
      stable_ = false;
    }
    return Value(field);
  };
  if (m == "SKIPBLOCK") return block_var(skip_block);
  if (m == "GOTOPBLOCK") return block_var(go_top_block);
  if (m == "GOBOTTOMBLOCK") return block_var(go_bottom_block);
  if (m == "CARGO") return block_var(cargo);
  if (m == "COLSEP") return text_var(col_sep);
  if (m == "HEADSEP") return text_var(head_sep);
  if (m == "FOOTSEP") return text_var(foot_sep);
  if (m == "COLORSPEC") {
    if (assign) SetColorSpec(a.AsText());
    return Value(color_spec_);
  }
  if (m == "AUTOLITE") {
    if (assign) auto_lite = a.AsLogical();
    return Value(auto_lite);
  }
  if (m == "FREEZE") {
    if (assign) SetFreeze(Num(a, freeze_));
    return Value(freeze_);
  }
  if (m == "ROWPOS") {
    if (assign) SetRowPos(Num(a, row_pos_));
    return Value(row_pos_);
  }
  if (m == "COLPOS") {
    if (assign) SetColPos(Num(a, col_pos_));
    return Value(col_pos_);
  }
  if (m == "NTOP" || m == "NLEFT" || m == "NBOTTOM" || m == "NRIGHT") {
    if (assign) {
      int v = Num(a, 0);
      // Assigning one edge keeps the other three; a non-number sets that edge to 0.
      SetArea(m == "NTOP" ? v : top_, m == "NLEFT" ? v : left_, m == "NBOTTOM" ? v : bottom_,
              m == "NRIGHT" ? v : right_);
    }
    return Value(m == "NTOP" ? top_ : m == "NLEFT" ? left_ : m == "NBOTTOM" ? bottom_ : right_);
  }
  // These are read-only except the three flags below, which may also be assigned.
  if (!assign) {
    if (m == "COLCOUNT") return Value(ColCount());
    if (m == "ROWCOUNT") return Value(row_count());
    if (m == "LEFTVISIBLE") return Value(left_visible());
    if (m == "RIGHTVISIBLE") return Value(right_visible());
    if (m == "HITTOP") return Value(hit_top_);
    if (m == "HITBOTTOM") return Value(hit_bottom_);
    if (m == "STABLE") return Value(stable_);
    if (m == "CLASSNAME") return Value(ClassName());
  }
  if (m == "HITTOP" || m == "HITBOTTOM" || m == "STABLE") {
    bool v = a.AsLogical();
    (m == "HITTOP" ? hit_top_ : m == "HITBOTTOM" ? hit_bottom_ : stable_) = v;
    return Value(v);
  }
  return RaiseSubstitute(assign ? EG_NOVARMETHOD : EG_NOMETHOD, assign ? 1005 : 1004,
                         assign ? "No exported variable" : "No exported method", std::string(message), {});
}

// --- Functions by name ----------------------------------------------------------------

namespace {

int ArgInt(Args& a, size_t i, int dflt) { return a[i].IsNumber() ? static_cast<int>(a[i].AsNumber()) : dflt; }

// Missing coordinates default to the whole screen: 0, 0, MaxRow(), MaxCol().
Value TBrowseNewFn(Args& a) {
  auto b = std::make_shared<TBrowse>(ArgInt(a, 0, 0), ArgInt(a, 1, 0), ArgInt(a, 2, MaxRow()),
                                     ArgInt(a, 3, MaxCol()));
  return Value(ObjectRef(b));
}

// The usual skipper of a table browse, through the table functions by name.
Value DbSkipper(Args& a) {
  int n = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0;
  int moved = 0;
  if (n == 0) {
    CallFunction("DBSKIP", {Value(0)});
  } else if (n > 0) {
    while (moved < n) {
      CallFunction("DBSKIP", {Value(1)});
      if (CallFunction("EOF").AsLogical()) {
        CallFunction("DBSKIP", {Value(-1)});
        break;
      }
      ++moved;
    }
  } else {
    while (moved > n) {
      CallFunction("DBSKIP", {Value(-1)});
      if (CallFunction("BOF").AsLogical()) break;
      --moved;
    }
  }
  return Value(moved);
}

Value TBrowseDbFn(Args& a) {
  // TBrowseDB is a TBrowseNew whose skip, top and bottom blocks work on the current table.
  Value v = TBrowseNewFn(a);
  TBrowse* b = AsBrowse(v);
  b->skip_block = Value(MakeNativeBlock(DbSkipper));
  b->go_top_block = Value(MakeNativeBlock([](Args&) { return CallFunction("DBGOTOP"); }));
  b->go_bottom_block = Value(MakeNativeBlock([](Args&) { return CallFunction("DBGOBOTTOM"); }));
  return v;
}

Value TBColumnNewFn(Args& a) {
  // Arguments are the heading text and the data block.
  auto c = std::make_shared<TBColumn>(a[0].AsText(), a[1]);
  return Value(ObjectRef(c));
}

// Registers the constructors so programs can call them by name.
const FunctionRegistrar kRegistrar({
    {"TBROWSENEW", TBrowseNewFn},
    {"TBROWSEDB", TBrowseDbFn},
    {"TBCOLUMNNEW", TBColumnNewFn},
});

}  // namespace

}  // namespace xb::con
