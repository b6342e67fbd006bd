#include "xbase/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/fileio.h"
#include "xbase/functions.h"
#include "xbase/lock.h"
#include "xbase/paths.h"
#include "xbase/settings.h"

namespace xb {
namespace {

// Handles 0-2 are the standard streams, as in the runtime; files get 3 and up.
constexpr int kFirstFileHandle = 3;
// More handles than this at once is "too many open files" (4).
constexpr int kMaxHandles = 4096;
constexpr int kGeneralFailure = 31;

struct OpenFile {
  int fd = -1;
};

struct FileTable {
  std::vector<OpenFile> files;  // index = handle - kFirstFileHandle
  int ferror = 0;
};

FileTable& Table() {
  static FileTable t;
  return t;
}

int Fail(int code) {
  Table().ferror = code;
  return -1;
}

int FailErrno() { return Fail(WinErrorFromErrno(errno)); }

void Ok() { Table().ferror = 0; }

int FdOf(int handle) {
  if (handle >= 0 && handle < kFirstFileHandle) return handle;
  auto& files = Table().files;
  size_t i = static_cast<size_t>(handle - kFirstFileHandle);
  if (handle < kFirstFileHandle || i >= files.size()) return -1;
  return files[i].fd;
}

int NewHandle(int fd) {
  auto& files = Table().files;
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].fd < 0) {
      files[i].fd = fd;
      return static_cast<int>(i) + kFirstFileHandle;
    }
  if (files.size() >= static_cast<size_t>(kMaxHandles)) return -1;
  files.push_back({fd});
  return static_cast<int>(files.size()) - 1 + kFirstFileHandle;
}

// A not-found error is 2 when the directory exists, else 3 (path not found).
int NotFoundCode(const std::string& linux_path) {
  std::string dir = linux_path;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  size_t cut = dir.rfind('/');
  dir = cut == std::string::npos ? "." : (cut == 0 ? "/" : dir.substr(0, cut));
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? WE_FILE_NOT_FOUND : WE_PATH_NOT_FOUND;
}

int ErrnoCode(const std::string& linux_path) {
  return errno == ENOENT ? NotFoundCode(linux_path) : WinErrorFromErrno(errno);
}

std::optional<std::string> Map(std::string_view stored) {
  auto p = MapPath(stored);
  if (!p) Table().ferror = WE_PATH_NOT_FOUND;
  return p;
}

bool IsDevNull(const std::string& p) { return p == "/dev/null"; }

// A file held under its exclusive share lock until this goes (closed
// keeping errno); fd -1 holds nothing.
struct HeldFile {
  int fd = -1;
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (fd < 0) return;
    const int e = errno;
    close(fd);
    errno = e;
  }
};

// Whether another open holds the file under the name (for erase and
// rename): 0 when free, else the error number (32 while held; 50 where the
// file system refuses the lock on the only descriptor the file allows, said
// on standard error; the refusal's for a lock refused otherwise, 33 for
// ENOLCK, as whether another holds it cannot be known; others as the open
// gives them). When free, *held holds
// the file (nothing where it could not be opened for it) until the erase or
// rename is made, so that no open takes the file in between.
int HeldByAnother(const std::string& path, HeldFile* held) {
  const LockedOpen o = OpenToHold(path);
  if (o.fd >= 0) {
    held->fd = o.fd;
    return 0;
  }
  if (o.locking && o.err == EBADF) {
    std::fprintf(stderr, "qoradm: %s: %s\n", path.c_str(), kFlockNeedsLocalLockText);
    return kFlockNeedsLocalLock;
  }
  if (o.locking) return WinErrorFromErrno(o.err);
  errno = o.err;
  return errno == EACCES ? 0 : ErrnoCode(path);
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string WithSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  return dir;
}

bool AnyMatch(const std::string& stored_dir, std::string_view name) {
  if (!HasWildcard(name)) {
    auto p = MapPath(stored_dir + std::string(name));
    struct stat st;
    return p && stat(p->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  auto dir = MapPath(stored_dir.empty() ? "." : stored_dir);
  if (!dir) return false;
  DIR* d = opendir(dir->c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == ".." || !WildcardMatch(name, Cp852(n))) continue;
    struct stat st;
    std::string full = *dir + "/" + std::string(n);
    if (stat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

void LocalDateTime(time_t t, DayNumber* day, std::string* hms) {
  std::tm tm{};
  localtime_r(&t, &tm);
  *day = DayFromDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  *hms = buf;
}

bool HasLetter(std::string_view attrs, char c) {
  for (char a : attrs)
    if (a == c || a == c + 32) return true;
  return false;
}

}  // namespace

int WinErrorFromErrno(int err) noexcept {
  switch (err) {
    case 0: return WE_OK;
    case ENOENT: return WE_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return WE_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return WE_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return WE_ACCESS_DENIED;
    case EBADF: return WE_INVALID_HANDLE;
    case ENOMEM: return WE_NOT_ENOUGH_MEMORY;
    case ENODEV:
    case ENXIO: return WE_INVALID_DRIVE;
    case EXDEV: return WE_NOT_SAME_DEVICE;
    case EROFS: return WE_WRITE_PROTECT;
    case EWOULDBLOCK:  // == EAGAIN: a share lock refused
    case EBUSY:
    case ETXTBSY: return WE_SHARING_VIOLATION;
    case EDEADLK:
    case ENOLCK: return WE_LOCK_VIOLATION;
    case EOPNOTSUPP: return WE_NOT_SUPPORTED;
    case EEXIST: return WE_FILE_EXISTS;
    case EINVAL:
    case ESPIPE: return WE_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return WE_DISK_FULL;
    case ENAMETOOLONG: return WE_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return WE_DIR_NOT_EMPTY;
    default: return kGeneralFailure;
  }
}

int FError() noexcept { return Table().ferror; }
void SetFError(int code) noexcept { Table().ferror = code; }

namespace {

// FOPEN's and FCREATE's open under their share lock (none on the null
// device), the file at the name once locked (OpenShareLocked); -1 with
// FERROR set when the open fails or the lock is refused. Where the lock is
// refused otherwise than as held (ENOLCK: an NFS lock service unreachable;
// a file system that takes no flock) the file is opened unlocked, unless it
// is opened exclusively to be written: whether another program writes it
// cannot be known, and the one would write over the other.
int OpenShared(const std::string& path, int flags, mode_t mode, bool exclusive) {
  if (IsDevNull(path)) {
    const int fd = open(path.c_str(), flags, mode);
    return fd >= 0 ? fd : Fail(ErrnoCode(path));
  }
  const LockedOpen o = OpenShareLocked(path, flags, mode, exclusive, MayOpenUnlocked(flags, exclusive));
  if (o.fd >= 0) return o.fd;
  errno = o.err;
  return Fail(o.locking ? WinErrorFromErrno(o.err) : ErrnoCode(path));
}

}  // namespace

int FOpen(std::string_view stored, int mode) {
  auto path = Map(stored);
  if (!path) return -1;
  int access = mode & 3, share = mode & 0x70;
  if (access == 3 || (share != 0 && share != FO_EXCLUSIVE && share != FO_DENYWRITE &&
                      share != FO_DENYREAD && share != FO_DENYNONE))
    return Fail(12);  // invalid access code
  int flags = O_CLOEXEC | (access == FO_READ ? O_RDONLY : access == FO_WRITE ? O_WRONLY : O_RDWR);
  const bool exclusive = share == FO_EXCLUSIVE || share == FO_DENYREAD || (share == FO_DENYWRITE && access != FO_READ);
  int fd = OpenShared(*path, flags, 0, exclusive);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return Fail(WE_ACCESS_DENIED);
  }
  int h = NewHandle(fd);
  if (h < 0) {
    close(fd);
    return Fail(WE_TOO_MANY_OPEN_FILES);
  }
  Ok();
  return h;
}

int FCreate(std::string_view stored, int attr) {
  auto path = Map(stored);
  if (!path) return -1;
  mode_t perms = (attr & FC_READONLY) ? 0444 : 0666;
  // Only a file nobody holds open may be emptied. A file this call makes
  // held nothing of anyone's: where the file system takes no lock on it, it
  // is kept unlocked, as FOPEN keeps its files there. One that stands is
  // emptied only under its exclusive lock: a lock refused otherwise than as
  // held (ENOLCK: an NFS lock service unreachable) says nothing of who has
  // it open, and it stays.
  int fd = -1;
  if (IsDevNull(*path)) {
    fd = OpenShared(*path, O_RDWR | O_CLOEXEC, perms, /*exclusive=*/true);
  } else {
    // Made at the name, or where a link there leads that leads to no file
    // yet (an exclusive make does not follow the link), as a make through
    // the link would.
    std::string at = *path;
    for (int tries = 0; fd < 0 && tries < kOpenAtNameTries; ++tries) {
      LockedOpen o = OpenShareLocked(at, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, perms, /*exclusive=*/true,
                                     /*unlocked_ok=*/true);
      const bool stood = o.fd < 0 && !o.locking && o.err == EEXIST;
      if (stood) o = OpenShareLocked(*path, O_RDWR | O_CLOEXEC, 0, /*exclusive=*/true, /*unlocked_ok=*/false);
      if (o.fd >= 0) {
        fd = o.fd;
      } else if (o.locking || !stood || o.err != ENOENT) {
        errno = o.err;
        return Fail(o.locking ? WinErrorFromErrno(o.err) : ErrnoCode(*path));
      } else {
        at = LinkTarget(*path);  // erased since, or a link to no file yet: made again
      }
    }
    if (fd < 0) return Fail(WE_SHARING_VIOLATION);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return Fail(WE_ACCESS_DENIED);
  }
  if (!IsDevNull(*path)) {
    if (!SetFileSize(fd, 0)) {
      int e = errno;
      close(fd);
      return Fail(WinErrorFromErrno(e));
    }
  }
  int h = NewHandle(fd);
  if (h < 0) {
    close(fd);
    return Fail(WE_TOO_MANY_OPEN_FILES);
  }
  Ok();
  return h;
}

int64_t FRead(int handle, char* buf, size_t n) {
  int fd = FdOf(handle);
  if (fd < 0) return Fail(WE_INVALID_HANDLE), 0;
  size_t done = 0;
  while (done < n) {
    ssize_t r = read(fd, buf + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      FailErrno();
      return static_cast<int64_t>(done);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  Ok();
  return static_cast<int64_t>(done);
}

std::string FReadStr(int handle, size_t n) {
  std::string out;
  int fd = FdOf(handle);
  if (fd < 0) {
    Fail(WE_INVALID_HANDLE);
    return out;
  }
  // Read in pieces: n comes from the caller and may be far larger than the file.
  char chunk[4096];
  while (out.size() < n) {
    size_t want = std::min(sizeof chunk, n - out.size());
    int64_t got = FRead(handle, chunk, want);
    if (got <= 0) break;
    const char* nul = static_cast<const char*>(memchr(chunk, '\0', static_cast<size_t>(got)));
    if (nul) {
      out.append(chunk, static_cast<size_t>(nul - chunk));
      // Leave the position just past the bytes returned, at the NUL.
      lseek(fd, static_cast<off_t>(nul - chunk) - got, SEEK_CUR);
      break;
    }
    out.append(chunk, static_cast<size_t>(got));
    if (static_cast<size_t>(got) < want) break;
  }
  return out;
}

int64_t FWrite(int handle, std::string_view data) {
  int fd = FdOf(handle);
  if (fd < 0) return Fail(WE_INVALID_HANDLE), 0;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t r = write(fd, data.data() + done, data.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      FailErrno();
      return static_cast<int64_t>(done);
    }
    done += static_cast<size_t>(r);
  }
  Ok();
  return static_cast<int64_t>(done);
}

int64_t FSeek(int handle, int64_t offset, int origin) {
  int fd = FdOf(handle);
  if (fd < 0) return Fail(WE_INVALID_HANDLE);
  int whence = origin == FS_SET ? SEEK_SET : origin == FS_RELATIVE ? SEEK_CUR : origin == FS_END ? SEEK_END : -1;
  if (whence < 0) return Fail(WE_INVALID_PARAMETER);
  off_t r = lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return errno == EINVAL ? Fail(131) : FailErrno();  // 131: negative seek
  Ok();
  return static_cast<int64_t>(r);
}

bool FClose(int handle) {
  auto& files = Table().files;
  size_t i = static_cast<size_t>(handle - kFirstFileHandle);
  if (handle < kFirstFileHandle || i >= files.size() || files[i].fd < 0) {
    Fail(WE_INVALID_HANDLE);
    return false;
  }
  int fd = files[i].fd;
  files[i].fd = -1;
  if (close(fd) != 0) {
    FailErrno();
    return false;
  }
  Ok();
  return true;
}

int FileDescriptor(int handle) noexcept { return FdOf(handle); }

bool FErase(std::string_view stored) {
  auto path = Map(stored);
  if (!path) return false;
  struct stat st;
  if (lstat(path->c_str(), &st) != 0) return Fail(ErrnoCode(*path)), false;
  if (S_ISDIR(st.st_mode) || IsDevNull(*path)) return Fail(WE_ACCESS_DENIED), false;
  HeldFile held;
  if (int r = HeldByAnother(*path, &held)) return Fail(r), false;
  if (unlink(path->c_str()) != 0) return Fail(ErrnoCode(*path)), false;
  Ok();
  return true;
}

bool FRename(std::string_view from, std::string_view to, bool atomic_only, bool keep_link) {
  auto src = Map(from);
  if (!src) return false;
  auto dst = Map(to);
  if (!dst) return false;
  struct stat st;
  if (lstat(src->c_str(), &st) != 0) return Fail(ErrnoCode(*src)), false;
  const bool dir = S_ISDIR(st.st_mode);
  HeldFile held;  // until it is renamed
  if (!dir)
    if (int r = HeldByAnother(*src, &held)) return Fail(r), false;
  if (lstat(dst->c_str(), &st) == 0) return Fail(WE_FILE_EXISTS), false;
  int e;
  if (!dir) e = RenameNoReplace(*src, *dst, keep_link);
  else if (renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE) == 0) e = 0;
  else e = errno == EINVAL || errno == ENOSYS ? ENOTSUP : errno;  // a directory takes no second name
  if (e == ENOTSUP && !atomic_only) {
    // Neither way here: looked at above, so a plain rename.
    e = rename(src->c_str(), dst->c_str()) == 0 ? 0 : errno;
  }
  if (e != 0) {
    errno = e;
    return Fail(e == EEXIST ? WE_FILE_EXISTS : ErrnoCode(*dst)), false;
  }
  Ok();
  return true;
}

bool FileExists(std::string_view mask) {
  std::string dir, name;
  SplitStoredPath(mask, &dir, &name);
  if (name.empty()) return false;
  if (!dir.empty()) return AnyMatch(dir, name);
  const std::string& def = GetSetting(_SET_DEFAULT).AsText();
  if (AnyMatch(def.empty() ? std::string() : WithSeparator(def), name)) return true;
  const std::string& path = GetSetting(_SET_PATH).AsText();
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find_first_of(";,", i);
    if (j == std::string::npos) j = path.size();
    std::string d = path.substr(i, j - i);
    while (!d.empty() && d.front() == ' ') d.erase(0, 1);
    while (!d.empty() && d.back() == ' ') d.pop_back();
    if (!d.empty() && AnyMatch(WithSeparator(d), name)) return true;
    i = j + 1;
  }
  return false;
}

Value DirEntry::ToArray() const {
  return Value::FromItems({Value(name), Value(static_cast<double>(size), 0, 0), Value::Date(date),
                           Value(time), Value(attrs)});
}

std::vector<DirEntry> Directory(std::string_view mask_in, std::string_view attrs) {
  std::vector<DirEntry> out;
  std::string dir, pattern;
  SplitStoredPath(mask_in, &dir, &pattern);
  if (pattern.empty()) pattern = "*.*";
  auto path = MapPath(dir.empty() ? "." : dir);
  if (!path) return out;
  if (HasLetter(attrs, 'V')) {
    DirEntry v;
    std::string root = RootDir();
    v.name = Upper(Cp852(root.substr(root.rfind('/') + 1)));
    LocalDateTime(time(nullptr), &v.date, &v.time);
    v.attrs = "V";
    out.push_back(std::move(v));
    return out;
  }
  bool dirs = HasLetter(attrs, 'D'), hidden = HasLetter(attrs, 'H');
  std::string here = *path;
  while (here.size() > 1 && here.back() == '/') here.pop_back();
  char real[4096];
  bool at_root = realpath(here.c_str(), real) && (std::string(real) == RootDir() || here == RootDir());
  DIR* d = opendir(here.c_str());
  if (!d) return out;
  std::vector<DirEntry> dots;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    bool dot_entry = n == "." || n == "..";
    if (dot_entry && (!dirs || at_root)) continue;
    std::string name852 = Cp852(n);
    if (!WildcardMatch(pattern, name852)) continue;
    struct stat st;
    std::string full = (here == "/" ? "" : here) + "/" + n;
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    bool is_dir = S_ISDIR(st.st_mode);
    bool is_hidden = !dot_entry && n[0] == '.';
    if ((is_dir && !dirs) || (is_hidden && !hidden)) continue;
    DirEntry row;
    row.name = name852;
    row.size = is_dir ? 0 : static_cast<int64_t>(st.st_size);
    LocalDateTime(st.st_mtime, &row.date, &row.time);
    if (!(st.st_mode & S_IWUSR)) row.attrs += 'R';
    if (is_hidden) row.attrs += 'H';
    row.attrs += is_dir ? 'D' : 'A';
    (dot_entry ? dots : out).push_back(std::move(row));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  std::sort(dots.begin(), dots.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  out.insert(out.begin(), dots.begin(), dots.end());
  return out;
}

int MakeDir(std::string_view stored) {
  auto path = Map(stored);
  if (!path) return WE_PATH_NOT_FOUND;
  if (mkdir(path->c_str(), 0777) != 0) return Table().ferror = ErrnoCode(*path);
  Ok();
  return 0;
}

int DirChange(std::string_view stored) {
  auto path = Map(stored);
  if (!path) return WE_PATH_NOT_FOUND;
  if (chdir(path->c_str()) != 0) {
    int code = errno == ENOENT ? WE_PATH_NOT_FOUND : WinErrorFromErrno(errno);
    return Table().ferror = code;
  }
  Ok();
  return 0;
}

int DirRemove(std::string_view stored) {
  auto path = Map(stored);
  if (!path) return WE_PATH_NOT_FOUND;
  if (rmdir(path->c_str()) != 0) {
    int code = errno == ENOENT ? WE_PATH_NOT_FOUND : errno == EEXIST ? WE_DIR_NOT_EMPTY : WinErrorFromErrno(errno);
    return Table().ferror = code;
  }
  Ok();
  return 0;
}

double DiskSpace(int drive) {
  std::string where;
  char cur = CurrentDrive();
  if (drive <= 0 || drive == cur - 'A' + 1) {
    where = ".";
  } else if (drive <= 26) {
    auto p = MapPath(std::string(1, static_cast<char>('A' + drive - 1)) + ":\\");
    if (!p) return Fail(WE_INVALID_DRIVE), 0.0;
    where = *p;
  } else {
    return Fail(WE_INVALID_DRIVE), 0.0;
  }
  struct statvfs vs;
  if (statvfs(where.c_str(), &vs) != 0) return Fail(WE_INVALID_DRIVE), 0.0;
  Ok();
  return static_cast<double>(vs.f_bavail) * static_cast<double>(vs.f_frsize);
}

namespace {

int IntArg(const Value& v, int def) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : def; }

Value Num(int64_t n) { return Value(static_cast<double>(n), 0, 0); }

// Byte counts from the caller: negative or absent means "none".
size_t CountArg(const Value& v, size_t def) {
  if (!v.IsNumber()) return def;
  double d = v.AsNumber();
  return d <= 0 ? 0 : d >= static_cast<double>(def) ? def : static_cast<size_t>(d);
}

const FunctionRegistrar kFileFunctions({
    {"FOPEN", [](Args& a) { return Num(FOpen(a[0].AsText(), IntArg(a[1], FO_READ))); }},
    {"FCREATE", [](Args& a) { return Num(FCreate(a[0].AsText(), IntArg(a[1], FC_NORMAL))); }},
    {"FREAD",
     [](Args& a) {
       // FREAD(handle, @buffer, bytes): reads into the start of the buffer, at
       // most its length.
       Value* buf = a.Ref(1);
       if (!buf || !buf->IsText() || !a.ByRef(1)) {
         SetFError(WE_INVALID_PARAMETER);
         return Num(0);
       }
       size_t n = CountArg(a[2], buf->Len());
       std::string& text = buf->MutableText();
       return Num(FRead(IntArg(a[0], -1), text.data(), n));
     }},
    {"FREADSTR",
     [](Args& a) {
       double n = a[1].AsNumber();
       return Value(FReadStr(IntArg(a[0], -1), n > 0 ? static_cast<size_t>(std::min(n, 1e9)) : 0));
     }},
    {"FWRITE",
     [](Args& a) {
       const std::string& s = a[1].AsText();
       size_t n = CountArg(a[2], s.size());
       return Num(FWrite(IntArg(a[0], -1), std::string_view(s).substr(0, n)));
     }},
    {"FSEEK",
     [](Args& a) {
       return Num(FSeek(IntArg(a[0], -1), static_cast<int64_t>(a[1].AsNumber()), IntArg(a[2], FS_SET)));
     }},
    {"FCLOSE", [](Args& a) { return Value(FClose(IntArg(a[0], -1))); }},
    {"FERASE", [](Args& a) { return Num(FErase(a[0].AsText()) ? 0 : -1); }},
    {"FRENAME", [](Args& a) { return Num(FRename(a[0].AsText(), a[1].AsText()) ? 0 : -1); }},
    {"FERROR", [](Args&) { return Num(FError()); }},
    {"FILE", [](Args& a) { return Value(FileExists(a[0].AsText())); }},
    {"DIRECTORY",
     [](Args& a) {
       std::vector<Value> rows;
       for (const DirEntry& e : Directory(a[0].AsText(), a[1].AsText())) rows.push_back(e.ToArray());
       return Value::FromItems(std::move(rows));
     }},
    {"MAKEDIR", [](Args& a) { return Num(MakeDir(a[0].AsText())); }},
    {"DIRCHANGE", [](Args& a) { return Num(DirChange(a[0].AsText())); }},
    {"DIRREMOVE", [](Args& a) { return Num(DirRemove(a[0].AsText())); }},
    {"CURDIR",
     [](Args& a) {
       const std::string& d = a[0].AsText();
       return Value(CurDirText(d.empty() ? 0 : d[0]));
     }},
    {"DISKSPACE", [](Args& a) { return Value(DiskSpace(IntArg(a[0], 0)), 0, 0); }},
    {"DISKNAME", [](Args&) { return Value(std::string(1, CurrentDrive())); }},
});

}  // namespace

}  // namespace xb
