// The ControlCodeTable, PRINTERS.CFG drivers, width codes and the printer
// text output with its tokens.
#include "printing/control_codes.h"

#include <cmath>

#include "console/output.h"
#include "console/printdev.h"
#include "printing/output_switch.h"
#include "printing/print_files.h"
#include "printing/printer_config.h"
#include "printing/spreadsheet.h"
#include "ui/dialog.h"
#include "util/codepage.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Label i is paired with code number i + 5 in UseTokenTableWithLabels, which is the token table's
// entry at index i + 4 ("~~NL    " for the first label, "~~DRAFT " for the last).
const char* const kLabelsUtf8[] = {
    "Zmiana wiersza",         "Zmiana strony",          "Gęstość 10 CPI",         "Gęstość 12 CPI",
    "Gęstość 17 CPI",         "Gęstość 20 CPI",         "Pogrubienie - początek", "Pogrubienie - koniec",
    "Poszerzenie - początek", "Poszerzenie - koniec",   "Podkreślenie - początek", "Podkreślenie - koniec",
    "Kursywa - początek",     "Kursywa - koniec",       "Indeks górny - początek", "Indeks górny - koniec",
    "Indeks dolny - początek", "Indeks dolny - koniec", "Czcionka Courier",       "Czcionka Sanserif",
    "Czcionka Orator",        "Jakość Draft",
};

// Made once, on first use, holding the token table; labels and numbers stay empty until
// UseTokenTableWithLabels or PrnGetDotDriver fills them, so PRNGETCODE alerts before that.
ActiveCodes& Active() {
  static ActiveCodes* a = [] {
    auto* t = new ActiveCodes;
    t->codes = TokenTable();
    return t;
  }();
  return *a;
}

// PREPLABELS: labels of one width for a choice window.
std::vector<std::string> PrepLabels(std::vector<std::string> labels) {
  // Pads by byte length, so text with multi-byte characters comes out visually shorter: "ab" and
  // "abcd" become "ab  " and "abcd".
  size_t w = 0;
  for (const auto& l : labels) w = std::max(w, l.size());
  for (auto& l : labels) l.resize(w, ' ');
  return labels;
}

// Longer text is kept whole; 8 bytes is the width of every token, which WinConvert cuts in 8-byte
// steps.
std::string Pad8(std::string s) {
  if (s.size() < 8) s.resize(8, ' ');
  return s;
}

int IntArg(const Value& v, int def) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : def; }

}  // namespace

// Code number n is entry n - 1; the first four are empty, and every token is exactly 8 bytes so
// WinConvert takes it as one.
const std::vector<std::string>& TokenTable() {
  static const std::vector<std::string> t = {
      "",         "",         "",         "",         "~~NL    ", "~~NP    ", "~~W10   ", "~~W12   ", "~~W17   ",
      "~~W20   ", "~~BON   ", "~~BOFF  ", "~~DWON  ", "~~DWOFF ", "~~ULON  ", "~~ULOFF ", "~~ION   ", "~~IOFF  ",
      "~~SPSON ", "~~SPSOFF", "~~SBSON ", "~~SBSOFF", "~~CR    ", "~~SNSRF ", "~~ORATOR", "~~DRAFT ",
  };
  return t;
}

// kControlCodes empty entries, with only new line and new page given bytes, so every other code
// writes nothing into a file.
const std::vector<std::string>& FileOutputTable() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> v(kControlCodes);
    v[kCodeNewLine - 1] = "\r\n";
    v[kCodeNewPage - 1] = "\f\r";
    return v;
  }();
  return t;
}

ActiveCodes& ActiveCodeTable() { return Active(); }

void UseTokenTableWithLabels() {
  auto& a = Active();
  a.codes = TokenTable();
  a.labels.clear();
  a.numbers.clear();
  // 22 is the number of entries in kLabelsUtf8, giving code numbers 5 to 26.
  for (int i = 0; i < 22; ++i) {
    a.labels.push_back(xb::Cp852(kLabelsUtf8[i]));
    a.numbers.push_back(i + 5);
  }
  a.labels = PrepLabels(std::move(a.labels));
}

void WinChng2Prn() { Active().codes = TokenTable(); }
void WinChng2File() { Active().codes = FileOutputTable(); }

// Out-of-range numbers answer "". When the codes-on field is a logical false, only code 1, new
// line and new page are still answered; a field that is not logical leaves every code on.
std::string PrnParGet(int n) {
  const auto& codes = Active().codes;
  if (n < 1 || n > static_cast<int>(codes.size())) return {};
  Value on = PrnField(kPrnCodesOn);
  if (on.IsLogical() && !on.AsLogical() && n != 1 && n != kCodeNewLine && n != kCodeNewPage) return {};
  return codes[static_cast<size_t>(n - 1)];
}

// Splits on single spaces; an item starting with a digit becomes one byte from its leading digits,
// other items are copied as they stand. "27 64 x" gives bytes 27, 64 and "x"; "12a" gives 12;
// "300" stops at 300 and keeps its low byte, 44.
std::string S2C(std::string_view sequence) {
  std::string out;
  size_t i = 0;
  // The bound includes the end so the last item is taken; empty items from double spaces are
  // skipped.
  while (i <= sequence.size()) {
    size_t j = sequence.find(' ', i);
    if (j == std::string_view::npos) j = sequence.size();
    std::string_view item = sequence.substr(i, j - i);
    if (!item.empty()) {
      if (item[0] >= '0' && item[0] <= '9') {
        int code = 0;
        for (char c : item) {
          if (c < '0' || c > '9') break;
          code = code * 10 + (c - '0');
          if (code > 255) break;
        }
        out += static_cast<char>(code & 0xFF);
      } else {
        out += item;
      }
    }
    i = j + 1;
  }
  return out;
}

std::string PrintersCfgPath() {
  std::string dir = "\\ZQ\\INSTAL\\";
  // DIRINST is trimmed; an empty one leaves the bare name "PRINTERS.CFG", and "C:" gives
  // "C:PRINTERS.CFG".
  if (Value* v = xb::FindVar("DIRINST"); v && v->IsText()) dir = Trim(v->AsText());
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
  return dir + "PRINTERS.CFG";
}

bool PrnGetDotDriver(std::string_view key) {
  auto& a = Active();
  // Cleared first so that a failure leaves empty labels and a table of empty codes, never the
  // previous driver's.
  a.codes.clear();
  a.labels.clear();
  a.numbers.clear();
  std::vector<std::string> line1, line2, driver;
  bool found = false;
  std::string k(key);
  bool readable = ReadTextFile(PrintersCfgPath(), [&](const Value& fields, int n) -> bool {
    if (n <= 0 || !fields.IsArray()) return false;
    std::vector<std::string> f;
    for (const Value& v : fields.AsArray()->items) f.push_back(v.AsText());
    if (n == 1) line1 = std::move(f);
    else if (n == 2) line2 = std::move(f);
    else if (!f.empty() && f[0].compare(0, k.size(), k) == 0 && f[0].size() >= k.size()) {
      driver = std::move(f);
      found = true;
      return true;
    }
    return false;
  });
  // A file that cannot be read fails without a message; a readable file without the driver shows
  // an alert.
  if (!readable || !found) {
    a.codes.assign(kControlCodes, std::string());
    if (readable) MyAlert(xb::Cp852("Nieznany sterownik drukarki: ") + k);
    return false;
  }
  size_t len = line1.size();
  driver.resize(len);
  a.codes = driver;
  line2.resize(len);
  a.labels.assign(len, std::string());
  a.numbers.assign(len, 0);
  std::vector<std::string> shown;
  std::vector<int> numbers;
  for (size_t i = 4; i < len; ++i) {
    int num = static_cast<int>(xb::ValText(line1[i]).AsNumber());
    std::string label = num >= 1 && static_cast<size_t>(num) <= line2.size() ? line2[static_cast<size_t>(num - 1)] : "";
    shown.push_back(label);
    numbers.push_back(num);
  }
  a.labels = PrepLabels(shown);
  a.numbers = numbers;
  // The first two columns stay as text; the others hold space-separated sequences turned into
  // bytes by S2C.
  for (size_t i = 2; i < len; ++i) a.codes[i] = S2C(a.codes[i]);
  // Only grows, so code numbers up to kControlCodes index safely.
  if (a.codes.size() < static_cast<size_t>(kControlCodes)) a.codes.resize(kControlCodes);
  return true;
}

// Picks the least dense pitch that fits. For width 80: 140 chars exceeds 136 and takes 20 CPI, 100
// exceeds 96 and takes 17 CPI, 90 takes 12 CPI, 80 takes 10 CPI; a pitch whose code is empty falls
// through to the next check.
std::string DotPitchCode(const std::vector<std::string>& t, int chars, int width) {
  auto at = [&](int n) -> std::string { return n <= static_cast<int>(t.size()) ? t[static_cast<size_t>(n - 1)] : ""; };
  if (!at(kCode20Cpi).empty() && chars > static_cast<int>(width * 1.7)) return at(kCode20Cpi);
  if (!at(kCode17Cpi).empty() && chars > static_cast<int>(width * 1.2)) return at(kCode17Cpi);
  if (!at(kCode12Cpi).empty() && chars > width) return at(kCode12Cpi);
  return at(kCode10Cpi);
}

// A printer sink answers itself and spreadsheet output gets no code. On a standard printer wider
// text gives a width token of characters per inch rounded up: 132 chars on 8 inches is 16.5,
// giving "~~W17   ".
std::string PrnWidth(int chars) {
  if (PrinterDevice* p = PrinterSink()) return p->CharPrnWidth(chars);
  if (IsPrnExcel()) return {};
  int width = PrnFieldInt(kPrnPageWidth, 80);
  if (PrnFieldInt(kPrnKind, kStandardPrinter) == kStandardPrinter) {
    int inches = PageWidthInches();
    if (chars > width && LocalPrinter() && inches > 0)
      return Pad8("~~W" + std::to_string(static_cast<int>(std::ceil(static_cast<double>(chars) / inches))));
    return {};
  }
  return DotPitchCode(Active().codes, chars, width);
}

int PrnWidMax() {
  int width = PrnFieldInt(kPrnPageWidth, 80);
  // A standard printer can scale its font, so it allows three page widths; a dot driver allows the
  // factor of its densest code present, 136 for width 80 with 17 CPI only.
  if (PrnFieldInt(kPrnKind, kStandardPrinter) == kStandardPrinter) return 3 * width;
  const auto& t = Active().codes;
  auto has = [&](int n) { return n <= static_cast<int>(t.size()) && !t[static_cast<size_t>(n - 1)].empty(); };
  double k = has(kCode20Cpi) ? 2.0 : has(kCode17Cpi) ? 1.7 : has(kCode12Cpi) ? 1.2 : 1.0;
  return static_cast<int>(k * width);
}

// Each piece is the plain text before a run of tokens plus that run; a token is "~~" and the next
// six bytes, fewer at the end. "ab~~BON   cd" gives {"ab", "~~BON   "} and {"cd"}; text opening
// with a token gives an empty plain part.
std::vector<TextPiece> WinConvert(std::string_view text) {
  std::vector<TextPiece> out;
  while (!text.empty()) {
    size_t at = text.find("~~");
    if (at == std::string_view::npos) {
      out.push_back({std::string(text), {}});
      break;
    }
    TextPiece p;
    p.plain = std::string(text.substr(0, at));
    text.remove_prefix(at);
    while (text.size() >= 2 && text[0] == '~' && text[1] == '~') {
      size_t n = std::min<size_t>(8, text.size());
      p.tokens.emplace_back(text.substr(0, n));
      text.remove_prefix(n);
    }
    out.push_back(std::move(p));
  }
  return out;
}

void Ks2Method(std::string_view token) {
  if (token.empty()) return;
  const PrinterRef& obj = LocalPrinter();
  if (!obj) return;
  // A token matches an entry it begins, so "~~NL" acts as "~~NL    "; the first matching entry in
  // order wins.
  auto is = [&](std::string_view entry) { return entry.substr(0, token.size()) == token; };
  // "\r\n" and "\f\r" are the file table's new-line and new-page bytes, acted on the same way.
  if (is("~~NL    ") || token == "\r\n") return (void)obj->Act(TokenAction::kNewLine, 0);
  if (is("~~NP    ") || token == "\f\r") return (void)obj->Act(TokenAction::kNewPage, 0);
  // Printers that are not standard act only on new line and new page.
  if (!obj->IsStd()) return;
  static const struct {
    const char* entry;
    TokenAction action;
    int value;
  } kTable[] = {
      {"~~W10   ", TokenAction::kFontWidth, 10}, {"~~W12   ", TokenAction::kFontWidth, 12},
      {"~~W17   ", TokenAction::kFontWidth, 17}, {"~~W20   ", TokenAction::kFontWidth, 20},
  };
  for (const auto& e : kTable)
    if (is(e.entry)) return (void)obj->Act(e.action, e.value);
  // Widths made by PrnWidth: "~~W15   " sets width 15. Only the two bytes after "~~W" are read.
  if (token.substr(0, 3) == "~~W") {
    std::string digits(token.substr(3, 2));
    return (void)obj->Act(TokenAction::kFontWidth, static_cast<int>(xb::ValText(digits).AsNumber()));
  }
  static const struct {
    const char* entry;
    TokenAction action;
    int value;
  } kFaces[] = {
      {"~~BON   ", TokenAction::kBold, 800},      {"~~BOFF  ", TokenAction::kBold, 0},
      {"~~DWON  ", TokenAction::kDblWidth, 1},    {"~~DWOFF ", TokenAction::kDblWidth, 0},
      {"~~ION   ", TokenAction::kItalic, 1},      {"~~IOFF  ", TokenAction::kItalic, 0},
      {"~~ULON  ", TokenAction::kUnderline, 1},   {"~~ULOFF ", TokenAction::kUnderline, 0},
      {"~~SPSON ", TokenAction::kSuperScript, 1}, {"~~SPSOFF", TokenAction::kSuperScript, 0},
      {"~~SBSON ", TokenAction::kSubScript, 1},   {"~~SBSOFF", TokenAction::kSubScript, 0},
  };
  for (const auto& e : kFaces)
    if (is(e.entry)) return (void)obj->Act(e.action, e.value);
  // Accepted and ignored; DRAFT is the only face token acted on after them.
  if (is("~~CR    ") || is("~~SNSRF ") || is("~~ORATOR")) return;
  if (is("~~DRAFT ")) obj->Act(TokenAction::kQuality, 300);
}

namespace {

// Text in the printer's character set: Windows-1250 unless it takes OEM bytes.
std::string InPrinterCharSet(const PrinterDevice& obj, std::string text) {
  if (text.empty() || obj.CharSet() == 255) return text;
  return util::CodePageChange(text, util::kCp852, util::kWindows1250);
}

// The plain pieces of the text to the printer, its tokens acted on.
void OutWithTokens(PrinterDevice& obj, std::string_view text) {
  // Tokens are acted on right after the plain text before them, keeping the order of the text.
  for (const TextPiece& p : WinConvert(text)) {
    if (!p.plain.empty()) obj.TextOut(p.plain);
    for (const auto& tok : p.tokens) Ks2Method(tok);
  }
}

}  // namespace

void PrnDevOut(std::string_view text, bool convert) {
  const PrinterRef& obj = LocalPrinter();
  if (!obj) return;
  // With convert false (FRMPRNDEVOUT) the bytes go out unchanged.
  OutWithTokens(*obj, convert ? InPrinterCharSet(*obj, std::string(text)) : std::string(text));
}

void PrnOutCode(int n) {
  // The printer and console flags are set for the code and put back to their earlier values
  // afterwards.
  bool printer = xb::con::PrinterOn(), console = xb::con::ConsoleOn();
  xb::con::SetPrinterOn(true);
  xb::con::SetConsoleOn(false);
  Ks2Method(PrnParGet(n));
  xb::con::SetPrinterOn(printer);
  xb::con::SetConsoleOn(console);
}

namespace {

// Answers the old code as PrnParGet filters it, then stores the second argument's text as given,
// without S2C, when the number is in range.
Value PrnParGetFn(Args& a) {
  int n = IntArg(a[0], 0);
  Value old(PrnParGet(n));
  auto& codes = Active().codes;
  if (a.Count() > 1 && a[1].IsText() && n >= 1 && n <= static_cast<int>(codes.size()))
    codes[static_cast<size_t>(n - 1)] = a[1].AsText();
  return old;
}

Value TextList(const std::vector<std::string>& v) {
  std::vector<Value> items;
  for (const auto& s : v) items.emplace_back(s);
  return Value::FromItems(std::move(items));
}

Value PrnParInterFn(Args& a) {
  auto& t = Active();
  // 1 answers the codes, 2 the labels, 3 the code numbers; any other selector answers NIL.
  switch (IntArg(a[0], 0)) {
    case 1: return TextList(t.codes);
    case 2: return TextList(t.labels);
    case 3: {
      std::vector<Value> items;
      for (int n : t.numbers) items.emplace_back(n);
      return Value::FromItems(std::move(items));
    }
    default: return Value();
  }
}

Value PrnGetCodeFn(Args& a) {
  auto& t = Active();
  if (t.labels.empty()) {
    MyAlert(xb::Cp852("Nie zainicjowany sterownik drukarki"));
    return Value(0);
  }
  // The list opens on the last row whose number equals the wanted one, row 1 when none does; the
  // chosen row's code number is returned, 0 when nothing is chosen.
  int want = IntArg(a[0], 0), current = 1;
  for (size_t i = 0; i < t.numbers.size(); ++i)
    if (t.numbers[i] == want) current = static_cast<int>(i) + 1;
  int chosen = MyAlertList(xb::Cp852("Wybierz kod sterujący"), t.labels, current);
  return Value(chosen > 0 ? t.numbers[static_cast<size_t>(chosen - 1)] : 0);
}

Value WinDotDrvrsListFn(Args&) {
  std::vector<Value> labels, values;
  ReadTextFile(PrintersCfgPath(), [&](const Value& fields, int n) -> bool {
    // Lines from the third on; the second field gives the label, the first the value.
    if (n >= 3 && fields.IsArray() && fields.Len() >= 2) {
      labels.push_back(*fields.At(2));
      values.push_back(*fields.At(1));
    }
    return false;
  });
  return Value::FromItems({Value::FromItems(std::move(labels)), Value::FromItems(std::move(values)), Value(1)});
}

Value WinConvertFn(Args& a) {
  std::vector<Value> pieces;
  for (const TextPiece& p : WinConvert(a[0].AsText())) {
    std::vector<Value> item{Value(p.plain)};
    for (const auto& t : p.tokens) item.emplace_back(t);
    pieces.push_back(Value::FromItems(std::move(item)));
  }
  return Value::FromItems(std::move(pieces));
}

Value ADevOutFn(Args& a) {
  const Value& piece = a[0];
  // An array is taken as one WinConvert piece: its first item is printed, the rest are acted on as
  // tokens. Plain text is printed with no token handling or character set change.
  if (piece.IsArray()) {
    const auto& items = piece.AsArray()->items;
    if (!items.empty() && LocalPrinter() && !items[0].AsText().empty()) LocalPrinter()->TextOut(items[0].AsText());
    for (size_t i = 1; i < items.size(); ++i) Ks2Method(items[i].AsText());
  } else if (piece.IsText() && LocalPrinter()) {
    LocalPrinter()->TextOut(piece.AsText());
  }
  return Value();
}

Value PrnDevOutPictFn(Args& a) {
  const Value& v = a[0];
  std::string pict = a[1].AsText();
  if (!LocalPrinter()) return Value();
  // Text is converted, formatted by the picture, then printed with its tokens; other values are
  // formatted and printed with no token handling.
  if (v.IsText()) {
    OutWithTokens(*LocalPrinter(), xb::TransformValue(Value(InPrinterCharSet(*LocalPrinter(), v.AsText())), pict));
  } else {
    LocalPrinter()->TextOut(xb::TransformValue(v, pict));
  }
  return Value();
}

const xb::FunctionRegistrar kCodes(
    {
        {"PRNPARGET", PrnParGetFn},
        {"PRNPARINTER", PrnParInterFn},
        {"PRNGETCODE", PrnGetCodeFn},
        {"WINCHNG2PRN", [](Args&) -> Value { WinChng2Prn(); return Value(); }},
        {"WINCHNG2FILE", [](Args&) -> Value { WinChng2File(); return Value(); }},
        {"PRNGETDOTDRIVER", [](Args& a) -> Value { return Value(PrnGetDotDriver(a[0].AsText())); }},
        {"WINDOTDRVRSLIST", WinDotDrvrsListFn},
        {"S2C", [](Args& a) -> Value { return Value(S2C(a[0].AsText())); }},
        {"PRNWIDTH", [](Args& a) -> Value { return Value(PrnWidth(IntArg(a[0], 0))); }},
        {"PRNWIDMAX", [](Args&) -> Value { return Value(PrnWidMax()); }},
        {"PRNOUTCODE", [](Args& a) -> Value { PrnOutCode(IntArg(a[0], 0)); return Value(); }},
        {"PRNDEVOUT", [](Args& a) -> Value { PrnDevOut(xb::con::DisplayText(a[0]), true); return Value(); }},
        {"FRMPRNDEVOUT", [](Args& a) -> Value { PrnDevOut(xb::con::DisplayText(a[0]), false); return Value(); }},
        {"PRNDEVOUTPICT", PrnDevOutPictFn},
        {"WINCONVERT", WinConvertFn},
        {"PLCONVERT", [](Args& a) -> Value { a.Store(1, Value(0)); return WinConvertFn(a); }},
        {"ADEVOUT", ADevOutFn},
        {"KS2METHOD", [](Args& a) -> Value { Ks2Method(a[0].AsText()); return Value(); }},
    },
    true);

}  // namespace
}  // namespace qor
