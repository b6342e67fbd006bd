// Saves the screen for the life of the object and restores it after, for
// file readers and writers whose progress display may draw on it. Does
// nothing when no console functions are registered (tests, tools).
#pragma once

#include "xbase/functions.h"

namespace util {

class ScreenKeep {
 public:
  ScreenKeep() {
    if (xb::FindFunction("SAVESCREEN") && xb::FindFunction("RESTSCREEN")) saved_ = xb::CallFunction("SAVESCREEN");
  }
  ~ScreenKeep() {
    if (saved_.IsText()) xb::CallFunction("RESTSCREEN", {xb::Value(), xb::Value(), xb::Value(), xb::Value(), saved_});
  }
  ScreenKeep(const ScreenKeep&) = delete;
  ScreenKeep& operator=(const ScreenKeep&) = delete;

 private:
  xb::Value saved_;
};

}  // namespace util
