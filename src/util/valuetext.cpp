/*
 * Writes a value as ValueText by recursing through AppendValueText, and reads it back with Reader,
 * which walks a string_view forward: a type letter, then its body, consuming what it reads.
 * ReadValueText wraps Reader so a failure gives NIL and an emptied view, while success leaves the
 * view at the unread rest. Both directions call the Progress callback once for each value. A2S and
 * S2A expose them to programs, with an optional code block as progress.
 */
#include "util/valuetext.h"

#include "xbase/clock.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"
#include "xbase/settings.h"

namespace util {
namespace {

// Ten characters of yyyy.mm.dd follow a 'D' with no length prefix.
constexpr size_t kDateTextSize = 10;
constexpr std::string_view kYearFirst = "yyyy.mm.dd";
// More digits than any length that fits in memory: the text is damaged.
constexpr size_t kMaxLengthDigits = 10;

void Tick(const Progress& progress) {
  if (progress) progress();
}

// The text "abc" is written as C3 abc: the length, one blank, then the body.
void AppendLength(std::string& out, size_t n) {
  out += std::to_string(n);
  out += ' ';
}

class Reader {
 public:
  Reader(std::string_view text, const Progress& progress) : text_(text), progress_(progress) {}

  // The value, or nullopt when the text is damaged.
  bool Read(xb::Value* out, int depth) {
    if (text_.empty()) {
      *out = xb::Value();
      return false;
    }
    char type = text_.front();
    text_.remove_prefix(1);
    Tick(progress_);
    switch (type) {
      case 'N':
      case 'C': {
        size_t len;
        // A length beyond what is left is damage, so the read never runs past the end.
        if (!Length(&len) || len > text_.size()) return false;
        std::string_view body = text_.substr(0, len);
        text_.remove_prefix(len);
        *out = type == 'C' ? xb::Value(body) : xb::ValText(body);
        return true;
      }
      case 'D': {
        if (text_.size() < kDateTextSize) return false;
        *out = xb::Value::Date(DateFromYearFirst(text_.substr(0, kDateTextSize)));
        text_.remove_prefix(kDateTextSize);
        return true;
      }
      case 'L': {
        if (text_.empty()) return false;
        *out = xb::Value(text_.front() == 'T');
        text_.remove_prefix(1);
        return true;
      }
      case 'A': {
        size_t count;
        // depth is 0 at the top level; the limit keeps nested arrays from recursing without bound.
        if (depth >= kMaxValueTextDepth || !Length(&count)) return false;
        // Every element takes at least one byte: a count beyond what is left
        // is a damaged text, and nothing is allocated for it up front.
        if (count > text_.size()) return false;
        xb::Value array = xb::Value::NewArray();
        auto& items = array.AsArray()->items;
        for (size_t i = 0; i < count; ++i) {
          xb::Value item;
          if (!Read(&item, depth + 1)) return false;
          items.push_back(std::move(item));
        }
        *out = std::move(array);
        return true;
      }
      // Unknown letters, such as the M written for a memo, still succeed.
      default:
        *out = xb::Value();
        return true;
    }
  }

  std::string_view rest() const { return text_; }

 private:
  // Decimal digits up to a blank.
  bool Length(size_t* n) {
    size_t blank = text_.find(' ');
    // At most 10 digits keeps v at or below 9,999,999,999, so the loop cannot overflow a 64-bit
    // size_t.
    if (blank == 0 || blank == std::string_view::npos || blank > kMaxLengthDigits) return false;
    size_t v = 0;
    for (size_t i = 0; i < blank; ++i) {
      char c = text_[i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<size_t>(c - '0');
    }
    // The digits and the blank are consumed only on success.
    text_.remove_prefix(blank + 1);
    *n = v;
    return true;
  }

  std::string_view text_;
  const Progress& progress_;
};

}  // namespace

std::string NumberValueText(const xb::Value& number) {
  std::string s = xb::StrNumber(number);
  // Drops the blanks that pad STR's output to its width.
  size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start);
}

std::string DateYearFirst(xb::DayNumber day) { return xb::DateToText(day, kYearFirst); }

xb::DayNumber DateFromYearFirst(std::string_view text) { return xb::TextToDate(text, kYearFirst, xb::SetEpoch()); }

void AppendValueText(std::string& out, const xb::Value& v, const Progress& progress) {
  Tick(progress);
  switch (v.type()) {
    case xb::Type::kNumber: {
      std::string s = NumberValueText(v);
      out += 'N';
      AppendLength(out, s.size());
      out += s;
      break;
    }
    case xb::Type::kText:
      // A memo writes only its letter, not its content, and reads back as NIL.
      if (v.IsMemo()) {
        out += 'M';
        break;
      }
      out += 'C';
      AppendLength(out, v.AsText().size());
      out += v.AsText();
      break;
    case xb::Type::kDate:
      out += 'D';
      out += DateYearFirst(v.AsDate());
      break;
    case xb::Type::kLogical:
      out += v.AsLogical() ? "LT" : "LF";
      break;
    case xb::Type::kArray: {
      // Keep the array alive while its elements are written (a progress
      // block could change the caller's variable).
      xb::ArrayRef keep = v.AsArrayRef();
      out += 'A';
      AppendLength(out, keep->items.size());
      for (size_t i = 0; i < keep->items.size(); ++i) AppendValueText(out, keep->items[i], progress);
      break;
    }
    default:
      // Objects, blocks and NIL keep only their type letter.
      out += v.TypeLetter();
      break;
  }
}

std::string ValueToText(const xb::Value& v, const Progress& progress) {
  std::string out;
  AppendValueText(out, v, progress);
  return out;
}

bool ReadValueText(std::string_view& text, xb::Value* out, const Progress& progress) {
  Reader r(text, progress);
  if (!r.Read(out, 0)) {
    *out = xb::Value();
    // The view is emptied, so a caller reading until the text is empty stops.
    text = text.substr(text.size());
    return false;
  }
  text = r.rest();
  return true;
}

xb::Value ValueFromText(std::string_view& text, const Progress& progress) {
  xb::Value v;
  ReadValueText(text, &v, progress);
  return v;
}

namespace {

Progress ProgressOf(const xb::Value& block) {
  // A non-block gives an empty Progress, which Tick skips.
  if (!block.IsBlock()) return {};
  return [block] { xb::EvalBlock(block); };
}

// A2S(xValue, bProgress)
xb::Value A2S(xb::Args& a) { return xb::Value(ValueToText(a[0], ProgressOf(a[1]))); }

// S2A(@cText, bProgress)
xb::Value S2A(xb::Args& a) {
  if (!a[0].IsText()) return xb::Value();
  std::string text = a[0].AsText();
  std::string_view view(text);
  xb::Value v = ValueFromText(view, ProgressOf(a[1]));
  // The unread rest goes back into the by-reference argument, so repeated calls read successive
  // values.
  a.Store(0, xb::Value(std::string(view)));
  return v;
}

const xb::FunctionRegistrar kRegistrar({{"A2S", A2S}, {"S2A", S2A}}, /*system=*/true);

}  // namespace
}  // namespace util
