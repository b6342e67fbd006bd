// Work areas: the numbered areas 1..255 in which tables are open, with their
// aliases, orders (indexes), filter and relations, and the record-level
// operations the xBase table functions stand on.
//
// A WorkArea owns its open table (DbfTable) and the orders opened on it.
// Navigation (top, bottom, skip, seek) goes through the controlling order
// when there is one, else through record numbers; the filter and SET DELETED
// hide records in both cases. Every change of a record is reported to every
// open order with the record's key before its first change and after it, at
// the moment the change is written (commit, a move, an unlock, close), as
// xBase does.
//
// Faults are raised through the error system (error.h) at the call; open
// and append-lock failures may be defaulted by the handler (NETERR() is set).
// A close raises what failed once the area is closed (WorkAreas::Close).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/error.h"
#include "xbase/status.h"
#include "xbase/value.h"

namespace xb {

class DbfTable;
class WorkArea;

// A key as an order keeps it: the key bytes, and whether the record is in
// the order at all (a FOR condition that is false, or a record not yet
// appended, leaves it out).
struct OrderKey {
  std::string bytes;
  bool present = false;

  bool operator==(const OrderKey& o) const noexcept {
    return present == o.present && (!present || bytes == o.bytes);
  }
};

struct SeekResult {
  bool found = false;    // an entry matched the sought key (a partial text key matches its prefix)
  uint32_t recno = 0;    // the record reached; 0 when none (EOF)
};

// One open order (an NTX index) of a work area. Implemented by the index
// files; the work area calls it and never looks inside. Record numbers are
// 1-based; 0 means "none" (an empty order, or past the end). The lifetime of
// the area exceeds that of its orders.
class Order {
 public:
  virtual ~Order() = default;

  // What ORDNAME(), ORDBAGNAME(), INDEXKEY()/ORDKEY(), ORDFOR() report.
  virtual std::string Name() const = 0;      // base name of the file, upper case
  virtual std::string FileName() const = 0;  // the file's path
  virtual std::string KeyText() const = 0;   // key expression as written in the header
  virtual std::string ForText() const = 0;   // FOR condition text, "" when none
  virtual bool Unique() const = 0;
  virtual bool Descending() const = 0;

  // The key of the area's current record buffer and whether the FOR
  // condition admits it (the area is selected while the expressions run).
  virtual OrderKey KeyOfCurrent() = 0;

  // Navigation in key order, within the scope when one is set.
  virtual uint32_t First() = 0;
  virtual uint32_t Last() = 0;
  // The record after (direction > 0) or before (direction < 0) the entry
  // (key, recno). An order that positioned the area on recno moves on from
  // that entry as it holds it, whose key differs from the record's when the
  // index is out of step with the table; so a walk never loops or passes
  // entries by. When the entry is not in the order (another program changed
  // the record), from where it would stand.
  virtual uint32_t Next(const OrderKey& at, uint32_t recno, int direction) = 0;
  // Seeks a value (text keys match on a prefix). soft: when nothing
  // matches, the first entry after where it would stand. last: the last of
  // the matching entries instead of the first.
  virtual SeekResult Seek(const Value& key, bool soft, bool last) = 0;
  // Whether an entry's key matches a sought value as Seek matches it (used
  // when a sought record is hidden by SET DELETED or the filter and the
  // area moves on to the next visible one).
  virtual bool Matches(const Value& key, const OrderKey& entry) const = 0;

  // Scopes (ORDSCOPE): NIL clears. which: 0 top, 1 bottom.
  virtual void SetScope(int which, const Value& key) = 0;
  virtual Value Scope(int which) const = 0;

  // Keeps the order current: a record's key before its change and after it.
  // An appended record comes with before.present == false.
  virtual Status Update(uint32_t recno, const OrderKey& before, const OrderKey& after) = 0;
  // Builds the order anew from the table (after ZAP and PACK, REINDEX).
  virtual Status Rebuild() = 0;
  // Writes what is pending (DBCOMMIT, close).
  virtual Status Flush() = 0;
  // Closes the order's file (the order is dropped after it): EG_WRITE
  // naming the file when its close fails.
  virtual Status Close() { return Status::OK(); }
};

// A relation from an area to a child area (DBSETRELATION).
struct Relation {
  int child = 0;        // area number
  Value block;          // evaluated in the parent area
  std::string text;     // DBRELATION()
};

// The scope of a record loop (DBEVAL, LOCATE): which records it visits, in
// the controlling order, SET DELETED and the filter hiding records as
// skipping hides them.
//  - record > 0: that record alone, gone to as DBGOTO goes (hidden or not);
//  - otherwise from the top, or from the current record when WHILE, NEXT or
//    REST is given; at most `next` records when next >= 0; up to the first
//    record where while_cond is false; up to the end.
// for_cond picks, among the records visited, those acted on.
struct RecordScope {
  Value for_cond;        // a block; NIL: every record
  Value while_cond;      // a block; NIL: no WHILE
  long next = -1;        // NEXT n; -1: none
  uint32_t record = 0;   // RECORD n; 0: none
  bool rest = false;     // REST

  bool FromCurrent() const noexcept { return rest || next >= 0 || !while_cond.IsNil(); }
};

struct FieldInfo {
  std::string name;  // upper case
  char type = 'C';   // C N D L M
  int len = 0;
  int dec = 0;
};

class WorkArea {
 public:
  WorkArea(int number, std::string alias, std::unique_ptr<DbfTable> table);
  // Closes what CloseFiles has not closed (an area WorkAreas::Close did not
  // close): a write that fails then goes to standard error
  // (ReportWithoutHandler), as nothing can be raised here.
  ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  int Number() const noexcept { return number_; }
  const std::string& Alias() const noexcept { return alias_; }
  DbfTable& table() noexcept { return *table_; }
  bool Shared() const noexcept;
  bool ReadOnly() const noexcept;
  // The DBF's path as opened (orders open their files beside it).
  const std::string& Path() const noexcept;

  // Structure.
  int FieldCount() const noexcept;
  const FieldInfo& Field(int index) const;  // 0-based
  int FieldIndex(std::string_view name) const;  // case ignored; -1 when none

  // Fields of the current record. Writes need the record or file locked in
  // a shared table; they raise EG_UNLOCKED, EG_READONLY, EG_DATATYPE or
  // EG_DATAWIDTH otherwise.
  Value GetField(int index);
  void PutField(int index, const Value& v);

  // Position.
  uint32_t RecNo() const noexcept { return recno_; }
  uint32_t LastRec();  // RECCOUNT(): counted again from the file in a shared table
  bool Eof() const noexcept { return eof_; }
  bool Bof() const noexcept { return bof_; }
  bool Found() const noexcept { return found_; }
  bool Deleted() const;

  // Navigation (SET DELETED, the filter and the controlling order apply).
  void GoTop();
  void GoBottom();
  void GoTo(uint32_t recno);  // physical; no filter
  void Skip(long count);
  bool Seek(const Value& key, bool soft, bool last = false);

  // Changes.
  bool Append(bool release_locks = true);  // false and NETERR() when the append lock was not had
  void Delete();
  void Recall();
  // Writes the record and the header, puts the table and its memo on the
  // disk (DbfTable::Sync: a failed sync is raised as a failed write); orders
  // flush. What a failed write did not write (the record's change, the
  // appends an exclusive table holds) stays pending, whatever the handler
  // answers: a COMMIT asked again, or the close, writes it.
  void Commit();
  void Zap();     // exclusive only
  void Pack();    // exclusive only

  // Locks: tried once, never waiting.
  bool LockRecord(uint32_t recno, bool release_others);  // RLOCK / DBRLOCK
  bool LockFile();                                        // FLOCK
  void Unlock();                                          // DBUNLOCK
  void UnlockRecord(uint32_t recno);                      // DBRUNLOCK(n)
  // Gives up the file lock keeping the records locked, never letting them go
  // meanwhile; false when one could not be kept or locked.
  bool FileLockToRecords(const std::vector<uint32_t>& records);
  std::vector<uint32_t> LockedRecords() const;            // DBRLOCKLIST
  bool FileLocked() const noexcept;

  // Filter (a code block and the text it was made from).
  void SetFilter(Value block, std::string text);
  void ClearFilter();
  const std::string& FilterText() const noexcept { return filter_text_; }
  const Value& FilterBlock() const noexcept { return filter_; }  // NIL when none

  // Orders. Index 1-based as ORDSETFOCUS counts; 0 means natural order.
  void AddOrder(std::unique_ptr<Order> order);
  // Closes every order (DBCLEARINDEX, and the others that do so, named by
  // operation). A close that fails is raised once they are all closed, as
  // Close raises it (EG_WRITE naming the index), or goes to standard error
  // where closes may not raise (ClosesMayRaise). The appends an exclusive
  // table holds are written first (their keys are in the orders): when
  // they cannot be, that is raised as COMMIT raises it and the orders stay
  // open.
  void ClearOrders(const char* operation = "DBCLEARINDEX");
  int OrderCount() const noexcept { return static_cast<int>(orders_.size()); }
  Order* OrderAt(int index1) const noexcept;  // nullptr out of range
  int ControllingOrder() const noexcept { return controlling_; }
  void SetControllingOrder(int index1);  // 0: natural order
  Order* Controlling() const noexcept { return OrderAt(controlling_); }

  // Relations.
  void SetRelation(int child, Value block, std::string text);
  void ClearRelations();
  const std::vector<Relation>& Relations() const noexcept { return relations_; }
  // Repositions every child after a move of this area.
  void SyncChildren();

  // Record loops. The blocks run with this area selected. A block that
  // closes the area, or opens another table in it, ends the loop at once.
  //
  // DBEVAL: calls each() on every record in scope that FOR admits; each
  // returns false to stop there. Ends past the last record visited (EOF when
  // the scope ran to the end). Returns false when the area was closed by a
  // block (this object is then gone).
  bool EvalScope(const RecordScope& scope, const std::function<bool()>& each);
  // LOCATE: the first record in scope that FOR admits, FOUND() true; with
  // none, EOF and FOUND() false. CONTINUE: the next such record from the
  // record after the current one, with the same FOR and within what is left
  // of the WHILE and NEXT scope; without a LOCATE before it, FOUND() false.
  void Locate(const RecordScope& scope);
  void Continue();

  // For index builds: loads record recno into the record buffer without
  // filter, relations or locks (a read-ahead buffer makes a full pass cheap).
  // Returns false past the last record.
  bool LoadForScan(uint32_t recno);

  // Writes the pending change of the current record, if any, and keeps the
  // orders current. Every move and unlock does this first. A write that
  // fails is raised; when the handler answers default, the change is let
  // go: the record, and the orders, stay as the file holds them (an
  // appended record goes into them blank, as written), so that it is never
  // written later over another record nor after its lock is gone. When the
  // handler leaves (BREAK), the change stays pending.
  void FlushRecord();
  // The close's first step, after FlushRecord and while the area is still
  // in use (its orders' keys are evaluated in it), with no handler asked:
  // what the table's own close would otherwise write or give up without
  // its orders. A change FlushRecord left pending (the handler left, or
  // none could be asked) is written once more, its keys with it, or else
  // let go as a default answer lets it go; the appends an exclusive table
  // holds are written, and those that still cannot be are given up, their
  // keys taken out of the orders first (and put back for those the table
  // keeps: DbfTable::DropTail). The first failure; raises nothing.
  Status PrepareClose();
  // Writes what the table holds pending and closes its orders and its files,
  // letting go of every descriptor and lock whatever fails; the first
  // failure, as COMMIT's (EG_WRITE naming the file). Raises nothing: the
  // caller has flushed the current record (FlushRecord, PrepareClose) while
  // the area was still in use, and raises what this returns once the area
  // is gone.
  Status CloseFiles();

 private:
  bool Visible();  // the current record passes SET DELETED and the filter
  // FlushRecord's write: on a failure (raised) the change and the keys
  // before it stay pending.
  void WriteChange();
  // A pending change whose write failed is let go (see FlushRecord).
  void LetGoChange();
  // Flushes and closes every order: the first failure.
  Status CloseOrders();
  // After a ZAP or PACK (s what the table's step gave, changed whether the
  // records may have changed): the orders are built anew, then what failed
  // is raised, and the area goes to the top.
  void AfterRecordsChanged(const Status& s, bool changed, const char* operation);
  void SetPosition(uint32_t recno);  // loads a record (or the phantom past the end)
  void SkipVisible(int direction);   // from the current record to the next visible one
  void NaturalSkip(int direction);
  void OrderSkip(int direction);
  void TakeKeysBefore();             // before the first change of a clean record
  // The loop of EvalScope, Locate and Continue (see the .cpp).
  enum class ScanEnd { kEnd, kStopped, kClosed };
  enum class ScanStart { kHere, kPassHidden, kOneRecord };
  long StartScope(const RecordScope& scope, ScanStart* start);
  ScanEnd Scan(const Value& for_cond, const Value& while_cond, long* left, ScanStart start,
               const std::function<bool()>& each);
  void CheckRaise(const Status& s, const char* operation);

  int number_;
  std::string alias_;
  std::unique_ptr<DbfTable> table_;
  uint32_t recno_ = 0;
  bool eof_ = true, bof_ = true, found_ = false;

  Value filter_;
  std::string filter_text_;

  std::vector<std::unique_ptr<Order>> orders_;
  int controlling_ = 0;
  std::vector<OrderKey> keys_before_;  // valid while the record has unwritten changes
  bool keys_taken_ = false;
  bool appended_ = false;              // the current record is new: no keys before

  std::vector<Relation> relations_;

  // What LOCATE left for CONTINUE.
  struct LocateState {
    bool active = false;
    Value for_cond, while_cond;
    long left = -1;  // records left of a NEXT or RECORD scope; -1: no limit
  } locate_;
};

// The areas of the running context (each register window has its own):
// 1..255, one selected. The area number is also the
// table code the system passes around.
class WorkAreas {
 public:
  static constexpr int kMaxAreas = 255;

  static WorkAreas& Get();

  int Current() const noexcept { return current_; }
  WorkArea* CurrentArea() noexcept { return areas_[current_].get(); }
  WorkArea* Area(int number) noexcept;  // nullptr when unused or out of range
  // SELECT n (0: the first free area); returns the previous area. Out of
  // range raises EG_BADALIAS.
  int Select(int number);
  int AreaOfAlias(std::string_view alias) const;  // 0 when none
  int FirstFree() const noexcept;
  uint64_t Generation(int number) const noexcept;

  // DBUSEAREA: opens a table in the current area (a new one when new_area).
  // Returns false, with NETERR() set, when the handler defaulted the error.
  bool Use(bool new_area, std::string_view file, std::string_view alias, bool shared, bool readonly);
  // DBCLOSEAREA: writes what is pending and closes the area's table, its
  // memo and its orders. The area is closed, its descriptors and locks let
  // go, whatever fails; then a write that failed (the record, the appends
  // an exclusive table holds, the header, or the close of the table, its
  // memo or one of its indexes) is raised as COMMIT raises it: EG_WRITE
  // "Write error" naming the file, with the OS code; it can default, not be
  // retried (the area is gone). Appends that could not be written are
  // given up then: the table holds the records it held before them, whole
  // (and, where its file cannot even be cut, those of them a failed write
  // left whole in it, counted and in its orders, as every program sees
  // them).
  // Where no error handler may be asked (ClosesWithoutRaising alive, or an
  // exception unwinding the stack: a destructor) it goes to standard error
  // instead (ReportWithoutHandler), and so does a failure of the close after
  // the handler left (BREAK, QUIT) on the record's write.
  void Close(int number);
  // DBCLOSEALL: Close of every area. Every area is closed even when the
  // handler leaves on an error of one (BREAK, QUIT): the areas after it close
  // without raising, and what the handler did then carries on.
  void CloseAll();
  void CommitAll();

  bool NetErr() const noexcept { return net_err_; }
  void SetNetErr(bool v) noexcept { net_err_ = v; }

 private:
  WorkAreas();
  std::unique_ptr<WorkArea> areas_[kMaxAreas + 1];
  uint64_t generation_[kMaxAreas + 1] = {};
  int current_ = 1;
  bool net_err_ = false;
};

// While alive, the closes of tables on this thread (WorkAreas::Close), and
// of the print file, ask no error handler: a write that fails goes to
// standard error and the run's exit status (ReportWithoutHandler). For where
// no handler can run: the end of the run, a window's end, a destructor.
class ClosesWithoutRaising {
 public:
  ClosesWithoutRaising() noexcept;
  ~ClosesWithoutRaising();
  ClosesWithoutRaising(const ClosesWithoutRaising&) = delete;
  ClosesWithoutRaising& operator=(const ClosesWithoutRaising&) = delete;
};
// Whether a close may ask the error handler about a write that failed: no
// ClosesWithoutRaising alive on this thread, and no exception unwinding the
// stack (a destructor run by it, where a handler that leaves in its turn
// would end the program).
bool ClosesMayRaise() noexcept;

// The current area, raising EG_NOTABLE when nothing is open there.
WorkArea& CurrentTable();

// Raises a failed Status through the error system (subsystem "DBFNTX").
// Returns what the handler said (kDefault when it answered false for an
// error that can default).
RaiseOutcome RaiseStatus(const Status& s, const std::string& operation, bool can_default = false,
                         bool can_retry = false);

}  // namespace xb
