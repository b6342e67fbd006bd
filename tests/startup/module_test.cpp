// The module's identity and version, the menu position helpers, the
// information box, the window property in the registry, the mail settings
// and the starter's copy of the user.
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "startup/module.h"
#include "startup/program_fixture.h"
#include "startup/starter.h"
#include "users/session_user.h"
#include "xbase/contexts.h"
#include "xbase/memvar.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }

using ModuleTest = ProgramTest;

TEST_F(ModuleTest, IdentityAndVersionTexts) {
  InChild([&] {
    RecordDialogs();
    EXPECT_EQ(Call("TCFGNS").AsText(), "");
    EXPECT_EQ(Call("TCFGNS", {Value("Qor")}).AsText(), "Qor");
    EXPECT_EQ(Call("TCFGNS", {Value(5)}).AsText(), "Qor");  // another type changes nothing
    Call("TCFGNSSS", {Value("Administracja")});
    EXPECT_EQ(Call("GETMODV").AsText(), "");
    EXPECT_EQ(Call("SETMODVE", {Value("12.750")}).AsText(), "");
    EXPECT_EQ(Call("GETMODV").AsText(), "12.750");  // no point without an internal number
    Call("SETMODVI", {Value("0001")});
    EXPECT_EQ(Call("GETMODV").AsText(), "12.750.0001");
    EXPECT_EQ(Call("QCFGVERTXT").AsText(), "wersja 12.750.0001");
    EXPECT_EQ(Call("TCFGLIBINTERNAL", {Value("x")}).AsText(), "615.005");
    Call("QCFGINFO");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0],
              "Moduł: Administracja;──────────────────────────────;wersja 12.750.0001;Wersja bibliotek (Qor): "
              ";Wersja bibliotek (Zelt): 615.005 11.03.23 09:05");
    EXPECT_EQ(Call("SETMODVE", {Value()}).AsText(), "12.750");  // NIL clears it
    EXPECT_TRUE(Call("GETMODVE").IsNil());
    EXPECT_EQ(Call("GETMODV").AsText(), ".0001");
    // The banner draws for its two codes only.
    Call("QORLABEL", {Value("XYZ")});
    EXPECT_FALSE(term->Contains("▓"));
    Call("QORLABEL", {Value("QorKPR")});
    EXPECT_TRUE(term->Contains("▓"));
    EXPECT_EQ(term->Line(5).find("▒"), std::string::npos);
    EXPECT_EQ(term->Span(6, 14, 1), "▒");
  });
}

TEST_F(ModuleTest, MenuPositionAndTheInformationBox) {
  Value row(0), col(0);
  xb::ArgList a;
  a.AddRef(&row);
  a.AddRef(&col);
  a.Add(Value(-1));
  xb::Args av = a.View();
  xb::CallFunction("MENUDATA", av);
  EXPECT_EQ(row.AsNumber(), 3);
  EXPECT_EQ(col.AsNumber(), 2);
  xb::ArgList b;
  b.AddRef(&row);
  b.AddRef(&col);
  b.Add(Value(1));
  xb::Args bv = b.View();
  xb::CallFunction("MENUDATA", bv);
  EXPECT_EQ(row.AsNumber(), 5);
  EXPECT_EQ(col.AsNumber(), 12);
  // Twenty items do not fit from row 5; the NIL counts in the height only.
  row = Value(5);
  col = Value(78);
  Value items = Value::NewArray();
  for (int i = 0; i < 19; ++i) items.AsArray()->items.push_back(Value("abc"));
  items.AsArray()->items.push_back(Value());
  xb::ArgList c;
  c.AddRef(&row);
  c.AddRef(&col);
  c.Add(items);
  xb::Args cv = c.View();
  xb::CallFunction("CHECKMENUPOS", cv);
  EXPECT_EQ(row.AsNumber(), 24 - 23);
  EXPECT_EQ(col.AsNumber(), 79 - 6);

  Value box = Call("INFO", {Value::FromItems({Value("  lewy "), Value("prawy"), Value(xb::Cp852("środek"))}), Value(10), Value(2),
                            Value(10), Value(2)});
  EXPECT_EQ(term->Span(2, 10, 12), "┌──────────┐");
  EXPECT_EQ(term->Span(3, 10, 12), "│lewy      │");
  EXPECT_EQ(term->Span(5, 10, 12), "│środek    │");
  EXPECT_EQ(term->Span(6, 10, 12), "└──────────┘");
  ASSERT_EQ(box.Len(), 2u);
  EXPECT_TRUE(box.At(1)->IsArray());
  Call("INFO", {Value::FromItems({Value("prawy")}), Value(40), Value(10), Value(10), Value(1)});
  EXPECT_EQ(term->Span(11, 40, 12), "│     prawy│");
  Call("INFO", {Value::FromItems({Value(xb::Cp852("pół"))}), Value(40), Value(15), Value(10), Value("x")});
  EXPECT_EQ(term->Span(16, 40, 12), "│   pół    │");
  Value none = Call("INFO", {Value::NewArray(), Value(0), Value(0), Value(10)});
  EXPECT_TRUE(none.At(1)->IsNil() && none.At(2)->IsNil());
}

TEST_F(ModuleTest, WindowPropertyKeepsWhatWasStoredAndIgnoresABrokenFont) {
  InChild([&] {
    const std::string key = "HKLM\\SOFTWARE\\ZIREZER\\WINDOWS";
    EXPECT_TRUE(Call("GETWINPROPERTY").IsNil());  // nothing stored yet
    Call("TCFGNSS", {Value("Qor Adm ")});
    plat::RegWrite(key, "Qor Adm ", Value("A7 N2 12N2 34C5 ArialN2 18N1 9N3 700N1 1"));
    Value got = Call("GETWINPROPERTY");
    ASSERT_TRUE(got.IsArray());
    EXPECT_EQ(got.At(3)->AsText(), "Arial");
    EXPECT_TRUE(Call("SETWINPROPERTY").AsLogical());
    EXPECT_EQ(Reg(key, "Qor Adm "), "A7 N2 12N2 34C5 ArialN2 18N1 9N3 700N1 1");
    // A font whose height is not a number is not taken; the position is.
    plat::RegWrite(key, "INNE", Value("A7 N1 5N1 6C4 ZlyyC1 xN1 9N3 700N1 1"));
    Call("GETWINPROPERTY", {Value("INNE")});
    Call("SETWINPROPERTY", {Value("INNE")});
    EXPECT_EQ(Reg(key, "INNE"), "A7 N1 5N1 6C5 ArialN2 18N1 9N3 700N1 1");
  });
}

// Each register window restores and saves a property of its own, without
// touching its screen; the program's stays as it was.
TEST_F(ModuleTest, EachRegisterWindowKeepsItsOwnWindowProperty) {
  InChild([&] {
    const std::string key = "HKLM\\SOFTWARE\\ZIREZER\\WINDOWS";
    plat::RegWrite(key, "Okno A", Value("A7 N2 40N2 30C5 ArialN2 18N1 9N3 700N1 1"));
    plat::RegWrite(key, "Okno B", Value("A7 N1 5N1 6C7 CourierN2 14N1 7N3 400N1 0"));
    std::string screen_after;
    auto window = [&](const char* title) {
      return [&, title] {
        WriteAt(2, 2, title, 0x07);
        EXPECT_TRUE(Call("GETWINPROPERTY", {Value(title)}).IsArray());
        screen_after = term->Line(2);
        xb::ctx::RequestFront(0);
        xb::ctx::SwitchPoint();
        EXPECT_TRUE(Call("SETWINPROPERTY", {Value(title)}).AsLogical());
      };
    };
    const int a = xb::ctx::Start("Okno A", window("Okno A"));
    xb::ctx::SwitchPoint();
    EXPECT_EQ(screen_after.substr(0, 8), "  Okno A");  // not cleared
    const int b = xb::ctx::Start("Okno B", window("Okno B"));
    xb::ctx::SwitchPoint();
    // Saved in turn after the other restored its own.
    xb::ctx::RequestFront(a);
    xb::ctx::SwitchPoint();
    xb::ctx::RequestFront(b);
    xb::ctx::SwitchPoint();
    EXPECT_TRUE(xb::ctx::Windows().empty());
    EXPECT_EQ(Reg(key, "Okno A"), "A7 N2 40N2 30C5 ArialN2 18N1 9N3 700N1 1");
    EXPECT_EQ(Reg(key, "Okno B"), "A7 N1 5N1 6C7 CourierN2 14N1 7N3 400N1 0");
    // The program's own is still the default.
    EXPECT_TRUE(Call("SETWINPROPERTY", {Value("Program")}).AsLogical());
    EXPECT_EQ(Reg(key, "Program"), "A7 N1 0N1 0C8 TerminalN2 16N1 8N3 400N1 0");
  });
}

TEST_F(ModuleTest, MailSettingsDefaultsStoredValuesAndScrambling) {
  InChild([&] {
    Value u = DefaultSessionUser();
    *u.At(kUserIdent) = Value("JAN");
    SetSessionUser(u);
    ReadMailParams();
    Value m = MailSettings();
    ASSERT_EQ(m.Len(), 9u);
    EXPECT_FALSE(m.At(1)->AsLogical());
    EXPECT_EQ(m.At(6)->AsNumber(), 25);
    EXPECT_TRUE(m.At(8)->AsLogical() && m.At(9)->AsLogical());
    // Stored: an active account of three elements; the rest stay defaults.
    plat::RegWrite("HKLM\\SOFTWARE\\ZIREZER\\MAIL", "JAN", Value("A3 LTC9 smtp.testC8 jan@test"));
    ReadMailParams();
    m = MailSettings();
    EXPECT_TRUE(m.At(1)->AsLogical());
    EXPECT_EQ(m.At(2)->AsText(), "smtp.test");
    EXPECT_EQ(m.At(6)->AsNumber(), 25);
    EXPECT_EQ(Call("SETPORT", {Value("587")}).AsNumber(), 25);  // a text is not a port
    EXPECT_EQ(Call("SETPORT", {Value(587)}).AsNumber(), 25);
    EXPECT_EQ(MailSettings().At(6)->AsNumber(), 587);
    std::string scrambled = Call("CODEPASSWD", {Value("tajne hasło serwera poczty")}).AsText();
    EXPECT_NE(scrambled, "tajne hasło serwera poczty");
    EXPECT_EQ(Call("CODEPASSWD", {Value(scrambled)}).AsText(), "tajne hasło serwera poczty");
    Call("SETPASSWORD", {Value(scrambled)});
    EXPECT_TRUE(Call("WRITEMAILPARAMS").AsLogical());
    ReadMailParams();
    EXPECT_EQ(MailSettings().At(4)->AsText(), scrambled);
    EXPECT_EQ(MailSettings().At(6)->AsNumber(), 587);
  });
}

TEST_F(ModuleTest, PasswordScramblingKeepsEveryTypedByteAndRefusesAForeignKey) {
  InChild([&] {
    std::string all;
    for (int c = 32; c <= 254; ++c) all.push_back(static_cast<char>(c));
    auto check = [&](const char* key_name) {
      std::string once = Call("CODEPASSWD", {Value(all)}).AsText();
      EXPECT_EQ(once.size(), all.size()) << key_name;
      for (unsigned char c : once) EXPECT_GE(c, 32) << key_name << ": a scrambled byte below a blank";
      EXPECT_TRUE(Call("CODEPASSWD", {Value(once)}).AsText() == all) << key_name << ": not given back";
      return once;
    };
    unsetenv("QORADM_MAIL_KEY");
    const std::string builtin = check("built-in key");
    // A single typed character no longer scrambles to a zero byte.
    EXPECT_NE(Call("CODEPASSWD", {Value("Q")}).AsText()[0], '\0');
    // A key of 20 bytes between 0x01 and 0x1F is taken...
    setenv("QORADM_MAIL_KEY", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14", 1);
    EXPECT_TRUE(check("own key") != builtin);
    // ...a key of other bytes or another length is refused: the built-in one stays.
    for (const char* bad : {"Qor#Adm$Poczta%2023!", "\x01\x02\x03"}) {
      setenv("QORADM_MAIL_KEY", bad, 1);
      EXPECT_TRUE(check("refused key") == builtin);
    }
    unsetenv("QORADM_MAIL_KEY");
  });
}

TEST_F(ModuleTest, StarterCopyOfTheUserAndTheKeySleep) {
  InChild([&] {
    EXPECT_EQ(Call("POZIOM_UPR", {Value(9)}).AsNumber(), 6);
    Value u = DefaultSessionUser();
    *u.At(kUserRights) = Value("012345");
    Call("SETUSERH", {u});
    EXPECT_EQ(Call("POZIOM_UPR", {Value(4)}).AsNumber(), 3);
    EXPECT_EQ(Call("POZIOM_UPR", {Value(9)}).AsNumber(), 6);
    EXPECT_EQ(Call("SETUSERH", {Value("x")}).At(kUserRights)->AsText(), "012345");
    term->Key('a').Pause(1).Key('b').Pause(5).Key('c');
    double before = xb::Now().seconds;
    Call("KBDSLEEP", {Value(3)});
    EXPECT_DOUBLE_EQ(xb::Now().seconds - before, 3);
    EXPECT_EQ(Inkey(0.0), 'c');  // 'a' and 'b' were taken and dropped
    EXPECT_TRUE(Call("VERIFYCLOSE").AsLogical());
    EXPECT_EQ(Call("VEXANOTIFIER", {Value(2)}).AsNumber(), 0);
  });
}

}  // namespace
}  // namespace qor::testing
