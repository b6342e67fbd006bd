// The screen toolkit's hot paths: a progress box redrawn once per record
// (as indexing and copying do), and a dialog opened and closed.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "console/headless.h"
#include "console/keys.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "xbase/cp852.h"
#include "xbase/memvar.h"

namespace {

using xb::Value;

// Declares three public text variables before any drawing, so the screen code finds them already
// set when the benchmark starts.
void Session() {
  xb::DeclarePublic("C_K") = Value("W+/B,N/W");
  xb::DeclarePublic("C_S") = Value("W/N");
  xb::DeclarePublic("C_I1") = Value("GR+/R");
}

void BM_ProgressBoxPerRecord(benchmark::State& state) {
  auto& term = xb::con::UseHeadless();
  Session();
  Value title("Indeksowanie"), text("KLIENCI.DBF"), spin(true);
  double done = 0;
  for (auto _ : state) {
    qor::Odometer1(title, text, 100000, done, spin);
    // The count runs from 0 to 100000 and then back to 0, so each call draws a different count
    // instead of repeating one state.
    done = done >= 100000 ? 0 : done + 1;
  }
  state.counters["cells/call"] = benchmark::Counter(static_cast<double>(term.CellsWritten()) / state.iterations());
}
BENCHMARK(BM_ProgressBoxPerRecord);

void BM_MessageDialogOpenAndClose(benchmark::State& state) {
  auto& term = xb::con::UseHeadless();
  Session();
  std::string text = xb::Cp852("Ala ma;kota");
  for (auto _ : state) {
    // The Enter key is queued before each call, so the dialog that MyAlert opens reads it and
    // closes instead of waiting for input.
    term.Key(xb::con::K_ENTER);
    benchmark::DoNotOptimize(qor::MyAlert(text));
  }
}
BENCHMARK(BM_MessageDialogOpenAndClose);

}  // namespace

BENCHMARK_MAIN();
