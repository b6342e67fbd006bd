// Verification of a data set and the making of its data groups: which
// files a group lacks (FINDFILES), filling a group from a template group
// (CREATEFILES), the template dialogs, the department registers of new
// invoice and delivery groups, and VERIFYSET, which brings the data set on
// which HEAD stands to one sound item per needed type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datasets/settypes.h"
#include "xbase/value.h"

namespace qor {

// The members of a DataSetType's member list as given to the by-name calls.
std::vector<SetTypeMember> MembersFromValue(const xb::Value& members);

// FINDFILES: every required member (modes 3, 4, 5) is present in dir. With
// missing, the list is emptied and receives dir + name of every missing
// member; without it the check stops at the first missing one.
bool FindFiles(std::string_view dir, const std::vector<SetTypeMember>& members,
               std::vector<std::string>* missing = nullptr);

// CREATEFILES: makes in target the members of modes 1, 2, 4 and 5 present
// in source and absent from target (tables empty with the source's
// structure, mode 5 tables with their records, files byte for byte, each
// file a mask matches). On any failure every file it made is erased and
// false returned; a copy that writes fewer bytes than it read is a failure.
bool CreateFiles(const std::string& source, const std::string& target, const std::vector<SetTypeMember>& members,
                 const std::string& type_name);

// A directory of a data group or branch as the administrator or a default
// gives it: an absolute stored directory that fits a field of `width`
// characters. Shows why when it does not and answers "".
std::string UsableDir(std::string_view dir, int width);

// VERIFYSET on the data set of the current HEAD record (tables 20 to 24
// open, GROUP on the set's branch).
bool VerifySet();

// GETPATH: the PATH (untrimmed) of the set's group of the type.
bool GetPath(double set, const std::string& type, std::string* path);
// CHOOSESET: a template set among those with a complete group of the type.
bool ChooseTemplateSet(double* set, const SetType& type);
// CHOOSEMODE: 0 abort, 1 skip, 2 continue, 3 all, 4 choose a template, 5 show.
int ChooseMode(double template_set, const std::string& type_name, const std::string& path, bool has_group);

// CREATEREG: 'C' notes the group on which CLASS stands; 'A' makes the
// department registers of the noted groups.
void CreateReg(char mode);
// GETNOREG: the next department code for a prefix; "" when the codes of the
// prefix are used up (past 999).
std::string GetNoReg(const std::string& prefix);
// GETACCOUNT: the account prefix of a department register.
std::string GetAccount(double set, const std::string& type);

}  // namespace qor
