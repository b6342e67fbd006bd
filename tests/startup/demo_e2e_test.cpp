// The demo installation that scripts/demo.sh prepares (the script of
// scripts/run.sh): what it holds, that a second run only adds what is
// missing and a failed run leaves the demo as it was; then the real program
// on it in tmux: help on the menus, a module's data environment made from
// the template data set, and the launcher showing the script's menu.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e/tmux.h"
#include "startup/program_fixture.h"

namespace qor::testing {
namespace {

using qor::e2e::TmuxSession;
namespace fs = std::filesystem;

class DemoScriptTest : public ProgramTest {
 protected:
  std::string Demo(const std::string& path = "") const { return root + "/demo" + path; }
  // scripts/demo.sh on root/demo with this build's programs; its status.
  int RunScript() const {
    const std::string build = fs::path(QOR_BINARY).parent_path().string();
    return std::system(("QOR_BUILD=" + build + " QORADM_ROOT=" + Demo() + " bash " + QOR_DEMO_SCRIPT +
                        " >/dev/null 2>&1")
                           .c_str());
  }
  std::string In(const std::string& program) const {
    return "sh -c 'cd " + Demo("/work") + " && QORADM_ROOT=" + Demo() + " QORADM_REGISTRY=" + Demo("/registry") +
           " exec " + program + "'";
  }
  // Nothing but the demo itself beside it (no copy left behind).
  std::vector<std::string> BesideDemo() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root)) {
      std::string name = e.path().filename().string();
      if (name.find("demo") != std::string::npos && name != "demo") out.push_back(name);
    }
    return out;
  }
};

#define STEP(text)                                                   \
  do {                                                               \
    ASSERT_TRUE(t.WaitFor(text, 10)) << text << "\n" << t.Capture(); \
  } while (0)

TEST_F(DemoScriptTest, MadeWholeOnlyWhatIsMissingAddedAndNothingOnFailure) {
  ASSERT_EQ(RunScript(), 0);
  for (const char* f : {"/ZQ/INSTAL/UZYTK.DBF", "/ZQ/INSTAL/VEXAHELP.DBF", "/ZQ/INSTAL/BH.DBF", "/ZQ/INSTAL/wmenu.scr",
                        "/ZQ/INSTAL/SETCLASS.DBF", "/ZQ/WZORZEC/CENNIK/CE.DBF", "/bin/qoradm"})
    EXPECT_TRUE(fs::exists(Demo(f))) << f;
  // The menu script in code page 852 with CR LF.
  std::string script = ReadFile(Demo("/ZQ/INSTAL/wmenu.scr"));
  EXPECT_NE(script.find("SHELL;Pow\x88oka systemu;P;0;WM_POWLOKA\r\n"), std::string::npos) << script;
  EXPECT_NE(script.find("\\WORK;\\BIN\\QORADM;Nie;Nie;Nie\r\n"), std::string::npos) << script;
  EXPECT_TRUE(BesideDemo().empty());

  // A second run keeps what the demo holds and adds what it lacks.
  { std::ofstream(Demo("/ZQ/INSTAL/wmenu.scr"), std::ios::binary) << "FUNCTION;;;ENDMENU\r\n"; }
  fs::remove(Demo("/ZQ/WZORZEC/CENNIK/CE.DBF"));
  const auto users = fs::last_write_time(Demo("/ZQ/INSTAL/UZYTK.DBF"));
  ASSERT_EQ(RunScript(), 0);
  EXPECT_EQ(ReadFile(Demo("/ZQ/INSTAL/wmenu.scr")), "FUNCTION;;;ENDMENU\r\n");
  EXPECT_TRUE(fs::exists(Demo("/ZQ/WZORZEC/CENNIK/CE.DBF")));
  EXPECT_EQ(fs::last_write_time(Demo("/ZQ/INSTAL/UZYTK.DBF")), users);

  // A step that fails (a file where the template's directory goes) leaves
  // the demo as it was and no copy beside it.
  fs::remove_all(Demo("/ZQ/WZORZEC"));
  fs::remove(Demo("/ZQ/INSTAL/wmenu.scr"));
  { std::ofstream(Demo("/ZQ/WZORZEC")) << "not a directory"; }
  EXPECT_NE(RunScript(), 0);
  EXPECT_TRUE(fs::is_regular_file(Demo("/ZQ/WZORZEC")));
  EXPECT_FALSE(fs::exists(Demo("/ZQ/INSTAL/wmenu.scr")));
  EXPECT_TRUE(BesideDemo().empty());
}

TEST_F(DemoScriptTest, HelpTemplateDataSetAndTheLauncherMenu) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(RunScript(), 0);
  {
    TmuxSession t(In(QOR_BINARY));
    // The hint of the highlighted item and its text on F1.
    STEP("Zakończenie pracy modułu administracyjnego");
    t.Send("Down Down");
    STEP("Dane wybranych modułów pakietu (z integracją z ZQ VEXA)");
    t.Send("F1");
    STEP("P O M O C");
    STEP("wskaż zestaw WZORZEC");
    t.Send("Escape");
    // "3" for the price list: a new branch, its groups from the template.
    t.Type("3");
    STEP("Zaznacz moduły do instalacji");
    t.Send("Down Down Down Down Down Down Down Down Space Enter");
    STEP("Podaj parametry oddziału:");
    t.Type("CENTRALA");
    t.Send("Enter Enter");
    t.Type("Centrala");
    t.Send("NPage");
    STEP("Uwaga, pusty nagłówek formularza!");
    t.Type("P");
    STEP("Stworzyć grupy danych dla modułu Cennik ?");
    t.Send("Enter");
    STEP("Weryfikacja oddziału nie wykazała błędów.");
    t.Send("Enter");
    STEP("brak grupy danych typu: Cennik");
    t.Send("Enter");  // Wybierz
    STEP("WZORZEC         Wzorcowy zestaw danych");
    t.Send("Enter");
    STEP("Wybrany zestaw: Wzorcowy zestaw danych");
    t.Send("Right Enter");  // Wszystkie
    STEP("Dane wybranych modułów pakietu (instalacja autonomiczna)");
    for (const char* f : {"/ZQ/CENNIK/CE.DBF", "/ZQ/CENNIK/CENYMEM.MEM", "/ZQ/GM/KC.DBF", "/ZQ/GM/WALUTY.DBF"})
      EXPECT_TRUE(fs::exists(Demo(f))) << f;
    t.Send("Escape");
    STEP("Koniec pracy modułu");
    t.Send("Enter");
    for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  }
  TmuxSession t(In(QOR_LAUNCHER_DEMO));
  STEP("Podaj identyfikator użytkownika");
  t.Type("ADMIN");
  t.Send("Enter");
  STEP("A Administracja (Qor Adm)");
  STEP("P Powłoka systemu");
  STEP("Koniec pracy");
}

}  // namespace
}  // namespace qor::testing
