// The user register's printout through the destination menu into a print
// file, byte for byte: the register's own header and line callbacks under
// the engine's page header, page breaks and end line.
#include <gtest/gtest.h>

#include "console/keys.h"
#include "platform/xlsx_book.h"
#include "printing/spreadsheet.h"
#include "reports/report_engine.h"
#include "reports/reports_fixture.h"
#include "users/session_user.h"
#include "xbase/cp852.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

class UserPrintTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    xb::WorkAreas::Get().Select(3);
    ASSERT_TRUE(xb::CallFunction("VEXAOPEN", {Value(3), Value(), Value("AEH")}).AsLogical());
  }
  void AddUser(const char* number, const char* ident, const char* surname, const char* dir, const char* password) {
    double hash = PasswordHash(Value(password), Value(number));
    xb::WorkArea* a = xb::WorkAreas::Get().Area(3);
    ASSERT_TRUE(a->Append());
    a->PutField(a->FieldIndex("NR_UZYTK"), Value(number));
    a->PutField(a->FieldIndex("IDENT"), Value(ident));
    a->PutField(a->FieldIndex("NAZWISKO"), Value(C(surname)));
    a->PutField(a->FieldIndex("KATALOG"), Value(dir));
    a->PutField(a->FieldIndex("HASLO"), Value(hash));
    a->PutField(a->FieldIndex("AKTYWNY"), Value(true));
    a->Commit();
    a->Unlock();
  }
  // The print choice of the user register: its report name, no "Ekran", "Zbiór" kept.
  void PrintChoice() {
    xb::PrivateScope scope;
    xb::DeclarePrivate("CZY_EKR") = Value(false);
    xb::DeclarePrivate("CZY_ZB") = Value();
    for (const char* n : {"ZB", "ZBS", "NZ"}) xb::DeclarePrivate(n) = Value("UZ");
    Wydruk();
  }
  // What the register prints for a user.
  static std::string Row(const char* number, const char* ident, const char* surname, const char* dir,
                         bool password) {
    auto pad = [](std::string s, size_t n) { return s + std::string(n - s.size(), ' '); };
    return std::string("   ") + number + " " + pad(ident, 8) + " " + pad(C(surname), 20) + " " + pad(dir, 40) + " " +
           (password ? "\xFB" : " ");
  }
  static std::string Header(int page) {
    std::string first =
        "DATA 05.01.2026 " + std::string(25, ' ') + "ADMIN" + std::string(26, ' ') + " Str. " + std::to_string(page);
    std::string head = first + "\r\n";
    if (page == 1) {
      const std::string blank(41, ' ');
      head += std::string(79, '=') + "\r\n";
      head += "|" + std::string(11, ' ') + C("LISTA UŻYTKOWNIKÓW") + std::string(12, ' ') + "|" +
              "           FIRMA TESTOWA           |\r\n";
      head += "|" + blank + C("|            ul. Długa 1            |\r\n");
      head += "|" + blank + "|          00-001 Warszawa          |\r\n";
    }
    return head + std::string(79, '-') + "\r\n   Nr Identyf. Nazwisko            Katalog\r\n" + std::string(79, '-');
  }
};

TEST_F(UserPrintTest, RegisterPrintsToAFileWithHeadersPageBreaksAndTheEndLine) {
  AddUser(" 0", "ADMIN", "Administrator", "\\ZQ\\", "");
  AddUser(" 1", "JAN", "Jan Łącki", "\\HOME\\JAN\\", "tajne");
  AddUser(" 2", "EWA", "Ewa Żółtowska", "\\HOME\\EWA\\", "");
  xb::WorkAreas::Get().Area(3)->GoTop();
  SetPrnField(kPrnPageLength, Value(10));
  term->Call([&] {
    EXPECT_FALSE(term->Contains("Ekran")) << term->Text();  // the register offers no screen
    EXPECT_TRUE(term->Contains("Zbiór")) << term->Text();
  });
  term->Key(con::K_DOWN).Key(con::K_ENTER);  // Zbiór
  term->Key(con::K_CTRL_Y).Type("UZYTK").Key(con::K_ENTER);
  Define("ENDWYDR", [this](xb::Args&) {
    term->Key(con::K_ESC);
    return Value();
  });
  PrintChoice();
  // The header takes lines 2 to 9 and the rows 10 and 11; the third row
  // would pass the page of 10 lines.
  std::string want = "\r\n\r\n" + Header(1) + "\r\n" + Row(" 0", "ADMIN", "Administrator", "\\ZQ\\", false) +
                     "\r\n" + Row(" 1", "JAN", "Jan Łącki", "\\HOME\\JAN\\", true) + "\f\r\r\n" + Header(2) +
                     "\r\n" + Row(" 2", "EWA", "Ewa Żółtowska", "\\HOME\\EWA\\", false) + "\r\n" +
                     C("KONIEC ZESTAWIENIA   DATA: 05.01.2026 GODZ:10:00:00  WYKONAŁ: Kowalski");
  std::string got = ReadFile(Work("UZYTK.PRN"));
  EXPECT_EQ(xb::ToUtf8(got), xb::ToUtf8(want));
}

TEST_F(UserPrintTest, SpreadsheetExportsHoldTheRegistersLines) {
  AddUser(" 0", "ADMIN", "Administrator", "\\ZQ\\", "");
  AddUser(" 1", "JAN", "Jan Łącki", "\\HOME\\JAN\\", "tajne");
  xb::WorkAreas::Get().Area(3)->GoTop();
  const std::string jan = xb::ToUtf8(Row(" 1", "JAN", "Jan Łącki", "\\HOME\\JAN\\", true));
  // Positions are not cells: the line from its text, blanks at its end dropped.
  const std::string jan_cell = jan.substr(3, jan.find_last_not_of(' ') - 2);

  // "Zbiór XML": every line of the printout a row of one text cell.
  term->Key(con::K_DOWN).Key(con::K_DOWN).Key(con::K_ENTER);
  term->Key(con::K_CTRL_Y).Type("UZYTK").Key(con::K_ENTER);
  Define("ENDWYDR", [this](xb::Args&) {
    term->Key(con::K_ESC);
    return Value();
  });
  PrintChoice();
  std::string xml = ReadFile(Work("UZYTK.XML"));
  EXPECT_NE(xml.find("<Data ss:Type=\"String\">" + jan_cell + "</Data>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("LISTA UŻYTKOWNIKÓW"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Data ss:Type=\"String\">Nr Identyf. Nazwisko            Katalog</Data>"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<Data ss:Type=\"String\">KONIEC ZESTAWIENIA"), std::string::npos) << xml;

  // "Excel": the workbook's rows hold the same lines, the user's in column 1.
  std::vector<std::string> column;
  Define("ENDWYDR", [&](xb::Args&) {
    if (const plat::XlsxBook* book = CurrentWorkbook())
      for (int r = 1; r <= book->LastRow(); ++r) {
        auto cell = book->Cell(r, 1);
        if (const auto* text = std::get_if<std::string>(&cell)) column.push_back(*text);
      }
    term->Key(con::K_ESC);  // the workbook not kept
    term->Key(con::K_ESC);  // the destination menu
    return Value();
  });
  term->Key(con::K_DOWN).Key(con::K_DOWN).Key(con::K_DOWN).Key(con::K_ENTER);
  PrintChoice();
  EXPECT_NE(std::find(column.begin(), column.end(), jan_cell), column.end());
  bool end_line = false;
  for (const std::string& c : column) end_line = end_line || c.rfind("KONIEC ZESTAWIENIA", 0) == 0;
  EXPECT_TRUE(end_line);
}

}  // namespace
}  // namespace qor
