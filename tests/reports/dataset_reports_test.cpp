// The data-set reports over a small data-set definition: their lines, the
// temporary table they are written into, and the whole road from the
// "Raporty" menu to a print file and to the screen preview.
#include "reports/dataset_reports.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "console/keys.h"
#include "datasets/dstables.h"
#include "reports/report_engine.h"
#include "reports/report_util.h"
#include "reports/reports_fixture.h"
#include "tables/descriptors.h"
#include "xbase/cp852.h"
#include "xbase/files.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

class DatasetReportsTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    xb::SetSetting(xb::_SET_EXCLUSIVE, Value(false));
    Define("INSYSTEMS", [](xb::Args&) { return Value("Sprz Zaku "); });
    std::vector<Value> codes;
    for (int c : {20, 21, 22, 23, 24}) codes.emplace_back(c);
    ASSERT_TRUE(VexaOpenAll(Value::FromItems(std::move(codes)), Value("AP")));
    Add(ds::kGroup, {{"GROUP", Value(1)}, {"SETGROUP", Value("CENTRALA")}, {"NAME", Value("CENTRALA")},
                     {"PATH", Value("\\ZQ\\CEN\\")}});
    Add(ds::kGroup, {{"GROUP", Value(2)}, {"SETGROUP", Value("PUSTY")}, {"NAME", Value("PUSTY")},
                     {"PATH", Value("\\ZQ\\PUS\\")}});
    Add(ds::kHead, {{"SET", Value(1)}, {"SETGROUP", Value("CENTRALA")}, {"NAME", T("Zestaw główny")},
                    {"SYMBOL", Value("GL")}, {"SYSTEMS", Value("1 2")}});
    Add(ds::kHead, {{"SET", Value(2)}, {"SETGROUP", Value("CENTRALA")}, {"NAME", Value("Bez pozycji")},
                    {"SYMBOL", Value("BP")}});
    Add(ds::kItem, {{"SET", Value(1)}, {"TYPE", Value("05_WAL")}, {"CLASS", Value(1)}});
    Add(ds::kItem, {{"SET", Value(1)}, {"TYPE", Value("00_FIN")}, {"CLASS", Value(9)}});
    Add(ds::kItem, {{"SET", Value(1)}, {"TYPE", Value("XX_ZLY")}, {"CLASS", Value(1)}});
    Add(ds::kClass, {{"CLASS", Value(1)}, {"TYPE", Value("05_WAL")}, {"NAME", Value("WALUTY")},
                     {"PATH", Value("\\ZQ\\CEN\\GM\\")}});
    Add(ds::kClass, {{"CLASS", Value(2)}, {"TYPE", Value("05_WAL")}, {"NAME", Value("ZAPAS")},
                     {"PATH", Value("\\ZQ\\ZAP\\")}});
    Add(ds::kClass, {{"CLASS", Value(3)}, {"TYPE", Value("05_WAL")}, {"NAME", Value("DRUGI")},
                     {"PATH", Value("\\ZQ\\DRU\\")}});
    Add(ds::kClass, {{"CLASS", Value(4)}, {"TYPE", Value("00_FIN")}, {"NAME", Value("FINANSE")},
                     {"PATH", Value("\\ZQ\\FIN\\")}});
    for (int area : {20, 21, 22, 23}) xb::WorkAreas::Get().Area(area)->SetControllingOrder(1);
    xb::WorkAreas::Get().Area(ds::kGroup)->GoTop();
    xb::WorkAreas::Get().Select(ds::kGroup);
  }
  void TearDown() override {
    xb::SetSetting(xb::_SET_EXCLUSIVE, Value(true));
    ReportsTest::TearDown();
  }

  static void Add(int area, std::initializer_list<std::pair<const char*, Value>> fields) {
    xb::WorkArea* a = xb::WorkAreas::Get().Area(area);
    ASSERT_TRUE(a && a->LockFile());
    ASSERT_TRUE(a->Append(false));
    for (auto& [name, v] : fields) a->PutField(a->FieldIndex(name), v);
    a->Commit();
    a->Unlock();
  }

  // The lines a report writes, trailing blanks removed.
  std::vector<std::string> Lines(const std::function<bool()>& report) {
    std::string file = TmpOpen();
    EXPECT_FALSE(file.empty());
    std::vector<std::string> out;
    {
      xb::PrivateScope scope;
      xb::DeclarePrivate("TMPHEAD") = Value::FromItems({Value(""), Value(""), Value("")});
      EXPECT_TRUE(report());
      title = TextOf(*xb::FindVar("TMPHEAD")->At(1));
    }
    xb::WorkArea* tmp = xb::WorkAreas::Get().Area(kTmpArea);
    for (tmp->GoTop(); !tmp->Eof(); tmp->Skip(1)) out.push_back(U(RTrimmed(tmp->GetField(0))));
    xb::WorkAreas::Get().Close(kTmpArea);
    xb::FErase(file);
    return out;
  }
  static std::string TextOf(const Value& v) { return v.IsText() ? xb::ToUtf8(v.AsText()) : std::string(); }
  // Missing files of the currency group, as the report lists them.
  static std::vector<std::string> MissingCurrencyFiles() {
    std::vector<std::string> out;
    for (int code : {15, 16}) out.push_back("   \\ZQ\\CEN\\GM\\" + xb::ToUtf8(VexaFile(Value(code)).At(kDescDbf)->AsText()));
    return out;
  }

  std::string title;
};

const char* const kColumns = "Typ grupy danych   Nazwa grupy       Ścieżka";

TEST_F(DatasetReportsTest, BranchReportListsSetsItemsAndMissingFiles) {
  std::vector<std::string> want = {
      "Oddział: CENTRALA        Główny katalog: \\ZQ\\CEN\\",
      std::string(80, '='),
      "",
      "Symbol: GL   Zestaw danych: Zestaw główny",
      "Dla modułów: Sprz Zaku",
      "",
      kColumns,
      std::string(80, '-'),
      "Finanse - Parametr BRAK PRZYPORZĄDKOWANIA!",  // type names cut to 18
      "Informacje walutow WALUTY            \\ZQ\\CEN\\GM\\",
      "   UWAGA - grupa danych jest niekompletna, brakujące zbiory:",
  };
  for (const std::string& m : MissingCurrencyFiles()) want.push_back(m);
  want.push_back("Nieznana grupa danych (przeprowadź weryfikację!)");
  want.push_back("");  // after the branch; the set without items and the branch without sets write nothing
  EXPECT_EQ(Lines([] { return Report1(true); }), want);
  EXPECT_EQ(title, "Definicje oddziałów");
  // The current branch only, and a branch without data sets gives nothing.
  EXPECT_EQ(Lines([] { return Report1(false); }), want);
  EXPECT_EQ(title, "Definicja oddziału: CENTRALA");
  xb::WorkAreas::Get().Area(ds::kGroup)->Skip(1);
  EXPECT_TRUE(Lines([] { return Report1(false); }).empty());
  EXPECT_EQ(xb::WorkAreas::Get().Area(ds::kGroup)->RecNo(), 2u);  // the branch register's record stays
}

TEST_F(DatasetReportsTest, UnusedGroupsReportAndItsMessageWhenThereAreNone) {
  std::vector<std::string> want = {
      kColumns,
      std::string(80, '-'),
      "Finanse - Parametr FINANSE           \\ZQ\\FIN\\",
      "Informacje walutow DRUGI             \\ZQ\\DRU\\",
      "                   ZAPAS             \\ZQ\\ZAP\\",  // the same type as the line before
  };
  EXPECT_EQ(Lines([] { return Report2(); }), want);
  EXPECT_EQ(title, "Nie przyporządkowane grupy danych");
  EXPECT_EQ(xb::WorkAreas::Get().Area(ds::kClass)->ControllingOrder(), 1);
  EXPECT_EQ(xb::WorkAreas::Get().Area(ds::kItem)->ControllingOrder(), 1);

  for (int group : {2, 3, 4}) Add(ds::kItem, {{"SET", Value(2)}, {"TYPE", Value("05_WAL")}, {"CLASS", Value(group)}});
  term->Call([&] { EXPECT_TRUE(term->Contains("Brak nie przyporządkowanych grup danych")) << term->Text(); });
  term->Key(con::K_ENTER);
  EXPECT_TRUE(Lines([] { return Report2(); }).empty());
}

TEST_F(DatasetReportsTest, ContentsReportKeepsEachTypeOnOnePage) {
  std::vector<std::string> lines = Lines([] { return Report3(); });
  ASSERT_GE(lines.size(), 5u);
  // The first type in code order: a control line keeping its members and
  // three more lines together, a rule, a line a member, an empty line.
  EXPECT_EQ(lines[0].substr(0, 1), " ");
  EXPECT_EQ(lines[0].substr(2), "Grupa danych: Instalacja");
  EXPECT_EQ(lines[1], std::string(80, '-'));
  EXPECT_EQ(lines[2], xb::ToUtf8(rep::PadTo(VexaFile(Value(1)).At(kDescDbf)->AsText(), 15)) + " - Wymagany");
  int types = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Grupa danych: ") != 2) continue;
    ++types;
    EXPECT_EQ(lines[i].find("Kasy/banki"), std::string::npos);
    EXPECT_EQ(lines[i].find("Finanse - formularze"), std::string::npos);
  }
  EXPECT_EQ(types, 61);
  // The payroll forms' 112 members ask to keep 115 lines together.
  std::vector<std::string> raw;
  {
    std::string file = TmpOpen();
    xb::PrivateScope scope;
    xb::DeclarePrivate("TMPHEAD") = Value::FromItems({Value(""), Value(""), Value("")});
    Report3();
    xb::WorkArea* tmp = xb::WorkAreas::Get().Area(kTmpArea);
    for (tmp->GoTop(); !tmp->Eof(); tmp->Skip(1)) raw.push_back(tmp->GetField(0).AsText());
    xb::WorkAreas::Get().Close(kTmpArea);
    xb::FErase(file);
  }
  bool found = false;
  for (const std::string& l : raw)
    if (l.find(xb::Cp852("Grupa danych: Płace - formularze")) == 2) {
      EXPECT_EQ(static_cast<unsigned char>(l[1]), 115);
      found = true;
    }
  EXPECT_TRUE(found);
}

// A table of the same name left behind by an earlier run is not reused with
// its old lines; one that another program holds is left alone.
TEST_F(DatasetReportsTest, TemporaryTableIsCreatedFresh) {
  std::string first = TmpOpen();
  ASSERT_EQ(first, "$36000.DBF");
  TmpAddLine("stary wiersz");
  xb::WorkAreas::Get().Close(kTmpArea);  // left behind, not erased
  std::string again = TmpOpen();
  EXPECT_EQ(again, "$36000.DBF");
  EXPECT_EQ(xb::WorkAreas::Get().Area(kTmpArea)->LastRec(), 0u);
  // Held open by another program: the next name.
  xb::WorkAreas::Get().Close(kTmpArea);
  int held = xb::FOpen("$36000.DBF", xb::FO_READ | xb::FO_SHARED);
  ASSERT_GE(held, 0);
  EXPECT_EQ(TmpOpen(), "$36001.DBF");
  xb::FClose(held);
  xb::WorkAreas::Get().Close(kTmpArea);
}

TEST_F(DatasetReportsTest, ReportMenuPrintsToAFileAndErasesItsTable) {
  SetPrnField(kPrnPageLength, Value(20));
  term->Call([&] { EXPECT_TRUE(term->Contains("Zawartość grup danych")) << term->Text(); });
  term->Key(con::K_DOWN).Key(con::K_ENTER);  // "Wszystkie zestawy danych"
  term->Call([&] { EXPECT_FALSE(xb::Directory("$*.DBF").empty()); });
  term->Key(con::K_DOWN).Key(con::K_DOWN).Key(con::K_ENTER);  // Zbiór
  term->Key(con::K_CTRL_Y).Type("ODDZIALY").Key(con::K_ENTER);
  Define("ENDWYDR", [this](xb::Args&) {
    term->Key(con::K_ESC).Key(con::K_ESC);  // the destination menu, then the report menu
    return Value();
  });
  SetDrvrRpt();
  // A header of 80 columns: the left column of the box 80 - 38 wide.
  const std::string blank(42, ' ');
  auto first_line = [](int page) {
    return "DATA 05.01.2026 " + std::string(26, ' ') + "ADMIN" + std::string(26, ' ') + " Str. " + std::to_string(page);
  };
  std::string want = "\r\n\r\n" + first_line(1) + "\r\n";
  want += std::string(80, '=') + "\r\n";
  want += "|           Definicje oddziałów            |           FIRMA TESTOWA           |\r\n";
  want += "|" + blank + "|            ul. Długa 1            |\r\n";
  want += "|" + blank + "|          00-001 Warszawa          |\r\n";
  want += std::string(80, '-') + "\r\n";
  want += "Oddział: CENTRALA        Główny katalog: \\ZQ\\CEN\\\r\n";
  want += std::string(80, '=');
  // The empty line (a control line asking for 32 lines) does not fit: a new page.
  want += "\f\r\r\n" + first_line(2) + "\r\n";
  want += std::string(80, '-') + "\r\n\r\nSymbol: GL   Zestaw danych: Zestaw główny";
  std::string printed = xb::ToUtf8(ReadFile(Work("ODDZIALY.PRN")));
  EXPECT_EQ(printed.substr(0, want.size()), want) << printed;
  EXPECT_NE(printed.find("\r\nKONIEC ZESTAWIENIA   DATA: 05.01.2026 GODZ:10:00:00  WYKONAŁ: Kowalski"),
            std::string::npos);
  EXPECT_TRUE(xb::Directory("$*.DBF").empty());  // the temporary table is gone
  EXPECT_EQ(xb::WorkAreas::Get().Current(), ds::kGroup);
}

TEST_F(DatasetReportsTest, ReportPreviewShowsTheLinesWithoutControlCharacters) {
  term->Key(con::K_DOWN).Key(con::K_DOWN).Key(con::K_DOWN).Key(con::K_ENTER);  // "Zawartość grup danych"
  term->Key(con::K_ENTER);                                                     // Ekran
  term->Call([&] {
    EXPECT_TRUE(term->Contains("Zawartość grup danych")) << term->Text();
    EXPECT_EQ(term->Span(5, 2, 24), "Grupa danych: Instalacja");
    EXPECT_EQ(term->Span(6, 2, 10), std::string(10, '-'));
    EXPECT_EQ(term->Line(0).find("Szukaj"), std::string::npos);
    EXPECT_EQ(term->Line(0).find("Grupa"), std::string::npos);
  });
  term->Key(con::K_ESC).Key(con::K_ESC).Key(con::K_ESC);
  SetDrvrRpt();
}

TEST_F(DatasetReportsTest, ItemPrintFiltersTheSetsItemsAndPrintsTheRegisterRow) {
  std::vector<std::pair<int, int>> rows;  // row and width DS_ITEM was asked for
  Define("DS_ITEM", [&](xb::Args& a) {
    rows.emplace_back(static_cast<int>(a[0].AsNumber()), a[4].IsNumber() ? static_cast<int>(a[4].AsNumber()) : 0);
    return Value();
  });
  Add(ds::kItem, {{"SET", Value(2)}, {"TYPE", Value("05_WAL")}, {"CLASS", Value(2)}});
  xb::WorkAreas::Get().Area(ds::kHead)->GoTo(1);  // set 1 (three items)
  ASSERT_TRUE(UstawSetPrn("POZYCJE", true));
  xb::WorkAreas::Get().Select(ds::kItem);
  {
    xb::PrivateScope scope;
    xb::DeclarePrivate("ZBS") = Value("ITEM");
    Wydruk0();
  }
  EXPECT_EQ(Call("DBFILTER").AsText(), "ITEM->set==HEAD->set");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::make_pair(10, 110));  // under the page header and the column lines
  std::string printed = xb::ToUtf8(ReadFile(Work("POZYCJE.prn")));
  EXPECT_NE(printed.find("|                      Zestaw danych: Zestaw główny                      |"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\n   Typ grupy danych          Nazwa grupy               Ścieżka"), std::string::npos);
  EXPECT_NE(printed.find("\r\n" + std::string(110, '-')), std::string::npos);
}

}  // namespace
}  // namespace qor
