// Setting the console up: which back end it draws to and reads from.
// Until a back end is installed the console draws into its own cells only
// (and a wait for a key finds none).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Around a program run on this terminal (a command, a shell): Suspend gives
// the terminal back as it was before the console took it, cleared when asked
// and with text (code page 852, "\n" between lines) written on it; false when
// nothing was handed over (no back end, or one that is not a terminal: the
// console's own screen stands for the terminal then). PauseForKey writes
// text on the handed-over terminal and waits for one key. Resume takes the
// terminal back and draws the whole screen as the console holds it.
bool SuspendTerminal(bool clear = false, std::string_view text = {});
void PauseForKey(std::string_view text);
void ResumeTerminal();

// The real program's start: installs the ncurses back end on the process's
// terminal and sees that the terminal is given back at exit and on the
// signals that end the program. False when there is no terminal.
bool UseTerminal();

// As UseTerminal, saying why the terminal cannot be used.
enum class TerminalStart {
  kReady,
  kNoTerminal,          // no TERM, or nothing to read keys from
  kNoCursorAddressing,  // a terminal that only prints lines (TERM=dumb and the like)
};
TerminalStart StartTerminal();

// Before the first screen: while the terminal is smaller than rows x cols,
// shows the lines of text(rows_now, cols_now) (code page 852, folded to the
// width) and waits for it to grow. True once it is large enough, false when
// Esc is pressed while waiting.
bool WaitForTerminalSize(int rows, int cols,
                         const std::function<std::vector<std::string>(int rows_now, int cols_now)>& text);

}  // namespace xb::con
