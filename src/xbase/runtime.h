// Start and end of a run: init procedures (error set-up, initialisers of
// remembered values) run before the main body, exit procedures at every
// orderly end, QUIT and the exit code (ERRORLEVEL).
//
// RunProgram is the one entry: the real main() and tests that run the whole
// program headless both call it. It lets no exception escape; the process
// is never ended from inside.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>

namespace xb {

// Registers a procedure to run before the body (INIT PROCEDURE) or at the end
// (EXIT PROCEDURE). Lower order runs first; equal orders run in registration
// order. Registration is done at start by static registrars.
void RegisterInit(std::string name, std::function<void()> fn, int order = 0);
void RegisterExit(std::string name, std::function<void()> fn, int order = 0);

struct InitRegistrar {
  InitRegistrar(const char* name, std::function<void()> fn, int order = 0) { RegisterInit(name, std::move(fn), order); }
};
struct ExitRegistrar {
  ExitRegistrar(const char* name, std::function<void()> fn, int order = 0) { RegisterExit(name, std::move(fn), order); }
};

// Runs the init procedures, the body, then the exit procedures (also after
// QUIT, BREAK or an unhandled error in the body; each exit procedure runs
// once per run, and a QUIT inside one ends only that one). Register windows
// still open are closed before the exit procedures (xb::ctx::CloseAll); a
// QUIT or unhandled error in a window ends the body as one in the body does.
// The tables still open are written and closed after the exit procedures,
// where no error handler is asked: what fails there goes to standard error
// (ReportWithoutHandler). An exception the runtime did not raise itself ends
// the part of the run it left (an init procedure and the body, a window,
// an exit procedure, the final close) as an unhandled error does, told on
// standard error as an internal error naming that part; the parts after it
// run. Returns the exit code: the ERRORLEVEL set, or the code QUIT carried;
// 1 after an unhandled error or such an exception when no ERRORLEVEL was
// set; and 1 in place of 0 when ReportWithoutHandler was called during the
// run.
//
// From the start of a run on, a write past the file size limit or into a
// pipe whose reader has gone fails (EFBIG, EPIPE) instead of ending the
// process by SIGXFSZ or SIGPIPE; the programs the process starts still get
// the default of both signals. A standard input, output or error the
// process was started without is given /dev/null, so that no file the run
// opens takes its descriptor.
int RunProgram(const std::function<void()>& body);

// A failure no error handler could be asked about (a table that could not
// be written as it was closed at the end of the run, at a window's end or
// in a destructor): text goes to standard error as "qoradm: text", and the
// run does not end with exit status 0 (see RunProgram).
void ReportWithoutHandler(const std::string& text);

// What an exception the runtime did not raise says of itself (what() of a
// std::exception), for its report as an internal error.
std::string ForeignExceptionText(const std::exception_ptr& thrown);

// QUIT: throws QuitSignal carrying the current ERRORLEVEL.
[[noreturn]] void Quit();

// ERRORLEVEL(): gets; SetErrorLevel returns the previous value.
int ErrorLevel() noexcept;
int SetErrorLevel(int code) noexcept;

// Whether RunProgram is running (its body or its procedures).
bool ProgramRunning() noexcept;

// Ending on a signal (hang-up, terminate). The handlers EndOnSignals puts in
// place only note the signal and write a byte to a pipe that key waits watch;
// a key wait then calls EndIfAsked, which ends the body as QUIT does, with
// ERRORLEVEL 128 + the signal, so that the exit procedures do the end of work
// that needs no answer. While they run, key waits do not wait (EndAsked() is
// the signal then). A second signal of the kind changes nothing.
void EndOnSignals(std::initializer_list<int> signals);
// What the handler does (async-signal-safe); also called when the terminal
// is found gone.
void AskToEnd(int sig) noexcept;
// The signal that asked the run to end; 0 when none.
int EndAsked() noexcept;
// Readable once an end was asked; -1 before EndOnSignals.
int EndWakeFd() noexcept;
// Throws QuitSignal when an end was asked and the body runs; else nothing.
void EndIfAsked();

}  // namespace xb
