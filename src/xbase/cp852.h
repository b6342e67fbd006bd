// Code page 852 in one place: case of the Polish (and other) letters, the
// ordering of texts used by comparisons and index keys, and conversion to and
// from UTF-8. Every text inside the program is code page 852 bytes.
#pragma once

#include <string>
#include <string_view>

namespace xb {

// The system's own texts are written in UTF-8 source and converted once:
//   static const std::string kTitle = Cp852("Użytkownicy");
// Characters with no code page 852 byte become '?'.
std::string Cp852(std::string_view utf8);
// Code page 852 bytes to UTF-8 (for the terminal, assertions, outside files).
std::string ToUtf8(std::string_view cp852);
// The Unicode code point shown for a byte; 0x00-0x1F and 0x7F are the
// classic PC glyphs (arrows, triangles), not control characters.
char32_t GlyphOf(unsigned char byte) noexcept;

unsigned char UpperByte(unsigned char c) noexcept;
unsigned char LowerByte(unsigned char c) noexcept;
bool IsAlphaByte(unsigned char c) noexcept;
bool IsUpperByte(unsigned char c) noexcept;
bool IsLowerByte(unsigned char c) noexcept;
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
// The same on a text in place.
void UpperInPlace(std::string& s) noexcept;
void LowerInPlace(std::string& s) noexcept;

// The weight of a byte in the ordering of texts (XBASE-FILES ordering).
unsigned char SortWeight(unsigned char c) noexcept;
// Compares a and b byte by byte by weight over min length, then by length:
// <0, 0, >0. Exact comparison; SET EXACT handling belongs to the operators.
int CompareText(std::string_view a, std::string_view b) noexcept;

}  // namespace xb
