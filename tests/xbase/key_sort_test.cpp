// Sorting the weighted keys of an index build, and keys read straight from
// record bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "xbase/cp852.h"
#include "xbase/index_key.h"
#include "xbase/key_sort.h"

namespace xb {
namespace {

// The order the sort must give: by weight, equal keys by position.
std::vector<uint32_t> Reference(const std::vector<char>& keys, size_t size, uint32_t n) {
  std::vector<uint32_t> r(n);
  for (uint32_t i = 0; i < n; ++i) r[i] = i;
  std::stable_sort(r.begin(), r.end(), [&](uint32_t a, uint32_t b) {
    return CompareKeys({keys.data() + a * size, size}, {keys.data() + b * size, size}) < 0;
  });
  return r;
}

// Every run length the sort treats differently (a few keys, a few hundred,
// many, enough for threads), key sizes not a multiple of eight, long shared
// prefixes, many equal keys and bytes across the whole range: the order is
// the stable order by weight, whatever the number of threads.
TEST(KeySort, GivesTheStableOrderByWeight) {
  struct Case {
    const char* what;
    size_t size;
    uint32_t n;
    int alphabet;       // distinct byte values drawn from
    size_t shared;      // leading bytes the same in every key
  } cases[] = {
      {"empty", 10, 0, 256, 0},            {"one", 10, 1, 256, 0},
      {"one byte keys", 1, 5000, 256, 0},  {"few", 13, 23, 3, 0},
      {"hundreds", 20, 300, 4, 0},         {"many equal", 9, 20000, 2, 0},
      {"long prefix", 48, 100000, 10, 30}, {"odd size", 21, 70000, 256, 5},
      {"all equal", 16, 70000, 1, 0},      {"high bytes", 7, 10000, 256, 0},
      {"wide", 250, 3000, 2, 200},         {"two values", 12, 80000, 2, 11},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> keys(c.size * c.n + kKeySortSlack, '\x55');
    for (uint32_t i = 0; i < c.n; ++i)
      for (size_t j = 0; j < c.size; ++j)
        keys[i * c.size + j] = j < c.shared ? 'K' : static_cast<char>(255 - rng() % c.alphabet);
    std::vector<uint32_t> want = Reference(keys, c.size, c.n);
    for (unsigned threads : {1u, 0u, 3u}) EXPECT_EQ(SortKeys(keys.data(), c.size, c.size, c.n, threads), want) << threads;
    // The same keys with other bytes between them, which play no part.
    const size_t stride = c.size + 5;
    std::vector<char> spaced(stride * c.n + kKeySortSlack, '\0');
    for (uint32_t i = 0; i < c.n; ++i) {
      std::memcpy(spaced.data() + i * stride, keys.data() + i * c.size, c.size);
      for (size_t j = c.size; j < stride; ++j) spaced[i * stride + j] = static_cast<char>(rng());
    }
    EXPECT_EQ(SortKeys(spaced.data(), c.size, stride, c.n), want);
  }
}

// A record key writes the field bytes as stored, upper-cased and dates as
// they are; a date that is not plainly valid is refused.
TEST(KeySort, RecordKeysWriteTheKeyFromTheRecord) {
  // Record: flag, NAME C 6, DATA D 8.
  RecordKey key({{1, 6, RecordKeyPart::kUpper}, {7, 8, RecordKeyPart::kDtos}, {1, 6, RecordKeyPart::kText}});
  ASSERT_EQ(key.size(), 20u);
  struct Case {
    std::string record;
    const char* upper;  // nullptr: refused
  } cases[] = {
      {" " + Cp852("żółw ą") + "20240228", "\xBD\xE0\x9D" "W \xA4" "20240228"},
      {" abc   " "        ", "ABC           "},
      {" abc   " "20240230", nullptr},
      {" abc   " "2024013 ", nullptr},
      {" abc   " "20241301", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string out(20, '?');
    bool ok = key.Write(c.record.data(), out.data());
    EXPECT_EQ(ok, c.upper != nullptr);
    if (ok && c.upper) {
      EXPECT_EQ(out, std::string(c.upper) + c.record.substr(1, 6));
    }
  }
  // Every byte in every place of a long field upper-cases as UPPER() does.
  RecordKey wide({{1, 37, RecordKeyPart::kUpper}});
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    std::string rec(38, ' ');
    bool high = i % 2;
    for (char& ch : rec) ch = static_cast<char>(high ? rng() % 256 : 32 + rng() % 96);
    std::string out(37, '?');
    ASSERT_TRUE(wide.Write(rec.data(), out.data()));
    ASSERT_EQ(out, Upper(rec.substr(1))) << i;
  }
}

}  // namespace
}  // namespace xb
