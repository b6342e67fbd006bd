#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "builtins_helpers.h"
#include "xbase/numfmt.h"

namespace xb {
namespace {

using testing::Call;
using testing::ErrorCatcher;
using testing::Num;
using testing::SettingGuard;
using testing::Text;

TEST(NumberFormat, StrWithWidthRoundsHalfAwayFromZeroOnTheDecimalValue) {
  struct Row {
    double v;
    int w, d;
    const char* want;
  } rows[] = {
      {2.675, 5, 2, " 2.68"},   // binary 2.67499999... still rounds up
      {-2.675, 6, 2, " -2.68"},
      {1.005, 4, 2, "1.01"},
      {0.5, 3, 0, "  1"},
      {-0.5, 2, 0, "-1"},
      {2.5, 1, 0, "3"},
      {1.15 * 3, 4, 1, " 3.5"},  // 3.4499999999999997 is the decimal 3.45
      {0.1 + 0.2, 4, 2, "0.30"},
      {-0.001, 5, 2, " 0.00"},    // rounds to zero: no minus sign
      {123.456, 5, 2, "123.5"},   // the whole part fits, fewer decimals do
      {123.456, 4, 2, " 123"},
      {99.96, 4, 2, " 100"},      // rounding to fewer decimals carries
      {1234.5, 3, 2, "***"},      // the whole part does not fit
      {-100, 3, 0, "***"},
      {1e15, 16, 0, "1000000000000000"},
      {123456789012.25, 15, 2, "123456789012.25"},
      {0, 5, 2, " 0.00"},
  };
  for (const Row& r : rows) EXPECT_EQ(StrNumber(r.v, r.w, r.d), r.want) << r.v << "," << r.w << "," << r.d;
  EXPECT_EQ(StrNumber(std::nan(""), 4, 0), "****");
  EXPECT_EQ(StrNumber(HUGE_VAL, 3, 0), "***");
}

// Whole numbers are written straight into the result when they fit; every
// width and decimals must give the bytes of the general path, including the
// cases that fall back to it (too wide, fewer decimals, past 10^15).
TEST(NumberFormat, WholeNumbersGiveTheBytesOfTheGeneralPath) {
  const double values[] = {0, -0.0, 1, -1, 7, 9, 10, -10, 99, 100, -99999, 123456789,
                           2147483648.0, -2147483649.0, 123456789012345, 999999999999999,
                           -999999999999999, 1e15, -1e15, 4503599627370496.0, 9007199254740993.0, 1e20};
  for (double v : values)
    for (int w = -1; w <= 26; ++w)
      for (int d : {-1, 0, 1, 2, 3, 7, 20})
        ASSERT_EQ(StrNumber(v, w, d), StrNumberGeneral(v, w, d)) << v << "," << w << "," << d;
  EXPECT_EQ(StrNumber(-0.0, 3, 1), "0.0");
  EXPECT_EQ(StrNumber(-7, 2, 0), "-7");
  EXPECT_EQ(StrNumber(-7, 1, 0), "*");
  EXPECT_EQ(StrNumber(42, 0, 2), "        42.00");
}

// Every decimal written with up to 12 significant digits rounds as its
// decimal digits say, whatever its binary neighbour: checked against
// rounding done in integers.
TEST(NumberFormat, RoundingAgreesWithIntegerRoundingOfTheWrittenDecimal) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    long long n = static_cast<long long>(rng() % 1'000'000'000'000ULL);
    if (rng() % 2) n = -n;
    int k = static_cast<int>(rng() % 7);      // decimals written
    int d = static_cast<int>(rng() % (k + 1));  // decimals kept
    long long scale = 1;
    for (int j = 0; j < k; ++j) scale *= 10;
    // The written text, e.g. "-1234.5678".
    long long mag = n < 0 ? -n : n;
    std::string written = (n < 0 ? "-" : "") + std::to_string(mag / scale);
    if (k > 0) {
      std::string frac = std::to_string(mag % scale);
      written += "." + std::string(k - frac.size(), '0') + frac;
    }
    double v = std::strtod(written.c_str(), nullptr);
    // Integer rounding, half away from zero, from k to d decimals.
    long long drop = 1;
    for (int j = d; j < k; ++j) drop *= 10;
    long long r = mag / drop + ((mag % drop) * 2 >= drop ? 1 : 0);
    long long keep = 1;
    for (int j = 0; j < d; ++j) keep *= 10;
    std::string want = std::to_string(r / keep);
    if (d > 0) {
      std::string frac = std::to_string(r % keep);
      want += "." + std::string(d - frac.size(), '0') + frac;
    }
    if (n < 0 && r != 0) want = "-" + want;
    std::string got = StrNumber(v, 25, d);
    ASSERT_EQ(got, std::string(25 - want.size(), ' ') + want) << written << " to " << d << " decimals";
    ASSERT_EQ(RoundHalfAway(v, d), std::strtod(want.c_str(), nullptr)) << written;
  }
}

TEST(NumberFormat, StrWithoutWidthUsesTheNumbersOwnFormat) {
  SettingGuard dec(_SET_DECIMALS, Value(2));
  EXPECT_EQ(Text("STR", {Value(5)}), "         5");
  EXPECT_EQ(Text("STR", {Value(-5)}), "        -5");
  EXPECT_EQ(Text("STR", {Value(1.0 / 3)}), "         0.33");  // a computed fraction: SET DECIMALS
  EXPECT_EQ(Text("STR", {Value(-0.5)}), "        -0.50");
  EXPECT_EQ(Text("STR", {Value(3.14, 0, 2)}), "         3.14");  // its own decimals
  EXPECT_EQ(Text("STR", {Value(12.5, 8, 2)}), "   12.50");       // a field N 8 2
  EXPECT_EQ(Text("STR", {Value(7.0, 3, 0)}), "  7");             // a field N 3
  EXPECT_EQ(Text("STR", {Value(1e15)}), "    1000000000000000");  // too wide for 10: 20 places
  {
    SettingGuard four(_SET_DECIMALS, Value(4));
    EXPECT_EQ(Text("STR", {Value(2.0 / 3)}), "         0.6667");
  }
  // A width alone rounds to a whole number; decimals alone keep the default width.
  EXPECT_EQ(Text("STR", {Value(2.5), 3}), "  3");
  EXPECT_EQ(Text("STR", {Value(2.5), Value(), 1}), "         2.5");
  EXPECT_EQ(Text("STR", {Value(2.5), 0}), "         3");
}

TEST(NumberFormat, StrzeroAndVal) {
  EXPECT_EQ(Text("STRZERO", {Value(42), 5}), "00042");
  EXPECT_EQ(Text("STRZERO", {Value(-5), 5}), "-0005");
  EXPECT_EQ(Text("STRZERO", {Value(3.14159), 7, 2}), "0003.14");
  EXPECT_EQ(Text("STRZERO", {Value(123456), 3}), "***");

  struct Row {
    const char* text;
    double v;
    const char* str;  // STR() of the result: VAL keeps the text's decimals and length
  } rows[] = {
      {"12", 12, "12"},
      {"  -3.25xyz", -3.25, "     -3.25"},  // the whole text's width, leading blanks and tail too
      {"abc", 0, "  0"},
      {"1.5", 1.5, "1.5"},
      {"+7", 7, " 7"},
      {"12345678", 12345678, "12345678"},
      {"    12", 12, "    12"},  // a numeric field's text keeps its column width
      {"7", 7, "7"},
      {"12.", 12, " 12"},
      {".5", 0.5, "0.5"},      // the digits need more than the text's length
      {"-.5", -0.5, "-0.5"},
      {"", 0, "         0"},  // nothing read: the default width
      {" ", 0, "0"},
  };
  for (const Row& r : rows) {
    Value v = Call("VAL", {r.text});
    EXPECT_DOUBLE_EQ(v.AsNumber(), r.v) << r.text;
    EXPECT_EQ(StrNumber(v), r.str) << r.text;
  }
}

TEST(NumberFormat, TransformNumbers) {
  SettingGuard dec(_SET_DECIMALS, Value(2));
  struct Row {
    Value v;
    const char* pic;
    const char* want;
  } rows[] = {
      {Value(1234.5), "999,999.99", "  1,234.50"},
      {Value(-1234.5), "999,999.99", " -1,234.50"},
      {Value(1234567.891), "9,999,999.99", "1,234,567.89"},
      {Value(12), "999,999", "     12"},
      {Value(2.675), "9.99", "2.68"},
      {Value(0.5), "999.99", "  0.50"},
      {Value(0.5), ".99", ".50"},
      {Value(12345), "999", "***"},
      {Value(-123), "999", "***"},                 // no room for the sign
      {Value(1234567.0), "999,999", "*******"},
      {Value(0), "@Z 999", "   "},
      {Value(0.001), "@Z 9.99", "    "},  // rounds to zero
      {Value(42), "@B 99999", "42   "},
      {Value(-42), "@( 9999", "( 42)"},     // "(" over the first blank of the width
      {Value(-1234), "@( 9999", "(1234)"},  // no blank to take: before it
      {Value(-5.5), "@( 999.99", "( 5.50)"},
      {Value(-42), "@(E 9999", "( 42)"},
      {Value(-42), "@) 9999", "  (42)"},
      {Value(42), "@( 9999", "  42"},
      {Value(42), "@C 999", " 42 CR"},
      {Value(-42), "@X 999", " 42 DB"},
      {Value(-42), "@CX 999", " 42 DB"},
      {Value(1234.5), "@E 999,999.99", "  1.234,50"},
      {Value(42), "***,***", "*****42"},
      {Value(42), "$9999", "$  42"},
      {Value(5), "@R 99-99", "  - 5"},
      {Value(12345678), "99-999-999", "12-345-678"},
      {Value(5), "", "         5"},
      {Value(5), "@B", "5         "},
      {Value(12.5, 8, 2), "@Z", "   12.50"},
      {Value(9999999999.0), "9999999999", "9999999999"},
  };
  for (const Row& r : rows) EXPECT_EQ(TransformValue(r.v, r.pic), r.want) << r.v.AsNumber() << " " << r.pic;
  // A picture of 20 integer digits reads back to the rounded value.
  EXPECT_EQ(Call("VAL", {TransformValue(Value(2.675), "99999999999999999999.99")}).AsNumber(), 2.68);
}

TEST(NumberFormat, TransformTextsDatesAndLogicals) {
  SettingGuard fmt(_SET_DATEFORMAT, Value("dd-mm-yyyy"));
  struct Row {
    Value v;
    const char* pic;
    std::string want;
  } rows[] = {
      {Value("abc"), "@!", "ABC"},
      {Value(Cp852("łódź")), "@!", Cp852("ŁÓDŹ")},
      {Value("abcdef"), "XX", "ab"},
      {Value("ab"), "XXXX", "ab  "},
      {Value("abcdef"), "@R XX-XX", "ab-cd"},
      {Value("abcdef"), "XX-XX", "ab-de"},        // without @R a literal takes a character's place
      {Value("abcdefgh"), "@R !!!/!!!/", "ABC/DEF/"},
      {Value("hello"), "@! NNNNNNNN", "HELLO   "},
      {Value("wydruk"), "!XXXXX", "Wydruk"},
      {Value(std::string(70, 'x')), "@S60", std::string(60, 'x')},
      {Value("abc"), "@!S2", "AB"},
      {Value("abc"), "@K", "abc"},
      {Value("abc"), "@K@! XXXXXXXX", "ABC     "},
      {Value("31-12-2024"), "@D", "31-12-2024"},
      {testing::Date(2024, 5, 13), "", "13-05-2024"},
      {testing::Date(2024, 5, 13), "@D", "13-05-2024"},
      {testing::Date(2024, 5, 13), "@E", "13/05/2024"},
      {Value::Date(0), "", "  -  -    "},
      {Value(true), "", "T"},
      {Value(false), "Y", "N"},
      {Value(true), "L", "T"},
  };
  for (const Row& r : rows) EXPECT_EQ(TransformValue(r.v, r.pic), r.want) << r.pic;
  EXPECT_EQ(TransformValue(Value(), "999"), "");
  ErrorCatcher err;
  Call("TRANSFORM", {Value(), "999"});
  EXPECT_EQ(err.sub_code, 1122);
}

TEST(NumberBuiltins, Arithmetic) {
  EXPECT_EQ(Num("INT", {Value(-3.7)}), -3);
  EXPECT_EQ(Num("INT", {Value(3.7)}), 3);
  EXPECT_EQ(Num("ROUND", {Value(2.675), 2}), 2.68);
  EXPECT_EQ(Num("ROUND", {Value(-2.675), 2}), -2.68);
  EXPECT_EQ(Num("ROUND", {Value(1234.5), -2}), 1200);
  EXPECT_EQ(Num("ROUND", {Value(-0.5), 0}), -1);
  EXPECT_EQ(Call("ROUND", {Value(2.675), 2}).Decimals(), 2);
  EXPECT_EQ(Num("ABS", {Value(-4.5)}), 4.5);
  EXPECT_EQ(Num("MAX", {Value(3), Value(7)}), 7);
  EXPECT_EQ(Num("MIN", {Value(3), Value(7)}), 3);
  EXPECT_TRUE(Call("MAX", {Value(false), Value(true)}).AsLogical());
  EXPECT_FALSE(Call("MIN", {Value(false), Value(true)}).AsLogical());
  EXPECT_EQ(Call("MAX", {testing::Date(2024, 1, 2), testing::Date(2023, 5, 5)}).AsDate(),
            testing::Date(2024, 1, 2).AsDate());
  struct ModRow {
    double a, b, want;
  } mods[] = {{7, 3, 1}, {-7, 3, 2}, {7, -3, -2}, {-7, -3, -1}, {6, 3, 0}, {5.5, 2, 1.5}, {5, 0, 5}};
  for (const ModRow& m : mods) EXPECT_DOUBLE_EQ(Num("MOD", {m.a, m.b}), m.want) << m.a << " mod " << m.b;
  EXPECT_EQ(Num("SQRT", {Value(16)}), 4);
  EXPECT_EQ(Num("SQRT", {Value(-4)}), 0);
  EXPECT_NEAR(Num("LOG", {Value(M_E)}), 1, 1e-12);
  EXPECT_NEAR(Num("EXP", {Value(1)}), M_E, 1e-12);
  EXPECT_EQ(Text("STR", {Call("LOG", {Value(0)}), 5}), "*****");
  EXPECT_EQ(Num("FLOOR", {Value(-2.5)}), -3);
  EXPECT_EQ(Num("CEILING", {Value(2.1)}), 3);
}

TEST(NumberBuiltins, WrongArgumentsRaise) {
  struct Want {
    const char* fn;
    std::vector<Value> args;
    int sub;
  } cases[] = {
      {"INT", {"1"}, 1090},  {"ROUND", {Value(1)}, 1094},     {"ABS", {Value()}, 1089},
      {"MAX", {Value(1), testing::Date(2020, 1, 1)}, 1093},   {"MIN", {Value(), Value()}, 1092},
      {"STR", {"1"}, 1099},  {"STR", {Value(1), "5"}, 1099}, {"VAL", {Value(1)}, 1098},
      {"MOD", {Value(1)}, 1085}, {"SQRT", {"4"}, 1097},
  };
  for (const Want& w : cases) {
    ErrorCatcher err;
    ArgList list;
    for (const Value& v : w.args) list.Add(v);
    Args args = list.View();
    CallFunction(w.fn, args);
    EXPECT_EQ(err.gen_code, EG_ARG) << w.fn;
    EXPECT_EQ(err.sub_code, w.sub) << w.fn;
  }
}

}  // namespace
}  // namespace xb
