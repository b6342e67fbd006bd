// The DBF and DBT files: reading the reference table, writing and reading
// back, field conversions, and damaged input.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "dbf_test_util.h"
#include "process_test_util.h"
#include "syscall_trap.h"
#include "xbase/clock.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/dbf_format.h"
#include "xbase/dbf_table.h"
#include "xbase/dbt.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/lock.h"
#include "xbase/runtime.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

using testing::CopyFixture;
using testing::DefaultingErrors;
using testing::RaisedCode;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

uint64_t Fnv(uint64_t h, const std::string& s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::vector<FieldInfo> Fields(std::initializer_list<FieldInfo> f) { return f; }

// Every field of every record of the reference table, memos included, against
// figures computed from the raw bytes by an independent reader.
TEST(DbfReference, ReadsEveryFieldOfEveryRecord) {
  TempDir dir;
  CopyFixture(dir, "OSOBY.dbt");
  std::string dbf = CopyFixture(dir, "OSOBY.dbf");
  std::string before = ReadAll(dbf) + ReadAll(dir / "OSOBY.dbt");
  // Upper-case name: found without regard to case.
  ASSERT_TRUE(WorkAreas::Get().Use(true, dir / "osoby.DBF", "", true, false));
  WorkArea& w = CurrentTable();
  ASSERT_EQ(w.LastRec(), 5000u);
  ASSERT_EQ(w.FieldCount(), 7);
  EXPECT_EQ(w.Field(2).name, "KWOTA");
  EXPECT_EQ(w.Field(2).len, 12);
  EXPECT_EQ(w.Field(2).dec, 2);

  long long cents = 0;
  int negative = 0, active = 0, memos = 0;
  size_t memo_bytes = 0;
  long long days = 0;
  long long kod_sum = 0;
  uint64_t hash = 0xcbf29ce484222325ULL;
  int seen = 0;
  for (w.GoTop(); !w.Eof(); w.Skip(1)) {
    uint32_t r = w.RecNo();
    ++seen;
    ASSERT_EQ(w.GetField(0).AsNumber(), r);
    ASSERT_EQ(w.Deleted(), r % 11 == 0) << r;
    hash = Fnv(hash, w.GetField(1).AsText());
    Value kw = w.GetField(2);
    ASSERT_EQ(kw.Width(), 12);
    ASSERT_EQ(kw.Decimals(), 2);
    long long c = std::llround(kw.AsNumber() * 100);
    cents += c;
    negative += c < 0;
    Value d = w.GetField(3);
    ASSERT_TRUE(d.IsDate());
    ASSERT_EQ(d.AsDate() == 0, r % 17 == 0) << r;
    if (d.AsDate()) days += d.AsDate() - 1721425;  // days since 0000-12-31
    active += w.GetField(4).AsLogical();
    Value m = w.GetField(5);
    ASSERT_TRUE(m.IsMemo());
    ASSERT_EQ(!m.AsText().empty(), r % 7 == 0) << r;
    hash = Fnv(hash, w.GetField(6).AsText());
    if (!m.AsText().empty()) {
      ++memos;
      memo_bytes += m.AsText().size();
      hash = Fnv(hash, m.AsText());
    }
    kod_sum += std::atoll(w.GetField(6).AsText().c_str());
  }
  EXPECT_EQ(seen, 5000);
  EXPECT_EQ(cents, 23694347);
  EXPECT_EQ(negative, 2506);
  EXPECT_EQ(active, 4013);
  EXPECT_EQ(memos, 714);
  EXPECT_EQ(memo_bytes, 554118u);
  EXPECT_EQ(days, 3455436934LL);
  EXPECT_EQ(kod_sum, 2473202);
  EXPECT_EQ(hash, 0x700d89535082c1ecULL);
  w.GoTo(1);
  EXPECT_EQ(ToUtf8(w.GetField(1).AsText()), "ŚLIWA 83.00         ");
  WorkAreas::Get().CloseAll();
  EXPECT_EQ(ReadAll(dbf) + ReadAll(dir / "OSOBY.dbt"), before) << "reading changed the files";
}

TEST(DbfFormat, NumbersAreFormattedAsXbaseWritesThem) {
  struct Case {
    double v;
    int width, dec;
    const char* want;  // nullptr: does not fit
  } cases[] = {
      {2.675, 5, 2, " 2.68"},          // half away from zero, as written in decimal
      {-2.675, 6, 2, " -2.68"},
      {-680.97, 12, 2, "     -680.97"},
      {0.5, 3, 2, ".50"},              // the leading zero gives way when short of room
      {-0.5, 3, 1, "-.5"},
      {-0.001, 6, 2, "  0.00"},        // no minus sign on a zero
      {12345678, 8, 0, "12345678"},
      {123456789, 8, 0, nullptr},
      {-10, 2, 0, nullptr},
      {99999.995, 8, 2, nullptr},      // rounds up past the width
      {1e300, 20, 0, nullptr},
      {0, 1, 0, "0"},
  };
  for (const Case& c : cases) {
    char out[32];
    bool ok = FormatNumber(c.v, c.width, c.dec, out);
    if (!c.want) {
      EXPECT_FALSE(ok) << c.v;
    } else {
      ASSERT_TRUE(ok) << c.v;
      EXPECT_EQ(std::string(out, static_cast<size_t>(c.width)), c.want) << c.v;
    }
  }
}

TEST(DbfFormat, FieldBytesDecodeLeniently) {
  FieldInfo n{"N", 'N', 8, 2};
  FieldInfo d{"D", 'D', 8, 0};
  struct Case {
    const FieldInfo* f;
    const char* bytes;
    double number;
    DayNumber day;
  } cases[] = {
      {&n, "  -12.50", -12.5, 0},
      {&n, "        ", 0, 0},
      {&n, "********", 0, 0},  // overflow marks of other programs
      {&n, "   1e3  ", 1000, 0},
      {&d, "20241213", 0, DayFromDate(2024, 12, 13)},
      {&d, "20240230", 0, 0},  // no such day: empty
      {&d, "2024 2 1", 0, 0},
  };
  for (const Case& c : cases) {
    Value v = DecodeField(*c.f, c.bytes);
    if (c.f->type == 'N') {
      EXPECT_DOUBLE_EQ(v.AsNumber(), c.number) << c.bytes;
      EXPECT_EQ(v.Width(), 8);
    } else {
      EXPECT_EQ(v.AsDate(), c.day) << c.bytes;
    }
  }
}

// A table written here: header bytes as other programs expect them, every
// type read back, memos in place and in new blocks.
TEST(DbfWrite, CreateWriteReopenAndHeaderBytes) {
  TempDir dir;
  SetFixedClock(DayFromDate(2026, 3, 9), 0);
  std::string path = dir / "TEST.DBF";
  ASSERT_TRUE(DbfTable::Create(path, Fields({{"NAZWA", 'C', 30, 0},
                                             {"PUSTE", 'C', 0, 0},
                                             {"DLUGIE", 'C', 300, 0},
                                             {"KWOTA", 'N', 12, 2},
                                             {"DATA", 'D', 8, 0},
                                             {"AKT", 'L', 1, 0},
                                             {"UWAGI", 'M', 10, 0}}))
                  .ok());
  EXPECT_EQ(ReadAll(dir / "TEST.DBT").size(), kDbtBlockSize) << "memo file beside it, same case";

  std::string long_memo(5000, 'x');
  for (size_t i = 0; i < long_memo.size(); i += 97) long_memo[i] = static_cast<char>('A' + i % 26);
  {
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(DbfTable::Open(path, false, false, &t).ok());
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(t->Append().ok());
      ASSERT_TRUE(t->PutField(0, Value(Cp852("Łódź ") + std::to_string(i))).ok());
      ASSERT_TRUE(t->PutField(2, Value(std::string(300, 'z'))).ok());
      ASSERT_TRUE(t->PutField(3, Value(-1234.565 * i)).ok());
      ASSERT_TRUE(t->PutField(4, Value::Date(DayFromDate(1999, 12, 31) + i)).ok());
      ASSERT_TRUE(t->PutField(5, Value(i % 2 == 1)).ok());
      ASSERT_TRUE(t->PutField(6, Value::Memo(i == 2 ? long_memo : "krótka")).ok());
    }
    ASSERT_TRUE(t->SetDeleted(true).ok());
    ASSERT_TRUE(t->Close().ok());
  }
  std::string bytes = ReadAll(path);
  const uint32_t hdr = 32 + 7 * 32 + 2, rec = 1 + 30 + 0 + 300 + 12 + 8 + 1 + 10;
  ASSERT_EQ(bytes.size(), hdr + 3 * rec + 1);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x83);
  EXPECT_EQ(bytes.substr(1, 3), std::string("\x7e\x03\x09", 3));  // 2026-03-09
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 3);
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8, static_cast<int>(hdr));
  EXPECT_EQ(static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8, static_cast<int>(rec));
  EXPECT_EQ(bytes[32 + 2 * 32 + 16], 300 % 256);  // C 300: low byte in length,
  EXPECT_EQ(bytes[32 + 2 * 32 + 17], 300 / 256);  // high byte in decimals
  EXPECT_EQ(bytes[hdr - 2], 0x0D);
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(bytes.substr(hdr + 1 + 30 + 300, 12), "    -1234.57");
  EXPECT_EQ(bytes[hdr + 2 * rec], '*');

  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "T", true, false));
  WorkArea& w = CurrentTable();
  w.GoTo(2);
  EXPECT_EQ(ToUtf8(w.GetField(0).AsText()), "Łódź 2" + std::string(24, ' '));
  EXPECT_EQ(w.GetField(1).AsText(), "");
  EXPECT_EQ(w.GetField(2).AsText(), std::string(300, 'z'));
  EXPECT_DOUBLE_EQ(w.GetField(3).AsNumber(), -2469.13);
  EXPECT_EQ(w.GetField(4).AsDate(), DayFromDate(2000, 1, 2));
  EXPECT_FALSE(w.GetField(5).AsLogical());
  EXPECT_EQ(w.GetField(6).AsText(), long_memo);
  w.GoTo(3);
  EXPECT_TRUE(w.Deleted());

  // Memo rewrites: a committed text is never overwritten (the new one goes
  // to new blocks); until the record is written, it is rewritten in those.
  const size_t dbt_size = ReadAll(dir / "TEST.DBT").size();
  w.GoTo(2);
  ASSERT_TRUE(w.LockRecord(2, true));
  w.PutField(6, Value(std::string(600, 'q')));
  const size_t moved_size = ReadAll(dir / "TEST.DBT").size();
  EXPECT_GT(moved_size, dbt_size) << "the committed text stays where it is";
  w.PutField(6, Value(std::string(700, 'r')));
  w.Commit();
  EXPECT_EQ(ReadAll(dir / "TEST.DBT").size(), moved_size + 100) << "rewritten in its new blocks";
  w.GoTo(1);
  ASSERT_TRUE(w.LockRecord(1, true));
  w.PutField(6, Value(long_memo + long_memo));
  w.PutField(6, Value(""));  // an empty memo points nowhere
  w.PutField(6, Value(long_memo + "!"));
  w.Unlock();
  EXPECT_GT(ReadAll(dir / "TEST.DBT").size(), dbt_size);
  w.GoTo(2);
  EXPECT_EQ(w.GetField(6).AsText(), std::string(700, 'r'));
  w.GoTo(1);
  EXPECT_EQ(w.GetField(6).AsText(), long_memo + "!");
  UseSystemClock();
}

TEST(DbfWrite, ValuesThatDoNotFitAreRefusedAndChangeNothing) {
  TempDir dir;
  std::string path = dir / "t.dbf";
  ASSERT_TRUE(DbfTable::Create(path, Fields({{"N", 'N', 5, 1}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}})).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
  WorkArea& w = CurrentTable();
  ASSERT_TRUE(w.Append());
  w.PutField(0, Value(12.5));
  struct Case {
    int field;
    Value v;
    int code;
  } cases[] = {
      {0, Value(12345.0), EG_DATAWIDTH},  // stored as asterisks by some programs; refused here
      {0, Value("12"), EG_DATATYPE},
      {1, Value(3.0), EG_DATATYPE},
      {2, Value(), EG_DATATYPE},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedCode([&] { w.PutField(c.field, c.v); }), c.code);
  EXPECT_DOUBLE_EQ(w.GetField(0).AsNumber(), 12.5);

  // Shared and not locked: a write needs the lock.
  w.Unlock();
  EXPECT_EQ(RaisedCode([&] { w.PutField(0, Value(1.0)); }), EG_UNLOCKED);
  EXPECT_EQ(RaisedCode([&] { w.Zap(); }), EG_SHARED);
  WorkAreas::Get().CloseAll();
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, true));
  ASSERT_TRUE(CurrentTable().LockRecord(1, true));
  EXPECT_EQ(RaisedCode([&] { CurrentTable().PutField(0, Value(1.0)); }), EG_READONLY);
}

TEST(DbfWrite, CreateRefusesNonsenseStructures) {
  TempDir dir;
  std::vector<std::vector<FieldInfo>> bad = {
      {},
      {{"1ABC", 'C', 5, 0}},
      {{"A", 'X', 5, 0}},
      {{"A", 'N', 0, 0}},
      {{"A", 'N', 5, 4}},
      {{"A", 'C', 70000, 0}},
      {{"A", 'C', 5, 0}, {"a", 'N', 3, 0}},
      {{"A", 'C', 40000, 0}, {"B", 'C', 40000, 0}},
  };
  for (auto& f : bad) EXPECT_EQ(DbfTable::Create(dir / "x.dbf", f).gen_code(), EG_CREATE) << f.size();
}

// A table is written beside its name and takes the name whole: on a full
// disk (files limited to a few bytes) nothing is left under either name,
// nor a passing file; a table in use is not replaced; a replaced one is
// whole.
// Appends a record whose memo (field 2) takes two blocks.
void AppendWithMemo(const std::string& path) {
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(DbfTable::Open(path, false, false, &t).ok());
  ASSERT_TRUE(t->Append().ok());
  ASSERT_TRUE(t->PutField(1, Value(std::string(900, 'm'))).ok());
  ASSERT_TRUE(t->Close().ok());
}

TEST(DbfWrite, CreateLeavesTheTableWholeOrNotAtAll) {
  TempDir dir;
  // A header longer than the memo's first block: with 600 bytes allowed the
  // memo is written and the table is not.
  std::vector<FieldInfo> fields = {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}};
  for (int i = 1; i <= 20; ++i) fields.push_back({"F" + std::to_string(i), 'C', 5, 0});
  auto names = [&] {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  for (rlim_t limit : {rlim_t{0}, rlim_t{40}, rlim_t{600}}) {
    pid_t pid = testing::Spawn([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit small = {limit, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
      Status s = DbfTable::Create(dir / "LOG.DBF", fields);
      return s.ok() ? 1 : s.gen_code() == EG_WRITE ? 0 : 3;
    });
    EXPECT_EQ(testing::WaitFor(pid), 0) << limit;
    EXPECT_EQ(names(), std::vector<std::string>{}) << limit;
  }

  // Replaced whole, records and memo gone with the old file.
  ASSERT_TRUE(DbfTable::Create(dir / "LOG.DBF", fields).ok());
  AppendWithMemo(dir / "LOG.DBF");
  const std::string full = ReadAll(dir / "LOG.DBF"), full_memo = ReadAll(dir / "LOG.DBT");
  ASSERT_GT(full_memo.size(), kDbtBlockSize);
  {
    // Held open by another program: refused, nothing changed.
    std::unique_ptr<DbfTable> other;
    ASSERT_TRUE(DbfTable::Open(dir / "LOG.DBF", true, false, &other).ok());
    Status s = DbfTable::Create(dir / "LOG.DBF", fields);
    EXPECT_EQ(s.gen_code(), EG_CREATE);
    EXPECT_EQ(s.os_code(), kSharingViolation);
  }
  EXPECT_EQ(ReadAll(dir / "LOG.DBF"), full);
  EXPECT_EQ(ReadAll(dir / "LOG.DBT"), full_memo);
  EXPECT_EQ(names(), (std::vector<std::string>{"LOG.DBF", "LOG.DBT"}));
  ASSERT_TRUE(DbfTable::Create(dir / "LOG.DBF", fields).ok());
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(DbfTable::Open(dir / "LOG.DBF", false, false, &t).ok());
  EXPECT_EQ(t->count(), 0u);
  EXPECT_EQ(ReadAll(dir / "LOG.DBT").size(), kDbtBlockSize);
  EXPECT_EQ(names(), (std::vector<std::string>{"LOG.DBF", "LOG.DBT"}));
}

// A table made over a symbolic link that leads nowhere, under the table's
// name or the memo's, replaces the link as it replaces a file: the new
// table stands under the names, and nothing is made where the link led.
TEST(DbfWrite, CreateReplacesALinkThatLeadsNowhere) {
  const std::vector<FieldInfo> fields = {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}};
  for (const char* name : {"LOG.DBF", "LOG.DBT"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::filesystem::create_symlink(dir / "GONE", dir / name);
    EXPECT_TRUE(DbfTable::Create(dir / "LOG.DBF", fields).ok());
    EXPECT_FALSE(std::filesystem::is_symlink(dir / name));
    EXPECT_FALSE(std::filesystem::exists(dir / "GONE"));
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(DbfTable::Open(dir / "LOG.DBF", false, false, &t).ok());
    EXPECT_EQ(t->count(), 0u);
    EXPECT_EQ(ReadAll(dir / "LOG.DBT").size(), kDbtBlockSize);
  }
}

// A new table is never put over a file: not over a table, nor over a memo
// left with data; what it made is named by identity.
TEST(DbfWrite, CreateNewNeverReplacesAFile) {
  TempDir dir;
  const std::vector<FieldInfo> fields = {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}};
  DbfTable::Made made;
  ASSERT_TRUE(DbfTable::CreateNew(dir / "NEW.DBF", fields, &made).ok());
  struct stat sb;
  ASSERT_EQ(::stat((dir / "NEW.DBF").c_str(), &sb), 0);
  EXPECT_TRUE((FileIdentity{sb.st_dev, sb.st_ino} == made.table));
  ASSERT_EQ(::stat((dir / "NEW.DBT").c_str(), &sb), 0);
  EXPECT_TRUE((FileIdentity{sb.st_dev, sb.st_ino} == made.memo));
  AppendWithMemo(dir / "NEW.DBF");
  const std::string table = ReadAll(dir / "NEW.DBF"), memo = ReadAll(dir / "NEW.DBT");
  // Over the table, and over its memo alone once the table is gone.
  Status s = DbfTable::CreateNew(dir / "NEW.DBF", fields);
  EXPECT_EQ(s.gen_code(), EG_CREATE);
  EXPECT_EQ(s.os_code(), WE_FILE_EXISTS);
  std::filesystem::rename(dir / "NEW.DBF", dir / "KEPT.DBF");
  s = DbfTable::CreateNew(dir / "NEW.DBF", fields);
  EXPECT_EQ(s.os_code(), WE_FILE_EXISTS);
  EXPECT_FALSE(std::filesystem::exists(dir / "NEW.DBF"));
  EXPECT_EQ(ReadAll(dir / "KEPT.DBF"), table);
  EXPECT_EQ(ReadAll(dir / "NEW.DBT"), memo);
  // A memo of its header alone holds nothing: the new table takes it.
  std::filesystem::resize_file(dir / "NEW.DBT", kDbtBlockSize);
  EXPECT_TRUE(DbfTable::CreateNew(dir / "NEW.DBF", fields).ok());
}

// What the new table's memo looked like is what it takes: a memo written
// with notes, or put under the name, in the moment between the look and the
// make stays as it is, and the table is refused as the name is taken. So
// does an empty memo of another user, which the one making the table may
// not read, written by its owner meanwhile: refused as its open was.
TEST(DbfWrite, CreateNewTakesNoMemoThatChangedSinceItLooked) {
  struct Case {
    const char* what;
    bool empty_memo_there;  // else none
    bool others;            // the memo is another user's (mode 0600), the table made as nobody
    int refused_as;
  } cases[] = {
      {"an empty memo written meanwhile", true, false, WE_FILE_EXISTS},
      {"a memo put under the name meanwhile", false, false, WE_FILE_EXISTS},
      {"another user's empty memo written meanwhile", true, true, WE_ACCESS_DENIED},
  };
  const std::vector<FieldInfo> fields = {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}};
  const std::string notes = std::string(kDbtBlockSize, '\0') + "notes of another program\x1a\x1a";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string memo = dir / "NEW.DBT";
    if (c.empty_memo_there) {
      ASSERT_TRUE(DbtFile::Create(memo).ok());
    }
    if (c.others) {
      std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
      std::filesystem::permissions(memo, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    std::vector<int> calls = testing::FileOperationCalls();
    calls.push_back(__NR_openat);
    // Its first call on the memo's name after the look (an open or a rename).
    const int rc = testing::StoppedAtCall(
        calls,
        [&](const std::string& what) {
          return what.find(" -> ") == std::string::npos ? what == "open " + memo
                                                        : what.size() > memo.size() && what.ends_with(" -> " + memo);
        },
        [&] {
          if (c.others && (geteuid() != 0 || setgid(65534) != 0 || setuid(65534) != 0)) return 77;
          const Status s = DbfTable::CreateNew(dir / "NEW.DBF", fields);
          return s.gen_code() == EG_CREATE && s.os_code() == c.refused_as ? 0 : 1;
        },
        [&] {
          std::ofstream out(memo, std::ios::binary | std::ios::trunc);
          out << notes;
        });
    if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's calls";
    if (rc == 77) GTEST_SKIP() << "the child could not give up root";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(memo), notes);
    EXPECT_FALSE(std::filesystem::exists(dir / "NEW.DBF"));
  }
}

// ---- what reaches the disk ---------------------------------------------------

// The calls a trace of the table files shows: their writes, their syncs, and
// the renames, links and erases of files.
std::vector<int> DiskCalls() {
  std::vector<int> calls = testing::FileOperationCalls();
  for (int nr : testing::WriteCalls()) calls.push_back(nr);
  for (int nr : testing::SyncCalls()) calls.push_back(nr);
  return calls;
}

// COMMIT, DBCOMMIT and DBCOMMITALL put the record, the header and the memo
// on the disk before they return: each file written is synced after its
// last write, the memo before the table (a record on the disk never points
// at a memo text that is not).
TEST(DbfDurability, CommitPutsTheTableAndItsMemoOnTheDiskBeforeItReturns) {
  struct Case {
    const char* what;
    const char* call;
    bool shared, memo;
    int tables;
  } cases[] = {
      {"DBCOMMIT, exclusive, with a memo", "DBCOMMIT", false, true, 1},
      {"DBCOMMIT, shared, with a memo", "DBCOMMIT", true, true, 1},
      {"DBCOMMITALL, shared, two tables without a memo", "DBCOMMITALL", true, false, 2},
      {"DBCOMMITALL, exclusive, two tables with a memo", "DBCOMMITALL", false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string();
    std::vector<std::string> tables;
    for (int i = 0; i < c.tables; ++i) {
      tables.push_back(dir + "/T" + std::to_string(i) + ".DBF");
      std::vector<FieldInfo> fields = {{"NAME", 'C', 10, 0}};
      if (c.memo) fields.push_back({"NOTE", 'M', 10, 0});
      ASSERT_TRUE(DbfTable::Create(tables.back(), fields).ok());
    }
    const std::vector<std::string> trace = testing::TraceInChild(DiskCalls(), [&](const auto& note) {
      DefaultingErrors errors;
      for (const std::string& t : tables) {
        if (!WorkAreas::Get().Use(true, t, "", c.shared, false)) return 2;
        WorkArea& w = CurrentTable();
        w.Append();
        w.PutField(0, Value("name"));
        if (c.memo) w.PutField(1, Value(std::string(700, 'm')));
      }
      note("commit");
      CallFunction(c.call, {});
      note("returned");
      return errors.count();
    });
    if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
    ASSERT_EQ(trace.back(), "exit 0");
    const size_t commit = testing::Find(trace, "commit"), returned = testing::Find(trace, "returned");
    ASSERT_NE(returned, std::string::npos);
    for (const std::string& t : tables) {
      SCOPED_TRACE(t);
      const std::string memo = t.substr(0, t.size() - 3) + "DBT";
      EXPECT_TRUE(testing::SyncedSinceWritten(trace, t, returned));
      EXPECT_TRUE(testing::SyncedBetween(trace, t, commit, returned));
      if (!c.memo) continue;
      EXPECT_TRUE(testing::SyncedSinceWritten(trace, memo, returned));
      const size_t memo_synced = testing::Find(trace, "fdatasync " + memo, commit);
      EXPECT_LT(memo_synced, testing::Find(trace, "fdatasync " + t, commit));
    }
  }
}

// A sync that fails is an error of COMMIT, as a failed write is (EG_WRITE,
// naming the file), never passed over. It has lost what it was to put on
// the disk: the kernel reports a write-back error once, to the sync that
// meets it, marks the pages it could not write as written, and answers the
// next sync of the same writes with success. So every later COMMIT of the
// table (and the memo) fails too, until it is closed, rather than report
// those writes on the disk; a table opened anew commits again.
TEST(DbfDurability, ACommitWhoseSyncFailsRaisesAWriteErrorAndSoDoesEveryLaterOne) {
  struct Case {
    const char* what;
    const char* refused;  // the file whose first sync fails
    bool memo;
  } cases[] = {{"the table's sync", "T.DBF", false}, {"the memo's sync", "T.DBT", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string();
    std::vector<FieldInfo> fields = {{"NAME", 'C', 10, 0}};
    if (c.memo) fields.push_back({"NOTE", 'M', 10, 0});
    ASSERT_TRUE(DbfTable::Create(dir + "/T.DBF", fields).ok());
    const std::string refused = dir + "/" + c.refused;
    pid_t pid = testing::Spawn([&] {
      std::atomic<int> syncs{0};
      if (!testing::AnswerSystemCallsByName(testing::SyncCalls(), [&](const std::string& what) {
            if (!what.ends_with(" " + refused)) return 0;
            return ++syncs == 1 ? EIO : 0;
          }))
        return 3;
      DefaultingErrors errors;
      if (!WorkAreas::Get().Use(true, dir + "/T.DBF", "", true, false)) return 2;
      WorkArea& w = CurrentTable();
      w.Append();
      w.PutField(0, Value("name"));
      if (c.memo) w.PutField(1, Value(std::string(700, 'm')));
      CallFunction("DBCOMMIT", {});
      if (errors.count() != 1 || errors.last_gen_code() != EG_WRITE || errors.last()->filename != refused) return 4;
      // Nothing written since: the writes the failed sync lost are not on the disk.
      CallFunction("DBCOMMIT", {});
      if (errors.count() != 2 || errors.last_gen_code() != EG_WRITE || errors.last()->filename != refused) return 5;
      // Opened anew, the table commits again.
      WorkAreas::Get().Close(WorkAreas::Get().Current());
      if (!WorkAreas::Get().Use(true, dir + "/T.DBF", "", true, false)) return 2;
      CurrentTable().Append();
      CallFunction("DBCOMMIT", {});
      return errors.count() == 2 ? 0 : 6;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: no write error raised; 5: a later COMMIT reported the lost writes on the disk; 6: a "
                        "table opened anew did not commit";
  }
}

// A file written whole under a passing name is on the disk before it takes
// its name, and its name before the call returns; a failed sync fails the
// make as a failed write does, and the file under the name is as it was.
TEST(DbfDurability, AWholeFileIsOnTheDiskBeforeItTakesItsName) {
  struct Case {
    const char* what;
    bool there;  // a file stands under the name
    Status (*make)(const std::string&, const std::string&);
  } cases[] = {
      {"replacing a file", true, [](const std::string& p, const std::string& b) { return CreateWholeFile(p, b); }},
      {"where none stood", false, [](const std::string& p, const std::string& b) { return CreateWholeFile(p, b); }},
      {"never replacing", false, [](const std::string& p, const std::string& b) { return CreateWholeNewFile(p, b); }},
      {"over a small file", true,
       [](const std::string& p, const std::string& b) { return CreateWholeFileOverSmall(p, b, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), path = dir + "/W.DAT";
    if (c.there) WriteAll(path, "old");
    const std::vector<std::string> trace = testing::TraceInChild(DiskCalls(), [&](const auto&) {
      return c.make(path, std::string(5000, 'w')).ok() ? 0 : 1;
    });
    if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
    ASSERT_EQ(trace.back(), "exit 0");
    size_t rename = std::string::npos;
    for (size_t i = 0; i < trace.size(); ++i)
      if (trace[i].ends_with(" -> " + path)) rename = i;
    ASSERT_NE(rename, std::string::npos);
    const std::string passing = trace[rename].substr(trace[rename].find(' ') + 1,
                                                     trace[rename].find(" -> ") - trace[rename].find(' ') - 1);
    EXPECT_TRUE(testing::SyncedSinceWritten(trace, passing, rename)) << passing;
    EXPECT_TRUE(testing::SyncedBetween(trace, dir, rename, trace.size() - 1));

    // The sync refused: the file's (nothing changes), then the directory's
    // (the new file stands under the name).
    for (const bool file : {true, false}) {
      SCOPED_TRACE(file ? "the file's sync refused" : "the directory's sync refused");
      if (c.there) WriteAll(path, "old");
      else std::filesystem::remove(path);
      pid_t pid = testing::Spawn([&] {
        if (!testing::AnswerSystemCallsByName(testing::SyncCalls(), [&](const std::string& what) {
              return (file ? what.starts_with("fdatasync " + dir + "/$") : what == "fsync " + dir) ? EIO : 0;
            }))
          return 3;
        const Status s = c.make(path, std::string(5000, 'w'));
        return s.gen_code() == EG_WRITE && s.os_code() != 0 ? 0 : 1;
      });
      EXPECT_EQ(testing::WaitFor(pid), 0);
      std::vector<std::string> names;
      for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
      const bool stands = c.there || !file;
      EXPECT_EQ(names, stands ? std::vector<std::string>{"W.DAT"} : std::vector<std::string>{});
      if (stands) {
        EXPECT_EQ(ReadAll(path), file ? "old" : std::string(5000, 'w'));
      }
    }
  }
}

// Whether this process holds a descriptor of the file at path.
bool HoldsDescriptorOf(const std::string& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec).string() == path) return true;
  }
  return false;
}

// A close writes what the table holds pending (the appends an exclusive
// table keeps, a changed record, the header) and closes the table and its
// memo. A write that fails there, or the close itself (over NFS, close(2)
// is where a write-back that could not be made is reported), is raised as
// COMMIT raises it: EG_WRITE naming the file, with the OS code. The area is
// closed and every descriptor of its files let go whatever the handler
// answers: a BREAK leaves no area open behind it, and a retry is not made.
TEST(DbfDurability, ACloseWhoseWriteFailsRaisesAWriteErrorAndTheAreaIsClosedAllTheSame) {
  enum class Answer { kDefault, kRetry, kBreak };
  struct Case {
    const char* what;
    bool shared, memo;
    bool append;          // 50 appends; else record 1 changed
    const char* call;     // the call that fails: "write" or "close"
    const char* file;     // of this file
    int err;
    const char* close;    // DBCLOSEAREA, DBCLOSEALL, or USE of another table in the area
    Answer answer;
  } cases[] = {
      {"50 appends to an exclusive table, no COMMIT, the disk full", false, false, true, "write", "T.DBF", ENOSPC,
       "DBCLOSEAREA", Answer::kDefault},
      {"the table's close fails", false, true, true, "close", "T.DBF", EIO, "DBCLOSEALL", Answer::kDefault},
      {"the memo's close fails, another table used in the area", true, true, true, "close", "T.DBT", EIO, "USE",
       Answer::kDefault},
      {"the disk full, the handler breaks out", false, false, true, "write", "T.DBF", ENOSPC, "DBCLOSEAREA",
       Answer::kBreak},
      {"a changed record of a shared table, the handler breaks out", true, false, false, "write", "T.DBF", EIO,
       "DBCLOSEAREA", Answer::kBreak},
      {"the table's close fails, the handler asks to retry", false, false, true, "close", "T.DBF", EIO,
       "DBCLOSEAREA", Answer::kRetry},
      {"DBCLOSEALL, a changed record, the handler breaks out at the first table", true, false, false, "write",
       "T.DBF", EIO, "DBCLOSEALL", Answer::kBreak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string();
    std::vector<FieldInfo> fields = {{"NAME", 'C', 10, 0}};
    if (c.memo) fields.push_back({"NOTE", 'M', 10, 0});
    ASSERT_TRUE(DbfTable::Create(dir + "/T.DBF", fields).ok());
    ASSERT_TRUE(DbfTable::Create(dir + "/O.DBF", {{"CODE", 'C', 2, 0}}).ok());
    const std::string failing = dir + "/" + c.file;
    pid_t pid = testing::Spawn([&] {
      WorkAreas& areas = WorkAreas::Get();
      if (!areas.Use(true, dir + "/T.DBF", "", c.shared, false)) return 2;
      WorkArea& w = CurrentTable();
      const int number = w.Number();
      if (!c.append) {
        w.Append();
        w.Commit();  // the record stays locked
      }
      for (int i = 0; i < (c.append ? 50 : 1); ++i) {
        if (c.append) w.Append();
        w.PutField(0, Value("r" + std::to_string(i)));
        if (c.memo) w.PutField(1, Value(std::string(600, 'm')));
      }
      // DBCLOSEALL closes another table after this one.
      if (std::string(c.close) == "DBCLOSEALL" && !areas.Use(true, dir + "/O.DBF", "", true, false)) return 2;
      if (!testing::FailingCallsOf(c.call, failing, c.err)) return 3;
      int count = 0;
      ErrorRef last;
      SetErrorBlock(Value(MakeNativeBlock([&](Args& a) -> Value {
        last = std::static_pointer_cast<ErrorObject>(a[0].AsObjectRef());
        ++count;
        if (c.answer == Answer::kBreak) throw BreakSignal{a[0]};
        return Value(c.answer == Answer::kRetry);
      })));
      Guard([&] {
        if (std::string(c.close) == "USE") areas.Use(false, dir + "/O.DBF", "", true, false);
        else CallFunction(c.close, {});
        return Value();
      });
      if (count != 1 || last->genCode != EG_WRITE) return 4;
      if (last->filename != failing || last->osCode != WinErrorFromErrno(c.err)) return 5;
      if (last->canRetry) return 6;
      WorkArea* now = areas.Area(number);
      if (std::string(c.close) == "USE" ? !now || now->Alias() != "O" : now != nullptr) return 7;
      if (std::string(c.close) == "DBCLOSEALL" && areas.AreaOfAlias("O") != 0) return 7;
      if (HoldsDescriptorOf(dir + "/T.DBF") || HoldsDescriptorOf(dir + "/T.DBT")) return 8;
      return 0;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: no write error raised, or more than one; 5: not the failing file or its OS code; 6: "
                        "the error offered a retry; 7: the area was left open; 8: a descriptor was left open";
  }
}

// What becomes of the ftruncate calls of a file on a full disk: made;
// each interrupted once (EINTR, as a signal caught during the call makes
// it) and made when called again; or every one refused (EIO).
enum class Truncates { kMade, kInterruptedOnce, kRefused };

// In a child: from now on the disk that holds the file at path has room for
// it up to *room bytes, or its size when larger (with 0, every write that
// grows the file is refused): a write that would take it past that
// (pwrite, or ftruncate growing it) puts in what fits and fails with
// ENOSPC, as a full disk does. Its ftruncate calls go as `truncates` says.
// False when the kernel refuses to trap the calls.
bool WithTheDiskFull(const std::string& path, const std::atomic<int64_t>* room,
                     Truncates truncates = Truncates::kMade) {
  auto interrupted = std::make_shared<bool>(false);  // the last one; calls are answered one at a time
  return testing::AnswerSystemCalls(testing::WriteCalls(), [=](const seccomp_data& c) {
    const bool write = c.nr == __NR_pwrite64;
    if (testing::DescribeCall(c) != (write ? "write " : "truncate ") + path) return 0;
    if (!write && truncates == Truncates::kRefused) return EIO;
    if (!write && truncates == Truncates::kInterruptedOnce) {
      *interrupted = !*interrupted;
      if (*interrupted) return EINTR;
    }
    // The file by its name, not by the caller's descriptor: a use of that
    // descriptor from this thread would race, to a sanitizer, with its open
    // on the other. The answering thread's own calls are not stopped, and a
    // descriptor of its own lets go of no lock of the caller's (share locks
    // and record locks belong to the open file description).
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return EIO;
    const int64_t cap = std::max<int64_t>(st.st_size, room->load());
    if (!write) return static_cast<int64_t>(c.args[1]) > cap ? ENOSPC : 0;
    const int64_t at = static_cast<int64_t>(c.args[3]), n = static_cast<int64_t>(c.args[2]);
    if (at + n <= cap) return 0;
    if (at < cap) {
      // The caller's bytes copied by the kernel (the caller waits in its
      // call meanwhile), which a sanitizer does not take for a read racing
      // with the caller's own writes of them.
      std::string part(static_cast<size_t>(cap - at), '\0');
      iovec to{part.data(), part.size()}, from{reinterpret_cast<void*>(static_cast<uintptr_t>(c.args[1])), part.size()};
      if (::process_vm_readv(::getpid(), &to, 1, &from, 1, 0) != static_cast<ssize_t>(part.size())) return EIO;
      const int own = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (own < 0) return EIO;
      (void)!::pwrite(own, part.data(), part.size(), at);
      ::close(own);
    }
    return ENOSPC;
  });
}

// The record count the header of the table at path says.
uint32_t HeaderCount(const std::string& path) {
  const std::string bytes = ReadAll(path);
  if (bytes.size() < 8) return UINT32_MAX;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 + i])) << (8 * i);
  return n;
}

// The NAME of every record of the table at path, in record order, and, when
// its index is given, in the index's order.
std::vector<std::string> Names(const std::string& path, const std::string& index = "") {
  std::vector<std::string> out;
  if (!WorkAreas::Get().Use(true, path, "", true, true)) return {"(not opened)"};
  if (!index.empty()) CallFunction("DBSETINDEX", {Value(index)});
  WorkArea& w = CurrentTable();
  for (w.GoTop(); !w.Eof(); w.Skip(1)) {
    std::string name = w.GetField(0).AsText();
    out.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
  }
  WorkAreas::Get().Close(w.Number());
  return out;
}

// Appends an exclusive table holds back, whose write a full disk refuses at
// COMMIT, stay held and counted (LASTREC, and readable): a COMMIT asked
// again once the disk has room writes them all, and so does the close. A
// close that still cannot write them raises the write error as COMMIT did,
// and the table keeps the records it held before them, whole, with a header
// that counts those, however much of the appends the disk took; never a
// header that counts records the file does not hold. A ZAP on the full
// disk drops them with the rest.
TEST(DbfDurability, HeldAppendsWhoseWriteFailsStayHeldAndTheHeaderNeverCountsThem) {
  enum class Then { kCommitWithRoom, kCloseWithRoom, kCloseOnTheFullDisk, kZapOnTheFullDisk };
  struct Case {
    const char* what;
    int before;       // records committed before the 50 appends
    double room;      // records' worth of room the disk has left at COMMIT
    Then then;
    int kept;         // records the table holds at the end
  } cases[] = {
      {"the disk gets room, COMMIT again", 0, 0, Then::kCommitWithRoom, 50},
      {"the disk gets room, DBCLOSEAREA", 0, 0, Then::kCloseWithRoom, 50},
      {"DBCLOSEAREA on the full disk", 0, 0, Then::kCloseOnTheFullDisk, 0},
      {"5 records before, room for part of the appends, DBCLOSEAREA on the full disk", 5, 10.5,
       Then::kCloseOnTheFullDisk, 5},
      {"5 records before, room for part of the appends, COMMIT again with room", 5, 10.5, Then::kCommitWithRoom,
       55},
      {"5 records before, ZAP on the full disk, DBCLOSEAREA", 5, 0, Then::kZapOnTheFullDisk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
    size_t header = 0, len = 0;
    {
      std::unique_ptr<DbfTable> t;
      ASSERT_TRUE(DbfTable::Open(table, true, true, &t).ok());
      header = t->header_length();
      len = t->record_length();
    }
    const int total = c.before + 50;
    pid_t pid = testing::Spawn([&] {
      std::atomic<int64_t> room{INT64_MAX};
      if (!WithTheDiskFull(table, &room)) return 3;
      DefaultingErrors errors;
      WorkAreas& areas = WorkAreas::Get();
      if (!areas.Use(true, table, "", false, false)) return 2;
      WorkArea& w = CurrentTable();
      const int number = w.Number();
      for (int i = 0; i < total; ++i) {
        if (i == c.before) {
          if (c.before) w.Commit();
          // No room: every write that grows the file is refused.
          room = c.room ? static_cast<int64_t>(std::filesystem::file_size(table)) + static_cast<int64_t>(c.room * len)
                        : 0;
        }
        w.Append();
        w.PutField(0, Value("r" + std::to_string(i)));
      }
      // What fails is noted, and the run goes on to the close.
      int failed = 0;
      CallFunction("DBCOMMIT", {});
      if (errors.count() != 1 || errors.last_gen_code() != EG_WRITE || errors.last()->filename != table ||
          errors.last()->osCode != WinErrorFromErrno(ENOSPC))
        failed |= 4;
      if (w.LastRec() != static_cast<uint32_t>(total)) failed |= 8;
      const int raised = errors.count();
      w.GoTo(static_cast<uint32_t>(total));
      const std::string last = w.GetField(0).AsText();
      if (errors.count() != raised || last.substr(0, last.find(' ')) != "r" + std::to_string(total - 1)) failed |= 16;
      if (c.then != Then::kCloseOnTheFullDisk && c.then != Then::kZapOnTheFullDisk) room = INT64_MAX;
      const int before_close = errors.count();
      if (c.then == Then::kCommitWithRoom) CallFunction("DBCOMMIT", {});
      if (c.then == Then::kZapOnTheFullDisk) CallFunction("__DBZAP", {});
      areas.Close(number);
      const int expected = c.then == Then::kCloseOnTheFullDisk ? 1 : 0;
      if (errors.count() - before_close != expected || (expected && errors.last()->filename != table)) failed |= 32;
      return failed;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "bits: 4, COMMIT raised no write error of the table; 8, LASTREC() does not count the held "
                        "appends; 16, the last held append cannot be read; 32, the close (or the COMMIT asked "
                        "again, or the ZAP) raised not what it should";
    std::vector<std::string> names;
    for (int i = 0; i < c.kept; ++i) names.push_back("r" + std::to_string(i));
    EXPECT_EQ(HeaderCount(table), static_cast<uint32_t>(c.kept));
    EXPECT_EQ(std::filesystem::file_size(table), header + c.kept * len + 1);
    EXPECT_EQ(Names(table), names);
  }
}

// Makes the table at path with a NAME field, opens it exclusively in the
// current area and appends "a" to "e", "b" and "d" deleted: the records a
// PACK moves down and cuts away.
void OpenFiveNamesTwoDeleted(const std::string& path) {
  ASSERT_TRUE(DbfTable::Create(path, {{"NAME", 'C', 10, 0}}).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    CurrentTable().Append();
    CurrentTable().PutField(0, Value(name));
    if (*name == 'b' || *name == 'd') CurrentTable().Delete();
  }
}

// A PACK or ZAP whose write of the header's count fails, once the file is
// cut, raises it, and the close writes the count the file now holds: the
// header never goes on counting the records cut away.
TEST(DbfDurability, APackOrZapWhoseHeaderWriteFailsLeavesTheCountToTheClose) {
  struct Case {
    const char* what;
    const char* call;
    std::vector<std::string> kept;
  } cases[] = {{"PACK", "__DBPACK", {"a", "c", "e"}}, {"ZAP", "__DBZAP", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    ASSERT_NO_FATAL_FAILURE(OpenFiveNamesTwoDeleted(table));
    WorkAreas::Get().CloseAll();
    pid_t pid = testing::Spawn([&] {
      // The first write of the header's date and count (at offset 1) fails.
      std::atomic<int> header_writes{0};
      if (!testing::AnswerSystemCalls(testing::WriteCalls(), [&](const seccomp_data& call) {
            const bool header = call.nr == __NR_pwrite64 && call.args[3] == 1;
            return header && testing::DescribeCall(call) == "write " + table && ++header_writes == 1 ? EIO : 0;
          }))
        return 3;
      DefaultingErrors errors;
      if (!WorkAreas::Get().Use(true, table, "", false, false)) return 2;
      CallFunction(c.call, {});
      if (errors.count() != 1 || errors.last_gen_code() != EG_WRITE || errors.last()->filename != table) return 4;
      WorkAreas::Get().Close(WorkAreas::Get().Current());
      return errors.count() == 1 ? 0 : 5;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: the header's write error was not raised; 5: the close raised an error";
    EXPECT_EQ(HeaderCount(table), c.kept.size());
    EXPECT_EQ(Names(table), c.kept);
  }
}

// A changed record whose write fails stays changed (read back as changed),
// with what its orders need: a COMMIT asked again once the write can be
// made writes it, and so does the close, and the index follows. A later
// move, an unlock or a close tries it again first; when that fails too and
// the handler answers default, the change is let go: the record, and its
// index, stay as the file holds them, and nothing is written later over
// another record, nor without the record's lock. An appended record let
// go so is in the file blank, and in its index so.
TEST(DbfDurability, AChangedRecordWhoseWriteFailsStaysChangedUntilWrittenOrLetGo) {
  enum class Then { kCommitAgain, kCloseAgain, kMove, kUnlock, kClose };
  struct Case {
    const char* what;
    bool shared;
    bool append;          // a fourth record appended ("d"); else record 2 changed to "z"
    Then then;
    bool refused;         // writes of the table still refused then
    std::vector<std::string> file;  // the names the table holds at the end
  } cases[] = {
      {"COMMIT again, the write made", false, false, Then::kCommitAgain, false, {"a", "z", "c"}},
      {"shared, DBCLOSEAREA, the write made", true, false, Then::kCloseAgain, false, {"a", "z", "c"}},
      {"a move to record 3, refused again", false, false, Then::kMove, true, {"a", "b", "c"}},
      {"shared, DBUNLOCK, refused again", true, false, Then::kUnlock, true, {"a", "b", "c"}},
      {"shared, DBCLOSEAREA, refused again", true, false, Then::kClose, true, {"a", "b", "c"}},
      {"shared, appended, a move to record 3, refused again", true, true, Then::kMove, true, {"a", "b", "c", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string index = dir + "/T.NTX";
    ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
    ASSERT_TRUE(WorkAreas::Get().Use(true, table, "", false, false));
    for (const char* name : {"a", "b", "c"}) {
      CurrentTable().Append();
      CurrentTable().PutField(0, Value(name));
    }
    CallFunction("DBCREATEINDEX", {Value(index), Value("NAME"), Value(), Value(false)});
    WorkAreas::Get().CloseAll();
    pid_t pid = testing::Spawn([&] {
      std::atomic<bool> refuse{false};
      if (!testing::AnswerSystemCallsByName(testing::WriteCalls(),
                                            [&](const std::string& what) {
                                              return refuse && what == "write " + table ? EIO : 0;
                                            }))
        return 3;
      DefaultingErrors errors;
      WorkAreas& areas = WorkAreas::Get();
      if (!areas.Use(true, table, "", c.shared, false)) return 2;
      CallFunction("DBSETINDEX", {Value(index)});
      WorkArea& w = CurrentTable();
      const int number = w.Number();
      if (c.append) {
        w.Append();
      } else {
        w.GoTo(2);
        if (c.shared && !w.LockRecord(2, true)) return 2;
      }
      const uint32_t changed = w.RecNo();
      w.PutField(0, Value(c.append ? "d" : "z"));
      refuse = true;
      CallFunction("DBCOMMIT", {});
      if (errors.count() != 1 || errors.last_gen_code() != EG_WRITE || errors.last()->filename != table) return 4;
      if (w.RecNo() != changed || w.GetField(0).AsText().substr(0, 1) != (c.append ? "d" : "z")) return 5;
      refuse = c.refused;
      const int raised = c.refused ? 2 : 1;
      switch (c.then) {
        case Then::kCommitAgain:
          CallFunction("DBCOMMIT", {});
          break;
        case Then::kMove:
          w.GoTo(3);
          if (w.RecNo() != 3 || w.GetField(0).AsText().substr(0, 1) != "c") return 6;
          break;
        case Then::kUnlock:
          CallFunction("DBUNLOCK", {});
          break;
        case Then::kCloseAgain:
        case Then::kClose:
          areas.Close(number);
          break;
      }
      if (errors.count() != raised) return 7;
      // The writes made again: nothing is left that a later COMMIT or the
      // close writes over another record or without its lock.
      refuse = false;
      if (areas.Area(number)) {
        CallFunction("DBCOMMIT", {});
        areas.Close(number);
      }
      return errors.count() == raised ? 0 : 8;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: COMMIT raised no write error; 5: the change was not kept; 6: the move did not reach "
                        "record 3 as it is; 7: the step raised the write error not once more; 8: a later write "
                        "failed";
    EXPECT_EQ(Names(table), c.file);
    std::vector<std::string> sorted = c.file;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Names(table, index), sorted);
  }
}

// What a seek of each name finds in the table at path through its index:
// "name:" and the NAME of the record found, "-" when none ("" the blank
// name, sought as the whole blank field); and what it should find, the
// names the table holds.
const char* const kSought[] = {"", "a", "b", "c", "d", "e", "f", "g", "x", "z"};
std::vector<std::string> FoundThrough(const std::string& path, const std::string& index) {
  std::vector<std::string> out;
  if (!WorkAreas::Get().Use(true, path, "", true, true)) return {"(not opened)"};
  CallFunction("DBSETINDEX", {Value(index)});
  WorkArea& w = CurrentTable();
  for (const std::string name : kSought) {
    const bool found = w.Seek(Value(name.empty() ? std::string(10, ' ') : name), false, false);
    std::string at = found ? w.GetField(0).AsText() : "-";
    out.push_back(name + ":" + at.substr(0, at.find_last_not_of(' ') + 1));
  }
  WorkAreas::Get().Close(w.Number());
  return out;
}
std::vector<std::string> HeldNames(const std::string& path) {
  const std::vector<std::string> names = Names(path);
  std::vector<std::string> out;
  for (const std::string name : kSought)
    out.push_back(name + ":" + (std::find(names.begin(), names.end(), name) != names.end() ? name : "-"));
  return out;
}

// The index at path agrees with its table, and still does after an append
// (which takes the first record number a close gave up, if any).
void ExpectTheIndexAgreesAfterAnAppend(const std::string& path, const std::string& index) {
  EXPECT_EQ(FoundThrough(path, index), HeldNames(path));
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
  CallFunction("DBSETINDEX", {Value(index)});
  CurrentTable().Append();
  CurrentTable().PutField(0, Value("x"));
  WorkAreas::Get().CloseAll();
  EXPECT_EQ(FoundThrough(path, index), HeldNames(path));
}

// A change a write failed to make, still pending when the area closes (the
// handler broke out, or quit as the system's handler does on a fatal
// error, and the end of the run closes it), is written then with its
// index keys, or else let go with them: an appended record stays in its
// index, blank, as the file holds it. Appends an exclusive table holds
// that the close cannot write leave its index with the table; an index is
// not let go while it holds their keys (DBCLEARINDEX raises the write and
// keeps it open). The index always agrees with the table, and so it does
// after a later append under the record number given up.
TEST(DbfDurability, AnIndexFollowsWhatTheCloseWritesOrGivesUp) {
  enum class Refuse { kFirst, kAll };
  enum class End { kBreakAtTheClose, kDefaultAtTheClose, kClearIndexThenClose, kQuitAtCommitThenTheEndOfTheRun };
  struct Case {
    const char* what;
    bool shared;
    bool append;  // "f" appended (exclusive: "f" and "g"); else record 3 changed to "z"
    Refuse refuse;
    End end;
    std::vector<std::string> file;
  } cases[] = {
      {"shared, a change, its first write refused, BREAK at DBCLOSEAREA", true, false, Refuse::kFirst,
       End::kBreakAtTheClose, {"a", "b", "z", "d", "e"}},
      {"shared, appended, its writes refused, BREAK at DBCLOSEAREA", true, true, Refuse::kAll, End::kBreakAtTheClose,
       {"a", "b", "c", "d", "e", ""}},
      {"shared, appended, its writes refused, QUIT at COMMIT, the end of the run", true, true, Refuse::kAll,
       End::kQuitAtCommitThenTheEndOfTheRun, {"a", "b", "c", "d", "e", ""}},
      {"exclusive, appends held, their writes refused, DBCLOSEAREA", false, true, Refuse::kAll,
       End::kDefaultAtTheClose, {"a", "b", "c", "d", "e"}},
      {"exclusive, appends held, the first write at the close refused, DBCLOSEAREA", false, true, Refuse::kFirst,
       End::kDefaultAtTheClose, {"a", "b", "c", "d", "e"}},
      {"exclusive, appends held, their writes refused, QUIT at COMMIT, the end of the run", false, true, Refuse::kAll,
       End::kQuitAtCommitThenTheEndOfTheRun, {"a", "b", "c", "d", "e"}},
      {"exclusive, appends held, their writes refused, DBCLEARINDEX, DBCLOSEAREA", false, true, Refuse::kAll,
       End::kClearIndexThenClose, {"a", "b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string index = dir + "/T.NTX";
    ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
    ASSERT_TRUE(WorkAreas::Get().Use(true, table, "", false, false));
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      CurrentTable().Append();
      CurrentTable().PutField(0, Value(name));
    }
    CallFunction("DBCREATEINDEX", {Value(index), Value("NAME"), Value(), Value(false)});
    WorkAreas::Get().CloseAll();
    pid_t pid = testing::Spawn([&] {
      std::atomic<bool> refuse{false};
      std::atomic<int> refused{0};
      if (!testing::AnswerSystemCallsByName(testing::WriteCalls(), [&](const std::string& what) {
            if (!refuse || what != "write " + table) return 0;
            return c.refuse == Refuse::kAll || ++refused == 1 ? EIO : 0;
          }))
        return 3;
      int raised = 0;
      // What the body leaves to the close: 0 when it went as it should.
      auto body = [&] {
        WorkAreas& areas = WorkAreas::Get();
        if (!areas.Use(true, table, "", c.shared, false)) return 2;
        CallFunction("DBSETINDEX", {Value(index)});
        WorkArea& w = CurrentTable();
        SetErrorBlock(Value(MakeNativeBlock([&](Args& a) -> Value {
          ++raised;
          if (c.end == End::kBreakAtTheClose) throw BreakSignal{a[0]};
          if (c.end == End::kQuitAtCommitThenTheEndOfTheRun) throw QuitSignal{1};
          return Value(false);
        })));
        if (c.append) {
          for (const char* name : {"f", "g"}) {
            w.Append();
            refuse = true;
            w.PutField(0, Value(name));
            if (c.shared) break;
          }
        } else {
          w.GoTo(3);
          if (!w.LockRecord(3, true)) return 2;
          w.PutField(0, Value("z"));
          refuse = true;
        }
        if (c.end == End::kClearIndexThenClose) CallFunction("DBCLEARINDEX", {});
        if (c.end == End::kQuitAtCommitThenTheEndOfTheRun) CallFunction("DBCOMMIT", {});
        else Guard([&] { return CallFunction("DBCLOSEAREA", {}); });
        return areas.Area(1) || raised != (c.end == End::kClearIndexThenClose ? 2 : 1) ? 4 : 0;
      };
      if (c.end != End::kQuitAtCommitThenTheEndOfTheRun) return body();
      // The end of the run tells the write error on standard error.
      const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (quiet < 0 || ::dup2(quiet, STDERR_FILENO) < 0) return 2;
      ::close(quiet);
      const int rc = RunProgram([&] { (void)body(); });
      return raised == 1 && rc == 1 ? 0 : 5;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: the area left open, or not one error raised (two with DBCLEARINDEX); 5: the run did not "
                        "fail, or not one error raised";
    EXPECT_EQ(Names(table), c.file);
    std::vector<std::string> sorted = c.file;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Names(table, index), sorted);
    ExpectTheIndexAgreesAfterAnAppend(table, index);
  }
}

// Appends an exclusive table holds that its close cannot write (the disk
// full, with room for part of them) are given up: the file is cut back to
// the records before them, its EOF byte after them, however often the cut
// is interrupted. Where the file cannot be cut at all, the held records the
// failed write left whole in it stay, as every program counts them from the
// file's size: the header counts them and the index holds their keys. The
// header never counts more than the file holds, nor the index other records.
TEST(DbfDurability, HeldAppendsTheCloseCannotCutAwayStayCountedAndIndexed) {
  struct Case {
    const char* what;
    Truncates truncates;
    int kept;  // of the 50 appends, those the table holds at the end
  } cases[] = {
      {"each cut interrupted once", Truncates::kInterruptedOnce, 0},
      {"every cut refused", Truncates::kRefused, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string index = dir + "/T.NTX";
    ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
    ASSERT_TRUE(WorkAreas::Get().Use(true, table, "", false, false));
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      CurrentTable().Append();
      CurrentTable().PutField(0, Value(name));
    }
    CallFunction("DBCREATEINDEX", {Value(index), Value("NAME"), Value(), Value(false)});
    const size_t header = CurrentTable().table().header_length(), len = CurrentTable().table().record_length();
    WorkAreas::Get().CloseAll();
    auto name = [](int i) { return std::string(i < 10 ? "r0" : "r") + std::to_string(i); };
    pid_t pid = testing::Spawn([&] {
      std::atomic<int64_t> room{INT64_MAX};
      if (!WithTheDiskFull(table, &room, c.truncates)) return 3;
      DefaultingErrors errors;
      if (!WorkAreas::Get().Use(true, table, "", false, false)) return 2;
      CallFunction("DBSETINDEX", {Value(index)});
      // Room for ten and a half records.
      room = static_cast<int64_t>(std::filesystem::file_size(table) + 10 * len + len / 2);
      for (int i = 0; i < 50; ++i) {
        CurrentTable().Append();
        CurrentTable().PutField(0, Value(name(i)));
      }
      CallFunction("DBCLOSEAREA", {});
      if (errors.count() != 1 || errors.last_gen_code() != EG_WRITE || errors.last()->filename != table ||
          errors.last()->osCode != WinErrorFromErrno(ENOSPC))
        return 4;
      return 0;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: the close raised not the table's write error once";
    std::vector<std::string> names = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < c.kept; ++i) names.push_back(name(i));
    const size_t size = std::filesystem::file_size(table);
    EXPECT_EQ(HeaderCount(table), names.size());
    EXPECT_EQ((size - header) / len, names.size()) << "whole records in the file";
    if (c.kept == 0) {
      EXPECT_EQ(size, header + names.size() * len + 1) << "the EOF byte after the records";
    }
    EXPECT_EQ(Names(table), names);
    EXPECT_EQ(Names(table, index), names);
    EXPECT_EQ(FoundThrough(table, index), HeldNames(table));
  }
}

// A key that leaves (a function in it breaks out) while the close takes
// the appends it gives up out of the index leaves the area closed all the
// same, its files let go, and the BREAK goes on from the close.
TEST(DbfDurability, AKeyThatBreaksOutAtTheCloseLeavesTheAreaClosed) {
  TempDir made;
  const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
  const std::string index = dir + "/T.NTX";
  ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
  pid_t pid = testing::Spawn([&] {
    std::atomic<bool> breaking{false}, refuse{false};
    RegisterFunction("QQ_KEYOF", [&](Args& a) -> Value {
      if (breaking) throw BreakSignal{Value()};
      return a[0];
    });
    if (!testing::AnswerSystemCallsByName(testing::WriteCalls(), [&](const std::string& what) {
          return refuse && what == "write " + table ? EIO : 0;
        }))
      return 3;
    WorkAreas& areas = WorkAreas::Get();
    if (!areas.Use(true, table, "", false, false)) return 2;
    const int number = areas.Current();
    CallFunction("DBCREATEINDEX", {Value(index), Value("QQ_KEYOF(NAME)"), Value(), Value(false)});
    for (const char* name : {"a", "b"}) {
      CurrentTable().Append();
      CurrentTable().PutField(0, Value(name));
    }
    CurrentTable().GoTop();
    refuse = breaking = true;
    DefaultingErrors errors;
    const GuardResult left = Guard([&] { return CallFunction("DBCLOSEAREA", {}); });
    if (left.ok) return 4;
    if (areas.Area(number) || HoldsDescriptorOf(table) || HoldsDescriptorOf(index)) return 5;
    return 0;
  });
  const int rc = testing::WaitFor(pid);
  if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
  EXPECT_EQ(rc, 0) << "4: the BREAK did not go on from the close; 5: the area or a descriptor was left open";
}

// A shared table's append whose write a full disk cuts short (room for the
// record but not its EOF byte, or for part of the record) raises the write
// error and leaves no record behind: the file ends where it did, with its
// EOF byte (however often its cut is interrupted), so that no program
// counts from its size a record that nobody appended, holds or indexes;
// the next append, once there is room, takes the number.
TEST(DbfDurability, ASharedAppendCutShortLeavesNoRecordBehind) {
  struct Case {
    const char* what;
    int room;  // bytes the disk has left past the file's end
    Truncates truncates;
  } cases[] = {{"room for the record but not its EOF byte", 10, Truncates::kMade},
               {"room for part of the record", 4, Truncates::kMade},
               {"room for the record but not its EOF byte, each cut interrupted once", 10,
                Truncates::kInterruptedOnce}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
    ASSERT_TRUE(WorkAreas::Get().Use(true, table, "", false, false));
    for (const char* name : {"a", "b"}) {
      CurrentTable().Append();
      CurrentTable().PutField(0, Value(name));
    }
    WorkAreas::Get().CloseAll();
    pid_t pid = testing::Spawn([&] {
      std::atomic<int64_t> room{INT64_MAX};
      if (!WithTheDiskFull(table, &room, c.truncates)) return 3;
      DefaultingErrors errors;
      if (!WorkAreas::Get().Use(true, table, "", true, false)) return 2;
      WorkArea& w = CurrentTable();
      const uintmax_t size = std::filesystem::file_size(table);
      room = static_cast<int64_t>(size) + c.room;
      if (w.Append() || errors.count() != 1 || errors.last_gen_code() != EG_WRITE) return 4;
      if (w.LastRec() != 2 || !w.LockedRecords().empty() || std::filesystem::file_size(table) != size) return 5;
      room = INT64_MAX;
      if (!w.Append() || w.RecNo() != 3) return 6;
      w.PutField(0, Value("c"));
      WorkAreas::Get().CloseAll();
      return errors.count() == 1 ? 0 : 7;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: the append did not fail with the write error; 5: a record counted or held after it, "
                        "or the file not as it was; 6: the next append did not take record 3; 7: a later error";
    EXPECT_EQ(Names(table), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(HeaderCount(table), 3u);
  }
}

// A PACK or ZAP whose write fails once the records have changed (the
// header's count, or the EOF byte after the records kept) raises it once,
// the table holds the records kept, each once, and the index is made anew
// from them all the same: none of its keys points at a record moved or cut
// away, nor, after a later append, at the record appended under that
// number.
TEST(DbfDurability, AnIndexIsMadeAnewAfterAPackOrZapWhoseWriteFails) {
  struct Case {
    const char* what;
    const char* call;
    bool header;  // the header's write fails; else the EOF byte's
    bool break_out;  // the handler breaks out; else it answers default
    std::vector<std::string> kept;
  } cases[] = {
      {"PACK, the header", "__DBPACK", true, false, {"a", "c", "e"}},
      {"PACK, the header, the handler breaks out", "__DBPACK", true, true, {"a", "c", "e"}},
      {"PACK, the EOF byte", "__DBPACK", false, false, {"a", "c", "e"}},
      {"ZAP, the header", "__DBZAP", true, false, {}},
      {"ZAP, the EOF byte", "__DBZAP", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string index = dir + "/T.NTX";
    ASSERT_NO_FATAL_FAILURE(OpenFiveNamesTwoDeleted(table));
    CallFunction("DBCREATEINDEX", {Value(index), Value("NAME"), Value(), Value(false)});
    WorkAreas::Get().CloseAll();
    pid_t pid = testing::Spawn([&] {
      // The first write of the header's date and count (at offset 1), or
      // of one byte after it (the EOF byte), fails.
      std::atomic<int> failed{0};
      if (!testing::AnswerSystemCalls(testing::WriteCalls(), [&](const seccomp_data& call) {
            if (call.nr != __NR_pwrite64 || testing::DescribeCall(call) != "write " + table) return 0;
            const bool at = c.header ? call.args[3] == 1 : call.args[3] > 1 && call.args[2] == 1;
            return at && ++failed == 1 ? EIO : 0;
          }))
        return 3;
      int count = 0;
      ErrorRef last;
      SetErrorBlock(Value(MakeNativeBlock([&](Args& a) -> Value {
        last = std::static_pointer_cast<ErrorObject>(a[0].AsObjectRef());
        ++count;
        if (c.break_out) throw BreakSignal{a[0]};
        return Value(false);
      })));
      if (!WorkAreas::Get().Use(true, table, "", false, false)) return 2;
      CallFunction("DBSETINDEX", {Value(index)});
      Guard([&] { return CallFunction(c.call, {}); });
      if (count != 1 || last->genCode != EG_WRITE || last->filename != table) return 4;
      WorkAreas::Get().Close(WorkAreas::Get().Current());
      return count == 1 ? 0 : 5;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: not the table's write error raised once; 5: the close raised an error";
    EXPECT_EQ(Names(table), c.kept);
    EXPECT_EQ(Names(table, index), c.kept);
    ExpectTheIndexAgreesAfterAnAppend(table, index);
  }
}

// A cut of a table's file (ftruncate) that a signal interrupts (EINTR) is
// made again, as an interrupted write is: a ZAP or PACK, with the cuts of
// the memo and of the index made anew, goes through without an error, and
// the files hold what it left.
TEST(DbfDurability, AnInterruptedCutIsMadeAgain) {
  struct Case {
    const char* what;
    const char* call;
    const char* file;  // whose cuts are interrupted
    std::vector<std::string> kept;
  } cases[] = {
      {"ZAP, the table", "__DBZAP", "T.DBF", {}},
      {"ZAP, the memo", "__DBZAP", "T.DBT", {}},
      {"ZAP, the index made anew", "__DBZAP", "T.NTX", {}},
      {"PACK, the table", "__DBPACK", "T.DBF", {"a", "c", "e"}},
      {"PACK, the index made anew", "__DBPACK", "T.NTX", {"a", "c", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string index = dir + "/T.NTX";
    ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}).ok());
    ASSERT_TRUE(WorkAreas::Get().Use(true, table, "", false, false));
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      CurrentTable().Append();
      CurrentTable().PutField(0, Value(name));
      CurrentTable().PutField(1, Value(std::string(600, *name)));
      if (*name == 'b' || *name == 'd') CurrentTable().Delete();
    }
    CallFunction("DBCREATEINDEX", {Value(index), Value("NAME"), Value(), Value(false)});
    const size_t header = CurrentTable().table().header_length(), len = CurrentTable().table().record_length();
    WorkAreas::Get().CloseAll();
    pid_t pid = testing::Spawn([&] {
      if (!testing::InterruptedTruncatesOf(dir + "/" + c.file)) return 3;
      DefaultingErrors errors;
      if (!WorkAreas::Get().Use(true, table, "", false, false)) return 2;
      CallFunction("DBSETINDEX", {Value(index)});
      CallFunction(c.call, {});
      WorkAreas::Get().CloseAll();
      return errors.count() == 0 ? 0 : 4;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: an error was raised";
    EXPECT_EQ(Names(table), c.kept);
    EXPECT_EQ(Names(table, index), c.kept);
    EXPECT_EQ(HeaderCount(table), c.kept.size());
    EXPECT_EQ(std::filesystem::file_size(table), header + c.kept.size() * len + 1);
    if (c.kept.empty()) {
      EXPECT_EQ(std::filesystem::file_size(dir + "/T.DBT"), kDbtBlockSize) << "the memo emptied";
    }
  }
}

// An order whose index can be neither made anew (after a PACK or ZAP, or
// DBREINDEX) nor opened again is out of use: the step raises the index's
// error naming it, and every later move, seek or change of a record through
// the order raises that error again rather than use a file it no longer
// has, while the table keeps the records the step left; the close raises
// nothing more and lets go of every file. Where the key leaves the build (a
// function in it breaks out) the order keeps its file. Either way
// DBREINDEX, once the index can be opened, makes it anew and the order is
// used again.
TEST(DbfDurability, AnIndexThatCannotBeMadeAnewNorOpenedAgainRaisesItsErrorAtEachUse) {
  struct Case {
    const char* what;
    const char* call;
    bool key_breaks;  // the key breaks out of the build; else every open of the index fails (EIO)
    bool reindex;     // DBREINDEX before the close, the index open again
    std::vector<std::string> kept;
  } cases[] = {
      {"ZAP", "__DBZAP", false, true, {}},
      {"PACK", "__DBPACK", false, true, {"a", "c", "e"}},
      {"DBREINDEX", "DBREINDEX", false, true, {"a", "b", "c", "d", "e"}},
      {"ZAP, the area closed with the order out of use", "__DBZAP", false, false, {}},
      {"ZAP, the key breaks out of the build", "__DBZAP", true, true, {}},
  };
  // The key as the index's reader here evaluates it; the child's breaks out.
  RegisterFunction("QQ_KEYOF", [](Args& a) -> Value { return a[0]; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string index = dir + "/T.NTX";
    ASSERT_NO_FATAL_FAILURE(OpenFiveNamesTwoDeleted(table));
    WorkAreas::Get().CloseAll();
    pid_t pid = testing::Spawn([&] {
      std::atomic<bool> refuse{false}, breaking{false};
      RegisterFunction("QQ_KEYOF", [&](Args& a) -> Value {
        if (breaking) throw BreakSignal{Value()};
        return a[0];
      });
      std::vector<int> opens = {__NR_openat};
#ifdef __NR_open
      opens.push_back(__NR_open);
#endif
      if (!testing::AnswerSystemCallsByName(opens, [&](const std::string& what) {
            return refuse && what == "open " + index ? EIO : 0;
          }))
        return 3;
      std::vector<std::string> named;  // the file each error raised names
      SetErrorBlock(Value(MakeNativeBlock([&](Args& a) -> Value {
        named.push_back(std::static_pointer_cast<ErrorObject>(a[0].AsObjectRef())->filename);
        return Value(false);
      })));
      // Whether the errors raised since `from` are `count` (at least one
      // when -1), each naming the index.
      auto raised = [&](size_t from, int count) {
        if (count < 0 ? named.size() <= from : named.size() != from + static_cast<size_t>(count)) return false;
        return std::all_of(named.begin() + static_cast<long>(from), named.end(),
                           [&](const std::string& f) { return f == index; });
      };
      WorkAreas& areas = WorkAreas::Get();
      if (!areas.Use(true, table, "", false, false)) return 2;
      WorkArea& w = CurrentTable();
      CallFunction("DBCREATEINDEX", {Value(index), Value("QQ_KEYOF(NAME)"), Value(), Value(false)});
      (c.key_breaks ? breaking : refuse) = true;
      const GuardResult step = Guard([&] { return CallFunction(c.call, {}); });
      breaking = false;
      if (c.key_breaks ? step.ok || !named.empty() : !raised(0, -1)) return 4;
      if (w.LastRec() != c.kept.size()) return 5;
      // Each use of the order: a move (on from a record, or back from the
      // end where none is left), a seek, the keys of an appended record.
      const int each = c.key_breaks ? 0 : 1;
      for (const std::function<void()>& use : std::vector<std::function<void()>>{
               [&] { w.GoTop(); }, [&] { w.GoBottom(); },
               [&] {
                 w.GoTo(1);
                 w.Skip(w.Eof() ? -1 : 1);
               },
               [&] { w.Seek(Value("c"), false); },
               [&] {
                 w.Append();
                 w.PutField(0, Value("x"));
                 w.Commit();
               }}) {
        const size_t from = named.size();
        Guard([&] {
          use();
          return Value();
        });
        if (!raised(from, each)) return 6;
      }
      const size_t from = named.size();
      if (c.reindex) {
        refuse = false;
        CallFunction("DBREINDEX", {});
        if (!raised(from, 0) || w.OrderCount() != 1) return 7;
      }
      areas.Close(w.Number());
      return raised(from, 0) && !HoldsDescriptorOf(table) && !HoldsDescriptorOf(index) ? 0 : 8;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: the step raised not the index's error (or the BREAK did not leave it); 5: the table "
                        "does not count the records the step left; 6: a use of the order raised not its error once; "
                        "7: DBREINDEX did not make the index anew; 8: the close raised an error, or left a file open";
    std::vector<std::string> file = c.kept;
    file.push_back("x");
    EXPECT_EQ(Names(table), file);
    if (!c.reindex) continue;
    std::sort(file.begin(), file.end());
    EXPECT_EQ(Names(table, index), file);
  }
}

// The close of an index whose close(2) fails (over NFS, where a write-back
// that could not be made is reported) is raised as the table's is: EG_WRITE
// naming the index, with the OS code, once every file is closed, whichever
// way the index is closed; at the end of the run it goes to standard error
// and fails the run. The index written before is whole.
TEST(DbfDurability, AnIndexWhoseCloseFailsRaisesAWriteError) {
  const char* ways[] = {"DBCLOSEAREA", "DBCLEARINDEX", "ORDLISTCLEAR", "USE", "DBCLOSEALL", "the end of the run"};
  for (const std::string way : ways) {
    SCOPED_TRACE(way);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string index = dir + "/T.NTX", errors_at = dir + "/stderr.txt";
    ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
    ASSERT_TRUE(DbfTable::Create(dir + "/O.DBF", {{"CODE", 'C', 2, 0}}).ok());
    ASSERT_TRUE(WorkAreas::Get().Use(true, table, "", false, false));
    CallFunction("DBCREATEINDEX", {Value(index), Value("NAME"), Value(), Value(false)});
    WorkAreas::Get().CloseAll();
    pid_t pid = testing::Spawn([&] {
      const int fd = ::open(errors_at.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 2;
      ::close(fd);
      WorkAreas& areas = WorkAreas::Get();
      auto fill = [&] {
        if (!areas.Use(true, table, "", true, false)) return false;
        CallFunction("DBSETINDEX", {Value(index)});
        for (int i = 0; i < 50; ++i) {
          CurrentTable().Append();
          CurrentTable().PutField(0, Value("r" + std::to_string(i)));
        }
        CallFunction("DBCOMMIT", {});
        return testing::FailingCallsOf("close", index, EIO);
      };
      if (way == "the end of the run") {
        bool trapped = true;
        const int rc = RunProgram([&] { trapped = fill(); });
        return trapped ? (rc == 1 ? 0 : 9) : 3;
      }
      DefaultingErrors errors;
      if (!fill()) return 3;
      const int number = areas.Current();
      if (way == "USE") areas.Use(false, dir + "/O.DBF", "", true, false);
      else CallFunction(way.c_str(), {});
      if (errors.count() != 1 || errors.last_gen_code() != EG_WRITE) return 4;
      if (errors.last()->filename != index || errors.last()->osCode != WinErrorFromErrno(EIO)) return 5;
      if (HoldsDescriptorOf(index)) return 6;
      WorkArea* now = areas.Area(number);
      if (way == "DBCLEARINDEX" || way == "ORDLISTCLEAR") {
        if (!now || now->OrderCount() != 0) return 7;
      } else if (way == "USE" ? !now || now->Alias() != "O" : now != nullptr) {
        return 7;
      }
      return 0;
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(rc, 0) << "4: no write error raised, or more than one; 5: not the index or its OS code; 6: the "
                        "index's descriptor was left open; 7: the area left as it should not be; 9: the run did "
                        "not fail";
    if (way == "the end of the run") {
      const std::string said = ReadAll(errors_at);
      EXPECT_NE(said.find(index + ": Write error"), std::string::npos) << said;
    }
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("r" + std::to_string(i));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(table, index), names);
  }
}

// A close of a table opened read-only, or opened to write and not changed,
// writes nothing (no header, no date) and raises nothing.
TEST(DbfDurability, ACloseOfATableNotChangedWritesNothing) {
  struct Case {
    const char* what;
    bool shared, readonly;
  } cases[] = {
      {"read-only, shared", true, true},
      {"read-only, exclusive", false, true},
      {"exclusive, read and not changed", false, false},
      {"shared, a record locked and not changed", true, false},
  };
  TempDir made;
  const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
  ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(true, table, "", false, false));
  for (int i = 0; i < 3; ++i) {
    CurrentTable().Append();
    CurrentTable().PutField(1, Value(std::string(700, 'm')));
  }
  WorkAreas::Get().CloseAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> trace = testing::TraceInChild(testing::WriteCalls(), [&](const auto&) {
      DefaultingErrors errors;
      if (!WorkAreas::Get().Use(true, table, "", c.shared, c.readonly)) return 2;
      WorkArea& w = CurrentTable();
      for (w.GoTop(); !w.Eof(); w.Skip(1)) (void)w.GetField(1);
      if (c.shared && !c.readonly && !w.LockRecord(1, true)) return 2;
      CallFunction("DBCLOSEAREA", {});
      return errors.count();
    });
    if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(trace.back(), "exit 0");
    for (const std::string& line : trace) EXPECT_EQ(line.find(dir), std::string::npos) << line;
  }
}

// The tables still open when the run ends are written and closed then, as
// are those of a window at its end and those closed in a destructor, where
// no error handler can be asked: a write that fails there (or the close) is
// told on standard error, naming the file, and the run's exit status is not
// 0, whatever ERRORLEVEL says.
TEST(DbfDurability, TheTablesOpenAtTheEndOfTheRunAreWrittenAndAFailureThereFailsTheRun) {
  enum class End { kBodyReturns, kQuitWithErrorLevel0, kClosedInADestructor, kClosedAtTheEndOfAScope, kInAWindow };
  struct Case {
    const char* what;
    const char* call;  // the call that fails ("write", "close"), "" for none
    int err;
    End end;
  } cases[] = {
      {"nothing fails", "", 0, End::kBodyReturns},
      {"the disk full", "write", ENOSPC, End::kBodyReturns},
      {"the close fails, QUIT with ERRORLEVEL 0", "close", EIO, End::kQuitWithErrorLevel0},
      {"the disk full, closed in a destructor as a BREAK leaves", "write", ENOSPC, End::kClosedInADestructor},
      {"the close fails, closed by a scope's destructor, a handler there that would break out", "close", EIO,
       End::kClosedAtTheEndOfAScope},
      {"the disk full, open in a register window", "write", ENOSPC, End::kInAWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir made;
    const std::string dir = std::filesystem::canonical(made.path()).string(), table = dir + "/T.DBF";
    const std::string errors = dir + "/stderr.txt";
    ASSERT_TRUE(DbfTable::Create(table, {{"NAME", 'C', 10, 0}}).ok());
    pid_t pid = testing::Spawn([&] {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 2;
      ::close(fd);
      if (*c.call && !testing::FailingCallsOf(c.call, table, c.err)) return 3;
      auto fill = [&] {
        if (!WorkAreas::Get().Use(true, table, "", false, false)) return;
        for (int i = 0; i < 50; ++i) {
          CurrentTable().Append();
          CurrentTable().PutField(0, Value("r" + std::to_string(i)));
        }
      };
      return RunProgram([&] {
        if (c.end == End::kInAWindow) {
          ctx::Start("window", [&] {
            fill();
            ctx::RequestFront(0);
            for (;;) ctx::SwitchPoint();
          });
          ctx::SwitchPoint();
          return;
        }
        fill();
        WorkArea& w = CurrentTable();
        if (c.end == End::kQuitWithErrorLevel0) {
          SetErrorLevel(0);
          Quit();
        }
        if (c.end == End::kClosedInADestructor) {
          struct Closing {
            int area;
            ~Closing() { WorkAreas::Get().Close(area); }
          } closing{w.Number()};
          throw BreakSignal{Value()};
        }
        if (c.end == End::kClosedAtTheEndOfAScope) {
          SetErrorBlock(Value(MakeNativeBlock([](Args& a) -> Value { throw BreakSignal{a[0]}; })));
          struct Closing {
            int area;
            ~Closing() {
              ClosesWithoutRaising in_a_destructor;
              WorkAreas::Get().Close(area);
            }
          } closing{w.Number()};
        }
      });
    });
    const int rc = testing::WaitFor(pid);
    if (rc == 3) GTEST_SKIP() << "the kernel refused to trap the calls";
    const std::string said = ReadAll(errors);
    if (!*c.call) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(said, "");
      ASSERT_TRUE(WorkAreas::Get().Use(true, table, "", true, true));
      EXPECT_EQ(CurrentTable().LastRec(), 50u);
      continue;
    }
    EXPECT_EQ(rc, 1);
    EXPECT_NE(said.find(table + ": Write error"), std::string::npos) << said;
  }
}

// A second descriptor keeps an exclusive open's lock past its close: no
// other program opens the table until that descriptor is closed too.
TEST(DbfSharingLock, ALockHolderKeepsTheTableExclusiveAfterItsClose) {
  TempDir dir;
  ASSERT_TRUE(DbfTable::Create(dir / "T.DBF", {{"NAME", 'C', 10, 0}}).ok());
  std::unique_ptr<DbfTable> t, other;
  ASSERT_TRUE(DbfTable::Open(dir / "T.DBF", false, false, &t).ok());
  const int holder = t->ShareLockHolder();
  ASSERT_GE(holder, 0);
  ASSERT_TRUE(t->Close().ok());
  Status s = DbfTable::Open(dir / "T.DBF", true, false, &other);
  EXPECT_EQ(s.os_code(), kSharingViolation);
  ::close(holder);
  EXPECT_TRUE(DbfTable::Open(dir / "T.DBF", true, false, &other).ok());
}

// Damaged files: a clear error, no crash, and the file left as it was.
TEST(DbfDamage, DamagedHeadersGiveCorruptionAndChangeNothing) {
  TempDir dir;
  std::string good_path = dir / "g.dbf";
  ASSERT_TRUE(DbfTable::Create(good_path, Fields({{"A", 'C', 4, 0}, {"B", 'N', 5, 0}})).ok());
  std::string good = ReadAll(good_path);  // header 98, record 10
  auto with = [&](size_t at, std::string b) {
    std::string s = good;
    s.replace(at, b.size(), b);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"short header", good.substr(0, 20)},
      {"version", with(0, "\x30")},
      {"header length too small", with(8, std::string("\x10\x00", 2))},
      {"header length past the end", with(8, std::string("\xff\x7f", 2))},
      {"record length", with(10, std::string("\x0b\x00", 2))},
      {"field type", with(32 + 11, "X")},
      {"numeric width 0", with(64 + 16, std::string("\x00", 1))},
      {"date width", with(32 + 11, "D")},
      {"field name", with(32, std::string("\x01\x02", 2))},
      {"no terminator", with(96, "\x41")},
  };
  for (const Case& c : cases) {
    std::string path = dir / "bad.dbf";
    WriteAll(path, c.bytes);
    std::unique_ptr<DbfTable> t;
    Status s = DbfTable::Open(path, true, false, &t);
    EXPECT_EQ(s.gen_code(), EG_CORRUPTION) << c.what << ": " << s.ToString();
    EXPECT_EQ(ReadAll(path), c.bytes) << c.what;
  }
  // Through DBUSEAREA with a handler answering false: NETERR, no area used.
  DefaultingErrors errors;
  WriteAll(dir / "bad.dbf", with(0, "\x30"));
  EXPECT_FALSE(WorkAreas::Get().Use(true, dir / "bad.dbf", "", true, false));
  EXPECT_EQ(errors.last_gen_code(), EG_CORRUPTION);
  EXPECT_TRUE(WorkAreas::Get().NetErr());
  EXPECT_FALSE(WorkAreas::Get().Use(true, dir / "missing.dbf", "", true, false));
  EXPECT_EQ(errors.last_gen_code(), EG_OPEN);
}

// The number of records is the number of whole records in the file,
// whatever the header's count says, shared and exclusive alike, as the other
// programs sharing the table read it: both see the same records.
TEST(DbfDamage, RecordCountIsReadFromTheFilesSize) {
  TempDir dir;
  std::string path = dir / "c.dbf";
  ASSERT_TRUE(DbfTable::Create(path, Fields({{"A", 'C', 3, 0}})).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
  for (const char* v : {"r1", "r2", "r3", "r4", "r5"}) {
    CurrentTable().Append();
    CurrentTable().PutField(0, Value(v));
  }
  WorkAreas::Get().CloseAll();
  const std::string good = ReadAll(path);  // header 66, records of 4, count 5, EOF byte
  const size_t head = 66, len = 4;
  ASSERT_EQ(good.size(), head + 5 * len + 1);

  struct Case {
    const char* what;
    uint8_t header_count;
    size_t whole;       // whole records in the file
    std::string after;  // bytes after them
    uint32_t want;
  } cases[] = {
      {"header 2, 5 whole records", 2, 5, "\x1a", 5},
      {"header 5, 2 whole records", 5, 2, "\x1a", 2},
      {"2 records and half of a third", 2, 2, good.substr(head + 2 * len, 2), 2},
      {"header 2, 3 records, no EOF byte", 2, 3, "", 3},
      {"header 0, 1 record", 0, 1, "\x1a", 1},
      {"header 10, no record", 10, 0, "\x1a", 0},
  };
  for (bool shared : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (shared ? " shared" : " exclusive"));
      std::string bytes = good.substr(0, head + c.whole * len) + c.after;
      bytes[4] = static_cast<char>(c.header_count);
      WriteAll(path, bytes);
      ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", shared, false));
      WorkArea& w = CurrentTable();
      EXPECT_EQ(w.LastRec(), c.want);
      uint32_t n = 0;
      for (w.GoTop(); !w.Eof(); w.Skip(1)) EXPECT_EQ(w.GetField(0).AsText(), "r" + std::to_string(++n) + " ");
      EXPECT_EQ(n, c.want);
      w.GoTo(c.want + 1);
      EXPECT_TRUE(w.Eof());
      WorkAreas::Get().CloseAll();
      EXPECT_EQ(ReadAll(path), bytes) << "reading changed the file";
    }
  }

  // A writer died between its record and the count: the next append takes
  // the place after the record it left, and the header follows.
  std::string died = good.substr(0, head + 3 * len) + "\x1a";
  died[4] = 2;
  WriteAll(path, died);
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
  WorkArea& w = CurrentTable();
  ASSERT_TRUE(w.Append());
  EXPECT_EQ(w.RecNo(), 4u);
  w.PutField(0, Value("new"));
  w.Commit();
  EXPECT_EQ(w.LastRec(), 4u);
  WorkAreas::Get().CloseAll();
  EXPECT_EQ(static_cast<uint8_t>(ReadAll(path)[4]), 4);
}

// The blank record a writer left before it died is seen by a reader that
// opened the table before and by one that opens it after, and a reindex
// covers it.
TEST(DbfDamage, ARecordLeftWithoutItsCountIsSeenAndReindexed) {
  TempDir dir;
  std::string path = dir / "d.dbf";
  ASSERT_TRUE(DbfTable::Create(path, Fields({{"A", 'C', 3, 0}})).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
  for (const char* v : {"bb", "aa", "cc"}) {
    CurrentTable().Append();
    CurrentTable().PutField(0, Value(v));
  }
  CallFunction("DBCREATEINDEX", {Value(dir / "d.ntx"), "FIELD->A", Value(), false});
  WorkAreas::Get().CloseAll();

  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
  CallFunction("DBSETINDEX", {Value(dir / "d.ntx")});
  WorkArea& w = CurrentTable();
  ASSERT_EQ(w.LastRec(), 3u);
  // The dead writer's blank record, its count never written.
  std::string bytes = ReadAll(path);
  bytes.back() = ' ';
  bytes += std::string(3, ' ') + "\x1a";
  WriteAll(path, bytes);
  ASSERT_EQ(bytes[4], 3);
  w.GoTo(4);
  EXPECT_FALSE(w.Eof()) << "a reader open before sees it";
  EXPECT_EQ(w.LastRec(), 4u);
  CallFunction("DBREINDEX");
  std::vector<uint32_t> order;
  for (w.GoTop(); !w.Eof(); w.Skip(1)) order.push_back(w.RecNo());
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 2, 1, 3})) << "the blank key first";
  WorkAreas::Get().CloseAll();

  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
  EXPECT_EQ(CurrentTable().LastRec(), 4u) << "a reader opening after sees it";
  WorkAreas::Get().CloseAll();
}

// A move reads the record at its first use. A field written or a deletion
// mark set right after a move (and a lock) keeps the other fields; a record
// that can no longer be read (the file cut under us) gives a read error at
// that use, not blank data, and reads again once it is there.
TEST(DbfDamage, RecordReadAtFirstUseAfterAMove) {
  TempDir dir;
  std::string path = dir / "l.dbf";
  ASSERT_TRUE(DbfTable::Create(path, Fields({{"A", 'C', 3, 0}, {"B", 'N', 4, 0}})).ok());
  {
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(DbfTable::Open(path, false, false, &t).ok());
    int n = 0;
    for (const char* v : {"one", "two", "tre"}) {
      ASSERT_TRUE(t->Append().ok());
      ASSERT_TRUE(t->PutField(0, Value(v)).ok());
      ASSERT_TRUE(t->PutField(1, Value(++n)).ok());
    }
    ASSERT_TRUE(t->Close().ok());
  }
  std::string good = ReadAll(path);
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(DbfTable::Open(path, true, false, &t).ok());
  Value v;
  ASSERT_TRUE(t->Load(2).ok());
  ASSERT_TRUE(t->LockRecord(2));
  ASSERT_TRUE(t->PutField(0, Value("TWO")).ok());
  ASSERT_TRUE(t->Flush().ok());
  ASSERT_TRUE(t->Load(1).ok());
  ASSERT_TRUE(t->LockRecord(1));
  ASSERT_TRUE(t->SetDeleted(true).ok());
  ASSERT_TRUE(t->Flush().ok());
  for (uint32_t r : {1u, 2u}) {
    ASSERT_TRUE(t->Load(r).ok());
    ASSERT_TRUE(t->GetField(1, &v).ok());
    EXPECT_EQ(v.AsNumber(), r) << r;
    ASSERT_TRUE(t->GetField(0, &v).ok());
    EXPECT_EQ(v.AsText(), r == 1 ? "one" : "TWO");
    EXPECT_EQ(t->deleted(), r == 1);
  }

  ASSERT_TRUE(t->Load(3).ok());
  std::string cut = ReadAll(path);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut.size() - 1 - 8)), 0);  // record 3 and the EOF byte gone
  EXPECT_FALSE(t->deleted());
  EXPECT_EQ(t->GetField(0, &v).gen_code(), EG_READ);
  ASSERT_TRUE(t->LockRecord(3));
  EXPECT_EQ(t->PutField(1, Value(9)).gen_code(), EG_READ);
  EXPECT_FALSE(t->dirty());
  WriteAll(path, cut);
  ASSERT_TRUE(t->GetField(0, &v).ok());
  EXPECT_EQ(v.AsText(), "tre");
}

TEST(DbfDamage, MemoPointersPastTheEnd) {
  TempDir dir;
  std::string path = dir / "m.dbf";
  ASSERT_TRUE(DbfTable::Create(path, Fields({{"M", 'M', 10, 0}})).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
  CurrentTable().Append();
  CurrentTable().PutField(0, Value("text"));
  CurrentTable().Append();
  WorkAreas::Get().CloseAll();
  std::string bytes = ReadAll(path);
  const size_t rec2 = 32 + 32 + 2 + 11 + 1;
  bytes.replace(rec2, 10, "     99999");
  WriteAll(path, bytes);

  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
  WorkArea& w = CurrentTable();
  w.GoTo(1);
  EXPECT_EQ(w.GetField(0).AsText(), "text");
  w.GoTo(2);
  EXPECT_EQ(RaisedCode([&] { w.GetField(0); }), EG_CORRUPTION);
  DefaultingErrors errors;
  EXPECT_EQ(w.GetField(0).AsText(), "");
  EXPECT_EQ(errors.last_gen_code(), EG_CORRUPTION);

  // A table whose memo file is missing does not open.
  WorkAreas::Get().CloseAll();
  std::filesystem::remove(dir / "m.dbt");
  EXPECT_FALSE(WorkAreas::Get().Use(true, path, "", true, false));
  EXPECT_EQ(errors.last_gen_code(), EG_OPEN);
}

}  // namespace
}  // namespace xb
