// The printer configuration: the list in the registry, the default, the
// scan of names and the output destination.
#include "printing_fixture.h"

#include "console/input.h"
#include "ui/read_fixture.h"
#include "platform/registry.h"
#include "util/valuetext.h"

namespace {

using xb::Value;
using namespace qor;
namespace fs = std::filesystem;

Value Record(const char* name, bool is_default, size_t size = kPrinterRecordSize) {
  Value r = DefaultPrinterRecord();
  *r.At(kPrnName) = Value(name);
  *r.At(kPrnOutput) = Value(name);
  *r.At(kPrnDefault) = Value(is_default);
  r.AsArray()->items.resize(size);
  return r;
}

}  // namespace

TEST_F(PrintingTest, FirstStartWritesTheMachinesPrintersToTheRegistry) {
  unsetenv("QORADM_PRINTER_DEVICES");
  PrnGetConfig();
  // Our PDF printer alone, the default, as one value text.
  EXPECT_EQ(registry_,
            "A1 A26 C8 Plik PDFC0 N2 66N2 80LTLFLTUUUC8 Plik PDFLTC16 DejaVu Sans MonoN3 238N2 14N2 10LFN1 9LF"
            "N3 300C11 Courier NewN1 0N1 0N1 0N1 0N1 0");
  EXPECT_EQ(registry_writes_, 1);
  EXPECT_EQ(CurrentPrinterName(), "Plik PDF");
  EXPECT_EQ(Call("GETDEFPRINTERNAME").AsText(), "Plik PDF");
  EXPECT_EQ(PrnFieldText(kPrnFont), "DejaVu Sans Mono");
  // The next start reads it back without asking the machine again.
  ResetPrinterConfig();
  PrnGetConfig();
  EXPECT_EQ(registry_writes_, 1);
  EXPECT_EQ(CurrentPrinterName(), "Plik PDF");
}

TEST_F(PrintingTest, RegistryListIsPaddedAndItsDefaultMadeCurrent) {
  // Records of 22 values get the margins; a one-record list is its own default.
  registry_ = util::ValueToText(Value::FromItems({Record("Biuro", false, 22)}));
  PrnGetConfig();
  EXPECT_EQ(CurrentPrinterName(), "Biuro");
  EXPECT_EQ(CurrentPrinterRecord().Len(), 26u);
  EXPECT_EQ(PrnField(kPrnMarginBottom).AsNumber(), 0);
  EXPECT_TRUE(PrinterListValue().At(1)->At(kPrnDefault)->AsLogical());
  EXPECT_EQ(Call("PRNCONFGET", {Value(27)}).AsText(), "");
  EXPECT_EQ(Call("PRNCONFGET", {Value(kPrnPageLength), Value(70)}).AsNumber(), 66);
  EXPECT_EQ(PrnFieldInt(kPrnPageLength), 70);
  // Names are found in any letter case, also with ".prn" appended.
  registry_ = util::ValueToText(Value::FromItems({Record("Biuro", false), Record("Magazyn", true)}));
  ResetPrinterConfig();
  PrnGetConfig();
  EXPECT_EQ(CurrentPrinterName(), "Magazyn");
  struct Case {
    const char* name;
    int found;
  } cases[] = {{"MAGAZYN", 2}, {"magazyn.prn", 2}, {" biuro ", 1}, {"Biuro.txt", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(WinPrnsScan(c.name), c.found) << c.name;
}

TEST_F(PrintingTest, DestinationIsAPrinterOrAPrintFile) {
  registry_ = util::ValueToText(Value::FromItems({Record("Biuro", true)}));
  PrnGetConfig();
  struct Case {
    const char* name;
    const char* output;  // field 1 afterwards
    const char* file;    // the console printer file, "" for a printer
  } cases[] = {
      {"wydruk", "WYDRUK.prn", "WYDRUK.prn"},
      {"raport.txt", "RAPORT.TXT", "RAPORT.TXT"},
      {"biuro", "Biuro", ""},
      {"LPT1", "LPT1", ""},
      {"$PS36000.PRN", "$ps36000.prn", "$ps36000.prn"},  // an existing file: its name as on disk
  };
  WriteFile("$ps36000.prn", "");
  for (const Case& c : cases) {
    ASSERT_TRUE(UstawSetPrn(c.name, true)) << c.name;
    EXPECT_EQ(Call("PRNCONFGET", {Value(1)}).AsText(), c.output) << c.name;
    EXPECT_EQ(fs::path(xb::con::PrinterFilePath()).filename().string(), c.file) << c.name;
    EXPECT_EQ(PrnParGet(kCodeNewLine), *c.file ? "\r\n" : "~~NL    ") << c.name;
  }
  EXPECT_TRUE(fs::exists("WYDRUK.prn"));
  // An existing file: deleted, kept for appending, or the setting refused.
  WriteFile("WYDRUK.prn", "stare");
  term->Key(xb::con::K_ENTER);  // "Kasowanie"
  ASSERT_TRUE(UstawSetPrn("WYDRUK", false));
  EXPECT_EQ(ReadFile("WYDRUK.prn"), "");
  WriteFile("WYDRUK.prn", "stare");
  ASSERT_TRUE(UstawSetPrn("WYDRUK", true));  // silent: appended
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  WinDevOut(Value("+"));
  xb::con::ClosePrinter();
  EXPECT_EQ(ReadFile("WYDRUK.prn"), "stare+");
  term->Key(xb::con::K_RIGHT).Key(xb::con::K_RIGHT).Key(xb::con::K_ENTER);  // "Rezygnacja"
  EXPECT_FALSE(UstawSetPrn("WYDRUK", false));
}

TEST_F(PrintingTest, PrintFileChosenByNameNeverGoesToAPrinterOfThatName) {
  registry_ = util::ValueToText(Value::FromItems({Record("BIURO", true)}));
  PrnGetConfig();
  ASSERT_TRUE(UstawSetPrn("BIURO", true));
  EXPECT_EQ(xb::con::PrinterFilePath(), "");  // the printer
  // The user names the print file BIURO: ".PRN" is added and the file is the destination.
  for (int k : qor::test::ScriptKeys("{^Y}BIURO{Enter}")) term->Key(k);
  ASSERT_TRUE(PrnSetOutFile());
  EXPECT_EQ(fs::path(xb::con::PrinterFilePath()).filename().string(), "BIURO.PRN");
  EXPECT_EQ(PrnFieldText(kPrnOutput), "BIURO.PRN");
  EXPECT_EQ(PrnParGet(kCodeNewPage), "\f\r");
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  WinDevOut(Value("do zbioru"));
  xb::con::ClosePrinter();
  EXPECT_EQ(ReadFile("BIURO.PRN"), "do zbioru");
  // An empty name is refused with the message and the field stays.
  for (int k : qor::test::ScriptKeys("{^Y}{Enter}{Enter}{Esc}")) term->Key(k);
  EXPECT_FALSE(PrnSetOutFile());
}

TEST_F(PrintingTest, PrinterChoiceOffersOnlyInstalledPrinters) {
  registry_ = util::ValueToText(
      Value::FromItems({Record("Nieobecna", false), Record("Plik PDF", true), Record(device_.c_str(), false)}));
  PrnGetConfig();
  for (int k : qor::test::ScriptKeys("{Down}{Enter}")) term->Key(k);
  EXPECT_EQ(PrnsList(true), 2);
  EXPECT_EQ(CurrentPrinterName(), device_);
  EXPECT_EQ(PrnFieldText(kPrnName), device_);
  EXPECT_FALSE(term->Contains("Nieobecna"));
}

TEST_F(PrintingTest, PrinterListLivesInTheRegistryKey) {
  // The registry's own functions, on a registry in the test's folder.
  reg_add_.reset();
  reg_read_.reset();
  plat::SetRegistryDir((dir_ / "reg").string());
  unsetenv("QORADM_PRINTER_DEVICES");
  PrnGetConfig();
  Value stored;
  ASSERT_EQ(plat::RegRead("HKLM\\SOFTWARE\\ZIREZER\\PRINTERS", "", &stored), plat::RegStatus::kOk);
  EXPECT_EQ(stored.AsText().substr(0, 21), "A1 A26 C8 Plik PDFC0 ");
  EXPECT_EQ(Call("REGREADPRINTERS").AsText(), stored.AsText());
  plat::SetRegistryDir("");
}

TEST_F(PrintingTest, StartUpSetsTheDefaultDestinationByName) {
  // What the environment start-up does, by name: load, take the name, set it.
  unsetenv("QORADM_PRINTER_DEVICES");
  Call("CZYT_PAR_DRUK");
  Value name = Call("GETDEFPRINTERNAME");
  EXPECT_EQ(name.AsText(), "Plik PDF");
  EXPECT_TRUE(Call("USTAW_SETPRN", {name}).AsLogical());
  EXPECT_EQ(PrnFieldText(kPrnOutput), "Plik PDF");
  EXPECT_EQ(xb::con::PrinterFilePath(), "");
  EXPECT_EQ(PrnParGet(kCodeBoldOn), "~~BON   ");
  // A printer's destination keeps the printer: the print forms compare it with field 11.
  EXPECT_TRUE(Call("CHECKNAME", {Call("PRNCONFGET", {Value(kPrnName)}), Call("PRNCONFGET", {Value(kPrnOutput)})})
                  .AsLogical());
}
