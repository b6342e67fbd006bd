// The payment tables the document routines work on: their catalogue codes
// (also their work areas), aliases, the index orders used here, and the keys
// built for them.
#pragma once

#include <string>

#include "xbase/functions.h"
#include "xbase/value.h"

namespace qor::fin {

inline constexpr int kDeskTable = 58;          // KA: cash desks and bank accounts
inline constexpr int kIdTable = 64;            // IDOBR: issued identifiers
inline constexpr int kDocTable = 65;           // DOBR: financial documents
inline constexpr int kLinkTable = 66;          // DZAP: payment links
inline constexpr int kReportTable = 67;        // RKASOWY: cash and bank reports
inline constexpr int kPostingTable = 69;       // DEKR: postings
inline constexpr const char* kDeskAlias = "KA";
inline constexpr const char* kIdAlias = "IDOBR";
inline constexpr const char* kDocAlias = "DOBR";
inline constexpr const char* kLinkAlias = "DZAP";
inline constexpr const char* kReportAlias = "RKASOWY";
inline constexpr const char* kPostingAlias = "DEKR";
// Shared opening for the tables these routines open themselves.
inline constexpr const char* kSharedMode = "H";

// DOBR orders.
inline constexpr int kDocById = 1;            // DOKID
inline constexpr int kDocByReportPos = 4;     // year + IDENT + STR(RAPORTLP,5), cash kinds
inline constexpr int kDocByDeskYearPos = 7;   // desk + year + number + STR(RAPORTLP,5), cash kinds
// RKASOWY orders.
inline constexpr int kReportByYearIdent = 1;  // year + IDENT
inline constexpr int kReportByYearDeskDate = 2;  // year + desk + DTOS(ODDATY)
inline constexpr int kReportByDeskYearNumber = 4;  // desk + year + number

inline constexpr size_t kDeskCodeSize = 3;

// LEFT(DTOS(day), 4) and DTOS(day).
std::string YearText(xb::DayNumber day);
std::string Dtos(xb::DayNumber day);
// A desk code cut or padded to three characters.
std::string DeskCode(const std::string& desk);
// A report identifier's desk and number parts.
inline std::string DeskOf(const std::string& ident) { return ident.substr(0, kDeskCodeSize); }
inline std::string NumberOf(const std::string& ident) {
  return ident.size() > kDeskCodeSize ? ident.substr(kDeskCodeSize) : std::string();
}

// The session user's number (USER_STR), "" while nobody is logged in.
std::string SessionUserNumber();
// Calls a function of another subsystem by name when it is there; NIL when not.
using xb::CallIfThere;

}  // namespace qor::fin
