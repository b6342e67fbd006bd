/*
 * Answers the current Julian day and seconds since local midnight, taken from the system clock or
 * from a fixed value that tests set, and converts between day numbers and Gregorian dates. While
 * the fixed clock behind F() is on, Now() returns it unchanged and Sleep() advances it instead of
 * waiting.
 */
#include "xbase/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace xb {
namespace {

struct Fixed {
  bool on = false;
  DayNumber day = 0;
  double seconds = 0;
};

Fixed& F() {
  static Fixed f;
  return f;
}

}  // namespace

DayNumber DayFromDate(int y, int m, int d) {
  // Julian day number of a Gregorian calendar date.
  int64_t a = (14 - m) / 12;
  // a is 1 for January and February and 0 otherwise, so the year is counted from March and a leap
  // day falls at its end: month 1 gives mm = 10 and yy = year + 4799, month 3 gives mm = 0.
  int64_t yy = static_cast<int64_t>(y) + 4800 - a;
  int64_t mm = m + 12 * a - 3;
  return static_cast<DayNumber>(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

void DateFromDay(DayNumber jd, int* year, int* month, int* day) {
  // In 64 bits: a day number from date arithmetic may be near the int range.
  int64_t a = static_cast<int64_t>(jd) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int>(m + 3 - 12 * (m / 10));
  *year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

ClockNow Now() {
  if (F().on) return {F().day, F().seconds};
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto frac = std::chrono::duration<double>(now.time_since_epoch()).count();
  // Keeps only the sub-second part of the epoch time, which the local time from to_time_t drops.
  frac -= static_cast<double>(static_cast<long long>(frac));
  return {DayFromDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
          tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + frac};
}

void SetFixedClock(DayNumber day, double seconds) { F() = {true, day, seconds}; }
void UseSystemClock() { F().on = false; }
bool ClockIsFixed() { return F().on; }

void Sleep(double seconds) {
  if (seconds <= 0) return;
  if (F().on) {
    F().seconds += seconds;
    // Carries whole days: 86000 seconds plus a 1000-second wait leaves 600 seconds on the next
    // day.
    while (F().seconds >= 86400) {
      F().seconds -= 86400;
      ++F().day;
    }
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace xb
