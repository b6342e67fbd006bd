// Registers in windows of their own on the headless console: the line and
// form registers with a menu bar in place of the command bar, their items
// run by letters, Alt + letter and clicks, hidden and refused items running
// nothing; the windows opened from a group (an open title comes to the
// front, a closed one opens again) and the saved work-area list.
#include "registers/register_windows.h"

#include <gtest/gtest.h>

#include "platform/term_windows.h"
#include "registers/form_fixture.h"
#include "registers/line_register.h"
#include "registers/menu_bar.h"
#include "registers/register_fixture.h"
#include "registers/register_groups.h"
#include "ui/text_util.h"
#include "util/codepage.h"
#include "xbase/expr.h"
#include "xbase/contexts.h"

namespace qor::testing {
namespace {

using con::K_DOWN;
using con::K_ESC;
using con::K_UP;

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

// The line register over T with the flag given, FLAGMTEWID as set.
class MtLineRegisterTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    plat::ResetTermWindows();
    xb::CallFunction("EWGRCLEAR", {});
    frame = std::make_unique<xb::PrivateScope>();
    xb::DeclarePrivate("FLAGMTEWID") = Value(true);
  }
  void TearDown() override {
    xb::CallFunction("EWGRCLEAR", {});
    plat::ResetTermWindows();
    frame.reset();
    RegisterTest::TearDown();
  }
  void RunMt() {
    xb::CallFunction("MTAEWIDENGR", {Value(5), Value(1), Value(22), Value(78), Value("T"), Value(""), Value(".t."),
                                     Value("T"), Value(true), Value(), Value(1), Value(), Value(true)});
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
  }
  void Record() {
    term->Call([this] { records.push_back(static_cast<int>(Table().RecNo())); });
  }
  static bool Bound(int key) { return con::GetKeyBlock(key).IsBlock(); }

  std::unique_ptr<xb::PrivateScope> frame;
  std::vector<int> records;
};

// The bar stands on row 0 (no "F-Spec" with the submenu flag on and nothing
// to drop down); the register's keys, the items' letters, Alt + letter and a
// click run the commands; the command hooks of the command bar are not
// called; after Esc nothing stays bound.
TEST_F(MtLineRegisterTest, TheBarsLettersAltLettersClicksAndKeysRunTheCommands) {
  MakeTable(40);
  search_for = "K00007";
  Keys({K_DOWN});
  Record();
  Keys({'n'});
  Record();
  Keys({con::K_ALT_P});
  Record();
  term->Mouse(con::K_LBUTTONDOWN, 0, 3);  // on "Szukaj"
  Record();
  Keys({'x', K_ESC});
  RunMt();
  EXPECT_EQ(records, (std::vector<int>{2, 18, 1, 7}));  // PgDn and PgUp go to the page's ends first
  EXPECT_EQ(Line(0).substr(0, 66), " Szukaj Następny Poprzedni Dopisz Aktualizuj Kasuj Grupa Wydrukuj");
  EXPECT_EQ(Line(0).find("F-Spec"), std::string::npos);
  for (const std::string& c : calls) EXPECT_TRUE(c.rfind("STARTFUN", 0) && c.rfind("ENDFUN", 0)) << c;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Szuk"), calls.end());
  for (int key : {int{'n'}, int{'N'}, int{K_DOWN}, plat::kMenuEventKey}) EXPECT_FALSE(Bound(key)) << key;
  EXPECT_EQ(xb::CallFunction("GETEXIT", {}).AsNumber(), 1);
}

// Append, update and delete run nothing for a user without right 4 (their
// items disabled, their letters unbound, even an owner's key calling the
// command), nor for an item the owner hid after the bar was built.
TEST_F(MtLineRegisterTest, RefusedAndHiddenItemsRunNothing) {
  struct Case {
    const char* name;
    int level;
    bool hide_update;  // the "M" callback puts 0 into AM_K[5]
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"level 5", 5, false, {'d', 'a', 'k', 'D', con::K_ALT_D, con::K_ALT_A, con::K_F8, con::K_F9}},
      {"AM_K[5] := 0", 0, true, {'a', 'A', con::K_ALT_A, con::K_F9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTable(3);
    calls.clear();
    user_level = c.level;
    on_start = [&] {
      if (c.hide_update) *xb::FindVar("AM_K")->At(5) = Value(0);
    };
    // An owner's keys that run the commands by name.
    con::SetKey(con::K_F8, xb::EvalText("{|| MTDOEWID(4)}"));
    con::SetKey(con::K_F9, xb::EvalText("{|| MTDOEWID(5)}"));
    for (int key : c.keys) term->Key(key);
    term->Key(K_ESC);
    RunMt();
    for (const std::string& call : calls) EXPECT_TRUE(call.rfind("Us ", 0) && call.rfind("Kas ", 0)) << call;
    EXPECT_EQ(Table().LastRec(), 3u);
    con::SetKey(con::K_F8, Value());
    con::SetKey(con::K_F9, Value());
    on_start = nullptr;
    xb::WorkAreas::Get().CloseAll();
    std::filesystem::remove(dir + "/T.DBF");
    std::filesystem::remove(dir + "/T.NTX");
  }
}

TEST_F(MtLineRegisterTest, WithoutTheFlagTheRegisterHasItsCommandBar) {
  MakeTable(3);
  *xb::FindVar("FLAGMTEWID") = Value(false);
  Keys({K_ESC});
  RunMt();
  EXPECT_NE(Line(2).find("Szukaj"), std::string::npos) << Line(2);
  EXPECT_EQ(Line(0).find("Szukaj"), std::string::npos) << Line(0);
}

class MtFormRegisterTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    frame = std::make_unique<xb::PrivateScope>();
    xb::DeclarePrivate("FLAGMTEWID") = Value(true);
  }
  void TearDown() override {
    frame.reset();
    FormTest::TearDown();
  }
  std::unique_ptr<xb::PrivateScope> frame;
};

// The form register in a window: its keys (SETNFORMKEYS) and its bar's
// letters run its commands; an item the owner hid after the bar was built
// runs nothing; Esc ends it with nothing left bound.
TEST_F(MtFormRegisterTest, KeysAndLettersRunTheCommandsAndAHiddenItemNothing) {
  MakeTables({2, 3});
  AssignLists();
  // The owner hides "Dopisz" when the table opens, after the bar was built.
  xb::CallFunction("BLCHANGE", {Value(1), Value(xb::MakeNativeBlock([](xb::Args&) {
                                  *xb::FindVar("AM_K")->At(4) = Value(0);
                                  return Value();
                                }))});
  Keys({K_DOWN});
  Snap();
  Keys({'n'});
  Snap();
  Keys({K_DOWN, K_DOWN});
  Snap();
  Keys({con::K_ALT_P});
  Snap();
  Keys({'d', con::K_ALT_D});
  Snap();
  Keys({K_ESC});
  Run(true, 1, Value("HDR->NR"), false, "MTANFORM");
  EXPECT_EQ(snaps, (std::vector<std::string>{"2@1", "1@0", "3@2", "1@0", "1@0"}));
  EXPECT_EQ(Pos().LastRec(), 5u);
  EXPECT_EQ(Line(0).substr(0, 17), " Szukaj Następny");
  for (int key : {int{K_DOWN}, int{con::K_F2}, int{'n'}, plat::kMenuEventKey})
    EXPECT_FALSE(con::GetKeyBlock(key).IsBlock()) << key;
}

// The 25th parameter is the submenu flag: with a hot key to offer, "F-Spec"
// drops down the hot keys unless the caller says .F., when it runs command 9.
TEST_F(MtFormRegisterTest, TheSubmenuFlagIsTheTwentyFifthParameter) {
  MakeTables({2});
  AssignLists();
  GroupAdd(true, Value(con::K_F5), Value(xb::MakeNativeBlock([](xb::Args&) { return Value(); })), Value("Ceny..."),
           Value(), Value(), Value());
  struct Case {
    Value flag;
    bool submenu;
  };
  for (const Case& c : {Case{Value(), true}, Case{Value(true), true}, Case{Value(false), false}}) {
    SCOPED_TRACE(c.flag.IsNil() ? "NIL" : c.flag.AsLogical() ? ".T." : ".F.");
    bool shown = false, submenu = false;
    term->Call([&] {
      const MenuRef bar = EwidMenuBar();
      ASSERT_TRUE(bar);
      ASSERT_EQ(bar->Items().size(), 9u);
      shown = true;
      submenu = BWvtMenu::SubmenuOf(bar->Items()[8].action) != nullptr;
    });
    Keys({K_ESC});
    arg25 = c.flag;
    Run(true, 1, Value("HDR->NR"), false, "MTANFORM");
    EXPECT_TRUE(shown);
    EXPECT_EQ(submenu, c.submenu);
  }
  xb::CallFunction("EWGRCLEAR", {});
}

// SETNFORMKEYS binds the form keys to the register's commands and hands the
// former bindings back in an array given by reference.
TEST_F(MtFormRegisterTest, FormKeysAreBoundAndTheFormerBindingsHandedBack) {
  const Value owner(xb::MakeNativeBlock([](xb::Args&) { return Value(); }));
  con::SetKey(con::K_UP, owner);
  xb::DeclarePrivate("SAVED") = Value::NewArray();
  xb::EvalText("SETNFORMKEYS(@SAVED)");
  const Value saved = *xb::FindVar("SAVED");
  ASSERT_EQ(saved.Len(), 7u);
  std::vector<int> keys;
  for (size_t i = 1; i <= 7; ++i) {
    keys.push_back(IntOr(*saved.At(i)->At(1), 0));
    EXPECT_TRUE(con::GetKeyBlock(keys.back()).IsBlock()) << keys.back();
  }
  EXPECT_EQ(keys, (std::vector<int>{K_UP, K_DOWN, con::K_HOME, con::K_END, con::K_PGUP, con::K_PGDN, con::K_F2}));
  EXPECT_EQ(saved.At(1)->At(2)->AsBlock(), owner.AsBlock());
  EXPECT_NE(con::GetKeyBlock(K_UP).AsBlock(), owner.AsBlock());
  EXPECT_TRUE(saved.At(2)->At(2)->IsNil());
  SetTabKlaw(saved);  // the former bindings back
  EXPECT_EQ(con::GetKeyBlock(K_UP).AsBlock(), owner.AsBlock());
  EXPECT_FALSE(con::GetKeyBlock(K_DOWN).IsBlock());
  con::SetKey(K_UP, Value());
}

// --- Windows opened from a group ---------------------------------------------------

class GroupWindowTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    xb::CallFunction("EWGRCLEAR", {});
    for (const char* name : {"VEXAOPEN", "VEXACLOSE", "GETWINPROPERTY", "SETWINPROPERTY"})
      stand.Put(name, [this, name](xb::Args& a) {
        calls.push_back(std::string(name) + " " + (a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : std::to_string(IntOr(a[0], 0))));
        return Value(true);
      });
    // The register: says it started, then waits at switch points until told to end.
    GroupAdd(false, Value(con::K_F6), Body("A"), Value(xb::Cp852("Środki trwałe...")), Value(), Value(), Value());
    GroupAdd(false, Value(con::K_F7), Body("B"), Value("Towary"), Value(), Value(), Value());
  }
  void TearDown() override {
    xb::ctx::CloseAll();
    xb::CallFunction("EWGRCLEAR", {});
    RegisterTest::TearDown();
  }
  Value Body(const std::string& name) {
    return Value(xb::MakeNativeBlock([this, name](xb::Args&) {
      log.push_back(name + " starts");
      xb::ctx::RequestFront(0);
      while (!end[name]) {
        if (xb::ctx::SwitchPoint()) log.push_back(name + " again");
        if (!end[name]) xb::ctx::RequestFront(0);
      }
      return Value();
    }));
  }
  static std::string Utf8(const std::vector<std::string>& cp852) {
    std::string out;
    for (const std::string& t : cp852) out += (out.empty() ? "" : "|") + xb::ToUtf8(t);
    return out;
  }

  std::vector<std::string> log;
  std::map<std::string, bool> end;
};

TEST_F(GroupWindowTest, AnOpenTitleComesToTheFrontAndAClosedOneStartsAgain) {
  xb::PrivateScope frame;
  xb::DeclarePrivate("FLAGMTEWID") = Value(true);
  xb::CallFunction("MTEWGRDO", {Value(con::K_F6)});
  ASSERT_EQ(xb::ctx::Windows().size(), 1u);
  EXPECT_EQ(Utf8(CheckMtEwid()), "Środki trwałe");
  EXPECT_TRUE(xb::ctx::SwitchPoint());
  // The user table opened in the window, its place read under its title.
  EXPECT_EQ(calls, (std::vector<std::string>{"GETWINPROPERTY Środki trwałe", "VEXAOPEN 3"}));

  // Again: no second window, the open one comes to the front.
  xb::CallFunction("EWGRDO", {Value(con::K_F6), Value(true)});
  EXPECT_EQ(xb::ctx::Windows().size(), 1u);
  EXPECT_TRUE(xb::ctx::SwitchPoint());
  EXPECT_EQ(log, (std::vector<std::string>{"A starts", "A again"}));

  // Closed, it is no longer listed, and opens anew.
  end["A"] = true;
  xb::ctx::RequestFront(xb::ctx::Windows()[0]);
  xb::ctx::SwitchPoint();
  EXPECT_TRUE(xb::ctx::Windows().empty());
  EXPECT_TRUE(CheckMtEwid().empty());
  EXPECT_EQ(calls.back(), "SETWINPROPERTY Środki trwałe");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "VEXACLOSE 3"), calls.end());
  end["A"] = false;
  xb::CallFunction("EWGRDOMT", {Value(con::K_F6)});
  // An action under a title of its own; it ends at once.
  xb::CallFunction("EWGRDOMT", {Value(), xb::EvalText("{|| NIL}"), Value("Towary")});
  EXPECT_EQ(Utf8(CheckMtEwid()), "Środki trwałe|Towary");
  ASSERT_EQ(xb::ctx::Windows().size(), 2u);
  xb::ctx::SwitchPoint();
  EXPECT_EQ(Utf8(CheckMtEwid()), "Środki trwałe");
  ASSERT_TRUE(xb::ctx::RequestFront(xb::ctx::Windows()[0]));
  xb::ctx::SwitchPoint();
  EXPECT_EQ(log.back(), "A starts");
  EXPECT_EQ(std::count(log.begin(), log.end(), "A starts"), 2);
}

// --- The saved work-area list ----------------------------------------------------------

TEST_F(RegisterTest, SavedAreasAreReopenedAndPositionedUntilOneCannotBe) {
  MakeTable(5);
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  Table().SetControllingOrder(1);
  Table().GoTo(3);
  wa.Select(10);
  xb::CallFunction("MTSAVEAREAS", {});
  std::vector<int> opened;
  bool refuse = false;
  stand.Put("VEXAOPEN", [&](xb::Args& a) {
    opened.push_back(IntOr(a[0], 0));
    if (refuse) return Value(false);
    xb::WorkAreas::Get().Select(IntOr(a[0], 0));
    const bool ok = xb::WorkAreas::Get().Use(false, dir + "/T.DBF", "T", true, false);
    xb::CallFunction("DBSETINDEX", {Value(dir + "/T.NTX")});
    return Value(ok);
  });
  wa.CloseAll();
  wa.Select(1);
  EXPECT_TRUE(xb::CallFunction("MTRESTAREAS", {}).AsLogical());
  EXPECT_EQ(opened, std::vector<int>{10});
  EXPECT_EQ(wa.Current(), 10);
  EXPECT_EQ(Table().RecNo(), 3u);
  EXPECT_EQ(Table().ControllingOrder(), 1);

  // One area alone, by alias or number.
  Table().GoTo(5);
  EXPECT_TRUE(xb::CallFunction("MTRESTAREA", {Value("t")}).AsLogical());
  EXPECT_EQ(Table().RecNo(), 3u);
  EXPECT_FALSE(xb::CallFunction("MTRESTAREA", {Value(11)}).AsLogical());

  wa.CloseAll();
  refuse = true;
  EXPECT_FALSE(xb::CallFunction("MTRESTAREAS", {}).AsLogical());
}

}  // namespace
}  // namespace qor::testing
