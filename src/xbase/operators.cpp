// Value semantics of the operators: one place for what + - * / % ** and the
// comparisons do on each pair of types.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/numfmt.h"
#include "xbase/ops.h"
#include "xbase/settings.h"

namespace xb {
namespace {

// Caps the decimals of every result built by Number(): * adds its operands' decimals, so
// 1.1234567890 (10) times 2.12345678 (8) would ask for 18 and gets 15.
constexpr int kMaxDecimals = 15;
// The longest text the operators build; past it they raise EG_STROVERFLOW
// rather than let a runaway loop of concatenations exhaust memory.
constexpr size_t kMaxTextLength = size_t{16} << 20;

// Hands the operator and both operands to the error system; whatever the handler substitutes
// becomes the operator's result.
[[gnu::noinline, gnu::cold]] Value Overflow(const char* op, const Value& a, const Value& b) {
  return RaiseSubstitute(EG_STROVERFLOW, 1209, "String overflow", op, {a, b});
}

[[gnu::noinline, gnu::cold]] Value ArgError(int sub, const char* op, const Value& a, const Value& b) {
  return RaiseSubstitute(EG_ARG, sub, "Argument error", op, {a, b});
}

[[gnu::noinline, gnu::cold]] Value ArgError1(int sub, const char* op, const Value& a) {
  return RaiseSubstitute(EG_ARG, sub, "Argument error", op, {a});
}

// Clamps a negative decimal count to 0, so max() and the sum in * never produce a negative count.
int Dec(const Value& v) { return std::max(v.Decimals(), 0); }

// Arithmetic never yields a negative zero (STR() would show the sign).
double Clean(double x) { return x == 0.0 ? 0.0 : x; }

// Width 0 leaves the result at the default width for its size.
Value Number(double n, int decimals) { return Value(Clean(n), 0, std::min(decimals, kMaxDecimals)); }

// The result of + - *: the default width for its size, but a result of more
// than the default's 10 whole places takes the widest width of its own that
// an operand carries, when it fits there (STR(123456789012*1) keeps the
// literal's " 123456789012" rather than 20 places).
Value Number(double n, int decimals, const Value& a, const Value& b) {
  Value r = Number(n, decimals);
  // The negated test also sends NaN down the default path. Any magnitude below 1e9 fits in 10
  // places with its sign.
  if (!(std::fabs(n) >= 1e9)) return r;  // 10 places hold it, sign and all
  int w = std::max(a.Width(), b.Width());
  // No operand carries a width of its own, or the value is infinite: nothing to measure.
  if (w <= 0 || !std::isfinite(n)) return r;
  int d = r.Decimals();
  // Measures the whole part after rounding to the result's decimals, so a value that rounds up
  // into a new digit counts that digit.
  double whole = std::floor(std::fabs(RoundHalfAway(n, d)));
  int digits = whole < 1 ? 1 : static_cast<int>(std::floor(std::log10(whole))) + 1;
  // Counts the sign and, with decimals, the point and decimal digits. For 123456789012*1: 12
  // digits, no sign, d 0, so needed is 12.
  int needed = digits + (n < 0 ? 1 : 0) + (d > 0 ? d + 1 : 0);
  // Takes the operand's width only when the default's 10 whole places are too few and the width
  // holds it. In the example, 12 > 10 and 12 <= 13 (the literal's width), so the result gets width
  // 13.
  if (needed > 10 + (d > 0 ? d + 1 : 0) && needed <= w) r.SetNumberFormat(w, d);
  return r;
}

// Days of the calendar dates can hold: 0001-01-01 .. 9999-12-31. Arithmetic
// that leaves them gives the empty date.
constexpr DayNumber kFirstDay = 1721426;
constexpr DayNumber kLastDay = 5373484;

Value AddDays(DayNumber d, double n) {
  // The empty date stays empty whatever is added.
  if (d == 0) return Value::Date(0);
  // Rejects NaN, infinities and huge counts before the cast to int64_t, where an out-of-range
  // double would be undefined.
  if (!(std::fabs(n) < 1e8)) return Value::Date(0);
  // The cast truncates toward zero: adding 1.9 moves one day, adding -1.9 moves one day back.
  int64_t r = static_cast<int64_t>(d) + static_cast<int64_t>(n);
  if (r < kFirstDay || r > kLastDay) return Value::Date(0);
  return Value::Date(static_cast<DayNumber>(r));
}

std::string_view TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// The result of a comparison, or the error when the types cannot be compared.
// kind: 0 = equality (=), 1 = ordering.
enum class Cmp { kLess, kEqual, kGreater, kUnequal, kMismatch };

// ordering selects the relational operators. The NIL case at the mismatch lets NIL = 5 give false
// instead of raising, while NIL < 5 raises.
Cmp Compare(const Value& a, const Value& b, bool ordering) {
  if (a.type() != b.type()) {
    if (!ordering && (a.IsNil() || b.IsNil())) return Cmp::kUnequal;
    return Cmp::kMismatch;
  }
  auto sign = [](auto x, auto y) { return x < y ? Cmp::kLess : (y < x ? Cmp::kGreater : Cmp::kEqual); };
  switch (a.type()) {
    // NIL equals NIL, but two NILs cannot be ordered.
    case Type::kNil: return ordering ? Cmp::kMismatch : Cmp::kEqual;
    // Logicals order false before true.
    case Type::kLogical: return sign(int(a.AsLogical()), int(b.AsLogical()));
    case Type::kNumber: return sign(a.AsNumber(), b.AsNumber());
    case Type::kDate: return sign(a.AsDate(), b.AsDate());
    case Type::kText: {
      int c = CompareTextOp(a.AsText(), b.AsText(), SetExact());
      return c < 0 ? Cmp::kLess : (c > 0 ? Cmp::kGreater : Cmp::kEqual);
    }
    // Arrays, blocks, objects and any other type cannot be compared this way, so = on them raises.
    default: return Cmp::kMismatch;
  }
}

}  // namespace

// Exact mode compares after dropping trailing blanks from both sides. Otherwise the left side is
// cut to the right side's length: with exact false, "ABCD" against "AB" compares "AB" with "AB"
// and gives 0.
int CompareTextOp(std::string_view a, std::string_view b, bool exact) noexcept {
  if (exact) return CompareText(TrimRight(a), TrimRight(b));
  if (b.empty()) return 0;
  if (a.size() > b.size()) a = a.substr(0, b.size());
  return CompareText(a, b);
}

Value OpAdd(const Value& a, const Value& b) {
  if (a.IsText() && b.IsText()) {
    // Both read in place: one text of the joint length.
    const std::string& l = a.AsText();
    const std::string& r = b.AsText();
    // The check comes before the reserve, so an oversized join raises without first allocating
    // memory.
    if (l.size() + r.size() > kMaxTextLength) return Overflow("+", a, b);
    std::string s;
    s.reserve(l.size() + r.size());
    s.append(l);
    s.append(r);
    return Value(std::move(s));
  }
  // Every mixed or non-text pair goes through the rvalue overload, which holds the type rules and
  // raises the argument error.
  if (a.IsText()) return OpAdd(Value(a.AsText()), b);
  return OpAdd(Value(a), b);
}

// All three checks run before anything changes, so on false a is left as it was.
bool OpAppendText(Value& a, const Value& b) {
  if (!a.IsText() || !b.IsText() || a.AsText().size() + b.AsText().size() > kMaxTextLength) return false;
  // A joined result is a plain text, even when a came from a memo.
  a.SetMemo(false);
  a.MutableText().append(b.AsText());
  return true;
}

Value OpAdd(Value&& a, const Value& b) {
  switch (a.type()) {
    case Type::kNumber:
      // Number + date gives a date, the same as date + number.
      if (b.IsNumber()) return Number(a.AsNumber() + b.AsNumber(), std::max(Dec(a), Dec(b)), a, b);
      if (b.IsDate()) return AddDays(b.AsDate(), a.AsNumber());
      break;
    case Type::kText:
      if (b.IsText()) {
        if (a.AsText().size() + b.AsText().size() > kMaxTextLength) return Overflow("+", a, b);
        // Taking over a's buffer lets the append reuse its capacity instead of copying the left
        // side.
        Value r(std::move(a));
        r.SetMemo(false);
        r.MutableText().append(b.AsText());
        return r;
      }
      break;
    case Type::kDate:
      if (b.IsNumber()) return AddDays(a.AsDate(), b.AsNumber());
      break;
    default: break;
  }
  return ArgError(kSubAdd, "+", a, b);
}

Value OpSubtract(const Value& a, const Value& b) {
  switch (a.type()) {
    case Type::kNumber:
      if (b.IsNumber()) return Number(a.AsNumber() - b.AsNumber(), std::max(Dec(a), Dec(b)), a, b);
      break;
    case Type::kDate:
      if (b.IsNumber()) return AddDays(a.AsDate(), -b.AsNumber());
      // Date minus date is a plain count of days with no width and no decimals.
      if (b.IsDate()) return Value(static_cast<double>(a.AsDate()) - b.AsDate(), 0, 0);
      break;
    case Type::kText:
      if (b.IsText()) {
        if (a.AsText().size() + b.AsText().size() > kMaxTextLength) return Overflow("-", a, b);
        // Example: "AB  " - "CD": core is "AB", and the result is "AB" + "CD" + 2 blanks = "ABCD
        // ", the same length as a plain join.
        const std::string& l = a.AsText();
        std::string_view core = TrimRight(l);
        std::string r;
        r.reserve(l.size() + b.AsText().size());
        r.append(core);
        r.append(b.AsText());
        r.append(l.size() - core.size(), ' ');
        return Value(std::move(r));
      }
      break;
    default: break;
  }
  return ArgError(kSubSubtract, "-", a, b);
}

Value OpMultiply(const Value& a, const Value& b) {
  // Decimals add up: 1.5 (1) * 2.25 (2) carries 3.
  if (a.IsNumber() && b.IsNumber()) return Number(a.AsNumber() * b.AsNumber(), Dec(a) + Dec(b), a, b);
  return ArgError(kSubMultiply, "*", a, b);
}

Value OpDivide(const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) {
    if (b.AsNumber() == 0.0) return RaiseSubstitute(EG_ZERODIV, kSubZeroDivide, "Zero divisor", "/", {a, b});
    // Division ignores the operands' decimals and widths. SET DECIMALS decides the decimals, and
    // the width stays the default.
    return Number(a.AsNumber() / b.AsNumber(), SetDecimals());
  }
  return ArgError(kSubDivide, "/", a, b);
}

Value OpModulus(const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) {
    if (b.AsNumber() == 0.0) return RaiseSubstitute(EG_ZERODIV, kSubZeroModulus, "Zero divisor", "%", {a, b});
    // std::fmod takes the sign of the dividend: -7 % 3 gives -1, and 7 % -3 gives 1.
    return Number(std::fmod(a.AsNumber(), b.AsNumber()), std::max(Dec(a), Dec(b)));
  }
  return ArgError(kSubModulus, "%", a, b);
}

Value OpPower(const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) return Number(std::pow(a.AsNumber(), b.AsNumber()), SetDecimals());
  return ArgError(kSubPower, "**", a, b);
}

Value OpNegate(const Value& a) {
  // Keeps the operand's own width and decimals. Clean turns -0 into 0, so -0 never shows a sign.
  if (a.IsNumber()) return Value(Clean(-a.AsNumber()), a.Width(), a.Decimals());
  return ArgError1(kSubNegate, "-", a);
}

Value OpIncrement(const Value& a) {
  // ++ and -- keep the operand's width and decimals, as negation does.
  if (a.IsNumber()) return Value(Clean(a.AsNumber() + 1), a.Width(), a.Decimals());
  if (a.IsDate()) return AddDays(a.AsDate(), 1);
  return ArgError1(kSubIncrement, "++", a);
}

Value OpDecrement(const Value& a) {
  if (a.IsNumber()) return Value(Clean(a.AsNumber() - 1), a.Width(), a.Decimals());
  if (a.IsDate()) return AddDays(a.AsDate(), -1);
  return ArgError1(kSubDecrement, "--", a);
}

Value OpEqual(const Value& a, const Value& b) {
  Cmp c = Compare(a, b, false);
  if (c == Cmp::kMismatch) return ArgError(kSubEqual, "=", a, b);
  return Value(c == Cmp::kEqual);
}

Value OpNotEqual(const Value& a, const Value& b) {
  Cmp c = Compare(a, b, false);
  if (c == Cmp::kMismatch) return ArgError(kSubNotEqual, "<>", a, b);
  // Through Compare, NIL <> 5 is true rather than an error.
  return Value(c != Cmp::kEqual);
}

Value OpExactEqual(const Value& a, const Value& b) {
  if (a.type() != b.type()) {
    // Only a pairing with NIL is quietly false; any other mismatch raises.
    if (a.IsNil() || b.IsNil()) return Value(false);
    return ArgError(kSubExactEqual, "==", a, b);
  }
  return Value(a.ExactlyEquals(b));
}

Value OpLess(const Value& a, const Value& b) {
  Cmp c = Compare(a, b, true);
  if (c == Cmp::kMismatch) return ArgError(kSubLess, "<", a, b);
  return Value(c == Cmp::kLess);
}

Value OpLessEqual(const Value& a, const Value& b) {
  Cmp c = Compare(a, b, true);
  if (c == Cmp::kMismatch) return ArgError(kSubLessEqual, "<=", a, b);
  return Value(c != Cmp::kGreater);
}

Value OpGreater(const Value& a, const Value& b) {
  Cmp c = Compare(a, b, true);
  if (c == Cmp::kMismatch) return ArgError(kSubGreater, ">", a, b);
  return Value(c == Cmp::kGreater);
}

Value OpGreaterEqual(const Value& a, const Value& b) {
  Cmp c = Compare(a, b, true);
  if (c == Cmp::kMismatch) return ArgError(kSubGreaterEqual, ">=", a, b);
  return Value(c != Cmp::kLess);
}

Value OpContains(const Value& a, const Value& b) {
  if (a.IsText() && b.IsText()) {
    const std::string& needle = a.AsText();
    // Without this check, find would report the empty needle as found at position 0.
    if (needle.empty()) return Value(false);
    return Value(b.AsText().find(needle) != std::string::npos);
  }
  return ArgError(kSubContains, "$", a, b);
}

}  // namespace xb
