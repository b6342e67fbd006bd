// A structure upgrade meets a power loss at each of its file operations, and
// so does the open that carries a dead upgrade on, started from each state
// the upgrade's kill or power loss left: in every state the disk may hold
// then (xbase/crash_states.h), the next open finds every record and memo
// text of the table under its name, in the old structure or the new, and no
// file of another table beside it touched; once it has opened the table,
// nothing of the upgrade is left but the empty files of a claim no journal
// recorded. It tells the old table from the new: where the copy has the
// table's name, it is the table, and a record written into it then (by a
// program that takes no lock, or committed once the upgrade returned) stays.
// A power loss during the open that followed a kill may also undo what the
// upgrade had not yet put on the disk. The open carries on a journal of
// today's form, and one as an earlier version wrote it. A write to the
// journal not yet synced may also be kept in part, which its checksum tells
// (the table files' writes are kept, lost, or kept in size: the swap reads
// no more of them than their headers).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
  const char* other;
  // The other table has a memo, under the name the upgraded table's would
  // have (so it has none of its own).
  bool other_memo;
};

// The journal the open carries on: today's; one as an earlier version
// wrote it (one record rewritten in place, no birth times, under the name
// it gave it: TAB.$$J); or as one yet earlier, naming no file of the swap
// by its identity.
enum class Journal { kToday, kEarlier, kEarlierWithoutIdentities };

// The file system as the upgrade meets it: with no-replace renames, or
// without them (NFS), a link and an erase in their place. Taken: another
// program makes an empty file under the table's name in the moment before
// the copy takes it, so that the upgrade's finish fails and it puts the old
// table back (its journal still saying to finish until it is erased: an
// upgrade killed then leaves the old memo back under its name, the old
// table aside).
struct Case {
  Table table;
  bool links;
  Journal journal = Journal::kToday;
  bool taken = false;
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

Value OtherDesc(const Table& t) {
  std::vector<Value> fields = {Field("NR", "N", 6), Field("TXT", "C", 10)};
  if (t.other_memo) fields.push_back(Field("NOTE", "M", 10));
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

bool HasJournal(const DiskState& s) {
  return std::any_of(s.names.begin(), s.names.end(), [](const auto& n) { return IsJournal(n.first); });
}

// The records written into the new table once the copy has had its name:
// one committed by the upgrading program once the upgrade returned, one
// appended by a program that takes no lock while an upgrade that died left
// the copy under the name. Each is the 7th, known by its name.
constexpr const char* kCommitted = "*C7";
constexpr const char* kWrittenUnlocked = "*W7";

// The name of the 7th record the bytes of a table hold whole ("" for none):
// what an open must find there, whatever became of the swap.
std::string SeventhRecord(const std::string& bytes) {
  uint16_t header_length = 0, record_length = 0;
  if (bytes.size() < 12) return "";
  std::memcpy(&header_length, bytes.data() + 8, 2);
  std::memcpy(&record_length, bytes.data() + 10, 2);
  const size_t at = header_length + size_t{kRecords} * record_length + 7;  // after the flag and NR
  if (record_length < 27 || bytes.size() < at + 20) return "";
  const std::string name = Trimmed(bytes.substr(at, 20));
  return name == kCommitted || name == kWrittenUnlocked ? name : "";
}

// Within a child: another program that takes no lock appends the 7th
// record to the new table under its name (NR, NAME, KOD; no memo text), and
// puts it on the disk; nothing where the table has a 7th already (the one
// committed once the upgrade returned).
bool AppendWithoutLocks(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  char head[12] = {};
  uint32_t count = 0;
  uint16_t header_length = 0, record_length = 0;
  if (fd < 0) return false;
  const bool read = pread(fd, head, sizeof head, 0) == 12;
  std::memcpy(&count, head + 4, 4);
  std::memcpy(&header_length, head + 8, 2);
  std::memcpy(&record_length, head + 10, 2);
  if (!read || record_length < 31) {
    close(fd);
    return false;
  }
  std::string record(record_length, ' ');
  record.replace(1, 6, "     7");
  record.replace(7, 3, kWrittenUnlocked);
  record[record_length - 4] = 'w';
  record += '\x1a';
  const off_t at = header_length + static_cast<off_t>(count) * record_length;
  ++count;
  const bool done = count != kRecords + 1 ||
                    (pwrite(fd, record.data(), record.size(), at) == static_cast<ssize_t>(record.size()) &&
                     pwrite(fd, &count, 4, 4) == 4 && fdatasync(fd) == 0);
  close(fd);
  return done;
}

// Within a child: the table as DBFOPEN opens it, read back against the old
// records: "old" or "new" for a whole table of either structure, the new
// one with " with record 7 " and its name (or "damaged") where it has a 7th,
// else what is wrong.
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
  if (a.LastRec() != kRecords && !(upgraded && a.LastRec() == kRecords + 1))
    return std::to_string(a.LastRec()) + " records of " + std::to_string(kRecords);
  const int nr = a.FieldIndex("NR"), name = a.FieldIndex("NAME"), note = a.FieldIndex("NOTE");
  for (int r = 1; r <= kRecords; ++r) {
    a.GoTo(static_cast<uint32_t>(r));
    const std::string at = "record " + std::to_string(r) + ": ";
    if (a.Deleted() || static_cast<int>(a.GetField(nr).AsNumber()) != r) return at + "not the record";
    if (Trimmed(a.GetField(name).AsText()) != (upgraded ? "*N" : "N") + std::to_string(r)) return at + "its name";
    if (memo && a.GetField(note).AsText() != (t.old_memo ? Note(r) : GivenNote(r))) return at + "its memo text";
    if (upgraded && Trimmed(a.GetField(a.FieldIndex("KOD")).AsText()) != "k") return at + "its new field";
  }
  std::string verdict = upgraded ? "new" : "old";
  if (a.LastRec() == kRecords + 1) {
    a.GoTo(kRecords + 1);
    const std::string seventh = Trimmed(a.GetField(name).AsText());
    verdict += " with record 7 " + (seventh == kCommitted || seventh == kWrittenUnlocked ? seventh : "damaged");
  }
  xb::WorkAreas::Get().Close(251);
  return verdict;
}

// The journal's state as an earlier version wrote it (see Journal).
std::string AsEarlier(const SwapPlan& plan, bool identities) {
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

// What an earlier version's upgrade leaves on the disk where today's made
// the recording r, as that version wrote its journal: under the name it
// gave it (`earlier`, for today's `journal`), each record written over the
// one before from its beginning and the journal then cut to its length, with
// no birth times (nor, without identities, any file's identity). Where it
// took another table's memo of the stem for the table's own (`taken`: its
// name and inode; "" for none), that memo goes aside after the table, as
// t.$$T (a rename, or a link and an erase as the file system allows), each
// move on the disk before the next step as today's swap does, and is erased
// after t.$$F: *lost is the index of that erase, from which the memo is lost
// whatever the next open does (the number of operations where none).
DiskRecording EarlierUpgrade(const DiskRecording& r, const std::string& table, const std::string& journal,
                             const std::string& earlier, bool identities, const std::string& taken,
                             const xb::FileIdentity& taken_id, bool links, size_t* lost) {
  DiskRecording out;
  out.start = r.start;
  out.status = r.status;
  DiskState today = r.start;
  uint64_t file = 0;
  std::string t;
  bool moved = false;
  *lost = SIZE_MAX;
  auto op_on = [](DiskOp::Kind kind, const std::string& name, const std::string& to, uint64_t f) {
    DiskOp op;
    op.kind = kind;
    op.name = name;
    op.to = to;
    op.file = f;
    return op;
  };
  const DiskOp sync = op_on(DiskOp::kSyncDirectory, "", "", 0);
  for (DiskOp op : r.ops) {
    xb::testing::Apply(op, &today);
    if (op.kind == DiskOp::kCreate && op.name == journal) file = op.file;
    if (file != 0 && op.file == file && op.kind != DiskOp::kSyncDirectory) {
      op.name = earlier;
      if (op.kind == DiskOp::kTruncate) continue;
      if (op.kind == DiskOp::kWrite) {
        SwapPlan plan;
        if (!plan.Decode(today.files[file])) continue;
        t = plan.temp;
        if (!taken.empty()) {
          plan.old_memo = true;
          plan.old_dbt = taken_id;
          plan.old_dbt_born = {};
        }
        op.offset = 0;
        op.bytes = AsEarlier(plan, identities);
        DiskOp cut = op_on(DiskOp::kTruncate, earlier, "", file);
        cut.offset = op.bytes.size();
        out.ops.push_back(op);
        out.ops.push_back(cut);
        continue;
      }
    }
    out.ops.push_back(op);
    if (taken.empty() || t.empty()) continue;
    const uint64_t memo = r.start.names.at(taken);
    if (!moved && op.kind == DiskOp::kSyncDirectory && today.names.count(t + ".$$F") && !today.names.count(table)) {
      moved = true;
      if (links) {
        out.ops.push_back(op_on(DiskOp::kLink, taken, t + ".$$T", memo));
        out.ops.push_back(sync);
        out.ops.push_back(op_on(DiskOp::kUnlink, taken, "", memo));
      } else {
        out.ops.push_back(op_on(DiskOp::kRename, taken, t + ".$$T", memo));
      }
      out.ops.push_back(sync);
    }
    if (op.kind == DiskOp::kUnlink && op.name == t + ".$$F") {
      *lost = out.ops.size();
      out.ops.push_back(op_on(DiskOp::kUnlink, t + ".$$T", "", memo));
    }
  }
  if (*lost == SIZE_MAX) *lost = out.ops.size();
  out.end = out.start;
  for (size_t i = 0; i < out.ops.size() && out.fault.empty(); ++i)
    if (!xb::testing::Apply(out.ops[i], &out.end))
      out.fault = "#" + std::to_string(i + 1) + " " + out.ops[i].Describe() + " cannot be made";
  return out;
}

const char* JournalLabel(Journal j) {
  return j == Journal::kToday ? "" : j == Journal::kEarlier ? "_EarlierJournal" : "_EarlierJournalWithoutIdentities";
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.table.label << (c.links ? ", link then erase" : ", no-replace renames") << JournalLabel(c.journal)
      << (c.taken ? ", the name taken at the finish" : "");
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.table.label) + (info.param.links ? "_LinkThenErase" : "_NoReplaceRename") +
         JournalLabel(info.param.journal) + (info.param.taken ? "_NameTakenAtTheFinish" : "");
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
        if (T().other_memo) a.PutField(2, Value(std::string(700, 'o') + std::to_string(nr)));
      });
    };
    if (T().other_memo) table(), other();
    else other(), table();
    xb::WorkAreas::Get().CloseAll();
    EraseChecked();
    origin = xb::testing::ReadDirectory(dir);
    others = {T().other};
    if (T().other_memo) others.push_back(MemoOf(T().other));
    for (const std::string& f : others) ASSERT_TRUE(origin.names.count(f)) << f;
  }

  // DBFOPEN of the table in a child (recorded, when recording), as a
  // program opens it after the power loss; unlocked, first: another program
  // that takes no lock writes a record into the table under its name.
  int OpenInChild(int verdict_fd, bool unlocked = false) {
    alarm(30);
    if (!MeetRenames()) return 3;
    if (unlocked && !AppendWithoutLocks(dir + "/" + T().file)) return 5;
    EraseChecked();
    const std::string verdict = OpenedTable(T(), questions);
    return write(verdict_fd, verdict.data(), verdict.size()) == static_cast<ssize_t>(verdict.size()) ? 0 : 4;
  }

  // What is wrong with the state as the next open meets it ("" for nothing);
  // *refused: the open failed with every file left as it was, a journal
  // that cannot be read and the table whole under some names (Kept), which
  // the swap may leave for an operator. Where the copy has the table's name, or
  // holds a record written once it had it, the open finds the new table,
  // with that record.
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
    const auto copy_named = s.disk.names.find(T().file);
    const std::string seventh = s.disk.files.count(copy) ? SeventhRecord(s.disk.files.at(copy)) : "";
    const bool copy_had_name = (copy_named != s.disk.names.end() && copy_named->second == copy) || !seventh.empty();
    if (verdict.starts_with("old") || verdict.starts_with("new")) {
      if (copy_had_name && verdict.starts_with("old")) wrong += "; the copy had the table's name";
      if (!seventh.empty() && verdict != "new with record 7 " + seventh) wrong += "; record 7 " + seventh + " lost";
      const bool memo = verdict.starts_with("new") ? T().new_memo : T().old_memo;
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
    if (unreadable && xb::testing::SameNamed(before, after) && Kept(s.disk)) {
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
  // and memo as they were made, or the copy and its memo (synced before the
  // swap began) under some name; and the other table's files as they were
  // (an earlier version's swap may have taken its memo aside).
  bool Kept(const DiskState& s) const {
    auto holds = [&](const std::string& bytes) {
      return std::any_of(s.names.begin(), s.names.end(), [&](const auto& n) { return s.Bytes(n.first) == bytes; });
    };
    auto named = [&](uint64_t file) {
      return std::any_of(s.names.begin(), s.names.end(), [&](const auto& n) { return n.second == file; });
    };
    const std::string memo = MemoOf(T().file);
    for (const std::string& f : others)
      if (!holds(origin.Bytes(f))) return false;
    return (holds(origin.Bytes(T().file)) && (!T().old_memo || holds(origin.Bytes(memo)))) ||
           (named(copy) && (!T().new_memo || named(copy_memo)));
  }

  // Checks every state a power loss may leave as r runs, killed before its
  // operations from `from` to `to` (after the last: its number), each state
  // once.
  void CheckStates(const DiskRecording& r, const std::string& label, size_t from, size_t to) {
    for (const auto& [file, bytes] : xb::testing::WholeContents(r)) whole[file].insert(bytes.begin(), bytes.end());
    for (size_t kill = from; kill <= to; ++kill) {
      bool sampled = false;
      for (const CrashState& s : xb::testing::CrashStatesAt(r, kill, 4096, &sampled, IsJournal)) {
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

  DiskState origin;  // the directory before the upgrade
  uint64_t copy = 0, copy_memo = 0;  // the copy's file and its memo's (0: none), by inode
  std::vector<std::string> others;
  std::map<uint64_t, std::set<std::string>> whole;  // the bytes each file held whole
  std::set<std::string> checked;
  size_t states = 0, sampled_points = 0;
  std::vector<std::string> failures, refusals;
};

TEST_P(DbfOpenCrashStatesTest, EveryStateAPowerLossLeavesKeepsTheTable) {
  MakeTables();
  ASSERT_FALSE(HasFatalFailure());
  // The upgrade, and a record committed to the new table once it returns;
  // or with the name taken at the finish, the upgrade that fails.
  const bool taken = GetParam().taken;
  const DiskRecording recorded = xb::testing::RecordInChild(dir, keep, [&] {
    if (!MeetRenames()) return 3;
    EraseChecked();
    const std::string name = dir + "/" + T().file;
    SetUpgradeStepHook([&](const std::string& what) {
      if (taken && what.starts_with("rename ") && what.find('$') != std::string::npos && what.ends_with(".DBF"))
        close(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    });
    if (!DbfOpen(NewDesc(T()), "PEX")) return taken ? 0 : 1;
    if (taken) return 2;
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    a.Append();
    a.PutField(a.FieldIndex("NR"), Value(kRecords + 1));
    a.PutField(a.FieldIndex("NAME"), Value(kCommitted));
    a.Commit();
    xb::WorkAreas::Get().CloseAll();
    return 0;
  });
  if (recorded.untrapped) GTEST_SKIP() << "the kernel refused to trap the calls";
  ASSERT_EQ(recorded.status, 0) << (questions.empty() ? "" : questions.back());
  ASSERT_EQ(recorded.fault, "") << recorded.Listing();
  ASSERT_EQ(recorded.end.names.count(T().file), 1u);
  // The copy's files, by inode: those the upgrade claimed.
  for (const DiskOp& op : recorded.ops)
    if (op.kind == DiskOp::kCreate && op.name[0] == '$')
      (op.name.ends_with(".DBT") ? copy_memo : copy) = op.file;
  ASSERT_EQ(recorded.end.names.at(T().file) == copy, !taken);
  ASSERT_EQ(SeventhRecord(recorded.end.Bytes(T().file)), taken ? "" : kCommitted);

  // The upgrade as it ran, or as an earlier version would have run it; the
  // states of the earlier version's are looked at until its journal is
  // erased, or where it took another table's memo, until it erases that.
  const std::string table = T().file, journal = table + ".$$J";
  const Journal form = GetParam().journal;
  size_t last = recorded.ops.size();
  DiskRecording upgrade = recorded;
  if (form != Journal::kToday) {
    const std::string memo = MemoOf(table);
    const bool taken = !T().old_memo && T().other_memo;
    struct stat sb {};
    ASSERT_EQ(origin.names.count(memo) == 1, taken || T().old_memo);
    ASSERT_EQ(stat(dir.c_str(), &sb), 0);
    const xb::FileIdentity taken_id{sb.st_dev, taken ? static_cast<ino_t>(origin.names.at(memo)) : 0};
    upgrade = EarlierUpgrade(recorded, table, journal, table.substr(0, table.rfind('.') + 1) + "$$J",
                             form == Journal::kEarlier, taken ? memo : "", taken_id, GetParam().links, &last);
    ASSERT_EQ(upgrade.fault, "") << upgrade.Listing();
    for (size_t i = 0; i < upgrade.ops.size(); ++i)
      if (upgrade.ops[i].kind == DiskOp::kUnlink && IsJournal(upgrade.ops[i].name)) last = std::min(last, i);
  }
  CheckStates(upgrade, "upgrade ", 0, last);

  // The open that carries on the upgrade from each state with a journal that
  // its kill or a power loss left, itself met by a power loss. Started from a
  // kill, that power loss may also undo what the upgrade had not put on the
  // disk: its states are those of the upgrade's operations up to the kill
  // and then the open's. Where the copy has the table's name as it starts,
  // another program that takes no lock writes a record into it first.
  // Of the states a power loss left, one is started from for each set of
  // names and bytes of the journal: the open's steps follow those (the
  // others are opened above, each once).
  size_t recoveries = 0, from_power_losses = 0, written_unlocked = 0;
  std::set<std::string> started;
  auto names_key = [](const CrashState& s) {
    std::string key;
    for (const auto& [name, file] : s.disk.names)
      key += name + '\0' + std::to_string(file) + '\0' + (IsJournal(name) ? s.disk.Bytes(name) : "") + '\0';
    return key;
  };
  for (const bool plain : {true, false}) {
    for (size_t kill = 1; kill <= last; ++kill) {
      for (const CrashState& killed : xb::testing::CrashStatesAt(upgrade, kill, 4096, nullptr, IsJournal)) {
        if (killed.plain != plain || !HasJournal(killed.disk)) continue;
        if (!started.insert(plain ? killed.disk.Key() : names_key(killed)).second) continue;
        if (plain) started.insert(names_key(killed));
        ASSERT_EQ(xb::testing::Materialise(killed.disk, dir, keep), "");
        const auto named = killed.disk.names.find(table);
        const bool unlocked = named != killed.disk.names.end() && named->second == copy;
        xb::testing::Channel said;
        const DiskRecording recovery =
            xb::testing::RecordInChild(dir, keep, [&] { return OpenInChild(said.write_fd(), unlocked); });
        ASSERT_EQ(recovery.fault, "") << killed.what << "\n" << recovery.Listing();
        ASSERT_EQ(recovery.status, 0) << killed.what;
        ++recoveries;
        written_unlocked += unlocked;
        const std::string label = "recovery of the upgrade " + killed.what + ", ";
        if (!plain) {
          ++from_power_losses;
          CheckStates(recovery, label, 0, recovery.ops.size());
          continue;
        }
        DiskRecording both = upgrade;
        both.ops.resize(kill);
        both.ops.insert(both.ops.end(), recovery.ops.begin(), recovery.ops.end());
        both.end = recovery.end;
        CheckStates(both, label, kill, both.ops.size());
      }
    }
  }

  std::printf("%s: %zu operations, %zu recoveries recorded (%zu from a power loss, %zu with a record written "
              "without locks); %zu crash states, %zu distinct (%zu kill points sampled); %zu failing, %zu refused "
              "over a journal that cannot be read\n",
              CaseName({GetParam(), 0}).c_str(), upgrade.ops.size(), recoveries, from_power_losses, written_unlocked,
              states, checked.size(), sampled_points, failures.size(), refusals.size());
  for (const std::string& r : refusals) std::printf("  refused: %s\n", r.c_str());
  std::string listing;
  for (const std::string& f : failures) listing += "  " + f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked.size() << " crash states fail:\n"
                                << listing << "the upgrade's operations:\n"
                                << upgrade.Listing();
}

// The earlier version's memo cases: no memo; an old memo and no new one
// (another table's of the stem, which it took for the table's); an old memo
// and a new one; a new memo only.
const Table kTables[] = {
    {"MemoKept", "TAB.DBF", true, true, "TAB.EDY", false},
    {"NoMemo", "TAB.EDY", false, false, "TAB.DBF", true},
    {"MemoAdded", "TAB.DBF", false, true, "TAB.EDY", false},
    {"NoMemoBesideNone", "TAB.EDY", false, false, "TAB.DBF", false},
};

INSTANTIATE_TEST_SUITE_P(
    Upgrades, DbfOpenCrashStatesTest,
    ::testing::Values(Case{kTables[0], false}, Case{kTables[0], true}, Case{kTables[1], false}, Case{kTables[1], true},
                      Case{kTables[2], false}, Case{kTables[2], true},
                      Case{kTables[3], false, Journal::kEarlier}, Case{kTables[3], true, Journal::kEarlier},
                      Case{kTables[1], false, Journal::kEarlier}, Case{kTables[1], true, Journal::kEarlier},
                      Case{kTables[0], false, Journal::kEarlier}, Case{kTables[0], true, Journal::kEarlier},
                      Case{kTables[2], false, Journal::kEarlier}, Case{kTables[2], true, Journal::kEarlier},
                      Case{kTables[0], false, Journal::kEarlierWithoutIdentities},
                      Case{kTables[0], true, Journal::kEarlierWithoutIdentities},
                      Case{kTables[0], false, Journal::kToday, true},
                      Case{kTables[0], false, Journal::kEarlierWithoutIdentities, true}),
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
  const std::string earlier = AsEarlier(plan, true);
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
    for (const CrashState& s : xb::testing::CrashStatesAt(open, kill, 4096, nullptr, IsJournal)) {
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
