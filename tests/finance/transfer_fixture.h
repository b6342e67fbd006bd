// Transfer orders for tests: valid NRB account numbers whose check digits
// are computed here (ISO 7064 mod 97-10 over "PL" + the account; the eighth
// digit of the bank number by the weights 3, 9, 7, 1, 3, 9, 7) and
// TransferRecord arrays built from UTF-8 texts.
#pragma once

#include <string>

#include "finance/transfers.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/value.h"

namespace qor::testing {

// The bank number of 8 digits from its first 7.
inline std::string BankNumber(const std::string& seven) {
  static const int w[7] = {3, 9, 7, 1, 3, 9, 7};
  int sum = 0;
  for (int i = 0; i < 7; ++i) sum += w[i] * (seven[static_cast<size_t>(i)] - '0');
  return seven + std::to_string((10 - sum % 10) % 10);
}

// The 26 digits: check digits, the bank number (8) and the 16 digits of the account.
inline std::string Nrb(const std::string& bank7, const std::string& sixteen) {
  std::string bban = BankNumber(bank7) + sixteen;
  // "PL" = 25 21, moved behind with "00" in place of the check digits.
  std::string digits = bban + "252100";
  int mod = 0;
  for (char c : digits) mod = (mod * 10 + (c - '0')) % 97;
  int check = 98 - mod;
  return (check < 10 ? "0" : "") + std::to_string(check) + bban;
}

// Whether 26 digits (blanks ignored) pass both checks.
inline bool NrbValid(const std::string& text) {
  std::string d;
  for (char c : text)
    if (c != ' ') d += c;
  if (d.size() != 26) return false;
  std::string moved = d.substr(2) + "2521" + d.substr(0, 2);
  int mod = 0;
  for (char c : moved) mod = (mod * 10 + (c - '0')) % 97;
  return mod == 1 && BankNumber(d.substr(2, 7)) == d.substr(2, 8);
}

// "cc bbbb bbbb ssss ssss ssss ssss" of an NRB.
inline std::string Grouped(const std::string& nrb) {
  std::string g = nrb.substr(0, 2);
  for (size_t i = 2; i < nrb.size(); i += 4) g += " " + nrb.substr(i, 4);
  return g;
}

struct TransferText {
  const char* payer_bank;
  const char* payer_name;
  const char* payer_address;
  std::string payer_account;
  const char* payee_bank;
  const char* payee_name;
  const char* payee_address;
  std::string payee_account;
  double amount;
  const char* title;
};

inline xb::Value Transfer(const TransferText& t, xb::DayNumber day = xb::DayFromDate(2026, 1, 5)) {
  auto c = [](const char* s) { return xb::Value(xb::Cp852(s)); };
  xb::Value r = xb::Value::NewArray(kTransferSize);
  xb::Array* a = r.AsArray();
  a->items[kTrPayerBank - 1] = c(t.payer_bank);
  a->items[kTrPayerName - 1] = c(t.payer_name);
  a->items[kTrPayerAddress - 1] = c(t.payer_address);
  a->items[kTrPayerAccount - 1] = xb::Value(t.payer_account);
  a->items[kTrPayeeBank - 1] = c(t.payee_bank);
  a->items[kTrPayeeName - 1] = c(t.payee_name);
  a->items[kTrPayeeAddress - 1] = c(t.payee_address);
  a->items[kTrPayeeAccount - 1] = xb::Value(t.payee_account);
  a->items[kTrAmount - 1] = xb::Value(t.amount);
  a->items[kTrTitle - 1] = c(t.title);
  a->items[kTrDate - 1] = xb::Value::Date(day);
  return r;
}

}  // namespace qor::testing
