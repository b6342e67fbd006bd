// The runtime's array functions: ARRAY, AADD, ASIZE, ADEL, AINS, ASCAN,
// ASORT, ACOPY, ACLONE, AEVAL, ATAIL, AFILL. Arrays are shared by
// reference, so a code block called from AEVAL, ASCAN or ASORT may change
// the array under the loop; every loop re-reads the size and never indexes
// past it.
#include <algorithm>
#include <string_view>
#include <vector>

#include "xbase/builtins_args.h"
#include "xbase/cp852.h"
#include "xbase/ops.h"
#include "xbase/settings.h"

namespace xb {
namespace {

using builtin::ArgError;
using builtin::IntArg;
using builtin::Whole;

// The most elements one array may be given by ARRAY() or ASIZE().
constexpr long long kMaxElements = 1LL << 24;

Value BoundError(const char* fn, const Args& a) {
  std::vector<Value> ops;
  for (size_t i = 0; i < a.Count(); ++i) ops.push_back(a[i]);
  return RaiseSubstitute(EG_BOUND, 1131, "Bound error: array dimension", fn, std::move(ops));
}

bool ScanMatch(const Value& item, const Value& x) {
  if (item.type() != x.type()) return false;
  // Texts compare as '=' does (SET EXACT).
  if (x.IsText()) return CompareTextOp(item.AsText(), x.AsText(), SetExact()) == 0;
  return item.ExactlyEquals(x);
}

// Recursive ARRAY(): each level a new array.
Value MakeArray(const std::vector<long long>& dims, size_t level) {
  Value v = Value::NewArray(static_cast<size_t>(dims[level]));
  if (level + 1 < dims.size())
    for (Value& item : v.AsArray()->items) item = MakeArray(dims, level + 1);
  return v;
}

Value ArrayFn(Args& a) {
  if (a.Count() == 0) return Value();
  std::vector<long long> dims;
  long long total = 1;
  for (size_t i = 0; i < a.Count(); ++i) {
    if (!a[i].IsNumber()) return ArgError("ARRAY", 1131, a);
    long long n = IntArg(a[i], 0);
    if (n < 0 || n > kMaxElements) return BoundError("ARRAY", a);
    total = std::min(kMaxElements + 1, total * n);
    if (total > kMaxElements) return BoundError("ARRAY", a);
    dims.push_back(n);
  }
  return MakeArray(dims, 0);
}

Value Aadd(Args& a) {
  Array* arr = a[0].AsArray();
  if (!arr) return ArgError("AADD", 1123, a);
  arr->items.push_back(a[1]);
  return a[1];
}

Value Asize(Args& a) {
  Array* arr = a[0].AsArray();
  if (!arr || !a[1].IsNumber()) return ArgError("ASIZE", 2023, a);
  long long n = std::max(0LL, IntArg(a[1], 0));
  if (n > kMaxElements) return BoundError("ASIZE", a);
  arr->items.resize(static_cast<size_t>(n));
  return a[0];
}

// ADEL(a, n): removes element n; the others move up and the last becomes NIL.
Value Adel(Args& a) {
  Array* arr = a[0].AsArray();
  if (!arr) return Value();
  long long n = IntArg(a[1], 0);
  auto& items = arr->items;
  if (n >= 1 && n <= static_cast<long long>(items.size())) {
    items.erase(items.begin() + (n - 1));
    items.emplace_back();
  }
  return a[0];
}

// AINS(a, n): a NIL at n; the others move down and the last falls off.
Value Ains(Args& a) {
  Array* arr = a[0].AsArray();
  if (!arr) return Value();
  long long n = IntArg(a[1], 0);
  auto& items = arr->items;
  if (n >= 1 && n <= static_cast<long long>(items.size())) {
    items.pop_back();
    items.insert(items.begin() + (n - 1), Value());
  }
  return a[0];
}

// The 1-based range [first, last] a start/count pair selects in an array of n.
struct Range {
  long long first, last;
};

Range RangeOf(const Value& start, const Value& count, size_t n) {
  long long first = start.IsNumber() ? IntArg(start, 1) : 1;
  if (first < 1) first = 1;
  long long last = static_cast<long long>(n);
  if (count.IsNumber()) last = std::min(last, first + std::max(0LL, IntArg(count, 0)) - 1);
  return {first, last};
}

// ASCAN(a, value or block [, start [, count]])
Value Ascan(Args& a) {
  ArrayRef arr = a[0].AsArrayRef();
  if (!arr) return Whole(0);
  Range r = RangeOf(a[2], a[3], arr->items.size());
  Value x = a[1];
  for (long long i = r.first; i <= r.last && i <= static_cast<long long>(arr->items.size()); ++i) {
    if (x.IsBlock()) {
      Value item = arr->items[i - 1];
      if (EvalBlock(x, {item, Whole(static_cast<double>(i))}).AsLogical()) return Whole(static_cast<double>(i));
    } else if (ScanMatch(arr->items[i - 1], x)) {
      return Whole(static_cast<double>(i));
    }
  }
  return Whole(0);
}

// Rank of a type in the default ordering: numbers, dates, texts, logicals, the rest.
int TypeRank(const Value& v) {
  switch (v.type()) {
    case Type::kNumber: return 0;
    case Type::kDate: return 1;
    case Type::kText: return 2;
    case Type::kLogical: return 3;
    default: return 4;
  }
}

bool DefaultLess(const Value& x, const Value& y) {
  int tx = TypeRank(x), ty = TypeRank(y);
  if (tx != ty) return tx < ty;
  switch (x.type()) {
    case Type::kNumber: return x.AsNumber() < y.AsNumber();
    case Type::kDate: return x.AsDate() < y.AsDate();
    case Type::kText: return CompareText(x.AsText(), y.AsText()) < 0;
    case Type::kLogical: return !x.AsLogical() && y.AsLogical();
    default: return false;
  }
}

// A merge sort that stays within bounds whatever the ordering answers (a
// block need not be consistent), keeping equal elements in their order.
template <typename Less>
void MergeSort(std::vector<Value>& v, Less less) {
  std::vector<Value> tmp(v.size());
  for (size_t width = 1; width < v.size(); width *= 2) {
    for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
      size_t mid = std::min(lo + width, v.size());
      size_t hi = std::min(lo + 2 * width, v.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = std::move(less(v[j], v[i]) ? v[j++] : v[i++]);
      while (i < mid) tmp[k++] = std::move(v[i++]);
      while (j < hi) tmp[k++] = std::move(v[j++]);
    }
    v.swap(tmp);
  }
}

// ASORT(a [, start [, count [, block]]]): the block answers whether its
// first argument goes before its second.
Value Asort(Args& a) {
  ArrayRef arr = a[0].AsArrayRef();
  if (!arr) return Value();
  Range r = RangeOf(a[1], a[2], arr->items.size());
  if (r.last - r.first < 1) return a[0];
  // Sort a copy: a block may change or resize the array while it runs.
  std::vector<Value> part(arr->items.begin() + (r.first - 1), arr->items.begin() + r.last);
  Value block = a[3];
  if (block.IsBlock()) {
    MergeSort(part, [&](const Value& x, const Value& y) { return EvalBlock(block, {x, y}).AsLogical(); });
  } else {
    MergeSort(part, DefaultLess);
  }
  for (size_t k = 0; k < part.size() && r.first - 1 + k < arr->items.size(); ++k)
    arr->items[r.first - 1 + k] = std::move(part[k]);
  return a[0];
}

// ACOPY(source, target [, start [, count [, target start]]])
Value Acopy(Args& a) {
  Array* src = a[0].AsArray();
  Array* dst = a[1].AsArray();
  if (!src || !dst) return Value();
  Range r = RangeOf(a[2], a[3], src->items.size());
  long long to = a[4].IsNumber() ? std::max(1LL, IntArg(a[4], 1)) : 1;
  std::vector<Value> part;
  for (long long i = r.first; i <= r.last; ++i) part.push_back(src->items[i - 1]);
  for (size_t k = 0; k < part.size() && to + static_cast<long long>(k) <= static_cast<long long>(dst->items.size()); ++k)
    dst->items[to - 1 + k] = part[k];
  return a[1];
}

Value Aclone(Args& a) { return a[0].IsArray() ? a[0].DeepCopy() : Value(); }

// AEVAL(a, block [, start [, count]]): the block gets each element and its index.
Value Aeval(Args& a) {
  ArrayRef arr = a[0].AsArrayRef();
  if (!arr || !a[1].IsBlock()) return ArgError("AEVAL", 2017, a);
  Range r = RangeOf(a[2], a[3], arr->items.size());
  Value block = a[1];
  for (long long i = r.first; i <= r.last && i <= static_cast<long long>(arr->items.size()); ++i) {
    Value item = arr->items[i - 1];
    EvalBlock(block, {item, Whole(static_cast<double>(i))});
  }
  return a[0];
}

Value Atail(Args& a) {
  Array* arr = a[0].AsArray();
  if (!arr || arr->items.empty()) return Value();
  return arr->items.back();
}

// AFILL(a, value [, start [, count]])
Value Afill(Args& a) {
  Array* arr = a[0].AsArray();
  if (!arr) return Value();
  Range r = RangeOf(a[2], a[3], arr->items.size());
  for (long long i = r.first; i <= r.last; ++i) arr->items[i - 1] = a[1];
  return a[0];
}

const FunctionRegistrar kArray({
    {"ARRAY", ArrayFn},
    {"AADD", Aadd},
    {"ASIZE", Asize},
    {"ADEL", Adel},
    {"AINS", Ains},
    {"ASCAN", Ascan},
    {"ASORT", Asort},
    {"ACOPY", Acopy},
    {"ACLONE", Aclone},
    {"AEVAL", Aeval},
    {"ATAIL", Atail},
    {"AFILL", Afill},
});

}  // namespace
}  // namespace xb
