// Transfer orders: sorting, the print dialog, the built-in four-copy forms,
// the user's own transfer form, the collective order with its attachment
// list, the export hand-over, and the small helpers around them.
#include "finance/transfers.h"

#include <algorithm>
#include <cmath>

#include "finance/areas_guard.h"
#include "finance/bank_standards.h"
#include "finance/bank_text.h"
#include "finance/finance_tables.h"
#include "finance/words.h"
#include "reports/report_engine.h"
#include "ui/dialog.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/clock.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Converts a UTF-8 literal into code page 852. All Polish captions and box-drawing characters go
// through here. CP852 is a single-byte code page, so byte counts equal printed columns, which the
// padding and frame widths rely on.
std::string T(const char* utf8) { return xb::Cp852(utf8); }

// Start positions at or past the end give an empty string instead of letting substr throw
// std::out_of_range. A count that runs past the end is clamped by substr.
std::string Sub(const std::string& s, size_t from, size_t n) { return from < s.size() ? s.substr(from, n) : std::string(); }

// Nil, numbers, dates and any other non-text value become an empty string.
std::string TextOfValue(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }

// Runs of blanks made one.
std::string OneBlank(std::string_view s) {
  // Only the space character is merged; tabs pass through. A leading run keeps one blank, for
  // example "  x" becomes " x"; callers trim afterwards where that matters.
  std::string out;
  for (char c : s) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// A date, or a text standing for one, as printed on a form.
std::string DateText(const Value& v) {
  // Non-date values fall back to their text, so nil gives an empty field.
  if (v.IsDate()) return xb::DateToText(v.AsDate());
  return TextOfValue(v);
}

// When the value holds no object, the result is nil and nothing is sent. Calls on a missing
// builder therefore do nothing instead of failing.
Value Send(const Value& o, const char* message, std::initializer_list<Value> args = {}) {
  xb::Object* obj = o.AsObject();
  if (!obj) return Value();
  xb::ArgList list(args);
  Args view = list.View();
  return obj->Send(message, view);
}

// Wraps a native lambda as a code-block value, so that xbase functions such as CALLPRINT and
// NPRINTNEW can evaluate it.
Value Block(std::function<Value(Args&)> fn) { return Value(xb::MakeNativeBlock(std::move(fn))); }

// The box lines of the built-in form, in code page 852.
struct FormFrame {
  // Every row built from these pieces is 63 columns wide, counted in CP852 bytes. For example,
  // split_top is 1+30+1+30+1 and bottom is 1+41+1+19+1.
  std::string top, title_head, split_top, captions, split, bottom_split, line_rule, stamp_top, stamp_side, bottom;
  std::string v;  // "│"
};
const FormFrame& Frame() {
  // The lambda runs once, on the first call; the function-local static makes that initialisation
  // thread-safe.
  static const FormFrame f = [] {
    FormFrame f;
    auto rep = [](const char* utf8, int n) {
      std::string one = T(utf8), s;
      for (int i = 0; i < n; ++i) s += one;
      return s;
    };
    const std::string dash30 = rep("─", 30);
    f.v = T("│");
    f.top = T("┌") + rep("─", 61) + T("┐");
    f.title_head = T("│         P O L E C E N I E    P R Z E L E W U            [");
    f.split_top = T("├") + dash30 + T("┬") + dash30 + T("┤");
    f.captions = T("│     W ciężar rachunku        │     Na dobro rachunku        │");
    f.split = T("├") + dash30 + T("┼") + dash30 + T("┤");
    f.bottom_split = T("├") + dash30 + T("┴") + dash30 + T("┤");
    f.line_rule = T("├") + rep("─", 61) + T("┤");
    f.stamp_top = T("┌") + rep("─", 19) + T("┤");
    f.stamp_side = T("│                   │");
    f.bottom = T("└") + rep("─", 41) + T("┴") + rep("─", 19) + T("┘");
    return f;
  }();
  return f;
}

// n lines of width w from the text, word-wrapped and padded.
std::vector<std::string> Padded(std::string_view text, int w, int n) {
  // Long2Short may return fewer than n lines. The resize fills the gap with empty strings, so
  // callers can index 0..n-1 without checks. Every line is then padded with PadR to w.
  std::vector<std::string> lines = Long2Short(text, w, n);
  lines.resize(static_cast<size_t>(n));
  for (auto& l : lines) l = PadR(l, static_cast<size_t>(w));
  return lines;
}

// Formats the count through the picture "9999" for the collective order's payee field.
std::string CollectiveCount(size_t n) { return xb::TransformValue(Value(static_cast<double>(n), 0, 0), "9999"); }

// The private variables a user's transfer form reads.
constexpr const char* kFormVars[] = {"NAZWAOFULL", "NAZWAO", "NAZWAOCD", "RACHO", "RACHOFULL", "RACHOCD",
                                     "KWOTA", "RACHZ", "NAZWAZFULL", "NAZWAZ", "NAZWAZCD", "TYTULEMFULL",
                                     "TYTULEM", "TYTULEMCD", "DATAPRZ", "KWITEK"};

// A name and address for a form field of 53 characters: the whole text, the
// part that fits (ending before the last blank at or before position 54)
// and the next 53 characters.
struct SplitName {
  // full is the trimmed joined text; first and rest are the two printable pieces. Text past first
  // plus 53 more characters appears only in full.
  std::string full, first, rest;
};
// Name and address are joined with one blank, inner runs are collapsed, and the ends are trimmed.
// For example, with the last blank at or before index 53 sitting at index 50, first holds
// characters 0..49 and rest holds characters 51..103. Without a usable blank, first is a hard cut
// of 53 characters and rest starts right after it.
SplitName SplitFor53(const std::string& name, const std::string& address) {
  SplitName s;
  std::string joined = OneBlank(name + " " + address);
  s.full = fin::AllTrim(joined);
  const std::string& t = s.full;
  if (t.size() <= 53) {
    s.first = t;
    return s;
  }
  size_t blank = t.rfind(' ', 53);
  size_t next;
  if (blank == std::string::npos || blank == 0) {
    s.first = t.substr(0, 53);
    next = 53;
  } else {
    s.first = t.substr(0, blank);
    next = blank + 1;
  }
  s.rest = Sub(t, next, 53);
  return s;
}

// Forms side by side in a row and rows per transfer by the widest line.
int FormsPerRow() {
  // Uses PRNWIDMAX when it is defined and numeric, otherwise assumes 80 columns. Only 1, 2 or 4
  // come back, and PrzDrukInt divides 4 by this value to get the number of rows.
  Value w = xb::CallIfThere("PRNWIDMAX");
  int width = w.IsNumber() ? static_cast<int>(w.AsNumber()) : 80;
  if (width >= 260) return 4;
  if (width >= 130) return 2;
  return 1;
}

}  // namespace

// The arguments are positional: collective, picture, in words, decimal comma, address, attachment.
// Indices past count, or a null array, read as nil. collective is set only by the number 1, not by
// any other true-ish value.
TransferOptions OptionsFrom(const Value* args, size_t count) {
  TransferOptions o;
  auto at = [&](size_t i) -> const Value& { return i < count && args ? args[i] : xb::Nil(); };
  o.collective = at(0).IsNumber() && at(0).AsNumber() == 1;
  o.picture = TextOfValue(at(1));
  o.in_words = at(2).AsLogical();
  o.decimal_comma = at(3).AsLogical();
  o.address = at(4).AsLogical();
  o.attachment = at(5);
  return o;
}

// Elements are 1-based, as the items[kTrX - 1] writes elsewhere show. A non-array transfer, a
// missing element or a non-text value gives an empty string.
std::string TransferText(const Value& transfer, size_t element) {
  const Value* v = transfer.IsArray() ? transfer.At(element) : nullptr;
  return v && v->IsText() ? v->AsText() : std::string();
}

// A missing or non-numeric amount counts as 0, so sums and printouts never fail on it.
double TransferAmount(const Value& transfer) {
  const Value* v = transfer.IsArray() ? transfer.At(kTrAmount) : nullptr;
  return v && v->IsNumber() ? v->AsNumber() : 0.0;
}

// Finds the longest run of digits and hyphens. The strict comparison keeps the first run on ties.
// For example, "PKO 12-34 5678" gives the account "12-34" and the rest "PKO " + " " + " 5678". A
// lone "-" also counts as a run.
FoundAccount SeekAccount(std::string_view text) {
  size_t best_at = 0, best_len = 0;
  for (size_t i = 0; i < text.size();) {
    auto in_run = [&](size_t k) { return std::isdigit(static_cast<unsigned char>(text[k])) || text[k] == '-'; };
    if (!in_run(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && in_run(j)) ++j;
    if (j - i > best_len) {
      best_at = i;
      best_len = j - i;
    }
    i = j;
  }
  if (best_len == 0) return {};
  FoundAccount f;
  f.account = std::string(text.substr(best_at, best_len));
  f.rest = std::string(text.substr(0, best_at)) + " " + std::string(text.substr(best_at + best_len));
  return f;
}

// Formats through the picture, then swaps the separators. The first '.' is located before the
// replace, all commas become points, and that remembered position becomes the comma. For example,
// "1,234.50" becomes "1.234,50".
std::string TransfDec(double amount, const std::string& picture, bool decimal_comma) {
  std::string s = xb::TransformValue(Value(amount), picture);
  if (!decimal_comma) return s;
  size_t point = s.find('.');
  std::replace(s.begin(), s.end(), ',', '.');
  if (point != std::string::npos) s[point] = ',';
  return s;
}

// Each entry in widths yields at most one line, so the result never has more lines than widths has
// entries. Leftover text after the last width is dropped.
std::vector<std::string> WrapLines(std::string_view text, const std::vector<int>& widths) {
  std::vector<std::string> lines;
  std::string rest(text);
  auto skip_blanks = [&] {
    size_t k = rest.find_first_not_of(' ');
    rest.erase(0, k == std::string::npos ? rest.size() : k);
  };
  // Blanks at the very start belong to the text; only the cut drops them.
  for (int width : widths) {
    // Trailing blanks carry nothing onto a line.
    size_t end = rest.find_last_not_of(' ');
    // Only blanks remain, so no further lines are produced.
    if (end == std::string::npos) break;
    if (width <= 0) break;
    const size_t w = static_cast<size_t>(width);
    // The last non-blank character lies within the width, so the whole remainder fits on this line
    // without its trailing blanks.
    if (end < w) {
      lines.push_back(rest.substr(0, end + 1));
      rest.clear();
      break;
    }
    // A blank exactly at index w means the first w characters form a full line. For example, width
    // 10 and "hello big world" give a cut at 9, producing "hello big" and then "world".
    size_t cut = rest.rfind(' ', w);
    // There is no blank to break at, or only leading blanks precede it, so the word is cut hard.
    // For example, width 5 turns "abcdefgh" into "abcde" and "fgh".
    if (cut == std::string::npos || cut == 0 || rest.find_first_not_of(' ') >= cut) {
      lines.push_back(rest.substr(0, w));
      rest.erase(0, w);
    } else {
      // The blank at the cut is consumed, and blanks before it are trimmed off the line.
      std::string line = rest.substr(0, cut);
      size_t last = line.find_last_not_of(' ');
      line.resize(last == std::string::npos ? 0 : last + 1);
      lines.push_back(line);
      rest.erase(0, cut + 1);
    }
    // The next line must not begin with the blanks that followed the cut.
    skip_blanks();
  }
  return lines;
}

// Every one of the n lines gets the same width. n of zero or less yields no lines.
std::vector<std::string> Long2Short(std::string_view text, int width, int n) {
  if (n <= 0) return {};
  return WrapLines(text, std::vector<int>(static_cast<size_t>(n), width));
}

// Every text element except the amount and the date is collapsed and trimmed. Non-text elements
// and non-array values are left as they are. The 1-based constants are compared against i + 1.
void PrepTransfer(Value& transfer) {
  xb::Array* a = transfer.AsArray();
  if (!a) return;
  for (size_t i = 0; i < a->items.size(); ++i) {
    if (i + 1 == kTrAmount || i + 1 == kTrDate) continue;
    Value& v = a->items[i];
    if (v.IsText()) v = Value(fin::AllTrim(OneBlank(v.AsText())));
  }
}

// Applies the per-transfer cleanup to each element. A non-array value is ignored.
void PrepTransfers(Value& transfers) {
  if (xb::Array* a = transfers.AsArray())
    for (Value& t : a->items) PrepTransfer(t);
}

// Builds one framed copy of the form and appends it to the right of the existing lines, so
// repeated calls place copies side by side. The copy has 27 rows, plus 2 with addresses and 2 with
// the amount in words. Each row is padded with PadL to kFormWidth.
void FillForm(std::vector<std::string>& lines, const Value& t, const std::string& letter, const TransferOptions& o) {
  const FormFrame& f = Frame();
  std::vector<std::string> form;
  auto side = [&](const std::string& l, const std::string& r) { return f.v + l + f.v + r + f.v; };
  form.push_back(f.top);
  // PadR keeps the copy letter exactly one column wide, so the title row stays aligned.
  form.push_back(f.title_head + PadR(letter, 1) + "] " + f.v);
  form.push_back(f.split_top);
  form.push_back(f.captions);
  form.push_back(f.split);
  auto payer_name = Padded(TransferText(t, kTrPayerName), 30, 4);
  auto payee_name = Padded(TransferText(t, kTrPayeeName), 30, 4);
  // Padded guarantees four entries on each side, so the indices are always valid.
  for (size_t i = 0; i < 4; ++i) form.push_back(side(payer_name[i], payee_name[i]));
  if (o.address) {
    auto payer_addr = Padded(TransferText(t, kTrPayerAddress), 30, 2);
    auto payee_addr = Padded(TransferText(t, kTrPayeeAddress), 30, 2);
    for (size_t i = 0; i < 2; ++i) form.push_back(side(payer_addr[i], payee_addr[i]));
  }
  form.push_back(f.split);
  auto payer_bank = Padded(TransferText(t, kTrPayerBank), 30, 2);
  auto payee_bank = Padded(TransferText(t, kTrPayeeBank), 30, 2);
  auto payer_acc = Padded(TransferText(t, kTrPayerAccount), 30, 2);
  auto payee_acc = Padded(TransferText(t, kTrPayeeAccount), 30, 2);
  for (size_t i = 0; i < 2; ++i) form.push_back(side(payer_bank[i], payee_bank[i]));
  for (size_t i = 0; i < 2; ++i) form.push_back(side(payer_acc[i], payee_acc[i]));
  form.push_back(f.bottom_split);
  const double amount = TransferAmount(t);
  // The 31 blanks span the left column and the middle divider, which puts the amount under the
  // right-hand column: 1+31+30+1 = 63.
  form.push_back(f.v + std::string(31, ' ') + PadR("Kwota: " + TransfDec(amount, o.picture, o.decimal_comma), 30) +
                 f.v);
  if (o.in_words) {
    // For zero or negative amounts only the caption is printed.
    std::string words = T("Słownie złotych: ") + (amount > 0 ? AmountInWords(amount) : std::string());
    for (const auto& l : Padded(words, 61, 2)) form.push_back(f.v + l + f.v);
  }
  form.push_back(f.line_rule);
  // A missing date element is printed as an empty field via a nil Value.
  const Value* date = t.IsArray() ? t.At(kTrDate) : nullptr;
  form.push_back(f.v + PadR("Data: " + DateText(date ? *date : Value()), 61) + f.v);
  // One wrapping of the title: two lines of 61, then six of 41.
  std::vector<std::string> title = WrapLines(TransferText(t, kTrTitle), {61, 61, 41, 41, 41, 41, 41, 41});
  // Missing title lines print blank. The last six rows are 41 wide and leave room for the stamp
  // box drawn by stamp_top, stamp_side and bottom.
  title.resize(8);
  form.push_back(f.v + PadR(title[0], 61) + f.v);
  form.push_back(f.v + PadR(title[1], 61) + f.v);
  form.push_back(f.v + PadR(title[2], 41) + f.stamp_top);
  for (size_t i = 3; i < 8; ++i) form.push_back(f.v + PadR(title[i], 41) + f.stamp_side);
  form.push_back(f.bottom);
  // Short pages are grown to kPageLines. Form rows beyond the page length are not copied.
  if (lines.size() < static_cast<size_t>(kPageLines)) lines.resize(kPageLines);
  for (size_t i = 0; i < form.size() && i < lines.size(); ++i) lines[i] += PadL(form[i], kFormWidth);
}

// Builds the summary order and inserts it at the front of the list. The first transfer is
// deep-copied, so the original element keeps its own data. The copy gets the rounded sum of all
// amounts, the count of transfers as the payee name, and the first payee account cut to 8
// characters plus a note. Its title is element 4 of the attachment, and its payee address is
// cleared. An empty or non-array list is left untouched.
void PrepSerial(Value& transfers, const Value& attachment) {
  xb::Array* a = transfers.AsArray();
  if (!a || a->items.empty()) return;
  Value first = a->items.front().DeepCopy();
  double sum = 0;
  for (const Value& t : a->items) sum += TransferAmount(t);
  xb::Array* c = first.AsArray();
  if (!c) return;
  // A short first transfer is grown so that every kTr index below is in range.
  if (c->items.size() < kTransferSize) c->items.resize(kTransferSize);
  c->items[kTrAmount - 1] = Value(util::XRound(sum, 2));
  c->items[kTrPayeeName - 1] = Value(T("Liczba przelewów: ") + CollectiveCount(a->items.size()));
  c->items[kTrPayeeAccount - 1] =
      Value(Sub(TransferText(a->items.front(), kTrPayeeAccount), 0, 8) + T("    Według listy w załączniku"));
  const Value* title = attachment.IsArray() ? attachment.At(4) : nullptr;
  c->items[kTrTitle - 1] = Value(title && title->IsText() ? title->AsText() : std::string());
  c->items[kTrPayeeAddress - 1] = Value("");
  a->items.insert(a->items.begin(), first);
}

// Builds a transfer array from screen-form arrays. Name elements 1-4 form the name and 5-6 the
// address; bank elements 1-2 form the bank and 3-4 the account. Pieces are joined without
// separators, and non-text pieces are skipped. Amount and date are stored as given.
Value ArrToPrz(const Value& payer_names, const Value& payer_banks, const Value& payee_names, const Value& payee_banks,
               const Value& amount, const Value& title_lines, const Value& date) {
  auto join = [](const Value& arr, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i <= to; ++i) {
      const Value* v = arr.IsArray() ? arr.At(i) : nullptr;
      if (v && v->IsText()) s += v->AsText();
    }
    return Value(s);
  };
  std::string title;
  if (const xb::Array* a = title_lines.AsArray())
    for (const Value& l : a->items) title += fin::AllTrim(TextOfValue(l)) + " ";
  Value r = Value::NewArray(kTransferSize);
  xb::Array* t = r.AsArray();
  t->items[kTrTitle - 1] = Value(title);
  t->items[kTrPayerName - 1] = join(payer_names, 1, 4);
  t->items[kTrPayerAddress - 1] = join(payer_names, 5, 6);
  t->items[kTrPayerBank - 1] = join(payer_banks, 1, 2);
  t->items[kTrPayerAccount - 1] = join(payer_banks, 3, 4);
  t->items[kTrPayeeName - 1] = join(payee_names, 1, 4);
  t->items[kTrPayeeAddress - 1] = join(payee_names, 5, 6);
  t->items[kTrPayeeBank - 1] = join(payee_banks, 1, 2);
  t->items[kTrPayeeAccount - 1] = join(payee_banks, 3, 4);
  t->items[kTrAmount - 1] = amount;
  t->items[kTrDate - 1] = date;
  return r;
}

// The amount in words is wrapped into two lines of 50. Any text past 100 columns is lost. A
// non-array argument is replaced by a new two-element array. An existing array is grown to two
// elements if needed, and only its first two items are overwritten.
void SprSlownie(Value& two_lines, double amount) {
  std::vector<std::string> lines = Padded(AmountInWords(amount), 50, 2);
  xb::Array* a = two_lines.AsArray();
  if (!a) {
    two_lines = Value::FromItems({Value(lines[0]), Value(lines[1])});
    return;
  }
  if (a->items.size() < 2) a->items.resize(2);
  a->items[0] = Value(lines[0]);
  a->items[1] = Value(lines[1]);
}

// Checks whether a cash desk or bank account may be used. message must not be null: it receives
// the reason on failure and is left unchanged on success. The checks run in order: empty code,
// table open, record found, user rights, active flag.
bool AllowKaMod(const std::string& code_in, std::string* message) {
  const std::string none = T("Brak kasy w kartotece");
  std::string code = fin::AllTrim(code_in);
  if (code.empty()) {
    *message = none;
    return false;
  }
  fin::TableUse ka(fin::kDeskTable, fin::kDeskAlias, fin::kSharedMode, /*close_after=*/false);
  if (!ka.ok()) {
    *message = none;
    return false;
  }
  xb::WorkArea& a = ka.area();
  const std::string key = fin::DeskCode(code);
  // When the current record already carries the key, no seek happens. Otherwise order 1 is
  // searched, first with the "B" prefix and then with the "K" prefix, while OrderKeeper holds the
  // previous order.
  if (a.Eof() || fin::TextField(a, "KASA") != key) {
    fin::OrderKeeper keep(a);
    a.SetControllingOrder(1);
    if (!a.Seek(Value("B" + key), false) && !a.Seek(Value("K" + key), false)) {
      *message = none;
      return false;
    }
  }
  const std::string user = fin::SessionUserNumber();
  // User " 0", a true USER_RIGHT(0), or a user listed in UZYTK is enough.
  bool allowed = user == " 0" || xb::CallIfThere("USER_RIGHT", {Value(0)}).AsLogical() ||
                 Choosed(fin::Field(a, "UZYTK"), Value(user));
  if (!allowed) {
    *message = T("Brak uprawnień do kasy");
    return false;
  }
  Value active = fin::Field(a, "AKTYWNY");
  // Only a logical false blocks the account. A nil or non-logical AKTYWNY passes.
  if (active.IsLogical() && !active.AsLogical()) {
    *message = T("Nieaktywna kasa lub rachunek bankowy");
    return false;
  }
  return true;
}

// Returns three parallel arrays: display text "name account", the trimmed account, and the name.
// They include only records with CZYBANK true that AllowKaMod accepts. When the table cannot be
// opened, all three arrays are empty.
Value ListaRachB() {
  std::vector<Value> shown, accounts, banks;
  fin::SelectedAreaKeeper keep_selected;
  fin::TableUse ka(fin::kDeskTable, fin::kDeskAlias, fin::kSharedMode, /*close_after=*/false);
  if (ka.ok()) {
    xb::WorkArea& a = ka.area();
    fin::PositionKeeper keep(a);
    for (a.GoTop(); !a.Eof(); a.Skip(1)) {
      Value bank = fin::Field(a, "CZYBANK");
      if (!bank.AsLogical()) continue;
      std::string why;
      if (!AllowKaMod(fin::TextField(a, "KASA"), &why)) continue;
      std::string name = fin::TextField(a, "NAZWA");
      std::string account = fin::AllTrim(fin::TextField(a, "NRRACHB"));
      shown.emplace_back(name + " " + account);
      accounts.emplace_back(account);
      banks.emplace_back(name);
    }
  }
  return Value::FromItems({Value::FromItems(std::move(shown)), Value::FromItems(std::move(accounts)),
                           Value::FromItems(std::move(banks))});
}

// Groups consecutive transfers whose texts in the given elements are equal. Only neighbours are
// merged, so the keys A, A, B, A give three runs; the list must be sorted first. The \x01
// separators keep "AB"+"C" apart from "A"+"BC".
std::vector<Value> RunsBy(const Value& transfers, std::initializer_list<size_t> elements) {
  std::vector<Value> runs;
  const xb::Array* a = transfers.AsArray();
  if (!a) return runs;
  std::string last;
  for (size_t i = 0; i < a->items.size(); ++i) {
    std::string key;
    for (size_t e : elements) key += TransferText(a->items[i], e) + '\x01';
    if (runs.empty() || key != last) runs.push_back(Value::NewArray());
    runs.back().AsArray()->items.push_back(a->items[i]);
    last = key;
  }
  return runs;
}

// The sort happens inside the array that transfers refers to. A custom block receives two
// transfers and must return true only when the first sorts strictly before the second, as
// std::stable_sort requires. The default key uses the same three elements RunsBy groups on, so
// collective printing finds one run per group.
bool PrzZapis(Value transfers, const TransferOptions& o, const Value& sort_block) {
  xb::Array* a = transfers.AsArray();
  if (!a) return true;
  if (a->items.size() > 1) {
    if (sort_block.IsBlock()) {
      std::stable_sort(a->items.begin(), a->items.end(), [&](const Value& x, const Value& y) {
        return xb::EvalBlock(sort_block, {x, y}).AsLogical();
      });
    } else {
      auto key = [](const Value& t) {
        return TransferText(t, kTrPayerBank) + TransferText(t, kTrPayerAccount) + TransferText(t, kTrPayeeBank);
      };
      std::stable_sort(a->items.begin(), a->items.end(),
                       [&](const Value& x, const Value& y) { return xb::CompareText(key(x), key(y)) < 0; });
    }
  } else {
    transfers = transfers.DeepCopy();
  }
  return PrzWhere(transfers, o);
}

bool PrzWhere(Value& transfers, const TransferOptions& o) {
  // The privates CZYM_DRUK and CZYM_PRZEG exist only inside this scope, which means only while
  // Wydruk runs.
  xb::PrivateScope scope;
  Value list = transfers;
  // Each block captures the list and the options. It calls CALLPRINT with a body block that runs
  // PrzDruk, plus a preview flag.
  auto print = [list, o](bool preview) {
    Value body = Block([list, o](Args&) {
      PrzDruk(list, o);
      return Value(1);
    });
    return Block([body, preview](Args&) { return xb::CallFunction("CALLPRINT", {body, Value(preview)}); });
  };
  xb::DeclarePrivate("CZYM_DRUK") = print(false);
  xb::DeclarePrivate("CZYM_PRZEG") = print(true);
  // The export entry is offered only when IsConvertible accepts the list.
  if (IsConvertible(transfers)) {
    Value exporter = Block([list, o](Args&) { return Value(PrzEksport(list, o.collective, o.attachment)); });
    Wydruk(exporter, Value("Eksport"));
  } else {
    Wydruk();
  }
  return true;
}

// Looks up the form directory through SETDRVRPATH("ZR_FZA") and a user form through READFORM. An
// empty form name selects the built-in framed form. A collective order is printed once per run of
// equal payer bank, payer account and payee bank.
void PrzDruk(const Value& transfers, const TransferOptions& o) {
  std::string dir = util::PathSlash(TextOfValue(xb::CallIfThere("SETDRVRPATH", {Value("ZR_FZA")})));
  std::string form = TextOfValue(xb::CallIfThere("READFORM", {Value(dir), Value("{prz*.dbf")}));
  if (o.collective) {
    for (const Value& run : RunsBy(transfers, {kTrPayerBank, kTrPayerAccount, kTrPayeeBank}))
      PrzDrukInt(run, o, form);
  } else {
    PrzDrukInt(transfers, o, form);
  }
}

// Each call declares fresh privates for user forms. All start empty, except KWOTA at 0, DATAPRZ at
// today, and KWITEK as an empty array. Fields the code does not fill, such as RACHOFULL, RACHOCD
// and KWITEK, keep these defaults.
bool PrzDrukInt(const Value& transfers_in, const TransferOptions& o, const std::string& form) {
  xb::PrivateScope scope;
  for (const char* name : kFormVars) xb::DeclarePrivate(name) = Value("");
  xb::DeclarePrivate("KWOTA") = Value(0);
  xb::DeclarePrivate("DATAPRZ") = Value::Date(xb::Now().day);
  xb::DeclarePrivate("KWITEK") = Value::NewArray();
  // Works on a deep copy, so PrepSerial's insertion does not reach the caller's list.
  Value transfers = transfers_in.IsArray() ? transfers_in.DeepCopy() : Value::NewArray();
  if (transfers.Len() == 0) return true;  // nothing to print, not even an empty attachment list
  if (o.collective) PrepSerial(transfers, o.attachment);
  const xb::Array* list = transfers.AsArray();
  // A collective order prints only the summary at the front; the single transfers appear in the
  // attachment list.
  size_t printed = o.collective ? std::min<size_t>(1, list->items.size()) : list->items.size();
  const int per_row = FormsPerRow();
  // Always four copies in total: per_row 1 gives 4 rows, per_row 2 gives 2 rows of 2, and per_row
  // 4 gives 1 row of 4.
  const int rows = 4 / per_row;
  std::string dir = util::PathSlash(TextOfValue(xb::CallIfThere("SETDRVRPATH", {Value("ZR_FZA")})));
  for (size_t n = 0; n < printed; ++n) {
    const Value& t = list->items[n];
    // Fills the privates from the transfer. The NAZWAO and RACHO fields take the payee, and the
    // NAZWAZ and RACHZ fields take the payer. FindVar reaches the privates declared at the top of
    // this call. The title is split into plain 53-character halves, with no word breaking.
    if (!form.empty()) {
      SplitName payee = SplitFor53(TransferText(t, kTrPayeeName), TransferText(t, kTrPayeeAddress));
      SplitName payer = SplitFor53(TransferText(t, kTrPayerName), TransferText(t, kTrPayerAddress));
      const std::string title = TransferText(t, kTrTitle);
      *xb::FindVar("NAZWAOFULL") = Value(payee.full);
      *xb::FindVar("NAZWAO") = Value(payee.first);
      *xb::FindVar("NAZWAOCD") = Value(payee.rest);
      *xb::FindVar("NAZWAZFULL") = Value(payer.full);
      *xb::FindVar("NAZWAZ") = Value(payer.first);
      *xb::FindVar("NAZWAZCD") = Value(payer.rest);
      *xb::FindVar("RACHO") = Value(TransferText(t, kTrPayeeAccount));
      *xb::FindVar("RACHZ") = Value(TransferText(t, kTrPayerAccount));
      *xb::FindVar("KWOTA") = *t.At(kTrAmount);
      *xb::FindVar("TYTULEMFULL") = Value(title);
      *xb::FindVar("TYTULEM") = Value(Sub(title, 0, 53));
      *xb::FindVar("TYTULEMCD") = Value(Sub(title, 53, 53));
      const Value* date = t.At(kTrDate);
      // A nil or missing date keeps the default of today.
      if (date && !date->IsNil()) *xb::FindVar("DATAPRZ") = *date;
      // GETDEFHEADER renders the user form from the directory and file name. Non-text result lines
      // print as empty.
      Value lines = xb::CallFunction("GETDEFHEADER", {Value(dir + form)});
      std::vector<std::string> out;
      if (const xb::Array* l = lines.AsArray())
        for (const Value& v : l->items) out.push_back(TextOfValue(v));
      PrzDrukPrz(out);
      continue;
    }
    std::vector<std::string> out;
    char letter = 'A';
    // The letter keeps counting across rows, so the four copies are labelled A to D.
    for (int r = 0; r < rows; ++r) {
      std::vector<std::string> page(kPageLines);
      for (int c = 0; c < per_row; ++c) FillForm(page, t, std::string(1, letter++), o);
      out.insert(out.end(), page.begin(), page.end());
    }
    PrzDrukPrz(out);
  }
  // The attachment list follows the forms and uses the list after PrepSerial.
  if (o.collective) PrzDrukZal(transfers, o.picture, o.decimal_comma, o.attachment);
  return true;
}

void PrzDrukPrz(const std::vector<std::string>& lines) {
  // The block sends ADDLINE for its second argument to the object in its first argument, and skips
  // nil.
  Value builder = xb::CallFunction("NPRINTNEW", {Block([](Args& a) {
                                     if (!a[1].IsNil()) Send(a[0], "ADDLINE", {a[1]});
                                     return Value();
                                   })});
  Send(builder, "NAME", {Value("Przelew")});
  Send(builder, "ISHEAD", {Value(0)});
  std::vector<Value> items;
  for (const auto& l : lines) items.emplace_back(l);
  Send(builder, "AREXECUTE", {Value::FromItems(std::move(items))});
}

namespace {

// A custom attachment has exactly four elements: a layout, column titles, a line block returning
// the row values, and the title that PrepSerial uses. Element 3 must be a block.
bool IsCustom(const Value& attachment) {
  return attachment.IsArray() && attachment.Len() == 4 && attachment.At(3)->IsBlock();
}

// The column widths sum to 111, so with four single-blank gaps a default line is 115 wide.
std::vector<util::OutlineColumn> DefaultLayout() { return {{4, true}, {35, false}, {20, false}, {35, false}, {17, true}}; }

std::string Joined(const std::vector<std::string>& cells) {
  std::string s;
  // Cells are separated by exactly one blank, matching the gaps counted in LayoutWidth.
  for (size_t i = 0; i < cells.size(); ++i) s += (i ? " " : "") + cells[i];
  return s;
}

int LayoutWidth(const std::vector<util::OutlineColumn>& layout) {
  int w = 0;
  for (const auto& c : layout) w += c.width;
  // Width is the sum of the columns plus one blank between neighbours. An empty layout is 0 wide.
  return layout.empty() ? 0 : w + static_cast<int>(layout.size()) - 1;
}

// The values as texts for the layout (numbers as STR gives them, dates as shown).
std::string Line(const std::vector<util::OutlineColumn>& layout, const Value& values) {
  // A non-array value yields an empty row.
  std::vector<Value> texts;
  if (const xb::Array* a = values.AsArray()) {
    for (const Value& v : a->items) {
      if (v.IsNumber()) texts.emplace_back(xb::StrNumber(v));
      else if (v.IsDate()) texts.emplace_back(xb::DateToText(v.AsDate()));
      else texts.push_back(v);
    }
  }
  return Joined(util::OutlineCells(layout, Value::FromItems(std::move(texts)), ' '));
}

// PRZLINE: the line block of the attachment list.
void PrzLine(const Value& builder, const Value& item, const std::string& picture, bool comma, const Value& attachment,
             bool custom) {
  // A non-nil item adds one line, and a nil item closes the list with the total. The builder's
  // cargo holds {running total, width}. It is created, together with the page headers, when COUNT
  // is 1 or when cargo is not yet an array, so the headers are added once per builder.
  std::vector<util::OutlineColumn> layout =
      custom ? util::LayoutFromValue(*attachment.At(1)) : DefaultLayout();
  const int width = LayoutWidth(layout);
  Value cargo = Send(builder, "CARGO");
  if (!item.IsNil()) {
    if (Send(builder, "COUNT").AsNumber() == 1 || !cargo.IsArray()) {
      cargo = Value::FromItems({Value(0.0), Value(width)});
      Send(builder, "CARGO", {cargo});
      Send(builder, "ADDPHEADER", {Value(PadR(T("Załącznik do przelewu"), 75))});
      Send(builder, "ADDPHEADER", {Value(PadR(TransferText(item, kTrPayeeBank), 75))});
      if (custom) {
        const Value& titles = *attachment.At(2);
        Send(builder, "ADDPHEADER", {Value(std::string(static_cast<size_t>(width), '-'))});
        Send(builder, "ADDPHEADER", {titles.IsArray() ? Value(Line(layout, titles)) : titles});
        Send(builder, "ADDPHEADER", {Value(std::string(static_cast<size_t>(width), '-'))});
      } else {
        Send(builder, "ADDPHEADER", {Value("")});
        Send(builder, "ADDPHEADER",
             {Value(Line(layout, Value::FromItems({Value("Lp"), Value(T("Nazwisko i imię")), Value("Nr rachunku"),
                                                   Value(T("Tytuł")), Value("Kwota")})))});
        Send(builder, "ADDPHEADER", {Value(std::string(static_cast<size_t>(width), '-'))});
      }
    }
    const double amount = TransferAmount(item);
    *cargo.At(1) = Value(util::XRound(cargo.At(1)->AsNumber() + amount, 2));
    if (custom) {
      // The custom block gets the builder and the item and returns the values laid out by the
      // custom layout.
      Value values = xb::EvalBlock(*attachment.At(3), {builder, item});
      Send(builder, "ADDLINE", {Value(Line(layout, values))});
    } else {
      // Lp is the builder's COUNT. Texts are cut to the column widths 35, 20 and 35.
      const int count = static_cast<int>(Send(builder, "COUNT").AsNumber());
      Value values = Value::FromItems({Value(std::to_string(count)), Value(Sub(TransferText(item, kTrPayeeName), 0, 35)),
                                       Value(Sub(TransferText(item, kTrPayeeAccount), 0, 20)),
                                       Value(Sub(TransferText(item, kTrTitle), 0, 35)),
                                       Value(TransfDec(amount, picture, comma))});
      Send(builder, "ADDLINE", {Value(Line(layout, values))});
    }
    return;
  }
  // The closing call: the total under a rule.
  const double total = cargo.IsArray() ? cargo.At(1)->AsNumber() : 0.0;
  const std::string sum = TransfDec(total, picture, comma);
  // The total fills the wider of the picture and the formatted sum. For example, width 115 and a
  // 10-character picture put "Razem:" padded to 105 before the sum.
  const size_t pic = std::max(picture.size(), sum.size());
  const size_t w = static_cast<size_t>(std::max(width, static_cast<int>(pic)));
  Send(builder, "ADDLINE", {Value(std::string(w, '='))});
  Send(builder, "ADDLINE", {Value(PadR("Razem:", w - pic) + PadL(sum, pic))});
}

}  // namespace

void PrzDrukZal(const Value& transfers, const std::string& picture, bool decimal_comma, const Value& attachment) {
  // The options are captured into the line block, because PrzLine receives only the builder and
  // the item from the builder.
  const bool custom = IsCustom(attachment);
  Value builder = xb::CallFunction("NPRINTNEW", {Block([picture, decimal_comma, attachment, custom](Args& a) {
                                     PrzLine(a[0], a[1], picture, decimal_comma, attachment, custom);
                                     return Value();
                                   })});
  Send(builder, "NAME", {Value(T("Załącznik do przelewu"))});
  Send(builder, "ISHEAD", {Value(0)});
  Send(builder, "AREXECUTE", {transfers, Value(2)});
}

// Hands the list to PRZTOFILE with the collective flag as 1 or 0 and returns its logical result.
bool PrzEksport(const Value& transfers, bool collective, const Value& attachment) {
  return xb::CallFunction("PRZTOFILE", {transfers, Value(collective ? 1 : 0), attachment}).AsLogical();
}

namespace {

// Six consecutive arguments starting at first, in OptionsFrom's order: collective, picture, in
// words, decimal comma, address, attachment.
TransferOptions OptionsOf(Args& a, size_t first) {
  Value v[6];
  for (size_t i = 0; i < 6; ++i) v[i] = a[first + i];
  return OptionsFrom(v, 6);
}

// Arguments: lines, transfer, letter, collective, picture, decimal comma, in words, address. Note
// that this order differs from OptionsOf. The lines array is rewritten with the form appended and
// then returned; a non-array gives nil. Non-text lines become empty before the form is added.
Value FILL(Args& a) {
  Value lines = a[0];
  xb::Array* arr = lines.AsArray();
  if (!arr) return Value();
  std::vector<std::string> text;
  for (const Value& v : arr->items) text.push_back(TextOfValue(v));
  TransferOptions o;
  o.collective = a[3].IsNumber() && a[3].AsNumber() == 1;
  o.picture = TextOfValue(a[4]);
  o.decimal_comma = a[5].AsLogical();
  o.in_words = a[6].AsLogical();
  o.address = a[7].AsLogical();
  FillForm(text, a[1], TextOfValue(a[2]), o);
  arr->items.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) arr->items[i] = Value(text[i]);
  return lines;
}

Value ALLOWKAMOD(Args& a) {
  std::string why;
  std::string code = a[0].IsText() ? a[0].AsText() : std::string();
  bool ok = AllowKaMod(code, &why);
  // The reason is stored back into argument 1. On success it is an empty string, because why
  // starts empty.
  a.Store(1, Value(why));
  return Value(ok);
}

// Non-text elements become empty strings; a non-array gives an empty list.
std::vector<std::string> Texts(const Value& v) {
  std::vector<std::string> out;
  if (const xb::Array* a = v.AsArray())
    for (const Value& x : a->items) out.push_back(TextOfValue(x));
  return out;
}

Value Strings(const std::vector<std::string>& s) {
  std::vector<Value> v(s.begin(), s.end());
  return Value::FromItems(std::move(v));
}

// Registers these functions by name so that xbase code can call them.
const xb::FunctionRegistrar kRegistrar(
    {
        {"PRZZAPIS",
         [](Args& a) {
           // Arguments: the list, six options, and the sort block in argument 7. The result is
           // always true.
           PrzZapis(a[0], OptionsOf(a, 1), a[7]);
           return Value(true);
         }},
        {"PRZWHERE",
         [](Args& a) {
           // A local copy, because PrzWhere takes a non-const reference.
           Value t = a[0];
           return Value(PrzWhere(t, OptionsOf(a, 1)));
         }},
        {"PRZDRUK",
         [](Args& a) {
           PrzDruk(a[0], OptionsOf(a, 1));
           return Value();
         }},
        {"PRZDRUKINT", [](Args& a) { return Value(PrzDrukInt(a[0], OptionsOf(a, 1), TextOfValue(a[7]))); }},
        {"FILL", FILL},
        {"PREPSERIAL",
         [](Args& a) {
           Value t = a[0];
           PrepSerial(t, a[1]);
           // Stores the list with the summary in front back into argument 0.
           a.Store(0, t);
           return Value();
         }},
        {"PRZDRUKPRZ",
         [](Args& a) {
           PrzDrukPrz(Texts(a[0]));
           return Value();
         }},
        {"PRZDRUKZAL",
         [](Args& a) {
           PrzDrukZal(a[0], TextOfValue(a[1]), a[2].AsLogical(), a[3]);
           return Value();
         }},
        {"PRZLINE",
         [](Args& a) {
           PrzLine(a[0], a[1], TextOfValue(a[2]), a[3].AsLogical(), a[4], a[5].AsLogical());
           return Value();
         }},
        {"PRZEKSPORT", [](Args& a) { return Value(PrzEksport(a[0], a[1].IsNumber() && a[1].AsNumber() == 1, a[2])); }},
        {"PREPPRZ",
         [](Args& a) {
           Value t = a[0];
           PrepTransfers(t);
           return t;
         }},
        {"PREPELPRZ",
         [](Args& a) {
           Value t = a[0];
           PrepTransfer(t);
           return t;
         }},
        {"LONG2SHORT",
         [](Args& a) {
           // A missing width gives 0, which makes WrapLines stop at once and return an empty list.
           // A missing count defaults to one line.
           int w = a[1].IsNumber() ? static_cast<int>(a[1].AsNumber()) : 0;
           int n = a[2].IsNumber() ? static_cast<int>(a[2].AsNumber()) : 1;
           return Strings(Long2Short(TextOfValue(a[0]), w, n));
         }},
        {"PRZODCZYT", [](Args&) { return Value::NewArray(); }},
        {"ARRTOPRZ", [](Args& a) { return ArrToPrz(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); }},
        {"SPRSLOWNIE",
         [](Args& a) {
           Value lines = a[0];
           SprSlownie(lines, a[1].AsNumber());
           // The rewritten two-line array goes back into argument 0.
           a.Store(0, lines);
           return Value(true);
         }},
        {"TRANSFDEC", [](Args& a) { return Value(TransfDec(a[0].AsNumber(), TextOfValue(a[1]), a[2].AsLogical())); }},
        {"ALLOWKAMOD", ALLOWKAMOD},
        {"LISTARACHB", [](Args&) { return ListaRachB(); }},
        {"SEEKACCOUNT",
         [](Args& a) {
           // Returns {account, rest} from SeekAccount.
           FoundAccount f = SeekAccount(TextOfValue(a[0]));
           return Value::FromItems({Value(f.account), Value(f.rest)});
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
