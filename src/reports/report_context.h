// What every printout and preview of a record-loop report shares: the
// ReportContext (private variables the report's own functions read and
// assign, dynamically scoped), the report cargo, the report's callbacks
// found by name (prefix + report name) and the default hooks that a
// program replaces by registering a function of the same name.
//
// ReportContext: T ("D" paper, "E" screen), LW (line on the page, the line
// callbacks advance it), LS (page), LP (records printed), NZ (the report
// name, suffix of the callback names), ZBS (NZ kept for nested use), TWYB
// (" "; the start hook may set "R" or CHR(27) to cancel).
//
// Registered here: SETCARGODR and the empty hooks STARTWYDR, ENDWYDR,
// KONWYDR, WYDSZUK, STARTGR, LSPEC (answers ""), W_FORM1 and JESTESC.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "xbase/value.h"

namespace qor {

// The report cargo: one value kept by the engine.
xb::Value& ReportCargo();
// SETCARGODR: answers the cargo; a non-NIL value replaces it.
xb::Value SetCargoDr(const xb::Value& v = {});

// Keeps the cargo from its construction and puts it back at its end: a
// printout or preview leaves the cargo as it found it.
class CargoKeeper {
 public:
  CargoKeeper() : kept_(ReportCargo()) {}
  ~CargoKeeper() { ReportCargo() = kept_; }
  CargoKeeper(const CargoKeeper&) = delete;
  CargoKeeper& operator=(const CargoKeeper&) = delete;

 private:
  xb::Value kept_;
};

// Declares the ReportContext in the current private scope (the caller
// opens it): NZ from the caller's ZBS when a text, else its NT when one is
// visible, else NIL.
void DeclareReportContext(const char* kind);
// NZ as a text ("" when it is none).
std::string ReportName();

// Calls prefix + NZ with args and the cargo by reference. A callback the
// report does not define: with required, the runtime's "undefined
// function" error; without, nothing (NIL).
xb::Value ReportCallback(std::string_view prefix, std::initializer_list<xb::Value> args, bool required = true);

// Calls a hook by name (the empty default or the program's own).
void CallHook(std::string_view name);
// Calls the function a text variable names (trimmed); false, calling
// nothing, for a non-text or a blank text.
bool CallNamed(const xb::Value& name);
// CallNamed, or else evaluates a block; false when how is neither (the
// caller then runs its own default).
bool CallNamedOrBlock(const xb::Value& how);
// After STARTWYDR: whether TWYB asks to cancel ("R" or CHR(27)); TWYB is
// then "R".
bool CancelledByStartHook();

// A number variable of the context (LW, LS, LP ...), 0 when it is none.
int ContextInt(std::string_view name);
void SetContextInt(std::string_view name, int value);
// The report's next line: LW + 1, and the output position (WINDEVPOS) there
// at column col.
void NextReportLine(int col = 0);

}  // namespace qor
