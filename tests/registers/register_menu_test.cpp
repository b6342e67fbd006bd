// The form register's command bar (EWCHOICE) on its own: the labels of a
// register's AM_K on row 2, keys and clicks in, the MenuCode out.
#include <gtest/gtest.h>

#include "registers/form_register.h"
#include "registers/register_fixture.h"

namespace qor::testing {
namespace {

class RegisterMenuTest : public RegisterTest {
 protected:
  // frame holds the private scope, so MW_K, MW_POCZ, MW_ODST and AM_K stay declared until TearDown
  // resets it, before the base teardown closes the tables.
  void SetUp() override {
    RegisterTest::SetUp();
    frame = std::make_unique<xb::PrivateScope>();
    xb::DeclarePrivate("MW_K") = Value(1);
    xb::DeclarePrivate("MW_POCZ") = Value(0);
    xb::DeclarePrivate("MW_ODST") = Value(1);
    std::vector<Value> labels;
    for (const std::string& l : FormLabels()) labels.push_back(Value(l));
    xb::DeclarePrivate("AM_K") = Value::FromItems(labels);
    // The window takes rows 10-14 and columns 1-70. Column 71 beside it is where the clicks below
    // hit the marks.
    xb::CallFunction("SETXY", {Value::FromItems({Value(10), Value(1), Value(14), Value(70)})});
    xb::CallFunction("SETPOSITION", {Value(1)});
  }
  void TearDown() override {
    for (int k : {con::K_F2, con::K_F5}) con::SetKey(k, Value());
    frame.reset();
    RegisterTest::TearDown();
  }

  // EWCHOICE(2, 0, 1, AM_K, @last, def, NIL).
  int Choose(int def) {
    xb::ArgList a;
    a.Add(Value(2));
    a.Add(Value(0));
    a.Add(Value(1));
    a.Add(Var("AM_K"));
    // last is passed by reference, so EWCHOICE writes back the item it leaves on.
    a.AddRef(&last);
    a.Add(Value(def));
    a.Add(Value());
    xb::Args v = a.View();
    return static_cast<int>(xb::CallFunction("EWCHOICE", v).AsNumber());
  }

  std::unique_ptr<xb::PrivateScope> frame;
  Value last{1};
};

TEST_F(RegisterMenuTest, LabelsThatDoNotFitAreLeftOutAndTheirLettersChooseNothing) {
  std::vector<Value> wide;
  for (char c : std::string("ABCDEFGHIJ")) wide.push_back(Value(std::string(20, c)));
  *xb::FindVar("AM_K") = Value::FromItems(wide);
  // Ten 20-character labels cannot all fit on row 2. 'D' is read without choosing, and 'C' then
  // returns item 3.
  Keys({'D', 'C'});
  EXPECT_EQ(Choose(1), 3);
  EXPECT_NE(Line(2).find(std::string(20, 'C')), std::string::npos);
  EXPECT_EQ(Line(2).find('D'), std::string::npos);
}

TEST_F(RegisterMenuTest, AMoveCodeKeepsThePreviousItemForTheNextBar) {
  // Two Rights move from item 1 to 3. Up answers kMcUp and leaves 3 in last, so the next bar,
  // given kMcUp, chooses 3 on Enter.
  Keys({con::K_RIGHT, con::K_RIGHT, con::K_UP});
  EXPECT_EQ(Choose(1), kMcUp);
  EXPECT_EQ(last.AsNumber(), 3);
  Keys({con::K_ENTER});
  EXPECT_EQ(Choose(kMcUp), 3);
  Keys({con::K_PGDN, con::K_HOME, con::K_ESC});
  EXPECT_EQ(Choose(1), kMcPgDn);
  EXPECT_EQ(Choose(kMcPgDn), kMcHome);
  EXPECT_EQ(Choose(1), 0);
}

TEST_F(RegisterMenuTest, F2SwitchesPartsEvenWhenTheKeyHasABlock) {
  int ran = 0;
  // The block bound to F2 is not run. F2 answers kMcSwitch first.
  con::SetKey(con::K_F2, Value(xb::MakeNativeBlock([&](xb::Args&) { ++ran; return Value(); })));
  Keys({con::K_F2});
  EXPECT_EQ(Choose(1), kMcSwitch);
  EXPECT_EQ(ran, 0);
}

TEST_F(RegisterMenuTest, AHotKeyThatHidesAnItemRebuildsTheBarBeforeItAnswers) {
  con::SetKey(con::K_F5, Value(xb::MakeNativeBlock([](xb::Args&) {
                return xb::CallFunction("DELMENU", {Value(4)});
              })));
  *xb::FindVar("MW_K") = Value(5);
  Keys({con::K_F5});
  EXPECT_EQ(Choose(5), kMcKeyRan);
  EXPECT_EQ(Line(2).find("Dopisz"), std::string::npos);
  EXPECT_EQ(Var("AM_K").At(4)->AsNumber(), 0);
  EXPECT_EQ(Var("MW_K").AsNumber(), 4);  // moved back by one, as it was 4 or higher
  // With item 4 hidden, 'D' chooses nothing and Esc answers 0.
  Keys({'D', con::K_ESC});
  EXPECT_EQ(Choose(1), 0);
  // RESTMENU puts the default label back.
  xb::CallFunction("RESTMENU", {Value(4)});
  EXPECT_EQ(Var("AM_K").At(4)->AsText(), "Dopisz");
}

TEST_F(RegisterMenuTest, ClicksOnTheMarksAndInsideTheWindowMoveLines) {
  term->Mouse(con::K_LBUTTONDOWN, 14, 71);
  EXPECT_EQ(Choose(1), kMcDown);
  term->Mouse(con::K_LBUTTONDOWN, 10, 71);
  EXPECT_EQ(Choose(1), kMcUp);
  term->Mouse(con::K_LBUTTONDOWN, 14, 20);  // three lines below line 1
  EXPECT_EQ(Choose(1), kMcMouseDown);
  EXPECT_EQ(MouseMoveCount(), 3);
  term->Mouse(con::K_LBUTTONDOWN, 10, 20);
  EXPECT_EQ(Choose(1), kMcMouseUp);
  EXPECT_EQ(MouseMoveCount(), 1);
}

TEST_F(RegisterMenuTest, PutMenuChangesALabelAtTheNextRebuild) {
  con::SetKey(con::K_F5, Value(xb::MakeNativeBlock([](xb::Args&) {
                return xb::CallFunction("PUTMENU", {Value(7), Value("Grupa")});
              })));
  Keys({con::K_F5});
  Choose(1);
  // PUTMENU changes AM_K, but the bar on screen shows the change only after the next rebuild.
  // Non-numeric arguments return "".
  EXPECT_EQ(Line(2).find("Grupa"), std::string::npos);
  Keys({con::K_ESC});
  Choose(1);
  EXPECT_NE(Line(2).find("Grupa"), std::string::npos);
  EXPECT_EQ(xb::CallFunction("PUTMENU", {Value("x"), Value("y")}).AsText(), "");
}

}  // namespace
}  // namespace qor::testing
