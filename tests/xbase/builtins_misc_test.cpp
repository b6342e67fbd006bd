/*
 * Tests EMPTY and VALTYPE across the value types, DESCEND for texts, numbers, dates, logicals and
 * NIL, the little-endian binary conversions, the SET function's read and change rules, and the
 * token and character-set text functions. Each test calls the builtins by name through Call and
 * Text from the shared helpers. SET changes are wrapped in SettingGuard so they are undone when
 * the test ends.
 */
#include <vector>

#include "builtins_helpers.h"

namespace xb {
namespace {

using testing::Call;
using testing::Date;
using testing::SettingGuard;
using testing::Text;

TEST(MiscBuiltins, EmptyForEveryType) {
  struct Row {
    Value v;
    bool empty;
  } rows[] = {
      {Value(), true},           {Value(false), true},       {Value(true), false},
      {Value(0), true},          {Value(0.0001), false},     {Value::Date(0), true},
      {Date(2024, 1, 1), false}, {Value(""), true},          {Value(" \t\r\n "), true},
      {Value("  x"), false},     {Value::Memo(""), true},    {Value::NewArray(0), true},
      {Value::NewArray(1), false}, {Value(MakeNativeBlock([](Args&) { return Value(); })), false},
  };
  // Text of only blanks, tabs and line ends counts as empty, as do zero, false, day 0 and an empty
  // array; a block never does.
  for (const Row& r : rows) EXPECT_EQ(Call("EMPTY", {r.v}).AsLogical(), r.empty) << r.v.TypeLetter();
}

TEST(MiscBuiltins, ValtypeLetters) {
  EXPECT_EQ(Text("VALTYPE", {Value()}), "U");
  EXPECT_EQ(Text("VALTYPE", {Value(1)}), "N");
  EXPECT_EQ(Text("VALTYPE", {Value("a")}), "C");
  EXPECT_EQ(Text("VALTYPE", {Value::Memo("a")}), "M");
  EXPECT_EQ(Text("VALTYPE", {Date(2024, 1, 1)}), "D");
  EXPECT_EQ(Text("VALTYPE", {Value::NewArray()}), "A");
  EXPECT_EQ(Text("VALTYPE", {Value(MakeNativeBlock([](Args&) { return Value(); }))}), "B");
  // With no argument VALTYPE sees NIL.
  EXPECT_EQ(Text("VALTYPE"), "U");
}

TEST(MiscBuiltins, DescendInvertsTheOrderOfKeys) {
  // Texts: byte b becomes 256-b, 0 stays 0; the order of keys turns round.
  std::string a = Text("DESCEND", {"AB"}), b = Text("DESCEND", {"AC"});
  // 'A' is 65, so 256-65 = 191, 0xBF; 'B' is 66, giving 190, 0xBE.
  EXPECT_EQ(a, std::string("\xBF\xBE"));
  EXPECT_GT(a, b);
  // Byte 0 stays 0 and byte 1 becomes 255.
  EXPECT_EQ(Text("DESCEND", {std::string("\0\x01", 2)}), std::string("\0\xFF", 2));
  // Applying it twice gives back the original text.
  EXPECT_EQ(Text("DESCEND", {Text("DESCEND", {"xyz"})}), "xyz");
  // A key as the fixture's index builds it: KOD + DESCEND(DTOS(DATA)).
  std::string k1 = Text("DESCEND", {Text("DTOS", {Date(2024, 1, 2)})});
  std::string k2 = Text("DESCEND", {Text("DTOS", {Date(2023, 12, 31)})});
  // The later date gets the smaller key, so keys built this way sort newest first.
  EXPECT_LT(k1, k2);
  // Numbers are negated and logicals inverted.
  EXPECT_EQ(Call("DESCEND", {Value(5)}).AsNumber(), -5);
  EXPECT_FALSE(Call("DESCEND", {Value(true)}).AsLogical());
  // Dates become numbers, with the later date smaller.
  Value d1 = Call("DESCEND", {Date(2024, 1, 2)}), d2 = Call("DESCEND", {Date(2024, 1, 1)});
  ASSERT_TRUE(d1.IsNumber());
  EXPECT_LT(d1.AsNumber(), d2.AsNumber());
  EXPECT_TRUE(Call("DESCEND", {Value()}).IsNil());
}

TEST(MiscBuiltins, BinaryConversions) {
  // 258 is 0x0102, written low byte first.
  EXPECT_EQ(Text("I2BIN", {258}), std::string("\x02\x01", 2));
  EXPECT_EQ(Text("L2BIN", {-2}), std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_EQ(Call("BIN2I", {std::string("\xFE\xFF", 2)}).AsNumber(), -2);
  // The same bytes read unsigned give 0xFFFE, 65534, where BIN2I gave -2.
  EXPECT_EQ(Call("BIN2W", {std::string("\xFE\xFF", 2)}).AsNumber(), 65534);
  EXPECT_EQ(Call("BIN2L", {Text("L2BIN", {123456789})}).AsNumber(), 123456789);
  EXPECT_EQ(Call("BIN2L", {"a"}).AsNumber(), 97);  // short texts read as far as they go
}

TEST(SetBuiltin, ReadsAndChangesSettings) {
  SettingGuard keep_exact(_SET_EXACT, Value(false));
  SettingGuard keep_dec(_SET_DECIMALS, Value(2));
  SettingGuard keep_fmt(_SET_DATEFORMAT, Value("mm/dd/yy"));
  EXPECT_FALSE(Call("SET", {_SET_EXACT, true}).AsLogical());  // the previous value
  EXPECT_TRUE(SetExact());
  EXPECT_TRUE(Call("SET", {_SET_EXACT, "off"}).AsLogical());
  EXPECT_FALSE(SetExact());
  Call("SET", {_SET_EXACT, 5});  // a value of the wrong kind is ignored
  EXPECT_FALSE(SetExact());
  EXPECT_EQ(Call("SET", {_SET_DECIMALS, 4}).AsNumber(), 2);
  EXPECT_EQ(SetDecimals(), 4);
  EXPECT_EQ(Call("SET", {_SET_DECIMALS}).AsNumber(), 4);  // reading only
  Call("SET", {_SET_DATEFORMAT, "dd-mm-yyyy"});
  EXPECT_EQ(Text("DTOC", {Date(2024, 5, 13)}), "13-05-2024");
  // An unknown setting number or a text id gives NIL.
  EXPECT_TRUE(Call("SET", {999}).IsNil());
  EXPECT_TRUE(Call("SET", {"x"}).IsNil());
}

TEST(TextLibrary, OccurrencesAndTokens) {
  EXPECT_EQ(Call("NUMAT", {"#", "12##3#"}).AsNumber(), 3);
  EXPECT_EQ(Call("NUMAT", {"aa", "aaaa"}).AsNumber(), 2);  // without overlapping
  EXPECT_EQ(Call("NUMAT", {"", "abc"}).AsNumber(), 0);
  EXPECT_EQ(Call("NUMAT", {"a", "aXa", 1}).AsNumber(), 1);  // ignoring the first byte
  EXPECT_EQ(Call("ATNUM", {"\\", "C:\\A\\B"}).AsNumber(), 5);  // the last by default
  // A third argument picks the nth occurrence: the first backslash is at position 3.
  EXPECT_EQ(Call("ATNUM", {"\\", "C:\\A\\B", 1}).AsNumber(), 3);
  EXPECT_EQ(Call("ATNUM", {"x", "abc"}).AsNumber(), 0);
  EXPECT_EQ(Text("AFTERATNUM", {"\\", "C:\\A\\B.TXT"}), "B.TXT");
  EXPECT_EQ(Text("BEFORATNUM", {"\\", "C:\\A\\B.TXT"}), "C:\\A");
  EXPECT_EQ(Text("AFTERATNUM", {"x", "abc"}), "");

  // Blanks, commas and semicolons all separate, giving three tokens.
  EXPECT_EQ(Call("NUMTOKEN", {"  one, two;three  "}).AsNumber(), 3);
  EXPECT_EQ(Text("TOKEN", {"  one, two;three  ", Value(), 2}), "two");
  // Without a count the last token is taken; backslash and dot both separate, so it is DBF.
  EXPECT_EQ(Text("TOKEN", {"C:\\ZQ\\INSTAL\\PLIK.DBF"}), "DBF");
  EXPECT_EQ(Text("TOKEN", {"a|b||c", "|", 3}), "c");
  EXPECT_EQ(Text("TOKEN", {"a|b||c", "|", 3, 1}), "");  // skip 1: an empty token between
  // The last token's position by default: PLIK starts at 14.
  EXPECT_EQ(Call("ATTOKEN", {"C:\\ZQ\\INSTAL\\PLIK"}).AsNumber(), 14);
  EXPECT_EQ(Call("ATTOKEN", {"one two", " ", 2}).AsNumber(), 5);
  EXPECT_EQ(Call("ATTOKEN", {"", " ", 1}).AsNumber(), 0);
}

TEST(TextLibrary, CharacterSets) {
  EXPECT_EQ(Text("CHARREM", {"-/", "12-34/5"}), "12345");
  EXPECT_EQ(Text("CHARONLY", {"0123456789", "PL 12-34"}), "1234");
  // Each byte of the first set maps to the byte at the same place in the replacement, the last
  // repeating: a to x, b and c to y.
  EXPECT_EQ(Text("CHARREPL", {"abc", "aabbcc", "xy"}), "xxyyyy");
  EXPECT_EQ(Text("CHARMIRR", {"abc"}), "cba");
  // With true, trailing blanks stay in place and only the rest is mirrored.
  EXPECT_EQ(Text("CHARMIRR", {"abc  ", true}), "cba  ");
}

}  // namespace
}  // namespace xb
