// Whether a launcher's session is alive: the launcher holds a lock on a file
// named by its session flag, in the registry's directory, for as long as it
// runs (the lock goes with the process, however it ends). Another program of
// the host asks whether that lock is held.
#pragma once

#include <string_view>

namespace plat {

// Takes the session of flag for this process (releasing one held before);
// false when the file cannot be made or another process holds it.
bool HoldLauncherSession(std::string_view flag);
void ReleaseLauncherSession();
// Whether some process (this one included) holds the session of flag.
bool LauncherSessionAlive(std::string_view flag);

}  // namespace plat
