// The password check value and the masked password box.
#include <algorithm>
#include <cstdlib>

#include "console/colour.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/dialog.h"
#include "users/session_user.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// The default longest password the box takes.
constexpr int kDefaultBoxLength = 11;

// Numbers pass through unchanged, text goes through atof, and every other value gives 0.
double NumberOf(const Value& number) {
  if (number.IsNumber()) return number.AsNumber();
  if (!number.IsText()) return 0;
  return std::atof(number.AsText().c_str());  // VAL(" 7") = 7
}

using xb::CallIfThere;

std::string TextVar(const char* name) {
  const Value* v = xb::FindVar(name);
  return v && v->IsText() ? v->AsText() : std::string();
}

// H_GETBOXED(prompt, -, help key, [maximum]).
Value GetBoxed(Args& a) {
  std::string prompt = a[0].IsText() ? a[0].AsText() : std::string();
  // A missing maximum, or one below 1, gives the default length.
  int maximum = a[3].IsNumber() && a[3].AsNumber() >= 1 ? static_cast<int>(a[3].AsNumber()) : kDefaultBoxLength;
  Value help = CallIfThere("GETHELPITEM", {a[2]});
  CallIfThere("DISPHELPLINE", {help});

  // The box is as wide as the longer of the prompt and the maximum.
  int width = std::max(maximum, static_cast<int>(prompt.size()));
  int row = con::MaxRow() / 2 - 4;
  int col = (con::MaxCol() - width) / 2 - 3;
  int shape = con::SetCursor(0);
  DlgAlertProlog(row, col, 4, width + 1, Value(), false);
  con::ClearWindow();
  con::WriteAt(1, 1, prompt, con::StandardAttr());
  std::string c_i1 = TextVar("C_I1");
  con::Attr stars = c_i1.empty() ? con::EnhancedAttr() : con::AttrOfColourString(c_i1);
  const int star_col = (static_cast<int>(prompt.size()) - maximum) / 2 + 1;

  std::string text;
  int count = 0;
  Value result;
  for (;;) {
    con::WriteAt(3, star_col, std::string(static_cast<size_t>(count), '*') +
                                  std::string(static_cast<size_t>(maximum - count), ' '), stars);
    con::SetPos(3, star_col + count);
    con::SetCursor(1);
    int key = con::Inkey(0.0);
    con::SetCursor(0);
    // Accepts printable codes from 32 to 254 except 127. Keys past the maximum are ignored without
    // a signal.
    if (key >= 32 && key <= 254 && key != 127) {
      if (count < maximum) {
        // A typed blank stays behind every other character.
        size_t end = text.find_last_not_of(' ');
        size_t keep = end == std::string::npos ? 0 : end + 1;
        // Inserts before any trailing blanks: with text "a " typing "b" gives "ab ".
        text = text.substr(0, keep) + static_cast<char>(key) + text.substr(keep);
        ++count;
      }
    } else if (key == con::K_F1) {
      CallIfThere("DISPHELPTEXT", {help});
    } else if (key == con::K_ESC) {
      break;
    } else if (key == con::K_ENTER) {
      size_t b = text.find_first_not_of(' ');
      size_t e = text.find_last_not_of(' ');
      // Enter returns the text trimmed at both ends. Esc leaves result NIL, which callers read as
      // no password.
      result = Value(b == std::string::npos ? std::string() : text.substr(b, e - b + 1));
      break;
    } else if (key == con::K_BS && count > 0) {
      --count;
      // Each accepted key adds one character, so the text is exactly count long and resizing drops
      // the last one.
      text.resize(static_cast<size_t>(count));
    }
  }
  DlgAlertEpilog();
  con::SetCursor(shape);
  return result;
}

}  // namespace

// Pads or cuts the password to kPasswordHashLength. Each byte minus kPasswordHashOffset is
// weighted by its 1-based position, and the sum is multiplied by the number's integer part plus 1:
// number " 7" multiplies by 8. A non-text password gives 0.
double PasswordHash(const Value& password, const Value& number) {
  if (!password.IsText()) return 0;
  std::string p = password.AsText();
  p.resize(kPasswordHashLength, ' ');
  double sum = 0;
  for (int i = 1; i <= kPasswordHashLength; ++i)
    sum += static_cast<double>((static_cast<unsigned char>(p[static_cast<size_t>(i) - 1]) - kPasswordHashOffset) * i);
  return sum * (static_cast<double>(static_cast<long>(NumberOf(number))) + 1);
}

// A stored value equal to the check value of an all-blank password counts as no password for that
// number.
bool NoPassword(double stored, const Value& number) { return stored == PasswordHash(Value(""), number); }

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"H_CHKSUM", [](Args& a) { return Value(PasswordHash(a[0], a[1])); }},
        {"H_GETBOXED", GetBoxed},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
