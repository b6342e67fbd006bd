#include "xbase/ntx_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <unordered_set>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/index_key.h"
#include "xbase/lock.h"
#include "xbase/ntx_builder.h"

namespace xb {
namespace {

// Deeper than any real tree (two keys a page would still hold 2^32 entries):
// a path this long means the pages point in a loop.
constexpr size_t kMaxDepth = 40;

uint64_t HeadOf(std::string_view key) noexcept { return KeyHead(WeightTable(), key.data(), key.size()); }

// Whether a link of the free-page chain names a whole page of the file past
// the header.
bool FreePageInFile(uint32_t off, uint64_t file_size) noexcept {
  return off % kNtxPageSize == 0 && off >= kNtxPageSize && uint64_t{off} + kNtxPageSize <= file_size;
}

// The link of a free page to the next one: the subtree offset of its item 0
// (the item the first offset-table entry points at). False when that item
// lies outside the page.
bool FreePageLink(const char* raw, uint32_t* next) noexcept {
  const unsigned slot = GetU16(raw + 2);
  if (slot < 4 || slot + 4 > kNtxPageSize) return false;
  *next = GetU32(raw + slot);
  return true;
}

// The first entry of a page that is not before the target: before(i) holds
// for a leading run of the page's entries and for none after it.
template <typename Before>
int FirstNotBefore(const NtxCachedPage& p, Before before) {
  int lo = 0, hi = p.count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (before(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// A search key as a seek compares it: only its first bytes take part (see
// CompareSeek), so the stored heads are masked to as many bytes. In a
// descending index the heads are stored turned round and so is every
// comparison.
struct SeekProbe {
  std::string_view key;
  uint64_t head;
  uint64_t mask;
  bool descending;
  SeekProbe(std::string_view k, bool desc) noexcept
      : key(k), mask(k.size() >= 8 ? ~uint64_t{0} : k.empty() ? 0 : ~uint64_t{0} << (64 - 8 * k.size())),
        descending(desc) {
    head = (desc ? ~HeadOf(k) : HeadOf(k)) & mask;
  }
  // As CompareSeek(key, key i of p), in the tree's order.
  int Compare(const NtxCachedPage& p, int i) const noexcept {
    uint64_t h = p.head(i) & mask;
    if (h != head) return head < h ? -1 : 1;
    std::string_view k = p.key(i);
    if (key.size() <= k.size() && (key.size() <= 8 || std::memcmp(key.data(), k.data(), key.size()) == 0))
      return 0;  // equal bytes are equal weights
    int c = CompareSeek(key, k);
    return descending ? -c : c;
  }
};

Status Corrupt(const std::string& what) { return Status::Error(EG_CORRUPTION, "Index corrupted: " + what); }

// Open-file-description lock on one byte, retried until the deadline.
bool LockByte(int fd, short type, int64_t offset, int wait_ms) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;  // the usual case, without reading the clock
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  int pause_us = 50;
  for (;;) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    if (pause_us < 5000) pause_us *= 2;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  }
}

void UnlockByte(int fd, int64_t offset) {
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &fl);
}

bool ReadFull(int fd, char* buf, size_t n, uint64_t offset, size_t* got) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return false;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return true;
}

}  // namespace

class NtxIndex::TreeLock {
 public:
  TreeLock(NtxIndex& ix, bool write) : fd_(ix.shared_ ? ix.fd_ : -1) {
    if (fd_ >= 0) ok_ = LockByte(fd_, write ? F_WRLCK : F_RDLCK, kNtxLockOffset, ix.lock_wait_ms_);
  }
  ~TreeLock() {
    if (fd_ >= 0 && ok_) UnlockByte(fd_, kNtxLockOffset);
  }
  bool ok() const noexcept { return ok_; }

 private:
  int fd_;
  bool ok_ = true;
};

NtxIndex::NtxIndex(int fd, std::string path, bool shared, bool readonly)
    : fd_(fd), path_(std::move(path)), shared_(shared), readonly_(readonly), cache_limit_(NtxMemoryBound()) {}

NtxIndex::~NtxIndex() { (void)Close(); }

Status NtxIndex::Close() {
  if (fd_ < 0) return Status::OK();
  const int fd = fd_;
  fd_ = -1;
  // Releases the share lock and any tree lock. The descriptor is gone even
  // when close(2) fails, so it is never closed twice.
  if (::close(fd) == 0) return Status::OK();
  const int err = errno;
  return Status::Error(EG_WRITE, std::string("Write error: ") + std::strerror(err), NtxOsError(err), path_);
}

Status NtxIndex::Open(const std::string& path, bool shared, bool readonly, std::unique_ptr<NtxIndex>* out) {
  // A refused lock gives 32 (NtxOsError of EWOULDBLOCK).
  const LockedOpen o =
      OpenShareLocked(path, (readonly ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0, !shared, /*unlocked_ok=*/false);
  if (o.fd < 0) return Status::Error(EG_OPEN, "Open error", NtxOsError(o.err), path);
  std::unique_ptr<NtxIndex> ix(new NtxIndex(o.fd, path, shared, readonly));
  Status s = ix->LoadHeader();
  if (!s.ok()) return s.WithFile(path);
  *out = std::move(ix);
  return Status::OK();
}

Status NtxIndex::Create(const std::string& path, const NtxHeader& header, bool shared,
                        const std::function<bool(NtxBuilder&)>& build, std::unique_ptr<NtxIndex>* out) {
  const LockedOpen o =
      OpenShareLocked(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644, /*exclusive=*/true, /*unlocked_ok=*/false);
  if (o.fd < 0) return Status::Error(EG_CREATE, "Create error", NtxOsError(o.err), path);
  const int fd = o.fd;
  Status s;
  {
    NtxBuilder builder(fd, header);
    if (build(builder)) {
      s = builder.Finish();
    } else {
      NtxBuilder empty(fd, header);
      s = empty.Finish();
    }
  }
  if (s.ok() && shared && flock(fd, LOCK_SH | LOCK_NB) != 0)
    s = Status::Error(EG_CREATE, "Create error", NtxOsError(errno), path);
  std::unique_ptr<NtxIndex> ix(new NtxIndex(fd, path, shared, false));
  if (s.ok()) s = ix->LoadHeader();
  if (!s.ok()) return s.WithFile(path);
  *out = std::move(ix);
  return Status::OK();
}

Status NtxIndex::LoadHeader() {
  TreeLock lock(*this, false);
  if (!lock.ok()) return Status::Error(EG_LOCK, "Index lock not had in time", 33);
  char page[kNtxPageSize];
  size_t got = 0;
  if (!ReadFull(fd_, page, kNtxPageSize, 0, &got)) return Status::Error(EG_READ, "Read error", NtxOsError(errno));
  Status s = header_.DecodeFrom(page, got);
  if (!s.ok()) return s;
  descending_ = header_.descending;
  std::memcpy(volatile_, page, kNtxVolatileHeaderSize);
  if (shared_) head_map_.Map(fd_);
  struct stat st;
  if (fstat(fd_, &st) == 0) {
    stamp_ = StampOf(st);
    file_size_ = stamp_.size;
  }
  cache_.Shape(header_.key_size, header_.max_keys);
  cursor_valid_ = false;
  free_chain_read_ = false;
  return Status::OK();
}

NtxIndex::FileStamp NtxIndex::StampOf(const struct stat& st) noexcept {
  return {static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
          static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

void NtxIndex::Refresh(bool write) {
  // The change counter has 16 bits: after 65536 changes elsewhere it reads
  // the same again. No program makes that many within kTrustMs (each change
  // takes a lock, page and header writes and an unlock), so an equal counter
  // is trusted when the last call was that recent. After a longer pause (a
  // wait for the user, or the process not scheduled for a while on a busy
  // machine) it is trusted only when the file's size and modification time
  // are also those seen at the last look, so nothing was written since, and
  // the pause was not longer than kTrustMaxMs; else every page is read again.
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  const int64_t now_ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  const int64_t pause_ms = now_ms - checked_ms_;
  checked_ms_ = now_ms;
  char head[kNtxVolatileHeaderSize];
  size_t got = 0;
  if (head_map_.mapped() ? !head_map_.Copy(head, sizeof head)
                         : !ReadFull(fd_, head, sizeof head, 0, &got) || got < sizeof head)
    throw Fault{Status::Error(EG_READ, "Read error", NtxOsError(errno))};
  bool changed = std::memcmp(head, volatile_, sizeof head) != 0;
  if (changed || write || pause_ms > kTrustMs) {
    struct stat st;
    if (fstat(fd_, &st) != 0) throw Fault{Status::Error(EG_READ, "Read error", NtxOsError(errno))};
    const FileStamp now = StampOf(st);
    if (!changed && pause_ms > kTrustMs) changed = pause_ms > kTrustMaxMs || !(now == stamp_);
    stamp_ = now;
    file_size_ = now.size;
  }
  if (changed) {
    std::memcpy(volatile_, head, sizeof head);
    header_.DecodeVolatileFrom(head);
    cache_.Invalidate();
    cursor_valid_ = false;
    free_chain_read_ = false;
    if (header_.root == 0 || header_.root % kNtxPageSize != 0) throw Fault{Corrupt("root page offset")};
  }
}

template <typename F>
Status NtxIndex::Run(bool write, F&& body) {
  if (write && readonly_) return Status::Error(EG_READONLY, "Index opened read-only", 0, path_);
  TreeLock lock(*this, write);
  if (!lock.ok()) return Status::Error(EG_LOCK, "Index lock not had in time", 33, path_);
  if (cache_.bytes() > cache_limit_) cache_.Trim(cache_limit_);
  try {
    if (shared_) Refresh(write);
    body();
    return Status::OK();
  } catch (Fault& f) {
    cursor_valid_ = false;
    free_chain_read_ = false;
    cache_.Clear();
    return f.status.WithFile(path_);
  }
}

NtxCachedPage::Ptr NtxCachedPage::Make(const char* raw, uint16_t key_size, bool descending, int max_keys,
                                       Ptr reuse) {
  // Read from the raw page as NtxPage reads it (the count, then the offset
  // of each item), without copying it first.
  auto item = [raw](int i) { return raw + GetU16(raw + 2 + 2 * i); };
  const int count = GetU16(raw);  // at most max_keys (NtxPage::Check), else a block of its own
  Ptr p;
  if (reuse && count <= max_keys) {
    p = std::move(reuse);
  } else {
    const size_t room = static_cast<size_t>(std::max(count, max_keys));
    void* mem = ::operator new(Bytes(room, key_size), std::align_val_t{alignof(NtxCachedPage)});
    p.reset(new (mem) NtxCachedPage());
  }
  p->count_ = count;
  p->key_size_ = key_size;
  p->leaf_ = GetU32(item(0)) == 0;
  char* out = reinterpret_cast<char*>(p.get() + 1);
  char* children = out + p->children_at();
  char* recnos = out + p->recnos_at();
  char* keys = out + p->keys_at();
  const unsigned char* weights = WeightTable();
  const uint64_t turn = descending ? ~uint64_t{0} : 0;
  for (int i = 0; i < count; ++i) {
    const char* it = item(i);
    const uint64_t h = KeyHead(weights, it + 8, key_size) ^ turn;
    std::memcpy(out + 8 * static_cast<size_t>(i), &h, 8);
    std::memcpy(recnos + 4 * static_cast<size_t>(i), it + 4, 4);
    std::memcpy(keys + static_cast<size_t>(i) * key_size, it + 8, key_size);
  }
  if (p->leaf_) std::memset(children, 0, 4 * (static_cast<size_t>(count) + 1));
  else
    for (int i = 0; i <= count; ++i) std::memcpy(children + 4 * static_cast<size_t>(i), item(i), 4);
  return p;
}

bool NtxCachedPage::Same(const char* raw) const noexcept {
  const NtxPage page(raw, key_size_);
  if (page.Count() != count_ || page.IsLeaf() != leaf_) return false;
  for (int i = 0; i < count_; ++i) {
    if (page.RecNo(i) != recno(i) || page.Key(i) != key(i)) return false;
    if (!leaf_ && page.Child(i) != child(i)) return false;
  }
  return leaf_ || page.Child(count_) == child(count_);
}

void NtxCachedPage::Free::operator()(NtxCachedPage* p) const noexcept {
  p->~NtxCachedPage();
  ::operator delete(p, std::align_val_t{alignof(NtxCachedPage)});
}

NtxCachedPage& NtxIndex::PageCache::Put(uint32_t offset, const char* raw, bool descending) {
  size_t i = offset / kNtxPageSize;
  if (i >= slots_.size()) slots_.resize(i + 1);
  Erase(offset);
  NtxCachedPage::Ptr block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  Slot& s = slots_[i];
  s.page = NtxCachedPage::Make(raw, key_size_, descending, max_keys_, std::move(block));
  s.generation = generation_;
  bytes_ += block_bytes_;
  if (s.page->leaf()) {
    if (window_.size() > 2 * slots_.size() + 64) Compact(&window_);
    if (++tickets_ == 0) tickets_ = 1;
    window_.push_back({static_cast<uint32_t>(i), tickets_});
    s.ticket = tickets_;
  }
  return *s.page;
}

void NtxIndex::PageCache::Trim(size_t limit) noexcept {
  const size_t window = std::max(kLeastWindow, limit / block_bytes_ / kWindowShare);
  while (bytes_ > limit) {
    if (!window_.empty() && (window_.size() > window || kept_.empty())) {
      const Place p = window_.front();
      window_.pop_front();
      if (!Current(p)) continue;
      // A window past its share (the bound first reached) goes down to it
      // whole, the leaves leaving it all kept on.
      if (window_.size() > window || KeepOne()) {
        try {
          if (kept_.size() > 2 * slots_.size() + 64) Compact(&kept_);
          kept_.push_back(p);
          continue;
        } catch (...) {
        }
      }
      Drop(slots_[p.slot]);
    } else if (!kept_.empty()) {
      const Place p = kept_.front();
      kept_.pop_front();
      if (Current(p)) Drop(slots_[p.slot]);
    } else {
      break;
    }
  }
  if (window_.empty() && kept_.empty() && bytes_ > limit / 2) Clear();
}

void NtxIndex::PageCache::Drop(Slot& s) noexcept {
  bytes_ -= block_bytes_;
  if (spare_.size() < kSpareBlocks) {
    try {
      spare_.push_back(std::move(s.page));
    } catch (...) {
    }
  }
  s = Slot{};
}

// The places still current, in their order.
void NtxIndex::PageCache::Compact(std::deque<Place>* q) {
  std::deque<Place> current;
  for (const Place& p : *q)
    if (Current(p)) current.push_back(p);
  q->swap(current);
}

bool NtxIndex::PageCache::KeepOne() noexcept {
  draw_ ^= draw_ << 13;
  draw_ ^= draw_ >> 17;
  draw_ ^= draw_ << 5;
  return draw_ % kKeepOneIn == 0;
}

const NtxCachedPage& NtxIndex::Read(uint32_t offset) {
  if (offset == 0 || offset % kNtxPageSize != 0)
    throw Fault{Corrupt("page offset " + std::to_string(offset))};
  char raw[kNtxPageSize];
  size_t got = 0;
  if (!ReadFull(fd_, raw, kNtxPageSize, offset, &got))
    throw Fault{Status::Error(EG_READ, "Read error", NtxOsError(errno))};
  ++page_counts_.read;
  if (got < kNtxPageSize) throw Fault{Corrupt("page offset " + std::to_string(offset) + " outside the file")};
  Status s = NtxPage::Check(raw, header_, offset);
  if (!s.ok()) throw Fault{s};
  // A stale copy that holds what the page holds is current again as it is.
  if (NtxCachedPage* same = cache_.Revive(offset, raw)) return *same;
  return cache_.Put(offset, raw, descending_);
}

uint64_t NtxIndex::Head(std::string_view key) const noexcept {
  uint64_t h = HeadOf(key);
  return descending_ ? ~h : h;
}

int NtxIndex::CompareEntry(const NtxCachedPage& p, int i, std::string_view key, uint64_t head,
                           uint32_t recno) const noexcept {
  uint64_t h = p.head(i);
  if (h != head) return h < head ? -1 : 1;
  int c = Compare(p.key(i), key);
  if (c != 0) return c;
  uint32_t r = p.recno(i);
  return r < recno ? -1 : r > recno ? 1 : 0;
}

// Descends by (key, recno). True with the path ending on the entry when it is
// there; else false with the path ending at the leaf gap where it would stand.
// Equal keys another program did not keep in record order are searched too.
bool NtxIndex::Locate(std::string_view key, uint32_t recno, std::vector<Pos>* path) {
  path->clear();
  const uint64_t head = Head(key);
  uint32_t off = header_.root;
  for (;;) {
    if (path->size() > kMaxDepth) throw Fault{Corrupt("pages point in a loop")};
    const NtxCachedPage& p = Fetch(off);
    p.Prefetch();
    const int lo = FirstNotBefore(p, [&](int i) { return CompareEntry(p, i, key, head, recno) < 0; });
    path->push_back({off, lo});
    if (lo < p.count() && CompareEntry(p, lo, key, head, recno) == 0) return true;
    if (p.leaf()) break;
    off = p.child(lo);
  }
  // Not where record order puts it: walk the run of equal keys.
  std::vector<Pos> run;
  SeekPath(key, false, &run);
  bool gap = true;
  while (gap ? Forward(&run, true) : Forward(&run, false)) {
    gap = false;
    const NtxCachedPage& p = Fetch(run.back().page);
    int i = run.back().index;
    if (CompareKeys(p.key(i), key) != 0) break;
    if (p.recno(i) == recno) {
      *path = std::move(run);
      return true;
    }
  }
  return false;
}

// Descends to the leaf gap after every entry with the key: where an entry
// added to the index goes.
void NtxIndex::InsertPath(std::string_view key, std::vector<Pos>* path) {
  path->clear();
  const uint64_t head = Head(key);
  uint32_t off = header_.root;
  for (;;) {
    if (path->size() > kMaxDepth) throw Fault{Corrupt("pages point in a loop")};
    const NtxCachedPage& p = Fetch(off);
    p.Prefetch();
    const int lo = FirstNotBefore(p, [&](int i) {
      uint64_t h = p.head(i);
      return h != head ? h < head : Compare(p.key(i), key) <= 0;
    });
    path->push_back({off, lo});
    if (p.leaf()) return;
    off = p.child(lo);
  }
}

void NtxIndex::DescendEdge(uint32_t page, bool leftmost, std::vector<Pos>* path) {
  for (;;) {
    if (path->size() > kMaxDepth) throw Fault{Corrupt("pages point in a loop")};
    const NtxCachedPage& p = Fetch(page);
    int idx = leftmost ? 0 : p.count();
    path->push_back({page, idx});
    if (p.leaf()) return;
    page = p.child(idx);
  }
}

// From an entry (or a leaf gap) to the next entry; false past the end.
bool NtxIndex::Forward(std::vector<Pos>* path, bool from_gap) {
  if (path->empty()) return false;
  if (!from_gap) {
    Pos top = path->back();
    const NtxCachedPage& p = Fetch(top.page);
    if (!p.leaf()) {
      path->back().index = top.index + 1;
      DescendEdge(p.child(top.index + 1), true, path);
    } else {
      path->back().index = top.index + 1;
    }
  }
  {
    const NtxCachedPage& leaf = Fetch(path->back().page);
    if (path->back().index < leaf.count()) return true;
  }
  path->pop_back();
  while (!path->empty()) {
    const NtxCachedPage& p = Fetch(path->back().page);
    if (path->back().index < p.count()) return true;
    path->pop_back();
  }
  return false;
}

// From an entry (or a leaf gap) to the entry before; false before the start.
bool NtxIndex::Backward(std::vector<Pos>* path, bool from_gap) {
  if (path->empty()) return false;
  if (!from_gap) {
    Pos top = path->back();
    const NtxCachedPage& p = Fetch(top.page);
    if (!p.leaf()) DescendEdge(p.child(top.index), false, path);
  }
  if (path->back().index > 0) {
    --path->back().index;
    return true;
  }
  path->pop_back();
  while (!path->empty()) {
    if (path->back().index > 0) {
      --path->back().index;
      return true;
    }
    path->pop_back();
  }
  return false;
}

void NtxIndex::EntryAt(const std::vector<Pos>& path, NtxEntry* out) {
  const NtxCachedPage& p = Fetch(path.back().page);
  std::string_view k = p.key(path.back().index);
  out->key.assign(k.data(), k.size());
  out->recno = p.recno(path.back().index);
}

const NtxCachedPage& NtxIndex::SeekPath(std::string_view search, bool last, std::vector<Pos>* path) {
  path->clear();
  const SeekProbe probe(search, descending_);
  uint32_t off = header_.root;
  for (;;) {
    if (path->size() > kMaxDepth) throw Fault{Corrupt("pages point in a loop")};
    const NtxCachedPage& p = Fetch(off);
    p.Prefetch();
    if (!p.leaf()) cache_.PrefetchSlots(p.child(0), p.child(p.count()));
    const int lo = FirstNotBefore(p, [&](int i) {
      int c = probe.Compare(p, i);
      return last ? c >= 0 : c > 0;
    });
    path->push_back({off, lo});
    if (p.leaf()) return p;
    off = p.child(lo);
  }
}

Status NtxIndex::First(NtxEntry* out) {
  return Run(false, [&] {
    cursor_.clear();
    DescendEdge(header_.root, true, &cursor_);
    cursor_valid_ = Forward(&cursor_, true);
    if (cursor_valid_) EntryAt(cursor_, out);
    else *out = NtxEntry{};
    cursor_entry_ = *out;
  });
}

Status NtxIndex::Last(NtxEntry* out) {
  return Run(false, [&] {
    cursor_.clear();
    DescendEdge(header_.root, false, &cursor_);
    cursor_valid_ = Backward(&cursor_, true);
    if (cursor_valid_) EntryAt(cursor_, out);
    else *out = NtxEntry{};
    cursor_entry_ = *out;
  });
}

Status NtxIndex::Step(const NtxEntry& at, int direction, NtxEntry* out, const NtxEntry* or_from) {
  return Run(false, [&] {
    bool from_gap = false;
    if (!(cursor_valid_ && cursor_entry_ == at) && !Locate(at.key, at.recno, &cursor_)) {
      from_gap = !(or_from && Locate(or_from->key, or_from->recno, &cursor_));
      if (from_gap && or_from) Locate(at.key, at.recno, &cursor_);
    }
    cursor_valid_ = direction > 0 ? Forward(&cursor_, from_gap) : Backward(&cursor_, from_gap);
    if (cursor_valid_) EntryAt(cursor_, out);
    else *out = NtxEntry{};
    cursor_entry_ = *out;
  });
}

Status NtxIndex::Seek(std::string_view search, bool last, NtxEntry* out, bool* found) {
  if (search.size() > header_.key_size) search = search.substr(0, header_.key_size);
  return Run(false, [&] {
    const NtxCachedPage& leaf = SeekPath(search, last, &cursor_);
    int& at = cursor_.back().index;
    if (last ? at > 0 : at < leaf.count()) {
      // The entry is beside the gap, in the same leaf: the usual case.
      if (last) --at;
      cursor_valid_ = true;
      std::string_view k = leaf.key(at);
      out->key.assign(k.data(), k.size());
      out->recno = leaf.recno(at);
    } else {
      cursor_valid_ = last ? Backward(&cursor_, true) : Forward(&cursor_, true);
      if (cursor_valid_) EntryAt(cursor_, out);
      else *out = NtxEntry{};
    }
    cursor_entry_ = *out;
    // Equal bytes are equal weights (the weights are an order of the bytes).
    *found = cursor_valid_ && out->key.compare(0, search.size(), search) == 0;
  });
}

Status NtxIndex::Contains(const NtxEntry& e, bool* found) {
  return Run(false, [&] {
    std::vector<Pos> path;
    *found = Locate(e.key, e.recno, &path);
  });
}

NtxIndex::Node NtxIndex::Decode(uint32_t offset) {
  const NtxCachedPage& p = Fetch(offset);
  Node n;
  n.offset = offset;
  int count = p.count();
  size_t ks = header_.key_size;
  n.keys.resize(count * ks);
  n.recnos.resize(count);
  n.children.resize(count + 1);
  for (int i = 0; i < count; ++i) {
    std::memcpy(n.keys.data() + i * ks, p.key(i).data(), ks);
    n.recnos[i] = p.recno(i);
    n.children[i] = p.child(i);
  }
  n.children[count] = p.leaf() ? 0 : p.child(count);
  return n;
}

void NtxIndex::WriteRaw(uint64_t offset, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = pwrite(fd_, data, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      throw Fault{Status::Error(EG_WRITE, "Write error", NtxOsError(errno))};
    }
    data += w;
    n -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
  if (offset > file_size_) file_size_ = offset;
}

void NtxIndex::Store(const Node& n) {
  char raw[kNtxPageSize];
  EncodeNtxPage(raw, header_, n.count(), n.children.data(), n.recnos.data(), n.keys.data());
  WriteRaw(n.offset, raw, kNtxPageSize);
  cache_.Put(n.offset, raw, descending_);
}

// Reads the free-page chain from the header's first free page: each page
// links to the next through the subtree offset of its item 0 (the item the
// first offset-table entry points at); its key count is not looked at. A
// chain with a link outside the file, into the header, off a page boundary,
// through an item outside its page, or back to a page already in it is
// dropped whole: its pages stay unused, and nothing is written over them.
void NtxIndex::ReadFreeChain() {
  free_chain_.clear();
  free_chain_read_ = true;
  std::unordered_set<uint32_t> seen;
  char raw[kNtxPageSize];
  for (uint32_t off = header_.free_page; off != 0;) {
    size_t got = 0;
    uint32_t next = 0;
    if (!FreePageInFile(off, file_size_) || !seen.insert(off).second || !ReadFull(fd_, raw, kNtxPageSize, off, &got) ||
        got != kNtxPageSize || !FreePageLink(raw, &next)) {
      free_chain_.clear();
      header_.free_page = 0;
      return;
    }
    free_chain_.push_back(off);
    off = next;
  }
  std::reverse(free_chain_.begin(), free_chain_.end());  // the head last, taken first
}

uint32_t NtxIndex::AllocPage() {
  if (header_.free_page != 0) {
    bool current = free_chain_read_ && !free_chain_.empty() && free_chain_.back() == header_.free_page;
    if (!current) ReadFreeChain();
    if (!free_chain_.empty()) {
      uint32_t off = free_chain_.back();
      free_chain_.pop_back();
      header_.free_page = free_chain_.empty() ? 0 : free_chain_.back();
      cache_.Erase(off);
      ++page_counts_.reused;
      return off;  // written whole by its first Store
    }
  }
  uint64_t end = (file_size_ + kNtxPageSize - 1) / kNtxPageSize * kNtxPageSize;
  if (end + kNtxPageSize > UINT32_MAX) throw Fault{Status::Error(EG_LIMIT, "Index file too large")};
  file_size_ = end + kNtxPageSize;
  return static_cast<uint32_t>(end);
}

// A freed page is written as an empty page whose item 0 links to the
// chain's old head through its subtree offset.
void NtxIndex::FreePage(uint32_t offset) {
  char raw[kNtxPageSize];
  const uint32_t next = header_.free_page;
  EncodeNtxPage(raw, header_, 0, &next, nullptr, nullptr);
  WriteRaw(offset, raw, kNtxPageSize);
  if (free_chain_read_ && (free_chain_.empty() ? header_.free_page == 0 : free_chain_.back() == header_.free_page))
    free_chain_.push_back(offset);
  else
    free_chain_read_ = false;
  header_.free_page = offset;
  cache_.Erase(offset);
  ++page_counts_.freed;
}

void NtxIndex::Commit() {
  ++header_.version;
  header_.EncodeVolatileTo(volatile_);
  WriteRaw(0, volatile_, kNtxVolatileHeaderSize);
  cursor_valid_ = false;
  // The file as we leave it, still under the write lock: our own change is
  // no reason to read the pages again after a pause.
  struct stat st;
  if (shared_ && fstat(fd_, &st) == 0) stamp_ = StampOf(st);
}

void NtxIndex::InsertAt(std::vector<Pos>& path, std::string_view key, uint32_t recno) {
  const size_t ks = header_.key_size;
  const int max = header_.max_keys;
  size_t depth = path.size() - 1;
  std::string k(key);
  uint32_t r = recno, right_child = 0;
  for (;;) {
    Node n = Decode(path[depth].page);
    int idx = path[depth].index;
    n.keys.insert(n.keys.begin() + idx * ks, k.begin(), k.end());
    n.recnos.insert(n.recnos.begin() + idx, r);
    n.children.insert(n.children.begin() + idx + 1, right_child);
    if (n.count() <= max) {
      Store(n);
      return;
    }
    // Split: the middle entry goes up, the upper half to a new page.
    int mid = n.count() / 2;
    Node right;
    right.offset = AllocPage();
    right.keys.assign(n.keys.begin() + (mid + 1) * ks, n.keys.end());
    right.recnos.assign(n.recnos.begin() + mid + 1, n.recnos.end());
    right.children.assign(n.children.begin() + mid + 1, n.children.end());
    k.assign(n.keys.data() + mid * ks, ks);
    r = n.recnos[mid];
    n.keys.resize(mid * ks);
    n.recnos.resize(mid);
    n.children.resize(mid + 1);
    Store(n);
    Store(right);
    right_child = right.offset;
    if (depth == 0) {
      Node root;
      root.offset = AllocPage();
      root.keys.assign(k.begin(), k.end());
      root.recnos = {r};
      root.children = {n.offset, right.offset};
      Store(root);
      header_.root = root.offset;
      return;
    }
    --depth;
  }
}

Status NtxIndex::Insert(std::string_view key, uint32_t recno, bool* inserted) {
  std::string k(key.substr(0, header_.key_size));
  k.resize(header_.key_size, ' ');
  bool done = false;
  Status s = Run(true, [&] {
    std::vector<Pos> path;
    if (header_.unique) {
      SeekPath(k, false, &path);
      if (Forward(&path, true)) {
        const NtxCachedPage& p = Fetch(path.back().page);
        if (CompareKeys(p.key(path.back().index), k) == 0) return;
      }
    }
    if (Locate(k, recno, &path)) return;  // already there
    InsertPath(k, &path);
    InsertAt(path, k, recno);
    Commit();
    done = true;
  });
  if (inserted) *inserted = done;
  return s;
}

void NtxIndex::Rebalance(std::vector<Pos>& path, size_t depth) {
  const size_t ks = header_.key_size;
  const int half = header_.half_keys;
  for (;;) {
    Node n = Decode(path[depth].page);
    if (depth == 0) {
      if (!n.leaf() && n.count() == 0) {
        header_.root = n.children[0];
        FreePage(n.offset);
      }
      return;
    }
    if (n.count() >= half) return;
    Node parent = Decode(path[depth - 1].page);
    int c = path[depth - 1].index;
    auto sep_key = [&](int i) { return parent.keys.begin() + i * ks; };
    if (c > 0) {
      Node left = Decode(parent.children[c - 1]);
      if (left.count() > half) {
        n.keys.insert(n.keys.begin(), sep_key(c - 1), sep_key(c - 1) + ks);
        n.recnos.insert(n.recnos.begin(), parent.recnos[c - 1]);
        n.children.insert(n.children.begin(), left.children.back());
        left.children.pop_back();
        std::copy(left.keys.end() - ks, left.keys.end(), sep_key(c - 1));
        parent.recnos[c - 1] = left.recnos.back();
        left.keys.resize(left.keys.size() - ks);
        left.recnos.pop_back();
        Store(left);
        Store(n);
        Store(parent);
        return;
      }
    }
    if (c < parent.count()) {
      Node right = Decode(parent.children[c + 1]);
      if (right.count() > half || c == 0) {
        if (right.count() > half) {
          n.keys.insert(n.keys.end(), sep_key(c), sep_key(c) + ks);
          n.recnos.push_back(parent.recnos[c]);
          n.children.push_back(right.children.front());
          right.children.erase(right.children.begin());
          std::copy(right.keys.begin(), right.keys.begin() + ks, sep_key(c));
          parent.recnos[c] = right.recnos.front();
          right.keys.erase(right.keys.begin(), right.keys.begin() + ks);
          right.recnos.erase(right.recnos.begin());
          Store(right);
          Store(n);
          Store(parent);
          return;
        }
        // Merge the right sibling into this page.
        n.keys.insert(n.keys.end(), sep_key(c), sep_key(c) + ks);
        n.recnos.push_back(parent.recnos[c]);
        n.keys.insert(n.keys.end(), right.keys.begin(), right.keys.end());
        n.recnos.insert(n.recnos.end(), right.recnos.begin(), right.recnos.end());
        n.children.insert(n.children.end(), right.children.begin(), right.children.end());
        parent.keys.erase(sep_key(c), sep_key(c) + ks);
        parent.recnos.erase(parent.recnos.begin() + c);
        parent.children.erase(parent.children.begin() + c + 1);
        Store(n);
        Store(parent);
        FreePage(right.offset);
        --depth;
        continue;
      }
    }
    if (c == 0) throw Fault{Corrupt("branch page without keys")};
    // Merge this page into its left sibling.
    Node left = Decode(parent.children[c - 1]);
    left.keys.insert(left.keys.end(), sep_key(c - 1), sep_key(c - 1) + ks);
    left.recnos.push_back(parent.recnos[c - 1]);
    left.keys.insert(left.keys.end(), n.keys.begin(), n.keys.end());
    left.recnos.insert(left.recnos.end(), n.recnos.begin(), n.recnos.end());
    left.children.insert(left.children.end(), n.children.begin(), n.children.end());
    parent.keys.erase(sep_key(c - 1), sep_key(c - 1) + ks);
    parent.recnos.erase(parent.recnos.begin() + c - 1);
    parent.children.erase(parent.children.begin() + c);
    if (left.count() > header_.max_keys) throw Fault{Corrupt("pages too full to merge")};
    Store(left);
    Store(parent);
    FreePage(n.offset);
    --depth;
  }
}

Status NtxIndex::Delete(std::string_view key, uint32_t recno, bool* deleted) {
  std::string k(key.substr(0, header_.key_size));
  k.resize(header_.key_size, ' ');
  bool done = false;
  Status s = Run(true, [&] {
    std::vector<Pos> path;
    if (!Locate(k, recno, &path)) return;
    Pos at = path.back();
    bool leaf = Fetch(at.page).leaf();
    if (!leaf) {
      // Take the entry just before it (the last of its left subtree) in its place.
      DescendEdge(Fetch(at.page).child(at.index), false, &path);
      Node l = Decode(path.back().page);
      if (l.count() == 0) throw Fault{Corrupt("empty leaf page")};
      Node b = Decode(at.page);
      const size_t ks = header_.key_size;
      std::copy(l.keys.end() - ks, l.keys.end(), b.keys.begin() + at.index * ks);
      b.recnos[at.index] = l.recnos.back();
      l.keys.resize(l.keys.size() - ks);
      l.recnos.pop_back();
      l.children.pop_back();
      Store(b);
      Store(l);
    } else {
      Node l = Decode(at.page);
      const size_t ks = header_.key_size;
      l.keys.erase(l.keys.begin() + at.index * ks, l.keys.begin() + (at.index + 1) * ks);
      l.recnos.erase(l.recnos.begin() + at.index);
      l.children.pop_back();
      Store(l);
    }
    Rebalance(path, path.size() - 1);
    Commit();
    done = true;
  });
  if (deleted) *deleted = done;
  return s;
}

Status NtxIndex::Check(bool strict, uint64_t* count, std::vector<NtxEntry>* entries) {
  return Run(false, [&] {
    std::unordered_set<uint32_t> seen;
    int leaf_depth = -1;
    NtxEntry prev;
    bool have_prev = false;
    uint64_t n = 0;
    std::function<void(uint32_t, int)> walk = [&](uint32_t off, int depth) {
      if (depth > static_cast<int>(kMaxDepth)) throw Fault{Corrupt("pages point in a loop")};
      if (!seen.insert(off).second) throw Fault{Corrupt("page at " + std::to_string(off) + " used twice")};
      const NtxCachedPage& p = Fetch(off);
      int c = p.count();
      if (strict && off != header_.root && c < header_.half_keys)
        throw Fault{Corrupt("page at " + std::to_string(off) + " less than half full")};
      bool leaf = p.leaf();
      if (leaf) {
        if (leaf_depth < 0) leaf_depth = depth;
        else if (leaf_depth != depth) throw Fault{Corrupt("leaves at different depths")};
      }
      for (int i = 0; i <= c; ++i) {
        if (!leaf) walk(p.child(i), depth + 1);
        if (i == c) break;
        std::string_view k = p.key(i);
        if (have_prev) {
          int cmp = Compare(prev.key, k);
          if (cmp > 0 || (cmp == 0 && header_.unique))
            throw Fault{Corrupt("keys out of order in page at " + std::to_string(off))};
        }
        prev.key.assign(k.data(), k.size());
        prev.recno = p.recno(i);
        have_prev = true;
        ++n;
        if (entries) entries->push_back(prev);
      }
    };
    walk(header_.root, 0);
    *count = n;
    // The free pages: a chain of sound links through pages the tree does not use.
    char raw[kNtxPageSize];
    uint64_t links = 0;
    for (uint32_t off = header_.free_page; off != 0; ++links) {
      std::string at = " (free page at " + std::to_string(off) + ")";
      size_t got = 0;
      if (!FreePageInFile(off, file_size_)) throw Fault{Corrupt("free page chain leaves the file" + at)};
      if (links > file_size_ / kNtxPageSize) throw Fault{Corrupt("free page chain loops" + at)};
      if (!seen.insert(off).second) throw Fault{Corrupt("page used twice" + at)};
      if (!ReadFull(fd_, raw, kNtxPageSize, off, &got) || got < kNtxPageSize)
        throw Fault{Status::Error(EG_READ, "Read error", NtxOsError(errno))};
      if (!FreePageLink(raw, &off)) throw Fault{Corrupt("item offset" + at)};
    }
  });
}

}  // namespace xb
