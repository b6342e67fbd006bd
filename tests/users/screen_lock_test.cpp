// The screen lock, the change of one's own password, the list of logged-in
// users and the look-ups by number.
#include "console/keys.h"
#include "console/screen.h"
#include "users/session_fixture.h"
#include "users/session_user.h"
#include "xbase/memvar.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;

using ScreenLockTest = SessionTest;

// Passes a script function's name and arguments to xb::CallFunction, so each function below is
// called as the script would call it.
Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }

TEST_F(ScreenLockTest, OnlyTheRightPasswordGivesTheScreenBackExactly) {
  InChild([&] {
    SetCurrentSystem(9);
    ASSERT_TRUE(HCheck(false, Value(), Value("JAN"), Value("tajne")));
    WriteAt(5, 10, "EKRAN PROGRAMU", 0x1E);
    WriteAt(24, 0, "dolny wiersz", 0x70);
    SetPos(7, 3);
    std::string before = term->Text(), attrs = term->AttrLine(5);
    std::string locked;
    // The callback runs once the queued input reaches it, so it captures the lock screen before
    // any key is read.
    term->Call([&] { locked = term->Text(); });
    term->Key(K_ESC);                                     // Esc does not leave
    term->Type("zle").Key(K_ENTER);                       // nor does a wrong password
    term->Type("tajne").Key(K_ENTER);
    // Pending() being 0 shows that the Esc and the wrong password were both read without the lock
    // ending. Only "tajne" ended it.
    EXPECT_TRUE(Call("HASLO0").AsLogical());
    EXPECT_EQ(term->Pending(), 0u);
    EXPECT_NE(locked.find("BLOKADA - JAN podaj hasło"), std::string::npos) << locked;
    EXPECT_EQ(locked.find("EKRAN PROGRAMU"), std::string::npos);
    EXPECT_EQ(term->Text(), before);
    EXPECT_EQ(term->AttrLine(5), attrs);
    EXPECT_EQ(Row(), 7);
    EXPECT_EQ(Col(), 3);

    // A user without a password cannot lock the screen.
    ASSERT_TRUE(HCheck(true, Value(), Value("EWA"), Value()));
    // Once EWA is logged in without a password, HASLO0 shows a single message and returns true.
    RecordDialogs();
    EXPECT_TRUE(Call("HASLO0").AsLogical());
    EXPECT_EQ(dialogs, std::vector<std::string>{"Nie możesz zablokować programu;ponieważ nie masz ustawionego hasła"});
    // With no password set, CHKPASSWD accepts any text and SPRHASLO returns true.
    EXPECT_TRUE(Call("CHKPASSWD", {Value("cokolwiek")}).AsLogical());
    EXPECT_TRUE(Call("SPRHASLO").AsLogical());
  });
}

TEST_F(ScreenLockTest, EscInTheLockNeverMatchesAZeroCheckValue) {
  InChild([&] {
    // The session user of a row holding 0: Esc in the box gives no text, so
    // the lock stays until the box is left with the check value's password.
    Value u = DefaultSessionUser();
    *u.At(kUserIdent) = Value("ZERO");
    *u.At(kUserNumber) = Value(" 3");
    *u.At(kUserHash) = Value(0);
    // The session user is set directly rather than through a login.
    SetSessionUser(u);
    term->Key(K_ESC).Key(K_ESC);
    // HASLO0 keeps asking past both Esc keys. It only stops when the scripted input runs out,
    // which raises ScriptExhausted.
    EXPECT_THROW(Call("HASLO0"), ScriptExhausted);
    // A nil text, which is what Esc gives, does not match a check value of 0.
    EXPECT_FALSE(Call("CHKPASSWD", {Value()}).AsLogical());
    term->Key(K_ESC);
    // After Esc, SPRHASLO returns false for this user.
    EXPECT_FALSE(Call("SPRHASLO").AsLogical());
  });
}

TEST_F(ScreenLockTest, OwnPasswordChange) {
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // each followed by Enter; "<esc>" is Esc
    std::string message;             // "" for none
    std::string password;            // the password afterwards
  };
  const Case cases[] = {
      {"changed", {"tajne", "nowe", "nowe"}, "JAN masz nowe hasło;;NIE ZAPOMNIJ !", "nowe"},
      {"wrong old", {"zle"}, "Nie jesteś uprawniony do zmiany hasła.", "tajne"},
      {"differ", {"tajne", "nowe", "inne"}, "JAN podałeś różne hasła,;nowe hasło nie zostało zapisane.", "tajne"},
      {"esc", {"tajne", "nowe", "<esc>"}, "", "tajne"},
      {"removed", {"tajne", "", ""}, "JAN masz nowe hasło;;NIE ZAPOMNIJ !", ""},
  };
  for (const Case& c : cases) {
    // The users table is rebuilt before each case, so a password saved in one case cannot affect
    // the next.
    MakeSessionUsers();
    InChild([&] {
      SetCurrentSystem(9);
      ASSERT_TRUE(HCheck(false, Value(), Value("JAN"), Value("tajne")));
      RecordDialogs();
      for (const std::string& t : c.typed) {
        if (t == "<esc>") {
          term->Key(K_ESC);
        } else {
          term->Type(t).Key(K_ENTER);
        }
      }
      // USTHASLO returns nil in every case. The outcome is read from the dialogs and from the
      // stored hash.
      EXPECT_TRUE(Call("USTHASLO").IsNil());
      EXPECT_EQ(dialogs.size(), c.message.empty() ? 0u : 1u) << c.name;
      if (!c.message.empty() && !dialogs.empty()) {
        EXPECT_EQ(dialogs[0], c.message) << c.name;
      }
      // The expected value hashes the final password with JAN's number " 1". The table field and
      // the session record must both hold it, including the hash of "" when the password is
      // removed.
      double hash = PasswordHash(Value(c.password), Value(" 1"));
      EXPECT_EQ(UsersField(kRowJan, "HASLO").AsNumber(), hash) << c.name;
      EXPECT_EQ(SessionUser().At(kUserHash)->AsNumber(), hash) << c.name;
      EXPECT_FALSE(OthersCanLock(kRowJan)) << c.name;  // the login's lock goes on
      EXPECT_TRUE(Call("CHKPASSWD", {Value(c.password)}).AsLogical()) << c.name;
    });
  }
}

TEST_F(ScreenLockTest, LoggedInUsersAreTheRowsOthersHoldAndTheProbeKeepsOurOwnLocks) {
  InChild([&] {
    SetCurrentSystem(9);
    ASSERT_TRUE(HCheck(false, Value(), Value("JAN"), Value("tajne")));  // our login holds JAN's row
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    xb::WorkArea* uz = wa.Area(wa.AreaOfAlias("UZ"));
    WhileHeldElsewhere(kRowAdmin, [&] {
      // Moving UZ to EWA's row, selecting area 9 and setting PRNTR gives the later checks state
      // that AKTUZ must leave as it was.
      uz->GoTo(kRowEwa);  // the caller works on EWA's row
      wa.Select(9);
      Value* prntr = &xb::DeclarePublic("PRNTR");
      *prntr = Value(5);
      // With true, AKTUZ returns the list without showing it. Its entries are the caller's row,
      // ADMIN (held by the other session) and JAN (held by our own login).
      Value list = Call("AKTUZ", {Value(true)});
      ASSERT_EQ(list.Len(), 3u);
      EXPECT_EQ(list.At(1)->At(2)->AsText(), "EWA     ");  // the caller's row first
      EXPECT_EQ(list.At(2)->At(2)->AsText(), "ADMIN   ");
      EXPECT_EQ(list.At(3)->At(2)->AsText(), "JAN     ");
      EXPECT_EQ(list.At(3)->At(3)->AsText(), "Kowalski            ");
      EXPECT_EQ(uz->RecNo(), kRowEwa);
      EXPECT_EQ(wa.Current(), 9);
      EXPECT_EQ(xb::FindVar("PRNTR")->AsNumber(), 5);
      EXPECT_FALSE(OthersCanLock(kRowJan));  // the login's lock was not given up
      // ZERO's row was locked only to probe it and is free again. JAN's login lock survives the
      // probe.
      EXPECT_TRUE(OthersCanLock(kRowZero));  // a probed row was let go

      std::string shown;
      // Called without an argument, AKTUZ shows the list. The callback snapshots it, and Esc
      // closes it.
      term->Call([&] { shown = term->Text(); }).Key(K_ESC);
      Call("AKTUZ");
      EXPECT_NE(shown.find("Lista zalogowanych użytkowników -  3"), std::string::npos) << shown;
      EXPECT_NE(shown.find(" 1 JAN      Kowalski             Administrator"), std::string::npos) << shown;
      EXPECT_NE(shown.find(" 0 ADMIN    Administrator"), std::string::npos) << shown;
    });
  });
}

TEST_F(ScreenLockTest, UsersByNumber) {
  MakeUsers({
      {"10", "DZIESIEC", "Dziesiąty", ""},
      {" 9", "DZIEWIEC", "Dziewiąty", ""},
      {" 4", "NIEAKT", "Nieaktywny", "", std::string(20, '6'), false},
  });
  InChild([&] {
    ASSERT_TRUE(OpenUser());
    xb::WorkArea* uz = xb::WorkAreas::Get().Area(3);
    // Record order starts with "10", yet H_LOAD returns the rows ordered " 4", " 9", "10".
    uz->SetControllingOrder(0);  // record order: "10" comes first
    Value all = Call("H_LOAD");
    ASSERT_EQ(all.Len(), 3u);
    EXPECT_EQ(all.At(1)->At(kUserNumber)->AsText(), " 4");
    EXPECT_EQ(all.At(2)->At(kUserNumber)->AsText(), " 9");
    EXPECT_EQ(all.At(3)->At(kUserNumber)->AsText(), "10");
    EXPECT_EQ(all.At(3)->At(kUserSpare)->AsNumber(), 6);
    EXPECT_EQ(Call("WEZ_UZYT", {Value(" 9")}).AsText(), "DZIEWIEC");
    EXPECT_EQ(xb::ToUtf8(Call("WEZ_UZYTN", {Value(" 4")}).AsText()), "Nieaktywny          ");
    // A number with no row gives an empty string.
    EXPECT_EQ(Call("WEZ_UZYT", {Value("77")}).AsText(), "");
    // The look-ups leave the controlling order at 0.
    EXPECT_EQ(uz->ControllingOrder(), 0);
  });
}

}  // namespace
}  // namespace qor::testing
