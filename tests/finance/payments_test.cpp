// Payments between documents, interest notes, and the small readers of the
// current document, on a temporary root.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "finance/areas_guard.h"
#include "finance/docid.h"
#include "finance/finance_fixture.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;

// Runs the settlement script functions against areas 65 and 66. The user functions they consult
// are replaced by lambdas reading level and ident.
class PaymentTest : public FinanceTest {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    saved_ = std::make_unique<testing::StandIns>(
        std::initializer_list<const char*>{"USER_LEVEL", "USER_IDENT", "USER_STR", "USER_SYSTEM", "REJZMIA_ZAP"});
    xb::RegisterFunction("USER_LEVEL", [this](xb::Args&) { return Value(level); });
    xb::RegisterFunction("USER_IDENT", [this](xb::Args&) { return Value(ident); });
    xb::RegisterFunction("USER_STR", [](xb::Args&) { return Value(" 7"); });
    Open(65);
    Open(66);
  }
  void TearDown() override {
    // The fixture tears down first, and only then are the saved functions put back.
    FinanceTest::TearDown();
    saved_.reset();
  }
  // Appends a committed, unlocked document row and returns its record number for the calls that
  // take a record.
  uint32_t Doc(const char* kind, double value, double settled, const char* text = "") {
    return Row(65, {{"RODZAJ", Value(kind)}, {"WARTOSC", Value(value)}, {"ROZLICZONE", Value(settled)},
                    {"TRESC", Value(text)}});
  }
  uint32_t Link(double value, double value_to) {
    return Row(66, {{"WARTOSC", Value(value)}, {"WARTOSCDO", Value(value_to)}});
  }
  // Moves the area to rec as a side effect, so later position checks must not follow an F call.
  Value F(int area, uint32_t rec, const char* field) {
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(area);
    a.GoTo(rec);
    return a.GetField(a.FieldIndex(field));
  }

  int level = 3;
  std::string ident = "JAN";

 private:
  std::unique_ptr<testing::StandIns> saved_;
};

TEST_F(PaymentTest, PaymentMustStayWithinBothDocuments) {
  struct {
    int level;
    const char* ident;
    double link_value, pay1, pay2;
    bool ok;
  } cases[] = {
      {3, "JAN", 0, 100, 100, true},     // exactly the documents' values
      {3, "JAN", 0, 150, 100, false},    // over the first
      {3, "JAN", 0, 100, -101, false},   // over the second in absolute value
      {0, "JAN", 0, 500, 500, true},     // level 0 in the current system
      {3, "ADMIN", 0, 500, 500, true},   // the administrator may over-settle
      {3, "JAN", -500, 500, 9, true},    // the payment clears the link
  };
  // d1 is worth 100 and d2 is worth -100. A payment passes only if neither exceeds its document's
  // absolute value, unless level is 0 or the user is ADMIN.
  uint32_t d1 = Doc("KP", 100, 0), d2 = Doc("FU", -100, 0);
  for (auto& c : cases) {
    level = c.level;
    ident = c.ident;
    // Each case appends a fresh link row and makes it current, because OK_ZAPL reads the link the
    // pointer is on.
    uint32_t link = Link(c.link_value, 0);
    xb::WorkAreas::Get().Area(66)->GoTo(link);
    questions.clear();
    EXPECT_EQ(xb::CallFunction("OK_ZAPL", {Value(int(d1)), Value(int(d2)), Value(c.pay1), Value(c.pay2)}).AsLogical(), c.ok)
        << c.ident << " " << c.pay1;
    // A rejection shows exactly one alert; an accepted payment shows none.
    EXPECT_EQ(questions.size(), c.ok ? 0u : 1u);
    if (!c.ok) {
      EXPECT_EQ(questions[0], "Zapłata przekracza wartość dokumentu.;Prawdopodobnie dokument został już rozliczony.");
    }
  }
}

TEST_F(PaymentTest, PaymentSettlesBothDocumentsAndSetsTheCashText) {
  struct {
    double pay;
    const char* text;
    int mode;
    int answer;
    const char* question;
    const char* tresc;
    const char* cargo;
  } cases[] = {
      {100, "x", 1, 1, nullptr, "stara", ""},                    // settled: "ZA"; mode 1 writes only an empty text
      {100, "x", 2, 1, nullptr, "", ""},                         // mode 2 always: "ZA" clears it
      {100, "x", 3, 1, "Wyczyścić pole treść [Tak] [Nie]", "", ""},
      {40, "zaliczka", 3, 2, "Zmienić pole treść na:;zaliczka [Tak] [Nie]", "stara", ""},
      {40, "zaliczka", 3, 1, "Zmienić pole treść na:;zaliczka [Tak] [Nie]", "zaliczka", ""},
      {40, "stara", 3, 1, nullptr, "stara", ""},                 // the same text: no question
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.mode));
    // Fresh documents each case: d1 starts unsettled with text "stara", and d2 starts with 10
    // already settled. For example, pay 40 leaves d1 at 40 and d2 at 10 + 80 = 90.
    uint32_t d1 = Doc("KP", 100, 0, "stara"), d2 = Doc("FU", 100, 10);
    uint32_t link = Link(0, 0);
    xb::WorkAreas::Get().Area(66)->GoTo(link);
    questions.clear();
    // The scripted answer to the text dialog: 1 accepts the change and 2 keeps the old text, as
    // the zaliczka cases show.
    answers = {c.answer};
    // The array's first two items end up in d1's RODZOP and KONTO_P.
    Value accounts = Value::FromItems({Value("OP"), Value("131"), Value()});
    EXPECT_TRUE(xb::CallFunction("DZ_ZAPL", {Value(int(d1)), Value(int(d2)), Value(c.pay), Value(c.pay * 2), Value(1.5),
                                            accounts, Value(c.text), Value(c.mode), Value("CRG")})
                    .AsLogical());
    EXPECT_EQ(F(65, d1, "ROZLICZONE").AsNumber(), c.pay);
    EXPECT_EQ(F(65, d2, "ROZLICZONE").AsNumber(), 10 + c.pay * 2);
    EXPECT_EQ(fin::AllTrim(F(65, d1, "TRESC").AsText()), c.tresc);
    // The field is five wide, so the three-letter cargo comes back padded with two blanks.
    EXPECT_EQ(F(65, d1, "D_CARGO").AsText(), "CRG  ") << "a cargo text replaces it";
    EXPECT_EQ(fin::AllTrim(F(65, d1, "RODZOP").AsText()), "OP");
    EXPECT_EQ(fin::AllTrim(F(65, d1, "KONTO_P").AsText()), "131");
    EXPECT_EQ(F(66, link, "WARTOSC").AsNumber(), c.pay);
    EXPECT_EQ(F(66, link, "WARTOSCDO").AsNumber(), c.pay * 2);
    EXPECT_EQ(F(66, link, "ROZNICAKUR").AsNumber(), 1.5);
    EXPECT_EQ(F(66, link, "UZ_ZMIANA").AsText(), " 7");
    if (c.question) {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0], c.question);
    } else {
      EXPECT_TRUE(questions.empty());
    }
    // DZ_ZAPL releases every record it locked in both areas.
    EXPECT_TRUE(xb::WorkAreas::Get().Area(65)->LockedRecords().empty());
    EXPECT_TRUE(xb::WorkAreas::Get().Area(66)->LockedRecords().empty());
  }
}

TEST_F(PaymentTest, InterestNoteChangesWhileNothingOfItIsSettled) {
  // Four zero bytes and then 5 is the same layout Id builds, giving identifier value 5.
  std::string note_id = std::string(4, '\0') + '\x05';
  uint32_t note = Row(65, {{"DOKID", Value(note_id)}, {"RODZAJ", Value("NO")}, {"WARTOSC", Value(10)}});
  uint32_t settled_id = Row(65, {{"DOKID", Value(std::string(4, '\0') + '\x06')}, {"RODZAJ", Value("NO")},
                                 {"WARTOSC", Value(10)}, {"ROZLICZONE", Value(1)}});
  (void)settled_id;
  uint32_t l1 = Row(66, {{"DOKIDNOTY", Value(note_id)}});
  uint32_t l2 = Row(66, {{"DOKIDNOTY", Value(std::string(4, '\0') + '\x06')}});
  // A link whose note identifier is NoDocId has no note to change.
  uint32_t l3 = Row(66, {{"DOKIDNOTY", Value(NoDocId())}});
  struct {
    uint32_t link;
    bool ok;
    const char* msg;
  } cases[] = {{l1, true, nullptr},
               {l2, false, "Dokument rozliczony, zmiana noty niemożliwa."},
               {l3, false, "Brak noty odsetkowej."}};
  // Positions are set away from the rows being changed, so each call's restoring of area 65 and 66
  // is visible.
  xb::WorkAreas::Get().Area(65)->GoTo(2);
  xb::WorkAreas::Get().Area(66)->GoTo(3);
  for (auto& c : cases) {
    questions.clear();
    EXPECT_EQ(xb::CallFunction("DONMODI", {Value(int(c.link)), Value(25)}).AsLogical(), c.ok);
    if (c.msg) {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0], c.msg);
    }
    EXPECT_EQ(xb::WorkAreas::Get().Area(65)->RecNo(), 2u) << "positions put back";
    EXPECT_EQ(xb::WorkAreas::Get().Area(66)->RecNo(), 3u);
  }
  // Only the unsettled note took the new value 25 and date. The settled note, record 2, keeps 10.
  EXPECT_EQ(F(65, note, "WARTOSC").AsNumber(), 25);
  EXPECT_EQ(F(65, note, "DATA").AsDate(), xb::DayFromDate(2026, 1, 5));
  EXPECT_EQ(F(65, 2, "WARTOSC").AsNumber(), 10);
}

TEST_F(PaymentTest, CashDocumentReaders) {
  Open(58);
  Row(58, {{"KASA", Value("B01")}, {"CZYBANK", Value(true)}});
  Row(58, {{"KASA", Value("K01")}});
  Open(67);
  Row(67, {{"IDENT", Value("K01001")}, {"ODDATY", Day(2026, 1, 5)}});
  // Report B01001 carries a closing user, and the bank document below carries an issuing user.
  // These cases give OK_DO_RAP false for the PW row only.
  Row(67, {{"IDENT", Value("B01001")}, {"ODDATY", Day(2026, 1, 5)}, {"UZ_ZAMYK", Value(" 1")}});
  Open(69);
  for (int pos : {1, 2}) {
    Row(69, {{"RODZDEKR", Value("K")}, {"DATA_DOW", Day(2026, 1, 7)}, {"NRDOW", Value("K01001")},
             {"NR_POZ", Value(3)}, {"KOL_POZ", Value(pos)}});
  }
  uint32_t keep = Row(69, {{"RODZDEKR", Value("K")}, {"DATA_DOW", Day(2026, 1, 7)}, {"NRDOW", Value("K01001")},
                           {"NR_POZ", Value(4)}, {"KOL_POZ", Value(1)}});
  uint32_t kp = Row(65, {{"RODZAJ", Value("KP")}, {"IDENT", Value("K01001")}, {"RAPORTLP", Value(3)},
                         {"DATA", Day(2026, 1, 7)}});
  uint32_t bank = Row(65, {{"RODZAJ", Value("PW")}, {"IDENT", Value("B01001")}, {"RAPORTLP", Value(1)},
                           {"DATA", Day(2026, 1, 7)}, {"UZ_EMISJA", Value(" 1")}});
  uint32_t fu = Row(65, {{"RODZAJ", Value("FU")}, {"IDENT", Value("B01001")}, {"DATA", Day(2026, 1, 7)}});
  // The register table is closed before the readers run, so they do not depend on it being open.
  xb::WorkAreas::Get().Close(58);
  xb::WorkArea& d = *xb::WorkAreas::Get().Area(65);
  struct {
    uint32_t rec;
    const char* filter;
    double allow;
    bool report_open;
  } cases[] = {{kp, "K2026K01001     3", 3, true}, {bank, "B2026B01001     1", 0, false}, {fu, "B2026B01001     0", 0, true}};
  for (auto& c : cases) {
    d.GoTo(c.rec);
    EXPECT_EQ(xb::CallFunction("UST_FILTR").AsText(), c.filter);
    // UST_FILTR leaves area 65 under order 4 and may move the record, so the test goes back to the
    // row before the next reader.
    EXPECT_EQ(d.ControllingOrder(), 4);
    d.GoTo(c.rec);
    EXPECT_EQ(xb::CallFunction("ALLOWKOBR").AsNumber(), c.allow) << c.filter;
    EXPECT_EQ(xb::CallFunction("OK_DO_RAP").AsLogical(), c.report_open) << c.filter;
  }
  // The cash document's postings go; the next position's stay.
  d.GoTo(kp);
  // Deletes the two postings of position 3 in report K01001 and leaves position 4's. No file lock
  // remains afterwards.
  EXPECT_TRUE(xb::CallFunction("KAS_STPOZ").AsLogical());
  xb::WorkArea& p = *xb::WorkAreas::Get().Area(69);
  EXPECT_FALSE(p.FileLocked());
  int live = 0;
  for (uint32_t r = 1; r <= p.LastRec(); ++r) {
    p.GoTo(r);
    if (!p.Deleted()) ++live;
  }
  EXPECT_EQ(live, 1);
  p.GoTo(keep);
  EXPECT_FALSE(p.Deleted());
  // The report's dates from its documents.
  Row(65, {{"RODZAJ", Value("KW")}, {"IDENT", Value("K01001")}, {"RAPORTLP", Value(4)}, {"DATA", Day(2026, 1, 3)}});
  xb::WorkArea& rk = *xb::WorkAreas::Get().Area(67);
  rk.GoTo(1);
  Value rec;
  xb::ArgList l;
  // MAXMINDOKDATE writes into its first argument by reference, so it needs an ArgList reference
  // rather than a value.
  l.AddRef(&rec);
  xb::Args a = l.View();
  Value dates = xb::CallFunction("MAXMINDOKDATE", a);
  // Items are 1-based: item 1 is the earliest date of report K01001's documents (3rd) and item 2
  // the latest (7th). The reference receives the KP row's record number.
  EXPECT_EQ(dates.At(1)->AsDate(), xb::DayFromDate(2026, 1, 3));
  EXPECT_EQ(dates.At(2)->AsDate(), xb::DayFromDate(2026, 1, 7));
  EXPECT_EQ(rec.AsNumber(), kp);
}

TEST_F(PaymentTest, UsersByNumberAndSeeksUnderAnOrder) {
  xb::WorkArea& uz = Open(3);
  Row(3, {{"NR_UZYTK", Value(" 2")}, {"IDENT", Value("EWA")}});
  Row(3, {{"NR_UZYTK", Value(" 1")}, {"IDENT", Value("JAN")}});
  xb::WorkAreas::Get().Close(3);
  // USERID accepts the number either as a numeric or as text; an unknown number gives eight
  // question marks.
  EXPECT_EQ(fin::AllTrim(xb::CallFunction("USERID", {Value(1)}).AsText()), "JAN");
  EXPECT_EQ(fin::AllTrim(xb::CallFunction("USERID", {Value(" 2")}).AsText()), "EWA");
  EXPECT_EQ(xb::CallFunction("USERID", {Value(9)}).AsText(), "????????");
  Value table;
  xb::ArgList l;
  l.AddRef(&table);
  xb::Args a = l.View();
  xb::CallFunction("USERTAB", a);
  ASSERT_EQ(table.At(1)->Len(), 2u);
  // JAN was appended second but comes first, because USERTAB sorts by user number.
  EXPECT_EQ(table.At(1)->At(1)->AsText(), " 1") << "by number";
  EXPECT_EQ(xb::WorkAreas::Get().Area(3), nullptr) << "UZ closed again";
  (void)uz;
  // Seeks under another order put the order back.
  xb::WorkArea& u = Open(3);
  // Order 1 is what Open leaves here. HARDSEEK switches to order 2 only for its seek, then
  // restores order 1.
  EXPECT_EQ(u.ControllingOrder(), 1);
  EXPECT_TRUE(xb::CallFunction("HARDSEEK", {Value(2), Value("EWA")}).AsLogical());
  EXPECT_EQ(u.ControllingOrder(), 1);
  EXPECT_EQ(fin::AllTrim(u.GetField(1).AsText()), "EWA");
  EXPECT_FALSE(xb::CallFunction("HARDSEEK", {Value(2), Value("ZZ")}).AsLogical());
  EXPECT_TRUE(u.Eof());
  // Between EWA and JAN, the soft seek for "F" misses. It still stops on the next key, JAN,
  // instead of at end of file.
  EXPECT_FALSE(xb::CallFunction("SOFTSEEK", {Value(2), Value("F")}).AsLogical());
  EXPECT_EQ(fin::AllTrim(u.GetField(1).AsText()), "JAN") << "a soft seek stops at the next key";
  // The settlement module's level, the current system put back.
  int system = 9;
  xb::RegisterFunction("USER_SYSTEM", [&](xb::Args& a) {
    int before = system;
    if (a[0].IsNumber()) system = static_cast<int>(a[0].AsNumber());
    return Value(before);
  });
  xb::RegisterFunction("USER_LEVEL", [&](xb::Args&) { return Value(system == 3 ? 2 : 5); });
  // Level 2 is given only under system 3. A result of 2 with system back at 9 shows that
  // RKB_USER_LEVEL switched to 3 and then restored the caller's system.
  EXPECT_EQ(xb::CallFunction("RKB_USER_LEVEL").AsNumber(), 2);
  EXPECT_EQ(system, 9);
}

}  // namespace
}  // namespace qor
