/*
 * Tests the table helpers of tables/areas.h: completing a file name with an extension, the blank
 * value of each type, probes of handles and creatable names, file sizes and free space, and saving
 * and restoring a work area's position and its indexes. The file tests use the TablesTest fixture,
 * whose `questions` the checks read as the messages shown, so each refusal is checked by its exact
 * text. Work areas come from the WorkAreas singleton, so each test selects its own area numbers.
 */
#include "tables/areas.h"

#include <fstream>

#include "tables/tables_fixture.h"
#include "xbase/files.h"

namespace qor {
namespace {

using xb::Value;

// An extension is added only to a bare name. Trailing blanks stay at the end, and a name ending in
// a backslash is left alone. A dot in a directory part does not count, and only the last four
// characters decide, so "RAPORT.HTML" still gets ".DBF".
TEST(Areas, ExtensionCompletesBareNamesOnly) {
  struct {
    const char* name;
    Value ext;
    const char* want;
  } cases[] = {
      {"REPORT", Value(), "REPORT.DBF"},
      {"REPORT  ", Value(), "REPORT.DBF  "},  // trailing blanks move behind
      {"REPORT", Value("TXT"), "REPORT.TXT"},
      {"DANE.DBF", Value(), "DANE.DBF"},
      {"C:\\KAT\\", Value(), "C:\\KAT\\"},
      {"C:\\KAT.X\\AB", Value(), "C:\\KAT.X\\AB.DBF"},
      {"RAPORT.HTML", Value(), "RAPORT.HTML.DBF"},  // only the last four characters count
  };
  for (auto& c : cases) EXPECT_EQ(Extension(Value(c.name), c.ext), c.want) << c.name;
  // Called through the function table with the variable passed by reference, EXTENSION also writes
  // the completed name back into it.
  Value var("ABC");
  xb::ArgList args;
  args.AddRef(&var);
  xb::Args view = args.View();
  EXPECT_EQ(xb::CallFunction("EXTENSION", view).AsText(), "ABC.DBF");
  EXPECT_EQ(var.AsText(), "ABC.DBF");
}

// Text becomes blanks of the same length ("abc" gives three), a number 0, a date day 0 that is
// still a date, a logical false, and an array NIL.
TEST(Areas, PusteGivesTheEmptyValueOfTheType) {
  EXPECT_EQ(Puste(Value("abc")).AsText(), "   ");
  EXPECT_EQ(Puste(Value(12.5)).AsNumber(), 0);
  EXPECT_TRUE(Puste(Value::Date(2460000)).IsDate());
  EXPECT_EQ(Puste(Value::Date(2460000)).AsDate(), 0);
  EXPECT_FALSE(Puste(Value(true)).AsLogical());
  EXPECT_TRUE(Puste(Value::NewArray(2)).IsNil());
}

class AreasFiles : public testing::TablesTest {};

TEST_F(AreasFiles, ProbesOfFilesAndHandles) {
  // Zero, negative and ordinary handle numbers are all accepted, and the handle limit lies between
  // 21 and 255.
  EXPECT_TRUE(CanOpen(Value(0)));
  EXPECT_TRUE(CanOpen(Value(-3)));
  EXPECT_TRUE(CanOpen(Value(20)));
  EXPECT_GT(Files(), 20);
  EXPECT_LE(Files(), 255);

  { std::ofstream("x.tmp") << "old"; }
  // With an existing file, CanCreate succeeds and leaves no file under that name; the three
  // refusals after it each add exactly one message, in order.
  EXPECT_TRUE(CanCreate("x.tmp", true));
  EXPECT_FALSE(xb::FileExists("x.tmp"));
  EXPECT_FALSE(CanCreate("  ", true));
  EXPECT_FALSE(CanCreate("a*.dbf", true));
  EXPECT_FALSE(CanCreate("\\NO\\SUCH\\DIR\\A.DBF", true));
  EXPECT_EQ(questions, (std::vector<std::string>{
                           "Nazwa zbioru nie może być pusta [   Naciśnij ENTER lub ESC   ]",
                           "Nazwa zbioru;a*.dbf;nie może zawierać znaków;\"*\" i \"?\" [   Naciśnij ENTER lub ESC   ]",
                           "Utworzenie zbioru;\\NO\\SUCH\\DIR\\A.DBF;nie jest możliwe!!! [   Naciśnij ENTER lub ESC   ]"}));

  { std::ofstream("a.txt") << "12345"; }
  { std::ofstream("b.txt") << "123"; }
  // A wildcard size is the sum of the matching files: 5 + 3 = 8.
  EXPECT_EQ(FileSize("*.txt"), 8);
  EXPECT_TRUE(xb::CallFunction("IS_FILE", {Value("a"), Value("txt")}).AsLogical());
  EXPECT_FALSE(xb::CallFunction("IS_FILE", {Value("c"), Value("txt")}).AsLogical());
  EXPECT_GT(DiskFree(Value()), 0);
}

TEST_F(AreasFiles, SavedPositionComesBackWithoutChangingTheCurrentArea) {
  ASSERT_TRUE(xb::DbfTable::Create(Install("P.DBF"), {{"A", 'N', 3, 0}}).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(5);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\P.DBF", "P", false, false));
  for (int i = 0; i < 5; ++i) wa.CurrentArea()->Append();
  wa.CurrentArea()->GoTo(3);
  // The saved position is {area 5, record 3, 0}; the 0 matches LastIndex() being 0 with no index
  // open.
  Value pos = SArea();
  EXPECT_EQ(pos.At(1)->AsNumber(), 5);
  EXPECT_EQ(pos.At(2)->AsNumber(), 3);
  EXPECT_EQ(pos.At(3)->AsNumber(), 0);
  wa.CurrentArea()->GoTo(5);
  wa.Select(7);
  // Record 3 comes back in area 5 while area 7 stays current.
  RArea(pos);
  EXPECT_EQ(wa.Current(), 7);
  EXPECT_EQ(wa.Area(5)->RecNo(), 3u);
  EXPECT_EQ(LastIndex(), 0);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// Records are "c"/10, "a"/9, "b"/8. The conditional order keeps only B > 8, that is "c" and "a".
// Sorted by A, "a", record 2, is its top, and it becomes the controlling order.
TEST_F(AreasFiles, AdHocIndexJoinsTheOpenOnesAndCanBeTakenAway) {
  ASSERT_TRUE(xb::DbfTable::Create(Install("Q.DBF"), {{"A", 'C', 3, 0}, {"B", 'N', 3, 0}}).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(6);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\Q.DBF", "Q", false, false));
  xb::WorkArea& a = *wa.CurrentArea();
  const char* as[] = {"c", "a", "b"};
  for (int i = 0; i < 3; ++i) {
    a.Append();
    a.PutField(0, Value(as[i]));
    a.PutField(1, Value(10 - i));
  }
  a.Commit();
  IndexBuild ia{"\\ZQ\\INSTAL\\QA.NTX", "FIELD->A"};
  IndexBuild ib{"\\ZQ\\INSTAL\\QB.NTX", "FIELD->B"};
  ASSERT_TRUE(AddIndex(ia));
  ASSERT_TRUE(AddIndex(ib));
  EXPECT_EQ(LastIndex(), 2);
  IndexBuild ic{"\\ZQ\\INSTAL\\QC.NTX", "FIELD->A", "FIELD->B > 8"};
  ASSERT_TRUE(AddIndex(ic));
  EXPECT_EQ(LastIndex(), 3);
  EXPECT_EQ(a.ControllingOrder(), 3);
  EXPECT_EQ(a.RecNo(), 2u);  // "a", the top of the new order
  Value list = InfoInd();
  ASSERT_EQ(list.Len(), 3u);
  // Index names come back with the drive and full path, so the check upper-cases them before
  // comparing.
  EXPECT_EQ(xb::Upper(list.At(1)->AsText()), "C:\\ZQ\\INSTAL\\QA.NTX");
  // Taking one away keeps the others in order.
  ASSERT_TRUE(DelIndex("C:\\ZQ\\INSTAL\\QB"));
  ASSERT_EQ(LastIndex(), 2);
  EXPECT_EQ(a.OrderAt(2)->KeyText(), "FIELD->A");
  EXPECT_EQ(a.OrderAt(2)->ForText(), "FIELD->B > 8");
  // A bad key text fails with the error shown and the position kept.
  a.SetControllingOrder(1);
  a.GoTo(3);
  // "FIELD->A +" cannot be compiled. No order is added, record 3 stays current, and exactly one
  // message is shown.
  IndexBuild bad{"\\ZQ\\INSTAL\\QD.NTX", "FIELD->A +"};
  EXPECT_FALSE(AddIndex(bad));
  EXPECT_EQ(a.RecNo(), 3u);
  EXPECT_EQ(LastIndex(), 2);
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_FALSE(RestInd(Value(5)));
}

}  // namespace
}  // namespace qor
