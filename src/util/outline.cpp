// The column layout of report lines (OUTLINE, YOUTLINE, XOUTLINE).
#include <cstdlib>

#include "util/smallutil.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"

namespace util {
namespace {

constexpr int kAlignLeft = 0;
constexpr int kAlignRight = 1;

// The layout shared by the OUTLINE calls. A call with a layout and a non-empty second argument
// sets it. Later calls with an empty second argument format values with it, and lGetLayout reads
// it back.
std::vector<OutlineColumn>& CurrentLayout() {
  static std::vector<OutlineColumn> layout;
  return layout;
}

// The first character of a non-empty text, else a blank. The same character joins the cells and
// fills the cells of non-text values.
char SeparatorOf(const xb::Value& v) {
  return v.IsText() && !v.AsText().empty() ? v.AsText()[0] : ' ';
}

// Spreadsheet output wants cells, not a joined line.
bool SpreadsheetRunning() {
  return xb::FindFunction("ISEXCEL") && xb::CallFunction("ISEXCEL").AsLogical();
}

// When ISEXCEL is registered and answers true, the cells go back as an array with one item each,
// one cell per column. Otherwise they are joined with separator between cells and none at the
// ends.
xb::Value LineOf(const std::vector<std::string>& cells, char separator) {
  if (SpreadsheetRunning()) {
    std::vector<xb::Value> items;
    for (const auto& c : cells) items.emplace_back(c);
    return xb::Value::FromItems(std::move(items));
  }
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) line += separator;
    line += cells[i];
  }
  return xb::Value(std::move(line));
}

}  // namespace

std::vector<OutlineColumn> LayoutFromValue(const xb::Value& layout) {
  std::vector<OutlineColumn> out;
  const xb::Array* a = layout.AsArray();
  if (!a) return out;
  for (const xb::Value& item : a->items) {
    OutlineColumn c;
    if (item.IsNumber()) {
      double w = item.AsNumber();
      // A number -8 gives width 8, right-aligned; 8 gives width 8, left-aligned.
      c.width = static_cast<int>(std::abs(w));
      c.right = w < 0;
    } else if (item.IsArray()) {
      const xb::Value* w = item.At(1);
      const xb::Value* al = item.At(2);
      c.width = w ? static_cast<int>(w->AsNumber()) : 0;
      // Only alignment 1 (kAlignRight) counts as right; a missing or other value leaves the column
      // left-aligned.
      c.right = al && al->AsNumber() == kAlignRight;
    }
    // Items of any other type still add a zero-width column, so column i keeps matching value i.
    out.push_back(c);
  }
  return out;
}

xb::Value LayoutToValue(const std::vector<OutlineColumn>& layout) {
  std::vector<xb::Value> items;
  for (const OutlineColumn& c : layout)
    items.push_back(xb::Value::FromItems({xb::Value(c.width), xb::Value(c.right ? kAlignRight : kAlignLeft)}));
  return xb::Value::FromItems(std::move(items));
}

std::vector<std::string> OutlineCells(const std::vector<OutlineColumn>& layout, const xb::Value& values, char separator) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < layout.size(); ++i) {
    const OutlineColumn& c = layout[i];
    // A column of width 0 or less gives no cell, yet the index still advances, so its value is
    // skipped.
    if (c.width <= 0) continue;
    size_t w = static_cast<size_t>(c.width);
    const xb::Value* v = values.At(i + 1);
    if (!v || !v->IsText()) {
      cells.emplace_back(w, separator);
      continue;
    }
    const std::string& t = v->AsText();
    // A text that is too long loses its start when right-aligned and its end otherwise. "abcdef"
    // in width 4 gives "cdef" right and "abcd" left; "ab" right-aligned becomes "  ab".
    std::string cut = t.size() <= w ? t : c.right ? t.substr(t.size() - w) : t.substr(0, w);
    std::string pad(w - cut.size(), ' ');
    cells.push_back(c.right ? pad + cut : cut + pad);
  }
  return cells;
}

namespace {

// YOUTLINE(aLayout, aValues, cSeparator)
xb::Value YOUTLINE(xb::Args& a) {
  char sep = SeparatorOf(a[2]);
  return LineOf(OutlineCells(LayoutFromValue(a[0]), a[1], sep), sep);
}

// OUTLINE(xFirst, xSecond, cSeparator, lGetLayout)
xb::Value OUTLINE(xb::Args& a) {
  if (a[3].AsLogical()) return LayoutToValue(CurrentLayout());
  if (IsEmptyValue(a[1])) {
    char sep = SeparatorOf(a[2]);
    return LineOf(OutlineCells(CurrentLayout(), a[0], sep), sep);
  }
  CurrentLayout() = LayoutFromValue(a[0]);
  int width = 0;
  for (const OutlineColumn& c : CurrentLayout()) width += c.width;
  // The total line width is the widths plus one separator between adjacent columns: {5, -3} gives
  // 5 + 3 + 1 = 9.
  if (!CurrentLayout().empty()) width += static_cast<int>(CurrentLayout().size()) - 1;
  return xb::Value(width);
}

// XOUTLINE(aPictures, aValues, cSeparator)
xb::Value XOUTLINE(xb::Args& a) {
  std::string sep = a[2].IsText() ? a[2].AsText() : " ";
  std::string line;
  // The number of values sets the number of items; a missing or non-text picture passes an empty
  // picture to TransformValue.
  for (size_t i = 1; i <= a[1].Len(); ++i) {
    const xb::Value* pic = a[0].At(i);
    if (i > 1) line += sep;
    line += xb::TransformValue(*a[1].At(i), pic && pic->IsText() ? pic->AsText() : "");
  }
  return xb::Value(std::move(line));
}

const xb::FunctionRegistrar kRegistrar({{"OUTLINE", OUTLINE}, {"YOUTLINE", YOUTLINE}, {"XOUTLINE", XOUTLINE}},
                                       /*system=*/true);

}  // namespace
}  // namespace util
