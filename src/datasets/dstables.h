// What the data-set operations share: the five installation tables by their
// work areas, field access by name, positions kept and put back, numbers
// taken under a held file lock, the session values read by name, and the
// dialogs (MYALERT, the bottom line) called by name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"
#include "xbase/workarea.h"

namespace qor::ds {

// The tables of the data-set model; each is always open in the work area of its code.
inline constexpr int kHead = 20;   // SETHEADS.DBF, DataSet
inline constexpr int kItem = 21;   // SETITEMS.DBF, DataSetItem
inline constexpr int kClass = 22;  // SETCLASS.DBF, DataGroup
inline constexpr int kGroup = 23;  // SETGROUP.DBF, CompanyBranch
inline constexpr int kDepts = 24;  // SETDEPTS.DBF, DepartmentRegister
inline constexpr int kUsers = 3;   // UZYTK.DBF

// The open table of an area, nullptr when nothing is open there.
xb::WorkArea* AreaOf(int area);

// A handle on one open table: fields by name. The table must be open.
class Table {
 public:
  explicit Table(int area);
  bool IsOpen() const { return area_ != nullptr; }
  xb::WorkArea& W() const { return *area_; }
  int Number() const { return number_; }

  xb::Value Get(std::string_view field) const;
  std::string Text(std::string_view field) const;  // as stored (padded); "" for a non-text
  double Num(std::string_view field) const;
  // Writes a field; a text longer than the field is cut by the table layer,
  // so callers check widths first where cutting would lose data.
  void Put(std::string_view field, const xb::Value& v) const;
  int Width(std::string_view field) const;

  void Order(int n) const { area_->SetControllingOrder(n); }
  bool Seek(const std::string& key, bool soft = false) const { return area_->Seek(xb::Value(key), soft); }
  bool Eof() const { return area_->Eof(); }
  void Skip(long n = 1) const { area_->Skip(n); }
  void Top() const { area_->GoTop(); }
  void Bottom() const { area_->GoBottom(); }
  uint32_t Rec() const { return area_->RecNo(); }
  void Go(uint32_t r) const { area_->GoTo(r); }

 private:
  int number_;
  xb::WorkArea* area_;
};

// Keeps the order and record of an area and puts them back when it ends.
class KeepPosition {
 public:
  explicit KeepPosition(int area);
  ~KeepPosition();
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  int area_;
  int order_ = 0;
  uint32_t rec_ = 0;
};

// Selects an area and selects the previous one again when it ends.
class KeepSelection {
 public:
  explicit KeepSelection(int area = 0);
  ~KeepSelection();
  KeepSelection(const KeepSelection&) = delete;
  KeepSelection& operator=(const KeepSelection&) = delete;

 private:
  int previous_;
};

// SSS(n): the six-character right-aligned key text of a number.
std::string Key(double n);

// The lock retry protocol on an area (the area is selected for the call).
bool LockFileOf(int area, bool ask = true);
bool LockRecordOf(int area, bool ask = true, bool keep_others = false);
// ADDRECALL on an area (blanked deleted records reused); the new record is current and locked.
bool AppendOf(int area, bool keep_locks = false);
// Deletes the current record and blanks it (the record must be locked).
void DeleteAndBlank(int area);
// Releases every lock of the area.
void UnlockOf(int area);

// The highest number in the number order (number field `field`) + 1, read
// while the caller holds the table's file lock; the position is kept.
double NextNumber(int area, int order, std::string_view field);

// Appends a record and gives it the next number, all under one held file
// lock, so that two stations never get the same number: the file is locked
// (lock retry protocol), the record appended (a blanked one reused), the
// number read and written, and the record committed. The new record is
// current; the file lock is kept when keep_file_lock, else released and the
// record alone stays locked. False (nothing appended) when a lock or the
// append failed.
bool AppendNumbered(int area, int order, std::string_view field, double* number, bool keep_file_lock = false);
// The same for a record already appended and locked (the register engine
// appends it): the file lock is taken, the number read and written and the
// record committed; the record stays locked.
bool NumberAppended(int area, int order, std::string_view field, double* number);

// Session values read by name (0 or "" when their owner is not in the program).
int CurrentSystem();          // USER_SYSTEM()
std::string SessionUserNo();  // USER_STR()
std::string ModuleCode();     // TCFGNS()
std::string ModuleTitle();    // TCFGNSS()
// SYSLIST(): {name, number} pairs in display order.
std::vector<std::pair<std::string, int>> SystemList();
std::string SystemName(int number);  // "" when unknown

// Dialogs and the bottom line, by name.
std::string T(const char* utf8);  // code page 852 text of a literal
void Say(const std::string& text);
int Ask(const std::string& text, const std::vector<std::string>& buttons, int def = 0);
// A list dialog: the position chosen, 0 on Esc.
int PickOne(const std::string& text, const std::vector<std::string>& items, int current = 1);
// A multi-choice list over {label, value} items; *list is read and replaced
// unless Esc was pressed. Returns MYALERT's answer (0 on Esc).
int PickMany(const std::string& text, const xb::Value& items, std::string* list, const std::string& all_label,
             const xb::Value& header = {});
void Bottom(const xb::Value& text);  // CMT
// A filter: a code block evaluated on the current records, or none (passes).
using Filter = std::function<bool()>;
Filter BlockFilter(const xb::Value& block);
bool Passes(const Filter& f);

// Text helpers.
std::string PadRight(std::string_view s, size_t width);
std::string PadLeft(std::string_view s, size_t width);
std::string NumText(double n);  // shortest decimal form

// A directory typed by the administrator: trimmed, with its trailing "\";
// "" when it is empty, relative (it must begin with "\" or a drive and "\"),
// or would leave the mapped root.
std::string AbsoluteDir(std::string_view typed);

}  // namespace qor::ds
