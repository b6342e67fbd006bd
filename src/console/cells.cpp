/*
 * Keeps a rectangle of character cells (one code page byte and one attribute each) in a flat
 * vector, row by row, and draws text, fills, frames and scrolls into it. Each operation clips its
 * coordinates to the buffer first, so callers may pass rectangles partly or wholly off it. Save
 * and Restore move a rectangle out and back as two bytes per cell. The two frame strings give Box
 * its nine characters.
 */
#include <algorithm>

#include "console/screen.h"
#include "xbase/cp852.h"

namespace xb::con {

CellBuffer::CellBuffer(int rows, int cols, Cell fill) { Resize(rows, cols, fill); }

void CellBuffer::Resize(int rows, int cols, Cell fill) {
  rows_ = std::max(rows, 0);
  cols_ = std::max(cols, 0);
  // Negative sizes become 0. Every cell is reset to fill, including the cells that were there
  // before.
  cells_.assign(static_cast<size_t>(rows_) * cols_, fill);
}

int CellBuffer::Write(int r, int c, std::string_view text, Attr a) noexcept {
  if (r >= 0 && r < rows_) {
    int from = std::max(c, 0);
    // Clips the text to the columns inside the row. Example: c = 78, 4 characters, 80 columns:
    // only columns 78 and 79 are written.
    int to = std::min<long>(static_cast<long>(c) + static_cast<long>(text.size()), cols_);
    Cell* row = &cells_[static_cast<size_t>(r) * cols_];
    for (int x = from; x < to; ++x) row[x] = Cell{static_cast<uint8_t>(text[x - c]), a};
  }
  // The answer is the column just past the text, even when none of it was written (82 in the
  // example above), capped so it stays within int.
  long end = static_cast<long>(c) + static_cast<long>(text.size());
  return static_cast<int>(std::min<long>(end, 1 << 30));
}

void CellBuffer::Fill(int top, int left, int bottom, int right, Cell cell) noexcept {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) cells_[static_cast<size_t>(r) * cols_ + c] = cell;
}

void CellBuffer::Box(int top, int left, int bottom, int right, std::string_view frame, Attr a) noexcept {
  if (bottom < top || right < left) return;
  // Index order is top-left, top, top-right, right, bottom-right, bottom, bottom-left, left, then
  // interior fill. A shorter frame repeats its last character within the first eight, and an empty
  // frame draws blanks.
  auto ch = [&](size_t i) -> uint8_t {
    if (frame.empty()) return ' ';
    return static_cast<uint8_t>(i < frame.size() ? frame[i] : frame[std::min<size_t>(frame.size(), 8) - 1]);
  };
  // The inside is filled only when a fill character is given and the box has at least one cell
  // within its edges.
  if (frame.size() >= 9 && bottom - top >= 2 && right - left >= 2)
    Fill(top + 1, left + 1, bottom - 1, right - 1, Cell{static_cast<uint8_t>(frame[8]), a});
  // Only the part inside the buffer is walked, however large the box.
  for (int c = std::max(left + 1, 0); c < right && c < cols_; ++c) {
    Put(top, c, Cell{ch(1), a});
    Put(bottom, c, Cell{ch(5), a});
  }
  for (int r = std::max(top + 1, 0); r < bottom && r < rows_; ++r) {
    Put(r, left, Cell{ch(7), a});
    Put(r, right, Cell{ch(3), a});
  }
  Put(top, left, Cell{ch(0), a});
  Put(top, right, Cell{ch(2), a});
  Put(bottom, right, Cell{ch(4), a});
  Put(bottom, left, Cell{ch(6), a});
}

void CellBuffer::Scroll(int top, int left, int bottom, int right, int rows, int cols, Attr a) noexcept {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  if (bottom < top || right < left) return;
  Cell blank{' ', a};
  int h = bottom - top + 1, w = right - left + 1;
  // A shift of zero, or one as large as the region, blanks the whole region.
  if ((rows == 0 && cols == 0) || rows >= h || rows <= -h || cols >= w || cols <= -w) {
    Fill(top, left, bottom, right, blank);
    return;
  }
  // Copy in the order that never reads a cell already overwritten.
  std::vector<Cell> copy;
  // The region is snapshotted first, so every source cell is read from the copy and the writes can
  // go in any order.
  copy.reserve(static_cast<size_t>(h) * w);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) copy.push_back(At(r, c));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      // A positive count takes content from further down or right. Example: rows = 1 gives row r
      // the old row r + 1, and the last row comes out blank.
      int sr = r + rows, sc = c + cols;
      Cell v = (sr >= 0 && sr < h && sc >= 0 && sc < w) ? copy[static_cast<size_t>(sr) * w + sc] : blank;
      cells_[static_cast<size_t>(top + r) * cols_ + left + c] = v;
    }
}

std::string CellBuffer::Save(int top, int left, int bottom, int right) const {
  std::string out;
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  if (bottom < top || right < left) return out;
  // Two bytes per cell, the character and then the attribute, left to right and then top to
  // bottom.
  out.reserve(static_cast<size_t>(bottom - top + 1) * (right - left + 1) * 2);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      Cell cell = At(r, c);
      out.push_back(static_cast<char>(cell.ch));
      out.push_back(static_cast<char>(cell.attr));
    }
  return out;
}

void CellBuffer::Restore(int top, int left, int bottom, int right, std::string_view bytes) noexcept {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  size_t i = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      // Stops at the first cell without both of its bytes, so short data restores only a leading
      // part of the rectangle.
      if (i + 1 >= bytes.size()) return;
      Put(r, c, Cell{static_cast<uint8_t>(bytes[i]), static_cast<Attr>(bytes[i + 1])});
      i += 2;
    }
}

const std::string& FrameSingle() {
  // Converted once, in the index order Box reads.
  static const std::string f = Cp852("┌─┐│┘─└│ ");
  return f;
}

const std::string& FrameDouble() {
  static const std::string f = Cp852("╔═╗║╝═╚║ ");
  return f;
}

}  // namespace xb::con
