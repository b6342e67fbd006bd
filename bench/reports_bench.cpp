// Reports: a 10,000-record report printed into a print file through the
// record loop (page headers, breaks and the end line), the text viewer
// opening and paging a 10 MB print file, and a search through all of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/console.h"
#include "console/headless.h"
#include "console/keys.h"
#include "console/printdev.h"
#include "printing/printer_config.h"
#include "reports/report_context.h"
#include "reports/report_engine.h"
#include "reports/text_viewer.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace {

namespace fs = std::filesystem;
using xb::Value;

// Besides the working directory, the xbase root is moved into the temporary directory, and the old
// root is kept for the destructor. Teardown closes the work areas and the printer first, so their
// files are released before remove_all deletes the directory.
struct TempDir {
  fs::path dir, old;
  std::string old_root;
  TempDir() {
    dir = fs::temp_directory_path() / ("qor_rep_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    old = fs::current_path();
    fs::current_path(dir);
    old_root = xb::RootDir();
    xb::SetRoot(dir.string());
    setenv("CUPS_SERVER", (dir / "no-cups.sock").c_str(), 1);
  }
  ~TempDir() {
    xb::WorkAreas::Get().CloseAll();
    xb::con::ClosePrinter();
    xb::SetRoot(old_root);
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

// The report's next line through the output switch.
void Line(const std::string& text) {
  // LW is the context's line counter: it is raised by one and the text is placed at that row,
  // column 0. For example, LW 4 prints at row 5 and leaves LW at 5.
  int lw = qor::ContextInt("LW") + 1;
  qor::SetContextInt("LW", lw);
  xb::CallFunction("WINDEVPOS", {Value(lw), Value(0)});
  xb::CallFunction("WINDEVOUT", {Value(text)});
}

void BM_RecordLoopToPrintFile(benchmark::State& state) {
  xb::con::ShutdownConsole();  // no key script: the loop's key polls find nothing
  TempDir tmp;
  // The record count comes from the benchmark argument: 10,000 as registered below.
  const int records = static_cast<int>(state.range(0));
  Value structure = Value::FromItems({Value::FromItems({Value("NAZWA"), Value("C"), Value(20), Value(0)}),
                                      Value::FromItems({Value("KWOTA"), Value("N"), Value(10), Value(2)})});
  xb::CallFunction("DBCREATE", {Value("LISTA.DBF"), structure});
  xb::CallFunction("DBUSEAREA",
                   {Value(true), Value(), Value("LISTA.DBF"), Value("LISTA"), Value(false), Value(false)});
  // WLINBENCH captures this pointer. The area stays open until the TempDir destructor closes all
  // areas, after the loop has ended.
  xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
  for (int i = 0; i < records; ++i) {
    a->Append();
    a->PutField(0, Value(xb::Cp852("Kontrahent Łódź ") + std::to_string(i)));
    a->PutField(1, Value(i * 1.25));
  }
  a->Commit();
  xb::RegisterFunction("WNAGBENCH", [](xb::Args&) {
    qor::NPocz(80, Value(xb::Cp852("ZESTAWIENIE KONTRAHENTÓW")));
    Line("Nazwa                     Kwota");
    return Value();
  });
  // The amount is formatted by STR with width 10 and 2 decimals, after the name and a space.
  xb::RegisterFunction("WLINBENCH", [a](xb::Args&) {
    Line(a->GetField(0).AsText() + " " + xb::CallFunction("STR", {a->GetField(1), Value(10), Value(2)}).AsText());
    return Value();
  });
  qor::ResetPrinterConfig();
  qor::UstawSetPrn("BENCH", true);
  // Only the file size from the last iteration is kept for the counter.
  long bytes = 0;
  for (auto _ : state) {
    xb::con::SetPrinterFile("BENCH.PRN", false);  // emptied each time
    // The scope object lives for one loop body, so ZBS is declared anew in each iteration.
    xb::PrivateScope scope;
    xb::DeclarePrivate("ZBS") = Value("BENCH");
    qor::Wydruk0();
    // The flush comes before file_size, so the size counts everything written.
    xb::con::FlushPrinter();
    bytes = static_cast<long>(fs::file_size(xb::con::PrinterFilePath()));
  }
  // kIsRate divides records × iterations by the elapsed time, giving records per second.
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
  state.counters["file bytes"] = static_cast<double>(bytes);
  qor::ResetPrinterConfig();
}
BENCHMARK(BM_RecordLoopToPrintFile)->Arg(10000)->Unit(benchmark::kMillisecond);

// A print file of about 10 MB: 100,000 lines of 100 characters, a page of 60 lines.
void MakeBigFile(const fs::path& p) {
  // Each line is 98 characters plus CRLF, 100 bytes. For i = 123, that is 7 + 3 + 88 dots. After
  // every 60th line a form feed and CR are added, 1,666 times in all, so the file has 10,003,332
  // bytes.
  std::ofstream f(p, std::ios::binary);
  std::string line(98, '.');
  for (int i = 0; i < 100000; ++i) {
    std::string n = std::to_string(i);
    std::string l = "Wiersz " + n + line.substr(0, 98 - 7 - n.size()) + "\r\n";
    f << l;
    if (i % 60 == 59) f << "\f\r";
  }
}

void BM_ViewerOpensAndPagesTenMegabytes(benchmark::State& state) {
  TempDir tmp;
  MakeBigFile(tmp.dir / "DUZY.PRN");
  auto& term = xb::con::UseHeadless();
  for (auto _ : state) {
    // Opening, 100 pages down, the end, 100 pages up, the beginning.
    for (int i = 0; i < 100; ++i) term.Key(xb::con::K_PGDN);
    term.Key(xb::con::K_END);
    for (int i = 0; i < 100; ++i) term.Key(xb::con::K_PGUP);
    term.Key(xb::con::K_HOME).Key(xb::con::K_ESC);
    qor::ViewTxt("DUZY.PRN", 3, 1, 22, 78);
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(tmp.dir / "DUZY.PRN")) / 1e6;
}
BENCHMARK(BM_ViewerOpensAndPagesTenMegabytes)->Unit(benchmark::kMillisecond);

void BM_ViewerSearchesTenMegabytes(benchmark::State& state) {
  TempDir tmp;
  MakeBigFile(tmp.dir / "DUZY.PRN");
  // The handle is opened once. Each iteration wraps it in a fresh LineFile.
  int h = xb::FOpen("DUZY.PRN");
  for (auto _ : state) {
    qor::LineFile f(h);
    f.First();
    benchmark::DoNotOptimize(qor::SearchLines(f, "nie ma tego", false, true));  // every line read
    f.Last();
    benchmark::DoNotOptimize(qor::SearchLines(f, "Wiersz 0.", true, false));   // back to the first
  }
  xb::FClose(h);
  // The rate counts two searches per iteration over 101,666 lines each, which is 100,000 lines
  // plus the 1,666 form feeds.
  state.counters["lines/s"] =
      benchmark::Counter(2.0 * 101666 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ViewerSearchesTenMegabytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
