// The swap of a structure upgrade, its undo, and the recovery of one that
// died, with the journal they keep beside the table. DBFOPEN copies the
// table; what follows the copy is here.
//
// An upgrade copies the table into t.DBF (and t.DBT) and then swaps the
// files, one rename or erase a step: the table's indexes are erased (the
// next open rebuilds them), TAB.DBF -> t.$$F, TAB.DBT -> t.$$T (when the
// table has a memo), t.DBF -> TAB.DBF, t.DBT -> TAB.DBT (when the copy has a
// memo), t.$$F and t.$$T erased. t, a scratch base, stands beside the table,
// and the new files take the old ones' names as spelled on disk (see
// NamesOf in dbfopen.cpp).
//
// Before it claims t the upgrade writes the journal TAB.DBF.$$J beside the
// table, and then a record at each state of the swap (SwapPlan,
// SwapJournal). It holds the journal under an exclusive flock until it has
// erased it, so a journal that nobody holds was left by an upgrade that
// died: the next DBFOPEN of the table finishes that swap (RecoverSwap)
// before it looks at the table. A journal of an earlier version (TAB.$$J)
// is finished as swap_earlier.cpp tells.
//
// The rules the swap, its undo and the recovery keep (the comments at the
// code that keeps each say how):
//  1. The old table stays under the exclusive share lock it was copied under
//     until the swap ends. The swap goes on only while the table is as it
//     was copied; one written meanwhile is put back.
//  2. While t.$$F stands, the swap has begun and is finished (or undone,
//     where the journal says so). Without it, the old table stands whole, or
//     the swap is through but for erasing t.$$T.
//  3. A file under the table's name is the copy only once t.DBF is gone;
//     until then it is another program's.
//  4. No file holding records is erased unless it is superseded: the old
//     table once the copy has its name, the copy while the old table has it.
//     Another table's memo is never erased, moved nor taken.
//  5. Where a file holding records or held open stands in the way, or a look
//     at a file fails, every file stays, the journal too, and the error says
//     why.
//  6. No rename puts a file over another, even for an instant.
//  7. A file of t is the swap's own only while it is the file the journal
//     names by its identity.
//  8. Each step is on the disk before the next one relies on it: a power loss
//     at any step leaves what a kill there leaves.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <string>

#include "xbase/error.h"
#include "xbase/fileio.h"

namespace qor {

// Calls the hook SetUpgradeStepHook set, if any, with a few words naming the
// file operation about to be made.
void UpgradeStep(const std::string& what);

// "Błąd zarządzania zbiorami roboczymi" with an operating-system code: the
// error of a step of the swap.
xb::ErrorRef SwapError(int os_code);

// The stored names a swap works on: its scratch base t, and the table's DBF
// and memo as the journal spells them.
struct SwapFiles {
  std::string t, dbf, dbt;
};

// nullptr where no table of the memo's stem beside the swap's table (RAP.DBF
// beside RAP.EDY) says in its header that it has a memo, which would be the
// file under the memo's name (RAP.DBT); otherwise the error that keeps that
// name from the swap, whatever stands under it: naming the memo and that
// table (80), or that of a look that failed (a file of the stem that cannot
// be read, a listing cut short). Such a file is never erased, moved aside
// nor taken by a copy's memo, by the upgrade, its undo or the recovery.
xb::ErrorRef MemoNameHeld(const SwapFiles& files);

// What a journal records.
struct SwapPlan {
  std::string table;  // the table's file name as the descriptor gives it (upper case)
  std::string temp;   // t, no directory
  std::string dbf_name, dbt_name;  // the table's DBF and memo as spelled on disk, no directory ("": as given)
  bool old_memo = false, new_memo = false;
  // The old table is being put back rather than the copy put in (rule 1).
  bool undo = false;
  // t beside the table; false for a journal written before t was placed
  // there (it then stands in the table's directory as the descriptor gives it).
  bool beside = true;
  // Written by an earlier version (one record, rewritten in place), which
  // took a memo under the memo's name for the table's own wherever one stood
  // (swap_earlier.cpp).
  bool earlier = false;
  // The files of t that are the swap's own, by identity (rule 7): the old
  // table and memo, aside as t.$$F and t.$$T, and once claimed the copy's
  // t.DBF and t.DBT ({} where there is none). False for a journal of an
  // earlier version, which names none.
  bool identified = false, claimed = false;
  xb::FileIdentity old_dbf, old_dbt, copy_dbf, copy_dbt;
  // Their birth times where the file system gave them ({}: not known, and
  // for a journal of an earlier version).
  xb::BirthTime old_dbf_born, old_dbt_born, copy_dbf_born, copy_dbt_born;

  // One record of the journal: the state, whole, checkable by its end line.
  std::string Encode() const;
  // The state a journal's text holds: its last whole record, or the one
  // record of an earlier version's journal. False where none can be read:
  // nothing written, a first record cut short, an earlier version's record
  // cut short by its rewrite, or not one of ours (see MayDropUnread).
  bool Decode(const std::string& text);
  // Whose a journal is: the table its state names or, where none can be
  // read, the last one any line of it names ("" for none).
  static std::string TableNamed(const std::string& text);
  // Every scratch base t any line of a journal names, whole or cut short.
  static std::set<std::string> TempsNamed(const std::string& text);
  // A name of a file in the table's directory: no directory of its own.
  static bool Plain(const std::string& name);
};

// Whether a journal from which no state can be read (Decode false) may be
// dropped: nothing was written into it, or no file that its swap may have
// moved aside stands in the directory (a host path): neither t.$$F nor
// t.$$T of a t any line of it names, or of any t where it names none, in a
// listing of the directory read whole (one that fails part way says no). A
// journal is synced as each record is written, before anything relies on
// it, so one whose first record never reached the disk names nothing made;
// but a record of an earlier version, rewritten in place, could be cut
// short by a power loss after the old table was aside. Where it may not be
// dropped, every file stays, the journal too, and the open fails (13: the
// data is not valid).
bool MayDropUnread(const std::string& text, const std::string& host_dir);

// The journal file, held under an exclusive flock while this object has it.
// The upgrade holds it from before it claims t until it has erased it. The
// lock goes with the process, on every station of a shared directory, so a
// journal that nobody holds was left by an upgrade that died; other
// programs, which know only the locks of the table files, never meet it.
// The next DBFOPEN of the table takes it to finish that swap first; one a
// live upgrade holds is waited on like a table in use.
class SwapJournal {
 public:
  enum Taken { kNone, kOurs, kHeld, kError };
  SwapJournal() = default;
  SwapJournal(const SwapJournal&) = delete;
  SwapJournal& operator=(const SwapJournal&) = delete;
  ~SwapJournal() { Release(); }

  // Opens (with create, makes) the journal at host path and locks it, and
  // puts what it holds on the disk (a record an upgrade that died wrote and
  // had not synced is acted on only once it is there). kNone: there is none;
  // kHeld: a live upgrade holds it; kError: errno says why.
  Taken Take(const std::string& path, bool create);
  // The journal's whole text; false (errno set) where a read fails (EIO),
  // which tells nothing of what it holds (rule 5).
  bool Read(std::string* text) const;
  // Appends a record (SwapPlan::Encode) to the journal, on the disk before
  // it returns (and the journal's name, the first time): every later step
  // relies on it. It goes after the last record written whole, so a power
  // loss in a write leaves the records before it as they were. The first
  // record since the journal was taken starts it anew: whatever it held was
  // finished before. Short of that the journal is never cut while it lives.
  // False (errno set) when it cannot be.
  bool Write(const std::string& record);
  // Erases the journal and lets it go.
  bool Remove();
  void Release();

 private:
  int fd_ = -1;
  std::string path_;
  bool named_on_disk_ = false;  // its directory synced since it was taken
  bool begun_ = false;          // written since it was taken
  off_t end_ = 0;               // the end of the records written since
};

// The old table as the copy reads it, held under the share lock it is
// copied under until Release (rule 1), so that no program that takes the
// share locks opens it meanwhile. One that takes none may still write it:
// the swap compares the table and its memo with what Hold noted before it
// moves the table aside, and again once both are aside (AsCopied).
class CopiedTable {
 public:
  CopiedTable() = default;
  CopiedTable(const CopiedTable&) = delete;
  CopiedTable& operator=(const CopiedTable&) = delete;
  ~CopiedTable() { Release(); }

  // Takes over fd, a descriptor of the table's file that carries its
  // exclusive share lock (-1: none could be had, and nothing is held), and
  // notes the table and its memo (a host path, "" for none) as they are now:
  // before the copy reads them.
  void Hold(int fd, const std::string& memo_host);
  // Whether the table as noted holds `records` whole records of
  // record_length after a header of header_length, as an open counts them.
  bool Holds(uint32_t records, uint32_t header_length, uint32_t record_length) const;
  // The identity of the table and of its memo as noted, and their birth
  // times ({} where unknown).
  xb::FileIdentity Table() const;
  xb::FileIdentity Memo() const;
  xb::BirthTime TableBorn() const;
  xb::BirthTime MemoBorn() const;
  // Whether the file under the stored name is the table as noted: the file
  // held, of the size and modification time it had; unless memo is "", the
  // file under that stored name its memo as noted (none where none was).
  bool AsCopied(const std::string& stored, const std::string& memo) const;
  // Whether the file under the stored name is the file held.
  bool Is(const std::string& stored) const;
  void Release();

 private:
  int fd_ = -1;
  struct stat copied_ {};
  bool copied_known_ = false;
  std::string memo_host_;
  struct stat memo_ {};
  bool memo_known_ = false;
  xb::BirthTime table_born_, memo_born_;
};

// The swap, once the copy is made and closed (the table's indexes already
// erased); nullptr when the copy has the table's name. On a failure the old
// table is put back under its name and the copy erased where that can be
// done, unless the copy has had the table's name (another program may have
// written it): then the journal stays for the next open to finish the swap.
// *keep_journal says whether the journal must stay, naming what is left for
// the next open to finish.
// The journal, which this upgrade holds, is marked for the undo from before
// the old table is moved aside until it is found unchanged there.
xb::ErrorRef SwapIn(const SwapPlan& plan, const SwapFiles& files, CopiedTable& old, SwapJournal& journal,
                    bool* keep_journal);

// The name an earlier version gave its journal, for the table's file name
// (TAB.DBF: TAB.$$J; see swap_earlier.cpp).
std::string EarlierJournalName(const std::string& name);

// Brings the files of an interrupted swap to one whole table under the
// table's name (rule 2): finished, or undone where the journal says so or
// where the finish fails while the copy is still under its own name (as the
// upgrade undoes a swap whose finish fails); the error of a step that
// failed, the files then left for the next try.
xb::ErrorRef RecoverSwap(const SwapPlan& plan, const SwapFiles& files);
// The swap finished; old: the old table when this program holds it.
xb::ErrorRef CompleteSwap(const SwapPlan& plan, const SwapFiles& files, CopiedTable* old = nullptr);

// The scratch bases t that the journals standing in a directory (a host
// path) name (rule 7). False (errno set) where the directory cannot be listed
// whole or a journal in it cannot be read: the t it names is not known, and
// an upgrade then chooses none.
bool TempsOfJournals(const std::string& host_dir, std::set<std::string>* temps);

// What EraseIfEmpty did.
enum class EraseOutcome { kErased, kGone, kHeld, kData, kFailed };
// Erases the table (memo: the memo file) under the stored name when it holds
// nothing and nobody has it open, holding it exclusively meanwhile; only,
// when given, while it is that file. "Open" is known by the share locks: a
// program that has opened the file but not yet locked it is not seen. The
// runtime's opens find such a file erased once they hold its lock
// (xb::OpenShareLocked) and open the name again, so none of them writes into it.
// Where the file system refuses the exclusive lock on the only descriptor the
// file allows (NFS without local_lock=flock, a file this user may only read),
// the file stays: kFailed, FERROR 50; where it refuses the lock otherwise
// (ENOLCK), the file stays too: kFailed, FERROR as for the refusal.
EraseOutcome EraseIfEmpty(const std::string& stored, bool memo, const xb::FileIdentity* only = nullptr);

}  // namespace qor
