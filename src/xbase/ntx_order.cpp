#include "xbase/ntx_order.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/fileio.h"
#include "xbase/key_sort.h"
#include "xbase/ntx_builder.h"

namespace xb {
namespace {

// Records are read in blocks of this many bytes when keys come from the
// record bytes.
constexpr size_t kReadBlock = 512u << 10;
// From this many records on, up to kMaxReadThreads threads read them.
constexpr uint32_t kThreadedReadFrom = 1u << 13;
constexpr unsigned kMaxReadThreads = 4;

Status NoMemory(const std::string& path) {
  return Status::Error(EG_MEM, "Not enough memory to build the index", 0, path);
}

Status KeyTypeError(uint32_t recno, const std::string& path) {
  return Status::Error(EG_DATATYPE, "Key of record " + std::to_string(recno) + " has another type", 0, path);
}

// The key bytes of a value for an index of the given shape into out
// (shape.size bytes). False when the value has another type.
bool PutKey(const Value& v, const KeyShape& shape, char* out) {
  const size_t ks = static_cast<size_t>(shape.size);
  if (shape.type == KeyType::kText && v.IsText()) {
    // The common case without a copy: the text's bytes, blank-padded.
    const std::string& t = v.AsText();
    size_t n = std::min(t.size(), ks);
    std::memcpy(out, t.data(), n);
    if (n < ks) std::memset(out + n, ' ', ks - n);
  } else {
    std::string k = KeyOfValue(v, shape);
    if (k.size() != ks) return false;
    std::memcpy(out, k.data(), ks);
  }
  return true;
}

// The entries of a build one after another in slots: the key as it will be
// stored, then the record number. Room for `slots` entries is taken at
// once; pages never written to take no memory, so it costs only what the
// entries kept use. Throws std::bad_alloc when refused.
class Entries {
 public:
  Entries(size_t key_size, uint32_t slots)
      : key_size_(key_size), stride_(key_size + sizeof(uint32_t)),
        buffer_(static_cast<size_t>(slots) * stride_ + kKeySortSlack) {
    std::memset(Key(slots), 0, kKeySortSlack);
  }

  size_t stride() const noexcept { return stride_; }
  const char* data() const noexcept { return buffer_.data(); }
  char* Key(uint32_t slot) const noexcept { return buffer_.data() + static_cast<size_t>(slot) * stride_; }
  uint32_t RecNo(uint32_t slot) const noexcept {
    uint32_t r;
    std::memcpy(&r, Key(slot) + key_size_, sizeof r);
    return r;
  }
  void SetRecNo(uint32_t slot, uint32_t recno) noexcept { std::memcpy(Key(slot) + key_size_, &recno, sizeof recno); }
  // Moves n entries from slot `from` down to slot `to`.
  void MoveDown(uint32_t to, uint32_t from, uint32_t n) noexcept {
    if (to != from) std::memmove(Key(to), Key(from), static_cast<size_t>(n) * stride_);
  }

 private:
  size_t key_size_;
  size_t stride_;
  LargeBuffer buffer_;
};

// Reads the keys of records first .. first+span-1 from their bytes, the
// table read in blocks, by several threads each over its own run of records
// into the slots of those records (from slot `at` on); then the runs are
// moved together. Keys that need the expression are made afterwards, on this
// thread. Sets *count to the entries kept (FOR), in record order from slot
// `at`, and *ended when the table ended before the span did.
Status ReadRecordKeys(IndexTable* table, const KeyFunctions& f, const KeyShape& shape, uint32_t first,
                      uint32_t span, const std::string& path, Entries* entries, uint32_t at, uint32_t* count,
                      bool* ended) {
  const size_t record_length = table->RecordLength();
  const uint32_t per_block = static_cast<uint32_t>(std::max<size_t>(1, kReadBlock / record_length));
  struct Run {
    uint32_t from = 0, n = 0;     // records
    uint32_t count = 0;           // entries kept, in slots from - first on
    bool cut = false;             // the table ended before the run did
    std::vector<uint32_t> later;  // slots whose key needs the expression
    Status status;
  };
  unsigned threads = 1;
  if (span >= kThreadedReadFrom) threads = BuildThreads(kMaxReadThreads);
  std::vector<Run> runs(threads);
  for (unsigned t = 0; t < threads; ++t) {
    runs[t].from = first + static_cast<uint32_t>(uint64_t{span} * t / threads);
    runs[t].n = static_cast<uint32_t>(uint64_t{span} * (t + 1) / threads) - (runs[t].from - first);
  }
  auto read_run = [&](Run& r) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[per_block * record_length]);
    if (!block) {
      r.status = NoMemory(path);
      return;
    }
    const uint32_t base = at + (r.from - first);
    uint32_t recno = r.from, done = 0;
    while (done < r.n) {
      uint32_t want = std::min(per_block, r.n - done), got = 0;
      r.status = table->ReadRecords(recno, want, block.get(), &got);
      if (!r.status.ok()) return;
      for (uint32_t i = 0; i < got; ++i, ++recno) {
        const char* rec = block.get() + static_cast<size_t>(i) * record_length;
        if (f.record_for && !f.record_for(rec)) continue;
        uint32_t slot = base + r.count++;
        entries->SetRecNo(slot, recno);
        if (f.record_key->Write(rec, entries->Key(slot))) continue;
        try {
          r.later.push_back(slot);
        } catch (const std::bad_alloc&) {
          r.status = NoMemory(path);
          return;
        }
      }
      done += got;
      if (got < want) {
        r.cut = true;
        return;
      }
    }
  };
  std::vector<std::thread> helpers;
  unsigned t = 1;
  try {
    for (; t < threads; ++t) helpers.emplace_back([&, t] { read_run(runs[t]); });
  } catch (const std::system_error&) {
  }
  for (; t < threads; ++t) read_run(runs[t]);  // the system would not start a thread for it
  read_run(runs[0]);
  for (auto& h : helpers) h.join();

  *count = 0;
  *ended = false;
  for (Run& r : runs) {
    if (!r.status.ok()) return r.status;
    for (uint32_t slot : r.later) {
      uint32_t recno = entries->RecNo(slot);
      if (!table->Load(recno)) return Status::Error(EG_READ, "Read error: record " + std::to_string(recno), 0, path);
      if (!PutKey(f.key(), shape, entries->Key(slot))) return KeyTypeError(recno, path);
    }
    entries->MoveDown(at + *count, at + (r.from - first), r.count);
    *count += r.count;
    if (r.cut) {
      *ended = true;
      break;  // nothing after it was read
    }
  }
  return Status::OK();
}

// Feeds the n sorted entries of `order` in the order the index keeps them:
// ascending, the sorted order; descending, the runs of equal keys from the
// last to the first, each still in record order. A UNIQUE index keeps the
// first record of each run of equal keys.
template <typename Emit>
void ForEachInIndexOrder(const Entries& entries, const std::vector<uint32_t>& order, size_t ks, bool descending,
                         bool unique, Emit&& emit) {
  const size_t n = order.size();
  constexpr size_t kAhead = 24;  // entries fetched ahead, read out of order
  auto add = [&](size_t i, size_t ahead) {
    if (ahead < n) {
      const char* a = entries.Key(order[ahead]);
      __builtin_prefetch(a);
      __builtin_prefetch(a + entries.stride() - 1);
    }
    emit(entries.Key(order[i]), entries.RecNo(order[i]));
  };
  auto same = [&](size_t i, size_t j) { return std::memcmp(entries.Key(order[i]), entries.Key(order[j]), ks) == 0; };
  if (!descending) {
    for (size_t i = 0; i < n; ++i) {
      if (unique && i > 0 && same(i - 1, i)) continue;
      add(i, i + kAhead);
    }
    return;
  }
  for (size_t end = n; end > 0;) {
    size_t start = end - 1;
    while (start > 0 && same(start - 1, start)) --start;
    size_t stop = unique ? start + 1 : end;
    for (size_t i = start; i < stop; ++i) add(i, start >= kAhead ? start - kAhead : n);
    end = start;
  }
}

// What sorting takes for an entry besides its slot: two 16-byte sort items
// and its 4-byte position in the order.
constexpr size_t kSortBytesPerEntry = 36;
// The fewest entries a run holds, whatever the memory bound.
constexpr uint32_t kLeastRun = 64;
// Bytes written to (and read from) the run file at once.
constexpr size_t kRunWriteBytes = 256u << 10;
constexpr size_t kRunReadBytes = 64u << 10;

// The keys of a build too many to sort in the memory allowed: sorted in runs
// of entries, each written in the order the index keeps them to one
// temporary file (made exclusively and erased at once, so that nothing is
// left behind whatever way the build ends), then merged. The runs are made
// in record order, so equal keys merge in record order, as one sort puts them.
class SortRuns {
 public:
  SortRuns(size_t key_size, bool descending, bool unique, std::string index_path)
      : ks_(key_size), stride_(key_size + sizeof(uint32_t)), descending_(descending), unique_(unique),
        path_(std::move(index_path)) {}
  ~SortRuns() {
    if (fd_ >= 0) ::close(fd_);
  }
  SortRuns(const SortRuns&) = delete;
  SortRuns& operator=(const SortRuns&) = delete;

  bool empty() const noexcept { return runs_.empty(); }

  // Sorts the first n entries and writes them as the next run.
  Status Add(const Entries& entries, uint32_t n) {
    if (fd_ < 0) {
      Status s = OpenFile();
      if (!s.ok()) return s;
    }
    std::string& out = out_;
    try {
      SortKeysIn(entries.data(), ks_, entries.stride(), n, &space_);
      out.reserve(kRunWriteBytes + stride_);
    } catch (const std::bad_alloc&) {
      return NoMemory(path_);
    }
    const std::vector<uint32_t>& order = space_.order;
    Run run{end_, 0};
    Status status;
    auto flush = [&] {
      if (status.ok() && !PwriteAll(fd_, out.data(), out.size(), static_cast<off_t>(end_)))
        status = Status::Error(EG_WRITE, "Write error", NtxOsError(errno), path_);
      end_ += out.size();
      out.clear();
    };
    ForEachInIndexOrder(entries, order, ks_, descending_, unique_, [&](const char* key, uint32_t recno) {
      const size_t at = out.size();
      out.resize(at + stride_);
      std::memcpy(out.data() + at, key, ks_);
      std::memcpy(out.data() + at + ks_, &recno, sizeof recno);
      ++run.count;
      if (out.size() >= kRunWriteBytes) flush();
    });
    flush();
    if (!status.ok()) return status;
    runs_.push_back(run);
    return Status::OK();
  }

  // Feeds every entry of every run, merged, in the order the index keeps
  // them, to emit(key, recno); memory: about what the read buffers are given.
  template <typename Emit>
  Status Merge(size_t memory, Emit&& emit) {
    space_ = KeySortSpace();  // no more runs: the sort's memory goes
    std::string().swap(out_);
    const size_t k = runs_.size();
    const size_t per_run = std::max(stride_, std::min(kRunReadBytes, memory / (k + 1)) / stride_ * stride_);
    struct Cursor {
      uint64_t next;      // file offset of the entries not yet read
      uint64_t left;      // entries of the run not yet read
      std::string buf;
      size_t at = 0;      // offset in buf of the current entry
    };
    std::vector<Cursor> cursors(k);
    auto fill = [&](Cursor& c) -> bool {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(c.left, per_run / stride_)) * stride_;
      c.buf.resize(n);
      c.at = 0;
      size_t got = 0;
      if (!PreadAll(fd_, c.buf.data(), n, static_cast<off_t>(c.next), &got) || got != n) return false;
      c.next += n;
      c.left -= n / stride_;
      return true;
    };
    // The current entry of each run with an entry left, as its key's first
    // eight weights (one number, the first the highest) and its run; a heap
    // with the entry that goes first on top: by key in the index's order,
    // then by run (so in record order).
    struct Head {
      uint64_t prefix;
      size_t run;
    };
    const size_t rest = ks_ > 8 ? ks_ - 8 : 0;
    const unsigned char* weights = WeightTable();
    auto prefix_of = [&](const Cursor& c) {
      const uint64_t v = KeyHead(weights, c.buf.data() + c.at, ks_);
      return descending_ ? ~v : v;
    };
    auto first = [&](const Head& x, const Head& y) {
      if (x.prefix != y.prefix) return x.prefix < y.prefix;
      if (rest) {
        // The first eight bytes are the same: the rest by weight.
        int c = CompareKeys({cursors[x.run].buf.data() + cursors[x.run].at + 8, rest},
                            {cursors[y.run].buf.data() + cursors[y.run].at + 8, rest});
        if (c != 0) return descending_ ? c > 0 : c < 0;
      }
      return x.run < y.run;
    };
    std::vector<Head> heap;
    auto sift_down = [&](size_t i) {
      const size_t n = heap.size();
      const Head x = heap[i];
      for (;;) {
        size_t c = 2 * i + 1;
        if (c >= n) break;
        if (c + 1 < n && first(heap[c + 1], heap[c])) ++c;
        if (!first(heap[c], x)) break;
        heap[i] = heap[c];
        i = c;
      }
      heap[i] = x;
    };
    try {
      heap.reserve(k);
      for (size_t r = 0; r < k; ++r) {
        cursors[r].next = runs_[r].offset;
        cursors[r].left = runs_[r].count;
        if (cursors[r].left == 0) continue;
        if (!fill(cursors[r])) return ReadError();
        heap.push_back({prefix_of(cursors[r]), r});
      }
    } catch (const std::bad_alloc&) {
      return NoMemory(path_);
    }
    for (size_t i = heap.size() / 2; i-- > 0;) sift_down(i);
    std::string last;
    bool any = false;
    while (!heap.empty()) {
      Cursor& c = cursors[heap[0].run];
      const char* entry = c.buf.data() + c.at;
      if (!(unique_ && any && std::memcmp(last.data(), entry, ks_) == 0)) {
        uint32_t recno;
        std::memcpy(&recno, entry + ks_, sizeof recno);
        emit(entry, recno);
        if (unique_) {
          last.assign(entry, ks_);
          any = true;
        }
      }
      c.at += stride_;
      if (c.at == c.buf.size()) {
        if (c.left == 0) {
          heap[0] = heap.back();
          heap.pop_back();
          if (!heap.empty()) sift_down(0);
          continue;
        }
        if (!fill(c)) return ReadError();
      }
      heap[0].prefix = prefix_of(c);
      sift_down(0);
    }
    return Status::OK();
  }

 private:
  struct Run {
    uint64_t offset;  // of its first entry in the file
    uint64_t count;   // entries
  };

  Status ReadError() const { return Status::Error(EG_READ, "Read error", NtxOsError(errno), path_); }

  // The run file, in the temporary directory, else beside the index. It is
  // made without a name where the file system can (O_TMPFILE), so that a
  // program killed during the build leaves nothing behind; elsewhere it is
  // erased as soon as it is made.
  Status OpenFile() {
    std::vector<std::string> dirs;
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) dirs.push_back(tmp);
    dirs.push_back("/tmp");
    size_t slash = path_.rfind('/');
    dirs.push_back(slash == std::string::npos ? std::string() : path_.substr(0, slash + 1));
    int err = 0;
    for (std::string d : dirs) {
      if (!d.empty() && d.back() != '/') d += '/';
#ifdef O_TMPFILE
      fd_ = ::open(d.empty() ? "." : d.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ >= 0) return Status::OK();
#endif
      std::string made;
      fd_ = CreateUniqueFile(d, &made);
      if (fd_ >= 0) {
        ::unlink(made.c_str());  // the open keeps it until the build ends
        return Status::OK();
      }
      err = errno;
    }
    return Status::Error(EG_CREATE, "Create error: no room for sorting the keys", NtxOsError(err), path_);
  }

  size_t ks_;
  size_t stride_;
  bool descending_;
  bool unique_;
  std::string path_;
  int fd_ = -1;
  uint64_t end_ = 0;
  std::vector<Run> runs_;
  KeySortSpace space_;  // kept from run to run, as is the write buffer
  std::string out_;
};

}  // namespace

NtxOrder::NtxOrder(std::unique_ptr<NtxIndex> index, KeyFunctions functions, IndexTable* table)
    : index_(std::move(index)), path_(index_->path()), shared_(index_->shared()), functions_(std::move(functions)),
      table_(table) {
  ShapeFromHeader();
}

void NtxOrder::ShapeFromHeader() {
  const NtxHeader& h = Header();
  shape_.size = h.key_size;
  shape_.decimals = h.decimals;
  shape_.type = KeyType::kText;
  // The header does not say the key's type: the key expression does.
  if (functions_.key) {
    Value v = functions_.key();
    KeyShape s;
    if (ShapeOfValue(v, &s)) shape_.type = s.type;
  }
}

Status NtxOrder::Open(const std::string& path, bool shared, bool readonly, KeyFunctions functions,
                      IndexTable* table, std::unique_ptr<NtxOrder>* out) {
  std::unique_ptr<NtxIndex> ix;
  Status s = NtxIndex::Open(path, shared, readonly, &ix);
  if (!s.ok()) return s;
  out->reset(new NtxOrder(std::move(ix), std::move(functions), table));
  return Status::OK();
}

Status NtxOrder::Build(const std::string& path, const IndexSpec& spec, bool shared, const KeyFunctions& f,
                       IndexTable* table, std::unique_ptr<NtxIndex>* out) {
  struct Entered {
    IndexTable* t;
    int previous;
    ~Entered() { t->Leave(previous); }
  } entered{table, table->Enter()};
  const uint32_t total = table->RecordCount();
  const uint32_t first = spec.start ? spec.start : 1;
  if (first <= total) table->Load(first);
  KeyShape shape;
  if (!ShapeOfValue(f.key(), &shape)) return Status::Error(EG_DATATYPE, "Invalid key type", 0, path);
  if (shape.size <= 0 || shape.size > kNtxMaxKeySize)
    return Status::Error(EG_DATAWIDTH, "Invalid key length " + std::to_string(shape.size), 0, path);
  NtxHeader h = NtxHeader::Make(spec.key_text, spec.for_text, shape.size,
                                shape.type == KeyType::kNumber ? shape.decimals : 0, spec.unique, spec.descending);

  const size_t ks = static_cast<size_t>(shape.size);
  uint32_t span = first <= total ? total - first + 1 : 0;
  if (spec.next && spec.next < span) span = spec.next;
  // As many entries as twice the memory bound sorts at once (a build is
  // short, an open index lasts); more are sorted in runs and merged.
  const size_t bound = 2 * NtxMemoryBound();
  const uint32_t capacity = static_cast<uint32_t>(std::min<size_t>(
      span, std::max<size_t>(kLeastRun, bound / (ks + sizeof(uint32_t) + kSortBytesPerEntry))));
  std::unique_ptr<Entries> entries;
  try {
    entries = std::make_unique<Entries>(ks, capacity);
  } catch (const std::bad_alloc&) {
    return NoMemory(path);
  }
  SortRuns runs(ks, spec.descending, spec.unique, path);

  uint32_t count = 0;  // entries held in memory
  bool abandoned = false;
  const bool direct = f.record_key && f.record_key->size() == ks && shape.type == KeyType::kText &&
                      (!f.for_cond || f.record_for) && !spec.while_cond && !spec.progress &&
                      table->RecordLength() > 0;
  if (direct) {
    // In spans of records the entries left room for (each record may give
    // one); when less than a quarter is left, the entries become a run.
    for (uint32_t done = 0; done < span;) {
      const uint32_t room = capacity - count;
      const uint32_t want = std::min(room, span - done);
      if (want < span - done && room < std::max<uint32_t>(capacity / 4, 1)) {
        Status s = runs.Add(*entries, count);
        if (!s.ok()) return s;
        count = 0;
        continue;
      }
      uint32_t got = 0;
      bool ended = false;
      Status s = ReadRecordKeys(table, f, shape, first + done, want, path, entries.get(), count, &got, &ended);
      if (!s.ok()) return s;
      count += got;
      done += want;
      if (ended) break;
    }
  } else {
    // Record by record through the key and FOR functions.
    uint32_t every = spec.progress_every ? spec.progress_every : 1000;
    uint32_t read = 0;
    for (uint32_t recno = first; read < span; ++recno, ++read) {
      if (spec.progress && read % every == 0 && !spec.progress(read, total)) {
        abandoned = true;
        break;
      }
      if (!table->Load(recno)) break;
      if (spec.while_cond && !spec.while_cond()) break;
      if (f.for_cond && !f.for_cond()) continue;
      if (count == capacity) {
        Status s = runs.Add(*entries, count);
        if (!s.ok()) return s;
        count = 0;
      }
      if (!PutKey(f.key(), shape, entries->Key(count))) return KeyTypeError(recno, path);
      entries->SetRecNo(count++, recno);
    }
    if (spec.progress && !abandoned) spec.progress(read, total);
  }

  if (!runs.empty() && !abandoned) {
    // The last run, then the entries' memory goes to the merge.
    if (count > 0) {
      Status s = runs.Add(*entries, count);
      if (!s.ok()) return s;
    }
    entries.reset();
    Status merged;
    Status s = NtxIndex::Create(path, h, shared, [&](NtxBuilder& b) {
      merged = runs.Merge(bound, [&b](const char* key, uint32_t recno) { b.Add(key, recno); });
      return merged.ok();  // else the file is left an empty index
    }, out);
    if (!merged.ok()) {
      out->reset();
      return merged;
    }
    return s;
  }

  std::vector<uint32_t> order;
  try {
    if (!abandoned) order = SortKeys(entries->data(), ks, entries->stride(), count);
  } catch (const std::bad_alloc&) {
    return NoMemory(path);
  }
  return NtxIndex::Create(path, h, shared, [&](NtxBuilder& b) {
    if (abandoned) return false;
    ForEachInIndexOrder(*entries, order, ks, spec.descending, spec.unique,
                        [&b](const char* key, uint32_t recno) { b.Add(key, recno); });
    return true;
  }, out);
}

Status NtxOrder::Create(const std::string& path, const IndexSpec& spec, bool shared, KeyFunctions functions,
                        IndexTable* table, std::unique_ptr<NtxOrder>* out) {
  std::unique_ptr<NtxIndex> ix;
  Status s = Build(path, spec, shared, functions, table, &ix);
  if (!s.ok()) return s;
  out->reset(new NtxOrder(std::move(ix), std::move(functions), table));
  return Status::OK();
}

std::string NtxOrder::Name() const {
  std::string p = path_;
  size_t slash = p.find_last_of('/');
  if (slash != std::string::npos) p.erase(0, slash + 1);
  size_t dot = p.find_last_of('.');
  if (dot != std::string::npos && dot > 0) p.erase(dot);
  return Upper(p);
}

void NtxOrder::Check(const Status& s, const char* operation) const {
  if (s.ok()) return;
  ErrorRef e = MakeError(s.gen_code(), 1000 + s.gen_code(), s.description(), operation, "DBFNTX");
  e->osCode = s.os_code();
  e->filename = s.filename().empty() ? path_ : s.filename();
  Raise(e);  // allows no answer: leaves through the handler or as an unhandled error
}

bool NtxOrder::InUse(const char* operation) const {
  if (index_) return true;
  Check(lost_, operation);
  return false;
}

OrderKey NtxOrder::KeyOfCurrent() {
  OrderKey k;
  k.bytes = KeyOfValue(functions_.key(), shape_);
  if (k.bytes.size() != static_cast<size_t>(shape_.size))
    Check(Status::Error(EG_DATATYPE, "Key has another type than the index"), "ORDKEY");
  k.present = !functions_.for_cond || functions_.for_cond();
  return k;
}

bool NtxOrder::InScope(const std::string& key) const {
  // The top scope bounds the keys before, the bottom scope those after, in
  // the index's own order (a descending index runs from its top scope down).
  const std::string& low = scope_key_[Descending() ? 1 : 0];
  const std::string& high = scope_key_[Descending() ? 0 : 1];
  if (!low.empty() && CompareSeek(low, key) > 0) return false;
  if (!high.empty() && CompareSeek(high, key) < 0) return false;
  return true;
}

// The entry just read (in spare_) becomes the one the order stands on, when
// it is within the scopes; its record, or 0.
uint32_t NtxOrder::Land() {
  std::swap(on_, spare_);
  if (on_.recno && !InScope(on_.key)) on_.recno = 0;
  return on_.recno;
}

// The first (or last) entry of the index within the scopes.
uint32_t NtxOrder::Edge(bool first) {
  if (!InUse(first ? "DBGOTOP" : "DBGOBOTTOM")) return 0;
  const std::string& bound = scope_key_[first ? 0 : 1];
  bool found = false;
  if (!bound.empty()) Check(index_->Seek(bound, !first, &spare_, &found), first ? "DBGOTOP" : "DBGOBOTTOM");
  else Check(first ? index_->First(&spare_) : index_->Last(&spare_), first ? "DBGOTOP" : "DBGOBOTTOM");
  return Land();
}

uint32_t NtxOrder::First() { return Edge(true); }
uint32_t NtxOrder::Last() { return Edge(false); }

uint32_t NtxOrder::Next(const OrderKey& at, uint32_t recno, int direction) {
  if (!InUse("DBSKIP")) return 0;
  // Into kept entries, whose key buffers serve every step.
  NtxEntry& from = step_from_;
  from.key.assign(at.bytes);
  from.key.resize(shape_.size, ' ');
  from.recno = recno;
  if (recno != 0 && on_.recno == recno) {
    // On from the entry the area stands on, with its key as the index holds
    // it: the record's key differs when the record was changed while the
    // index was closed, and moving from where that key would stand would
    // walk entries again or pass them by. When another program moved the
    // entry meanwhile, from the record's own key.
    Check(index_->Step(on_, direction, &spare_, &from), "DBSKIP");
  } else {
    Check(index_->Step(from, direction, &spare_), "DBSKIP");
  }
  return Land();
}

SeekResult NtxOrder::Seek(const Value& key, bool soft, bool last) {
  SeekResult r;
  if (!InUse("DBSEEK")) return r;
  std::string made;
  std::string_view search;
  if (key.IsText() && shape_.type == KeyType::kText) {
    // A text is sought as it is, cut to the key size (SeekKeyOfValue) without a copy.
    search = key.AsText();
    if (search.size() > static_cast<size_t>(shape_.size)) search = search.substr(0, shape_.size);
  } else {
    made = SeekKeyOfValue(key, shape_);
    if (made.empty()) {
      Check(Status::Error(EG_DATATYPE, "Sought value has another type than the index"), "DBSEEK");
      return r;
    }
    search = made;
  }
  NtxEntry& e = spare_;
  bool found = false;
  Check(index_->Seek(search, last, &e, &found), "DBSEEK");
  if (!found && soft && last) {
    // Not there: the entry after where it would stand, as a soft seek for
    // the first gives.
    Check(index_->Seek(search, false, &e, &found), "DBSEEK");
    found = false;
  }
  if (!found && !soft) e.recno = 0;
  r.recno = Land();
  r.found = found && r.recno != 0;
  return r;
}

bool NtxOrder::Matches(const Value& key, const OrderKey& entry) const {
  std::string search = SeekKeyOfValue(key, shape_);
  return CompareSeek(search, entry.bytes) == 0;
}

void NtxOrder::SetScope(int which, const Value& key) {
  if (which < 0 || which > 1) return;
  scope_[which] = key;
  scope_key_[which] = key.IsNil() ? std::string() : SeekKeyOfValue(key, shape_);
}

Value NtxOrder::Scope(int which) const { return which == 0 || which == 1 ? scope_[which] : Value(); }

Status NtxOrder::Update(uint32_t recno, const OrderKey& before, const OrderKey& after) {
  if (before == after) return Status::OK();
  if (!index_) return lost_;
  if (on_.recno == recno) {
    // The area stands on the record: its entry moves with the key.
    if (after.present) {
      on_.key.assign(after.bytes);
      on_.key.resize(shape_.size, ' ');
    } else {
      on_.recno = 0;
    }
  }
  if (before.present) {
    Status s = index_->Delete(before.bytes, recno);
    if (!s.ok()) return s;
  }
  if (after.present) return index_->Insert(after.bytes, recno);
  return Status::OK();
}

Status NtxOrder::Reopen() {
  Status s = NtxIndex::Open(path_, shared_, false, &index_);
  if (!s.ok()) lost_ = s.WithFile(path_);
  return s;
}

Status NtxOrder::Rebuild() {
  // The header is kept for an order left without its file (by this build,
  // or one before it): its key, FOR and flags, which the next build makes
  // the file with.
  if (index_) lost_header_ = index_->header();
  IndexSpec spec;
  spec.key_text = lost_header_.key_expr;
  spec.for_text = lost_header_.for_expr;
  spec.unique = lost_header_.unique;
  spec.descending = lost_header_.descending;
  // Our own share lock would refuse the rebuild. What a close that fails
  // says (a write-back lost) is not asked here: the build writes the file
  // whole again, and the order's close looks at its own.
  index_.reset();
  on_ = NtxEntry{};
  std::unique_ptr<NtxIndex> ix;
  Status s;
  try {
    s = Build(path_, spec, shared_, functions_, table_, &ix);
  } catch (...) {
    // The key left the build (a BREAK, an error no handler answered): the
    // order is never left holding no file while that goes on.
    ix.reset();
    (void)Reopen();
    throw;
  }
  if (!s.ok()) {
    // Keep the order usable on the old file when it could not be rebuilt;
    // where that cannot be opened either, the order is out of use, and its
    // open's error is what each use of it raises.
    Status reopen = Reopen();
    if (!reopen.ok()) return reopen;
    return s;
  }
  index_ = std::move(ix);
  lost_ = Status::OK();
  ShapeFromHeader();
  return Status::OK();
}

}  // namespace xb
