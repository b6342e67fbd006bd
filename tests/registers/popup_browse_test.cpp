/*
 * Exercises the popup record browser VEXABROWSE, the array browser VEXAABROWSE and their helpers
 * UST_WSP, FRMHEAD and LOOKUPDOWN on the headless console. Each test queues keys and mouse events
 * on the terminal before the call, and `term->Call` callbacks run while the browser waits for
 * input, so they can capture the screen mid-browse. A browse answers the chosen record or row
 * number, or 0 when left with Esc. The helpers check that every queued key was read.
 */
#include <gtest/gtest.h>

#include "registers/register_fixture.h"

namespace qor::testing {
namespace {

using con::K_BS;
using con::K_ENTER;
using con::K_ESC;

// A column description is a four-item array of heading, expression, picture and frozen flag, in
// that order.
Value Col(const char* heading, const char* expr, const char* picture = "", bool frozen = false) {
  return Value::FromItems({Value(heading), Value(expr), Value(picture), Value(frozen)});
}
Value Cols(std::initializer_list<Value> c) { return Value::FromItems(std::vector<Value>(c)); }

class PopupBrowseTest : public RegisterTest {
 protected:
  // VEXABROWSE over T with the columns Kod and Nazwa, window worked out.
  int Browse(const Value& seek = Value(), const Value& texts = Value("Wybierz")) {
    // The four nil coordinates let the browser work out its own window from the columns; the seek
    // array and the title follow the columns.
    int r = static_cast<int>(xb::CallFunction("VEXABROWSE", {Value(), Value(), Value(), Value(),
                                                             Cols({Col("Kod", "KOD", "@!"), Col("Nazwa", "NAZWA")}),
                                                             seek, texts})
                                 .AsNumber());
    // A key left in the queue means the browser ended before reading all the input the test
    // prepared.
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
    return r;
  }
  // The screen rows holding text, for looking at what a browse showed.
  std::string Screen() const { return term->Text(); }
};

// UST_WSP answers the window's top, left, bottom and right. It also writes the inner width and a
// "wider than the screen" flag back through its two reference arguments.
TEST_F(PopupBrowseTest, UstWspCentresTheWindowForItsColumnsAndRows) {
  MakeTable(1);
  struct Case {
    const char* name;
    Value columns;
    int rows, asked;
    int top, left, bottom, right, width;
    bool wide;
  };
  Value narrow = Cols({Col("Kod", "KOD")});               // 6 + 1
  Value five = Cols({Col("A", "'12345'")});                // 5 + 1
  Value huge = Cols({Col("X", "REPLICATE('x', 100)")});    // 101
  // The seven-wide column is centred between columns 36 and 44, and an asked width of 20 widens
  // that to 29..50. The 101-wide column sets the flag, and the window then takes the whole row,
  // 0..79, with width 78.
  const Case cases[] = {
      {"seven wide, ten rows", narrow, 10, 0, 7, 36, 21, 44, 7, false},
      {"no rows", narrow, 0, 0, 12, 36, 17, 44, 7, false},
      {"more rows than the screen", narrow, 30, 0, 3, 36, 25, 44, 7, false},
      {"odd rows round the half up", narrow, 9, 0, 8, 36, 21, 44, 7, false},
      {"six wide", five, 4, 0, 10, 36, 18, 43, 6, false},
      {"width asked for", narrow, 4, 20, 10, 29, 18, 50, 20, false},
      {"wider than the screen", huge, 4, 0, 10, 0, 18, 79, 78, true},
  };
  for (const Case& c : cases) {
    xb::ArgList args;
    args.Add(c.columns);
    args.Add(Value(c.rows));
    // An asked width of 0 leaves the width to the columns; a nonzero width replaces it.
    Value width(c.asked), wide(false);
    args.AddRef(&width);
    args.AddRef(&wide);
    xb::Args view = args.View();
    Value r = xb::CallFunction("UST_WSP", view);
    std::vector<int> got;
    for (size_t i = 1; i <= 4; ++i) got.push_back(static_cast<int>(r.At(i)->AsNumber()));
    EXPECT_EQ(got, (std::vector<int>{c.top, c.left, c.bottom, c.right})) << c.name;
    EXPECT_EQ(width.AsNumber(), c.width) << c.name;
    EXPECT_EQ(wide.AsLogical(), c.wide) << c.name;
  }
}

// "ab;cdefg" splits at the semicolon into "ab" and "cdefg", so the count is 2 and the width is 5.
// Each line is an array whose second item holds its text.
TEST_F(PopupBrowseTest, FrmHeadSplitsAtSemicolonsAndAtTheWidth) {
  xb::ArgList args{Value("ab;cdefg")};
  Value count, width;
  args.AddRef(&count);
  args.AddRef(&width);
  xb::Args view = args.View();
  Value lines = xb::CallFunction("FRMHEAD", view);
  EXPECT_EQ(count.AsNumber(), 2);
  EXPECT_EQ(width.AsNumber(), 5);  // the widest line
  EXPECT_EQ(lines.At(2)->At(2)->AsText(), "cdefg");
  // A width passed in by reference caps the lines: with 3, "cdefg" is cut into "cde" and "fg",
  // making three lines.
  Value three(3);
  xb::ArgList cut{Value("ab;cdefg")};
  cut.AddRef(&count);
  cut.AddRef(&three);
  xb::Args v2 = cut.View();
  lines = xb::CallFunction("FRMHEAD", v2);
  ASSERT_EQ(lines.Len(), 3u);
  EXPECT_EQ(lines.At(2)->At(2)->AsText(), "cde");
  EXPECT_EQ(lines.At(3)->At(2)->AsText(), "fg");
  EXPECT_EQ(lines.At(3)->At(1)->AsNumber(), 2);
}

TEST_F(PopupBrowseTest, EnterChoosesTheRecordAndEscAnswersNothing) {
  MakeTable(20);
  Keys({con::K_DOWN, con::K_DOWN, K_ENTER});
  EXPECT_EQ(Browse(), 3);
  EXPECT_EQ(con::LastKey(), K_ENTER);  // the key that ended the browser stays the last
  // Ctrl+PgDn moves the cursor without choosing anything, so Esc still answers 0.
  Keys({con::K_CTRL_PGDN, K_ESC});
  EXPECT_EQ(Browse(), 0);
  EXPECT_EQ(con::LastKey(), K_ESC);
}

// Typing "k0001" becomes "K0001" under the "@!" picture. The following "9" gives "K00019", which
// stands on record 19. The "z" then misses, raises the one alert and leaves record 19 chosen.
TEST_F(PopupBrowseTest, TypingSearchesTheKeyAndAMissShowsTheMessageKeepingTheRecord) {
  MakeTable(30);
  std::string search_row;
  term->Type("k0001");
  term->Call([&] { search_row = Screen(); });
  term->Type("9z");  // "K00019z" matches nothing
  term->Keys({K_ENTER});
  EXPECT_EQ(Browse(), 19);
  EXPECT_NE(search_row.find("K0001"), std::string::npos);  // typed upper-cased under "!"
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Brak szukanej wartości.");
}

TEST_F(PopupBrowseTest, TypingFindsTheNearestMatchShownAboveOrBelowTheCursorFirst) {
  // AA1 AA2 BB1 BB2 CC1: from BB1 "A" finds AA2 (just above), not AA1 (the
  // first in the index); from AA1 "B" finds BB1 below.
  const char* codes[] = {"AA1", "AA2", "BB1", "BB2", "CC1"};
  MakeTable(5, [&](int i) { return std::string(codes[i - 1]); });
  term->Keys({con::K_DOWN, con::K_DOWN});
  term->Type("a");
  term->Keys({K_ENTER});
  EXPECT_EQ(Browse(), 2);
  term->Type("b");
  term->Keys({K_ENTER});
  EXPECT_EQ(Browse(), 3);
  Table().GoTo(1);
  // From record 1, looking four rows down for "BB2" moves to record 4 and answers 3.
  xb::ArgList args{Value(4), Value("BB2")};
  xb::Args view = args.View();
  EXPECT_EQ(xb::CallFunction("LOOKUPDOWN", view).AsNumber(), 3);
  EXPECT_EQ(Table().RecNo(), 4u);
  // A search two rows up for "CC" answers 0, leaves the record where it was and raises no alert.
  EXPECT_EQ(xb::CallFunction("LOOKUPDOWN", {Value(-2), Value("CC")}).AsNumber(), 0);
  EXPECT_EQ(Table().RecNo(), 4u);
  EXPECT_TRUE(alerts.empty());
}

// "K0002" stands on the first key with that start, K00020. Five backspaces empty the text and
// clear the search row without moving off that record.
TEST_F(PopupBrowseTest, BackspaceToAnEmptyTextClearsTheSearchRow) {
  MakeTable(30);
  bool shown = false, cleared = false;
  term->Type("k0002");
  term->Call([&] { shown = term->Contains("K0002 "); });
  term->Keys({K_BS, K_BS, K_BS, K_BS, K_BS});
  term->Call([&] { cleared = !term->Contains("K0002 ") && !term->Contains("K "); });
  term->Keys({K_ENTER});
  EXPECT_EQ(Browse(), 20);  // "K0002" found K00020, and the record stays
  EXPECT_TRUE(shown);
  EXPECT_TRUE(cleared);
}

// The fourth seek element restricts the browser to keys beginning "AB", which are records 6 to 10.
// Ctrl+PgDn therefore stops at record 10, and the text typed is sought after "AB": "1" then "08"
// gives "AB108", record 8.
TEST_F(PopupBrowseTest, AScopeShowsOnlyItsRecordsAndTypingSeeksWithinIt) {
  MakeTable(15, [](int i) { return std::string(i <= 5 ? "AA" : i <= 10 ? "AB" : "AC") + std::to_string(100 + i); });
  std::string screen;
  term->Call([&] { screen = Screen(); });
  term->Keys({con::K_CTRL_PGDN});
  int last_in_scope = 0;
  term->Call([&] { last_in_scope = static_cast<int>(Table().RecNo()); });
  term->Type("1");  // "AB1"
  term->Type("08");
  term->Keys({K_ENTER});
  Value seek = Value::FromItems({Value(""), Value(""), Value(1), Value("AB")});
  EXPECT_EQ(Browse(seek), 8);
  EXPECT_EQ(last_in_scope, 10);
  EXPECT_NE(screen.find("AB106"), std::string::npos);
  EXPECT_NE(screen.find("AB110"), std::string::npos);
  EXPECT_EQ(screen.find("AA105"), std::string::npos);
  EXPECT_EQ(screen.find("AC111"), std::string::npos);
}

// With the scope "ZZ" matching nothing, backspaces on the empty text keep it empty rather than
// exposing the scope prefix on the search row.
TEST_F(PopupBrowseTest, BackspaceInAnEmptyScopeLeavesTheSearchTextEmpty) {
  MakeTable(5);
  bool row_clear = false;
  term->Keys({K_BS, K_BS});
  term->Call([&] { row_clear = !term->Contains("ZZ"); });
  term->Keys({K_ESC});
  EXPECT_EQ(Browse(Value::FromItems({Value(""), Value(""), Value(1), Value("ZZ")})), 0);
  EXPECT_TRUE(row_clear);
}

// The second seek element is the starting key: "K00007" starts on record 7, while "X", found
// nowhere, starts on record 1.
TEST_F(PopupBrowseTest, AStartKeyThatIsNotFoundStartsAtTheFirstRecord) {
  MakeTable(10);
  Keys({K_ENTER});
  EXPECT_EQ(Browse(Value::FromItems({Value(""), Value("K00007"), Value(1)})), 7);
  Keys({K_ENTER});
  EXPECT_EQ(Browse(Value::FromItems({Value(""), Value("X"), Value(1)})), 1);
}

// A 120-character column cannot fit, so the window takes its widest form and shows the ">>" mark
// beside the title.
TEST_F(PopupBrowseTest, ColumnsWiderThanTheScreenGiveTheWidestWindowAndItsMark) {
  MakeTable(3);
  bool mark = false;
  bool title = false;
  term->Call([&] {
    mark = term->Contains(">>");
    title = term->Contains("Szeroki");
  });
  Keys({K_ESC});
  xb::CallFunction("VEXABROWSE", {Value(), Value(), Value(), Value(),
                                  Cols({Col("Kod", "KOD"), Col("Dlugi", "REPLICATE('x', 120)")}), Value(),
                                  Value("Szeroki")});
  EXPECT_TRUE(mark);
  EXPECT_TRUE(title);
}

// The callback finds K00003's screen position only after the browser has drawn, then queues the
// double click on that cell.
TEST_F(PopupBrowseTest, AClickMovesToTheRowAndADoubleClickChooses) {
  MakeTable(10);
  int row_k3 = -1, col_k3 = -1;
  term->Call([&] {
    for (int r = 0; r < 25; ++r) {
      size_t at = term->Line(r).find("K00003");
      if (at != std::string::npos) row_k3 = r, col_k3 = static_cast<int>(at);
    }
    term->Mouse(con::K_LDBLCLK, row_k3, col_k3 + 1);
  });
  EXPECT_EQ(Browse(), 3);
  EXPECT_GT(row_k3, 0);
}

// --- The array browser ----------------------------------------------------

class ArrayBrowseTest : public PopupBrowseTest {
 protected:
  // A hundred rows "R001".."R100", each a code and a description; the column expressions "1" and
  // "2" select those two items of a row.
  void SetUp() override {
    PopupBrowseTest::SetUp();
    std::vector<Value> r;
    for (int i = 1; i <= 100; ++i) {
      char b[8];
      std::snprintf(b, sizeof b, "R%03d", i);
      r.push_back(Value::FromItems({Value(b), Value("Opis " + std::to_string(i))}));
    }
    rows = Value::FromItems(std::move(r));
  }
  // The array goes by reference so that key blocks which change it change `rows`. The eleventh
  // argument lists {key, block} pairs.
  int ABrowse(const Value& seek, const Value& keys = Value()) {
    xb::ArgList args{Value(), Value(), Value(), Value(),
                     Cols({Col("Kod", "1"), Col("Opis", "2")}), seek, Value("Lista")};
    args.AddRef(&rows);
    args.Add(Value());
    args.Add(Value());
    args.Add(keys);
    xb::Args view = args.View();
    int r = static_cast<int>(xb::CallFunction("VEXAABROWSE", view).AsNumber());
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
    return r;
  }
  Value rows;
};

// Row 50 lies past the first page, so the display starts at R050 with nothing above it. A fifth
// element is appended to the seek array, giving the cursor's line on screen, here 1.
TEST_F(ArrayBrowseTest, AStartRowBeyondTheFirstPageStandsOnTheFirstLine) {
  std::string screen;
  term->Call([&] { screen = term->Text(); });
  Keys({K_ENTER});
  Value seek = Value::FromItems({Value(""), Value(""), Value(1), Value(50)});
  EXPECT_EQ(ABrowse(seek), 50);
  EXPECT_NE(screen.find("R050"), std::string::npos);
  EXPECT_EQ(screen.find("R049"), std::string::npos);
  EXPECT_EQ(seek.Len(), 5u);  // the cursor's row came back as element 5
  EXPECT_EQ(seek.At(5)->AsNumber(), 1);
}

TEST_F(ArrayBrowseTest, AStartRowWithinTheFirstPageShowsTheArrayFromTheTop) {
  std::string screen;
  term->Call([&] { screen = term->Text(); });
  Keys({K_ENTER});
  Value seek = Value::FromItems({Value(""), Value(""), Value(1), Value(3)});
  EXPECT_EQ(ABrowse(seek), 3);
  EXPECT_NE(screen.find("R001"), std::string::npos);
  EXPECT_EQ(seek.At(5)->AsNumber(), 3);
}

TEST_F(ArrayBrowseTest, CtrlEnterAnswersMinusOneAndEscZero) {
  Keys({con::K_CTRL_ENTER});
  EXPECT_EQ(ABrowse(Value()), -1);
  Keys({con::K_DOWN, K_ESC});
  EXPECT_EQ(ABrowse(Value()), 0);
}

// From row 60, "R07" finds R070 below. The "x" misses, and this alert is spelled without the
// Polish letter the record browser uses.
TEST_F(ArrayBrowseTest, TypingFindsARowAboveOrBelowAndAMissSaysSoWithoutTheDiacritic) {
  Value seek = Value::FromItems({Value(""), Value(""), Value(1), Value(60)});
  term->Type("R07");   // below, off the page
  term->Type("x");     // no row
  term->Keys({K_ENTER});
  EXPECT_EQ(ABrowse(seek), 70);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Brak szukanej wartosci.");
  // Above the current row the nearest match going up is taken.
  term->Type("R02");
  term->Keys({K_ENTER});
  EXPECT_EQ(ABrowse(Value::FromItems({Value(""), Value(""), Value(1), Value(60)})), 29);
}

TEST_F(ArrayBrowseTest, AUserKeyBlockMovesTheRowAndEndsTheBrowser) {
  // F2 deletes the current row, moves to row 5 and asks for a refresh; F3 ends.
  Value f2(xb::MakeNativeBlock([](xb::Args& a) {
    // ADOK is the browsed array and CURRENTPOS the cursor's row, 1-based. The block erases that
    // row, then writes through its reference arguments the new row 5 and a request to redraw.
    Value* adok = xb::FindVar("ADOK");
    int pos = static_cast<int>(xb::FindVar("CURRENTPOS")->AsNumber());
    adok->AsArray()->items.erase(adok->AsArray()->items.begin() + (pos - 1));
    a.Store(0, Value(5));
    a.Store(1, Value(true));
    return Value();
  }));
  // Storing false in the third reference argument tells the browser to stop.
  Value f3(xb::MakeNativeBlock([](xb::Args& a) {
    a.Store(2, Value(false));
    return Value();
  }));
  Value keys = Value::FromItems({Value::FromItems({Value(con::K_F2), f2}), Value::FromItems({Value(con::K_F3), f3})});
  Keys({con::K_F2, con::K_F3});
  EXPECT_EQ(ABrowse(Value(), keys), 5);
  // F2 removed row 1, where the cursor started, so R002 now leads the 99 rows.
  EXPECT_EQ(rows.Len(), 99u);  // the rows came back by reference
  EXPECT_EQ(rows.At(1)->At(1)->AsText(), "R002");
}

}  // namespace
}  // namespace qor::testing
