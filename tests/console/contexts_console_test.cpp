// The console of register windows: each context keeps its own screen,
// cursor, colours, keyboard buffer and key bindings; the terminal shows the
// context in front, drawn whole at each switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "console_fixture.h"
#include "xbase/contexts.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

using namespace xb::con;
using xb::Value;
namespace ctx = xb::ctx;

namespace {

class ContextConsoleTest : public ConsoleTest {
 protected:
  void TearDown() override {
    ctx::CloseAll();
    ConsoleTest::TearDown();
  }

  // Every character and attribute of the terminal.
  std::vector<std::string> Shown() const {
    std::vector<std::string> s;
    for (int r = 0; r < 25; ++r) s.push_back(term->Line(r) + "|" + term->AttrLine(r));
    return s;
  }

  // Gives the front to context id and comes back when it hands it back.
  static void Visit(int id) {
    ASSERT_TRUE(ctx::RequestFront(id));
    EXPECT_TRUE(ctx::SwitchPoint());
  }
  // In a window: hands the front back to the program and waits for it again.
  static void Yield() {
    ctx::RequestFront(0);
    ctx::SwitchPoint();
  }
};

// Two contexts draw different screens; each switch shows the one entering
// whole (its bar row over its framed window, its cursor and its colours),
// and the screen of the other is still there when it comes back.
TEST_F(ContextConsoleTest, EachContextKeepsItsScreenCursorAndColoursAcrossSwitches) {
  SetColour("W+/B");
  ClearWindow();
  WriteAt(3, 5, "Ekran programu", StandardAttr());
  SetPos(7, 12);
  SetCursor(SC_INSERT);
  const std::vector<std::string> program = Shown();

  std::vector<std::string> window_first, window_again;
  int caret_row = -1, caret_col = -1;
  std::string colour_seen;
  int w = ctx::Start("Okno", [&] {
    // A new window starts blank, in the opener's colour and cursor shape.
    EXPECT_EQ(ColourString(Colours()).substr(0, 4), "W+/B");
    EXPECT_EQ(CursorShapeNow(), SC_INSERT);
    SetColour("N/W");
    SetCursor(SC_NORMAL);
    ClearWindow();
    SetBarRows(1);
    {
      SelectedWindow on_main(0);
      WriteAt(0, 0, std::string(80, ' '), 0x70);
      WriteAt(0, 1, "Szukaj  Nastepny", 0x70);
    }
    int h = OpenWindow({.row = 1, .col = 1, .rows = 24, .cols = 79, .title = "Okno", .attr = 0x1E});
    SetOwnWindow(h);
    WriteAt(0, 0, "wiersz okna", 0x1E);
    SetPos(2, 4);
    window_first = Shown();
    caret_row = term->CaretRow();
    caret_col = term->CaretCol();
    Yield();
    colour_seen = xb::GetSetting(xb::_SET_COLOR).AsText();
    window_again = Shown();
    EXPECT_TRUE(OnlyOwnWindowOpen());
  });
  Visit(w);
  // The bar row lies over the window's frame; the window at row 1, column 1.
  EXPECT_EQ(window_first[0].substr(0, 20), " Szukaj  Nastepny   ");
  EXPECT_EQ(caret_row, 1 + 2);
  EXPECT_EQ(caret_col, 1 + 4);
  EXPECT_EQ(window_first[1].rfind("│wiersz okna", 0), 0u) << window_first[1];

  // Back in the program: its screen whole, its cursor, its colour in SET().
  EXPECT_EQ(Shown(), program);
  EXPECT_EQ(term->CaretRow(), 7);
  EXPECT_EQ(term->CaretCol(), 12);
  EXPECT_EQ(term->CaretShape(), SC_INSERT);
  EXPECT_EQ(xb::GetSetting(xb::_SET_COLOR).AsText().substr(0, 4), "W+/B");
  EXPECT_EQ(xb::GetSetting(xb::_SET_CURSOR).AsNumber(), SC_INSERT);
  EXPECT_EQ(StandardAttr(), 0x1F);

  // The program draws meanwhile; the window comes back exactly as it was.
  WriteAt(10, 0, "zmiana w programie", StandardAttr());
  term->ResetCounters();
  Visit(w);
  EXPECT_EQ(window_again, window_first);
  EXPECT_EQ(colour_seen.substr(0, 3), "N/W");
  // Its window has ended: the program's screen is drawn again.
  EXPECT_TRUE(ctx::Windows().empty());
  EXPECT_TRUE(term->Contains("zmiana w programie"));
  EXPECT_EQ(OwnWindow(), 0);
  EXPECT_EQ(BarRows(), 0);
}

// Keys stuffed into one context's buffer and its SETKEY bindings stay its
// own; what the terminal delivers goes to the context in front.
TEST_F(ContextConsoleTest, KeyboardBufferLastKeyAndBindingsArePerContext) {
  int ran_main = 0;
  SetKey(K_F5, Value(xb::MakeNativeBlock([&](xb::Args&) -> Value {
           ++ran_main;
           return Value();
         })));
  KeyboardStuff("ab");
  term->Keys({'x', K_F5, 'y'});
  EXPECT_EQ(Inkey(0.0), 'a');
  int w = ctx::Start("Okno", [&] {
    EXPECT_EQ(KeyboardPending(), 0u);
    EXPECT_EQ(LastKey(), 0);
    EXPECT_TRUE(GetKeyBlock(K_F5).IsNil());
    KeyboardStuff("q");
    EXPECT_EQ(WaitKey(0.0), 'q');
    EXPECT_EQ(WaitKey(0.0), 'x');    // the terminal's next key comes here
    EXPECT_EQ(WaitKey(0.0), K_F5);   // not bound in this window
    KeyboardStuff("zz");
    Yield();
    EXPECT_EQ(Inkey(0.0), 'z');      // still its own on return
    EXPECT_EQ(LastKey(), 'z');
  });
  Visit(w);
  EXPECT_EQ(LastKey(), 'a');
  EXPECT_EQ(KeyboardPending(), 1u);
  EXPECT_EQ(WaitKey(0.0), 'b');
  EXPECT_EQ(WaitKey(0.0), 'y');
  EXPECT_EQ(ran_main, 0);
  Visit(w);
  EXPECT_EQ(LastKey(), 'y');
  SetKey(K_F5, Value());
}

}  // namespace
