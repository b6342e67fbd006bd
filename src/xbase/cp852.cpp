/*
 * Builds, once and on first use through T(), tables for every code page 852 byte: its upper and
 * lower case, its weight in text ordering, and its Unicode code point, plus the reverse map from
 * code points to bytes. The conversions, case changes and comparisons below only read these
 * tables, so they are never built twice and never change after construction.
 */
#include "xbase/cp852.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace xb {
namespace {

// The Polish letters, upper and lower, in alphabet order (A Ą B C Ć ...).
constexpr unsigned char kPolishUpper[] = {164, 143, 168, 157, 227, 224, 151, 141, 189};
// Index-aligned with kPolishUpper: entry i of one table is the case partner of entry i of the
// other.
constexpr unsigned char kPolishLower[] = {165, 134, 169, 136, 228, 162, 152, 171, 190};

// The classic PC glyphs of the control bytes.
constexpr char32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

struct Tables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  std::array<unsigned char, 256> weight{};
  std::array<char32_t, 256> unicode{};
  std::unordered_map<char32_t, unsigned char> from_unicode;

  Tables() {
    // Every byte starts as its own upper and lower case, so non-letters pass through both
    // unchanged.
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) {
      upper[c] = static_cast<unsigned char>(c - 32);
      lower[c - 32] = static_cast<unsigned char>(c);
    }
    for (size_t i = 0; i < sizeof kPolishUpper; ++i) {
      upper[kPolishLower[i]] = kPolishUpper[i];
      lower[kPolishUpper[i]] = kPolishLower[i];
    }
    // Ordering and Unicode tables depend only on the constant tables, not on the case tables just
    // filled.
    BuildWeights();
    BuildUnicode();
  }

  // Weights are handed out in one increasing counter, so the order of put() calls is the sort
  // order. 'A' gets 65, the Polish capital paired with it 66, 'B' 67. The placed flags keep the
  // final pass from giving a second weight to a byte already ordered.
  void BuildWeights() {
    // Bytes 0-64 as they are; A..Z with the Polish capitals after their base
    // letters; 91-96; a..z likewise; then every other byte in byte order.
    std::array<bool, 256> placed{};
    int w = 0;
    auto put = [&](int b) {
      weight[b] = static_cast<unsigned char>(w++);
      placed[b] = true;
    };
    for (int b = 0; b <= 64; ++b) put(b);
    auto letters = [&](int first, const unsigned char* polish, const char* bases) {
      for (int c = first; c < first + 26; ++c) {
        put(c);
        const char* p = std::strchr(bases, c);
        if (!p) continue;
        put(polish[p - bases]);
        if (p - bases == 7) put(polish[8]);  // Ż follows Ź
      }
    };
    letters('A', kPolishUpper, "ACELNOSZ");
    for (int b = 91; b <= 96; ++b) put(b);
    letters('a', kPolishLower, "acelnosz");
    for (int b = 0; b < 256; ++b)
      if (!placed[b]) put(b);
  }

  // Bytes below 128, and any high byte iconv cannot convert (or all of them when iconv_open
  // fails), keep their own value as the code point.
  void BuildUnicode() {
    for (int i = 0; i < 256; ++i) unicode[i] = static_cast<char32_t>(i);
    iconv_t cd = iconv_open("UTF-32LE", "CP852");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      for (int i = 128; i < 256; ++i) {
        char in = static_cast<char>(i);
        char out[8];
        char* ip = &in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        // ol == 4 means exactly one 4-byte code point was written into the 8-byte buffer.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 4) {
          uint32_t cp;
          std::memcpy(&cp, out, 4);
          unicode[i] = cp;
        }
        // Resets the conversion state so one byte's result cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
      }
      iconv_close(cd);
    }
    // Walking down from 255 lets the lowest byte win when several bytes share one code point.
    for (int i = 255; i >= 0; --i) from_unicode[unicode[i]] = static_cast<unsigned char>(i);
    // emplace leaves existing entries alone, so a control glyph maps back to its byte only when no
    // other byte already claims that code point; 0x2302 likewise maps back to 0x7F as GlyphOf
    // shows it.
    for (int i = 1; i < 32; ++i) from_unicode.emplace(kControlGlyphs[i], static_cast<unsigned char>(i));
    from_unicode.emplace(0x2302, 0x7F);
  }
};

const Tables& T() {
  static const Tables t;
  return t;
}

// Standard UTF-8 of one to four bytes; code point 0x105 gives 0xC4 0x85.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Cp852(std::string_view utf8) {
  const Tables& t = T();
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  // A bad lead byte or a bad continuation byte gives '?' and moves on by one byte, so the
  // following byte is read again as a possible lead; a sequence cut off by the end of the input
  // gives one '?' and stops.
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out += '?'; ++i; continue; }
    if (i + len > utf8.size()) { out += '?'; break; }
    bool bad = false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) { bad = true; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (bad) { out += '?'; ++i; continue; }
    i += len;
    // ASCII passes through as itself, without the map.
    if (cp < 0x80) { out += static_cast<char>(cp); continue; }
    auto it = t.from_unicode.find(cp);
    out += it == t.from_unicode.end() ? '?' : static_cast<char>(it->second);
  }
  return out;
}

std::string ToUtf8(std::string_view s) {
  const Tables& t = T();
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  // Only bytes from 128 up go through the table; the reserve allows for some of them growing into
  // several UTF-8 bytes.
  for (unsigned char c : s) AppendUtf8(out, c < 0x80 ? c : t.unicode[c]);
  return out;
}

char32_t GlyphOf(unsigned char b) noexcept {
  if (b < 32) return kControlGlyphs[b];
  if (b == 0x7F) return 0x2302;
  return T().unicode[b];
}

unsigned char UpperByte(unsigned char c) noexcept { return T().upper[c]; }
unsigned char LowerByte(unsigned char c) noexcept { return T().lower[c]; }
// A byte counts as upper case only when lowering changes it, which holds just for letters that
// have a case partner.
bool IsUpperByte(unsigned char c) noexcept { return T().lower[c] != c; }
bool IsLowerByte(unsigned char c) noexcept { return T().upper[c] != c; }
bool IsAlphaByte(unsigned char c) noexcept { return IsUpperByte(c) || IsLowerByte(c); }

std::string Upper(std::string_view s) {
  const auto& u = T().upper;
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(u[static_cast<unsigned char>(c)]);
  return out;
}

void UpperInPlace(std::string& s) noexcept {
  const auto& u = T().upper;
  for (auto& c : s) c = static_cast<char>(u[static_cast<unsigned char>(c)]);
}

void LowerInPlace(std::string& s) noexcept {
  const auto& l = T().lower;
  for (auto& c : s) c = static_cast<char>(l[static_cast<unsigned char>(c)]);
}

std::string Lower(std::string_view s) {
  const auto& l = T().lower;
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(l[static_cast<unsigned char>(c)]);
  return out;
}

unsigned char SortWeight(unsigned char c) noexcept { return T().weight[c]; }

// Ordering is by weight, not byte value, so a Polish capital sorts between its base letter and the
// next one; when one text is a prefix of the other, the shorter sorts first, so "AB" < "ABC".
int CompareText(std::string_view a, std::string_view b) noexcept {
  const auto& w = T().weight;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = w[static_cast<unsigned char>(a[i])];
    unsigned char y = w[static_cast<unsigned char>(b[i])];
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace xb
