// The utilities that run over every printed line and spreadsheet cell
// (code-page conversion) and over every settings file (ValueText).
#include <benchmark/benchmark.h>

#include "util/codepage.h"
#include "util/valuetext.h"
#include "xbase/cp852.h"

namespace {

// Built once on first use and then reused, so converting the literal to CP852 is never part of the
// timed loop.
const std::string& Line() {
  static const std::string line = xb::Cp852("Zażółć gęślą jaźń — faktura VAT nr 123/2024, kwota 1 234,56 zł, płatne przelewem");
  return line;
}

void BM_CodePageTo1250(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(util::CodePageChange(Line(), util::kCp852, util::kWindows1250));
  // Throughput counts the input bytes of each call, whatever length the converted text has.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Line().size()));
}
BENCHMARK(BM_CodePageTo1250);

void BM_CodePageOverstrike(benchmark::State& state) {
  size_t added = 0;
  // The overstrike conversion reports through added; throughput is still counted on the input
  // size, so the two benchmarks compare directly.
  for (auto _ : state) benchmark::DoNotOptimize(util::CodePageChange(Line(), util::kCp852, util::kOverstrike, &added));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Line().size()));
}
BENCHMARK(BM_CodePageOverstrike);

xb::Value Settings() {
  std::vector<xb::Value> rows;
  // Each of the 100 rows holds a text key, a number, a logical and a date. Row 3, for example, is
  // KLUCZ3, 4.5, false and day 2460003.
  for (int i = 0; i < 100; ++i)
    rows.push_back(xb::Value::FromItems({xb::Value("KLUCZ" + std::to_string(i)), xb::Value(i * 1.5, 0, 1),
                                         xb::Value(i % 2 == 0), xb::Value::Date(2460000 + i)}));
  return xb::Value::FromItems(std::move(rows));
}

void BM_ValueTextWrite(benchmark::State& state) {
  xb::Value v = Settings();
  for (auto _ : state) benchmark::DoNotOptimize(util::ValueToText(v));
}
BENCHMARK(BM_ValueTextWrite);

void BM_ValueTextRead(benchmark::State& state) {
  // The text is serialised once, outside the timed loop.
  std::string text = util::ValueToText(Settings());
  for (auto _ : state) {
    // A fresh view is made each round because the reader is given the view itself and may consume
    // it.
    std::string_view view(text);
    benchmark::DoNotOptimize(util::ValueFromText(view));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ValueTextRead);

}  // namespace
BENCHMARK_MAIN();
