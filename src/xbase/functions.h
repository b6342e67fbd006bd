// Functions by name: one case-insensitive table from upper-case name to
// callable, filled at start by each subsystem. Start hooks, register and
// report callbacks, key functions in index expressions and menu-script
// entries are all looked up here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace xb {

// The arguments of one call. Each argument is a slot; an argument passed by
// reference (@x) is a slot that is the caller's variable itself, so writing
// Ref(i) changes the caller's variable. Reading past the last argument gives NIL.
// The lifetime of the slots exceeds that of the call.
//
// A caller may mark arguments (the first 32) as temporaries of the call
// (owned): the function may then take the value (move the text out, change
// it in place) instead of copying it; an unmarked slot may be the caller's
// variable or a constant and is only read.
class Args {
 public:
  Args() = default;
  Args(Value* const* slots, const bool* by_ref, size_t count, uint32_t owned = 0) noexcept
      : slots_(slots), by_ref_(by_ref), count_(count), owned_(owned) {}

  size_t Count() const noexcept { return count_; }
  const Value& operator[](size_t i) const noexcept { return i < count_ && slots_[i] ? *slots_[i] : Nil(); }
  bool ByRef(size_t i) const noexcept { return i < count_ && by_ref_ && by_ref_[i]; }
  // The slot of argument i (nullptr past the end); writable for every argument,
  // seen by the caller only for arguments passed by reference.
  Value* Ref(size_t i) const noexcept { return i < count_ ? slots_[i] : nullptr; }
  // Writes through a by-reference argument; ignored for other arguments.
  void Store(size_t i, Value v) const {
    if (ByRef(i)) *slots_[i] = std::move(v);
  }
  // The slot of argument i when it is a temporary the function may take or
  // change; nullptr otherwise. A function that passes its Args on to another
  // leaves the owned arguments to that one (it does not read them after).
  Value* Owned(size_t i) const noexcept {
    return i < count_ && i < 32 && (owned_ >> i & 1u) && slots_[i] ? slots_[i] : nullptr;
  }

 private:
  Value* const* slots_ = nullptr;
  const bool* by_ref_ = nullptr;
  size_t count_ = 0;
  uint32_t owned_ = 0;
};

// Owns argument values for calls made from C++ (the expression evaluator has its own).
class ArgList {
 public:
  ArgList() = default;
  ArgList(std::initializer_list<Value> values);
  void Add(Value v);                 // by value
  void AddRef(Value* variable);      // by reference
  Args View();

 private:
  std::vector<Value> owned_;
  std::vector<Value*> slots_;
  std::vector<bool> by_ref_;
  std::unique_ptr<bool[]> flags_;
  std::vector<size_t> owned_index_;  // slot -> index in owned_, or SIZE_MAX
};

using NativeFunction = std::function<Value(Args&)>;

struct FunctionEntry {
  std::string name;       // upper case
  NativeFunction fn;
  bool system = false;    // a function of the system (TYPE() answers "UI" for texts calling one)
  // Only reads its arguments (never writes a slot, takes none by reference)
  // and runs no code of the program (no blocks, macros or callbacks): the
  // expression evaluator may then pass variables and constants themselves
  // instead of copies.
  bool pure = false;
  // fn's plain function when it holds one (called without the wrapper).
  Value (*direct)(Args&) = nullptr;
};

// Registers fn under name (case ignored). A later registration under the same
// name replaces the earlier one (the system's own READ functions replace the
// runtime's), pure flag included. system marks functions of the system as
// opposed to the runtime's builtins.
void RegisterFunction(std::string_view name, NativeFunction fn, bool system = false, bool pure = false);

// The entry for name (case ignored), or nullptr. Entries live for the whole run.
const FunctionEntry* FindFunction(std::string_view name) noexcept;

// Calls a function by name; an unknown name raises the runtime's
// "undefined function" error (EG_NOFUNC) through the error system.
Value CallFunction(std::string_view name, Args& args);
Value CallFunction(std::string_view name, std::initializer_list<Value> args = {});
// Calls a function by name when one is registered; NIL when none is (a
// seam into a subsystem that may be absent from this program).
Value CallIfThere(std::string_view name, std::initializer_list<Value> args = {});

// Evaluates a code block with the given arguments.
Value EvalBlock(const Value& block, Args& args);
Value EvalBlock(const Value& block, std::initializer_list<Value> args = {});

// Every registered name, for enumeration in tests and diagnostics.
std::vector<std::string> FunctionNames();

// Registrations that run before main: a subsystem writes
//   static xb::FunctionRegistrar reg({{"NAME", fn}, ...});
// in one of its files. A registrar of runtime builtins leaves a function the
// system registered under the same name in place, whichever ran first.
struct FunctionRegistrar {
  struct Item {
    const char* name;
    NativeFunction fn;
    bool pure = false;  // see FunctionEntry::pure
  };
  FunctionRegistrar(std::initializer_list<Item> items, bool system = false);
};

// Names that two static registrars of the system both registered (the later
// one replaced the earlier): each function of the system has one definition.
std::vector<std::string> SystemNamesRegisteredTwice();

// The method functions of a class (O_F<msg>(oSelf, ...) and the like): sends
// message to the object in the first argument with the other arguments. An
// object of another class raises the argument error with the message as operation.
Value SendToSelf(Args& args, std::string_view class_name, std::string_view message);

// A C++ lambda as a code block (for blocks built by the system itself).
BlockRef MakeNativeBlock(std::function<Value(Args&)> fn, std::string text = {});

}  // namespace xb
