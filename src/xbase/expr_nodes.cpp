// Evaluation of compiled expressions.
#include "xbase/expr_nodes.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/fields.h"
#include "xbase/gc.h"
#include "xbase/ops.h"

namespace xb::expr {
namespace {

// The parameters of the running block (null outside blocks), and how deep
// evaluation runs: the running context's own, as each has its own stack.
thread_local Frame* g_frame = nullptr;
// g_depth counts the live DepthGuards on this thread. g_overflowing is set while an EG_COMPLEXITY
// error is being handled, which grants a little extra room.
thread_local int g_depth = 0;
thread_local bool g_overflowing = false;

// Makes f the frame that LocalRef reads, and restores the previous frame on exit, thrown errors
// included.
class FrameScope {
 public:
  explicit FrameScope(Frame* f) noexcept : prev_(g_frame) { g_frame = f; }
  ~FrameScope() { g_frame = prev_; }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  Frame* prev_;
};

// The lowest address of this thread's stack.
const char* StackLimit() {
  // Worked out once per thread through pthread_getattr_np (a glibc extension). It stays null if
  // either call fails.
  thread_local const char* low = [] {
    pthread_attr_t attr;
    const char* lo = nullptr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) lo = static_cast<const char*>(addr);
      pthread_attr_destroy(&attr);
    }
    return lo;
  }();
  return low;
}

// Bytes of stack left below the caller's frame.
size_t StackLeft() {
  const char* low = StackLimit();
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  // With no known limit, or a frame below it, the room counts as unlimited and only the depth
  // count applies.
  if (!low || here < low) return SIZE_MAX;
  return static_cast<size_t>(here - low);
}

// 256 KiB is the room normal evaluation must leave. While an overflow is being handled, evaluation
// may go down to 64 KiB.
constexpr size_t kStackReserve = 256 * 1024;  // what the error handler may still use
constexpr size_t kStackHardReserve = 64 * 1024;

// The error is marked substitutable, so the value a handler supplies becomes the result of the
// read.
[[gnu::cold]] Value NoVar(const std::string& name) {
  auto err = MakeError(EG_NOVAR, 1003, "Variable does not exist", name);
  err->canSubstitute = true;
  return Raise(err).value;
}

// Raise's result is ignored here; each caller goes on with its own fallback, an area of 0 or an
// empty value.
[[gnu::cold]] void NoAlias(const std::string& alias) {
  auto err = MakeError(EG_NOALIAS, 1002, "Alias does not exist", alias);
  Raise(err);
}

// syms runs parallel to parts, with null for the literal parts. A variable holding text adds its
// text. Without strict, a missing or non-text variable keeps "&name." as written. With strict, a
// non-text variable raises 1065 and a missing one raises EG_NOVAR, and the handler's value is
// added only if it is text.
std::string SubstituteParts(const std::vector<MacroPart>& parts, const std::vector<Symbol*>& syms,
                            bool strict) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    const MacroPart& p = parts[i];
    if (!p.is_var) {
      out += p.text;
      continue;
    }
    Value* v = syms[i]->Visible();
    if (v && v->IsText()) {
      out += v->AsText();
      continue;
    }
    if (!strict) {
      out += p.raw;
      continue;
    }
    Value sub = v ? RaiseSubstitute(EG_ARG, 1065, "Argument error", "&", {*v}) : NoVar(syms[i]->name);
    if (sub.IsText()) out += sub.AsText();
  }
  return out;
}

// Interned once when the node is built, so evaluation only asks each symbol for its visible value.
std::vector<Symbol*> InternParts(const std::vector<MacroPart>& parts) {
  std::vector<Symbol*> syms;
  for (const MacroPart& p : parts) syms.push_back(p.is_var ? Intern(p.text) : nullptr);
  return syms;
}

// The DepthGuard bounds macros whose text expands into further macros. A compile error is raised
// as substitutable, so the handler's value becomes the result.
Value EvalMacroText(const std::string& text) {
  DepthGuard depth;
  ErrorRef err;
  auto compiled = CompileCached(text, &err);
  if (!compiled) {
    err->canSubstitute = true;
    return Raise(err).value;
  }
  return compiled->root->Eval();
}

// p.keep holds the compiled tree so that a place pointing into its nodes (p.node) stays valid even
// if the cache is cleared.
void MacroPlace(const std::string& text, Place& p, bool create) {
  ErrorRef err;
  auto compiled = CompileCached(text, &err);
  if (!compiled) {
    err->canSubstitute = true;
    p.tmp = Raise(err).value;
    return;
  }
  // A text such as "a+1" has no place; the error handler's value goes into p.tmp.
  if (!compiled->root->Assignable()) {
    p.tmp = RaiseSubstitute(EG_SYNTAX, 1449, "Syntax error: not assignable", "&", {Value(text)});
    return;
  }
  compiled->root->GetPlace(p, create);
  p.keep = compiled;
}

// What a dynamic alias names besides an area.
constexpr int kMemvarAlias = -1;

// The area a dynamic alias names: a number, or an alias text ("M" and
// "MEMVAR" name the memory variables, "FIELD" the current area).
int AreaOf(const Value& a) {
  // Numbers from 1 to 65535 are area numbers, with any fraction dropped (2.9 is area 2). Any other
  // number raises EG_NOALIAS naming it through %g, for example "0" or "70000".
  if (a.IsNumber()) {
    double n = a.AsNumber();
    if (n >= 1 && n <= 65535) return static_cast<int>(n);
    char buf[32];
    snprintf(buf, sizeof buf, "%g", n);
    NoAlias(buf);
    return 0;
  }
  if (a.IsText()) {
    std::string s = a.AsText();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    s.erase(0, b);
    // A trimmed text of one to five digits is an area number (" 3 " is 3, and "0" gives 0, which
    // callers treat as no area). Longer digit runs are looked up as an alias.
    if (!s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        s.size() < 6)
      return std::stoi(s);
    std::string upper = Upper(s);
    // M, MEMVAR, FIELD and _FIELD are matched in any case.
    if (upper == "M" || upper == "MEMVAR") return kMemvarAlias;
    if (upper == "FIELD" || upper == "_FIELD") return Fields().CurrentArea();
    int area = Fields().AreaOfAlias(s);
    // An unknown alias raises; if the handler returns, 0 is returned and callers yield an empty
    // value.
    if (area == 0) NoAlias(s);
    return area;
  }
  // Any other type raises EG_NOALIAS with its type letter as the alias.
  NoAlias(std::string(1, a.TypeLetter()));
  return 0;
}

int FieldIndexIn(int area, const std::string& field) {
  int idx = Fields().FieldIndex(area, field);
  return idx;
}

class AreaSwitch {
 public:
  // Selects the area for the object's lifetime and selects the previous one again on exit, also
  // when an error passes through.
  explicit AreaSwitch(int area) : prev_(Fields().SelectArea(area)) {}
  ~AreaSwitch() { Fields().SelectArea(prev_); }
  AreaSwitch(const AreaSwitch&) = delete;
  AreaSwitch& operator=(const AreaSwitch&) = delete;

 private:
  int prev_;
};

// A code block compiled from text: its parameters, body and the frame it captured.
class ExprBlock : public Block {
 public:
  // owner_ keeps the compiled tree alive because node_ points into it. captured_ is the heap frame
  // of the block that created this one, or null.
  ExprBlock(std::shared_ptr<const CompiledExpr> owner, const BlockLit* node, std::shared_ptr<Frame> captured)
      : owner_(std::move(owner)), node_(node), captured_(std::move(captured)) {}
  Value Call(Args& args) override { return node_->Call(args, captured_); }
  std::string Text() const override { return node_->text(); }
  // Reports the captured frame to the collector. GcRelease hands it to the bag, which lets
  // reference cycles between blocks and frames be broken.
  bool GcTrace(GcVisitor& v) const override {
    v(captured_);
    return true;
  }
  void GcRelease(GcBag& bag) override { bag.Take(captured_); }

 private:
  std::shared_ptr<const CompiledExpr> owner_;
  const BlockLit* node_;
  std::shared_ptr<Frame> captured_;
};

}  // namespace

// ---- frames held by blocks ----

bool Frame::GcTrace(GcVisitor& v) const {
  v(own);
  v(parent_keep);
  return true;
}

// own keeps its size because vals points into it. parent is cleared since parent_keep, which kept
// that frame alive, is taken.
void Frame::GcRelease(GcBag& bag) {
  bag.Take(own);  // keeps its size: vals points into it
  parent = nullptr;
  bag.Take(parent_keep);
}

// ---- depth ----

DepthGuard::DepthGuard() {
  // Normally evaluation may nest kMaxEvalDepth levels and must leave more than kStackReserve
  // bytes. While an overflow error is handled, 64 more levels and down to kStackHardReserve are
  // allowed, so the error handler can run.
  ++g_depth;
  size_t left = StackLeft();
  if (g_depth <= kMaxEvalDepth && left > kStackReserve) return;
  if (g_overflowing && g_depth <= kMaxEvalDepth + 64 && left > kStackHardReserve) return;
  // The count is undone by hand because a constructor that throws never runs its destructor.
  --g_depth;
  auto err = MakeError(EG_COMPLEXITY, 0, "Expression too complex: evaluation nested too deep", "EVAL");
  // A second overflow inside the handler leaves at once for the nearest guard, without calling the
  // handler again.
  if (g_overflowing) throw UnhandledError(err);
  // The handler gets some room of its own; past that the error leaves to the nearest guard.
  g_overflowing = true;
  struct Reset {
    ~Reset() { g_overflowing = false; }
  } reset;
  Raise(err);
  // Even when the handler returns a value, the nested evaluation is abandoned. The Reset above
  // clears g_overflowing on every path out.
  throw UnhandledError(err);
}

DepthGuard::~DepthGuard() { --g_depth; }

// ---- places ----

void Node::GetPlace(Place& p, bool) const {
  // Default for nodes that cannot be assigned. The handler's value lands in p.tmp, and since no
  // target is set, WritePlace then does nothing.
  p.tmp = RaiseSubstitute(EG_SYNTAX, 1449, "Syntax error: not assignable", "=");
}

void Node::Assign(const Value&) const {}

// The first target set wins, in the order variable, array element, object, field, node, and
// finally p.tmp.
Value ReadPlace(const Place& p) {
  if (p.var) return *p.var;
  if (p.arr) {
    // The place holds the array by reference, so the index is checked again at each access against
    // the current size.
    if (p.index >= 1 && p.index <= p.arr->items.size()) return p.arr->items[p.index - 1];
    return RaiseSubstitute(EG_BOUND, kSubBoundAccess, "Bound error", "array access",
                           {Value(p.arr), Value(static_cast<double>(p.index), 0, 0)});
  }
  // An object place reads by sending the message with no arguments and writes by sending "_" plus
  // the message with one argument.
  if (p.obj) {
    Args none;
    return p.obj->Send(p.msg, none);
  }
  if (p.area > 0) return Fields().GetField(p.area, p.field);
  if (p.node) return p.node->Eval();
  return p.tmp;
}

void WritePlace(const Place& p, Value v) {
  if (p.var) {
    *p.var = std::move(v);
  } else if (p.arr) {
    if (p.index >= 1 && p.index <= p.arr->items.size()) {
      p.arr->items[p.index - 1] = std::move(v);
    } else {
      RaiseSubstitute(EG_BOUND, kSubBoundAssign, "Bound error", "array assign",
                      {Value(p.arr), Value(static_cast<double>(p.index), 0, 0)});
    }
  } else if (p.obj) {
    // The new value is passed as a single by-value argument.
    Value* slot = &v;
    bool ref = false;
    Args a(&slot, &ref, 1);
    p.obj->Send("_" + p.msg, a);
  } else if (p.area > 0) {
    Fields().PutField(p.area, p.field, v);
  } else if (p.node) {
    p.node->Assign(v);
  }
}

// ---- compiled expression ----

Value CompiledExpr::Eval() const { return root->Eval(); }

// A called name that is not registered, or one registered as a system function, makes it true; an
// expression with no calls gives false.
bool CompiledExpr::CallsSystemFunction() const {
  for (const std::string& name : called) {
    const FunctionEntry* e = FindFunction(name);
    if (!e || e->system) return true;
  }
  return false;
}

// ---- names ----

MacroText::MacroText(std::vector<MacroPart> parts) : parts_(std::move(parts)), syms_(InternParts(parts_)) {}

// Not strict: a missing or non-text variable leaves "&name." as written in the text.
Value MacroText::Eval() const { return Value(SubstituteParts(parts_, syms_, false)); }

Value MemvarRef::Eval() const {
  if (Value* v = sym_->Visible()) return *v;
  return NoVar(sym_->name);
}

// create is true only for plain assignment (Assign passes fn_ == nullptr), so "x += 1" on an
// unknown x raises instead of creating x.
void MemvarRef::GetPlace(Place& p, bool create) const {
  p.var = sym_->Visible();
  if (p.var) return;
  if (create) {
    p.var = &DeclarePrivate(sym_->name);
    return;
  }
  p.tmp = NoVar(sym_->name);
}

// The index is cached per area and that area's generation, and it is looked up again when either
// changes. A negative index means the name is not a field there.
int NameRef::FieldOf(FieldResolver& f, int area) const {
  uint64_t gen = f.Generation(area);
  if (area != area_ || gen != gen_) {
    index_ = f.FieldIndex(area, field_);
    area_ = area;
    gen_ = gen;
  }
  return index_;
}

int NameRef::CurrentField(FieldResolver& f) const {
  // While the global layout epoch equals the recorded one, the cached area_ and index_ are reused
  // without asking the resolver. An epoch_ of 0 never hits, so resolvers that do not keep the
  // epoch always go through FieldOf.
  if (epoch_ == FieldLayoutEpoch() && epoch_ != 0) return index_;
  int idx = FieldOf(f, f.CurrentArea());
  epoch_ = f.KeepsLayoutEpoch() ? FieldLayoutEpoch() : 0;
  return idx;
}

// Gives a pointer only when the name is a variable and not a field. For a field it gives null, so
// the caller reads through EvalPeeked.
const Value* NameRef::Peek() const {
  FieldResolver& f = Fields();
  if (CurrentField(f) >= 0) return nullptr;
  return sym_->Visible();
}

Value NameRef::EvalPeeked() const {
  // Peek() found the field (area_ and index_ are of the current area) or no variable.
  if (index_ >= 0) return Fields().GetField(area_, index_);
  return Eval();
}

Value NameRef::Eval() const {
  FieldResolver& f = Fields();
  int idx = CurrentField(f);
  if (idx >= 0) return f.GetField(area_, idx);
  if (Value* v = sym_->Visible()) return *v;
  return NoVar(sym_->name);
}

void NameRef::GetPlace(Place& p, bool create) const {
  FieldResolver& f = Fields();
  // A field's place is this node itself, so WritePlace calls Assign, which resolves the field
  // again against the area current at write time.
  if (FieldOf(f, f.CurrentArea()) >= 0) {
    p.node = this;
    return;
  }
  p.var = sym_->Visible();
  if (p.var) return;
  if (create) {
    p.var = &DeclarePrivate(sym_->name);
    return;
  }
  p.tmp = NoVar(sym_->name);
}

void NameRef::Assign(const Value& v) const {
  FieldResolver& f = Fields();
  int area = f.CurrentArea();
  int idx = FieldOf(f, area);
  // A name that is not a field of the current area is written as a variable through AssignVar.
  if (idx >= 0) f.PutField(area, idx, v);
  else AssignVar(sym_, v);
}

int FieldRef::Area() const {
  // An empty alias means the current area. An unknown alias raises and gives 0, so Eval yields an
  // empty value and Assign writes nothing.
  if (alias_.empty()) return Fields().CurrentArea();
  int area = Fields().AreaOfAlias(alias_);
  if (area == 0) NoAlias(alias_);
  return area;
}

int FieldRef::Index(int area) const {
  FieldResolver& f = Fields();
  uint64_t gen = f.Generation(area);
  if (area != area_ || gen != gen_) {
    index_ = f.FieldIndex(area, field_);
    area_ = area;
    gen_ = gen;
  }
  return index_;
}

Value FieldRef::Eval() const {
  int area = Area();
  if (area <= 0) return Value();
  int idx = Index(area);
  // An unknown field name raises EG_NOVAR with the field's name.
  if (idx < 0) return NoVar(field_);
  return Fields().GetField(area, idx);
}

void FieldRef::GetPlace(Place& p, bool) const { p.node = this; }

void FieldRef::Assign(const Value& v) const {
  int area = Area();
  if (area <= 0) return;
  int idx = Index(area);
  if (idx < 0) {
    NoVar(field_);
    return;
  }
  Fields().PutField(area, idx, v);
}

// A name in an area found at run time (a number, an alias text, M or
// MEMVAR for the memory variables): read, its place, written.
Value ReadNamed(int area, const std::string& name) {
  if (area == kMemvarAlias) {
    Symbol* sym = Intern(name);
    if (Value* v = sym->Visible()) return *v;
    return NoVar(sym->name);
  }
  if (area <= 0) return Value();
  int idx = FieldIndexIn(area, name);
  if (idx < 0) return NoVar(name);
  return Fields().GetField(area, idx);
}

// The area and the field are found here once; reading and writing the place
// use them without running the alias expression again.
void PlaceOfNamed(Place& p, bool create, int area, const std::string& name) {
  // For M-> and MEMVAR->, a private is declared only when create is set; otherwise a missing
  // variable raises, with the handler's value in p.tmp.
  if (area == kMemvarAlias) {
    Symbol* sym = Intern(name);
    p.var = sym->Visible();
    if (!p.var && create) p.var = &DeclarePrivate(sym->name);
    if (!p.var) p.tmp = NoVar(sym->name);
    return;
  }
  // With no area the place stays empty: reading it gives an empty value and writing it does
  // nothing.
  if (area <= 0) return;
  int idx = FieldIndexIn(area, name);
  if (idx < 0) {
    p.tmp = NoVar(name);
    return;
  }
  p.area = area;
  p.field = idx;
}

void WriteNamedField(int area, const std::string& name, const Value& v) {
  if (area <= 0) return;
  int idx = FieldIndexIn(area, name);
  if (idx < 0) {
    NoVar(name);
    return;
  }
  Fields().PutField(area, idx, v);
}

// The alias expression runs again at each read and assignment. A place taken through GetPlace
// keeps the area it found once.
Value DynFieldRef::Eval() const { return ReadNamed(AreaOf(alias_->Eval()), field_); }

void DynFieldRef::GetPlace(Place& p, bool create) const { PlaceOfNamed(p, create, AreaOf(alias_->Eval()), field_); }

void DynFieldRef::Assign(const Value& v) const { WriteNamedField(AreaOf(alias_->Eval()), field_, v); }

// The body runs with the aliased area selected, and the previous area is restored afterwards, also
// on error. An area of 0 or less gives an empty value without running the body.
Value AliasedExpr::Eval() const {
  int area;
  if (dyn_) {
    area = AreaOf(dyn_->Eval());
  } else {
    area = Fields().AreaOfAlias(alias_);
    if (area == 0) NoAlias(alias_);
  }
  if (area <= 0) return Value();
  AreaSwitch sw(area);
  return body_->Eval();
}

// depth_ says how many enclosing block frames to walk up. Outside any block, or with too few
// frames, the slot is null: Eval gives an empty value and GetPlace leaves the place empty.
Value* LocalRef::Slot() const {
  Frame* f = g_frame;
  for (int d = 0; f && d < depth_; ++d) f = f->parent;
  if (!f || static_cast<size_t>(index_) >= f->count) return nullptr;
  return &f->vals[index_];
}

Value LocalRef::Eval() const {
  Value* v = Slot();
  return v ? *v : Value();
}

void LocalRef::GetPlace(Place& p, bool) const { p.var = Slot(); }

// ---- operators ----

// Operands that are variables or constants are read in place. The left one
// only when the right one is read in place too: evaluating the right one may
// run code that changes or releases the left one's variable.
Value Binary::Eval() const {
  const Value* lp = PeekOf(l_.get());
  if (lp) {
    if (const Value* rp = PeekOf(r_.get())) return fn_(*lp, *rp);
  }
  // When the right operand cannot be read in place, the left is copied first, so the left operand
  // is still evaluated before the right.
  Value a = lp ? *lp : EvalAfterPeek(l_.get());
  if (const Value* rp = PeekOf(r_.get())) return fn_(a, *rp);
  Value b = EvalAfterPeek(r_.get());
  return fn_(a, b);
}

Value AddNode::Eval() const {
  const Value* lp = PeekOf(l_.get());
  if (lp) {
    if (const Value* rp = PeekOf(r_.get())) return OpAdd(*lp, *rp);
  }
  // The left operand is this node's own: texts are joined in it, and it is
  // the result (one return, so it is built in the caller's place).
  Value a = lp ? *lp : EvalAfterPeek(l_.get());
  if (const Value* rp = PeekOf(r_.get())) {
    // OpAppendText joins texts in place inside a; when it reports false, OpAdd computes the sum
    // instead.
    if (!OpAppendText(a, *rp)) a = OpAdd(std::move(a), *rp);
  } else {
    Value b = EvalAfterPeek(r_.get());
    if (!OpAppendText(a, b)) a = OpAdd(std::move(a), b);
  }
  return a;
}

Value Unary::Eval() const {
  Value v = e_->Eval();
  switch (k_) {
    // Unary minus is left to OpNegate. Plus and .NOT. check the type themselves, and the handler's
    // substitute value becomes the result.
    case kNegate: return OpNegate(v);
    case kPlus:
      if (v.IsNumber()) return v;
      return RaiseSubstitute(EG_ARG, kSubNegate, "Argument error", "+", {v});
    case kNot:
      if (v.IsLogical()) return Value(!v.AsLogical());
      return RaiseSubstitute(EG_ARG, kSubNot, "Argument error", ".NOT.", {v});
  }
  return Value();
}

Value Logical::Eval() const {
  Value a = l_->Eval();
  const char* op = and_ ? ".AND." : ".OR.";
  int sub = and_ ? kSubAnd : kSubOr;
  if (!a.IsLogical()) return RaiseSubstitute(EG_ARG, sub, "Argument error", op, {a});
  // Results are built afresh from the logical (cheaper than moving a Value).
  if (a.AsLogical() != and_) return Value(a.AsLogical());  // .F. .AND. x, .T. .OR. x
  Value b = r_->Eval();
  // A non-logical right operand is reported together with both operands.
  if (!b.IsLogical()) return RaiseSubstitute(EG_ARG, sub, "Argument error", op, {a, b});
  return Value(b.AsLogical());
}

Value Iif::Eval() const {
  Value c = c_->Eval();
  // For a non-logical condition, the handler's substitute chooses the branch. A missing branch
  // node gives an empty value.
  if (!c.IsLogical()) c = RaiseSubstitute(EG_ARG, kSubConditional, "Argument error", "IIF", {c});
  const Node* n = c.AsLogical() ? a_.get() : b_.get();
  return n ? n->Eval() : Value();
}

Value Assign::Eval() const {
  // The value is computed before the place is taken. Example: "x += 2" with x = 3 reads 3,
  // computes fn_(3, 2) = 5, writes 5 and returns 5.
  Value v = v_->Eval();
  Place p;
  t_->GetPlace(p, fn_ == nullptr);
  if (fn_) v = fn_(ReadPlace(p), v);
  WritePlace(p, v);
  return v;
}

Value IncDec::Eval() const {
  Place p;
  t_->GetPlace(p, false);
  Value old = ReadPlace(p);
  Value now = inc_ ? OpIncrement(old) : OpDecrement(old);
  WritePlace(p, now);
  // Example: with x = 4, "x++" returns 4 and "++x" returns 5, and both leave x at 5.
  return post_ ? old : now;
}

// ---- calls ----

namespace {

// An argument passed by reference: the slot is the variable itself, or *v
// holds what the place holds when it is not a variable (a field, an element).
void RefArgument(const Node* node, Value* v, Value** slot) {
  // v is raw storage; a Value is constructed in it on both paths. For a variable, the slot points
  // at the variable itself. Any other place gives a copy, so the callee's changes do not reach a
  // field or an array element.
  Place p;
  node->GetPlace(p, false);
  if (p.var) {
    *slot = p.var;
    new (v) Value();
  } else {
    new (v) Value(ReadPlace(p));
  }
}

}  // namespace

CallBase::CallBase(std::string name, ArgNodes args) : name_(std::move(name)), args_(std::move(args)) {
  // One element more than the argument count, so the array is never zero-length. entry_ is looked
  // up once, when the node is built.
  flags_ = std::make_unique<bool[]>(args_.nodes.size() + 1);
  for (size_t i = 0; i < args_.nodes.size(); ++i) {
    flags_[i] = args_.by_ref[i] != 0;
    Grow(args_.nodes[i].get());
  }
  entry_ = FindFunction(name_);
}

// Arguments of pure functions that can be read in place are borrowed: their slot points straight
// at the variable. vals.made marks the Values constructed in vals, and owned marks the
// temporaries. An argument past the 32nd has no bit and is never borrowed.
uint32_t CallBase::FillAll(size_t n, ArgValues& vals, Value** slots, bool borrow) const {
  uint32_t owned = 0;
  uint32_t borrowed = 0;
  for (size_t i = 0; i < n; ++i) {
    const Node* node = args_.nodes[i].get();
    Value* v = &vals.vals[i];
    const uint32_t bit = i < 32 ? uint32_t{1} << i : 0;
    const bool by_ref = args_.by_ref[i] != 0;
    bool peeked = false;
    if (borrow && node && !by_ref && bit) {
      if (const Value* p = PeekOf(node)) {
        slots[i] = const_cast<Value*>(p);  // a pure function only reads it
        borrowed |= bit;
        vals.built = i + 1;
        continue;
      }
      peeked = true;
    }
    // Evaluating this argument may run code that changes or releases the borrowed variables, so
    // they are copied first.
    if (borrowed && node) Materialize(i, vals, slots, &borrowed, &owned);
    slots[i] = v;
    if (!node) {
      new (v) Value();
    } else if (!by_ref) {
      // When peeked is true, the read in place was already tried and failed for this node.
      new (v) Value(peeked ? EvalAfterPeek(node) : node->Eval());
      owned |= bit;
    } else {
      RefArgument(node, v, &slots[i]);
    }
    vals.made |= bit;
    vals.built = i + 1;
  }
  return owned;
}

// Copies each borrowed slot below upto into vals and marks it constructed and owned, then clears
// all borrow bits.
void CallBase::Materialize(size_t upto, ArgValues& vals, Value** slots, uint32_t* borrowed, uint32_t* owned) {
  for (size_t j = 0; j < upto && j < 32; ++j) {
    if (!(*borrowed >> j & 1u)) continue;
    new (&vals.vals[j]) Value(*slots[j]);
    vals.made |= uint32_t{1} << j;
    slots[j] = &vals.vals[j];
    *owned |= uint32_t{1} << j;
  }
  *borrowed = 0;
}

uint32_t CallBase::FillSlow(size_t i, ArgValues& vals, Value** slots, uint32_t* borrowed) const {
  const Node* node = args_.nodes[i].get();
  Value* v = &vals.vals[i];
  slots[i] = v;
  uint32_t owned = 0;
  if (!node) {
    new (v) Value();
  } else {
    // Borrowed arguments are copied before the by-reference place is taken, since taking it may
    // run code.
    if (*borrowed) Materialize(i, vals, slots, borrowed, &owned);
    RefArgument(node, v, &slots[i]);
  }
  vals.made |= uint32_t{1} << i;
  return owned;
}

Value CallBase::InvokeSlow(const FunctionEntry* e, Args& a) const {
  // Without a direct function pointer, the call goes through CallFunction by name.
  if (!e || !e->fn) return CallFunction(name_, a);
  return e->fn(a);
}

Value CallMany::Eval() const {
  size_t n = args_.nodes.size();
  // Uninitialised bytes for n Values; FillAll constructs each one in place.
  std::unique_ptr<unsigned char[]> raw(new unsigned char[n * sizeof(Value)]);
  std::vector<Value*> slots(n);
  ArgValues vals{reinterpret_cast<Value*>(raw.get())};
  const FunctionEntry* e = Entry();
  uint32_t owned = FillAll(n, vals, slots.data(), e && e->pure);
  Args a(slots.data(), flags_.get(), n, owned);
  return Invoke(e, a);
}

NodePtr MakeCall(std::string name, ArgNodes args) {
  // Calls with 0 to 6 arguments pick CallFixed<N> by count. Seven or more use CallMany, which
  // allocates its argument storage on every call.
  switch (args.nodes.size()) {
    case 0: return std::make_unique<CallFixed<0>>(std::move(name), std::move(args));
    case 1: return std::make_unique<CallFixed<1>>(std::move(name), std::move(args));
    case 2: return std::make_unique<CallFixed<2>>(std::move(name), std::move(args));
    case 3: return std::make_unique<CallFixed<3>>(std::move(name), std::move(args));
    case 4: return std::make_unique<CallFixed<4>>(std::move(name), std::move(args));
    case 5: return std::make_unique<CallFixed<5>>(std::move(name), std::move(args));
    case 6: return std::make_unique<CallFixed<6>>(std::move(name), std::move(args));
    default: return std::make_unique<CallMany>(std::move(name), std::move(args));
  }
}

namespace {

// Evaluates call arguments into slots and calls f(Args&): on the stack for a
// few arguments, in vectors past that.
template <class F>
Value WithArgs(const ArgNodes& args, F&& f) {
  // By-reference variables are passed as the variable itself, and other by-reference places as a
  // copy. An omitted argument (null node) stays an empty value. Up to 8 arguments live on the
  // stack.
  constexpr size_t kInline = 8;
  size_t n = args.nodes.size();
  auto fill = [&](Value* vals, Value** slots, bool* flags) {
    for (size_t i = 0; i < n; ++i) {
      const Node* node = args.nodes[i].get();
      slots[i] = &vals[i];
      flags[i] = args.by_ref[i] != 0;
      if (!node) continue;
      if (flags[i]) {
        Place p;
        node->GetPlace(p, false);
        if (p.var) {
          slots[i] = p.var;
          continue;
        }
        vals[i] = ReadPlace(p);
        continue;
      }
      vals[i] = node->Eval();
    }
  };
  if (n <= kInline) {
    Value vals[kInline];
    Value* slots[kInline];
    bool flags[kInline];
    fill(vals, slots, flags);
    Args a(slots, flags, n);
    return f(a);
  }
  std::vector<Value> vals(n);
  std::vector<Value*> slots(n);
  std::unique_ptr<bool[]> flags(new bool[n]);
  fill(vals.data(), slots.data(), flags.get());
  Args a(slots.data(), flags.get(), n);
  return f(a);
}

}  // namespace

MacroCall::MacroCall(std::vector<MacroPart> parts, ArgNodes args)
    : parts_(std::move(parts)), syms_(InternParts(parts_)), args_(std::move(args)) {
  for (auto& n : args_.nodes) Grow(n.get());
}

Value MacroCall::Eval() const {
  // Substitution is strict. Trailing blanks are dropped, so a padded text such as "UPPER   " still
  // names UPPER.
  std::string name = SubstituteParts(parts_, syms_, true);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return WithArgs(args_, [&](Args& a) { return CallFunction(name, a); });
}

Send::Send(NodePtr obj, std::string msg, ArgNodes args, bool has_args)
    : obj_(std::move(obj)), msg_(std::move(msg)), args_(std::move(args)), has_args_(has_args) {
  Grow(obj_.get());
  for (auto& n : args_.nodes) Grow(n.get());
}

Value Send::Eval() const {
  Value o = obj_->Eval();
  ObjectRef obj = o.AsObjectRef();
  // A receiver that is not an object raises 1004, and the handler's value becomes the result.
  if (!obj) return RaiseSubstitute(EG_NOMETHOD, 1004, "No exported method", msg_, {o});
  return WithArgs(args_, [&](Args& a) { return obj->Send(msg_, a); });
}

void Send::GetPlace(Place& p, bool) const {
  // The receiver is evaluated once, here; the message itself is sent later by ReadPlace or
  // WritePlace.
  Value o = obj_->Eval();
  p.obj = o.AsObjectRef();
  if (!p.obj) {
    p.tmp = RaiseSubstitute(EG_NOVARMETHOD, 1005, "No exported variable", msg_, {o});
    return;
  }
  p.msg = msg_;
}

// ---- arrays ----

namespace {

// The 1-based index of a subscript, or 0 when it is not a number in range.
size_t Subscript(const Array* a, const Value& i) {
  if (!i.IsNumber()) return 0;
  double d = i.AsNumber();
  // !(d >= 1) rejects NaN as well. A fraction is truncated: with 3 items, 3.5 gives index 3, and 4
  // gives 0.
  if (!(d >= 1) || d >= static_cast<double>(a->items.size()) + 1) return 0;
  return static_cast<size_t>(d);
}

}  // namespace

Value Index::Eval() const {
  // The base and the subscript are both evaluated before either is checked.
  Value b = b_->Eval();
  Value i = i_->Eval();
  const Array* a = b.AsArray();
  if (!a || !i.IsNumber())
    return RaiseSubstitute(EG_ARG, kSubArrayAccess, "Argument error", "array access", {b, i});
  size_t k = Subscript(a, i);
  if (k == 0) return RaiseSubstitute(EG_BOUND, kSubBoundAccess, "Bound error", "array access", {b, i});
  return a->items[k - 1];
}

void Index::GetPlace(Place& p, bool) const {
  Value b = b_->Eval();
  Value i = i_->Eval();
  const Array* a = b.AsArray();
  if (!a || !i.IsNumber()) {
    p.tmp = RaiseSubstitute(EG_ARG, kSubArrayAssign, "Argument error", "array assign", {b, i});
    return;
  }
  size_t k = Subscript(a, i);
  if (k == 0) {
    p.tmp = RaiseSubstitute(EG_BOUND, kSubBoundAssign, "Bound error", "array assign", {b, i});
    return;
  }
  // The place holds a shared reference to the array, so the array outlives the temporary b.
  p.arr = b.AsArrayRef();
  p.index = k;
}

// A new array is built on every evaluation, and a null item node gives an empty value.
Value ArrayLit::Eval() const {
  auto arr = std::make_shared<Array>();
  arr->items.reserve(items_.size());
  for (const NodePtr& n : items_) arr->items.push_back(n ? n->Eval() : Value());
  return Value(std::move(arr));
}

Value List::Eval() const {
  for (size_t i = 0; i + 1 < items_.size(); ++i) items_[i]->Eval();
  return items_.back()->Eval();
}

// The place is that of the last item, and the earlier items are not evaluated for it.
void List::GetPlace(Place& p, bool create) const { items_.back()->GetPlace(p, create); }

// ---- blocks ----

Value BlockLit::Eval() const {
  std::shared_ptr<Frame> captured;
  // self is set only for heap frames, so inside a block running on a stack frame the lock gives
  // null and nothing is captured.
  if (captures && g_frame) captured = g_frame->self.lock();
  return Value(BlockRef(std::make_shared<ExprBlock>(owner->shared_from_this(), this, std::move(captured))));
}

Value BlockLit::Run(Frame* frame) const {
  FrameScope scope(frame);
  // A block with an empty body returns an empty value; otherwise the value of the last expression
  // is returned.
  if (body_.empty()) return Value();
  for (size_t i = 0; i + 1 < body_.size(); ++i) body_[i]->Eval();
  return body_.back()->Eval();
}

namespace {

// A block parameter's value: taken from a temporary argument, else copied.
Value TakeArg(Args& args, size_t i) {
  // A temporary argument is moved out of; a borrowed or by-reference value is copied, so the
  // caller's variable is untouched.
  if (Value* t = args.Owned(i)) return std::move(*t);
  return args[i];
}

}  // namespace

Value BlockLit::Call(Args& args, const std::shared_ptr<Frame>& captured) const {
  DepthGuard depth;
  const size_t n = static_cast<size_t>(params_);
  // Extra arguments are ignored and missing ones stay empty: {|a,b| ...} called with one argument
  // leaves b empty.
  const size_t given = std::min(n, args.Count());
  // A heap frame is needed when the block's frame may be captured (heap_frame) or has more than
  // four parameters. Otherwise the values live on the C++ stack and end with this call.
  if (heap_frame || n > 4) {
    auto f = std::make_shared<Frame>(Frame::OnHeap{});
    // self lets blocks created inside this call capture the frame through a shared pointer.
    f->self = f;
    f->parent = captured.get();
    f->parent_keep = captured;
    f->own.resize(n);
    for (size_t i = 0; i < given; ++i) f->own[i] = TakeArg(args, i);
    f->vals = f->own.data();
    f->count = n;
    return Run(f.get());
  }
  Value vals[4];
  for (size_t i = 0; i < given; ++i) vals[i] = TakeArg(args, i);
  Frame f;
  f.parent = captured.get();
  f.vals = vals;
  f.count = n;
  return Run(&f);
}

// ---- macros ----

Macro::Macro(std::vector<MacroPart> parts) : parts_(std::move(parts)), syms_(InternParts(parts_)) {}

std::string Macro::Substitute() const { return SubstituteParts(parts_, syms_, true); }

Value Macro::Eval() const {
  // Fast path for a macro that is a single variable holding text: the tree compiled last time is
  // reused while the text is unchanged, which skips the cache lookup.
  if (parts_.size() == 1 && parts_[0].is_var) {
    const Value* v = syms_[0]->Visible();
    if (v && v->IsText()) {
      DepthGuard depth;
      // Held here: the evaluation may come back to this node with another text.
      std::shared_ptr<const CompiledExpr> tree = last_;
      if (!tree || tree->text != v->AsText()) {
        ErrorRef err;
        tree = CompileCached(v->AsText(), &err);
        if (!tree) {
          err->canSubstitute = true;
          return Raise(err).value;
        }
        last_ = tree;
      }
      return tree->root->Eval();
    }
  }
  // Any other form, or a variable that is not text, goes through strict substitution and the
  // cache.
  return EvalMacroText(Substitute());
}

void Macro::GetPlace(Place& p, bool create) const { MacroPlace(Substitute(), p, create); }

Value MacroExpr::Eval() const {
  Value v = e_->Eval();
  if (!v.IsText()) return RaiseSubstitute(EG_ARG, 1065, "Argument error", "&", {v});
  return EvalMacroText(v.AsText());
}

void MacroExpr::GetPlace(Place& p, bool create) const {
  Value v = e_->Eval();
  if (!v.IsText()) {
    p.tmp = RaiseSubstitute(EG_ARG, 1065, "Argument error", "&", {v});
    return;
  }
  MacroPlace(v.AsText(), p, create);
}

// ---- names and messages from macros ----

namespace {

// A name as a macro's text gives it: blanks around it dropped, upper case.
std::string MacroWord(const Macro& m) {
  // An all-blank text gives an empty name.
  std::string s = m.Substitute();
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  s = s.substr(b, s.find_last_not_of(' ') - b + 1);
  return Upper(s);
}

}  // namespace

int MacroFieldRef::Area() const {
  if (dyn_) return AreaOf(dyn_->Eval());
  if (alias_.empty()) return Fields().CurrentArea();
  // A fixed alias goes through AreaOf, so M, MEMVAR, FIELD and digit texts work here as well.
  return AreaOf(Value(alias_));
}

std::string MacroFieldRef::Name() const {
  std::string name = MacroWord(*name_);
  if (name.size() > 63) name.resize(63);  // only the first 63 characters of a name count
  return name;
}

Value MacroFieldRef::Eval() const {
  int area = Area();
  return ReadNamed(area, Name());
}

void MacroFieldRef::GetPlace(Place& p, bool create) const {
  int area = Area();
  PlaceOfNamed(p, create, area, Name());
}

void MacroFieldRef::Assign(const Value& v) const {
  int area = Area();
  WriteNamedField(area, Name(), v);
}

MacroSend::MacroSend(NodePtr obj, std::unique_ptr<Macro> msg, ArgNodes args, bool has_args)
    : obj_(std::move(obj)), msg_(std::move(msg)), args_(std::move(args)), has_args_(has_args) {
  Grow(obj_.get());
  for (auto& n : args_.nodes) Grow(n.get());
}

std::string MacroSend::Message() const { return MacroWord(*msg_); }

Value MacroSend::Eval() const {
  Value o = obj_->Eval();
  std::string msg = Message();
  ObjectRef obj = o.AsObjectRef();
  if (!obj) return RaiseSubstitute(EG_NOMETHOD, 1004, "No exported method", msg, {o});
  return WithArgs(args_, [&](Args& a) { return obj->Send(msg, a); });
}

void MacroSend::GetPlace(Place& p, bool) const {
  Value o = obj_->Eval();
  // The message is worked out before the receiver is checked, so the error can name it.
  p.msg = Message();
  p.obj = o.AsObjectRef();
  if (!p.obj) p.tmp = RaiseSubstitute(EG_NOVARMETHOD, 1005, "No exported variable", p.msg, {o});
}

}  // namespace xb::expr
