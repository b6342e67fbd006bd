// The on-disk structures of an NTX index: the header page and the key pages.
//
// An NTX file is a sequence of 1024-byte pages. Page 0 is the header; the
// others hold the B-tree. A key page starts with the count of its keys and an
// array of max_keys + 1 offsets (within the page) of its item slots; slot i
// holds the page offset of the subtree left of key i, the record number and
// the key bytes. Slot `count` holds only the rightmost subtree. Leaves have 0
// for every subtree offset. Integers are little-endian.
//
// Decoding checks what a damaged file could get wrong (offsets outside the
// file or the page, a count above the maximum, a key size that does not match
// the header) and answers EG_CORRUPTION; nothing here reads past a buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "xbase/status.h"

namespace xb {

constexpr uint32_t kNtxPageSize = 1024;
// The one byte locked to read (read lock) or change (write lock) the tree:
// past any real data, where other xBase programs lock it too.
constexpr int64_t kNtxLockOffset = 1'000'000'000;
// Signatures: a plain index, and one with a FOR condition.
constexpr uint16_t kNtxSignature = 6;
constexpr uint16_t kNtxSignatureFor = 7;
// Header layout.
constexpr size_t kNtxKeyExprOffset = 22;
constexpr size_t kNtxKeyExprSize = 256;  // 22..277, NUL-terminated
constexpr size_t kNtxUniqueOffset = 278;
constexpr size_t kNtxDescendOffset = 280;
constexpr size_t kNtxForOffset = 282;
constexpr size_t kNtxForSize = kNtxPageSize - kNtxForOffset;  // NUL-terminated
// The first 12 bytes (signature, change counter, root, free list) are what a
// change rewrites and what readers compare to see whether their pages are stale.
constexpr size_t kNtxVolatileHeaderSize = 12;
// Key sizes an index may have (each page must hold at least two keys).
constexpr int kNtxMaxKeySize = 256;

// Keys a page holds for a key size: the most that fit with their offsets and
// the extra slot for the rightmost subtree, made even so that half is exact.
int NtxMaxKeys(int key_size) noexcept;

struct NtxHeader {
  uint16_t signature = kNtxSignature;
  uint16_t version = 1;     // change counter
  uint32_t root = 0;        // page offset of the root
  uint32_t free_page = 0;   // page offset of the first free page, 0 when none
  uint16_t item_size = 0;   // key size + 8
  uint16_t key_size = 0;
  uint16_t decimals = 0;
  uint16_t max_keys = 0;
  uint16_t half_keys = 0;
  std::string key_expr;
  bool unique = false;
  bool descending = false;
  std::string for_expr;

  // A header for a new index; the sizes follow from key_size.
  static NtxHeader Make(std::string key_expr, std::string for_expr, int key_size, int decimals,
                        bool unique, bool descending);

  // Writes the whole header page (kNtxPageSize bytes).
  void EncodeTo(char* page) const;
  // Writes the first kNtxVolatileHeaderSize bytes.
  void EncodeVolatileTo(char* out) const;
  // Reads a header page; n is the bytes available. EG_CORRUPTION when it is
  // not a header this engine can use.
  Status DecodeFrom(const char* page, size_t n);
  // Reads the first kNtxVolatileHeaderSize bytes into this header.
  void DecodeVolatileFrom(const char* in) noexcept;
};

// A key page as read from the file, checked once on decoding; the accessors
// then trust it. Does not own the header.
class NtxPage {
 public:
  // Checks the raw page against the header: the count, every slot offset
  // within the page, every subtree offset page-aligned and past the header,
  // leaves and branches told apart by the first subtree offset.
  static Status Check(const char* raw, const NtxHeader& h, uint32_t page_offset);

  NtxPage() = default;
  NtxPage(const char* raw, uint16_t key_size) noexcept { Assign(raw, key_size); }
  void Assign(const char* raw, uint16_t key_size) noexcept {
    std::memcpy(raw_, raw, kNtxPageSize);
    key_size_ = key_size;
  }

  int Count() const noexcept { return U16(0); }
  bool IsLeaf() const noexcept { return Child(0) == 0; }
  uint32_t Child(int i) const noexcept { return U32(Slot(i)); }
  uint32_t RecNo(int i) const noexcept { return U32(Slot(i) + 4); }
  std::string_view Key(int i) const noexcept { return {raw_ + Slot(i) + 8, key_size_}; }
  const char* raw() const noexcept { return raw_; }

 private:
  uint16_t Slot(int i) const noexcept { return U16(2 + 2 * i); }
  uint16_t U16(size_t at) const noexcept {
    return static_cast<uint16_t>(static_cast<unsigned char>(raw_[at]) |
                                 (static_cast<unsigned char>(raw_[at + 1]) << 8));
  }
  uint32_t U32(size_t at) const noexcept {
    uint32_t v;
    std::memcpy(&v, raw_ + at, 4);
    return v;  // little-endian host
  }

  char raw_[kNtxPageSize] = {};
  uint16_t key_size_ = 0;
};

// Writes a key page in the usual layout: offsets in slot order, unused slots
// zero. keys holds count * key_size bytes; children count + 1 entries (all 0
// for a leaf); recnos count entries. slot_of, when given, is the slot (0 ..
// max_keys) each position's item is written to, else position i uses slot i.
void EncodeNtxPage(char* page, const NtxHeader& h, int count, const uint32_t* children,
                   const uint32_t* recnos, const char* keys, const uint16_t* slot_of = nullptr);

// The memory an open index may keep its pages in between calls (an index
// build sorts its keys in twice that; past it in runs that are merged): the
// environment's QORADM_INDEX_MEMORY in megabytes ("512K": in kilobytes),
// else kNtxMemoryDefault. Read on every call, so a change holds for the
// indexes opened and built after it.
constexpr size_t kNtxMemoryDefault = size_t{6} << 20;
constexpr size_t kNtxMemoryLeast = size_t{16} << 10;
size_t NtxMemoryBound() noexcept;

// The Windows error number reported for an errno of the index files.
int NtxOsError(int err) noexcept;

inline void PutU16(char* p, uint16_t v) noexcept {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
inline void PutU32(char* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }
inline uint16_t GetU16(const char* p) noexcept {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
inline uint32_t GetU32(const char* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace xb
