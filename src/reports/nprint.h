// The page builders. NPRINTNEW([bLine]) makes a builder that lays the
// lines its line block adds for every record or array element out on
// pages; SPRINTSUM([bLine]) one that prints line definitions evaluated at
// print time and keeps page sums. Their messages are also functions by
// name: "np" + message (NPADDLINE(oSelf, ...)) and "sp" + message.
//
// Registered: NPRINTNEW, SPRINTSUM, the np and sp functions, DLEVAL,
// AADD2ARRAY, LEN2ARRAY, GET2ARRAY, AEVAL2ARRAY, ACOPY2ARRAY.
#pragma once

#include "xbase/value.h"

namespace qor {

xb::Value NPrintNew(const xb::Value& line_block = {});
xb::Value SPrintSum(const xb::Value& line_block = {});

}  // namespace qor
