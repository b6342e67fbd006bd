// The functions that the catalogue's index keys and field initialisers call
// by name. Key functions (CYFRY, RK1DOBR) are part of the on-disk contract:
// every program that maintains those indexes must compute the same keys.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor::catalogue {

// CYFRY(text): the digits of text in order, padded with blanks (or cut) to 80.
std::string Cyfry(const std::string& text);

// RK1DOBR(date, identifier, kind): year of the date (four characters),
// the identifier padded or cut to 3, then the kind.
std::string Rk1Dobr(const xb::Value& date, const xb::Value& ident, const xb::Value& kind);

// LAST_DAY(year, month): "28" to "31" (a year divisible by 4 is a leap year).
std::string LastDay(const std::string& year, const std::string& month);

// WST_DATA("yymmdd"): the date in the session's date format when its year
// text starts with "9" or "0" (1990 to 2009), else the empty date.
xb::Value WstData(const std::string& yymmdd);

// WEZ_DATA("yyyymm"): the last day of that month (months past "12" are December).
xb::Value WezData(const std::string& yyyymm);

}  // namespace qor::catalogue
