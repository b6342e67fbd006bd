// ValueText: the self-describing text form in which the suite keeps settings,
// registry records, remembered choices and dictionaries, in a string or
// streamed into a .CFG file.
//
//   N<len> <number text>   C<len> <text>   D<yyyy.mm.dd>   LT / LF
//   A<count> <elements back to back>       any other value: its type letter
//
// Lengths and counts read back are untrusted: a damaged or truncated text
// reads as NIL (never a large allocation, never deep recursion).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "xbase/value.h"

namespace util {

// Called once for each value written or read (the array itself and each
// element), for a progress display. May be empty.
using Progress = std::function<void()>;

// Arrays nested deeper than this read as damaged.
inline constexpr int kMaxValueTextDepth = 200;

// The ValueText of v (A2S), appended to out or returned.
void AppendValueText(std::string& out, const xb::Value& v, const Progress& progress = {});
std::string ValueToText(const xb::Value& v, const Progress& progress = {});

// Reads the first value of text (S2A) and leaves text holding the rest. An
// unknown type letter gives NIL and consumes only the letter; a damaged value
// gives NIL and consumes the whole text.
xb::Value ValueFromText(std::string_view& text, const Progress& progress = {});
// The same, telling a damaged or empty text (false, *out NIL) from a value.
bool ReadValueText(std::string_view& text, xb::Value* out, const Progress& progress = {});

// The text of a number as ValueText writes it: the runtime's default
// conversion (STR with the value's own width) without its leading blanks.
std::string NumberValueText(const xb::Value& number);

// A date as yyyy.mm.dd whatever the session's date format ("    .  .  " for
// the empty date), and back (a text that is not a valid date gives the empty date).
std::string DateYearFirst(xb::DayNumber day);
xb::DayNumber DateFromYearFirst(std::string_view text);

}  // namespace util
