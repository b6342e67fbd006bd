// The transfer dialogs as key scripts on the headless screen: the edit
// dialog of one order (PPMODIFY) with its account picker (RACHUNEK) and
// customer list (PODPNAZWA), the title editor (TRESCMODIFY); and the rights
// check on a cash register or bank account (ALLOWKAMOD, LISTARACHB).
#include <gtest/gtest.h>

#include "console/keys.h"
#include "finance/bank_standards.h"
#include "finance/finance_fixture.h"
#include "finance/transfer_fixture.h"
#include "finance/transfers.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

// Converts CP852 text to UTF-8 so that expectations can be written as UTF-8 literals.
std::string U(const std::string& cp852) { return xb::ToUtf8(cp852); }
// Removes trailing spaces only; leading spaces stay.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// USER_STR and USER_RIGHT are re-registered to return the user and level0 fields, so each case
// picks the user and their level. saved_ keeps the earlier registrations and is reset last in
// TearDown.
class TransferDialogTest : public testing::FinanceTest {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    saved_ = std::make_unique<testing::StandIns>(std::initializer_list<const char*>{"USER_STR", "USER_RIGHT"});
    xb::RegisterFunction("USER_STR", [this](xb::Args&) { return Value(user); }, true);
    xb::RegisterFunction("USER_RIGHT", [this](xb::Args&) { return Value(level0); }, true);
    UseRealDialogs();
    Open(58);
    // Desk 01 is an active bank with a grouped account number, 02 an inactive bank and 03 an
    // active cash desk. The rights and account-list tests tell them apart by these flags.
    account = testing::Grouped(testing::Nrb("1020103", "0000123456789012"));
    Row(58, {{"KASA", Value("01")}, {"CZYBANK", Value(true)}, {"NAZWA", Value("Bank Testowy SA")},
             {"NRRACHB", Value(account)}, {"AKTYWNY", Value(true)}});
    Row(58, {{"KASA", Value("02")}, {"CZYBANK", Value(true)}, {"NAZWA", Value("Bank Zamknięty")},
             {"NRRACHB", Value("11 2222")}, {"AKTYWNY", Value(false)}});
    Row(58, {{"KASA", Value("03")}, {"CZYBANK", Value(false)}, {"NAZWA", Value("Kasa główna")},
             {"AKTYWNY", Value(true)}});
  }
  void TearDown() override {
    FinanceTest::TearDown();
    saved_.reset();
  }
  // Builds a 1-based array of CP852 strings, the form the dialogs take their line arrays in.
  static Value Lines(std::initializer_list<const char*> texts) {
    std::vector<Value> v;
    for (const char* t : texts) v.emplace_back(xb::Cp852(t));
    return Value::FromItems(std::move(v));
  }
  // Remembers the screen when the key script reaches this point.
  void Look() {
    // term->Call runs when the key script reaches it, so every key queued before Look has been
    // handled when the screen is copied.
    term->Call([this] { screen = term->Text(); });
  }

  // The user code has a leading space. " 0" is allowed desk 01 by the cases below, while " 5" is
  // allowed it only with level0 set.
  std::string user = " 0";
  bool level0 = false;
  std::string account;
  std::string screen;

 private:
  std::unique_ptr<testing::StandIns> saved_;
};

TEST_F(TransferDialogTest, AllowKaModByCodeUserAndActivity) {
  struct Case {
    const char* code;
    const char* user;
    bool level0;
    bool allowed;
    const char* message;
  } cases[] = {
      {"", " 0", false, false, "Brak kasy w kartotece"},
      {"ZZ", " 0", false, false, "Brak kasy w kartotece"},
      {"01", " 0", false, true, ""},                 // "B" + code first: the bank account
      {"01", " 5", false, false, "Brak uprawnień do kasy"},
      {"01", " 5", true, true, ""},
      {"02", " 0", false, false, "Nieaktywna kasa lub rachunek bankowy"},
  };
  xb::WorkArea& ka = *xb::WorkAreas::Get().Area(58);
  ka.GoBottom();  // a record of another code is current
  for (const auto& c : cases) {
    user = c.user;
    level0 = c.level0;
    std::string why;
    EXPECT_EQ(AllowKaMod(c.code, &why), c.allowed) << c.code << c.user;
    EXPECT_EQ(U(why), c.message) << c.code << c.user;
  }
  // The same refusal through the registered ALLOWKAMOD, whose message comes back through the
  // reference.
  Value msg;
  xb::ArgList args;
  args.Add(Value("01"));
  args.AddRef(&msg);
  user = " 5";
  xb::Args view = args.View();
  EXPECT_FALSE(xb::CallFunction("ALLOWKAMOD", view).AsLogical());
  EXPECT_EQ(U(msg.AsText()), "Brak uprawnień do kasy");
}

// Only desk 01 is listed: 02 is inactive and 03 is not a bank. The first array holds the display
// lines and the second the bare accounts. The current record is left at 3.
TEST_F(TransferDialogTest, ListaRachBHoldsTheActiveBankAccountsAndKeepsThePosition) {
  xb::WorkArea& ka = *xb::WorkAreas::Get().Area(58);
  ka.GoTo(3);
  Value list = ListaRachB();
  ASSERT_EQ(list.Len(), 3u);
  ASSERT_EQ(list.At(1)->Len(), 1u);
  // The name is padded to 40 characters (15 + 25), followed by a space and the account.
  EXPECT_EQ(Trimmed(list.At(1)->At(1)->AsText()), std::string("Bank Testowy SA") + std::string(25, ' ') + " " + account);
  EXPECT_EQ(list.At(2)->At(1)->AsText(), account);
  EXPECT_EQ(ka.RecNo(), 3u);
  user = " 5";
  // User " 5" has no rights to the account, so the list comes back empty.
  EXPECT_EQ(ListaRachB().At(1)->Len(), 0u);
}

TEST_F(TransferDialogTest, TrescModifyReturnsTheEditedLinesOrThemAsTheyWere) {
  Value lines = Lines({"Faktura 1", "", "", "", "", "", "", ""});
  // Typing "Z" over the first character gives "Zaktura 1", and PgDn accepts. Each returned line is
  // padded to 62 characters.
  term->Type("Z");
  Look();
  term->Key(con::K_PGDN);
  Value edited = TrescModify(lines);
  EXPECT_NE(screen.find("Treść przelewu"), std::string::npos);
  EXPECT_NE(screen.find("│ miejsce na │"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[OK]"), std::string::npos);
  ASSERT_EQ(edited.Len(), 8u);
  EXPECT_EQ(Trimmed(edited.At(1)->AsText()), "Zaktura 1");
  EXPECT_EQ(edited.At(1)->AsText().size(), 62u);
  EXPECT_EQ(lines.At(1)->AsText(), "Faktura 1");  // the caller's lines untouched

  // Esc discards the typed "Q", and the caller's lines come back as they were.
  term->Type("Q").Key(con::K_ESC);
  Value kept = TrescModify(lines);
  EXPECT_EQ(kept.At(1)->AsText(), "Faktura 1");
}

// Fixture whose line arrays and values make up one order. Amount, date and result go by reference,
// so PPMODIFY can hand back what was edited and the built transfer.
class PpModifyTest : public TransferDialogTest {
 protected:
  Value payer_names = Lines({"Firma Alfa", "", "", ""});
  Value payer_banks = Lines({"", "", "", ""});
  Value payee_names = Lines({"", "", "", ""});
  Value payee_banks = Lines({"", "", "", ""});
  Value amount = Value(150.5);
  Value title = Lines({"Zapłata", "", "", "", "", "", "", ""});
  Value date = Day(2026, 1, 5);
  Value result;

  // PPMODIFY's arguments, in order: our side, payer names, payer banks, payee names, payee banks,
  // amount, title, date, lookup, ask, a false flag, in_words, the picture and the result.
  bool Run(const Value& our_side, bool lookup, bool ask, bool in_words = true) {
    xb::ArgList args;
    args.Add(our_side);
    args.Add(payer_names);
    args.Add(payer_banks);
    args.Add(payee_names);
    args.Add(payee_banks);
    args.AddRef(&amount);
    args.Add(title);
    args.AddRef(&date);
    args.Add(Value(lookup));
    args.Add(Value(ask));
    args.Add(Value(false));
    args.Add(Value(in_words));
    args.Add(Value("999,999.99"));
    args.AddRef(&result);
    xb::Args view = args.View();
    return xb::CallFunction("PPMODIFY", view).AsLogical();
  }
};

TEST_F(PpModifyTest, AcceptedEditFillsTheResult) {
  // Enter answers the opening question, End then " SA" appends to the payer's name, and PgDn
  // accepts the form.
  term->Key(con::K_ENTER);  // "Tak"
  term->Key(con::K_END).Type(" SA");
  Look();
  term->Key(con::K_PGDN);
  EXPECT_TRUE(Run(Value(true), false, true));
  EXPECT_NE(screen.find("W ciężar rachunku"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Na dobro rachunku"), std::string::npos);
  EXPECT_NE(screen.find("Nazwa: Firma Alfa"), std::string::npos);
  EXPECT_NE(screen.find("Bank: >"), std::string::npos);
  EXPECT_NE(screen.find("Słownie: sto pięćdziesiąt"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[Treść przelewu]"), std::string::npos);
  ASSERT_EQ(result.Len(), kTransferSize);
  EXPECT_EQ(U(Trimmed(TransferText(result, kTrPayerName))).substr(0, 13), "Firma Alfa SA");
  EXPECT_EQ(U(TransferText(result, kTrTitle)), "Zapłata        ");
  EXPECT_DOUBLE_EQ(TransferAmount(result), 150.5);
}

// The dialog opens only when asked for and answered Tak. Each row must return false with its count
// of questions, and Pending of 0 shows every queued key was used.
TEST_F(PpModifyTest, NoDialogUnlessAskedAndAnsweredYes) {
  struct Case {
    bool ask;
    std::vector<int> keys;
    size_t questions;
  } cases[] = {
      {false, {}, 0},
      {true, {con::K_RIGHT, con::K_ENTER}, 1},  // "Nie"
      {true, {con::K_ESC}, 1},
  };
  for (const auto& c : cases) {
    questions.clear();
    result = Value();
    for (int k : c.keys) term->Key(k);
    EXPECT_FALSE(Run(Value(true), false, c.ask));
    EXPECT_EQ(questions.size(), c.questions);
    EXPECT_EQ(term->Pending(), 0u);
    // The result is built from the arrays in every case.
    EXPECT_EQ(U(Trimmed(TransferText(result, kTrPayerName))), "Firma Alfa");
  }
  // Esc in the form: not accepted, the result built from the arrays as they stand.
  term->Key(con::K_ENTER).Type("X").Key(con::K_ESC);
  EXPECT_FALSE(Run(Value(true), false, true));
  EXPECT_EQ(U(TransferText(result, kTrPayerName)).substr(0, 11), "Firma Alfa ");
}

TEST_F(PpModifyTest, OwnAccountPickedAndCustomerFilled) {
  // The customers' table as the suite's programs make it (its catalogue
  // entry lists only the fields added over the years), brought up to date.
  ASSERT_TRUE(xb::DbfTable::Create("KLIENCI.DBF", {{"KLIENT", 'C', 15, 0}, {"MIASTO", 'C', 20, 0}}).ok());
  EraseChecked();  // an earlier test of this run may have verified another KLIENCI.DBF
  ASSERT_TRUE(VexaOpen(Value(33), Value(), Value("AP"))) << questions[0];
  const std::string customer_account = testing::Grouped(testing::Nrb("1140200", "0040123456789012"));
  Row(33, {{"KLIENT", Value("OMEGA")}, {"NAZWA1", Value("Hurtownia Omega")}, {"NAZWA2", Value("Sp. z o.o.")},
           {"KONTO", Value("mBank " + customer_account)}});
  xb::WorkAreas::Get().Select(58);
  term->Key(con::K_ENTER);                                                       // "Tak"
  // Four Downs move to the payer's bank, and Tab there opens the list of own bank accounts.
  term->Keys({con::K_DOWN, con::K_DOWN, con::K_DOWN, con::K_DOWN, con::K_TAB});  // the payer's bank: the list
  Look();
  term->Key(con::K_ENTER);
  term->Keys({con::K_DOWN, con::K_DOWN, con::K_DOWN, con::K_DOWN, con::K_TAB});  // the payee's name: customers
  term->Key(con::K_ENTER);
  term->Key(con::K_PGDN);
  EXPECT_TRUE(Run(Value(true), true, true));
  EXPECT_NE(screen.find("Wybierz rachunek bankowy:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Nazwa banku"), std::string::npos);
  EXPECT_EQ(Trimmed(TransferText(result, kTrPayerBank)), "Bank Testowy SA");
  EXPECT_EQ(Trimmed(TransferText(result, kTrPayerAccount)).substr(0, 27), account.substr(0, 27));
  EXPECT_TRUE(testing::NrbValid(TransferText(result, kTrPayerAccount))) << TransferText(result, kTrPayerAccount);
  // The payee's name is joined from NAZWA1 and NAZWA2 of the chosen customer.
  EXPECT_EQ(Trimmed(TransferText(result, kTrPayeeName)).substr(0, 26), "Hurtownia Omega Sp. z o.o.");
  std::string payee_bank = TransferText(result, kTrPayeeBank) + TransferText(result, kTrPayeeAccount);
  EXPECT_NE(payee_bank.find("mBank"), std::string::npos) << payee_bank;
  EXPECT_TRUE(std::any_of(questions.begin(), questions.end(),
                          [](const std::string& q) { return q.find("Wykaz kontrahentów") != std::string::npos; }));
}

// PRZZAPIS sorts by payer bank + payer account + payee bank and opens the
// print dialog, with the export entry only when a payer's bank has a bank
// standard; the export hands the list on to PRZTOFILE.
TEST_F(TransferDialogTest, PrzZapisSortsAndOffersTheExportForAKnownBank) {
  // PRZTOFILE is replaced by a lambda that records each transfer's payee bank and the mode
  // argument, so the test sees what the export hands on.
  testing::StandIns keep({"PRZTOFILE"});
  std::vector<std::string> exported;
  Value mode;
  xb::RegisterFunction("PRZTOFILE", [&](xb::Args& a) {
    for (size_t i = 1; i <= a[0].Len(); ++i) exported.push_back(TransferText(*a[0].At(i), kTrPayeeBank));
    mode = a[1];
    return Value(true);
  }, true);
  Value saved_map = BankStandardMap();
  auto transfer = [&](const char* payee_bank) {
    testing::TransferText t{"PKO BP", "Firma", "", account, payee_bank, "Jan", "", account, 10, "T"};
    return testing::Transfer(t);
  };
  // All three transfers share the payer's bank and account, so the sort by payer bank, payer
  // account and payee bank orders them by payee bank alone.
  Value list = Value::FromItems({transfer("C bank"), transfer("A bank"), transfer("B bank")});
  TransferOptions o;
  o.picture = "999,999.99";

  // No standard for the payer's bank: no export entry.
  Look();
  term->Key(con::K_ESC);
  EXPECT_TRUE(PrzZapis(list, o, Value()));
  EXPECT_EQ(screen.find("Eksport"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Drukarka"), std::string::npos) << screen;

  // Registers a standard under the first six characters of the payer's grouped account; that is
  // what makes the export entry appear.
  BankPut(account.substr(0, 6), Value::FromItems({Value("Zorba"), Value("")}));
  Look();
  // Six Downs reach the export entry, Enter chooses it and Esc then leaves the dialog.
  for (int i = 0; i < 6; ++i) term->Key(con::K_DOWN);
  term->Keys({con::K_ENTER, con::K_ESC});
  EXPECT_TRUE(PrzZapis(list, o, Value()));
  // The map is restored before the assertions, so a failed expectation leaves no registered bank
  // behind.
  BankStandardMap() = saved_map;
  EXPECT_NE(screen.find("Eksport"), std::string::npos) << screen;
  EXPECT_EQ(exported, (std::vector<std::string>{"A bank", "B bank", "C bank"}));
  EXPECT_EQ(mode.AsNumber(), 0);
  // The caller's list itself is sorted.
  EXPECT_EQ(TransferText(*list.At(1), kTrPayeeBank), "A bank");
}

// RACHUNEK by itself: only a pick on the own side opens the list; a choice
// fills the two bank and the two account fields.
TEST_F(TransferDialogTest, RachunekPicksAnOwnAccountIntoTheBankFields) {
  Value banks = Value::FromItems({Value("x"), Value("y"), Value("z"), Value("w")});
  std::vector<Value> gets;
  for (size_t i = 1; i <= 4; ++i) {
    // Each block reads or sets element i of banks; a non-nil argument is a write. The four
    // ALERTGET objects thus map the dialog fields onto the array.
    Value block(xb::MakeNativeBlock([banks, i](xb::Args& a) {
      if (a.Count() > 0 && !a[0].IsNil()) *banks.At(i) = a[0];
      return *banks.At(i);
    }));
    gets.push_back(xb::CallFunction("ALERTGET", {block, Value("B"), Value("@S30")}));
  }
  // "other" fills the first slot, and the four gets follow it.
  Value fields = Value::FromItems({Value("other"), gets[0], gets[1], gets[2], gets[3]});
  struct Case {
    bool is_default, own;
    std::vector<int> keys;
    bool picked;
  } cases[] = {
      {true, true, {}, false},
      {false, false, {}, false},
      {false, true, {con::K_ESC}, false},
      {false, true, {con::K_ENTER}, true},
  };
  for (const auto& c : cases) {
    questions.clear();
    for (int k : c.keys) term->Key(k);
    // Only the last row, with own set, not default and answered with Enter, opens the list and
    // picks.
    EXPECT_EQ(xb::CallFunction("RACHUNEK", {Value(c.is_default), Value(c.own), fields, Value(2)}).AsLogical(), c.picked);
    // The list counts as one question, so it appears only in rows that queue keys for it.
    EXPECT_EQ(questions.size(), c.keys.empty() ? 0u : 1u);
  }
  EXPECT_EQ(Trimmed(banks.At(1)->AsText()), "Bank Testowy SA");
  EXPECT_EQ(Trimmed(banks.At(2)->AsText()), "");
  // The account lands split in two fields: its first 27 characters in the third and the rest from
  // the 29th character on in the fourth. The bank name is padded to 30 characters.
  EXPECT_EQ(Trimmed(banks.At(3)->AsText()), account.substr(0, 27));
  EXPECT_EQ(Trimmed(banks.At(4)->AsText()), account.substr(28));
  EXPECT_EQ(banks.At(1)->AsText().size(), 30u);
}

}  // namespace
}  // namespace qor
