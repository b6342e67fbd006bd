// The launcher's menu script: scripts parsed to trees, the menu run on the
// headless console with its path replayed after a function, the end
// question, a console item run in its directory, the personal menu file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "console/keys.h"
#include "startup/launcher.h"
#include "startup/menu_script.h"
#include "startup/program_fixture.h"
#include "startup/starter.h"
#include "util/text_trim.h"
#include "xbase/syscall_trap.h"

namespace qor::testing {
namespace {

using xb::Value;
namespace con = xb::con;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }

// A tree as text: kind:label for each item, children in brackets.
std::string Shape(const Value& items) {
  std::string out;
  for (size_t i = 1; i <= items.Len(); ++i) {
    const Value& it = *items.At(i);
    if (!out.empty()) out += " ";
    out += std::to_string(static_cast<int>(it.At(1)->AsNumber())) + ":" + xb::ToUtf8(it.At(3)->AsText());
    if (it.At(1)->AsNumber() == 1) out += "[" + Shape(*it.At(6)) + "]";
  }
  return out;
}

// A session user whose level for system 5 is 6 (no right), 1 elsewhere.
void UserWithoutFive() {
  Value user = Value::NewArray(10);
  *user.At(1) = Value(" 7");
  *user.At(2) = Value("JAN");
  *user.At(3) = Value("Kowalski");
  *user.At(5) = Value(std::string("1111611111111111111111"));
  SetSessionUser(user);
  SetUserH(user);
}

class MenuScriptTest : public ProgramTest {
 protected:
  void Script(const std::string& utf8) { Write(Install("wmenu.scr"), utf8); }
  static void Write(const std::string& path, const std::string& utf8) {
    std::ofstream f(path, std::ios::binary);
    f << xb::Cp852(utf8);
  }
  bool Make() { return MakeMenu("\\ZQ\\INSTAL\\wmenu.scr", nullptr); }
  // The script read, then the personal menu of user 7 (with its editor's
  // item when define) appended to the top level.
  bool MakeWithPersonal(bool define) {
    if (!Make()) return false;
    Value tree = MenuTree();
    MenuUzyt(tree, kPersonal, define, "Osobiste", "O");
    return true;
  }
  static constexpr const char* kPersonal = "\\ZQ\\INSTAL\\wmenu.scr007.scr";
  std::string PersonalPath() const { return Install("wmenu.scr007.scr"); }
};

TEST_F(MenuScriptTest, ScriptsParseToTrees) {
  InChild([&] {
    UserWithoutFive();
    struct Case {
      const char* name;
      std::string script;
      std::string tree;
    };
    const std::string long_label(75, 'L');
    const Case cases[] = {
        {"comments only", "# menu\r\n\r\n#ACTION;x\r\n", ""},
        {"unknown word in an open submenu",
         "SUBMENU;Kadry;K;0;\r\nACTION;Płace;P;0;\r\n;pl;;;\r\nXYZ;\r\nACTION;Nie;N;0;\r\n;x;;;\r\nEND\r\n"
         "FUNCTION;;;ENDMENU\r\n",
         "1:Kadry[2:Płace]"},
        {"module 5 without the right, its submenu emptied",
         "SUBMENU;Mag;M;0;\r\nACTION;Magazyn;M;5;\r\n;mag;;;\r\nEND\r\nSHELL;Edytor;E;0;\r\n;vi;T;N;N\r\n"
         "FUNCTION;;;ENDMENU\r\n",
         "3:Edytor 4:Koniec pracy"},
        {"clock without the launcher", "FUNCTION;;;CLOCK\r\nFUNCTION;Kol;K;COLORS\r\n", "4:Kol"},
        {"a long line goes on as the next one",
         "ACTION;" + long_label + ";A;0;\r\n;prog;;;\r\nFUNCTION;;;RETURN\r\n",
         "2:" + long_label.substr(0, 72) + " 4:Powrót"},
    };
    for (const Case& c : cases) {
      Script(c.script);
      ASSERT_TRUE(Make()) << c.name;
      EXPECT_EQ(Shape(MenuTree()), c.tree) << c.name;
    }
    // The long line's remnant became the program's second line.
    Value item = *MenuTree().At(1);
    EXPECT_EQ(item.At(6)->AsText(), "LLL");
    EXPECT_EQ(item.At(7)->AsText(), "A");
    EXPECT_EQ(item.At(11)->AsText(), "1");
    // A program record's fields and flags.
    Script("SHELL;Edytor;E;0;pomoc\r\n  C:\\WORK  ;vi -x;tak;n;T\r\n");
    ASSERT_TRUE(Make());
    item = *MenuTree().At(1);
    EXPECT_EQ(item.At(5)->AsText(), "pomoc");
    EXPECT_EQ(item.At(6)->AsText(), "C:\\WORK");
    EXPECT_EQ(item.At(7)->AsText(), "vi -x");
    EXPECT_TRUE(item.At(8)->AsLogical());
    EXPECT_FALSE(item.At(9)->AsLogical());
    EXPECT_TRUE(item.At(10)->AsLogical());
    // The same script as a flat list of records; the tree stays.
    Value records = Value::NewArray();
    EXPECT_TRUE(Call("MAKE_MENU", {Value("\\ZQ\\INSTAL\\wmenu.scr"), Value(false), records}).AsLogical());
    ASSERT_EQ(records.Len(), 2u);
    const Value expected[] = {Value("  C:\\WORK  "), Value("vi -x"), Value("tak"), Value(0), Value("T"),
                              Value(""), Value(0), Value(""), Value(false)};
    ASSERT_EQ(records.At(2)->Len(), 9u);
    for (size_t i = 1; i <= 9; ++i) EXPECT_TRUE(records.At(2)->At(i)->ExactlyEquals(expected[i - 1])) << i;
    EXPECT_EQ(MenuTree().At(1)->At(7)->AsText(), "vi -x");

    // Missing script: the message, false.
    RecordDialogs();
    EXPECT_FALSE(MakeMenu("\\ZQ\\INSTAL\\brak.scr", nullptr));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "Brak skryptu zawierjącego menu (\\ZQ\\INSTAL\\brak.scr).; Dalsza praca nie jest możliwa.");
  });
}

TEST_F(MenuScriptTest, ClockOnlyWithTheLaunchersWindow) {
  InChild([&] {
    ASSERT_TRUE(SetShell());
    Script("FUNCTION;;;CLOCK\r\nFUNCTION;;;STANDARD\r\nFUNCTION;;;NOSUCH\r\n");
    ASSERT_TRUE(Make());
    EXPECT_EQ(Shape(MenuTree()), "4:Ustawianie zegara 4:Polskie znaki");
    ClearShell();
  });
}

TEST_F(MenuScriptTest, AfterAFunctionTheMenuComesBackOnTheSameItemAndDepth) {
  InChild([&] {
    UserWithoutFive();
    RecordDialogs();
    std::vector<std::string> calls;
    Stand("KOLOR", [&](xb::Args&) { calls.push_back("KOLOR"); return Value(); });
    Stand("USTHASLO", [&](xb::Args&) { calls.push_back("USTHASLO"); return Value(); });
    Stand("REGCLEAR", [&](xb::Args&) { calls.push_back("REGCLEAR"); return Value(); });
    Script("SUBMENU;Ustawienia;U;0;\r\nFUNCTION;;;COLORS\r\nFUNCTION;;;PASSWORD\r\nEND\r\n"
           "FUNCTION;;;REJESTR\r\nFUNCTION;;;PASSWORD\r\n");
    ASSERT_TRUE(Make());
    // Into the submenu, colours; back on "Ustawianie kolorów" one level
    // down, so Down reaches the password there; then the submenu closes and
    // Esc at the top asks the end question.
    term->Keys({con::K_ENTER, con::K_ENTER});
    term->Call([&] { EXPECT_TRUE(term->Contains("Ustawianie kolorów")); });
    term->Keys({con::K_DOWN, con::K_ENTER, con::K_ESC, con::K_ESC});
    EXPECT_TRUE(Call("START_MENU").AsLogical());
    EXPECT_EQ(calls, (std::vector<std::string>{"KOLOR", "USTHASLO"}));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "Zakończyć pracę? [Tak] [Nie]");
  });
}

// After the colour editor (its frames) the menu comes back drawn whole, as
// it was before: nothing of the editor is left around it.
TEST_F(MenuScriptTest, AfterTheColourEditorTheMenuIsDrawnWhole) {
  InChild([&] {
    UserWithoutFive();
    Script("FUNCTION;;;COLORS\r\nFUNCTION;;;ENDMENU\r\n");
    ASSERT_TRUE(Make());
    // Below the title rows (the editor reads the header's settings).
    auto below_title = [&] { return term->Text().substr(term->Text().find('\n') + 1); };
    std::string before;
    term->Call([&] { before = below_title(); });
    term->Keys({con::K_ENTER});
    term->Call([&] { EXPECT_NE(below_title(), before); });  // the editor's screen
    term->Keys({con::K_ESC});
    term->Call([&] { EXPECT_EQ(below_title(), before); });
    term->Keys({con::K_ESC, con::K_ENTER});
    EXPECT_TRUE(Call("START_MENU").AsLogical());
  });
}

TEST_F(MenuScriptTest, TheEndQuestionListsARunningChild) {
  InChild([&] {
    RecordDialogs();
    ASSERT_TRUE(SetShell());
    ASSERT_EQ(Call("CTRLRUNPRG", {Value(5), Value("MAG"), Value("sleep 30")}).AsNumber(), 0);
    EXPECT_FALSE(Call("PYT_KONIEC").AsLogical());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "Trwa praca w następujących modułach:;Magazyny");
    Value pid = Call("GETPROCHANDLER", {Value("MA")});
    if (pid.IsNumber()) kill(static_cast<pid_t>(pid.AsNumber()), SIGKILL);
    for (int i = 0; i < 200 && !Call("ISACTIVEWINDOW").AsText().empty(); ++i) usleep(10 * 1000);
    answers = {2};
    EXPECT_FALSE(Call("PYT_KONIEC").AsLogical());
    EXPECT_EQ(dialogs.back(), "Zakończyć pracę? [Tak] [Nie]");
    EXPECT_TRUE(Call("PYT_KONIEC").AsLogical());
    ClearShell();
  });
}

TEST_F(MenuScriptTest, AConsoleItemRunsInItsDirectoryAndTheScreenComesBack) {
  std::filesystem::create_directories(Work("sub"));
  InChild([&] {
    UserWithoutFive();
    RecordDialogs();
    Script("SHELL;Lista;L;0;\r\n\\work\\sub;pwd > gdzie.txt && echo a > b.txt;Tak;Tak;Nie\r\n"
           "SHELL;Zly;Z;0;\r\n\\nie\\ma;pwd > gdzie2.txt;Tak;Nie;Nie\r\n");
    ASSERT_TRUE(Make());
    std::string before;
    term->Keys({con::K_ESC});
    term->Call([&] { before = term->Text(); });
    term->Keys({con::K_HOME, con::K_ENTER});
    term->Call([&] { EXPECT_EQ(term->Text(), before); });
    term->Keys({con::K_DOWN, con::K_ENTER, con::K_ESC});
    answers = {2, 2, 1};
    EXPECT_TRUE(Call("START_MENU").AsLogical());
    EXPECT_TRUE(std::filesystem::exists(Work("sub/b.txt")));
    EXPECT_EQ(std::filesystem::canonical(TrimBlanksAndTabs(ReadFile(Work("sub/gdzie.txt")).substr(0, ReadFile(Work("sub/gdzie.txt")).find('\n')))), std::filesystem::canonical(Work("sub")));
    // A directory that cannot be entered: said, run where the menu is.
    EXPECT_NE(std::find(dialogs.begin(), dialogs.end(), "Nieudana zmiana katalogu"), dialogs.end());
    EXPECT_TRUE(std::filesystem::exists("gdzie2.txt"));
  });
}

TEST_F(MenuScriptTest, APersonalItemReadsBackAsWritten) {
  InChild([&] {
    UserWithoutFive();
    Value items = Value::FromItems({Value::FromItems(
        {Value(3), Value(0), Value(xb::Cp852("Mój edytor")), Value("E"), Value(""), Value("\\work"),
         Value("vi notatki.txt"), Value(true), Value(false), Value(true), Value("1")})});
    ASSERT_TRUE(Zapisz(items, "\\ZQ\\INSTAL\\wmenu.scr007.scr"));
    EXPECT_EQ(ReadFile(Install("wmenu.scr007.scr")),
              xb::Cp852("SHELL;Mój edytor;E;0;;\r\n\\work;vi notatki.txt;Tak;Nie;Tak;\r\n"));
    // Read back as the personal submenu: the same item with module 0.
    Value menu = Value::NewArray();
    MenuUzyt(menu, "\\ZQ\\INSTAL\\wmenu.scr007.scr", true, "Osobiste", "O");
    ASSERT_EQ(Shape(menu), "1:Osobiste[3:Mój edytor 4:--- DEFINIOWANIE MENU ---]");
    const Value& back = *menu.At(1)->At(6)->At(1);
    for (size_t i = 1; i <= 10; ++i) EXPECT_TRUE(back.At(i)->ExactlyEquals(*items.At(1)->At(i))) << i;
    // No file: an empty personal menu.
    menu = Value::NewArray();
    MenuUzyt(menu, "\\ZQ\\INSTAL\\brak.scr", false, "Osobiste", "O");
    EXPECT_EQ(Shape(menu), "1:Osobiste[]");
  });
}

// A personal menu is on the disk before it replaces the old one, and its
// name before the call returns: a power loss leaves the old menu or the new
// one, never an empty file, and the new one once it is written.
TEST_F(MenuScriptTest, APersonalMenuIsOnTheDiskBeforeItReplacesTheOldOne) {
  InChild([&] {
    std::vector<int> calls = xb::testing::FileOperationCalls();
    for (int nr : xb::testing::SyncCalls()) calls.push_back(nr);
    const Value items = Value::FromItems({Value::FromItems({Value(3), Value(0), Value("Edytor"), Value("E"), Value(""),
                                                            Value("\\work"), Value("vi"), Value(true), Value(false),
                                                            Value(true), Value("1")})});
    const std::vector<std::string> trace = xb::testing::TraceInChild(
        calls, [&](const auto&) { return Zapisz(items, "\\ZQ\\INSTAL\\wmenu.scr007.scr") ? 0 : 1; });
    if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
    EXPECT_EQ(trace.back(), "exit 0");
    EXPECT_TRUE(xb::testing::SyncedBeforeItTookTheName(trace, "wmenu.scr007.scr"));
    const std::string dir = std::filesystem::canonical(root + "/ZQ/INSTAL").string();
    EXPECT_TRUE(xb::testing::SyncedOnceItTookTheName(trace, dir, "wmenu.scr007.scr"));
    // Where the sync fails, the old menu stays and nothing of the new one.
    std::ofstream(Install("wmenu.scr007.scr"), std::ios::binary) << "old";
    const auto files = [&] {
      return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
    };
    const auto before = files();
    const pid_t pid = xb::testing::Spawn([&] {
      if (!xb::testing::AnswerSystemCallsByName(xb::testing::SyncCalls(), [](const std::string&) { return EIO; }))
        return 77;
      return Zapisz(items, "\\ZQ\\INSTAL\\wmenu.scr007.scr") ? 0 : 1;
    });
    EXPECT_EQ(xb::testing::WaitFor(pid), 1);
    EXPECT_EQ(ReadFile(Install("wmenu.scr007.scr")), "old");
    EXPECT_EQ(files(), before);
  });
}

// Two programs of one user saving the personal menu at once, one of them held
// just before it writes its new file's bytes while the other saves whole:
// each writes a file of its own, and the menu is then one whole menu, the one
// of the program that put its file there last and said so.
TEST_F(MenuScriptTest, TwoProgramsSavingThePersonalMenuAtOnceLeaveOneWholeMenu) {
  InChild([&] {
    auto item = [](const char* label, const char* command) {
      return Value::FromItems({Value::FromItems({Value(3), Value(0), Value(label), Value("E"), Value(""),
                                                 Value("\\work"), Value(command), Value(true), Value(false),
                                                 Value(true), Value("1")})});
    };
    const Value held = item("A", "a"), other = item("Edytor tekstu", "vi notatki-na-dzis.txt");
    const std::string dir = std::filesystem::canonical(root + "/ZQ/INSTAL").string();
    const auto files = [&] {
      return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
    };
    const auto before = files();
    int other_rc = -1;
    const int rc = xb::testing::StoppedAtCallWhere(
        {__NR_write, __NR_writev},
        [&](const seccomp_data& call) { return xb::testing::DescriptorPath(call.args[0]).starts_with(dir + "/"); },
        [&] { return Zapisz(held, kPersonal) ? 1 : 0; },
        [&] { other_rc = xb::testing::WaitFor(xb::testing::Spawn([&] { return Zapisz(other, kPersonal) ? 1 : 0; })); });
    ASSERT_NE(rc, -1) << "the kernel refused to stop the child's calls";
    ASSERT_NE(rc, 90) << "the menu was written without a write(2) in its directory";
    EXPECT_EQ(other_rc, 1);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(ReadFile(PersonalPath()), "SHELL;A;E;0;;\r\n\\work;a;Tak;Nie;Tak;\r\n");
    EXPECT_EQ(files(), before + 1);
  });
}

// A personal item and the script item of the same line are two programs:
// starting one does not make the other "already running".
TEST_F(MenuScriptTest, APersonalItemIsNotTakenForTheScriptItemOfItsLine) {
  InChild([&] {
    UserWithoutFive();
    RecordDialogs();
    ASSERT_TRUE(SetShell());
    Script("ACTION;Kalkulator;K;0;\r\n;sleep 30;;;\r\n");
    Write(PersonalPath(), "ACTION;Notatki;N;0;;\r\n;sleep 30;Nie;Nie;Nie;\r\n");
    ASSERT_TRUE(MakeWithPersonal(false));
    Value script_item = *MenuTree().At(1);
    Value personal_item = *MenuTree().At(2)->At(6)->At(1);
    EXPECT_EQ(Call("SETPROGRAM", {script_item}).AsNumber(), 0);
    EXPECT_EQ(Call("SETPROGRAM", {personal_item}).AsNumber(), 0);
    EXPECT_EQ(Call("SETPROGRAM", {personal_item}).AsNumber(), 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].find("jest już uruchomiony"), std::string::npos) << dialogs[0];
    for (const char* id : {"1", "U1"}) {
      Value pid = Call("GETPROCHANDLER", {Value(id)});
      if (pid.IsNumber()) kill(static_cast<pid_t>(pid.AsNumber()), SIGKILL);
    }
    ClearShell();
  });
}

// With 14 personal items the editor offers no new entry and no "Wstaw"; a
// save that cannot be written is said and leaves the file as it was.
TEST_F(MenuScriptTest, FourteenPersonalItemsOfferNoNewEntry) {
  std::string file;
  for (int i = 1; i <= 14; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "P%02d", i);
    file += "ACTION;" + std::string(label) + ";;0;;\r\n;prog;Nie;Nie;Nie;\r\n";
  }
  Write(PersonalPath(), file);
  InChild([&] {
    // The new file cannot take the menu's name.
    if (!xb::testing::AnswerSystemCallsByName(xb::testing::FileOperationCalls(), [](const std::string& what) {
          return what.starts_with("rename ") && what.ends_with("/wmenu.scr007.scr") ? EIO : 0;
        }))
      GTEST_SKIP() << "the kernel refused the child's filter";
    UserWithoutFive();
    RecordDialogs();
    Script("# tylko menu osobiste\r\n");
    ASSERT_TRUE(MakeWithPersonal(true));
    // The list: remove the third; the list again: Esc; save; the failure;
    // then back on the editor's item, out of the submenu, and the end.
    answers = {3, 2, 0, 1, 1, 1};
    term->Keys({con::K_ENTER, con::K_END, con::K_ENTER, con::K_ESC, con::K_ESC});
    EXPECT_TRUE(Call("START_MENU").AsLogical());
    ASSERT_EQ(dialogs.size(), 6u);
    std::string fourteen = "Definicja menu";
    for (int i = 1; i <= 14; ++i) fourteen += " [P" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "]";
    EXPECT_EQ(dialogs[0], fourteen);
    EXPECT_EQ(dialogs[1], "[P03] Wybierz operację [Edytuj] [Usuń] [Rezygnacja]");
    EXPECT_EQ(dialogs[2].find("[P03]"), std::string::npos);
    EXPECT_NE(dialogs[2].find("[P14] [--- Nowa pozycja ---]"), std::string::npos) << dialogs[2];
    EXPECT_EQ(dialogs[3], "Zapisać zmiany? [Tak] [Nie]");
    EXPECT_EQ(dialogs[4], "Wystapił błąd zapisu menu użytkownika;do pliku \\ZQ\\INSTAL\\wmenu.scr007.scr");
    EXPECT_EQ(dialogs[5], "Zakończyć pracę? [Tak] [Nie]");
    // The menu still shows what the file holds.
    EXPECT_EQ(MenuTree().At(1)->At(6)->Len(), 15u);
  });
  EXPECT_EQ(ReadFile(PersonalPath()), file);
}

// The item form: ";" cannot be typed; a directory and a program of 66
// characters together are refused at OK and nothing is written; 65 are
// saved and read back whole.
TEST_F(MenuScriptTest, TheItemFormKeepsTheFileReadable) {
  const std::string first = "SHELL;Lista;L;0;;\r\n\\work;ls;Tak;Nie;Tak;\r\n";
  Write(PersonalPath(), first);
  const std::string dir(30, 'k');
  InChild([&] {
    UserWithoutFive();
    Script("# tylko menu osobiste\r\n");
    ASSERT_TRUE(MakeWithPersonal(true));
    auto to_new_item_form = [&] {
      // The list starts on the first item; the new entry is the next one; "Wstaw".
      term->Keys({con::K_ENTER, con::K_DOWN, con::K_ENTER, con::K_ENTER});
      term->Call([&] { EXPECT_TRUE(term->Contains("Podaj opis  2 pozycji menu")) << term->Text(); });
      term->Keys({con::K_DOWN, con::K_DOWN});  // the kind, the hot letter
    };
    term->Keys({con::K_ENTER, con::K_DOWN});  // into the personal menu, onto the editor's item
    to_new_item_form();
    term->Type("Nowa;poz");
    term->Key(con::K_DOWN).Type(dir).Key(con::K_DOWN).Type(std::string(36, 'p')).Key(con::K_PGDN);
    term->Call([&] {
      EXPECT_TRUE(term->Contains("Katalog i program razem mogą mieć najwyżej 65 znaków")) << term->Text();
    });
    term->Key(con::K_ENTER);
    term->Call([&] {
      EXPECT_TRUE(term->Contains("Nowapoz")) << term->Text();
      EXPECT_FALSE(term->Contains("Nowa;poz"));
    });
    term->Keys({con::K_ESC, con::K_ESC});  // the form, the list: nothing changed, no question
    term->Call([&] { EXPECT_EQ(ReadFile(PersonalPath()), first); });
    to_new_item_form();
    term->Type("Nowa").Key(con::K_DOWN).Type(dir).Key(con::K_DOWN).Type(std::string(35, 'p')).Key(con::K_PGDN);
    term->Keys({con::K_ESC});  // the list
    term->Call([&] { EXPECT_TRUE(term->Contains("Zapisać zmiany?")) << term->Text(); });
    term->Keys({con::K_ENTER, con::K_ESC, con::K_ESC, con::K_ENTER});  // "Tak"; out; the end, "Tak"
    EXPECT_TRUE(Call("START_MENU").AsLogical());
    EXPECT_EQ(ReadFile(PersonalPath()),
              first + "ACTION;Nowa; ;0;;\r\n" + dir + ";" + std::string(35, 'p') + ";Tak;Tak;Tak;\r\n");
    // The personal submenu was read again from the file.
    const Value& items = *MenuTree().At(1)->At(6);
    ASSERT_EQ(Shape(items), "3:Lista 2:Nowa 4:--- DEFINIOWANIE MENU ---");
    EXPECT_EQ(items.At(2)->At(6)->AsText(), dir);
    EXPECT_EQ(items.At(2)->At(7)->AsText(), std::string(35, 'p'));
    EXPECT_EQ(items.At(2)->At(11)->AsText(), "U3");
  });
}

// The command prompt is the user's shell, and EXIT ends it, for bash (its
// rc file) and for a POSIX shell (ENV).
TEST_F(MenuScriptTest, TheCommandPromptEndsWithExit) {
  for (const char* shell : {"/bin/bash", "/bin/sh"}) {
    if (access(shell, X_OK) != 0) continue;
    InChild([&] {
      setenv("SHELL", shell, 1);
      setenv("HOME", root.c_str(), 1);  // no start-up files of the account running the tests
      UserWithoutFive();
      RecordDialogs();
      Script("FUNCTION;;;DOSSHELL\r\n");
      ASSERT_TRUE(Make());
      StdinFrom("touch przed\nEXIT 3\ntouch po\n");
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDERR_FILENO);  // the shell's words about its terminal
      term->Keys({con::K_ENTER});
      term->Call([&] { EXPECT_TRUE(term->Contains("Wyjście do DOS")) << term->Text(); });
      term->Keys({con::K_ESC});
      EXPECT_TRUE(Call("START_MENU").AsLogical());
    });
    EXPECT_TRUE(std::filesystem::exists(Work("przed"))) << shell;
    EXPECT_FALSE(std::filesystem::exists(Work("po"))) << shell;
    std::filesystem::remove(Work("przed"));
  }
}

// The clock and the keyboard dialogs (the launcher's window exists) set the
// drivers as chosen; a standard without an Alt box gets both.
TEST_F(MenuScriptTest, TheClockAndKeyboardDialogsSetTheDrivers) {
  InChild([&] {
    UserWithoutFive();
    ASSERT_TRUE(SetShell());
    std::vector<std::string> calls;
    auto record = [&](const char* name) {
      Stand(name, [&calls, name](xb::Args& a) {
        std::string c = name;
        for (size_t i = 0; i < a.Count(); ++i)
          c += " " + (a[i].IsLogical() ? std::string(a[i].AsLogical() ? "T" : "F")
                                      : std::to_string(static_cast<int>(a[i].AsNumber())));
        calls.push_back(c);
        return Value();
      });
    };
    for (const char* n : {"SETCLOCK", "SETKEYB", "SETALT", "SETDISPLAY"}) record(n);
    Script("FUNCTION;;;CLOCK\r\nFUNCTION;;;STANDARD\r\n");
    ASSERT_TRUE(Make());
    // The clock: tick, OK. The keyboard: "Latin 2", screen ticked, OK.
    term->Keys({con::K_ENTER, con::K_SPACE, con::K_PGDN});
    term->Keys({con::K_DOWN, con::K_ENTER, con::K_SPACE, con::K_DOWN, con::K_ENTER});
    term->Keys({con::K_DOWN, con::K_DOWN, con::K_DOWN, con::K_SPACE, con::K_PGDN});
    term->Keys({con::K_ESC, con::K_ENTER});
    EXPECT_TRUE(Call("START_MENU").AsLogical());
    EXPECT_EQ(calls, (std::vector<std::string>{"SETCLOCK", "SETCLOCK F", "SETCLOCK T 72", "SETKEYB 3", "SETALT 10",
                                               "SETDISPLAY 3 1"}));
    ClearShell();
  });
}

// The corner and offsets of the script place the levels; the personal menu
// is found among the submenus depth first and can be set by its position.
TEST_F(MenuScriptTest, LevelsAndThePersonalMenuPosition) {
  InChild([&] {
    UserWithoutFive();
    EXPECT_EQ(Call("MENU_Y", {Value(2), Value(7)}).AsNumber(), 7);
    Script("POSITION;5;4\r\nOFFSET;2;12\r\nSUBMENU;A;;0;\r\nSUBMENU;B;;0;\r\nFUNCTION;;;ENDMENU\r\nEND\r\nEND\r\n");
    ASSERT_TRUE(MakeWithPersonal(true));
    EXPECT_EQ(Call("MENU_Y", {Value(2), Value(0)}).AsNumber(), 9);
    EXPECT_EQ(Call("MENU_X", {Value(2), Value(0)}).AsNumber(), 28);
    Value tree = MenuTree();
    EXPECT_EQ(ScanUserM(tree), 3);
    ASSERT_TRUE(SetUserM(tree, 2));
    EXPECT_EQ(ScanUserM(tree), 2);
    EXPECT_FALSE(SetUserM(tree, 4));

    // By name, the count goes on from the caller's variable and is left
    // there: the position found, or every submenu counted.
    auto by_name = [](const char* name, std::vector<Value> args, Value* count) {
      xb::ArgList al;
      for (Value& v : args) al.Add(v);
      al.AddRef(count);
      xb::Args av = al.View();
      return xb::CallFunction(name, av).AsLogical();
    };
    Value count(0);
    EXPECT_TRUE(by_name("SCAN_USER_M", {tree}, &count));
    EXPECT_EQ(count.AsNumber(), 2);
    count = Value(10);
    EXPECT_TRUE(by_name("SET_USER_M", {tree, Value(13)}, &count));
    EXPECT_EQ(count.AsNumber(), 13);
    count = Value();
    EXPECT_TRUE(by_name("SCAN_USER_M", {tree}, &count));
    EXPECT_EQ(count.AsNumber(), 3);
    count = Value(0);
    EXPECT_FALSE(by_name("SET_USER_M", {tree, Value(4)}, &count));
    EXPECT_EQ(count.AsNumber(), 3);
    EXPECT_FALSE(by_name("SCAN_USER_M", {Value::FromItems({})}, &count));
  });
}

// ACOMP: two choice paths are alike when both are arrays of the same length
// with equal elements; CLEAR_LEVEL is there by name.
TEST_F(MenuScriptTest, ChoicePathsCompareElementByElement) {
  auto path = [](std::initializer_list<Value> v) { return Value::FromItems(std::vector<Value>(v)); };
  Value shared = path({Value(1)});
  struct Case {
    const char* name;
    Value a, b;
    bool alike;
  } cases[] = {
      {"both empty", path({}), path({}), true},
      {"the same choices", path({Value(2), Value(1), Value(3)}), path({Value(2), Value(1), Value(3)}), true},
      {"one level more", path({Value(2), Value(1)}), path({Value(2), Value(1), Value(3)}), false},
      {"one level less", path({Value(2), Value(1), Value(3)}), path({Value(2), Value(1)}), false},
      {"another choice", path({Value(2), Value(1)}), path({Value(2), Value(4)}), false},
      {"the same order only", path({Value(1), Value(2)}), path({Value(2), Value(1)}), false},
      {"a number and its text", path({Value(1)}), path({Value("1")}), false},
      {"texts compared exactly", path({Value("A")}), path({Value("A ")}), false},
      {"one array in both", path({shared}), path({shared}), true},
      {"two arrays alike", path({path({Value(1)})}), path({path({Value(1)})}), false},
      {"no array", Value(1), Value(1), false},
      {"NIL and an empty path", Value(), path({}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("ACOMP", {c.a, c.b}).AsLogical(), c.alike) << c.name;
    EXPECT_EQ(AComp(c.a, c.b), c.alike) << c.name;
  }
  EXPECT_TRUE(xb::FindFunction("CLEAR_LEVEL"));
}

}  // namespace
}  // namespace qor::testing
