/*
 * Checks the catalogue's key functions both called directly from C++ and by name through the
 * expression evaluator, under the fixture's yy.mm.dd date format and 1930 epoch. The pure text and
 * date helpers are driven by case tables. Functions that read the current record get a one-record
 * REC.DBF, which OneRecord leaves open in work area 200. Functions that read settings files get
 * them written by SaveMemFile inside a PrivateScope, so the saved variables are gone before the
 * call. The DLIND test also checks which area is selected, and whether area 71 is open, before and
 * after each call.
 */
#include "catalogue/key_functions.h"

#include <fstream>

#include "catalogue/catalogue_fixture.h"
#include "tables/descriptors.h"
#include "xbase/clock.h"
#include "xbase/dbf_table.h"
#include "xbase/expr.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"

namespace qor {
namespace {

using xb::Value;

// Formats through the registered DTOS, so an empty date compares as eight blanks, as the case
// tables below expect.
std::string Dtos(const Value& d) { return xb::CallFunction("DTOS", {d}).AsText(); }

// Exists only to get CatalogueTest's date settings and tables; the plain TEST cases run without
// them.
class KeyFunctionsTest : public testing::CatalogueTest {};

TEST(KeyFunctions, CyfryKeepsTheDigitsInEightyCharacters) {
  // Digits are kept in their order and padded with blanks to 80: "12345" plus 75 blanks.
  EXPECT_EQ(catalogue::Cyfry("AB 12-34 X5"), "12345" + std::string(75, ' '));
  EXPECT_EQ(catalogue::Cyfry(""), std::string(80, ' '));
  std::string many(100, '7');
  // More than 80 digits are cut to the first 80: 100 sevens give 80.
  EXPECT_EQ(catalogue::Cyfry("PL" + many), std::string(80, '7'));
  // Called by name from the key text of the customers' bank-account index.
  EXPECT_EQ(xb::EvalText("cyfry(\"PL 61 1090\")").AsText(), "611090" + std::string(74, ' '));
}

TEST(KeyFunctions, Rk1DobrJoinsYearIdentifierAndKind) {
  Value march = Value::Date(xb::DayFromDate(2009, 3, 15));
  // The year comes from the date and the identifier is padded or cut to three characters ("K1 ",
  // "KAS"), followed by the kind.
  EXPECT_EQ(catalogue::Rk1Dobr(march, Value("K1"), Value("KP")), "2009K1 KP");
  EXPECT_EQ(catalogue::Rk1Dobr(march, Value("KAS001"), Value("KW")), "2009KASKW");
  // Value::Date(0) gives four blanks in place of the year.
  EXPECT_EQ(catalogue::Rk1Dobr(Value::Date(0), Value("K1"), Value("KP")), "    K1 KP");
  EXPECT_EQ(xb::EvalText("RK1DOBR(STOD(\"20100101\"),\"B\",\"PP\")").AsText(), "2010B  PP");
}

TEST(KeyFunctions, LastDayOfAMonth) {
  struct Case {
    const char* year;
    const char* month;
    const char* day;
  };
  // Both 2000 and 1900 expect 29 for February and 2001 expects 28; month 13 expects 31.
  for (const Case& c : {Case{"2000", "02", "29"}, Case{"1900", "02", "29"}, Case{"2001", "02", "28"},
                        Case{"2001", "04", "30"}, Case{"2001", "06", "30"}, Case{"2001", "09", "30"},
                        Case{"2001", "11", "30"}, Case{"2001", "01", "31"}, Case{"2001", "12", "31"},
                        Case{"2001", "13", "31"}})
    EXPECT_EQ(catalogue::LastDay(c.year, c.month), c.day) << c.year << "." << c.month;
}

TEST_F(KeyFunctionsTest, WstDataAcceptsOnlyTheYears1990To2009) {
  struct Case {
    const char* text;
    const char* date;  // DTOS, blanks for the empty date
  };
  // Only years 1990 to 2009 give a date. Any other year, an impossible month or day, an empty text
  // or a text shorter than six characters gives the empty date.
  for (const Case& c : {Case{"980512", "19980512"}, Case{"900101", "19900101"}, Case{"000229", "20000229"},
                        Case{"091231", "20091231"}, Case{"150512", "        "}, Case{"891231", "        "},
                        Case{"100101", "        "}, Case{"981332", "        "}, Case{"", "        "},
                        Case{"98", "        "}})
    EXPECT_EQ(Dtos(catalogue::WstData(c.text)), c.date) << c.text;
  // Called by name on the first six characters of a text, as an initialiser reads a record's text
  // field.
  EXPECT_EQ(Dtos(xb::EvalText("WST_DATA(LEFT(\"980512 wpłata\", 6))")), "19980512");
}

TEST_F(KeyFunctionsTest, WezDataGivesTheLastDayOfTheMonth) {
  struct Case {
    const char* text;
    const char* date;
  };
  // Months 13 and 99 are both taken as December (200913 gives 20091231, 199099 gives 19901231);
  // February follows the year, so 2008 gives 29.
  for (const Case& c : {Case{"200913", "20091231"}, Case{"200912", "20091231"}, Case{"200902", "20090228"},
                        Case{"200802", "20080229"}, Case{"199911", "19991130"}, Case{"199099", "19901231"},
                        // converted as WST_DATA converts: outside 1990-2009 there is no date
                        Case{"201001", "        "}, Case{"198912", "        "}})
    EXPECT_EQ(Dtos(catalogue::WezData(c.text)), c.date) << c.text;
}

// A table in the current work area for the functions that read the current record.
void OneRecord(const std::vector<xb::FieldInfo>& fields, const std::vector<Value>& values) {
  // ASSERT inside a void helper only returns from the helper, so the calling test goes on after a
  // failure here.
  ASSERT_TRUE(xb::DbfTable::Create("REC.DBF", fields).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(200);
  ASSERT_TRUE(wa.Use(false, "REC.DBF", "REC", false, false));
  xb::WorkArea& a = *wa.CurrentArea();
  a.Append();
  // Values fill the fields in order from the first; the record stays current in area 200.
  for (size_t i = 0; i < values.size(); ++i) a.PutField(static_cast<int>(i), values[i]);
}

TEST_F(KeyFunctionsTest, FStProcMovesANegativeRateIntoThePercentage) {
  // A negative STAWKA of -12.5 gives 12.5 and zeroes the field. A non-negative 30 gives 0 and
  // leaves the field as it was.
  OneRecord({{"STAWKA", 'N', 10, 2}}, {Value(-12.5)});
  EXPECT_EQ(xb::EvalText("F_STPROC()").AsNumber(), 12.5);
  EXPECT_EQ(xb::EvalText("FIELD->STAWKA").AsNumber(), 0);
  xb::WorkAreas::Get().CurrentArea()->PutField(0, Value(30.0));
  EXPECT_EQ(xb::EvalText("F_STPROC()").AsNumber(), 0);
  EXPECT_EQ(xb::EvalText("FIELD->STAWKA").AsNumber(), 30);
}

TEST_F(KeyFunctionsTest, WalklReadsTheCustomerSettings) {
  // With no klmem.mem in the working directory the result is NIL.
  EXPECT_TRUE(xb::EvalText("WALKL()").IsNil());
  {
    xb::PrivateScope scope;
    xb::DeclarePrivate("MKLWAL") = Value("EUR");
    xb::DeclarePrivate("MKLKRAJ") = Value("PL");
    xb::DeclarePrivate("DIRINST") = Value("\\ELSEWHERE\\");
    // The scope ends before WALKL runs, so these values exist only in the file and not as
    // variables.
    xb::SaveMemFile("klmem.mem", "*");
  }
  // The customer module's file holds other variables too: only the currency is
  // taken, none of the others reaches the caller's variables.
  xb::PrivateScope caller;
  // Differs from the file's DIRINST, so the check below shows that the caller's variable is not
  // overwritten.
  xb::DeclarePrivate("DIRINST") = Value("\\ZQ\\INSTAL\\");
  EXPECT_EQ(xb::EvalText("WALKL()").AsText(), "EUR");
  EXPECT_EQ(xb::FindVar("MKLWAL"), nullptr);  // the setting is WALKL's own
  EXPECT_EQ(xb::FindVar("MKLKRAJ"), nullptr);
  EXPECT_EQ(xb::FindVar("DIRINST")->AsText(), "\\ZQ\\INSTAL\\");

  // A damaged settings file is an error, as RESTORE reports it.
  std::ofstream("klmem.mem", std::ios::binary | std::ios::trunc) << std::string(40, 'x');
  // Guard catches the raised error, so the test checks the outcome instead of being aborted.
  xb::GuardResult bad = xb::Guard([] { return xb::EvalText("WALKL()"); });
  EXPECT_FALSE(bad.ok);
}

TEST_F(KeyFunctionsTest, RabklComparesThePriceClassWithTheWarehouseSettings) {
  OneRecord({{"CENA", 'C', 1, 0}}, {Value("Z")});
  xb::WorkArea& a = *xb::WorkAreas::Get().CurrentArea();
  struct Case {
    const char* cena;
    bool classes[6];  // RABKL(1) .. RABKL(6)
  };
  // With no kcmem.mem, each class matches fixed letters. D and U both match class 4, no letter
  // matches class 5, and a blank matches none.
  const Case defaults[] = {
      {"Z", {true, false, false, false, false, false}}, {"H", {false, true, false, false, false, false}},
      {"P", {false, false, true, false, false, false}}, {"D", {false, false, false, true, false, false}},
      {"U", {false, false, false, true, false, false}}, {"M", {false, false, false, false, false, true}},
      {" ", {false, false, false, false, false, false}},
  };
  for (const Case& c : defaults) {
    a.PutField(0, Value(c.cena));
    for (int k = 1; k <= 6; ++k)
      EXPECT_EQ(xb::EvalText("RABKL(" + std::to_string(k) + ")").AsLogical(), c.classes[k - 1])
          << c.cena << " class " << k;
  }
  // Class 7 is beyond the six classes and gives false.
  EXPECT_FALSE(xb::EvalText("RABKL(7)").AsLogical());
  {
    xb::PrivateScope scope;
    xb::DeclarePrivate("MKCSC1") = Value("A");
    // Only MKCSC1 goes into kcmem.mem and changes class 1's letter to A. Afterwards A matches
    // class 1 and Z no longer does, and MKCSC2 is not left behind as a variable.
    xb::SaveMemFile("kcmem.mem", "MKCSC1");
  }
  a.PutField(0, Value("A"));
  EXPECT_TRUE(xb::EvalText("RABKL(1)").AsLogical());
  a.PutField(0, Value("Z"));
  EXPECT_FALSE(xb::EvalText("RABKL(1)").AsLogical());
  EXPECT_EQ(xb::FindVar("MKCSC2"), nullptr);
}

TEST_F(KeyFunctionsTest, DlindReadsTheProductIndexWidthAndLeavesTheCatalogueAsItWas) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(40);
  // With no KC.DBF the width falls back to 5; selection stays on 40 and area 71 is not left open.
  EXPECT_EQ(xb::EvalText("DLIND()").AsNumber(), 5);  // no product catalogue
  EXPECT_EQ(wa.Current(), 40);
  EXPECT_EQ(wa.Area(71), nullptr);

  ASSERT_TRUE(xb::DbfTable::Create("KC.DBF", {{"SWW", 'C', 8, 0}, {"NAZWA", 'C', 40, 0}, {"SIGP", 'C', 25, 0},
                                              {"WSK_OP", 'L', 1, 0}, {"TOWAR", 'C', 1, 0},
                                              {"STANAKT", 'N', 12, 3}})
                  .ok());
  // Read from SWW's width of 8; area 71 is opened only for the call and closed again.
  EXPECT_EQ(xb::EvalText("DLIND()").AsNumber(), 8);
  EXPECT_EQ(wa.Current(), 40);
  EXPECT_EQ(wa.Area(71), nullptr);  // closed again: it was not open before
  Value d = VexaFile(Value(18));
  // Descriptor 18 reports the same width 8 for its first field.
  EXPECT_EQ(d.At(kDescFields)->At(1)->At(kFldWidth)->AsNumber(), 8);

  // With area 71 opened first, DLIND leaves it open and returns selection to area 40.
  ASSERT_TRUE(xb::EvalText("VEXAOPEN(71)").AsLogical());
  wa.Select(40);
  EXPECT_EQ(xb::EvalText("DLIND()").AsNumber(), 8);
  EXPECT_NE(wa.Area(71), nullptr);  // open before, open after
  EXPECT_EQ(wa.Current(), 40);
}

}  // namespace
}  // namespace qor
