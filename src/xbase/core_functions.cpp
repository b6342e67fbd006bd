// The runtime core's functions by name: call stack, error handling, the
// environment and memory variables reached by name.
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace xb {
namespace {

constexpr const char* kVersionText = "QORADM xBase runtime 1.0";

int Level(const Value& v) { return v.IsNumber() && v.AsNumber() > 0 ? static_cast<int>(v.AsNumber()) : 0; }

// The names given to the __MV functions: texts, or arrays of texts, in any
// number of arguments.
std::vector<std::string> NamesOf(Args& a) {
  std::vector<std::string> out;
  auto add = [&](const Value& v) {
    if (v.IsText() && !v.AsText().empty()) out.push_back(v.AsText());
  };
  for (size_t i = 0; i < a.Count(); ++i) {
    if (Array* arr = a[i].AsArray()) {
      for (const Value& item : arr->items) add(item);
    } else {
      add(a[i]);
    }
  }
  return out;
}

Value NoVariable(const std::string& name) {
  return RaiseSubstitute(EG_NOVAR, 1003, "Variable does not exist", name, {Value(name)});
}

// MEMORY(n): free memory in kilobytes, for the error report and the status box.
Value Memory(Args& a) {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  double kb = pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) / 1024.0 : 0;
  int kind = Level(a[0]);
  // 0 texts, 1 largest block, 2 run area: what is free; 3 and up: swap and
  // extended memory figures, reported as the same free total.
  (void)kind;
  return Value(std::floor(kb), 0, 0);
}

Value ErrorNew(Args& a) {
  auto e = std::make_shared<ErrorObject>();
  e->subSystem = a[0].IsText() ? a[0].AsText() : "";
  e->genCode = a[1].IsNumber() ? static_cast<int>(a[1].AsNumber()) : 0;
  e->subCode = a[2].IsNumber() ? static_cast<int>(a[2].AsNumber()) : 0;
  e->operation = a[3].IsText() ? a[3].AsText() : "";
  e->description = a[4].IsText() ? a[4].AsText() : "";
  if (a[5].IsArray()) e->args = a[5];
  e->severity = ES_ERROR;
  return Value(ObjectRef(e));
}

const FunctionRegistrar kCoreFunctions({
    {"PROCNAME", [](Args& a) { return Value(ProcName(Level(a[0]))); }},
    {"PROCLINE", [](Args& a) { return Value(ProcLine(Level(a[0]))); }},
    // ERRORBLOCK([block]): the handler block; with a block installs it and
    // answers the previous one.
    {"ERRORBLOCK",
     [](Args& a) {
       if (a[0].IsBlock()) return SetErrorBlock(a[0]);
       return ErrorBlock();
     }},
    {"BREAK", [](Args& a) -> Value { throw BreakSignal{a[0]}; }},
    {"ERRORNEW", ErrorNew},
    // GETENV(name[, default]): the environment variable in code page 852.
    {"GETENV",
     [](Args& a) {
       const char* v = a[0].IsText() ? std::getenv(a[0].AsText().c_str()) : nullptr;
       if (!v) return a[1].IsText() ? a[1] : Value("");
       return Value(Cp852(v));
     }},
    {"GETE",
     [](Args& a) {
       const char* v = a[0].IsText() ? std::getenv(a[0].AsText().c_str()) : nullptr;
       return v ? Value(Cp852(v)) : Value("");
     }},
    {"VERSION", [](Args&) { return Value(kVersionText); }},
    {"OS", [](Args&) { return Value("Linux"); }},
    {"MEMORY", Memory},
    // Memory variables by name.
    {"__MVPUBLIC",
     [](Args& a) {
       for (const std::string& n : NamesOf(a)) DeclarePublic(n);
       return Value();
     }},
    {"__MVPRIVATE",
     [](Args& a) {
       for (const std::string& n : NamesOf(a)) DeclarePrivate(n);
       return Value();
     }},
    {"__MVXRELEASE",
     [](Args& a) {
       for (const std::string& n : NamesOf(a)) ReleaseVar(n);
       return Value();
     }},
    // __MVRELEASE(mask, like): RELEASE ALL [LIKE | EXCEPT mask] of the
    // current routine's privates.
    {"__MVRELEASE",
     [](Args& a) {
       std::string mask = a[0].IsText() && !a[0].AsText().empty() ? a[0].AsText() : "*";
       ReleaseMatching(mask, a[1].IsLogical() ? a[1].AsLogical() : true);
       return Value();
     }},
    {"__MVEXIST", [](Args& a) { return Value(a[0].IsText() && FindVar(a[0].AsText()) != nullptr); }},
    {"__MVGET",
     [](Args& a) {
       std::string name = a[0].AsText();
       if (Value* v = FindVar(name)) return *v;
       return NoVariable(name);
     }},
    // __MVPUT(name, value): assigns the visible variable, or creates a private.
    {"__MVPUT",
     [](Args& a) {
       if (!a[0].IsText() || a[0].AsText().empty()) return RaiseSubstitute(EG_ARG, 3010, "Argument error", "__MVPUT");
       return AssignVar(a[0].AsText(), a[1]);
     }},
});

}  // namespace
}  // namespace xb
