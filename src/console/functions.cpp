// The console's functions by name.
#include <algorithm>
#include <cmath>

#include "console/input.h"
#include "console/output.h"
#include "console/printdev.h"
#include "console/screen.h"
#include "console/state.h"
#include "console/window.h"
#include "xbase/functions.h"

namespace xb::con {
namespace {

// A number argument as an int, kept within a range no screen comes near
// (a huge or not-a-number argument must not overflow the conversion).
int Num(const Args& a, size_t i, int def) {
  // Non-numbers, infinities and NaN give the default. Other numbers are floored and clamped to
  // plus or minus 1e6 before the cast: 3.7 gives 3, -0.5 gives -1 and 1e300 gives 1000000.
  if (!a[i].IsNumber()) return def;
  double n = std::floor(a[i].AsNumber());
  if (!std::isfinite(n)) return def;
  return static_cast<int>(std::clamp(n, -1e6, 1e6));
}

std::string_view Text(const Args& a, size_t i) {
  // A non-text argument gives an empty view.
  return a[i].IsText() ? std::string_view(a[i].AsText()) : std::string_view();
}

std::vector<Value> All(const Args& a) {
  // Copies every argument in order, for the output calls that print a list of values.
  std::vector<Value> v;
  for (size_t i = 0; i < a.Count(); ++i) v.push_back(a[i]);
  return v;
}

Attr ColourArg(const Args& a, size_t i) {
  // A missing or empty colour argument gives the attribute of the currently selected colour slot.
  // A colour string is parsed against the current colours, and its standard colour is used.
  if (!a[i].IsText() || a[i].AsText().empty()) return Colours().slot[detail::S().colour_slot];
  return ParseColourString(a[i].AsText(), Colours()).slot[kStandard];
}

std::optional<double> Seconds(const Args& a, size_t i) {
  // A non-number gives nullopt, so an absent timeout can be told apart from 0.
  if (!a[i].IsNumber()) return std::nullopt;
  return a[i].AsNumber();
}

// The rectangle arguments top, left, bottom, right with the window's defaults.
struct Rect {
  int t, l, b, r;
};
Rect RectArgs(const Args& a, size_t first = 0) {
  // Missing corners default to the whole screen: 0, 0, MaxRow(), MaxCol().
  return Rect{Num(a, first, 0), Num(a, first + 1, 0), Num(a, first + 2, MaxRow()), Num(a, first + 3, MaxCol())};
}

Value Box(const Args& a) {
  Rect r = RectArgs(a);
  Attr attr = ColourArg(a, 5);
  // A text argument supplies the frame characters; otherwise a number picks the frame, 1 by
  // default.
  if (a[4].IsText()) DispBox(r.t, r.l, r.b, r.r, a[4].AsText(), attr);
  else DispBox(r.t, r.l, r.b, r.r, Num(a, 4, 1), attr);
  return Value();
}

const FunctionRegistrar kScreen({
    {"SETCOLOR", [](Args& a) -> Value {
       // With a colour string the colours are set; without one, the current colours come back as a
       // string.
       if (a[0].IsText()) return Value(SetColour(a[0].AsText()));
       return Value(ColourString(Colours()));
     }},
    {"COLORSELECT", [](Args& a) -> Value { ColourSelect(Num(a, 0, 0)); return Value(); }},
    {"SETCURSOR", [](Args& a) -> Value {
       // The previous shape is returned, and the shape changes only when a number is passed.
       int prev = CursorShapeNow();
       if (a[0].IsNumber()) SetCursor(Num(a, 0, 1));
       return Value(prev);
     }},
    {"SETPOS", [](Args& a) -> Value { SetPos(Num(a, 0, Row()), Num(a, 1, Col())); return Value(); }},
    {"ROW", [](Args&) -> Value { return Value(Row()); }},
    {"COL", [](Args&) -> Value { return Value(Col()); }},
    {"MAXROW", [](Args&) -> Value { return Value(MaxRow()); }},
    {"MAXCOL", [](Args&) -> Value { return Value(MaxCol()); }},
    {"DEVPOS", [](Args& a) -> Value { DevPos(Num(a, 0, 0), Num(a, 1, 0)); return Value(); }},
    {"DEVOUT", [](Args& a) -> Value { DevOut(a[0], Text(a, 1)); return Value(); }},
    {"DEVOUTPICT", [](Args& a) -> Value {
       // The value is formatted through the TRANSFORM function. Printer output takes no colour,
       // while screen output takes the third argument's colour.
       if (DeviceIsPrinter()) PrinterOut(CallFunction("TRANSFORM", {a[0], a[1]}).AsText());
       else DispOut(CallFunction("TRANSFORM", {a[0], a[1]}).AsText(), ColourArg(a, 2));
       return Value();
     }},
    {"DISPOUT", [](Args& a) -> Value { DispOut(DisplayText(a[0]), ColourArg(a, 1)); return Value(); }},
    {"DISPOUTAT", [](Args& a) -> Value {
       // Row and column default to 0.
       WriteAt(Num(a, 0, 0), Num(a, 1, 0), DisplayText(a[2]), ColourArg(a, 3));
       return Value();
     }},
    {"DISPBOX", Box},
    {"DISPBEGIN", [](Args&) -> Value { DispBegin(); return Value(); }},
    {"DISPEND", [](Args&) -> Value { DispEnd(); return Value(); }},
    {"DISPCOUNT", [](Args&) -> Value { return Value(DispCount()); }},
    {"QOUT", [](Args& a) -> Value { QOut(All(a)); return Value(); }},
    {"QQOUT", [](Args& a) -> Value { QQOut(All(a)); return Value(); }},
    {"SCROLL", [](Args& a) -> Value {
       Rect r = RectArgs(a);
       Scroll(r.t, r.l, r.b, r.r, Num(a, 4, 0), Num(a, 5, 0));
       return Value();
     }},
    {"SAVESCREEN", [](Args& a) -> Value {
       Rect r = RectArgs(a);
       return Value(SaveScreen(r.t, r.l, r.b, r.r));
     }},
    {"RESTSCREEN", [](Args& a) -> Value {
       Rect r = RectArgs(a);
       // A non-text screen argument passes an empty string to RestScreen.
       RestScreen(r.t, r.l, r.b, r.r, Text(a, 4));
       return Value();
     }},
    {"SETBLINK", [](Args& a) -> Value {
       // Returns the old blink setting; a logical argument sets a new one.
       bool prev = Blink();
       if (a[0].IsLogical()) SetBlink(a[0].AsLogical());
       return Value(prev);
     }},
    {"SETMODE", [](Args& a) -> Value { return Value(SetMode(Num(a, 0, MaxRow() + 1), Num(a, 1, MaxCol() + 1))); }},
});

const FunctionRegistrar kKeys({
    {"INKEY", [](Args& a) -> Value { return Value(Inkey(Seconds(a, 0), Num(a, 1, 0))); }},
    {"LASTKEY", [](Args&) -> Value { return Value(LastKey()); }},
    {"NEXTKEY", [](Args& a) -> Value { return Value(NextKey(Num(a, 0, 0))); }},
    {"__KEYBOARD", [](Args& a) -> Value {
       // The keyboard buffer is cleared first. Then a text is stuffed as keys or a number is put
       // as one key; any other argument only clears.
       ClearKeyboard();
       if (a[0].IsText()) KeyboardStuff(a[0].AsText(), false);
       else if (a[0].IsNumber()) KeyPut(Num(a, 0, 0));
       return Value();
     }},
    {"HB_KEYPUT", [](Args& a) -> Value {
       if (a[0].IsNumber()) KeyPut(Num(a, 0, 0));
       return Value();
     }},
    {"HB_KEYCLEAR", [](Args&) -> Value { ClearKeyboard(); return Value(); }},
    {"HB_SETLASTKEY", [](Args& a) -> Value {
       // Returns the last key as it was before any change.
       int prev = LastKey();
       if (a[0].IsNumber()) SetLastKey(Num(a, 0, 0));
       return Value(prev);
     }},
    {"SETKEY", [](Args& a) -> Value {
       int code = Num(a, 0, 0);
       // With one argument, SETKEY only reads the key's binding; with two or more it sets the
       // binding and passes the third argument along.
       if (a.Count() < 2) return GetKeyBlock(code);
       return SetKey(code, a[1], a[2]);
     }},
    {"MROW", [](Args&) -> Value { return Value(MRow()); }},
    {"MCOL", [](Args&) -> Value { return Value(MCol()); }},
    {"TONE", [](Args& a) -> Value {
       // The first argument is read as a number without a check; the second defaults to 1.0.
       Tone(a[0].AsNumber(), a[1].IsNumber() ? a[1].AsNumber() : 1.0);
       return Value();
     }},
    {"GETKEYSTATE", [](Args& a) -> Value { return Value(GetKeyState(Num(a, 0, 0))); }},
});

const FunctionRegistrar kPrinter({
    {"PROW", [](Args&) -> Value { return Value(PRow()); }},
    {"PCOL", [](Args&) -> Value { return Value(PCol()); }},
    {"SETPRC", [](Args& a) -> Value { SetPrc(Num(a, 0, 0), Num(a, 1, 0)); return Value(); }},
    {"__EJECT", [](Args&) -> Value { Eject(); return Value(); }},
    {"ISPRINTER", [](Args&) -> Value { return Value(PortReady()); }},
});

}  // namespace
}  // namespace xb::con
