// The bank export standards and the bank-standard map (ABANKINIT and its
// companions, ISCONVER, APODPCNV).
#include "finance/bank_standards.h"

#include <cctype>

#include "util/arrayfile.h"
#include "util/codepage.h"
#include "util/pairdict.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using util::kIso88592;
using util::kNoConversion;
using util::kPlain;
using util::kWindows1250;

std::vector<BankExportStandard> MakeTable() {
  // Builds each row once, with its display name first, the writer function name second, then the
  // writer kind and variant bits. Rows that share a writer, such as the five that use kMulticash,
  // differ only in variant bits, and WriterSwitches turns those bits into arguments. The two names
  // with Polish letters are converted to code page 852 here.
  static const std::string bgz = xb::Cp852("BGŻ-lista");
  static const std::string pkobp = xb::Cp852("PKOBP-płace");
  using W = BankWriter;
  return {
      {"Zorba", "PRZELZORBA", W::kZorba, kVariantNone, "001", false, kNoConversion, ""},
      {"Multicash", "PRZELMTC", W::kMulticash, kVariantNone, "PLI", true, kNoConversion, ""},
      {kMultiCashPl, "PRZELMTC", W::kMulticash, kVariantPl, "PLI", true, kNoConversion, ""},
      {"SoloCorporate", "SOLOCORP", W::kSoloCorporate, kVariantNone, "txt", false, kNoConversion, ""},
      {"NOVUM-Bank", "PRZELNOVUM", W::kNovum, kVariantNone, "imp", false, kNoConversion, ""},
      {bgz.c_str(), "PRZELBGZ", W::kBgzList, kVariantNone, "txt", false, kNoConversion, ""},
      {"VideoTEL", "PVIDEOTEL", W::kVideoTel, kVariantNone, "imp", true, kWindows1250, ""},
      {"VT-MilleNet", "PVIDEOTEL", W::kVideoTel, kVariantMilleNet, "imp", true, kWindows1250, ""},
      {"HEUTHES-BASET", "PHEUTHES", W::kHeuthes, kVariantNone, "imp", false, kNoConversion, ""},
      {"BASET-POBORY", "PHEUTHPOB", W::kHeuthesDebits, kVariantNone, "txt", false, kNoConversion, ""},
      {"MTMS-CITIBANK", "PMTMSCITI", W::kMtmsCiti, kVariantNone, "imp", false, kNoConversion, ""},
      {"Minibank-WBK", "PMINIBANK", W::kMinibank, kVariantNone, "unl", false, kNoConversion, ""},
      {"Minibank-IBAN", "PMINI_IBAN", W::kMinibankIban, kVariantNone, "unl", false, kNoConversion, ""},
      {"Minibank-UNI", "PMINI_IBAN", W::kMinibankIban, kVariantUni, "uni", false, kNoConversion, ""},
      {"NetBank", "PNETBANK", W::kNetBank, kVariantNone, "txt", true, kWindows1250, ""},
      {"GONIEC", "PGONIEC", W::kGoniec, kVariantNone, "txt", false, kWindows1250, ""},
      {"DefCOM2000 ", "DEFCOM2", W::kDefCom, kVariantNone, "txt", false, kNoConversion, ""},
      {"PKOBP-lista", "PPKOBPLI", W::kPkoBpList, kVariantNone, "txt", false, kNoConversion, ""},
      {"BETA", "PRZELMTC", W::kMulticash, kVariantBeta, "PLI", true, kNoConversion, ""},
      {"BREBANK", "PRZELMTC", W::kMulticash, kVariantBre, "BRE", true, kNoConversion, ""},
      {"InterBRESOK", "PRZELBREMC", W::kInterBre, kVariantNone, "BRE", false, kNoConversion, ""},
      {"TERMIT", "TERMIT", W::kTermit, kVariantNone, "TXT", false, kWindows1250, "ZLECIMP"},
      {"INTEGRUM", "INTEGRUM", W::kIntegrum, kVariantNone, "CSV", false, kNoConversion, ""},
      {"INTEGRUM-bez PL", "INTEGRUM", W::kIntegrum, kVariantNoQuotes | kVariantPlain, "CSV", false, kPlain, ""},
      {"KB24", "KREDYTBANK", W::kKb24, kVariantNone, "CSV", false, kWindows1250, ""},
      {"MC-bez PL", "PRZELMTC", W::kMulticash, kVariantPlain, "PLI", true, kPlain, ""},
      {pkobp.c_str(), "PKOBPPLACE", W::kPkoBpPayroll, kVariantNone, "001", false, kNoConversion, ""},
      {"DeutscheBank", "DEUTSCHEB", W::kDeutscheBank, kVariantNone, "xml", true, kIso88592, ""},
      {"Qor Druk", "QOREKSPORT", W::kQorForms, kVariantNone, "", false, kNoConversion, ""},
  };
}

// Compares the lengths first, then each byte with toupper. The unsigned char cast keeps code page
// 852 bytes above 127 out of toupper's undefined negative range.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// This two-item array {standard, directory} is the value form that the bank map stores for every
// key.
xb::Value Pair(const char* standard, const char* dir) {
  return xb::Value::FromItems({xb::Value(standard), xb::Value(dir)});
}

// The map holds this single kNoBank entry when it has no real banks, so it is never empty.
xb::Value Placeholder() {
  xb::Value d = util::DictNew();
  util::DictPut(d, xb::Value(kNoBank), Pair(kNoStandard, ""));
  return d;
}

// True only when the map has exactly one entry and that entry's key is kNoBank.
bool IsPlaceholderOnly(const xb::Value& map) {
  return map.Len() == 1 && util::DictFind(map, xb::Value(kNoBank)) == 1;
}

// The {standard, directory} of a stored value; an older file holds the
// standard name alone.
xb::Value NormalValue(const xb::Value& v) {
  if (v.IsText()) return xb::Value::FromItems({v, xb::Value("")});
  return v;
}

// A null pointer or a non-text value both give "".
std::string TextOf(const xb::Value* v) { return v && v->IsText() ? v->AsText() : std::string(); }

}  // namespace

// Built on the first call and kept for the life of the program. FindBankStandard hands out
// pointers into this vector.
const std::vector<BankExportStandard>& BankExportStandards() {
  static const std::vector<BankExportStandard> table = MakeTable();
  return table;
}

std::vector<std::string> BankStandardNames() {
  std::vector<std::string> names;
  for (const auto& row : BankExportStandards()) names.emplace_back(row.name);
  return names;
}

// Matches by prefix, ignoring case, and returns the first row in table order that matches. For
// example, "mc" cuts each name to 2 characters and matches only "MC-bez PL". A stored "DefCOM2000"
// finds the row named "DefCOM2000 " with its trailing space. A query longer than a name never
// matches that name, because the lengths differ.
const BankExportStandard* FindBankStandard(const std::string& standard) {
  if (standard.empty()) return nullptr;
  for (const auto& row : BankExportStandards()) {
    std::string name = std::string(row.name).substr(0, standard.size());
    if (SameIgnoringCase(name, standard)) return &row;
  }
  return nullptr;
}

// Every Bank* function and the registered functions share this one dictionary. It stays empty
// until BankInit runs.
xb::Value& BankStandardMap() {
  static xb::Value map = util::DictNew();
  return map;
}

// A failed read, a non-array or an empty array gives the placeholder map. Otherwise the array read
// from the file becomes the map. Each two-item entry's value is normalised to {standard, dir}, and
// entries of any other shape are kept exactly as read.
void BankInit() {
  xb::Value read;
  xb::Value& map = BankStandardMap();
  if (!util::ReadArray(kBankStandardFile, &read) || !read.IsArray() || read.Len() == 0) {
    map = Placeholder();
    return;
  }
  for (size_t i = 1; i <= read.Len(); ++i) {
    xb::Value* pair = read.At(i);
    if (pair && pair->IsArray() && pair->Len() == 2) *pair->At(2) = NormalValue(*pair->At(2));
  }
  map = read;
}

// Returns the first item of the bank's {standard, dir} value. It returns nil when the bank is
// absent or its value is not an array.
xb::Value BankScan(const std::string& bank) {
  xb::Value v = util::DictScan(BankStandardMap(), xb::Value(bank));
  if (!v.IsArray()) return xb::Value();
  return v.Len() >= 1 ? *v.At(1) : xb::Value();
}

// Does the same as BankScan but returns the second item, the directory.
xb::Value BankPathScan(const std::string& bank) {
  xb::Value v = util::DictScan(BankStandardMap(), xb::Value(bank));
  if (!v.IsArray()) return xb::Value();
  return v.Len() >= 2 ? *v.At(2) : xb::Value();
}

// kNoBank never yields a row, even though the placeholder maps it to kNoStandard.
const BankExportStandard* BankStandardOf(const std::string& bank) {
  if (bank == kNoBank) return nullptr;
  xb::Value s = BankScan(bank);
  return s.IsText() ? FindBankStandard(s.AsText()) : nullptr;
}

// The first real bank stored drops the placeholder, so the placeholder and real banks never sit
// side by side. Storing kNoBank itself leaves it in place.
xb::Value BankPut(const std::string& bank, const xb::Value& standard_and_dir) {
  xb::Value& map = BankStandardMap();
  if (IsPlaceholderOnly(map) && bank != kNoBank) util::DictRemove(map, xb::Value(kNoBank));
  return util::DictPut(map, xb::Value(bank), standard_and_dir);
}

// Removing the last entry puts the placeholder back, which keeps the "never empty" rule.
xb::Value BankRemove(const std::string& bank) {
  xb::Value& map = BankStandardMap();
  xb::Value removed = util::DictRemove(map, xb::Value(bank));
  if (map.Len() == 0) map = Placeholder();
  return removed;
}

bool BankWrite() { return util::WriteArray(kBankStandardFile, BankStandardMap()); }

// True when element 4 of any transfer begins with the first six characters of any mapped bank key.
// For example, the key "10201234" is cut to "102012". Empty keys and kNoBank are skipped, so a map
// holding only the placeholder always gives false.
bool IsConvertible(const xb::Value& transfers) {
  const xb::Value& map = BankStandardMap();
  if (!transfers.IsArray()) return false;
  for (size_t p = 1; p <= map.Len(); ++p) {
    const xb::Value* pair = map.At(p);
    if (!pair || !pair->IsArray() || pair->Len() != 2) continue;
    std::string bank = TextOf(pair->At(1));
    if (bank.empty() || bank == kNoBank) continue;
    bank = bank.substr(0, 6);
    for (size_t t = 1; t <= transfers.Len(); ++t) {
      const xb::Value* tr = transfers.At(t);
      if (!tr || !tr->IsArray()) continue;
      // Calling compare(0, n, ...) on a shorter or empty text does not throw; it just reports a
      // mismatch.
      if (TextOf(tr->At(4)).compare(0, bank.size(), bank) == 0) return true;
    }
  }
  return false;
}

namespace {

// A non-text argument becomes "".
std::string Bank(const xb::Value& v) { return v.IsText() ? v.AsText() : std::string(); }

// The switches a row's writer is called with after the count.
std::vector<xb::Value> WriterSwitches(const BankExportStandard& row) {
  auto on = [&row](int v) { return xb::Value((row.variant & v) != 0); };
  switch (row.writer) {
    case BankWriter::kMulticash: return {on(kVariantBeta), on(kVariantBre), on(kVariantPlain), on(kVariantPl)};
    case BankWriter::kVideoTel: return {on(kVariantMilleNet)};
    case BankWriter::kMinibankIban: return {xb::Value((row.variant & kVariantUni) ? "uni" : "")};
    case BankWriter::kIntegrum: return {on(kVariantNoQuotes)};
    default: return {};
  }
}

// ABANKBLSCAN: a block that calls the row's writer by name with the
// arguments it is given (transfers, @count, collective mode, attachment definition).
xb::Value ABANKBLSCAN(xb::Args& a) {
  // Returns nil when the bank has no standard.
  const BankExportStandard* row = BankStandardOf(Bank(a[0]));
  if (!row) return xb::Value();
  std::string fn = row->function;
  std::vector<xb::Value> switches = WriterSwitches(*row);
  bool forms = row->writer == BankWriter::kQorForms;
  // The function name, switches and forms flag are captured by value. Whether the writer function
  // exists is checked each time the block runs, not when it is made.
  return xb::Value(xb::MakeNativeBlock([fn, switches, forms](xb::Args& args) {
    // A writer this program does not carry writes nothing.
    if (!xb::FindFunction(fn)) return xb::Value(false);
    // Forms output gets the caller's arguments unchanged.
    if (forms) return xb::CallFunction(fn, args);
    // The bank writers take (transfers, @count) and the switches of their row.
    xb::ArgList list;
    list.Add(args[0]);
    xb::Value count(0);
    // A count passed by reference is filled in for the caller. Otherwise the writer gets a local
    // count that lives until CallFunction returns. Arguments after the second are not passed to
    // bank writers.
    if (args.ByRef(1)) list.AddRef(args.Ref(1));
    else list.AddRef(&count);
    for (const auto& v : switches) list.Add(v);
    xb::Args view = list.View();
    return xb::CallFunction(fn, view);
  }));
}

// Returns the standard names in table order.
xb::Value APODPCNV(xb::Args&) {
  std::vector<xb::Value> items;
  for (const auto& n : BankStandardNames()) items.emplace_back(n);
  return xb::Value::FromItems(std::move(items));
}

const xb::FunctionRegistrar kRegistrar(
    {{"ABANKINIT", [](xb::Args&) { BankInit(); return xb::Value(); }},
     {"ABANKSCAN", [](xb::Args& a) { return BankScan(Bank(a[0])); }},
     {"ABANKBLSCAN", ABANKBLSCAN},
     {"ABANKPATHSCAN", [](xb::Args& a) { return BankPathScan(Bank(a[0])); }},
     {"ABANKPUT", [](xb::Args& a) { return BankPut(Bank(a[0]), a[1]); }},
     {"ABANKREMOVE", [](xb::Args& a) { return BankRemove(Bank(a[0])); }},
     {"ABANKWRITE", [](xb::Args&) { return xb::Value(BankWrite()); }},
     {"ISCONVER", [](xb::Args& a) { return xb::Value(IsConvertible(a[0])); }},
     {"APODPCNV", APODPCNV}},
    /*system=*/true);

}  // namespace
}  // namespace qor
