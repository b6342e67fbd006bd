/*
 * Gives the utilities STR, VAL, TRANSFORM and ROUND by calling the runtime's builtin of that name
 * whenever it is registered. Only without that builtin does each function fall back to local code,
 * where FixedText does the rounding and Pad the right-alignment.
 */
#include "util/rtcalls.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "xbase/functions.h"
#include "xbase/settings.h"

namespace util::rt {
namespace {

// Used only while the runtime has no function of that name registered (a
// test program that links the utilities alone): rounds half away from zero on
// the number's 15-digit decimal form, as the runtime does.
std::string FixedText(double n, int decimals) {
  if (decimals < 0) decimals = 0;
  char shortest[40];
  // Printing with 15 significant digits and reading the text back drops binary noise. 2.675 scales
  // to 267.4999..., which the 1e-9 tolerance below turns into 268, giving "2.68".
  std::snprintf(shortest, sizeof shortest, "%.15g", n);
  double decimal = std::strtod(shortest, nullptr);
  double scale = std::pow(10.0, decimals);
  double scaled = decimal * scale;
  double whole = std::trunc(scaled);
  double frac = std::fabs(scaled - whole);
  if (frac >= 0.5 - 1e-9) whole += std::copysign(1.0, scaled);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, whole / scale);
  return buf;
}

std::string Pad(std::string s, int width) {
  if (width <= 0) return s;
  // A text wider than the field becomes asterisks: "12345" in width 3 gives "***".
  if (static_cast<int>(s.size()) > width) return std::string(width, '*');
  return std::string(width - s.size(), ' ') + s;
}

bool Has(const char* name) { return xb::FindFunction(name) != nullptr; }

}  // namespace

std::string Str(const xb::Value& n) {
  if (Has("STR")) return xb::CallFunction("STR", {n}).AsText();
  double v = n.AsNumber();
  int dec = n.Decimals();
  // When decimals are unknown, a whole number gets none and any other number gets SET DECIMALS.
  // The default width is 10 plus the decimals and the point, so 13 for two decimals.
  if (dec < 0) dec = v == std::trunc(v) ? 0 : xb::SetDecimals();
  int width = n.Width() > 0 ? n.Width() : 10 + (dec > 0 ? dec + 1 : 0);
  return Pad(FixedText(v, dec), width);
}

std::string Str(double n, int width, int decimals) {
  if (Has("STR")) return xb::CallFunction("STR", {xb::Value(n), xb::Value(width), xb::Value(decimals)}).AsText();
  return Pad(FixedText(n, decimals), width);
}

xb::Value Val(std::string_view text) {
  if (Has("VAL")) return xb::CallFunction("VAL", {xb::Value(text)});
  std::string s(text);
  size_t start = s.find_first_not_of(' ');
  if (start == std::string::npos) return xb::Value(0.0, 0, 0);
  const char* begin = s.c_str() + start;
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  std::string_view used(begin, end - begin);
  size_t point = used.find('.');
  // Decimals are counted only in the part strtod accepted: "12.50abc" gives 12.5 with 2 decimals.
  int dec = point == std::string_view::npos ? 0 : static_cast<int>(used.size() - point - 1);
  return xb::Value(v, 0, dec);
}

std::string Transform(const xb::Value& v, std::string_view picture) {
  if (Has("TRANSFORM")) return xb::CallFunction("TRANSFORM", {v, xb::Value(picture)}).AsText();
  if (v.IsText()) return v.AsText();
  if (v.IsNumber()) {
    size_t point = picture.find('.');
    // A picture such as "999.99" becomes width 6 with 2 decimals.
    int dec = point == std::string_view::npos ? 0 : static_cast<int>(picture.size() - point - 1);
    return Str(v.AsNumber(), static_cast<int>(picture.size()), dec);
  }
  return {};
}

double Round(double n, int decimals) {
  if (Has("ROUND")) return xb::CallFunction("ROUND", {xb::Value(n), xb::Value(decimals)}).AsNumber();
  if (decimals >= 0) return std::strtod(FixedText(n, decimals).c_str(), nullptr);
  // Negative decimals round to tens, hundreds and so on: -2 turns 1250 into 12.5, then 13, then
  // 1300.
  double scale = std::pow(10.0, -decimals);
  return std::strtod(FixedText(n / scale, 0).c_str(), nullptr) * scale;
}

}  // namespace util::rt
