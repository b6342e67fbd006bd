// Transfer orders: the account search (also as the customer table's
// upgrade), the amount text, wrapping, the collective order, and the
// built-in forms and the attachment list as they land in a print file.
#include "finance/transfers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "finance/areas_guard.h"
#include "finance/finance_fixture.h"
#include "finance/transfer_fixture.h"
#include "reports/builder_fixture.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "xbase/dbf_table.h"
#include "xbase/expr.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

using xb::Value;
using testing::Grouped;
using testing::Nrb;
using testing::NrbValid;

// Results of the transfer code are code page 852 bytes. This turns them back into UTF-8, so
// expectations can be written as ordinary literals, as with the Polish texts of the forms and
// lists below.
std::string U(const std::string& cp852) { return xb::ToUtf8(cp852); }

TEST(SeekAccount, LongestRunOfDigitsAndDashes) {
  // Each case gives the input, the account SeekAccount should find, and the rest. The rest is the
  // input with the found run replaced by one blank, so "ab 123 cd 456 ef" keeps "ab " and " cd 456
  // ef" around a single blank, giving three blanks in a row. Without any digit, both outputs are
  // empty.
  struct Case {
    const char* text;
    const char* account;
    const char* rest;
  } cases[] = {
      {"Bank ABC 12-1020-3456 ul. 5", "12-1020-3456", "Bank ABC   ul. 5"},
      {"PKO 1020-3456", "1020-3456", "PKO  "},         // ending in the account keeps its last digit
      {"12345", "12345", " "},
      {"ab 123 cd 456 ef", "123", "ab   cd 456 ef"},   // the first of equally long runs
      {"bez numeru", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    FoundAccount f = SeekAccount(c.text);
    EXPECT_EQ(f.account, c.account) << c.text;
    EXPECT_EQ(f.rest, c.rest) << c.text;
  }
  // Through the expression evaluator the same search returns a two-item array numbered from 1: the
  // account first, then the rest.
  Value r = xb::EvalText("SEEKACCOUNT(\"Konto 11-22 x\")");
  ASSERT_EQ(r.Len(), 2u);
  EXPECT_EQ(r.At(1)->AsText(), "11-22");
}

// The functions as other programs' texts call them.
TEST(TransferFunctions, CalledByName) {
  // Each expression is evaluated from text and its result is compared as text. Array items are
  // picked with 1-based [n]. FILL's second item starts with two blanks and the form's vertical
  // border in code page 852.
  struct Case {
    const char* expr;
    std::string text;
  } cases[] = {
      {"TRANSFDEC(1234.5, \"999,999.99\", .T.)", "  1.234,50"},
      {"LONG2SHORT(\"ala ma kota\", 6, 5)[2]", "kota"},
      {"STR(LEN(PRZODCZYT()), 1)", "0"},
      {"SEEKACCOUNT(\"konto 12-34 x\")[2]", "konto   x"},
      {"PREPELPRZ({\" a  b \", \"x\"})[1]", "a b"},
      {"LEFT(FILL({}, ARRAY(12), \"B\", 0, \"9\", .F., .F., .F.)[2], 10)", "  " + std::string(xb::Cp852("│")) + "       "},
      {"ARRTOPRZ({\"N\"}, {\"B1\", \"B2\", \"K\"}, {}, {}, 5, {\" T \"}, CTOD(\"\"))[4]", "K"},
  };
  for (const auto& c : cases) {
    Value v = xb::EvalText(c.expr);
    EXPECT_EQ(v.AsText(), c.text) << c.expr;
  }
  // With "A", FILL returns 31 items, the same number of lines each printed form takes in
  // TransferPrintTest.
  EXPECT_EQ(xb::EvalText("LEN(FILL({}, ARRAY(12), \"A\", 0, \"9\", .F., .F., .F.))").AsNumber(), 31);
}

// TransfDec pads to the picture's width: "999,999.99" is 10 columns, so 1234.5 gives two blanks
// and eight characters. With the comma flag, dot and comma swap roles. 1234567.891 is rounded to
// two places.
TEST(TransfDec, PictureAndDecimalComma) {
  struct Case {
    double amount;
    const char* picture;
    bool comma;
    const char* text;
  } cases[] = {
      {1234.5, "999,999.99", true, "  1.234,50"},
      {1234.5, "999,999.99", false, "  1,234.50"},
      {1234567.891, "999,999,999.99", true, "  1.234.567,89"},
      {12, "9999", true, "  12"},
      {0.5, "9999999999.99", false, "         0.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(TransfDec(c.amount, c.picture, c.comma), c.text) << c.amount;
}

TEST(WrapLines, OneWrappingOverLinesOfDifferentWidths) {
  std::string text;
  // Sixty words of about eight bytes each are far more than the eight lines hold (2×61 + 6×41 =
  // 368 columns), so every line fills and the tail of the text is left out.
  for (int i = 1; i <= 60; ++i) text += "słowo" + std::to_string(i) + " ";
  // After conversion "ł" is one byte, so the byte sizes checked below equal printed columns.
  text = xb::Cp852(text);
  std::vector<std::string> lines = WrapLines(text, {61, 61, 41, 41, 41, 41, 41, 41});
  ASSERT_EQ(lines.size(), 8u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The first two lines may take 61 columns and the rest 41, the widths of the title cells on
    // the form.
    EXPECT_LE(lines[i].size(), i < 2 ? 61u : 41u) << i;
    joined += lines[i] + " ";
  }
  // Every word once, in order, up to where the lines end.
  EXPECT_EQ(text.compare(0, joined.size(), joined), 0) << U(joined);
  // The second argument is the line width and the third caps the number of lines. With 2, the "ij"
  // of "abcdefghij" is dropped; with 5, only the two lines needed come back.
  EXPECT_EQ(Long2Short("ala ma kota", 6, 5), (std::vector<std::string>{"ala ma", "kota"}));
  EXPECT_EQ(Long2Short("abcdefghij", 4, 2), (std::vector<std::string>{"abcd", "efgh"}));  // no blank: cut
}

TEST(Nrb, FixtureAccountsPassBothChecks) {
  // Worked for the first bank: digits 1,0,2,0,1,0,3 weighted 3,9,7,1,3,9,7 sum to 41, so the
  // eighth digit is 9 and the bank number is 10201039, as in "26 1020 1039" on the printed form.
  for (auto [bank, rest] : {std::pair{"1020103", "0000123456789012"}, std::pair{"1140200", "0040123456789012"}}) {
    std::string n = Nrb(bank, rest);
    EXPECT_EQ(n.size(), 26u);
    EXPECT_TRUE(NrbValid(n)) << n;
    // NrbValid drops blanks, so the grouped form passes too.
    EXPECT_TRUE(NrbValid(Grouped(n))) << n;
    std::string broken = n;
    // Position 20 lies in the 16-digit account part, so the bank digit check still holds. Changing
    // one digit by a step of 1 to 9 moves the number by that step times a power of ten, which the
    // prime 97 never divides, so the mod 97 test fails.
    broken[20] = broken[20] == '9' ? '0' : static_cast<char>(broken[20] + 1);
    EXPECT_FALSE(NrbValid(broken));
  }
}

// Builds UTF-8 texts for one transfer of the given amount between the two fixture accounts, with
// no payee address. A different payee bank makes a separate collective order in the print test.
testing::TransferText Sample(double amount, const char* payee_bank = "Bank Śląski O/Katowice") {
  return {"PKO BP SA O/Warszawa", "Zakład Usługowy Żbik", "ul. Długa 5 00-001 Warszawa",
          Grouped(Nrb("1020103", "0000123456789012")), payee_bank, "Jan Kowalski", "",
          Grouped(Nrb("1050151", "0000987654321098")), amount, "Faktura 12/2026"};
}

TEST(PrepSerial, CollectiveOrderInFront) {
  Value list = Value::FromItems({testing::Transfer(Sample(100)), testing::Transfer(Sample(50.5))});
  // Only the fourth item of the attachment definition is read here, as the collective order's
  // title. The first three are the layout, titles and line block, as in the custom list test.
  Value attachment = Value::FromItems({Value(), Value(), Value(), Value(xb::Cp852("Wypłaty za styczeń"))});
  PrepSerial(list, attachment);
  // PrepSerial puts one collective order in front, so the list grows from two to three and the
  // transfers move to items 2 and 3.
  ASSERT_EQ(list.Len(), 3u);
  const Value& c = *list.At(1);
  // Its amount is the sum, 100 + 50.5 = 150.5, and its payee name carries the count.
  EXPECT_DOUBLE_EQ(TransferAmount(c), 150.5);
  EXPECT_EQ(U(TransferText(c, kTrPayeeName)), "Liczba przelewów:    2");
  // The payee account keeps the first eight characters of the transfers' grouped payee account,
  // the check digits and first bank group ("68 1050 "), followed by the note about the list.
  EXPECT_EQ(U(TransferText(c, kTrPayeeAccount)),
            TransferText(*list.At(2), kTrPayeeAccount).substr(0, 8) + "    Według listy w załączniku");
  EXPECT_EQ(U(TransferText(c, kTrTitle)), "Wypłaty za styczeń");
  EXPECT_EQ(TransferText(c, kTrPayeeAddress), "");
  // The payer data is taken over from the transfers.
  EXPECT_EQ(TransferText(c, kTrPayerName), TransferText(*list.At(2), kTrPayerName));
  // Without a text in the definition the title is empty; an empty list stays so.
  Value two = Value::FromItems({testing::Transfer(Sample(1))});
  PrepSerial(two, Value());
  // Item 1 has an empty title, while the only transfer's title is "Faktura 12/2026". So a
  // collective order is put in front even of a single transfer.
  EXPECT_EQ(TransferText(*two.At(1), kTrTitle), "");
  Value none = Value::NewArray();
  PrepSerial(none, Value());
  // With no transfers, nothing is added.
  EXPECT_EQ(none.Len(), 0u);
}

TEST(PrepTransfers, BlankRunsMadeOneExceptAmountAndDate) {
  Value t = testing::Transfer(Sample(7));
  *t.At(kTrPayeeName) = Value("  Jan    Kowalski   ");
  Value list = Value::FromItems({t});
  // PrepTransfers trims each text item and folds its blank runs into one. The date item stays a
  // date and the amount a number.
  PrepTransfers(list);
  EXPECT_EQ(TransferText(*list.At(1), kTrPayeeName), "Jan Kowalski");
  EXPECT_TRUE(list.At(1)->At(kTrDate)->IsDate());
  EXPECT_DOUBLE_EQ(TransferAmount(*list.At(1)), 7);
}

TEST(ArrToPrz, JoinsTheDialogArrays) {
  auto arr = [](std::initializer_list<const char*> s) {
    std::vector<Value> v;
    for (const char* x : s) v.emplace_back(x);
    return Value::FromItems(std::move(v));
  };
  // The first array holds four payer name lines, then two address lines. The second holds two bank
  // lines, then two account lines. The payee arrays have the same shape but hold only name lines,
  // so the payee address comes out empty.
  Value r = ArrToPrz(arr({"N1", "N2", "N3", "N4", "A1", "A2"}), arr({"B1", "B2", "K1", "K2"}),
                     arr({"n1", "n2", "n3", "n4"}), arr({"b1", "b2", "k1", "k2"}), Value(12.5),
                     arr({" t1 ", "t2", "", "", "", "", "", ""}), Value::Date(xb::DayFromDate(2026, 2, 1)));
  ASSERT_EQ(r.Len(), kTransferSize);
  EXPECT_EQ(TransferText(r, kTrPayerName), "N1N2N3N4");
  EXPECT_EQ(TransferText(r, kTrPayerAddress), "A1A2");
  EXPECT_EQ(TransferText(r, kTrPayerBank), "B1B2");
  EXPECT_EQ(TransferText(r, kTrPayerAccount), "K1K2");
  EXPECT_EQ(TransferText(r, kTrPayeeName), "n1n2n3n4");
  EXPECT_EQ(TransferText(r, kTrPayeeAddress), "");
  EXPECT_EQ(TransferText(r, kTrPayeeBank), "b1b2");
  EXPECT_EQ(TransferText(r, kTrPayeeAccount), "k1k2");
  // Title entries lose their outer blanks, and the empty entries still leave blanks at the end of
  // the joined title.
  EXPECT_EQ(TransferText(r, kTrTitle), "t1 t2       ");
  EXPECT_DOUBLE_EQ(TransferAmount(r), 12.5);
}

// The customer table of an older version, without NRRACHBANK: the catalogue's
// upgrade takes the account out of KONTO through SEEKACCOUNT.
using CustomerUpgradeTest = testing::FinanceTest;

TEST_F(CustomerUpgradeTest, KlienciWithoutAccountKeyTakesItFromKonto) {
  // The old KONTO texts: an account with dashes amid other words, an empty one, a bare 26-digit
  // NRB, and the same NRB grouped by fours.
  const std::string nrb = Nrb("1020103", "0000123456789012");
  const char* kontos[] = {"Bank ABC 12-1020-3456 ul. 5", "", "PKO BP ", "mBank "};
  std::vector<std::string> konto(std::begin(kontos), std::end(kontos));
  konto[2] += nrb;
  konto[3] += Grouped(nrb);
  // The table has no NRRACHBANK field, so opening it through the catalogue has to add one.
  ASSERT_TRUE(xb::DbfTable::Create("KLIENCI.DBF", {{"KLIENT", 'C', 15, 0}, {"MIASTO", 'C', 20, 0}, {"KONTO", 'C', 80, 0}})
                  .ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // The rows are written through work area 200, which is closed before the catalogue opens the
  // same file in area 33.
  wa.Select(200);
  ASSERT_TRUE(wa.Use(false, "KLIENCI.DBF", "OLD", false, false));
  for (size_t i = 0; i < konto.size(); ++i) {
    xb::WorkArea& a = *wa.CurrentArea();
    a.Append();
    a.PutField(0, Value("K" + std::to_string(i)));
    a.PutField(2, Value(konto[i]));
  }
  wa.CurrentArea()->Commit();
  wa.Close(200);

  EraseChecked();  // an earlier test of this run may have verified another KLIENCI.DBF
  // On failure, the first question collected by the fixture is shown.
  ASSERT_TRUE(VexaOpen(Value(33), Value(), Value("AP"))) << (questions.empty() ? "" : questions[0]);
  xb::WorkArea& kl = *xb::WorkAreas::Get().Area(33);
  ASSERT_GE(kl.FieldIndex("NRRACHBANK"), 0);
  // The grouped NRB yields only "1020": blanks cut its digits into runs, the longest have four
  // digits, and the first of them wins. The bare NRB is taken whole, and an empty KONTO stays
  // empty.
  const char* expected[] = {"12-1020-3456", "", "", "1020"};
  std::vector<std::string> want(std::begin(expected), std::end(expected));
  want[2] = nrb;
  // Order 0 walks the records in the order they were appended, so record n lines up with konto[n]
  // and want[n].
  kl.SetControllingOrder(0);
  size_t n = 0;
  for (kl.GoTop(); !kl.Eof(); kl.Skip(1), ++n) {
    // Stops before want[n] would be read past its end if there were more records.
    ASSERT_LT(n, want.size());
    EXPECT_EQ(fin::AllTrim(fin::TextField(kl, "NRRACHBANK")), want[n]) << konto[n];
    // KONTO itself is kept. Both sides are trimmed because the character field is padded to 80.
    EXPECT_EQ(fin::AllTrim(fin::TextField(kl, "KONTO")), fin::AllTrim(konto[n]));
  }
  EXPECT_EQ(n, want.size());
}

// The built-in forms and the attachment list in the print file OUT.PRN of a
// dot-matrix printer with no pitch codes (its widest line is its width).
class TransferPrintTest : public testing::BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    // A page length of 200 is more than the 124 lines of four 31-line forms.
    SetPrnField(kPrnKind, Value(kDotMatrixPrinter));
    SetPrnField(kPrnPageLength, Value(200));
    Width(80);
  }
  // The width sets the printer's widest line, which PrnWidMax reports: at 80 one form goes in a
  // row, at 136 two.
  void Width(int w) { SetPrnField(kPrnPageWidth, Value(w)); }
  // The picture and decimal comma give "1.234,50" for 1234.5, the amount text on the form.
  static TransferOptions Options(bool collective = false) {
    TransferOptions o;
    o.collective = collective;
    o.picture = "999,999.99";
    o.decimal_comma = true;
    return o;
  }
  // The print file's lines, pages one after the other, blank page ends dropped.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (auto& page : Pages(Out())) {
      while (!page.empty() && page.back().find_first_not_of(' ') == std::string::npos) page.pop_back();
      for (auto& l : page) out.push_back(U(l));
    }
    return out;
  }
  static size_t Count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    // The search resumes one byte after each match, so overlapping matches count too.
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  }
};

// Copy A of Sample(1234.5) at width 80 without address or words: 27 lines, two columns of indent,
// and a box 63 columns wide. The grouped 32-character accounts wrap after "5678" to fit the
// 30-column cells.
const std::vector<std::string> kFormA = {
      "  ┌─────────────────────────────────────────────────────────────┐",
      "  │         P O L E C E N I E    P R Z E L E W U            [A] │",
      "  ├──────────────────────────────┬──────────────────────────────┤",
      "  │     W ciężar rachunku        │     Na dobro rachunku        │",
      "  ├──────────────────────────────┼──────────────────────────────┤",
      "  │Zakład Usługowy Żbik          │Jan Kowalski                  │",
      "  │                              │                              │",
      "  │                              │                              │",
      "  │                              │                              │",
      "  ├──────────────────────────────┼──────────────────────────────┤",
      "  │PKO BP SA O/Warszawa          │Bank Śląski O/Katowice        │",
      "  │                              │                              │",
      "  │26 1020 1039 0000 1234 5678   │68 1050 1517 0000 9876 5432   │",
      "  │9012                          │1098                          │",
      "  ├──────────────────────────────┴──────────────────────────────┤",
      "  │                               Kwota:   1.234,50             │",
      "  ├─────────────────────────────────────────────────────────────┤",
      "  │Data: 05.01.2026                                             │",
      "  │Faktura 12/2026                                              │",
      "  │                                                             │",
      "  │                                         ┌───────────────────┤",
      "  │                                         │                   │",
      "  │                                         │                   │",
      "  │                                         │                   │",
      "  │                                         │                   │",
      "  │                                         │                   │",
      "  └─────────────────────────────────────────┴───────────────────┘",
};

TEST_F(TransferPrintTest, BuiltInFormByteForByte) {
  ASSERT_EQ(PrnWidMax(), 80);
  Value list = Value::FromItems({testing::Transfer(Sample(1234.5))});
  ASSERT_TRUE(PrzDrukInt(list, Options(), ""));
  std::vector<std::string> lines = Lines();
  // Four forms of 31 lines make 124. The last form's four blank lines after its 27 printed ones
  // are dropped, leaving at least 120.
  ASSERT_GE(lines.size(), 4 * 31u - 4);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 27), kFormA);
  // Four copies, four rows of one, each form in 31 lines: B at 32, C at 63, D at 94.
  for (int copy = 1; copy < 4; ++copy) {
    std::string head = kFormA[1];
    // The head line of copy A, with its letter replaced by B, C or D.
    head.replace(head.find("[A]") + 1, 1, std::string(1, static_cast<char>('A' + copy)));
    EXPECT_EQ(lines[static_cast<size_t>(31 * copy + 1)], head) << copy;
  }
  // Code page 852 box lines in the file itself.
  const std::string bytes = Out();
  EXPECT_EQ(bytes.substr(0, 5), std::string("  \xDA\xC4\xC4", 5));
  // The border byte stands right before the code page 852 name, as in "│Zakład" on the form, so
  // the texts are written in that code page and not in UTF-8.
  EXPECT_NE(bytes.find(std::string("\xB3") + xb::Cp852("Zakład")), std::string::npos);
}

TEST_F(TransferPrintTest, TwoRowsOfTwoOnAPrinter136Wide) {
  Width(136);
  ASSERT_EQ(PrnWidMax(), 136);
  TransferOptions o = Options();
  o.address = true;
  o.in_words = true;
  ASSERT_TRUE(PrzDrukInt(Value::FromItems({testing::Transfer(Sample(1234.5))}), o, ""));
  std::vector<std::string> lines = Lines();
  // Two rows of two forms, 31 lines each.
  ASSERT_EQ(lines.size(), 62u);
  EXPECT_NE(lines[1].find("[A]"), std::string::npos);
  // In code page 852 each character is one byte, so the 65-column gap is the two-column indent
  // plus the 63-column box. Two such forms fill 130, the limit checked at the end.
  EXPECT_EQ(xb::Cp852(lines[1]).find("[A]"), xb::Cp852(lines[1]).rfind("[B]") - 65);
  EXPECT_NE(lines[32].find("[C]"), std::string::npos);
  EXPECT_NE(lines[32].find("[D]"), std::string::npos);
  // With address and words the form fills all 31 lines.
  EXPECT_NE(lines[30].find("└"), std::string::npos);
  // With the address option, the payer address is printed at index 9.
  EXPECT_NE(lines[9].find("ul. Długa 5 00-001 Warszawa"), std::string::npos);
  // With the in_words option, the amount 1234.5 is printed in words.
  EXPECT_NE(lines[18].find("Słownie złotych: jeden tysiąc dwieście trzydzieści cztery"), std::string::npos) << lines[18];
  for (const auto& l : lines) EXPECT_LE(xb::Cp852(l).size(), 130u);
}

TEST_F(TransferPrintTest, TitleLinesContinueOneWrapping) {
  std::string title;
  // Forty words, far more than the title's eight lines hold.
  for (int i = 1; i <= 40; ++i) title += "wyraz" + std::to_string(i) + " ";
  testing::TransferText t = Sample(10);
  t.title = title.c_str();
  std::vector<std::string> form;
  // FillForm fills one copy's lines in code page 852 without printing, so one byte is one column.
  FillForm(form, testing::Transfer(t), "A", Options());
  std::string joined;
  for (size_t i = 18; i <= 25; ++i) {
    std::string inner = form[i].substr(3);
    inner = inner.substr(0, i < 20 ? 61 : 41);
    joined += inner + " ";
  }
  std::string words;
  std::istringstream in(joined);
  // Re-splitting on blanks drops the cell padding, so the words can be compared with the start of
  // the title.
  for (std::string w; in >> w;) words += w + " ";
  EXPECT_EQ(title.compare(0, words.size(), words), 0) << words;
  // More than 200 characters show that the text reached the narrow lines as well.
  EXPECT_GT(words.size(), 200u);
}

TEST_F(TransferPrintTest, CollectiveOrdersByPayeeBankWithTheirAttachmentLists) {
  // Two transfers to Bank Śląski and one to Bank Zachodni, so two collective orders come out.
  Value list = Value::FromItems({testing::Transfer(Sample(100)), testing::Transfer(Sample(50.5)),
                                 testing::Transfer(Sample(20, "Bank Zachodni"))});
  Width(136);  // the 115 columns of the list fit
  TransferOptions o = Options(true);
  o.attachment = Value::FromItems({Value(), Value(), Value(), Value(xb::Cp852("Lista płac"))});
  try {
    PrzDruk(list, o);
  } catch (const std::exception& e) {
    FAIL() << e.what() << "\n" << term->Text();
  }
  const std::vector<std::string> lines = Lines();
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  // "[A]" appears twice, one first copy per collective order. Each order's texts appear in four
  // copies, so "Według listy w" appears eight times.
  EXPECT_EQ(Count(all, "[A]"), 2u);
  EXPECT_EQ(Count(all, "Liczba przelewów:    2"), 4u);  // four copies
  EXPECT_EQ(Count(all, "Liczba przelewów:    1"), 4u);
  EXPECT_EQ(Count(all, "Kwota:     150,50"), 4u);
  EXPECT_EQ(Count(all, "Według listy w"), 8u);
  EXPECT_EQ(Count(all, "Załącznik do przelewu"), 2u);
  // The attachment list of the first order: its header, two lines, the total.
  auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Załącznik", 0) == 0; });
  ASSERT_NE(at, lines.end());
  // The header, bank line, blank line, column titles, dash rule and two transfer lines, then the
  // double rule.
  std::vector<std::string> zal(at, at + 8);
  const std::string payee = Grouped(Nrb("1050151", "0000987654321098")).substr(0, 20);
  // Columns are number 4, name 35, account 20 (the grouped account cut to 20), title 35 and amount
  // 17, each after a blank: 5 + 35 + 21 + 36 + 18 = 115. The first two lines are padded to 75.
  std::vector<std::string> want = {
      std::string("Załącznik do przelewu") + std::string(54, ' '),
      std::string("Bank Śląski O/Katowice") + std::string(53, ' '),
      "",
      "  Lp Nazwisko i imię                     Nr rachunku          Tytuł                                           Kwota",
      std::string(115, '-'),
      "   1 " + std::string("Jan Kowalski") + std::string(23, ' ') + " " + payee + " " + "Faktura 12/2026" + std::string(20, ' ') + " " + "           100,00",
      "   2 " + std::string("Jan Kowalski") + std::string(23, ' ') + " " + payee + " " + "Faktura 12/2026" + std::string(20, ' ') + " " + "            50,50",
      std::string(115, '='),
  };
  EXPECT_EQ(zal, want);
  // "Razem:" padded to 105 columns, then the sum 100 + 50.5 in ten columns, 115 in all.
  EXPECT_EQ(*(at + 8), "Razem:" + std::string(99, ' ') + "    150,50");
}

// The user's own form: the private variables it reads, set from each
// transfer, and its lines (GETDEFHEADER) printed once per transfer.
TEST_F(TransferPrintTest, UserFormReadsItsVariablesPerTransfer) {
  std::vector<std::vector<std::string>> seen;
  std::string path;
  // GETDEFHEADER is defined here to record the private variables at each call. It returns one line
  // naming the payee, so each printed transfer can be found in the output.
  Define("GETDEFHEADER", [&](xb::Args& a) {
    path = a[0].AsText();
    std::vector<std::string> v;
    for (const char* n : {"NAZWAOFULL", "NAZWAO", "NAZWAOCD", "RACHO", "RACHZ", "TYTULEM", "TYTULEMCD", "RACHOFULL"})
      v.push_back(U(xb::FindVar(n)->AsText()));
    v.push_back(std::to_string(xb::FindVar("KWOTA")->AsNumber()));
    v.push_back(xb::DateToText(xb::FindVar("DATAPRZ")->AsDate(), "yyyy-mm-dd"));
    seen.push_back(v);
    return Value::FromItems({Value("FORM " + xb::FindVar("NAZWAO")->AsText())});
  });
  testing::TransferText t = Sample(99.5);
  // The three blanks inside the name are folded into one in the variables.
  t.payee_name = "Przedsiębiorstwo   Handlowo-Usługowe Wielka Nazwa";
  t.payee_address = "ul. Bardzo Długa Ulica 123";
  std::string title(120, 'x');
  t.title = title.c_str();
  ASSERT_TRUE(PrzDrukInt(Value::FromItems({testing::Transfer(t), testing::Transfer(Sample(1))}), Options(), "przel1"));
  ASSERT_EQ(seen.size(), 2u);
  // NAZWAOFULL joins the payee name and address with one blank.
  const std::string full = "Przedsiębiorstwo Handlowo-Usługowe Wielka Nazwa ul. Bardzo Długa Ulica 123";
  EXPECT_EQ(seen[0][0], full);
  // NAZWAO ends at the last blank within 54 characters, and NAZWAOCD holds the rest.
  EXPECT_EQ(seen[0][1], "Przedsiębiorstwo Handlowo-Usługowe Wielka Nazwa ul.");  // before the last blank up to 54
  EXPECT_EQ(seen[0][2], "Bardzo Długa Ulica 123");
  EXPECT_EQ(seen[0][3], Grouped(Nrb("1050151", "0000987654321098")));
  EXPECT_EQ(seen[0][4], Grouped(Nrb("1020103", "0000123456789012")));
  // The 120 x's contain no blank, so TYTULEM and TYTULEMCD take 53 each by plain cutting.
  EXPECT_EQ(seen[0][5], std::string(53, 'x'));
  EXPECT_EQ(seen[0][6], std::string(53, 'x'));
  EXPECT_EQ(seen[0][7], "");
  // std::to_string prints six decimals.
  EXPECT_EQ(seen[0][8], "99.500000");
  EXPECT_EQ(seen[0][9], "2026-01-05");
  EXPECT_EQ(seen[1][1], "Jan Kowalski");
  EXPECT_EQ(seen[1][2], "");
  // The form name given to PrzDrukInt ends the path passed to GETDEFHEADER.
  EXPECT_EQ(path.substr(path.size() - 6), "przel1");
  std::string all;
  for (const auto& l : Lines()) all += l + "\n";
  EXPECT_NE(all.find("FORM Przedsiębiorstwo"), std::string::npos) << all;
  EXPECT_NE(all.find("FORM Jan Kowalski"), std::string::npos);
  EXPECT_EQ(xb::FindVar("NAZWAO"), nullptr);  // the form's variables end with the printout
}

// An attachment definition of the caller's own: its layout, titles and line
// block; the total under a rule of its width.
TEST_F(TransferPrintTest, CustomAttachmentListAndNothingForAnEmptyList) {
  Value list = Value::FromItems({testing::Transfer(Sample(100)), testing::Transfer(Sample(20.25))});
  // Widths of 12 and 14; the negative one right-aligns its column, as "Kwota" and the amounts
  // show. Columns are joined by one blank: 12 + 1 + 14 = 27, the width of the rules.
  Value layout = Value::FromItems({Value(12), Value(-14)});
  Value titles = Value::FromItems({Value("Odbiorca"), Value("Kwota")});
  // The line block receives each transfer as its second argument and returns one cell per column.
  Value block(xb::MakeNativeBlock([](xb::Args& a) {
    return Value::FromItems({Value(TransferText(a[1], kTrPayeeName)), Value(TransfDec(TransferAmount(a[1]), "99999.99", false))});
  }));
  TransferOptions o = Options(true);
  o.picture = "99999.99";
  o.decimal_comma = false;
  o.attachment = Value::FromItems({layout, titles, block, Value("Lista")});
  ASSERT_TRUE(PrzDrukInt(list, o, ""));
  std::vector<std::string> lines = Lines();
  auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Załącznik", 0) == 0; });
  ASSERT_NE(at, lines.end());
  // Starts two lines below the "Załącznik" heading, at the first rule.
  std::vector<std::string> zal(at + 2, at + 9);
  std::vector<std::string> want = {
      std::string(27, '-'),
      "Odbiorca" + std::string(14, ' ') + "Kwota",
      std::string(27, '-'),
      "Jan Kowalski         100.00",
      "Jan Kowalski          20.25",
      std::string(27, '='),
      "Razem:" + std::string(13, ' ') + "  120.25",
  };
  // "Razem:" is padded to 19 columns, then the 120.25 total fills the 8 columns of the picture
  // "99999.99", 27 in all.
  EXPECT_EQ(zal, want);
  // An empty list prints nothing at all.
  const std::string before = Out();
  // An empty list still returns true but adds nothing to the print file.
  EXPECT_TRUE(PrzDrukInt(Value::NewArray(), o, ""));
  EXPECT_EQ(Out(), before);
}

}  // namespace
}  // namespace qor
