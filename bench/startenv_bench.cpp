// The session's start and context help: the first SAMBA of a program (with
// COLOR.CFG, DODPAR.MEM and the macro file present), a hint lookup in a help
// table of a few thousand keys as every field and menu item does it, and a
// help text with inclusions expanded for F1.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/console.h"
#include "console/headless.h"
#include "startup/environment.h"
#include "ui/help.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;

// A temporary root with the working directory in it, for the whole run.
struct Root {
  // Root is a unique directory from mkdtemp, holding ZQ/INSTAL and work. The working directory is
  // work, and the xbase root is the directory itself.
  std::string dir;
  Root() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_bench_XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    std::filesystem::create_directories(dir + "/ZQ/INSTAL");
    std::filesystem::create_directories(dir + "/work");
    std::filesystem::current_path(dir + "/work");
    xb::SetRoot(dir);
  }
  ~Root() {
    xb::WorkAreas::Get().CloseAll();
    std::error_code ec;
    // Moving to / first means the directory removed is not the current one. The error_code
    // overload reports failure instead of throwing.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir, ec);
  }
};

// The temporary stream is closed at the end of the statement, so the file is complete when Write
// returns.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void WriteMem(const std::string& path, const std::vector<xb::MemVariable>& vars) {
  std::string bytes, error;
  xb::EncodeMemFile(vars, &bytes, &error);
  Write(path, bytes);
}

// Each of these names is released outside the timed part of every iteration, before the next SAMBA
// call.
const char* const kSession[] = {"C_S", "C_1", "C_I", "C_I1", "C_R", "C_R1", "C_K", "C_H", "C_B", "S",
                                "PRNBELL", "PRNTF", "PRNTR", "TKLAWSTRING", "TKLAWBLOCK", "TKLAWEVAL"};

void BM_SambaFirstCall(benchmark::State& state) {
  Root root;
  xb::con::UseHeadless();
  xb::RegisterFunction("TCFGNS", [](xb::Args&) { return Value("Qor"); });
  xb::RegisterFunction("TCFGNSS", [](xb::Args&) { return Value("Qor Adm "); });
  xb::RegisterFunction("TCFGNSSS", [](xb::Args&) { return Value("Administracja"); });
  Write(root.dir + "/work/COLOR.CFG", "W/B, GR+/B, W+/R, N/BG, B+/W, B/GR*, N/W, B+/W, \r\n");
  WriteMem(root.dir + "/work/DODPAR.MEM", {{"DODBELL", Value(2)}, {"DODTR", Value(10)}, {"DODTF", Value(10)}});
  std::vector<xb::MemVariable> macros;
  // Eleven variables are made, DEFMEM2 to DEFMEM12. Odd n gets the code-block text, so DEFMEM3
  // holds "{|| DATE()}", and even n gets "tekst".
  for (int n = 2; n <= 12; ++n) macros.push_back({"DEFMEM" + std::to_string(n), Value(n % 2 ? "{|| DATE()}" : "tekst")});
  WriteMem(root.dir + "/work/QorDEF.MEM", macros);
  for (auto _ : state) {
    // The releases run with the timer paused, so only the SAMBA call is measured.
    state.PauseTiming();
    for (const char* n : kSession) xb::ReleaseVar(n);
    state.ResumeTiming();
    xb::CallFunction("SAMBA", {Value("IP")});
  }
}
BENCHMARK(BM_SambaFirstCall)->Unit(benchmark::kMicrosecond);

// A help table of n keys for module 9 and the general help.
void HelpTable(int n) {
  // The help table is opened shared in area 1, and Unlock at the end releases it after the
  // appends.
  xb::SetSetting(xb::_SET_EXCLUSIVE, Value(false));
  xb::CallFunction("VEXAOPEN", {Value(1), Value(), Value("AP")});
  xb::WorkArea& a = *xb::WorkAreas::Get().Area(1);
  for (int i = 0; i < n; ++i) {
    a.Append();
    a.PutField(a.FieldIndex("POLE"), Value("POLE" + std::to_string(i)));
    // Every third key belongs to module 9 (i = 0, 3, …, 2997), which is 1,000 of 3,000.
    a.PutField(a.FieldIndex("SYSTEM"), Value(i % 3 == 0 ? 9 : 0));
    a.PutField(a.FieldIndex("LINIA"), Value("Podpowiedz do pola " + std::to_string(i)));
    // Odd keys get a text naming the next key, so POLE1's text names POLE2. Even keys get an empty
    // text.
    a.PutField(a.FieldIndex("TEKST"), Value(i % 2 ? "Tekst #POLE" + std::to_string(i + 1) + "  i dalej" : ""));
  }
  a.Commit();
  a.Unlock();
}

void BM_HelpItemLookup(benchmark::State& state) {
  Root root;
  xb::con::UseHeadless();
  // USER_SYSTEM returns 9, the module that a third of the keys carry.
  xb::RegisterFunction("USER_SYSTEM", [](xb::Args&) { return Value(9); });
  HelpTable(3000);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qor::GetHelpItem(Value("POLE" + std::to_string(i))));
    // Since 7 and 3000 share no factor, the lookup visits all 3,000 keys before repeating: 0, 7,
    // 14, ….
    i = (i + 7) % 3000;
  }
}
BENCHMARK(BM_HelpItemLookup);

void BM_HelpTextExpanded(benchmark::State& state) {
  Root root;
  xb::con::UseHeadless();
  xb::RegisterFunction("USER_SYSTEM", [](xb::Args&) { return Value(9); });
  HelpTable(3000);
  qor::HlpPut(Value("KLAWISZEGETA"), Value(std::string(400, 'k')));
  // POLE1, POLE3 and POLE5 are odd keys. Their texts name POLE2, POLE4 and POLE6, whose texts are
  // empty. The 400-character entry stored just above is named as KLAWISZEGETA.
  std::string text = "Opis: #POLE1      $KLAWISZEGETA #POLE3      #POLE5      koniec";
  for (auto _ : state) benchmark::DoNotOptimize(qor::ExpandHelpText(text));
}
BENCHMARK(BM_HelpTextExpanded);

}  // namespace

BENCHMARK_MAIN();
