// A headless console and a fixed clock for each test.
#pragma once

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless.h"
#include "xbase/clock.h"

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term = &xb::con::UseHeadless();
    xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 36000.0);
  }
  void TearDown() override { xb::UseSystemClock(); }

  // Seconds on the fixed clock since SetUp.
  double Elapsed() const { return xb::Now().seconds - 36000.0; }

  xb::con::HeadlessBackend* term = nullptr;
};
