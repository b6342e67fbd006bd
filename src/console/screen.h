// The console's screen: a grid of cells a window (window.h), and the
// operations on the current window that the runtime's screen functions
// stand on. Coordinates are the current window's own: 0,0 is its top-left
// cell and MaxRow(),MaxCol() its last; everything is clipped to the window.
// Texts are code page 852 bytes.
//
// Output reaches the back end at once unless DispBegin() is in force; then
// at the matching DispEnd(). Only cells that changed are sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/colour.h"

namespace xb::con {

// A rectangle of cells; the storage of a window. Reads outside give a blank,
// writes outside are ignored.
class CellBuffer {
 public:
  CellBuffer() = default;
  CellBuffer(int rows, int cols, Cell fill = Cell{});

  int Rows() const noexcept { return rows_; }
  int Cols() const noexcept { return cols_; }
  bool Inside(int r, int c) const noexcept { return r >= 0 && c >= 0 && r < rows_ && c < cols_; }
  Cell At(int r, int c) const noexcept { return Inside(r, c) ? cells_[r * cols_ + c] : Cell{}; }
  void Put(int r, int c, Cell cell) noexcept {
    if (Inside(r, c)) cells_[r * cols_ + c] = cell;
  }
  // Writes text from (r, c) to the right, clipped at the right edge; returns
  // the column after the last byte written (even when clipped).
  int Write(int r, int c, std::string_view text, Attr a) noexcept;
  void Fill(int top, int left, int bottom, int right, Cell cell) noexcept;
  // A frame of 8 bytes (top-left, top, top-right, right, bottom-right,
  // bottom, bottom-left, left) and an optional ninth that fills the inside.
  void Box(int top, int left, int bottom, int right, std::string_view frame, Attr a) noexcept;
  // Moves the rectangle's contents up by `rows` (down when negative) and left
  // by `cols` (right when negative), filling with blanks in `a`; 0,0 clears.
  void Scroll(int top, int left, int bottom, int right, int rows, int cols, Attr a) noexcept;
  // The rectangle as SAVESCREEN keeps it: two bytes a cell, character then
  // attribute, row by row. The rectangle is first cut to the buffer (as
  // Restore cuts it, so that the two agree).
  std::string Save(int top, int left, int bottom, int right) const;
  // Puts saved bytes back; a short text fills what it covers.
  void Restore(int top, int left, int bottom, int right, std::string_view bytes) noexcept;
  void Resize(int rows, int cols, Cell fill = Cell{});

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<Cell> cells_;
};

// Frames as code page 852 bytes (the ninth byte fills the inside).
const std::string& FrameSingle();   // "┌─┐│┘─└│ "
const std::string& FrameDouble();   // "╔═╗║╝═╚║ "

// --- The current window -------------------------------------------------

int MaxRow();
int MaxCol();

// The cursor of the current window.
void SetPos(int row, int col);
int Row();
int Col();
// SETCURSOR: sets the shape (CursorShape) and returns the previous one.
int SetCursor(int shape);
int CursorShapeNow();

// Writes at the cursor in the standard colour (or `a`) and moves the cursor
// after the text; the text is clipped at the right edge.
void DispOut(std::string_view text);
void DispOut(std::string_view text, Attr a);
// Writes at (row, col) without moving the cursor.
void WriteAt(int row, int col, std::string_view text, Attr a);
// A box with a frame string; with fewer than nine bytes the inside is kept.
// The cursor ends inside the box's top-left corner.
void DispBox(int top, int left, int bottom, int right, std::string_view frame, Attr a);
// A single (1) or double (2) frame, as DISPBOX with a number.
void DispBox(int top, int left, int bottom, int right, int frame, Attr a);
void Fill(int top, int left, int bottom, int right, Cell cell);
void Scroll(int top, int left, int bottom, int right, int rows = 0, int cols = 0);
// The whole current window blanked in the standard colour, cursor at 0,0.
void ClearWindow();
Cell CellAt(int row, int col);

std::string SaveScreen(int top, int left, int bottom, int right);
void RestScreen(int top, int left, int bottom, int right, std::string_view bytes);

// Nested display batches: output is held back until the outermost DispEnd.
void DispBegin();
void DispEnd();
int DispCount();
// Sends what changed to the back end now (unless a batch is open).
void Refresh();

// A display batch for C++ code: DispBegin now, DispEnd when it ends, also
// when an error or BREAK leaves the block (a batch left open would freeze
// the screen).
class DispBatch {
 public:
  DispBatch() { DispBegin(); }
  ~DispBatch() { DispEnd(); }
  DispBatch(const DispBatch&) = delete;
  DispBatch& operator=(const DispBatch&) = delete;
};

// The current colour (SETCOLOR).
const ColourSet& Colours();
// Sets from a colour string and returns the previous normal form.
std::string SetColour(std::string_view text);
Attr StandardAttr();
Attr EnhancedAttr();
// COLORSELECT: which slot plain output uses (0 standard, 1 enhanced, ...).
void ColourSelect(int slot);

// SETBLINK: attribute bit 7 blinks (true) or brightens the background (false, the default).
bool SetBlink(bool blink);
bool Blink();

}  // namespace xb::con
