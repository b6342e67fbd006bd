// Sorting the keys of an index build. The keys are weighted (ToWeights in
// index_key.h), so they order by plain bytes, and held one after another in
// one buffer; the sort gives the order of their positions, equal keys in the
// order of their positions (the order they were read in, record order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xb {

// Sorts the n keys of `size` bytes at keys (key i at keys + i * size). The
// buffer must have kKeySortSlack readable bytes past the last key. threads:
// how many threads may share the work (0: as many as the machine has, at
// most a few); the result does not depend on it.
constexpr size_t kKeySortSlack = 8;
std::vector<uint32_t> SortWeightedKeys(const char* keys, size_t size, uint32_t n, unsigned threads = 0);

}  // namespace xb
