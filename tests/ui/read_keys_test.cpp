// Keys inside one field under the READ: pictures with thousands commas,
// selection with Shift, copy and paste, per-key validation, mouse moves.
#include "ui/read_fixture.h"

namespace qor::test {
namespace {

using namespace xb::con;
using xb::Value;

// Runs fn when F2 is pressed during the READ (to look at the screen mid-way).
class Probe {
 public:
  explicit Probe(std::function<void()> fn)
      : old_(SetKey(K_F2, Value(xb::MakeNativeBlock([fn](xb::Args&) {
          fn();
          return Value();
        })))) {}
  ~Probe() { SetKey(K_F2, old_); }

 private:
  Value old_;
};

TEST_F(ReadTest, NumberWithThousandsCommasIsEditedWithoutThemAndShownWithThemAfter) {
  Field(2, 10, Value(1234.5, 9, 2), "99,999.99");
  Field(3, 10, Value("abc"));
  std::string editing;
  Probe probe([&] { editing = term->Span(2, 10, 9); });
  Script("{F2}98765.4{F2}{Enter}{PgDn}");
  Read();
  EXPECT_DOUBLE_EQ(Var(1).AsNumber(), 98765.4);
  EXPECT_EQ(editing, "▒98765.40");
  EXPECT_EQ(term->Span(2, 10, 9), "98,765.40");
}

TEST_F(ReadTest, NumberPictureKeepsFunctionPartWhenCommasAreTakenOut) {
  Field(2, 10, Value(1234.5, 9, 2), "@Z 99,999.99");
  std::string editing;
  Probe probe([&] { editing = term->Span(2, 10, 9); });
  Script("{F2}{PgDn}");
  Read();
  EXPECT_EQ(editing, "▒ 1234.50");
  EXPECT_EQ(term->Span(2, 10, 9), " 1,234.50");
}

TEST_F(ReadTest, ShiftRightTwiceSelectsTwoCharactersAndDelRemovesThem) {
  Field(2, 10, Value("abcdefghij"), "", "", "");
  std::string attrs;
  Probe probe([&] { attrs = term->AttrLine(2).substr(2 * 10, 2 * 10); });
  for (int i = 0; i < 4; ++i) term->Key(K_RIGHT);
  term->Key(K_RIGHT, kModShift).Key(K_RIGHT, kModShift).Key(K_F2, kModShift);
  term->Key(K_CTRL_C, kModCtrl | kModShift).Key(K_DEL).Key(K_PGDN);
  Read();
  EXPECT_EQ(Text(1), "abcdghij  ");
  // Positions 5 and 6 in the third colour, the rest in the field's own.
  std::string sel = attrs.substr(8, 4);
  EXPECT_EQ(attrs.substr(0, 2), attrs.substr(12, 2));
  EXPECT_NE(sel.substr(0, 2), attrs.substr(0, 2));
  EXPECT_EQ(sel.substr(0, 2), sel.substr(2, 2));
  EXPECT_EQ(Clipboard(), "ef");
}

TEST_F(ReadTest, ShiftHomeAndEndStretchTheSelection) {
  // End selects up to the cursor's cell after the text; Home back to the start.
  Field(2, 10, Value("abcdef    "));
  term->Key(K_RIGHT).Key(K_RIGHT).Key(K_END, kModShift).Key(K_CTRL_C, kModCtrl | kModShift).Key(K_PGDN);
  Read();
  EXPECT_EQ(Clipboard(), "cdef ");
  term->Key(K_RIGHT).Key(K_RIGHT).Key(K_HOME, kModShift).Key(K_CTRL_C, kModCtrl | kModShift).Key(K_PGDN);
  Read();
  EXPECT_EQ(Clipboard(), "abc");
  // A selection ends with the first key without Shift: Del then deletes one character.
  term->Key(K_RIGHT, kModShift).Key(K_RIGHT).Key(K_DEL).Key(K_PGDN);
  Read();
  EXPECT_EQ(Text(1), "abdef     ");
}

TEST_F(ReadTest, DraggingThePrimaryButtonSelectsTowardsTheMouse) {
  Field(2, 10, Value("abcdefgh"));
  // Each drag event moves the cursor one cell towards the mouse.
  term->Mouse(K_MMLEFTDOWN, 2, 15).Mouse(K_MMLEFTDOWN, 2, 15).Mouse(K_MMLEFTDOWN, 2, 15);
  term->Key(K_CTRL_C, kModCtrl | kModShift).Key(K_PGDN);
  Read();
  EXPECT_EQ(Clipboard(), "abc");
  EXPECT_EQ(Text(1), "abcdefgh");
}

TEST_F(ReadTest, PasteTypesOnlyPrintableCharacters) {
  Field(2, 10, Value("abcdefgh"));
  Field(3, 10, Value("xyz"));
  SetClipboard(std::string("1\r2;\x1b") + "3\t4");
  term->Key(K_CTRL_V, kModCtrl).Key(K_PGDN);
  Read();
  EXPECT_EQ(Text(1), "12;34fgh");
  EXPECT_EQ(Text(2), "xyz");
  // Without Ctrl the same code is Ins: the paste binding stays out of it.
  Field(4, 10, Value("abc"));
  xb::SetSetting(xb::_SET_INSERT, Value(false));
  term->Key(K_INS).Key('Q').Key(K_PGDN);
  Read();
  EXPECT_EQ(Text(1), "Q12;34fg");
  xb::SetSetting(xb::_SET_INSERT, Value(false));
  EXPECT_TRUE(GetKeyBlock(K_CTRL_V).IsNil());  // the binding is given back
}

TEST_F(ReadTest, InsInAWaitInsideTheReadIsNotTakenForPaste) {
  Field(2, 10, Value("abc"));
  SetClipboard("zz");
  int waited = -1;
  Probe probe([&] { waited = WaitKey(0.0); });
  term->Key(K_F2).Key(K_INS).Key(K_PGDN);
  Read();
  EXPECT_EQ(waited, K_INS);
  EXPECT_EQ(Text(1), "abc");
}

TEST_F(ReadTest, PerKeyValidationUndoesARefusedKeyWithATone) {
  xb::con::Get& g = Field(2, 10, Value("     "));
  SetCargo(g, kCargoValidKey, Value(xb::MakeNativeBlock([](xb::Args& a) {
             Get* f = AsGet(a[0]);
             std::string v = f ? f->VarGet().AsText() : "";
             return Value(v.find_first_of("0123456789") == std::string::npos);
           })));
  Script("ab7c{PgDn}");
  Read();
  EXPECT_EQ(Text(1), "abc  ");
  EXPECT_EQ(term->Tones(), 1);
}

TEST_F(ReadTest, ValuePickerOnTabFillsTheField) {
  xb::con::Get& g = Field(2, 10, Value("   "));
  std::vector<bool> defaults;
  SetCargo(g, kCargoValue, Value(xb::MakeNativeBlock([&](xb::Args& a) {
             defaults.push_back(a[1].AsLogical());
             if (Get* f = AsGet(a[0])) f->VarPut(Value(a[1].AsLogical() ? "DEF" : "PCK"));
             return Value(true);
           })));
  Script("{Tab}{F2}{CtrlF1}{PgDn}");
  std::string after_tab;
  Probe probe([&] { after_tab = term->Span(2, 10, 3); });
  EXPECT_TRUE(Read());
  EXPECT_EQ(after_tab, "PCK");
  EXPECT_EQ(Text(1), "DEF");
  EXPECT_EQ(defaults, (std::vector<bool>{false, true}));
}

TEST_F(ReadTest, PrimaryClickOnAnotherFieldMovesTheFocusThere) {
  Field(2, 10, Value("abc"));
  Field(3, 10, Value("def"));
  Field(4, 10, Value("ghi"));
  term->Mouse(K_LBUTTONDOWN, 4, 11).Key('Z').Key(K_PGDN);
  Read();
  EXPECT_EQ(Text(3), "Zhi");
  // A click inside the field moves the cursor to the clicked column.
  term->Mouse(K_LBUTTONDOWN, 2, 12).Key('Y').Key(K_PGDN);
  Read();
  EXPECT_EQ(Text(1), "abY");
}

}  // namespace
}  // namespace qor::test
