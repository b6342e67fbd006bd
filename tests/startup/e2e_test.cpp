// The real program in a terminal (tmux, 80 x 25): a new installation, the
// login, the module information, the end of work; then the registry and the
// files it left.
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "e2e/tmux.h"
#include "platform/launcher_session.h"
#include "platform/registry.h"
#include "startup/program_fixture.h"

namespace qor::testing {
namespace {

using qor::e2e::TmuxSession;

class EndToEndTest : public ProgramTest {
 protected:
  std::string Command() const {
    return "sh -c 'cd " + root + "/work && QORADM_ROOT=" + root + " QORADM_REGISTRY=" + root +
           "/registry exec " + QOR_BINARY + "'";
  }
};

TEST_F(EndToEndTest, LoginInformationAndEndOfWork) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // A new installation holds user " 0" without a password ...
  ASSERT_EQ(std::system((std::string(QOR_BINARY) + " --root " + root + " --new-installation").c_str()), 0);
  ASSERT_TRUE(std::filesystem::exists(Install("UZYTK.DBF")));
  // ... which this test secures, and a user of its own.
  MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')},
             {" 4", "EWA", "Nowak", "ewa1", "66666666166666666666"}});

  TmuxSession t(Command());
  // The first screen of a program just started (slow under a sanitizer on a loaded machine).
  ASSERT_TRUE(t.WaitFor("Podaj identyfikator użytkownika", 30)) << t.Capture();
  t.Type("EWA");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("EWA podaj hasło")) << t.Capture();
  t.Type("ewa1");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("I Informacja o module")) << t.Capture();
  std::string menu = t.Capture();
  EXPECT_NE(menu.find("2 Instalacja oprogramowania Qor z integracją z ZQ VEXA"), std::string::npos) << menu;
  EXPECT_NE(menu.find("użytkownik Nowak (4)"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Poziom uprawnień: 1"), std::string::npos) << menu;
  EXPECT_TRUE(RegKey("HKLM\\SOFTWARE\\ZIREZER\\SHELL\\USERS\\EWA"));

  t.Type("I");
  ASSERT_TRUE(t.WaitFor("wersja 12.750.0001")) << t.Capture();
  EXPECT_TRUE(t.WaitFor("Moduł: Administracja"));
  t.Send("Enter");
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("Koniec pracy modułu Qor Adm  ?")) << t.Capture();
  t.Send("Enter");
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  ASSERT_TRUE(t.Ended()) << t.Capture();

  EXPECT_FALSE(RegKey("HKLM\\SOFTWARE\\ZIREZER\\SHELL"));
  EXPECT_NE(Reg("HKLM\\SOFTWARE\\ZIREZER\\WINDOWS", "Qor Adm "), "<absent>");
  EXPECT_EQ(ReadFile(Work("LAST_ID.CFG")), "EWA");
  std::string trace = ReadFile(Work("LAST_TRC.CFG"));
  EXPECT_EQ(trace.substr(0, 4), "A49 ") << trace;
}

TEST_F(EndToEndTest, ADamagedRegistryFileIsNamedOnceForRepair) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(std::system((std::string(QOR_BINARY) + " --root " + root + " --new-installation").c_str()), 0);
  const std::string file = plat::RegistryFile();
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  const std::string damaged = "QORADM-REGISTRY 1\n[HKLM\n\x01\x02 not a tree\n";
  { std::ofstream(file, std::ios::binary) << damaged; }

  TmuxSession t(Command());
  ASSERT_TRUE(t.WaitFor("Wystąpił błąd podczas próby zapisu do rejestru", 10)) << t.Capture();
  // The file to repair, on a line of its own.
  std::string screen = t.Capture();
  bool named = false;
  for (size_t at = 0; at < screen.size();) {
    size_t end = screen.find('\n', at);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(at, end - at);
    size_t first = line.find_first_not_of(" │"), last = line.find_last_not_of(" │");
    named = named || (first != std::string::npos && line.substr(first, last - first + 1) == file);
    at = end + 1;
  }
  EXPECT_TRUE(named) << file << "\n" << screen;
  // Then the printers the registry cannot give, and the end: the registry
  // message is not given again.
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Brak drukarek zainstalowanych w systemie")) << t.Capture();
  t.Send("Enter");
  bool again = false;
  for (int i = 0; i < 100 && !t.Ended(); ++i) {
    again = again || t.Capture().find("Wystąpił błąd podczas próby zapisu do rejestru") != std::string::npos;
    if (again) t.Send("Enter");
    usleep(50 * 1000);
  }
  EXPECT_FALSE(again);
  EXPECT_TRUE(t.Ended()) << t.Capture();
  // The damaged file is left for repair as it was.
  EXPECT_EQ(ReadFile(file), damaged);
}

// Started by a launcher: the greeting comes through a pipe on the standard
// input, the keys from the terminal, the user from the launcher's record.
TEST_F(EndToEndTest, AChildOfALauncherTakesItsUserAndEndsWithoutAQuestion) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')}});
  const std::string flag = "2026010509:15:30";
  const std::string session = "HKLM\\SOFTWARE\\ZIREZER\\SHELL" + flag;
  std::string hash = std::to_string(static_cast<long>(qor::PasswordHash(xb::Value("adm"), xb::Value(" 0"))));
  plat::RegWrite(session + "\\USERS", "DATA",
                 xb::Value("A10 C2  0C5 ADMINC13 AdministratorN" + std::to_string(hash.size()) + " " + hash +
                           "C20 00000000000000000000C0 N1 5N1 1C26 11111111111111111111111111LT"));
  ASSERT_TRUE(plat::HoldLauncherSession(flag));  // this test stands for the running launcher
  TmuxSession t("sh -c 'cd " + root + "/work && printf WIN_VEXA_IF" + flag + " | QORADM_ROOT=" + root +
                " QORADM_REGISTRY=" + root + "/registry " + QOR_BINARY + "'");
  ASSERT_TRUE(t.WaitFor("I Informacja o module")) << t.Capture();
  EXPECT_NE(t.Capture().find("użytkownik Administrator (0)"), std::string::npos) << t.Capture();
  EXPECT_TRUE(RegKey(session + "\\USERS\\ADMIN"));
  t.Type("0");
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  EXPECT_TRUE(t.Ended()) << t.Capture();
  plat::ReleaseLauncherSession();
  EXPECT_FALSE(RegKey(session + "\\USERS\\ADMIN"));
  EXPECT_NE(Reg(session + "\\USERS", "DATA"), "<absent>");
}

// Whether a process has ended (gone, or left unreaped by a parent that is
// not this test).
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// The terminal closed, or a hang-up or terminate signal: the program does
// the end of work that needs no answer (the login record removed from the
// registry, LAST_TRC.CFG written) and ends; with hang-ups ignored, a
// terminal that is gone ends it too rather than leave it waiting (or
// spinning) on a terminal that sends nothing more. Each case logs the same
// user in again, so no login record piles up.
TEST_F(EndToEndTest, HangUpAndTerminateDoTheEndOfWorkWithoutAnAnswer) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')},
             {" 4", "EWA", "Nowak", "ewa1", "66666666166666666666"}});
  const std::string user_key = "HKLM\\SOFTWARE\\ZIREZER\\SHELL\\USERS\\EWA";
  struct Case {
    const char* what;
    int signal;           // sent to the program; 0: the terminal is closed
    bool hangups_ignored;  // started as nohup starts it
  } cases[] = {
      {"terminate signal", SIGTERM, false},
      {"hang-up signal", SIGHUP, false},
      {"terminal closed", 0, false},
      {"terminal closed, hang-ups ignored", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Work("LAST_TRC.CFG"));
    // The shell writes the program's exit status.
    const std::string status_file = root + "/status";
    std::filesystem::remove(status_file);
    std::string command = Command();
    command.replace(command.find("exec "), 5, "");
    command.insert(command.size() - 1, "; echo $? >" + status_file);
    if (c.hangups_ignored) command.insert(command.find("cd "), "trap \"\" HUP; ");
    TmuxSession t(command);
    ASSERT_TRUE(t.WaitFor("Podaj identyfikator użytkownika")) << t.Capture();
    t.Type("EWA");
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("EWA podaj hasło")) << t.Capture();
    t.Type("ewa1");
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("I Informacja o module")) << t.Capture();
    ASSERT_TRUE(RegKey(user_key));
    pid_t pid = t.PidOf(QOR_BINARY);
    ASSERT_GT(pid, 0);
    if (c.signal) {
      ASSERT_EQ(kill(pid, c.signal), 0);
      for (int i = 0; i < 200 && !ProcessEnded(pid); ++i) usleep(25 * 1000);
      ASSERT_TRUE(ProcessEnded(pid)) << t.Capture();
      for (int i = 0; i < 200 && ReadFile(status_file).empty(); ++i) usleep(25 * 1000);
      EXPECT_EQ(ReadFile(status_file), std::to_string(128 + c.signal) + "\n");
    } else {
      t.CloseTerminal();
      for (int i = 0; i < 200 && !ProcessEnded(pid); ++i) usleep(25 * 1000);
      ASSERT_TRUE(ProcessEnded(pid)) << "still running after its terminal closed";
    }
    EXPECT_FALSE(RegKey(user_key));
    EXPECT_TRUE(std::filesystem::exists(Work("LAST_TRC.CFG")));
  }
  EXPECT_FALSE(RegKey("HKLM\\SOFTWARE\\ZIREZER\\SHELL\\USERS"));
}

}  // namespace
}  // namespace qor::testing
