// The one mapping from the Windows paths the system stores (drive letters,
// backslashes, \ZQ\INSTAL\, the current drive) to Linux paths.
//
// The root directory stands for the current drive ("C:" unless set); other
// drive letters map to a folder named by the letter under the root
// (D:\X -> <root>/D/X); names are matched without regard to case against what
// exists; ".." never leaves the root. Relative paths are relative to the
// process's working directory, as the system's "current directory" files are.
// Stored texts keep their Windows form; every file access goes through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xb {

// The root directory: from QORADM_ROOT, else set by SetRoot (command line), else "/".
const std::string& RootDir();
void SetRoot(std::string root);

// The Linux path for a stored path. Components that exist under another case
// are matched; missing ones keep the case given. Returns nullopt when the path
// would leave its root or is not a path at all (empty, NUL bytes).
std::optional<std::string> MapPath(std::string_view stored);

// Whether a stored path names the null device ("NUL", "NUL:").
bool IsNullDevice(std::string_view stored);

}  // namespace xb
