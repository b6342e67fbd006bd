// What tracking heap items costs ordinary use (small arrays made and dropped),
// and what one collection costs over many live containers.
#include <benchmark/benchmark.h>

#include <vector>

#include "xbase/value.h"
#if __has_include("xbase/gc.h")
#include "xbase/gc.h"
#define QOR_HAVE_GC 1
#endif

namespace {

using xb::Value;

// 1 M arrays of three numbers, each dropped at once.
void BM_SmallArrays1M(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      Value a = Value::NewArray(3);
      a.AsArray()->items[0] = Value(i);
      benchmark::DoNotOptimize(a);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_SmallArrays1M)->Unit(benchmark::kMillisecond);

// 1 M arrays held together, then dropped together (more live items while they are made).
void BM_SmallArrays1MKept(benchmark::State& state) {
#ifdef QOR_HAVE_GC
  const size_t runs0 = xb::gc::Runs();
#endif
  for (auto _ : state) {
#ifdef QOR_HAVE_GC
    // As in a fresh run: the next automatic collection as near as it comes.
    state.PauseTiming();
    xb::gc::Collect();
    state.ResumeTiming();
#endif
    std::vector<Value> kept;
    kept.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) kept.push_back(Value::FromItems({Value(i), Value("x")}));
    benchmark::DoNotOptimize(kept.data());
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
#ifdef QOR_HAVE_GC
  // Automatic collections while the 1 M were made, per iteration.
  state.counters["auto_runs"] = static_cast<double>(xb::gc::Runs() - runs0 - state.iterations()) / state.iterations();
#endif
}
BENCHMARK(BM_SmallArrays1MKept)->Unit(benchmark::kMillisecond);

// The same beside 100 k rows held in an array (items alive that a
// collection would have to look at).
void BM_SmallArrays1MBeside100kLive(benchmark::State& state) {
  Value outer = Value::NewArray(0);
  for (int i = 0; i < 100'000; ++i) outer.AsArray()->items.push_back(Value::FromItems({Value(i), Value("row")}));
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      Value a = Value::NewArray(3);
      a.AsArray()->items[0] = Value(i);
      benchmark::DoNotOptimize(a);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_SmallArrays1MBeside100kLive)->Unit(benchmark::kMillisecond);

#ifdef QOR_HAVE_GC
// One collection over 100 k live containers, none of them garbage: rows of a
// table held in one outer array (the outer one is held from here).
void BM_Collect100kLive(benchmark::State& state) {
  Value outer = Value::NewArray(0);
  for (int i = 0; i < 100'000; ++i) outer.AsArray()->items.push_back(Value::FromItems({Value(i), Value("row")}));
  xb::gc::Collect();
  for (auto _ : state) benchmark::DoNotOptimize(xb::gc::Collect());
  state.counters["live"] = static_cast<double>(xb::gc::LiveCount());
}
BENCHMARK(BM_Collect100kLive)->Unit(benchmark::kMillisecond);

// 100 k containers, all garbage: 50 k pairs of arrays referring to each other,
// made afresh each time (outside the timing) and reclaimed by the collection.
void BM_Collect100kGarbage(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      xb::gc::AutoPause pause;
      for (int i = 0; i < 50'000; ++i) {
        Value a = Value::NewArray(2), b = Value::NewArray(2);
        a.AsArray()->items[0] = b;
        b.AsArray()->items[0] = a;
      }
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(xb::gc::Collect());
  }
}
BENCHMARK(BM_Collect100kGarbage)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
