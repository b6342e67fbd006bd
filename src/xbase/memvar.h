// Memory variables: PUBLIC variables and PRIVATE variables in frames.
//
// Every name is interned once as a Symbol (upper case, the first 63
// characters significant). A symbol keeps a stack of its private
// bindings and its public binding, so looking a variable up is a pointer
// walk, not a hash lookup, once an expression has interned its names.
// A function opens a PrivateScope; privates declared while it lives are
// released when it ends, so callees see their caller's privates and a new
// private of the same name shadows an outer one.
//
// Register windows (contexts.h): publics are shared by every context; each
// context has its own private frames. The symbols hold the binding stacks of
// the context in front; a context that leaves the front takes its stacks
// with it and puts them back when it comes to the front again. A window
// starts with the privates visible where it was opened as its outermost
// bindings: the same cells as its opener's, so one variable shared by both,
// living while either still has it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace xb {

struct Symbol {
  std::string name;  // upper case
  // The running context's private bindings, innermost last. Each binding is
  // a heap cell so that references (@var) to it stay valid while it lives;
  // a cell is shared by a window and its opener when the window inherited it.
  std::vector<std::shared_ptr<Value>> privates;
  std::unique_ptr<Value> public_value;  // null when no public of this name
  // When the variable came into being (a binding created while the symbol
  // had none): SAVE writes variables in this order.
  uint64_t created = 0;

  // The visible variable: the innermost private, else the public, else nullptr.
  Value* Visible() noexcept {
    if (!privates.empty()) return privates.back().get();
    return public_value.get();
  }
};

// The symbol for name (case ignored); created on first use, lives for the run.
Symbol* Intern(std::string_view name);

// The visible variable of that name, or nullptr ("when one is visible").
Value* FindVar(std::string_view name);

// PUBLIC name: creates the public (initialised to .F. as xBase does) unless
// one exists; returns it. Has no effect on a visible private of the same name.
Value& DeclarePublic(std::string_view name);

// PRIVATE name in the current (innermost) scope; initialised to NIL. A second
// declaration in the same scope reuses the binding.
Value& DeclarePrivate(std::string_view name);

// Assignment to a name: the visible variable, or a new private in the current
// scope when none is visible.
Value& AssignVar(std::string_view name, Value v);
Value& AssignVar(Symbol* sym, Value v);

// Releases a variable (RELEASE name): the visible private of the current scope
// or the public is removed.
void ReleaseVar(std::string_view name);

// RELEASE ALL [LIKE | EXCEPT mask]: releases the privates of the current
// scope whose names match (like) or do not match (!like) the mask; the
// callers' privates and publics stay.
void ReleaseMatching(std::string_view mask, bool like = true);

// A frame of privates; each context's outermost frame exists from its start.
// Not copyable.
class PrivateScope {
 public:
  PrivateScope();
  ~PrivateScope();
  PrivateScope(const PrivateScope&) = delete;
  PrivateScope& operator=(const PrivateScope&) = delete;

 private:
  friend Value& DeclarePrivate(std::string_view);
  friend void ReleaseVar(std::string_view);
  friend void ReleaseMatching(std::string_view, bool);
  friend struct PrivateContexts;
  PrivateScope* prev_;
  std::vector<Symbol*> declared_;
};

// Names of visible variables matching a mask (* and ? wildcards, case
// ignored); like == true gives matches, false gives non-matches
// (SAVE ALL LIKE / ALL EXCEPT). publics/privates choose which kinds.
std::vector<std::string> VisibleNames(std::string_view mask = "*", bool like = true,
                                      bool publics = true, bool privates = true);

// The same names in the order the variables were created (SAVE TO writes
// them so, and RESTORE creates them in file order).
std::vector<std::string> VisibleNamesByCreation(std::string_view mask = "*", bool like = true);

// Whether the visible variable of that name is public.
bool IsPublic(std::string_view name);

}  // namespace xb
