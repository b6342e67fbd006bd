// The output switch (DeviceOutputSwitch): the one output interface of every
// report, form and screen writer. A writer positions and writes through the
// calls below and never asks where its text goes; each call goes to
//   1. the attached printer object, when the current device is the printer
//      and an object is attached (WININITPRN attaches, WINENDPRN detaches);
//   2. else the spreadsheet row writer, while spreadsheet output is active
//      (ISPRNEXCEL);
//   3. else the console: the screen, or the console printer device (the print
//      file) when the device is the printer.
//
// How a report prints, whatever the destination chosen:
//   SetDevicePrinter(true)                       (SET DEVICE TO PRINTER)
//   WinDevPos(row, col); WinDevOut(text);        as often as needed; codes
//                                                 from PrnParGet()/PrnWidth()
//                                                 go into the text
//   WinDevOut(PrnParGet(kCodeNewPage)) or WinEject() for a new page
//   SetDevicePrinter(false)
// Positions only go forward: a row above the current one starts a new page,
// a column left of the current one on the same row a new line.
// The functions are registered as WINDEVOUT, WINDEVOUTPICT, FORMDEVOUT,
// WINSETPRC, WINPROW, WINPCOL, WINDEVPOS, WINEJECT and SETLOCALPRINTER.
#pragma once

#include <string_view>

#include "printing/printer_device.h"
#include "xbase/value.h"

namespace qor {

// Whether the device is exactly "PRINTER" (the switch's own test).
bool DeviceIsPrinterExactly();
// The attached printer object when the device is the printer, else nullptr.
PrinterDevice* PrinterSink();

void WinDevOut(const xb::Value& v, std::string_view colour = {});
void WinDevOutPict(const xb::Value& v, std::string_view picture, std::string_view colour = {});
void FormDevOut(const xb::Value& text, std::string_view colour = {});
void WinSetPrc(int row, int col);
// NIL during spreadsheet output.
xb::Value WinPRow();
xb::Value WinPCol();
void WinDevPos(int row, int col);
void WinEject();

// SETLOCALPRINTER: attaches (or, with nullptr, detaches) the printer object.
void SetLocalPrinter(PrinterRef printer);
const PrinterRef& LocalPrinter();

}  // namespace qor
