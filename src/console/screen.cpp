// Screen operations on the selected window, the cursor and the colours.
#include "console/screen.h"

#include "console/state.h"
#include "xbase/settings.h"

namespace xb::con {

using detail::Cur;
using detail::S;

// The last index, not a count: a 25-row window gives 24.
int MaxRow() { return Cur().cells.Rows() - 1; }
int MaxCol() { return Cur().cells.Cols() - 1; }

// The position is stored without clipping. CaretMoved reports a move of the caret alone, with no
// cells changed.
void SetPos(int row, int col) {
  Cur().row = row;
  Cur().col = col;
  detail::CaretMoved();
}
int Row() { return Cur().row; }
int Col() { return Cur().col; }

int SetCursor(int shape) {
  // The previous shape is read through CursorShapeNow so that a shape set through SET() counts.
  int prev = CursorShapeNow();
  // An out-of-range shape becomes SC_NORMAL, and the setting is updated to match.
  if (shape < SC_NONE || shape > SC_SPECIAL2) shape = SC_NORMAL;
  S().shape = shape;
  SetSetting(_SET_CURSOR, Value(shape));
  detail::CaretMoved();
  return prev;
}

int CursorShapeNow() {
  // SET(_SET_CURSOR, n) changes the shape too.
  const Value& v = GetSetting(_SET_CURSOR);
  if (v.IsNumber() && static_cast<int>(v.AsNumber()) != S().shape) {
    int n = static_cast<int>(v.AsNumber());
    // An out-of-range setting is not adopted; the last valid shape is returned.
    if (n >= SC_NONE && n <= SC_SPECIAL2) S().shape = n;
  }
  return S().shape;
}

namespace {
Attr SelectedAttr() {
  const ColourSet& c = Colours();
  return c.slot[S().colour_slot];
}
}  // namespace

void DispOut(std::string_view text) { DispOut(text, SelectedAttr()); }

void DispOut(std::string_view text, Attr a) {
  auto& w = Cur();
  w.col = w.cells.Write(w.row, w.col, text, a);
  // Write reports the column after the text even when clipped. With 80 columns, 5 bytes at column
  // 78 give 83, capped to 80 so WriteConsole wraps.
  if (w.col > w.cells.Cols()) w.col = w.cells.Cols();
  detail::Changed(w.row, w.row);
}

void WriteAt(int row, int col, std::string_view text, Attr a) {
  Cur().cells.Write(row, col, text, a);
  detail::Changed(row, row);
}

void DispBox(int top, int left, int bottom, int right, std::string_view frame, Attr a) {
  auto& w = Cur();
  w.cells.Box(top, left, bottom, right, frame, a);
  w.row = top + 1;
  w.col = left + 1;
  detail::Changed(top, bottom);
}

void DispBox(int top, int left, int bottom, int right, int frame, Attr a) {
  // Any number other than 2 gives the single frame. Cutting to 8 bytes drops the fill byte, so the
  // inside is kept.
  const std::string& f = frame == 2 ? FrameDouble() : FrameSingle();
  DispBox(top, left, bottom, right, std::string_view(f).substr(0, 8), a);
}

void Fill(int top, int left, int bottom, int right, Cell cell) {
  Cur().cells.Fill(top, left, bottom, right, cell);
  detail::Changed(top, bottom);
}

void Scroll(int top, int left, int bottom, int right, int rows, int cols) {
  // Vacated cells take the standard colour, not the selected slot.
  Cur().cells.Scroll(top, left, bottom, right, rows, cols, Colours().slot[kStandard]);
  detail::Changed(top, bottom);
}

void ClearWindow() {
  auto& w = Cur();
  w.cells.Fill(0, 0, w.cells.Rows() - 1, w.cells.Cols() - 1, Cell{' ', Colours().slot[kStandard]});
  w.row = w.col = 0;
  detail::Changed();
}

Cell CellAt(int row, int col) { return Cur().cells.At(row, col); }

std::string SaveScreen(int top, int left, int bottom, int right) {
  return Cur().cells.Save(top, left, bottom, right);
}

void RestScreen(int top, int left, int bottom, int right, std::string_view bytes) {
  Cur().cells.Restore(top, left, bottom, right, bytes);
  detail::Changed(top, bottom);
}

void DispBegin() { ++S().disp_count; }

void DispEnd() {
  // An unmatched DispEnd is ignored, and only the outermost one flushes.
  if (S().disp_count > 0 && --S().disp_count == 0) detail::FlushNow();
}

int DispCount() { return S().disp_count; }

void Refresh() {
  if (S().disp_count == 0) detail::FlushNow();
}

const ColourSet& Colours() {
  auto& s = S();
  // SET(_SET_COLOR, c) changes the colours too.
  const Value& v = GetSetting(_SET_COLOR);
  // Reparsing happens only when the setting's text differs from the last parsed text. Parsing over
  // the previous colours keeps the slots the string leaves out.
  if (v.IsText() && v.AsText() != s.colour_text) {
    s.colours = ParseColourString(v.AsText(), s.colours);
    s.colour_text = v.AsText();
  }
  return s.colours;
}

std::string SetColour(std::string_view text) {
  auto& s = S();
  std::string prev = ColourString(Colours());
  s.colours = ParseColourString(text, s.colours);
  // The normal form is stored and written to the setting, so the next Colours() sees equal text
  // and does not reparse.
  s.colour_text = ColourString(s.colours);
  SetSetting(_SET_COLOR, Value(s.colour_text));
  return prev;
}

Attr StandardAttr() { return Colours().slot[kStandard]; }
Attr EnhancedAttr() { return Colours().slot[kEnhanced]; }

void ColourSelect(int slot) {
  if (slot >= 0 && slot < kColourSlots) S().colour_slot = slot;
}

bool SetBlink(bool blink) {
  detail::Device& d = detail::D();
  bool prev = d.blink;
  d.blink = blink;
  // Without a back end only the flag is kept. With one, every cell is repainted, since bit 7's
  // meaning changes for all of them.
  if (d.backend) {
    d.backend->SetBlink(blink);
    d.repaint = true;
    detail::Changed();
  }
  return prev;
}

bool Blink() { return detail::D().blink; }

}  // namespace xb::con
