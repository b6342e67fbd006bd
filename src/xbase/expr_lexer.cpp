/*
 * Turns expression text into tokens on demand. Next() skips blanks, then looks at the first byte:
 * digits go to Number, letters and '&name' to Name, quotes to Quoted, dotted words to DotWord and
 * "{^" to BraceDate, while anything else becomes an operator of one to three bytes. The lexer
 * keeps only the text view and a cursor i_, and each helper moves i_ past what it consumed. An
 * error token moves the cursor to the end, so the next call returns kEnd. SplitMacroText applies
 * the same &name[.] rules as Name to the bytes of a text literal.
 */
#include "xbase/expr_lexer.h"

#include <charconv>

#include "xbase/clock.h"
#include "xbase/cp852.h"

namespace xb::expr {
namespace {

bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) noexcept {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsAsciiLetter(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A width of its own only for literals of the default width's digits or
// more: a whole number of 10 digits or more is one wider than its digits
// (STR(1234567890) is " 1234567890"), one with a fraction as wide as its
// digits and point.
constexpr int kDefaultIntWidth = 10;

}  // namespace

// Bytes from 0x80 up count as name characters only when IsAlphaByte accepts them. A digit never
// starts a name, so "1abc" goes to Number and fails there.
bool IsIdentStart(unsigned char c) noexcept { return IsAsciiLetter(c) || c == '_' || (c >= 0x80 && IsAlphaByte(c)); }
bool IsIdentChar(unsigned char c) noexcept { return IsIdentStart(c) || IsDigit(c); }

// The token's text carries the message and pos the byte where the bad token began. Jumping i_ to
// the end makes any later Next() return kEnd instead of lexing the rest.
Token Lexer::Error(size_t at, std::string what) {
  Token t;
  t.kind = Tok::kError;
  t.pos = at;
  t.text = std::move(what);
  i_ = s_.size();
  return t;
}

Token Lexer::Next(bool operand_expected) {
  const size_t n = s_.size();
  while (i_ < n && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  // pos is taken after the blanks are skipped, so an end token reports where the trailing blanks
  // stop.
  Token t;
  t.pos = i_;
  // A default Token is kind kEnd.
  if (i_ >= n) return t;
  const size_t start = i_;
  const unsigned char c = static_cast<unsigned char>(s_[i_]);
  // peek returns 0 past the end, and 0 matches none of the two-byte cases, so a last byte on its
  // own always takes the one-byte branch.
  auto peek = [&](size_t k) -> unsigned char { return i_ + k < n ? static_cast<unsigned char>(s_[i_ + k]) : 0; };
  // Sets the kind and advances by len; pos stays at the token's first byte.
  auto one = [&](Tok k, size_t len) {
    t.kind = k;
    i_ += len;
    return t;
  };
  if (IsDigit(c)) return Number(start);
  // ".5" is a number; any other '.' must open a dotted word such as .T. or .AND.
  if (c == '.') {
    if (IsDigit(peek(1))) return Number(start);
    return DotWord(start);
  }
  if (IsIdentStart(c)) return Name(start);
  switch (c) {
    case '&':
      // Only the '&' is consumed; the parser reads the '(' and the expression after it.
      if (peek(1) == '(') return one(Tok::kMacroExpr, 1);
      if (IsIdentStart(peek(1))) return Name(start);
      return Error(start, "'&' not followed by a name or '('");
    case '"': return Quoted(start, '"');
    case '\'': return Quoted(start, '\'');
    case '[':
      // So "[abc]" is a text where an operand may stand, and "a[1]" is a subscript after an
      // operand.
      if (operand_expected) return Quoted(start, ']');
      return one(Tok::kLBracket, 1);
    case ']': return one(Tok::kRBracket, 1);
    case '(': return one(Tok::kLParen, 1);
    case ')': return one(Tok::kRParen, 1);
    case '{':
      // "{^" starts a date literal; any other '{' opens an array or a block.
      if (peek(1) == '^') return BraceDate(start);
      return one(Tok::kLBrace, 1);
    case '}': return one(Tok::kRBrace, 1);
    case '|': return one(Tok::kPipe, 1);
    case ',': return one(Tok::kComma, 1);
    case '@': return one(Tok::kAt, 1);
    case '$': return one(Tok::kDollar, 1);
    // '#', "!=" and "<>" all give kNe.
    case '#': return one(Tok::kNe, 1);
    case '+':
      if (peek(1) == '+') return one(Tok::kInc, 2);
      if (peek(1) == '=') return one(Tok::kPlusAssign, 2);
      return one(Tok::kPlus, 1);
    case '-':
      if (peek(1) == '-') return one(Tok::kDec, 2);
      if (peek(1) == '=') return one(Tok::kMinusAssign, 2);
      if (peek(1) == '>') return one(Tok::kArrow, 2);
      return one(Tok::kMinus, 1);
    case '*':
      // "**=" and "^=" both give kPowerAssign, and "**" and "^" both give kPower.
      if (peek(1) == '*') return peek(2) == '=' ? one(Tok::kPowerAssign, 3) : one(Tok::kPower, 2);
      if (peek(1) == '=') return one(Tok::kStarAssign, 2);
      return one(Tok::kStar, 1);
    case '/':
      if (peek(1) == '=') return one(Tok::kSlashAssign, 2);
      return one(Tok::kSlash, 1);
    case '%':
      if (peek(1) == '=') return one(Tok::kPercentAssign, 2);
      return one(Tok::kPercent, 1);
    case '^':
      if (peek(1) == '=') return one(Tok::kPowerAssign, 2);
      return one(Tok::kPower, 1);
    case '=':
      if (peek(1) == '=') return one(Tok::kEqEq, 2);
      return one(Tok::kEq, 1);
    case '!':
      if (peek(1) == '=') return one(Tok::kNe, 2);
      return one(Tok::kNot, 1);
    case '<':
      if (peek(1) == '=') return one(Tok::kLe, 2);
      if (peek(1) == '>') return one(Tok::kNe, 2);
      return one(Tok::kLt, 1);
    case '>':
      if (peek(1) == '=') return one(Tok::kGe, 2);
      return one(Tok::kGt, 1);
    case ':':
      if (peek(1) == '=') return one(Tok::kAssign, 2);
      return one(Tok::kColon, 1);
    default: break;
  }
  std::string what = "unexpected character";
  // Only printable ASCII bytes are quoted in the message: "a;b" gives "unexpected character ';'".
  if (c >= 0x20 && c < 0x7f) what += std::string(" '") + static_cast<char>(c) + "'";
  return Error(start, what);
}

Token Lexer::Number(size_t start) {
  const size_t n = s_.size();
  Token t;
  t.kind = Tok::kNumber;
  t.pos = start;
  // 0x1F hexadecimal, 0d20241213 a date.
  if (s_[i_] == '0' && i_ + 1 < n && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X') && i_ + 2 < n &&
      IsHex(static_cast<unsigned char>(s_[i_ + 2]))) {
    i_ += 2;
    double v = 0;
    while (i_ < n && IsHex(static_cast<unsigned char>(s_[i_]))) {
      unsigned char h = static_cast<unsigned char>(s_[i_++]);
      // (h | 0x20) folds 'A'-'F' to lower case. Example: "0x1F" is 1*16 + 15 = 31. The value is
      // built in a double, so it does not wrap on long literals.
      v = v * 16 + (IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    t.number = v;
    t.decimals = 0;
    // A name byte right after the hex digits, as in "0x1G", makes the whole literal malformed.
    if (i_ < n && IsIdentChar(static_cast<unsigned char>(s_[i_]))) return Error(start, "malformed number");
    return t;
  }
  // "0d" and exactly eight digits form a date in year, month, day order. "0d00000000" is the empty
  // date, day number 0.
  if (s_[i_] == '0' && i_ + 1 < n && (s_[i_ + 1] == 'd' || s_[i_ + 1] == 'D')) {
    size_t j = i_ + 2;
    while (j < n && IsDigit(static_cast<unsigned char>(s_[j]))) ++j;
    // Seven or nine digits, or a letter right after the eighth, are rejected.
    if (j - (i_ + 2) != 8 || (j < n && IsIdentChar(static_cast<unsigned char>(s_[j]))))
      return Error(start, "malformed date literal");
    std::string_view d = s_.substr(i_ + 2, 8);
    int y = std::stoi(std::string(d.substr(0, 4))), m = std::stoi(std::string(d.substr(4, 2))),
        dd = std::stoi(std::string(d.substr(6, 2)));
    t.kind = Tok::kDate;
    if (y == 0 && m == 0 && dd == 0) {
      t.number = 0;
    } else {
      // After the range check, a round trip through the day number rejects any date it changes, so
      // day 31 of a 30-day month fails.
      if (y < 1 || m < 1 || m > 12 || dd < 1 || dd > 31) return Error(start, "invalid date literal");
      DayNumber day = DayFromDate(y, m, dd);
      int yy, mm, d2;
      DateFromDay(day, &yy, &mm, &d2);
      if (yy != y || mm != m || d2 != dd) return Error(start, "invalid date literal");
      t.number = day;
    }
    i_ = j;
    return t;
  }
  // The integer and fraction digits are counted separately; the width and decimals below are
  // derived from them.
  size_t int_digits = 0, dec_digits = 0;
  while (i_ < n && IsDigit(static_cast<unsigned char>(s_[i_]))) ++i_, ++int_digits;
  bool point = false;
  if (i_ < n && s_[i_] == '.') {
    unsigned char next = i_ + 1 < n ? static_cast<unsigned char>(s_[i_ + 1]) : 0;
    // "1.AND." and "1.T." are not decimal points.
    if (!IsAsciiLetter(next)) {
      point = true;
      ++i_;
      while (i_ < n && IsDigit(static_cast<unsigned char>(s_[i_]))) ++i_, ++dec_digits;
    }
  }
  // A name byte right after the digits, as in "12abc", is an error. "1.AND." already stopped
  // before the dot, so it passes.
  if (i_ < n && IsIdentStart(static_cast<unsigned char>(s_[i_]))) return Error(start, "malformed number");
  std::string_view lit = s_.substr(start, i_ - start);
  double v = 0;
  std::string buf(lit);
  // The text is trimmed to digits on both sides of any point: "5." becomes "5" and ".5" becomes
  // "0.5".
  if (!buf.empty() && buf.back() == '.') buf.pop_back();
  if (!buf.empty() && buf[0] == '.') buf.insert(buf.begin(), '0');
  auto r = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  // from_chars fails on a literal too large for a double, and that is reported as malformed.
  if (r.ec != std::errc()) return Error(start, "malformed number");
  t.number = v;
  // Decimals are capped at 15; a literal without a point has 0.
  t.decimals = point ? static_cast<int>(std::min<size_t>(dec_digits, 15)) : 0;
  // Example: "1234567890" (10 digits, no point) gets width 11. "12345678901.25" (11 integer
  // digits, 2 decimals) gets 11 + 3 = 14. "123.45" keeps width 0, the default. Every width is
  // capped at 255.
  if (!point && int_digits >= static_cast<size_t>(kDefaultIntWidth))
    t.width = static_cast<int>(std::min<size_t>(int_digits + 1, 255));
  else if (int_digits > static_cast<size_t>(kDefaultIntWidth))
    t.width = static_cast<int>(std::min<size_t>(int_digits + (t.decimals > 0 ? t.decimals + 1 : 0), 255));
  return t;
}

// Without any '&' the result is a plain kIdent holding the name as written; otherwise it is a
// kMacro with its parts.
Token Lexer::Name(size_t start) {
  const size_t n = s_.size();
  Token t;
  t.pos = start;
  std::vector<MacroPart> parts;
  std::string lit;
  bool macro = false;
  while (i_ < n) {
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (IsIdentChar(c)) {
      lit += static_cast<char>(c);
      ++i_;
    } else if (c == '&' && i_ + 1 < n && IsIdentStart(static_cast<unsigned char>(s_[i_ + 1]))) {
      size_t from = i_;
      if (!lit.empty()) parts.push_back(MacroPart{false, std::move(lit), {}}), lit.clear();
      ++i_;
      size_t b = i_;
      while (i_ < n && IsIdentChar(static_cast<unsigned char>(s_[i_]))) ++i_;
      MacroPart p;
      p.is_var = true;
      p.text = std::string(s_.substr(b, i_ - b));
      // One '.' right after the variable name ends it and is dropped: "&pre.fix" is variable pre,
      // then literal "fix". raw keeps "&pre." for the case where nothing substitutes.
      if (i_ < n && s_[i_] == '.') ++i_;
      p.raw = std::string(s_.substr(from, i_ - from));
      parts.push_back(std::move(p));
      macro = true;
    } else {
      // Any other byte ends the name, including an '&' that is not followed by a name start.
      break;
    }
  }
  if (!macro) {
    t.kind = Tok::kIdent;
    t.text = std::move(lit);
    return t;
  }
  if (!lit.empty()) parts.push_back(MacroPart{false, std::move(lit), {}});
  t.kind = Tok::kMacro;
  // Example: "A&x.B" has the text "A&x.B" and the parts "A", variable x, "B".
  t.text = std::string(s_.substr(start, i_ - start));
  t.parts = std::move(parts);
  return t;
}

Token Lexer::Quoted(size_t start, char close) {
  // There are no escapes: the text ends at the first closing byte, so it cannot hold its own
  // delimiter, but "[it's]" can hold a quote. "" gives an empty text.
  size_t end = s_.find(close, start + 1);
  if (end == std::string_view::npos) return Error(start, "unterminated text");
  Token t;
  t.kind = Tok::kString;
  t.pos = start;
  t.text = std::string(s_.substr(start + 1, end - start - 1));
  i_ = end + 1;
  return t;
}

// Reads the letters up to the next dot; the word is compared in upper case, so ".and." works. .Y.
// and .N. mean the same as .T. and .F.
Token Lexer::DotWord(size_t start) {
  size_t j = start + 1;
  while (j < s_.size() && IsAsciiLetter(static_cast<unsigned char>(s_[j]))) ++j;
  // ".." (no letters) or a word with no closing dot is an error.
  if (j >= s_.size() || s_[j] != '.' || j == start + 1) return Error(start, "unexpected '.'");
  std::string w = Upper(s_.substr(start + 1, j - start - 1));
  Token t;
  t.pos = start;
  if (w == "T" || w == "Y") t.kind = Tok::kTrue;
  else if (w == "F" || w == "N") t.kind = Tok::kFalse;
  else if (w == "AND") t.kind = Tok::kAnd;
  else if (w == "OR") t.kind = Tok::kOr;
  else if (w == "NOT") t.kind = Tok::kNot;
  else return Error(start, "unknown operator ." + w + ".");
  i_ = j + 1;
  return t;
}

// The fields are digit runs separated by '/', '-' or '.'. Blanks are ignored anywhere, and the
// body ends at the first '}'.
Token Lexer::BraceDate(size_t start) {
  // {^ 2024/12/13} or {^2024-12-13}; {^} is the empty date.
  size_t end = s_.find('}', start);
  if (end == std::string_view::npos) return Error(start, "unterminated date literal");
  std::string_view body = s_.substr(start + 2, end - start - 2);
  int f[3] = {0, 0, 0};
  int k = 0;
  bool digits = false, bad = false;
  for (char ch : body) {
    if (ch >= '0' && ch <= '9') {
      // A field above 100000 is refused before the next multiplication could overflow int.
      if (f[k] > 100000) {
        bad = true;
        break;
      }
      f[k] = f[k] * 10 + (ch - '0');
      digits = true;
    } else if (ch == '/' || ch == '-' || ch == '.') {
      // A separator before any digit, as in "2024//12", or a third separator makes the literal
      // malformed.
      if (!digits || ++k > 2) bad = true;
      if (bad) break;
      digits = false;
    } else if (ch != ' ') {
      bad = true;
      break;
    }
  }
  Token t;
  t.kind = Tok::kDate;
  t.pos = start;
  // With no digits and no separators ("{^}" or "{^  }"), the token is the empty date, with number
  // 0.
  bool empty = k == 0 && !digits && !bad;
  if (!empty) {
    // Exactly three fields, each with digits, are required: "{^2024/12}" stops at k == 1 and is
    // malformed.
    if (bad || k != 2 || !digits) return Error(start, "malformed date literal");
    // The year is limited to 1..9999, and the same round trip as for 0d literals rejects days that
    // do not exist.
    if (f[0] < 1 || f[0] > 9999 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31)
      return Error(start, "invalid date literal");
    DayNumber day = DayFromDate(f[0], f[1], f[2]);
    int y, m, d;
    DateFromDay(day, &y, &m, &d);
    if (y != f[0] || m != f[1] || d != f[2]) return Error(start, "invalid date literal");
    t.number = day;
  }
  i_ = end + 1;
  return t;
}

// Uses Name's &name[.] rules, but every other byte is literal, blanks and punctuation included.
// Example: "Hello &who." gives "Hello " and variable who.
std::vector<MacroPart> SplitMacroText(std::string_view text) {
  std::vector<MacroPart> parts;
  size_t amp = text.find('&');
  if (amp == std::string_view::npos) return parts;
  std::string lit;
  size_t i = 0;
  bool any = false;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '&' && i + 1 < text.size() && IsIdentStart(static_cast<unsigned char>(text[i + 1]))) {
      if (!lit.empty()) parts.push_back(MacroPart{false, std::move(lit), {}}), lit.clear();
      size_t from = i++;
      size_t b = i;
      while (i < text.size() && IsIdentChar(static_cast<unsigned char>(text[i]))) ++i;
      MacroPart p;
      p.is_var = true;
      p.text = std::string(text.substr(b, i - b));
      if (i < text.size() && text[i] == '.') ++i;
      p.raw = std::string(text.substr(from, i - from));
      parts.push_back(std::move(p));
      any = true;
    } else {
      lit += static_cast<char>(c);
      ++i;
    }
  }
  // It is empty as well when no '&' is followed by a name start, as in "A & B", so such texts stay
  // plain.
  if (!any) return {};
  if (!lit.empty()) parts.push_back(MacroPart{false, std::move(lit), {}});
  return parts;
}

}  // namespace xb::expr
