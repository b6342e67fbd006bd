/*
 * Record and file locking on the current table through a timed retry loop that counts down on the
 * bottom screen row, plus appending, reusing, blanking and deleting records. LoopTimeouted drives
 * every attempt, with waits taken from the numeric variables PRNTF and PRNTR. HeldLocks snapshots
 * the current area's locks so that locks taken later can be released while earlier ones stay. The
 * same operations are registered for scripts by name.
 */
#include "tables/locking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;

// Converts a UTF-8 literal to code page 852 text for screen messages.
std::string T(const char* utf8) { return xb::Cp852(utf8); }

// The bottom row, saved and put back around a wait.
class BottomRow {
 public:
  // Saves the last row on construction and restores it on destruction, so every return from
  // LoopTimeouted puts the row back.
  BottomRow() : row_(xb::con::MaxRow()), saved_(xb::con::SaveScreen(row_, 0, row_, xb::con::MaxCol())) {}
  ~BottomRow() { xb::con::RestScreen(row_, 0, row_, xb::con::MaxCol(), saved_); }

 private:
  int row_;
  std::string saved_;
};

void BottomLine(const Value& text) { xb::CallFunction("CMT", {text}); }

// Returns the number MYALERT gives back, 1 for the first button.
int Ask(const std::string& question, std::initializer_list<const char*> buttons) {
  std::vector<Value> b;
  for (const char* s : buttons) b.push_back(Value(T(s)));
  return static_cast<int>(xb::CallFunction("MYALERT", {Value(question), Value::FromItems(std::move(b))}).AsNumber());
}

// Only a logical true counts; NIL and every other type read as false.
bool Flag(const Value& v) { return v.IsLogical() && v.AsLogical(); }

}  // namespace

// A missing or non-numeric variable gives 5 seconds.
double WaitSeconds(const char* variable) {
  const Value* v = xb::FindVar(variable);
  return v && v->IsNumber() ? v->AsNumber() : 5.0;
}

// Tries before any wait, then after each half-second step. With 5 seconds, start is 50 and the row
// shows 5.0, 4.5 down to 0.5, making 11 attempts in all; with ask, answering 1 restarts the count
// at 50. ESC returns false at once, and 0 seconds gives a single attempt.
bool LoopTimeouted(const std::function<bool()>& attempt, const std::string& wait_text, double seconds,
                   bool ask, const std::string& failure_text) {
  BottomRow bottom;
  // Counted in tenths so that the half-second steps never drift.
  const long start = std::lround(seconds * 10);
  long t = start;
  for (;;) {
    if (attempt()) return true;
    if (t <= 0) return false;
    if (int key = xb::con::Inkey(); key != 0 && key == xb::con::K_ESC) return false;
    char count[32];
    std::snprintf(count, sizeof count, "%ld.%ld", t / 10, t % 10);
    BottomLine(Value(wait_text + " (" + count + T(" s., ESC-rezygnacja)")));
    xb::con::Tone(200, 5.1);
    t -= 5;
    if (t <= 0 && ask) {
      BottomLine(Value());
      if (Ask(T("UWAGA!;") + failure_text, {"Ponowić dostęp", "Rezygnacja"}) == 1) t = start;
    }
  }
}

bool LockFile(bool ask) {
  xb::WorkArea& area = xb::CurrentTable();
  return LoopTimeouted([&] { return area.LockFile(); }, T("Proszę czekać na dostęp do zbioru"),
                       WaitSeconds("PRNTF"), ask, T("Zbiór chwilowo niedostępny"));
}

// A deleted record is refused before any lock attempt; keep_others reaches LockRecord negated.
bool LockRec(bool ask, bool refuse_deleted, bool keep_others) {
  xb::WorkArea& area = xb::CurrentTable();
  if (refuse_deleted && area.Deleted()) {
    if (ask) xb::CallFunction("MYALERT", {Value(T("UWAGA !;Rekord skasowany."))});
    return false;
  }
  return LoopTimeouted([&] { return area.LockRecord(area.RecNo(), !keep_others); },
                       T("Proszę czekać na dostęp do rekordu z ") + area.Alias(), WaitSeconds("PRNTR"), ask,
                       T("Rekord chwilowo niedostępny"));
}

// Records the current area number, its record locks and its file-lock flag; an empty area keeps
// the defaults.
HeldLocks::HeldLocks() {
  xb::WorkAreas& areas = xb::WorkAreas::Get();
  area_ = areas.Current();
  if (xb::WorkArea* a = areas.Area(area_)) {
    records_ = a->LockedRecords();
    file_ = a->FileLocked();
  }
}

// Does nothing when the area has no table; the record is flushed before any lock is dropped.
void HeldLocks::ReleaseTaken() {
  xb::WorkArea* a = xb::WorkAreas::Get().Area(area_);
  if (!a) return;
  a->FlushRecord();
  if (a->FileLocked() && !file_) {
    // The file lock covers every record byte: give it up around the record
    // locks held before it, which never go meanwhile.
    a->FileLockToRecords(records_);
    return;
  }
  // Only locks absent from the snapshot are released, so locks held before construction survive.
  for (uint32_t r : a->LockedRecords())
    if (std::find(records_.begin(), records_.end(), r) == records_.end()) a->UnlockRecord(r);
}

// On failure the area returns to the record it was on, since a failed append may have moved it.
bool AddRec(bool ask, bool keep_others) {
  xb::WorkArea& area = xb::CurrentTable();
  uint32_t before = area.RecNo();
  bool ok = LoopTimeouted(
      [&] {
        // A refused append lock is the network-error signal, not an error window.
        xb::WorkAreas::Get().SetNetErr(false);
        // Errors raised by Append are caught by the guard and count as a failed attempt, to be
        // retried.
        xb::GuardResult g = xb::Guard([&] { return Value(area.Append(!keep_others)); });
        return g.ok && g.value.AsLogical() && !xb::WorkAreas::Get().NetErr();
      },
      T("Proszę czekać na dostęp do rekordu"), WaitSeconds("PRNTR"), ask, T("Zapisanie danych chwilowo niemożliwe"));
  if (!ok) area.GoTo(before);
  return ok;
}

// Numbers become 0, logicals false and dates the empty date; every other type, memos included,
// becomes empty text.
void CzyscRek() {
  xb::WorkArea& area = xb::CurrentTable();
  for (int i = 0; i < area.FieldCount(); ++i) {
    Value v = area.GetField(i);
    switch (v.type()) {
      case xb::Type::kNumber: area.PutField(i, Value(0)); break;
      case xb::Type::kLogical: area.PutField(i, Value(false)); break;
      case xb::Type::kDate: area.PutField(i, Value::Date(0)); break;
      default: area.PutField(i, Value("")); break;
    }
  }
}

// The record's lock is still held when this returns true.
bool RemoveRec(bool ask, bool refuse_deleted, bool keep_others) {
  if (!LockRec(ask, refuse_deleted, keep_others)) return false;
  CzyscRek();
  xb::CurrentTable().Delete();
  return true;
}

// Looks for a deleted record to reuse, with SET DELETED off and the filter cleared so deleted
// records are visible; the scan from the top ends at the first live record.
bool AddRecAll(bool ask, bool keep_others) {
  xb::WorkArea& area = xb::CurrentTable();
  uint32_t before = area.RecNo();
  Value deleted_setting = xb::GetSetting(xb::_SET_DELETED);
  std::string filter = area.FilterText();
  xb::SetSetting(xb::_SET_DELETED, Value(false));
  area.ClearFilter();
  area.GoTop();
  bool locked = false;
  // Stops at end of file or at the first record that is not deleted.
  while (!area.Eof() && area.Deleted()) {
    if (area.LockRecord(area.RecNo(), !keep_others)) {
      // Another station may have reused this record between our look and
      // our lock: only a record still deleted under our lock is ours.
      area.GoTo(area.RecNo());
      if (area.Deleted()) {
        locked = true;
        break;
      }
      area.UnlockRecord(area.RecNo());
      continue;  // the record is live now; the next one may still be deleted
    }
    area.Skip(1);
  }
  // The filter is rebuilt from its text; a text that no longer compiles leaves the area
  // unfiltered.
  if (!filter.empty()) {
    if (xb::BlockRef b = xb::CompileBlock(filter)) area.SetFilter(Value(b), filter);
  }
  // The setting is restored before either path below, so both run under the caller's SET DELETED.
  xb::SetSetting(xb::_SET_DELETED, deleted_setting);
  if (locked) {
    area.Recall();
    CzyscRek();
    return true;
  }
  // With no deleted record locked, a normal append is tried; on failure the area returns to the
  // starting record.
  if (AddRec(ask, keep_others)) return true;
  area.GoTo(before);
  return false;
}

namespace {

xb::FunctionRegistrar registrar(
    {
        {"LOOPTIMEOUTED",
         [](xb::Args& a) {
           const Value block = a[0];
           // The script block is evaluated on each attempt and its result taken as logical.
           return Value(LoopTimeouted([&] { return xb::EvalBlock(block).AsLogical(); }, a[1].AsText(),
                                      a[2].AsNumber(), Flag(a[3]), a[4].AsText()));
         }},
        {"LOCKFILE", [](xb::Args& a) { return Value(LockFile(Flag(a[0]))); }},
        {"LOCKREC", [](xb::Args& a) { return Value(LockRec(Flag(a[0]), Flag(a[1]), Flag(a[2]))); }},
        {"ADDREC", [](xb::Args& a) { return Value(AddRec(Flag(a[0]), Flag(a[1]))); }},
        {"ADDRECALL", [](xb::Args& a) { return Value(AddRecAll(Flag(a[0]), Flag(a[1]))); }},
        {"REMOVEREC", [](xb::Args& a) { return Value(RemoveRec(Flag(a[0]), Flag(a[1]), Flag(a[2]))); }},
        {"CZYSCREK",
         [](xb::Args&) {
           CzyscRek();
           return Value();
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
