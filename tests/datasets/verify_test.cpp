// Verification of a data set: items, groups found or registered, groups
// filled from a template set, department registers; the file checks and
// copies under them.
#include "datasets/verify.h"

#include <sys/resource.h>

#include <csignal>

#include "datasets/datasets_fixture.h"
#include "xbase/memfile.h"

namespace qor {
namespace {

using testing::DatasetsTest;
using xb::Value;

class VerifyTest : public DatasetsTest {
 protected:
  void SetUp() override {
    DatasetsTest::SetUp();
    OpenModel();
  }

  // HEAD on the set, GROUP on its branch, as the callers leave them.
  static void StandOn(double set) {
    // HEAD is sought by its order 2 on the set number, then GROUP by order 1 on HEAD's SETGROUP
    // text. A failed ASSERT here ends only this helper, not the test.
    ds::Table h(ds::kHead), g(ds::kGroup);
    h.Order(2);
    ASSERT_TRUE(h.Seek(ds::Key(set)));
    g.Order(1);
    ASSERT_TRUE(g.Seek(h.Text("SETGROUP")));
  }

  // Reads a file under the fixture root in binary; a file that cannot be opened gives "".
  std::string Slurp(const std::string& rel) {
    std::ifstream in(root + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(VerifyTest, FindFilesCountsRequiredMembersAndMasks) {
  auto members = MembersFromValue(Value::FromItems({
      Value::FromItems({Value(15), Value(5), Value(0)}),                  // WALUTY.DBF
      Value::FromItems({Value(xb::Cp852("{ANFORM?.DBF")), Value(4), Value(0)}),
      Value::FromItems({Value("*.ALG"), Value(0), Value(0)}),             // never required
      Value::FromItems({Value("PAR.WZO"), Value(2), Value(0)}),           // made, not required
  }));
  // The stale entry is gone from the result, so FindFiles clears the vector before reporting.
  std::vector<std::string> missing = {"stale"};
  // The directory lacks a trailing backslash, yet the reported paths get one. Table 15 is reported
  // by its file name WALUTY.DBF. The *.ALG and PAR.WZO members are not reported.
  EXPECT_FALSE(FindFiles("\\ZQ\\FK", members, &missing));
  EXPECT_EQ(missing, (std::vector<std::string>{"\\ZQ\\FK\\WALUTY.DBF", xb::Cp852("\\ZQ\\FK\\{ANFORM?.DBF")}));
  MakeFile("ZQ/FK/waluty.dbf");
  MakeFile(xb::Cp852("ZQ/FK/{ANFORM7.DBF"));
  // A lowercase waluty.dbf satisfies WALUTY.DBF, and {ANFORM7.DBF matches the ? of the mask.
  EXPECT_TRUE(FindFiles("\\ZQ\\FK\\", members, &missing));
  EXPECT_TRUE(missing.empty());
  // Types whose members are all of modes 0, 1 and 2 are complete anywhere.
  for (const char* type : {"KP_ARC", "01_DO2", "ST_ARC", "QS_ALG"})
    EXPECT_TRUE(FindFiles("\\NIE\\MA\\", FindSetType(type)->members)) << type;
}

TEST_F(VerifyTest, TemplateGroupFilledIntoANewDirectory) {
  // The template: an exchange-rate table with two rates, an empty rate
  // history, a named file and the forms a mask names.
  std::filesystem::create_directories(root + "/ZQ/WZOR");
  // Table 15 is opened with mode "AP" in \ZQ\WZOR\, which the assertion requires to succeed when
  // the directory holds no such table yet.
  ASSERT_TRUE(VexaOpen(Value(15), Value(), Value("AP"), Value(), Value("\\ZQ\\WZOR\\")));
  Add(15, {{"WALUTA", Value("EUR")}});
  Add(15, {{"WALUTA", Value("USD")}});
  VexaClose(Value(15));
  ASSERT_TRUE(VexaOpen(Value(16), Value(), Value("AP"), Value(), Value("\\ZQ\\WZOR\\")));
  Add(16, {{"WALUTA", Value("EUR")}});
  VexaClose(Value(16));
  // The 5000-byte named file must reach the new directory byte for byte.
  MakeFile("ZQ/WZOR/PAR.WZO", std::string(5000, 'p'));
  MakeFile(xb::Cp852("ZQ/WZOR/{P1FORM1.DBF"), "1");
  MakeFile(xb::Cp852("ZQ/WZOR/{P1FORM2.DBF"), "2");
  auto members = MembersFromValue(Value::FromItems({
      Value::FromItems({Value(15), Value(5), Value(0)}),
      Value::FromItems({Value(16), Value(4), Value(0)}),
      Value::FromItems({Value("PAR.WZO"), Value(4), Value(0)}),
      Value::FromItems({Value(xb::Cp852("{P1FORM?.DBF")), Value(5), Value(0)}),
      Value::FromItems({Value("ALG.WZO"), Value(4), Value(0)}),  // not in the template: passed over
  }));
  std::filesystem::create_directories(root + "/ZQ/NOWA");
  // The template directory is given without its trailing backslash.
  ASSERT_TRUE(CreateFiles("\\ZQ\\WZOR", "\\ZQ\\NOWA\\", members, "Typ"));
  EXPECT_EQ(Slurp("ZQ/NOWA/PAR.WZO"), std::string(5000, 'p'));
  EXPECT_EQ(Slurp(xb::Cp852("ZQ/NOWA/{P1FORM1.DBF")), "1");
  EXPECT_EQ(Slurp(xb::Cp852("ZQ/NOWA/{P1FORM2.DBF")), "2");
  ASSERT_TRUE(VexaOpen(Value(15), Value(), Value("E"), Value(), Value("\\ZQ\\NOWA\\")));
  // Table 15, listed with 5, arrives with both template rows in order.
  EXPECT_EQ(Rows(15, {"WALUTA"}), (std::vector<std::string>{"EUR", "USD"}));
  ASSERT_TRUE(VexaOpen(Value(16), Value(), Value("E"), Value(), Value("\\ZQ\\NOWA\\")));
  // Table 16, listed with 4, arrives empty although the template row EUR was added.
  EXPECT_TRUE(Rows(16, {"WALUTA"}).empty());
  // ALG.WZO is not in the template: it is neither created nor a reason for CreateFiles to fail.
  EXPECT_FALSE(Exists("ZQ/NOWA/ALG.WZO"));
}

TEST_F(VerifyTest, ShortWriteFailsTheCopyAndLeavesNothingBehind) {
  MakeFile("ZQ/WZOR/A.TXT", "small");
  // B.TXT is 6144 bytes, three blocks of 2048. The first block ends at 2048, within the 3000-byte
  // limit, but the second would end at 4096.
  MakeFile("ZQ/WZOR/B.TXT", std::string(3 * 2048, 'b'));
  std::filesystem::create_directories(root + "/ZQ/NOWA");
  auto members = MembersFromValue(Value::FromItems({Value::FromItems({Value("A.TXT"), Value(5), Value(0)}),
                                                     Value::FromItems({Value("B.TXT"), Value(5), Value(0)})}));
  // Files may not grow past 3000 bytes: the second block of B.TXT is written short.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = {3000, old.rlim_max};
  // With SIGXFSZ ignored, a write past the limit returns short instead of ending the process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  bool ok = CreateFiles("\\ZQ\\WZOR\\", "\\ZQ\\NOWA\\", members, "Typ");
  // The limit and handler are put back before any expectation runs, so a failure cannot leave them
  // in force.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(Exists("ZQ/NOWA/B.TXT"));
  // A.TXT was copied before B.TXT failed, yet it is gone too: a failed copy leaves no member
  // behind.
  EXPECT_FALSE(Exists("ZQ/NOWA/A.TXT"));
  ASSERT_EQ(questions.size(), 1u);
  // rfind at position 0 tests that the one question begins with the message naming the source
  // B.TXT.
  EXPECT_EQ(questions[0].rfind("Błąd kopiowania zbioru: \\ZQ\\WZOR\\B.TXT;", 0), 0u) << questions[0];
}

TEST_F(VerifyTest, DepartmentCodesContinuePerPrefixAndStopAt999) {
  for (const char* code : {"WAR001", "WAR002", "KRA005"})
    Add(ds::kDepts, {{"DEPT", Value(code)}, {"TYPE", Value("S")}});
  // Matching ignores the case of the prefix, but the result keeps the case as given. The next
  // number is the highest found plus one, written in three digits: WAR002 gives War003.
  EXPECT_EQ(GetNoReg("War"), "War003");
  EXPECT_EQ(GetNoReg("KRA"), "KRA006");
  // A prefix with no register starts at 001.
  EXPECT_EQ(GetNoReg("GDA"), "GDA001");
  Add(ds::kDepts, {{"DEPT", Value("WAR999")}, {"TYPE", Value("Z")}});
  // WAR999 is of type Z, yet it still counts for the prefix. With 999 taken, the result is "" and
  // one question is raised.
  EXPECT_EQ(GetNoReg("WAR"), "");
  EXPECT_EQ(questions.size(), 1u);
}

TEST_F(VerifyTest, InvoiceAndDeliveryGroupsOfOneRunShareTheirDepartmentCode) {
  AddBranch(1, "WARSZAWA", "\\ZQ\\WAR\\");
  AddSet(1, "WARSZAWA", "Sprzedaż", "1 2");
  AddItem(1, "00_SE0", 9);
  AddGroup(9, "00_SE0", "WARSZAWA", "\\ZQ\\WAR\\SOT\\");
  {
    std::filesystem::create_directories(root + "/ZQ/WAR/SOT");
    // The private variables live only in this scope. They are saved into the group's sozmem.mem
    // and then released.
    xb::PrivateScope scope;
    xb::DeclarePrivate("MEMKONTOKL") = Value("20105");
    xb::DeclarePrivate("MEMTEST") = Value("z pliku");
    xb::SaveMemFile("\\ZQ\\WAR\\SOT\\sozmem.mem", "MEM*");
  }
  // A session value of MEMTEST lets the test see whether reading the saved file overwrites it.
  xb::DeclarePublic("MEMTEST") = Value("sesji");
  AddGroup(10, "03_BA1", "WARSZAWA", "\\ZQ\\WAR\\SOT\\");
  AddGroup(11, "03_BA2", "WARSZAWA", "\\ZQ\\WAR\\SOT\\");
  AddGroup(12, "03_BA5", "WARSZAWA", "\\ZQ\\WAR\\SOT\\");
  StandOn(1);
  ds::Table cls(ds::kClass);
  cls.Order(1);
  // With SETCLASS on groups 10, 11 and 12 in turn, CreateReg('C') notes each group; the later 'A'
  // makes the registers.
  for (double n : {10, 11, 12}) {
    ASSERT_TRUE(cls.Seek(ds::Key(n)));
    CreateReg('C');
  }
  CreateReg('A');
  // Groups 10 and 11 share the code WAR001. Type S takes account 20105 from the saved file and
  // type Z gets 202. Group 12 gets no register row.
  EXPECT_EQ(Rows(ds::kDepts, {"DEPT", "TYPE", "CLASS", "BACCOUNT", "STATE", "NAME"}),
            (std::vector<std::string>{"WAR001|S|10|20105|O|            WARSZAWA", "WAR001|Z|11|202|O|            WARSZAWA"}));
  EXPECT_EQ(xb::FindVar("MEMTEST")->AsText(), "sesji");  // only the account is taken from the file
  xb::ReleaseVar("MEMTEST");
  // Noted groups are made once.
  CreateReg('A');
  // A second 'A' adds no rows.
  EXPECT_EQ(Rows(ds::kDepts, {"DEPT"}).size(), 2u);
}

TEST_F(VerifyTest, SetItemsFollowItsModules) {
  AddBranch(1, "WARSZAWA", "\\ZQ\\WAR\\");
  // Set 1 lists no module. Set 2 lists only module 9, which has no types, so VerifySet drops every
  // item of both sets and asks nothing.
  AddSet(1, "WARSZAWA", "Pusty", "");
  AddSet(2, "WARSZAWA", "Administrator", "9");
  AddItem(1, "03_BA1", 0);
  AddItem(1, "05_WAL", 0);
  AddItem(2, "05_WAL", 0);
  for (double set : {1, 2}) {
    StandOn(set);
    EXPECT_TRUE(VerifySet());
  }
  EXPECT_TRUE(Rows(ds::kItem, {"SET"}).empty());
  EXPECT_TRUE(questions.empty());
}

TEST_F(VerifyTest, CompleteDefaultDirectoriesBecomeGroupsWithoutQuestions) {
  AddBranch(1, "WARSZAWA", "\\ZQ\\WAR\\");
  AddSet(1, "WARSZAWA", "Księgi", "17");
  for (const char* type : {"17_KSI", "17_KIF", "05_WAL"})
    MakeComplete(DefaultGroupDir("\\ZQ\\WAR\\", *FindSetType(type)), type);
  StandOn(1);
  ASSERT_TRUE(VerifySet());
  EXPECT_TRUE(questions.empty()) << ::testing::PrintToString(questions);
  // 17_ARC needs no file: its directory is made and registered.
  std::vector<std::string> groups = {"1|05_WAL|WARSZAWA|\\ZQ\\WAR\\GM\\", "2|17_ARC|WARSZAWA|\\ZQ\\WAR\\KSI\\ARCH\\",
                                     "3|17_KIF|WARSZAWA|\\ZQ\\WAR\\EKRANY\\", "4|17_KSI|WARSZAWA|\\ZQ\\WAR\\KSI\\"};
  EXPECT_EQ(Rows(ds::kClass, {"CLASS", "TYPE", "NAME", "PATH"}), groups);
  EXPECT_TRUE(Exists("ZQ/WAR/KSI/ARCH"));
  EXPECT_EQ(Rows(ds::kItem, {"SET", "TYPE", "CLASS"}),
            (std::vector<std::string>{"1|17_KSI|4", "1|17_KIF|3", "1|17_ARC|2", "1|05_WAL|1"}));
  // A second run finds them by type and directory.
  StandOn(1);
  ASSERT_TRUE(VerifySet());
  // The second run finds the existing groups and registers none anew.
  EXPECT_EQ(Rows(ds::kClass, {"CLASS", "TYPE", "NAME", "PATH"}), groups);
}

TEST_F(VerifyTest, AllFurtherGroupsFilledFromOneTemplateSet) {
  AddBranch(1, "WZOR", "\\ZQ\\A\\");
  AddBranch(2, "NOWY", "\\ZQ\\B\\");
  AddSet(1, "WZOR", "Wzorcowy", "14 17");
  AddSet(2, "NOWY", "Nowy", "14 17");
  for (const char* type : {"17_KSI", "17_KIF", "05_WAL", "ST_DAT", "ZR_ST0"})
    MakeComplete(DefaultGroupDir("\\ZQ\\A\\", *FindSetType(type)), type);
  MakeFile("ZQ/A/EKRANY/{STKBFOR.dbf", "formularz");
  StandOn(1);
  ASSERT_TRUE(VerifySet());
  EXPECT_TRUE(questions.empty()) << ::testing::PrintToString(questions);
  // The new set: "Wybierz" and the only template set for the first group
  // (05_WAL), then "Wszystkie" for 17_KSI: ST_DAT follows without a question;
  // the shared form types take the template's groups.
  answers = {1, 1, 2};
  StandOn(2);
  ASSERT_TRUE(VerifySet());
  // Exactly three questions are asked; every other group of set 2 is filled without one.
  EXPECT_EQ(questions.size(), 3u) << ::testing::PrintToString(questions);
  for (const char* type : {"05_WAL", "17_KSI", "ST_DAT"})
    EXPECT_TRUE(FindFiles(DefaultGroupDir("\\ZQ\\B\\", *FindSetType(type)), FindSetType(type)->members)) << type;
  std::vector<std::string> items;
  ds::Table it(ds::kItem), cls(ds::kClass);
  it.Order(1);
  cls.Order(1);
  // Items are read from key 2 to the end of the table; set 2 is the highest set, so no test of SET
  // is needed to stop.
  for (it.Seek(ds::Key(2)); !it.Eof(); it.Skip()) {
    ASSERT_TRUE(cls.Seek(ds::Key(it.Num("CLASS")))) << it.Text("TYPE");
    items.push_back(it.Text("TYPE") + " " + RTrim(cls.Text("PATH")));
  }
  EXPECT_EQ(items, (std::vector<std::string>{"05_WAL \\ZQ\\B\\GM\\", "17_ARC \\ZQ\\B\\KSI\\ARCH\\", "17_KIF \\ZQ\\A\\EKRANY\\",
                                             "17_KSI \\ZQ\\B\\KSI\\", "QS_ALG \\ZQ\\B\\QORALG\\",
                                             "ST_ARC \\ZQ\\B\\ST\\ARCH\\", "ST_DAT \\ZQ\\B\\ST\\", "ZR_ST0 \\ZQ\\A\\EKRANY\\"}));
}

TEST_F(VerifyTest, LockedItemsFailTheRun) {
  AddBranch(1, "WARSZAWA", "\\ZQ\\WAR\\");
  AddSet(1, "WARSZAWA", "Księgi", "17");
  uint32_t rec = AddItem(1, "17_KSI", 0);
  // Another station holds a record of the items.
  ds::KeepSelection keep;
  xb::WorkAreas::Get().Select(100);
  // The second, shared open of SETITEMS under alias OTHER holds the lock on the item record rec.
  // VerifySet cannot then take that record.
  ASSERT_TRUE(xb::WorkAreas::Get().Use(false, "\\ZQ\\INSTAL\\SETITEMS.DBF", "OTHER", true, false));
  ASSERT_TRUE(xb::CurrentTable().LockRecord(rec, true));
  answer = 2;  // "Rezygnacja"
  StandOn(1);
  EXPECT_FALSE(VerifySet());
  // The run fails and the locked 17_KSI item stays.
  EXPECT_EQ(Rows(ds::kItem, {"TYPE"}), std::vector<std::string>{"17_KSI"});
}

}  // namespace
}  // namespace qor
