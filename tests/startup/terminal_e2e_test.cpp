// The program on a terminal that cannot show its screen: one without
// cursor addressing ends with a message, one smaller than 80 x 25 is asked
// to grow before the first screen.
#include "e2e/tmux.h"
#include "startup/program_fixture.h"

namespace qor::testing {
namespace {

using qor::e2e::TmuxSession;

class TerminalSizeTest : public ProgramTest {
 protected:
  std::string Command(const std::string& term) const {
    return "sh -c 'cd " + root + "/work && TERM=" + term + " QORADM_ROOT=" + root + " QORADM_REGISTRY=" + root +
           "/registry exec " + QOR_BINARY + "'";
  }
  void Install() {
    ASSERT_EQ(std::system((std::string(QOR_BINARY) + " --root " + root + " --new-installation").c_str()), 0);
    MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')}});
  }
};

TEST_F(TerminalSizeTest, ATerminalWithoutCursorAddressingEndsWithAMessage) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  Install();
  TmuxSession t(Command("dumb"));
  // (The message's last line: tmux's own notice of the ended program may
  // scroll the lines before it away.)
  ASSERT_TRUE(t.WaitFor("Uruchom program w terminalu pełnoekranowym (np. TERM=xterm).", 20)) << t.Capture();
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(20000);
  EXPECT_TRUE(t.Ended());
}

TEST_F(TerminalSizeTest, ASmallTerminalIsAskedToGrowBeforeTheFirstScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  Install();
  TmuxSession t(Command("xterm"), 60, 20);
  ASSERT_TRUE(t.WaitFor("Okno terminala ma 60 x 20 znaków, a program")) << t.Capture();
  EXPECT_EQ(t.Capture().find("Podaj identyfikator"), std::string::npos);
  t.Resize(70, 25);
  ASSERT_TRUE(t.WaitFor("Okno terminala ma 70 x 25 znaków")) << t.Capture();
  t.Resize(80, 25);
  // The first screen of a program just started (slow under a sanitizer on a loaded machine).
  ASSERT_TRUE(t.WaitFor("Podaj identyfikator użytkownika", 30)) << t.Capture();
  EXPECT_EQ(t.Capture().find("Okno terminala"), std::string::npos) << t.Capture();

  // Esc while waiting ends the program.
  TmuxSession small(Command("xterm"), 79, 25);
  ASSERT_TRUE(small.WaitFor("Okno terminala ma 79 x 25")) << small.Capture();
  small.Send("Escape");
  for (int i = 0; i < 100 && !small.Ended(); ++i) usleep(20000);
  EXPECT_TRUE(small.Ended());
}

}  // namespace
}  // namespace qor::testing
