// The two switches of the report options that the report engine reads: the
// filter description that the first page's header box prints (JAKIFILTR)
// and the summary switch of screen reports (WYDLIBSUM); and PROGSUMA, the
// summing hook a program replaces. Module state, one per program.
#pragma once

#include "xbase/value.h"

namespace qor {

// JAKIFILTR: an array is stored as a copy, a logical clears the lines (NIL),
// anything else leaves them; answers the lines as they were before.
xb::Value JakiFiltr(const xb::Value& lines = xb::Value());
// The stored lines (NIL when none).
const xb::Value& FilterDescription();

// WYDLIBSUM: a logical sets the switch; answers the switch as it was before.
bool WydLibSum(const xb::Value& on = xb::Value());

}  // namespace qor
