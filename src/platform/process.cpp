#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace plat {

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      cur += '"';
      in_arg = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_arg) out.push_back(cur);
      cur.clear();
      in_arg = false;
    } else {
      cur += c;
      in_arg = true;
    }
  }
  if (in_arg) out.push_back(cur);
  return out;
}

bool SpawnWithPipes(const std::vector<std::string>& argv, ChildProcess* child, std::string* error) {
  *child = ChildProcess{};
  if (argv.empty() || argv[0].empty()) {
    *error = "no program named";
    return false;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err})
      for (int k = 0; k < 2; ++k)
        if (p[k] >= 0) close(p[k]);
  };
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    close_all();
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    *error = std::strerror(rc);
    close_all();
    return false;
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
  *child = ChildProcess{pid, in[1], out[0], err[0]};
  return true;
}

int WriteToChild(ChildProcess& child, std::string_view text) {
  if (child.in < 0) return EBADF;
  // SIGPIPE held back while writing: a child that has gone gives EPIPE.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  int result = 0;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(child.in, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (result == EPIPE) {
    struct timespec zero {};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

bool ChildEnded(ChildProcess& child, int* status) {
  if (child.pid <= 0) return true;
  int st = 0;
  pid_t r = waitpid(child.pid, &st, WNOHANG);
  if (r == 0) return false;
  if (status) *status = r == child.pid ? st : 0;
  child.pid = -1;
  return true;
}

void DrainChild(ChildProcess& child) {
  char buf[4096];
  for (int fd : {child.out, child.err}) {
    if (fd < 0) continue;
    while (read(fd, buf, sizeof buf) > 0) {
    }
  }
}

void CloseChild(ChildProcess& child) {
  for (int* fd : {&child.in, &child.out, &child.err}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace plat

namespace plat {

int RunAndWait(const std::vector<std::string>& argv, const std::string& dir) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plat
