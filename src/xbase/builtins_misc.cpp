// Functions on values of any type: VALTYPE, EMPTY, DESCEND, and the binary
// conversions I2BIN, L2BIN, BIN2I, BIN2W, BIN2L.
#include <cstdint>
#include <string>

#include "xbase/builtins_args.h"

namespace xb {
namespace {

using builtin::IntArg;
using builtin::Whole;

// The descending key of a date is a number that falls as the date rises.
constexpr double kDateDescendBase = 5231808;

bool IsBlankText(const std::string& s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

Value Empty(Args& a) {
  const Value& v = a[0];
  switch (v.type()) {
    case Type::kNil: return Value(true);
    case Type::kLogical: return Value(!v.AsLogical());
    case Type::kNumber: return Value(v.AsNumber() == 0);
    case Type::kDate: return Value(v.AsDate() == 0);
    case Type::kText: return Value(IsBlankText(v.AsText()));
    case Type::kArray: return Value(v.Len() == 0);
    default: return Value(false);
  }
}

// DESCEND(x): a key that sorts the other way: a text's bytes b become 256-b
// (0 stays 0), a number is negated, a date becomes a falling number, a
// logical is inverted. Other values give NIL.
Value Descend(Args& a) {
  const Value& v = a[0];
  switch (v.type()) {
    case Type::kText: {
      // A temporary text is turned round in place.
      Value* t = a.Owned(0);
      std::string s = t ? std::move(t->MutableText()) : v.AsText();
      for (char& c : s) {
        unsigned char b = static_cast<unsigned char>(c);
        c = static_cast<char>(b == 0 ? 0 : 256 - b);
      }
      return Value(std::move(s));
    }
    case Type::kNumber: return Value(-v.AsNumber(), v.Width(), v.Decimals());
    case Type::kDate: return Whole(kDateDescendBase - v.AsDate());
    case Type::kLogical: return Value(!v.AsLogical());
    default: return Value();
  }
}

std::string LittleEndian(uint32_t v, int bytes) {
  std::string s(bytes, '\0');
  for (int i = 0; i < bytes; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

uint32_t ReadLittleEndian(const Value& v, int bytes) {
  const std::string& s = v.AsText();
  uint32_t r = 0;
  for (int i = 0; i < bytes && i < static_cast<int>(s.size()); ++i)
    r |= static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  return r;
}

// Each of these only reads its arguments and runs no program code (pure).
const FunctionRegistrar kMisc({
    {"VALTYPE", [](Args& a) { return Value(std::string(1, a[0].TypeLetter())); }, true},
    {"EMPTY", Empty, true},
    {"DESCEND", Descend, true},
    {"I2BIN", [](Args& a) { return Value(LittleEndian(static_cast<uint32_t>(IntArg(a[0], 0)), 2)); }, true},
    {"L2BIN", [](Args& a) { return Value(LittleEndian(static_cast<uint32_t>(IntArg(a[0], 0)), 4)); }, true},
    {"BIN2I", [](Args& a) { return Whole(static_cast<int16_t>(ReadLittleEndian(a[0], 2))); }, true},
    {"BIN2W", [](Args& a) { return Whole(static_cast<uint16_t>(ReadLittleEndian(a[0], 2))); }, true},
    {"BIN2L", [](Args& a) { return Whole(static_cast<int32_t>(ReadLittleEndian(a[0], 4))); }, true},
});

}  // namespace
}  // namespace xb
