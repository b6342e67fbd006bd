// Currencies and exchange rates: the currency of a date and of the data set,
// the print currency, the currency list of drop-down fields, the rate of a
// currency on a date (with the dialog for a missing rate) and conversions.
// Currencies are the table WKD (15), rates the table WKR (16).
#pragma once

#include <string>

#include "xbase/value.h"
#include "xbase/workarea.h"

namespace qor {

// The new złoty, base of every rate, and the old złoty worth 0.0001 of it.
inline constexpr const char* kNewZloty = "ZLN";
inline constexpr const char* kOldZloty = "ZLS";
inline constexpr double kOldZlotyRate = 0.0001;

// Rate types: average unless a logical; true selling, false buying.
enum class RateType { kAverage, kSelling, kBuying };
RateType RateTypeOf(const xb::Value& v);

// WALDOKUMENTU: "ZLS" before 1995.01.01, "ZLN" from that day.
std::string CurrencyOfDate(xb::DayNumber day);
// WALDOMYSLNA: the current data set's currency, else the currency of today.
std::string DefaultCurrency();
// NAZWAWALUTY: the currency's short name from WKD, the code itself when none.
std::string CurrencyShortName(const std::string& code);

// The rate tables' fields, codes and the mode the lookups open them with.
inline constexpr int kCurrencyTable = 15;  // WKD
inline constexpr int kRateTable = 16;      // WKR
inline constexpr const char* kCurrencyAlias = "WKD";
inline constexpr const char* kRateAlias = "WKR";
inline constexpr const char* kLookupMode = "OHP";

// A currency code as WKR keys it (WALUTA C 3): cut or padded to three.
std::string CurrencyKey(const std::string& code);
// SEEKWAL on an open WKR: positions it on the code's latest rate on or before
// day (order 1: currency + descending date); true when that row is of the code.
bool SeekRate(xb::WorkArea& wkr, const std::string& code, xb::DayNumber day);
// KURSTYP: the rate of a type from the current WKR row.
double RowRate(xb::WorkArea& wkr, RateType type);
// ADDKURS: the missing-rate dialog over the open WKR; true when a rate was stored.
bool AskMissingRate(const std::string& code, xb::DayNumber day);

// WALWYDRUKU: the print currency (the default currency at its first use);
// SetPrintCurrency answers the one before.
std::string PrintCurrency();
std::string SetPrintCurrency(const std::string& code);

// WALUTYLISTA: the DropDownChoices of the currencies {captions, codes, default index}.
xb::Value CurrencyChoices(const xb::Value& code, bool without_table);

// KURSPOBIERZ: the rate per single unit of `code` on `day` (0: today), asking
// for a missing rate. True when found; *rate stays 1 when not.
bool FetchRate(double* rate, const std::string& code, xb::DayNumber day, RateType type);

// VALKURSKURS / KURS_KURS: amount * (rate1 / unit1) / (rate2 / unit2); a rate
// or unit that is no number counts as 1, a division by zero gives 0.
double ConvertAmount(const xb::Value& amount, const xb::Value& rate1, const xb::Value& rate2,
                     const xb::Value& unit1, const xb::Value& unit2);
double ConvertAmountRounded(const xb::Value& amount, const xb::Value& rate1, const xb::Value& rate2,
                            const xb::Value& unit1, const xb::Value& unit2);

}  // namespace qor
