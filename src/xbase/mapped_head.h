// The first bytes of a file read through a shared mapping of its first page:
// for a header read again before every call on a shared file (the index's
// change counter, under the tree lock), a load from memory in place of a read
// call, the same bytes a read would give.
//
// Only on local file systems, where a mapping and a read see another
// program's write the moment it is made; on a network share (whose client
// may keep mapped pages longer than it keeps read data) Map declines and the
// caller reads the file as before. A file cut to nothing by another program
// while it is mapped would fault the load (SIGBUS); Copy catches that and
// answers false, as a short read.
#pragma once

#include <cstddef>

namespace xb {

class MappedHead {
 public:
  MappedHead() = default;
  ~MappedHead();
  MappedHead(const MappedHead&) = delete;
  MappedHead& operator=(const MappedHead&) = delete;

  // Maps the first page of fd (open for reading) when its file system keeps
  // mappings and reads alike; false when it does not or the mapping fails.
  bool Map(int fd) noexcept;
  bool mapped() const noexcept { return page_ != nullptr; }
  // Copies the first n bytes (n at most kBytes) into out; false when the
  // file no longer reaches into its first page.
  bool Copy(char* out, size_t n) const noexcept;

  static constexpr size_t kBytes = 4096;

 private:
  const char* page_ = nullptr;
};

}  // namespace xb
