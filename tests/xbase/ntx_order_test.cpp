// NTX orders over a table held in memory: building with FOR, UNIQUE,
// descending and build scopes; seeks; scopes; keeping the index current.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "ntx_test_util.h"
#include "process_test_util.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/index_key.h"
#include "xbase/ntx_order.h"

namespace xb {
namespace {

using ntxtest::TempDir;

struct Rec {
  std::string name;  // C 10
  double amount;     // N 8 2
  bool active;
};

// A table whose current record the key callbacks read.
class MemTable : public IndexTable {
 public:
  std::vector<Rec> recs;
  uint32_t current = 0;
  uint32_t RecordCount() override { return static_cast<uint32_t>(recs.size()); }
  bool Load(uint32_t recno) override {
    if (recno < 1 || recno > recs.size()) return false;
    current = recno;
    return true;
  }
  const Rec& cur() const { return recs[current - 1]; }
  KeyFunctions ByName(bool for_active = false) {
    KeyFunctions f;
    f.key = [this] {
      std::string n = current ? cur().name : std::string();
      n.resize(10, ' ');
      return Value(n);
    };
    if (for_active) f.for_cond = [this] { return current && cur().active; };
    return f;
  }
  KeyFunctions ByAmount() {
    KeyFunctions f;
    f.key = [this] { return Value(current ? cur().amount : 0.0, 8, 2); };
    return f;
  }
};

MemTable MakeTable(size_t n, unsigned seed = 1) {
  static const char* names[] = {"Kowalski", "Nowak", "\x9D" "ukasz", "Lis", "Zaj\xA5" "c", "Ada", "ada", "Ma\x88" "ecki"};
  MemTable t;
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i)
    t.recs.push_back({names[rng() % 8], std::round((static_cast<int>(rng() % 20000) - 10000) * 1.0) / 100, rng() % 3 != 0});
  return t;
}

// The order a freshly built index walks: by weight (descending keys first in
// a descending index), equal keys by record number in both.
std::vector<uint32_t> Expected(const MemTable& t, const std::function<std::string(const Rec&)>& key,
                               const std::function<bool(uint32_t)>& keep = nullptr, bool descending = false) {
  std::vector<uint32_t> r;
  for (uint32_t i = 1; i <= t.recs.size(); ++i)
    if (!keep || keep(i)) r.push_back(i);
  std::stable_sort(r.begin(), r.end(), [&](uint32_t a, uint32_t b) {
    int c = CompareKeys(key(t.recs[a - 1]), key(t.recs[b - 1]));
    return descending ? c > 0 : c < 0;
  });
  return r;
}

std::string NameKey(const Rec& r) {
  std::string n = r.name;
  n.resize(10, ' ');
  return n;
}

std::vector<uint32_t> Walk(NtxOrder& o, MemTable& t) {
  std::vector<uint32_t> out;
  for (uint32_t r = o.First(); r; ) {
    out.push_back(r);
    t.Load(r);
    r = o.Next(o.KeyOfCurrent(), r, 1);
  }
  return out;
}

TEST(NtxOrder, BuildsWithForUniqueDescendingAndBuildScopes) {
  TempDir dir;
  MemTable t = MakeTable(3000);
  struct Case {
    const char* what;
    IndexSpec spec;
    bool for_active;
    std::function<std::vector<uint32_t>()> expected;
  };
  auto all = Expected(t, NameKey);
  std::vector<Case> cases = {
      {"plain", {"NAME", "", false, false}, false, [&] { return all; }},
      {"for", {"NAME", "ACTIVE", false, false}, true,
       [&] { return Expected(t, NameKey, [&](uint32_t r) { return t.recs[r - 1].active; }); }},
      {"unique", {"NAME", "", true, false}, false,
       [&] {
         std::vector<uint32_t> u;
         for (uint32_t r : all)
           if (u.empty() || NameKey(t.recs[u.back() - 1]) != NameKey(t.recs[r - 1])) u.push_back(r);
         return u;
       }},
      {"descending", {"NAME", "", false, true}, false, [&] { return Expected(t, NameKey, nullptr, true); }},
      {"unique descending", {"NAME", "", true, true}, false,
       [&] {
         std::vector<uint32_t> u;
         for (uint32_t r : Expected(t, NameKey, nullptr, true))
           if (u.empty() || NameKey(t.recs[u.back() - 1]) != NameKey(t.recs[r - 1])) u.push_back(r);
         return u;
       }},
      {"start and next", {"NAME", "", false, false, 100, 50}, false,
       [&] { return Expected(t, NameKey, [](uint32_t r) { return r >= 100 && r < 150; }); }},
  };
  IndexSpec with_while{"NAME", "", false, false};
  with_while.while_cond = [&] { return t.current <= 700; };
  cases.push_back({"while", with_while, false,
                   [&] { return Expected(t, NameKey, [](uint32_t r) { return r <= 700; }); }});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<NtxOrder> o;
    Status s = NtxOrder::Create(dir / "N.ntx", c.spec, false, t.ByName(c.for_active), &t, &o);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(Walk(*o, t), c.expected());
    EXPECT_EQ(o->KeyText(), c.spec.key_text);
    EXPECT_EQ(o->ForText(), c.spec.for_text);
    EXPECT_EQ(o->Name(), "N");
    uint64_t n = 0;
    EXPECT_TRUE(o->index().Check(true, &n).ok());
  }
}

TEST(NtxOrder, ProgressIsReportedAndCanAbandonTheBuild) {
  TempDir dir;
  MemTable t = MakeTable(2500);
  std::vector<uint32_t> seen;
  IndexSpec spec{"NAME", "", false, false};
  spec.progress_every = 1000;
  spec.progress = [&](uint32_t done, uint32_t total) {
    EXPECT_EQ(total, 2500u);
    seen.push_back(done);
    return done < 2000;
  };
  std::unique_ptr<NtxOrder> o;
  ASSERT_TRUE(NtxOrder::Create(dir / "P.ntx", spec, false, t.ByName(), &t, &o).ok());
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1000, 2000}));
  EXPECT_EQ(o->First(), 0u);  // abandoned: an empty index
}

// A build writes over the pages of the file it replaces: whatever the file
// held before (longer, shorter, an index or not), the result is the file a
// build into a new file gives. A build that fails part way leaves no file
// that opens as an index (no old header over new pages).
TEST(NtxOrder, BuildingOverAFileGivesTheFileABuildIntoANewOneGives) {
  TempDir dir;
  MemTable t = MakeTable(6000);
  IndexSpec spec{"NAME", "", false, false};
  std::unique_ptr<NtxOrder> o;
  ASSERT_TRUE(NtxOrder::Create(dir / "NEW.ntx", spec, false, t.ByName(), &t, &o).ok());
  o.reset();
  const std::string want = ntxtest::ReadFile(dir / "NEW.ntx");
  MemTable big = MakeTable(30000, 2);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> before;
  } cases[] = {
      {"longer junk", [&](const std::string& p) { ntxtest::WriteFile(p, std::string(want.size() * 3 + 100, '\xAA')); }},
      {"shorter junk", [&](const std::string& p) { ntxtest::WriteFile(p, std::string(3000, '\x55')); }},
      {"a longer index", [&](const std::string& p) {
         std::unique_ptr<NtxOrder> b;
         ASSERT_TRUE(NtxOrder::Create(p, spec, false, big.ByAmount(), &big, &b).ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "OVER.ntx";
    c.before(path);
    ASSERT_TRUE(NtxOrder::Create(path, spec, false, t.ByName(), &t, &o).ok());
    o.reset();
    std::string got = ntxtest::ReadFile(path);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }

  // The old index is longer than the file may grow now: the writes past the
  // limit fail, and what is left is no index.
  std::string path = dir / "FAIL.ntx";
  {
    std::unique_ptr<NtxOrder> b;
    ASSERT_TRUE(NtxOrder::Create(path, spec, false, big.ByAmount(), &big, &b).ok());
  }
  ASSERT_GT(ntxtest::ReadFile(path).size(), 40000u);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Status s = NtxOrder::Create(path, spec, false, big.ByName(), &big, &o);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.gen_code(), EG_WRITE) << s.ToString();
  std::unique_ptr<NtxIndex> ix;
  EXPECT_FALSE(NtxIndex::Open(path, false, true, &ix).ok());
}

// The environment's QORADM_INDEX_MEMORY for a scope, and back.
class IndexMemory {
 public:
  explicit IndexMemory(const char* value) {
    if (const char* v = std::getenv("QORADM_INDEX_MEMORY")) saved_ = v;
    if (value) setenv("QORADM_INDEX_MEMORY", value, 1);
    else unsetenv("QORADM_INDEX_MEMORY");
  }
  ~IndexMemory() {
    if (saved_) setenv("QORADM_INDEX_MEMORY", saved_->c_str(), 1);
    else unsetenv("QORADM_INDEX_MEMORY");
  }

 private:
  std::optional<std::string> saved_;
};

// The records of a MemTable as bytes (deletion flag, NAME C 10, ACTIVE L 1),
// so that a build can read keys straight from them.
class ByteTable : public MemTable {
 public:
  size_t RecordLength() override { return 12; }
  Status ReadRecords(uint32_t first, uint32_t max, char* out, uint32_t* got) override {
    *got = 0;
    for (uint32_t r = first; r < first + max && r <= recs.size(); ++r, ++*got) {
      char* rec = out + static_cast<size_t>(*got) * 12;
      std::string n = NameKey(recs[r - 1]);
      rec[0] = ' ';
      std::memcpy(rec + 1, n.data(), 10);
      rec[11] = recs[r - 1].active ? 'T' : 'F';
    }
    return Status::OK();
  }
  KeyFunctions ByNameBytes(bool for_active) {
    KeyFunctions f = ByName(for_active);
    f.record_key = std::make_shared<RecordKey>(std::vector<RecordKeyPart>{{1, 10, RecordKeyPart::kText}});
    if (for_active) f.record_for = [](const char* rec) { return rec[11] == 'T'; };
    return f;
  }
};

// Keys too many for the memory allowed are sorted in runs and merged: the
// file is byte for byte the one a sort in memory writes, equal keys (in
// different runs) in record order, in every kind of index, whether the keys
// are read from the record bytes or through the key functions. The run file
// is erased.
TEST(NtxOrder, AKeySortInRunsWritesTheFileASortInMemoryWrites) {
  TempDir dir, tmp;
  ByteTable t;
  static_cast<MemTable&>(t) = MakeTable(3000, 7);
  struct Case {
    const char* what;
    IndexSpec spec;
    bool for_active;
  } cases[] = {
      {"plain", {"NAME", "", false, false}, false},
      {"for", {"NAME", "ACTIVE", false, false}, true},
      {"unique", {"NAME", "", true, false}, false},
      {"descending", {"NAME", "", false, true}, false},
      {"unique descending for", {"NAME", "ACTIVE", true, true}, true},
      {"start and next", {"NAME", "", false, false, 200, 2500}, false},
      {"numbers", {"AMOUNT", "", false, false}, false},
      {"numbers descending", {"AMOUNT", "", false, true}, false},
  };
  const char* saved_tmp = std::getenv("TMPDIR");
  std::string keep_tmp = saved_tmp ? saved_tmp : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  for (const Case& c : cases) {
    const bool numbers = c.spec.key_text == "AMOUNT";
    for (bool bytes : {false, true}) {
      if (numbers && bytes) continue;
      SCOPED_TRACE(std::string(c.what) + (bytes ? ", keys from the record bytes" : ", keys through the functions"));
      KeyFunctions f = numbers ? t.ByAmount() : bytes ? t.ByNameBytes(c.for_active) : t.ByName(c.for_active);
      std::unique_ptr<NtxOrder> o;
      {
        IndexMemory in_memory(nullptr);
        ASSERT_TRUE(NtxOrder::Create(dir / "MEM.ntx", c.spec, false, f, &t, &o).ok());
      }
      {
        IndexMemory runs("16K");  // some 650 keys a run: several runs
        ASSERT_TRUE(NtxOrder::Create(dir / "RUNS.ntx", c.spec, false, f, &t, &o).ok());
      }
      uint64_t n = 0;
      EXPECT_TRUE(o->index().Check(true, &n).ok());
      o.reset();
      EXPECT_TRUE(ntxtest::ReadFile(dir / "MEM.ntx") == ntxtest::ReadFile(dir / "RUNS.ntx"));
      EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    }
  }
  if (saved_tmp) setenv("TMPDIR", keep_tmp.c_str(), 1);
  else unsetenv("TMPDIR");
}

// A table too large for the memory the process may have: the build says so
// (EG_MEM) instead of ending the program. In a child, whose address space
// is limited.
TEST(NtxOrder, ABuildWithoutMemoryEnoughIsAnError) {
  TempDir dir;
  std::string path = dir / "HUGE.ntx";
  pid_t pid = testing::Spawn([&] {
    struct Huge : IndexTable {
      uint32_t RecordCount() override { return 40'000'000; }
      bool Load(uint32_t) override { return true; }
    } table;
    KeyFunctions f;
    f.key = [] { return Value(std::string(200, 'x')); };
    long pages = 0;
    if (FILE* st = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(st, "%ld", &pages) != 1) pages = 0;
      std::fclose(st);
    }
    struct rlimit lim;
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1u << 30);  // 8 GB would be needed
    if (setrlimit(RLIMIT_AS, &lim) != 0) return 2;
    // Memory allowed for all the keys at once (else they are sorted in runs).
    setenv("QORADM_INDEX_MEMORY", "100000", 1);
    std::unique_ptr<NtxOrder> o;
    Status s = NtxOrder::Create(path, {"X", ""}, false, f, &table, &o);
    return s.gen_code() == EG_MEM ? 0 : 1;
  });
  EXPECT_EQ(testing::WaitFor(pid), 0);
}

TEST(NtxOrder, SeeksExactSoftLastDescendingAndWithinScopes) {
  TempDir dir;
  MemTable t;
  for (double a : {-5.0, 1.5, 1.5, 3.0, 7.25, 7.25, 10.0}) t.recs.push_back({"x", a, true});
  for (bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descending" : "ascending");
    std::unique_ptr<NtxOrder> o;
    ASSERT_TRUE(NtxOrder::Create(dir / "A.ntx", {"AMOUNT", "", false, desc}, false, t.ByAmount(), &t, &o).ok());
    EXPECT_EQ(o->shape().type, KeyType::kNumber);
    EXPECT_EQ(o->shape().size, 8);
    // Records 1..7 hold -5, 1.5, 1.5, 3, 7.25, 7.25, 10: ascending they walk
    // 1 2 3 4 5 6 7, descending 7 5 6 4 2 3 1 (equal keys by record number).
    struct Case {
      double v;
      bool soft, last, found;
      uint32_t asc, desc;  // record reached
    } cases[] = {
        {1.5, false, false, true, 2, 2},   {1.5, false, true, true, 3, 3}, {7.25, false, false, true, 5, 5},
        {7.25, false, true, true, 6, 6},   {2.0, false, false, false, 0, 0}, {2.0, true, false, false, 4, 2},
        {2.0, true, true, false, 4, 2},    {-5, false, false, true, 1, 1},   {11, true, false, false, 0, 7},
        {-6, true, false, false, 1, 0},
        // Too wide for N 8 2: sought as the asterisks STR() gives, which sort before every number.
        {99999999, true, false, false, 1, 0},  {99999999, false, false, false, 0, 0},
        {-99999999, true, false, false, 1, 0},
    };
    for (const auto& c : cases) {
      SeekResult r = o->Seek(Value(c.v), c.soft, c.last);
      EXPECT_EQ(r.found, c.found) << c.v;
      EXPECT_EQ(r.recno, desc ? c.desc : c.asc) << c.v << (c.soft ? " soft" : "") << (c.last ? " last" : "");
    }
    // Scopes 1.5 .. 7.25 (top and bottom in the order's own direction).
    o->SetScope(desc ? 1 : 0, Value(1.5));
    o->SetScope(desc ? 0 : 1, Value(7.25));
    std::vector<uint32_t> walked = Walk(*o, t);
    std::vector<uint32_t> want = desc ? std::vector<uint32_t>{5, 6, 4, 2, 3} : std::vector<uint32_t>{2, 3, 4, 5, 6};
    EXPECT_EQ(walked, want);
    EXPECT_EQ(o->Seek(Value(10.0), false, false).recno, 0u);
    EXPECT_EQ(o->Last(), desc ? 3u : 6u);
    EXPECT_EQ(o->First(), desc ? 5u : 2u);
    o->SetScope(0, Value());
    o->SetScope(1, Value());
    EXPECT_EQ(Walk(*o, t).size(), 7u);
  }
}

// Changed and appended records: a key that now equals others goes after
// every one of them (a build puts equal keys in record order instead), in an
// ascending and a descending index alike.
TEST(NtxOrder, UpdatesPutAChangedKeyAfterItsEqualsAndARebuildSortsThemByRecord) {
  for (bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descending" : "ascending");
    TempDir dir;
    MemTable t = MakeTable(1500, 5);
    auto active = [&](uint32_t r) { return t.recs[r - 1].active; };
    std::unique_ptr<NtxOrder> o;
    ASSERT_TRUE(NtxOrder::Create(dir / "U.ntx", {"NAME", "ACTIVE", false, desc}, false, t.ByName(true), &t, &o).ok());
    std::vector<uint32_t> model = Expected(t, NameKey, active, desc);
    auto after_equals = [&](uint32_t r) {
      // The first entry that sorts after the record's key in the index's order.
      return std::find_if(model.begin(), model.end(), [&](uint32_t x) {
        int c = CompareKeys(NameKey(t.recs[x - 1]), NameKey(t.recs[r - 1]));
        return desc ? c < 0 : c > 0;
      });
    };
    std::mt19937 rng(3);
    for (int i = 0; i < 800; ++i) {
      uint32_t r = 1 + rng() % t.recs.size();
      t.Load(r);
      OrderKey before = o->KeyOfCurrent();
      if (rng() % 4 == 0) t.recs[r - 1].active = !t.recs[r - 1].active;
      else t.recs[r - 1].name = std::string(1, static_cast<char>('A' + rng() % 5)) + "x";
      OrderKey after = o->KeyOfCurrent();
      if (!(before == after)) {  // an unchanged key keeps its place
        if (before.present) model.erase(std::find(model.begin(), model.end(), r));
        if (after.present) model.insert(after_equals(r), r);
      }
      ASSERT_TRUE(o->Update(r, before, after).ok());
    }
    for (int i = 0; i < 50; ++i) {  // appends
      t.recs.push_back({"Nowy", 0, true});
      t.Load(static_cast<uint32_t>(t.recs.size()));
      model.insert(after_equals(t.current), t.current);
      ASSERT_TRUE(o->Update(t.current, OrderKey{}, o->KeyOfCurrent()).ok());
    }
    EXPECT_EQ(Walk(*o, t), model);
    uint64_t n = 0;
    EXPECT_TRUE(o->index().Check(true, &n).ok());
    ASSERT_TRUE(o->Rebuild().ok());
    EXPECT_EQ(Walk(*o, t), Expected(t, NameKey, active, desc));
  }
}

}  // namespace
}  // namespace xb
