// Moving through a form of fields and controls: Enter from the last input
// field to OK past a push button, Tab and Shift+Tab over every control, the
// cursor on the control that has the focus.
#include "console/screen.h"
#include "ui/ctl_button.h"
#include "ui/read_fixture.h"

namespace qor::test {
namespace {

using namespace xb::con;
using xb::Value;

class FormMovesTest : public ReadTest {
 protected:
  void SetUp() override {
    ReadTest::SetUp();
    Field(1, 2, Value("ab"));
    Field(2, 2, Value("cd"));
    // A push button that draws elsewhere and leaves the cursor there.
    Add(ButtonNew(Value("Nagłówek"), Value(xb::MakeNativeBlock([this](xb::Args&) {
                    ++pushed;
                    SetPos(20, 70);
                    return Value();
                  })),
                  Value(), 4, 2, kPushButton));
    Add(xb::CallFunction("BUTTONOK", {Value(xb::MakeNativeBlock([this](xb::Args&) {
                                        ++ok;
                                        return Value();
                                      })),
                                      Value(), Value(4), Value(20)}));
    // Each key script item may look at where the cursor stands.
    SetKey(K_ALT_F12, Value(xb::MakeNativeBlock([this](xb::Args&) {
             cursor.push_back({term->CaretRow(), term->CaretCol()});
             return Value();
           })));
  }
  void TearDown() override {
    SetKey(K_ALT_F12, Value());
    ReadTest::TearDown();
  }
  int pushed = 0, ok = 0;
  std::vector<std::pair<int, int>> cursor;
};

TEST_F(FormMovesTest, EnterOnTheLastFieldGoesToOkPastThePushButton) {
  Script("{Enter}x{Enter}{Enter}");
  EXPECT_TRUE(Read());
  EXPECT_EQ(pushed, 0);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(Text(2), "xd");
}

TEST_F(FormMovesTest, TabAndShiftTabMoveOverEveryControl) {
  // Tab from the fields to the push button, to OK; Shift+Tab back to the
  // push button and to the second field, where "z" is typed; then Enter
  // on the last field and on OK.
  Script("{Tab}{Tab}{Tab}{ShTab}{ShTab}z{Enter}{Enter}");
  EXPECT_TRUE(Read());
  EXPECT_EQ(Text(2), "zd");
  EXPECT_EQ(pushed, 0);
  EXPECT_EQ(ok, 1);
}

TEST_F(FormMovesTest, TheCursorStandsOnTheFocusedControlAfterItsAction) {
  term->Key(K_DOWN).Key(K_DOWN).Key(K_SPACE).Key(K_ALT_F12).Key(K_ESC);
  Read();
  EXPECT_EQ(pushed, 1);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0], std::make_pair(4, 3));  // in the caption of "[Nagłówek]"
  EXPECT_NE(term->CaretShape(), 0);
}

}  // namespace
}  // namespace qor::test
