// The builtins on the hot paths of index keys, reports and browses: number
// and date formatting, case, DESCEND, and sorting arrays.
#include <benchmark/benchmark.h>

#include <vector>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"

namespace {

using xb::Value;

// Each iteration adds 0.01 to v, so every call formats a different value at width 12 with 2
// decimals.
void BM_StrNumber(benchmark::State& state) {
  double v = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(xb::StrNumber(v, 12, 2));
    v += 0.01;
  }
}
BENCHMARK(BM_StrNumber);

// STR is reached by name through CallFunction, so the time includes the lookup and packing the
// three arguments (42, width 6, 0 decimals).
void BM_StrByName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(xb::CallFunction("STR", {Value(42), Value(6), Value(0)}));
}
BENCHMARK(BM_StrByName);

void BM_TransformNumber(benchmark::State& state) {
  Value v(1234567.891);
  for (auto _ : state) benchmark::DoNotOptimize(xb::TransformValue(v, "@E 9,999,999.99"));
}
BENCHMARK(BM_TransformNumber);

// The literal passes through Cp852 first, so the value holds the code-page bytes of its Polish
// letters when the @! picture converts it.
void BM_TransformText(benchmark::State& state) {
  Value v(xb::Cp852("zażółć gęślą jaźń"));
  for (auto _ : state) benchmark::DoNotOptimize(xb::TransformValue(v, "@! XXXXXXXXXXXXXXXXXXXX"));
}
BENCHMARK(BM_TransformText);

void BM_UpperKey(benchmark::State& state) {
  // The trailing blanks pad the text as a fixed-width key field would be padded.
  Value v(xb::Cp852("Wiśniewska-Żółkiewska Małgorzata     "));
  for (auto _ : state) benchmark::DoNotOptimize(xb::CallFunction("UPPER", {v}));
}
BENCHMARK(BM_UpperKey);

void BM_DescendDtos(benchmark::State& state) {
  Value d = Value::Date(xb::DayFromDate(2024, 5, 13));
  // Both conversions run each iteration: the date goes to its DTOS text, and that text is passed
  // to DESCEND.
  for (auto _ : state) {
    Value s = xb::CallFunction("DTOS", {d});
    benchmark::DoNotOptimize(xb::CallFunction("DESCEND", {s}));
  }
}
BENCHMARK(BM_DescendDtos);

void BM_Ctod(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(xb::TextToDate("13-05-2024", "dd-mm-yyyy", 1930));
}
BENCHMARK(BM_Ctod);

void BM_AsortNumbers(benchmark::State& state) {
  std::vector<Value> items;
  // (i * 7919) % 10007 gives 0, 7919, 5831 for i = 0, 1, 2, so the input is out of order; it is
  // built once, outside the timed loop.
  for (int i = 0; i < state.range(0); ++i) items.push_back(Value((i * 7919) % 10007));
  for (auto _ : state) {
    // A fresh array is made from items each iteration, so every sort starts from the unsorted
    // order.
    Value a = Value::FromItems(items);
    xb::CallFunction("ASORT", {a});
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AsortNumbers)->Arg(1000);

void BM_AsortTexts(benchmark::State& state) {
  std::vector<Value> items;
  // Each number is formatted at width 8 with no decimals and followed by "abc", so ASORT compares
  // texts, not numbers.
  for (int i = 0; i < state.range(0); ++i) items.push_back(Value(xb::StrNumber((i * 7919) % 10007, 8, 0) + "abc"));
  for (auto _ : state) {
    Value a = Value::FromItems(items);
    xb::CallFunction("ASORT", {a});
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AsortTexts)->Arg(1000);

}  // namespace

// BENCHMARK_MAIN supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
