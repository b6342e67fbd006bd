#include "xbase/ntx_builder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xbase/error.h"

namespace xb {
namespace {

// Pages are written in chunks of this size.
constexpr size_t kWriteChunk = 1 << 20;

}  // namespace

NtxBuilder::NtxBuilder(int fd, NtxHeader header) : fd_(fd), header_(std::move(header)) {
  // The pages are written over those the file has (much cheaper than
  // freeing them and finding them again when an index is built anew), and
  // Finish cuts what is left beyond. Until Finish writes the header, the
  // file has none: a build that fails leaves no index that looks sound.
  char blank[kNtxPageSize] = {};
  WriteAt(0, blank, kNtxPageSize);
  buffer_.reserve(kWriteChunk + kNtxPageSize);
}

void NtxBuilder::Add(const char* key, uint32_t recno) { Push(0, key, recno, 0); }

void NtxBuilder::Push(size_t level, const char* key, uint32_t recno, uint32_t child) {
  const int max = header_.max_keys;
  const size_t ks = header_.key_size;
  for (;;) {
    if (level == levels_.size()) {
      Level lv;
      lv.keys.resize(max * ks);
      lv.recnos.resize(max);
      lv.children.assign(max + 1, 0);
      levels_.push_back(std::move(lv));
    }
    Level& lv = levels_[level];
    if (lv.count < max) {
      std::memcpy(lv.keys.data() + lv.count * ks, key, ks);
      lv.recnos[lv.count] = recno;
      lv.children[lv.count] = child;
      ++lv.count;
      return;
    }
    // Full: the entry's left subtree closes this page, and the entry goes up.
    lv.children[max] = child;
    child = WritePage(lv, true);
    lv.count = 0;
    ++level;
  }
}

uint32_t NtxBuilder::WritePage(Level& lv, bool keep_copy) {
  uint32_t offset = next_page_++ * kNtxPageSize;
  size_t at = buffer_.size();
  buffer_.resize(at + kNtxPageSize);
  EncodeNtxPage(buffer_.data() + at, header_, lv.count, lv.children.data(), lv.recnos.data(), lv.keys.data(),
                lv.slot_of.empty() ? nullptr : lv.slot_of.data());
  if (keep_copy) {
    lv.has_prev = true;
    lv.prev_offset = offset;
    lv.prev.assign(buffer_.data() + at, buffer_.data() + at + kNtxPageSize);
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
  Level& parent = levels_[up];
  char* sep_key = parent.keys.data() + (parent.count - 1) * ks;
  uint32_t& sep_rec = parent.recnos[parent.count - 1];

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
  std::memcpy(keys.data() + n * ks, sep_key, ks);
  recnos[n] = sep_rec;
  children[n] = prev.Child(max);
  ++n;
  for (int i = 0; i < lv.count; ++i, ++n) {
    std::memcpy(keys.data() + n * ks, lv.keys.data() + i * ks, ks);
    recnos[n] = lv.recnos[i];
    children[n] = lv.children[i];
  }
  children[n] = lv.children[lv.count];

  // The entry at `left` becomes the separator; the previous page keeps its
  // first `left` entries (its slot `left` now ends it as its rightmost subtree).
  std::memcpy(sep_key, prev.Key(left).data(), ks);
  sep_rec = prev.RecNo(left);
  PutU16(lv.prev.data(), static_cast<uint16_t>(left));

  // The page's own entries keep their slots and move up by the entries
  // coming in, which take the slots set free, as other programs lay it out.
  const int moved = right - lv.count;
  lv.slot_of.resize(max + 1);
  for (int i = 0; i <= max; ++i) lv.slot_of[i] = static_cast<uint16_t>(i);
  for (int i = lv.count; i >= 0; --i) std::swap(lv.slot_of[i], lv.slot_of[i + moved]);

  std::memcpy(lv.keys.data(), keys.data(), keys.size());
  std::copy(recnos.begin(), recnos.end(), lv.recnos.begin());
  lv.children = std::move(children);
  lv.count = right;
}

Status NtxBuilder::Finish() {
  if (levels_.empty()) {
    Level lv;
    lv.children.assign(1, 0);
    levels_.push_back(std::move(lv));
  }
  std::vector<std::pair<uint32_t, const std::vector<char>*>> rewrites;
  for (size_t level = 0; level < levels_.size(); ++level) {
    Level& lv = levels_[level];
    bool top = level + 1 == levels_.size();
    if (!top && lv.count < header_.half_keys && lv.has_prev) {
      Balance(level);
      rewrites.emplace_back(lv.prev_offset, &lv.prev);
    }
    uint32_t offset = WritePage(lv, false);
    if (top) {
      header_.root = offset;
    } else {
      Level& above = levels_[level + 1];
      above.children[above.count] = offset;
    }
  }
  FlushBuffer();
  for (auto& [offset, page] : rewrites) WriteAt(offset, page->data(), kNtxPageSize);
  header_.free_page = 0;
  char head[kNtxPageSize];
  header_.EncodeTo(head);
  WriteAt(0, head, kNtxPageSize);
  if (status_.ok() && ftruncate(fd_, static_cast<off_t>(next_page_) * kNtxPageSize) != 0)
    status_ = Status::Error(EG_WRITE, "Write error", NtxOsError(errno));
  return status_;
}

}  // namespace xb
