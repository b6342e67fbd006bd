// Colour attributes and the runtime's colour strings.
//
// An attribute is one byte as the PC text screen keeps it: the low nibble
// is the foreground (bit 3 bright), the high nibble the background, whose
// bit 7 is either a bright background (blink off, the default here, as the
// console window shows it) or blinking (SETBLINK(.T.)).
//
// A colour string is up to five comma-separated pairs, the slots standard,
// enhanced, border, background and unselected: "W+/B,N/W,N,N,N/W". A pair
// is foreground "/" background, each a colour letter N B G BG R RB GR W (or
// its number 0..15); "+" anywhere in a pair brightens the foreground, "*"
// the background; "U" and "I" stand for underline and inverse (shown as
// blue on black and black on white); "X" is black on black.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xb::con {

using Attr = uint8_t;

inline constexpr Attr MakeAttr(int fg, int bg) noexcept {
  return static_cast<Attr>((fg & 0x0F) | ((bg & 0x0F) << 4));
}
inline constexpr int Fg(Attr a) noexcept { return a & 0x0F; }
inline constexpr int Bg(Attr a) noexcept { return (a >> 4) & 0x0F; }

// Colour numbers of the letters.
enum Colour : int { kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
                    kBrown = 6, kWhite = 7, kBright = 8 };

// The five slots of a colour string (COLORSELECT numbers them from 0).
enum ColourSlot : int { kStandard = 0, kEnhanced = 1, kBorder = 2, kBackground = 3, kUnselected = 4 };
inline constexpr int kColourSlots = 5;

// One pair ("W+/B", "7/0", "GR*/N", "w/n"); nullopt when it is not a colour.
// An empty text is not a colour (a slot left empty keeps its value).
std::optional<Attr> ParseColourPair(std::string_view pair);
// The letters of an attribute: "W+/B", "N/W*".
std::string ColourPairText(Attr a);

// The five slots of the current colour.
struct ColourSet {
  std::array<Attr, kColourSlots> slot{0x07, 0x70, 0x00, 0x00, 0x70};  // "W/N,N/W,N/N,N/N,N/W"
  bool operator==(const ColourSet&) const = default;
};

// Applies a colour string to base: each given, valid pair replaces its slot;
// empty or invalid pairs and slots past the string keep base's.
ColourSet ParseColourString(std::string_view text, const ColourSet& base = ColourSet{});
// The normal form SETCOLOR() answers: the five pairs joined by ",".
std::string ColourString(const ColourSet& set);

// The attribute of a colour string's first pair, or of slot `slot` of it,
// over the default colours: the attribute a SAY ... COLOR c draws in.
Attr AttrOfColourString(std::string_view text, int slot = kStandard);

}  // namespace xb::con
