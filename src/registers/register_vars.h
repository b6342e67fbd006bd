// The private variables of the register engines by name.
//
// A line register hands its whole state to the functions it calls in
// private variables (the RegisterContext): the callbacks, the hooks and the
// expression texts of a register read and assign them by name, and the
// engine itself reads them back after every call. The engine reaches them
// here: each name is interned once and read as the variable visible now, so
// the engine functions called by name from a callback or a key work on the
// innermost register, as the callbacks see it.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor::rv {

enum Name : int {
  // RegisterContext, in the order the engine declares it.
  X_WP, X_KP, X_WK, X_KK, SELS, S_F, E_F, NT, RECAL, FUNC_C, X_LIN, EWGRHELP,
  MW_K, PR, IL_REK, X_IL, X_WKL, PEL_STR, POD_S1, POD_S2, WS_WYS, F, MW_POCZ, MW_ODST,
  WSK_REPL, WSK_KON, AM_P, AM_K,
  // The lookup table's own.
  FUN_U, F_RAM, NAGL, MEN, FL_SZ, LEN_S, X_KI, X_WI, EKR90, ZM_S, ZN, WYJ, N_WEJ,
  // Switches an owner declares; tested for existence or type only.
  DOPI, PGDN, PGUP, PGDNUP, SZUK, FUNSPECX, GO_TOP, PODTAB, UPPER, ZM_SS,
  // Variables single commands declare.
  NUREK, EKR_PW, NBR, NRR, BLAD,
  kNameCount
};

const char* NameOf(Name n) noexcept;

// The visible variable, or nullptr when there is none.
xb::Value* Find(Name n) noexcept;
bool Exists(Name n) noexcept;
// The visible variable; a missing one raises the runtime's "variable does
// not exist" error (a substituted value is kept in a scratch variable).
xb::Value& Var(Name n);
// Its value as a whole number (0 when not a number), a logical, a text ("").
int Int(Name n);
bool Logical(Name n);
std::string Text(Name n);
// Assignment: the visible variable, else a new private of the current scope.
void Set(Name n, xb::Value v);
// PRIVATE in the current scope.
xb::Value& Declare(Name n, xb::Value v = {});

}  // namespace qor::rv
