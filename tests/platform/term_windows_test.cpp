// The terminal's windows: opening order, finding by title, the front and
// what a closed window gives back, menus and the menu event.
#include "platform/term_windows.h"

#include <gtest/gtest.h>

#include <thread>

namespace plat {
namespace {

class TermWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTermWindows(); }
  void TearDown() override { ResetTermWindows(); }
};

TEST_F(TermWindowsTest, WindowsAreFoundByTitleAndAClosedOneIsNotFound) {
  const int a = OpenTermWindow("Kontrahenci");
  const int b = OpenTermWindow("U\xBFytkownicy");
  EXPECT_LT(a, b);
  EXPECT_EQ(FindTermWindow("U\xBFytkownicy"), b);
  EXPECT_EQ(FindTermWindow("Towary"), 0);
  ASSERT_EQ(TermWindows().size(), 2u);
  EXPECT_EQ(TermWindows()[0].title, "Kontrahenci");
  EXPECT_TRUE(CloseTermWindow(a));
  EXPECT_FALSE(CloseTermWindow(a));
  EXPECT_EQ(FindTermWindow("Kontrahenci"), 0);
  // Opened again, it is a new window.
  EXPECT_GT(OpenTermWindow("Kontrahenci"), b);
}

TEST_F(TermWindowsTest, ClosingTheFrontWindowGivesTheFrontToTheOneBefore) {
  const int a = OpenTermWindow("A");
  const int b = OpenTermWindow("B");
  const int c = OpenTermWindow("C");
  EXPECT_EQ(FrontTermWindow(), 0);  // a new window waits for its turn
  struct Case {
    int bring;
    int front;
  };
  for (const Case& k : {Case{a, a}, Case{c, c}, Case{b, b}, Case{99, b}, Case{a, a}}) {
    EXPECT_EQ(BringTermWindowToFront(k.bring), k.bring != 99);
    EXPECT_EQ(FrontTermWindow(), k.front);
  }
  CloseTermWindow(a);
  EXPECT_EQ(FrontTermWindow(), b);
  CloseTermWindow(c);  // not in front: the front stays
  EXPECT_EQ(FrontTermWindow(), b);
  CloseTermWindow(b);
  EXPECT_EQ(FrontTermWindow(), 0);
  EXPECT_TRUE(BringTermWindowToFront(0));
}

TEST_F(TermWindowsTest, MenusAttachToOpenWindowsAndTheEventKeepsTheLastId) {
  const int a = OpenTermWindow("A");
  EXPECT_TRUE(AttachTermMenu(a, 7));
  EXPECT_FALSE(AttachTermMenu(a + 1, 7));
  EXPECT_EQ(TermWindowMenu(a), 7);
  EXPECT_EQ(LastMenuId(), 0);
  EXPECT_EQ(MenuEvent(12), kMenuEventKey);
  EXPECT_EQ(LastMenuId(), 12);
}

TEST_F(TermWindowsTest, ThreadsOpeningAndClosingAtOnceLoseNoWindow) {
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        const int id = OpenTermWindow("T" + std::to_string(t));
        BringTermWindowToFront(id);
        if (i % 2) CloseTermWindow(id);
      }
    });
  for (std::thread& t : ts) t.join();
  EXPECT_EQ(TermWindows().size(), 100u);
}

}  // namespace
}  // namespace plat
