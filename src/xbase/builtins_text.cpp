// The runtime's text functions: LEN, SUBSTR, LEFT, RIGHT, AT, RAT, UPPER,
// LOWER, the trims and pads, SPACE, REPLICATE, STRTRAN, STUFF, CHR, ASC, the
// character tests, and the memo line functions HARDCR, MEMOLINE, MLCOUNT,
// MLPOS, MEMOTRAN. Case follows code page 852 (Polish letters included).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/builtins_args.h"
#include "xbase/cp852.h"
#include "xbase/numfmt.h"

namespace xb {
namespace {

using builtin::ArgError;
using builtin::IntArg;
using builtin::Whole;

// The largest text a function builds; beyond it the runtime reports a string
// overflow instead of exhausting memory.
constexpr size_t kMaxText = size_t{1} << 28;
// Texts up to this length live inside the string object itself: building
// them afresh costs no allocation.
constexpr size_t kShortText = 15;

Value Overflow(const char* function) {
  return RaiseSubstitute(EG_STROVERFLOW, 1234, "String overflow", function);
}

// Value as the text the pad functions pad: numbers as STR() gives them
// without leading blanks, dates under SET DATE, logicals T/F.
std::string PadSource(const Value& v) {
  switch (v.type()) {
    case Type::kText: return v.AsText();
    case Type::kNumber: {
      std::string s = StrNumber(v);
      size_t i = s.find_first_not_of(' ');
      return i == std::string::npos ? std::string() : s.substr(i);
    }
    case Type::kDate: return DateToText(v.AsDate());
    case Type::kLogical: return v.AsLogical() ? "T" : "F";
    default: return {};
  }
}

enum class Pad { kRight, kLeft, kCenter };

Value PadFn(Args& a, Pad how) {
  long long n = IntArg(a[1], -1);
  if (!a[1].IsNumber()) return Value("");
  std::string s = PadSource(a[0]);
  if (n <= 0) return Value("");
  if (static_cast<size_t>(n) > kMaxText) return Overflow(how == Pad::kRight ? "PADR" : how == Pad::kLeft ? "PADL" : "PADC");
  char fill = ' ';
  if (a[2].IsText() && !a[2].AsText().empty()) fill = a[2].AsText()[0];
  size_t w = static_cast<size_t>(n);
  if (s.size() >= w) {
    // Too long: PADL keeps the end, the others the start.
    return Value(how == Pad::kLeft ? s.substr(s.size() - w) : s.substr(0, w));
  }
  size_t extra = w - s.size();
  switch (how) {
    case Pad::kRight: return Value(s + std::string(extra, fill));
    case Pad::kLeft: return Value(std::string(extra, fill) + s);
    case Pad::kCenter: {
      size_t left = extra / 2;
      return Value(std::string(left, fill) + s + std::string(extra - left, fill));
    }
  }
  return Value("");
}

std::string_view TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}

std::string_view TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// Position (1-based) of the first occurrence of needle in hay from byte
// `from` (0-based) up to `to` (exclusive); 0 when none or needle is empty.
size_t Find(std::string_view hay, std::string_view needle, size_t from, size_t to) {
  if (needle.empty() || to > hay.size() || from >= to || to - from < needle.size()) return 0;
  size_t p = hay.substr(0, to).find(needle, from);
  return p == std::string_view::npos ? 0 : p + 1;
}

Value Len(Args& a) {
  const Value& v = a[0];
  if (v.IsText() || v.IsArray()) return Whole(static_cast<double>(v.Len()));
  return ArgError("LEN", 1111, a);
}

Value Substr(Args& a) {
  const Value& text = a[0];
  const Value& from = a[1];
  const Value& n = a[2];
  if (!text.IsText() || !from.IsNumber() || !(n.IsNil() || n.IsNumber())) return ArgError("SUBSTR", 1110, a);
  const std::string& s = text.AsText();
  long long len = static_cast<long long>(s.size());
  long long start = IntArg(from, 1);
  if (start < 0) {
    start = len + start + 1;
    if (start < 1) start = 1;
  } else if (start == 0) {
    start = 1;
  }
  if (start > len) return Value("");
  long long count = n.IsNil() ? len : IntArg(n, len);
  if (count <= 0) return Value("");
  if (count > len - start + 1) count = len - start + 1;
  if (Value* t = a.Owned(0); t && static_cast<size_t>(count) > kShortText) {
    // A temporary text: cut it in place rather than copy the part.
    std::string& own = t->MutableText();
    own.erase(static_cast<size_t>(start - 1 + count));
    own.erase(0, static_cast<size_t>(start - 1));
    t->SetMemo(false);
    return std::move(*t);
  }
  return Value(std::string_view(s).substr(start - 1, count));
}

Value Left(Args& a) {
  if (!a[0].IsText() || !a[1].IsNumber()) return ArgError("LEFT", 1124, a);
  const std::string& s = a[0].AsText();
  long long n = IntArg(a[1], 0);
  if (n <= 0) return Value("");
  return Value(s.substr(0, std::min<size_t>(n, s.size())));
}

Value Right(Args& a) {
  if (!a[0].IsText() || !a[1].IsNumber()) return ArgError("RIGHT", 1125, a);
  const std::string& s = a[0].AsText();
  long long n = IntArg(a[1], 0);
  if (n <= 0) return Value("");
  size_t k = std::min<size_t>(n, s.size());
  return Value(s.substr(s.size() - k));
}

// AT(search, target [, start [, end]])
Value At(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return ArgError("AT", 1108, a);
  const std::string& hay = a[1].AsText();
  long long from = IntArg(a[2], 1);
  long long to = IntArg(a[3], static_cast<long long>(hay.size()));
  if (from < 1) from = 1;
  if (to > static_cast<long long>(hay.size())) to = hay.size();
  if (from > to) return Whole(0);
  return Whole(static_cast<double>(Find(hay, a[0].AsText(), from - 1, to)));
}

Value Rat(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return Whole(0);
  const std::string& needle = a[0].AsText();
  const std::string& hay = a[1].AsText();
  if (needle.empty() || needle.size() > hay.size()) return Whole(0);
  size_t p = hay.rfind(needle);
  return Whole(p == std::string::npos ? 0 : static_cast<double>(p + 1));
}

Value UpperFn(Args& a) {
  if (!a[0].IsText()) return ArgError("UPPER", 1102, a);
  if (Value* t = a.Owned(0)) {
    UpperInPlace(t->MutableText());
    t->SetMemo(false);
    return std::move(*t);
  }
  return Value(Upper(a[0].AsText()));
}

Value LowerFn(Args& a) {
  if (!a[0].IsText()) return ArgError("LOWER", 1103, a);
  if (Value* t = a.Owned(0)) {
    LowerInPlace(t->MutableText());
    t->SetMemo(false);
    return std::move(*t);
  }
  return Value(Lower(a[0].AsText()));
}

Value Rtrim(Args& a) {
  if (!a[0].IsText()) return ArgError("TRIM", 1100, a);
  return Value(TrimRight(a[0].AsText()));
}

Value Ltrim(Args& a) {
  if (!a[0].IsText()) return ArgError("LTRIM", 1101, a);
  return Value(TrimLeft(a[0].AsText()));
}

Value Alltrim(Args& a) {
  if (!a[0].IsText()) return ArgError("ALLTRIM", 2022, a);
  return Value(TrimLeft(TrimRight(a[0].AsText())));
}

Value Space(Args& a) {
  if (!a[0].IsNumber()) return ArgError("SPACE", 1105, a);
  long long n = IntArg(a[0], 0);
  if (n <= 0) return Value("");
  if (static_cast<size_t>(n) > kMaxText) return Overflow("SPACE");
  return Value(std::string(n, ' '));
}

Value Replicate(Args& a) {
  if (!a[0].IsText() || !a[1].IsNumber()) return ArgError("REPLICATE", 1106, a);
  const std::string& s = a[0].AsText();
  long long n = IntArg(a[1], 0);
  if (n <= 0 || s.empty()) return Value("");
  if (static_cast<size_t>(n) > kMaxText / s.size()) return Overflow("REPLICATE");
  std::string out;
  out.reserve(s.size() * n);
  for (long long i = 0; i < n; ++i) out += s;
  return Value(std::move(out));
}

// STRTRAN(text, search [, replace [, first [, count]]]): replaces occurrences
// from the first-th on, at most count of them.
Value Strtran(Args& a) {
  if (!a[0].IsText() || !a[1].IsText()) return ArgError("STRTRAN", 1126, a);
  const std::string& s = a[0].AsText();
  const std::string& search = a[1].AsText();
  std::string repl = a[2].IsText() ? a[2].AsText() : std::string();
  long long first = IntArg(a[3], 1);
  long long count = a[4].IsNumber() ? IntArg(a[4], 0) : -1;
  if (search.empty() || count == 0) return Value(s);
  if (first < 1) first = 1;
  std::string out;
  size_t pos = 0;
  long long seen = 0, done = 0;
  while (pos <= s.size()) {
    size_t p = s.find(search, pos);
    if (p == std::string::npos) break;
    ++seen;
    if (seen >= first && (count < 0 || done < count)) {
      out.append(s, pos, p - pos);
      out += repl;
      ++done;
      if (out.size() > kMaxText) return Overflow("STRTRAN");
    } else {
      out.append(s, pos, p - pos + search.size());
    }
    pos = p + search.size();
    if (count >= 0 && done >= count) break;
  }
  if (pos < s.size()) out.append(s, pos, std::string::npos);
  return Value(std::move(out));
}

// STUFF(text, start, delete, insert)
Value Stuff(Args& a) {
  if (!a[0].IsText()) return Value("");
  const std::string& s = a[0].AsText();
  long long len = static_cast<long long>(s.size());
  long long start = IntArg(a[1], 1);
  long long del = IntArg(a[2], 0);
  std::string ins = a[3].IsText() ? a[3].AsText() : std::string();
  if (start < 1) start = 1;
  if (start > len + 1) start = len + 1;
  if (del < 0) del = 0;
  if (del > len - start + 1) del = len - start + 1;
  std::string out = s.substr(0, start - 1);
  out += ins;
  out.append(s, start - 1 + del, std::string::npos);
  return Value(std::move(out));
}

Value Chr(Args& a) {
  if (!a[0].IsNumber()) return ArgError("CHR", 1104, a);
  long long n = IntArg(a[0], 0) % 256;
  if (n < 0) n += 256;
  return Value(std::string(1, static_cast<char>(n)));
}

Value Asc(Args& a) {
  if (!a[0].IsText()) return ArgError("ASC", 1107, a);
  const std::string& s = a[0].AsText();
  return Whole(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

template <bool (*Test)(unsigned char)>
Value FirstCharIs(Args& a) {
  if (!a[0].IsText() || a[0].AsText().empty()) return Value(false);
  return Value(Test(static_cast<unsigned char>(a[0].AsText()[0])));
}

bool IsDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }

// ---- memo lines ---------------------------------------------------------------

constexpr char kSoftCr = static_cast<char>(0x8D);

Value Hardcr(Args& a) {
  if (!a[0].IsText()) return a[0].IsNil() ? Value("") : a[0];
  std::string s = a[0].AsText();
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == kSoftCr && s[i + 1] == '\n') s[i] = '\r';
  return Value(std::move(s));
}

// MEMOTRAN(text [, hard [, soft]]): hard returns (CR LF) become `hard`
// (";" by default), soft returns (0x8D LF) `soft` (a blank by default).
Value Memotran(Args& a) {
  if (!a[0].IsText()) return Value("");
  std::string hard = a[1].IsText() ? a[1].AsText() : ";";
  std::string soft = a[2].IsText() ? a[2].AsText() : " ";
  const std::string& s = a[0].AsText();
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (i + 1 < s.size() && s[i + 1] == '\n' && (s[i] == '\r' || s[i] == kSoftCr)) {
      out += s[i] == '\r' ? hard : soft;
      ++i;
    } else {
      out += s[i];
    }
  }
  return Value(std::move(out));
}

struct MemoLine {
  size_t start;  // byte offset in the text
  std::string text;
};

// Breaks a memo into display lines of `width` columns: hard returns (CR LF)
// end a line; soft returns (0x8D LF) are ignored; tabs advance to the next
// multiple of `tab`; with wrap a line breaks after the last blank that fits,
// or at the width inside a longer word. Stops after `max_lines` lines.
std::vector<MemoLine> BreakMemo(std::string_view s, int width, int tab, bool wrap, size_t max_lines) {
  std::vector<MemoLine> lines;
  if (width < 1) width = 1;
  if (tab < 1) tab = 1;
  if (tab > width) tab = width;
  size_t i = 0;
  while (i < s.size() && lines.size() < max_lines) {
    MemoLine line{i, {}};
    size_t last_blank_out = std::string::npos;  // length of line.text after the last blank
    size_t last_blank_in = 0;                   // input position after that blank
    bool ended = false;
    while (i < s.size()) {
      char c = s[i];
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
        i += 2;
        ended = true;
        break;
      }
      if (c == kSoftCr && i + 1 < s.size() && s[i + 1] == '\n') {
        i += 2;
        continue;
      }
      if (c == '\n' || c == '\r') {
        ++i;
        ended = true;
        break;
      }
      if (c == '\t') {
        size_t next = (line.text.size() / tab + 1) * tab;
        if (next > static_cast<size_t>(width)) {
          if (!wrap) {
            line.text.resize(width, ' ');
            ++i;
            continue;
          }
          break;
        }
        line.text.resize(next, ' ');
        ++i;
        last_blank_out = line.text.size();
        last_blank_in = i;
        continue;
      }
      if (static_cast<int>(line.text.size()) >= width) {
        if (!wrap) {
          ++i;  // beyond the width without wrap: cut, keep reading to the line end
          continue;
        }
        if (c == ' ') {
          // A blank at the break is swallowed.
          ++i;
          break;
        }
        if (last_blank_out != std::string::npos && last_blank_out > 0) {
          line.text.resize(last_blank_out);
          i = last_blank_in;
        }
        break;
      }
      line.text += c;
      ++i;
      if (c == ' ') {
        last_blank_out = line.text.size();
        last_blank_in = i;
      }
    }
    lines.push_back(std::move(line));
    if (ended && i == s.size() && lines.size() < max_lines) {
      // A text ending in a hard return has no further (empty) line.
      break;
    }
  }
  return lines;
}

struct MemoArgs {
  int width = 79;
  int tab = 4;
  bool wrap = true;
};

MemoArgs ReadMemoArgs(const Value& width, const Value& tab, const Value& wrap) {
  MemoArgs m;
  if (width.IsNumber()) m.width = static_cast<int>(std::clamp<long long>(IntArg(width, 79), 4, 254));
  if (tab.IsNumber()) m.tab = static_cast<int>(std::clamp<long long>(IntArg(tab, 4), 1, m.width));
  if (wrap.IsLogical()) m.wrap = wrap.AsLogical();
  return m;
}

// MEMOLINE(text [, width [, line [, tab [, wrap]]]])
Value Memoline(Args& a) {
  MemoArgs m = ReadMemoArgs(a[1], a[3], a[4]);
  long long n = a[2].IsNumber() ? IntArg(a[2], 1) : 1;
  if (!a[0].IsText() || n < 1) return Value("");
  auto lines = BreakMemo(a[0].AsText(), m.width, m.tab, m.wrap, static_cast<size_t>(std::min<long long>(n, 1 << 30)));
  if (static_cast<long long>(lines.size()) < n) return Value("");
  std::string t = lines[n - 1].text;
  t.resize(m.width, ' ');
  return Value(std::move(t));
}

// MLCOUNT(text [, width [, tab [, wrap]]])
Value Mlcount(Args& a) {
  if (!a[0].IsText()) return Whole(0);
  MemoArgs m = ReadMemoArgs(a[1], a[2], a[3]);
  return Whole(static_cast<double>(BreakMemo(a[0].AsText(), m.width, m.tab, m.wrap, SIZE_MAX).size()));
}

// MLPOS(text, width, line [, tab [, wrap]]): byte position of a line's start.
Value Mlpos(Args& a) {
  if (!a[0].IsText()) return Whole(0);
  MemoArgs m = ReadMemoArgs(a[1], a[3], a[4]);
  long long n = a[2].IsNumber() ? IntArg(a[2], 1) : 1;
  if (n < 1) n = 1;
  const std::string& s = a[0].AsText();
  auto lines = BreakMemo(s, m.width, m.tab, m.wrap, static_cast<size_t>(std::min<long long>(n, 1 << 30)));
  if (static_cast<long long>(lines.size()) < n) return Whole(static_cast<double>(s.size() + 1));
  return Whole(static_cast<double>(lines[n - 1].start + 1));
}

// Each of these only reads its arguments and runs no program code (pure).
const FunctionRegistrar kText({
    {"LEN", Len, true},
    {"SUBSTR", Substr, true},
    {"LEFT", Left, true},
    {"RIGHT", Right, true},
    {"AT", At, true},
    {"RAT", Rat, true},
    {"UPPER", UpperFn, true},
    {"LOWER", LowerFn, true},
    {"TRIM", Rtrim, true},
    {"RTRIM", Rtrim, true},
    {"LTRIM", Ltrim, true},
    {"ALLTRIM", Alltrim, true},
    {"PADR", [](Args& a) { return PadFn(a, Pad::kRight); }, true},
    {"PAD", [](Args& a) { return PadFn(a, Pad::kRight); }, true},
    {"PADL", [](Args& a) { return PadFn(a, Pad::kLeft); }, true},
    {"PADC", [](Args& a) { return PadFn(a, Pad::kCenter); }, true},
    {"SPACE", Space, true},
    {"REPLICATE", Replicate, true},
    {"STRTRAN", Strtran, true},
    {"STUFF", Stuff, true},
    {"CHR", Chr, true},
    {"ASC", Asc, true},
    {"ISDIGIT", FirstCharIs<IsDigitChar>, true},
    {"ISALPHA", FirstCharIs<IsAlphaByte>, true},
    {"ISUPPER", FirstCharIs<IsUpperByte>, true},
    {"ISLOWER", FirstCharIs<IsLowerByte>, true},
    {"HARDCR", Hardcr, true},
    {"MEMOTRAN", Memotran, true},
    {"MEMOLINE", Memoline, true},
    {"MLCOUNT", Mlcount, true},
    {"MLPOS", Mlpos, true},
});

}  // namespace
}  // namespace xb
