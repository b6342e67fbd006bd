// The export of transfer lists to bank files: the file form, the writers of
// the bank formats (by name, as the bank-standard rows call them) and the
// export of a whole list, one file per payer.
#pragma once

#include <string>

#include "finance/bank_standards.h"
#include "xbase/value.h"

namespace qor {

// The file form of a writer (OTWZBEL).
struct BankFileRequest {
  std::string name;       // "" for the time-stamped default
  std::string extension;
  std::string directory;
  bool extension_editable = true;
  bool append_offered = false;
};
// Asks for the file; an existing one is erased ("Kasowanie") or appended to
// ("Dopisanie", when offered). False when the user gives up or the file is in
// the way; *file is the stored path, *append whether it is appended to.
bool AskBankFile(const BankFileRequest& req, std::string* file, bool* append);
// The default name of a bank file: the month's letter, the day, hour and
// minute in two digits each and the tens digit of the seconds.
std::string DefaultBankFileName(xb::DayNumber day, double seconds);

// What a writer writes and how.
struct BankWriterCall {
  BankWriter writer = BankWriter::kMulticash;
  int variant = kVariantNone;
  std::string extension;
  bool append_offered = false;
  int code_page_row = 0;
  std::string default_name;
};
// Asks for the file and writes the transfers: the number written, -1 when
// nothing was written (the user gave up, or the write failed and was taken back).
int ExportBankFile(const BankWriterCall& call, const xb::Value& transfers);

// The customer (KLIENT) of the open customer table whose bank account has the
// digits of the account; "" when the table is not open or none has it. The
// table's order and record are put back.
std::string CustomerOfAccount(const std::string& account);

// PRZTOFILE: normalises the transfers and exports each run of one payer bank
// and account to its bank's file; shows and answers the total count.
int ExportTransfers(xb::Value transfers, const xb::Value& collective, const xb::Value& attachment);

}  // namespace qor
