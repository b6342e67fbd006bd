// The launcher's menu script on a real terminal (tmux, 80 x 25): the launcher
// demo program logs in, starts a program item as its child with the
// greeting and hands it the terminal until it ends or stops (a stopped one is
// continued, not started twice), starts the administration module itself,
// and hands the terminal to a console item and to the command prompt and
// takes it back.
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
  // Logs in as ADMIN with the password "adm"; a new installation's launcher
  // first makes the tables it misses.
  static void LogIn(TmuxSession& t) {
    for (int i = 0; i < 20 && !t.WaitFor("Podaj identyfikator użytkownika", 1.0); ++i) {
      if (t.Capture().find("Stworzyć brakujący zbiór") != std::string::npos) t.Send("Enter");
    }
    ASSERT_TRUE(t.WaitFor("Podaj identyfikator użytkownika")) << t.Capture();
    t.Type("ADMIN");
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("ADMIN podaj hasło")) << t.Capture();
    t.Type("adm");
    t.Send("Enter");
  }
  void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << xb::Cp852(text);
    if (executable) chmod(path.c_str(), 0755);
  }
};

// The state letter of a process (R, S, T for stopped ...); 0 when it is gone.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : 0;
}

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
  ASSERT_NO_FATAL_FAILURE(LogIn(t));
  ASSERT_TRUE(t.WaitFor("P Powitanie")) << t.Capture();
  const std::string before = t.Capture();

  // The child has the terminal: the menu is gone, its keys do nothing.
  t.Send("Enter");
  for (int i = 0; i < 200 && ReadFile(Work("powitanie.txt")).size() < 27; ++i) usleep(20 * 1000);
  std::string greeting = ReadFile(Work("powitanie.txt"));
  ASSERT_EQ(greeting.size(), 27u);
  EXPECT_EQ(greeting.substr(0, 11), "WIN_VEXA_IF");
  pid_t child = static_cast<pid_t>(std::atol(ReadFile(Work("pid.txt")).c_str()));
  ASSERT_GT(child, 0);
  t.Send("Down");
  t.Send("Enter");
  usleep(300 * 1000);
  EXPECT_EQ(t.Capture().find("P Powitanie"), std::string::npos) << t.Capture();
  EXPECT_FALSE(std::filesystem::exists(Work("lista.txt")));

  // Stopped, it gives the terminal back: the menu as it was; its item
  // continues it with the terminal rather than start a second copy.
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  std::string screen;
  for (int i = 0; i < 200 && (screen = t.Capture()) != before; ++i) usleep(25 * 1000);
  EXPECT_EQ(screen, before);
  t.Send("Home");
  t.Send("Enter");
  for (int i = 0; i < 200 && ProcessState(child) == 'T'; ++i) usleep(25 * 1000);
  EXPECT_NE(ProcessState(child), 'T');
  EXPECT_EQ(t.Capture().find("jest już uruchomiony"), std::string::npos) << t.Capture();
  EXPECT_EQ(t.Capture().find("P Powitanie"), std::string::npos) << t.Capture();
  EXPECT_EQ(static_cast<pid_t>(std::atol(ReadFile(Work("pid.txt")).c_str())), child);

  // Its end gives the terminal back for good.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  for (int i = 0; i < 200 && (screen = t.Capture()) != before; ++i) usleep(25 * 1000);
  EXPECT_EQ(screen, before);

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

  // No child runs: Esc asks the end question.
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("Zakończyć pracę?")) << t.Capture();
  t.Send("Enter");
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  EXPECT_TRUE(t.Ended()) << t.Capture();
}

// The administration module started from a script item: the terminal is
// the child's alone (its menu takes the keys, nothing of the launcher's is
// drawn over it); its end brings the launcher's menu back whole.
TEST_F(MenuScriptEndToEndTest, TheStartedModuleHasTheTerminalUntilItEnds) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')}});
  std::filesystem::create_directories(root + "/BIN");
  std::filesystem::create_symlink(QOR_BINARY, root + "/BIN/qoradm");
  WriteFile(Install("wmenu.scr"),
            "ACTION;Administracja;A;0;\r\n\\work;\\BIN\\qoradm;Nie;Nie;Nie\r\n"
            "SHELL;Lista;L;0;\r\n\\work;ls -la /; echo x >> lista.txt;Tak;Nie;Nie\r\n"
            "FUNCTION;;;ENDMENU\r\n");
  TmuxSession t(Command());
  ASSERT_NO_FATAL_FAILURE(LogIn(t));
  ASSERT_TRUE(t.WaitFor("A Administracja")) << t.Capture();
  const std::string menu = t.Capture();

  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("I Informacja o module", 10)) << t.Capture();
  // The keys are the module's: its third item opens; nothing of the
  // launcher's is drawn or run.
  t.Send("Down");
  t.Send("Down");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Zaznacz moduły do instalacji")) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_EQ(screen.find("Administracja ║"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Zakończyć pracę?"), std::string::npos) << screen;
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("I Informacja o module")) << t.Capture();
  t.Type("0");  // a child of the launcher ends without a question
  std::string back;
  for (int i = 0; i < 200 && (back = t.Capture()) != menu; ++i) usleep(25 * 1000);
  EXPECT_EQ(back, menu);
  EXPECT_FALSE(std::filesystem::exists(Work("lista.txt")));

  // A console item writing on the terminal: the menu comes back whole.
  t.Send("Down");
  t.Send("Enter");
  for (int i = 0; i < 200 && !std::filesystem::exists(Work("lista.txt")); ++i) usleep(25 * 1000);
  for (int i = 0; i < 200 && (back = t.Capture()) != menu; ++i) usleep(25 * 1000);
  EXPECT_EQ(back, menu);

  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("Zakończyć pracę?")) << t.Capture();
  t.Send("Enter");
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  EXPECT_TRUE(t.Ended()) << t.Capture();
}

}  // namespace
}  // namespace qor::testing
