// Putting the selected work area back on every way out of a routine.
#pragma once

#include "xbase/workarea.h"

namespace xb {

// Selects again, when it ends, the area that was selected when it began.
class SelectedAreaKeeper {
 public:
  SelectedAreaKeeper() : previous_(WorkAreas::Get().Current()) {}
  ~SelectedAreaKeeper() { WorkAreas::Get().Select(previous_); }
  SelectedAreaKeeper(const SelectedAreaKeeper&) = delete;
  SelectedAreaKeeper& operator=(const SelectedAreaKeeper&) = delete;
  int previous() const noexcept { return previous_; }

 private:
  int previous_;
};

}  // namespace xb
