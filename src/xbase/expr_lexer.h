// Tokens of expression texts. Internal to the expression compiler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xb::expr {

enum class Tok : uint8_t {
  kEnd,
  kError,     // text holds what is wrong
  kNumber,    // number, width, decimals
  kString,    // text holds the bytes
  kDate,      // number holds the day number
  kTrue,
  kFalse,
  kIdent,     // text holds the name as written
  kMacro,     // an identifier with &var parts: parts
  kMacroExpr, // &( ... : the parser reads the parenthesised expression
  kAnd,
  kOr,
  kNot,       // .NOT. and !
  kLParen,
  kRParen,
  kLBracket,
  kRBracket,
  kLBrace,
  kRBrace,
  kPipe,
  kComma,
  kColon,
  kArrow,     // ->
  kAt,        // @
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kPercent,
  kPower,     // ** and ^
  kEq,        // =
  kEqEq,      // ==
  kNe,        // != <> #
  kLt,
  kLe,
  kGt,
  kGe,
  kDollar,
  kAssign,    // :=
  kPlusAssign,
  kMinusAssign,
  kStarAssign,
  kSlashAssign,
  kPercentAssign,
  kPowerAssign,
  kInc,
  kDec,
};

// A piece of a name or text with macro substitution: literal bytes, or a
// variable whose text replaces "&name" (and its terminating '.').
struct MacroPart {
  bool is_var = false;
  std::string text;  // the literal bytes, or the variable's name
  std::string raw;   // as written ("&name." ), kept when nothing substitutes
};

struct Token {
  Tok kind = Tok::kEnd;
  size_t pos = 0;  // byte offset in the text
  std::string text;
  double number = 0;
  int width = 0;
  int decimals = -1;
  std::vector<MacroPart> parts;
};

// Reads tokens one at a time; '[' opens a text only where an operand is
// expected, which the caller says.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}
  Token Next(bool operand_expected);
  size_t Pos() const noexcept { return i_; }

 private:
  Token Number(size_t start);
  Token Name(size_t start);
  Token Quoted(size_t start, char close);
  Token DotWord(size_t start);
  Token BraceDate(size_t start);
  Token Error(size_t at, std::string what);

  std::string_view s_;
  size_t i_ = 0;
};

// Splits a text literal into literal runs and &var substitutions; empty when
// the text has none.
std::vector<MacroPart> SplitMacroText(std::string_view text);

bool IsIdentStart(unsigned char c) noexcept;
bool IsIdentChar(unsigned char c) noexcept;

}  // namespace xb::expr
