// Guarded execution on its two paths, S2B compiling a block, a division by
// zero answered by the global handler, and one error report made.
#include <benchmark/benchmark.h>

#include "console/headless.h"
#include "util/errorsys.h"
#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace {

using xb::Value;

// The block doubles its argument and raises nothing, so this measures ErrExecute when the block
// returns normally.
void BM_ErrExecuteSuccess(benchmark::State& state) {
  Value block = xb::EvalText("{|n| n * 2}");
  xb::ArgList args{Value(21)};
  xb::Args view = args.View();
  Value result;
  for (auto _ : state) benchmark::DoNotOptimize(qor::ErrExecute(&result, block, view));
}
BENCHMARK(BM_ErrExecuteSuccess);

void BM_ErrExecuteError(benchmark::State& state) {
  // Adding the text 'a' to the number n raises an error inside the block, so each call takes
  // ErrExecute's error path.
  Value block = xb::EvalText("{|n| n + 'a'}");
  xb::ArgList args{Value(21)};
  xb::Args view = args.View();
  Value result;
  for (auto _ : state) benchmark::DoNotOptimize(qor::ErrExecute(&result, block, view));
}
BENCHMARK(BM_ErrExecuteError);

void BM_S2B(benchmark::State& state) {
  // The parameter list "x, y" names the block's parameters; err is passed by address to S2B with
  // the text.
  Value text("UPPER(x) + STR(y, 10, 2)"), params("x, y"), err;
  for (auto _ : state) benchmark::DoNotOptimize(qor::S2B(text, params, &err));
}
BENCHMARK(BM_S2B);

// The error block is swapped for a native one that forwards to DEFERROR and is restored after the
// loop. The expression is compiled once, and N is set to 5 before timing.
void BM_ZeroDivideAnswered(benchmark::State& state) {
  Value prev = xb::SetErrorBlock(Value(xb::MakeNativeBlock([](xb::Args& a) {
    return xb::CallFunction("DEFERROR", a);
  })));
  auto expr = xb::Compile("n / 0");
  xb::AssignVar("N", Value(5));
  for (auto _ : state) benchmark::DoNotOptimize(expr.expr->Eval());
  xb::SetErrorBlock(prev);
}
BENCHMARK(BM_ZeroDivideAnswered);

void BM_ErrorReport(benchmark::State& state) {
  // The error and its two-frame stack are built once, and the console is headless, so each
  // iteration times only the report.
  xb::con::UseHeadless();
  auto e = xb::MakeError(xb::EG_ARG, 1081, "Argument error", "+");
  e->args = Value::FromItems({Value(1), Value("a")});
  qor::ErrorMoment at;
  at.stack = {{"LICZ", 9}, {"MAIN", 5}};
  for (auto _ : state) benchmark::DoNotOptimize(qor::ErrorReport(*e, at));
}
BENCHMARK(BM_ErrorReport);

}  // namespace

BENCHMARK_MAIN();
