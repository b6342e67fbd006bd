// The open-file dialog: several files marked, the types of files, the start
// folder, directories entered and left.
#include "ui/open_file_dialog.h"

#include "console/input.h"
#include "console/keys.h"
#include "ui/workdir_fixture.h"

namespace {

using namespace xb::con;

class OpenFileDialogTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    std::filesystem::create_directories(Work("OUT/SUB"));
    for (const char* f : {"a.prn", "b.txt", "c.pdf", "d.PRN"}) WriteFile(Work(std::string("OUT/") + f), f);
    WriteFile(Work("OUT/SUB/e.txt"), "e");
  }
  std::vector<std::string> Pick(const std::string& start = "C:\\work\\OUT") {
    std::vector<qor::FileFilter> filters = {{"Wszystkie pliki", "*.*"}, {"Wydruki", "*.prn"},
                                            {"Pliki tekstowe", "*.txt"}, {"Pliki PDF", "*.pdf"}};
    return qor::OpenFilesDialog(C("Wybór załączników"), filters, start);
  }
};

using Files = std::vector<std::string>;

TEST_F(OpenFileDialogTest, MarkedFilesInListOrderOrTheOneUnderTheBar) {
  // The list: "..", [SUB], a.prn, b.txt, c.pdf, d.PRN.
  // Space marks and moves on: a.prn and c.pdf, then a.prn again (unmarked) and b.txt.
  term->Keys({K_DOWN, K_DOWN, K_SPACE, K_DOWN, K_SPACE, K_UP, K_UP, K_UP, K_SPACE, K_SPACE, K_ENTER});
  EXPECT_EQ(Pick(), (Files{"C:\\work\\OUT\\b.txt", "C:\\work\\OUT\\c.pdf"}));
  term->Keys({K_END, K_ENTER});
  EXPECT_EQ(Pick(), (Files{"C:\\work\\OUT\\d.PRN"}));
  term->Keys({'+', K_ENTER});
  EXPECT_EQ(Pick().size(), 4u);
  term->Keys({K_SPACE, K_DOWN, K_DOWN, K_SPACE, K_ESC});
  EXPECT_TRUE(Pick().empty());
  // Nothing more is read than the keys that chose.
  term->Keys({K_END, K_ENTER, 'x'});
  Pick();
  EXPECT_EQ(Inkey(0.0), 'x');
}

TEST_F(OpenFileDialogTest, TheMouseMovesTheBarSwitchesTheTypeAndChoosesWithADoubleClick) {
  int c_row = -1, type_row = -1;
  term->Call([&] {
    for (int r = 0; r < 25; ++r) {
      if (term->Line(r).find("c.pdf") != std::string::npos) c_row = r;
      if (term->Line(r).find("Typ plików") != std::string::npos) type_row = r;
    }
  });
  term->Key(K_ESC);
  Pick();
  ASSERT_GT(c_row, 0);
  // A click on c.pdf, Space marks it; a double click on a.prn (two rows up) takes the marked one.
  term->Mouse(K_LBUTTONDOWN, c_row, 20).Keys({K_SPACE}).Mouse(K_LDBLCLK, c_row - 2, 20);
  EXPECT_EQ(Pick(), (Files{"C:\\work\\OUT\\c.pdf"}));
  // A click on the type of files takes the next type; a double click on a file chooses it.
  term->Mouse(K_LBUTTONDOWN, type_row, 20).Mouse(K_LDBLCLK, c_row - 2, 20);
  EXPECT_EQ(Pick(), (Files{"C:\\work\\OUT\\a.prn"}));
}

TEST_F(OpenFileDialogTest, TheTypeOfFilesNarrowsTheListAndTheScreenSaysWhich) {
  std::string shown;
  term->Key(K_TAB).Call([&] { shown = term->Text(); }).Keys({'+', K_ENTER});
  EXPECT_EQ(Pick(), (Files{"C:\\work\\OUT\\a.prn", "C:\\work\\OUT\\d.PRN"}));
  EXPECT_NE(shown.find("Typ plików: Wydruki (*.prn)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Katalog: C:\\work\\OUT\\"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("b.txt"), std::string::npos);
  // Shift+Tab from the first type goes round to the last.
  term->Keys({K_SH_TAB, '+', K_ENTER});
  EXPECT_EQ(Pick(), (Files{"C:\\work\\OUT\\c.pdf"}));
}

TEST_F(OpenFileDialogTest, DirectoriesAreEnteredAndLeftAndAMissingStartFolderGivesTheCurrentOne) {
  term->Keys({K_DOWN, K_ENTER, K_DOWN, K_ENTER});
  EXPECT_EQ(Pick(), (Files{"C:\\work\\OUT\\SUB\\e.txt"}));
  // Backspace goes up and the bar stands on the directory left.
  term->Keys({K_DOWN, K_ENTER, K_BS, K_ENTER, K_DOWN, K_ENTER});
  EXPECT_EQ(Pick(), (Files{"C:\\work\\OUT\\SUB\\e.txt"}));
  term->Keys({K_DOWN, K_ENTER, K_END, K_ENTER});
  EXPECT_EQ(Pick("C:\\NIE\\MA\\TAKIEGO"), (Files{"C:\\work\\OUT\\d.PRN"}));
  // From C:\work up to C:\, where the bar stands on work, and down again.
  term->Keys({K_HOME, K_ENTER, K_ENTER, K_DOWN, K_ENTER, K_END, K_ENTER});
  EXPECT_EQ(Pick(""), (Files{"C:\\work\\OUT\\d.PRN"}));
}

}  // namespace
