// Drives a program in a detached tmux session at 80 x 25 in a UTF-8 locale:
// keys in (send-keys), screen text out (capture-pane). Each session has a
// tmux server of its own (a private socket), killed with the session.
//
//   if (!TmuxSession::Available()) GTEST_SKIP() << "tmux missing";
//   TmuxSession t("/path/to/program arg");
//   ASSERT_TRUE(t.WaitFor("Menu"));
//   t.Send("Enter");  t.Type("żółw");
//   std::string screen = t.Capture();
#pragma once

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qor::e2e {

class TmuxSession {
 public:
  static bool Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

  // Starts `command` (run by /bin/sh) in a new session of cols x rows.
  explicit TmuxSession(const std::string& command, int cols = 80, int rows = 25) {
    static int counter = 0;
    socket_ = "qor_e2e_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    Run("new-session -d -s main -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
        " " + Quote("env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + command));
    Run("set-option -t main remain-on-exit on");
    Run("set-option -s set-clipboard on");
  }
  ~TmuxSession() { Run("kill-server"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux's names ("Enter", "Escape", "F2", "C-c", "M-x", "Up", "NPage").
  void Send(const std::string& keys) { Run("send-keys -t main " + keys); }
  // Literal text (UTF-8).
  void Type(const std::string& text) { Run("send-keys -t main -l " + Quote(text)); }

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

 private:
  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
      if (c == '\'') q += "'\\''";
      else q += c;
    }
    return q + "'";
  }

  std::string Run(const std::string& args) {
    std::string cmd = "tmux -u -f /dev/null -L " + socket_ + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      std::array<char, 4096> buf;
      size_t n;
      while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
      pclose(p);
    }
    return out;
  }

  std::string socket_;
};

}  // namespace qor::e2e
