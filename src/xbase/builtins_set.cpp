// SET(n [, value]) over the runtime's settings, and __SETCENTURY for the
// SET CENTURY command.
#include <string>

#include "xbase/builtins_args.h"
#include "xbase/cp852.h"
#include "xbase/settings.h"

namespace xb {
namespace {

using builtin::IntArg;

// "ON"/"OFF" (any case, blanks around) as a logical; other texts give -1.
int OnOff(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  size_t e = s.find_last_not_of(' ');
  if (b == std::string::npos) return -1;
  std::string u = Upper(s.substr(b, e - b + 1));
  if (u == "ON") return 1;
  if (u == "OFF") return 0;
  return -1;
}

// The new value in the kind the setting holds; NIL when it does not fit
// (the setting then stays as it is).
Value Coerce(int id, const Value& current, const Value& v) {
  if (current.IsLogical()) {
    if (v.IsLogical()) return v;
    if (v.IsText()) {
      int b = OnOff(v.AsText());
      if (b >= 0) return Value(b == 1);
    }
    return Value();
  }
  if (current.IsNumber()) {
    if (!v.IsNumber()) return Value();
    long long n = IntArg(v, 0);
    if (id == _SET_DECIMALS) n = n < 0 ? 0 : n > 60 ? 60 : n;
    if (id == _SET_EPOCH) n = n < 0 ? 0 : n > 9899 ? 9899 : n;
    return builtin::Whole(static_cast<double>(n));
  }
  if (current.IsText()) return v.IsText() ? v : Value();
  return v;
}

Value SetFn(Args& a) {
  if (!a[0].IsNumber()) return Value();
  long long n = IntArg(a[0], 0);
  if (n < 1 || n > _SET_COUNT) return Value();
  int id = static_cast<int>(n);
  Value prev = GetSetting(id);
  if (a.Count() >= 2 && !a[1].IsNil()) {
    Value v = Coerce(id, prev, a[1]);
    if (!v.IsNil()) SetSetting(id, std::move(v));
  }
  return prev;
}

Value SetCenturyFn(Args& a) {
  bool was = CenturyOn();
  const Value& v = a[0];
  if (v.IsLogical()) {
    SetCentury(v.AsLogical());
  } else if (v.IsText() && OnOff(v.AsText()) >= 0) {
    SetCentury(OnOff(v.AsText()) == 1);
  }
  return Value(was);
}

const FunctionRegistrar kSet({
    {"SET", SetFn},
    {"__SETCENTURY", SetCenturyFn},
});

}  // namespace
}  // namespace xb
