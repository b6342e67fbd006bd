// Opening tables from their descriptors: the directory lock file, creation
// of a missing table, the wait on sharing violations, the once-per-session
// structure comparison with the upgrade by copy, and the index check.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/error.h"
#include "xbase/value.h"

namespace xb {
class WorkArea;
}

namespace qor {

// DBFOPEN(desc, mode): true when the table is open (or was checked and
// closed again under mode C). desc is not changed (the call works on a copy).
bool DbfOpen(const xb::Value& desc, const std::string& mode);
// DBFOPENALL: opens in order, stopping at the first failure.
bool DbfOpenAll(const xb::Value& descs, const std::string& mode);

// The files of a prepared descriptor's table that a new table would empty,
// and so keep DBFOPEN from creating a missing table ("Brak zbioru …
// przy istniejącym zbiorze …"), in stored form: its memo when it holds more
// than its first block, and a file under an index's name that is no index
// of the table (not an index at all, or one of another key). The table's
// own index is rebuilt, so it holds nothing.
std::vector<std::string> FilesWithData(const xb::Value& desc);

// For tests: called with a few words before each file operation of a
// structure upgrade (its exclusive open, journal, copy and swap), of the
// recovery of a swap that died, and of the creation of a missing table (its
// look for the file, the creation, and giving a new table up again for a
// swap met meanwhile); nullptr for none.
void SetUpgradeStepHook(std::function<void(const std::string&)> hook);

// The verified-table cache: the DBF name checked in each work area.
xb::Value ErrRetFile(const xb::Value& area);
void EraseChecked();
// Forgets the check of one area: the next open there compares the table's
// structure with its descriptor again (for a table other programs may put
// back in an older layout while this one runs).
void ForgetChecked(int area);

// ISPATHFREE(dir), LOCKPATH(dir, @info).
bool IsPathFree(const std::string& dir);
bool LockPath(const std::string& dir, xb::Value* info);

// A field of a structure as the upgrade builds it.
struct StructField {
  std::string name;
  char type;
  int len;
  int dec;
};

// The outcome of comparing a table's structure with a descriptor's field list.
struct StructureChange {
  bool changed = false;
  std::vector<StructField> fields;                  // the new structure (when changed)
  std::vector<std::pair<int, xb::Value>> initialisers;  // 0-based field position, block
  std::string error;                                // a refusal, in the system's words
};
StructureChange CompareStructure(const std::vector<StructField>& file, const xb::Value& entries, bool strict);
// The structure of the table open in an area, as CompareStructure takes it.
std::vector<StructField> FileStructure(xb::WorkArea& area);

}  // namespace qor
