/*
 * Strips spaces from both ends of a text view, or from one end with LTrim and RTrim, or spaces and
 * tabs with TrimBlanksAndTabs, into a new string; an empty or all-blank text gives an empty
 * string.
 */
#include "util/text_trim.h"

namespace qor {
namespace {

// b is the first kept character and e the last: "  ab " gives b=2, e=3 and substr(2, 2), which is
// "ab".
std::string TrimOf(std::string_view s, const char* blanks) {
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string Trim(std::string_view s) { return TrimOf(s, " "); }
std::string TrimBlanksAndTabs(std::string_view s) { return TrimOf(s, " \t"); }

std::string LTrim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string RTrim(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

}  // namespace qor
