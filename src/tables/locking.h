// Record and file locking with timed retries (the lock retry protocol), and
// the reuse of blanked deleted records. Everything works on the current area.
#pragma once

#include <functional>
#include <string>

namespace qor {

// LOOPTIMEOUTED: tries, and while refused counts `seconds` down on the
// bottom line by half seconds (Esc gives up); when the time is over and ask
// is set, asks whether to try again. Answers the last try's result.
bool LoopTimeouted(const std::function<bool()>& attempt, const std::string& wait_text, double seconds,
                   bool ask, const std::string& failure_text);

bool LockFile(bool ask);
bool LockRec(bool ask, bool refuse_deleted, bool keep_others);
bool AddRec(bool ask, bool keep_others);
bool AddRecAll(bool ask, bool keep_others);
bool RemoveRec(bool ask, bool refuse_deleted, bool keep_others);
void CzyscRek();

// The waiting time of a session variable (PRNTF, PRNTR): 5 when it is not a number.
double WaitSeconds(const char* variable);

}  // namespace qor
