// Currencies and exchange rates.
#include "finance/currency.h"

#include <cmath>

#include "finance/areas_guard.h"
#include "util/smallutil.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

constexpr int kCurrencyTable = 15;  // WKD
constexpr int kRateTable = 16;      // WKR
constexpr const char* kCurrencyAlias = "WKD";
constexpr const char* kRateAlias = "WKR";
constexpr const char* kLookupMode = "OHP";
constexpr int kDataSetCurrency = 21;  // SETDRVRPAR's item: the data set's currency

xb::DayNumber Today() { return xb::Now().day; }

// A rate or unit as the conversion reads it: a number, else 1.
double RateOrOne(const xb::Value& v) { return v.IsNumber() ? v.AsNumber() : 1.0; }

// A division by zero gives 0, as the runtime's does: never inf or NaN.
double Divide(double a, double b) { return b == 0 ? 0.0 : a / b; }

}  // namespace

std::string CurrencyOfDate(xb::DayNumber day) {
  return day < xb::DayFromDate(1995, 1, 1) ? kOldZloty : kNewZloty;
}

std::string DefaultCurrency() {
  if (xb::FindFunction("SETDRVRPAR")) {
    xb::Value v = xb::CallFunction("SETDRVRPAR", {xb::Value(kDataSetCurrency)});
    if (v.IsText() && !fin::AllTrim(v.AsText()).empty()) return v.AsText();
  }
  return CurrencyOfDate(Today());
}

std::string CurrencyShortName(const std::string& code) {
  if (fin::AllTrim(code).empty()) return code;
  fin::SelectedAreaKeeper keep;
  fin::TableUse wkd(kCurrencyTable, kCurrencyAlias, kLookupMode, /*close_after=*/false);
  if (!wkd.ok()) return code;
  xb::WorkArea& a = wkd.area();
  if (!a.Seek(xb::Value(code), false)) return code;
  return fin::TextField(a, "SKROT");
}

RateType RateTypeOf(const xb::Value& v) {
  if (!v.IsLogical()) return RateType::kAverage;
  return v.AsLogical() ? RateType::kSelling : RateType::kBuying;
}

double ConvertAmount(const xb::Value& amount, const xb::Value& rate1, const xb::Value& rate2,
                     const xb::Value& unit1, const xb::Value& unit2) {
  double from = Divide(RateOrOne(rate1), RateOrOne(unit1));
  double to = Divide(RateOrOne(rate2), RateOrOne(unit2));
  return Divide(amount.AsNumber() * from, to);
}

double ConvertAmountRounded(const xb::Value& amount, const xb::Value& rate1, const xb::Value& rate2,
                            const xb::Value& unit1, const xb::Value& unit2) {
  return util::XRound(ConvertAmount(amount, rate1, rate2, unit1, unit2), 2);
}

namespace {

xb::Value Number(double v, int decimals) { return xb::Value(v, 0, decimals); }

// WALDOKUMENTU([dDate])
xb::Value WALDOKUMENTU(xb::Args& a) {
  return xb::Value(CurrencyOfDate(a[0].IsDate() && a[0].AsDate() ? a[0].AsDate() : Today()));
}

// GETEUROP(cCode): the currency's P_EURO, 0 when not found.
xb::Value GETEUROP(xb::Args& a) {
  fin::SelectedAreaKeeper keep;
  fin::TableUse wkd(kCurrencyTable, kCurrencyAlias, kLookupMode);
  if (!wkd.ok() || !wkd.area().Seek(a[0].IsText() ? a[0] : xb::Value(""), false)) return Number(0, 8);
  return fin::Field(wkd.area(), "P_EURO");
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"WALDOKUMENTU", WALDOKUMENTU},
        {"WALDOMYSLNA", [](xb::Args&) { return xb::Value(DefaultCurrency()); }},
        {"NAZWAWALUTY",
         [](xb::Args& a) { return xb::Value(CurrencyShortName(a[0].IsText() ? a[0].AsText() : std::string())); }},
        {"GETEUROP", GETEUROP},
        {"VALKURSKURS", [](xb::Args& a) { return xb::Value(ConvertAmount(a[0], a[1], a[2], a[3], a[4])); }},
        {"KURS_KURS",
         [](xb::Args& a) { return Number(ConvertAmountRounded(a[0], a[1], a[2], a[3], a[4]), 2); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
