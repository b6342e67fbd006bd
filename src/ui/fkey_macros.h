// Function-key macros: each of F2 to F12 may type a text, or the result of a
// code-block text ("{|| DTOC(DATE())}"). The public arrays TKLAWSTRING (the
// texts), TKLAWBLOCK (the compiled blocks) and TKLAWEVAL (the blocks bound to
// the keys) hold 12 slots, slot n standing for Fn (slot 1 unused); the texts
// are kept per module in the variables file PATHDEF() (DEFMEM2 .. DEFMEM12)
// in the current directory.
//
// Every function is also registered by its own name.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

inline constexpr int kMacroSlots = 12;

// The key code of slot n (2..12): F2..F10 are -1..-9, F11 -40, F12 -41.
int MacroKey(int slot);

// Creates TKLAWSTRING and TKLAWBLOCK (12 NILs) and TKLAWEVAL (slot 1 NIL,
// slot n a block typing the result of TKLAWBLOCK[n]) as publics.
void CreateMacroVariables();

// READTKLAW / SAVETKLAW: the file defaults to PATHDEF(). A damaged file
// leaves every macro empty. SAVETKLAW answers whether the file was written.
void ReadTKlaw(const xb::Value& file = {});
bool SaveTKlaw(const xb::Value& file = {});
// CMPTKLAW: compiles slot n of TKLAWSTRING into TKLAWBLOCK.
void CmpTKlaw(int n);
// CZYT_DEF_KLAW / ZER_DEF_KLAW: binds F2..F12 to TKLAWEVAL / removes the bindings.
void CzytDefKlaw();
void ZerDefKlaw();
// DEFF: the macro editor.
void Deff();

}  // namespace qor
