#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/output.h"
#include "console/printdev.h"
#include "console/screen.h"
#include "console_fixture.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/output_file.h"
#include "xbase/runtime.h"
#include "xbase/settings.h"
#include "xbase/syscall_trap.h"

using namespace xb::con;
using xb::Value;
namespace fs = std::filesystem;

class PrinterTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    dir_ = fs::temp_directory_path() / ("qor_prn_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    ClosePrinter();
    fs::current_path(old_);
    fs::remove_all(dir_);
    ConsoleTest::TearDown();
  }
  std::string Printed(const char* name = "out.prn") {
    ClosePrinter();
    std::ifstream f(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fs::path dir_, old_;
};

TEST_F(PrinterTest, PositionsBecomeTheDefinedBytes) {
  ASSERT_TRUE(SetPrinterFile("out.prn"));
  SetDevicePrinter(true);
  struct Step {
    int row, col;
    const char* text;
    int prow, pcol;  // after the step
  } steps[] = {
      {2, 5, "AB", 2, 7},    // down two lines, right five blanks
      {2, 9, "C", 2, 10},    // right on the same row: blanks only
      {2, 3, "D", 3, 4},     // left on the same row: the next line
      {5, 0, "E", 5, 1},
      {1, 2, "F", 1, 3},     // up: a new page, then down from its top
  };
  for (const auto& s : steps) {
    DevPos(s.row, s.col);
    DevOut(Value(s.text));
    EXPECT_EQ(PRow(), s.prow) << s.text;
    EXPECT_EQ(PCol(), s.pcol) << s.text;
  }
  Eject();
  EXPECT_EQ(PRow(), 0);
  EXPECT_EQ(PCol(), 0);
  EXPECT_EQ(Printed(), "\r\n\r\n     AB  C\r\n   D\r\n\r\nE\f\r\n  F\f");
  EXPECT_EQ(term->Text().find_first_not_of("\n "), std::string::npos);   // nothing on the screen
}

TEST_F(PrinterTest, QOutGoesWhereConsoleAndPrinterSay) {
  ASSERT_TRUE(SetPrinterFile("out.prn"));
  SetPrinterOn(true);
  SetConsoleOn(false);
  QOut({Value("a"), Value("b")});
  QQOut({Value("c")});
  SetConsoleOn(true);
  SetPrinterOn(false);
  QOut({Value(".")});
  EXPECT_EQ(Printed(), "\r\na bc");
  EXPECT_EQ(term->Span(1, 0, 1), ".");   // screen: only the last QOUT
  xb::CallFunction("SETPRC", {Value(7), Value(3)});
  EXPECT_EQ(xb::CallFunction("PROW").AsNumber(), 7);
  EXPECT_EQ(xb::CallFunction("PCOL").AsNumber(), 3);
}

TEST_F(PrinterTest, AdditiveAppendsAndTheSettingOpensTheFile) {
  ASSERT_TRUE(SetPrinterFile("out.prn"));
  PrinterOut("one");
  ClosePrinter();
  ASSERT_TRUE(SetPrinterFile("OUT.PRN", true));   // the same file, matched without case
  PrinterOut("two");
  EXPECT_EQ(Printed(), "onetwo");
  ASSERT_TRUE(SetPrinterFile("out.prn"));
  PrinterOut("three");
  EXPECT_EQ(Printed(), "three");

  xb::SetSetting(xb::_SET_PRINTFILE, Value("set.prn"));
  PrinterOut("via SET");
  EXPECT_EQ(Printed("set.prn"), "via SET");
  EXPECT_FALSE(SetPrinterFile("no_such_dir/x.prn"));
  EXPECT_EQ(PrinterFilePath(), "");
  ASSERT_TRUE(SetPrinterFile("NUL"));
  PrinterOut("dropped");
}

TEST_F(PrinterTest, SinkTakesBytesWithoutAFile) {
  std::string got;
  SetPrinterSink([&](std::string_view b) { got += b; });
  SetDevicePrinter(true);
  xb::CallFunction("DEVPOS", {Value(1), Value(2)});
  xb::CallFunction("DEVOUT", {Value("x")});
  xb::CallFunction("__EJECT");
  SetPrinterSink(nullptr);
  EXPECT_EQ(got, "\r\n  x\f");

  // Neither a file nor a sink: an error, never output lost in silence.
  try {
    PrinterOut("lost?");
    ADD_FAILURE() << "no error";
  } catch (const xb::UnhandledError& e) {
    EXPECT_EQ(e.error->genCode, xb::EG_PRINT);
  }
}

TEST_F(PrinterTest, AFailedWriteIsAnErrorNotSilence) {
  ASSERT_TRUE(SetPrinterFile("/dev/full"));
  PrinterOut("x");
  EXPECT_THROW(PrinterNewLine(), xb::UnhandledError);   // no handler: the error surfaces

  int calls = 0;
  xb::SetErrorBlock(Value(xb::MakeNativeBlock([&](xb::Args& a) {
    ++calls;
    auto* e = dynamic_cast<xb::ErrorObject*>(a[0].AsObject());
    EXPECT_TRUE(e && e->genCode == xb::EG_WRITE && e->canRetry);
    return Value(false);                                   // the default: go on without the bytes
  })));
  PrinterOut("y");
  PrinterNewLine();
  EXPECT_GE(calls, 1);
  EXPECT_EQ(PRow(), 2);
  ClosePrinter();
  xb::SetErrorBlock(Value());
}

// A print file that another program locks in the moment before the device
// opens it for writing (after any look for locks made before that open) is
// refused and keeps its bytes: the locks are looked for on the descriptor
// the device writes through, and the file is emptied only then.
TEST_F(PrinterTest, AFileLockedJustBeforeItsOpenForWritingKeepsItsBytes) {
  struct Case {
    const char* what;
    bool record_lock;  // else a share lock
    bool there;        // else made by the other program in that moment
  } cases[] = {{"a share lock", false, true},
               {"a record lock", true, true},
               {"made by the other program, then share-locked", false, false}};
  const std::string path = (dir_ / "locked.prn").string();
  std::vector<int> opens = {__NR_openat};
#ifdef __NR_open
  opens.push_back(__NR_open);
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    if (c.there) std::ofstream(path, std::ios::binary) << "kept";
    int held = -1;
    const int rc = xb::testing::StoppedAtCallWhere(
        opens,
        [&](const seccomp_data& call) {
          const std::string what = xb::testing::DescribeCall(call);
          return what.ends_with("locked.prn") && (xb::testing::OpenFlags(call) & O_ACCMODE) != O_RDONLY;
        },
        [&] { return SetPrinterFile("locked.prn") ? 1 : PrinterFileRefused() ? 0 : 2; },
        [&] {
          held = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
          if (!c.there) {
            EXPECT_EQ(::write(held, "kept", 4), 4);
          }
          struct flock fl {};
          fl.l_type = F_WRLCK;
          fl.l_whence = SEEK_SET;
          fl.l_start = 1'000'000'001;
          fl.l_len = 1;
          EXPECT_EQ(c.record_lock ? ::fcntl(held, F_OFD_SETLK, &fl) : ::flock(held, LOCK_SH | LOCK_NB), 0);
        });
    if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's calls";
    ASSERT_NE(rc, 90) << "the child never opened the file for writing";
    EXPECT_EQ(rc, 0) << "the file was opened for printing";
    EXPECT_EQ(Printed("locked.prn"), "kept");
    ::close(held);
  }
}

// A print file another program holds under a record lock, where the look
// for such locks is refused (an NFS lock service unreachable answers
// ENOLCK), is taken as held: refused, and it keeps its bytes. A print file
// that did not exist is this open's own: the same refusal of either look
// neither refuses it nor leaves an empty file behind.
TEST_F(PrinterTest, ALookForLocksRefusedKeepsAHeldFileAndMakesANewOne) {
  const std::string held_path = (dir_ / "held.prn").string();
  std::ofstream(held_path, std::ios::binary) << "kept";
  const int held = ::open(held_path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 1'000'000'001;
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &fl), 0);
  struct Case {
    const char* name;
    int call;         // refused with ENOLCK: F_OFD_GETLK, or an exclusive flock
    const char* now;  // the file's bytes afterwards
    int rc;           // 1 written, 0 refused
  } cases[] = {
      {"held.prn", __NR_fcntl, "kept", 0},
      {"new1.prn", __NR_fcntl, "x", 1},
      {"new2.prn", __NR_flock, "x", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = xb::testing::Spawn([&] {
      const int call = c.call;
      if (!xb::testing::AnswerSystemCalls({call}, [call](const seccomp_data& sc) {
            const bool look = call == __NR_fcntl ? sc.args[1] == F_OFD_GETLK : (sc.args[1] & LOCK_EX) != 0;
            return look ? ENOLCK : 0;
          }))
        return 77;
      if (!SetPrinterFile(c.name)) return PrinterFileRefused() ? 0 : 2;
      PrinterOut("x");
      ClosePrinter();
      return 1;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(Printed(c.name), c.now);
  }
  ::close(held);
}

// A print file named by a symbolic link is refused as the name the link
// leads to would be, link after link, even where nothing stands there yet:
// no table is made as a print file. A relative target is taken from its
// link's directory, where a link to a file of another name is made.
TEST_F(PrinterTest, APrintFileNamedByALinkIsTheNameItLeadsTo) {
  fs::create_directories(dir_ / "sub");
  fs::create_symlink(dir_ / "CUST.DBF", dir_ / "CUST.PRN");
  fs::create_symlink("B.PRN", dir_ / "sub" / "A.PRN");
  fs::create_symlink("CUST.NTX", dir_ / "sub" / "B.PRN");
  std::ofstream(dir_ / "B.PRN") << "not the link's";  // where a target taken from here would lead
  fs::create_symlink("NEW.TXT", dir_ / "sub" / "OUT.PRN");
  struct Case {
    const char* what;
    const char* name;
    const char* leads_to;  // relative to the test's directory
    bool refused;
  } cases[] = {
      {"a table not made yet", "CUST.PRN", "CUST.DBF", true},
      {"link after link, relative, to an index", "sub/A.PRN", "sub/CUST.NTX", true},
      {"a print file not made yet", "sub/OUT.PRN", "sub/NEW.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir_ / c.name).string();
    EXPECT_EQ(xb::CheckOutputFile(path), c.refused ? xb::OutputRefusal::kDataFile : xb::OutputRefusal::kNone);
    EXPECT_EQ(SetPrinterFile(c.name), !c.refused);
    EXPECT_EQ(PrinterFileRefused(), c.refused);
    if (!c.refused) PrinterOut("x");
    ClosePrinter();
    EXPECT_EQ(fs::exists(dir_ / c.leads_to), !c.refused);
  }
  EXPECT_EQ(Printed("sub/NEW.TXT"), "x");
  EXPECT_EQ(Printed("B.PRN"), "not the link's");
}

// A print file whose close fails (EIO, as a network file system reports at
// the close a write-back it could not make) raises the write error a failed
// flush raises; the file is closed all the same.
TEST_F(PrinterTest, AFailedCloseIsAWriteError) {
  const pid_t pid = xb::testing::Spawn([&] {
    if (!xb::testing::AnswerSystemCalls({__NR_close}, [](const seccomp_data& sc) {
          return xb::testing::DescriptorPath(sc.args[0]).ends_with("/late.prn") ? EIO : 0;
        }))
      return 77;
    if (!SetPrinterFile("late.prn")) return 3;
    PrinterOut("x");
    try {
      ClosePrinter();
    } catch (const xb::UnhandledError& e) {
      return e.error->genCode == xb::EG_WRITE && PrinterFilePath().empty() ? 0 : 4;
    }
    return 1;
  });
  const int rc = xb::testing::WaitFor(pid);
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
  EXPECT_EQ(rc, 0) << (rc == 1 ? "closed in silence" : "failed otherwise");
}

// A print file still open as the run ends is written and closed then, as
// the tables are: no error handler is asked there, and a write or a close
// that fails goes to standard error and the exit status, not to nobody (the
// C library's flush at the process's exit, whose failure no one sees).
TEST_F(PrinterTest, APrintFileLeftOpenIsClosedAtTheEndOfTheRun) {
  struct Case {
    const char* what;
    int call;  // the call that fails on the print file, 0 for none
    int err;
  } cases[] = {{"nothing fails", 0, 0}, {"the disk full", __NR_write, ENOSPC}, {"the close fails", __NR_close, EIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string errors = (dir_ / "stderr.txt").string();
    fs::remove(dir_ / "late.prn");
    const pid_t pid = xb::testing::Spawn([&] {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 2;
      ::close(fd);
      if (c.call && !xb::testing::AnswerSystemCalls({c.call}, [&](const seccomp_data& sc) {
            if (!xb::testing::DescriptorPath(sc.args[0]).ends_with("/late.prn")) return 0;
            return c.call == __NR_close ? xb::testing::CloseFailing(sc, c.err) : c.err;
          }))
        return 77;
      const int code = xb::RunProgram([] {
        if (SetPrinterFile("late.prn")) PrinterOut("x");
      });
      std::fflush(nullptr);  // as the process's exit does
      return code;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!c.call) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(said, "");
      EXPECT_EQ(Printed("late.prn"), "x");
      continue;
    }
    EXPECT_EQ(rc, 1);
    EXPECT_NE(said.find("/late.prn: Write error"), std::string::npos) << said;
  }
}

TEST_F(PrinterTest, PortIsReadyWhenItsDeviceTakesOutput) {
  const char* saved = std::getenv("QORADM_LPT");
  std::string keep = saved ? saved : "";
  setenv("QORADM_LPT", "/dev/null", 1);
  EXPECT_TRUE(PortReady());
  EXPECT_TRUE(xb::CallFunction("ISPRINTER", {}).AsLogical());
  setenv("QORADM_LPT", "/nonexistent/lp0", 1);
  EXPECT_FALSE(PortReady());
  if (saved) setenv("QORADM_LPT", keep.c_str(), 1);
  else unsetenv("QORADM_LPT");
}
