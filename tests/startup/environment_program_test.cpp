// The whole program started with a COLOR.CFG, a DODPAR.MEM, a macro file
// and a help table present: on the headless console (the session they set
// up, the menu's hint lines and F1 box, Shift+F1 with RMAKE) and in a real
// terminal (tmux).
#include <cstdlib>

#include "console/colour.h"
#include "console/input.h"
#include "console/keys.h"
#include "e2e/tmux.h"
#include "startup/module.h"
#include "startup/program_fixture.h"
#include "tables/descriptors.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;

class EnvironmentProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // RMAKE is cleared both here and in TearDown, so the Shift+F1 editing only one test turns on
    // cannot reach another test.
    unsetenv("RMAKE");
    MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '0')}});
    // The lines end in "\r\n" as the program's own files do; the fifth entry, GR+/RB, is the
    // colour the first test expects for the title frame.
    WriteFile(Work("COLOR.CFG"), "; kolory stanowiska\r\nW/B, GR+/B, W+/R, N/BG, GR+/RB, B/GR*, N/W, B+/W, \r\n");
    // The first test expects these to come back as PRNBELL 0 and PRNTR 30, so DODBELL and DODTR
    // set the session's PRNBELL and PRNTR.
    WriteMem(Work("DODPAR.MEM"), {{"DODBELL", Value(0)}, {"DODTR", Value(30)}});
    std::vector<xb::MemVariable> macros;
    // Eleven macros, DEFMEM2 to DEFMEM12; only DEFMEM2 holds text ("ABC") and the others are empty
    // strings, which is enough for the first test to find F2 bound.
    for (int n = 2; n <= 12; ++n) macros.push_back({"DEFMEM" + std::to_string(n), Value(n == 2 ? "ABC" : "")});
    WriteMem(Work("QorDEF.MEM"), macros);
    MakeHelp();
  }
  void TearDown() override {
    unsetenv("RMAKE");
    ProgramTest::TearDown();
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps "\r\n" byte for byte; the temporary stream is flushed and closed at the
    // end of the statement, before anything reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static void WriteMem(const std::string& path, const std::vector<xb::MemVariable>& vars) {
    std::string bytes, error;
    // A failing ASSERT in a helper returns from this helper only, so the calling SetUp goes on
    // with the file missing.
    ASSERT_TRUE(xb::EncodeMemFile(vars, &bytes, &error));
    WriteFile(path, bytes);
  }

  // \ZQ\INSTAL\VEXAHELP.DBF with the help of the menu's first two items.
  void MakeHelp() {
    ASSERT_TRUE(qor::VexaOpen(Value(1), Value(), Value("AP")));
    xb::WorkArea* a = xb::WorkAreas::Get().Area(1);
    ASSERT_NE(a, nullptr);
    // Each call appends and commits one record: POLE is the item's key, SYSTEM its system number,
    // LINIA the hint line and TEKST the body of the F1 box; the Polish text is stored as CP852.
    auto add = [a](const char* key, int system, const char* line, const char* text) {
      ASSERT_TRUE(a->Append());
      a->PutField(a->FieldIndex("POLE"), Value(key));
      a->PutField(a->FieldIndex("SYSTEM"), Value(system));
      a->PutField(a->FieldIndex("LINIA"), Value(xb::Cp852(line)));
      a->PutField(a->FieldIndex("TEKST"), Value(xb::Cp852(text)));
      a->Commit();
    };
    // The first item gets a hint and a two-line body; the second item gets only a hint, and its
    // empty TEKST is what the RMAKE test later fills in.
    add("__KONIEC", 0, "Zakończenie pracy z modułem", "Kończy pracę modułu.\r\nZapisuje ustawienia stanowiska.");
    add("ADM_SOU", 9, "Rejestr użytkowników", "");
    // The area is closed so that the program opens the table itself when it starts.
    xb::WorkAreas::Get().Close(1);
  }

  // Returns the text after the last newline, which is the bottom row; for "a\nb" that is "b", and
  // a screen with no newline is returned whole.
  static std::string Bottom(const std::string& screen) {
    size_t p = screen.rfind('\n');
    return p == std::string::npos ? screen : screen.substr(p + 1);
  }
};

TEST_F(EnvironmentProgramTest, TheSessionComesFromTheFilesAndTheMenuShowsItsHelp) {
  InChild([&] {
    std::string menu, second, box;
    std::string title_attrs;
    double prntr = 0, prnbell = -1;
    bool f2_bound = false;
    // The keys and Call steps are queued first and replayed while RunQorAdm runs, so these
    // captures are filled during the run and only checked after it ends.
    term->Pause(0.1).Call([&] {
      menu = term->Text();
      title_attrs = term->AttrLine(0).substr(0, 2);
      prntr = xb::FindVar("PRNTR")->AsNumber();
      prnbell = xb::FindVar("PRNBELL")->AsNumber();
      f2_bound = GetKeyBlock(K_F2).IsBlock();
    });
    // Down moves to the second item, whose hint takes the place of the first item's on the bottom
    // row.
    term->Key(K_DOWN).Pause(0.1).Call([&] { second = term->Text(); });
    // Up returns to the first item, the only one with help text, before F1 opens its box.
    term->Key(K_UP).Pause(0.1).Key(K_F1).Call([&] { box = term->Text(); });
    // This Esc closes the help box; the next Esc asks the end question.
    term->Key(K_ESC);
    term->Key(K_ESC).Key(K_ENTER);  // the end of work, "Tak"
    EXPECT_EQ(RunQorAdm(), 0);
    // The title frame in the colour of messages from COLOR.CFG (GR+ on RB).
    EXPECT_EQ(menu.substr(0, menu.find('\n')),
              "Qor Adm " + std::string(24, ' ') + "Administracja" + std::string(24, ' ') + "  ZIREZER");
    EXPECT_EQ(title_attrs, "5E");
    EXPECT_EQ(prntr, 30);
    EXPECT_EQ(prnbell, 0);
    EXPECT_TRUE(f2_bound);
    // The current item's hint line, from the help table.
    EXPECT_EQ(Bottom(menu), std::string(21, ' ') + "Zakończenie pracy z modułem" + std::string(23, ' ') + "F1-POMOC")
        << menu;
    EXPECT_EQ(Bottom(second), std::string(30, ' ') + "Rejestr użytkowników") << second;
    EXPECT_NE(box.find("P O M O C"), std::string::npos) << box;
    EXPECT_NE(box.find("│ Kończy pracę modułu."), std::string::npos) << box;
    EXPECT_NE(box.find("│ Zapisuje ustawienia stanowiska."), std::string::npos) << box;
    // Any key still queued would mean that the program ended before it read the whole script.
    EXPECT_EQ(term->Pending(), 0u);
  });
}

TEST_F(EnvironmentProgramTest, ShiftF1WithRmakeEditsTheHelpOfTheCurrentItem) {
  InChild([&] {
    // Set inside the child, so only the program started there sees it.
    setenv("RMAKE", "1", 1);
    std::string after;
    // "1 Obsługa użytkowników": its help for this module is modified.
    term->Key(K_DOWN).Pause(0.1).Key(K_SH_F1);
    term->Key(K_ENTER);                               // "Modyfikacja helpa dla systemu 9"
    // Ctrl+Y clears the hint line before the new text is typed.
    term->Key(K_CTRL_Y).Type("Użytkownicy programu").Key(K_ENTER);
    // Ctrl+W saves the body and the line; the screen captured next shows the new hint at once.
    term->Type("Rejestr osób pracujących w programie.").Key(K_CTRL_W);
    term->Pause(0.1).Call([&] { after = term->Text(); });
    term->Key(K_ESC).Key(K_ENTER);
    EXPECT_EQ(RunQorAdm(), 0);
    // With a body now in TEKST, "F1-POMOC" appears on this item's hint row, which it did not in
    // the first test.
    EXPECT_EQ(Bottom(after), std::string(25, ' ') + "Użytkownicy programu" + std::string(26, ' ') + "F1-POMOC")
        << after;
    EXPECT_EQ(term->Pending(), 0u);
  });
  // The record as another program reads it.
  ASSERT_TRUE(qor::VexaOpen(Value(1), Value(), Value("H")));
  xb::WorkArea* a = xb::WorkAreas::Get().Area(1);
  // The key is POLE padded with spaces and followed by the system number, which is how SYSTEM 9 is
  // told apart from other systems' help.
  ASSERT_TRUE(a->Seek(Value("ADM_SOU    9"), false));
  std::string line = xb::ToUtf8(a->GetField(a->FieldIndex("LINIA")).AsText());
  // LINIA comes back padded with spaces, so trailing spaces are cut; a line of spaces alone would
  // give npos + 1 = 0, an empty string.
  EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), "Użytkownicy programu");
  EXPECT_EQ(xb::ToUtf8(a->GetField(a->FieldIndex("TEKST")).AsText()), "Rejestr osób pracujących w programie.");
}

TEST_F(EnvironmentProgramTest, RealTerminalShowsTheHelpOfTheMenu) {
  // The test needs a real tmux; without one it is skipped and does not fail.
  if (!qor::e2e::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // The shell sets the working directory and the two paths, then uses exec, so the pane's process
  // is the program itself and ends when it ends.
  qor::e2e::TmuxSession t("sh -c 'cd " + root + "/work && QORADM_ROOT=" + root + " QORADM_REGISTRY=" + root +
                          "/registry exec " + QOR_BINARY + "'");
  // The menu item and then its hint are awaited, so the capture is taken only after the bottom row
  // has been drawn.
  ASSERT_TRUE(t.WaitFor("I Informacja o module")) << t.Capture();
  ASSERT_TRUE(t.WaitFor("Zakończenie pracy z modułem")) << t.Capture();
  std::string menu = t.Capture();
  EXPECT_EQ(menu.substr(0, menu.find('\n')),
            "Qor Adm " + std::string(24, ' ') + "Administracja" + std::string(24, ' ') + "  ZIREZER");
  t.Send("F1");
  ASSERT_TRUE(t.WaitFor("Zapisuje ustawienia stanowiska.")) << t.Capture();
  // The box's footer line shows that the F1 box itself is open, and not just text that holds the
  // help.
  EXPECT_NE(t.Capture().find("Strzałki - przewijanie, Esc - wyjście"), std::string::npos);
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("F1-POMOC")) << t.Capture();
  // After Esc the box must be gone, and the hint row is awaited first so that the capture is taken
  // after the redraw.
  EXPECT_EQ(t.Capture().find("P O M O C"), std::string::npos);
  t.Send("Down");
  ASSERT_TRUE(t.WaitFor("Rejestr użytkowników")) << t.Capture();
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("Koniec pracy modułu Qor Adm  ?")) << t.Capture();
  t.Send("Enter");
  // Polls up to 100 times every 50 ms, about 5 s, for the program to exit after "Tak".
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  EXPECT_TRUE(t.Ended()) << t.Capture();
  // The files the session read are as they were.
  EXPECT_EQ(ReadFile(Work("COLOR.CFG")), "; kolory stanowiska\r\nW/B, GR+/B, W+/R, N/BG, GR+/RB, B/GR*, N/W, B+/W, \r\n");
}

}  // namespace
}  // namespace qor::testing
