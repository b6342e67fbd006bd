// Index benchmarks on a million records of NR N 8, IDENT C 20, NAZWA C 40,
// KWOTA N 12 2, DATA D 8, AKT L 1: an index on IDENT, one on
// UPPER(NAZWA)+DTOS(DATA) FOR AKT, and 200,000 exact seeks on the IDENT
// index opened shared (of random records; and of keys in key order beside
// the same number scattered over the whole index). Twice: on record bytes held in memory with keys made
// by hand (the index engine alone), and on a DBF table through the work area
// with the key texts compiled (the whole path). The peak resident memory of
// the process is reported as a counter (MB). Then each phase (appending the
// table, either index, the scattered seeks) as a process of its own, timed
// whole and with its own peak memory, as another program is measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"
#include "xbase/ntx_order.h"
#include "xbase/workarea.h"
#include "phases/index_records.h"

namespace xb {
namespace {

using namespace xb::bench;

class Table : public IndexTable {
 public:
  Table() : bytes_(static_cast<size_t>(kRecords) * kRecLen, ' ') {
    RecordMaker make;
    for (uint32_t r = 0; r < kRecords; ++r) make.Next(bytes_.data() + static_cast<size_t>(r) * kRecLen);
  }
  uint32_t RecordCount() override { return kRecords; }
  bool Load(uint32_t recno) override {
    if (recno < 1 || recno > kRecords) return false;
    cur_ = bytes_.data() + static_cast<size_t>(recno - 1) * kRecLen;
    return true;
  }
  const char* cur() const { return cur_; }
  std::string Ident(uint32_t recno) const { return std::string(bytes_.data() + (recno - 1) * size_t{kRecLen} + kIdent, 20); }

 private:
  std::vector<char> bytes_;
  const char* cur_ = nullptr;
};

Table& TheTable() {
  static Table t;
  return t;
}

std::string Dir() {
  static std::string d = [] {
    std::string p = (std::filesystem::temp_directory_path() / "ntxbench").string();
    std::filesystem::create_directories(p);
    return p;
  }();
  return d;
}

// Resident memory now and at its peak since the last ResetPeak (MB).
double StatusMb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::atof(line + n + 1);
  std::fclose(f);
  return kb / 1024.0;
}
void ResetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
// What indexing added to the resident memory at its peak (the table's own
// bytes, in memory or in the page cache, are not counted).
double PeakSinceMb(double base) { return StatusMb("VmHWM:") - base; }

KeyFunctions IdentKey(Table& t) {
  KeyFunctions f;
  f.key = [&t] { return Value(std::string(t.cur() ? t.cur() + kIdent : "                    ", 20)); };
  return f;
}

void BM_IndexOnIdent(benchmark::State& state) {
  Table& t = TheTable();
  ResetPeak();
  double base = StatusMb("VmRSS:");
  for (auto _ : state) {
    std::unique_ptr<NtxOrder> o;
    Status s = NtxOrder::Create(Dir() + "/IDENT.ntx", {"FIELD->IDENT", ""}, false, IdentKey(t), &t, &o);
    if (!s.ok()) state.SkipWithError(s.ToString().c_str());
  }
  state.counters["index_MB"] = PeakSinceMb(base);
}
BENCHMARK(BM_IndexOnIdent)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexOnUpperNazwaDtosDataForAkt(benchmark::State& state) {
  Table& t = TheTable();
  KeyFunctions f;
  f.key = [&t] {
    std::string k = Upper(std::string_view(t.cur() + kNazwa, 40));
    k.append(t.cur() + kData, 8);
    return Value(std::move(k));
  };
  f.for_cond = [&t] { return t.cur()[kAkt] == 'T'; };
  ResetPeak();
  double base = StatusMb("VmRSS:");
  for (auto _ : state) {
    std::unique_ptr<NtxOrder> o;
    Status s = NtxOrder::Create(Dir() + "/NAZWA.ntx", {"UPPER(FIELD->NAZWA)+DTOS(FIELD->DATA)", "FIELD->AKT"},
                                false, f, &t, &o);
    if (!s.ok()) state.SkipWithError(s.ToString().c_str());
  }
  state.counters["index_MB"] = PeakSinceMb(base);
}
BENCHMARK(BM_IndexOnUpperNazwaDtosDataForAkt)->Unit(benchmark::kMillisecond)->Iterations(3);

// The identifiers of the table in key order: key number k is Sorted()[k].
const std::vector<std::string>& SortedIdents() {
  static std::vector<std::string> idents = [] {
    std::vector<std::string> v;
    v.reserve(kRecords);
    for (uint32_t r = 1; r <= kRecords; ++r) v.push_back(TheTable().Ident(r));
    std::sort(v.begin(), v.end());  // ASCII: byte order is weight order
    return v;
  }();
  return idents;
}

// 200,000 identifiers to seek: in key order (key numbers 0, 1, 2, ...), or
// scattered (key number i * 7919 mod 1,000,003, those past the last key
// wrapped round), each page then read by seeks far apart.
std::vector<Value> SeekOrder(bool scattered) {
  const auto& sorted = SortedIdents();
  std::vector<Value> wanted;
  wanted.reserve(200'000);
  for (uint64_t i = 0; i < 200'000; ++i) {
    uint64_t k = scattered ? i * 7919 % 1'000'003 % kRecords : i;
    wanted.emplace_back(sorted[k]);
  }
  return wanted;
}

void BM_200kExactSeeksShared(benchmark::State& state) {
  Table& t = TheTable();
  std::string path = Dir() + "/IDENT.ntx";
  if (!std::filesystem::exists(path)) {
    std::unique_ptr<NtxOrder> o;
    NtxOrder::Create(path, {"FIELD->IDENT", ""}, false, IdentKey(t), &t, &o);
  }
  std::vector<Value> wanted;
  std::mt19937 rng(5);
  for (int i = 0; i < 200'000; ++i) wanted.emplace_back(t.Ident(1 + rng() % kRecords));
  std::unique_ptr<NtxOrder> o;
  Status s = NtxOrder::Open(path, true, false, IdentKey(t), &t, &o);
  if (!s.ok()) state.SkipWithError(s.ToString().c_str());
  size_t found = 0;
  for (auto _ : state) {
    for (const Value& v : wanted) found += o->Seek(v, false, false).found;
  }
  if (found != wanted.size() * state.iterations()) state.SkipWithError("a seek missed");
}
BENCHMARK(BM_200kExactSeeksShared)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the lock protocol alone costs a seek in a shared open (the read
// lock, the header's first bytes read again, the unlock), for comparison
// with the seeks on a machine whose load changes: the header read by a read
// call (Arg 0), or from a mapping of the header page as a shared open on a
// local file system reads it (Arg 1; the two lock calls alone).
void BM_200kLockProtocolAlone(benchmark::State& state) {
  if (!std::filesystem::exists(Dir() + "/IDENT.ntx")) {
    std::unique_ptr<NtxOrder> o;
    NtxOrder::Create(Dir() + "/IDENT.ntx", {"FIELD->IDENT", ""}, false, IdentKey(TheTable()), &TheTable(), &o);
  }
  int fd = ::open((Dir() + "/IDENT.ntx").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) state.SkipWithError("no index");
  const bool mapped = state.range(0) != 0;
  void* map = mapped ? mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (mapped && map == MAP_FAILED) state.SkipWithError("no mapping");
  struct flock fl = {};
  fl.l_whence = SEEK_SET;
  fl.l_start = kNtxLockOffset;
  fl.l_len = 1;
  char head[12];
  for (auto _ : state) {
    for (int i = 0; i < 200'000; ++i) {
      fl.l_type = F_RDLCK;
      if (fcntl(fd, F_OFD_SETLK, &fl) != 0) state.SkipWithError("lock");
      if (mapped) std::memcpy(head, map, sizeof head);
      else if (pread(fd, head, sizeof head, 0) != sizeof head) state.SkipWithError("read");
      benchmark::DoNotOptimize(head);
      fl.l_type = F_UNLCK;
      fcntl(fd, F_OFD_SETLK, &fl);
    }
  }
  if (map != MAP_FAILED) munmap(map, 4096);
  ::close(fd);
  state.counters["seek_us"] = benchmark::Counter(200'000.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(mapped ? "header mapped" : "header read");
}
BENCHMARK(BM_200kLockProtocolAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same seeks in key order (Arg 0) and scattered (Arg 1).
void BM_200kExactSeeksSharedByKeyNumber(benchmark::State& state) {
  Table& t = TheTable();
  std::string path = Dir() + "/IDENT.ntx";
  if (!std::filesystem::exists(path)) {
    std::unique_ptr<NtxOrder> o;
    NtxOrder::Create(path, {"FIELD->IDENT", ""}, false, IdentKey(t), &t, &o);
  }
  std::vector<Value> wanted = SeekOrder(state.range(0) != 0);
  std::unique_ptr<NtxOrder> o;
  Status s = NtxOrder::Open(path, true, false, IdentKey(t), &t, &o);
  if (!s.ok()) state.SkipWithError(s.ToString().c_str());
  ResetPeak();
  double base = StatusMb("VmRSS:");
  size_t found = 0;
  for (auto _ : state) {
    for (const Value& v : wanted) found += o->Seek(v, false, false).found;
  }
  if (found != wanted.size() * state.iterations()) state.SkipWithError("a seek missed");
  state.counters["seek_us"] = benchmark::Counter(static_cast<double>(wanted.size() * state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["cache_MB"] = PeakSinceMb(base);
  state.SetLabel(state.range(0) ? "scattered" : "key order");
}
BENCHMARK(BM_200kExactSeeksSharedByKeyNumber)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same records in a DBF file, written once through a work area.
const std::string& TablePath() {
  static std::string path = [] {
    std::string p = Dir() + "/BIG.dbf";
    AppendTable(p);
    return p;
  }();
  return path;
}

void BM_Table_IndexOnIdent(benchmark::State& state) {
  const std::string& dbf = TablePath();
  WorkAreas::Get().Use(true, dbf, "BIG", false, false);
  ResetPeak();
  double base = StatusMb("VmRSS:");
  for (auto _ : state) CallFunction("DBCREATEINDEX", {Value(Dir() + "/TIDENT.ntx"), "FIELD->IDENT", Value(), false});
  state.counters["index_MB"] = PeakSinceMb(base);
  WorkAreas::Get().CloseAll();
}
BENCHMARK(BM_Table_IndexOnIdent)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Table_IndexOnUpperNazwaDtosDataForAkt(benchmark::State& state) {
  const std::string& dbf = TablePath();
  WorkAreas::Get().Use(true, dbf, "BIG", false, false);
  ResetPeak();
  double base = StatusMb("VmRSS:");
  for (auto _ : state) {
    CallFunction("ORDCONDSET", {"FIELD->AKT"});
    CallFunction("DBCREATEINDEX",
                 {Value(Dir() + "/TNAZWA.ntx"), "UPPER(FIELD->NAZWA)+DTOS(FIELD->DATA)", Value(), false});
  }
  state.counters["index_MB"] = PeakSinceMb(base);
  WorkAreas::Get().CloseAll();
}
BENCHMARK(BM_Table_IndexOnUpperNazwaDtosDataForAkt)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Table_200kExactSeeksShared(benchmark::State& state) {
  const std::string& dbf = TablePath();
  if (!std::filesystem::exists(Dir() + "/TIDENT.ntx")) {
    WorkAreas::Get().Use(true, dbf, "BIG", false, false);
    CallFunction("DBCREATEINDEX", {Value(Dir() + "/TIDENT.ntx"), "FIELD->IDENT", Value(), false});
    WorkAreas::Get().CloseAll();
  }
  std::vector<Value> wanted;
  std::mt19937 rng(5);
  for (int i = 0; i < 200'000; ++i) wanted.emplace_back(TheTable().Ident(1 + rng() % kRecords));
  WorkAreas::Get().Use(true, dbf, "BIG", true, false);
  CallFunction("DBSETINDEX", {Value(Dir() + "/TIDENT.ntx")});
  WorkArea& w = CurrentTable();
  size_t found = 0;
  for (auto _ : state) {
    for (const Value& v : wanted) found += w.Seek(v, false);
  }
  if (found != wanted.size() * state.iterations()) state.SkipWithError("a seek missed");
  WorkAreas::Get().CloseAll();
}
BENCHMARK(BM_Table_200kExactSeeksShared)->Unit(benchmark::kMillisecond)->Iterations(3);

// Through the work area, in key order (Arg 0) and scattered (Arg 1).
void BM_Table_200kExactSeeksSharedByKeyNumber(benchmark::State& state) {
  const std::string& dbf = TablePath();
  if (!std::filesystem::exists(Dir() + "/TIDENT.ntx")) {
    WorkAreas::Get().Use(true, dbf, "BIG", false, false);
    CallFunction("DBCREATEINDEX", {Value(Dir() + "/TIDENT.ntx"), "FIELD->IDENT", Value(), false});
    WorkAreas::Get().CloseAll();
  }
  std::vector<Value> wanted = SeekOrder(state.range(0) != 0);
  WorkAreas::Get().Use(true, dbf, "BIG", true, false);
  CallFunction("DBSETINDEX", {Value(Dir() + "/TIDENT.ntx")});
  WorkArea& w = CurrentTable();
  ResetPeak();
  double base = StatusMb("VmRSS:");
  size_t found = 0;
  for (auto _ : state) {
    for (const Value& v : wanted) found += w.Seek(v, false);
  }
  if (found != wanted.size() * state.iterations()) state.SkipWithError("a seek missed");
  state.counters["seek_us"] = benchmark::Counter(static_cast<double>(wanted.size() * state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["cache_MB"] = PeakSinceMb(base);
  state.SetLabel(state.range(0) ? "scattered" : "key order");
  WorkAreas::Get().CloseAll();
}
BENCHMARK(BM_Table_200kExactSeeksSharedByKeyNumber)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- each phase in a process of its own --------------------------------
//
// As another program is measured: a new process does one phase from its
// start to its end (the table made by appending, either index built, or the
// 200,000 scattered exact seeks in a shared open, including the open), and
// reports its peak resident memory from getrusage (bench_table_phases, with
// the runtime layer alone). The process is started from a shell, which forks
// it small: a child forked from this process straight away would count this
// process's memory as its own.

std::string PhaseDir() {
  static std::string d = [] {
    std::string p = (std::filesystem::temp_directory_path() / "ntxphase").string();
    std::filesystem::create_directories(p);
    return p;
  }();
  return d;
}

// Runs a phase in a new process; its wall time (s) and peak memory (MB).
// memory_mb: the index memory the phase is given (0: the default).
bool SpawnPhase(const std::string& phase, double* seconds, double* peak_mb, int memory_mb = 0) {
  char exe[4096];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) return false;
  exe[len] = 0;
  std::string runner = std::filesystem::path(exe).parent_path() / "bench_table_phases";
  // The shell forks the command (it is not its last), so the child starts small.
  std::string cmd = "'" + runner + "' " + phase + " '" + PhaseDir() + "'; exit $?";
  if (memory_mb > 0) cmd = "QORADM_INDEX_MEMORY=" + std::to_string(memory_mb) + " " + cmd;
  auto t0 = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  long kb = -1;
  if (std::fscanf(p, "%ld", &kb) != 1) kb = -1;
  int rc = pclose(p);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  *peak_mb = static_cast<double>(kb) / 1024.0;
  return rc == 0 && kb > 0;
}

// What a phase needs done before it.
void Prepare(const std::string& phase) {
  const std::string dir = PhaseDir();
  double s, mb;
  if (phase != "append" && !std::filesystem::exists(dir + "/PBIG.dbf")) SpawnPhase("append", &s, &mb);
  if (phase == "seek") {
    if (!std::filesystem::exists(dir + "/PIDENT.ntx")) SpawnPhase("index-ident", &s, &mb);
    if (!std::filesystem::exists(dir + "/seek.keys")) {
      // Key number i * 7919 mod 1,000,003 (those past the last wrapped round).
      std::vector<std::string> idents;
      idents.reserve(kRecords);
      RecordMaker make;
      char rec[kRecLen];
      for (uint32_t r = 0; r < kRecords; ++r) {
        make.Next(rec);
        idents.emplace_back(rec + kIdent, 20);
      }
      std::sort(idents.begin(), idents.end());  // ASCII: byte order is weight order
      FILE* f = std::fopen((dir + "/seek.keys").c_str(), "wb");
      for (uint64_t i = 0; i < 200'000; ++i) std::fwrite(idents[i * 7919 % 1'000'003 % kRecords].data(), 20, 1, f);
      std::fclose(f);
    }
  }
}

const char* const kPhases[] = {"append", "index-ident", "index-nazwa", "seek"};

void BM_Process(benchmark::State& state) {
  const std::string phase = kPhases[state.range(0)];
  Prepare(phase);
  double seconds = 0, mb = 0;
  for (auto _ : state) {
    if (!SpawnPhase(phase, &seconds, &mb)) state.SkipWithError(("phase " + phase + " failed").c_str());
    state.SetIterationTime(seconds);
  }
  state.counters["peak_MB"] = mb;
  if (phase == "seek") state.counters["seek_us"] = seconds * 1e6 / 200'000;
  state.SetLabel(phase);
}
BENCHMARK(BM_Process)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The seeks with the page cache bounded at 4, 12 and 32 MB: what the bound
// costs in time, beside the memory it saves.
void BM_ProcessSeekByCacheBound(benchmark::State& state) {
  Prepare("seek");
  double seconds = 0, mb = 0;
  for (auto _ : state) {
    if (!SpawnPhase("seek", &seconds, &mb, static_cast<int>(state.range(0)))) state.SkipWithError("phase seek failed");
    state.SetIterationTime(seconds);
  }
  state.counters["peak_MB"] = mb;
  state.counters["seek_us"] = seconds * 1e6 / 200'000;
}
BENCHMARK(BM_ProcessSeekByCacheBound)
    ->Arg(4)
    ->Arg(12)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace xb

BENCHMARK_MAIN();
