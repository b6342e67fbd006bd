#include "util/valuetext.h"

#include <gtest/gtest.h>

#include "util/pairdict.h"
#include "xbase/clock.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

namespace {

using xb::Value;

Value Arr(std::vector<Value> items) { return Value::FromItems(std::move(items)); }

// Deep equality for the round trips (arrays by contents).
bool Same(const Value& a, const Value& b) {
  if (a.IsArray() && b.IsArray()) {
    if (a.Len() != b.Len()) return false;
    for (size_t i = 1; i <= a.Len(); ++i)
      if (!Same(*a.At(i), *b.At(i))) return false;
    return true;
  }
  return a.ExactlyEquals(b);
}

Value S2A(const std::string& text) {
  std::string_view v(text);
  return util::ValueFromText(v);
}

TEST(ValueText, ExactTexts) {
  struct Case {
    Value v;
    std::string text;
  };
  const Case cases[] = {
      {Value(1), "N1 1"},
      {Value(12.5, 0, 1), "N4 12.5"},
      {Value("ab"), "C2 ab"},
      {Value(""), "C0 "},
      {Value::Date(xb::DayFromDate(2024, 5, 13)), "D2024.05.13"},
      {Value::Date(0), "D    .  .  "},
      {Value(true), "LT"},
      {Value(false), "LF"},
      {Arr({Value(1), Value("ab"), Value(true)}), "A3 N1 1C2 abLT"},
      {Value::NewArray(), "A0 "},
      {Value(), "U"},
      {Value::Memo("x"), "M"},
      {Value(xb::MakeNativeBlock([](xb::Args&) { return Value(); })), "B"},
  };
  for (const Case& c : cases) EXPECT_EQ(util::ValueToText(c.v), c.text);
}

TEST(ValueText, RoundTrips) {
  const Value values[] = {
      Value(""),
      Value("a b;c\r\nd;"),
      Value(std::string("\0\x01\xff", 3)),
      Value(-3),
      Value(1234567.25, 0, 2),
      Value::Date(xb::DayFromDate(1999, 12, 31)),
      Value::Date(0),
      Value::NewArray(),
      Arr({Value::NewArray(), Arr({Value("x"), Value(), Value(false)}), Value(7)}),
  };
  for (const Value& v : values) {
    std::string text = util::ValueToText(v);
    EXPECT_TRUE(Same(S2A(text), v)) << text;
  }
}

TEST(ValueText, DatesIgnoreSessionFormat) {
  Value old = xb::SetSetting(xb::_SET_DATEFORMAT, Value("yy.mm.dd"));
  Value d = Value::Date(xb::DayFromDate(2031, 2, 3));
  std::string text = util::ValueToText(d);
  EXPECT_EQ(text, "D2031.02.03");
  EXPECT_TRUE(S2A(text).ExactlyEquals(d));
  EXPECT_EQ(xb::SetDateFormat(), "yy.mm.dd");
  xb::SetSetting(xb::_SET_DATEFORMAT, old);
}

TEST(ValueText, ByReferenceLeavesTheRest) {
  Value text("N1 1C2 ab");
  xb::ArgList args;
  args.AddRef(&text);
  xb::Args view = args.View();
  EXPECT_EQ(xb::CallFunction("S2A", view).AsNumber(), 1.0);
  EXPECT_EQ(text.AsText(), "C2 ab");
  EXPECT_EQ(xb::CallFunction("S2A", view).AsText(), "ab");
  EXPECT_EQ(text.AsText(), "");
  // An unknown letter gives NIL and consumes only itself.
  text = Value("XN1 5");
  EXPECT_TRUE(xb::CallFunction("S2A", view).IsNil());
  EXPECT_EQ(text.AsText(), "N1 5");
}

TEST(ValueText, DamagedTextsReadAsNil) {
  const char* damaged[] = {
      "",                      // nothing at all
      "C5 ab",                 // text shorter than its length
      "C99999999999999999 a",  // absurd length
      "Cx ab",                 // length is no number
      "C ab",                  // no digits before the blank
      "C2ab",                  // no blank at all
      "A4000000000 N1 1",      // a count far beyond the text: no allocation
      "A3 N1 1N1 2",           // array ends early
      "A2 N1 1C9 x",           // damaged element
      "D2024.05",              // short date
      "L",                     // logical without its letter
  };
  for (const char* t : damaged) {
    std::string text = t;
    std::string_view rest(text);
    EXPECT_TRUE(util::ValueFromText(rest).IsNil()) << t;
    EXPECT_TRUE(rest.empty()) << t;
  }
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "A1 ";
  EXPECT_TRUE(S2A(deep).IsNil());
  // A date that is no date reads as the empty date, as CTOD gives it.
  EXPECT_EQ(S2A("D2024.13.45").AsDate(), 0);
}

TEST(ValueText, ProgressOncePerValue) {
  int ticks = 0;
  Value v = Arr({Value(1), Arr({Value("a")}), Value()});
  std::string text = util::ValueToText(v, [&] { ++ticks; });
  EXPECT_EQ(ticks, 5);
  ticks = 0;
  std::string_view view(text);
  util::ValueFromText(view, [&] { ++ticks; });
  EXPECT_EQ(ticks, 5);
}

Value Call(const char* fn, std::initializer_list<Value> args) { return xb::CallFunction(fn, args); }

TEST(PairDict, PutFindScanRemove) {
  Value d = Call("DICTNEW", {});
  EXPECT_TRUE(Call("DICTPUT", {d, Value("a"), Value(1)}).IsNil());
  EXPECT_TRUE(Call("DICTPUT", {d, Value("b"), Value(2)}).IsNil());
  EXPECT_TRUE(Call("DICTPUT", {d, Value("c"), Value(3)}).IsNil());
  // An existing key keeps its place; the replaced pair comes back.
  Value old = Call("DICTPUT", {d, Value("a"), Value(10)});
  EXPECT_TRUE(Same(old, Arr({Value("a"), Value(1)})));
  EXPECT_EQ(Call("DICTFIND", {d, Value("a")}).AsNumber(), 1);
  EXPECT_EQ(Call("DICTSCAN", {d, Value("a")}).AsNumber(), 10);
  // Exact keys: "a " and "A" are other keys; so is the number 1.
  for (Value k : {Value("a "), Value("A"), Value(1), Value("")}) EXPECT_EQ(Call("DICTFIND", {d, k}).AsNumber(), 0);
  EXPECT_TRUE(Call("DICTREMOVE", {d, Value("zz")}).IsNil());
  EXPECT_EQ(d.Len(), 3u);
  EXPECT_TRUE(Same(Call("DICTREMOVE", {d, Value("b")}), Arr({Value("b"), Value(2)})));
  EXPECT_EQ(Call("DICTFIND", {d, Value("c")}).AsNumber(), 2);
  EXPECT_EQ(Call("DICTKEY", {*d.At(2)}).AsText(), "c");
  EXPECT_EQ(Call("DICTVALUE", {*d.At(2)}).AsNumber(), 3);
}

TEST(PairDict, ValuesAreCopies) {
  Value d = util::DictNew();
  Value inner = Arr({Value(1), Arr({Value(2)})});
  util::DictPut(d, Value("k"), inner);
  inner.At(2)->AsArray()->items[0] = Value(99);  // the caller's array changes
  Value got = util::DictScan(d, Value("k"));
  EXPECT_EQ(got.At(2)->At(1)->AsNumber(), 2);
  got.At(2)->AsArray()->items[0] = Value(77);  // so does the copy handed out
  EXPECT_EQ(util::DictScan(d, Value("k")).At(2)->At(1)->AsNumber(), 2);
}

TEST(PairDict, ChangeEvalAndDamagedPairs) {
  Value d = util::DictNew();
  util::DictPut(d, Value(1), Value("one"));
  util::DictPut(d, Value(2), Value("two"));
  EXPECT_TRUE(util::DictChange(d, Value(9), Value(8), Value("x")).IsNil());
  EXPECT_TRUE(Same(util::DictChange(d, Value(1), Value(5), Value("five")), Arr({Value(1), Value("one")})));
  EXPECT_EQ(util::DictFind(d, Value(5)), 1u);
  std::string seen;
  Value block(xb::MakeNativeBlock([&](xb::Args& a) {
    seen += a[0].AsText() + "=" + std::to_string(static_cast<int>(a[1].AsNumber())) + ";";
    return Value();
  }));
  EXPECT_TRUE(Call("DICTEVAL", {d, block}).ExactlyEquals(d));
  EXPECT_EQ(seen, "five=5;two=2;");
  // A dictionary read from a damaged file may hold things that are no pairs.
  Value odd = Arr({Value("k"), Arr({Value("k")}), Arr({Value("k"), Value(1)})});
  EXPECT_EQ(util::DictFind(odd, Value("k")), 3u);
  EXPECT_TRUE(util::DictScan(Value("not a dict"), Value("k")).IsNil());
  EXPECT_TRUE(util::DictPutPair(odd, Value(3)).IsNil());
}

}  // namespace
