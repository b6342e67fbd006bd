// Child programs with their standard input, output and error on pipes, as
// the suite's launcher starts the modules. A program is started from an
// argument vector (posix_spawn), never through a shell, so nothing in a
// command line can run anything but the program it names. The one
// exception is RunShellCommand below: a console item of the menu script is a
// command text the installation's administrator wrote for the shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

struct ChildProcess {
  pid_t pid = -1;
  int in = -1;   // the child's standard input (we write)
  int out = -1;  // its standard output (we read)
  int err = -1;  // its standard error (we read)
};

// Splits a command line the way Windows programs read theirs: blanks
// separate arguments, double quotes group (and are removed), a backslash
// before a quote makes it a plain quote.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Starts argv[0] (found on PATH when it names no directory) with three
// pipes. False, with *error set, when it cannot be started.
bool SpawnWithPipes(const std::vector<std::string>& argv, ChildProcess* child, std::string* error);

// Writes the whole text to the child's standard input; 0, or the errno of
// the failure (EPIPE when the child has ended: no signal ends this program).
int WriteToChild(ChildProcess& child, std::string_view text);

// Whether the child has ended (reaped; *status gets the wait status), without waiting.
bool ChildEnded(ChildProcess& child, int* status);

// Reads and drops what the child wrote on its output and error so far
// (a child that writes to a pipe nobody reads would stop).
void DrainChild(ChildProcess& child);

// Closes the three pipes.
void CloseChild(ChildProcess& child);

// Waits until the child ends (true: reaped, *status gets the wait status)
// or is stopped (false: it stays a child, to be continued), reading and
// dropping what it writes on its output and error meanwhile. While it
// waits, the keyboard's interrupt, quit and stop signals are the child's
// alone.
bool WaitChildEndOrStop(ChildProcess& child, int* status);

}  // namespace plat

namespace plat {

// Runs argv (found on PATH when it names no directory) in directory dir (the
// current one when empty) on this terminal and waits for it. The exit status,
// or -1 when it could not be started. While it runs, the keyboard's interrupt
// and quit signals are the child's alone (this program ignores them). env:
// variables set for the child only.
int RunAndWait(const std::vector<std::string>& argv, const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& env = {});

// A command text run by /bin/sh -c in dir, as RunAndWait runs a program:
// the text is the shell's to read (redirections, several commands). Only for
// commands the installation itself holds, never for text a user typed into
// the program.
int RunShellCommand(const std::string& command, const std::string& dir);

// The user's own shell ($SHELL, else /bin/sh), interactive, in the current
// directory, with the command EXIT ending it as exit does (the word DOS
// users type): bash reads it from an rc file given with --rcfile that first
// reads the user's ~/.bashrc; other shells from the file named by ENV, which
// first reads the user's own ENV file. The exit status, or -1.
int RunUserShell();

}  // namespace plat
