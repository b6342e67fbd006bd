// The administration module itself: its identity and version, the program
// entry QORADM with the administration menu, the end of work, the module
// information, the suite's start routine with the login hand-off, and the
// session user's mail settings. Every function is also registered by its
// own name (TCFGNS, GETMODV, QCFGINFO, QORADM, MENUAD, KONIECPRACY, QORINFO,
// INFO, STARTER, UZYTKOWNIK, READMAILPARAMS ...).
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// --- Identity and version ---------------------------------------------------

std::string ModuleShortName();  // TCFGNS()
std::string ModuleTitle();      // TCFGNSS()
std::string ModuleLongName();   // TCFGNSSS()
// GETMODV(): the external version, then "." and the internal number when set.
std::string ModuleVersion();
// QCFGINFO(): the module information message; the dialog's answer.
int QCfgInfo();
// The maker's lines of the information box and of WIZYTOWKA.
std::string MakerLine();
std::string MakerAddress();

// --- The program ---------------------------------------------------------------

// QORADM(): the main function; returns only by ending the program.
void QorAdm();
// The whole program as the executable runs it: QORADM inside the runtime's
// run (start and exit procedures, QUIT, the error handler). Answers the exit code.
int RunQorAdm();

// Prepares a new installation under the root: \ZQ\INSTAL\UZYTK.DBF with
// user " 0" (ADMIN) without a password and every right, unless the users
// table exists already. False when it cannot be made.
bool NewInstallation();

// KONIECPRACY(): the end-of-work question; true when the program may end.
bool KoniecPracy();

// --- Mail settings -----------------------------------------------------------------

// READMAILPARAMS(): the session user's MailSettings from the registry (the
// defaults, overwritten element by element by what is stored).
void ReadMailParams();
// The current MailSettings (a copy).
xb::Value MailSettings();

}  // namespace qor
