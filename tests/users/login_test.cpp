// The login dialog: the identifier form, the password box, the
// LoggedInLock and LAST_ID.CFG, the launcher session's shortcut, five
// failed attempts; HADMI and the password box itself.
#include <sys/wait.h>
#include <unistd.h>

#include "console/keys.h"
#include "startup/launcher.h"
#include "users/session_fixture.h"
#include "users/session_user.h"
#include "xbase/runtime.h"
#include "xbase/settings.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;

using LoginTest = SessionTest;

TEST_F(LoginTest, ALoginHoldsTheUsersRowAndANewOneLetsTheOldRowGoOnlyOnceItHoldsItsOwn) {
  InChild([&] {
    SetCurrentSystem(9);
    std::string form;
    Snap(&form);
    term->Type("JAN").Key(K_ENTER).Type("tajne").Key(K_ENTER);
    ASSERT_TRUE(HCheck(false, Value(), Value(), Value()));
    EXPECT_NE(form.find("Podaj identyfikator użytkownika"), std::string::npos);
    EXPECT_NE(form.find("Aktualna data: 2026.01.05"), std::string::npos);
    EXPECT_EQ(UserIdent(), "JAN");
    EXPECT_EQ(SessionUser().At(kUserRecord)->AsNumber(), kRowJan);
    EXPECT_EQ(SessionUser().At(kUserSpare)->AsNumber(), 6);
    EXPECT_EQ(ReadFile(Work("LAST_ID.CFG")), "JAN");
    EXPECT_EQ(UsersField(kRowJan, "NRMOD").AsNumber(), 9);
    EXPECT_FALSE(OthersCanLock(kRowJan));

    // A failed login of another user leaves the first one's row held.
    term->Type("EWA").Key(K_ENTER).Key(K_ENTER);  // no right: the message
    term->Key(K_ESC);                             // then Esc in the next form
    EXPECT_FALSE(HCheck(false, Value(), Value(), Value()));
    EXPECT_EQ(UserIdent(), "JAN");
    EXPECT_FALSE(OthersCanLock(kRowJan));

    // A successful one takes the new row first, then lets the old one go.
    term->Type("EWA").Key(K_ENTER);
    ASSERT_TRUE(HCheck(true, Value(4), Value(), Value()));  // rights not checked
    EXPECT_EQ(UserIdent(), "EWA");
    EXPECT_EQ(UsersField(kRowEwa, "NRMOD").AsNumber(), 4);
    EXPECT_FALSE(OthersCanLock(kRowEwa));
    EXPECT_TRUE(OthersCanLock(kRowJan));
    EXPECT_EQ(ReadFile(Work("LAST_ID.CFG")), "EWA");
    EXPECT_EQ(term->Pending(), 0u);
  });
}

TEST_F(LoginTest, RefusedAttemptsAndTheirMessages) {
  InChild([&] {
    SetCurrentSystem(9);
    std::string no_right, wrong, form_again;
    // A user without the right to the module.
    term->Type("EWA").Key(K_ENTER);
    Snap(&no_right);
    term->Key(K_ENTER);
    // Esc in the password box of a row whose check value is 0.
    term->Type("ZERO").Key(K_ENTER).Key(K_ESC);
    Snap(&wrong);
    term->Key(K_ESC);  // "Nie": another attempt
    Snap(&form_again);
    term->Key(K_ESC);
    EXPECT_FALSE(HCheck(false, Value(), Value(), Value()));
    EXPECT_NE(no_right.find("Użytkownik nr:2, Nowak (EWA)"), std::string::npos) << no_right;
    EXPECT_NE(no_right.find("BRAK UPRAWNIEŃ"), std::string::npos) << no_right;
    EXPECT_NE(wrong.find("Podałeś błędne dane !"), std::string::npos) << wrong;
    EXPECT_NE(form_again.find("ZERO"), std::string::npos) << form_again;  // the identifier typed is the default
    EXPECT_EQ(UserStr(), " 0");  // still the record from the start
    EXPECT_EQ(UserIdent(), "");
    EXPECT_EQ(term->Tones(), 2);
    EXPECT_TRUE(OthersCanLock(kRowZero));
    EXPECT_FALSE(std::filesystem::exists(Work("LAST_ID.CFG")));

    // An unknown identifier asks no password; "Tak" gives up.
    term->Type("NIKT").Key(K_ENTER);
    term->Key(K_RIGHT).Key(K_ENTER);
    EXPECT_FALSE(HCheck(false, Value(), Value(), Value()));
    // Given identifier and password that do not match: false at once, no
    // question; an identifier matching only in letter case is unknown.
    EXPECT_FALSE(HCheck(false, Value(), Value("JAN"), Value("zle")));
    EXPECT_FALSE(HCheck(false, Value(), Value("jan"), Value("tajne")));
    EXPECT_TRUE(HCheck(false, Value(), Value("JAN"), Value("tajne")));
    EXPECT_EQ(term->Pending(), 0u);
  });
}

TEST_F(LoginTest, AUserWhoseRowAnotherSessionHoldsIsRefused) {
  InChild([&] {
    SetCurrentSystem(9);
    std::vector<std::string> boxes;
    Stand("MSGEXCLAMATION", [&](xb::Args& a) {
      boxes.push_back(a[0].AsText());
      return Value();
    });
    WhileHeldElsewhere(kRowJan, [&] {
      std::string message;
      // The lock is waited for with a countdown that swallows keys: the
      // message's Enter comes after it.
      term->Type("JAN").Key(K_ENTER).Type("tajne").Key(K_ENTER).Pause(100);
      Snap(&message);
      term->Key(K_ENTER).Key(K_ESC);
      EXPECT_FALSE(HCheck(false, Value(), Value(), Value()));
      EXPECT_NE(message.find("Błąd podczas logowania. Prawdopodobnie użytkownik już pracuje."), std::string::npos)
          << message;
      // With the identifier given: the exclamation hook, no message, false.
      EXPECT_FALSE(HCheck(false, Value(), Value("JAN"), Value("tajne")));
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], "Prawdopodobnie u\xBFytkownik ju\xBF pracuje.");  // Windows-1250
      EXPECT_EQ(UserStr(), " 0");
      EXPECT_EQ(term->Pending(), 0u);
    });
  });
}

TEST_F(LoginTest, ALoginRecordOfTheUserSkipsTheLockOnlyWithinALaunchersSession) {
  // A direct start: a record under the plain session key is no reason to
  // let the user in without the lock (it would let him in twice).
  InChild([&] {
    SetCurrentSystem(9);
    plat::RegWrite("HKLM\\SOFTWARE\\ZIREZER\\SHELL\\USERS\\JAN", "9-09:00:00", Value("09:00:00"));
    ASSERT_TRUE(HCheck(false, Value(), Value("JAN"), Value("tajne")));
    EXPECT_FALSE(OthersCanLock(kRowJan));
    EXPECT_EQ(ReadFile(Work("LAST_ID.CFG")), "JAN");
  });
  // Started by a launcher whose session records the user already.
  InChild([&] {
    SetCurrentSystem(9);
    StdinFrom("WIN_VEXA_IF2026010509:15:30");
    ASSERT_EQ(ReadMsgFromPrnt(), 0);
    plat::RegWrite("HKLM\\SOFTWARE\\ZIREZER\\SHELL2026010509:15:30\\USERS\\JAN", "4-09:00:00", Value("09:00:00"));
    ASSERT_TRUE(HCheck(false, Value(7), Value("JAN"), Value("tajne")));
    EXPECT_EQ(UserIdent(), "JAN");
    EXPECT_TRUE(OthersCanLock(kRowJan));
    EXPECT_EQ(UsersField(kRowJan, "NRMOD").AsNumber(), 9);  // untouched since the first run
    EXPECT_EQ(ReadFile(Work("LAST_ID.CFG")), "JAN");
  });
}

TEST_F(LoginTest, TheFifthFailedAttemptEndsTheProgramWithTheWarning) {
  InChild([&] {
    SetCurrentSystem(9);
    std::string warning;
    Stand("TONE", [&](xb::Args&) {
      if (term->Contains("U W A G A")) warning = term->Text();
      return Value();
    });
    for (int i = 0; i < 5; ++i) term->Type("NIKT").Key(K_ENTER).Key(K_ESC);
    bool returned = false;
    int code = xb::RunProgram([&] {
      HCheck(false, Value(), Value(), Value());
      returned = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(returned);
    EXPECT_EQ(warning.substr(0, warning.find('\n', 1) + 1),
              "\nU W A G A !!! - Próba uruchomienia programu przez osobę nieupoważnioną\n");
    EXPECT_EQ(term->Pending(), 0u);  // no sixth form was shown
    EXPECT_EQ(term->Text().find_first_not_of('\n'), std::string::npos);  // cleared
  });
}

TEST_F(LoginTest, TheIdentifierDefaultComesFromLastIdCutToEightCharacters) {
  InChild([&] {
    SetCurrentSystem(9);
    { std::ofstream(Work("LAST_ID.CFG"), std::ios::binary) << "ABCDEFGHIJ\x1A"; }
    std::string form;
    Snap(&form);
    term->Key(K_ESC);
    EXPECT_FALSE(HCheck(false, Value(), Value(), Value()));
    EXPECT_NE(form.find("ABCDEFGH"), std::string::npos) << form;
    EXPECT_EQ(form.find("ABCDEFGHI"), std::string::npos) << form;
  });
}

TEST_F(LoginTest, UserZeroWithoutAPasswordIsTheAdministrator) {
  InChild([&] {
    EXPECT_TRUE(HAdmi());  // user 0 has a password
    EXPECT_EQ(UserIdent(), "");
    EXPECT_EQ(xb::WorkAreas::Get().AreaOfAlias("UZ"), 0);  // closed again
  });
  MakeUsers({{" 0", "ADMIN", "Administrator", "", "66666666066666666666", true, std::string(26, '0')}});
  InChild([&] {
    xb::WorkAreas::Get().Select(7);
    EXPECT_FALSE(HAdmi());
    Value u = SessionUser();
    EXPECT_EQ(u.At(kUserIdent)->AsText(), "ADMIN");
    EXPECT_EQ(u.At(kUserSpare)->AsNumber(), 5);
    EXPECT_EQ(u.At(kUserPrintRights)->AsText(), std::string(26, '1'));
    EXPECT_EQ(xb::WorkAreas::Get().Current(), 7);
  });
}

TEST_F(LoginTest, PasswordBoxKeepsTypedBlanksBehindAndTrimsTheResult) {
  struct Case {
    std::vector<int> keys;
    Value result;
  };
  const std::vector<Case> cases = {
      {{'a', ' ', 'b', K_ENTER}, Value("ab")},
      {{'a', ' ', 'b', K_BS, K_ENTER}, Value("ab")},
      {{'a', 'b', K_BS, K_BS, K_BS, 'c', K_ENTER}, Value("c")},
      {{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'x', 'y', K_ENTER}, Value("1234567890x")},
      {{'a', K_DEL, K_F1, K_ESC}, Value()},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) term->Key(k);
    Value r = xb::CallFunction("H_GETBOXED", {Value("JAN podaj hasło"), Value(), Value("_PASSCHECK")});
    EXPECT_TRUE(r.ExactlyEquals(c.result)) << r.AsText();
    EXPECT_EQ(term->Pending(), 0u);
  }
  std::string box;
  term->Key('x');
  Snap(&box);
  term->Key(K_ENTER);
  xb::CallFunction("H_GETBOXED", {Value(xb::Cp852("JAN podaj hasło")), Value(), Value("_PASSCHECK"), Value(4)});
  EXPECT_NE(box.find("JAN podaj hasło"), std::string::npos);
  EXPECT_NE(box.find("*"), std::string::npos);
  EXPECT_EQ(box.find("x"), std::string::npos);
}

}  // namespace
}  // namespace qor::testing
