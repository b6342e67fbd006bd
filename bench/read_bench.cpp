// Keystrokes through a form read by the READ engine on the headless console:
// typing, moves inside fields and between them, a check box flipped, the
// form ended with PgDn. The figure to watch is the time for 10,000 keys.
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "console/get.h"
#include "console/headless.h"
#include "console/keys.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/read.h"
#include "xbase/clock.h"
#include "xbase/functions.h"

namespace {

using namespace xb::con;
using xb::Value;

constexpr int kKeys = 10000;

std::vector<int> KeyMix() {
  // Five text fields and a check box: type in each, step down, flip the box,
  // go back to the top.
  const int pattern[] = {'a', 'b', K_RIGHT, 'c', K_LEFT, K_BS, K_DOWN, 'd', K_HOME, 'e', K_END, K_DOWN,
                         'f', K_CTRL_LEFT, K_DEL, K_DOWN, 'g', K_DOWN, 'h', K_DOWN, K_SPACE, K_CTRL_HOME};
  std::vector<int> keys;
  while (keys.size() < static_cast<size_t>(kKeys - 1)) keys.insert(keys.end(), std::begin(pattern), std::end(pattern));
  keys.resize(kKeys - 1);
  keys.push_back(K_PGDN);
  return keys;
}

void BM_ReadForm10k(benchmark::State& state) {
  xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 36000.0);
  std::vector<int> keys = KeyMix();
  for (auto _ : state) {
    state.PauseTiming();
    HeadlessBackend& term = UseHeadless();
    for (int k : keys) term.Key(k);
    std::deque<Value> vars;
    bool box = false;
    Value fields = Value::NewArray();
    for (int i = 0; i < 5; ++i) {
      vars.emplace_back(std::string(30, 'x'));
      Value* var = &vars.back();
      GetRef g = NewGet(2 + i, 10, Value(xb::MakeNativeBlock([var](xb::Args& a) {
                          if (a.Count() > 0) *var = a[0];
                          return *var;
                        })),
                        "V", "@S20");
      qor::PrepareCargo(*g, Value(), Value("Pole: "), Value(), Value(), Value());
      fields.AsArray()->items.push_back(Value(xb::ObjectRef(g)));
    }
    fields.AsArray()->items.push_back(qor::ButtonNew(
        Value(xb::MakeNativeBlock([&box](xb::Args&) { return Value(box ? "[X]" : "[ ]"); })),
        Value(xb::MakeNativeBlock([&box](xb::Args&) {
          box = !box;
          return Value();
        })),
        Value(), 8, 10, qor::kCheckBox));
    state.ResumeTiming();
    qor::ReadModal(fields);
    benchmark::DoNotOptimize(vars);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  xb::UseSystemClock();
}
BENCHMARK(BM_ReadForm10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
