// The public face of the expression compiler, the macro cache, and the
// functions that belong to it: EVAL(), IIF() called by name, TYPE().
#include "xbase/expr.h"

#include <unordered_map>

#include "xbase/expr_nodes.h"
#include "xbase/functions.h"

namespace xb {
namespace expr {
namespace {

// Compiled macro texts. Bounded: a program that builds endless distinct texts
// only costs recompiles after the cache is cleared.
constexpr size_t kMacroCacheLimit = 4096;

// Looked up by the text itself, without a copy of it as a key.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using CacheMap = std::unordered_map<std::string, std::shared_ptr<const CompiledExpr>, TextHash, std::equal_to<>>;

CacheMap& MacroCache() {
  static auto* cache = new CacheMap();
  return *cache;
}

// A block made from a text by CompileBlock(): no parameters, Text() is the text.
class TextBlock : public Block {
 public:
  explicit TextBlock(std::shared_ptr<const CompiledExpr> e) : e_(std::move(e)) {}
  Value Call(Args&) override {
    DepthGuard depth;
    return e_->root->Eval();
  }
  std::string Text() const override { return e_->text; }

 private:
  std::shared_ptr<const CompiledExpr> e_;
};

}  // namespace

std::shared_ptr<const CompiledExpr> CompileCached(std::string_view text, ErrorRef* error) {
  auto& cache = MacroCache();
  auto it = cache.find(text);
  if (it != cache.end()) return it->second;
  auto compiled = CompileTree(text, error);
  if (!compiled) return nullptr;
  if (cache.size() >= kMacroCacheLimit) cache.clear();
  cache.emplace(std::string(text), compiled);
  return compiled;
}

}  // namespace expr

CompileResult Compile(std::string_view text) {
  CompileResult r;
  r.expr = expr::CompileTree(text, &r.error);
  return r;
}

Value EvalText(std::string_view text) {
  expr::DepthGuard depth;
  ErrorRef err;
  auto compiled = expr::CompileCached(text, &err);
  if (!compiled) {
    err->canSubstitute = true;
    return Raise(err).value;
  }
  return compiled->root->Eval();
}

BlockRef CompileBlock(std::string_view text, ErrorRef* error) {
  ErrorRef err;
  auto compiled = expr::CompileTree(text, &err);
  if (!compiled) {
    if (error) *error = err;
    return nullptr;
  }
  return std::make_shared<expr::TextBlock>(std::move(compiled));
}

std::string TypeOfText(std::string_view text) {
  ErrorRef err;
  auto compiled = expr::CompileCached(text, &err);
  if (!compiled) return "UE";
  if (compiled->CallsSystemFunction()) return "UI";
  // Any error while evaluating leaves through the guard.
  static const Value breaker(MakeNativeBlock([](Args& a) -> Value { throw BreakSignal{a[0]}; }));
  struct Restore {
    Value prev;
    ~Restore() { SetErrorBlock(std::move(prev)); }
  } restore{SetErrorBlock(breaker)};
  GuardResult g = Guard([&] { return compiled->root->Eval(); });
  if (!g.ok) return "U";
  return std::string(1, g.value.TypeLetter());
}

namespace {

Value FnEval(Args& a) {
  const size_t n = a.Count() > 0 ? a.Count() - 1 : 0;
  constexpr size_t kInline = 16;
  Value* slots_inline[kInline];
  bool flags_inline[kInline];
  std::vector<Value*> slots_heap;
  std::unique_ptr<bool[]> flags_heap;
  Value** slots = slots_inline;
  bool* flags = flags_inline;
  if (n > kInline) {
    slots_heap.resize(n);
    flags_heap.reset(new bool[n]);
    slots = slots_heap.data();
    flags = flags_heap.get();
  }
  for (size_t i = 0; i < n; ++i) {
    slots[i] = a.Ref(i + 1);
    flags[i] = a.ByRef(i + 1);
  }
  Args rest(slots, flags, n);
  return EvalBlock(a[0], rest);
}

Value FnIif(Args& a) {
  const Value& c = a[0];
  if (!c.IsLogical()) {
    Value sub = RaiseSubstitute(EG_ARG, 1066, "Argument error", "IIF", {c});
    return sub.AsLogical() ? a[1] : a[2];
  }
  return c.AsLogical() ? a[1] : a[2];
}

Value FnType(Args& a) {
  if (!a[0].IsText()) return RaiseSubstitute(EG_ARG, 1121, "Argument error", "TYPE", {a[0]});
  return Value(TypeOfText(a[0].AsText()));
}

FunctionRegistrar reg({{"EVAL", FnEval}, {"IIF", FnIif}, {"IF", FnIif}, {"TYPE", FnType}});

}  // namespace
}  // namespace xb
