// Record-loop reports and the print destination menu. Every "print"
// command of a register or a list ends in WYDRUK: the menu offers the screen
// preview, the printer, a print file, an XML spreadsheet file, Excel, the
// printer choice, an export the caller supplies and the print-file manager,
// runs the chosen destination on the current table and puts the table back
// as it found it. Paper, file and spreadsheet destinations all run one
// record loop (WYDRUK0, WYDRUKUJ) that calls the report's own functions by
// name (WGLO, WNAG, WLIN, WKON + the report name, report_context.h); only
// the sink of the output switch (WINDEVOUT) differs.
//
// Inputs a caller may declare as private variables first: ZBS or NT (report
// name), CZYM_DRUK / CZYM_PRZEG (a function name or block run instead of
// the record loop / the preview), CZY_EKR, CZY_DRUK, CZY_ZB, CZY_EXCEL,
// CZY_PRN (menu items left out while they exist), POCZWYDR and SKIPWYDR
// (function names), NIEDRUKKOM (no end line), CZYNRSTR (no page number on
// the bottom line).
//
// Registered: WYDRUK, WYDRUK0, WYDRUKUJ, SPR_STRONY, POCZDR, PAPIER,
// KOMESC, KONDR, N_POCZ, PRNREADY, KTOREIND.
#pragma once

#include <string>
#include <vector>

#include "xbase/value.h"

namespace qor {

// The items of the print destination menu with the code each runs.
enum DestinationCode : int {
  kDestScreen = 1,
  kDestPrinter = 2,
  kDestFile = 3,
  kDestFileManager = 5,
  kDestExport = 7,
  kDestPrinterChoice = 8,
  kDestExcel = 9,
  kDestXml = 10,
};
struct DestinationItem {
  std::string label;  // code page 852
  int code;
};
// The items offered now (the menu's switches and the files of the current
// directory decide), in menu order. export_label: the caller's label, or
// "" when no export block is given.
std::vector<DestinationItem> DestinationItems(const std::string& export_label);

// WYDRUK: the menu.
void Wydruk(const xb::Value& export_block = {}, const xb::Value& export_label = {},
            const xb::Value& document = {});
// WYDRUK0: paper printout of the current table.
void Wydruk0(const xb::Value& document = {});
// WYDRUKUJ: the record loop; with a scope (a register scope) only its records.
void Wydrukuj(const xb::Value& scope = {}, const xb::Value& document = {});
// SPR_STRONY: a new page when line + more exceeds the page length; false
// when the paper prompt was refused.
bool SprStrony(int more, int line);
bool PoczDr();
bool Papier();
void KomEsc();
// KONDR: the end line; completed false prints the interrupted line.
void Kondr(const xb::Value& completed);
// N_POCZ: the standard page header.
void NPocz(int width, const xb::Value& head1 = {}, const xb::Value& head2 = {}, const xb::Value& head3 = {});
bool PrnReady(const std::string& device);
// KTOREIND: keep (no argument) or restore the area's order and index list.
void KtoreInd(bool restore);

}  // namespace qor
