#include "tables/swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <string_view>
#include <vector>

#include "tables/dbfopen.h"
#include "tables/swap_internal.h"
#include "xbase/cp852.h"
#include "xbase/dbf_format.h"
#include "xbase/dbt.h"
#include "xbase/files.h"
#include "xbase/lock.h"
#include "xbase/paths.h"

namespace qor {
// The looks and steps of the swap; those the finish of an earlier version's
// journal takes too are declared in swap_internal.h.
namespace swapping {

std::function<void(const std::string&)>& StepHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

std::optional<std::string> Host(const std::string& stored) { return xb::MapPath(stored); }

// The errno of the first look at a file of the swap, since its pass (the
// swap, its undo, the recovery) began, that failed otherwise than for no file
// there: a network file system that did not answer (EIO). What stands under
// the name is not known then, so the pass takes no step after it and fails
// with it, its journal kept, as a step that fails does (rule 5); 0 for none.
int& FailedLook() {
  static int failed = 0;
  return failed;
}

void NoteLook(int e) {
  if (e != ENOENT && e != ENOTDIR && FailedLook() == 0) FailedLook() = e;
}

// Whether no look failed since the pass began; FERROR set when one did.
bool LooksHeld() {
  if (FailedLook() == 0) return true;
  xb::SetFError(xb::WinErrorFromErrno(FailedLook()));
  return false;
}

// Whether a file stands under the stored name, looked at where the swap's
// steps work on it; a look that fails is noted (FailedLook).
bool Exists(const std::string& stored) {
  const std::optional<std::string> path = Host(stored);
  struct stat sb;
  if (path && ::stat(path->c_str(), &sb) == 0) return !S_ISDIR(sb.st_mode);
  if (path) NoteLook(errno);
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

xb::FileIdentity IdentityOf(const struct stat& sb) { return {sb.st_dev, sb.st_ino}; }

bool Unchanged(const struct stat& now, const struct stat& then) {
  return SameFile(now, then) && now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

// Renames a file this program holds under its own share lock (which the
// runtime's FRENAME takes for another program's), never over a file;
// FERROR as FRENAME sets it. keep_link as Move's gives_name.
bool RenameHeld(const std::string& from, const std::string& to, bool keep_link = false) {
  const std::optional<std::string> src = Host(from), dst = Host(to);
  if (!src || !dst) {
    xb::SetFError(xb::WE_PATH_NOT_FOUND);
    return false;
  }
  const int e = xb::RenameNoReplace(*src, *dst, keep_link);
  xb::SetFError(e == 0 ? 0 : e == EEXIST ? xb::WE_FILE_EXISTS : xb::WinErrorFromErrno(e));
  return e == 0;
}

// A step of the swap: the file held by this program (old) under its lock,
// any other as the runtime renames and erases files; never over a file, even
// for an instant (rule 6). That is a no-replace rename, or where the file
// system has none (NFS, some network and overlay file systems) a hard link
// and then the old name erased, which the file system refuses as well where
// a file has the name. Where it has neither, it could only look first: then
// nothing is renamed, and the upgrade fails (50) with its table whole.
// gives_name: the step gives a file of t the table's name or its memo's (the
// copy moved in, the old table or memo moved back). Where the file system
// renames by a link, such a link is never undone once made: the file has had
// the name, and a program that takes no lock may have opened it there and
// written. Where the erase of t's name then fails (EIO), the step counts as
// made, the file under both names until an erase of t's files drops t's, as
// one that fails at the end of the swap is left for the next open (rule 2);
// where the directory's sync fails, the step fails with both names kept
// (CopyUnderBothNames).
bool Move(const std::string& from, const std::string& to, const CopiedTable* old, bool gives_name) {
  if (!LooksHeld()) return false;
  UpgradeStep("rename " + from);
  return old && old->Is(from) ? RenameHeld(from, to, gives_name)
                              : xb::FRename(from, to, /*atomic_only=*/true, /*keep_link=*/gives_name);
}

// Whether the stored names a and b lead to one file; a look that fails
// otherwise than for no file there is noted (FailedLook).
bool OneFile(const std::string& a, const std::string& b) {
  const std::optional<std::string> pa = Host(a), pb = Host(b);
  struct stat sa, sb;
  if (!pa || !pb) return false;
  if (::lstat(pa->c_str(), &sa) != 0 || ::lstat(pb->c_str(), &sb) != 0) {
    NoteLook(errno);
    return false;
  }
  return SameFile(sa, sb);
}

// Whether the file under the stored name is the one a journal names by id
// ({}: none) and birth time. By its inode, not its device: the swap's files
// stand in the table's directory, on one file system, whose device number
// another station (an NFS mount), or this one after a restart, may see
// otherwise than the upgrade that wrote the journal. And by its birth time
// where both the journal and the file system know one: an inode number an
// erase freed may have been given to a file made since.
bool NamesJournalled(const std::string& stored, const xb::FileIdentity& id, const xb::BirthTime& born) {
  const std::optional<std::string> path = Host(stored);
  xb::FileIdentity now;
  xb::BirthTime now_born;
  if (id == xb::FileIdentity{} || !path) return false;
  if (!xb::IdentityOf(*path, &now, &now_born)) {
    NoteLook(errno);
    return false;
  }
  return now.ino == id.ino && xb::BirthsAgree(born, now_born);
}

// Whether t's file of ext stands and is the swap's own (rule 7): the file
// its journal names by identity; for a journal of an earlier version, which
// names none, whatever has the name. t's name comes round every day and is
// shared by the tables upgraded in one second, so another upgrade may have
// claimed the t a dead one's journal names; no other file of t is moved or
// erased. A file keeps its identity through its renames: t.DBF under the
// table's name is still the copy.
bool Ours(const SwapPlan& plan, const SwapFiles& f, const std::string& ext) {
  if (!plan.identified) return Exists(f.t + ext);
  const bool copy = ext == ".DBF" || ext == ".DBT";
  const auto [id, born] = ext == ".$$F" ? std::tie(plan.old_dbf, plan.old_dbf_born)
                          : ext == ".$$T" ? std::tie(plan.old_dbt, plan.old_dbt_born)
                          : ext == ".DBF" ? std::tie(plan.copy_dbf, plan.copy_dbf_born)
                                          : std::tie(plan.copy_dbt, plan.copy_dbt_born);
  return (!copy || plan.claimed) && NamesJournalled(f.t + ext, id, born);
}

// Whether the file under the memo's name is the old memo (rule 7): the
// one the journal names by identity; for a journal of an earlier version,
// which names none, whatever has the name while the copy is still under its
// own (the old memo goes aside before the copy takes the table's name: once
// it has, what has the memo's name is the copy's memo, or nothing).
bool OldMemoUnderItsName(const SwapPlan& plan, const SwapFiles& f) {
  if (!plan.identified) return Exists(f.t + ".DBF");
  return NamesJournalled(f.dbt, plan.old_dbt, plan.old_dbt_born);
}

// Whether the copy (or its memo) stands under the table's name (the memo's)
// as well as under its own: a move in by a link (rule 6) whose erase of t's
// name failed (Move) or was not yet made. It has had the table's name then.
bool CopyUnderBothNames(const SwapPlan& plan, const SwapFiles& f) {
  return (Ours(plan, f, ".DBF") && OneFile(f.dbf, f.t + ".DBF")) ||
         (plan.new_memo && Ours(plan, f, ".DBT") && OneFile(f.dbt, f.t + ".DBT"));
}

// Whether the copy has had the table's name: it is gone from its own, or it
// stands under both. Any program may have opened it there and written a
// record since, so it is never put aside again: the swap is finished, never
// undone (rule 2). Looks that fail are noted; the caller checks them.
bool CopyHadTheName(const SwapPlan& plan, const SwapFiles& f) {
  return !Ours(plan, f, ".DBF") || CopyUnderBothNames(plan, f);
}

// A rename of the swap that died between its link and its erase (rule 6)
// left a file under two of the names: the scratch name goes, which leaves
// the files as they were just before that rename or just after it, and the
// swap and its undo know both. The link may not be on the disk yet (the
// rename died before it synced the directory): the directory is synced
// before the erase, as the rename does between the two, or a power loss
// could keep the erase and lose the link, and the file would have no name.
// False (FERROR set) where that sync fails: nothing is erased.
bool SettleBothNames(const SwapPlan& plan, const SwapFiles& f) {
  const std::pair<std::string, const char*> pairs[] = {
      {f.dbf, ".$$F"}, {f.dbt, ".$$T"}, {f.dbf, ".DBF"}, {f.dbt, ".DBT"}};
  for (const auto& [name, ext] : pairs) {
    const std::optional<std::string> a = Host(name), b = Host(f.t + ext);
    if (!a || !b || !xb::SameFile(*a, *b) || !Ours(plan, f, ext) || !LooksHeld()) continue;
    if (!SyncNames(f)) return false;
    UpgradeStep("erase " + f.t + ext);
    ::unlink(b->c_str());
  }
  return true;
}

// An erase answered "not found" with the name gone was made (over NFS a
// request sent again after its answer was lost is answered so).
bool Erase(const std::string& stored, const CopiedTable* old) {
  if (!LooksHeld()) return false;
  if (!Exists(stored)) return LooksHeld();
  UpgradeStep("erase " + stored);
  if (old && old->Is(stored)) {
    const std::optional<std::string> path = Host(stored);
    const int e = !path ? ENOENT : ::unlink(path->c_str()) == 0 ? 0 : errno;
    const bool made = e == 0 || (path && e == ENOENT && !Exists(stored) && FailedLook() == 0);
    xb::SetFError(made ? 0 : xb::WinErrorFromErrno(e));
    return made;
  }
  if (xb::FErase(stored)) return true;
  if (xb::FError() != xb::WE_FILE_NOT_FOUND || Exists(stored) || !LooksHeld()) return false;
  xb::SetFError(0);
  return true;
}

// Erases t's file of ext where it is the swap's own (rule 7).
bool EraseOurs(const SwapPlan& plan, const SwapFiles& f, const std::string& ext, const CopiedTable* old) {
  return !Ours(plan, f, ext) || Erase(f.t + ext, old);
}

// Puts the file under the stored name on the disk (the copy, before the
// old table is moved aside); FERROR set when it cannot be. A sync that
// fails fails its step as a failed write does (rule 8).
bool SyncStored(const std::string& stored) {
  const std::optional<std::string> path = Host(stored);
  if (path && xb::SyncFile(*path)) return true;
  xb::SetFError(path ? xb::WinErrorFromErrno(errno) : xb::WE_PATH_NOT_FOUND);
  return false;
}

// Puts the names in the table's directory on the disk: the renames of the
// swap (or of its undo) before a file they supersede, or the journal, is
// erased. FERROR set when they cannot be, which fails the step (rule 8).
bool SyncNames(const SwapFiles& f) {
  const std::optional<std::string> path = Host(f.dbf);
  if (path && xb::SyncDirectoryOf(*path)) return true;
  xb::SetFError(path ? xb::WinErrorFromErrno(errno) : xb::WE_PATH_NOT_FOUND);
  return false;
}

// What a journal open at fd says: the whole of it, up to 4 MB (a record
// takes a few hundred bytes, and an upgrade writes a few of them, one more
// for each scratch name it finds taken). False (errno set) where a read
// fails (a network file system that does not answer: EIO): what the journal
// holds is not known then, and nothing read is not a journal nothing was
// written to. Only a journal read whole is judged; one that cannot be is a
// failed look (rule 5): every file and the journal are kept, and the open
// or upgrade fails.
bool JournalText(int fd, std::string* text) {
  constexpr size_t kMost = 4 << 20;
  text->clear();
  char buf[16384];
  while (text->size() < kMost) {
    size_t got = 0;
    if (!xb::PreadAll(fd, buf, sizeof buf, static_cast<off_t>(text->size()), &got)) return false;
    if (got == 0) break;
    text->append(buf, got);
  }
  return true;
}

// The journal's records. Each state of the swap is a record appended to the
// journal, which is never cut while it lives (SwapJournal::Write): its
// state is its last whole record. Each begins with kHead and ends with its
// end line, "END" and the CRC-32 of the record's bytes before it (8
// hexadecimal digits). An earlier version's journal is of another form
// (swap_earlier.cpp).
constexpr std::string_view kHead = "QORADM SWAP 2\n";

// The end line of a record: its CRC-32 (zip's and PNG's).
std::string EndLine(std::string_view record) {
  const unsigned long crc =
      ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(record.data()), static_cast<uInt>(record.size()));
  char line[16];
  std::snprintf(line, sizeof line, "END %08lx\n", crc);
  return line;
}

// The last record of today's form in text that is whole (its end line there,
// its checksum right), without its end line; "" when none is. What follows
// it (a record a power loss cut short: zeros, part of its bytes) is passed
// over.
std::string_view LastWholeRecord(std::string_view text) {
  std::string_view found;
  for (size_t at = 0; (at = text.find(kHead, at)) != std::string_view::npos; ++at) {
    if (at > 0 && text[at - 1] != '\n') continue;
    size_t end = text.find("\nEND ", at);
    if (end == std::string_view::npos) break;
    end += 1;
    const size_t nl = text.find('\n', end);
    if (nl == std::string_view::npos) break;
    const std::string_view record = text.substr(at, end - at);
    if (text.substr(end, nl + 1 - end) == EndLine(record)) found = record;
  }
  return found;
}

// The values of every line of text, whole or cut short, that begins with
// key and a space, in their order.
std::vector<std::string> ValuesOf(std::string_view text, std::string_view key) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = text.substr(at, nl - at);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
      out.emplace_back(line.substr(key.size() + 1));
    at = nl + 1;
  }
  return out;
}

// Whether name is a scratch base t as an upgrade chooses them.
bool ScratchBase(const std::string& name) { return name.size() > 1 && name[0] == '$' && SwapPlan::Plain(name); }

// Whether an open file holds anything: a table a record (by its header's
// count or by its size, as the runtime counts them), a memo a block past its
// header. A file that is no table is taken as holding data.
bool HoldsData(int fd, bool memo) {
  struct stat sb;
  if (::fstat(fd, &sb) != 0) return true;
  if (memo) return sb.st_size > static_cast<off_t>(xb::kDbtBlockSize);
  if (sb.st_size == 0) return false;
  char fixed[xb::kDbfHeaderSize];
  size_t got = 0;
  xb::DbfHeader h;
  if (!xb::PreadAll(fd, fixed, sizeof fixed, 0, &got) || !h.DecodeFrom(fixed, got).ok() || h.record_length == 0)
    return true;
  return h.record_count > 0 || sb.st_size - static_cast<off_t>(h.header_length) >= h.record_length;
}

// What the header of the table at a host path says of its memo: 1 memo
// fields or the memo flag in its version byte, 0 neither, -1 no table header
// could be read there; *err the errno of an open or read that failed (0 for
// none).
int MemoHeaderSays(const std::string& path, int* err) {
  *err = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  std::string head(xb::kDbfHeaderSize, '\0');
  size_t got = 0;
  xb::DbfHeader fixed;
  xb::DbfStructure st;
  int says = -1;
  bool read_whole = xb::PreadAll(fd, head.data(), head.size(), 0, &got);
  if (read_whole && fixed.DecodeFrom(head.data(), got).ok()) {
    head.resize(fixed.header_length);
    read_whole = xb::PreadAll(fd, head.data(), head.size(), 0, &got);
    if (read_whole && st.DecodeFrom(head.data(), got).ok()) says = (st.HasMemo() || st.header.HasMemoFlag()) ? 1 : 0;
  }
  if (!read_whole) *err = errno;
  ::close(fd);
  return says;
}

// The other table than the swap's that has its memo under the swap's memo's
// name: a table of the memo's stem beside it (RAP.DBF beside RAP.EDY, both
// with their memo in RAP.DBT, as the runtime names a table's memo: its name
// up to its last dot, and ".DBT") whose header says it has a memo; its name as
// spelled on disk, "" for none. *err: the errno of a listing of the
// directory that failed part way, or of a file of the stem that could not be
// read (EIO), which may be such a table (0 for none).
std::string MemoHolder(const SwapFiles& f, int* err) {
  *err = 0;
  const std::optional<std::string> table = Host(f.dbf), memo = Host(f.dbt);
  if (!table || !memo) {
    *err = ENOENT;
    return "";
  }
  auto name_of = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  const std::string own = xb::Upper(name_of(*table)), memo_name = xb::Upper(name_of(*memo));
  const std::string dir = table->substr(0, table->size() - own.size());
  // The name up to its last dot (the whole name where it has none).
  auto stem_of = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
  const std::string stem = stem_of(memo_name);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) {
    *err = errno;
    return "";
  }
  std::string found;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) *err = errno;
      break;
    }
    const std::string name = e->d_name, upper = xb::Upper(name);
    if (upper == own || upper == memo_name || stem_of(upper) != stem) continue;
    // One that cannot be read (EIO) may be such a table.
    int read_err = 0;
    if (MemoHeaderSays(dir + name, &read_err) == 1) found = name;
    else if (read_err != 0 && read_err != ENOENT && read_err != EISDIR) *err = read_err;
  }
  ::closedir(d);
  return found;
}

// The error of a file that EraseIfEmpty kept where it stands in the way
// (rule 5): 80, the name is taken (by a file holding records); 32, the file
// is in use. Every file then stays as it is, the journal too.
xb::ErrorRef InTheWay(EraseOutcome outcome) {
  switch (outcome) {
    case EraseOutcome::kData: return SwapError(xb::WE_FILE_EXISTS);
    case EraseOutcome::kHeld: return SwapError(xb::WE_SHARING_VIOLATION);
    case EraseOutcome::kFailed: return SwapError(xb::FError());
    default: return nullptr;
  }
}

// Another program's file under the table's (or memo's) name, out of the
// way when it holds nothing and nobody has it open, so that the table gets
// its name back (rule 4); nullptr when the name is free.
xb::ErrorRef ClearName(const std::string& stored, bool memo) {
  if (!LooksHeld()) return SwapError(xb::FError());
  if (!Exists(stored)) return LooksHeld() ? nullptr : SwapError(xb::FError());
  UpgradeStep("erase " + stored);
  return InTheWay(EraseIfEmpty(stored, memo));
}

// Puts the old table back (rules 3 and 4): after a step of the swap failed,
// or for a table written after it was copied; the error when a step of this
// fails too or a file holding records stands in the way (the journal then
// stays, and the next open carries on from there).
xb::ErrorRef UndoSwap(const SwapPlan& plan, const SwapFiles& f, const CopiedTable* old) {
  auto failed = [] { return SwapError(xb::FError()); };
  FailedLook() = 0;
  // A copy under both names has had the table's name: it is never put aside
  // (its callers see that first), every file stays.
  if (CopyUnderBothNames(plan, f)) return SwapError(xb::WE_FILE_EXISTS);
  if (!LooksHeld()) return failed();
  if (!SettleBothNames(plan, f)) return failed();
  if (Ours(plan, f, ".$$F")) {
    if (Exists(f.dbf)) {
      if (!Ours(plan, f, ".DBF")) {
        if (!Move(f.dbf, f.t + ".DBF", old)) return failed();  // the copy, back to its own name
      } else if (xb::ErrorRef e = ClearName(f.dbf, false)) {
        return e;
      }
    }
    // Under the memo's name, once the old memo is aside (or there was
    // none): the copy's memo, or another's. Neither is touched where another
    // table of the stem says it has its memo there (as in CompleteSwap):
    // every file stays.
    const bool old_memo_aside = plan.old_memo && Ours(plan, f, ".$$T");
    if (Exists(f.dbt) && (old_memo_aside || !plan.old_memo)) {
      const bool copy_memo_in = plan.new_memo && !Ours(plan, f, ".DBT");
      if (copy_memo_in || plan.old_memo)
        if (xb::ErrorRef e = MemoNameHeld(f)) return e;
      if (copy_memo_in) {
        if (!Move(f.dbt, f.t + ".DBT", old)) return failed();
      } else if (plan.old_memo) {
        if (xb::ErrorRef e = ClearName(f.dbt, true)) return e;
      }
    }
    if (old_memo_aside && !Move(f.t + ".$$T", f.dbt, old, /*gives_name=*/true)) return failed();
    // The memo's move back on the disk before the table's (rule 2, as
    // above): the table under its name never has its memo left aside.
    if (old_memo_aside && !SyncNames(f)) return failed();
    if (!Move(f.t + ".$$F", f.dbf, old, /*gives_name=*/true)) return failed();
  }
  // The old table's names on the disk before the copy, which it supersedes
  // once it has them, or the journal is erased (rules 4 and 8).
  if (!SyncNames(f)) return failed();
  // The copy's erases on the disk too before the journal goes (rule 8), and
  // those of t's names of the old table and memo where a move back by a link
  // left them under both (Move): the names they have are on the disk by now.
  for (const char* ext : {".DBF", ".DBT"})
    if (!EraseOurs(plan, f, ext, old)) return failed();
  const std::pair<const std::string&, const char*> moved_back[] = {{f.dbf, ".$$F"}, {f.dbt, ".$$T"}};
  for (const auto& [name, ext] : moved_back)
    if (Ours(plan, f, ext) && OneFile(name, f.t + ext) && !Erase(f.t + ext, old)) return failed();
  if (!LooksHeld() || !SyncNames(f)) return failed();
  return nullptr;
}

}  // namespace swapping

using namespace swapping;

void SetUpgradeStepHook(std::function<void(const std::string&)> hook) { StepHook() = std::move(hook); }

void UpgradeStep(const std::string& what) {
  if (StepHook()) StepHook()(what);
}

xb::ErrorRef SwapError(int os_code) {
  auto e = xb::MakeError(xb::EG_OPEN, 0, xb::Cp852("Błąd zarządzania zbiorami roboczymi"), "", "DBFOPEN");
  e->osCode = os_code;
  return e;
}

xb::ErrorRef MemoNameHeld(const SwapFiles& f) {
  int err = 0;
  const std::string holder = MemoHolder(f, &err);
  if (holder.empty()) return err == 0 ? nullptr : SwapError(xb::WinErrorFromErrno(err));
  std::string dir, name;
  xb::SplitStoredPath(f.dbf, &dir, &name);
  auto e = xb::MakeError(xb::EG_OPEN, 0,
                         xb::Cp852("Zbiór memo ") + f.dbt + xb::Cp852(" należy do zbioru ") + dir + xb::Cp852(holder),
                         "", "DBFOPEN");
  e->osCode = xb::WE_FILE_EXISTS;
  return e;
}

// ---- the journal ---------------------------------------------------------------

std::string SwapPlan::Encode() const {
  auto numbers = [](const char* key, std::initializer_list<unsigned long long> values) {
    std::string line = std::string("\n") + key;
    for (unsigned long long n : values) line += " " + std::to_string(n);
    return line;
  };
  auto identities = [&](const char* key, const xb::FileIdentity& dbf, const xb::FileIdentity& dbt) {
    return numbers(key, {static_cast<unsigned long long>(dbf.dev), static_cast<unsigned long long>(dbf.ino),
                         static_cast<unsigned long long>(dbt.dev), static_cast<unsigned long long>(dbt.ino)});
  };
  // Birth times as "seconds nanoseconds" of the table (copy) and of its
  // memo, "0 0" where none is known.
  auto births = [&](const char* key, const xb::BirthTime& dbf, const xb::BirthTime& dbt) {
    return numbers(key, {static_cast<unsigned long long>(dbf.sec), dbf.nsec, static_cast<unsigned long long>(dbt.sec),
                         dbt.nsec});
  };
  const std::string record =
      std::string(kHead) + "TABLE " + table + "\nTEMP " + temp + "\nDBFNAME " + dbf_name + "\nDBTNAME " + dbt_name +
      "\nOLDMEMO " + (old_memo ? "1" : "0") + "\nNEWMEMO " + (new_memo ? "1" : "0") +
      (identified ? identities("OLDFILES", old_dbf, old_dbt) + births("OLDBIRTH", old_dbf_born, old_dbt_born) : "") +
      (claimed ? identities("COPYFILES", copy_dbf, copy_dbt) + births("COPYBIRTH", copy_dbf_born, copy_dbt_born)
               : "") +
      (undo ? "\nUNDO 1" : "") + "\n";
  return record + EndLine(record);
}

bool SwapPlan::Decode(const std::string& text) {
  // The state: the last whole record, or an earlier version's one record
  // up to its end line (none: cut short).
  std::string_view record;
  bool end = false;
  earlier = EarlierRecord(text, &record, &end);
  if (!earlier) {
    record = LastWholeRecord(text);
    end = !record.empty();
  }
  std::map<std::string, std::string> v;
  for (size_t at = 0, nl; (nl = record.find('\n', at)) != std::string_view::npos; at = nl + 1) {
    const std::string_view line = record.substr(at, nl - at);
    if (size_t sp = line.find(' '); sp != std::string_view::npos)
      v[std::string(line.substr(0, sp))] = std::string(line.substr(sp + 1));
  }
  table = v["TABLE"];
  temp = v["TEMP"];
  beside = v.count("DBFNAME") > 0;
  dbf_name = Plain(v["DBFNAME"]) ? v["DBFNAME"] : std::string();
  dbt_name = Plain(v["DBTNAME"]) ? v["DBTNAME"] : std::string();
  old_memo = v["OLDMEMO"] == "1";
  new_memo = v["NEWMEMO"] == "1";
  undo = v["UNDO"] == "1";
  // Four numbers of the line of key.
  auto numbers = [&](const char* key, unsigned long long n[4]) {
    const char* at = v[key].c_str();
    char* next = nullptr;
    for (int k = 0; k < 4; ++k) {
      n[k] = std::strtoull(at, &next, 10);
      if (next == at) return false;
      at = next;
    }
    return *at == '\0';
  };
  // The identities, as "device inode" pairs of the table (copy) and of its
  // memo, "0 0" for none.
  auto identities = [&](const char* key, xb::FileIdentity* dbf, xb::FileIdentity* dbt) {
    unsigned long long n[4];
    if (!numbers(key, n)) return false;
    *dbf = {static_cast<dev_t>(n[0]), static_cast<ino_t>(n[1])};
    *dbt = {static_cast<dev_t>(n[2]), static_cast<ino_t>(n[3])};
    return true;
  };
  // Their birth times, where the journal records them.
  auto births = [&](const char* key, xb::BirthTime* dbf, xb::BirthTime* dbt) {
    *dbf = *dbt = {};
    unsigned long long n[4];
    if (v.count(key) == 0) return true;
    if (!numbers(key, n) || n[1] >= 1000000000ull || n[3] >= 1000000000ull) return false;
    *dbf = {static_cast<int64_t>(n[0]), static_cast<uint32_t>(n[1])};
    *dbt = {static_cast<int64_t>(n[2]), static_cast<uint32_t>(n[3])};
    return true;
  };
  identified = v.count("OLDFILES") > 0;
  claimed = v.count("COPYFILES") > 0;
  if (identified &&
      (!identities("OLDFILES", &old_dbf, &old_dbt) || !births("OLDBIRTH", &old_dbf_born, &old_dbt_born)))
    return false;
  if (claimed &&
      (!identities("COPYFILES", &copy_dbf, &copy_dbt) || !births("COPYBIRTH", &copy_dbf_born, &copy_dbt_born)))
    return false;
  // t names files beside the table only.
  return end && ScratchBase(temp);
}

std::string SwapPlan::TableNamed(const std::string& text) {
  if (SwapPlan plan; plan.Decode(text)) return plan.table;
  const std::vector<std::string> tables = ValuesOf(text, "TABLE");
  return tables.empty() ? std::string() : tables.back();
}

std::set<std::string> SwapPlan::TempsNamed(const std::string& text) {
  std::set<std::string> out;
  for (const std::string& t : ValuesOf(text, "TEMP"))
    if (ScratchBase(t)) out.insert(t);
  return out;
}

bool SwapPlan::Plain(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

SwapJournal::Taken SwapJournal::Take(const std::string& path, bool create) {
  Release();
  for (int tries = 0; tries < 10; ++tries) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) return errno == ENOENT && !create ? kNone : kError;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return kHeld;
      if (e == EINTR) continue;
      errno = e;
      return kError;
    }
    // Erased by its owner between our open and our lock: look again. A look
    // that fails otherwise than for no file there (EIO) tells nothing of
    // the journal, least of all that there is none: an error.
    struct stat held, named;
    int looked = ::fstat(fd, &held) == 0 ? 0 : errno;
    bool ours = false;
    if (looked == 0 && held.st_nlink > 0) {
      if (::stat(path.c_str(), &named) == 0) ours = SameFile(named, held);
      else if (errno != ENOENT && errno != ENOTDIR) looked = errno;
    }
    if (looked != 0) {
      ::close(fd);
      errno = looked;
      return kError;
    }
    if (ours) {
      // What it holds on the disk before anything is done by it: an upgrade
      // that died between a record's write and its sync left a record a
      // power loss may still take back, after the swap was carried on by it
      // (the copy given the table's name, then the journal read again as
      // saying to put the old table back over it).
      if (!xb::SyncData(fd)) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return kError;
      }
      fd_ = fd;
      path_ = path;
      named_on_disk_ = begun_ = false;
      end_ = 0;
      return kOurs;
    }
    ::close(fd);
    if (!create) return kNone;
  }
  errno = EAGAIN;
  return kError;
}

bool SwapJournal::Read(std::string* text) const { return JournalText(fd_, text); }

bool SwapJournal::Write(const std::string& record) {
  // The first record starts the journal anew: what an upgrade that died
  // left in it was finished (its files on the disk) before this one began.
  if (!begun_ && !xb::SetFileSize(fd_, 0)) return false;
  begun_ = true;
  // A record whose write or sync failed is written over by the next one
  // (where it went on the disk whole, it told what was so at its write).
  if (!xb::PwriteAll(fd_, record.data(), record.size(), end_) || !xb::SyncData(fd_)) return false;
  end_ += static_cast<off_t>(record.size());
  if (!named_on_disk_ && !xb::SyncDirectoryOf(path_)) return false;
  named_on_disk_ = true;
  return true;
}

bool SwapJournal::Remove() {
  bool ok = ::unlink(path_.c_str()) == 0 || errno == ENOENT;
  Release();
  return ok;
}

void SwapJournal::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- the old table as copied ---------------------------------------------------

void CopiedTable::Hold(int fd, const std::string& memo_host) {
  Release();
  fd_ = fd;
  copied_known_ = fd_ >= 0 && ::fstat(fd_, &copied_) == 0;
  memo_host_ = memo_host;
  memo_known_ = !memo_host_.empty() && ::stat(memo_host_.c_str(), &memo_) == 0;
  // Their birth times, from a look at the same files.
  xb::FileIdentity id;
  table_born_ = memo_born_ = {};
  if (copied_known_ && !(xb::IdentityOf(fd_, &id, &table_born_) && id.ino == copied_.st_ino)) table_born_ = {};
  if (memo_known_ && !(xb::IdentityOf(memo_host_, &id, &memo_born_) && id.ino == memo_.st_ino)) memo_born_ = {};
}

bool CopiedTable::Holds(uint32_t records, uint32_t header_length, uint32_t record_length) const {
  if (!copied_known_ || record_length == 0) return false;
  const uint64_t size = static_cast<uint64_t>(copied_.st_size);
  return (size > header_length ? (size - header_length) / record_length : 0) == records;
}

xb::FileIdentity CopiedTable::Table() const { return copied_known_ ? IdentityOf(copied_) : xb::FileIdentity{}; }

xb::FileIdentity CopiedTable::Memo() const { return memo_known_ ? IdentityOf(memo_) : xb::FileIdentity{}; }

xb::BirthTime CopiedTable::TableBorn() const { return copied_known_ ? table_born_ : xb::BirthTime{}; }

xb::BirthTime CopiedTable::MemoBorn() const { return memo_known_ ? memo_born_ : xb::BirthTime{}; }

bool CopiedTable::AsCopied(const std::string& stored, const std::string& memo_stored) const {
  const std::optional<std::string> path = Host(stored);
  struct stat held, named, memo;
  if (!copied_known_ || !path || ::fstat(fd_, &held) != 0 || ::stat(path->c_str(), &named) != 0) return false;
  if (!Unchanged(held, copied_) || !SameFile(named, held)) return false;
  if (memo_stored.empty() || memo_host_.empty()) return true;
  const std::optional<std::string> memo_path = Host(memo_stored);
  if (!memo_path) return false;
  return memo_known_ ? ::stat(memo_path->c_str(), &memo) == 0 && Unchanged(memo, memo_)
                     : ::stat(memo_path->c_str(), &memo) != 0;
}

bool CopiedTable::Is(const std::string& stored) const {
  const std::optional<std::string> path = Host(stored);
  struct stat held, named;
  return fd_ >= 0 && path && ::fstat(fd_, &held) == 0 && ::stat(path->c_str(), &named) == 0 && SameFile(named, held);
}

void CopiedTable::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  copied_known_ = false;
}

// ---- the swap ------------------------------------------------------------------

EraseOutcome EraseIfEmpty(const std::string& stored, bool memo, const xb::FileIdentity* only) {
  const std::optional<std::string> path = Host(stored);
  if (!path) return EraseOutcome::kFailed;
  // Open for writing where the file allows it: an NFS mount that emulates
  // flock (one without local_lock=flock) takes an exclusive lock only on
  // such a descriptor.
  int fd = ::open(path->c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno != ENOENT) fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? EraseOutcome::kGone : (xb::SetFError(xb::WinErrorFromErrno(errno)), EraseOutcome::kFailed);
  EraseOutcome out = EraseOutcome::kErased;
  struct stat held, named;
  int r;
  while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r != 0 && errno == EWOULDBLOCK) {
    out = EraseOutcome::kHeld;
  } else if (r != 0) {
    // Such a mount, on a file this user may only read (EBADF), or a lock
    // refused otherwise (ENOLCK: the lock service unreachable): whether
    // another station holds it cannot be known, so it stays.
    xb::SetFError(errno == EBADF ? xb::kFlockNeedsLocalLock : xb::WinErrorFromErrno(errno));
    out = EraseOutcome::kFailed;
  } else if (::fstat(fd, &held) != 0 || ::stat(path->c_str(), &named) != 0 || !SameFile(named, held) ||
             (only && !(xb::FileIdentity{held.st_dev, held.st_ino} == *only))) {
    out = EraseOutcome::kGone;  // not the file looked at (any more)
  } else if (HoldsData(fd, memo)) {
    out = EraseOutcome::kData;
  } else if (::unlink(path->c_str()) != 0) {
    xb::SetFError(xb::WinErrorFromErrno(errno));
    out = EraseOutcome::kFailed;
  }
  ::close(fd);
  return out;
}

xb::ErrorRef SwapIn(const SwapPlan& plan, const SwapFiles& f, CopiedTable& old, SwapJournal& journal,
                    bool* keep_journal) {
  *keep_journal = false;
  FailedLook() = 0;
  auto erase_copy = [&] {
    Erase(f.t + ".DBF", nullptr);
    if (plan.new_memo) Erase(f.t + ".DBT", nullptr);
  };
  // Another table of the stem that says it has its memo under the memo's
  // name keeps it (see CompleteSwap): looked at before the copy, and again
  // before anything moves, as a table may have been given a memo since.
  if (plan.old_memo || plan.new_memo)
    if (xb::ErrorRef e = MemoNameHeld(f)) {
      erase_copy();
      return e;
    }
  // Until the old table is found unchanged once aside, the journal says to
  // put it back (rule 1): an upgrade that dies after it was moved aside,
  // even in the moment the look below finds it written (or an undo cut
  // short), never has the swap finished over the write.
  SwapPlan back = plan;
  back.undo = true;
  // The copy on the disk before anything relies on it: once the mark is
  // off, whoever carries on puts it under the table's name. Its names too
  // (made by the claim: a file's sync does not put its name on the disk).
  if (!SyncStored(f.t + ".DBF") || (plan.new_memo && !SyncStored(f.t + ".DBT")) || !SyncNames(f)) {
    xb::ErrorRef e = SwapError(xb::FError());
    erase_copy();
    return e;
  }
  UpgradeStep("write journal");
  if (!journal.Write(back.Encode())) {
    xb::ErrorRef e = SwapError(xb::WinErrorFromErrno(errno));
    erase_copy();
    return e;
  }
  // The old table aside, only as it was copied (rule 1).
  UpgradeStep("rename " + f.dbf);
  if (!old.AsCopied(f.dbf, plan.old_memo ? f.dbt : std::string())) {
    erase_copy();
    return SwapError(xb::WE_SHARING_VIOLATION);
  }
  if (!RenameHeld(f.dbf, f.t + ".$$F")) {
    // A move by a link whose erase of the old name failed may have left the
    // table under both names (rule 6): the undo the journal already says
    // drops t's name with the copy, and where it cannot, every file stays,
    // the journal too.
    xb::ErrorRef e = SwapError(xb::FError());
    if (UndoSwap(back, f, &old)) *keep_journal = true;
    return e;
  }
  // Its memo aside too before the look below, so that the look covers
  // both: a memo text rewritten in place up to then is seen, and one
  // written after it goes into a file no longer under the memo's name.
  // Each move aside on the disk before anything relies on it: the table's
  // before its memo's, as t.$$T without t.$$F beside the old table under
  // its name would be taken for a swap through (rule 2); both before the
  // copy takes the names, as the copy under the table's name without t.$$F
  // would be taken for a swap that never began, and its memo erased.
  const bool aside = SyncNames(f) && (!plan.old_memo || (Move(f.dbt, f.t + ".$$T", &old) && SyncNames(f)));
  const int e_aside = aside ? 0 : xb::FError();
  bool unchanged = false;
  if (aside) {
    UpgradeStep("check " + f.t + ".$$F");
    unchanged = old.AsCopied(f.t + ".$$F", plan.old_memo ? f.t + ".$$T" : std::string());
  }
  // Unchanged: the swap goes on, and from here on is finished by whoever
  // carries on from any step of it (rule 2).
  if (unchanged) UpgradeStep("write journal");
  if (!unchanged || !journal.Write(plan.Encode())) {
    // Written since it was looked at (or it or its memo could not be put
    // aside, or the journal cannot say the swap goes on): back under its
    // name, the copy erased, and the upgrade fails. Its records stay, and
    // the next open upgrades again.
    const int e_journal = errno;
    if (xb::ErrorRef e = UndoSwap(back, f, &old)) {
      // The name taken meanwhile by a file that holds records, or in use:
      // every file stays, and the journal too, for the next open to try
      // again.
      *keep_journal = true;
      return e;
    }
    return SwapError(!aside      ? e_aside
                     : unchanged ? xb::WinErrorFromErrno(e_journal)
                                 : xb::WE_SHARING_VIOLATION);
  }
  if (xb::ErrorRef e = CompleteSwap(plan, f, &old)) {
    // Once the copy has had the table's name, any program may have opened
    // it and written a record: it is never put aside again, and the next
    // open finishes the swap (rule 2), also where only the erase of t.$$T
    // is left to make (t.$$F erased already), or the copy stands under both
    // names. Where that cannot be looked at, nothing is put aside either.
    FailedLook() = 0;
    const bool copy_had_name = CopyHadTheName(plan, f);
    *keep_journal = copy_had_name || !LooksHeld() || UndoSwap(plan, f, &old) != nullptr;
    return e;
  }
  return nullptr;
}

xb::ErrorRef RecoverSwap(const SwapPlan& plan, const SwapFiles& f) {
  // An upgrade that died before it recorded its claim of t: nothing of t is
  // known to be its own, and its table stands whole (rule 7). The journal is
  // dropped with nothing touched (the empty t.DBF and t.DBT it claimed stay).
  if (plan.identified && !plan.claimed) return nullptr;
  if (plan.undo) return UndoSwap(plan, f, nullptr);
  // An earlier version's journal whose swap took a memo that may be another
  // table's (swap_earlier.cpp): recovered there, or it goes on here.
  if (const std::optional<xb::ErrorRef> earlier = RecoverEarlierMemo(plan, f)) return *earlier;
  xb::ErrorRef e = CompleteSwap(plan, f);
  if (!e) return nullptr;
  // A finish that fails while the copy is still under its own name (a file
  // holding records, or in use, under the name it needs: another table's
  // memo under the memo's name fails it every time) puts the old table back,
  // as the upgrade does where its own finish fails: an upgrade killed while
  // it put it back left the journal saying to finish, and the table stayed
  // aside for ever. The next open upgrades anew. Once the copy has had the
  // name (under both names too), the files stay as they are.
  FailedLook() = 0;
  if (CopyHadTheName(plan, f) || !LooksHeld()) return e;
  return UndoSwap(plan, f, nullptr) ? e : nullptr;
}

xb::ErrorRef CompleteSwap(const SwapPlan& plan, const SwapFiles& f, CopiedTable* old) {
  auto failed = [] { return SwapError(xb::FError()); };
  FailedLook() = 0;
  if (!SettleBothNames(plan, f)) return failed();
  // While t.$$F stands the copy was complete and the swap had begun: it is
  // finished. Without it the old table stands whole under its name (the
  // copy is erased below), or the swap was through but for erasing t.$$T
  // (rule 2).
  if (Ours(plan, f, ".$$F")) {
    // The old memo aside, unless it is gone already: erased with the swap
    // through, where a power loss kept that erase and lost the one of
    // t.$$F before it, the copy's memo has its name (rule 8: of the erases
    // a power loss may keep any).
    const bool old_memo_in = plan.old_memo && !Ours(plan, f, ".$$T") && OldMemoUnderItsName(plan, f);
    // The copy still under its own name: what has the table's is another
    // program's, made in the moment the name was empty (rule 3). A file
    // under the table's name (the memo's) is the copy only once t.DBF
    // (t.DBT) is gone.
    const bool copy_out = Ours(plan, f, ".DBF"), memo_out = plan.new_memo && Ours(plan, f, ".DBT");
    // The memo's name is never taken from another table of the stem whose
    // header says it has its memo there, whatever stands under it: neither
    // moved aside (a memo two tables share) nor erased or taken for the
    // copy's memo. The finish stops before either (and is undone while the
    // copy is still under its own name).
    if (old_memo_in || memo_out)
      if (xb::ErrorRef e = MemoNameHeld(f)) return e;
    if (old_memo_in && (!Move(f.dbt, f.t + ".$$T", old) || !SyncNames(f))) return failed();
    if (copy_out)
      if (xb::ErrorRef e = ClearName(f.dbf, false)) return e;
    if (memo_out)
      if (xb::ErrorRef e = ClearName(f.dbt, true)) return e;
    // The copy gone from both names: the backup is all there is.
    if (!copy_out && !Exists(f.dbf)) return SwapError(xb::WE_FILE_NOT_FOUND);
    // The copy on the disk before it takes the names (an upgrade that died
    // may have left it unsynced).
    if ((copy_out && !SyncStored(f.t + ".DBF")) || (memo_out && !SyncStored(f.t + ".DBT"))) return failed();
    if (copy_out && !Move(f.t + ".DBF", f.dbf, old, /*gives_name=*/true)) return failed();
    if (memo_out && !Move(f.t + ".DBT", f.dbt, old, /*gives_name=*/true)) return failed();
  } else if (!Exists(f.dbf) && (Ours(plan, f, ".DBF") || Ours(plan, f, ".$$T"))) {
    // Neither the old table nor its backup: nothing supersedes what is left.
    return SwapError(xb::WE_FILE_NOT_FOUND);
  }
  // The names on the disk before the old table, its memo or the journal
  // goes; t.$$F first (rule 2). A file holding records is erased only once
  // superseded (rule 4): the old table and memo once the copy has the
  // names, the copy while the old table stands under the table's. The erases on the disk before the journal
  // goes (or an upgrade writes it anew): one kept without them would leave
  // the old table and memo under t.$$F and t.$$T for ever, named by none.
  if (!SyncNames(f)) return failed();
  for (const char* ext : {".$$F", ".DBF", ".DBT", ".$$T"})
    if (!EraseOurs(plan, f, ext, old)) return failed();
  if (!LooksHeld() || !SyncNames(f)) return failed();
  return nullptr;
}

bool TempsOfJournals(const std::string& host_dir, std::set<std::string>* temps) {
  temps->clear();
  DIR* dir = ::opendir(host_dir.empty() ? "." : host_dir.c_str());
  if (!dir) return false;
  const std::string prefix = host_dir.empty() || host_dir.back() == '/' ? host_dir : host_dir + "/";
  // A journal missed, or one that cannot be read, may name any t: a listing
  // that fails part way, or an open or read of a journal that fails
  // otherwise than for no file there (erased since the listing), fails it.
  int failed = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      failed = errno;
      break;
    }
    const std::string name = e->d_name;
    if (name.size() < 4 || xb::Upper(name.substr(name.size() - 4)) != ".$$J") continue;
    const int fd = ::open((prefix + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      failed = errno;
      break;
    }
    struct stat sb;
    std::string text;
    const bool read = ::fstat(fd, &sb) == 0 && (!S_ISREG(sb.st_mode) || JournalText(fd, &text));
    const int e_read = errno;
    ::close(fd);
    if (!read) {
      failed = e_read;
      break;
    }
    // Every t named in it, whole or not: what a journal cut short names
    // may have been claimed.
    for (const std::string& t : SwapPlan::TempsNamed(text)) temps->insert(t);
  }
  ::closedir(dir);
  errno = failed;
  return failed == 0;
}

bool MayDropUnread(const std::string& text, const std::string& host_dir) {
  if (text.empty()) return true;
  const std::set<std::string> temps = SwapPlan::TempsNamed(text);
  DIR* dir = ::opendir(host_dir.empty() ? "." : host_dir.c_str());
  if (!dir) return false;
  bool aside = false;
  // A listing that fails part way (EIO from a network file system) may have
  // missed the very file looked for: nothing is known then.
  int listed;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      listed = errno;
      break;
    }
    const std::string name = e->d_name;
    if (name.size() < 6 || name[0] != '$') continue;
    const std::string ext = xb::Upper(name.substr(name.size() - 4));
    if ((ext == ".$$F" || ext == ".$$T") && (temps.empty() || temps.count(name.substr(0, name.size() - 4)) > 0))
      aside = true;
  }
  ::closedir(dir);
  return listed == 0 && !aside;
}

}  // namespace qor
