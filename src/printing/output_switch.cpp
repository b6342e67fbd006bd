// The output switch: printer object, spreadsheet rows, or the console.
#include "printing/output_switch.h"

#include "console/output.h"
#include "console/printdev.h"
#include "printing/control_codes.h"
#include "printing/spreadsheet.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"
#include "xbase/settings.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Allocated once and never freed, so the attached printer reference stays reachable whatever order
// static objects are destroyed in.
PrinterRef& Attached() {
  static PrinterRef* p = new PrinterRef;
  return *p;
}

// A colour that is not text becomes empty.
std::string ColourOf(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }
// A non-number becomes 0; a fraction is cut toward zero, so 3.7 gives 3.
int IntOf(const Value& v) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : 0; }

}  // namespace

bool DeviceIsPrinterExactly() {
  const Value& v = xb::GetSetting(xb::_SET_DEVICE);
  // The match is exact, so "printer" or "PRINTER " fail it and output falls through to the
  // spreadsheet or console.
  return v.IsText() && v.AsText() == "PRINTER";
}

PrinterDevice* PrinterSink() {
  // Both conditions are needed; nullptr sends every caller on to the next destination in the
  // switch.
  return Attached() && DeviceIsPrinterExactly() ? Attached().get() : nullptr;
}

void WinDevOut(const Value& v, std::string_view colour) {
  // The printer gets the display text with conversion on, so tokens become calls on the object;
  // the spreadsheet gets the raw value.
  if (PrinterSink()) return PrnDevOut(xb::con::DisplayText(v), true);
  if (IsPrnExcel()) return ExcelDevOut(v);
  xb::con::DevOut(v, colour);
}

void WinDevOutPict(const Value& v, std::string_view picture, std::string_view colour) {
  if (PrinterSink()) {
    // Picture formatting for the printer is done by PRNDEVOUTPICT, looked up by name when called.
    xb::CallFunction("PRNDEVOUTPICT", {v, Value(std::string(picture))});
    return;
  }
  // Arrays reach the spreadsheet as they are; other values are first formatted with the picture.
  if (IsPrnExcel()) return ExcelDevOut(v.IsArray() ? v : Value(xb::TransformValue(v, picture)));
  xb::con::DevOut(Value(xb::TransformValue(v, picture)), colour);
}

void FormDevOut(const Value& text, std::string_view colour) {
  // Conversion is off here, and there is no spreadsheet branch, so form text during spreadsheet
  // output goes to the console.
  if (PrinterSink()) return PrnDevOut(xb::con::DisplayText(text), false);
  xb::con::DevOut(text, colour);
}

void WinSetPrc(int row, int col) {
  if (PrinterDevice* p = PrinterSink()) return p->SetPrc(row, col);
  // Spreadsheet rows have no print position, so positioning is dropped.
  if (IsPrnExcel()) return;
  xb::con::SetPrc(row, col);
}

Value WinPRow() {
  if (PrinterDevice* p = PrinterSink()) return Value(p->PRow());
  if (IsPrnExcel()) return Value();
  return Value(xb::con::PRow());
}

Value WinPCol() {
  if (PrinterDevice* p = PrinterSink()) return Value(p->PCol());
  if (IsPrnExcel()) return Value();
  return Value(xb::con::PCol());
}

void WinDevPos(int row, int col) {
  if (PrinterDevice* p = PrinterSink()) {
    // Forward only: up the page is the next page, left on the row the next line.
    if (row < p->PRow()) p->NewPage();
    else if (col < p->PCol()) p->NewLine();
    // After any break the position is set; from row 10, column 40, WinDevPos(5, 0) calls NewPage
    // and then SetPrc(5, 0).
    p->SetPrc(row, col);
    return;
  }
  if (IsPrnExcel()) return;
  xb::con::DevPos(row, col);
}

void WinEject() {
  if (PrinterDevice* p = PrinterSink()) return (void)p->NewPage();
  if (IsPrnExcel()) return;
  // The console ejects only when its own device is the printer; on the screen nothing happens.
  if (xb::con::DeviceIsPrinter()) xb::con::Eject();
}

// Passing nullptr detaches, after which output goes to the spreadsheet or console.
void SetLocalPrinter(PrinterRef printer) { Attached() = std::move(printer); }
const PrinterRef& LocalPrinter() { return Attached(); }

namespace {

const xb::FunctionRegistrar kSwitch(
    {
        {"WINDEVOUT", [](Args& a) -> Value { WinDevOut(a[0], ColourOf(a[1])); return Value(); }},
        {"WINDEVOUTPICT", [](Args& a) -> Value { WinDevOutPict(a[0], a[1].AsText(), ColourOf(a[2])); return Value(); }},
        {"FORMDEVOUT", [](Args& a) -> Value { FormDevOut(a[0], ColourOf(a[1])); return Value(); }},
        {"WINSETPRC", [](Args& a) -> Value { WinSetPrc(IntOf(a[0]), IntOf(a[1])); return Value(); }},
        {"WINPROW", [](Args&) -> Value { return WinPRow(); }},
        {"WINPCOL", [](Args&) -> Value { return WinPCol(); }},
        {"WINDEVPOS", [](Args& a) -> Value { WinDevPos(IntOf(a[0]), IntOf(a[1])); return Value(); }},
        {"WINEJECT", [](Args&) -> Value { WinEject(); return Value(); }},
        {"SETLOCALPRINTER", [](Args& a) -> Value {
           // A value that is not a PrinterDevice casts to null and so detaches instead of
           // attaching.
           auto ref = std::dynamic_pointer_cast<PrinterDevice>(a[0].AsObjectRef());
           SetLocalPrinter(std::move(ref));
           return Value();
         }},
    },
    true);

}  // namespace
}  // namespace qor
