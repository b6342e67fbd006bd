// The dialog window on the headless console: its modes as key scripts.
#include "ui/dialog.h"

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "console/get.h"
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

namespace {

using namespace xb::con;
using xb::Value;

class DialogListTest : public UiTest {
 protected:
  // Runs MYALERT with the arguments; xChoice (the fifth) by reference.
  Value Alert(std::vector<Value> args, Value* choice = nullptr) {
    xb::ArgList a;
    for (size_t i = 0; i < args.size(); ++i) {
      if (i == 4 && choice) a.AddRef(choice);
      else a.Add(args[i]);
    }
    xb::Args v = a.View();
    return xb::CallFunction("MYALERT", v);
  }
  // The screen rows while the next wait for a key runs (F10 is pressed first).
  void Capture(std::vector<std::string>* out, int from, int to) {
    SetKey(K_F10, Value(xb::MakeNativeBlock([=, this](xb::Args&) {
             out->clear();
             for (int r = from; r <= to; ++r) out->push_back(Line(r));
             return Value();
           })));
    term->Key(K_F10);
  }
};

TEST_F(DialogListTest, ListChoosesByPositionInTheItemsAndSkipsDisabledItems) {
  Value items = Arr({T("Jeden"), Value(""), T("Dwa"), T("Trzy")});
  struct Case {
    Value items;
    int start;
    std::vector<int> keys;
    int expected;
  } cases[] = {
      {items, 1, {K_ENTER}, 1},
      {items, 3, {K_ENTER}, 3},             // the item current first, given by its position
      {items, 2, {K_DOWN, K_ENTER}, 3},     // an item not shown: the first shown is current
      {items, 1, {K_END, K_ENTER}, 4},
      {items, 1, {'t', K_ENTER}, 4},        // a letter goes to its item
      {items, 1, {K_ESC}, 0},
      // Every item flagged: the disabled one is skipped.
      {Arr({Arr({T("A"), Value(true)}), Arr({T("B"), Value(false)}), Arr({T("C"), Value(true)})}), 1,
       {K_DOWN, K_ENTER}, 3},
      // One item without a flag: all are enabled.
      {Arr({Arr({T("A"), Value(true)}), Arr({T("B"), Value(false)}), T("C")}), 1, {K_DOWN, K_ENTER}, 2},
      // An item given by a block of the item array itself.
      {Arr({Arr({Value(xb::MakeNativeBlock([](xb::Args& a) { return *a[0].At(2); })), T("Blok")}), T("X")}), 1,
       {K_ENTER}, 1},
  };
  for (Case& c : cases) {
    for (int k : c.keys) term->Key(k);
    EXPECT_EQ(Alert({T("Wybierz"), c.items, Value(), Value(), Value(c.start)}).AsNumber(), c.expected);
  }
  // No item shown: 0 without a window.
  EXPECT_EQ(Alert({T("Wybierz"), Arr({Value(""), Value(3)}), Value(), Value(), Value(1)}).AsNumber(), 0);
}

TEST_F(DialogListTest, ListScreenWithHeaderAndScrollBar) {
  Value items = Value::NewArray();
  for (int i = 1; i <= 30; ++i) items.AsArray()->items.push_back(Value("Pozycja " + std::to_string(i)));
  std::vector<std::string> seen;
  Capture(&seen, 0, 24);
  term->Key(K_ENTER);
  EXPECT_EQ(Alert({T("Lista"), items, Value("Naglowek"), Value(), Value(1)}).AsNumber(), 1);
  std::string screen;
  for (auto& l : seen) screen += l + "\n";
  EXPECT_NE(screen.find("Naglowek"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Pozycja 1 "), std::string::npos) << screen;
  EXPECT_NE(screen.find("«"), std::string::npos) << screen;
  EXPECT_NE(screen.find("»"), std::string::npos) << screen;
  // As tall as the screen allows: the frame on rows 0 and 24.
  EXPECT_NE(seen[0].find("Win Vexa"), std::string::npos) << screen;
  EXPECT_NE(seen[24].find("┘"), std::string::npos) << screen;
}

TEST_F(DialogListTest, ListClickedWithTheMouse) {
  Value items = Arr({T("Jeden"), T("Dwa"), T("Trzy")});
  // 3 items: T=1, G=1, I=3: a window of 8 x 10 centred; the list from its row 3.
  int rows = 1 + 3 + 1 + 3, cols = 5 + 5;
  int top = (25 - rows) / 2, left = (80 - cols) / 2;
  term->Mouse(K_LBUTTONDOWN, top + 3 + 2, left + 3);
  term->Key(K_ENTER);
  EXPECT_EQ(Alert({T("Lista"), items, Value(), Value(), Value(1)}).AsNumber(), 3);
  term->Mouse(K_LDBLCLK, top + 3 + 1, left + 3);
  EXPECT_EQ(Alert({T("Lista"), items, Value(), Value(), Value(1)}).AsNumber(), 2);
  term->Mouse(K_RDBLCLK, top + 3 + 1, left + 3);
  EXPECT_EQ(Alert({T("Lista"), items, Value(), Value(), Value(1)}).AsNumber(), 0);
}

TEST_F(DialogListTest, MultiChoiceReturnsTheMarkedValues) {
  Value items = Arr({Arr({T("Centrala"), Value(1)}), Arr({T("Kraków"), Value(15)}),
                     Arr({T("Gdańsk"), Value(5)}), Arr({T("Data"), Value::Date(xb::DayFromDate(2026, 3, 1))}),
                     Arr({T("Kod"), Value(" AB ")})});
  Value list(std::string(40, ' '));
  // Space ticks the current row; Enter ends on the row it is pressed on.
  term->Keys({' ', K_DOWN, K_DOWN, ' ', K_DOWN, ' ', K_DOWN, ' ', K_ENTER});
  EXPECT_EQ(Alert({T("Oddziały"), items, Value(), Value(), Value()}, &list).AsNumber(), 5);
  EXPECT_EQ(list.AsText(), "1 5 20260301 AB" + std::string(25, ' '));
  // Read back: the rows of the list start ticked; Space unticks "5".
  term->Keys({K_DOWN, K_DOWN, ' ', K_ENTER});
  EXPECT_EQ(Alert({T("Oddziały"), items, Value(), Value(), Value()}, &list).AsNumber(), 3);
  EXPECT_EQ(list.AsText(), "1 20260301 AB" + std::string(27, ' '));
  // Esc leaves the list as it was.
  term->Keys({' ', K_ESC});
  EXPECT_EQ(Alert({T("Oddziały"), items, Value(), Value(), Value()}, &list).AsNumber(), 0);
  EXPECT_EQ(list.AsText(), "1 20260301 AB" + std::string(27, ' '));
}

TEST_F(DialogListTest, MultiChoiceRowsShowTheirMarks) {
  Value items = Arr({Arr({T("Regiony"), Value()}), Arr({T("Kraków"), Value(15)}), Arr({T("Gdańsk"), Value(5)})});
  Value list(std::string("15   "));
  std::vector<std::string> seen;
  Capture(&seen, 0, 24);
  term->Keys({' ', K_ESC});  // Space on the heading row: a tone
  EXPECT_EQ(Alert({T("Oddziały"), items, Value(), Value(T("ignored: a heading row")), Value()}, &list).AsNumber(), 0);
  EXPECT_EQ(term->Tones(), 1);
  std::string screen;
  for (auto& l : seen) screen += l + "\n";
  EXPECT_NE(screen.find("■ Regiony"), std::string::npos) << screen;
  EXPECT_NE(screen.find("> Kraków"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Gdańsk"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("»"), std::string::npos) << screen;  // no "all" row beside a heading
}

TEST_F(DialogListTest, MultiChoiceAllRowAndCapacity) {
  Value items = Arr({Arr({T("Kraków"), Value(15)}), Arr({T("Gdańsk"), Value(5)})});
  // CHOOSER adds the "all" row; ticking it gives the all-marker.
  term->Keys({' ', K_ENTER});
  Value r = Call("CHOOSER", {Value(std::string(10, ' ')), Value(), Value(), Value(), items, T("Oddziały"), Value(true)});
  EXPECT_EQ(r.AsText(), qor::AllMarker() + std::string(7, ' '));
  EXPECT_TRUE(Call("MYALCHSED", {r, Value(123)}).AsLogical());
  // Esc gives the list back unchanged.
  term->Keys({K_END, ' ', K_ESC});
  EXPECT_EQ(Call("CHOOSER", {Value("5 "), Value(), Value(), Value(), items, T("x"), Value(true)}).AsText(), "5 ");
  // An empty list has no room: the tick is refused with a message (Enter closes it).
  Value empty("");
  std::vector<std::string> seen;
  term->Key(' ');
  Capture(&seen, 0, 24);
  term->Keys({K_ENTER, K_ENTER});
  EXPECT_EQ(Alert({T("Oddziały"), items, Value(), Value(), Value()}, &empty).AsNumber(), 1);
  EXPECT_EQ(empty.AsText(), "");
  std::string screen;
  for (auto& l : seen) screen += l + "\n";
  EXPECT_NE(screen.find("Zbyt dużo wybranych!"), std::string::npos) << screen;
}

TEST_F(DialogListTest, ChoiceListTokens) {
  std::string all = qor::AllMarker();
  struct Case {
    Value list, value;
    bool chosen;
  } cases[] = {
      {Value("15 5"), Value(5), true},
      {Value("15 25"), Value(5), false},
      {Value(" 15 25  "), Value(25), true},
      {Value(all + " 3"), Value(7), true},
      {Value(all), Value("X"), true},
      {Value(all), Value(), false},
      {Value("20260301"), Value::Date(xb::DayFromDate(2026, 3, 1)), true},
      {Value("1.5 2"), Value(1.5), true},
      {Value("AB CD"), Value("  CD "), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("MYALCHSED", {c.list, c.value}).AsLogical(), c.chosen) << c.list.AsText();
    EXPECT_EQ(Call("CHOOSED", {c.list, c.value}).AsLogical(), c.chosen) << c.list.AsText();
  }
  EXPECT_TRUE(Call("PURECHOOSED", {Value("1"), Value()}).IsNil());
  EXPECT_FALSE(Call("PURECHOOSED", {Value(all), Value(1)}).AsLogical());
  struct Text {
    Value v;
    const char* text;
  } texts[] = {{Value(5), "5"}, {Value(2.25), "2.25"}, {Value(-3.0), "-3"}, {Value(" a "), "a"},
               {Value(true), ""}, {Value(), ""}, {Value(1e12), "1000000000000"}};
  for (const Text& t : texts) EXPECT_EQ(Call("TOCHAR", {t.v}).AsText(), t.text);
}

TEST_F(DialogListTest, TimedMessageWaitsItsSeconds) {
  term->Pause(10);
  double t0 = Elapsed();
  EXPECT_EQ(Alert({T("Chwileczkę"), Value(2)}).AsNumber(), 0);
  EXPECT_NEAR(Elapsed() - t0, 2, 0.1);
  term->Key('x');
  EXPECT_EQ(Alert({T("Chwileczkę"), Value(0)}).AsNumber(), 0);  // 0: until a key
  EXPECT_EQ(LastKey(), 'x');
  EXPECT_EQ(WindowCount(), 0);
}

TEST_F(DialogListTest, StateAroundADialogIsRestored) {
  SetColour("GR+/B");
  SetCursor(SC_INSERT);
  SetPos(7, 9);
  WriteAt(24, 0, "linia pomocy", 0x07);
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  // Placed at row 2, column 3 instead of centred.
  std::vector<std::string> seen;
  Capture(&seen, 0, 24);
  term->Key(K_ENTER);
  EXPECT_EQ(Alert({T("Tu"), Value(), Value(), Value(), Value(), Value(), Value(2), Value(3)}).AsNumber(), 1);
  ASSERT_EQ(seen.size(), 25u);
  EXPECT_EQ(seen[1].substr(0, 2 + 3 * 4), "  ┌───");
  EXPECT_EQ(seen[24], "");  // a dialog shows no hint line
  EXPECT_EQ(Line(24), "linia pomocy");
  EXPECT_EQ(ColourString(Colours()).substr(0, 5), "GR+/B");
  EXPECT_EQ(CursorShapeNow(), SC_INSERT);
  EXPECT_EQ(xb::con::Row(), 7);
  EXPECT_EQ(xb::con::Col(), 9);
  EXPECT_EQ(xb::GetSetting(xb::_SET_DEVICE).AsText(), "PRINTER");
  xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
}

TEST_F(DialogListTest, FormIsReadByTheReadEngineCalledByName) {
  // The form of input fields hands its fields to READMODAL; a fake engine
  // registered for this test records what it was given.
  std::vector<std::pair<int, int>> placed;
  Value area;
  // The engine in the build (if any) is put back afterwards.
  const xb::FunctionEntry* real = xb::FindFunction("READMODAL");
  struct PutBack {
    xb::NativeFunction fn;
    ~PutBack() {
      if (fn) xb::RegisterFunction("READMODAL", fn, true);
    }
  } put_back{real ? real->fn : xb::NativeFunction()};
  xb::RegisterFunction("READMODAL", [&](xb::Args& a) {
    area = Arr({a[1], a[2]});
    for (const Value& g : a[0].AsArray()->items) {
      xb::ArgList none;
      xb::Args n = none.View();
      placed.emplace_back(static_cast<int>(g.AsObject()->Send("ROW", n).AsNumber()),
                          static_cast<int>(g.AsObject()->Send("COL", n).AsNumber()));
    }
    SetLastKey(K_ENTER);
    return Value(true);
  });
  Value a("abc"), b("defgh");
  Value ga = Value(NewGet(0, 0, Value(xb::MakeNativeBlock([&](xb::Args& x) {
                             if (x.Count() > 0) a = x[0];
                             return a;
                           }))));
  Value gb = Value(NewGet(0, 0, Value(xb::MakeNativeBlock([&](xb::Args& x) {
                             if (x.Count() > 0) b = x[0];
                             return b;
                           }))));
  EXPECT_EQ(Alert({T("Formularz"), Arr({ga, gb})}).AsNumber(), 1);
  // Fields all at 0,0 are laid out one per row.
  EXPECT_EQ(placed, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
  EXPECT_EQ(area.At(1)->AsNumber(), 3);  // below the message and its gap
  EXPECT_EQ(WindowCount(), 0);
  // A form without fields answers 0.
  EXPECT_EQ(Alert({T("Formularz"), Arr({Value(xb::ObjectRef())})}).AsNumber(), 0);
}

}  // namespace

namespace {

using namespace xb::con;
using xb::Value;

class DialogMouseTest : public UiTest {};

TEST_F(DialogMouseTest, MultiChoiceTicksWithADoubleClick) {
  Value items = Arr({Arr({T("Kraków"), Value(15)}), Arr({T("Gdańsk"), Value(5)}), Arr({T("Łódź"), Value(7)})});
  Value list(std::string(10, ' '));
  // 3 rows, 8 wide: T=1, G=1, I=3, a window of 8 x 13 centred; rows from its row 3.
  int top = (25 - 8) / 2, left = (80 - 13) / 2;
  term->Mouse(K_LDBLCLK, top + 3 + 2, left + 4);  // ticks "Łódź"
  term->Mouse(K_LBUTTONDOWN, top + 3, left + 4);  // back to the first row
  term->Key(K_ENTER);
  xb::ArgList args;
  args.Add(T("Oddziały"));
  args.Add(items);
  args.Add(Value());
  args.Add(Value());
  args.AddRef(&list);
  xb::Args a = args.View();
  EXPECT_EQ(xb::CallFunction("MYALERT", a).AsNumber(), 1);
  EXPECT_EQ(list.AsText(), "7         ");
}

TEST_F(DialogMouseTest, ADialogInsideAnotherLeavesItTheMouse) {
  int mask_inside = -1;
  SetKey(K_F9, Value(xb::MakeNativeBlock([&](xb::Args&) {
           term->Key(K_ENTER);
           qor::MyAlert(C("wewnętrzny"));
           mask_inside = static_cast<int>(xb::GetSetting(xb::_SET_EVENTMASK).AsNumber());
           return Value();
         })));
  term->Keys({K_F9, K_ENTER});
  EXPECT_EQ(qor::MyAlert(C("zewnętrzny")), 1);
  SetKey(K_F9, Value());
  EXPECT_EQ(mask_inside, INKEY_ALL);
  EXPECT_EQ(xb::GetSetting(xb::_SET_EVENTMASK).AsNumber(), INKEY_KEYBOARD);
}

TEST_F(DialogMouseTest, ListItemsWiderThanTheScreenStayInTheWindow) {
  Value items = Arr({Value(std::string(100, 'a')), Value(std::string(90, 'b'))});
  std::vector<std::string> seen;
  SetKey(K_F10, Value(xb::MakeNativeBlock([&](xb::Args&) {
           for (int r = 0; r < 25; ++r) seen.push_back(term->Line(r));
           return Value();
         })));
  term->Keys({K_F10, K_DOWN, K_ENTER});
  xb::ArgList args{Value("x"), items, Value(), Value(), Value(1)};
  xb::Args a = args.View();
  EXPECT_EQ(qor::MyAlert(a).AsNumber(), 2);
  ASSERT_EQ(seen.size(), 25u);
  // The frame's right side is not overwritten by the items.
  for (const auto& l : seen)
    if (l.find("aaaa") != std::string::npos) {
      EXPECT_NE(l.find("a   │"), std::string::npos) << l;
    }
}

}  // namespace

namespace {

using namespace xb::con;
using xb::Value;

class ListArrowsTest : public UiTest {};

TEST_F(ListArrowsTest, ClicksOnTheScrollBarArrowsMoveTheList) {
  Value items = Value::NewArray();
  for (int i = 1; i <= 30; ++i) items.AsArray()->items.push_back(Value("Pozycja " + std::to_string(i)));
  // 30 items, 18 rows shown: a 23 x 15 window at row 1, column 32; the bar in its column 12, rows 3..21.
  struct Case {
    std::vector<std::pair<int, int>> clicks;
    int expected;
  } cases[] = {
      {{{22, 44}}, 2},
      {{{22, 44}, {22, 44}, {4, 44}}, 2},
      {{{4, 44}}, 1},
  };
  for (const Case& c : cases) {
    for (auto [r, col] : c.clicks) term->Mouse(K_LBUTTONDOWN, r, col);
    term->Key(K_ENTER);
    xb::ArgList args{Value("x"), items, Value(), Value(), Value(1)};
    xb::Args a = args.View();
    EXPECT_EQ(qor::MyAlert(a).AsNumber(), c.expected);
  }
}

}  // namespace

namespace {

// The form of input fields with the READ engine of the build: what is typed
// reaches the variable when the form is accepted, and Esc leaves it alone.
TEST_F(DialogListTest, FormEditsItsFieldsThroughTheReadEngine) {
  ASSERT_NE(xb::FindFunction("READMODAL"), nullptr);
  Value name("abc     ");
  auto field = [&] {
    return Value(NewGet(0, 0, Value(xb::MakeNativeBlock([&](xb::Args& x) {
                          if (x.Count() > 0) name = x[0];
                          return name;
                        }))));
  };
  term->Type("xyz");
  term->Key(K_ENTER);
  EXPECT_NE(Alert({T("Nazwisko"), Arr({field()})}).AsNumber(), 0);
  EXPECT_EQ(name.AsText(), "xyz     ");
  EXPECT_EQ(WindowCount(), 0);

  term->Type("qq");
  term->Key(K_ESC);
  EXPECT_EQ(Alert({T("Nazwisko"), Arr({field()})}).AsNumber(), 0);
  EXPECT_EQ(name.AsText(), "xyz     ");
}

}  // namespace
