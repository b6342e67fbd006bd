// QORADM: the administration module.
#include <cstdio>

int main(int argc, char** argv) {
  std::puts("qoradm: administration module (the runtime layer is being built; no screens yet)");
  return 0;
}
