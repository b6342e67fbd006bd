#include "xbase/gc.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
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
    // An item's fields are set afresh the first time this run meets it (as
    // an item of the list or as a reference), told by the epoch.
    static uint16_t last_epoch = 0;
    if (++last_epoch == 0) last_epoch = 1;  // 0 is the epoch of items never met
    epoch_ = last_epoch;

    // 1. Subtract the references tracked items hold to each other. A count
    // below zero means some item reported a reference it does not own:
    // nothing is freed then.
    // An item that holds no tracked item is in no cycle: it is left to
    // reference counting (marked at once, never followed nor emptied).
    counting_ = true;
    for (HeapItem* it = gc_detail::Unhide(r.head); it; it = it->GcNext()) {
      __builtin_prefetch(it->GcNext());
      Meet(it);
      edges_ = 0;
      if (!it->GcTrace(*this)) {
        Mark(it);  // cannot tell what it holds: in use
      } else if (edges_ == 0 && !it->gc_marked_) {
        it->gc_marked_ = true;
        ++marked_;
      }
    }
    counting_ = false;
    if (broken_) return 0;

    // 2. Items with owners outside, and all they reach, are in use.
    for (HeapItem* it = gc_detail::Unhide(r.head); it && marked_ < r.live; it = it->GcNext()) {
      __builtin_prefetch(it->GcNext());
      if (it->gc_refs_ != 0) Mark(it);
      while (!stack_.empty()) {
        HeapItem* in_use = stack_.back();
        stack_.pop_back();
        in_use->GcTrace(*this);
      }
    }
    while (!stack_.empty()) {  // the opaque items marked in 1., when 2. ended early
      HeapItem* in_use = stack_.back();
      stack_.pop_back();
      in_use->GcTrace(*this);
    }
    if (marked_ >= r.live) return 0;

    // 3. The rest is garbage: empty each, then drop what they held together.
    std::vector<HeapItem*> garbage;
    for (HeapItem* it = gc_detail::Unhide(r.head); it; it = it->GcNext()) {
      __builtin_prefetch(it->GcNext());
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
      if (item->gc_epoch_ != epoch_) {
        Meet(item);
        item->gc_refs_ = uses > INT32_MAX ? INT32_MAX : static_cast<int32_t>(uses);
      } else if (item->gc_refs_ == kUnseen) {
        item->gc_refs_ = uses > INT32_MAX ? INT32_MAX : static_cast<int32_t>(uses);
      }
      if (--item->gc_refs_ < 0) broken_ = true;
      ++edges_;
    } else {
      Mark(item);
    }
  }

 private:
  static constexpr int32_t kUnseen = INT32_MIN;  // no reference to it met yet

  void Meet(HeapItem* item) {
    if (item->gc_epoch_ == epoch_) return;
    item->gc_epoch_ = epoch_;
    item->gc_refs_ = kUnseen;
    item->gc_marked_ = false;
  }
  void Mark(HeapItem* item) {
    if (item->gc_marked_) return;
    item->gc_marked_ = true;
    ++marked_;
    stack_.push_back(item);
  }

  uint16_t epoch_ = 0;
  size_t marked_ = 0;
  size_t edges_ = 0;  // references to tracked items the item being counted reported
  bool counting_ = false;
  bool broken_ = false;
  std::vector<HeapItem*> stack_;  // marked, their references not yet followed
};

namespace {

// QOR_GC_EVERY=n in the environment runs a collection after every n items
// added, however many are alive: a stress setting, to test code against
// collections that run at any allocation.
size_t StressEvery() noexcept {
  const char* env = std::getenv("QOR_GC_EVERY");
  if (!env || !*env) return 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(env, &end, 10);
  return end && *end == '\0' ? static_cast<size_t>(n) : 0;
}

size_t g_auto_minimum = 10'000;
const size_t g_stress_every = StressEvery();
size_t g_runs = 0;

// The next automatic run: once the items alive have doubled (grown by the
// minimum at least), so a run's cost, which grows with the items alive, is
// spread over at least as many items added.
void ScheduleNext() noexcept {
  auto& r = gc_detail::g_registry;
  if (g_stress_every) r.due = r.live + g_stress_every;
  else r.due = g_auto_minimum == 0 ? SIZE_MAX : r.live + std::max(g_auto_minimum, r.live);
}

const bool g_scheduled = (ScheduleNext(), true);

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
    r.due = r.live + 1024;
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
