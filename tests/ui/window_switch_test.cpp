// Switching register windows at the key waits of menus and registers:
// Alt+1 .. Alt+9, the "Otwarte okna" list on Alt+0, an owner's binding that
// wins, and the dialogs and screens each window keeps.
#include "ui/window_switch.h"

#include <string>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/dialog.h"
#include "ui/menus.h"
#include "ui/ui_fixture.h"
#include "xbase/contexts.h"

namespace {

using namespace xb::con;
using xb::Value;
namespace ctx = xb::ctx;

class WindowSwitchTest : public UiTest {
 protected:
  void TearDown() override {
    ctx::CloseAll();
    UiTest::TearDown();
  }

  std::vector<std::string> Shown() const {
    std::vector<std::string> s;
    for (int r = 0; r < 25; ++r) s.push_back(term->Line(r) + "|" + term->AttrLine(r));
    return s;
  }

  // A register window's body as the register engines run it: its own
  // window at row 1, column 1 under a bar, a text, then its command wait
  // until Esc. `drawn` receives the terminal as the window left it.
  std::function<void()> Register(std::string name, std::string colour, int row, int col,
                                 std::vector<std::string>* drawn) {
    return [=, this] {
      SetColour(colour);
      SetBarRows(1);
      {
        SelectedWindow on_main(0);
        WriteAt(0, 0, std::string(80, ' '), 0x70);
        WriteAt(0, 1, "Szukaj  " + name, 0x70);
      }
      OpenWindow({.row = 1, .col = 1, .rows = 24, .cols = 79, .title = name, .attr = StandardAttr()});
      WriteAt(5, 5, "Rejestr " + name, StandardAttr());
      SetPos(row, col);
      *drawn = Shown();
      while (qor::SwitchPointKey() != K_ESC) {
      }
    };
  }
};

// From the program's menu, Alt+n brings window n to the front drawn whole
// with its own cursor and colours, from window to window too; Alt+0 lists
// the program's screen and the titles, and a pick brings one to the front;
// the menu goes on where it was.
TEST_F(WindowSwitchTest, AltDigitsSwitchWindowsAndAltZeroListsThem) {
  WriteAt(2, 2, "Menu programu", 0x07);
  std::vector<std::string> a_drawn, b_drawn, program, seen_a, seen_b, seen_list, seen_back;
  int caret_a = -1, caret_b = -1;
  ctx::Start("Okno A", Register("A", "GR+/B", 3, 7, &a_drawn));
  ctx::Start("Okno B", Register("B", "W+/R", 10, 20, &b_drawn));
  auto snap = [&](std::vector<std::string>* into, int* caret = nullptr) {
    return [=, this] {
      *into = Shown();
      if (caret) *caret = term->CaretRow() * 100 + term->CaretCol();
    };
  };
  // B, opened last, comes up at the menu's first wait.
  term->Key(K_ALT_1).Call(snap(&seen_a, &caret_a));
  term->Key(K_ALT_2).Call(snap(&seen_b, &caret_b));
  term->Key(K_ALT_0).Call(snap(&seen_list));
  term->Keys({K_HOME, K_ENTER}).Call(snap(&seen_back));
  term->Key(K_ENTER);
  Value items = Arr({T("Jeden"), T("Dwa")});
  EXPECT_EQ(qor::VAChoice(5, 10, items, Value(1), Value(), Value()), 1);

  EXPECT_EQ(seen_a, a_drawn);
  EXPECT_EQ(seen_b, b_drawn);
  EXPECT_EQ(caret_a, (1 + 3) * 100 + 1 + 7);
  EXPECT_EQ(caret_b, (1 + 10) * 100 + 1 + 20);
  EXPECT_NE(a_drawn, b_drawn);
  EXPECT_EQ(a_drawn[6].find("Rejestr A"), 6u + 2u) << a_drawn[6];  // "│" is three bytes
  // Each window's colour: GR+/B is 1E, W+/R is 4F.
  EXPECT_NE(a_drawn[6].find("|1E1E"), std::string::npos);
  EXPECT_NE(b_drawn[6].find("|4F4F"), std::string::npos);

  std::string list;
  for (const std::string& l : seen_list) list += l.substr(0, l.find('|')) + "\n";
  EXPECT_NE(list.find("Otwarte okna"), std::string::npos) << list;
  EXPECT_NE(list.find("0 Ekran programu"), std::string::npos) << list;
  EXPECT_LT(list.find("1 Okno A"), list.find("2 Okno B")) << list;
  // Back in the program: its menu as it was, in its own colours.
  EXPECT_NE(seen_back[2].find("Menu programu"), std::string::npos);
  EXPECT_NE(seen_back[6].find("Jeden"), std::string::npos);
  EXPECT_EQ(seen_back[0].find("Szukaj"), std::string::npos);
  EXPECT_EQ(ctx::Windows().size(), 2u);
  EXPECT_EQ(term->Pending(), 0u);
}

// An owner's block bound to Alt+1 runs in place of the switch; with no
// window open, or beyond the open ones, Alt+n is an ordinary key of the wait.
TEST_F(WindowSwitchTest, ABoundBlockWinsAndWithoutWindowsTheKeysAreOrdinary) {
  term->Key(K_ALT_1);
  EXPECT_EQ(qor::SwitchPointKey(), K_ALT_1);

  std::vector<std::string> unused;
  ctx::Start("Okno A", Register("A", "W/N", 0, 0, &unused));
  int ran = 0;
  SetKey(K_ALT_1, Value(xb::MakeNativeBlock([&](xb::Args&) {
           ++ran;
           return Value();
         })));
  // The new window comes up at the menu's first wait; the program is picked
  // from its list; back in the program Alt+1 runs the binding.
  term->Key(K_ALT_0).Keys({K_HOME, K_ENTER}).Key(K_ALT_1).Key(K_ESC);
  Value items = Arr({T("Jeden")});
  EXPECT_EQ(qor::VAChoice(5, 10, items, Value(1), Value(), Value()), 0);
  EXPECT_EQ(ran, 1);
  // Alt+n beyond the open windows is the caller's key.
  term->Key(K_ALT_5);
  EXPECT_EQ(qor::SwitchPointKey(), K_ALT_5);
  EXPECT_EQ(term->Pending(), 0u);
  SetKey(K_ALT_1, Value());
}

// The keys the program's menu has bound (its hot keys) are put aside while
// the list of windows is shown over it, and are back once it is gone.
TEST_F(WindowSwitchTest, TheListOfWindowsRunsNoKeyBoundUnderIt) {
  std::vector<std::string> unused;
  ctx::Start("Okno A", Register("A", "W/N", 0, 0, &unused));
  int ran = 0;
  SetKey(K_HOME, Value(xb::MakeNativeBlock([&](xb::Args&) {
           ++ran;
           return Value();
         })));
  // The window comes up at the menu's first wait; Alt+0 there goes back to
  // the program, whose own Alt+0 list is then walked with Home and Enter.
  term->Key(K_ALT_0).Keys({K_HOME, K_ENTER}).Key(K_ALT_0).Keys({K_HOME, K_ENTER}).Key(K_ESC);
  Value items = Arr({T("Jeden")});
  EXPECT_EQ(qor::VAChoice(5, 10, items, Value(1), Value(), Value()), 0);
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(GetKeyBlock(K_HOME).IsBlock());
  EXPECT_EQ(term->Pending(), 0u);
  SetKey(K_HOME, Value());
}

// A dialog belongs to its window: the window's own dialog is not seen from
// the program, whose dialogs stack on their own; back in the window it is
// still open. Away from a switch point (a dialog over the window) the keys
// do not switch.
TEST_F(WindowSwitchTest, ADialogStaysWithItsWindow) {
  int depth_in_window = -1, depth_after = -1;
  std::vector<std::string> window_screen, window_again;
  ctx::Start("Okno D", [&] {
    qor::DlgAlertProlog(1, 1, 23, 78, Value("W+/G"), true, "Okno D");
    WriteAt(3, 3, "dialog okna", StandardAttr());
    depth_in_window = qor::DialogDepth();
    window_screen = Shown();
    // A dialog over the window's own one: Alt+0 is an ordinary key here.
    EXPECT_EQ(qor::MyAlert(C("Pytanie")), 0);
    EXPECT_EQ(qor::DialogDepth(), 1);
    while (qor::SwitchPointKey() != K_ESC) {
    }
    depth_after = qor::DialogDepth();
    window_again = Shown();
  });
  int depth_in_program = -1;
  bool dialog_seen = true;
  term->Key(K_ALT_0).Key(K_ESC);                   // the window's question
  term->Key(K_ALT_0).Keys({K_HOME, K_ENTER}).Call([&] {  // its list: the program picked
    depth_in_program = qor::DialogDepth();
    dialog_seen = term->Contains("dialog okna");
  });
  term->Key('x');                                   // the program's wait goes on
  term->Key(K_ENTER);                               // the program's own dialog
  term->Key(K_ALT_1).Call([&] { EXPECT_EQ(Shown(), window_screen); }).Key(K_ESC);  // the window, ended
  term->Key('y');
  EXPECT_EQ(qor::SwitchPointKey(), 'x');  // the new window came up first
  EXPECT_EQ(qor::MyAlert(C("Komunikat programu")), 1);
  EXPECT_EQ(qor::SwitchPointKey(), 'y');

  EXPECT_EQ(depth_in_window, 1);
  EXPECT_EQ(depth_in_program, 0);
  EXPECT_FALSE(dialog_seen);
  EXPECT_EQ(depth_after, 1);
  EXPECT_EQ(window_again, window_screen);
  EXPECT_EQ(qor::DialogDepth(), 0);
  EXPECT_TRUE(ctx::Windows().empty());
  EXPECT_EQ(term->Pending(), 0u);
}

}  // namespace
