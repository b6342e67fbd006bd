#include "xbase/ntx_builder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xbase/error.h"
#include "xbase/fileio.h"

namespace xb {
namespace {

// Pages are written in chunks of this size.
constexpr size_t kWriteChunk = 1 << 20;

}  // namespace

NtxBuilder::NtxBuilder(int fd, NtxHeader header)
    : fd_(fd), header_(std::move(header)), first_slot_(2 + 2 * (header_.max_keys + size_t{1})) {
  // The pages are written over those the file has (much cheaper than
  // freeing them and finding them again when an index is built anew), and
  // Finish cuts what is left beyond. Until Finish writes the header, the
  // file has none: a build that fails leaves no index that looks sound.
  char blank[kNtxPageSize] = {};
  WriteAt(0, blank, kNtxPageSize);
  buffer_.reserve(kWriteChunk + kNtxPageSize);
}

NtxBuilder::Level& NtxBuilder::LevelAt(size_t level) {
  while (levels_.size() <= level) {
    Level lv;
    // An empty page: no entries, every slot in its place.
    lv.page.assign(kNtxPageSize, 0);
    for (unsigned i = 0; i <= header_.max_keys; ++i)
      PutU16(lv.page.data() + 2 + 2 * i, static_cast<uint16_t>(first_slot_ + i * header_.item_size));
    levels_.push_back(std::move(lv));
  }
  return levels_[level];
}

void NtxBuilder::Add(const char* key, uint32_t recno) { Push(0, key, recno, 0); }

void NtxBuilder::Push(size_t level, const char* key, uint32_t recno, uint32_t child) {
  const int max = header_.max_keys;
  for (;;) {
    Level& lv = LevelAt(level);
    char* item = Item(lv, lv.count);
    PutU32(item, child);
    if (lv.count < max) {
      PutU32(item + 4, recno);
      std::memcpy(item + 8, key, header_.key_size);
      ++lv.count;
      return;
    }
    // Full: the entry's left subtree closes this page (in its last slot),
    // and the entry goes up.
    child = WritePage(lv, true);
    lv.count = 0;
    ++level;
  }
}

uint32_t NtxBuilder::WritePage(Level& lv, bool keep_copy) {
  uint32_t offset = next_page_++ * kNtxPageSize;
  PutU16(lv.page.data(), static_cast<uint16_t>(lv.count));
  buffer_.append(lv.page.data(), kNtxPageSize);
  if (keep_copy) {
    lv.has_prev = true;
    lv.prev_offset = offset;
    lv.prev = lv.page;
  }
  if (buffer_.size() >= kWriteChunk) FlushBuffer();
  return offset;
}

void NtxBuilder::WriteAt(uint64_t offset, const char* data, size_t n) {
  while (n > 0 && status_.ok()) {
    ssize_t w = pwrite(fd_, data, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      status_ = Status::Error(EG_WRITE, "Write error", NtxOsError(errno));
      return;
    }
    data += w;
    n -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
}

void NtxBuilder::FlushBuffer() {
  WriteAt(buffer_offset_, buffer_.data(), buffer_.size());
  buffer_offset_ += buffer_.size();
  buffer_.clear();
}

// The last page of a level holds fewer than half the keys: it shares with the
// full page written before it. The separator between the two is the last entry
// of the lowest non-empty level above.
void NtxBuilder::Balance(size_t level) {
  const size_t ks = header_.key_size;
  const int max = header_.max_keys;
  Level& lv = levels_[level];
  size_t up = level + 1;
  while (levels_[up].count == 0) ++up;  // a level above always holds the separator
  char* sep = Item(levels_[up], levels_[up].count - 1);

  NtxPage prev(lv.prev.data(), header_.key_size);
  const int total = max + 1 + lv.count;
  const int left = total / 2;
  const int right = total - 1 - left;

  // The new right page: the previous page's entries after `left`, the old
  // separator, then this page's own entries.
  std::vector<char> keys(static_cast<size_t>(right) * ks);
  std::vector<uint32_t> recnos(right), children(max + 1, 0);
  int n = 0;
  for (int i = left + 1; i < max; ++i, ++n) {
    std::memcpy(keys.data() + n * ks, prev.Key(i).data(), ks);
    recnos[n] = prev.RecNo(i);
    children[n] = prev.Child(i);
  }
  std::memcpy(keys.data() + n * ks, sep + 8, ks);
  recnos[n] = GetU32(sep + 4);
  children[n] = prev.Child(max);
  ++n;
  for (int i = 0; i < lv.count; ++i, ++n) {
    const char* item = Item(lv, i);
    std::memcpy(keys.data() + n * ks, item + 8, ks);
    recnos[n] = GetU32(item + 4);
    children[n] = GetU32(item);
  }
  children[n] = GetU32(Item(lv, lv.count));

  // The entry at `left` becomes the separator; the previous page keeps its
  // first `left` entries (its slot `left` now ends it as its rightmost subtree).
  std::memcpy(sep + 8, prev.Key(left).data(), ks);
  PutU32(sep + 4, prev.RecNo(left));
  PutU16(lv.prev.data(), static_cast<uint16_t>(left));

  // The page's own entries keep their slots and move up by the entries
  // coming in, which take the slots set free, as other programs lay it out.
  const int moved = right - lv.count;
  std::vector<uint16_t> slot_of(max + 1);
  for (int i = 0; i <= max; ++i) slot_of[i] = static_cast<uint16_t>(i);
  for (int i = lv.count; i >= 0; --i) std::swap(slot_of[i], slot_of[i + moved]);

  EncodeNtxPage(lv.page.data(), header_, right, children.data(), recnos.data(), keys.data(), slot_of.data());
  lv.count = right;
  lv.balanced = true;
}

Status NtxBuilder::Finish() {
  LevelAt(0);
  std::vector<std::pair<uint32_t, const std::vector<char>*>> rewrites;
  for (size_t level = 0; level < levels_.size(); ++level) {
    Level& lv = levels_[level];
    bool top = level + 1 == levels_.size();
    if (!top && lv.count < header_.half_keys && lv.has_prev) {
      Balance(level);
      rewrites.emplace_back(lv.prev_offset, &lv.prev);
    }
    if (!lv.balanced) {
      // Past the last subtree offset, nothing of the pages written before.
      char* end = Item(lv, lv.count) + 4;
      std::memset(end, 0, lv.page.data() + kNtxPageSize - end);
    }
    uint32_t offset = WritePage(lv, false);
    if (top) {
      header_.root = offset;
    } else {
      Level& above = levels_[level + 1];
      PutU32(Item(above, above.count), offset);
    }
  }
  FlushBuffer();
  for (auto& [offset, page] : rewrites) WriteAt(offset, page->data(), kNtxPageSize);
  header_.free_page = 0;
  char head[kNtxPageSize];
  header_.EncodeTo(head);
  WriteAt(0, head, kNtxPageSize);
  if (status_.ok() && !SetFileSize(fd_, static_cast<off_t>(next_page_) * kNtxPageSize))
    status_ = Status::Error(EG_WRITE, "Write error", NtxOsError(errno));
  return status_;
}

}  // namespace xb
