// The compiled form of an expression: a tree of nodes evaluated in place.
// Internal to the expression compiler (expr_parser.cpp builds the tree,
// expr_nodes.cpp evaluates it, expr.cpp is the public face).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/expr.h"
#include "xbase/expr_lexer.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/value.h"

namespace xb {
class FieldResolver;
}

namespace xb::expr {

class Node;
using NodePtr = std::unique_ptr<Node>;
class CompiledExpr;

// Limits that keep a hostile text from exhausting the stack.
constexpr int kMaxParseDepth = 256;    // nested parentheses, unary operators, blocks...
constexpr int kMaxTreeHeight = 400;    // long left-leaning chains such as 1+1+...+1
constexpr int kMaxEvalDepth = 1000;    // nested block calls and macro evaluations

// Where an assignment, ++/-- or @ reference lands.
struct Place {
  Value* var = nullptr;   // a memory variable or a block parameter
  ArrayRef arr;           // an array element (bounds checked again on write)
  size_t index = 0;
  ObjectRef obj;          // an instance variable: read with msg, written with "_"+msg
  std::string msg;
  const Node* node = nullptr;  // a field: read with Eval(), written with Assign()
  int area = 0;           // a field whose area and position were found once
  int field = -1;         // (alias expressions run once per assignment)
  std::shared_ptr<const CompiledExpr> keep;  // keeps a macro's tree alive
  Value tmp;              // the substituted value when the target does not exist
};

Value ReadPlace(const Place& p);
void WritePlace(const Place& p, Value v);

class Node {
 public:
  virtual ~Node() = default;
  virtual Value Eval() const = 0;
  virtual bool Assignable() const { return false; }
  // Fills p; create allows an assignment to create a private variable.
  virtual void GetPlace(Place& p, bool create) const;
  // Writes a value where GetPlace named this node (fields).
  virtual void Assign(const Value& v) const;
  // For alias->name after a parenthesised group, a number or a macro.
  virtual bool CanBeAlias() const { return false; }
  virtual bool IsLiteralNumber() const { return false; }
  // The value itself, without a copy, when reading it runs no code and
  // changes nothing (a constant, a visible variable, a block parameter);
  // nullptr otherwise, and the caller evaluates. The pointer is good until
  // the next evaluation that may run code.
  virtual const Value* Peek() const { return nullptr; }
  // Eval() right after Peek() gave nullptr (nothing ran between): may use
  // what Peek() found out.
  virtual Value EvalPeeked() const { return Eval(); }

  int height = 1;
  bool may_peek = false;  // Peek() can give a value (spares the virtual calls otherwise)

 protected:
  void Grow(const Node* child) {
    if (child && child->height + 1 > height) height = child->height + 1;
  }
};

// n's value read in place, or nullptr; then EvalAfterPeek(n) evaluates it.
inline const Value* PeekOf(const Node* n) { return n->may_peek ? n->Peek() : nullptr; }
inline Value EvalAfterPeek(const Node* n) { return n->may_peek ? n->EvalPeeked() : n->Eval(); }

// ---- the compiled expression (the public Expression) ----

class CompiledExpr : public Expression, public std::enable_shared_from_this<CompiledExpr> {
 public:
  Value Eval() const override;
  const std::string& Text() const override { return text; }
  bool CallsSystemFunction() const override;

  std::string text;
  NodePtr root;
  std::vector<std::string> called;  // names of the functions called by name
};

// The macro cache: compiled texts of &name, &(expr) and EvalText.
std::shared_ptr<const CompiledExpr> CompileCached(std::string_view text, ErrorRef* error);

// Compiles without the cache; null with *error set on a syntax error.
std::shared_ptr<CompiledExpr> CompileTree(std::string_view text, ErrorRef* error);

// Evaluation depth: block calls and macros nest at most kMaxEvalDepth deep and
// stop well before the stack runs out.
class DepthGuard {
 public:
  DepthGuard();
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// ---- block parameters ----

// The parameters of one running block. A frame that blocks created inside
// the running block may capture lives on the heap (and is tracked for the
// collector: a block kept in its own captured parameter is a cycle); others
// live on the stack.
struct Frame : HeapItem {
  struct OnHeap {};
  Frame() noexcept : HeapItem(Untracked{}) {}
  explicit Frame(OnHeap) noexcept {}
  bool GcTrace(GcVisitor& v) const override;
  void GcRelease(GcBag& bag) override;

  Frame* parent = nullptr;
  Value* vals = nullptr;
  size_t count = 0;
  std::shared_ptr<Frame> parent_keep;
  std::vector<Value> own;
  std::weak_ptr<Frame> self;
};

// ---- node kinds ----

class Literal : public Node {
 public:
  explicit Literal(Value v) : v_(std::move(v)) { may_peek = true; }
  Value Eval() const override { return v_; }
  const Value* Peek() const override { return &v_; }
  bool IsLiteralNumber() const override { return v_.IsNumber(); }
  bool CanBeAlias() const override { return v_.IsNumber(); }
  const Value& value() const { return v_; }

 private:
  Value v_;
};

// "text &var. text": substitutes visible text variables when evaluated.
class MacroText : public Node {
 public:
  explicit MacroText(std::vector<MacroPart> parts);
  Value Eval() const override;

 private:
  std::vector<MacroPart> parts_;
  std::vector<Symbol*> syms_;
};

class MemvarRef : public Node {
 public:
  explicit MemvarRef(Symbol* sym) : sym_(sym) { may_peek = true; }
  Value Eval() const override;
  const Value* Peek() const override { return sym_->Visible(); }
  bool Assignable() const override { return true; }
  void GetPlace(Place& p, bool create) const override;

 private:
  Symbol* sym_;
};

// A bare name: a field of the current area first, then a memory variable.
class NameRef : public Node {
 public:
  NameRef(Symbol* sym, std::string field) : sym_(sym), field_(std::move(field)) { may_peek = true; }
  Value Eval() const override;
  const Value* Peek() const override;
  Value EvalPeeked() const override;
  bool Assignable() const override { return true; }
  void GetPlace(Place& p, bool create) const override;
  void Assign(const Value& v) const override;

 private:
  int FieldOf(FieldResolver& f, int area) const;
  // The field of the selected area (its area in area_), or -1.
  int CurrentField(FieldResolver& f) const;
  Symbol* sym_;
  std::string field_;
  mutable int area_ = -1;
  mutable uint64_t gen_ = 0;
  mutable int index_ = -1;
  mutable uint64_t epoch_ = 0;  // FieldLayoutEpoch() when area_/index_ were found for the selected area
};

// FIELD->name (alias empty) or alias->name.
class FieldRef : public Node {
 public:
  FieldRef(std::string alias, std::string field) : alias_(std::move(alias)), field_(std::move(field)) {}
  Value Eval() const override;
  bool Assignable() const override { return true; }
  void GetPlace(Place& p, bool create) const override;
  void Assign(const Value& v) const override;

 private:
  int Area() const;
  int Index(int area) const;
  std::string alias_;
  std::string field_;
  mutable int area_ = -1;
  mutable uint64_t gen_ = 0;
  mutable int index_ = -1;
};

// (expr)->name, number->name, &macro->name.
class DynFieldRef : public Node {
 public:
  DynFieldRef(NodePtr alias, std::string field) : alias_(std::move(alias)), field_(std::move(field)) { Grow(alias_.get()); }
  Value Eval() const override;
  bool Assignable() const override { return true; }
  void GetPlace(Place& p, bool create) const override;
  void Assign(const Value& v) const override;

 private:
  NodePtr alias_;
  std::string field_;
};

// alias->(expr), (expr)->(expr): selects the area, evaluates, restores.
class AliasedExpr : public Node {
 public:
  AliasedExpr(std::string alias, NodePtr dyn_alias, NodePtr body)
      : alias_(std::move(alias)), dyn_(std::move(dyn_alias)), body_(std::move(body)) {
    Grow(dyn_.get());
    Grow(body_.get());
  }
  Value Eval() const override;

 private:
  std::string alias_;
  NodePtr dyn_;
  NodePtr body_;
};

// A parameter of an enclosing block: depth frames up, slot index.
class LocalRef : public Node {
 public:
  LocalRef(int depth, int index) : depth_(depth), index_(index) { may_peek = true; }
  Value Eval() const override;
  const Value* Peek() const override { return Slot(); }
  bool Assignable() const override { return true; }
  void GetPlace(Place& p, bool create) const override;

 private:
  Value* Slot() const;
  int depth_, index_;
};

using BinaryFn = Value (*)(const Value&, const Value&);

class Binary : public Node {
 public:
  Binary(BinaryFn fn, NodePtr l, NodePtr r) : fn_(fn), l_(std::move(l)), r_(std::move(r)) {
    Grow(l_.get());
    Grow(r_.get());
  }
  Value Eval() const override;

 private:
  BinaryFn fn_;
  NodePtr l_, r_;
};

// + keeps its left operand's text and appends in place.
class AddNode : public Node {
 public:
  AddNode(NodePtr l, NodePtr r) : l_(std::move(l)), r_(std::move(r)) {
    Grow(l_.get());
    Grow(r_.get());
  }
  Value Eval() const override;

 private:
  NodePtr l_, r_;
};

class Unary : public Node {
 public:
  enum Kind { kNegate, kPlus, kNot };
  Unary(Kind k, NodePtr e) : k_(k), e_(std::move(e)) { Grow(e_.get()); }
  Value Eval() const override;

 private:
  Kind k_;
  NodePtr e_;
};

class Logical : public Node {
 public:
  Logical(bool is_and, NodePtr l, NodePtr r) : and_(is_and), l_(std::move(l)), r_(std::move(r)) {
    Grow(l_.get());
    Grow(r_.get());
  }
  Value Eval() const override;

 private:
  bool and_;
  NodePtr l_, r_;
};

class Iif : public Node {
 public:
  Iif(NodePtr c, NodePtr a, NodePtr b) : c_(std::move(c)), a_(std::move(a)), b_(std::move(b)) {
    Grow(c_.get());
    Grow(a_.get());
    Grow(b_.get());
  }
  Value Eval() const override;

 private:
  NodePtr c_, a_, b_;
};

class Assign : public Node {
 public:
  // fn null: plain :=, else the operator of +=, -=, ...
  Assign(NodePtr target, BinaryFn fn, NodePtr value) : t_(std::move(target)), fn_(fn), v_(std::move(value)) {
    Grow(t_.get());
    Grow(v_.get());
  }
  Value Eval() const override;

 private:
  NodePtr t_;
  BinaryFn fn_;
  NodePtr v_;
};

class IncDec : public Node {
 public:
  IncDec(NodePtr target, bool inc, bool post) : t_(std::move(target)), inc_(inc), post_(post) { Grow(t_.get()); }
  Value Eval() const override;

 private:
  NodePtr t_;
  bool inc_, post_;
};

// Arguments of a call: null nodes are empty arguments (F(a,,c)).
struct ArgNodes {
  std::vector<NodePtr> nodes;
  std::vector<char> by_ref;
};

// Argument values built in raw stack storage: each is constructed straight
// from its node's result (no default construction and move), and destroyed
// when the call ends, also when an argument's evaluation leaves by an
// exception. An argument the function reads in place (a variable or a
// constant passed to a pure function) has no value built here.
struct ArgValues {
  Value* vals;
  size_t built = 0;    // arguments handled so far (past the first 32, each has a value built)
  uint32_t made = 0;   // of the first 32, those with a value built here
  ~ArgValues() {
    for (uint32_t m = made; m; m &= m - 1) vals[__builtin_ctz(m)].~Value();
    for (size_t i = 32; i < built; ++i) vals[i].~Value();
  }
};

// A function called by name with N arguments evaluated into stack slots.
// The entry is looked up once (entries live for the run and a replacement
// changes them in place). A pure function (FunctionEntry::pure) gets
// variables and constants themselves instead of copies; every other argument
// is a temporary the function may take (Args::Owned).
class CallBase : public Node {
 public:
  CallBase(std::string name, ArgNodes args);
  const std::string& name() const { return name_; }

 protected:
  const FunctionEntry* Entry() const {
    if (!entry_) entry_ = FindFunction(name_);
    return entry_;
  }
  Value Invoke(const FunctionEntry* e, Args& a) const {
    if (e && e->direct) return e->direct(a);
    return InvokeSlow(e, a);
  }
  Value InvokeSlow(const FunctionEntry* e, Args& a) const;
  // Evaluates the n arguments into vals.vals and slots; returns the mask of
  // owned (temporary) ones.
  uint32_t FillAll(size_t n, ArgValues& vals, Value** slots, bool borrow) const;
  // Turns the variables read in place among the first `upto` arguments into
  // copies taken now: what comes next may run code that changes or releases them.
  static void Materialize(size_t upto, ArgValues& vals, Value** slots, uint32_t* borrowed, uint32_t* owned);
  // An empty argument or one passed by reference (i < 32); returns the owned
  // bits of earlier arguments it turned into copies first.
  uint32_t FillSlow(size_t i, ArgValues& vals, Value** slots, uint32_t* borrowed) const;
  std::string name_;
  ArgNodes args_;
  std::unique_ptr<bool[]> flags_;
  mutable const FunctionEntry* entry_ = nullptr;
};

// Calls with up to six arguments: the arguments' nodes, what kind each is
// and the constants among them are noted once, and the arguments are built in
// stack storage.
template <size_t N>
class CallFixed : public CallBase {
 public:
  CallFixed(std::string name, ArgNodes args) : CallBase(std::move(name), std::move(args)) {
    static_assert(N <= 32);
    for (size_t i = 0; i < N; ++i) {
      const Node* n = args_.nodes[i].get();
      const bool by_ref = args_.by_ref[i] != 0;
      node_[i] = n;
      if (!n || by_ref) {
        plain_ &= ~(uint32_t{1} << i);
      } else if (auto* lit = dynamic_cast<const Literal*>(n)) {
        const_[i] = &lit->value();
      }
    }
  }

  Value Eval() const override {
    alignas(Value) unsigned char raw[N == 0 ? 1 : N * sizeof(Value)];
    Value* slots[N == 0 ? 1 : N];
    ArgValues vals{reinterpret_cast<Value*>(raw), N};
    const FunctionEntry* e = Entry();
    const bool borrow = e && e->pure;
    uint32_t owned = 0;
    uint32_t borrowed = 0;  // variables read in place
    for (size_t i = 0; i < N; ++i) {
      const uint32_t bit = uint32_t{1} << i;
      if (!(plain_ & bit)) {
        owned |= FillSlow(i, vals, slots, &borrowed);
        continue;
      }
      bool peeked = false;
      if (borrow) {
        if (const_[i]) {  // a pure function only reads it; it never changes
          slots[i] = const_cast<Value*>(const_[i]);
          continue;
        }
        if (const Value* p = PeekOf(node_[i])) {
          slots[i] = const_cast<Value*>(p);
          borrowed |= bit;
          continue;
        }
        peeked = true;
      }
      if (borrowed) Materialize(i, vals, slots, &borrowed, &owned);
      slots[i] = new (&vals.vals[i]) Value(peeked ? EvalAfterPeek(node_[i]) : node_[i]->Eval());
      vals.made |= bit;
      owned |= bit;
    }
    Args a(slots, flags_.get(), N, owned);
    return Invoke(e, a);
  }

 private:
  const Node* node_[N == 0 ? 1 : N] = {};
  const Value* const_[N == 0 ? 1 : N] = {};
  uint32_t plain_ = N >= 32 ? ~uint32_t{0} : (uint32_t{1} << N) - 1;  // neither empty nor by reference
};

class CallMany : public CallBase {
 public:
  using CallBase::CallBase;
  Value Eval() const override;
};

NodePtr MakeCall(std::string name, ArgNodes args);

// &name(args): the function's name comes from a macro.
class MacroCall : public Node {
 public:
  MacroCall(std::vector<MacroPart> parts, ArgNodes args);
  Value Eval() const override;

 private:
  std::vector<MacroPart> parts_;
  std::vector<Symbol*> syms_;
  ArgNodes args_;
};

class Send : public Node {
 public:
  Send(NodePtr obj, std::string msg, ArgNodes args, bool has_args);
  Value Eval() const override;
  bool Assignable() const override { return !has_args_; }
  void GetPlace(Place& p, bool create) const override;

 private:
  NodePtr obj_;
  std::string msg_;
  ArgNodes args_;
  bool has_args_;
};

class Index : public Node {
 public:
  Index(NodePtr base, NodePtr index) : b_(std::move(base)), i_(std::move(index)) {
    Grow(b_.get());
    Grow(i_.get());
  }
  Value Eval() const override;
  bool Assignable() const override { return true; }
  void GetPlace(Place& p, bool create) const override;

 private:
  NodePtr b_, i_;
};

class ArrayLit : public Node {
 public:
  explicit ArrayLit(std::vector<NodePtr> items) : items_(std::move(items)) {
    for (auto& n : items_) Grow(n.get());
  }
  Value Eval() const override;

 private:
  std::vector<NodePtr> items_;
};

// (a, b, c): each in turn, the last one's value.
class List : public Node {
 public:
  explicit List(std::vector<NodePtr> items) : items_(std::move(items)) {
    for (auto& n : items_) Grow(n.get());
  }
  Value Eval() const override;
  bool CanBeAlias() const override { return true; }
  bool Assignable() const override { return items_.size() == 1 && items_[0]->Assignable(); }
  void GetPlace(Place& p, bool create) const override;

 private:
  std::vector<NodePtr> items_;
};

class BlockLit : public Node {
 public:
  BlockLit(int params, std::vector<NodePtr> body, std::string text)
      : params_(params), body_(std::move(body)), text_(std::move(text)) {
    for (auto& n : body_) Grow(n.get());
  }
  Value Eval() const override;
  Value Run(Frame* frame) const;
  Value Call(Args& args, const std::shared_ptr<Frame>& captured) const;
  const std::string& text() const { return text_; }

  const CompiledExpr* owner = nullptr;
  bool heap_frame = false;  // blocks created inside capture this block's frame
  bool captures = false;    // refers to parameters of an enclosing block

 private:
  int params_;
  std::vector<NodePtr> body_;
  std::string text_;
};

// &name, &name.suffix, pre&name.post: the substituted text compiled and evaluated.
class Macro : public Node {
 public:
  explicit Macro(std::vector<MacroPart> parts);
  Value Eval() const override;
  bool Assignable() const override { return true; }
  void GetPlace(Place& p, bool create) const override;
  // The substituted text itself (for &alias->name).
  std::string Substitute() const;

 private:
  std::vector<MacroPart> parts_;
  std::vector<Symbol*> syms_;
  // &name alone: the tree of the text it named last time, used again while
  // the variable holds the same text (no copy of the text, no cache lookup).
  mutable std::shared_ptr<const CompiledExpr> last_;
};

// The text of a macro without compiling it (the alias of &a->name).
class MacroName : public Node {
 public:
  explicit MacroName(std::unique_ptr<Macro> m) : m_(std::move(m)) {}
  Value Eval() const override { return Value(m_->Substitute()); }

 private:
  std::unique_ptr<Macro> m_;
};

// &(expr)
class MacroExpr : public Node {
 public:
  explicit MacroExpr(NodePtr e) : e_(std::move(e)) { Grow(e_.get()); }
  Value Eval() const override;
  bool Assignable() const override { return true; }
  void GetPlace(Place& p, bool create) const override;

 private:
  NodePtr e_;
};

// alias->&name, (expr)->&name, &alias->&name, FIELD->&name, M->&name: the
// field (or memory variable) named by a macro's text, looked up when
// evaluated.
class MacroFieldRef : public Node {
 public:
  MacroFieldRef(std::string alias, NodePtr dyn_alias, std::unique_ptr<Macro> name)
      : alias_(std::move(alias)), dyn_(std::move(dyn_alias)), name_(std::move(name)) {
    Grow(dyn_.get());
  }
  Value Eval() const override;
  bool Assignable() const override { return true; }
  void GetPlace(Place& p, bool create) const override;
  void Assign(const Value& v) const override;

 private:
  int Area() const;
  std::string Name() const;  // upper case, its significant part
  std::string alias_;        // without dyn_: "" for FIELD->, else the alias as written
  NodePtr dyn_;
  std::unique_ptr<Macro> name_;
};

// obj:&msg, obj:&msg(args): the message named by a macro's text.
class MacroSend : public Node {
 public:
  MacroSend(NodePtr obj, std::unique_ptr<Macro> msg, ArgNodes args, bool has_args);
  Value Eval() const override;
  bool Assignable() const override { return !has_args_; }
  void GetPlace(Place& p, bool create) const override;

 private:
  std::string Message() const;
  NodePtr obj_;
  std::unique_ptr<Macro> msg_;
  ArgNodes args_;
  bool has_args_;
};

}  // namespace xb::expr
