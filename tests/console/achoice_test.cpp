// ACHOICE and the prompt menu driven by key scripts on the headless console.
#include "console/achoice.h"

#include <gtest/gtest.h>

#include "console/console_fixture.h"
#include "console/get_test_util.h"
#include "console/input.h"
#include "console/screen.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

namespace xb::con {
namespace {

class AChoiceTest : public ConsoleTest {
 protected:
  // Seven items against the three-row windows used below, so paging and scrolling have somewhere
  // to go.
  Value Items() {
    return Value::FromItems({Value("Apple"), Value("Banana"), Value("Cherry"), Value("Date"),
                             Value("Elder"), Value("Fig"), Value("Grape")});
  }
  // Queues the keys before AChoice runs; AChoice then reads them in order from the headless
  // terminal.
  void Script(std::string_view keys) {
    for (int k : test::ParseKeys(keys)) term->Key(k);
  }
  // Eight display characters are enough for the longest item plus padding blanks.
  std::string Row(int r) { return test::Utf8Prefix(term->Line(r), 8); }
};

TEST_F(AChoiceTest, KeysWithoutAUserFunction) {
  struct Case {
    const char* keys;
    int result;
    const char* top_row;  // the window's first row afterwards
  } cases[] = {
      {"{Down}{Down}{Enter}", 3, "Apple   "},
      {"{PgDn}{Enter}", 4, "Date    "},       // a page on, the cursor keeping its row
      {"{End}{Up}{Enter}", 6, "Elder   "},
      {"{Up}{Home}{Enter}", 1, "Apple   "},  // nothing above the first item
      {"f{Enter}", 6, "Date    "},          // first letter
      {"gA{Enter}", 1, "Apple   "},         // letters wrap round, any case
      {"{Down}{Esc}", 0, "Apple   "},
      {"{Right}", 0, "Apple   "},
  };
  for (const Case& c : cases) {
    Script(c.keys);
    // Window rows 2..4, columns 0..7, no selectable flags and no user function, starting on item
    // 1. Example: PgDn from Apple moves three items to Date, which becomes the top row with the
    // cursor still on it. Esc or Right ends with 0.
    EXPECT_EQ(AChoice(2, 0, 4, 7, Items(), Value(), Value(), 1, -1), c.result) << c.keys;
    EXPECT_EQ(Row(2), c.top_row) << c.keys;
  }
}

TEST_F(AChoiceTest, DrawsTheCurrentItemAndSkipsUnselectableOnes) {
  // The texts ".T." and ".F." count as their logical values, so items 2 and 4 cannot be selected.
  Value sel = Value::FromItems({Value(true), Value(false), Value(".T."), Value(".F."), Value(true)});
  Script("{Down}");
  term->Key(K_ESC);
  // Starting on item 2 moves the cursor to item 3, and Down skips item 4 to Elder on row 4. Elder
  // is drawn enhanced, Banana in the unselected colour and the rest in standard colour.
  EXPECT_EQ(AChoice(0, 0, 4, 5, Items(), sel, Value(), 2, -1), 0);
  // Started on an unselectable item: on the next selectable one; Down skips item 4.
  EXPECT_EQ(Row(0), "Apple   ");
  EXPECT_EQ(term->CellAt(4, 0).attr, EnhancedAttr());
  EXPECT_EQ(term->CellAt(1, 0).attr, Colours().slot[kUnselected]);
  EXPECT_EQ(term->CellAt(0, 0).attr, StandardAttr());
  EXPECT_EQ(Row(4), "Elder   ");
  // An empty text ends the list.
  Value short_list = Value::FromItems({Value("One"), Value(""), Value("Three")});
  Script("{End}{Enter}");
  // The empty second text ends the list at One, so End stays on item 1.
  EXPECT_EQ(AChoice(0, 0, 4, 5, short_list, Value(), Value(), 1, -1), 1);
  // Initial item and its window row.
  Script("{Enter}");
  // Item 5 on window row 2 of a three-row window scrolls Cherry to row 0.
  EXPECT_EQ(AChoice(0, 0, 2, 5, Items(), Value(), Value(), 5, 2), 5);
  EXPECT_EQ(Row(0), "Cherry  ");
}

TEST_F(AChoiceTest, MouseClicksPickItemsAndPrompts) {
  SetSetting(_SET_EVENTMASK, Value(INKEY_ALL));
  // Screen row 4 is the window's third row, so item 3 is picked. Row 0 lies above the window, so
  // that click is ignored.
  term->Mouse(K_LBUTTONDOWN, 4, 3).Mouse(K_LBUTTONDOWN, 0, 3);  // the second is outside: ignored
  term->Key(K_ENTER);
  EXPECT_EQ(AChoice(2, 0, 4, 7, Items(), Value(), Value(), 1, -1), 3);
  // A double click selects item 2 at once, without Enter.
  term->Mouse(K_LDBLCLK, 3, 0);
  EXPECT_EQ(AChoice(2, 0, 4, 7, Items(), Value(), Value(), 1, -1), 2);
  Value choice(1);
  AtPrompt(1, 0, "One", "");
  AtPrompt(1, 5, "Two", "");
  // Column 6 falls inside "Two" (columns 5 to 7), so the menu returns 2.
  term->Mouse(K_LBUTTONDOWN, 1, 6);
  EXPECT_EQ(MenuTo(test::VarBlock(&choice)), 2);
  SetSetting(_SET_EVENTMASK, Value(INKEY_KEYBOARD));
}

// A captureless lambda cannot reach the test's locals, so the user function records its modes
// through this global.
std::vector<int>* g_modes = nullptr;

TEST_F(AChoiceTest, UserFunctionByNameGetsModesAndDecides) {
  std::vector<int> modes;
  g_modes = &modes;
  RegisterFunction("ACTESTFN", [](Args& a) {
    int mode = static_cast<int>(a[0].AsNumber());
    g_modes->push_back(mode);
    if (mode != AC_EXCEPT) return Value(AC_CONT);
    int k = LastKey();
    if (k == K_ENTER) return Value(AC_SELECT);
    if (k == K_ESC) return Value(AC_ABORT);
    return Value(AC_GOTO);
  });
  Script("{Up}c{End}{Down}{Enter}");
  EXPECT_EQ(AChoice(0, 0, 2, 9, Items(), Value(), Value("ACTESTFN()"), 1, -1), 7);
  // Up on item 1 hits the top. Then 'c' is an exception answered with AC_GOTO, End moves to the
  // last item and Down hits the bottom. Enter is an exception answered with AC_SELECT, giving 7.
  EXPECT_EQ(modes, (std::vector<int>{AC_HITTOP, AC_EXCEPT, AC_HITBOTTOM, AC_EXCEPT}));
  // Idle calls come when no key waits.
  modes.clear();
  // The pause empties the queue for a moment, so an idle call falls between the two keys.
  term->Key('c').Pause(0.1);
  term->Key(K_ENTER);
  EXPECT_EQ(AChoice(0, 0, 2, 9, Items(), Value(), Value("ACTESTFN"), 1, -1), 3);
  EXPECT_EQ(modes, (std::vector<int>{AC_EXCEPT, AC_IDLE, AC_EXCEPT}));
  // Nothing selectable: the function hears so and the list ends.
  modes.clear();
  // A single false as the selectable argument makes every item unselectable.
  EXPECT_EQ(AChoice(0, 0, 2, 9, Items(), Value(false), Value("ACTESTFN"), 1, -1), 0);
  EXPECT_EQ(modes, (std::vector<int>{AC_NOITEM}));
  // Through the function table, with a block for the user function.
  Script("{Down}{Enter}");
  Value r = CallFunction("ACHOICE", {Value(0), Value(0), Value(2), Value(9), Items(), Value(), 
                                     Value(MakeNativeBlock([](Args& a) {
                                       return Value(static_cast<int>(a[0].AsNumber()) == AC_EXCEPT ? AC_SELECT : AC_CONT);
                                     }))});
  EXPECT_EQ(r.AsNumber(), 2);
  g_modes = nullptr;
}

TEST_F(AChoiceTest, PromptMenuWithMessagesAndWrap) {
  // Each prompt's message is written on row 24.
  SetSetting(_SET_MESSAGE, Value(24));
  Value choice(2);
  auto prompts = [] {
    AtPrompt(1, 0, "One", "first");
    AtPrompt(1, 5, "Two", "second");
    AtPrompt(1, 10, "Three", "third");
  };
  prompts();
  EXPECT_EQ(PendingPrompts(), 3u);
  Script("{Right}");
  term->Key(K_ENTER);
  // Starts on Two from the variable; Right moves to Three.
  EXPECT_EQ(MenuTo(test::VarBlock(&choice)), 3);  // starts at the variable's value
  EXPECT_EQ(choice.AsNumber(), 3);
  // MenuTo uses up the pending prompts, so each case registers them again.
  EXPECT_EQ(PendingPrompts(), 0u);
  EXPECT_EQ(test::Utf8Prefix(term->Line(24), 10), "third     ");
  EXPECT_EQ(term->CellAt(1, 10).attr, EnhancedAttr());

  struct Case {
    bool wrap;
    const char* keys;
    int result;
  } cases[] = {
      {false, "{Left}{Left}{Enter}", 1},
      {true, "{Left}{Enter}", 3},
      {false, "{End}{Right}{PgDn}", 3},
      {false, "t", 2},
      {false, "{Esc}", 0},
  };
  for (const Case& c : cases) {
    SetSetting(_SET_WRAP, Value(c.wrap));
    choice = Value(1);
    prompts();
    Script(c.keys);
    EXPECT_EQ(CallFunction("__MENUTO", {test::VarBlock(&choice), Value("CHOICE")}).AsNumber(), c.result) << c.keys;
    EXPECT_EQ(choice.AsNumber(), c.result);
  }
  SetSetting(_SET_WRAP, Value(false));
  SetSetting(_SET_MESSAGE, Value(0));
}

}  // namespace
}  // namespace xb::con
