// The one clock of the runtime: DATE(), TIME(), SECONDS() and the waits of
// the console read it. Tests set it; then waits advance it instead of sleeping.
#pragma once

#include <cstdint>

#include "xbase/value.h"

namespace xb {

struct ClockNow {
  DayNumber day;       // Julian day number
  double seconds;      // since midnight, with fractions
};

ClockNow Now();

// Fixes the clock at a given day and second (tests); waits then advance it.
void SetFixedClock(DayNumber day, double seconds);
// Back to the system clock.
void UseSystemClock();
bool ClockIsFixed();
// Waits that long: sleeps on the system clock, advances a fixed one.
void Sleep(double seconds);

// Julian day number of a calendar date and back (proleptic Gregorian).
DayNumber DayFromDate(int year, int month, int day);
void DateFromDay(DayNumber d, int* year, int* month, int* day);

}  // namespace xb
