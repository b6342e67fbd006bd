// The dialog window on the headless console: its modes as key scripts.
#include "ui/dialog.h"

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/ui_fixture.h"

namespace {

using namespace xb::con;
using xb::Value;

class DialogTest : public UiTest {};

TEST_F(DialogTest, MessageIsCentredWithOneButtonAndTheScreenComesBack) {
  WriteAt(10, 0, std::string(80, 'x'), 0x07);
  WriteAt(24, 0, "bottom line", 0x07);
  std::string before = term->Text();
  xb::SetSetting(xb::_SET_EVENTMASK, Value(INKEY_ALL));
  term->Key(K_ENTER);
  EXPECT_EQ(qor::MyAlert(C("Ala ma;kota")), 1);
  // Nothing of the dialog is left and the event mask is keyboard-only.
  EXPECT_EQ(term->Text(), before);
  EXPECT_EQ(xb::GetSetting(xb::_SET_EVENTMASK).AsNumber(), INKEY_KEYBOARD);
  EXPECT_EQ(WindowCount(), 0);
}

TEST_F(DialogTest, MessageScreenWhileShown) {
  // A key bound to a block lets the test look at the screen while the dialog waits.
  std::vector<std::string> seen;
  SetKey(K_F10, Value(xb::MakeNativeBlock([&](xb::Args&) {
           for (int r = 8; r <= 16; ++r) seen.push_back(term->Span(r, 25, 29));
           return Value();
         })));
  term->Keys({K_F10, K_ESC});
  EXPECT_EQ(qor::MyAlert(C("Ala ma;kota")), 0);
  // A 7 x 27 window centred at rows 9..15, columns 26..52, framed one cell outside.
  std::vector<std::string> expected = {
      "┌──────── Win Vexa ─────────┐",
      "│                           │",
      "│          Ala ma           │",
      "│           kota            │",
      "│                           │",
      "│  Naciśnij ENTER lub ESC   │",
      "│                           │",
      "│                           │",
      "└───────────────────────────┘",
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(DialogTest, ButtonsSkipEmptyTextsAndCountPositionsInTheArray) {
  Value items = Arr({T("Tak"), Value(""), T("Nie")});
  struct Case {
    std::vector<int> keys;
    int expected;
  } cases[] = {
      {{K_ENTER}, 1},           // the first shown button is current
      {{K_RIGHT, K_ENTER}, 3},  // the next shown one is "Nie", position 3
      {{'n'}, 3},               // its letter chooses it
      {{'T'}, 1},
      {{K_ESC}, 0},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) term->Key(k);
    EXPECT_EQ(Call("MYALERT", {T("Pytanie?"), items}).AsNumber(), c.expected);
  }
  // The two shown buttons stand in one row, two blanks apart.
  SetKey(K_F10, Value(xb::MakeNativeBlock([&](xb::Args&) {
           EXPECT_TRUE(term->Contains("Tak  Nie"));
           return Value();
         })));
  term->Keys({K_F10, K_ENTER});
  EXPECT_EQ(Call("MYALERT", {T("Pytanie?"), items, Value(), Value(3)}).AsNumber(), 3);  // the default button
}

TEST_F(DialogTest, ButtonClickedWithTheMouse) {
  term->Mouse(K_LBUTTONDOWN, 0, 0);  // outside: ignored
  // "Tak  Nie" centred: window 14 columns wide, the buttons from column 2.
  int top = (25 - 6) / 2, left = (80 - 13) / 2;
  term->Mouse(K_LBUTTONDOWN, top + 3, left + 2 + 5);  // on "Nie"
  EXPECT_EQ(Call("MYALERT", {T("Pytanie?"), Arr({T("Tak"), T("Nie")})}).AsNumber(), 2);
}

}  // namespace
