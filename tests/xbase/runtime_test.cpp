// Start and end of a run: init procedures in order before the body, every
// exit procedure once at every end, and the exit code.
#include "xbase/runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbf_test_util.h"
#include "process_test_util.h"
#include "syscall_trap.h"
#include "xbase/contexts.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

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

// An exit procedure that throws what the runtime never raises, in the runs
// that ask for it.
bool& ExitThrows() {
  static bool throws = false;
  return throws;
}
const xb::ExitRegistrar kExitThrows("RT_EXIT_THROWS", [] {
  if (ExitThrows()) throw std::runtime_error("the exit procedure's library failed");
});

// 50 appends to the table at path, opened exclusive in a new area: held, not
// yet written.
void FiftyAppends(const std::string& path) {
  ASSERT_TRUE(xb::WorkAreas::Get().Use(true, path, "", false, false));
  for (int i = 0; i < 50; ++i) {
    xb::CurrentTable().Append();
    xb::CurrentTable().PutField(0, xb::Value("r" + std::to_string(i)));
  }
}

// How many records a table holds, read afresh.
uint32_t Records(const std::string& path) {
  if (!xb::WorkAreas::Get().Use(true, path, "", true, true)) return 0;
  const uint32_t n = xb::CurrentTable().LastRec();
  xb::WorkAreas::Get().Close(xb::WorkAreas::Get().Current());
  return n;
}

// An exception the runtime did not raise (a library's, a failed
// allocation) ends the part of the run it left, which is told on standard
// error as an internal error naming it; the rest of the run goes on, the
// tables are written and closed, and the exit status says the run failed.
// Where it left the record's write at the final close, the table is named.
TEST(RunProgramTest, AnExceptionTheRuntimeDidNotRaiseIsToldAndTheTablesAreStillWritten) {
  enum class Where { kBody, kWindow, kExitProcedure, kFinalClose };
  struct Case {
    const char* what;
    Where where;
    const char* told;  // after "qoradm: "
  } cases[] = {
      {"the body", Where::kBody, "internal error in the program's body: the library failed"},
      {"a window", Where::kWindow, "internal error in the window \"OKNO\": the library failed"},
      {"an exit procedure", Where::kExitProcedure,
       "internal error in the exit procedure RT_EXIT_THROWS: the exit procedure's library failed"},
      {"the key of a changed record at the final close", Where::kFinalClose,
       "/K.DBF: internal error as the record was written: the library failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xb::testing::TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string errors = dir + "/stderr.txt";
    ASSERT_TRUE(xb::DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
    ASSERT_TRUE(xb::DbfTable::Create(dir + "/K.DBF", {{"NAME", 'C', 10, 0}}).ok());
    pid_t pid = xb::testing::Spawn([&] {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 2;
      ::close(fd);
      ExitThrows() = c.where == Where::kExitProcedure;
      static bool key_throws = false;
      xb::RegisterFunction("RT_KEY", [](xb::Args& a) -> xb::Value {
        if (key_throws) throw std::runtime_error("the library failed");
        return a[0];
      });
      return xb::RunProgram([&] {
        FiftyAppends(table);
        if (c.where == Where::kBody) throw std::runtime_error("the library failed");
        if (c.where == Where::kWindow) {
          xb::ctx::Start("OKNO", [] { throw std::runtime_error("the library failed"); });
          xb::ctx::SwitchPoint();
        }
        if (c.where == Where::kFinalClose) {
          // A table whose index key calls a library, and a record changed.
          ASSERT_TRUE(xb::WorkAreas::Get().Use(true, dir + "/K.DBF", "", false, false));
          xb::CurrentTable().Append();
          xb::CurrentTable().PutField(0, xb::Value("a"));
          xb::CallFunction("ORDCREATE", {xb::Value(dir + "/K.NTX"), xb::Value(), xb::Value("RT_KEY(NAME)")});
          xb::CurrentTable().PutField(0, xb::Value("b"));
          key_throws = true;
        }
      });
    });
    EXPECT_EQ(xb::testing::WaitFor(pid), 1) << "98: the exception left the run";
    EXPECT_NE(xb::testing::ReadAll(errors).find("qoradm: " + (c.where == Where::kFinalClose ? dir : "") + c.told),
              std::string::npos)
        << xb::testing::ReadAll(errors);
    EXPECT_EQ(Records(table), 50u);
  }
}

// A write past the file size limit (SIGXFSZ), and a report of a failure on
// a standard error that is a pipe whose reader has gone (SIGPIPE), fail
// instead of ending the process: the tables after the one that failed are
// still written at the end of the run, and the exit status says it failed.
TEST(RunProgramTest, NeitherAWritePastTheFileSizeLimitNorAReportIntoAClosedPipeEndsTheRun) {
  enum class Fault { kFileSizeLimit, kReaderGone };
  struct Case {
    const char* what;
    Fault fault;
  } cases[] = {
      {"the first table's appends pass the file size limit", Fault::kFileSizeLimit},
      {"the first table's close fails, standard error a pipe whose reader has gone", Fault::kReaderGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xb::testing::TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string();
    const std::string wide = dir + "/WIDE.DBF", narrow = dir + "/NARROW.DBF", errors = dir + "/stderr.txt";
    // 50 appends of 201 bytes pass a limit of 4096 bytes; 50 of 11 do not.
    ASSERT_TRUE(xb::DbfTable::Create(wide, {{"NAME", 'C', 200, 0}}).ok());
    ASSERT_TRUE(xb::DbfTable::Create(narrow, {{"NAME", 'C', 10, 0}}).ok());
    pid_t pid = xb::testing::Spawn([&] {
      std::signal(SIGPIPE, SIG_DFL);
      std::signal(SIGXFSZ, SIG_DFL);
      if (c.fault == Fault::kFileSizeLimit) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 2;
        ::close(fd);
        const struct rlimit limit = {4096, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      } else {
        int ends[2];
        if (::pipe(ends) != 0 || ::dup2(ends[1], STDERR_FILENO) < 0) return 2;
        ::close(ends[0]);
        ::close(ends[1]);
        if (!xb::testing::FailingCallsOf("close", wide, EIO)) return 3;
      }
      return xb::RunProgram([&] {
        FiftyAppends(wide);
        FiftyAppends(narrow);
      });
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 1) << "128 + the signal that ended the run";
    EXPECT_EQ(Records(narrow), 50u);
    if (c.fault == Fault::kFileSizeLimit) {
      EXPECT_NE(xb::testing::ReadAll(errors).find("qoradm: " + wide + ": "), std::string::npos)
          << xb::testing::ReadAll(errors);
    }
  }
}

// A run started with standard error closed: a table opened in the run
// never takes descriptor 2, where a report of a failure (here an internal
// error of the body) would be written over the table's header.
TEST(RunProgramTest, AReportOfARunStartedWithStandardErrorClosedNeverLandsInATable) {
  xb::testing::TempDir made;
  const std::string table = std::filesystem::canonical(made.path()).string() + "/T.DBF";
  ASSERT_TRUE(xb::DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
  const std::string before = xb::testing::ReadAll(table).substr(0, 64);
  pid_t pid = xb::testing::Spawn([&] {
    ::close(STDERR_FILENO);
    return xb::RunProgram([&] {
      FiftyAppends(table);
      throw std::runtime_error("the library failed");
    });
  });
  EXPECT_EQ(xb::testing::WaitFor(pid), 1);
  const std::string after = xb::testing::ReadAll(table);
  ASSERT_EQ(after.find("internal error"), std::string::npos) << "the report was written into the table";
  EXPECT_EQ(after.substr(8, 56), before.substr(8, 56)) << "the header past its count";
  EXPECT_EQ(Records(table), 50u);
}

// DBCLOSEAREA of a table holding a changed record and 50 appends, every
// write of it failing (EIO): the handler, asked about the record's write,
// leaves (BREAK, or QUIT with ERRORLEVEL 0), and the close that follows
// cannot write the appends either. What the close could not do, asked of
// no one, is told on standard error, and the run fails.
TEST(RunProgramTest, ACloseThatFailsAfterTheHandlerLeftIsToldAndFailsTheRun) {
  struct Case {
    const char* what;
    bool quit;
  } cases[] = {{"the handler breaks out", false}, {"the handler quits with ERRORLEVEL 0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xb::testing::TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string errors = dir + "/stderr.txt";
    ASSERT_TRUE(xb::DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
    pid_t pid = xb::testing::Spawn([&] {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 2;
      ::close(fd);
      int asked = 0;
      const int code = xb::RunProgram([&] {
        xb::WorkAreas& wa = xb::WorkAreas::Get();
        ASSERT_TRUE(wa.Use(true, table, "", false, false));
        xb::CurrentTable().Append();
        xb::CurrentTable().PutField(0, xb::Value("first"));
        xb::CurrentTable().Commit();
        for (int i = 0; i < 50; ++i) {
          xb::CurrentTable().Append();
          xb::CurrentTable().PutField(0, xb::Value("r" + std::to_string(i)));
        }
        xb::CurrentTable().GoTo(1);
        xb::CurrentTable().PutField(0, xb::Value("changed"));
        if (!xb::testing::FailingCallsOf("write", table, EIO)) {
          xb::SetErrorLevel(3);
          return;
        }
        xb::SetErrorBlock(xb::Value(xb::MakeNativeBlock([&](xb::Args& a) -> xb::Value {
          ++asked;
          if (c.quit) {
            xb::SetErrorLevel(0);
            xb::Quit();
          }
          throw xb::BreakSignal{a[0]};
        })));
        xb::Guard([&] {
          xb::CallFunction("DBCLOSEAREA", {});
          return xb::Value();
        });
      });
      return code == 3 ? 3 : asked == 1 ? code : 4;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 1) << "4: the handler was not asked once";
    EXPECT_NE(xb::testing::ReadAll(errors).find("qoradm: " + table + ": Write error"), std::string::npos)
        << xb::testing::ReadAll(errors);
    EXPECT_EQ(Records(table), 1u);
  }
}

}  // namespace
