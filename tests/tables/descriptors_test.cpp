/*
 * Tests the table descriptors that VexaFile builds, the directory rules of VexaPrepare, the Sss
 * key format and __DATASP, then opening and closing tables through the TablesTest fixture. Text,
 * IndexList and FieldList flatten a descriptor into strings, so one row of kCases can hold a whole
 * table definition. The opening tests run in a temporary root with dialogs recorded, and they
 * check files on disk, work areas and the questions asked.
 */
#include "tables/descriptors.h"

#include <gtest/gtest.h>

#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {
namespace {

using xb::Value;

// Non-text values come out as their type letter in angle brackets, so a missing element can be
// written in kCases as a plain string.
std::string Text(const Value& v) { return v.IsText() ? v.AsText() : "<" + std::string(1, v.TypeLetter()) + ">"; }

// Index file names with their key (and FOR) texts, as stored in the index files.
std::string IndexList(const Value& desc) {
  std::string out;
  const Value& idx = *desc.At(kDescIndexes);
  // Descriptor arrays are 1-based, so the loop runs from 1 through Len inclusive.
  for (size_t i = 1; i <= idx.Len(); ++i) {
    const Value& e = *idx.At(i);
    out += Text(*e.At(kIdxFile)) + ":" + Text(*e.At(kIdxKey));
    // The FOR part is added only when that entry holds text there, e.g.
    // "UZYTKA.NTX:FIELD->NR_UZYTK FOR FIELD->AKTYWNY;".
    if (e.At(kIdxFor)->IsText()) out += " FOR " + e.At(kIdxFor)->AsText();
    out += ";";
  }
  return out;
}

// Each field entry is {name, type, width, decimals[, block]} and renders as "NAME
// TypeWidth[.decimals][*];", e.g. {"KURS","N",11,4} gives "KURS N11.4;". The "*" marks entries
// whose fifth element is a block.
std::string FieldList(const Value& desc) {
  std::string out;
  const Value& f = *desc.At(kDescFields);
  for (size_t i = 1; i <= f.Len(); ++i) {
    const Value& e = *f.At(i);
    out += e.At(1)->AsText() + " " + e.At(2)->AsText() + std::to_string(int(e.At(3)->AsNumber()));
    if (e.At(4)->AsNumber() != 0) out += "." + std::to_string(int(e.At(4)->AsNumber()));
    if (e.Len() >= 5 && e.At(5)->IsBlock()) out += "*";
    out += ";";
  }
  return out;
}

// One expected descriptor per code; area is compared with the descriptor's code element, which
// matches code in every row.
struct Case {
  int code;
  int area;
  const char* alias;
  const char* dir;      // element 3 before preparation, "<U>" for NIL
  const char* defdir;   // element 4
  const char* dbf;
  const char* dataset;  // element 7
  const char* indexes;
  const char* fields;
};

// Compared character for character, including case and backslashes; an empty indexes or fields
// string means an empty list in the descriptor.
const Case kCases[] = {
    {1, 1, "VEXAHELP", "DIRINST", "\\ZQ\\INSTAL\\", "VEXAHELP.DBF", "<U>",
     "VEXAHELP.NTX:FIELD->POLE+STR(FIELD->SYSTEM,2,0);", "POLE C10;SYSTEM N2;LINIA C80;TEKST M10;"},
    {2, 1, "VEXAHELP", "DIRINST", "\\ZQ\\INSTAL\\", "VEXAHELP.DBF", "<U>",
     "VEXAHELP.NTX:FIELD->POLE+STR(FIELD->SYSTEM,2,0);VEXAHEL2.NTX:STR(FIELD->SYSTEM,2,0)+FIELD->POLE;"
     "VEXAHEL3.NTX:UPPER(SUBSTR(FIELD->LINIA,1,11))+POLE+STR(FIELD->SYSTEM,2,0);"
     "VEXAHEL4.NTX:UPPER(SUBSTR(FIELD->TEKST,1,11))+POLE+STR(FIELD->SYSTEM,2,0);",
     "POLE C10;SYSTEM N2;LINIA C80;TEKST M10;"},
    {3, 3, "UZ", "DIRINST", "\\ZQ\\INSTAL\\", "UZYTK.DBF", "<U>",
     "UZYTKA.NTX:FIELD->NR_UZYTK FOR FIELD->AKTYWNY;UZYTKID.NTX:FIELD->IDENT;UZYTKALL.NTX:FIELD->NR_UZYTK;",
     "NR_UZYTK C2;IDENT C8;NAZWISKO C20;KATALOG C40;HASLO N9;UPR C20;SETS C100;GROUPS C100;KASAZAPLA C3;"
     "DR_FISK C30;WYDRUK C26*;AKTYWNY L1*;NRMOD N2;"},
    {4, 4, "UZP", "DIRINST", "\\ZQ\\INSTAL\\", "UZYTKP.DBF", "<U>",
     "UZYTKP.NTX:FIELD->NR_UZYTK+FIELD->KATEX;", "NR_UZYTK C2;KATEX C15;UWAGI C40;"},
    {5, 5, "SCH", "DIRINST", "\\ZQ\\INSTAL\\", "SCHEMAT.DBF", "<U>",
     "SCHEMAT.NTX:FIELD->TYP_ZB+FIELD->NAZWA_POLA;", ""},
    {6, 6, "TZB", "DIRINST", "\\ZQ\\INSTAL\\", "TYPYZB.DBF", "<U>",
     "TYPYZB1.NTX:FIELD->SYSTEM+FIELD->TYP_ZB+FIELD->NAZWA_ZB+FIELD->ZM_DIR;"
     "TYPYZB2.NTX:FIELD->SYSTEM+FIELD->ZM_DIR+FIELD->TYP_ZB+FIELD->NAZWA_ZB;", ""},
    {7, 7, "MOD", "DIRINST", "\\ZQ\\INSTAL\\", "MODULY.DBF", "<U>", "", ""},
    {11, 11, "FORM", "<U>", "<U>", "FORM.DBF", "<U>", "FORM.NTX:str(FIELD->NRLINII,4,0);",
     "LINIA C0;NRLINII N4;ZNAKI C42;"},
    {13, 13, "ERR", "<U>", "\\ZQ\\INSTAL\\", "ERRORLOG.DBF", "<U>", "",
     "NS C3;DATE D8;TIME C8;ERROR C20;LOCATION C20;OPERATION C40;MEMO M10;"},
    {15, 15, "WKD", "<U>", "<U>", "WALUTY.DBF", "05_WAL", "WALUTY.NTX:FIELD->WALUTA;",
     "WALUTA C3;NAZWA C20;SKROT C10;KRAJ C20;KURS N11.4;DATA D8;P_EURO N16.8;TYP_WAL C1*;JEDNOSTKA N5*;"},
    {16, 16, "WKR", "<U>", "<U>", "KURSY.DBF", "05_WAL",
     "KURS_KOD.NTX:FIELD->WALUTA+descend(dtos(FIELD->data));KURS_DAT.NTX:descend(dtos(FIELD->DATA))+FIELD->WALUTA;",
     "WALUTA C3;DATA D8;TABELA_KUR C5;KURS_ZAKUP N11.4;KURS_SPRZE N11.4;KURS_SRED N11.4;JEDNOSTKA N5*;"},
    {20, 20, "HEAD", "DIRINST", "\\ZQ\\INSTAL\\", "SETHEADS.DBF", "<U>",
     "SETHNAME.NTX:UPPER(FIELD->SETGROUP+FIELD->SYMBOL+FIELD->NAME);SETHSET.NTX:SSS(FIELD->SET);",
     "SET N6;NAME C40;SYSTEMS C40;SYMBOL C4;SETGROUP C15;"},
    {21, 21, "ITEM", "DIRINST", "\\ZQ\\INSTAL\\", "SETITEMS.DBF", "<U>",
     "SETISET.NTX:SSS(FIELD->SET)+FIELD->TYPE;SETICLAS.NTX:SSS(FIELD->CLASS);", "SET N6;CLASS N6;TYPE C6;"},
    {22, 22, "CLASS", "DIRINST", "\\ZQ\\INSTAL\\", "SETCLASS.DBF", "<U>",
     "SETCCLAS.NTX:SSS(FIELD->CLASS);SETCTYPE.NTX:FIELD->TYPE+UPPER(FIELD->NAME);"
     "SETCTPAT.NTX:FIELD->TYPE+FIELD->PATH;"
     "SETCTDZI.NTX:FIELD->TYPE+UPPER(FIELD->NAME) FOR FIELD->TYPE$\"03_BA1|03_BA2|03_BA5\";",
     "CLASS N6;NAME C40;TYPE C6;PATH C40;"},
    {23, 23, "GROUP", "DIRINST", "\\ZQ\\INSTAL\\", "SETGROUP.DBF", "<U>",
     "SETGGROU.NTX:FIELD->SETGROUP+FIELD->NAME;SETGNUM.NTX:SSS(FIELD->GROUP);",
     "SETGROUP C15;NAME C20*;PREFIX C4;ACCOUNT C4;GROUP N6*;PATH C30;NAZWA1 C35*;NAZWA2 C35;NAZWA3 C35;"
     "KOD_POCZ C10;MIASTO C20;ULICA C50;TELEFON C20;FAX C20;NIP C14;NAZWAF1 C60*;NAZWAF2 C60;NAZWAF3 C60;"
     "NAZWAF4 C60;NAZWAF5 C60;NAZWAF6 C60;NAZWAF7 C60;WALUTA C3*;REGON C14;"},
    {24, 24, "DEPTS", "DIRINST", "\\ZQ\\INSTAL\\", "SETDEPTS.DBF", "<U>",
     "SETDDEPT.NTX:UPPER(FIELD->DEPT)+FIELD->TYPE;SETDCLAS.NTX:SSS(FIELD->CLASS);",
     "TYPE C1;DEPT C6;NAME C20;CLASS N6;BACCOUNT C5;STATE C1;"},
    {56, 56, "AKASA", "DIRINST", "\\ZQ\\INSTAL\\", "AUTOKASA.DBF", "<U>",
     "AUTOKASA.NTX:SSS(FIELD->SET,6)+FIELD->NR_UZYTK+KODF;",
     "SET N6;NR_UZYTK C2;KODF C1;KASAZAPLA C3;CZYBANK L1;"},
    {248, 248, "FORM_G", "<U>", "<U>", "FORM_G.DBF", "<U>",
     "FORM_G.NTX:FIELD->FLAGS+str(FIELD->TOP,5,0)+str(FIELD->LEFT,5,0);",
     "FLAGS C1;PATHF C80;LEFT N5;TOP N5;WIDTH_CH N5;HEIGHT_CH N5;WIDTH N5;HEIGHT N5;UNDER_TXT L1;"},
};

// Every known code must give a nine-element array whose DBT element is NIL. SCOPED_TRACE tags any
// failure with the code being checked.
TEST(Descriptors, BuiltInTablesAsTheInstallationWritesThem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    Value d = VexaFile(Value(c.code));
    ASSERT_TRUE(d.IsArray());
    ASSERT_EQ(d.Len(), 9u);
    EXPECT_EQ(d.At(kDescCode)->AsNumber(), c.area);
    EXPECT_EQ(Text(*d.At(kDescAlias)), c.alias);
    EXPECT_EQ(Text(*d.At(kDescDirSource)), c.dir);
    EXPECT_EQ(Text(*d.At(kDescDefaultDir)), c.defdir);
    EXPECT_EQ(Text(*d.At(kDescDbf)), c.dbf);
    EXPECT_TRUE(d.At(kDescDbt)->IsNil());
    EXPECT_EQ(Text(*d.At(kDescDataSet)), c.dataset);
    EXPECT_EQ(IndexList(d), c.indexes);
    EXPECT_EQ(FieldList(d), c.fields);
  }
}

TEST(Descriptors, UnknownCodesAnswerNilAndEveryCallBuildsANewArray) {
  // These codes have no built-in table and are given no arguments, so each answers NIL.
  for (int code : {8, 9, 25, 30, 53, 127, 200}) EXPECT_TRUE(VexaFile(Value(code)).IsNil()) << code;
  EXPECT_TRUE(xb::CallFunction("VEXADBF", {Value(8)}).IsNil());
  EXPECT_TRUE(xb::CallFunction("VEXANTX", {Value(9)}).IsNil());
  // Two calls for the same code give separate arrays: writing "X" into one leaves the other's
  // alias "UZ".
  Value a = VexaFile(Value(3)), b = VexaFile(Value(3));
  *a.At(kDescAlias) = Value("X");
  EXPECT_EQ(b.At(kDescAlias)->AsText(), "UZ");
  EXPECT_EQ(xb::CallFunction("VEXADBF", {Value(3)}).AsText(), "UZYTK.DBF");
  // VEXANTX lists the index file names in descriptor order; code 22 has four, and the last one is
  // the index with a FOR condition.
  Value ntx = xb::CallFunction("VEXANTX", {Value(22)});
  ASSERT_EQ(ntx.Len(), 4u);
  EXPECT_EQ(ntx.At(4)->AsText(), "SETCTDZI.NTX");
}

TEST(Descriptors, AdHocCodesAreBuiltFromTheArguments) {
  // This code gives NIL when called with no arguments, and builds a descriptor only from what the
  // caller passes.
  EXPECT_TRUE(VexaFile(Value(251)).IsNil());
  Value fields = Value::FromItems({Value::FromItems({Value("A"), Value("C"), Value(5), Value(0)})});
  Value d = VexaFile(Value(251), Value("TMP"), Value(), Value("X.DBF"), Value(), Value(), Value(), fields);
  ASSERT_TRUE(d.IsArray());
  // No directory was passed, so the current directory marker ".\\" is used, and the missing index
  // list becomes an empty array.
  EXPECT_EQ(d.At(kDescDirSource)->AsText(), ".\\");
  EXPECT_EQ(d.At(kDescIndexes)->Len(), 0u);
  EXPECT_NE(d.At(kDescFields)->AsArray(), fields.AsArray());  // a deep copy
}

TEST(Descriptors, PrepareResolvesTheDirectoryInOrderOfPrecedence) {
  // The scope drops the private DIRINST declared below when the test ends, so later tests do not
  // see it.
  xb::PrivateScope scope;
  // No DIRINST visible: the default directory.
  Value d = VexaPrepare(VexaFile(Value(3)));
  EXPECT_EQ(d.At(kDescDirSource)->AsText(), "\\ZQ\\INSTAL\\");
  // A visible DIRINST wins over the default; alias and names are applied.
  xb::DeclarePrivate("DIRINST") = Value(" d:\\inst\\ ");
  // The first name replaces the DBF name, trimmed but not upper-cased. Items of the second replace
  // index file names by position, so only the first index is renamed and the second keeps
  // "UZYTKID.NTX".
  Value names = Value::FromItems({Value(" u2.dbf "), Value::FromItems({Value("A.NTX ")})});
  // The alias " uz2 " is trimmed and upper-cased to "UZ2".
  d = VexaPrepare(VexaFile(Value(3)), Value(" uz2 "), names);
  EXPECT_EQ(d.At(kDescDirSource)->AsText(), "D:\\INST\\");
  EXPECT_EQ(d.At(kDescAlias)->AsText(), "UZ2");
  EXPECT_EQ(d.At(kDescDbf)->AsText(), "u2.dbf");
  EXPECT_EQ(d.At(kDescIndexes)->At(1)->At(kIdxFile)->AsText(), "A.NTX");
  EXPECT_EQ(d.At(kDescIndexes)->At(2)->At(kIdxFile)->AsText(), "UZYTKID.NTX");
  // A data-set type without a current data set: the current directory.
  d = VexaPrepare(VexaFile(Value(15)));
  EXPECT_EQ(d.At(kDescDirSource)->AsText(), "");
  // An explicit directory wins over everything, upper-cased.
  d = VexaPrepare(VexaFile(Value(15)), Value(), Value(), Value("c:\\tmp\\"));
  EXPECT_EQ(d.At(kDescDirSource)->AsText(), "C:\\TMP\\");
  // Neither variable nor default: the current directory marker.
  d = VexaPrepare(VexaFile(Value(11)));
  EXPECT_EQ(d.At(kDescDirSource)->AsText(), ".\\");
  // Anything but an array comes back as it was.
  EXPECT_EQ(VexaPrepare(Value(5)).AsNumber(), 5);
}

// Numbers are right-aligned in six characters, and longer ones keep only their rightmost six:
// 1234567 gives "234567". Through SSS, an explicit width of 6 gives the same result.
TEST(Descriptors, SssRightAlignsInSixCharacters) {
  EXPECT_EQ(Sss(1), "     1");
  EXPECT_EQ(Sss(42), "    42");
  EXPECT_EQ(Sss(123456), "123456");
  EXPECT_EQ(Sss(1234567), "234567");
  EXPECT_EQ(xb::CallFunction("SSS", {Value(42), Value(6)}).AsText(), "    42");
}

}  // namespace
}  // namespace qor

#include <filesystem>

#include "tables/tables_fixture.h"
#include "xbase/clock.h"
#include "xbase/settings.h"

namespace qor {
namespace {

// Today is fixed at 2026-01-05, dates are read as yy.mm.dd, and with epoch 1980 "10" means 2010. A
// date is accepted only from 1985 up to today plus 14 days (2026-01-19), otherwise the second
// argument comes back. Text with no dot, like "1002/15", also falls back.
TEST(Descriptors, DataSpFindsAPlausibleDateAroundADot) {
  xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 0);
  // SetSetting returns the previous value, which is put back at the end so later tests keep their
  // format and epoch.
  xb::Value fmt = xb::SetSetting(xb::_SET_DATEFORMAT, Value("yy.mm.dd"));
  xb::Value epoch = xb::SetSetting(xb::_SET_EPOCH, Value(1980));
  Value d = Value::Date(xb::DayFromDate(2000, 1, 1));
  EXPECT_EQ(xb::CallFunction("__DATASP", {Value("FV 10.02.15/7"), d}).AsDate(), xb::DayFromDate(2010, 2, 15));
  EXPECT_EQ(xb::CallFunction("__DATASP", {Value("FV 1002/15"), d}).AsDate(), d.AsDate());
  EXPECT_EQ(xb::CallFunction("__DATASP", {Value("FV 84.02.15/7"), d}).AsDate(), d.AsDate());  // before 1985
  EXPECT_EQ(xb::CallFunction("__DATASP", {Value("FV 26.01.19/7"), d}).AsDate(), xb::DayFromDate(2026, 1, 19));
  EXPECT_EQ(xb::CallFunction("__DATASP", {Value("FV 26.01.20/7"), d}).AsDate(), d.AsDate());  // after today + 14
  xb::SetSetting(xb::_SET_DATEFORMAT, fmt);
  xb::SetSetting(xb::_SET_EPOCH, epoch);
  xb::UseSystemClock();
}

class VexaOpenTest : public testing::TablesTest {};

// When every code is unknown, nothing is opened, false is returned, and no question is asked.
TEST_F(VexaOpenTest, OpenAllWithUnknownCodesOnlyIsSilentlyFalse) {
  EXPECT_FALSE(VexaOpenAll(Value::FromItems({Value(8), Value(9)})));
  EXPECT_TRUE(questions.empty());
}

TEST_F(VexaOpenTest, InstallationTableCreatedOpenedAndIndexedByItsCode) {
  // Code 20's table does not exist yet, so it is created in the install directory, opened in area
  // 20 under alias HEAD, and indexed.
  ASSERT_TRUE(VexaOpen(Value(20), Value(), Value("AEX")));
  xb::WorkArea* a = xb::WorkAreas::Get().Area(20);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Alias(), "HEAD");
  EXPECT_TRUE(std::filesystem::exists(Install("SETHEADS.DBF")));
  const int sets[] = {120, 7, 45};
  for (int s : sets) {
    ASSERT_TRUE(a->Append());
    a->PutField(0, Value(s));
  }
  a->Commit();
  a->Unlock();
  // Order 2 is SETHSET.NTX. Because Sss right-aligns, key order matches numeric order: "     7" <
  // "    45" < "   120".
  a->SetControllingOrder(2);  // SSS(FIELD->SET)
  std::vector<double> walk;
  for (a->GoTop(); !a->Eof(); a->Skip(1)) walk.push_back(a->GetField(0).AsNumber());
  EXPECT_EQ(walk, (std::vector<double>{7, 45, 120}));
  // The key must be built the same way for the seek to find 45.
  EXPECT_TRUE(a->Seek(Value(Sss(45)), false));
  // Closed here so the VexaOpenAll call below has to open the table again.
  xb::WorkAreas::Get().Close(20);

  // Unknown codes among known ones are skipped; the known table opens.
  EXPECT_TRUE(VexaOpenAll(Value::FromItems({Value(20), Value(8)})));
  EXPECT_NE(xb::WorkAreas::Get().Area(20), nullptr);
  EXPECT_TRUE(questions.empty());
}

TEST_F(VexaOpenTest, CloseAnyKeepsTheHelpAndUserTables) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // A single one-column table is opened under different aliases in areas 1, 3, 5, 251 and 255.
  ASSERT_TRUE(xb::DbfTable::Create(Install("X.DBF"), {{"A", 'C', 1, 0}}).ok());
  for (int area : {1, 3, 5, 251, 255}) {
    wa.Select(area);
    ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\X.DBF", "X" + std::to_string(area), true, false));
  }
  // DbCloseAny leaves areas 1 and 3 open, the codes of the VEXAHELP and UZ tables, and closes the
  // others.
  DbCloseAny();
  for (int area : {1, 3}) EXPECT_NE(wa.Area(area), nullptr) << area;
  for (int area : {5, 251, 255}) EXPECT_EQ(wa.Area(area), nullptr) << area;
  // VexaClose takes an alias in any case ("x1" closes X1) or an area number.
  VexaClose(Value("x1"));
  EXPECT_EQ(wa.Area(1), nullptr);
  VexaClose(Value(3));
  EXPECT_EQ(wa.Area(3), nullptr);
  VexaClose(Value(3));  // nothing there: nothing done
}

}  // namespace
}  // namespace qor
