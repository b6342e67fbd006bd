// The whole program's table of functions by name, as every folder fills it.
#include <gtest/gtest.h>

#include "xbase/functions.h"

namespace {

// Each function of the system has one definition: a second registrar under
// the same name would replace the first by link order alone.
TEST(FunctionNames, EverySystemFunctionIsRegisteredOnce) {
  EXPECT_EQ(xb::SystemNamesRegisteredTwice(), std::vector<std::string>{});
}

}  // namespace
