// The transfer-form exchange file: instead of a bank file, a list of
// transfer orders written for the suite's separate form program as an INI
// file of form sections (".DTA", code page 852), the writer of the bank
// standard "Qor Druk". The directory proposed is the form program's
// exchange directory from its QSPARAM.INI, else the bank's export directory.
//
// The file: [formularze] count = n, then [form_1] ... [form_n], each with
// qor_ident (the payee), symbol (the print format), edit, calc, CodePage and
// the transfer's elements under "P" + a number of the column map.
//
// Registered: QOREKSPORT, QORWRITETO, READFILENAME, CHECKFILE, READFORMPRZ,
// SETFPRZ4, GETDTAPATH.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// The print formats the form program knows, and the one it gets by default.
inline constexpr const char* kDtaFormats[] = {"BPW_1", "BPW2_1", "BPW4_1"};
inline constexpr const char* kDefaultDtaFormat = "BPW4_1";

// SETFPRZ4: sets the session's print format when it is one of the three;
// answers the one before ("" while none has been chosen).
std::string SetFPrz4(const std::string& format);
// READFORMPRZ: asks for the print format (a choice takes effect at once;
// accepted as offered, the offered one is taken).
void ReadFormPrz();
// Forgets the session's print format (tests).
void ResetDtaFormat();
// GETDTAPATH: DirVexa of the current data set from QSPARAM.INI; NIL when
// the file cannot be opened.
xb::Value GetDtaPath();
// CHECKFILE: the file name checked (the extension added); an existing file
// is erased only when the user says so.
bool CheckFile(std::string* name, bool required, const std::string& extension);
// READFILENAME: asks for the name of the file, proposing one in the form
// program's directory (or the bank's export directory); true when accepted.
bool ReadFileName(std::string* name, const std::string& bank);
// QORWRITETO: writes the file; answers the number of form sections written
// (0 when it could not be written).
int QorWriteTo(const xb::Value& transfers, const std::string& file, bool collective, const xb::Value& attachment);
// QOREKSPORT: the writer of "Qor Druk"; *count the sections written.
bool QorEksport(const xb::Value& transfers, int* count, bool collective, const xb::Value& attachment);

}  // namespace qor
