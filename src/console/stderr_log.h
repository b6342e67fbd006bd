// Standard error while the screen is drawn. Whatever a library or a program
// started without handing it the terminal writes to standard error would
// land in the middle of the screen; while the screen is up, descriptor 2
// goes to a log file instead, and it is given back whenever the terminal is
// (a shell or a console program run on it, the end of the screen).
#pragma once

#include <string>

namespace xb::con {

// The log's name, in the working directory (beside ERRORS.TXT).
inline constexpr const char* kStderrLogName = "STDERR.LOG";

// Points descriptor 2 at the log, appended: kStderrLogName in the working
// directory, or /dev/null when that cannot be opened. Does nothing when
// descriptor 2 is not a terminal (already a file or a pipe) or is diverted.
void DivertStderr();
// Gives descriptor 2 back what it was. A log this call's diversion created
// and nothing was written to is removed.
void RestoreStderr();
// RestoreStderr for a handler of a signal that ends the program: only calls
// that are safe there (no allocation, no stdio).
void RestoreStderrInSignal() noexcept;
// The file descriptor 2 goes to while diverted; "" when it is not.
std::string DivertedStderrPath();

}  // namespace xb::con
