// The printer side of the console: SET DEVICE TO PRINTER, SET PRINTER TO
// file [ADDITIVE], SET PRINTER ON/OFF, PROW/PCOL/SETPRC, DEVPOS and EJECT
// on the printer. The bytes it writes are the ones below and no others:
//   moving down      one kNewLine for each row
//   moving right     blanks up to the column
//   moving left      (same row) kNewLine, then blanks from column 0
//   moving up        kFormFeed, then rows and columns from 0,0 as above
//   EJECT            kFormFeed; PROW() and PCOL() become 0
// Text is written as it is (code page 852 bytes) and moves PCOL().
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xb::con {

inline constexpr std::string_view kNewLine = "\r\n";
inline constexpr std::string_view kFormFeed = "\f";

// SET PRINTER TO file [ADDITIVE]: a stored path mapped through MapPath,
// ".PRN" added when its name has no extension (a device is taken as named);
// an empty name closes the file (output then goes to the sink, if any).
// Returns false (and keeps no file) when it cannot be opened, or when the
// rule for output files (xbase/output_file.h) refuses it: a table, memo,
// index, .MEM or .CFG file, or a file another open holds locked.
bool SetPrinterFile(std::string_view stored, bool additive = false);
// Whether the last file asked for (SetPrinterFile or SET(_SET_PRINTFILE))
// was refused by that rule; the caller then says so (OutputRefusalText).
bool PrinterFileRefused();
// The Linux path of the open printer file ("" when none).
const std::string& PrinterFilePath();
// Where printer bytes go when no file is set (the printing layer installs one).
// With neither, output to the printer raises the runtime's "printer not
// ready" error (EG_PRINT; retry, or default: the bytes are dropped).
void SetPrinterSink(std::function<void(std::string_view)> sink);

// SET DEVICE TO PRINTER (true) / SCREEN; SET PRINTER ON/OFF; SET CONSOLE ON/OFF.
// These are the runtime's settings (_SET_DEVICE, _SET_PRINTER, _SET_CONSOLE);
// SET() changes them too.
void SetDevicePrinter(bool printer);
bool DeviceIsPrinter();
void SetPrinterOn(bool on);
bool PrinterOn();
void SetConsoleOn(bool on);
bool ConsoleOn();

int PRow();
int PCol();
// SETPRC: sets the position without writing anything.
void SetPrc(int row, int col);
// DEVPOS on the printer: writes the moves above.
void PrinterPos(int row, int col);
// Writes text at the printer's position; PCOL() moves by its length.
void PrinterOut(std::string_view text);
// QOUT on the printer: a kNewLine (PROW()+1, PCOL() 0).
void PrinterNewLine();
// EJECT.
void Eject();
// Flushes and closes the printer file (SET PRINTER TO). A flush or a close
// that fails (a full disk; EIO, as a network file system reports at the
// close a write-back it could not make) raises the runtime's write error
// (EG_WRITE, no retry); the file is closed all the same.
void ClosePrinter();
// Writes what the printer file holds back to the file (the file stays open).
void FlushPrinter();

// ISPRINTER: whether the machine's printer port takes output: the parallel
// port device (QORADM_LPT, else /dev/lp0) opens for writing without waiting.
bool PortReady();

}  // namespace xb::con
