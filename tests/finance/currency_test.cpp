#include "finance/currency.h"

#include <gtest/gtest.h>

#include <cmath>

#include "finance/finance_fixture.h"
#include "finance/words.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;

TEST(Currency, CurrencyOfDateAroundTheRedenomination) {
  struct {
    int y, m, d;
    const char* code;
  } cases[] = {{1994, 12, 31, "ZLS"}, {1995, 1, 1, "ZLN"}, {1950, 6, 1, "ZLS"}, {2026, 1, 5, "ZLN"}};
  for (auto& c : cases)
    EXPECT_EQ(xb::CallFunction("WALDOKUMENTU", {Value::Date(xb::DayFromDate(c.y, c.m, c.d))}).AsText(), c.code)
        << c.y << "-" << c.m << "-" << c.d;
}

TEST(Currency, ConversionBetweenRates) {
  struct {
    Value amount, rate1, rate2, unit1, unit2;
    double exact, rounded;
  } cases[] = {
      {Value(100), Value(4), Value(2), Value(), Value(), 200, 200},
      {Value(100), Value(4), Value(2), Value(1), Value(10), 2000, 2000},
      {Value(100), Value(4.1234), Value(1), Value(100), Value(1), 4.1234, 4.12},
      {Value(10), Value(1), Value(3), Value(), Value(), 10.0 / 3, 3.33},
      {Value(100), Value("x"), Value(2), Value(true), Value(), 50, 50},  // not numbers count as 1
      {Value(100), Value(4), Value(0), Value(), Value(), 0, 0},          // a zero rate: 0, never inf
      {Value(100), Value(4), Value(2), Value(0), Value(), 0, 0},         // a zero unit
      {Value(2.675), Value(1), Value(1), Value(), Value(), 2.675, 2.68},
  };
  for (auto& c : cases) {
    Value exact = xb::CallFunction("VALKURSKURS", {c.amount, c.rate1, c.rate2, c.unit1, c.unit2});
    Value rounded = xb::CallFunction("KURS_KURS", {c.amount, c.rate1, c.rate2, c.unit1, c.unit2});
    EXPECT_NEAR(exact.AsNumber(), c.exact, 1e-9) << c.exact;
    EXPECT_DOUBLE_EQ(rounded.AsNumber(), c.rounded) << c.exact;
    EXPECT_TRUE(std::isfinite(exact.AsNumber()));
  }
}

class CurrencyTableTest : public FinanceTest {};

TEST_F(CurrencyTableTest, PrintFormLineByCurrency) {
  Open(15);
  Row(15, {{"WALUTA", Value("EUR")}, {"NAZWA", Text("Euro")}, {"SKROT", Text("euro ")}});
  xb::WorkAreas::Get().Close(15);
  xb::WorkAreas::Get().Select(1);
  EXPECT_EQ(xb::ToUtf8(xb::CallFunction("FORM_SLOWNIE", {Value(2.5), Value("ZLN")}).AsText()),
            "Słownie: dwa złote pięćdziesiąt groszy");
  EXPECT_EQ(xb::ToUtf8(xb::CallFunction("FORM_SLOWNIE", {Value(2.5), Value("EUR"), Text("Kwota")}).AsText()),
            "Kwota euro: dwa    50/100");
  // A code WKD does not know is shown as it is.
  EXPECT_EQ(xb::ToUtf8(xb::CallFunction("FORM_SLOWNIE", {Value(-1), Value("USD")}).AsText()),
            "Słownie USD: minus jeden    00/100");
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 1) << "the selected area is put back";
}

}  // namespace
}  // namespace qor
