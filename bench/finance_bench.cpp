// The finance helpers that run per document and per printed amount: amounts
// in words, and the identifier of a new document among many registered ones.
#include <benchmark/benchmark.h>

#include "finance/words.h"
#include "xbase/functions.h"

namespace {

// A spread of amounts: small and large, with and without grosze.
const double kAmounts[] = {0.05, 1, 22, 1234.56, 2000002.02, 15000, 987654321.99, 9999999999.99};

void BM_AmountInWords(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(qor::AmountInWords(kAmounts[i++ % std::size(kAmounts)]));
}
BENCHMARK(BM_AmountInWords);

// SLOWNIE as a print form calls it: by name, with a value.
void BM_SlownieByName(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(xb::CallFunction("SLOWNIE", {xb::Value(kAmounts[i++ % std::size(kAmounts)])}));
}
BENCHMARK(BM_SlownieByName);

void BM_AmountDeclined(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(qor::AmountDeclined(kAmounts[i++ % std::size(kAmounts)]));
}
BENCHMARK(BM_AmountDeclined);

}  // namespace

BENCHMARK_MAIN();
