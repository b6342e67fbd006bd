// The console on a real terminal: the demo program in tmux; the wait for a
// terminal large enough on the headless console.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/keys.h"
#include "e2e/tmux.h"

using qor::e2e::TmuxSession;

namespace {

// Waits for the demo to echo `key` as its key number `n` (counted from 0).
bool WaitForEcho(TmuxSession& t, int key, int n) {
  std::string echo = "key " + std::to_string(key) + " mods ";
  std::string count = " #" + std::to_string(n);
  for (int i = 0; i < 150; ++i) {
    std::string screen = t.Capture();
    size_t at = screen.find(echo);
    if (at != std::string::npos && screen.find(count, at) != std::string::npos &&
        screen.find('\n', at) > screen.find(count, at))
      return true;
    usleep(20000);
  }
  return false;
}

bool TermKnown(const std::string& term) {
  return std::system(("infocmp " + term + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(ConsoleEndToEnd, DemoDrawsPolishTextAndEchoesKeyCodes) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession t(QOR_CONSOLE_DEMO);
  ASSERT_TRUE(t.WaitFor("Naciśnij klawisz")) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("Zażółć gęślą jaźń"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ĄĆĘŁŃÓŚŹŻ"), std::string::npos);
  EXPECT_NE(screen.find("╔═══"), std::string::npos);
  EXPECT_NE(screen.find("Glyphs: ►◄▲▼"), std::string::npos);
  EXPECT_NE(screen.find("─ Okno ─"), std::string::npos);   // the child window's title in its frame
  EXPECT_EQ(t.Title(), "Demo konsoli: żółw");

  // Shrinking the terminal and growing it again repaints the whole screen,
  // and the resize is not taken for a key.
  t.Resize(50, 15);
  ASSERT_TRUE(t.WaitFor("║\n║\n║", 3)) << t.Capture();
  t.Resize(80, 25);
  EXPECT_TRUE(t.WaitFor("║ Esc ends", 3)) << t.Capture();
  EXPECT_NE(t.Capture().find("╚═══"), std::string::npos);
  EXPECT_EQ(t.Capture().find("key "), std::string::npos);

  struct Case {
    const char* keys;  // tmux key names, or literal text when literal is set
    bool literal;
    const char* echo;
  } cases[] = {
      {"F2", false, "key -1 mods 0"},
      {"F1", false, "key 28 mods 0"},
      {"Enter", false, "key 13 mods 0"},
      {"NPage", false, "key 3 mods 0"},
      {"C-c", false, "key 3 mods 2"},
      {"IC", false, "key 22 mods 0"},
      {"C-v", false, "key 22 mods 2"},
      {"M-x", false, "key 301 mods 4"},
      {"BTab", false, "key 271 mods 1"},
      {"Up", false, "key 5 mods 0"},
      {"C-Right", false, "key 2 mods 2"},
      {"S-F3", false, "key -12 mods 1"},
      {"ż", true, "key 190 mods 0"},
      // The mouse as the terminal reports it: X10 and SGR forms.
      {"\x1b[M +&", true, "key 1002 mods 0 at 5,10"},
      {"\x1b[<32;12;6M", true, "key 1011 mods 0 at 5,11"},
      {"\x1b[M#,&", true, "key 1003 mods 0 at 5,11"},
      {"\x1b[<65;3;4M", true, "key 1015 mods 0 at 3,2"},
      {"\x1b[<2;3;4M", true, "key 1004 mods 0 at 3,2"},
      {"\x1b[<2;9;9M\x1b[<2;9;9M", true, "key 1007 mods 0 at 8,8"},   // twice at once: double
      {"\x1b[99~", true, ""},            // a sequence nobody knows: dropped, not read as Esc
      {"q", true, "key 113 mods 0"},
  };
  for (const auto& c : cases) {
    if (c.literal) t.Type(c.keys);
    else t.Send(c.keys);
    if (*c.echo) {
      EXPECT_TRUE(t.WaitFor(c.echo, 3)) << c.keys << "\n" << t.Capture();
    }
  }
  t.Type("c");
  for (int i = 0; i < 100 && t.Clipboard().empty(); ++i) usleep(20000);
  EXPECT_EQ(t.Clipboard(), "schowek: żółć");
  t.Type("w");
  ASSERT_TRUE(t.WaitFor("window closed"));
  EXPECT_EQ(t.Capture().find("Naciśnij"), std::string::npos);
  t.Send("Escape");
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(20000);
  EXPECT_TRUE(t.Ended());
}

// The keys of common terminals in their raw forms, under each usual TERM:
// every form is decoded whatever the terminfo entry says, and a sequence
// nobody knows is swallowed (never Esc, which would end the demo).
TEST(ConsoleEndToEnd, KeysOfCommonTerminalsUnderEveryTerm) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* hex;  // bytes for send-keys -H
    int key;          // 0: nothing to echo
  } cases[] = {
      {"1b 5b 31 7e", 1},      // Home as PuTTY, tmux and screen send it
      {"1b 5b 34 7e", 6},      // End
      {"1b 4f 48", 1},         // xterm's Home and End in application mode
      {"1b 4f 46", 6},
      {"1b 5b 48", 1},         // ... and in normal mode
      {"1b 5b 46", 6},
      {"1b 5b 31 31 7e", 28},  // F1-F4 as VT220 and PuTTY send them
      {"1b 5b 31 34 7e", -3},
      {"1b 4f 50", 28},        // xterm's F1 and F4
      {"1b 4f 53", -3},
      {"1b 5b 5b 41", 28},     // the Linux console's F1 and F5
      {"1b 5b 5b 45", -4},
      {"1b 5b 31 3b 35 41", 397},  // Ctrl+Up
      {"1b 5b 39 39 7e", 0},   // unknown: swallowed
      {"1b 5b 3f 36 63", 0},
      {"71", 113},             // q
  };
  for (const char* term : {"xterm-256color", "xterm", "screen", "linux"}) {
    SCOPED_TRACE(term);
    if (std::system((std::string("infocmp ") + term + " >/dev/null 2>&1").c_str()) != 0) {
      ADD_FAILURE() << "terminfo entry missing: " << term;
      continue;
    }
    TmuxSession t(std::string("env TERM=") + term + " " + QOR_CONSOLE_DEMO);
    ASSERT_TRUE(t.WaitFor("Naciśnij klawisz")) << t.Capture();
    int n = 0;
    for (const Case& c : cases) {
      t.Send(std::string("-H ") + c.hex);
      if (c.key == 0) continue;
      EXPECT_TRUE(WaitForEcho(t, c.key, n)) << c.hex << " wanted key " << c.key << " #" << n << "\n" << t.Capture();
      ++n;
      EXPECT_FALSE(t.Ended()) << c.hex;
    }
  }
}

// Shift+F1, Shift+F10, F11 and F12 as each common terminal sends them, the
// demo under that terminal's TERM. PuTTY's and rxvt's Shift+F1 is their F11.
TEST(ConsoleEndToEnd, ShiftedFunctionKeysUnderEachTerm) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* hex;  // bytes for send-keys -H
    int key;
  };
  const Case f11_f12[] = {{"1b 5b 32 33 7e", -40}, {"1b 5b 32 34 7e", -41}};
  struct Term {
    const char* name;
    std::vector<Case> shifted;
  } terms[] = {
      {"xterm-256color", {{"1b 5b 31 3b 32 50", -10}, {"1b 5b 32 31 3b 32 7e", -19}}},
      {"putty", {{"1b 5b 32 33 7e", -40}, {"1b 5b 32 35 7e", -12}, {"1b 5b 33 34 7e", -19}}},
      {"linux", {{"1b 5b 32 35 7e", -10}, {"1b 5b 33 34 7e", -17}}},
      {"screen", {{"1b 5b 31 3b 32 50", -10}, {"1b 5b 32 31 3b 32 7e", -19}, {"1b 5b 33 34 7e", -19}}},
      {"rxvt", {{"1b 5b 32 33 7e", -40}, {"1b 5b 33 34 7e", -19}, {"1b 5b 32 33 24", -42}}},
  };
  for (const Term& term : terms) {
    SCOPED_TRACE(term.name);
    if (!TermKnown(term.name)) {
      ADD_FAILURE() << "terminfo entry missing: " << term.name;
      continue;
    }
    TmuxSession t(std::string("env TERM=") + term.name + " " + QOR_CONSOLE_DEMO);
    ASSERT_TRUE(t.WaitFor("Naciśnij klawisz")) << t.Capture();
    std::vector<Case> cases = term.shifted;
    cases.insert(cases.end(), std::begin(f11_f12), std::end(f11_f12));
    int n = 0;
    for (const Case& c : cases) {
      t.Send(std::string("-H ") + c.hex);
      EXPECT_TRUE(WaitForEcho(t, c.key, n)) << c.hex << " wanted key " << c.key << " #" << n << "\n" << t.Capture();
      ++n;
    }
  }
}

// A signal that ends the program gives the terminal back: the modes the
// shell had, the alternate screen left, so that what the shell writes next
// shows on its own screen.
TEST(ConsoleEndToEnd, TerminalIsGivenBackAfterASignal) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  char dir[] = "/tmp/qor_sig.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    TmuxSession t("sh -c 'cd " + d + "; stty -g >before; echo shell-before; " + QOR_CONSOLE_DEMO + "; echo \"status $?\"; stty -g >" +
                  d + "/after; echo shell-after; sleep 60'");
    ASSERT_TRUE(t.WaitFor("Naciśnij klawisz")) << t.Capture();
    pid_t pid = t.PidOf(QOR_CONSOLE_DEMO);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(t.WaitFor("shell-after")) << t.Capture();
    std::string screen = t.Capture();
    EXPECT_NE(screen.find("status " + std::to_string(128 + sig)), std::string::npos) << screen;
    EXPECT_NE(screen.find("shell-before"), std::string::npos) << screen;  // the shell's own screen again
    EXPECT_EQ(screen.find("Naciśnij"), std::string::npos) << screen;
    std::string before = ReadFile(d + "/before"), after = ReadFile(d + "/after");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before);
    // Standard error went to a log in the working directory while the screen
    // was up; nothing was written to it, so it is gone with the program.
    EXPECT_FALSE(std::filesystem::exists(d + "/STDERR.LOG"));
    unlink((d + "/before").c_str());
    unlink((d + "/after").c_str());
  }
  rmdir(dir);
}

// The wait for a larger terminal on the headless console: the text folded
// to the width, Esc gives up; a terminal large enough is not asked.
TEST(TerminalSize, SmallTerminalShowsTheTextAndEscGivesUp) {
  using namespace xb::con;
  HeadlessBackend& term = UseHeadless(20, 30);
  term.Key('x').Key(K_ESC);
  int asked = 0;
  EXPECT_FALSE(WaitForTerminalSize(25, 80, [&](int rows, int cols) {
    ++asked;
    return std::vector<std::string>{"Okno ma " + std::to_string(cols) + " x " + std::to_string(rows) +
                                    " znakow, potrzeba 80 x 25."};
  }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(term.Span(0, 0, 30), "Okno ma 30 x 20 znakow,       ");
  EXPECT_EQ(term.Span(1, 0, 30), "potrzeba 80 x 25.             ");
  HeadlessBackend& big = UseHeadless(25, 80);
  EXPECT_TRUE(WaitForTerminalSize(25, 80, [&](int, int) {
    ++asked;
    return std::vector<std::string>{};
  }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(big.Pending(), 0u);
}

// A session leaves no tmux socket behind (tmux itself leaves it after
// kill-server).
TEST(ConsoleEndToEnd, SessionsLeaveNoSocketBehind) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  std::string socket;
  {
    TmuxSession t(QOR_CONSOLE_DEMO);
    socket = t.SocketPath();
    ASSERT_TRUE(t.WaitFor("Naciśnij klawisz")) << t.Capture();
    EXPECT_TRUE(t.SocketExists());
  }
  EXPECT_NE(access(socket.c_str(), F_OK), 0) << socket;
  EXPECT_NE(access(socket.substr(0, socket.rfind('/')).c_str(), F_OK), 0) << "its directory";
}

// The harness sends nothing right after a lone Escape: the key that follows
// comes in a read of its own, long after the Escape was read, so a program
// never takes the two for Alt+key. Each read of the program in the pane is
// written as its bytes in hex, ended by "|".
TEST(ConsoleEndToEnd, TheHarnessLetsALoneEscapeBeReadAlone) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession t(
      "sh -c 'stty raw -echo; printf ready; "
      "while :; do dd bs=64 count=1 2>/dev/null | od -An -tx1 | tr -d \" \\n\"; printf \"|\"; done'");
  ASSERT_TRUE(t.WaitFor("ready")) << t.Capture();
  t.Send("Escape 3");
  t.Send("Escape");
  t.Send("Enter");
  t.Send("Escape");
  t.Type("x");
  t.Send("M-y");  // Alt+key itself is still one write
  EXPECT_TRUE(t.WaitFor("1b|33|1b|0d|1b|78|1b79|")) << t.Capture();
}
