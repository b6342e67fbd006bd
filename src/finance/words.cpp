// Amounts in words (SLOWNIE, DEKLIZLGR, FORM_SLOWNIE).
#include "finance/words.h"

#include <array>
#include <cmath>
#include <string_view>

#include "finance/currency.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

constexpr int kWordsWidth = 13;  // STR(amount, 13, 2): 10 whole digits at most
constexpr int kWordsDecimals = 2;

// One form of a scale word by how the group ends: exactly 1, 2-4 (not a
// teen), anything else.
enum ScaleForm { kFormOne = 0, kFormFew = 1, kFormMany = 2 };

struct WordTables {
  std::array<std::string, 10> units;      // "" for 0
  std::array<std::string, 10> tens;       // by the tens digit, 2..9
  std::array<std::string, 10> teens;      // 10..19 by the units digit
  std::array<std::string, 10> hundreds;   // by the hundreds digit
  std::array<std::array<std::string, 3>, 4> scale;  // by group (1..3) and form
  std::string zero, minus, stars;
  std::string zloty[3], grosz[3];         // " złoty" " złote" " złotych", the same for grosze
  std::string few_words;                  // the last words that take the "few" form
  std::string label;                      // default label of the print-form line
};

const WordTables& Words() {
  static const WordTables t = [] {
    WordTables w;
    const char* units[] = {"", "jeden", "dwa", "trzy", "cztery", "pięć", "sześć", "siedem", "osiem", "dziewięć"};
    for (int d = 0; d < 10; ++d) w.units[d] = xb::Cp852(units[d]);
    w.tens[2] = xb::Cp852("dwadzieścia");
    w.tens[3] = xb::Cp852("trzydzieści");
    w.tens[4] = xb::Cp852("czterdzieści");
    for (int d = 5; d < 10; ++d) w.tens[d] = w.units[d] + xb::Cp852("dziesiąt");
    const std::string nascie = xb::Cp852("naście");
    w.teens[0] = xb::Cp852("dziesięć");
    for (int d : {2, 3, 7, 8}) w.teens[d] = w.units[d] + nascie;
    for (int d : {1, 4, 5, 9}) {
      // The unit word without its last letter (a code page 852 letter is one byte).
      std::string stem = w.units[d].substr(0, w.units[d].size() - 1);
      if (d == 5 || d == 9) stem += "t";
      w.teens[d] = stem + nascie;
    }
    w.teens[6] = "szes" + nascie;
    w.hundreds[1] = "sto";
    w.hundreds[2] = xb::Cp852("dwieście");
    for (int d : {3, 4}) w.hundreds[d] = w.units[d] + "sta";
    for (int d = 5; d < 10; ++d) w.hundreds[d] = w.units[d] + "set";
    const char* scale[3][3] = {{"tysiąc", "tysiące", "tysięcy"},
                               {"milion", "miliony", "milionów"},
                               {"miliard", "miliardy", "miliardów"}};
    for (int g = 1; g <= 3; ++g)
      for (int f = 0; f < 3; ++f) w.scale[g][f] = xb::Cp852(scale[g - 1][f]);
    w.zero = "zero";
    w.minus = "minus ";
    w.stars = std::string(kWordsWidth, '*');
    const char* zl[] = {" złoty", " złote", " złotych"};
    const char* gr[] = {" grosz", " grosze", " groszy"};
    for (int f = 0; f < 3; ++f) {
      w.zloty[f] = xb::Cp852(zl[f]);
      w.grosz[f] = xb::Cp852(gr[f]);
    }
    w.few_words = "dwa trzy cztery";
    w.label = xb::Cp852("Słownie");
    return w;
  }();
  return t;
}

// The words of one group of three digits, each followed by a blank, and the
// form its scale word takes.
void GroupWords(const char* g, std::string* out, ScaleForm* form) {
  const WordTables& w = Words();
  int h = g[0] - '0', t = g[1] - '0', u = g[2] - '0';
  if (h == 0 && t == 0 && u == 1) {
    *out += w.units[1];
    *out += ' ';
    *form = kFormOne;
    return;
  }
  if (h > 0) {
    *out += w.hundreds[h];
    *out += ' ';
  }
  if (t == 1) {
    *out += w.teens[u];
    *out += ' ';
    *form = kFormMany;
    return;
  }
  if (t > 1) {
    *out += w.tens[t];
    *out += ' ';
  }
  if (u > 0) {
    *out += w.units[u];
    *out += ' ';
    *form = u >= 2 && u <= 4 ? kFormFew : kFormMany;
  } else {
    *form = kFormMany;
  }
}

// The amount as STR(amount, 13, 2) writes it, split into its whole digits and
// its two grosze digits; false when it does not fit with two decimals.
bool SplitAmount(double amount, std::string* whole, std::string* grosze) {
  std::string s = xb::StrNumber(amount, kWordsWidth, kWordsDecimals);
  size_t first = s.find_first_not_of(' ');
  size_t point = s.find('.');
  if (first == std::string::npos || point == std::string::npos || point + 3 != s.size()) return false;
  whole->assign(s, first, point - first);
  grosze->assign(s, point + 1, 2);
  return true;
}

// The whole part's words as the amount in words writes them before the
// grosze: every group adds its blank, so a group of "000" inside the number
// leaves two blanks and the units group leaves blanks at the end.
std::string WholeWords(std::string_view digits) {
  const WordTables& w = Words();
  std::string d(digits);
  if (d.size() < 3) d.insert(0, 3 - d.size(), '0');
  if (d.find_first_not_of('0') == std::string::npos) return w.zero;
  if (d.size() % 3) d.insert(0, 3 - d.size() % 3, '0');
  size_t groups = d.size() / 3;
  // Built from the left: the highest group first, as the text reads.
  std::string text;
  text.reserve(96);
  for (size_t i = 0; i < groups; ++i) {
    size_t n = groups - 1 - i;  // 0 units, 1 thousands, 2 millions, 3 billions
    size_t before = text.size();
    ScaleForm form = kFormMany;
    GroupWords(d.data() + 3 * i, &text, &form);
    if (n > 0 && n <= 3 && text.size() > before) text += w.scale[n][form];
    text += ' ';
  }
  return text;
}

// Whole words cut down as the declined form takes them: trailing blanks off.
// The ending of "złoty"/"grosz" for a text of words.
int DeclineForm(const std::string& words) {
  const WordTables& w = Words();
  if (words == w.units[1]) return kFormOne;
  size_t blank = words.rfind(' ');
  std::string_view last = blank == std::string::npos ? std::string_view(words)
                                                     : std::string_view(words).substr(blank + 1);
  if (!last.empty() && w.few_words.find(last) != std::string::npos) return kFormFew;
  return kFormMany;
}

bool RoundsBelowZero(double amount) {
  return amount < 0 && xb::RoundHalfAway(amount, kWordsDecimals) != 0;
}

}  // namespace

std::string AmountInWords(double amount) {
  const WordTables& w = Words();
  if (RoundsBelowZero(amount)) return w.minus + AmountInWords(-amount);
  std::string whole, grosze;
  if (!SplitAmount(std::fabs(amount), &whole, &grosze)) return "  " + w.stars + "/100";
  return WholeWords(whole) + "  " + grosze + "/100";
}

std::string AmountDeclined(double amount) {
  const WordTables& w = Words();
  if (RoundsBelowZero(amount)) return w.minus + AmountDeclined(-amount);
  std::string whole, grosze;
  double a = std::fabs(amount);
  if (!SplitAmount(a, &whole, &grosze)) {
    // Too large for words: the whole part reads as the stars of its text.
    whole.clear();
    double cents = xb::RoundHalfAway((a - std::floor(a)) * 100, 0);
    if (cents >= 100) cents = 99;
    grosze = std::to_string(static_cast<int>(cents));
    std::string zl = std::string(10, '*');
    std::string gr = RTrim(WholeWords(grosze));
    return zl + w.zloty[kFormMany] + " " + gr + w.grosz[DeclineForm(gr)];
  }
  std::string zl = RTrim(WholeWords(whole));
  std::string gr = RTrim(WholeWords(grosze));
  return zl + w.zloty[DeclineForm(zl)] + " " + gr + w.grosz[DeclineForm(gr)];
}

std::string AmountLine(double amount, const std::string& currency, const std::string& label) {
  return AmountLine(xb::Value(amount), currency, label);
}

std::string AmountLine(const xb::Value& amount, const std::string& currency, const std::string& label) {
  // An amount that is no number reads "0", as in the two functions.
  if (currency == "ZLN") return label + ": " + (amount.IsNumber() ? AmountDeclined(amount.AsNumber()) : "0");
  return label + " " + RTrim(CurrencyShortName(currency)) + ": " +
         (amount.IsNumber() ? AmountInWords(amount.AsNumber()) : "0");
}

namespace {

xb::Value SLOWNIE(xb::Args& a) {
  if (!a[0].IsNumber()) return xb::Value("0");
  return xb::Value(AmountInWords(a[0].AsNumber()));
}

xb::Value DEKLIZLGR(xb::Args& a) {
  if (!a[0].IsNumber()) return xb::Value("0");
  return xb::Value(AmountDeclined(a[0].AsNumber()));
}

// FORM_SLOWNIE(nAmount, cCurrency [, cLabel])
xb::Value FORM_SLOWNIE(xb::Args& a) {
  std::string label = a[2].IsText() ? a[2].AsText() : Words().label;
  std::string code = a[1].IsText() ? a[1].AsText() : std::string();
  return xb::Value(AmountLine(a[0], code, label));
}

const xb::FunctionRegistrar kRegistrar({{"SLOWNIE", SLOWNIE}, {"DEKLIZLGR", DEKLIZLGR}, {"FORM_SLOWNIE", FORM_SLOWNIE}},
                                       /*system=*/true);

}  // namespace
}  // namespace qor
