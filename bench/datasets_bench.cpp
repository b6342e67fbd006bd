// Data sets: the directory of a table looked up through the current data
// set (every table with a data-set type is opened this way), the path
// dictionary of a set built from its items, and the data environment of
// one module created under an empty root (INTEGRGROUP for the inventory
// books: three tables with their indexes, the groups registered, the set
// verified).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/headless.h"
#include "datasets/current.h"
#include "datasets/dstables.h"
#include "datasets/settypes.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;
namespace ds = qor::ds;

std::string Root() {
  static std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qor_datasets_bench_XXXXXX").string();
    std::string d = mkdtemp(t.data());
    xb::con::UseHeadless();
    xb::SetRoot(d);
    std::filesystem::create_directories(d + "/ZQ/INSTAL");
    std::filesystem::current_path(d);
    xb::SetSetting(xb::_SET_DELETED, Value(true));
    xb::SetSetting(xb::_SET_EXCLUSIVE, Value(false));
    // Dialogs answered without a screen: files are made, templates passed over.
    xb::RegisterFunction("MYALERT", [](xb::Args& a) {
      return Value(a[0].AsText().rfind(xb::Cp852("Uwaga, zostaną"), 0) == 0 ? 1 : 0);
    });
    for (const char* quiet : {"CMT", "ODOMETER1"}) xb::RegisterFunction(quiet, [](xb::Args&) { return Value(); });
    return d;
  }();
  return dir;
}

Value Codes(std::initializer_list<int> codes) {
  std::vector<Value> v;
  for (int c : codes) v.push_back(Value(c));
  return Value::FromItems(std::move(v));
}

void Put(int area, std::initializer_list<std::pair<const char*, Value>> fields) {
  xb::WorkArea* a = xb::WorkAreas::Get().Area(area);
  a->LockFile();
  a->Append(false);
  for (auto& [name, v] : fields) a->PutField(a->FieldIndex(name), v);
  a->Commit();
  a->Unlock();
}

// A set for the sales module (25 types), each item with a group of its own.
void SalesSet() {
  qor::VexaOpenAll(Codes({20, 21, 22, 23, 24}), Value("AP"));
  Put(ds::kGroup, {{"GROUP", Value(1)}, {"SETGROUP", Value("CENTRALA")}, {"PATH", Value("\\ZQ\\")}});
  Put(ds::kHead, {{"SET", Value(1)}, {"SETGROUP", Value("CENTRALA")}, {"SYSTEMS", Value("1")}});
  int n = 0;
  for (const std::string& type : qor::ModuleTypes(1)) {
    ++n;
    Put(ds::kItem, {{"SET", Value(1)}, {"TYPE", Value(type)}, {"CLASS", Value(n)}});
    Put(ds::kClass, {{"CLASS", Value(n)}, {"TYPE", Value(type)}, {"NAME", Value("CENTRALA")},
                     {"PATH", Value(qor::DefaultGroupDir("\\ZQ\\", *qor::FindSetType(type)))}});
  }
}

void BM_TableDirectoryThroughTheDataSet(benchmark::State& state) {
  Root();
  SalesSet();
  Value record;
  qor::ReadDataSet(&record, 1, 1, Value(), {}, {});
  qor::SetCurrentDataSet(record);
  // An invoice table (03_BA1): its descriptor and its directory, as every open asks.
  for (auto _ : state) {
    Value d = qor::VexaPrepare(qor::VexaFile(Value(36)));
    benchmark::DoNotOptimize(d);
  }
  state.counters["dir"] = static_cast<double>(qor::VexaPrepare(qor::VexaFile(Value(36))).At(3)->AsText().size());
  qor::ResetCurrentDataSet();
  xb::WorkAreas::Get().CloseAll();
  std::filesystem::remove_all(Root() + "/ZQ/INSTAL");
  std::filesystem::create_directories(Root() + "/ZQ/INSTAL");
}
BENCHMARK(BM_TableDirectoryThroughTheDataSet);

// SETDRVRPATH alone: the directory of a type in the current data set.
void BM_SetDrvrPath(benchmark::State& state) {
  Root();
  SalesSet();
  Value record;
  qor::ReadDataSet(&record, 1, 1, Value(), {}, {});
  qor::SetCurrentDataSet(record);
  const Value type("03_BA1");
  for (auto _ : state) benchmark::DoNotOptimize(qor::DataSetPath(type));
  qor::ResetCurrentDataSet();
  xb::WorkAreas::Get().CloseAll();
  std::filesystem::remove_all(Root() + "/ZQ/INSTAL");
  std::filesystem::create_directories(Root() + "/ZQ/INSTAL");
}
BENCHMARK(BM_SetDrvrPath);

void BM_SetGetPath(benchmark::State& state) {
  Root();
  SalesSet();
  size_t entries = 0;
  for (auto _ : state) {
    Value dict;
    qor::DeptScratch scratch;
    qor::BuildPathDict(1, &dict, &scratch);
    entries = dict.Len();
  }
  state.counters["entries"] = static_cast<double>(entries);
  xb::WorkAreas::Get().CloseAll();
  std::filesystem::remove_all(Root() + "/ZQ/INSTAL");
  std::filesystem::create_directories(Root() + "/ZQ/INSTAL");
}
BENCHMARK(BM_SetGetPath)->Unit(benchmark::kMicrosecond);

void BM_ModuleEnvironment(benchmark::State& state) {
  const std::string root = Root();
  long groups = 0;
  for (auto _ : state) {
    state.PauseTiming();
    xb::WorkAreas::Get().CloseAll();
    qor::EraseChecked();
    std::filesystem::remove_all(root + "/ZQ");
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    qor::VexaOpenAll(Codes({20, 21, 22, 23, 24}), Value("AP"));
    Put(ds::kGroup, {{"GROUP", Value(1)}, {"SETGROUP", Value("CENTRALA")}, {"PATH", Value("\\ZQ\\")}});
    Put(ds::kHead, {{"SET", Value(1)}, {"SETGROUP", Value("CENTRALA")}, {"SYSTEMS", Value("")}});
    xb::WorkAreas::Get().CloseAll();
    state.ResumeTiming();
    xb::CallFunction("INTEGRGROUP", {Codes({17}), Codes({0})});
    state.PauseTiming();
    qor::VexaOpen(Value(ds::kClass));
    groups = static_cast<long>(ds::Table(ds::kClass).W().LastRec());
    xb::WorkAreas::Get().CloseAll();
    state.ResumeTiming();
  }
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_ModuleEnvironment)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
