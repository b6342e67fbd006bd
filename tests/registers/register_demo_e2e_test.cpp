// The form register end to end: the demo program in tmux over its demo
// tables, the tables read back after it ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/tmux.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"

namespace qor::e2e {
namespace {

class RegisterDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux missing";
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_regdemo_XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

TEST_F(RegisterDemoTest, AppendDeleteAndFilterInATwoPartRegister) {
  {
    TmuxSession t(std::string(QOR_REGISTER_DEMO) + " " + dir);
    ASSERT_TRUE(t.WaitFor("Zakończ", 15.0)) << t.Capture();
    ASSERT_TRUE(t.WaitFor("Śruba M6", 15.0)) << t.Capture();
    EXPECT_NE(t.Capture().find("Numer: 001"), std::string::npos);
    // F2 to the header part and back.
    t.Send("F2");
    t.Send("F2");
    // Dopisz: one position with Polish letters, then Esc ends the appending.
    t.Type("D");
    ASSERT_TRUE(t.WaitFor("rezygnacja z dopisywania", 15.0)) << t.Capture();
    {
      // The hint stands alone on the command row: the bar is gone from it.
      const std::string screen = t.Capture();
      const size_t at = screen.find("rezygnacja z dopisywania");
      const size_t from = screen.rfind('\n', at) + 1, to = screen.find('\n', at);
      EXPECT_EQ(Trim(screen.substr(from, to - from)), "Esc- rezygnacja z dopisywania") << screen;
    }
    t.Type("7");
    t.Send("Enter");
    t.Send("C-y");
    t.Type("Gęś żółta");
    t.Send("Enter");
    t.Send("Enter");
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("Gęś żółta", 15.0)) << t.Capture();
    t.Send("Escape");
    // The command bar back in full ("Szukaj" stood under the append's hint):
    // the append has ended, and the next keys do not run into its Esc.
    ASSERT_TRUE(t.WaitFor("Szukaj", 15.0)) << t.Capture();
    // Kasuj the first position ("Kasowanie" is the default answer).
    t.Send("Home");
    t.Type("K");
    ASSERT_TRUE(t.WaitFor("Kasowanie", 15.0)) << t.Capture();
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("Nakrętka M6", 15.0)) << t.Capture();
    // The header part, "Różne", "Filtr": the orders numbered 003.
    t.Send("F2");
    t.Type("R");
    ASSERT_TRUE(t.WaitFor("Filtr", 15.0)) << t.Capture();
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("Wprowadź warunek filtru", 15.0)) << t.Capture();
    t.Type("NR = \"003\"");
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("Numer: 003", 15.0)) << t.Capture();
    t.Send("Escape");
    for (int i = 0; i < 250 && !t.Ended(); ++i) usleep(20000);
    ASSERT_TRUE(t.Ended()) << t.Capture();
  }
  std::unique_ptr<xb::DbfTable> table;
  ASSERT_TRUE(xb::DbfTable::Open(dir + "/POZ.DBF", false, true, &table).ok()) << "POZ.DBF";
  int deleted = 0;
  bool appended = false;
  for (uint32_t r = 1; r <= table->count(); ++r) {
    ASSERT_TRUE(table->Load(r).ok());
    if (table->deleted()) ++deleted;
    xb::Value nr, name;
    table->GetField(0, &nr);
    table->GetField(2, &name);
    if (Trim(name.AsText()) == xb::Cp852("Gęś żółta")) {
      appended = true;
      EXPECT_EQ(nr.AsText(), "001");
    }
  }
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(appended);
}

// Two registers of a group in windows of their own: Alt+1 and Alt+2 bring
// each to the front as it was, a click on the bar runs its item, Alt+0
// lists the windows, and Esc on the program's screen ends the run, both
// windows closed and the tables whole.
TEST_F(RegisterDemoTest, TwoRegisterWindowsSwitchByAltDigitsAndTheBar) {
  {
    TmuxSession t(std::string(QOR_REGISTER_DEMO) + " " + dir + " windows");
    // The window opened last is in front.
    // The bar keeps every item; the title is shortened to the room left.
    ASSERT_TRUE(t.WaitFor("F-Spec 2 Klie.", 15.0)) << t.Capture();
    ASSERT_TRUE(t.WaitFor("ADAMSKI", 15.0)) << t.Capture();
    t.Send("M-1");
    ASSERT_TRUE(t.WaitFor("F-Spec 1 Zamó.", 15.0)) << t.Capture();
    ASSERT_TRUE(t.WaitFor("Numer: 001", 15.0)) << t.Capture();
    EXPECT_EQ(t.Capture().find("ADAMSKI"), std::string::npos) << t.Capture();
    // A click on "Następny" (row 0, columns 8-16), sent as the terminal's
    // SGR mouse report: press and release.
    t.Send("-H 1b 5b 3c 30 3b 31 31 3b 31 4d");
    t.Send("-H 1b 5b 3c 30 3b 31 31 3b 31 6d");
    ASSERT_TRUE(t.WaitFor("Numer: 002", 15.0)) << t.Capture();
    t.Send("M-2");
    ASSERT_TRUE(t.WaitFor("ADAMSKI", 15.0)) << t.Capture();
    EXPECT_EQ(t.Capture().find("Numer: 002"), std::string::npos) << t.Capture();
    t.Send("M-1");
    ASSERT_TRUE(t.WaitFor("Numer: 002", 15.0)) << t.Capture();  // as it was left
    t.Send("M-0");
    ASSERT_TRUE(t.WaitFor("Otwarte okna", 15.0)) << t.Capture();
    const std::string list = t.Capture();
    EXPECT_NE(list.find("Zamówienia"), std::string::npos) << list;
    EXPECT_NE(list.find("Klienci"), std::string::npos) << list;
    t.Send("Up");  // from "1 Zamówienia", the window in front
    t.Send("Enter");  // the program's screen, listed first
    ASSERT_TRUE(t.WaitFor("Esc kończy", 15.0)) << t.Capture();
    t.Send("Escape");
    for (int i = 0; i < 250 && !t.Ended(); ++i) usleep(20000);
    ASSERT_TRUE(t.Ended()) << t.Capture();
  }
  for (const auto& [file, rows] : {std::pair<const char*, uint32_t>{"NAGL", 3}, {"POZ", 5}, {"KL", 6}}) {
    std::unique_ptr<xb::DbfTable> table;
    ASSERT_TRUE(xb::DbfTable::Open(dir + "/" + file + ".DBF", false, true, &table).ok()) << file;
    EXPECT_EQ(table->count(), rows) << file;
  }
}

}  // namespace
}  // namespace qor::e2e
