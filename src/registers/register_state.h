// State that both register engines share through the thread that runs them:
// which engine is running (a form register or a line register) and how the
// last register ended (the exit code). Registered by name: SETNFORM,
// GETNFORM, SETEXIT, GETEXIT.
#pragma once

namespace qor {

// Exit codes of a register run.
enum RegisterExit : int {
  kExitEnd = 0,        // "Zakończ"
  kExitEscape = 1,     // Esc, or broken off
  kExitOtherReg = 2,   // left for another register of the group
  kExitGroupStart = 3  // set by the group runner before it starts a register
};

// GETNFORM: true while a form register is the running engine, false while a
// line register is.
bool GetNForm() noexcept;
// SETNFORM: sets the flag and returns the former value.
bool SetNForm(bool form) noexcept;

// GETEXIT and SETEXIT. A code outside 0-3 shows "Błędny parametr", leaves
// the code as it was and answers false.
int GetExit() noexcept;
bool SetExit(int code);

}  // namespace qor
