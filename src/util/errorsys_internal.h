// Helpers shared by the error handler's files: work that must not raise
// into the global handler while it is handling an error.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "xbase/value.h"

namespace qor::detail {

// Runs body under a private error block that breaks out; false when body
// failed (an error, a BREAK) or answered false.
bool Quietly(const std::function<bool()>& body);

// Calls a function by name under Quietly; NIL when it is not registered or failed.
xb::Value QuietCall(const char* name, std::initializer_list<xb::Value> args);

// The runtime's version text for the report.
const std::string& RuntimeVersion();

}  // namespace qor::detail
