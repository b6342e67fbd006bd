// The whole program on the headless console: start, login, the
// administration menu by the user's rights, the hot keys in it, the end of
// work with its registry record and LAST_TRC.CFG.
#include <sys/wait.h>
#include <unistd.h>

#include "console/input.h"
#include "console/keys.h"
#include "platform/launcher_session.h"
#include "users/session_user.h"
#include "registers/register_windows.h"
#include "startup/module.h"
#include "util/codepage.h"
#include "xbase/expr.h"
#include "xbase/dbf_table.h"
#include "xbase/contexts.h"
#include "ui/window_switch.h"
#include "startup/program_fixture.h"
#include "xbase/memvar.h"
#include "xbase/runtime.h"
#include "xbase/workarea.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;

constexpr const char* kLoginKey = "HKLM\\SOFTWARE\\ZIREZER\\SHELL\\USERS";

class AdminMenuTest : public ProgramTest {
 protected:
  // Records the calls of the menu items' subsystems.
  void StandParts() {
    for (const char* name : {"MODIUZ", "SETDRVRSET", "INTEGRGROUP"}) {
      Stand(name, [this, name](xb::Args&) {
        called.push_back(name);
        return Value(true);
      });
    }
  }
  void Snap(std::string* out) {
    term->Call([this, out] { *out = term->Text(); });
  }
  // The menu's lines on a screen (rows 4 to 9 of the box).
  static std::vector<std::string> MenuItems(const std::string& screen) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < screen.size()) {
      size_t e = screen.find('\n', at);
      std::string line = screen.substr(at, e == std::string::npos ? std::string::npos : e - at);
      for (const char* lead : {"║ ", "│ "}) {
        size_t p = line.find(lead);
        if (p == 2 && line.size() > p + 4) {
          std::string item = line.substr(p + std::string(lead).size());
          if (item.size() > 2 && item[1] == ' ' && item[0] != ' ') out.push_back(item.substr(0, 1));
        }
      }
      if (e == std::string::npos) break;
      at = e + 1;
    }
    return out;
  }
  std::vector<std::string> called;
  std::vector<std::string> integr_args;
};

TEST_F(AdminMenuTest, AUserAtLevelTwoSeesNoInstallationItemsAndFiveStillOpensTheDataSets) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')},
             {" 1", "JAN", "Kowalski", "tajne", "66666666266666666666"}});
  InChild([&] {
    StandParts();
    std::string menu;
    term->Type("JAN").Key(K_ENTER).Type("tajne").Key(K_ENTER);
    Snap(&menu);
    term->Key('5');
    term->Key('0').Key(K_ENTER);  // "Tak"
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_EQ(MenuItems(menu), (std::vector<std::string>{"0", "1", "5", "I"})) << menu;
    EXPECT_NE(menu.find("użytkownik Kowalski (1)"), std::string::npos) << menu;
    EXPECT_NE(menu.find("Poziom uprawnień: 2"), std::string::npos) << menu;
    EXPECT_EQ(called, std::vector<std::string>{"SETDRVRSET"});
    EXPECT_EQ(term->Pending(), 0u);
  });
  EXPECT_FALSE(RegKey(kLoginKey));  // the login record went with the end of work
  EXPECT_EQ(ReadFile(Work("LAST_ID.CFG")), "JAN");
  EXPECT_EQ(ReadFile(Work("LAST_TRC.CFG")).substr(0, 4), "A49 ");
  EXPECT_NE(Reg("HKLM\\SOFTWARE\\ZIREZER\\WINDOWS", "Qor Adm "), "<absent>");
}

TEST_F(AdminMenuTest, UserZeroWithoutAPasswordSeesTheInstallationItemsWhateverItsLevel) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '6')}});
  InChild([&] {
    StandParts();
    Stand("INTEGRGROUP", [this](xb::Args& a) {
      called.push_back("INTEGRGROUP");
      for (int k = 0; k < 2; ++k) {
        std::string t;
        for (size_t i = 1; i <= a[k].Len(); ++i) t += (i > 1 ? " " : "") + std::to_string(static_cast<int>(a[k].At(i)->AsNumber()));
        integr_args.push_back(t);
      }
      return Value(true);
    });
    std::string menu, question;
    Snap(&menu);  // no login dialog: the menu comes first
    term->Key('3');
    Snap(&question);
    term->Key(K_DOWN).Key(' ').Key(K_DOWN).Key(' ').Key(K_ENTER);  // the first two modules
    term->Key('2').Key(K_ESC);  // the integrated one, left with Esc
    term->Key(K_ESC).Key(K_ENTER);
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_EQ(MenuItems(menu), (std::vector<std::string>{"0", "1", "2", "3", "5", "I"})) << menu;
    EXPECT_NE(menu.find("Poziom uprawnień: 6"), std::string::npos) << menu;
    EXPECT_NE(question.find("Instalacja autonomiczna oprogramowania Qor"), std::string::npos) << question;
    EXPECT_EQ(called, std::vector<std::string>{"INTEGRGROUP"});
    ASSERT_EQ(integr_args.size(), 2u);
    EXPECT_EQ(integr_args[0], "1 2 3 4 5 6 7 8 11 13 14 15 16 17");
    EXPECT_EQ(integr_args[1], "0 0 1 1 1 1 1 1 1 1 1 1 1 1");  // autonomous: the chosen ones at 0
  });
}

TEST_F(AdminMenuTest, EscAndNieComeBackToTheFirstItemAndCtrlF10RedrawsWithoutRunningIt) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '0')}});
  InChild([&] {
    StandParts();
    std::string question;
    std::vector<std::string> after_no, after_memo;  // the attributes of the first two items' rows
    auto rows = [this](std::vector<std::string>* out) {
      term->Call([this, out] { *out = {term->AttrLine(4), term->AttrLine(5)}; });
    };
    std::vector<std::string> start;
    rows(&start);
    term->Key(K_DOWN).Key(K_ESC);
    Snap(&question);
    term->Key(K_RIGHT).Key(K_ENTER);  // "Nie"
    rows(&after_no);
    term->Key(K_DOWN);                 // "1 Obsługa użytkowników" highlighted
    term->Key(K_CTRL_F10);
    rows(&after_memo);
    term->Key(K_ESC).Key(K_ENTER);
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_NE(question.find("Koniec pracy modułu Qor Adm  ?"), std::string::npos) << question;
    ASSERT_EQ(start.size(), 2u);
    EXPECT_NE(start[0], start[1]);     // the first item is drawn highlighted
    EXPECT_EQ(after_no, start);        // and is again after "Nie"
    ASSERT_EQ(after_memo.size(), 2u);
    EXPECT_EQ(after_memo[0], start[1]);  // the second stays current, redrawn
    EXPECT_EQ(after_memo[1], start[0]);
    EXPECT_TRUE(called.empty());         // Ctrl-F10 ran nothing
    Value* memmemo = xb::FindVar("MEMMEMO");
    ASSERT_NE(memmemo, nullptr);
    EXPECT_TRUE(memmemo->AsLogical());
    EXPECT_EQ(term->Pending(), 0u);
  });
  // "Nie" still saved the window's position and font.
  EXPECT_NE(Reg("HKLM\\SOFTWARE\\ZIREZER\\WINDOWS", "Qor Adm "), "<absent>");
}

TEST_F(AdminMenuTest, AnOpenRegisterWindowHoldsTheEndOfWork) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '0')}});
  InChild([&] {
    AddRegisterWindow(util::CodePageChange(xb::Cp852("Ewidencja środków"), util::kCp852, util::kWindows1250));
    std::string blocked;
    term->Key(K_ESC);
    Snap(&blocked);
    term->Key(K_ENTER);  // a title chosen: the work goes on
    term->Call([] {
      RemoveRegisterWindow(util::CodePageChange(xb::Cp852("Ewidencja środków"), util::kCp852, util::kWindows1250));
    });
    term->Key(K_ESC).Key(K_ENTER);
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_NE(blocked.find("Przed wyjściem z programu należy zamknąć nastepujące ewidencje:"), std::string::npos)
        << blocked;
    EXPECT_NE(blocked.find("Ewidencja środków"), std::string::npos) << blocked;
    EXPECT_EQ(term->Pending(), 0u);
  });
}

// Two register windows open at the end of work: both titles are listed and
// the one picked comes to the front; a QUIT there ends the run, which closes
// both windows, their tables closed and their record locks released.
TEST_F(AdminMenuTest, TheEndOfWorkListsTheOpenWindowsAndTheRunClosesThem) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '0')}});
  const std::string table = "\\ZQ\\INSTAL\\OKNA.DBF";
  InChild([&] {
    ASSERT_TRUE(xb::DbfTable::Create(Install("OKNA.DBF"), {{"KOD", 'C', 6, 0}}).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(30);
    ASSERT_TRUE(wa.Use(false, table, "OKNA", true, false));
    for (const char* kod : {"A", "B"}) {
      ASSERT_TRUE(wa.CurrentArea()->Append());
      wa.CurrentArea()->PutField(0, Value(kod));
    }
    wa.CurrentArea()->Commit();
    wa.CloseAll();
    std::vector<std::string> log;
    // A window: the table in its own area 20 with its record locked; it waits
    // at switch points, and "q" ends the run.
    auto window = [&](const std::string& name, uint32_t record) {
      return Value(xb::MakeNativeBlock([&, name, record](xb::Args&) {
        xb::WorkAreas& own = xb::WorkAreas::Get();
        own.Select(20);
        if (!own.Use(false, table, "OKNA", true, false) || !own.CurrentArea()->LockRecord(record, false)) {
          log.push_back(name + " failed");
          return Value();
        }
        log.push_back(name);
        for (;;)
          if (SwitchPointKey() == 'q') xb::Quit();
      }));
    };
    Stand("MODIUZ", [&](xb::Args&) {
      xb::CallFunction("EWGRDOMT", {Value(), window("A", 1), Value("Okno A")});
      xb::CallFunction("EWGRDOMT", {Value(), window("B", 2), Value("Okno B")});
      return Value(true);
    });
    std::string listed;
    term->Key('1');                          // both open; "Okno B" comes to the front
    term->Key(K_ALT_1);                      // "Okno A"
    term->Key(K_ALT_0).Key(K_UP).Key(K_ENTER);  // the program's screen
    term->Key(K_ESC);                        // the end of work lists the windows
    Snap(&listed);
    term->Key(K_DOWN).Key(K_ENTER);          // "Okno B" picked: to the front
    term->Key('q');                          // QUIT there
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_EQ(term->Pending(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
    EXPECT_NE(listed.find("Przed wyjściem z programu należy zamknąć nastepujące ewidencje:"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("Okno A"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Okno B"), std::string::npos) << listed;
    EXPECT_TRUE(xb::ctx::Windows().empty());
    EXPECT_TRUE(CheckMtEwid().empty());
    // The table is whole and neither record is held any longer.
    wa.Select(30);
    ASSERT_TRUE(wa.Use(false, table, "OKNA", true, false));
    EXPECT_EQ(wa.CurrentArea()->LastRec(), 2u);
    EXPECT_TRUE(wa.CurrentArea()->LockRecord(1, false));
    EXPECT_TRUE(wa.CurrentArea()->LockRecord(2, false));
    wa.CloseAll();
  });
}

TEST_F(AdminMenuTest, AFatalErrorEndsTheRunAndTakesTheLoginRecordWithIt) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '0')}});
  InChild([&] {
    std::string in_menu;
    Stand("MODIUZ", [&](xb::Args&) {
      in_menu = RegKey(std::string(kLoginKey) + "\\ADMIN") ? "recorded" : "not recorded";
      return xb::EvalText("1 + 'a'");
    });
    term->Key('1');
    term->Key(K_ENTER).Key(K_ENTER);  // the error log message, then "Koniec"
    EXPECT_EQ(RunQorAdm(), 1);  // the error handler ends the run as a failed one
    EXPECT_EQ(in_menu, "recorded");
    EXPECT_EQ(term->Pending(), 0u);
  });
  EXPECT_FALSE(RegKey(kLoginKey));
  EXPECT_TRUE(std::filesystem::exists(Install("ERRORLOG.DBF")));
}

TEST_F(AdminMenuTest, WithoutTheUsersTableTheOpenErrorIsShownOnceAndTheRunFails) {
  // No UZYTK.DBF in the installation directory: nobody can log in.
  InChild([&] {
    int open_errors = 0;
    term->Call([&] {
      open_errors += term->Contains("UZYTK.DBF");
    });
    term->Key(K_ENTER);
    term->Call([&] {
      open_errors += term->Contains("UZYTK.DBF");
    });
    term->Key(K_ENTER);
    EXPECT_EQ(RunQorAdm(), 1);
    EXPECT_EQ(open_errors, 1);  // the login never met it a second time
  });
  EXPECT_FALSE(std::filesystem::exists(Install("UZYTK.DBF")));
}

// A process standing for another program of the host until the object
// ends: runs `body` (which holds something: a lock, a launcher's session)
// and then waits to be told to end.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<bool()>& body) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(done[1]);
      char c = 'n';
      try {
        c = body() ? 'y' : 'n';
      } catch (...) {
      }
      ssize_t n = write(ready[1], &c, 1);
      n = read(done[0], &c, 1);
      _exit(n >= 0 ? 0 : 1);
    }
    close(ready[1]);
    close(done[0]);
    done_ = done[1];
    char c = 0;
    ok_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~OtherProcess() {
    if (done_ >= 0) close(done_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool ok_ = false;
};

class SessionsTest : public AdminMenuTest {
 protected:
  void SetUp() override {
    AdminMenuTest::SetUp();
    MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')},
               {" 1", "JAN", "Kowalski", "tajne", "66666666266666666666"},
               {" 2", "EWA", "Nowak", "haslo", std::string(20, '6')}});
  }
};

TEST_F(SessionsTest, FiveWrongPasswordsEndTheProgramWithTheWarning) {
  InChild([&] {
    std::string warning, menu_seen;
    Stand("TONE", [&](xb::Args&) {
      if (term->Contains("U W A G A")) warning = term->Text();
      return Value();
    });
    for (int i = 0; i < 5; ++i) term->Type("JAN").Key(K_ENTER).Type("zle").Key(K_ENTER).Key(K_ESC);
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_NE(warning.find("U W A G A !!! - Próba uruchomienia programu przez osobę nieupoważnioną"),
              std::string::npos);
    EXPECT_EQ(term->Pending(), 0u);
    EXPECT_FALSE(term->Contains("Zakończenie pracy modułu"));
  });
  EXPECT_FALSE(RegKey(kLoginKey));
}

TEST_F(SessionsTest, ADirectStartWithoutTheRightToTheModuleIsRefused) {
  InChild([&] {
    std::string refused;
    term->Type("EWA").Key(K_ENTER).Type("haslo").Key(K_ENTER);
    Snap(&refused);
    term->Key(K_ENTER).Key(K_ESC);  // the message, then Esc in the next form
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_NE(refused.find("BRAK UPRAWNIEŃ"), std::string::npos) << refused;
    EXPECT_EQ(term->Pending(), 0u);  // no menu asked for a key
  });
  EXPECT_FALSE(RegKey(kLoginKey));
}

TEST_F(SessionsTest, ASecondDirectStartOfAUserAtWorkIsRefused) {
  // The first session: logged in as JAN, in its menu until the second start
  // was tried, then it ends its work.
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  std::fflush(stdout);
  pid_t first = fork();
  if (first == 0) {
    close(ready[0]);
    close(hold[1]);
    term->Type("JAN").Key(K_ENTER).Type("tajne").Key(K_ENTER);
    term->Call([&] {
      ssize_t n = write(ready[1], "m", 1);
      char c;
      n = read(hold[0], &c, 1);
      (void)n;
    });
    term->Key('0').Key(K_ENTER);
    int rc = 1;
    try {
      rc = RunQorAdm();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the first session ended with %s:\n%s\n", e.what(), term->Text().c_str());
    }
    _exit(rc);
  }
  close(ready[1]);
  close(hold[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  InChild([&] {
    std::string refused;
    term->Type("JAN").Key(K_ENTER).Type("tajne").Key(K_ENTER).Pause(100);
    Snap(&refused);
    term->Key(K_ENTER).Key(K_ESC);
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_NE(refused.find("Błąd podczas logowania. Prawdopodobnie użytkownik już pracuje."), std::string::npos)
        << refused;
  });
  // The first session's record is there; the refused one wrote none.
  std::vector<std::string> values;
  plat::RegListKey(std::string(kLoginKey) + "\\JAN", nullptr, &values);
  EXPECT_EQ(values.size(), 1u);
  close(hold[1]);  // the first session goes on and ends its work
  int st = 0;
  waitpid(first, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_FALSE(RegKey(kLoginKey));
  close(ready[0]);
}

TEST_F(SessionsTest, ShiftF10LocksTheMenuAndTheRightPasswordGivesItBack) {
  InChild([&] {
    std::string menu, locked, back;
    std::string menu_attrs, back_attrs;
    // A pause lets the menu draw its current item before each look.
    term->Type("JAN").Key(K_ENTER).Type("tajne").Key(K_ENTER).Pause(1);
    term->Call([&] { menu = term->Text(); menu_attrs = term->AttrLine(4) + term->AttrLine(18); });
    term->Key(K_SH_F10);
    Snap(&locked);
    term->Key(K_ESC).Type("zle").Key(K_ENTER).Type("tajne").Key(K_ENTER).Pause(1);
    term->Call([&] { back = term->Text(); back_attrs = term->AttrLine(4) + term->AttrLine(18); });
    term->Key('0').Key(K_ENTER);
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_NE(locked.find("BLOKADA - JAN podaj hasło"), std::string::npos) << locked;
    EXPECT_EQ(locked.find("Zakończenie pracy"), std::string::npos);
    EXPECT_EQ(back, menu);
    EXPECT_EQ(back_attrs, menu_attrs);
  });
}

TEST_F(SessionsTest, TheLaunchersUserAndRecordsWhileItsSessionLives) {
  const std::string flag = "2026010509:15:30";
  const std::string session = "HKLM\\SOFTWARE\\ZIREZER\\SHELL" + flag;
  // The launcher's user record as the launcher wrote it after its login.
  const std::string jan = "A10 C2  1C3 JANC8 KowalskiN" + std::to_string(std::to_string(static_cast<long>(
                              qor::PasswordHash(Value("tajne"), Value(" 1")))).size()) +
                          " " + std::to_string(static_cast<long>(qor::PasswordHash(Value("tajne"), Value(" 1")))) +
                          "C20 66666666266666666666C0 N1 6N1 2C26 11111111111111111111111111LT";
  plat::RegWrite(session + "\\USERS", "DATA", Value(jan));
  {
    OtherProcess launcher([&] { return plat::HoldLauncherSession(flag); });
    ASSERT_TRUE(launcher.ok());
    InChild([&] {
      StdinFrom("WIN_VEXA_IF" + flag);
      std::string menu;
      Snap(&menu);        // no login dialog: the launcher's user works here
      term->Key('0');     // and the end asks nothing while the launcher runs
      EXPECT_EQ(RunQorAdm(), 0);
      EXPECT_NE(menu.find("użytkownik Kowalski (1)"), std::string::npos) << menu;
      EXPECT_EQ(term->Pending(), 0u);
    });
  }
  EXPECT_FALSE(RegKey(session + "\\USERS\\JAN"));  // the login record is gone again
  EXPECT_EQ(Reg(session + "\\USERS", "DATA").substr(0, 12), jan.substr(0, 12));

  // A record that is not a user of the table as it stands (here: another
  // password's check value) is not taken while the launcher runs either.
  std::string forged = jan;
  size_t digit = forged.find(std::to_string(static_cast<long>(qor::PasswordHash(Value("tajne"), Value(" 1")))));
  ASSERT_NE(digit, std::string::npos);
  forged[digit] = forged[digit] == '9' ? '8' : '9';
  plat::RegWrite(session + "\\USERS", "DATA", Value(forged));
  {
    OtherProcess launcher([&] { return plat::HoldLauncherSession(flag); });
    ASSERT_TRUE(launcher.ok());
    InChild([&] {
      StdinFrom("WIN_VEXA_IF" + flag);
      std::string form;
      Snap(&form);
      term->Key(K_ESC);
      EXPECT_EQ(RunQorAdm(), 0);
      EXPECT_NE(form.find("Podaj identyfikator użytkownika"), std::string::npos) << form;
    });
  }

  // The launcher has ended: its record is not taken, the login dialog runs.
  InChild([&] {
    StdinFrom("WIN_VEXA_IF" + flag);
    std::string form;
    Snap(&form);
    term->Key(K_ESC);
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_NE(form.find("Podaj identyfikator użytkownika"), std::string::npos) << form;
  });
}

// A terminate or hang-up signal noted while the menu waits: the wait ends
// the run without a question, the exit procedures remove the login record,
// close the tables and write LAST_TRC.CFG, and the run ends with 128 + the
// signal. A wait in the end of work does not wait for the gone terminal.
TEST_F(AdminMenuTest, ASignalEndsTheRunThroughTheEndOfWork) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')},
             {" 1", "JAN", "Kowalski", "tajne", "66666666266666666666"}});
  InChild([&] {
    StandParts();
    int key_in_end = -1;
    xb::ExitRegistrar probe("PROBE$", [&] { key_in_end = Inkey(0); }, -20);
    term->Type("JAN").Key(K_ENTER).Type("tajne").Key(K_ENTER);
    term->Call([this] {
      EXPECT_TRUE(RegKey(std::string(kLoginKey) + "\\JAN"));
      xb::AskToEnd(SIGTERM);  // as the handler does
    });
    term->Key('5');  // never read
    EXPECT_EQ(RunQorAdm(), 128 + SIGTERM);
    EXPECT_EQ(key_in_end, K_ESC);
    EXPECT_EQ(term->Pending(), 1u);
    EXPECT_EQ(xb::WorkAreas::Get().Area(3), nullptr) << "the users table closed too";
  });
  EXPECT_FALSE(RegKey(kLoginKey));
  EXPECT_EQ(ReadFile(Work("LAST_TRC.CFG")).substr(0, 4), "A49 ");
}

}  // namespace
}  // namespace qor::testing
