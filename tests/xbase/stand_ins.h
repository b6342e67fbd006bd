// Functions a test replaces by name (stand-ins), and what was registered
// under those names put back at the end.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "xbase/functions.h"

namespace xb::testing {

// Replaces functions by name; Restore() (or the end of the object) puts back
// what was there before. A stand-in that holds on to its test must not
// outlive it.
class StandIns {
 public:
  StandIns() = default;
  ~StandIns() { Restore(); }
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  void Put(const std::string& name, NativeFunction fn) {
    if (!taken_.count(name)) {
      const FunctionEntry* e = FindFunction(name);
      saved_.push_back({name, {e ? e->fn : NativeFunction(), e ? e->system : true}});
      taken_[name] = true;
    }
    RegisterFunction(name, std::move(fn), true);
  }
  // Removes the function for the test (FindFunction answers nullptr).
  void Remove(const std::string& name) { Put(name, NativeFunction()); }

  void Restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      const auto& [name, entry] = *it;
      // A name that was not registered before is not registered again.
      RegisterFunction(name, entry.first, entry.second);
    }
    saved_.clear();
    taken_.clear();
  }

 private:
  std::vector<std::pair<std::string, std::pair<NativeFunction, bool>>> saved_;
  std::map<std::string, bool> taken_;
};

}  // namespace xb::testing
