// Bank transfer orders: the list of orders a program hands over
// (TransferRecord), sorted and offered in the print dialog, printed on the
// user's own transfer form or as built-in four-copy forms (optionally one
// collective order with its attachment list), or exported to a bank file
// through the bank standard of the payer's bank (PRZTOFILE, by name). Also
// the edit dialog of one order with its title editor and account picker,
// the rights check on a cash register or bank account, the amount text with
// a decimal comma and the search of an account number in a free text.
//
// Every text is code page 852 bytes.
//
// Registered: PRZZAPIS, PRZWHERE, PRZDRUK, PRZDRUKINT, FILL, PREPSERIAL,
// PRZDRUKPRZ, PRZDRUKZAL, PRZLINE, PRZEKSPORT, PREPPRZ, PREPELPRZ,
// LONG2SHORT, PRZODCZYT, ARRTOPRZ, SPRSLOWNIE, TRANSFDEC, ALLOWKAMOD,
// LISTARACHB, SEEKACCOUNT; the dialogs (transfer_dialogs.cpp): PPMODIFY,
// TRESCMODIFY, RACHUNEK, PODPNAZWA.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace qor {

// TransferRecord: a positional array of 12 elements.
enum TransferElement : size_t {
  kTrPayerBank = 1,      // two 30-character lines joined
  kTrPayerName = 2,      // four 30-character lines joined
  kTrPayerAddress = 3,   // two lines
  kTrPayerAccount = 4,   // two lines; its first six characters name the bank
  kTrPayeeBank = 5,
  kTrPayeeName = 6,
  kTrPayeeAddress = 7,
  kTrPayeeAccount = 8,
  kTrAmount = 9,         // number, in złoty
  kTrTitle = 10,         // the eight title lines, each trimmed and followed by a blank
  kTrDate = 11,
  kTrSpare = 12,         // not set
};
inline constexpr size_t kTransferSize = 12;

// The print options passed from PRZZAPIS down unchanged.
struct TransferOptions {
  bool collective = false;   // mode 1
  std::string picture;       // amount picture
  bool in_words = false;
  bool decimal_comma = false;
  bool address = false;
  xb::Value attachment;      // {layout, titles, line block, title of the collective order}
};
// The options from the xBase arguments (mode, picture, in words, decimal
// comma, address, attachment definition) starting at args[first].
TransferOptions OptionsFrom(const xb::Value* args, size_t count);

// The element of a transfer as text ("" when not a text).
std::string TransferText(const xb::Value& transfer, size_t element);
double TransferAmount(const xb::Value& transfer);

// SEEKACCOUNT: the longest run of digits and "-" (the first of equally long
// ones) and the text around it joined by a blank; both "" without a run.
struct FoundAccount {
  std::string account;
  std::string rest;
};
FoundAccount SeekAccount(std::string_view text);

// TRANSFDEC: the amount under the picture; with the decimal comma the
// thousands points and the decimal comma change places (1,234.56 becomes
// 1.234,56).
std::string TransfDec(double amount, const std::string& picture, bool decimal_comma);

// The text wrapped at word boundaries into lines of the given widths, one
// wrapping from line to line (a word never repeats or goes missing between
// lines of different widths); at most widths.size() lines, not padded.
std::vector<std::string> WrapLines(std::string_view text, const std::vector<int>& widths);
// LONG2SHORT: the first n lines of the text wrapped at width.
std::vector<std::string> Long2Short(std::string_view text, int width, int n);

// PREPELPRZ / PREPPRZ: every element but the amount and the date with its
// runs of blanks made one and trimmed, in place.
void PrepTransfer(xb::Value& transfer);
void PrepTransfers(xb::Value& transfers);

// FILL: one built-in 65-column form appended to the 31 page lines.
void FillForm(std::vector<std::string>& lines, const xb::Value& transfer, const std::string& letter,
              const TransferOptions& o);
inline constexpr int kPageLines = 31;
inline constexpr int kFormWidth = 65;

// PREPSERIAL: the collective order put in front of the list.
void PrepSerial(xb::Value& transfers, const xb::Value& attachment);

// ARRTOPRZ: the record from the arrays of the edit dialog.
xb::Value ArrToPrz(const xb::Value& payer_names, const xb::Value& payer_banks, const xb::Value& payee_names,
                   const xb::Value& payee_banks, const xb::Value& amount, const xb::Value& title_lines,
                   const xb::Value& date);

// SPRSLOWNIE: the amount in words wrapped into the two lines of 50 (padded).
void SprSlownie(xb::Value& two_lines, double amount);

// ALLOWKAMOD: whether the session user may work on the cash register or bank
// account of the code (KA positioned on it); *message says why not.
bool AllowKaMod(const std::string& code, std::string* message);

// LISTARACHB: {display lines, account numbers, bank names} of the bank
// accounts the user may work on.
xb::Value ListaRachB();

// PRZZAPIS and the print road.
bool PrzZapis(xb::Value transfers, const TransferOptions& o, const xb::Value& sort_block);
bool PrzWhere(xb::Value& transfers, const TransferOptions& o);
void PrzDruk(const xb::Value& transfers, const TransferOptions& o);
bool PrzDrukInt(const xb::Value& transfers, const TransferOptions& o, const std::string& form);
void PrzDrukPrz(const std::vector<std::string>& lines);
void PrzDrukZal(const xb::Value& transfers, const std::string& picture, bool decimal_comma,
                const xb::Value& attachment);
// PRZEKSPORT: the bank files through PRZTOFILE (by name).
bool PrzEksport(const xb::Value& transfers, bool collective, const xb::Value& attachment);

// The dialogs (transfer_dialogs.cpp). RACHUNEK: on the own side, for a pick
// (not a default), the user's bank accounts offered; a choice fills the two
// bank and two account fields from first_bank on. PODPNAZWA: the name lines
// and the four bank lines from the current customer record (KL), their
// fields shown again; answers the first name line. TRESCMODIFY: the title
// lines edited, or a copy of them as they were when not accepted.
bool Rachunek(bool is_default, bool own_side, const xb::Value& fields, size_t first_bank);
std::string PodpNazwa(xb::Value& names, xb::Value& banks, const xb::Value& fields, size_t first_bank,
                      size_t first_name);
xb::Value TrescModify(const xb::Value& lines);

// The runs of consecutive transfers with the same text of the given
// elements, as lists of their positions (1-based).
std::vector<xb::Value> RunsBy(const xb::Value& transfers, std::initializer_list<size_t> elements);

}  // namespace qor
