#include "xbase/contexts.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "xbase/error.h"

namespace xb::ctx {
namespace {

struct Window {
  int id = 0;
  std::string title;
  std::thread thread;
  bool cancel = false;  // CloseAll asked it to end
  bool done = false;    // its runner has handed the token back for good
};

// The token and the window list. The mutex guards these fields only; program
// code runs outside it, under the token (running == the thread's context).
struct Machine {
  std::mutex m;
  std::condition_variable cv;
  int running = 0;  // the context holding the token
  int next_id = 1;
  std::map<int, std::unique_ptr<Window>> windows;  // open, by id (= opening order)
  std::vector<int> fronts;                          // contexts in front before the running one
  int pending = -1;                                 // context to bring to the front
  std::exception_ptr handed;                        // a window's QUIT or fatal error, for context 0
  // The runtime's own (privates, areas) enter first and leave last.
  std::vector<std::pair<std::function<void()>, std::function<void()>>> runtime_hooks, switch_hooks;
  std::vector<std::function<void(int)>> start_hooks;
};

Machine& M() {
  static Machine* m = new Machine;  // lives for the run: window threads may outlast statics
  return *m;
}

thread_local int t_current = 0;
thread_local std::vector<std::function<void()>>* t_end_hooks = nullptr;

void RunLeave() {
  for (auto& h : M().switch_hooks)
    if (h.first) h.first();
  for (auto& h : M().runtime_hooks)
    if (h.first) h.first();
}

void RunEnter() {
  for (auto& h : M().runtime_hooks)
    if (h.second) h.second();
  for (auto& h : M().switch_hooks)
    if (h.second) h.second();
}

// Under the lock: whether a context is alive (0 always is).
bool Alive(int id) {
  if (id == 0) return true;
  auto it = M().windows.find(id);
  return it != M().windows.end() && !it->second->done;
}

// Hands the token to target and sleeps until it comes back.
void HandOver(int target) {
  Machine& m = M();
  const int me = t_current;
  RunLeave();
  {
    std::unique_lock lock(m.m);
    std::erase(m.fronts, me);  // the most recent time in front is the one that counts
    m.fronts.push_back(me);
    m.running = target;
    m.cv.notify_all();
    m.cv.wait(lock, [&] { return m.running == me; });
  }
  RunEnter();
}

// Under the lock: who gets the front when the running window ends.
int NextFront(int ending) {
  Machine& m = M();
  while (!m.fronts.empty()) {
    int id = m.fronts.back();
    m.fronts.pop_back();
    if (id != ending && Alive(id)) return id;
  }
  return 0;
}

void RunEndHooks() {
  if (!t_end_hooks) return;
  // Hooks may register more (an object made while another closes).
  while (!t_end_hooks->empty()) {
    auto fn = std::move(t_end_hooks->back());
    t_end_hooks->pop_back();
    try {
      fn();
    } catch (...) {
      // An end hook that fails leaves the rest to run.
    }
  }
  delete t_end_hooks;
  t_end_hooks = nullptr;
}

void Runner(Window* w, std::function<void()> body) {
  Machine& m = M();
  t_current = w->id;
  bool cancelled;
  {
    std::unique_lock lock(m.m);
    m.cv.wait(lock, [&] { return m.running == w->id; });
    cancelled = w->cancel;
  }
  std::exception_ptr failure;
  RunEnter();
  if (!cancelled) {
    try {
      body();
    } catch (const Cancelled&) {
    } catch (const QuitSignal&) {
      failure = std::current_exception();  // QUIT or a fatal error: context 0 ends the run
    } catch (const BreakSignal&) {
      failure = std::current_exception();
    } catch (const UnhandledError&) {
      failure = std::current_exception();
    } catch (...) {
      // Not raised by the runtime: context 0 tells it, naming the window.
      failure = std::make_exception_ptr(WindowFailure{w->title, std::current_exception()});
    }
  }
  // What the body holds (values it captured) goes while the token is held.
  body = nullptr;
  RunLeave();
  RunEndHooks();
  std::unique_lock lock(m.m);
  w->done = true;
  const bool failed = failure != nullptr;
  // The window keeps no hold on the exception past the lock: context 0 frees it.
  if (failed && !m.handed) m.handed = std::move(failure);
  failure = nullptr;
  int next;
  if (failed) {
    next = 0;
  } else if (m.pending >= 0 && m.pending != w->id && Alive(m.pending)) {
    next = m.pending;  // a window it opened and did not reach a switch point for
  } else {
    next = NextFront(w->id);
  }
  m.pending = -1;
  m.running = next;
  m.cv.notify_all();
}

// Drops the windows that ended from the list and joins their threads (outside
// the lock: a runner takes it once more on its way out). Answers how many
// windows remain open.
size_t JoinEnded() {
  Machine& m = M();
  std::vector<std::thread> ended;
  size_t open;
  {
    std::lock_guard lock(m.m);
    std::erase_if(m.windows, [&](auto& entry) {
      if (!entry.second->done) return false;
      ended.push_back(std::move(entry.second->thread));
      return true;
    });
    open = m.windows.size();
  }
  for (auto& t : ended)
    if (t.joinable()) t.join();
  return open;
}

}  // namespace

int Current() noexcept { return t_current; }

int Start(std::string title, std::function<void()> body) {
  Machine& m = M();
  int id;
  Window* w;
  {
    std::lock_guard lock(m.m);
    id = m.next_id++;
    auto owned = std::make_unique<Window>();
    owned->id = id;
    owned->title = std::move(title);
    w = owned.get();
    m.windows.emplace(id, std::move(owned));
    m.pending = id;
  }
  JoinEnded();
  for (auto& h : m.start_hooks) h(id);
  w->thread = std::thread(Runner, w, std::move(body));
  return id;
}

std::vector<int> Windows() {
  Machine& m = M();
  std::lock_guard lock(m.m);
  std::vector<int> out;
  for (auto& [id, w] : m.windows)
    if (!w->done) out.push_back(id);
  return out;
}

std::string Title(int id) {
  Machine& m = M();
  std::lock_guard lock(m.m);
  auto it = m.windows.find(id);
  return it != m.windows.end() && !it->second->done ? it->second->title : std::string();
}

int FindByTitle(const std::string& title) {
  Machine& m = M();
  std::lock_guard lock(m.m);
  for (auto& [id, w] : m.windows)
    if (!w->done && w->title == title) return id;
  return 0;
}

bool RequestFront(int id) {
  Machine& m = M();
  std::lock_guard lock(m.m);
  if (!Alive(id)) return false;
  m.pending = id == t_current ? -1 : id;
  return true;
}

bool SwitchPending() noexcept {
  Machine& m = M();
  std::lock_guard lock(m.m);
  return (m.pending >= 0 && m.pending != t_current) || (t_current == 0 && m.handed);
}

bool SwitchPoint() {
  Machine& m = M();
  bool away = false;
  for (;;) {
    int target;
    {
      std::lock_guard lock(m.m);
      if (t_current != 0) {
        auto it = m.windows.find(t_current);
        if (it != m.windows.end() && it->second->cancel) throw Cancelled{};
      } else if (m.handed) {
        std::exception_ptr e = std::exchange(m.handed, nullptr);
        std::rethrow_exception(e);
      }
      target = m.pending;
      m.pending = -1;
      if (target < 0 || target == t_current || !Alive(target)) return away;
    }
    HandOver(target);
    away = true;
    JoinEnded();  // windows that ended meanwhile leave no thread behind
  }
}

void AddSwitchHooks(std::function<void()> leave, std::function<void()> enter, bool runtime) {
  (runtime ? M().runtime_hooks : M().switch_hooks).emplace_back(std::move(leave), std::move(enter));
}

void AddStartHook(std::function<void(int)> start) { M().start_hooks.push_back(std::move(start)); }

void AtEnd(std::function<void()> fn) {
  if (!t_end_hooks) t_end_hooks = new std::vector<std::function<void()>>;
  t_end_hooks->push_back(std::move(fn));
}

void CloseAll() {
  Machine& m = M();
  const bool any = JoinEnded() > 0;
  if (any) RunLeave();
  for (;;) {
    int target = 0;
    {
      std::lock_guard lock(m.m);
      for (auto& [id, w] : m.windows) {
        w->cancel = true;
        if (!w->done) target = id;
      }
      if (target == 0) break;
    }
    // The window wakes cancelled, unwinds and gives the token back here.
    {
      std::unique_lock lock(m.m);
      m.fronts.clear();
      m.running = target;
      m.cv.notify_all();
      m.cv.wait(lock, [&] { return m.running == 0; });
    }
  }
  JoinEnded();
  std::exception_ptr handed;
  {
    std::lock_guard lock(m.m);
    m.pending = -1;
    m.fronts.clear();
    handed = std::exchange(m.handed, nullptr);
  }
  if (any) RunEnter();
  if (!handed) return;
  try {
    std::rethrow_exception(handed);
  } catch (const WindowFailure&) {
    throw;
  } catch (...) {
  }
}

}  // namespace xb::ctx
