#include "xbase/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "xbase/cp852.h"
#include "xbase/fileio.h"

namespace xb {
namespace {

// Extensions of files that hold data, upper case.
constexpr std::array<std::string_view, 7> kDataExtensions = {"DBF", "DBT", "NTX", "$$F", "$$T", "MEM", "CFG"};

// The extension of the last part of a path, upper case ("" when none).
std::string ExtensionOf(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  std::string_view base = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // Trailing blanks and dots do not end a name on the systems that share these files.
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(base.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

bool IsDataName(std::string_view path) {
  std::string ext = ExtensionOf(path);
  for (std::string_view e : kDataExtensions)
    if (ext == e) return true;
  return false;
}

// Whether the regular file open at fd is held under a share or byte-range
// lock of another open. With hold, a free one is left held under fd's
// exclusive share lock (until LOCK_UN or its close).
bool HeldLockedAt(int fd, bool hold) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Byte-range locks first: F_OFD_GETLK only asks. A write lock over the
  // whole file (length 0: to any offset) conflicts with every lock there.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_pid = 0;
  int r;
  while ((r = ::fcntl(fd, F_OFD_GETLK, &fl)) != 0 && errno == EINTR) {
  }
  // A look refused (ENOLCK: an NFS lock service unreachable) says nothing
  // of the locks there: taken as held, as the share lock's refusal below.
  if (r != 0 || fl.l_type != F_UNLCK) return true;
  while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  // Refused otherwise than as held (ENOLCK: an NFS lock service
  // unreachable), the lock says nothing of who holds the file: taken as held.
  // Only EBADF passes, where NFS emulates flock and the look is on a read-only
  // descriptor: the open for writing looks again on its own.
  if (r != 0) return errno != EBADF;
  if (!hold) ::flock(fd, LOCK_UN);
  return false;
}

// Whether an existing regular file is held under a share or byte-range lock.
bool HeldLocked(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;  // not there, or not readable: the open for writing says why
  const bool held = HeldLockedAt(fd, /*hold=*/false);
  ::close(fd);
  return held;
}

// The name's rule: a data file's name, or a link to one (target is
// LinkTarget(host_path)), made yet or not.
bool NamesDataFile(const std::string& host_path, const std::string& target) {
  return IsDataName(host_path) || IsDataName(target);
}

// Opens host_path for writing (flags), made where nothing stands: *made says
// whether this open made it. Where the name is a link that leads nowhere
// yet, the file is made at target (LinkTarget(host_path)), as an open that
// makes its file through the link would; a file another program makes in
// between is opened as found, never taken for this open's own.
int OpenOrMake(const std::string& host_path, const std::string& target, int flags, bool* made) {
  std::string at = host_path;
  for (int tries = 0;; ++tries) {
    *made = true;
    int fd = ::open(at.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    *made = false;
    fd = ::open(host_path.c_str(), flags);
    // Gone again: a link to a file not made yet, or a file erased since.
    if (fd >= 0 || errno != ENOENT || tries == 3) return fd;
    at = target;
  }
}

}  // namespace

OutputRefusal CheckOutputFile(const std::string& host_path) {
  if (NamesDataFile(host_path, LinkTarget(host_path))) return OutputRefusal::kDataFile;
  if (HeldLocked(host_path)) return OutputRefusal::kInUse;
  return OutputRefusal::kNone;
}

int OpenOutputFile(const std::string& host_path, bool append, OutputRefusal* refused) {
  const std::string target = LinkTarget(host_path);
  *refused = NamesDataFile(host_path, target) ? OutputRefusal::kDataFile : OutputRefusal::kNone;
  if (*refused != OutputRefusal::kNone) {
    errno = EPERM;
    return -1;
  }
  // Not emptied by the open: a lock another program takes after any look
  // made before it is seen on this descriptor, and its file is kept.
  bool made = false;
  const int fd = OpenOrMake(host_path, target, O_WRONLY | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0), &made);
  if (fd < 0) return -1;
  // A file this open made held nothing of anyone's: no lock of another
  // program was there to keep it, and no refusal leaves it behind.
  if (made) return fd;
  if (HeldLockedAt(fd, /*hold=*/true)) {
    ::close(fd);
    *refused = OutputRefusal::kInUse;
    errno = EPERM;
    return -1;
  }
  // Emptied under the share lock the look left held, which goes then.
  struct stat st {};
  if (!append && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !SetFileSize(fd, 0)) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  ::flock(fd, LOCK_UN);
  return fd;
}

std::string WithDefaultExtension(std::string_view name, std::string_view ext) {
  std::string out(name);
  if (out.empty()) return out;
  size_t cut = out.find_last_of("\\/");
  std::string_view base = std::string_view(out).substr(cut == std::string::npos ? 0 : cut + 1);
  if (!base.empty() && base.find('.') == std::string_view::npos) out += ext;
  return out;
}

std::string OutputRefusalText(std::string_view name) {
  return Cp852("Nie można zastąpić zbioru danych: ") + std::string(name);
}

}  // namespace xb
