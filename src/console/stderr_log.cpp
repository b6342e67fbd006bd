#include "console/stderr_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace xb::con {
namespace {

struct Diversion {
  int saved = -1;        // the descriptor 2 of before, while diverted
  bool created = false;  // the log did not exist before
  std::string path;
};

Diversion& D() {
  static Diversion d;
  return d;
}

}  // namespace

void DivertStderr() {
  Diversion& d = D();
  if (d.saved >= 0 || !::isatty(STDERR_FILENO)) return;
  char cwd[PATH_MAX];
  std::string path = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + kStderrLogName : kStderrLogName;
  bool created = true;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) {
    created = false;
    path = "/dev/null";
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
  }
  std::fflush(stderr);
  int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    ::close(fd);
    if (created) ::unlink(path.c_str());
    return;
  }
  ::close(fd);
  d.saved = saved;
  d.created = created;
  d.path = path;
}

void RestoreStderr() {
  Diversion& d = D();
  if (d.saved < 0) return;
  std::fflush(stderr);
  struct stat st {};
  bool empty = ::fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  ::dup2(d.saved, STDERR_FILENO);
  ::close(d.saved);
  if (d.created && empty) ::unlink(d.path.c_str());
  d = Diversion{};
}

std::string DivertedStderrPath() { return D().saved >= 0 ? D().path : std::string(); }

}  // namespace xb::con
