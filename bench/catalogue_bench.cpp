// The catalogue of the suite's tables: answering VEXAFILE for every code
// (1 to 250, the installation tables and the unknown codes included), and
// creating every table of the catalogue in an empty directory from its
// descriptor (the data environment of a new data set is made this way).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "catalogue/catalogue.h"
#include "console/headless.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;

std::string Root() {
  static std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qor_catalogue_bench_XXXXXX").string();
    std::string d = mkdtemp(t.data());
    xb::con::UseHeadless();
    xb::SetRoot(d);
    std::filesystem::current_path(d);
    return d;
  }();
  return dir;
}

void BM_VexaFileEveryCode(benchmark::State& state) {
  Root();
  long answered = 0;
  for (auto _ : state) {
    answered = 0;
    for (int code = 1; code <= 250; ++code) {
      Value d = qor::VexaFile(Value(code));
      answered += d.IsArray();
      benchmark::DoNotOptimize(d);
    }
  }
  state.counters["answered"] = static_cast<double>(answered);
  state.counters["codes/s"] = benchmark::Counter(250.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VexaFileEveryCode)->Unit(benchmark::kMicrosecond);

// Code 18 alone: its SWW width is read from the product catalogue (DLIND),
// here absent, so every call tries to open it.
void BM_VexaFileProductNames(benchmark::State& state) {
  Root();
  for (auto _ : state) benchmark::DoNotOptimize(qor::VexaFile(Value(18)));
}
BENCHMARK(BM_VexaFileProductNames)->Unit(benchmark::kMicrosecond);

void BM_CreateEveryTable(benchmark::State& state) {
  const std::string root = Root();
  xb::SetSetting(xb::_SET_DELETED, Value(true));
  long created = 0, run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = "RUN" + std::to_string(++run);
    std::filesystem::create_directory(root + "/" + dir);
    qor::EraseChecked();
    state.ResumeTiming();
    created = 0;
    for (const qor::catalogue::TableEntry& e : qor::catalogue::Entries()) {
      if (e.shadowed) continue;
      Value d = qor::VexaPrepare(qor::VexaFile(Value(e.code)), Value(), Value(), Value(dir + "\\"));
      created += qor::DbfOpen(d, "AEX");
      xb::WorkAreas::Get().Close(e.code);
    }
    state.PauseTiming();
    std::filesystem::remove_all(root + "/" + dir);
    state.ResumeTiming();
  }
  state.counters["opened"] = static_cast<double>(created);
}
BENCHMARK(BM_CreateEveryTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
