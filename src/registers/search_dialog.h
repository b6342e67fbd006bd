// Pieces of the search dialogs that tests and other code reach directly
// (the dialogs themselves are called by name: SZUKAJ_OG, STD_SZUKAJ,
// STD_ZAKRES, SZPERACZ ...).
#pragma once

#include <string>
#include <string_view>

#include "xbase/value.h"

namespace qor {

// MYLIKE: "?" one character, "*" any run; the pattern without trailing
// blanks matches the start of the trimmed text.
bool MyLike(std::string_view pattern, std::string_view text);

// A value written as a literal of the expression language that reads back
// as exactly that value (texts of any bytes: quoted pieces, with quotes,
// "&" and control characters as CHR() joined by "+").
std::string Literal(const xb::Value& v);

}  // namespace qor
