/*
 * Tests the currency functions. The document currency follows the date (ZLS before 1995, ZLN from
 * its first day). The tests cover conversion between two rates, the amount-in-words print line,
 * rate lookup in table 16 per single unit, the dialog that asks for a missing rate, the rate entry
 * form, and the currency list built from table 15. The tests seed tables 15 and 16, close them,
 * and select area 1. The functions must then open the tables themselves and leave the selected
 * area as it was.
 */
#include "finance/currency.h"

#include <gtest/gtest.h>

#include <cmath>

#include "console/input.h"
#include "console/keys.h"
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
  // The boundary is checked on both sides: 31 December 1994 is ZLS and 1 January 1995 is ZLN.
  for (auto& c : cases)
    EXPECT_EQ(xb::CallFunction("WALDOKUMENTU", {Value::Date(xb::DayFromDate(c.y, c.m, c.d))}).AsText(), c.code)
        << c.y << "-" << c.m << "-" << c.d;
}

// The exact result is amount * rate1 * unit2 / (rate2 * unit1), with a missing unit counting as 1.
// For example, 100 * 4 * 10 / (2 * 1) = 2000, and 100 * 4.1234 * 1 / (1 * 100) = 4.1234. That
// value rounds to 4.12 in KURS_KURS.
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
    // A zero rate or unit never yields infinity or NaN.
    EXPECT_TRUE(std::isfinite(exact.AsNumber()));
  }
}

class CurrencyTableTest : public FinanceTest {};

TEST_F(CurrencyTableTest, PrintFormLineByCurrency) {
  Open(15);
  Row(15, {{"WALUTA", Value("EUR")}, {"NAZWA", Text("Euro")}, {"SKROT", Text("euro ")}});
  // Table 15 is closed and area 1 selected, so FORM_SLOWNIE must open the table and restore the
  // selection.
  xb::WorkAreas::Get().Close(15);
  xb::WorkAreas::Get().Select(1);
  EXPECT_EQ(xb::ToUtf8(xb::CallFunction("FORM_SLOWNIE", {Value(2.5), Value("ZLN")}).AsText()),
            "Słownie: dwa złote pięćdziesiąt groszy");
  // A currency in table 15 takes its short name and the given prefix. The whole part is written in
  // words and the fraction as "50/100".
  EXPECT_EQ(xb::ToUtf8(xb::CallFunction("FORM_SLOWNIE", {Value(2.5), Value("EUR"), Text("Kwota")}).AsText()),
            "Kwota euro: dwa    50/100");
  // A code WKD does not know is shown as it is.
  EXPECT_EQ(xb::ToUtf8(xb::CallFunction("FORM_SLOWNIE", {Value(-1), Value("USD")}).AsText()),
            "Słownie USD: minus jeden    00/100");
  // A text amount is not read as a number and prints as 0.
  EXPECT_EQ(xb::ToUtf8(xb::CallFunction("FORM_SLOWNIE", {Value("12"), Value("ZLN")}).AsText()), "Słownie: 0");
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 1) << "the selected area is put back";
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;

class RateTest : public FinanceTest {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    Open(16);
    // EUR has two rows: on the 10th it is quoted per 100 units with all three rates, and on the
    // 20th it is quoted per 1 unit. CHF has one row, on the 1st.
    Row(16, {{"WALUTA", Value("EUR")}, {"DATA", Day(2026, 1, 10)}, {"KURS_ZAKUP", Value(4.0)},
             {"KURS_SPRZE", Value(4.2)}, {"KURS_SRED", Value(4.1234)}, {"JEDNOSTKA", Value(100)}});
    Row(16, {{"WALUTA", Value("EUR")}, {"DATA", Day(2026, 1, 20)}, {"KURS_SRED", Value(5.0)},
             {"JEDNOSTKA", Value(1)}});
    Row(16, {{"WALUTA", Value("CHF")}, {"DATA", Day(2026, 1, 1)}, {"KURS_SRED", Value(4.5)},
             {"JEDNOSTKA", Value(1)}});
    xb::WorkAreas::Get().Close(16);
    xb::WorkAreas::Get().Select(1);
  }
  // KURSPOBIERZ(@rate, code, date, type): {found, rate}.
  std::pair<bool, double> Rate(const char* code, Value date, Value type = Value()) {
    Value rate;
    xb::ArgList args;
    // The rate is passed by reference, and KURSPOBIERZ writes the found rate into it.
    args.AddRef(&rate);
    args.Add(Value(code));
    args.Add(date);
    args.Add(type);
    xb::Args a = args.View();
    bool found = xb::CallFunction("KURSPOBIERZ", a).AsLogical();
    return {found, rate.AsNumber()};
  }
};

// The rate is the latest row on or before the date, divided by its unit: 4.1234 / 100 = 0.041234.
// A nil type gives the average rate, true the selling rate and false the buying rate. ZLN is 1,
// and ZLS or an empty code gives 0.0001.
TEST_F(RateTest, LatestRateOnOrBeforeTheDatePerSingleUnit) {
  struct {
    const char* code;
    Value date, type;
    double rate;
  } cases[] = {
      {"EUR", Day(2026, 1, 15), Value(), 0.041234},    // the 10th, per 100 units
      {"EUR", Day(2026, 1, 10), Value(true), 0.042},   // selling
      {"EUR", Day(2026, 1, 10), Value(false), 0.04},   // buying
      {"EUR", Day(2026, 3, 1), Value(), 5.0},          // the 20th
      {"ZLN", Day(2026, 3, 1), Value(), 1.0},
      {"ZLS", Day(1990, 3, 1), Value(), 0.0001},
      {"", Day(1990, 3, 1), Value(), 0.0001},
  };
  for (auto& c : cases) {
    auto [found, rate] = Rate(c.code, c.date);
    // Only cases with a type query again, passing the type as well.
    if (!c.type.IsNil()) std::tie(found, rate) = Rate(c.code, c.date, c.type);
    EXPECT_TRUE(found) << c.code;
    EXPECT_DOUBLE_EQ(rate, c.rate) << c.code;
  }
  // A rate found in the table is never asked for.
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(xb::WorkAreas::Get().Area(16), nullptr) << "WKR closed again by the call that opened it";
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 1);
  // Print-form readers never ask.
  EXPECT_DOUBLE_EQ(xb::CallFunction("FRMKURS", {Value("EUR"), Day(2026, 1, 15)}).AsNumber(), 0.041234);
  // A date before any EUR row gives 0 with no question.
  EXPECT_DOUBLE_EQ(xb::CallFunction("FRMKURS", {Value("EUR"), Day(2026, 1, 5)}).AsNumber(), 0);
  // FRMDATETBL answers the date of the row used: the 20th for the 25th.
  EXPECT_EQ(xb::CallFunction("FRMDATETBL", {Value("EUR"), Day(2026, 1, 25)}).AsDate(), xb::DayFromDate(2026, 1, 20));
  // No CHF row exists before 1 January, so the answer is nil.
  EXPECT_TRUE(xb::CallFunction("FRMNRTBL", {Value("CHF"), Day(2025, 12, 31)}).IsNil());
  EXPECT_TRUE(questions.empty());
}

TEST_F(RateTest, MissingRateDialogRefusesBadInputAndStoresTheRate) {
  // The requested date, the 5th, is before any EUR row, so the dialog opens and proposes the row
  // of the 10th.
  UseRealDialogs();
  // The proposal is the 10th's row; a later date and a unit of 3 are refused.
  // A date typed to the field's end leaves it without Enter.
  term->Type("20260120")                          // later than the 5th
      .Key(xb::con::K_ENTER)                      // closes the refusal
      .Key(xb::con::K_HOME).Type("20260104")
      .Keys({xb::con::K_ENTER, xb::con::K_ENTER, xb::con::K_ENTER})
      .Key(xb::con::K_CTRL_Y).Type("3").Key(xb::con::K_ENTER)
      .Key(xb::con::K_ENTER)                      // closes the refusal
      .Key(xb::con::K_HOME).Key(xb::con::K_CTRL_Y).Type("100").Key(xb::con::K_ENTER);
  auto [found, rate] = Rate("EUR", Day(2026, 1, 5));
  EXPECT_TRUE(found);
  EXPECT_DOUBLE_EQ(rate, 0.041234);
  // Three messages: the missing-rate notice, the refused date and the refused unit.
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[0],
            "UWAGA - brak kursu waluty: EUR;na dzień: 2026.01.05;;Podaj kursy tej waluty;w stosunku do nowego "
            "złotego!;(podpowiedz kursów z dnia: 2026.01.10)");
  EXPECT_EQ(questions[1], "Wprowadzono błędne/niepełne dane!");
  EXPECT_EQ(questions[2], "Wprowadzono złą jednostkę! Jednostka może mieć wartość 1,10,100,1000,10000.");
  EXPECT_EQ(term->Pending(), 0u);
  // The stored row is found from now on without asking.
  questions.clear();
  // The row stored on the 4th, with the proposed rate per 100 units, now answers for the 6th.
  EXPECT_DOUBLE_EQ(Rate("EUR", Day(2026, 1, 6)).second, 0.041234);
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(xb::CallFunction("FRMDATETBL", {Value("EUR"), Day(2026, 1, 6)}).AsDate(), xb::DayFromDate(2026, 1, 4));
}

TEST_F(RateTest, MissingRateGivenUpLeavesTheRateAtOne) {
  UseRealDialogs();
  // Binds key -5, so the test can check that the dialog saves and restores bindings.
  xb::con::SetKey(-5, Value(xb::MakeNativeBlock([](xb::Args&) { return Value(); })));
  term->Key(xb::con::K_ESC).Key(xb::con::K_RIGHT).Key(xb::con::K_ENTER);  // Esc, then "Zaniechaj"
  auto [found, rate] = Rate("USD", Day(2026, 1, 5));
  // Giving up leaves found false and the rate at 1.
  EXPECT_FALSE(found);
  EXPECT_DOUBLE_EQ(rate, 1);
  ASSERT_EQ(questions.size(), 2u);
  // USD has no row at all, so nothing is proposed.
  EXPECT_EQ(questions[0].find("(podpowiedz"), std::string::npos) << "no rate of USD to propose";
  // Giving up is followed by a warning about the missing rate.
  EXPECT_TRUE(questions[1].starts_with("UWAGA - brak kursu spowoduje;"));
  EXPECT_TRUE(xb::con::GetKeyBlock(-5).IsBlock()) << "the key bindings are put back";
  xb::con::SetKey(-5, Value());
  // WALPOLICZ answers true all the same, the result 0.
  Value result(7);
  term->Key(xb::con::K_ESC).Key(xb::con::K_RIGHT).Key(xb::con::K_ENTER);
  xb::ArgList args{Value("USD"), Value(100), Value("ZLN")};
  args.AddRef(&result);
  args.Add(Day(2026, 1, 5));
  xb::Args a = args.View();
  EXPECT_TRUE(xb::CallFunction("WALPOLICZ", a).AsLogical());
  EXPECT_EQ(result.AsNumber(), 0);
}

TEST_F(RateTest, RateEntryFormConvertsARatePerUnit) {
  UseRealDialogs();
  struct {
    std::vector<int> keys;
    Value code, date;
    bool accepted;
    double value;
  } cases[] = {
      {{'1', '0', '0', xb::con::K_ENTER, xb::con::K_ENTER}, Value(), Value(), true, 0.041234},
      {{'1', '0', '0', xb::con::K_ENTER, xb::con::K_ESC}, Value(), Value(), false, 4.1234},
      // Tab on the rate fetches the currency's rate of the date (5.0 per unit on the 25th).
      {{xb::con::K_ENTER, xb::con::K_TAB, xb::con::K_ENTER}, Value("EUR"), Day(2026, 1, 25), true, 5.0},
  };
  for (auto& c : cases) {
    for (int k : c.keys) term->Key(k);
    Value v(4.1234, 0, 4);
    xb::ArgList args{Value()};
    args.AddRef(&v);
    args.Add(c.code);
    args.Add(c.date);
    xb::Args a = args.View();
    // The answer tells whether the form was accepted.
    EXPECT_EQ(xb::CallFunction("READKURS", a).AsLogical(), c.accepted);
    EXPECT_DOUBLE_EQ(v.AsNumber(), c.value);
    // Each case consumes exactly its own keys.
    EXPECT_EQ(term->Pending(), 0u);
  }
}

TEST_F(RateTest, ConversionThroughBothRatesAndThePrintCurrency) {
  Value result;
  xb::ArgList args{Value("EUR"), Value(100), Value("CHF")};
  args.AddRef(&result);
  args.Add(Day(2026, 1, 25));
  xb::Args a = args.View();
  EXPECT_TRUE(xb::CallFunction("WALPOLICZ", a).AsLogical());
  EXPECT_DOUBLE_EQ(result.AsNumber(), 111.11);  // 100 * 5 / 4.5
  // The print currency starts as the default one; the call that sets it answers the one before.
  std::string before = xb::CallFunction("WALWYDRUKU", {}).AsText();
  EXPECT_EQ(xb::CallFunction("WALWYDRUKU", {Value("EUR")}).AsText(), before);
  Value found;
  xb::ArgList w{Value(100), Value(1), Day(2026, 1, 25)};
  w.AddRef(&found);
  xb::Args wa = w.View();
  EXPECT_DOUBLE_EQ(xb::CallFunction("WARTDOKUMENTU", wa).AsNumber(), 20);  // 100 ZLN in EUR at 5
  // The EUR rate of the 20th was found, so the flag is set through the reference.
  EXPECT_TRUE(found.AsLogical());
  // Its label starts at MAXCOL() - its length - 2, on the row below the command bar.
  xb::CallFunction("DISPWALWYDRUKU");
  EXPECT_EQ(term->Span(3, 64, 16), "  Waluta: EUR   ");
  // Restores the print currency that was in effect before, so later tests start from it.
  xb::CallFunction("WALWYDRUKU", {Value(before)});
}

TEST_F(RateTest, CurrencyListFromTheTableOrTheTwoZlotys) {
  testing::StandIns saved({"SETDRVRPAR"});
  // SETDRVRPAR answers EUR here, and that currency is the one the list does not contain.
  xb::RegisterFunction("SETDRVRPAR", [](xb::Args&) { return Value("EUR"); });
  auto captions = [](const Value& dd) {
    std::vector<std::string> out;
    // The list's first element holds the captions shown to the user.
    for (size_t i = 1; i <= dd.At(1)->Len(); ++i) out.push_back(xb::ToUtf8(dd.At(1)->At(i)->AsText()));
    return out;
  };
  Open(15);  // no rows
  Value dd = xb::CallFunction("WALUTYLISTA", {Value("XYZ")});
  // An empty table gives the two zlotys, and a requested code not among them is appended with "?".
  EXPECT_EQ(captions(dd), (std::vector<std::string>{"ZLS Stary złoty", "ZLN Nowy złoty", "XYZ ?"}));
  // The second element holds the codes in the same order as the captions.
  EXPECT_EQ(dd.At(2)->At(3)->AsText(), "XYZ");
  EXPECT_EQ(dd.At(3)->AsNumber(), 1) << "EUR is not listed";
  Row(15, {{"WALUTA", Value("EUR")}, {"NAZWA", Text("Euro")}});
  Row(15, {{"WALUTA", Value("ZLN")}, {"NAZWA", Text("Nowy złoty")}});
  dd = xb::CallFunction("WALUTYLISTA", {Value("ZLN")});
  // With rows present, the list comes from the table, with captions padded to one width.
  EXPECT_EQ(captions(dd), (std::vector<std::string>{"EUR Euro                ", "ZLN Nowy złoty          "}));
  EXPECT_EQ(dd.At(3)->AsNumber(), 1);
  // A true second argument gives the two zlotys even though table 15 has rows.
  dd = xb::CallFunction("WALUTYLISTA", {Value(), Value(true)});
  EXPECT_EQ(captions(dd).size(), 2u);
  EXPECT_EQ(dd.At(2)->At(1)->AsText(), "ZLS");
}

}  // namespace
}  // namespace qor
