// A structure upgrade meets a power loss at each of its file operations, and
// so does the open that carries a dead upgrade on: in every state the disk
// may hold then (xbase/crash_states.h), the next open finds every record
// and memo text of the table under its name, in the old structure or the
// new, and no file of another table beside it touched; once it has opened
// the table, nothing of the upgrade is left but the empty files of a claim
// no journal recorded. The open carries on a journal of today's form, and
// one as an earlier version wrote it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "tables/swap.h"
#include "tables/tables_fixture.h"
#include "xbase/crash_states.h"
#include "xbase/expr.h"
#include "xbase/syscall_trap.h"

namespace qor {
namespace {

using xb::Value;
using xb::testing::CrashState;
using xb::testing::DiskOp;
using xb::testing::DiskRecording;
using xb::testing::DiskState;

constexpr int kRecords = 6;
constexpr int kOtherRecords = 3;

// The table upgraded: its file, whether it has a memo before and after,
// and the other table of its stem beside it.
struct Table {
  const char* label;
  const char* file;
  bool old_memo, new_memo;
  const char* other;  // with a memo where the table has none
};

// The journal the open carries on: today's; one as an earlier version
// wrote it (one record rewritten in place, no birth times, under the name
// it gave it: TAB.$$J); or as one yet earlier, naming no file of the swap
// by its identity.
enum class Journal { kToday, kEarlier, kEarlierWithoutIdentities };

// The file system as the upgrade meets it: with no-replace renames, or
// without them (NFS), a link and an erase in their place.
struct Case {
  Table table;
  bool links;
  Journal journal = Journal::kToday;
};

using testing::Field;
using testing::Trimmed;

Value Desc(int code, const char* alias, const char* file, std::vector<Value> fields) {
  return VexaPrepare(VexaFile(Value(code), Value(alias), Value(), Value(file), Value(), Value(), Value::NewArray(),
                              Value::FromItems(std::move(fields))),
                     Value(), Value(), Value("\\ZQ\\INSTAL\\"));
}

Value OldDesc(const Table& t) {
  std::vector<Value> fields = {Field("NR", "N", 6), Field("NAME", "C", 12)};
  if (t.old_memo) fields.push_back(Field("NOTE", "M", 10));
  return Desc(251, "T", t.file, std::move(fields));
}

Value NewDesc(const Table& t) {
  std::vector<Value> fields = {Field("NR", "N", 6), Field("NAME", "C", 20, "\"*\"+TRIM(FIELD->NAME)")};
  if (t.new_memo && t.old_memo) fields.push_back(Field("NOTE", "M", 10));
  if (t.new_memo && !t.old_memo)
    fields.push_back(Field("NOTE", "M", 10, "REPLICATE(CHR(64+FIELD->NR),50+FIELD->NR*100)+LTRIM(STR(FIELD->NR))"));
  fields.push_back(Field("KOD", "C", 4, "\"k\""));
  return Desc(251, "T", t.file, std::move(fields));
}

// The other table: with a memo where the upgraded one has none (its memo
// then has the name the upgraded table's would have).
bool OtherHasMemo(const Table& t) { return !t.old_memo && !t.new_memo; }

Value OtherDesc(const Table& t) {
  std::vector<Value> fields = {Field("NR", "N", 6), Field("TXT", "C", 10)};
  if (OtherHasMemo(t)) fields.push_back(Field("NOTE", "M", 10));
  return Desc(252, "O", t.other, std::move(fields));
}

// The memo texts: the old table's, some of them longer than a block, and
// those the new memo's initialiser gives.
std::string Note(int nr) {
  return std::string(60 + 300 * (nr % 3), static_cast<char>('a' + nr)) + std::to_string(nr);
}
std::string GivenNote(int nr) {
  return std::string(50 + nr * 100, static_cast<char>('A' + nr - 1)) + std::to_string(nr);
}

std::string MemoOf(const std::string& file) { return file.substr(0, file.rfind('.')) + ".DBT"; }

bool IsJournal(const std::string& name) {
  return name.size() >= 3 && xb::Upper(name.substr(name.size() - 3)) == "$$J";
}

// Within a child: the table as DBFOPEN opens it, read back against the old
// records: "old" or "new" for a whole table of either structure, else what
// is wrong.
std::string OpenedTable(const Table& t, const std::vector<std::string>& questions) {
  if (!DbfOpen(OldDesc(t), "SX"))
    return "not opened: " + (questions.empty() ? std::string("no message") : questions.back());
  xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
  const bool upgraded = a.FieldIndex("KOD") >= 0;
  const bool memo = upgraded ? t.new_memo : t.old_memo;
  std::vector<std::string> want = {"NR", "NAME"};
  if (memo) want.push_back("NOTE");
  if (upgraded) want.push_back("KOD");
  std::vector<std::string> fields;
  for (int i = 0; i < a.FieldCount(); ++i) fields.push_back(a.Field(i).name);
  if (fields != want) return "a structure of neither kind";
  if (a.LastRec() != kRecords) return std::to_string(a.LastRec()) + " records of " + std::to_string(kRecords);
  const int nr = a.FieldIndex("NR"), name = a.FieldIndex("NAME"), note = a.FieldIndex("NOTE");
  for (int r = 1; r <= kRecords; ++r) {
    a.GoTo(static_cast<uint32_t>(r));
    const std::string at = "record " + std::to_string(r) + ": ";
    if (a.Deleted() || static_cast<int>(a.GetField(nr).AsNumber()) != r) return at + "not the record";
    if (Trimmed(a.GetField(name).AsText()) != (upgraded ? "*N" : "N") + std::to_string(r)) return at + "its name";
    if (memo && a.GetField(note).AsText() != (t.old_memo ? Note(r) : GivenNote(r))) return at + "its memo text";
    if (upgraded && Trimmed(a.GetField(a.FieldIndex("KOD")).AsText()) != "k") return at + "its new field";
  }
  xb::WorkAreas::Get().Close(251);
  return upgraded ? "new" : "old";
}

// The journal's state (today's form, text) as an earlier version wrote it
// (see Journal): "" where it holds none.
std::string AsEarlier(const std::string& text, bool identities) {
  SwapPlan plan;
  if (!plan.Decode(text)) return "";
  const std::string record = plan.Encode();
  std::string out;
  for (size_t at = 0, nl; (nl = record.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = record.substr(at, nl - at);
    if (line == "QORADM SWAP 2") line = "QORADM SWAP 1";
    if (line.starts_with("END ")) line = "END";
    if (line.starts_with("OLDBIRTH ") || line.starts_with("COPYBIRTH ") ||
        (!identities && (line.starts_with("OLDFILES ") || line.starts_with("COPYFILES "))))
      continue;
    out += line + "\n";
  }
  return out;
}

const char* JournalLabel(Journal j) {
  return j == Journal::kToday ? "" : j == Journal::kEarlier ? "_EarlierJournal" : "_EarlierJournalWithoutIdentities";
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.table.label << (c.links ? ", link then erase" : ", no-replace renames") << JournalLabel(c.journal);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.table.label) + (info.param.links ? "_LinkThenErase" : "_NoReplaceRename") +
         JournalLabel(info.param.journal);
}

// The installation's directory, where the tables are, and where the states
// a power loss leaves are kept while each is opened.
class CrashStatesTablesTest : public testing::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    EraseChecked();
    xb::DeclarePublic("PRNTF") = Value(0);
    dir = root + "/ZQ/INSTAL";
    keep = root + "/KEEP";
    std::filesystem::create_directories(keep);
  }

  std::string dir, keep;
};

class DbfOpenCrashStatesTest : public CrashStatesTablesTest, public ::testing::WithParamInterface<Case> {
 protected:

  const Table& T() const { return GetParam().table; }

  // Makes the calling process meet the file system of the case.
  bool MeetRenames() const { return !GetParam().links || xb::testing::WithoutNoReplaceRenames(); }

  // The table and the other one beside it, the one without a memo made
  // first (a memo standing without its table keeps DBFOPEN from making one).
  void MakeTables() {
    auto make = [&](const Value& desc, int area, int records, const std::function<void(xb::WorkArea&, int)>& fill) {
      ASSERT_TRUE(DbfOpen(desc, "APX")) << (questions.empty() ? "" : questions.back());
      xb::WorkArea& a = *xb::WorkAreas::Get().Area(area);
      for (int nr = 1; nr <= records; ++nr) {
        a.Append();
        a.PutField(0, Value(nr));
        fill(a, nr);
      }
      a.Commit();
      xb::WorkAreas::Get().CloseAll();
    };
    auto table = [&] {
      make(OldDesc(T()), 251, kRecords, [&](xb::WorkArea& a, int nr) {
        a.PutField(1, Value("N" + std::to_string(nr)));
        if (T().old_memo) a.PutField(2, Value(Note(nr)));
      });
    };
    auto other = [&] {
      make(OtherDesc(T()), 252, kOtherRecords, [&](xb::WorkArea& a, int nr) {
        a.PutField(1, Value("other " + std::to_string(nr)));
        if (OtherHasMemo(T())) a.PutField(2, Value(std::string(700, 'o') + std::to_string(nr)));
      });
    };
    if (OtherHasMemo(T())) table(), other();
    else other(), table();
    xb::WorkAreas::Get().CloseAll();
    EraseChecked();
    origin = xb::testing::ReadDirectory(dir);
    others = {T().other};
    if (OtherHasMemo(T())) others.push_back(MemoOf(T().other));
    for (const std::string& f : others) ASSERT_TRUE(origin.names.count(f)) << f;
  }

  // DBFOPEN of the table in a child (recorded, when recording), as a
  // program opens it after the power loss.
  int OpenInChild(int verdict_fd) {
    alarm(30);
    if (!MeetRenames()) return 3;
    EraseChecked();
    const std::string verdict = OpenedTable(T(), questions);
    return write(verdict_fd, verdict.data(), verdict.size()) == static_cast<ssize_t>(verdict.size()) ? 0 : 4;
  }

  // What is wrong with the state as the next open meets it ("" for nothing);
  // *refused: the open failed with every file left as it was, a journal
  // that cannot be read and the table whole under some names, which the
  // swap may leave for an operator.
  std::string Check(const CrashState& s, bool* refused) {
    *refused = false;
    if (std::string e = xb::testing::Materialise(s.disk, dir, keep); !e.empty()) return "not laid out: " + e;
    const DiskState before = xb::testing::ReadDirectory(dir);
    xb::testing::Channel said;
    const pid_t pid = xb::testing::Spawn([&] { return OpenInChild(said.write_fd()); });
    said.CloseWrite();
    std::string verdict;
    char buf[512];
    for (ssize_t n; (n = read(said.read_fd(), buf, sizeof buf)) > 0;) verdict.append(buf, static_cast<size_t>(n));
    const int rc = xb::testing::WaitFor(pid);
    const DiskState after = xb::testing::ReadDirectory(dir);
    if (rc != 0) return "the open ended with status " + std::to_string(rc);
    std::string wrong;
    for (const std::string& f : others)
      if (!after.names.count(f) || after.Bytes(f) != origin.Bytes(f)) wrong += "; another table's " + f + " touched";
    if (verdict == "old" || verdict == "new") {
      const bool memo = verdict == "new" ? T().new_memo : T().old_memo;
      for (const auto& [name, file] : after.names) {
        const bool own = name == T().file || (memo && name == MemoOf(T().file));
        if (!own && std::find(others.begin(), others.end(), name) == others.end() &&
            (IsJournal(name) || name[0] != '$' || !after.Bytes(name).empty()))
          wrong += "; " + name + " left (" + std::to_string(after.Bytes(name).size()) + " bytes)";
      }
      return wrong.empty() ? "" : verdict + " table" + wrong;
    }
    bool unreadable = false;
    for (const auto& [name, file] : s.disk.names)
      if (IsJournal(name) && Unreadable(file, s.disk.Bytes(name))) unreadable = true;
    if (unreadable && xb::testing::SameNamed(before, after) && wrong.empty() && Kept(s.disk)) {
      *refused = true;
      return "";
    }
    return verdict + (xb::testing::SameNamed(before, after) ? "" : " (files changed: " + after.Listing() + ")") + wrong;
  }

  // Whether a journal's bytes cannot be read: cut short by the power loss,
  // they are none it held whole, nor do they begin with one (a whole journal
  // followed by what a write cut short left).
  bool Unreadable(uint64_t file, const std::string& bytes) {
    const std::set<std::string>& held = whole[file];
    return !held.count(bytes) && std::none_of(held.begin(), held.end(), [&](const std::string& w) {
      return !w.empty() && bytes.starts_with(w);
    });
  }

  // Whether the state holds the table whole under some names: the old table
  // and memo as they were made, or the new ones as the upgrade left them.
  bool Kept(const DiskState& s) const {
    auto holds = [&](const std::string& bytes) {
      return std::any_of(s.names.begin(), s.names.end(), [&](const auto& n) { return s.Bytes(n.first) == bytes; });
    };
    const std::string memo = MemoOf(T().file);
    return (holds(origin.Bytes(T().file)) && (!T().old_memo || holds(origin.Bytes(memo)))) ||
           (holds(upgraded.Bytes(T().file)) && (!T().new_memo || holds(upgraded.Bytes(memo))));
  }

  // Checks every state a power loss may leave as r runs, each once.
  void CheckStates(const DiskRecording& r, const std::string& label) {
    for (const auto& [file, bytes] : xb::testing::WholeContents(r)) whole[file].insert(bytes.begin(), bytes.end());
    for (size_t kill = 0; kill <= r.ops.size(); ++kill) {
      bool sampled = false;
      for (const CrashState& s : xb::testing::CrashStatesAt(r, kill, 4096, &sampled)) {
        ++states;
        if (!checked.insert(s.disk.Key()).second) continue;
        bool refused = false;
        const std::string wrong = Check(s, &refused);
        if (refused) refusals.push_back(label + s.what);
        if (!wrong.empty()) failures.push_back(label + s.what + ": " + wrong);
      }
      sampled_points += sampled;
    }
  }

  DiskState origin, upgraded;  // the directory before the upgrade and after it
  std::vector<std::string> others;
  std::map<uint64_t, std::set<std::string>> whole;  // the bytes each file held whole
  std::set<std::string> checked;
  size_t states = 0, sampled_points = 0;
  std::vector<std::string> failures, refusals;
};

TEST_P(DbfOpenCrashStatesTest, EveryStateAPowerLossLeavesKeepsTheTable) {
  MakeTables();
  ASSERT_FALSE(HasFatalFailure());
  const DiskRecording upgrade = xb::testing::RecordInChild(dir, keep, [&] {
    if (!MeetRenames()) return 3;
    EraseChecked();
    return DbfOpen(NewDesc(T()), "PEX") ? 0 : 1;
  });
  if (upgrade.untrapped) GTEST_SKIP() << "the kernel refused to trap the calls";
  ASSERT_EQ(upgrade.status, 0) << (questions.empty() ? "" : questions.back());
  ASSERT_EQ(upgrade.fault, "") << upgrade.Listing();
  upgraded = upgrade.end;
  ASSERT_EQ(upgraded.names.count(T().file), 1u);
  // The upgrade's own states once, with today's journal.
  const Journal form = GetParam().journal;
  if (form == Journal::kToday) CheckStates(upgrade, "upgrade ");

  // The open that carries on an upgrade killed after each of its renames,
  // erases and syncs while its journal stands, itself met by a power loss.
  size_t recoveries = 0;
  std::set<std::string> started;
  for (size_t kill = 1; kill <= upgrade.ops.size(); ++kill) {
    const DiskOp& last = upgrade.ops[kill - 1];
    if (last.OnData()) continue;
    const CrashState killed = xb::testing::CrashStatesAt(upgrade, kill).front();
    const bool journal = std::any_of(killed.disk.names.begin(), killed.disk.names.end(),
                                     [](const auto& n) { return IsJournal(n.first); });
    if (!journal || !started.insert(killed.disk.Key()).second) continue;
    ASSERT_EQ(xb::testing::Materialise(killed.disk, dir, keep), "");
    for (const auto& [name, file] : killed.disk.names) {
      const std::string earlier = AsEarlier(killed.disk.Bytes(name), form == Journal::kEarlier);
      if (form == Journal::kToday || !IsJournal(name) || earlier.empty()) continue;
      const std::string stem = std::string(T().file).substr(0, std::string(T().file).rfind('.') + 1);
      ASSERT_EQ(unlink((dir + "/" + name).c_str()), 0);
      std::ofstream(dir + "/" + stem + "$$J", std::ios::binary) << earlier;
    }
    xb::testing::Channel said;
    const DiskRecording recovery = xb::testing::RecordInChild(dir, keep, [&] { return OpenInChild(said.write_fd()); });
    ASSERT_EQ(recovery.fault, "") << killed.what << "\n" << recovery.Listing();
    ++recoveries;
    CheckStates(recovery, "recovery of the upgrade " + killed.what + ", ");
  }

  std::printf("%s: %zu operations, %zu recoveries recorded; %zu crash states, %zu distinct (%zu kill points sampled); "
              "%zu failing, %zu refused over a journal that cannot be read\n",
              CaseName({GetParam(), 0}).c_str(), upgrade.ops.size(), recoveries, states, checked.size(),
              sampled_points, failures.size(), refusals.size());
  for (const std::string& r : refusals) std::printf("  refused: %s\n", r.c_str());
  std::string listing;
  for (const std::string& f : failures) listing += "  " + f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked.size() << " crash states fail:\n"
                                << listing << "the upgrade's operations:\n"
                                << upgrade.Listing();
}

const Table kTables[] = {
    {"MemoKept", "TAB.DBF", true, true, "TAB.EDY"},
    {"NoMemo", "TAB.EDY", false, false, "TAB.DBF"},
    {"MemoAdded", "TAB.DBF", false, true, "TAB.EDY"},
};

INSTANTIATE_TEST_SUITE_P(Upgrades, DbfOpenCrashStatesTest,
                         ::testing::Values(Case{kTables[0], false}, Case{kTables[0], true}, Case{kTables[1], false},
                                           Case{kTables[1], true}, Case{kTables[2], false}, Case{kTables[2], true},
                                           Case{kTables[0], false, Journal::kEarlier},
                                           Case{kTables[0], true, Journal::kEarlier},
                                           Case{kTables[0], false, Journal::kEarlierWithoutIdentities},
                                           Case{kTables[0], true, Journal::kEarlierWithoutIdentities}),
                         CaseName);

// An earlier version's upgrade that gave TAB.EDY its first memo field took
// TAB.DBT, the memo of TAB.DBF beside it, for TAB.EDY's and moved it aside
// with TAB.EDY, and died before the copy took the name. The open that finds
// its journal (TAB.$$J) puts both back, then upgrades TAB.EDY anew, which
// fails on the name TAB.DBT and puts TAB.EDY back again. Every state a power
// loss leaves at each of that open's operations keeps both tables: the next
// open leaves TAB.EDY with its records under its name and TAB.DBF with its
// memo as it was.
class DbfOpenCrashStatesOfAnEarlierSwapTest : public CrashStatesTablesTest {
 protected:

  Value Edy(bool upgraded) const {
    std::vector<Value> fields = {Field("NR", "N", 6)};
    if (upgraded) fields.push_back(Field("NOTE", "M", 10)), fields.push_back(Field("KOD", "C", 4, "\"k\""));
    return Desc(251, "T", "TAB.EDY", std::move(fields));
  }
  Value Dbf() const { return Desc(252, "O", "TAB.DBF", {Field("NR", "N", 6), Field("NOTE", "M", 10)}); }

  // "n records" of TAB.EDY as it was (no memo field), or what is wrong.
  std::string EdyAsItWas() {
    EraseChecked();
    if (!DbfOpen(Edy(false), "SX")) return "not opened: " + (questions.empty() ? std::string() : questions.back());
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    std::string out = std::to_string(a.LastRec()) + (a.FieldCount() == 1 ? " records" : " records, fields changed");
    for (uint32_t r = 1; r <= a.LastRec(); ++r) {
      a.GoTo(r);
      if (static_cast<uint32_t>(a.GetField(0).AsNumber()) != r) out = "record " + std::to_string(r) + " wrong";
    }
    xb::WorkAreas::Get().CloseAll();
    return out;
  }

  // The case, with the renames of the file system as given.
  void Check(bool links);
};

TEST_F(DbfOpenCrashStatesOfAnEarlierSwapTest, EveryStateAPowerLossLeavesKeepsBothTables) {
  for (const bool links : {false, true}) {
    SCOPED_TRACE(links ? "a link and an erase" : "no-replace renames");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Check(links);
    ASSERT_FALSE(HasFatalFailure());
  }
}

void DbfOpenCrashStatesOfAnEarlierSwapTest::Check(bool links) {
  // Makes the calling process meet the file system of the case.
  auto meet_renames = [&] { return !links || xb::testing::WithoutNoReplaceRenames(); };
  auto fill = [&](const Value& desc, int area, int n, bool memo) {
    ASSERT_TRUE(DbfOpen(desc, "APX"));
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(area);
    for (int nr = 1; nr <= n; ++nr) {
      a.Append();
      a.PutField(0, Value(nr));
      if (memo) a.PutField(1, Value(std::string(700, 'o') + std::to_string(nr)));
    }
    a.Commit();
    xb::WorkAreas::Get().CloseAll();
  };
  fill(Edy(false), 251, kRecords, false);
  fill(Dbf(), 252, kOtherRecords, true);
  ASSERT_FALSE(HasFatalFailure());
  const DiskState origin = xb::testing::ReadDirectory(dir);
  // The upgrade with TAB.DBF and TAB.DBT out of its way (it never gives
  // TAB.EDY a memo under the name TAB.DBF says is its own), killed before
  // the copy takes the name; then what the earlier version's left there.
  const std::string away = root + "/TAB.DBT.away";
  std::filesystem::rename(dir + "/TAB.DBF", root + "/TAB.DBF.away");
  std::filesystem::rename(dir + "/TAB.DBT", away);
  const pid_t pid = xb::testing::Spawn([&] {
    EraseChecked();
    SetUpgradeStepHook([](const std::string& what) {
      if (what.starts_with("rename ") && what.find('$') != std::string::npos && what.ends_with(".DBF")) _exit(9);
    });
    return DbfOpen(Edy(true), "PEX") ? 0 : 1;
  });
  const int killed = xb::testing::WaitFor(pid);
  std::filesystem::rename(root + "/TAB.DBF.away", dir + "/TAB.DBF");
  ASSERT_EQ(killed, 9);
  SetUpgradeStepHook(nullptr);
  const std::string today = dir + "/TAB.EDY.$$J";
  std::ifstream in(today, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SwapPlan plan;
  ASSERT_TRUE(plan.Decode(text));
  std::filesystem::rename(away, dir + "/" + plan.temp + ".$$T");
  xb::BirthTime born;
  ASSERT_TRUE(xb::IdentityOf(dir + "/" + plan.temp + ".$$T", &plan.old_dbt, &born));
  plan.old_memo = true;
  const std::string earlier = AsEarlier(plan.Encode(), true);
  ASSERT_FALSE(earlier.empty());
  ASSERT_EQ(unlink(today.c_str()), 0);
  std::ofstream(dir + "/TAB.$$J", std::ios::binary) << earlier;

  const DiskRecording open = xb::testing::RecordInChild(dir, keep, [&] {
    if (!meet_renames()) return 3;
    EraseChecked();
    return DbfOpen(Edy(true), "PX") ? 0 : 1;
  });
  if (open.untrapped) GTEST_SKIP() << "the kernel refused to trap the calls";
  ASSERT_EQ(open.fault, "") << open.Listing();
  std::set<std::string> checked;
  std::vector<std::string> failures;
  for (size_t kill = 0; kill <= open.ops.size(); ++kill) {
    for (const CrashState& s : xb::testing::CrashStatesAt(open, kill)) {
      if (!checked.insert(s.disk.Key()).second) continue;
      ASSERT_EQ(xb::testing::Materialise(s.disk, dir, keep), "");
      const pid_t next = xb::testing::Spawn([&] {
        alarm(30);
        if (!meet_renames()) return 3;
        EraseChecked();
        DbfOpen(Edy(true), "PX");
        return 0;
      });
      ASSERT_EQ(xb::testing::WaitFor(next), 0);
      const DiskState after = xb::testing::ReadDirectory(dir);
      std::string wrong;
      for (const char* f : {"TAB.DBF", "TAB.DBT"})
        if (!after.names.count(f) || after.Bytes(f) != origin.Bytes(f)) wrong += std::string("; ") + f + " not as it was";
      if (const std::string edy = EdyAsItWas(); edy != std::to_string(kRecords) + " records") wrong += "; TAB.EDY " + edy;
      for (const auto& [name, file] : after.names)
        if (name != "TAB.DBF" && name != "TAB.DBT" && name != "TAB.EDY" && !(name[0] == '$' && after.Bytes(name).empty()))
          wrong += "; " + name + " left";
      if (!wrong.empty()) failures.push_back(s.what + wrong);
    }
  }
  std::printf("%s: %zu operations; %zu distinct crash states, %zu failing\n", links ? "link then erase" : "no-replace renames", open.ops.size(), checked.size(),
              failures.size());
  std::string listing;
  for (const std::string& f : failures) listing += "  " + f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked.size() << " crash states fail:\n"
                                << listing << "the open's operations:\n"
                                << open.Listing();
}

}  // namespace
}  // namespace qor
