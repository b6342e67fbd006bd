// The current data set: the path lookup, the record of a chosen set, the
// choice dialogs and the remembered last choice.
#include "datasets/current.h"

#include <sys/stat.h>
#include <utime.h>

#include "datasets/datasets_fixture.h"
#include "util/arrayfile.h"
#include "util/pairdict.h"
#include "xbase/clock.h"
#include "xbase/memfile.h"

namespace qor {
namespace {

using testing::DatasetsTest;
using xb::Value;

class CurrentSetTest : public DatasetsTest {
 protected:
  void SetUp() override {
    DatasetsTest::SetUp();
    ResetCurrentDataSet();
    OpenModel();
    AddBranch(1, "CENTRALA", "\\ZQ\\");
    AddSet(1, "CENTRALA", "Zestaw główny", "1");
    AddItem(1, "03_BA1", 5);
    AddItem(1, "00_SE0", 6);
    AddItem(1, "04_BA0", 7);  // its group has another type
    AddItem(1, "05_WAL", 0);  // no group assigned
    AddGroup(5, "03_BA1", "CENTRALA", "\\ZQ\\SOT\\");
    AddGroup(6, "00_SE0", "CENTRALA", "\\ZQ\\SOT\\");
    AddGroup(7, "04_BA1", "CENTRALA", "\\ZQ\\KLIENCI\\");
    Add(ds::kDepts, {{"TYPE", Value("S")}, {"DEPT", Value("CEN001")}, {"CLASS", Value(5)}, {"STATE", Value("O")}});
  }
  void TearDown() override {
    ResetCurrentDataSet();
    DatasetsTest::TearDown();
  }

  // The module's parameter file in a directory under the root.
  void WriteParameters(const std::string& rel_dir, const char* value) {
    std::filesystem::create_directories(root + "/" + rel_dir);
    xb::PrivateScope scope;
    xb::DeclarePrivate("MPARTEST") = Value(value);
    xb::SaveMemFile("\\" + rel_dir + "\\SOZMEM.MEM", "MPARTEST");
  }

  void AddUser(const char* groups, const char* sets) {
    ASSERT_TRUE(VexaOpen(Value(3), Value(), Value("AP")));
    Add(ds::kUsers, {{"NR_UZYTK", Value(" 1")}, {"IDENT", Value("ADAM")}, {"GROUPS", Value(groups)},
                     {"SETS", Value(sets)}, {"AKTYWNY", Value(true)}});
  }

  static Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }
};

TEST_F(CurrentSetTest, NothingChosenFindsNothing) {
  Value found(true);
  xb::ArgList args{Value("03_BA1")};
  args.AddRef(&found);
  xb::Args view = args.View();
  EXPECT_EQ(xb::CallFunction("SETDRVRPATH", view).AsText(), "");
  EXPECT_FALSE(found.AsLogical());
  EXPECT_EQ(Call("SETDRVRPAR", {Value(1)}).AsNumber(), 0);
  EXPECT_EQ(Call("SETDRVRPAR", {Value(3)}).AsText(), "");
  EXPECT_TRUE(Call("SETDRVRCLASS", {Value(5)}).IsNil());
  EXPECT_EQ(Call("IDENTFA").AsText(), "");
}

TEST_F(CurrentSetTest, RecordOfASetHoldsOnlyItsSoundGroups) {
  WriteParameters("ZQ/SOT", "z pliku");
  Value record;
  ASSERT_TRUE(ReadDataSet(&record, 1, 1, Value("00_SE0"), {}, {}));
  ASSERT_EQ(record.Len(), 26u);
  EXPECT_EQ(record.At(kCurSet)->AsNumber(), 1);
  EXPECT_EQ(RTrim(record.At(kCurBranchId)->AsText()), "CENTRALA");
  EXPECT_EQ(record.At(kCurSystems)->AsText().substr(0, 1), "1");
  const Value& paths = *record.At(kCurPaths);
  ASSERT_EQ(paths.Len(), 2u);
  Value entry = util::DictScan(paths, Value("03_BA1"));
  ASSERT_TRUE(entry.IsArray());
  EXPECT_EQ(entry.At(1)->AsText(), "\\ZQ\\SOT\\");
  EXPECT_EQ(entry.At(2)->AsNumber(), 5);
  EXPECT_TRUE(util::DictScan(paths, Value("04_BA0")).IsNil());
  EXPECT_TRUE(util::DictScan(paths, Value("05_WAL")).IsNil());
  EXPECT_EQ(xb::FindVar("MPARTEST")->AsText(), "z pliku");
  EXPECT_TRUE(xb::IsPublic("MPARTEST"));
  // A set of another branch, or one that fails the filter, is not built.
  AddBranch(2, "FILIA", "\\ZQ\\FILIA\\");
  EXPECT_FALSE(ReadDataSet(&record, 2, 1, Value(), {}, {}));
  EXPECT_FALSE(ReadDataSet(&record, 1, 1, Value(), {}, [] { return false; }));
}

TEST_F(CurrentSetTest, DepartmentTableThatCannotBeOpenedFailsTheChoice) {
  xb::WorkAreas::Get().Close(ds::kDepts);
  std::filesystem::remove(Install("SETDEPTS.DBF"));
  std::filesystem::create_directory(Install("SETDEPTS.DBF"));  // a directory where the table should be
  Value record = Value("unchanged");
  EXPECT_FALSE(ReadDataSet(&record, 1, 1, Value(), {}, {}));
  EXPECT_EQ(record.AsText(), "unchanged");
  EXPECT_TRUE(Call("SETGETPATH", {Value(1)}).IsNil());
  EXPECT_EQ(CurrentDataSet().At(kCurSet)->AsNumber(), 0);
}

TEST_F(CurrentSetTest, SingleAllowedSetIsTakenWithoutDialogAndRemembered) {
  WriteParameters("ZQ/SOT", "sprzedaż");
  AddUser("1", "1");
  ASSERT_TRUE(Call("POBRANIEZESTAWU", {Value("00_SE0")}).AsLogical());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].substr(0, questions[0].find(" [")),
            "W module: Sprzedaż;masz dostęp do jednego zestawu danych:;Zestaw główny (CENTRALA)");
  EXPECT_EQ(Call("SETDRVRPATH", {Value("03_BA1")}).AsText(), "\\ZQ\\SOT\\");
  EXPECT_EQ(Call("IDENTFA").AsText(), "CEN001");
  EXPECT_TRUE(Call("REJESTRFA", {Value("O")}).AsLogical());
  EXPECT_TRUE(Call("SETDRVRSINGLETON").AsLogical());
  EXPECT_TRUE(std::filesystem::exists(root + "/work/LAST_001.CFG"));
  // The tables it opened are closed again; the user table was open before and stays.
  for (int area : {20, 21, 22, 23}) EXPECT_EQ(xb::WorkAreas::Get().Area(area), nullptr) << area;
  EXPECT_NE(xb::WorkAreas::Get().Area(3), nullptr);
}

TEST_F(CurrentSetTest, MissingParameterFileIsReportedAndTheSetNotTaken) {
  AddUser("1", "1");
  EXPECT_FALSE(Call("POBRANIEZESTAWU", {Value("00_SE0"), Value(true)}).AsLogical());
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.back().substr(0, questions.back().find(" [")), "Brak zbioru parametrów modułu: Sprzedaż");
  EXPECT_EQ(CurrentDataSet().At(kCurSet)->AsNumber(), 0);
  EXPECT_EQ(Call("IDENTFA").AsText(), "");
}

// The dialogs with the list position each one was opened on.
class ChoiceDialogsTest : public CurrentSetTest {
 protected:
  void SetUp() override {
    CurrentSetTest::SetUp();
    xb::RegisterFunction("MYALERT", [this](xb::Args& a) {
      shown.push_back(xb::ToUtf8(a[0].AsText()) + "@" + std::to_string(int(a[4].AsNumber())));
      if (answers.empty()) return Value(0);
      int r = answers.front();
      answers.erase(answers.begin());
      return Value(r);
    });
    AddBranch(2, "FILIA", "\\ZQ\\FILIA\\");
    AddSet(2, "FILIA", "Filia A", "1");
    AddSet(3, "FILIA", "Filia B", "1");
    AddUser("1 2", "1 2 3");
  }
  std::vector<std::string> shown;
};

TEST_F(ChoiceDialogsTest, CancelledSetListGoesBackToTheBranchesOrEnds) {
  double branch = 7, set = 8;
  bool single = true;
  // Several branches: Esc on the set list shows the branches again.
  answers = {2, 0, 0};
  EXPECT_FALSE(ChooseBranchAndSet(&branch, &set, {}, {}, &single));
  std::vector<std::string> expected = {"Wybierz oddział@1", "Wybierz zestaw danych@1", "Wybierz oddział@2"};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(branch, 7);
  EXPECT_EQ(set, 8);
  // The only branch the filter lets through: Esc on its sets ends the choice.
  shown.clear();
  answers = {0};
  auto filia = [] { return ds::Table(ds::kGroup).Num("GROUP") == 2; };
  EXPECT_FALSE(ChooseBranchAndSet(&branch, &set, filia, {}, &single));
  EXPECT_EQ(shown, std::vector<std::string>{"Wybierz zestaw danych@1"});
  // A choice answers both numbers; one of several is not single.
  answers = {2, 2};
  EXPECT_TRUE(ChooseBranchAndSet(&branch, &set, {}, {}, &single));
  EXPECT_EQ(branch, 2);
  EXPECT_EQ(set, 3);
  EXPECT_FALSE(single);
}

TEST_F(ChoiceDialogsTest, LastChoiceOfAnotherDayOnlyPreselects) {
  WriteParameters("ZQ/SOT", "x");
  ASSERT_TRUE(util::WriteArray("LAST_001.CFG", Value::FromItems({Value(2), Value(3)})));
  // Dated yesterday by the program's clock.
  struct stat st;
  ASSERT_EQ(::stat((root + "/work/LAST_001.CFG").c_str(), &st), 0);
  struct utimbuf t = {st.st_mtime - 86400 * 400, st.st_mtime - 86400 * 400};
  ::utime((root + "/work/LAST_001.CFG").c_str(), &t);
  answers = {0};
  EXPECT_FALSE(Call("POBRANIEZESTAWU", {Value(), Value(true)}).AsLogical());
  EXPECT_EQ(shown, std::vector<std::string>{"Wybierz oddział@2"});
  // Today's file is loaded without asking.
  answers = {1, 0};
  shown.clear();
  ASSERT_TRUE(Call("POBRANIEZESTAWU", {Value(), Value(true)}).AsLogical());
  EXPECT_EQ(Call("SETDRVRPAR", {Value(1)}).AsNumber(), 1);  // chosen: CENTRALA, its single set
  shown.clear();
  ASSERT_TRUE(Call("POBRANIEZESTAWU", {Value(), Value(true)}).AsLogical());
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(Call("SETDRVRPAR", {Value(1)}).AsNumber(), 1);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST_F(ChoiceDialogsTest, SetsForAModuleAndDepartmentDirectories) {
  // Of the three sets allowed, the user ticks the second listed (Filia A).
  answers = {3};
  Value chosen;
  xb::RegisterFunction("MYALERT", [&](xb::Args& a) {
    Value marks(std::string(a[4].AsText().size(), ' '));
    *marks.MutableText().data() = '2';
    a.Store(4, marks);
    return Value(1);
  });
  chosen = Call("CHOOSESETS", {Value(1)});
  ASSERT_EQ(chosen.Len(), 1u);
  EXPECT_EQ(RTrim(chosen.At(1)->At(1)->AsText()), "FILIA");
  EXPECT_EQ(chosen.At(1)->At(2)->AsNumber(), 2);
  EXPECT_EQ(chosen.At(1)->At(4)->AsNumber(), 2);
  // Only sets of the module count: module 5 is in none.
  EXPECT_EQ(Call("CHOOSESETS", {Value(5)}).Len(), 0u);
  EXPECT_EQ(RTrim(Call("DEPTPATH", {Value("cen001"), Value("S")}).AsText()), "\\ZQ\\SOT\\");
  EXPECT_TRUE(Call("DEPTPATH", {Value("CEN001"), Value("Z")}).IsNil());
}

}  // namespace
}  // namespace qor
