// The printer configuration of this workstation: the PrinterRecord (a
// 26-value array), the PrinterList kept in the registry, the current record
// that everything printing reads (PRNCONFGET), and the destination of
// printer output (USTAW_SETPRN: a configured printer or a print file).
//
// The "Windows printers" of the configuration are the printers of this
// machine (platform/printers.h): CUPS destinations, printer devices and our
// PDF printer, by their names in code page 852.
//
// Module state, one per program; every function of the family is also
// registered by its own name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace qor {

// Fields of a PrinterRecord (1-based, as the array is indexed).
enum PrinterField : int {
  kPrnOutput = 1,       // the destination: the printer's name, or a print-file name
  kPrnDriver = 2,       // driver key of a dot-matrix printer in PRINTERS.CFG
  kPrnPageLength = 3,   // lines
  kPrnPageWidth = 4,    // characters at the base pitch
  kPrnAutoFeed = 5,     // no question to insert paper
  kPrnEject = 6,        // eject the page at the end of a document
  kPrnCodesOn = 7,      // control codes on
  kPrnName = 11,        // the queue the printer object opens
  kPrnDefault = 12,     // default printer of the suite
  kPrnFont = 13,
  kPrnCharSet = 14,     // 238 east-European (text converted to Windows-1250), 255 OEM (bytes as they are)
  kPrnFontSize = 15,    // points
  kPrnFontWidth = 16,   // characters per inch
  kPrnDirect = 17,      // set while a printout goes to the printer object
  kPrnPaper = 18,       // Windows paper number (9 = A4)
  kPrnLandscape = 19,
  kPrnQuality = 20,     // dots per inch
  kPrnFormFont = 21,
  kPrnKind = 22,        // PrinterKind
  kPrnMarginLeft = 23,  // millimetres; right, top, bottom follow
  kPrnMarginRight = 24,
  kPrnMarginTop = 25,
  kPrnMarginBottom = 26,
};
inline constexpr int kPrinterRecordSize = 26;

// PrinterKind: which driver prints.
enum PrinterKind : int { kStandardPrinter = 0, kDotMatrixPrinter = 1 };

// The default record (a new array each call).
xb::Value DefaultPrinterRecord();
// A copy of a record padded to 26 values from the default record.
xb::Value PaddedPrinterRecord(const xb::Value& record);

// --- The current record and name ------------------------------------------

// Field n of the current record (NIL past its end); setting it.
xb::Value PrnField(int n);
void SetPrnField(int n, xb::Value v);
// Field n as a number, text or logical with a fallback.
int PrnFieldInt(int n, int fallback = 0);
std::string PrnFieldText(int n);
bool PrnFieldBool(int n);
// The current record itself (the array the module keeps).
xb::Value& CurrentPrinterRecord();
// The current printer name ("" when none): GETDEFPRINTERNAME.
const std::string& CurrentPrinterName();
void SetCurrentPrinterName(std::string name);
// Page width in inches of the open standard printer (GETLENPAGEINCH).
int PageWidthInches();
void SetPageWidthInches(int inches);

// --- The list ----------------------------------------------------------------

// The PrinterList (an array of records).
xb::Value& PrinterListValue();
// Position (1-based) of the first record whose printer name matches
// (WINPRNSSCAN: upper-cased, also with ".PRN" appended to the record's name); 0 when none.
int WinPrnsScan(std::string_view name);
// CHECKNAME.
bool CheckName(std::string_view configured, std::string_view name);
// WINISPRNDEFAULT: position of the default record; a one-record list sets its flag.
int WinIsPrnDefault();
// PRNSGETDEFAULT: makes the default record current; its position or 0.
int PrnsGetDefault();
// PRNSSAVECONFIG: the list into the registry as one value text (REGADDPRINTERS).
bool PrnsSaveConfig();
// Reads the list from the registry (REGREADPRINTERS): false when it held no list.
bool ReadPrinterListFromRegistry();

// --- The machine's printers -------------------------------------------------

// Refreshes the names of the machine's printers and its default (code page 852).
void RefreshSystemPrinters();
const std::vector<std::string>& SystemPrinterNames();
const std::string& SystemDefaultPrinter();
// ISPRNDEVICE: position (1-based) among the machine's printers (trimmed, upper-cased, exact); 0 when none.
int IsPrnDevice(std::string_view name);
// WIN_PRINTEREXISTS: a printer of exactly that name (never a port name or a text with ";").
bool WinPrinterExists(std::string_view name);

// --- Loading and the destination ----------------------------------------------

// PRNGETCONFIG.
void PrnGetConfig();
// USTAW_SETPRN: a configured printer (or LPT1) or a print file as destination.
bool UstawSetPrn(std::string_view name, bool silent);
// The print file as destination whatever its name: the file is never taken
// for a printer of the same name. False when it could not be set.
bool SetPrintFileDestination(std::string_view name, bool silent);
// PRNSETOUTFILE: asks for the print-file name and sets it.
bool PrnSetOutFile();
// WINPRNCLEARDEF.
void WinPrnClearDef();
// WINPRNINITCONFIG: a record filled from one of the machine's printers.
bool WinPrnInitConfig(std::string_view name, xb::Value* record);
// PRNSLIST: the printer choice; the position chosen, 0 for Esc.
int PrnsList(bool mark_default);
// Resets the module state to its start (tests).
void ResetPrinterConfig();

}  // namespace qor
