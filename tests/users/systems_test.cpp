// The choice of a system, the alias-to-area map and the own table catalogue.
#include <filesystem>
#include <fstream>

#include "console/keys.h"
#include "xbase/workarea.h"
#include "startup/program_fixture.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }

using SystemsTest = ProgramTest;

TEST_F(SystemsTest, ChoosingASystem) {
  std::string list;
  term->Call([&] { list = term->Text(); }).Key(K_ENTER);
  EXPECT_EQ(Call("SYSCHOOSE", {Value(5), Value(true)}).AsNumber(), 5);  // starts on the default's row
  EXPECT_NE(list.find("Wybierz system"), std::string::npos) << list;
  EXPECT_NE(list.find("Wszystkie"), std::string::npos) << list;
  term->Key(K_HOME).Key(K_ENTER);
  EXPECT_EQ(Call("SYSCHOOSE", {Value(9), Value(true)}).AsNumber(), 0);  // "Wszystkie"
  term->Key(K_ESC);
  EXPECT_EQ(Call("SYSCHOOSE").AsNumber(), -1);
  term->Key(K_END).Key(K_ENTER);
  EXPECT_EQ(Call("SYSCHOOSE").AsNumber(), 9);  // no "Wszystkie" row: the administrator last
  EXPECT_EQ(term->Pending(), 0u);
}

TEST(AliasAreaMap, PutScanRemoveAndANewMap) {
  Call("QORINIT");
  EXPECT_TRUE(Call("ALWORKSCAN", {Value("TUZ")}).IsNil());
  EXPECT_TRUE(Call("ALWORKPUT", {Value("TUZ"), Value(12)}).IsNil());
  Call("ALWORKPUT", {Value("TG"), Value(13)});
  Value old = Call("ALWORKPUT", {Value("TUZ"), Value(14)});
  EXPECT_EQ(old.At(2)->AsNumber(), 12);
  EXPECT_EQ(Call("ALWORKSCAN", {Value("TUZ")}).AsNumber(), 14);
  Value removed = Call("ALWORKREMOVE", {Value("TG")});
  EXPECT_EQ(removed.At(1)->AsText(), "TG");
  EXPECT_TRUE(Call("ALWORKSCAN", {Value("TG")}).IsNil());
  Call("ALWORKINIT");
  EXPECT_TRUE(Call("ALWORKSCAN", {Value("TUZ")}).IsNil());
}

TEST_F(SystemsTest, OwnCatalogueOpensItsTablesOnceThroughTheAliasMap) {
  Call("QORINIT");
  Value help = Call("QORFILE", {Value("vexahelp")});
  ASSERT_TRUE(help.IsArray());
  EXPECT_EQ(help.At(2)->AsText(), "VEXAHELP");
  EXPECT_EQ(help.At(1)->AsNumber(), Call("MWORKAREA").AsNumber());
  EXPECT_TRUE(Call("QORFILE", {Value("QORMAKE")}).At(6)->IsText());  // the build register keeps a memo
  EXPECT_TRUE(Call("QORFILE", {Value("NIEMA")}).IsNil());
  EXPECT_EQ(Call("QORFOPEN", {Value(), Value("E")}).AsNumber(), 0);

  // The check looks in the installation directory; without a current data set the table
  // is made in the working directory, as every table of a data-set type.
  EXPECT_FALSE(Call("SYSFILEEXIST", {Value("TUZ")}).AsLogical());
  std::ofstream(Install("TUZ.DBF")) << "x";
  EXPECT_TRUE(Call("SYSFILEEXIST", {Value("TUZ")}).AsLogical());
  ASSERT_TRUE(Call("SYSFILEINIT", {Value("TUZ")}).AsLogical());
  EXPECT_TRUE(std::filesystem::exists(Work("TUZ.DBF")));
  const int area = static_cast<int>(Call("QOROPEN", {Value("tuz"), Value("E")}).AsNumber());
  ASSERT_GT(area, 0);
  auto& areas = xb::WorkAreas::Get();
  EXPECT_EQ(areas.AreaOfAlias("TUZ"), area);
  EXPECT_EQ(Call("ALWORKSCAN", {Value("TUZ")}).AsNumber(), area);
  EXPECT_EQ(Call("QOROPEN", {Value("TUZ")}).AsNumber(), area);

  // Closed some other way, the table is opened again rather than taken from a stale entry.
  areas.Close(area);
  const int again = static_cast<int>(Call("QOROPEN", {Value("TUZ"), Value("E")}).AsNumber());
  EXPECT_EQ(areas.AreaOfAlias("TUZ"), again);
  xb::CallFunction("DBAPPEND");
  EXPECT_EQ(xb::CallFunction("RECCOUNT").AsNumber(), 1);
  Call("QORCLOSE", {Value("TUZ")});
  EXPECT_EQ(areas.AreaOfAlias("TUZ"), 0);
  EXPECT_TRUE(Call("ALWORKSCAN", {Value("TUZ")}).IsNil());
  Call("QORCLOSE", {Value("TUZ")});  // an alias no longer in the map is left alone

  // Made anew: the record appended above is gone.
  ASSERT_TRUE(Call("SYSFILEINIT", {Value("TUZ")}).AsLogical());
  ASSERT_GT(Call("QOROPEN", {Value("TUZ"), Value("E")}).AsNumber(), 0);
  EXPECT_EQ(xb::CallFunction("RECCOUNT").AsNumber(), 0);
  Call("QORCLOSE", {Value("TUZ")});
}

}  // namespace
}  // namespace qor::testing
