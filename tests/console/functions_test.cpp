// The console's functions as code calls them by name, and the output that
// follows SET DEVICE and SET CONSOLE.
#include <gtest/gtest.h>

#include <cmath>

#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/window.h"
#include "console_fixture.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

using namespace xb::con;
using xb::CallFunction;
using xb::Value;

// Adds nothing to the console fixture; each test draws on the screen that fixture's term records
// and reads it back.
class FunctionsTest : public ConsoleTest {};

TEST_F(FunctionsTest, ScreenFunctionsByName) {
  CallFunction("SETPOS", {Value(3), Value(4)});
  EXPECT_EQ(CallFunction("ROW").AsNumber(), 3);
  EXPECT_EQ(CallFunction("COL").AsNumber(), 4);
  CallFunction("DISPOUT", {Value("ab"), Value("GR+/B")});
  EXPECT_EQ(CallFunction("COL").AsNumber(), 6);
  // AttrLine gives two hex digits per cell, so offset 8 is column 4; "ab" lands on columns 4 and
  // 5, and GR+/B puts blue (1) behind bright brown (E), giving 1E for each.
  EXPECT_EQ(term->AttrLine(3).substr(8, 4), "1E1E");

  // Rows 5 to 7, columns 0 to 2, frame 2 (double lines) in W/R, so the corner carries red
  // background 4 under white 7, attribute 0x47.
  CallFunction("DISPBOX", {Value(5), Value(0), Value(7), Value(2), Value(2), Value("W/R")});
  EXPECT_EQ(term->Span(5, 0, 3), "╔═╗");
  EXPECT_EQ(term->CellAt(5, 0).attr, 0x47);
  CallFunction("DISPBOX", {Value(5), Value(4), Value(7), Value(6)});   // no frame given: single
  EXPECT_EQ(term->Span(7, 4, 3), "└─┘");

  Value saved = CallFunction("SAVESCREEN");                            // the whole screen
  // With no coordinates the save covers all 25 rows by 80 columns at two bytes a cell.
  EXPECT_EQ(saved.AsText().size(), 25u * 80u * 2u);
  // Absurd coordinates are cut to the screen, never overflow or allocate wildly.
  EXPECT_EQ(CallFunction("SAVESCREEN", {Value(-1e30), Value(0), Value(1e20), Value(std::nan(""))}).AsText(),
            saved.AsText());
  CallFunction("SCROLL");                                              // clears it
  // After the clear the screen text holds nothing but blanks and line ends.
  EXPECT_EQ(term->Text().find_first_not_of("\n "), std::string::npos);
  // The saved text goes back over the same full-screen corners it was taken from, so the double
  // box reappears.
  CallFunction("RESTSCREEN", {Value(0), Value(0), Value(24), Value(79), saved});
  EXPECT_EQ(term->Span(5, 0, 3), "╔═╗");

  // SETCURSOR answers the setting it replaces: 1 before the change, then 0 when only asked.
  EXPECT_EQ(CallFunction("SETCURSOR", {Value(0)}).AsNumber(), 1);
  EXPECT_EQ(CallFunction("SETCURSOR").AsNumber(), 0);
  // Inside a 6-row, 30-column window MAXROW and MAXCOL count from the window's own origin: 6 - 1 =
  // 5 and 30 - 1 = 29.
  OpenWindow({.row = 2, .col = 2, .rows = 6, .cols = 30, .title = {}});
  EXPECT_EQ(CallFunction("MAXROW").AsNumber(), 5);
  EXPECT_EQ(CallFunction("MAXCOL").AsNumber(), 29);
}

// Each case goes through Say on its own row; a number with no picture is padded like STR(), so 12
// shows right-aligned in ten columns.
TEST_F(FunctionsTest, ValuesAreShownAsQOutAndSayShowThem) {
  struct Case {
    Value v;
    const char* picture;
    const char* shown;
  } cases[] = {
      {Value("tekst"), "", "tekst"},
      {Value(12), "", "        12"},
      {Value(true), "", ".T."},
      {Value(), "", "NIL"},
      {Value(1234.5, 10, 2), "@E 9,999.99", "1.234,50"},
      {Value("abc"), "@!", "ABC"},
  };
  int row = 0;
  for (const auto& c : cases) {
    Say(row, 0, c.v, c.picture);
    // Only as many cells as the expected text has are compared, so trailing blanks on the row do
    // not matter.
    EXPECT_EQ(term->Span(row, 0, static_cast<int>(std::string(c.shown).size())), c.shown) << c.shown;
    ++row;
  }
  // The text is held in code page 852 and read back from the screen as UTF-8; W+/R gives bright
  // white F on red 4, 0x4F.
  CallFunction("DEVPOS", {Value(10), Value(5)});
  CallFunction("DEVOUT", {Value(xb::Cp852("łódź")), Value("W+/R")});
  EXPECT_EQ(term->Span(10, 5, 4), "łódź");
  EXPECT_EQ(term->CellAt(10, 5).attr, 0x4F);
}

// A 3-row, 10-column window without a frame, so output rows are screen rows 0 to 2.
TEST_F(FunctionsTest, QOutScrollsAtTheBottomOfTheWindow) {
  OpenWindow({.row = 0, .col = 0, .rows = 3, .cols = 10, .title = {}, .frame = false});
  // Four lines in three rows: "one" scrolls off the top.
  for (const char* t : {"one", "two", "three", "four"}) CallFunction("QOUT", {Value(t)});
  // QQOUT stays on the current line and puts a space between its arguments, giving "four! ?".
  CallFunction("QQOUT", {Value("!"), Value("?")});
  EXPECT_EQ(term->Span(0, 0, 10), "two       ");
  EXPECT_EQ(term->Span(1, 0, 10), "three     ");
  EXPECT_EQ(term->Span(2, 0, 10), "four! ?   ");

  // Console-style: runs on at the right edge, CR LF start a line, BS steps back, BEL rings.
  CallFunction("QQOUT", {Value("0123456789abc")});
  // After the seven cells of "four! ?" only "012" fits, the rest wraps, the window scrolls once,
  // and "3456789abc" fills the new row exactly.
  EXPECT_EQ(term->Span(1, 0, 10), "four! ?012");
  EXPECT_EQ(term->Span(2, 0, 10), "3456789abc");
  // CR LF scroll to a fresh row, BS moves back over "y" so "z" overwrites it, and BEL adds one
  // tone without printing.
  CallFunction("QQOUT", {Value("\r\nxy\bz\a")});
  EXPECT_EQ(term->Span(2, 0, 10), "xz        ");
  EXPECT_EQ(term->Tones(), 1);
}

// The script queues a resize, 'x', then a second resize; counters are reset so CellsWritten counts
// only what INKEY draws.
TEST_F(FunctionsTest, ResizeRepaintsAndIsDeliveredOnlyOnRequest) {
  WriteAt(0, 0, "kept", 0x07);
  term->Key(HB_K_RESIZE).Key('x').Key(HB_K_RESIZE);
  term->ResetCounters();
  // With the default mask the first resize is not returned, but it still repaints every cell
  // before 'x' comes back.
  EXPECT_EQ(CallFunction("INKEY", {Value(0)}).AsNumber(), 'x');
  EXPECT_GE(term->CellsWritten(), 25 * 80);           // repainted
  EXPECT_EQ(term->Span(0, 0, 4), "kept");
  // Adding INKEY_GTEVENT to the mask is what lets the second resize reach the caller.
  EXPECT_EQ(CallFunction("INKEY", {Value(0), Value(INKEY_ALL | INKEY_GTEVENT)}).AsNumber(), HB_K_RESIZE);
}
