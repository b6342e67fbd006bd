// Date periods: months, weeks (Sunday to Friday), quarters, ten-day periods.
#include "util/smallutil.h"
#include "xbase/clock.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"

namespace util {
namespace {

struct Ymd {
  int y, m, d;
};

Ymd Split(xb::DayNumber day) {
  Ymd r{};
  xb::DateFromDay(day, &r.y, &r.m, &r.d);
  return r;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The bool adds one day to February in a leap year. A year divisible by 100 is a leap year only
  // when it is also divisible by 400.
  return kDays[m - 1] + (m == 2 && leap);
}

// 0 for Sunday .. 6 for Saturday (Julian day 0 was a Monday).
int WeekDay(xb::DayNumber d) { return static_cast<int>((static_cast<int64_t>(d) + 1) % 7); }

constexpr int kSaturday = 6;
constexpr int kFriday = 5;

}  // namespace

xb::DayNumber BeginMonth(xb::DayNumber d) {
  if (!d) return 0;
  Ymd t = Split(d);
  return xb::DayFromDate(t.y, t.m, 1);
}

xb::DayNumber EndMonth(xb::DayNumber d) {
  if (!d) return 0;
  Ymd t = Split(d);
  return xb::DayFromDate(t.y, t.m, DaysInMonth(t.y, t.m));
}

xb::DayNumber BeginWeek(xb::DayNumber d) { return d ? d - WeekDay(d) : 0; }

xb::DayNumber EndWeek(xb::DayNumber d) {
  if (!d) return 0;
  int w = WeekDay(d);
  // Sunday (0) moves five days on to Friday, Friday (5) stays, and Saturday (6) also stays rather
  // than moving back.
  return w == kSaturday ? d : d + (kFriday - w);
}

xb::DayNumber BeginQuarter(xb::DayNumber d) {
  if (!d) return 0;
  Ymd t = Split(d);
  // Months 4 to 6 all give (m-1)/3*3+1 = 4. EndQuarter adds 3 to the same base instead and gets
  // month 6.
  return xb::DayFromDate(t.y, (t.m - 1) / 3 * 3 + 1, 1);
}

xb::DayNumber EndQuarter(xb::DayNumber d) {
  if (!d) return 0;
  Ymd t = Split(d);
  int m = (t.m - 1) / 3 * 3 + 3;
  return xb::DayFromDate(t.y, m, DaysInMonth(t.y, m));
}

xb::DayNumber BeginTenDays(xb::DayNumber d) {
  if (!d) return 0;
  Ymd t = Split(d);
  // Day 15 lies in 11..20, so its period begins on day 11 and ends on day 20. Days from 21 on end
  // on the month's last day.
  return xb::DayFromDate(t.y, t.m, t.d <= 10 ? 1 : t.d <= 20 ? 11 : 21);
}

xb::DayNumber EndTenDays(xb::DayNumber d) {
  if (!d) return 0;
  Ymd t = Split(d);
  return xb::DayFromDate(t.y, t.m, t.d <= 10 ? 10 : t.d <= 20 ? 20 : DaysInMonth(t.y, t.m));
}

namespace {

using Period = xb::DayNumber (*)(xb::DayNumber);

template <Period f>
xb::Value DateFn(xb::Args& a) {
  // Any non-date argument gives the empty date rather than an error.
  return xb::Value::Date(a[0].IsDate() ? f(a[0].AsDate()) : 0);
}

// DATALL(xValue, cFormat)
xb::Value DATALL(xb::Args& a) {
  // A text is returned untouched, and any other non-date gives an empty text. An empty or non-text
  // format falls back to yyyy.mm.dd.
  if (a[0].IsText()) return a[0];
  if (!a[0].IsDate()) return xb::Value("");
  std::string format = a[1].IsText() && !a[1].AsText().empty() ? a[1].AsText() : "yyyy.mm.dd";
  return xb::Value(xb::DateToText(a[0].AsDate(), format));
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"BEGINMONTH", DateFn<BeginMonth>},
        {"ENDMONTH", DateFn<EndMonth>},
        {"BEGINWEEK", DateFn<BeginWeek>},
        {"ENDWEEK", DateFn<EndWeek>},
        {"BEGINKWART", DateFn<BeginQuarter>},
        {"ENDKWART", DateFn<EndQuarter>},
        {"BOD", DateFn<BeginTenDays>},
        {"EOD", DateFn<EndTenDays>},
        {"DATALL", DATALL},
    },
    /*system=*/true);

}  // namespace
}  // namespace util
