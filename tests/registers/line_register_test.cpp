/*
 * Tests the line register on the headless console. Each test builds table T with MakeTable, queues
 * a key script with Keys and calls Run, which returns once the script is used up. The test then
 * checks what is left behind: the window rows 5-22, the header row 4, the command bar on row 2,
 * and the `calls`, `alerts`, `warnings` and `snaps` the fixture and the blocks collected.
 * SnapOnF12 binds one key to a block that records the window's state, so a script can take
 * snapshots in the middle of a run.
 */
#include "registers/line_register.h"

#include <gtest/gtest.h>

#include "registers/register_fixture.h"
#include "registers/register_state.h"

namespace qor::testing {
namespace {

using con::K_DOWN;
using con::K_END;
using con::K_ENTER;
using con::K_ESC;
using con::K_HOME;
using con::K_PGDN;
using con::K_PGUP;
using con::K_UP;

// Binding a block to this key with con::SetKey lets a script note state mid-run without using any
// of the register's own command keys.
constexpr int kSnapKey = con::K_ALT_F12;  // outside the macro keys F2-F12

class LineRegisterTest : public RegisterTest {
 protected:
  // F12 while the command bar waits notes what the window shows:
  // "first-last cur N pr P" and the scroll marks when set ("«", "»").
  void SnapOnF12() {
    // The block reads rows 5-22 and keeps the first and last non-empty code, skipping rows that
    // show no record (such as the second row of a two-row record).
    con::SetKey(kSnapKey, Value(xb::MakeNativeBlock([this](xb::Args&) {
      std::string first, last;
      for (int r = 5; r <= 22; ++r) {
        std::string c = CodeAt(r);
        if (c.empty()) continue;
        if (first.empty()) first = c;
        last = c;
      }
      // substr(2) drops the code's first two characters, so "K00018" becomes "0018". With no
      // record shown, both halves are empty. cur is the table's record number and pr is the
      // register variable PR (0 on the window's first line, 17 on its last, as the expected snaps
      // show).
      std::string s = first.substr(first.empty() ? 0 : 2) + "-" + last.substr(last.empty() ? 0 : 2) + " cur " +
                      std::to_string(Table().RecNo()) + " pr " + std::to_string(static_cast<int>(Var("PR").AsNumber()));
      // Row 5 carries the « mark and row 22 the » mark; only those two cells are read.
      if (MarkAt(5) == "«") s += " «";
      if (MarkAt(22) == "»") s += " »";
      snaps.push_back(s);
      return Value();
    })));
  }
  // The bound block captures `this`, so it is unbound before the fixture goes away and cannot run
  // against a destroyed test.
  void TearDown() override {
    con::SetKey(kSnapKey, Value());
    RegisterTest::TearDown();
  }
  std::vector<std::string> snaps;
};

// The third argument to Run gives two rows per record. The 18 rows from 5 to 22 hold 18/2 = 9
// records, so X_IL is 9 and X_WKL is 22.
TEST_F(LineRegisterTest, TwoRowsPerRecordHoldNineRecordsAndMarkWhatFollows) {
  MakeTable(20);
  int il = 0, wkl = 0;
  // on_start runs as the register starts, so the variables are read while they still exist.
  on_start = [&] {
    il = static_cast<int>(Var("X_IL").AsNumber());
    wkl = static_cast<int>(Var("X_WKL").AsNumber());
  };
  Keys({K_ESC});
  Run(Value(""), Value(".t."), 2);
  EXPECT_EQ(il, 9);
  EXPECT_EQ(wkl, 22);
  EXPECT_EQ(CodeAt(5), "K00001");
  // Row 6 is the second row of record 1 and shows no code. Record 9 starts at row 5 + 2*8 = 21,
  // and row 22 then holds the » mark for the records that follow.
  EXPECT_EQ(CodeAt(6), "");
  EXPECT_EQ(CodeAt(21), "K00009");
  EXPECT_EQ(MarkAt(22), "»");
  EXPECT_EQ(MarkAt(5), " ");
  EXPECT_EQ(Line(4), "   KOD    NAZWA");
}

TEST_F(LineRegisterTest, KeysPageThroughTheSetWithMarksAndMessages) {
  MakeTable(40);
  SnapOnF12();
  Keys({kSnapKey, K_PGDN, kSnapKey, K_PGDN, kSnapKey, K_PGDN, kSnapKey, K_DOWN, kSnapKey, K_HOME, kSnapKey,
        K_UP, kSnapKey, K_END, kSnapKey, K_PGUP, kSnapKey, K_PGUP, kSnapKey, K_DOWN, kSnapKey, K_UP, K_UP,
        kSnapKey, K_ESC});
  Run();
  std::vector<std::string> want = {
      "0001-0018 cur 1 pr 0 »",    // first page
      "0001-0018 cur 18 pr 17 »",  // PgDn: to the last line
      "0018-0035 cur 35 pr 17 « »",  // PgDn on the last line: the page ending with it
      "0023-0040 cur 40 pr 17 «",  // past the end: "Koniec zbioru." and the last record
      "0023-0040 cur 40 pr 17 «",  // Down at the end stays
      "0001-0018 cur 1 pr 0 »",    // Home
      "0001-0018 cur 1 pr 0 »",    // Up at the start stays
      "0023-0040 cur 40 pr 17 «",  // End
      "0023-0040 cur 23 pr 0 «",   // PgUp: to the first line
      "0006-0023 cur 6 pr 0 « »",  // PgUp on the first line: the page starting there
      "0006-0023 cur 7 pr 1 « »",  // Down
      "0005-0022 cur 5 pr 0 « »",  // Up twice: the window scrolls one record
  };
  EXPECT_EQ(snaps, want);
  // The two end warnings come from PgDn past the end and Down at the end; the start warning comes
  // from Up at the start. Home, End and PgUp add none.
  EXPECT_EQ(warnings, (std::vector<std::string>{"Koniec zbioru.", "Koniec zbioru.", "Początek zbioru."}));
}

TEST_F(LineRegisterTest, ScopeAndFilterDecideTheSet) {
  struct Case {
    const char* name;
    Value scope;
    const char* filter;
    std::string first, last;
  };
  // Records 1-5 get codes A00001-A00005, 6-10 get B..., and 11-15 get C.... For example, i = 7
  // gives "ABC"[1] = 'B' and 6 % 5 + 1 = 2, so "B00002".
  auto code = [](int i) { return std::string(1, "ABC"[(i - 1) / 5]) + "0000" + std::to_string((i - 1) % 5 + 1); };
  Value block_b(xb::MakeNativeBlock([](xb::Args&) { return Value("B"); }));
  // A text scope only seeks the start, and the filter alone ends the set. A block scope bounds the
  // set by itself, even under the filter ".f.".
  std::vector<Case> cases = {
      {"whole table", Value(""), ".t.", "A00001", "C00005"},
      {"text scope seeks, filter decides", Value("'B'"), "KOD='B'", "B00001", "B00005"},
      {"text scope with a filter for all", Value("'B'"), ".t.", "B00001", "C00005"},
      {"block scope ignores the filter", block_b, ".f.", "B00001", "B00005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTable(15, code);
    Keys({K_ESC});
    Run(c.scope, Value(c.filter));
    std::string first, last;
    for (int r = 5; r <= 22; ++r)
      if (!CodeAt(r).empty()) (first.empty() ? first : last) = CodeAt(r);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    // Each case needs a fresh table and screen: the areas are closed and T.DBF and T.NTX removed
    // so MakeTable can create them again, and Clear stops the previous case's rows from being
    // read.
    xb::WorkAreas::Get().CloseAll();
    std::filesystem::remove(dir + "/T.DBF");
    std::filesystem::remove(dir + "/T.NTX");
    term->Clear();
  }
}

// The snaps show first and last equal, so the window holds a single record. N, N, P moves 1→2→3→2,
// PgDn steps 15 to 17, and PgUp steps back to 2.
TEST_F(LineRegisterTest, OneRecordWindowStepsOneByCommandAndFifteenByPage) {
  MakeTable(40);
  SnapOnF12();
  // "Następny" twice, "Poprzedni" once, then PgDn and PgUp.
  Keys({'N', 'N', 'P', kSnapKey, K_PGDN, kSnapKey, K_PGUP, kSnapKey, K_ESC});
  Run(Value(""), Value(".t."), 1, 5, 5);
  ASSERT_EQ(snaps.size(), 3u);
  EXPECT_EQ(snaps[0], "0002-0002 cur 2 pr 0");
  EXPECT_EQ(snaps[1], "0017-0017 cur 17 pr 0");
  EXPECT_EQ(snaps[2], "0002-0002 cur 2 pr 0");
}

TEST_F(LineRegisterTest, EndOfScopeCountsByHundredsTensAndOnes) {
  // 3 records before the scope, 257 in it, 4 after.
  MakeTable(264, [](int i) { return i <= 3 ? "A0000" + std::to_string(i) : i <= 260 ? Code(i) : "Z" + Code(i).substr(1); });
  long counted = -1;
  uint32_t last = 0;
  on_start = [&] {
    counted = static_cast<long>(xb::CallFunction("SKEND", {}).AsNumber());
    last = Table().RecNo();
  };
  Value scope(xb::MakeNativeBlock([](xb::Args&) { return Value("K"); }));
  Keys({K_ESC});
  Run(scope, Value(".t."));
  // The scope's first record is 4 and its last is 260, so SKEND makes 260 - 4 = 256 steps and
  // leaves the table on record 260.
  EXPECT_EQ(counted, 256);
  EXPECT_EQ(last, 260u);
}

// The 18 records fill rows 5-22, so the append form ("Gt D 22") opens on the last line. After the
// new record is saved, the page scrolls by one: record 2 tops the window and gets the « mark.
TEST_F(LineRegisterTest, AppendOnAFullPageScrollsAndEditsTheLastLine) {
  MakeTable(18);
  xb::PrivateScope owner;
  // DOPI is declared as a private under `owner`, so it lasts exactly as long as this test's scope.
  xb::DeclarePrivate("DOPI") = Value(false);
  names = {"Nowy"};
  // "Dopisz", a key in the form, Esc at the end.
  Keys({'D', 'x', K_ESC});
  Run();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Gt D 22"), calls.end());
  EXPECT_EQ(Table().LastRec(), 19u);
  Table().GoTo(19);
  EXPECT_EQ(Table().GetField(1).AsText(), "Nowy                ");
  // The new record is shown on the last line, the page scrolled by one.
  EXPECT_EQ(CodeAt(22), "K99999");
  EXPECT_EQ(CodeAt(5), "K00002");
  EXPECT_EQ(MarkAt(5), "«");
}

TEST_F(LineRegisterTest, AppendEscInTheFirstFormWritesNothing) {
  MakeTable(30);
  SnapOnF12();
  Keys({K_END, 'D', K_ESC, kSnapKey, K_ESC});
  Run();
  EXPECT_EQ(Table().LastRec(), 30u);
  ASSERT_EQ(snaps.size(), 1u);
  // The record that was current stands on the page's last line.
  EXPECT_EQ(snaps[0], "0013-0030 cur 30 pr 17 «");
}

// Rp_T fills each appended record with a fresh N-code and the buffered name. Records 1-3 occupy
// rows 5-7, so the forms open on rows 8, 9 and 10. Esc in the third form stops the loop after two
// appends, giving LastRec 5.
TEST_F(LineRegisterTest, AppendRepeatsUntilEscWithoutTheOneRecordSwitch) {
  MakeTable(3);
  names = {"Pierwszy", "Drugi"};
  int code = 0;
  stand.Put("Rp_T", [&](xb::Args& a) {
    xb::CurrentTable().PutField(0, Value("N0000" + std::to_string(++code)));
    xb::CurrentTable().PutField(1, Value(buffer));
    return Value();
  });
  Keys({'D', 'x', 'x', K_ESC, K_ESC});
  Run();
  EXPECT_EQ(Table().LastRec(), 5u);
  std::vector<std::string> forms;
  for (const std::string& c : calls)
    if (c.rfind("Gt ", 0) == 0) forms.push_back(c);
  // Each form opens on the line after the record just added.
  EXPECT_EQ(forms, (std::vector<std::string>{"Gt D 8", "Gt D 9", "Gt D 10"}));
}

// Sp_T refuses its first check and accepts its second, so the update form for record 2 (row 6)
// opens twice while "Us A" runs once. No record lock is left afterwards.
TEST_F(LineRegisterTest, UpdateRewritesTheRecordAndRefusedCheckShowsTheFormAgain) {
  MakeTable(5);
  names = {"Pierwsza", "Druga"};
  int checks = 0;
  stand.Put("Sp_T", [&](xb::Args&) { return Value(++checks > 1); });
  Keys({K_DOWN, 'A', 'x', 'x', K_ESC});
  Run();
  Table().GoTo(2);
  EXPECT_EQ(Table().GetField(1).AsText(), "Druga               ");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Us A"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Gt A 6"), 2);
  EXPECT_TRUE(Table().LockedRecords().empty());
}

// After four edits, the one lock the session held on record 1 is still the only lock.
TEST_F(LineRegisterTest, EditsKeepTheLocksTheAreaHeldBefore) {
  // The session's own lock on record 1 (its login lock) must survive an
  // update, an append and a deletion of other records, and an update of
  // record 1 itself.
  MakeTable(5);
  ASSERT_TRUE(Table().LockRecord(1, false));
  names = {"A", "B", "C"};
  xb::PrivateScope owner;
  xb::DeclarePrivate("DOPI") = Value(false);
  Keys({K_DOWN, 'A', 'x',          // update record 2
        'D', 'x',                  // append
        K_HOME, 'A', 'x',          // update record 1 itself
        K_DOWN, K_DOWN, 'K', 'K',  // delete record 3
        K_ESC});
  Run();
  EXPECT_EQ(Table().LockedRecords(), std::vector<uint32_t>{1});
  Table().GoTo(3);
  EXPECT_TRUE(Table().Deleted());
  EXPECT_EQ(Table().LastRec(), 6u);
}

TEST_F(LineRegisterTest, UpdateOfARecordLockedElsewhereWaitsAndGivesUp) {
  MakeTable(3);
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // A second alias of the same file in area 11 holds record 1's lock. The register works in area
  // 10, so its update of record 1 cannot lock.
  wa.Select(11);
  ASSERT_TRUE(wa.Use(false, dir + "/T.DBF", "OTHER", true, false));
  ASSERT_TRUE(wa.CurrentArea()->LockRecord(1, false));
  wa.Select(10);
  answers = {2};  // "Rezygnacja" when the wait is over
  // The 30-second pause lets the register's lock wait run out. The scripted answer 2 then chooses
  // "Rezygnacja", and no form is opened.
  term->Key('A').Pause(30).Key(K_ESC);
  Run();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Gt", 0) == 0; }), 0);
  ASSERT_FALSE(alerts.empty());
  EXPECT_NE(alerts.back().find("Rekord chwilowo niedostępny"), std::string::npos);
}

TEST_F(LineRegisterTest, DeletingTheOnlyRecordEmptiesTheWindow) {
  MakeTable(1);
  int headers = 0;
  Value il_rek;
  // IL_REK is read from inside the run, while the register's variables still exist.
  con::SetKey(kSnapKey, Value(xb::MakeNativeBlock([&](xb::Args&) {
    il_rek = Var("IL_REK");
    return Value();
  })));
  Keys({'K', 'K', kSnapKey, K_ESC});
  Run();
  for (const std::string& c : calls) headers += c == "nagT";
  EXPECT_GE(headers, 2);  // the header is called again for the empty set
  EXPECT_EQ(CodeAt(5), "");
  EXPECT_EQ(il_rek.AsNumber(), 0);
  EXPECT_TRUE(il_rek.IsNumber());
  Table().GoTo(1);
  EXPECT_TRUE(Table().Deleted());
  EXPECT_EQ(Table().GetField(0).AsText(), "      ");  // blanked before deletion
}

TEST_F(LineRegisterTest, DeletingTheLastRecordOfThePageMovesTheHighlightUp) {
  MakeTable(3);
  SnapOnF12();
  Keys({K_END, 'K', 'K', kSnapKey, K_ESC});
  Run();
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0], "0001-0002 cur 2 pr 1");
}

TEST_F(LineRegisterTest, RefusedDeletionAndRezygnacjaKeepTheRecord) {
  MakeTable(3);
  allow_delete = false;
  // The first K, K reaches the deletion check, which refuses it ("Kas K" runs once). The second K
  // then Enter takes the default "Rezygnacja" without reaching the check.
  Keys({'K', 'K', 'K', K_ENTER, K_ESC});  // refused by the check; then the default "Rezygnacja"
  Run();
  for (uint32_t r = 1; r <= 3; ++r) {
    Table().GoTo(r);
    EXPECT_FALSE(Table().Deleted());
  }
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Kas K"), 1);
}

TEST_F(LineRegisterTest, WithoutRightFourTheEditItemsAreHidden) {
  MakeTable(3);
  // At level 5, Dopisz, Aktualizuj and Kasuj are missing from the bar, so their keys open no form
  // and call no deletion check.
  user_level = 5;
  std::string bar;
  on_start = [&] {};
  Keys({'D', 'A', 'K', K_ESC});
  SnapOnF12();
  Run();
  bar = Line(2);
  EXPECT_EQ(bar, "Szukaj Następny Poprzedni Grupa Wydrukuj F-spec Zakończ");
  for (const std::string& c : calls) EXPECT_EQ(c.find("Gt"), std::string::npos) << c;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Kas K"), 0);
}

TEST_F(LineRegisterTest, SpecialFunctionsListOnlyTheAllowedEntries) {
  MakeTable(3);
  user_level = 3;
  std::vector<std::string> ran;
  xb::PrivateScope owner;
  auto block = [&ran](const char* n) {
    return Value(xb::MakeNativeBlock([&ran, n](xb::Args&) {
      ran.push_back(n);
      return Value();
    }));
  };
  // The optional third item is compared with the user's level. At level 3, the entry carrying 2 is
  // left out, while the entry with no level and the entry with 4 are listed. Answer 2 then picks
  // "Trzy", the second button.
  xb::DeclarePrivate("FUNSPECX") = Value::FromItems({Value::FromItems({Value("Jeden"), block("1")}),
                                                    Value::FromItems({Value("Dwa"), block("2"), Value(2)}),
                                                    Value::FromItems({Value("Trzy"), block("3"), Value(4)})});
  answers = {2};
  Keys({'F', K_ESC});
  Run();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Funkcje specjalne [Jeden] [Trzy]");
  EXPECT_EQ(ran, std::vector<std::string>{"3"});
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "FUNSPEC"), 0);
}

TEST_F(LineRegisterTest, HooksAroundCommands) {
  MakeTable(3);
  Keys({'F', 'Z'});
  Run();
  std::vector<std::string> hooks;
  for (const std::string& c : calls)
    if (c.rfind("STARTFUN", 0) == 0 || c.rfind("ENDFUN", 0) == 0 || c == "FUNSPEC") hooks.push_back(c);
  // F-spec runs FUNSPEC between the hooks; "Zakończ" ends without ENDFUN.
  EXPECT_EQ(hooks, (std::vector<std::string>{"STARTFUN F", "FUNSPEC", "ENDFUN F", "STARTFUN Z"}));
  EXPECT_EQ(GetExit(), kExitEscape);
}

TEST_F(LineRegisterTest, F10CallsThePageSetUpAndRedrawsInPlace) {
  MakeTable(30);
  SnapOnF12();
  // PgDn puts record 18 on the last line, and Down scrolls the window to 2-19. After F10, the same
  // window and highlight are drawn again.
  Keys({K_PGDN, K_DOWN, con::K_F10, kSnapKey, K_ESC});
  Run();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Str_T S"), 1);
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0], "0002-0019 cur 19 pr 17 « »");
}

TEST_F(LineRegisterTest, SearchCallsTheSearchCallbackAndRedrawsFromTheRecordFound) {
  MakeTable(30);
  search_for = "K00020";
  SnapOnF12();
  Keys({'S', kSnapKey, K_ESC});
  Run();
  ASSERT_EQ(snaps.size(), 1u);
  // The record found is drawn as the window's first line. Only 30 records exist, so the window
  // shows 20-30 with no » mark.
  EXPECT_EQ(snaps[0], "0020-0030 cur 20 pr 0 «");
}

TEST_F(LineRegisterTest, AMissingCallbackFailsThroughTheErrorSystem) {
  MakeTable(3);
  // Without Gt_T, "Dopisz" fails through the error system as EG_NOFUNC naming Gt_T, and the
  // register's private variables (such as AM_P) are released as the error leaves.
  stand.Remove("Gt_T");
  Keys({'D'});
  try {
    Run();
    FAIL() << "no error";
  } catch (const xb::UnhandledError& e) {
    EXPECT_EQ(e.error->genCode, xb::EG_NOFUNC);
    EXPECT_EQ(e.error->operation, "Gt_T");
  }
  // The register's variables went with it.
  EXPECT_EQ(xb::FindVar("AM_P"), nullptr);
}

TEST_F(LineRegisterTest, CommandFunctionDecidesTheOtherCodesWithTheCargo) {
  MakeTable(3);
  std::vector<int> codes;
  // KOMENDA receives the cargo by reference and sets it. It returns 1 for the first code (2, from
  // 'N') and 0 for the second (7, from 'G'); after that 0, "grup" is not called.
  stand.Put("KOMENDA", [&](xb::Args& a) {
    codes.push_back(static_cast<int>(Var("MW_K").AsNumber()));
    a.Store(0, Value("ustawione"));
    return Value(codes.size() < 2 ? 1 : 0);
  });
  Value cargo_seen;
  stand.Put("Str_T", [&](xb::Args& a) {
    cargo_seen = a[3];
    return Value();
  });
  Keys({'N', 'G'});
  xb::CallFunction("EWIDENGR", {Value(5), Value(1), Value(22), Value(78), Value("T"), Value(""), Value(".t."),
                                Value("T"), Value(true), Value("KOMENDA(@cargo)"), Value(1), Value()});
  EXPECT_EQ(codes, (std::vector<int>{2, 7}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "grup"), 0);
}

TEST_F(LineRegisterTest, NestedRegisterKeepsTheEnclosingCargoAndVariables) {
  MakeTable(5);
  std::vector<std::string> seen;
  stand.Put("STARTEWID", [&](xb::Args& a) {
    seen.push_back("start " + (a[0].IsText() ? a[0].AsText() : std::string("NIL")));
    a.Store(0, Value("cargo" + std::to_string(seen.size())));
    return Value();
  });
  bool nested = false;
  stand.Put("FUNSPEC", [&](xb::Args&) {
    // The flag stops the inner register's own F-spec from nesting again.
    if (nested) return Value();
    nested = true;
    PutCallbacks("IN");
    xb::CallFunction("EWIDENGR", {Value(10), Value(1), Value(12), Value(78), Value("T"), Value(""), Value(".t."),
                                  Value("IN"), Value(true), Value(), Value(1), Value()});
    seen.push_back("after " + Var("NT").AsText());
    return Value();
  });
  stand.Put("ENDFUN", [&](xb::Args&) {
    seen.push_back("endfun cargo");
    return Value();
  });
  Keys({'F', K_ESC, K_ESC});
  Run();
  // The nested register starts with NIL cargo rather than the outer "cargo1", and the outer NT
  // ("T") is seen again once the inner register returns.
  EXPECT_EQ(seen, (std::vector<std::string>{"start NIL", "start NIL", "after T", "endfun cargo"}));
}

TEST(RegisterStateTest, ExitCodeOutsideItsRangeIsRefused) {
  Stand stand;
  std::vector<std::string> shown;
  stand.Put("MYALERT", [&](xb::Args& a) {
    shown.push_back(xb::ToUtf8(a[0].AsText()));
    return Value(1);
  });
  // The refused value 4 leaves the exit code at 2 and shows "Błędny parametr" through MYALERT.
  ASSERT_TRUE(SetExit(2));
  EXPECT_FALSE(xb::CallFunction("SETEXIT", {Value(4)}).AsLogical());
  EXPECT_EQ(GetExit(), 2);
  EXPECT_EQ(shown, std::vector<std::string>{"Błędny parametr"});
  EXPECT_FALSE(xb::CallFunction("SETNFORM", {Value(true)}).AsLogical());
  EXPECT_TRUE(xb::CallFunction("GETNFORM", {}).AsLogical());
  // The NFORM flag is global state and this test has no fixture, so it is reset here to keep it
  // from reaching later tests.
  SetNForm(false);
}

}  // namespace
}  // namespace qor::testing
