// Saving and restoring a work area's position, ad hoc indexes on an open
// table, and file probes.
#pragma once

#include <string>

#include "tables/indexing.h"
#include "xbase/value.h"

namespace qor {

// WorkAreaPosition: {area, record, order}.
xb::Value SArea();
void RArea(const xb::Value& pos);

xb::Value InfoInd();             // the current area's order list (stored paths)
int LastIndex();                 // number of open orders
bool RestInd(const xb::Value& list);
bool DelIndex(const std::string& name);
bool CrtIndex(const IndexBuild& build);
bool AddIndex(const IndexBuild& build);

bool CanOpen(const xb::Value& n);
int Files();
bool CanCreate(const std::string& name, bool show);
std::string Extension(const xb::Value& name, const xb::Value& ext);
xb::Value Puste(const xb::Value& v);
double DiskFree(const xb::Value& path);
double FileSize(const std::string& mask);

}  // namespace qor
