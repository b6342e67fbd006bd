// The one mapping from the Windows paths the system stores (drive letters,
// backslashes, \ZQ\INSTAL\, the current drive) to Linux paths.
//
// The root directory stands for the current drive ("C:" unless set); other
// drive letters map to a folder named by the letter under the root
// (D:\X -> <root>/D/X); names are matched without regard to case against what
// exists; ".." never leaves the root. Relative paths are relative to the
// process's working directory, as the system's "current directory" files are;
// when the working directory is outside the root, relative paths still resolve
// against it and ".." never leaves it. Stored texts keep their Windows form
// (code page 852 bytes); the Linux paths returned are UTF-8, and every file
// access goes through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xb {

// The root directory: from QORADM_ROOT, else set by SetRoot (command line), else "/".
// SetRoot makes the path absolute and drops a trailing slash.
const std::string& RootDir();
void SetRoot(std::string root);

// The letter that the root stands for ('C' unless set); upper case.
char CurrentDrive();
void SetCurrentDrive(char letter);

// The Linux path for a stored path. Components that exist under another case
// are matched; missing ones keep the case given. A trailing separator is kept
// ("\ZQ\INSTAL\" -> "<root>/ZQ/INSTAL/"). The null device ("NUL", "NUL:",
// also as the last component) maps to "/dev/null". Returns nullopt when the
// path would leave its root or is not a path at all (empty, NUL bytes, a UNC
// "\\server\share" path).
std::optional<std::string> MapPath(std::string_view stored);

// Whether a stored path names the null device ("NUL", "NUL:", "X:\DIR\NUL").
bool IsNullDevice(std::string_view stored);

// The Windows form of a Linux path: under the root "C:\DIR\FILE", under
// <root>/D/ "D:\...", code page 852. nullopt for a path outside the root.
std::optional<std::string> ToStoredPath(std::string_view linux_path);

// CURDIR(): the working directory of the current drive in Windows form
// without drive and leading backslash ("ZQ\INSTAL"; "" at the root or when
// the working directory is outside the root). For another drive letter: "".
std::string CurDirText(char drive = 0);

// Splits a stored path at its last separator: directory part (with its
// trailing separator or drive colon) and name ("C:\A\B.DBF" -> "C:\A\", "B.DBF").
void SplitStoredPath(std::string_view stored, std::string* dir, std::string* name);

// Matches a name against a Windows wildcard mask (* and ?, case ignored by the
// code page 852 letters; "*.*" matches names without a dot too, and a mask
// ending in "." matches names without an extension).
bool WildcardMatch(std::string_view mask, std::string_view name);

}  // namespace xb
