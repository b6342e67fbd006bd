#include "xbase/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include "xbase/contexts.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/gc.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

struct Procedure {
  std::string name;
  std::function<void()> fn;
  int order = 0;
};

std::vector<Procedure>& Inits() {
  static std::vector<Procedure> v;
  return v;
}

std::vector<Procedure>& Exits() {
  static std::vector<Procedure> v;
  return v;
}

struct RunState {
  int level = 0;
  bool level_set = false;
  bool running = false;
  bool in_exits = false;  // the exit procedures run
  bool reported_failure = false;  // ReportWithoutHandler was called: the run failed
};

// The signal that asked the run to end, and the pipe that wakes a key wait.
volatile std::sig_atomic_t g_end_signal = 0;
int g_end_pipe[2] = {-1, -1};

extern "C" void OnEndSignal(int sig) { AskToEnd(sig); }

RunState& State() {
  static RunState s;
  return s;
}

std::vector<Procedure> InOrder(const std::vector<Procedure>& procs) {
  std::vector<Procedure> v = procs;
  std::stable_sort(v.begin(), v.end(), [](const Procedure& a, const Procedure& b) { return a.order < b.order; });
  return v;
}

// How one part of a run ended.
struct Ending {
  bool quit = false;
  int quit_code = 0;
  bool failed = false;  // an unhandled error
};

// Runs fn; QUIT, BREAK and an unhandled error end fn only.
template <typename F>
Ending RunPart(F&& fn) {
  Ending e;
  try {
    fn();
  } catch (QuitSignal& q) {
    e.quit = true;
    e.quit_code = q.exit_code;
  } catch (BreakSignal&) {
  } catch (UnhandledError&) {
    e.failed = true;
  }
  return e;
}

}  // namespace

void RegisterInit(std::string name, std::function<void()> fn, int order) {
  Inits().push_back({std::move(name), std::move(fn), order});
}

void RegisterExit(std::string name, std::function<void()> fn, int order) {
  Exits().push_back({std::move(name), std::move(fn), order});
}

int RunProgram(const std::function<void()>& body) {
  RunState& st = State();
  st = RunState{};
  st.running = true;
  struct Running {
    ~Running() { State().running = false; }
  } running;

  Ending main = RunPart([&] {
    for (const Procedure& p : InOrder(Inits())) p.fn();
    body();
  });
  // Every register window ends before the exit procedures: each is cancelled
  // at its switch point, its stack unwound, its tables closed, its thread
  // joined. A QUIT or fatal error in a window came back to the body above
  // (at its switch point) and ended it there, once.
  Ending windows = RunPart([] { ctx::CloseAll(); });
  if (windows.failed && !main.quit) main.failed = true;
  st.in_exits = true;
  for (const Procedure& p : InOrder(Exits())) {
    Ending e = RunPart(p.fn);
    if (e.failed && !main.quit) main.failed = true;
  }
  // The tables still open are written and closed last, as the end of an
  // xBase program closes them; no error handler is asked about them here.
  RunPart([] {
    ClosesWithoutRaising here;
    WorkAreas::Get().CloseAll();
  });
  // Structures that held themselves are freed now, not left to the end of the process.
  gc::Collect();
  int code = main.failed ? 1 : 0;
  if (st.level_set) code = st.level;
  else if (main.quit) code = main.quit_code;
  return code == 0 && st.reported_failure ? 1 : code;
}

void ReportWithoutHandler(const std::string& text) {
  std::fprintf(stderr, "qoradm: %s\n", text.c_str());
  std::fflush(stderr);
  if (State().running) State().reported_failure = true;
}

void Quit() { throw QuitSignal{State().level}; }

int ErrorLevel() noexcept { return State().level; }

int SetErrorLevel(int code) noexcept {
  RunState& st = State();
  int prev = st.level;
  st.level = code;
  st.level_set = true;
  return prev;
}

bool ProgramRunning() noexcept { return State().running; }

void EndOnSignals(std::initializer_list<int> signals) {
  if (g_end_pipe[0] < 0 && pipe2(g_end_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_end_pipe[0] = g_end_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : signals) sigaddset(&sa.sa_mask, sig);
  // Interrupted calls go on as before; a key wait watches the pipe.
  sa.sa_flags = SA_RESTART;
  for (int sig : signals) sigaction(sig, &sa, nullptr);
}

void AskToEnd(int sig) noexcept {
  int saved = errno;
  if (g_end_signal == 0) g_end_signal = sig;
  if (g_end_pipe[1] >= 0) {
    char c = 1;
    ssize_t n = write(g_end_pipe[1], &c, 1);  // full already: the wait is woken anyway
    (void)n;
  }
  errno = saved;
}

int EndAsked() noexcept { return g_end_signal; }

int EndWakeFd() noexcept { return g_end_pipe[0]; }

void EndIfAsked() {
  int sig = g_end_signal;
  RunState& st = State();
  if (sig == 0 || !st.running || st.in_exits) return;
  SetErrorLevel(128 + sig);
  throw QuitSignal{128 + sig};
}

namespace {

const FunctionRegistrar kRegistrar({
    {"QUIT",
     [](Args&) -> Value {
       Quit();
     }},
    {"__QUIT",
     [](Args&) -> Value {
       Quit();
     }},
    {"ERRORLEVEL",
     [](Args& a) {
       int prev = ErrorLevel();
       if (a[0].IsNumber()) SetErrorLevel(static_cast<int>(a[0].AsNumber()));
       return Value(prev);
     }},
});

}  // namespace

}  // namespace xb
