// The form register over a table of 100,000 positions: End in a key-prefix
// scope of 50,000 records (jumps of 100, 10 and 1), and one page of a filter
// scope that 1 record in 100 meets (the page drawn through the default
// display event).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/headless.h"
#include "registers/form_register.h"
#include "registers/form_register_internal.h"
#include "registers/form_register_ops.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;
namespace con = xb::con;

// Records 1 to 50,000 get NR "A" and the rest "B", which makes the key-prefix scope exactly half
// the table.
constexpr int kRows = 100000;

class Positions {
 public:
  Positions() {
    con::UseHeadless();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_formbench_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    xb::SetRoot("/");
    for (const char* role : {"C_S", "C_1", "C_I"}) xb::DeclarePublic(role) = Value("W/N");
    std::string path = dir_ + "/P.DBF";
    xb::DbfTable::Create(path, {{"NR", 'C', 8, 0}, {"LP", 'N', 6, 0}, {"NAZWA", 'C', 30, 0}});
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(12);
    // The table is opened in area 12, the area the form state is told to use as p_area.
    wa.Use(false, path, "P", true, false);
    xb::WorkArea& t = *wa.CurrentArea();
    for (int i = 1; i <= kRows; ++i) {
      t.Append();
      t.PutField(0, Value(i <= kRows / 2 ? "A" : "B"));
      // LP holds the record's number, which the benchmarks read back to check where the register
      // stopped.
      t.PutField(1, Value(i));
      t.PutField(2, Value("Pozycja " + std::to_string(i)));
    }
    t.Commit();
    t.Unlock();
    // The key NR+STR(LP,6) puts all "A" records before the "B" ones, and orders each group by LP.
    xb::CallFunction("DBCREATEINDEX", {Value(dir_ + "/P.NTX"), Value("NR+STR(LP,6)")});
    // UWAGA is replaced by a function that returns an empty value.
    xb::RegisterFunction("UWAGA", [](xb::Args&) { return Value(); }, true);
    qor::ClearBlock();
    qor::fr::FormState& s = qor::fr::S();
    s.p_area = 12;
    s.active = qor::fr::kP;
    qor::fr::PartValues& p = s.part[qor::fr::kP];
    p.top = 10;
    p.left = 1;
    p.bottom = 14;
    p.right = 70;
    p.rows = 1;
    qor::fr::Geometry(p);
    s.active_list = Value::NewArray();
  }
  // The work areas are closed before the directory is removed; the error_code keeps a failed
  // removal from throwing.
  ~Positions() {
    xb::WorkAreas::Get().CloseAll();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

Positions& Table() {
  // The local static builds the table and form state once, on the first call, for both benchmarks.
  static Positions p;
  return p;
}

void BM_EndInAKeyPrefixScope(benchmark::State& state) {
  Table();
  qor::fr::PartValues& p = qor::fr::Act();
  // The scope block returns "A", a key prefix, so End must stop on the last "A" record, whose LP
  // is 50,000.
  p.scope = Value(xb::MakeNativeBlock([](xb::Args&) { return Value("A"); }));
  xb::WorkArea& t = xb::CurrentTable();
  for (auto _ : state) {
    t.GoTop();
    p.line = 0;
    int line = qor::FSkEnd(p.line, p.lines);
    benchmark::DoNotOptimize(line);
    if (static_cast<int>(t.GetField(1).AsNumber()) != kRows / 2) state.SkipWithError("not on the last record");
  }
}
BENCHMARK(BM_EndInAKeyPrefixScope)->Unit(benchmark::kMillisecond);

void BM_APageOfAFilterMeetingOneInAHundred(benchmark::State& state) {
  Table();
  qor::fr::PartValues& p = qor::fr::Act();
  xb::WorkArea& t = xb::CurrentTable();
  // The block captures t by reference and passes a record only when its LP is a multiple of 100,
  // one in a hundred.
  p.scope = Value(xb::MakeNativeBlock([&t](xb::Args&) { return Value(static_cast<int>(t.GetField(1).AsNumber()) % 100 == 0); }));
  for (auto _ : state) {
    t.GoTop();
    qor::FScopeHome(p.scope);
    p.filled = 0;
    qor::FrmAllDisp(&qor::fr::S().active_list);
    // filled is reset before each draw, so a page with fewer lines than p.lines marks the run as
    // failed.
    if (p.filled != p.lines) state.SkipWithError("page not filled");
  }
}
BENCHMARK(BM_APageOfAFilterMeetingOneInAHundred)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
