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
  bool failed = false;  // an unhandled error, or an exception the runtime did not raise
};

// Runs fn; QUIT, BREAK and an unhandled error end fn only. An exception the
// runtime did not raise itself (a library's, a failed allocation) ends fn
// too, told on standard error as an internal error in `doing` (read as it
// stands when fn leaves), so that the rest of the run still writes and
// closes the tables.
template <typename F>
Ending RunPart(const std::string& doing, F&& fn) {
  Ending e;
  try {
    fn();
  } catch (QuitSignal& q) {
    e.quit = true;
    e.quit_code = q.exit_code;
  } catch (BreakSignal&) {
  } catch (UnhandledError&) {
    e.failed = true;
  } catch (const ctx::WindowFailure& w) {
    ReportWithoutHandler("internal error in the window \"" + w.title + "\": " + ForeignExceptionText(w.thrown));
    e.failed = true;
  } catch (...) {
    ReportWithoutHandler("internal error in " + doing + ": " + ForeignExceptionText(std::current_exception()));
    e.failed = true;
  }
  return e;
}

extern "C" void OnWriteSignal(int) {}

// A write past the file size limit (SIGXFSZ) and one into a pipe whose
// reader has gone (SIGPIPE: standard error to a launcher or a tee that
// ended) fail with EFBIG and EPIPE instead of ending the process: the
// failure is raised or told as any write's, and the tables still open are
// written and closed. The handler does nothing, where ignoring the signals
// would do the same here: an ignored signal stays ignored through exec in
// every program this one starts (printing commands, a shell, RUN), a caught
// one is set back to the default there. Signals the caller ignores or
// catches already are left as they are.
void KeepWritesFromEndingTheProcess() {
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = OnWriteSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

// A run started with standard input, output or error closed: each is given
// /dev/null, so that no file the run opens (a table, a memo, an index) takes
// its descriptor, where a report on standard error (ReportWithoutHandler)
// would be written over the file's first bytes. The programs the run starts
// get them so too.
void KeepStandardDescriptorsTaken() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || null == fd) continue;
    ::dup2(null, fd);
    ::close(null);
  }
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
  KeepStandardDescriptorsTaken();
  KeepWritesFromEndingTheProcess();

  std::string doing;
  Ending main = RunPart(doing, [&] {
    for (const Procedure& p : InOrder(Inits())) {
      doing = "the init procedure " + p.name;
      p.fn();
    }
    doing = "the program's body";
    body();
  });
  // Every register window ends before the exit procedures: each is cancelled
  // at its switch point, its stack unwound, its tables closed, its thread
  // joined. A QUIT or fatal error in a window came back to the body above
  // (at its switch point) and ended it there, once.
  Ending windows = RunPart("the close of the windows", [] { ctx::CloseAll(); });
  if (windows.failed && !main.quit) main.failed = true;
  st.in_exits = true;
  for (const Procedure& p : InOrder(Exits())) {
    Ending e = RunPart("the exit procedure " + p.name, p.fn);
    if (e.failed && !main.quit) main.failed = true;
  }
  // The tables still open are written and closed last, as the end of an
  // xBase program closes them; no error handler is asked about them here.
  RunPart("the close of the tables at the end of the run", [] {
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
  // Marked first: a standard error that cannot be written (a pipe whose
  // reader has gone, a full disk) fails the run all the same.
  if (State().running) State().reported_failure = true;
  std::fprintf(stderr, "qoradm: %s\n", text.c_str());
  std::fflush(stderr);
}

std::string ForeignExceptionText(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
  }
  return "an exception of no known kind";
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
