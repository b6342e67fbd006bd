#include "xbase/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "xbase/error.h"
#include "xbase/fileio.h"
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

// flock() without waiting, again when interrupted: 0 or the errno.
int FlockNow(int fd, bool exclusive) noexcept {
  while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// A file system that cannot flock at all: the byte-range locks still guard records.
bool CannotFlock(int err) noexcept { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL; }

Status ShareLockError(int err) {
  if (err == EWOULDBLOCK) return Status::Error(EG_OPEN, "Open error (file in use)", kSharingViolation);
  return Status::Error(EG_OPEN, std::string("Open error: ") + std::strerror(err), WinErrorFromErrno(err));
}

// Whether the file held at fd is the one path names, and has a name at all.
bool HeldAtName(int fd, const std::string& path) noexcept {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace

LockedOpen OpenShareLocked(const std::string& path, int flags, mode_t mode, bool exclusive, bool unlocked_ok) {
  LockedOpen out;
  for (int tries = 0; tries < kOpenAtNameTries; ++tries) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0) {
      out.err = errno;
      return out;
    }
    const int err = FlockNow(fd, exclusive);
    if (err != 0) {
      if (unlocked_ok && CannotFlock(err)) {
        out.fd = fd;  // nothing to hold it by: as it is
        return out;
      }
      ::close(fd);
      out.err = err;
      out.locking = true;
      return out;
    }
    if (HeldAtName(fd, path)) {
      out.fd = fd;
      return out;
    }
    ::close(fd);  // renamed away or erased before the lock: the name again
  }
  out.err = EWOULDBLOCK;
  out.locking = true;
  return out;
}

LockedOpen OpenToHold(const std::string& path) {
  constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // Never unlocked: a lock refused otherwise than as held (ENOLCK: an NFS
  // lock service unreachable) says nothing of who has the file open, and
  // what is done under this hold cannot be taken back.
  const LockedOpen o = OpenShareLocked(path, O_WRONLY | kFlags, 0, /*exclusive=*/true, /*unlocked_ok=*/false);
  if (o.fd >= 0 || o.locking || o.err == ENOENT) return o;
  return OpenShareLocked(path, O_RDONLY | kFlags, 0, /*exclusive=*/true, /*unlocked_ok=*/false);
}

const char kFlockNeedsLocalLockText[] =
    "the file system takes no exclusive lock on a file open for reading only (an NFS mount without "
    "local_lock=flock): mount it with local_lock=flock";

Status FlockNeedsLocalLock(int gen, const std::string& what, const std::string& path) {
  return Status::Error(gen, what + ": " + kFlockNeedsLocalLockText, kFlockNeedsLocalLock, path);
}

Status OpenTableFile(const std::string& path, int flags, bool exclusive, int* fd) {
  // An exclusive open writes as the table's only user (appends held back,
  // no record locks): never without its lock.
  const LockedOpen o = OpenShareLocked(path, flags, 0, exclusive, MayOpenUnlocked(flags, exclusive));
  *fd = o.fd;
  if (o.fd >= 0) return Status::OK();
  if (o.locking) return ShareLockError(o.err).WithFile(path);
  errno = o.err;
  return OsError(EG_OPEN, "Open error", path);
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
