// Small helpers of the finance routines for work areas: the selected area
// put back on every way out, a table opened for the length of a call, and
// fields read and written by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/text_trim.h"
#include "xbase/selected_area.h"
#include "xbase/value.h"
#include "xbase/workarea.h"

namespace qor::fin {

using xb::SelectedAreaKeeper;

// Keeps an area's controlling order; puts it back when it ends. The area
// outlives the keeper.
class OrderKeeper {
 public:
  explicit OrderKeeper(xb::WorkArea& a) : a_(a), order_(a.ControllingOrder()) {}
  ~OrderKeeper() { a_.SetControllingOrder(order_); }
  OrderKeeper(const OrderKeeper&) = delete;
  OrderKeeper& operator=(const OrderKeeper&) = delete;

 private:
  xb::WorkArea& a_;
  int order_;
};

// Keeps an area's controlling order and record; puts both back when it ends.
// The area outlives the keeper.
class PositionKeeper {
 public:
  explicit PositionKeeper(xb::WorkArea& a) : a_(a), order_(a.ControllingOrder()), rec_(a.RecNo()) {}
  ~PositionKeeper() {
    a_.SetControllingOrder(order_);
    a_.GoTo(rec_);
  }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  xb::WorkArea& a_;
  int order_;
  uint32_t rec_;
};

// A table of the catalogue by its code and alias, opened through VEXAOPEN
// with `mode` when no area holds its alias; closed again at the end when this
// opened it and close_after is set. The table's area is selected after a
// successful open.
class TableUse {
 public:
  TableUse(int code, const char* alias, const char* mode, bool close_after = true);
  ~TableUse();
  TableUse(const TableUse&) = delete;
  TableUse& operator=(const TableUse&) = delete;

  bool ok() const noexcept { return area_ != nullptr; }
  bool opened_here() const noexcept { return opened_; }
  xb::WorkArea& area() const noexcept { return *area_; }
  int number() const noexcept { return number_; }
  // Selects the table's area.
  void Select() const;

 private:
  xb::WorkArea* area_ = nullptr;
  int number_ = 0;
  bool opened_ = false;
  bool close_after_ = true;
};

// Record locks a routine takes in one area, released again on every way out
// (or by Release()); locks the area held before are kept.
class RecordLocks {
 public:
  explicit RecordLocks(xb::WorkArea& area);
  ~RecordLocks() { Release(); }
  RecordLocks(const RecordLocks&) = delete;
  RecordLocks& operator=(const RecordLocks&) = delete;

  // Locks the current record with the retry protocol (LOCKREC, keeping the
  // other locks). True when it is locked, also when it was held before.
  bool LockCurrent(bool ask, bool refuse_deleted = false);
  // One try at a record, no waiting.
  bool TryLock(uint32_t recno);
  bool Holds(uint32_t recno) const;
  // Notes a lock taken by other means (an append) as this routine's.
  void Adopt(uint32_t recno);
  void Release();
  // Releases one record this routine locked.
  void Release(uint32_t recno);

 private:
  bool HeldBefore(uint32_t recno) const;
  xb::WorkArea* area_;
  std::vector<uint32_t> before_;
  std::vector<uint32_t> taken_;
};

// The area that holds alias, or nullptr.
xb::WorkArea* AreaOf(const char* alias);

// A field by name; NIL when the table has no such field.
xb::Value Field(xb::WorkArea& a, const char* name);
double NumField(xb::WorkArea& a, const char* name);
std::string TextField(xb::WorkArea& a, const char* name);
xb::DayNumber DateField(xb::WorkArea& a, const char* name);
// Writes a field by name; a missing field is skipped.
void Put(xb::WorkArea& a, const char* name, const xb::Value& v);

// Text without its leading and trailing blanks (ALLTRIM).
inline std::string AllTrim(std::string_view s) { return Trim(s); }

}  // namespace qor::fin
