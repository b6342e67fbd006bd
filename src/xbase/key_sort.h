// Sorting the keys of an index build. The keys are held one after another
// in one buffer, as they will be stored; they order byte by byte by weight
// (CompareKeys in index_key.h). The sort gives the order of their positions,
// equal keys in the order of their positions (the order they were read in,
// record order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xb {

// The buffer of keys must have kKeySortSlack readable bytes past the last key.
constexpr size_t kKeySortSlack = 8;

// Sorts the n keys of `size` bytes at keys, key i at keys + i * stride (the
// bytes between keys, when stride > size, are the caller's). threads: how
// many threads may share the work (0: as the machine has, at most a few);
// the result does not depend on it.
std::vector<uint32_t> SortKeys(const char* keys, size_t size, size_t stride, uint32_t n, unsigned threads = 0);

}  // namespace xb
