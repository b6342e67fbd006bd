// Collection of structures that hold themselves.
//
// Arrays, code blocks and objects are shared by reference counting, which
// never frees a structure that refers to itself: an array holding itself, a
// block whose captured parameters hold the block, an object whose instance
// variable holds the object. Every heap item is tracked (value.h); a
// collection finds the tracked items that nothing outside the tracked items
// refers to and that no such item reaches, empties them, and reference
// counting then frees them.
//
// How reachability is decided: for each tracked item, the references other
// tracked items report through GcTrace() are subtracted from its count of
// owners. What remains are owners the collector cannot see (variables, the
// C++ stack, tables of the runtime, items that do not report what they hold):
// such an item is in use, and so is everything reachable from it. The rest
// is garbage. An item that reports nothing (GcTrace() answers false) is taken
// as in use; what it holds is then never subtracted, so stays alive too.
//
// Collections run when asked (Collect(), GCCOLLECT() and HB_GCALL() by name),
// at the end of RunProgram(), and by themselves once the items alive have
// doubled since the last one (grown by 10 000 at least): items that reference
// counting frees again bring none nearer, what piles up does, and the cost of
// a run, which grows with the items alive, is spread over as many items added.
// Items belong to the thread of the runtime.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "xbase/value.h"

namespace xb {

// What GcTrace() reports its references to.
class GcVisitor {
 public:
  void operator()(const Value& v) {
    if (v.h_) Edge(v.h_.get(), v.h_.use_count());
  }
  void operator()(const std::vector<Value>& values) {
    for (const Value& v : values) (*this)(v);
  }
  template <typename T>
  void operator()(const std::shared_ptr<T>& p) {
    if (p) Edge(const_cast<HeapItem*>(static_cast<const HeapItem*>(p.get())), p.use_count());
  }

 protected:
  ~GcVisitor() = default;
  // item is owned by a shared pointer that has uses owners in all.
  virtual void Edge(HeapItem* item, long uses) = 0;
};

// Where GcRelease() puts the references of an unreachable item; they are
// dropped together once every unreachable item has been emptied.
class GcBag {
 public:
  // v's shared part; v becomes NIL.
  void Take(Value& v);
  // Every element's shared part; the elements become NIL, the vector keeps its size.
  void Take(std::vector<Value>& values);
  // The whole vector; it is left empty.
  void TakeAll(std::vector<Value>& values);
  template <typename T>
  void Take(std::shared_ptr<T>& p) {
    if (p) refs_.push_back(std::move(p));
    p.reset();
  }
  template <typename T>
  void Take(std::vector<std::shared_ptr<T>>& ps) {
    for (auto& p : ps) Take(p);
    ps.clear();
  }

 private:
  std::vector<std::shared_ptr<const void>> refs_;
  std::vector<std::vector<Value>> lists_;
};

namespace gc {

// Runs a collection now; answers the number of heap items it freed (0 when
// one is running already).
size_t Collect() noexcept;

// Heap items alive (arrays, blocks, objects, captured block parameters).
size_t LiveCount() noexcept;

// Collections run so far, automatic ones included.
size_t Runs() noexcept;

// No automatic collection while one of these lives (Collect() still runs).
class AutoPause {
 public:
  AutoPause() noexcept;
  ~AutoPause();
  AutoPause(const AutoPause&) = delete;
  AutoPause& operator=(const AutoPause&) = delete;
};

// The least growth of the items alive that starts an automatic collection
// (10 000 unless set); answers the previous value. 0 turns them off.
size_t SetAutoMinimum(size_t n) noexcept;

}  // namespace gc
}  // namespace xb
