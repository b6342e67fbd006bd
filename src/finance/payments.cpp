// Payments between documents (DZAP links): whether a payment fits both
// documents, and applying it; the old data check of the links.
#include <cmath>

#include "finance/areas_guard.h"
#include "finance/finance_tables.h"
#include "finance/kinds.h"
#include "tables/descriptors.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using fin::NumField;
using fin::PositionKeeper;
using fin::Put;
using fin::TextField;
using xb::Value;

constexpr const char* kOverAllowedUser = "ADMIN";  // may settle past a document's value

std::string T(const char* utf8) { return xb::Cp852(utf8); }
double Round2(double v) { return util::XRound(v, 2); }
Value Money(double v) { return Value(Round2(v), 17, 2); }

// Whether a document keeps |settled + payment| within |value|.
bool Fits(xb::WorkArea& dobr, uint32_t record, double payment) {
  dobr.GoTo(record);
  if (dobr.Eof()) return false;
  return std::fabs(Round2(NumField(dobr, "ROZLICZONE") + payment)) <= std::fabs(Round2(NumField(dobr, "WARTOSC")));
}

// OK_ZAPL(nRecord1, nRecord2, nPayment1, nPayment2)
Value OK_ZAPL(xb::Args& a) {
  // A USER_LEVEL of 0, or the ADMIN identifier, accepts the payment without looking at either
  // document.
  if (Value level = fin::CallIfThere("USER_LEVEL"); level.IsNumber() && level.AsNumber() == 0) return Value(true);
  if (Value who = fin::CallIfThere("USER_IDENT"); who.IsText() && fin::AllTrim(who.AsText()) == kOverAllowedUser)
    return Value(true);
  const double pay1 = a[2].AsNumber(), pay2 = a[3].AsNumber();
  // A payment that brings the current link's WARTOSC or WARTOSCDO to zero is accepted at once. For
  // example, WARTOSC 50 with a payment of -50 takes back the link.
  if (xb::WorkArea* link = fin::AreaOf(fin::kLinkAlias); link && !link->Eof()) {
    if (Round2(NumField(*link, "WARTOSC") + pay1) == 0 || Round2(NumField(*link, "WARTOSCDO") + pay2) == 0)
      return Value(true);
  }
  xb::WorkArea* dobr = fin::AreaOf(fin::kDocAlias);
  bool ok = false;
  if (dobr) {
    // Fits moves the document area, and this keeper puts it back.
    PositionKeeper back(*dobr);
    ok = Fits(*dobr, static_cast<uint32_t>(a[0].AsNumber()), pay1) &&
         Fits(*dobr, static_cast<uint32_t>(a[1].AsNumber()), pay2);
  }
  // The alert shows on every refusal, including when the document area is not open.
  if (!ok)
    xb::CallFunction("MYALERT",
                     {Value(T("Zapłata przekracza wartość dokumentu.;Prawdopodobnie dokument został już rozliczony."))});
  return Value(ok);
}

// DZ_ZAPL(nRecord1, nRecord2, nPayment1, nPayment2, nRateDiff,
//         {cOperation, cAccount, cAccount4}, cText, nTextMode, cCargo)
Value DZ_ZAPL(xb::Args& a) {
  xb::WorkArea* link = fin::AreaOf(fin::kLinkAlias);
  xb::WorkArea* dobr = fin::AreaOf(fin::kDocAlias);
  if (!link || link->Eof() || !dobr) return Value(false);
  fin::SelectedAreaKeeper keep;
  PositionKeeper doc_back(*dobr);
  fin::RecordLocks link_locks(*link);
  fin::RecordLocks doc_locks(*dobr);
  const uint32_t rec1 = static_cast<uint32_t>(a[0].AsNumber()), rec2 = static_cast<uint32_t>(a[1].AsNumber());
  // Locks are taken in the order link row, first document, second document. Any refusal returns
  // before the first Put, so no part of the payment is written.
  if (!link_locks.LockCurrent(/*ask=*/true)) return Value(false);
  dobr->GoTo(rec1);
  if (dobr->Eof() || !doc_locks.LockCurrent(/*ask=*/true)) return Value(false);
  dobr->GoTo(rec2);
  if (dobr->Eof() || !doc_locks.LockCurrent(/*ask=*/true)) return Value(false);
  const double pay1 = a[2].AsNumber(), pay2 = a[3].AsNumber();

  // The link accumulates both payments and the rate difference, and records the session user as
  // the one who changed it.
  Put(*link, "WARTOSC", Money(NumField(*link, "WARTOSC") + pay1));
  Put(*link, "WARTOSCDO", Money(NumField(*link, "WARTOSCDO") + pay2));
  Put(*link, "ROZNICAKUR", Money(NumField(*link, "ROZNICAKUR") + a[4].AsNumber()));
  Put(*link, "UZ_ZMIANA", Value(fin::SessionUserNumber()));
  link->Commit();

  dobr->GoTo(rec1);
  double settled = Round2(NumField(*dobr, "ROZLICZONE") + pay1);
  Put(*dobr, "ROZLICZONE", Money(settled));
  std::string text = a[6].IsText() ? a[6].AsText() : std::string();
  bool has_text = a[6].IsText();
  // A first document that is now fully settled gets the text "ZA" and an empty D_CARGO. A text
  // cCargo given below still overrides that D_CARGO.
  if (settled == Round2(NumField(*dobr, "WARTOSC"))) {
    text = "ZA";
    has_text = true;
    Put(*dobr, "D_CARGO", Value(""));
  }
  if (a[8].IsText()) Put(*dobr, "D_CARGO", a[8]);
  // TRESC changes only for a cash kind that has a text. "ZA" empties the field. Mode 1 writes only
  // into an empty field, mode 2 always writes, mode 3 asks when the text differs, and any other
  // mode writes nothing.
  if (has_text && IsCashKind(TextField(*dobr, "RODZAJ"))) {
    const bool clear = fin::AllTrim(text) == "ZA";
    const std::string wanted = clear ? std::string() : text;
    const std::string now = TextField(*dobr, "TRESC");
    const int mode = static_cast<int>(a[7].AsNumber());
    bool write = false;
    if (mode == 1) {
      write = fin::AllTrim(now).empty();
    } else if (mode == 2) {
      write = true;
    } else if (mode == 3 && fin::AllTrim(now) != fin::AllTrim(wanted)) {
      std::string q = clear ? T("Wyczyścić pole treść") : T("Zmienić pole treść na:;") + text;
      write = xb::CallFunction("MYALERT", {Value(q), Value::FromItems({Value(T("Tak")), Value(T("Nie"))})})
                  .AsNumber() == 1;
    }
    if (write) Put(*dobr, "TRESC", Value(wanted));
  }
  // Items 1 to 3 of the array go to these fields, and each is written only when it is text.
  static const char* const kAccountFields[] = {"RODZOP", "KONTO_P", "KONTO_4"};
  for (size_t i = 0; i < 3; ++i)
    if (const Value* v = a[5].At(i + 1); v && v->IsText()) Put(*dobr, kAccountFields[i], *v);
  dobr->Commit();

  // The second document gets only its ROZLICZONE. It has no full-settlement test and no text
  // handling.
  dobr->GoTo(rec2);
  Put(*dobr, "ROZLICZONE", Money(NumField(*dobr, "ROZLICZONE") + pay2));
  dobr->Commit();
  return Value(true);
}

// Only shows the "przelicza" message through CMT when that function is there.
void Przelicz() { fin::CallIfThere("CMT", {Value("przelicza")}); }

// UPGR440(): the links without a converted value and rate difference, looked
// at under exclusive use; nothing is changed.
Value UPGR440(xb::Args&) {
  fin::SelectedAreaKeeper keep;
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  bool was_open = fin::AreaOf(fin::kLinkAlias) != nullptr;
  // The link table is closed so it can be reopened exclusively ("X"). If that fails, it is
  // reopened shared, but only when it was open before.
  if (int n = wa.AreaOfAlias(fin::kLinkAlias)) wa.Close(n);
  if (!VexaOpen(Value(fin::kLinkTable), Value(), Value("X"))) {
    if (was_open) VexaOpen(Value(fin::kLinkTable), Value(), Value(fin::kSharedMode));
    return Value(false);
  }
  xb::WorkArea& link = *fin::AreaOf(fin::kLinkAlias);
  for (link.GoTop(); !link.Eof(); link.Skip(1))
    if (Round2(NumField(link, "WARTOSCDO")) == 0 && Round2(NumField(link, "ROZNICAKUR")) == 0) Przelicz();
  wa.Close(link.Number());
  if (was_open) VexaOpen(Value(fin::kLinkTable), Value(), Value(fin::kSharedMode));
  return Value(true);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"OK_ZAPL", OK_ZAPL},
        {"DZ_ZAPL", DZ_ZAPL},
        {"UPGR440", UPGR440},
        {"PRZELICZ",
         [](xb::Args&) {
           Przelicz();
           return Value();
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
