// What the user register leaves on the screen around its commands, and the
// keys F3, F4 and F5 of its special functions.
#include <gtest/gtest.h>

#include "ui/dialog.h"
#include "users/user_register_fixture.h"

namespace qor::testing {
namespace {

class UserRegisterScreenTest : public UsersTest {
 protected:
  // Alt+F12 while the bar waits takes a picture of the screen.
  void SnapshotKey() {
    con::SetKey(con::K_ALT_F12, Value(xb::MakeNativeBlock([this](xb::Args&) {
      std::vector<std::string> rows;
      for (int r = 0; r <= con::MaxRow(); ++r) rows.push_back(term->Line(r));
      shots.push_back(rows);
      return Value();
    })));
  }
  void TearDown() override {
    con::SetKey(con::K_ALT_F12, Value());
    UsersTest::TearDown();
  }
  std::vector<std::vector<std::string>> shots;
};

TEST_F(UserRegisterScreenTest, SearchTakesItsMenuAndTextFieldOffTheScreen) {
  AddUsers({{" 0", "ADMIN", "Administrator", "\\ZQ\\"}, {" 1", "JAN", "Kowalski", "\\HOME\\JAN\\"},
            {" 2", "EWA", "Nowak", "\\HOME\\EWA\\"}});
  LogInAs(" 0");
  SnapshotKey();
  struct Case {
    const char* keys;  // after "S"
    const char* current;
  } cases[] = {
      {"{Enter}EWA{Enter}", "EWA"},            // found
      {"{Down}NIKT{Enter}", "ADMIN"},          // not found: the message, the record as it was
      {"{Down}{Down}{Esc}", "ADMIN"},          // Esc in the text field
      {"{Esc}", "ADMIN"},                      // Esc in the key menu
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    shots.clear();
    term->Key(con::K_ALT_F12);
    Type(std::string("S") + c.keys);
    term->Key(con::K_ALT_F12);
    Type("{Esc}");
    Run();
    ASSERT_EQ(shots.size(), 2u);
    // The title rows above the window and the window's bottom frame are as
    // they were before the search.
    for (int r : {0, 1, 2, 3, 4, 23}) EXPECT_EQ(shots[1][r], shots[0][r]) << "row " << r;
    EXPECT_EQ(Get("IDENT").substr(0, std::string(c.current).size()), c.current);
    Users().GoTop();
  }
  EXPECT_TRUE(Alerted("Nie znaleziono !"));
}

TEST_F(UserRegisterScreenTest, UpdateWritesItsHintOnACommandRowOfItsOwn) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN", "Kowalski", "\\HOME\\JAN\\"}});
  LogInAs(" 0");
  std::string command_row;
  xb::NativeFunction real = xb::FindFunction("MYALERT")->fn;
  stand.Put("MYALERT", [&, real](xb::Args& a) {
    if (command_row.empty()) command_row = term->Line(2);
    return real(a);
  });
  answers = {2, 2};  // "Rezygnacja" at the warning (the form is skipped), no installation
  Type("{Down}A{Esc}");
  Run();
  std::string want = " Esc- rezygnacja z aktualizacji";
  want.resize(80, ' ');
  EXPECT_EQ(command_row, want);
}

TEST_F(UserRegisterScreenTest, FunctionKeysRunTheSpecialFunctionsTheMenuNamesThemBy) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN", "", "", "stare"}});
  AddBranch(1, "CENTRALA");
  LogInAs(" 0");
  // F3: the password of the row (user 0 is not asked the old one); F5: the
  // data-set rights; F4: the module rights, left with Esc.
  typed = {Value("nowe"), Value("nowe")};
  term->Key(con::K_DOWN).Key(con::K_F3).Key(con::K_F5).Key(con::K_F4).Key(con::K_ESC).Key(con::K_ESC);
  Run();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Podaj NOWE hasło dla JAN", "Podaj NOWE hasło dla JAN w celu weryfikacji"}));
  EXPECT_TRUE(Alerted("JAN ma nowe hasło"));
  EXPECT_EQ(access_edits, 1);
  ASSERT_TRUE(Seek(" 1"));
  EXPECT_DOUBLE_EQ(Users().GetField(Users().FieldIndex("HASLO")).AsNumber(), Hash("nowe", " 1").AsNumber());
}

TEST_F(UserRegisterScreenTest, FunctionKeysOfferNoMoreThanTheUsersMenu) {
  AddUsers({{" 0", "ADMIN", "", "", "admin"}, {" 2", "KOWAL", "", "", "stare", "66666666266666666666"}});
  LogInAs(" 2");
  // A level-2 user's menu has the password change only: F4 and F5 do nothing.
  term->Key(con::K_F4).Key(con::K_F5).Key(con::K_ESC);
  Run();
  EXPECT_EQ(access_edits, 0);
  EXPECT_TRUE(alerts.empty()) << alerts[0];
  // The register takes its keys back when it ends.
  EXPECT_TRUE(con::GetKeyBlock(con::K_F3).IsNil());
}

TEST_F(UserRegisterScreenTest, OwnPasswordSetInTheRegisterLocksTheScreenWithIt) {
  AddUsers({{" 0", "ADMIN"}, {" 2", "KOWAL", "", "", "stare", "66666666266666666666"}});
  struct Step {
    const char* name;
    const char* login;  // "" for none: user 0 without a password works
    std::deque<Value> typed;  // the register's boxes, then the screen lock's
    const char* message;
    const char* lock_prompt;
  };
  // User 0 secures the package on the own row; then user 2 logs in and
  // changes the own password. Each time the screen lock refuses a wrong
  // password and the old one, and lets the user back with the new one.
  const Step steps[] = {
      {"user 0", "", {Value("admin"), Value("admin"), Value("zle"), Value(), Value("admin")}, "ADMIN ma nowe hasło",
       "BLOKADA - ADMIN podaj hasło"},
      {"user 2", " 2", {Value("stare"), Value("nowe"), Value("nowe"), Value("stare"), Value(), Value("nowe")},
       "KOWAL ma nowe hasło", "BLOKADA - KOWAL podaj hasło"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (*s.login) {
      LogInAs(s.login);
      term->Key(con::K_DOWN);
    }
    boxes.clear();
    alerts.clear();
    typed = s.typed;
    term->Key(con::K_F3).Key(con::K_ESC);
    Run();
    ASSERT_TRUE(Alerted(s.message));
    const size_t set = boxes.size();
    EXPECT_TRUE(xb::CallFunction("HASLO0", {}).AsLogical());
    EXPECT_FALSE(Alerted("Nie możesz zablokować programu;ponieważ nie masz ustawionego hasła"));
    EXPECT_EQ(std::vector<std::string>(boxes.begin() + static_cast<long>(set), boxes.end()),
              std::vector<std::string>(3, s.lock_prompt));
    EXPECT_TRUE(typed.empty());
  }
}

TEST_F(UserRegisterScreenTest, DataSetRightsAskedForWithoutABranchSayWhy) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN"}});
  LogInAs(" 0");
  // The tables are there but hold no branch: "3" of the F-spec menu.
  Type("{Down}F3{Esc}{Esc}");
  Run();
  EXPECT_EQ(alerts, std::vector<std::string>{"Brak zdefiniowanych oddziałów."});
  EXPECT_EQ(access_edits, 0);
  // A fresh installation: no branch table yet; F5.
  for (const auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL")) {
    std::string name = xb::Upper(e.path().filename().string());
    if (name.rfind("SETGROUP", 0) == 0 || name.rfind("SETHEADS", 0) == 0) std::filesystem::remove(e.path());
  }
  alerts.clear();
  term->Key(con::K_DOWN).Key(con::K_F5).Key(con::K_ESC);
  Run();
  EXPECT_EQ(alerts, std::vector<std::string>{"Brak zdefiniowanych oddziałów."});
  EXPECT_EQ(access_edits, 0);
  EXPECT_TRUE(Users().LockedRecords().empty());
}

TEST_F(UserRegisterScreenTest, ReadOnlyModuleRightsKeepEachNameApartFromItsLevel) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN", "", "", "", "06666666666666666666"}});
  // The real dialog on the screen.
  stand.Put("MYALERT", [](xb::Args& a) { return MyAlert(a); });
  // Another session holds JAN's row.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(11);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\UZYTK.DBF", "OTHER", true, false));
  ASSERT_TRUE(wa.CurrentArea()->LockRecord(2, false));
  wa.Select(3);
  ASSERT_TRUE(Seek(" 1"));
  std::string shown;
  term->Pause(5).Call([&] { shown = term->Text(); }).Key(con::K_ESC);
  xb::CallFunction("FUNUPR", {});
  EXPECT_EQ(term->Pending(), 0u);
  for (const char* row : {"Sprzedaż           zerowy", "Księga podatkowa     BRAK", "Archiwacja Rozr.     BRAK",
                          "Administrator        BRAK"})
    EXPECT_NE(shown.find(row), std::string::npos) << row << "\n" << shown;
  wa.Close(11);
}

}  // namespace
}  // namespace qor::testing
