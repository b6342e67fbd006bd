// A register window's menu bar on the headless console: the items built
// with their rights, drawn on row 0, their keys bound and unbound, Alt +
// letter and clicks turned into the menu event that ACTIVATEMENU runs, the
// hot keys and group registers dropped down from "F-Spec".
#include "registers/menu_bar.h"

#include <gtest/gtest.h>

#include "platform/term_windows.h"
#include "registers/register_fixture.h"
#include "registers/register_groups.h"
#include "util/codepage.h"

namespace qor::testing {
namespace {

const char* const kLetters = "SNPDAKGWF";

class MenuBarTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    plat::ResetTermWindows();
    xb::CallFunction("EWGRCLEAR", {});
    frame = std::make_unique<xb::PrivateScope>();
    std::vector<Value> labels;
    for (int i = 0; i < 10; ++i) labels.push_back(Value("x"));
    xb::DeclarePrivate("AM_K") = Value::FromItems(labels);
    xb::DeclarePrivate("FLAGMTEWID") = Value(true);
    stand.Put("MTDOEWID", [this](xb::Args& a) {
      calls.push_back("MTDOEWID " + std::to_string(static_cast<int>(a[0].AsNumber())));
      return Value();
    });
    stand.Put("EWGRDOMT", [this](xb::Args& a) {
      calls.push_back("EWGRDOMT " + std::to_string(static_cast<int>(a[0].AsNumber())));
      return Value();
    });
    stand.Put("DELMENU", [this](xb::Args& a) {
      calls.push_back("DELMENU " + std::to_string(static_cast<int>(a[0].AsNumber())));
      return Value();
    });
  }
  void TearDown() override {
    if (bar) bar->UnSetHotKeys();
    SetEwidMenuBar(nullptr);
    xb::CallFunction("EWGRCLEAR", {});
    plat::ResetTermWindows();
    frame.reset();
    RegisterTest::TearDown();
  }

  // The register's bar, made the window's bar and drawn.
  void Build(bool submenu, bool form = false, int window = 0, const std::string& title = {}) {
    bar = SetMenu(RegisterBarItems(submenu, form));
    ASSERT_TRUE(bar);
    SetEwidMenuBar(bar);
    DrawMenuBar(*bar, window, title);
  }
  static bool Bound(int key) { return con::GetKeyBlock(key).IsBlock(); }
  static bool LetterBound(char c) { return Bound(c) && Bound(c + 32); }
  // The key a register's loop would see for the next event.
  int NextBarKey() {
    const int key = con::Inkey(0.0, con::INKEY_ALL);
    return MenuBarKey(*bar, key, con::MRow(), con::MCol());
  }
  int Col(std::string_view utf8) const { return static_cast<int>(xb::Cp852(term->Line(0)).find(xb::Cp852(utf8))); }
  int AttrAt(int col) const { return term->CellAt(0, col).attr; }

  std::unique_ptr<xb::PrivateScope> frame;
  MenuRef bar;
};

TEST_F(MenuBarTest, AnEmptyListWarnsAndMakesNoMenu) {
  for (const Value& items : {Value::NewArray(), Value()}) {
    warnings.clear();
    EXPECT_TRUE(xb::CallFunction("SETMENU", {items}).IsNil());
    EXPECT_EQ(warnings, std::vector<std::string>{"Błędne parametry."});
  }
}

TEST_F(MenuBarTest, TheBarShowsItsItemsLettersAndTheWindowAtTheRight) {
  Build(false, false, 2, util::CodePageChange(xb::Cp852("Użytkownicy"), util::kCp852, util::kWindows1250));
  // Eighty columns: the title is shortened to the room left after one blank,
  // ending in ".".
  EXPECT_EQ(Line(0), " Szukaj Następny Poprzedni Dopisz Aktualizuj Kasuj Grupa Wydrukuj F-Spec 2 Użyt.");
  ASSERT_EQ(bar->Items().size(), 9u);
  // The caption is kept in the window's code page and keeps its "~" letter.
  EXPECT_EQ(bar->Items()[1].caption, util::CodePageChange(xb::Cp852("~Następny"), util::kCp852, util::kWindows1250));
  EXPECT_NE(bar->Items()[1].caption, xb::Cp852("~Następny"));
  EXPECT_NE(AttrAt(Col("Następny")), AttrAt(Col("Następny") + 1));

  // With room the number and the title stand at the right.
  bar->DelItem(9);
  bar->DelItem(8);
  DrawMenuBar(*bar, 2, util::CodePageChange(xb::Cp852("Użytkownicy"), util::kCp852, util::kWindows1250));
  EXPECT_NE(Line(0).find("2 Użytkownicy"), std::string::npos);
  EXPECT_EQ(Line(0).back(), 'y');
}

// An owner's bar wider than the row: the longest captions are shortened
// (ending in ".", keeping their letter) until every item shows, each still
// chosen by a click on it; the items come first, the window's number and
// title only in the room they leave.
TEST_F(MenuBarTest, ABarWiderThanTheRowShortensItsLongestCaptionsSoEveryItemShows) {
  std::vector<Value> items;
  for (const char* c : {"~Pierwsza pozycja menu", "Druga ~pozycja", "Trzecia pozycja tego menu", "~Czwarta",
                        "Piąta bardzo długa pozycja", "~Szósta"}) {
    const std::string caption = xb::Cp852(c);
    items.push_back(Value::FromItems({Value(caption), Value(), Value(xb::MakeNativeBlock([this, caption](xb::Args&) {
                                                                calls.push_back(caption);
                                                                return Value();
                                                              })),
                                      Value(), Value()}));
  }
  bar = SetMenu(Value::FromItems(items));
  ASSERT_TRUE(bar);
  SetEwidMenuBar(bar);
  DrawMenuBar(*bar, 3, "Klienci");
  const std::string row = Line(0);
  EXPECT_EQ(row, " Pierwsza pozycj. Druga pozycja Trzecia pozycja. Czwarta Piąta bardzo dł. Szósta") << row;
  EXPECT_NE(AttrAt(Col("Pierwsza")), AttrAt(Col("Pierwsza") + 1));  // the letter
  // A click on the last item runs it.
  term->Mouse(con::K_LBUTTONDOWN, 0, Col("Szósta") + 2);
  ASSERT_EQ(NextBarKey(), plat::kMenuEventKey);
  EXPECT_TRUE(ActivateMenu(*bar));
  EXPECT_EQ(calls, std::vector<std::string>{xb::Cp852("~Szósta")});

  // Letters deep in their captions are never cut off: a caption is not
  // shortened past its letter, and what still does not fit is left off.
  const Value nothing(xb::MakeNativeBlock([](xb::Args&) { return Value(); }));
  auto item = [&](const std::string& caption) { return Value::FromItems({Value(caption), Value(), nothing, Value(), Value()}); };
  bar = SetMenu(Value::FromItems({item(std::string(50, 'a') + "~b"), item(std::string(40, 'c') + "~d")}));
  ASSERT_TRUE(bar);
  DrawMenuBar(*bar, 0, "");
  EXPECT_EQ(Line(0), " " + std::string(50, 'a') + "b");
}

TEST_F(MenuBarTest, WithoutLevelFourAppendUpdateAndDeleteAreDisabledAndUnbound) {
  struct Case {
    int level;
    bool allowed;
  };
  for (const Case& c : {Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE(c.level);
    user_level = c.level;
    Build(false);
    for (int i = 0; i < 9; ++i) {
      const bool modifying = i >= 3 && i <= 5;
      EXPECT_EQ(bar->Items()[static_cast<size_t>(i)].enabled, !modifying || c.allowed) << i;
      EXPECT_EQ(LetterBound(kLetters[i]), !modifying || c.allowed) << kLetters[i];
    }
    EXPECT_EQ(AttrAt(Col("Dopisz") + 1) == AttrAt(Col("Szukaj") + 1), c.allowed);
    // Neither the key nor Alt + letter nor a click reaches a disabled item.
    term->Key(con::K_ALT_D).Mouse(con::K_LBUTTONDOWN, 0, Col("Kasuj"));
    EXPECT_EQ(NextBarKey(), c.allowed ? plat::kMenuEventKey : con::K_ALT_D);
    EXPECT_EQ(NextBarKey(), c.allowed ? plat::kMenuEventKey : con::K_LBUTTONDOWN);
    bar->UnSetHotKeys();
  }
}

TEST_F(MenuBarTest, FixedItemsAreChangedOnlyWhileTheyStandInTheirPlace) {
  Build(false);
  bar->DelItem(9);  // eight items
  struct Case {
    const char* call;
    int n;
    bool done;
    size_t items;
    bool n_bound;  // N and n
  };
  const Case cases[] = {
      {"NMDISABLEMENU", 9, false, 8, true},  {"NMDISABLEMENU", 0, false, 8, true},
      {"NMDISABLEMENU", 2, true, 8, false},  {"NMENABLEMENU", 2, true, 8, true},
      {"NMADISABLEMENU", 2, true, 8, false}, {"NMAENABLEMENU", 2, true, 8, true},
      {"NMDELMENU", 1, true, 7, true},
      // "Następny" now stands first, no longer the fixed item 1 or 2.
      {"NMDISABLEMENU", 1, false, 7, true},  {"NMDELMENU", 2, false, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.n));
    EXPECT_EQ(xb::CallFunction(c.call, {Value(c.n)}).AsLogical(), c.done);
    EXPECT_EQ(bar->Items().size(), c.items);
    EXPECT_EQ(LetterBound('N'), c.n_bound);
  }
  EXPECT_EQ(Line(0).substr(0, 20), " Następny Poprzedni");
  EXPECT_FALSE(Bound('S'));  // the deleted item's keys went with it
  // Without the mode the owner's calls go to the command bar.
  *xb::FindVar("FLAGMTEWID") = Value(false);
  xb::CallFunction("NMADISABLEMENU", {Value(4)});
  EXPECT_EQ(calls.back(), "DELMENU 4");
}

TEST_F(MenuBarTest, AltLetterAndClicksRunTheirItemThroughTheMenuEvent) {
  Build(false);
  term->Key(con::K_ALT_N).Mouse(con::K_LBUTTONDOWN, 0, Col("Poprzedni") + 2).Key(con::K_ALT_W);
  for (int command : {2, 3, 8}) {
    ASSERT_EQ(NextBarKey(), plat::kMenuEventKey);
    EXPECT_TRUE(xb::CallFunction("ACTIVATEMENU", {Value(xb::ObjectRef(bar))}).AsLogical());
    EXPECT_EQ(calls.back(), "MTDOEWID " + std::to_string(command));
  }
  // An owner's block on the Alt key wins; other keys and clicks pass.
  con::SetKey(con::K_ALT_S, Value(xb::MakeNativeBlock([](xb::Args&) { return Value(); })));
  term->Key(con::K_ALT_S).Key('x').Mouse(con::K_LBUTTONDOWN, 5, 3).Mouse(con::K_LBUTTONDOWN, 0, 79);
  EXPECT_EQ(NextBarKey(), con::K_ALT_S);
  EXPECT_EQ(NextBarKey(), 'x');
  EXPECT_EQ(NextBarKey(), con::K_LBUTTONDOWN);
  EXPECT_EQ(NextBarKey(), con::K_LBUTTONDOWN);
  con::SetKey(con::K_ALT_S, Value());
  // The item's own letter runs its block directly.
  EXPECT_TRUE(con::RunKeyBlock('g'));
  EXPECT_EQ(calls.back(), "MTDOEWID 7");
}

TEST_F(MenuBarTest, FSpecDropsDownTheHotKeysThenTheGroupRegisters) {
  auto block = [this](const char* what) {
    return Value(xb::MakeNativeBlock([this, what](xb::Args&) {
      calls.push_back(what);
      return Value();
    }));
  };
  GroupAdd(true, Value(con::K_F5), block("ceny"), Value("Ceny..."), Value(), Value(), Value());
  GroupAdd(false, Value(con::K_F6), block("kontrahenci"), Value(" Kontrahenci "), Value(), Value(), Value());
  Value hot, regs;
  RedactHotAct(&hot, &regs);
  ASSERT_EQ(hot.Len(), 1u);
  ASSERT_EQ(regs.Len(), 1u);
  EXPECT_EQ(hot.At(1)->At(1)->AsText(), "Ceny\t [F5]");
  EXPECT_EQ(regs.At(1)->At(1)->AsText(), "Kontrahenci\t [F6] ");

  Build(true);
  ASSERT_NE(BWvtMenu::SubmenuOf(bar->Items()[8].action), nullptr);
  EXPECT_TRUE(Bound(con::K_F5));
  EXPECT_FALSE(Bound('F'));
  // A click on the item drops the list under it; Down and Enter take the register.
  const int col = Col("F-Spec");
  term->Mouse(con::K_LBUTTONDOWN, 0, col + 1).Key(con::K_DOWN).Call([&] {
    EXPECT_NE(term->Line(1).find("┌"), std::string::npos);
    // The key names stand in one column at the right.
    EXPECT_NE(term->Line(2).find("│ Ceny         [F5] │"), std::string::npos) << term->Line(2);
    EXPECT_NE(term->Line(3).find("│ Kontrahenci  [F6] │"), std::string::npos) << term->Line(3);
  });
  term->Keys({con::K_ENTER});
  ASSERT_EQ(NextBarKey(), plat::kMenuEventKey);
  EXPECT_EQ(Line(2).find("Ceny"), std::string::npos);  // the screen under it came back
  ActivateMenu(*bar);
  EXPECT_EQ(calls.back(), "EWGRDOMT " + std::to_string(con::K_F6));
  // Alt+F and Esc: nothing chosen, nothing run.
  term->Keys({con::K_ALT_F, con::K_ESC});
  EXPECT_EQ(NextBarKey(), 0);
}

TEST_F(MenuBarTest, TheSpecialItemFollowsTheFlagTheTablesAndItsLabel) {
  struct Case {
    bool submenu;
    bool form;
    bool label;
    size_t items;
  };
  // Empty tables: with the submenu flag a line register has no "F-Spec", a
  // form register runs command 9; without a label there is none.
  for (const Case& c : {Case{true, false, true, 8}, Case{true, true, true, 9}, Case{false, false, true, 9},
                        Case{false, false, false, 8}}) {
    *xb::FindVar("AM_K")->At(9) = c.label ? Value("F-spec") : Value(0);
    Build(c.submenu, c.form);
    EXPECT_EQ(bar->Items().size(), c.items) << c.submenu << c.form << c.label;
    bar->UnSetHotKeys();
  }
}

TEST_F(MenuBarTest, TheMenuObjectAnswersItsMethodsByName) {
  Value menu = xb::CallFunction("BWVTMENU", {});
  auto send = [&](const char* m, std::vector<Value> args = {}) {
    xb::ArgList a;
    for (Value& v : args) a.Add(v);
    xb::Args v = a.View();
    return menu.AsObject()->Send(m, v);
  };
  int ran = 0;
  const Value block(xb::MakeNativeBlock([&](xb::Args&) { return Value(++ran); }));
  EXPECT_EQ(send("CREATE", {Value("Menu Bar")}).AsObject(), menu.AsObject());
  EXPECT_TRUE(send("ADDITEM", {Value("~Jeden"), block, Value::FromItems({Value('J'), Value('j')})}).AsLogical());
  // An action that is neither a block nor a submenu: the key types itself.
  EXPECT_TRUE(send("ADDITEM", {Value("~Dwa"), Value(), Value(int{'2'})}).AsLogical());
  EXPECT_FALSE(send("ADDITEM", {Value(""), block, Value('X')}).AsLogical());
  EXPECT_EQ(send("FINDITEMBYCAPTION", {Value("~Dwa")}).AsNumber(), 2);
  EXPECT_EQ(send("FINDITEMBYCAPTION", {Value("Dwa")}).AsNumber(), 0);
  EXPECT_TRUE(con::RunKeyBlock('j'));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(con::RunKeyBlock('2'));
  EXPECT_EQ(con::Inkey(), '2');
  EXPECT_FALSE(send("DISABLEITEM", {Value(1)}).IsNil());
  EXPECT_FALSE(Bound('j'));
  const Value hot = send("AHOTKEYS");
  ASSERT_EQ(hot.Len(), 2u);
  EXPECT_FALSE(hot.At(1)->At(3)->AsLogical());
  EXPECT_TRUE(hot.At(2)->At(3)->AsLogical());
  send("ENABLEITEM", {Value(1)});
  EXPECT_TRUE(Bound('J'));
  send("UNSETHOTKEYS");
  EXPECT_FALSE(Bound('J') || Bound('2'));
  EXPECT_TRUE(send("DELITEM", {Value(2)}).AsLogical());
  EXPECT_FALSE(send("DELITEM", {Value(2)}).AsLogical());
}

TEST_F(MenuBarTest, RemoveDotTrimsAndDropsTrailingDots) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Ceny... ", "Ceny"}, {"A.b.", "A.b"}, {"...", ""}, {"", ""}, {"Bez", "Bez"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(xb::CallFunction("REMOVEDOT", {Value(in)}).AsText(), out) << in;
}

}  // namespace
}  // namespace qor::testing
