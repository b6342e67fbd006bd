// The browse (TBROWSE) and its columns (TBCOLUMN): a window of rows over a
// data source that the browse reaches only through three blocks, skip
// (answers how many rows it really moved), go-top and go-bottom, so it works
// over arrays, tables or text files alike. Both are xBase objects reached by
// message name (o:down(), o:rowPos, o:_freeze := 1) and C++ classes.
//
// Moves (Down, PageDown, Right, PanLeft ...) only record what is wanted;
// Stabilize() then moves the data source, reads the rows and draws. The
// data source stands on the current row's record after every Stabilize().
// Rows past the end of the data are left blank.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/colour.h"
#include "xbase/functions.h"
#include "xbase/value.h"

namespace xb::con {

class TBColumn : public Object {
 public:
  TBColumn(std::string heading, Value block) : heading(std::move(heading)), block(std::move(block)) {}
  std::string ClassName() const override { return "TBCOLUMN"; }
  Value Send(std::string_view message, Args& args) override;
  bool GcTrace(GcVisitor& v) const override;
  void GcRelease(GcBag& bag) override;

  std::string heading;   // ";" starts a new line
  std::string footing;
  Value block;           // answers the cell's value for the current row
  std::string picture;   // "" shows the value as it is
  int width = 0;         // 0: from the heading, footing and first value
  Value col_sep;         // separator to the left of this column (text), NIL: the browse's
  Value head_sep, foot_sep;
  Value color_block;     // called with the value, answers {normal, highlighted} indices
  Value def_color;       // {normal, highlighted} indices into the browse's colours; NIL {1, 2}
  Value cargo;
};
using TBColumnRef = std::shared_ptr<TBColumn>;

class TBrowse : public Object, public std::enable_shared_from_this<TBrowse> {
 public:
  TBrowse(int top, int left, int bottom, int right);
  std::string ClassName() const override { return "TBROWSE"; }
  Value Send(std::string_view message, Args& args) override;
  bool GcTrace(GcVisitor& v) const override;
  void GcRelease(GcBag& bag) override;

  // --- Columns ---
  void AddColumn(TBColumnRef c);
  void InsColumn(int pos, TBColumnRef c);
  TBColumnRef DelColumn(int pos);
  TBColumnRef GetColumn(int pos) const;
  void SetColumn(int pos, TBColumnRef c);
  int ColCount() const noexcept { return static_cast<int>(cols_.size()); }
  int ColWidth(int pos);

  // --- Data source ---
  Value skip_block, go_top_block, go_bottom_block;

  // --- Appearance ---
  std::string col_sep = " ", head_sep, foot_sep;
  bool auto_lite = true;
  Value cargo;
  const std::string& color_spec() const noexcept { return color_spec_; }
  void SetColorSpec(std::string spec);
  void SetArea(int top, int left, int bottom, int right);
  int top() const noexcept { return top_; }
  int left() const noexcept { return left_; }
  int bottom() const noexcept { return bottom_; }
  int right() const noexcept { return right_; }
  int freeze() const noexcept { return freeze_; }
  void SetFreeze(int n);

  // --- Moves (carried out by Stabilize) ---
  void Down() { Request(1); }
  void Up() { Request(-1); }
  void PageDown();
  void PageUp();
  void GoTop();
  void GoBottom();
  void Left();
  void Right();
  void Home();     // leftmost visible column
  void End();      // rightmost visible column
  void PanLeft();
  void PanRight();
  void PanHome();  // first column
  void PanEnd();   // last column

  // --- Stabilising and refreshing ---
  // Moves the data source, rereads and draws what needs it; answers true.
  bool Stabilize();
  void ForceStable() { Stabilize(); }
  bool stable() const noexcept { return stable_; }
  void RefreshAll();      // every row read again at the next Stabilize
  void RefreshCurrent();  // the current row read again
  void Invalidate();      // redrawn at the next Stabilize (each one draws the whole browse)
  void Configure();       // column widths and layout worked out again
  void Hilite();
  void DeHilite();
  // Colours {normal, highlighted} for a rectangle of data rows and columns
  // (1-based, inclusive), kept until those rows are read again.
  void ColorRect(int top, int left, int bottom, int right, int normal, int high);

  // --- State ---
  int row_pos() const noexcept { return row_pos_; }
  void SetRowPos(int r);
  int col_pos() const noexcept { return col_pos_; }
  void SetColPos(int c);
  int row_count();
  bool hit_top() const noexcept { return hit_top_; }
  bool hit_bottom() const noexcept { return hit_bottom_; }
  int left_visible();
  int right_visible();
  // The data row (1-based) and column number under a cell of the current
  // window; 0s when the cell is not on a data cell.
  void HitTest(int row, int col, int* data_row, int* column);
  // The window column where a column's cells start, -1 when it is not shown.
  int ColumnX(int column);

 private:
  struct Layout {
    int head_rows = 0, foot_rows = 0;
    bool head_sep = false, foot_sep = false;
    int data_top = 0, row_count = 0;
    std::vector<int> visible;  // columns shown, in order
    std::vector<int> x;        // screen column of each shown column
  };
  struct RowText {
    bool filled = false;
    std::vector<std::string> cells;
    std::vector<Value> values;
  };

  void Request(int n);
  int Skip(int n);
  void ComputeLayout();
  void Refill(int desired_row);
  void ReadRow(int r);
  void DrawAll();
  void Put(int row, int col, std::string_view text, Attr a);
  void DrawHeadings();
  void DrawRow(int r);
  void DrawCell(int r, int visible_index, bool highlighted);
  Attr ColourIndex(int n) const;
  void CellColours(int r, int col, int* normal, int* high);
  int Width(int col);
  std::string Cell(int col, const Value& v);

  int top_, left_, bottom_, right_;
  std::vector<TBColumnRef> cols_;
  std::vector<int> widths_;  // computed, per column
  std::string color_spec_;
  std::vector<Attr> colours_;
  int freeze_ = 0;
  int row_pos_ = 1, col_pos_ = 1, left_visible_ = 1;
  bool hit_top_ = false, hit_bottom_ = false, stable_ = false;
  bool configured_ = false, need_refill_ = true, current_dirty_ = false;
  int pending_ = 0;
  enum class Jump { kNone, kTop, kBottom, kPageDown, kPageUp } jump_ = Jump::kNone;
  Layout layout_;
  std::vector<RowText> rows_;
  struct Rect {
    int top, left, bottom, right, normal, high;
  };
  std::vector<Rect> rects_;
};
using TBrowseRef = std::shared_ptr<TBrowse>;

// The browse an object value holds, or nullptr.
TBrowse* AsBrowse(const Value& v) noexcept;
TBColumn* AsColumn(const Value& v) noexcept;

// The usual key handling of a browse: arrows, PgUp/PgDn, Ctrl+PgUp/PgDn
// (first and last row), Home/End, Ctrl+Left/Right (pan), Ctrl+Home/End
// (first and last column). Answers false for any other key.
bool ApplyBrowseKey(TBrowse& b, int key);

// A skip block over an array (or any count of rows) kept in *index (1-based):
// the skip, go-top and go-bottom blocks for rows 1..count().
void BrowseOverRows(TBrowse& b, std::shared_ptr<int> index, std::function<int()> count);

}  // namespace xb::con
