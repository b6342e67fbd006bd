// Text helpers shared by the bank files, their export and the bank-standard
// editor: fixed-width fields padded with blanks (PadR, PadL), and blanks trimmed off
// (Trim, from util/text_trim.h).
#pragma once

#include <cstddef>
#include <string>

#include "util/text_trim.h"

namespace qor {

// s cut or padded with blanks on the right to exactly n characters.
inline std::string PadR(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// s cut to n characters, or padded with blanks on the left to n.
inline std::string PadL(const std::string& s, std::size_t n) {
  return s.size() >= n ? s.substr(0, n) : std::string(n - s.size(), ' ') + s;
}

}  // namespace qor
