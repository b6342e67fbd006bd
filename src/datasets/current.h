// The current data set of the program and the lookup of a table's
// directory by its DataSetTypeCode; the choice of a data set at a module's
// start (remembered last choice, branch and data-set dialogs limited to what
// the user may open, loading of the module's parameter file).
//
// The CurrentDataSetRecord is a positional array of 26 elements (see
// current.cpp); its element 6 is a PairDict from DataSetTypeCode to the
// DataSetPathEntry {directory, group number, group name, type code}.
#pragma once

#include <string>

#include "datasets/dstables.h"
#include "xbase/value.h"

namespace qor {

// Elements of the CurrentDataSetRecord used by name in C++.
enum CurrentRecordElement : int {
  kCurSet = 1,
  kCurSetName = 2,
  kCurBranchId = 3,
  kCurBranchNo = 4,
  kCurBranchName = 5,
  kCurPaths = 6,
  kCurSystems = 22,
  kCurBranchPath = 23,
  kCurRecordSize = 26,
};

// The blank record: the state from program start until a choice completes.
xb::Value BlankDataSetRecord();
// The current record itself (SETDRVRTAKE) and its replacement by a copy (SETDRVRNEW).
const xb::Value& CurrentDataSet();
void SetCurrentDataSet(const xb::Value& record);
// Forgets the current data set, department codes and flags (program start).
void ResetCurrentDataSet();

// SETDRVRPATH: the directory of the current set's group of the type, trimmed; "" when none.
std::string DataSetPath(const xb::Value& type, bool* found = nullptr);

// The department codes and states found while a path dictionary is built.
struct DeptScratch {
  std::string invoice_dept = "      ", delivery_dept = "      ";
  std::string invoice_state = " ", delivery_state = " ";
};

// SETGETPATH in C++: the path dictionary of data set `set` into *dict and
// the department codes into *scratch. Needs HEAD's companions ITEM and
// CLASS open; opens DEPTS when it is not open. False, with *dict left
// empty, when a table cannot be had: the caller must not take the set.
bool BuildPathDict(double set, xb::Value* dict, DeptScratch* scratch);

// SETDRVRREAD: builds the record of branch and set (GROUP, HEAD, ITEM,
// CLASS open) and loads the module's parameter file of the type.
bool ReadDataSet(xb::Value* record, double branch, double set, const xb::Value& type, const ds::Filter& branch_filter,
                 const ds::Filter& set_filter);

// SETDCCHOOSE: the branch and set dialogs. On failure both numbers are back
// as they came.
bool ChooseBranchAndSet(double* branch, double* set, const ds::Filter& branch_filter, const ds::Filter& set_filter,
                        bool* single);

// The ModuleParameterFile name of the running module ("SOZMEM.MEM").
std::string ModuleParameterFile();
// LAST_nnn.CFG of the current system.
std::string LastChoiceFile();

}  // namespace qor
