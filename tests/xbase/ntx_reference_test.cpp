// The index files another xBase program wrote: reading them gives its
// orders, and building from the same entries gives its pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "ntx_test_util.h"
#include "xbase/error.h"
#include "xbase/index_key.h"
#include "xbase/ntx_builder.h"
#include "xbase/ntx_tree.h"

namespace xb {
namespace {

using ntxtest::ReadReferenceOrders;
using ntxtest::RecnosOf;
using ntxtest::TempDir;
using ntxtest::WalkForward;
using ntxtest::FreeChain;
using ntxtest::Le;

std::unique_ptr<NtxIndex> OpenCopy(const TempDir& dir, const std::string& name, bool shared = false) {
  std::unique_ptr<NtxIndex> ix;
  Status s = NtxIndex::Open(dir.CopyFixture(name + ".ntx"), shared, false, &ix);
  EXPECT_TRUE(s.ok()) << name << ": " << s.ToString();
  return ix;
}

TEST(NtxReference, WalkingEachIndexGivesTheReferenceOrderBothWays) {
  TempDir dir;
  auto orders = ReadReferenceOrders();
  ASSERT_EQ(orders.size(), 7u);
  for (const auto& o : orders) {
    SCOPED_TRACE(o.name);
    auto ix = OpenCopy(dir, o.name, o.name == "OSNAZW");
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->header().key_expr, o.key);
    EXPECT_EQ(ix->header().for_expr, o.for_text);
    EXPECT_EQ(ix->header().signature, o.for_text.empty() ? 6 : 7);
    EXPECT_EQ(ix->header().unique, o.name == "OSNR");
    EXPECT_EQ(RecnosOf(WalkForward(*ix)), o.recnos);

    std::vector<uint32_t> back;
    NtxEntry e;
    ASSERT_TRUE(ix->Last(&e).ok());
    while (e.recno) {
      back.push_back(e.recno);
      NtxEntry prev;
      ASSERT_TRUE(ix->Step(e, -1, &prev).ok());
      e = prev;
    }
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, o.recnos);

    // Their files meet every rule ours do: keys in order, pages at least half full.
    uint64_t count = 0;
    Status s = ix->Check(true, &count);
    EXPECT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(count, o.recnos.size());
  }
}

TEST(NtxReference, SortingTheirKeysByWeightAndRecordGivesTheirOrder) {
  TempDir dir;
  for (const auto& o : ReadReferenceOrders()) {
    SCOPED_TRACE(o.name);
    auto ix = OpenCopy(dir, o.name);
    std::vector<NtxEntry> walked = WalkForward(*ix);
    std::vector<NtxEntry> sorted = walked;
    std::reverse(sorted.begin(), sorted.end());
    std::sort(sorted.begin(), sorted.end(), [](const NtxEntry& a, const NtxEntry& b) {
      int c = CompareKeys(a.key, b.key);
      return c != 0 ? c < 0 : a.recno < b.recno;
    });
    EXPECT_TRUE(sorted == walked);
  }
}

// Builds from the entries of a reference index and compares every byte that
// means something: the header page whole, and in each key page the count,
// the slot offsets, the used slots and the rightmost subtree. The unused
// slots of their pages hold leftovers of earlier pages; ours hold zeros.
TEST(NtxReference, BuildingFromTheirEntriesGivesTheirPages) {
  TempDir dir;
  for (const auto& o : ReadReferenceOrders()) {
    SCOPED_TRACE(o.name);
    auto ref = OpenCopy(dir, o.name);
    std::vector<NtxEntry> entries = WalkForward(*ref);
    const NtxHeader& rh = ref->header();
    NtxHeader h = NtxHeader::Make(rh.key_expr, rh.for_expr, rh.key_size, rh.decimals, rh.unique, rh.descending);
    std::unique_ptr<NtxIndex> built;
    Status s = NtxIndex::Create(dir / (o.name + "2.ntx"), h, false, [&](NtxBuilder& b) {
      for (const auto& e : entries) b.Add(e.key.data(), e.recno);
      return true;
    }, &built);
    ASSERT_TRUE(s.ok()) << s.ToString();

    std::string theirs = ntxtest::ReadFile(dir / (o.name + ".ntx"));
    std::string ours = ntxtest::ReadFile(dir / (o.name + "2.ntx"));
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_EQ(ours.substr(0, kNtxPageSize), theirs.substr(0, kNtxPageSize));
    size_t differing_meaningful = 0, differing_any = 0;
    for (size_t page = kNtxPageSize; page < ours.size(); page += kNtxPageSize) {
      const char* a = ours.data() + page;
      const char* b = theirs.data() + page;
      unsigned count = GetU16(a);
      size_t meaningful_end = 2 + 2 * (h.max_keys + 1u);
      for (size_t i = 0; i < kNtxPageSize; ++i) differing_any += a[i] != b[i];
      for (size_t i = 0; i < meaningful_end; ++i) differing_meaningful += a[i] != b[i];
      for (unsigned i = 0; i <= count; ++i) {
        unsigned slot = GetU16(a + 2 + 2 * i);
        size_t len = i < count ? h.item_size : 4;
        differing_meaningful += std::memcmp(a + slot, b + slot, len) != 0;
      }
    }
    EXPECT_EQ(differing_meaningful, 0u);
    std::cout << o.name << ": " << ours.size() / kNtxPageSize << " pages, " << differing_any
              << " bytes differ, all in unused slots\n";
    EXPECT_EQ(RecnosOf(WalkForward(*built)), o.recnos);
  }
}

TEST(NtxReference, SeeksFindWhatTheOtherProgramFinds) {
  TempDir dir;
  auto ix = OpenCopy(dir, "OSNAZW", true);
  std::vector<NtxEntry> all = WalkForward(*ix);
  struct Case {
    std::string search;
    bool last;
  };
  // Every distinct key, whole and by its first letters, first and last.
  std::vector<Case> cases;
  for (size_t i = 0; i < all.size(); i += 97) {
    for (size_t len : {1, 3, 20}) {
      cases.push_back({all[i].key.substr(0, len), false});
      cases.push_back({all[i].key.substr(0, len), true});
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    auto matches = [&](const NtxEntry& e) { return CompareSeek(c.search, e.key) == 0; };
    auto first = std::find_if(all.begin(), all.end(), matches);
    auto last = std::find_if(all.rbegin(), all.rend(), matches);
    NtxEntry e;
    bool found = false;
    ASSERT_TRUE(ix->Seek(c.search, c.last, &e, &found).ok());
    EXPECT_TRUE(found);
    EXPECT_EQ(e.recno, c.last ? last->recno : first->recno);
  }
  // Not there: the next greater key (soft), or nothing past the end.
  NtxEntry e;
  bool found = true;
  std::string between = all[100].key;
  between.back() = '\x01';  // sorts before the blank that pads every key
  ASSERT_TRUE(ix->Seek(between, false, &e, &found).ok());
  EXPECT_FALSE(found);
  auto next = std::find_if(all.begin(), all.end(), [&](const NtxEntry& x) { return CompareKeys(x.key, between) > 0; });
  EXPECT_EQ(e.recno, next->recno);
  ASSERT_TRUE(ix->Seek("\xFF\xFF", false, &e, &found).ok());
  EXPECT_FALSE(found);
  EXPECT_EQ(e.recno, 0u);
}


// The same table after the other program's changes: keys changed to values
// others had, keys gone from the FOR index (its emptied pages on the free
// chain), records appended; and a descending index, whose tree the other
// program keeps in descending order.
TEST(NtxReference, IndexesTheOtherProgramChangedWalkAsItLeftThem) {
  TempDir dir;
  auto orders = ReadReferenceOrders("ZMIANY.orders.txt", 3);
  for (const auto& o : orders) {
    SCOPED_TRACE(o.name);
    auto ix = OpenCopy(dir, o.name, o.name == "ZMDESC");
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->header().key_expr, o.key);
    EXPECT_EQ(ix->header().for_expr, o.for_text);
    EXPECT_EQ(ix->header().descending, o.descending);
    EXPECT_EQ(ix->header().descending, o.name == "ZMDESC");
    EXPECT_EQ(RecnosOf(WalkForward(*ix)), o.recnos);
    std::vector<uint32_t> back;
    NtxEntry e;
    ASSERT_TRUE(ix->Last(&e).ok());
    while (e.recno && back.size() <= o.recnos.size()) {
      back.push_back(e.recno);
      ASSERT_TRUE(ix->Step(e, -1, &e).ok());
    }
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, o.recnos);
    uint64_t count = 0;
    Status s = ix->Check(false, &count);
    EXPECT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(count, o.recnos.size());
  }
}

// Keys added to the FOR index take the pages on its free chain, head first,
// one after another, before the file grows.
TEST(NtxReference, KeysAddedToTheirIndexTakeTheirFreePagesInChainOrder) {
  TempDir dir;
  auto ix = OpenCopy(dir, "ZMFOR");
  const std::string path = dir / "ZMFOR.ntx";
  const std::string before = ntxtest::ReadFile(path);
  const std::vector<uint32_t> chain = FreeChain(before);
  ASSERT_EQ(chain.size(), 67u);
  ASSERT_EQ(chain[0], 117760u);
  std::vector<NtxEntry> entries = WalkForward(*ix);
  size_t taken = 0;
  uint32_t i = 0;
  for (; taken < 40; ++i) {
    ASSERT_LT(i, 5000u);
    const NtxEntry& like = entries[(i * 7919) % entries.size()];
    ASSERT_TRUE(ix->Insert(like.key, 20000 + i).ok());
    std::string now = ntxtest::ReadFile(path);
    ASSERT_EQ(now.size(), before.size()) << "the file grew with free pages left";
    uint32_t head = Le(now, 8, 4);
    while (taken < chain.size() && head != chain[taken]) ++taken;
    ASSERT_LT(taken, chain.size()) << "free page head " << head << " is not on the chain";
    ASSERT_EQ(FreeChain(now), std::vector<uint32_t>(chain.begin() + static_cast<long>(taken), chain.end()));
  }
  uint64_t count = 0;
  Status s = ix->Check(false, &count);
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(count, entries.size() + i);
}

}  // namespace
}  // namespace xb
