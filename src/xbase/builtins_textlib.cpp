// The text library's functions the system's texts call: counting and finding
// occurrences (NUMAT, ATNUM, AFTERATNUM, BEFORATNUM), tokens (TOKEN,
// NUMTOKEN, ATTOKEN) and character sets (CHARREM, CHARREPL, CHARONLY,
// CHARMIRR). Occurrences do not overlap: after a match the search goes on
// behind it.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/builtins_args.h"

namespace xb {
namespace {

using builtin::IntArg;
using builtin::Whole;

// The standard token delimiters: blanks and control characters, punctuation,
// path and arithmetic signs.
const std::string& DefaultDelimiters() {
  static const std::string d = std::string("\0\t\n\r\x1A ", 6) + ",.;:!?/\\<>()#&%+-*";
  return d;
}

// Starts (0-based) of the non-overlapping occurrences of needle in hay,
// ignoring the first `ignore` bytes.
std::vector<size_t> Occurrences(std::string_view needle, std::string_view hay, long long ignore) {
  std::vector<size_t> at;
  if (needle.empty()) return at;
  size_t pos = ignore > 0 ? static_cast<size_t>(std::min<long long>(ignore, hay.size())) : 0;
  while (pos + needle.size() <= hay.size()) {
    size_t p = hay.find(needle, pos);
    if (p == std::string_view::npos) break;
    at.push_back(p);
    pos = p + needle.size();
  }
  return at;
}

// The occurrence an optional count n picks: the n-th, or the last when n is
// missing or 0; npos when there is none.
size_t Pick(const std::vector<size_t>& at, const Value& n) {
  long long k = IntArg(n, 0);
  if (at.empty() || k < 0) return std::string::npos;
  if (k == 0) return at.back();
  return k <= static_cast<long long>(at.size()) ? at[k - 1] : std::string::npos;
}

// NUMAT(search, text [, ignore])
Value Numat(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return Whole(0);
  return Whole(static_cast<double>(Occurrences(a[0].AsText(), a[1].AsText(), IntArg(a[2], 0)).size()));
}

// ATNUM(search, text [, n [, ignore]]): position of the n-th occurrence.
Value Atnum(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return Whole(0);
  size_t p = Pick(Occurrences(a[0].AsText(), a[1].AsText(), IntArg(a[3], 0)), a[2]);
  return Whole(p == std::string::npos ? 0 : static_cast<double>(p + 1));
}

// AFTERATNUM(search, text [, n [, ignore]]): the text behind the n-th occurrence.
Value Afteratnum(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return Value("");
  const std::string& s = a[1].AsText();
  size_t p = Pick(Occurrences(a[0].AsText(), s, IntArg(a[3], 0)), a[2]);
  return Value(p == std::string::npos ? std::string() : s.substr(p + a[0].AsText().size()));
}

// BEFORATNUM(search, text [, n [, ignore]]): the text before the n-th occurrence.
Value Beforatnum(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return Value("");
  const std::string& s = a[1].AsText();
  size_t p = Pick(Occurrences(a[0].AsText(), s, IntArg(a[3], 0)), a[2]);
  return Value(p == std::string::npos ? std::string() : s.substr(0, p));
}

struct Token {
  size_t start, len;
};

// Tokens of s between delimiters. With skip 0 any run of delimiters is one
// separator; with skip n at most n delimiters form a separator and each
// further one ends an empty token.
std::vector<Token> Tokens(std::string_view s, std::string_view delims, long long skip) {
  auto is_delim = [&](char c) { return delims.find(c) != std::string_view::npos; };
  std::vector<Token> out;
  size_t i = 0;
  if (skip <= 0)
    while (i < s.size() && is_delim(s[i])) ++i;
  while (i < s.size()) {
    size_t b = i;
    while (i < s.size() && !is_delim(s[i])) ++i;
    out.push_back({b, i - b});
    long long run = 0;
    while (i < s.size() && is_delim(s[i]) && (skip <= 0 || run < skip)) ++i, ++run;
  }
  return out;
}

std::string_view DelimArg(const Value& v) {
  if (v.IsText() && !v.AsText().empty()) return v.AsText();
  return DefaultDelimiters();
}

// The token an optional count picks (the last when missing or 0).
const Token* PickToken(const std::vector<Token>& t, const Value& n) {
  long long k = IntArg(n, 0);
  if (t.empty() || k < 0) return nullptr;
  if (k == 0) return &t.back();
  return k <= static_cast<long long>(t.size()) ? &t[k - 1] : nullptr;
}

// TOKEN(text [, delimiters [, n [, skip]]])
Value TokenFn(Args& a) {
  if (!a[0].IsText()) return Value("");
  const std::string& s = a[0].AsText();
  auto t = Tokens(s, DelimArg(a[1]), IntArg(a[3], 0));
  const Token* k = PickToken(t, a[2]);
  return Value(k ? s.substr(k->start, k->len) : std::string());
}

// NUMTOKEN(text [, delimiters [, skip]])
Value Numtoken(Args& a) {
  if (!a[0].IsText()) return Whole(0);
  return Whole(static_cast<double>(Tokens(a[0].AsText(), DelimArg(a[1]), IntArg(a[2], 0)).size()));
}

// ATTOKEN(text [, delimiters [, n [, skip]]]): position of the n-th token.
Value Attoken(Args& a) {
  if (!a[0].IsText()) return Whole(0);
  auto t = Tokens(a[0].AsText(), DelimArg(a[1]), IntArg(a[3], 0));
  const Token* k = PickToken(t, a[2]);
  return Whole(k ? static_cast<double>(k->start + 1) : 0);
}

// CHARREM(chars, text): text without any of chars.
Value Charrem(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return a[1].IsText() ? a[1] : Value("");
  const std::string& set = a[0].AsText();
  std::string out;
  for (char c : a[1].AsText())
    if (set.find(c) == std::string::npos) out += c;
  return Value(std::move(out));
}

// CHARONLY(chars, text): only the characters of text that are in chars.
Value Charonly(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return Value("");
  const std::string& set = a[0].AsText();
  std::string out;
  for (char c : a[1].AsText())
    if (set.find(c) != std::string::npos) out += c;
  return Value(std::move(out));
}

// CHARREPL(search, text, replace): each character of text found at position
// k of search becomes character k of replace (its last when replace is shorter).
Value Charrepl(Args& a) {
  if (!a[0].IsText() || !a[1].IsText() || !a[2].IsText() || a[2].AsText().empty())
    return a[1].IsText() ? a[1] : Value("");
  const std::string& search = a[0].AsText();
  const std::string& repl = a[2].AsText();
  std::string s = a[1].AsText();
  for (char& c : s) {
    size_t k = search.find(c);
    if (k != std::string::npos) c = repl[k < repl.size() ? k : repl.size() - 1];
  }
  return Value(std::move(s));
}

// CHARMIRR(text [, keep trailing blanks at the end])
Value Charmirr(Args& a) {
  if (!a[0].IsText()) return Value("");
  std::string s = a[0].AsText();
  size_t end = s.size();
  if (a[1].AsLogical())
    while (end > 0 && s[end - 1] == ' ') --end;
  std::string out(s.rbegin() + (s.size() - end), s.rend());
  out += s.substr(end);
  return Value(std::move(out));
}

// Each of these only reads its arguments and runs no program code (pure).
const FunctionRegistrar kTextLib({
    {"NUMAT", Numat, true},
    {"ATNUM", Atnum, true},
    {"AFTERATNUM", Afteratnum, true},
    {"BEFORATNUM", Beforatnum, true},
    {"TOKEN", TokenFn, true},
    {"NUMTOKEN", Numtoken, true},
    {"ATTOKEN", Attoken, true},
    {"CHARREM", Charrem, true},
    {"CHARONLY", Charonly, true},
    {"CHARREPL", Charrepl, true},
    {"CHARMIRR", Charmirr, true},
});

}  // namespace
}  // namespace xb
