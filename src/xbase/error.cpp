/*
 * Raises runtime errors by passing an error object to the running context's handler block and
 * turning its answer into retry, default or a substituted value, throwing UnhandledError when no
 * answer fits. Each context keeps its own handler: a start hook records the opener's block under
 * the new id, and a switch hook installs it when that context is first entered. Guard catches
 * BreakSignal and UnhandledError and returns the carried value. A thread-local chain of CallFrame
 * objects records routine names and lines for ProcName and ProcLine.
 */
#include "xbase/error.h"

#include <utility>

#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/gc.h"

namespace xb {
namespace {

// The error block is the running context's own; a window starts with a copy
// of its opener's (the block value, so both call the same handler until one
// of them sets another).
struct Handler {
  Value block;
};

// ctx::Own gives each running context its own Handler, so setting the block affects only that
// context.
Value& HandlerBlock() { return ctx::Own<Handler>().block; }

// What windows opened but not yet entered start with, by id.
ctx::Handover<Value>& InheritedBlocks() {
  // Created on first use and never destroyed.
  static auto* h = new ctx::Handover<Value>;
  return *h;
}

// Runs during static initialisation only to register the hooks; the bool itself is never read.
const bool kContextHooks = [] {
  ctx::AddStartHook([](int id) { InheritedBlocks().Put(id, HandlerBlock()); });
  ctx::AddSwitchHooks(nullptr, [] {
    // Only a context with a recorded block gets one; others keep their current handler.
    if (auto block = InheritedBlocks().Take()) HandlerBlock() = std::move(*block);
  }, true);
  return true;
}();

// How deep errors may nest inside handlers before the handler is bypassed.
constexpr int kMaxNestedRaise = 16;

// The running context's raise depth and innermost call frame.
thread_local int t_raise_depth = 0;
thread_local CallFrame* t_top_frame = nullptr;

int& RaiseDepth() { return t_raise_depth; }

CallFrame*& TopFrame() { return t_top_frame; }

}  // namespace

bool ErrorObject::GcTrace(GcVisitor& v) const {
  v(args);
  v(cargo);
  return true;
}

void ErrorObject::GcRelease(GcBag& bag) {
  bag.Take(args);
  bag.Take(cargo);
}

// A leading underscore turns a read into an assignment: "_cargo" stores args[0] as cargo and
// returns the new value. Names are matched case-insensitively.
Value ErrorObject::Send(std::string_view message, Args& args) {
  std::string m = Upper(message);
  bool assign = !m.empty() && m[0] == '_';
  if (assign) m.erase(0, 1);
  const Value& a = args[0];
  auto num = [&](int& field) -> Value {
    // Numbers are cut to int, so 2.7 is stored as 2.
    if (assign) field = static_cast<int>(a.AsNumber());
    return Value(field);
  };
  auto text = [&](std::string& field) -> Value {
    if (assign) field = a.AsText();
    return Value(field);
  };
  auto flag = [&](bool& field) -> Value {
    if (assign) field = a.AsLogical();
    return Value(field);
  };
  if (m == "SEVERITY") return num(severity);
  if (m == "GENCODE") return num(genCode);
  if (m == "SUBSYSTEM") return text(subSystem);
  if (m == "SUBCODE") return num(subCode);
  if (m == "OSCODE") return num(osCode);
  if (m == "FILENAME") return text(filename);
  if (m == "OPERATION") return text(operation);
  if (m == "DESCRIPTION") return text(description);
  if (m == "CANRETRY") return flag(canRetry);
  if (m == "CANDEFAULT") return flag(canDefault);
  if (m == "CANSUBSTITUTE") return flag(canSubstitute);
  if (m == "TRIES") return num(tries);
  if (m == "ARGS") {
    if (assign) this->args = a;
    return this->args;
  }
  if (m == "CARGO") {
    if (assign) cargo = a;
    return cargo;
  }
  if (m == "CLASSNAME") return Value("ERROR");
  // An unknown name raises a substitutable error, and the handler's value becomes the reply.
  return RaiseSubstitute(EG_NOMETHOD, 1004, "No exported method", std::string(message));
}

ErrorRef MakeError(int genCode, int subCode, std::string description, std::string operation,
                   std::string subSystem) {
  auto e = std::make_shared<ErrorObject>();
  e->genCode = genCode;
  e->subCode = subCode;
  e->description = std::move(description);
  e->operation = std::move(operation);
  e->subSystem = std::move(subSystem);
  return e;
}

RaiseResult Raise(const ErrorRef& err) {
  // Counted before the handler runs, so on the first raise it already sees tries = 1.
  ++err->tries;
  Value handler = HandlerBlock();
  // The depth limit stops a handler that itself raises from recursing without end; past 16 levels
  // the error is thrown unhandled.
  if (!handler.IsBlock() || RaiseDepth() >= kMaxNestedRaise) throw UnhandledError(err);
  Value answer;
  {
    // The destructor restores the depth even when the handler throws BreakSignal out of EvalBlock.
    struct Depth {
      Depth() { ++RaiseDepth(); }
      ~Depth() { --RaiseDepth(); }
    } depth;
    answer = EvalBlock(handler, {Value(ObjectRef(err))});
  }
  RaiseResult r;
  // Example for a file error (retry and default allowed, no substitute): .T. retries, .F. or NIL
  // gives kDefault; for RaiseSubstitute even .T. is returned as the value.
  if (answer.IsLogical()) {
    if (answer.AsLogical() && err->canRetry) {
      r.outcome = RaiseOutcome::kRetry;
      return r;
    }
    if (!answer.AsLogical() && err->canDefault) {
      r.outcome = RaiseOutcome::kDefault;
      return r;
    }
  }
  if (err->canSubstitute) {
    r.outcome = RaiseOutcome::kSubstitute;
    r.value = std::move(answer);
    return r;
  }
  if (err->canDefault) {
    r.outcome = RaiseOutcome::kDefault;
    return r;
  }
  // The handler returned an answer the error does not allow: nothing can go
  // on at the fault site, so the error leaves to the nearest guard.
  throw UnhandledError(err);
}

Value RaiseSubstitute(int genCode, int subCode, std::string description, std::string operation,
                      std::vector<Value> args) {
  auto e = MakeError(genCode, subCode, std::move(description), std::move(operation));
  e->canSubstitute = true;
  if (!args.empty()) e->args = Value::FromItems(std::move(args));
  // canSubstitute is set, so Raise either returns kSubstitute or throws; only the value matters.
  return Raise(e).value;
}

RaiseOutcome RaiseFileError(int genCode, int subCode, std::string description, std::string operation,
                            std::string filename, int osCode) {
  auto e = MakeError(genCode, subCode, std::move(description), std::move(operation));
  e->filename = std::move(filename);
  e->osCode = osCode;
  e->canRetry = true;
  e->canDefault = true;
  return Raise(e).outcome;
}

Value ErrorBlock() { return HandlerBlock(); }

Value SetErrorBlock(Value block) {
  Value prev = HandlerBlock();
  HandlerBlock() = std::move(block);
  return prev;
}

// Only these two are caught; QuitSignal and other exceptions pass through to the caller.
GuardResult Guard(const std::function<Value()>& body) {
  GuardResult r;
  try {
    r.value = body();
  } catch (BreakSignal& b) {
    r.ok = false;
    r.value = std::move(b.value);
  } catch (UnhandledError& u) {
    r.ok = false;
    r.value = Value(ObjectRef(u.error));
  }
  return r;
}

// Frames link through prev_ and must be destroyed in reverse order of construction, as automatic
// objects are, for TopFrame to be restored correctly.
CallFrame::CallFrame(const char* name, int line) noexcept : name_(name), line_(line), prev_(TopFrame()) {
  TopFrame() = this;
}

CallFrame::~CallFrame() { TopFrame() = prev_; }

// Level 1 is the caller of the innermost routine; each step follows prev_ once.
std::string ProcName(int level) {
  CallFrame* f = TopFrame();
  while (f && level-- > 0) f = f->prev_for_walk();
  return f ? f->name() : "";
}

int ProcLine(int level) {
  CallFrame* f = TopFrame();
  while (f && level-- > 0) f = f->prev_for_walk();
  return f ? f->line() : 0;
}

}  // namespace xb
