// The structure upgrade by copy through DBFOPEN: a table of 50,000 records
// (NR N 8, NAZWA C 30, KWOTA N 12 2, DATA D 8 and a memo of about 300 bytes a
// record) with two indexes, whose descriptor widens NAZWA and adds a field
// with an initialiser. Each round starts from the same old table: the copy,
// the swap of the files and the rebuild of both indexes are timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/headless.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "xbase/clock.h"
#include "xbase/dbf_table.h"
#include "xbase/expr.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;

constexpr int kRecords = 50'000;

std::string Root() {
  static std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qor_upgrade_bench_XXXXXX").string();
    std::string d = mkdtemp(t.data());
    xb::con::UseHeadless();
    xb::SetRoot(d);
    std::filesystem::current_path(d);
    std::filesystem::create_directories(d + "/OLD");
    std::filesystem::create_directories(d + "/RUN");
    return d;
  }();
  return dir;
}

// The old table, made once in OLD/.
void MakeOldTable(const std::string& root) {
  if (std::filesystem::exists(root + "/OLD/TAB.DBF")) return;
  (void)xb::DbfTable::Create(root + "/OLD/TAB.DBF", {{"NR", 'N', 8, 0},
                                                       {"NAZWA", 'C', 30, 0},
                                                       {"KWOTA", 'N', 12, 2},
                                                       {"DATA", 'D', 8, 0},
                                                       {"NOTE", 'M', 10, 0}});
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(100);
  wa.Use(false, "OLD\\TAB.DBF", "OLD", false, false);
  xb::WorkArea& a = *wa.CurrentArea();
  const xb::DayNumber base = xb::DayFromDate(2020, 1, 1);
  char name[40];
  std::string note(300, 'n');
  for (int i = 1; i <= kRecords; ++i) {
    a.Append();
    a.PutField(0, Value(i));
    std::snprintf(name, sizeof name, "Kontrahent %07d", (i * 7919) % 1000003);
    a.PutField(1, Value(std::string(name)));
    a.PutField(2, Value((i % 20000 - 10000) * 1.25, 12, 2));
    a.PutField(3, Value::Date(base + i % 3000));
    note[0] = static_cast<char>('A' + i % 26);
    a.PutField(4, Value(note));
  }
  a.Commit();
  wa.Close(100);
}

Value Field(const char* name, const char* type, int width, int dec, const char* init = nullptr) {
  std::vector<Value> e = {Value(name), Value(type), Value(width), Value(dec)};
  if (init) e.push_back(Value(xb::CompileBlock(init)));
  return Value::FromItems(std::move(e));
}

Value Index(const char* file, const char* key) {
  return Value::FromItems({Value(file), Value(key), Value(false), Value("")});
}

void BM_UpgradeTableWithMemoAndTwoIndexes(benchmark::State& state) {
  const std::string root = Root();
  MakeOldTable(root);
  xb::SetSetting(xb::_SET_DELETED, Value(true));
  const Value desc = qor::VexaPrepare(
      qor::VexaFile(Value(251), Value("T"), Value(), Value("TAB.DBF"), Value(), Value(),
                    Value::FromItems({Index("TABA.NTX", "STR(NR,8)"), Index("TABB.NTX", "UPPER(NAZWA)+DTOS(DATA)")}),
                    Value::FromItems({Field("NAZWA", "C", 40, 0), Field("KOD", "C", 6, 0, "STR(FIELD->NR%1000,6)")})),
      Value(), Value(), Value("RUN\\"));
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root + "/RUN");
    std::filesystem::create_directories(root + "/RUN");
    for (const char* f : {"TAB.DBF", "TAB.DBT"})
      std::filesystem::copy_file(root + "/OLD/" + f, root + "/RUN/" + f);
    qor::EraseChecked();
    state.ResumeTiming();
    ok = qor::DbfOpen(desc, "PEX") && ok;
    xb::WorkAreas::Get().Close(251);
  }
  if (!ok) state.SkipWithError("the upgrade failed");
}
BENCHMARK(BM_UpgradeTableWithMemoAndTwoIndexes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
