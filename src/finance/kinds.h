// Document kinds and their sides. A kind is a two-letter code tested as a
// part of a dot-separated list with the substring test of the runtime's `$`,
// so "PWBM" in the debit list makes "BM" a debit kind and "PMBW" in the credit
// list makes "BW" a credit kind. The user-defined kinds of DEROD (245) join
// the lists once INITDRDLIST has read them.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// The lists as the documents' routines test them.
inline constexpr const char* kCashKinds = "KP.KW.PP.PO.IP.IW.PW.PM";
inline constexpr const char* kInvoiceKinds = "FU.FO.FA.DO.KF.KD.FW.FP.RF.RD.PF.PD";
inline constexpr const char* kNoteKinds = "NW.NO";

// kind $ list; an empty kind is in no list.
bool KindIn(const std::string& kind, const std::string& list);
bool IsCashKind(const std::string& kind);

// The user kinds: all, those whose STRONA is not "W" (debit), those whose
// STRONA is "W" (credit); each a text of codes followed by ".".
struct UserKinds {
  std::string all, debit, credit;
};
const UserKinds& CurrentUserKinds();
// INITDRDLIST: reads DEROD (opened with mode "A" when it is not open).
void InitUserKinds();
// The lists set directly (tests, and callers that read DEROD themselves).
void SetUserKinds(UserKinds kinds);

// DO_STRONA: true (debit) or false (credit) by kind and the amount's sign;
// NIL for a kind in neither list.
xb::Value DocumentSide(const std::string& kind, double amount);
// DO_RSTRONA and DO_AKTSTRONA: side by kind only; NIL for an unknown kind.
xb::Value SideByKind(const std::string& kind);
xb::Value ActiveSide(const std::string& kind, bool bank);
// DZ_SIGN: 1 when exactly one holds: the sides differ, the amounts differ in
// sign (0 counts as positive); else -1.
int PaymentSign(const std::string& kind1, double amount1, const std::string& kind2, double amount2);
// UST_RODZ: "N" for a cash document paying an invoice or a note (either
// order), else "K".
std::string LinkKind(const std::string& kind1, const std::string& kind2);

}  // namespace qor
