// The output of a command a test runs on a file it made (pdftotext,
// pdffonts, pdfinfo on a printed PDF).
#pragma once

#include <cstdio>
#include <string>

namespace plat::testing {

// What the command wrote on its standard output; "" when it could not start.
inline std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace plat::testing
