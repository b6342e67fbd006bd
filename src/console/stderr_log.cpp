/*
 * Diverts descriptor 2 from the terminal to a log file and gives it back. DivertStderr keeps a
 * duplicate of the old descriptor 2 in one process-wide Diversion and points 2 at the log.
 * RestoreStderr and RestoreStderrInSignal both go through GiveBack, which takes the saved
 * descriptor out atomically, so only one caller restores it. The saved descriptor also serves as
 * the flag that a diversion is active.
 */
#include "console/stderr_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <atomic>

namespace xb::con {
namespace {

struct Diversion {
  std::atomic<int> saved{-1};  // the descriptor 2 of before, while diverted
  bool created = false;        // the log did not exist before
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

Diversion& D() {
  static Diversion d;
  return d;
}

}  // namespace

void DivertStderr() {
  Diversion& d = D();
  if (d.saved.load(std::memory_order_acquire) >= 0 || !::isatty(STDERR_FILENO)) return;
  char cwd[PATH_MAX];
  std::string path = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + kStderrLogName : kStderrLogName;
  bool created = true;
  // O_EXCL shows whether this run created the log, so only a log it made is ever removed later.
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
  // The copy is numbered 3 or above and closed on exec, so it never lands on 0 to 2 or leaks into
  // programs run on the terminal.
  int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    ::close(fd);
    if (created) ::unlink(path.c_str());
    return;
  }
  ::close(fd);
  d.created = created;
  std::snprintf(d.path, sizeof d.path, "%s", path.c_str());
  // This is stored last, with release, so a reader that sees saved >= 0 also sees path and
  // created.
  d.saved.store(saved, std::memory_order_release);
}

namespace {

// Gives descriptor 2 back and removes a log this run made and left empty;
// safe in a signal handler.
void GiveBack(Diversion& d) noexcept {
  const int saved = d.saved.exchange(-1, std::memory_order_acq_rel);
  if (saved < 0) return;
  struct stat st {};
  // The size is read before dup2, while descriptor 2 still points at the log.
  bool empty = ::fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  if (d.created && empty) ::unlink(d.path);
}

}  // namespace

void RestoreStderr() {
  if (D().saved.load(std::memory_order_acquire) < 0) return;
  // Buffered stdio text goes to the log before descriptor 2 changes; the signal path skips this
  // because stdio is not allowed there.
  std::fflush(stderr);
  GiveBack(D());
}

void RestoreStderrInSignal() noexcept { GiveBack(D()); }

std::string DivertedStderrPath() {
  return D().saved.load(std::memory_order_acquire) >= 0 ? std::string(D().path) : std::string();
}

}  // namespace xb::con
