/*
 * Converts between NTX header and key pages and their fields, checks pages read from disk, and
 * works out per-key-size limits. Make derives item_size, max_keys and half_keys from the key size.
 * EncodeTo writes the first 12 bytes through EncodeVolatileTo, then the fixed fields and the
 * NUL-bounded expression texts. DecodeFrom reverses this and answers EG_CORRUPTION on any
 * inconsistent field. NtxPage::Check is meant to run on a raw page before its accessors are used,
 * and EncodeNtxPage lays a page out, optionally placing items in other slots.
 */
#include "xbase/ntx_format.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "xbase/error.h"
#include "xbase/files.h"

namespace xb {
namespace {

Status Corrupt(const std::string& what) { return Status::Error(EG_CORRUPTION, "Index corrupted: " + what); }

// Stops at the first NUL or at max, so a field with no terminator gives max bytes and nothing past
// the field is read.
std::string CString(const char* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return std::string(p, n);
}

}  // namespace

int NtxOsError(int err) noexcept { return WinErrorFromErrno(err); }

size_t NtxMemoryBound() noexcept {
  const char* text = std::getenv("QORADM_INDEX_MEMORY");
  if (!text || !*text) return kNtxMemoryDefault;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(text, &end, 10);
  // Rejects text with no digits, values that overflow, and a leading minus, which strtoull would
  // otherwise accept and negate.
  if (end == text || errno != 0 || text[0] == '-') return kNtxMemoryDefault;
  // A bare number means megabytes: "6" gives 6 << 20 bytes and "512K" gives 512 << 10 = 524288.
  int shift = 20;
  if (*end == 'K' || *end == 'k') {
    shift = 10;
    ++end;
  } else if (*end == 'M' || *end == 'm') {
    ++end;
  }
  if (*end != 0) return kNtxMemoryDefault;
  // Capping n keeps the shift of up to 20 bits from overflowing size_t.
  if (n > (SIZE_MAX >> 21)) n = SIZE_MAX >> 21;  // more than any machine has
  size_t bytes = static_cast<size_t>(n) << shift;
  // Small results, including 0, are raised to kNtxMemoryLeast.
  return bytes < kNtxMemoryLeast ? kNtxMemoryLeast : bytes;
}

int NtxMaxKeys(int key_size) noexcept {
  // (max + 1) slots of key_size + 8 bytes and as many 2-byte offsets after
  // the 2-byte count fit in a page.
  int fit = static_cast<int>((kNtxPageSize - 2) / static_cast<unsigned>(key_size + 10)) - 1;
  return fit & ~1;
}

NtxHeader NtxHeader::Make(std::string key_expr, std::string for_expr, int key_size, int decimals,
                          bool unique, bool descending) {
  NtxHeader h;
  h.signature = for_expr.empty() ? kNtxSignature : kNtxSignatureFor;
  h.version = 1;
  h.key_size = static_cast<uint16_t>(key_size);
  h.item_size = static_cast<uint16_t>(key_size + 8);
  h.decimals = static_cast<uint16_t>(decimals);
  h.max_keys = static_cast<uint16_t>(NtxMaxKeys(key_size));
  h.half_keys = static_cast<uint16_t>(h.max_keys / 2);
  h.key_expr = std::move(key_expr);
  h.for_expr = std::move(for_expr);
  h.unique = unique;
  h.descending = descending;
  return h;
}

void NtxHeader::EncodeVolatileTo(char* out) const {
  PutU16(out, signature);
  PutU16(out + 2, version);
  PutU32(out + 4, root);
  PutU32(out + 8, free_page);
}

void NtxHeader::EncodeTo(char* page) const {
  // Zeroing first, and copying at most size - 1 bytes of each text, leaves every expression
  // NUL-terminated and every unused byte zero.
  std::memset(page, 0, kNtxPageSize);
  EncodeVolatileTo(page);
  PutU16(page + 12, item_size);
  PutU16(page + 14, key_size);
  PutU16(page + 16, decimals);
  PutU16(page + 18, max_keys);
  PutU16(page + 20, half_keys);
  std::memcpy(page + kNtxKeyExprOffset, key_expr.data(), std::min(key_expr.size(), kNtxKeyExprSize - 1));
  page[kNtxUniqueOffset] = unique ? 1 : 0;
  page[kNtxDescendOffset] = descending ? 1 : 0;
  std::memcpy(page + kNtxForOffset, for_expr.data(), std::min(for_expr.size(), kNtxForSize - 1));
}

void NtxHeader::DecodeVolatileFrom(const char* in) noexcept {
  signature = GetU16(in);
  version = GetU16(in + 2);
  root = GetU32(in + 4);
  free_page = GetU32(in + 8);
}

Status NtxHeader::DecodeFrom(const char* page, size_t n) {
  if (n < kNtxPageSize) return Corrupt("the header is shorter than a page");
  DecodeVolatileFrom(page);
  item_size = GetU16(page + 12);
  key_size = GetU16(page + 14);
  decimals = GetU16(page + 16);
  max_keys = GetU16(page + 18);
  half_keys = GetU16(page + 20);
  if (signature != kNtxSignature && signature != kNtxSignatureFor && signature != 3)
    return Corrupt("not an index file (signature " + std::to_string(signature) + ")");
  if (key_size == 0 || key_size > kNtxMaxKeySize) return Corrupt("key size " + std::to_string(key_size));
  if (item_size != key_size + 8) return Corrupt("item size does not match the key size");
  // The count word plus max_keys + 1 offsets and items must fit. For key_size 10 and 50 keys: 2 +
  // 51 * 20 = 1022, within 1024.
  size_t need = 2 + (static_cast<size_t>(max_keys) + 1) * (2 + item_size);
  if (max_keys < 2 || need > kNtxPageSize) return Corrupt("keys per page do not fit the key size");
  if (half_keys == 0 || half_keys > max_keys / 2 + 1) return Corrupt("half page count");
  if (root == 0 || root % kNtxPageSize != 0) return Corrupt("root page offset");
  if (decimals > key_size) return Corrupt("decimals");
  key_expr = CString(page + kNtxKeyExprOffset, kNtxKeyExprSize);
  unique = page[kNtxUniqueOffset] != 0;
  descending = page[kNtxDescendOffset] != 0;
  for_expr = CString(page + kNtxForOffset, kNtxForSize);
  if (key_expr.empty()) return Corrupt("no key expression");
  return Status::OK();
}

Status NtxPage::Check(const char* raw, const NtxHeader& h, uint32_t page_offset) {
  auto where = [&] { return " in page at " + std::to_string(page_offset); };
  unsigned count = GetU16(raw);
  if (count > h.max_keys) return Corrupt("key count " + std::to_string(count) + where());
  // A slot must lie past the offset array, measured here by this page's count + 1 entries.
  unsigned first_item = 2 + 2 * (count + 1);
  bool leaf = false;
  for (unsigned i = 0; i <= count; ++i) {
    unsigned slot = GetU16(raw + 2 + 2 * i);
    if (slot < first_item || slot + h.item_size > kNtxPageSize) return Corrupt("item offset" + where());
    uint32_t child = GetU32(raw + slot);
    // Slot 0's subtree offset decides leaf or branch. In a leaf the rightmost slot (i == count) is
    // not checked. In a branch every offset, the rightmost too, must be nonzero, page-aligned and
    // not the page itself.
    if (i == 0) leaf = child == 0;
    if (leaf) {
      if (i < count && child != 0) return Corrupt("leaf and branch mixed" + where());
    } else if (child == 0 || child % kNtxPageSize != 0 || child == page_offset) {
      return Corrupt("subtree offset" + where());
    }
  }
  return Status::OK();
}

void EncodeNtxPage(char* page, const NtxHeader& h, int count, const uint32_t* children,
                   const uint32_t* recnos, const char* keys, const uint16_t* slot_of) {
  std::memset(page, 0, kNtxPageSize);
  PutU16(page, static_cast<uint16_t>(count));
  unsigned first = 2 + 2 * (h.max_keys + 1u);
  // Position i goes to slot_of[i] when a map is given, else to slot i. Every offset entry is
  // filled, unused slots included.
  auto slot = [&](unsigned i) { return first + (slot_of ? slot_of[i] : i) * h.item_size; };
  for (unsigned i = 0; i <= h.max_keys; ++i) PutU16(page + 2 + 2 * i, static_cast<uint16_t>(slot(i)));
  for (int i = 0; i < count; ++i) {
    char* item = page + slot(i);
    PutU32(item, children[i]);
    PutU32(item + 4, recnos[i]);
    std::memcpy(item + 8, keys + static_cast<size_t>(i) * h.key_size, h.key_size);
  }
  // Slot count holds only the rightmost subtree offset; its record number and key bytes stay zero.
  PutU32(page + slot(count), children[count]);
}

}  // namespace xb
