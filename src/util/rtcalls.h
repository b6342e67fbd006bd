// The runtime's number and text conversions that the utilities rely on,
// reached in one place: STR, VAL, TRANSFORM and ROUND as the runtime's
// builtins define them (called by name), so that a value written here reads
// and prints exactly as it does everywhere else.
#pragma once

#include <string>
#include <string_view>

#include "xbase/value.h"

namespace util::rt {

// STR(n): the number's default text (its own width and decimals).
std::string Str(const xb::Value& n);
// STR(n, width, decimals).
std::string Str(double n, int width, int decimals);
// VAL(text): the number with the decimals the text shows.
xb::Value Val(std::string_view text);
// TRANSFORM(v, picture).
std::string Transform(const xb::Value& v, std::string_view picture);
// ROUND(n, decimals).
double Round(double n, int decimals);

}  // namespace util::rt
