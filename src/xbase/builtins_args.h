// Helpers shared by the builtin function files: reading arguments and
// raising the argument error the runtime raises for a wrong one.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/value.h"

namespace xb::builtin {

// Raises EG_ARG ("Argument error") with the function's name as the operation
// and the call's arguments; returns what the error handler substitutes.
inline Value ArgError(const char* function, int subcode, const Args& a) {
  std::vector<Value> ops;
  ops.reserve(a.Count());
  for (size_t i = 0; i < a.Count(); ++i) ops.push_back(a[i]);
  return RaiseSubstitute(EG_ARG, subcode, "Argument error", function, std::move(ops));
}

// A number argument as an integer (truncated toward zero, clamped to the
// int range); def when the argument is not a number.
inline long long IntArg(const Value& v, long long def) {
  if (!v.IsNumber()) return def;
  double d = v.AsNumber();
  if (!std::isfinite(d)) return def;
  if (d > 9e15) return 9'000'000'000'000'000LL;
  if (d < -9e15) return -9'000'000'000'000'000LL;
  return static_cast<long long>(d);
}

// A number as a result: a whole number carries no decimals of its own.
inline Value Whole(double n) { return Value(n, 0, 0); }

}  // namespace xb::builtin
