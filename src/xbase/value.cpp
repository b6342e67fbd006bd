/*
 * Builds and inspects the runtime's Values: numbers with width and decimals, dates, memos, arrays,
 * type letters, 1-based access, deep copy and strict equality. Arrays are shared through
 * reference-counted handles. Freeing an array frees the nested arrays it alone held in a loop
 * rather than by recursion, and DeepCopy walks nesting with a work list, so deep nesting does not
 * deepen the call stack.
 */
#include "xbase/value.h"

#include <algorithm>
#include <unordered_map>

#include "xbase/gc.h"

namespace xb {

namespace {
// Arrays whose last owner was an array being freed: the outermost array
// destructor frees them one after another, so that a deep nesting is freed
// without a deep stack.
thread_local std::vector<Value>* t_orphans = nullptr;
}  // namespace

// The arrays this one alone holds, from the first such (index first on).
[[gnu::noinline]] void Array::FreeNested(size_t first) noexcept {
  std::vector<Value> mine;
  // The outermost call collects orphans in mine. A call made while that loop drains (t_orphans
  // set) appends to the outer list instead.
  std::vector<Value>* orphans = t_orphans ? t_orphans : &mine;
  for (size_t i = first; i < items.size(); ++i) {
    Value& v = items[i];
    // Only arrays this one alone holds are moved out, so destroying items later does not recurse
    // into them; shared arrays stay with their other owners.
    if (v.type_ == Type::kArray && v.h_.use_count() == 1) orphans->push_back(std::move(v));
  }
  // A nested call stops here once it has handed its orphans over, keeping the stack one level
  // deep.
  if (orphans != &mine) return;
  t_orphans = &mine;
  while (!mine.empty()) {
    // Destroying last runs ~Array on that orphan, which pushes its own sole-held arrays onto mine;
    // the loop ends when none remain.
    Value last = std::move(mine.back());
    mine.pop_back();
  }  // each freed here, adding the arrays it alone held
  t_orphans = nullptr;
}

Array::~Array() {
  for (size_t i = 0; i < items.size(); ++i) {
    const Value& v = items[i];
    // Arrays with no sole-held nested array never call FreeNested. Once it is called, it scans the
    // remaining items itself, hence the return.
    if (v.type_ == Type::kArray && v.h_.use_count() == 1) [[unlikely]] {
      FreeNested(i);
      return;
    }
  }
}

bool Array::GcTrace(GcVisitor& v) const {
  v(items);
  return true;
}

void Array::GcRelease(GcBag& bag) { bag.TakeAll(items); }

Value::Value(double n, int width, int decimals) noexcept : type_(Type::kNumber) {
  u_.n = n;
  width_ = static_cast<int16_t>(width);
  dec_ = static_cast<int8_t>(decimals);
}

Value Value::Date(DayNumber day) noexcept {
  Value v;
  v.type_ = Type::kDate;
  v.u_.d = day;
  return v;
}

Value Value::Memo(std::string s) {
  Value v(std::move(s));
  v.memo_ = true;
  return v;
}

Value Value::NewArray(size_t n) {
  auto a = std::make_shared<Array>();
  a->items.resize(n);
  return Value(std::move(a));
}

Value Value::FromItems(std::vector<Value> items) {
  auto a = std::make_shared<Array>();
  a->items = std::move(items);
  return Value(std::move(a));
}

char Value::TypeLetter() const noexcept {
  switch (type_) {
    case Type::kNil: return 'U';
    case Type::kLogical: return 'L';
    case Type::kNumber: return 'N';
    case Type::kDate: return 'D';
    case Type::kText: return memo_ ? 'M' : 'C';
    case Type::kArray: return 'A';
    case Type::kBlock: return 'B';
    case Type::kObject: return 'O';
  }
  return 'U';
}

const std::string& Value::EmptyText() noexcept {
  static const std::string empty;
  return empty;
}

ArrayRef Value::AsArrayRef() const noexcept {
  return IsArray() ? std::static_pointer_cast<Array>(h_) : nullptr;
}

BlockRef Value::AsBlockRef() const noexcept {
  return IsBlock() ? std::static_pointer_cast<Block>(h_) : nullptr;
}

ObjectRef Value::AsObjectRef() const noexcept {
  return IsObject() ? std::static_pointer_cast<Object>(h_) : nullptr;
}

Value* Value::At(size_t index1) const noexcept {
  Array* a = AsArray();
  // The index is 1-based: with three items At(3) gives items[2], while At(0), At(4) or a value
  // that is not an array give nullptr.
  if (!a || index1 < 1 || index1 > a->items.size()) return nullptr;
  return &a->items[index1 - 1];
}

size_t Value::Len() const noexcept {
  if (type_ == Type::kText) return s_.size();
  if (Array* a = AsArray()) return a->items.size();
  return 0;
}

Value Value::DeepCopy() const {
  // A value that is not an array comes back as a plain copy. An array without nested arrays is
  // copied one level, and its items are copied as Values.
  if (!IsArray()) return *this;
  const auto& items = AsArray()->items;
  if (std::none_of(items.begin(), items.end(), [](const Value& v) { return v.IsArray(); }))
    return FromItems(items);
  // Without recursion (nesting may be deep), and an array met again, also
  // one that holds itself, is copied once: the copy has the same shape.
  std::unordered_map<const Array*, ArrayRef> copies;
  struct Pending {
    const Array* from;
    Array* to;
  };
  std::vector<Pending> todo;
  // Maps each source array to exactly one new array, created empty and queued the first time the
  // array is met. An array holding B twice thus copies to one holding a single B' twice, and a
  // self-holding array's copy holds itself.
  auto copy_of = [&](const Value& v) -> Value {
    const Array* a = v.AsArray();
    if (!a) return v;
    auto [it, fresh] = copies.try_emplace(a);
    if (fresh) {
      it->second = std::make_shared<Array>();
      todo.push_back({a, it->second.get()});
    }
    return Value(it->second);
  };
  Value top = copy_of(*this);
  while (!todo.empty()) {
    Pending p = todo.back();
    todo.pop_back();
    p.to->items.reserve(p.from->items.size());
    for (size_t i = 0; i < p.from->items.size(); ++i) p.to->items.push_back(copy_of(p.from->items[i]));
  }
  return top;
}

bool Value::ExactlyEquals(const Value& o) const noexcept {
  // Different types never match. Numbers compare by value only, ignoring width and decimals; text
  // compares bytes without regard to the memo flag; arrays, blocks and objects match only when
  // they share one handle.
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::kNil: return true;
    case Type::kLogical: return u_.b == o.u_.b;
    case Type::kNumber: return u_.n == o.u_.n;
    case Type::kDate: return u_.d == o.u_.d;
    case Type::kText: return s_ == o.s_;
    default: return h_ == o.h_;
  }
}

}  // namespace xb
