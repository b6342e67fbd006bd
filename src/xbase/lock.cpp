#include "xbase/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "xbase/error.h"
#include "xbase/files.h"

namespace xb {
namespace {

double g_wait_seconds = 5.0;

bool SetOfdLock(int fd, short type, int64_t offset, int64_t length) noexcept {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

Status TableShareLock(int fd, bool exclusive) {
  for (;;) {
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return Status::OK();
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return Status::Error(EG_OPEN, "Open error (file in use)", kSharingViolation);
    // A file system that cannot flock at all: the byte-range locks still guard records.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return Status::OK();
    return Status::Error(EG_OPEN, std::string("Open error: ") + std::strerror(errno), WinErrorFromErrno(errno));
  }
}

bool TryLockRange(int fd, int64_t offset, int64_t length, bool write) noexcept {
  return SetOfdLock(fd, write ? F_WRLCK : F_RDLCK, offset, length);
}

bool LockRangeWait(int fd, int64_t offset, int64_t length, double seconds, bool write) noexcept {
  if (TryLockRange(fd, offset, length, write)) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long pause_ns = 50'000;  // 50 us, growing to 5 ms
  while (std::chrono::steady_clock::now() < deadline) {
    struct timespec ts = {0, pause_ns};
    nanosleep(&ts, nullptr);
    if (TryLockRange(fd, offset, length, write)) return true;
    if (pause_ns < 5'000'000) pause_ns *= 2;
  }
  return false;
}

void UnlockRange(int fd, int64_t offset, int64_t length) noexcept {
  SetOfdLock(fd, F_UNLCK, offset, length);
}

double LockWaitSeconds() noexcept { return g_wait_seconds; }
void SetLockWaitSeconds(double seconds) noexcept { g_wait_seconds = seconds; }

}  // namespace xb
