// Start and end of a run: init procedures in order before the body, every
// exit procedure once at every end, and the exit code.
#include "xbase/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xbase/error.h"

namespace {

// Procedures stay registered for the whole test program; they record into statics.
std::vector<std::string>& Trace() {
  static std::vector<std::string> t;
  return t;
}
const xb::InitRegistrar kInitLate("RT_INIT_LATE", [] { Trace().push_back("init late"); }, 5);
const xb::InitRegistrar kInitEarly("RT_INIT_EARLY", [] { Trace().push_back("init early"); }, -5);
const xb::ExitRegistrar kExitQuits("RT_EXIT_QUITS", [] {
  Trace().push_back("exit 1");
  xb::Quit();  // ends this procedure only
});
const xb::ExitRegistrar kExitAfter("RT_EXIT_AFTER", [] { Trace().push_back("exit 2"); }, 1);

TEST(RunProgramTest, ProceduresRunInOrderAroundEveryKindOfEnd) {
  struct Case {
    const char* name;
    std::function<void()> body;
    int code;
  } cases[] = {
      {"normal end", [] {}, 0},
      {"QUIT with ERRORLEVEL 3", [] { xb::SetErrorLevel(3); xb::Quit(); }, 3},
      {"QUIT carrying a code", [] { throw xb::QuitSignal{4}; }, 4},
      {"unhandled error", [] { throw xb::UnhandledError(xb::MakeError(xb::EG_ARG, 1, "x")); }, 1},
      {"unhandled error after ERRORLEVEL 0",
       [] {
         xb::SetErrorLevel(0);
         throw xb::UnhandledError(xb::MakeError(xb::EG_ARG, 1, "x"));
       },
       0},
      {"BREAK", [] { throw xb::BreakSignal{}; }, 0},
  };
  for (const Case& c : cases) {
    Trace().clear();
    bool running_inside = false;
    int code = xb::RunProgram([&] {
      running_inside = xb::ProgramRunning();
      Trace().push_back("body");
      c.body();
      Trace().push_back("after body");
    });
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_TRUE(running_inside) << c.name;
    EXPECT_FALSE(xb::ProgramRunning()) << c.name;
    std::vector<std::string> expected = {"init early", "init late", "body"};
    if (std::string(c.name) == "normal end") expected.push_back("after body");
    expected.insert(expected.end(), {"exit 1", "exit 2"});
    EXPECT_EQ(Trace(), expected) << c.name;
  }
}

TEST(RunProgramTest, QuitInAnInitProcedureSkipsTheBody) {
  static bool quit_now = false;
  static const xb::InitRegistrar kQuitter("RT_INIT_QUITS", [] {
    if (quit_now) xb::Quit();
  }, 0);
  quit_now = true;
  Trace().clear();
  int code = xb::RunProgram([] { Trace().push_back("body"); });
  quit_now = false;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"init early", "exit 1", "exit 2"}));
}

}  // namespace
