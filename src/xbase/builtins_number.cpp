// The runtime's number functions: INT, ROUND, ABS, MIN, MAX, MOD, SQRT, LOG,
// EXP, FLOOR, CEILING, and the conversions STR, STRZERO, VAL and TRANSFORM
// (their formatting lives in numfmt.cpp).
#include <algorithm>
#include <cmath>
#include <string>

#include "xbase/builtins_args.h"
#include "xbase/numfmt.h"

namespace xb {
namespace {

using builtin::ArgError;
using builtin::IntArg;
using builtin::Whole;

Value Int(Args& a) {
  if (!a[0].IsNumber()) return ArgError("INT", 1090, a);
  return Whole(std::trunc(a[0].AsNumber()));
}

Value Round(Args& a) {
  if (!a[0].IsNumber() || !a[1].IsNumber()) return ArgError("ROUND", 1094, a);
  int d = static_cast<int>(std::clamp<long long>(IntArg(a[1], 0), -60, 60));
  return Value(RoundHalfAway(a[0].AsNumber(), d), 0, d < 0 ? 0 : d);
}

Value Abs(Args& a) {
  if (!a[0].IsNumber()) return ArgError("ABS", 1089, a);
  Value v = a[0];
  return Value(std::fabs(v.AsNumber()), v.Width(), v.Decimals());
}

Value MinMax(Args& a, bool max) {
  const Value& x = a[0];
  const Value& y = a[1];
  if (x.IsNumber() && y.IsNumber()) {
    bool first = max ? x.AsNumber() >= y.AsNumber() : x.AsNumber() <= y.AsNumber();
    return first ? x : y;
  }
  if (x.IsDate() && y.IsDate()) {
    bool first = max ? x.AsDate() >= y.AsDate() : x.AsDate() <= y.AsDate();
    return first ? x : y;
  }
  if (x.IsLogical() && y.IsLogical()) return Value(max ? (x.AsLogical() || y.AsLogical()) : (x.AsLogical() && y.AsLogical()));
  return ArgError(max ? "MAX" : "MIN", max ? 1093 : 1092, a);
}

// MOD(a, b): the remainder takes the sign of the divisor (MOD(-1, 3) is 2,
// where the % operator gives -1); a divisor of 0 gives the dividend.
Value Mod(Args& a) {
  if (!a[0].IsNumber() || !a[1].IsNumber()) return ArgError("MOD", 1085, a);
  double x = a[0].AsNumber();
  double y = a[1].AsNumber();
  if (y == 0) return a[0];
  double r = std::fmod(x, y);
  if (r != 0 && ((r < 0) != (y < 0))) r += y;
  int d = std::max(a[0].Decimals(), a[1].Decimals());
  return Value(r, 0, d);
}

Value Sqrt(Args& a) {
  if (!a[0].IsNumber()) return ArgError("SQRT", 1097, a);
  double x = a[0].AsNumber();
  return Value(x > 0 ? std::sqrt(x) : 0.0);
}

// LOG of 0 or less has no value: it gives -infinity (shown as asterisks).
Value Log(Args& a) {
  if (!a[0].IsNumber()) return ArgError("LOG", 1095, a);
  double x = a[0].AsNumber();
  return Value(x > 0 ? std::log(x) : -HUGE_VAL);
}

Value Exp(Args& a) {
  if (!a[0].IsNumber()) return ArgError("EXP", 1096, a);
  return Value(std::exp(a[0].AsNumber()));
}

Value Floor(Args& a) {
  if (!a[0].IsNumber()) return ArgError("FLOOR", 1090, a);
  return Whole(std::floor(a[0].AsNumber()));
}

Value Ceiling(Args& a) {
  if (!a[0].IsNumber()) return ArgError("CEILING", 1090, a);
  return Whole(std::ceil(a[0].AsNumber()));
}

// STR(n [, width [, decimals]])
Value Str(Args& a) {
  const Value& n = a[0];
  const Value& width = a[1];
  const Value& decimals = a[2];
  if (!n.IsNumber() || !(width.IsNil() || width.IsNumber()) || !(decimals.IsNil() || decimals.IsNumber()))
    return ArgError("STR", 1099, a);
  if (width.IsNil() && decimals.IsNil()) return Value(StrNumber(n));
  int d = decimals.IsNil() ? 0 : static_cast<int>(std::clamp<long long>(IntArg(decimals, 0), 0, 60));
  int w;
  if (width.IsNil()) {
    int dw, dd;
    DefaultNumberFormat(Value(n.AsNumber(), 0, d), &dw, &dd);
    w = dw;
  } else {
    w = static_cast<int>(std::clamp<long long>(IntArg(width, 0), -1, 4096));
  }
  return Value(StrNumber(n.AsNumber(), w, d));
}

// STRZERO(n [, width [, decimals]]): STR with leading zeros; a minus sign
// goes before them ("-0005").
Value Strzero(Args& a) {
  Value s = Str(a);
  if (!s.IsText()) return s;
  std::string t = s.AsText();
  if (t.find('*') != std::string::npos) return s;
  size_t lead = t.find_first_not_of(' ');
  if (lead == std::string::npos) return s;
  bool neg = t[lead] == '-';
  for (size_t i = 0; i < lead; ++i) t[i] = '0';
  if (neg) {
    t[lead] = '0';
    t[0] = '-';
  }
  return Value(std::move(t));
}

Value Val(Args& a) {
  if (!a[0].IsText()) return ArgError("VAL", 1098, a);
  return ValText(a[0].AsText());
}

Value Transform(Args& a) {
  const Value& v = a[0];
  bool convertible = v.IsText() || v.IsNumber() || v.IsDate() || v.IsLogical();
  if (!convertible || !(a[1].IsNil() || a[1].IsText())) return ArgError("TRANSFORM", 1122, a);
  return Value(TransformValue(v, a[1].AsText()));
}

// Each of these only reads its arguments and runs no program code (pure).
const FunctionRegistrar kNumber({
    {"INT", Int, true},
    {"ROUND", Round, true},
    {"ABS", Abs, true},
    {"MIN", [](Args& a) { return MinMax(a, false); }, true},
    {"MAX", [](Args& a) { return MinMax(a, true); }, true},
    {"MOD", Mod, true},
    {"SQRT", Sqrt, true},
    {"LOG", Log, true},
    {"EXP", Exp, true},
    {"FLOOR", Floor, true},
    {"CEILING", Ceiling, true},
    {"STR", Str, true},
    {"STRZERO", Strzero, true},
    {"VAL", Val, true},
    {"TRANSFORM", Transform, true},
});

}  // namespace
}  // namespace xb
