// One open DBF table with its DBT memo file: the record buffer, reading and
// writing fields, appending, deleting, the record count, and the locks.
//
// Shared tables write through: a changed record goes to the file with
// pwrite when it is flushed (commit, a move, an unlock), and a record is
// read from the file at its first use after it is gone to or locked (a move
// that only passes over a record, such as a seek whose record is not looked
// at, reads nothing), so another program sees a committed change at once and
// we see theirs as it was when we looked. The record count is
// read again from the file where it matters (the last record, append,
// LASTREC). Exclusive tables may buffer appended records and write the
// header once, at commit or close.
//
// The record count is the number of whole records the file holds, whatever
// the header's count says, as the other programs sharing the tables count
// them: a file longer than its header says (a writer that died before
// updating it) shows the records it holds, which a reindex then covers, and
// a shorter one (a cut file) opens without damage and nothing beyond the
// real end is read. Reading never changes the files.
//
// Every call returns a Status; nothing raises here (the work area does).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf_format.h"
#include "xbase/dbt.h"
#include "xbase/status.h"
#include "xbase/value.h"

namespace xb {

class DbfTable {
 public:
  // Writes a new empty table (and its DBT when a field is M) at path, a
  // Linux path; an existing file is replaced as CreateWholeFile replaces
  // one (never while another open holds it, nor where its lock is refused
  // otherwise). The fields are checked first.
  static Status Create(const std::string& path, std::vector<FieldInfo> fields);
  // The same into files already there under names the caller's protocol
  // keeps: the table at path and, when a field is M, the memo at memo_path.
  static Status CreateIn(const std::string& path, const std::string& memo_path, std::vector<FieldInfo> fields);
  // As Create, but never put over a file: where a file stands at path by
  // the moment the new one would take the name, nothing is made, and a memo
  // that holds more than its header is never replaced; both are refused as
  // EG_CREATE with os code 80 (the file exists). Nor is a memo replaced that
  // cannot be opened to look at it (another user's, which this one may not
  // read): that is refused as its open was (5). *made, when given, is what
  // was made: the table and, when it has one, its memo.
  struct Made {
    FileIdentity table, memo;
  };
  static Status CreateNew(const std::string& path, std::vector<FieldInfo> fields, Made* made = nullptr);
  // Opens the table at path (a Linux path; the DBT beside it is found
  // without regard to case). A refused share mode is EG_OPEN with os code 32.
  static Status Open(const std::string& path, bool shared, bool readonly, std::unique_ptr<DbfTable>* out);
  ~DbfTable();  // Close(), errors ignored (the work area closes its table itself)
  // Writes what is pending (the record, the appends an exclusive table
  // holds, the header), releases the locks and closes the table and its
  // memo, whatever fails: once it returns no descriptor is left open. The
  // first failure is returned, EG_WRITE for a write and for a close(2) of
  // either file that fails (over NFS, close is where a write-back that
  // could not be made is reported). Held appends that still cannot be
  // written are given up: the file is cut back to the records it held
  // before them, whole, and the header counts those. A table that was not
  // changed writes nothing.
  Status Close();
  bool is_open() const noexcept { return fd_ >= 0; }

  const std::string& path() const noexcept { return path_; }
  // Whether its path still names this file: another program may have
  // renamed it away (and put another file under the name) since it was
  // opened.
  bool AtItsPath() const;
  // A second descriptor of the table's file, for the caller to close: it
  // keeps the file's share lock (an exclusive one too) after Close() until
  // it is closed itself, so that a program can go from the last write of
  // the table to renaming it with no moment in which another opens it. -1
  // when the table is closed or the system has no descriptor to give.
  int ShareLockHolder() const;
  bool shared() const noexcept { return shared_; }
  bool readonly() const noexcept { return readonly_; }
  const std::vector<FieldInfo>& fields() const noexcept { return st_.fields; }
  int FieldIndex(std::string_view name) const;  // case ignored; -1 when none
  uint32_t record_length() const noexcept { return st_.header.record_length; }
  uint32_t header_length() const noexcept { return st_.header.header_length; }
  DbtFile* memo_file() noexcept { return dbt_.get(); }
  // Whether the header's version byte says the table has a memo file.
  bool memo_flag() const noexcept { return st_.header.HasMemoFlag(); }

  // The record count as last known, and read again from the file (shared).
  uint32_t count() const noexcept { return count_; }
  Status RefreshCount();
  // The header's last-update date (year, month, day), as last read or written.
  void LastUpdate(int* y, int* m, int* d) const;

  // The current record: 1..count, or count+1 for the blank record past the end.
  uint32_t recno() const noexcept { return recno_; }
  bool at_phantom() const noexcept { return recno_ > count_ || recno_ == 0; }
  bool deleted() const noexcept { return record()[0] == kRecordDeleted; }
  bool dirty() const noexcept { return dirty_; }
  // The record's bytes, read now when they were not yet (blank when they
  // cannot be read; GetField then gives the error).
  const char* record() const noexcept {
    if (pending_) (void)Fill();
    return rec_.data();
  }

  // Makes recno the current record (past the end: the blank record); its
  // bytes are read at their first use. A change of the current record still
  // pending (one whose write failed) is let go: the record stays as the
  // file holds it.
  Status Load(uint32_t recno);
  // As Load, from a read-ahead buffer (whole-table passes such as index
  // builds); records read this way may be a moment old in a shared table.
  Status ScanLoad(uint32_t recno);
  // Copies up to n records from first on, as stored, into out (n *
  // record_length() bytes) and sets *got: fewer past the last record. The
  // current record is not changed; pending changes must have been flushed.
  Status ReadRecords(uint32_t first, uint32_t n, char* out, uint32_t* got);

  Status GetField(int index, Value* out) const;
  // Needs the record locked (or the file, or an exclusive table); EG_UNLOCKED,
  // EG_READONLY, EG_DATATYPE, EG_DATAWIDTH otherwise. At the blank record
  // past the end a write changes nothing, as in xBase.
  Status PutField(int index, const Value& v);
  Status SetDeleted(bool deleted);
  // Writes the record if it was changed. A write that fails leaves the
  // change pending (dirty()), to be written by the next Flush, Commit or
  // the close, or let go by a move (Load).
  Status Flush();
  // Flush, and in an exclusive table the buffered appends and the header;
  // each is tried, the first failure returned. Appends whose write fails
  // stay held (a write cut short is written again whole), and the header,
  // written only once they are, never counts a record the file does not
  // hold.
  Status Commit();
  // The first of the appends an exclusive table holds not yet written (they
  // run to count()); 0 when it holds none.
  uint32_t held_from() const noexcept { return tail_.empty() ? 0 : tail_first_; }
  // Gives up the held appends, once a Commit could not write them: the file
  // is cut back to the records before them, whole, and the header counts
  // those. Where the file cannot be cut, the held records a failed write
  // put in it whole stay, as every program counts them from its size:
  // count() and the header count them too (never a record the file does
  // not hold). The close does this itself; a caller that keeps something
  // of those records elsewhere (the orders their keys) lets go of it first,
  // so that no later write puts them in the file after it has let go of
  // that, and takes back what it keeps of the records count() still has.
  void DropTail();
  // Puts what this program wrote to the table and its memo on the disk
  // (fdatasync), as COMMIT promises: the memo first, so that a record on
  // the disk never points at a memo text that is not. A file written
  // nothing since its last sync is left alone. EG_WRITE as for a failed
  // write; once a sync of either file has failed, every later Sync fails so
  // until the table is closed (the writes that sync lost are not on the
  // disk, whatever the kernel answers the next one). Call Commit first.
  Status Sync();

  // Appends a blank record and makes it current. Shared: under the append
  // lock (bounded wait; EG_APPENDLOCK when not had), the new record is
  // locked and stays locked.
  Status Append();
  // Exclusive only (EG_SHARED otherwise). A failure may come once the
  // records have changed (the file cut, records moved down over the
  // deleted ones, and then the EOF byte, the header or the memo not
  // written): *changed, when given, says whether they may have, so that
  // what is kept of them elsewhere (the orders) is made anew all the same.
  Status Zap(bool* changed = nullptr);
  Status Pack(bool* changed = nullptr);

  // Locks. Tried once; true when had (always in an exclusive table). A
  // record past the last one cannot be locked.
  bool LockRecord(uint32_t recno);
  void UnlockRecord(uint32_t recno);
  bool LockFile();
  void UnlockAll();
  // Gives up the file lock but keeps the given records locked, with no moment
  // between in which another program could take one of them (the file lock's
  // range is released around their bytes). Records past the last one are
  // skipped. Without the file lock the records are locked one by one; false
  // when one of them could not be.
  bool FileLockToRecords(const std::vector<uint32_t>& records);
  bool file_locked() const noexcept { return file_locked_; }
  bool IsLocked(uint32_t recno) const;
  std::vector<uint32_t> LockedRecords() const { return {locks_.begin(), locks_.end()}; }

 private:
  DbfTable() = default;
  bool CanWrite() const;
  Status ReadRecord(uint32_t recno, char* out) const;
  Status LoadNow(uint32_t recno);  // Load and Fill
  // Reads the current record into the buffer when a move left it unread.
  Status Fill() const;
  Status WriteRecord(uint32_t recno, const char* data);
  Status FlushTail();
  Status WriteHeaderCount(uint32_t count, bool with_date);
  Status CountFromFile(uint32_t* count);
  void BlankRecord();

  int fd_ = -1;
  std::string path_;
  bool shared_ = false;
  bool readonly_ = false;
  DbfStructure st_;
  std::unique_ptr<DbtFile> dbt_;

  uint32_t count_ = 0;
  uint32_t recno_ = 0;
  mutable std::string rec_;
  mutable bool pending_ = false;  // rec_ does not hold record recno_ yet (Fill)
  bool dirty_ = false;
  // Memo blocks written for the pending change of the current record: no
  // committed record points to them, so they may be rewritten in place.
  std::vector<uint32_t> fresh_memos_;
  bool modified_ = false;       // something was written since open (header date at close)
  bool unsynced_ = false;       // something was written since the last Sync
  int sync_failed_ = 0;         // the errno of a failed sync of the table, from then on
  bool header_dirty_ = false;   // exclusive: the header count is behind

  // Exclusive appends not yet written: records tail_first_ .. count_.
  std::string tail_;
  uint32_t tail_first_ = 0;

  // Read-ahead: records cache_first_ .. cache_first_ + cache_n_ - 1.
  std::string cache_;
  uint32_t cache_first_ = 0;
  uint32_t cache_n_ = 0;

  std::set<uint32_t> locks_;
  bool file_locked_ = false;
};

// The path of a file beside path with another extension (".dbt", ".ntx"),
// matching an existing file's name without regard to case; when none
// exists, the extension follows the case of path's own.
std::string CompanionPath(const std::string& path, std::string_view ext);

}  // namespace xb
