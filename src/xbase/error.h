// Runtime errors: the error object, the handler block installed with
// ERRORBLOCK, raising at the fault site, BREAK and guarded execution.
//
// Raising asks the handler block. It may substitute a value (returned by
// Raise), ask for a retry (Raise returns RaiseOutcome::kRetry for the caller
// to try again), answer false for the default (kDefault: the caller takes its
// default action, e.g. an open that fails with NETERR() set), or leave through
// BREAK, which throws BreakSignal to the nearest guard. With no handler
// installed an error throws UnhandledError, which Guard() also catches.
// Nothing here ends in a C++ crash.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "xbase/value.h"

namespace xb {

// The runtime's generic error codes (genCode).
enum GenCode : int {
  EG_ARG = 1,
  EG_BOUND = 2,
  EG_STROVERFLOW = 3,
  EG_NUMOVERFLOW = 4,
  EG_ZERODIV = 5,
  EG_NUMERR = 6,
  EG_SYNTAX = 7,
  EG_COMPLEXITY = 8,
  EG_MEM = 11,
  EG_NOFUNC = 12,
  EG_NOMETHOD = 13,
  EG_NOVAR = 14,
  EG_NOALIAS = 15,
  EG_NOVARMETHOD = 16,
  EG_BADALIAS = 17,
  EG_DUPALIAS = 18,
  EG_CREATE = 20,
  EG_OPEN = 21,
  EG_CLOSE = 22,
  EG_READ = 23,
  EG_WRITE = 24,
  EG_PRINT = 25,
  EG_UNSUPPORTED = 30,
  EG_LIMIT = 31,
  EG_CORRUPTION = 32,
  EG_DATATYPE = 33,
  EG_DATAWIDTH = 34,
  EG_NOTABLE = 35,
  EG_NOORDER = 36,
  EG_SHARED = 37,
  EG_UNLOCKED = 38,
  EG_READONLY = 39,
  EG_APPENDLOCK = 40,
  EG_LOCK = 41,
};

enum Severity : int { ES_WHOCARES = 0, ES_WARNING = 1, ES_ERROR = 2, ES_CATASTROPHIC = 3 };

// The error object (VALTYPE "O", class "ERROR"); its fields are reachable from
// code blocks as e:genCode, e:description and so on.
struct ErrorObject : Object {
  int severity = ES_ERROR;
  int genCode = 0;
  std::string subSystem = "BASE";
  int subCode = 0;
  int osCode = 0;
  std::string filename;
  std::string operation;
  std::string description;
  Value args;  // array of the operands, or NIL
  bool canRetry = false;
  bool canDefault = false;
  bool canSubstitute = false;
  int tries = 0;
  Value cargo;

  std::string ClassName() const override { return "ERROR"; }
  Value Send(std::string_view message, Args& args) override;
  bool GcTrace(GcVisitor& v) const override;
  void GcRelease(GcBag& bag) override;
};
using ErrorRef = std::shared_ptr<ErrorObject>;

ErrorRef MakeError(int genCode, int subCode, std::string description,
                   std::string operation = {}, std::string subSystem = "BASE");

// What the handler said.
enum class RaiseOutcome { kSubstitute, kRetry, kDefault };
struct RaiseResult {
  RaiseOutcome outcome = RaiseOutcome::kSubstitute;
  Value value;  // the substituted value (kSubstitute)
};

// Asks the installed handler about err. Returns what it said; throws
// BreakSignal when the handler breaks out, UnhandledError when none is
// installed, or when errors nest inside the handler itself beyond a few
// levels (a handler that fails would otherwise call itself without end).
RaiseResult Raise(const ErrorRef& err);

// For file faults (open, create, read, write): raises with the file name and
// the operating system's error number (Windows numbering, see files.h),
// retry and default allowed. Returns what the handler said (kRetry: try
// again; kDefault: fail quietly).
RaiseOutcome RaiseFileError(int genCode, int subCode, std::string description, std::string operation,
                            std::string filename, int osCode);

// For faults whose only sensible continuation is a substituted value (operators,
// builtins): raises with canSubstitute set and returns the handler's value.
Value RaiseSubstitute(int genCode, int subCode, std::string description,
                      std::string operation, std::vector<Value> args = {});

// ERRORBLOCK(): the current handler block (NIL when none), and setting a new one.
Value ErrorBlock();
Value SetErrorBlock(Value block);  // returns the previous block

// Thrown by BREAK(value) and by a handler that leaves; caught by the nearest Guard.
struct BreakSignal {
  Value value;
};

// Thrown when an error is raised with no handler installed, or one the handler
// returned from without an allowed answer.
struct UnhandledError : std::exception {
  ErrorRef error;
  explicit UnhandledError(ErrorRef e) : error(std::move(e)) {}
  const char* what() const noexcept override { return error ? error->description.c_str() : "error"; }
};

// Thrown by QUIT and by the fatal path of the error handler: ends the run (not
// the process when the whole program runs inside a test).
struct QuitSignal {
  int exit_code = 0;
};

// BEGIN SEQUENCE ... RECOVER USING v ... END: runs body; a BREAK (or an
// unhandled error) inside it ends it and the guard returns the value carried
// (the error object for an unhandled error). ok tells which way it ended.
struct GuardResult {
  bool ok = true;
  Value value;  // body's result when ok, else the recover value
};
GuardResult Guard(const std::function<Value()>& body);

// A call stack of routine names and lines, for PROCNAME()/PROCLINE() and the
// error report. A function pushes a frame with a CallFrame on its stack.
class CallFrame {
 public:
  explicit CallFrame(const char* name, int line = 0) noexcept;
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;
  void SetLine(int line) noexcept { line_ = line; }
  const char* name() const noexcept { return name_; }
  int line() const noexcept { return line_; }
  CallFrame* prev_for_walk() const noexcept { return prev_; }

 private:
  const char* name_;
  int line_;
  CallFrame* prev_;
};
// Level 0 is the innermost routine; "" and 0 past the outermost.
std::string ProcName(int level = 0);
int ProcLine(int level = 0);

}  // namespace xb
