#include "platform/term_windows.h"

#include <algorithm>
#include <mutex>

namespace plat {
namespace {

struct State {
  std::mutex mu;
  std::vector<TermWindow> open;
  std::vector<int> fronts;  // the windows brought to the front, latest last
  int next_id = 1;
  int last_menu_id = 0;
};

State& S() {
  static State s;
  return s;
}

TermWindow* Find(State& s, int id) {
  for (TermWindow& w : s.open)
    if (w.id == id) return &w;
  return nullptr;
}

}  // namespace

int OpenTermWindow(std::string_view title) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  s.open.push_back({s.next_id, std::string(title), 0});
  return s.next_id++;
}

bool CloseTermWindow(int id) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  auto it = std::find_if(s.open.begin(), s.open.end(), [&](const TermWindow& w) { return w.id == id; });
  if (it == s.open.end()) return false;
  s.open.erase(it);
  std::erase(s.fronts, id);
  return true;
}

int FindTermWindow(std::string_view title) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  for (const TermWindow& w : s.open)
    if (w.title == title) return w.id;
  return 0;
}

bool BringTermWindowToFront(int id) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  if (id != 0 && !Find(s, id)) return false;
  std::erase(s.fronts, id);
  if (id != 0) s.fronts.push_back(id);
  return true;
}

int FrontTermWindow() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  return s.fronts.empty() ? 0 : s.fronts.back();
}

std::vector<TermWindow> TermWindows() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  return s.open;
}

bool AttachTermMenu(int window, int menu) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  TermWindow* w = Find(s, window);
  if (!w) return false;
  w->menu = menu;
  return true;
}

int TermWindowMenu(int window) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  const TermWindow* w = Find(s, window);
  return w ? w->menu : 0;
}

int MenuEvent(int item_id) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  s.last_menu_id = item_id;
  return kMenuEventKey;
}

int LastMenuId() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  return s.last_menu_id;
}

void ResetTermWindows() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  s.open.clear();
  s.fronts.clear();
  s.next_id = 1;
  s.last_menu_id = 0;
}

}  // namespace plat
