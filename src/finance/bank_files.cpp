// Bank export files: the line layouts of the bank formats, the writing of a
// file in its code page, and the shared text functions.
#include "finance/bank_files.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "finance/bank_text.h"
#include "util/codepage.h"
#include "util/smallutil.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"
#include "xbase/settings.h"
#include "xbase/clock.h"

namespace qor {
namespace {

std::string Text(const xb::Value* v) { return v && v->IsText() ? v->AsText() : std::string(); }

// Right-aligned in n with leading zeros (a longer text keeps its first n).
std::string ZeroPad(const std::string& s, size_t n) {
  // Example: "123" with n 8 gives "00000123", and "123456789" gives "12345678".
  if (s.size() >= n) return s.substr(0, n);
  return std::string(n - s.size(), '0') + s;
}

std::string NoBlanks(const std::string& s) { return RemoveChar(s, ' '); }

// Line n (1-based) of the text word-wrapped at width, trimmed.
std::string WrapLine(const std::string& s, int width, int n) {
  // MEMOLINE gives line n of the text wrapped at width. A non-text answer reads as "", and the
  // trimming lets callers test a line past the end for empty.
  xb::Value v = xb::CallFunction("MEMOLINE", {xb::Value(s), xb::Value(width), xb::Value(n)});
  return Trim(v.IsText() ? v.AsText() : std::string());
}

std::string Picture(double v, const char* picture) { return xb::TransformValue(xb::Value(v), picture); }

// Rounds to a whole number before printing, so the text has no decimals. With digits set, the
// result is zero-padded or cut to that width: 12345.6 with 13 gives "0000000012346".
std::string Whole(double v, size_t digits) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.0f", util::XRound(v, 0));
  return digits ? ZeroPad(buf, digits) : std::string(buf);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Splits at single blanks and drops the empty pieces, so "a  b " gives "a" and "b".
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find(' ', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return w;
}

// Joins parts from..to-1 with sep between them. A to past the end of parts is clipped.
std::string Join(const std::vector<std::string>& parts, size_t from, size_t to, const char* sep) {
  std::string r;
  for (size_t i = from; i < to && i < parts.size(); ++i) r += (i > from ? sep : "") + parts[i];
  return r;
}

// A cursor over an account's segments separated by "-". Next(false) takes
// the text up to the next "-" (empty, consuming nothing, when none
// follows); Next(true) takes the rest when no "-" follows.
class Segments {
 public:
  explicit Segments(std::string text) : rest_(std::move(text)) {}
  std::string Next(bool remainder) {
    size_t p = rest_.find('-');
    if (p == std::string::npos) {
      if (!remainder) return {};
      std::string r = rest_;
      rest_.clear();
      return r;
    }
    // For "1020-0000-1234", Next(false) gives "1020" and leaves "0000-1234", then "0000" and
    // leaves "1234". After that, Next(false) gives "" and keeps "1234", while Next(true) gives
    // "1234" and empties the rest.
    std::string r = rest_.substr(0, p);
    rest_ = rest_.substr(p + 1);
    return r;
  }
  // The text up to a following "-", else "" (and the rest is kept).
  std::string NextIfDash() { return rest_.find('-') == std::string::npos ? std::string() : Next(false); }
  bool HasDash() const { return rest_.find('-') != std::string::npos; }
  const std::string& rest() const { return rest_; }

 private:
  std::string rest_;
};

std::string Left(const std::string& s, size_t n) { return s.substr(0, n); }
std::string Number(int n) { return std::to_string(n); }
// The amount is times 100, rounded to a whole number, so 12.34 becomes 1234.
double Cents(double amount) { return util::XRound(amount * 100, 0); }

// Each character of order picks a part: 'y' the year, 'm' the month, anything else the day. sep
// goes between the parts, and 0 means none. An empty date (0) writes zeros. "dmy" with '/' and
// short_year gives dd/mm/yy, with the year taken modulo 100.
std::string DateParts(xb::DayNumber d, const char* order, char sep, bool short_year = false) {
  int y = 0, m = 0, day = 0;
  if (d) xb::DateFromDay(d, &y, &m, &day);
  char buf[16];
  auto two = [&buf](int v) { std::snprintf(buf, sizeof buf, "%02d", v % 100); return std::string(buf); };
  std::string year = short_year ? two(y) : (std::snprintf(buf, sizeof buf, "%04d", y), std::string(buf));
  std::string r;
  for (const char* o = order; *o; ++o) {
    if (o != order && sep) r += sep;
    r += *o == 'y' ? year : *o == 'm' ? two(m) : two(day);
  }
  return r;
}

// Rounded to two places and then printed, so the text always has two decimals.
std::string Fixed2(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", util::XRound(v, 2));
  return buf;
}

// Lines 1..n of the text word-wrapped at width, each trimmed.
std::vector<std::string> WrapLines(const std::string& s, int width, int n) {
  std::vector<std::string> r;
  for (int i = 1; i <= n; ++i) r.push_back(WrapLine(s, width, i));
  return r;
}

// The bank number written before the first "-" of an account, zero-padded to 8.
std::string BankBeforeDash(const std::string& account) {
  // Takes the text before the first "-", or the whole account when there is none, zero-padded or
  // cut to 8.
  std::string a = Trim(account);
  return ZeroPad(a.substr(0, a.find('-')), 8);
}

// The street and the postcode with the town of an address: cut before its
// last-but-one blank (the postcode and town keep that blank).
std::pair<std::string, std::string> StreetAndTown(const std::string& address) {
  // Example: "A B C D" gives "A B" and " C D", so the town part keeps its leading blank. With
  // fewer than two blanks the street is empty and the whole text is the town. last == 0 is caught
  // before last - 1 is taken.
  std::string a = Trim(address);
  size_t last = a.rfind(' ');
  if (last == std::string::npos || last == 0) return {"", a};
  size_t before = a.rfind(' ', last - 1);
  if (before == std::string::npos) return {"", a};
  return {a.substr(0, before), a.substr(before)};
}

// ---- Multicash ----

std::string MulticashName(const std::string& name, const std::string& address, int width) {
  // Quotes in the name are replaced, because the whole field is written between quotes.
  std::string clean = ReplaceQuotes(name);
  // The name always takes two wrapped lines, empty or not. The address follows: its last two words
  // form the town and the rest the street. "A B C D" gives "A B|C D". A single word goes in the
  // street slot with an empty town, and no words gives two empty slots.
  std::string f = WrapLine(clean, width, 1) + "|" + WrapLine(clean, width, 2) + "|";
  std::vector<std::string> w = Words(address);
  if (w.empty()) return f + "|";
  if (w.size() == 1) return f + w[0] + "|";
  return f + Join(w, 0, w.size() - 2, " ") + "|" + w[w.size() - 2] + " " + w.back();
}

std::string Multicash(const Transfer& t, int variant) {
  // The amount goes in cents through a 15-digit picture. Beta drops the first two characters of
  // the payer account, and an account of two characters or fewer becomes "". PL puts "PL" before
  // both accounts.
  const bool pl = variant & kVariantPl;
  std::string amount = Trim(Picture(t.amount * 100, "999999999999999"));
  std::string payer = NoBlanks(t.payer_account);
  if (variant & kVariantBeta) payer = payer.size() > 2 ? payer.substr(2) : std::string();
  std::string payee = Trim(NoBlanks(t.payee_account)).substr(0, 34);
  std::string title;
  for (int i = 1; i <= 4; ++i) title += (i > 1 ? "|" : "") + WrapLine(t.title, 35, i);
  // The bank numbers are SplitAccount part 0: the eight characters after the first two of each
  // blank-free account.
  return "110," + xb::DateToDtos(t.date) + "," + amount + "," + SplitAccount(t.payer_account)[0].substr(0, 8) +
         ",0," + Quoted((pl ? "PL" : "") + payer) + "," + Quoted((pl ? "PL" : "") + payee) + "," +
         Quoted(MulticashName(t.payer_name, t.payer_address, 35)) + "," +
         Quoted(MulticashName(t.payee_name, t.payee_address, 30)) + ",0," +
         SplitAccount(t.payee_account)[0].substr(0, 8) + "," + Quoted(title) + ",\"\",\"\",\"51\"";
}

// InterBRESOK: name | street | postcode and town, each cut to 35.
std::string BreName(const std::string& name, const std::string& address) {
  // Same split as MulticashName, but into three fields each cut to 35. "A B C D" gives street "A
  // B" and town "C D"; a single word is the town, with no street.
  std::vector<std::string> w = Words(address);
  std::string street = w.size() > 2 ? Join(w, 0, w.size() - 2, " ") : std::string();
  std::string town = w.size() >= 2 ? w[w.size() - 2] + " " + w.back() : w.size() == 1 ? w[0] : std::string();
  return Left(Trim(ReplaceQuotes(name)), 35) + "|" + Left(street, 35) + "|" + Left(town, 35);
}

std::string InterBre(const Transfer& t) {
  // One wrapping of the title; the colons leave its first two lines only.
  std::vector<std::string> lines = WrapLines(t.title, 35, 4);
  lines[0] = RemoveChar(lines[0], ':');
  lines[1] = RemoveChar(lines[1], ':');
  // The payee name field gets one more "|" at its end than the payer's.
  return "110," + xb::DateToDtos(t.date) + "," + Trim(Picture(t.amount * 100, "99999999999999")) + "," +
         SplitAccount(t.payer_account)[0].substr(0, 8) + ",0," + Quoted(NoBlanks(t.payer_account)) + "," +
         Quoted(Trim(NoBlanks(t.payee_account)).substr(0, 34)) + "," + Quoted(BreName(t.payer_name, t.payer_address)) +
         "," + Quoted(BreName(t.payee_name, t.payee_address) + "|") + ",0," +
         SplitAccount(t.payee_account)[0].substr(0, 8) + "," + Quoted(Join(lines, 0, 4, "|")) + ",\"\",\"\",\"51\"";
}

std::string Hc(const Transfer& t) {
  // The payer account's first eight characters are the bank. What follows loses its dots and is
  // written as bank-rest; a payer of eight characters or fewer has an empty rest.
  std::string payer = Trim(t.payer_account);
  std::string bank = Trim(Left(payer, 8));
  std::string rest = payer.size() > 8 ? Trim(payer.substr(8)) : std::string();
  std::string party = Trim(t.payee_name) + " " + Trim(t.payee_address);
  // Two title lines are always written, the third only when it is not empty.
  std::string title = WrapLine(t.title, 35, 1) + "|" + WrapLine(t.title, 35, 2);
  std::string third = WrapLine(t.title, 35, 3);
  if (!third.empty()) title += "|" + third;
  std::string payee = Trim(t.payee_account);
  // The payee bank is the payee account text before its first "-", cut to 8.
  return "110," + xb::DateToDtos(t.date) + "," + Trim(Picture(t.amount * 100, "99999999999")) + "," + bank + ",0," +
         Quoted(bank + "-" + RemoveChar(rest, '.')) + "," + Quoted(payee) + "," +
         Quoted(Left(t.payer_name, 35) + " " + t.payer_address) + "," +
         Quoted(WrapLine(party, 35, 1) + "|" + WrapLine(party, 35, 2)) + ",0," + Left(payee.substr(0, payee.find('-')), 8) +
         "," + Quoted(title) + ",\"\",\"\",\"51\"";
}

// ---- Zorba ----

struct ZorbaSegments {
  std::string s1, s2, s3, s4;
};

// Segments 1 to 3 are zero-padded to 8, 8 and 7, and segment 4 to 13. "12-345-6789-0" gives
// "00000012", "00000345" and "0006789", then thirteen zeros because no "-" follows "0". An account
// without "-" puts everything in segment 1 and zeros in the rest.
ZorbaSegments ZorbaSplit(const std::string& account) {
  ZorbaSegments z;
  std::string a = Trim(account);
  size_t p = a.find('-');
  z.s1 = ZeroPad(a.substr(0, p), 8);
  Segments rest(p == std::string::npos ? std::string() : a.substr(p + 1));
  z.s2 = ZeroPad(rest.Next(true), 8);
  z.s3 = ZeroPad(rest.Next(true), 7);
  // Segment 4 only when a "-" follows it.
  z.s4 = rest.HasDash() ? ZeroPad(rest.Next(false), 13) : std::string(13, '0');
  return z;
}

// Text that does not start with a number gives 0.
double AsNumber(const std::string& s) { return std::atof(s.c_str()); }

// A single header line comes first, with the payer's segments, the total in cents and a control
// number: the total plus the numeric values of payer segments 1 to 3. Every line repeats the payer
// and the payer's name and address from the first transfer, whatever its own payer.
void Zorba(const std::vector<Transfer>& ts, BankFileText* out) {
  ZorbaSegments p = ZorbaSplit(ts[0].payer_account);
  // The total and the control number cover every transfer of the file.
  double total = 0;
  for (const auto& t : ts) total += Cents(t.amount);
  std::string payer = p.s1 + p.s2 + "000000" + p.s3 + p.s4 + "000";
  out->lines.push_back(payer + std::string(210, ' ') + std::string(52, '0') + std::string(140, ' ') +
                       std::string(23, '0') + Whole(total, 13) + std::string(25, '0') +
                       Whole(total + AsNumber(p.s1) + AsNumber(p.s2) + AsNumber(p.s3), 15));
  // The control number on each line adds all four payer segments to the line's cents. Only these
  // lines are counted, not the header.
  for (const auto& t : ts) {
    ZorbaSegments e = ZorbaSplit(t.payee_account);
    double cents = Cents(t.amount);
    out->lines.push_back(payer + PadR(Trim(ts[0].payer_name), 70) + PadR(Trim(ts[0].payer_address), 70) +
                         PadR(Trim(t.title), 70) + e.s1 + e.s2 + "000000" + e.s3 + e.s4 + std::string(10, '0') +
                         PadR(t.payee_name, 70) + PadR(t.payee_address, 70) + std::string(23, '0') +
                         Whole(cents, 13) + std::string(9, '0') + xb::DateToDtos(t.date) + "00000000" +
                         Whole(cents + AsNumber(p.s2) + AsNumber(p.s1) + AsNumber(p.s3) + AsNumber(p.s4), 15));
    ++out->count;
  }
}

// ---- BGŻ, PKOBP lists ----

// The payee account padded to 60 with its two halves trimmed and joined.
std::string Halves(const std::string& account) {
  // Blanks around the 30-character boundary disappear, because the account is padded to 60, each
  // half is trimmed and the halves are joined.
  std::string a = PadR(account, 60);
  return Trim(a.substr(0, 30)) + Trim(a.substr(30));
}

void Bgz(const std::vector<Transfer>& ts, BankFileText* out) {
  std::string payer = Trim(ts[0].payer_account);
  std::string bank = BankBeforeDash(payer);
  size_t dash = payer.find('-');
  // The payer text after its first "-", or all of it when there is no "-".
  std::string payer_rest = dash == std::string::npos ? payer : payer.substr(dash + 1);
  double total = 0;
  for (const auto& t : ts) {
    Segments s(Halves(t.payee_account));
    // The payee's first segment is skipped. The second is zero-padded to 8, and everything after
    // it is written as it stands.
    s.Next(false);
    std::string seg2 = ZeroPad(s.Next(false), 8);
    std::string rest = s.rest();
    total += Cents(t.amount);
    out->lines.push_back(bank + "," + seg2 + "," + Quoted(rest) + ",\"1\",111," + Quoted(DateParts(t.date, "ymd", '/')) +
                         "," + Whole(Cents(t.amount), 0));
    ++out->count;
  }
  // The closing line carries the count, the payer rest, the last transfer's date and the total as
  // a negative number.
  out->lines.push_back(bank + "," + Number(out->count) + "," + Quoted(payer_rest) + ",\"1\",111," +
                       Quoted(DateParts(ts.back().date, "ymd", '/')) + ",-" + Whole(total, 0));
}

void PkoBpList(const std::vector<Transfer>& ts, BankFileText* out) {
  std::string bank = BankBeforeDash(ts[0].payer_account);
  double total = 0;
  for (const auto& t : ts) {
    Segments s(Halves(t.payee_account));
    s.Next(false);
    // After the first segment is skipped, segments 2 and 3 take the rest when no "-" follows.
    // Segment 4 is the text up to a further "-", and it is all zeros when no "-" follows.
    std::string seg2 = ZeroPad(s.Next(true), 12);
    std::string seg3 = ZeroPad(s.Next(true), 5);
    std::string seg4 = ZeroPad(s.NextIfDash(), 12);
    total += Cents(t.amount);
    out->lines.push_back(bank + seg2 + seg3 + seg4 + Whole(Cents(t.amount), 19));
    ++out->count;
  }
  // The closing line holds the bank, 17 zeros, the count in 12 digits and the total in cents in 19
  // digits.
  out->lines.push_back(bank + std::string(17, '0') + ZeroPad(Number(out->count), 12) + Whole(total, 19));
}

// ---- NOVUM, GONIEC, TERMIT: fixed-width lines ----

std::string Novum(const Transfer& t, const Transfer& first) {
  // Each wrapped line is padded to 35, so a field of n lines always takes 35 × n characters and
  // the columns stay fixed.
  auto lines = [](const std::string& s, int n) {
    std::string r;
    for (int i = 1; i <= n; ++i) r += PadR(WrapLine(s, 35, i), 35);
    return r;
  };
  // The payer segments come from the first transfer on every line, and the first segment is
  // skipped. With a fourth "-" the fourth segment ends there and the rest is the fifth. Otherwise
  // the rest is split at its first "/": "123/45" gives "123" and "45", and without "/" the fifth
  // segment is empty.
  Segments p(Trim(first.payer_account));
  p.Next(false);
  std::string seg2 = p.Next(false);
  std::string seg3 = p.Next(false);
  std::string seg4, seg5;
  if (p.HasDash()) {
    seg4 = p.Next(false);
    seg5 = p.rest();
  } else {
    size_t slash = p.rest().find('/');
    seg4 = p.rest().substr(0, slash);
    seg5 = slash == std::string::npos ? std::string() : p.rest().substr(slash + 1);
  }
  std::string payee = Trim(t.payee_account);
  // The payer segments are written in the order 3, 4, 2, 5.
  return PadL(Fixed2(t.amount), 19) + PadR(Trim(first.payer_account), 34) + PadR(payee, 34) +
         lines(first.payer_name, 2) + lines(first.payer_address, 2) + lines(t.payee_name, 2) +
         lines(t.payee_address, 2) + lines(t.title, 4) + PadR(seg3, 6) + PadR(seg4, 15) + PadR(seg2, 6) +
         PadR(seg5, 5) + std::string(13, ' ') + PadR(payee.substr(0, payee.find('-')), 8) + std::string(8, ' ') +
         "PLN" + std::string(67, ' ') + PadR(Trim(t.payee_bank), 30) + std::string(18, ' ') + "FF9 0";
}

std::string Goniec(const Transfer& t) {
  auto lines = [](const std::string& s, int n) {
    std::string r;
    for (int i = 1; i <= n; ++i) r += PadR(WrapLine(Trim(s), 35, i), 35);
    return r;
  };
  // The line starts with 21 blanks. The date is written as yy.mm.dd.
  return std::string(21, ' ') + lines(t.payee_name, 2) + lines(t.payee_address, 2) + lines(t.payee_bank, 4) +
         PadR(Trim(t.payee_account), 34) + PadL(Picture(t.amount, "999999999999.99"), 15) + "PLN" +
         DateParts(t.date, "ymd", '.', true) + lines(t.title, 4) + std::string(3 + 195, ' ') +
         PadR(Trim(t.payer_account), 34) + "PZ" + std::string(325, ' ');
}

std::string Termit(const Transfer& t, const Transfer& first) {
  std::string title = Trim(t.title);
  // The decimal point of the amount becomes a comma.
  std::string amount = PadL(Picture(t.amount, "9999999999999.99"), 16);
  for (char& c : amount)
    if (c == '.') c = ',';
  // The payer comes from the first transfer on every line.
  return PadR(SplitAccount(first.payer_account)[0], 8) + PadR(Trim(NoBlanks(first.payer_account)), 34) +
         PadR(SplitAccount(t.payee_account)[0], 8) + PadR(NoBlanks(t.payee_account), 34) +
         PadR(Trim(t.payee_name), 54) + PadR(Trim(t.payee_address), 54) + PadR(WrapLine(title, 54, 1), 54) +
         PadR(WrapLine(title, 54, 2), 54) + "000" + amount + "E" + std::string(16, ' ');
}

// ---- VideoTEL ----

// A text of several lines: quotes doubled, wrapped, its non-empty lines 1-3 joined by "???".
std::string VideoTelLines(const std::string& s, int width) {
  std::vector<std::string> kept;
  for (const auto& l : WrapLines(DoubleQuotes(s), width, 3))
    if (!l.empty()) kept.push_back(l);
  return Join(kept, 0, kept.size(), "???");
}

std::string VideoTel(const Transfer& t, int variant) {
  std::string name = Trim(t.payee_name);
  // A name shorter than 34 is padded to 34, so in party the address starts after the first 34
  // characters.
  if (name.size() < 34) name = PadR(name, 34);
  std::string party = name + " " + Trim(t.payee_address);
  auto q = [](const std::string& s) { return Quoted(s); };
  // The MilleNet variant writes "1" in the fourth field where the plain form writes "75". The
  // fields are joined by single blanks.
  std::vector<std::string> f = {
      q(RTrim(Left(t.payee_bank, 35))), Quoted(VideoTelLines(party, 34)), q(RTrim(Left(t.payee_account, 35))),
      (variant & kVariantMilleNet) ? "1" : "75", Fixed2(t.amount), q(Left(t.payer_bank, 35)),
      q(Trim(t.payer_name)), q(Left(t.payer_account, 35)), Quoted(VideoTelLines(Trim(t.title), 35)), q("PLN"),
      Quoted(WrapLine(DoubleQuotes(party), 34, 1)), Quoted(VideoTelLines(party, 34)), q("N"), q("ZQ-VEXA")};
  return Join(f, 0, f.size(), " ");
}

// ---- HEUTHES, BASET ----

void Heuthes(const std::vector<Transfer>& ts, BankFileText* out) {
  // The header gives the number of transfers and their total in units, not cents, and is closed by
  // an empty line. The transfers are numbered from 1.
  const Transfer& p = ts[0];
  double total = 0;
  for (const auto& t : ts) total += t.amount;
  std::string bank = BankBeforeDash(p.payer_account);
  out->lines = {"GRYFBANK PAKIET ZLECE\xD1", "NB=" + Trim(p.payer_bank), "NRB=" + Trim(p.payer_account),
                "NF=" + Trim(p.payer_name), "AF=" + Trim(p.payer_address), "NKF=" + Trim(p.payer_account),
                "LT=" + PadL(Number(static_cast<int>(ts.size())), 10), "ST=" + Picture(total, "9999999999999.99"), ""};
  int n = 0;
  for (const auto& t : ts) {
    std::vector<std::string> title = WrapLines(t.title, 35, 4);
    // The line ends with the date as ddmmyyyy, with no separator.
    out->lines.push_back(Number(++n) + ";" +
                         Quoted(Trim(Left(t.payee_name, 40)) + "|" + WrapLine(t.payee_address, 32, 1) + "|" +
                                WrapLine(t.payee_address, 32, 2)) +
                         ";" + Trim(t.payer_account) + ";" + Trim(t.payee_account) + ";" +
                         Trim(Picture(t.amount, "99999999999999.99")) + ";;" + Quoted(Join(title, 0, 4, "|")) +
                         ";;ZLP;;" + Quoted(Trim(Left(t.payee_bank, 40))) + ";" + bank + ";\"\";" +
                         DateParts(t.date, "dmy", 0));
    ++out->count;
  }
}

void HeuthesDebits(const std::vector<Transfer>& ts, BankFileText* out) {
  const Transfer& p = ts[0];
  double total = 0;
  // Unlike Heuthes, the total here is in cents, and so are the amounts on the lines. The date and
  // the upper-cased title in the header come from the first transfer.
  for (const auto& t : ts) total += Cents(t.amount);
  out->lines = {"GRYFBANK PAKIET TRANSAKCJI", "NB=" + Trim(p.payer_bank), "NRB=" + BankBeforeDash(p.payer_account),
                "NF=" + Trim(p.payer_name), "AF=" + Trim(p.payer_address), "NKF=" + Trim(p.payer_account),
                "TP=POBORY", "DATA=" + DateParts(p.date, "dmy", '/'),
                "LT=" + PadL(Number(static_cast<int>(ts.size())), 10), "ST=" + Picture(total, "9999999999999,99"),
                "TEKST=" + xb::Upper(Trim(p.title)), ""};
  int n = 0;
  for (const auto& t : ts) {
    std::string name = Trim(Left(t.payee_name, 40));
    // The payee name is split at its first blank and written rest first, then the first word. A
    // name without a blank goes whole into the first field and leaves the second empty.
    size_t blank = name.find(' ');
    std::string first = blank == std::string::npos ? std::string() : name.substr(0, blank);
    std::string rest = blank == std::string::npos ? name : name.substr(blank + 1);
    out->lines.push_back(Number(++n) + ";" + rest + ";" + first + "; ;" + Trim(t.payee_account) + ";" +
                         Trim(Picture(Cents(t.amount), "99999999999999,99")) + ";POBORY;");
    ++out->count;
  }
}

// ---- MTMS-CITIBANK ----

std::string Plain(const std::string& s) { return util::CodePageChange(s, util::kCp852, util::kPlain); }

// Each transfer becomes a block of lines, each tag line followed by its value, and the block is
// closed by "-1". The payer account is cut to its last 10 characters. Party and title lines are
// upper-cased and converted to the plain code page one line at a time.
void MtmsCiti(const std::vector<Transfer>& ts, BankFileText* out) {
  for (const auto& t : ts) {
    std::string payer = NoBlanks(t.payer_account);
    std::vector<std::string> l = {"0", "11", "1", "REF-1", "2", payer.size() > 10 ? payer.substr(payer.size() - 10) : payer,
                                  "3", SplitAccount(t.payee_account)[0], "4", NoBlanks(t.payee_account), "6"};
    std::string party = xb::Upper(Trim(t.payee_name) + " " + Trim(t.payee_address));
    for (int i = 1; i <= 3; ++i) l.push_back(Plain(PadR(WrapLine(party, 35, i), 35)));
    l.push_back("7");
    l.push_back(Trim(Picture(t.amount, "9999999999.99")));
    l.push_back("8");
    l.push_back(DateParts(t.date, "dmy", '/', true));
    l.push_back("9");
    std::string title = xb::Upper(t.title);
    // Colons in the title become blanks.
    for (char& c : title)
      if (c == ':') c = ' ';
    for (int i = 1; i <= 4; ++i) l.push_back(Plain(WrapLine(title, 35, i)));
    l.push_back("-1");
    out->lines.insert(out->lines.end(), l.begin(), l.end());
    ++out->count;
  }
}

// ---- Minibank ----

std::string Bars(const std::vector<xb::Value>& v, size_t from, size_t to) {
  // Values from..to are 1-based. Each is written as |text| followed by a comma, and a non-text
  // value as ||.
  std::string r;
  for (size_t i = from; i <= to; ++i) r += "|" + (v[i - 1].IsText() ? v[i - 1].AsText() : std::string()) + "|,";
  return r;
}

std::string Cp1250(const std::string& s) { return util::CodePageChange(s, util::kCp852, util::kWindows1250); }

// v starts with 1 and the running number n. MinibankControl covers the values in order, so the
// order of the adds below decides the control number.
void Minibank(const std::vector<Transfer>& ts, int writer_variant, bool iban, BankFileText* out) {
  const bool uni = writer_variant & kVariantUni;
  int n = 0;
  for (const auto& t : ts) {
    ++n;
    std::vector<xb::Value> v = {xb::Value(1.0), xb::Value(static_cast<double>(n))};
    auto add = [&v](const std::string& s) { v.emplace_back(s); };
    if (uni) {
      // In the UNI form the name, title and party are cut to 140, converted to Windows-1250 and
      // lose every "|", the field delimiter.
      std::string name = RemoveChar(Cp1250(Left(Trim(t.payee_name), 140)), '|');
      std::string title = RemoveChar(Cp1250(Left(t.title, 140)), '|');
      std::string party = RemoveChar(Cp1250(Left(t.payee_name + " " + t.payee_address, 140)), '|');
      add(SplitAccount(ts[0].payer_account)[0]);
      add("PL" + NoBlanks(ts[0].payer_account));
      add(SplitAccount(t.payee_account)[0]);
      add("PL" + NoBlanks(t.payee_account));
      add(name);
      add(title);
      v.emplace_back(t.amount);
      add("PLN");
      add(party);
      add("");
      add("");
      add("");
      // Writes "1" when the title, prepared as NetBank prepares it, holds the same phrase that
      // gives NetBank codes 559/60, and "2" otherwise.
      add(NetBankTitleText(t.title).find(xb::Cp852("płace za m-c ")) != std::string::npos ? "1" : "2");
      add(DateParts(t.date, "ymd", '/'));
      // The control number covers the 16 values so far. The empty value added after it is written
      // at the end of the line but is not counted.
      double control = MinibankControl(v);
      add("");
      // v[9] to v[16] are values 10 to 17: the currency, the party, three empties, the code
      // (unquoted), the date and the last empty value.
      std::string line = Trim(Picture(1, "999")) + "," + Trim(Picture(n, "999")) + "," + Bars(v, 3, 8) +
                         Trim(Picture(t.amount, "9999999999999999.99")) + ",|" + v[9].AsText() + "|,|" +
                         v[10].AsText() + "|,|" + v[11].AsText() + "|,|" + v[12].AsText() + "|,|" + v[13].AsText() +
                         "|," + v[14].AsText() + ",|" + v[15].AsText() + "|,|" + v[16].AsText() + "|," +
                         Trim(Picture(control, "9999999999"));
      out->lines.push_back(line);
      ++out->count;
      continue;
    }
    // In the IBAN form each of the payer and payee accounts gives five values from SplitAccount:
    // part 0, "PL" plus part 1, parts 2 and 3, and an empty value.
    if (iban) {
      for (const std::string* a : {&ts[0].payer_account, &t.payee_account}) {
        std::vector<std::string> parts = SplitAccount(*a);
        add(parts[0]);
        add("PL" + parts[1]);
        add(parts[2]);
        add(parts[3]);
        add("");
      }
    } else {
      // Otherwise each account gives five segments cut to 10 or 12. The payer's first two segments
      // and the payee's first end at a "-"; the later ones take the rest when no "-" follows, and
      // the last value is whatever is left.
      Segments p(Trim(ts[0].payer_account));
      add(Left(p.Next(false), 10));
      add(Left(p.Next(false), 12));
      add(Left(p.Next(true), 12));
      add(Left(p.Next(true), 12));
      add(Left(p.rest(), 12));
      Segments e(Trim(t.payee_account));
      add(Left(e.Next(false), 10));
      add(Left(e.Next(true), 12));
      add(Left(e.Next(true), 12));
      add(Left(e.Next(true), 12));
      add(Left(e.rest(), 12));
    }
    std::string title = Left(t.title, 140);
    std::string party = Left(Trim(t.payee_name + " " + t.payee_address), 140);
    // Only the IBAN writer converts the title and the party to Windows-1250.
    if (iban) {
      title = Cp1250(title);
      party = Cp1250(party);
    }
    add(title);
    v.emplace_back(t.amount);
    add("PLN");
    add(party);
    // The control number covers 16 values: 1, n, ten account values, the title, the amount, "PLN"
    // and the party. Bars 3..13 writes the accounts and the title.
    double control = MinibankControl(v);
    out->lines.push_back(Trim(Picture(1, "9999999999")) + "," + Trim(Picture(n, "999")) + "," + Bars(v, 3, 13) +
                         Trim(Picture(t.amount, "99999999999999999.99")) + ",|PLN|,|" + party + "|," +
                         Trim(Picture(control, "9999999999")));
    ++out->count;
  }
}

// ---- NetBank ----

std::string Digits26(const std::string& account) {
  // Part 1 before part 0 puts the first two characters back in front, so the result is the first
  // 26 non-blank characters of the account in their own order.
  std::vector<std::string> p = SplitAccount(account);
  return p[1] + p[0] + p[2] + p[3];
}

std::string NetBank(const Transfer& t, const Transfer& first, const BankFileContext& ctx) {
  // An empty title, or one with the first phrase, takes codes 593/43 and the payee's customer as
  // party. The second phrase takes 559/60 and the first word of the payee name. Any other title
  // leaves the codes and the party empty.
  std::string title = NetBankTitleText(t.title);
  std::string code1, code2, party;
  if (title.find(xb::Cp852("zapłaty za")) != std::string::npos || Trim(title).empty()) {
    code1 = "593";
    code2 = "43";
    // The customer whose account is this transfer's payee account.
    if (ctx.customer_of_account) party = Trim(ctx.customer_of_account(t.payee_account));
  } else if (title.find(xb::Cp852("płace za m-c ")) != std::string::npos) {
    code1 = "559";
    code2 = "60";
    std::string name = Trim(t.payee_name);
    party = name.substr(0, name.find(' '));
  }
  std::vector<std::string> w = Words(NetBankTitleText(t.payee_address));
  // There are 58 fields joined by commas, and the ones never set stay empty, so the line always
  // has 57 commas.
  std::vector<std::string> f(58);
  f[2] = Quoted(Digits26(first.payer_account));
  f[3] = Quoted(Digits26(t.payee_account));
  f[4] = Trim(Picture(t.amount, "99999999999.99"));
  f[5] = "111";
  f[6] = xb::DateToDtos(t.date);
  f[7] = f[8] = "1";
  f[9] = code1;
  f[10] = code2;
  // A title line that is empty stays an empty field, not "".
  for (int i = 0; i < 4; ++i) {
    std::string l = WrapLine(title, 30, i + 1);
    f[11 + i] = l.empty() ? std::string() : Quoted(l);
  }
  // The last two address words are written as two fields and again joined in field 52, and the
  // rest go to field 53. With fewer than two words, fields 22, 23 and 52 stay empty.
  if (w.size() >= 2) {
    f[22] = Quoted(w[w.size() - 2]);
    f[23] = Quoted(w.back());
    f[52] = Quoted(w[w.size() - 2] + " " + w.back());
  }
  f[36] = party;
  f[40] = SplitAccount(t.payee_account)[0];
  f[44] = "111";
  f[46] = "0";
  f[47] = "1";
  f[48] = "0";
  f[49] = Quoted(party);
  // Quotes in the name become "'" and commas are removed.
  f[50] = Quoted(Left(Trim(NetBankNameText(t.payee_name, "'")), 35));
  f[53] = Quoted(w.size() > 2 ? Join(w, 0, w.size() - 2, " ") : std::string());
  f[57] = "1";
  return Join(f, 0, f.size(), ",");
}

// ---- DefCOM2000, SoloCorporate ----

void DefCom(const std::vector<Transfer>& ts, bool solo, BankFileText* out) {
  // The date setting decides the year width: a format without "YYYY", in any case, writes
  // two-digit years. A setting that is not text counts as four digits.
  std::string format = xb::GetSetting(xb::_SET_DATEFORMAT).IsText() ? xb::GetSetting(xb::_SET_DATEFORMAT).AsText()
                                                                      : std::string("yyyy.mm.dd");
  bool short_year = xb::Upper(format).find("YYYY") == std::string::npos;
  // A single header line comes before the transfers and is not counted.
  out->lines.push_back("Zlecenia|IBM_LATIN2");
  for (const auto& t : ts) {
    std::string l1 = WrapLine(t.title, 35, 1), l2 = WrapLine(t.title, 35, 2);
    std::string line = DateParts(t.date, "mdy", '/', short_year) + "|" + Trim(Picture(t.amount, "999999999999.99")) +
                       "|" + Trim(t.payer_account) + "|" + Trim(t.payee_account) + "|";
    // SoloCorporate writes an empty title line as a single blank and ends with fixed fields.
    // DefCOM2000 pads both title lines to 35.
    if (solo)
      line += (l1.empty() ? " " : l1) + "|" + (l2.empty() ? " " : l2) + "|KRA|PLN|E| | ";
    else
      line += PadR(l1, 35) + "|" + PadR(l2, 35);
    out->lines.push_back(line);
    ++out->count;
  }
}

// ---- INTEGRUM, KB24 ----

std::string Integrum(const Transfer& t, bool no_quotes) {
  // The payee name is written twice, cut to 35. The address takes three wrapped lines, and the
  // title at most 140 characters.
  std::string name = Left(Trim(t.payee_name), 35);
  std::string line = name + ";" + Left(t.payee_account, 35) + ";" + name + ";" + WrapLine(t.payee_address, 35, 1) +
                     ";" + WrapLine(t.payee_address, 35, 2) + ";" + WrapLine(t.payee_address, 35, 3) + ";" +
                     Trim(Left(t.title, 140)) + ";" + Trim(Picture(t.amount, "99999999999999.99"));
  // no_quotes removes every double quote from the whole line.
  return no_quotes ? RemoveChar(line, '"') : line;
}

std::string Kb24(const Transfer& t) {
  // ";" separates the fields, so it is removed from the title and the name.
  return RemoveChar(Trim(t.title), ';') + ";" + Trim(Picture(t.amount, "99999999999999.99")) + ";PLN;" +
         RemoveChar(Trim(t.payee_name), ';') + ";" + Trim(t.payee_account);
}

// ---- PKOBP payroll ----

void PkoBpPayroll(const std::vector<Transfer>& ts, const BankFileContext& ctx, BankFileText* out) {
  const Transfer& p = ts[0];
  double total = 0;
  for (const auto& t : ts) total += Cents(t.amount);
  // ctx.seconds gives the time as hhmm: 45296 seconds is 754 minutes, written as "1234".
  int minutes = static_cast<int>(ctx.seconds) / 60;
  char hhmm[8];
  std::snprintf(hhmm, sizeof hhmm, "%02d%02d", (minutes / 60) % 24, minutes % 60);
  out->lines.push_back(":ITZB:" + ctx.version + ":" + SplitAccount(p.payer_account)[0] + ":" +
                       xb::DateToDtos(ctx.today) + ":" + hhmm + ":Zatrudnienie:" + ctx.version + ":");
  // StreetAndTown leaves the town part with its leading blank, so "PT" is followed by a blank.
  auto [street, town] = StreetAndTown(p.payer_address);
  // The payer line carries the total in cents. Each payee line carries its own amount in cents and
  // ends with "-" where the payer line ends with ":".
  out->lines.push_back("ID" + NoBlanks(Trim(p.payer_account)) + ":SO593:KO" + Trim(Picture(total, "999999999999999")) +
                       ":NA" + Trim(p.payer_name) + ":UL" + street + ":PT" + town + ":TO" + Trim(p.title) + ":");
  for (const auto& t : ts) {
    auto [s, pt] = StreetAndTown(t.payee_address);
    out->lines.push_back("ID" + NoBlanks(t.payee_account) + ":SO60:KO" + Trim(Picture(Cents(t.amount), "999999999999999")) +
                         ":NA" + Trim(t.payee_name) + ":UL" + s + ":PT" + pt + ":TO" + Trim(t.title) + "-");
    ++out->count;
  }
  // The footer holds the number of transfers plus one, so three transfers give ":4:", followed by
  // the total in cents.
  out->lines.push_back(":" + Number(out->count + 1) + ":" + Whole(total, 0) + ":");
}

// ---- DeutscheBank ----

std::string XmlText(const std::string& s) {
  // Only &, < and > are replaced, because the text goes only between tags and never into an
  // attribute.
  std::string r;
  for (char c : s) {
    if (c == '&') r += "&amp;";
    else if (c == '<') r += "&lt;";
    else if (c == '>') r += "&gt;";
    else r += c;
  }
  return r;
}

void DeutscheBank(const std::vector<Transfer>& ts, BankFileText* out) {
  // The file is one XML document: the declaration and the opening root come first, and the closing
  // root comes after every transfer. A batch appended later would follow the closing tag, which is
  // why ExportBankFile does not offer appending for this writer.
  out->lines = {"<?xml version=\"1.0\" encoding=\"iso-8859-2\"?>", "<PRZELEWY>"};
  auto el = [](const char* tag, const std::string& text) {
    return std::string("<") + tag + ">" + XmlText(text) + "</" + tag + ">";
  };
  for (const auto& t : ts) {
    // The bank is SplitAccount part 0 of the payee account, padded to 8. The date is written as
    // yyyy-mm-dd.
    std::vector<std::string> l = {"<PRZELEW>",
                                  "<REFERENCJE></REFERENCJE>",
                                  el("RACH_OBC", Trim(t.payer_account)),
                                  el("BANK", PadR(SplitAccount(t.payee_account)[0], 8)),
                                  el("RACHUNEK", Trim(t.payee_account)),
                                  el("DATA", DateParts(t.date, "ymd", '-')),
                                  el("NAZWA", Trim(t.payee_name)),
                                  el("KWOTA", Trim(Picture(t.amount, "9999999999999.99"))),
                                  el("TRESC", Trim(t.title)),
                                  "</PRZELEW>"};
    out->lines.insert(out->lines.end(), l.begin(), l.end());
    ++out->count;
  }
  out->lines.push_back("</PRZELEWY>");
}

// Adds one line per transfer from the given function and counts each line.
template <typename F>
void EachLine(const std::vector<Transfer>& ts, BankFileText* out, F line) {
  for (const auto& t : ts) {
    out->lines.push_back(line(t));
    ++out->count;
  }
}

}  // namespace

// Reads elements 1 to 11 by position: the payer bank, name, address and account, the payee bank,
// name, address and account, the amount, the title and the date. A missing or wrongly typed text
// reads as "", the amount as 0 and the date as 0 (empty).
Transfer TransferFrom(const xb::Value& r) {
  Transfer t;
  t.payer_bank = Text(r.At(1));
  t.payer_name = Text(r.At(2));
  t.payer_address = Text(r.At(3));
  t.payer_account = Text(r.At(4));
  t.payee_bank = Text(r.At(5));
  t.payee_name = Text(r.At(6));
  t.payee_address = Text(r.At(7));
  t.payee_account = Text(r.At(8));
  const xb::Value* a = r.At(9);
  t.amount = a && a->IsNumber() ? a->AsNumber() : 0;
  t.title = Text(r.At(10));
  const xb::Value* d = r.At(11);
  t.date = d && d->IsDate() ? d->AsDate() : 0;
  return t;
}

bool BankFileLines(BankWriter writer, int variant, const std::vector<Transfer>& ts, const BankFileContext& ctx,
                   BankFileText* out) {
  *out = {};
  // out is cleared first, so its lines and count hold only this call's output. An empty list
  // succeeds with no lines.
  if (ts.empty()) return true;
  const Transfer& first = ts[0];
  switch (writer) {
    case BankWriter::kMulticash: EachLine(ts, out, [variant](const Transfer& t) { return Multicash(t, variant); }); return true;
    case BankWriter::kInterBre: EachLine(ts, out, InterBre); return true;
    case BankWriter::kHc: EachLine(ts, out, Hc); return true;
    case BankWriter::kZorba: Zorba(ts, out); return true;
    case BankWriter::kBgzList: Bgz(ts, out); return true;
    case BankWriter::kPkoBpList: PkoBpList(ts, out); return true;
    case BankWriter::kNovum:
      EachLine(ts, out, [&first](const Transfer& t) { return Novum(t, first); });
      // Novum files end with this tail after the last line. WriteBankFile writes it without code
      // page conversion and without CR LF.
      out->tail = "\x1a";
      return true;
    case BankWriter::kGoniec: EachLine(ts, out, Goniec); return true;
    case BankWriter::kTermit: EachLine(ts, out, [&first](const Transfer& t) { return Termit(t, first); }); return true;
    case BankWriter::kVideoTel: EachLine(ts, out, [variant](const Transfer& t) { return VideoTel(t, variant); }); return true;
    case BankWriter::kHeuthes: Heuthes(ts, out); return true;
    case BankWriter::kHeuthesDebits: HeuthesDebits(ts, out); return true;
    case BankWriter::kMtmsCiti: MtmsCiti(ts, out); return true;
    case BankWriter::kMinibank: Minibank(ts, variant, false, out); return true;
    case BankWriter::kMinibankIban: Minibank(ts, variant, true, out); return true;
    case BankWriter::kNetBank:
      EachLine(ts, out, [&first, &ctx](const Transfer& t) { return NetBank(t, first, ctx); });
      return true;
    case BankWriter::kDefCom: DefCom(ts, false, out); return true;
    case BankWriter::kSoloCorporate: DefCom(ts, true, out); return true;
    case BankWriter::kIntegrum:
      EachLine(ts, out, [variant](const Transfer& t) { return Integrum(t, variant & kVariantNoQuotes); });
      return true;
    case BankWriter::kKb24: EachLine(ts, out, Kb24); return true;
    case BankWriter::kPkoBpPayroll: PkoBpPayroll(ts, ctx, out); return true;
    case BankWriter::kDeutscheBank: DeutscheBank(ts, out); return true;
    // A writer that is not listed here fails, and ExportBankFile then writes nothing.
    default: return false;
  }
}

bool WriteBankFile(const std::string& stored_path, bool append, int code_page_row, const BankFileText& text,
                   std::string* message) {
  // An append reopens the existing file read-write; otherwise FCreate makes a new file.
  int h = append ? xb::FOpen(stored_path, xb::FO_READWRITE) : xb::FCreate(stored_path);
  if (h < 0) {
    if (message) *message = xb::Cp852("Nie można utworzyć zbioru ") + stored_path;
    return false;
  }
  // former is the file size before appending. A failed seek makes ok false, so nothing is written.
  int64_t former = append ? xb::FSeek(h, 0, xb::FS_END) : 0;
  bool ok = former >= 0;
  for (size_t i = 0; ok && i < text.lines.size(); ++i) {
    // Each line is converted from CP852 to the code page row and ends with CR LF.
    std::string line = util::CodePageChange(text.lines[i], util::kCp852, code_page_row) + "\r\n";
    ok = xb::FWrite(h, line) == static_cast<int64_t>(line.size());
  }
  if (ok && !text.tail.empty()) ok = xb::FWrite(h, text.tail) == static_cast<int64_t>(text.tail.size());
  // A failed append cuts the file back to its former size, so the earlier content is left as it
  // was. A failed truncate is ignored, and the error message is still set below.
  if (!ok && append && former >= 0) {
    int fd = xb::FileDescriptor(h);
    if (fd >= 0 && ::ftruncate(fd, former) != 0) { /* the message below still tells the user */ }
  }
  xb::FClose(h);
  if (!ok) {
    // A new file that was left part written is erased.
    if (!append) xb::FErase(stored_path);
    if (message)
      *message = xb::Cp852("Błąd zapisu zbioru ") + stored_path + xb::Cp852(";eksport przelewów nie został wykonany.");
  }
  return ok;
}

std::vector<std::string> SplitAccount(const std::string& account) {
  // Blanks are removed first, and parts past the end are "". Example: "12345678901234567890123456"
  // gives "34567890", "12", "123456789012", "3456" and "".
  std::string a = NoBlanks(account);
  auto part = [&a](size_t from, size_t n) { return from < a.size() ? a.substr(from, n) : std::string(); };
  return {part(2, 8), part(0, 2), part(10, 12), part(22, 4), ""};
}

// Each value is turned into text: dates through DateToText, numbers as whole numbers, logicals as
// "1" or "0", anything else "". The byte values of that text are summed and weighted by 2, 4, 8
// and so on in order. The running total is divided by 10 while it exceeds 9999999999, and the
// result is floored. Example: "A", "B" gives 65 × 2 + 66 × 4 = 394.
double MinibankControl(const std::vector<xb::Value>& values) {
  double total = 0;
  double weight = 1;
  for (const auto& v : values) {
    weight *= 2;
    std::string s;
    if (v.IsText()) s = v.AsText();
    else if (v.IsDate()) s = xb::DateToText(v.AsDate());
    else if (v.IsNumber()) s = Whole(v.AsNumber(), 0);
    else if (v.IsLogical()) s = v.AsLogical() ? "1" : "0";
    double sum = 0;
    for (unsigned char c : s) sum += c;
    total += sum * weight;
    while (total > 9999999999.0) total /= 10;
  }
  return std::floor(total);
}

// Each quote is doubled: a"b becomes a""b.
std::string DoubleQuotes(const std::string& s) {
  std::string r;
  for (char c : s) r += c == '"' ? std::string("\"\"") : std::string(1, c);
  return r;
}

std::string ReplaceQuotes(const std::string& s, const std::string& replacement) {
  std::string r;
  for (char c : s) r += c == '"' ? replacement : std::string(1, c);
  return r;
}

// Each comma becomes "," so that inside a quoted field it closes that field and opens the next.
std::string SplitCommas(const std::string& s) {
  std::string r;
  for (char c : s) r += c == ',' ? std::string("\",\"") : std::string(1, c);
  return r;
}

std::string RemoveCommas(const std::string& s) { return RemoveChar(s, ','); }
std::string NetBankNameText(const std::string& s, const std::string& replacement) {
  return RemoveCommas(ReplaceQuotes(s, replacement));
}
// Quotes are doubled before the commas are split, so the quotes that SplitCommas adds are not
// doubled again.
std::string NetBankTitleText(const std::string& s) { return SplitCommas(DoubleQuotes(s)); }

std::string RemoveChar(const std::string& s, char c) {
  std::string r;
  for (char x : s)
    if (x != c) r += x;
  return r;
}

namespace {

std::string Arg(const xb::Args& a, size_t i) { return a[i].IsText() ? a[i].AsText() : std::string(); }

// Returns the five SplitAccount parts as an array and stores "PL" in the second argument by
// reference.
xb::Value DZIELKONTO(xb::Args& a) {
  std::vector<xb::Value> items;
  for (auto& s : SplitAccount(Arg(a, 0))) items.emplace_back(s);
  a.Store(1, xb::Value("PL"));
  return xb::Value::FromItems(std::move(items));
}

// An array as the first argument gives the values; otherwise every argument is one value.
xb::Value CKONTMI(xb::Args& a) {
  std::vector<xb::Value> values;
  if (a[0].IsArray())
    for (size_t i = 1; i <= a[0].Len(); ++i) values.push_back(*a[0].At(i));
  else
    for (size_t i = 0; i < a.Count(); ++i) values.push_back(a[i]);
  return xb::Value(MinibankControl(values), 0, 0);
}

// All of these are registered as system functions at load time. BEZ removes only the first
// character of its second argument, and an empty second argument leaves the text unchanged.
const xb::FunctionRegistrar kRegistrar(
    {{"DZIELKONTO", DZIELKONTO},
     {"CKONTMI", CKONTMI},
     {"USZY2", [](xb::Args& a) { return xb::Value(DoubleQuotes(Arg(a, 0))); }},
     {"USZYKAS", [](xb::Args& a) { return xb::Value(ReplaceQuotes(Arg(a, 0), Arg(a, 1))); }},
     {"USZYPRZEC", [](xb::Args& a) { return xb::Value(SplitCommas(Arg(a, 0))); }},
     {"KASPRZEC", [](xb::Args& a) { return xb::Value(RemoveCommas(Arg(a, 0))); }},
     {"TYTNETA", [](xb::Args& a) { return xb::Value(NetBankNameText(Arg(a, 0), Arg(a, 1))); }},
     {"TYTNETB", [](xb::Args& a) { return xb::Value(NetBankTitleText(Arg(a, 0))); }},
     {"BEZ", [](xb::Args& a) { std::string c = Arg(a, 1); return xb::Value(c.empty() ? Arg(a, 0) : RemoveChar(Arg(a, 0), c[0])); }}},
    /*system=*/true);

}  // namespace
}  // namespace qor
