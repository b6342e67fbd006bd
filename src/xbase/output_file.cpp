#include "xbase/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "xbase/cp852.h"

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

// Whether an existing regular file is held under a share or byte-range lock.
bool HeldLocked(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;  // not there, or not readable: the open for writing says why
  bool held = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Byte-range locks first: F_OFD_GETLK only asks. A write lock over the
    // whole file (length 0: to any offset) conflicts with every lock there.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) held = true;
    if (!held) {
      int r;
      while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
      if (r == 0) ::flock(fd, LOCK_UN);
      else if (errno == EWOULDBLOCK) held = true;
    }
  }
  ::close(fd);
  return held;
}

}  // namespace

OutputRefusal CheckOutputFile(const std::string& host_path) {
  if (IsDataName(host_path)) return OutputRefusal::kDataFile;
  // A link (or a chain of them) to a data file is that file.
  char real[PATH_MAX];
  if (::realpath(host_path.c_str(), real) && IsDataName(real)) return OutputRefusal::kDataFile;
  if (HeldLocked(host_path)) return OutputRefusal::kInUse;
  return OutputRefusal::kNone;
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
