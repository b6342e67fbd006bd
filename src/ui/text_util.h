// Small text and value helpers shared by the screen toolkit's files (the
// blank trims come from util/text_trim.h).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "util/text_trim.h"
#include "xbase/value.h"

namespace qor {

// The value's text, "" when it is not a text.
std::string TextOf(const xb::Value& v);
std::string Upper(std::string_view s);
// s centred in width (the odd blank on the right), cut to width when longer.
std::string PadCenter(std::string_view s, size_t width);
// EMPTY(): NIL, .F., 0, an empty date, a blank text, an empty array.
bool IsEmptyValue(const xb::Value& v);
// The text wrapped at word boundaries to lines of at most width bytes; a
// word longer than a line is cut. An empty text gives no lines.
std::vector<std::string> WrapWords(std::string_view text, int width);
// Writes through the output switch (WINDEVPOS/WINDEVOUT when a subsystem
// registered them), else straight onto the current window.
void SwitchOut(int row, int col, std::string_view text, std::string_view colour);
// A number argument as an int, or the default when it is not a number (or
// NaN); values beyond +-1e9 are held there.
int IntOr(const xb::Value& v, int dflt);

}  // namespace qor
