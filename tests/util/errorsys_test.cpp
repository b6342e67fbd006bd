// The error texts, the error report, guarded execution and the handler's
// answers, called directly.
#include "util/errorsys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdlib>

#include "console/screen.h"
#include "util/errorsys_fixture.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/lock.h"
#include "xbase/runtime.h"
#include "xbase/temp_root.h"

namespace qor::testing {
namespace {

using xb::Value;

// Converts the CP852 bytes that the error functions return into UTF-8, so that expectations can be
// written as ordinary UTF-8 literals.
std::string U(const std::string& cp852) { return xb::ToUtf8(cp852); }

// The code table has gaps. Codes 14, 37 to 49, 73 to 79 and 81 give "; Zarezerwowane.", code 0
// gives an empty text, and codes past the table (89, 99) or below zero give "Nierozpoznany błąd.".
TEST(ErrDosDescTest, TextsReservedCodesAndUnknownCodes) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "Niepoprawny numer funkcji."},
      {3, "Błędna scieżka dostępu."},
      {13, "Niepoprawne dane."},
      {14, "; Zarezerwowane."},
      {15, "Błednie wskazano napęd."},
      {32, "Zbiór w użyciu z innego stanowiska (sharing)."},
      {36, "Przepełnienie bufora podziału zbiorów - (sharing)."},
      {37, "; Zarezerwowane."},
      {49, "; Zarezerwowane."},
      {50, "Nieobsłużone żądanie sieciowe."},
      {72, "Skierowanie drukarki lub dysku wstrzymane."},
      {73, "; Zarezerwowane."},
      {79, "; Zarezerwowane."},
      {80, "Zbiór istnieje."},
      {81, "; Zarezerwowane."},
      {82, "Błąd dostępu do katalogu."},
      {88, "Błędne dane sieci."},
      {89, "Nierozpoznany błąd."},
      {99, "Nierozpoznany błąd."},
      {-5, "Nierozpoznany błąd."},
  };
  for (const Case& c : cases) {
    // Expectations go through xb::Cp852 because ErrDosDesc answers in CP852 bytes, not UTF-8.
    EXPECT_EQ(ErrDosDesc(c.code), xb::Cp852(c.text)) << c.code;
    // The same table is reached through the function registry, the way a program calls ERRDOSDESC
    // by name, and it must give byte-identical texts.
    EXPECT_EQ(xb::CallFunction("ERRDOSDESC", {Value(c.code)}).AsText(), xb::Cp852(c.text)) << c.code;
  }
  // Empty or no code at all.
  EXPECT_EQ(xb::CallFunction("ERRDOSDESC", {Value()}).AsText(), "");
}

TEST(ErrorTextsTest, TypeDescriptionAndOperatingSystemPart) {
  // Arguments in order: general code, subcode, description, operation, subsystem. ErrType joins
  // the subsystem and subcode with '/', and ErrDesc joins description, file name and operation
  // with spaces.
  auto e = xb::MakeError(xb::EG_OPEN, 1001, "Open error", "DBUSEAREA", "DBFNTX");
  e->filename = "C:\\ZQ\\KLIENCI.DBF";
  e->osCode = 32;
  // With no severity set, the word is the one severity 2 gives.
  EXPECT_EQ(U(ErrType(*e)), "Błąd DBFNTX/1001");
  EXPECT_EQ(ErrDesc(*e), "Open error C:\\ZQ\\KLIENCI.DBF DBUSEAREA");
  // The leading ';' is the separator the dialog texts use between lines. The OS text for code 32
  // is followed by the code itself in "(DOS n)".
  EXPECT_EQ(U(ErrDos(*e)), ";Zbiór w użyciu z innego stanowiska (sharing). (DOS 32)");

  struct Case {
    int severity;
    const char* word;
  } cases[] = {{1, "Ostrzeżenie"}, {2, "Błąd"}, {3, "Błąd krytyczny"}, {0, "Sytuacja"}, {7, "Sytuacja"}};
  for (const Case& c : cases) {
    e->severity = c.severity;
    EXPECT_EQ(U(ErrType(*e)), std::string(c.word) + " DBFNTX/1001");
  }
  // With no file name or operation, ErrDesc is the description alone. Code 0 has an empty text,
  // which leaves "; " before "(DOS 0)".
  auto plain = xb::MakeError(xb::EG_ZERODIV, 1340, "Zero divisor");
  EXPECT_EQ(ErrDesc(*plain), "Zero divisor");
  EXPECT_EQ(U(ErrDos(*plain)), "; (DOS 0)");
}

// HostPathNote answers " (<linux path>)" for a stored DOS-style path that resolves under the root,
// and an empty text otherwise.
TEST(ErrorTextsTest, HostPathNoteNamesTheLinuxPathOfAStoredPath) {
  // The previous root and working directory are kept so the cleanup below can put both back for
  // the tests that follow.
  const std::string root = xb::testing::MakeTempRoot("qor_note");
  const std::string old_root = xb::RootDir();
  const std::filesystem::path old_cwd = xb::testing::EnterTempRoot(root);
  // The folder is created as "Instal", yet the expected note for the lowercase stored path reads
  // INSTAL.
  std::filesystem::create_directories(root + "/ZQ/Instal");
  // Another drive is the folder of its letter; existing folders keep their case.
  EXPECT_EQ(HostPathNote("D:\\UZ\\PIOTR\\EXPL"), " (" + root + "/D/UZ/PIOTR/EXPL)");
  // A path without a drive letter is placed directly under the root, in upper case.
  EXPECT_EQ(HostPathNote("\\zq\\instal\\NOWY"), " (" + root + "/ZQ/INSTAL/NOWY)");
  // A path that maps to none (a network share) is named as it is, with no note.
  EXPECT_EQ(HostPathNote("\\\\SERWER\\UDZIAL"), "");
  // The working directory and the root are restored before the removal, so the process is not left
  // inside a deleted directory.
  std::filesystem::current_path(old_cwd);
  xb::SetRoot(old_root);
  std::filesystem::remove_all(root);
}

// Every section of the report is checked line by line, with each helper it reads given a fixed
// answer.
TEST_F(ErrorSysTest, ReportSectionsForAnErrorWithArguments) {
  // Parameters 7 and 9 become the header lines under the first stars. Parameter 8's empty text
  // leaves no line in the expected header.
  Stand("SETDRVRPAR", [](xb::Args& a) {
    switch (static_cast<int>(a[0].AsNumber())) {
      case 7: return Value("FIRMA SP. Z O.O.");
      case 8: return Value("");
      case 9: return Value("00-001 Warszawa");
      default: return Value();
    }
  });
  // The level appears as "Uprawnienia:2". A later test shows 6 when no user is logged in.
  Stand("USER_LEVEL", [](xb::Args&) { return Value(2); });
  Stand("VERSION", [](xb::Args&) { return Value("Qor 1.0"); });
  // NS, NSS and NSSS are joined with '/' on the Module line; INTERNAL and DATETIME together form
  // Mod.version.
  Stand("TCFGNS", [](xb::Args&) { return Value("Qor"); });
  Stand("TCFGNSS", [](xb::Args&) { return Value("Administrator"); });
  Stand("TCFGNSSS", [](xb::Args&) { return Value("Administrator systemu"); });
  Stand("TCFGINTERNAL", [](xb::Args&) { return Value("1.2"); });
  Stand("TCFGDATETIME", [](xb::Args&) { return Value("05.01.26 10:00"); });
  Stand("TCFGLIBINTERNAL", [](xb::Args&) { return Value("615.005"); });
  Stand("TCFGLIBDATETIME", [](xb::Args&) { return Value("11.03.23 09:05"); });
  // ERRRETFILE n gives the table name of area n, and the Databases section lists only areas with a
  // name. Area 2's trailing spaces are trimmed, and area 7 is listed by name alone because no
  // table is open there.
  Stand("ERRRETFILE", [](xb::Args& a) {
    int n = static_cast<int>(a[0].AsNumber());
    return Value(n == 2 ? "KLIENCI.DBF  " : n == 7 ? "NOWY.DBF" : "");
  });
  // The variable is echoed on the CLIPPER line of the environment section and is unset at the end
  // of the test.
  setenv("CLIPPER", "F100", 1);

  // A table in area 2 at record 2 of 3, the current area.
  ASSERT_TRUE(xb::CallFunction("DBCREATE", {Value("KLIENCI.DBF"),
                                            Value::FromItems({Value::FromItems({Value("NAZWA"), Value("C"), Value(10), Value(0)})})})
                  .AsLogical());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // Area 2 holds the table at record 2 of 3, which the report shows as "KLI 2/3" after the "-->"
  // marker of the current area.
  wa.Select(2);
  ASSERT_TRUE(wa.Use(false, "KLIENCI.DBF", "KLI", false, false));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(wa.CurrentArea()->Append());
  wa.CurrentArea()->GoTo(2);
  // The screen dump gives row 0 as this text padded to 80 columns (13 + 67).
  xb::con::WriteAt(0, 0, "EKRAN TESTOWY", 0x07);

  auto inner = xb::MakeError(xb::EG_NOVAR, 1003, "Variable does not exist");
  auto e = xb::MakeError(xb::EG_ARG, 1081, "Argument error", "+");
  // Each argument shows one type's form in the report. The 50-character text is cut to 40, and the
  // numeric keeps its width 5 with 2 decimals, giving "12.50".
  e->args = Value::FromItems({Value(), Value::Date(xb::DayFromDate(2026, 1, 5)), Value(xb::ObjectRef(inner)),
                              Value(std::string(50, 'x')), Value::Memo("notatka"), Value(12.5, 5, 2), Value(true),
                              Value::NewArray(3), Value(xb::MakeNativeBlock([](xb::Args&) { return Value(); }))});
  // A known moment carries the last key, the cursor row and column, and the call stack listed
  // innermost first.
  ErrorMoment at;
  at.known = true;
  at.last_key = 13;
  at.row = 3;
  at.col = 7;
  at.stack = {{"LICZ", 42}, {"MAIN", 7}};

  // The report ends in CRLF and has no form feed; the form feed belongs to the ERRORS.TXT copy, as
  // a later test shows.
  std::string report = ErrorReport(*e, at);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  EXPECT_EQ(report.find('\f'), std::string::npos);
  std::vector<std::string> lines = Lines(report);
  const std::string stars(70, '*');
  std::vector<std::string> expected = {
      stars,
      "FIRMA SP. Z O.O.",
      "00-001 Warszawa",
      "Uprawnienia:2",
      stars,
      "Compiler:    Qor 1.0",
      "Date:        01/05/26 10:05:07",
      "Module:      Qor/Administrator/Administrator systemu",
      "Mod.version: 1.2 05.01.26 10:00",
      "Lib.version: 615.005 11.03.23 09:05",
      "Severity:    Error",
      "Subsystem:   BASE",
      "subCode:     1081",
      "genCode:     1",
      "fileName:    ",
      "osCode:      0 ",
      "Desctiption: Argument error",
      "Operation:   +",
      "Arguments:",
      "         1       NIL",
      "         2      Date: 20260105",
      "         3    Object: ERROR",
      "         4 Character: " + std::string(40, 'x'),
      "         5      Memo: notatka",
      "         6   Numeric: 12.50",
      "         7   Logical  (.T.)",
      "         8     Array  (3)",
      "         9     Block",
      "CallStack:",
      "  0. LICZ        (42)  ",
      "  1. MAIN        (7)   ",
      stars,
      "Databases:    (current: 2)",
      "-->  2. KLI 2/3[0]               KLIENCI.DBF",
      "     7.                          NOWY.DBF",
      stars,
      "curDir:      work",
  };
  // The minimum is the fixed lines, plus six environment lines, plus one line of stars, plus 25
  // screen rows.
  ASSERT_GE(lines.size(), expected.size() + 6 + 1 + 25);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
  size_t env = expected.size();
  // Free space varies by machine, so only the prefix and the presence of some figure are checked.
  EXPECT_EQ(lines[env].rfind("diskSpace:   ", 0), 0u);
  EXPECT_GT(lines[env].size(), 13u);  // digits, or stars when the figure does not fit the picture
  EXPECT_EQ(lines[env + 1].rfind("Memory:      ", 0), 0u);
  // Five figures on the Memory line, joined by four '/'.
  EXPECT_EQ(std::count(lines[env + 1].begin(), lines[env + 1].end(), '/'), 4);
  EXPECT_EQ(lines[env + 2], "CLIPPER:     F100");
  // The result of canOpen depends on the host, so only its label is checked.
  EXPECT_EQ(lines[env + 3].rfind("canOpen:     ", 0), 0u);
  EXPECT_EQ(lines[env + 4], "lastKey:     13");
  EXPECT_EQ(lines[env + 5], "cursorPos:   3,7");
  EXPECT_EQ(lines[env + 6], stars);
  EXPECT_EQ(lines[env + 7], "EKRAN TESTOWY" + std::string(67, ' '));
  // Exactly one full screen of 25 rows closes the report.
  EXPECT_EQ(lines.size(), env + 7 + 25);
  unsetenv("CLIPPER");
}

TEST_F(ErrorSysTest, ReportWithoutArgumentsOrStackAndAnUnknownMoment) {
  auto e = xb::MakeError(xb::EG_WRITE, 1011, "Write error", "DBCOMMIT", "DBFNTX");
  // A catastrophic severity is named "Catastrophic Error" on the Severity line.
  e->severity = xb::ES_CATASTROPHIC;
  e->filename = "C:\\ZQ\\X.DBF";
  e->osCode = 112;
  ErrorMoment at;  // nothing known
  std::vector<std::string> lines = Lines(ErrorReport(*e, at));
  const std::string stars(70, '*');
  auto find = [&](const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return i;
    return lines.size();
  };
  // Lines are located by prefix because the header above Severity varies with the helpers this
  // test leaves alone.
  size_t sev = find("Severity:");
  ASSERT_LT(sev + 7, lines.size());
  EXPECT_EQ(lines[sev], "Severity:    Catastrophic Error");
  // The file name is preceded by a space after the label column, so five spaces appear here
  // against four on an empty name.
  EXPECT_EQ(lines[sev + 4], "fileName:     C:\\ZQ\\X.DBF");
  // A non-zero code is followed by its text from ErrDosDesc.
  EXPECT_EQ(U(lines[sev + 5]), "osCode:      112 Brak miejsca na dysku.");
  // No arguments, no stack: a line of stars each, then the work-area section's own.
  EXPECT_EQ(lines[sev + 8], stars);
  EXPECT_EQ(lines[sev + 9], stars);
  EXPECT_EQ(lines[sev + 10], stars);
  EXPECT_EQ(lines[sev + 11], "Databases:    (current: 1)");
  // An unknown moment prints "Unknown" for the key and for both cursor coordinates.
  EXPECT_EQ(lines[find("lastKey:")], "lastKey:     Unknown");
  EXPECT_EQ(lines[find("cursorPos:")], "cursorPos:   Unknown,Unknown");
  // No session user: no right at all.
  EXPECT_EQ(lines[find("Uprawnienia:")], "Uprawnienia:6");
}

TEST(ErrorLogFieldsTest, ErrorLocationAndOperationTexts) {
  // EG_OPEN appears as general code 21 in the log text.
  auto e = xb::MakeError(xb::EG_OPEN, 1001, "Open error", "DBUSEAREA", "DBFNTX");
  e->osCode = 32;
  // A non-zero OS code adds the code, "DOS" and its text in parentheses after the general code.
  EXPECT_EQ(U(ErrorLogErrorText(*e)), "DBFNTX/1001 (21)32 DOS(Zbiór w użyciu z innego stanowiska (sharing).)");
  e->osCode = 0;
  EXPECT_EQ(ErrorLogErrorText(*e), "DBFNTX/1001 (21)");
  // The operation comes before the description; when the operation is empty, the description
  // stands alone.
  EXPECT_EQ(ErrorLogOperation(*e), "DBUSEAREA Open error");
  e->operation.clear();
  EXPECT_EQ(ErrorLogOperation(*e), "Open error");

  ErrorMoment at;
  EXPECT_EQ(ErrorLogLocation(at), "           (0)");
  at.stack = {{"ZAPISZ", 120}, {"MAIN", 3}};
  // Only the innermost frame is named: "ZAPISZ" padded to 11 columns, then the line in
  // parentheses.
  EXPECT_EQ(ErrorLogLocation(at), "ZAPISZ     (120)");
}

// --- Guarded execution ---------------------------------------------------

TEST_F(ErrorSysTest, GuardedExecutionHandsBackTheErrorAndRestoresTheBlock) {
  // If an error escaped ErrExecute to this global block, the failing call would yield 99 rather
  // than the error object.
  Value outer = Value(xb::MakeNativeBlock([](xb::Args&) { return Value(99); }));
  xb::SetErrorBlock(outer);

  // Success: the value is stored, NIL returned.
  Value result("old");
  // ArgList owns the values, and the view passes them on to each block call below.
  xb::ArgList args{Value(4)};
  xb::Args view = args.View();
  Value block = xb::EvalText("{|n| n * 2}");
  // On success ErrExecute returns NIL, writes the block's value through the pointer (4 * 2 = 8),
  // and puts the global block back.
  EXPECT_TRUE(ErrExecute(&result, block, view).IsNil());
  EXPECT_EQ(result.AsNumber(), 8);
  EXPECT_TRUE(xb::ErrorBlock().ExactlyEquals(outer));

  // An error: the error object comes back, the result is NIL, and the global
  // block never saw it (it would have substituted 99).
  result = Value("old");
  // On failure the error object is returned, the output is set to NIL, and the outer block stays
  // in place.
  Value err = ErrExecute(&result, xb::EvalText("{|n| n + 'a'}"), view);
  ASSERT_TRUE(err.IsObject());
  auto* e = dynamic_cast<xb::ErrorObject*>(err.AsObject());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->genCode, xb::EG_ARG);
  EXPECT_TRUE(result.IsNil());
  EXPECT_TRUE(xb::ErrorBlock().ExactlyEquals(outer));

  // Nested through the registered name: each level restores what it replaced.
  xb::AssignVar("R", Value());
  // Arguments after the block are passed to it (2 + 3 = 5), and the result reaches R through the @
  // reference.
  Value inner_err = xb::EvalText("ERREXECUTE(@R, {|a, b| a + b}, 2, 3)");
  EXPECT_TRUE(inner_err.IsNil());
  EXPECT_EQ(xb::FindVar("R")->AsNumber(), 5);
  // The inner call catches 1 + 'x' and returns its error object as the outer block's value. The
  // outer call then stores that object in R and itself returns NIL.
  Value nested = xb::EvalText("ERREXECUTE(@R, {|| ERREXECUTE(NIL, {|| 1 + 'x'}) })");
  EXPECT_TRUE(nested.IsNil());  // the inner level caught it
  ASSERT_TRUE(xb::FindVar("R")->IsObject());
  EXPECT_TRUE(xb::ErrorBlock().ExactlyEquals(outer));

  // A BREAK with a value comes back as that value.
  Value broke = ErrExecute(&result, Value(xb::MakeNativeBlock([](xb::Args&) -> Value { throw xb::BreakSignal{Value("stop")}; })), view);
  EXPECT_EQ(broke.AsText(), "stop");
}

TEST_F(ErrorSysTest, S2BCompilesBlocksAndHandsBackCompileErrors) {
  Value err("old");
  // The second argument holds the parameter names, so x is bound to the first value the block is
  // given (41 + 1 = 42).
  Value b = S2B(Value("x + 1"), Value("x"), &err);
  ASSERT_TRUE(b.IsBlock());
  EXPECT_TRUE(err.IsNil());
  EXPECT_EQ(xb::EvalBlock(b, {Value(41)}).AsNumber(), 42);

  // A text that fails to compile gives NIL, with the compile error object written through the
  // third argument.
  EXPECT_TRUE(S2B(Value("x +"), Value("x"), &err).IsNil());
  ASSERT_TRUE(err.IsObject());
  EXPECT_EQ(err.AsObject()->ClassName(), "ERROR");

  struct Case {
    Value text, params;
  } nil_cases[] = {{Value(""), Value("x")}, {Value("   "), Value()}, {Value(5), Value()}, {Value(), Value()}};
  for (const Case& c : nil_cases) {
    err = Value("old");
    EXPECT_TRUE(S2B(c.text, c.params, &err).IsNil());
    EXPECT_TRUE(err.IsNil());
  }
  // Parameters that are not a non-empty text give a block without parameters.
  Value seven = S2B(Value("7"), Value(3), &err);
  ASSERT_TRUE(seven.IsBlock());
  EXPECT_EQ(xb::EvalBlock(seven).AsNumber(), 7);

  // By name, the error through the third argument.
  xb::AssignVar("E", Value());
  // Called by name, the error comes back through the @E reference.
  Value by_name = xb::EvalText("S2B('y *', 'y', @E)");
  EXPECT_TRUE(by_name.IsNil());
  ASSERT_NE(xb::FindVar("E"), nullptr);
  EXPECT_TRUE(xb::FindVar("E")->IsObject());
}

// --- The handler's answers -----------------------------------------------

TEST_F(ErrorSysTest, SettledErrorsAnswerWithoutAMessage) {
  RecordDialogs();
  // Division by zero is settled with the value 0 and no dialog.
  auto zero = xb::MakeError(xb::EG_ZERODIV, 1340, "Zero divisor", "/");
  Value v = DefError(zero);
  EXPECT_TRUE(v.IsNumber());
  EXPECT_EQ(v.AsNumber(), 0);

  // Only a sharing violation (OS code 32) that allows a default is settled: it answers .F. and
  // sets NETERR, so the caller can test NETERR() and retry.
  auto shared = xb::MakeError(xb::EG_OPEN, 1001, "Open error", "DBUSEAREA", "DBFNTX");
  shared->osCode = 32;
  shared->canDefault = true;
  xb::WorkAreas::Get().SetNetErr(false);
  Value s = DefError(shared);
  EXPECT_TRUE(s.IsLogical() && !s.AsLogical());
  EXPECT_TRUE(xb::WorkAreas::Get().NetErr());

  // A refused append lock that allows a default is settled the same way, with .F. and NETERR set.
  auto append = xb::MakeError(xb::EG_APPENDLOCK, 1024, "Append lock failed", "DBAPPEND", "DBFNTX");
  append->canDefault = true;
  xb::WorkAreas::Get().SetNetErr(false);
  Value a = DefError(append);
  EXPECT_TRUE(a.IsLogical() && !a.AsLogical());
  EXPECT_TRUE(xb::WorkAreas::Get().NetErr());
  // None of the three settled errors shows any dialog.
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(ErrorSysTest, OtherErrorsAreFatalEvenCloseToTheSettledOnes) {
  struct Case {
    int gen, os;
    bool can_default;
  } cases[] = {
      {xb::EG_OPEN, 2, true},          // open error that is not a sharing violation
      {xb::EG_OPEN, 32, false},        // sharing violation with no default
      {xb::EG_APPENDLOCK, 0, false},   // append lock with no default
      {xb::EG_ARG, 0, false},
  };
  for (const Case& c : cases) {
    dialogs.clear();
    RecordDialogs();
    // Answer 1 chooses "Koniec" in the fatal message.
    answer = 1;  // "Koniec"
    auto e = xb::MakeError(c.gen, 1001, "Some error", "OP");
    e->osCode = c.os;
    e->canDefault = c.can_default;
    xb::WorkAreas::Get().SetNetErr(false);
    // The error level is set to 3 beforehand, so reading 1 afterwards shows that the handler
    // itself set it.
    xb::SetErrorLevel(3);
    try {
      DefError(e);
      ADD_FAILURE() << "not fatal: " << c.gen << "/" << c.os;
    } catch (xb::QuitSignal& q) {
      EXPECT_EQ(q.exit_code, 1);  // a failed run
      EXPECT_EQ(xb::ErrorLevel(), 1);
    }
    // A fatal error leaves NETERR as it was.
    EXPECT_FALSE(xb::WorkAreas::Get().NetErr());
    ASSERT_FALSE(dialogs.empty());
    // The recorded dialog text ends with the button labels in brackets, and a fatal message offers
    // Koniec and Wydruk.
    EXPECT_NE(dialogs.back().find("[Koniec] [Wydruk]"), std::string::npos);
  }
}

TEST_F(ErrorSysTest, FatalMessageTextLogRowAndLoginRecord) {
  RecordDialogs();
  LogIn("KOWAL", 9);
  Stand("TCFGNS", [](xb::Args&) { return Value("Qor"); });
  answer = 1;  // "Koniec": no report file
  auto e = xb::MakeError(xb::EG_ARG, 1081, "Argument error", "+");
  e->args = Value::FromItems({Value(1), Value("a")});
  {
    // Frames are pushed outermost first. The message lists them innermost first, each name padded
    // to 22 columns and each line number to a 6-column "(n)" field.
    xb::CallFrame main("MAIN", 12);
    xb::CallFrame licz("LICZ", 34);
    EXPECT_THROW(DefError(e), xb::QuitSignal);
  }
  // The login record of the user and level from LogIn is removed as the run ends.
  EXPECT_EQ(cleared, std::vector<std::string>{"KOWAL/9"});
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0], "Opis błędu zapisany w ERRORLOG");
  std::string name22 = "LICZ" + std::string(18, ' ');
  std::string main22 = "MAIN" + std::string(18, ' ');
  EXPECT_EQ(dialogs[1],
            "Te informacje wraz z opisem wykonywanej operacji;przekaż do firmy " + SupplierName() +
                ":;;Argument error + (Błąd BASE/1081); (DOS 0);;" + name22 + "(34)  ;" + main22 +
                "(12)  " + " [Koniec] [Wydruk]");
  // Choosing "Koniec" writes no report file.
  EXPECT_FALSE(std::filesystem::exists(Work("ERRORS.TXT")));

  // The row in \ZQ\INSTAL\ERRORLOG.DBF.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // Work area 13 is expected to be empty once the handler returns.
  EXPECT_EQ(wa.Area(13), nullptr);  // closed again
  wa.Select(20);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\ERRORLOG.DBF", "LOG", true, true));
  xb::WorkArea* log = wa.CurrentArea();
  ASSERT_EQ(log->LastRec(), 1u);
  log->GoTo(1);
  auto field = [&](const char* n) { return log->GetField(log->FieldIndex(n)); };
  EXPECT_EQ(field("NS").AsText(), "Qor");
  EXPECT_EQ(field("DATE").AsDate(), xb::DayFromDate(2026, 1, 5));
  EXPECT_EQ(field("TIME").AsText(), "10:05:07");
  // ERROR, LOCATION and OPERATION are fixed-width fields: 20, 20 and 40 characters. "+ Argument
  // error" is 16 characters, padded with 24 spaces.
  EXPECT_EQ(field("ERROR").AsText(), "BASE/1081 (1)       ");
  EXPECT_EQ(field("LOCATION").AsText(), "LICZ       (34)     ");
  EXPECT_EQ(field("OPERATION").AsText(), "+ Argument error" + std::string(24, ' '));
  std::string memo = field("MEMO").AsText();
  // The memo holds the same report as the dialog path, beginning with the stars and carrying no
  // form feed.
  EXPECT_EQ(memo.rfind(std::string(70, '*') + "\r\n", 0), 0u);
  EXPECT_NE(memo.find("\r\nArguments:\r\n         1   Numeric: 1\r\n         2 Character: a\r\n"), std::string::npos);
  EXPECT_NE(memo.find("\r\nCallStack:\r\n  0. LICZ        (34)  \r\n  1. MAIN        (12)  \r\n"), std::string::npos);
  EXPECT_EQ(memo.find('\f'), std::string::npos);
}

TEST_F(ErrorSysTest, LongValuesAreCutToTheLogFieldsAndReportsAppend) {
  RecordDialogs();
  // For each error: acknowledge the log message, choose "Wydruk", then acknowledge the message
  // naming the report file.
  answers = {1, 2, 1, 1, 2, 1};  // log message, "Wydruk", report message; twice
  for (int i = 0; i < 2; ++i) {
    // The 60-character description is longer than the OPERATION field, so its cut shows.
    auto e = xb::MakeError(xb::EG_WRITE, 1011, std::string(60, 'd'), "DBCOMMIT", "DBFNTX");
    e->osCode = 5;
    xb::CallFrame deep("A_VERY_LONG_ROUTINE_NAME", 7);
    EXPECT_THROW(DefError(e), xb::QuitSignal);
  }
  EXPECT_EQ(dialogs[2], "Opis błędu wysłany do: ERRORS.TXT");
  std::string text = ReadFile(Work("ERRORS.TXT"));
  ASSERT_FALSE(text.empty());
  // Each report is appended to ERRORS.TXT followed by one form feed, so two errors give two, and
  // the second report starts right after the first form feed.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
  EXPECT_EQ(text.back(), '\f');
  EXPECT_EQ(text.rfind(std::string(70, '*') + "\r\n", 0), 0u);
  EXPECT_NE(text.find("\f" + std::string(70, '*') + "\r\n"), std::string::npos);

  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(20);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\ERRORLOG.DBF", "LOG", true, true));
  xb::WorkArea* log = wa.CurrentArea();
  ASSERT_EQ(log->LastRec(), 2u);
  log->GoTo(2);
  auto field = [&](const char* n) { return log->GetField(log->FieldIndex(n)).AsText(); };
  // The text is cut at 20 characters, so "DOS(...)" ends as " DO".
  EXPECT_EQ(field("ERROR"), "DBFNTX/1011 (24)5 DO");
  // The routine name is cut to 11 characters before "(7)", then the whole is padded to 20.
  EXPECT_EQ(field("LOCATION"), "A_VERY_LONG(7)      ");
  // "DBCOMMIT " is 9 characters, leaving 31 of the description in the 40-character field.
  EXPECT_EQ(field("OPERATION"), "DBCOMMIT " + std::string(31, 'd'));
}

TEST_F(ErrorSysTest, FailuresToRecordTheErrorStillEndTheRun) {
  RecordDialogs();
  // No \ZQ\INSTAL\ directory: no row and no message about it; ERRORS.TXT is a
  // directory: "Błąd zapisu.".
  std::filesystem::remove_all(root + "/ZQ");
  std::filesystem::create_directories(Work("ERRORS.TXT"));
  // 2 chooses "Wydruk", and 1 acknowledges the "Błąd zapisu." that follows, because ERRORS.TXT is
  // a directory.
  answers = {2, 1};
  auto e = xb::MakeError(xb::EG_ARG, 1081, "Argument error", "+");
  EXPECT_THROW(DefError(e), xb::QuitSignal);
  ASSERT_EQ(dialogs.size(), 2u) << dialogs[0];
  // The fatal message comes first, since no "zapisany w ERRORLOG" message precedes it.
  EXPECT_EQ(dialogs[0].rfind("Te informacje", 0), 0u) << dialogs[0];
  EXPECT_EQ(dialogs[1], "Błąd zapisu.");
}

// A full disk (no file may grow at all) when the first error of an
// installation makes ERRORLOG.DBF: nothing is left of it, so the next error,
// with room again, makes it whole and writes its row.
TEST_F(ErrorSysTest, ErrorLogMadeOnAFullDiskLeavesNoShortTable) {
  RecordDialogs();
  answer = 1;  // "Koniec"
  // The file-size limit is set in a child so the parent can check what was left behind and then
  // run with room again.
  pid_t pid = fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    // A soft limit of 0 means no file may grow at all.
    struct rlimit none = {0, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(2);
    // The child exits 0 only if the handler ended the run; it exits 3 if the handler returned, and
    // 2 if the limit could not be set.
    try {
      DefError(xb::MakeError(xb::EG_ARG, 1081, "Argument error", "+"));
    } catch (const xb::QuitSignal&) {
      _exit(0);
    }
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> left;
  // The directory must be empty: no ERRORLOG.DBF and no companion file of it.
  for (auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{});
  // In the parent, without the limit, the table is made and its row is written, which the first
  // dialog confirms.
  EXPECT_THROW(DefError(xb::MakeError(xb::EG_ARG, 1081, "Argument error", "+")), xb::QuitSignal);
  EXPECT_EQ(dialogs[0], "Opis błędu zapisany w ERRORLOG");
}

// ERRORLOG.DBF left short (by a program that found the disk full): the
// first error says so, naming the file; later errors of the run go on
// without the table and without that message.
TEST_F(ErrorSysTest, AShortErrorLogIsReportedOnceByName) {
  RecordDialogs();
  { std::ofstream(root + "/ZQ/INSTAL/ERRORLOG.DBF"); }
  // Counts the dialogs that name the file; after each of the three errors the count must still be
  // 1.
  auto naming = [&] {
    return std::count_if(dialogs.begin(), dialogs.end(),
                         [](const std::string& d) { return d.find("ERRORLOG.DBF") != std::string::npos; });
  };
  answer = 1;  // "Koniec"
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(DefError(xb::MakeError(xb::EG_ARG, 1081, "Argument error", "+")), xb::QuitSignal);
    EXPECT_EQ(naming(), 1) << i;
  }
  // No error of this run writes a row, so the "zapisany w ERRORLOG" message never appears.
  for (const std::string& d : dialogs) EXPECT_EQ(d.find("zapisany w ERRORLOG"), std::string::npos) << d;
  // The short file is left as it was, not remade.
  EXPECT_EQ(std::filesystem::file_size(root + "/ZQ/INSTAL/ERRORLOG.DBF"), 0u);
}

TEST_F(ErrorSysTest, ErrorBeforeTheEnvironmentShowsItsMessageInPlainColours) {
  RecordDialogs();
  answer = 1;
  // No text C_K variable exists before the handler runs, so there are no environment colours to
  // use.
  ASSERT_EQ(xb::FindVar("C_K") && xb::FindVar("C_K")->IsText(), false);
  EXPECT_THROW(DefError(xb::MakeError(xb::EG_NOFUNC, 1001, "Undefined function", "XYZ")), xb::QuitSignal);
  ASSERT_FALSE(dialog_colours.empty());
  // Without those colours, every dialog is drawn in W/N.
  for (const std::string& c : dialog_colours) EXPECT_EQ(c, "W/N");
  // The privates went with the handler.
  EXPECT_TRUE(xb::FindVar("C_K") == nullptr || !xb::FindVar("C_K")->IsText());
}

TEST_F(ErrorSysTest, PrinterErrorRetriesRedirectsOrLeavesTheModule) {
  RecordDialogs();
  LogIn("NOWAK", 4);
  int closed = 0;
  // Counts the calls so that only "Wyjście z modułu" is seen closing the tables.
  Stand("DBCLOSEANY", [&closed](xb::Args&) {
    ++closed;
    return Value();
  });
  auto printer = [] {
    auto e = xb::MakeError(xb::EG_PRINT, 0, "Printer not ready", "PRINTER");
    // A printer error that allows retry and default gets the printer dialog rather than the fatal
    // one.
    e->canRetry = true;
    e->canDefault = true;
    return e;
  };
  // "Powtórzyć" and Esc: retry.
  for (int a : {1, 0}) {
    answer = a;
    Value v = DefError(printer());
    EXPECT_TRUE(v.IsLogical() && v.AsLogical());
  }
  EXPECT_EQ(dialogs.back(),
            "BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie) [Powtórzyć] [Do zbioru] [Wyjście z modułu]");
  // One tone for each of the two dialogs shown.
  EXPECT_EQ(term->Tones(), 2);

  // "Do zbioru": the name asked for, then retry into that file.
  answer = 2;
  // Key 13 is Enter. The typed name is upper-cased and given .PRN in the work directory.
  term->Type("wydr1").Key(13);
  Value v = DefError(printer());
  EXPECT_TRUE(v.AsLogical());
  EXPECT_EQ(xb::con::PrinterFilePath(), Work("WYDR1.PRN"));
  // After the redirection the device is no longer the printer, and the run goes on with no login
  // record removed.
  EXPECT_FALSE(xb::con::DeviceIsPrinter());
  EXPECT_TRUE(cleared.empty());

  // "Wyjście z modułu": tables closed, login record removed, the run ends.
  answer = 3;
  // Answer 3 closes the tables once, removes the login record and ends the run.
  EXPECT_THROW(DefError(printer()), xb::QuitSignal);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(cleared, std::vector<std::string>{"NOWAK/4"});
}

TEST_F(ErrorSysTest, RedirectionDialogDefaultsEmptyNameAndEsc) {
  // C_S and C_R1 supply the colours of the name window; W/B shows as attribute 0x17 below.
  xb::DeclarePublic("C_S") = Value("W/N");
  xb::DeclarePublic("C_R1") = Value("W/B");
  xb::con::SetPrinterOn(true);
  std::vector<std::string> help_asked;
  Stand("GETHELPITEM", [&help_asked](xb::Args& a) {
    help_asked.push_back(a[0].AsText());
    return Value::FromItems({Value(""), Value(0)});
  });
  // F1 asks for the field's help; Enter on the default "NUL": printer output
  // to the null device.
  term->Keys({28 /* F1 */, 13});
  // The field's help key is "_ERRPRFILE". Accepting the default "NUL" sends printer output
  // nowhere, shown by the empty file path.
  PrnRedirect();
  EXPECT_EQ(help_asked, std::vector<std::string>{"_ERRPRFILE"});
  EXPECT_EQ(xb::con::PrinterFilePath(), "");
  EXPECT_NO_THROW(xb::con::PrinterOut("dropped"));  // no "printer not ready"
  // The printer's on/off state is restored after the dialog.
  EXPECT_TRUE(xb::con::PrinterOn());  // the printing state is back

  // An emptied name is refused; Esc then keeps the printer as it was.
  xb::con::SetPrinterFile("");
  // Ctrl+Y empties the field, Enter is refused on the empty name, and Esc leaves the printer file
  // unchanged.
  term->Keys({25 /* Ctrl+Y */, 13, 27});
  PrnRedirect();
  EXPECT_EQ(xb::con::PrinterFilePath(), "");
  // The region under the window is back.
  EXPECT_EQ(term->Line(6).substr(40, 32), std::string(32, ' '));

  // The window while the name is read.
  std::string saved = Window(5, 40, 7, 71, Value(2), Value());
  // The window is drawn with a double frame from its top-left corner in the C_R1 colour.
  EXPECT_EQ(term->Span(5, 40, 3), "╔══");
  EXPECT_EQ(term->CellAt(5, 40).attr, 0x17);  // W/B
  // Restores the region the window saved, so later tests see the screen as before.
  xb::con::RestScreen(5, 40, 7, 71, saved);
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// The table engine's own errors through the installed handler.
TEST_F(ErrorSysTest, TableHeldElsewhereAndRefusedAppendLockSetNetErrQuietly) {
  RecordDialogs();
  // Installs the handler, so errors raised by the table engine reach DefError.
  ErrorSys();
  ASSERT_TRUE(xb::CallFunction("DBCREATE", {xb::Value("KLIENCI.DBF"),
                                            xb::Value::FromItems({xb::Value::FromItems(
                                                {xb::Value("NAZWA"), xb::Value("C"), xb::Value(10), xb::Value(0)})})})
                  .AsLogical());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // Another workstation holds it exclusively (another open file description).
  wa.Select(1);
  // Area 1 opens the table exclusively, so the shared open in area 2 below is refused.
  ASSERT_TRUE(wa.Use(false, "KLIENCI.DBF", "K1", false, false));
  wa.Select(2);
  EXPECT_FALSE(wa.Use(false, "KLIENCI.DBF", "K2", true, false));
  EXPECT_TRUE(wa.NetErr());
  // The refused open sets NETERR quietly and leaves area 2 empty.
  EXPECT_EQ(wa.Area(2), nullptr);

  // Opened shared while another program holds the append lock: no append.
  wa.Close(1);
  // A separate descriptor of the file takes the append-lock byte, as another program would.
  int other = open(Work("KLIENCI.DBF").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(xb::TryLockRange(other, xb::kAppendLockOffset, 1));
  // A short lock wait makes the refused Append return quickly; the old wait is restored
  // afterwards.
  double wait = xb::LockWaitSeconds();
  xb::SetLockWaitSeconds(0.05);
  wa.Select(2);
  ASSERT_TRUE(wa.Use(false, "KLIENCI.DBF", "K2", true, false));
  EXPECT_FALSE(wa.NetErr());
  // The refused append lock makes Append fail and sets NETERR, again with no dialog.
  EXPECT_FALSE(wa.CurrentArea()->Append());
  EXPECT_TRUE(wa.NetErr());
  xb::SetLockWaitSeconds(wait);
  close(other);
  EXPECT_TRUE(dialogs.empty());
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// A program without the system's READ engine reads the name with the
// editing keys every reader shares.
TEST_F(ErrorSysTest, RedirectionWithoutTheReadEngine) {
  // Registering an empty function removes READMODAL, so PrnRedirect has to read the name with its
  // own editing keys.
  Stand("READMODAL", xb::NativeFunction());  // no READ engine in this program
  ASSERT_EQ(xb::FindFunction("READMODAL"), nullptr);
  // The typed lowercase name becomes ABC.PRN in the work directory.
  term->Type("abc").Key(13);
  PrnRedirect();
  EXPECT_EQ(xb::con::PrinterFilePath(), Work("ABC.PRN"));

  xb::con::SetPrinterFile("");
  term->Keys({25 /* Ctrl+Y */, 13, 27});  // emptied: Enter refused, then Esc
  PrnRedirect();
  EXPECT_EQ(xb::con::PrinterFilePath(), "");
  // Every queued key was used by the two dialogs.
  EXPECT_EQ(term->Pending(), 0u);

  // A print file another open holds locked is not written: the user is told.
  RecordDialogs();
  // A shared flock held on another descriptor keeps the existing ABC.PRN from being replaced.
  int held = ::open(Work("ABC.PRN").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_SH | LOCK_NB), 0);
  // Ctrl+Y clears the field before the name is typed.
  term->Keys({25 /* Ctrl+Y */}).Type("abc").Key(13);
  PrnRedirect();
  ::close(held);
  // The refused file is not taken: the path stays empty and a single message names the file.
  EXPECT_EQ(xb::con::PrinterFilePath(), "");
  EXPECT_EQ(dialogs, std::vector<std::string>{"Nie można zastąpić zbioru danych: ABC.PRN"});
}

}  // namespace
}  // namespace qor::testing
