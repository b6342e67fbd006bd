// The data-set screen on the headless console: branches, their sets, the
// items of a set and the groups of an item's type, kept through the line
// registers and read back from the tables.
#include <filesystem>
#include <functional>
#include <set>

#include "datasets/screen_fixture.h"
#include "datasets/verify.h"
#include "xbase/dbf_table.h"

namespace qor {
namespace {

using testing::ScreenTest;
using xb::Value;
using namespace xb::con;

class ScreensTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    OpenModel();  // the tables exist; the screen opens them itself
    xb::WorkAreas::Get().CloseAll();
  }
  static void SetScreen() { xb::CallFunction("SETDRVRSET"); }
  void Reopen() {
    xb::WorkAreas::Get().CloseAll();
    OpenModel();
  }
  // Ticks the module of the system list at position n (1-based) and accepts.
  void TickModule(int n) {
    for (int i = 1; i < n; ++i) term->Key(K_DOWN);
    term->Key(K_SPACE).Key(K_ENTER);
  }
  // Branch WZOR with a complete group of 17_KSI in \ZQ\A\KSI\ (`spoil`,
  // when given, changes its files before it is registered) and branch NOWY,
  // whose set has the item of that type without a group.
  void TemplateAndNewBranch(const std::function<void()>& spoil = nullptr) {
    OpenModel();
    AddBranch(1, "WZOR", "\\ZQ\\A\\");
    AddBranch(2, "NOWY", "\\ZQ\\B\\");
    AddSet(1, "WZOR", "Wzorcowy", "17");
    AddSet(2, "NOWY", "Nowy", "17");
    MakeComplete("\\ZQ\\A\\KSI\\", "17_KSI");
    if (spoil) spoil();
    AddGroup(1, "17_KSI", "WZOR", "\\ZQ\\A\\KSI\\");
    AddItem(1, "17_KSI", 1);
    AddItem(2, "17_KSI", 0);
  }
  // The keys of a new group NOWA of NOWY's item, in the \ZQ\B\KSI\ offered,
  // its files made from WZOR's group.
  void NewGroupFromTheTemplateKeys() {
    term->Key('S');      // the sets of NOWY (the branch of the first set)
    term->Key('S');      // its one item
    term->Key('L');      // the groups of 17_KSI
    term->Key('D');
    term->Type("NOWA").Key(K_CTRL_Y).Key(K_ENTER);
    term->Key(K_ENTER);  // \ZQ\B\KSI\ offered
    term->Key(K_ENTER);  // "Założyć katalog ..." or "Założyć zbiory typu ...": Tak
    term->Key(K_ENTER);  // the template: WZOR's group
  }
};

TEST_F(ScreensTest, NewBranchWithItsDirectoryAndASetForOneModule) {
  term->Key('D');
  term->Type("WARSZAWA").Key(K_ENTER);
  term->Key(K_ENTER);                     // the directory offered: \ZQ\WARSZAWA
  term->Key(K_ENTER);                     // "Brak katalogu ...;Utworzyć?": Tak
  term->Type("Oddział Warszawa").Key(K_PGDN);
  term->Key('P');                         // no form header
  term->Key(K_ENTER);                     // a data set for the branch: Tak
  TickModule(14);                         // "Księgi inwent."
  term->Keys({K_ESC, K_ESC});             // groups without a template set passed over
  term->Key(K_ESC);                       // the register ends
  Run(SetScreen);
  EXPECT_TRUE(WasShown("Dopisano nowy oddział: WARSZAWA;Czy stworzyć zestaw danych dla oddziału?")) << Shown();
  EXPECT_TRUE(std::filesystem::is_directory(root + "/ZQ/WARSZAWA"));
  Reopen();
  EXPECT_EQ(Rows(ds::kGroup, {"GROUP", "SETGROUP", "NAME", "PATH", "NAZWA1", "WALUTA"}),
            std::vector<std::string>{"1|WARSZAWA|WARSZAWA|\\ZQ\\WARSZAWA\\|Oddział Warszawa|ZLN"});
  EXPECT_EQ(Rows(ds::kHead, {"SET", "NAME", "SETGROUP", "SYSTEMS"}),
            std::vector<std::string>{"1|WARSZAWA|WARSZAWA|17"});
  EXPECT_EQ(Rows(ds::kItem, {"SET", "TYPE"}),
            (std::vector<std::string>{"1|17_KSI", "1|17_KIF", "1|17_ARC", "1|05_WAL"}));
  EXPECT_EQ(Rows(ds::kClass, {"CLASS", "TYPE", "PATH"}),
            std::vector<std::string>{"1|17_ARC|\\ZQ\\WARSZAWA\\KSI\\ARCH\\"});
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

class ScreensWithSetTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    OpenModel();
    AddBranch(1, "WARSZAWA", "\\ZQ\\WAR\\");
    AddSet(1, "WARSZAWA", "Księgi", "17");
    for (const char* type : {"17_KSI", "17_KIF", "17_ARC", "05_WAL"}) AddItem(1, type, 0);
    xb::WorkAreas::Get().CloseAll();
  }
  // The screen text of rows 5 to 7 at the moment the keys before it were read.
  void Snapshot(std::string* into) {
    term->Call([this, into] { *into = term->Line(5) + "\n" + term->Line(6) + "\n" + term->Line(7); });
  }
};

TEST_F(ScreensWithSetTest, GroupOfAnItemWithANewDirectory) {
  term->Key('S');          // the branch's sets
  term->Key('S');          // the set's items: 05_WAL, 17_ARC, 17_KIF, 17_KSI
  term->Key(K_DOWN);
  term->Key('L');          // groups of 17_ARC
  term->Key('D');
  term->Key(K_ENTER);      // the name offered: the branch identifier
  term->Key(K_ENTER);      // the directory offered: \ZQ\WAR\KSI\ARCH\ (missing)
  term->Key(K_ENTER);      // "Założyć katalog ...": Tak
  term->Key('W');          // "Wybierz": the item takes the group
  term->Keys({K_ESC, K_ESC, K_ESC});
  Run(SetScreen);
  EXPECT_TRUE(WasShown("Założyć katalog: \\ZQ\\WAR\\KSI\\ARCH\\;i zbiory typu: Księgi inwentarzowe - archiwum w tym katalogu ?"))
      << Shown();
  EXPECT_TRUE(std::filesystem::is_directory(root + "/ZQ/WAR/KSI/ARCH"));
  Reopen();
  EXPECT_EQ(Rows(ds::kClass, {"CLASS", "TYPE", "NAME", "PATH"}),
            std::vector<std::string>{"1|17_ARC|WARSZAWA|\\ZQ\\WAR\\KSI\\ARCH\\"});
  EXPECT_EQ(Rows(ds::kItem, {"TYPE", "CLASS"}),
            (std::vector<std::string>{"17_KSI|0", "17_KIF|0", "17_ARC|1", "05_WAL|0"}));
}

TEST_F(ScreensWithSetTest, VerificationMarksAGroupWhoseDirectoryWasRemoved) {
  OpenModel();
  int n = 0;
  for (const char* type : {"17_KSI", "17_KIF", "17_ARC", "05_WAL"}) {
    const std::string dir = DefaultGroupDir("\\ZQ\\WAR\\", *FindSetType(type));
    MakeComplete(dir, type);
    AddGroup(++n, type, "WARSZAWA", dir.c_str());
  }
  ds::Table it(ds::kItem);
  ASSERT_TRUE(ds::LockFileOf(ds::kItem));
  n = 0;
  for (it.Top(); !it.Eof(); it.Skip()) it.Put("CLASS", Value(++n));
  it.W().Commit();
  xb::WorkAreas::Get().CloseAll();
  std::filesystem::remove_all(root + "/ZQ/WAR/KSI");
  std::string branches, sets;
  term->Key('W');
  term->Key(K_ESC);    // "Niekompletna grupa danych ...": passed over
  term->Key(K_ENTER);  // the verification's message
  Snapshot(&branches);
  term->Key('S');
  Snapshot(&sets);
  term->Keys({K_ESC, K_ESC});
  Run(SetScreen);
  EXPECT_TRUE(WasShown("Niekompletna grupa danych: WARSZAWA;typu: Księgi inwentarzowe - dane")) << Shown();
  EXPECT_TRUE(WasShown("Pozycje wymagające modyfikacji,;zostały oznaczone znakiem: !")) << Shown();
  EXPECT_EQ(branches.rfind("│>!WARSZAWA ", 0), 0u) << branches;
  EXPECT_EQ(sets.rfind("│>!     Księgi ", 0), 0u) << sets;
}

TEST_F(ScreensTest, BranchIdentifierIsDataNotCode) {
  OpenModel();
  AddBranch(1, "\"+QUIT()+\"", "\\ZQ\\X\\");
  AddSet(1, "\"+QUIT()+\"", "Zestaw oddziału", "9");
  xb::WorkAreas::Get().CloseAll();
  std::string sets;
  term->Key('S');
  term->Call([&] { sets = term->Line(5); });
  term->Keys({K_ESC, K_ESC});
  Run(SetScreen);
  EXPECT_NE(sets.find("Zestaw oddziału"), std::string::npos) << sets;
}

TEST_F(ScreensTest, DirectoriesThatAreEmptyRelativeOrTooLongAreRefused) {
  term->Key('D');
  term->Type("WARSZAWA").Key(K_ENTER);
  term->Key(K_CTRL_Y).Key(K_ENTER).Key(K_ENTER);                // empty
  term->Type("WAR\\").Key(K_ENTER).Key(K_ENTER);                // relative
  term->Key(K_CTRL_Y).Type("\\ZQ\\ABCDEFGHIJKLMNOPQRSTUVWXYZ").Key(K_ENTER).Key(K_ENTER);  // 31 with its "\"
  term->Keys({K_ESC, K_ESC});
  Run(SetScreen);
  std::vector<std::string> expected = {
      "Katalog musi być podany od katalogu głównego (np. \\ZQ\\):;",
      "Katalog musi być podany od katalogu głównego (np. \\ZQ\\):;WAR\\",
      "Ścieżka dłuższa niż 30 znaków:;\\ZQ\\ABCDEFGHIJKLMNOPQRSTUVWXYZ\\",
  };
  ASSERT_EQ(shown.size(), 4u) << Shown();  // the form, then the three refusals
  EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()), expected);
  Reopen();
  EXPECT_TRUE(Rows(ds::kGroup, {"GROUP"}).empty());
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// Whether another station could lock the record now.
bool LockableElsewhere(const char* stored, uint32_t rec) {
  ds::KeepSelection keep;
  xb::WorkAreas::Get().Select(100);
  EXPECT_TRUE(xb::WorkAreas::Get().Use(false, stored, "OTHER", true, false));
  bool ok = xb::CurrentTable().LockRecord(rec, true);
  xb::WorkAreas::Get().Close(100);
  return ok;
}

TEST_F(ScreensTest, UserAccessKeepsTheSessionsOwnLock) {
  OpenModel();
  AddBranch(1, "CENTRALA", "\\ZQ\\");
  AddBranch(2, "FILIA", "\\ZQ\\FILIA\\");
  AddSet(1, "CENTRALA", "Zestaw A", "1");
  AddSet(2, "FILIA", "Zestaw B", "1");
  xb::WorkAreas::Get().CloseAll();
  ASSERT_TRUE(VexaOpen(Value(ds::kUsers), Value(), Value("AP")));
  uint32_t own = Add(ds::kUsers, {{"NR_UZYTK", Value(" 1")}, {"IDENT", Value("ADAM")}, {"AKTYWNY", Value(true)}});
  uint32_t other = Add(ds::kUsers, {{"NR_UZYTK", Value(" 2")}, {"IDENT", Value("EWA")}, {"AKTYWNY", Value(true)}});
  xb::WorkArea& uz = *xb::WorkAreas::Get().Area(ds::kUsers);
  ASSERT_TRUE(uz.LockRecord(own, false));  // the session's lock on its own row
  for (uint32_t rec : {own, other}) {
    uz.GoTo(rec);
    // Branches: "WSZYSTKIE", CENTRALA, FILIA; sets of CENTRALA: "WSZYSTKIE", Zestaw A.
    term->Keys({K_DOWN, K_SPACE, K_ENTER});
    term->Key(K_ESC);  // leaving the sets goes back to the branches
    term->Keys({K_ENTER, K_DOWN, K_SPACE, K_ENTER});
    Run([] { EXPECT_TRUE(xb::CallFunction("SETDRVRUSER").AsLogical()); });
  }
  EXPECT_EQ(Rows(ds::kUsers, {"NR_UZYTK", "GROUPS", "SETS"}), (std::vector<std::string>{" 1|1|1", " 2|1|1"}));
  EXPECT_FALSE(LockableElsewhere("\\ZQ\\INSTAL\\UZYTK.DBF", own));
  EXPECT_TRUE(LockableElsewhere("\\ZQ\\INSTAL\\UZYTK.DBF", other));
  EXPECT_EQ(xb::WorkAreas::Get().Area(ds::kHead), nullptr);
}

TEST_F(ScreensTest, BranchFormLeftWithEscReleasesItsLock) {
  OpenModel();
  uint32_t rec = AddBranch(1, "CENTRALA", "\\ZQ\\");
  ds::Table(ds::kGroup).Go(rec);
  term->Key(K_ESC);
  Run([] { EXPECT_FALSE(xb::CallFunction("SETDRVRMG").AsLogical()); });
  EXPECT_TRUE(LockableElsewhere("\\ZQ\\INSTAL\\SETGROUP.DBF", rec));
  EXPECT_EQ(Rows(ds::kGroup, {"SETGROUP"}), std::vector<std::string>{"CENTRALA"});
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST_F(ScreensTest, NewGroupFilledFromATemplateGroupOfItsType) {
  TemplateAndNewBranch();
  xb::WorkAreas::Get().CloseAll();
  NewGroupFromTheTemplateKeys();
  term->Keys({K_ESC, K_ESC, K_ESC, K_ESC});
  Run(SetScreen);
  EXPECT_TRUE(WasShown("Wybierz grupę danych;na podstawie której;stworzyć nową grupę.")) << Shown();
  EXPECT_TRUE(FindFiles("\\ZQ\\B\\KSI\\", FindSetType("17_KSI")->members));
  Reopen();
  EXPECT_EQ(Rows(ds::kClass, {"CLASS", "TYPE", "NAME", "PATH"}).back(), "2|17_KSI|NOWA|\\ZQ\\B\\KSI\\");
}

// A template group whose table fails its structure check cannot fill the
// new group: the files the copy made and the directories the form made for
// it are taken away again, a directory that was there before stays.
TEST_F(ScreensTest, AFailedFillLeavesNothingItMade) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "the directory was there" : "a new directory");
    std::filesystem::remove_all(root + "/ZQ");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    // The second table of the type (KSIDOK) with a field of another type
    // than its descriptor gives: the first (KSIEWID) is copied, then the
    // copy stops.
    TemplateAndNewBranch([&] {
      std::filesystem::remove(root + "/ZQ/A/KSI/KSIDOK.DBF");
      ASSERT_TRUE(xb::DbfTable::Create(root + "/ZQ/A/KSI/KSIDOK.DBF", {{"NRINW", 'D', 8, 0}}).ok());
    });
    if (existed) std::filesystem::create_directories(root + "/ZQ/B/KSI");
    xb::WorkAreas::Get().CloseAll();
    EraseChecked();
    shown.clear();
    NewGroupFromTheTemplateKeys();
    term->Key(K_ENTER);  // "Błąd kontroli struktury zbioru ..."
    term->Key(K_ENTER);  // "Błąd tworzenia zbiorów!"
    term->Keys({K_ESC, K_ESC, K_ESC, K_ESC, K_ESC});
    Run(SetScreen);
    EXPECT_TRUE(WasShown("Błąd kontroli struktury zbioru \\ZQ\\A\\KSI\\KSIDOK.DBF;")) << Shown();
    EXPECT_TRUE(WasShown("Błąd tworzenia zbiorów!")) << Shown();
    EXPECT_EQ(std::filesystem::exists(root + "/ZQ/B/KSI"), existed);
    EXPECT_EQ(std::filesystem::exists(root + "/ZQ/B"), existed);
    if (existed) {
      EXPECT_TRUE(std::filesystem::is_empty(root + "/ZQ/B/KSI"));
    }
    Reopen();
    EXPECT_EQ(Rows(ds::kClass, {"CLASS"}), std::vector<std::string>{"1"});
    xb::WorkAreas::Get().CloseAll();
  }
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

class BranchEditTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    OpenModel();
    AddBranch(1, "CENTRALA", "\\ZQ\\");
    AddBranch(2, "FILIA", "\\ZQ\\FILIA\\");
    AddSet(1, "CENTRALA", "Pierwszy", "17");
    AddSet(2, "CENTRALA", "Drugi", "17");
    AddSet(3, "FILIA", "Filii", "17");
    AddItem(1, "17_KSI", 1);
    AddItem(2, "17_KSI", 1);
    AddItem(3, "17_KSI", 1);
    AddGroup(1, "17_KSI", "CENTRALA", "\\ZQ\\KSI\\");
    xb::WorkAreas::Get().CloseAll();
  }
};

TEST_F(BranchEditTest, RenamedIdentifierTakesItsSetsAlong) {
  term->Key('A');  // "Aktualizuj" on CENTRALA
  term->Key(K_CTRL_Y).Type("GLOWNA").Key(K_PGDN);
  term->Key('P');  // no form header
  term->Key(K_ESC);
  Run(SetScreen);
  Reopen();
  EXPECT_EQ(Rows(ds::kGroup, {"GROUP", "SETGROUP", "NAME"}),
            (std::vector<std::string>{"1|GLOWNA|GLOWNA", "2|FILIA|FILIA"}));
  EXPECT_EQ(Rows(ds::kHead, {"SET", "SETGROUP"}), (std::vector<std::string>{"1|GLOWNA", "2|GLOWNA", "3|FILIA"}));
}

TEST_F(BranchEditTest, DeletedBranchTakesItsSetsAndItemsButNotItsGroups) {
  term->Key('K');      // "Kasuj" on CENTRALA
  term->Key(K_UP).Key(K_ENTER);  // "Kasowanie"
  term->Key(K_ESC);
  Run(SetScreen);
  Reopen();
  EXPECT_EQ(Rows(ds::kGroup, {"SETGROUP"}), std::vector<std::string>{"FILIA"});
  EXPECT_EQ(Rows(ds::kHead, {"SET"}), std::vector<std::string>{"3"});
  EXPECT_EQ(Rows(ds::kItem, {"SET"}), std::vector<std::string>{"3"});
  EXPECT_EQ(Rows(ds::kClass, {"CLASS"}), std::vector<std::string>{"1"});
}

TEST_F(BranchEditTest, NextSetOfTheBranchAndNothingPastTheLast) {
  std::vector<std::string> titles;
  auto title = [&] { term->Call([&] { titles.push_back(term->Line(1)); }); };
  term->Key('S');  // CENTRALA's sets: Drugi, Pierwszy (by name)
  term->Key('S');  // Drugi's items
  title();
  term->Key('N');
  title();
  term->Key('N');  // the last set of the branch: nothing changes
  title();
  term->Keys({K_ESC, K_ESC, K_ESC});
  Run(SetScreen);
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0].rfind("Grup danych zestawu danych: Drugi", 0), 0u) << titles[0];
  EXPECT_EQ(titles[1].rfind("Grup danych zestawu danych: Pierwszy", 0), 0u) << titles[1];
  EXPECT_EQ(titles[2], titles[1]);
}

}  // namespace
}  // namespace qor
