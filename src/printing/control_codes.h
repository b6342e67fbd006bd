// Control codes: the ControlCodeTable of 26 entries that report code asks
// for (bold on, a new line, the pitch that makes a line fit) and writes into
// its text; tokens ("~~BON   ") for a standard printer, escape sequences of a
// PRINTERS.CFG driver for a dot-matrix printer, CR LF and FF CR alone for a
// print file. Also the printer text output that turns tokens into calls on
// the printer object (PRNDEVOUT) with the code-page rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace qor {

inline constexpr int kControlCodes = 26;
// Entries of the table (1-based).
enum ControlCode : int {
  kCodeDriverKey = 1,
  kCodeDescription = 2,
  kCodeInit = 3,
  kCodeReset = 4,
  kCodeNewLine = 5,
  kCodeNewPage = 6,
  kCode10Cpi = 7,
  kCode12Cpi = 8,
  kCode17Cpi = 9,
  kCode20Cpi = 10,
  kCodeBoldOn = 11,
  kCodeBoldOff = 12,
};

// The fixed tables.
const std::vector<std::string>& TokenTable();
const std::vector<std::string>& FileOutputTable();

// The active table, with the labels and code numbers of the code choice.
struct ActiveCodes {
  std::vector<std::string> codes;
  std::vector<std::string> labels;
  std::vector<int> numbers;
};
ActiveCodes& ActiveCodeTable();
// PRNGETCONFIG's start: the token table with its 22 labels and numbers 5 to 26.
void UseTokenTableWithLabels();
// WINCHNG2PRN / WINCHNG2FILE: the codes become a copy of the token table /
// the file-output table; labels and numbers stay.
void WinChng2Prn();
void WinChng2File();

// PRNPARGET: entry n of the active table ("" beyond it, and for all but
// 1, 5 and 6 while the current record's control codes are off).
std::string PrnParGet(int n);

// S2C: "27 64" -> ESC @; "27 M" -> ESC M.
std::string S2C(std::string_view sequence);
// PRNGETDOTDRIVER: loads the driver of that key from PRINTERS.CFG.
bool PrnGetDotDriver(std::string_view key);
// PRINTERS.CFG in the installation directory (DIRINST, else \ZQ\INSTAL\), as a stored path.
std::string PrintersCfgPath();

// PRNWIDTH / PRNWIDMAX.
std::string PrnWidth(int chars);
int PrnWidMax();
// The dot-matrix pitch choice over a driver table (entries 7 to 10).
std::string DotPitchCode(const std::vector<std::string>& table, int chars, int page_width);

// WINCONVERT: pieces of plain text each followed by the tokens after it.
struct TextPiece {
  std::string plain;
  std::vector<std::string> tokens;
};
std::vector<TextPiece> WinConvert(std::string_view text);
// KS2METHOD: acts on one token on the attached printer object.
void Ks2Method(std::string_view token);
// PRNDEVOUT (convert true) and FRMPRNDEVOUT (false).
void PrnDevOut(std::string_view text, bool convert = true);
// PRNOUTCODE: sends entry n to the printer object.
void PrnOutCode(int n);

}  // namespace qor
