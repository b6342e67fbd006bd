// Whole reads and writes at an offset, retried on interruption, for the
// table files; and a failed call's errno as a Status.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "xbase/status.h"

namespace xb {

// Reads up to n bytes at off; *got is what the file held (less at its end).
// False on an error (errno set).
bool PreadAll(int fd, char* buf, size_t n, off_t off, size_t* got);
// Writes all n bytes at off; false on an error (errno set).
bool PwriteAll(int fd, const char* buf, size_t n, off_t off);
// Sets the size of the file of fd (ftruncate: cut, or grown with zeros),
// retried on interruption; false on an error (errno set).
bool SetFileSize(int fd, off_t size);
// Copies the whole of the file of in to the file of out, at the same
// offsets from the start; false on an error (errno set).
bool CopyAll(int in, int out);
// Puts what was written to the file of fd on the disk, and its size
// (fdatasync), retried on interruption: once it returns true a power loss
// no longer takes it. False on an error (errno set), which loses the writes
// as a failed write does.
bool SyncData(int fd);
// The sync of a table file's writes at COMMIT: SyncData of fd when
// *unsynced, which it then clears. A sync that fails has lost those writes
// (the kernel reports a write-back error once and answers the next sync of
// them with success), so it is kept in *failed and every later call fails
// the same way: EG_WRITE "Write error" naming path.
Status SyncWrites(int fd, bool* unsynced, int* failed, const std::string& path);
// The same for the file at path (a Linux path), opened for the call.
bool SyncFile(const std::string& path);
// Puts the names in the directory of path (a Linux path; its last part is
// a file's name) on the disk: the files made, renamed and erased there so
// far. A file system that refuses to sync a directory (EINVAL: it keeps no
// names apart to sync) has them where its own calls put them: true. False
// on an error (errno set).
bool SyncDirectoryOf(const std::string& path);
// The error of the last failed call: gen, "what: strerror(errno)", the Windows
// error number of errno (WinErrorFromErrno), path.
Status OsError(int gen, const std::string& what, const std::string& path);

// Creates a new file of its own in dir (empty, or ending in '/'): "$" and
// seven hexadecimal digits, created exclusively so that two processes never
// share one. Its descriptor (read-write) and *made its path; -1 (errno set)
// when the directory refuses.
int CreateUniqueFile(const std::string& dir, std::string* made);

// Puts bytes at path (a Linux path) as a new file, whole or not at all: they
// are written to a file of a passing name beside it, put on the disk, which
// then takes the name, so a full disk, a killed process or a power loss
// never leaves a short file there (a failed write or sync removes the
// passing file). The name is put on the disk too (the directory synced)
// before the call returns; where that fails the error is EG_WRITE, and the
// new file stands under the name all the same. A file already at path is
// replaced, unless another open holds it under a share lock: that is
// refused as EG_CREATE with os code 32 and the file is left as it was (with
// os code 50 where the file system cannot lock it so: an NFS mount without
// local_lock=flock, on a file this user may only read; and with the Windows
// error number of the refusal where the lock is refused otherwise, 33 for
// ENOLCK: see OpenToHold).
// Where no file stood, one that another program puts under the name
// meanwhile is not replaced: that is refused as EG_CREATE with os code 80.
// A symbolic link that leads nowhere is replaced (the link, not where it
// leads).
// *made, when given, is the new file's identity (what path names once it
// is done).
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};
Status CreateWholeFile(const std::string& path, const std::string& bytes, FileIdentity* made = nullptr);
// The same, but a file at path is replaced only while it holds at most
// `most` bytes, as found under its exclusive share lock: a larger one is
// refused as EG_CREATE with os code 80, and left as it is. One that cannot
// be opened to look at it (another user's, which this one may not read) is
// refused as its open was (EACCES: os code 5), a symbolic link that leads
// nowhere as a larger file; either is left as it is.
Status CreateWholeFileOverSmall(const std::string& path, const std::string& bytes, off_t most,
                                FileIdentity* made = nullptr);
// The same, but a file already at path is never replaced: that is refused
// as EG_CREATE with os code 80 (the file exists), and nothing is left of
// the attempt.
Status CreateWholeNewFile(const std::string& path, const std::string& bytes, FileIdentity* made = nullptr);

// When a file was made, where the file system keeps it (statx's birth
// time): an inode number an erase freed may be given to a file made later,
// which was born at another time. Zero where it is not known.
struct BirthTime {
  int64_t sec = 0;
  uint32_t nsec = 0;
  bool Known() const noexcept { return sec != 0 || nsec != 0; }
  bool operator==(const BirthTime&) const = default;
};
// The identity of the file at path (a Linux path, links followed) or of
// fd, with its birth time where the file system gives one ({} where not),
// in one look: both are of one file. False (errno set) when it cannot be
// looked at.
bool IdentityOf(const std::string& path, FileIdentity* id, BirthTime* born);
bool IdentityOf(int fd, FileIdentity* id, BirthTime* born);
// Whether two birth times may be of one file: equal, or either not known
// (the inode number alone then tells).
bool BirthsAgree(const BirthTime& a, const BirthTime& b) noexcept;

// Renames from to to (Linux paths) only where no file has that name, in a
// step no other program can come between: a no-replace rename, or, where the
// file system has none (NFS, some network and overlay file systems), a second
// name (a hard link, refused as well where a file stands), the directory of
// to synced, and then the old name erased, so that no power loss leaves the
// file without a name. 0, or an errno: EEXIST where a file has the name (the
// file itself too: from and to one path, or two names of one file, of which
// nothing is touched); ENOTSUP where the file system can do it neither way,
// and nothing is renamed rather than risk replacing a file another program
// makes in that moment; the sync's errno where the directory's sync fails,
// and the link is undone while both names still lead to one file. Where the
// erase of the old name fails, the new name is erased again only while both
// names still lead to one file; an erase that fails with the old name no
// longer leading to the file (gone, or made anew by another program) and the
// new one leading to it (over NFS: a request sent again after its answer was
// lost) counts as done, 0; a look at the old name that fails (EIO) does not
// tell it gone, and the error is returned, the file perhaps under both
// names. A process that dies between the link and the erase leaves the file
// under both names (SameFile tells), which only a caller that knows both can
// settle.
// keep_link, for such a caller: a link once made is never undone, as another
// program may have opened the file under its new name in the moment it had
// it. Where the directory's sync fails, its errno is returned with the file
// under both names; where the sync is made and the erase of the old name then
// fails, the rename counts as made (0), the file still under both names for
// the caller to erase the old one later.
int RenameNoReplace(const std::string& from, const std::string& to, bool keep_link = false);
// The file at passing (a Linux path, its bytes already on the disk: SyncData)
// takes the name path: by a rename that replaces a file there when replace,
// else by RenameNoReplace; and the name is put on the disk (the directory of
// path synced, SyncDirectoryOf) before the call returns, so a power loss
// after it finds the file under the name. 0, or the errno of what failed;
// *named says whether the file stands under the name all the same (the
// rename made, the directory's sync failed: a failed write to the caller,
// whose passing name is gone) or keeps its passing name.
int TakeName(const std::string& passing, const std::string& path, bool replace, bool* named);
// Where the symbolic link at path (a Linux path) leads, link after link: the
// last one's target, whether or not anything stands there yet; path itself
// where it names no link. A relative target is taken from its link's
// directory. A chain longer than the kernel follows is left at its 40th link.
std::string LinkTarget(const std::string& path);
// Whether two Linux paths name one file (false when either is missing).
bool SameFile(const std::string& a, const std::string& b);

// Puts bytes at path (a Linux path) as the whole content of a file that is
// already there: one the caller made, under a name its own protocol keeps
// (a claimed scratch file), so no passing name is needed.
Status WriteWholeInto(const std::string& path, const std::string& bytes);

}  // namespace xb
