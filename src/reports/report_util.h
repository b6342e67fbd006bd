// Small helpers of the report engine's files: calls of functions that
// other subsystems register by name, private variables read by name, and
// texts padded and cut as the reports lay them out.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "xbase/functions.h"
#include "xbase/value.h"

namespace qor::rep {

// Whether a variable of that name "exists" as switches are tested: one is
// visible and its type test is not "U" (a variable holding NIL does not count).
bool VarExists(std::string_view name);
// The visible variable's value, NIL when none.
xb::Value VarValue(std::string_view name);
// The visible variable as a number / text, or the fallback.
int VarInt(std::string_view name, int fallback);
std::string VarText(std::string_view name);

// A get/set block over *var for an input field: called with a non-NIL
// value it assigns it; it answers *var. The variable outlives the block.
xb::Value VarBlock(xb::Value* var);

// The row of the command bar (MW_LINIA), 0 while nothing set it.
int MenuRow();

// s padded with blanks or cut to width.
std::string PadTo(std::string_view s, size_t width);
// s centred in width (blanks on both sides, the odd one on the right), cut when longer.
std::string CentreIn(std::string_view s, size_t width);

// The UTF-8 text of the system in code page 852.
std::string C(const char* utf8);

}  // namespace qor::rep
