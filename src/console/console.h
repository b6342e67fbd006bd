// Setting the console up: which back end it draws to and reads from.
// Until a back end is installed the console draws into its own cells only
// (and a wait for a key finds none).
#pragma once

#include <memory>

#include "console/backend.h"

namespace xb::con {

// Installs a back end, resets the console (one 25 x 80 main window, default
// colours and cursor, empty keyboard buffer and bindings) and repaints. The
// console owns the back end from here on.
void InstallBackend(std::unique_ptr<Backend> backend);
// The installed back end, or nullptr.
Backend* CurrentBackend();
// Resets as InstallBackend does, keeping the back end (for tests).
void ResetConsole();
// Uninstalls (and destroys) the back end, e.g. to give the terminal back.
void ShutdownConsole();

// The real program's start: installs the ncurses back end on the process's
// terminal and sees that the terminal is given back at exit and on the
// signals that end the program. False when there is no terminal.
bool UseTerminal();

}  // namespace xb::con
