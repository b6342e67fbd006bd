#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/window.h"
#include "console_fixture.h"
#include "xbase/cp852.h"

using namespace xb::con;
using xb::Cp852;

class ScreenTest : public ConsoleTest {};

TEST_F(ScreenTest, WritesClipAtTheEdgeAndShowPolishLettersAndPcGlyphs) {
  SetPos(0, 74);
  DispOut(Cp852("Zażółć gęślą"));
  EXPECT_EQ(term->Span(0, 74, 6), "Zażółć");
  EXPECT_EQ(Col(), 80);                       // past the last column: the caret is hidden
  EXPECT_EQ(term->CaretShape(), SC_NONE);

  WriteAt(1, 0, std::string("\x10\x11\x1e\x1f\x7f", 5), 0x07);
  EXPECT_EQ(term->Span(1, 0, 5), "►◄▲▼⌂");
  EXPECT_EQ(Row(), 0);                        // WriteAt keeps the cursor

  WriteAt(2, -3, "abcdef", 0x07);             // clipped on the left too
  EXPECT_EQ(term->Span(2, 0, 4), "def ");
  WriteAt(25, 0, "x", 0x07);                  // outside: ignored
  EXPECT_EQ(MaxRow(), 24);
  EXPECT_EQ(MaxCol(), 79);
}

TEST_F(ScreenTest, BoxesWithFrameStrings) {
  WriteAt(2, 2, "keep", 0x07);
  DispBox(1, 1, 3, 6, std::string_view(FrameSingle()).substr(0, 8), 0x1F);
  EXPECT_EQ(term->Span(1, 0, 7), " ┌────┐");
  EXPECT_EQ(term->Span(2, 0, 7), " │keep│");     // eight bytes: inside kept
  EXPECT_EQ(term->Span(3, 0, 7), " └────┘");
  EXPECT_EQ(Row(), 2);
  EXPECT_EQ(Col(), 2);
  EXPECT_EQ(term->AttrLine(1).substr(2, 12), "1F1F1F1F1F1F");

  DispBox(5, 0, 7, 3, FrameDouble(), 0x07);                // nine bytes: filled
  EXPECT_EQ(term->Span(5, 0, 4), "╔══╗");
  EXPECT_EQ(term->Span(6, 0, 4), "║  ║");
  EXPECT_EQ(term->Span(7, 0, 4), "╚══╝");
  DispBox(9, 0, 10, 2, 2, 0x07);                           // by number
  EXPECT_EQ(term->Span(9, 0, 3), "╔═╗");
}

TEST_F(ScreenTest, ScrollMovesAndFillsInTheStandardColour) {
  struct Case {
    int rows, cols;
    const char* expect;  // rows 0..2 of a 3x3 block "abc/def/ghi", joined by '/'
  } cases[] = {
      {1, 0, "def/ghi/   "},
      {-1, 0, "   /abc/def"},
      {0, 1, "bc /ef /hi "},
      {0, -1, " ab/ de/ gh"},
      {0, 0, "   /   /   "},
      {5, 0, "   /   /   "},
  };
  for (const auto& c : cases) {
    ResetConsole();
    WriteAt(0, 0, "abc", 0x07);
    WriteAt(1, 0, "def", 0x07);
    WriteAt(2, 0, "ghi", 0x07);
    WriteAt(0, 3, "X", 0x07);  // outside the rectangle: untouched
    SetColour("W+/B");
    Scroll(0, 0, 2, 2, c.rows, c.cols);
    std::string got = term->Span(0, 0, 3) + "/" + term->Span(1, 0, 3) + "/" +
                      term->Span(2, 0, 3);
    EXPECT_EQ(got, c.expect) << c.rows << "," << c.cols;
    EXPECT_EQ(term->Span(0, 3, 1), "X");
  }
  EXPECT_EQ(term->CellAt(0, 0).attr, 0x1F);
}

TEST_F(ScreenTest, SaveAndRestoreKeepTwoBytesACell) {
  WriteAt(3, 4, "ab", 0x1F);
  WriteAt(4, 4, "cd", 0x70);
  std::string saved = SaveScreen(3, 4, 4, 5);
  EXPECT_EQ(saved, std::string("a\x1F" "b\x1F" "c\x70" "d\x70", 8));

  RestScreen(10, 10, 11, 11, saved);
  EXPECT_EQ(term->Span(10, 10, 2), "ab");
  EXPECT_EQ(term->AttrLine(11).substr(20, 4), "7070");

  // A region past the edge is cut to the screen, however far it reaches;
  // a short text restores what it covers.
  EXPECT_EQ(SaveScreen(24, 79, 24, 80).size(), 2u);
  EXPECT_EQ(SaveScreen(-5, -5, 1 << 30, 1 << 30).size(), 25u * 80u * 2u);
  DispBox(-1000000, -1000000, 1000000, 1000000, FrameSingle(), 0x07);   // no cell of its frame shows
  EXPECT_EQ(term->Span(10, 10, 2), "  ");
  RestScreen(0, 0, 0, 3, std::string("xy", 2) + "z");
  EXPECT_EQ(term->Span(0, 0, 4), "x   ");
  EXPECT_EQ(term->CellAt(0, 0).attr, static_cast<uint8_t>('y'));
}

TEST_F(ScreenTest, FlushSendsOnlyChangedCellsAndWaitsForDispEnd) {
  WriteAt(0, 0, "hello", 0x07);
  term->ResetCounters();
  WriteAt(0, 0, "help!", 0x07);             // "hel" unchanged
  EXPECT_EQ(term->CellsWritten(), 2);

  DispBegin();
  DispBegin();
  WriteAt(5, 0, "batch", 0x07);
  DispEnd();
  EXPECT_EQ(term->Span(5, 0, 5), "     ");  // still held back
  DispEnd();
  EXPECT_EQ(term->Span(5, 0, 5), "batch");
  DispEnd();                                  // unmatched: harmless
  EXPECT_EQ(DispCount(), 0);

  try {
    DispBatch batch;
    WriteAt(6, 0, "thrown", 0x07);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(DispCount(), 0);                  // an exception does not leave the screen frozen
  EXPECT_EQ(term->Span(6, 0, 6), "thrown");
}

TEST_F(ScreenTest, CursorShapeAndPositionReachTheTerminal) {
  SetPos(7, 9);
  EXPECT_EQ(term->CaretRow(), 7);
  EXPECT_EQ(term->CaretCol(), 9);
  EXPECT_EQ(SetCursor(SC_NONE), SC_NORMAL);
  EXPECT_EQ(term->CaretShape(), SC_NONE);
  EXPECT_EQ(SetCursor(SC_INSERT), SC_NONE);
  EXPECT_EQ(term->CaretShape(), SC_INSERT);
}
