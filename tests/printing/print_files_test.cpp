// Print files: page ranges sent to a printer, the text of a file cut into
// tokens, the manager's list line.
#include "printing_fixture.h"

#include "printing/print_files.h"

namespace {

using xb::Value;
using namespace qor;

void UseDotPrinter(const std::string& device) {
  CurrentPrinterRecord() = DefaultPrinterRecord();
  SetPrnField(kPrnName, Value(device));
  SetPrnField(kPrnKind, Value(kDotMatrixPrinter));
  SetPrnField(kPrnEject, Value(false));
  SetCurrentPrinterName(device);
}

}  // namespace

TEST_F(PrintingTest, PageRangeSendsOnlyItsPages) {
  // Without a driver the dot-matrix printer sends the text alone.
  UseDotPrinter(device_);
  WriteFile("WYDRUK.PRN", "strona 1\r\n\f\rstrona 2a\r\nstrona 2b\r\n\f\rstrona 3\r\n\f\r");
  for (int k : {int('2'), xb::con::K_ENTER, int('2'), xb::con::K_ENTER}) term->Key(k);
  PrnPages("WYDRUK.PRN");
  EXPECT_EQ(ReadFile(device_), "strona 2astrona 2b");
  // Nothing of the manager's private variables stays behind.
  EXPECT_EQ(xb::FindVar("NIEDRUKKOM"), nullptr);
}

TEST_F(PrintingTest, FileTextBecomesNewLineAndNewPageTokens) {
  UseDotPrinter(device_);
  std::filesystem::create_directories("ZQ/INSTAL");
  WriteFile("ZQ/INSTAL/PRINTERS.CFG", "1,2,3,4,5,6\r\nK,O,I,R,NL,NP\r\nT,Test,,,78 76,78 80\r\n");
  SetPrnField(kPrnDriver, Value("T"));
  ASSERT_TRUE(WinInitPrn());
  ASSERT_TRUE(StartPrintDoc("x"));
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  FileDevOut("a\r\nb\f\rc");
  EndPrintDoc();
  WinEndPrn();
  EXPECT_EQ(ReadFile(device_), "aNLbNPc");
}

TEST_F(PrintingTest, ManagerLineShowsSizeInItsUnit) {
  xb::DayNumber day = xb::DayFromDate(2024, 3, 5);
  xb::SetSetting(xb::_SET_DATEFORMAT, Value("dd.mm.yyyy"));
  struct Case {
    long long size;
    const char* shown;
  } cases[] = {{0, "   0B "}, {1023, "1023B "}, {2048, "   2kB"}, {3 * 1048576LL + 5, "   3MB"}};
  for (const Case& c : cases)
    EXPECT_EQ(FileListLine("WYDRUK.PRN", c.size, day, "10:20:30"),
              std::string("WYDRUK.PRN   ") + c.shown + " 05.03.2024 10:20:30")
        << c.size;
}

// OPENPRNFILE never opens a table (nor another data file) as the print file:
// it says so and gives up; a print file is opened for appending.
TEST_F(PrintingTest, PrintFileOpenedDirectlyIsNeverADataFile) {
  CurrentPrinterRecord() = DefaultPrinterRecord();
  WriteFile("TABELA.DBF", "the bytes of a table");
  SetPrnField(kPrnOutput, Value("TABELA.DBF"));
  term->Call([&] { EXPECT_TRUE(term->Contains("Nie można zastąpić zbioru danych: TABELA.DBF")) << term->Text(); });
  term->Key(xb::con::K_RIGHT).Key(xb::con::K_ENTER);  // "Zaniechać"
  EXPECT_EQ(xb::CallFunction("OPENPRNFILE").AsNumber(), -1);
  EXPECT_EQ(ReadFile("TABELA.DBF"), "the bytes of a table");
  EXPECT_EQ(term->Pending(), 0u);

  WriteFile("RAPORT.PRN", "old ");
  SetPrnField(kPrnOutput, Value("RAPORT.PRN"));
  term->Key(xb::con::K_RIGHT).Key(xb::con::K_ENTER);  // "Dopisać"
  int h = static_cast<int>(xb::CallFunction("OPENPRNFILE").AsNumber());
  ASSERT_GE(h, 0);
  xb::CallFunction("WRITETO", {Value(h), Value("new")});
  xb::CallFunction("FCLOSE", {Value(h)});
  EXPECT_EQ(ReadFile("RAPORT.PRN"), "old new");
}
