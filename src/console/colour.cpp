/*
 * Converts colour strings to screen attributes and back. ParseColourPair takes one pair, strips
 * the brightness marks, splits it at its single slash and hands each side to ParseSide.
 * ParseColourString applies the comma-separated pairs to successive slots over a base set.
 * ColourPairText and ColourString rebuild the letter form.
 */
#include "console/colour.h"

#include <cctype>

namespace xb::con {
namespace {

// Parses one side of a pair ("W", "gr", "15", "BG", "") into a colour
// number 0..15; the '+' and '*' marks are taken out before. Letters may be
// given in either order ("GB" is "BG"). -1 when it is not a colour.
int ParseSide(std::string_view s, bool* underline, bool* inverse, bool* blank) {
  // An empty side means black, so "W/" and "/B" are accepted.
  if (s.empty()) return 0;
  if (std::isdigit(static_cast<unsigned char>(s[0]))) {
    int n = 0;
    for (char c : s) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
      n = n * 10 + (c - '0');
      // Numbers above 15 are rejected: "16" answers -1.
      if (n > 15) return -1;
    }
    return n;
  }
  int v = 0;
  for (char c : s) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'N': break;
      // Letters are ORed together, so order does not matter: "GR" gives kGreen | kRed = 6.
      case 'B': v |= kBlue; break;
      case 'G': v |= kGreen; break;
      case 'R': v |= kRed; break;
      case 'W': v |= kWhite; break;
      // These flags are shared by both sides, so a mark on either side applies to the whole pair.
      case 'U': *underline = true; break;
      case 'I': *inverse = true; break;
      case 'X': *blank = true; break;
      case ' ': break;
      default: return -1;
    }
  }
  return v;
}

constexpr const char* kLetters[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

}  // namespace

std::optional<Attr> ParseColourPair(std::string_view pair) {
  // Trim blanks.
  while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
  while (!pair.empty() && pair.back() == ' ') pair.remove_suffix(1);
  if (pair.empty()) return std::nullopt;
  bool bright_fg = false, bright_bg = false;
  std::string fg, bg;
  bool after_slash = false;
  for (char c : pair) {
    if (c == '+') bright_fg = true;
    else if (c == '*') bright_bg = true;
    else if (c == '/') {
      if (after_slash) return std::nullopt;
      after_slash = true;
    } else (after_slash ? bg : fg).push_back(c);
  }
  bool u = false, inv = false, blank = false;
  int f = ParseSide(fg, &u, &inv, &blank);
  int b = ParseSide(bg, &u, &inv, &blank);
  if (f < 0 || b < 0) return std::nullopt;
  // The flags are applied in a fixed order. Black on black wins over everything. Inverse sets both
  // colours, and underline then replaces the foreground. The brightness marks are added last, so
  // "I+" gives foreground 8.
  if (blank) return MakeAttr(0, 0);
  if (inv) { f = kBlack; b = kWhite; }
  if (u) f = kBlue;
  if (bright_fg) f |= kBright;
  if (bright_bg) b |= kBright;
  return MakeAttr(f, b);
}

std::string ColourPairText(Attr a) {
  // Only the three low bits choose a letter, and the bright bit becomes the mark: 0x1F gives
  // "W+/B".
  std::string s = kLetters[Fg(a) & 7];
  if (Fg(a) & kBright) s += '+';
  s += '/';
  s += kLetters[Bg(a) & 7];
  if (Bg(a) & kBright) s += '*';
  return s;
}

ColourSet ParseColourString(std::string_view text, const ColourSet& base) {
  ColourSet out = base;
  int slot = 0;
  size_t start = 0;
  // Allowing start to equal the size lets an empty pair after a trailing comma still take its
  // slot. At most five pairs are read.
  while (slot < kColourSlots && start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view pair = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (auto a = ParseColourPair(pair)) out.slot[slot] = *a;
    // The slot advances even for an empty or invalid pair, so ",N/W" keeps slot 0 and sets slot 1.
    ++slot;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string ColourString(const ColourSet& set) {
  std::string s;
  for (int i = 0; i < kColourSlots; ++i) {
    if (i) s += ',';
    s += ColourPairText(set.slot[i]);
  }
  return s;
}

Attr AttrOfColourString(std::string_view text, int slot) {
  ColourSet set = ParseColourString(text);
  // A slot number out of range falls back to the standard slot.
  return set.slot[slot >= 0 && slot < kColourSlots ? slot : 0];
}

}  // namespace xb::con
