// The printer drivers: raw bytes of a dot-matrix printer on a device file,
// and standard printing rendered to PDF by our PDF printer.
#include "printing_fixture.h"

#include <regex>

namespace {

using xb::Value;
using namespace qor;

// A configured printer record for one of the machine's printers.
void UsePrinter(const std::string& name, int kind) {
  CurrentPrinterRecord() = DefaultPrinterRecord();
  SetPrnField(kPrnName, Value(name));
  SetPrnField(kPrnOutput, Value(name));
  SetPrnField(kPrnKind, Value(kind));
  SetCurrentPrinterName(name);
}

}  // namespace

TEST_F(PrintingTest, DotMatrixPrinterSendsDriverBytesAndKeepsColumnsAfterNewLines) {
  std::filesystem::create_directories("ZQ/INSTAL");
  WriteFile("ZQ/INSTAL/PRINTERS.CFG",
            "1,2,3,4,5,6,7,8,9,10\r\nK,O,I,R,NL,NP,10,12,17,20\r\n"
            "LX,Epson,27 64,27 82,13 10,12,18,27 77\r\n");
  UsePrinter(device_, kDotMatrixPrinter);
  SetPrnField(kPrnDriver, Value("LX"));
  SetPrnField(kPrnEject, Value(true));
  ASSERT_TRUE(WinInitPrn());
  ASSERT_TRUE(StartPrintDoc("Lista"));
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  xb::con::SetPrc(3, 5);  // the head's position, counted without output
  WinDevPos(5, 10);
  WinDevOut(Value("A"));
  WinDevPos(5, 14);
  WinDevOut(Value("B"));
  EXPECT_EQ(WinPRow().AsNumber(), 5);
  EXPECT_EQ(WinPCol().AsNumber(), 15);
  EXPECT_EQ(Call("PROW").AsNumber(), 5);  // the head's position is the console printer's
  WinDevOut(Value(PrnWidth(130) + "C"));
  EndPrintDoc();
  WinEndPrn();
  // Two new lines, then the column reached by blanks; the end: 10 CPI, reset, new page.
  EXPECT_EQ(ReadFile(device_), "\x1b@\r\n\r\n          A   B\x1bMC\x12\x1bR\x0c");
}

TEST_F(PrintingTest, StandardPrinterRendersCellsToAKeptPdf) {
  UsePrinter("Plik PDF", kStandardPrinter);
  SetPrnField(kPrnEject, Value(true));
  SetPrnField(kPrnMarginLeft, Value(10));
  SetPrnField(kPrnMarginTop, Value(10));
  ASSERT_TRUE(WinInitPrn());
  // The opened printer's figures went into the record: A4 at 300 dpi, 14 pt,
  // 10 CPI, 10 mm margins: the last column and row indexes.
  EXPECT_EQ(PrnFieldInt(kPrnPageWidth), 77);
  EXPECT_EQ(PrnFieldInt(kPrnPageLength), 57);
  EXPECT_EQ(PageWidthInches(), 7);
  ASSERT_TRUE(StartPrintDoc(C("Rejestr użytkowników")));
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  WinDevPos(0, 0);
  WinDevOut(T("Zażółć gęślą jaźń ~~BON   POGRUBIONE~~BOFF  "));
  WinDevPos(2, 4);
  WinDevOut(Value(C("ĄĆĘŁŃÓŚŹŻ") + PrnParGet(kCodeNewPage) + "druga strona"));
  EndPrintDoc();
  WinEndPrn();
  auto kept = KeptPdfs();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::filesystem::path(kept[0]).filename().string().rfind("Rejestr_uzytkownikow_", 0), 0u) << kept[0];
  std::string text = Shell("pdftotext -layout '" + kept[0] + "' -");
  EXPECT_NE(text.find("Zażółć gęślą jaźń POGRUBIONE"), std::string::npos) << text;
  EXPECT_NE(text.find("    ĄĆĘŁŃÓŚŹŻ"), std::string::npos) << text;
  EXPECT_NE(text.find("druga strona"), std::string::npos) << text;
  std::string fonts = Shell("pdffonts '" + kept[0] + "'");
  EXPECT_NE(fonts.find("DejaVuSansMono-Bold"), std::string::npos) << fonts;
  EXPECT_NE(Shell("pdfinfo '" + kept[0] + "'").find("Pages:           2\n"), std::string::npos);
}

TEST_F(PrintingTest, StandardPrinterWidthCodeAndEmptyDocuments) {
  UsePrinter("Plik PDF", kStandardPrinter);
  ASSERT_TRUE(WinInitPrn());
  SetPrnField(kPrnPageWidth, Value(95));
  SetPageWidthInches(9);
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  EXPECT_EQ(PrnWidth(95), "");
  EXPECT_EQ(PrnWidth(96), "~~W11   ");
  // A document with nothing printed leaves no file.
  ASSERT_TRUE(StartPrintDoc(""));
  EndPrintDoc();
  EXPECT_TRUE(KeptPdfs().empty());
  // A document named by default is kept under the program's name and one
  // date and time, the file's own.
  ASSERT_TRUE(StartPrintDoc(""));
  WinDevOut(Value("x"));
  EndPrintDoc();
  WinEndPrn();
  auto kept = KeptPdfs();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(std::filesystem::path(kept[0]).filename().string(),
                               std::regex("QORADM_[0-9]{8}-[0-9]{6}\\.pdf")))
      << kept[0];
  // A printer that is not there: the message and no object.
  UsePrinter("Nieistniejąca", kStandardPrinter);
  term->Key(xb::con::K_ENTER);
  EXPECT_FALSE(WinInitPrn());
  EXPECT_FALSE(CurrentPrinterObject());
}
