// Keystrokes through an input field on the headless console: each key is
// read from the back end's script, applied to the field and redrawn, as a
// reader does. The figure to watch is the time for 10,000 keys.
#include <benchmark/benchmark.h>

#include <vector>

#include "console/get.h"
#include "console/headless.h"
#include "console/input.h"
#include "console/keys.h"
#include "xbase/clock.h"
#include "xbase/functions.h"

namespace {

using namespace xb::con;
using xb::Value;

constexpr int kKeys = 10000;

// A mix of typing, moves and deletions, repeated.
std::vector<int> KeyMix() {
  const int pattern[] = {'a', 'b', 'c', K_RIGHT, 'd', K_LEFT, K_BS, 'e', K_HOME, 'f', K_END,
                         K_CTRL_LEFT, K_DEL, 'g', K_CTRL_RIGHT, K_INS, 'h', K_INS, K_CTRL_Y, 'i'};
  std::vector<int> keys;
  while (keys.size() < static_cast<size_t>(kKeys)) keys.insert(keys.end(), std::begin(pattern), std::end(pattern));
  keys.resize(kKeys);
  return keys;
}

void RunKeys(benchmark::State& state, const char* picture, Value initial) {
  xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 36000.0);
  std::vector<int> keys = KeyMix();
  for (auto _ : state) {
    state.PauseTiming();
    HeadlessBackend& term = UseHeadless();
    for (int k : keys) term.Key(k);
    Value var = initial;
    Get g(5, 10, Value(xb::MakeNativeBlock([&var](xb::Args& a) {
            if (a.Count() > 0) var = a[0];
            return var;
          })),
          "VAR", picture);
    bool insert = false;
    state.ResumeTiming();
    g.SetFocus();
    for (int i = 0; i < kKeys; ++i) {
      int k = Inkey(0.0);
      if (k == K_INS) insert = !insert;
      else ApplyEditKey(g, k, insert);
    }
    g.Assign();
    g.KillFocus();
    benchmark::DoNotOptimize(var);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  xb::UseSystemClock();
}

void BM_GetKeys10k_Text(benchmark::State& state) { RunKeys(state, "@S20", Value(std::string(60, 'x'))); }
BENCHMARK(BM_GetKeys10k_Text)->Unit(benchmark::kMillisecond);

void BM_GetKeys10k_Number(benchmark::State& state) { RunKeys(state, "999,999,999.99", Value(1234.5)); }
BENCHMARK(BM_GetKeys10k_Number)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
