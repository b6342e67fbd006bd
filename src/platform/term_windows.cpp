/*
 * Keeps each window's menu bar and the last chosen menu item beside the context layer, which
 * itself holds the windows, their order, their titles and the front one. All menu and last-id
 * access goes through one mutex inside a heap State that is never destroyed. Window numbers are
 * worked out on each call from the position in ctx::Windows(), so they shift when an earlier
 * window closes. A menu attached to the running window is dropped when that context ends.
 */
#include "platform/term_windows.h"

#include <map>
#include <mutex>

#include "xbase/contexts.h"

namespace plat {
namespace {

namespace ctx = xb::ctx;

struct State {
  std::mutex mu;
  std::map<int, int> menus;  // window id -> its menu bar
  int last_menu_id = 0;
};

State& S() {
  static State* s = new State;  // window threads may outlast statics
  return *s;
}

// An id is open only while ctx::Windows() lists it; 0 and negative ids are turned away before the
// scan.
bool Open(int id) { return id > 0 && TermWindowNumber(id) > 0; }

}  // namespace

int OpenTermWindow(std::string_view title, std::function<void()> body) {
  return ctx::Start(std::string(title), std::move(body));
}

bool CloseTermWindow(int id) {
  if (!Open(id)) return false;
  std::lock_guard<std::mutex> g(S().mu);
  S().menus.erase(id);
  return true;
}

int FindTermWindow(std::string_view title) { return ctx::FindByTitle(std::string(title)); }

bool BringTermWindowToFront(int id) { return ctx::RequestFront(id); }

int FrontTermWindow() { return ctx::Current(); }

// With ctx::Windows() giving {3, 5, 8}, id 5 answers 2 and id 4 answers 0.
int TermWindowNumber(int id) {
  const std::vector<int> ids = ctx::Windows();
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == id) return static_cast<int>(i) + 1;
  return 0;
}

std::vector<TermWindow> TermWindows() {
  std::vector<TermWindow> out;
  // Ids and titles are taken before the lock; menus are filled in under it, and a window without
  // one keeps 0.
  for (int id : ctx::Windows()) out.push_back({id, ctx::Title(id), 0});
  std::lock_guard<std::mutex> g(S().mu);
  for (TermWindow& w : out) {
    auto it = S().menus.find(w.id);
    if (it != S().menus.end()) w.menu = it->second;
  }
  return out;
}

bool AttachTermMenu(int window, int menu) {
  if (!Open(window)) return false;
  bool first;
  {
    std::lock_guard<std::mutex> g(S().mu);
    // Tested under the lock, so only the first attach while the window runs registers the end
    // hook.
    first = !S().menus.contains(window);
    S().menus[window] = menu;
  }
  // A window's menu goes with it.
  if (first && window == ctx::Current()) ctx::AtEnd([window] {
      std::lock_guard<std::mutex> g(S().mu);
      S().menus.erase(window);
    });
  return true;
}

int TermWindowMenu(int window) {
  std::lock_guard<std::mutex> g(S().mu);
  auto it = S().menus.find(window);
  return it == S().menus.end() ? 0 : it->second;
}

int MenuEvent(int item_id) {
  std::lock_guard<std::mutex> g(S().mu);
  S().last_menu_id = item_id;
  return kMenuEventKey;
}

int LastMenuId() {
  std::lock_guard<std::mutex> g(S().mu);
  return S().last_menu_id;
}

void ResetTermWindows() {
  std::lock_guard<std::mutex> g(S().mu);
  S().menus.clear();
  S().last_menu_id = 0;
}

}  // namespace plat
