// The printer setup dialog and the test page.
#include "printing_fixture.h"

#include "console/input.h"
#include "ui/read_fixture.h"
#include "util/valuetext.h"

namespace {

using xb::Value;
using namespace qor;

// CUPS destinations A, B, C and D, none the default.
// A has an edge of 5 mm it cannot print on, on every side.
struct FourQueues : plat::Spooler {
  std::vector<plat::SystemPrinter> Destinations() override {
    std::vector<plat::SystemPrinter> out;
    for (const char* n : {"A", "B", "C", "D"}) {
      plat::SystemPrinter p;
      p.name = n;
      if (p.name == "A")
        for (double& m : p.hardware_margin_mm) m = 5;
      out.push_back(p);
    }
    return out;
  }
  int SubmitFile(const std::string&, const std::string&, const std::string&, bool, std::string*) override { return 1; }
};

Value Record(const char* name, bool is_default) {
  Value r = DefaultPrinterRecord();
  *r.At(kPrnName) = Value(name);
  *r.At(kPrnOutput) = Value(name);
  *r.At(kPrnDefault) = Value(is_default);
  return r;
}

std::vector<std::string> Names(const Value& list) {
  std::vector<std::string> out;
  for (const Value& r : list.AsArray()->items) out.push_back(r.At(kPrnName)->AsText());
  return out;
}

void Keys(xb::con::HeadlessBackend& term, std::string_view script) {
  for (int k : qor::test::ScriptKeys(script)) term.Key(k);
}

}  // namespace

TEST_F(PrintingTest, AddingAPrinterTakesThePlaceOfTheEditedOne) {
  plat::SetSpooler(std::make_unique<FourQueues>());
  registry_ = util::ValueToText(Value::FromItems({Record("A", true), Record("B", false), Record("C", false)}));
  PrnGetConfig();
  // B chosen in the list, then "Dopisz" (eight fields further), D taken, and
  // Esc. Leaving the default box on B cleared A's flag: the setup warns and
  // fails for want of a default.
  Keys(*term, "{Space}{Down}{Enter}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}{Enter}{Esc}{Enter}");
  EXPECT_FALSE(Call("PRNSETCONFIG").AsLogical());
  std::vector<std::string> want = {"A", "D", "C", "B"};
  EXPECT_EQ(Names(PrinterListValue()), want);
  std::string_view stored = registry_;
  EXPECT_EQ(Names(util::ValueFromText(stored)), want);
}

TEST_F(PrintingTest, SwitchingToDotMatrixSetsTheOemCharacterSet) {
  plat::SetSpooler(std::make_unique<FourQueues>());
  registry_ = util::ValueToText(Value::FromItems({Record("A", true)}));
  PrnGetConfig();
  // The dot-matrix radio button (three fields down), then "Zapisz" with PgDn.
  Keys(*term, "{Down}{Down}{Down}{Space}{PgDn}");
  EXPECT_TRUE(Call("PRNSETCONFIG").AsLogical());
  Value rec = *PrinterListValue().At(1);
  EXPECT_EQ(rec.At(kPrnKind)->AsNumber(), kDotMatrixPrinter);
  EXPECT_EQ(rec.At(kPrnCharSet)->AsNumber(), 255);
}

TEST_F(PrintingTest, TestPageOnADotMatrixPrinter) {
  std::filesystem::create_directories("ZQ/INSTAL");
  WriteFile("ZQ/INSTAL/PRINTERS.CFG",
            "1,2,3,4,5,6,7,8,9,10\r\nK,O,I,R,NL,NP,10,12,17,20\r\nLX,Epson,27 64,27 82,13 10,12,18,27 77\r\n");
  CurrentPrinterRecord() = DefaultPrinterRecord();
  SetPrnField(kPrnName, Value(device_));
  SetPrnField(kPrnOutput, Value(device_));
  SetPrnField(kPrnKind, Value(kDotMatrixPrinter));
  SetPrnField(kPrnDriver, Value("LX"));
  SetPrnField(kPrnCharSet, Value(255));
  SetPrnField(kPrnPageLength, Value(72));
  SetPrnField(kPrnEject, Value(false));
  Call("WINTSTRPT");
  std::string out = ReadFile(device_);
  EXPECT_EQ(out.substr(0, 2), "\x1b@");
  EXPECT_NE(out.find("001) Pocz"), std::string::npos);
  EXPECT_NE(out.find(C("|ąćęłńóśżź   |ĄĆĘŁŃÓŚŻŹ   |01234567890 |")), std::string::npos);  // OEM bytes as they are
  EXPECT_NE(out.find("0        1         2"), std::string::npos);                           // the ruler
  EXPECT_NE(out.find("Koniec testu"), std::string::npos);
  // Numbered lines fill the page; the end line is on its last row (71).
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 71);
  EXPECT_EQ(out.substr(out.rfind("\r\n") + 2, 19), "071) Koniec testu\x12\x1b");
}

TEST_F(PrintingTest, MarginsOutsideThePrintableAreaAreQuestioned) {
  plat::SetSpooler(std::make_unique<FourQueues>());
  CurrentPrinterRecord() = Record("A", true);
  struct Case {
    const char* letters;
    const char* question;
  } cases[] = {{"L", "Margines lewy może leżeć poza obszarem drukowania."},
               {"LR", "Marginesy lewy,prawy mogą leżeć poza obszarem drukowania."}};
  for (const Case& c : cases) {
    SetPrnField(kPrnMarginLeft, Value(0));
    SetPrnField(kPrnMarginRight, Value(0));
    bool asked = false;
    xb::con::SetKey(xb::con::K_F2, Value(xb::MakeNativeBlock([&](xb::Args&) {
                      asked = term->Contains(c.question);
                      return Value();
                    })));
    // "Domyślny": the printer's own edges become the margins.
    Keys(*term, "{F2}{Left}{Enter}");
    EXPECT_TRUE(Call("WINREFRESHFONT", {Value(true), Value("A"), Value(0), Value(0), Value(c.letters)}).AsLogical());
    EXPECT_TRUE(asked) << c.letters;
    for (int f = kPrnMarginLeft; f <= kPrnMarginBottom; ++f) EXPECT_EQ(PrnFieldInt(f), 5) << c.letters << f;
  }
  xb::con::SetKey(xb::con::K_F2, Value());
  // "Powrót" fails the check; margins inside pass without a question.
  SetPrnField(kPrnMarginLeft, Value(0));
  Keys(*term, "{Left}{Left}{Enter}");
  EXPECT_FALSE(Call("WINREFRESHFONT", {Value(true), Value("A"), Value(0), Value(0), Value("L")}).AsLogical());
  SetPrnField(kPrnMarginLeft, Value(6));
  EXPECT_TRUE(Call("WINREFRESHFONT", {Value(true), Value("A"), Value(0), Value(0), Value("LRTB")}).AsLogical());
}

TEST_F(PrintingTest, TestPageOnAStandardPrinterIsOnePdfPage) {
  CurrentPrinterRecord() = Record("Plik PDF", true);
  SetPrnField(kPrnEject, Value(false));
  Call("WINTSTRPT");
  auto kept = KeptPdfs();
  ASSERT_EQ(kept.size(), 1u);
  std::string text = Shell("pdftotext -layout '" + kept[0] + "' -");
  EXPECT_NE(text.find("|ąćęłńóśżź"), std::string::npos) << text;
  EXPECT_NE(text.find("|ĄĆĘŁŃÓŚŻŹ"), std::string::npos) << text;
  EXPECT_NE(text.find("Margines lewy: 0"), std::string::npos) << text;
  EXPECT_NE(text.find(">>>Ustawiony górny margines"), std::string::npos) << text;
  EXPECT_NE(Shell("pdffonts '" + kept[0] + "'").find("DejaVuSansMono-BoldOblique"), std::string::npos);
  EXPECT_NE(Shell("pdfinfo '" + kept[0] + "'").find("Pages:           1\n"), std::string::npos);
}

// The parameter forms as they are drawn: every label, and the record's own
// form font shown by name though the printer does not list it.
TEST_F(PrintingTest, ParameterFormsShowTheirLabelsAndTheRecordsFonts) {
  plat::SetSpooler(std::make_unique<FourQueues>());
  registry_ = util::ValueToText(Value::FromItems({Record("A", true)}));
  PrnGetConfig();
  struct Case {
    int kind;
    std::vector<std::string> shown;
  } cases[] = {
      {kStandardPrinter,
       {"Drukarka standardowa: A", "Czcionka dla wydruku formularzy: [Courier New", "Marginesy (w mm) Lewy:"}},
      {kDotMatrixPrinter, {"Drukarka igłowa: A", "Szerokość strony:  80 znaków trybu podstawowego",
                           "Długość strony:    66 linii"}},
  };
  for (const Case& c : cases) {
    *PrinterListValue().At(1)->At(kPrnKind) = Value(c.kind);
    std::string screen;
    term->Key(xb::con::K_ESC);  // the dialog, read for its printer's kind
    Call("WINPRNSET", {Value(2)});
    term->Call([&] { screen = term->Text(); }).Key(xb::con::K_ESC);
    Call("WINPRNSETPARAM", {Value(1), Value("A"), Value(6)});
    for (const std::string& s : c.shown) EXPECT_NE(screen.find(s), std::string::npos) << s << "\n" << screen;
    EXPECT_EQ(screen.find("????"), std::string::npos) << screen;
    EXPECT_EQ(PrnFieldText(kPrnFormFont), "Courier New");  // cancelled: nothing changed
  }
  // No printer to edit: the form is not opened.
  PrinterListValue() = Value::NewArray();
  bool said = false;
  term->Call([&] { said = term->Contains("Brak parametrów drukarki."); }).Key(xb::con::K_ENTER);
  Call("WINPRNSETPARAM", {Value(1), Value("A"), Value(6)});
  EXPECT_TRUE(said);
}
