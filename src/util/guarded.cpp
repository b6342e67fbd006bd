/*
 * Runs a body under an error block that throws BreakSignal carrying the error, so xb::Guard ends
 * with it as the result, then restores the previous block. ErrorText prefers ERRDESC when it is
 * registered.
 */
#include "util/guarded.h"

#include "xbase/functions.h"

namespace util {

xb::GuardResult RunGuarded(const std::function<xb::Value()>& body) {
  xb::Value leave(xb::MakeNativeBlock([](xb::Args& a) -> xb::Value { throw xb::BreakSignal{a[0]}; }));
  xb::Value previous = xb::SetErrorBlock(leave);
  xb::GuardResult r = xb::Guard(body);
  xb::SetErrorBlock(previous);
  return r;
}

std::string ErrorText(const xb::Value& error) {
  if (xb::FindFunction("ERRDESC")) return xb::CallFunction("ERRDESC", {error}).AsText();
  xb::Object* o = error.AsObject();
  // Without ERRDESC, only objects of class ERROR give text; any other value gives an empty string.
  if (!o || o->ClassName() != "ERROR") return {};
  return static_cast<xb::ErrorObject*>(o)->description;
}

}  // namespace util
