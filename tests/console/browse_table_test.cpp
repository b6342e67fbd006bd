// The browse over a real table: the skipper moves the work area through its
// controlling index, with deleted records hidden.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/browse.h"
#include "console/console_fixture.h"
#include "console/get_test_util.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace xb::con {
namespace {

class BrowseTableTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // mkdtemp replaces the X's in place, so the buffer must be writable and live until the call
    // returns.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_browse_XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    SetRoot("/");
  }
  void TearDown() override {
    // Tables are closed before the directory is removed, so no file is still open when it is
    // deleted.
    WorkAreas::Get().CloseAll();
    // Restores the setting this test turns on, so later tests see deleted records again.
    SetSetting(_SET_DELETED, Value(false));
    std::filesystem::remove_all(dir);
    ConsoleTest::TearDown();
  }
  std::string dir;
};

TEST_F(BrowseTableTest, WalksTheTableInKeyOrderSkippingDeletedRecords) {
  std::string path = dir + "/names.dbf";
  ASSERT_TRUE(DbfTable::Create(path, {{"NAME", 'C', 8, 0}}).ok());
  WorkAreas& wa = WorkAreas::Get();
  wa.Select(1);
  ASSERT_TRUE(wa.Use(false, path, "N", false, false));
  WorkArea& a = *wa.CurrentArea();
  const char* names[] = {"Olek", "Ala", "Zenek", "Ewa", "Bartek", "Iga"};
  for (const char* n : names) {
    a.Append();
    a.PutField(0, Value(n));
  }
  a.GoTo(4);
  // Record 4 in append order is Ewa.
  a.Delete();  // Ewa
  a.Commit();
  // Built after the records are in; the browse then follows NAME order: Ala, Bartek, Ewa, Iga,
  // Olek, Zenek.
  CallFunction("ORDCREATE", {Value(dir + "/names.ntx"), Value(), Value("FIELD->NAME")});
  SetSetting(_SET_DELETED, Value(true));

  // Rows 0..3 hold the heading and three data rows.
  Value v = CallFunction("TBROWSEDB", {Value(0), Value(0), Value(3), Value(9)});
  TBrowse* b = AsBrowse(v);
  ASSERT_NE(b, nullptr);
  Value col = CallFunction("TBCOLUMNNEW", {Value("Imię"), Value(MakeNativeBlock([](Args&) {
                                             return CallFunction("FIELDGET", {Value(1)});
                                           }))});
  ArgList add{col};
  Args aa = add.View();
  b->Send("ADDCOLUMN", aa);
  CallFunction("DBGOTOP");
  b->Stabilize();
  auto line = [&](int r) {  // the column's text, without the cell's leading blank
    return test::Utf8Prefix(term->Line(r), 9).substr(1);
  };
  EXPECT_EQ(line(1), "Ala     ");
  EXPECT_EQ(line(2), "Bartek  ");
  EXPECT_EQ(line(3), "Iga     ");  // Ewa is deleted
  // Ctrl+PgDn goes to the last key, Zenek, on the window's last row.
  for (int k : test::ParseKeys("{^PgDn}")) ApplyBrowseKey(*b, k);
  b->Stabilize();
  EXPECT_EQ(a.GetField(0).AsText(), "Zenek   ");
  EXPECT_EQ(line(3), "Zenek   ");
  for (int k : test::ParseKeys("{Up}{Up}")) ApplyBrowseKey(*b, k);
  b->Stabilize();
  // Two Ups from Zenek pass Olek and land on Iga.
  EXPECT_EQ(a.GetField(0).AsText(), "Iga     ");
}

}  // namespace
}  // namespace xb::con
