#include "xbase/fileio.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "xbase/error.h"
#include "xbase/files.h"
#include "xbase/lock.h"

namespace xb {

bool PreadAll(int fd, char* buf, size_t n, off_t off, size_t* got) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, buf + done, n - done, off + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return true;
}

bool PwriteAll(int fd, const char* buf, size_t n, off_t off) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pwrite(fd, buf + done, n - done, off + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

bool SetFileSize(int fd, off_t size) {
  while (::ftruncate(fd, size) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool CopyAll(int in, int out) {
  char buf[65536];
  for (off_t at = 0;;) {
    size_t got = 0;
    if (!PreadAll(in, buf, sizeof buf, at, &got)) return false;
    if (got == 0) return true;
    if (!PwriteAll(out, buf, got, at)) return false;
    at += static_cast<off_t>(got);
  }
}

bool SyncData(int fd) {
  while (::fdatasync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

Status SyncWrites(int fd, bool* unsynced, int* failed, const std::string& path) {
  if (*failed == 0 && *unsynced && !SyncData(fd)) *failed = errno;
  if (*failed != 0) {
    errno = *failed;
    return OsError(EG_WRITE, "Write error", path);
  }
  *unsynced = false;
  return Status::OK();
}

bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = SyncData(fd);
  const int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

bool SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int r;
  while ((r = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  const int e = r == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  errno = e;
  return e == 0;
}

Status OsError(int gen, const std::string& what, const std::string& path) {
  int e = errno;
  return Status::Error(gen, what + ": " + std::strerror(e), WinErrorFromErrno(e), path);
}

int CreateUniqueFile(const std::string& dir, std::string* made) {
  static std::atomic<unsigned> counter{0};
  unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^
                  static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned n = (seed + counter.fetch_add(1) * 40503u) & 0xFFFFFFFu;
    char name[16];
    std::snprintf(name, sizeof name, "$%07x", n);
    std::string path = dir + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *made = path;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

Status WriteWholeInto(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return OsError(EG_CREATE, "Create error", path);
  Status s = PwriteAll(fd, bytes.data(), bytes.size(), 0) ? Status::OK() : OsError(EG_WRITE, "Write error", path);
  if (::close(fd) != 0 && s.ok()) s = OsError(EG_WRITE, "Write error", path);
  return s;
}

namespace {

// IdentityOf from a statx of dirfd and path with flags.
bool LookedAt(int dirfd, const char* path, int flags, FileIdentity* id, BirthTime* born) {
  struct statx sx;
  if (::statx(dirfd, path, flags, STATX_INO | STATX_BTIME, &sx) != 0) return false;
  *id = {static_cast<dev_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), static_cast<ino_t>(sx.stx_ino)};
  *born = (sx.stx_mask & STATX_BTIME) ? BirthTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec} : BirthTime{};
  return true;
}

}  // namespace

bool IdentityOf(const std::string& path, FileIdentity* id, BirthTime* born) {
  return LookedAt(AT_FDCWD, path.c_str(), 0, id, born);
}

bool IdentityOf(int fd, FileIdentity* id, BirthTime* born) { return LookedAt(fd, "", AT_EMPTY_PATH, id, born); }

bool BirthsAgree(const BirthTime& a, const BirthTime& b) noexcept { return !a.Known() || !b.Known() || a == b; }

int RenameNoReplace(const std::string& from, const std::string& to, bool keep_link) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // One file under both names already (or one name given twice): the name
  // is taken, as the kernel's no-replace rename answers, and the erase below
  // would leave the file under one name fewer than asked.
  if (SameFile(from, to)) return EEXIST;
  // No no-replace rename here: a second name, which the file system refuses
  // where one stands. Over NFS a link whose answer was lost is sent again and
  // refused as taken by itself: the names then lead to one file.
  struct stat moved;
  const bool known = ::lstat(from.c_str(), &moved) == 0;
  if (::link(from.c_str(), to.c_str()) != 0) {
    const int e = errno;
    if (e == EEXIST && SameFile(from, to)) {
    } else if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK) {
      return ENOTSUP;  // no hard links either
    } else {
      return e;
    }
  }
  // The new name on the disk before the old one goes: a power loss that kept
  // the erase but not the link would leave the file with no name at all.
  // Where that fails the link goes again while both names lead to the file,
  // which keeps its old name (unless keep_link).
  if (!SyncDirectoryOf(to)) {
    const int e = errno;
    if (!keep_link && SameFile(from, to)) ::unlink(to.c_str());
    return e;
  }
  if (::unlink(from.c_str()) != 0) {
    const int e = errno;
    // The file keeps its one name: the new one goes while both lead to it.
    // Over NFS an erase whose answer was lost is sent again and answered
    // ENOENT though it was done: with the old name no longer leading to the
    // file (gone, or made anew by another program since) and the new one
    // leading to it, the rename is made. A look at the old name that fails
    // otherwise (EIO) tells neither: the file may stand under both names,
    // which only a caller that knows both can settle, and the rename is not
    // made (unless keep_link, the new name standing).
    struct stat old_now, new_now;
    const int old_looked = ::lstat(from.c_str(), &old_now) == 0 ? 0 : errno;
    const bool new_there = ::lstat(to.c_str(), &new_now) == 0;
    if (old_looked == 0 && new_there && old_now.st_dev == new_now.st_dev && old_now.st_ino == new_now.st_ino) {
      if (keep_link) return 0;  // the new name on the disk: made, the old one left to the caller
      ::unlink(to.c_str());
      return e;
    }
    const bool old_gone = old_looked == 0 || old_looked == ENOENT || old_looked == ENOTDIR;
    if (known && new_there && new_now.st_dev == moved.st_dev && new_now.st_ino == moved.st_ino &&
        (old_gone || keep_link))
      return 0;
    return e;
  }
  return 0;
}

int TakeName(const std::string& passing, const std::string& path, bool replace, bool* named) {
  *named = false;
  if (replace) {
    if (::rename(passing.c_str(), path.c_str()) != 0) return errno;
  } else if (const int e = RenameNoReplace(passing, path)) {
    return e;
  }
  *named = true;
  return SyncDirectoryOf(path) ? 0 : errno;
}

std::string LinkTarget(const std::string& path) {
  std::string at = path;
  // No further than the kernel follows (its MAXSYMLINKS): a longer chain, or
  // a loop, is left to the open, which refuses it.
  for (int hops = 0; hops < 40; ++hops) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) break;
    std::string target(buf, static_cast<size_t>(n));
    const size_t cut = at.rfind('/');
    if (target[0] != '/' && cut != std::string::npos) target.insert(0, at, 0, cut + 1);
    at = std::move(target);
  }
  return at;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {

// CreateWholeFile and CreateWholeNewFile: the passing file takes the name by
// a rename that replaces (a file of at most `most` bytes, unless most is
// negative), or by one that never does.
Status PutWholeFile(const std::string& path, const std::string& bytes, bool replace, FileIdentity* made,
                    off_t most = -1) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Replacing a file another program has open would pull it from under them:
  // the file under the name is held exclusively until it is replaced (one
  // that cannot be opened is replaced as it is, unless only a small one may
  // be: its size cannot be looked at under the lock, and it is refused as
  // the open was).
  // Where no file stood, nothing is replaced: one that another program puts
  // under the name meanwhile (the swap of an upgrade giving its copy the
  // name) stays, and the make fails as for a file that exists.
  int old = -1;
  bool none_stood = false;
  if (replace) {
    const LockedOpen o = OpenToHold(path);
    if (o.locking && o.err == EBADF) return FlockNeedsLocalLock(EG_CREATE, "Create error", path);
    if (o.locking && o.err == EWOULDBLOCK)
      return Status::Error(EG_CREATE, "Create error: table in use", kSharingViolation, path);
    if (o.locking) {
      // Refused otherwise (ENOLCK: an NFS lock service unreachable): whether
      // another program has the file open cannot be known, so it stays.
      errno = o.err;
      return OsError(EG_CREATE, "Create error", path);
    }
    old = o.fd;
    none_stood = o.fd < 0 && o.err == ENOENT;
    // A symbolic link that leads nowhere stands under the name: the link is
    // replaced (a file made through it meanwhile stays where it leads).
    struct stat sb;
    if (none_stood && ::lstat(path.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode)) none_stood = false;
    if (old < 0 && !none_stood && most >= 0) {
      if (o.err == ENOENT) return Status::Error(EG_CREATE, "Create error: file exists", WE_FILE_EXISTS, path);
      errno = o.err;
      return OsError(EG_CREATE, "Create error", path);
    }
  }
  if (old >= 0) {
    struct stat sb;
    if (fstat(old, &sb) == 0 && S_ISDIR(sb.st_mode)) {
      ::close(old);
      errno = EISDIR;
      return OsError(EG_CREATE, "Create error", path);
    }
    // Looked at under the lock: what is replaced is what was looked at.
    if (most >= 0 && (fstat(old, &sb) != 0 || sb.st_size > most)) {
      ::close(old);
      return Status::Error(EG_CREATE, "Create error: file exists", WE_FILE_EXISTS, path);
    }
  }
  auto give_up = [&](Status s, const std::string& passing) {
    if (!passing.empty()) ::unlink(passing.c_str());
    if (old >= 0) ::close(old);
    return s;
  };
  std::string passing;
  int fd = CreateUniqueFile(dir, &passing);
  if (fd < 0) return give_up(OsError(EG_CREATE, "Create error", path), {});
  bool written = PwriteAll(fd, bytes.data(), bytes.size(), 0);
  Status s = written ? Status::OK() : OsError(EG_WRITE, "Write error", path);
  struct stat sb;
  if (s.ok() && made) {
    if (fstat(fd, &sb) == 0) *made = {sb.st_dev, sb.st_ino};
    else s = OsError(EG_CREATE, "Create error", path);
  }
  // On the disk before it takes the name: a power loss never leaves the
  // name on a file whose bytes are not there.
  if (s.ok() && !SyncData(fd)) s = OsError(EG_WRITE, "Write error", path);
  if (::close(fd) != 0 && s.ok()) s = OsError(EG_WRITE, "Write error", path);
  if (!s.ok()) return give_up(s, passing);
  bool named = false;
  int e = TakeName(passing, path, replace && !none_stood, &named);
  // Neither way here: as the runtime's rename does, looked at above.
  if (e == ENOTSUP && replace && !named) e = TakeName(passing, path, /*replace=*/true, &named);
  if (!named) {
    if (e == EEXIST)
      return give_up(Status::Error(EG_CREATE, "Create error: file exists", WE_FILE_EXISTS, path), passing);
    errno = e;
    return give_up(OsError(EG_CREATE, "Create error", path), passing);
  }
  if (old >= 0) ::close(old);  // the share lock held the replaced file until now
  // The name on the disk (TakeName): what is written into the file from now
  // on (a record committed) is found under it after a power loss. Where that
  // fails the file stands under the name all the same.
  if (e != 0) {
    errno = e;
    return OsError(EG_WRITE, "Write error", path);
  }
  return Status::OK();
}

}  // namespace

Status CreateWholeFile(const std::string& path, const std::string& bytes, FileIdentity* made) {
  return PutWholeFile(path, bytes, /*replace=*/true, made);
}

Status CreateWholeFileOverSmall(const std::string& path, const std::string& bytes, off_t most, FileIdentity* made) {
  return PutWholeFile(path, bytes, /*replace=*/true, made, most);
}

Status CreateWholeNewFile(const std::string& path, const std::string& bytes, FileIdentity* made) {
  return PutWholeFile(path, bytes, /*replace=*/false, made);
}

}  // namespace xb
