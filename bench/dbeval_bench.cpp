// Record loops over 200,000 records (NR N 8, NAZWA C 40, AKT L 1; every
// third record deleted, SET DELETED on): DBEVAL summing a field with a FOR
// condition, the same blocks in a loop written by hand, and a LOCATE that
// finds the last record. The blocks are compiled texts, as callers write them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "xbase/dbf_table.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;

constexpr int kRecords = 200'000;

std::string TempDir() {
  static std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qor_dbeval_bench_XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  return dir;
}

// Opens the table (made on first use) in area 1.
void Open() {
  const std::string path = TempDir() + "/loop.dbf";
  bool made = std::filesystem::exists(path);
  if (!made) xb::DbfTable::Create(path, {{"NR", 'N', 8, 0}, {"NAZWA", 'C', 40, 0}, {"AKT", 'L', 1, 0}});
  xb::WorkAreas::Get().CloseAll();
  xb::WorkAreas::Get().Use(true, path, "LOOP", false, false);
  if (made) return;
  xb::WorkArea& w = xb::CurrentTable();
  for (int i = 1; i <= kRecords; ++i) {
    w.Append();
    w.PutField(0, Value(i));
    w.PutField(1, Value("Kowalski " + std::to_string(i % 977)));
    w.PutField(2, Value(i % 2 == 0));
    if (i % 3 == 0) w.Delete();
  }
  w.Commit();
}

struct Session {
  Session() : prev(xb::SetSetting(xb::_SET_DELETED, Value(true))) {
    Open();
    xb::DeclarePrivate("NSUM") = Value(0);
  }
  ~Session() {
    xb::SetSetting(xb::_SET_DELETED, prev);
    xb::WorkAreas::Get().CloseAll();
  }
  xb::PrivateScope scope;
  Value prev;
};

void BM_DbEvalSumFor(benchmark::State& state) {
  Session s;
  xb::CompileResult call = xb::Compile("NSUM := 0, DBEVAL({|| NSUM += NR}, {|| AKT}), NSUM");
  for (auto _ : state) benchmark::DoNotOptimize(call.expr->Eval());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_DbEvalSumFor)->Unit(benchmark::kMillisecond);

// The same two blocks evaluated in a loop written by hand.
void BM_SkipLoopSumFor(benchmark::State& state) {
  Session s;
  Value cond = xb::EvalText("{|| AKT}"), block = xb::EvalText("{|| NSUM += NR}");
  xb::WorkArea& w = xb::CurrentTable();
  for (auto _ : state) {
    xb::EvalText("NSUM := 0");
    for (w.GoTop(); !w.Eof(); w.Skip(1))
      if (xb::EvalBlock(cond).AsLogical()) xb::EvalBlock(block);
    benchmark::DoNotOptimize(xb::EvalText("NSUM"));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SkipLoopSumFor)->Unit(benchmark::kMillisecond);

void BM_LocateLast(benchmark::State& state) {
  Session s;
  xb::CompileResult call = xb::Compile("__DBLOCATE({|| NR == " + std::to_string(kRecords - 1) + "}), FOUND()");
  for (auto _ : state)
    if (!call.expr->Eval().AsLogical()) state.SkipWithError("not found");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LocateLast)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(TempDir());
  return 0;
}
