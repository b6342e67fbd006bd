// The launcher's children: started without a shell with their pipes,
// greeted, listed once, and dropped from the list when they end, however.
#include <signal.h>
#include <sys/wait.h>

#include "console/keys.h"
#include "platform/process.h"
#include "startup/launcher.h"
#include "startup/program_fixture.h"

namespace qor::testing {
namespace {

using xb::Value;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }

TEST(CommandLine, SplitLikeAWindowsProgramReadsIt) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"FK.EXE /X  a", {"FK.EXE", "/X", "a"}},
      {"\"C:\\Program Files\\FK.EXE\" \"a b\"c", {"C:\\Program Files\\FK.EXE", "a bc"}},
      {"prog \\\"q\\\" \"\"", {"prog", "\"q\"", ""}},
      {"  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::SplitCommandLine(c.line), c.args) << c.line;
}

using LauncherChildrenTest = ProgramTest;

TEST_F(LauncherChildrenTest, ChildrenAreGreetedListedOnceAndDroppedWhenTheyEnd) {
  InChild([&] {
    RecordDialogs();
    ASSERT_TRUE(SetShell());
    const std::string greet = "sh -c \"head -c 27 > greeting.txt; exec sleep 30\"";
    EXPECT_EQ(Call("CTRLRUNPRG", {Value(5), Value("MAG"), Value(greet)}).AsNumber(), 0);
    Value pid = Call("GETPROCHANDLER", {Value("MA")});
    ASSERT_TRUE(pid.IsNumber());
    EXPECT_EQ(Call("CTRLRUNPRG", {Value(5), Value("MAG"), Value(greet)}).AsNumber(), 1);
    // A menu-script item: module 2, ident "ZAK", command line element 7.
    Value item = Value::NewArray(11);
    *item.At(2) = Value(2);
    *item.At(7) = Value("sleep 30");
    *item.At(11) = Value("ZAK");
    EXPECT_EQ(Call("SETPROGRAM", {item}).AsNumber(), 0);
    EXPECT_EQ(Call("SETPROGRAM", {item}).AsNumber(), 1);
    Value names = Value::NewArray();
    xb::ArgList al;
    al.AddRef(&names);
    xb::Args av = al.View();
    EXPECT_EQ(xb::CallFunction("INITLISTACTIVE", av).AsText(), "Magazyny;Zakup");
    EXPECT_EQ(names.Len(), 2u);
    Value mods = Call("GETACTIVEMODS", {Value::FromItems({Value::FromItems(
                                           {Value("Zakup"), Value(), Value(), Value("ZAK")})})});
    ASSERT_EQ(mods.Len(), 2u);
    EXPECT_EQ(mods.At(1)->At(1)->AsText(), "???");
    EXPECT_EQ(mods.At(1)->At(5)->AsText(), "produkcja_2.bmp");
    EXPECT_EQ(mods.At(2)->At(1)->AsText(), "Zakup");

    // The greeting reached the child.
    for (int i = 0; i < 200 && ReadFile(Work("greeting.txt")).size() < 27; ++i) usleep(10 * 1000);
    EXPECT_EQ(ReadFile(Work("greeting.txt")), "WIN_VEXA_IF" + InstanceFlag());

    // Killed (an exit that is not 0): it still leaves the list.
    kill(static_cast<pid_t>(pid.AsNumber()), SIGTERM);
    for (int i = 0; i < 200 && Call("ISACTIVEWINDOW").AsText() != "Zakup"; ++i) usleep(10 * 1000);
    EXPECT_EQ(Call("ISACTIVEWINDOW").AsText(), "Zakup");
    EXPECT_EQ(Call("CTRLRUNPRG", {Value(5), Value("MAG"), Value("true")}).AsNumber(), 0);
    term->Key('k');
    EXPECT_EQ(Call("SHELLINKEY").AsNumber(), 'k');

    // No shell reads the command line: ";" is a character of an argument.
    EXPECT_EQ(Call("CTRLRUNPRG", {Value(8), Value("T"), Value("touch x;touch y")}).AsNumber(), 0);
    for (int i = 0; i < 200 && !std::filesystem::exists(Work("y")); ++i) usleep(10 * 1000);
    EXPECT_TRUE(std::filesystem::exists(Work("x;touch")));
    EXPECT_FALSE(std::filesystem::exists(Work("x")));

    // A program that cannot be started.
    *item.At(2) = Value(13);
    *item.At(7) = Value("\\ZQ\\BRAK.EXE /A");
    *item.At(11) = Value("PRO");
    EXPECT_EQ(Call("SETPROGRAM", {item}).AsNumber(), 2);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0], "Moduł: Zakup(sleep) jest już uruchomiony.");
    EXPECT_EQ(dialogs[1], "Błąd wywołania programu: Produkcja(\\ZQ\\BRAK.EXE)");
    // A program path that would leave the root is not run, though the program exists there.
    EXPECT_EQ(Call("CTRLRUNPRG", {Value(9), Value("U"),
                                  Value("../../../../../../../../../../../../../../bin/touch escaped")})
                  .AsNumber(),
              2);
    usleep(50 * 1000);
    EXPECT_FALSE(std::filesystem::exists(Work("escaped")));
    Call("DISPMOD");
    EXPECT_EQ(dialogs.back().rfind("Otwarte moduły:;", 0), 0u) << dialogs.back();

    // The rest end with the launcher's test.
    Value zak = Call("GETPROCHANDLER", {Value("ZAK")});
    if (zak.IsNumber()) kill(static_cast<pid_t>(zak.AsNumber()), SIGKILL);
    ClearShell();
  });
}

// A menu item's program is waited for until it ends, whatever it writes
// on its pipes meanwhile; stopped, it is listed and its item continues it
// (no second copy); a program that cannot be started is said.
TEST_F(LauncherChildrenTest, AnItemsProgramIsWaitedForUntilItEndsOrStops) {
  InChild([&] {
    RecordDialogs();
    ASSERT_TRUE(SetShell());
    auto item = [](const std::string& command, const char* ident) {
      Value it = Value::NewArray(11);
      *it.At(1) = Value(2);
      *it.At(2) = Value(5);
      *it.At(7) = Value(command);
      *it.At(11) = Value(ident);
      return it;
    };
    // More than a pipe holds, on both pipes, then the end.
    const std::string talk = "sh -c \"head -c 27 > greeting.txt; head -c 300000 /dev/zero; "
                             "head -c 300000 /dev/zero >&2; echo koniec > koniec.txt\"";
    EXPECT_EQ(RunProgramItem(item(talk, "1")), 0);
    EXPECT_EQ(ReadFile("koniec.txt"), "koniec\n");
    EXPECT_EQ(ReadFile("greeting.txt"), "WIN_VEXA_IF" + InstanceFlag());
    EXPECT_EQ(Call("ISACTIVEWINDOW").AsText(), "");

    const std::string stops = "sh -c \"kill -STOP $$; echo dalej >> dalej.txt\"";
    EXPECT_EQ(RunProgramItem(item(stops, "2")), 0);
    EXPECT_EQ(Call("ISACTIVEWINDOW").AsText(), "Magazyny");
    EXPECT_FALSE(std::filesystem::exists("dalej.txt"));
    EXPECT_EQ(RunProgramItem(item(stops, "2")), 0);
    EXPECT_EQ(ReadFile("dalej.txt"), "dalej\n");
    EXPECT_EQ(Call("ISACTIVEWINDOW").AsText(), "");

    EXPECT_EQ(RunProgramItem(item("/nie/ma/programu", "3")), 2);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "Błąd wywołania programu: Magazyny(/nie/ma/programu)");
    ClearShell();
  });
}

}  // namespace
}  // namespace qor::testing
