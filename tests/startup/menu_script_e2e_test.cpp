// The launcher's menu script on a real terminal (tmux, 80 x 25): the launcher
// demo program logs in, starts a program item as its child with the
// greeting, refuses to start it twice, and hands the terminal to a console
// item and to the command prompt and takes it back.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "e2e/tmux.h"
#include "startup/program_fixture.h"

namespace qor::testing {
namespace {

using qor::e2e::TmuxSession;

class MenuScriptEndToEndTest : public ProgramTest {
 protected:
  std::string Command() const {
    return "sh -c 'cd " + root + "/work && HOME=" + root + " SHELL=/bin/bash QORADM_ROOT=" + root +
           " QORADM_REGISTRY=" + root + "/registry exec " + QOR_LAUNCHER_DEMO + "'";
  }
  void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << xb::Cp852(text);
    if (executable) chmod(path.c_str(), 0755);
  }
};

TEST_F(MenuScriptEndToEndTest, AProgramItemIsGreetedOnceAndTheTerminalComesBack) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')}});
  // The child keeps its greeting and its process number, then waits.
  WriteFile(Work("powitanie.sh"), "#!/bin/sh\necho $$ > pid.txt\nhead -c 27 > powitanie.txt\nexec sleep 60\n", true);
  WriteFile(Install("wmenu.scr"),
            "ACTION;Powitanie;P;0;\r\n\\work;\\work\\powitanie.sh;Nie;Nie;Nie\r\n"
            "SHELL;Lista;L;0;\r\n\\work;echo gotowe > lista.txt && test -t 2 && echo tak > tty.txt;Tak;Tak;Tak\r\n"
            "FUNCTION;;;DOSSHELL\r\nFUNCTION;;;ENDMENU\r\n");

  TmuxSession t(Command());
  // A new installation's launcher makes the tables it misses.
  for (int i = 0; i < 20 && !t.WaitFor("Podaj identyfikator użytkownika", 1.0); ++i) {
    if (t.Capture().find("Stworzyć brakujący zbiór") != std::string::npos) t.Send("Enter");
  }
  ASSERT_TRUE(t.WaitFor("Podaj identyfikator użytkownika")) << t.Capture();
  t.Type("ADMIN");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("ADMIN podaj hasło")) << t.Capture();
  t.Type("adm");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("P Powitanie")) << t.Capture();

  t.Send("Enter");
  for (int i = 0; i < 200 && ReadFile(Work("powitanie.txt")).size() < 27; ++i) usleep(20 * 1000);
  std::string greeting = ReadFile(Work("powitanie.txt"));
  ASSERT_EQ(greeting.size(), 27u);
  EXPECT_EQ(greeting.substr(0, 11), "WIN_VEXA_IF");
  ASSERT_TRUE(t.WaitFor("P Powitanie")) << t.Capture();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("jest już uruchomiony")) << t.Capture();
  t.Send("Enter");
  std::string before;
  for (int i = 0; i < 200; ++i, usleep(20 * 1000)) {
    before = t.Capture();
    if (before.find("jest już") == std::string::npos && before.find("P Powitanie") != std::string::npos) break;
  }

  // The console item: the terminal is the command's, then the pause's key,
  // then the menu is back as it was.
  t.Send("Down");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Aby powrócić do ZQ-VEXA naciśnij dowolny klawisz")) << t.Capture();
  EXPECT_EQ(ReadFile(Work("lista.txt")), "gotowe\n");
  EXPECT_EQ(ReadFile(Work("tty.txt")), "tak\n");  // its standard error is the terminal too
  t.Send("Space");
  std::string after;
  for (int i = 0; i < 100 && (after = t.Capture()) != before; ++i) usleep(20 * 1000);
  EXPECT_EQ(after, before);

  // The command prompt: the user's shell until EXIT, then the menu again.
  t.Send("Down");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Aby powrócić do programu napisz EXIT i naciśnij ENTER")) << t.Capture();
  t.Type("echo $PWD > gdzie.txt; test -t 2 && echo tak > tty2.txt; EXIT");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Wyjście do DOS")) << t.Capture();
  EXPECT_TRUE(t.WaitFor("L Lista")) << t.Capture();
  EXPECT_TRUE(std::filesystem::exists(Work("gdzie.txt")));
  EXPECT_EQ(ReadFile(Work("tty2.txt")), "tak\n");

  pid_t child = static_cast<pid_t>(std::atol(ReadFile(Work("pid.txt")).c_str()));
  if (child > 0) kill(child, SIGKILL);
  // Until the launcher has seen its child end, the end question lists it.
  for (int i = 0; i < 10; ++i) {
    t.Send("Escape");
    if (t.WaitFor("Zakończyć pracę?", 1.0)) break;
    if (t.Capture().find("Trwa praca w następujących modułach") != std::string::npos) t.Send("Enter");
  }
  ASSERT_TRUE(t.WaitFor("Zakończyć pracę?")) << t.Capture();
  t.Send("Enter");
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  EXPECT_TRUE(t.Ended()) << t.Capture();
}

}  // namespace
}  // namespace qor::testing
