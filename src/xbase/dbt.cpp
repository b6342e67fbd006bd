/*
 * Reads and writes memo texts in a file of 512-byte blocks whose first block holds, little-endian
 * in its first four bytes, the number of the next free block. Open checks that header and keeps
 * the descriptor. Read scans from a block to the first 0x1A byte. Write either reuses the old
 * memo's blocks when asked to and the text fits, or appends at the header's next-free block and
 * then advances the header, all under a one-byte range lock when the table is shared. Zap
 * truncates back to the header, and Sync flushes whatever Write or Zap left unsynced.
 */
#include "xbase/dbt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "xbase/error.h"
#include "xbase/fileio.h"
#include "xbase/lock.h"

namespace xb {
namespace {

// Writers leave the next-free block at most one past the file's last block
// (the last memo's block is not padded). Further out is damage: new memos
// then go to the end of the file instead of after a hole.
constexpr uint64_t kMaxNextFreeBeyondEnd = 8;


}  // namespace

// Zeroes the whole block so that only the first four bytes carry data; a default header holds 1,
// the block right after itself.
void DbtHeader::EncodeTo(char out[kDbtBlockSize]) const {
  std::memset(out, 0, kDbtBlockSize);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((next_free >> (8 * i)) & 0xFF);
}

Status DbtHeader::DecodeFrom(const char* data, size_t size) {
  // A file shorter than four bytes, such as an empty one, has no next-free field to read.
  if (size < 4) return Status::Error(EG_CORRUPTION, "Corruption detected: memo file too short for its header");
  const auto* u = reinterpret_cast<const unsigned char*>(data);
  // The top byte is widened before the shift so that a byte of 0x80 or more does not shift into
  // the sign of a plain int.
  next_free = u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
  return Status::OK();
}

namespace {

// A header-only file, one block long, whose next free block is 1.
std::string EmptyMemo() {
  std::string block(kDbtBlockSize, '\0');
  DbtHeader().EncodeTo(block.data());
  return block;
}

}  // namespace

Status DbtFile::Create(const std::string& path, FileIdentity* made) { return CreateWholeFile(path, EmptyMemo(), made); }

Status DbtFile::CreateNew(const std::string& path, bool over_empty, FileIdentity* made) {
  return over_empty ? CreateWholeFileOverSmall(path, EmptyMemo(), kDbtBlockSize, made)
                    : CreateWholeNewFile(path, EmptyMemo(), made);
}

Status DbtFile::CreateIn(const std::string& path) { return WriteWholeInto(path, EmptyMemo()); }

Status DbtFile::Open(const std::string& path, bool shared, bool readonly, std::unique_ptr<DbtFile>* out) {
  int fd = -1;
  // The last argument asks for exclusive use, so it is the inverse of shared.
  Status s = OpenTableFile(path, (readonly ? O_RDONLY : O_RDWR) | O_CLOEXEC, !shared, &fd);
  if (!s.ok()) return s;
  std::unique_ptr<DbtFile> f(new DbtFile);
  f->fd_ = fd;
  f->shared_ = shared;
  f->readonly_ = readonly;
  f->path_ = path;
  char head[4];
  size_t got = 0;
  // Reading the header here rejects a damaged file at open; on any early return f's destructor
  // closes fd.
  if (!PreadAll(fd, head, sizeof head, 0, &got)) return OsError(EG_READ, "Read error", path);
  DbtHeader h;
  s = h.DecodeFrom(head, got);
  if (!s.ok()) return s.WithFile(path);
  *out = std::move(f);
  return Status::OK();
}

DbtFile::~DbtFile() { (void)Close(); }

Status DbtFile::Close() {
  // fd_ is cleared before close(2), so a second Close or the destructor never closes the same
  // number again, even after a failed close.
  if (fd_ < 0) return Status::OK();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return OsError(EG_WRITE, "Write error", path_);
  return Status::OK();
}

Status DbtFile::Read(uint32_t block, std::string* out) const {
  out->clear();
  // Block 0 is the empty memo and needs no read.
  if (block == 0) return Status::OK();
  struct stat st;
  if (fstat(fd_, &st) != 0) return OsError(EG_READ, "Read error", path_);
  uint64_t off = static_cast<uint64_t>(block) * kDbtBlockSize;
  if (off >= static_cast<uint64_t>(st.st_size))
    return Status::Error(EG_CORRUPTION, "Corruption detected: memo block " + std::to_string(block) +
                                            " past the end of the memo file", 0, path_);
  char buf[4096];
  for (;;) {
    size_t got = 0;
    if (!PreadAll(fd_, buf, sizeof buf, static_cast<off_t>(off), &got)) return OsError(EG_READ, "Read error", path_);
    // The first single 0x1A ends the memo; the second one written after it is never looked at.
    const void* end = std::memchr(buf, kDbtTerminator, got);
    if (end) {
      out->append(buf, static_cast<const char*>(end) - buf);
      return Status::OK();
    }
    out->append(buf, got);
    // No terminator before the end of the file: the memo is what is there.
    if (got < sizeof buf) return Status::OK();
    // Checked once per 4096-byte chunk, so a file with no terminator is refused after 64 MiB of
    // text.
    if (out->size() >= kMaxMemoLength)
      return Status::Error(EG_CORRUPTION, "Corruption detected: memo without an end", 0, path_);
    off += got;
  }
}

Status DbtFile::MemoLength(uint32_t block, size_t* len) const {
  std::string text;
  // The length is set even when Read fails; callers must test the returned status before using it.
  Status s = Read(block, &text);
  *len = text.size();
  return s;
}

Status DbtFile::Write(uint32_t old_block, std::string_view text, uint32_t* block, bool in_place) {
  if (readonly_) return Status::Error(EG_READONLY, "Write to a read-only memo file", 0, path_);
  if (const void* cut = std::memchr(text.data(), kDbtTerminator, text.size()))
    text = text.substr(0, static_cast<const char*>(cut) - text.data());
  // An empty text takes no lock and writes nothing; the old blocks stay as they were.
  if (text.empty()) {
    *block = 0;
    return Status::OK();
  }
  // Text plus two terminators, rounded up to blocks: 510 bytes need 1 block, 511 bytes need 2.
  const uint64_t need = (text.size() + 2 + kDbtBlockSize - 1) / kDbtBlockSize;
  std::vector<char> data(text.begin(), text.end());
  data.push_back(kDbtTerminator);
  data.push_back(kDbtTerminator);

  if (shared_ && !LockRangeWait(fd_, kDbtLockOffset, 1, LockWaitSeconds()))
    return Status::Error(EG_LOCK, "Lock error: memo file busy", 0, path_);
  // Releases the lock on every return after this point, including the error returns.
  struct Unlock {
    const DbtFile* f;
    ~Unlock() {
      if (f->shared_) UnlockRange(f->fd_, kDbtLockOffset, 1);
    }
  } unlock{this};

  uint32_t at = 0;
  if (old_block != 0 && in_place) {
    size_t old_len = 0;
    // The old memo's blocks, counted as any writer leaves them (one 0x1A at least).
    if (MemoLength(old_block, &old_len).ok() && need <= (old_len + 1 + kDbtBlockSize - 1) / kDbtBlockSize)
      at = old_block;
  }
  bool append = at == 0;
  DbtHeader h;
  if (append) {
    char head[4];
    size_t got = 0;
    if (!PreadAll(fd_, head, sizeof head, 0, &got)) return OsError(EG_READ, "Read error", path_);
    Status s = h.DecodeFrom(head, got);
    if (!s.ok()) return s.WithFile(path_);
    struct stat st;
    if (fstat(fd_, &st) != 0) return OsError(EG_READ, "Read error", path_);
    // File size rounded up to whole blocks: 1030 bytes give 3.
    uint64_t in_file = (static_cast<uint64_t>(st.st_size) + kDbtBlockSize - 1) / kDbtBlockSize;
    if (in_file < 1) in_file = 1;
    uint64_t next = h.next_free;
    // Never below what the file holds (a writer that died before updating
    // the header), never far beyond it (a damaged header).
    if (next < in_file || next > in_file + kMaxNextFreeBeyondEnd) next = in_file;
    // Block numbers are stored in 32 bits, so the memo's last block must stay below UINT32_MAX.
    if (next + need > UINT32_MAX) return Status::Error(EG_WRITE, "Write error: memo file full", 0, path_);
    at = static_cast<uint32_t>(next);
    h.next_free = static_cast<uint32_t>(next + need);
  }
  // Set before the write, so a later Sync also covers a write that fails partway.
  unsynced_ = true;
  // The memo goes in before the header is advanced; if the process dies in between, the header
  // lags the file and the check above skips past the orphaned blocks.
  if (!PwriteAll(fd_, data.data(), data.size(), static_cast<off_t>(at) * kDbtBlockSize))
    return OsError(EG_WRITE, "Write error", path_);
  if (append) {
    char head[4];
    // Only the four header bytes are written, leaving the rest of block 0 as it is.
    for (int i = 0; i < 4; ++i) head[i] = static_cast<char>((h.next_free >> (8 * i)) & 0xFF);
    if (!PwriteAll(fd_, head, sizeof head, 0)) return OsError(EG_WRITE, "Write error", path_);
  }
  *block = at;
  return Status::OK();
}

Status DbtFile::Zap() {
  if (readonly_) return Status::Error(EG_READONLY, "Write to a read-only memo file", 0, path_);
  char block[kDbtBlockSize];
  DbtHeader h;
  h.EncodeTo(block);
  unsynced_ = true;
  // Truncation comes first, so the file ends up exactly one header block long.
  if (!SetFileSize(fd_, 0) || !PwriteAll(fd_, block, kDbtBlockSize, 0))
    return OsError(EG_WRITE, "Write error", path_);
  return Status::OK();
}

Status DbtFile::Sync() { return SyncWrites(fd_, &unsynced_, &sync_failed_, path_); }

}  // namespace xb
