// The launcher's greeting and the session records in the registry.
#include <unistd.h>

#include <fstream>

#include "console/keys.h"
#include "platform/launcher_session.h"
#include "platform/registry.h"
#include "startup/launcher.h"
#include "startup/program_fixture.h"
#include "startup/starter.h"
#include "xbase/functions.h"

namespace qor::testing {
namespace {

using xb::Value;

class RegistryRecordsTest : public ProgramTest {
 protected:
  static bool Call(const char* name, std::initializer_list<Value> args) {
    return xb::CallFunction(name, args).AsLogical();
  }
};

TEST_F(RegistryRecordsTest, GreetingTakesTheFlagOnlyFromExactly27BytesWithTheMark) {
  struct Case {
    std::string input;
    std::string flag;
  };
  const Case cases[] = {
      {"WIN_VEXA_IF2026010509:15:30", "2026010509:15:30"},
      {"WIN_VEXA_IF2026010509:15:30 and more", "2026010509:15:30"},  // only 27 bytes are read
      {"WIN_VEXA_IF2026010509:15:3", ""},                            // 26 bytes
      {"WIN_VEXA_XX2026010509:15:30", ""},
      // A flag that would name another key or lock file is no launcher's.
      {"WIN_VEXA_IF202601\\USERS\\JAN", ""},
      {"WIN_VEXA_IF\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\", ""},
      {std::string("WIN_VEXA_IF2026010509:15\0\n0", 27), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    InChild([&] {
      StdinFrom(c.input);
      EXPECT_EQ(ReadMsgFromPrnt(), 0);
      EXPECT_EQ(InstanceFlag(), c.flag) << c.input;
      EXPECT_EQ(GreetingReceived(), !c.flag.empty());
      EXPECT_EQ(KeyZirezer(), "HKLM\\SOFTWARE\\ZIREZER\\SHELL" + c.flag + "\\");
    });
  }
  // A pipe, as the launcher gives it: written a little after the start.
  InChild([&] {
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    pid_t writer = fork();
    if (writer == 0) {
      usleep(100 * 1000);
      ssize_t n = write(fd[1], "WIN_VEXA_IF", 11);
      usleep(50 * 1000);
      n += write(fd[1], "2026010509:15:30", 16);
      _exit(n == 27 ? 0 : 1);
    }
    dup2(fd[0], STDIN_FILENO);
    close(fd[0]);
    close(fd[1]);
    EXPECT_EQ(ReadMsgFromPrnt(), 0);
    EXPECT_EQ(InstanceFlag(), "2026010509:15:30");
  });
}

TEST_F(RegistryRecordsTest, LoginRecordsComeAndGoWithTheirEmptiedKeys) {
  InChild([&] {
    RecordDialogs();
    SetLoggedTime();  // 10:05:07 on the test clock
    const std::string users = "HKLM\\SOFTWARE\\ZIREZER\\SHELL\\USERS";
    ASSERT_TRUE(Call("REGADDLOGGEDUSER", {Value("JAN"), Value(9)}));
    EXPECT_EQ(Reg(users + "\\JAN", "9-10:05:07"), "10:05:07");
    EXPECT_TRUE(Call("ISUSERLOGGED", {Value("JAN")}));
    EXPECT_FALSE(Call("ISUSERLOGGED", {Value("EWA")}));

    // Another module of the same user and another user.
    ASSERT_TRUE(Call("REGADDLOGGEDUSER", {Value("JAN"), Value(4)}));
    ASSERT_TRUE(Call("REGADDLOGGEDUSER", {Value("EWA"), Value(9)}));
    EXPECT_FALSE(Call("REGCLEARLOGGEDUSER", {Value("JAN"), Value()}));  // no system: nothing
    EXPECT_FALSE(Call("REGCLEARLOGGEDUSER", {Value("  "), Value(9)}));
    EXPECT_TRUE(Call("REGCLEARLOGGEDUSER", {Value("JAN"), Value(9)}));
    EXPECT_TRUE(RegKey(users + "\\JAN"));  // still holds the record of system 4
    EXPECT_TRUE(Call("REGCLEARLOGGEDUSER", {Value("JAN"), Value(4)}));
    EXPECT_FALSE(RegKey(users + "\\JAN"));
    EXPECT_TRUE(RegKey(users));
    EXPECT_FALSE(Call("REGCLEARLOGGEDUSER", {Value("JAN"), Value(4)}));  // gone already: no message
    EXPECT_TRUE(Call("REGCLEARLOGGEDUSER", {Value("EWA"), Value(9)}));
    // The last one out takes the USERS key and the session key with it.
    EXPECT_FALSE(RegKey("HKLM\\SOFTWARE\\ZIREZER\\SHELL"));
    EXPECT_TRUE(dialogs.empty());

    // The launcher's user record keeps the USERS key.
    ASSERT_TRUE(Call("REGADDUSER", {Value("{\" 7\"}")}));
    EXPECT_EQ(xb::CallFunction("REGREADUSER").AsText(), "{\" 7\"}");
    ASSERT_TRUE(Call("REGADDLOGGEDUSER", {Value("EWA"), Value(9)}));
    EXPECT_TRUE(Call("REGCLEARLOGGEDUSER", {Value("EWA"), Value(9)}));
    EXPECT_EQ(Reg(users, "DATA"), "{\" 7\"}");

    // Under a launcher's session the records go under its key.
    SetInstanceFlag(Value("2026010509:15:30"));
    ASSERT_TRUE(Call("REGADDLOGGEDUSER", {Value("EWA"), Value(9)}));
    EXPECT_EQ(Reg("HKLM\\SOFTWARE\\ZIREZER\\SHELL2026010509:15:30\\USERS\\EWA", "9-10:05:07"), "10:05:07");
    EXPECT_EQ(xb::CallFunction("REGREADUSER").AsText(), "");
  });
}

TEST_F(RegistryRecordsTest, SessionCleanUpKeepsTheCurrentSessionOnly) {
  InChild([&] {
    RecordDialogs();
    const std::string z = "HKLM\\SOFTWARE\\ZIREZER";
    for (const char* k : {"SHELL", "SHELL2026010509:15:30", "SHELL2026010411:00:00", "PRINTERS", "shell-x"})
      plat::RegWrite(z + "\\" + k, "X", Value(1));
    SetInstanceFlag(Value("2026010509:15:30"));
    Value removed = xb::CallFunction("WIN_REGCLEARVEXAKEY", {Value(z + "\\"), Value(InstanceFlag()), Value("SHELL")});
    EXPECT_EQ(removed.AsNumber(), 3);  // "SHELL", the other session and "shell-x"
    EXPECT_TRUE(RegKey(z + "\\SHELL2026010509:15:30"));
    EXPECT_TRUE(RegKey(z + "\\PRINTERS"));
    EXPECT_FALSE(RegKey(z + "\\SHELL"));
    EXPECT_FALSE(RegKey(z + "\\SHELL2026010411:00:00"));
  });
}

TEST_F(RegistryRecordsTest, KeysThatCannotBeOpenedForLackOfRightsAreNotReportedDeleted) {
  InChild([&] {
    RecordDialogs();
    CheckReg();
    const std::string z = "HKLM\\SOFTWARE\\ZIREZER\\";
    plat::RegWrite(z + "PRINTERS", "", Value("{}"));
    plat::RegWrite(z + "WINDOWS\\SUB", "", Value("x"));
    // Nothing there to delete is done.
    EXPECT_TRUE(Call("WIN_REGDELETEKEY", {Value(z + "BRAK\\")}));
    EXPECT_TRUE(Call("WIN_REGCLEARKEY", {Value("HKLM\\SOFTWARE\\NIEMA\\ZIREZER\\")}));
    EXPECT_TRUE(dialogs.empty());
    // A key with subkeys is not deleted as one key.
    EXPECT_FALSE(Call("WIN_REGDELETEKEY", {Value(z + "WINDOWS\\")}));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0],
              "Wystąpił błąd podczas próby zapisu do rejestru.;Proszę sprawdzić i ewentualnie skorygować "
              "uprawnienia;użytkownika do klucza:;HKLM\\Software\\ZIREZER\\");
    // The key, or its parent, closed to this user: a failure with the message.
    plat::DenyKeyForTest(z + "PRINTERS");
    EXPECT_FALSE(Call("WIN_REGCLEARKEY", {Value(z + "PRINTERS\\")}));
    plat::DenyKeyForTest("");
    plat::DenyKeyForTest(z);
    EXPECT_FALSE(Call("WIN_REGDELETEKEY", {Value(z + "PRINTERS\\")}));
    EXPECT_FALSE(Call("WIN_REGDELETEVALUE", {Value(z + "PRINTERS\\")}));
    EXPECT_FALSE(Call("REGADDPRINTERS", {Value("{}")}));
    plat::DenyKeyForTest("");
    EXPECT_EQ(dialogs.size(), 5u);
    EXPECT_TRUE(RegKey(z + "PRINTERS"));
    EXPECT_TRUE(Call("WIN_REGCLEARKEY", {Value(z + "PRINTERS\\")}));
    EXPECT_FALSE(RegKey(z + "PRINTERS"));
  });
}

TEST_F(RegistryRecordsTest, RegistryMessageNamesTheKeyByTheBitness) {
  InChild([&] {
    RecordDialogs();
    EXPECT_FALSE(Call("CHKREGRESULT", {Value(false)}));  // before the check: both keys
    EXPECT_TRUE(Call("CHKREGRESULT", {Value(true)}));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0],
              "Wystąpił błąd podczas próby zapisu do rejestru.;Proszę sprawdzić i ewentualnie skorygować "
              "uprawnienia;użytkownika do klucza:;HKLM\\Software\\ZIREZER\\ (dla systemów 32-bitowych) "
              "lub;HKCU\\Software\\Classes\\VirtualStore\\MACHINE\\Software\\Wow6432Node\\ZIREZER\\ (dla "
              "systemów 64-bitowych)");
    EXPECT_EQ(CheckReg(), sizeof(void*) == 8 ? 2 : GetArchOs());
    // Without a console the message goes to the exclamation hook.
    std::vector<std::string> boxes;
    Stand("MSGEXCLAMATION", [&](xb::Args& a) {
      boxes.push_back(a[1].AsText());
      return Value();
    });
    EXPECT_EQ(xb::CallFunction("SETENVIR", {Value(2)}).AsNumber(), 0);
    Call("CHKREGRESULT", {Value(false)});
    EXPECT_EQ(dialogs.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "B\xB3\xB9""d czyszczenia rejestru");  // Windows-1250
  });
}

TEST_F(RegistryRecordsTest, ADamagedRegistryFileIsNamedOnce) {
  InChild([&] {
    RecordDialogs();
    const std::string file = plat::RegistryFile();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    { std::ofstream(file, std::ios::binary) << "not a registry\n"; }
    SetLoggedTime();
    EXPECT_FALSE(Call("REGADDLOGGEDUSER", {Value("JAN"), Value(9)}));
    ASSERT_EQ(dialogs.size(), 1u);
    const std::string& text = dialogs[0];
    EXPECT_EQ(text.rfind("Wystąpił błąd podczas próby zapisu do rejestru.;", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - file.size() - 1), ";" + file);  // the file on a line of its own
    // Every later call fails on the same file: nothing more is said.
    EXPECT_FALSE(Call("REGADDLOGGEDUSER", {Value("JAN"), Value(4)}));
    EXPECT_FALSE(Call("REGCLEARLOGGEDUSER", {Value("JAN"), Value(9)}));
    EXPECT_FALSE(Call("CHKREGRESULT", {Value(false)}));
    EXPECT_EQ(dialogs.size(), 1u);
    // Repaired (here: gone), the registry works again; a failure of
    // another kind has its message again, naming no file.
    std::filesystem::remove(file);
    EXPECT_TRUE(Call("REGADDLOGGEDUSER", {Value("JAN"), Value(9)}));
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(Call("CHKREGRESULT", {Value(false)}));
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].find(file), std::string::npos);
  });
}

TEST_F(RegistryRecordsTest, TheLauncherWindowExistsOnlyWhileItsLauncherHoldsTheSession) {
  InChild([&] {
    StdinFrom("WIN_VEXA_IF2026010509:15:30");
    ASSERT_EQ(ReadMsgFromPrnt(), 0);
    EXPECT_FALSE(IsShell());  // a greeting, but no launcher holds its session
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t launcher = fork();
    if (launcher == 0) {
      char c = plat::HoldLauncherSession("2026010509:15:30") ? 'y' : 'n';
      ssize_t n = write(ready[1], &c, 1);
      n = read(done[0], &c, 1);  // until the test has looked
      _exit(n == 1 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_TRUE(IsShell());
    EXPECT_TRUE(xb::CallFunction("IS_SHELL").AsLogical());
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int st = 0;
    waitpid(launcher, &st, 0);
    EXPECT_FALSE(IsShell());  // the launcher ended

    // This process as the launcher: a fresh flag, its session key, its window.
    ASSERT_TRUE(SetShell());
    EXPECT_TRUE(IamShell());
    EXPECT_TRUE(IsShell());
    EXPECT_EQ(InstanceFlag(), "2026010510:05:07");
    EXPECT_EQ(Reg("HKLM\\SOFTWARE\\ZIREZER\\SHELL2026010510:05:07", "SHELL"), "1");
    ClearShell();
    EXPECT_FALSE(RegKey("HKLM\\SOFTWARE\\ZIREZER\\SHELL2026010510:05:07"));
    EXPECT_FALSE(plat::LauncherSessionAlive("2026010510:05:07"));
  });
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

TEST_F(RegistryRecordsTest, CleanUpDialogRemovesWhatIsTicked) {
  InChild([&] {
    const std::string z = "HKLM\\SOFTWARE\\ZIREZER\\";
    for (const char* k : {"PRINTERS", "SHELL", "SHELL2026010411:00:00", "SHELL2026010509:15:30", "WINDOWS", "MAIL"})
      plat::RegWrite(z + k, "X", xb::Value(1));
    SetInstanceFlag(xb::Value("2026010509:15:30"));
    // The form is the real dialog; the messages are recorded.
    const xb::FunctionEntry* real = xb::FindFunction("MYALERT");
    ASSERT_NE(real, nullptr);
    xb::NativeFunction real_fn = real->fn;
    Stand("MYALERT", [this, real_fn](xb::Args& a) {
      if (a[1].IsArray() && a[1].Len() > 0 && a[1].At(1)->IsObject()) return real_fn(a);
      dialogs.push_back(xb::ToUtf8(a[0].AsText()));
      return xb::Value(1);
    });
    std::string form;
    term->Call([&] { form = term->Text(); });
    // The first, second and fourth boxes, then OK.
    term->Key(' ').Key(xb::con::K_DOWN).Key(' ').Key(xb::con::K_DOWN).Key(xb::con::K_DOWN).Key(' ');
    term->Key(xb::con::K_DOWN).Key(xb::con::K_ENTER);
    xb::CallFunction("REGCLEAR");
    EXPECT_NE(form.find("Czyszczenie rejestru"), std::string::npos) << form;
    EXPECT_NE(form.find("Usunięcie informacji o pozycjach i wymiarach okien modułów"), std::string::npos) << form;
    EXPECT_EQ(dialogs, (std::vector<std::string>{
                           "Usunięto informacje o drukarkach.",
                           "Usunięto informacje o   2 niepoprawnie zakończonych sesjach Win VEXA.",
                           "Usunięto parametry poczty elektronicznej.",
                       }));
    EXPECT_FALSE(RegKey(z + "PRINTERS"));
    EXPECT_FALSE(RegKey(z + "SHELL"));
    EXPECT_TRUE(RegKey(z + "SHELL2026010509:15:30"));
    EXPECT_TRUE(RegKey(z + "WINDOWS"));
    EXPECT_FALSE(RegKey(z + "MAIL"));
    EXPECT_EQ(term->Pending(), 0u);
  });
}

}  // namespace
}  // namespace qor::testing
