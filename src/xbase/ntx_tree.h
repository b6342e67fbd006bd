// An open NTX file as a live B-tree: seek, step, insert and delete entries,
// shared with other programs that have the same file open.
//
// Entries are (key bytes, record number), ordered by key (by weight, see
// index_key.h); a descending index (the header's flag) keeps the tree itself
// in descending key order, as other programs reading and changing the file
// expect, so that walking it forwards gives the descending order. A build
// puts equal keys in record-number order; a key inserted later goes after
// every entry with the same key. This class knows nothing of expressions or
// tables: the order (ntx_order.h) makes the keys.
//
// Sharing: in a shared open every call takes the tree lock (a read lock on
// the byte at kNtxLockOffset to read, a write lock to change, waiting a
// bounded time) and compares the first header bytes with what it saw last;
// when another program changed the file, or the bytes were last read too long
// ago for the 16-bit counter to tell, the cached pages are dropped. Every
// change rewrites those bytes with the change counter incremented. An
// exclusive open takes no tree lock.
//
// Every call returns a Status: EG_CORRUPTION for a damaged page (an offset
// outside the file, a count above the maximum, a loop), EG_LOCK when the tree
// lock was not had in time, EG_READ/EG_WRITE for I/O faults. Nothing crashes
// on a damaged file, and reading never writes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/index_key.h"
#include "xbase/mapped_head.h"
#include "xbase/ntx_format.h"
#include "xbase/status.h"

namespace xb {

class NtxBuilder;

struct NtxEntry {
  std::string key;
  uint32_t recno = 0;  // 0: no entry (past either end, or an empty index)
  bool operator==(const NtxEntry& o) const noexcept { return recno == o.recno && key == o.key; }
};

// A page as the index keeps it between calls, in one allocation laid out so
// that a search touches few cache lines: the count, then the weights
// (index_key.h) of each key's first eight bytes as one big-endian number,
// its bits turned round in a descending index (keys order in the tree as
// these numbers do until two tie), the count + 1 subtree offsets (0 in a
// leaf), the record numbers, and the keys one after another. Only what the
// page means is kept, not the 1024 bytes it was read from (the unused slots
// and the offset table), so that more pages fit in the cache's bound.
class alignas(8) NtxCachedPage {
 public:
  struct Free {
    void operator()(NtxCachedPage* p) const noexcept;
  };
  using Ptr = std::unique_ptr<NtxCachedPage, Free>;
  // raw must have passed NtxPage::Check. The page is made in `reuse` when
  // given (a block of Bytes(max_keys, key_size)), else in a new block of
  // that size, so that blocks serve any page of the index.
  static Ptr Make(const char* raw, uint16_t key_size, bool descending, int max_keys, Ptr reuse = nullptr);
  // Bytes of the block of a page that holds up to max_keys keys.
  static size_t Bytes(size_t max_keys, size_t key_size) noexcept {
    return sizeof(NtxCachedPage) + PackedBytes(max_keys, key_size);
  }
  // Whether raw (passed NtxPage::Check) holds what this page holds.
  bool Same(const char* raw) const noexcept;

  int count() const noexcept { return count_; }
  bool leaf() const noexcept { return leaf_; }
  uint64_t head(int i) const noexcept {
    uint64_t v;
    std::memcpy(&v, packed() + 8 * static_cast<size_t>(i), 8);
    return v;
  }
  uint32_t child(int i) const noexcept { return U32(children_at() + 4 * static_cast<size_t>(i)); }
  uint32_t recno(int i) const noexcept { return U32(recnos_at() + 4 * static_cast<size_t>(i)); }
  std::string_view key(int i) const noexcept {
    return {packed() + keys_at() + static_cast<size_t>(i) * key_size_, key_size_};
  }
  // Asks at once for what a search reads of the page (of a branch the heads
  // and subtrees, of a leaf all of it), before the search probes it, so that
  // a page not in the CPU cache waits for memory about once.
  void Prefetch() const noexcept {
    const uintptr_t p = reinterpret_cast<uintptr_t>(this);
    const size_t n = sizeof(NtxCachedPage) + (leaf_ ? PackedBytes(count_, key_size_) : recnos_at());
    for (size_t i = 64; i < n; i += 64) {
      __builtin_prefetch(reinterpret_cast<const void*>(p + i));
      asm volatile("");  // a loop of prefetches alone the compiler may drop
    }
  }

 private:
  NtxCachedPage() = default;
  static size_t PackedBytes(size_t count, size_t key_size) noexcept { return (16 + key_size) * count + 4; }
  const char* packed() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  size_t children_at() const noexcept { return 8 * static_cast<size_t>(count_); }
  size_t recnos_at() const noexcept { return 12 * static_cast<size_t>(count_) + 4; }
  size_t keys_at() const noexcept { return 16 * static_cast<size_t>(count_) + 4; }
  uint32_t U32(size_t at) const noexcept {
    uint32_t v;
    std::memcpy(&v, packed() + at, 4);
    return v;
  }

  int count_ = 0;
  uint16_t key_size_ = 0;
  bool leaf_ = true;
};

class NtxIndex {
 public:
  // How long a tree lock is waited for before EG_LOCK.
  static constexpr int kLockWaitMs = 10'000;
  void set_lock_wait_ms(int ms) noexcept { lock_wait_ms_ = ms; }
  // Memory the cached pages may take between calls: NtxMemoryBound() when
  // the index is opened. Past it the leaf pages read longest ago go first.
  void set_cache_limit(size_t bytes) noexcept { cache_limit_ = bytes; }

  // Opens an existing index file (path as on disk). shared: LOCK_SH on the
  // whole file, else LOCK_EX; refused is EG_OPEN with OS code 32.
  static Status Open(const std::string& path, bool shared, bool readonly, std::unique_ptr<NtxIndex>* out);
  // Creates (or replaces) path and fills it: build adds the entries in order
  // to the builder it is given and returns false to abandon (the file is then
  // left as an empty index). The file is held exclusively while it is built.
  static Status Create(const std::string& path, const NtxHeader& header, bool shared,
                       const std::function<bool(NtxBuilder&)>& build, std::unique_ptr<NtxIndex>* out);
  ~NtxIndex();  // Close(), errors ignored (an order closes its index itself)
  // Closes the file, letting go of its locks. EG_WRITE naming the file when
  // close(2) fails: over NFS, close is where a write-back that could not be
  // made is reported. Nothing may be called on the index after it.
  Status Close();
  NtxIndex(const NtxIndex&) = delete;
  NtxIndex& operator=(const NtxIndex&) = delete;

  const NtxHeader& header() const noexcept { return header_; }
  const std::string& path() const noexcept { return path_; }
  int key_size() const noexcept { return header_.key_size; }
  bool shared() const noexcept { return shared_; }

  // Navigation, in the order of the tree (descending keys first in a
  // descending index). out->recno is 0 when there is no such entry.
  Status First(NtxEntry* out);
  Status Last(NtxEntry* out);
  // The entry after (direction > 0) or before (direction < 0) `at`. When
  // `at` is not in the index: from or_from when that is, else from where
  // `at` would stand.
  Status Step(const NtxEntry& at, int direction, NtxEntry* out, const NtxEntry* or_from = nullptr);
  // The first entry whose key starts with `search` (bytes compared by weight;
  // a search shorter than the key matches its prefix); *found false and the
  // first entry after where it would stand in the tree when none does. last:
  // the last such entry, or the last entry before where it would stand.
  Status Seek(std::string_view search, bool last, NtxEntry* out, bool* found);
  // Whether (key, recno) is in the index.
  Status Contains(const NtxEntry& e, bool* found);

  // Changes. An entry goes after every entry with the same key. A UNIQUE
  // index keeps only the first entry of a key: inserting another record's
  // entry with a key already present does nothing.
  Status Insert(std::string_view key, uint32_t recno, bool* inserted = nullptr);
  Status Delete(std::string_view key, uint32_t recno, bool* deleted = nullptr);

  // Pages this open read from the file, freed to the free chain and took
  // back from it.
  struct PageCounts {
    uint64_t read = 0;
    uint64_t freed = 0;
    uint64_t reused = 0;
  };
  const PageCounts& page_counts() const noexcept { return page_counts_; }

  // Walks the whole tree checking order, depth and counts, and the chain of
  // free pages (sound links, no page both free and in the tree); fills entries
  // when given. min_fill: also require every page but the root to be at
  // least half full (true of every tree this class writes).
  Status Check(bool min_fill, uint64_t* count, std::vector<NtxEntry>* entries = nullptr);

 private:
  struct Fault {
    Status status;
  };
  struct Pos {
    uint32_t page;
    int index;
  };
  // A page decoded for change.
  struct Node {
    uint32_t offset = 0;
    std::vector<char> keys;        // count * key_size
    std::vector<uint32_t> recnos;  // count
    std::vector<uint32_t> children;  // count + 1
    int count() const noexcept { return static_cast<int>(recnos.size()); }
    bool leaf() const noexcept { return children.empty() || children[0] == 0; }
  };
  class TreeLock;

  NtxIndex(int fd, std::string path, bool shared, bool readonly);
  Status LoadHeader();
  void Refresh(bool write);  // drops cached pages when another program changed the file
  // The page at offset, from the cache or read (and checked) from the file.
  const NtxCachedPage& Fetch(uint32_t offset) {
    if (offset % kNtxPageSize == 0) {
      if (const NtxCachedPage* hit = cache_.Find(offset)) return *hit;  // never offset 0
    }
    return Read(offset);
  }
  const NtxCachedPage& Read(uint32_t offset);
  template <typename F>
  Status Run(bool write, F&& body);

  // Keys compared in the tree's order: by weight, turned round in a
  // descending index.
  int Compare(std::string_view a, std::string_view b) const noexcept {
    int c = CompareKeys(a, b);
    return descending_ ? -c : c;
  }
  uint64_t Head(std::string_view key) const noexcept;
  int CompareEntry(const NtxCachedPage& p, int i, std::string_view key, uint64_t head, uint32_t recno) const noexcept;
  bool Locate(std::string_view key, uint32_t recno, std::vector<Pos>* path);
  void DescendEdge(uint32_t page, bool leftmost, std::vector<Pos>* path);
  void InsertPath(std::string_view key, std::vector<Pos>* path);
  bool Forward(std::vector<Pos>* path, bool from_gap);
  bool Backward(std::vector<Pos>* path, bool from_gap);
  void EntryAt(const std::vector<Pos>& path, NtxEntry* out);
  const NtxCachedPage& SeekPath(std::string_view search, bool last, std::vector<Pos>* path);

  Node Decode(uint32_t offset);
  void Store(const Node& n);
  void ReadFreeChain();
  uint32_t AllocPage();
  void FreePage(uint32_t offset);
  void InsertAt(std::vector<Pos>& path, std::string_view key, uint32_t recno);
  void Rebalance(std::vector<Pos>& path, size_t depth);
  void WriteRaw(uint64_t offset, const char* data, size_t n);
  void Commit();  // rewrites the volatile header with the counter incremented

  int fd_;
  // The header's first page mapped, in a shared open on a local file system:
  // the counter compared before every call is read from it, not by a read call.
  MappedHead head_map_;
  std::string path_;
  bool shared_;
  bool readonly_;
  NtxHeader header_;
  bool descending_ = false;  // the header's flag
  char volatile_[kNtxVolatileHeaderSize] = {};
  // Pages read, by page number (a flat table: lookups are on every step).
  // Pages of an older generation than the cache's are stale: Find does not
  // give them and Put replaces them, so that dropping every page when another
  // program changed the file is one increment, not a free of each. Every
  // page takes a block of one size (for the most keys a page holds), so that
  // the block of a page dropped serves the next one read.
  //
  // Past the bound, branch pages stay (every search passes through them)
  // and leaves go. The leaves read last stay a while in a window (what a
  // browse or a run of nearby seeks comes back to); one leaving the window
  // is kept on, in place of the leaf kept longest, one time in kKeepOneIn,
  // else dropped (when the bound is first reached, the window gives all but
  // its share to those kept). So when more leaves are searched than the bound holds,
  // and each comes round again only after most of the others (scattered
  // seeks over a large index), a share of them is still held when wanted,
  // where dropping always the one read longest ago would have dropped each
  // just before its turn; a leaf wanted often is soon among those kept.
  class PageCache {
   public:
    // The shape of the pages: drops every page.
    void Shape(uint16_t key_size, int max_keys) {
      Clear();
      spare_.clear();
      key_size_ = key_size;
      max_keys_ = max_keys;
      block_bytes_ = NtxCachedPage::Bytes(static_cast<size_t>(max_keys), key_size);
    }
    NtxCachedPage* Find(uint32_t offset) const noexcept {
      size_t i = offset / kNtxPageSize;
      if (i >= slots_.size()) return nullptr;
      // The generation sits beside the pointer: a hit does not touch the page
      // before the search asks for all of it at once.
      const Slot& s = slots_[i];
      return s.generation == generation_ ? s.page.get() : nullptr;
    }
    // Asks for the slots of the pages from `from` to `to` (the subtrees of
    // a branch, most often pages side by side) while the branch is
    // searched, so that finding the one taken waits for memory no more.
    void PrefetchSlots(uint32_t from, uint32_t to) const noexcept {
      const size_t a = from / kNtxPageSize, b = to / kNtxPageSize;
      if (a > b || b >= slots_.size() || b - a > 64) return;
      uintptr_t at = reinterpret_cast<uintptr_t>(&slots_[a]) & ~uintptr_t{63};
      const uintptr_t end = reinterpret_cast<uintptr_t>(&slots_[b] + 1);
      for (; at < end; at += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        asm volatile("");
      }
    }
    NtxCachedPage& Put(uint32_t offset, const char* raw, bool descending);
    // The stale page at offset made current when raw, just read (and
    // checked), holds what it holds; else nullptr.
    NtxCachedPage* Revive(uint32_t offset, const char* raw) noexcept {
      size_t i = offset / kNtxPageSize;
      if (i >= slots_.size() || !slots_[i].page) return nullptr;
      Slot& s = slots_[i];
      if (!s.page->Same(raw)) return nullptr;
      s.generation = generation_;
      return s.page.get();
    }
    // Every page stale at once (each freed when it is read again or dropped).
    void Invalidate() noexcept {
      if (++generation_ == 0) {  // wrapped round: no stale page may pass for current
        Clear();
        generation_ = 1;
      }
    }
    void Erase(uint32_t offset) noexcept {
      size_t i = offset / kNtxPageSize;
      if (i < slots_.size() && slots_[i].page) Drop(slots_[i]);
    }
    // Down to `limit` bytes, leaves first (see above). Should the branches
    // alone take more than half, all goes.
    void Trim(size_t limit) noexcept;
    void Clear() noexcept {
      slots_.clear();
      window_.clear();
      kept_.clear();
      bytes_ = 0;
    }
    size_t bytes() const noexcept { return bytes_; }

   private:
    struct Slot {
      NtxCachedPage::Ptr page;
      uint32_t generation = 0;  // 0: empty; else the cache generation it was read in
      uint32_t ticket = 0;      // of its latest place in the window or among those kept; 0: none
    };
    // A leaf's place in the window or among those kept: current while its
    // slot holds the same ticket.
    struct Place {
      uint32_t slot, ticket;
    };
    bool Current(const Place& p) const noexcept {
      const Slot& s = slots_[p.slot];
      return s.ticket == p.ticket && s.page;  // tickets are given to leaves alone
    }
    void Drop(Slot& s) noexcept;
    void Compact(std::deque<Place>* q);
    bool KeepOne() noexcept;

    static constexpr size_t kSpareBlocks = 8;
    static constexpr uint32_t kKeepOneIn = 16;
    // The window: a share of the leaves the bound holds, and at least a few.
    static constexpr size_t kWindowShare = 16;
    static constexpr size_t kLeastWindow = 16;
    std::vector<Slot> slots_;
    std::deque<Place> window_;  // leaves in the order they were read
    std::deque<Place> kept_;    // leaves kept on past the window, the longest kept first
    std::vector<NtxCachedPage::Ptr> spare_;
    size_t bytes_ = 0;
    size_t block_bytes_ = 0;
    uint16_t key_size_ = 0;
    int max_keys_ = 0;
    uint32_t generation_ = 1;
    uint32_t tickets_ = 0;
    uint32_t draw_ = 2463534242u;  // xorshift state of the draws of KeepOne
  };
  PageCache cache_;
  uint64_t file_size_ = 0;
  // How long cached pages are trusted on an unchanged change counter alone,
  // and at most on an unchanged counter, size and modification time (see
  // Refresh); when the counter was last read (monotonic ms), and the file as
  // it was then.
  static constexpr int64_t kTrustMs = 10;
  static constexpr int64_t kTrustMaxMs = 1000;
  int64_t checked_ms_ = 0;
  struct FileStamp {
    uint64_t size = 0;
    int64_t mtime_sec = 0, mtime_nsec = 0;
    bool operator==(const FileStamp& o) const noexcept {
      return size == o.size && mtime_sec == o.mtime_sec && mtime_nsec == o.mtime_nsec;
    }
  };
  static FileStamp StampOf(const struct stat& st) noexcept;
  FileStamp stamp_;
  int lock_wait_ms_ = kLockWaitMs;
  size_t cache_limit_ = kNtxMemoryDefault;

  // The free-page chain as last read, the head last; valid while
  // free_chain_read_ (until another program changes the file).
  std::vector<uint32_t> free_chain_;
  bool free_chain_read_ = false;
  PageCounts page_counts_;

  // Where the last step ended, to step on from there without a search.
  std::vector<Pos> cursor_;
  NtxEntry cursor_entry_;
  bool cursor_valid_ = false;
};

}  // namespace xb
