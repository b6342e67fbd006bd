// Cash and bank reports and the documents booked in them, on a temporary root.
#include "finance/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finance/areas_guard.h"
#include "finance/docid.h"
#include "finance/finance_fixture.h"
#include "xbase/dbf_test_util.h"
#include "xbase/functions.h"
#include "xbase/process_test_util.h"

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;

// Fixture that sets up two desks and three reports, then drives RK1FIND and WYRAMODIFY through the
// function registry. Values come back through by-reference arguments, and the tests read fields
// straight from the areas.
class ReportTest : public FinanceTest {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    // Area 64 is opened and closed at once; nothing later in this file reads it.
    Open(64);
    xb::WorkAreas::Get().Close(64);
    Open(58);
    // The tests treat the first three characters of a report IDENT as its desk. K01 keeps ZLN, and
    // B01 keeps EUR with CZYBANK set; SETRKKURS and WALUTAKASY later read these currencies.
    Row(58, {{"KASA", Value("K01")}, {"WALUTA", Value("ZLN")}});
    Row(58, {{"KASA", Value("B01")}, {"WALUTA", Value("EUR")}, {"CZYBANK", Value(true)}});
    // Closed here, so the functions under test must open this area themselves; the last test
    // checks that WALUTAKASY closes it again.
    xb::WorkAreas::Get().Close(58);
    Open(65);
    Open(67);
    // r1 closes at 100 + 50 - 20 = 130, which is the opening BILANS given to r3. The tests check
    // that every later balance moves by exactly the change made before it.
    r1 = Report("K01001", Day(2026, 1, 5), 100, 50, 20);
    r3 = Report("K01002", Day(2026, 1, 20), 130, 10, 0);
    // A report of another desk, dated between r1 and r3, so the tests can show that shifting later
    // balances stays within one desk.
    other = Report("K02001", Day(2026, 1, 10), 7, 0, 0);
    xb::WorkAreas::Get().Select(1);
  }

  // Writes the same balance, debit and credit into the system-currency fields (BILANSS, WINIENS,
  // MAS), which is a rate of 1. ODDATY and DODATY both start at from. The new record number is
  // returned.
  uint32_t Report(const char* ident, Value from, double bilans, double winien, double ma) {
    return Row(67, {{"IDENT", Value(ident)}, {"ODDATY", from}, {"DODATY", from}, {"BILANS", Value(bilans)},
                    {"WINIEN", Value(winien)}, {"MA", Value(ma)}, {"BILANSS", Value(bilans)},
                    {"WINIENS", Value(winien)}, {"MAS", Value(ma)}});
  }
  xb::WorkArea& rk() { return *xb::WorkAreas::Get().Area(67); }
  xb::WorkArea& dobr() { return *xb::WorkAreas::Get().Area(65); }
  // Moves the area's record pointer as a side effect, so a test that checks RecNo must read it
  // before calling F or N.
  Value F(xb::WorkArea& a, uint32_t rec, const char* field) {
    a.GoTo(rec);
    return a.GetField(a.FieldIndex(field));
  }
  double N(uint32_t rec, const char* field) { return F(rk(), rec, field).AsNumber(); }

  // RK1FIND(desk, date, @ident, side, amount, month): {ok, ident}.
  std::pair<bool, std::string> Find(const char* desk, Value date, bool side, double amount, bool month = false) {
    // Starts empty; RK1FIND writes the found or new report IDENT into it through the reference.
    Value ident("");
    xb::ArgList l{Value(desk), date};
    // AddRef passes the address, so the callee's assignment lands in ident. The remaining
    // arguments follow in the order the callee reads them.
    l.AddRef(&ident);
    l.Add(Value(side));
    l.Add(Value(amount));
    l.Add(Value(month));
    xb::Args a = l.View();
    bool ok = xb::CallFunction("RK1FIND", a).AsLogical();
    return {ok, ident.AsText()};
  }
  // WYRAMODIFY on the report at rec: {ok, message}.
  std::pair<bool, std::string> Modify(uint32_t rec, bool bank, Value side, Value date, double old_amount,
                                      double new_amount, double old_rate, double new_rate, bool ignore_closed = false) {
    // WYRAMODIFY works on the current record of the reports area, so it is positioned first.
    rk().GoTo(rec);
    Value msg("");
    // Argument order: bank flag, side, date, old amount, new amount, old rate, new rate, then the
    // message by reference and ignore_closed last.
    xb::ArgList l{Value(bank), side, date, Value(old_amount), Value(new_amount), Value(old_rate), Value(new_rate)};
    l.AddRef(&msg);
    l.Add(Value(ignore_closed));
    xb::Args a = l.View();
    bool ok = xb::CallFunction("WYRAMODIFY", a).AsLogical();
    // The message is converted to UTF-8 so it can be compared with the UTF-8 literals of the
    // tests.
    return {ok, xb::ToUtf8(msg.AsText())};
  }

  uint32_t r1 = 0, r3 = 0, other = 0;
};

// The caller takes the file lock before RK1FIND. The lock must still be held afterwards, so the
// function may not release a lock it did not take.
TEST_F(ReportTest, ACallerHoldingTheFileLockKeepsIt) {
  ASSERT_TRUE(rk().LockFile());
  auto [ok, ident] = Find("K01", Day(2026, 1, 12), true, 40);  // a new report: made under the file lock
  ASSERT_TRUE(ok);
  EXPECT_EQ(ident, "K01003");
  EXPECT_TRUE(rk().FileLocked());
  rk().Unlock();
}

// The 12th falls between r1 (5th) and r3 (20th), so a new report K01003 is made. It opens with
// r1's closing 130, takes the debit 40, and r3's BILANS rises by 40, from 130 to 170.
TEST_F(ReportTest, NextReportOfADeskCarriesTheClosingBalanceAndShiftsTheLaterOnes) {
  auto [ok, ident] = Find("K01", Day(2026, 1, 12), true, 40);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ident, "K01003");
  uint32_t made = rk().RecNo();
  EXPECT_EQ(F(rk(), made, "IDENT").AsText(), "K01003") << "the found report stays current";
  EXPECT_EQ(F(rk(), made, "ODDATY").AsDate(), xb::DayFromDate(2026, 1, 12));
  EXPECT_EQ(F(rk(), made, "DODATY").AsDate(), xb::DayFromDate(2026, 1, 12));
  EXPECT_EQ(N(made, "BILANS"), 130) << "100 + 50 - 20 of the report before";
  EXPECT_EQ(N(made, "BILANSS"), 130);
  EXPECT_EQ(N(made, "WINIEN"), 40);
  EXPECT_EQ(N(r3, "BILANS"), 170);
  EXPECT_EQ(N(other, "BILANS"), 7) << "another desk's report is not touched";
  EXPECT_EQ(N(r1, "BILANS"), 100);
  // Every record lock taken while shifting balances is released, and no file lock remains because
  // the caller held none.
  EXPECT_TRUE(rk().LockedRecords().empty());
  EXPECT_FALSE(rk().FileLocked());

  // The same date again books into that report; a credit goes to MA.
  std::tie(ok, ident) = Find("K01", Day(2026, 1, 12), false, 15);
  // Same desk and date: the credit 15 lowers r3's opening to 170 - 15 = 155. LastRec stays 4
  // because no report is added.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ident, "K01003");
  EXPECT_EQ(N(made, "MA"), 15);
  EXPECT_EQ(N(r3, "BILANS"), 155);
  EXPECT_EQ(rk().LastRec(), 4u);

  // By month: the report starts on the first of the month.
  std::tie(ok, ident) = Find("K01", Day(2026, 2, 17), true, 1, true);
  ASSERT_TRUE(ok);
  // In month mode the next number of the desk follows 003, and the later report r3 is the one
  // before February.
  EXPECT_EQ(ident, "K01004");
  EXPECT_EQ(F(rk(), rk().RecNo(), "ODDATY").AsDate(), xb::DayFromDate(2026, 2, 1));
  EXPECT_EQ(N(rk().RecNo(), "BILANS"), 165) << "155 + 10 - 0 of the report of the 20th";
}

// r3 is closed through UZ_ZAMYK. A date before r3 would force its balances to shift, so it is
// refused; a date after r3 needs no shift and is accepted.
TEST_F(ReportTest, AClosedLaterReportRefusesAnEarlierDate) {
  rk().GoTo(r3);
  // The field write needs the record lock. Commit then Unlock, so RK1FIND finds no lock of this
  // process.
  ASSERT_TRUE(rk().LockRecord(r3, true));
  rk().PutField(rk().FieldIndex("UZ_ZAMYK"), Value(" 1"));
  rk().Commit();
  rk().Unlock();
  rk().GoTo(r1);
  EXPECT_FALSE(Find("K01", Day(2026, 1, 12), true, 40).first);
  EXPECT_EQ(rk().RecNo(), r1) << "the position is put back";
  EXPECT_EQ(rk().LastRec(), 3u) << "no report made";
  EXPECT_EQ(N(r3, "BILANS"), 130);
  EXPECT_TRUE(rk().LockedRecords().empty());
  // After the closed report a new date is fine.
  EXPECT_TRUE(Find("K01", Day(2026, 1, 25), true, 1).first);
}

// Each row sets posted (UZ_KSIE) and closed (UZ_ZAMYK) on r1 and calls WYRAMODIFY with a debit of
// 10. Every row must be refused with its message and leave WINIEN at 50. The closed row runs with
// bank set, and its message names a statement instead of a report.
TEST_F(ReportTest, ReportChangeRefusals) {
  struct {
    const char* posted;
    const char* closed;
    bool bank, ignore_closed;
    Value side;
    const char* msg;
  } cases[] = {
      {" 1", "", false, false, Value(true), "Operacja niewykonywalna, ponieważ aktualny;raport jest zaksięgowany !"},
      {"", " 1", true, false, Value(true), "Operacja niewykonywalna, ponieważ aktualny;wyciąg jest zamknięty !"},
      {"", "", false, false, Value(), "Nierozpoznany dokument!"},
      {"", "", false, false, Value("W"), "Błędny typ parametru"},
  };
  // Both flags are written in every pass, so a flag set by one row never carries into the next.
  for (auto& c : cases) {
    rk().GoTo(r1);
    ASSERT_TRUE(rk().LockRecord(r1, true));
    rk().PutField(rk().FieldIndex("UZ_KSIE"), Value(c.posted));
    rk().PutField(rk().FieldIndex("UZ_ZAMYK"), Value(c.closed));
    rk().Commit();
    rk().Unlock();
    auto [ok, msg] = Modify(r1, c.bank, c.side, Day(2026, 1, 5), 0, 10, 1, 1, c.ignore_closed);
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(N(r1, "WINIEN"), 50);
  }
  // A closed report may be changed when the caller says so.
  EXPECT_TRUE(Modify(r1, false, Value(true), Day(2026, 1, 5), 0, 10, 1, 1, true).first);
}

// With ZLN as the system currency, the debit of 100 at rate 4 adds 100 to WINIEN (150) and 400 to
// WINIENS (450).
TEST_F(ReportTest, ReportChangeMovesTurnoverAndLaterBalancesInBothCurrencies) {
  xb::DeclarePublic("MOBWALSYST") = Value("ZLN");
  auto [ok, msg] = Modify(r1, false, Value(true), Day(2026, 1, 3), 0, 100, 4, 4);
  ASSERT_TRUE(ok) << msg;
  EXPECT_EQ(N(r1, "WINIEN"), 150);
  EXPECT_EQ(N(r1, "WINIENS"), 450) << "100 at the rate 4 against the system currency's 1";
  // r3 is later on the same desk, so its openings shift by the same amounts: 130 + 100 = 230, and
  // 130 + 400 = 530.
  EXPECT_EQ(N(r3, "BILANS"), 230);
  EXPECT_EQ(N(r3, "BILANSS"), 530);
  EXPECT_EQ(N(other, "BILANS"), 7);
  // The change is dated the 3rd, before r1's ODDATY of the 5th.
  EXPECT_EQ(F(rk(), r1, "ODDATY").AsDate(), xb::DayFromDate(2026, 1, 3)) << "an earlier date opens the report earlier";
  EXPECT_EQ(F(rk(), r1, "DODATY").AsDate(), xb::DayFromDate(2026, 1, 3)) << "no documents yet";
  // Rates: system closing / closing, to 8 places.
  EXPECT_DOUBLE_EQ(N(r1, "KURS_WYPL"), 2.30434783) << "530 / 230";
  EXPECT_TRUE(rk().LockedRecords().empty());
  EXPECT_EQ(rk().RecNo(), r1);
  // A credit change of -30 on the later report.
  std::tie(ok, msg) = Modify(r3, false, Value(false), Day(2026, 1, 21), 50, 20, 1, 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(N(r3, "MA"), -30);
  EXPECT_EQ(N(r3, "MAS"), -30);
}

// A forked helper holds the lock on r3, a report later than r1. WYRAMODIFY waits, showing 1.0 then
// 0.5 on the bottom line, then asks. Answer 2 gives up with the lock error and changes nothing.
TEST_F(ReportTest, ReportChangeGivesUpWhenAnotherStationHoldsALaterReport) {
  xb::DeclarePublic("PRNTF") = Value(1);
  // All areas are closed before the fork. The parent opens area 67 again only after the helper
  // reports that its lock is held.
  xb::WorkAreas::Get().CloseAll();
  xb::testing::Channel ready, done;
  std::string dir = root + "/work";
  pid_t helper = xb::testing::Spawn([&] {
    xb::UseSystemClock();
    if (!VexaOpen(Value(67), Value(), Value("H"))) return 1;
    xb::WorkArea& r = *xb::WorkAreas::Get().Area(67);
    // The distinct exit codes tell which step of the helper failed; the parent expects 0.
    if (!r.LockRecord(r3, false)) return 2;
    ready.Send('r');
    done.Receive();
    return 0;
  });
  // Blocks until the helper holds the lock, so Modify cannot run before it.
  ASSERT_EQ(ready.Receive(), 'r');
  Open(67);
  answers = {2};  // "Rezygnacja"
  auto [ok, msg] = Modify(r1, false, Value(true), Day(2026, 1, 5), 0, 10, 1, 1);
  // The helper is released only after Modify has returned, so its lock lasts through all of
  // Modify's waiting.
  done.Send('d');
  EXPECT_EQ(xb::testing::WaitFor(helper), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(msg, "Błąd blokady raportów!");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            "Aktualny lub jeden z kolejnych raportów;jest aktualnie używany z innego stanowiska.;Kontynuować próbę "
            "zablokowania raportu,;czy zrezygnować - rezygnacja spowoduje,;przerwanie wykonywanej operacji. "
            "[Kontynuacja] [Rezygnacja]");
  EXPECT_EQ(std::count(bottom.begin(), bottom.end(), "Proszę czekać na dostęp do zbioru raportów ... 1.0"), 1);
  EXPECT_EQ(std::count(bottom.begin(), bottom.end(), "Proszę czekać na dostęp do zbioru raportów ... 0.5"), 1);
  EXPECT_EQ(N(r1, "WINIEN"), 50) << "nothing changed";
  EXPECT_TRUE(rk().LockedRecords().empty());
}

// DOKADD selects area 1 before each call. Both documents of the 12th make K01003 and take
// positions 1 and 2. The one of the 5th goes into r1, whose first document it is, so it gets
// position 1.
TEST_F(ReportTest, CashDocumentsAreBookedWithAscendingPositions) {
  auto dokadd = [&](const char* number, const char* kind, Value date, double amount, Value suffix = Value()) {
    xb::WorkAreas::Get().Select(1);
    return xb::CallFunction("DOKADD", {Value(number), Value("KLIENT"), Value(kind), date, Value("K01"),
                                       Value("tresc"), Value("nazwa"), Value(amount), Value("ZLN"), Value(1),
                                       Value(), Value(false), suffix})
        .AsLogical();
  };
  ASSERT_TRUE(dokadd("KP/1", "KP", Day(2026, 1, 12), 40));
  ASSERT_TRUE(dokadd("KW/1", "KW", Day(2026, 1, 12), 15));
  ASSERT_TRUE(dokadd("KP/2", "KP", Day(2026, 1, 5), 5));
  struct Seen {
    std::string number, ident;
    double position;
    std::string shown;
  };
  std::vector<Seen> seen;
  xb::WorkArea& d = dobr();
  for (uint32_t r = 1; r <= d.LastRec(); ++r) {
    d.GoTo(r);
    seen.push_back({xb::ToUtf8(F(d, r, "DOKUMENT").AsText()), F(d, r, "IDENT").AsText(),
                    F(d, r, "RAPORTLP").AsNumber(), xb::CallFunction("IDDOKUM").AsText()});
    // DOKID values must form a chain: the first follows NoDocId, and each later one follows the
    // expected id of the row before.
    EXPECT_EQ(F(d, r, "DOKID").AsText(), NextDocId(r == 1 ? NoDocId() : std::string(4, '\0') + char(r - 1)));
    // Without an original number, ORYGINAL repeats DOKUMENT.
    EXPECT_EQ(fin::AllTrim(F(d, r, "ORYGINAL").AsText()), fin::AllTrim(F(d, r, "DOKUMENT").AsText()));
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].ident, "K01003");
  EXPECT_EQ(seen[0].position, 1);
  EXPECT_EQ(seen[1].ident, "K01003");
  EXPECT_EQ(seen[1].position, 2);
  EXPECT_EQ(seen[2].ident, "K01001");
  EXPECT_EQ(seen[2].position, 1);
  // IDDOKUM shows desk / report number / six-digit position, padded with spaces to a fixed width.
  EXPECT_EQ(seen[0].shown, "K01/003/000001       ");
  EXPECT_EQ(seen[2].shown, "K01/001/000001       ");
  EXPECT_TRUE(d.LockedRecords().empty());
  EXPECT_TRUE(rk().LockedRecords().empty());
  // The report of the 12th: 40 in, 15 out; later reports moved by 25 + 5.
  rk().GoTo(1);
  // 130 + (40 - 15) + 5 = 160: r3 opens later than both the report of the 12th and r1. r1's WINIEN
  // is 50 + 5 = 55.
  EXPECT_EQ(N(r3, "BILANS"), 160);
  EXPECT_EQ(N(r1, "WINIEN"), 55);

  // With a report suffix the current report takes the document.
  rk().GoTo(r3);
  // The "002" suffix books into K01002, the current report r3. WINIEN becomes 10 + 7 = 17 and
  // DODATY is extended to the 21st.
  ASSERT_TRUE(dokadd("KP/3", "KP", Day(2026, 1, 21), 7, Value("002")));
  d.GoBottom();
  // The new row is read as the last one under order 1.
  d.SetControllingOrder(1);
  d.GoBottom();
  EXPECT_EQ(F(d, d.RecNo(), "IDENT").AsText(), "K01002");
  EXPECT_EQ(F(d, d.RecNo(), "RAPORTLP").AsNumber(), 1);
  EXPECT_EQ(N(r3, "WINIEN"), 17);
  EXPECT_EQ(F(rk(), r3, "DODATY").AsDate(), xb::DayFromDate(2026, 1, 21));
}

// Unknown kinds and argument lists too short to book must add no row at all.
TEST_F(ReportTest, ADocumentThatCannotBeBookedLeavesNoHalfRow) {
  // Kinds outside the function's own add nothing.
  for (const char* kind : {"FA", "NW", "XX", ""}) {
    EXPECT_FALSE(xb::CallFunction("DOKADD", {Value("1"), Value("K"), Value(kind), Day(2026, 1, 12), Value("K01"),
                                             Value(""), Value(""), Value(10), Value("ZLN"), Value(1)})
                     .AsLogical())
        << kind;
  }
  EXPECT_FALSE(xb::CallFunction("DOFADD", {Value("R"), Value("1"), Value("K"), Value("KP"), Day(2026, 1, 12)})
                   .AsLogical());
  EXPECT_FALSE(xb::CallFunction("DONADD", {Value("R"), Value("1"), Value("FA")}).AsLogical());
  EXPECT_EQ(dobr().LastRec(), 0u);
  // A closed later report refuses the booking: the new row is removed again.
  rk().GoTo(r3);
  ASSERT_TRUE(rk().LockRecord(r3, true));
  rk().PutField(rk().FieldIndex("UZ_ZAMYK"), Value(" 1"));
  rk().Commit();
  rk().Unlock();
  // This time a row is appended before the report search fails. The expected state is that row
  // marked deleted, with DOKID reset to NoDocId and KLIENT blanked, so LastRec is 1.
  EXPECT_FALSE(xb::CallFunction("DOKADD", {Value("1"), Value("K"), Value("KP"), Day(2026, 1, 12), Value("K01"),
                                           Value("t"), Value("n"), Value(10), Value("ZLN"), Value(1)})
                   .AsLogical());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Błąd podczas wyszukiwania raportu kasowego");
  ASSERT_EQ(dobr().LastRec(), 1u);
  dobr().GoTo(1);
  EXPECT_TRUE(dobr().Deleted());
  EXPECT_EQ(F(dobr(), 1, "DOKID").AsText(), NoDocId());
  EXPECT_EQ(xb::ToUtf8(F(dobr(), 1, "KLIENT").AsText()), std::string(15, ' '));
  EXPECT_TRUE(dobr().LockedRecords().empty());
}

// DOFADD books an invoice without a report. DOKIDZAL stays NoDocId and R_ODS is a single space.
TEST_F(ReportTest, InvoicesAndNotesAndTheirDisplayIdentifier) {
  ASSERT_TRUE(xb::CallFunction("DOFADD", {Value("REJ"), Value("FV/1"), Value("KL"), Value("FU"), Day(2026, 1, 12),
                                          Day(2026, 1, 26), Value(123.45), Value("ZLN"), Value(1), Value("ORYG/1")})
                  .AsLogical());
  xb::WorkArea& d = dobr();
  EXPECT_EQ(F(d, 1, "DOKIDZAL").AsText(), NoDocId());
  EXPECT_EQ(F(d, 1, "R_ODS").AsText(), " ");
  EXPECT_EQ(F(d, 1, "WARTOSC").AsNumber(), 123.45);
  // IDDOKUM reads the current row, so the position is set first. Passing true shows the original
  // number in place of the document number.
  d.GoTo(1);
  EXPECT_EQ(xb::CallFunction("IDDOKUM").AsText(), "REJ    FV/1          ");
  EXPECT_EQ(xb::CallFunction("IDDOKUM", {Value(true)}).AsText(), "REJ    ORYG/1              ");
  EXPECT_EQ(xb::CallFunction("ALLOWKOBR").AsNumber(), 0) << "not a cash document";
  ASSERT_TRUE(xb::CallFunction("DONADD", {Value("REJ"), Value("NO/1"), Value("NO"), Value("KL"), Day(2026, 1, 12),
                                          Day(2026, 1, 26), Value("odsetki"), Value(""), Value(3.5), Value("ZLN"),
                                          Value(1)})
                  .AsLogical());
  EXPECT_EQ(F(d, 2, "RODZAJ").AsText(), "NO");
  // A note booked after the invoice takes the next DOKID in the same chain.
  EXPECT_EQ(F(d, 2, "DOKID").AsText(), NextDocId(F(d, 1, "DOKID").AsText()));
}

// A rate row for EUR at 4.25 dated the 1st. The cases below are expected to yield: B01 with zero
// balances 4.25 from that table, the unknown desk X99 0, the ZLN desk 1, and a report with
// balances 421 / 100 = 4.21.
TEST_F(ReportTest, RateOfAReportFromItsBalancesOrItsDesk) {
  Open(16);
  Row(16, {{"WALUTA", Value("EUR")}, {"DATA", Day(2026, 1, 1)}, {"KURS_SRED", Value(4.25)}, {"JEDNOSTKA", Value(1)}});
  xb::WorkAreas::Get().Close(16);
  uint32_t zero = Report("B01001", Day(2026, 1, 7), 0, 0, 0);
  uint32_t unknown = Report("X99001", Day(2026, 1, 7), 0, 0, 0);
  uint32_t cash = Report("K01009", Day(2026, 1, 7), 10, 0, 10);
  uint32_t mixed = Report("B01002", Day(2026, 1, 8), 100, 0, 0);
  rk().GoTo(mixed);
  ASSERT_TRUE(rk().LockRecord(mixed, true));
  rk().PutField(rk().FieldIndex("BILANSS"), Value(421.0));
  rk().Commit();
  rk().Unlock();
  struct {
    uint32_t rec;
    double rate;
  } cases[] = {{zero, 4.25}, {unknown, 0}, {cash, 1}, {mixed, 4.21}, {r1, 1}};
  for (auto& c : cases) {
    rk().GoTo(c.rec);
    // The report stays positioned in its own area while area 1 is selected; SETRKKURS is expected
    // to read the report from there.
    xb::WorkAreas::Get().Select(1);
    EXPECT_DOUBLE_EQ(xb::CallFunction("SETRKKURS").AsNumber(), c.rate) << c.rec;
  }
  Value currency, rate;
  xb::ArgList l{Value("B01"), Day(2026, 1, 9)};
  l.AddRef(&currency);
  l.AddRef(&rate);
  xb::Args a = l.View();
  // WALUTAKASY returns the desk's currency and its rate on the 9th through the two references.
  EXPECT_TRUE(xb::CallFunction("WALUTAKASY", a).AsLogical());
  EXPECT_EQ(currency.AsText(), "EUR");
  EXPECT_EQ(rate.AsNumber(), 4.25);
  EXPECT_EQ(xb::WorkAreas::Get().Area(58), nullptr) << "KA closed again";
}

}  // namespace
}  // namespace qor
