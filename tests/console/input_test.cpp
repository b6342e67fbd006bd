#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console_fixture.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

using namespace xb::con;
using xb::Value;

class InputTest : public ConsoleTest {};

TEST(KeyTableTest, FunctionAndAltKeys) {
  struct Case {
    int n;
    bool shift, ctrl, alt;
    int code;
  } cases[] = {
      {1, 0, 0, 0, 28},   {2, 0, 0, 0, -1},   {10, 0, 0, 0, -9},  {11, 0, 0, 0, -40}, {12, 0, 0, 0, -41},
      {1, 1, 0, 0, -10},  {10, 1, 0, 0, -19}, {12, 1, 0, 0, -43}, {1, 0, 1, 0, -20}, {10, 0, 1, 0, -29},
      {11, 0, 1, 0, -44}, {1, 0, 0, 1, -30},  {10, 0, 0, 1, -39}, {12, 0, 0, 1, -47}, {13, 0, 0, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FunctionKey(c.n, c.shift, c.ctrl, c.alt), c.code) << c.n;
  EXPECT_EQ(AltKey('a'), 286);
  EXPECT_EQ(AltKey('X'), 301);
  EXPECT_EQ(AltKey('1'), 376);
  EXPECT_EQ(AltKey('0'), 385);
  EXPECT_EQ(AltKey('-'), 0);
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(AltKeyChar(AltKey(c)), c);
}

TEST_F(InputTest, StuffedKeysComeFirstAndNextKeyOnlyLooks) {
  term->Keys({K_F2, K_ENTER});
  KeyboardStuff(xb::Cp852("zó"));
  EXPECT_EQ(NextKey(), 'z');
  EXPECT_EQ(Inkey(), 'z');
  EXPECT_EQ(Inkey(), 0xA2);                 // ó in code page 852
  EXPECT_EQ(LastKey(), 0xA2);
  EXPECT_EQ(NextKey(), K_F2);
  EXPECT_EQ(Inkey(0.0), K_F2);
  KeyboardStuff("ab");
  KeyboardStuff("c;");                      // __KEYBOARD empties the buffer first
  EXPECT_EQ(Inkey(), 'c');
  EXPECT_EQ(Inkey(), K_ENTER);              // ";" stuffs Enter
  EXPECT_EQ(Inkey(), K_ENTER);              // the script is not type-ahead: kept
  EXPECT_EQ(Inkey(), 0);                    // no wait: nothing, and no throw
  EXPECT_EQ(Elapsed(), 0.0);
}

TEST_F(InputTest, TimedWaitsRunOnTheFixedClock) {
  term->Pause(3).Key('a').Pause(10).Key('b');
  EXPECT_EQ(Inkey(5.0), 'a');               // came after three seconds
  EXPECT_DOUBLE_EQ(Elapsed(), 3.0);
  EXPECT_EQ(Inkey(4.0), 0);                 // four of the ten seconds pass
  EXPECT_DOUBLE_EQ(Elapsed(), 7.0);
  EXPECT_EQ(Inkey(0.0), 'b');               // waits the other six
  EXPECT_DOUBLE_EQ(Elapsed(), 13.0);
  EXPECT_EQ(Inkey(2.5), 0);                 // script done: a timed wait still ends
  EXPECT_DOUBLE_EQ(Elapsed(), 15.5);
}

TEST_F(InputTest, ScriptStepsRunWhenTheProgramAsksForTheNextKey) {
  std::vector<std::string> seen;
  term->Key('a').Call([&] { seen.push_back("after a, waited " + std::to_string(Elapsed())); }).Pause(2).Key('b');
  term->Call([&] { seen.push_back("after b"); });
  EXPECT_EQ(Inkey(0.0), 'a');
  EXPECT_TRUE(seen.empty());                // not before the program asks again
  EXPECT_EQ(Inkey(0.0), 'b');
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "after a, waited 0.000000");
  EXPECT_THROW(Inkey(0.0), ScriptExhausted);  // the last step ran, then nothing is left
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(InputTest, ExhaustedScriptFailsInsteadOfHanging) {
  EXPECT_THROW(Inkey(0.0), ScriptExhausted);
  // A loop polling for a key that never comes ends too.
  EXPECT_THROW(
      {
        for (;;)
          if (Inkey() != 0) break;
      },
      ScriptExhausted);
  // Without any back end a wait for a key finds none instead of waiting for ever.
  ShutdownConsole();
  EXPECT_EQ(Inkey(0.0), 0);
}

TEST_F(InputTest, MaskDropsEventsOutsideIt) {
  term->Mouse(K_MOUSEMOVE, 3, 4).Mouse(K_LBUTTONDOWN, 5, 6).Key('k').Mouse(K_MWFORWARD, 1, 1);
  EXPECT_EQ(Inkey(0.0), 'k');               // keyboard only by default
  EXPECT_EQ(MRow(), 5);                      // the mouse still moved
  EXPECT_EQ(MCol(), 6);
  EXPECT_EQ(Inkey(0.0, INKEY_ALL), K_MWFORWARD);
  term->Mouse(K_LBUTTONDOWN, 2, 2);
  xb::SetSetting(xb::_SET_EVENTMASK, Value(INKEY_ALL));
  EXPECT_EQ(xb::CallFunction("INKEY", {Value(0)}).AsNumber(), K_LBUTTONDOWN);
  xb::SetSetting(xb::_SET_EVENTMASK, Value(INKEY_KEYBOARD));
}

TEST_F(InputTest, ModifiersTellSharedCodesApart) {
  term->Key(K_PGDN).Key(K_CTRL_C, kModCtrl).Key(K_INS).Key(K_CTRL_V, kModCtrl).Key(K_DOWN, kModShift);
  struct Case {
    int code;
    bool ctrl, shift;
  } cases[] = {{3, false, false}, {3, true, false}, {22, false, false}, {22, true, false}, {24, false, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(Inkey(0.0), c.code);
    EXPECT_EQ(GetKeyState(VK_CONTROL) < 0, c.ctrl) << c.code;
    EXPECT_EQ(xb::CallFunction("GETKEYSTATE", {Value(VK_SHIFT)}).AsNumber() < 0, c.shift) << c.code;
  }
}

TEST_F(InputTest, SetKeyBlocksRunInsideWaitStates) {
  std::vector<int> ran;
  auto block = xb::MakeNativeBlock([&](xb::Args& a) -> Value {
    ran.push_back(static_cast<int>(ran.size()));
    EXPECT_TRUE(a[0].IsText());             // PROCNAME, PROCLINE, READVAR
    EXPECT_TRUE(a[1].IsNumber());
    return Value();
  });
  bool allow = false;
  auto cond = xb::MakeNativeBlock([&](xb::Args&) -> Value { return Value(allow); });
  EXPECT_TRUE(xb::CallFunction("SETKEY", {Value(K_F2), Value(block)}).IsNil());
  SetKey(K_F3, Value(block), Value(cond));

  term->Keys({K_F2, K_F2, 'a', K_F3, K_F2});
  EXPECT_EQ(WaitKey(0.0), 'a');             // both F2 ran their block
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(WaitKey(0.0), K_F3);            // condition false: an ordinary key
  EXPECT_EQ(Inkey(0.0), K_F2);              // INKEY leaves bindings to its caller
  EXPECT_EQ(ran.size(), 2u);
  allow = true;
  EXPECT_TRUE(RunKeyBlock(K_F3));
  EXPECT_EQ(xb::CallFunction("SETKEY", {Value(K_F2)}).AsBlock(), block.get());
}

TEST_F(InputTest, SavedKeyRangesComeBackExactly) {
  auto b1 = Value(xb::MakeNativeBlock([](xb::Args&) { return Value(1); }));
  auto b2 = Value(xb::MakeNativeBlock([](xb::Args&) { return Value(2); }));
  SetKey(K_F2, b1);
  SetKey(K_F5, b1);
  SetKey(K_ESC, b2);                         // outside the range
  SavedKeys saved = SaveKeys(K_F10, K_F2);    // -9 .. -1
  ClearKeys(K_F10, K_F2);
  EXPECT_TRUE(GetKeyBlock(K_F2).IsNil());
  EXPECT_FALSE(GetKeyBlock(K_ESC).IsNil());
  SetKey(K_F3, b2);                           // bound after the save
  RestoreKeys(saved);
  EXPECT_EQ(GetKeyBlock(K_F2).AsBlock(), b1.AsBlock());
  EXPECT_EQ(GetKeyBlock(K_F5).AsBlock(), b1.AsBlock());
  EXPECT_TRUE(GetKeyBlock(K_F3).IsNil());
  EXPECT_EQ(GetKeyBlock(K_ESC).AsBlock(), b2.AsBlock());
  SetKey(K_F2, Value());                      // NIL removes
  EXPECT_TRUE(GetKeyBlock(K_F2).IsNil());
}

TEST_F(InputTest, ToneRingsAndTakesItsTime) {
  xb::CallFunction("TONE", {Value(100), Value(2)});
  EXPECT_EQ(term->Tones(), 1);
  EXPECT_NEAR(Elapsed(), 2 / 18.2, 1e-9);
  SetClipboard("kopia");
  EXPECT_EQ(Clipboard(), "kopia");
}
