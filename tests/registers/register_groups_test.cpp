/*
 * Tests the register group on the headless console: FKeyDesc's key names, the label tables that
 * HKEYADD and EWGRADD fill, the F-spec list that EWGRMACTIONS builds, and EWGRDO runs in which
 * registers over T open one another by key, come back on Esc or through the open-register list, or
 * are refused by rights. GroupTest extends RegisterTest. Each register of the group is a native
 * block that records its token in starts, declares FUNSPECX to call EWGRMACTIONS, and runs
 * EWIDENGR over T under that token. SetUp empties the group and runs it once, so label widths
 * start at zero. TearDown empties it again and unbinds Alt+F12.
 */
#include "registers/register_groups.h"

#include <gtest/gtest.h>

#include "registers/register_fixture.h"
#include "registers/register_state.h"

namespace qor::testing {
namespace {

using con::K_DOWN;
using con::K_ESC;

// Numeric codes in the known F-key, Shift, Ctrl and Alt sets map to names. Other numbers, such as
// 0, 65 and -48, and a text value all give "".
TEST(FKeyDescTest, NamesOfKeyCodes) {
  struct Case {
    Value key;
    const char* name;
  };
  const Case cases[] = {
      {Value(28), "F1"},          {Value(-1), "F2"},           {Value(-9), "F10"},       {Value(-40), "F11"},
      {Value(-41), "F12"},        {Value(-10), "Shift+F1"},    {Value(-19), "Shift+F10"}, {Value(-42), "Shift+F11"},
      {Value(-20), "Ctrl+F1"},    {Value(-44), "Ctrl+F11"},    {Value(-45), "Ctrl+F12"}, {Value(-30), "Alt+F1"},
      {Value(-47), "Alt+F12"},    {Value(32), "[Spacja]"},     {Value(281), "ALT+P"},    {Value(305), "ALT+N"},
      {Value(274), "ALT+E"},      {Value(30), "Ctrl+PgDn"},    {Value(31), "Ctrl+PgUp"}, {Value(23), "Ctrl+End"},
      {Value(29), "Ctrl+Home"},   {Value(401), "Ctrl+\x19"},   {Value(397), "Ctrl+\x18"}, {Value(0), ""},
      {Value(65), ""},            {Value("F2"), ""},           {Value(-48), ""},
  };
  // The code's number goes into the failure message, so a failing case can be found among the
  // many.
  for (const Case& c : cases) EXPECT_EQ(FKeyDesc(c.key), c.name) << c.key.AsNumber();
}

class GroupTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    // SAMBA is replaced by a function that returns NIL for the life of the fixture.
    stand.Put("SAMBA", [](xb::Args&) { return Value(); });
    // A run of an empty group leaves the tables as at start (label width 0).
    xb::CallFunction("EWGRCLEAR", {});
    xb::CallFunction("EWGRDO", {});
  }
  void TearDown() override {
    xb::CallFunction("EWGRCLEAR", {});
    con::SetKey(con::K_ALT_F12, Value());
    RegisterTest::TearDown();
  }

  // A register of the group: a line register over T under its own token,
  // whose F-spec is the group's list.
  Value RegisterAction(const std::string& token) {
    PutCallbacks(token);
    return Value(xb::MakeNativeBlock([this, token](xb::Args&) {
      starts.push_back(token);
      // The scope ends with the block, so FUNSPECX exists only while this register runs. Its
      // F-spec then shows the group's list through EWGRMACTIONS.
      xb::PrivateScope owner;
      xb::DeclarePrivate("FUNSPECX") =
          Value(xb::MakeNativeBlock([](xb::Args&) { return xb::CallFunction("EWGRMACTIONS", {}); }));
      // The same arguments as Run: rows 5-22, columns 1-78, alias "T", empty scope, filter ".t."
      // and one row per record.
      xb::CallFunction("EWIDENGR", {Value(5), Value(1), Value(22), Value(78), Value("T"), Value(""), Value(".t."),
                                    Value(token), Value(true), Value(), Value(1), Value()});
      return Value();
    }));
  }
  void Add(int key, const std::string& token) {
    xb::CallFunction("EWGRADD", {Value(key), RegisterAction(token), Value("Rejestr " + token)});
  }
  void SnapOnF12() {
    // Alt+F12 records the register in front as NT, T's record number and PR. After three Downs
    // from record 1 this gives "A cur 4 pr 3".
    con::SetKey(con::K_ALT_F12, Value(xb::MakeNativeBlock([this](xb::Args&) {
      snaps.push_back(Var("NT").AsText() + " cur " + std::to_string(Table().RecNo()) + " pr " +
                      std::to_string(static_cast<int>(Var("PR").AsNumber())));
      return Value();
    })));
  }

  std::vector<std::string> starts;
  std::vector<std::string> snaps;
};

TEST_F(GroupTest, LabelsOfBothTablesShareTheLongestWidth) {
  Value none;
  xb::CallFunction("HKEYADD", {Value(-11), none, Value("Pomoc 1234")});
  xb::CallFunction("HKEYADD", {Value(-12), none});
  xb::CallFunction("EWGRADD", {Value(-1), none, Value(xb::Cp852("Rejestr dokumentów 1"))});
  xb::CallFunction("EWGRADD", {Value(-2), none});
  // "Rejestr dokumentów 1" has 20 characters and sets the width of both tables. So "Pomoc 1234" is
  // padded with ten dots, and the unlabelled register key -2 gets 20 dots, while the unlabelled
  // function key -12 gets NIL.
  EXPECT_EQ(xb::CallFunction("GETLABELFUNC", {Value(-11)}).AsText(), "Pomoc 1234..........");
  EXPECT_TRUE(xb::CallFunction("GETLABELFUNC", {Value(-12)}).IsNil());
  EXPECT_EQ(xb::CallFunction("GETLABELEWID", {Value(-2)}).AsText(), std::string(20, '.'));
  Value entry = xb::CallFunction("GETEWID", {Value(-1)});
  ASSERT_EQ(entry.Len(), 5u);
  EXPECT_EQ(entry.At(3)->AsNumber(), 6);
  EXPECT_TRUE(xb::EvalBlock(*entry.At(4)).AsLogical());
  EXPECT_EQ(entry.At(5)->AsText(), "");
  // The former pair comes back when a key is put again.
  Value former = xb::CallFunction("HKEYADD", {Value(-11), none, Value("Krótka")});
  ASSERT_TRUE(former.IsArray());
  EXPECT_EQ(former.At(1)->AsNumber(), -11);
}

TEST_F(GroupTest, FSpecListNamesAKeyOnceAndOffersTheOpenRegisters) {
  MakeTable(3);
  Value run(xb::MakeNativeBlock([](xb::Args&) { return Value(); }));
  xb::CallFunction("HKEYADD", {Value(-2), run, Value("Drukuj")});
  xb::CallFunction("HKEYADD", {Value(-3), run});  // no label: not listed
  xb::CallFunction("EWGRADD", {Value(-2), run, Value("Faktury")});
  xb::CallFunction("EWGRADD", {Value(-4), run, Value("Kontrahenci"), Value(2)});
  user_level = 3;
  answers = {0};
  // MYALERT answers 0 to the one alert, and the call returns 9.
  EXPECT_EQ(xb::CallFunction("EWGRMACTIONS", {}).AsNumber(), 9);
  ASSERT_EQ(alerts.size(), 1u);
  // Labels are padded with dots to the longest, "Kontrahenci" at 11 characters. F3 follows only
  // the first label bound to -2, the unlabelled -3 is absent, and "Aktywne ewidencje" ends the
  // list.
  EXPECT_EQ(alerts[0], "Wybierz akcję do wykonania [Drukuj..... (F3)] [Faktury....] [Kontrahenci (F5)] "
                       "[Aktywne ewidencje]");
}

TEST_F(GroupTest, NineRegistersByKeyDropTheFirstAndEscWalksBack) {
  MakeTable(5);
  for (int i = 1; i <= 9; ++i) Add(-i, "G" + std::to_string(i));
  // F3 .. F10 open registers 2 to 9, one from the other; then Esc in each.
  for (int k = -2; k >= -9; --k) term->Key(k);
  // EWGRDO(-1) opens G1, and keys -2 to -9 open G2 to G9, each from the one before. Seven Escs
  // walk back from G9 to G2. The eighth, in G2, ends the run without reopening G1.
  for (int i = 0; i < 8; ++i) term->Key(K_ESC);
  xb::CallFunction("EWGRDO", {Value(-1)});
  EXPECT_EQ(term->Pending(), 0u);
  std::vector<std::string> want = {"G1", "G2", "G3", "G4", "G5", "G6", "G7", "G8", "G9",
                                   "G8", "G7", "G6", "G5", "G4", "G3", "G2"};
  EXPECT_EQ(starts, want);
  EXPECT_EQ(StackDepth(), 0);
  EXPECT_EQ(GetExit(), kExitEscape);
}

TEST_F(GroupTest, ImagesComeBackOnEscAndThroughActiveRegistersButNotByKey) {
  MakeTable(10);
  Add(-1, "A");
  Add(-2, "B");
  SnapOnF12();
  // F-spec in B: the list [Rejestr A, Aktywne ewidencje] -> 2, then the open
  // registers [A, B] -> 1.
  answers = {2, 1};
  term->Keys({K_DOWN, K_DOWN, K_DOWN, -2,  // A: to record 4, then B
              K_ESC,                       // B: back to A
              con::K_ALT_F12, K_DOWN, -2,      // A restored at 4; to 5, then B
              'F',                         // B: F-spec, "Aktywne ewidencje", A
              con::K_ALT_F12, -2,              // A restored at 5; B again
              -1,                          // B: A by its key
              con::K_ALT_F12, K_ESC,           // A afresh; back to B
              K_ESC});                     // B: the end
  xb::CallFunction("EWGRDO", {Value(-1)});
  EXPECT_EQ(term->Pending(), 0u);
  // Esc from B restores A at record 4, and the open-register list restores it at 5. A's own key -1
  // starts it afresh at record 1 with PR 0.
  EXPECT_EQ(snaps, (std::vector<std::string>{"A cur 4 pr 3", "A cur 5 pr 4", "A cur 1 pr 0"}));
  // Each return to a register runs its block again, so A and B each start four times.
  EXPECT_EQ(starts, (std::vector<std::string>{"A", "B", "A", "B", "A", "B", "A", "B"}));
}

TEST_F(GroupTest, ARegisterKeyRefusedByRightsOpensNothing) {
  MakeTable(3);
  Add(-1, "A");
  // B needs right 1. With user_level 3, USER_RIGHT(1) is false because 1 < 3, so F3 in A alerts
  // and B never starts.
  xb::CallFunction("EWGRADD", {Value(-2), RegisterAction("B"), Value("Rejestr B"), Value(1)});
  user_level = 3;
  term->Keys({-2, K_ESC});
  xb::CallFunction("EWGRDO", {Value(-1)});
  EXPECT_EQ(starts, std::vector<std::string>{"A"});
  EXPECT_EQ(alerts, std::vector<std::string>{"Brak uprawnień do wykonania funkcji"});
}

TEST_F(GroupTest, HotKeyRunsItsActionBetweenTheKeyBindings) {
  MakeTable(3);
  int ran = 0;
  bool bound_inside = true;
  Add(-1, "A");
  // on_start runs from Str_A, so F6 (-5) is added while A is open.
  on_start = [&] {
    xb::CallFunction("HKEYADD", {Value(-5), Value(xb::MakeNativeBlock([&](xb::Args&) {
                                   ++ran;
                                   bound_inside = con::GetKeyBlock(con::K_DOWN).IsBlock();
                                   return Value();
                                 })),
                                 Value("Policz")});
  };
  term->Keys({-5, K_ESC});
  xb::CallFunction("EWGRDO", {Value(-1)});
  EXPECT_EQ(ran, 1);
  // While the hot key's action runs, Down has no block bound.
  EXPECT_FALSE(bound_inside);
  EXPECT_EQ(xb::CallFunction("HKEYGET", {}).Len(), 0u);  // emptied after the register
}

TEST_F(GroupTest, WithoutAGroupTheEngineCallsOnlyTheProgramHooks) {
  MakeTable(3);
  int set = 0, unset = 0;
  stand.Put("LOCALSET", [&](xb::Args&) {
    ++set;
    return Value();
  });
  stand.Put("LOCALUNSET", [&](xb::Args&) {
    ++unset;
    return Value();
  });
  // B's key F3 is added, but Run calls EWIDENGR directly, outside EWGRDO.
  xb::CallFunction("EWGRADD", {Value(-2), RegisterAction("B"), Value("Rejestr B")});
  // F3 is a register key, but no group runs: it is not bound.
  Keys({-2, 'N', K_ESC});
  Run();
  // Each program hook is called twice, and neither the group's start nor an image is involved.
  EXPECT_EQ(set, 2);
  EXPECT_EQ(unset, 2);
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(xb::CallFunction("SETIMAGE", {}).IsNil());
  EXPECT_EQ(StackDepth(), 0);
}

}  // namespace
}  // namespace qor::testing
