// From the start of the program to its administration menu on the screen,
// with the installation's users table present (200 users, user " 0"
// without a password, so the login needs no dialog). Each run is a process
// of its own, as a start is: the time runs from the fork to the menu's
// first wait for a key (the whole start: error set-up, environment,
// registry, the users table opened and checked, the login record, the
// menu drawn). The run then ends its work, which is not timed.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "console/headless.h"
#include "console/keys.h"
#include "platform/registry.h"
#include "startup/module.h"
#include "tables/descriptors.h"
#include "users/session_user.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;

struct Installation {
  std::string root;
  Installation() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_bench_start_XXXXXX").string();
    root = mkdtemp(tmpl.data());
    std::filesystem::create_directories(root + "/ZQ/INSTAL");
    std::filesystem::create_directories(root + "/work");
    std::filesystem::current_path(root + "/work");
    xb::SetRoot(root);
    plat::SetRegistryDir(root + "/registry");
    qor::NewInstallation();
    // More users, as an installation has them.
    qor::VexaOpen(Value(3));
    xb::WorkArea* uz = xb::WorkAreas::Get().Area(3);
    for (int i = 1; i < 200; ++i) {
      if (!uz->Append()) break;
      char number[4];
      std::snprintf(number, sizeof number, "%2d", i % 100);
      uz->PutField(uz->FieldIndex("NR_UZYTK"), Value(number));
      uz->PutField(uz->FieldIndex("IDENT"), Value("U" + std::to_string(i)));
      uz->PutField(uz->FieldIndex("NAZWISKO"), Value("Uzytkownik " + std::to_string(i)));
      uz->PutField(uz->FieldIndex("HASLO"), Value(qor::PasswordHash(Value("x"), Value(number))));
      uz->PutField(uz->FieldIndex("UPR"), Value(std::string(20, '2')));
      uz->PutField(uz->FieldIndex("AKTYWNY"), Value(true));
      uz->Commit();
    }
    xb::WorkAreas::Get().CloseAll();
  }
  ~Installation() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void BM_StartToTheDrawnMenu(benchmark::State& state) {
  Installation inst;
  for (auto _ : state) {
    int times[2];
    if (pipe(times) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      close(times[0]);
      auto& term = xb::con::UseHeadless();
      term.Call([&] {
        char c = 'm';
        ssize_t n = write(times[1], &c, 1);
        (void)n;
      });
      term.Key(xb::con::K_ESC).Key(xb::con::K_ENTER);  // end of work, "Tak"
      int rc = 1;
      try {
        rc = qor::RunQorAdm();
      } catch (...) {
      }
      _exit(rc);
    }
    close(times[1]);
    char c = 0;
    bool reached = read(times[0], &c, 1) == 1;
    auto reached_at = std::chrono::steady_clock::now();
    close(times[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (!reached || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      state.SkipWithError("the run did not reach its menu or did not end well");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(reached_at - start).count());
  }
}
BENCHMARK(BM_StartToTheDrawnMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
