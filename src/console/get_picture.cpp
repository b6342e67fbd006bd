/*
 * Splits a picture into its function flags and template, then resolves the template for one
 * value's type into an EditMask that marks which 1-based buffer positions take input.
 * EditMask::For builds on Parse's result and treats memos as text. ToBuffer fills the buffer from
 * the value, AcceptChar filters each keystroke at a position, and FromBuffer and IsBadDate read
 * the edited buffer back. Numbers and dates go through TransformValue and the date text functions
 * with the format from DateFormatFor, so showing and reading use one format.
 */
#include "console/get_picture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/numfmt.h"
#include "xbase/settings.h"

namespace xb::con {
namespace {

bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool IsDigitSlot(char c) noexcept { return c == '9' || c == '#'; }

}  // namespace

Picture Picture::Parse(std::string_view text) {
  Picture p;
  size_t i = 0;
  // The function part exists only when the picture starts with '@' and runs to the first blank,
  // which is skipped, so "@! AAA" gives the template "AAA" and "@K" alone gives an empty one.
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
          // The digits right after S make the scroll width, clamped at 10000 so a long digit run
          // cannot overflow n; "@S20" gives 20, a bare "@S" gives 0.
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

// Bytes below 32 are refused outright. '!' takes anything and upper-cases it, while 'L' and 'Y'
// store a letter in their own style, so 'y' typed at an 'L' stores 'T' and 'f' typed at a 'Y'
// stores 'N'.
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
  // @A and @! apply only to text fields and only after the template check, so a digit typed at an
  // 'X' of a text field with @A is refused.
  if (fn.alpha && type == 'C' && !IsAlphaByte(out)) return 0;
  if (fn.upper && type == 'C') out = UpperByte(out);
  return static_cast<char>(out);
}

// @E replaces the SET DATE format with a day-first one, keeping a four-digit year only when the
// current format contains "yyyy" in any case.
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
      // With no template, text gets one 'X' per character of its current value, so an empty string
      // gives a mask of length zero.
      if (t.empty()) t.assign(value.AsText().size(), 'X');
      break;
    case 'N':
      if (t.empty()) {
        int w, d;
        DefaultNumberFormat(value, &w, &d);
        // w=10 and d=2 give seven 9s, a dot and two 9s, ten positions in all; d=0 gives w 9s.
        t = d > 0 ? std::string(w - d - 1, '9') + "." + std::string(d, '9') : std::string(w, '9');
      }
      break;
    case 'D':
      // @D or @E discards a given template; each d, m or y of the date format becomes a '9' slot
      // and separators stay literals, so "dd/mm/yy" becomes "99/99/99".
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
    // dec_pos is 1-based so that 0 can mean no dot: "999.99" gives dec_pos 4, int_slots 3 and
    // dec_slots 2.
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
// Positions are 1-based and 0 means none, so NextEditable(0) starts the search at position 1.
int EditMask::NextEditable(int pos1) const noexcept {
  for (int p = pos1 + 1; p <= Length(); ++p)
    if (editable[p - 1]) return p;
  return 0;
}
int EditMask::PrevEditable(int pos1) const noexcept {
  // The start is clamped to Length(), so LastEditable's Length()+1 and any later argument search
  // from the last position.
  for (int p = std::min(pos1 - 1, Length()); p >= 1; --p)
    if (editable[p - 1]) return p;
  return 0;
}

std::string EditMask::ToBuffer(const Value& value) const {
  std::string out = tmpl;
  switch (type) {
    case 'C': {
      const std::string& s = value.AsText();
      // j indexes the value text; without @R each literal consumes one value character, so "12345"
      // in "99-99" shows "12-45", while with @R it shows "12-34". Characters past the value's end
      // become blanks.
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
      // The whole buffer comes from TransformValue with only @E and @Z passed on, so its literals
      // come from the formatting rather than from the template.
      out = TransformValue(Value(value.AsNumber()), NumberPicture());
      break;
    case 'D': {
      std::string d = DateToText(value.AsDate(), DateFormatFor(fn));
      // The date text is padded or cut to the template length and copied only into editable slots,
      // so the template's separators stay.
      d.resize(tmpl.size(), ' ');
      for (size_t i = 0; i < tmpl.size(); ++i)
        if (editable[i]) out[i] = d[i];
      break;
    }
    case 'L': {
      int p = FirstEditable();
      if (p) {
        bool b = value.AsLogical();
        // Only the first editable position holds the value, in the style of its template
        // character: 'Y' gives Y/N, any other T/F.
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
        // This keeps exactly the positions ToBuffer filled from the value, so stored counts the
        // value characters covered and the original's characters past that are added back.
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
      // Only digits and the dot at dec_pos survive, so separators and other literals drop out, and
      // a '-' or '(' anywhere makes the number negative; with dec_pos 6, "1,234.50" becomes
      // "1234.50".
      for (size_t i = 0; i < buffer.size(); ++i) {
        char c = buffer[i];
        // With @E the comma is the decimal mark, so comma and dot are swapped before parsing.
        if (fn.european) c = c == ',' ? '.' : c == '.' ? ',' : c;
        if (IsDigit(static_cast<unsigned char>(c))) clean += c;
        else if (c == '-' || c == '(') neg = true;
        else if (c == '.' && dec_pos && static_cast<int>(i) + 1 == dec_pos) clean += '.';
      }
      double n = clean.empty() || clean == "." ? 0.0 : std::strtod(clean.c_str(), nullptr);
      if (neg) n = -n;
      // The width counts the digit slots plus one for the dot: 4 integer and 2 decimal slots give
      // width 7 with 2 decimals.
      int width = int_slots + (dec_slots ? dec_slots + 1 : 0);
      return Value(n, width, dec_slots);
    }
    case 'D': {
      return Value::Date(TextToDate(buffer, DateFormatFor(fn), SetEpoch()));
    }
    case 'L': {
      int p = FirstEditable();
      // A buffer too short to reach the value position reads as false.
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
  // Blank is the empty date; any digit typed must make a whole, real date.
  if (buffer.find_first_of("0123456789") == std::string::npos) return false;
  return TextToDate(buffer, DateFormatFor(fn), SetEpoch()) == 0;
}

std::string EditMask::NumberPicture() const {
  std::string p = "@";
  if (fn.european) p += 'E';
  if (fn.blank_zero) p += 'Z';
  // Without @E or @Z the template alone is the picture; with them, for example "@EZ 999.99".
  return p.size() > 1 ? p + " " + tmpl : tmpl;
}

std::string FormatForDisplay(std::string_view picture, const Value& value) {
  if (!value.IsText() && !value.IsNumber() && !value.IsDate() && !value.IsLogical()) return {};
  Picture pic = Picture::Parse(picture);
  if (pic.tmpl.empty() && !value.IsText()) {
    // The edit buffer's shape (STR()'s width for numbers), with the functions applied.
    EditMask m = EditMask::For(pic, value);
    // The function part as written, up to its first blank, is put back in front of the derived
    // template, since the parsed flags are not turned back into text.
    std::string fns = picture.empty() || picture[0] != '@' ? std::string()
                                                            : std::string(picture.substr(0, picture.find(' ')));
    return TransformValue(value, fns.empty() ? m.tmpl : fns + " " + m.tmpl);
  }
  return TransformValue(value, picture);
}

}  // namespace xb::con
