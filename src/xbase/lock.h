// Locks on table files, taken as other xBase programs take them on Linux so
// that their locks and ours exclude each other:
//  - the whole file with flock(): shared for a shared open, exclusive for an
//    exclusive one, never waiting (a refusal is the sharing violation);
//  - byte ranges with open-file-description locks (F_OFD_SETLK), so a lock
//    belongs to the open file and is not lost when another descriptor of the
//    same file in this process is closed.
// Record and file locks are tried once; the short append, memo and index
// locks wait a bounded time (polling, never blocking forever).
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "xbase/status.h"

namespace xb {

// Byte ranges far beyond any real file size, so locks never cover data and
// every program computes the same offsets from a record number.
constexpr int64_t kLockBase = 1'000'000'000;
// The append lock: one byte at the base, held while a new record number is chosen.
constexpr int64_t kAppendLockOffset = kLockBase;
// Record n: one byte at kLockBase + n.
constexpr int64_t RecordLockOffset(uint32_t recno) { return kLockBase + recno; }
// The file lock (FLOCK): every record's byte at once.
constexpr int64_t kFileLockOffset = kLockBase + 1;
constexpr int64_t kFileLockLength = 1'000'000'000;
// The memo file's lock: one byte at offset 0, around allocating and writing a memo.
constexpr int64_t kDbtLockOffset = 0;
// The OS code of a sharing violation, as the runtime reports it.
constexpr int kSharingViolation = 32;

// A file opened by name under its whole-file share lock (OpenShareLocked).
struct LockedOpen {
  int fd = -1;          // the descriptor, or -1 when the open or the lock failed
  int err = 0;          // then the errno of the call that failed
  bool locking = false;  // the lock failed (a refusal: EWOULDBLOCK), else the open
};

// How many times OpenShareLocked opens a name again that came to lead to
// another file while the file was being locked.
constexpr int kOpenAtNameTries = 10;

// Opens path with open(2) (flags; mode when they create) and takes its
// whole-file flock, shared or exclusive, not waiting. Between the open and
// the lock another program may rename the file away or erase it (the swap of
// a structure upgrade, an erase of an empty file: neither waits for a lock
// not yet taken), and a lock on that file keeps nobody from the file now
// under the name, nor does anything written to it reach that file. So once
// the lock is held the name must still lead to the file held (the same
// device and inode) and the file must still have a name (a link count above
// 0); when not, the file is let go and the name opened again. After
// kOpenAtNameTries such tries the lock counts as refused. A file system that
// cannot flock at all (ENOLCK, EOPNOTSUPP, EINVAL) gives the file unlocked
// when unlocked_ok, else that failure.
LockedOpen OpenShareLocked(const std::string& path, int flags, mode_t mode, bool exclusive, bool unlocked_ok);
// Whether an open of a file that stands (flags, exclusive as for
// OpenShareLocked) may go on unlocked where the file system cannot flock:
// a shared one, or an exclusive one that only reads. An exclusive one for
// writing may not: whether another program has the file open cannot be
// known, and the one would write over the other.
inline bool MayOpenUnlocked(int flags, bool exclusive) { return !exclusive || (flags & O_ACCMODE) == O_RDONLY; }

// Opens path to hold the file exclusively while it is erased, renamed or
// replaced (OpenShareLocked, exclusive). Every refusal of the lock comes
// back as one (locking, err its errno), and the caller leaves the file as it
// is: EWOULDBLOCK where another open holds it, and any other (ENOLCK where
// an NFS lock service is unreachable, EOPNOTSUPP or EINVAL where the file
// system takes no flock) where whether another program has it open cannot be
// known. The descriptor is open for writing where the file allows it, else
// for reading (a file this user may only read, a directory): an NFS mount
// that emulates flock (one without local_lock=flock) takes an exclusive lock
// only on a descriptor open for writing, and refuses it on another with
// EBADF.
LockedOpen OpenToHold(const std::string& path);

// The OS code of such a refusal: the network request is not supported (50),
// as for a rename the file system cannot make.
constexpr int kFlockNeedsLocalLock = 50;
// Its text: the mount needs local_lock=flock.
extern const char kFlockNeedsLocalLockText[];
// Its failure as a status: gen, "what: " and the text, kFlockNeedsLocalLock, path.
Status FlockNeedsLocalLock(int gen, const std::string& what, const std::string& path);

// OpenShareLocked for a table file (DBF, memo), its failures as EG_OPEN with
// path: the open's as "Open error: ..." (OsError), a refused lock as "Open
// error (file in use)" with os code kSharingViolation, another failed lock
// as "Open error: ..." with the errno's Windows error number. Where the lock
// is refused otherwise than as held (ENOLCK: an NFS lock service
// unreachable; a file system that takes no flock) a shared open, and an
// exclusive one for reading only, are made unlocked; an exclusive one for
// writing is refused so (33 for ENOLCK): whether another program has the
// table open cannot be known, and what it writes would be written over.
Status OpenTableFile(const std::string& path, int flags, bool exclusive, int* fd);

// Tries a byte-range lock once (write lock, or read lock when !write).
// false when another open holds a conflicting lock.
bool TryLockRange(int fd, int64_t offset, int64_t length, bool write = true) noexcept;
// Polls TryLockRange with short sleeps for at most seconds.
bool LockRangeWait(int fd, int64_t offset, int64_t length, double seconds, bool write = true) noexcept;
void UnlockRange(int fd, int64_t offset, int64_t length) noexcept;

// How long the bounded waits last (append, memo and index locks); 5 s unless set.
double LockWaitSeconds() noexcept;
void SetLockWaitSeconds(double seconds) noexcept;

}  // namespace xb
