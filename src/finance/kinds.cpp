// Document kinds, their sides and the user-defined kinds.
#include "finance/kinds.h"

#include "finance/areas_guard.h"
#include "xbase/functions.h"

namespace qor {
namespace {

// Catalogue code of the user-defined kinds table, opened read-only in mode "A" by InitUserKinds.
constexpr int kUserKindsTable = 245;  // DEROD
constexpr const char* kUserKindsAlias = "DEROD";
// A DEROD row whose STRONA equals this mark goes on the credit list; any other STRONA value puts
// it on the debit list.
constexpr const char* kCreditMark = "W";

// Kind lists are texts of codes separated by dots. KindIn matches them by substring search, so a
// kind counts as listed wherever its text appears.
constexpr const char* kDebitList = "FU.FO.DO.KD.KP.IP.PO.NO.AM.BM.FP.RF.PD.PWBM";
constexpr const char* kCreditList = "FA.KF.KW.IW.PP.NW.AW.BW.FW.RD.PF.PMBW";
constexpr const char* kKindCreditList = "FA.KF.KW.IW.PP.NW.AW.BW.FW.RD.PF.PM";
constexpr const char* kKindDebitList = "FU.FO.DO.KD.KP.IP.PO.NO.AM.BM.FP.RF.PD.PW";
constexpr const char* kActiveCreditList = "FA.KF.KW.IW.PP.NW.FW.RD";
constexpr const char* kActiveDebitList = "FU.FO.DO.KD.KP.IP.PO.NO.FP.RF";
// Appended straight after an active list only when ActiveSide is asked about a bank, so BW and BM
// then match by substring.
constexpr const char* kBankKinds = ";BW;BM";

// Shared by every reader in this file. It stays empty until InitUserKinds or SetUserKinds fills
// it.
UserKinds& Kinds() {
  static UserKinds k;
  return k;
}

}  // namespace

// An empty kind never matches; without the check, find("") would return 0 and every list would
// match.
bool KindIn(const std::string& kind, const std::string& list) {
  return !kind.empty() && list.find(kind) != std::string::npos;
}

bool IsCashKind(const std::string& kind) { return KindIn(kind, kCashKinds); }

const UserKinds& CurrentUserKinds() { return Kinds(); }

void SetUserKinds(UserKinds kinds) { Kinds() = std::move(kinds); }

// Reads every DEROD row and skips blank kinds. The lists are built in a local object and swapped
// in only after the whole table has been read, so a table that cannot be opened leaves the
// previous lists in place.
void InitUserKinds() {
  fin::SelectedAreaKeeper keep;
  fin::TableUse derod(kUserKindsTable, kUserKindsAlias, "A");
  if (!derod.ok()) return;
  UserKinds k;
  xb::WorkArea& a = derod.area();
  for (a.GoTop(); !a.Eof(); a.Skip(1)) {
    std::string kind = fin::TextField(a, "RODZAJ");
    if (fin::AllTrim(kind).empty()) continue;
    k.all += kind + ".";
    (fin::TextField(a, "STRONA") == kCreditMark ? k.credit : k.debit) += kind + ".";
  }
  Kinds() = std::move(k);
}

// Debit is tested before credit. Example: "KW" is only on the credit list, so -10 gives true and
// 10 gives false; a kind on neither list gives NIL.
xb::Value DocumentSide(const std::string& kind, double amount) {
  bool debit = KindIn(kind, std::string(kDebitList) + "." + Kinds().debit);
  bool credit = KindIn(kind, std::string(kCreditList) + "." + Kinds().credit);
  if (amount >= 0) {
    if (debit) return xb::Value(true);
    if (credit) return xb::Value(false);
  } else {
    if (credit) return xb::Value(true);
    if (debit) return xb::Value(false);
  }
  return xb::Value();
}

xb::Value SideByKind(const std::string& kind) {
  if (KindIn(kind, std::string(kKindCreditList) + "." + Kinds().credit)) return xb::Value(true);
  if (KindIn(kind, std::string(kKindDebitList) + "." + Kinds().debit)) return xb::Value(false);
  return xb::Value();
}

xb::Value ActiveSide(const std::string& kind, bool bank) {
  std::string extra = bank ? kBankKinds : "";
  if (KindIn(kind, kActiveCreditList + extra + "." + Kinds().credit)) return xb::Value(true);
  if (KindIn(kind, kActiveDebitList + extra + "." + Kinds().debit)) return xb::Value(false);
  return xb::Value();
}

// Returns 1 when exactly one of the two tests holds. Example: FA 100 gives false and KP 100 gives
// true, so the sides differ while the signs agree, and the result is 1.
int PaymentSign(const std::string& kind1, double amount1, const std::string& kind2, double amount2) {
  bool sides_differ = !DocumentSide(kind1, amount1).ExactlyEquals(DocumentSide(kind2, amount2));
  bool signs_differ = (amount1 >= 0) != (amount2 >= 0);
  return sides_differ != signs_differ ? 1 : -1;
}

// The argument order does not matter. "N" means a cash kind paired with an invoice or note kind.
std::string LinkKind(const std::string& kind1, const std::string& kind2) {
  std::string paid = std::string(kInvoiceKinds) + "." + kNoteKinds;
  if ((IsCashKind(kind1) && KindIn(kind2, paid)) || (IsCashKind(kind2) && KindIn(kind1, paid))) return "N";
  return "K";
}

namespace {

std::string KindArg(const xb::Value& v) { return v.IsText() ? v.AsText() : std::string(); }

const xb::FunctionRegistrar kRegistrar(
    {
        {"DO_STRONA", [](xb::Args& a) { return DocumentSide(KindArg(a[0]), a[1].AsNumber()); }},
        {"DO_RSTRONA", [](xb::Args& a) { return SideByKind(KindArg(a[0])); }},
        {"DO_AKTSTRONA",
         [](xb::Args& a) { return ActiveSide(KindArg(a[0]), a[2].IsLogical() && a[2].AsLogical()); }},
        {"DZ_SIGN",
         [](xb::Args& a) {
           return xb::Value(PaymentSign(KindArg(a[0]), a[1].AsNumber(), KindArg(a[2]), a[3].AsNumber()));
         }},
        {"UST_RODZ", [](xb::Args& a) { return xb::Value(LinkKind(KindArg(a[0]), KindArg(a[1]))); }},
        {"INITDRDLIST",
         [](xb::Args&) {
           // Reloads the shared lists and returns NIL.
           InitUserKinds();
           return xb::Value();
         }},
        {"GETDRDLIST", [](xb::Args&) { return xb::Value(Kinds().all); }},
        {"GETDRDWNLIST", [](xb::Args&) { return xb::Value(Kinds().debit); }},
        {"GETDRDMALIST", [](xb::Args&) { return xb::Value(Kinds().credit); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
