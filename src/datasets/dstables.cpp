/*
 * Gives the data-set code a thin layer over the xbase work areas. Table reaches one area's open
 * table, with fields by name. KeepPosition and KeepSelection are scoped guards: when they end they
 * put back an area's order and record, or the selected area. The lock and append helpers select
 * their area only for the length of the call. Numbering first takes the file lock, then reads the
 * highest number through NextNumber, writes the next one into the record and commits, and then
 * turns the file lock back into record locks. Session values and dialogs are reached by calling
 * program functions by name, mostly MYALERT.
 */
#include "datasets/dstables.h"

#include <cmath>
#include <cstdio>

#include "tables/descriptors.h"
#include "tables/locking.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

namespace qor::ds {

using xb::Value;

xb::WorkArea* AreaOf(int area) { return xb::WorkAreas::Get().Area(area); }

Table::Table(int area) : number_(area), area_(AreaOf(area)) {}

// A field name the table lacks gives an empty Value instead of an error, so Text and Num of such a
// field return whatever that empty Value converts to.
Value Table::Get(std::string_view field) const {
  int i = area_->FieldIndex(field);
  return i < 0 ? Value() : area_->GetField(i);
}

std::string Table::Text(std::string_view field) const { return Get(field).AsText(); }
double Table::Num(std::string_view field) const { return Get(field).AsNumber(); }

// Writing a field the table lacks does nothing.
void Table::Put(std::string_view field, const Value& v) const {
  int i = area_->FieldIndex(field);
  if (i >= 0) area_->PutField(i, v);
}

// A missing field reads as width 0, so a length check against it finds room only for an empty
// text.
int Table::Width(std::string_view field) const {
  int i = area_->FieldIndex(field);
  return i < 0 ? 0 : area_->Field(i).len;
}

// Order and record are read only when a table is open in the area; the destructor looks the area
// up again and puts back the order first, then the record.
KeepPosition::KeepPosition(int area) : area_(area) {
  if (xb::WorkArea* a = AreaOf(area)) {
    order_ = a->ControllingOrder();
    rec_ = a->RecNo();
  }
}

KeepPosition::~KeepPosition() {
  if (xb::WorkArea* a = AreaOf(area_)) {
    a->SetControllingOrder(order_);
    a->GoTo(rec_);
  }
}

// Area 0, the default, leaves the selection as it is, so the guard only remembers the current area
// and selects it again at the end.
KeepSelection::KeepSelection(int area) : previous_(xb::WorkAreas::Get().Current()) {
  if (area > 0) xb::WorkAreas::Get().Select(area);
}

KeepSelection::~KeepSelection() { xb::WorkAreas::Get().Select(previous_); }

std::string Key(double n) { return Sss(n); }

// LockFile, LockRec and AddRecAll work on the selected area, so each helper selects its area for
// the call; with no table open there it returns false without calling them.
bool LockFileOf(int area, bool ask) {
  KeepSelection s(area);
  return AreaOf(area) && LockFile(ask);
}

bool LockRecordOf(int area, bool ask, bool keep_others) {
  KeepSelection s(area);
  return AreaOf(area) && LockRec(ask, false, keep_others);
}

bool AppendOf(int area, bool keep_locks) {
  KeepSelection s(area);
  return AreaOf(area) && AddRecAll(true, keep_locks);
}

// The record is deleted and then blanked, which leaves a blanked deleted record of the kind
// AppendOf reuses.
void DeleteAndBlank(int area) {
  KeepSelection s(area);
  if (!AreaOf(area)) return;
  xb::CurrentTable().Delete();
  CzyscRek();
}

void UnlockOf(int area) {
  if (xb::WorkArea* a = AreaOf(area)) a->Unlock();
}

// The last record in the number order holds the highest number. With numbers 1, 2 and 7 the result
// is 8; an empty table gives 0 + 1 = 1, and so does a closed one.
double NextNumber(int area, int order, std::string_view field) {
  Table t(area);
  if (!t.IsOpen()) return 1;
  KeepPosition keep(area);
  t.Order(order);
  t.Bottom();
  return (t.Eof() ? 0 : t.Num(field)) + 1;
}

namespace {

// Takes the file lock for a new number. Record locks the area holds are
// given up while it waits and taken again afterwards: a station holding a
// record while it waits for the file would wait for ever on another doing
// the same.
bool LockFileForNumber(int area, std::vector<uint32_t>* records) {
  xb::WorkArea* a = AreaOf(area);
  if (!a) return false;
  // A file lock that is already held needs nothing more, and *records then stays empty.
  if (a->FileLocked()) return true;
  *records = a->LockedRecords();
  // Locks are given up only when some record is locked; if the file lock fails, each of those
  // records is locked again, so the caller keeps what it held.
  if (!records->empty()) a->Unlock();
  if (LockFileOf(area)) return true;
  for (uint32_t r : *records) a->LockRecord(r, false);
  return false;
}

// Back to record locks: the file lock goes and the records stay locked, the
// new one among them, without a moment in which another station waiting for
// the file could take it.
void BackToRecords(int area, std::vector<uint32_t> records, uint32_t current) {
  // current 0 means there is no new record to add, as after the failed append in AppendNumbered.
  if (current) records.push_back(current);
  AreaOf(area)->FileLockToRecords(records);
}

}  // namespace

bool NumberAppended(int area, int order, std::string_view field, double* number) {
  Table t(area);
  if (!t.IsOpen()) return false;
  // The record and the state of the file lock are read before locking: Go(rec) returns to that
  // record after NextNumber, and a file lock the caller already held is left in place.
  const uint32_t rec = t.Rec();
  const bool held = t.W().FileLocked();
  std::vector<uint32_t> records;
  if (!LockFileForNumber(area, &records)) return false;
  *number = NextNumber(area, order, field);
  t.Go(rec);
  t.Put(field, Value(*number));
  t.W().Commit();
  // Only a file lock taken here goes back to record locks, with rec added to the records held
  // before.
  if (!held) BackToRecords(area, records, rec);
  return true;
}

bool AppendNumbered(int area, int order, std::string_view field, double* number, bool keep_file_lock) {
  Table t(area);
  if (!t.IsOpen()) return false;
  const bool held = t.W().FileLocked();
  std::vector<uint32_t> records;
  if (!LockFileForNumber(area, &records)) return false;
  // Appending under the file lock keeps it: a reused blanked record is
  // locked inside it, a new one is appended without releasing it.
  if (!AppendOf(area, /*keep_locks=*/true)) {
    // After a failed append, the records given up while waiting are locked again and no new record
    // is added (0).
    if (!keep_file_lock && !held) BackToRecords(area, records, 0);
    return false;
  }
  // AppendOf left the new record current, so its number is read only after the append.
  const uint32_t rec = t.Rec();
  *number = NextNumber(area, order, field);
  t.Go(rec);
  t.Put(field, Value(*number));
  t.W().Commit();
  if (!keep_file_lock && !held) BackToRecords(area, records, rec);
  return true;
}

namespace {

using xb::CallIfThere;

}  // namespace

// Each value comes from calling a program function by name through CallIfThere.
int CurrentSystem() { return static_cast<int>(CallIfThere("USER_SYSTEM").AsNumber()); }
std::string SessionUserNo() { return CallIfThere("USER_STR").AsText(); }
std::string ModuleCode() { return CallIfThere("TCFGNS").AsText(); }
std::string ModuleTitle() { return CallIfThere("TCFGNSS").AsText(); }

std::vector<std::pair<std::string, int>> SystemList() {
  std::vector<std::pair<std::string, int>> out;
  Value list = CallIfThere("SYSLIST");
  // SYSLIST is 1-based; an entry that is not an array beginning with a text and a number is
  // skipped.
  for (size_t i = 1; i <= list.Len(); ++i) {
    const Value* p = list.At(i);
    if (p->IsArray() && p->Len() >= 2 && p->At(1)->IsText() && p->At(2)->IsNumber())
      out.emplace_back(p->At(1)->AsText(), static_cast<int>(p->At(2)->AsNumber()));
  }
  return out;
}

// Linear search over a freshly built list; the first name with that number wins.
std::string SystemName(int number) {
  for (const auto& [name, n] : SystemList())
    if (n == number) return name;
  return {};
}

std::string T(const char* utf8) { return xb::Cp852(utf8); }

void Say(const std::string& text) { xb::CallFunction("MYALERT", {Value(text)}); }

// MYALERT receives {text, buttons, empty, default}; a default of 0 or less is passed as an empty
// value.
int Ask(const std::string& text, const std::vector<std::string>& buttons, int def) {
  std::vector<Value> b;
  for (const std::string& s : buttons) b.push_back(Value(s));
  return static_cast<int>(
      xb::CallFunction("MYALERT", {Value(text), Value::FromItems(std::move(b)), Value(), def > 0 ? Value(def) : Value()})
          .AsNumber());
}

// The fifth argument carries the starting position; the third and fourth are left empty.
int PickOne(const std::string& text, const std::vector<std::string>& items, int current) {
  std::vector<Value> v;
  for (const std::string& s : items) v.push_back(Value(s));
  return static_cast<int>(
      xb::CallFunction("MYALERT", {Value(text), Value::FromItems(std::move(v)), Value(), Value(), Value(current)})
          .AsNumber());
}

int PickMany(const std::string& text, const Value& items, std::string* list, const std::string& all_label,
             const Value& header) {
  // choice is passed by reference so that MYALERT can change it; *list is replaced only when the
  // answer is non-zero and the choice is still a text, so Esc leaves it as it came.
  Value choice(*list);
  xb::ArgList args;
  args.Add(Value(text));
  args.Add(items);
  args.Add(header);
  args.Add(all_label.empty() ? Value() : Value(all_label));
  args.AddRef(&choice);
  xb::Args view = args.View();
  int r = static_cast<int>(xb::CallFunction("MYALERT", view).AsNumber());
  if (r != 0 && choice.IsText()) *list = choice.AsText();
  return r;
}

// When the program has no CMT function, nothing is shown.
void Bottom(const Value& text) {
  if (xb::FindFunction("CMT")) xb::CallFunction("CMT", {text});
}

// A value that is not a code block gives an empty Filter, which Passes treats as passing. The
// block is captured by copy and evaluated again on each call.
Filter BlockFilter(const Value& block) {
  if (!block.IsBlock()) return {};
  return [block] { return xb::EvalBlock(block).AsLogical(); };
}

bool Passes(const Filter& f) { return !f || f(); }

// Both functions cut s to width first; PadLeft("7", 3) is "  7" and PadLeft("1234", 3) is "123".
std::string PadRight(std::string_view s, size_t width) {
  std::string r(s.substr(0, width));
  r.resize(width, ' ');
  return r;
}

std::string PadLeft(std::string_view s, size_t width) {
  std::string r(s.substr(0, width));
  return std::string(width - r.size(), ' ') + r;
}

// %.15g keeps up to 15 significant digits with no trailing zeros: 3 gives "3" and 2.5 gives "2.5".
std::string NumText(double n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", n);
  return buf;
}

std::string AbsoluteDir(std::string_view typed) {
  std::string p = Trim(typed);
  if (p.empty()) return {};
  size_t start = 0;
  // Example: " C:\DATA " trims to "C:\DATA", start is 2 and p[2] is a single backslash, so the
  // result is "C:\DATA\" if MapPath accepts it.
  if (p.size() >= 2 && p[1] == ':' && xb::IsAlphaByte(static_cast<unsigned char>(p[0]))) start = 2;
  // "\\server\share" is no directory of ours, "C:X" and "X" are relative.
  if (start >= p.size() || p[start] != '\\' || (start + 1 < p.size() && p[start + 1] == '\\')) return {};
  if (p.back() != '\\') p += '\\';
  // A path that MapPath refuses gives "".
  if (!xb::MapPath(p)) return {};
  return p;
}

}  // namespace qor::ds
