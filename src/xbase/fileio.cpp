#include "xbase/fileio.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xbase/files.h"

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

Status OsError(int gen, const std::string& what, const std::string& path) {
  int e = errno;
  return Status::Error(gen, what + ": " + std::strerror(e), WinErrorFromErrno(e), path);
}

}  // namespace xb
