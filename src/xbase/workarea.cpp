#include "xbase/workarea.h"

#include <strings.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/fields.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/runtime.h"
#include "xbase/settings.h"

namespace xb {
namespace {

// Selects an area for the life of the object (filters, keys and relations
// are evaluated in their own area).
class SelectIn {
 public:
  explicit SelectIn(int area) : prev_(WorkAreas::Get().Select(area)) {}
  ~SelectIn() { WorkAreas::Get().Select(prev_); }

 private:
  int prev_;
};

// Relations may chain; a chain that loops back stops here (counted on the
// running context's own stack).
constexpr int kMaxRelationDepth = 32;
thread_local int g_relation_depth = 0;

// ClosesWithoutRaising objects alive on this thread.
thread_local int g_closes_without_raising = 0;

// A failure as standard error shows it: the file, then what failed.
std::string ReportText(const std::string& file, const std::string& description) {
  return file.empty() ? description : file + ": " + description;
}
std::string ReportText(const Status& s) { return ReportText(s.filename(), s.description()); }

// A raised error as the Status it was raised from.
Status StatusOf(const ErrorRef& e) {
  if (!e) return Status::Error(EG_WRITE, "Write error");
  return Status::Error(e->genCode, e->description, e->osCode, e->filename);
}

}  // namespace

RaiseOutcome RaiseStatus(const Status& s, const std::string& operation, bool can_default, bool can_retry) {
  auto e = MakeError(s.gen_code(), 1000 + s.gen_code(), s.description(), operation, "DBFNTX");
  e->osCode = s.os_code();
  e->filename = s.filename();
  e->canDefault = can_default;
  e->canRetry = can_retry;
  return Raise(e).outcome;
}

// ---- WorkArea ------------------------------------------------------------------

WorkArea::WorkArea(int number, std::string alias, std::unique_ptr<DbfTable> table)
    : number_(number), alias_(std::move(alias)), table_(std::move(table)) {
  recno_ = table_->recno();
}

WorkArea::~WorkArea() {
  if (!table_->is_open()) return;
  // Errors cannot leave a destructor: what fails is told on standard error.
  try {
    if (table_->dirty() || appended_) FlushRecord();
  } catch (...) {
  }
  Status s = CloseFiles();
  if (!s.ok()) ReportWithoutHandler(ReportText(s));
}

Status WorkArea::CloseFiles() {
  Status first = CloseOrders();
  Status s = table_->Close();
  return first.ok() ? s : first;
}

Status WorkArea::PrepareClose() {
  // Nothing is asked of a handler here: the close raises what this returns
  // once the area is gone.
  struct NoHandler {
    Value saved = SetErrorBlock(Value());
    ~NoHandler() { SetErrorBlock(std::move(saved)); }
  } no_handler;
  Status first;
  auto step = [&](const std::function<void()>& body) {
    try {
      body();
    } catch (const UnhandledError& e) {
      if (first.ok()) first = StatusOf(e.error);
    }
  };
  // The table's close would write the change without its orders' keys, or
  // leave an appended record in the file without them.
  if (table_->dirty()) {
    step([&] { WriteChange(); });
    if (table_->dirty()) step([&] { LetGoChange(); });
  }
  if (!table_->held_from()) return first;
  Status s = table_->Commit();
  if (first.ok()) first = s;
  const uint32_t from = table_->held_from();
  if (!from) return first;
  // Appends that still cannot be written: their keys leave the orders
  // before the records leave the table, so that no order points at a record
  // the file does not hold (nor, later, at another appended under its
  // number). Where the file could not be cut, the records a failed write
  // left whole in it stay counted (DropTail), and every program sees them:
  // their keys go back into the orders, as the file holds them.
  auto keys = [&](bool put_back) {
    if (orders_.empty()) return;
    SelectIn in(number_);
    for (uint32_t r = from; r <= table_->count(); ++r) {
      step([&] {
        SetPosition(r);
        for (auto& o : orders_) {
          OrderKey key = o->KeyOfCurrent();
          if (!key.present) continue;
          CheckRaise(put_back ? o->Update(r, OrderKey{}, key) : o->Update(r, key, OrderKey{}), "ORDUPDATE");
        }
      });
    }
  };
  keys(false);
  table_->DropTail();
  keys(true);
  return first;
}

Status WorkArea::CloseOrders() {
  Status first;
  for (auto& o : orders_) {
    Status s = o->Flush();
    if (first.ok()) first = s;
    s = o->Close();
    if (first.ok()) first = s;
  }
  orders_.clear();
  controlling_ = 0;
  return first;
}

bool WorkArea::Shared() const noexcept { return table_->shared(); }
bool WorkArea::ReadOnly() const noexcept { return table_->readonly(); }
const std::string& WorkArea::Path() const noexcept { return table_->path(); }
int WorkArea::FieldCount() const noexcept { return static_cast<int>(table_->fields().size()); }
const FieldInfo& WorkArea::Field(int index) const { return table_->fields().at(static_cast<size_t>(index)); }
int WorkArea::FieldIndex(std::string_view name) const { return table_->FieldIndex(name); }

void WorkArea::CheckRaise(const Status& s, const char* operation) {
  if (!s.ok()) RaiseStatus(s, operation, true);
}

Value WorkArea::GetField(int index) {
  Value v;
  CheckRaise(table_->GetField(index, &v), "FIELDGET");
  return v;
}

void WorkArea::TakeKeysBefore() {
  if (keys_taken_ || appended_ || table_->dirty()) return;
  keys_before_.resize(orders_.size());
  if (!orders_.empty()) {
    SelectIn in(number_);
    for (size_t i = 0; i < orders_.size(); ++i) keys_before_[i] = orders_[i]->KeyOfCurrent();
  }
  keys_taken_ = true;
}

void WorkArea::PutField(int index, const Value& v) {
  if (!table_->at_phantom()) TakeKeysBefore();
  CheckRaise(table_->PutField(index, v), "FIELDPUT");
}

void WorkArea::FlushRecord() {
  WriteChange();
  if (table_->dirty()) LetGoChange();
}

void WorkArea::WriteChange() {
  if (!table_->dirty() && !appended_) return;
  std::vector<OrderKey> after(orders_.size());
  if (!orders_.empty() && !table_->at_phantom()) {
    SelectIn in(number_);
    for (size_t i = 0; i < orders_.size(); ++i) after[i] = orders_[i]->KeyOfCurrent();
  }
  // A write that fails leaves the change pending in the table, and the keys
  // before it here: the orders are brought up to date by the write that
  // succeeds.
  CheckRaise(table_->Flush(), "DBCOMMIT");
  if (table_->dirty()) return;
  bool was_appended = appended_;
  std::vector<OrderKey> before = std::move(keys_before_);
  bool had_before = keys_taken_;
  keys_before_.clear();
  keys_taken_ = false;
  appended_ = false;
  if (table_->at_phantom()) return;
  for (size_t i = 0; i < orders_.size(); ++i) {
    OrderKey old;
    if (!was_appended) {
      if (!had_before || i >= before.size()) continue;  // no field was written
      old = before[i];
    }
    if (old == after[i]) continue;
    CheckRaise(orders_[i]->Update(table_->recno(), old, after[i]), "ORDUPDATE");
  }
}

void WorkArea::LetGoChange() {
  const bool was_appended = appended_;
  keys_before_.clear();
  keys_taken_ = false;
  appended_ = false;
  // Read again from the file at its first use.
  CheckRaise(table_->Load(table_->recno()), "DBGOTO");
  if (!was_appended || orders_.empty() || table_->at_phantom()) return;
  // An appended record is in the file (blank) and goes into the orders so.
  SelectIn in(number_);
  for (auto& o : orders_) {
    OrderKey key = o->KeyOfCurrent();
    if (key.present) CheckRaise(o->Update(table_->recno(), OrderKey{}, key), "ORDUPDATE");
  }
}

uint32_t WorkArea::LastRec() {
  CheckRaise(table_->RefreshCount(), "LASTREC");
  return table_->count();
}

bool WorkArea::Deleted() const { return !table_->at_phantom() && table_->deleted(); }

bool WorkArea::Visible() {
  if (table_->at_phantom()) return true;
  if (SetDeleted() && table_->deleted()) return false;
  if (filter_.IsBlock()) {
    SelectIn in(number_);
    Value r = EvalBlock(filter_);
    if (r.IsLogical() && !r.AsLogical()) return false;
  }
  return true;
}

void WorkArea::SetPosition(uint32_t recno) {
  Status s = table_->Load(recno);
  recno_ = table_->recno();
  eof_ = table_->at_phantom();
  bof_ = false;
  CheckRaise(s, "DBGOTO");
}

void WorkArea::NaturalSkip(int direction) {
  // From the current record to the next visible one in record order.
  for (;;) {
    uint32_t r = recno_;
    if (direction > 0) {
      if (eof_) return;
      SetPosition(r + 1);
      if (eof_) return;
    } else {
      if (r <= 1 || r > table_->count() + 1) {
        bof_ = true;
        return;
      }
      SetPosition(r - 1);
    }
    if (Visible()) return;
  }
}

void WorkArea::OrderSkip(int direction) {
  Order* ord = Controlling();
  for (;;) {
    uint32_t next;
    {
      SelectIn in(number_);
      if (eof_ || table_->at_phantom()) {
        if (direction > 0) return;
        next = ord->Last();
      } else {
        next = ord->Next(ord->KeyOfCurrent(), recno_, direction);
      }
    }
    if (next == 0) {
      if (direction > 0) {
        SetPosition(0);
        eof_ = true;
      } else {
        bof_ = true;
      }
      return;
    }
    SetPosition(next);
    if (Visible()) return;
  }
}

void WorkArea::SkipVisible(int direction) {
  if (Controlling())
    OrderSkip(direction);
  else
    NaturalSkip(direction);
}

void WorkArea::GoTop() {
  FlushRecord();
  found_ = false;
  if (Order* ord = Controlling()) {
    uint32_t r;
    {
      SelectIn in(number_);
      r = ord->First();
    }
    SetPosition(r);
  } else {
    SetPosition(1);
  }
  if (!eof_ && !Visible()) SkipVisible(1);
  if (eof_) bof_ = true;
  bof_ = bof_ && eof_;
  SyncChildren();
}

void WorkArea::GoBottom() {
  FlushRecord();
  found_ = false;
  CheckRaise(table_->RefreshCount(), "DBGOBOTTOM");
  uint32_t r;
  if (Order* ord = Controlling()) {
    SelectIn in(number_);
    r = ord->Last();
  } else {
    r = table_->count();
  }
  SetPosition(r);
  if (!eof_ && !Visible()) {
    SkipVisible(-1);
    if (bof_) {
      // Nothing visible: the blank record past the end.
      SetPosition(0);
      bof_ = true;
    }
  }
  if (eof_) bof_ = true;
  SyncChildren();
}

void WorkArea::GoTo(uint32_t recno) {
  FlushRecord();
  found_ = false;
  SetPosition(recno);
  if (eof_ && table_->count() == 0) bof_ = true;
  SyncChildren();
}

void WorkArea::Skip(long count) {
  FlushRecord();
  found_ = false;
  if (count == 0) {
    // SKIP 0 reads the record again (what another program wrote).
    SetPosition(eof_ ? 0 : recno_);
  }
  int dir = count > 0 ? 1 : -1;
  for (long i = 0; i < (count > 0 ? count : -count); ++i) {
    if (dir < 0 && eof_) {
      // Back from past the end: the last visible record.
      uint32_t before = recno_;
      CheckRaise(table_->RefreshCount(), "DBSKIP");
      if (Order* ord = Controlling()) {
        uint32_t r;
        {
          SelectIn in(number_);
          r = ord->Last();
        }
        SetPosition(r);
      } else {
        SetPosition(table_->count());
      }
      if (eof_) {
        bof_ = true;
        break;
      }
      if (!Visible()) SkipVisible(-1);
      if (bof_) {
        SetPosition(before);
        bof_ = true;
        break;
      }
      continue;
    }
    uint32_t at = recno_;
    SkipVisible(dir);
    if (dir > 0 && eof_) break;
    if (dir < 0 && bof_) {
      // Past the top: stays on the first visible record.
      SetPosition(at);
      bof_ = true;
      if (!Visible()) {
        // The record we came from is hidden too (changed under us).
        GoTop();
        bof_ = true;
      }
      break;
    }
  }
  SyncChildren();
}

bool WorkArea::Seek(const Value& key, bool soft, bool last) {
  Order* ord = Controlling();
  if (!ord) {
    RaiseStatus(Status::Error(EG_NOORDER, "Workarea not indexed", 0, table_->path()), "DBSEEK", true);
    return false;
  }
  FlushRecord();
  SeekResult r;
  {
    SelectIn in(number_);
    r = ord->Seek(key, soft, last);
  }
  SetPosition(r.recno);
  bool found = r.found && !eof_;
  if (!eof_ && !Visible()) {
    SkipVisible(last ? -1 : 1);
    if (last && bof_) {
      SetPosition(0);
    }
    if (!eof_) {
      SelectIn in(number_);
      found = found && ord->Matches(key, ord->KeyOfCurrent());
    } else {
      found = false;
    }
  }
  if (!found && !soft && !eof_) SetPosition(0);
  found_ = found;
  if (eof_) bof_ = table_->count() == 0;
  SyncChildren();
  return found_;
}

bool WorkArea::Append(bool release_locks) {
  FlushRecord();
  if (release_locks && Shared()) table_->UnlockAll();
  Status s = table_->Append();
  if (!s.ok()) {
    if (s.gen_code() == EG_APPENDLOCK) WorkAreas::Get().SetNetErr(true);
    RaiseStatus(s, "DBAPPEND", true);
    if (s.gen_code() == EG_APPENDLOCK) return false;
    return false;
  }
  WorkAreas::Get().SetNetErr(false);
  recno_ = table_->recno();
  eof_ = bof_ = found_ = false;
  appended_ = true;
  keys_taken_ = false;
  keys_before_.clear();
  SyncChildren();
  return true;
}

void WorkArea::Delete() {
  if (!table_->at_phantom()) TakeKeysBefore();
  CheckRaise(table_->SetDeleted(true), "DBDELETE");
}

void WorkArea::Recall() {
  if (!table_->at_phantom()) TakeKeysBefore();
  CheckRaise(table_->SetDeleted(false), "DBRECALL");
}

void WorkArea::Commit() {
  WriteChange();
  // Its failure was raised: the change stays pending, for a COMMIT asked
  // again or the close.
  if (table_->dirty()) return;
  Status s = table_->Commit();
  // On the disk before COMMIT returns: the table and its memo. The indexes
  // are not synced: they are written key by key as records change, not at
  // COMMIT, and a reindex makes them anew from the table.
  if (s.ok()) s = table_->Sync();
  CheckRaise(s, "DBCOMMIT");
  for (auto& o : orders_) CheckRaise(o->Flush(), "DBCOMMIT");
}

void WorkArea::Zap() {
  FlushRecord();
  bool changed = false;
  Status s = table_->Zap(&changed);
  AfterRecordsChanged(s, changed, "__DBZAP");
}

void WorkArea::Pack() {
  FlushRecord();
  bool changed = false;
  Status s = table_->Pack(&changed);
  AfterRecordsChanged(s, changed, "__DBPACK");
}

void WorkArea::AfterRecordsChanged(const Status& s, bool changed, const char* operation) {
  if (!changed) {
    CheckRaise(s, operation);
    return;
  }
  // The orders are made anew from the records as they now stand even where
  // the table's step then failed (its EOF byte, header or memo not
  // written), and before that is raised: a handler that leaves there leaves
  // no order pointing at records moved or cut away.
  std::vector<Status> failed = {s};
  {
    SelectIn in(number_);
    for (auto& o : orders_) failed.push_back(o->Rebuild());
  }
  for (const Status& f : failed) CheckRaise(f, operation);
  GoTop();
}

bool WorkArea::LockRecord(uint32_t recno, bool release_others) {
  FlushRecord();
  if (table_->file_locked()) return true;
  if (release_others) table_->UnlockAll();
  if (!table_->LockRecord(recno)) return false;
  // Read the record again: another program may have changed it before we had the lock.
  if (recno == recno_ && !eof_) SetPosition(recno);
  return true;
}

bool WorkArea::LockFile() {
  FlushRecord();
  if (!table_->LockFile()) return false;
  if (!eof_) SetPosition(recno_);
  return true;
}

void WorkArea::Unlock() {
  FlushRecord();
  table_->UnlockAll();
}

bool WorkArea::FileLockToRecords(const std::vector<uint32_t>& records) {
  FlushRecord();
  return table_->FileLockToRecords(records);
}

void WorkArea::UnlockRecord(uint32_t recno) {
  if (recno == recno_) FlushRecord();
  table_->UnlockRecord(recno);
}

std::vector<uint32_t> WorkArea::LockedRecords() const { return table_->LockedRecords(); }
bool WorkArea::FileLocked() const noexcept { return table_->file_locked(); }

void WorkArea::SetFilter(Value block, std::string text) {
  filter_ = std::move(block);
  filter_text_ = std::move(text);
}

void WorkArea::ClearFilter() {
  filter_ = Value();
  filter_text_.clear();
}

void WorkArea::AddOrder(std::unique_ptr<Order> order) {
  FlushRecord();
  orders_.push_back(std::move(order));
  if (controlling_ == 0) controlling_ = 1;
}

void WorkArea::ClearOrders(const char* operation) {
  FlushRecord();
  // No order is let go holding the keys of appends the table holds, which
  // the close may yet give up: they are written first. Where they cannot
  // be, that is raised and the orders stay open, for the close to take
  // those keys out of them (PrepareClose).
  if (!orders_.empty() && table_->held_from()) {
    CheckRaise(table_->Commit(), operation);
    if (table_->held_from()) return;
  }
  // Raised once every order is closed, as a failed close of the area is.
  Status s = CloseOrders();
  if (s.ok()) return;
  if (ClosesMayRaise()) RaiseStatus(s, operation, true, false);
  else ReportWithoutHandler(ReportText(s));
}

Order* WorkArea::OrderAt(int index1) const noexcept {
  if (index1 < 1 || index1 > static_cast<int>(orders_.size())) return nullptr;
  return orders_[static_cast<size_t>(index1 - 1)].get();
}

void WorkArea::SetControllingOrder(int index1) {
  FlushRecord();
  controlling_ = (index1 >= 0 && index1 <= static_cast<int>(orders_.size())) ? index1 : 0;
}

void WorkArea::SetRelation(int child, Value block, std::string text) {
  relations_.push_back(Relation{child, std::move(block), std::move(text)});
  SyncChildren();
}

void WorkArea::ClearRelations() { relations_.clear(); }

void WorkArea::SyncChildren() {
  if (relations_.empty() || g_relation_depth >= kMaxRelationDepth) return;
  ++g_relation_depth;
  struct Depth {
    ~Depth() { --g_relation_depth; }
  } depth;
  for (const Relation& rel : relations_) {
    WorkArea* child = WorkAreas::Get().Area(rel.child);
    if (!child || child == this) continue;
    if (eof_) {
      child->GoTo(0);
      continue;
    }
    Value key;
    {
      SelectIn in(number_);
      key = EvalBlock(rel.block);
    }
    if (child->Controlling())
      child->Seek(key, false);
    else
      child->GoTo(key.IsNumber() ? static_cast<uint32_t>(std::max(0.0, key.AsNumber())) : 0);
  }
}

// ---- record loops ------------------------------------------------------------

namespace {

// Whether a FOR or WHILE block holds, run with the area selected; any result
// other than .T. counts as false.
bool Holds(int area, const Value& block) {
  SelectIn in(area);
  Value r = EvalBlock(block);
  return r.IsLogical() && r.AsLogical();
}

}  // namespace

// Goes to where a scope starts; returns how many records it may visit (-1:
// no limit) and how Scan starts there.
long WorkArea::StartScope(const RecordScope& scope, ScanStart* start) {
  if (scope.record > 0) {
    GoTo(scope.record);
    *start = ScanStart::kOneRecord;
    return 1;
  }
  *start = ScanStart::kHere;
  if (scope.FromCurrent())
    *start = ScanStart::kPassHidden;
  else
    GoTop();
  return scope.next < 0 ? -1 : scope.next;
}

// From the current record (past it first with kPassHidden when it is
// hidden) to the end: stops at EOF, when *left (>= 0) records were visited
// (past the last of them, or on it with kOneRecord), at the first record
// where while_cond fails (kEnd), or where each() says stop (kStopped).
// The blocks may close this area: after each of them only locals are
// touched until the area is known to be the one it was (kClosed otherwise,
// and this object is gone).
WorkArea::ScanEnd WorkArea::Scan(const Value& for_cond, const Value& while_cond, long* left, ScanStart start,
                                 const std::function<bool()>& each) {
  WorkAreas& areas = WorkAreas::Get();
  const int number = number_;
  const uint64_t generation = areas.Generation(number);
  auto closed = [&] { return areas.Generation(number) != generation; };
  if (start == ScanStart::kPassHidden && !eof_ && !Visible()) Skip(1);
  while (!eof_) {
    if (*left == 0) return ScanEnd::kEnd;
    if (!while_cond.IsNil()) {
      bool go_on = Holds(number, while_cond);
      if (closed()) return ScanEnd::kClosed;
      if (!go_on) return ScanEnd::kEnd;
    }
    if (*left > 0) --*left;
    bool take = true;
    if (!for_cond.IsNil()) {
      take = Holds(number, for_cond);
      if (closed()) return ScanEnd::kClosed;
    }
    if (take) {
      bool go_on = each();
      if (closed()) return ScanEnd::kClosed;
      if (!go_on) return ScanEnd::kStopped;
    }
    if (start == ScanStart::kOneRecord) return ScanEnd::kEnd;
    Skip(1);
  }
  return ScanEnd::kEnd;
}

bool WorkArea::EvalScope(const RecordScope& scope, const std::function<bool()>& each) {
  // Copies: a block may close the area, and with it what the scope refers to.
  Value for_cond = scope.for_cond, while_cond = scope.while_cond;
  ScanStart start;
  long left = StartScope(scope, &start);
  return Scan(for_cond, while_cond, &left, start, each) != ScanEnd::kClosed;
}

void WorkArea::Locate(const RecordScope& scope) {
  Value for_cond = scope.for_cond, while_cond = scope.while_cond;
  locate_ = LocateState{};
  ScanStart start;
  long left = StartScope(scope, &start);
  ScanEnd end = Scan(for_cond, while_cond, &left, start, [] { return false; });
  if (end == ScanEnd::kClosed) return;
  locate_ = LocateState{true, std::move(for_cond), std::move(while_cond), left};
  if (end == ScanEnd::kStopped) {
    found_ = true;
    return;
  }
  if (!eof_) GoTo(0);
  found_ = false;
}

void WorkArea::Continue() {
  if (!locate_.active) {
    found_ = false;
    return;
  }
  LocateState st = locate_;
  if (!eof_) Skip(1);
  ScanEnd end = Scan(st.for_cond, st.while_cond, &st.left, ScanStart::kHere, [] { return false; });
  if (end == ScanEnd::kClosed) return;
  locate_.left = st.left;
  if (end == ScanEnd::kStopped) {
    found_ = true;
    return;
  }
  if (!eof_) GoTo(0);
  found_ = false;
}

bool WorkArea::LoadForScan(uint32_t recno) {
  FlushRecord();
  Status s = table_->ScanLoad(recno);
  recno_ = table_->recno();
  eof_ = table_->at_phantom();
  CheckRaise(s, "INDEX");
  return !eof_;
}

// ---- WorkAreas -----------------------------------------------------------------

WorkAreas::WorkAreas() = default;

namespace {

// Generations are numbered across all contexts: a compiled name caches its
// field by (area, generation), and the expression cache is shared, so area 1
// of one window must never answer with the generation of another's area 1.
uint64_t g_next_generation = 1;

}  // namespace

// Each context has its own areas: a window starts with none open, and its
// tables are closed (their locks released) when it ends. Context 0's live for
// the run; its tables close in CloseAll.
WorkAreas& WorkAreas::Get() {
  thread_local WorkAreas* areas = nullptr;
  if (!areas) [[unlikely]] {
    areas = new WorkAreas;
    if (ctx::InWindow()) {
      ctx::AtEnd([] {
        // The window's code has ended: no error handler is asked any more.
        ClosesWithoutRaising here;
        for (int i = 1; i <= kMaxAreas; ++i) {
          try {
            areas->Close(i);
          } catch (...) {
            // A table that fails to write its last changes is closed below all the same.
          }
        }
        delete areas;
        areas = nullptr;
      });
    }
  }
  return *areas;
}

WorkArea* WorkAreas::Area(int number) noexcept {
  if (number < 1 || number > kMaxAreas) return nullptr;
  return areas_[number].get();
}

int WorkAreas::FirstFree() const noexcept {
  for (int i = 1; i <= kMaxAreas; ++i)
    if (!areas_[i]) return i;
  return 0;
}

int WorkAreas::Select(int number) {
  int prev = current_;
  if (number == 0) {
    number = FirstFree();
    if (number == 0) {
      RaiseStatus(Status::Error(EG_LIMIT, "No free work area"), "SELECT");
      return prev;
    }
  }
  if (number < 1 || number > kMaxAreas) {
    RaiseStatus(Status::Error(EG_BADALIAS, "Work area number out of range"), "SELECT");
    return prev;
  }
  current_ = number;
  FieldLayoutChanged();
  return prev;
}

int WorkAreas::AreaOfAlias(std::string_view alias) const {
  for (int i = 1; i <= kMaxAreas; ++i) {
    const auto& a = areas_[i];
    if (a && a->Alias().size() == alias.size() && strncasecmp(a->Alias().data(), alias.data(), alias.size()) == 0)
      return i;
  }
  return 0;
}

uint64_t WorkAreas::Generation(int number) const noexcept {
  return number >= 1 && number <= kMaxAreas ? generation_[number] : 0;
}

bool WorkAreas::Use(bool new_area, std::string_view file, std::string_view alias, bool shared, bool readonly) {
  if (new_area) {
    if (FirstFree() == 0) {
      net_err_ = true;
      RaiseStatus(Status::Error(EG_LIMIT, "No free work area"), "DBUSEAREA", true);
      return false;
    }
    Select(0);
  } else if (areas_[current_]) {
    Close(current_);
  }
  std::string name(file);
  // No extension: a DBF.
  size_t slash = name.find_last_of("/\\");
  size_t base_at = slash == std::string::npos ? 0 : slash + 1;
  if (name.find('.', base_at) == std::string::npos) name += ".dbf";
  std::optional<std::string> path = MapPath(name);
  std::string stem = name.substr(base_at, name.find('.', base_at) - base_at);
  std::string al = Upper(alias.empty() ? std::string_view(stem) : alias);
  if (int other = AreaOfAlias(al); other && other != current_) {
    net_err_ = true;
    RaiseStatus(Status::Error(EG_DUPALIAS, "Alias already in use: " + al), "DBUSEAREA", true);
    return false;
  }
  for (;;) {
    std::unique_ptr<DbfTable> t;
    Status s = path ? DbfTable::Open(*path, shared, readonly, &t)
                    : Status::Error(EG_OPEN, "Open error: not a path", 0, name);
    if (s.ok()) {
      areas_[current_] = std::make_unique<WorkArea>(current_, al, std::move(t));
      generation_[current_] = g_next_generation++;
      FieldLayoutChanged();
      net_err_ = false;
      areas_[current_]->GoTop();
      return true;
    }
    RaiseOutcome r = RaiseStatus(s, "DBUSEAREA", true, true);
    if (r == RaiseOutcome::kRetry) continue;
    net_err_ = true;
    return false;
  }
}

void WorkAreas::Close(int number) {
  WorkArea* a = Area(number);
  if (!a) return;
  // In a destructor run by an exception, an error handler that leaves in
  // its turn would end the program: nothing is raised there.
  const bool raising = ClosesMayRaise();
  // Without raising, no handler is asked either: an error of the record's
  // write comes back as UnhandledError, and is told.
  struct NoHandler {
    std::optional<Value> saved;
    ~NoHandler() {
      if (saved) SetErrorBlock(std::move(*saved));
    }
  } no_handler;
  if (!raising) no_handler.saved = SetErrorBlock(Value());
  // The record is written while the area is still in use (its orders' keys
  // are evaluated in it); whatever the handler does about a failure, the
  // area is closed below before that carries on. A default lets the change
  // go (FlushRecord); when the handler leaves, or none may be asked, it is
  // tried once more rather than lost, with its orders (PrepareClose).
  const uint64_t generation = generation_[number];
  const std::string path = a->Path();
  std::exception_ptr left;
  try {
    a->FlushRecord();
  } catch (...) {
    left = std::current_exception();
  }
  Status s;
  // Unless the handler closed the area itself meanwhile.
  if (generation_[number] == generation) {
    // Its keys are evaluated: a function in one may leave (BREAK, QUIT) as
    // the handler may, and the area is closed below all the same.
    try {
      s = a->PrepareClose();
    } catch (...) {
      if (!left) left = std::current_exception();
    }
  }
  if (generation_[number] == generation) {
    for (int i = 1; i <= kMaxAreas; ++i) {
      if (!areas_[i]) continue;
      auto& rels = const_cast<std::vector<Relation>&>(areas_[i]->Relations());
      rels.erase(std::remove_if(rels.begin(), rels.end(), [&](const Relation& r) { return r.child == number; }),
                 rels.end());
    }
    std::unique_ptr<WorkArea> gone = std::move(areas_[number]);
    generation_[number] = g_next_generation++;
    FieldLayoutChanged();
    Status closed = gone->CloseFiles();
    if (s.ok()) s = closed;
  }
  if (!raising) {
    if (left) {
      try {
        std::rethrow_exception(left);
      } catch (const UnhandledError& e) {
        if (e.error) ReportWithoutHandler(ReportText(e.error->filename, e.error->description));
      } catch (const QuitSignal&) {
      } catch (const BreakSignal&) {
      } catch (...) {
        // Not raised by the runtime (a library's, a failed allocation): the
        // record may not have been written.
        ReportWithoutHandler(ReportText(path, "internal error as the record was written: " +
                                                  ForeignExceptionText(std::current_exception())));
      }
    }
    if (!s.ok()) ReportWithoutHandler(ReportText(s));
    return;
  }
  if (left) {
    // The handler left on the record's write (BREAK, QUIT): what the close
    // could not do after it (held appends given up, the close itself) is
    // asked of no one, and told on standard error as at the end of a run.
    if (!s.ok()) ReportWithoutHandler(ReportText(s));
    std::rethrow_exception(left);
  }
  if (!s.ok()) RaiseStatus(s, "DBCLOSEAREA", true, false);
}

void WorkAreas::CloseAll() {
  std::exception_ptr left;
  for (int i = 1; i <= kMaxAreas; ++i) {
    if (left) {
      ClosesWithoutRaising after_the_handler_left;
      Close(i);
      continue;
    }
    try {
      Close(i);
    } catch (...) {
      left = std::current_exception();
    }
  }
  current_ = 1;
  FieldLayoutChanged();
  if (left) std::rethrow_exception(left);
}

void WorkAreas::CommitAll() {
  for (int i = 1; i <= kMaxAreas; ++i)
    if (areas_[i]) areas_[i]->Commit();
}

ClosesWithoutRaising::ClosesWithoutRaising() noexcept { ++g_closes_without_raising; }
ClosesWithoutRaising::~ClosesWithoutRaising() { --g_closes_without_raising; }

bool ClosesMayRaise() noexcept { return g_closes_without_raising == 0 && std::uncaught_exceptions() == 0; }

WorkArea& CurrentTable() {
  WorkArea* a = WorkAreas::Get().CurrentArea();
  if (!a) {
    RaiseStatus(Status::Error(EG_NOTABLE, "Workarea not in use"), "", false);
    throw UnhandledError(MakeError(EG_NOTABLE, 1000 + EG_NOTABLE, "Workarea not in use", "", "DBFNTX"));
  }
  return *a;
}

// ---- fields for the expression compiler ------------------------------------------

namespace {

class TableFields : public FieldResolver {
 public:
  bool KeepsLayoutEpoch() const override { return true; }
  int CurrentArea() override { return WorkAreas::Get().Current(); }
  int SelectArea(int area) override { return WorkAreas::Get().Select(area); }
  int AreaOfAlias(std::string_view alias) override { return WorkAreas::Get().AreaOfAlias(alias); }
  uint64_t Generation(int area) override { return WorkAreas::Get().Generation(area); }
  int FieldIndex(int area, std::string_view upper_name) override {
    WorkArea* a = WorkAreas::Get().Area(area);
    return a ? a->FieldIndex(upper_name) : -1;
  }
  Value GetField(int area, int index) override { return AreaOrRaise(area).GetField(index); }
  void PutField(int area, int index, const Value& v) override { AreaOrRaise(area).PutField(index, v); }

 private:
  static WorkArea& AreaOrRaise(int area) {
    WorkArea* a = WorkAreas::Get().Area(area);
    if (!a) {
      auto e = MakeError(EG_NOALIAS, 1000 + EG_NOALIAS, "Alias does not exist", "", "DBFNTX");
      Raise(e);
      throw UnhandledError(e);
    }
    return *a;
  }
};

const bool kFieldsInstalled = [] {
  static TableFields fields;
  InstallFieldResolver(&fields);
  // Another context in front has other areas: names are resolved anew.
  ctx::AddSwitchHooks(nullptr, [] { FieldLayoutChanged(); }, true);
  return true;
}();

}  // namespace

}  // namespace xb
