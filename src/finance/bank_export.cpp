// The export of transfer lists to bank files: the file form (OTWZBEL), the
// line write (ZAPLIN), the writers of the bank formats by name, the choice of
// a payer's writer (CONV) and the export of a whole list (PRZTOFILE).
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/key_functions.h"
#include "finance/areas_guard.h"
#include "finance/bank_export.h"
#include "finance/bank_files.h"
#include "finance/bank_standards.h"
#include "finance/bank_text.h"
#include "util/codepage.h"
#include "util/smallutil.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using xb::Value;

// Converts a UTF-8 literal to CP852 through xb::Cp852, so every Polish prompt and message below
// reaches ALERTGET and MYALERT in that code page.
std::string T(const char* utf8) { return xb::Cp852(utf8); }

// A null pointer or any non-text value reads as "", so a field that is left empty or holds NIL
// gives an empty string.
std::string TextOf(const Value* v) { return v && v->IsText() ? v->AsText() : std::string(); }

using Var = std::shared_ptr<Value>;

// A get/set block over the shared value: called with an argument it stores that argument, and
// either way it answers the current value. ALERTGET reads and writes the field through it. The
// lambda holds its own copy of the shared_ptr, so AskBankFile can still read the edited text from
// dir, nam and ext after the form closes.
Value VarBlock(const Var& var) {
  return Value(xb::MakeNativeBlock([var](xb::Args& a) {
    if (a.Count() > 0) *var = a[0];
    return *var;
  }));
}

// A VALID or WHEN block that calls a function by name with the field's arguments.
Value NamedCheck(const char* name, std::vector<Value> extra = {}) {
  return Value(xb::MakeNativeBlock([name, extra](xb::Args& a) {
    // A function that is not registered lets the field pass, so the form still works without
    // SPR_SC or NKONTRW.
    if (!xb::FindFunction(name)) return Value(true);
    xb::ArgList list;
    for (const auto& v : extra) list.Add(v);
    // Given extra arguments replace the field's value: SPR_SC gets only true, while NKONTRW gets
    // the edited name.
    if (extra.empty()) list.Add(a[0]);
    xb::Args view = list.View();
    return xb::CallFunction(name, view);
  }));
}

Value Field(const Var& var, const char* name, const char* picture, const Value& valid, const Value& when,
            const std::string& prompt, int row, int col) {
  // The argument order is the get/set block, the field name and the picture, then WHEN before
  // VALID, then the prompt, three empty slots, and the row and column.
  return xb::CallFunction("ALERTGET", {VarBlock(var), Value(name), Value(picture), when, valid, Value(prompt), Value(),
                                       Value(), Value(), Value(row), Value(col)});
}

// A path that does not map, or any filesystem error (reported through the error_code instead of
// thrown), reads as no file.
bool StoredFileExists(const std::string& stored) {
  auto p = xb::MapPath(stored);
  std::error_code ec;
  return p && std::filesystem::is_regular_file(*p, ec);
}

}  // namespace

std::string DefaultBankFileName(xb::DayNumber day, double seconds) {
  int y = 0, m = 1, d = 1;
  if (day) xb::DateFromDay(day, &y, &m, &d);
  int s = static_cast<int>(seconds);
  char buf[16];
  // With an empty day (0) the month stays 1, so the letter is 'A'. Example: month 3, day 5 and
  // 45296 seconds (12:34:56) give 'C', "05", "12", "34" and 56 / 10 = 5, which makes "C0512345".
  // The modulos keep each part in two digits, so the name fits the 8-character field.
  std::snprintf(buf, sizeof buf, "%c%02d%02d%02d%d", 'A' + (m - 1) % 12, d, (s / 3600) % 24, (s / 60) % 60,
                (s % 60) / 10);
  return buf;
}

bool AskBankFile(const BankFileRequest& req, std::string* file, bool* append) {
  xb::ClockNow now = xb::Now();
  // A given name is trimmed and cut to 8 characters. The directory, name and extension are padded
  // to 30, 8 and 3, so each edit field opens at its full width.
  std::string name = req.name.empty() ? DefaultBankFileName(now.day, now.seconds) : Trim(req.name).substr(0, 8);
  Var dir = std::make_shared<Value>(PadR(req.directory, 30));
  Var nam = std::make_shared<Value>(PadR(name, 8));
  Var ext = std::make_shared<Value>(PadR(req.extension, 3));
  bool editable = req.extension_editable;
  // The extension's WHEN block answers req.extension_editable, so with false the cursor cannot
  // enter that field and the extension stays as given.
  Value fields = Value::FromItems({
      Field(dir, "cKatalog", "@!", NamedCheck("SPR_SC", {Value(true)}), Value(), T("Podaj nośnik i ścieżkę:"), 0, 0),
      Field(nam, "cNazwa", "@K@! XXXXXXXX", NamedCheck("NKONTRW"), Value(), T("Podaj nazwę zbioru:    "), 1, 0),
      Field(ext, "cRozsz", "!!!", Value(),
            Value(xb::MakeNativeBlock([editable](xb::Args&) { return Value(editable); })), ".", 1, 31),
  });
  // Any answer other than 1 (the confirming choice) gives up without a file.
  if (xb::CallFunction("MYALERT", {Value(T("Adres zbioru tekstowego ")), fields}).AsNumber() != 1) return false;
  std::string d = Trim(TextOf(dir.get()));
  std::string n = Trim(TextOf(nam.get()));
  std::string e = Trim(TextOf(ext.get()));
  // An empty name gives up. An empty directory leaves just name.ext.
  if (n.empty()) return false;
  if (!d.empty()) d = util::PathSlash(d);
  *file = d + n + "." + e;
  *append = false;
  // The buttons are answered by position: 1 erases the old file, 2 gives up, and 3 appends, but 3
  // exists only when append_offered. Without it the alert has two buttons and any answer but 1
  // returns false.
  if (StoredFileExists(*file)) {
    std::vector<Value> buttons = {Value(T("Kasowanie")), Value(T("Rezygnacja"))};
    if (req.append_offered) buttons.emplace_back(T("Dopisanie"));
    int answer = static_cast<int>(
        xb::CallFunction("MYALERT", {Value(T("Zbiór ") + *file + T(" istnieje")), Value::FromItems(std::move(buttons))})
            .AsNumber());
    if (answer == 1) {
      // A failed erase ends the request with a message, because the file would still be in the
      // way.
      if (!xb::FErase(*file)) {
        xb::CallFunction("MYALERT", {Value(T("Nie można utworzyć zbioru ") + *file)});
        return false;
      }
    } else if (answer == 3 && req.append_offered) {
      *append = true;
    } else {
      return false;
    }
  }
  return true;
}

std::string CustomerOfAccount(const std::string& account) {
  // Only Cyfry's result is compared, for the given account and for each stored one alike. An
  // account for which it is empty matches nothing.
  std::string digits = catalogue::Cyfry(account);
  if (digits.empty()) return {};
  xb::WorkArea* kl = fin::AreaOf("KL");
  if (!kl) return {};
  int order = 0;
  // The order is found by its name. If several orders share the name, the last one wins; without
  // it the lookup answers "".
  for (int i = 1; i <= kl->OrderCount(); ++i)
    if (kl->OrderAt(i)->Name() == "KLNRRB1") order = i;
  if (!order) return {};
  // The keeper holds the table's order and record and restores them when the function returns,
  // whichever return is taken below.
  fin::PositionKeeper keep(*kl);
  kl->SetControllingOrder(order);
  // The seek is not soft (false), so when no key starts with these digits the answer is "".
  if (!kl->Seek(Value(digits), false)) return {};
  // The seek matches on a prefix: the whole digits must be the same.
  for (; !kl->Eof(); kl->Skip(1)) {
    // Records come in key order, so once a stored account no longer starts with the digits, no
    // later record can, and the loop stops.
    std::string found = catalogue::Cyfry(fin::TextField(*kl, "NRRACHBANK"));
    if (found.compare(0, digits.size(), digits) != 0) break;
    if (found == digits) return Trim(fin::TextField(*kl, "KLIENT"));
  }
  return {};
}

// The answer is the number of transfers written. It is -1 for an empty list, a declined form, a
// writer BankFileLines does not know, or a failed write.
int ExportBankFile(const BankWriterCall& call, const xb::Value& transfers) {
  std::vector<Transfer> ts;
  if (transfers.IsArray())
    for (size_t i = 1; i <= transfers.Len(); ++i) ts.push_back(TransferFrom(*transfers.At(i)));
  if (ts.empty()) return -1;
  BankFileRequest req;
  req.extension = call.extension;
  // An XML file is one document: a second one written after it would spoil the file.
  req.append_offered = call.append_offered && call.writer != BankWriter::kDeutscheBank;
  req.name = call.default_name;
  // The first six characters of the first payer account pick the default directory through
  // BankPathScan. A non-text answer leaves the directory empty.
  Value dir = BankPathScan(ts[0].payer_account.substr(0, 6));
  req.directory = dir.IsText() ? dir.AsText() : std::string();
  std::string file;
  bool append = false;
  if (!AskBankFile(req, &file, &append)) return -1;

  BankFileContext ctx;
  // GETMODV is optional. Without it ctx.version stays "", and the payroll header then carries
  // empty version fields.
  if (xb::FindFunction("GETMODV")) {
    Value version = xb::CallFunction("GETMODV", {});
    ctx.version = TextOf(&version);
  }
  xb::ClockNow now = xb::Now();
  ctx.today = now.day;
  ctx.seconds = now.seconds;
  // NetBank finds the payee's customer through this callback.
  ctx.customer_of_account = CustomerOfAccount;
  BankFileText text;
  // BankFileLines fails only for a writer it does not know. Then nothing is written and no message
  // is shown.
  if (!BankFileLines(call.writer, call.variant, ts, ctx, &text)) return -1;
  std::string message;
  // On failure WriteBankFile has already erased a new file or cut an appended one back, so only
  // its message is left to show.
  if (!WriteBankFile(file, append, call.code_page_row, text, &message)) {
    xb::CallFunction("MYALERT", {Value(message)});
    return -1;
  }
  return text.count;
}

namespace {

// A linear search of the standards table by function name. A name that is not in it, such as
// PRZELHC, gives null.
const BankExportStandard* RowOfFunction(const char* fn) {
  for (const auto& row : BankExportStandards())
    if (std::string(row.function) == fn) return &row;
  return nullptr;
}

// Only a logical true counts. NIL, numbers and text read as false, so a switch that is left out is
// off.
bool Flag(const Value& v) { return v.IsLogical() && v.AsLogical(); }

// A writer by name: (transfers, @count [, its switches]) -> success.
xb::NativeFunction Writer(const char* fn) {
  // The function is called as (transfers, @count, switches...). The table row gives the defaults,
  // and the name-specific switches below override them.
  return [fn](xb::Args& a) {
    BankWriterCall call;
    const BankExportStandard* row = RowOfFunction(fn);
    if (row) {
      call.writer = row->writer;
      call.variant = row->variant;
      call.extension = row->extension;
      call.append_offered = row->append_offered;
      call.code_page_row = row->code_page_row;
      call.default_name = row->default_name;
    } else {  // PRZELHC
      // With no row, PRZELHC writes HC lines with extension PLI, no variant, no default name and
      // no code page conversion.
      call.writer = BankWriter::kHc;
      call.extension = "PLI";
    }
    std::string name = fn;
    // The payroll writer always takes its name from today, replacing the row's default. For month
    // 3, day 5 the name is "A0305INT".
    if (call.writer == BankWriter::kPkoBpPayroll) {
      // "A" + the month and day of today + "INT".
      int y = 0, m = 0, d = 0;
      xb::DateFromDay(xb::Now().day, &y, &m, &d);
      char buf[16];
      std::snprintf(buf, sizeof buf, "A%02d%02dINT", m, d);
      call.default_name = buf;
    }
    if (name == "PRZELMTC") {
      // Each of the switches a[2]..a[5] sets one bit. With a[2] and a[3] true and the others off,
      // the variant is beta|BRE, the extension "BRE" and the code page row kNoConversion.
      call.variant = (Flag(a[2]) ? kVariantBeta : 0) | (Flag(a[3]) ? kVariantBre : 0) |
                     (Flag(a[4]) ? kVariantPlain : 0) | (Flag(a[5]) ? kVariantPl : 0);
      call.extension = (call.variant & kVariantBre) ? "BRE" : "PLI";
      call.code_page_row = (call.variant & kVariantPlain) ? util::kPlain : util::kNoConversion;
    } else if (name == "PVIDEOTEL") {
      call.variant = Flag(a[2]) ? kVariantMilleNet : kVariantNone;
    } else if (name == "PMINI_IBAN") {
      // Only the text "UNI", in any case and with blanks around it, picks the UNI variant.
      // Anything else, NIL included, writes the plain Minibank form with extension "unl".
      bool uni = a[2].IsText() && xb::Upper(Trim(a[2].AsText())) == "UNI";
      call.variant = uni ? kVariantUni : kVariantNone;
      call.extension = uni ? "uni" : "unl";
    } else if (name == "INTEGRUM") {
      // One switch both drops the quotes and selects the plain code page.
      call.variant = Flag(a[2]) ? (kVariantNoQuotes | kVariantPlain) : kVariantNone;
      call.code_page_row = Flag(a[2]) ? util::kPlain : util::kNoConversion;
    }
    // The count is reset first, so a caller reading it after a false answer sees 0.
    a.Store(1, Value(0));
    int count = ExportBankFile(call, a[0]);
    if (count < 0) return Value(false);
    a.Store(1, Value(count));
    return Value(true);
  };
}

// CONV: the count the payer bank's writer wrote; 0 without one.
int Conv(const Value& transfers, const Value& collective, const Value& attachment) {
  // An empty or non-array list exports nothing and answers 0 without asking for a file.
  if (!transfers.IsArray() || transfers.Len() == 0) return 0;
  const Value* first = transfers.At(1);
  // Element 4 of the first transfer is the payer account. Its first six characters pick the bank's
  // writer block through ABANKBLSCAN, and a bank without a block gives 0.
  std::string account = first && first->IsArray() ? TextOf(first->At(4)) : std::string();
  Value block = xb::CallFunction("ABANKBLSCAN", {Value(account.substr(0, 6))});
  if (!block.IsBlock()) return 0;
  Value count(0);
  xb::ArgList list;
  list.Add(transfers);
  // The count is passed by reference, so the writer's a.Store(1, ...) lands here. Collective and
  // attachment reach the writer as its first two switches, a[2] and a[3].
  list.AddRef(&count);
  list.Add(collective);
  list.Add(attachment);
  xb::Args view = list.View();
  xb::EvalBlock(block, view);
  // A count that the block left non-numeric reads as 0.
  return count.IsNumber() ? static_cast<int>(count.AsNumber()) : 0;
}

// Runs of blanks made one, ends trimmed (every element but the amount and the date).
void Normalise(Value& transfers) {
  // A registered PREPPRZ replaces the built-in normalising entirely. The list goes to it by
  // reference, so it changes the list in place.
  if (xb::FindFunction("PREPPRZ")) {
    xb::ArgList list;
    list.AddRef(&transfers);
    xb::Args view = list.View();
    xb::CallFunction("PREPPRZ", view);
    return;
  }
  for (size_t i = 1; i <= transfers.Len(); ++i) {
    Value* t = transfers.At(i);
    if (!t || !t->IsArray()) continue;
    for (size_t e = 1; e <= t->Len(); ++e) {
      Value* v = t->At(e);
      // Elements 9 and 11 are the amount and the date. Only text elements are touched.
      if (e == 9 || e == 11 || !v->IsText()) continue;
      std::string r;
      // A blank is kept only right after a non-blank, which drops the leading blanks and squeezes
      // each run to one; Trim then removes a last trailing blank. Example: "  A   B " becomes "A
      // B".
      for (char c : v->AsText())
        if (c != ' ' || (!r.empty() && r.back() != ' ')) r += c;
      *v = Value(Trim(r));
    }
  }
}

}  // namespace

// transfers is taken by value, so Normalise changes this copy and not the caller's array.
int ExportTransfers(xb::Value transfers, const xb::Value& collective, const xb::Value& attachment) {
  if (!transfers.IsArray()) return 0;
  Normalise(transfers);
  // Every file holds one payer's transfers: the list is cut into runs of the
  // same payer bank and account, each exported on its own.
  int total = 0;
  size_t i = 1;
  while (i <= transfers.Len()) {
    const Value* t = transfers.At(i);
    // The key is the payer bank (element 1) and the payer account (element 4) with a separator
    // between them, so "AB" + "C" and "A" + "BC" give different keys.
    std::string key = t && t->IsArray() ? TextOf(t->At(1)) + "\x01" + TextOf(t->At(4)) : std::string();
    std::vector<Value> run;
    for (; i <= transfers.Len(); ++i) {
      const Value* u = transfers.At(i);
      std::string k = u && u->IsArray() ? TextOf(u->At(1)) + "\x01" + TextOf(u->At(4)) : std::string();
      // Only adjacent transfers are grouped. The first transfer always starts the run, and a payer
      // that appears again after another payer starts a new run and so a second file.
      if (!run.empty() && k != key) break;
      run.push_back(*u);
    }
    // Each run goes to its bank's writer. A run whose bank has no writer block adds 0.
    total += Conv(Value::FromItems(std::move(run)), collective, attachment);
  }
  // The total is shown through the picture "99999" and returned, even when it is 0.
  xb::CallFunction("MYALERT", {Value(T("Zakończono eksport przelewów.;Poprawnie przepisano ") +
                                     xb::TransformValue(Value(total), "99999") + T(" przelewów."))});
  return total;
}

namespace {

// The arguments are (@handle, @name, extension, directory, extension editable, append offered).
// The function asks for the file, opens it and passes back its handle and path. It answers false
// when the user gives up or the file cannot be opened.
Value OTWZBEL(xb::Args& a) {
  BankFileRequest req;
  req.name = TextOf(&a[1]);
  req.extension = TextOf(&a[2]);
  req.directory = TextOf(&a[3]);
  // A non-logical fifth argument leaves the extension editable, while a missing sixth argument
  // means no append.
  req.extension_editable = a[4].IsLogical() ? a[4].AsLogical() : true;
  req.append_offered = Flag(a[5]);
  std::string file;
  bool append = false;
  if (!AskBankFile(req, &file, &append)) return Value(false);
  // Unless append was chosen, AskBankFile has already erased any existing file, so FCreate starts
  // a new one and FOpen reopens only the file that was kept.
  int h = append ? xb::FOpen(file, xb::FO_READWRITE) : xb::FCreate(file);
  if (h < 0) {
    xb::CallFunction("MYALERT", {Value(T("Nie można utworzyć zbioru ") + file)});
    return Value(false);
  }
  // Appended lines go after the existing content.
  if (append) xb::FSeek(h, 0, xb::FS_END);
  a.Store(0, Value(h));
  a.Store(1, Value(file));
  return Value(true);
}

// The arguments are (handle, text, code page row). The text is converted from CP852 to that row,
// gets CR LF and is written. The answer is true only when every byte was written. A non-numeric
// row means kNoConversion, and a non-numeric handle fails.
Value ZAPLIN(xb::Args& a) {
  int row = a[2].IsNumber() ? static_cast<int>(a[2].AsNumber()) : util::kNoConversion;
  std::string line = util::CodePageChange(TextOf(&a[1]), util::kCp852, row) + "\r\n";
  int h = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : -1;
  return Value(h >= 0 && xb::FWrite(h, line) == static_cast<int64_t>(line.size()));
}

// The fixed entries come first. Rows are then added by their function name, skipping kQorForms
// rows and any name already in the list, so PRZELHC and repeated row names are registered once,
// and the first entry wins.
std::vector<std::pair<std::string, xb::NativeFunction>> Functions() {
  std::vector<std::pair<std::string, xb::NativeFunction>> fns = {
      {"OTWZBEL", OTWZBEL},
      {"ZAPLIN", ZAPLIN},
      {"CONV", [](xb::Args& a) { return Value(Conv(a[0], a[1], a[2])); }},
      {"PRZTOFILE", [](xb::Args& a) { ExportTransfers(a[0], a[1], a[2]); return Value(true); }},
      {"PRZELHC", Writer("PRZELHC")},
  };
  for (const auto& row : BankExportStandards()) {
    if (row.writer == BankWriter::kQorForms) continue;
    bool seen = false;
    for (const auto& f : fns) seen = seen || f.first == row.function;
    if (!seen) fns.emplace_back(row.function, Writer(row.function));
  }
  return fns;
}

// Runs during static initialisation and registers every function as a system function when the
// program loads.
const bool kRegistered = [] {
  for (auto& [name, fn] : Functions()) xb::RegisterFunction(name, fn, /*system=*/true);
  return true;
}();

}  // namespace
}  // namespace qor
