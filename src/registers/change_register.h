// The change register's pieces that other code and tests reach directly
// (the rest is called by name: ZMIAINI, REJZMIA_START, REJZMIA_END,
// REJZMIA_ZAP, POKAZZMIA ...).
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// KONW: a value as the register stores it (numbers STR(x, 15, 4), dates
// under the date format, logicals "T"/"N", other values "").
std::string Konw(const xb::Value& v);

// The register switched off and its lists forgotten (a new session).
void ResetChangeRegister();

}  // namespace qor
