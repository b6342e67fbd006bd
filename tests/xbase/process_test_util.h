// Helpers for the tests that run several processes on one table: a byte
// channel between the test and a child, and running a body in a child.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <functional>
#include <type_traits>

namespace xb::testing {

// A one-way byte channel between the test and a child.
class Channel {
 public:
  Channel() { EXPECT_EQ(pipe(fd_), 0); }
  ~Channel() {
    close(fd_[0]);
    if (fd_[1] >= 0) close(fd_[1]);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  void Send(char c) { EXPECT_EQ(write(fd_[1], &c, 1), 1); }
  char Receive() {
    char c = 0;
    return read(fd_[0], &c, 1) == 1 ? c : 0;
  }
  // A value of plain bytes in one write, which the pipe keeps whole.
  template <class T>
  void SendValue(const T& v) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= PIPE_BUF);
    EXPECT_EQ(write(fd_[1], &v, sizeof v), static_cast<ssize_t>(sizeof v));
  }
  // The next value sent with SendValue, or false at the end of the channel.
  template <class T>
  bool ReceiveValue(T* v) {
    return read(fd_[0], v, sizeof *v) == static_cast<ssize_t>(sizeof *v);
  }
  // Closes this process's writing end: once the children that still hold it
  // are gone, Receive gives 0 for the end of the channel.
  void CloseWrite() {
    close(fd_[1]);
    fd_[1] = -1;
  }
  int read_fd() const { return fd_[0]; }
  int write_fd() const { return fd_[1]; }

 private:
  int fd_[2];
};

// Runs body in a child process; its return value is the exit status. The
// child opens its own tables: open files of the parent (and their locks) are
// not to be used there.
inline pid_t Spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = body();
    } catch (const std::exception& e) {
      fprintf(stderr, "child %d: %s\n", getpid(), e.what());  // the test names the child's status only
      rc = 98;
    } catch (...) {
      fprintf(stderr, "child %d: an exception that is no std::exception\n", getpid());
      rc = 98;
    }
    _exit(rc);
  }
  return pid;
}

// The child's exit status, or 128 + the signal that ended it.
inline int WaitFor(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace xb::testing
