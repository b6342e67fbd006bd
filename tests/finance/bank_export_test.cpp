// The bank writers end to end: a list of transfers through PRZTOFILE into
// the file of each bank standard, with the file form and its questions
// answered by the recorded dialogs.
#include "finance/bank_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "finance/bank_files.h"
#include "finance/bank_standards.h"
#include "finance/finance_fixture.h"
#include "util/codepage.h"
#include "util/pairdict.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/workarea.h"
#include "console/keys.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;

// ---- Polish bank account numbers (NRB) made and checked here ----

// The eighth digit of a bank number: weights 3, 9, 7, 1, 3, 9, 7.
char BankCheckDigit(const std::string& seven) {
  static const int w[] = {3, 9, 7, 1, 3, 9, 7};
  int sum = 0;
  for (int i = 0; i < 7; ++i) sum += (seven[i] - '0') * w[i];
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// ISO 7064 mod 97-10 over the account without its check digits + "PL" + "00".
int Mod97(const std::string& digits) {
  int r = 0;
  for (char c : digits) r = (r * 10 + (c - '0')) % 97;
  return r;
}
std::string CheckDigits(const std::string& bban) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02d", 98 - Mod97(bban + "252100"));
  return buf;
}
bool ValidNrb(const std::string& account) {
  std::string d;
  for (char c : account)
    if (c != ' ') d += c;
  if (d.size() != 26) return false;
  if (BankCheckDigit(d.substr(2, 7)) != d[9]) return false;
  return Mod97(d.substr(2) + "2521" + d.substr(0, 2)) == 1;
}
// "CC BBBB BBBB AAAA AAAA AAAA AAAA" from a bank's first seven digits and 16 account digits.
std::string Nrb(const std::string& bank7, const std::string& number16) {
  std::string bban = bank7 + BankCheckDigit(bank7) + number16;
  std::string d = CheckDigits(bban) + bban;
  std::string r = d.substr(0, 2);
  for (size_t i = 2; i < 26; i += 4) r += " " + d.substr(i, 4);
  return r;
}

std::string Digits(const std::string& s) {
  std::string d;
  for (char c : s)
    if (c != ' ') d += c;
  return d;
}

std::string Utf8(const std::string& s) { return xb::ToUtf8(s); }

class BankExport : public FinanceTest {
 public:
  void SetUp() override {
    FinanceTest::SetUp();
    BankStandardMap() = util::DictNew();
    xb::SetFixedClock(xb::DayFromDate(2026, 1, 7), 36000.0);  // files "A0710000"
    xb::RegisterFunction("GETMODV", [](xb::Args&) { return Value("5.20"); });
  }
  void TearDown() override {
    BankStandardMap() = util::DictNew();
    FinanceTest::TearDown();
  }

  static std::string Host(const std::string& stored) { return xb::MapPath(stored).value_or(""); }
  static std::string Read(const std::string& stored) {
    std::ifstream f(Host(stored), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // The default file name of a row's export on 2026-01-07 at 10:00.
  static std::string FileName(const BankExportStandard* row) {
    if (!row) return {};
    std::string name = *row->default_name ? row->default_name : "A0710000";
    if (row->writer == BankWriter::kPkoBpPayroll) name = "A0107INT";
    return name + "." + row->extension;
  }
  static const std::string& PayerAccount() {
    static const std::string a = Nrb("1090101", "0000000123456789");
    return a;
  }
  static Value Transfer(const std::string& payee, const std::string& address, const std::string& bank,
                        const std::string& account, double amount, const std::string& title,
                        const std::string& payer_account = PayerAccount()) {
    return Value::FromItems({Value(xb::Cp852("Bank Zachodni WBK")), Value(xb::Cp852("Firma \"Łąka\" Sp. z o.o.")),
                             Value("ul. Polna 5 00-950 Warszawa"), Value(payer_account), Value(xb::Cp852(bank)),
                             Value(xb::Cp852(payee)), Value(xb::Cp852(address)), Value(account), Value(amount, 12, 2),
                             Value(xb::Cp852(title)), Value::Date(xb::DayFromDate(2026, 1, 7))});
  }
  // Polish letters, a double quote, a comma, a ";", "&", "<", ":", an empty address, two payee banks.
  static Value Fixture() {
    return Value::FromItems(
        {Transfer("Hurtownia \"Żuk\" & Syn, oddział; Łódź", "ul. Piotrkowska 12 90-001 Łódź", "mBank S.A.",
                  Nrb("1140200", "0000320012345678"), 1234.5,
                  "Tytułem zapłaty za fakturę FV 12/2026: towar <A> & usługi, część pierwsza"),
         Transfer("Jan Kowalski", "", "PKO Bank Polski", Nrb("1020102", "0000120200075555"), 99.99,
                  "Wypłata płace za m-c 01/2026")});
  }

 protected:
  // Exports the list with the standard set for its payer bank; the file written.
  std::string Export(const char* standard, const Value& list, int* count = nullptr) {
    BankStandardMap() = util::DictNew();
    BankPut(list.At(1)->At(4)->AsText().substr(0, 6), Value::FromItems({Value(xb::Cp852(standard)), Value("")}));
    const BankExportStandard* row = FindBankStandard(xb::Cp852(standard));
    std::string ext = row ? row->extension : "";
    std::string name = FileName(row);
    std::filesystem::remove(Host(name));
    questions.clear();
    answer = 1;
    int n = static_cast<int>(xb::CallFunction("CONV", {list, Value(false), Value()}).AsNumber());
    if (count) *count = n;
    return Read(name);
  }
};

TEST_F(BankExport, FixtureAccountsAreValidNrbs) {
  EXPECT_TRUE(ValidNrb("61 1090 1014 0000 0712 1981 2874"));  // a published sample
  EXPECT_FALSE(ValidNrb("62 1090 1014 0000 0712 1981 2874"));
  EXPECT_TRUE(ValidNrb(PayerAccount()));
  for (size_t i = 1; i <= 2; ++i) EXPECT_TRUE(ValidNrb(Fixture().At(i)->At(8)->AsText()));
}

// The older formats split the accounts at "-": their fixture writes them so.
bool DashFormat(BankWriter w) {
  switch (w) {
    case BankWriter::kZorba: case BankWriter::kBgzList: case BankWriter::kPkoBpList: case BankWriter::kMinibank:
    case BankWriter::kNovum: case BankWriter::kHeuthes: case BankWriter::kHeuthesDebits:
      return true;
    default:
      return false;
  }
}

Value DashFixture() {
  Value list = BankExport::Fixture();
  const char* accounts[] = {"11402004-0000-3200-1234-5678", "10201026-0000-1202-0007-5555"};
  for (size_t i = 1; i <= 2; ++i) {
    *list.At(i)->At(4) = Value("10901014-0000-0001-2345-6789");
    *list.At(i)->At(8) = Value(accounts[i - 1]);
  }
  return list;
}

std::string RefName(const char* standard) {
  std::string n = Utf8(standard);
  std::string r;
  for (unsigned char c : n) r += c == ' ' ? '_' : c < 128 ? static_cast<char>(c) : 'x';
  while (!r.empty() && r.back() == '_') r.pop_back();
  return r;
}

// The fixture in every standard, byte for byte as the reference files.
TEST_F(BankExport, EveryStandardWritesItsReferenceFile) {
  const char* dump = std::getenv("BANK_DUMP");  // writes the files instead, for review
  for (const auto& row : BankExportStandards()) {
    if (row.writer == BankWriter::kQorForms) continue;
    SCOPED_TRACE(Utf8(row.name));
    int count = 0;
    std::string bytes = Export(Utf8(row.name).c_str(), DashFormat(row.writer) ? DashFixture() : Fixture(), &count);
    EXPECT_EQ(count, 2);
    std::string ref = std::string(QOR_FIXTURES) + "/bank_files/" + RefName(row.name);
    if (dump) {
      std::ofstream(std::string(dump) + "/" + RefName(row.name), std::ios::binary) << bytes;
      continue;
    }
    std::ifstream f(ref, std::ios::binary);
    ASSERT_TRUE(f.good()) << ref;
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(bytes, s.str());
  }
}


std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Each file read in its code page gives the fixture's texts; the fixed
// layouts keep their widths; the accounts written whole are valid NRBs.
TEST_F(BankExport, FilesReadBackInTheirCodePages) {
  struct Case {
    const char* standard;
    const char* charset;  // of iconv
    const char* text;     // expected in the file's text
    size_t width;         // of every line, 0 when free
  } cases[] = {
      {"Zorba", "CP852", "Hurtownia \"Żuk\" & Syn, oddział; Łódź", 523},
      {"Multicash", "CP852", "Hurtownia Żuk & Syn, oddział;|Łódź|", 0},
      {"MC-bez PL", "ASCII", "Hurtownia Zuk & Syn, oddzial;|Lodz|", 0},
      {"NOVUM-Bank", "CP852", "Tytułem zapłaty za fakturę FV", 691},
      {"VideoTEL", "CP1250", "\"Hurtownia \"\"Żuk\"\" & Syn, oddział;???Łódź", 0},
      {"NetBank", "CP1250", "\"Hurtownia 'Żuk' & Syn oddział; Łódź\"", 0},
      {"GONIEC", "CP1250", "Tytułem zapłaty za fakturę FV", 1060},
      {"TERMIT", "CP1250", "Hurtownia \"Żuk\" & Syn, oddział; Łódź", 336},
      {"PKOBP-lista", "ASCII", "10901014", 56},
      {"MTMS-CITIBANK", "ASCII", "HURTOWNIA \"ZUK\" & SYN, ODDZIAL;", 0},
      {"INTEGRUM-bez PL", "ASCII", "Hurtownia Zuk & Syn, oddzial; Lod;", 0},
      {"KB24", "CP1250", "Hurtownia \"Żuk\" & Syn, oddział Łódź;", 0},
      {"DeutscheBank", "ISO-8859-2", "<NAZWA>Hurtownia \"Żuk\" &amp; Syn, oddział; Łódź</NAZWA>", 0},
      {"PKOBP-płace", "CP852", ":NAHurtownia \"Żuk\" & Syn, oddział; Łódź:UL", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    const BankExportStandard* row = FindBankStandard(xb::Cp852(c.standard));
    ASSERT_NE(row, nullptr);
    std::string bytes = Export(c.standard, DashFormat(row->writer) ? DashFixture() : Fixture());
    std::string path = Host(FileName(row));
    std::string text = Shell("iconv -f " + std::string(c.charset) + " -t UTF-8 '" + path + "'");
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    if (std::string(c.charset) == "ASCII") {
      for (unsigned char b : bytes) ASSERT_LT(b, 128) << "a Polish letter byte";
    }
    if (c.width) {
      std::istringstream lines(bytes);
      for (std::string l; std::getline(lines, l);) {
        if (l == "\x1a") continue;  // NOVUM's closing byte
        EXPECT_EQ(l.size(), c.width + 1) << l;  // with its CR
      }
    }
    if (!DashFormat(row->writer))
      for (const char* account : {"48 1090 1014 0000 0001 2345 6789", "90 1140 2004 0000 3200 1234 5678"})
        if (bytes.find(account) != std::string::npos) {
          EXPECT_TRUE(ValidNrb(account));
        }
  }
  EXPECT_EQ(Export("NOVUM-Bank", DashFixture()).substr(2 * 693), "\x1a");
}

// The Minibank rows: the title and names in Windows-1250, the rest as it is.
TEST_F(BankExport, MinibankTextsAreWindows1250FieldByField) {
  for (const char* standard : {"Minibank-IBAN", "Minibank-UNI"}) {
    SCOPED_TRACE(standard);
    std::string line = Export(standard, Fixture());
    line = line.substr(0, line.find("\r\n"));
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '|');) fields.push_back(f);
    auto has = [&fields](const std::string& text) {
      for (const auto& f : fields)
        if (f == text) return true;
      return false;
    };
    EXPECT_TRUE(has(util::CodePageChange(xb::Cp852("Tytułem zapłaty za fakturę FV 12/2026: towar <A> & usługi, część pierwsza"),
                                         util::kCp852, util::kWindows1250)));
    EXPECT_TRUE(has("10901014"));
    EXPECT_TRUE(has("11402004"));
  }
}

TEST_F(BankExport, DeutscheBankFileIsValidXml) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
  Export("DeutscheBank", Fixture());
  std::string xml = Host("A0710000.xml");
  std::string xsd = std::string(QOR_FIXTURES) + "/bank_files/przelewy.xsd";
  EXPECT_EQ(std::system(("xmllint --noout '" + xml + "' 2>/dev/null").c_str()), 0);
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + xsd + "' '" + xml + "' 2>/dev/null").c_str()), 0);
  // The file exists: it may be replaced, never appended to.
  answers = {1, 1};
  EXPECT_EQ(xb::CallFunction("CONV", {Fixture(), Value(false), Value()}).AsNumber(), 2);
  EXPECT_EQ(questions.back(), "Zbiór A0710000.xml istnieje [Kasowanie] [Rezygnacja]");
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + xsd + "' '" + xml + "' 2>/dev/null").c_str()), 0);
}

// The file form left with Esc, or an existing file kept: nothing written.
TEST_F(BankExport, GivingUpWritesNothing) {
  BankPut(PayerAccount().substr(0, 6), Value::FromItems({Value("KB24"), Value("")}));
  answer = 0;
  Value count(7);
  EXPECT_EQ(xb::CallFunction("CONV", {Fixture(), Value(false), Value()}).AsNumber(), 0);
  EXPECT_FALSE(std::filesystem::exists(Host("A0710000.CSV")));
  { std::ofstream(Host("A0710000.CSV"), std::ios::binary) << "kept"; }
  answers = {1, 2};  // the form accepted, then "Rezygnacja"
  EXPECT_EQ(xb::CallFunction("CONV", {Fixture(), Value(false), Value()}).AsNumber(), 0);
  EXPECT_EQ(Read("A0710000.CSV"), "kept");
  EXPECT_EQ(questions.back(), "Zbiór A0710000.CSV istnieje [Kasowanie] [Rezygnacja]");
  // Multicash offers "Dopisanie": the file keeps what it held.
  answers = {1, 3};
  BankPut(PayerAccount().substr(0, 6), Value::FromItems({Value("Multicash"), Value("")}));
  { std::ofstream(Host("A0710000.PLI"), std::ios::binary) << "kept"; }
  EXPECT_EQ(xb::CallFunction("CONV", {Fixture(), Value(false), Value()}).AsNumber(), 2);
  EXPECT_EQ(questions.back(), "Zbiór A0710000.PLI istnieje [Kasowanie] [Rezygnacja] [Dopisanie]");
  std::string appended = Read("A0710000.PLI");
  EXPECT_EQ(appended.substr(0, 4), "kept");
  EXPECT_EQ(appended.substr(4, 4), "110,");
}

// Every file holds one payer's transfers, also outside the collective mode.
TEST_F(BankExport, TwoPayersGoToTheirOwnFiles) {
  std::string other = Nrb("1020102", "0000999900001111");
  Value list = Fixture();
  std::vector<Value> items = {*list.At(1), *list.At(2),
                              Transfer("Anna Nowak", "Rynek 1 31-001 Kraków", "PKO", Nrb("1140200", "0000111122223333"),
                                       10, "Faktura 3", other)};
  BankPut(PayerAccount().substr(0, 6), Value::FromItems({Value("KB24"), Value("")}));
  BankPut(other.substr(0, 6), Value::FromItems({Value("Multicash"), Value("")}));
  answer = 1;
  EXPECT_TRUE(xb::CallFunction("PRZTOFILE", {Value::FromItems(items), Value(false), Value()}).AsLogical());
  std::string kb = Read("A0710000.CSV");
  EXPECT_EQ(std::count(kb.begin(), kb.end(), '\n'), 2);
  EXPECT_EQ(kb.find("Anna Nowak"), std::string::npos);
  std::string mc = Read("A0710000.PLI");
  EXPECT_EQ(std::count(mc.begin(), mc.end(), '\n'), 1);
  EXPECT_NE(mc.find("Anna Nowak"), std::string::npos);
  EXPECT_NE(mc.find("\"" + Digits(other) + "\""), std::string::npos);
  EXPECT_EQ(questions.back(), "Zakończono eksport przelewów.;Poprawnie przepisano     3 przelewów.");
}

// NetBank's party symbol is the customer of each transfer's own payee account.
TEST_F(BankExport, NetBankPartyIsEachPayeesCustomer) {
  // The customers with their account digits' order (as the catalogue makes it).
  ASSERT_TRUE(xb::DbfTable::Create(Host("KLIENCI.DBF"), {{"KLIENT", 'C', 15, 0}, {"NRRACHBANK", 'C', 80, 0}}).ok());
  xb::WorkAreas& areas = xb::WorkAreas::Get();
  areas.Select(33);
  ASSERT_TRUE(areas.Use(false, "KLIENCI.DBF", "KL", true, false));
  xb::WorkArea& kl = *areas.CurrentArea();
  auto add = [&kl](const char* klient, const std::string& account) {
    ASSERT_TRUE(kl.Append());
    kl.PutField(0, Value(klient));
    kl.PutField(1, Value(account));
    kl.Commit();
  };
  add("ZUK", Fixture().At(1)->At(8)->AsText());
  add("KOWAL", "09-1020-1026-0000-1202-0007-5555");
  add("INNY", "11 1111");
  xb::CallFunction("DBCREATEINDEX", {Value("KLNRRB1.NTX"), Value("CYFRY(NRRACHBANK)")});
  xb::CallFunction("DBCREATEINDEX", {Value("KLIENCIK.NTX"), Value("KLIENT")});
  xb::CallFunction("DBSETINDEX", {Value("KLNRRB1.NTX")});
  xb::CallFunction("DBSETINDEX", {Value("KLIENCIK.NTX")});
  kl.SetControllingOrder(2);
  kl.GoTo(3);
  uint32_t rec = kl.RecNo();
  areas.Select(1);
  Value list = Fixture();
  *list.At(2)->At(10) = Value(xb::Cp852("zapłaty za usługi"));
  std::string bytes = Export("NetBank", list);
  std::vector<std::string> lines;
  std::stringstream s(bytes);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(",\"ZUK\","), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(",,KOWAL,,"), std::string::npos) << lines[1];
  EXPECT_EQ(kl.RecNo(), rec);
  EXPECT_EQ(kl.ControllingOrder(), 2);
  // A payee no customer has: empty.
  *list.At(1)->At(8) = Value("00 0000");
  std::string first = Export("NetBank", list);
  first = first.substr(0, first.find('\n'));
  EXPECT_NE(first.find(",111,,0,1,0,\"\","), std::string::npos) << first;
}

// The disk fills up in the middle of a file: the file goes, the count leaves it out.
TEST_F(BankExport, FailedWriteRemovesTheFileAndIsNotCounted) {
  std::vector<Value> many;
  for (int i = 0; i < 40; ++i) many.push_back(*Fixture().At(1));
  BankPut(PayerAccount().substr(0, 6), Value::FromItems({Value("GONIEC"), Value("")}));
  answer = 1;
  struct rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit low = {8000, old.rlim_max};
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &low);
  xb::CallFunction("PRZTOFILE", {Value::FromItems(many), Value(false), Value()});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(std::filesystem::exists(Host("A0710000.txt")));
  ASSERT_GE(questions.size(), 2u);
  EXPECT_EQ(questions[questions.size() - 2], "Błąd zapisu zbioru A0710000.txt;eksport przelewów nie został wykonany.");
  EXPECT_EQ(questions.back(), "Zakończono eksport przelewów.;Poprawnie przepisano     0 przelewów.");
}


// The file form on the screen: a directory that cannot be written and an
// empty name are refused in the form; Esc leaves it with nothing written.
TEST_F(BankExport, FileFormRefusesABadDirectoryAndAnEmptyName) {
  UseRealDialogs();
  namespace con = xb::con;
  std::string form;
  term->Key(con::K_CTRL_Y);
  term->Type("NOSUCH");
  term->Key(con::K_ENTER);  // refused
  term->Key(con::K_ENTER);  // the message read
  term->Key(con::K_CTRL_Y);
  term->Key(con::K_ENTER);  // the current directory
  term->Key(con::K_CTRL_Y);
  term->Key(con::K_ENTER);  // no name: refused
  term->Key(con::K_ENTER);
  term->Call([&] { form = term->Text(); });
  term->Key(con::K_ESC);
  BankFileRequest req;
  req.extension = "PLI";
  std::string file;
  bool append = true;
  EXPECT_FALSE(AskBankFile(req, &file, &append));
  EXPECT_EQ(term->Pending(), 0u);
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[0], "Adres zbioru tekstowego ");
  EXPECT_EQ(questions[1], "Brak dostępu do katalogu: NOSUCH\\");
  EXPECT_NE(form.find("Podaj nośnik i ścieżkę:"), std::string::npos) << form;
  EXPECT_NE(form.find("Podaj nazwę zbioru:            .PLI"), std::string::npos) << form;
  EXPECT_FALSE(std::filesystem::exists(Host(".PLI")));
}
// OTWZBEL and ZAPLIN by name, as other writers use them: the default name,
// the line converted to its code page with CR LF after it.
TEST_F(BankExport, OpenAndWriteALineByName) {
  Value handle, name;
  xb::ArgList args;
  args.AddRef(&handle);
  args.AddRef(&name);
  args.Add(Value("txt"));
  args.Add(Value(""));
  xb::Args view = args.View();
  ASSERT_TRUE(xb::CallFunction("OTWZBEL", view).AsLogical());
  EXPECT_EQ(name.AsText(), "A0710000.txt");
  EXPECT_TRUE(xb::CallFunction("ZAPLIN", {handle, Value(xb::Cp852("Łódź")), Value(1)}).AsLogical());
  EXPECT_TRUE(xb::CallFunction("ZAPLIN", {handle, Value(xb::Cp852("Łódź"))}).AsLogical());
  xb::CallFunction("FCLOSE", {handle});
  EXPECT_EQ(Read("A0710000.txt"), "\xA3\xF3\x64\x9F\r\n" + xb::Cp852("Łódź") + "\r\n");
  EXPECT_EQ(DefaultBankFileName(xb::DayFromDate(2026, 12, 31), 23 * 3600 + 59 * 60 + 59), "L3123595");
}

// The print dialog's export entry hands the list over by name.
TEST_F(BankExport, TheTransferExportEntryWritesTheBankFile) {
  BankPut(PayerAccount().substr(0, 6), Value::FromItems({Value("KB24"), Value("")}));
  answer = 1;
  EXPECT_TRUE(xb::CallFunction("PRZEKSPORT", {Fixture(), Value(0), Value()}).AsLogical());
  std::string kb = Read("A0710000.CSV");
  EXPECT_EQ(std::count(kb.begin(), kb.end(), '\n'), 2) << kb;
  EXPECT_EQ(questions.back(), "Zakończono eksport przelewów.;Poprawnie przepisano     2 przelewów.");
}

}  // namespace
}  // namespace qor
