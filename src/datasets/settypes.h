// The catalogue of data-set types: what each kind of data group holds
// (VEXASETFILES) and which kinds each module of the suite needs in its data
// set (VEXASETSYSTEMS).
//
// A DataSetType is the positional array {code, display name, subdirectory,
// shared flag, members}; a DataSetTypeMember is {member, mode, 0}, where the
// member is a TableCode (number), a file name or a mask with "*" and "?".
// Both functions build a new array on every call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace qor {

// Elements of a DataSetType and a DataSetTypeMember (1-based).
enum SetTypeElement : int { kTypeCode = 1, kTypeName = 2, kTypeSubdir = 3, kTypeShared = 4, kTypeMembers = 5 };
enum SetMemberElement : int { kMemberName = 1, kMemberMode = 2 };

// One member of a type: a table (table > 0) or a file name or mask.
struct SetTypeMember {
  int table = 0;
  std::string file;  // code page 852; empty for a table
  int mode = 0;

  bool IsMask() const { return file.find_first_of("*?") != std::string::npos; }
  // Modes 3, 4 and 5 are required in a complete group.
  bool Required() const { return mode >= 3 && mode <= 5; }
  // Modes 1, 2, 4 and 5 are made when a group is filled from a template.
  bool Copied() const { return mode == 1 || mode == 2 || mode == 4 || mode == 5; }
};

struct SetType {
  std::string code;
  std::string name;       // code page 852
  bool has_subdir = false;
  std::string subdir;     // ends in "\" (when has_subdir)
  int shared = -1;        // 1 shared, 0 own group per data set, -1 none
  std::vector<SetTypeMember> members;

  xb::Value ToValue() const;
};

// Every type in catalogue order, and one type by its code (nullptr when unknown).
const std::vector<SetType>& SetTypes();
const SetType* FindSetType(std::string_view code);

// VEXASETFILES(code): the DataSetType, NIL for a code not in the catalogue.
xb::Value VexaSetFiles(const xb::Value& code);
// The type codes a module needs, in order, ending with "05_WAL"; empty for
// a module without an entry.
const std::vector<std::string>& ModuleTypes(int module);
// VEXASETSYSTEMS(module): ModuleTypes as a new array, NIL without an entry.
xb::Value VexaSetSystems(const xb::Value& module);

// The types a data set needs: the union, without repetitions and in
// first-seen order, of the types of the modules 1 .. 17 its SYSTEMS
// ChoiceList selects.
std::vector<std::string> RequiredTypes(const std::string& systems);

// The default directory of a group of the type for a branch: the branch
// PATH without trailing blanks followed by the subdirectory, upper-cased;
// "" for a type without a subdirectory.
std::string DefaultGroupDir(std::string_view branch_path, const SetType& type);

}  // namespace qor
