// Bank export files: a list of transfer orders written in the layout of the
// payer's bank, and the text functions the layouts share. Texts are code
// page 852 inside; a file's text is changed to its row's code page only as
// it is written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "finance/bank_standards.h"
#include "xbase/value.h"

namespace qor {

// One transfer order (the positional TransferRecord, elements 1-11).
struct Transfer {
  std::string payer_bank, payer_name, payer_address, payer_account;
  std::string payee_bank, payee_name, payee_address, payee_account;
  double amount = 0;
  xb::DayNumber date = 0;
  std::string title;
};
Transfer TransferFrom(const xb::Value& record);

// The content of a bank file: its lines (each written with CR LF after it),
// the bytes after the last line, and the number of transfers it holds.
struct BankFileText {
  std::vector<std::string> lines;
  std::string tail;
  int count = 0;
};

// What a layout takes from outside the list: the program's version text,
// the time of the export, and the customer symbol of a payee account
// ("" when no customer has it).
struct BankFileContext {
  std::string version;
  xb::DayNumber today = 0;
  double seconds = 0;
  std::function<std::string(const std::string& account)> customer_of_account;
};

// The lines of the writer's layout; false for a layout not laid out here.
bool BankFileLines(BankWriter writer, int variant, const std::vector<Transfer>& transfers,
                   const BankFileContext& context, BankFileText* out);
inline bool BankFileLines(const BankExportStandard& row, const std::vector<Transfer>& transfers, BankFileText* out) {
  return BankFileLines(row.writer, row.variant, transfers, BankFileContext{}, out);
}

// Writes the text to the file (appended at its end when append is set) in
// the row's code page. A failed write takes back everything this call
// wrote: a created file is removed, an appended one is cut back to its
// former length. *message gets the text for the user on failure.
bool WriteBankFile(const std::string& stored_path, bool append, int code_page_row, const BankFileText& text,
                   std::string* message);

// DZIELKONTO: {bank number, check digits, account part, last part, ""}.
std::vector<std::string> SplitAccount(const std::string& account);
// CKONTMI: control number of a Minibank line.
double MinibankControl(const std::vector<xb::Value>& values);

// USZY2, USZYKAS, USZYPRZEC, KASPRZEC, TYTNETA, TYTNETB, BEZ.
std::string DoubleQuotes(const std::string& s);
std::string ReplaceQuotes(const std::string& s, const std::string& replacement = "");
std::string SplitCommas(const std::string& s);
std::string RemoveCommas(const std::string& s);
std::string NetBankNameText(const std::string& s, const std::string& replacement);
std::string NetBankTitleText(const std::string& s);
std::string RemoveChar(const std::string& s, char c);

}  // namespace qor
