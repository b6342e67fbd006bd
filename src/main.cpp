// QORADM: the administration module.
//
// The run goes through the runtime's one entry, so the error handler and the
// other start procedures are in place before anything else runs and the exit
// procedures run at every orderly end.
#include <cstdio>
#include <cstring>
#include <string>

#include "xbase/paths.h"
#include "xbase/runtime.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) xb::SetRoot(argv[++i]);
  }
  return xb::RunProgram([] {
    std::printf("qoradm: administration module; root %s. The administration menu is not built yet.\n",
                xb::RootDir().c_str());
  });
}
