// A structure upgrade killed at each of its file operations in turn: the next
// open finds the table whole (old or new structure, every record and memo,
// indexes that lead to the right records) under its name as it was spelled,
// and no file of the upgrade left anywhere.
//
// The kill points are the upgrade's own steps (as its step hook names them),
// every rename and unlink system call it makes (as a trace of its system
// calls shows them, whichever code makes them), and halfway through the copy
// and through each index build.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "tables/swap.h"
#include "tables/tables_fixture.h"
#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/syscall_trap.h"

namespace qor {
namespace {

using xb::Value;

constexpr int kRecords = 3000;

using testing::Field;
using testing::Trimmed;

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

using xb::testing::TrapFileOperations;

// The file system as an upgrade meets it: with no-replace renames; without
// them (as on NFS), with hard links in their place; without either.
enum class Renames { kNoReplace, kLinks, kNeither };

// Makes the calling process meet the file system so (kNoReplace: as it is).
bool MeetRenames(Renames renames) {
  return renames == Renames::kNoReplace || xb::testing::WithoutNoReplaceRenames(renames == Renames::kLinks);
}

// Where a child running the upgrade dies: before its n-th step (as the step
// hook names them) or n-th rename or unlink, or at the first progress call of
// a box whose title begins with `title` once `fraction` of its total is done.
struct KillPoint {
  enum Kind { kNone, kStep, kFileOperation, kProgress } kind = kNone;
  int n = 0;
  std::string title;
  double fraction = 0;
  std::string what;  // for the trace
};

// What a child went through: its steps and its renames and unlinks, in order.
struct UpgradeTrace {
  std::vector<std::string> steps, files;
  bool killed = false;
  bool untrapped = false;  // the kernel refused to stop its file operations (files is empty)
};

// Every kill point of a traced upgrade, with the progress boxes given.
std::vector<KillPoint> KillPointsOf(const UpgradeTrace& trace,
                                    const std::vector<std::pair<std::string, double>>& progress) {
  std::vector<KillPoint> out;
  for (size_t i = 0; i < trace.steps.size(); ++i)
    out.push_back({KillPoint::kStep, static_cast<int>(i + 1), "", 0, "killed before step " + trace.steps[i]});
  for (size_t i = 0; i < trace.files.size(); ++i)
    out.push_back({KillPoint::kFileOperation, static_cast<int>(i + 1), "", 0, "killed before " + trace.files[i]});
  for (const auto& [title, fraction] : progress)
    out.push_back({KillPoint::kProgress, 0, title, fraction,
                   "killed in " + title + " at " + std::to_string(static_cast<int>(fraction * 100)) + "%"});
  return out;
}

// The scratch base t an upgrade killed at the kill point had claimed without
// its journal recording the claim yet ("" for none): it died before the
// journal write that follows its claim. Its empty files of t stay, as no
// journal proves them its own (see tables/swap.h, rule 7).
std::string UnrecordedClaim(const UpgradeTrace& trace, const KillPoint& kill) {
  const size_t n = static_cast<size_t>(kill.n);
  if (kill.kind != KillPoint::kStep || n < 2 || n > trace.steps.size() || trace.steps[n - 1] != "write journal" ||
      trace.steps[n - 2].rfind("claim ", 0) != 0)
    return "";
  return trace.steps[n - 2].substr(6);
}

// The step of the swap that gives the copy the table's name: the old table
// and memo are aside by then, and no file has their names.
bool MovesTheCopyIn(const std::string& step) {
  return step.rfind("rename ", 0) == 0 && step.find('$') != std::string::npos &&
         step.size() > 4 && step.compare(step.size() - 4, 4, ".DBF") == 0;
}

Value NewMemoDesc();

// A table in \ZQ\INSTAL\ without index: NR, NOTE (memo) and, upgraded, KOD.
Value SmallDesc(const char* file, bool upgraded, bool memo) {
  std::vector<Value> fields = {Field("NR", "N", 6)};
  if (memo) fields.push_back(Field("NOTE", "M", 10));
  if (upgraded) fields.push_back(Field("KOD", "C", 4, "\"k\""));
  return VexaPrepare(VexaFile(Value(251), Value("T"), Value(), Value(file), Value(), Value(), Value::NewArray(),
                              Value::FromItems(std::move(fields))),
                     Value(), Value(), Value("\\ZQ\\INSTAL\\"));
}

// Makes the table of desc with records 1 to n, each with its memo text.
void FillSmall(const Value& desc, int n) {
  EraseChecked();
  ASSERT_TRUE(DbfOpen(desc, "APEX"));
  xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
  const int note = a.FieldIndex("NOTE");
  for (int nr = 1; nr <= n; ++nr) {
    a.Append();
    a.PutField(0, Value(nr));
    if (note >= 0) a.PutField(note, Value(Note(nr)));
  }
  a.Commit();
  xb::WorkAreas::Get().Close(251);
}

// What an open of desc (upgrading the table where it is not up to date)
// finds: "n records" where record r is number r with its memo text, or what
// is wrong.
std::string SmallRecords(const Value& desc, const std::vector<std::string>& questions) {
  EraseChecked();
  if (!DbfOpen(desc, "PEX")) return "unopened: " + (questions.empty() ? std::string() : questions.back());
  xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
  const int note = a.FieldIndex("NOTE"), kod = a.FieldIndex("KOD");
  int bad = 0;
  for (uint32_t r = 1; r <= a.LastRec(); ++r) {
    a.GoTo(r);
    bad += a.GetField(0).AsNumber() != r || (note >= 0 && a.GetField(note).AsText() != Note(static_cast<int>(r))) ||
           kod < 0;
  }
  const uint32_t n = a.LastRec();
  xb::WorkAreas::Get().Close(251);
  return bad ? std::to_string(bad) + " wrong of " + std::to_string(n) : std::to_string(n) + " records";
}

// Runs the upgrade to desc in a child killed before the first step `at`
// accepts; whether it was.
bool UpgradeKilledBefore(const Value& desc, const std::function<bool(const std::string&)>& at) {
  const pid_t pid = xb::testing::Spawn([&] {
    EraseChecked();
    SetUpgradeStepHook([&](const std::string& what) {
      if (at(what)) raise(SIGKILL);
    });
    return DbfOpen(desc, "PEX") ? 0 : 1;
  });
  return xb::testing::WaitFor(pid) == 128 + SIGKILL;
}

// An upgrade to NewDesc (or desc) in a child, stopped before the first step
// `at` accepts until Resume.
struct PausedUpgrade {
  pid_t pid = -1;
  int ready = -1, go = -1;
  bool resumed = false;

  void Start(const std::function<bool(const std::string&)>& at, const Value& desc = NewDesc()) {
    int r[2], g[2];
    ASSERT_EQ(pipe(r), 0);
    ASSERT_EQ(pipe(g), 0);
    pid = fork();
    if (pid == 0) {
      close(r[0]);
      close(g[1]);
      EraseChecked();
      SetUpgradeStepHook([&](const std::string& what) {
        char c = 'r';
        if (!at(what)) return;
        (void)!write(r[1], &c, 1);
        (void)!read(g[0], &c, 1);
      });
      _exit(DbfOpen(desc, "PEX") ? 0 : 1);
    }
    close(r[1]);
    close(g[0]);
    ready = r[0];
    go = g[1];
    char c = 0;
    ASSERT_EQ(read(ready, &c, 1), 1) << "the upgrade ended before its step";
  }
  void Resume() {
    if (go >= 0 && !resumed) resumed = write(go, "g", 1) == 1;
  }
  // Lets it go on to the next step `at` accepts: false when it ended first.
  bool Next() {
    char c = 'g';
    return write(go, &c, 1) == 1 && read(ready, &c, 1) == 1;
  }
  // Lets it go on and waits for its end: true when it succeeded.
  bool Finish() {
    Resume();
    int status = 0;
    waitpid(pid, &status, 0);
    for (int fd : {ready, go}) close(fd);
    pid = ready = go = -1;
    resumed = false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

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

  // RAP.EDY's upgrade killed where its journal now says, turned into what
  // an earlier version's would have left there: RAP.DBF's memo, standing at
  // from, taken for RAP.EDY's and moved aside with it (or not yet, where the
  // copy has not begun to take the names), the journal under the name that
  // version gave it (RAP.$$J). Where the memo then stands.
  std::string EarlierVersionTookRapMemo(const std::string& from, bool aside);

  // RAP.EDY's upgrade to desc killed before the first step `at` accepts, run
  // with RAP.DBF and its memo out of its way (an upgrade never gives RAP.EDY
  // a memo under the name RAP.DBF says is its own): RAP.DBF back after it,
  // its memo left at RAP.DBT.away. Whether it was killed.
  bool UpgradeKilledWithRapAway(const Value& desc, const std::function<bool(const std::string&)>& at) {
    std::filesystem::rename(Install("RAP.DBF"), Install("RAP.DBF.away"));
    std::filesystem::rename(Install("RAP.DBT"), Install("RAP.DBT.away"));
    const bool killed = UpgradeKilledBefore(desc, at);
    std::filesystem::rename(Install("RAP.DBF.away"), Install("RAP.DBF"));
    return killed;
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

  // Runs the upgrade in a child that dies at the kill point (none: it runs
  // to its end); what it went through.
  UpgradeTrace UpgradeKilledAt(const KillPoint& point, const Value& desc = NewDesc(), const char* mode = "PEX",
                              Renames renames = Renames::kNoReplace) {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(channel[0]);
      auto say = [fd = channel[1]](const std::string& line) { (void)!write(fd, line.data(), line.size()); };
      EraseChecked();
      // The index builds sort in runs written to a file of their own, made
      // in a directory under the root, so that a kill leaving it is seen.
      std::filesystem::create_directories(root + "/tmp");
      setenv("TMPDIR", (root + "/tmp").c_str(), 1);
      setenv("QORADM_INDEX_MEMORY", "16K", 1);
      if (!MeetRenames(renames)) _exit(3);
      int step = 0;
      SetUpgradeStepHook([&](const std::string& what) {
        say("step " + what + "\n");
        if (point.kind == KillPoint::kStep && ++step == point.n) raise(SIGKILL);
      });
      xb::RegisterFunction("ODOMETER1", [&](xb::Args& a) {
        if (point.kind == KillPoint::kProgress && a[0].AsText().rfind(point.title, 0) == 0 &&
            a[3].AsNumber() >= point.fraction * a[2].AsNumber())
          raise(SIGKILL);
        return Value();
      });
      std::atomic<int> operations{0};
      const std::string drop = root + "/";
      if (!TrapFileOperations([&](const std::string& what) {
            std::string line = what;
            for (size_t at; (at = line.find(drop)) != std::string::npos;) line.erase(at, drop.size());
            say("file " + line + "\n");
            if (point.kind == KillPoint::kFileOperation && ++operations == point.n) kill(getpid(), SIGKILL);
          }))
        say("untrapped\n");
      _exit(DbfOpen(desc, mode) ? 0 : 1);
    }
    close(channel[1]);
    std::string lines;
    char buf[512];
    for (ssize_t n; (n = read(channel[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    UpgradeTrace out;
    for (size_t at = 0, nl; (nl = lines.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = lines.substr(at, nl - at);
      if (line.rfind("step ", 0) == 0) out.steps.push_back(line.substr(5));
      else if (line.rfind("file ", 0) == 0) out.files.push_back(line.substr(5));
      else if (line == "untrapped") out.untrapped = true;
    }
    out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (point.kind == KillPoint::kNone) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    if (out.untrapped && point.kind == KillPoint::kNone)
      std::printf("note: the kernel refused to stop renames and unlinks; their kill points are left out\n");
    return out;
  }

  // Opens the table as it stands (no structure check) and checks every
  // record, memo and index entry; "old" or "new" for its structure. claimed:
  // the base t of the empty files an upgrade left claimed (UnrecordedClaim).
  std::string CheckWhole(const std::string& at, const std::string& claimed = "") {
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
    // Nothing of the upgrade is left, but the empty files of t it claimed.
    std::vector<std::string> files = InstallFiles(), scratch = ScratchLeft();
    TakeOutClaimed(&files, "", claimed);
    TakeOutClaimed(&scratch, "/ZQ/INSTAL/", claimed);
    EXPECT_EQ(files, (std::vector<std::string>{"TAB.DBF", "TAB.DBT", "TABA.NTX", "TABB.NTX"}));
    EXPECT_EQ(scratch, std::vector<std::string>{});
    return upgraded ? "new" : "old";
  }

  // Takes the empty files of t claimed (t.DBF, and t.DBT where it stands)
  // out of names, which give them after the prefix dir.
  void TakeOutClaimed(std::vector<std::string>* names, const std::string& dir, const std::string& claimed) const {
    if (claimed.empty()) return;
    EXPECT_TRUE(std::filesystem::exists(Install(claimed + ".DBF"))) << claimed;
    std::erase_if(*names, [&](const std::string& name) {
      for (const char* ext : {".DBF", ".DBT"})
        if (name == dir + claimed + ext) return std::filesystem::file_size(Install(claimed + ext)) == 0;
      return false;
    });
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
  const UpgradeTrace trace = UpgradeKilledAt({});
  ASSERT_GE(trace.steps.size(), 12u);
  // The old indexes erased, the table and memo moved aside, the copy's put in
  // their place, the old ones and the journal erased.
  if (!trace.untrapped) {
    ASSERT_GE(trace.files.size(), 9u);
  }
  EXPECT_EQ(CheckWhole("not killed"), "new");
  int old_seen = 0, new_seen = 0;
  for (const KillPoint& kill :
       KillPointsOf(trace, {{"Reorganizacja", 0.5}, {"Indeksowanie", 0.25}, {"Indeksowanie", 0.75}})) {
    RestoreOld();
    EraseChecked();
    EXPECT_TRUE(UpgradeKilledAt(kill).killed) << kill.what;
    std::string outcome = CheckWhole(kill.what, UnrecordedClaim(trace, kill));
    (outcome == "new" ? new_seen : old_seen)++;
    ASSERT_FALSE(HasFatalFailure());
  }
  // Killed early the old table stands, killed once the swap began the new one.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

// On a file system without no-replace renames (NFS) each rename of the swap
// is a hard link and an erase: killed between the two, the file has both
// names, and the next open finishes (or undoes) the swap all the same.
TEST_F(DbfOpenSwapTest, UpgradeKilledAtAnyFileOperationWithoutNoReplaceRenamesLeavesTheTableWhole) {
  MakeOld();
  const UpgradeTrace trace = UpgradeKilledAt({}, NewDesc(), "PEX", Renames::kLinks);
  if (trace.untrapped) GTEST_SKIP() << "the kernel refused to stop renames and unlinks";
  EXPECT_EQ(CheckWhole("not killed"), "new");
  int links = 0, between = 0;
  for (size_t i = 0; i < trace.files.size(); ++i) {
    links += trace.files[i].rfind("link ", 0) == 0;
    // Killed before the erase that follows a link: both names stand.
    const bool after_link = i > 0 && trace.files[i - 1].rfind("link ", 0) == 0;
    between += after_link;
    RestoreOld();
    EraseChecked();
    const KillPoint kill{KillPoint::kFileOperation, static_cast<int>(i + 1), "", 0, "killed before " + trace.files[i]};
    EXPECT_TRUE(UpgradeKilledAt(kill, NewDesc(), "PEX", Renames::kLinks).killed) << kill.what;
    CheckWhole(kill.what);
    ASSERT_FALSE(HasFatalFailure());
  }
  // The table and memo aside, the copy and its memo in their place.
  EXPECT_GE(links, 4);
  EXPECT_GE(between, 4);
}

// Without no-replace renames (NFS) the upgrade moves the table and its memo
// aside by a link and an erase of the old name, and NFS may answer an erase
// sent again after its answer was lost "not found" though it was done. The
// old name erased just before the upgrade's own erase of it: the file is
// aside all the same, and the upgrade goes on to its end with every record
// and memo.
TEST_F(DbfOpenSwapTest, AnEraseAnsweredNotFoundAfterAMoveAsideLinkedLeavesTheTableWhole) {
  struct Case {
    const char* what;
    const char* name;  // moved aside
  } cases[] = {{"the table moved aside", "TAB.DBF"}, {"the memo moved aside", "TAB.DBT"}};
  MakeOld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOld();
    EraseChecked();
    const std::string name = Install(c.name);
    // The erase of the name after its link to the scratch name.
    bool linked = false;
    const int rc = xb::testing::StoppedAtCall(
        xb::testing::FileOperationCalls(),
        [&](const std::string& what) {
          linked |= what.rfind("link " + name + " -> ", 0) == 0;
          return linked && what == "unlink " + name;
        },
        [&] {
          if (!MeetRenames(Renames::kLinks)) return 77;
          EraseChecked();
          return DbfOpen(NewDesc(), "PEX") ? 0 : 1;
        },
        [&] { std::filesystem::remove(name); });
    if (rc == -1 || rc == 77) GTEST_SKIP() << "the kernel refused the child's filters";
    ASSERT_NE(rc, 90) << "the upgrade never moved " << c.name << " aside";
    EXPECT_EQ(rc, 0) << "the upgrade failed";
    EXPECT_EQ(CheckWhole(c.what), "new");
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The swap's erase of the old table or memo once the copy has the names,
// answered "not found" though it was done (NFS sends it again when its
// answer is lost; here the file is erased just before it): the erase is
// made, and the upgrade succeeds.
TEST_F(DbfOpenSwapTest, AnEraseOfWhatTheCopySupersedesAnsweredNotFoundIsMade) {
  MakeOld();
  for (const char* ext : {".$$F", ".$$T"}) {
    SCOPED_TRACE(ext);
    RestoreOld();
    EraseChecked();
    // The file the child stands before erasing, found here by its extension.
    auto erase_it = [&] {
      int gone = 0;
      for (const auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL"))
        if (e.path().filename().string().ends_with(ext)) gone += std::filesystem::remove(e.path());
      EXPECT_EQ(gone, 1);
    };
    const int rc = xb::testing::StoppedAtCall(
        xb::testing::FileOperationCalls(),
        [&](const std::string& what) { return what.starts_with("unlink ") && what.ends_with(ext); },
        [&] {
          EraseChecked();
          return DbfOpen(NewDesc(), "PEX") ? 0 : 1;
        },
        erase_it);
    if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's calls";
    ASSERT_NE(rc, 90) << "the upgrade never erased its " << ext;
    EXPECT_EQ(rc, 0) << "the upgrade said it failed";
    EXPECT_FALSE(std::filesystem::exists(Install("TAB.DBF.$$J")));
    EXPECT_EQ(CheckWhole(ext), "new");
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The same erase answered "not found", and in the moment after it another
// station makes a new empty table under the name it found empty (as an open
// that makes a missing table does): the old name now leads to another file,
// the new one to the table moved aside. The move is made all the same; the
// upgrade goes on (the empty table, holding nothing, makes way for the copy)
// and every record stays, rather than the table being left under t.$$F with
// no journal naming it.
TEST_F(DbfOpenSwapTest, AnEraseAnsweredNotFoundWhileAnotherMakesTheNameAgainLeavesTheTableWhole) {
  MakeOld();
  const std::string empty = root + "/EMPTY.DBF";
  ASSERT_TRUE(xb::DbfTable::Create(empty, {{"NR", 'N', 6, 0}}).ok());
  const std::string name = Install("TAB.DBF");
  // The child stops at its erase of the name after the link aside ('e'),
  // and at its first look at the name after that erase ('l'); this process
  // erases the table's name, then makes the new table.
  xb::testing::Channel stopped, go;
  const pid_t pid = xb::testing::Spawn([&] {
    if (!MeetRenames(Renames::kLinks)) return 77;
    std::atomic<int> state{0};  // 0: before the link aside; 1: linked; 2: erase answered; 3: name made again
    std::vector<int> calls = xb::testing::FileOperationCalls();
    calls.push_back(__NR_newfstatat);
#ifdef __NR_statx
    calls.push_back(__NR_statx);
#endif
    if (!xb::testing::AnswerSystemCalls(calls, [&](const seccomp_data& call) {
          bool look = call.nr == __NR_newfstatat;
#ifdef __NR_statx
          look = look || call.nr == __NR_statx;
#endif
          if (look) {
            if (state == 2 && xb::testing::CallText(call.args[1]) == name) {
              stopped.Send('l');
              go.Receive();
              state = 3;
            }
            return 0;
          }
          const std::string what = xb::testing::DescribeCall(call);
          if (state == 0 && what.starts_with("link " + name + " -> ")) state = 1;
          if (state == 1 && what == "unlink " + name) {
            stopped.Send('e');
            go.Receive();  // erased meanwhile: the first erase, whose answer was lost
            state = 2;
            return ENOENT;
          }
          return 0;
        }))
      return 77;
    EraseChecked();
    const bool upgraded = DbfOpen(NewDesc(), "PEX");
    return state != 3 ? 90 : upgraded ? 0 : 1;
  });
  stopped.CloseWrite();
  for (char c; (c = stopped.Receive()) != 0;) {
    if (c == 'e') std::filesystem::remove(name);
    if (c == 'l') std::filesystem::copy_file(empty, name);
    go.Send('g');
  }
  const int rc = xb::testing::WaitFor(pid);
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filters";
  ASSERT_NE(rc, 90) << "the name was never made again after the erase";
  EXPECT_EQ(rc, 0) << "the upgrade failed";
  EXPECT_EQ(CheckWhole("the name made again"), "new");
}

// What reaches the disk as body runs in a child (TraceInChild): the writes,
// the syncs, and the renames, links and erases of files, with the paths
// under root given from root ("/ZQ/INSTAL/TAB.DBF").
std::vector<std::string> DiskTrace(
    const std::string& root, const std::function<int(const std::function<void(const std::string&)>&)>& body) {
  std::vector<int> calls = xb::testing::FileOperationCalls();
  for (int nr : xb::testing::WriteCalls()) calls.push_back(nr);
  for (int nr : xb::testing::SyncCalls()) calls.push_back(nr);
  std::vector<std::string> trace = xb::testing::TraceInChild(calls, body);
  const std::string canonical_root = std::filesystem::canonical(root).string();
  for (std::string& line : trace)
    for (const std::string& prefix : {canonical_root, root})
      for (size_t at; (at = line.find(prefix + "/")) != std::string::npos;) line.erase(at, prefix.size());
  return trace;
}

// A power loss keeps whatever reached the disk, in any order: each step of
// the upgrade is synced before the step that relies on it. The journal (and
// its name) and the copy before the old table is moved aside; the directory
// after each move aside, the table's (with a memo or without) and its
// memo's, before the copy takes the names; the journal again once the undo
// mark is off and the copy before it takes the table's names; the directory
// once the copy has them, before the old table, its memo or the journal is
// erased; and once those are erased, before the journal is.
TEST_F(DbfOpenSwapTest, EachStepOfTheUpgradeIsOnTheDiskBeforeTheNextReliesOnIt) {
  struct Case {
    const char* what;
    bool memo;
  } cases[] = {{"a table with a memo", true}, {"a table without a memo", false}};
  const Value plain_old = SmallDesc("TAB.DBF", false, false), plain_new = SmallDesc("TAB.DBF", true, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    if (c.memo) {
      MakeOld();
    } else {
      FillSmall(plain_old, 20);
    }
    std::vector<std::string> trace = DiskTrace(root, [&](const auto&) {
      EraseChecked();
      return DbfOpen(c.memo ? NewDesc() : plain_new, "PEX") ? 0 : 1;
    });
    if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
    ASSERT_EQ(trace.back(), "exit 0");
    const std::string dir = "/ZQ/INSTAL", journal = dir + "/TAB.DBF.$$J";
    size_t aside = std::string::npos;
    for (size_t i = 0; i < trace.size() && aside == std::string::npos; ++i)
      if (trace[i].starts_with("rename " + dir + "/TAB.DBF -> " + dir + "/$") && trace[i].ends_with(".$$F")) aside = i;
    ASSERT_NE(aside, std::string::npos);
    const size_t arrow = trace[aside].find(" -> ") + 4;
    const std::string t = trace[aside].substr(arrow, trace[aside].size() - arrow - 4);  // no ".$$F"
    using xb::testing::Find;
    using xb::testing::SyncedBetween;
    using xb::testing::SyncedSinceWritten;
    // Before the old table is moved aside.
    EXPECT_TRUE(SyncedSinceWritten(trace, journal, aside));
    EXPECT_TRUE(SyncedBetween(trace, dir, Find(trace, "write " + journal), aside)) << "the journal's name";
    EXPECT_TRUE(SyncedSinceWritten(trace, t + ".DBF", aside));
    if (c.memo) {
      EXPECT_TRUE(SyncedSinceWritten(trace, t + ".DBT", aside));
    }
    // Before the copy takes the names: the journal without the undo mark,
    // the copy, and each move aside.
    const size_t copy_in = Find(trace, "rename " + t + ".DBF -> " + dir + "/TAB.DBF", aside);
    ASSERT_NE(copy_in, std::string::npos);
    EXPECT_TRUE(SyncedSinceWritten(trace, journal, copy_in)) << "the undo mark taken off";
    EXPECT_TRUE(SyncedSinceWritten(trace, t + ".DBF", copy_in));
    EXPECT_TRUE(SyncedBetween(trace, dir, aside, copy_in)) << "the table's move aside";
    size_t named = copy_in;
    std::vector<std::string> erased = {t + ".$$F"};
    if (c.memo) {
      const size_t memo_aside = Find(trace, "rename " + dir + "/TAB.DBT -> " + t + ".$$T", aside);
      const size_t memo_in = Find(trace, "rename " + t + ".DBT -> " + dir + "/TAB.DBT", aside);
      ASSERT_NE(memo_aside, std::string::npos);
      ASSERT_NE(memo_in, std::string::npos);
      EXPECT_TRUE(SyncedBetween(trace, dir, memo_aside, copy_in)) << "the memo's move aside";
      EXPECT_TRUE(SyncedSinceWritten(trace, t + ".DBT", memo_in));
      named = std::max(copy_in, memo_in);
      erased.push_back(t + ".$$T");
    }
    // Before what the copy supersedes, and the journal, is erased; and
    // those erases before the journal's.
    const size_t journal_gone = Find(trace, "unlink " + journal, named);
    ASSERT_NE(journal_gone, std::string::npos);
    EXPECT_TRUE(SyncedBetween(trace, dir, named, journal_gone));
    for (const std::string& file : erased) {
      SCOPED_TRACE("unlink " + file);
      const size_t at = Find(trace, "unlink " + file, named);
      ASSERT_NE(at, std::string::npos);
      EXPECT_TRUE(SyncedBetween(trace, dir, named, at));
      EXPECT_TRUE(SyncedBetween(trace, dir, at, journal_gone)) << "the erase before the journal's";
    }
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The open that finishes (or undoes) the swap of an upgrade that died keeps
// the same order: the copy, which the dead upgrade may have left unsynced,
// is synced before it takes the names, and the names once the files have
// them, before the files they supersede and the journal are erased.
TEST_F(DbfOpenSwapTest, AnOpenCarryingOnADeadUpgradesSwapSyncsEachStepBeforeTheNext) {
  struct Case {
    const char* what;
    bool (*killed_before)(const std::string& step);
    bool undone;
    bool memo_back;  // the memo's move aside lost (a journal of an earlier version, written in place)
  } cases[] = {
      {"killed before the copy takes the name: finished", MovesTheCopyIn, false, false},
      {"killed before the table moved aside is checked: undone",
       [](const std::string& step) { return step.starts_with("check "); }, true, false},
      {"killed before the copy takes the name, the memo's move aside lost: finished", MovesTheCopyIn, false, true},
  };
  MakeOld();
  const UpgradeTrace full = UpgradeKilledAt({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOld();
    EraseChecked();
    const auto at = std::find_if(full.steps.begin(), full.steps.end(), c.killed_before);
    ASSERT_NE(at, full.steps.end());
    ASSERT_TRUE(UpgradeKilledAt({KillPoint::kStep, static_cast<int>(at - full.steps.begin()) + 1, "", 0, ""}).killed);
    if (c.memo_back) {
      for (auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL"))
        if (e.path().extension() == ".$$T") std::filesystem::rename(e.path(), Install("TAB.DBT"));
      ASSERT_TRUE(std::filesystem::exists(Install("TAB.DBT")));
    }
    std::vector<std::string> trace = DiskTrace(root, [&](const auto& note) {
      note("open");
      EraseChecked();
      const bool opened = DbfOpen(OldDesc(), "SX");
      xb::WorkAreas::Get().Close(251);
      return opened ? 0 : 1;
    });
    if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
    ASSERT_EQ(trace.back(), "exit 0");
    const std::string dir = "/ZQ/INSTAL", journal = dir + "/TAB.DBF.$$J";
    // The renames that give the table's names back: the copy's, or the old table's.
    std::vector<size_t> named;
    std::string t;
    for (size_t i = 0; i < trace.size(); ++i)
      if (trace[i].starts_with("rename " + dir + "/$") && trace[i].find(" -> " + dir + "/TAB.") != std::string::npos) {
        named.push_back(i);
        t = trace[i].substr(7, trace[i].find('.', 7 + dir.size()) - 7);
      }
    ASSERT_EQ(named.size(), 2u);  // the table and its memo
    if (!c.undone) {
      for (const size_t rename : named) {
        const std::string copy = trace[rename].substr(7, trace[rename].find(" -> ") - 7);
        EXPECT_TRUE(xb::testing::SyncedBetween(trace, copy, 0, rename)) << trace[rename];
      }
    }
    if (c.memo_back) {
      // Moved aside again, and that on the disk before the copy takes the name.
      const size_t memo_aside = xb::testing::Find(trace, "rename " + dir + "/TAB.DBT -> " + t + ".$$T");
      ASSERT_NE(memo_aside, std::string::npos);
      EXPECT_TRUE(xb::testing::SyncedBetween(trace, dir, memo_aside, named.front()));
    }
    const size_t journal_gone = xb::testing::Find(trace, "unlink " + journal, named.back());
    ASSERT_NE(journal_gone, std::string::npos);
    EXPECT_TRUE(xb::testing::SyncedBetween(trace, dir, named.back(), journal_gone));
    const std::vector<std::string> erased =
        c.undone ? std::vector<std::string>{t + ".DBF", t + ".DBT"} : std::vector<std::string>{t + ".$$F", t + ".$$T"};
    for (const std::string& file : erased) {
      SCOPED_TRACE("unlink " + file);
      const size_t gone = xb::testing::Find(trace, "unlink " + file, named.back());
      ASSERT_NE(gone, std::string::npos);
      EXPECT_TRUE(xb::testing::SyncedBetween(trace, dir, named.back(), gone));
      EXPECT_TRUE(xb::testing::SyncedBetween(trace, dir, gone, journal_gone)) << "the erase before the journal's";
    }
    EXPECT_EQ(CheckWhole(c.what), c.undone ? "old" : "new");
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The copy's files were made by their claim, and a sync of a file puts its
// bytes on the disk, not its name (fsync(2)): the table's directory is
// synced after the copy is made and before the old table is moved aside.
// Otherwise a power loss could keep the move aside and the journal that
// says to finish the swap, and lose t.DBF: the table would stand nowhere
// but under t.$$F.
TEST_F(DbfOpenSwapTest, TheCopysNameIsOnTheDiskBeforeTheOldTableIsMovedAside) {
  MakeOld();
  std::vector<std::string> trace = DiskTrace(root, [&](const auto&) {
    EraseChecked();
    return DbfOpen(NewMemoDesc(), "PEX") ? 0 : 1;
  });
  if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
  ASSERT_EQ(trace.back(), "exit 0");
  const std::string dir = "/ZQ/INSTAL";
  size_t aside = std::string::npos;
  for (size_t i = 0; i < trace.size() && aside == std::string::npos; ++i)
    if (trace[i].starts_with("rename " + dir + "/TAB.DBF -> " + dir + "/$") && trace[i].ends_with(".$$F")) aside = i;
  ASSERT_NE(aside, std::string::npos);
  const size_t arrow = trace[aside].find(" -> ") + 4;
  const std::string t = trace[aside].substr(arrow, trace[aside].size() - arrow - 4);
  for (const std::string& copy : {t + ".DBF", t + ".DBT"}) {
    SCOPED_TRACE(copy);
    const size_t made = xb::testing::Find(trace, "write " + copy);
    ASSERT_LT(made, aside);
    EXPECT_TRUE(xb::testing::SyncedBetween(trace, dir, made, aside));
  }
  EXPECT_EQ(CheckWhole("swapped"), "new");
}

// Once the copy has the names (on the disk), the swap erases t.$$F, then
// t.$$T and the journal, and syncs nothing more: a power loss may keep any
// of those erases and lose the others. The erase of t.$$T kept and that of
// t.$$F lost: the next open finishes the swap without taking the copy's
// memo, now under the memo's name, for the old one still to be moved aside.
TEST_F(DbfOpenSwapTest, AnOpenFinishingASwapWhoseMemoAsideIsErasedKeepsTheCopysMemo) {
  MakeOld();
  const UpgradeTrace trace = UpgradeKilledAt({}, NewMemoDesc());
  const auto at = std::find_if(trace.steps.begin(), trace.steps.end(), [](const std::string& step) {
    return step.starts_with("erase ") && step.ends_with(".$$F");
  });
  ASSERT_NE(at, trace.steps.end());
  RestoreOld();
  EraseChecked();
  ASSERT_TRUE(UpgradeKilledAt({KillPoint::kStep, static_cast<int>(at - trace.steps.begin()) + 1, "", 0, ""},
                              NewMemoDesc())
                  .killed);
  // The erase of t.$$T on the disk, that of t.$$F not.
  std::string t;
  for (auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL"))
    if (e.path().extension() == ".$$T") t = e.path().string();
  ASSERT_FALSE(t.empty());
  ASSERT_TRUE(std::filesystem::exists(t.substr(0, t.size() - 4) + ".$$F"));
  std::filesystem::remove(t);
  // Every record with its memo text, in the new structure.
  ASSERT_TRUE(DbfOpen(OldDesc(), "SX")) << (questions.empty() ? "" : questions.back());
  xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
  ASSERT_GE(a.FieldIndex("KOD"), 0);
  const int nr_field = a.FieldIndex("NR"), note = a.FieldIndex("NOTE");
  int seen = 0, bad = 0;
  for (uint32_t r = 1; r <= a.LastRec(); ++r, ++seen) {
    a.GoTo(r);
    if (a.GetField(note).AsText() != Note(static_cast<int>(a.GetField(nr_field).AsNumber()))) ++bad;
  }
  xb::WorkAreas::Get().Close(251);
  EXPECT_EQ(seen, kRecords - kRecords / 10);
  EXPECT_EQ(bad, 0);
  EXPECT_FALSE(std::filesystem::exists(t));
  EXPECT_FALSE(std::filesystem::exists(t.substr(0, t.size() - 4) + ".$$F"));
}

// Where the old table stands without its backup t.$$F, the swap's rule 2
// takes it as whole under its name, or the swap as through: t.$$T is then
// put back or erased. So the table's move aside is on the disk before its
// memo's is, and the memo's move back before the table's: a power loss that
// keeps only the later rename never leaves the old memo at t.$$T beside a
// table under its name, for the recovery to erase (swap) or leave aside
// (undo).
TEST_F(DbfOpenSwapTest, TheTableAsideIsOnTheDiskWhileItsMemoIsAside) {
  MakeOld();
  const std::string dir = "/ZQ/INSTAL";
  auto traced = [&](const std::function<int()>& body) { return DiskTrace(root, [&](const auto&) { return body(); }); };
  // The first rename whose line begins with `from` and ends with `to`.
  auto rename_of = [](const std::vector<std::string>& trace, const std::string& from, const std::string& to) {
    for (size_t i = 0; i < trace.size(); ++i)
      if (trace[i].starts_with("rename " + from) && trace[i].ends_with(to)) return i;
    return std::string::npos;
  };
  {
    SCOPED_TRACE("the swap");
    const std::vector<std::string> trace = traced([&] {
      EraseChecked();
      return DbfOpen(NewDesc(), "PEX") ? 0 : 1;
    });
    if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
    ASSERT_EQ(trace.back(), "exit 0");
    const size_t table = rename_of(trace, dir + "/TAB.DBF -> ", ".$$F"), memo = rename_of(trace, dir + "/TAB.DBT -> ", ".$$T");
    ASSERT_NE(table, std::string::npos);
    ASSERT_NE(memo, std::string::npos);
    EXPECT_TRUE(xb::testing::SyncedBetween(trace, dir, table, memo));
    EXPECT_EQ(CheckWhole("swapped"), "new");
  }
  {
    SCOPED_TRACE("the undo of an upgrade killed before its look at the table aside");
    RestoreOld();
    EraseChecked();
    const UpgradeTrace full = UpgradeKilledAt({});
    RestoreOld();
    EraseChecked();
    const auto at = std::find_if(full.steps.begin(), full.steps.end(),
                                 [](const std::string& step) { return step.starts_with("check "); });
    ASSERT_NE(at, full.steps.end());
    ASSERT_TRUE(UpgradeKilledAt({KillPoint::kStep, static_cast<int>(at - full.steps.begin()) + 1, "", 0, ""}).killed);
    const std::vector<std::string> trace = traced([&] {
      EraseChecked();
      const bool opened = DbfOpen(OldDesc(), "SX");
      xb::WorkAreas::Get().Close(251);
      return opened ? 0 : 1;
    });
    ASSERT_EQ(trace.back(), "exit 0");
    const size_t memo = rename_of(trace, dir + "/$", " -> " + dir + "/TAB.DBT");
    const size_t table = rename_of(trace, dir + "/$", " -> " + dir + "/TAB.DBF");
    ASSERT_NE(memo, std::string::npos);
    ASSERT_NE(table, std::string::npos);
    EXPECT_TRUE(xb::testing::SyncedBetween(trace, dir, memo, table));
    EXPECT_EQ(CheckWhole("undone"), "old");
  }
}

// A sync that fails (the disk answers EIO) fails its step as a failed write
// does: at each sync of the upgrade in turn, the upgrade fails, and the next
// open finds the table whole (old or new), nothing of the upgrade left.
TEST_F(DbfOpenSwapTest, AFailedSyncFailsTheUpgradeWithItsTableWhole) {
  MakeOld();
  const std::vector<std::string> trace = xb::testing::TraceInChild(xb::testing::SyncCalls(), [&](const auto&) {
    EraseChecked();
    return DbfOpen(NewMemoDesc(), "PEX") ? 0 : 1;
  });
  if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
  ASSERT_EQ(trace.back(), "exit 0");
  const std::vector<std::string> syncs(trace.begin(), trace.end() - 1);
  // The copy (at its COMMIT, and before the old table is moved aside and
  // before it takes the names), the journal three times and its name, the
  // names once the copy has them.
  EXPECT_GE(syncs.size(), 6u);
  for (size_t k = 0; k < syncs.size(); ++k) {
    SCOPED_TRACE("refused: " + syncs[k]);
    RestoreOld();
    EraseChecked();
    questions.clear();
    pid_t pid = xb::testing::Spawn([&] {
      std::atomic<size_t> seen{0};
      if (!xb::testing::AnswerSystemCallsByName(xb::testing::SyncCalls(),
                                          [&](const std::string&) { return seen++ == k ? EIO : 0; }))
        return 3;
      EraseChecked();
      return DbfOpen(NewMemoDesc(), "PEX") ? 0 : 1;
    });
    EXPECT_EQ(xb::testing::WaitFor(pid), 1) << "the upgrade went on";
    EXPECT_NE(CheckWhole("after the refused sync"), "unopened");
    ASSERT_FALSE(HasFatalFailure());
  }
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The state of the journal at path.
SwapPlan JournalState(const std::string& path) {
  SwapPlan plan;
  EXPECT_TRUE(plan.Decode(FileText(path))) << FileText(path);
  return plan;
}

// Puts the state of the journal at path, as an earlier version wrote it (one
// record, ended by a bare "END", no birth times), under the name it gave it
// (the table's name with "$$J" for its extension: TAB.DBF.$$J -> TAB.$$J)
// without the lines that begin with any of the keys, and without its last
// `shorter` bytes. Its earlier path.
std::string AsEarlierJournal(const std::string& path, const std::vector<std::string>& keys = {},
                             size_t shorter = 0) {
  std::istringstream record(JournalState(path).Encode());
  std::string journal;
  for (std::string line; std::getline(record, line);) {
    if (line == "QORADM SWAP 2") line = "QORADM SWAP 1";
    if (line.starts_with("END ")) line = "END";
    if (line.starts_with("OLDBIRTH ") || line.starts_with("COPYBIRTH ") ||
        std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return line.starts_with(k); }))
      continue;
    journal += line + "\n";
  }
  EXPECT_NE(journal.find("TEMP $"), std::string::npos) << journal;
  const std::string earlier = path.substr(0, path.size() - std::string("DBF.$$J").size()) + "$$J";
  std::filesystem::remove(path);
  std::ofstream(earlier, std::ios::trunc | std::ios::binary) << journal.substr(0, journal.size() - shorter);
  return earlier;
}

std::string DbfOpenSwapTest::EarlierVersionTookRapMemo(const std::string& from, bool aside) {
  SwapPlan plan = JournalState(Install("RAP.EDY.$$J"));
  const std::string at = Install(aside ? plan.temp + ".$$T" : "RAP.DBT");
  if (from != at) std::filesystem::rename(from, at);
  xb::BirthTime born;
  EXPECT_TRUE(xb::IdentityOf(at, &plan.old_dbt, &born));
  plan.old_memo = true;
  std::ofstream(Install("RAP.EDY.$$J"), std::ios::trunc) << plan.Encode();
  EXPECT_EQ(AsEarlierJournal(Install("RAP.EDY.$$J")), Install("RAP.$$J"));
  return at;
}

// A journal as an earlier version wrote it, left by an upgrade killed in the
// middle of its swap, is finished by the next open like one of today's:
// without the table's names as spelled on disk, or without the identities
// of the swap's files (its files of t are then taken by their names).
TEST_F(DbfOpenSwapTest, AJournalOfAnEarlierVersionIsFinished) {
  struct Case {
    const char* what;
    std::vector<std::string> left_out;
  } cases[] = {
      {"without the names as spelled", {"DBFNAME ", "DBTNAME ", "OLDFILES ", "COPYFILES "}},
      {"without the identities", {"OLDFILES ", "COPYFILES "}},
  };
  MakeOld();
  const UpgradeTrace trace = UpgradeKilledAt({});
  auto at = std::find_if(trace.steps.begin(), trace.steps.end(), MovesTheCopyIn);
  ASSERT_NE(at, trace.steps.end());
  const int n = static_cast<int>(at - trace.steps.begin()) + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOld();
    EraseChecked();
    ASSERT_TRUE(UpgradeKilledAt({KillPoint::kStep, n, "", 0, "killed before " + *at}).killed);
    ASSERT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
    AsEarlierJournal(Install("TAB.DBF.$$J"), c.left_out);
    EXPECT_EQ(CheckWhole(c.what), "new");
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A journal read on another station, or on this one after a restart, where
// the table's file system has another device number (an NFS mount): its
// files of t are still known by their inodes, and the swap is finished.
TEST_F(DbfOpenSwapTest, AJournalReadWhereTheFileSystemHasAnotherDeviceNumberIsFinished) {
  MakeOld();
  const UpgradeTrace trace = UpgradeKilledAt({});
  auto at = std::find_if(trace.steps.begin(), trace.steps.end(), MovesTheCopyIn);
  ASSERT_NE(at, trace.steps.end());
  const int n = static_cast<int>(at - trace.steps.begin()) + 1;
  RestoreOld();
  EraseChecked();
  ASSERT_TRUE(UpgradeKilledAt({KillPoint::kStep, n, "", 0, "killed before " + *at}).killed);
  ASSERT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
  // Each file's device moved by one.
  SwapPlan plan = JournalState(Install("TAB.DBF.$$J"));
  int moved = 0;
  for (xb::FileIdentity* id : {&plan.old_dbf, &plan.old_dbt, &plan.copy_dbf, &plan.copy_dbt})
    if (*id != xb::FileIdentity{}) id->dev += 1, ++moved;
  ASSERT_GE(moved, 3);
  std::ofstream(Install("TAB.DBF.$$J"), std::ios::trunc) << plan.Encode();
  EXPECT_EQ(CheckWhole("another device number"), "new");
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
  const UpgradeTrace trace = UpgradeKilledAt({}, desc(true), "EP");
  ASSERT_GE(trace.steps.size(), 11u);
  if (!trace.untrapped) {
    ASSERT_GE(trace.files.size(), 4u);
  }
  const std::string home = std::filesystem::current_path();
  std::filesystem::create_directories(root + "/OTHER");
  std::vector<KillPoint> kills = KillPointsOf(trace, {{"Reorganizacja", 0.5}});
  kills.insert(kills.begin(), KillPoint{});
  for (const KillPoint& kill : kills) {
    SCOPED_TRACE(kill.kind == KillPoint::kNone ? "not killed" : kill.what);
    make_old();
    EraseChecked();
    EXPECT_EQ(UpgradeKilledAt(kill, desc(true), "EP").killed, kill.kind != KillPoint::kNone);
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
    std::vector<std::string> files = InstallFiles(), scratch = ScratchLeft();
    TakeOutClaimed(&files, "", UnrecordedClaim(trace, kill));
    TakeOutClaimed(&scratch, "/ZQ/INSTAL/", UnrecordedClaim(trace, kill));
    EXPECT_EQ(files, std::vector<std::string>{"REJ.dbf"});
    EXPECT_EQ(scratch, std::vector<std::string>{});
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A journal held by a live upgrade (its process stopped in the middle of the
// swap) is waited on like a table in use, and nothing is touched meanwhile.
TEST_F(DbfOpenSwapTest, AnUpgradeUnderWayIsWaitedOnNotUndone) {
  MakeOld();
  PausedUpgrade upgrade;
  upgrade.Start(MovesTheCopyIn);  // stopped with the old table moved aside
  EXPECT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
  xb::DeclarePublic("PRNTF") = Value(1);
  EXPECT_FALSE(DbfOpen(OldDesc(), "APX"));
  ASSERT_FALSE(questions.empty());
  EXPECT_NE(questions.back().find("(DOS 32)"), std::string::npos) << questions.back();
  EXPECT_FALSE(std::filesystem::exists(Install("TAB.DBF")));  // not made anew
  EXPECT_TRUE(upgrade.Finish());
  questions.clear();
  EXPECT_EQ(CheckWhole("after the upgrade ended"), "new");
}

// An open that would make the missing table meets the name empty in the
// moment of another program's swap: stopped before it looks for the file,
// or after the look, before it makes the table, while an upgrade moves the
// files. It makes nothing over the swap (or gives its new empty table up
// again) and waits for it. One that finds a table made in the meantime
// opens that table as it is. No record is lost.
TEST_F(DbfOpenSwapTest, AnOpenFindingTheNameEmptyDuringASwapMakesNothingOverIt) {
  enum Meanwhile { kUpgrade, kTableMade };
  struct Case {
    const char* what;
    const char* pause;
    bool missing;  // the table is missing when the open begins
    Meanwhile meanwhile;
    bool gives_way;  // makes a table and gives it up again
    const char* outcome;
  } cases[] = {
      {"stopped before it looks for the file", "look for \\ZQ\\INSTAL\\TAB.DBF", false, kUpgrade, false, "new"},
      {"stopped before it makes the table", "create \\ZQ\\INSTAL\\TAB.DBF", true, kUpgrade, true, "new"},
      {"a table made before it makes one", "create \\ZQ\\INSTAL\\TAB.DBF", true, kTableMade, false, "old"},
  };
  MakeOld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOld();
    if (c.missing)
      for (const std::string& f : InstallFiles()) std::filesystem::remove(Install(f));
    EraseChecked();
    PausedUpgrade upgrade;
    bool gave_way = false;
    SetUpgradeStepHook([&](const std::string& what) {
      gave_way |= what.rfind("give way ", 0) == 0;
      if (what != c.pause || upgrade.pid > 0) return;
      if (c.missing) RestoreOld();
      if (c.meanwhile == kUpgrade) upgrade.Start(MovesTheCopyIn);
    });
    // The open waits for the swap: the upgrade goes on once it does.
    xb::RegisterFunction("CMT", [&](xb::Args& a) {
      if (a[0].IsText()) upgrade.Resume();
      return Value();
    });
    xb::DeclarePublic("PRNTF") = Value(30);
    xb::UseSystemClock();  // the wait is a real one
    EXPECT_TRUE(DbfOpen(OldDesc(), "APEX")) << (questions.empty() ? "" : questions.back());
    SetUpgradeStepHook(nullptr);
    EXPECT_EQ(gave_way, c.gives_way);
    xb::WorkAreas::Get().Close(251);
    if (c.meanwhile == kUpgrade) {
      EXPECT_TRUE(upgrade.Finish());
    }
    EXPECT_EQ(CheckWhole(c.what), c.outcome);
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A program making the missing table (as a tool that finds it missing makes
// one) in the moment of a swap that keeps the memo: it looked while the
// names were empty, and is stopped at its first call on the memo's name
// after that (an open, a rename) or at the rename that gives its new memo
// that name, while the
// upgrade puts the copy and the copy's memo under the names. Its memo never
// replaces the copy's: the upgraded table keeps every memo, and the table
// being made is refused as the name is taken.
TEST_F(DbfOpenSwapTest, AMemoMadeInTheMomentOfASwapNeverReplacesTheCopysMemo) {
  struct Case {
    const char* what;
    bool open;  // stopped at an open of the memo's name too
  } cases[] = {
      {"stopped at its first call on the memo's name", true},
      {"stopped at the rename of its new memo", false},
  };
  MakeOld();
  std::vector<int> calls = xb::testing::FileOperationCalls();
  calls.push_back(__NR_openat);
#ifdef __NR_open
  calls.push_back(__NR_open);
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOld();
    EraseChecked();
    PausedUpgrade upgrade;
    upgrade.Start(MovesTheCopyIn, NewMemoDesc());  // the old table and memo aside
    ASSERT_FALSE(std::filesystem::exists(Install("TAB.DBT")));
    const std::string memo = Install("TAB.DBT");
    const int rc = xb::testing::StoppedAtCall(
        calls,
        [&](const std::string& what) {
          const bool call = what.rfind("rename ", 0) == 0 || what.rfind("link ", 0) == 0 ||
                            (c.open && what.rfind("open ", 0) == 0);
          return call && what.size() >= memo.size() && what.compare(what.size() - memo.size(), memo.size(), memo) == 0;
        },
        [&] {
          const xb::Status s = xb::DbfTable::CreateNew(Install("TAB.DBF"), {{"NR", 'N', 6, 0}, {"NOTE", 'M', 10, 0}});
          return s.ok() ? 1 : s.os_code() == xb::WE_FILE_EXISTS ? 0 : 2;
        },
        [&] { EXPECT_TRUE(upgrade.Finish()); });
    if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's calls";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(CheckWhole(c.what), "new");
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A table made under the table's name in the moment of a swap, while the
// copy has not taken the name (as a tool that finds the table missing makes
// one), is never taken for the copy, by the upgrade that is stopped there
// or by the open that finishes the swap of one that died there. An empty one
// gives way; one holding a record keeps every file where it is, the journal
// too, and the error says that the name is taken.
TEST_F(DbfOpenSwapTest, ATableMadeUnderTheNameDuringASwapIsNeverTakenForTheCopy) {
  struct Case {
    const char* what;
    bool dead;  // the upgrade died before the copy's move (else it is stopped there)
    bool record;
    const char* outcome;  // "new", "old", or "kept": every file as it was, the open refused
  } cases[] = {
      {"an empty table, the upgrade dead", true, false, "new"},
      {"a table with a record, the upgrade dead", true, true, "kept"},
      {"an empty table, the upgrade stopped", false, false, "old"},
      {"a table with a record, the upgrade stopped", false, true, "kept"},
  };
  MakeOld();
  const UpgradeTrace trace = UpgradeKilledAt({});
  const auto move = std::find_if(trace.steps.begin(), trace.steps.end(), MovesTheCopyIn);
  ASSERT_NE(move, trace.steps.end());
  const KillPoint before_move{KillPoint::kStep, static_cast<int>(move - trace.steps.begin()) + 1, "", 0, ""};
  auto sizes = [&] {
    std::vector<std::string> out;
    for (const std::string& f : InstallFiles()) out.push_back(f + " " + std::to_string(std::filesystem::file_size(Install(f))));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOld();
    EraseChecked();
    questions.clear();
    PausedUpgrade upgrade;
    if (c.dead) ASSERT_TRUE(UpgradeKilledAt(before_move).killed);
    else upgrade.Start(MovesTheCopyIn);
    ASSERT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
    ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), {{"NR", 'N', 6, 0}, {"NAME", 'C', 12, 0}, {"NOTE", 'M', 10, 0}}).ok());
    if (c.record) {
      xb::WorkAreas& wa = xb::WorkAreas::Get();
      wa.Select(100);
      ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "MADE", false, false));
      wa.CurrentArea()->Append();
      wa.CurrentArea()->PutField(0, Value(9999));
      wa.Close(100);
    }
    const std::vector<std::string> made = sizes();
    if (!c.dead) {
      EXPECT_FALSE(upgrade.Finish());
    }
    if (std::string(c.outcome) != "kept") {
      EXPECT_EQ(CheckWhole(c.what), c.outcome);
    } else {
      EXPECT_EQ(sizes(), made);
      EXPECT_FALSE(DbfOpen(OldDesc(), "SX"));
      ASSERT_FALSE(questions.empty());
      EXPECT_NE(questions.back().find("(DOS 80)"), std::string::npos) << questions.back();
      EXPECT_EQ(sizes(), made);
    }
    ASSERT_FALSE(HasFatalFailure());
  }
}

// Another program makes a table holding a record under the table's name in
// the instant before the system call that would give the copy that name (a
// rename, or the link that stands for one where the file system has no
// no-replace rename, as on NFS). Its table is never replaced: the upgrade
// fails, every file stays where it is, and the next open says that the name
// is taken. Where the file system has neither, the upgrade renames nothing
// and fails at once, saying so, with the old table whole.
TEST_F(DbfOpenSwapTest, ATableMadeInTheInstantBeforeTheCopyTakesTheNameIsNeverReplaced) {
  struct Case {
    const char* what;
    Renames renames;
    const char* upgrade_says;  // the end of the upgrade's message
  } cases[] = {
      {"no-replace renames", Renames::kNoReplace, "(DOS 80)"},
      {"hard links in their place", Renames::kLinks, "(DOS 80)"},
      {"neither", Renames::kNeither, "(DOS 50)"},
  };
  MakeOld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOld();
    EraseChecked();
    questions.clear();
    int to[2], from[2];
    ASSERT_EQ(pipe(to), 0);
    ASSERT_EQ(pipe(from), 0);
    pid_t pid = fork();
    if (pid == 0) {
      // The copy "$….DBF" going to "TAB.DBF": the test makes its table, then
      // the call goes on.
      if (!MeetRenames(c.renames) || !TrapFileOperations([&](const std::string& what) {
            const size_t arrow = what.find(" -> ");
            if (arrow == std::string::npos || what.find("/$") > arrow || what.compare(arrow - 4, 4, ".DBF") != 0 ||
                what.size() < 8 || what.compare(what.size() - 8, 8, "/TAB.DBF") != 0)
              return;
            char g = 0;
            (void)!write(from[1], "h", 1);
            (void)!read(to[0], &g, 1);
          }))
        _exit(3);
      EraseChecked();
      const bool upgraded = DbfOpen(NewDesc(), "PX");
      const std::string said = "s" + (questions.empty() ? std::string() : questions.back());
      (void)!write(from[1], said.data(), said.size());
      _exit(upgraded ? 0 : 1);
    }
    close(to[0]);
    close(from[1]);
    char h = 0;
    std::vector<std::string> made;
    const bool met = read(from[0], &h, 1) == 1 && h == 'h';
    if (met) {
      ASSERT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
      ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), {{"NR", 'N', 6, 0}}).ok());
      xb::WorkAreas& wa = xb::WorkAreas::Get();
      wa.Select(100);
      ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "MADE", false, false));
      wa.CurrentArea()->Append();
      wa.CurrentArea()->PutField(0, Value(9999));
      wa.Close(100);
      for (const std::string& f : InstallFiles())
        made.push_back(f + " " + std::to_string(std::filesystem::file_size(Install(f))));
      EXPECT_EQ(write(to[1], "g", 1), 1);
    }
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(from[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(to[1]);
    close(from[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "the kernel refused the filters";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the upgrade went through";
    EXPECT_GE(said.size(), std::strlen(c.upgrade_says)) << said;
    EXPECT_NE(xb::ToUtf8(said).find(c.upgrade_says), std::string::npos) << xb::ToUtf8(said);
    if (c.renames == Renames::kNeither) {
      EXPECT_FALSE(met) << "a rename was tried";
      EXPECT_EQ(CheckWhole(c.what), "old");
      continue;
    }
    ASSERT_TRUE(met);
    // The other program's table as it made it, every file of the swap kept.
    std::vector<std::string> now;
    for (const std::string& f : InstallFiles()) now.push_back(f + " " + std::to_string(std::filesystem::file_size(Install(f))));
    EXPECT_EQ(now, made);
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(100);
    ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "MADE", true, true));
    EXPECT_EQ(wa.CurrentArea()->LastRec(), 1u);
    wa.CurrentArea()->GoTo(1);
    EXPECT_EQ(wa.CurrentArea()->GetField(0).AsNumber(), 9999);
    wa.Close(100);
    questions.clear();
    EXPECT_FALSE(DbfOpen(OldDesc(), "SX"));
    ASSERT_FALSE(questions.empty());
    EXPECT_NE(questions.back().find("(DOS 80)"), std::string::npos) << questions.back();
    EXPECT_EQ(now, made);
    for (const std::string& f : InstallFiles()) std::filesystem::remove(Install(f));
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The upgrade to NewDesc keeping the memo: a program that opened the old
// table has memos to misread in the new one.
Value NewMemoDesc() {
  return Desc({Field("NR", "N", 6), Field("NAME", "C", 20, "\"*\"+TRIM(FIELD->NAME)"), Field("NOTE", "M", 10),
               Field("KOD", "C", 4, "\"k\"")});
}

// In a child: errors counted and answered "default"; the last one's OS code.
struct CountedErrors {
  int count = 0, os_code = 0;
  CountedErrors() {
    xb::SetErrorBlock(Value(xb::MakeNativeBlock([this](xb::Args& a) {
      ++count;
      if (auto* e = static_cast<xb::ErrorObject*>(a[0].AsObject())) os_code = e->osCode;
      return Value(false);
    })));
  }
};

// A program's plain shared USE of the table (as a program of the suite opens
// it without DBFOPEN), stopped between its open of TAB.DBF and its lock while
// a structure upgrade runs to its end: it goes on with the upgraded table,
// reads every record with its own memo, and the record it appends, with its
// memo, is in the table under the name.
TEST_F(DbfOpenSwapTest, APlainUseStoppedBeforeItsLockDuringAnUpgradeWorksOnTheUpgradedTable) {
  MakeOld();
  xb::testing::Channel seen;
  const int rc = xb::testing::StoppedAtItsLock(
      std::filesystem::canonical(Install("TAB.DBF")).string(),
      [&] {
        CountedErrors errors;
        xb::WorkAreas& wa = xb::WorkAreas::Get();
        wa.Select(100);
        if (!wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "PLAIN", true, false)) return 1;
        xb::WorkArea& a = *wa.CurrentArea();
        const int nr = a.FieldIndex("NR"), note = a.FieldIndex("NOTE");
        int records = 0, misread = 0;
        for (a.GoTop(); !a.Eof(); a.Skip(1), ++records) {
          const int before = errors.count;
          const Value text = a.GetField(note);
          misread += errors.count != before || !text.IsText() ||
                     text.AsText() != Note(static_cast<int>(a.GetField(nr).AsNumber()));
        }
        seen.SendValue(a.FieldIndex("KOD") >= 0);
        seen.SendValue(records);
        seen.SendValue(misread);
        if (!a.Append()) return 2;
        a.PutField(nr, Value(9999));
        a.PutField(a.FieldIndex("NAME"), Value("child"));
        a.PutField(note, Value(Note(9999)));
        wa.Close(100);
        return errors.count == 0 ? 0 : 3;
      },
      [&] {
        EraseChecked();
        EXPECT_TRUE(DbfOpen(NewMemoDesc(), "PEX")) << (questions.empty() ? "" : questions.back());
        xb::WorkAreas::Get().Close(251);
      });
  if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's flock";
  EXPECT_EQ(rc, 0);
  int live = 0;
  for (int nr = 1; nr <= kRecords; ++nr) live += nr % 10 != 0;
  bool upgraded = false;
  int records = 0, misread = -1;
  ASSERT_TRUE(seen.ReceiveValue(&upgraded) && seen.ReceiveValue(&records) && seen.ReceiveValue(&misread));
  EXPECT_TRUE(upgraded) << "the child opened the table the swap erased";
  EXPECT_EQ(records, live);
  EXPECT_EQ(misread, 0);
  // The table under the name: every record once with its own memo, the child's last.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(100);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "CHECK", true, true));
  xb::WorkArea& a = *wa.CurrentArea();
  EXPECT_EQ(a.LastRec(), static_cast<uint32_t>(live + 1));
  const int nr = a.FieldIndex("NR"), note = a.FieldIndex("NOTE");
  int bad = 0;
  for (uint32_t r = 1; r <= a.LastRec(); ++r) {
    a.GoTo(r);
    bad += a.GetField(note).AsText() != Note(static_cast<int>(a.GetField(nr).AsNumber()));
  }
  EXPECT_EQ(bad, 0);
  a.GoTo(a.LastRec());
  EXPECT_EQ(a.GetField(nr).AsNumber(), 9999);
  wa.Close(100);
}

// Where NFS emulates flock (a mount without local_lock=flock), an
// exclusive lock needs a descriptor open for writing and is refused with
// EBADF on another. EraseIfEmpty never takes that refusal for a file nobody
// holds: a table another station has open (and may be appending to) stays,
// and one nobody holds is erased as before.
TEST_F(DbfOpenSwapTest, EraseIfEmptyOnAnNfsMountWithoutLocalFlockKeepsATableInUse) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held by another open" : "held by none");
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), {{"NR", 'N', 6, 0}}).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(100);
    if (held) {
      ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OTHER", true, false));
    }
    const pid_t pid = xb::testing::Spawn([&] {
      if (!xb::testing::WithFlockAsNfsEmulatesIt()) return 77;
      return static_cast<int>(EraseIfEmpty("\\ZQ\\INSTAL\\TAB.DBF", /*memo=*/false));
    });
    const int rc = xb::testing::WaitFor(pid);
    wa.Close(100);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    EXPECT_EQ(rc, static_cast<int>(held ? EraseOutcome::kHeld : EraseOutcome::kErased));
    EXPECT_EQ(std::filesystem::exists(Install("TAB.DBF")), held);
  }
}

// An exclusive lock refused otherwise than as taken by another (NFS: the
// lock service unreachable, ENOLCK) says nothing of who holds the file:
// EraseIfEmpty keeps it, never taking the refusal for a lock it holds.
TEST_F(DbfOpenSwapTest, EraseIfEmptyKeepsATableInUseWhoseLockIsRefused) {
  ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), {{"NR", 'N', 6, 0}}).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(100);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OTHER", true, false));
  const pid_t pid = xb::testing::Spawn([&] {
    if (!xb::testing::AnswerSystemCalls({__NR_flock}, [](const seccomp_data& call) {
          const bool exclusive = (call.args[1] & LOCK_EX) != 0;
          return exclusive && xb::testing::DescribeCall(call).find("TAB.DBF") != std::string::npos ? ENOLCK : 0;
        }))
      return 77;
    const EraseOutcome out = EraseIfEmpty("\\ZQ\\INSTAL\\TAB.DBF", /*memo=*/false);
    return out == EraseOutcome::kFailed && xb::FError() == xb::WE_LOCK_VIOLATION ? 0 : 10 + static_cast<int>(out);
  });
  const int rc = xb::testing::WaitFor(pid);
  wa.Close(100);
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(std::filesystem::exists(Install("TAB.DBF")));
}

// EraseIfEmpty erases a table that holds nothing once it holds it
// exclusively, which a program that has opened the table but not yet taken
// its lock does not stand in the way of. Such a program, stopped there, never
// writes into the erased file: with the name left empty its open fails as
// for a missing file; with a table put under the name meanwhile (the copy of
// a swap taking it) its record goes into that table.
TEST_F(DbfOpenSwapTest, AnOpenStoppedBeforeItsLockNeverWritesIntoATableEraseIfEmptyErased) {
  const std::vector<xb::FieldInfo> fields = {{"NR", 'N', 6, 0}, {"NAME", 'C', 12, 0}};
  auto names = [&] {
    std::vector<std::string> out;
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(100);
    if (!wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "CHECK", true, true)) return std::vector<std::string>{"unopened"};
    for (uint32_t r = 1; r <= wa.CurrentArea()->LastRec(); ++r) {
      wa.CurrentArea()->GoTo(r);
      out.push_back(Trimmed(wa.CurrentArea()->GetField(1).AsText()));
    }
    wa.Close(100);
    return out;
  };
  for (const bool put_back : {false, true}) {
    SCOPED_TRACE(put_back ? "a table put under the name" : "the name left empty");
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), fields).ok());
    xb::testing::Channel seen;
    const int rc = xb::testing::StoppedAtItsLock(
        std::filesystem::canonical(Install("TAB.DBF")).string(),
        [&] {
          CountedErrors errors;
          xb::WorkAreas& wa = xb::WorkAreas::Get();
          wa.Select(100);
          const bool opened = wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "PLAIN", true, false);
          seen.SendValue(opened);
          seen.SendValue(errors.os_code);
          if (!opened) return 0;
          if (!wa.CurrentArea()->Append()) return 2;
          wa.CurrentArea()->PutField(1, Value("child"));
          wa.Close(100);
          return errors.count == 0 ? 0 : 3;
        },
        [&] {
          EXPECT_EQ(EraseIfEmpty("\\ZQ\\INSTAL\\TAB.DBF", /*memo=*/false), EraseOutcome::kErased);
          if (!put_back) return;
          ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), fields).ok());
          xb::WorkAreas& wa = xb::WorkAreas::Get();
          wa.Select(100);
          ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "MADE", false, false));
          wa.CurrentArea()->Append();
          wa.CurrentArea()->PutField(1, Value("there"));
          wa.Close(100);
        });
    if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's flock";
    EXPECT_EQ(rc, 0);
    bool opened = false;
    int os_code = -1;
    ASSERT_TRUE(seen.ReceiveValue(&opened) && seen.ReceiveValue(&os_code));
    if (put_back) {
      EXPECT_TRUE(opened);
      EXPECT_EQ(names(), (std::vector<std::string>{"there", "child"}));
    } else {
      EXPECT_FALSE(opened) << "the child opened the erased table";
      EXPECT_EQ(os_code, xb::WE_FILE_NOT_FOUND);
      EXPECT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
    }
    ASSERT_FALSE(HasFatalFailure());
  }
}


// Two tables of one directory, TAA and TBB, upgraded in the same second: the
// scratch base t is the same name for both. TAA's upgrade died after its
// journal named t, before it claimed t: it lost t to TBB's upgrade, which
// claimed t after both had chosen it; or (a journal of an earlier version)
// before TBB's upgrade began. TBB's upgrade is under way, its copy made in t
// and closed, or died before its copy took TBB's name. Opening TAA touches none of TBB's
// files: TAA's journal is dropped, TBB's upgrade goes through (or the next
// open of TBB finishes its swap), and both tables have every record and
// memo text.
TEST_F(DbfOpenSwapTest, AnUpgradeThatDiedBeforeItsClaimNeverTouchesAnotherTablesFilesOfItsScratchName) {
  struct Case {
    const char* what;
    bool earlier_journal;  // TAA's journal as an earlier version wrote it (TBB began after it)
    bool tbb_dead;         // TBB's upgrade died before its copy took the name (else stopped after its copy)
  } cases[] = {
      {"TBB under way, its copy made in t", false, false},
      {"TBB dead before its copy took the name", false, true},
      {"TAA's journal of an earlier version, TBB under way", true, false},
  };
  const Value taa = SmallDesc("TAA.DBF", true, false), tbb = SmallDesc("TBB.DBF", true, true);
  // TAA's upgrade, killed as it is about to claim t.
  auto taa_killed_at_its_claim = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      EraseChecked();
      SetUpgradeStepHook([](const std::string& what) {
        if (what.rfind("claim ", 0) == 0) raise(SIGKILL);
      });
      _exit(DbfOpen(taa, "PEX") ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    EraseChecked();
    questions.clear();
    // TAA empty, TBB with a memo text in each record.
    ASSERT_TRUE(DbfOpen(SmallDesc("TAA.DBF", false, false), "APEX"));
    ASSERT_TRUE(DbfOpen(SmallDesc("TBB.DBF", false, true), "APEX"));
    xb::WorkArea& b = *xb::WorkAreas::Get().Area(251);
    for (int nr = 1; nr <= 20; ++nr) {
      b.Append();
      b.PutField(0, Value(nr));
      b.PutField(1, Value(Note(nr)));
    }
    b.Commit();
    xb::WorkAreas::Get().Close(251);
    EraseChecked();
    PausedUpgrade upgrade;
    if (c.earlier_journal) {
      ASSERT_TRUE(taa_killed_at_its_claim());
      AsEarlierJournal(Install("TAA.DBF.$$J"), {"OLDFILES ", "COPYFILES "});
      upgrade.Start([](const std::string& what) { return what == "rename \\ZQ\\INSTAL\\TBB.DBF"; }, tbb);
    } else {
      // TBB stopped once it has chosen t, before its journal names it; TAA
      // chooses the same t then and dies before its claim; TBB claims t.
      upgrade.Start(
          [dead = c.tbb_dead, chosen = false](const std::string& what) mutable {
            if (dead && MovesTheCopyIn(what)) raise(SIGKILL);
            if (what == "write journal" && !chosen) return chosen = true;
            return !dead && what == "rename \\ZQ\\INSTAL\\TBB.DBF";
          },
          tbb);
      ASSERT_TRUE(taa_killed_at_its_claim());
      if (!c.tbb_dead) {
        ASSERT_TRUE(upgrade.Next()) << "TBB's upgrade ended before its swap";
      }
    }
    if (c.tbb_dead) {
      EXPECT_FALSE(upgrade.Finish());
    }
    // TAA's journal names t; TBB's copy is in t, or (TAA's journal of an
    // earlier version standing when TBB chose) in the next name.
    const std::string journal = FileText(Install(c.earlier_journal ? "TAA.$$J" : "TAA.DBF.$$J"));
    EXPECT_NE(journal.find("\nTEMP $36000\n"), std::string::npos) << journal;
    EXPECT_TRUE(std::filesystem::exists(Install(c.earlier_journal ? "$36000_1.DBF" : "$36000.DBF")));
    EraseChecked();
    EXPECT_TRUE(DbfOpen(taa, "PEX")) << (questions.empty() ? "" : questions.back());
    if (xb::WorkArea* a = xb::WorkAreas::Get().Area(251)) {
      EXPECT_EQ(a->LastRec(), 0u);
    }
    xb::WorkAreas::Get().Close(251);
    if (!c.tbb_dead) {
      EXPECT_TRUE(upgrade.Finish());
    }
    EraseChecked();
    const bool opened = DbfOpen(tbb, "PEX");
    EXPECT_TRUE(opened) << (questions.empty() ? "" : questions.back());
    if (xb::WorkArea* t = xb::WorkAreas::Get().Area(251); opened && t) {
      EXPECT_EQ(t->LastRec(), 20u);
      int bad = 0;
      for (uint32_t r = 1; r <= t->LastRec(); ++r) {
        t->GoTo(r);
        bad += t->GetField(0).AsNumber() != r || t->GetField(1).AsText() != Note(static_cast<int>(r)) ||
               t->GetField(2).AsText() != "k   ";
      }
      EXPECT_EQ(bad, 0);
    }
    xb::WorkAreas::Get().Close(251);
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAA.DBF", "TBB.DBF", "TBB.DBT"}));
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>{});
  }
}

// An open that meets a dead upgrade's journal only once it has the table
// open (the journal came between its look and its lock) and cannot finish
// that swap (a file stands under the table's name while the copy has not
// taken it) lets the table go before its message waits for a key: another
// program takes the table's lock meanwhile.
TEST_F(DbfOpenSwapTest, AnOpenThatCannotFinishASwapLetsTheTableGoBeforeItsMessage) {
  MakeOld();
  const UpgradeTrace trace = UpgradeKilledAt({});
  const auto move = std::find_if(trace.steps.begin(), trace.steps.end(), MovesTheCopyIn);
  ASSERT_NE(move, trace.steps.end());
  RestoreOld();
  EraseChecked();
  ASSERT_TRUE(UpgradeKilledAt({KillPoint::kStep, static_cast<int>(move - trace.steps.begin()) + 1, "", 0, ""}).killed);
  std::filesystem::rename(Install("TAB.DBF.$$J"), root + "/TAB.DBF.$$J");
  ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), {{"NR", 'N', 6, 0}, {"NAME", 'C', 12, 0}, {"NOTE", 'M', 10, 0}}).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(100);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "MADE", false, false));
  wa.CurrentArea()->Append();
  wa.CurrentArea()->PutField(0, Value(9999));
  wa.Close(100);
  // 0: the message came with the table free; 1: with the table held; 2: none came.
  const int rc = xb::testing::StoppedAtItsLock(
      std::filesystem::canonical(Install("TAB.DBF")).string(),
      [&] {
        int shared = -1;
        on_question = [&] {
          const int fd = ::open(Install("TAB.DBF").c_str(), O_RDONLY);
          shared = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) == 0;
          if (fd >= 0) close(fd);
        };
        EraseChecked();
        if (DbfOpen(OldDesc(), "SX")) return 3;
        return shared < 0 ? 2 : shared ? 0 : 1;
      },
      [&] { std::filesystem::rename(root + "/TAB.DBF.$$J", Install("TAB.DBF.$$J")); });
  if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's flock";
  EXPECT_EQ(rc, 0) << "1: the table was held while the message waited; 2: no message";
}

// A journal is read by its last whole record: cut anywhere (a power loss in
// a write keeps any part of what it wrote), or with zeros or a byte changed
// past its last record, it reads as the last record that stands whole, and
// as no state where none does.
TEST(SwapJournalTest, AJournalCutAnywhereReadsAsItsLastWholeRecord) {
  SwapPlan plan;
  plan.table = "TAB.DBF";
  plan.temp = "$36000";
  plan.identified = true;
  plan.old_dbf = {1, 11};
  std::vector<std::string> records;
  records.push_back(plan.Encode());
  plan.claimed = true;
  plan.copy_dbf = {1, 12};
  plan.undo = true;
  records.push_back(plan.Encode());
  plan.undo = false;
  records.push_back(plan.Encode());
  std::string journal;
  std::vector<size_t> ends;
  for (const std::string& r : records) ends.push_back((journal += r).size());
  auto read = [](const std::string& text) {
    SwapPlan p;
    if (!p.Decode(text)) return std::string("none");
    return std::string(p.claimed ? "claimed" : "named") + (p.undo ? " undo" : "");
  };
  const std::string states[] = {"named", "claimed undo", "claimed"};
  int wrong = 0;
  for (size_t cut = 0; cut <= journal.size(); ++cut) {
    std::string want = "none";
    for (size_t k = 0; k < ends.size(); ++k)
      if (ends[k] <= cut) want = states[k];
    const std::string part = journal.substr(0, cut);
    for (const std::string& text : {part, part + std::string(journal.size() - cut, '\0')})
      if (read(text) != want) ++wrong, ADD_FAILURE() << "cut at " << cut << ": " << read(text) << ", not " << want;
    if (wrong > 5) break;
  }
  // A byte of the last record changed: the one before it.
  for (size_t at : {ends[1] + 20, journal.size() - 3}) {
    std::string changed = journal;
    changed[at] ^= 1;
    EXPECT_EQ(read(changed), "claimed undo") << "changed at " << at;
  }
}

// Runs the upgrade to desc in a child that a power loss stops in its first
// write of the journal after the step `after` accepts: the journal keeps the
// length that write gave it but none of its bytes (what stood there before,
// zeros past it). The child's status (128 + SIGKILL when stopped so, 77
// when the kernel refused to trap its calls).
int UpgradeLostPowerInAJournalWrite(const std::function<bool(const std::string&)>& after, const Value& desc) {
  const pid_t pid = xb::testing::Spawn([&] {
    std::atomic<bool> armed{false};
    std::string journal, before;  // the trap's thread only
    std::vector<int> calls = xb::testing::WriteCalls();
    for (int nr : xb::testing::SyncCalls()) calls.push_back(nr);
    if (!xb::testing::AnswerSystemCalls(calls, [&](const seccomp_data& call) {
          const std::string what = xb::testing::DescribeCall(call);
          if (!armed || !what.ends_with(".$$J")) return 0;
          const std::string path = what.substr(what.find(' ') + 1);
          if (journal.empty() && what.starts_with("write ")) {
            journal = path;
            before = FileText(path);
          } else if (path == journal && what.starts_with("fdatasync ")) {
            std::string kept = before;
            kept.resize(std::filesystem::file_size(path), '\0');
            std::ofstream(path, std::ios::trunc | std::ios::binary) << kept;
            kill(getpid(), SIGKILL);
          }
          return 0;
        }))
      return 77;
    EraseChecked();
    SetUpgradeStepHook([&](const std::string& what) {
      if (after(what)) armed = true;
    });
    return DbfOpen(desc, "PEX") ? 0 : 1;
  });
  return xb::testing::WaitFor(pid);
}

// The journal write that takes the undo mark off, once the old table and
// memo are aside, cut short by a power loss that keeps its length but not
// its bytes. The next open puts the old table back whole, whether it is the
// usual open or one that would make a missing table: it never takes the
// journal for one that names nothing made, nor makes an empty table.
TEST_F(DbfOpenSwapTest, APowerLossInTheJournalWriteAfterTheTableIsAsideLeavesTheTableWhole) {
  MakeOld();
  for (const char* mode : {"SX", "APX"}) {
    SCOPED_TRACE(mode);
    RestoreOld();
    questions.clear();
    const int rc = UpgradeLostPowerInAJournalWrite([](const std::string& step) { return step.starts_with("check "); },
                                                   NewDesc());
    if (rc == 77) GTEST_SKIP() << "the kernel refused to trap the calls";
    ASSERT_EQ(rc, 128 + SIGKILL) << "the upgrade never wrote its journal after its look at the table aside";
    ASSERT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
    EraseChecked();
    EXPECT_TRUE(DbfOpen(OldDesc(), mode)) << (questions.empty() ? "" : questions.back());
    xb::WorkAreas::Get().Close(251);
    EXPECT_EQ(CheckWhole(mode), "old");
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A journal from which no state can be read: an earlier version's record cut
// short by its rewrite (the one that takes the undo mark off: seven bytes
// shorter, so that it ends "UNDO" with no "END"), or nothing but zeros.
// While the old table stands aside it is never dropped: every file stays
// as it is and the open says why, also one that would make a missing table.
// With nothing aside yet it is dropped, and the table opens as it stands.
TEST_F(DbfOpenSwapTest, AJournalFromWhichNothingCanBeReadIsKeptWhileTheTableIsAside) {
  enum Text { kEarlierCutShort, kZeros };
  struct Case {
    const char* what;
    const char* killed_before;  // a step's beginning
    Text text;
    bool kept;
  } cases[] = {
      {"an earlier version's record cut short, the table aside", "write journal", kEarlierCutShort, true},
      {"zeros, the table aside", "write journal", kZeros, true},
      {"an earlier version's record cut short, nothing aside", "create \\ZQ\\INSTAL\\$", kEarlierCutShort, false},
      {"zeros, nothing aside", "create \\ZQ\\INSTAL\\$", kZeros, false},
  };
  MakeOld();
  const UpgradeTrace full = UpgradeKilledAt({});
  RestoreOld();
  const auto check = std::find_if(full.steps.begin(), full.steps.end(),
                                  [](const std::string& step) { return step.starts_with("check "); });
  ASSERT_NE(check, full.steps.end());
  auto sizes = [&] {
    std::vector<std::string> out;
    for (const std::string& f : InstallFiles())
      out.push_back(f + " " + std::to_string(std::filesystem::file_size(Install(f))));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOld();
    EraseChecked();
    // The first such step after the look at the table aside, or from the start.
    const auto from = c.kept ? check : full.steps.begin();
    const auto at = std::find_if(from, full.steps.end(),
                                 [&](const std::string& step) { return step.starts_with(c.killed_before); });
    ASSERT_NE(at, full.steps.end());
    ASSERT_TRUE(UpgradeKilledAt({KillPoint::kStep, static_cast<int>(at - full.steps.begin()) + 1, "", 0, ""}).killed);
    const std::string t = JournalState(Install("TAB.DBF.$$J")).temp;
    ASSERT_EQ(std::filesystem::exists(Install(t + ".$$F")), c.kept);
    if (c.text == kEarlierCutShort) {
      ASSERT_TRUE(JournalState(Install("TAB.DBF.$$J")).undo || !c.kept);
      const std::string earlier = AsEarlierJournal(Install("TAB.DBF.$$J"), {}, c.kept ? 7 : 5);
      ASSERT_FALSE(FileText(earlier).ends_with("END\n")) << FileText(earlier);
    } else {
      const std::string zeros(FileText(Install("TAB.DBF.$$J")).size(), '\0');
      std::ofstream(Install("TAB.DBF.$$J"), std::ios::trunc | std::ios::binary) << zeros;
    }
    if (!c.kept) {
      EXPECT_EQ(CheckWhole(c.what, t), "old");
      ASSERT_FALSE(HasFatalFailure());
      continue;
    }
    const std::vector<std::string> left = sizes();
    for (const char* mode : {"SX", "APX"}) {
      SCOPED_TRACE(mode);
      questions.clear();
      EraseChecked();
      EXPECT_FALSE(DbfOpen(OldDesc(), mode));
      ASSERT_FALSE(questions.empty());
      EXPECT_NE(questions.back().find("(DOS 13)"), std::string::npos) << questions.back();
      EXPECT_EQ(sizes(), left);
    }
    ASSERT_FALSE(HasFatalFailure());
  }
}

// Two tables of one stem, RAP.RIF and RAP.EDY (as the catalogue's tables 140
// and 144): RAP.RIF's upgrade died with its old table aside, leaving its
// journal, of today or of an earlier version (under RAP.$$J, the name the
// two share). RAP.EDY's upgrade never writes over nor erases that journal,
// and the next open of RAP.RIF finishes its swap with every record.
TEST_F(DbfOpenSwapTest, AnUpgradeNeverTouchesTheSwapOfAnotherTableOfItsStem) {
  const Value rif_old = SmallDesc("RAP.RIF", false, false), rif_new = SmallDesc("RAP.RIF", true, false);
  const Value edy_old = SmallDesc("RAP.EDY", false, false), edy_new = SmallDesc("RAP.EDY", true, false);
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier version's journal" : "today's journal");
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    questions.clear();
    FillSmall(rif_old, 50);
    FillSmall(edy_old, 20);
    ASSERT_TRUE(UpgradeKilledBefore(rif_new, MovesTheCopyIn));
    ASSERT_FALSE(std::filesystem::exists(Install("RAP.RIF")));
    const std::string journal = earlier ? AsEarlierJournal(Install("RAP.RIF.$$J")) : Install("RAP.RIF.$$J");
    const std::string written = FileText(journal);
    EXPECT_EQ(SmallRecords(edy_new, questions), "20 records");
    EXPECT_EQ(FileText(journal), written) << "RAP.RIF's journal was touched";
    EXPECT_EQ(SmallRecords(rif_new, questions), "50 records");
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"RAP.EDY", "RAP.RIF"}));
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A table without a memo, RAP.EDY, upgraded beside RAP.DBF, whose memo
// RAP.DBT has the name RAP.EDY's memo would have: the upgrade leaves
// RAP.DBT where it is, and RAP.DBF keeps every memo text.
TEST_F(DbfOpenSwapTest, AnUpgradeOfATableWithoutAMemoLeavesTheMemoOfAnotherTableOfItsStem) {
  FillSmall(SmallDesc("RAP.EDY", false, false), 20);
  FillSmall(SmallDesc("RAP.DBF", false, true), 30);
  EXPECT_EQ(SmallRecords(SmallDesc("RAP.EDY", true, false), questions), "20 records");
  EXPECT_EQ(SmallRecords(SmallDesc("RAP.DBF", true, true), questions), "30 records");
  EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"RAP.DBF", "RAP.DBT", "RAP.EDY"}));
}

// The swap through but for its last erases: a power loss kept the erase of
// t.$$T but not those of t.$$F and the journal, and a file made since got
// the inode number the old memo had (an erase freed it): under the memo's
// name (the file system gave it to the copy's memo, or to a memo made anew),
// or under t.$$T. The next open tells it from the old memo by its birth
// time, and neither moves it aside nor erases it.
TEST_F(DbfOpenSwapTest, AFileMadeSinceWithTheOldMemosInodeNumberIsNeverTakenForIt) {
  struct Case {
    const char* what;
    bool under_t;  // the file made since stands under t.$$T (else under the memo's name)
  } cases[] = {{"under the memo's name", false}, {"under t.$$T", true}};
  MakeOld();
  const UpgradeTrace trace = UpgradeKilledAt({}, NewMemoDesc());
  const auto at = std::find_if(trace.steps.begin(), trace.steps.end(), [](const std::string& step) {
    return step.starts_with("erase ") && step.ends_with(".$$F");
  });
  ASSERT_NE(at, trace.steps.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOld();
    EraseChecked();
    ASSERT_TRUE(UpgradeKilledAt({KillPoint::kStep, static_cast<int>(at - trace.steps.begin()) + 1, "", 0, ""},
                                NewMemoDesc())
                    .killed);
    SwapPlan plan = JournalState(Install("TAB.DBF.$$J"));
    ASSERT_TRUE(plan.old_dbt_born.Known() || !plan.old_dbt.ino);
    if (!plan.old_dbt_born.Known()) GTEST_SKIP() << "the file system gives no birth times";
    std::filesystem::remove(Install(plan.temp + ".$$T"));
    const std::string made = c.under_t ? Install(plan.temp + ".$$T") : Install("TAB.DBT");
    if (c.under_t) std::ofstream(made, std::ios::binary) << std::string(1024, 'x');
    xb::FileIdentity id;
    xb::BirthTime born;
    ASSERT_TRUE(xb::IdentityOf(made, &id, &born));
    ASSERT_NE(born, plan.old_dbt_born);
    plan.old_dbt.ino = id.ino;
    std::ofstream(Install("TAB.DBF.$$J"), std::ios::trunc) << plan.Encode();
    const std::string text = FileText(made);
    // Every record with its memo text, in the new structure; the file made
    // since as it was.
    ASSERT_TRUE(DbfOpen(OldDesc(), "SX")) << (questions.empty() ? "" : questions.back());
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    ASSERT_GE(a.FieldIndex("KOD"), 0);
    const int nr_field = a.FieldIndex("NR"), note = a.FieldIndex("NOTE");
    int seen = 0, bad = 0;
    for (uint32_t r = 1; r <= a.LastRec(); ++r, ++seen) {
      a.GoTo(r);
      if (a.GetField(note).AsText() != Note(static_cast<int>(a.GetField(nr_field).AsNumber()))) ++bad;
    }
    xb::WorkAreas::Get().Close(251);
    EXPECT_EQ(seen, kRecords - kRecords / 10);
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(FileText(made) == text) << "the file made since was moved or erased";
    EXPECT_FALSE(std::filesystem::exists(Install(plan.temp + ".$$F")));
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The calls that look at a file by its name (stat, lstat, statx), and the
// name each looks at ("" for a look at a descriptor).
std::vector<int> LookCalls() {
  std::vector<int> calls = {__NR_newfstatat};
#ifdef __NR_stat
  calls.push_back(__NR_stat);
  calls.push_back(__NR_lstat);
#endif
#ifdef __NR_statx
  calls.push_back(__NR_statx);
#endif
  return calls;
}
std::string LookedAt(const seccomp_data& call) {
#ifdef __NR_stat
  if (call.nr == __NR_stat || call.nr == __NR_lstat) return xb::testing::CallText(call.args[0]);
#endif
  return xb::testing::CallText(call.args[1]);
}

// A network file system that does not answer for a moment (a soft NFS mount
// whose server is slow: EIO) meets the swap as it looks at its files by
// name, from the moment the events of a case have passed (steps of the
// upgrade; the open that carries a dead upgrade on: its lock of the journal
// and its look that the journal it holds still has the name) until the next
// step. A look that fails says nothing of the file looked at: the swap goes
// no further and its journal stays, and the next open finds every record
// and memo text, nothing of the upgrade left.
TEST_F(DbfOpenSwapTest, ALookThatFailsNeverTakesTheSwapsFilesForGone) {
  struct Case {
    const char* what;
    bool killed_first;  // the upgrade killed before its copy takes the name; the open then carries it on
    std::vector<std::string> after;  // "step ..." (its beginning), "flock JOURNAL", "look JOURNAL"
  } cases[] = {
      {"the upgrade's look at the table aside", false, {"step check "}},
      {"the open that finishes a dead upgrade's swap", true, {"flock JOURNAL", "look JOURNAL"}},
  };
  const Value old_desc = SmallDesc("TAB.DBF", false, true), new_desc = SmallDesc("TAB.DBF", true, true);
  const std::string dir = std::filesystem::canonical(root).string() + "/ZQ/INSTAL/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    questions.clear();
    FillSmall(old_desc, 20);
    if (c.killed_first) {
      ASSERT_TRUE(UpgradeKilledBefore(new_desc, MovesTheCopyIn));
    }
    std::vector<std::string> after = c.after;
    for (std::string& e : after)
      if (e.ends_with(" JOURNAL")) e = e.substr(0, e.size() - 7) + dir + "TAB.DBF.$$J";
    const pid_t pid = xb::testing::Spawn([&] {
      std::atomic<size_t> passed{0};  // the events passed; after.size(): the looks fail
      std::atomic<bool> over{false};
      auto seen = [&](const std::string& event) {
        if (passed < after.size() && event.starts_with(after[passed])) ++passed;
      };
      std::vector<int> calls = LookCalls();
      calls.push_back(__NR_flock);
      if (!xb::testing::AnswerSystemCalls(calls, [&](const seccomp_data& call) {
            if (call.nr == __NR_flock) {
              seen(xb::testing::DescribeCall(call));
              return 0;
            }
            const std::string path = LookedAt(call);
            if (passed == after.size() && !over) return path.starts_with(dir) ? EIO : 0;
            seen("look " + path);
            return 0;
          }))
        return 77;
      SetUpgradeStepHook([&](const std::string& what) {
        if (passed == after.size()) over = true;
        seen("step " + what);
      });
      EraseChecked();
      const bool opened = DbfOpen(new_desc, "PEX");
      return passed < after.size() ? 90 : opened ? 0 : 1;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filters";
    ASSERT_NE(rc, 90) << "the looks never failed";
    EXPECT_EQ(SmallRecords(new_desc, questions), "20 records");
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
    ASSERT_FALSE(HasFatalFailure());
  }
}

// Without no-replace renames (NFS) the upgrade moves the table (or its memo)
// aside by a link and an erase of the old name. A network file system that
// does not answer for a moment refuses that erase (EIO, the name kept) and
// then the look at the old name that would tell whether the erase was made.
// A look that fails is never taken for the name gone: the move is not
// counted as made with the old table still under its name (where the swap
// went on, dropped t.$$F for a scratch name, erased the copy and the old memo
// aside, and reported the upgrade done), and the next open finds every
// record and memo text, nothing of the upgrade left.
TEST_F(DbfOpenSwapTest, AnEraseRefusedAfterAMoveAsideLinkedIsNeverTakenForMadeByAFailedLook) {
  const Value old_desc = SmallDesc("TAB.DBF", false, true), new_desc = SmallDesc("TAB.DBF", true, true);
  const std::string dir = std::filesystem::canonical(root).string() + "/ZQ/INSTAL/";
  for (const char* moved : {"TAB.DBF", "TAB.DBT"}) {
    SCOPED_TRACE(moved);
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    questions.clear();
    FillSmall(old_desc, 20);
    const std::string name = dir + moved;
    const pid_t pid = xb::testing::Spawn([&] {
      if (!MeetRenames(Renames::kLinks)) return 77;
      // 0: before the erase of the old name; 1: erase refused, the next look
      // at it to fail; 2: done. Held by the answering thread too, which
      // outlives this call.
      auto state = std::make_shared<std::atomic<int>>(0);
      const std::vector<int> looks = LookCalls();
      std::vector<int> calls = xb::testing::FileOperationCalls();
      calls.insert(calls.end(), looks.begin(), looks.end());
      if (!xb::testing::AnswerSystemCalls(calls, [state, looks, name](const seccomp_data& call) {
            const bool look = std::find(looks.begin(), looks.end(), static_cast<int>(call.nr)) != looks.end();
            const bool at = *state == 0 ? !look && xb::testing::DescribeCall(call) == "unlink " + name
                                        : *state == 1 && look && LookedAt(call) == name;
            if (!at) return 0;
            ++*state;
            return EIO;
          }))
        return 77;
      EraseChecked();
      DbfOpen(new_desc, "PEX");
      return *state == 2 ? 0 : 90;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filters";
    ASSERT_EQ(rc, 0) << "the erase or the look to refuse never came";
    EXPECT_EQ(SmallRecords(new_desc, questions), "20 records");
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A write of the upgrade that the disk refuses (full: ENOSPC), or a rename,
// link or erase that the file system refuses (EIO), each in turn: the
// upgrade fails with its message, or ends, and the next open finds every
// record and memo text, nothing of the upgrade left (the old table and memo
// never left aside with no journal naming them, nor the copy).
TEST_F(DbfOpenSwapTest, ARefusedWriteOrFileOperationFailsTheUpgradeWithItsTableWhole) {
  struct Case {
    const char* what;
    std::vector<int> calls;
    int refusal;
    Renames renames;
  } cases[] = {
      {"a write refused", xb::testing::WriteCalls(), ENOSPC, Renames::kNoReplace},
      {"a rename, link or erase refused", xb::testing::FileOperationCalls(), EIO, Renames::kNoReplace},
      {"a link or erase refused, without no-replace renames", xb::testing::FileOperationCalls(), EIO, Renames::kLinks},
  };
  const Value old_desc = SmallDesc("TAB.DBF", false, true), new_desc = SmallDesc("TAB.DBF", true, true);
  auto make_old = [&] {
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    FillSmall(old_desc, 20);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_old();
    const std::vector<std::string> trace = xb::testing::TraceInChild(c.calls, [&](const auto&) {
      if (!MeetRenames(c.renames)) return 3;
      EraseChecked();
      return DbfOpen(new_desc, "PEX") ? 0 : 1;
    });
    if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
    ASSERT_EQ(trace.back(), "exit 0");
    for (size_t k = 0; k + 1 < trace.size(); ++k) {
      if (trace[k].find("/ZQ/INSTAL/") == std::string::npos) continue;
      SCOPED_TRACE("refused: " + trace[k]);
      make_old();
      questions.clear();
      const pid_t pid = xb::testing::Spawn([&] {
        if (!MeetRenames(c.renames)) return 3;
        std::atomic<size_t> seen{0};
        if (!xb::testing::AnswerSystemCallsByName(c.calls, [&](const std::string&) {
              return seen++ == k ? c.refusal : 0;
            }))
          return 3;
        EraseChecked();
        return DbfOpen(new_desc, "PEX") ? 0 : 1;
      });
      const int rc = xb::testing::WaitFor(pid);
      EXPECT_TRUE(rc == 0 || rc == 1) << "status " << rc;
      EXPECT_EQ(SmallRecords(new_desc, questions), "20 records");
      EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
      ASSERT_FALSE(HasFatalFailure());
    }
  }
}

// An earlier version took the memo of RAP.DBF, RAP.DBT, for that of RAP.EDY
// (a table without memo fields) and moved it aside with RAP.EDY in its
// upgrade, which died: its journal (under RAP.$$J, naming RAP.DBT as the old
// memo) left before the copy takes the name, with the memo aside or still
// under its name, or before the old files are erased, the copy in. The open
// that finishes it puts RAP.DBT back rather than erase it: RAP.DBF keeps
// every memo text, and RAP.EDY is upgraded with every record.
TEST_F(DbfOpenSwapTest, AnEarlierVersionsSwapNeverErasesTheMemoOfAnotherTableOfItsStem) {
  struct Case {
    const char* what;
    bool (*killed_before)(const std::string& step);
    bool memo_aside;
  } cases[] = {
      {"killed before the copy takes the name, the memo aside", MovesTheCopyIn, true},
      {"killed before the copy takes the name, the memo not yet aside", MovesTheCopyIn, false},
      {"killed before the old files are erased, the memo aside",
       [](const std::string& step) { return step.starts_with("erase ") && step.ends_with(".$$F"); }, true},
  };
  const Value edy_new = SmallDesc("RAP.EDY", true, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    questions.clear();
    FillSmall(SmallDesc("RAP.EDY", false, false), 20);
    FillSmall(SmallDesc("RAP.DBF", false, true), 30);
    ASSERT_TRUE(UpgradeKilledBefore(edy_new, c.killed_before));
    EarlierVersionTookRapMemo(Install("RAP.DBT"), c.memo_aside);
    EXPECT_EQ(SmallRecords(edy_new, questions), "20 records");
    EXPECT_EQ(SmallRecords(SmallDesc("RAP.DBF", true, true), questions), "30 records");
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"RAP.DBF", "RAP.DBT", "RAP.EDY"}));
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The same where that upgrade also gave RAP.EDY a memo field: the copy's
// memo would need the name of RAP.DBF's. The old table's header, aside, says
// it had no memo: while the copy has not had the table's name the swap is
// undone (RAP.DBT back, RAP.EDY as it was, the copy erased), and the upgrade
// that follows fails on the name, every file kept; once the copy has had the
// name, every file stays and the open says so, also where the old table is
// erased already and only RAP.DBF, which says it has a memo, tells whose the
// memo aside is. RAP.DBF's memo is never lost.
TEST_F(DbfOpenSwapTest, AnEarlierVersionsSwapGivingATableAMemoNeverErasesTheMemoOfAnotherTableOfItsStem) {
  struct Case {
    const char* what;
    bool (*killed_before)(const std::string& step);
    bool memo_aside, undone;
  } cases[] = {
      {"killed before the copy takes the name, the memo aside", MovesTheCopyIn, true, true},
      {"killed before the copy takes the name, the memo not yet aside", MovesTheCopyIn, false, true},
      {"killed before the old files are erased, the copy in",
       [](const std::string& step) { return step.starts_with("erase ") && step.ends_with(".$$F"); }, true, false},
      {"killed before the old memo is erased, the old table erased",
       [](const std::string& step) { return step == "erase journal"; }, true, false},
  };
  const Value edy_old = SmallDesc("RAP.EDY", false, false), edy_new = SmallDesc("RAP.EDY", true, true);
  // RAP.EDY as it was: records 1 to n, no memo field.
  auto edy_as_it_was = [&] {
    EraseChecked();
    if (!DbfOpen(edy_old, "SEX")) return std::string("unopened");
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    std::string out = std::to_string(a.LastRec()) + (a.FieldIndex("NOTE") < 0 ? " records" : " records, a memo");
    xb::WorkAreas::Get().Close(251);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    questions.clear();
    FillSmall(edy_old, 20);
    FillSmall(SmallDesc("RAP.DBF", false, true), 30);
    const std::string rap_memo = FileText(Install("RAP.DBT"));
    // The upgrade with RAP.DBF and RAP.DBT out of its way, killed at the
    // step; then what the earlier version's would have left there, RAP.DBT
    // taken for the table's memo and moved aside with it.
    ASSERT_TRUE(UpgradeKilledWithRapAway(edy_new, c.killed_before));
    const std::string memo_at = EarlierVersionTookRapMemo(Install("RAP.DBT.away"), c.memo_aside);
    const std::vector<std::string> left = InstallFiles();
    EraseChecked();
    EXPECT_FALSE(DbfOpen(edy_new, "PX"));
    ASSERT_FALSE(questions.empty());
    EXPECT_NE(questions.back().find("(DOS 80)"), std::string::npos) << questions.back();
    if (c.undone) {
      EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"RAP.DBF", "RAP.DBT", "RAP.EDY"}));
      EXPECT_EQ(edy_as_it_was(), "20 records");
      EXPECT_EQ(SmallRecords(SmallDesc("RAP.DBF", true, true), questions), "30 records");
    } else {
      EXPECT_EQ(InstallFiles(), left);
      EXPECT_EQ(FileText(memo_at), rap_memo);
    }
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The same swap killed before the copy takes the name, the memo aside,
// carried on by an open that is itself killed at each of its steps and file
// operations (its undo, and the upgrade that follows and fails on the name),
// with no-replace renames and with a link and an erase: the next open leaves
// RAP.EDY as it was and RAP.DBF with its memo. Killed in the upgrade that
// follows, once it has moved RAP.EDY aside, the next open's finish fails on
// RAP.DBT as the upgrade's did, and it puts RAP.EDY back too.
TEST_F(DbfOpenSwapTest, AnEarlierVersionsSwapGivingATableAMemoUndoneByAnOpenKilledAtAnyStepKeepsBothTables) {
  const Value edy_old = SmallDesc("RAP.EDY", false, false), edy_new = SmallDesc("RAP.EDY", true, true);
  auto left_by_earlier_version = [&] {
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    FillSmall(edy_old, 20);
    FillSmall(SmallDesc("RAP.DBF", false, true), 30);
    ASSERT_TRUE(UpgradeKilledWithRapAway(edy_new, MovesTheCopyIn));
    EarlierVersionTookRapMemo(Install("RAP.DBT.away"), true);
  };
  auto edy_records = [&] {
    EraseChecked();
    if (!DbfOpen(edy_old, "SEX")) return std::string("unopened");
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    std::string out = std::to_string(a.LastRec()) + (a.FieldIndex("NOTE") < 0 ? " records" : " records, a memo");
    xb::WorkAreas::Get().Close(251);
    return out;
  };
  const KillPoint never{KillPoint::kStep, 1 << 30, "", 0, "never"};
  for (const Renames renames : {Renames::kNoReplace, Renames::kLinks}) {
    SCOPED_TRACE(renames == Renames::kLinks ? "a link and an erase" : "no-replace renames");
    left_by_earlier_version();
    ASSERT_FALSE(HasFatalFailure());
    const UpgradeTrace trace = UpgradeKilledAt(never, edy_new, "PX", renames);
    if (trace.untrapped) GTEST_SKIP() << "the kernel refused to trap the calls";
    ASSERT_FALSE(trace.steps.empty());
    for (const KillPoint& point : KillPointsOf(trace, {})) {
      SCOPED_TRACE(point.what);
      left_by_earlier_version();
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(UpgradeKilledAt(point, edy_new, "PX", renames).killed);
      UpgradeKilledAt(never, edy_new, "PX", renames);
      // Besides the empty scratch files an upgrade killed between its claim
      // and the journal's record of it leaves.
      std::vector<std::string> files = InstallFiles();
      std::erase_if(files, [&](const std::string& name) {
        return name[0] == '$' && std::filesystem::file_size(Install(name)) == 0;
      });
      EXPECT_EQ(files, (std::vector<std::string>{"RAP.DBF", "RAP.DBT", "RAP.EDY"}));
      EXPECT_EQ(edy_records(), "20 records");
      EXPECT_EQ(SmallRecords(SmallDesc("RAP.DBF", true, true), questions), "30 records");
      ASSERT_FALSE(HasFatalFailure());
    }
  }
}

// The same swap killed before the copy takes the name, met by an open that
// cannot read the old table's header aside (a network file system that does
// not answer: EIO at its open or its read): whose the memo aside is cannot be
// told, so every file stays, RAP.DBF's memo too; the next open undoes it.
TEST_F(DbfOpenSwapTest, AnEarlierVersionsSwapGivingATableAMemoKeepsEveryFileWhereTheOldHeaderCannotBeRead) {
  struct Case {
    const char* what;
    int call;
  } cases[] = {{"its open refused", __NR_openat}, {"its read refused", __NR_pread64}};
  const Value edy_old = SmallDesc("RAP.EDY", false, false), edy_new = SmallDesc("RAP.EDY", true, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    questions.clear();
    FillSmall(edy_old, 20);
    FillSmall(SmallDesc("RAP.DBF", false, true), 30);
    const std::string rap_memo = FileText(Install("RAP.DBT"));
    ASSERT_TRUE(UpgradeKilledWithRapAway(edy_new, MovesTheCopyIn));
    const std::string memo_at = EarlierVersionTookRapMemo(Install("RAP.DBT.away"), true);
    const std::vector<std::string> left = InstallFiles();
    const pid_t pid = xb::testing::Spawn([&] {
      std::atomic<bool> refused{false};
      if (!xb::testing::AnswerSystemCalls({c.call}, [&](const seccomp_data& call) {
            const std::string at = call.nr == __NR_pread64 ? xb::testing::DescriptorPath(call.args[0])
                                                           : xb::testing::DescribeCall(call);
            return at.ends_with(".$$F") && !refused.exchange(true) ? EIO : 0;
          }))
        return 3;
      EraseChecked();
      return DbfOpen(edy_new, "PX") ? 0 : 1;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(InstallFiles(), left);
    EXPECT_TRUE(FileText(memo_at) == rap_memo) << "RAP.DBF's memo is not as it was";
    EraseChecked();
    EXPECT_FALSE(DbfOpen(edy_new, "PX"));
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"RAP.DBF", "RAP.DBT", "RAP.EDY"}));
    EXPECT_EQ(SmallRecords(SmallDesc("RAP.DBF", true, true), questions), "30 records");
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The same journal from which no state can be read, the table aside, met by
// an open whose look through the directory for what stands aside fails part
// way (a network file system that does not answer: EIO): what was not seen
// may be the table aside, so the journal stays, with every file.
TEST_F(DbfOpenSwapTest, AJournalFromWhichNothingCanBeReadIsKeptWhereTheDirectoryCannotBeRead) {
  const Value old_desc = SmallDesc("TAB.DBF", false, true), new_desc = SmallDesc("TAB.DBF", true, true);
  FillSmall(old_desc, 20);
  bool checked = false;
  ASSERT_TRUE(UpgradeKilledBefore(new_desc, [&](const std::string& step) {
    if (step.starts_with("check ")) checked = true;
    return checked && step == "write journal";
  }));
  const std::string t = JournalState(Install("TAB.DBF.$$J")).temp;
  ASSERT_TRUE(std::filesystem::exists(Install(t + ".$$F")));
  const std::string zeros(FileText(Install("TAB.DBF.$$J")).size(), '\0');
  std::ofstream(Install("TAB.DBF.$$J"), std::ios::trunc | std::ios::binary) << zeros;
  const std::vector<std::string> left = InstallFiles();
  for (const char* mode : {"SX", "APX"}) {
    SCOPED_TRACE(mode);
    const pid_t pid = xb::testing::Spawn([&] {
      if (!xb::testing::RefuseSystemCalls({__NR_getdents64}, EIO)) return 77;
      EraseChecked();
      return DbfOpen(old_desc, mode) ? 0 : 1;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(InstallFiles(), left);
  }
  // Read whole, the directory shows the table aside: the open says why it
  // leaves every file as it is.
  EXPECT_FALSE(DbfOpen(old_desc, "SX"));
  ASSERT_FALSE(questions.empty());
  EXPECT_NE(questions.back().find("(DOS 13)"), std::string::npos) << questions.back();
  EXPECT_EQ(InstallFiles(), left);
}


// A child's reads (pread) of a swap journal whose path ends in `ending` fail
// as a network file system that does not answer fails them (EIO); false when
// the kernel refuses the filter.
bool JournalReadsFail(const std::string& ending) {
  return xb::testing::AnswerSystemCalls({__NR_pread64}, [ending](const seccomp_data& call) {
    return xb::testing::DescriptorPath(call.args[0]).ends_with(ending) ? EIO : 0;
  });
}

// The journal of an upgrade killed with the old table aside (t.$$F), met by
// an open whose reads of it fail (EIO). Nothing read is not a journal
// nothing was written to: every file stays, the journal too, and the open
// fails with its message, also one that would make a missing table. The
// next open, reading it whole, finishes the swap with every record.
TEST_F(DbfOpenSwapTest, AJournalThatCannotBeReadKeepsEveryFileAtTheOpen) {
  const Value old_desc = SmallDesc("TAB.DBF", false, true), new_desc = SmallDesc("TAB.DBF", true, true);
  FillSmall(old_desc, 6);
  ASSERT_TRUE(UpgradeKilledBefore(new_desc, MovesTheCopyIn));
  ASSERT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
  const std::string journal = FileText(Install("TAB.DBF.$$J"));
  const std::vector<std::string> left = InstallFiles();
  for (const char* mode : {"SX", "APEX"}) {
    SCOPED_TRACE(mode);
    const pid_t pid = xb::testing::Spawn([&] {
      if (!JournalReadsFail(".$$J")) return 77;
      EraseChecked();
      if (DbfOpen(old_desc, mode)) return 0;
      // Silent (E), or with the upgrade's message.
      return std::string(mode).find('E') != std::string::npos ||
                     (!questions.empty() && questions.back().starts_with("Błąd aktualizacj zbioru"))
                 ? 1
                 : 2;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    EXPECT_EQ(rc, 1) << "0: opened; 2: failed without the message";
    EXPECT_EQ(InstallFiles(), left);
    EXPECT_TRUE(FileText(Install("TAB.DBF.$$J")) == journal) << "the journal was written over or erased";
  }
  EXPECT_EQ(SmallRecords(new_desc, questions), "6 records");
  EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
}

// The same where the looks at the journal by its name fail (EIO): every one,
// or only the open's look that the journal it has locked still has the
// name. A look that fails tells nothing, least of all that there is no
// journal: the open fails with its message, never making a table over the
// one aside, and touches nothing.
TEST_F(DbfOpenSwapTest, AJournalThatCannotBeLookedAtKeepsEveryFileAtTheOpen) {
  const Value old_desc = SmallDesc("TAB.DBF", false, true), new_desc = SmallDesc("TAB.DBF", true, true);
  FillSmall(old_desc, 6);
  ASSERT_TRUE(UpgradeKilledBefore(new_desc, MovesTheCopyIn));
  const std::string journal = FileText(Install("TAB.DBF.$$J"));
  const std::vector<std::string> left = InstallFiles();
  for (const bool after_lock : {false, true}) {
    SCOPED_TRACE(after_lock ? "the look once it is locked" : "every look");
    const pid_t pid = xb::testing::Spawn([&] {
      std::atomic<bool> locked{false};
      std::vector<int> calls = LookCalls();
      calls.push_back(__NR_flock);
      if (!xb::testing::AnswerSystemCalls(calls, [&](const seccomp_data& call) {
            if (call.nr == __NR_flock) {
              if (xb::testing::DescribeCall(call).ends_with(".$$J")) locked = true;
              return 0;
            }
            return LookedAt(call).ends_with(".$$J") && (!after_lock || locked) ? EIO : 0;
          }))
        return 77;
      EraseChecked();
      if (DbfOpen(old_desc, "APX")) return 0;
      return !questions.empty() && questions.back().starts_with("Błąd aktualizacj zbioru") ? 1 : 2;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    EXPECT_EQ(rc, 1) << "0: opened; 2: failed without the message";
    EXPECT_EQ(InstallFiles(), left);
    EXPECT_TRUE(FileText(Install("TAB.DBF.$$J")) == journal) << "the journal was written over or erased";
  }
  EXPECT_EQ(SmallRecords(new_desc, questions), "6 records");
  EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
}

// The same where the journal comes to stand under its name only as the
// upgrade takes it (here: put back at that step), left by an upgrade killed
// before its last erases, the old table and memo aside: the upgrade's read of
// it fails. The upgrade never writes over it, and fails with its message;
// the next open finishes that swap, nothing of it left.
TEST_F(DbfOpenSwapTest, AJournalThatCannotBeReadIsNeverWrittenOverByAnUpgrade) {
  const Value old_desc = SmallDesc("TAB.DBF", false, true), new_desc = SmallDesc("TAB.DBF", true, true);
  FillSmall(old_desc, 6);
  ASSERT_TRUE(UpgradeKilledBefore(new_desc, [](const std::string& step) {
    return step.starts_with("erase ") && step.ends_with(".$$F");
  }));
  const std::string journal = FileText(Install("TAB.DBF.$$J"));
  const std::vector<std::string> left = InstallFiles();
  std::filesystem::rename(Install("TAB.DBF.$$J"), root + "/TAB.DBF.$$J");
  const pid_t pid = xb::testing::Spawn([&] {
    if (!JournalReadsFail(".$$J")) return 77;
    EraseChecked();
    SetUpgradeStepHook([&](const std::string& what) {
      if (what == "take journal") std::filesystem::rename(root + "/TAB.DBF.$$J", Install("TAB.DBF.$$J"));
    });
    if (DbfOpen(new_desc, "RPX")) return 0;
    return !questions.empty() && questions.back().starts_with("Błąd aktualizacj zbioru") ? 1 : 2;
  });
  const int rc = xb::testing::WaitFor(pid);
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
  EXPECT_EQ(rc, 1) << "0: upgraded; 2: failed without the message";
  EXPECT_EQ(InstallFiles(), left);
  EXPECT_TRUE(FileText(Install("TAB.DBF.$$J")) == journal) << "the journal was written over or erased";
  EXPECT_EQ(SmallRecords(new_desc, questions), "6 records");
  EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
}

// TAA's upgrade of an earlier version died after its journal named t, before
// it claimed t (its files of t are taken by their names). TBB's upgrade in
// the same second cannot read TAA's journal (EIO): it may name any t, so TBB
// chooses none and fails with its message, touching nothing; read whole, the
// journal keeps TBB off its t.
TEST_F(DbfOpenSwapTest, AJournalThatCannotBeReadLetsNoUpgradeChooseATItMayName) {
  const Value taa = SmallDesc("TAA.DBF", true, false), tbb = SmallDesc("TBB.DBF", true, false);
  FillSmall(SmallDesc("TAA.DBF", false, false), 3);
  FillSmall(SmallDesc("TBB.DBF", false, false), 5);
  ASSERT_TRUE(UpgradeKilledBefore(taa, [](const std::string& step) { return step.starts_with("claim "); }));
  AsEarlierJournal(Install("TAA.DBF.$$J"), {"OLDFILES ", "COPYFILES "});
  ASSERT_NE(FileText(Install("TAA.$$J")).find("\nTEMP $36000\n"), std::string::npos);
  const std::vector<std::string> left = InstallFiles();
  xb::testing::Channel claims;
  const pid_t pid = xb::testing::Spawn([&] {
    if (!JournalReadsFail("/TAA.$$J")) return 77;
    EraseChecked();
    SetUpgradeStepHook([&](const std::string& what) {
      if (what.starts_with("claim ")) claims.Send('c');
    });
    if (DbfOpen(tbb, "PX")) return 0;
    return !questions.empty() && questions.back().starts_with("Błąd aktualizacj zbioru") ? 1 : 2;
  });
  const int rc = xb::testing::WaitFor(pid);
  claims.CloseWrite();
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
  EXPECT_EQ(rc, 1) << "0: upgraded; 2: failed without the message";
  EXPECT_EQ(claims.Receive(), 0) << "TBB's upgrade claimed a t";
  EXPECT_EQ(InstallFiles(), left);
  EXPECT_EQ(SmallRecords(tbb, questions), "5 records");
}

// Without no-replace renames (NFS) the copy takes the table's name by a link,
// the directory synced, and then t.DBF is erased. A program that takes no
// lock opens TAB.DBF in that moment and writes into record 1, and then the
// erase of t.DBF fails (EIO: once, or at every try), or the directory's sync
// does. The copy has had the table's name: the upgrade, or the open that
// finishes a dead upgrade's swap, never puts it aside, and the next open
// finds the record written there in the upgraded table, nothing else left.
// So with the old table put back by a link, where that open's finish fails
// (the copy's sync refused) and it undoes the swap: the old table, written
// in that moment, is never erased by a finish after it.
TEST_F(DbfOpenSwapTest, ACopyThatHadTheTablesNameByALinkIsNeverPutAside) {
  enum Refused { kEraseOnce, kEveryErase, kSync };
  struct Case {
    const char* what;
    bool dead;  // the upgrade killed before its copy took the name; the open carries it on
    Refused refused;
    bool undone;  // the open's finish fails, and the old table (t.$$F) is linked back
  } cases[] = {
      {"the upgrade, its erase of t.DBF refused once", false, kEraseOnce, false},
      {"the upgrade, every erase of t.DBF refused", false, kEveryErase, false},
      {"the upgrade, the directory's sync after the link refused", false, kSync, false},
      {"the open finishing a dead upgrade's swap, its erase of t.DBF refused once", true, kEraseOnce, false},
      {"the open finishing a dead upgrade's swap, the directory's sync refused", true, kSync, false},
      {"the open undoing a dead upgrade's swap, its erase of t.$$F refused once", true, kEraseOnce, true},
      {"the open undoing a dead upgrade's swap, the directory's sync refused", true, kSync, true},
  };
  const Value old_desc = SmallDesc("TAB.DBF", false, true), new_desc = SmallDesc("TAB.DBF", true, true);
  // Record 1's number, written as a program that takes no lock writes it.
  auto write_record_1 = [&] {
    const int fd = ::open(Install("TAB.DBF").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char head[10];
    ASSERT_EQ(::pread(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
    ASSERT_EQ(::pwrite(fd, "  9999", 6, head[8] + 256 * head[9] + 1), 6);
    ::close(fd);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    questions.clear();
    FillSmall(old_desc, 6);
    if (c.dead) {
      ASSERT_TRUE(UpgradeKilledBefore(new_desc, MovesTheCopyIn));
    }
    xb::testing::Channel stopped, go;
    // The file of t given the table's name: the copy, or the old table.
    const std::string ext = c.undone ? ".$$F" : ".DBF";
    const pid_t pid = xb::testing::Spawn([&] {
      if (!MeetRenames(Renames::kLinks)) return 77;
      std::atomic<bool> linked{false}, met{false};
      std::vector<int> calls = xb::testing::FileOperationCalls();
      for (int nr : xb::testing::SyncCalls()) calls.push_back(nr);
      if (!xb::testing::AnswerSystemCallsByName(calls, [&](const std::string& what) {
            const size_t arrow = what.find(" -> "), scratch = what.find("/$");
            // Undoing: the copy's sync before it would take the name fails the finish.
            if (c.undone && what.starts_with("fdatasync ") && scratch != std::string::npos && what.ends_with(".DBF"))
              return EIO;
            if (what.starts_with("link ") && scratch < arrow && what.compare(arrow - ext.size(), ext.size(), ext) == 0 &&
                what.ends_with("/TAB.DBF"))
              linked = true;
            const bool at = linked && (c.refused == kSync ? what.starts_with("fsync ") && what.ends_with("/ZQ/INSTAL")
                                                          : what.starts_with("unlink ") &&
                                                                scratch != std::string::npos && what.ends_with(ext));
            if (!at || (met && c.refused != kEveryErase)) return 0;
            if (!met.exchange(true)) {
              stopped.Send('s');
              go.Receive();
            }
            return EIO;
          }))
        return 77;
      EraseChecked();
      DbfOpen(new_desc, "PEX");
      return met ? 0 : 90;
    });
    stopped.CloseWrite();
    if (stopped.Receive() == 's') write_record_1();
    go.Send('g');
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filters";
    ASSERT_EQ(rc, 0) << "the call to refuse never came";
    // Every record, the first as written, in the upgraded table.
    EraseChecked();
    ASSERT_TRUE(DbfOpen(new_desc, "PEX")) << (questions.empty() ? "" : questions.back());
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    EXPECT_EQ(a.LastRec(), 6u);
    a.GoTo(1);
    EXPECT_EQ(a.GetField(0).AsNumber(), 9999) << "the record written under the table's name is lost";
    int bad = 0;
    for (uint32_t r = 2; r <= a.LastRec(); ++r) {
      a.GoTo(r);
      bad += a.GetField(0).AsNumber() != r || a.GetField(1).AsText() != Note(static_cast<int>(r));
    }
    EXPECT_EQ(bad, 0);
    xb::WorkAreas::Get().Close(251);
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
    ASSERT_FALSE(HasFatalFailure());
  }
}

// TAB.DBF has a memo field and no memo text yet: its memo TAB.DBT is its
// header alone. TAB.EDY, of its stem, is given its first memo field (TAB.DBT
// by its name): by the upgrade (TAB.DBF there before it, or made during its
// copy), or by the open that finishes the swap of an upgrade that died before
// its copy took the name (TAB.DBF made since); or TAB.EDY had its memo there,
// aside with it in the dead upgrade's swap, and TAB.DBF was made since with
// its own. TAB.DBT is never erased, moved nor taken: the upgrade is refused
// before anything is copied (or moved), the finish is undone (or, where the
// undo would need the name too, every file stays), and the message names the
// memo and TAB.DBF.
TEST_F(DbfOpenSwapTest, AnotherTablesMemoOfItsHeaderAloneIsNeverErasedNorTaken) {
  struct Case {
    const char* what;
    bool dead;         // TAB.EDY's upgrade died before its copy took the name; TAB.DBF made since
    bool during_copy;  // TAB.DBF made during the upgrade's copy (else before the open)
    bool edy_memo;     // TAB.EDY had its memo in TAB.DBT
    const char* never;  // the beginning of a step the open never takes ("" for none)
    bool undone;        // TAB.EDY stands as it was (else every file as the dead upgrade left it)
  } cases[] = {
      {"the upgrade", false, false, false, "claim ", true},
      {"the upgrade, TAB.DBF made during its copy", false, true, false, "rename ", true},
      {"the open finishing a dead upgrade's swap", true, false, false, "", true},
      {"the open finishing a dead upgrade's swap, TAB.EDY's memo aside", true, false, true, "", false},
  };
  const Value edy_old_plain = SmallDesc("TAB.EDY", false, false), edy_new = SmallDesc("TAB.EDY", true, true);
  // TAB.DBF with a memo field, and records without memo text.
  auto make_dbf = [&] {
    ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), {{"NR", 'N', 6, 0}, {"NOTE", 'M', 10, 0}}).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    const int prev = wa.Select(100);
    ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "MADE", false, false));
    for (int nr = 1; nr <= 3; ++nr) {
      wa.CurrentArea()->Append();
      wa.CurrentArea()->PutField(0, Value(nr));
    }
    wa.Close(100);
    wa.Select(prev);
    ASSERT_EQ(std::filesystem::file_size(Install("TAB.DBT")), xb::kDbtBlockSize);
  };
  auto edy_records = [&](const Value& desc) {
    EraseChecked();
    if (!DbfOpen(desc, "SEX")) return std::string("unopened");
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    std::string out = std::to_string(a.LastRec()) + (a.FieldIndex("KOD") < 0 ? " records" : " records, upgraded");
    xb::WorkAreas::Get().Close(251);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    questions.clear();
    const Value edy_old = SmallDesc("TAB.EDY", false, c.edy_memo);
    FillSmall(edy_old, 20);
    if (c.dead) {
      ASSERT_TRUE(UpgradeKilledBefore(edy_new, MovesTheCopyIn));
      ASSERT_FALSE(std::filesystem::exists(Install("TAB.DBT")));
    }
    // TAB.DBT as TAB.DBF has it, and the files as they stand then.
    xb::FileIdentity memo;
    xb::BirthTime born;
    std::string memo_bytes;
    std::vector<std::string> left;
    auto made = [&] {
      make_dbf();
      ASSERT_TRUE(xb::IdentityOf(Install("TAB.DBT"), &memo, &born));
      memo_bytes = FileText(Install("TAB.DBT"));
      left = InstallFiles();
    };
    if (!c.during_copy) made();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> steps;
    SetUpgradeStepHook([&](const std::string& what) {
      steps.push_back(what);
      if (c.during_copy && what == "copy") made();
    });
    EraseChecked();
    EXPECT_FALSE(DbfOpen(edy_new, "PX"));
    SetUpgradeStepHook(nullptr);
    const std::string said = questions.empty() ? "" : questions.back();
    EXPECT_NE(said.find("Zbiór memo \\ZQ\\INSTAL\\TAB.DBT należy do zbioru \\ZQ\\INSTAL\\TAB.DBF"), std::string::npos)
        << said;
    EXPECT_NE(said.find("(DOS 80)"), std::string::npos) << said;
    if (*c.never) {
      EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [&](const std::string& s) { return s.starts_with(c.never); }),
                0)
          << c.never;
    }
    xb::FileIdentity now;
    ASSERT_TRUE(xb::IdentityOf(Install("TAB.DBT"), &now, &born));
    EXPECT_EQ(now.ino, memo.ino) << "TAB.DBT was erased or replaced";
    EXPECT_TRUE(FileText(Install("TAB.DBT")) == memo_bytes);
    if (c.undone) {
      EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT", "TAB.EDY"}));
      EXPECT_EQ(edy_records(edy_old_plain), "20 records");
    } else {
      EXPECT_EQ(InstallFiles(), left);
    }
    ASSERT_FALSE(HasFatalFailure());
  }
}

}  // namespace
}  // namespace qor
