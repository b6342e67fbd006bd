// The report context, the cargo, callbacks by name and the default hooks.
#include "reports/report_context.h"

#include <cmath>

#include "reports/report_util.h"
#include "util/text_trim.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {

using xb::Args;
using xb::Value;

// One cargo is shared by every report callback; it is allocated on first use and never freed.
Value& ReportCargo() {
  static Value* cargo = new Value;
  return *cargo;
}

// Returns the cargo as it was. A nil argument only reads it.
Value SetCargoDr(const Value& v) {
  Value before = ReportCargo();
  if (!v.IsNil()) ReportCargo() = v;
  return before;
}

// The name comes from ZBS when that is text, otherwise from NT of any type; with neither, NZ and
// ZBS are nil.
void DeclareReportContext(const char* kind) {
  Value name;
  const Value* zbs = xb::FindVar("ZBS");
  if (zbs && zbs->IsText()) name = *zbs;
  else if (const Value* nt = xb::FindVar("NT")) name = *nt;
  xb::DeclarePrivate("T") = Value(kind);
  xb::DeclarePrivate("LW") = Value(1);
  xb::DeclarePrivate("LS") = Value(1);
  xb::DeclarePrivate("LP") = Value(0);
  xb::DeclarePrivate("NZ") = name;
  xb::DeclarePrivate("ZBS") = name;
  xb::DeclarePrivate("TWYB") = Value(" ");
}

std::string ReportName() { return rep::VarText("NZ"); }

// The callback's name is the prefix followed by NZ. An optional one that does not exist gives nil,
// and the cargo goes last by reference, so the callback can replace it.
Value ReportCallback(std::string_view prefix, std::initializer_list<Value> args, bool required) {
  std::string name = std::string(prefix) + ReportName();
  if (!required && !xb::FindFunction(name)) return Value();
  xb::ArgList list;
  for (const Value& v : args) list.Add(v);
  list.AddRef(&ReportCargo());
  Args view = list.View();
  return xb::CallFunction(name, view);
}

void CallHook(std::string_view name) { xb::CallFunction(name, {}); }

// A name that is blank after trimming calls nothing and gives false.
bool CallNamed(const Value& name) {
  if (!name.IsText()) return false;
  std::string fn = Trim(name.AsText());
  if (fn.empty()) return false;
  xb::CallFunction(fn, {});
  return true;
}

bool CallNamedOrBlock(const Value& how) {
  if (CallNamed(how)) return true;
  if (!how.IsBlock()) return false;
  xb::EvalBlock(how);
  return true;
}

bool CancelledByStartHook() {
  Value* t = xb::FindVar("TWYB");
  if (!t || !t->IsText()) return false;
  // "R" or the ESC character both mean cancelled, and TWYB is left as "R".
  if (t->AsText() == "R" || t->AsText() == "\x1b") {
    *t = Value("R");
    return true;
  }
  return false;
}

int ContextInt(std::string_view name) { return rep::VarInt(name, 0); }

void SetContextInt(std::string_view name, int value) { xb::AssignVar(name, Value(value)); }

// LW is advanced before the device is positioned, so the new row is written at once.
void NextReportLine(int col) {
  int lw = ContextInt("LW") + 1;
  SetContextInt("LW", lw);
  xb::CallFunction("WINDEVPOS", {Value(lw), Value(col)});
}

namespace {

Value Empty(Args&) { return Value(); }

const xb::FunctionRegistrar kRegistrar(
    {
        {"SETCARGODR", [](Args& a) { return SetCargoDr(a[0]); }},
        // The hooks a program may replace with a function of its own name.
        {"STARTWYDR", Empty},
        {"ENDWYDR", Empty},
        {"KONWYDR", Empty},
        {"WYDSZUK", Empty},
        {"STARTGR", Empty},
        {"LSPEC", [](Args&) { return Value(""); }},
        {"W_FORM1", Empty},
        {"JESTESC", Empty},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
