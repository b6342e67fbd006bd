// The global error handler and its reports.
//
// ERRORSYS runs as an init procedure of every run (before the main body): it
// installs the error block that calls DEFERROR. DEFERROR settles a division
// by zero (0), a sharing violation on open and a failed append lock (false,
// NETERR() set) and a printer error (a question: retry, redirect to a file,
// or leave the module) and treats every other error as fatal: the login
// record is removed, a row is written to ERRORLOG.DBF, the message with the
// call stack is shown, on request the text report is appended to
// ERRORS.TXT, and the run ends with exit code 1 (QuitSignal; the exit
// procedures run). A file the error names is shown in the installation's
// own form (\ZQ\INSTAL\UZYTKA.NTX) beside its Linux path.
//
// ERREXECUTE and S2B run code under guarded execution: the error object
// comes back to the caller instead of reaching the global handler.
//
// Everything is registered by name as well (DEFERROR, ERREXECUTE, S2B,
// ERRDESC, ERRDOS, ERRDOSDESC, ERRTYPE, CALLSTACK, FRMCALLSTACK,
// PRNREDIRECT, WINDOW, INITPLSET, ERRORSYS, ERRSYSLINK). Functions of other
// subsystems (MYALERT, VEXAOPEN, DBCLOSEANY, ERRRETFILE, TCFGNS, USER_IDENT,
// REGCLEARLOGGEDUSER, ...) are reached by name; those not registered in a
// program count as answering nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/value.h"

namespace qor {

// --- Error texts ---------------------------------------------------------

// ERRDOSDESC: the text of an operating-system (Windows) error code; "" for 0.
std::string ErrDosDesc(int code);
// ERRTYPE: severity word + " " + subsystem + "/" + subsystem code.
std::string ErrType(const xb::ErrorObject& e);
// ERRDESC: description, file name and operation. A Linux path under the root
// is named in the installation's form first, the Linux path after it in
// parentheses ("Open error \ZQ\INSTAL\UZYTK.DBF (/srv/q/ZQ/INSTAL/UZYTK.DBF)").
std::string ErrDesc(const xb::ErrorObject& e);
// ERRDOS: ";" + ERRDOSDESC + " (DOS " + code + ")" (a new dialog line).
std::string ErrDos(const xb::ErrorObject& e);
// The Linux path a file or directory is named by beside its installation
// form, as ERRDESC writes it: " (/srv/q/HOME/JAN/EXPL)", in code page 852.
std::string LinuxPathNote(std::string_view linux_path);
// The same for a stored path, through the path mapping; "" when it maps to none.
std::string HostPathNote(std::string_view stored);

// --- Call stacks ---------------------------------------------------------

struct StackFrame {
  std::string name;
  int line = 0;
};
// The runtime's call stack, innermost routine first (level 0 is the caller
// of this function).
std::vector<StackFrame> CurrentStack();
// CALLSTACK() for the fatal-error message: at most 10 frames, each
// ";" + name padded to 22 + "(" + line + ")" padded to 6.
std::string CallStackText(const std::vector<StackFrame>& frames);

// --- The error report ----------------------------------------------------

// What DEFERROR remembers at the moment the error reached it.
struct ErrorMoment {
  int last_key = 0;
  int row = 0, col = 0;
  bool known = false;                // last_key/row/col were taken
  std::vector<StackFrame> stack;     // from the routine that raised the error outward
};
ErrorMoment TakeErrorMoment();

// The ErrorReport: its seven sections, every line ended with CR LF, without
// the form feed that ends it in ERRORS.TXT. The work-area section and the
// screen are taken now.
std::string ErrorReport(const xb::ErrorObject& e, const ErrorMoment& at);
// The report's work-area section as it stands now (the state dump uses it too).
std::vector<std::string> WorkAreaReportLines();

// The ERROR, LOCATION and OPERATION fields of the error table (before they
// are cut to the fields' widths).
std::string ErrorLogErrorText(const xb::ErrorObject& e);
std::string ErrorLogLocation(const ErrorMoment& at);
std::string ErrorLogOperation(const xb::ErrorObject& e);

// Appends a row for e to ERRORLOG.DBF (table 13 opened with mode "AHPL"),
// then shows "Opis błędu zapisany w ERRORLOG". False, showing nothing, when
// the table cannot be opened or written.
bool WriteErrorLog(const xb::ErrorObject& e, const ErrorMoment& at);
// Appends the report and a form feed to ERRORS.TXT in the current directory
// (created when missing) and says so; "Błąd zapisu." and false when it
// cannot be opened or written.
bool AppendErrorReport(const xb::ErrorObject& e, const ErrorMoment& at);

// --- The handler ---------------------------------------------------------

// The supplier's name the fatal-error message names: QORADM_SUPPLIER from
// the environment, else the default.
std::string SupplierName();

// DEFERROR: the global handler's answer for e (see the top of this file).
// The fatal path and "leave the module" throw xb::QuitSignal.
xb::Value DefError(const xb::ErrorRef& e);

// ERRORSYS: installs the error block calling DEFERROR, prepares the input
// field class (GETSYSPREPARE when registered) and sets the code page.
void ErrorSys();

// INITPLSET and the code page name it sets ("PL852").
void InitPlSet();
const std::string& RuntimeCodePage();

// ERREXECUTE: evaluates block with args under a private error block. On
// success *result is the block's value and NIL is returned; on an error
// *result is NIL and the error object (or the value a BREAK carried) is
// returned. The previous error block is back in place either way.
xb::Value ErrExecute(xb::Value* result, const xb::Value& block, xb::Args& args);

// S2B: the block "{|" + params + "| " + text + " }", or NIL (error set to
// the error object when compiling or evaluating failed). *error is NIL first.
xb::Value S2B(const xb::Value& text, const xb::Value& params, xb::Value* error);

// --- Printer output ------------------------------------------------------

// PRNREDIRECT: asks for a file name and sends printer output to it.
void PrnRedirect();
// "Wyjście z modułu" of the printer error questions: all work areas are
// committed and closed, the session's login record removed and the program
// ends. What fails as the tables are written and closed is asked of no one:
// it goes to standard error naming the file, and the run's exit status says
// it failed (xb::ReportWithoutHandler).
[[noreturn]] void LeaveModule();

// WINDOW: saves the region (returned), blanks it in C_S and draws frame
// nFrame in cColor, else C_R1 for frame 2, else C_R.
std::string Window(int top, int left, int bottom, int right, const xb::Value& frame, const xb::Value& colour);

}  // namespace qor
