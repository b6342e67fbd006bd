// Standard error while the screen is up: diverted to the log, given back.
#include "console/stderr_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace xb::con;

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// What the terminal's other end has to read now.
std::string Drain(int master) {
  std::string out;
  char buf[256];
  struct pollfd p {master, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

class StderrLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qor_stderr_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_cwd_;
};

void Say(const char* text) { ASSERT_EQ(write(STDERR_FILENO, text, strlen(text)), static_cast<ssize_t>(strlen(text))); }

}  // namespace

// Descriptor 2 on a terminal (a pseudo-terminal here): while diverted the
// writes go to the log and none reach the terminal; afterwards they do again.
TEST_F(StderrLog, WritesGoToTheLogWhileDivertedAndToTheTerminalAfter) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int kept = dup(STDERR_FILENO);
  dup2(slave, STDERR_FILENO);

  // Nothing written: the log it made is not left behind.
  DivertStderr();
  EXPECT_EQ(DivertedStderrPath(), (dir_ / kStderrLogName).string());
  RestoreStderr();
  EXPECT_EQ(DivertedStderrPath(), "");
  EXPECT_FALSE(fs::exists(dir_ / kStderrLogName));

  DivertStderr();
  DivertStderr();  // once is enough: the terminal is still the one kept
  Say("[ERROR] workbook_close(): Error creating\n");
  std::string on_screen = Drain(master);
  RestoreStderr();
  Say("after\n");
  std::string after = Drain(master);

  dup2(kept, STDERR_FILENO);
  close(kept);
  close(slave);
  close(master);
  EXPECT_EQ(on_screen, "");
  EXPECT_EQ(ReadAll(dir_ / kStderrLogName), "[ERROR] workbook_close(): Error creating\n");
  EXPECT_NE(after.find("after"), std::string::npos) << after;
}

// Descriptor 2 that is not a terminal (a file, a pipe) is left as it is.
TEST_F(StderrLog, StandardErrorThatIsNoTerminalIsLeftAlone) {
  int kept = dup(STDERR_FILENO);
  int file = open((dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, STDERR_FILENO);
  DivertStderr();
  bool diverted = !DivertedStderrPath().empty();
  Say("x");
  RestoreStderr();
  dup2(kept, STDERR_FILENO);
  close(kept);
  close(file);
  EXPECT_FALSE(diverted);
  EXPECT_EQ(ReadAll(dir_ / "err.txt"), "x");
  EXPECT_FALSE(fs::exists(dir_ / kStderrLogName));
}

// The program on a real terminal: its descriptor 2 is the log while the
// screen is up; the empty log goes when the program ends.
TEST_F(StderrLog, TheScreensProgramWritesItsErrorsToTheLog) {
  using qor::e2e::TmuxSession;
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession t(std::string("sh -c 'cd ") + dir_.string() + " && exec " + QOR_CONSOLE_DEMO + "'");
  ASSERT_TRUE(t.WaitFor("Naciśnij klawisz")) << t.Capture();
  pid_t pid = t.PidOf(QOR_CONSOLE_DEMO);
  ASSERT_GT(pid, 0);
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/2", ec), dir_ / kStderrLogName);
  t.Send("Escape");
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(20000);
  EXPECT_TRUE(t.Ended());
  EXPECT_FALSE(fs::exists(dir_ / kStderrLogName));
}
