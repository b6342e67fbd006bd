// Arbitrary bytes as an expression text: compiling never crashes, and what
// compiles evaluates under a guard whose error handler breaks out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/gc.h"
#include "xbase/memvar.h"

namespace {

// Functions a fuzzed text may call: those without effects outside the
// process and without unbounded output. Every other registered function is
// replaced by a stub, so that no input erases files or waits for a key.
const char* const kAllowed[] = {
    "EVAL", "IIF",  "IF",   "TYPE", "UPPER", "LOWER", "SUBSTR", "STR", "LEN", "LEFT", "RIGHT",
    "AT",   "TRIM", "RTRIM", "LTRIM", "ALLTRIM", "VAL", "INT", "ABS", "ROUND", "CHR", "ASC", "MIN", "MAX",
};

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const std::string& name : xb::FunctionNames()) {
    bool allowed = false;
    for (const char* a : kAllowed) allowed = allowed || name == a;
    if (!allowed) xb::RegisterFunction(name, [](xb::Args&) { return xb::Value(); });
  }
  xb::DeclarePublic("A") = xb::Value(1);
  xb::DeclarePublic("B") = xb::Value("text");
  xb::DeclarePublic("C") = xb::Value::FromItems({xb::Value(1), xb::Value("x")});
  xb::DeclarePublic("M") = xb::Value("A+1");
  xb::SetErrorBlock(xb::Value(xb::MakeNativeBlock([](xb::Args& a) -> xb::Value { throw xb::BreakSignal{a[0]}; })));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  xb::CompileResult r = xb::Compile(text);
  if (!r) {
    if (!r.error) __builtin_trap();
    return 0;
  }
  {
    xb::PrivateScope scope;  // assignments create privates that end here
    xb::Guard([&] {
      xb::Value v = r.expr->Eval();
      // Blocks made by the text are called too.
      if (v.IsBlock()) return xb::EvalBlock(v, {xb::Value(1), xb::Value("a")});
      return v;
    });
  }
  // Structures the text made hold themselves ({} with AADD(a, a)): freed as
  // at the end of a run, so that what the leak checker finds is a real leak.
  xb::gc::Collect();
  return 0;
}
