// The error handler in a whole run: installed before the body, driven by
// keys through the real dialog on the headless console.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "util/errorsys.h"
#include "util/errorsys_fixture.h"
#include "xbase/dbf_table.h"
#include "xbase/expr.h"
#include "xbase/process_test_util.h"
#include "xbase/runtime.h"
#include "xbase/syscall_trap.h"

namespace qor::testing {
namespace {

using xb::Value;
using xb::con::K_ENTER;
using xb::con::K_RIGHT;

// Exit procedures stay registered for the whole test program, so the one
// these tests watch counts in a static.
int& ExitRuns() {
  static int runs = 0;
  return runs;
}
const xb::ExitRegistrar kWatch("ERRSYS_TEST_EXIT", [] { ++ExitRuns(); });

class ErrorSysProgramTest : public ErrorSysTest {
 protected:
  void SetUp() override {
    ErrorSysTest::SetUp();
    ExitRuns() = 0;
    // The real dialog, its texts recorded on the way.
    const xb::FunctionEntry* real = xb::FindFunction("MYALERT");
    ASSERT_NE(real, nullptr);
    xb::NativeFunction real_fn = real->fn;
    Stand("MYALERT", [this, real_fn](xb::Args& a) {
      dialogs.push_back(a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : "");
      return real_fn(a);
    });
  }
};

TEST_F(ErrorSysProgramTest, DivisionByZeroGoesOnAndATextPlusANumberEndsTheRunWithAReport) {
  LogIn("ADMIN", 9);
  Value quotient;
  bool went_on = false;
  // The log message, "Wydruk" (the second button), the report message.
  term->Keys({K_ENTER, K_RIGHT, K_ENTER, K_ENTER});
  int code = xb::RunProgram([&] {
    xb::CallFrame main("MAIN", 3);
    xb::con::WriteAt(2, 0, "PROGRAM TESTOWY", 0x07);
    quotient = xb::EvalText("10 / 0");
    main.SetLine(5);
    xb::CallFrame licz("LICZ", 9);
    xb::EvalText("1 + 'a'");
    went_on = true;
  });
  EXPECT_EQ(code, 1);  // the fatal error: a failed run
  ASSERT_TRUE(quotient.IsNumber());
  EXPECT_EQ(quotient.AsNumber(), 0);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(ExitRuns(), 1);
  EXPECT_EQ(cleared, std::vector<std::string>{"ADMIN/9"});
  EXPECT_EQ(term->Pending(), 0u);  // every key went to the dialogs

  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0], "Opis błędu zapisany w ERRORLOG");
  EXPECT_EQ(dialogs[1], "Te informacje wraz z opisem wykonywanej operacji;przekaż do firmy " + SupplierName() +
                            ":;;Argument error + (Błąd BASE/1081); (DOS 0);;LICZ                  (9)   "
                            ";MAIN                  (5)   ");
  EXPECT_EQ(dialogs[2], "Opis błędu wysłany do: ERRORS.TXT");

  // The row of the error table.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(30);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\ERRORLOG.DBF", "LOG", true, true));
  xb::WorkArea* log = wa.CurrentArea();
  ASSERT_EQ(log->LastRec(), 1u);
  log->GoTo(1);
  auto field = [&](const char* n) { return log->GetField(log->FieldIndex(n)).AsText(); };
  EXPECT_EQ(field("ERROR"), "BASE/1081 (1)       ");
  EXPECT_EQ(field("LOCATION"), "LICZ       (9)      ");
  EXPECT_EQ(field("OPERATION"), "+ Argument error" + std::string(24, ' '));

  // The text report: the same report as the memo, then a form feed.
  std::string text = ReadFile(Work("ERRORS.TXT"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\f');
  const std::string args = "\r\nArguments:\r\n         1   Numeric: 1\r\n         2 Character: a\r\n";
  const std::string stack = "CallStack:\r\n  0. LICZ        (9)   \r\n  1. MAIN        (5)   \r\n";
  EXPECT_NE(text.find(args + stack), std::string::npos);
  // The screen as the program left it, not the dialog.
  EXPECT_NE(text.find("\r\nPROGRAM TESTOWY" + std::string(65, ' ') + "\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Koniec"), std::string::npos);
  std::string memo = log->GetField(log->FieldIndex("MEMO")).AsText();
  EXPECT_NE(memo.find(args + stack), std::string::npos);
}

TEST_F(ErrorSysProgramTest, PrinterErrorRedirectedToAFileAndTheRunGoesOn) {
  bool went_on = false;
  // "Do zbioru", then the file name.
  term->Keys({K_RIGHT, K_ENTER}).Type("lista").Key(K_ENTER);
  int code = xb::RunProgram([&] {
    xb::con::SetPrinterOn(true);
    xb::con::QOut({Value("WIERSZ 1")});
    xb::con::SetPrinterOn(false);
    xb::con::ClosePrinter();
    went_on = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(went_on);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], "BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)");
  EXPECT_NE(ReadFile(Work("LISTA.PRN")).find("WIERSZ 1"), std::string::npos);
  EXPECT_EQ(term->Pending(), 0u);
}

TEST_F(ErrorSysProgramTest, LeavingAfterAPrinterErrorRemovesTheLoginRecord) {
  LogIn("ADMIN", 9);
  bool went_on = false;
  term->Keys({K_RIGHT, K_RIGHT, K_ENTER});  // "Wyjście z modułu"
  int code = xb::RunProgram([&] {
    xb::con::SetPrinterOn(true);
    xb::con::QOut({Value("WIERSZ 1")});
    went_on = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(ExitRuns(), 1);
  EXPECT_EQ(cleared, std::vector<std::string>{"ADMIN/9"});
}

// "Wyjście z modułu" writes and closes the tables as the run's end does:
// a table that cannot be written or closed then is told on standard error,
// naming it, and the run's exit status says it failed. The tables written
// hold their records.
TEST_F(ErrorSysProgramTest, LeavingAfterAPrinterErrorTellsATableThatCannotBeWrittenAndFailsTheRun) {
  struct Case {
    const char* what;
    const char* call;  // the calls of T.DBF that fail (FailingCallsOf)
    int err;
  } cases[] = {
      {"the table's close fails", "close", EIO},
      {"the disk full", "grow", ENOSPC},
  };
  const std::string dir = std::filesystem::canonical(root + "/work").string();
  const std::string table = dir + "/T.DBF", other = dir + "/O.DBF", errors = dir + "/stderr.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& t : {table, other}) {
      std::filesystem::remove(t);
      ASSERT_TRUE(xb::DbfTable::Create(t, {{"NAME", 'C', 10, 0}}).ok());
    }
    term->Keys({K_RIGHT, K_RIGHT, K_ENTER});  // "Wyjście z modułu"
    pid_t pid = xb::testing::Spawn([&] {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 2;
      ::close(fd);
      if (!xb::testing::FailingCallsOf(c.call, table, c.err)) return 3;
      return xb::RunProgram([&] {
        // 50 appends held in each of two exclusive tables.
        xb::WorkAreas& wa = xb::WorkAreas::Get();
        for (const auto& [area, name] : {std::pair{5, "T.DBF"}, std::pair{6, "O.DBF"}}) {
          wa.Select(area);
          if (!wa.Use(false, name, "", false, false)) return;
          for (int i = 0; i < 50; ++i) {
            wa.CurrentArea()->Append();
            wa.CurrentArea()->PutField(0, Value("r" + std::to_string(i)));
          }
        }
        xb::con::SetPrinterOn(true);
        xb::con::QOut({Value("WIERSZ 1")});
      });
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 1);
    const std::string said = ReadFile(errors);
    EXPECT_NE(said.find("qoradm: " + table + ": Write error"), std::string::npos) << said;
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(7);
    ASSERT_TRUE(wa.Use(false, "O.DBF", "", true, true));
    EXPECT_EQ(wa.CurrentArea()->LastRec(), 50u);
    if (std::string(c.call) == "close") {
      ASSERT_TRUE(wa.Use(false, "T.DBF", "", true, true));
      EXPECT_EQ(wa.CurrentArea()->LastRec(), 50u);
    }
    wa.Close(7);
  }
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// An operating-system error of the table engine reaches the message and the
// error table with its Windows code and text.
TEST_F(ErrorSysProgramTest, MissingTableIsFatalWithItsOperatingSystemText) {
  term->Keys({xb::con::K_ENTER, xb::con::K_ENTER});  // the log message, "Koniec"
  int code = xb::RunProgram([&] {
    xb::CallFrame main("OTWORZ", 4);
    xb::WorkAreas::Get().Use(true, "BRAK.DBF", "", true, false);
  });
  EXPECT_EQ(code, 1);
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_NE(dialogs[1].find(";Nie znaleziono zbioru. (DOS 2);;OTWORZ"), std::string::npos) << dialogs[1];
  EXPECT_FALSE(std::filesystem::exists(Work("ERRORS.TXT")));

  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(30);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\ERRORLOG.DBF", "LOG", true, true));
  xb::WorkArea* log = wa.CurrentArea();
  log->GoTo(1);
  std::string error = log->GetField(log->FieldIndex("ERROR")).AsText();
  EXPECT_EQ(error, "DBFNTX/1021 (21)2 DO");  // cut to the field
  EXPECT_EQ(log->GetField(log->FieldIndex("LOCATION")).AsText(), "OTWORZ     (4)      ");
}

// An index found damaged after its open ends the run: the message names the
// index in the installation's form beside its Linux path, and the process
// (a child here, as the program would be) ends with a non-zero status.
TEST_F(ErrorSysProgramTest, ADamagedIndexEndsTheRunNamingItWithAFailureStatus) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  xb::CallFunction("DBCREATE", {Value("\\ZQ\\INSTAL\\KLI.DBF"),
                    Value::FromItems({Value::FromItems({Value("NAZWA"), Value("C"), Value(10), Value(0)})})});
  wa.Select(40);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\KLI.DBF", "KLI", false, false));
  for (const char* n : {"B", "A", "C"}) {
    xb::CallFunction("DBAPPEND");
    xb::CallFunction("FIELDPUT", {Value(1), Value(n)});
  }
  xb::CallFunction("ORDCREATE", {Value("\\ZQ\\INSTAL\\KLIN.NTX"), Value(), Value("NAZWA")});
  wa.Close(40);
  // The root page's key count far beyond what a page holds.
  const std::string ntx = root + "/ZQ/INSTAL/KLIN.NTX";
  {
    std::fstream f(ntx, std::ios::binary | std::ios::in | std::ios::out);
    char root_at[4];
    f.seekg(4);
    f.read(root_at, 4);
    uint32_t page = static_cast<unsigned char>(root_at[0]) | static_cast<unsigned char>(root_at[1]) << 8 |
                    static_cast<unsigned char>(root_at[2]) << 16 | static_cast<unsigned char>(root_at[3]) << 24;
    f.seekp(page);
    f.write("\xFF\x7F", 2);
  }
  term->Keys({K_ENTER, K_ENTER});  // the log message, "Koniec"
  const std::string out = Work("fatal.txt");
  pid_t pid = xb::testing::Spawn([&] {
    int code = xb::RunProgram([&] {
      xb::CallFrame main("SZUKAJ", 7);
      xb::WorkAreas& w = xb::WorkAreas::Get();
      w.Select(40);
      w.Use(false, "\\ZQ\\INSTAL\\KLI.DBF", "KLI", true, false);
      xb::CallFunction("ORDLISTADD", {Value("\\ZQ\\INSTAL\\KLIN.NTX")});
      xb::CallFunction("DBSEEK", {Value("B")});
    });
    std::ofstream(out) << (dialogs.size() > 1 ? dialogs[1] : std::string("no fatal message"));
    return code;
  });
  EXPECT_EQ(xb::testing::WaitFor(pid), 1);
  std::ifstream in(out);
  std::string message((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(message.find("\\ZQ\\INSTAL\\KLIN.NTX (" + ntx + ")"), std::string::npos) << message;
  EXPECT_NE(message.find("DBFNTX"), std::string::npos) << message;
}

}  // namespace
}  // namespace qor::testing
