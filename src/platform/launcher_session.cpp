/*
 * Marks a launcher's session alive through an exclusive open-file-description lock on a per-flag
 * file in the registry directory, and tests that lock from any process. HoldLauncherSession opens
 * and locks the file and keeps its descriptor and path in two function-local statics, which
 * ReleaseLauncherSession uses to unlink and close. At most one session is held per process,
 * because holding a new one first releases the old.
 */
#include "platform/launcher_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/registry.h"

namespace plat {
namespace {

int& HeldFd() {
  static int fd = -1;
  return fd;
}

std::string& HeldFile() {
  static std::string file;
  return file;
}

// Slashes become '_' so the flag stays one file name in the sessions directory: "a/b" gives
// "shell-a_b.lock".
std::string SessionFile(std::string_view flag) {
  std::string name(flag);
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  return RegistryDir() + "/sessions/shell-" + name + ".lock";
}

// An open-file-description lock over the whole file: owned by the open file,
// so a second open in this process sees it as another owner's.
bool SetLock(int fd, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

}  // namespace

bool HoldLauncherSession(std::string_view flag) {
  ReleaseLauncherSession();
  std::string file = SessionFile(flag);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The lock is not waited for, so a file another process holds fails at once.
  if (!SetLock(fd, F_WRLCK, false)) {
    close(fd);
    return false;
  }
  HeldFd() = fd;
  HeldFile() = file;
  return true;
}

void ReleaseLauncherSession() {
  if (HeldFd() >= 0) {
    // The name is removed while the lock is still held; closing the descriptor then drops the
    // lock.
    unlink(HeldFile().c_str());
    close(HeldFd());
    HeldFd() = -1;
  }
}

bool LauncherSessionAlive(std::string_view flag) {
  if (flag.empty()) return false;
  int fd = open(SessionFile(flag).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // The test goes through a fresh open file description, so a lock held by this very process also
  // counts as held; F_UNLCK means nobody holds it.
  bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace plat
