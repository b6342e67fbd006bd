// The real program in a terminal (tmux, 80 x 25): the user register sent to
// "Excel" with the sheets' folder missing. The program says why in its own
// message, and nothing a library prints reaches the screen.
#include <unistd.h>

#include <fstream>

#include "e2e/tmux.h"
#include "startup/program_fixture.h"
#include "xbase/memfile.h"

namespace qor::testing {
namespace {

using qor::e2e::TmuxSession;

class SpreadsheetEndToEndTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_EQ(std::system((std::string(QOR_BINARY) + " --root " + root + " --new-installation").c_str()), 0);
    MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')}});
  }
  std::string Command() const {
    return "sh -c 'cd " + root + "/work && QORADM_ROOT=" + root + " QORADM_REGISTRY=" + root +
           "/registry QORADM_PDF_DIR=" + root + "/pdf CUPS_SERVER=" + root + "/no-cups.sock exec " + QOR_BINARY +
           "'";
  }
};

TEST_F(SpreadsheetEndToEndTest, AMissingFolderIsSaidAndNothingElseReachesTheScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // The extra parameters: sheets go to the folder BRAK, which is not there.
  std::string image, error;
  ASSERT_TRUE(xb::EncodeMemFile({{"DODEXCDIR", xb::Value("BRAK")}, {"DODEXCOPEN", xb::Value(true)}}, &image, &error))
      << error;
  std::ofstream(Work("DODPAR.MEM"), std::ios::binary) << image;

  TmuxSession t(Command());
  ASSERT_TRUE(t.WaitFor("Podaj identyfikator użytkownika")) << t.Capture();
  t.Type("ADMIN");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("podaj hasło")) << t.Capture();
  t.Type("adm");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("I Informacja o module")) << t.Capture();
  t.Type("1");
  ASSERT_TRUE(t.WaitFor("LISTA UŻYTKOWNIKÓW")) << t.Capture();
  std::string top = t.Capture().substr(0, t.Capture().find('\n'));
  t.Type("W");  // Wydrukuj
  ASSERT_TRUE(t.WaitFor("Drukarki...")) << t.Capture();
  for (int i = 0; i < 3; ++i) t.Send("Down");
  t.Send("Enter");  // Excel
  ASSERT_TRUE(t.WaitFor("no such directory")) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("Brak dostępu do zbioru: BRAK"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Otworzyć MS Excel"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[ERROR]"), std::string::npos) << screen;
  EXPECT_EQ(screen.substr(0, screen.find('\n')), top) << screen;
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Arkusz nie został zapamiętany.")) << t.Capture();
  t.Send("Escape");  // dropped
  ASSERT_TRUE(t.WaitFor("Drukarki...")) << t.Capture();
  screen = t.Capture();
  EXPECT_EQ(screen.find("[ERROR]"), std::string::npos) << screen;
  EXPECT_EQ(screen.substr(0, screen.find('\n')), top) << screen;
}

}  // namespace
}  // namespace qor::testing
