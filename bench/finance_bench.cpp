// The finance helpers that run per document and per printed amount: amounts
// in words, and the identifier of a new document among many registered ones.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/headless.h"
#include "finance/docid.h"
#include "finance/words.h"
#include "tables/descriptors.h"
#include "xbase/functions.h"
#include "xbase/clock.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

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

// A data directory whose identifier registry (IDOBR) holds 100,000
// identifiers and whose document table (DOBR) one document per identifier,
// of a few thousand clients over eight years.
constexpr int kRegistered = 100000;
const char* const kKinds[] = {"FU", "FA", "KP", "KW", "FO", "KF"};

// The temporary root, removed when the program ends (kept for the whole
// run: the work areas still refer to it while static objects go).
const std::string& Root() {
  static const std::string* root = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qor_finance_bench_XXXXXX").string();
    auto* r = new std::string(mkdtemp(t.data()));
    std::atexit([] {
      xb::WorkAreas::Get().CloseAll();
      std::error_code ec;
      std::filesystem::remove_all(Root(), ec);
    });
    return r;
  }();
  return *root;
}

// Fills a document row as the document routines do.
void FillDocument(xb::WorkArea& docs, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "K%05d", i % 5000);
  docs.PutField(docs.FieldIndex("KLIENT"), xb::Value(std::string(text)));
  docs.PutField(docs.FieldIndex("RODZAJ"), xb::Value(kKinds[i % 6]));
  docs.PutField(docs.FieldIndex("DATA"), xb::Value::Date(xb::DayFromDate(2018, 1, 1) + i % 2920));
  std::snprintf(text, sizeof text, "D/%07d", i);
  docs.PutField(docs.FieldIndex("DOKUMENT"), xb::Value(std::string(text)));
  docs.PutField(docs.FieldIndex("IDENT"), xb::Value(i % 6 == 2 || i % 6 == 3 ? "K01001" : "REJ   "));
  docs.PutField(docs.FieldIndex("RAPORTLP"), xb::Value(i % 1000 + 1));
  docs.PutField(docs.FieldIndex("WARTOSC"), xb::Value(100.0 + i % 977));
}

void PrepareDocuments() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string root = Root();
  std::filesystem::create_directories(root + "/ZQ/INSTAL");
  std::filesystem::create_directories(root + "/work");
  std::filesystem::current_path(root + "/work");
  xb::SetRoot(root);
  xb::con::UseHeadless();
  xb::DeclarePublic("PRNTF") = xb::Value(5);
  xb::DeclarePublic("PRNTR") = xb::Value(5);
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  std::string id = qor::NoDocId();
  // Rows written without indexes, which are then built in one pass each.
  qor::VexaOpen(xb::Value(64), xb::Value(), xb::Value("AXPEN"));
  qor::VexaOpen(xb::Value(65), xb::Value(), xb::Value("AXPEN"));
  xb::WorkArea& ids = *wa.Area(64);
  xb::WorkArea& docs = *wa.Area(65);
  for (int i = 0; i < kRegistered; ++i) {
    id = qor::NextDocId(id);
    ids.Append();
    ids.PutField(0, xb::Value(id));
    docs.Append();
    docs.PutField(docs.FieldIndex("DOKID"), xb::Value(id));
    docs.PutField(docs.FieldIndex("NDOKID"), xb::Value(qor::DocIdValue(id), 13, 0));
    FillDocument(docs, i);
  }
  wa.CloseAll();
  qor::VexaOpen(xb::Value(64), xb::Value(), xb::Value("IXE"));
  qor::VexaOpen(xb::Value(65), xb::Value(), xb::Value("IXE"));
  wa.CloseAll();
  qor::VexaOpen(xb::Value(65), xb::Value(), xb::Value("H"));
}

// DO_NEW once an iteration, from the selected area: the new row filled with
// numbers from `first` on, committed and released.
void NewDocuments(benchmark::State& state, int first) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  int i = first;
  for (auto _ : state) {
    if (!qor::NewDocument(false)) state.SkipWithError("DO_NEW failed");
    xb::WorkArea& docs = *wa.Area(65);
    FillDocument(docs, i++);
    docs.Commit();
    docs.Unlock();
  }
}

// DO_NEW in a program that keeps the registry open; the caller fills the
// new row, commits and releases it.
void BM_NewDocumentRegistryOpen(benchmark::State& state) {
  PrepareDocuments();
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  qor::VexaOpen(xb::Value(64), xb::Value(), xb::Value("H"));
  wa.Select(1);
  NewDocuments(state, kRegistered);
  wa.Close(64);
}
BENCHMARK(BM_NewDocumentRegistryOpen)->Unit(benchmark::kMicrosecond);

// DO_NEW opening and closing the registry itself.
void BM_NewDocumentOpeningTheRegistry(benchmark::State& state) {
  PrepareDocuments();
  xb::WorkAreas::Get().Select(1);
  NewDocuments(state, 2 * kRegistered);
}
BENCHMARK(BM_NewDocumentOpeningTheRegistry)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
