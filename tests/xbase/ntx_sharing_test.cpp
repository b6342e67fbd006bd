// Several processes on one table with three open indexes (one descending)
// and a memo field:
// mixed appends, replaces of key fields, deletes and memo writes under record
// locks leave every index holding every record its FOR admits exactly once,
// in key order, their freed pages reused and every page in the tree or on
// the free chain; writers killed in the middle of an append or of an index
// update leave a table that opens with its committed records, and a reindex
// gives whole indexes again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "dbf_test_util.h"
#include "ntx_test_util.h"
#include "process_test_util.h"
#include "xbase/clock.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"
#include "xbase/ntx_order.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

using testing::Channel;
using testing::Spawn;
using testing::TempDir;
using testing::WaitFor;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return CallFunction(name, args); }

enum Field { kOwner, kSeq, kVal, kName, kData, kAkt, kNote };
constexpr int kNameLen = 20;
const char* const kByName = "FIELD->NAME";
const char* const kByUpperDate = "UPPER(FIELD->NAME)+DTOS(FIELD->DATA)";
const char* const kAktFor = "FIELD->AKT";
constexpr int kOrders = 3;

// A table of record 1 (a counter every writer changes) and the three
// indexes: by NAME, by UPPER(NAME)+DTOS(DATA) for the records with AKT, and
// by NAME descending.
std::string MakeIndexedTable(const TempDir& dir) {
  std::string path = dir / "SHARE.DBF";
  EXPECT_TRUE(DbfTable::Create(path, {{"OWNER", 'N', 2, 0},
                                      {"SEQ", 'N', 6, 0},
                                      {"VAL", 'N', 10, 0},
                                      {"NAME", 'C', kNameLen, 0},
                                      {"DATA", 'D', 8, 0},
                                      {"AKT", 'L', 1, 0},
                                      {"NOTE", 'M', 10, 0}})
                  .ok());
  EXPECT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
  CurrentTable().Append();
  CurrentTable().PutField(kVal, Value(0));
  Call("DBCREATEINDEX", {Value(dir / "BYNAME.ntx"), Value(kByName), Value(), Value(false)});
  Call("ORDCONDSET", {Value(kAktFor)});
  Call("ORDCREATE", {Value(dir / "BYUPDATE.ntx"), Value(), Value(kByUpperDate), Value(), Value(false)});
  Call("ORDCONDSET", {Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(true)});
  Call("ORDCREATE", {Value(dir / "BYDESC.ntx"), Value(), Value(kByName), Value(), Value(false)});
  WorkAreas::Get().CloseAll();
  return path;
}

// Opens the table shared with its indexes in a new area.
bool UseIndexed(const std::string& path, const TempDir& dir, bool shared = true) {
  if (!WorkAreas::Get().Use(true, path, "", shared, false)) return false;
  Call("DBSETINDEX", {Value(dir / "BYNAME.ntx")});
  Call("DBSETINDEX", {Value(dir / "BYUPDATE.ntx")});
  Call("DBSETINDEX", {Value(dir / "BYDESC.ntx")});
  return CurrentTable().OrderCount() == kOrders && CurrentTable().OrderAt(3)->Descending();
}

// What a writer's record holds at its seq and val: the key fields move with val.
std::string NameOf(int owner, int seq, int val) {
  return std::to_string(val % 10) + (val % 2 ? "W" : "w") + std::to_string(owner) + "-" + std::to_string(seq);
}
DayNumber DateOf(int seq, int val) { return DayFromDate(2020, 1, 1) + (seq * 37 + val * 11) % 2000; }
bool AktOf(int seq, int val) { return (seq + val) % 3 != 0; }
std::string NoteOf(int owner, int seq, int val) {
  size_t len = static_cast<size_t>((owner * 131 + seq * 17 + val * 389) % 1700 + 1);
  std::string s;
  while (s.size() < len) s += std::to_string(owner) + "/" + std::to_string(seq) + "/" + std::to_string(val) + ";";
  s.resize(len);
  return s;
}

void WriteRecord(WorkArea& w, int owner, int seq, int val) {
  w.PutField(kOwner, Value(owner));
  w.PutField(kSeq, Value(seq));
  w.PutField(kVal, Value(val));
  w.PutField(kName, Value(NameOf(owner, seq, val)));
  w.PutField(kData, Value::Date(DateOf(seq, val)));
  w.PutField(kAkt, Value(AktOf(seq, val)));
  w.PutField(kNote, Value(NoteOf(owner, seq, val)));
}

std::string Dtos(const Value& d) {
  if (d.AsDate() == 0) return std::string(8, ' ');
  int y, m, day;
  DateFromDay(d.AsDate(), &y, &m, &day);
  char buf[16];
  snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, day);
  return buf;
}

// The entries each index should hold, computed from the records themselves
// (the names are ASCII, so byte order is key order).
std::vector<std::vector<NtxEntry>> ExpectedEntries(WorkArea& w) {
  std::vector<std::vector<NtxEntry>> out(kOrders);
  uint32_t n = w.LastRec();
  for (uint32_t r = 1; r <= n; ++r) {
    w.GoTo(r);
    std::string name = w.GetField(kName).AsText();
    name.resize(kNameLen, ' ');
    out[0].push_back({name, r});
    if (w.GetField(kAkt).AsLogical()) {
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      out[1].push_back({upper + Dtos(w.GetField(kData)), r});
    }
  }
  for (auto& v : out)
    std::sort(v.begin(), v.end(), [](const NtxEntry& a, const NtxEntry& b) {
      return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    });
  // Descending: keys the other way round, equal keys (the blank names of
  // record 1 and of an append killed before its name was written) still in
  // record-number order, as a build keeps them.
  out[2] = out[0];
  std::stable_sort(out[2].begin(), out[2].end(), [](const NtxEntry& a, const NtxEntry& b) { return a.key > b.key; });
  return out;
}

// Every index of the current area is a sound tree holding exactly the
// expected entries, and the area walks it in that order. Read with a reader
// of the format of its own, every page of each file is in the tree or on the
// free chain, and none in both.
void ExpectIndexesWhole(WorkArea& w) {
  auto expected = ExpectedEntries(w);
  for (int i = 1; i <= kOrders; ++i) {
    SCOPED_TRACE(w.OrderAt(i)->KeyText());
    auto* order = dynamic_cast<NtxOrder*>(w.OrderAt(i));
    ASSERT_NE(order, nullptr);
    uint64_t count = 0;
    std::vector<NtxEntry> entries;
    Status s = order->index().Check(false, &count, &entries);
    ASSERT_TRUE(s.ok()) << s.ToString();
    std::string file = ntxtest::ReadFile(order->FileName());
    std::vector<uint32_t> pages = ntxtest::TreePages(file), chain = ntxtest::FreeChain(file);
    std::set<uint32_t> all(pages.begin(), pages.end());
    all.insert(chain.begin(), chain.end());
    EXPECT_EQ(all.size(), pages.size() + chain.size()) << "a page both in the tree and free";
    EXPECT_EQ(all.size(), file.size() / kNtxPageSize - 1) << "a page neither in the tree nor free";
    const auto& want = expected[static_cast<size_t>(i - 1)];
    ASSERT_EQ(entries.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(entries[k].recno, want[k].recno) << "entry " << k;
      ASSERT_EQ(entries[k].key, want[k].key) << "entry " << k;
    }
    w.SetControllingOrder(i);
    size_t k = 0;
    for (w.GoTop(); !w.Eof(); w.Skip(1), ++k) {
      ASSERT_LT(k, want.size());
      ASSERT_EQ(w.RecNo(), want[k].recno) << "step " << k;
    }
    EXPECT_EQ(k, want.size());
  }
}

struct Expected {
  int seq, val;
  bool deleted;
};

int IndexedWriter(const std::string& path, const TempDir& dir, int owner, int ops, const std::string& report) {
  if (!UseIndexed(path, dir)) return 1;
  WorkArea& w = CurrentTable();
  std::mt19937 rng(static_cast<unsigned>(owner) * 7919u);
  std::map<uint32_t, Expected> mine;
  std::vector<uint32_t> live;
  int seq = 0, increments = 0;
  for (int i = 0; i < ops; ++i) {
    int op = static_cast<int>(rng() % 100);
    if (op < 35 || live.empty()) {
      if (!w.Append()) return 2;
      WriteRecord(w, owner, ++seq, 0);
      w.Commit();
      w.Unlock();
      mine[w.RecNo()] = {seq, 0, false};
      live.push_back(w.RecNo());
    } else if (op < 70) {
      uint32_t r = live[rng() % live.size()];
      w.GoTo(r);
      if (!w.LockRecord(r, true)) return 3;
      Expected& e = mine[r];
      if (static_cast<int>(w.GetField(kVal).AsNumber()) != e.val) return 4;  // someone else wrote our record
      WriteRecord(w, owner, e.seq, ++e.val);
      w.Unlock();
    } else if (op < 80) {
      size_t k = rng() % live.size();
      uint32_t r = live[k];
      w.GoTo(r);
      if (!w.LockRecord(r, true)) return 5;
      w.Delete();
      w.Unlock();
      mine[r].deleted = true;
      live.erase(live.begin() + static_cast<long>(k));
    } else {
      // The shared counter in record 1, whose key moves with every change:
      // the record is read before the lock and changed by others meanwhile.
      w.GoTo(1);
      while (!w.LockRecord(1, true)) usleep(100);
      int n = static_cast<int>(w.GetField(kVal).AsNumber()) + 1;
      w.PutField(kVal, Value(n));
      w.PutField(kName, Value("c" + std::to_string(n)));
      w.PutField(kAkt, Value(n % 2 == 0));
      w.Commit();
      w.Unlock();
      ++increments;
    }
  }
  uint64_t freed = 0, reused = 0;
  for (int i = 1; i <= kOrders; ++i) {
    const auto& counts = dynamic_cast<NtxOrder&>(*w.OrderAt(i)).index().page_counts();
    freed += counts.freed;
    reused += counts.reused;
  }
  WorkAreas::Get().CloseAll();
  FILE* f = fopen(report.c_str(), "w");
  if (!f) return 6;
  fprintf(f, "%d %llu %llu\n", increments, static_cast<unsigned long long>(freed),
          static_cast<unsigned long long>(reused));
  for (auto& [r, e] : mine) fprintf(f, "%u %d %d %d\n", r, e.seq, e.val, e.deleted ? 1 : 0);
  fclose(f);
  return 0;
}

TEST(NtxSharing, ConcurrentWritersKeepEveryIndexWhole) {
  TempDir dir;
  std::string path = MakeIndexedTable(dir);
  constexpr int kWriters = 8, kOps = 2000;
  std::vector<pid_t> pids;
  for (int p = 1; p <= kWriters; ++p)
    pids.push_back(Spawn([&, p] { return IndexedWriter(path, dir, p, kOps, dir / ("report" + std::to_string(p))); }));
  for (pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);

  std::map<uint32_t, std::pair<int, Expected>> expected;
  long increments = 0;
  unsigned long long freed = 0, reused = 0;
  for (int p = 1; p <= kWriters; ++p) {
    FILE* f = fopen((dir / ("report" + std::to_string(p))).c_str(), "r");
    ASSERT_NE(f, nullptr);
    long inc = 0;
    unsigned long long fr = 0, re = 0;
    ASSERT_EQ(fscanf(f, "%ld %llu %llu", &inc, &fr, &re), 3);
    increments += inc;
    freed += fr;
    reused += re;
    unsigned r;
    int seq, val, del;
    while (fscanf(f, "%u %d %d %d", &r, &seq, &val, &del) == 4) {
      ASSERT_EQ(expected.count(r), 0u) << "record " << r << " appended twice";
      expected[r] = {p, {seq, val, del != 0}};
    }
    fclose(f);
  }

  std::cout << "index pages freed " << freed << ", taken back from the free chain " << reused << "\n";
  EXPECT_GT(freed, 0u);
  EXPECT_GT(reused, 0u);

  ASSERT_TRUE(UseIndexed(path, dir, false));
  WorkArea& w = CurrentTable();
  ASSERT_EQ(w.LastRec(), expected.size() + 1);
  w.GoTo(1);
  EXPECT_EQ(w.GetField(kVal).AsNumber(), increments);
  for (auto& [r, pe] : expected) {
    auto& [owner, e] = pe;
    w.GoTo(r);
    ASSERT_EQ(w.GetField(kOwner).AsNumber(), owner) << r;
    ASSERT_EQ(w.GetField(kSeq).AsNumber(), e.seq) << r;
    ASSERT_EQ(w.GetField(kVal).AsNumber(), e.val) << r;
    ASSERT_EQ(w.Deleted(), e.deleted) << r;
    ASSERT_EQ(w.GetField(kData).AsDate(), DateOf(e.seq, e.val)) << r;
    ASSERT_EQ(w.GetField(kAkt).AsLogical(), AktOf(e.seq, e.val)) << r;
    ASSERT_EQ(w.GetField(kNote).AsText(), NoteOf(owner, e.seq, e.val)) << r;
  }
  ExpectIndexesWhole(w);
}

// What a record holds as its writer committed it.
struct Written {
  int owner, seq, val;
};

// What in record r differs from WriteRecord(written); empty when none.
std::string NotAsWritten(WorkArea& w, uint32_t r, const Written& c) {
  w.GoTo(r);
  std::string why;
  auto number = [&](Field f) { return static_cast<long>(w.GetField(f).AsNumber()); };
  if (number(kOwner) != c.owner) why += " owner " + std::to_string(number(kOwner));
  if (number(kSeq) != c.seq) why += " number " + std::to_string(number(kSeq));
  if (number(kVal) != c.val) why += " value " + std::to_string(number(kVal));
  std::string name = w.GetField(kName).AsText();
  name.erase(name.find_last_not_of(' ') + 1);
  if (name != NameOf(c.owner, c.seq, c.val)) why += " name '" + name + "'";
  if (w.GetField(kData).AsDate() != DateOf(c.seq, c.val)) why += " date " + Dtos(w.GetField(kData));
  if (w.GetField(kAkt).AsLogical() != AktOf(c.seq, c.val)) why += " AKT flag";
  std::string memo = w.GetField(kNote).AsText();
  if (memo != NoteOf(c.owner, c.seq, c.val)) why += " memo of " + std::to_string(memo.size()) + " bytes";
  if (w.Deleted()) why += " deleted";
  if (why.empty()) return why;
  return "record " + std::to_string(r) + " is not " + std::to_string(c.owner) + "-" + std::to_string(c.seq) +
         " at " + std::to_string(c.val) + ":" + why;
}

// What the killed writer tells the test: that it begins a change (an append
// when recno is 0), or that it committed one and what the record holds.
struct Change {
  char what;  // 'b' begun, 'c' committed
  uint32_t recno;
  Written rec;
};

// A writer is killed wherever it is, several times: in appends (the record
// written, its index entries not yet) and in rewrites in place of records of
// earlier rounds (one index changed, the other not; a page split half
// written). Every change it reported committed is there, whole, in its
// place; the table holds no record more than those and the one it was
// writing. That one, the change begun and not reported committed, may be
// cut short: a write the kill stops at a page of the file keeps the bytes
// written so far, so a record rewritten in place can be half old and half
// new (records stay where the format puts them, and the other programs
// rewrite them in place too). It keeps its owner and number, which a
// rewrite leaves as they were. A reindex gives whole indexes leading to the
// records as they are, and they take further changes.
TEST(NtxSharing, WriterKilledMidChangeLeavesCommittedRecordsAndReindexMends) {
  TempDir dir;
  std::string path = MakeIndexedTable(dir);
  std::map<uint32_t, Written> written;  // every record whose last change was committed
  uint32_t records = 1;                 // the records the table holds before the round
  for (int round = 0; round < 6; ++round) {
    bool replaces = round % 2 == 1;
    Channel changes;
    pid_t pid = Spawn([&] {
      if (!UseIndexed(path, dir)) return 1;
      WorkArea& w = CurrentTable();
      std::mt19937 rng(static_cast<unsigned>(round));
      uint32_t last = w.LastRec();
      for (int i = 1;; ++i) {
        Written rec{20 + round, i, 0};
        uint32_t r = 0;
        if (replaces) {
          // Records of earlier rounds: their values move on.
          r = 2 + rng() % (last - 1);
          changes.SendValue(Change{'b', r, {}});
          w.GoTo(r);
          if (!w.LockRecord(r, true)) return 3;
          rec = {static_cast<int>(w.GetField(kOwner).AsNumber()), static_cast<int>(w.GetField(kSeq).AsNumber()),
                 static_cast<int>(w.GetField(kVal).AsNumber()) + 1};
        } else {
          changes.SendValue(Change{'b', 0, {}});
          if (!w.Append()) return 2;
        }
        WriteRecord(w, rec.owner, rec.seq, rec.val);
        w.Commit();
        w.Unlock();
        changes.SendValue(Change{'c', r, rec});
      }
    });
    // The child holds the only writing end: a child that stops by itself
    // ends the reads instead of leaving them waiting.
    changes.CloseWrite();
    int reported = 0;
    std::optional<uint32_t> in_flight;  // the change begun and not reported committed; 0 an append
    std::string misread;
    auto take = [&](const Change& c) {
      if (c.what == 'b') {
        in_flight = c.recno;
        return;
      }
      in_flight.reset();
      ++reported;
      if (!replaces) {
        written[++records] = c.rec;  // appended after the records before it
        return;
      }
      // The writer read the record as its last committed change left it.
      auto it = written.find(c.recno);
      if (it != written.end() && (c.rec.owner != it->second.owner || c.rec.seq != it->second.seq ||
                                  c.rec.val != it->second.val + 1))
        misread += " record " + std::to_string(c.recno) + " read as " + std::to_string(c.rec.owner) + "-" +
                   std::to_string(c.rec.seq) + " at " + std::to_string(c.rec.val - 1) + " after " +
                   std::to_string(it->second.owner) + "-" + std::to_string(it->second.seq) + " at " +
                   std::to_string(it->second.val) + " was committed;";
      written[c.recno] = c.rec;
    };
    // Let it commit a few hundred changes, then kill it wherever it is.
    Change c;
    while (reported < 150 + 61 * round && changes.ReceiveValue(&c)) take(c);
    kill(pid, SIGKILL);
    int status = WaitFor(pid);
    // Changes reported before the kill that we had not read yet.
    while (changes.ReceiveValue(&c)) take(c);

    ASSERT_TRUE(UseIndexed(path, dir)) << "round " << round;
    WorkArea& w = CurrentTable();
    const uint32_t n = w.LastRec();
    SCOPED_TRACE("round " + std::to_string(round) + ": child status " + std::to_string(status) + ", " +
                 std::to_string(reported) + " changes reported committed, in flight " +
                 (!in_flight ? "none" : *in_flight ? "record " + std::to_string(*in_flight) : "an append") +
                 ", the table holds " + std::to_string(n) + " records, its committed changes " +
                 std::to_string(records));
    EXPECT_EQ(status, 128 + SIGKILL) << "it changes records until it is killed";
    EXPECT_EQ(misread, "");
    // An append in flight may have left its record, whole or not.
    ASSERT_TRUE(n == records || (n == records + 1 && in_flight == 0u));
    records = n;
    if (in_flight && *in_flight) {
      if (auto it = written.find(*in_flight); it != written.end()) {
        w.GoTo(*in_flight);
        EXPECT_EQ(w.GetField(kOwner).AsNumber(), it->second.owner);
        EXPECT_EQ(w.GetField(kSeq).AsNumber(), it->second.seq);
        written.erase(it);
      }
    }
    for (auto& [r, rec] : written) ASSERT_EQ(NotAsWritten(w, r, rec), "");
    Call("DBREINDEX");
    ExpectIndexesWhole(w);
    // And the indexes take further changes.
    ASSERT_TRUE(w.Append());
    WriteRecord(w, 99, round + 1, 0);
    w.Commit();
    written[++records] = {99, round + 1, 0};
    ASSERT_EQ(w.RecNo(), records);
    WorkAreas::Get().CloseAll();
  }
  ASSERT_TRUE(UseIndexed(path, dir, false));
  WorkArea& w = CurrentTable();
  ASSERT_EQ(w.LastRec(), records);
  for (auto& [r, rec] : written) ASSERT_EQ(NotAsWritten(w, r, rec), "");
  ExpectIndexesWhole(w);
}

// The same at each step of one rewrite in place, the writer stopping itself
// there: with its new memo written and none of its record, with its record
// written up to a byte (in the value, where 9 going to 10 shows 19; in the
// name; in the date, where the 30th going over the 19th shows the 39th; up
// to the AKT flag; in the memo's block number, where 13 going over 1 shows
// 11, the block of another record's memo), and with its record written but
// no index changed. The records after it stay whole and it keeps its owner
// and number; a reindex gives whole indexes leading to the records as they
// are, and the record rewritten again is whole with the indexes following
// it and the other records as they were.
TEST(NtxSharing, WriterKilledAtEachStepOfARewriteLeavesTheRecordsAndReindexMends) {
  const Written before{1, 20, 9}, after{1, 20, 10}, again{1, 20, 11};
  std::vector<Written> others;  // records 3 to 12, one memo block each
  for (int seq = 1; seq <= 10; ++seq) others.push_back({1, seq, 0});
  auto expect_others = [&](WorkArea& w) {
    for (size_t i = 0; i < others.size(); ++i) EXPECT_EQ(NotAsWritten(w, static_cast<uint32_t>(i + 3), others[i]), "");
  };
  for (size_t bytes : {0, 18, 20, 46, 48, 57, 1000}) {
    SCOPED_TRACE("bytes of the record written " + std::to_string(bytes));
    TempDir dir;
    std::string path = MakeIndexedTable(dir);
    ASSERT_TRUE(UseIndexed(path, dir));
    WorkArea& w = CurrentTable();
    std::vector<Written> all = others;
    all.insert(all.begin(), before);
    for (const Written& rec : all) {
      ASSERT_TRUE(w.Append());
      WriteRecord(w, rec.owner, rec.seq, rec.val);
      w.Commit();
      w.Unlock();
    }
    WorkAreas::Get().CloseAll();
    pid_t pid = Spawn([&] {
      if (!UseIndexed(path, dir)) return 1;
      WorkArea& c = CurrentTable();
      c.GoTo(2);
      if (!c.LockRecord(2, true)) return 2;
      WriteRecord(c, after.owner, after.seq, after.val);  // the memo written, the record held
      const DbfTable& t = c.table();
      const size_t n = std::min<size_t>(bytes, t.record_length());
      int fd = ::open(path.c_str(), O_RDWR);
      const off_t at = t.header_length() + static_cast<off_t>(t.record_length());
      if (pwrite(fd, t.record(), n, at) != static_cast<ssize_t>(n)) return 3;
      kill(getpid(), SIGKILL);
      return 4;
    });
    ASSERT_EQ(WaitFor(pid), 128 + SIGKILL);

    ASSERT_TRUE(UseIndexed(path, dir));
    WorkArea& o = CurrentTable();
    ASSERT_EQ(o.LastRec(), others.size() + 2);
    expect_others(o);
    o.GoTo(2);
    EXPECT_EQ(o.GetField(kOwner).AsNumber(), before.owner);
    EXPECT_EQ(o.GetField(kSeq).AsNumber(), before.seq);
    if (bytes == 0) {
      EXPECT_EQ(NotAsWritten(o, 2, before), "");
    } else if (bytes >= o.table().record_length()) {
      EXPECT_EQ(NotAsWritten(o, 2, after), "");
    }
    Call("DBREINDEX");
    ExpectIndexesWhole(o);
    o.GoTo(2);
    ASSERT_TRUE(o.LockRecord(2, true));
    WriteRecord(o, again.owner, again.seq, again.val);
    o.Commit();
    o.Unlock();
    EXPECT_EQ(NotAsWritten(o, 2, again), "");
    expect_others(o);
    ExpectIndexesWhole(o);
    WorkAreas::Get().CloseAll();
  }
}

// Seeks keep the index pages they read. Another process changes a record's
// key between two seeks of ours: the second seek finds the new key and not
// the old one, and the record it positions on is read again. Once more after
// the change counter came round to the value we had seen (65536 changes
// later; here the first header bytes are written back as they were).
TEST(NtxSharing, SeeksSeeWhatAnotherProcessWroteBetweenThem) {
  TempDir dir;
  std::string path = MakeIndexedTable(dir);
  ASSERT_TRUE(UseIndexed(path, dir));
  WorkArea& w = CurrentTable();
  for (int seq = 1; seq <= 300; ++seq) {
    ASSERT_TRUE(w.Append());
    WriteRecord(w, 1, seq, 0);
    w.Commit();
    w.Unlock();
  }
  w.SetControllingOrder(1);
  // The child has a copy of our areas: it works in a new one under another
  // alias and leaves without closing anything (our files are its files too).
  auto rename_elsewhere = [&](uint32_t rec, int seq, int val) {
    return Spawn([&, rec, seq, val] {
      if (!WorkAreas::Get().Use(true, path, "OTHER", true, false)) return 1;
      Call("DBSETINDEX", {Value(dir / "BYNAME.ntx")});
      Call("DBSETINDEX", {Value(dir / "BYUPDATE.ntx")});
      WorkArea& o = CurrentTable();
      o.GoTo(rec);
      if (!o.LockRecord(rec, true)) return 2;
      WriteRecord(o, 1, seq, val);
      o.Commit();
      o.Unlock();
      return 0;
    });
  };

  ASSERT_TRUE(w.Seek(Value(NameOf(1, 150, 0)), false));
  uint32_t rec = w.RecNo();
  ASSERT_EQ(WaitFor(rename_elsewhere(rec, 150, 7)), 0);
  EXPECT_FALSE(w.Seek(Value(NameOf(1, 150, 0)), false));
  ASSERT_TRUE(w.Seek(Value(NameOf(1, 150, 7)), false));
  EXPECT_EQ(w.RecNo(), rec);
  EXPECT_EQ(w.GetField(kVal).AsNumber(), 7);

  // The counter come round: the same twelve header bytes, other pages.
  ASSERT_TRUE(w.Seek(Value(NameOf(1, 200, 0)), false));
  rec = w.RecNo();
  int fd = open((dir / "BYNAME.ntx").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  char before[12], after[12];
  ASSERT_EQ(pread(fd, before, 12, 0), 12);
  ASSERT_EQ(WaitFor(rename_elsewhere(rec, 200, 3)), 0);
  ASSERT_EQ(pread(fd, after, 12, 0), 12);
  ASSERT_NE(std::memcmp(before, after, 4), 0);
  ASSERT_EQ(std::memcmp(before + 4, after + 4, 8), 0) << "root or free list moved: not the case tested";
  ASSERT_EQ(pwrite(fd, before, 12, 0), 12);
  close(fd);
  usleep(50'000);  // longer than pages are trusted on an unchanged counter
  EXPECT_FALSE(w.Seek(Value(NameOf(1, 200, 0)), false));
  ASSERT_TRUE(w.Seek(Value(NameOf(1, 200, 3)), false));
  EXPECT_EQ(w.RecNo(), rec);
  EXPECT_EQ(w.GetField(kVal).AsNumber(), 3);
  WorkAreas::Get().CloseAll();
}

}  // namespace
}  // namespace xb
