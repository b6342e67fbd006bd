// A structure upgrade killed at each of its file operations in turn: the next
// open finds the table whole (old or new structure, every record and memo,
// indexes that lead to the right records) under its name as it was spelled,
// and no file of the upgrade left anywhere.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "tables/tables_fixture.h"
#include "xbase/expr.h"

namespace qor {
namespace {

using xb::Value;

constexpr int kRecords = 3000;

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

Value Field(const char* name, const char* type, int width, const char* init = nullptr) {
  std::vector<Value> e = {Value(name), Value(type), Value(width), Value(0)};
  if (init) e.push_back(Value(xb::CompileBlock(init)));
  return Value::FromItems(std::move(e));
}

Value Desc(std::vector<Value> fields) {
  Value indexes = Value::FromItems({Value::FromItems({Value("TABA.NTX"), Value("STR(NR,6)"), Value(false), Value("")}),
                                    Value::FromItems({Value("TABB.NTX"), Value("NAME"), Value(false), Value("")})});
  return VexaPrepare(VexaFile(Value(251), Value("T"), Value(), Value("TAB.DBF"), Value(), Value(), indexes,
                              Value::FromItems(std::move(fields))),
                     Value(), Value(), Value("\\ZQ\\INSTAL\\"));
}

Value OldDesc() { return Desc({Field("NR", "N", 6), Field("NAME", "C", 12), Field("NOTE", "M", 10)}); }
Value NewDesc() { return Desc({Field("NAME", "C", 20, "\"*\"+TRIM(FIELD->NAME)"), Field("KOD", "C", 4, "\"k\"")}); }

std::string Note(int nr) { return std::string(200 + nr % 300, static_cast<char>('a' + nr % 26)) + std::to_string(nr); }

class DbfOpenSwapTest : public testing::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    EraseChecked();
    xb::DeclarePublic("PRNTF") = Value(0);
  }
  void TearDown() override {
    SetUpgradeStepHook(nullptr);
    TablesTest::TearDown();
  }

  // The old table with its indexes, every tenth record deleted (so the
  // copy's record numbers differ from the old ones), kept aside in OLD/.
  void MakeOld() {
    ASSERT_TRUE(DbfOpen(OldDesc(), "APX"));
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    for (int nr = 1; nr <= kRecords; ++nr) {
      a.Append();
      a.PutField(0, Value(nr));
      a.PutField(1, Value("N" + std::to_string(nr)));
      a.PutField(2, Value(Note(nr)));
      if (nr % 10 == 0) a.Delete();
    }
    a.Commit();
    xb::WorkAreas::Get().Close(251);
    std::filesystem::create_directories(root + "/OLD");
    for (auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL"))
      std::filesystem::copy_file(e.path(), root + "/OLD/" + e.path().filename().string());
  }
  void RestoreOld() {
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    for (auto& e : std::filesystem::directory_iterator(root + "/OLD"))
      std::filesystem::copy_file(e.path(), root + "/ZQ/INSTAL/" + e.path().filename().string());
  }

  // Runs the upgrade in a child killed before its step number kill (0: not
  // killed); the steps it went through.
  std::vector<std::string> UpgradeKilledAt(int kill, const Value& desc = NewDesc(), const char* mode = "PEX") {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(channel[0]);
      EraseChecked();
      int step = 0;
      SetUpgradeStepHook([&](const std::string& what) {
        std::string line = what + "\n";
        (void)!write(channel[1], line.data(), line.size());
        if (++step == kill) raise(SIGKILL);
      });
      _exit(DbfOpen(desc, mode) ? 0 : 1);
    }
    close(channel[1]);
    std::string steps;
    char buf[512];
    for (ssize_t n; (n = read(channel[0], buf, sizeof buf)) > 0;) steps.append(buf, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (kill == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> out;
    for (size_t at = 0, nl; (nl = steps.find('\n', at)) != std::string::npos; at = nl + 1)
      out.push_back(steps.substr(at, nl - at));
    return out;
  }

  // Opens the table as it stands (no structure check) and checks every
  // record, memo and index entry; "old" or "new" for its structure.
  std::string CheckWhole(const std::string& at) {
    SCOPED_TRACE(at);
    EXPECT_TRUE(DbfOpen(OldDesc(), "SX")) << (questions.empty() ? "" : questions.back());
    xb::WorkArea* a = xb::WorkAreas::Get().Area(251);
    if (!a) return "unopened";
    const bool upgraded = a->FieldIndex("KOD") >= 0;
    const int name = a->FieldIndex("NAME"), note = a->FieldIndex("NOTE"), nr_field = a->FieldIndex("NR");
    int live = 0;
    for (int nr = 1; nr <= kRecords; ++nr) live += nr % 10 != 0;
    EXPECT_EQ(a->OrderCount(), 2);
    // Order 1 (NR): every live record once, in order, each with its own name and memo.
    a->SetControllingOrder(1);
    int seen = 0, expect = 0, bad = 0;
    for (a->GoTop(); !a->Eof(); a->Skip(1)) {
      do ++expect;
      while (expect % 10 == 0);
      ++seen;
      const int nr = static_cast<int>(a->GetField(nr_field).AsNumber());
      const std::string want_name = upgraded ? "*N" + std::to_string(nr) : "N" + std::to_string(nr);
      if (nr != expect || Trimmed(a->GetField(name).AsText()) != want_name || a->GetField(note).AsText() != Note(nr))
        ++bad;
    }
    EXPECT_EQ(seen, live);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(a->LastRec(), upgraded ? static_cast<uint32_t>(live) : static_cast<uint32_t>(kRecords));
    // Order 2 (NAME) leads to the record of its key.
    a->SetControllingOrder(2);
    seen = 0;
    bad = 0;
    for (a->GoTop(); !a->Eof(); a->Skip(1), ++seen) {
      std::string n = Trimmed(a->GetField(name).AsText());
      if (n != (upgraded ? "*N" : "N") + std::to_string(static_cast<int>(a->GetField(nr_field).AsNumber()))) ++bad;
    }
    EXPECT_EQ(seen, live);
    EXPECT_EQ(bad, 0);
    xb::WorkAreas::Get().Close(251);
    // Nothing of the upgrade is left.
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL")) {
      std::string f = e.path().filename();
      if (f != "TAB.DBF" && f != "TAB.DBT" && f != "TABA.NTX" && f != "TABB.NTX") left.push_back(f);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>{});
    return upgraded ? "new" : "old";
  }

  // The "$" files anywhere under the root (the working directories too).
  std::vector<std::string> ScratchLeft() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.path().filename().string()[0] == '$') out.push_back(e.path().string().substr(root.size()));
    return out;
  }
};

TEST_F(DbfOpenSwapTest, UpgradeKilledBeforeAnyFileOperationLeavesTheTableWhole) {
  MakeOld();
  const std::vector<std::string> steps = UpgradeKilledAt(0);
  ASSERT_GE(steps.size(), 12u);
  EXPECT_EQ(CheckWhole("not killed"), "new");
  int old_seen = 0, new_seen = 0;
  for (size_t kill = 1; kill <= steps.size(); ++kill) {
    RestoreOld();
    EraseChecked();
    UpgradeKilledAt(static_cast<int>(kill));
    std::string outcome = CheckWhole("killed before " + steps[kill - 1]);
    (outcome == "new" ? new_seen : old_seen)++;
    ASSERT_FALSE(HasFatalFailure());
  }
  // Killed early the old table stands, killed once the swap began the new one.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

// A table named with its directory in its file name and spelled in lower case,
// without memo or index, as the change register's: the upgrade's scratch
// files stand beside the table (not in the working directory of the program
// that died), so a program working elsewhere finishes the swap, and the table
// keeps its name as spelled.
TEST_F(DbfOpenSwapTest, ATableNamedWithItsDirectoryIsFinishedFromAnotherWorkingDirectory) {
  auto desc = [](bool upgraded) {
    std::vector<Value> fields = {Field("NAZWAZB", "C", 8)};
    if (upgraded) fields.push_back(Field("PO", "C", 40, "\"p\"+TRIM(FIELD->NAZWAZB)"));
    return Value::FromItems({Value(251), Value("RZ"), Value(""), Value(""), Value("\\zq\\instal\\REJ.dbf"), Value(),
                             Value(), Value::NewArray(), Value::FromItems(std::move(fields))});
  };
  auto make_old = [&] {
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    ASSERT_TRUE(xb::DbfTable::Create(Install("REJ.dbf"), {{"NAZWAZB", 'C', 8, 0}}).ok());
    xb::WorkAreas::Get().Select(251);
    ASSERT_TRUE(xb::WorkAreas::Get().Use(false, "\\ZQ\\INSTAL\\REJ.DBF", "OLD", false, false));
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    for (int nr = 1; nr <= 50; ++nr) {
      a.Append();
      a.PutField(0, Value("r" + std::to_string(nr)));
    }
    a.Commit();
    xb::WorkAreas::Get().Close(251);
  };
  make_old();
  const std::vector<std::string> steps = UpgradeKilledAt(0, desc(true), "EP");
  ASSERT_GE(steps.size(), 11u);
  const std::string home = std::filesystem::current_path();
  std::filesystem::create_directories(root + "/OTHER");
  for (size_t kill = 0; kill <= steps.size(); ++kill) {
    SCOPED_TRACE(kill ? "killed before " + steps[kill - 1] : "not killed");
    make_old();
    EraseChecked();
    UpgradeKilledAt(static_cast<int>(kill), desc(true), "EP");
    std::filesystem::current_path(root + "/OTHER");
    EraseChecked();
    bool opened = DbfOpen(desc(true), "EP");
    std::filesystem::current_path(home);
    ASSERT_TRUE(opened) << (questions.empty() ? "" : questions.back());
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    EXPECT_EQ(a.LastRec(), 50u);
    a.GoTo(50);
    EXPECT_EQ(Trimmed(a.GetField(a.FieldIndex("PO")).AsText()), "pr50");
    xb::WorkAreas::Get().Close(251);
    EXPECT_EQ(InstallFiles(), std::vector<std::string>{"REJ.dbf"});
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>{});
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A journal held by a live upgrade (its process stopped in the middle of the
// swap) is waited on like a table in use, and nothing is touched meanwhile.
TEST_F(DbfOpenSwapTest, AnUpgradeUnderWayIsWaitedOnNotUndone) {
  MakeOld();
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(go[1]);
    EraseChecked();
    SetUpgradeStepHook([&](const std::string& what) {
      if (what.rfind("rename ", 0) == 0 && what.find(".DBF") != std::string::npos && what.find("$") != std::string::npos) {
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1);
      }
    });
    _exit(DbfOpen(NewDesc(), "PEX") ? 0 : 1);
  }
  close(ready[1]);
  close(go[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);  // stopped with the old table moved aside
  EXPECT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
  xb::DeclarePublic("PRNTF") = Value(1);
  EXPECT_FALSE(DbfOpen(OldDesc(), "APX"));
  ASSERT_FALSE(questions.empty());
  EXPECT_NE(questions.back().find("(DOS 32)"), std::string::npos) << questions.back();
  EXPECT_FALSE(std::filesystem::exists(Install("TAB.DBF")));  // not made anew
  (void)!write(go[1], "g", 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  questions.clear();
  EXPECT_EQ(CheckWhole("after the upgrade ended"), "new");
}

}  // namespace
}  // namespace qor
