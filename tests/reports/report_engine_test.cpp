// Record-loop reports through the print destination menu: the bytes of a
// print file (headers, page breaks, end lines), a PDF from our PDF printer,
// the XML spreadsheet, the menu's items and what the menu puts back.
#include "reports/report_engine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "console/keys.h"
#include "printing/output_switch.h"
#include "reports/reports_fixture.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "util/text_trim.h"
#include "xbase/files.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

class EngineTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    MakeList(7);
    // The report TST: a header of width 40 under the head "LISTA" (widened
    // to 43 by it) with a column line, and one line a record.
    Define("WNAGTST", [this](xb::Args&) {
      ++headers;
      NPocz(40, Value("LISTA"));
      Line("Nazwa      Kwota");
      return Value();
    });
    Define("WLINTST", [this](xb::Args&) {
      Line(RecordLine());
      return Value();
    });
    // The record loop reads (and drops) pending keys: the keys for after a
    // printout are queued when it has ended.
    Define("ENDWYDR", [this](xb::Args&) {
      ++ends;
      if (!after.empty()) {
        auto next = after.front();
        after.erase(after.begin());
        next();
      }
      return Value();
    });
  }
  // Keys for after the next printout.
  void AfterPrintout(std::initializer_list<int> keys) {
    std::vector<int> k(keys);
    after.push_back([this, k] {
      for (int key : k) term->Key(key);
    });
  }

  // The report's next line through the output switch.
  static void Line(const std::string& text) {
    int lw = ContextInt("LW") + 1;
    SetContextInt("LW", lw);
    WinDevPos(lw, 0);
    WinDevOut(Value(text));
  }
  std::string RecordLine() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-10s %8.2f", Field(1).c_str(), Call("FIELDGET", {Value(2)}).AsNumber());
    return buf;
  }

  void RunMenu() {
    xb::PrivateScope scope;
    xb::DeclarePrivate("ZBS") = Value("TST");
    Wydruk();
  }
  // Chooses the nth item of the destination menu (1-based).
  void Choose(int n) {
    for (int i = 1; i < n; ++i) term->Key(con::K_DOWN);
    term->Key(con::K_ENTER);
  }
  // The print-file name window: the name typed over the proposal.
  void FileName(const char* name) { term->Key(con::K_CTRL_Y).Type(name).Key(con::K_ENTER); }

  std::string Header(int page) const {
    std::string first = "DATA 05.01.2026        ADMIN         Str. " + std::to_string(page);
    if (page > 1) return first + "\r\n" + std::string(43, '-');
    return first + "\r\n" + std::string(43, '=') + "\r\n" +
           "|LISTA|           FIRMA TESTOWA           |\r\n" +
           C("|     |            ul. Długa 1            |\r\n") +
           "|     |          00-001 Warszawa          |\r\n" + std::string(43, '-');
  }

  int headers = 0;
  int ends = 0;
  std::vector<std::function<void()>> after;
};

TEST_F(EngineTest, PrintFileHoldsHeadersPageBreaksAndTheEndLine) {
  SetPrnField(kPrnPageLength, Value(12));
  term->Call([&] { EXPECT_TRUE(term->Contains("Zbiór XML")) << term->Text(); });
  Choose(3);  // Zbiór
  term->Call([&] { EXPECT_TRUE(term->Contains("chcesz skierować wydruk")) << term->Text(); });
  FileName("LISTA");
  AfterPrintout({con::K_ESC});
  RunMenu();
  std::string want = "\r\n\r\n" + Header(1) + "\r\nNazwa      Kwota";
  for (int i = 1; i <= 5; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\r\nR%02d        %8.2f", i, 1.5 * i);
    want += buf;
  }
  // Record 6 would pass the page's 12 lines: a new page (FF CR), its header
  // from the line after the top one, then the records and the end line.
  want += "\f\r\r\n" + Header(2) + "\r\nNazwa      Kwota\r\nR06            9.00\r\nR07           10.50";
  want += C("\r\nKONIEC ZESTAWIENIA   DATA: 05.01.2026 GODZ:10:00:00  WYKONAŁ: Kowalski");
  EXPECT_EQ(ReadFile(Work("LISTA.PRN")), want);
  EXPECT_EQ(headers, 2);
}

// "Zbiór" writes its file when no printer can be opened, and puts the
// printer back as the destination: no print file named ".prn" is made or
// kept, and the file is not written to afterwards.
TEST_F(EngineTest, PrintFileWithoutAPrinterAndNoStrayFileAfterIt) {
  SetCurrentPrinterName("Drukarka, której nie ma");
  SetPrnField(kPrnName, Value(C("Drukarka, której nie ma")));
  SetPrnField(kPrnOutput, Value(C("Drukarka, której nie ma")));
  Choose(3);
  term->Call([&] { EXPECT_TRUE(term->Contains("Błąd podczas próby przygotowania do wydruku")) << term->Text(); });
  term->Key(con::K_ENTER);  // the driver's message
  FileName("BEZ");
  after.push_back([&] {
    term->Call([&] {  // back in the menu
      EXPECT_EQ(xb::GetSetting(xb::_SET_PRINTFILE).AsText(), "");
      EXPECT_EQ(con::PrinterFilePath(), "");
      EXPECT_EQ(PrnFieldText(kPrnOutput), C("Drukarka, której nie ma"));
      EXPECT_EQ(PrnParGet(kCodeNewPage), "~~NP    ");  // the printer's codes again
    });
    term->Key(con::K_ESC);
  });
  RunMenu();
  std::string printed = ReadFile(Work("BEZ.PRN"));
  EXPECT_NE(printed.find("R07"), std::string::npos);
  EXPECT_NE(printed.find("KONIEC ZESTAWIENIA"), std::string::npos);
  for (const auto& e : std::filesystem::directory_iterator(root + "/work"))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

TEST_F(EngineTest, PrintFileDestinationFromBeforeComesBack) {
  ASSERT_TRUE(UstawSetPrn("WYDRUK", true));
  ASSERT_EQ(xb::Upper(PrnFieldText(kPrnOutput)), "WYDRUK.PRN");
  Choose(3);
  FileName("INNY");
  after.push_back([&] {
    term->Call([&] {
      EXPECT_EQ(xb::Upper(PrnFieldText(kPrnOutput)), "WYDRUK.PRN");
      EXPECT_EQ(xb::Upper(xb::GetSetting(xb::_SET_PRINTFILE).AsText()), "WYDRUK.PRN");
    });
    term->Key(con::K_ESC);
  });
  RunMenu();
  EXPECT_NE(ReadFile(Work("INNY.PRN")).find("R07"), std::string::npos);
  EXPECT_EQ(ReadFile(Work("WYDRUK.PRN")), "");  // nothing went to the file of before
}

// The file written is named on the bottom line of the menu shown again:
// the name typed keeps its letters and digits, gets ".PRN" and lands in the
// working directory. A path too long for the line keeps the file's name.
TEST_F(EngineTest, PrintFileNamesTheFileWrittenOnTheBottomLine) {
  const std::string deep = std::string(60, 'k');
  std::filesystem::create_directories(Work(deep));
  struct Case {
    const char* typed;
    std::string dir;  // the working directory, under work/
    std::string line;
  } cases[] = {
      {"/tmp/rap", "", "Wydruk zapisano w pliku: " + Work("TMPRAP.PRN")},
      {"LISTA", deep, "Wydruk zapisano w pliku: .../LISTA.PRN"},
  };
  const std::string was = std::filesystem::current_path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::filesystem::current_path(Work(c.dir));
    Choose(3);
    FileName(c.typed);
    std::string bottom;
    after.push_back([&] {
      term->Call([&] { bottom = Trim(term->Line(24)); });  // back in the menu
      term->Key(con::K_ESC);
    });
    RunMenu();
    std::filesystem::current_path(was);
    EXPECT_EQ(bottom, c.line);
  }
  EXPECT_NE(ReadFile(Work("TMPRAP.PRN")).find("R07"), std::string::npos);
  EXPECT_NE(ReadFile(Work(deep + "/LISTA.PRN")).find("R07"), std::string::npos);
  // A printout that writes nothing names no file.
  Define("STARTWYDR", [](xb::Args&) {
    xb::AssignVar("TWYB", Value("R"));
    return Value();
  });
  Choose(3);
  FileName("PUSTY");
  std::string bottom = "?";
  term->Call([&] { bottom = Trim(term->Line(24)); }).Key(con::K_ESC);
  RunMenu();
  EXPECT_EQ(bottom, "");
}

// Leaving the file-name window closes the printer that was opened for its
// page, and prints nothing.
TEST_F(EngineTest, CancelledFileNameClosesWhatWasOpened) {
  UsePdfPrinter();
  Choose(3);
  term->Key(con::K_ESC);
  term->Call([&] {
    EXPECT_EQ(CurrentPrinterObject(), nullptr);
    EXPECT_TRUE(Call("GETDEFPRINTER").IsNil());
  });
  term->Key(con::K_ESC);
  RunMenu();
  EXPECT_TRUE(xb::Directory("*.PRN").empty());
  EXPECT_TRUE(KeptPdfs().empty());
}

TEST_F(EngineTest, PrinterMakesAPdfWithPolishLettersAndBoldFromTokens) {
  UsePdfPrinter();
  Define("WLINTST", [this](xb::Args&) {
    Line(PrnParGet(kCodeBoldOn) + Field(1) + PrnParGet(kCodeBoldOff) + C(" Łódź, zażółć gęślą jaźń"));
    return Value();
  });
  term->Call([&] { EXPECT_TRUE(term->Contains("Plik PDF")) << term->Text(); });  // the menu's title
  Choose(2);  // Drukarka
  std::string bottom;
  after.push_back([&] {
    EXPECT_TRUE(PrnFieldBool(kPrnDirect));
    // Back in the menu the bottom line names the file written.
    term->Call([&] { bottom = term->Line(24); });
    term->Key(con::K_ESC);
  });
  RunMenu();
  EXPECT_FALSE(PrnFieldBool(kPrnDirect));
  auto kept = KeptPdfs();
  ASSERT_EQ(kept.size(), 1u);
  // (A name too long for the line keeps the file's own name whole.)
  EXPECT_NE(bottom.find(kept[0].substr(kept[0].rfind('/') + 1)), std::string::npos) << bottom;
  std::string text = Shell("pdftotext -layout '" + kept[0] + "' -");
  EXPECT_NE(text.find("R03 Łódź, zażółć gęślą jaźń"), std::string::npos) << text;
  EXPECT_NE(text.find("|LISTA|"), std::string::npos) << text;
  EXPECT_NE(text.find("ul. Długa 1"), std::string::npos) << text;
  EXPECT_NE(text.find("WYKONAŁ: Kowalski"), std::string::npos) << text;
  std::string fonts = Shell("pdffonts '" + kept[0] + "'");
  EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
}

TEST_F(EngineTest, XmlSpreadsheetHasARowPerOutputCall) {
  Define("WLINTST", [this](xb::Args&) {
    Line("");  // position and an empty text: the switch sends an empty row
    WinDevOut(Value::FromItems({Value(Field(1)), Call("STR", {Call("FIELDGET", {Value(2)}), Value(8), Value(2)}),
                                Value(C("Łódź & <syn>"))}));
    return Value();
  });
  Choose(4);  // Zbiór XML
  term->Call([&] { EXPECT_TRUE(term->Contains("Wybór pliku XML")) << term->Text(); });
  term->Key(con::K_CTRL_Y).Type("LISTA.XML").Key(con::K_ENTER);
  AfterPrintout({con::K_ESC});
  RunMenu();
  std::string xml = ReadFile(Work("LISTA.XML"));
  const std::string empty_row = "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">\r\n</Row>\r\n";
  // A text line of the report is a row of one text cell, so the sheet reads as the printout.
  auto text_row = [](const std::string& utf8) {
    return "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">\r\n<Cell>\r\n<Data ss:Type=\"String\">" + utf8 +
           "</Data>\r\n</Cell>\r\n</Row>\r\n";
  };
  std::string rows;
  // The header's six lines and the column line.
  for (const std::string& line : {std::string("DATA 05.01.2026        ADMIN         Str. 1"), std::string(43, '='),
                                  std::string("|LISTA|           FIRMA TESTOWA           |"),
                                  std::string("|     |            ul. Długa 1            |"),
                                  std::string("|     |          00-001 Warszawa          |"), std::string(43, '-'),
                                  std::string("Nazwa      Kwota")})
    rows += text_row(line);
  for (int i = 1; i <= 7; ++i) {
    char name[8], amount[16];
    std::snprintf(name, sizeof name, "R%02d", i);
    std::snprintf(amount, sizeof amount, "%.2f", 1.5 * i);
    rows += empty_row;
    rows += "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">\r\n";
    rows += std::string("<Cell>\r\n<Data ss:Type=\"String\">") + name + "</Data>\r\n</Cell>\r\n";
    rows += std::string("<Cell>\r\n<Data ss:Type=\"Number\">") + amount + "</Data>\r\n</Cell>\r\n";
    rows += "<Cell>\r\n<Data ss:Type=\"String\">Łódź &amp; &lt;syn&gt;</Data>\r\n</Cell>\r\n";
    rows += "</Row>\r\n";
  }
  rows += text_row("KONIEC ZESTAWIENIA   DATA: 05.01.2026 GODZ:10:00:00  WYKONAŁ: Kowalski");
  rows += empty_row;  // the row left open
  std::string tail = "</Table>\r\n</ss:Worksheet>\r\n</Workbook>\r\n";
  size_t table = xml.find("<Table ss:StyleID=\"ta1\">\r\n");
  ASSERT_NE(table, std::string::npos) << xml;
  EXPECT_EQ(xml.substr(table + 26), rows + tail);
  EXPECT_EQ(Shell("xmllint --noout '" + Work("LISTA.XML") + "' 2>&1; echo $?"), "0\n");
}

TEST_F(EngineTest, EscDuringTheLoopAsksAndTakAbandonsWithTheInterruptedLine) {
  Choose(3);
  FileName("ESC");
  term->Key(con::K_ESC).Call([&] { EXPECT_TRUE(term->Contains("Przerwać wydruk ?")) << term->Text(); });
  term->Key(con::K_ENTER);                      // "Nie": the same record is printed
  term->Key(con::K_ESC).Key(con::K_RIGHT).Key(con::K_ENTER);  // "Tak"
  AfterPrintout({con::K_ESC});
  RunMenu();
  std::string printed = ReadFile(Work("ESC.PRN"));
  EXPECT_NE(printed.find("R01"), std::string::npos);
  EXPECT_EQ(printed.find("R02"), std::string::npos);
  EXPECT_NE(printed.find(C("\r\n***** WYDRUK PRZERWANY !!! ***** GODZ:10:00:00  WYKONAŁ: Kowalski")),
            std::string::npos)
      << printed;
}

TEST_F(EngineTest, MenuItemsFollowTheSwitchesAndTheFilesHere) {
  struct Case {
    const char* declared;  // a private variable declared first (as .F.), or nullptr
    bool prn_file;         // a *.PRN file in the current directory
    const char* label;     // the export label ("" for no export block)
    std::vector<int> codes;
    bool nil = false;      // the variable declared holds NIL: its type test gives "U"
  };
  std::vector<Case> cases = {
      {nullptr, false, "", {1, 2, 3, 10, 9, 8}},
      {nullptr, true, "", {1, 2, 3, 10, 9, 8, 5}},
      {"CZY_EXCEL", false, "", {1, 2, 3, 8}},
      {"CZY_DRUK", false, "Do KSIĘGI", {1, 3, 10, 9, 7}},
      {"CZY_EKR", true, "", {2, 3, 10, 9, 8, 5}},
      {"CZY_PRN", true, "", {1, 2, 3, 10, 9, 8}},
      {"CZY_ZB", false, "", {1, 2, 10, 9, 8}},
      {"CZY_ZB", false, "", {1, 2, 3, 10, 9, 8}, /*nil=*/true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared ? c.declared : "none");
    xb::PrivateScope scope;
    if (c.declared) xb::DeclarePrivate(c.declared) = c.nil ? Value() : Value(false);  // .F. counts too
    if (c.prn_file) WriteFile(Work("stary.prn"), "x");
    else std::filesystem::remove(Work("stary.prn"));
    std::vector<int> codes;
    for (const DestinationItem& item : DestinationItems(C(c.label))) codes.push_back(item.code);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST_F(EngineTest, MenuPutsTheTableBackAndTheExportRuns) {
  Call("DBSETFILTER", {Value(xb::CompileBlock("KWOTA > 2")), Value("KWOTA > 2")});
  Call("DBGOBOTTOM");
  Call("DBSKIP", {Value(1)});  // at end of file
  JakiFiltr(Value::FromItems({Value("Kwota > 2")}));
  int exported = 0;
  Value block(xb::MakeNativeBlock([&](xb::Args&) {
    ++exported;
    Call("DBGOTOP");
    Call("DBCLEARFILTER");
    Call("ORDSETFOCUS", {Value(0)});
    return Value();
  }));
  term->Call([&] { EXPECT_TRUE(term->Contains("Do pliku")) << term->Text(); });
  Choose(7);
  term->Key(con::K_ESC);
  {
    xb::PrivateScope scope;
    xb::DeclarePrivate("ZBS") = Value("TST");
    Wydruk(block, Value("Do pliku"));
  }
  EXPECT_EQ(exported, 1);
  EXPECT_TRUE(Call("EOF").AsLogical());  // at end of file again, not on the last record
  EXPECT_EQ(Call("DBFILTER").AsText(), "KWOTA > 2");
  EXPECT_EQ(Call("INDEXORD").AsNumber(), 1);
  EXPECT_TRUE(JakiFiltr().IsNil());  // the filter description is cleared
}

TEST_F(EngineTest, PageBreakKeepsLinesTogetherAndARefusedPaperEndsThePrintout) {
  // SPR_STRONY with n lines that must stay together breaks when LW + n is
  // past the page length.
  SetPrnField(kPrnPageLength, Value(60));
  xb::PrivateScope scope;
  DeclareReportContext("D");
  xb::DeclarePrivate("NZ") = Value("TST");
  ASSERT_TRUE(UstawSetPrn("STRONY", true));
  con::SetDevicePrinter(true);
  struct Case {
    int lw, more;
    bool breaks;
  };
  for (const Case& c : std::vector<Case>{{60, 0, false}, {61, 0, true}, {55, 5, false}, {55, 6, true}}) {
    SetContextInt("LW", c.lw);
    SetContextInt("LS", 1);
    headers = 0;
    EXPECT_TRUE(SprStrony(c.more, c.lw));
    EXPECT_EQ(ContextInt("LS"), c.breaks ? 2 : 1) << c.lw << "+" << c.more;
    EXPECT_EQ(headers, c.breaks ? 1 : 0);
  }
  // Without automatic feed the paper prompt comes at the break; "Rezygnacja" stops.
  SetPrnField(kPrnAutoFeed, Value(false));
  term->Call([&] { EXPECT_TRUE(term->Contains("Proszę założyć papier na drukarkę")) << term->Text(); });
  term->Key(con::K_RIGHT).Key(con::K_ENTER);
  SetContextInt("LW", 70);
  EXPECT_FALSE(SprStrony(0, 70));
  con::SetDevicePrinter(false);
}

TEST_F(EngineTest, StartHookMayCancelAndCallerMayPrintItsOwnWay) {
  int own = 0;
  Define("MOJWYDR", [&](xb::Args&) {
    ++own;
    EXPECT_EQ(xb::FindVar("T")->AsText(), "D");
    return Value();
  });
  {
    xb::PrivateScope scope;
    xb::DeclarePrivate("CZYM_DRUK") = Value("MojWydr");
    Wydruk0();
  }
  EXPECT_EQ(own, 1);
  EXPECT_EQ(ends, 1);
  Define("STARTWYDR", [](xb::Args&) {
    xb::AssignVar("TWYB", Value("R"));
    return Value();
  });
  {
    xb::PrivateScope scope;
    xb::DeclarePrivate("CZYM_DRUK") = Value("MojWydr");
    Wydruk0();
  }
  EXPECT_EQ(own, 1);
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST_F(EngineTest, KtoreIndPutsBackTheOrderAndIndexListItKept) {
  WriteFile(Work("TMPfhs.NTX"), "x");
  KtoreInd(false);
  Call("ORDLISTCLEAR");
  EXPECT_EQ(Call("INDEXORD").AsNumber(), 0);
  xb::WorkAreas::Get().Select(2);  // elsewhere meanwhile
  KtoreInd(true);
  xb::WorkAreas::Get().Select(1);
  EXPECT_EQ(Call("INDEXORD").AsNumber(), 1);
  EXPECT_EQ(Call("INDEXKEY", {Value(1)}).AsText(), "NAZWA");
  EXPECT_FALSE(std::filesystem::exists(Work("TMPfhs.NTX")));
  KtoreInd(true);  // nothing kept any more: nothing happens
  EXPECT_EQ(Call("INDEXORD").AsNumber(), 1);
}

TEST_F(EngineTest, PrinterPortReadinessAsksUntilReadyOrGivenUp) {
  setenv("QORADM_LPT", "/dev/null", 1);
  EXPECT_TRUE(PrnReady("lpt1 "));
  setenv("QORADM_LPT", (root + "/brak/lp0").c_str(), 1);
  EXPECT_TRUE(PrnReady("Plik PDF"));  // not the port: nothing to ask
  term->Call([&] { EXPECT_TRUE(term->Contains("Proszę przygotować drukarkę")) << term->Text(); });
  term->Key(con::K_ENTER);  // "Kontynuacja": asked again
  term->Key(con::K_RIGHT).Key(con::K_ENTER);
  EXPECT_FALSE(PrnReady("LPT1:"));
  unsetenv("QORADM_LPT");
}

}  // namespace
}  // namespace qor
