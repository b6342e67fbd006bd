#include "registers/form_register.h"

#include <gtest/gtest.h>

#include "registers/form_fixture.h"
#include "registers/line_register.h"
#include "ui/text_util.h"
#include "console/printdev.h"
#include "xbase/syscall_trap.h"
#include "xbase/workarea.h"

#include <fstream>
#include <iterator>

namespace qor::testing {
namespace {

using con::K_DOWN;
using con::K_END;
using con::K_ENTER;
using con::K_ESC;
using con::K_F2;
using con::K_HOME;
using con::K_PGDN;
using con::K_UP;

class FormRegisterTest : public FormTest {};

TEST_F(FormRegisterTest, EndInAKeyPrefixScopeLandsTheLastRecordOnTheLastLine) {
  MakeTables({2, 0, 12});
  AssignLists();
  // Two headers on to the one with 12 positions, two lines down, then End.
  Keys({'N', 'N', K_DOWN, K_DOWN});
  Snap();
  Keys({K_END});
  Snap();
  Keys({K_HOME});
  Snap();
  Keys({K_ESC});
  Run();
  EXPECT_EQ(snaps, (std::vector<std::string>{"3@2", "12@4", "1@0"}));
  EXPECT_EQ(Line(3).substr(0, 9), "  Nr: 003");
  EXPECT_EQ(GetExit(), kExitEscape);
}

TEST_F(FormRegisterTest, AnEmptyHeaderLeavesUpdateAndDeleteDoingNothing) {
  MakeTables({2, 0, 12});
  AssignLists();
  Keys({'N'});
  Snap();
  Keys({'A', 'K', K_ESC});
  Run();
  EXPECT_EQ(snaps, (std::vector<std::string>{"eof@0"}));
  EXPECT_TRUE(alerts.empty()) << alerts[0];
  EXPECT_EQ(Pos().LastRec(), 14u);
  EXPECT_EQ(Line(10), "");
}

TEST_F(FormRegisterTest, PgDnInFormModeMovesFifteenThenStopsAtTheScopeEnd) {
  MakeTables({2, 0, 30});
  AssignLists();
  Keys({'N', 'N', K_PGDN});
  Snap();
  Keys({K_PGDN});
  Snap();
  Keys({K_ESC});
  // P as a form of one record (0 rows per record).
  Run(true, 0);
  EXPECT_EQ(snaps, (std::vector<std::string>{"16@0", "30@0"}));
  EXPECT_EQ(warnings, (std::vector<std::string>{"Koniec zbioru."}));
}

TEST_F(FormRegisterTest, AppendOnAFullPageScrollsAndStartsFromTheCurrentValues) {
  MakeTables({2, 0, 12});
  AssignLists();
  std::vector<std::string> form_rows;
  // The WHEN of the name field notes the window as the append form opens.
  Value when(xb::MakeNativeBlock([&](xb::Args& a) {
    if (a[1].AsNumber() == 1 && form_rows.empty()) form_rows = {CodeAt(10), term->Span(14, 3, 3), term->Span(14, 8, 12)};
    return Value(true);
  }));
  Value fields = PosFields();
  *fields.At(2)->At(10) = when;
  stand.Put("__HDRNR", [this](xb::Args&) { return Hdr().GetField(0); });
  Value pre(xb::MakeNativeBlock([fields, this](xb::Args& a) {
    a.Store(1, a[0].AsLogical() ? fields.DeepCopy() : HdrFields());
    return Value();
  }));
  xb::CallFunction("BLCHANGE", {Value(2), pre});
  Keys({'N', 'N', K_DOWN, K_DOWN, K_DOWN, K_DOWN, 'D'});
  // The form: LP typed anew, the name kept, Enter through the price.
  term->Type("13");
  Keys({K_ENTER, K_ENTER, K_ENTER});
  Snap();
  Keys({K_ESC});
  Run();
  ASSERT_EQ(form_rows.size(), 3u);
  EXPECT_EQ(form_rows[1], "  5");  // the page scrolled: the form on the last line, LP of record 5
  EXPECT_EQ(form_rows[2], "Poz 003/5   ");
  EXPECT_EQ(Pos().LastRec(), 15u);
  xb::WorkArea& p = Pos();
  p.GoTo(15);
  EXPECT_EQ(p.GetField(0).AsText(), "003");
  EXPECT_EQ(p.GetField(1).AsNumber(), 13);
  EXPECT_EQ(Trim(p.GetField(2).AsText()), "Poz 003/5");
}

// Append and update write their Esc hint on a command row of its own: the
// command bar is gone from it.
TEST_F(FormRegisterTest, AppendAndUpdateWriteTheirHintOnAClearedCommandRow) {
  MakeTables({2});
  AssignLists();
  std::string command_row;
  Value when(xb::MakeNativeBlock([&](xb::Args&) {
    if (command_row.empty()) command_row = term->Line(MwLinia());
    return Value(true);
  }));
  stand.Put("__HDRNR", [this](xb::Args&) { return Hdr().GetField(0); });
  Value fields = PosFields();
  *fields.At(2)->At(10) = when;
  xb::CallFunction("BLCHANGE", {Value(2), Value(xb::MakeNativeBlock([fields, this](xb::Args& a) {
                                  a.Store(1, a[0].AsLogical() ? fields.DeepCopy() : HdrFields());
                                  return Value();
                                }))});
  for (auto [key, hint] : {std::pair<int, const char*>{'D', " Esc- rezygnacja z dopisywania"},
                           std::pair<int, const char*>{'A', " Esc- rezygnacja z aktualizacji"}}) {
    command_row.clear();
    Keys({key, K_ESC, K_ESC});
    Run();
    std::string want = hint;
    want.resize(80, ' ');
    EXPECT_EQ(command_row, want);
  }
}

TEST_F(FormRegisterTest, DeletingTheOnlyRecordOfAScopeLeavesNothingShown) {
  MakeTables({2, 0, 12});
  AssignLists();
  answers = {1, 1};
  Keys({'K'});
  Snap();
  Keys({'K', 'K', 'A', K_ESC});
  Run();
  EXPECT_EQ(alerts.size(), 2u);  // the third "Kasuj" asked nothing
  EXPECT_EQ(snaps[0], "2@0");
  EXPECT_EQ(Line(10), "");
  EXPECT_EQ(Line(11), "");
}

TEST_F(FormRegisterTest, EventBlocksReplaceAddAndLastUntilClearBlock) {
  MakeTables({2, 0, 12});
  stand.Put("__HDRNR", [this](xb::Args&) { return Hdr().GetField(0); });
  // 2: a pre block that builds the list and refuses the default assign.
  Value p = PosFields(), n = HdrFields();
  xb::CallFunction("BLCHANGE", {Value(2), Value(xb::MakeNativeBlock([p, n](xb::Args& a) {
                                 a.Store(1, a[0].AsLogical() ? p.DeepCopy() : n.DeepCopy());
                                 a.Store(2, Value(false));
                                 return Value();
                               }))});
  // 7: drawing after every line, the default display kept.
  int posts = 0;
  xb::CallFunction("BLCHANGE",
                   {Value(7), Value(), Value(), Value(xb::MakeNativeBlock([&](xb::Args&) { ++posts; return Value(); }))});
  // 22: Up replaced for this run only.
  int ups = 0;
  xb::CallFunction("BLCHANGE", {Value(22), Value(), Value(xb::MakeNativeBlock([&](xb::Args&) { ++ups; return Value(); }))});
  Value values;
  term->Call([&] { values = xb::CallFunction("GETCARGOP", {}); });
  Keys({K_DOWN, K_UP, K_ESC});
  Run();
  EXPECT_EQ(ups, 1);
  EXPECT_GT(posts, 2);
  ASSERT_TRUE(values.IsArray());
  EXPECT_EQ(Trim(values.At(3)->At(1)->AsText()), "Poz 001/1");  // F_FRMINIT filled it
  EXPECT_EQ(Line(10).substr(0, 17), "     1  Poz 001/1");
  // After the run every event has its default blocks again.
  AssignLists();
  Keys({K_DOWN, K_UP, K_ESC});
  Run();
  EXPECT_EQ(ups, 1);
}

TEST_F(FormRegisterTest, ARunAfterEscStartsWhereTheOpenLeftBothTables) {
  MakeTables({2, 0, 12});
  AssignLists();
  Keys({'N', 'N', K_ESC});
  Run();
  AssignLists();
  Snap();
  Keys({K_ESC});
  Run();
  EXPECT_EQ(snaps, (std::vector<std::string>{"1@0"}));
  EXPECT_EQ(Hdr().GetField(0).AsText(), "001");
}

TEST_F(FormRegisterTest, WithoutTheRightToChangeItemsFourToSixAreHidden) {
  MakeTables({2, 0, 12});
  AssignLists();
  user_level = 5;  // USER_RIGHT(4) fails
  Keys({'D', 'A', 'K', K_ESC});
  Run();
  EXPECT_EQ(Pos().LastRec(), 14u);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(Line(2).find("Dopisz"), std::string::npos);
  EXPECT_NE(Line(2).find("Szukaj"), std::string::npos);
}

TEST_F(FormRegisterTest, ZakonczEndsWithExitCodeZeroAndTheHelpGetsTheF2LinesOnce) {
  MakeTables({2, 0, 12});
  std::string help;
  stand.Put("HLPGET", [&](xb::Args&) { return Value(help); });
  stand.Put("HLPPUT", [&](xb::Args& a) {
    help = a[1].AsText();
    return Value();
  });
  for (int run = 0; run < 2; ++run) {
    AssignLists();
    Keys({'Z'});
    Run();
  }
  EXPECT_EQ(GetExit(), kExitEnd);
  size_t first = help.find("F2        ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(help.find("F2        ", first + 1), std::string::npos);
}

// F_SKIP as a table: the scope, the start (record number), n, the result and
// where it leaves the table (LP of the record, "eof").
TEST_F(FormRegisterTest, SkipWithinAScope) {
  MakeTables({2, 0, 12});
  xb::WorkAreas::Get().Select(kPos);
  xb::WorkArea& t = Pos();
  Value prefix1(xb::MakeNativeBlock([](xb::Args&) { return Value("001"); }));
  Value prefix3(xb::MakeNativeBlock([](xb::Args&) { return Value("003"); }));
  Value even(xb::MakeNativeBlock([&t](xb::Args&) { return Value(static_cast<int>(t.GetField(1).AsNumber()) % 2 == 0); }));
  struct Case {
    const char* name;
    Value scope;
    int start;
    int n;
    int result;
    std::string lands;
  } cases[] = {
      {"prefix forward in full", prefix3, 3, 3, 3, "003/4"},
      {"prefix forward past the end", prefix1, 1, 3, 0, "003/1"},
      {"prefix backward past the start", prefix3, 4, -3, 0, "001/2"},
      {"prefix at the table's end", prefix3, 13, 3, 0, "eof"},
      {"filter forward", even, 3, 2, 2, "003/4"},
      {"filter stops at the end", even, 11, 3, 2, "eof"},
      {"filter backward to the start", even, 5, -5, -2, "001/1"},
  };
  for (const Case& c : cases) {
    t.GoTo(static_cast<uint32_t>(c.start));
    int r = static_cast<int>(xb::CallFunction("F_SKIP", {Value(c.n), c.scope}).AsNumber());
    std::string lands = t.Eof() ? "eof" : t.GetField(0).AsText() + "/" + std::to_string(static_cast<int>(t.GetField(1).AsNumber()));
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(lands, c.lands) << c.name;
  }
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

class CallPrintTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    char buf[4096];
    old_cwd = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(dir.c_str()), 0);
    stand.Put("VIEWFILE", [this](xb::Args& a) {
      viewed.push_back(a[0].AsText());
      seen_then = std::filesystem::exists(dir + "/" + a[0].AsText());
      return Value();
    });
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    FormTest::TearDown();
  }
  std::string old_cwd;
  std::vector<std::string> viewed;
  bool seen_then = false;
};

TEST_F(CallPrintTest, ATemporaryFileHeldByAnotherIsPassedOverAndErasedEitherWay) {
  // Another station holds the name of this second (10:00:00 on the test clock).
  std::fclose(std::fopen((dir + "/$ps36000.prn").c_str(), "w"));
  Value before = xb::CallFunction("PRNCONFGET", {Value(1)});
  std::string device_during;
  Value three(xb::MakeNativeBlock([&](xb::Args&) {
    device_during = xb::CallFunction("PRNCONFGET", {Value(1)}).AsText();
    return Value(3);
  }));
  Value nothing(xb::MakeNativeBlock([](xb::Args&) { return Value(0); }));
  EXPECT_EQ(xb::CallFunction("CALLPRINT", {Value::FromItems({three, nothing}), Value(true)}).AsNumber(), 3);
  EXPECT_EQ(xb::Upper(device_during), "$PS36000_1.PRN");
  EXPECT_EQ(viewed, (std::vector<std::string>{"$ps36000_1.prn"}));
  EXPECT_TRUE(seen_then);
  EXPECT_FALSE(std::filesystem::exists(dir + "/$ps36000_1.prn"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/$ps36000.prn"));  // the other's file is left alone
  EXPECT_EQ(xb::CallFunction("PRNCONFGET", {Value(1)}).AsText(), before.AsText());
  // Nothing printed: no viewer, the file erased all the same.
  EXPECT_EQ(xb::CallFunction("CALLPRINT", {nothing, Value(true)}).AsNumber(), 0);
  EXPECT_EQ(viewed.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir + "/$ps36000_1.prn"));
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// A print to a file left by a BREAK, whose print file then fails to close
// (EIO, as a network file system reports at the close a write-back it could
// not make) as the print puts the printer back: no error handler can be
// asked while the BREAK leaves, so the failure is told on standard error and
// the BREAK goes on; the program is not ended on the spot, and the
// appends an exclusive table holds are written as it closes.
TEST_F(CallPrintTest, APrintFileThatFailsToCloseAsABreakLeavesEndsNothing) {
  const std::string table = dir + "/KEEP.DBF";
  ASSERT_TRUE(xb::DbfTable::Create(table, {{"N", 'N', 3, 0}}).ok());
  const pid_t pid = xb::testing::Spawn([&] {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    if (!wa.Use(true, table, "KEEP", /*shared=*/false, false)) return 3;
    for (int i = 1; i <= 3; ++i) {
      if (!wa.Area(wa.Current())->Append()) return 4;
      wa.Area(wa.Current())->PutField(0, Value(i));
    }
    if (!xb::testing::AnswerSystemCalls({__NR_close}, [](const seccomp_data& call) {
          const std::string at = xb::testing::DescriptorPath(call.args[0]);
          return at.ends_with(".prn") ? xb::testing::CloseFailing(call, EIO) : 0;
        }))
      return 77;
    Value breaks(xb::MakeNativeBlock([](xb::Args&) -> Value {
      con::PrinterOut("x");
      throw xb::BreakSignal{Value()};
    }));
    try {
      xb::CallFunction("CALLPRINT", {breaks, Value(true)});
    } catch (const xb::BreakSignal&) {
    }
    wa.CloseAll();
    return 0;
  });
  const int rc = xb::testing::WaitFor(pid);
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
  EXPECT_EQ(rc, 0);
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  ASSERT_TRUE(wa.Use(true, table, "KEEP", true, true));
  EXPECT_EQ(wa.Area(wa.Current())->LastRec(), 3u);
  wa.Close(wa.Current());
}

TEST_F(CallPrintTest, WydrukujRunsTheReportMenuOrTheStandardPrint) {
  MakeTables({2, 0, 12});
  std::vector<std::string> printed;
  stand.Put("WYDRUK", [&](xb::Args&) {
    const Value* preview = xb::FindVar("CZYM_PRZEG");
    printed.push_back(preview ? "standard" : "menu");
    if (preview && preview->IsBlock()) xb::EvalBlock(*preview);
    return Value();
  });
  std::string report;
  stand.Put("VIEWFILE", [&](xb::Args& a) {
    std::ifstream in(dir + "/" + a[0].AsText());
    report.assign(std::istreambuf_iterator<char>(in), {});
    return Value();
  });
  AssignLists();
  // The report polls the keyboard while it prints: Esc waits until it is done.
  Keys({'W'});
  term->Pause(0.3);
  Keys({K_ESC});
  Run();
  AssignLists();
  xb::CallFunction("BLCHANGE", {Value(4), Value(), Value(), Value(xb::MakeNativeBlock([](xb::Args&) {
                                   return xb::CallFunction("SETSTDPRINT", {Value(true)});
                                 }))});
  // The report polls the keyboard while it prints: Esc waits until it is done.
  Keys({'W'});
  term->Pause(0.3);
  Keys({K_ESC});
  Run();
  EXPECT_EQ(printed, (std::vector<std::string>{"menu", "standard"}));
  // The standard printout of the header's positions, one line a record.
  EXPECT_NE(report.find("LP  NAZWA"), std::string::npos) << report;
  EXPECT_NE(report.find("Poz 001/2"), std::string::npos) << report;
  EXPECT_EQ(report.find("Poz 003/1"), std::string::npos) << report;
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

TEST_F(FormRegisterTest, FExitInAnEventBreaksTheRunOffWithoutClosingTables) {
  MakeTables({2, 0, 12});
  AssignLists();
  int closed = 0;
  stand.Put("VEXACLOSE", [&](xb::Args&) {
    ++closed;
    return Value(true);
  });
  // "Szukaj" with a pre block that leaves the register.
  xb::CallFunction("BLCHANGE", {Value(27), Value(xb::MakeNativeBlock([](xb::Args&) {
                                   Value ok(false);
                                   xb::ArgList l;
                                   l.AddRef(&ok);
                                   xb::Args v = l.View();
                                   xb::CallFunction("F_EXIT", v);
                                   return Value();
                                 }))});
  Keys({'S'});
  Run();
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(GetExit(), kExitEscape);
  EXPECT_EQ(con::LastKey(), K_ESC);
  // Every block is back to its default: "Szukaj" does nothing now.
  AssignLists();
  Keys({'S', K_ESC});
  Run();
  EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace qor::testing
