// The suite's launcher as a test program, for the end-to-end tests of the
// menu script: this process becomes the launcher of a new session and runs
// the starter's menu-script mode until the end question is answered yes.
// It logs in as the launcher, system 0, unless another system is named; the
// login checks the user's right to a named module.
//
//   QORADM_ROOT=... QORADM_REGISTRY=... launcher_demo [system]
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "xbase/functions.h"
#include "xbase/runtime.h"

int main(int argc, char** argv) {
  const int system = argc > 1 ? std::atoi(argv[1]) : 0;
  if (!xb::con::UseTerminal()) {
    std::fprintf(stderr, "launcher_demo: no terminal\n");
    return 1;
  }
  return xb::RunProgram([system] {
    xb::CallFunction("SETSHELL", {});
    // A failed login answers false at once every time: the loop ends too.
    for (int i = 0; i < 100; ++i) {
      if (xb::CallFunction("STARTER", {xb::Value(system), xb::Value("M")}).AsLogical()) break;
    }
    xb::CallFunction("CLEARSHELL", {});
  });
}
