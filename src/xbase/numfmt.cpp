#include "xbase/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/settings.h"

namespace xb {
namespace {

// Most decimals anyone formats; keeps buffers and loops bounded.
constexpr int kMaxDecimals = 60;
// Widest result STR() and TRANSFORM() build; larger requests are cut to it.
constexpr int kMaxWidth = 4096;

// |v| rounded half away from zero to `decimals` places (negative: tens,
// hundreds ...), as digits d[0..n) standing for 0.d1d2... x 10^point; n is 0
// when the result is zero, else d[0] is not '0', and no digit lies past the
// last place kept. The value is first read as 15 significant digits (17 from
// 1e15 up, where doubles have no fraction worth keeping), which is the
// decimal number a user wrote or a sum of such; the rounding is then done on
// those digits, so binary representation error cannot flip a half.
struct Digits {
  char d[24];
  int n = 0;
  int point = 0;
};

Digits RoundedDigits(double v, int decimals) {
  Digits g;
  double a = std::fabs(v);
  if (a == 0 || !std::isfinite(a)) return g;
  if (a < 1e15 && a == std::floor(a) && decimals >= 0) {
    // A whole number below 10^15 is exact: no rounding to do.
    auto r = std::to_chars(g.d, g.d + sizeof g.d, static_cast<long long>(a));
    g.n = static_cast<int>(r.ptr - g.d);
    g.point = g.n;
    return g;
  }
  const int sig = a < 1e15 ? 15 : 17;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, sig - 1);
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') g.d[g.n++] = *p;
  int exp10 = 0;
  if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp10);
  g.point = exp10 + 1;  // digits before the decimal point
  long keep = static_cast<long>(g.point) + decimals;
  if (keep < 0) {
    g.n = 0;
  } else if (keep < g.n) {
    bool up = g.d[keep] >= '5';
    g.n = static_cast<int>(keep);
    if (up) {
      int k = g.n - 1;
      for (; k >= 0 && g.d[k] == '9'; --k) g.d[k] = '0';
      if (k >= 0) {
        ++g.d[k];
      } else {
        // 99.96 to one place: every digit carried; the number gains one.
        g.d[0] = '1';
        g.n = 1;
        ++g.point;
        return g;
      }
    }
    while (g.n > 0 && g.d[g.n - 1] == '0') --g.n;  // zeros kept as places below
    if (g.n == 0) return g;
  }
  while (g.n > 0 && g.d[g.n - 1] == '0') --g.n;
  return g;
}

// The whole part (no leading zeros, "0" for none) written at out; returns its length.
size_t WholeDigits(const Digits& g, char* out) {
  if (g.n == 0 || g.point <= 0) {
    *out = '0';
    return 1;
  }
  size_t k = static_cast<size_t>(std::min(g.n, g.point));
  std::memcpy(out, g.d, k);
  if (g.point > g.n) std::memset(out + k, '0', static_cast<size_t>(g.point - g.n));
  return static_cast<size_t>(g.point);
}

// The first `decimals` fraction digits written at out.
void FracDigits(const Digits& g, int decimals, char* out) {
  for (int i = 0; i < decimals; ++i) {
    int at = g.point + i;
    out[i] = at >= 0 && at < g.n ? g.d[at] : '0';
  }
}

// A magnitude as decimal digits: the whole part (no leading zeros, "0" for
// none) and exactly `decimals` fraction digits.
struct Fixed {
  std::string whole;
  std::string frac;
  bool zero = true;  // every digit is 0 after rounding
};

Fixed ToFixed(double v, int decimals) {
  Digits g = RoundedDigits(v, decimals);
  Fixed f;
  f.whole.resize(g.point > 0 && g.n > 0 ? static_cast<size_t>(g.point) : 1);
  WholeDigits(g, f.whole.data());
  if (decimals > 0) {
    f.frac.resize(static_cast<size_t>(decimals));
    FracDigits(g, decimals, f.frac.data());
  }
  f.zero = g.n == 0;
  return f;
}

// The longest Plain() text: 309 whole digits, the sign, the point and the decimals.
constexpr size_t kPlainMax = 400;

// STR()'s digits without padding ("-12.50") written at out (kPlainMax bytes);
// returns the length.
size_t PlainTo(double v, int decimals, char* out) {
  Digits g = RoundedDigits(v, decimals);
  char* p = out;
  if (v < 0 && g.n > 0) *p++ = '-';
  p += WholeDigits(g, p);
  if (decimals > 0) {
    *p++ = '.';
    FracDigits(g, decimals, p);
    p += decimals;
  }
  return static_cast<size_t>(p - out);
}

std::string Plain(double v, int decimals) {
  char buf[kPlainMax];
  return std::string(buf, PlainTo(v, decimals, buf));
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// STR() of a whole number below 10^15 that fits its width with all its
// decimals: the digits written straight into the result. The bytes are those
// of the general path (Plain, padded on the left); false when v is not such a
// number or does not fit, and the general path decides.
bool WholeNumberFits(double v, int width, int decimals, std::string* out) {
  double a = std::fabs(v);
  if (!(a < 1e15) || a != std::floor(a)) return false;
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(a));
  size_t n = static_cast<size_t>(r.ptr - digits);
  bool minus = v < 0;  // -0.0 is not below zero and shows no sign, as in Plain
  size_t len = (minus ? 1 : 0) + n + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0);
  if (len > static_cast<size_t>(width)) return false;
  out->assign(static_cast<size_t>(width), ' ');
  char* p = out->data() + (width - len);
  if (minus) *p++ = '-';
  std::memcpy(p, digits, n);
  p += n;
  if (decimals > 0) {
    *p++ = '.';
    std::memset(p, '0', static_cast<size_t>(decimals));
  }
  return true;
}

// ---- pictures ------------------------------------------------------------

struct Picture {
  std::string functions;  // upper-case function letters
  int scroll = 0;         // @S<n>
  std::string tmpl;       // the template after the function part
  bool Has(char c) const { return functions.find(c) != std::string::npos; }
};

Picture ParsePicture(std::string_view pic) {
  Picture p;
  if (!pic.empty() && pic[0] == '@') {
    size_t i = 1;
    while (i < pic.size() && pic[i] != ' ') {
      char c = static_cast<char>(UpperByte(static_cast<unsigned char>(pic[i])));
      ++i;
      if (c == 'S') {
        int n = 0;
        while (i < pic.size() && pic[i] >= '0' && pic[i] <= '9') {
          n = n * 10 + (pic[i] - '0');
          if (n > kMaxWidth) n = kMaxWidth;
          ++i;
        }
        p.scroll = n;
        continue;
      }
      p.functions += c;
    }
    if (i < pic.size()) p.tmpl = std::string(pic.substr(i + 1));
  } else {
    p.tmpl = std::string(pic);
  }
  if (p.tmpl.size() > static_cast<size_t>(kMaxWidth)) p.tmpl.resize(kMaxWidth);
  return p;
}

bool IsTextTemplateChar(unsigned char c) {
  switch (UpperByte(c)) {
    case 'A': case 'N': case 'X': case '9': case '#': case '!': case 'L': case 'Y':
      return true;
    default:
      return false;
  }
}

// A text through a template: template characters take the next source
// character ('!' in upper case); a literal is inserted with @R and takes the
// place of a source character without it. Past the source's end template
// positions are blanks.
std::string ApplyTextTemplate(const std::string& src, const std::string& tmpl, bool insert_literals) {
  std::string out;
  out.reserve(tmpl.size());
  size_t si = 0;
  for (char tc : tmpl) {
    unsigned char u = static_cast<unsigned char>(tc);
    if (IsTextTemplateChar(u)) {
      char c = si < src.size() ? src[si] : ' ';
      if (UpperByte(u) == '!') c = static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
      out += c;
      ++si;
    } else {
      out += tc;
      if (!insert_literals) ++si;
    }
  }
  return out;
}

// The date format's template for @D on a text: each d, m, y becomes 9.
std::string DateTemplate() {
  std::string t;
  for (char c : SetDateFormat()) {
    char u = static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
    t += (u == 'D' || u == 'M' || u == 'Y') ? '9' : c;
  }
  return t;
}

bool IsDigitPos(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

// A number through a numeric template. Digit positions are 9 # * $; the first
// '.' is the decimal point; ',' separates thousands and shows only after a
// significant digit; anything else is a literal. A leading blank in a '*' or
// '$' position shows that character. The sign takes the position left of the
// first digit; a whole part that does not fit fills the digit positions with
// asterisks.
std::string ApplyNumberTemplate(double v, const std::string& tmpl, bool show_sign) {
  int ipos = 0, dpos = 0;
  bool point = false;
  for (char c : tmpl) {
    if (IsDigitPos(c)) {
      (point ? dpos : ipos)++;
    } else if (c == '.' && !point) {
      point = true;
    }
  }
  Fixed f = ToFixed(v, dpos);
  bool neg = v < 0 && !f.zero && show_sign;
  std::string whole = f.whole;
  if (whole == "0" && ipos == 0) whole.clear();
  bool overflow = static_cast<int>(whole.size() + (neg ? 1 : 0)) > ipos;
  std::string cells(ipos, ' ');
  if (!overflow) {
    std::copy(whole.begin(), whole.end(), cells.end() - whole.size());
    if (neg) cells[ipos - whole.size() - 1] = '-';
  }
  std::string out;
  out.reserve(tmpl.size());
  int ci = 0, fi = 0;
  bool past_point = false, significant = false;
  char last = ' ';
  for (char c : tmpl) {
    char o;
    if (IsDigitPos(c)) {
      if (past_point) {
        o = overflow ? '*' : f.frac[fi++];
      } else {
        o = overflow ? '*' : cells[ci++];
        if (o == ' ' && (c == '*' || c == '$')) o = c;
        if (o >= '0' && o <= '9') significant = true;
      }
    } else if (c == '.' && !past_point) {
      past_point = true;
      o = '.';
    } else if (c == ',') {
      if (overflow) o = '*';
      else if (past_point || significant) o = ',';
      else o = (last == '*' || last == '$') ? last : ' ';
    } else {
      o = c;
    }
    out += o;
    last = o;
  }
  return out;
}

std::string SwapPointAndComma(std::string s) {
  for (char& c : s) {
    if (c == '.') c = ',';
    else if (c == ',') c = '.';
  }
  return s;
}

std::string TransformNumber(const Value& v, const Picture& p) {
  double n = v.AsNumber();
  bool neg = n < 0;
  bool parens = p.Has('(') || p.Has(')');
  bool debit = p.Has('X');
  bool show_sign = !(neg && (parens || debit));
  std::string s;
  if (!p.tmpl.empty()) {
    s = ApplyNumberTemplate(n, p.tmpl, show_sign);
  } else {
    int w, d;
    DefaultNumberFormat(v, &w, &d);
    s = StrNumber(show_sign ? n : -n, w, d);
  }
  if (neg && s.find_first_of("123456789") == std::string::npos) neg = false;  // rounds to zero
  if (p.Has('Z') && (n == 0 || s.find_first_of("123456789") == std::string::npos)) return std::string(s.size(), ' ');
  if (p.Has('E')) s = SwapPointAndComma(s);
  if (neg && parens) {
    size_t lead = s.find_first_not_of(' ');
    if (lead == std::string::npos) lead = s.size();
    if (p.Has(')')) {
      s = s.substr(0, lead) + "(" + s.substr(lead) + ")";
    } else if (lead > 0) {
      // The "(" takes the first blank of the picture's width, so a column
      // of negatives keeps the width of its positives but for the ")".
      s = "(" + s.substr(1) + ")";
    } else {
      s = "(" + s + ")";
    }
  }
  if (p.Has('B')) {
    size_t lead = s.find_first_not_of(' ');
    if (lead != std::string::npos && lead > 0) s = s.substr(lead) + std::string(lead, ' ');
  }
  if (p.Has('C') && n > 0) s += " CR";
  if (debit && neg) s += " DB";
  return s;
}

std::string BritishFormat() {
  // dd/mm/yy with as many year digits as the session shows.
  const std::string& f = SetDateFormat();
  size_t ys = 0;
  for (char c : f)
    if (c == 'y' || c == 'Y') ++ys;
  return ys >= 4 ? "dd/mm/yyyy" : "dd/mm/yy";
}

}  // namespace

// ---- numbers ---------------------------------------------------------------

double RoundHalfAway(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  decimals = Clamp(decimals, -kMaxDecimals, kMaxDecimals);
  return std::strtod(Plain(v, decimals).c_str(), nullptr);
}

void DefaultNumberFormat(const Value& n, int* width, int* decimals) {
  int w = n.Width();
  int d = n.Decimals();
  if (w > 0) {
    *width = w;
    *decimals = d < 0 ? 0 : d;
    return;
  }
  double v = n.AsNumber();
  if (d < 0) d = (!std::isfinite(v) || v == std::trunc(v)) ? 0 : SetDecimals();
  d = Clamp(d, 0, kMaxDecimals);
  int whole = 10;
  if (std::isfinite(v)) {
    Fixed f = ToFixed(v, d);
    if (static_cast<int>(f.whole.size()) + (v < 0 ? 1 : 0) > 10) whole = 20;
  }
  *width = whole + (d > 0 ? d + 1 : 0);
  *decimals = d;
}

namespace {

// Width and decimals as STR() takes them: decimals 0..60, width 1..4096
// (0 or less: 10 integer places and the decimals).
void ClampStrFormat(int* width, int* decimals) {
  *decimals = Clamp(*decimals, 0, kMaxDecimals);
  if (*width <= 0) *width = 10 + (*decimals > 0 ? *decimals + 1 : 0);
  *width = Clamp(*width, 1, kMaxWidth);
}

std::string StrGeneral(double v, int width, int decimals) {
  int d = decimals;
  char buf[kPlainMax];
  for (;;) {
    size_t n = PlainTo(v, d, buf);
    if (static_cast<int>(n) <= width) {
      std::string s(static_cast<size_t>(width), ' ');
      std::memcpy(s.data() + (width - n), buf, n);
      return s;
    }
    if (d == 0) break;
    // The whole part may still fit with fewer decimals.
    size_t whole_len = n - d - 1;
    int room = width - static_cast<int>(whole_len) - 1;
    if (static_cast<int>(whole_len) > width) break;
    d = room > 0 && room < d ? room : 0;
  }
  return std::string(width, '*');
}

}  // namespace

std::string StrNumber(double v, int width, int decimals) {
  ClampStrFormat(&width, &decimals);
  std::string s;  // the one result, built in the caller's place
  if (!std::isfinite(v)) s.assign(width, '*');
  else if (!WholeNumberFits(v, width, decimals, &s)) s = StrGeneral(v, width, decimals);
  return s;
}

std::string StrNumberGeneral(double v, int width, int decimals) {
  ClampStrFormat(&width, &decimals);
  if (!std::isfinite(v)) return std::string(width, '*');
  return StrGeneral(v, width, decimals);
}

std::string StrNumber(const Value& n) {
  int w, d;
  DefaultNumberFormat(n, &w, &d);
  return StrNumber(n.AsNumber(), w, d);
}

// ---- TRANSFORM -----------------------------------------------------------------

std::string TransformValue(const Value& v, std::string_view picture) {
  Picture p = ParsePicture(picture);
  std::string out;
  switch (v.type()) {
    case Type::kNumber:
      out = TransformNumber(v, p);
      break;
    case Type::kText: {
      std::string src = v.AsText();
      if (p.Has('!')) src = Upper(src);
      if (!p.tmpl.empty()) {
        out = ApplyTextTemplate(src, p.tmpl, p.Has('R'));
      } else if (p.Has('D') || p.Has('E')) {
        out = ApplyTextTemplate(src, DateTemplate(), p.Has('R'));
      } else {
        out = std::move(src);
      }
      break;
    }
    case Type::kDate: {
      DayNumber d = v.AsDate();
      out = p.Has('E') ? DateToText(d, BritishFormat()) : DateToText(d);
      if (!p.tmpl.empty()) out = ApplyTextTemplate(out, p.tmpl, p.Has('R'));
      break;
    }
    case Type::kLogical: {
      bool b = v.AsLogical();
      char kind = 'L';
      for (char c : p.tmpl) {
        if (IsTextTemplateChar(static_cast<unsigned char>(c))) {
          kind = static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
          break;
        }
      }
      if (p.Has('Y')) kind = 'Y';
      out = kind == 'Y' ? (b ? "Y" : "N") : (b ? "T" : "F");
      break;
    }
    default:
      return "";
  }
  if (p.scroll > 0 && out.size() > static_cast<size_t>(p.scroll)) out.resize(p.scroll);
  return out;
}

// ---- dates -----------------------------------------------------------------

bool IsValidDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = kDays[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
  return d <= max;
}

std::string DateToText(DayNumber day) { return DateToText(day, SetDateFormat()); }

std::string DateToText(DayNumber day, std::string_view format) {
  int y = 0, m = 0, d = 0;
  if (day > 0) DateFromDay(day, &y, &m, &d);
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    char u = static_cast<char>(UpperByte(static_cast<unsigned char>(format[i])));
    if (u != 'D' && u != 'M' && u != 'Y') {
      out += format[i++];
      continue;
    }
    size_t run = 0;
    while (i < format.size() && UpperByte(static_cast<unsigned char>(format[i])) == u) ++i, ++run;
    if (day <= 0) {
      out.append(run, ' ');
      continue;
    }
    int value = u == 'D' ? d : u == 'M' ? m : y;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", value);
    std::string digits = buf;
    if (run < digits.size()) digits = digits.substr(digits.size() - run);
    else if (run > digits.size()) digits.insert(0, run - digits.size(), '0');
    out += digits;
  }
  return out;
}

DayNumber TextToDate(std::string_view text) { return TextToDate(text, SetDateFormat(), SetEpoch()); }

DayNumber TextToDate(std::string_view text, std::string_view format, int epoch) {
  int y = -1, m = -1, d = -1, ydigits = 0;
  size_t ti = 0, fi = 0;
  bool any_digit = false;
  while (fi < format.size()) {
    char u = static_cast<char>(UpperByte(static_cast<unsigned char>(format[fi])));
    if (u != 'D' && u != 'M' && u != 'Y') {
      // A separator of the format: skip one non-digit of the text, if there is one.
      ++fi;
      while (ti < text.size() && text[ti] == ' ') ++ti;
      if (ti < text.size() && !(text[ti] >= '0' && text[ti] <= '9')) ++ti;
      continue;
    }
    size_t run = 0;
    while (fi < format.size() && UpperByte(static_cast<unsigned char>(format[fi])) == u) ++fi, ++run;
    // Directly followed by another run, this one takes exactly its width;
    // otherwise it reads up to the next non-digit.
    bool bounded = fi < format.size() && [&] {
      char n = static_cast<char>(UpperByte(static_cast<unsigned char>(format[fi])));
      return n == 'D' || n == 'M' || n == 'Y';
    }();
    while (ti < text.size() && text[ti] == ' ') ++ti;
    int value = 0, count = 0;
    while (ti < text.size() && text[ti] >= '0' && text[ti] <= '9' && (!bounded || count < static_cast<int>(run))) {
      if (count < 9) value = value * 10 + (text[ti] - '0');
      ++count;
      ++ti;
    }
    if (count == 0) continue;
    any_digit = true;
    if (u == 'D') d = value;
    else if (u == 'M') m = value;
    else {
      y = value;
      ydigits = count;
    }
  }
  if (!any_digit || y < 0 || m < 0 || d < 0) return 0;
  if (ydigits <= 2) {
    int century = epoch / 100 * 100;
    y += century;
    if (y < epoch) y += 100;
  }
  if (!IsValidDate(y, m, d)) return 0;
  return DayFromDate(y, m, d);
}

std::string DateToDtos(DayNumber day) {
  if (day <= 0) return std::string(8, ' ');
  int y, m, d;
  DateFromDay(day, &y, &m, &d);
  y %= 10000;
  if (y < 0 || m < 0 || m > 99 || d < 0 || d > 99) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
  }
  std::string s(8, '0');
  s[0] = static_cast<char>('0' + y / 1000);
  s[1] = static_cast<char>('0' + y / 100 % 10);
  s[2] = static_cast<char>('0' + y / 10 % 10);
  s[3] = static_cast<char>('0' + y % 10);
  s[4] = static_cast<char>('0' + m / 10);
  s[5] = static_cast<char>('0' + m % 10);
  s[6] = static_cast<char>('0' + d / 10);
  s[7] = static_cast<char>('0' + d % 10);
  return s;
}

DayNumber DtosToDate(std::string_view s) {
  if (s.size() < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v[i] = s[i] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int m = v[4] * 10 + v[5];
  int d = v[6] * 10 + v[7];
  return IsValidDate(y, m, d) ? DayFromDate(y, m, d) : 0;
}

// ---- VAL -------------------------------------------------------------------------

Value ValText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string num;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) num += text[i++];
  int whole = 0, decimals = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      num += c;
      (point ? decimals : whole)++;
    } else if (c == '.' && !point) {
      point = true;
      num += c;
    } else {
      break;
    }
  }
  double v = (whole + decimals) > 0 ? std::strtod(num.c_str(), nullptr) : 0.0;
  // The number is as wide as the text it was read from (a field's text keeps
  // its column width in reports), but never narrower than its own digits:
  // ".5" needs "0.5", "-.5" needs "-0.5".
  // An empty text, and a number of more than 10 whole digits, have the
  // default width for their size instead: VAL("") is 10 wide,
  // VAL("12345678901") 20.
  int needed = (whole > 0 ? whole : 1) + (decimals > 0 ? decimals + 1 : 0) + (v < 0 ? 1 : 0);
  int width = static_cast<int>(text.size());
  if (width < needed) width = needed;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  if (width > 255) width = 255;
  if (text.empty() || whole > 10) width = 0;
  return Value(v, width, decimals);
}

}  // namespace xb
