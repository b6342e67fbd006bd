// The swap of a structure upgrade, its undo, and the recovery of one that
// died, with the journal they keep beside the table. DBFOPEN copies the
// table; what follows the copy is here.
//
// An upgrade copies the table into t.DBF (and t.DBT) and then swaps the
// files, one rename or erase a step: the table's indexes are erased (indexes
// of the old records would point at the wrong records of the copy; the next
// open rebuilds them), TAB.DBF -> t.$$F, TAB.DBT -> t.$$T (when the table
// has a memo), t.DBF -> TAB.DBF, t.DBT -> TAB.DBT (when the copy has a
// memo), t.$$F and t.$$T erased.
//
// t stands beside the table, in the directory of its DBF name (which may be
// given with the table's file name rather than as the table's directory), so
// that whichever program finishes the swap, working in whatever directory,
// finds it. The new files take the names of the old ones as they are spelled
// on disk: a table kept as "REJ.dbf" is not renamed to "REJ.DBF".
//
// Before it claims t the upgrade writes the journal TAB.DBF.$$J beside the
// table (the table's file name with ".$$J" after it, so that tables of one
// stem, RAP.RIF and RAP.EDY, each have their own), naming t, the table's
// files as spelled, whether an old and a new memo are there (an old one only
// where the table's header says it has one) and the identity (device and
// inode, and birth time where the file system gives one) of the old table and
// memo; once it has claimed t.DBF (and t.DBT) it writes their identity into
// the journal before it uses them (rule 7). Each state is a record appended
// to the journal, ended by a line with its CRC-32, and the journal is never
// cut while it lives: its state is its last whole record, and a record a
// power loss cut short (zeros, part of its bytes) is passed over. A journal
// from which no state can be read (nothing written, its first record cut
// short) is dropped only while no old table or memo its swap may have moved
// aside stands: t.$$F or t.$$T of a t any line of it names, of any t where it
// names none; otherwise every file stays, the journal too, and the open fails
// (13: the data is not valid). Only a journal read whole is judged: one whose
// read fails (EIO) keeps every file and itself, and the open or upgrade fails. A journal of an earlier version (TAB.$$J, one
// record rewritten in place) is finished as it was, where it names this
// table, but for a memo it took for the table's where the copy has none
// (another table's of the stem, perhaps), which goes back under its name
// rather than being erased; where the copy has a memo (a memo field added)
// and the old table aside says it had none, the swap is undone while the
// copy has not had the table's name, and every file stays once it has (the
// copy's memo would need another table's memo's name), also once the old
// table is erased where another table of the stem says it has its memo under
// the memo's name; a header aside that cannot be read (EIO) ends the pass,
// every file kept. One under that name that names another table
// of the stem is never written over nor erased but by that table's open.
// The upgrade holds an exclusive flock on the journal until it has erased
// it: a journal that nobody holds was left by an upgrade that died (the lock
// goes with the process, on every station of a shared directory), and other
// programs, which know only the locks of the table files, never meet it. The
// next DBFOPEN of the table finishes such a swap first, holding the
// journal's lock; a journal a live upgrade holds is waited on like a table in
// use.
//
// The rules the swap, its undo and the recovery keep:
//  1. The old table is held under the exclusive share lock it was copied
//     under from the copy to the end of the swap, so no program that takes
//     the share locks opens it in between. One that takes none may still
//     write it: the table and its memo are noted under the exclusive lock
//     before the copy reads them (the same file, size and modification
//     time), and compared with that before the table is moved aside, and
//     once more when it and its memo have been (t.$$F and t.$$T). A table
//     or memo changed since is put back and the upgrade fails; its records
//     stay, and the next open upgrades again. The journal is marked for the undo
//     before the table is moved aside, and the mark taken off only once it
//     is found unchanged there, so that an upgrade that dies in between (or
//     an undo cut short) has the table put back, never the swap finished
//     over a write.
//  2. While t.$$F stands the copy was complete and the swap had begun: the
//     swap is finished (undone, where the journal is marked for the undo,
//     or where the finish fails while the copy is still under its own name
//     alone, as the upgrade undoes a swap whose finish fails).
//     Without it the old table stands whole under its name (the copy is
//     erased) or the swap was through but for erasing t.$$T.
//  3. A file under the table's name (or its memo's) is the copy only once
//     t.DBF (t.DBT) is gone: while the copy still has its own name, what
//     stands under the table's is another program's, made in the moment the
//     name was empty.
//  4. No file holding records is erased unless it is superseded: the old
//     table (and memo) once the copy has the name, the copy while the old
//     table stands under it. Another program's file is erased only when it
//     holds nothing (a table without a record, a memo of its header alone)
//     and nobody has it open, so that the table gets its name back. A file
//     under the memo's name that another table of the stem says (in its
//     header) is its memo is never erased, moved nor taken, whatever it
//     holds: an upgrade that would need it is refused before anything moves
//     (80, naming both), and a finish or undo stops there (MemoNameHeld).
//  5. Where a file holding records, or one held open, stands in the way,
//     every file stays as it is, the journal too, and the error says why
//     (80: the name is taken; 32: the file is in use). Nothing is guessed:
//     a look at a file of the swap that fails otherwise than for no file
//     there (a network file system that does not answer: EIO) ends the
//     pass before its next step, as a step that fails does.
//  6. No rename puts a file over another, even for an instant: a no-replace
//     rename, or where the file system has none (NFS, some network and
//     overlay file systems), a hard link and then the old name erased,
//     which the file system refuses as well where a file has the name. One
//     that died between the two leaves a file under both names; the
//     recovery drops the scratch one. A link that gives a file the table's
//     name (or its memo's) is never undone once made: where the erase after
//     it fails, the file stays under both names, the rename made, and a copy
//     under both has had the table's name (rule 2). Where the file system
//     has neither, nothing is renamed and the upgrade fails (50), its table
//     whole.
//  7. t's name comes round every day and is shared by the tables upgraded in
//     one second, so another upgrade may have claimed the t a dead one's
//     journal names. A file of t is the swap's own only while it is the file
//     its journal names by identity (which a file keeps through its renames:
//     t.DBF under the table's name is still the copy), compared by inode, as
//     the device number of a network mount differs between stations and
//     between mounts, and by birth time where the journal and the file system
//     both have one, as an inode number an erase freed may be given to a file
//     made since; no other file of t is moved or erased. A journal that
//     records no claim is dropped with nothing touched (an upgrade that died
//     between its claim and the journal's record of it leaves its empty t.DBF
//     and t.DBT). A journal of an earlier version names no identity: its
//     files of t are taken by their names, and an upgrade never chooses a t
//     that a journal standing in the directory names.
//  8. Each step is on the disk before the next one relies on it, so that
//     a power loss at any step leaves what a kill there leaves: the journal
//     at each record (its name too, the first time); the copy and its memo,
//     and their names (the table's directory), before the old table is
//     moved aside, and again before they take the names; the table's
//     directory after each move aside, the old table's (with or without a
//     memo) and its memo's: the table's before its memo is moved (and
//     undoing, once the memo is back, before the table is moved back), so
//     that t.$$T never stands without t.$$F beside the old table under its
//     name, and both before the copy takes the names; the table's directory
//     once the copy (or, undoing, the old table) has the names, before any
//     file or the journal is erased; and once t.$$F, t.$$T (undoing, t.DBF
//     and t.DBT) are erased, before the journal is erased or written anew,
//     so that the old table never stays under t.$$F with no journal naming
//     it. Among those erases a power loss may keep any: the recovery moves
//     aside only the old memo it names by identity (for a journal that
//     names none, only while the copy is still under its own name), never
//     the copy's memo once t.$$T is erased. A sync that fails fails its
//     step as a failed write does.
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
  // took a memo under the memo's name for the table's own wherever one stood.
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
// short by a power loss after the old table was aside.
bool MayDropUnread(const std::string& text, const std::string& host_dir);

// The journal file, held under an exclusive flock while this object has it.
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
  // finished before. False (errno set) when it cannot be.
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
// copied under until Release (rule 1).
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
