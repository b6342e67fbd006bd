// QORADM: the administration module.
//
//   qoradm [--root DIR] [--new-installation]
//
// The run goes through the runtime's one entry, so the error handler and the
// other start procedures are in place before anything else runs and the exit
// procedures run at every orderly end. --new-installation prepares the
// installation's users table (user " 0" without a password) when it is
// missing, and ends. A hang-up or terminate signal ends the run through the
// end of work that needs no answer.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "startup/module.h"
#include "xbase/cp852.h"
#include "xbase/paths.h"
#include "xbase/runtime.h"

int main(int argc, char** argv) {
  bool new_installation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      xb::SetRoot(argv[++i]);
    } else if (std::strcmp(argv[i], "--new-installation") == 0) {
      new_installation = true;
    } else {
      std::fprintf(stderr, "qoradm: unknown argument %s\nusage: qoradm [--root DIR] [--new-installation]\n", argv[i]);
      return 2;
    }
  }
  if (new_installation) {
    bool ok = false;
    // A table that could not be written as the run closed it fails the run
    // as the preparation itself does.
    const int code = xb::RunProgram([&] { ok = qor::NewInstallation(); });
    if (!ok) std::fprintf(stderr, "qoradm: the installation under %s could not be prepared\n", xb::RootDir().c_str());
    return ok && code == 0 ? 0 : 1;
  }
  // Started with hang-ups ignored (nohup): they stay ignored.
  struct sigaction hup {};
  bool hup_ignored = sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler == SIG_IGN;
  switch (xb::con::StartTerminal()) {
    case xb::con::TerminalStart::kReady:
      break;
    case xb::con::TerminalStart::kNoCursorAddressing: {
      const char* term = std::getenv("TERM");
      std::fprintf(stderr,
                   "qoradm: Terminal %s nie pozwala ustawiać kursora.\n"
                   "Praca programu niemożliwa !\n"
                   "Uruchom program w terminalu pełnoekranowym (np. TERM=xterm).\n",
                   term ? term : "");
      return 2;
    }
    case xb::con::TerminalStart::kNoTerminal:
      std::fprintf(stderr, "qoradm: the program runs in a terminal (TERM set, a terminal to read keys from)\n");
      return 2;
  }
  // The terminal closed or a terminate signal: the run ends through the end
  // of work that needs no answer (the login record removed, the tables
  // closed, LAST_TRC.CFG written), with exit status 128 + the signal.
  if (hup_ignored) {
    xb::EndOnSignals({SIGTERM});
    std::signal(SIGHUP, SIG_IGN);
  } else {
    xb::EndOnSignals({SIGHUP, SIGTERM});
  }
  // The screen is 80 x 25: a smaller terminal is asked to grow first.
  if (!xb::con::WaitForTerminalSize(25, 80, [](int rows, int cols) {
        return std::vector<std::string>{
            xb::Cp852("Okno terminala ma " + std::to_string(cols) + " x " + std::to_string(rows) +
                      " znaków, a program potrzebuje co najmniej 80 x 25."),
            xb::Cp852("Powiększ okno terminala albo naciśnij Esc, aby zakończyć pracę.")};
      }))
    return 2;
  return qor::RunQorAdm();
}
