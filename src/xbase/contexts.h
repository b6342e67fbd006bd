// Register windows: contexts of the runtime, each on a thread of its own.
//
// Context 0 is the program's own screen, run by the main thread. Every
// register window opened with Start() is another context on a std::thread
// of its own, so a register waiting for a key in a window keeps its place
// (its stack) while another window is in front.
//
// One run token: only the context in front runs program code; the others
// sleep on one mutex and condition variable, so what all contexts share
// (publics, the title lists, settings, the table layer) needs no locks of its
// own, and the hand-over gives each wake-up a happens-before edge. The token
// moves only at a switch point (SwitchPoint()): a register's command wait or
// the program's menu, where nothing but the context's own window is open.
//
// Where state lives: what every context shares is static as before; what
// each context keeps of its own is reached through one accessor that answers
// the running thread's object (Own<T>() below, or a thread_local for plain
// scalars). Objects that hold values are destroyed when their context ends,
// under the run token, never by thread-exit destructors, which would run
// beside another context. State that lives inside shared structures (the
// private bindings kept per symbol) moves out and back in through switch
// hooks.
//
// Ending: QUIT or a fatal error inside a window ends the run as in context 0:
// the window's thread catches it, hands it to context 0 and ends; context 0
// throws it again at its next switch point. Any other exception that leaves
// a window's body goes the same way as a WindowFailure naming the window.
// CloseAll() cancels every window at its switch point (Cancelled unwinds its
// stack; its end hooks close its tables and release its locks) and joins
// the threads.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xb::ctx {

// Thrown at a switch point of a window that is being closed by CloseAll();
// only the context's own runner catches it.
struct Cancelled {};

// An exception the runtime did not raise itself (neither QUIT, BREAK nor an
// unhandled error) that left a window's body: context 0 gets this in its
// place, naming the window.
struct WindowFailure {
  std::string title;
  std::exception_ptr thrown;
};

// The running context: 0 for the program's screen, else the window's id
// (1, 2, ... never reused within a run).
int Current() noexcept;
inline bool InWindow() noexcept { return Current() != 0; }

// Opens a window context: its thread waits for the token and runs body when
// it first gets it; the opener's next switch point brings it to the front.
// Answers the new id. Start hooks run on the opener's thread first, so the
// new context can take what it inherits. When body ends (or throws), the
// context's end hooks run, the window is dropped from the list and the front
// goes back to the context that was in front before it.
int Start(std::string title, std::function<void()> body);

// The open windows in opening order (context 0 not included).
std::vector<int> Windows();
// A window's title ("" when not open); the id of the open window with that
// title, 0 when none.
std::string Title(int id);
int FindByTitle(const std::string& title);
// The window in front is the running context (under the token).
// Asks for window id (0: the program's screen) to come to the front at the
// running context's next switch point; false when no such context is open.
bool RequestFront(int id);
// Whether a switch point would hand the token over now.
bool SwitchPending() noexcept;

// A switch point: when a switch is pending (a new window, a front asked, a
// quit handed over), hands the token over and sleeps until this context is in
// front again. Answers true when the context was away (its caller draws its
// window again). In a window being closed it throws Cancelled; in context 0 a
// quit or fatal error handed over from a window is thrown again here.
bool SwitchPoint();

// Hooks, registered at start (static registrars) by each piece of per-context
// state: leave runs on the leaving context's thread just before the token is
// handed over, enter on the entering one just after it arrives. A new context
// enters once before its body starts. The runtime's own state (runtime: its
// private bindings, its work areas) enters before every other hook and leaves
// after them, so the others may run program code on both sides.
void AddSwitchHooks(std::function<void()> leave, std::function<void()> enter, bool runtime = false);
// start(new_id) runs on the opener's thread inside Start(): what a piece of
// state hands the new context (a copy, or shared cells) goes into a hand-over
// the piece keeps itself, keyed by new_id, which it takes on enter.
void AddStartHook(std::function<void(int new_id)> start);
// Runs fn when the running context ends, under the token, in reverse order of
// registration. Context 0's end hooks never run (its state lives for the run).
void AtEnd(std::function<void()> fn);

// Ends every window: each is cancelled at its switch point, its end hooks run,
// and its thread is joined. Called by context 0 at the end of the run (and
// answers at once when no window was opened). A WindowFailure of a window
// as it was cancelled is thrown once every window is closed; its QUIT or
// fatal error then is dropped, the run ending anyway.
void CloseAll();

// What a window takes from its opener: Put(id, value) on the opener (in a
// start hook), Take() on the new window when it first enters. Kept by the
// piece of state it belongs to, in a static that lives for the run (window
// threads may outlast statics); used under the token only.
template <typename T>
class Handover {
 public:
  void Put(int id, T value) { waiting_[id] = std::move(value); }
  // The running context's value, once; nothing when none was put for it.
  std::optional<T> Take() {
    auto it = waiting_.find(Current());
    if (it == waiting_.end()) return std::nullopt;
    std::optional<T> value(std::move(it->second));
    waiting_.erase(it);
    return value;
  }

 private:
  std::map<int, T> waiting_;
};

// The running context's own T, made on first use. A window's object is
// destroyed at its end, under the token; context 0's lives for the run, as a
// static does. Tag tells apart two pieces of state of one type.
template <typename T, typename Tag = T>
T& Own() {
  thread_local T* object = nullptr;
  if (!object) {
    object = new T();
    if (InWindow()) AtEnd([] {
      delete object;
      object = nullptr;
    });
  }
  return *object;
}

}  // namespace xb::ctx
