#include "console/get_picture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/settings.h"

namespace xb::con {
namespace {

bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool IsDigitSlot(char c) noexcept { return c == '9' || c == '#'; }

// Width and decimals a number is edited with when its picture has no template:
// those it carries (a field's, STR()'s), else STR()'s defaults.
void NumberShape(const Value& v, int* width, int* decimals) {
  int w = v.Width();
  int d = v.Decimals();
  double n = v.AsNumber();
  if (d < 0) d = (n == std::floor(n)) ? 0 : SetDecimals();
  if (w <= 0) w = d > 0 ? 10 + d + 1 : 10;
  if (d > 0 && w < d + 2) w = d + 2;
  *width = w;
  *decimals = d;
}

}  // namespace

Picture Picture::Parse(std::string_view text) {
  Picture p;
  size_t i = 0;
  if (!text.empty() && text[0] == '@') {
    i = 1;
    while (i < text.size() && text[i] != ' ') {
      unsigned char c = static_cast<unsigned char>(text[i]);
      switch (UpperByte(c)) {
        case '!': p.fn.upper = true; break;
        case 'K': p.fn.clear_first = true; break;
        case 'R': p.fn.literals_out = true; break;
        case 'X': p.fn.debit = true; break;
        case 'C': p.fn.credit = true; break;
        case 'D': p.fn.date = true; break;
        case 'E': p.fn.european = true; break;
        case 'Z': p.fn.blank_zero = true; break;
        case 'B': p.fn.left_justify = true; break;
        case '(': p.fn.parens = true; break;
        case 'A': p.fn.alpha = true; break;
        case 'S': {
          int n = 0;
          while (i + 1 < text.size() && IsDigit(static_cast<unsigned char>(text[i + 1]))) {
            n = n * 10 + (text[i + 1] - '0');
            if (n > 10000) n = 10000;
            ++i;
          }
          p.fn.scroll_width = n;
          break;
        }
        default: break;  // unknown letters and a repeated "@" are ignored
      }
      ++i;
    }
    if (i < text.size()) ++i;  // the blank that ends the function part
  }
  p.tmpl = std::string(text.substr(i));
  return p;
}

bool IsEditPosition(char c, char type) noexcept {
  switch (type) {
    case 'N':
    case 'D':
      return IsDigitSlot(c);
    case 'L':
      return c == 'L' || c == 'Y';
    case 'C':
      return c == 'A' || c == 'N' || c == 'X' || c == '9' || c == '#' || c == 'L' || c == 'Y' ||
             c == '!';
    default:
      return false;
  }
}

char AcceptChar(char tmpl, unsigned char typed, char type, const PictureFunctions& fn) noexcept {
  if (typed < 32) return 0;
  unsigned char up = UpperByte(typed);
  unsigned char out = 0;
  switch (tmpl) {
    case '9':
      if (IsDigit(typed) || (type == 'N' && (typed == '-'))) out = typed;
      break;
    case '#':
      if (IsDigit(typed) || typed == ' ' || typed == '-' || (type == 'C' && typed == '+')) out = typed;
      break;
    case 'A':
      if (IsAlphaByte(typed)) out = typed;
      break;
    case 'N':
      if (IsAlphaByte(typed) || IsDigit(typed)) out = typed;
      break;
    case 'X':
      out = typed;
      break;
    case '!':
      out = up;
      break;
    case 'L':
    case 'Y': {
      bool yes = up == 'T' || up == 'Y';
      bool no = up == 'F' || up == 'N';
      if (!yes && !no) return 0;
      if (tmpl == 'L') out = yes ? 'T' : 'F';
      else out = yes ? 'Y' : 'N';
      break;
    }
    default:
      return 0;
  }
  if (!out) return 0;
  if (fn.alpha && type == 'C' && !IsAlphaByte(out)) return 0;
  if (fn.upper && type == 'C') out = UpperByte(out);
  return static_cast<char>(out);
}

std::string DateFormatFor(const PictureFunctions& fn) {
  const std::string& f = SetDateFormat();
  if (!fn.european) return f;
  bool century = Lower(f).find("yyyy") != std::string::npos;
  return century ? "dd/mm/yyyy" : "dd/mm/yy";
}

EditMask EditMask::For(const Picture& pic, const Value& value) {
  EditMask m;
  m.fn = pic.fn;
  m.type = value.TypeLetter();
  if (m.type == 'M') m.type = 'C';
  std::string t = pic.tmpl;
  switch (m.type) {
    case 'C':
      if (t.empty()) t.assign(value.AsText().size(), 'X');
      break;
    case 'N':
      if (t.empty()) {
        int w, d;
        NumberShape(value, &w, &d);
        t = d > 0 ? std::string(w - d - 1, '9') + "." + std::string(d, '9') : std::string(w, '9');
      }
      break;
    case 'D':
      if (t.empty() || pic.fn.date || pic.fn.european) {
        t = DateFormatFor(pic.fn);
        for (char& c : t) {
          char l = static_cast<char>(LowerByte(static_cast<unsigned char>(c)));
          if (l == 'd' || l == 'm' || l == 'y') c = '9';
        }
      }
      break;
    case 'L':
      if (t.empty()) t = "L";
      break;
    default:
      t.clear();
      break;
  }
  m.tmpl = t;
  m.editable.resize(t.size());
  for (size_t i = 0; i < t.size(); ++i) m.editable[i] = IsEditPosition(t[i], m.type);
  if (m.type == 'L') {
    // A logical has one value position: the first; later ones are shown as they are.
    bool seen = false;
    for (size_t i = 0; i < t.size(); ++i) {
      if (m.editable[i] && seen) m.editable[i] = false;
      if (m.editable[i]) seen = true;
    }
  }
  if (m.type == 'N') {
    size_t dot = t.find('.');
    m.dec_pos = dot == std::string::npos ? 0 : static_cast<int>(dot) + 1;
    for (size_t i = 0; i < t.size(); ++i) {
      if (!IsDigitSlot(t[i])) continue;
      if (dot != std::string::npos && i > dot) ++m.dec_slots;
      else ++m.int_slots;
    }
  }
  return m;
}

int EditMask::FirstEditable() const noexcept { return NextEditable(0); }
int EditMask::LastEditable() const noexcept { return PrevEditable(Length() + 1); }
int EditMask::NextEditable(int pos1) const noexcept {
  for (int p = pos1 + 1; p <= Length(); ++p)
    if (editable[p - 1]) return p;
  return 0;
}
int EditMask::PrevEditable(int pos1) const noexcept {
  for (int p = std::min(pos1 - 1, Length()); p >= 1; --p)
    if (editable[p - 1]) return p;
  return 0;
}

std::string FormatNumber(double n, const std::string& tmpl, bool european, bool blank_zero) {
  std::string out = tmpl;
  if (blank_zero && n == 0) return std::string(tmpl.size(), ' ');
  size_t dot = tmpl.find('.');
  size_t int_end = dot == std::string::npos ? tmpl.size() : dot;
  int int_slots = 0, dec_slots = 0;
  for (size_t i = 0; i < tmpl.size(); ++i)
    if (IsDigitSlot(tmpl[i])) (i < int_end ? int_slots : dec_slots)++;
  if (!std::isfinite(n)) n = 0;
  char buf[400];
  double a = std::fabs(n);
  if (a >= 1e300) a = 1e300;
  std::snprintf(buf, sizeof buf, "%.*f", dec_slots, a);
  std::string text = buf;
  size_t p = text.find('.');
  std::string ipart = p == std::string::npos ? text : text.substr(0, p);
  std::string fpart = p == std::string::npos ? "" : text.substr(p + 1);
  bool neg = n < 0 && text.find_first_of("123456789") != std::string::npos;
  if (ipart == "0" && int_slots < (neg ? 2 : 1)) ipart.clear();
  std::string digits = (neg ? "-" : "") + ipart;
  if (static_cast<int>(digits.size()) > int_slots) {
    for (size_t i = 0; i < out.size(); ++i)
      if (IsDigitSlot(out[i]) || out[i] == ',') out[i] = '*';
    if (european)
      for (char& c : out) c = c == '.' ? ',' : c;
    return out;
  }
  int k = static_cast<int>(digits.size()) - 1;
  for (int i = static_cast<int>(int_end) - 1; i >= 0; --i) {
    char c = tmpl[i];
    if (IsDigitSlot(c)) out[i] = k >= 0 ? digits[k--] : ' ';
    else if (c == ',') out[i] = (k >= 0 && IsDigit(static_cast<unsigned char>(digits[k]))) ? ',' : ' ';
  }
  size_t f = 0;
  for (size_t i = int_end + 1; i < tmpl.size(); ++i)
    if (IsDigitSlot(tmpl[i])) out[i] = f < fpart.size() ? fpart[f++] : '0';
  if (european)
    for (char& c : out) c = c == '.' ? ',' : c == ',' ? '.' : c;
  return out;
}

std::string FormatDate(DayNumber day, std::string_view format) {
  std::string out(format);
  int y = 0, m = 0, d = 0;
  if (day > 0) DateFromDay(day, &y, &m, &d);
  size_t i = 0;
  while (i < out.size()) {
    char l = static_cast<char>(LowerByte(static_cast<unsigned char>(out[i])));
    if (l != 'd' && l != 'm' && l != 'y') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < out.size() && LowerByte(static_cast<unsigned char>(out[j])) == static_cast<unsigned char>(l)) ++j;
    size_t n = j - i;
    std::string part;
    if (day > 0) {
      long v = l == 'd' ? d : l == 'm' ? m : y;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%0*ld", static_cast<int>(n), v);
      part = buf;
      if (part.size() > n) part = part.substr(part.size() - n);
    } else {
      part.assign(n, ' ');
    }
    out.replace(i, n, part);
    i = j;
  }
  return out;
}

DayNumber ParseDate(std::string_view text, std::string_view format, int epoch, bool* valid) {
  int y = -1, m = -1, d = -1;
  int year_len = 0;
  bool any = false, bad = false;
  size_t i = 0;
  while (i < format.size()) {
    char l = static_cast<char>(LowerByte(static_cast<unsigned char>(format[i])));
    if (l != 'd' && l != 'm' && l != 'y') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < format.size() && LowerByte(static_cast<unsigned char>(format[j])) == static_cast<unsigned char>(l)) ++j;
    std::string_view part = i < text.size() ? text.substr(i, j - i) : std::string_view();
    int v = 0, ndig = 0;
    for (char c : part) {
      if (c == ' ') continue;
      if (!IsDigit(static_cast<unsigned char>(c))) { bad = true; break; }
      v = v * 10 + (c - '0');
      ++ndig;
    }
    if (ndig > 0) any = true;
    if (ndig == 0) v = -1;
    if (l == 'd') d = v;
    else if (l == 'm') m = v;
    else { y = v; year_len = static_cast<int>(j - i); }
    i = j;
  }
  if (!any && !bad) {
    // Nothing typed in any part: the empty date, provided no stray text stands elsewhere.
    for (char c : text)
      if (c != ' ' && IsDigit(static_cast<unsigned char>(c))) bad = true;
    if (valid) *valid = !bad;
    return 0;
  }
  if (bad || y < 0 || m < 0 || d < 0) {
    if (valid) *valid = false;
    return 0;
  }
  if (year_len <= 2) {
    int century = (epoch / 100) * 100;
    y += century;
    if (y < epoch) y += 100;
  }
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int dim = (m >= 1 && m <= 12) ? kDays[m - 1] + (m == 2 && leap ? 1 : 0) : 0;
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > dim) {
    if (valid) *valid = false;
    return 0;
  }
  if (valid) *valid = true;
  return DayFromDate(y, m, d);
}

std::string EditMask::ToBuffer(const Value& value) const {
  std::string out = tmpl;
  switch (type) {
    case 'C': {
      const std::string& s = value.AsText();
      size_t j = 0;
      for (size_t i = 0; i < tmpl.size(); ++i) {
        if (!editable[i]) {
          if (!fn.literals_out) ++j;  // the literal takes the value's character's place
          continue;
        }
        unsigned char c = j < s.size() ? static_cast<unsigned char>(s[j]) : ' ';
        ++j;
        if (tmpl[i] == '!' || fn.upper) c = UpperByte(c);
        out[i] = static_cast<char>(c);
      }
      break;
    }
    case 'N':
      out = FormatNumber(value.AsNumber(), tmpl, fn.european, fn.blank_zero);
      break;
    case 'D': {
      std::string d = FormatDate(value.AsDate(), DateFormatFor(fn));
      d.resize(tmpl.size(), ' ');
      for (size_t i = 0; i < tmpl.size(); ++i)
        if (editable[i]) out[i] = d[i];
      break;
    }
    case 'L': {
      int p = FirstEditable();
      if (p) {
        bool b = value.AsLogical();
        out[p - 1] = tmpl[p - 1] == 'Y' ? (b ? 'Y' : 'N') : (b ? 'T' : 'F');
      }
      break;
    }
    default:
      break;
  }
  return out;
}

Value EditMask::FromBuffer(const std::string& buffer, const Value& original) const {
  switch (type) {
    case 'C': {
      std::string s;
      size_t stored = 0;
      for (size_t i = 0; i < buffer.size() && i < tmpl.size(); ++i) {
        if (editable[i] || !fn.literals_out) {
          s += buffer[i];
          ++stored;
        }
      }
      // A text longer than what the template edits keeps its tail.
      const std::string& o = original.AsText();
      if (o.size() > stored) s += o.substr(stored);
      Value v(std::move(s));
      if (original.IsMemo()) v.SetMemo(true);
      return v;
    }
    case 'N': {
      std::string clean;
      bool neg = false;
      for (size_t i = 0; i < buffer.size(); ++i) {
        char c = buffer[i];
        if (fn.european) c = c == ',' ? '.' : c == '.' ? ',' : c;
        if (IsDigit(static_cast<unsigned char>(c))) clean += c;
        else if (c == '-' || c == '(') neg = true;
        else if (c == '.' && dec_pos && static_cast<int>(i) + 1 == dec_pos) clean += '.';
      }
      double n = clean.empty() || clean == "." ? 0.0 : std::strtod(clean.c_str(), nullptr);
      if (neg) n = -n;
      int width = int_slots + (dec_slots ? dec_slots + 1 : 0);
      return Value(n, width, dec_slots);
    }
    case 'D': {
      bool ok = false;
      DayNumber d = ParseDate(buffer, DateFormatFor(fn), SetEpoch(), &ok);
      return Value::Date(ok ? d : 0);
    }
    case 'L': {
      int p = FirstEditable();
      if (!p || static_cast<int>(buffer.size()) < p) return Value(false);
      char c = static_cast<char>(UpperByte(static_cast<unsigned char>(buffer[p - 1])));
      return Value(c == 'T' || c == 'Y');
    }
    default:
      return original;
  }
}

bool EditMask::IsBadDate(const std::string& buffer) const {
  if (type != 'D') return false;
  bool ok = false;
  ParseDate(buffer, DateFormatFor(fn), SetEpoch(), &ok);
  return !ok;
}

std::string FormatForDisplay(const Picture& pic, const Value& value) {
  if (!value.IsText() && !value.IsNumber() && !value.IsDate() && !value.IsLogical()) return {};
  EditMask m = EditMask::For(pic, value);
  std::string s = m.ToBuffer(value);
  if (m.type != 'N') return s;
  double n = value.AsNumber();
  bool neg = n < 0 && s.find('-') != std::string::npos;
  if (pic.fn.parens && neg) {
    s[s.find('-')] = '(';
    s += ')';
  } else if (pic.fn.debit && neg) {
    s[s.find('-')] = ' ';
  }
  if (pic.fn.left_justify) {
    size_t b = s.find_first_not_of(' ');
    if (b != std::string::npos && b > 0) s = s.substr(b) + std::string(b, ' ');
  }
  if (pic.fn.credit && n > 0) s += " CR";
  if (pic.fn.debit && n < 0) s += " DB";
  return s;
}

}  // namespace xb::con
