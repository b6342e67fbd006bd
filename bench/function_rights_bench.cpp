// The check of a guarded function (CHECKIDFUN) against a full set of
// function-rights tables: 5,000 functions in 50 groups (each function in two
// of them), 500 users in three groups each. The tables are closed between
// checks, as a program asks before each guarded function: every check opens
// TG, TNFG and TUPR through the alias map, seeks and closes them again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/headless.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;

constexpr int kFunctions = 5000, kGroups = 50, kUsers = 500;

std::string Name(const char* prefix, int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%s%05d", prefix, n);
  return b;
}

xb::WorkArea& Open(const char* alias) {
  int area = static_cast<int>(xb::CallFunction("QOROPEN", {Value(alias)}).AsNumber());
  if (area <= 0) std::abort();
  return *xb::WorkAreas::Get().Area(area);
}

void Row(xb::WorkArea& t, std::initializer_list<std::pair<const char*, std::string>> fields) {
  if (!t.Append()) std::abort();
  for (const auto& [name, text] : fields) t.PutField(t.FieldIndex(name), Value(text));
}

// The tables made once, in a directory of their own; the user set.
void Prepare() {
  static bool done = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qor_rights_bench_XXXXXX").string();
    std::string d = mkdtemp(t.data());
    static struct Remove {
      std::string dir;
      ~Remove() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      }
    } remove{d};
    xb::con::UseHeadless();
    xb::SetRoot(d);
    std::filesystem::current_path(d);
    xb::SetSetting(xb::_SET_DELETED, Value(true));
    xb::CallFunction("QORINIT", {});
    for (const char* name : {"TUZ", "TUPR", "TG", "TNFG"})
      if (!xb::CallFunction("SYSFILEINIT", {Value(name)}).AsLogical()) std::abort();
    xb::WorkArea& tnfg = Open("TNFG");
    for (int g = 0; g < kGroups; ++g) Row(tnfg, {{"WSKAZNIK", "G"}, {"SYMBOL", Name("G", g)}, {"NAZWA", "grupa"}});
    xb::WorkArea& tg = Open("TG");
    for (int f = 0; f < kFunctions; ++f) {
      Row(tnfg, {{"WSKAZNIK", "F"}, {"SYMBOL", Name("F", f)}, {"NAZWA", "funkcja " + std::to_string(f)}});
      for (int k = 0; k < 2; ++k) Row(tg, {{"GRUPA", Name("G", (f + k * 17) % kGroups)}, {"FUNKCJA", Name("F", f)}});
    }
    xb::WorkArea& tuz = Open("TUZ");
    xb::WorkArea& tupr = Open("TUPR");
    for (int u = 0; u < kUsers; ++u) {
      Row(tuz, {{"PESEL", Name("P", u)}, {"SYMBOL", Name("U", u)}, {"NAZWISKO", "Nazwisko"}});
      for (int k = 0; k < 3; ++k) Row(tupr, {{"PESEL", Name("P", u)}, {"GRUPA", Name("G", (u + k * 7) % kGroups)}});
    }
    xb::WorkAreas::Get().CommitAll();
    // User 250 is in groups 0, 7 and 14; function 2500 is in groups 0 and 17.
    tuz.SetControllingOrder(1);
    if (!tuz.Seek(Value(Name("U", 250)), false)) std::abort();
    xb::CallFunction("SOUSET", {});
    for (const char* name : {"TUZ", "TUPR", "TG", "TNFG"}) xb::CallFunction("QORCLOSE", {Value(name)});
    return true;
  }();
  (void)done;
}

void BM_CheckIdFunKnownFunctionTablesClosed(benchmark::State& state) {
  Prepare();
  const Value function(Name("F", 2500)), group(Name("G", 0)), fname("funkcja"), gname("grupa");
  long allowed = 0;
  for (auto _ : state) allowed += xb::CallFunction("CHECKIDFUN", {function, group, fname, gname}).AsLogical();
  if (allowed != static_cast<long>(state.iterations())) state.SkipWithError("the check refused a user of its group");
}
BENCHMARK(BM_CheckIdFunKnownFunctionTablesClosed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
