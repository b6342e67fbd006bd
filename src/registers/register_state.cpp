#include "registers/register_state.h"

#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Each thread runs its own registers (the multi-window mode): the flag and
// the code belong to the thread; the code survives from one run to the next.
thread_local bool running_form = false;
thread_local int exit_code = kExitEscape;

}  // namespace

bool GetNForm() noexcept { return running_form; }

bool SetNForm(bool form) noexcept {
  bool was = running_form;
  running_form = form;
  return was;
}

int GetExit() noexcept { return exit_code; }

bool SetExit(int code) {
  if (code < kExitEnd || code > kExitGroupStart) {
    static const std::string kWrong = xb::Cp852("Błędny parametr");
    xb::CallFunction("MYALERT", {Value(kWrong)});
    return false;
  }
  exit_code = code;
  return true;
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"GETNFORM", [](Args&) { return Value(GetNForm()); }},
        {"SETNFORM", [](Args& a) { return Value(a[0].IsLogical() ? SetNForm(a[0].AsLogical()) : GetNForm()); }},
        {"GETEXIT", [](Args&) { return Value(GetExit()); }},
        {"SETEXIT", [](Args& a) { return Value(SetExit(a[0].IsNumber() ? IntOr(a[0], -1) : -1)); }},
    },
    true);

}  // namespace
}  // namespace qor
