// Sorting the keys of an index build. The keys are held one after another
// in one buffer, as they will be stored; they order byte by byte by weight
// (CompareKeys in index_key.h). The sort gives the order of their positions,
// equal keys in the order of their positions (the order they were read in,
// record order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace xb {

// Memory for the large buffers of a build, straight from the system and in
// huge pages where it gives them: fewer page faults, and fewer misses of the
// address cache over tens of megabytes read out of order. Pages never
// touched cost nothing. Small buffers come from the heap. Throws
// std::bad_alloc when refused.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  explicit LargeBuffer(size_t bytes);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& o) noexcept { swap(o); }
  LargeBuffer& operator=(LargeBuffer&& o) noexcept {
    swap(o);
    return *this;
  }
  void swap(LargeBuffer& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
  }
  char* data() const noexcept { return data_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;  // as mapped; 0 for a small buffer from the heap
};

// Threads an index build may share its work among, at most `most`: as many
// CPUs as the machine has that the load of the last minute leaves free, at
// least one. On a busy machine (a terminal server with many users) helper
// threads would wait for a CPU at every step they share, and one thread
// alone is quicker.
unsigned BuildThreads(unsigned most) noexcept;

// The buffer of keys must have kKeySortSlack readable bytes past the last key.
constexpr size_t kKeySortSlack = 8;

// Sorts the n keys of `size` bytes at keys, key i at keys + i * stride (the
// bytes between keys, when stride > size, are the caller's). threads: how
// many threads may share the work (0: BuildThreads of a few);
// the result does not depend on it.
std::vector<uint32_t> SortKeys(const char* keys, size_t size, size_t stride, uint32_t n, unsigned threads = 0);

// The memory a sort works in, kept from one sort to the next (of the runs of
// one build), so that each does not map (and the system clear) it anew.
struct KeySortSpace {
  LargeBuffer items, tmp;
  size_t capacity = 0;  // items each buffer holds
  std::vector<uint32_t> order;
};
// As SortKeys, working in space; the order in space->order.
void SortKeysIn(const char* keys, size_t size, size_t stride, uint32_t n, KeySortSpace* space, unsigned threads = 0);

}  // namespace xb
