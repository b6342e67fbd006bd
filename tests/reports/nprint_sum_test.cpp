// The page builder with page sums (SPRINTSUM): line definitions evaluated
// at print time, sum lines of each page (its own, brought forward, carried
// forward), framing, the first page number, a long item, the XML sheet.
#include <gtest/gtest.h>

#include "printing/output_switch.h"
#include "printing/spreadsheet.h"
#include "reports/builder_fixture.h"
#include "reports/nprint.h"
#include "xbase/cp852.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

class SumTest : public testing::BuilderTest {
 protected:
  static Value Def(std::initializer_list<Value> columns, std::initializer_list<Value> widths) {
    return Arr({Value::FromItems(columns), Value::FromItems(widths)});
  }
  // {value, picture, sum number}
  static Value Summed(Value v, const char* picture, int n) { return Arr({std::move(v), Value(picture), Value(n)}); }
  // A line definition of a text column of 25 and a summed amount (sum 1, "9999") of width 6.
  static Value AmountLine(double amount) {
    return Def({Value("Pozycja"), Summed(Value(amount), "9999", 1)}, {Value(25), Value(-6)});
  }
  static std::string Row(const std::string& label, int amount) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-25s %6d", label.c_str(), amount);
    return buf;
  }
  // A builder that prints the line definitions given before the run, once
  // an item; each page holds `per_page` items with the three sum lines.
  Value SumBuilder(int per_page, double amount = 10) {
    SetPrnField(kPrnPageLength, Value(per_page + 3));
    Value b = SPrintSum(Block([](const Value&, const Value&) {}));
    Send(b, "ISHEAD", {Value(0)});
    Send(b, "ISPAGESUM", {Value(true)});
    Send(b, "ADDLINE", {AmountLine(amount)});
    return b;
  }
};

// Three pages of amounts 10 on 5, 5 and 2 lines: each page shows its sum,
// the sum of the pages before it and the sum up to and with it.
TEST_F(SumTest, PageSumsBroughtAndCarriedForward) {
  Value b = SumBuilder(5);
  Send(b, "AREXECUTE", {Items(12)});
  auto pages = Pages(Out());
  ASSERT_EQ(pages.size(), 3u) << Out();
  struct Want {
    size_t lines;
    int page, brought, carried;
  } want[] = {{5, 50, 0, 50}, {5, 50, 50, 100}, {2, 20, 100, 120}};
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const auto& page = pages[p];
    ASSERT_EQ(page.size(), 8u);
    for (size_t i = 0; i < want[p].lines; ++i) EXPECT_EQ(page[i], Row("Pozycja", 10));
    for (size_t i = want[p].lines; i < 5; ++i) EXPECT_EQ(page[i], "");
    EXPECT_EQ(page[5], Row("Obroty strony", want[p].page));
    EXPECT_EQ(page[6], Row("Obroty z przeniesienia", want[p].brought));
    EXPECT_EQ(page[7], Row("Obroty do przeniesienia", want[p].carried));
  }
}

// Sum lines follow the item line up to its last summed column: a gap with
// the label before the first summed column that follows other columns, none
// before a summed column that comes first or right after another; a value
// that is not a number is printed and not added; a number without a
// picture prints as "*".
TEST_F(SumTest, SumLineColumnsAndCellsOfSummedColumns) {
  SetPrnField(kPrnPageLength, Value(6));
  Value b = SPrintSum(Block([](const Value&, const Value&) {}));
  Send(b, "ISHEAD", {Value(0)});
  Send(b, "ISPAGESUM", {Value(true)});
  int n = 0;
  Value amount = Value(xb::MakeNativeBlock([&n](xb::Args&) { return ++n == 2 ? Value("bez") : Value(5); }));
  Send(b, "ADDLINE", {Def({Summed(amount, "99", 1), Arr({Value(7), Value(), Value(2)}), Value("opis"),
                           Summed(Value(1), "99", 3), Value("koniec")},
                          {Value(-3), Value(2), Value(4), Value(2), Value(6)})});
  Send(b, "AREXECUTE", {Items(2)});
  auto pages = Pages(Out());
  ASSERT_EQ(pages.size(), 1u) << Out();
  EXPECT_EQ(pages[0][0], "  5 *  opis  1 koniec");
  EXPECT_EQ(pages[0][1], " be *  opis  1 koniec");  // the text through the picture
  // sum 1: 5 (the text not added); sum 2: 14 but no picture; gap of "opis" (4) before sum 3.
  EXPECT_EQ(pages[0][3], "  5 *  Obro  2");
  EXPECT_EQ(pages[0][4], "  0 *  Obro  0");
  EXPECT_EQ(pages[0][5], "  5 *  Obro  2");
}

// The first page ended by PAGEAFTER carries its page header; PAGE set before
// the run numbers from 5 and the first page printed has no new-page code and
// the box; the last page keeps room for the end lines: with one free line
// they go to a page of their own and no body line is lost.
TEST_F(SumTest, PageAfterFirstPageNumberAndRoomForTheEndLines) {
  SetPrnField(kPrnPageLength, Value(8));
  Value b = SPrintSum(Block([](const Value& b, const Value& item) {
    if (!item.IsNil() && item.AsNumber() == 1) Send(b, "PAGEAFTER");
  }));
  Send(b, "ADDLINE", {Def({Value("Pozycja")}, {Value(50)})});
  Send(b, "ADDPHEADER", {Def({T("Nagłówek")}, {Value(50)})});
  const std::string header = C("Nagłówek") + std::string(42, ' ');
  const std::string item = "Pozycja" + std::string(43, ' ');
  Send(b, "PAGE", {Value(5)});
  Send(b, "AREXECUTE", {Items(5)});
  std::string out = Out();
  EXPECT_EQ(out.substr(0, 5), "DATA ");
  auto pages = Pages(out);
  ASSERT_EQ(pages.size(), 3u) << out;
  EXPECT_NE(pages[0][0].find("Str. 5"), std::string::npos);
  EXPECT_NE(pages[0][2].find("FIRMA TESTOWA"), std::string::npos);
  EXPECT_EQ(pages[0][6], header);
  EXPECT_EQ(pages[0][7], item);
  EXPECT_EQ(pages[0].size(), 8u);
  // Page 6: title, header and items 2-5 (7 of 8 lines): one free line.
  EXPECT_NE(pages[1][0].find("Str. 6"), std::string::npos);
  EXPECT_EQ(pages[1][2], header);
  for (int i = 3; i <= 7; ++i) EXPECT_EQ(pages[1][static_cast<size_t>(i)], i <= 6 ? item : "") << i;
  EXPECT_NE(pages[2][0].find("Str. 7"), std::string::npos);
  EXPECT_EQ(pages[2][2], header);
  EXPECT_EQ(pages[2][6], "");
  EXPECT_EQ(pages[2][7], "KONIEC WYDRUKU, DATA 05.01.2026");
  EXPECT_EQ(pages[1].size(), 8u);
  EXPECT_EQ(pages[2].size(), 8u);
}

// FILLCHAR before the run has no effect; set by the line block at the first
// item every line is framed and the sum lines get a rule above and below.
TEST_F(SumTest, FramingSwitchedOnFromTheLineBlock) {
  for (bool from_block : {false, true}) {
    SCOPED_TRACE(from_block);
    xb::FErase("OUT.PRN");
    Value b = SPrintSum(Block([from_block](const Value& b, const Value& item) {
      if (from_block && !item.IsNil() && item.AsNumber() == 1) Send(b, "FILLCHAR", {Value(true)});
    }));
    SetPrnField(kPrnPageLength, Value(from_block ? 9 : 7));
    Send(b, "ISHEAD", {Value(0)});
    Send(b, "ISPAGESUM", {Value(true)});
    Send(b, "ADDLINE", {AmountLine(3)});
    Send(b, "FILLCHAR", {Value(true)});
    Send(b, "AREXECUTE", {Items(2)});
    auto pages = Pages(Out());
    ASSERT_EQ(pages.size(), 1u) << Out();
    if (!from_block) {
      EXPECT_EQ(pages[0][0], Row("Pozycja", 3));
      EXPECT_EQ(pages[0][4], Row("Obroty strony", 6));
      continue;
    }
    EXPECT_EQ(pages[0][0], "|Pozycja                  |     3|");
    EXPECT_EQ(pages[0][1], "|Pozycja                  |     3|");
    EXPECT_EQ(pages[0][3], "");
    EXPECT_EQ(pages[0][4], "|" + std::string(32, '-') + "|");
    EXPECT_EQ(pages[0][5], "|Obroty strony            |     6|");
    EXPECT_EQ(pages[0][7], "|Obroty do przeniesienia  |     6|");
    EXPECT_EQ(pages[0][8], "|" + std::string(32, '-') + "|");
  }
}

// An item whose lines do not fit an empty page goes on over the next pages,
// each page summing the lines it shows: every line and every amount printed.
TEST_F(SumTest, ItemLongerThanAPageKeepsAllItsLinesAndSums) {
  Value b = SumBuilder(4);
  // Nine more summed lines (2 ... 10) without sum lines of their own.
  Send(b, "ISPAGESUM", {Value(false)});
  for (int i = 2; i <= 10; ++i) Send(b, "ADDLINE", {AmountLine(i)});
  Send(b, "ISPAGESUM", {Value(true)});
  Send(b, "AREXECUTE", {Items(1)});
  auto pages = Pages(Out());
  ASSERT_EQ(pages.size(), 3u) << Out();
  int lines = 0, total = 0;
  for (const auto& page : pages) {
    int page_sum = 0;
    for (size_t i = 0; i < 4; ++i)
      if (!page[i].empty()) {
        ++lines;
        page_sum += std::stoi(page[i].substr(26));
      }
    total += page_sum;
    EXPECT_EQ(page[4], Row("Obroty strony", page_sum));
    EXPECT_EQ(page[6], Row("Obroty do przeniesienia", total));
  }
  EXPECT_EQ(lines, 10);
  EXPECT_EQ(total, 64);
}

// "Zbiór XML": the definitions' cells become sheet rows (never joined with
// "|"), the sum lines too; the file is well-formed XML.
TEST_F(SumTest, SpreadsheetOutputSendsCellsAsRows) {
  ASSERT_TRUE(CreateXmlDriver("OUT.XML"));
  SetPrnField(kPrnDirect, Value(true));
  Value b = SPrintSum(Block([](const Value& b, const Value& item) {
    if (!item.IsNil() && item.AsNumber() == 1) Send(b, "FILLCHAR", {Value(true)});
  }));
  Send(b, "ISPAGESUM", {Value(true)});
  Send(b, "ADDLINE", {AmountLine(7)});
  Send(b, "AREXECUTE", {Items(3)});
  DestroyXmlDriver();
  SetPrnField(kPrnDirect, Value(false));
  std::string xml = ReadFile(Work("OUT.XML"));
  EXPECT_NE(xml.find("Pozycja"), std::string::npos) << xml;
  EXPECT_NE(xml.find("Obroty do przeniesienia"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">21<"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("|"), std::string::npos);
  EXPECT_EQ(Shell("xmllint --noout '" + Work("OUT.XML") + "' 2>&1; echo $?"), "0\n");
}

// The sheet's cells are the columns' texts without the blanks that pad them
// to their widths, and the rows end with the builder's last one: no empty
// row is left after it. Output after the run still opens a row of its own.
TEST_F(SumTest, SpreadsheetCellsLoseTheirPaddingAndNoEmptyRowFollows) {
  ASSERT_TRUE(CreateXmlDriver("OUT.XML"));
  SetPrnField(kPrnDirect, Value(true));
  SetPrnField(kPrnPageLength, Value(20));
  Value b = SPrintSum(Block([](const Value&, const Value&) {}));
  Send(b, "ISPAGESUM", {Value(true)});
  Send(b, "ADDPHEADER", {Def({Value("Tekst"), Value("Kol1")}, {Value(25), Value(-6)})});
  Send(b, "ADDLINE", {Def({Value("  Pozycja  "), Summed(Value(5.0), "9999", 1)}, {Value(25), Value(-6)})});
  Send(b, "AREXECUTE", {Items(2)});
  auto row = [](std::initializer_list<std::string> cells) {
    std::string r = "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">\r\n";
    for (const std::string& c : cells) {
      bool number = !c.empty() && c.find_first_not_of("0123456789") == std::string::npos;
      r += std::string("<Cell>\r\n<Data ss:Type=\"") + (number ? "Number" : "String") + "\">" + c + "</Data>\r\n</Cell>\r\n";
    }
    return r + "</Row>\r\n";
  };
  std::string rows = row({"Tekst", "Kol1"}) + row({"  Pozycja", "5"}) + row({"  Pozycja", "5"}) +
                     row({"Obroty strony", "10"}) + row({"Obroty z przeniesienia", "0"}) +
                     row({"Obroty do przeniesienia", "10"});
  const std::string tail = "</Table>\r\n</ss:Worksheet>\r\n</Workbook>\r\n";
  auto table = [this] {
    std::string xml = ReadFile(Work("OUT.XML"));
    size_t at = xml.find("<Table ss:StyleID=\"ta1\">\r\n");
    return at == std::string::npos ? xml : xml.substr(at + 26);
  };
  DestroyXmlDriver();
  EXPECT_EQ(table(), rows + tail);
  EXPECT_EQ(Shell("xmllint --noout '" + Work("OUT.XML") + "' 2>&1; echo $?"), "0\n");

  // An ordinary output after the run: its row, then the row it leaves open.
  ASSERT_TRUE(CreateXmlDriver("OUT.XML"));
  Send(b, "AREXECUTE", {Items(2)});
  con::SetDevicePrinter(true);
  WinDevOut(Arr({Value("Dalej")}));
  con::SetDevicePrinter(false);
  DestroyXmlDriver();
  SetPrnField(kPrnDirect, Value(false));
  const std::string empty_row = "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">\r\n</Row>\r\n";
  EXPECT_EQ(table(), rows + row({"Dalej"}) + empty_row + tail);
  EXPECT_EQ(Shell("xmllint --noout '" + Work("OUT.XML") + "' 2>&1; echo $?"), "0\n");
}

TEST_F(SumTest, EscTakStopsTheRunAndNoStripFileStays) {
  SetPrnField(kPrnKind, Value(kDotMatrixPrinter));
  SetPrnField(kPrnPageLength, Value(10));
  Value b = SPrintSum(Block([&](const Value& b, const Value& item) {
    if (!item.IsNil() && item.AsNumber() == 8) {
      term->Key(con::K_ESC);
      Answer({{"Wciśnięto klawisz ESC.", {con::K_RIGHT, con::K_ENTER}}});
    }
  }));
  Send(b, "ADDLINE", {Def({Value(std::string(120, 'x'))}, {Value(120)})});
  Answer({{"Podzielić wydruk?", {con::K_ENTER}}});
  Send(b, "AREXECUTE", {Items(30)});
  EXPECT_EQ(answered, 2);
  auto pages = Pages(Out());
  ASSERT_EQ(pages.size(), 2u) << Out();  // page 1 of both strips
  EXPECT_EQ(pages[1][6], std::string(40, 'x'));
  EXPECT_TRUE(StripFiles().empty());
}

}  // namespace
}  // namespace qor
