// Small utilities every subsystem uses: decimal rounding and comparison,
// date periods, bit sets, path texts, per-module file names, the report line
// layout. The functions of the system keep their names and are registered by
// name; the typed forms here are for C++ callers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace util {

// N(): value rounded to `decimals` (<= 0: whole numbers) by formatting it
// with a picture of 20 integer digits and reading it back; a value with
// more than 20 integer digits gives 0.
double RoundToPicture(double value, int decimals);
// XROUND(): half away from zero, safe from the representation error of
// decimal fractions (2.675 -> 2.68, 1.005 -> 1.01). Decimals above 16 count as 16.
double XRound(double value, int decimals);
// EQ/GT/GE at `decimals` (RoundToPicture of both).
bool DecimalEq(double a, double b, int decimals = 2);
bool DecimalGt(double a, double b, int decimals = 2);

// Date periods; each gives the empty date (0) for the empty date.
xb::DayNumber BeginMonth(xb::DayNumber d);
xb::DayNumber EndMonth(xb::DayNumber d);
xb::DayNumber BeginWeek(xb::DayNumber d);     // the Sunday on or before d
xb::DayNumber EndWeek(xb::DayNumber d);       // the Friday on or after d; a Saturday stays
xb::DayNumber BeginQuarter(xb::DayNumber d);
xb::DayNumber EndQuarter(xb::DayNumber d);
xb::DayNumber BeginTenDays(xb::DayNumber d);  // day 1, 11 or 21
xb::DayNumber EndTenDays(xb::DayNumber d);    // day 10, 20 or the month's last

// Bit sets: numbers taken as 32-bit sets.
uint32_t BitsOf(const xb::Value& v);
std::string BitsToText(uint32_t bits);     // 4 bytes, little-endian
uint32_t BitsFromText(std::string_view s);  // missing bytes count as 0

// PATHSLASH(): trimmed, with "\" added unless empty or ending in "\" or ":".
std::string PathSlash(std::string_view path);
// PATHEXIST(): the directory exists (a drive alone: its current directory).
bool PathExists(std::string_view path);
// PATHACCESIBLE(): a file can be created and erased in the directory.
bool PathAccessible(std::string_view path);
// PATHPREPARE(): creates every missing level; true when all exist at the end.
bool PathPrepare(std::string_view path);
// DRIVENAME(): the upper-case first letter of a text, else the current drive.
std::string DriveName(const xb::Value& x);
// The name cut or padded to 8 characters, trailing blanks dropped.
std::string First8(std::string_view name);

// XTYPE(): the type letter of the value of an expression text, evaluated
// under guarded execution; "U" for a non-text, an empty text, or a text that
// does not compile or fails, with *problem saying why.
std::string ExpressionType(const xb::Value& text, std::string* problem);

// EMPTY() as the runtime answers it.
bool IsEmptyValue(const xb::Value& v);

// Report line layout: columns of a width and an alignment.
struct OutlineColumn {
  int width = 0;
  bool right = false;
};
// A layout from its xBase form: {width, alignment} pairs or plain numbers
// (negative: right-aligned of the absolute width).
std::vector<OutlineColumn> LayoutFromValue(const xb::Value& layout);
xb::Value LayoutToValue(const std::vector<OutlineColumn>& layout);
// The column texts of one line (YOUTLINE before joining).
std::vector<std::string> OutlineCells(const std::vector<OutlineColumn>& layout, const xb::Value& values, char separator);

}  // namespace util
