#include "xbase/memvar.h"

#include <algorithm>
#include <utility>
#include <unordered_map>

#include "xbase/contexts.h"
#include "xbase/cp852.h"

namespace xb {
namespace {

// Only the first 63 characters of a variable name count, as in the
// runtime the suite was written for (its symbol length): longer names such
// as DODMOUSEBTN and DODMOUSEBTNREV are two variables. (A memory-variable
// file keeps only ten characters of a name; see memfile.h.)
constexpr size_t kNameSignificant = 63;

struct Symbols {
  std::unordered_map<std::string, std::unique_ptr<Symbol>> map;
};

Symbols& Syms() {
  static Symbols s;
  return s;
}

// The running context's innermost and outermost scopes. A window's
// outermost scope is made on its first private and freed at its end;
// context 0's lives for the run.
thread_local PrivateScope* t_current = nullptr;
thread_local PrivateScope* t_outer = nullptr;
thread_local bool t_building_outer = false;

void DropOutermost();

PrivateScope*& Current() { return t_current; }

bool& BuildingOutermost() { return t_building_outer; }

// The outermost scope of the context, below every other scope (a scope opened
// before it existed would otherwise leave the chain empty when it ends).
PrivateScope& Outermost() {
  if (!t_outer) {
    t_building_outer = true;
    t_outer = new PrivateScope();
    t_building_outer = false;
    if (ctx::InWindow()) {
      ctx::AtEnd(DropOutermost);
    }
  }
  return *t_outer;
}

uint64_t NextCreation() {
  static uint64_t counter = 0;
  return ++counter;
}

void NoteCreation(Symbol* s) {
  if (s->privates.empty() && !s->public_value) s->created = NextCreation();
}

std::string Key(std::string_view name) {
  std::string k = Upper(name.substr(0, std::min(name.size(), kNameSignificant)));
  return k;
}

bool MaskMatch(std::string_view mask, std::string_view name) {
  // * and ? wildcards on upper-case texts.
  size_t m = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      mark = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

Symbol* Intern(std::string_view name) {
  auto& map = Syms().map;
  std::string k = Key(name);
  auto it = map.find(k);
  if (it != map.end()) return it->second.get();
  auto sym = std::make_unique<Symbol>();
  sym->name = k;
  Symbol* raw = sym.get();
  map.emplace(std::move(k), std::move(sym));
  return raw;
}

Value* FindVar(std::string_view name) {
  auto& map = Syms().map;
  auto it = map.find(Key(name));
  return it == map.end() ? nullptr : it->second->Visible();
}

Value& DeclarePublic(std::string_view name) {
  Symbol* s = Intern(name);
  if (!s->public_value) {
    NoteCreation(s);
    s->public_value = std::make_unique<Value>(false);
  }
  return *s->public_value;
}

PrivateScope::PrivateScope() {
  if (!Current() && !BuildingOutermost()) Outermost();
  prev_ = Current();
  Current() = this;
}

PrivateScope::~PrivateScope() {
  for (auto it = declared_.rbegin(); it != declared_.rend(); ++it)
    if (!(*it)->privates.empty()) (*it)->privates.pop_back();
  Current() = prev_;
}

Value& DeclarePrivate(std::string_view name) {
  if (!Current()) Outermost();
  PrivateScope* scope = Current();
  Symbol* s = Intern(name);
  if (std::find(scope->declared_.begin(), scope->declared_.end(), s) != scope->declared_.end() &&
      !s->privates.empty()) {
    *s->privates.back() = Value();
    return *s->privates.back();
  }
  NoteCreation(s);
  s->privates.push_back(std::make_shared<Value>());
  scope->declared_.push_back(s);
  return *s->privates.back();
}

Value& AssignVar(Symbol* s, Value v) {
  if (Value* var = s->Visible()) {
    *var = std::move(v);
    return *var;
  }
  Value& created = DeclarePrivate(s->name);
  created = std::move(v);
  return created;
}

Value& AssignVar(std::string_view name, Value v) { return AssignVar(Intern(name), std::move(v)); }

void ReleaseVar(std::string_view name) {
  Symbol* s = Intern(name);
  PrivateScope* scope = Current();
  if (scope) {
    auto it = std::find(scope->declared_.begin(), scope->declared_.end(), s);
    if (it != scope->declared_.end() && !s->privates.empty()) {
      s->privates.pop_back();
      scope->declared_.erase(it);
      return;
    }
  }
  if (!s->privates.empty()) {
    // A private of an outer routine: RELEASE clears it, as xBase does.
    *s->privates.back() = Value();
    return;
  }
  s->public_value.reset();
}

void ReleaseMatching(std::string_view mask, bool like) {
  PrivateScope* scope = Current();
  if (!scope) return;
  std::string m = Upper(mask);
  std::vector<std::string> names;
  for (Symbol* s : scope->declared_)
    if (MaskMatch(m, s->name) == like) names.push_back(s->name);
  for (const std::string& n : names) ReleaseVar(n);
}

std::vector<std::string> VisibleNames(std::string_view mask, bool like, bool publics, bool privates) {
  std::string m = Upper(mask);
  std::vector<std::string> out;
  for (auto& [k, s] : Syms().map) {
    bool is_private = !s->privates.empty();
    bool is_public = !is_private && s->public_value;
    if (!(is_private && privates) && !(is_public && publics)) continue;
    if (MaskMatch(m, k) == like) out.push_back(k);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> VisibleNamesByCreation(std::string_view mask, bool like) {
  std::string m = Upper(mask);
  std::vector<Symbol*> found;
  for (auto& [k, s] : Syms().map)
    if (s->Visible() && MaskMatch(m, k) == like) found.push_back(s.get());
  std::sort(found.begin(), found.end(), [](const Symbol* a, const Symbol* b) {
    return a->created != b->created ? a->created < b->created : a->name < b->name;
  });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (Symbol* s : found) out.push_back(s->name);
  return out;
}

bool IsPublic(std::string_view name) {
  auto& map = Syms().map;
  auto it = map.find(Key(name));
  return it != map.end() && it->second->privates.empty() && it->second->public_value;
}

// ---- contexts ----------------------------------------------------------------

// What a context keeps of its bindings while another is in front.
struct PrivateContexts {
  using Stacks = std::vector<std::pair<Symbol*, std::vector<std::shared_ptr<Value>>>>;
  using Cells = std::vector<std::pair<Symbol*, std::shared_ptr<Value>>>;

  struct Parked {
    Stacks stacks;
  };

  // What a window opened but not yet entered inherits, by its id.
  static ctx::Handover<Cells>& Inherited() {
    static auto* h = new ctx::Handover<Cells>;
    return *h;
  }

  // Leaving the front: the context takes its binding stacks with it.
  static void Leave() {
    Stacks& parked = ctx::Own<Parked>().stacks;
    for (auto& [k, s] : Syms().map) {
      if (s->privates.empty()) continue;
      parked.emplace_back(s.get(), std::move(s->privates));
      s->privates.clear();
    }
  }

  // Coming to the front: its stacks go back into the symbols; on its first
  // entry a window takes what it inherited as its outermost bindings.
  static void Enter() {
    // Nothing another context may have left is visible here.
    for (auto& [k, s] : Syms().map) s->privates.clear();
    Stacks& parked = ctx::Own<Parked>().stacks;
    for (auto& [s, stack] : parked) s->privates = std::move(stack);
    parked.clear();
    if (auto cells = Inherited().Take())
      for (auto& [s, cell] : *cells) s->privates.push_back(std::move(cell));
  }

  // A window opened from the running context shares the privates visible here.
  static void Start(int id) {
    Cells cells;
    for (auto& [k, s] : Syms().map)
      if (!s->privates.empty()) cells.emplace_back(s.get(), s->privates.back());
    Inherited().Put(id, std::move(cells));
  }

  static void DropOutermost() {
    // The window's bindings went with it when it left the front.
    t_outer->declared_.clear();
    delete t_outer;
    t_outer = nullptr;
    t_current = nullptr;
  }
};

namespace {

void DropOutermost() { PrivateContexts::DropOutermost(); }

const bool kContextHooks = [] {
  ctx::AddSwitchHooks(PrivateContexts::Leave, PrivateContexts::Enter, true);
  ctx::AddStartHook(PrivateContexts::Start);
  return true;
}();

}  // namespace

}  // namespace xb
