// The session record, the systems list, the rights queries and the password
// check value.
#include <gtest/gtest.h>

#include "users/session_user.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Value;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }

// Installs a session user with these rights for the test, then the default again.
class SessionUserTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetSessionUser(DefaultSessionUser());
    SetCurrentSystem(0);
  }
  static void Rights(const std::string& rights, const std::string& print = std::string(26, '1')) {
    Value u = DefaultSessionUser();
    *u.At(kUserRights) = Value(rights);
    *u.At(kUserPrintRights) = Value(print);
    SetSessionUser(u);
  }
};

TEST_F(SessionUserTest, TheRecordIsHandedOutItselfAndStartsWithoutRights) {
  Value u = Call("H_SETGET");
  ASSERT_TRUE(u.IsArray());
  ASSERT_EQ(u.Len(), 10u);
  EXPECT_EQ(u.At(1)->AsText(), " 0");
  EXPECT_EQ(u.At(5)->AsText(), std::string(25, '6'));
  EXPECT_EQ(u.At(9)->AsText(), std::string(26, '1'));
  EXPECT_TRUE(u.At(10)->AsLogical());
  *u.At(kUserIdent) = Value("ZMIENIONY");  // changed in place, as the start-up's help mode does
  EXPECT_EQ(Call("USER_IDENT").AsText(), "ZMIENIONY");
  Value other = Value::FromItems({Value(" 7"), Value("EWA"), Value("Nowak")});
  EXPECT_EQ(Call("H_SETGET", {other}).At(1)->AsText(), " 7");
  EXPECT_EQ(Call("USER_STR").AsText(), " 7");
  EXPECT_EQ(Call("USER_USER").AsText(), " 7");
  EXPECT_EQ(Call("USER_NAME").AsText(), "Nowak");
  EXPECT_EQ(Call("H_SETGET", {Value("not an array")}).At(1)->AsText(), " 7");
  EXPECT_EQ(Call("USER_RIGHT", {Value(6)}).AsLogical(), false);
}

TEST_F(SessionUserTest, SystemsListAndNames) {
  Value list = Call("SYSLIST");
  ASSERT_EQ(list.Len(), 15u);
  EXPECT_EQ(xb::ToUtf8(list.At(1)->At(1)->AsText()), "Sprzedaż");
  EXPECT_EQ(xb::ToUtf8(list.At(15)->At(1)->AsText()), "Administrator");
  EXPECT_EQ(list.At(15)->At(2)->AsNumber(), 9);
  EXPECT_EQ(xb::ToUtf8(Call("SYSNAME", {Value(14)}).AsText()), "Środki trwałe");
  EXPECT_EQ(Call("SYSNAME", {Value(10)}).AsText(), "");
  EXPECT_EQ(Call("SYSNAME", {Value(12)}).AsText(), "");
  EXPECT_EQ(Call("SYSNAME", {Value("9")}).AsText(), "");
  Call("USER_SYSTEM", {Value(9)});
  EXPECT_EQ(Call("SYSNAME").AsText(), "Administrator");
  EXPECT_EQ(Call("USER_SYSTEM", {Value("x")}).AsNumber(), 9);
}

TEST_F(SessionUserTest, RightsLevelsPerSystem) {
  struct Case {
    std::string rights;
    int system;
    int level;          // H_MODLEVEL of the system
    bool right3;        // USER_RIGHT(3) in that system
  };
  const Case cases[] = {
      {std::string(20, '6'), 9, 6, false},
      {"00000000000000000000", 9, 0, true},
      {"66666666366666666666", 9, 3, true},
      {"66666666466666666666", 9, 4, false},
      {"666666662", 9, 2, true},
      {"66666666", 9, 6, false},   // shorter than the system number
      {"66666666 ", 9, 6, false},  // a blank at the position
      {"66666666X", 9, 6, false},
      {"36", 1, 3, true},
  };
  for (const Case& c : cases) {
    Rights(c.rights);
    Call("USER_SYSTEM", {Value(c.system)});
    EXPECT_EQ(Call("H_MODLEVEL", {Value(c.system)}).AsNumber(), c.level) << c.rights;
    EXPECT_EQ(Call("USER_LEVEL").AsNumber(), c.level) << c.rights;
    EXPECT_EQ(Call("USER_RIGHT", {Value(3)}).AsLogical(), c.right3) << c.rights;
  }
  Rights("00000000000000000000");
  Call("USER_SYSTEM", {Value(9)});
  for (int n = 0; n <= 6; ++n) EXPECT_TRUE(Call("USER_RIGHT", {Value(n)}).AsLogical()) << n;
  EXPECT_EQ(Call("H_MODLEVEL", {Value(0)}).AsNumber(), 6);
  EXPECT_EQ(Call("H_MODLEVEL", {Value(-1)}).AsNumber(), 6);
  EXPECT_EQ(Call("H_MODLEVEL", {Value("9")}).AsNumber(), 6);
}

TEST_F(SessionUserTest, PrintRightsOfTheSystemAndOfItsDocuments) {
  std::string print(26, '0');
  print[5 - 1] = '1';        // printing in system 5
  print[5 + 13 - 1] = '1';   // printing the documents of system 5
  print[9 - 1] = 'T';        // anything but "1" forbids
  Rights(std::string(20, '0'), print);
  Call("USER_SYSTEM", {Value(5)});
  EXPECT_TRUE(Call("USER_WYDR").AsLogical());
  EXPECT_TRUE(Call("USER_EMI").AsLogical());
  Call("USER_SYSTEM", {Value(9)});
  EXPECT_FALSE(Call("USER_WYDR").AsLogical());
  EXPECT_FALSE(Call("USER_EMI").AsLogical());
  EXPECT_FALSE(Call("H_WYDLEVEL", {Value(27)}).AsLogical());
  Call("USER_SYSTEM", {Value(14)});  // position 27 lies past the string
  EXPECT_FALSE(Call("USER_EMI").AsLogical());
}

TEST_F(SessionUserTest, PasswordCheckValue) {
  auto hash = [](const Value& password, const char* number) {
    return Call("H_CHKSUM", {password, Value(number)}).AsNumber();
  };
  // Blanks pad the password to the fixed length: the empty password of user
  // " 0" sums (32 - 31) * i over 20 positions.
  EXPECT_EQ(hash(Value(""), " 0"), 210);
  EXPECT_EQ(hash(Value("AB"), " 0"), (65 - 31) * 1 + (66 - 31) * 2 + (210 - 1 - 2));
  EXPECT_EQ(hash(Value("AB"), " 1"), 2 * hash(Value("AB"), " 0"));
  EXPECT_NE(hash(Value("tajne"), " 1"), hash(Value("tajne"), " 2"));
  EXPECT_EQ(hash(Value("tajne"), "99"), 100 * hash(Value("tajne"), " 0"));
  // Every character of the longest password a box takes counts.
  EXPECT_NE(hash(Value("ABCDEFGHIJKLMNOPQRST"), " 3"), hash(Value("ABCDEFGHIJKLMNOPQRSU"), " 3"));
  // The largest value fits the 9 digits of UZ->HASLO.
  EXPECT_LT(hash(Value(std::string(20, '\xFE')), "99"), 1e9);
  EXPECT_EQ(hash(Value(), " 0"), 0);  // Esc in the box
  EXPECT_TRUE(NoPassword(hash(Value(""), " 5"), Value(" 5")));
  EXPECT_FALSE(NoPassword(hash(Value(""), " 5"), Value(" 6")));
}

}  // namespace
}  // namespace qor
