// Temporary names shared by every station of a directory: "$" + a prefix +
// the seconds since midnight, claimed by creating the file exclusively.
//
// Two stations (or two processes) that start the same work in the same second
// in the same directory would otherwise make the same name and write over each
// other's file. A name is taken only once its file was created with O_EXCL; a
// taken name gets "_1", "_2" ... after the seconds. The caller owns the empty
// file it gets and erases it (or writes over it) when done.
#pragma once

#include <initializer_list>
#include <string>

#include "xbase/fileio.h"

namespace tables {

struct ClaimedName {
  std::string stored;  // the stored form, dir + name + ext, as callers pass to FOpen and friends
  std::string host;    // the mapped path of the created file
  bool ok() const noexcept { return !stored.empty(); }
};

// Creates dir + "$" + prefix + seconds [+ "_" + k] + ext exclusively and answers
// its names; a name is passed over while any of `also_free` (extensions beside
// `ext`, such as ".DBT" beside ".DBF") exists under the same base. `dir` is a
// stored directory ending in a backslash, or empty for the current directory.
// Nothing claimed (the directory refuses, the mapping refuses it, 1000 names
// taken): an empty answer.
ClaimedName ClaimTempName(const std::string& dir, const std::string& prefix, const std::string& ext,
                          std::initializer_list<const char*> also_free = {});

// The base of a claimed name: its stored form without `ext`.
std::string TempBaseOf(const ClaimedName& name, const std::string& ext);

// Creates the one stored name exclusively; true when this call made it,
// with its host path, its identity (the file's device and inode) and its
// birth time where the file system gives one.
bool CreateExclusive(const std::string& stored, std::string* host = nullptr, xb::FileIdentity* made = nullptr,
                     xb::BirthTime* born = nullptr);

}  // namespace tables
