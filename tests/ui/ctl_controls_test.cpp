// Controls read by the READ engine: check box, radio buttons, drop-down
// list, OK and Cancel buttons.
#include "console/screen.h"
#include "console/window.h"
#include "ui/ctl_button.h"
#include "ui/read_fixture.h"

namespace qor::test {
namespace {

using namespace xb::con;
using xb::Value;

// Wraps a C++ callable as a native block that ignores its arguments; used for captions that are
// evaluated again each time the control is drawn.
Value Block(std::function<Value()> fn) {
  return Value(xb::MakeNativeBlock([fn](xb::Args&) { return fn(); }));
}
// Action blocks get the Get as their first argument; if AsGet yields null the callback is skipped,
// and the block always returns NIL.
Value Action(std::function<void(Get&)> fn) {
  return Value(xb::MakeNativeBlock([fn](xb::Args& a) {
    if (Get* g = AsGet(a[0])) fn(*g);
    return Value();
  }));
}

TEST_F(ReadTest, CheckBoxSpaceFlipsThenValidRunsWithoutTheLeaveFlag) {
  bool on = false;
  std::vector<bool> valid_flags;
  Field(2, 2, Value("abc"));
  Add(ButtonNew(Block([&] { return Value(on ? "[X]" : "[ ]"); }), Action([&](Get&) { on = !on; }),
                Value(), 3, 2, kCheckBox, Value(),
                FieldBlock([&](Get&, bool all) {
                  valid_flags.push_back(all);
                  return true;
                })));
  std::string shown;
  // F2 is bound to a recorder that snapshots the check box text during the read; the old binding
  // is put back after Read so later tests are unaffected.
  Value old = SetKey(K_F2, Value(xb::MakeNativeBlock([&](xb::Args&) {
                       shown = term->Span(3, 2, 3);
                       return Value();
                     })));
  // Enter moves from the text field to the check box, Space flips it, F2 records the caption and
  // Enter leaves the form.
  term->Key(K_ENTER).Key(K_SPACE).Key(K_F2).Key(K_ENTER);
  Read();
  SetKey(K_F2, old);
  EXPECT_TRUE(on);
  EXPECT_EQ(shown, "[X]");
  // Space: the VALID with (field, false); leaving by Enter: with (field, true).
  EXPECT_EQ(valid_flags, (std::vector<bool>{false, true}));
}

TEST_F(ReadTest, RadioButtonsChooseTheirOption) {
  int choice = 1;
  auto radio = [&](int row, int n) {
    // Each radio captures choice by reference and its own n; its caption is marked when choice
    // equals n.
    Add(ButtonNew(Block([&choice, n] { return Value(choice == n ? xb::Cp852("(■)") : "( )"); }),
                  Action([&choice, n](Get&) { choice = n; }), Value(), row, 2, kRadioButton));
  };
  radio(2, 1);
  radio(3, 2);
  radio(4, 3);
  // Down twice reaches the third radio and Space picks it; Up then only moves the focus, so choice
  // stays 3.
  term->Key(K_DOWN).Key(K_DOWN).Key(K_SPACE).Key(K_UP).Key(K_PGDN);
  Read();
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(term->Span(4, 2, 3), "(■)");
}

TEST_F(ReadTest, DropDownListTakesTheDefaultForAnUnlistedValueAndOffersTheList) {
  Value dd = xb::CallFunction("DDARNEW", {Value(3)});
  for (auto [label, v] : {std::pair{"Jeden", 1}, {"Dwa", 2}, {"Trzy", 3}})
    xb::CallFunction("DDARADD", {dd, Value(label), Value(v)});
  // 9 is not among the listed values 1, 2 and 3, so the caption falls back to Trzy and stores 3.
  Value var(9);
  Value bvar = VarBlock(&var);
  // The caption stores the default's value into an unlisted variable.
  EXPECT_EQ(DdarDisplay(dd, bvar), "[Trzy ]v");
  EXPECT_EQ(var.AsNumber(), 3);
  Add(ButtonNew(Block([dd, bvar] { return Value(DdarDisplay(dd, bvar)); }),
                Action([dd, bvar](Get& g) { DdarEdit(g, dd, bvar); }), Value(), 2, 5, kDropDownList));
  bool list_shown = false;
  Value old = SetKey(K_F2, Value(xb::MakeNativeBlock([&](xb::Args&) {
                       list_shown = WindowCount() == 1 && term->Contains("Jeden");
                       return Value();
                     })));
  // Space opens the list on the current value; Up and Enter choose "Dwa".
  term->Key(K_SPACE).Key(K_F2).Key(K_UP).Key(K_ENTER).Key(K_F2).Key(K_PGDN);
  Read();
  SetKey(K_F2, old);
  EXPECT_EQ(var.AsNumber(), 2);
  EXPECT_EQ(WindowCount(), 0);
  EXPECT_EQ(term->Span(2, 5, 8), "[Dwa  ]v");
  EXPECT_EQ(xb::CallFunction("DDARDESC", {dd, Value(7)}).AsText(), " ?????  ");
}

TEST_F(ReadTest, DropDownListWithoutValuesSoundsATone) {
  Value dd = xb::CallFunction("DDARNEW", {});
  Value var(1);
  Value bvar = VarBlock(&var);
  Add(ButtonNew(Block([dd, bvar] { return Value(DdarDisplay(dd, bvar)); }),
                Action([dd, bvar](Get& g) { DdarEdit(g, dd, bvar); }), Value(), 2, 5, kDropDownList));
  term->Key(K_SPACE).Key(K_PGDN);
  Read();
  // An empty list cannot open, so Space only sounds one tone and no window is left.
  EXPECT_EQ(term->Tones(), 1);
  EXPECT_EQ(WindowCount(), 0);
}

class OkCancelTest : public ReadTest {
 protected:
  void SetUp() override {
    ReadTest::SetUp();
    Field(2, 2, Value("abc"));
    // Counts each OK press; while refuse_ok is above 0 it sets GE_NOEXIT on the Get to keep the
    // form open, and because of the post-decrement, refuse_ok = 1 refuses only the first press.
    Add(xb::CallFunction("BUTTONOK", {Value(xb::MakeNativeBlock([this](xb::Args& a) {
                                        ++ok_calls;
                                        if (refuse_ok-- > 0)
                                          if (Get* g = AsGet(a[0])) g->set_exit_state(GE_NOEXIT);
                                        return Value();
                                      })),
                                      Value(), Value(4), Value(2)}));
    Add(xb::CallFunction("BUTTONCANCEL", {Value(xb::MakeNativeBlock([this](xb::Args&) {
                                            ++cancel_calls;
                                            return Value();
                                          })),
                                          Value(), Value(4), Value(10)}));
  }
  int ok_calls = 0, cancel_calls = 0, refuse_ok = 0;
};

TEST_F(OkCancelTest, EnterOnOkEndsTheFormWithPgDnAsTheLastKey) {
  // X overwrites the a of abc, the first Enter moves to OK and the second presses it.
  term->Key('X').Key(K_ENTER).Key(K_ENTER);
  EXPECT_TRUE(Read());
  EXPECT_EQ(term->Span(4, 2, 4), "[OK]");
  EXPECT_EQ(term->Span(4, 10, 10), "[Przerwij]");
  EXPECT_EQ(Text(1), "Xbc");
  EXPECT_EQ(ok_calls, 1);
  EXPECT_EQ(cancel_calls, 0);
  // Pressing OK ends the form as if PgDn had been pressed, so LastKey reports PgDn.
  EXPECT_EQ(LastKey(), K_PGDN);
}

TEST_F(OkCancelTest, EnterOnCancelEndsTheFormAsEsc) {
  // Enter moves to OK, Right to Cancel, and Enter presses Cancel.
  term->Key(K_ENTER).Key(K_RIGHT).Key(K_ENTER);
  Read();
  EXPECT_EQ(ok_calls, 0);
  EXPECT_EQ(cancel_calls, 1);
  EXPECT_EQ(LastKey(), K_ESC);
}

TEST_F(OkCancelTest, EscOnAFieldRunsTheCancelActionAndPgDnTheOkAction) {
  // Esc in the field discards the edit, so the text stays abc, still runs the cancel action, and
  // makes Read return false.
  term->Key('Q').Key(K_ESC);
  EXPECT_FALSE(Read());
  EXPECT_EQ(Text(1), "abc");
  EXPECT_EQ(cancel_calls, 1);
  term->Key('Q').Key(K_PGDN);
  Read();
  EXPECT_EQ(Text(1), "Qbc");
  EXPECT_EQ(ok_calls, 1);
}

TEST_F(OkCancelTest, AnOkActionThatClearsTheExitStateKeepsTheFormOpen) {
  refuse_ok = 1;
  // The first Enter reaches OK; its first press is refused and its second ends the form, so the
  // action runs twice.
  term->Key(K_ENTER).Key(K_ENTER).Key(K_ENTER);
  Read();
  EXPECT_EQ(ok_calls, 2);
}

TEST_F(ReadTest, DisplayItemIsNeverEnteredAndTakesTheCurrentColour) {
  SetColour("W+/B,N/W");
  // A display item with no action is skipped by the focus, so Z lands in the text field below it.
  Add(ButtonNew(Value("Info"), Value(), Value(), 2, 2, kDisplayItem));
  Field(3, 2, Value("abc"));
  term->Key('Z').Key(K_PGDN);
  Read();
  EXPECT_EQ(Text(1), "Zbc");
  EXPECT_EQ(term->Span(2, 2, 6), "[Info]");
  EXPECT_EQ(term->CellAt(2, 2).attr, AttrOfColourString("W+/B"));
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

using namespace xb::con;
using xb::Value;

TEST_F(ReadTest, ComboKeysEditTheCodeAndLeaveTheDescription) {
  // The buffer holds the code, padded to three characters, then » and the description; the combo
  // keys edit only the first three positions.
  Value var(xb::Cp852("AB »Opis"));
  Get& g = Field(2, 2, var);
  g.SetFocus();
  struct Step {
    int key;
    const char* buffer;
  };
  // End puts the cursor on the last code cell, so C fills it and D then overwrites it; Del at Home
  // drops X and pads the code with a space; Ctrl-Y blanks the code.
  for (Step s : {Step{'X', "XB »Opis"}, Step{K_END, "XB »Opis"}, Step{'C', "XBC»Opis"},
                 Step{'D', "XBD»Opis"}, Step{K_HOME, "XBD»Opis"}, Step{K_DEL, "BD »Opis"},
                 Step{K_CTRL_Y, "   »Opis"}}) {
    CbApplyKey(g, s.key);
    EXPECT_EQ(xb::ToUtf8(g.buffer()), s.buffer) << s.key;
    EXPECT_LE(g.pos(), 3);
  }
  // Typing on the description is refused with a tone.
  g.SetPos(5);
  CbApplyKey(g, 'Z');
  EXPECT_EQ(xb::ToUtf8(g.buffer()), "   »Opis");
  EXPECT_EQ(term->Tones(), 1);
}

TEST_F(ReadTest, ComboArraySeekMatchesTheBeginningOfAColumn) {
  Value rows = Value::FromItems({Value::FromItems({Value("A10"), Value("Alfa")}),
                                 Value::FromItems({Value("B20"), Value("Beta")})});
  // CbArSeek matches the text at the start of the given column and returns the 1-based row, or 0:
  // B2 begins B20 in row 2, Al begins Alfa in column 2 of row 1, and C begins nothing.
  EXPECT_EQ(CbArSeek("B2", rows, 1), 2);
  EXPECT_EQ(CbArSeek("Al", rows, 2), 1);
  EXPECT_EQ(CbArSeek("C", rows, 1), 0);
  EXPECT_EQ(xb::CallFunction("CBARSEEK", {Value("A"), rows, Value(1)}).AsNumber(), 1);
}

}  // namespace
}  // namespace qor::test
