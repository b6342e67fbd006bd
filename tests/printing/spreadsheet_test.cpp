// Spreadsheet output: which cells are numbers, the XML file line by line,
// and the workbook written as .xlsx.
#include "printing_fixture.h"

#include "printing/spreadsheet.h"

namespace {

using xb::Value;
using namespace qor;

}  // namespace

TEST_F(PrintingTest, CellIsANumberOnlyWhenItIsAPlainDecimalNumber) {
  struct Case {
    const char* text;
    bool number;
  } cases[] = {
      {"1234.56", true}, {"-12", true}, {" 42 ", true}, {"0.5", true}, {"0", true},
      {"999999999999999", true},       // 15 digits
      {"1234,56", true},               // one decimal comma
      {"12,5", true},    {"-0,25", true}, {"0,5", true},
      {"1.234,56", false},             // grouped thousands: the text keeps its meaning
      {"1,234.56", false}, {"1 234,56", false},
      {"12-", false}, {"1,2,3", false}, {"2024.01.15", false}, {"", false},
      {"00123", false},                // leading zeros: an account or a code
      {"00,5", false},
      {"1234567890123456", false},     // more than 15 digits
      {"1234567890123,456", false},
      {"12345678901234.56", false}, {"1.", false}, {".5", false}, {"1,", false}, {",5", false},
      {"+-1", false}, {"1e5", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValueNumeric(c.text), c.number) << c.text;
  EXPECT_EQ(PredefEnt("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
  EXPECT_EQ(ComaDot("1.234,5"), "1,234.5");
}

TEST_F(PrintingTest, XmlFileHoldsOneRowPerOutputCall) {
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  ASSERT_TRUE(CreateXmlDriver("RAPORT.XML"));
  EXPECT_TRUE(IsExcel());
  EXPECT_TRUE(IsPrnExcel());
  WinDevOut(Value::FromItems({T("Kowalski & Syn <Łódź>"), Value("1234.5"), Value("00123"), Value("12,5"),
                              Value("1.234,56")}));
  WinDevOut(T("  Linia <tekstu> 12,5   "));  // a text line: one text cell, blanks at its end dropped
  WinDevOut(Value("   "));                   // a blank line: an empty row
  DestroyXmlDriver();
  EXPECT_FALSE(IsExcel());
  std::string want =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<?mso-application progid=\"Excel.Sheet\" ?>\r\n"
      "<Workbook\r\n"
      "xmlns:c=\"urn:schemas-microsoft-com:office:component:spreadsheet\"\r\n"
      "xmlns:html=\"http://www.w3.org/TR/REC-html40\"\r\n"
      "xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
      "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
      "xmlns:x2=\"http://schemas.microsoft.com/office/excel/2003/xml\"\r\n"
      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\r\n"
      "<o:OfficeDocumentSettings />\r\n"
      "<x:ExcelWorkbook />\r\n"
      "<ss:Worksheet ss:Name=\"Arkusz1\">\r\n"
      "<Table ss:StyleID=\"ta1\">\r\n"
      "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">\r\n"
      "<Cell>\r\n<Data ss:Type=\"String\">Kowalski &amp; Syn &lt;Łódź&gt;</Data>\r\n</Cell>\r\n"
      "<Cell>\r\n<Data ss:Type=\"Number\">1234.5</Data>\r\n</Cell>\r\n"
      "<Cell>\r\n<Data ss:Type=\"String\">00123</Data>\r\n</Cell>\r\n"
      "<Cell>\r\n<Data ss:Type=\"Number\">12.5</Data>\r\n</Cell>\r\n"
      "<Cell>\r\n<Data ss:Type=\"String\">1.234,56</Data>\r\n</Cell>\r\n"
      "</Row>\r\n"
      "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">\r\n"
      "<Cell>\r\n<Data ss:Type=\"String\">  Linia &lt;tekstu&gt; 12,5</Data>\r\n</Cell>\r\n"
      "</Row>\r\n"
      "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">\r\n"
      "</Row>\r\n"
      "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">\r\n"
      "</Row>\r\n"
      "</Table>\r\n"
      "</ss:Worksheet>\r\n"
      "</Workbook>\r\n";
  EXPECT_EQ(ReadFile("RAPORT.XML"), want);
  // The print-file setting of before is back.
  EXPECT_EQ(xb::con::PrinterFilePath(), "");
}

// A file that exists is replaced only when "Tak" is chosen: Enter keeps it
// and asks for the name again, and "Tak" takes the name.
TEST_F(PrintingTest, AFileThatExistsIsKeptUnlessReplacingIsChosen) {
  WriteFile("LISTA.XML", "stare");
  std::string asked, again;
  term->Key(xb::con::K_CTRL_Y).Type("LISTA.XML").Key(xb::con::K_ENTER);
  term->Call([&] { asked = term->Text(); }).Key(xb::con::K_ENTER);
  term->Call([&] { again = term->Text(); }).Key(xb::con::K_ESC);
  EXPECT_EQ(Call("GETFILETOSAVE", {Value("RAPORT")}).AsText(), "");
  EXPECT_NE(asked.find("Zbiór LISTA.XML istnieje. Zastąpić ?"), std::string::npos) << asked;
  EXPECT_NE(again.find("Wybór pliku XML"), std::string::npos) << again;
  EXPECT_EQ(ReadFile("LISTA.XML"), "stare");

  term->Key(xb::con::K_CTRL_Y).Type("LISTA.XML").Key(xb::con::K_ENTER);
  term->Key(xb::con::K_LEFT).Key(xb::con::K_ENTER);  // "Tak"
  EXPECT_EQ(Call("GETFILETOSAVE", {Value("RAPORT")}).AsText(), "LISTA.XML");
}

TEST_F(PrintingTest, WorkbookKeepsCellsAndOpensWithTheDesktopProgram) {
  std::string script = (dir_ / "opener.sh").string();
  WriteFile(script, "#!/bin/sh\ncp \"$1\" " + (dir_ / "opened.xlsx").string() + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("QORADM_OPEN", script.c_str(), 1);
  xb::DeclarePublic("DODEXCOPEN") = Value(true);
  ScopedFunction wydruk0("WYDRUK0", [](xb::Args&) {
    xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
    WinDevOut(Value::FromItems({Value("=SUMA(A1)"), Value("12.5")}));
    WinDevPos(5, 5);  // positions are skipped
    WinDevOut(Value::FromItems({Value("x")}));
    EXPECT_EQ(Call("PRNWIDTH", {Value(200)}).AsText(), "");
    xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
    return Value();
  });
  bool written_before_asked = false;
  term->Call([&] { written_before_asked = std::filesystem::exists("Lista.xlsx") && term->Contains("Otworzyć MS Excel ?"); })
      .Key(xb::con::K_ENTER);  // "Tak": open it
  ASSERT_TRUE(PrnToExcel(Value("Lista")));
  EXPECT_TRUE(written_before_asked);
  EXPECT_FALSE(IsExcel());
  unsetenv("QORADM_OPEN");
  for (int i = 0; i < 100 && !std::filesystem::exists(dir_ / "opened.xlsx"); ++i) usleep(20000);
  EXPECT_TRUE(std::filesystem::exists("Lista.xlsx"));
  EXPECT_EQ(ReadFile(dir_ / "opened.xlsx").substr(0, 2), "PK");
}

TEST_F(PrintingTest, WorkbookRowsKeepTextsAndNumbersApart) {
  ASSERT_TRUE(CreateWorkbookDriver());
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  WinDevOut(Value::FromItems({Value("=SUMA(A1)"), Value("12.5"), Value("0012"), T("Łódź"), Value("1234,56"),
                              Value("1.234,56"), Value("-0,5")}));
  WinDevOut(T("Lista użytkowników   "));  // a text line: one text cell
  WinDevOut(Value::FromItems({Value("-3")}));
  WinDevOut(Value("42"));  // a line is a text even when it reads as a number
  WinDevOut(Value(""));    // an empty line: an empty row
  const plat::XlsxBook* book = CurrentWorkbook();
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(std::get<std::string>(book->Cell(1, 1)), " SUMA(A1)");  // no formula from report text
  EXPECT_EQ(std::get<double>(book->Cell(1, 2)), 12.5);
  EXPECT_EQ(std::get<std::string>(book->Cell(1, 3)), "0012");
  EXPECT_EQ(std::get<std::string>(book->Cell(1, 4)), "Łódź");
  EXPECT_EQ(std::get<double>(book->Cell(1, 5)), 1234.56);  // not 1234: the comma is the decimal mark
  EXPECT_EQ(std::get<std::string>(book->Cell(1, 6)), "1.234,56");
  EXPECT_EQ(std::get<double>(book->Cell(1, 7)), -0.5);
  EXPECT_EQ(std::get<std::string>(book->Cell(2, 1)), "Lista użytkowników");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(book->Cell(2, 2)));
  EXPECT_EQ(std::get<double>(book->Cell(3, 1)), -3);
  EXPECT_EQ(std::get<std::string>(book->Cell(4, 1)), "42");
  EXPECT_EQ(book->LastRow(), 4);
  DestroyWorkbookDriver();
}

// A sheet that cannot be written, or an opener that is not there: messages
// of ours that name the cause, and nothing on standard error.
TEST_F(PrintingTest, WorkbookFailuresAreSaidInTheProgramsWords) {
  xb::DeclarePublic("DODEXCOPEN") = Value(true);
  ScopedFunction wydruk0("WYDRUK0", [](xb::Args&) {
    xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
    WinDevOut(Value::FromItems({Value("x")}));
    xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
    return Value();
  });
  // A folder that does not exist: said so, then the unsaved sheet's question
  // (Esc drops it).
  xb::DeclarePublic("DODEXCDIR") = Value("BRAK");
  std::string said, asked;
  term->Call([&] { said = term->Text(); }).Key(xb::con::K_ENTER);
  term->Call([&] { asked = term->Text(); }).Key(xb::con::K_ESC);
  ::fflush(stderr);
  off_t err_before = ::lseek(STDERR_FILENO, 0, SEEK_END);
  ASSERT_TRUE(PrnToExcel(Value("Lista")));
  EXPECT_NE(said.find("Brak dostępu do zbioru: BRAK\\Lista.xlsx"), std::string::npos) << said;
  EXPECT_NE(said.find("no such directory"), std::string::npos) << said;
  EXPECT_EQ(said.find("Otworzyć MS Excel"), std::string::npos) << said;
  EXPECT_NE(asked.find("Arkusz nie został zapamiętany."), std::string::npos) << asked;
  if (err_before >= 0) {
    EXPECT_EQ(::lseek(STDERR_FILENO, 0, SEEK_END), err_before);  // the library kept quiet
  }
  // No opener: the file is written and named.
  xb::ReleaseVar("DODEXCDIR");
  setenv("QORADM_OPEN", (dir_ / "brak-programu").c_str(), 1);
  term->Key(xb::con::K_ENTER);  // "Tak"
  term->Call([&] { said = term->Text(); }).Key(xb::con::K_ENTER);
  ASSERT_TRUE(PrnToExcel(Value("Lista")));
  unsetenv("QORADM_OPEN");
  EXPECT_NE(said.find("Brak programu do otwierania arkuszy:"), std::string::npos) << said;
  EXPECT_NE(said.find("/brak-programu"), std::string::npos) << said;
  EXPECT_NE(said.find("Arkusz zapisano w zbiorze: Lista.xlsx"), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::exists("Lista.xlsx"));
}
