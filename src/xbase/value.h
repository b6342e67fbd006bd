// The one dynamic value of the runtime: what expression texts, code blocks,
// functions called by name and memory variables pass around.
//
// A Value owns its text; arrays, code blocks and objects are shared by
// reference (copying a Value that holds an array copies the reference, as
// xBase does; DeepCopy() clones nested arrays). Texts are code page 852 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xb {

enum class Type : uint8_t {
  kNil,
  kLogical,
  kNumber,
  kDate,
  kText,   // TYPE() "C", or "M" when the memo flag is set
  kArray,
  kBlock,
  kObject,
};

class Value;
class Args;
struct HeapItem;
class GcVisitor;  // gc.h
class GcBag;      // gc.h

namespace gc_detail {
// The links of the list of items are kept scrambled under the address
// sanitiser, so that its leak checker does not take every item as reachable
// through the list and still reports structures nothing frees.
#if defined(__SANITIZE_ADDRESS__)
#define QOR_GC_HIDE_LINKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_GC_HIDE_LINKS 1
#endif
#endif
#ifdef QOR_GC_HIDE_LINKS
inline constexpr uintptr_t kLinkMask = 0x5a5a'5a5a'5a5a'5a5aull;
#else
inline constexpr uintptr_t kLinkMask = 0;
#endif
using Link = uintptr_t;  // a HeapItem*, scrambled by kLinkMask
inline HeapItem* Unhide(Link l) noexcept { return reinterpret_cast<HeapItem*>(l ^ kLinkMask); }
inline Link Hide(HeapItem* p) noexcept { return reinterpret_cast<uintptr_t>(p) ^ kLinkMask; }

// The live heap items, newest first, and when the next collection is due:
// when as many are alive as due says. Items made and freed again by
// reference counting do not bring it nearer; what piles up does.
struct Registry {
  Link head = kLinkMask;  // none
  size_t live = 0;
  size_t due = 10'000;
  int paused = 0;  // collecting, or told not to: no automatic run
};
inline constinit Registry g_registry;
void CollectWhenDue() noexcept;  // gc.cpp
}  // namespace gc_detail

// Base of everything held by reference. Every item made on the heap is
// tracked, so that a collection (gc.h) can find structures that hold
// themselves and free them; reference counting frees all the rest.
// A collection may start whenever an item is made: a subclass makes no heap
// item in its member initialisers (its GcTrace() would read members not yet
// built); its constructor's body may.
struct HeapItem {
  HeapItem() noexcept { Track(); }
  HeapItem(const HeapItem&) noexcept { Track(); }  // a copy is a new item
  HeapItem& operator=(const HeapItem&) noexcept { return *this; }
  virtual ~HeapItem() {
    if (!gc_tracked_) return;
    auto& r = gc_detail::g_registry;
    HeapItem* prev = gc_detail::Unhide(gc_prev_);
    HeapItem* next = gc_detail::Unhide(gc_next_);
    if (prev) prev->gc_next_ = gc_next_;
    else r.head = gc_next_;
    if (next) next->gc_prev_ = gc_prev_;
    --r.live;
  }

  // Reports every reference this item owns (Values, shared pointers to heap
  // items) to v, each once, and answers true. An item that cannot tell what
  // it holds answers false (the default) and is then taken as used from
  // outside: what it holds stays alive. Reporting a pointer that does not
  // own its item, or one twice, would let a collection free what is in use.
  virtual bool GcTrace(GcVisitor& v) const { return false; }
  // Called on an item found unreachable: moves what GcTrace reported into
  // bag, so that the cycle through it is broken when the bag is dropped.
  virtual void GcRelease(GcBag& bag) {}

 protected:
  // For an item that lives on the stack or inside another (never held by a
  // shared pointer): not tracked.
  struct Untracked {};
  explicit HeapItem(Untracked) noexcept : gc_tracked_(false) {}

 private:
  friend class GcCollector;
  void Track() noexcept {
    auto& r = gc_detail::g_registry;
    if (r.live >= r.due) [[unlikely]] gc_detail::CollectWhenDue();
    gc_next_ = r.head;
    if (HeapItem* head = gc_detail::Unhide(r.head)) head->gc_prev_ = gc_detail::Hide(this);
    r.head = gc_detail::Hide(this);
    ++r.live;
  }
  HeapItem* GcNext() const noexcept { return gc_detail::Unhide(gc_next_); }

  gc_detail::Link gc_prev_ = gc_detail::kLinkMask;
  gc_detail::Link gc_next_ = gc_detail::kLinkMask;
  // During a collection: owners not seen from tracked items, whether in use,
  // and the collection these belong to (0 for none yet).
  int32_t gc_refs_ = 0;
  bool gc_tracked_ = true;
  bool gc_marked_ = false;
  uint16_t gc_epoch_ = 0;
};

struct Array : HeapItem {
  std::vector<Value> items;
  ~Array() override;  // out of line: Value is complete only there (clang)
  bool GcTrace(GcVisitor& v) const override;
  void GcRelease(GcBag& bag) override;

 private:
  void FreeNested(size_t first) noexcept;
};

// A code block: callable with arguments, keeps the text it was compiled from
// when it has one (filters and index conditions are shown and stored as text).
struct Block : HeapItem {
  virtual Value Call(Args& args) = 0;
  virtual std::string Text() const { return {}; }
};

// Objects: error objects, input fields, the few classes of the system.
// Send() dispatches a message (method or instance variable, upper case; an
// assignment arrives as "_NAME" with one argument).
struct Object : HeapItem {
  virtual std::string ClassName() const = 0;
  virtual Value Send(std::string_view message, Args& args) = 0;
  // Instance variable index1 (1-based) into *out, for code that reads an
  // object as the array it is in xBase (o[3]); false past the last or for
  // objects that keep none.
  virtual bool Slot(size_t index1, Value* out) const { return false; }
};

using ArrayRef = std::shared_ptr<Array>;
using BlockRef = std::shared_ptr<Block>;
using ObjectRef = std::shared_ptr<Object>;

// Day number of a date: Julian day number, as xBase keeps it; 0 is the empty date.
using DayNumber = int32_t;

class Value {
 public:
  Value() noexcept : type_(Type::kNil) {}
  Value(bool b) noexcept : type_(Type::kLogical) { u_.b = b; }
  // A number; width 0 means "the default width for its kind" (see NumberWidth()).
  Value(double n, int width = 0, int decimals = -1) noexcept;
  Value(int n) noexcept : Value(static_cast<double>(n), 0, 0) {}
  Value(long n) noexcept : Value(static_cast<double>(n), 0, 0) {}
  Value(long long n) noexcept : Value(static_cast<double>(n), 0, 0) {}
  Value(std::string s) : type_(Type::kText), s_(std::move(s)) {}
  Value(std::string_view s) : type_(Type::kText), s_(s) {}
  Value(const char* s) : type_(Type::kText), s_(s) {}
  Value(ArrayRef a) : type_(a ? Type::kArray : Type::kNil), h_(std::move(a)) {}
  Value(BlockRef b) : type_(b ? Type::kBlock : Type::kNil), h_(std::move(b)) {}
  Value(ObjectRef o) : type_(o ? Type::kObject : Type::kNil), h_(std::move(o)) {}

  // Copies and moves touch the text and the shared part only for the kinds
  // that use them: numbers, dates and logicals copy as plain bytes (the hot
  // path of expression evaluation copies many of them).
  Value(const Value& o) : type_(o.type_), memo_(o.memo_), dec_(o.dec_), width_(o.width_), u_(o.u_) {
    if (type_ == Type::kText) s_ = o.s_;
    else if (type_ >= Type::kArray) h_ = o.h_;
  }
  Value(Value&& o) noexcept : type_(o.type_), memo_(o.memo_), dec_(o.dec_), width_(o.width_), u_(o.u_) {
    if (type_ == Type::kText) s_ = std::move(o.s_);
    else if (type_ >= Type::kArray) h_ = std::move(o.h_);
  }
  Value& operator=(const Value& o) {
    if (this == &o) return *this;
    // o may live inside what this value holds (an element of its array):
    // its scalars and text are taken before the shared part is replaced.
    Type old = type_;
    type_ = o.type_;
    memo_ = o.memo_;
    dec_ = o.dec_;
    width_ = o.width_;
    u_ = o.u_;
    if (type_ == Type::kText) s_ = o.s_;
    else if (old == Type::kText) s_.clear();
    if (type_ >= Type::kArray) h_ = o.h_;
    else if (h_) h_.reset();
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this == &o) return *this;
    // o may live inside what this value holds (an element of its array):
    // its scalars and text are taken before the shared part is replaced.
    Type old = type_;
    type_ = o.type_;
    memo_ = o.memo_;
    dec_ = o.dec_;
    width_ = o.width_;
    u_ = o.u_;
    if (type_ == Type::kText) s_ = std::move(o.s_);
    else if (old == Type::kText) s_.clear();
    if (type_ >= Type::kArray) h_ = std::move(o.h_);
    else if (h_) h_.reset();
    return *this;
  }
  ~Value() = default;

  static Value Date(DayNumber day) noexcept;
  static Value Memo(std::string s);
  static Value NewArray(size_t n = 0);
  static Value FromItems(std::vector<Value> items);

  Type type() const noexcept { return type_; }
  bool IsNil() const noexcept { return type_ == Type::kNil; }
  bool IsLogical() const noexcept { return type_ == Type::kLogical; }
  bool IsNumber() const noexcept { return type_ == Type::kNumber; }
  bool IsDate() const noexcept { return type_ == Type::kDate; }
  bool IsText() const noexcept { return type_ == Type::kText; }
  bool IsMemo() const noexcept { return type_ == Type::kText && memo_; }
  bool IsArray() const noexcept { return type_ == Type::kArray; }
  bool IsBlock() const noexcept { return type_ == Type::kBlock; }
  bool IsObject() const noexcept { return type_ == Type::kObject; }

  // VALTYPE() letter: U L N D C M A B O.
  char TypeLetter() const noexcept;

  // Accessors; asking for the wrong kind gives the empty value of that kind.
  bool AsLogical() const noexcept { return type_ == Type::kLogical && u_.b; }
  double AsNumber() const noexcept { return type_ == Type::kNumber ? u_.n : 0.0; }
  DayNumber AsDate() const noexcept { return type_ == Type::kDate ? u_.d : 0; }
  const std::string& AsText() const noexcept { return type_ == Type::kText ? s_ : EmptyText(); }
  std::string& MutableText() noexcept { return s_; }
  ArrayRef AsArrayRef() const noexcept;
  Array* AsArray() const noexcept { return IsArray() ? static_cast<Array*>(h_.get()) : nullptr; }
  Block* AsBlock() const noexcept { return IsBlock() ? static_cast<Block*>(h_.get()) : nullptr; }
  BlockRef AsBlockRef() const noexcept;
  Object* AsObject() const noexcept { return IsObject() ? static_cast<Object*>(h_.get()) : nullptr; }
  ObjectRef AsObjectRef() const noexcept;

  // Width and decimals a number carries (from a field, STR(), or its literal).
  // Width() is 0 when the number has none of its own; Decimals() is -1 then.
  int Width() const noexcept { return type_ == Type::kNumber ? width_ : 0; }
  int Decimals() const noexcept { return type_ == Type::kNumber ? dec_ : -1; }
  void SetNumberFormat(int width, int decimals) noexcept { width_ = static_cast<int16_t>(width); dec_ = static_cast<int8_t>(decimals); }

  void SetMemo(bool memo) noexcept { memo_ = memo; }

  // Array elements, 1-based as xBase counts; out of range gives nullptr.
  Value* At(size_t index1) const noexcept;
  size_t Len() const noexcept;  // LEN(): bytes of a text, elements of an array

  // A copy in which arrays (nested too) are new arrays; blocks and objects stay shared.
  Value DeepCopy() const;

  // Same kind and value, texts compared exactly (==), arrays by identity.
  bool ExactlyEquals(const Value& other) const noexcept;

 private:
  friend class GcVisitor;
  friend class GcBag;
  friend struct Array;
  static const std::string& EmptyText() noexcept;

  Type type_;
  bool memo_ = false;
  int8_t dec_ = -1;
  int16_t width_ = 0;
  union {
    bool b;
    double n;
    DayNumber d;
  } u_{};
  std::string s_;
  std::shared_ptr<HeapItem> h_;
};

inline const Value& Nil() noexcept {
  static const Value nil;
  return nil;
}

}  // namespace xb
