// Printing: a 10-page printout rendered to PDF by our PDF printer, and the
// XML spreadsheet of 10,000 rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "console/printdev.h"
#include "printing/output_switch.h"
#include "printing/printer_config.h"
#include "printing/printer_drivers.h"
#include "printing/spreadsheet.h"
#include "xbase/cp852.h"
#include "xbase/settings.h"

namespace {

namespace fs = std::filesystem;
using xb::Value;

// Each benchmark gets a directory named by its process id and works inside it. PDF output goes to
// its pdf subdirectory, and CUPS_SERVER points at a socket path under it that nothing here
// creates.
struct TempDir {
  fs::path dir, old;
  TempDir() {
    dir = fs::temp_directory_path() / ("qor_prn_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "pdf");
    old = fs::current_path();
    fs::current_path(dir);
    setenv("QORADM_PDF_DIR", (dir / "pdf").c_str(), 1);
    setenv("CUPS_SERVER", (dir / "no-cups.sock").c_str(), 1);
  }
  // The old working directory is restored before the directory is removed, so the process is never
  // left inside a deleted directory.
  ~TempDir() {
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

// Ten pages of 60 positioned lines make 600 lines per iteration, the count given to
// SetItemsProcessed.
void BM_TenPagesToPdf(benchmark::State& state) {
  TempDir tmp;
  qor::ResetPrinterConfig();
  qor::SetCurrentPrinterName("Plik PDF");
  qor::SetPrnField(qor::kPrnName, Value("Plik PDF"));
  qor::SetPrnField(qor::kPrnFontSize, Value(10));
  // The padding counts bytes of the converted string and stops at 100 or more.
  std::string line = xb::Cp852("Zażółć gęślą jaźń ~~BON   1234,56~~BOFF   ");
  while (line.size() < 100) line += "x";
  for (auto _ : state) {
    // The printer and document are opened and closed in every iteration, and the device is PRINTER
    // only between them, so the output goes to the printer and the screen device is back before
    // the next pass.
    qor::WinInitPrn();
    qor::StartPrintDoc("bench");
    xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
    for (int page = 0; page < 10; ++page) {
      for (int row = 0; row < 60; ++row) {
        qor::WinDevPos(row, 0);
        qor::WinDevOut(Value(line));
      }
      qor::WinEject();
    }
    qor::EndPrintDoc();
    qor::WinEndPrn();
    xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
    // Removing the produced PDFs is inside the timed loop, so its cost is part of each iteration.
    // Without it, files would pile up in the directory.
    for (const auto& e : fs::directory_iterator(tmp.dir / "pdf")) fs::remove(e.path());
  }
  state.SetItemsProcessed(state.iterations() * 600);
}
BENCHMARK(BM_TenPagesToPdf)->Unit(benchmark::kMillisecond);

void BM_XmlSpreadsheet10kRows(benchmark::State& state) {
  TempDir tmp;
  // One five-item row is reused, and each WinDevOut of it counts as one of the 10,000 rows.
  Value row = Value::FromItems({Value(xb::Cp852("Kowalski & Syn")), Value("1234.56"), Value("00123"),
                                Value("12,5"), Value(xb::Cp852("Łódź"))});
  for (auto _ : state) {
    xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
    // BENCH.XML is created relative to the temporary working directory. The driver is destroyed
    // before the device goes back to SCREEN.
    qor::CreateXmlDriver("BENCH.XML");
    for (int i = 0; i < 10000; ++i) qor::WinDevOut(row);
    qor::DestroyXmlDriver();
    xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_XmlSpreadsheet10kRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
