// A temporary directory standing for the current drive, the way the
// program's fixtures lay it out: \ZQ\INSTAL\ and the working directory
// \work\ in it, the working directory entered and the directory made the
// root of the path mapping.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "xbase/paths.h"

namespace xb::testing {

// Makes the directory (its name begins with prefix) with ZQ/INSTAL and work
// in it; its path.
inline std::string MakeTempRoot(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
  std::string root = mkdtemp(tmpl.data());
  std::filesystem::create_directories(root + "/ZQ/INSTAL");
  std::filesystem::create_directories(root + "/work");
  return root;
}

// Enters root's working directory and maps paths under root; the working
// directory it left.
inline std::filesystem::path EnterTempRoot(const std::string& root) {
  std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(root + "/work");
  SetRoot(root);
  return old_cwd;
}

}  // namespace xb::testing
