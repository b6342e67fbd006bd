// Print forms from files the tests write: the template ("{name.mem"), the
// lines table ("{name.dbf") and the bitmaps table ("[name.dbf"); printed to
// a print file and to our PDF printer, and read as text (GETDEFHEADER).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console/keys.h"
#include "console/printdev.h"
#include "printing/control_codes.h"
#include "reports/reports_fixture.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/memfile.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

struct FormLine {
  std::string text;
  std::string znaki;  // insertions: "010AA  020BB  ..."
};

struct FormField {
  std::string expr, picture, kind;  // kind "EMP", "SPE" or blanks
  int line, col;
};

class FormsTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    MakeList(3);
    SetPrnField(kPrnAutoFeed, Value(true));
  }

  // Writes "{name.mem" and "{name.dbf" in the working directory.
  void WriteForm(const std::string& name, const std::vector<FormLine>& lines, const std::vector<FormField>& fields,
                 int width = 40, int page_length = 0, const std::vector<xb::MemVariable>& more = {}) {
    std::string zm, pi, wi, ko, dr;
    char buf[8];
    for (const FormField& f : fields) {
      zm += f.expr + '\x01';
      pi += f.picture + '\x01';
      std::snprintf(buf, sizeof buf, "%03d", f.line);
      wi += buf;
      std::snprintf(buf, sizeof buf, "%03d", f.col);
      ko += buf;
      dr += (f.kind + "   ").substr(0, 3);
    }
    std::vector<xb::MemVariable> vars = {{"F_ZMMAX", Value(std::to_string(fields.size()))},
                                         {"F_ZM", Value(zm)},
                                         {"F_PI", Value(pi)},
                                         {"F_WI", Value(wi)},
                                         {"F_KO", Value(ko)},
                                         {"F_DR", Value(dr)},
                                         {"F_SZER", Value(width)}};
    if (page_length > 0) vars.push_back({"F_LW", Value(page_length)});
    vars.insert(vars.end(), more.begin(), more.end());
    std::string image, error;
    ASSERT_TRUE(xb::EncodeMemFile(vars, &image, &error)) << error;
    WriteFile(Work("{" + name + ".mem"), image);
    int was = xb::WorkAreas::Get().Current();
    Value structure = Arr({Arr({Value("LINIA"), Value("C"), Value(width), Value(0)}),
                           Arr({Value("NRLINII"), Value("N"), Value(4), Value(0)}),
                           Arr({Value("ZNAKI"), Value("C"), Value(42), Value(0)})});
    Call("DBCREATE", {Value("{" + name + ".dbf"), structure});
    xb::WorkAreas::Get().Select(200);
    Call("DBUSEAREA", {Value(false), Value(), Value("{" + name + ".dbf"), Value("F"), Value(false), Value(false)});
    int n = 0;
    for (const FormLine& l : lines) {
      Call("DBAPPEND");
      Call("FIELDPUT", {Value(1), Value(l.text)});
      Call("FIELDPUT", {Value(2), Value(++n)});
      Call("FIELDPUT", {Value(3), Value(l.znaki)});
    }
    xb::WorkAreas::Get().Close(200);
    xb::WorkAreas::Get().Select(was);
  }

  std::vector<std::string> PrintToFile(const std::string& name, const Value& key = {}) {
    EXPECT_TRUE(SetPrintFileDestination("FORM.PRN", true));
    Call("W_FORM", {Value(name), key});
    con::ClosePrinter();
    std::string bytes = ReadFile(Work("FORM.PRN"));
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= bytes.size()) {
      size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
};

// The lines with their fields: a field overwrites its line from its column,
// a failing expression prints its own text through the picture, an "EMP"
// line that comes out empty takes no line, an empty plain line does, and
// control codes go in at their columns moved by the codes before them.
TEST_F(FormsTest, LinesFieldsAndInsertionsToAPrintFile) {
  WriteForm("tst",
            {{"Nazwa:", ""},
             {"", ""},
             {"", ""},
             {"Kwota:", ""},
             {"Tekst", "010AA  020BB  "},
             {"Koniec", ""}},
            {{"LISTA->NAZWA", "@!", "", 1, 8},
             {"BRAK_TAKIEJ_FUNKCJI()", "@!", "", 4, 8},
             {"''", "", "EMP", 3, 1},
             {"STR(LISTA->KWOTA,6,2)", "", "", 4, 30}});
  Call("DBGOTO", {Value(2)});
  auto lines = PrintToFile("tst");
  std::vector<std::string> want = {"",
                                   "Nazwa: R02",
                                   "",
                                   "Kwota: BRAK_TAKIEJ_FUNKCJI()   3.00",
                                   "Tekst    AA          BB",
                                   "Koniec",
                                   ""};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(Field(1), "R02");  // the data where it was
  EXPECT_EQ(xb::WorkAreas::Get().Area(10), nullptr);
}

// With P_USE the form opens its own data tables from the caller's area
// on, with their index, positioned on the key, and closes every work
// area afterwards; a table or index that is missing is named and nothing
// is printed.
TEST_F(FormsTest, PUseOpensTheFormsTablesOnTheKey) {
  Value structure = Arr({Arr({Value("KOD"), Value("C"), Value(3), Value(0)}),
                         Arr({Value("OPIS"), Value("C"), Value(10), Value(0)})});
  Call("DBCREATE", {Value("DANE.DBF"), structure});
  xb::WorkAreas::Get().Select(200);
  Call("DBUSEAREA", {Value(false), Value(), Value("DANE.DBF"), Value("D"), Value(false), Value(false)});
  for (const char* row : {"A01Pierwszy", "B02Drugi", "C03Trzeci"}) {
    Call("DBAPPEND");
    Call("FIELDPUT", {Value(1), Value(std::string(row, 3))});
    Call("FIELDPUT", {Value(2), Value(std::string(row + 3))});
  }
  Call("ORDCREATE", {Value("DANE.NTX"), Value(), Value("KOD")});
  xb::WorkAreas::Get().Close(200);
  xb::WorkAreas::Get().Select(1);
  struct Case {
    const char* index;
    const char* key;
    std::vector<std::string> printed;
    bool message;
  } cases[] = {
      {"DANE", "B02", {"", "Opis: Drugi", ""}, false},
      {"DANE", "X99", {"", "Opis: Pierwszy", ""}, false},  // not found: the first record
      {"BRAK", "B02", {""}, true},
  };
  for (const Case& c : cases) {
    WriteForm("uz", {{"Opis:", ""}}, {{"OPIS", "", "", 1, 7}}, 40, 0,
              {{"F_ZB1", Value("DANE")}, {"F_IND1", Value(c.index)}});
    xb::PrivateScope scope;
    xb::DeclarePrivate("P_USE") = Value("T");
    std::filesystem::remove(Work("FORM.PRN"));
    xb::WorkAreas::Get().Select(5);
    EXPECT_EQ(PrintToFile("uz", Value(c.key)), c.printed) << c.key;
    EXPECT_EQ(term->Contains("BRAK ZBIORU DANE.DBF LUB BRAK.NTX."), c.message) << term->Text();
    for (int area : {5, 10, 11}) EXPECT_EQ(xb::WorkAreas::Get().Area(area), nullptr) << area;
    EXPECT_EQ(xb::WorkAreas::Get().Current(), 5);
  }
}

// The fields are parsed into PO, PI, WI, KO and DR before W_FORM1 runs and
// stay there while the lines print: the hooks (W_FORM1, LSPEC) and the
// form's own expressions read them, and F_ZM, F_PI are empty by then.
TEST_F(FormsTest, HooksAndExpressionsSeeTheParsedFields) {
  WriteForm("pola", {{"Nazwa:", ""}, {"Spec:", ""}, {"Pole:", ""}},
            {{"LISTA->NAZWA", "@!", "", 1, 8},
             {"", "", "SPE", 2, 7},
             {"DR[2]+STR(KO[1],3)+STR(WI[3],2)+PI[1]", "", "", 3, 7}});
  std::string before_print;
  Define("W_FORM1", [&](xb::Args&) {
    const Value* po = xb::FindVar("PO");
    const Value* zm = xb::FindVar("F_ZM");
    before_print = (po && po->IsArray() ? std::to_string(po->Len()) : std::string("NIL")) + " [" +
                   (zm && zm->IsText() ? zm->AsText() : std::string("?")) + "]";
    return Value();
  });
  Define("LSPEC", [](xb::Args& a) {
    const Value* po = xb::FindVar("PO");
    const Value* first = po && po->IsArray() ? po->At(1) : nullptr;
    return Value((first && first->IsText() ? first->AsText() : std::string("NIL")) + " " +
                 std::to_string(static_cast<int>(a[1].AsNumber())));
  });
  Call("DBGOTO", {Value(3)});
  auto lines = PrintToFile("pola");
  EXPECT_EQ(before_print, "3 []");
  std::vector<std::string> want = {"", "Nazwa: R03", "Spec: LISTA->NAZWA 2", "Pole: SPE  8 3@!", ""};
  EXPECT_EQ(lines, want);
}

TEST_F(FormsTest, MissingTemplateSaysSoAndPrintsNothing) {
  UsePdfPrinter();
  WinChng2Prn();
  Call("W_FORM", {Value("\\ZQ\\INSTAL\\brak")});
  EXPECT_TRUE(term->Contains("Brak zbioru \\ZQ\\INSTAL\\{brak.mem!")) << term->Text();
  EXPECT_EQ(CurrentPrinterObject(), nullptr);  // the printer closed again
  EXPECT_TRUE(KeptPdfs().empty());
  // A damaged one names the file.
  WriteFile(Work("{zly.mem"), "to nie jest plik zmiennych");
  Call("W_FORM", {Value("zly")});
  EXPECT_TRUE(term->Contains("{zly.mem")) << term->Text();
  EXPECT_TRUE(KeptPdfs().empty());
  // A damaged lines table: named in the question to try again; Esc gives up.
  WriteForm("zla", {{"Linia", ""}}, {});
  WriteFile(Work("{zla.dbf"), "to nie jest tabela");
  bool asked = false;
  term->Call([&] { asked = term->Contains("{zla"); }).Key(con::K_ESC);
  Call("W_FORM", {Value("zla")});
  EXPECT_TRUE(asked) << term->Text();
  EXPECT_TRUE(KeptPdfs().empty());
  EXPECT_EQ(CurrentPrinterObject(), nullptr);
}

// A line with the new-page code ends its page; the code is not printed.
TEST_F(FormsTest, NewPageCodeEndsThePageAfterItsLine) {
  std::string np = "001  \x06 ";
  WriteForm("np", {{"Pierwsza", ""}, {"Druga", np}, {"Trzecia", ""}}, {}, 20, 10);
  auto lines = PrintToFile("np");
  std::string all;
  for (const auto& l : lines) all += l + "|";
  EXPECT_EQ(all, "|Pierwsza|Druga\f\r|Trzecia||") << all;
}

TEST_F(FormsTest, GetDefHeaderGivesTheLinesWithFieldsAndStoredCodes) {
  WriteForm("nag", {{"Firma:", ""}, {"", "003  \x0b 010XY  "}, {"Data", ""}},
            {{"'ABC'", "", "", 1, 8}, {"1+", "", "", 3, 6}});
  Value lines = Call("GETDEFHEADER", {Value("nag")});
  ASSERT_TRUE(lines.IsArray());
  ASSERT_EQ(lines.Len(), 3u);
  EXPECT_EQ(lines.At(1)->AsText(), "Firma: ABC");
  EXPECT_EQ(lines.At(2)->AsText(), "  \x0b       XY");  // XY moved by the code before it
  EXPECT_EQ(lines.At(3)->AsText(), "Data 1+");
  // A missing template: the message and an empty list.
  term->Key(con::K_ENTER);
  Value none = Call("GETDEFHEADER", {Value("brak")});
  EXPECT_EQ(none.Len(), 0u);
}

TEST_F(FormsTest, ReadFormListsTheFormsOfADirectory) {
  EXPECT_EQ(Call("READFORM", {Value(""), Value("{*.mem")}).AsText(), "");
  WriteForm("jeden", {{"x", ""}}, {});
  EXPECT_EQ(Call("READFORM", {Value(""), Value("{*.mem")}).AsText(), "jeden");
  WriteForm("dwa", {{"x", ""}}, {});
  term->Call([&] { EXPECT_TRUE(term->Contains("Wybierz:")) << term->Text(); });
  term->Key(con::K_DOWN).Key(con::K_ENTER);
  EXPECT_EQ(Call("READFORM", {Value(""), Value("{*.mem")}).AsText(), "jeden");
}

// Bitmaps: each drawn on the page its TOP falls on, at its line of that
// page (TOP 70 on pages of 66 + 1 lines: line 3 of page 2); under-text ones
// before the text, the others after it; in the PDF on the right page.
TEST_F(FormsTest, BitmapsOnTheirPagesOfThePdf) {
  std::vector<FormLine> lines;
  for (int i = 1; i <= 80; ++i) lines.push_back({"Linia " + std::to_string(i), ""});
  WriteForm("bmp", lines, {}, 40, 66);
  // A 2 x 2 bitmap of 24 bits.
  std::string bmp = "BM";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i) & 0xFF); };
  auto u16 = [&](uint16_t v) { bmp += static_cast<char>(v & 0xFF); bmp += static_cast<char>(v >> 8); };
  u32(70); u32(0); u32(54); u32(40); u32(2); u32(2); u16(1); u16(24); u32(0); u32(16); u32(2835); u32(2835); u32(0); u32(0);
  bmp += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8) + std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);
  WriteFile(Work("LOGO.BMP"), bmp);
  Value structure = Arr({Arr({Value("FLAGS"), Value("C"), Value(1), Value(0)}),
                         Arr({Value("PATHF"), Value("C"), Value(80), Value(0)}),
                         Arr({Value("LEFT"), Value("N"), Value(5), Value(0)}),
                         Arr({Value("TOP"), Value("N"), Value(5), Value(0)}),
                         Arr({Value("WIDTH_CH"), Value("N"), Value(5), Value(0)}),
                         Arr({Value("HEIGHT_CH"), Value("N"), Value(5), Value(0)}),
                         Arr({Value("WIDTH"), Value("N"), Value(5), Value(0)}),
                         Arr({Value("HEIGHT"), Value("N"), Value(5), Value(0)}),
                         Arr({Value("UNDER_TXT"), Value("L"), Value(1), Value(0)})});
  Call("DBCREATE", {Value("[bmp.dbf"), structure});
  int was = xb::WorkAreas::Get().Current();
  xb::WorkAreas::Get().Select(200);
  Call("DBUSEAREA", {Value(false), Value(), Value("[bmp.dbf"), Value("G"), Value(false), Value(false)});
  struct Bitmap {
    int top;
    bool under;
  } bitmaps[] = {{70, false}, {5, true}};
  for (const Bitmap& b : bitmaps) {
    Call("DBAPPEND");
    Call("FIELDPUT", {Value(2), Value("LOGO.BMP")});
    Call("FIELDPUT", {Value(3), Value(10)});
    Call("FIELDPUT", {Value(4), Value(b.top)});
    Call("FIELDPUT", {Value(5), Value(4)});
    Call("FIELDPUT", {Value(6), Value(2)});
    Call("FIELDPUT", {Value(9), Value(b.under)});
  }
  xb::WorkAreas::Get().Close(200);
  xb::WorkAreas::Get().Select(was);

  std::vector<std::string> drawn;
  xb::FunctionEntry const* real = xb::FindFunction("PRNDRAWBMP");
  ASSERT_NE(real, nullptr);
  xb::NativeFunction draw = real->fn;
  Define("PRNDRAWBMP", [&](xb::Args& a) {
    drawn.push_back(a[0].AsText() + " " + std::to_string(static_cast<int>(a[2].AsNumber())) + " p" +
                    std::to_string(static_cast<int>(Call("WINPROW").AsNumber())));
    return draw(a);
  });
  UsePdfPrinter();
  WinChng2Prn();
  SetPrnField(kPrnAutoFeed, Value(true));
  Call("W_FORM", {Value("bmp")});
  EXPECT_EQ(drawn.size(), 2u);
  auto kept = KeptPdfs();
  ASSERT_EQ(kept.size(), 1u);
  std::string list = Shell("pdfimages -list '" + kept[0] + "'");
  EXPECT_NE(list.find("\n   1     0 image"), std::string::npos) << list;
  EXPECT_NE(list.find("\n   2     1 image"), std::string::npos) << list;
  std::string text = Shell("pdftotext -layout '" + kept[0] + "' -");
  EXPECT_NE(text.find("Linia 80"), std::string::npos);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].substr(0, 10), "LOGO.BMP 5");
  EXPECT_EQ(drawn[1].substr(0, 10), "LOGO.BMP 3");
}

}  // namespace
}  // namespace qor
