/*
 * Tests the bank export writers: the text helpers and account splitting, the lines each bank
 * standard makes from a list of transfers, and the writing of those lines to a file. The fixture
 * gives every transfer one payer and the date 5 January 2026. It reads files back through the same
 * path mapping the writers use, and it looks up standard rows by name. BankFileLines fills a
 * BankFileText with the lines and the transfer count. WriteBankFile then writes that text in the
 * row's code page, or takes back what it wrote when the write fails.
 */
#include "finance/bank_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "finance/finance_fixture.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/settings.h"

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;

class BankFiles : public FinanceTest {
 protected:
  // Payer and payee texts go through Cp852, so the expected lines are compared after ToUtf8. The
  // payer name holds quotes and Polish letters, so each layout shows how it treats both.
  static Transfer T(const char* payee, const char* address, const char* account, double amount, const char* title) {
    Transfer t;
    t.payer_bank = "Bank Zachodni";
    t.payer_name = xb::Cp852("Firma \"Łąka\" Sp. z o.o.");
    t.payer_address = "ul. Polna 5 00-950 Warszawa";
    t.payer_account = "10201026 0000 1202 0007 5555 12";
    t.payee_name = xb::Cp852(payee);
    t.payee_address = xb::Cp852(address);
    t.payee_account = account;
    t.amount = amount;
    t.date = xb::DayFromDate(2026, 1, 5);
    t.title = xb::Cp852(title);
    return t;
  }
  // The host path of a stored name, through the path mapping as the writers see it.
  static std::string Host(const std::string& stored) { return xb::MapPath(stored).value_or(""); }
  // Reads in binary, so CRLF endings and bytes above 127 arrive unchanged. A file that does not
  // exist reads as an empty string.
  std::string Read(const std::string& name) {
    std::ifstream f(Host(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Dereferences the lookup at once. Every name the tests pass is one that FindBankStandard
  // resolves, including prefix matches.
  const BankExportStandard& Row(const char* name) { return *FindBankStandard(name); }
};

// SplitAccount answers five slots. Here the bank number 10201026 comes first and the two check
// digits second. The remaining digits are split after that, and the last slot is empty. An input
// of only "12" fills the check-digit slot alone.
TEST_F(BankFiles, TextFunctionsAndAccountParts) {
  EXPECT_EQ(DoubleQuotes("a\"b"), "a\"\"b");
  EXPECT_EQ(ReplaceQuotes("a\"b\"", "'"), "a'b'");
  EXPECT_EQ(SplitCommas("a,b"), "a\",\"b");
  EXPECT_EQ(NetBankNameText("\"X\", Y", "'"), "'X' Y");
  EXPECT_EQ(NetBankTitleText("a\"b,c"), "a\"\"b\",\"c");
  EXPECT_EQ(xb::CallFunction("BEZ", {Value("1-2-3"), Value("-")}).AsText(), "123");
  std::vector<std::string> parts = SplitAccount("12 1020 1026 0000 1202 0007 5555");
  EXPECT_EQ(parts, (std::vector<std::string>{"10201026", "12", "000012020007", "5555", ""}));
  EXPECT_EQ(SplitAccount("12"), (std::vector<std::string>{"", "12", "", "", ""}));
  // 49 * 2 + 65 * 4
  EXPECT_EQ(MinibankControl({Value(1.0), Value("A")}), 358);
  // CKONTMI takes the same items wrapped in one array and gives the same sum.
  EXPECT_EQ(xb::CallFunction("CKONTMI", {Value::FromItems({Value(1.0), Value("A")})}).AsNumber(), 358);
  // 200 letters 'z' (code 122) give 48800, which is 122 * 400.
  EXPECT_EQ(MinibankControl({Value(std::string(200, 'z'))}), 48800);
  // 40 items of 100 letters each still stay within ten digits.
  EXPECT_LE(MinibankControl(std::vector<Value>(40, Value(std::string(100, 'z')))), 9999999999.0);
}

// The three variants differ only in the account fields: plain, with a "PL" prefix, or, for BETA,
// the payer account without its first two digits. The amount 1234.5 is written as 123450, the
// quotes leave the payer name, and the address is split before the postcode.
TEST_F(BankFiles, MulticashLinesByVariant) {
  std::vector<Transfer> ts = {T("Jan Kowalski", "", "12 1140 2004 0000 3102 0000 0001", 1234.5, "Faktura 1/2026")};
  // The payer account is given without spaces, so it appears unchanged in the expected lines.
  ts[0].payer_account = "10201026000012020007555512";
  struct Case {
    const char* row;
    const char* line;
  } cases[] = {
      {"Multicash",
       "110,20260105,123450,20102600,0,\"10201026000012020007555512\",\"12114020040000310200000001\","
       "\"Firma Łąka Sp. z o.o.||ul. Polna 5|00-950 Warszawa\",\"Jan Kowalski|||\",0,11402004,"
       "\"Faktura 1/2026|||\",\"\",\"\",\"51\""},
      {"MultiCashPL",
       "110,20260105,123450,20102600,0,\"PL10201026000012020007555512\",\"PL12114020040000310200000001\","
       "\"Firma Łąka Sp. z o.o.||ul. Polna 5|00-950 Warszawa\",\"Jan Kowalski|||\",0,11402004,"
       "\"Faktura 1/2026|||\",\"\",\"\",\"51\""},
      {"BETA",
       "110,20260105,123450,20102600,0,\"201026000012020007555512\",\"12114020040000310200000001\","
       "\"Firma Łąka Sp. z o.o.||ul. Polna 5|00-950 Warszawa\",\"Jan Kowalski|||\",0,11402004,"
       "\"Faktura 1/2026|||\",\"\",\"\",\"51\""},
  };
  for (const auto& c : cases) {
    BankFileText text;
    ASSERT_TRUE(BankFileLines(Row(c.row), ts, &text));
    ASSERT_EQ(text.lines.size(), 1u);
    EXPECT_EQ(xb::ToUtf8(text.lines[0]), c.line) << c.row;
    EXPECT_EQ(text.count, 1);
  }
  // Without diacritics the file holds no Polish letter byte.
  BankFileText text;
  ASSERT_TRUE(BankFileLines(Row("MC-bez PL"), ts, &text));
  std::string msg;
  // The write creates the file (append is false) in the code page of the row's code_page_row.
  ASSERT_TRUE(WriteBankFile("mc.pli", false, Row("MC-bez PL").code_page_row, text, &msg));
  std::string bytes = Read("mc.pli");
  EXPECT_NE(bytes.find("Firma Laka Sp."), std::string::npos);
  // Lines end in CRLF.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  // Every byte must be plain ASCII, so the Polish letters were replaced, not encoded.
  for (unsigned char c : bytes) EXPECT_LT(c, 128);
}

// 121 transfers give one header line plus 121 transfer lines, and every line is exactly 523
// characters.
TEST_F(BankFiles, ZorbaLinesAreFixedWidthAndTotalsCoverEveryTransfer) {
  std::vector<Transfer> ts;
  for (int i = 0; i < 121; ++i) ts.push_back(T("Jan", "Adres", "11402004-3102-1234567-12", 1.0, "Tytul"));
  // Only the first transfer's payer account is changed; the header takes the payer's segments from
  // it.
  ts[0].payer_account = "10201026-1202-0007555-12";
  BankFileText text;
  ASSERT_TRUE(BankFileLines(Row("Zorba"), ts, &text));
  ASSERT_EQ(text.lines.size(), 122u);
  EXPECT_EQ(text.count, 121);
  for (const auto& l : text.lines) EXPECT_EQ(l.size(), 523u);
  const std::string& h = text.lines[0];
  // Four segments of 8, 4, 7 and 2: no "-" follows the fourth, so 13 zeros.
  EXPECT_EQ(h.substr(0, 45), std::string("10201026") + "00001202" + "000000" + "0007555" + "0000000000000" + "000");
  // 121 transfers of 1.00: 12100, and the control number adds the payer's segments.
  EXPECT_EQ(h.substr(523 - 15 - 25 - 13, 13), "0000000012100");
  EXPECT_EQ(h.substr(523 - 15), "000000010221883");
  const std::string& l = text.lines[1];
  // A transfer line holds its own amount: 1.00 as 100 in 13 digits ending at column 483.
  EXPECT_EQ(l.substr(483 - 13, 13), "0000000000100");
  // The date is written as yyyymmdd at offset 492.
  EXPECT_EQ(l.substr(492, 8), "20260105");
}

// KB24 writes one line per transfer with no header. Semicolons are dropped from the payee and the
// title ("A;B" gives "AB"), and the amount has two decimals followed by PLN and the account.
TEST_F(BankFiles, Kb24LinesHoldTheirOwnTransfer) {
  std::vector<Transfer> ts = {T("A;B", "", "11", 1, "t;1"), T("C", "", "22", 2.5, "t2"), T("D", "", "33", 3, "t3")};
  BankFileText text;
  ASSERT_TRUE(BankFileLines(Row("KB24"), ts, &text));
  ASSERT_EQ(text.lines, (std::vector<std::string>{"t1;1.00;PLN;AB;11", "t2;2.50;PLN;C;22", "t3;3.00;PLN;D;33"}));
}

// The disk "fills up" after a few bytes: nothing of the export is left.
TEST_F(BankFiles, FailedWriteTakesBackWhatItWrote) {
  BankFileText text;
  // 50 lines of 100 bytes cannot fit under the 1000-byte file size limit set below.
  text.lines.assign(50, std::string(100, 'x'));
  text.count = 50;
  auto write = [&](const char* name, bool append) {
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered; the hard limit stays, so the old limit can be set back.
    struct rlimit low = {1000, old.rlim_max};
    // With SIGXFSZ ignored, going over the limit makes the write fail instead of ending the
    // process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &low);
    std::string msg;
    // Code page row 0 is passed; the test checks only what happens on failure.
    bool ok = WriteBankFile(name, append, 0, text, &msg);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(xb::ToUtf8(msg), std::string("Błąd zapisu zbioru ") + name + ";eksport przelewów nie został wykonany.");
  };
  write("new.pli", false);
  // A new file whose write failed is removed entirely.
  EXPECT_FALSE(std::filesystem::exists(Host("new.pli")));
  {
    std::ofstream f(Host("old.pli"), std::ios::binary);
    // The earlier content ends in CRLF, like an export line.
    f << "earlier\r\n";
  }
  write("old.pli", true);
  // An append that failed truncates the file back to its earlier bytes.
  EXPECT_EQ(Read("old.pli"), "earlier\r\n");
}

TEST_F(BankFiles, SmallerLayoutsLineByLine) {
  // The title is long enough to wrap, and it holds colons; both payer and payee addresses hold a
  // postcode.
  Transfer t = T("Jan Kowalski", "ul. Krótka 1 00-001 Warszawa", "11402004-0000-3200", 12.3,
                 "Faktura: 1/2026 za towary i usługi: dostawa styczniowa numer: 7");
  t.payer_account = "10201026-0000.1202";
  struct Case {
    BankWriter writer;
    const char* line;
  } cases[] = {
      // The title wrapped once: lines 1-2 lose their colons, 3-4 follow them.
      {BankWriter::kInterBre,
       "110,20260105,1230,201026-0,0,\"10201026-0000.1202\",\"11402004-0000-3200\","
       "\"Firma Łąka Sp. z o.o.|ul. Polna 5|00-950 Warszawa\",\"Jan Kowalski|ul. Krótka 1|00-001 Warszawa|\",0,"
       "402004-0,\"Faktura 1/2026 za towary i usługi|dostawa styczniowa numer 7||\",\"\",\"\",\"51\""},
      {BankWriter::kHc,
       "110,20260105,1230,10201026,0,\"10201026--00001202\",\"11402004-0000-3200\","
       "\"Firma \"Łąka\" Sp. z o.o. ul. Polna 5 00-950 Warszawa\","
       "\"Jan Kowalski ul. Krótka 1 00-001|Warszawa\",0,11402004,"
       "\"Faktura: 1/2026 za towary i usługi:|dostawa styczniowa numer: 7\",\"\",\"\",\"51\""},
  };
  for (const auto& c : cases) {
    BankFileText text;
    // This overload takes the writer directly, with no variant and a default context, and not a
    // standard row.
    ASSERT_TRUE(BankFileLines(c.writer, kVariantNone, {t}, BankFileContext{}, &text));
    ASSERT_EQ(text.lines.size(), 1u);
    EXPECT_EQ(xb::ToUtf8(text.lines[0]), c.line);
  }
}

// DefCOM writes the year in two digits while the session shows two.
TEST_F(BankFiles, DefComFollowsTheSessionsYearDigits) {
  // Each case sets the session date format and then expects the DefCOM date field with a
  // four-digit or two-digit year.
  std::vector<Transfer> ts = {T("A", "", "1", 1, "t")};
  for (auto [format, date] : {std::pair{"yyyy.mm.dd", "01/05/2026"}, std::pair{"yy.mm.dd", "01/05/26"}}) {
    xb::SetSetting(xb::_SET_DATEFORMAT, Value(format));
    BankFileText text;
    // The row name ends in a space, as it is stored in the table.
    ASSERT_TRUE(BankFileLines(Row("DefCOM2000 "), ts, &text));
    ASSERT_EQ(text.lines.size(), 2u);
    // The first line is a fixed header naming the code page.
    EXPECT_EQ(text.lines[0], "Zlecenia|IBM_LATIN2");
    EXPECT_EQ(text.lines[1].substr(0, text.lines[1].find('|')), date);
  }
  // Puts back the four-digit format, so later tests in the process see the default.
  xb::SetSetting(xb::_SET_DATEFORMAT, Value("yyyy.mm.dd"));
}

// InterBRESOK: a title whose colons change its wrapping neither repeats nor
// loses a word at the seam of lines 2 and 3.
TEST_F(BankFiles, InterBreTitleKeepsEveryWordOnce) {
  // Thirty-one words, each followed by a colon except the last. The colons change where the title
  // wraps.
  std::string title = "a: b: c: d: e: f: g: h: i: j: k: l: m: n: o: p: q: r: s: t: u: v: w: x: y: z: 1: 2: 3: 4: 5";
  Transfer t = T("Jan", "", "1", 1, title.c_str());
  BankFileText text;
  ASSERT_TRUE(BankFileLines(BankWriter::kInterBre, kVariantNone, {t}, BankFileContext{}, &text));
  std::string line = text.lines[0];
  // The title field is found by its first word with the colon already removed, since the first
  // lines lose their colons.
  size_t from = line.find(",\"a ");
  ASSERT_NE(from, std::string::npos) << line;
  std::string field = line.substr(from + 2, line.find('"', from + 2) - from - 2);
  // Turns the line separators and the remaining colons into spaces, so only the words and their
  // order are compared.
  for (char& c : field)
    if (c == '|' || c == ':') c = ' ';
  std::istringstream words(field);
  std::string all;
  for (std::string w; words >> w;) all += w;
  // Each word appears once, in order: none is repeated or lost where the lines meet.
  EXPECT_EQ(all, "abcdefghijklmnopqrstuvwxyz12345");
}

}  // namespace
}  // namespace qor
