#include "xbase/contexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "xbase/error.h"

namespace xb::ctx {
namespace {

struct Counter {
  int n = 0;
};

// Every test leaves no window behind, even when it fails half-way.
class ContextsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CloseAll();
    EXPECT_TRUE(Windows().empty());
  }
};

// The token goes to a new window at the opener's next switch point, comes back
// when the window asks for the front of context 0, and each context keeps its
// own objects; a closed window gives the front back to the one before it.
TEST_F(ContextsTest, TheTokenMovesOnlyAtSwitchPointsAndEachContextKeepsItsOwn) {
  std::vector<std::string> log;
  Own<Counter>().n = 100;
  int a = Start("A", [&] {
    log.push_back("A starts in " + std::to_string(Current()));
    Own<Counter>().n += 1;
    RequestFront(0);
    EXPECT_TRUE(SwitchPoint());
    log.push_back("A again, own " + std::to_string(Own<Counter>().n));
    // A second window opened from this one comes up at the next switch point.
    Start("B", [&] {
      log.push_back("B starts");
      Own<Counter>().n += 7;
      log.push_back("B ends, own " + std::to_string(Own<Counter>().n));
    });
    EXPECT_TRUE(SwitchPoint());
    log.push_back("A back after B");
  });
  EXPECT_EQ(Title(a), "A");
  EXPECT_EQ(FindByTitle("A"), a);
  log.push_back("main before");
  EXPECT_TRUE(SwitchPoint());
  log.push_back("main between, own " + std::to_string(Own<Counter>().n));
  ASSERT_TRUE(RequestFront(a));
  EXPECT_TRUE(SwitchPoint());
  log.push_back("main after");
  EXPECT_FALSE(SwitchPoint());  // nothing pending: no hand-over
  EXPECT_EQ(Own<Counter>().n, 100);
  EXPECT_TRUE(Windows().empty());
  EXPECT_EQ(FindByTitle("A"), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"main before", "A starts in " + std::to_string(a), "main between, own 100",
                                            "A again, own 1", "B starts", "B ends, own 7", "A back after B",
                                            "main after"}));
}

// CloseAll wakes each window at its switch point: its stack unwinds (its
// destructors run), its end hooks run, and its thread is joined; a window that
// never got the token does not run its body at all.
TEST_F(ContextsTest, CloseAllUnwindsWaitingWindowsAndSkipsUnstartedOnes) {
  struct Guard {
    std::vector<std::string>* log;
    ~Guard() { log->push_back("unwound"); }
  };
  std::vector<std::string> log;
  Start("waiting", [&] {
    Guard g{&log};
    AtEnd([&] { log.push_back("end hook"); });
    RequestFront(0);
    for (;;) SwitchPoint();
  });
  EXPECT_TRUE(SwitchPoint());
  Start("never run", [&] { log.push_back("ran"); });
  EXPECT_EQ(Windows().size(), 2u);
  CloseAll();
  EXPECT_TRUE(Windows().empty());
  EXPECT_EQ(log, (std::vector<std::string>{"unwound", "end hook"}));
}

// A window that ended while the program was away has no thread left once the
// program is back at its switch point (nothing to join at the end of a run
// that never calls CloseAll).
TEST_F(ContextsTest, AnEndedWindowsThreadIsJoinedAtTheNextSwitchPoint) {
  static std::atomic<bool> exited{false};
  struct SlowExit {
    ~SlowExit() {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      exited = true;
    }
  };
  exited = false;
  Start("short", [] {
    thread_local SlowExit at_exit;
    (void)at_exit;
  });
  EXPECT_TRUE(SwitchPoint());
  EXPECT_TRUE(exited);
}

// QUIT inside a window ends the run as in context 0: the window ends, and
// context 0 gets the signal at its next switch point, once.
TEST_F(ContextsTest, QuitInAWindowIsThrownAgainInTheProgramsContext) {
  Start("quitter", [] { throw QuitSignal{3}; });
  try {
    SwitchPoint();
    ADD_FAILURE() << "no quit";
  } catch (const QuitSignal& q) {
    EXPECT_EQ(q.exit_code, 3);
  }
  EXPECT_TRUE(Windows().empty());
  EXPECT_FALSE(SwitchPoint());
}

// What a window's body holds (values it captured) is let go on the window's
// thread while it still holds the token, before the front goes back.
TEST_F(ContextsTest, ABodyIsLetGoBeforeTheFrontGoesBack) {
  std::vector<std::string> log;
  auto held = std::shared_ptr<int>(new int(0), [&log](int* p) {
    // Slow to let go: the program's context must not run meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log.push_back("let go in " + std::to_string(Current()));
    delete p;
  });
  const int w = Start("holder", [held] { (void)held; });
  held.reset();
  EXPECT_TRUE(SwitchPoint());
  EXPECT_EQ(log, std::vector<std::string>{"let go in " + std::to_string(w)});
}

// Switch hooks run on the leaving context before the hand-over and on the
// entering one after it; start hooks on the opener.
TEST_F(ContextsTest, HooksRunOnTheirOwnThreadsInOrder) {
  static std::vector<std::string>* log = nullptr;
  static bool registered = false;
  std::vector<std::string> mine;
  log = &mine;
  if (!registered) {
    registered = true;
    AddSwitchHooks([] { if (log) log->push_back("leave " + std::to_string(Current())); },
                   [] { if (log) log->push_back("enter " + std::to_string(Current())); });
    AddStartHook([](int id) { if (log) log->push_back("start " + std::to_string(id) + " from " + std::to_string(Current())); });
  }
  int w = Start("hooks", [] { log->push_back("body"); });
  SwitchPoint();
  log = nullptr;
  std::string id = std::to_string(w);
  EXPECT_EQ(mine, (std::vector<std::string>{"start " + id + " from 0", "leave 0", "enter " + id, "body", "leave " + id,
                                             "enter 0"}));
}

}  // namespace
}  // namespace xb::ctx
