// The live tree: inserts and deletes against a model, unique indexes,
// sharing between two opens, and damaged files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
#define QOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_TEST_ASAN 1
#endif
#endif
#ifdef QOR_TEST_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

#include "ntx_test_util.h"
#include "xbase/error.h"
#include "xbase/index_key.h"
#include "xbase/ntx_builder.h"
#include "xbase/ntx_tree.h"

namespace xb {
namespace {

using ntxtest::FreeChain;
using ntxtest::Le;
using ntxtest::TempDir;
using ntxtest::TreePages;
using ntxtest::WalkForward;

struct EntryLess {
  bool operator()(const NtxEntry& a, const NtxEntry& b) const {
    int c = CompareKeys(a.key, b.key);
    return c != 0 ? c < 0 : a.recno < b.recno;
  }
};
using Model = std::set<NtxEntry, EntryLess>;

std::unique_ptr<NtxIndex> CreateEmpty(const std::string& path, int key_size, bool unique = false,
                                      bool shared = false) {
  std::unique_ptr<NtxIndex> ix;
  NtxHeader h = NtxHeader::Make("FIELD->K", "", key_size, 0, unique, false);
  Status s = NtxIndex::Create(path, h, shared, [](NtxBuilder&) { return true; }, &ix);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return ix;
}

// Keys from a small alphabet with Polish letters, so that equal keys are common.
std::string RandomKey(std::mt19937& rng, int size) {
  static const std::string letters = "AB\xA4\x9D" "ab \x88Z";
  std::string k(size, ' ');
  int len = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < len; ++i) k[i] = letters[rng() % letters.size()];
  return k;
}

void ExpectMatchesModel(NtxIndex& ix, const Model& model) {
  uint64_t count = 0;
  std::vector<NtxEntry> entries;
  Status s = ix.Check(true, &count, &entries);
  ASSERT_TRUE(s.ok()) << s.ToString();
  ASSERT_EQ(count, model.size());
  ASSERT_TRUE(std::equal(entries.begin(), entries.end(), model.begin()));
  ASSERT_TRUE(WalkForward(ix) == entries);
}

// Pages of 8 keys (key size 100) so that a few thousand entries make a deep
// tree with many splits and merges.
TEST(NtxTree, RandomInsertsAndDeletesKeepTheTreeEqualToAModel) {
  TempDir dir;
  const int ks = 100;
  auto ix = CreateEmpty(dir / "T.ntx", ks);
  ASSERT_EQ(ix->header().max_keys, 8);
  Model model;
  std::mt19937 rng(12345);
  uint32_t next_recno = 1;
  for (int batch = 0; batch < 30; ++batch) {
    // Grow in the first batches, then shrink to empty at the end.
    int insert_pct = batch < 15 ? 75 : batch < 28 ? 35 : 0;
    for (int op = 0; op < 300; ++op) {
      if (static_cast<int>(rng() % 100) < insert_pct || model.empty()) {
        if (insert_pct == 0) break;
        NtxEntry e{RandomKey(rng, ks), next_recno++};
        bool inserted = false;
        ASSERT_TRUE(ix->Insert(e.key, e.recno, &inserted).ok());
        EXPECT_TRUE(inserted);
        model.insert(e);
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        bool deleted = false;
        ASSERT_TRUE(ix->Delete(it->key, it->recno, &deleted).ok());
        EXPECT_TRUE(deleted);
        model.erase(it);
      }
    }
    if (batch >= 28) {
      while (!model.empty()) {
        ASSERT_TRUE(ix->Delete(model.begin()->key, model.begin()->recno).ok());
        model.erase(model.begin());
      }
    }
    ExpectMatchesModel(*ix, model);
    // Deleting what is not there changes nothing.
    bool deleted = true;
    ASSERT_TRUE(ix->Delete(RandomKey(rng, ks), 999999, &deleted).ok());
    EXPECT_FALSE(deleted);
  }
  // Reopened, the file holds the same (empty) tree; freed pages are reused.
  ix.reset();
  ASSERT_TRUE(NtxIndex::Open(dir / "T.ntx", false, false, &ix).ok());
  ExpectMatchesModel(*ix, model);
  EXPECT_NE(ix->header().free_page, 0u);
}

// Also with a cache too small for the tree (leaf pages dropped between
// calls, the branches kept), and one too small even for the branches.
TEST(NtxTree, SeekAndStepAgreeWithTheModelAroundEveryEntry) {
  TempDir dir;
  const int ks = 40;
  auto ix = CreateEmpty(dir / "S.ntx", ks);
  Model model;
  std::mt19937 rng(99);
  for (uint32_t r = 1; r <= 1500; ++r) {
    NtxEntry e{RandomKey(rng, ks), r};
    ASSERT_TRUE(ix->Insert(e.key, e.recno).ok());
    model.insert(e);
  }
  std::vector<NtxEntry> all(model.begin(), model.end());
  for (size_t limit : {kNtxMemoryDefault, size_t{40'000}, size_t{2'000}}) {
  SCOPED_TRACE(limit);
  ix->set_cache_limit(limit);
  for (size_t i = 0; i < all.size(); i += 7) {
    NtxEntry next, prev;
    ASSERT_TRUE(ix->Step(all[i], 1, &next).ok());
    ASSERT_TRUE(ix->Step(all[i], -1, &prev).ok());
    EXPECT_EQ(next.recno, i + 1 < all.size() ? all[i + 1].recno : 0u);
    EXPECT_EQ(prev.recno, i > 0 ? all[i - 1].recno : 0u);
    // From an entry that is not there (its record changed): from where it would stand.
    NtxEntry gone{all[i].key, all[i].recno + 100000};
    ASSERT_TRUE(ix->Step(gone, -1, &prev).ok());
    auto after = model.upper_bound(gone);
    auto before = after == model.begin() ? model.end() : std::prev(after);
    EXPECT_EQ(prev.recno, before == model.end() ? 0u : before->recno);
  }
  for (const char* prefix : {"A", "\xA4", "ab", "Z", "\x88Z", "zz"}) {
    for (bool last : {false, true}) {
      NtxEntry e;
      bool found = false;
      ASSERT_TRUE(ix->Seek(prefix, last, &e, &found).ok());
      auto match = [&](const NtxEntry& x) { return CompareSeek(prefix, x.key) == 0; };
      auto f = std::find_if(all.begin(), all.end(), match);
      auto l = std::find_if(all.rbegin(), all.rend(), match);
      EXPECT_EQ(found, f != all.end()) << prefix;
      if (found) {
        EXPECT_EQ(e.recno, last ? l->recno : f->recno) << prefix;
      }
    }
  }
  }
}

TEST(NtxTree, IndexMemoryIsTakenFromTheEnvironment) {
  const char* saved = std::getenv("QORADM_INDEX_MEMORY");
  std::string keep = saved ? saved : "";
  struct Case {
    const char* text;
    size_t bytes;
  } cases[] = {{"", kNtxMemoryDefault},        {"32", size_t{32} << 20},   {"12M", size_t{12} << 20},
               {"512K", size_t{512} << 10},    {"1k", kNtxMemoryLeast},    {"0", kNtxMemoryLeast},
               {"-5", kNtxMemoryDefault},      {"lots", kNtxMemoryDefault}, {"8 MB", kNtxMemoryDefault}};
  for (const Case& c : cases) {
    setenv("QORADM_INDEX_MEMORY", c.text, 1);
    EXPECT_EQ(NtxMemoryBound(), c.bytes) << c.text;
  }
  if (saved) setenv("QORADM_INDEX_MEMORY", keep.c_str(), 1);
  else unsetenv("QORADM_INDEX_MEMORY");
}

TEST(NtxTree, UniqueKeepsOnlyTheFirstRecordOfAKey) {
  TempDir dir;
  auto ix = CreateEmpty(dir / "U.ntx", 4, true);
  bool inserted = false;
  ASSERT_TRUE(ix->Insert("AAAA", 5, &inserted).ok());
  EXPECT_TRUE(inserted);
  ASSERT_TRUE(ix->Insert("AAAA", 3, &inserted).ok());
  EXPECT_FALSE(inserted);
  ASSERT_TRUE(ix->Insert("AB", 3, &inserted).ok());  // padded to "AB  "
  EXPECT_TRUE(inserted);
  auto all = WalkForward(*ix);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].recno, 5u);
  EXPECT_EQ(all[1].key, "AB  ");
}

// Searches decide on the weights of a key's first eight bytes and compare the
// rest only on a tie: keys shorter than eight bytes, exactly eight, and
// longer ones that differ only after the eighth byte, sought by every prefix
// length, found or not, first or last, and stepped from.
TEST(NtxTree, SeeksOfEveryPrefixLengthAgreeWithTheModel) {
  for (int ks : {3, 8, 11}) {
    SCOPED_TRACE(ks);
    TempDir dir;
    auto ix = CreateEmpty(dir / "P.ntx", ks);
    Model model;
    std::mt19937 rng(7 + ks);
    // Three letters of different weight order than byte order ('A' < 0xA4 'Ą' < 'a'),
    // the first six bytes mostly alike so that heads tie.
    static const std::string letters = "A\xA4" "a";
    for (uint32_t r = 1; r <= 600; ++r) {
      std::string k(ks, 'A');
      for (int i = 0; i < ks; ++i)
        if (i >= 6 || rng() % 8 == 0) k[i] = letters[rng() % letters.size()];
      ASSERT_TRUE(ix->Insert(k, r).ok());
      model.insert({k, r});
    }
    std::vector<NtxEntry> all(model.begin(), model.end());
    for (size_t i = 0; i < all.size(); i += 13) {
      for (int len = 0; len <= ks; ++len) {
        std::string found_key = all[i].key.substr(0, len);
        // The same prefix with its last byte moved past 'a': sought but absent.
        std::string absent = found_key.empty() ? std::string("b") : found_key.substr(0, len - 1) + "b";
        for (const std::string& search : {found_key, absent}) {
          for (bool last : {false, true}) {
            NtxEntry e;
            bool found = false;
            ASSERT_TRUE(ix->Seek(search, last, &e, &found).ok());
            // Where it stands: the first entry not below it, or the last not above it.
            const NtxEntry* want = nullptr;
            if (!last) {
              for (const NtxEntry& x : all)
                if (CompareSeek(search, x.key) <= 0) { want = &x; break; }
            } else {
              for (auto it = all.rbegin(); it != all.rend(); ++it)
                if (CompareSeek(search, it->key) >= 0) { want = &*it; break; }
            }
            bool want_found = want && CompareSeek(search, want->key) == 0;
            EXPECT_EQ(found, want_found) << len << " " << search << " " << last;
            EXPECT_EQ(e.recno, want ? want->recno : 0u) << len << " " << search << " " << last;
          }
        }
      }
      NtxEntry next;
      ASSERT_TRUE(ix->Step(all[i], 1, &next).ok());
      EXPECT_EQ(next.recno, i + 1 < all.size() ? all[i + 1].recno : 0u);
    }
  }
}

// Two opens of one file (as two programs): a change through one is seen by
// the other at once, and the change counter moves.
TEST(NtxTree, SharedOpensSeeEachOthersChanges) {
  TempDir dir;
  auto a = CreateEmpty(dir / "SH.ntx", 10, false, true);
  std::unique_ptr<NtxIndex> b;
  ASSERT_TRUE(NtxIndex::Open(dir / "SH.ntx", true, false, &b).ok());
  std::unique_ptr<NtxIndex> excl;
  Status refused = NtxIndex::Open(dir / "SH.ntx", false, false, &excl);
  EXPECT_EQ(refused.gen_code(), EG_OPEN);
  EXPECT_EQ(refused.os_code(), 32);

  for (uint32_t r = 1; r <= 300; ++r) ASSERT_TRUE(a->Insert("K" + std::to_string(r % 37), r).ok());
  EXPECT_EQ(WalkForward(*b).size(), 300u);  // b cached nothing stale
  NtxEntry e;
  bool found = false;
  ASSERT_TRUE(b->Seek("K5", false, &e, &found).ok());
  ASSERT_TRUE(found);
  ASSERT_TRUE(b->Delete(e.key, e.recno).ok());
  EXPECT_EQ(WalkForward(*a).size(), 299u);
  EXPECT_EQ(a->header().version, b->header().version);
  EXPECT_EQ(a->header().version, 1 + 301);

  // A tree lock held elsewhere makes a change wait, then fail, never hang.
  int fd = open((dir / "SH.ntx").c_str(), O_RDWR);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kNtxLockOffset;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  a->set_lock_wait_ms(200);
  Status s = a->Insert("X", 1000);
  EXPECT_EQ(s.gen_code(), EG_LOCK);
  close(fd);
  EXPECT_TRUE(a->Insert("X", 1000).ok());
}

// Damage done to a built index: each must come back as EG_CORRUPTION from the
// open or from the first walk, never as a crash or a wrong answer.
TEST(NtxTree, DamagedFilesGiveCorruptionErrors) {
  TempDir dir;
  const std::string good = dir / "GOOD.ntx";
  {
    NtxHeader h = NtxHeader::Make("FIELD->K", "", 20, 0, false, false);
    std::unique_ptr<NtxIndex> ix;
    ASSERT_TRUE(NtxIndex::Create(good, h, false, [](NtxBuilder& b) {
      char key[20];
      for (uint32_t r = 1; r <= 3000; ++r) {
        std::snprintf(key, sizeof key, "%08u", r);
        std::memset(key + 8, ' ', 12);
        b.Add(key, r);
      }
      return true;
    }, &ix).ok());
  }
  const std::string bytes = ntxtest::ReadFile(good);
  uint32_t root = GetU32(bytes.data() + 4);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"root outside the file", [](std::string& f) { PutU32(f.data() + 4, 0x7FFFFC00); }},
      {"root not on a page", [](std::string& f) { PutU32(f.data() + 4, 1500); }},
      {"key size does not match the item size", [](std::string& f) { PutU16(f.data() + 14, 24); }},
      {"key size zero", [](std::string& f) { PutU16(f.data() + 14, 0); PutU16(f.data() + 12, 8); }},
      {"max keys too many for a page", [](std::string& f) { PutU16(f.data() + 18, 200); }},
      {"not an index", [](std::string& f) { PutU16(f.data(), 0x4B50); }},
      {"count above the maximum", [&](std::string& f) { PutU16(f.data() + root, 999); }},
      {"slot offset outside the page", [&](std::string& f) { PutU16(f.data() + root + 4, 1020); }},
      {"child outside the file",
       [&](std::string& f) { PutU32(f.data() + root + GetU16(f.data() + root + 2), 0x00FFFC00); }},
      {"child pointing at its parent",
       [&](std::string& f) { PutU32(f.data() + root + GetU16(f.data() + root + 2), root); }},
      {"leaf pointing back to the root",
       [&](std::string& f) {
         uint32_t leaf = GetU32(f.data() + root + GetU16(f.data() + root + 2));
         while (GetU32(f.data() + leaf + GetU16(f.data() + leaf + 2)) != 0)
           leaf = GetU32(f.data() + leaf + GetU16(f.data() + leaf + 2));
         PutU32(f.data() + leaf + GetU16(f.data() + leaf + 2), root);
       }},
      {"file cut short", [](std::string& f) { f.resize(f.size() / 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    c.damage(damaged);
    std::string path = dir / "BAD.ntx";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(damaged.data(), damaged.size());
    }
    std::unique_ptr<NtxIndex> ix;
    Status s = NtxIndex::Open(path, false, false, &ix);
    if (s.ok()) {
      uint64_t count = 0;
      s = ix->Check(false, &count);
      EXPECT_EQ(s.gen_code(), EG_CORRUPTION) << s.ToString();
      // Walking and changing meet the damage too.
      NtxEntry e;
      Status w = ix->First(&e);
      for (int i = 0; w.ok() && e.recno && i < 5000; ++i) w = ix->Step(e, 1, &e);
      Status ins = ix->Insert("00001500", 99999);
      if (!w.ok()) {
        EXPECT_EQ(w.gen_code(), EG_CORRUPTION);
      }
      if (!ins.ok()) {
        EXPECT_EQ(ins.gen_code(), EG_CORRUPTION);
      }
    } else {
      EXPECT_EQ(s.gen_code(), EG_CORRUPTION) << s.ToString();
    }
  }
}


// An index of 100-byte keys (8 a page) numbered 1..n, with the keys of the
// records not divisible by three deleted again: most of its pages freed.
struct Thinned {
  std::vector<NtxEntry> kept, deleted;
};
Thinned BuildAndThin(const std::string& path, uint32_t n) {
  Thinned t;
  NtxHeader h = NtxHeader::Make("FIELD->K", "", 100, 0, false, false);
  std::unique_ptr<NtxIndex> ix;
  auto key = [](uint32_t r) {
    std::string k = std::to_string(100000 + r);
    k.resize(100, ' ');
    return k;
  };
  EXPECT_TRUE(NtxIndex::Create(path, h, false, [&](NtxBuilder& b) {
    for (uint32_t r = 1; r <= n; ++r) b.Add(key(r).data(), r);
    return true;
  }, &ix).ok());
  for (uint32_t r = 1; r <= n; ++r) {
    if (r % 3 == 0) {
      t.kept.push_back({key(r), r});
      continue;
    }
    bool deleted = false;
    EXPECT_TRUE(ix->Delete(key(r), r, &deleted).ok());
    EXPECT_TRUE(deleted);
    t.deleted.push_back({key(r), r});
  }
  return t;
}

// Freed pages are chained as other programs read the chain: through the
// subtree offset of item 0, found through the offset table, the key count 0.
// Every page is in the tree or on the chain, never both; keys added again
// take the chained pages head first before the file grows.
TEST(NtxTree, FreedPagesFormTheChainOtherProgramsReadAndComeBackHeadFirst) {
  TempDir dir;
  const std::string path = dir / "F.ntx";
  Thinned t = BuildAndThin(path, 3000);
  const std::string file = ntxtest::ReadFile(path);
  const std::vector<uint32_t> chain = FreeChain(file);
  const std::vector<uint32_t> tree = TreePages(file);
  ASSERT_GT(chain.size(), 100u);
  std::set<uint32_t> pages(chain.begin(), chain.end());
  pages.insert(tree.begin(), tree.end());
  EXPECT_EQ(pages.size(), chain.size() + tree.size()) << "a page both free and in the tree";
  EXPECT_EQ(pages.size(), file.size() / kNtxPageSize - 1) << "a page neither free nor in the tree";
  for (uint32_t p : chain) EXPECT_EQ(Le(file, p, 2), 0u) << p;

  std::unique_ptr<NtxIndex> ix;
  ASSERT_TRUE(NtxIndex::Open(path, false, false, &ix).ok());
  Model model(t.kept.begin(), t.kept.end());
  size_t half = t.deleted.size() / 4;
  for (size_t i = 0; i < t.deleted.size(); ++i) {
    ASSERT_TRUE(ix->Insert(t.deleted[i].key, t.deleted[i].recno).ok());
    model.insert(t.deleted[i]);
    if (i + 1 != half) continue;
    const std::string now = ntxtest::ReadFile(path);
    ASSERT_EQ(now.size(), file.size());
    std::vector<uint32_t> left = FreeChain(now);
    ASSERT_LT(left.size(), chain.size());
    EXPECT_TRUE(std::equal(left.begin(), left.end(), chain.end() - static_cast<long>(left.size())));
    std::vector<uint32_t> in_tree = TreePages(now);
    std::set<uint32_t> live(in_tree.begin(), in_tree.end());
    for (size_t k = 0; k < chain.size() - left.size(); ++k) EXPECT_TRUE(live.count(chain[k])) << chain[k];
  }
  ExpectMatchesModel(*ix, model);
}

// A damaged chain is not followed: the whole chain is dropped, its pages
// are left as they are, and new pages come from the end of the file.
TEST(NtxTree, DamagedFreeChainsAreDroppedWithoutWritingOverTheirPages) {
  TempDir dir;
  const std::string path = dir / "D.ntx";
  Thinned t = BuildAndThin(path, 1200);
  const std::string bytes = ntxtest::ReadFile(path);
  const std::vector<uint32_t> chain = FreeChain(bytes);
  ASSERT_GT(chain.size(), 4u);
  auto put32 = [](std::string& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  auto link_of = [](const std::string& f, uint32_t page) { return page + Le(f, page + 2, 2); };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"a loop", [&](std::string& f) { put32(f, link_of(f, chain[3]), chain[1]); }},
      {"into the header", [&](std::string& f) { put32(f, link_of(f, chain[2]), 512); }},
      {"past the end", [&](std::string& f) { put32(f, link_of(f, chain[2]), static_cast<uint32_t>(f.size() + 4096)); }},
      {"off a page boundary", [&](std::string& f) { put32(f, link_of(f, chain[2]), chain[4] + 100); }},
      {"first free page past the end", [&](std::string& f) { put32(f, 8, static_cast<uint32_t>(f.size())); }},
      {"first free page off a boundary", [&](std::string& f) { put32(f, 8, chain[0] + 2); }},
      {"item 0 outside its page", [&](std::string& f) { f[chain[1] + 2] = '\xFE'; f[chain[1] + 3] = '\x03'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    c.damage(damaged);
    ntxtest::WriteFile(path, damaged);
    std::unique_ptr<NtxIndex> ix;
    Status s = NtxIndex::Open(path, false, false, &ix);
    ASSERT_TRUE(s.ok()) << s.ToString();
    Model model(t.kept.begin(), t.kept.end());
    for (const NtxEntry& e : t.deleted) {
      ASSERT_TRUE(ix->Insert(e.key, e.recno).ok());
      model.insert(e);
    }
    const std::string now = ntxtest::ReadFile(path);
    EXPECT_GT(now.size(), damaged.size());
    for (uint32_t p : chain) EXPECT_TRUE(now.compare(p, kNtxPageSize, damaged, p, kNtxPageSize) == 0) << p;
    ExpectMatchesModel(*ix, model);
  }
}


// Pages read stay trusted over a pause longer than the change counter alone
// is trusted for, as long as nothing wrote the file; a change by another open
// makes them read again, even one that leaves the first header bytes as they
// were (the counter come round).
TEST(NtxTree, APauseKeepsThePagesReadUnlessTheFileWasWritten) {
  TempDir dir;
  auto a = CreateEmpty(dir / "P.ntx", 10, false, true);
  for (uint32_t r = 1; r <= 400; ++r) ASSERT_TRUE(a->Insert("K" + std::to_string(r * 7 % 400), r).ok());
  std::unique_ptr<NtxIndex> b;
  ASSERT_TRUE(NtxIndex::Open(dir / "P.ntx", true, false, &b).ok());
  ASSERT_EQ(WalkForward(*b).size(), 400u);
  const uint64_t pages = b->page_counts().read;
  ASSERT_GT(pages, 10u);
  usleep(60'000);
  ASSERT_EQ(WalkForward(*b).size(), 400u);
  EXPECT_EQ(b->page_counts().read, pages) << "pages read again after a pause with nothing written";

  // Another open deletes an entry and the header's first bytes are put back
  // as they were: only the file's time tells.
  const std::string path = dir / "P.ntx";
  char head[12];
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pread(fd, head, 12, 0), 12);
  NtxEntry first;
  ASSERT_TRUE(a->First(&first).ok());
  ASSERT_TRUE(a->Delete(first.key, first.recno).ok());
  char after[12];
  ASSERT_EQ(pread(fd, after, 12, 0), 12);
  ASSERT_EQ(std::memcmp(head + 4, after + 4, 8), 0) << "root or free page moved: not the case tested";
  ASSERT_EQ(pwrite(fd, head, 12, 0), 12);
  close(fd);
  usleep(60'000);
  EXPECT_EQ(WalkForward(*b).size(), 399u);
  EXPECT_GT(b->page_counts().read, pages);
}

// A cache bound far below the index: the branch pages stay, and when the
// seeks come round to every leaf in turn (each again only after all the
// others) a share of the leaves is still held for the next round, where
// dropping the leaf read longest ago would drop each just before its turn.
// A walk in key order still reads each page about once.
TEST(NtxTree, ABoundedCacheKeepsTheBranchesAndAShareOfLeavesSoughtInTurn) {
  TempDir dir;
  const std::string path = dir / "B.ntx";
  const uint32_t n = 20'000;
  auto key = [](uint32_t k) {
    char b[24];
    std::snprintf(b, sizeof b, "%08u            ", k);
    return std::string(b, 20);
  };
  {
    NtxHeader h = NtxHeader::Make("FIELD->K", "", 20, 0, false, false);
    std::unique_ptr<NtxIndex> ix;
    ASSERT_TRUE(NtxIndex::Create(path, h, false, [&](NtxBuilder& b) {
      for (uint32_t k = 0; k < n; ++k) b.Add(key(k).data(), k + 1);
      return true;
    }, &ix).ok());
  }
  std::unique_ptr<NtxIndex> ix;
  ASSERT_TRUE(NtxIndex::Open(path, true, false, &ix).ok());
  const size_t block = NtxCachedPage::Bytes(ix->header().max_keys, 20);
  const uint64_t leaves = n / ix->header().max_keys;
  ix->set_cache_limit(block * leaves / 3);
  auto round = [&] {
    const uint64_t before = ix->page_counts().read;
    for (uint32_t i = 0; i < n; ++i) {
      NtxEntry e;
      bool found = false;
      const uint32_t k = static_cast<uint32_t>(uint64_t{i} * 7919 % n);
      EXPECT_TRUE(ix->Seek(key(k), false, &e, &found).ok());
      EXPECT_EQ(e.recno, k + 1);
    }
    return ix->page_counts().read - before;
  };
  round();
  const uint64_t second = round();
  EXPECT_LT(second, n * 9 / 10) << "no leaf kept from one round to the next, or branches read again";

  ix->set_cache_limit(block * 40);
  const uint64_t before = ix->page_counts().read;
  EXPECT_EQ(WalkForward(*ix).size(), n);
  EXPECT_LT(ix->page_counts().read - before, leaves * 11 / 10);
}

// In a shared open the change counter is read from a mapping of the header
// page. Another program cutting the file to nothing makes a call fail as a
// short read would, not end the process; the file put back, calls go on. A
// bus error of someone else's mapping still ends the process, as the
// handler before ours (the default, or a sanitizer's) ends it. The
// sanitizer's account of that deliberate crash goes to the child's stderr,
// which the death test takes, and not among the reports of the sanitizer
// run, where it would count as a finding.
TEST(NtxTree, AFileCutToNothingUnderASharedOpenFailsTheCallNotTheProcess) {
  TempDir dir;
  const std::string path = dir / "CUT.ntx";
  auto a = CreateEmpty(path, 10, false, true);
  for (uint32_t r = 1; r <= 200; ++r) ASSERT_TRUE(a->Insert("K" + std::to_string(r), r).ok());
  a.reset();
  std::unique_ptr<NtxIndex> b;
  ASSERT_TRUE(NtxIndex::Open(path, true, false, &b).ok());
  NtxEntry e;
  bool found = false;
  ASSERT_TRUE(b->Seek("K17", false, &e, &found).ok());
  ASSERT_TRUE(found);

  const std::string bytes = ntxtest::ReadFile(path);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  Status s = b->Seek("K18", false, &e, &found);
  EXPECT_EQ(s.gen_code(), EG_READ) << s.ToString();
  {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_TRUE(b->Seek("K18", false, &e, &found).ok());
  EXPECT_TRUE(found);
  EXPECT_EQ(e.recno, 18u);

  EXPECT_EXIT(
      {
#ifdef QOR_TEST_ASAN
        __sanitizer_set_report_path("stderr");
#endif
        int fd = open((dir / "EMPTY").c_str(), O_RDWR | O_CREAT, 0644);
        void* p = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        std::_Exit(*static_cast<volatile char*>(p));
      },
      [](int status) {  // by the signal, or by a sanitizer's handler that had it before ours
        return WIFSIGNALED(status) ? WTERMSIG(status) == SIGBUS : WIFEXITED(status) && WEXITSTATUS(status) != 0;
      },
      "");
}

}  // namespace
}  // namespace xb
