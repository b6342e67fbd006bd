/*
 * Small value and text helpers that share no state: reading a text out of a value, upper-casing,
 * centring, the EMPTY() test, word wrapping, output through the switch, and turning number
 * arguments into ints. SwitchOut is the only one that touches the screen. It uses the subsystem's
 * WINDEVPOS and WINDEVOUT when both are registered, and otherwise writes through the console
 * directly.
 */
#include "ui/text_util.h"

#include <cmath>

#include "console/colour.h"
#include "console/screen.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {

using xb::Value;

std::string TextOf(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }

std::string Upper(std::string_view s) { return xb::Upper(s); }

std::string PadCenter(std::string_view s, size_t width) {
  // A text at least width long is cut: "abcdef" in width 4 gives "abcd".
  if (s.size() >= width) return std::string(s.substr(0, width));
  // The left pad is rounded down. For example, "ab" in width 5 gets 1 blank on the left and 2 on
  // the right.
  size_t left = (width - s.size()) / 2;
  return std::string(left, ' ') + std::string(s) + std::string(width - s.size() - left, ' ');
}

bool IsEmptyValue(const Value& v) {
  switch (v.type()) {
    case xb::Type::kNil: return true;
    case xb::Type::kLogical: return !v.AsLogical();
    case xb::Type::kNumber: return v.AsNumber() == 0;
    case xb::Type::kDate: return v.AsDate() == 0;
    // An empty text and a text of blanks, tabs and line breaks both count as empty.
    case xb::Type::kText: return v.AsText().find_first_not_of(" \t\r\n") == std::string::npos;
    case xb::Type::kArray: return v.Len() == 0;
    default: return false;
  }
}

std::vector<std::string> WrapWords(std::string_view text, int width) {
  std::vector<std::string> lines;
  if (text.empty() || width <= 0) return lines;
  size_t w = static_cast<size_t>(width);
  std::string rest(text);
  while (!rest.empty()) {
    if (rest.size() <= w) {
      lines.push_back(rest);
      break;
    }
    // The search starts at index w, so a blank just past a full line still counts. For example,
    // width 5 and "abcde fg" cut at 5, giving "abcde" and then "fg".
    size_t cut = rest.rfind(' ', w);
    // With no blank, or only a leading one, the line is cut hard at w. Cutting at 0 would push an
    // empty line.
    if (cut == std::string::npos || cut == 0) {
      lines.push_back(rest.substr(0, w));
      rest.erase(0, w);
    } else {
      lines.push_back(rest.substr(0, cut));
      rest.erase(0, cut + 1);
    }
  }
  return lines;
}

void SwitchOut(int row, int col, std::string_view text, std::string_view colour) {
  // Both functions must be registered, or the text goes to the console directly.
  if (xb::FindFunction("WINDEVPOS") && xb::FindFunction("WINDEVOUT")) {
    xb::CallFunction("WINDEVPOS", {Value(row), Value(col)});
    xb::CallFunction("WINDEVOUT", {Value(std::string(text)), Value(std::string(colour))});
    return;
  }
  xb::con::WriteAt(row, col, text, xb::con::AttrOfColourString(colour));
  // The cursor is left just past the text, as console output leaves it.
  xb::con::SetPos(row, col + static_cast<int>(text.size()));
}

int IntOr(const Value& v, int dflt) {
  if (!v.IsNumber()) return dflt;
  double n = v.AsNumber();
  // NaN and values beyond the int range would make the conversion undefined, so they are caught
  // before the cast.
  if (std::isnan(n)) return dflt;
  // Screen positions and counts: far outside any screen is as good as the limit.
  if (n > 1e9) return 1000000000;
  if (n < -1e9) return -1000000000;
  return static_cast<int>(n);
}

}  // namespace qor
