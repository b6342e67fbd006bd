// The rights queries over the session user: levels per system and print rights.
#include "users/session_user.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Character n (from 1) of an element of a user record, 0 when none.
char CharAt(const Value& u, int element, long n) {
  // The element index is 1-based; a user that is not an array, or has fewer elements, yields no
  // element.
  const Value* v = u.IsArray() && u.Len() >= static_cast<size_t>(element) ? u.At(static_cast<size_t>(element)) : nullptr;
  // A missing or non-text element, n below 1, or n past the end gives 0, so rights "0123" with n 5
  // gives 0.
  if (!v || !v->IsText() || n < 1 || static_cast<size_t>(n) > v->AsText().size()) return 0;
  return v->AsText()[static_cast<size_t>(n) - 1];
}

}  // namespace

int LevelIn(const Value& user, const Value& system) {
  if (!system.IsNumber()) return 6;
  char c = CharAt(user, kUserRights, static_cast<long>(system.AsNumber()));
  // Any digit character gives its value, and anything else gives 6; system 0, the starting
  // CurrentSystem, reads as 6 because CharAt returns 0.
  return c >= '0' && c <= '9' ? c - '0' : 6;
}

int ModLevel(const Value& system) { return LevelIn(SessionUser(), system); }

int UserLevel() { return ModLevel(Value(CurrentSystem())); }

bool UserRight(int level) {
  // Level 6 never passes, whatever level is asked; a current level of 2 passes for level 3 and
  // fails for level 1.
  int current = UserLevel();
  return current < 6 && current <= level;
}

bool WydLevel(int position) { return CharAt(SessionUser(), kUserPrintRights, position) == '1'; }

namespace {

// USER_EMI reads position CurrentSystem + 13, the documents' print right, and a non-numeric
// argument makes USER_RIGHT and H_WYDLEVEL false.
const xb::FunctionRegistrar kRegistrar(
    {
        {"H_MODLEVEL", [](Args& a) { return Value(ModLevel(a[0])); }},
        {"USER_LEVEL", [](Args&) { return Value(UserLevel()); }},
        {"USER_RIGHT",
         [](Args& a) { return Value(a[0].IsNumber() && UserRight(static_cast<int>(a[0].AsNumber()))); }},
        {"H_WYDLEVEL",
         [](Args& a) { return Value(a[0].IsNumber() && WydLevel(static_cast<int>(a[0].AsNumber()))); }},
        {"USER_WYDR", [](Args&) { return Value(WydLevel(CurrentSystem())); }},
        {"USER_EMI", [](Args&) { return Value(WydLevel(CurrentSystem() + 13)); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
