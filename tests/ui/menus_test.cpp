// Pop-up and bar menus on the headless console.
#include "ui/menus.h"

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/ui_fixture.h"

namespace {

using namespace xb::con;
using xb::Value;

class MenuTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    qor::SetKBuffer(Value(""));
  }
  Value items = Arr({T("Użytkownicy"), T("Zestawy danych"), Value(""), T("Koniec")});
};

TEST_F(MenuTest, VerticalMenuKeys) {
  struct Case {
    std::vector<int> keys;
    int expected;
  } cases[] = {
      {{K_ENTER}, 1},
      {{K_DOWN, K_ENTER}, 2},
      {{K_DOWN, K_DOWN, K_ENTER}, 4},     // the empty text is not shown, positions still count
      {{K_UP, K_ENTER}, 4},               // up on the first: the last
      {{K_END, K_DOWN, K_ENTER}, 1},      // down on the last: the first
      {{K_PGDN, K_HOME, K_ENTER}, 1},
      {{'z'}, 2},                         // a letter chooses at once, case ignored
      {{'q', 'K'}, 4},                    // a letter of no item is ignored
      {{K_MWBACKWARD, K_ENTER}, 2},
      {{K_ESC}, 0},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) term->Key(k);
    EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), items}).AsNumber(), c.expected);
  }
  // The item given as default is current first.
  term->Key(K_ENTER);
  EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), items, Value(4)}).AsNumber(), 4);
}

TEST_F(MenuTest, VerticalMenuScreenActiveAndAfterwards) {
  std::vector<std::string> active;
  SetKey(K_F10, Value(xb::MakeNativeBlock([&](xb::Args&) {
           for (int r = 2; r <= 6; ++r) active.push_back(term->Span(r, 10, 18));
           return Value();
         })));
  term->Keys({K_F10, K_ESC});
  EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), items, Value(), Value("Menu")}).AsNumber(), 0);
  std::vector<std::string> want_active = {
      "╔═════ Menu ═════╗",
      "║ Użytkownicy    ║",
      "║ Zestawy danych ║",
      "║ Koniec         ║",
      "╚════════════════╝",
  };
  EXPECT_EQ(active, want_active);
  // Esc leaves it drawn inactive with the single frame; the current item in C_I.
  std::vector<std::string> after;
  for (int r = 2; r <= 6; ++r) after.push_back(term->Span(r, 10, 18));
  EXPECT_EQ(after[0], "┌───── Menu ─────┐");
  EXPECT_EQ(after[4], "└────────────────┘");
  EXPECT_EQ(term->CellAt(3, 12).attr, AttrOfColourString("N/W"));
  EXPECT_EQ(term->CellAt(4, 12).attr, AttrOfColourString("W/B"));
}

TEST_F(MenuTest, DigitsAndQueuedKeysChooseInAdvance) {
  Value digits = Arr({Value("1. Pierwszy"), Value("2. Drugi")});
  term->Key('2');
  EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), digits}).AsNumber(), 2);
  // Keys 2 and 1 queued: one per menu, without any typed key.
  Call("SETKBUFFER", {Value("21")});
  EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), digits}).AsNumber(), 2);
  EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), digits}).AsNumber(), 1);
  EXPECT_EQ(qor::QueuedMenuKeys(), "");
  Call("SETKBUFFER", {Value(5)});  // not a text: nothing queued
  term->Key(K_ESC);
  EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), digits}).AsNumber(), 0);
}

TEST_F(MenuTest, MouseOnAVerticalMenu) {
  // Items on rows 3..5, text from column 12, 14 wide; the frame's right side at 27.
  struct Case {
    std::vector<std::tuple<int, int, int>> events;  // code, row, col
    std::vector<int> keys;
    int expected;
  } cases[] = {
      {{{K_LBUTTONDOWN, 5, 14}}, {K_ENTER}, 4},             // a click makes the item current
      {{{K_LBUTTONDOWN, 20, 14}}, {K_ENTER}, 1},            // outside: ignored
      {{{K_LDBLCLK, 4, 20}}, {}, 2},                        // a double click chooses
      {{{K_LDBLCLK, 20, 20}}, {K_ENTER}, 1},                // outside: nothing
      {{{K_RDBLCLK, 20, 20}}, {}, 0},                       // the secondary double click leaves as Esc
  };
  for (const Case& c : cases) {
    for (auto [code, r, col] : c.events) term->Mouse(code, r, col);
    for (int k : c.keys) term->Key(k);
    EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), items}).AsNumber(), c.expected);
  }
}

TEST_F(MenuTest, HitTests) {
  Value menu = Arr({Arr({Value("Dopisz"), Value(0), Value(0), Value(1)}),
                    Arr({Value("Popraw"), Value(0), Value(7), Value(2)}),
                    Arr({Value("Usun"), Value(0), Value(14), Value(3)})});
  struct Case {
    int row, col;
    bool inside;
    int item;
  } cases[] = {
      {1, 5, true, 1},   {1, 11, true, 1},  // the cell just after a text still hits it
      {1, 12, true, 2},  {1, 23, true, 3},
      {1, 24, false, 0}, {2, 12, false, 0}, {1, 4, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("MOUSEINMENU", {Value(c.row), Value(c.col + 0), Value(1), Value(5), menu}).AsLogical(),
              c.inside) << c.row << "," << c.col;
    EXPECT_EQ(Call("MOUSESEEKMENU", {Value(c.row), Value(c.col), Value(1), Value(5), menu}).AsNumber(), c.item)
        << c.row << "," << c.col;
  }
  EXPECT_EQ(Call("MOUSEMOVE", {Value(1), Value(5), Value(2), menu, Value(9), Value(9)}).AsNumber(), 2);
}

TEST_F(MenuTest, BarPlacesWhatFitsAndMovesWithArrows) {
  std::string long_item(75, 'L');
  Value bar = Arr({Value("Dopisz"), Value(long_item), Value("Popraw"), Value("Usun")});
  term->Keys({K_RIGHT, K_ENTER});
  EXPECT_EQ(Call("HACHOICE", {Value(2), Value(0), Value(1), bar}).AsNumber(), 3);
  // The long item did not fit after "Dopisz" and was left out; later short ones were placed.
  EXPECT_EQ(Line(2), "Dopisz Popraw Usun");
  term->Keys({K_LEFT, K_ENTER});
  EXPECT_EQ(Call("HACHOICE", {Value(2), Value(0), Value(1), bar}).AsNumber(), 4);
  term->Keys({'p'});
  EXPECT_EQ(Call("HACHOICE", {Value(2), Value(0), Value(2), bar}).AsNumber(), 3);
  EXPECT_EQ(Line(2), "Dopisz  Popraw  Usun");
  // An item whose end would pass column 79 is left out.
  Value fit = Arr({Value(std::string(79, 'a')), Value("b"), Value(std::string(80, 'c'))});
  term->Keys({K_RIGHT, K_ENTER});
  EXPECT_EQ(Call("HACHOICE", {Value(3), Value(0), Value(1), fit}).AsNumber(), 1);
  // A click on a bar item makes it current.
  term->Mouse(K_LBUTTONDOWN, 2, 9);
  term->Key(K_ENTER);
  EXPECT_EQ(Call("HACHOICE", {Value(2), Value(0), Value(1), bar}).AsNumber(), 3);
}

TEST_F(MenuTest, KeyBlocksRunWithTheCurrentIndexAndHelpKeysAreResized) {
  int seen = 0;
  SetKey(K_F5, Value(xb::MakeNativeBlock([&](xb::Args& a) {
           seen = static_cast<int>(a[0].AsNumber());
           return Value();
         })));
  Value keys = Arr({Value(" POMOC1 "), Value("P2"), Value("P3"), Value("P4"), Value("P5")});
  term->Keys({K_DOWN, K_F5, K_ENTER});
  EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), items, Value(), Value(), keys}).AsNumber(), 2);
  EXPECT_EQ(seen, 2);
  SetKey(K_F5, Value());
  EXPECT_EQ(keys.Len(), 4u);  // the caller's array, resized to the items
}

}  // namespace

namespace {

using namespace xb::con;
using xb::Value;

class BarBrowseTest : public UiTest {};

TEST_F(BarBrowseTest, ClicksOnTheRegisterBesideTheBarMoveItsLine) {
  std::string moves;
  int hit = 0;
  bool down_arrow = false;
  ScopedFunction hittest("HITTEST", [&](xb::Args&) { return Value(hit); });
  ScopedFunction in_down("MOUSEINDOWN", [&](xb::Args&) { return Value(down_arrow); });
  ScopedFunction in_up("MOUSEINUP", [](xb::Args&) { return Value(false); });
  ScopedFunction off("ZGAS_REK", [&](xb::Args&) { moves += "["; return Value(); });
  ScopedFunction on("ZAPL_REK", [&](xb::Args&) { moves += "]"; return Value(); });
  ScopedFunction ldown("LDOWN", [&](xb::Args&) { moves += "d"; return Value(); });
  ScopedFunction lup("LUP", [&](xb::Args&) { moves += "u"; return Value(); });
  ScopedFunction eof("EOF", [&](xb::Args&) { return Value(moves.size() > 4); });  // the table ends after 4 moves
  Value bar = Arr({Value("Dopisz"), Value("Popraw")});
  Value area = Arr({Value(3), Value(0), Value(20), Value(79)});
  struct Case {
    int hit;
    bool down_arrow;
    const char* moves;
  } cases[] = {
      {3, false, "[ddd]"},
      {9, false, "[dddd]"},  // no further than the end of the table
      {-2, false, "[uu]"},
      {0, true, "[d]"},
  };
  for (const Case& c : cases) {
    hit = c.hit;
    down_arrow = c.down_arrow;
    moves.clear();
    term->Mouse(K_LBUTTONDOWN, 10, 10);
    term->Key(K_ENTER);
    EXPECT_EQ(Call("HACHOICE", {Value(1), Value(0), Value(1), bar, Value(), Value(), Value(), area}).AsNumber(), 1);
    EXPECT_EQ(moves, c.moves);
  }
  // Outside the list (no hit): the bar item under the mouse becomes current.
  hit = 0;
  down_arrow = false;
  moves.clear();
  term->Mouse(K_LBUTTONDOWN, 1, 8);
  term->Key(K_ENTER);
  EXPECT_EQ(Call("HACHOICE", {Value(1), Value(0), Value(1), bar, Value(), Value(), Value(), area}).AsNumber(), 2);
  EXPECT_EQ(moves, "");
}

TEST_F(BarBrowseTest, HelpOfTheCurrentItem) {
  std::vector<std::string> calls;
  ScopedFunction get("GETHELPITEM", [&](xb::Args& a) {
    calls.push_back("get " + a[0].AsText());
    return Value("item " + a[0].AsText());
  });
  ScopedFunction line("DISPHELPLINE", [&](xb::Args& a) {
    calls.push_back("line " + (a[0].IsText() ? a[0].AsText() : std::string("-")));
    return Value();
  });
  ScopedFunction text("DISPHELPTEXT", [&](xb::Args& a) {
    calls.push_back("text " + a[0].AsText());
    return Value();
  });
  ScopedFunction edit("EDITHELP", [&](xb::Args& a) {
    calls.push_back("edit " + a[0].AsText());
    return Value();
  });
  Value items = Arr({Value("Jeden"), Value("Dwa")});
  term->Pause(1);
  term->Key(K_F1);
  term->Pause(1);
  term->Key(K_SH_F1);
  term->Pause(1);
  term->Key(K_ESC);
  EXPECT_EQ(Call("VACHOICE", {Value(2), Value(10), items, Value(), Value(), Value(" H1 ")}).AsNumber(), 0);
  std::vector<std::string> want = {"get H1",  "line item H1", "text item H1", "line item H1", "edit H1",
                                   "get H1",  "line item H1", "line item H1"};
  EXPECT_EQ(calls, want);
}

}  // namespace
