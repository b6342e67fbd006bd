// The line register over a table of 10,000 rows: paging from the first
// page to the last with PgDn, and moving one line down through a page, each
// step redrawing what the register shows (the line callback draws through
// the console, as a register's own line function does).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/headless.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;
namespace con = xb::con;

constexpr int kRows = 10000;

class Register {
 public:
  Register() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_regbench_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    xb::SetRoot("/");
    xb::SetSetting(xb::_SET_DELETED, Value(true));
    for (const char* role : {"C_S", "C_1", "C_I", "C_I1", "C_R", "C_R1"}) xb::DeclarePublic(role) = Value("W/N");
    xb::DeclarePublic("C_1") = Value("N/W");
    std::string path = dir_ + "/R.DBF";
    xb::DbfTable::Create(path, {{"KOD", 'C', 8, 0}, {"NAZWA", 'C', 40, 0}, {"KWOTA", 'N', 12, 2}});
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(10);  // area 1 belongs to the help table
    wa.Use(false, path, "R", true, false);
    xb::WorkArea& t = *wa.CurrentArea();
    for (int i = 1; i <= kRows; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "%08d", i);
      t.Append();
      t.PutField(0, Value(code));
      t.PutField(1, Value("Kontrahent numer " + std::to_string(i)));
      t.PutField(2, Value(i * 1.25));
    }
    t.Commit();
    t.Unlock();
    xb::CallFunction("DBCREATEINDEX", {Value(dir_ + "/R.NTX"), Value("KOD")});
    auto none = [](xb::Args&) { return Value(); };
    xb::RegisterFunction("Ds_RB", [](xb::Args& a) {
      xb::WorkArea& t = xb::CurrentTable();
      con::Say(static_cast<int>(a[0].AsNumber()), 3,
               Value(t.GetField(0).AsText() + " " + t.GetField(1).AsText() + " " +
                     std::to_string(t.GetField(2).AsNumber())));
      return Value();
    }, true);
    for (const char* n : {"nagRB", "Str_RB", "ENDFUN", "UWAGA"})
      if (!xb::FindFunction(n)) xb::RegisterFunction(n, none, true);
    xb::RegisterFunction("USER_RIGHT", [](xb::Args&) { return Value(true); }, true);
    xb::CallFunction("MW_LINIA", {Value(2)});
  }
  ~Register() {
    xb::WorkAreas::Get().CloseAll();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Run() {
    xb::CallFunction("EWIDENGR", {Value(5), Value(1), Value(22), Value(78), Value("R"), Value(""), Value(".t."),
                                  Value("RB"), Value(true), Value(), Value(1), Value()});
  }

 private:
  std::string dir_;
};

// PgDn from the first page to the last: 556 page redraws of 18 lines.
void BM_PageDownThroughTenThousandRows(benchmark::State& state) {
  auto& term = con::UseHeadless();
  Register reg;
  const int pages = kRows / 17 + 1;
  for (auto _ : state) {
    for (int i = 0; i < pages; ++i) term.Key(con::K_PGDN);
    term.Key(con::K_ESC);
    reg.Run();
  }
  state.counters["page"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PageDownThroughTenThousandRows)->Unit(benchmark::kMillisecond);

// Down one line at a time over 2,000 rows: each step scrolls the window and
// draws one line.
void BM_LineDownScrolling(benchmark::State& state) {
  auto& term = con::UseHeadless();
  Register reg;
  constexpr int kSteps = 2000;
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) term.Key(con::K_DOWN);
    term.Key(con::K_ESC);
    reg.Run();
  }
  state.counters["step"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSteps,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LineDownScrolling)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
