// Bank export files: the line layouts of the bank formats, the writing of a
// file in its code page, and the shared text functions.
#include "finance/bank_files.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "util/codepage.h"
#include "util/smallutil.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

std::string Text(const xb::Value* v) { return v && v->IsText() ? v->AsText() : std::string(); }

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string PadR(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// Right-aligned in n with leading zeros (a longer text keeps its first n).
std::string ZeroPad(const std::string& s, size_t n) {
  if (s.size() >= n) return s.substr(0, n);
  return std::string(n - s.size(), '0') + s;
}

std::string NoBlanks(const std::string& s) { return RemoveChar(s, ' '); }

// Line n (1-based) of the text word-wrapped at width, trimmed.
std::string WrapLine(const std::string& s, int width, int n) {
  xb::Value v = xb::CallFunction("MEMOLINE", {xb::Value(s), xb::Value(width), xb::Value(n)});
  return Trim(v.IsText() ? v.AsText() : std::string());
}

std::string Picture(double v, const char* picture) { return xb::TransformValue(xb::Value(v), picture); }

std::string Whole(double v, size_t digits) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.0f", util::XRound(v, 0));
  return digits ? ZeroPad(buf, digits) : std::string(buf);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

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

std::string Join(const std::vector<std::string>& parts, size_t from, size_t to, const char* sep) {
  std::string r;
  for (size_t i = from; i < to && i < parts.size(); ++i) r += (i > from ? sep : "") + parts[i];
  return r;
}

// ---- Multicash ----

std::string MulticashName(const std::string& name, const std::string& address, int width) {
  std::string clean = ReplaceQuotes(name);
  std::string f = WrapLine(clean, width, 1) + "|" + WrapLine(clean, width, 2) + "|";
  std::vector<std::string> w = Words(address);
  if (w.empty()) return f + "|";
  if (w.size() == 1) return f + w[0] + "|";
  return f + Join(w, 0, w.size() - 2, " ") + "|" + w[w.size() - 2] + " " + w.back();
}

std::string Multicash(const Transfer& t, int variant) {
  const bool pl = variant & kVariantPl;
  std::string amount = Trim(Picture(t.amount * 100, "999999999999999"));
  std::string payer = NoBlanks(t.payer_account);
  if (variant & kVariantBeta) payer = payer.size() > 2 ? payer.substr(2) : std::string();
  std::string payee = Trim(NoBlanks(t.payee_account)).substr(0, 34);
  std::string title;
  for (int i = 1; i <= 4; ++i) title += (i > 1 ? "|" : "") + WrapLine(t.title, 35, i);
  return "110," + xb::DateToDtos(t.date) + "," + amount + "," + SplitAccount(t.payer_account)[0].substr(0, 8) +
         ",0," + Quoted((pl ? "PL" : "") + payer) + "," + Quoted((pl ? "PL" : "") + payee) + "," +
         Quoted(MulticashName(t.payer_name, t.payer_address, 35)) + "," +
         Quoted(MulticashName(t.payee_name, t.payee_address, 30)) + ",0," +
         SplitAccount(t.payee_account)[0].substr(0, 8) + "," + Quoted(title) + ",\"\",\"\",\"51\"";
}

// ---- Zorba ----

struct ZorbaSegments {
  std::string s1, s2, s3, s4;
};

ZorbaSegments ZorbaSplit(const std::string& account) {
  ZorbaSegments z;
  std::string a = Trim(account);
  size_t p = a.find('-');
  z.s1 = ZeroPad(a.substr(0, p), 8);
  std::string rest = p == std::string::npos ? std::string() : a.substr(p + 1);
  auto take = [&rest]() {
    size_t q = rest.find('-');
    std::string seg = rest.substr(0, q);
    rest = q == std::string::npos ? std::string() : rest.substr(q + 1);
    return seg;
  };
  z.s2 = ZeroPad(take(), 8);
  z.s3 = ZeroPad(take(), 7);
  // Segment 4 only when a "-" follows it.
  size_t q = rest.find('-');
  z.s4 = q != std::string::npos ? ZeroPad(rest.substr(0, q), 13) : std::string(13, '0');
  return z;
}

double Number(const std::string& s) { return std::atof(s.c_str()); }

void Zorba(const std::vector<Transfer>& ts, BankFileText* out) {
  ZorbaSegments p = ZorbaSplit(ts[0].payer_account);
  double total = 0;
  for (const auto& t : ts) total += util::XRound(t.amount * 100, 0);
  std::string payer = p.s1 + p.s2 + "000000" + p.s3 + p.s4 + "000";
  out->lines.push_back(payer + std::string(210, ' ') + std::string(52, '0') + std::string(140, ' ') +
                       std::string(23, '0') + Whole(total, 13) + std::string(25, '0') +
                       Whole(total + Number(p.s1) + Number(p.s2) + Number(p.s3), 15));
  for (const auto& t : ts) {
    ZorbaSegments e = ZorbaSplit(t.payee_account);
    double cents = util::XRound(t.amount * 100, 0);
    out->lines.push_back(payer + PadR(Trim(ts[0].payer_name), 70) + PadR(Trim(ts[0].payer_address), 70) +
                         PadR(Trim(t.title), 70) + e.s1 + e.s2 + "000000" + e.s3 + e.s4 + std::string(10, '0') +
                         PadR(t.payee_name, 70) + PadR(t.payee_address, 70) + std::string(23, '0') +
                         Whole(cents, 13) + std::string(9, '0') + xb::DateToDtos(t.date) + "00000000" +
                         Whole(cents + Number(p.s2) + Number(p.s1) + Number(p.s3) + Number(p.s4), 15));
    ++out->count;
  }
}

std::string Kb24(const Transfer& t) {
  return RemoveChar(Trim(t.title), ';') + ";" + Trim(Picture(t.amount, "99999999999999.99")) + ";PLN;" +
         RemoveChar(Trim(t.payee_name), ';') + ";" + Trim(t.payee_account);
}

}  // namespace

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

bool BankFileLines(const BankExportStandard& row, const std::vector<Transfer>& ts, BankFileText* out) {
  *out = {};
  if (ts.empty()) return true;
  switch (row.writer) {
    case BankWriter::kMulticash:
      for (const auto& t : ts) {
        out->lines.push_back(Multicash(t, row.variant));
        ++out->count;
      }
      return true;
    case BankWriter::kZorba:
      Zorba(ts, out);
      return true;
    case BankWriter::kKb24:
      for (const auto& t : ts) {
        out->lines.push_back(Kb24(t));
        ++out->count;
      }
      return true;
    default:
      return false;
  }
}

bool WriteBankFile(const std::string& stored_path, bool append, int code_page_row, const BankFileText& text,
                   std::string* message) {
  int h = append ? xb::FOpen(stored_path, xb::FO_READWRITE) : xb::FCreate(stored_path);
  if (h < 0) {
    if (message) *message = xb::Cp852("Nie można utworzyć zbioru ") + stored_path;
    return false;
  }
  int64_t former = append ? xb::FSeek(h, 0, xb::FS_END) : 0;
  bool ok = former >= 0;
  for (size_t i = 0; ok && i < text.lines.size(); ++i) {
    std::string line = util::CodePageChange(text.lines[i], util::kCp852, code_page_row) + "\r\n";
    ok = xb::FWrite(h, line) == static_cast<int64_t>(line.size());
  }
  if (ok && !text.tail.empty()) ok = xb::FWrite(h, text.tail) == static_cast<int64_t>(text.tail.size());
  if (!ok && append && former >= 0) {
    int fd = xb::FileDescriptor(h);
    if (fd >= 0 && ::ftruncate(fd, former) != 0) { /* the message below still tells the user */ }
  }
  xb::FClose(h);
  if (!ok) {
    if (!append) xb::FErase(stored_path);
    if (message)
      *message = xb::Cp852("Błąd zapisu zbioru ") + stored_path + xb::Cp852(";eksport przelewów nie został wykonany.");
  }
  return ok;
}

std::vector<std::string> SplitAccount(const std::string& account) {
  std::string a = NoBlanks(account);
  auto part = [&a](size_t from, size_t n) { return from < a.size() ? a.substr(from, n) : std::string(); };
  return {part(2, 8), part(0, 2), part(10, 12), part(22, 4), ""};
}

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

std::string SplitCommas(const std::string& s) {
  std::string r;
  for (char c : s) r += c == ',' ? std::string("\",\"") : std::string(1, c);
  return r;
}

std::string RemoveCommas(const std::string& s) { return RemoveChar(s, ','); }
std::string NetBankNameText(const std::string& s, const std::string& replacement) {
  return RemoveCommas(ReplaceQuotes(s, replacement));
}
std::string NetBankTitleText(const std::string& s) { return SplitCommas(DoubleQuotes(s)); }

std::string RemoveChar(const std::string& s, char c) {
  std::string r;
  for (char x : s)
    if (x != c) r += x;
  return r;
}

namespace {

std::string Arg(const xb::Args& a, size_t i) { return a[i].IsText() ? a[i].AsText() : std::string(); }

xb::Value DZIELKONTO(xb::Args& a) {
  std::vector<xb::Value> items;
  for (auto& s : SplitAccount(Arg(a, 0))) items.emplace_back(s);
  a.Store(1, xb::Value("PL"));
  return xb::Value::FromItems(std::move(items));
}

xb::Value CKONTMI(xb::Args& a) {
  std::vector<xb::Value> values;
  if (a[0].IsArray())
    for (size_t i = 1; i <= a[0].Len(); ++i) values.push_back(*a[0].At(i));
  else
    for (size_t i = 0; i < a.Count(); ++i) values.push_back(a[i]);
  return xb::Value(MinibankControl(values), 0, 0);
}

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
