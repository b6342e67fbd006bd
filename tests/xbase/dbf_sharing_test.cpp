// Several processes on one table: share modes, record/file/append locks
// between processes, mixed changes under record locks with nothing lost or
// doubled, and a writer killed in the middle of its appends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "dbf_test_util.h"
#include "process_test_util.h"
#include "syscall_trap.h"
#include "xbase/dbf_table.h"
#include "xbase/fileio.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/lock.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

using testing::Channel;
using testing::DefaultingErrors;
using testing::Spawn;
using testing::WaitFor;
using testing::TempDir;

std::string MakeTable(const TempDir& dir, int records) {
  std::string path = dir / "SHARE.DBF";
  EXPECT_TRUE(DbfTable::Create(path, {{"OWNER", 'N', 2, 0},
                                      {"SEQ", 'N', 6, 0},
                                      {"VAL", 'N', 10, 0},
                                      {"TXT", 'C', 20, 0},
                                      {"NOTE", 'M', 10, 0}})
                  .ok());
  EXPECT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
  for (int i = 0; i < records; ++i) {
    CurrentTable().Append();
    CurrentTable().PutField(2, Value(0));
  }
  WorkAreas::Get().CloseAll();
  return path;
}

TEST(DbfSharing, ShareModesRefuseAsOtherProgramsDo) {
  TempDir dir;
  std::string path = MakeTable(dir, 1);
  DefaultingErrors errors;
  struct Case {
    bool first_shared, second_shared, second_opens;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    Channel opened, done;
    pid_t pid = Spawn([&] {
      if (!WorkAreas::Get().Use(true, path, "A", c.first_shared, false)) return 1;
      opened.Send('o');
      done.Receive();
      return 0;
    });
    ASSERT_EQ(opened.Receive(), 'o');
    bool ok = WorkAreas::Get().Use(true, path, "B", c.second_shared, false);
    EXPECT_EQ(ok, c.second_opens) << c.first_shared << c.second_shared;
    EXPECT_EQ(WorkAreas::Get().NetErr(), !c.second_opens);
    if (!ok) {
      EXPECT_EQ(errors.last_gen_code(), EG_OPEN);
      EXPECT_EQ(errors.last()->osCode, kSharingViolation);
    }
    WorkAreas::Get().CloseAll();
    done.Send('d');
    EXPECT_EQ(WaitFor(pid), 0);
  }
}

TEST(DbfSharing, RecordAndFileLocksExcludeAnotherProcess) {
  TempDir dir;
  std::string path = MakeTable(dir, 3);
  Channel to_child, to_parent;
  pid_t pid = Spawn([&] {
    if (!WorkAreas::Get().Use(true, path, "C", true, false)) return 1;
    WorkArea& w = CurrentTable();
    w.GoTo(1);
    if (!w.LockRecord(1, true)) return 2;
    to_parent.Send('1');              // holds record 1
    to_child.Receive();
    w.Unlock();
    to_parent.Send('u');              // released
    to_child.Receive();
    if (w.LockFile()) return 3;       // the parent holds record 2 now
    if (!w.LockRecord(3, true)) return 4;
    to_parent.Send('f');
    to_child.Receive();
    return 0;
  });
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "P", true, false));
  WorkArea& w = CurrentTable();
  ASSERT_EQ(to_parent.Receive(), '1');
  EXPECT_FALSE(w.LockRecord(1, true));
  EXPECT_FALSE(w.LockFile());
  EXPECT_TRUE(w.LockRecord(2, false));
  EXPECT_EQ(w.LockedRecords(), std::vector<uint32_t>{2});
  to_child.Send('g');
  ASSERT_EQ(to_parent.Receive(), 'u');
  EXPECT_TRUE(w.LockRecord(1, false));  // DBRLOCK(n) keeps the others
  EXPECT_EQ(w.LockedRecords(), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(w.LockRecord(2, true));   // RLOCK releases them
  EXPECT_EQ(w.LockedRecords(), std::vector<uint32_t>{2});
  to_child.Send('g');
  ASSERT_EQ(to_parent.Receive(), 'f');
  EXPECT_FALSE(w.LockRecord(3, false));
  // Past the last record there is nothing to lock (the byte belongs to
  // whoever appends that record next).
  EXPECT_FALSE(w.LockRecord(4, false));
  to_child.Send('g');
  EXPECT_EQ(WaitFor(pid), 0);
}

TEST(DbfSharing, LocksBelongToTheOpenNotTheProcess) {
  TempDir dir;
  std::string path = MakeTable(dir, 2);
  auto& areas = WorkAreas::Get();
  ASSERT_TRUE(areas.Use(true, path, "A1", true, false));
  WorkArea& a = CurrentTable();
  ASSERT_TRUE(areas.Use(true, path, "A2", true, false));
  WorkArea& b = CurrentTable();
  ASSERT_TRUE(a.LockRecord(1, true));
  EXPECT_FALSE(b.LockRecord(1, true)) << "two opens in one process exclude each other";
  // Opening and closing a third handle of the file keeps a's lock.
  ASSERT_TRUE(areas.Use(true, path, "A3", true, false));
  areas.Close(areas.Current());
  EXPECT_FALSE(b.LockRecord(1, true));
  EXPECT_TRUE(b.LockRecord(2, true));
  EXPECT_FALSE(a.LockFile());
  b.Unlock();
  EXPECT_TRUE(a.LockFile());
  EXPECT_FALSE(b.LockRecord(2, true));
  // Unlocking one record under the file lock cuts no hole in it.
  a.UnlockRecord(2);
  EXPECT_FALSE(b.LockRecord(2, true));
  a.Unlock();
  EXPECT_TRUE(b.LockRecord(2, true));
  b.Unlock();

  // What one open commits, the other reads at once: a changed record, an
  // appended one (found by skipping past the old end), the new count.
  a.GoTo(1);
  ASSERT_TRUE(a.LockRecord(1, true));
  a.PutField(2, Value(7));
  a.Commit();
  ASSERT_TRUE(a.Append());
  a.PutField(2, Value(42));
  a.Commit();
  b.GoTo(1);
  EXPECT_EQ(b.GetField(2).AsNumber(), 7);
  b.GoTo(2);
  b.Skip(1);
  EXPECT_EQ(b.RecNo(), 3u);
  EXPECT_EQ(b.GetField(2).AsNumber(), 42);
  EXPECT_EQ(b.LastRec(), 3u);
}

// Giving up the file lock while keeping some records: the kept records
// stay locked, the rest of the range is free, and a record past the last
// one is not taken. (That no other open can slip in between is what a
// station waiting for the file meanwhile relies on; the range is released
// around the kept bytes, so there is no moment without them.)
TEST(DbfSharing, FileLockGivesWayToTheRecordsKept) {
  TempDir dir;
  std::string path = MakeTable(dir, 6);
  auto& areas = WorkAreas::Get();
  ASSERT_TRUE(areas.Use(true, path, "A1", true, false));
  WorkArea& a = CurrentTable();
  ASSERT_TRUE(areas.Use(true, path, "A2", true, false));
  WorkArea& b = CurrentTable();
  ASSERT_TRUE(a.LockRecord(2, true));
  ASSERT_TRUE(a.LockFile());
  EXPECT_TRUE(a.FileLockToRecords({2, 5, 9}));
  EXPECT_FALSE(a.FileLocked());
  EXPECT_EQ(a.LockedRecords(), (std::vector<uint32_t>{2, 5}));
  for (uint32_t r : {1u, 3u, 4u, 6u}) EXPECT_TRUE(b.LockRecord(r, false)) << r;
  EXPECT_FALSE(b.LockRecord(2, false));
  EXPECT_FALSE(b.LockRecord(5, false));
  b.Unlock();
  EXPECT_FALSE(b.LockFile());
  a.Unlock();
  EXPECT_TRUE(b.LockFile());
  // Without the file lock the records are locked one by one, and a record
  // another open holds makes it false.
  EXPECT_FALSE(a.FileLockToRecords({3}));
  b.Unlock();
  EXPECT_TRUE(a.FileLockToRecords({3, 4}));
  EXPECT_EQ(a.LockedRecords(), (std::vector<uint32_t>{3, 4}));
  a.Unlock();
}

TEST(DbfSharing, AppendLockWaitIsBoundedAndSetsNetErr) {
  TempDir dir;
  std::string path = MakeTable(dir, 1);
  Channel held, done;
  pid_t pid = Spawn([&] {
    std::unique_ptr<DbfTable> t;
    if (!DbfTable::Open(path, true, false, &t).ok()) return 1;
    // Another program in the middle of an append, for longer than we wait.
    int fd = ::open(path.c_str(), O_RDWR);
    if (!TryLockRange(fd, kAppendLockOffset, 1)) return 2;
    held.Send('h');
    done.Receive();
    return 0;
  });
  ASSERT_EQ(held.Receive(), 'h');
  double prev = LockWaitSeconds();
  SetLockWaitSeconds(0.2);
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
  WorkArea& w = CurrentTable();
  {
    DefaultingErrors errors;
    EXPECT_FALSE(w.Append());
    EXPECT_EQ(errors.last_gen_code(), EG_APPENDLOCK);
    EXPECT_TRUE(WorkAreas::Get().NetErr());
    EXPECT_EQ(w.LastRec(), 1u);
  }
  done.Send('d');
  EXPECT_EQ(WaitFor(pid), 0);
  EXPECT_TRUE(w.Append());
  EXPECT_FALSE(WorkAreas::Get().NetErr());
  EXPECT_EQ(w.RecNo(), 2u);
  EXPECT_EQ(w.LockedRecords(), std::vector<uint32_t>{2}) << "the new record stays locked";
  SetLockWaitSeconds(prev);
}

// A writer that dies after writing a memo but before writing its record
// leaves the committed text whole, shorter new text or longer.
TEST(DbfSharing, MemoOfAWriterThatDiesBeforeItsRecordKeepsTheCommittedText) {
  TempDir dir;
  std::string path = MakeTable(dir, 1);
  const std::string committed(1500, 'c');
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
  WorkArea& w = CurrentTable();
  w.GoTo(1);
  ASSERT_TRUE(w.LockRecord(1, true));
  w.PutField(4, Value(committed));
  w.Unlock();
  for (size_t len : {10u, 1500u, 3000u}) {
    pid_t pid = Spawn([&] {
      if (!WorkAreas::Get().Use(true, path, "CHILD", true, false)) return 1;
      WorkArea& c = CurrentTable();
      c.GoTo(1);
      if (!c.LockRecord(1, true)) return 2;
      c.PutField(4, Value(std::string(len, 'n')));
      _exit(0);  // dies: nothing flushed, no destructors
    });
    EXPECT_EQ(WaitFor(pid), 0);
    w.GoTo(1);
    EXPECT_EQ(w.GetField(4).AsText(), committed) << len;
  }
}

std::string NoteText(int owner, int seq, int val) {
  // Lengths from a few bytes to several blocks, so rewrites go both in
  // place and to new blocks.
  size_t len = static_cast<size_t>((owner * 131 + seq * 17 + val * 389) % 1700 + 1);
  std::string s;
  while (s.size() < len) s += std::to_string(owner) + "/" + std::to_string(seq) + "/" + std::to_string(val) + ";";
  s.resize(len);
  return s;
}

// What one writer meant the table to hold at the end.
struct Expected {
  int seq, val;
  bool deleted;
};

int Writer(const std::string& path, int owner, int ops, const std::string& report) {
  if (!WorkAreas::Get().Use(true, path, "", true, false)) return 1;
  WorkArea& w = CurrentTable();
  std::mt19937 rng(static_cast<unsigned>(owner) * 7919u);
  std::map<uint32_t, Expected> mine;
  std::vector<uint32_t> live;
  int seq = 0, increments = 0;
  for (int i = 0; i < ops; ++i) {
    int op = static_cast<int>(rng() % 100);
    if (op < 35 || live.empty()) {
      if (!w.Append()) return 2;
      ++seq;
      w.PutField(0, Value(owner));
      w.PutField(1, Value(seq));
      w.PutField(2, Value(0));
      w.PutField(3, Value("w" + std::to_string(owner) + "-" + std::to_string(seq)));
      w.PutField(4, Value(NoteText(owner, seq, 0)));
      w.Commit();
      w.Unlock();
      mine[w.RecNo()] = {seq, 0, false};
      live.push_back(w.RecNo());
    } else if (op < 65) {
      uint32_t r = live[rng() % live.size()];
      w.GoTo(r);
      if (!w.LockRecord(r, true)) return 3;
      Expected& e = mine[r];
      if (static_cast<int>(w.GetField(2).AsNumber()) != e.val) return 4;  // someone else wrote our record
      ++e.val;
      w.PutField(2, Value(e.val));
      w.PutField(4, Value(NoteText(owner, e.seq, e.val)));
      w.Unlock();
    } else if (op < 75) {
      size_t k = rng() % live.size();
      uint32_t r = live[k];
      w.GoTo(r);
      if (!w.LockRecord(r, true)) return 5;
      w.Delete();
      w.Unlock();
      mine[r].deleted = true;
      live.erase(live.begin() + static_cast<long>(k));
    } else {
      // The shared counter in record 1: try, wait a moment, try again.
      w.GoTo(1);
      while (!w.LockRecord(1, true)) usleep(100);
      w.PutField(2, Value(w.GetField(2).AsNumber() + 1));
      w.Commit();
      w.Unlock();
      ++increments;
    }
  }
  WorkAreas::Get().CloseAll();
  FILE* f = fopen(report.c_str(), "w");
  if (!f) return 6;
  fprintf(f, "%d\n", increments);
  for (auto& [r, e] : mine) fprintf(f, "%u %d %d %d\n", r, e.seq, e.val, e.deleted ? 1 : 0);
  fclose(f);
  return 0;
}

TEST(DbfSharing, ConcurrentWritersLoseAndDoubleNothing) {
  TempDir dir;
  std::string path = MakeTable(dir, 1);  // record 1: the shared counter
  constexpr int kWriters = 8, kOps = 2000;
  std::vector<pid_t> pids;
  for (int p = 1; p <= kWriters; ++p)
    pids.push_back(Spawn([&, p] { return Writer(path, p, kOps, dir / ("report" + std::to_string(p))); }));
  for (pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);

  std::map<uint32_t, std::pair<int, Expected>> expected;
  long increments = 0;
  for (int p = 1; p <= kWriters; ++p) {
    FILE* f = fopen((dir / ("report" + std::to_string(p))).c_str(), "r");
    ASSERT_NE(f, nullptr);
    long inc = 0;
    ASSERT_EQ(fscanf(f, "%ld", &inc), 1);
    increments += inc;
    unsigned r;
    int seq, val, del;
    while (fscanf(f, "%u %d %d %d", &r, &seq, &val, &del) == 4) {
      ASSERT_EQ(expected.count(r), 0u) << "record " << r << " appended twice";
      expected[r] = {p, {seq, val, del != 0}};
    }
    fclose(f);
  }

  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, true));
  WorkArea& w = CurrentTable();
  ASSERT_EQ(w.LastRec(), expected.size() + 1);
  w.GoTo(1);
  EXPECT_EQ(w.GetField(2).AsNumber(), increments);
  for (auto& [r, pe] : expected) {
    auto& [owner, e] = pe;
    w.GoTo(r);
    ASSERT_EQ(w.GetField(0).AsNumber(), owner) << r;
    ASSERT_EQ(w.GetField(1).AsNumber(), e.seq) << r;
    ASSERT_EQ(w.GetField(2).AsNumber(), e.val) << r;
    ASSERT_EQ(w.Deleted(), e.deleted) << r;
    std::string txt = w.GetField(3).AsText();
    txt.erase(txt.find_last_not_of(' ') + 1);
    ASSERT_EQ(txt, "w" + std::to_string(owner) + "-" + std::to_string(e.seq)) << r;
    ASSERT_EQ(w.GetField(4).AsText(), NoteText(owner, e.seq, e.val)) << r;
  }
}

// The record a killed writer appends: owner, its number, a text and a memo.
void WriteAppended(WorkArea& w, int owner, int seq) {
  w.PutField(0, Value(owner));
  w.PutField(1, Value(seq));
  w.PutField(3, Value("r" + std::to_string(seq)));
  w.PutField(4, Value(NoteText(owner, seq, 0)));
}

// What in record r differs from WriteAppended(owner, seq); empty when none.
std::string NotAsAppended(WorkArea& w, uint32_t r, int owner, int seq) {
  w.GoTo(r);
  std::string txt = w.GetField(3).AsText();
  txt.erase(txt.find_last_not_of(' ') + 1);
  std::string why;
  const auto owner_now = static_cast<long>(w.GetField(0).AsNumber());
  const auto seq_now = static_cast<long>(w.GetField(1).AsNumber());
  if (owner_now != owner) why += " owner " + std::to_string(owner_now);
  if (seq_now != seq) why += " number " + std::to_string(seq_now);
  if (txt != "r" + std::to_string(seq)) why += " text '" + txt + "'";
  std::string memo = w.GetField(4).AsText();
  if (memo != NoteText(owner, seq, 0)) why += " memo of " + std::to_string(memo.size()) + " bytes";
  if (w.Deleted()) why += " deleted";
  return why.empty() ? why : "record " + std::to_string(r) + " is not " + std::to_string(seq) + ":" + why;
}

// A writer killed wherever it is in its appends leaves every record it
// committed whole, once, and where it appended it. The record it was writing
// when the kill came is the last one, if it is there at all, and may hold any
// part of its new bytes: a write the kill stops at a page of the file keeps
// what it wrote so far. It is never one the writer had reported committed.
TEST(DbfSharing, WriterKilledMidAppendLeavesEveryCommittedRecord) {
  TempDir dir;
  std::string path = MakeTable(dir, 0);
  uint32_t first = 1;  // the first record the round's writer appends
  for (int round = 0; round < 3; ++round) {
    Channel committed;
    pid_t pid = Spawn([&] {
      if (!WorkAreas::Get().Use(true, path, "", true, false)) return 1;
      WorkArea& w = CurrentTable();
      for (int i = 1;; ++i) {
        if (!w.Append()) return 2;
        WriteAppended(w, round, i);
        w.Commit();
        w.Unlock();
        committed.Send('c');
      }
    });
    // The child holds the only writing end: a child that stops by itself
    // ends the reads instead of leaving them waiting.
    committed.CloseWrite();
    // Let it commit a few hundred records, then kill it wherever it is.
    int seen = 0;
    while (seen < 200 + 97 * round && committed.Receive() == 'c') ++seen;
    kill(pid, SIGKILL);
    int status = WaitFor(pid);
    // Commits reported before the kill that we had not read yet.
    while (committed.Receive() == 'c') ++seen;

    ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false)) << "round " << round;
    WorkArea& w = CurrentTable();
    const uint32_t last = w.LastRec();
    SCOPED_TRACE("round " + std::to_string(round) + ": child status " + std::to_string(status) + ", " +
                 std::to_string(seen) + " records reported committed, the round's records " + std::to_string(first) +
                 ".." + std::to_string(last));
    EXPECT_EQ(status, 128 + SIGKILL) << "it appends until it is killed";
    ASSERT_GE(static_cast<int64_t>(last) - first + 1, seen);
    for (uint32_t r = first; r <= last; ++r) {
      const int seq = static_cast<int>(r - first) + 1;
      if (r == last && seq > seen) break;  // the one being written when the kill came
      ASSERT_EQ(NotAsAppended(w, r, round, seq), "");
    }
    // And the table takes further appends.
    ASSERT_TRUE(w.Append());
    first = w.RecNo() + 1;
    WorkAreas::Get().CloseAll();
  }
}

// The same at each step of one append, the writer stopping itself there:
// before it, with part of the blank record written, with the blank record
// written but not yet the count in the header, with the record taken, with
// its memo written, with its record written up to a byte (in the flag, the
// number, the text, the memo's block), and with its record written. The
// three records committed before stay whole, the table counts the whole
// records the file holds, and the next append goes after them and stays
// whole beside them.
TEST(DbfSharing, WriterKilledAtEachStepOfAnAppendLeavesEveryCommittedRecord) {
  enum Step { kBefore, kBlankPart, kBlankNoCount, kTaken, kMemo, kPart, kWritten };
  struct Case {
    Step step;
    size_t bytes = 0;  // kBlankPart, kPart: how much of the record reached the file
  } cases[] = {{kBefore}, {kBlankPart, 20}, {kBlankNoCount}, {kTaken}, {kMemo}, {kPart, 1},
               {kPart, 5}, {kPart, 25}, {kPart, 45}, {kWritten}};
  for (const Case& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.step) + " bytes " + std::to_string(c.bytes));
    TempDir dir;
    std::string path = MakeTable(dir, 0);
    pid_t pid = Spawn([&] {
      if (!WorkAreas::Get().Use(true, path, "", true, false)) return 1;
      WorkArea& w = CurrentTable();
      for (int i = 1; i <= 3; ++i) {
        if (!w.Append()) return 2;
        WriteAppended(w, 1, i);
        w.Commit();
        w.Unlock();
      }
      DbfTable& t = w.table();
      const off_t at = t.header_length() + 3 * static_cast<off_t>(t.record_length());
      int fd = ::open(path.c_str(), O_RDWR);
      const std::string blanks(c.bytes, ' ');
      if (c.step == kBlankPart && pwrite(fd, blanks.data(), c.bytes, at) != static_cast<ssize_t>(c.bytes)) return 7;
      if (c.step <= kBlankPart) kill(getpid(), SIGKILL);
      if (!w.Append()) return 3;
      if (c.step == kBlankNoCount) {
        const char three[4] = {3, 0, 0, 0};  // the header's count as it was
        if (pwrite(fd, three, 4, 4) != 4) return 4;
      }
      if (c.step <= kTaken) kill(getpid(), SIGKILL);
      WriteAppended(w, 1, 4);
      if (c.step == kPart && pwrite(fd, t.record(), c.bytes, at) != static_cast<ssize_t>(c.bytes)) return 5;
      if (c.step == kWritten) w.Commit();
      kill(getpid(), SIGKILL);
      return 6;
    });
    ASSERT_EQ(WaitFor(pid), 128 + SIGKILL);

    ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
    WorkArea& w = CurrentTable();
    const uint32_t last = c.step <= kBlankPart ? 3 : 4;
    ASSERT_EQ(w.LastRec(), last);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(NotAsAppended(w, i, 1, i), "");
    if (c.step == kWritten) {
      EXPECT_EQ(NotAsAppended(w, 4, 1, 4), "");
    }
    ASSERT_TRUE(w.Append());
    EXPECT_EQ(w.RecNo(), last + 1);
    WriteAppended(w, 2, 1);
    w.Commit();
    WorkAreas::Get().CloseAll();
    ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
    WorkArea& again = CurrentTable();
    EXPECT_EQ(again.LastRec(), last + 1);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(NotAsAppended(again, i, 1, i), "");
    EXPECT_EQ(NotAsAppended(again, last + 1, 2, 1), "");
  }
}

// ---- opens that meet a swap between their open and their lock ------------------

// The memo of the record named name: one block for some, two for others.
std::string NoteOf(const std::string& name) {
  return name + ":" + std::string(100 + name.size() * 97 % 700, static_cast<char>('a' + name.size() % 26)) + name;
}

// A table of the names given, each record with its memo, at path (the memo
// beside it); with kod a field more, as an upgrade adds one.
void MakeNotedTable(const std::string& path, const std::vector<std::string>& names, bool kod) {
  std::vector<FieldInfo> fields = {{"NAME", 'C', 12, 0}, {"NOTE", 'M', 10, 0}};
  if (kod) fields.insert(fields.begin() + 1, {"KOD", 'C', 4, 0});
  ASSERT_TRUE(DbfTable::Create(path, fields).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
  WorkArea& w = CurrentTable();
  for (const std::string& n : names) {
    ASSERT_TRUE(w.Append());
    w.PutField(w.FieldIndex("NAME"), Value(n));
    w.PutField(w.FieldIndex("NOTE"), Value(NoteOf(n)));
  }
  WorkAreas::Get().CloseAll();
}

// The names of the table open in w, in record order, each followed by "!"
// when its memo is not its own.
std::vector<std::string> NamesAndMemos(WorkArea& w) {
  DefaultingErrors errors;
  std::vector<std::string> out;
  for (w.GoTop(); !w.Eof(); w.Skip(1)) {
    std::string name = w.GetField(w.FieldIndex("NAME")).AsText();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const int before = errors.count();
    const Value note = w.GetField(w.FieldIndex("NOTE"));
    out.push_back(name + (errors.count() == before && note.IsText() && note.AsText() == NoteOf(name) ? "" : "!"));
  }
  return out;
}

std::vector<std::string> NamesAndMemos(const std::string& path) {
  if (!WorkAreas::Get().Use(true, path, "", true, true)) return {"unopened"};
  std::vector<std::string> out = NamesAndMemos(CurrentTable());
  WorkAreas::Get().CloseAll();
  return out;
}

std::string MemoOf(const std::string& dbf) { return dbf.substr(0, dbf.size() - 3) + "dbt"; }

// The files an upgrade swaps, moved as its swap moves them: the table and its
// memo aside, the copy's under their names, the old ones erased.
void SwapIn(const std::string& dbf, const std::string& copy) {
  ASSERT_EQ(rename(dbf.c_str(), (dbf + ".$$F").c_str()), 0);
  ASSERT_EQ(rename(MemoOf(dbf).c_str(), (dbf + ".$$T").c_str()), 0);
  ASSERT_EQ(rename(copy.c_str(), dbf.c_str()), 0);
  ASSERT_EQ(rename(MemoOf(copy).c_str(), MemoOf(dbf).c_str()), 0);
  ASSERT_EQ(unlink((dbf + ".$$F").c_str()), 0);
  ASSERT_EQ(unlink((dbf + ".$$T").c_str()), 0);
}

// The file at path replaced by a copy of itself, as a swap replaces a file:
// the name leads to a new file, the old one is erased.
void ReplaceByACopy(const std::string& path) {
  ASSERT_TRUE(std::filesystem::copy_file(path, path + ".new"));
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

void AppendNoted(WorkArea& w, const std::string& name) {
  if (!w.Append()) return;
  w.PutField(w.FieldIndex("NAME"), Value(name));
  w.PutField(w.FieldIndex("NOTE"), Value(NoteOf(name)));
}

// A shared USE stopped between its open of the DBF and its lock, while another
// process swaps a new table (another structure, other records, their memos
// in other blocks) in under the name, as an upgrade does: once it goes on it
// works on the table under the name. It reads the new records, each with its
// own memo, and the record it appends, with its memo, is in the table that
// has the name.
TEST(DbfSharing, AnOpenStoppedBeforeItsLockWhileTheTableIsSwappedWorksOnTheNewTable) {
  TempDir dir;
  const std::string path = std::filesystem::canonical(dir.path()).string() + "/tab.dbf";
  std::vector<std::string> old_names, new_names;
  for (int i = 1; i <= 20; ++i) old_names.push_back("old" + std::to_string(i));
  for (int i = 30; i >= 1; i -= 2) new_names.push_back("new" + std::to_string(i));
  MakeNotedTable(path, old_names, false);
  MakeNotedTable(dir / "copy.dbf", new_names, true);
  Channel seen;
  const int rc = testing::StoppedAtItsLock(
      path,
      [&] {
        if (!WorkAreas::Get().Use(true, path, "T", true, false)) return 1;
        WorkArea& w = CurrentTable();
        seen.SendValue(w.FieldIndex("KOD") >= 0);
        const std::vector<std::string> read = NamesAndMemos(w);
        const int misread = static_cast<int>(std::count_if(read.begin(), read.end(), [](const std::string& n) {
          return n.back() == '!';
        }));
        seen.SendValue(static_cast<int>(read.size()));
        seen.SendValue(misread);
        AppendNoted(w, "child");
        WorkAreas::Get().CloseAll();
        return 0;
      },
      [&] { SwapIn(path, dir / "copy.dbf"); });
  if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's flock";
  EXPECT_EQ(rc, 0);
  bool new_structure = false;
  int records = 0, misread = -1;
  ASSERT_TRUE(seen.ReceiveValue(&new_structure) && seen.ReceiveValue(&records) && seen.ReceiveValue(&misread));
  EXPECT_TRUE(new_structure) << "the child opened the table renamed away";
  EXPECT_EQ(records, static_cast<int>(new_names.size()));
  EXPECT_EQ(misread, 0);
  std::vector<std::string> want = new_names;
  want.push_back("child");
  EXPECT_EQ(NamesAndMemos(path), want);
}

// Every other file the runtime opens by name and locks, replaced under its
// name between the open and the lock: what the program then writes is in
// the file that has the name; a file held open under the name is neither
// erased nor made anew.
TEST(DbfSharing, EachFileOpenedByNameIsTheOneUnderTheNameOnceLocked) {
  struct Case {
    const char* what;
    const char* locked;  // the file the child is stopped at
    std::function<int(const std::string& dir)> child;
    std::function<void(const std::string& dir)> meanwhile;  // besides replacing the file by a copy
    std::function<void(const std::string& dir)> check;
  };
  const auto finds = [](const std::string& dir, const char* key) {
    if (!WorkAreas::Get().Use(true, dir + "/tab.dbf", "", true, true)) return false;
    CallFunction("DBSETINDEX", {Value(dir + "/tab.ntx")});
    const bool found = CurrentTable().OrderCount() == 1 && CurrentTable().Seek(Value(key), false);
    WorkAreas::Get().CloseAll();
    return found;
  };
  const auto text_of = [](const std::string& dir) { return testing::ReadAll(dir + "/tab.txt"); };
  int held = -1;  // a handle the test keeps open meanwhile
  const Case cases[] = {
      {"the memo of a shared USE", "tab.dbt",
       [](const std::string& dir) {
         if (!WorkAreas::Get().Use(true, dir + "/tab.dbf", "", true, false)) return 1;
         AppendNoted(CurrentTable(), "child");
         WorkAreas::Get().CloseAll();
         return 0;
       },
       nullptr,
       [](const std::string& dir) {
         EXPECT_EQ(NamesAndMemos(dir + "/tab.dbf"), (std::vector<std::string>{"a", "b", "late", "child"}));
       }},
      {"an index opened", "tab.ntx",
       [](const std::string& dir) {
         if (!WorkAreas::Get().Use(true, dir + "/tab.dbf", "", true, false)) return 1;
         CallFunction("DBSETINDEX", {Value(dir + "/tab.ntx")});
         if (CurrentTable().OrderCount() != 1) return 2;
         AppendNoted(CurrentTable(), "child");
         WorkAreas::Get().CloseAll();
         return 0;
       },
       nullptr, [&](const std::string& dir) { EXPECT_TRUE(finds(dir, "child")); }},
      {"an index made over one", "tab.ntx",
       [](const std::string& dir) {
         if (!WorkAreas::Get().Use(true, dir + "/tab.dbf", "", false, false)) return 1;
         CallFunction("DBCREATEINDEX", {Value(dir + "/tab.ntx"), Value("NAME"), Value(), Value(false)});
         WorkAreas::Get().CloseAll();
         return 0;
       },
       nullptr, [&](const std::string& dir) { EXPECT_TRUE(finds(dir, "late")); }},
      {"FOPEN", "tab.txt",
       [](const std::string& dir) {
         const int h = FOpen(dir + "/tab.txt", FO_READWRITE | FO_SHARED);
         if (h < 0) return 1;
         FSeek(h, 0, FS_END);
         FWrite(h, "child");
         FClose(h);
         return 0;
       },
       nullptr, [&](const std::string& dir) { EXPECT_EQ(text_of(dir), "old\nchild"); }},
      {"FCREATE", "tab.txt",
       [](const std::string& dir) {
         const int h = FCreate(dir + "/tab.txt");
         if (h < 0) return 1;
         FWrite(h, "child");
         FClose(h);
         return 0;
       },
       nullptr, [&](const std::string& dir) { EXPECT_EQ(text_of(dir), "child"); }},
      {"FERASE of a file held open", "tab.txt",
       [](const std::string& dir) { return FErase(dir + "/tab.txt") ? 1 : FError() == WE_SHARING_VIOLATION ? 0 : 2; },
       [&](const std::string& dir) {
         held = FOpen(dir + "/tab.txt", FO_READ | FO_SHARED);
         EXPECT_GE(held, 0);
       },
       [&](const std::string& dir) {
         EXPECT_TRUE(FClose(held));
         EXPECT_EQ(text_of(dir), "old\n");
       }},
      {"a table made over one held open", "tab.dbt",
       [](const std::string& dir) {
         const Status s = DbfTable::Create(dir + "/tab.dbf", {{"NAME", 'C', 12, 0}, {"NOTE", 'M', 10, 0}});
         return s.ok() ? 1 : s.os_code() == kSharingViolation ? 0 : 2;
       },
       [](const std::string& dir) { EXPECT_TRUE(WorkAreas::Get().Use(true, dir + "/tab.dbf", "HELD", true, false)); },
       [](const std::string& dir) {
         WorkAreas::Get().CloseAll();
         EXPECT_EQ(NamesAndMemos(dir + "/tab.dbf"), (std::vector<std::string>{"a", "b", "late"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = std::filesystem::canonical(tmp.path()).string();
    MakeNotedTable(dir + "/tab.dbf", {"a", "b"}, false);
    ASSERT_TRUE(WorkAreas::Get().Use(true, dir + "/tab.dbf", "", false, false));
    CallFunction("DBCREATEINDEX", {Value(dir + "/tab.ntx"), Value("NAME"), Value(), Value(false)});
    WorkAreas::Get().CloseAll();
    // A record the index does not know: a new index has it.
    ASSERT_TRUE(WorkAreas::Get().Use(true, dir + "/tab.dbf", "", false, false));
    AppendNoted(CurrentTable(), "late");
    WorkAreas::Get().CloseAll();
    testing::WriteAll(dir + "/tab.txt", "old\n");
    const int rc = testing::StoppedAtItsLock(dir + "/" + c.locked, [&] { return c.child(dir); }, [&] {
      ReplaceByACopy(dir + "/" + c.locked);
      if (c.meanwhile) c.meanwhile(dir);
    });
    if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's flock";
    EXPECT_EQ(rc, 0);
    c.check(dir);
    WorkAreas::Get().CloseAll();
  }
}

// FERASE and FRENAME stopped at the system call that erases or renames the
// file, after their look for an open that holds it: a program that opens the
// table in that moment either is refused or keeps the table under its name,
// so that what it writes is never in a file erased or moved from under it.
TEST(DbfSharing, AnOpenInTheMomentOfAnEraseOrRenameKeepsItsTableUnderTheName) {
  struct Case {
    const char* what;
    const char* call;  // the child's call it is stopped at, before the table's path
    std::function<bool(const std::string& dir)> child;  // true when it erased or renamed the table
  } cases[] = {
      {"FERASE", "unlink ", [](const std::string& dir) { return FErase(dir + "/tab.dbf"); }},
      {"FRENAME", "rename ", [](const std::string& dir) { return FRename(dir + "/tab.dbf", dir + "/moved.dbf"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = std::filesystem::canonical(tmp.path()).string();
    MakeNotedTable(dir + "/tab.dbf", {"a"}, false);
    bool opened = false;
    const int rc = testing::StoppedAtCall(
        testing::FileOperationCalls(),
        [&](const std::string& what) { return what.rfind(std::string(c.call) + dir + "/tab.dbf", 0) == 0; },
        [&] { return c.child(dir) ? 1 : 0; },
        [&] {
          DefaultingErrors errors;
          opened = WorkAreas::Get().Use(true, dir + "/tab.dbf", "OTHER", true, false);
        });
    if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's calls";
    ASSERT_NE(rc, 90) << "the child never came to its call";
    if (opened) AppendNoted(CurrentTable(), "other");
    WorkAreas::Get().CloseAll();
    EXPECT_FALSE(opened && rc == 1) << "the table was taken from under an open that holds it";
    if (opened && std::filesystem::exists(dir + "/tab.dbf")) {
      EXPECT_EQ(NamesAndMemos(dir + "/tab.dbf"), (std::vector<std::string>{"a", "other"}));
    }
  }
}

// Where the file system has no no-replace rename (NFS), a rename is a link
// and then an erase of the old name, and NFS may answer an erase sent again
// after its answer was lost "not found" though it was done. The old name is
// erased just before the program's own erase of it: the file stays under
// its new name, where another station may already have written it.
TEST(DbfSharing, AnEraseAnsweredNotFoundAfterTheLinkLeavesTheFileUnderItsNewName) {
  struct Case {
    const char* what;
    const char* to;                                          // the name the link gives
    std::function<bool(const std::string& dir)> child;       // true when it says it made it
    std::function<void(const std::string& dir)> meanwhile;   // before the old name is erased
    std::function<void(const std::string& dir)> check;
  } cases[] = {
      {"FRENAME", "moved.txt",
       [](const std::string& dir) { return FRename(dir + "/a.txt", dir + "/moved.txt") && FError() == 0; }, nullptr,
       [](const std::string& dir) { EXPECT_EQ(testing::ReadAll(dir + "/moved.txt"), "A"); }},
      {"a new table, written by another station under its name", "tab.dbf",
       [](const std::string& dir) {
         return DbfTable::CreateNew(dir + "/tab.dbf", {{"NAME", 'C', 12, 0}, {"NOTE", 'M', 10, 0}}).ok();
       },
       [](const std::string& dir) {
         ASSERT_TRUE(WorkAreas::Get().Use(true, dir + "/tab.dbf", "OTHER", true, false));
         AppendNoted(CurrentTable(), "other");
         WorkAreas::Get().CloseAll();
       },
       [](const std::string& dir) {
         DefaultingErrors errors;
         EXPECT_EQ(NamesAndMemos(dir + "/tab.dbf"), std::vector<std::string>{"other"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = std::filesystem::canonical(tmp.path()).string(), to = dir + "/" + c.to;
    testing::WriteAll(dir + "/a.txt", "A");
    // The erase of the name that the link to `to` was made from.
    std::string linked_from;
    const int rc = testing::StoppedAtCall(
        testing::FileOperationCalls(),
        [&](const std::string& what) {
          const size_t arrow = what.find(" -> ");
          if (what.rfind("link ", 0) == 0 && arrow != std::string::npos && what.substr(arrow + 4) == to)
            linked_from = what.substr(5, arrow - 5);
          return !linked_from.empty() && what == "unlink " + linked_from;
        },
        [&] { return !testing::WithoutNoReplaceRenames() ? 77 : c.child(dir) ? 0 : 1; },
        [&] {
          if (c.meanwhile) c.meanwhile(dir);
          for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path() != to && SameFile(e.path(), to)) std::filesystem::remove(e.path());
        });
    if (rc == -1 || rc == 77) GTEST_SKIP() << "the kernel refused the child's filters";
    ASSERT_NE(rc, 90) << "the child never came to its erase";
    EXPECT_EQ(rc, 0);
    c.check(dir);
    for (const auto& e : std::filesystem::directory_iterator(dir))
      EXPECT_NE(e.path().filename().string()[0], '$') << "a passing file left: " << e.path();
  }
}

// Where the file under the name is another at every lock an open takes, the
// open gives up after kOpenAtNameTries with the sharing error, as for a file
// in use, and writes nothing; where the file system refuses flock
// altogether, the files open unlocked and are written as ever.
TEST(DbfSharing, AnOpenGivesUpOnANameThatKeepsMovingAndOpensWhereFlockIsRefused) {
  struct Seen {
    bool used;
    int gen, os;
    bool fopened;
    int ferror;
  };
  struct Case {
    const char* what;
    bool moving;  // else flock is refused
    Seen want;
    std::vector<std::string> names;
    const char* text;
  } cases[] = {
      {"replaced at every lock", true, {false, EG_OPEN, kSharingViolation, false, WE_SHARING_VIOLATION}, {"a"}, "old\n"},
      {"flock refused", false, {true, 0, 0, true, 0}, {"a", "child"}, "old\nchild"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = std::filesystem::canonical(tmp.path()).string();
    const std::string dbf = dir + "/tab.dbf", txt = dir + "/tab.txt";
    MakeNotedTable(dbf, {"a"}, false);
    testing::WriteAll(txt, "old\n");
    Channel seen;
    const pid_t pid = Spawn([&] {
      const bool trapped =
          c.moving ? testing::TrapSystemCalls({__NR_flock},
                                              [&](const std::string& what) {
                                                for (const std::string& p : {dbf, txt})
                                                  if (what == "flock " + p) ReplaceByACopy(p);
                                              })
                   : testing::RefuseSystemCalls({__NR_flock}, ENOLCK);
      if (!trapped) return 77;
      DefaultingErrors errors;
      Seen s{};
      s.used = WorkAreas::Get().Use(true, dbf, "", true, false);
      s.gen = errors.last_gen_code();
      s.os = errors.last() ? errors.last()->osCode : 0;
      if (s.used) AppendNoted(CurrentTable(), "child");
      WorkAreas::Get().CloseAll();
      const int h = FOpen(txt, FO_READWRITE | FO_SHARED);
      s.fopened = h >= 0;
      s.ferror = FError();
      if (h >= 0) {
        FSeek(h, 0, FS_END);
        FWrite(h, "child");
        FClose(h);
      }
      seen.SendValue(s);
      return 0;
    });
    const int rc = WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    ASSERT_EQ(rc, 0);
    Seen s{};
    ASSERT_TRUE(seen.ReceiveValue(&s));
    EXPECT_EQ(s.used, c.want.used);
    EXPECT_EQ(s.gen, c.want.gen);
    EXPECT_EQ(s.os, c.want.os);
    EXPECT_EQ(s.fopened, c.want.fopened);
    EXPECT_EQ(s.ferror, c.want.ferror);
    EXPECT_EQ(NamesAndMemos(dbf), c.names);
    EXPECT_EQ(testing::ReadAll(txt), c.text);
  }
}

// A lock refused otherwise than as held (ENOLCK: an NFS lock service
// unreachable; a file system that takes no flock) says nothing of who has
// the file open. FERASE, FRENAME and the make of a table over it, which
// cannot be taken back, are refused with the refusal's number and the table
// another program holds open stays under its name, with its record and memo;
// so does FCREATE, which would empty it. A file FCREATE makes where none
// stood is made all the same.
TEST(DbfSharing, AnEraseRenameOrMakeOverATableWhoseLockIsRefusedKeepsIt) {
  struct Seen {
    int erase, rename, create, fcreate, fcreate_new;  // 0, or FERROR / the os code
  };
  for (const int refusal : {ENOLCK, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(std::strerror(refusal));
    TempDir tmp;
    const std::string dir = std::filesystem::canonical(tmp.path()).string();
    const std::string dbf = dir + "/tab.dbf", moved = dir + "/moved.dbf";
    MakeNotedTable(dbf, {"a"}, false);
    ASSERT_TRUE(WorkAreas::Get().Use(true, dbf, "HOLDER", true, false));
    Channel seen;
    const pid_t pid = Spawn([&] {
      if (!testing::RefuseSystemCalls({__NR_flock}, refusal)) return 77;
      Seen s{};
      s.erase = FErase(dbf) ? 0 : FError();
      s.rename = FRename(dbf, moved) ? 0 : FError();
      const Status made = DbfTable::Create(dbf, {{"NAME", 'C', 12, 0}, {"NOTE", 'M', 10, 0}});
      s.create = made.ok() ? 0 : made.os_code();
      const int h = FCreate(dbf);
      s.fcreate = h >= 0 ? 0 : FError();
      if (h >= 0) FClose(h);
      const int n = FCreate(dir + "/new.txt");
      s.fcreate_new = n >= 0 && FWrite(n, "x") == 1 && FClose(n) ? 0 : FError();
      seen.SendValue(s);
      return 0;
    });
    const int rc = WaitFor(pid);
    WorkAreas::Get().CloseAll();
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    ASSERT_EQ(rc, 0);
    Seen s{};
    ASSERT_TRUE(seen.ReceiveValue(&s));
    const int want = WinErrorFromErrno(refusal);
    EXPECT_EQ(s.erase, want);
    EXPECT_EQ(s.rename, want);
    EXPECT_EQ(s.create, want);
    EXPECT_EQ(s.fcreate, want);
    EXPECT_EQ(s.fcreate_new, 0);
    EXPECT_EQ(std::filesystem::file_size(dir + "/new.txt"), 1u);
    EXPECT_EQ(NamesAndMemos(dbf), std::vector<std::string>{"a"});
    EXPECT_FALSE(std::filesystem::exists(moved));
  }
}

// An exclusive open of a table, to write it, whose lock is refused
// otherwise than as held (ENOLCK: an NFS lock service unreachable) cannot
// know that another program has the table open: it is refused with the
// refusal's number, and the record the other program appends meanwhile
// stays. A shared open, and an exclusive one that only reads, are made
// unlocked as before.
TEST(DbfSharing, AnExclusiveOpenWhoseLockIsRefusedLeavesTheTableToTheOtherProgram) {
  struct Seen {
    bool exclusive, shared, exclusive_readonly;
    int os;  // the exclusive open's os code
  };
  TempDir tmp;
  const std::string dir = std::filesystem::canonical(tmp.path()).string();
  const std::string dbf = dir + "/tab.dbf";
  MakeNotedTable(dbf, {"a"}, false);
  ASSERT_TRUE(WorkAreas::Get().Use(true, dbf, "HOLDER", true, false));
  const int holder = WorkAreas::Get().Current();
  Channel seen, opened, appended;
  const pid_t pid = Spawn([&] {
    if (!testing::RefuseSystemCalls({__NR_flock}, ENOLCK)) return 77;
    DefaultingErrors errors;
    Seen s{};
    s.exclusive = WorkAreas::Get().Use(true, dbf, "", /*shared=*/false, false);
    s.os = errors.last() ? errors.last()->osCode : 0;
    if (s.exclusive) AppendNoted(CurrentTable(), "child");
    opened.Send('o');
    appended.Receive();
    WorkAreas::Get().CloseAll();
    s.shared = WorkAreas::Get().Use(true, dbf, "", /*shared=*/true, false);
    WorkAreas::Get().CloseAll();
    s.exclusive_readonly = WorkAreas::Get().Use(true, dbf, "", /*shared=*/false, /*readonly=*/true);
    WorkAreas::Get().CloseAll();
    seen.SendValue(s);
    return 0;
  });
  opened.CloseWrite();
  const char c = opened.Receive();
  if (c == 'o') {
    WorkAreas::Get().Select(holder);
    AppendNoted(CurrentTable(), "parent");
    CurrentTable().Commit();
  }
  appended.Send('g');
  const int rc = WaitFor(pid);
  WorkAreas::Get().CloseAll();
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
  ASSERT_EQ(rc, 0);
  Seen s{};
  ASSERT_TRUE(seen.ReceiveValue(&s));
  EXPECT_FALSE(s.exclusive);
  EXPECT_EQ(s.os, WinErrorFromErrno(ENOLCK));
  EXPECT_TRUE(s.shared);
  EXPECT_TRUE(s.exclusive_readonly);
  EXPECT_EQ(NamesAndMemos(dbf), (std::vector<std::string>{"a", "parent"}));
}

}  // namespace
}  // namespace xb
