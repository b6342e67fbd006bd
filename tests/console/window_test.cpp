#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "console_fixture.h"
#include "xbase/cp852.h"

using namespace xb::con;

class WindowTest : public ConsoleTest {
 protected:
  // Every character and attribute of the screen, for exact comparisons.
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> s;
    for (int r = 0; r < 25; ++r) s.push_back(term->Line(r) + "|" + term->AttrLine(r));
    return s;
  }
  void FillMainScreen() {
    for (int r = 0; r <= MaxRow(); ++r)
      WriteAt(r, 0, std::string(80, static_cast<char>('A' + r % 26)), static_cast<Attr>(r * 7));
  }
};

TEST_F(WindowTest, ChildHasItsOwnCoordinatesAndClipping) {
  FillMainScreen();
  int h = OpenWindow({.row = 5, .col = 10, .rows = 4, .cols = 20, .title = xb::Cp852("Win Vexa"), .attr = 0x70});
  EXPECT_GT(h, 0);
  EXPECT_EQ(CurrentWindow(), h);
  EXPECT_EQ(MaxRow(), 3);
  EXPECT_EQ(MaxCol(), 19);
  SetPos(0, 0);
  DispOut("inside");
  WriteAt(1, 15, "0123456789", 0x70);   // clipped at the window's right edge
  EXPECT_EQ(term->Span(5, 10, 20), "inside              ");
  EXPECT_EQ(term->Span(6, 25, 6), "01234│");
  EXPECT_EQ(term->Span(4, 0, 9), std::string(9, 'A' + 4));   // left of the frame
  EXPECT_NE(term->Line(4).find(" Win Vexa "), std::string::npos);   // title in the frame
  EXPECT_EQ(term->CaretRow(), 5);
  EXPECT_EQ(term->CaretCol(), 16);

  ClearWindow();
  EXPECT_EQ(term->Span(5, 10, 20), std::string(20, ' '));

  SetWindowCargo(xb::Value("ID_W_DLG"));
  EXPECT_EQ(WindowCargo().AsText(), "ID_W_DLG");
  CloseWindow(h);
  EXPECT_TRUE(WindowCargo().IsNil());                  // the main window's own
  EXPECT_EQ(DesktopCols(), 80);
}

TEST_F(WindowTest, ClosingRestoresTheScreenExactlyEvenAfterWritesBelow) {
  FillMainScreen();
  SetPos(3, 3);
  auto before = Snapshot();
  int a = OpenWindow({.row = 2, .col = 2, .rows = 10, .cols = 40, .title = {}, .frame = true, .attr = 0x1F});
  ClearWindow();
  DispBox(0, 0, 9, 39, 2, 0x1F);
  int b = OpenWindow({.row = -1, .col = -1, .rows = 3, .cols = 10, .title = "x", .attr = 0x4E});
  EXPECT_EQ(WindowTop(), 2 + (10 - 3) / 2);
  EXPECT_EQ(WindowLeft(), 2 + (40 - 10) / 2);
  DispOut("nested");
  EXPECT_EQ(WindowCount(), 2);

  EXPECT_TRUE(CloseWindow(b));
  EXPECT_EQ(CurrentWindow(), a);
  // The main screen written while a child covers it shows once the child is gone.
  SelectWindow(0);
  WriteAt(3, 2, "below", 0x07);
  EXPECT_EQ(term->Span(3, 2, 5), "║    ");   // covered by the child's frame row
  SelectWindow(a);
  EXPECT_TRUE(CloseWindow(a));
  EXPECT_EQ(CurrentWindow(), 0);
  WriteAt(3, 2, "DDDDD", 3 * 7);                     // undo the write below
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(term->CaretRow(), 3);                    // the main window's cursor again
  EXPECT_EQ(term->CaretCol(), 3);
  EXPECT_FALSE(CloseWindow(0));
  EXPECT_FALSE(CloseWindow(a));
}

TEST_F(WindowTest, ClosingALowerWindowClosesTheOnesAboveIt) {
  auto before = Snapshot();
  int a = OpenWindow({.row = 1, .col = 1, .rows = 5, .cols = 5, .title = {}});
  OpenWindow({.row = 1, .col = 1, .rows = 2, .cols = 2, .title = {}});
  EXPECT_TRUE(CloseWindow(a));
  EXPECT_EQ(WindowCount(), 0);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowTest, WholeScreenCoversEveryWindowAndGivesTheDialogBack) {
  FillMainScreen();
  int dialog = OpenWindow({.row = 7, .col = 25, .rows = 8, .cols = 30, .title = "Pytanie", .attr = 0x70});
  DispOut("Koniec pracy?");
  const auto before = Snapshot();
  {
    WholeScreen whole;
    EXPECT_NE(CurrentWindow(), dialog);
    EXPECT_EQ(WindowTop(), 0);
    EXPECT_EQ(WindowLeft(), 0);
    EXPECT_EQ(MaxRow(), 24);
    EXPECT_EQ(MaxCol(), 79);
    EXPECT_EQ(Snapshot(), before);  // it starts as the screen showed
    WriteAt(0, 0, "Tytul", 0x07);
    DispBox(2, 0, 23, 79, 1, 0x07);
    EXPECT_EQ(term->Span(0, 0, 5), "Tytul");
    EXPECT_EQ(term->Span(7, 0, 1), "│");   // over the dialog's rows, from the left edge
    EXPECT_EQ(term->Span(7, 79, 1), "│");
  }
  EXPECT_EQ(CurrentWindow(), dialog);
  EXPECT_EQ(Snapshot(), before);
  // With no child open the main screen is the whole screen: nothing is opened.
  CloseWindow(dialog);
  {
    WholeScreen whole;
    EXPECT_EQ(CurrentWindow(), 0);
    EXPECT_EQ(WindowCount(), 0);
  }
}

TEST_F(WindowTest, MouseIsReportedInTheWindowsCoordinates) {
  OpenWindow({.row = 4, .col = 6, .rows = 5, .cols = 10, .title = {}});
  term->Mouse(K_LBUTTONDOWN, 6, 9);
  EXPECT_EQ(Inkey(0.0, INKEY_ALL), K_LBUTTONDOWN);
  EXPECT_EQ(MRow(), 2);
  EXPECT_EQ(MCol(), 3);
}
