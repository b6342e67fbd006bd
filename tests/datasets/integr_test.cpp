// The data environment of chosen modules: a branch and a set found or made
// for a module, its own tables' groups created from their descriptors.
#include "datasets/screen_fixture.h"
#include "datasets/verify.h"

namespace qor {
namespace {

using testing::ScreenTest;
using xb::Value;
using namespace xb::con;

class IntegrTest : public ScreenTest {
 protected:
  static bool Integr(int module) {
    return xb::CallFunction("INTEGRGROUP", {Value::FromItems({Value(module)}), Value::FromItems({Value(0)})}).AsLogical();
  }
  void Reopen() {
    xb::WorkAreas::Get().CloseAll();
    OpenModel();
  }
};

TEST_F(IntegrTest, FirstModuleMakesTheMainBranchItsSetAndItsOwnGroups) {
  // The branch form opens at once with the directory \ZQ\ fixed.
  term->Type("CENTRALA").Key(K_ENTER).Type("Centrala Sp. z o.o.").Key(K_PGDN);
  term->Key('P');      // "Pozostaw pusty": no form header
  term->Key(K_ENTER);  // groups for "Księga podatkowa": Tak
  term->Key(K_ENTER);  // the tax book's files to be made
  for (int i = 0; i < 5; ++i) term->Key(K_ESC);  // groups without a template set are passed over
  Run([] { EXPECT_TRUE(Integr(15)); });
  EXPECT_TRUE(WasShown("Stworzyć grupy danych dla modułu Księga podatkowa ?")) << Shown();
  Reopen();
  EXPECT_EQ(Rows(ds::kGroup, {"GROUP", "SETGROUP", "PATH", "NAZWA1"}),
            std::vector<std::string>{"1|CENTRALA|\\ZQ\\|Centrala Sp. z o.o."});
  EXPECT_EQ(Rows(ds::kHead, {"SET", "NAME", "SETGROUP", "SYSTEMS"}),
            std::vector<std::string>{"1|CENTRALA|CENTRALA|15"});
  EXPECT_EQ(Rows(ds::kClass, {"CLASS", "TYPE", "NAME", "PATH"}),
            (std::vector<std::string>{"1|15_KPR|CENTRALA|\\ZQ\\KPR\\", "2|AR_KPR|CENTRALA|\\ZQ\\KPR\\ARCH\\"}));
  EXPECT_EQ(Rows(ds::kItem, {"TYPE", "CLASS"}).size(), 7u);
  EXPECT_TRUE(FindFiles("\\ZQ\\KPR\\", FindSetType("15_KPR")->members));
  // Once more: everything of its own is there.
  shown.clear();
  term->Key(K_ENTER);
  for (int i = 0; i < 5; ++i) term->Key(K_ESC);
  Run([] { EXPECT_TRUE(Integr(15)); });
  EXPECT_TRUE(WasShown("Weryfikacja oddziału nie wykazała błędów.")) << Shown();
  Reopen();
  EXPECT_EQ(Rows(ds::kClass, {"CLASS"}).size(), 2u);
  EXPECT_EQ(Rows(ds::kHead, {"SYSTEMS"}), std::vector<std::string>{"15 15"});
}

TEST_F(IntegrTest, BranchFormLeftWithEscLeavesNoBranch) {
  term->Key(K_ESC);
  Run([] { EXPECT_TRUE(Integr(17)); });
  Reopen();
  EXPECT_TRUE(Rows(ds::kGroup, {"GROUP"}).empty());
  EXPECT_TRUE(Rows(ds::kHead, {"SET"}).empty());
  // So a later run still finds no main branch and asks for one again.
  term->Key(K_ESC);
  Run([] { EXPECT_TRUE(Integr(17)); });
}

TEST_F(IntegrTest, MainBranchIsFoundAmongAllBranches) {
  OpenModel();
  AddBranch(1, "FILIA", "\\ZQ\\FILIA\\");
  AddBranch(2, "CENTRALA", "\\ZQ\\");
  AddSet(1, "CENTRALA", "Centrala", "17");
  // GROUP stands past the main branch, as a register may leave it.
  ds::Table(ds::kGroup).Order(1);
  ds::Table(ds::kGroup).Bottom();
  term->Key(K_ENTER);                              // the files of the fixed assets' tables
  for (int i = 0; i < 2; ++i) term->Key(K_ESC);    // groups without a template set are passed over
  Run([] { EXPECT_TRUE(Integr(14)); });
  EXPECT_FALSE(WasShown("Moduły Qor można dodać")) << Shown();
  Reopen();
  EXPECT_EQ(Rows(ds::kHead, {"SYSTEMS"}), std::vector<std::string>{"17 14"});
  EXPECT_EQ(Rows(ds::kClass, {"TYPE", "PATH"}).front(), "ST_DAT|\\ZQ\\ST\\");
}

TEST_F(IntegrTest, ModuleThatNoLongerFitsIntoTheSetIsRefused) {
  OpenModel();
  AddBranch(1, "CENTRALA", "\\ZQ\\");
  AddSet(1, "CENTRALA", "Centrala", "1 2 3 4 5 6 7 8 11 13 14 15 16 17    9");
  term->Key(K_ENTER);
  Run([] { EXPECT_TRUE(Integr(12)); });
  EXPECT_TRUE(WasShown("nie został dopisany")) << Shown();
  Reopen();
  EXPECT_EQ(Rows(ds::kHead, {"SYSTEMS"}), std::vector<std::string>{"1 2 3 4 5 6 7 8 11 13 14 15 16 17    9"});
  EXPECT_TRUE(Rows(ds::kItem, {"TYPE"}).empty());
}

// A full list that already names the module (as one installed thirteen
// times leaves it) needs no room: the module gets its items and groups as
// when it was added, and the list stays as it was.
TEST_F(IntegrTest, ModuleAlreadyInAFullListGoesOnAsWhenAdded) {
  const char* const kFull = "14 14 14 14 14 14 14 14 14 14 14 14 14";
  OpenModel();
  AddBranch(1, "CENTRALA", "\\ZQ\\");
  AddSet(1, "CENTRALA", "Centrala", kFull);
  term->Key(K_ENTER);  // the files of the fixed assets' tables
  term->Key(K_ESC);    // the currencies' group, without a template set, passed over
  Run([] { EXPECT_TRUE(Integr(14)); });
  EXPECT_FALSE(WasShown("nie został dopisany")) << Shown();
  Reopen();
  EXPECT_EQ(Rows(ds::kHead, {"SYSTEMS"}), std::vector<std::string>{kFull});
  EXPECT_EQ(Rows(ds::kItem, {"TYPE"}).size(), ModuleTypes(14).size());
  EXPECT_EQ(Rows(ds::kClass, {"TYPE", "PATH"}).front(), "ST_DAT|\\ZQ\\ST\\");
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST_F(IntegrTest, SetLockedByAnotherStationStopsTheModuleWithAMessage) {
  OpenModel();
  AddBranch(1, "CENTRALA", "\\ZQ\\");
  uint32_t set = AddSet(1, "CENTRALA", "Centrala", "17");
  xb::WorkAreas::Get().CloseAll();
  {
    ds::KeepSelection keep;
    xb::WorkAreas::Get().Select(100);
    ASSERT_TRUE(xb::WorkAreas::Get().Use(false, "\\ZQ\\INSTAL\\SETHEADS.DBF", "OTHER", true, false));
    ASSERT_TRUE(xb::CurrentTable().LockRecord(set, true));
  }
  term->Key(K_ESC);    // the wait for the lock given up
  term->Key(K_ENTER);  // the message
  Run([] { EXPECT_TRUE(Integr(14)); });
  EXPECT_TRUE(WasShown("moduł Środki trwałe nie został dopisany.")) << Shown();
  xb::WorkAreas::Get().Close(100);
  Reopen();
  EXPECT_EQ(Rows(ds::kHead, {"SYSTEMS"}), std::vector<std::string>{"17"});
  EXPECT_TRUE(Rows(ds::kItem, {"TYPE"}).empty());
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST_F(IntegrTest, MainBranchWithoutASetOffersAnotherBranchsSet) {
  OpenModel();
  AddBranch(1, "CENTRALA", "\\ZQ\\");
  AddBranch(2, "FILIA", "\\ZQ\\FILIA\\");
  AddSet(1, "FILIA", "Filii", "");
  term->Key(K_ENTER);  // "Dodać": the only branch with a set and its only set are taken
  term->Key(K_ENTER);  // the forms' files (17_KIF)
  term->Key(K_ENTER);  // the inventory books' tables (17_KSI)
  term->Key(K_ESC);    // 05_WAL without a template set
  term->Key(K_ESC);    // the forms' group lacks its files: passed over
  Run([] { EXPECT_TRUE(Integr(17)); });
  EXPECT_TRUE(WasShown("Moduły Qor można dodać do istniejącego oddziału/zestawu")) << Shown();
  Reopen();
  EXPECT_EQ(Rows(ds::kHead, {"SYSTEMS"}), std::vector<std::string>{" 17"});
  EXPECT_EQ(Rows(ds::kClass, {"TYPE", "PATH"})[1], "17_KSI|\\ZQ\\FILIA\\KSI\\");
}

}  // namespace
}  // namespace qor
