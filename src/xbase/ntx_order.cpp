#include "xbase/ntx_order.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/key_sort.h"
#include "xbase/ntx_builder.h"

namespace xb {
namespace {

// Records are read in blocks of this many bytes when keys come from the
// record bytes.
constexpr size_t kReadBlock = 512u << 10;
// From this many records on, up to kMaxReadThreads threads read them.
constexpr uint32_t kThreadedReadFrom = 1u << 16;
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
// into the slots of those records; then the runs are moved together. Keys
// that need the expression are made afterwards, on this thread. Sets *count
// to the entries kept (FOR), in record order.
Status ReadRecordKeys(IndexTable* table, const KeyFunctions& f, const KeyShape& shape, uint32_t first,
                      uint32_t span, const std::string& path, Entries* entries, uint32_t* count) {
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
  if (span >= kThreadedReadFrom) threads = std::min(kMaxReadThreads, std::max(1u, std::thread::hardware_concurrency()));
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
    const uint32_t base = r.from - first;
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
  for (Run& r : runs) {
    if (!r.status.ok()) return r.status;
    for (uint32_t slot : r.later) {
      uint32_t recno = entries->RecNo(slot);
      if (!table->Load(recno)) return Status::Error(EG_READ, "Read error: record " + std::to_string(recno), 0, path);
      if (!PutKey(f.key(), shape, entries->Key(slot))) return KeyTypeError(recno, path);
    }
    entries->MoveDown(*count, r.from - first, r.count);
    *count += r.count;
    if (r.cut) break;  // nothing after it was read
  }
  return Status::OK();
}

}  // namespace

NtxOrder::NtxOrder(std::unique_ptr<NtxIndex> index, KeyFunctions functions, IndexTable* table)
    : index_(std::move(index)), functions_(std::move(functions)), table_(table) {
  ShapeFromHeader();
}

void NtxOrder::ShapeFromHeader() {
  const NtxHeader& h = index_->header();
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
  std::unique_ptr<Entries> entries;
  try {
    entries = std::make_unique<Entries>(ks, span);
  } catch (const std::bad_alloc&) {
    return NoMemory(path);
  }

  uint32_t count = 0;
  bool abandoned = false;
  const bool direct = f.record_key && f.record_key->size() == ks && shape.type == KeyType::kText &&
                      (!f.for_cond || f.record_for) && !spec.while_cond && !spec.progress &&
                      table->RecordLength() > 0;
  if (direct) {
    Status s = ReadRecordKeys(table, f, shape, first, span, path, entries.get(), &count);
    if (!s.ok()) return s;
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
      if (!PutKey(f.key(), shape, entries->Key(count))) return KeyTypeError(recno, path);
      entries->SetRecNo(count++, recno);
    }
    if (spec.progress && !abandoned) spec.progress(read, total);
  }

  std::vector<uint32_t> order;
  try {
    order = SortKeys(entries->data(), ks, entries->stride(), count);
  } catch (const std::bad_alloc&) {
    return NoMemory(path);
  }

  return NtxIndex::Create(path, h, shared, [&](NtxBuilder& b) {
    if (abandoned) return false;
    // Ascending: the sorted order. Descending: the runs of equal keys from the
    // last to the first, each still in record order. A UNIQUE index keeps
    // the first record of each run.
    const size_t n = order.size();
    constexpr size_t kAhead = 24;  // entries fetched ahead, read out of order
    auto add = [&](size_t i, size_t ahead) {
      if (ahead < n) {
        const char* a = entries->Key(order[ahead]);
        __builtin_prefetch(a);
        __builtin_prefetch(a + entries->stride() - 1);
      }
      b.Add(entries->Key(order[i]), entries->RecNo(order[i]));
    };
    auto same = [&](size_t i, size_t j) { return std::memcmp(entries->Key(order[i]), entries->Key(order[j]), ks) == 0; };
    if (!spec.descending) {
      for (size_t i = 0; i < n; ++i) {
        if (spec.unique && i > 0 && same(i - 1, i)) continue;
        add(i, i + kAhead);
      }
      return true;
    }
    for (size_t end = n; end > 0;) {
      size_t start = end - 1;
      while (start > 0 && same(start - 1, start)) --start;
      size_t stop = spec.unique ? start + 1 : end;
      for (size_t i = start; i < stop; ++i) add(i, start >= kAhead ? start - kAhead : n);
      end = start;
    }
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
  std::string p = index_->path();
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
  e->filename = s.filename().empty() ? index_->path() : s.filename();
  Raise(e);  // allows no answer: leaves through the handler or as an unhandled error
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
  const std::string& bound = scope_key_[first ? 0 : 1];
  bool found = false;
  if (!bound.empty()) Check(index_->Seek(bound, !first, &spare_, &found), first ? "DBGOTOP" : "DBGOBOTTOM");
  else Check(first ? index_->First(&spare_) : index_->Last(&spare_), first ? "DBGOTOP" : "DBGOBOTTOM");
  return Land();
}

uint32_t NtxOrder::First() { return Edge(true); }
uint32_t NtxOrder::Last() { return Edge(false); }

uint32_t NtxOrder::Next(const OrderKey& at, uint32_t recno, int direction) {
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

Status NtxOrder::Rebuild() {
  IndexSpec spec;
  spec.key_text = index_->header().key_expr;
  spec.for_text = index_->header().for_expr;
  spec.unique = index_->header().unique;
  spec.descending = index_->header().descending;
  std::string path = index_->path();
  bool shared = index_->shared();
  index_.reset();  // our own share lock would refuse the rebuild
  on_ = NtxEntry{};
  std::unique_ptr<NtxIndex> ix;
  Status s = Build(path, spec, shared, functions_, table_, &ix);
  if (!s.ok()) {
    // Keep the order usable on the old file when it could not be rebuilt.
    Status reopen = NtxIndex::Open(path, shared, false, &index_);
    if (!reopen.ok()) return reopen;
    return s;
  }
  index_ = std::move(ix);
  ShapeFromHeader();
  return Status::OK();
}

}  // namespace xb
