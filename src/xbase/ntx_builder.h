// Writes a whole NTX file bottom-up from its entries in key order, as other
// xBase programs lay out a freshly created index: pages filled to the
// maximum and numbered in the order they are completed (a branch page right
// after the last of its children), and at the end the last page of each
// level, when less than half full, evened out with the page before it.
//
// Building is a separate class from the live tree (ntx_tree.h): it never
// reads the file and writes each page once (the evened-out pages twice).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/ntx_format.h"
#include "xbase/status.h"

namespace xb {

class NtxBuilder {
 public:
  // Writes into fd (open read-write, owned by the caller) from offset 0,
  // over what the file holds; Finish cuts the file to what the index needs. header gives the key size and texts;
  // its root is set by Finish.
  NtxBuilder(int fd, NtxHeader header);
  NtxBuilder(const NtxBuilder&) = delete;
  NtxBuilder& operator=(const NtxBuilder&) = delete;

  // Adds the next entry: key_size bytes, entries ascending by key (by weight)
  // and, among equal keys, by record number. The caller leaves out the
  // entries a UNIQUE index does not keep.
  void Add(const char* key, uint32_t recno);
  // Writes the remaining pages and the header. The first write error, if any.
  Status Finish();

  const NtxHeader& header() const noexcept { return header_; }
  uint32_t PageCount() const noexcept { return next_page_ - 1; }

 private:
  // The page of a level being filled, as it will be written: its entries
  // are written straight into their slots (position i in slot i).
  struct Level {
    int count = 0;
    std::vector<char> page;          // kNtxPageSize
    bool balanced = false;           // the page was laid out anew by Balance
    bool has_prev = false;           // a full page of this level was written
    uint32_t prev_offset = 0;
    std::vector<char> prev;          // that page as written
  };

  Level& LevelAt(size_t level);
  char* Item(Level& lv, int i) const noexcept { return lv.page.data() + first_slot_ + i * header_.item_size; }
  void Push(size_t level, const char* key, uint32_t recno, uint32_t child);
  uint32_t WritePage(Level& lv, bool keep_copy);
  void Balance(size_t level);
  void WriteAt(uint64_t offset, const char* data, size_t n);
  void FlushBuffer();

  int fd_;
  NtxHeader header_;
  std::vector<Level> levels_;
  size_t first_slot_;          // offset of slot 0 in a page
  uint32_t next_page_ = 1;
  std::string buffer_;         // pages not yet written, in file order
  uint64_t buffer_offset_ = kNtxPageSize;
  Status status_;
};

}  // namespace xb
