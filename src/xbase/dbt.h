// The DBT memo file (dBASE III form): 512-byte blocks; block 0 is the header
// whose first 4 bytes (little-endian) hold the next free block; a memo is
// its text followed by 0x1A 0x1A, starting at a block boundary, and a memo
// field of the DBF holds its first block number.
//
// Writing takes the memo file's lock (one byte at offset 0, bounded wait) in
// a shared table. A new text goes to new blocks at the end, so that the
// record that still points to the old text (committed, seen by others,
// kept when the writer dies before its record is written) keeps it whole;
// only blocks the caller wrote itself since may be rewritten in place.
// Reading never changes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/fileio.h"
#include "xbase/status.h"

namespace xb {

constexpr size_t kDbtBlockSize = 512;
constexpr char kDbtTerminator = 0x1A;  // written twice after the text
// A memo read from a damaged file stops here rather than swallowing memory.
constexpr size_t kMaxMemoLength = 64u << 20;

class DbtHeader {
 public:
  uint32_t next_free = 1;

  void EncodeTo(char out[kDbtBlockSize]) const;
  Status DecodeFrom(const char* data, size_t size);
};

class DbtFile {
 public:
  // Writes an empty memo file (header only), replacing what is there;
  // *made, when given, is the new file's identity.
  static Status Create(const std::string& path, FileIdentity* made = nullptr);
  // An empty memo file made only where none stands or, with over_empty,
  // over one that holds its header alone (as found under its lock); another
  // is refused as EG_CREATE with os code 80, and one that cannot be opened
  // to look at it as its open was (EACCES: 5); either is left as it is.
  static Status CreateNew(const std::string& path, bool over_empty, FileIdentity* made = nullptr);
  // Writes an empty memo into the file at path, which is already there.
  static Status CreateIn(const std::string& path);
  // Opens the memo file of a table; the flock share mode follows the table's.
  static Status Open(const std::string& path, bool shared, bool readonly, std::unique_ptr<DbtFile>* out);
  ~DbtFile();  // Close(), its error ignored
  // Closes the file (its lock goes with it). A close(2) that fails is
  // EG_WRITE as a failed write: over NFS it is where a write-back that
  // could not be made is reported. The file is closed all the same.
  Status Close();

  // The memo starting at block (0: empty). EG_CORRUPTION for a block past
  // the end of the file.
  Status Read(uint32_t block, std::string* out) const;
  // Stores text as the memo that was at old_block (0: none); *block gets
  // where it now starts (0 for an empty text). Text is cut at a 0x1A byte,
  // which the format cannot hold. in_place: old_block may be overwritten
  // when the text fits it (no committed record points there).
  Status Write(uint32_t old_block, std::string_view text, uint32_t* block, bool in_place = false);
  // Back to an empty memo file (ZAP).
  Status Zap();
  // Puts what Write and Zap wrote on the disk (fdatasync; nothing when they
  // wrote nothing since); EG_WRITE as for a failed write. Once a sync has
  // failed every later one fails as it did: the kernel reports a write-back
  // error once and answers the next sync of the writes it lost with
  // success.
  Status Sync();

  const std::string& path() const noexcept { return path_; }
  int fd() const noexcept { return fd_; }

 private:
  DbtFile() = default;
  Status MemoLength(uint32_t block, size_t* len) const;

  int fd_ = -1;
  bool shared_ = false;
  bool readonly_ = false;
  bool unsynced_ = false;  // written since the last Sync
  int sync_failed_ = 0;    // the errno of a failed Sync, from then on
  std::string path_;
};

}  // namespace xb
