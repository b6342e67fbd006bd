// Cash and bank reports.
#include "finance/reports.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "finance/areas_guard.h"
#include "finance/currency.h"
#include "finance/finance_tables.h"
#include "finance/kinds.h"
#include "tables/descriptors.h"
#include "tables/locking.h"
#include "util/smallutil.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {
namespace {

using fin::DateField;
using fin::NumField;
using fin::OrderKeeper;
using fin::PositionKeeper;
using fin::Put;
using fin::TextField;
using xb::Value;

// The largest value a KURS_WYPL field of N 16 8 holds. ReportRate falls back to the desk rate
// above it.
constexpr double kLargestRate = 9999999.99999999;  // KURS_WYPL N 16 8
constexpr int kRateDecimals = 8;
constexpr int kReportNumberDigits = 3;

std::string T(const char* utf8) { return xb::Cp852(utf8); }

Value Money(double v) { return Value(util::XRound(v, 2), 17, 2); }

// Only a logical true counts. NIL and other types read as false.
bool IsTrue(const Value& v) { return v.IsLogical() && v.AsLogical(); }

// The closing balance of a report: in the report's currency and in the system one.
double Closing(xb::WorkArea& r) { return NumField(r, "BILANS") + NumField(r, "WINIEN") - NumField(r, "MA"); }
// The closing balance is the opening balance plus debits minus credits: BILANSS 100, WINIENS 50
// and MAS 30 give 120.
double ClosingSystem(xb::WorkArea& r) {
  return NumField(r, "BILANSS") + NumField(r, "WINIENS") - NumField(r, "MAS");
}

// Moves a field by an amount (added for a true side, subtracted otherwise).
void Shift(xb::WorkArea& r, const char* field, double amount, bool add) {
  // With add false the amount is subtracted: a field of 80 moved by 30 becomes 50.
  Put(r, field, Money(NumField(r, field) + (add ? amount : -amount)));
}

xb::WorkArea* OpenReports() {
  // Uses the report area when it is open, else opens the table shared. Returns nullptr when it
  // cannot be opened.
  if (xb::WorkArea* rk = fin::AreaOf(fin::kReportAlias)) return rk;
  if (!VexaOpen(Value(fin::kReportTable), Value(), Value(fin::kSharedMode))) return nullptr;
  return fin::AreaOf(fin::kReportAlias);
}

// The new report of a desk, appended: its number is 1 + the highest of the
// desk in the year; its opening balance the closing one of the report just
// before it in order 2 when that report is of the same desk.
bool AppendReport(xb::WorkArea& rk, const std::string& desk, xb::DayNumber day, xb::DayNumber date,
                  fin::RecordLocks& locks) {
  const std::string year = fin::YearText(day);
  rk.SetControllingOrder(fin::kReportByDeskYearNumber);
  int number = 1;
  // The last key of desk plus year gives the highest number. An IDENT whose number part is "007"
  // gives 8, written "008". With no report in the year, the number is 1.
  if (rk.Seek(Value(desk + year), false, /*last=*/true))
    number = std::atoi(fin::NumberOf(TextField(rk, "IDENT")).c_str()) + 1;
  rk.SetControllingOrder(fin::kReportByYearDeskDate);
  // The row just before the soft-seek position, or the last row when the seek runs past the end,
  // is the previous report. It is used only when it belongs to the same desk; otherwise the
  // opening balances stay 0.
  rk.Seek(Value(year + desk + fin::Dtos(day)), true);
  if (rk.Eof()) rk.GoBottom();
  else rk.Skip(-1);
  double opening = 0, opening_system = 0;
  if (!rk.Bof() && !rk.Eof() && fin::DeskOf(TextField(rk, "IDENT")) == desk) {
    opening = Closing(rk);
    opening_system = ClosingSystem(rk);
  }
  if (!AddRecAll(/*ask=*/true, /*keep_others=*/true)) return false;
  // The appended record's lock joins the caller's lock set.
  locks.Adopt(rk.RecNo());
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", kReportNumberDigits, number);
  Put(rk, "IDENT", Value(desk + digits));
  Put(rk, "ODDATY", Value::Date(day));
  ReportDates dates = DocumentDatesOf(rk);
  // DODATY is the latest document date when the report has documents dated after the given date,
  // else the date itself.
  Put(rk, "DODATY", Value::Date(dates.latest_record && dates.latest > date ? dates.latest : date));
  Put(rk, "BILANS", Money(opening));
  Put(rk, "BILANSS", Money(opening_system));
  rk.Commit();
  return true;
}

}  // namespace

// Books the amount into the desk's report that covers the day and carries it into the opening
// balance of the listed reports after it. Pass 0 only looks for an existing report. When none
// fits, it drops its record locks, takes the file lock and looks again; pass 1 appends a report if
// there is still none. A refused lock, a closed report met first, or a failed append gives false.
bool FindReport(const std::string& desk_code, xb::DayNumber date, std::string* ident, const Value& side,
                double amount, bool by_month) {
  fin::SelectedAreaKeeper keep;
  xb::WorkArea* rk = OpenReports();
  if (!rk) return false;
  xb::WorkAreas::Get().Select(rk->Number());
  const std::string desk = fin::DeskCode(desk_code);
  // With by_month, the month's first day stands for the date.
  const xb::DayNumber day = by_month ? util::BeginMonth(date) : date;
  const std::string year = fin::YearText(day);
  const bool debit = IsTrue(side);
  // The start position, the record locks held on entry and the file-lock state are kept so they
  // can be restored at the end.
  const uint32_t start = rk->RecNo();
  const std::vector<uint32_t> held_before = rk->LockedRecords();
  const bool had_file = rk->FileLocked();
  bool file_locked_here = false;
  bool ok = false;
  uint32_t used = 0;
  {
    OrderKeeper order(*rk);
    for (int pass = 0; pass < 2 && !ok; ++pass) {
      fin::RecordLocks locks(*rk);
      // Every report of the desk from the date on, locked.
      rk->SetControllingOrder(fin::kReportByYearDeskDate);
      std::vector<uint32_t> reports;
      bool refused = false;
      // The scan skips rows of other desks and runs to the end of the table. It therefore also
      // locks reports of the same desk in later years.
      for (rk->Seek(Value(year + desk + fin::Dtos(day)), true); !rk->Eof(); rk->Skip(1)) {
        if (fin::DeskOf(TextField(*rk, "IDENT")) != desk) continue;
        if (!locks.LockCurrent(/*ask=*/true)) {
          refused = true;
          break;
        }
        reports.push_back(rk->RecNo());
      }
      if (refused) break;
      // From the last back: a closed report refuses; the first of the year
      // starting on or before the date is the one to book into.
      int use = -1;
      bool closed = false;
      // Scanning from the last report back, a report with UZ_ZAMYK set stops the booking before
      // any match. The match must start in the same year, on or before the day.
      for (size_t i = reports.size(); i-- > 0;) {
        rk->GoTo(reports[i]);
        if (!fin::AllTrim(TextField(*rk, "UZ_ZAMYK")).empty()) {
          closed = true;
          break;
        }
        xb::DayNumber from = DateField(*rk, "ODDATY");
        if (fin::YearText(from) == year && from <= day) {
          use = static_cast<int>(i);
          break;
        }
      }
      if (closed) break;
      // Only reports after the one booked into have their BILANS shifted. For an appended report,
      // every listed report is shifted.
      size_t first_later = 0;
      if (use < 0) {
        if (pass == 0) {
          // A new report is made under the table's file lock, and only after
          // looking for it again: another station may be making it now.
          locks.Release();
          if (!LockFile(/*ask=*/true)) break;
          // When the caller already held the file lock, it is left as it is at the end.
          file_locked_here = !had_file;  // a caller's own file lock stays
          continue;
        }
        if (!AppendReport(*rk, desk, day, date, locks)) break;
        used = rk->RecNo();
      } else {
        used = reports[static_cast<size_t>(use)];
        first_later = static_cast<size_t>(use) + 1;
      }
      rk->GoTo(used);
      // The report's WINIEN or MA always grows by the amount. Later reports' BILANS rises for a
      // debit and falls for a credit: a credit of 200 adds 200 to MA and takes 200 from each later
      // BILANS.
      Shift(*rk, debit ? "WINIEN" : "MA", amount, true);
      rk->Commit();
      for (size_t i = first_later; i < reports.size(); ++i) {
        if (reports[i] == used) continue;
        rk->GoTo(reports[i]);
        Shift(*rk, "BILANS", amount, debit);
        rk->Commit();
      }
      rk->GoTo(used);
      *ident = TextField(*rk, "IDENT");
      ok = true;
    }
  }
  if (file_locked_here) {
    // The file lock taken here is turned back into the record locks held on entry.
    rk->FileLockToRecords(held_before);
  }
  // Ends on the report booked into, or on the starting record when nothing was booked.
  rk->GoTo(ok ? used : start);
  return ok;
}

namespace {

// Locks every record of the list, waiting while another station holds one:
// a countdown on the bottom line from PRNTF seconds, then (or on Esc) the
// question whether to go on trying. False when the user gives up.
bool LockReportsWaiting(xb::WorkArea& rk, fin::RecordLocks& locks, const std::vector<uint32_t>& list,
                        const std::string& word) {
  // Counts in tenths of a second: 3 seconds gives 30, and each round waits up to half a second and
  // takes off 5, so six rounds pass before the question.
  const long start = std::lround(WaitSeconds("PRNTF") * 10);
  long t = start;
  const std::string waiting = T("Proszę czekać na dostęp do zbioru ") + word + T("ów ...");
  for (;;) {
    bool all = true;
    for (uint32_t r : list)
      if (!locks.TryLock(r)) {
        all = false;
        break;
      }
    if (all) {
      fin::CallIfThere("CMT", {Value()});
      return true;
    }
    // Nothing is held while waiting: no station waits on another's half.
    locks.Release();
    bool esc = false;
    if (t > 0) {
      char count[32];
      // The tenths show as seconds and a decimal: 25 shows " 2.5".
      std::snprintf(count, sizeof count, " %ld.%ld", t / 10, t % 10);
      fin::CallIfThere("CMT", {Value(waiting + count)});
      esc = xb::con::Inkey(0.5) == xb::con::K_ESC;
      t -= 5;
    }
    if (t <= 0 || esc) {
      fin::CallIfThere("CMT", {Value()});
      std::string question = T("Aktualny lub jeden z kolejnych ") + word + T("ów;") +
                             T("jest aktualnie używany z innego stanowiska.;") +
                             T("Kontynuować próbę zablokowania ") + word + T("u,;") +
                             T("czy zrezygnować - rezygnacja spowoduje,;") + T("przerwanie wykonywanej operacji.");
      Value answer = xb::CallFunction(
          "MYALERT", {Value(question), Value::FromItems({Value(T("Kontynuacja")), Value(T("Rezygnacja"))})});
      // Any answer but the first button gives up. Going on restarts the countdown.
      if (answer.AsNumber() != 1) return false;
      t = start;
    }
  }
}

// The rate of the system currency (MOBWALSYST) on a date; 1 when none.
double SystemCurrencyRate(xb::DayNumber date) {
  const Value* code = xb::FindVar("MOBWALSYST");
  if (!code || !code->IsText()) return 1;
  double rate = 1;
  // The rate starts at 1 and FetchRate's result is not checked.
  FetchRate(&rate, code->AsText(), date, RateType::kAverage);
  return rate;
}

}  // namespace

// Changes the current RKASOWY row. It refuses a report that is posted (UZ_KSIE), or closed unless
// ignore_closed, and a side that is NIL or not logical. Each refusal sets msg.
bool ModifyReport(bool bank, const Value& side, xb::DayNumber date, double old_amount, double new_amount,
                  const Value& old_rate, const Value& new_rate, std::string* msg, bool ignore_closed) {
  xb::WorkArea* rk = fin::AreaOf(fin::kReportAlias);
  const std::string word = bank ? T("wyciąg") : "raport";
  if (!rk || rk->Eof()) {
    *msg = T("Błąd blokady ") + word + T("ów!");
    return false;
  }
  const std::string refused = T("Operacja niewykonywalna, ponieważ aktualny;") + word;
  if (!fin::AllTrim(TextField(*rk, "UZ_KSIE")).empty()) {
    *msg = refused + T(" jest zaksięgowany !");
    return false;
  }
  if (!ignore_closed && !fin::AllTrim(TextField(*rk, "UZ_ZAMYK")).empty()) {
    *msg = refused + T(" jest zamknięty !");
    return false;
  }
  if (side.IsNil()) {
    *msg = T("Nierozpoznany dokument!");
    return false;
  }
  if (!side.IsLogical()) {
    *msg = T("Błędny typ parametru");
    return false;
  }
  const bool debit = side.AsLogical();
  fin::SelectedAreaKeeper keep;
  xb::WorkAreas::Get().Select(rk->Number());
  const uint32_t current = rk->RecNo();
  const std::string desk = fin::DeskOf(TextField(*rk, "IDENT"));
  std::vector<uint32_t> list{current};
  {
    OrderKeeper order(*rk);
    rk->SetControllingOrder(fin::kReportByDeskYearNumber);
    rk->GoTo(current);
    // The list is the current report plus the rows after it of the same desk, in desk-year-number
    // order, so it takes in later years too.
    for (rk->Skip(1); !rk->Eof() && fin::DeskOf(TextField(*rk, "IDENT")) == desk; rk->Skip(1))
      list.push_back(rk->RecNo());
  }
  fin::RecordLocks locks(*rk);
  if (!LockReportsWaiting(*rk, locks, list, word)) {
    rk->GoTo(current);
    *msg = T("Błąd blokady ") + word + T("ów!");
    return false;
  }
  // The change is new minus old, rounded: 100 changed to 150 adds 50 to WINIEN for a debit. The
  // system-currency change converts each amount at its own rate into the system currency's rate.
  const double diff = util::XRound(new_amount - old_amount, 2);
  const double system_rate = SystemCurrencyRate(date);
  const double system_diff =
      util::XRound(ConvertAmountRounded(Value(new_amount), new_rate, Value(system_rate), Value(), Value()) -
                       ConvertAmountRounded(Value(old_amount), old_rate, Value(system_rate), Value(), Value()),
                   2);
  rk->GoTo(current);
  Shift(*rk, debit ? "WINIEN" : "MA", diff, true);
  Shift(*rk, debit ? "WINIENS" : "MAS", system_diff, true);
  ReportDates dates = DocumentDatesOf(*rk);
  // DODATY becomes the date when the report has no documents or the date is later than theirs.
  // ODDATY moves back only for a date before the earliest one.
  Put(*rk, "DODATY", Value::Date(dates.latest_record == 0 || date > dates.latest ? date : dates.latest));
  if (date < dates.earliest) Put(*rk, "ODDATY", Value::Date(date));
  // The rate is recomputed because the balances it divides have just changed.
  Put(*rk, "KURS_WYPL", Value(ReportRate(*rk), 16, kRateDecimals));
  rk->Commit();
  for (size_t i = 1; i < list.size(); ++i) {
    rk->GoTo(list[i]);
    // The opening balances of later reports follow, raised for a debit and lowered for a credit.
    Shift(*rk, "BILANS", diff, debit);
    Shift(*rk, "BILANSS", system_diff, debit);
    Put(*rk, "KURS_WYPL", Value(ReportRate(*rk), 16, kRateDecimals));
    rk->Commit();
  }
  locks.Release();
  rk->GoTo(current);
  return true;
}

double ReportRate(xb::WorkArea& r) {
  double balance = Closing(r);
  // The rate is the system closing balance over the closing balance, to 8 decimals: 4321.5 over
  // 1000 gives 4.3215. A closing balance of zero gives -1, which forces the fallback.
  double rate = util::XRound(balance, 2) == 0 ? -1 : util::XRound(ClosingSystem(r) / balance, kRateDecimals);
  if (rate > kLargestRate || rate <= 0) {
    std::string currency;
    double desk_rate = 0;
    // An out-of-range rate takes the desk currency's rate on ODDATY, or 0 when that cannot be
    // found.
    rate = DeskCurrency(fin::DeskOf(TextField(r, "IDENT")), DateField(r, "ODDATY"), &currency, &desk_rate)
               ? desk_rate
               : 0;
  }
  return rate;
}

bool DeskCurrency(const std::string& desk_code, xb::DayNumber date, std::string* currency, double* rate) {
  fin::SelectedAreaKeeper keep;
  fin::TableUse ka(fin::kDeskTable, fin::kDeskAlias, "EH");
  if (!ka.ok()) return false;
  xb::WorkArea& a = ka.area();
  const std::string desk = fin::DeskCode(desk_code);
  // Looks for the desk first under "K" and then under "B". The rate starts at 1 and the answer is
  // FetchRate's.
  if (!a.Seek(Value("K" + desk), false) && !a.Seek(Value("B" + desk), false)) return false;
  *currency = TextField(a, "WALUTA");
  *rate = 1;
  return FetchRate(rate, *currency, date, RateType::kAverage);
}

ReportDates DocumentDatesOf(xb::WorkArea& report) {
  ReportDates d;
  const std::string ident = TextField(report, "IDENT");
  // The earliest date starts at the report's ODDATY and only moves back. When DOBR cannot be
  // opened, only that date is set.
  d.earliest = DateField(report, "ODDATY");
  const std::string desk = fin::DeskOf(ident), number = fin::NumberOf(ident);
  const std::string year = fin::YearText(d.earliest);
  fin::SelectedAreaKeeper keep;
  fin::TableUse dobr(fin::kDocTable, fin::kDocAlias, fin::kSharedMode);
  if (!dobr.ok()) return d;
  xb::WorkArea& docs = dobr.area();
  PositionKeeper back(docs);
  docs.SetControllingOrder(fin::kDocByDeskYearPos);
  for (docs.Seek(Value(desk + year + number), true); !docs.Eof(); docs.Skip(1)) {
    std::string id = TextField(docs, "IDENT");
    xb::DayNumber day = DateField(docs, "DATA");
    // The scan stops at the first document of another desk, year or report number.
    if (fin::DeskOf(id) != desk || fin::YearText(day) != year || fin::NumberOf(id) != number) break;
    // The strict comparison keeps the first record of the latest day.
    if (!d.latest_record || day > d.latest) {
      d.latest = day;
      d.latest_record = docs.RecNo();
    }
    if (day < d.earliest) d.earliest = day;
  }
  return d;
}

namespace {

// A value that is not text reads as empty.
std::string TextArg(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }

// The report row SETRKKURS reads: the selected area when it holds a report
// (a table being upgraded, whose initialiser this is), else RKASOWY.
xb::WorkArea* ReportRow() {
  xb::WorkArea* cur = xb::WorkAreas::Get().CurrentArea();
  // An area counts as a report row when it has both the BILANSS and IDENT fields.
  if (cur && cur->FieldIndex("BILANSS") >= 0 && cur->FieldIndex("IDENT") >= 0) return cur;
  return fin::AreaOf(fin::kReportAlias);
}

// RK1FIND(cDesk, dDate, @cIdent, lSide, nAmount, lMonth)
Value RK1FIND(xb::Args& a) {
  std::string ident = TextArg(a[2]);
  bool ok = FindReport(TextArg(a[0]), a[1].AsDate(), &ident, a[3], a[4].AsNumber(), IsTrue(a[5]));
  // The identifier is stored back only when booking succeeds.
  if (ok) a.Store(2, Value(ident));
  return Value(ok);
}

// WYRAMODIFY(lBank, lSide, dDate, nOld, nNew, nOldRate, nNewRate, @cMsg, lIgnoreClosed)
Value WYRAMODIFY(xb::Args& a) {
  std::string msg = TextArg(a[7]);
  bool ok = ModifyReport(IsTrue(a[0]), a[1], a[2].AsDate(), a[3].AsNumber(), a[4].AsNumber(), a[5], a[6], &msg,
                         IsTrue(a[8]));
  // The message is stored back whether or not the change succeeds.
  a.Store(7, Value(msg));
  return Value(ok);
}

Value SETRKKURS(xb::Args&) {
  xb::WorkArea* r = ReportRow();
  // Gives 0 when there is no report row.
  return Value(r && !r->Eof() ? ReportRate(*r) : 0.0, 16, kRateDecimals);
}

Value SETKURSWYPL(xb::Args&) {
  xb::WorkArea* r = fin::AreaOf(fin::kReportAlias);
  // Writes the rate into the current row without Commit and returns NIL.
  if (r && !r->Eof()) Put(*r, "KURS_WYPL", Value(ReportRate(*r), 16, kRateDecimals));
  return Value();
}

// WALUTAKASY(cDesk, dDate, @cCurrency, @nRate)
Value WALUTAKASY(xb::Args& a) {
  std::string currency = TextArg(a[2]);
  double rate = a[3].IsNumber() ? a[3].AsNumber() : 0;
  // A date that is not a date becomes today. Currency and rate are stored back even when the
  // lookup fails.
  bool ok = DeskCurrency(TextArg(a[0]), a[1].IsDate() ? a[1].AsDate() : xb::Now().day, &currency, &rate);
  a.Store(2, Value(currency));
  a.Store(3, Value(rate, 16, kRateDecimals));
  return Value(ok);
}

// MAXMINDOKDATE([@nRecord]): {earliest, latest} of the current report's documents.
Value MAXMINDOKDATE(xb::Args& a) {
  xb::WorkArea* rk = fin::AreaOf(fin::kReportAlias);
  ReportDates d;
  if (rk && !rk->Eof()) d = DocumentDatesOf(*rk);
  // The number of the latest document's record goes back through the first argument.
  a.Store(0, Value(static_cast<double>(d.latest_record), 0, 0));
  return Value::FromItems({Value::Date(d.earliest), Value::Date(d.latest)});
}

// OK_DO_RAP(): false when the current cash document's report is closed or posted.
Value OK_DO_RAP(xb::Args&) {
  xb::WorkArea* dobr = fin::AreaOf(fin::kDocAlias);
  // Gives true when there is no current document, the kind is not cash, the report table cannot be
  // opened, or no report matches the key of year plus IDENT.
  if (!dobr || dobr->Eof() || !IsCashKind(TextField(*dobr, "RODZAJ"))) return Value(true);
  std::string key = fin::YearText(DateField(*dobr, "DATA")) + TextField(*dobr, "IDENT");
  fin::SelectedAreaKeeper keep;
  fin::TableUse rk(fin::kReportTable, fin::kReportAlias, fin::kSharedMode);
  if (!rk.ok()) return Value(true);
  xb::WorkArea& r = rk.area();
  PositionKeeper back(r);
  r.SetControllingOrder(fin::kReportByYearIdent);
  bool open = true;
  if (r.Seek(Value(key), false))
    open = fin::AllTrim(TextField(r, "UZ_KSIE")).empty() && fin::AllTrim(TextField(r, "UZ_ZAMYK")).empty();
  return Value(open);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"RK1FIND", RK1FIND},
        {"WYRAMODIFY", WYRAMODIFY},
        {"SETRKKURS", SETRKKURS},
        {"SETKURSWYPL", SETKURSWYPL},
        {"WALUTAKASY", WALUTAKASY},
        {"MAXMINDOKDATE", MAXMINDOKDATE},
        {"OK_DO_RAP", OK_DO_RAP},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
