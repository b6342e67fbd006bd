/*
 * Tests the expression compiler and evaluator: grammar and precedence, number decimals and widths,
 * text comparison under SET EXACT, runtime and compile errors, nesting limits, variables and
 * assignments, fields through a fake resolver, calls, code blocks, macros and TYPE(). Most tests
 * compile text with Ev and compare the value with ExactlyEquals, so type, width and decimals all
 * count. Catching installs a handler that throws, so Guard can hand back the raised error object
 * for inspection. Every test runs on the Expr fixture, whose PrivateScope holds the privates it
 * declares. ExprFields also swaps in the FakeTables resolver in SetUp and puts the previous one
 * back in TearDown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "xbase/clock.h"
#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/fields.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/ops.h"
#include "xbase/settings.h"

namespace xb {
namespace {

// Each test runs in a scope of its own, so privates do not leak between tests.
class Expr : public testing::Test {
 protected:
  // Built before each test body and destroyed after it. DeclarePrivate calls and assignments that
  // create variables during the test therefore belong to this scope. Settings changed with
  // SetSetting are not part of it, so tests that change them set them back themselves.
  PrivateScope scope_;
};

// Compile failure is reported as a test failure that carries the compiler's description, and NIL
// is returned so the caller's comparison fails rather than crashing. Runtime errors are not caught
// here: they go to whatever error block is installed at the time.
Value Ev(const std::string& text) {
  CompileResult r = Compile(text);
  EXPECT_TRUE(r) << text << ": " << (r.error ? r.error->description : "");
  return r ? r.expr->Eval() : Value();
}

// What evaluating text did: its value, or the error it raised.
struct Outcome {
  Value value;
  ErrorRef error;
};

// The handler never returns: it throws a BreakSignal carrying the error object, which unwinds the
// evaluation to Guard. Guard reports ok=false with the break value. The previous handler is
// restored before the outcome is built, so later cases see it again.
Outcome Catching(const std::string& text) {
  Value prev = SetErrorBlock(Value(MakeNativeBlock([](Args& a) -> Value { throw BreakSignal{a[0]}; })));
  GuardResult g = Guard([&] { return Ev(text); });
  SetErrorBlock(prev);
  Outcome o;
  if (g.ok) {
    o.value = g.value;
  } else if (auto obj = g.value.AsObjectRef()) {
    o.error = std::dynamic_pointer_cast<ErrorObject>(obj);
  }
  return o;
}

// Dates are compared as day numbers, so the expected value goes through DayFromDate just as
// literals like 0d20241213 must.
Value D(int y, int m, int d) { return Value::Date(DayFromDate(y, m, d)); }

// Only used in failure messages. Numbers use %.10g, so 0.5 prints as "0.5" and 10^300 as "1e+300".
// Dates print as D plus the day number. Arrays, blocks and other types fall back to their type
// letter.
std::string Show(const Value& v) {
  switch (v.type()) {
    case Type::kNil: return "NIL";
    case Type::kLogical: return v.AsLogical() ? ".T." : ".F.";
    case Type::kNumber: {
      char buf[64];
      snprintf(buf, sizeof buf, "%.10g", v.AsNumber());
      return buf;
    }
    case Type::kText: return "\"" + v.AsText() + "\"";
    case Type::kDate: return "D" + std::to_string(v.AsDate());
    default: return std::string(1, v.TypeLetter());
  }
}

// The comparison is ExactlyEquals, so Value(7) and Value("7") differ and a NIL result from a
// failed compile never matches. Worked cases: "2**3**2" groups right to left, 3**2=9 then
// 2**9=512, where left grouping would give 64. "-2^2" is (-2)^2=4. "-7%3" keeps the sign of the
// dividend, -1. "'ab  ' - 'cd'" moves the left operand's trailing spaces to the end, giving "abcd
// ".
TEST_F(Expr, GrammarAndPrecedence) {
  struct Case {
    const char* text;
    Value want;
  } cases[] = {
      {"1+2*3", Value(7)},
      {"(1+2)*3", Value(9)},
      {"10-4-3", Value(3)},
      {"2**3**2", Value(512)},  // right to left
      {"2^3", Value(8)},
      {"-2^2", Value(4)},       // the sign binds tighter than the power
      {"2^-1", Value(0.5)},
      {"7%3", Value(1)},
      {"-7%3", Value(-1)},
      {"- -3", Value(3)},
      {"+3", Value(3)},
      {".NOT. 'A' $ 'ABC'", Value(false)},  // .NOT. (A $ B)
      {"!.T. .OR. .T.", Value(true)},
      {".T. .OR. .F. .AND. .F.", Value(true)},  // .AND. before .OR.
      {".not. .f. .and. .f.", Value(false)},
      {"1 < 2 = .T.", Value(true)},  // (1 < 2) = .T.
      {"1 + 2 = 3", Value(true)},
      {"'abc' + 'def'", Value("abcdef")},
      {"'ab  ' - 'cd'", Value("abcd  ")},
      {"[br]+'x'", Value("brx")},
      {"{'a','b'}[2]", Value("b")},
      {"{{1,2},{3,4}}[2,1]", Value(3)},
      {"{{1,2},{3,4}}[2][2]", Value(4)},
      {"(1, 2, 3)", Value(3)},
      {".y. .and. .Y.", Value(true)},
      {".n.", Value(false)},
      {"nil", Value()},
      {"IIF(.T., 1, 2)", Value(1)},
      {"iif(.F., 1, 2)", Value(2)},
      {"IF(1 > 2, 'a', 'b')", Value("b")},
      {"IIF(.F., 1)", Value()},
      {"0x1F", Value(31)},
      {".5 + 1.", Value(1.5)},
      {"0d20241213", D(2024, 12, 13)},
      {"{^ 2024/12/13}", D(2024, 12, 13)},
      {"{^2024-12-13} + 19", D(2025, 1, 1)},
      {"0d20241213 - 0d20241201", Value(12)},
      {"0d20241213 - 13", D(2024, 11, 30)},
      {"1 + 0d20241213", D(2024, 12, 14)},
      {"0d00000000 == {^}", Value(true)},
      {"0d20241213 + 10^300", Value::Date(0)},  // off the calendar: the empty date
      {"{^} + 1", Value::Date(0)},
      {"'Hello' $ 'Hello world'", Value(true)},
      {"'' $ 'abc'", Value(false)},
      {".F. < .T.", Value(true)},
      {"0d20240101 < 0d20240102", Value(true)},
      {"NIL == NIL", Value(true)},
      {"NIL = NIL", Value(true)},
      {"NIL = 1", Value(false)},
      {"NIL != 1", Value(true)},
      {"'a' == NIL", Value(false)},
  };
  for (const Case& c : cases) {
    Value v = Ev(c.text);
    EXPECT_TRUE(v.ExactlyEquals(c.want)) << c.text << " gave " << Show(v) << ", want " << Show(c.want);
  }
}

TEST_F(Expr, NumberDecimalsFollowTheOperators) {
  SetSetting(_SET_DECIMALS, Value(2));
  struct Case {
    const char* text;
    double value;
    int decimals;
  } cases[] = {
      {"1.50", 1.5, 2},   {"1.5*1.5", 2.25, 2}, {"1.5+1", 2.5, 1},  {"1.25-1.5", -0.25, 2},
      {"10/4", 2.5, 2},   {"10/2", 5, 2},       {"2**2", 4, 2},     {"7%2", 1, 0},
      {"-1.50", -1.5, 2}, {"123", 123, 0},      {"0-0", 0, 0},
  };
  for (const Case& c : cases) {
    Value v = Ev(c.text);
    EXPECT_EQ(v.AsNumber(), c.value) << c.text;
    EXPECT_EQ(v.Decimals(), c.decimals) << c.text;
    EXPECT_FALSE(std::signbit(v.AsNumber()) && v.AsNumber() == 0) << c.text << " gave -0";
  }
  SetSetting(_SET_DECIMALS, Value(4));
  // With SET DECIMALS 4, division follows the new setting, not the 2 of the earlier cases.
  EXPECT_EQ(Ev("1/3").Decimals(), 4);
  SetSetting(_SET_DECIMALS, Value(2));
  // 12345678901 has 11 digits. Its width, 12, comes from the literal itself rather than the
  // default width.
  EXPECT_EQ(Ev("12345678901").Width(), 12);  // wider than the default keeps its own width
}

// Widths as other xBase programs give them, so that keys such as
// STR(VAL(NR)) have one length in every program.
TEST_F(Expr, NumberWidthsOfLiteralsValAndArithmetic) {
  // STR with one argument pads to the value's own width, so each expected string fixes the width
  // an expression must carry. VAL('    12') keeps the 6 characters of its text, while VAL('')
  // gives width 10. 999999999999*100 gives 99999999999900, which no longer fits the literal's
  // width of 13, and is printed in 20 characters.
  SetSetting(_SET_DECIMALS, Value(2));
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"STR(VAL(''))", "         0"},
      {"STR(VAL(' '))", "0"},
      {"STR(VAL('    12'))", "    12"},
      {"STR(VAL('1234567890'))", "1234567890"},
      {"STR(VAL('12345678901'))", "         12345678901"},
      {"STR(VAL('12345678901.5'))", "         12345678901.5"},
      {"STR(123456789)", " 123456789"},
      {"STR(1234567890)", " 1234567890"},
      {"STR(123456789012)", " 123456789012"},
      {"STR(123456789012*1)", " 123456789012"},
      {"STR(1*123456789012)", " 123456789012"},
      {"STR(123456789012+1)", " 123456789013"},
      {"STR(999999999999*100)", "      99999999999900"},  // no longer fits the literal's width
      {"STR(-12345678901)", "        -12345678901"},
      {"STR(-5)", "        -5"},
      {"STR(-1.5)", "        -1.5"},
      {"STR(12345678901.25)", "12345678901.25"},
      {"STR(123456*100000)", "         12345600000"},  // no operand with a width of its own
  };
  for (const Case& c : cases) EXPECT_EQ(Ev(c.text).AsText(), c.want) << c.text;
}

// With EXACT off, '=' compares only as far as the right operand goes: 'AB' = 'A' is true and
// anything = '' is true. With EXACT on, trailing spaces are ignored, so 'A' = 'A  ' is true. '=='
// ignores the setting: 'A' == 'A ' is false both ways. '!=', '<>' and '#' are the negation of '='.
TEST_F(Expr, TextComparisonFollowsSetExact) {
  struct Case {
    const char* text;
    bool exact_off;
    bool exact_on;
  } cases[] = {
      {"'AB' = 'A'", true, false},     {"'A' = 'AB'", false, false},  {"'X' = ''", true, false},
      {"'' = 'X'", false, false},      {"'A ' = 'A'", true, true},     {"'A' = 'A  '", false, true},
      {"'A' == 'A '", false, false},   {"'AB' == 'AB'", true, true},   {"'AB' != 'A'", false, true},
      {"'AB' <> 'A'", false, true},    {"'AB' # 'A'", false, true},    {"'ABC' > 'AB'", false, true},
      {"'ABC' >= 'AB'", true, true},   {"'AB' < 'ABC'", true, true},   {"'B' > 'AZ'", true, true},
      {"'a' > 'Z'", true, true},       {"'AB' <= 'A'", true, false},
  };
  for (bool exact : {false, true}) {
    SetSetting(_SET_EXACT, Value(exact));
    for (const Case& c : cases)
      EXPECT_EQ(Ev(c.text).AsLogical(), exact ? c.exact_on : c.exact_off) << c.text << " exact " << exact;
  }
  // Resets EXACT by hand because the fixture's scope only covers privates.
  SetSetting(_SET_EXACT, Value(false));
}

// '==' on arrays is true only for the same array. ARR1 and ARR2 hold equal contents but are
// different arrays. '=' on arrays raises EG_ARG instead of comparing.
TEST_F(Expr, ArraysCompareByIdentity) {
  DeclarePrivate("ARR1") = Value::FromItems({Value(1)});
  DeclarePrivate("ARR2") = Value::FromItems({Value(1)});
  EXPECT_TRUE(Ev("ARR1 == ARR1").AsLogical());
  EXPECT_FALSE(Ev("ARR1 == ARR2").AsLogical());
  Outcome o = Catching("ARR1 = ARR2");
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->genCode, EG_ARG);
}

// Each text is run through Catching, which must produce an error object with this genCode, subCode
// and operation and a non-empty description. '^' reports its operation as "**", the other spelling
// of the same operator. A numeric alias reports its value through %g-style text, "1e+300".
TEST_F(Expr, RuntimeErrorsCarryCodeOperationAndOperands) {
  struct Case {
    const char* text;
    int gen;
    int sub;
    const char* operation;
  } cases[] = {
      {"1 + 'a'", EG_ARG, 1081, "+"},
      {"'a' - 1", EG_ARG, 1082, "-"},
      {"'a' * 2", EG_ARG, 1083, "*"},
      {"'a' / 2", EG_ARG, 1084, "/"},
      {"'a' % 2", EG_ARG, 1085, "%"},
      {"'a' ^ 2", EG_ARG, 1088, "**"},
      {"-'a'", EG_ARG, 1080, "-"},
      {"1 < 'a'", EG_ARG, 1073, "<"},
      {"1 = 'a'", EG_ARG, 1071, "="},
      {"1 == 'a'", EG_ARG, 1070, "=="},
      {"NIL < 1", EG_ARG, 1073, "<"},
      {"1 $ 'a'", EG_ARG, 1109, "$"},
      {".NOT. 1", EG_ARG, 1077, ".NOT."},
      {"1 .AND. .T.", EG_ARG, 1078, ".AND."},
      {".F. .OR. 1", EG_ARG, 1079, ".OR."},
      {"IIF(1, 2, 3)", EG_ARG, 1066, "IIF"},
      {"1/0", EG_ZERODIV, 1340, "/"},
      {"1%0", EG_ZERODIV, 1341, "%"},
      {"{1}[2]", EG_BOUND, 1132, "array access"},
      {"{1}[0]", EG_BOUND, 1132, "array access"},
      {"'abc'[1]", EG_ARG, 1068, "array access"},
      {"{1}['a']", EG_ARG, 1068, "array access"},
      {"NOSUCHVARQ", EG_NOVAR, 1003, "NOSUCHVARQ"},
      {"M->NOSUCHVARQ", EG_NOVAR, 1003, "NOSUCHVARQ"},
      {"NOSUCHFNQQ(1)", EG_NOFUNC, 1001, "NOSUCHFNQQ"},
      {"NOSUCHAL->X", EG_NOALIAS, 1002, "NOSUCHAL"},
      {"(10^300)->X", EG_NOALIAS, 1002, "1e+300"},
      {"'x':foo", EG_NOMETHOD, 1004, "FOO"},
      {"NOSUCHVARQ += 1", EG_NOVAR, 1003, "NOSUCHVARQ"},
  };
  for (const Case& c : cases) {
    Outcome o = Catching(c.text);
    ASSERT_TRUE(o.error) << c.text << " gave " << Show(o.value);
    EXPECT_EQ(o.error->genCode, c.gen) << c.text;
    EXPECT_EQ(o.error->subCode, c.sub) << c.text;
    EXPECT_EQ(o.error->operation, c.operation) << c.text;
    EXPECT_FALSE(o.error->description.empty()) << c.text;
  }
  Outcome plus = Catching("1 + 'a'");
  // args holds the operands in order and is read 1-based: At(1) is the left operand 1, At(2) the
  // right "a".
  ASSERT_TRUE(plus.error && plus.error->args.IsArray());
  EXPECT_EQ(Show(*plus.error->args.At(1)), "1");
  EXPECT_EQ(Show(*plus.error->args.At(2)), "\"a\"");
  EXPECT_EQ(Catching("NOSUCHVARQ").error->description, "Variable does not exist");
}

TEST_F(Expr, HandlerSubstitutesForDivisionByZero) {
  // Substitutes 0 only for a division by zero whose error allows substitution. So 1/0 becomes 0
  // and 0 + 5 = 5, while any other error is answered false.
  Value prev = SetErrorBlock(Value(MakeNativeBlock([](Args& a) -> Value {
    auto* e = static_cast<ErrorObject*>(a[0].AsObject());
    return e->genCode == EG_ZERODIV && e->canSubstitute ? Value(0) : Value(false);
  })));
  EXPECT_EQ(Ev("1/0 + 5").AsNumber(), 5);
  EXPECT_EQ(Ev("7%0").AsNumber(), 0);
  // Restored by hand. An EXPECT failure does not return early, so this line is always reached.
  SetErrorBlock(prev);
}

TEST_F(Expr, CompileErrorsAreErrorValues) {
  const char* bad[] = {
      "",          ")",          "1 +",        "'abc",      "a[",        "{|x| x",    "1 2",
      "f(,",       "x :=",       "1 := 2",     "&",         ".FOO.",     "0d20241332", "{^ 2024/13/01}",
      "a->",       "{|a,a| a}",  "IIF(1)",     "(1,",       "f(@1)",     "x:",         "3++",
      "{1,2",      "1.2.3",      "\"",         "a b",       "[x",        "x[1",       "\x01",
      "{|| 1",     "M->1",       "IIF(,1,2)",  "12abc",     "0x",        "((1)",
      "{^ 99999999999/1/1}",     "0d20240230", "{^2024/0/1}",
  };
  // Every text must fail with EG_SYNTAX, and its description must start with "Syntax error: " and
  // mention a position.
  for (const char* text : bad) {
    CompileResult r = Compile(text);
    EXPECT_FALSE(r) << text;
    ASSERT_TRUE(r.error) << text;
    EXPECT_EQ(r.error->genCode, EG_SYNTAX) << text;
    EXPECT_EQ(r.error->description.rfind("Syntax error: ", 0), 0u) << r.error->description;
    EXPECT_NE(r.error->description.find("position"), std::string::npos) << r.error->description;
  }
  CompileResult r = Compile("1 + * 2");
  // The position is 1-based: '*' sits at zero-based offset 4 of "1 + * 2", so it is reported as
  // position 5.
  EXPECT_EQ(r.error->description, "Syntax error: unexpected '*' at position 5");
}

// Each shape nests tens of thousands of levels, parens, a left-deep '+' chain, prefix '!',
// indexing and unary minus. Each must be refused at compile time with EG_COMPLEXITY rather than
// recursing until the stack runs out.
TEST_F(Expr, HostileNestingIsRefusedNotOverflowed) {
  std::string parens = std::string(100000, '(') + "1" + std::string(100000, ')');
  std::string chain = "1";
  for (int i = 0; i < 20000; ++i) chain += "+1";
  std::string nots(50000, '!');
  nots += ".T.";
  std::string index = "{1}";
  for (int i = 0; i < 20000; ++i) index += "[1]";
  std::string minus(50000, '-');
  minus += "1";
  for (const std::string* text : {&parens, &chain, &nots, &index, &minus}) {
    CompileResult r = Compile(*text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error->genCode, EG_COMPLEXITY);
  }
  // Within the limits the same shapes compile and evaluate.
  EXPECT_EQ(Ev(std::string(100, '(') + "1" + std::string(100, ')')).AsNumber(), 1);
  std::string ok = "1";
  for (int i = 0; i < 300; ++i) ok += "+1";
  // One plus 300 appended "+1" gives 301. Together with the 100-deep parens just above, this shows
  // the limit lies above these sizes.
  EXPECT_EQ(Ev(ok).AsNumber(), 301);
}

// The cases run in order on shared variables, so each expected value depends on the ones before.
// NA goes 7, +3=10, -1=9, *2=18, /3=6, %4=2, ^3=8. NA++ yields 8 and leaves 9, NA-- yields 10 and
// leaves 9, and --NA gives 8. ARR[2,2] += 5 turns 20 into 25, and 11 + 25 = 36.
TEST_F(Expr, VariablesAssignmentsAndIncrements) {
  DeclarePrivate("NA") = Value(5);
  DeclarePrivate("ARR") = Value::FromItems({Value(1), Value::FromItems({Value(10), Value(20)})});
  struct Case {
    const char* text;
    Value want;
  } cases[] = {
      {"NA", Value(5)},
      {"na := 7", Value(7)},
      {"NA", Value(7)},
      {"NA += 3", Value(10)},
      {"NA -= 1", Value(9)},
      {"NA *= 2", Value(18)},
      {"NA /= 3", Value(6)},
      {"NA %= 4", Value(2)},
      {"NA ^= 3", Value(8)},
      {"NA++", Value(8)},
      {"NA", Value(9)},
      {"++NA", Value(10)},
      {"NA--", Value(10)},
      {"--NA", Value(8)},
      {"M->NA", Value(8)},
      {"MEMVAR->NA := 1", Value(1)},
      {"NB := NC := 4", Value(4)},  // right to left; creates privates
      {"NB + NC", Value(8)},
      {"ARR[2][1] := 11", Value(11)},
      {"ARR[2,2] += 5", Value(25)},
      {"ARR[2][1] + ARR[2][2]", Value(36)},
      {"ARR[1]++", Value(1)},
      {"ARR[1]", Value(2)},
      {"(NA) := 3", Value(3)},
  };
  for (const Case& c : cases) {
    Value v = Ev(c.text);
    EXPECT_TRUE(v.ExactlyEquals(c.want)) << c.text << " gave " << Show(v);
  }
  // NB was never declared. It exists because "NB := NC := 4" created it by assignment.
  EXPECT_NE(FindVar("NB"), nullptr);
  // Writing past the end of an array raises EG_BOUND with subCode 1133, not the 1132 of a read.
  Outcome o = Catching("ARR[3] := 1");
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->genCode, EG_BOUND);
  EXPECT_EQ(o.error->subCode, 1133);
  DeclarePrivate("NT") = Value("x");
  EXPECT_EQ(Catching("NT++").error->subCode, 1086);
}

// The name is created in the innermost scope, inner, and disappears when that scope ends. It is
// not created in the fixture's outer scope.
TEST_F(Expr, AssignmentCreatesAPrivateOfTheCurrentScope) {
  {
    PrivateScope inner;
    Ev("NEWPRIVQ := 1");
    EXPECT_NE(FindVar("NEWPRIVQ"), nullptr);
  }
  EXPECT_EQ(FindVar("NEWPRIVQ"), nullptr);
}

// Two work areas: 1 "KLIENCI" (NAZWA, KOD), 2 "FAKTURY" (KOD, KWOTA).
class FakeTables : public FieldResolver {
 public:
  // names and values are parallel vectors indexed by the 0-based field index. gen is what
  // Generation reports, and tests change it to say the area was reopened with another layout.
  struct Table {
    std::string alias;
    std::vector<std::string> names;
    std::vector<Value> values;
    uint64_t gen = 1;
  };
  // Keyed by work area number.
  std::map<int, Table> areas;
  int current = 1;
  int field_index_calls = 0;
  int selects = 0;

  int CurrentArea() override { return current; }
  // Records each switch, so tests can check that alias->(expr) switched areas and came back.
  int SelectArea(int area) override {
    ++selects;
    int prev = current;
    current = area;
    return prev;
  }
  // A linear search with an exact, case-sensitive compare, returning 0 for an unknown alias. The
  // passing "faktury->" case therefore depends on the alias arriving here in upper case.
  int AreaOfAlias(std::string_view alias) override {
    for (auto& [n, t] : areas)
      if (t.alias == alias) return n;
    return 0;
  }
  // Unknown areas report generation 0.
  uint64_t Generation(int area) override { return areas.count(area) ? areas[area].gen : 0; }
  // The counter lets the caching test see how many lookups the evaluator really made. -1 means no
  // such field.
  int FieldIndex(int area, std::string_view name) override {
    ++field_index_calls;
    auto it = areas.find(area);
    if (it == areas.end()) return -1;
    for (size_t i = 0; i < it->second.names.size(); ++i)
      if (it->second.names[i] == name) return static_cast<int>(i);
    return -1;
  }
  // at() throws std::out_of_range for an index past the values. operator[] on an unknown area
  // inserts an empty table.
  Value GetField(int area, int index) override { return areas[area].values.at(index); }
  void PutField(int area, int index, const Value& v) override { areas[area].values.at(index) = v; }
};

class ExprFields : public Expr {
 protected:
  // Area 1 has KOD=7 and area 2 has KOD=9, so the value returned shows which area a name was read
  // from. Area 2's KWOTA is 120.5 with 2 decimals.
  void SetUp() override {
    prev_ = &Fields();
    tables_.areas[1] = {"KLIENCI", {"NAZWA", "KOD"}, {Value("Kowalski"), Value(7)}};
    tables_.areas[2] = {"FAKTURY", {"KOD", "KWOTA"}, {Value(9), Value(120.5, 0, 2)}};
    InstallFieldResolver(&tables_);
  }
  // Puts back the resolver saved in SetUp, so the work areas of other tests are not left pointing
  // at this fixture's tables.
  void TearDown() override { InstallFieldResolver(prev_); }
  FakeTables tables_;
  FieldResolver* prev_ = nullptr;
};

// A bare name is a field of the current area first, and only then a variable. M-> forces the
// variable and FIELD-> or _FIELD-> forces the field. An area can be named by alias, by a
// parenthesized text or number, or by a bare number. faktury->(KOD + KWOTA) evaluates in area 2, 9
// + 120.5 = 129.5. A block parameter hides the field of the same name.
TEST_F(ExprFields, NamesResolveToFieldsFirstThenVariables) {
  DeclarePrivate("KOD") = Value(100);
  DeclarePrivate("POLE") = Value("p");
  struct Case {
    const char* text;
    Value want;
  } cases[] = {
      {"KOD", Value(7)},  // the field hides the private
      {"M->KOD", Value(100)},
      {"FIELD->KOD", Value(7)},
      {"_FIELD->kod", Value(7)},
      {"FAKTURY->KOD", Value(9)},
      {"faktury->(KOD + KWOTA)", Value(129.5, 0, 2)},
      {"('FAKTURY')->KOD", Value(9)},
      {"(2)->KOD", Value(9)},
      {"2->KOD", Value(9)},
      {"POLE", Value("p")},
      {"KLIENCI->NAZWA + POLE", Value("Kowalskip")},
      {"FAKTURY->(KLIENCI->KOD)", Value(7)},
      {"EVAL({|KOD| KOD}, 3)", Value(3)},  // a parameter hides the field
  };
  for (const Case& c : cases) {
    Value v = Ev(c.text);
    EXPECT_TRUE(v.ExactlyEquals(c.want)) << c.text << " gave " << Show(v);
  }
  // Every case ran with area 1 selected, so each alias->(expr) must have switched back afterwards.
  EXPECT_EQ(tables_.current, 1);  // alias->(expr) restored the selected area
  Outcome o = Catching("FIELD->NOPE");
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->genCode, EG_NOVAR);
  EXPECT_EQ(Catching("('NOAREA')->KOD").error->genCode, EG_NOALIAS);
  // An error inside alias->(expr) still restores the area.
  EXPECT_TRUE(Catching("FAKTURY->(1/'x')").error);
  EXPECT_EQ(tables_.current, 1);
}

// Five evaluations in area 1 make a single FieldIndex call, so the index is cached. Changing the
// current area or the area's generation forces a new lookup. With generation 2, KOD moved to index
// 1 and reads 42. With generation 3, KOD is gone and the name falls back to the private, -1.
TEST_F(ExprFields, FieldIndexIsCachedPerAreaGeneration) {
  CompileResult r = Compile("KOD");
  ASSERT_TRUE(r);
  tables_.field_index_calls = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.expr->Eval().AsNumber(), 7);
  EXPECT_EQ(tables_.field_index_calls, 1);
  tables_.current = 2;  // another area: resolved again there
  EXPECT_EQ(r.expr->Eval().AsNumber(), 9);
  // The table of area 2 is reopened with another layout.
  tables_.areas[2] = {"FAKTURY", {"KWOTA", "KOD"}, {Value(1), Value(42)}, 2};
  EXPECT_EQ(r.expr->Eval().AsNumber(), 42);
  tables_.areas[2] = {"FAKTURY", {"KWOTA"}, {Value(1)}, 3};
  DeclarePrivate("KOD") = Value(-1);
  EXPECT_EQ(r.expr->Eval().AsNumber(), -1);  // no such field any more: the variable
}

TEST_F(ExprFields, AssignmentsWriteFields) {
  DeclarePrivate("KOD") = Value(100);
  // The bare name writes field 1 of area 1, not the private KOD declared just above.
  Ev("KOD := 8");
  EXPECT_EQ(tables_.areas[1].values[1].AsNumber(), 8);
  EXPECT_EQ(FindVar("KOD")->AsNumber(), 100);
  Ev("FAKTURY->KWOTA += 1");
  // 120.5 + 1 is written back to field 1 of area 2.
  EXPECT_EQ(tables_.areas[2].values[1].AsNumber(), 121.5);
  Ev("M->KOD := 5");
  EXPECT_EQ(FindVar("KOD")->AsNumber(), 5);
  Ev("FIELD->NAZWA := 'Nowak'");
  EXPECT_EQ(tables_.areas[1].values[0].AsText(), "Nowak");
}

// Returns how many arguments the call passed, empty ones included.
Value TestCount(Args& a) { return Value(static_cast<int>(a.Count())); }

// An empty argument reaches the callee as a NIL slot, so "QQ_NILS(1,,3)" gives "xUx" and "(,)"
// gives two. QQ_SET writes through the by-reference slot 0 with Store, and writes only its own
// copy through Ref(1). It returns whether slot 0 was passed by reference.
TEST_F(Expr, CallsByNameWithReferencesAndEmptyArguments) {
  RegisterFunction("QQ_COUNT", TestCount);
  RegisterFunction("QQ_NILS", [](Args& a) {
    std::string s;
    for (size_t i = 0; i < a.Count(); ++i) s += a[i].IsNil() ? 'U' : 'x';
    return Value(s);
  });
  RegisterFunction("QQ_SET", [](Args& a) {
    a.Store(0, Value("set"));
    *a.Ref(1) = Value("not seen");  // a by-value slot is the callee's own
    return Value(a.ByRef(0));
  });
  RegisterFunction("QQ_ARR", [](Args&) { return Value::FromItems({Value(3), Value(4)}); });
  DeclarePrivate("VA") = Value("a");
  DeclarePrivate("VB") = Value("b");
  EXPECT_EQ(Ev("QQ_COUNT()").AsNumber(), 0);
  EXPECT_EQ(Ev("qq_count(1)").AsNumber(), 1);
  EXPECT_EQ(Ev("QQ_NILS(1,,3)").AsText(), "xUx");
  EXPECT_EQ(Ev("QQ_NILS(,)").AsText(), "UU");
  EXPECT_EQ(Ev("QQ_NILS(1,2,3,4,5,6,,8,9)").AsText(), "xxxxxxUxx");
  EXPECT_TRUE(Ev("QQ_SET(@VA, VB)").AsLogical());
  EXPECT_EQ(FindVar("VA")->AsText(), "set");
  EXPECT_EQ(FindVar("VB")->AsText(), "b");
  EXPECT_EQ(Ev("QQ_ARR()[2]").AsNumber(), 4);
  // A function registered after the text was compiled is found when called.
  CompileResult late = Compile("QQ_LATER(2)");
  ASSERT_TRUE(late);
  RegisterFunction("QQ_LATER", [](Args& a) { return Value(a[0].AsNumber() * 10); });
  EXPECT_EQ(late.expr->Eval().AsNumber(), 20);
  // QQ_NEVER is never registered. Calling it would raise EG_NOFUNC, so these three results show
  // that IIF, .AND. and .OR. skip the operand they do not need.
  EXPECT_EQ(Ev("IIF(.T., 'lazy', QQ_NEVER())").AsText(), "lazy");  // the other branch is not evaluated
  EXPECT_EQ(Ev(".F. .AND. QQ_NEVER()").AsLogical(), false);
  EXPECT_EQ(Ev(".T. .OR. QQ_NEVER()").AsLogical(), true);
}

// Variables and constants passed to the runtime's own functions are read in
// place; that must never show: a later argument or the right operand may
// change or release the variable, and a function taking a temporary text
// (UPPER of SUBSTR) must not reach the variable it came from.
TEST_F(Expr, ArgumentsReadInPlaceBehaveAsCopiesTakenInTurn) {
  // kLong has 26 characters. That is why STR(LEN(X), 3) gives " 26" below.
  const std::string kLong = "kowalski jan, ul. Polna 12";
  RegisterFunction("QQ_CHANGEX", [](Args&) {
    AssignVar("X", Value("zz"));
    return Value(3);
  });
  RegisterFunction("QQ_DROPX", [](Args&) {
    ReleaseVar("X");
    return Value(2);
  });
  RegisterFunction("QQ_MEMO", [](Args&) { return Value::Memo("memo text longer than fifteen"); });
  DeclarePrivate("X") = Value(kLong);
  // QQ_CHANGEX assigns "zz" to X and returns 3. The result "kow" is the first 3 characters of the
  // old text, so X was taken before the later argument ran.
  EXPECT_EQ(Ev("SUBSTR(X, 1, QQ_CHANGEX())").AsText(), "kow");
  DeclarePrivate("X") = Value(kLong);
  // The left operand keeps the old text while the right one changes X. The next line shows the
  // change did happen.
  EXPECT_EQ(Ev("X + STR(QQ_CHANGEX(), 2)").AsText(), kLong + " 3");
  EXPECT_EQ(Ev("X").AsText(), "zz");
  DeclarePrivate("X") = Value(kLong);
  // QQ_DROPX releases X and returns 2. SUBSTR(X, 2, 3) still yields "owa" from the text read
  // before the release.
  EXPECT_EQ(Ev("STR(LEN(X), 3) + SUBSTR(X, QQ_DROPX(), 3)").AsText(), " 26owa");
  EXPECT_TRUE(FindVar("X") == nullptr);

  DeclarePrivate("X") = Value(kLong);
  EXPECT_EQ(Ev("UPPER(X)").AsText(), "KOWALSKI JAN, UL. POLNA 12");
  // SUBSTR(X, 3, 20) gives "walski jan, ul. Poln", and UPPER of that temporary must leave X
  // unchanged, as the check on FindVar below confirms.
  EXPECT_EQ(Ev("UPPER(SUBSTR(X, 3, 20))").AsText(), "WALSKI JAN, UL. POLN");
  EXPECT_EQ(Ev("LOWER(UPPER(X)) + X").AsText(), "kowalski jan, ul. polna 12" + kLong);
  EXPECT_EQ(FindVar("X")->AsText(), kLong);
  // Evaluated twice: had UPPER changed the literal in place, the second run would see upper-case
  // text in the SUBSTR part.
  CompileResult lit = Compile("UPPER('abcdefghijklmnopqrstu') + SUBSTR('abcdefghijklmnopqrstu', 2, 17)");
  ASSERT_TRUE(lit);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(lit.expr->Eval().AsText(), "ABCDEFGHIJKLMNOPQRSTUbcdefghijklmnopqr");
  // A memo taken as a temporary gives a plain text, as a copy would.
  EXPECT_EQ(Ev("VALTYPE(QQ_MEMO()) + VALTYPE(UPPER(QQ_MEMO())) + VALTYPE(SUBSTR(QQ_MEMO(), 2, 20))").AsText(), "MCC");
  // A wrong argument read in place still reaches the error as its value.
  Outcome bad = Catching("SUBSTR(X, 'a')");
  // The error's args carry the full text of X and the wrong 'a', in argument order.
  ASSERT_TRUE(bad.error && bad.error->args.IsArray());
  EXPECT_EQ(bad.error->operation, "SUBSTR");
  EXPECT_EQ(Show(*bad.error->args.At(1)), "\"" + kLong + "\"");
  EXPECT_EQ(Show(*bad.error->args.At(2)), "\"a\"");
}

// The entry of a function is found once, but a function registered later
// under the same name is the one called, and a function of the system gets
// copies of the variables it is passed, not the variables themselves.
TEST_F(Expr, AReplacementAfterCompilingIsCalledWithCopies) {
  DeclarePrivate("X") = Value("abc");
  CompileResult r = Compile("UPPER(X)");
  ASSERT_TRUE(r);
  EXPECT_EQ(r.expr->Eval().AsText(), "ABC");
  // The entry must start out as pure and not a system function, so the replacement below really
  // changes its kind.
  const FunctionEntry* e = FindFunction("UPPER");
  ASSERT_TRUE(e && e->pure && !e->system);
  // Its destructor re-registers the saved function even when an ASSERT ends the test early, so
  // later tests call the original UPPER.
  struct Restore {
    NativeFunction fn;
    ~Restore() { RegisterFunction("UPPER", fn, false, true); }
  } restore{e->fn};
  RegisterFunction("UPPER", [](Args& a) {
    *a.Ref(0) = Value("scribbled");  // the callee's own slot
    return Value("mine");
  }, true);
  // The compiled call now reaches the replacement, and the next line shows its write to slot 0
  // never reached X.
  EXPECT_EQ(r.expr->Eval().AsText(), "mine");
  EXPECT_EQ(FindVar("X")->AsText(), "abc");
}

// Missing arguments are NIL inside the block, and parameters shadow privates while other privates
// stay visible. An inner block keeps the outer block's parameter, 10 + 5 = 15. QQ_BUMP(@x) changes
// the parameter itself, including one captured by an inner block: 5 becomes 6.
TEST_F(Expr, BlocksHaveTheirOwnParameters) {
  RegisterFunction("QQ_BUMP", [](Args& a) {
    a.Store(0, Value(a[0].AsNumber() + 1));
    return Value();
  });
  DeclarePrivate("PX") = Value(100);
  DeclarePrivate("PY") = Value(1);
  struct Case {
    const char* text;
    Value want;
  } cases[] = {
      {"EVAL({|a,b| a+b}, 2, 3)", Value(5)},
      {"EVAL({|| 7})", Value(7)},
      {"EVAL({||})", Value()},
      {"EVAL({|a| a}, )", Value()},
      {"EVAL({|a, b| b})", Value()},
      {"EVAL({|PX| PX * 2}, 4)", Value(8)},    // the parameter shadows the private
      {"EVAL({|x| PX + x}, 1)", Value(101)},  // privates are seen dynamically
      {"EVAL({|x| x := x + 1, x * 10}, 1)", Value(20)},
      {"EVAL(EVAL({|x| {|y| x + y}}, 10), 5)", Value(15)},
      {"EVAL(EVAL(EVAL({|a| {|b| {|c| a + b + c}}}, 1), 2), 3)", Value(6)},
      {"EVAL({|a,b,c,d,e,f| a+b+c+d+e+f}, 1,2,3,4,5,6)", Value(21)},
      {"EVAL({|x| PY := x}, 9)", Value(9)},
      {"PY", Value(9)},
      {"EVAL({|x| x++, x}, 1)", Value(2)},
      {"EVAL({|x| QQ_BUMP(@x), x}, 1)", Value(2)},                 // a parameter by reference
      {"EVAL(EVAL({|x| {|| QQ_BUMP(@x), x}}, 5))", Value(6)},      // a captured one too
      {"EVAL({|a,b,c,d,e| QQ_BUMP(@e), e}, 1,2,3,4,5)", Value(6)},
  };
  for (const Case& c : cases) {
    Value v = Ev(c.text);
    EXPECT_TRUE(v.ExactlyEquals(c.want)) << c.text << " gave " << Show(v);
  }
  // Each call of the outer block makes a closure over its own parameter.
  DeclarePrivate("MK") = Ev("{|n| {|| n}}");
  // Each call of MK makes its own closure: 1 + 2 * 10 = 21.
  EXPECT_EQ(Ev("EVAL(EVAL(MK, 1)) + EVAL(EVAL(MK, 2)) * 10").AsNumber(), 21);
  // A parameter is not visible outside its block.
  EXPECT_EQ(Catching("EVAL({|zq| zq}, 1) + ZQ").error->genCode, EG_NOVAR);
  Value b = Ev("{|a| a * 2 }");
  ASSERT_TRUE(b.IsBlock());
  // Text() returns the block's source exactly as written, trailing space included.
  EXPECT_EQ(b.AsBlock()->Text(), "{|a| a * 2 }");
  EXPECT_EQ(EvalBlock(b, {Value(21)}).AsNumber(), 42);
}

// The CompileResult is destroyed before the block runs. The block, and the inner block it makes,
// must keep what they need: 6 * 7 = 42.
TEST_F(Expr, BlocksOutliveTheirExpression) {
  Value block;
  {
    CompileResult r = Compile("{|x| {|y| x * y}}");
    block = r.expr->Eval();
  }
  Value inner = EvalBlock(block, {Value(6)});
  EXPECT_EQ(EvalBlock(inner, {Value(7)}).AsNumber(), 42);
}

TEST_F(Expr, RecursiveBlocksWorkAndRunawayRecursionStops) {
  DeclarePrivate("FACT") = Ev("{|n| IIF(n <= 1, 1, n * EVAL(FACT, n - 1))}");
  // 10! = 3628800, reached through ten nested EVALs of the same private block.
  EXPECT_EQ(Ev("EVAL(FACT, 10)").AsNumber(), 3628800);
  DeclarePrivate("FOREVER") = Ev("{|n| EVAL(FOREVER, n + 1)}");
  Outcome o = Catching("EVAL(FOREVER, 1)");
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->genCode, EG_COMPLEXITY);
  // Without a handler the error leaves to the guard as well.
  Value prev = SetErrorBlock(Value());
  GuardResult g = Guard([] { return Ev("EVAL(FOREVER, 1)"); });
  SetErrorBlock(prev);
  EXPECT_FALSE(g.ok);
  // The macro expands to itself endlessly, and this is stopped with EG_COMPLEXITY like deep
  // recursion.
  DeclarePrivate("SELFMAC") = Value("&SELFMAC");
  EXPECT_EQ(Catching("&SELFMAC").error->genCode, EG_COMPLEXITY);
}

TEST_F(Expr, CompileBlockKeepsItsText) {
  DeclarePrivate("LIM") = Value(3);
  ErrorRef err;
  // On success err is not needed. On failure the null block is paired with an EG_SYNTAX error in
  // err.
  BlockRef b = CompileBlock("LIM > 2 .AND. .T.", &err);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Text(), "LIM > 2 .AND. .T.");
  EXPECT_TRUE(EvalBlock(Value(b)).AsLogical());
  EXPECT_FALSE(CompileBlock("LIM >", &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->genCode, EG_SYNTAX);
}

// The cases run in order. "M&MSUF := 10" sets MA and "&MAL->MB := 4" sets MB, so &MFORM later
// gives 10 + 4 = 14. Text macros are replaced only when the name is a variable holding text: 'A&B'
// and '&MNUM.' stay as written.
TEST_F(Expr, Macros) {
  DeclarePrivate("MFORM") = Value("MA + MB");
  DeclarePrivate("MA") = Value(2);
  DeclarePrivate("MB") = Value(3);
  DeclarePrivate("MSUF") = Value("A");
  DeclarePrivate("MFN") = Value("QQ_TWICE");
  DeclarePrivate("WHO") = Value("world");
  DeclarePrivate("MNUM") = Value(5);
  DeclarePrivate("MAL") = Value("M");
  RegisterFunction("QQ_TWICE", [](Args& a) { return Value(a[0].AsNumber() * 2); });
  struct Case {
    const char* text;
    Value want;
  } cases[] = {
      {"&MFORM", Value(5)},
      {"&MFORM. * 2", Value(10)},         // the macro is an operand of its own
      {"(&MFORM) * 2", Value(10)},
      {"M&MSUF", Value(2)},               // substitution inside a name
      {"M&MSUF.", Value(2)},
      {"&MFN(4)", Value(8)},              // a function named by a macro
      {"&('M' + 'B')", Value(3)},
      {"'Hello &WHO.!'", Value("Hello world!")},
      {"'Hello &WHO'", Value("Hello world")},
      {"'A&B'", Value("A&B")},            // no such variable: kept as written
      {"'&MNUM.'", Value("&MNUM.")},      // not a text: kept as written
      {"M&MSUF := 10", Value(10)},
      {"MA", Value(10)},
      {"&MAL->MB", Value(3)},
      {"&MAL->MB := 4", Value(4)},
      {"MB", Value(4)},
      {"EVAL({|| &MFORM})", Value(14)},
  };
  for (const Case& c : cases) {
    Value v = Ev(c.text);
    EXPECT_TRUE(v.ExactlyEquals(c.want)) << c.text << " gave " << Show(v);
  }
  EXPECT_TRUE(EvalText("MA = 10").AsLogical());
  DeclarePrivate("MBAD") = Value("1 +");
  Outcome o = Catching("&MBAD");
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->genCode, EG_SYNTAX);
  // A macro on a number raises EG_ARG. One on an unknown name raises EG_NOVAR.
  EXPECT_EQ(Catching("&MNUM").error->genCode, EG_ARG);
  EXPECT_EQ(Catching("&NOSUCHMACQ").error->genCode, EG_NOVAR);
}

// A compiled &name keeps the tree of the text it last named: it must follow
// the variable to each new text, a wrong one included, also when the
// evaluation comes back to the same macro with another text.
TEST_F(Expr, ACompiledMacroFollowsItsVariable) {
  DeclarePrivate("MA") = Value(2);
  DeclarePrivate("MB") = Value(3);
  // Kept as a reference so the eval lambda can change the private's text between evaluations of
  // the same compiled macro.
  Value& mf = DeclarePrivate("MF");
  CompileResult r = Compile("&MF");
  ASSERT_TRUE(r);
  auto eval = [&](const char* text) {
    mf = Value(text);
    return r.expr->Eval();
  };
  EXPECT_EQ(eval("MA + MB").AsNumber(), 5);
  EXPECT_EQ(eval("MA * MB").AsNumber(), 6);
  // The handler answers every error with -1. So the syntax error in "MA *" becomes the macro's
  // value instead of stopping the test.
  Value prev = SetErrorBlock(Value(MakeNativeBlock([](Args&) { return Value(-1); })));
  EXPECT_EQ(eval("MA *").AsNumber(), -1);  // the syntax error, substituted by the handler
  SetErrorBlock(prev);
  EXPECT_EQ(eval("MA + MB").AsNumber(), 5);
  RegisterFunction("QQ_REENTER", [&](Args&) {
    mf = Value("MA + MB");
    return Value(r.expr->Eval().AsNumber() + 100);
  });
  // QQ_REENTER re-evaluates the same expression while the outer evaluation is still running, and
  // the inner run gives 5 + 100 = 105. The outer evaluation must still apply "* 2" from its own
  // text, giving 210.
  EXPECT_EQ(eval("QQ_REENTER() * 2").AsNumber(), 210);
  // The variable was left holding "MA + MB" by QQ_REENTER, so a plain evaluation gives 5.
  EXPECT_EQ(r.expr->Eval().AsNumber(), 5);
}

TEST_F(Expr, TypeOfText) {
  // Registered with true as its third argument. Its call types as "UI", unlike QQ_RTFN, which
  // types as the "C" it returns.
  RegisterFunction("QQ_SYSFN", [](Args&) { return Value(1); }, true);
  RegisterFunction("QQ_RTFN", [](Args&) { return Value("x"); });
  DeclarePrivate("TNUM") = Value(1);
  DeclarePrivate("TTXT") = Value("TNUM + 1");
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"1+1", "N"},          {"'a'", "C"},           {"TNUM", "N"},        {"NOSUCHVARQ", "U"},
      {"NIL", "U"},          {"1 +", "UE"},          {")", "UE"},          {"QQ_SYSFN()", "UI"},
      {"NOTREGQQ()", "UI"},  {"QQ_RTFN()", "C"},     {"1/0", "U"},         {"1 + 'a'", "U"},
      {"{|| 1}", "B"},       {"{1}", "A"},           {"0d20240101", "D"},  {".T.", "L"},
      {"&TTXT", "N"},        {"TYPE('TNUM')", "C"},  {"IIF(.T., 1, 'a')", "N"},
  };
  // A handler that does nothing, installed only so the test can check afterwards that TypeOfText
  // left it in place.
  Value marker = Value(MakeNativeBlock([](Args&) { return Value(); }));
  Value prev = SetErrorBlock(marker);
  // Runtime errors such as 1/0 give "U", and syntax errors give "UE". Calls to unregistered or
  // system functions give "UI". IIF types as the branch it takes, "N".
  for (const Case& c : cases) EXPECT_EQ(TypeOfText(c.text), c.want) << c.text;
  EXPECT_EQ(Ev("TYPE('TNUM')").AsText(), "N");
  EXPECT_TRUE(ErrorBlock().ExactlyEquals(marker));  // TYPE() leaves the handler as it was
  SetErrorBlock(prev);
}

TEST_F(Expr, ObjectSends) {
  // Read and written through ':' sends. The assignment changes the C++ object itself, and tries
  // goes from its initial value to 2 by '+= 2'.
  auto err = MakeError(EG_ARG, 1081, "Argument error", "+");
  DeclarePrivate("OERR") = Value(ObjectRef(err));
  EXPECT_EQ(Ev("OERR:genCode").AsNumber(), EG_ARG);
  EXPECT_EQ(Ev("OERR:description").AsText(), "Argument error");
  EXPECT_EQ(Ev("OERR:description := 'changed'").AsText(), "changed");
  EXPECT_EQ(err->description, "changed");
  Ev("OERR:tries += 2");
  EXPECT_EQ(err->tries, 2);
  EXPECT_EQ(Ev("OERR:className()").AsText(), "ERROR");
}

TEST_F(Expr, EvalAndIifByName) {
  Value b = Ev("{|a, b| a - b}");
  // CallFunction passes the block and its arguments as values: 10 - 4 = 6.
  EXPECT_EQ(CallFunction("EVAL", {b, Value(10), Value(4)}).AsNumber(), 6);
  EXPECT_EQ(CallFunction("IIF", {Value(false), Value(1), Value(2)}).AsNumber(), 2);
  EXPECT_EQ(CallFunction("TYPE", {Value("1")}).AsText(), "N");
}

TEST(ExprOps, TextMinusAndCompareTextOp) {
  // The left operand's trailing spaces move to the end: "a" + "b " + "  " gives "ab   ". An
  // all-space left gives "x" + "   ".
  EXPECT_EQ(OpSubtract(Value("a  "), Value("b ")).AsText(), "ab   ");
  EXPECT_EQ(OpSubtract(Value("   "), Value("x")).AsText(), "x   ");
  // The third argument turns exact comparison on. Off, "ABC" against "AB" stops at the right
  // operand's length and compares equal.
  EXPECT_EQ(CompareTextOp("ABC", "AB", false), 0);
  EXPECT_GT(CompareTextOp("ABC", "AB", true), 0);
  EXPECT_EQ(CompareTextOp("AB  ", "AB", true), 0);
  Value memo = Value::Memo("m");
  // Adding text to a memo gives plain text, not a memo.
  Value sum = OpAdd(memo, Value("x"));
  EXPECT_EQ(sum.AsText(), "mx");
  EXPECT_FALSE(sum.IsMemo());
}

}  // namespace
}  // namespace xb
