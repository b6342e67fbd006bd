#include "xbase/key_sort.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace xb {
namespace {

// A key during sorting: eight of its bytes from the depth being sorted, as
// one number, and its position.
struct Item {
  uint64_t chunk;
  uint32_t pos;
  uint32_t unused;
};

// Below this many keys a run is sorted by comparing whole keys; below
// kRadixFrom by comparing the chunks; above it by a radix sort.
constexpr size_t kCompareBelow = 24;
constexpr size_t kRadixFrom = 384;

class Sorter {
 public:
  Sorter(const char* keys, size_t size) : keys_(keys), size_(size) {}

  // The eight bytes of key pos from depth d, big-endian, past the key's end
  // zero.
  uint64_t Chunk(uint32_t pos, size_t d) const noexcept {
    uint64_t v;
    std::memcpy(&v, keys_ + static_cast<size_t>(pos) * size_ + d, 8);
    v = __builtin_bswap64(v);
    size_t left = size_ - d;
    if (left < 8) v &= ~uint64_t{0} << (8 * (8 - left));
    return v;
  }

  void FillChunks(Item* a, size_t n, size_t d) const noexcept {
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(keys_ + static_cast<size_t>(a[i + kAhead].pos) * size_ + d);
      a[i].chunk = Chunk(a[i].pos, d);
    }
  }

  // Sorts a run of keys equal in their first d bytes, held in position
  // order; tmp has room for n items. The chunks at d are filled when
  // `filled`.
  void Sort(Item* a, Item* tmp, size_t n, size_t d, bool filled) const {
    if (n < 2 || d >= size_) return;
    if (n < kCompareBelow) {
      CompareSort(a, n, d);
      return;
    }
    if (!filled) FillChunks(a, n, d);
    if (n < kRadixFrom) {
      std::sort(a, a + n, [](const Item& x, const Item& y) {
        return x.chunk != y.chunk ? x.chunk < y.chunk : x.pos < y.pos;
      });
    } else {
      Radix(a, tmp, n);
    }
    if (d + 8 >= size_) return;
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && a[j].chunk == a[i].chunk) ++j;
      if (j - i > 1) Sort(a + i, tmp + i, j - i, d + 8, false);
      i = j;
    }
  }

 private:
  // Insertion sort on the whole rest of the keys; stable.
  void CompareSort(Item* a, size_t n, size_t d) const noexcept {
    const size_t rest = size_ - d;
    for (size_t i = 1; i < n; ++i) {
      Item x = a[i];
      const char* kx = keys_ + static_cast<size_t>(x.pos) * size_ + d;
      size_t j = i;
      while (j > 0 && std::memcmp(keys_ + static_cast<size_t>(a[j - 1].pos) * size_ + d, kx, rest) > 0) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = x;
    }
  }

  // Least significant byte first, each pass stable; bytes that are the same
  // in every chunk are passed over.
  static void Radix(Item* a, Item* tmp, size_t n) {
    std::vector<uint32_t> counts(8 * 256, 0);
    for (size_t i = 0; i < n; ++i) {
      uint64_t c = a[i].chunk;
      for (int b = 0; b < 8; ++b) ++counts[b * 256 + ((c >> (8 * b)) & 0xFF)];
    }
    Item* src = a;
    Item* dst = tmp;
    for (int b = 0; b < 8; ++b) {
      uint32_t* c = counts.data() + b * 256;
      if (std::any_of(c, c + 256, [n](uint32_t x) { return x == n; })) continue;
      uint32_t sum = 0;
      for (int v = 0; v < 256; ++v) {
        uint32_t x = c[v];
        c[v] = sum;
        sum += x;
      }
      const int shift = 8 * b;
      for (size_t i = 0; i < n; ++i) dst[c[(src[i].chunk >> shift) & 0xFF]++] = src[i];
      std::swap(src, dst);
    }
    if (src != a) std::memcpy(a, src, n * sizeof(Item));
  }

  const char* keys_;
  size_t size_;
};

}  // namespace

std::vector<uint32_t> SortWeightedKeys(const char* keys, size_t size, uint32_t n, unsigned threads) {
  (void)threads;
  std::vector<uint32_t> out(n);
  if (n == 0) return out;
  Sorter s(keys, size);
  std::vector<Item> items(n), tmp(n);
  for (uint32_t i = 0; i < n; ++i) items[i] = {s.Chunk(i, 0), i, 0};
  s.Sort(items.data(), tmp.data(), n, 0, true);
  for (uint32_t i = 0; i < n; ++i) out[i] = items[i].pos;
  return out;
}

}  // namespace xb
