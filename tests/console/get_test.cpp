// The input field: key scripts through editing with pictures, and the field
// as an object reached by message name.
#include "console/get.h"

#include <gtest/gtest.h>

#include "console/console_fixture.h"
#include "console/get_test_util.h"
#include "console/keys.h"
#include "console/screen.h"
#include "xbase/cp852.h"
#include "xbase/clock.h"
#include "xbase/error.h"
#include "xbase/settings.h"

namespace xb::con {
namespace {

using test::Type;
using test::VarBlock;

// One editing case: the picture, the starting value, insert or overstrike mode, a key script, the
// buffer expected after the keys and the value expected after Assign.
struct EditCase {
  const char* picture;
  Value initial;
  bool insert;
  const char* keys;  // characters and {Key} names, see get_test_util.h
  const char* buffer;
  Value expected;
};

// Lets gtest name a failing case by its picture and keys.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.picture << " / " << c.keys; }

class GetEditing : public ::testing::TestWithParam<EditCase> {
 protected:
  // The date cases below are written for dd/mm/yyyy; the previous format is restored after each
  // case.
  void SetUp() override { old_format_ = SetSetting(_SET_DATEFORMAT, Value("dd/mm/yyyy")); }
  void TearDown() override { SetSetting(_SET_DATEFORMAT, old_format_); }
  Value old_format_;
};

// Each case edits a copy of its initial value through a value block, then checks the buffer and
// the assigned value.
TEST_P(GetEditing, BufferAndValueAfterKeys) {
  const EditCase& c = GetParam();
  Value var = c.initial;
  Get g(0, 0, VarBlock(&var), "X", c.picture);
  g.SetFocus();
  Type(g, c.keys, c.insert);
  EXPECT_EQ(g.buffer(), c.buffer);
  g.Assign();
  // Types are compared first; numbers are compared as doubles, since typed decimals like 56.7 need
  // not be exact, and everything else must match exactly.
  EXPECT_EQ(var.TypeLetter(), c.expected.TypeLetter());
  if (c.expected.IsNumber()) EXPECT_DOUBLE_EQ(var.AsNumber(), c.expected.AsNumber());
  else EXPECT_TRUE(var.ExactlyEquals(c.expected)) << "value " << var.AsText();
}

// A date value from a year, month and day.
Value D(int y, int m, int d) { return Value::Date(DayFromDate(y, m, d)); }

// As a trace, "{Right}{Right}9" on " 1,234.50" starts at position 1, steps to 2, skips the comma
// at 3 to land on 4, and overwrites the "2", giving " 1,934.50".
INSTANTIATE_TEST_SUITE_P(
    Pictures, GetEditing,
    ::testing::Values(
        // Numbers with thousands and decimals: shown, cleared by the first digit, "." to the decimals.
        EditCase{"99,999.99", Value(1234.5), false, "", " 1,234.50", Value(1234.5)},
        EditCase{"99,999.99", Value(1234.5), false, "56.7", "    56.70", Value(56.7)},
        EditCase{"99,999.99", Value(1234.5), false, "{Right}{Right}9", " 1,934.50", Value(1934.5)},
        EditCase{"99,999.99", Value(0), false, "123456", "12,345.6 ", Value(12345.6)},
        EditCase{"9999", Value(0), false, "-12", "-12 ", Value(-12)},
        // A minus before the point keeps its sign through the decimals.
        EditCase{"9999.99", Value(0), false, "-.5", "  -0.50", Value(-0.5)},
        EditCase{"9999.99", Value(-3), false, "", "  -3.00", Value(-3)},
        EditCase{"999", Value(5), false, "{Right}{Right}{BS}", " 5 ", Value(5)},
        // European numbers: "," is the decimal point; @Z shows zero blank.
        EditCase{"@E 9,999.99", Value(1234.5), false, "", "1.234,50", Value(1234.5)},
        EditCase{"@E 9,999.99", Value(1234.5), false, "12,5", "   12,50", Value(12.5)},
        EditCase{"@Z 999", Value(0), false, "", "   ", Value(0)},
        EditCase{"@Z 999", Value(0), false, "5", "5  ", Value(5)},
        // No template: STR()'s width.
        EditCase{"", Value(42), false, "", "        42", Value(42)},
        EditCase{"", Value(42), false, "7", "7         ", Value(7)},
        // Texts: upper case, literals kept out with @R, insert and overstrike.
        EditCase{"@!", Value("abc  "), false, "xy", "XYC  ", Value("XYC  ")},
        EditCase{"@R 99-999", Value("     "), false, "12345", "12-345", Value("12345")},
        EditCase{"@R 99-999", Value("12345"), false, "{End}{BS}{BS}", "12-5  ", Value("125  ")},
        EditCase{"99-999", Value("12345"), false, "", "12-45 ", Value("12-45 ")},
        EditCase{"@R !!!/!!!/", Value("abcdef"), false, "", "ABC/DEF/", Value("ABCDEF")},
        EditCase{"@K@!", Value("hello"), false, "x", "X    ", Value("X    ")},
        EditCase{"", Value("abcde"), true, "X", "Xabcd", Value("Xabcd")},
        EditCase{"", Value("abcde"), false, "X", "Xbcde", Value("Xbcde")},
        EditCase{"", Value("abcde"), false, "{End}{BS}", "abce ", Value("abce ")},
        EditCase{"", Value("abcde"), false, "{Right}{Del}", "acde ", Value("acde ")},
        EditCase{"", Value("ab cd ef"), false, "{^T}", "cd ef   ", Value("cd ef   ")},
        EditCase{"", Value("ab cd ef"), false, "{^Right}{^Right}{^BS}", "ab ef   ", Value("ab ef   ")},
        EditCase{"", Value("ab cd ef"), false, "{^Right}{^Y}", "ab      ", Value("ab      ")},
        EditCase{"", Value("abcde"), false, "XY{^U}", "abcde", Value("abcde")},
        EditCase{"AAA", Value("   "), false, "a1b", "ab ", Value("ab ")},
        EditCase{"999", Value("   "), false, "1x2", "12 ", Value("12 ")},
        // A template shorter than the text edits its start and keeps the tail.
        EditCase{"XXX", Value("abcdef"), false, "Z", "Zbc", Value("Zbcdef")},
        // @K clears on the first character, not after a move.
        EditCase{"@K", Value("hello"), false, "x", "x    ", Value("x    ")},
        EditCase{"@K", Value("hello"), false, "{Right}x", "hxllo", Value("hxllo")},
        // Dates in the SET DATE format; logicals.
        EditCase{"", D(2024, 1, 5), false, "", "05/01/2024", D(2024, 1, 5)},
        EditCase{"", D(2024, 1, 5), false, "31122023", "31/12/2023", D(2023, 12, 31)},
        EditCase{"@D", Value::Date(0), false, "01022025", "01/02/2025", D(2025, 2, 1)},
        EditCase{"", Value(false), false, "y", "T", Value(true)},
        EditCase{"Y", Value(true), false, "n", "N", Value(false)},
        EditCase{"Y", Value(true), false, "x", "Y", Value(true)}));

// The @R literals keep the buffer "12-34-56" while the value stays "123456"; editable positions
// are 1, 2, 4, 5, 7 and 8.
TEST(GetCursor, MovesSkipLiteralsAndReportRunningPastTheEdge) {
  Value var("123456");
  Get g(0, 0, VarBlock(&var), "X", "@R 99-99-99");
  g.SetFocus();
  EXPECT_EQ(g.pos(), 1);
  g.Right();
  g.Right();
  // From 2 the next Right skips the "-" at 3.
  EXPECT_EQ(g.pos(), 4);  // over the "-"
  g.Left();
  EXPECT_EQ(g.pos(), 2);
  g.Home();
  g.Left();
  // Left at Home cannot move: the field reports it ran out and past its edge, and the cursor stays
  // on 1.
  EXPECT_TRUE(g.type_out());
  EXPECT_TRUE(g.past_edge());
  EXPECT_EQ(g.pos(), 1);
  g.End();
  // End lands on the last editable position, 8, which is inside the field, so type_out stays false
  // until one more Right.
  EXPECT_EQ(g.pos(), 8);
  EXPECT_FALSE(g.type_out());
  g.Right();
  EXPECT_TRUE(g.type_out());
  // Typing the last position runs past the edge; the cursor stays on it.
  g.Home();
  Type(g, "111111", false);
  EXPECT_EQ(g.buffer(), "11-11-11");
  EXPECT_TRUE(g.type_out());
  EXPECT_EQ(g.pos(), 8);
}

// WordRight lands on the first letter of the next word: "two" starts at 5 and "three" at 10, after
// two blanks.
TEST(GetCursor, WordMovesAndDecimalPoint) {
  Value var("one two  three");
  Get g(0, 0, VarBlock(&var), "X");
  g.SetFocus();
  g.WordRight();
  EXPECT_EQ(g.pos(), 5);
  g.WordRight();
  EXPECT_EQ(g.pos(), 10);
  g.WordLeft();
  EXPECT_EQ(g.pos(), 5);
  g.WordLeft();
  EXPECT_EQ(g.pos(), 1);

  // For "999.99" the buffer is " 12.50": the point sits at 4, and ToDecPos puts the cursor on 5,
  // the first decimal digit.
  Value n(12.5);
  Get h(0, 0, VarBlock(&n), "N", "999.99");
  h.SetFocus();
  EXPECT_EQ(h.dec_pos(), 4);
  h.ToDecPos();
  EXPECT_EQ(h.pos(), 5);
  EXPECT_EQ(h.buffer(), " 12.50");
}

TEST(GetState, ChangedBadDateUndoAndFocus) {
  Value old = SetSetting(_SET_DATEFORMAT, Value("yyyy-mm-dd"));
  Value d = Value::Date(DayFromDate(2024, 2, 1));
  Get g(0, 0, VarBlock(&d), "D");
  // The type letter is 'U' until the field takes the focus and reads its value.
  EXPECT_EQ(g.type(), 'U');
  g.SetFocus();
  EXPECT_EQ(g.type(), 'D');
  EXPECT_FALSE(g.changed());
  EXPECT_EQ(g.buffer(), "2024-02-01");
  // Typing 30 over the day makes 30 February, which sets changed and makes BadDate true.
  Type(g, "{Right}{Right}{Right}{Right}{Right}{Right}{Right}30", false);  // 30 February
  EXPECT_TRUE(g.changed());
  EXPECT_TRUE(g.BadDate());
  // Undo reloads the buffer from the variable, clearing both the bad date and the changed flag.
  g.Undo();
  EXPECT_FALSE(g.BadDate());
  EXPECT_FALSE(g.changed());
  EXPECT_EQ(g.buffer(), "2024-02-01");
  // A half-typed date is bad too; blank is the empty date.
  g.DelEnd();
  Type(g, "2024", false);
  EXPECT_TRUE(g.BadDate());
  g.Home();
  g.DelEnd();
  EXPECT_FALSE(g.BadDate());
  // A fully blank buffer assigns the empty date, day 0.
  g.Assign();
  EXPECT_EQ(d.AsDate(), 0);
  g.KillFocus();
  EXPECT_FALSE(g.has_focus());
  // After KillFocus the keys are still accepted as editing keys, so Type does not throw, but they
  // reach neither the buffer nor the variable.
  Type(g, "1", false);  // without the focus keys change nothing
  EXPECT_EQ(d.AsDate(), 0);
  SetSetting(_SET_DATEFORMAT, old);
}

// With epoch 1950, a two-digit year below 50 falls in the next century and one from 50 up stays in
// this one: 49 gives 2049 and 50 gives 1950.
TEST(GetState, TwoDigitYearsFollowTheEpoch) {
  Value old = SetSetting(_SET_DATEFORMAT, Value("dd/mm/yy"));
  Value oldEpoch = SetSetting(_SET_EPOCH, Value(1950));
  Value d = Value::Date(0);
  Get g(0, 0, VarBlock(&d), "D");
  g.SetFocus();
  Type(g, "010249", false);
  g.Assign();
  int y, m, dd;
  DateFromDay(d.AsDate(), &y, &m, &dd);
  EXPECT_EQ(y, 2049);
  g.Home();
  Type(g, "010250", false);
  g.Assign();
  DateFromDay(d.AsDate(), &y, &m, &dd);
  EXPECT_EQ(y, 1950);
  SetSetting(_SET_EPOCH, oldEpoch);
  SetSetting(_SET_DATEFORMAT, old);
}

TEST(GetState, PolishLettersAndValuesThatCannotBeEdited) {
  Value var(Cp852("żółw "));
  Get g(0, 0, VarBlock(&var), "V", "@!");
  g.SetFocus();
  // @! upper-cases the Polish letters as well; the buffer holds code page 852 and is converted to
  // UTF-8 only to compare.
  EXPECT_EQ(ToUtf8(g.buffer()), "ŻÓŁW ");
  g.End();
  // End stands on the trailing blank, so the typed "ą" overwrites it and comes out upper case.
  Type(g, Cp852("ą"), false);
  EXPECT_EQ(ToUtf8(g.buffer()), "ŻÓŁWĄ");
  Value letters(std::string("   "));
  Get a(0, 0, VarBlock(&letters), "L", "AAA");
  a.SetFocus();
  // "AAA" accepts letters only: "1" is dropped, so "ś" and "ć" take the first two positions.
  Type(a, Cp852("ś1ć"), false);
  EXPECT_EQ(ToUtf8(a.buffer()), "ść ");
  // A NIL or an array has nothing to edit: the field runs past its end at once
  // and keys change nothing.
  for (Value odd : {Value(), Value::FromItems({Value(1)})}) {
    Value v = odd;
    Get n(0, 0, VarBlock(&v), "N");
    n.SetFocus();
    EXPECT_TRUE(n.type_out());
    EXPECT_EQ(n.pos(), 0);
    Type(n, "ab{BS}{Del}{^Y}{Home}{End}{^T}", false);
    n.Assign();
    EXPECT_EQ(v.TypeLetter(), odd.TypeLetter());
  }
}

// @S4 shows four cells of the ten-character buffer, and the window moves only when the cursor
// leaves it.
TEST(GetDisplay, ScrollWindowFollowsTheCursor) {
  Value var("abcdefghij");
  Get g(0, 0, VarBlock(&var), "X", "@S4");
  EXPECT_EQ(g.DisplayedText(), "abcd");
  g.SetFocus();
  EXPECT_EQ(g.DisplayWidth(), 4);
  g.End();
  EXPECT_EQ(g.pos(), 10);
  EXPECT_EQ(g.DisplayedText(), "ghij");
  g.Left();
  g.Left();
  g.Left();
  // At End the window shows 7 to 10; three Lefts stay inside it, and the fourth, to 6, shifts it
  // to 6 to 9, "fghi".
  g.Left();
  EXPECT_EQ(g.DisplayedText(), "fghi");
  g.Home();
  EXPECT_EQ(g.DisplayedText(), "abcd");
}

// Without the focus, DisplayedText formats the value through the picture: too large a number shows
// stars, @B left-aligns, @( wraps a negative in parentheses, and @X and @C add DB and CR.
TEST(GetDisplay, FormattedWithoutFocus) {
  struct Case {
    const char* picture;
    Value v;
    const char* shown;
  } cases[] = {
      {"99,999.99", Value(-1234.5), "-1,234.50"},
      {"999", Value(1234), "***"},
      {"@Z 999", Value(0), "   "},
      {"@B 9999", Value(12), "12  "},
      {"@( 9999", Value(-12), "( 12)"},
      {"@X 9999", Value(-12), "  12 DB"},
      {"@C 9999", Value(12), "  12 CR"},
      {"@E 9,999.99", Value(1234.5), "1.234,50"},
      {".99", Value(0.5), ".50"},
      {"@!", Value("abc"), "ABC"},
      {"@!S3", Value("abcdef"), "ABC"},
      {"@R (999)", Value("123"), "(123)"},
  };
  for (const Case& c : cases) {
    Value var = c.v;
    Get g(0, 0, VarBlock(&var), "X", c.picture);
    EXPECT_EQ(g.DisplayedText(), c.shown) << c.picture;
  }
}

// --- The field as an object ---------------------------------------------------

Value Send(Get& g, std::string_view msg, std::initializer_list<Value> args = {}) {
  // The arguments are held in an ArgList, and the field receives a view of them, as a message send
  // passes them.
  ArgList list(args);
  Args a = list.View();
  return g.Send(msg, a);
}

// The field is made with a name but no picture; a setter message is its getter's name with a
// leading "_".
TEST(GetObject, MessagesReadAssignAndEdit) {
  Value var("abc");
  auto g = std::make_shared<Get>(3, 4, VarBlock(&var), "VAR");
  Value self = Send(*g, "SETFOCUS");
  EXPECT_EQ(self.AsObject(), g.get());  // methods answer the object
  EXPECT_EQ(self.TypeLetter(), 'O');
  EXPECT_EQ(Send(*g, "CLASSNAME").AsText(), "GET");
  EXPECT_EQ(Send(*g, "NAME").AsText(), "VAR");
  EXPECT_EQ(Send(*g, "ROW").AsNumber(), 3);
  EXPECT_TRUE(Send(*g, "HASFOCUS").AsLogical());
  Send(*g, "OVERSTRIKE", {Value("z")});
  Send(*g, "END");
  // Overstrike turned "abc" into "zbc"; inserting at End shifts the "c" out of the fixed width of
  // three, leaving "zbq".
  Send(*g, "INSERT", {Value("q")});
  EXPECT_EQ(Send(*g, "BUFFER").AsText(), "zbq");
  EXPECT_TRUE(Send(*g, "CHANGED").AsLogical());
  EXPECT_EQ(Send(*g, "UNTRANSFORM").AsText(), "zbq");
  Send(*g, "_POS", {Value(1)});
  EXPECT_EQ(g->pos(), 1);
  Send(*g, "_CARGO", {Value(7)});
  EXPECT_EQ(Send(*g, "CARGO").AsNumber(), 7);
  Send(*g, "ASSIGN");
  EXPECT_EQ(var.AsText(), "zbq");
  Send(*g, "VARPUT", {Value("xyz")});
  EXPECT_EQ(Send(*g, "VARGET").AsText(), "xyz");
  Send(*g, "UPDATEBUFFER");
  EXPECT_EQ(g->buffer(), "xyz");
  Send(*g, "_EXITSTATE", {Value(GE_ESCAPE)});
  EXPECT_EQ(Send(*g, "EXITSTATE").AsNumber(), GE_ESCAPE);
  Send(*g, "KILLFOCUS");
  // Once the focus is gone there is no buffer, so BUFFER answers NIL.
  EXPECT_TRUE(Send(*g, "BUFFER").IsNil());
}

// The error block receives the error object as its first argument and reads its code through
// GENCODE; answering false gives up, and the previous block is put back afterwards.
TEST(GetObject, UnknownMessageRaisesNoMethod) {
  Value var("abc");
  Get g(0, 0, VarBlock(&var));
  int code = 0;
  Value prev = SetErrorBlock(Value(MakeNativeBlock([&](Args& a) {
    code = static_cast<int>(a[0].AsObject()->Send("GENCODE", a).AsNumber());
    return Value(false);
  })));
  Send(g, "NOSUCH");
  EXPECT_EQ(code, EG_NOMETHOD);
  SetErrorBlock(prev);
}

// The subscript {2, 1} makes the field read and write arr[2][1] rather than the whole array.
TEST(GetObject, ArrayElementThroughSubscript) {
  Value arr = Value::FromItems({Value("a"), Value::FromItems({Value("b"), Value("c")})});
  Get g(0, 0, VarBlock(&arr), "ARR");
  g.subscript() = Value::FromItems({Value(2), Value(1)});
  EXPECT_EQ(g.VarGet().AsText(), "b");
  g.SetFocus();
  Type(g, "Z", false);
  g.Assign();
  EXPECT_EQ(arr.At(2)->At(1)->AsText(), "Z");
}

// A subclass in the way the system's field class extends this one.
class SelectingGet : public Get {
 public:
  using Get::Get;
  // The subclass changes its class name and counts the DELETE messages that reach it.
  std::string ClassName() const override { return "BGET"; }
  void Delete() override {
    ++deletes;
    Get::Delete();
  }
  int deletes = 0;
};

// Deleting at position 1 of "hello" keeps the width: "ello ".
TEST(GetObject, SubclassesAddedMessagesAndReplaceableConstructor) {
  Value var("hello");
  auto g = std::make_shared<SelectingGet>(0, 0, VarBlock(&var), "V");
  g->SetFocus();
  Send(*g, "DELETE");  // the message reaches the override
  EXPECT_EQ(g->deletes, 1);
  EXPECT_EQ(g->buffer(), "ello ");

  // A message added to the parent class reaches the subclass; one added to
  // the subclass wins over it; NAME answers _NAME with the argument.
  Value slot;
  // The block's first argument is the object; only _PROMPT passes a second one, which is stored in
  // the shared slot, and both forms answer the slot.
  AddClassMessage("GET", "PROMPT", Value(MakeNativeBlock([&](Args& a) {
    if (a.Count() > 1) slot = a[1];
    return slot;
  })));
  // Added to BGET only, so plain fields have no WIDTH.
  AddClassMessage("BGET", "WIDTH", Value(MakeNativeBlock([](Args& a) {
    return Value(static_cast<int>(AsGet(a[0])->buffer().size()));
  })));
  Send(*g, "_PROMPT", {Value("Name: ")});
  EXPECT_EQ(Send(*g, "PROMPT").AsText(), "Name: ");
  EXPECT_EQ(Send(*g, "WIDTH").AsNumber(), 5);
  Get plain(0, 0, VarBlock(&var));
  EXPECT_EQ(Send(plain, "PROMPT").AsText(), "Name: ");
  // An added message may take a built-in's place.
  AddClassMessage("BGET", "NAME", Value(MakeNativeBlock([](Args&) { return Value("renamed"); })));
  EXPECT_EQ(Send(*g, "NAME").AsText(), "renamed");
  EXPECT_EQ(Send(plain, "NAME").AsText(), "");
  // A NIL block takes the added messages off again, leaving later tests the built-ins.
  AddClassMessage("BGET", "NAME", Value());
  AddClassMessage("BGET", "WIDTH", Value());
  AddClassMessage("GET", "PROMPT", Value());

  // GETNEW replaced: every field made by name is the subclass.
  const FunctionEntry* before = FindFunction("GETNEW");
  ASSERT_NE(before, nullptr);
  NativeFunction keep = before->fn;
  // The replacement builds the subclass from the row, column, value block, name and picture it is
  // given; NewGet goes through GETNEW, so it gets a BGET.
  RegisterFunction("GETNEW", [](Args& a) {
    return Value(ObjectRef(std::make_shared<SelectingGet>(static_cast<int>(a[0].AsNumber()),
                                                          static_cast<int>(a[1].AsNumber()), a[2],
                                                          a[3].AsText(), a[4].AsText())));
  });
  GetRef made = NewGet(1, 2, VarBlock(&var), "V", "@!");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), "BGET");
  EXPECT_EQ(made->picture(), "@!");
  RegisterFunction("GETNEW", keep);
  // With the original back, NewGet makes plain fields again.
  EXPECT_EQ(NewGet(1, 2, VarBlock(&var))->ClassName(), "GET");
}

}  // namespace
}  // namespace xb::con

namespace xb::con {
namespace {

class GetScreen : public ConsoleTest {};

// The colour "W/B,GR+/R" gives the field W/B when it is only shown and GR+/R while it has the
// focus; @S5 shows five cells from column 10.
TEST_F(GetScreen, DrawsInItsColoursWithTheCursorInTheWindow) {
  Value var(std::string("abcdefghij"));
  Get g(3, 10, test::VarBlock(&var), "V", "@S5", "W/B,GR+/R");
  g.Display();
  EXPECT_EQ(test::Utf8Prefix(term->Line(3), 16), "          abcde ");
  EXPECT_EQ(term->CellAt(3, 10).attr, MakeAttr(kWhite, kBlue));
  g.SetFocus();
  EXPECT_EQ(term->CellAt(3, 10).attr, MakeAttr(kBrown | kBright, kRed));
  test::Type(g, "{End}", false);
  EXPECT_EQ(test::Utf8Prefix(term->Line(3), 16), "          fghij ");
  EXPECT_EQ(term->CaretRow(), 3);
  // At End the window shows the last five characters, with the cursor on the fifth: column 10 + 4
  // = 14.
  EXPECT_EQ(term->CaretCol(), 14);
  g.KillFocus();
  EXPECT_EQ(test::Utf8Prefix(term->Line(3), 16), "          abcde ");
  EXPECT_EQ(term->CellAt(3, 10).attr, MakeAttr(kWhite, kBlue));
}

TEST_F(GetScreen, NumberWithALeadingLiteralAsTheReadEditsIt) {
  // The reader takes the commas out and puts a shaded block per comma before the template.
  Value var(1234.5);
  Get g(0, 0, test::VarBlock(&var), "N", Cp852("▒999999.99"));
  g.SetFocus();
  // Position 1 holds the shaded literal, so the cursor starts on 2, the first template position.
  EXPECT_EQ(ToUtf8(g.buffer()), "▒  1234.50");
  EXPECT_EQ(g.pos(), 2);
  test::Type(g, "77.25", false);
  g.Assign();
  EXPECT_DOUBLE_EQ(var.AsNumber(), 77.25);
  // Putting the picture back before KillFocus makes the field redraw 77.25 under "999,999.99": ten
  // cells, with no comma at this size.
  g.SetPicture("999,999.99");  // the picture as it was
  g.KillFocus();
  EXPECT_EQ(test::Utf8Prefix(term->Line(0), 10), "     77.25");
}

}  // namespace
}  // namespace xb::con
