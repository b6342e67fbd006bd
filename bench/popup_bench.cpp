// The pop-up browser over a table of 100,000 records: one typed character
// of the incremental search (the search, the page read again, the redraw);
// and the chooser's "+" marking 4,096 of 5,000 records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/headless.h"
#include "console/keys.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;
namespace con = xb::con;

class Table {
 public:
  explicit Table(int rows) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_popbench_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    xb::SetRoot("/");
    for (const char* role : {"C_K", "C_I"}) xb::DeclarePublic(role) = Value("W/N,N/W");
    // No message windows: a miss would wait for a key.
    xb::RegisterFunction("MYALERT", [](xb::Args&) { return Value(1); }, true);
    std::string path = dir_ + "/P.DBF";
    xb::DbfTable::Create(path, {{"KOD", 'C', 8, 0}, {"NAZWA", 'C', 30, 0}});
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(10);
    wa.Use(false, path, "P", false, false);
    xb::WorkArea& t = *wa.CurrentArea();
    for (int i = 1; i <= rows; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "%08d", i);
      t.Append();
      t.PutField(0, Value(code));
      t.PutField(1, Value("Kontrahent " + std::to_string(i)));
    }
    t.Commit();
    xb::CallFunction("DBCREATEINDEX", {Value(dir_ + "/P.NTX"), Value("KOD")});
    t.GoTop();
  }
  ~Table() {
    xb::WorkAreas::Get().CloseAll();
    std::filesystem::remove_all(dir_);
  }

  static Value Columns() {
    return Value::FromItems({Value::FromItems({Value("Kod"), Value("KOD"), Value("@!")}),
                             Value::FromItems({Value("Nazwa"), Value("NAZWA")})});
  }

 private:
  std::string dir_;
};

// Typed "0009" goes from the first page to record 90,000 (three keys that
// already match, one seek), and Ctrl+PgUp back to the top: five keys.
void BM_BrowserTypedCharacter(benchmark::State& state) {
  con::HeadlessBackend& term = con::UseHeadless();
  Table table(100000);
  constexpr int kKeys = 200;
  for (auto _ : state) {
    for (int i = 0; i < kKeys / 5; ++i) term.Keys({'0', '0', '0', '9', con::K_CTRL_PGUP});
    term.Key(con::K_ESC);
    benchmark::DoNotOptimize(xb::CallFunction("VEXABROWSE", {Value(), Value(), Value(), Value(), Table::Columns()}));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_BrowserTypedCharacter)->Unit(benchmark::kMillisecond);

// "+" in the chooser over 5,000 records (4,096 marked), then Enter.
void BM_ChooserMarkAll(benchmark::State& state) {
  con::HeadlessBackend& term = con::UseHeadless();
  Table table(5000);
  for (auto _ : state) {
    term.Keys({'+', con::K_ENTER});
    Value marks = xb::CallFunction("MYLISTCHOOSE", {Value(), Value(), Value(), Value(), Table::Columns()});
    if (marks.Len() != 4096) state.SkipWithError("not 4096 marks");
  }
}
BENCHMARK(BM_ChooserMarkAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
