#include "startup/starter.h"

#include <sys/utsname.h>

#include <cstring>

#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

struct StarterState {
  int bitness = 0;
};

StarterState& St() {
  static StarterState s;
  return s;
}

// Whether the machine itself is 64-bit, whatever this program was built as.
bool Machine64() {
  struct utsname u {};
  if (uname(&u) != 0) return false;
  for (const char* m : {"x86_64", "aarch64", "ppc64", "ppc64le", "s390x", "riscv64", "mips64", "loongarch64"}) {
    if (std::strcmp(u.machine, m) == 0) return true;
  }
  return false;
}

}  // namespace

int CheckReg() {
  St().bitness = sizeof(void*) == 4 && Machine64() ? 1 : 2;
  return St().bitness;
}

int GetArchOs() { return St().bitness; }

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"CHECKREG", [](Args&) { return Value(CheckReg()); }},
        {"GETARCHOS", [](Args&) { return Value(GetArchOs()); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
