// Whole reads and writes at an offset, retried on interruption, for the
// table files; and a failed call's errno as a Status.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "xbase/status.h"

namespace xb {

// Reads up to n bytes at off; *got is what the file held (less at its end).
// False on an error (errno set).
bool PreadAll(int fd, char* buf, size_t n, off_t off, size_t* got);
// Writes all n bytes at off; false on an error (errno set).
bool PwriteAll(int fd, const char* buf, size_t n, off_t off);
// The error of the last failed call: gen, "what: strerror(errno)", the Windows
// error number of errno (WinErrorFromErrno), path.
Status OsError(int gen, const std::string& what, const std::string& path);

}  // namespace xb
