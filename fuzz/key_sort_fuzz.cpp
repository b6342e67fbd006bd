// Arbitrary keys for the index build's sort: the order is the stable order by
// weight whatever the key size, stride and number of threads, and the sort
// reads nothing past the slack the buffer must have after its last key.
// Byte 0 chooses the key size, byte 1 the stride, the threads and whether
// the keys are repeated into a set large enough for the threaded sort.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "xbase/index_key.h"
#include "xbase/key_sort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t key = 1 + data[0] % 48;
  const size_t stride = key + (data[1] & 7);
  const unsigned threads = 1 + ((data[1] >> 3) & 3);
  const bool many = data[1] & 0x20;
  data += 2;
  size -= 2;
  uint32_t n = static_cast<uint32_t>(size / key);
  if (n == 0) return 0;
  // Repeated, every copy with its last byte changed, up past the count
  // from which threads share the work.
  const uint32_t copies = many ? (70000 + n - 1) / n : 1;
  const uint32_t total = n * copies;
  // Exactly the bytes the keys need and the slack, so that a read past them
  // is caught.
  const size_t bytes = static_cast<size_t>(total) * stride + xb::kKeySortSlack;
  std::unique_ptr<char[]> keys(new char[bytes]);
  std::memset(keys.get(), 0xA5, bytes);
  for (uint32_t c = 0; c < copies; ++c)
    for (uint32_t i = 0; i < n; ++i) {
      char* k = keys.get() + static_cast<size_t>(c * n + i) * stride;
      std::memcpy(k, data + static_cast<size_t>(i) * key, key);
      if (c) k[key - 1] = static_cast<char>(k[key - 1] ^ (c & 0xFF));
    }

  std::vector<uint32_t> got = xb::SortKeys(keys.get(), key, stride, total, threads);
  if (got.size() != total) __builtin_trap();
  auto at = [&](uint32_t p) { return std::string_view(keys.get() + static_cast<size_t>(p) * stride, key); };
  // Stable by weight: each next key is greater, or equal at a later position.
  std::vector<bool> seen(total);
  for (uint32_t i = 0; i < total; ++i) {
    if (got[i] >= total || seen[got[i]]) __builtin_trap();
    seen[got[i]] = true;
    if (i == 0) continue;
    int c = xb::CompareKeys(at(got[i - 1]), at(got[i]));
    if (c > 0 || (c == 0 && got[i - 1] > got[i])) __builtin_trap();
  }
  return 0;
}
