// Programs a run starts: the signals they begin with.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "xbase/process_test_util.h"
#include "xbase/runtime.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The mask of a line of /proc/PID/status ("SigIgn:", "SigCgt:") has sig's bit.
bool MaskHas(const std::string& status, const std::string& line, int sig) {
  const size_t at = status.find("\n" + line);
  if (at == std::string::npos) return false;
  const uint64_t mask = std::stoull(status.substr(at + 1 + line.size()), nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}

// Whether a process's status shows sig neither ignored nor caught: the default.
bool Default(const std::string& status, int sig) {
  return status.find("\nSigIgn:") != std::string::npos && !MaskHas(status, "SigIgn:", sig) &&
         !MaskHas(status, "SigCgt:", sig);
}

// A run catches SIGPIPE and SIGXFSZ (a write that meets them fails instead
// of ending it), and the programs it starts get the default of both, as
// they would from a shell: an ignored signal would stay ignored through
// exec in every one of them. Started by the shell of a command text and on
// pipes, as the launcher and the printing commands start them.
TEST(ProcessSignals, ProgramsARunStartsGetTheDefaultOfTheSignalsOfWrites) {
  std::string made = (std::filesystem::temp_directory_path() / "qor_signals_XXXXXX").string();
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const std::string dir = made;
  const std::string own = dir + "/own", shell = dir + "/shell", piped = dir + "/piped";
  pid_t pid = xb::testing::Spawn([&] {
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    return xb::RunProgram([&] {
      std::ofstream(own) << ReadFile("/proc/self/status");
      plat::RunShellCommand("cat /proc/self/status > " + shell, dir);
      plat::ChildProcess child;
      std::string error;
      if (!plat::SpawnWithPipes({"cp", "/proc/self/status", piped}, &child, &error)) return;
      int status = 0;
      plat::WaitChildEndOrStop(child, &status);
      plat::CloseChild(child);
    });
  });
  EXPECT_EQ(xb::testing::WaitFor(pid), 0);
  const std::string in_run = ReadFile(own);
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(sig);
    EXPECT_TRUE(MaskHas(in_run, "SigCgt:", sig)) << in_run;
    EXPECT_TRUE(Default(ReadFile(shell), sig)) << ReadFile(shell);
    EXPECT_TRUE(Default(ReadFile(piped), sig)) << ReadFile(piped);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
