// Guarded execution as the utilities use it: the body runs with an error
// handler that leaves at once, carrying the error object, so a failing
// expression or file operation ends in a result instead of the error dialog.
#pragma once

#include <functional>

#include "xbase/error.h"

namespace util {

// ok and the body's value, or !ok with the error object (or BREAK's value).
xb::GuardResult RunGuarded(const std::function<xb::Value()>& body);

// The text ERRDESC gives for an error value (its description when the error
// handler's functions are not linked in).
std::string ErrorText(const xb::Value& error);

}  // namespace util
