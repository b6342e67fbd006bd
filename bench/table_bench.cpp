// The table engine's bulk paths: a million appends in an exclusive table,
// appends written through in a shared one, a full pass in record order,
// and opening a 2 GB table (memory used must not grow with the file); and
// appends committed one by one (a data entry screen's), without and with a
// memo.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "xbase/clock.h"
#include "xbase/dbf_table.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;

std::string TempDir() {
  static std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qor_table_bench_XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  return dir;
}

const std::vector<xb::FieldInfo> kFields = {{"NR", 'N', 8, 0},    {"IDENT", 'C', 20, 0}, {"NAZWA", 'C', 40, 0},
                                            {"KWOTA", 'N', 12, 2}, {"DATA", 'D', 8, 0},  {"AKT", 'L', 1, 0}};

long ResidentKb() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void AppendRecords(xb::WorkArea& w, int from, int count) {
  const xb::DayNumber base = xb::DayFromDate(2020, 1, 1);
  char ident[24];
  std::string name = "Kowalski Jan                            ";
  for (int i = from; i < from + count; ++i) {
    w.Append();
    w.PutField(0, Value(i));
    snprintf(ident, sizeof ident, "ID%010lld", static_cast<long long>(i) * 7919 % 1000003);
    w.PutField(1, Value(std::string_view(ident)));
    name[0] = static_cast<char>('A' + i % 26);
    w.PutField(2, Value(std::string_view(name)));
    w.PutField(3, Value((i % 200000 - 100000) * 1.25));
    w.PutField(4, Value::Date(base + i % 3000));
    w.PutField(5, Value(i % 3 != 0));
  }
  w.Commit();
}

void BM_AppendMillionExclusive(benchmark::State& state) {
  const std::string path = TempDir() + "/append.dbf";
  for (auto _ : state) {
    if (!xb::DbfTable::Create(path, kFields).ok()) state.SkipWithError("create");
    xb::WorkAreas::Get().Use(true, path, "", false, false);
    AppendRecords(xb::CurrentTable(), 1, 1'000'000);
    xb::WorkAreas::Get().CloseAll();
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_AppendMillionExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendSharedWriteThrough(benchmark::State& state) {
  const std::string path = TempDir() + "/shared.dbf";
  for (auto _ : state) {
    xb::DbfTable::Create(path, kFields);
    xb::WorkAreas::Get().Use(true, path, "", true, false);
    AppendRecords(xb::CurrentTable(), 1, 100'000);
    xb::WorkAreas::Get().CloseAll();
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_AppendSharedWriteThrough)->Unit(benchmark::kMillisecond)->Iterations(1);

// A record appended and committed at a time in a shared table, as a data
// entry screen saves each one; with a memo of about 300 bytes (range 1).
void BM_AppendCommitEachRecord(benchmark::State& state) {
  const bool memo = state.range(0) != 0;
  const std::string path = TempDir() + (memo ? "/commit_memo.dbf" : "/commit.dbf");
  std::vector<xb::FieldInfo> fields = kFields;
  if (memo) fields.push_back({"NOTE", 'M', 10, 0});
  xb::DbfTable::Create(path, fields);
  xb::WorkAreas::Get().Use(true, path, "", true, false);
  xb::WorkArea& w = xb::CurrentTable();
  std::string note(300, 'n');
  int i = 0;
  for (auto _ : state) {
    w.Append();
    w.PutField(0, Value(++i));
    w.PutField(2, Value(std::string_view("Kowalski Jan")));
    if (memo) w.PutField(6, Value(note));
    w.Commit();
  }
  xb::WorkAreas::Get().CloseAll();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendCommitEachRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A pass over the million records in record order reading every field (the
// shape of an index build and of a report).
void BM_ReadMillionInOrder(benchmark::State& state) {
  const std::string path = TempDir() + "/append.dbf";
  xb::WorkAreas::Get().Use(true, path, "", true, false);
  xb::WorkArea& w = xb::CurrentTable();
  for (auto _ : state) {
    double sum = 0;
    for (uint32_t r = 1; w.LoadForScan(r); ++r) {
      sum += w.GetField(0).AsNumber() + w.GetField(3).AsNumber();
      benchmark::DoNotOptimize(w.GetField(1));
    }
    benchmark::DoNotOptimize(sum);
  }
  xb::WorkAreas::Get().CloseAll();
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReadMillionInOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenTwoGigabyteTable(benchmark::State& state) {
  const std::string path = TempDir() + "/big.dbf";
  // A real header and a sparse body: 2 GB of records the header counts.
  xb::DbfTable::Create(path, kFields);
  const uint32_t reclen = 1 + 8 + 20 + 40 + 12 + 8 + 1;
  const uint32_t header = 32 + 6 * 32 + 2;
  const uint32_t count = static_cast<uint32_t>((2ull << 30) / reclen);
  int fd = ::open(path.c_str(), O_RDWR);
  unsigned char c[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                        static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
  if (pwrite(fd, c, 4, 4) != 4 || ftruncate(fd, static_cast<off_t>(header) + static_cast<off_t>(count) * reclen + 1))
    state.SkipWithError("sparse file");
  ::close(fd);
  long before = ResidentKb(), grown = 0;
  for (auto _ : state) {
    xb::WorkAreas::Get().Use(true, path, "", true, true);
    xb::WorkArea& w = xb::CurrentTable();
    w.GoBottom();
    benchmark::DoNotOptimize(w.GetField(1));
    if (w.LastRec() != count) state.SkipWithError("count");
    grown = std::max(grown, ResidentKb() - before);
    xb::WorkAreas::Get().CloseAll();
  }
  state.counters["GB"] = static_cast<double>(std::filesystem::file_size(path)) / (1u << 30);
  state.counters["rss_growth_kB"] = static_cast<double>(grown);
  std::filesystem::remove(path);
}
BENCHMARK(BM_OpenTwoGigabyteTable)->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(TempDir());
  return 0;
}
