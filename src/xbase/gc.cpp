#include "xbase/gc.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "xbase/functions.h"

namespace xb {

void GcBag::Take(Value& v) {
  if (v.h_) refs_.push_back(std::move(v.h_));
  v = Value();
}

void GcBag::Take(std::vector<Value>& values) {
  for (Value& v : values) Take(v);
}

void GcBag::TakeAll(std::vector<Value>& values) {
  lists_.push_back(std::move(values));
  values.clear();
}

// One collection: trial deletion over the tracked items.
class GcCollector final : public GcVisitor {
 public:
  size_t Run() {
    auto& r = gc_detail::g_registry;
    // Owners not yet counted; a count below zero afterwards means some item
    // reported a reference it does not own, and nothing is freed then.
    constexpr int32_t kUnseen = INT32_MIN;

    // 1. Subtract the references tracked items hold to each other.
    for (HeapItem* it = r.head; it; it = it->gc_next_) {
      it->gc_refs_ = kUnseen;
      it->gc_marked_ = false;
    }
    counting_ = true;
    for (HeapItem* it = r.head; it; it = it->gc_next_) {
      if (!it->GcTrace(*this)) Mark(it);  // cannot tell what it holds: in use
    }
    counting_ = false;
    if (broken_) return 0;

    // 2. Items with owners outside, and all they reach, are in use.
    for (HeapItem* it = r.head; it; it = it->gc_next_) {
      if (it->gc_refs_ != 0) Mark(it);
    }
    while (!stack_.empty()) {
      HeapItem* it = stack_.back();
      stack_.pop_back();
      it->GcTrace(*this);
    }

    // 3. The rest is garbage: empty each, then drop what they held together.
    std::vector<HeapItem*> garbage;
    for (HeapItem* it = r.head; it; it = it->gc_next_) {
      if (!it->gc_marked_) garbage.push_back(it);
    }
    if (garbage.empty()) return 0;
    size_t live_before = r.live;
    {
      GcBag bag;
      for (HeapItem* it : garbage) it->GcRelease(bag);
      garbage.clear();
    }  // frees the garbage; items made while it goes are counted below
    return live_before > r.live ? live_before - r.live : 0;
  }

 protected:
  void Edge(HeapItem* item, long uses) override {
    if (!item->gc_tracked_) return;
    if (counting_) {
      if (item->gc_refs_ == INT32_MIN) item->gc_refs_ = uses > INT32_MAX ? INT32_MAX : static_cast<int32_t>(uses);
      if (--item->gc_refs_ < 0) broken_ = true;
    } else {
      Mark(item);
    }
  }

 private:
  void Mark(HeapItem* item) {
    if (item->gc_marked_) return;
    item->gc_marked_ = true;
    stack_.push_back(item);
  }

  bool counting_ = false;
  bool broken_ = false;
  std::vector<HeapItem*> stack_;  // marked, their references not yet followed
};

namespace {

size_t g_auto_minimum = 10'000;
size_t g_runs = 0;

// The next automatic run: after as many items made as are alive now (at
// least the minimum), so a run's cost, which grows with the items alive, is
// spread over at least as many items made.
void ScheduleNext() noexcept {
  auto& r = gc_detail::g_registry;
  r.made = 0;
  r.due = g_auto_minimum == 0 ? SIZE_MAX : std::max(g_auto_minimum, r.live);
}

}  // namespace

namespace gc {

size_t Collect() noexcept {
  auto& r = gc_detail::g_registry;
  static bool running = false;
  if (running) return 0;
  running = true;
  ++r.paused;
  size_t freed = 0;
  try {
    GcCollector c;
    freed = c.Run();
  } catch (const std::bad_alloc&) {
    // Out of memory for the collector's own lists: nothing freed, nothing lost.
  }
  --r.paused;
  running = false;
  ++g_runs;
  ScheduleNext();
  return freed;
}

size_t LiveCount() noexcept { return gc_detail::g_registry.live; }

size_t Runs() noexcept { return g_runs; }

AutoPause::AutoPause() noexcept { ++gc_detail::g_registry.paused; }

AutoPause::~AutoPause() { --gc_detail::g_registry.paused; }

size_t SetAutoMinimum(size_t n) noexcept {
  size_t prev = g_auto_minimum;
  g_auto_minimum = n;
  ScheduleNext();
  return prev;
}

}  // namespace gc

namespace gc_detail {

void CollectWhenDue() noexcept {
  auto& r = g_registry;
  if (r.paused > 0) {
    // Look again a while later, not at every item made.
    r.due = r.made + 1024;
    return;
  }
  gc::Collect();
}

}  // namespace gc_detail

namespace {

const FunctionRegistrar kRegistrar({
    // The number of heap items freed.
    {"GCCOLLECT", [](Args&) { return Value(static_cast<double>(gc::Collect()), 0, 0); }},
    // The name other xBase runtimes document for the same.
    {"HB_GCALL",
     [](Args&) {
       gc::Collect();
       return Value();
     }},
});

}  // namespace
}  // namespace xb
