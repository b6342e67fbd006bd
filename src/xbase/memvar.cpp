#include "xbase/memvar.h"

#include <algorithm>
#include <unordered_map>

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

PrivateScope*& Current() {
  static PrivateScope* current = nullptr;
  return current;
}

bool& BuildingOutermost() {
  static bool building = false;
  return building;
}

// The outermost scope of the run, below every other scope (a scope opened
// before it existed would otherwise leave the chain empty when it ends).
// Intentionally never freed.
PrivateScope& Outermost() {
  static PrivateScope* outer = [] {
    BuildingOutermost() = true;
    auto* p = new PrivateScope();
    BuildingOutermost() = false;
    return p;
  }();
  return *outer;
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
  s->privates.push_back(std::make_unique<Value>());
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

}  // namespace xb
