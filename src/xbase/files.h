// Low-level files of the runtime: FOPEN, FCREATE, FREAD, FWRITE and the
// directory functions, with the error numbers FERROR() reports.
//
// Handles are small integers (0 and up; -1 is failure) owned by this table,
// not file descriptors. Every path goes through MapPath. Share modes are
// whole-file flock() locks, as other xBase programs on Linux take them:
// a shared open takes LOCK_SH, an exclusive one LOCK_EX, both without
// waiting; a refused lock is the sharing violation (32). So a file one program
// keeps open (PATHLOCK.$$$ after FCREATE) cannot be opened exclusively, erased
// or renamed by another until it is closed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace xb {

// Windows error numbers as FERROR() and the error object's osCode give them.
enum WinError : int {
  WE_OK = 0,
  WE_INVALID_FUNCTION = 1,
  WE_FILE_NOT_FOUND = 2,
  WE_PATH_NOT_FOUND = 3,
  WE_TOO_MANY_OPEN_FILES = 4,
  WE_ACCESS_DENIED = 5,
  WE_INVALID_HANDLE = 6,
  WE_NOT_ENOUGH_MEMORY = 8,
  WE_INVALID_DATA = 13,
  WE_INVALID_DRIVE = 15,
  WE_CURRENT_DIRECTORY = 16,
  WE_NOT_SAME_DEVICE = 17,
  WE_WRITE_PROTECT = 19,
  WE_SHARING_VIOLATION = 32,
  WE_LOCK_VIOLATION = 33,
  WE_HANDLE_DISK_FULL = 39,
  WE_NOT_SUPPORTED = 50,
  WE_FILE_EXISTS = 80,
  WE_INVALID_PARAMETER = 87,
  WE_DISK_FULL = 112,
  WE_INVALID_NAME = 123,
  WE_DIR_NOT_EMPTY = 145,
  WE_ALREADY_EXISTS = 183,
  WE_FILENAME_EXCED_RANGE = 206,
};

// The one table from errno to the Windows error number (everyone who reports
// an OS code uses it). Unknown errno values give 31 (general failure).
int WinErrorFromErrno(int err) noexcept;

// FERROR(): the error number of the last file function (0 after a success).
int FError() noexcept;
void SetFError(int code) noexcept;

// FOPEN() modes: access in the low bits, sharing in bits 4-6.
enum FileOpenMode : int {
  FO_READ = 0,
  FO_WRITE = 1,
  FO_READWRITE = 2,
  FO_COMPAT = 0,      // treated as FO_DENYNONE
  FO_EXCLUSIVE = 16,
  FO_DENYWRITE = 32,  // LOCK_EX when opened for writing, else LOCK_SH
  FO_DENYREAD = 48,   // LOCK_EX
  FO_DENYNONE = 64,   // LOCK_SH
  FO_SHARED = 64,
};
// FCREATE() attributes.
enum FileCreateAttr : int { FC_NORMAL = 0, FC_READONLY = 1, FC_HIDDEN = 2, FC_SYSTEM = 4 };
// FSEEK() origins.
enum FileSeekOrigin : int { FS_SET = 0, FS_RELATIVE = 1, FS_END = 2 };

// Each returns a handle, or -1 with FERROR set. FCreate makes an empty file
// (truncating an existing one, which must not be held open by anyone) and
// keeps it open read-write with an exclusive share lock. An existing file
// whose exclusive lock is refused otherwise than as held (ENOLCK: an NFS lock
// service unreachable; a file system that takes no flock) is kept as it is,
// FERROR the refusal's number; a file the call makes is kept unlocked there.
// A symbolic link that leads to no file yet has the file made where it leads.
// FOpen's lock refused so opens the file unlocked, unless it is opened for
// writing under an exclusive share mode (FO_EXCLUSIVE, FO_DENYREAD, or
// FO_DENYWRITE with write access): that is refused, FERROR the refusal's
// number, as whether another program writes the file cannot be known.
int FOpen(std::string_view stored_path, int mode = FO_READ);
int FCreate(std::string_view stored_path, int attr = FC_NORMAL);
// Bytes read or written (0 on failure, FERROR set).
int64_t FRead(int handle, char* buf, size_t n);
std::string FReadStr(int handle, size_t n);  // stops at the first NUL byte, as FREADSTR does
int64_t FWrite(int handle, std::string_view data);
// The new position, or -1 with FERROR set (a bad handle gives 6).
int64_t FSeek(int handle, int64_t offset, int origin = FS_SET);
bool FClose(int handle);
// The descriptor behind a handle (for code that needs fstat, ftruncate), or -1.
int FileDescriptor(int handle) noexcept;

// FERASE(), FRENAME(): true on success; refused (32) while another open holds the file,
// and (50) where the file system cannot lock it exclusively: an NFS mount without
// local_lock=flock, on a file this user may only read (said on standard error).
// A lock refused otherwise (ENOLCK where an NFS lock service is unreachable, a
// file system without flock) is refused too, as the refusal's number (33 for
// ENOLCK), the file left as it is: whether another program has it open cannot
// be known.
// A rename never puts a file over another (80), in one step where the file
// system allows (RenameNoReplace); where it has neither a no-replace rename
// nor hard links, and for a directory, it looks first and then renames,
// unless atomic_only: then nothing is renamed there (50). keep_link: a link
// once made stays (RenameNoReplace's keep_link), for a caller that knows both
// names.
bool FErase(std::string_view stored_path);
bool FRename(std::string_view from, std::string_view to, bool atomic_only = false, bool keep_link = false);

// FILE(): whether a file (not a directory) matches the mask. A mask without a
// directory part is looked for in SET DEFAULT (else the working directory),
// then in each directory of SET PATH.
bool FileExists(std::string_view mask);

// One row of DIRECTORY(): name (code page 852), size, date, time "HH:MM:SS",
// attributes ("A" file, "D" directory, plus "H" hidden dot-names, "R" read-only).
struct DirEntry {
  std::string name;
  int64_t size = 0;
  DayNumber date = 0;
  std::string time;
  std::string attrs;
  Value ToArray() const;  // {name, size, date, time, attrs}
};
// DIRECTORY(mask, attrs): files matching mask; "D" in attrs adds directories
// (and "." and ".." outside the root), "H" hidden names; "S" is accepted.
// "V" gives the volume label (the root's folder name).
std::vector<DirEntry> Directory(std::string_view mask, std::string_view attrs = {});

// MAKEDIR, DIRCHANGE, DIRREMOVE: 0 or the Windows error number.
int MakeDir(std::string_view stored_path);
int DirChange(std::string_view stored_path);
int DirRemove(std::string_view stored_path);
// DISKSPACE(drive): free bytes on a drive (0 current, 1 A, 3 C, ...).
double DiskSpace(int drive = 0);

}  // namespace xb
