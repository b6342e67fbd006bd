// The page builders: one item of 200,000 lines added with ADDLINE and laid
// out over pages, and 100,000 one-line items run through AREXECUTE, both into
// a print file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "console/console.h"
#include "console/printdev.h"
#include "printing/printer_config.h"
#include "reports/nprint.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace {

namespace fs = std::filesystem;
using xb::Value;

// Gives each benchmark a private directory named after the process id, made the current path and
// the root. It points CUPS_SERVER at a path inside it and sends printing to BENCH.PRN there with
// auto feed on. The destructor resets the printer setup and closes the printer before the old root
// and path come back and the directory is removed.
struct TempDir {
  fs::path dir, old;
  std::string old_root;
  TempDir() {
    dir = fs::temp_directory_path() / ("qor_builder_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    old = fs::current_path();
    fs::current_path(dir);
    old_root = xb::RootDir();
    xb::SetRoot(dir.string());
    setenv("CUPS_SERVER", (dir / "no-cups.sock").c_str(), 1);
    xb::con::ShutdownConsole();  // no key script: the builder's key checks find nothing
    qor::ResetPrinterConfig();
    qor::SetPrintFileDestination("BENCH.PRN", true);
    qor::SetPrnField(qor::kPrnAutoFeed, Value(true));
  }
  ~TempDir() {
    qor::ResetPrinterConfig();
    xb::con::ClosePrinter();
    xb::SetRoot(old_root);
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

// The message goes to the object held in o, so o must hold an object; the arguments live in list
// for the call.
Value Send(const Value& o, const char* message, std::initializer_list<Value> args = {}) {
  xb::ArgList list(args);
  xb::Args view = list.View();
  return o.AsObject()->Send(message, view);
}

// Items(3) gives the array {1, 2, 3}.
Value Items(int n) {
  std::vector<Value> v;
  v.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) v.emplace_back(i);
  return Value::FromItems(std::move(v));
}

void BM_OneItemOfManyLines(benchmark::State& state) {
  TempDir tmp;
  const int lines = static_cast<int>(state.range(0));
  Value line("Wiersz pozycji o sta\x88" "ej d\x88ugo\x98" "ci");
  // A call with a nil second argument adds nothing; a call with an item adds all `lines` lines.
  // With Items(1) below, that one item yields 200,000 lines.
  Value builder = qor::NPrintNew(Value(xb::MakeNativeBlock([&](xb::Args& a) {
    if (a[1].IsNil()) return Value();
    for (int i = 0; i < lines; ++i) Send(a[0], "ADDLINE", {line});
    return Value();
  })));
  Send(builder, "DIVIDEBLOCK", {Value(true)});
  for (auto _ : state) {
    // Erasing first means the print file, and the bytes counter read from it, hold one run only.
    xb::FErase("BENCH.PRN");
    Send(builder, "AREXECUTE", {Items(1)});
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(tmp.dir / "BENCH.PRN"));
}
BENCHMARK(BM_OneItemOfManyLines)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_ManyOneLineItems(benchmark::State& state) {
  TempDir tmp;
  const int items = static_cast<int>(state.range(0));
  Value all = Items(items);
  Value builder = qor::NPrintNew(Value(xb::MakeNativeBlock([](xb::Args& a) {
    // Item n becomes the single line "Pozycja n", e.g. 42 gives "Pozycja 42".
    if (!a[1].IsNil()) Send(a[0], "ADDLINE", {Value("Pozycja " + std::to_string(static_cast<long>(a[1].AsNumber())))});
    return Value();
  })));
  for (auto _ : state) {
    xb::FErase("BENCH.PRN");
    Send(builder, "AREXECUTE", {all});
  }
  // This is a rate: items times iterations, divided by the measured time.
  state.counters["items/s"] =
      benchmark::Counter(static_cast<double>(items) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ManyOneLineItems)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
