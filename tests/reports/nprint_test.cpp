// The page builder NPRINT: pages of a print file byte for byte (title, box,
// page headers and footers, end lines, new-page and new-line codes), where
// pages break, column strips, the questions of a run, direct output to our
// PDF printer and to the XML spreadsheet.
#include "reports/nprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "console/keys.h"
#include "printing/spreadsheet.h"
#include "reports/report_engine.h"
#include "reports/builder_fixture.h"
#include "xbase/cp852.h"
#include "xbase/files.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

using NPrintTest = testing::BuilderTest;

TEST_F(NPrintTest, PrintFileHoldsTitleBoxHeadersFootersAndEndLines) {
  SetPrnField(kPrnPageLength, Value(12));
  Value b = ItemBuilder();
  Send(b, "RHEADER", {Value("RAPORT"), Value(1)});
  Send(b, "RHEADER", {T("miesięczny"), Value(2)});
  Send(b, "ADDPHEADER", {Value("Kolumna A-----------------------------------------")});
  Send(b, "ADDPFOOTER", {Value("stopka")});
  Send(b, "AREXECUTE", {Items(7)});
  const std::string rule(50, '-');
  auto pages = Pages(Out());
  ASSERT_EQ(pages.size(), 2u) << Out();
  std::vector<std::string> page1 = {
      "DATA 05.01.2026            ADMIN            Str. 1",
      rule,
      "|   RAPORT   |           FIRMA TESTOWA           |",
      "| miesięczny |            ul. Długa 1            |",
      "|            |          00-001 Warszawa          |",
      rule,
      "Kolumna A-----------------------------------------",
      "Pozycja 1",
      "Pozycja 2",
      "Pozycja 3",
      "Pozycja 4",
      "stopka",
  };
  for (auto& l : page1) l = C(l.c_str());
  EXPECT_EQ(pages[0], page1);
  std::vector<std::string> page2 = {
      "DATA 05.01.2026            ADMIN            Str. 2",
      rule,
      "Kolumna A-----------------------------------------",
      "Pozycja 5",
      "Pozycja 6",
      "Pozycja 7",
      "Razem 7",
      "",
      "",
      "stopka",
      "",
      "KONIEC WYDRUKU, DATA 05.01.2026 GODZ:10:00:00",
  };
  EXPECT_EQ(pages[1], page2);
  EXPECT_EQ(Send(b, "RECCOUNT").AsNumber(), 7);
  EXPECT_EQ(Send(b, "PGWIDTH").AsNumber(), 50);
  EXPECT_EQ(Out().substr(0, 4), "DATA");  // no new-page code before the first page
}


// A record run that finds nothing: ISEMPTY 0 prints and shows nothing, 1
// prints one page with what the closing call adds, 128 also says so.
TEST_F(NPrintTest, EmptyRecordRunFollowsIsEmpty) {
  MakeList(3);
  struct Case {
    int isempty;
    bool page;
    bool message;
  } cases[] = {{0, false, false}, {1, true, false}, {128, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isempty);
    xb::FErase("OUT.PRN");
    answered = 0;
    if (c.message) Answer({{"Brak danych do wydruku.", {con::K_ENTER}}});
    Value b = ItemBuilder();
    Send(b, "ISEMPTY", {Value(c.isempty)});
    Send(b, "DBEXECUTE", {Value(), Value(xb::MakeNativeBlock([](xb::Args&) { return Value(false); }))});
    EXPECT_EQ(answered, c.message ? 1 : 0);
    auto pages = Pages(Out());
    if (!c.page) {
      EXPECT_EQ(Out(), "");
      continue;
    }
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), 66u);
    EXPECT_EQ(pages[0][0].substr(0, 5), "DATA ");
    EXPECT_NE(pages[0][2].find("FIRMA TESTOWA"), std::string::npos);
    EXPECT_EQ(pages[0][6], "Razem 0");
    EXPECT_EQ(pages[0][65], "KONIEC WYDRUKU, DATA 05.01.2026 GODZ:10:00:00");
  }
  EXPECT_EQ(Field(1), "R01");  // the table is back on its record
}

// Where pages break: an item that does not fit starts a new page (no empty
// page before it); an item longer than a page gets a page of its own, cut
// to the page without DIVIDEBLOCK and spread over pages with it, the end
// lines once on the last page; with ISHEAD 2 every page has the box and no
// body line is lost.
TEST_F(NPrintTest, PageBreaksKeepItemsTogetherOrSpreadThem) {
  struct Case {
    const char* name;
    int page_length, ishead;
    bool divide;
    std::vector<int> item_lines;
    std::vector<int> body_per_page;  // "Pozycja" lines on each page
  } cases[] = {
      {"fits or moves on", 12, 0, false, {5, 5, 5}, {10, 5}},
      {"too long for a page is cut", 4, 0, false, {6, 2}, {4, 2}},
      {"spread over pages", 60, 1, true, {150}, {52, 56, 42}},
      {"box on every page", 12, 2, false, {3, 3, 3, 3}, {6, 6, 0}},
      {"no room at all, one line a page", 7, 2, true, {3}, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xb::FErase("OUT.PRN");
    SetPrnField(kPrnPageLength, Value(c.page_length));
    std::vector<int> lines = c.item_lines;
    Value b = NPrintNew(Block([lines](const Value& b, const Value& item) {
      if (item.IsNil()) return;
      int n = lines[static_cast<size_t>(item.AsNumber()) - 1];
      for (int i = 0; i < n; ++i) Send(b, "ADDLINE", {Value("Pozycja")});
    }));
    Send(b, "ISHEAD", {Value(c.ishead)});
    Send(b, "DIVIDEBLOCK", {Value(c.divide)});
    Send(b, "AREXECUTE", {Items(static_cast<int>(lines.size()))});
    auto pages = Pages(Out());
    std::vector<int> got;
    int boxes = 0, ends = 0;
    for (const auto& page : pages) {
      int n = 0;
      for (const auto& l : page) {
        n += l == "Pozycja";
        boxes += l.find("FIRMA TESTOWA") != std::string::npos;
        ends += l.rfind("KONIEC WYDRUKU", 0) == 0;
      }
      got.push_back(n);
      if (c.ishead < 2 || c.page_length >= 12) {
        EXPECT_EQ(page.size(), static_cast<size_t>(c.page_length));
      }
    }
    EXPECT_EQ(got, c.body_per_page);
    EXPECT_EQ(ends, c.ishead > 0 ? 1 : 0);
    EXPECT_EQ(boxes, c.ishead == 0 ? 0 : c.ishead == 1 ? 1 : static_cast<int>(pages.size()));
  }
}

TEST_F(NPrintTest, StayOnOffersTheSameItemAgainCountedOnce) {
  std::vector<std::string> seen;
  bool stayed = false;
  Value b = NPrintNew(Block([&](const Value& b, const Value& item) {
    if (item.IsNil()) return;
    seen.push_back(TextOfItem(item) + "/" + TextOfItem(Send(b, "COUNT")));
    if (item.AsNumber() == 2 && !stayed) {
      stayed = true;
      Send(b, "STAYON");
    }
  }));
  Send(b, "AREXECUTE", {Items(3)});
  EXPECT_EQ(seen, (std::vector<std::string>{"1/1", "2/2", "2/2", "3/3"}));
  EXPECT_EQ(Send(b, "RECCOUNT").AsNumber(), 3);

  MakeList(3);
  seen.clear();
  stayed = false;
  Send(b, "DBEXECUTE");
  EXPECT_EQ(seen, (std::vector<std::string>{"1/1", "2/2", "2/2", "3/3"}));
}

// A report wider than the paper, cut evenly: strip 1 pages, then those of
// strip 2 and 3, each strip from a new page, the marker <p><p> across the
// strip edges of the rule; the strip files are gone afterwards.
TEST_F(NPrintTest, WideReportIsCutIntoStripsPrintedOneAfterAnother) {
  SetPrnField(kPrnKind, Value(kDotMatrixPrinter));  // the widest line is the page width, 80
  SetPrnField(kPrnPageLength, Value(10));
  Answer({{"Podzielić wydruk?", {con::K_ENTER}}});  // "Tak"
  Value b = NPrintNew(Block([](const Value& b, const Value& item) {
    if (item.IsNil()) return;
    std::string line(200, '.');
    std::string n = TextOfItem(item);
    line.replace(0, n.size(), n);
    line.replace(80, n.size(), n);
    line.replace(160, n.size(), n);
    Send(b, "ADDLINE", {Value(line)});
  }));
  Send(b, "AREXECUTE", {Items(6)});
  EXPECT_EQ(Send(b, "DIVIDER").Len(), 2u);
  EXPECT_EQ(Send(b, "DIVIDER").At(1)->AsNumber(), 81);
  EXPECT_EQ(Send(b, "DIVIDER").At(2)->AsNumber(), 161);
  auto pages = Pages(Out());
  // Page 1 holds items 1-2 (6 lines of title and box), page 2 items 3-6 less
  // the end lines' room: 3-6 on page 2 and none left; three strips of two pages.
  ASSERT_EQ(pages.size(), 6u) << Out();
  for (int strip = 0; strip < 3; ++strip) {
    const auto& first = pages[static_cast<size_t>(strip * 2)];
    EXPECT_EQ(first[6].substr(0, 1), "1") << strip;
    EXPECT_EQ(first[6].size(), strip < 2 ? 80u : 40u);
  }
  EXPECT_EQ(pages[0][1].substr(77), "<1>");
  EXPECT_EQ(pages[2][1].substr(0, 6), "<1>---");
  EXPECT_EQ(pages[2][1].substr(77), "<1>");
  EXPECT_EQ(pages[4][1].substr(0, 3), "<1>");
  EXPECT_EQ(pages[1][1].substr(77), "<2>");
  EXPECT_EQ(pages[0][0].substr(0, 5), "DATA ");
  EXPECT_EQ(pages[1].back(), "KONIEC WYDRUKU, DATA 05.01.2026 GODZ:10:00:00");
  EXPECT_EQ(pages[5].back(), "");
  EXPECT_TRUE(StripFiles().empty());
}

TEST_F(NPrintTest, GivenStripStartsAreChosenToFitThePaper) {
  SetPrnField(kPrnKind, Value(kDotMatrixPrinter));
  Value b = NPrintNew(Block([](const Value& b, const Value& item) {
    if (!item.IsNil()) Send(b, "ADDLINE", {Value(std::string(170, 'x'))});
  }));
  for (int s : {30, 70, 100, 150, 120}) Send(b, "ADDDIVIDER", {Value(s)});  // 120 is not above 150: dropped
  Send(b, "AREXECUTE", {Items(1)});
  Value d = Send(b, "DIVIDER");
  ASSERT_EQ(d.Len(), 2u);
  EXPECT_EQ(d.At(1)->AsNumber(), 70);
  EXPECT_EQ(d.At(2)->AsNumber(), 150);
  EXPECT_TRUE(StripFiles().empty());
}

// Auto feed off: the paper question before every page, the first too; a
// refused one stops the run with nothing more printed and no strip file left.
TEST_F(NPrintTest, PaperQuestionBeforeEveryPageAndRefusalStops) {
  SetPrnField(kPrnAutoFeed, Value(false));
  SetPrnField(kPrnKind, Value(kDotMatrixPrinter));
  SetPrnField(kPrnPageLength, Value(10));
  Answer({{"ListaProszę założyć papier na drukarkę.", {con::K_ENTER}},
          {"Podzielić wydruk?", {con::K_ENTER}},  // "Tak"
          {"ListaProszę założyć papier na drukarkę.", {con::K_RIGHT, con::K_ENTER}}});  // "Przerwanie"
  Value b = NPrintNew(Block([](const Value& b, const Value& item) {
    if (!item.IsNil()) Send(b, "ADDLINE", {Value(std::string(100, 'x'))});
  }));
  Send(b, "NAME", {Value("Lista")});
  Send(b, "AREXECUTE", {Items(20)});
  EXPECT_EQ(answered, 3);
  EXPECT_FALSE(Send(b, "CONTINUE").AsLogical());
  auto pages = Pages(Out());
  ASSERT_EQ(pages.size(), 2u);  // page 1 of both strips
  EXPECT_EQ(pages[0].size(), 10u);
  EXPECT_EQ(pages[1][6], std::string(20, 'x'));
  EXPECT_TRUE(StripFiles().empty());
}

TEST_F(NPrintTest, EscAndTakStopsTheRunKeepingWhatWasPrinted) {
  SetPrnField(kPrnPageLength, Value(10));
  Value b = NPrintNew(Block([&](const Value& b, const Value& item) {
    if (item.IsNil()) return;
    Send(b, "ADDLINE", {Value("Pozycja " + TextOfItem(item))});
    if (item.AsNumber() == 6) {
      term->Key(con::K_ESC);
      Answer({{"Lista. Wciśnięto klawisz ESC.", {con::K_RIGHT, con::K_ENTER}}});  // "Tak"
    }
  }));
  Send(b, "NAME", {Value("Lista")});
  Send(b, "AREXECUTE", {Items(20)});
  EXPECT_EQ(answered, 1);
  std::string out = Out();
  // Page 1 went out when item 5 came; the page in progress is not printed.
  EXPECT_NE(out.find("Pozycja 4"), std::string::npos);
  EXPECT_EQ(out.find("Pozycja 5"), std::string::npos);
  EXPECT_EQ(out.find("KONIEC WYDRUKU"), std::string::npos);
  EXPECT_TRUE(StripFiles().empty());
}

// A strip file that cannot be read back at the end: the user is told its
// name, the strips after the first are not printed, the other strip files
// are erased.
TEST_F(NPrintTest, StripFileThatCannotBeReadBackIsNamed) {
  SetPrnField(kPrnKind, Value(kDotMatrixPrinter));
  Answer({{"Podzielić wydruk?", {con::K_ENTER}}, {"Brak dostępu do zbioru: $36000.002", {con::K_ENTER}}});
  Value b = NPrintNew(Block([&](const Value& b, const Value& item) {
    if (item.IsNil()) {
      for (const std::string& f : StripFiles())
        if (f.size() > 4 && f.substr(f.size() - 4) == ".002") std::filesystem::remove(Work(f));
      return;
    }
    Send(b, "ADDLINE", {Value(std::string(200, 'x'))});
  }));
  SetPrnField(kPrnPageLength, Value(8));
  Send(b, "AREXECUTE", {Items(5)});
  EXPECT_EQ(answered, 2);
  EXPECT_TRUE(StripFiles().empty());
  auto pages = Pages(Out());
  EXPECT_EQ(pages.size(), 2u);  // strip 1 only
  EXPECT_EQ(pages[0][6].size(), 80u);
}

// An output file or a strip file that cannot be made is named and stops the
// run: nothing is printed and no strip file stays behind.
TEST_F(NPrintTest, FilesThatCannotBeMadeAreNamedAndStopTheRun) {
  struct Case {
    const char* in_the_way;  // a directory under the file's name
    const char* message;
    bool wide_question;  // the strips are asked for first
  } cases[] = {
      {"OUT.PRN", "Brak dostępu do zbioru: OUT.PRN", false},
      {"$36000.002", "Brak dostępu do zbioru: $36000.002", true},
  };
  SetPrnField(kPrnKind, Value(kDotMatrixPrinter));
  int lines = 0;
  for (const Case& c : cases) {
    std::filesystem::remove(Work("OUT.PRN"));
    std::filesystem::create_directories(Work(c.in_the_way) + "/x");
    answered = 0;
    if (c.wide_question) Answer({{"Podzielić wydruk?", {con::K_ENTER}}, {c.message, {con::K_ENTER}}});
    else Answer({{c.message, {con::K_ENTER}}});
    lines = 0;
    Value b = NPrintNew(Block([&lines](const Value& b, const Value& item) {
      if (item.IsNil()) return;
      ++lines;
      Send(b, "ADDLINE", {Value(std::string(200, 'x'))});
    }));
    Send(b, "AREXECUTE", {Items(5)});
    EXPECT_EQ(answered, c.wide_question ? 2 : 1) << c.in_the_way;
    EXPECT_FALSE(Send(b, "CONTINUE").AsLogical()) << c.in_the_way;
    EXPECT_EQ(lines, c.wide_question ? 5 : 0) << c.in_the_way;  // the strips are made at the first page
    std::vector<std::string> strips = StripFiles();
    strips.erase(std::remove(strips.begin(), strips.end(), std::string(c.in_the_way)), strips.end());
    EXPECT_TRUE(strips.empty()) << c.in_the_way;
    if (std::filesystem::is_regular_file(Work("OUT.PRN"))) {
      EXPECT_EQ(Out(), "") << c.in_the_way;
    }
    std::filesystem::remove_all(Work(c.in_the_way));
  }
}

// Direct output to our PDF printer: a run with nothing to print makes no
// document; a run with items one PDF; no file is made under the printer's name.
TEST_F(NPrintTest, DirectOutputToThePdfPrinter) {
  UsePdfPrinter();
  WinChng2Prn();
  ASSERT_TRUE(WinInitPrn());
  SetPrnField(kPrnDirect, Value(true));
  MakeList(3);
  Value b = ItemBuilder();
  Send(b, "NAME", {Value("Lista")});
  Send(b, "ISEMPTY", {Value(0)});
  Send(b, "DBEXECUTE", {Value(), Value(xb::MakeNativeBlock([](xb::Args&) { return Value(false); }))});
  EXPECT_TRUE(KeptPdfs().empty());
  Send(b, "RHEADER", {T("Zestawienie pozycji")});
  Send(b, "ADDPHEADER", {Value("Nazwa" + std::string(55, ' ') + "Kwota")});
  Send(b, "DBEXECUTE");
  WinEndPrn();
  auto kept = KeptPdfs();
  ASSERT_EQ(kept.size(), 1u);
  std::string text = Shell("pdftotext -layout '" + kept[0] + "' -");
  EXPECT_NE(text.find("Zestawienie pozycji"), std::string::npos) << text;
  EXPECT_NE(text.find("Pozycja 3"), std::string::npos) << text;
  EXPECT_NE(text.find("Razem 3"), std::string::npos) << text;
  EXPECT_NE(text.find("KONIEC WYDRUKU, DATA 05.01.2026"), std::string::npos) << text;
  for (const auto& e : std::filesystem::directory_iterator(root + "/work"))
    EXPECT_EQ(e.path().filename().string().find("PDF"), std::string::npos) << e.path();
}

// "Zbiór XML": lines given as arrays of cells become sheet rows, text lines
// (title, box, padding) are left out; the file is well-formed XML.
TEST_F(NPrintTest, SpreadsheetOutputSendsArrayLinesAsRows) {
  ASSERT_TRUE(CreateXmlDriver("OUT.XML"));
  SetPrnField(kPrnDirect, Value(true));
  Value b = NPrintNew(Block([](const Value& b, const Value& item) {
    if (item.IsNil()) return;
    Send(b, "ADDLINE", {Value("tekst")});
    Send(b, "ADDLINE", {Value::FromItems({Value("Pozycja " + TextOfItem(item)), Value(TextOfItem(item))})});
  }));
  Send(b, "AREXECUTE", {Items(3)});
  DestroyXmlDriver();
  SetPrnField(kPrnDirect, Value(false));
  std::string xml = ReadFile(Work("OUT.XML"));
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(xml.find("<Data ss:Type=\"String\">Pozycja " + std::to_string(i) + "</Data>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("tekst"), std::string::npos);
  EXPECT_EQ(xml.find("KONIEC"), std::string::npos);
  size_t rows = 0;
  for (size_t at = xml.find("<Row"); at != std::string::npos; at = xml.find("<Row", at + 1)) ++rows;
  EXPECT_LE(rows, 4u);
  EXPECT_EQ(Shell("xmllint --noout '" + Work("OUT.XML") + "' 2>&1; echo $?"), "0\n");
}

}  // namespace
}  // namespace qor
