#include "xbase/key_sort.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "xbase/index_key.h"

namespace xb {

LargeBuffer::LargeBuffer(size_t bytes) {
  constexpr size_t kHuge = 2u << 20;
  if (bytes < kHuge) {
    // Small: from the heap (size_ stays 0).
    data_ = static_cast<char*>(std::malloc(bytes ? bytes : 1));
    if (!data_) throw std::bad_alloc();
    return;
  }
  // Mapped a huge page larger, then cut to whole huge pages at a huge page
  // boundary.
  size_t want = (bytes + kHuge - 1) / kHuge * kHuge;
  void* p = mmap(nullptr, want + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  char* raw = static_cast<char*>(p);
  char* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kHuge - 1) / kHuge * kHuge);
  if (start > raw) munmap(raw, static_cast<size_t>(start - raw));
  size_t tail = static_cast<size_t>(raw + want + kHuge - (start + want));
  if (tail) munmap(start + want, tail);
#ifdef MADV_HUGEPAGE
  madvise(start, want, MADV_HUGEPAGE);
#endif
  data_ = start;
  size_ = want;
}

LargeBuffer::~LargeBuffer() {
  if (size_) munmap(data_, size_);
  else std::free(data_);
}

namespace {

// A key during sorting: eight of its bytes from the depth being sorted, as
// the number their weights make, and its position.
struct Item {
  uint64_t chunk;
  uint32_t pos;
  uint32_t unused;
};

// Below this many keys a run is sorted by comparing whole keys; below
// kRadixFrom by comparing the chunks; from there by a radix sort.
constexpr size_t kCompareBelow = 24;
constexpr size_t kRadixFrom = 384;
// Fewer keys than this are sorted by one thread.
constexpr uint32_t kThreadedFrom = 1u << 14;
constexpr unsigned kMaxThreads = 4;

// Runs fn(t) for t = 0 .. threads-1, t = 0 on the calling thread (and any
// the system would not start a thread for).
template <typename Fn>
void Parallel(unsigned threads, const Fn& fn) {
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  unsigned t = 1;
  try {
    for (; t < threads; ++t) helpers.emplace_back([&fn, t] { fn(t); });
  } catch (const std::system_error&) {
  }
  for (; t < threads; ++t) fn(t);
  fn(0);
  for (auto& h : helpers) h.join();
}

// Part t of threads of the range [0, n).
inline size_t PartBegin(size_t n, unsigned t, unsigned threads) { return n * t / threads; }

class Sorter {
 public:
  Sorter(const char* keys, size_t size, size_t stride)
      : keys_(reinterpret_cast<const unsigned char*>(keys)), size_(size), stride_(stride), to_(WeightTable()) {}

  // The weights of the eight bytes of key pos from depth d as one number,
  // the first the highest; past the key's end zero.
  uint64_t Chunk(uint32_t pos, size_t d) const noexcept {
    const unsigned char* p = keys_ + static_cast<size_t>(pos) * stride_ + d;
    const size_t m = size_ - d;
    if (m >= 8) {
      return (uint64_t{to_[p[0]]} << 56) | (uint64_t{to_[p[1]]} << 48) | (uint64_t{to_[p[2]]} << 40) |
             (uint64_t{to_[p[3]]} << 32) | (uint64_t{to_[p[4]]} << 24) | (uint64_t{to_[p[5]]} << 16) |
             (uint64_t{to_[p[6]]} << 8) | uint64_t{to_[p[7]]};
    }
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < m ? to_[p[i]] : 0);
    return v;
  }

  void FillChunks(Item* a, size_t n, size_t d) const noexcept {
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(keys_ + static_cast<size_t>(a[i + kAhead].pos) * stride_ + d);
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
    SortEqualRuns(a, tmp, n, d);
  }

  // Each run of equal chunks at d by the bytes after them.
  void SortEqualRuns(Item* a, Item* tmp, size_t n, size_t d) const {
    if (d + 8 >= size_) return;
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && a[j].chunk == a[i].chunk) ++j;
      if (j - i > 1) Sort(a + i, tmp + i, j - i, d + 8, false);
      i = j;
    }
  }

  // Least significant byte first, each pass stable; bytes that are the same
  // in every chunk are passed over.
  static void Radix(Item* a, Item* tmp, size_t n) {
    uint32_t counts[8 * 256] = {};
    for (size_t i = 0; i < n; ++i) {
      uint64_t c = a[i].chunk;
      for (int b = 0; b < 8; ++b) ++counts[b * 256 + ((c >> (8 * b)) & 0xFF)];
    }
    Item* src = a;
    Item* dst = tmp;
    for (int b = 0; b < 8; ++b) {
      uint32_t* c = counts + b * 256;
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

 private:
  // Compares the keys at positions x and y from depth d by weight.
  bool Less(uint32_t x, uint32_t y, size_t d) const noexcept {
    const unsigned char* p = keys_ + static_cast<size_t>(x) * stride_;
    const unsigned char* q = keys_ + static_cast<size_t>(y) * stride_;
    size_t i = d;
    for (; i + 8 <= size_; i += 8) {
      uint64_t u, v;
      std::memcpy(&u, p + i, 8);
      std::memcpy(&v, q + i, 8);
      if (u != v) {
        static_assert(std::endian::native == std::endian::little, "the lowest bits are the first byte");
        size_t at = i + static_cast<size_t>(__builtin_ctzll(u ^ v)) / 8;
        return to_[p[at]] < to_[q[at]];
      }
    }
    for (; i < size_; ++i)
      if (p[i] != q[i]) return to_[p[i]] < to_[q[i]];
    return false;
  }

  // Insertion sort on the whole rest of the keys; stable.
  void CompareSort(Item* a, size_t n, size_t d) const noexcept {
    for (size_t i = 0; i < n; ++i) __builtin_prefetch(keys_ + static_cast<size_t>(a[i].pos) * stride_ + d);
    for (size_t i = 1; i < n; ++i) {
      Item x = a[i];
      size_t j = i;
      while (j > 0 && Less(x.pos, a[j - 1].pos, d)) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = x;
    }
  }

  const unsigned char* keys_;
  size_t size_;
  size_t stride_;
  const unsigned char* to_;
};

// The threaded sort: the keys are split by the first byte of weight in
// which they differ, stably, each thread splitting its own part; then the
// groups are sorted each by one thread, the largest first.
void SortThreaded(const Sorter& s, size_t size, Item*& items, Item*& tmp, size_t n, unsigned threads) {
  // Depth where the chunks differ, and their first byte that differs (0
  // the lowest); all keys equal: already in order.
  size_t d = 0;
  int byte = -1;
  for (;;) {
    std::vector<uint64_t> differ(threads, 0);  // bits in which each part's chunks differ from the first
    const uint64_t first = d > 0 ? s.Chunk(items[0].pos, d) : items[0].chunk;
    Parallel(threads, [&](unsigned t) {
      size_t b = PartBegin(n, t, threads), e = PartBegin(n, t + 1, threads);
      if (d > 0) s.FillChunks(items + b, e - b, d);
      uint64_t acc = 0;
      for (size_t i = b; i < e; ++i) acc |= items[i].chunk ^ first;
      differ[t] = acc;
    });
    uint64_t all = 0;
    for (uint64_t x : differ) all |= x;
    if (all) {
      byte = (63 - __builtin_clzll(all)) / 8;
      break;
    }
    d += 8;
    if (d >= size) return;
  }
  const int shift = 8 * byte;
  std::vector<std::array<uint32_t, 256>> counts(threads);
  Parallel(threads, [&](unsigned t) {
    size_t b = PartBegin(n, t, threads), e = PartBegin(n, t + 1, threads);
    auto& c = counts[t];
    c.fill(0);
    for (size_t i = b; i < e; ++i) ++c[(items[i].chunk >> shift) & 0xFF];
  });

  // Where each part's items of each value go: after every smaller value,
  // and after the same value of the parts before.
  std::array<uint32_t, 257> starts{};
  {
    uint32_t at = 0;
    for (int v = 0; v < 256; ++v) {
      starts[v] = at;
      for (unsigned t = 0; t < threads; ++t) {
        uint32_t c = counts[t][v];
        counts[t][v] = at;
        at += c;
      }
    }
    starts[256] = at;
  }
  Parallel(threads, [&](unsigned t) {
    size_t b = PartBegin(n, t, threads), e = PartBegin(n, t + 1, threads);
    auto& c = counts[t];
    for (size_t i = b; i < e; ++i) tmp[c[(items[i].chunk >> shift) & 0xFF]++] = items[i];
  });
  std::swap(items, tmp);

  std::vector<std::pair<uint32_t, uint32_t>> groups;  // begin, size
  for (int v = 0; v < 256; ++v)
    if (starts[v + 1] - starts[v] > 1) groups.emplace_back(starts[v], starts[v + 1] - starts[v]);
  std::stable_sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  std::atomic<size_t> next{0};
  Parallel(threads, [&](unsigned) {
    for (size_t g; (g = next.fetch_add(1)) < groups.size();) {
      auto [b, len] = groups[g];
      s.Sort(items + b, tmp + b, len, d, true);
    }
  });
}

}  // namespace

unsigned BuildThreads(unsigned most) noexcept {
  unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  double load = 0;
  if (getloadavg(&load, 1) == 1) {
    const double spare = static_cast<double>(cpus) - load;
    cpus = spare < 1 ? 1 : static_cast<unsigned>(spare);
  }
  return std::max(1u, std::min(most, cpus));
}

void SortKeysIn(const char* keys, size_t size, size_t stride, uint32_t n, KeySortSpace* space, unsigned threads) {
  std::vector<uint32_t>& out = space->order;
  out.resize(n);
  if (n == 0) return;
  if (n < kThreadedFrom) threads = 1;  // a small sort asks nothing of the machine's load
  else if (threads == 0) threads = BuildThreads(kMaxThreads);
  Sorter s(keys, size, stride);
  if (space->capacity < n) {
    space->items = LargeBuffer();
    space->tmp = LargeBuffer();
    space->items = LargeBuffer(n * sizeof(Item));
    space->tmp = LargeBuffer(n * sizeof(Item));
    space->capacity = n;
  }
  Item* items = reinterpret_cast<Item*>(space->items.data());
  Item* tmp = reinterpret_cast<Item*>(space->tmp.data());
  Parallel(threads, [&](unsigned t) {
    for (size_t i = PartBegin(n, t, threads), e = PartBegin(n, t + 1, threads); i < e; ++i)
      items[i] = {s.Chunk(static_cast<uint32_t>(i), 0), static_cast<uint32_t>(i), 0};
  });
  if (threads == 1) s.Sort(items, tmp, n, 0, true);
  else SortThreaded(s, size, items, tmp, n, threads);
  Parallel(threads, [&](unsigned t) {
    for (size_t i = PartBegin(n, t, threads), e = PartBegin(n, t + 1, threads); i < e; ++i) out[i] = items[i].pos;
  });
}

std::vector<uint32_t> SortKeys(const char* keys, size_t size, size_t stride, uint32_t n, unsigned threads) {
  KeySortSpace space;
  SortKeysIn(keys, size, stride, n, &space, threads);
  return std::move(space.order);
}

}  // namespace xb
