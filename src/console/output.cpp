// Output that follows SET DEVICE, SET CONSOLE and SET PRINTER.
#include "console/output.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/input.h"
#include "console/printdev.h"
#include "console/screen.h"
#include "console/state.h"
#include "xbase/clock.h"
#include "xbase/functions.h"

namespace xb::con {
namespace {

// A number as STR() shows it, for when STR() is not registered.
std::string NumberText(const Value& v) {
  double n = v.AsNumber();
  int dec = v.Decimals();
  int width = v.Width();
  // Unknown decimals (negative) become 0 for a whole number under 1e15 and 2 otherwise. An unknown
  // width becomes 10, plus a point and the decimals. So 3.5 with neither known gives 13 columns: "
  // 3.50".
  if (dec < 0) dec = (n == std::floor(n) && std::fabs(n) < 1e15) ? 0 : 2;
  if (width <= 0) width = dec ? 10 + 1 + dec : 10;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, dec, n);
  std::string s = buf;
  // %*.*f never shortens its output, so text wider than the field is replaced by asterisks of the
  // field's width: 12345 in width 3 gives "***".
  if (static_cast<int>(s.size()) > width) s.assign(static_cast<size_t>(width), '*');
  return s;
}

Attr ColourFor(std::string_view colour) {
  // An empty colour string uses the slot COLORSELECT picked. Any other string is parsed over the
  // current colours, and only its standard slot is taken.
  if (colour.empty()) return Colours().slot[detail::S().colour_slot];
  return ParseColourString(colour, Colours()).slot[kStandard];
}

void ScreenNewLine() {
  // Moving below the last row scrolls the whole window up one row and keeps the cursor on the last
  // row, at column 0.
  int r = Row() + 1;
  if (r > MaxRow()) {
    Scroll(0, 0, MaxRow(), MaxCol(), 1, 0);
    r = MaxRow();
  }
  SetPos(r, 0);
}

// Console-style output of QOUT/QQOUT: text runs on to the next line at the
// right edge (scrolling at the bottom), CR and LF move the cursor, BS moves
// it back, BEL sounds; DEVOUT and DISPOUT write the bytes as they are.
void WriteConsole(std::string_view text) {
  Attr a = ColourFor({});
  size_t i = 0;
  // Screen updates are held until the whole text is written, and are released even when an error
  // leaves the loop.
  DispBatch batch;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      SetPos(Row(), 0);
      ++i;
    } else if (c == '\n') {
      ScreenNewLine();
      ++i;
    } else if (c == '\b') {
      if (Col() > 0) SetPos(Row(), Col() - 1);
      ++i;
    } else if (c == 7) {
      Tone(800, 1);
      ++i;
    } else {
      // DispOut leaves the cursor at Cols() after filling a row, so a cursor past the right edge
      // wraps here before the next byte is written.
      if (Col() > MaxCol()) ScreenNewLine();
      size_t run = i;
      // A run stops before a control byte or at the right edge. With 80 columns and the cursor at
      // 75, run - i may reach 5, so columns 75 to 79 are written and the next pass wraps.
      while (run < text.size() && !std::strchr("\r\n\b\a", text[run]) &&
             static_cast<int>(run - i) <= MaxCol() - Col())
        ++run;
      DispOut(text.substr(i, run - i), a);
      i = run;
    }
  }
}

void OutValues(const std::vector<Value>& values) {
  // The settings are read once, so every value of this call goes to the same devices.
  bool screen = ConsoleOn(), printer = PrinterOn();
  for (size_t i = 0; i < values.size(); ++i) {
    // Each value after the first is preceded by one blank, and each is written on its own to the
    // screen and the printer.
    std::string t = (i ? " " : "") + DisplayText(values[i]);
    if (screen) WriteConsole(t);
    if (printer) PrinterOut(t);
  }
}

}  // namespace

std::string DisplayText(const Value& v) {
  switch (v.type()) {
    case Type::kText: return v.AsText();
    case Type::kNumber:
      // A registered STR() or DTOC() takes precedence, so the runtime's formatting and date
      // settings apply; the built-in forms are used only without them.
      if (FindFunction("STR")) return CallFunction("STR", {v}).AsText();
      return NumberText(v);
    case Type::kDate:
      if (FindFunction("DTOC")) return CallFunction("DTOC", {v}).AsText();
      if (v.AsDate()) {
        int y, m, d;
        DateFromDay(v.AsDate(), &y, &m, &d);
        char buf[16];
        // Month, day and year are each cut to their last two digits.
        std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m % 100, d % 100, y % 100);
        return buf;
      }
      // Day 0 is an empty date and shows as blanks between the slashes.
      return "  /  /  ";
    case Type::kLogical: return v.AsLogical() ? ".T." : ".F.";
    case Type::kNil: return "NIL";
    case Type::kArray: return "{ Array }";
    case Type::kBlock: return "{|| ... }";
    case Type::kObject: return "{ Object }";
  }
  // Reached only for a type value outside the cases above.
  return {};
}

void DevPos(int row, int col) {
  if (DeviceIsPrinter()) PrinterPos(row, col);
  else SetPos(row, col);
}

void DevOut(const Value& v, std::string_view colour) {
  std::string t = DisplayText(v);
  // Printer output ignores the colour.
  if (DeviceIsPrinter()) PrinterOut(t);
  else DispOut(t, ColourFor(colour));
}

void Say(int row, int col, const Value& v, std::string_view picture, std::string_view colour) {
  DevPos(row, col);
  if (picture.empty()) {
    DevOut(v, colour);
    return;
  }
  // The transformed text, not the value itself, is what DevOut shows.
  Value t = CallFunction("TRANSFORM", {v, Value(picture)});
  DevOut(t, colour);
}

void QOut(const std::vector<Value>& values) {
  // The new line is written only on the devices that are on, before any value; QQOut skips this
  // step.
  if (ConsoleOn()) ScreenNewLine();
  if (PrinterOn()) PrinterNewLine();
  OutValues(values);
}

void QQOut(const std::vector<Value>& values) { OutValues(values); }

void ClearTo(int top, int left, int bottom, int right) {
  // Blanks use the standard colour whatever slot COLORSELECT chose.
  Fill(top, left, bottom, right, Cell{' ', StandardAttr()});
  SetPos(top, left);
}

void BoxAt(int top, int left, int bottom, int right, std::string_view frame, std::string_view colour) {
  DispBox(top, left, bottom, right, frame, ColourFor(colour));
}

void ClearScreen() {
  // Rows and columns of 0 make Scroll blank the whole window.
  Scroll(0, 0, MaxRow(), MaxCol(), 0, 0);
  SetPos(0, 0);
}

}  // namespace xb::con
