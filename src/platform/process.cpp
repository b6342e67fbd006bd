/*
 * Starts child programs and talks to them without a shell, except where a command text is given to
 * /bin/sh on purpose. SpawnWithPipes gives a ChildProcess whose three pipe ends the other calls
 * share: WriteToChild feeds its input, DrainChild and WaitChildEndOrStop empty its output and
 * error, ChildEnded and WaitChildEndOrStop reap it, and CloseChild closes the ends. The reading
 * calls rely on SpawnWithPipes having made the read ends non-blocking. RunAndWait instead runs a
 * program on this terminal and blocks until it ends, and RunShellCommand and RunUserShell are
 * built on it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace plat {

// Splits on blanks outside quotes. For the line a "b c" \"d the result is a, b c and "d. A pair of
// quotes with nothing between them still yields an empty argument, because it sets in_arg.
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

// All six pipe ends are close-on-exec, so after exec the child keeps only the dup2 copies on 0, 1
// and 2, which lose that flag. The parent then closes the child's ends, so that its reads see end
// of file once the child and its descendants have closed theirs.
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
  // Non-blocking read ends let DrainChild and WaitChildEndOrStop read until EAGAIN instead of
  // blocking on a child that is still running.
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
  *child = ChildProcess{pid, in[1], out[0], err[0]};
  return true;
}

// A child that has closed its input raises SIGPIPE for this thread. With the signal blocked, write
// fails with EPIPE instead of ending the program.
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
  // The SIGPIPE raised by the failed write is still pending. It is taken here with a zero timeout
  // so that restoring the mask does not deliver it.
  if (result == EPIPE) {
    struct timespec zero {};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

// Calls after the first report of an end return true at once, because pid is set to -1. A waitpid
// error, such as a child already reaped elsewhere, also counts as ended, with status 0.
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
    // Reads until read returns 0 (end of file) or -1 (EAGAIN on the non-blocking pipe, or any
    // error).
    while (read(fd, buf, sizeof buf) > 0) {
    }
  }
}

bool WaitChildEndOrStop(ChildProcess& child, int* status) {
  if (child.pid <= 0) return true;
  // Ctrl+Z typed to the child stops it alone: it gives the terminal back
  // here rather than stop this program with it.
  struct sigaction ignore {}, old_int {}, old_quit {}, old_tstp {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  sigaction(SIGTSTP, &ignore, &old_tstp);
  // The pipes still open for reading; one at its end is looked at no more.
  std::vector<int> open_fds;
  for (int fd : {child.out, child.err})
    if (fd >= 0) open_fds.push_back(fd);
  // Each pass first asks, without blocking, whether the child has stopped, continued or ended.
  // Otherwise it polls the pipes for up to 100 ms. When no pipe is left open, poll with no
  // descriptors just sleeps, so the loop still checks the child every 100 ms.
  bool ended = false;
  for (;;) {
    int st = 0;
    // A stop is reported only while the child is stopped: one continued
    // since (the whole job continued) reports that instead, and is waited for.
    pid_t r = waitpid(child.pid, &st, WNOHANG | WUNTRACED | WCONTINUED);
    if (r == child.pid && WIFSTOPPED(st)) break;
    if (r == child.pid && WIFCONTINUED(st)) continue;
    // A waitpid error other than EINTR, such as ECHILD, also ends the wait as reaped, with status
    // 0.
    if (r == child.pid || (r < 0 && errno != EINTR)) {
      if (status) *status = r == child.pid ? st : 0;
      child.pid = -1;
      ended = true;
      break;
    }
    std::vector<struct pollfd> p;
    for (int fd : open_fds) p.push_back({fd, POLLIN, 0});
    if (poll(p.data(), p.size(), 100) <= 0) continue;
    for (const struct pollfd& q : p) {
      if (!(q.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n;
      while ((n = read(q.fd, buf, sizeof buf)) > 0) {
      }
      // Only end of file or a real error drops a pipe from the set; EAGAIN just means it is empty
      // for now.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        open_fds.erase(std::find(open_fds.begin(), open_fds.end(), q.fd));
    }
  }
  // The previous dispositions come back on both outcomes, stopped and ended.
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  sigaction(SIGTSTP, &old_tstp, nullptr);
  return ended;
}

// Leaves pid alone, so an unreaped child can still be waited for after its pipes are closed.
void CloseChild(ChildProcess& child) {
  for (int* fd : {&child.in, &child.out, &child.err}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace plat

namespace plat {

int RunAndWait(const std::vector<std::string>& argv, const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& env) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child's environment is made here: after fork only async-signal-safe calls.
  std::vector<std::string> own;
  // An inherited entry is left out when it names a variable that env sets, matched by name and
  // '='. With env setting ENV, the entry ENV=a is dropped while ENVX=b is kept. The values from
  // env are then appended.
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : env)
      replaced = replaced || (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                              entry[name.size()] == '=');
    if (!replaced) own.emplace_back(entry);
  }
  for (const auto& [name, value] : env) own.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : own) envp.push_back(e.data());
  envp.push_back(nullptr);
  // As system() does: Ctrl+C and Ctrl+\ typed during the run stop the child,
  // not this program.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // Ignored dispositions would survive exec, so the child restores the defaults before running the
  // program.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    // A failed chdir or exec ends the child with status 127, and that 127 is what the caller gets
    // back.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork leaves waited false, which gives -1. A child ended by a signal also gives -1.
  bool waited = pid > 0;
  while (waited && waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) waited = false;
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (!waited) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunShellCommand(const std::string& command, const std::string& dir) {
  // The command is one argument of -c, so sh reads its quoting, redirections and separators.
  return RunAndWait({"/bin/sh", "-c", command}, dir);
}

namespace {

// A file of our own in the temporary directory, removed with the object.
struct TempFile {
  std::string path;
  // mkstemp creates a new file that only its owner may read or write. A short write removes it
  // again. An empty path tells callers that no file exists.
  explicit TempFile(const std::string& text) {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/qoradm_shrc_XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    path = buf.data();
    if (!ok) {
      unlink(path.c_str());
      path.clear();
    }
  }
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

// A shell function that passes its arguments on to exit, so that EXIT 3 ends the shell with status
// 3.
constexpr const char* kExitDefinition = "EXIT() { exit \"$@\"; }\n";

}  // namespace

int RunUserShell() {
  const char* sh = std::getenv("SHELL");
  std::string shell = sh && *sh ? sh : "/bin/sh";
  // Only the part after the last '/' decides, so /usr/local/bin/bash is treated as bash.
  std::string base = shell.substr(shell.rfind('/') == std::string::npos ? 0 : shell.rfind('/') + 1);
  if (base == "bash") {
    TempFile rc(std::string("[ -r \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n") + kExitDefinition);
    // Without the rc file the shell still starts, but without the EXIT command.
    if (rc.path.empty()) return RunAndWait({shell, "-i"}, "");
    return RunAndWait({shell, "--rcfile", rc.path, "-i"}, "");
  }
  // The user's own ENV file is read first; its name reaches the file through
  // a variable, never as text of it.
  const char* user_env = std::getenv("ENV");
  // The file sources the user's ENV file only when the variable is non-empty and names a readable
  // file. An unset ENV therefore passes an empty value, and nothing is sourced.
  TempFile rc(std::string("if [ -n \"${QORADM_USER_ENV:-}\" ] && [ -r \"$QORADM_USER_ENV\" ]; then . \"$QORADM_USER_ENV\"; fi\n") +
              kExitDefinition);
  if (rc.path.empty()) return RunAndWait({shell, "-i"}, "");
  // The temporary file lives until RunAndWait returns, which is after the shell has exited, and is
  // removed only then.
  return RunAndWait({shell, "-i"}, "", {{"ENV", rc.path}, {"QORADM_USER_ENV", user_env ? user_env : ""}});
}

}  // namespace plat
