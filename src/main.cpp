// QORADM: the administration module.
//
//   qoradm [--root DIR] [--new-installation]
//
// The run goes through the runtime's one entry, so the error handler and the
// other start procedures are in place before anything else runs and the exit
// procedures run at every orderly end. --new-installation prepares the
// installation's users table (user " 0" without a password) when it is
// missing, and ends.
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "startup/module.h"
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
    xb::RunProgram([&] { ok = qor::NewInstallation(); });
    if (!ok) std::fprintf(stderr, "qoradm: the installation under %s could not be prepared\n", xb::RootDir().c_str());
    return ok ? 0 : 1;
  }
  if (!xb::con::UseTerminal()) {
    std::fprintf(stderr, "qoradm: the program runs in a terminal (TERM set, a terminal to read keys from)\n");
    return 2;
  }
  return qor::RunQorAdm();
}
