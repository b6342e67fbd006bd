// The reports on the data-set definition ("Raport" of the branch register)
// and the temporary report table they are written into: each report writes
// its lines into a one-column table (TMP, work area 251, "$" + seconds
// since midnight + ".DBF" in the current directory), which is then handed
// to the print destination menu with the callbacks of the report "TMP".
// A line beginning with a blank is a control line: its second character's
// code asks to keep that many lines on one page, and its text starts at
// the third character. The item register's print uses the callbacks of the
// report "ITEM".
//
// Registered: SETDRVRRPT, TMPREPORT, TMPOPEN, TMPADDLINE, REPORT1, REPORT2,
// REPORT3, the print and preview callbacks of TMP and ITEM (WGLO, WNAG,
// WLIN, ENAG, ELIN + the name) and the empty ones of GROUP, HEAD, CLASS
// and DEPTS.
#pragma once

#include <functional>
#include <string>

#include "xbase/value.h"

namespace qor {

inline constexpr int kTmpArea = 251;

// TMPOPEN: creates the temporary table afresh (a file of the same name left
// behind is erased first, or another name taken while it is held) and
// opens it exclusively as TMP in area 251; structure: a field list as in a
// TableDescriptor, by default TXT C 80. The file name, or "" on failure.
std::string TmpOpen(const xb::Value& structure = {});
// TMPADDLINE: appends a line to TMP.
void TmpAddLine(const std::string& text);
// TMPREPORT: fill writes the lines and answers a non-empty value to go on.
void TmpReport(const std::function<xb::Value()>& fill, const xb::Value& structure = {},
               const xb::Value& document = {});

// The four reports (fill functions; each answers true).
bool Report1(bool all);
bool Report2();
bool Report3();
// SETDRVRRPT: the menu of the four reports.
void SetDrvrRpt();

}  // namespace qor
