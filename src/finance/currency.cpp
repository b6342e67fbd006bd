// Currencies and exchange rates.
#include "finance/currency.h"

#include <cmath>
#include <vector>

#include "finance/areas_guard.h"
#include "util/smallutil.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/index_key.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

// Answers exchange-rate lookups and conversions for the runtime. ZlotyRate settles the two złoty
// codes without any table; SeekRate positions WKR through order 1 (three-character code plus
// descending date) on a code's latest rate on or before a day; PerUnit divides that row's rate by
// its unit. FetchRate chains these and, when the first seek fails, calls the missing-rate dialog
// and seeks again. The registered functions wrap them, defaulting a non-text code to "" and a
// missing or zero date to today, and each lookup restores the selected area through
// SelectedAreaKeeper. The print currency is one static string, filled with the default currency at
// its first read.
constexpr int kDataSetCurrency = 21;  // SETDRVRPAR's item: the data set's currency
constexpr int kCodeWidth = 3;         // WALUTA C 3
constexpr int kRateDecimals = 8;      // a rate per single unit

xb::DayNumber Today() { return xb::Now().day; }

// A rate or unit as the conversion reads it: a number, else 1.
double RateOrOne(const xb::Value& v) { return v.IsNumber() ? v.AsNumber() : 1.0; }

// A division by zero gives 0, as the runtime's does: never inf or NaN.
double Divide(double a, double b) { return b == 0 ? 0.0 : a / b; }

std::string TextArg(const xb::Value& v) { return v.IsText() ? v.AsText() : std::string(); }

// A non-date or a zero date both give today.
xb::DayNumber DayArg(const xb::Value& v) { return v.IsDate() && v.AsDate() ? v.AsDate() : Today(); }

// The print currency: empty until its first use.
std::string& PrintCurrencyState() {
  // Empty until PrintCurrency fills it; SetPrintCurrency("") makes the next read take the default
  // currency again.
  static std::string code;
  return code;
}

// A rate of the zloty itself: 1 for "ZLN", 0.0001 for "ZLS" and an empty
// code; false for any other currency.
bool ZlotyRate(const std::string& code, double* rate) {
  // Trimmed, so " ZLN " matches; a blank code counts as the old złoty.
  std::string c = fin::AllTrim(code);
  if (c.empty() || c == kOldZloty) {
    *rate = kOldZlotyRate;
    return true;
  }
  if (c == kNewZloty) {
    *rate = 1;
    return true;
  }
  return false;
}

// The rate of the current WKR row per single unit.
double PerUnit(xb::WorkArea& wkr, RateType type) {
  double rate = RowRate(wkr, type);
  double unit = fin::NumField(wkr, "JEDNOSTKA");
  // Unit 1 returns the stored rate unrounded; otherwise, for example, 4.1234 per 100 gives
  // 0.041234, rounded to 8 places. A unit of 0 gives 0 through Divide.
  if (unit == 1) return rate;
  return util::XRound(Divide(rate, unit), kRateDecimals);
}

}  // namespace

std::string CurrencyKey(const std::string& code) {
  // "US" becomes "US " and "EURO" becomes "EUR", matching the C 3 field.
  std::string k = code.substr(0, kCodeWidth);
  k.resize(kCodeWidth, ' ');
  return k;
}

std::string CurrencyOfDate(xb::DayNumber day) {
  return day < xb::DayFromDate(1995, 1, 1) ? kOldZloty : kNewZloty;
}

std::string DefaultCurrency() {
  // SETDRVRPAR is called only when registered; a blank answer falls back to the currency of today,
  // while a non-blank one is returned untrimmed.
  if (xb::FindFunction("SETDRVRPAR")) {
    xb::Value v = xb::CallFunction("SETDRVRPAR", {xb::Value(kDataSetCurrency)});
    if (v.IsText() && !fin::AllTrim(v.AsText()).empty()) return v.AsText();
  }
  return CurrencyOfDate(Today());
}

std::string CurrencyShortName(const std::string& code) {
  if (fin::AllTrim(code).empty()) return code;
  fin::SelectedAreaKeeper keep;
  // close_after false leaves WKD open after the lookup.
  fin::TableUse wkd(kCurrencyTable, kCurrencyAlias, kLookupMode, /*close_after=*/false);
  if (!wkd.ok()) return code;
  xb::WorkArea& a = wkd.area();
  // Exact seek of the code as given; any miss answers the code itself.
  if (!a.Seek(xb::Value(code), false)) return code;
  return fin::TextField(a, "SKROT");
}

RateType RateTypeOf(const xb::Value& v) {
  if (!v.IsLogical()) return RateType::kAverage;
  return v.AsLogical() ? RateType::kSelling : RateType::kBuying;
}

bool SeekRate(xb::WorkArea& wkr, const std::string& code, xb::DayNumber day) {
  // The caller's controlling order is saved and restored, so only the record pointer moves; order
  // 1 is set only when the table has an order.
  int order = wkr.ControllingOrder();
  if (wkr.OrderCount() >= 1) wkr.SetControllingOrder(1);
  const std::string code_key = CurrencyKey(code);
  // The date is descended so that a soft seek stops on the first key at or after the search key,
  // which is the latest date not after day.
  std::string key = code_key + xb::DescendText(xb::DateToDtos(day));
  wkr.Seek(xb::Value(key), /*soft=*/true);
  wkr.SetControllingOrder(order);
  // A soft seek can land on the next currency or past the end; comparing WALUTA with the padded
  // code rejects both.
  return !wkr.Eof() && fin::TextField(wkr, "WALUTA") == code_key;
}

double RowRate(xb::WorkArea& wkr, RateType type) {
  switch (type) {
    case RateType::kSelling: return fin::NumField(wkr, "KURS_SPRZE");
    case RateType::kBuying: return fin::NumField(wkr, "KURS_ZAKUP");
    case RateType::kAverage: break;
  }
  // kAverage, and any value outside the enum, reads KURS_SRED.
  return fin::NumField(wkr, "KURS_SRED");
}

bool FetchRate(double* rate, const std::string& code, xb::DayNumber day, RateType type) {
  // *rate is set to 1 after the złoty check, so every later failure leaves 1.
  if (ZlotyRate(code, rate)) return true;
  *rate = 1;
  if (!day) day = Today();
  fin::SelectedAreaKeeper keep;
  fin::TableUse wkr(kRateTable, kRateAlias, kLookupMode);
  if (!wkr.ok()) return false;
  wkr.Select();
  bool found = SeekRate(wkr.area(), code, day);
  // A second seek is needed because the dialog appends the row instead of positioning on it.
  if (!found && AskMissingRate(code, day)) found = SeekRate(wkr.area(), code, day);
  if (found) *rate = PerUnit(wkr.area(), type);
  return found;
}

std::string PrintCurrency() {
  std::string& state = PrintCurrencyState();
  if (state.empty()) state = DefaultCurrency();
  return state;
}

std::string SetPrintCurrency(const std::string& code) {
  // Read through PrintCurrency so the returned previous value is never empty.
  std::string before = PrintCurrency();
  PrintCurrencyState() = code;
  return before;
}

xb::Value CurrencyChoices(const xb::Value& code, bool without_table) {
  std::vector<xb::Value> captions, codes;
  if (!without_table) {
    fin::SelectedAreaKeeper keep;
    fin::TableUse wkd(kCurrencyTable, kCurrencyAlias, kLookupMode, /*close_after=*/false);
    if (wkd.ok()) {
      xb::WorkArea& a = wkd.area();
      // Rows come in WKD's controlling order.
      for (a.GoTop(); !a.Eof(); a.Skip(1)) {
        std::string c = fin::TextField(a, "WALUTA");
        captions.emplace_back(c + " " + fin::TextField(a, "NAZWA"));
        codes.emplace_back(c);
      }
    }
  }
  // The two złoty entries stand in when WKD is skipped, cannot be opened or has no rows.
  if (codes.empty()) {
    captions = {xb::Value(xb::Cp852("ZLS Stary złoty")), xb::Value(xb::Cp852("ZLN Nowy złoty"))};
    codes = {xb::Value(kOldZloty), xb::Value(kNewZloty)};
  }
  // A 1-based position of the trimmed code, 0 when absent.
  auto position = [&](const std::string& c) -> size_t {
    std::string t = fin::AllTrim(c);
    for (size_t i = 0; i < codes.size(); ++i)
      if (fin::AllTrim(codes[i].AsText()) == t) return i + 1;
    return 0;
  };
  // A code not in the list is appended with " ?" so the field can still show it.
  if (code.IsText() && !fin::AllTrim(code.AsText()).empty() && position(code.AsText()) == 0) {
    captions.emplace_back(code.AsText() + " ?");
    codes.emplace_back(code.AsText());
  }
  // The default currency's position, else the first entry.
  size_t def = position(DefaultCurrency());
  return xb::Value::FromItems({xb::Value::FromItems(std::move(captions)), xb::Value::FromItems(std::move(codes)),
                               xb::Value(static_cast<int>(def ? def : 1))});
}

double ConvertAmount(const xb::Value& amount, const xb::Value& rate1, const xb::Value& rate2,
                     const xb::Value& unit1, const xb::Value& unit2) {
  // For example, amount 100 with rate1 4 per unit 1 and rate2 2 per unit 1 gives 100 * 4 / 2 =
  // 200; a zero unit makes its factor 0, and a zero target factor makes the result 0.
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

// GETINFOTBL(cCode, dDate, nWhat): the rate row's DATA (1) or TABELA_KUR (2)
// of the code's latest rate on or before the date, without asking; NIL when none.
xb::Value RateRowInfo(const xb::Value& code, const xb::Value& date, int what) {
  fin::SelectedAreaKeeper keep;
  fin::TableUse wkr(kRateTable, kRateAlias, kLookupMode);
  // No missing-rate dialog here; NIL when WKR cannot be opened or holds no row for the code.
  if (!wkr.ok() || !SeekRate(wkr.area(), TextArg(code), DayArg(date))) return xb::Value();
  // Any what other than 1 reads TABELA_KUR.
  return fin::Field(wkr.area(), what == 1 ? "DATA" : "TABELA_KUR");
}

// KURSPOBIERZ(@nRate, cCode, [dDate], [lType])
xb::Value KURSPOBIERZ(xb::Args& a) {
  double rate = 1;
  bool ok = FetchRate(&rate, TextArg(a[1]), DayArg(a[2]), RateTypeOf(a[3]));
  // Stored even when not found, then it holds 1.
  a.Store(0, Number(rate, kRateDecimals));
  return xb::Value(ok);
}

// SEEKWAL(cCode, [dDate]): on the open WKR.
xb::Value SEEKWAL(xb::Args& a) {
  // Works only on an already open WKR and leaves its record pointer moved; false when it is not
  // open.
  xb::WorkArea* wkr = fin::AreaOf(kRateAlias);
  return xb::Value(wkr && SeekRate(*wkr, TextArg(a[0]), DayArg(a[1])));
}

xb::Value KURSTYP(xb::Args& a) {
  xb::WorkArea* wkr = fin::AreaOf(kRateAlias);
  // 0 when WKR is not open; otherwise the current row's rate, whatever row that is.
  return Number(wkr ? RowRate(*wkr, RateTypeOf(a[0])) : 0, 4);
}

// ADDKURS(cCode, dDate): works in WKR, opening it when it is not open.
xb::Value ADDKURS(xb::Args& a) {
  fin::SelectedAreaKeeper keep;
  fin::TableUse wkr(kRateTable, kRateAlias, kLookupMode);
  if (!wkr.ok()) return xb::Value(false);
  wkr.Select();
  return xb::Value(AskMissingRate(TextArg(a[0]), DayArg(a[1])));
}

// WALPOLICZ(cFrom, nAmount, cTo, @nResult, dDate, lType): always true; a
// missing rate leaves 0 after the missing-rate dialog has warned.
xb::Value WALPOLICZ(xb::Args& a) {
  std::string from = TextArg(a[0]), to = TextArg(a[2]);
  // Equal trimmed codes skip every lookup: the amount is stored to 2 places.
  if (fin::AllTrim(from) == fin::AllTrim(to)) {
    a.Store(3, Number(a[1].AsNumber(), 2));
    return xb::Value(true);
  }
  RateType type = RateTypeOf(a[5]);
  xb::DayNumber day = DayArg(a[4]);
  double r1 = 1, r2 = 1;
  double result = 0;
  // The second fetch runs only after the first succeeds; either failure leaves result 0.
  if (FetchRate(&r1, from, day, type) && FetchRate(&r2, to, day, type))
    result = ConvertAmountRounded(a[1], xb::Value(r1), xb::Value(r2), xb::Value(), xb::Value());
  a.Store(3, Number(result, 2));
  return xb::Value(true);
}

// WARTDOKUMENTU(nAmount, nRate, dDate, @lFound): the amount in the print currency.
xb::Value WARTDOKUMENTU(xb::Args& a) {
  double to = 1;
  // The amount times the given rate, divided by the print currency's average rate; when that rate
  // is missing, to stays 1 and the amount is only multiplied.
  bool found = FetchRate(&to, PrintCurrency(), DayArg(a[2]), RateType::kAverage);
  a.Store(3, xb::Value(found));
  return Number(ConvertAmountRounded(a[0], a[1], xb::Value(to), xb::Value(), xb::Value()), 2);
}

// FRMKURS(cCode, dDate, lType): the rate per unit for print forms, 0 when none.
xb::Value FRMKURS(xb::Args& a) {
  double rate = 0;
  // The złoty codes answer their fixed rates without opening WKR.
  if (ZlotyRate(TextArg(a[0]), &rate)) return Number(rate, kRateDecimals);
  fin::SelectedAreaKeeper keep;
  fin::TableUse wkr(kRateTable, kRateAlias, kLookupMode);
  if (!wkr.ok() || !SeekRate(wkr.area(), TextArg(a[0]), DayArg(a[1]))) return Number(0, kRateDecimals);
  return Number(PerUnit(wkr.area(), RateTypeOf(a[2])), kRateDecimals);
}

xb::Value WALWYDRUKU(xb::Args& a) {
  // A text argument sets the print currency and answers the previous one; anything else only reads
  // it.
  if (a[0].IsText()) return xb::Value(SetPrintCurrency(a[0].AsText()));
  return xb::Value(PrintCurrency());
}

// WALDOKUMENTU([dDate])
xb::Value WALDOKUMENTU(xb::Args& a) { return xb::Value(CurrencyOfDate(DayArg(a[0]))); }

// GETEUROP(cCode): the currency's P_EURO, 0 when not found.
xb::Value GETEUROP(xb::Args& a) {
  fin::SelectedAreaKeeper keep;
  fin::TableUse wkd(kCurrencyTable, kCurrencyAlias, kLookupMode);
  std::string code = TextArg(a[0]);
  // A blank code answers 0 without seeking.
  if (!wkd.ok() || fin::AllTrim(code).empty() || !wkd.area().Seek(xb::Value(code), false)) return Number(0, 8);
  return fin::Field(wkd.area(), "P_EURO");
}

// GETINFOTBL's third argument defaults to 2 (TABELA_KUR) when it is not a number; FRMNRTBL and
// FRMDATETBL fix it at 2 and 1.
const xb::FunctionRegistrar kRegistrar(
    {
        {"WALDOKUMENTU", WALDOKUMENTU},
        {"WALDOMYSLNA", [](xb::Args&) { return xb::Value(DefaultCurrency()); }},
        {"WALWYDRUKU", WALWYDRUKU},
        {"NAZWAWALUTY", [](xb::Args& a) { return xb::Value(CurrencyShortName(TextArg(a[0]))); }},
        {"GETEUROP", GETEUROP},
        {"WALUTYLISTA", [](xb::Args& a) { return CurrencyChoices(a[0], a[1].IsLogical() && a[1].AsLogical()); }},
        {"KURSPOBIERZ", KURSPOBIERZ},
        {"SEEKWAL", SEEKWAL},
        {"KURSTYP", KURSTYP},
        {"ADDKURS", ADDKURS},
        {"VALKURSKURS", [](xb::Args& a) { return xb::Value(ConvertAmount(a[0], a[1], a[2], a[3], a[4])); }},
        {"KURS_KURS", [](xb::Args& a) { return Number(ConvertAmountRounded(a[0], a[1], a[2], a[3], a[4]), 2); }},
        {"WALPOLICZ", WALPOLICZ},
        {"WARTDOKUMENTU", WARTDOKUMENTU},
        {"FRMKURS", FRMKURS},
        {"GETINFOTBL",
         [](xb::Args& a) { return RateRowInfo(a[0], a[1], a[2].IsNumber() ? static_cast<int>(a[2].AsNumber()) : 2); }},
        {"FRMNRTBL", [](xb::Args& a) { return RateRowInfo(a[0], a[1], 2); }},
        {"FRMDATETBL", [](xb::Args& a) { return RateRowInfo(a[0], a[1], 1); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
