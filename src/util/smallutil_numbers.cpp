// Decimal rounding and comparison, and bit sets.
#include <cmath>

#include "util/smallutil.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"

namespace util {
namespace {

constexpr int kPictureIntegerDigits = 20;  // N(): the picture's integer part
constexpr int kXRoundMaxDecimals = 16;
constexpr int kXRoundPictureWidth = 30;
constexpr int kFractionCheckDecimals = 5;  // XROUND(): how close to whole counts as whole
constexpr int kDefaultDecimals = 2;

// A negative count gives an empty text.
std::string Nines(int n) { return std::string(n > 0 ? n : 0, '9'); }

int DecimalsArg(const xb::Value& v) {
  return v.IsNumber() ? static_cast<int>(v.AsNumber()) : kDefaultDecimals;
}

// Negative decimals are reported as 0.
xb::Value Number(double v, int decimals) { return xb::Value(v, 0, decimals < 0 ? 0 : decimals); }

}  // namespace

double RoundToPicture(double value, int decimals) {
  std::string picture = Nines(kPictureIntegerDigits);
  if (decimals > 0) picture += "." + Nines(decimals);
  // The value goes through TRANSFORM with twenty integer nines and back through VAL, so rounding
  // and overflow follow the runtime's picture rules.
  return xb::ValText(xb::TransformValue(xb::Value(value), picture)).AsNumber();
}

double XRound(double value, int decimals) {
  // Negative decimals skip the correction below and go to RoundHalfAway.
  if (RoundToPicture(decimals, kDefaultDecimals) < 0) return xb::RoundHalfAway(value, decimals);
  if (decimals > kXRoundMaxDecimals) decimals = kXRoundMaxDecimals;
  double scale = std::pow(10.0, decimals);
  double sign = value > 0 ? 1.0 : value < 0 ? -1.0 : 0.0;
  // Adding half the sign makes truncation round away from zero. 2.675 at 2 decimals scales to
  // 267.4999..., which plus 0.5 is 267.9999... and truncates to 267.
  double scaled = value * scale + 0.5 * sign;
  double whole = std::trunc(scaled);
  double fraction = RoundToPicture(scaled - whole, kFractionCheckDecimals);
  // The leftover fraction, rounded to 5 decimals, is 1.00000 in that case, so the whole part
  // becomes 268 and the result 2.68.
  if (fraction >= 1) whole += 1;
  if (fraction <= -1) whole -= 1;
  // The quotient is passed through STR at width 30 and then VAL, so its decimal digits match the
  // printed form.
  return xb::ValText(xb::StrNumber(whole / scale, kXRoundPictureWidth, decimals)).AsNumber();
}

bool DecimalEq(double a, double b, int decimals) { return RoundToPicture(a, decimals) == RoundToPicture(b, decimals); }
bool DecimalGt(double a, double b, int decimals) { return RoundToPicture(a, decimals) > RoundToPicture(b, decimals); }

uint32_t BitsOf(const xb::Value& v) {
  double n = v.AsNumber();
  if (!std::isfinite(n)) return 0;
  // Values wrap modulo 2^32 after truncation: -1 becomes all 32 bits set, and infinity or NaN
  // gives 0.
  return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(std::trunc(n), 4294967296.0)));
}

std::string BitsToText(uint32_t bits) {
  std::string s(4, '\0');
  // The lowest byte comes first: 258 gives the bytes 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return s;
}

uint32_t BitsFromText(std::string_view s) {
  uint32_t bits = 0;
  // At most four bytes are read, and a shorter text leaves the high bytes 0, so a one-byte text
  // gives that byte's value.
  for (size_t i = 0; i < 4 && i < s.size(); ++i) bits |= static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  return bits;
}

namespace {

xb::Value N(xb::Args& a) {
  int dec = DecimalsArg(a[1]);
  return Number(RoundToPicture(a[0].AsNumber(), dec), dec);
}

xb::Value XROUND(xb::Args& a) {
  // XROUND defaults to 0 decimals, while N, EQ, GT and GE default to 2 through DecimalsArg.
  int dec = a[1].IsNumber() ? static_cast<int>(a[1].AsNumber()) : 0;
  return Number(XRound(a[0].AsNumber(), dec), dec > kXRoundMaxDecimals ? kXRoundMaxDecimals : dec);
}

xb::Value Bits(uint32_t b) { return xb::Value(static_cast<double>(b), 0, 0); }

const xb::FunctionRegistrar kRegistrar(
    {
        {"N", N},
        {"XROUND", XROUND},
        {"EQ", [](xb::Args& a) { return xb::Value(DecimalEq(a[0].AsNumber(), a[1].AsNumber(), DecimalsArg(a[2]))); }},
        {"GT", [](xb::Args& a) { return xb::Value(DecimalGt(a[0].AsNumber(), a[1].AsNumber(), DecimalsArg(a[2]))); }},
        {"GE",
         [](xb::Args& a) {
           int dec = DecimalsArg(a[2]);
           return xb::Value(RoundToPicture(a[0].AsNumber(), dec) >= RoundToPicture(a[1].AsNumber(), dec));
         }},
        {"BNEW", [](xb::Args&) { return Bits(0); }},
        {"BON", [](xb::Args& a) { return Bits(BitsOf(a[0]) | BitsOf(a[1])); }},
        {"BOFF", [](xb::Args& a) { return Bits(BitsOf(a[0]) & ~BitsOf(a[1])); }},
        {"BISON", [](xb::Args& a) { return xb::Value((BitsOf(a[0]) & BitsOf(a[1])) != 0); }},
        {"BB2S", [](xb::Args& a) { return xb::Value(BitsToText(BitsOf(a[0]))); }},
        {"BS2B", [](xb::Args& a) { return Bits(BitsFromText(a[0].AsText())); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace util
