// Conversion of the Polish letters and the two box lines between the code
// pages that texts meet when they leave the program (Windows, ISO-8859-2,
// printers, Mazovia) and back. Texts inside are code page 852 (row 2).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// Rows of the conversion table; 0 as a target means "no conversion".
enum CodePageRow : int {
  kNoConversion = 0,
  kWindows1250 = 1,
  kCp852 = 2,
  kOverstrike = 3,  // letter, backspace, accent mark (for printers)
  kPlain = 4,       // letters without diacritics
  kIso88592 = 5,
  kMazovia = 6,
};

inline constexpr int kCodePageRows = 6;
inline constexpr int kCodePageColumns = 20;  // 18 letters and the two box lines

// The byte of a row (1..6) and column (1..20); 0 outside the table.
unsigned char CodePageByte(int row, int column) noexcept;

// cText converted from row `from` to row `to` in one pass. *added receives the
// bytes the conversion added (2 per converted byte when `to` is the overstrike
// row). Rows outside 1..6 convert nothing: the text comes back unchanged.
std::string CodePageChange(std::string_view text, int from, int to, size_t* added = nullptr);

// cText without each backspace (and the byte after it) when backspace is set,
// and each escape (and the byte after it) when escape is set; *removed
// receives the number of bytes dropped.
std::string CodePageStrip(std::string_view text, bool backspace, bool escape, size_t* removed = nullptr);

}  // namespace util
