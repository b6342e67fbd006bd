// The data-set administration screens: the chain of line registers over
// branches, their data sets, the items of a set and the data groups of an
// item's type (SETDRVRSET), the check of the whole definition (VERIFYALL)
// and the allowed branches and sets of a user (SETDRVRUSER).
//
// The registers run on the line register engine (EWIDENGR, reached by
// name); their callbacks are registered here under the names the engine
// forms (Ds_GROUP, nagGROUP, Gt_GROUP ...). The forms' buffers are the
// engine's callback cargo.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// Elements of the branch form buffer (23 elements).
enum BranchBuffer : int {
  kBrId = 1,
  kBrName = 2,
  kBrNumber = 3,
  kBrOldId = 4,
  kBrPath = 5,
  kBrName1 = 6,    // 6-8 NAZWA1-3
  kBrPostCode = 9,
  kBrTown = 10,
  kBrStreet = 11,
  kBrPhone = 12,
  kBrFax = 13,
  kBrTaxNo = 14,
  kBrHeader1 = 15,  // 15-19 NAZWAF1-5
  kBrCurrency = 20,
  kBrRegon = 21,
  kBrHeader6 = 22,  // 22-23 NAZWAF6-7
  kBrSize = 23,
};

// The buffer of the branch on which GROUP stands, or a blank one.
xb::Value BranchBufferOf(bool blank);
// GT_GROUP: the branch form over *buffer; flags "I" (identifier read-only),
// "P" (directory read-only). Returns false when it was left with Esc.
bool BranchForm(xb::Value* buffer, const std::string& flags);
// SP_GROUP in update mode: a changed identifier takes its sets along.
bool BranchPreWrite(char mode, const xb::Value& buffer);
// Writes the buffer to the branch record on which GROUP stands (the record
// is locked); a new branch (mode 'D') gets its number under the file lock.
bool WriteBranch(char mode, const xb::Value& buffer);

// SYSTEMS: the module check list; *escaped when it was left with Esc (the
// old list comes back then).
std::string ChooseSystems(const std::string& current, bool* escaped = nullptr);

// VERIFYALL.
bool VerifyAll(bool brief);

}  // namespace qor
