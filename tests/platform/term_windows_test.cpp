// The terminal's windows over the register windows' contexts: opening order,
// finding by title, the front and what a closed window gives back, menus and
// the menu event.
#include "platform/term_windows.h"

#include <gtest/gtest.h>

#include "xbase/contexts.h"

namespace plat {
namespace {

namespace ctx = xb::ctx;

class TermWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTermWindows(); }
  void TearDown() override {
    ctx::CloseAll();
    ResetTermWindows();
  }

  // A window that hands the front back to the program at each turn and ends
  // when `*end` is set.
  static std::function<void()> Waiting(const bool* end, std::vector<int>* fronts = nullptr) {
    return [end, fronts] {
      while (!*end) {
        if (fronts) fronts->push_back(FrontTermWindow());
        BringTermWindowToFront(0);
        ctx::SwitchPoint();
      }
    };
  }
};

TEST_F(TermWindowsTest, WindowsAreFoundByTitleNumberedInOrderAndAClosedOneIsNotFound) {
  bool end_a = false, end_b = false;
  std::vector<int> fronts;
  const int a = OpenTermWindow("Kontrahenci", Waiting(&end_a, &fronts));
  const int b = OpenTermWindow("U\xBFytkownicy", Waiting(&end_b, &fronts));
  EXPECT_LT(a, b);
  EXPECT_EQ(FrontTermWindow(), 0);  // a new window waits for the opener's switch point
  EXPECT_EQ(FindTermWindow("U\xBFytkownicy"), b);
  EXPECT_EQ(FindTermWindow("Towary"), 0);
  ASSERT_EQ(TermWindows().size(), 2u);
  EXPECT_EQ(TermWindows()[0].title, "Kontrahenci");
  EXPECT_EQ(TermWindowNumber(a), 1);
  EXPECT_EQ(TermWindowNumber(b), 2);
  EXPECT_EQ(TermWindowNumber(0), 0);

  // Brought to the front, each runs as the front window.
  ctx::SwitchPoint();  // b, the latest opened, comes up
  EXPECT_TRUE(BringTermWindowToFront(a));
  ctx::SwitchPoint();
  EXPECT_FALSE(BringTermWindowToFront(99));
  EXPECT_EQ(fronts, (std::vector<int>{b, a}));

  // A closed window is not found; the other moves up to number 1.
  end_a = true;
  BringTermWindowToFront(a);
  ctx::SwitchPoint();
  EXPECT_EQ(FindTermWindow("Kontrahenci"), 0);
  EXPECT_EQ(TermWindowNumber(b), 1);
  EXPECT_FALSE(CloseTermWindow(a));
  // Opened again, it is a new window.
  bool end_c = false;
  EXPECT_GT(OpenTermWindow("Kontrahenci", Waiting(&end_c)), b);
  end_b = end_c = true;
}

TEST_F(TermWindowsTest, MenusAttachToOpenWindowsAndGoWithThemAndTheEventKeepsTheLastId) {
  int menu_seen = -1;
  const int a = OpenTermWindow("A", [&] {
    EXPECT_TRUE(AttachTermMenu(FrontTermWindow(), 7));
    menu_seen = TermWindows().at(0).menu;
  });
  EXPECT_FALSE(AttachTermMenu(a + 1, 7));
  EXPECT_FALSE(AttachTermMenu(0, 7));
  ctx::SwitchPoint();
  EXPECT_EQ(menu_seen, 7);
  EXPECT_EQ(TermWindowMenu(a), 0);  // the window has ended, its menu with it
  EXPECT_EQ(LastMenuId(), 0);
  EXPECT_EQ(MenuEvent(12), kMenuEventKey);
  EXPECT_EQ(LastMenuId(), 12);
}

}  // namespace
}  // namespace plat
