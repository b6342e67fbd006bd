/*
 * Implements the finance work-area helpers. AreaOf and TableUse find a table by its alias;
 * TableUse opens it through VEXAOPEN only when no area holds it, and closes only what it opened
 * itself. RecordLocks records the locks an area held when it was made and releases only the locks
 * it took afterwards. The field helpers go by name and skip fields the table lacks. A few text
 * helpers build date, year, desk-code and session-user strings.
 */
#include "finance/areas_guard.h"

#include <algorithm>

#include "tables/descriptors.h"
#include "tables/locking.h"

namespace qor::fin {

xb::WorkArea* AreaOf(const char* alias) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  int n = wa.AreaOfAlias(alias);
  // An area number of 0 means that no area holds the alias.
  return n ? wa.Area(n) : nullptr;
}

TableUse::TableUse(int code, const char* alias, const char* mode, bool close_after) : close_after_(close_after) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // An area that already holds the alias is reused and opened_ stays false, so the destructor
  // never closes a table this object did not open.
  if (int n = wa.AreaOfAlias(alias)) {
    number_ = n;
    area_ = wa.Area(n);
    return;
  }
  if (!VexaOpen(xb::Value(code), xb::Value(), xb::Value(mode))) return;
  // The alias is looked up again after the open; ok() is true only when an area now holds it.
  number_ = wa.AreaOfAlias(alias);
  area_ = number_ ? wa.Area(number_) : nullptr;
  opened_ = area_ != nullptr;
}

TableUse::~TableUse() {
  if (opened_ && close_after_) {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    xb::ClosesWithoutRaising in_a_destructor;
    // The area is closed only while its number still holds the same WorkArea object, so a slot
    // that has since been given to another table is left alone.
    if (wa.Area(number_) == area_) wa.Close(number_);
  }
}

void TableUse::Select() const {
  if (number_) xb::WorkAreas::Get().Select(number_);
}

// The snapshot of the locks held at construction is what lets Release() leave those earlier locks
// in place.
RecordLocks::RecordLocks(xb::WorkArea& area) : area_(&area), before_(area.LockedRecords()) {}

bool RecordLocks::HeldBefore(uint32_t recno) const {
  return std::find(before_.begin(), before_.end(), recno) != before_.end();
}

bool RecordLocks::Holds(uint32_t recno) const {
  return HeldBefore(recno) || std::find(taken_.begin(), taken_.end(), recno) != taken_.end();
}

void RecordLocks::Adopt(uint32_t recno) {
  if (!Holds(recno)) taken_.push_back(recno);
}

bool RecordLocks::LockCurrent(bool ask, bool refuse_deleted) {
  uint32_t r = area_->RecNo();
  // A record held before, or already taken here, counts as locked without a second attempt.
  if (Holds(r)) return true;
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // LockRec works on the selected area, so this area is selected for the call and the previous
  // selection is restored afterwards.
  int previous = wa.Select(area_->Number());
  bool ok = LockRec(ask, refuse_deleted, /*keep_others=*/true);
  wa.Select(previous);
  if (ok) taken_.push_back(r);
  return ok;
}

bool RecordLocks::TryLock(uint32_t recno) {
  if (Holds(recno)) return true;
  // A single attempt; release_others=false keeps every other lock of the area.
  if (!area_->LockRecord(recno, /*release_others=*/false)) return false;
  taken_.push_back(recno);
  return true;
}

void RecordLocks::Release(uint32_t recno) {
  auto it = std::find(taken_.begin(), taken_.end(), recno);
  // Only records in taken_ are unlocked; a record that was locked before this object existed stays
  // locked.
  if (it == taken_.end()) return;
  taken_.erase(it);
  area_->UnlockRecord(recno);
}

void RecordLocks::Release() {
  // Unlocks every record taken here and empties the list, so the destructor's second call does
  // nothing.
  for (uint32_t r : taken_) area_->UnlockRecord(r);
  taken_.clear();
}

xb::Value Field(xb::WorkArea& a, const char* name) {
  int i = a.FieldIndex(name);
  // A name with no field index gives an empty (NIL) Value instead of reading a field.
  return i < 0 ? xb::Value() : a.GetField(i);
}

double NumField(xb::WorkArea& a, const char* name) { return Field(a, name).AsNumber(); }

std::string TextField(xb::WorkArea& a, const char* name) { return Field(a, name).AsText(); }

xb::DayNumber DateField(xb::WorkArea& a, const char* name) { return Field(a, name).AsDate(); }

void Put(xb::WorkArea& a, const char* name, const xb::Value& v) {
  int i = a.FieldIndex(name);
  if (i >= 0) a.PutField(i, v);
}

}  // namespace qor::fin

// ---- finance_tables.h ----------------------------------------------------------

#include "finance/finance_tables.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"

namespace qor::fin {

std::string Dtos(xb::DayNumber day) { return xb::DateToDtos(day); }

// The year is the first four characters of the DTOS text.
std::string YearText(xb::DayNumber day) { return Dtos(day).substr(0, 4); }

std::string DeskCode(const std::string& desk) {
  // The desk code is cut to kDeskCodeSize characters and then padded with blanks to exactly that
  // size.
  std::string d = desk.substr(0, kDeskCodeSize);
  d.resize(kDeskCodeSize, ' ');
  return d;
}

std::string SessionUserNumber() {
  // Anything other than text from USER_STR, including its absence, gives an empty string.
  xb::Value v = CallIfThere("USER_STR");
  return v.IsText() ? v.AsText() : std::string();
}

}  // namespace qor::fin
