// The listing of one directory for the file pickers (SZPERACZ and the
// open-file dialog): directories are given and kept in their Windows form
// (code page 852), the listing is of the mapped directory, masks match
// without regard to case, and nothing goes above the root.
#pragma once

#include <string>
#include <vector>

namespace qor {

struct DirEntry {
  std::string name;  // code page 852
  bool directory = false;
};

// The sub-directories and the files matching mask ("" stands for "*.*") of
// dir, sorted by their upper-case names; empty when dir cannot be listed.
std::vector<DirEntry> ListDirectory(const std::string& dir, const std::string& mask);

// A root: a path shorter than 2 characters, or of at most 3 with ":" second;
// also any directory that maps to the root of the installation.
bool IsRootDirectory(const std::string& dir);

// The directory above dir (with its trailing backslash); dir itself when it
// has no separator.
std::string ParentDirectory(const std::string& dir);

}  // namespace qor
