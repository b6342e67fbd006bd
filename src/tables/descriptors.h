// The table dispatcher: a TableCode turns into a fresh TableDescriptor.
//
// A TableDescriptor is the positional array the whole suite reads and patches
// by element number; the constants below name those numbers. VEXAFILE builds
// a new, independent array on every call (the caller owns it).
#pragma once

#include "xbase/value.h"

namespace qor {

// Elements of a TableDescriptor (1-based, as callers index it).
enum DescriptorElement : int {
  kDescCode = 1,       // work area the table is opened in
  kDescAlias = 2,      // alias, upper case, or NIL
  kDescDirSource = 3,  // directory expression before preparation, the directory after
  kDescDefaultDir = 4, // directory used when element 3 gives none
  kDescDbf = 5,        // DBF file name without directory
  kDescDbt = 6,        // memo file name, or NIL
  kDescDataSet = 7,    // DataSetTypeCode, or NIL
  kDescIndexes = 8,    // TableIndexEntry elements, opening order
  kDescFields = 9,     // TableFieldEntry elements
  kDescSize = 9,
};

// Elements of a TableIndexEntry and a TableFieldEntry.
enum IndexEntryElement : int { kIdxFile = 1, kIdxKey = 2, kIdxUnique = 3, kIdxFor = 4 };
enum FieldEntryElement : int { kFldName = 1, kFldType = 2, kFldWidth = 3, kFldDec = 4, kFldInit = 5 };

// The installation tables' built-in descriptor for code, or NIL when the code
// is not one of them (the catalogue answers the others).
xb::Value BuiltinDescriptor(int code);

// VEXAFILE(code [, alias, directory, dbf, dbt, type, indexes, fields]).
xb::Value VexaFile(const xb::Value& code, const xb::Value& alias = {}, const xb::Value& dir = {},
                   const xb::Value& dbf = {}, const xb::Value& dbt = {}, const xb::Value& type = {},
                   const xb::Value& indexes = {}, const xb::Value& fields = {});

// VEXAPREPARE(desc [, alias, names, directory]): resolves desc in place and returns it.
xb::Value VexaPrepare(xb::Value desc, const xb::Value& alias = {}, const xb::Value& names = {},
                      const xb::Value& dir = {});

// SSS(n): STR(n) without its leading blanks, right-aligned in six characters.
std::string Sss(double n);

}  // namespace qor

namespace qor {

// VEXAOPEN(code [, alias, mode, names, directory]).
bool VexaOpen(const xb::Value& code, const xb::Value& alias = {}, const xb::Value& mode = {},
              const xb::Value& names = {}, const xb::Value& dir = {});
// VEXAOPENALL(codes [, mode]).
bool VexaOpenAll(const xb::Value& codes, const xb::Value& mode = {});
// VEXACLOSE(code or alias).
void VexaClose(const xb::Value& which);
// DBCLOSEANY(): closes every area but 1 (help) and 3 (users).
void DbCloseAny();

}  // namespace qor
