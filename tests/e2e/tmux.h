// Drives a program in a detached tmux session at 80 x 25 in a UTF-8 locale:
// keys in (send-keys), screen text out (capture-pane). Each session has a
// tmux server of its own on a socket in a directory of its own, killed with
// the session and the directory removed (also when a test fails and leaves
// early; a test process that ends without unwinding removes what is left at
// its exit).
//
//   if (!TmuxSession::Available()) GTEST_SKIP() << "tmux missing";
//   TmuxSession t("/path/to/program arg");
//   ASSERT_TRUE(t.WaitFor("Menu"));
//   t.Send("Enter");  t.Type("żółw");
//   std::string screen = t.Capture();
//
// A lone Escape is told from the start of a key's sequence by the program's
// short wait for a byte after it: a key that follows within that wait reads
// as Alt+key. So no key is sent after an Escape until the program has taken
// it from its terminal and the wait has long passed, whatever the load.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qor::e2e {

class TmuxSession {
 public:
  static bool Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

  // Starts `command` (run by /bin/sh) in a new session of cols x rows.
  explicit TmuxSession(const std::string& command, int cols = 80, int rows = 25) {
    char dir[] = "/tmp/qor_e2e.XXXXXX";
    if (mkdtemp(dir)) {
      dir_ = dir;
      socket_ = dir_ + "/s";
      Live().push_back(dir_);
      static bool hooked = (std::atexit(RemoveLeftovers), true);
      (void)hooked;
    }
    // The pane must outlive a program that ends at once, so the option is
    // set in the server before the session (and its program) starts.
    Run("start-server \\; set-option -g remain-on-exit on \\; new-session -d -s main -x " +
        std::to_string(cols) + " -y " + std::to_string(rows) + " " +
        Quote("env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + command));
    Run("set-option -s set-clipboard on");
  }
  ~TmuxSession() {
    Run("kill-server");
    Remove(dir_);
    auto& live = Live();
    for (size_t i = 0; i < live.size(); ++i)
      if (live[i] == dir_) live.erase(live.begin() + static_cast<long>(i));
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux's names ("Enter", "Escape", "F2", "C-c", "M-x", "Up", "NPage"),
  // separated by blanks. The keys after an Escape wait as `Type` says.
  void Send(const std::string& keys) {
    std::string run;
    size_t i = 0;
    for (;;) {
      while (i < keys.size() && keys[i] == ' ') ++i;
      if (i == keys.size()) break;
      size_t end = keys.find(' ', i);
      if (end == std::string::npos) end = keys.size();
      std::string key = keys.substr(i, end - i);
      i = end;
      run += (run.empty() ? "" : " ") + key;
      if (IsEscape(key)) {
        SendNow(run);
        run.clear();
        escape_sent_ = true;
      }
    }
    if (!run.empty()) SendNow(run);
  }
  // Literal text (UTF-8). After an Escape it waits until the program has
  // read the Escape and then its input stayed empty for kAfterEscape.
  void Type(const std::string& text) {
    SettleAfterEscape();
    Run("send-keys -t main -l " + Quote(text));
  }

  // Resizes the terminal (the program gets its resize signal).
  void Resize(int cols, int rows) {
    Run("resize-window -t main -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }

  // The screen as UTF-8 lines joined by "\n".
  std::string Capture() { return Run("capture-pane -p -t main"); }

  // Polls the screen until `text` shows (true) or `seconds` pass (false).
  bool WaitFor(const std::string& text, double seconds = 5.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (Capture().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // What the program put on the clipboard through the terminal (tmux's newest buffer).
  std::string Clipboard() { return Run("show-buffer"); }

  // The title the program gave its terminal window.
  std::string Title() {
    std::string t = Run("display-message -p -t main '#{pane_title}'");
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }

  // Whether the program has ended (the pane is dead).
  bool Ended() { return Run("display-message -p -t main '#{pane_dead}'").rfind("1", 0) == 0; }

  // The process id of the program the pane runs (0 when unknown).
  pid_t Pid() { return static_cast<pid_t>(std::atol(Run("display-message -p -t main '#{pane_pid}'").c_str())); }

  // The process of the pane, or below it (shells started it), that runs the
  // executable at `path`; 0 when there is none.
  pid_t PidOf(const std::string& path) {
    std::error_code ec;
    std::filesystem::path want = std::filesystem::canonical(path, ec);
    std::vector<pid_t> todo{Pid()};
    while (!todo.empty()) {
      pid_t p = todo.back();
      todo.pop_back();
      if (p <= 0) continue;
      if (std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe", ec) == want) return p;
      std::ifstream kids("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/children");
      for (pid_t k; kids >> k;) todo.push_back(k);
    }
    return 0;
  }

  // Closes the terminal as a user closing its window does: the pane's
  // process gets the hang-up and its terminal is gone.
  void CloseTerminal() { Run("kill-session -t main"); }

  // Whether a socket of this session's server is still there.
  bool SocketExists() const { return !socket_.empty() && access(socket_.c_str(), F_OK) == 0; }
  const std::string& SocketPath() const { return socket_; }

 private:
  // Longer by far than the program's wait for a byte after a lone Escape
  // (25 ms), so that a program kept from running for a while after its
  // wait ended still finds no key waiting.
  static constexpr std::chrono::milliseconds kAfterEscape{250};

  static bool IsEscape(const std::string& key) { return key == "Escape" || key == "Esc" || key == "C-["; }

  void SendNow(const std::string& keys) {
    SettleAfterEscape();
    Run("send-keys -t main " + keys);
  }

  // After an Escape: waits until the terminal's input queue (the bytes sent
  // and not yet read by the program) has been empty for kAfterEscape on
  // end. tmux may write the Escape a little after send-keys returns; it
  // then shows in the queue and the quiet time starts again once it is read.
  void SettleAfterEscape() {
    if (!escape_sent_) return;
    escape_sent_ = false;
    if (tty_.empty()) {
      tty_ = Run("display-message -p -t main '#{pane_tty}'");
      while (!tty_.empty() && tty_.back() == '\n') tty_.pop_back();
    }
    int fd = tty_.empty() ? -1 : open(tty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    auto quiet_since = std::chrono::steady_clock::now();
    const auto give_up = quiet_since + std::chrono::seconds(30);
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      int queued = 0;
      if (fd >= 0 && ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) quiet_since = now;
      if (now - quiet_since >= kAfterEscape || now > give_up) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd >= 0) close(fd);
  }

  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
      if (c == '\'') q += "'\\''";
      else q += c;
    }
    return q + "'";
  }

  // The directories of the sessions not yet ended, for the exit of a test
  // process that did not unwind.
  static std::vector<std::string>& Live() {
    static std::vector<std::string> live;
    return live;
  }

  // Removes a session's directory and what its server left in it.
  static void Remove(const std::string& dir) {
    if (dir.empty()) return;
    unlink((dir + "/s").c_str());
    rmdir(dir.c_str());
  }

  static void RemoveLeftovers() {
    for (const std::string& dir : Live()) {
      std::string cmd = "tmux -f /dev/null -S " + dir + "/s kill-server >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) {
        // No server left: only the socket file.
      }
      Remove(dir);
    }
    Live().clear();
  }

  std::string Run(const std::string& args) {
    std::string cmd = "tmux -u -f /dev/null -S " + socket_ + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      std::array<char, 4096> buf;
      size_t n;
      while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
      pclose(p);
    }
    return out;
  }

  std::string dir_;
  std::string socket_;
  std::string tty_;           // the pane's terminal, once asked for
  bool escape_sent_ = false;  // the last key sent was a lone Escape
};

}  // namespace qor::e2e
