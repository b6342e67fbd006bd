// Building and opening index files on a work area's table, for the table
// opening code and the ad hoc indexes. Errors come back as error objects
// (guarded execution), never raised to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xbase/error.h"

namespace xb {
class WorkArea;
}

namespace qor {

struct IndexBuild {
  std::string file;          // stored path of the index file
  std::string key;           // key expression text
  std::string for_text{};    // FOR condition text, "" for none
  std::string while_text{};  // WHILE condition text, "" for none
  long next = 0;             // NEXT count, 0 for none
  bool rest = false;         // from the current record instead of the top
  bool descending = false;
  bool unique = false;
  std::function<void(uint32_t done)> progress{};  // records done so far
};

// Builds the index file over the area's table; the file is not left open.
xb::ErrorRef BuildIndex(xb::WorkArea& area, const IndexBuild& build);

// Whether an existing index file (a stored path) has a header no index of
// this engine has: too short, not an index, sizes that do not fit, or a key
// or FOR text that does not compile. Such a file counts as missing when a
// table is opened (its indexes are built again). False for a file that is
// not there or cannot be read at all (its open says why).
bool IndexHeaderUnreadable(const std::string& stored);

// Closes the area's orders and opens the files in order.
xb::ErrorRef OpenIndexFiles(xb::WorkArea& area, const std::vector<std::string>& files);

}  // namespace qor
