// The suite's start routine STARTER and the login hand-off (UZYTKOWNIK,
// ADMIPASS), the starter's copy of the session user, the console window's
// stored position and font (a WindowProperty of seven elements: left x, top
// y, font name, height, width, weight, quality, kept as ValueText under
// HKLM\SOFTWARE\ZIREZER\WINDOWS\<title>; a terminal has no window position
// or font, so they are kept as stored and change nothing), and the 64-bit
// check. Every function is also registered by its own name.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// STARTER(nSystem, cMode, cKeys): true when the caller's loop runs its menu
// once more. In any mode but "M" that is the first call only, and only when
// its login succeeded.
bool Starter(const xb::Value& system, const xb::Value& mode, const xb::Value& keys);
// UZYTKOWNIK(lChange, nSystem, cMode, cIdent, cPassword): the login for a system.
bool Uzytkownik(bool change, const xb::Value& system, const xb::Value& mode, const xb::Value& ident,
                const xb::Value& password);
// ADMIPASS(): false (no dialog needed) when user " 0" without a password
// became the session user.
bool AdmiPass();
// SETUSERH / POZIOM_UPR: the starter's copy of the session user.
xb::Value SetUserH(const xb::Value& user);
int PoziomUpr(const xb::Value& system);
// SETWINPROPERTY / GETWINPROPERTY under the name (default: the title).
bool SetWinProperty(const xb::Value& name);
xb::Value GetWinProperty(const xb::Value& name);
// CHECKREG(): 1 when this program runs as a 32-bit process on a 64-bit
// machine, 2 otherwise. GETARCHOS(): the answer, 0 before the first check.
int CheckReg();
int GetArchOs();
// The personal menu file of the user logged in by UZYTKOWNIK.
const std::string& PersonalMenuFile();
// KBDSLEEP: waits the seconds, taking and dropping keys.
void KbdSleep(const xb::Value& seconds);

}  // namespace qor
