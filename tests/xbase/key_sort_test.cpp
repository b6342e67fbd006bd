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

// The order the sort must give: by bytes, equal keys by position.
std::vector<uint32_t> Reference(const std::vector<char>& keys, size_t size, uint32_t n) {
  std::vector<uint32_t> r(n);
  for (uint32_t i = 0; i < n; ++i) r[i] = i;
  std::stable_sort(r.begin(), r.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(keys.data() + a * size, keys.data() + b * size, size) < 0;
  });
  return r;
}

// Every run length the sort treats differently (a few keys, a few hundred,
// many), key sizes not a multiple of eight, long shared prefixes, many equal
// keys and bytes across the whole range: the order is the stable byte order.
TEST(KeySort, GivesTheStableByteOrder) {
  struct Case {
    const char* what;
    size_t size;
    uint32_t n;
    int alphabet;       // distinct byte values drawn from
    size_t shared;      // leading bytes the same in every key
  } cases[] = {
      {"empty", 10, 0, 256, 0},         {"one", 10, 1, 256, 0},
      {"one byte keys", 1, 5000, 256, 0}, {"few", 13, 23, 3, 0},
      {"hundreds", 20, 300, 4, 0},        {"many equal", 9, 20000, 2, 0},
      {"long prefix", 48, 30000, 10, 30}, {"odd size", 21, 50000, 256, 5},
      {"all equal", 16, 4000, 1, 0},      {"high bytes", 7, 10000, 256, 0},
      {"wide", 250, 3000, 2, 200},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> keys(c.size * c.n + kKeySortSlack, '\x55');
    for (uint32_t i = 0; i < c.n; ++i)
      for (size_t j = 0; j < c.size; ++j)
        keys[i * c.size + j] = j < c.shared ? 'K' : static_cast<char>(255 - rng() % c.alphabet);
    for (unsigned threads : {1u, 0u, 3u}) EXPECT_EQ(SortWeightedKeys(keys.data(), c.size, c.n, threads),
                                                    Reference(keys, c.size, c.n)) << threads;
  }
}

// The weighted bytes a record key writes are those of the plain key mapped
// through the weights; a date that is not plainly valid is refused.
TEST(KeySort, RecordKeysWriteTheKeyAndItsWeights) {
  // Record: flag, NAME C 6, DATA D 8.
  RecordKey key({{1, 6, RecordKeyPart::kUpper}, {7, 8, RecordKeyPart::kDtos}, {1, 6, RecordKeyPart::kText}});
  ASSERT_EQ(key.size(), 20u);
  struct Case {
    std::string record;
    const char* plain;  // nullptr: refused
  } cases[] = {
      {" " + Cp852("żółw ą") + "20240228", "\xBD\xE0\x9D" "W \xA4" "20240228"},
      {" abc   " "        ", "ABC           "},
      {" abc   " "20240230", nullptr},
      {" abc   " "2024013 ", nullptr},
      {" abc   " "20241301", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string plain(20, '?'), weighted(20, '?');
    bool ok = key.Write(c.record.data(), plain.data());
    EXPECT_EQ(key.WriteWeighted(c.record.data(), weighted.data()), ok);
    if (!c.plain) {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    std::string want = std::string(c.plain) + c.record.substr(1, 6);
    EXPECT_EQ(plain, want);
    std::string w(20, '\0');
    ToWeights(want.data(), w.data(), 20);
    EXPECT_EQ(weighted, w);
  }
}

}  // namespace
}  // namespace xb
