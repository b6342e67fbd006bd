// The list of open register window titles: kept as the windows carry them
// (Windows-1250), answered by CHECKMTEWID in the console code page.
#include "registers/register_windows.h"

#include <gtest/gtest.h>

#include "util/codepage.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

TEST(RegisterWindows, TitlesComeBackInTheConsoleCodePageUntilTheirWindowCloses) {
  const std::string users = xb::Cp852("Użytkownicy ~Następny");
  const std::string users_1250 = util::CodePageChange(users, util::kCp852, util::kWindows1250);
  ASSERT_NE(users_1250, users);
  AddRegisterWindow(users_1250);
  AddRegisterWindow("Kontrahenci");
  xb::Value list = xb::CallFunction("CHECKMTEWID", {});
  ASSERT_EQ(list.Len(), 2u);
  EXPECT_EQ(list.At(1)->AsText(), users);
  EXPECT_EQ(list.At(2)->AsText(), "Kontrahenci");
  RemoveRegisterWindow(users_1250);
  RemoveRegisterWindow("Kontrahenci");
  EXPECT_TRUE(CheckMtEwid().empty());
}

}  // namespace
}  // namespace qor
