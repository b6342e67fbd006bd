// Blanks off the ends of a text, as the runtime's ALLTRIM, LTRIM and RTRIM
// take them: spaces only. TrimBlanksAndTabs takes tabs as well.
#pragma once

#include <string>
#include <string_view>

namespace qor {

std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string TrimBlanksAndTabs(std::string_view s);

}  // namespace qor
