// Adding documents to DOBR (invoices, cash and bank documents, interest
// notes), changing an interest note, and the small readers of the current
// document: its display identifier, whether it may change, its report's
// state and the postings of a cash document.
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "finance/areas_guard.h"
#include "finance/docid.h"
#include "finance/finance_tables.h"
#include "finance/kinds.h"
#include "finance/reports.h"
#include "tables/descriptors.h"
#include "tables/locking.h"
#include "util/smallutil.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

using fin::DateField;
using fin::NumField;
using fin::PositionKeeper;
using fin::Put;
using fin::TextField;
using xb::Value;

// ALLOWKOBR: the cash document may be changed. The library's bit sets name a
// bit by its mask (BON(BNEW(), 3)), so callers test it with BISON(n, 3).
constexpr int kAllowChangeBit = 3;

std::string T(const char* utf8) { return xb::Cp852(utf8); }
std::string TextArg(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }
Value DateArg(const Value& v) { return v.IsDate() ? v : Value::Date(0); }
Value NumArg(const Value& v, int width, int decimals) { return Value(v.AsNumber(), width, decimals); }
xb::DayNumber Today() { return xb::Now().day; }

void Alert(const std::string& text) { xb::CallFunction("MYALERT", {Value(text)}); }

// The change register's record of an append ("D") of the current row of an area.
void RecordAppend(xb::WorkArea& a) {
  if (!xb::FindFunction("REJZMIA_START") || !xb::FindFunction("REJZMIA_ZAP")) return;
  fin::SelectedAreaKeeper keep;
  xb::WorkAreas::Get().Select(a.Number());
  Value snapshot = Value::NewArray();
  xb::ArgList start;
  start.AddRef(&snapshot);
  start.Add(Value("D"));
  xb::Args s = start.View();
  xb::CallFunction("REJZMIA_START", s);
  xb::CallFunction("REJZMIA_ZAP", {snapshot, Value("D")});
}

// A new DOBR row from DO_NEW, filled by the caller, then either finished
// (committed and released) or discarded: blanked, its identifier set to
// none and deleted, so that a document that cannot be booked leaves no half row.
class NewRow {
 public:
  explicit NewRow(xb::WorkArea& dobr) : dobr_(dobr), rec_(dobr.RecNo()) {}
  xb::WorkArea& area() { return dobr_; }
  uint32_t record() const { return rec_; }

  void Finish(bool record_change) {
    dobr_.GoTo(rec_);
    Put(dobr_, "UZ_ZMIANA", Value(fin::SessionUserNumber()));
    dobr_.Commit();
    if (record_change) RecordAppend(dobr_);
    dobr_.UnlockRecord(rec_);
  }
  void Discard() {
    fin::SelectedAreaKeeper keep;
    xb::WorkAreas::Get().Select(dobr_.Number());
    dobr_.GoTo(rec_);
    CzyscRek();
    Put(dobr_, "DOKID", Value(NoDocId()));
    dobr_.Delete();
    dobr_.Commit();
    dobr_.UnlockRecord(rec_);
  }

 private:
  xb::WorkArea& dobr_;
  uint32_t rec_;
};

// DO_NEW without commit, and the DOBR area holding the new row.
xb::WorkArea* StartDocument() {
  if (!NewDocument(/*no_commit=*/true)) return nullptr;
  return fin::AreaOf(fin::kDocAlias);
}

void PutLinked(xb::WorkArea& d, const Value& linked) {
  std::string id = linked.IsText() && linked.AsText().size() == kDocIdSize ? linked.AsText() : NoDocId();
  Put(d, "DOKIDZAL", Value(id));
  Put(d, "NDOKIDZAL", Value(DocIdValue(id), 13, 0));
}

// 1 + the highest position of a report's documents in a year (1 when none).
int NextReportPosition(xb::WorkArea& dobr, const std::string& year, const std::string& ident) {
  PositionKeeper keep(dobr);
  dobr.SetControllingOrder(fin::kDocByReportPos);
  if (!dobr.Seek(Value(year + ident), false, /*last=*/true)) return 1;
  return static_cast<int>(NumField(dobr, "RAPORTLP")) + 1;
}

// DOFADD(cRegister, cNumber, cClient, cKind, dDate, dDue, nAmount, cCurrency,
//        nRate, [cOriginal], [dOriginal], cText, [cOperation], [cAccount],
//        [cAccount4], [cLinkedId], [cContract], [cOrder], [cInterest])
Value DOFADD(xb::Args& a) {
  std::string kind = TextArg(a[3]);
  if (!KindIn(kind, kInvoiceKinds) || DocumentSide(kind, a[6].AsNumber()).IsNil()) return Value(false);
  xb::WorkArea* d = StartDocument();
  if (!d) return Value(false);
  NewRow row(*d);
  Put(*d, "IDENT", Value(TextArg(a[0])));
  Put(*d, "DOKUMENT", Value(TextArg(a[1])));
  Put(*d, "KLIENT", Value(TextArg(a[2])));
  Put(*d, "RODZAJ", Value(kind));
  Put(*d, "DATA", DateArg(a[4]));
  Put(*d, "TERMIN", DateArg(a[5]));
  Put(*d, "WARTOSC", NumArg(a[6], 17, 2));
  Put(*d, "WALUTA", Value(TextArg(a[7])));
  Put(*d, "KURS", NumArg(a[8], 15, 8));
  Put(*d, "ORYGINAL", Value(TextArg(a[9])));
  Put(*d, "ORYGDATA", DateArg(a[10]));
  Put(*d, "TRESC", Value(TextArg(a[11])));
  Put(*d, "RODZOP", Value(TextArg(a[12])));
  Put(*d, "KONTO_P", Value(TextArg(a[13])));
  Put(*d, "KONTO_4", Value(TextArg(a[14])));
  PutLinked(*d, a[15]);
  Put(*d, "UMOWA", Value(TextArg(a[16])));
  Put(*d, "NRZAMOW", Value(TextArg(a[17])));
  Put(*d, "R_ODS", Value(a[18].IsText() ? a[18].AsText() : " "));
  row.Finish(/*record_change=*/true);
  return Value(true);
}

// DOKADD(cNumber, cClient, cKind, dDate, cDesk, cText, cName, nAmount,
//        cCurrency, nRate, [nPosition], lBank, [cReportSuffix], [cOperation],
//        [cAccount], [cAccount4], [dPaid])
Value DOKADD(xb::Args& a) {
  std::string kind = TextArg(a[2]);
  const double amount = a[7].AsNumber();
  Value side = DocumentSide(kind, amount);
  if (!IsCashKind(kind) || side.IsNil()) return Value(false);
  const xb::DayNumber date = a[3].AsDate();
  const std::string desk = TextArg(a[4]);
  xb::WorkArea* d = StartDocument();
  if (!d) return Value(false);
  NewRow row(*d);
  Put(*d, "DOKUMENT", Value(TextArg(a[0])));
  Put(*d, "ORYGINAL", Value(TextArg(a[0])));
  Put(*d, "KLIENT", Value(TextArg(a[1])));
  Put(*d, "RODZAJ", Value(kind));
  Put(*d, "DATA", Value::Date(date));
  Put(*d, "ORYGDATA", Value::Date(date));
  Put(*d, "TERMIN", Value::Date(date));
  Put(*d, "TRESC", Value(TextArg(a[5])));
  Put(*d, "NAZWA", Value(TextArg(a[6])));
  Put(*d, "WARTOSC", Value(amount, 17, 2));
  Put(*d, "WALUTA", Value(TextArg(a[8])));
  Put(*d, "KURS", NumArg(a[9], 15, 8));
  Put(*d, "RODZOP", Value(TextArg(a[13])));
  Put(*d, "KONTO_P", Value(TextArg(a[14])));
  Put(*d, "KONTO_4", Value(TextArg(a[15])));
  Put(*d, "DATA_WPL", a[16].IsDate() ? a[16] : Value::Date(Today()));
  PutLinked(*d, Value());

  std::string ident, msg;
  bool booked;
  const std::string suffix = TextArg(a[12]);
  if (!fin::AllTrim(suffix).empty()) {
    ident = fin::DeskCode(desk) + suffix;
    booked = ModifyReport(a[11].IsLogical() && a[11].AsLogical(), side, date, 0, amount, Value(0), a[9], &msg,
                          /*ignore_closed=*/false);
  } else {
    booked = FindReport(desk, date, &ident, side, amount, /*by_month=*/false);
  }
  if (!booked) {
    row.Discard();
    Alert(msg.empty() ? T("Błąd podczas wyszukiwania raportu kasowego") : msg);
    return Value(false);
  }
  // The position is taken and the row committed under the report's lock:
  // two stations booking into one report never get one position.
  xb::WorkArea* rk = fin::AreaOf(fin::kReportAlias);
  std::unique_ptr<fin::RecordLocks> report_lock;
  if (rk && !rk->Eof()) {
    report_lock = std::make_unique<fin::RecordLocks>(*rk);
    report_lock->LockCurrent(/*ask=*/true);
  }
  int position = a[10].IsNumber() && a[10].AsNumber() > 0
                     ? static_cast<int>(a[10].AsNumber())
                     : NextReportPosition(*d, fin::YearText(date), ident);
  d->GoTo(row.record());
  Put(*d, "IDENT", Value(ident));
  Put(*d, "RAPORTLP", Value(position, 5, 0));
  row.Finish(/*record_change=*/true);
  return Value(true);
}

// DONADD(cRegister, cNumber, cKind, cClient, dDate, dDue, cText, cName,
//        nAmount, cCurrency, nRate, -, [dOriginal])
Value DONADD(xb::Args& a) {
  std::string kind = TextArg(a[2]);
  if (!KindIn(kind, kNoteKinds)) return Value(false);
  xb::WorkArea* d = StartDocument();
  if (!d) return Value(false);
  NewRow row(*d);
  Put(*d, "IDENT", Value(TextArg(a[0])));
  Put(*d, "DOKUMENT", Value(TextArg(a[1])));
  Put(*d, "RODZAJ", Value(kind));
  Put(*d, "KLIENT", Value(TextArg(a[3])));
  Put(*d, "DATA", DateArg(a[4]));
  Put(*d, "TERMIN", DateArg(a[5]));
  Put(*d, "TRESC", Value(TextArg(a[6])));
  Put(*d, "NAZWA", Value(TextArg(a[7])));
  Put(*d, "WARTOSC", NumArg(a[8], 17, 2));
  Put(*d, "WALUTA", Value(TextArg(a[9])));
  Put(*d, "KURS", NumArg(a[10], 15, 8));
  Put(*d, "ORYGDATA", DateArg(a[12]));
  PutLinked(*d, Value());
  Put(*d, "R_ODS", Value(" "));
  row.Finish(/*record_change=*/false);
  return Value(true);
}

// DONMODI(nLinkRecord, nAmount): the amount of the link's interest note,
// while nothing of the note is settled.
Value DONMODI(xb::Args& a) {
  xb::WorkArea* link = fin::AreaOf(fin::kLinkAlias);
  xb::WorkArea* dobr = fin::AreaOf(fin::kDocAlias);
  if (!link || !dobr) {
    Alert(T("Brak noty odsetkowej."));
    return Value(false);
  }
  fin::SelectedAreaKeeper keep;
  PositionKeeper link_back(*link);
  PositionKeeper doc_back(*dobr);
  link->GoTo(static_cast<uint32_t>(a[0].AsNumber()));
  std::string note = link->Eof() ? std::string() : TextField(*link, "DOKIDNOTY");
  dobr->SetControllingOrder(fin::kDocById);
  fin::RecordLocks locks(*dobr);
  if (note.empty() || note == NoDocId() || !dobr->Seek(Value(note), false) ||
      !locks.LockCurrent(/*ask=*/true, /*refuse_deleted=*/true)) {
    Alert(T("Brak noty odsetkowej."));
    return Value(false);
  }
  if (util::XRound(NumField(*dobr, "ROZLICZONE"), 2) != 0) {
    Alert(T("Dokument rozliczony, zmiana noty niemożliwa."));
    return Value(false);
  }
  Put(*dobr, "WARTOSC", NumArg(a[1], 17, 2));
  Put(*dobr, "DATA", Value::Date(Today()));
  dobr->Commit();
  return Value(true);
}

// IDDOKUM([lOriginal]): the display identifier of the current document.
Value IDDOKUM(xb::Args& a) {
  xb::WorkArea* d = fin::AreaOf(fin::kDocAlias);
  if (!d) return Value("");
  std::string ident = TextField(*d, "IDENT");
  if (IsCashKind(TextField(*d, "RODZAJ"))) {
    char pos[32];
    std::snprintf(pos, sizeof pos, "%06d", static_cast<int>(NumField(*d, "RAPORTLP")));
    return Value(xb::TransformValue(Value(ident), "@R !!!/!!!/") + pos + std::string(7, ' '));
  }
  bool original = a[0].IsLogical() && a[0].AsLogical();
  return Value(ident + " " + TextField(*d, original ? "ORYGINAL" : "DOKUMENT"));
}

// ALLOWKOBR([cId]): the mask 3 set when the cash document may still be changed (not
// issued, not closed).
Value ALLOWKOBR(xb::Args& a) {
  int bits = 0;
  xb::WorkArea* d = fin::AreaOf(fin::kDocAlias);
  if (!d) return Value(bits);
  PositionKeeper back(*d);
  if (a[0].IsText()) {
    d->SetControllingOrder(fin::kDocById);
    if (!d->Seek(a[0], false)) return Value(bits);
  }
  if (!d->Eof() && IsCashKind(TextField(*d, "RODZAJ")) && fin::AllTrim(TextField(*d, "UZ_EMISJA")).empty() &&
      fin::AllTrim(TextField(*d, "UZ_ZAMYK")).empty())
    bits |= kAllowChangeBit;
  return Value(bits);
}

// UST_FILTR(): the posting key of the current cash document; DOBR is left in order 4.
std::string PostingKey() {
  xb::WorkArea* d = fin::AreaOf(fin::kDocAlias);
  if (!d) return {};
  std::string ident = TextField(*d, "IDENT");
  std::string kind = "M";
  {
    fin::SelectedAreaKeeper keep;
    fin::TableUse ka(fin::kDeskTable, fin::kDeskAlias, fin::kSharedMode);
    if (ka.ok()) {
      std::string desk = fin::DeskCode(fin::DeskOf(ident));
      if (ka.area().Seek(Value("B" + desk), false)) kind = "B";
      else if (ka.area().Seek(Value("K" + desk), false)) kind = "K";
    }
  }
  std::string key = kind + fin::YearText(DateField(*d, "DATA")) + ident +
                    xb::StrNumber(NumField(*d, "RAPORTLP"), 6, 0);
  d->SetControllingOrder(fin::kDocByReportPos);
  return key;
}

// KAS_STPOZ(): removes the postings of the current cash document under the
// file lock of DEKR; each is handed to the change register, blanked and deleted.
Value KAS_STPOZ(xb::Args&) {
  std::string key = PostingKey();
  if (key.empty()) return Value(false);
  fin::SelectedAreaKeeper keep;
  fin::TableUse dekr(fin::kPostingTable, fin::kPostingAlias, fin::kSharedMode);
  if (!dekr.ok()) return Value(false);
  dekr.Select();
  xb::WorkArea& p = dekr.area();
  std::vector<uint32_t> held = p.LockedRecords();
  bool had_file = p.FileLocked();
  if (!had_file && !LockFile(/*ask=*/true)) return Value(false);
  {
    PositionKeeper back(p);
    p.SetControllingOrder(1);
    while (p.Seek(Value(key), false)) {
      if (xb::FindFunction("REJZMIA_ZAP")) xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("K")});
      CzyscRek();
      p.Delete();
      p.FlushRecord();
    }
    p.Commit();
  }
  if (!had_file) {
    p.FileLockToRecords(held);
  }
  return Value(true);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"DOFADD", DOFADD},
        {"DOKADD", DOKADD},
        {"DONADD", DONADD},
        {"DONMODI", DONMODI},
        {"IDDOKUM", IDDOKUM},
        {"ALLOWKOBR", ALLOWKOBR},
        {"UST_FILTR", [](xb::Args&) { return Value(PostingKey()); }},
        {"KAS_STPOZ", KAS_STPOZ},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
