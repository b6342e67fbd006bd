// The runtime's date and time functions: DATE, DTOS, STOD, DTOC, CTOD, YEAR,
// MONTH, DAY, DOW, CDOW, CMONTH, TIME, SECONDS, ELAPTIME. Dates show under
// SET DATE FORMAT; two-digit years read back within SET EPOCH's century.
// The clock is the runtime's one clock (clock.h), which tests fix.
#include <cmath>
#include <cstdio>
#include <string>

#include "xbase/builtins_args.h"
#include "xbase/clock.h"
#include "xbase/numfmt.h"

namespace xb {
namespace {

using builtin::ArgError;

constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// A part of a date; 0 for the empty date.
struct Parts {
  int y = 0, m = 0, d = 0;
};

Parts PartsOf(DayNumber day) {
  Parts p;
  if (day > 0) DateFromDay(day, &p.y, &p.m, &p.d);
  if (p.m < 1 || p.m > 12) p = Parts{};
  return p;
}

// 1 = Sunday ... 7 = Saturday; 0 for the empty date.
int DayOfWeek(DayNumber day) { return day > 0 ? static_cast<int>((int64_t{day} + 1) % 7) + 1 : 0; }

Value DatePart(Args& a, const char* fn, int subcode, int width, int Parts::*field) {
  if (!a[0].IsDate()) return ArgError(fn, subcode, a);
  return Value(static_cast<double>(PartsOf(a[0].AsDate()).*field), width, 0);
}

Value Dtos(Args& a) {
  if (!a[0].IsDate()) return ArgError("DTOS", 1120, a);
  return Value(DateToDtos(a[0].AsDate()));
}

Value Stod(Args& a) {
  if (!a[0].IsText()) return Value::Date(0);
  return Value::Date(DtosToDate(a[0].AsText()));
}

Value Dtoc(Args& a) {
  if (!a[0].IsDate()) return ArgError("DTOC", 1118, a);
  return Value(DateToText(a[0].AsDate()));
}

Value Ctod(Args& a) {
  if (!a[0].IsText()) return ArgError("CTOD", 1119, a);
  return Value::Date(TextToDate(a[0].AsText()));
}

Value Dow(Args& a) {
  if (!a[0].IsDate()) return ArgError("DOW", 1115, a);
  return Value(static_cast<double>(DayOfWeek(a[0].AsDate())), 3, 0);
}

Value Cdow(Args& a) {
  if (!a[0].IsDate()) return ArgError("CDOW", 1117, a);
  int w = DayOfWeek(a[0].AsDate());
  return Value(w >= 1 && w <= 7 ? std::string(kDayNames[w - 1]) : std::string());
}

Value Cmonth(Args& a) {
  if (!a[0].IsDate()) return ArgError("CMONTH", 1116, a);
  int m = PartsOf(a[0].AsDate()).m;
  return Value(m >= 1 && m <= 12 ? std::string(kMonthNames[m - 1]) : std::string());
}

std::string ClockText(double seconds) {
  long s = static_cast<long>(std::floor(seconds));
  s %= 86400;
  if (s < 0) s += 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

// Seconds since midnight of a "hh:mm:ss" text (missing parts count as 0).
long SecondsOf(const std::string& t) {
  long parts[3] = {0, 0, 0};
  int k = 0;
  for (size_t i = 0; i < t.size() && k < 3; ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      if (parts[k] < 1'000'000) parts[k] = parts[k] * 10 + (c - '0');
    } else if (c == ':') {
      ++k;
    }
  }
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// ELAPTIME(start, end): the time from start to end, across midnight when end is earlier.
Value Elaptime(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return ArgError("ELAPTIME", 1120, a);
  long d = SecondsOf(a[1].AsText()) - SecondsOf(a[0].AsText());
  if (d < 0) d += 86400;
  return Value(ClockText(static_cast<double>(d)));
}

// Each of these only reads its arguments and runs no program code (pure).
const FunctionRegistrar kDate({
    {"DATE", [](Args&) { return Value::Date(Now().day); }, true},
    {"DTOS", Dtos, true},
    {"STOD", Stod, true},
    {"DTOC", Dtoc, true},
    {"CTOD", Ctod, true},
    {"YEAR", [](Args& a) { return DatePart(a, "YEAR", 1112, 5, &Parts::y); }, true},
    {"MONTH", [](Args& a) { return DatePart(a, "MONTH", 1113, 3, &Parts::m); }, true},
    {"DAY", [](Args& a) { return DatePart(a, "DAY", 1114, 3, &Parts::d); }, true},
    {"DOW", Dow, true},
    {"CDOW", Cdow, true},
    {"CMONTH", Cmonth, true},
    {"TIME", [](Args&) { return Value(ClockText(Now().seconds)); }, true},
    {"SECONDS", [](Args&) { return Value(std::floor(Now().seconds * 100) / 100, 0, 2); }, true},
    {"ELAPTIME", Elaptime, true},
});

}  // namespace
}  // namespace xb
