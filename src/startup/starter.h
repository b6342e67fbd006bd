// The suite's start routine STARTER and the login hand-off (UZYTKOWNIK,
// ADMIPASS), the starter's copy of the session user, the console window's
// stored position and font, and the 64-bit check. Every function is also
// registered by its own name.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// CHECKREG(): 1 when this program runs as a 32-bit process on a 64-bit
// machine, 2 otherwise. GETARCHOS(): the answer, 0 before the first check.
int CheckReg();
int GetArchOs();

}  // namespace qor
