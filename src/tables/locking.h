// Record and file locking with timed retries (the lock retry protocol), and
// the reuse of blanked deleted records. Everything works on the current area.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// The locks the current area holds at one moment. ReleaseTaken() later gives
// up only the locks taken since: an edit that locks a record, writes and
// unlocks leaves the locks it found in place (the session's own login lock
// on its row of the users table among them). Works on the area current at
// construction; an area closed meanwhile is left alone.
class HeldLocks {
 public:
  HeldLocks();
  void ReleaseTaken();

 private:
  int area_ = 0;
  std::vector<uint32_t> records_;
  bool file_ = false;
};

// The waiting time of a session variable (PRNTF, PRNTR): 5 when it is not a number.
double WaitSeconds(const char* variable);

}  // namespace qor
