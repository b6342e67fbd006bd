// Small helpers shared by the runtime's tests: a temporary directory removed
// at the end, and a working-directory change undone at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace xb {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qortestXXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    path_ = p ? std::filesystem::path(p) : std::filesystem::temp_directory_path();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

class CwdGuard {
 public:
  CwdGuard() {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) saved_ = buf;
  }
  ~CwdGuard() {
    if (!saved_.empty() && chdir(saved_.c_str()) != 0) {
    }
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;
  void Enter(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) std::abort();
  }

 private:
  std::string saved_;
};

}  // namespace xb
