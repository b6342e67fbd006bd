// The console's output paths: a full repaint and a small change, through the
// ncurses back end writing to a pseudo-terminal, and the cells sent for a
// small change through the headless back end; a switch between register
// windows drawn whole on either.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "console/console.h"
#include "console/headless.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/window.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"

using namespace xb::con;

namespace {

// A pseudo-terminal whose output side is read (and counted) by a thread.
class Pty {
 public:
  Pty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    out_ = fdopen(slave_, "w");
    in_ = fdopen(dup(slave_), "r");
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        bytes_ += n;
      }
    });
  }
  ~Pty() {
    ShutdownConsole();
    fclose(out_);
    fclose(in_);
    close(master_);
    reader_.join();
  }
  FILE* out() { return out_; }
  FILE* in() { return in_; }
  // Bytes read so far, once the terminal's output has settled.
  long Settled() {
    long last = -1;
    while (bytes_.load() != last) {
      last = bytes_.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return last;
  }

 private:
  int master_ = -1, slave_ = -1;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  std::atomic<long> bytes_{0};
  std::thread reader_;
};

Pty& TerminalOnPty() {
  static Pty* pty = [] {
    setenv("TERM", "xterm-256color", 1);
    auto* p = new Pty;
    auto b = MakeTerminalBackend(p->out(), p->in());
    if (!b) std::abort();
    InstallBackend(std::move(b));
    return p;
  }();
  return *pty;
}

// Fills the whole screen so that every cell changes from one call to the
// next; the colour changes every `run` cells (1: every cell, the worst case;
// 8: about ten colours a row, busier than any screen of the system).
void Paint(int frame, int run = 8) {
  static const std::string text = xb::Cp852("Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ 0123456789 ┌─┐│┘─└│ ░▒▓█ ");
  DispBegin();
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      size_t i = static_cast<size_t>(r * 80 + c + frame) % text.size();
      Attr a = static_cast<Attr>((r + c / run + frame) & 0xFF);
      WriteAt(r, c, std::string_view(text).substr(i, 1), a);
    }
  DispEnd();
}

void BM_FullRepaintNcurses(benchmark::State& state) {
  Pty& pty = TerminalOnPty();
  ResetConsole();
  long before = pty.Settled();
  int frame = 0;
  for (auto _ : state) Paint(++frame, static_cast<int>(state.range(0)));
  long bytes = pty.Settled() - before;
  state.counters["bytes/repaint"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK(BM_FullRepaintNcurses)->ArgName("colour_run")->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SmallChangeNcurses(benchmark::State& state) {
  Pty& pty = TerminalOnPty();
  ResetConsole();
  Paint(0);
  long before = pty.Settled();
  int n = 0;
  for (auto _ : state) {
    ++n;
    WriteAt(12, 30, (n & 1) ? "12:00:01" : "12:00:02", 0x1F);  // one cell differs
  }
  long bytes = pty.Settled() - before;
  state.counters["bytes/change"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK(BM_SmallChangeNcurses)->Unit(benchmark::kMicrosecond);

void BM_SmallChangeHeadless(benchmark::State& state) {
  HeadlessBackend& h = UseHeadless();
  Paint(0);
  h.ResetCounters();
  int n = 0;
  for (auto _ : state) {
    ++n;
    WriteAt(12, 30, (n & 1) ? "12:00:01" : "12:00:02", 0x1F);
  }
  state.counters["cells/change"] = static_cast<double>(h.CellsWritten()) / state.iterations();
}
BENCHMARK(BM_SmallChangeHeadless)->Unit(benchmark::kMicrosecond);

// Register windows: a switch from the program's screen to a register window
// and back, each drawn whole on the terminal (a full screen of cells: the
// program's, and the window's bar over its framed window). One iteration is
// two switches; "switch" is the time of one. Arg 0: headless, 1: ncurses on a
// pseudo-terminal.
void BM_WindowSwitch(benchmark::State& state) {
  const bool ncurses = state.range(0) == 1;
  if (ncurses) {
    TerminalOnPty();
    ResetConsole();
  } else {
    UseHeadless();
  }
  Paint(0);
  bool stop = false;
  int w = xb::ctx::Start("Okno", [&] {
    SetBarRows(1);
    Paint(3, 1);
    OpenWindow({.row = 1, .col = 1, .rows = 24, .cols = 79, .title = "Okno", .attr = 0x1E});
    WriteAt(5, 5, "Rejestr w oknie", 0x1E);
    while (!stop) {
      xb::ctx::RequestFront(0);
      xb::ctx::SwitchPoint();
    }
  });
  xb::ctx::SwitchPoint();
  for (auto _ : state) {
    xb::ctx::RequestFront(w);
    xb::ctx::SwitchPoint();
  }
  state.counters["switch"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  stop = true;
  xb::ctx::RequestFront(w);
  xb::ctx::SwitchPoint();
}
BENCHMARK(BM_WindowSwitch)->ArgName("ncurses")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
