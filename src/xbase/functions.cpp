#include "xbase/functions.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "xbase/cp852.h"
#include "xbase/error.h"

namespace xb {
namespace {

// Looked up by a name in a stack buffer, without building a string key.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct Table {
  // Entries are never removed; a replacement changes fn in place, so pointers
  // handed out by FindFunction stay valid.
  std::unordered_map<std::string, std::unique_ptr<FunctionEntry>, NameHash, std::equal_to<>> map;
};

Table& Functions() {
  static Table t;
  return t;
}

class NativeBlock : public Block {
 public:
  NativeBlock(std::function<Value(Args&)> fn, std::string text) : fn_(std::move(fn)), text_(std::move(text)) {}
  Value Call(Args& args) override { return fn_(args); }
  std::string Text() const override { return text_; }

 private:
  std::function<Value(Args&)> fn_;
  std::string text_;
};

}  // namespace

ArgList::ArgList(std::initializer_list<Value> values) {
  for (const Value& v : values) Add(v);
}

void ArgList::Add(Value v) {
  owned_.push_back(std::move(v));
  owned_index_.push_back(owned_.size() - 1);
  slots_.push_back(nullptr);
  by_ref_.push_back(false);
}

void ArgList::AddRef(Value* variable) {
  owned_index_.push_back(SIZE_MAX);
  slots_.push_back(variable);
  by_ref_.push_back(true);
}

Args ArgList::View() {
  // owned_ may have grown since the slots were recorded: fix them up now.
  for (size_t i = 0; i < slots_.size(); ++i)
    if (owned_index_[i] != SIZE_MAX) slots_[i] = &owned_[owned_index_[i]];
  flags_ = std::make_unique<bool[]>(by_ref_.size() + 1);
  for (size_t i = 0; i < by_ref_.size(); ++i) flags_[i] = by_ref_[i];
  return Args(slots_.data(), flags_.get(), slots_.size());
}

void RegisterFunction(std::string_view name, NativeFunction fn, bool system, bool pure) {
  std::string key = Upper(name);
  auto& slot = Functions().map[key];
  if (!slot) {
    slot = std::make_unique<FunctionEntry>();
    slot->name = key;
  }
  slot->fn = std::move(fn);
  auto* plain = slot->fn.target<Value (*)(Args&)>();
  slot->direct = plain ? *plain : nullptr;
  slot->system = system;
  slot->pure = pure;
}

const FunctionEntry* FindFunction(std::string_view name) noexcept {
  auto& map = Functions().map;
  char buf[64];
  std::string long_key;
  std::string_view key;
  if (name.size() <= sizeof buf) {
    for (size_t i = 0; i < name.size(); ++i) buf[i] = static_cast<char>(UpperByte(static_cast<unsigned char>(name[i])));
    key = std::string_view(buf, name.size());
  } else {
    long_key = Upper(name);
    key = long_key;
  }
  auto it = map.find(key);
  return it == map.end() || !it->second->fn ? nullptr : it->second.get();
}

Value CallFunction(std::string_view name, Args& args) {
  const FunctionEntry* e = FindFunction(name);
  while (!e) {
    auto err = MakeError(EG_NOFUNC, 1001, "Undefined function", std::string(name));
    err->canRetry = true;
    RaiseResult r = Raise(err);
    if (r.outcome == RaiseOutcome::kRetry) {
      e = FindFunction(name);
      continue;
    }
    return r.value;
  }
  return e->direct ? e->direct(args) : e->fn(args);
}

namespace {

// Calls f with copies of a few values as arguments, built on the stack: the
// copies are the call's own temporaries (Args::Owned). More values go
// through an ArgList.
template <class F>
Value WithCopies(std::initializer_list<Value> values, F&& f) {
  constexpr size_t kInline = 8;
  const size_t n = values.size();
  if (n > kInline) {
    ArgList list(values);
    Args a = list.View();
    return f(a);
  }
  struct Copies {
    alignas(Value) unsigned char raw[kInline * sizeof(Value)];
    size_t built = 0;
    Value* at(size_t i) { return reinterpret_cast<Value*>(raw) + i; }
    ~Copies() {
      for (size_t i = 0; i < built; ++i) at(i)->~Value();
    }
  } copies;
  Value* slots[kInline];
  static constexpr bool kNoRefs[kInline] = {};
  for (const Value& v : values) {
    slots[copies.built] = new (copies.at(copies.built)) Value(v);
    ++copies.built;
  }
  Args a(slots, kNoRefs, n, (uint32_t{1} << n) - 1);
  return f(a);
}

}  // namespace

Value CallFunction(std::string_view name, std::initializer_list<Value> args) {
  return WithCopies(args, [&](Args& a) { return CallFunction(name, a); });
}

Value CallIfThere(std::string_view name, std::initializer_list<Value> args) {
  return FindFunction(name) ? CallFunction(name, args) : Value();
}

Value EvalBlock(const Value& block, Args& args) {
  Block* b = block.AsBlock();
  if (!b) {
    std::vector<Value> ops{block};
    return RaiseSubstitute(EG_NOMETHOD, 1004, "No exported method", "EVAL", ops);
  }
  // Keep the block alive while it runs, even if the caller's value is replaced.
  BlockRef keep = block.AsBlockRef();
  return keep->Call(args);
}

Value EvalBlock(const Value& block, std::initializer_list<Value> args) {
  return WithCopies(args, [&](Args& a) { return EvalBlock(block, a); });
}

std::vector<std::string> FunctionNames() {
  std::vector<std::string> names;
  for (auto& [k, v] : Functions().map)
    if (v->fn) names.push_back(k);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
std::vector<std::string>& TwiceRegistered() {
  static std::vector<std::string> names;
  return names;
}
}  // namespace

FunctionRegistrar::FunctionRegistrar(std::initializer_list<Item> items, bool system) {
  for (const Item& i : items) {
    // Static registrations of different libraries run in no fixed order: a
    // runtime builtin never replaces a function the system registered.
    const FunctionEntry* e = FindFunction(i.name);
    if (e && e->system) {
      if (!system) continue;
      // Two registrars of the system under one name: whichever ran last
      // would win by link order. Noted for the check of the whole program.
      TwiceRegistered().push_back(e->name);
    }
    RegisterFunction(i.name, i.fn, system, i.pure);
  }
}

std::vector<std::string> SystemNamesRegisteredTwice() { return TwiceRegistered(); }

Value SendToSelf(Args& a, std::string_view class_name, std::string_view message) {
  Object* self = a[0].AsObject();
  if (!self || self->ClassName() != class_name)
    return RaiseSubstitute(EG_ARG, 1001, "Argument error", std::string(message), {a[0]});
  ArgList rest;
  for (size_t i = 1; i < a.Count(); ++i) rest.Add(a[i]);
  Args view = rest.View();
  ObjectRef keep = a[0].AsObjectRef();  // alive while its method runs
  return keep->Send(message, view);
}

BlockRef MakeNativeBlock(std::function<Value(Args&)> fn, std::string text) {
  return std::make_shared<NativeBlock>(std::move(fn), std::move(text));
}

}  // namespace xb
