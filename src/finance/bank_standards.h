// Bank standards: the table of bank export formats (one row a format, kept
// as data) and the map from a bank number (the first six characters of a
// payer account) to the format used for that bank's files and the directory
// its files are proposed in, kept in STDBANK.CFG.
#pragma once

#include <string>
#include <vector>

#include "xbase/value.h"

namespace qor {

// The writers of the bank files; several rows share one with a variant.
enum class BankWriter {
  kZorba, kMulticash, kSoloCorporate, kNovum, kBgzList, kVideoTel, kHeuthes, kHeuthesDebits,
  kMtmsCiti, kMinibank, kMinibankIban, kNetBank, kGoniec, kDefCom, kPkoBpList, kInterBre,
  kTermit, kIntegrum, kKb24, kPkoBpPayroll, kDeutscheBank, kQorForms,
  kHc,  // PRZELHC, a Multicash-like layout of no row
};

// Variant switches of the writers that serve several rows.
enum BankVariant : int {
  kVariantNone = 0,
  kVariantPl = 1,          // "PL" before both account numbers
  kVariantBeta = 2,        // payer account without its first two characters
  kVariantBre = 4,         // extension "BRE"
  kVariantPlain = 8,       // without diacritics
  kVariantMilleNet = 16,   // operation code 1 instead of 75
  kVariantUni = 32,        // Minibank UNI layout
  kVariantNoQuotes = 64,   // double quotes removed
};

struct BankExportStandard {
  const char* name;          // code page 852 bytes
  const char* function;      // the writer's name in the runtime
  BankWriter writer;
  int variant;
  const char* extension;     // default extension
  bool append_offered;       // "Dopisanie" offered for an existing file
  int code_page_row;         // util::CodePageRow of the file's text
  const char* default_name;  // "" for the time-stamped default
};

// Row 3's name. Other programs' STDBANK.CFG hold it as written there, so a
// stored name is compared with the row names without regard to case.
inline constexpr const char* kMultiCashPl = "MultiCashPL";

// The 29 rows in the order the settings editor lists them.
const std::vector<BankExportStandard>& BankExportStandards();
// APODPCNV: the 29 names in table order.
std::vector<std::string> BankStandardNames();
// The first row whose name begins with the standard name (compared over the
// standard name's length, without regard to case); nullptr for none or "".
const BankExportStandard* FindBankStandard(const std::string& standard);

// The map. Its placeholder pair stands alone in an otherwise empty map.
inline constexpr const char* kNoBank = "Bez   ";
inline constexpr const char* kNoStandard = "konwersji";
inline constexpr const char* kBankStandardFile = "\\ZQ\\INSTAL\\STDBANK.CFG";

// ABANKINIT: loads the map; a file that cannot be read gives the placeholder
// alone (and is left as it is until the map is written).
void BankInit();
// The map itself (a PairDict of {bank, {standard, directory}}).
xb::Value& BankStandardMap();
// ABANKSCAN, ABANKPATHSCAN: NIL when the bank has no pair.
xb::Value BankScan(const std::string& bank);
xb::Value BankPathScan(const std::string& bank);
// ABANKBLSCAN as a row of the table; nullptr when the bank has none.
const BankExportStandard* BankStandardOf(const std::string& bank);
// ABANKPUT, ABANKREMOVE: the replaced or removed pair, or NIL.
xb::Value BankPut(const std::string& bank, const xb::Value& standard_and_dir);
xb::Value BankRemove(const std::string& bank);
// ABANKWRITE
bool BankWrite();
// ABANKEWID: the editor of the map ("Standardy konwersji"); Enter saves it.
void BankEditor();
// ISCONVER: some transfer's payer account begins with a stored bank number.
bool IsConvertible(const xb::Value& transfers);

}  // namespace qor
