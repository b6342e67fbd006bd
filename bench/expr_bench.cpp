// The expression compiler and evaluator: compiling an index-key text, and
// evaluating it over private variables and over fields of a work area.
#include <benchmark/benchmark.h>

#include "xbase/expr.h"
#include "xbase/fields.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace {

// The key joins the upper-cased first 11 characters of LINIA, POLE, and SYSTEM formatted to width
// 2, and is shared by the compile and evaluation benchmarks.
const char* kKey = "UPPER(SUBSTR(LINIA,1,11))+POLE+STR(SYSTEM,2,0)";

// The done flag makes the three privates get declared only on the first call, however many
// benchmarks call this.
void Variables() {
  static bool done = false;
  if (done) return;
  done = true;
  xb::DeclarePrivate("LINIA") = xb::Value("kowalski jan, ul. Polna 12");
  xb::DeclarePrivate("POLE") = xb::Value("AB");
  xb::DeclarePrivate("SYSTEM") = xb::Value(7);
}

void BM_CompileKey(benchmark::State& state) {
  Variables();
  for (auto _ : state) {
    // The compile runs inside the loop, so each iteration parses kKey anew.
    xb::CompileResult r = xb::Compile(kKey);
    benchmark::DoNotOptimize(r.expr);
  }
}
BENCHMARK(BM_CompileKey);

void BM_EvalKeyOverPrivates(benchmark::State& state) {
  Variables();
  xb::CompileResult r = xb::Compile(kKey);
  // A failed compile reports its description and returns before the loop, since r.expr would not
  // be usable.
  if (!r) {
    state.SkipWithError(r.error->description.c_str());
    return;
  }
  for (auto _ : state) {
    xb::Value v = r.expr->Eval();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EvalKeyOverPrivates);

// One open table in area 1 with the key's three fields.
class OneTable : public xb::FieldResolver {
 public:
  int CurrentArea() override { return 1; }
  int SelectArea(int) override { return 1; }
  int AreaOfAlias(std::string_view) override { return 1; }
  uint64_t Generation(int) override { return 1; }
  // The three names map to the indexes of values below; any other name gives -1.
  int FieldIndex(int, std::string_view name) override {
    if (name == "LINIA") return 0;
    if (name == "POLE") return 1;
    if (name == "SYSTEM") return 2;
    return -1;
  }
  xb::Value GetField(int, int index) override { return values[index]; }
  void PutField(int, int, const xb::Value&) override {}
  // SYSTEM is numeric with width 2 and 0 decimals, the same shape STR(SYSTEM,2,0) is asked for.
  xb::Value values[3] = {xb::Value("kowalski jan, ul. Polna 12"), xb::Value("AB"), xb::Value(7.0, 2, 0)};
};

void BM_EvalKeyOverFields(benchmark::State& state) {
  // The table is static so it outlives the benchmark. The previous resolver is kept and put back
  // after the loop, and the key is compiled only after OneTable is installed.
  static OneTable table;
  xb::FieldResolver* prev = &xb::Fields();
  xb::InstallFieldResolver(&table);
  xb::CompileResult r = xb::Compile(kKey);
  for (auto _ : state) {
    xb::Value v = r.expr->Eval();
    benchmark::DoNotOptimize(v);
  }
  xb::InstallFieldResolver(prev);
}
BENCHMARK(BM_EvalKeyOverFields);

void BM_EvalCondition(benchmark::State& state) {
  Variables();
  xb::CompileResult r = xb::Compile("SYSTEM > 3 .AND. POLE = 'A' .AND. 'Polna' $ LINIA");
  for (auto _ : state) {
    xb::Value v = r.expr->Eval();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EvalCondition);

void BM_BlockCall(benchmark::State& state) {
  xb::Value block = xb::EvalText("{|a, b| a * 2 + b}");
  for (auto _ : state) {
    xb::Value v = xb::EvalBlock(block, {xb::Value(20), xb::Value(2)});
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BlockCall);

void BM_MacroCached(benchmark::State& state) {
  Variables();
  xb::DeclarePrivate("MKEY") = xb::Value(kKey);
  // The compiled expression holds only the macro; MKEY's text, the key, is reached through it each
  // time Eval runs.
  xb::CompileResult r = xb::Compile("&MKEY");
  for (auto _ : state) {
    xb::Value v = r.expr->Eval();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_MacroCached);

}  // namespace



namespace {
// Each BENCHMARK_CAPTURE below passes one piece of kKey as text, so the pieces can be timed apart
// from the whole key.
void BM_EvalPart(benchmark::State& state, const char* text) {
  Variables();
  xb::CompileResult r = xb::Compile(text);
  for (auto _ : state) {
    xb::Value v = r.expr->Eval();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK_CAPTURE(BM_EvalPart, name, "LINIA");
BENCHMARK_CAPTURE(BM_EvalPart, substr, "SUBSTR(LINIA,1,11)");
BENCHMARK_CAPTURE(BM_EvalPart, upper, "UPPER(POLE)");
BENCHMARK_CAPTURE(BM_EvalPart, str, "STR(SYSTEM,2,0)");
BENCHMARK_CAPTURE(BM_EvalPart, add, "POLE+POLE");
}  // namespace
BENCHMARK_MAIN();
