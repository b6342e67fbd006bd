/*
 * Gives the register engines one fixed name per engine variable and reads, assigns or declares the
 * private variable visible under that name. Each Name indexes both the text table and the cached
 * symbol table, so the two must stay in step. Reads go through Find, writes through Set, and
 * Declare makes a new private.
 */
#include "registers/register_vars.h"

#include <array>
#include <cmath>

#include "xbase/contexts.h"
#include "xbase/error.h"
#include "xbase/memvar.h"

namespace qor::rv {
namespace {

// Kept in the exact order of the Name enum, since NameOf and Sym index this table by the enum
// value.
constexpr std::array<const char*, kNameCount> kNames = {
    "X_WP", "X_KP", "X_WK", "X_KK", "SELS", "S_F", "E_F", "NT", "RECAL", "FUNC_C", "X_LIN", "EWGRHELP",
    "MW_K", "PR", "IL_REK", "X_IL", "X_WKL", "PEL_STR", "POD_S1", "POD_S2", "WS_WYS", "F", "MW_POCZ", "MW_ODST",
    "WSK_REPL", "WSK_KON", "AM_P", "AM_K",
    "FUN_U", "F_RAM", "NAGL", "MEN", "FL_SZ", "LEN_S", "X_KI", "X_WI", "EKR90", "ZM_S", "ZN", "WYJ", "N_WEJ",
    "DOPI", "PGDN", "PGUP", "PGDNUP", "SZUK", "FUNSPECX", "GO_TOP", "PODTAB", "UPPER", "ZM_SS",
    "NUREK", "EKR_PW", "NBR", "NRR", "BLAD",
};

xb::Symbol* Sym(Name n) {
  // Built on the first call for any name: every name is interned at once and the symbols are
  // cached for the program.
  static std::array<xb::Symbol*, kNameCount> syms = [] {
    std::array<xb::Symbol*, kNameCount> s{};
    for (int i = 0; i < kNameCount; ++i) s[i] = xb::Intern(kNames[i]);
    return s;
  }();
  return syms[n];
}

}  // namespace

const char* NameOf(Name n) noexcept { return kNames[n]; }

xb::Value* Find(Name n) noexcept { return Sym(n)->Visible(); }
bool Exists(Name n) noexcept { return Find(n) != nullptr; }

// A missing variable gets the runtime error's substituted value, stored in a scratch slot owned by
// the context so the returned reference stays valid; each failed call overwrites it.
xb::Value& Var(Name n) {
  if (xb::Value* v = Find(n)) return *v;
  struct Scratch {
    xb::Value v;
  };
  xb::Value& scratch = xb::ctx::Own<Scratch>().v;
  scratch = xb::RaiseSubstitute(xb::EG_NOVAR, 1003, "Variable does not exist", kNames[n], {xb::Value(kNames[n])});
  return scratch;
}

int Int(Name n) {
  const xb::Value& v = Var(n);
  // Truncates toward zero and clamps to ±1e9 before the cast, so a huge number cannot overflow
  // int: 2.7 gives 2, -2.7 gives -2, 5e12 gives 1000000000.
  if (!v.IsNumber() || std::isnan(v.AsNumber())) return 0;
  double d = v.AsNumber();
  if (d > 1e9) return 1000000000;
  if (d < -1e9) return -1000000000;
  return static_cast<int>(d);
}

bool Logical(Name n) { return Var(n).AsLogical(); }
std::string Text(Name n) { return Var(n).AsText(); }

void Set(Name n, xb::Value v) { xb::AssignVar(Sym(n), std::move(v)); }

xb::Value& Declare(Name n, xb::Value v) {
  xb::Value& slot = xb::DeclarePrivate(kNames[n]);
  slot = std::move(v);
  return slot;
}

}  // namespace qor::rv
