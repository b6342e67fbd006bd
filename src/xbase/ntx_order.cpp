#include "xbase/ntx_order.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/ntx_builder.h"

namespace xb {
namespace {

// A key during sorting: its first eight weighted bytes as one number, and
// where the rest of it is. Equal keys keep record order through `index`.
struct SortItem {
  uint64_t prefix;
  uint32_t index;
};

uint64_t Prefix(const char* weighted, size_t n) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < n ? static_cast<unsigned char>(weighted[i]) : 0);
  return p;
}

// Sorts a run of keys equal in their first `from` bytes: by the weights of
// the next eight bytes as one number, then each run still equal by the
// eight after, and so on; fully equal keys keep record order.
void SortRun(SortItem* b, SortItem* e, const char* keys, size_t ks, size_t from) {
  if (from >= ks) {
    std::sort(b, e, [](const SortItem& x, const SortItem& y) { return x.index < y.index; });
    return;
  }
  size_t n = std::min<size_t>(8, ks - from);
  char head[8];
  for (SortItem* it = b; it != e; ++it) {
    ToWeights(keys + static_cast<size_t>(it->index) * ks + from, head, n);
    it->prefix = Prefix(head, n);
  }
  std::sort(b, e, [](const SortItem& x, const SortItem& y) {
    return x.prefix != y.prefix ? x.prefix < y.prefix : x.index < y.index;
  });
  for (SortItem* i = b; i != e;) {
    SortItem* j = i + 1;
    while (j != e && j->prefix == i->prefix) ++j;
    if (j - i > 1) SortRun(i, j, keys, ks, from + n);
    i = j;
  }
}

// Sorts by the weights of the first eight bytes with a radix sort (stable, so equal
// prefixes stay in record order), then each run of equal prefixes by the
// rest of the key and the record order.
void SortKeys(std::vector<SortItem>& items, const char* keys, size_t ks) {
  const size_t n = items.size();
  std::vector<SortItem> tmp(n);
  std::vector<std::array<uint32_t, 256>> counts(8);
  for (auto& c : counts) c.fill(0);
  for (const SortItem& it : items)
    for (int b = 0; b < 8; ++b) ++counts[b][(it.prefix >> (8 * b)) & 0xFF];
  for (int b = 0; b < 8; ++b) {
    auto& c = counts[b];
    if (std::any_of(c.begin(), c.end(), [n](uint32_t x) { return x == n; })) continue;  // one value: nothing to do
    uint32_t sum = 0;
    for (auto& x : c) {
      uint32_t v = x;
      x = sum;
      sum += v;
    }
    for (const SortItem& it : items) tmp[c[(it.prefix >> (8 * b)) & 0xFF]++] = it;
    items.swap(tmp);
  }
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && items[j].prefix == items[i].prefix) ++j;
    if (j - i > 1) SortRun(items.data() + i, items.data() + j, keys, ks, 8);
    i = j;
  }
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

  // Every key as it will be stored.
  const size_t ks = static_cast<size_t>(shape.size);
  std::vector<char> keys;
  std::vector<uint32_t> recnos;
  uint32_t span = first <= total ? total - first + 1 : 0;
  if (spec.next && spec.next < span) span = spec.next;
  keys.reserve(static_cast<size_t>(span) * ks);
  recnos.reserve(span);
  bool abandoned = false;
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
    Value v = f.key();
    size_t at = keys.size();
    keys.resize(at + ks);
    char* dst = keys.data() + at;
    if (shape.type == KeyType::kText && v.IsText()) {
      // The common case without a copy: the text's bytes, blank-padded.
      const std::string& t = v.AsText();
      size_t n = std::min(t.size(), ks);
      std::memcpy(dst, t.data(), n);
      if (n < ks) std::memset(dst + n, ' ', ks - n);
    } else {
      std::string k = KeyOfValue(v, shape);
      if (k.size() != ks)
        return Status::Error(EG_DATATYPE, "Key of record " + std::to_string(recno) + " has another type", 0, path);
      std::memcpy(dst, k.data(), ks);
    }
    recnos.push_back(recno);
  }
  if (spec.progress && !abandoned) spec.progress(read, total);

  std::vector<SortItem> order(recnos.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    char head[8];
    size_t n = std::min<size_t>(8, ks);
    ToWeights(keys.data() + static_cast<size_t>(i) * ks, head, n);
    order[i] = {Prefix(head, n), i};
  }
  SortKeys(order, keys.data(), ks);
  const char* base = keys.data();

  return NtxIndex::Create(path, h, shared, [&](NtxBuilder& b) {
    if (abandoned) return false;
    const char* prev = nullptr;
    for (const SortItem& it : order) {
      const char* k = base + static_cast<size_t>(it.index) * ks;
      if (spec.unique && prev && std::memcmp(prev, k, ks) == 0) continue;
      b.Add(k, recnos[it.index]);
      prev = k;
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
  // In key order the low bound is the top scope, in a descending order the bottom one.
  const std::string& low = scope_key_[Descending() ? 1 : 0];
  const std::string& high = scope_key_[Descending() ? 0 : 1];
  if (!low.empty() && CompareSeek(low, key) > 0) return false;
  if (!high.empty() && CompareSeek(high, key) < 0) return false;
  return true;
}

// The first (or last) entry in key order within the scopes.
uint32_t NtxOrder::AscendingEdge(bool first) {
  const std::string& bound = scope_key_[(first != Descending()) ? 0 : 1];
  NtxEntry e;
  bool found = false;
  if (!bound.empty()) Check(index_->Seek(bound, !first, &e, &found), first ? "DBGOTOP" : "DBGOBOTTOM");
  else Check(first ? index_->First(&e) : index_->Last(&e), first ? "DBGOTOP" : "DBGOBOTTOM");
  return e.recno && InScope(e.key) ? e.recno : 0;
}

uint32_t NtxOrder::First() { return AscendingEdge(!Descending()); }
uint32_t NtxOrder::Last() { return AscendingEdge(Descending()); }

uint32_t NtxOrder::Next(const OrderKey& at, uint32_t recno, int direction) {
  if (Descending()) direction = -direction;
  NtxEntry from{at.bytes, recno}, e;
  from.key.resize(shape_.size, ' ');
  Check(index_->Step(from, direction, &e), "DBSKIP");
  return e.recno && InScope(e.key) ? e.recno : 0;
}

SeekResult NtxOrder::Seek(const Value& key, bool soft, bool last) {
  SeekResult r;
  std::string search = SeekKeyOfValue(key, shape_);
  if (search.empty() && !(key.IsText() && shape_.type == KeyType::kText)) {
    Check(Status::Error(EG_DATATYPE, "Sought value has another type than the index"), "DBSEEK");
    return r;
  }
  // In a descending order the first match is the last in key order, and
  // what follows a missing key is the entry before it in key order.
  bool want_last = last != Descending();
  NtxEntry e;
  bool found = false;
  Check(index_->Seek(search, want_last, &e, &found), "DBSEEK");
  if (!found && soft) {
    // Where it would stand, then on in the order's direction: in key order
    // the entry after, in a descending order the entry before.
    bool need_last = Descending();
    if (need_last != want_last) Check(index_->Seek(search, need_last, &e, &found), "DBSEEK");
    found = false;
  }
  if (e.recno && !InScope(e.key)) {
    found = false;
    e.recno = 0;
  }
  r.found = found;
  r.recno = found || soft ? e.recno : 0;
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
