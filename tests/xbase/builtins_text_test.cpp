/*
 * Table-driven tests of the text built-in functions. Each Case names a function, its arguments and
 * the value it should return, and RunCases calls the function through CallFunction and reports any
 * mismatch with a readable call. The other tests use the Text and Call helpers directly to check
 * code page 852 case mapping, argument errors and their subcodes caught by ErrorCatcher, overflow
 * on huge requests, and memo-line wrapping.
 */
#include <vector>

#include "builtins_helpers.h"

namespace xb {
namespace {

using testing::Call;
using testing::ErrorCatcher;
using testing::Text;

// One call: the function name, its arguments in order, and the exact value expected back.
struct Case {
  const char* fn;
  std::vector<Value> args;
  Value want;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ArgList list;
    for (const Value& v : c.args) list.Add(v);
    // The view is taken only after every Add, so it covers all of the case's arguments, and list
    // stays alive until the call returns.
    Args args = list.View();
    Value got = CallFunction(c.fn, args);
    std::string desc = std::string(c.fn) + "(";
    for (size_t i = 0; i < c.args.size(); ++i) {
      if (i) desc += ", ";
      const Value& v = c.args[i];
      // Text arguments are quoted and numbers pass through std::to_string; any other argument,
      // such as an array, shows only as its type letter.
      desc += v.IsText() ? "\"" + v.AsText() + "\"" : v.IsNumber() ? std::to_string(v.AsNumber()) : std::string(1, v.TypeLetter());
    }
    desc += ")";
    // In the failure message, a result that is not text is printed through AsNumber, so the type
    // letter is what tells a wrong type apart.
    EXPECT_TRUE(got.ExactlyEquals(c.want)) << desc << " gave [" << (got.IsText() ? got.AsText() : std::to_string(got.AsNumber()))
                                           << "] type " << got.TypeLetter() << ", want ["
                                           << (c.want.IsText() ? c.want.AsText() : std::to_string(c.want.AsNumber())) << "]";
  }
}

TEST(TextBuiltins, SubstringsAndSearch) {
  // AT and RAT return a 1-based position, or 0 when the needle is empty or not found; for example,
  // "b" in "abcb" is at 2 from the left and 4 from the right.
  RunCases({
      {"LEN", {"abc"}, 3},
      {"LEN", {""}, 0},
      {"LEN", {Value::FromItems({1, 2})}, 2},
      {"SUBSTR", {"abcdef", 2, 3}, "bcd"},
      {"SUBSTR", {"abcdef", 4}, "def"},
      {"SUBSTR", {"abcdef", 0, 2}, "ab"},      // start 0 counts as 1
      {"SUBSTR", {"abcdef", -2}, "ef"},        // from the end
      {"SUBSTR", {"abcdef", -10, 2}, "ab"},    // before the start: clamped
      {"SUBSTR", {"abcdef", 7}, ""},
      {"SUBSTR", {"abcdef", 5, 10}, "ef"},
      {"SUBSTR", {"abcdef", 2, -1}, ""},
      {"LEFT", {"abc", 2}, "ab"},
      {"LEFT", {"abc", 10}, "abc"},
      {"LEFT", {"abc", -1}, ""},
      {"RIGHT", {"abc", 2}, "bc"},
      {"RIGHT", {"abc", 5}, "abc"},
      {"AT", {"b", "abcb"}, 2},
      {"AT", {"b", "abcb", 3}, 4},             // from a start position
      {"AT", {"b", "abcb", 2, 3}, 2},
      {"AT", {"cb", "abcb", 1, 3}, 0},         // must end by the end position
      {"AT", {"", "abc"}, 0},
      {"AT", {"x", "abc"}, 0},
      {"RAT", {"b", "abcb"}, 4},
      {"RAT", {"", "abc"}, 0},
  });
}

TEST(TextBuiltins, CaseFollowsCodePage852) {
  // Only letters change case here, and spaces and digits pass through unchanged; the text is
  // converted to code page 852 before the call and back to UTF-8 for the comparison.
  EXPECT_EQ(ToUtf8(Text("UPPER", {Cp852("zażółć gęślą jaźń 1x")})), "ZAŻÓŁĆ GĘŚLĄ JAŹŃ 1X");
  EXPECT_EQ(ToUtf8(Text("LOWER", {Cp852("ZAŻÓŁĆ GĘŚLĄ JAŹŃ")})), "zażółć gęślą jaźń");
  EXPECT_TRUE(Call("ISALPHA", {Cp852("żaba")}).AsLogical());
  EXPECT_TRUE(Call("ISUPPER", {Cp852("Łódź")}).AsLogical());
  EXPECT_TRUE(Call("ISLOWER", {Cp852("ńa")}).AsLogical());
  EXPECT_FALSE(Call("ISUPPER", {Cp852("ńa")}).AsLogical());
  EXPECT_TRUE(Call("ISDIGIT", {"7a"}).AsLogical());
  EXPECT_FALSE(Call("ISDIGIT", {""}).AsLogical());
  // A number given to ISALPHA yields false, while UPPER and LOWER raise argument errors for
  // non-text arguments.
  EXPECT_FALSE(Call("ISALPHA", {Value(5)}).AsLogical());
}

TEST(TextBuiltins, TrimsPadsAndBuilders) {
  // TRIM strips only the right side, like RTRIM. PADC puts the odd fill character on the right:
  // padding "ab" to 5 leaves 3 dashes, one before and two after.
  RunCases({
      {"TRIM", {"  a b  "}, "  a b"},
      {"RTRIM", {"   "}, ""},
      {"LTRIM", {"  a b  "}, "a b  "},
      {"ALLTRIM", {"  a b  "}, "a b"},
      {"PADR", {"ab", 4}, "ab  "},
      {"PADR", {"abcdef", 3}, "abc"},
      {"PADL", {"ab", 4, "*"}, "**ab"},
      {"PADL", {"abcdef", 3}, "def"},          // PADL keeps the end
      {"PADC", {"ab", 5, "-"}, "-ab--"},
      {"PADR", {Value(12.5, 0, 2), 7}, "12.50  "},  // numbers in their STR form, trimmed
      {"PADL", {Value(42), 5, "0"}, "00042"},
      {"PADR", {"ab", 0}, ""},
      {"PADR", {Value(), 3}, "   "},
      {"SPACE", {3}, "   "},
      {"SPACE", {-1}, ""},
      {"REPLICATE", {"ab", 3}, "ababab"},
      {"REPLICATE", {"ab", 0}, ""},
      {"STRTRAN", {"a.b.c", "."}, "abc"},
      {"STRTRAN", {"a.b.c.d", ".", "-", 2}, "a.b-c-d"},
      {"STRTRAN", {"a.b.c.d", ".", "-", 2, 1}, "a.b-c.d"},
      {"STRTRAN", {"aaaa", "aa", "b"}, "bb"},
      {"STRTRAN", {"abc", "", "x"}, "abc"},
      {"STUFF", {"abcdef", 2, 3, "XY"}, "aXYef"},
      {"STUFF", {"abc", 4, 0, "d"}, "abcd"},
      {"STUFF", {"abc", 2, 10, ""}, "a"},
      {"STUFF", {"abc", 0, 1, "Z"}, "Zbc"},
      {"CHR", {65}, "A"},
      {"CHR", {321}, "A"},                     // taken modulo 256
      {"ASC", {"A"}, 65},
      {"ASC", {""}, 0},
  });
  // Checked outside RunCases because a want built from a C string literal would stop at the NUL
  // byte.
  EXPECT_EQ(Text("CHR", {0}), std::string(1, '\0'));
  // Read as a signed char, byte 165 would give 165 - 256 = -91.
  EXPECT_EQ(Call("ASC", {Cp852("ą")}).AsNumber(), 165);  // bytes, not signed chars
}

TEST(TextBuiltins, WrongArgumentsRaiseArgumentErrorsWithTheirSubcodes) {
  struct Want {
    const char* fn;
    std::vector<Value> args;
    int sub;
  };
  // Every case expects exactly one EG_ARG error with this subcode, the function name as its
  // operation, and the handler's "<err>" as the returned value.
  std::vector<Want> cases = {
      {"SUBSTR", {Value(5), 1}, 1110}, {"SUBSTR", {"abc", "1"}, 1110}, {"SUBSTR", {}, 1110},
      {"LEN", {Value(5)}, 1111},       {"LEN", {}, 1111},              {"UPPER", {Value()}, 1102},
      {"LOWER", {Value(1)}, 1103},     {"LEFT", {"a", "b"}, 1124},     {"AT", {Value(1), "a"}, 1108},
      {"TRIM", {Value(true)}, 1100},   {"ALLTRIM", {Value()}, 2022},   {"SPACE", {"3"}, 1105},
      {"REPLICATE", {"a", Value()}, 1106}, {"CHR", {"A"}, 1104},      {"ASC", {Value(65)}, 1107},
  };
  for (const Want& w : cases) {
    // Created fresh for each case, so the count and codes belong to this call alone.
    ErrorCatcher err;
    ArgList list;
    for (const Value& v : w.args) list.Add(v);
    Args args = list.View();
    Value got = CallFunction(w.fn, args);
    EXPECT_EQ(err.count, 1) << w.fn;
    EXPECT_EQ(err.gen_code, EG_ARG) << w.fn;
    EXPECT_EQ(err.sub_code, w.sub) << w.fn;
    EXPECT_EQ(err.operation, w.fn);
    EXPECT_EQ(got.AsText(), "<err>") << w.fn << ": the handler's value is the result";
  }
}

TEST(TextBuiltins, HugeRequestsReportOverflowInsteadOfExhaustingMemory) {
  ErrorCatcher err;
  // This asks for 6e12 bytes of result.
  Call("REPLICATE", {"abcdef", 1e12});
  EXPECT_EQ(err.gen_code, EG_STROVERFLOW);
  // Cleared so that the next check cannot pass on REPLICATE's code.
  err.gen_code = 0;
  Call("SPACE", {1e15});
  EXPECT_EQ(err.gen_code, EG_STROVERFLOW);
}

TEST(TextBuiltins, MemoLines) {
  // At width 10, the first line wraps into "one two" and "three four", and the empty line between
  // the two CRLFs counts as a line, which gives 5 lines.
  const std::string memo = "one two three four\r\nfive\r\n\r\nsix";
  EXPECT_EQ(Call("MLCOUNT", {memo, 10}).AsNumber(), 5);
  EXPECT_EQ(Text("MEMOLINE", {memo, 10, 1}), "one two   ");
  EXPECT_EQ(Text("MEMOLINE", {memo, 10, 2}), "three four");
  EXPECT_EQ(Text("MEMOLINE", {memo, 10, 3}), "five      ");
  EXPECT_EQ(Text("MEMOLINE", {memo, 10, 4}), "          ");
  EXPECT_EQ(Text("MEMOLINE", {memo, 10, 5}), "six       ");
  EXPECT_EQ(Text("MEMOLINE", {memo, 10, 6}), "");
  // "one two " takes 8 characters, so the second line starts at position 9.
  EXPECT_EQ(Call("MLPOS", {memo, 10, 2}).AsNumber(), 9);
  // A word longer than the width is cut at the width.
  EXPECT_EQ(Call("MLCOUNT", {"abcdefghijkl", 5}).AsNumber(), 3);
  // Twelve letters cut every 5 give "abcde", "fghij" and "kl", padded to the width.
  EXPECT_EQ(Text("MEMOLINE", {"abcdefghijkl", 5, 3}), "kl   ");
  // Soft returns are ignored and the text rewrapped; HARDCR makes them hard.
  std::string soft = std::string("ab") + '\x8D' + "\ncd";
  // The soft return becomes a space, and "ab cd" fits in a single line of width 10.
  EXPECT_EQ(Call("MLCOUNT", {soft, 10}).AsNumber(), 1);
  EXPECT_EQ(Text("HARDCR", {soft}), "ab\r\ncd");
  // Hard returns become ";" by default and soft returns become a space.
  EXPECT_EQ(Text("MEMOTRAN", {"a\r\nb" + soft}), "a;bab cd");
  EXPECT_EQ(Text("MEMOTRAN", {"a\r\nb", " | "}), "a | b");
  // Tabs advance to the next tab stop.
  EXPECT_EQ(Text("MEMOLINE", {"a\tb", 10, 1, 4}), "a   b     ");
  // Called without a width, empty text still counts as no lines.
  EXPECT_EQ(Call("MLCOUNT", {""}).AsNumber(), 0);
}

}  // namespace
}  // namespace xb
