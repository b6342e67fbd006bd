// The demo installation that scripts/demo.sh prepares (the script of
// scripts/run.sh): what it holds, that a second run only adds what is
// missing, in place, also while the program works on the demo or holds a
// piece of it; then the real program on it in tmux: help on the screens a
// newcomer meets, a module's data environment made from the template data
// set, and the launcher showing the script's menu.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "datasets/dstables.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "e2e/tmux.h"
#include "startup/program_fixture.h"
#include "tables/dbfopen.h"
#include "tables/locking.h"
#include "util/text_trim.h"
#include "xbase/dbf_table.h"
#include "xbase/files.h"

namespace qor::testing {
namespace {

using qor::e2e::TmuxSession;
namespace fs = std::filesystem;

class DemoScriptTest : public ProgramTest {
 protected:
  std::string Demo(const std::string& path = "") const { return root + "/demo" + path; }
  // scripts/demo.sh on root/demo with this build's programs (env: more
  // variables for it, "NAME=value ..."); its status, and what it wrote in
  // *output.
  int RunScript(std::string* output = nullptr, const std::string& env = "") const {
    const std::string build = fs::path(QOR_BINARY).parent_path().string();
    const std::string log = root + "/demo.sh.out";
    int status = std::system((env + " QOR_BUILD=" + build + " QORADM_ROOT=" + Demo() + " bash " + QOR_DEMO_SCRIPT +
                              " >" + log + " 2>&1")
                                 .c_str());
    if (output) *output = ReadFile(log);
    fs::remove(log);
    return status;
  }
  std::string In(const std::string& program) const {
    return "sh -c 'cd " + Demo("/work") + " && QORADM_ROOT=" + Demo() + " QORADM_REGISTRY=" + Demo("/registry") +
           " exec " + program + "'";
  }
  // scripts/demo.sh stopped before each file its tool makes or erases (see
  // QOR_DEMO_STEP in demo_setup.cpp): `at` gets the step ("make" or
  // "erase") and the file's host path here, in this process, which stands
  // for another station meanwhile; the tool goes on when `at` returns.
  using At = std::function<void(const std::string& step, const std::string& path)>;
  int RunScriptStopping(const At& at, std::string* output = nullptr) const {
    const std::string steps = root + "/steps", go = root + "/go", hook = root + "/step.sh";
    EXPECT_EQ(mkfifo(steps.c_str(), 0600), 0);
    EXPECT_EQ(mkfifo(go.c_str(), 0600), 0);
    {
      std::ofstream(hook) << "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$2\" >'" << steps << "'\nread -r _ <'" << go
                          << "'\n";
    }
    fs::permissions(hook, fs::perms::owner_all);
    int status = -1;
    std::thread run([&] {
      status = RunScript(output, "QOR_DEMO_STEP=" + hook);
      std::ofstream(steps) << "end\n";
    });
    for (;;) {
      std::string line;
      std::getline(std::ifstream(steps), line);
      if (line == "end") break;
      const size_t space = line.find(' ');
      try {
        at(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
      } catch (const std::exception& e) {
        ADD_FAILURE() << line << ": " << e.what();
      }
      std::ofstream(go) << "\n";
    }
    run.join();
    fs::remove(steps);
    fs::remove(go);
    fs::remove(hook);
    return status;
  }
  // A demo file (its path under the demo, "/ZQ/...") as this process names it.
  static std::string Stored(const std::string& path) {
    std::string out = "\\DEMO" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
  }
  // Another station's record: the table opened shared, a record appended
  // under the suite's lock, a text put into a field, the table closed.
  static void AppendAsAnotherStation(const std::string& path, const char* field, const std::string& text) {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(31);
    ASSERT_TRUE(wa.Use(false, Stored(path), "STATION", /*shared=*/true, /*readonly=*/false)) << path;
    xb::WorkArea& a = *wa.CurrentArea();
    ASSERT_TRUE(AddRec(/*ask=*/false, /*keep_others=*/false)) << path;
    a.PutField(a.FieldIndex(field), xb::Value(text));
    a.Commit();
    a.Unlock();
    wa.Close(31);
  }
  // A text field of every record of a demo table, as another program reads
  // it; "<no table>" when the table is gone.
  std::vector<std::string> Column(const std::string& path, const char* field) const {
    if (!fs::exists(Demo(path))) return {"<no table>"};
    std::vector<std::string> out;
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(30);
    EXPECT_TRUE(wa.Use(false, Stored(path), "CHECK", true, true)) << path;
    if (xb::WorkArea* t = wa.CurrentArea()) {
      for (uint32_t r = 1; r <= t->LastRec(); ++r) {
        t->GoTo(r);
        out.push_back(qor::Trim(t->GetField(t->FieldIndex(field)).AsText()));
      }
    }
    wa.Close(30);
    return out;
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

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

  // A piece that cannot be made (a file where the template's directory
  // goes) fails the run and is left as it is; the other pieces are added
  // in place, and no copy stands beside the demo.
  fs::remove_all(Demo("/ZQ/WZORZEC"));
  fs::remove(Demo("/ZQ/INSTAL/wmenu.scr"));
  { std::ofstream(Demo("/ZQ/WZORZEC")) << "not a directory"; }
  std::string output;
  EXPECT_NE(RunScript(&output), 0);
  EXPECT_NE(output.find("the template data set could not be made"), std::string::npos) << output;
  EXPECT_TRUE(fs::is_regular_file(Demo("/ZQ/WZORZEC")));
  EXPECT_TRUE(fs::exists(Demo("/ZQ/INSTAL/wmenu.scr")));
  EXPECT_TRUE(BesideDemo().empty());
}

TEST_F(DemoScriptTest, APieceAnotherProgramHoldsIsNamedAndLeftForALaterRun) {
  ASSERT_EQ(RunScript(), 0);
  // Another program holds the data sets' head table (open exclusively, as
  // a reindex holds it) while the menu script is missing.
  fs::remove(Demo("/ZQ/INSTAL/wmenu.scr"));
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(30);
  ASSERT_TRUE(wa.Use(false, "\\DEMO\\ZQ\\INSTAL\\SETHEADS.DBF", "HELD", /*shared=*/false, false));
  std::string output;
  EXPECT_EQ(RunScript(&output), 0) << output;
  const std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), 1u) << output;
  EXPECT_NE(lines[0].find("the template data set"), std::string::npos) << output;
  EXPECT_NE(lines[0].find(Demo("/ZQ/INSTAL/SETHEADS.DBF") + " is in use by another program"), std::string::npos)
      << output;
  EXPECT_TRUE(fs::exists(Demo("/ZQ/INSTAL/wmenu.scr")));
  EXPECT_TRUE(BesideDemo().empty());
  wa.Close(30);
  // Given up: the next run finds nothing to do and says nothing.
  EXPECT_EQ(RunScript(&output), 0);
  EXPECT_EQ(output, "");
}

TEST_F(DemoScriptTest, ASecondRunWhileTheProgramWorksOnTheDemoKeepsItsFiles) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(RunScript(), 0);
  TmuxSession t(In(QOR_BINARY));
  STEP("Zakończenie pracy modułu administracyjnego");
  // The script again while the program has the demo open, the menu script
  // missing: added in place, nothing else touched.
  fs::remove(Demo("/ZQ/INSTAL/wmenu.scr"));
  const auto users = fs::last_write_time(Demo("/ZQ/INSTAL/UZYTK.DBF"));
  std::string output;
  ASSERT_EQ(RunScript(&output), 0) << output;
  EXPECT_EQ(output, "");
  EXPECT_TRUE(fs::exists(Demo("/ZQ/INSTAL/wmenu.scr")));
  EXPECT_EQ(fs::last_write_time(Demo("/ZQ/INSTAL/UZYTK.DBF")), users);
  EXPECT_TRUE(BesideDemo().empty());

  // A user added in the program afterwards is in the table file on disk.
  t.Type("1");
  STEP("LISTA UŻYTKOWNIKÓW");
  t.Type("D");
  STEP("rezygnacja z dopisywania");
  t.Send("Enter");
  t.Type("NOWY");
  t.Send("Enter");
  STEP("\\HOME\\NOWY");
  t.Type("Nowy");
  t.Send("Enter Enter");
  STEP("Czy dokonać instalacji użytkownika?");
  t.Send("Enter");
  STEP("Poziomy uprawnień dla systemów");
  t.Send("Enter");
  STEP("Oddzialy dla: NOWY Nowy");
  t.Send("Enter");
  STEP("Zestawy danych dla: NOWY Nowy");
  t.Send("Enter");
  STEP("1 NOWY     Nowy");
  const std::vector<std::string> idents = Column("/ZQ/INSTAL/UZYTK.DBF", "IDENT");
  EXPECT_NE(std::find(idents.begin(), idents.end(), "NOWY"), idents.end()) << ::testing::PrintToString(idents);
  EXPECT_TRUE(BesideDemo().empty());
}

TEST_F(DemoScriptTest, HintsAndF1TextsOnTheScreensANewcomerMeets) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(RunScript(), 0);
  TmuxSession t(In(QOR_BINARY));
  STEP("Zakończenie pracy modułu administracyjnego");
  // Walked in order from the main menu: the keys that lead to a screen, a
  // text that shows it is there, the hint on its bottom line (none inside a
  // form or a dialog) and a line of its text on F1 (none: only passed).
  struct Screen {
    const char* keys;
    const char* shown;
    const char* hint;
    const char* text;
  };
  const Screen screens[] = {
      {"1", "LISTA UŻYTKOWNIKÓW", "Szukanie użytkownika: identyfikator, nazwisko lub katalog",
       "Kursor staje na pierwszym pasującym użytkowniku."},
      {"D", "rezygnacja z dopisywania", nullptr, "Dokumenty zapisują numer użytkownika, który je wprowadził."},
      {"Escape", "Szukaj Następny Poprzedni Dopisz", nullptr, nullptr},
      {"Z", "3 Instalacja autonomiczna oprogramowania Qor", nullptr, nullptr},
      {"3", "Zaznacz moduły do instalacji", nullptr, "oznacza wszystkie pozycje naraz."},
      {"Escape", "Dane wybranych modułów pakietu (instalacja autonomiczna)", nullptr, nullptr},
      {"5", "Obsługa oddziałów", "Zestawy danych wskazanego oddziału", "D - nowy zestaw danych."},
      {"S", "Zestawy danych oddziału: WZORZEC", "Składowe zestawu: grupy danych jego modułów",
       "Tam L - grupy danych typu."},
      {"S", "Grup danych zestawu danych: Wzorcowy zestaw danych", "Grupy danych typu wskazanej składowej",
       "do składowej, D - nowa grupa w nowym katalogu, ze zbiorami z wybranej"},
      {"L", "Wybór grupy danych typu", "Powrót do składowych zestawu bez zmiany grupy",
       "Wraca do składowych zestawu; przypisana grupa zostaje (także Esc)."},
      {"D", "rezygnacja z dopisywania", nullptr,
       "W grupach danych: nazwa grupy, inna niż nazwy grup tego samego typu."},
  };
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.shown);
    t.Send(s.keys);
    STEP(s.shown);
    if (s.hint) {
      STEP(s.hint);
      // The hint's line offers the text.
      for (const std::string& line : Lines(t.Capture())) {
        if (line.find(s.hint) != std::string::npos) {
          EXPECT_NE(line.find("F1-POMOC"), std::string::npos) << line;
        }
      }
    }
    if (!s.text) continue;
    t.Send("F1");
    STEP("P O M O C");
    STEP(s.text);
    t.Send("Escape");
    for (int i = 0; i < 200 && t.Capture().find("P O M O C") != std::string::npos; ++i) usleep(50 * 1000);
    ASSERT_EQ(t.Capture().find("P O M O C"), std::string::npos) << t.Capture();
  }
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


// Every module at once ("Wszystkie" in the module chooser) on a new branch:
// each data group the verification must fill is taken from the template set
// (the modules' own tables, of fixed assets, the tax book and the inventory
// books, are made from their descriptors after the list of their files),
// with no question on a table's structure, no error and no group passed
// over. Then every item of the new set has a complete group of its type,
// each but the shared form groups in the branch's own directory.
TEST_F(DemoScriptTest, EveryModuleAtOnceTakesItsGroupsFromTheTemplate) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(RunScript(), 0);
  {
    TmuxSession t(In(QOR_BINARY));
    // Waits for a screen holding every text; a box that asks about a
    // table's structure or reports an error fails the walk at once.
    auto await = [&](std::initializer_list<const char*> texts, std::string* screen) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (;;) {
        *screen = t.Capture();
        bool all = true;
        for (const char* text : texts) all = all && screen->find(text) != std::string::npos;
        if (all) return true;
        for (const char* bad : {"Nieaktualna struktura", "Błąd", "Brak "})
          if (screen->find(bad) != std::string::npos) return false;
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(20 * 1000);
      }
    };
    std::string screen;
    STEP("Zakończenie pracy modułu administracyjnego");
    t.Type("3");
    STEP("Zaznacz moduły do instalacji");
    t.Send("Space Enter");  // "Wszystkie"
    STEP("Podaj parametry oddziału:");
    t.Type("CENTRALA");
    t.Send("Enter Enter");
    t.Type("Centrala");
    t.Send("NPage");
    STEP("Uwaga, pusty nagłówek formularza!");
    t.Type("P");
    STEP("Stworzyć grupy danych dla modułu Sprzedaż ?");
    t.Send("Enter");
    // Module by module: the check of its own groups, then the first group
    // missing from the template chosen with "Wybierz" and the set WZORZEC,
    // the next one with "Wszystkie", which fills the module's other groups.
    const char* const kOwn = "Weryfikacja oddziału nie wykazała błędów.";
    const char* const kSet = "WZORZEC         Wzorcowy zestaw danych";
    const char* const kAll = "Kontynuuj  Wszystkie  Wybierz  Pomiń";
    struct Step {
      const char* screen;
      const char* also;
      const char* keys;
    };
    const Step kWalk[] = {
        {kOwn, kOwn, "Enter"},  // Sprzedaż
        {"brak grupy danych typu: Sprzedaż - Parametry", "Wybierz  Pomiń", "Enter"},
        {kSet, kSet, "Enter"},
        {"brak grupy danych typu: Faktury", kAll, "Right Enter"},
        {kOwn, kOwn, "Enter"},  // Zakup
        {"brak grupy danych typu: Dostawy", "Wybierz  Pomiń", "Enter"},
        {kSet, kSet, "Enter"},
        {kOwn, kOwn, "Enter"},  // Rozrachunki
        {kOwn, kOwn, "Enter"},  // Finanse
        {"brak grupy danych typu: Finanse - Parametry", "Wybierz  Pomiń", "Enter"},
        {kSet, kSet, "Enter"},
        {"brak grupy danych typu: Finanse - Bazy", kAll, "Right Enter"},
        {kOwn, kOwn, "Enter"},  // Magazyny
        {"brak grupy danych typu: Magazyn - Parametry", "Wybierz  Pomiń", "Enter"},
        {kSet, kSet, "Enter"},
        {"brak grupy danych typu: Magazyn - Archiwum", kAll, "Right Enter"},
        {kOwn, kOwn, "Enter"},  // Kadry
        {"brak grupy danych typu: Kalendarze", "Wybierz  Pomiń", "Enter"},
        {kSet, kSet, "Enter"},
        {"brak grupy danych typu: Zatrudnienie", kAll, "Right Enter"},
        {kOwn, kOwn, "Enter"},  // Płace
        {kOwn, kOwn, "Enter"},  // Cennik
        {"brak grupy danych typu: Cennik", "Wybierz  Pomiń", "Enter"},
        {kSet, kSet, "Enter"},
        {kOwn, kOwn, "Enter"},  // Kontrahenci
        {kOwn, kOwn, "Enter"},  // Produkcja
        {"brak grupy danych typu: Produkcja - Parametry", "Wybierz  Pomiń", "Enter"},
        {kSet, kSet, "Enter"},
        {"brak grupy danych typu: Produkcja - Bazy produkcji", kAll, "Right Enter"},
        {"Uwaga, zostaną utworzone następujące pliki :", "\\ZQ\\ST\\DZIALY.DBF", "Enter"},  // Środki trwałe
        {"Uwaga, zostaną utworzone następujące pliki :", "\\ZQ\\KPR\\KPRKSO.DBF", "Enter"},  // Księga podatkowa
        {kOwn, kOwn, "Enter"},  // Archiwacja Rozr.
        {"Uwaga, zostaną utworzone następujące pliki :", "\\ZQ\\EKRANY\\{KSIPFOR.dbf", "Enter"},  // Księgi inwent.
        {"Uwaga, zostaną utworzone następujące pliki :", "\\ZQ\\KSI\\KSIEWID.DBF", "Enter"},
        {"Niekompletna grupa danych: CENTRALA", "Wybierz  Pomiń", "Enter"},
        {kSet, kSet, "Enter"},
    };
    for (const Step& step : kWalk) {
      ASSERT_TRUE(await({step.screen, step.also}, &screen)) << step.screen << "\n" << screen;
      t.Send(step.keys);
    }
    ASSERT_TRUE(await({"Dane wybranych modułów pakietu (instalacja autonomiczna)"}, &screen)) << screen;
    EXPECT_EQ(screen.find("Win Vexa"), std::string::npos) << screen;
    t.Send("Escape");
    STEP("Koniec pracy modułu");
    t.Send("Enter");
    for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  }
  InChild([&] {
    xb::SetRoot(Demo());
    std::vector<xb::Value> codes;
    for (int c : {ds::kHead, ds::kItem, ds::kClass, ds::kGroup, ds::kDepts}) codes.push_back(xb::Value(c));
    ASSERT_TRUE(VexaOpenAll(xb::Value::FromItems(std::move(codes)), xb::Value("E")));
    ds::Table head(ds::kHead), it(ds::kItem), cls(ds::kClass);
    head.Order(1);
    ASSERT_TRUE(head.Seek("CENTRALA"));
    const std::vector<std::string> types = RequiredTypes(head.Text("SYSTEMS"));
    EXPECT_EQ(types, RequiredTypes("1 2 3 4 5 6 7 8 11 13 14 15 17")) << head.Text("SYSTEMS");
    for (const std::string& code : types) {
      SCOPED_TRACE(code);
      const SetType* type = FindSetType(code);
      ASSERT_NE(type, nullptr);
      it.Order(1);
      ASSERT_TRUE(it.Seek(ds::Key(head.Num("SET")) + code));
      cls.Order(1);
      ASSERT_TRUE(it.Num("CLASS") != 0 && cls.Seek(ds::Key(it.Num("CLASS"))));
      EXPECT_EQ(cls.Text("TYPE"), code);
      const std::string path = RTrim(cls.Text("PATH"));
      if (type->shared != 1) {
        EXPECT_EQ(path, DefaultGroupDir("\\ZQ\\", *type));
      }
      std::vector<std::string> missing;
      EXPECT_TRUE(FindFiles(path, type->members, &missing)) << path << " " << (missing.empty() ? "" : missing[0]);
    }
    for (const char* f : {"\\ZQ\\SOT\\FAKTURY.DBF", "\\ZQ\\SOT\\FAKOR.DBF", "\\ZQ\\GM\\RODZOP.DBF",
                          "\\ZQ\\GM\\GMWZOR.DBF", "\\ZQ\\FK\\FKWZOR.DBF"})
      EXPECT_TRUE(xb::FileExists(f)) << f;
    xb::WorkAreas::Get().CloseAll();
  });
}


// A template table that the program's structure check would change (as an
// older demo made the operations table, without the field whose width its
// descriptor takes by name) counts as missing: the next run makes it again,
// and the program then opens it without a question.
TEST_F(DemoScriptTest, ATemplateTableOutOfDateIsMadeAgain) {
  ASSERT_EQ(RunScript(), 0);
  const std::string table = Demo("/ZQ/WZORZEC/GM/RODZOP.DBF");
  ASSERT_TRUE(fs::exists(table));
  fs::remove(table);
  ASSERT_TRUE(xb::DbfTable::Create(table, {{"KONTO4", 'C', 14, 0}, {"RODZOP", 'C', 4, 0},
                                           {"RODZDOK", 'C', 10, 0}, {"PRZYROZ", 'C', 10, 0}})
                  .ok());
  ASSERT_EQ(RunScript(), 0);
  InChild([&] {
    xb::SetRoot(Demo());
    // Any question would end the key script and the child with it.
    const xb::Value dir("\\ZQ\\WZORZEC\\GM\\");
    EXPECT_TRUE(DbfOpen(VexaPrepare(VexaFile(xb::Value(108)), xb::Value(), xb::Value(), dir), ""));
    EXPECT_GE(xb::WorkAreas::Get().Area(108)->FieldIndex("KONTOPRZEC"), 0);
    xb::WorkAreas::Get().CloseAll();
  });
}

// A template table whose DBF is lost while a file of it that a new table
// would empty stays (a memo with notes, an index of another key), whether the
// table is made by DBFOPEN (REKLAM) or started by DBCREATE and brought up to
// date (KWYR, TECHN): the run names the table and the file in one line,
// leaves both as they are and makes the rest of the demo. With the file moved
// away, the next run makes the table.
TEST_F(DemoScriptTest, AFileLeftWithoutItsTableIsNamedAndKept) {
  ASSERT_EQ(RunScript(), 0);
  struct Case {
    const char* table;
    const char* left;
  };
  const Case cases[] = {
      {"/ZQ/WZORZEC/KLIENCI/REKLAM.DBF", "/ZQ/WZORZEC/KLIENCI/REKLAM.DBT"},
      {"/ZQ/WZORZEC/SPP/KWYR.DBF", "/ZQ/WZORZEC/SPP/KWYR.DBT"},
      {"/ZQ/WZORZEC/SPP/TECHN.DBF", "/ZQ/WZORZEC/SPP/TECHN1.NTX"},
  };
  // Missing too: a table of the last group and the menu script, the last piece.
  const std::vector<std::string> later = {Demo("/ZQ/WZORZEC/KSI/KSIDOK.DBF"), Demo("/ZQ/INSTAL/wmenu.scr")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    const std::string table = Demo(c.table), left = Demo(c.left);
    ASSERT_TRUE(fs::remove(table));
    for (const std::string& f : later) ASSERT_TRUE(fs::remove(f)) << f;
    if (left.ends_with(".DBT")) {
      std::ofstream(left, std::ios::binary | std::ios::app) << std::string(2 * 512, 'N');  // two blocks of notes
    } else {
      fs::copy_file(Demo("/ZQ/WZORZEC/CENNIK/CE.NTX"), left, fs::copy_options::overwrite_existing);
    }
    const std::string kept = ReadFile(left);
    std::string output;
    EXPECT_EQ(RunScript(&output), 0) << output;
    EXPECT_EQ(Lines(output).size(), 1u) << output;
    EXPECT_NE(output.find(table + ") was left as it is: " + left + " is there without the table"), std::string::npos)
        << output;
    EXPECT_TRUE(ReadFile(left) == kept) << left << " holds " << ReadFile(left).size() << " bytes";
    EXPECT_FALSE(fs::exists(table));
    for (const std::string& f : later) EXPECT_TRUE(fs::exists(f)) << f;

    fs::remove(left);
    EXPECT_EQ(RunScript(&output), 0) << output;
    EXPECT_EQ(output, "");
    EXPECT_TRUE(fs::exists(table));
  }
}

// An empty template table at odds with its descriptor (a field of another
// type) is erased and made again from the descriptor; the program then opens
// it without a question.
TEST_F(DemoScriptTest, AnEmptyTemplateTableAtOddsWithItsDescriptorIsMadeAgain) {
  ASSERT_EQ(RunScript(), 0);
  const std::string table = Demo("/ZQ/WZORZEC/KLIENCI/REKLAM.DBF");
  fs::remove(table);
  ASSERT_TRUE(xb::DbfTable::Create(table, {{"KIERUNEK", 'C', 1, 0}, {"KLIENT", 'N', 15, 0}}).ok());
  std::string output;
  EXPECT_EQ(RunScript(&output), 0) << output;
  EXPECT_EQ(output, "");
  InChild([&] {
    xb::SetRoot(Demo());
    const xb::Value dir("\\ZQ\\WZORZEC\\KLIENCI\\");
    ASSERT_TRUE(DbfOpen(VexaPrepare(VexaFile(xb::Value(55)), xb::Value(), xb::Value(), dir), ""));
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(55);
    EXPECT_EQ(a.Field(a.FieldIndex("KLIENT")).type, 'C');
    xb::WorkAreas::Get().CloseAll();
  });
}

// An empty template table at odds with its descriptor is erased only while
// it holds nothing: a record another station appends (and lets go) just
// before the tool erases the table stays in it, and the run names the table
// it could not make whole.
TEST_F(DemoScriptTest, ARecordAnotherStationAddsJustBeforeAnEmptyTableIsErasedStays) {
  ASSERT_EQ(RunScript(), 0);
  const std::string table = "/ZQ/WZORZEC/KLIENCI/REKLAM.DBF";
  fs::remove(Demo(table));
  ASSERT_TRUE(xb::DbfTable::Create(Demo(table), {{"KIERUNEK", 'C', 1, 0}, {"KLIENT", 'N', 15, 0}}).ok());
  bool appended = false;
  std::string output;
  const int status = RunScriptStopping(
      [&](const std::string& step, const std::string& path) {
        if (step != "erase" || path != Demo(table) || appended) return;
        appended = true;
        AppendAsAnotherStation(table, "KIERUNEK", "X");
      },
      &output);
  ASSERT_TRUE(appended) << output;
  EXPECT_EQ(Column(table, "KIERUNEK"), std::vector<std::string>{"X"}) << output;
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("table 55 (\\ZQ\\WZORZEC\\KLIENCI\\REKLAM.DBF)"), std::string::npos) << output;
}

// A file that another station makes in the moment between the tool's look
// and its make stays as that station made it, whether the tool would have
// made a named file, the menu script or a table (by DBFOPEN: REKLAM, whose
// open then fails on the station's structure; or started by the tool: KWYR).
TEST_F(DemoScriptTest, AFileAnotherStationMakesJustBeforeTheToolMakesItStays) {
  ASSERT_EQ(RunScript(), 0);
  struct Case {
    const char* file;
    std::vector<xb::FieldInfo> table;  // none: a plain file
    const char* field;                 // a text field of the table
  };
  const Case cases[] = {
      {"/ZQ/WZORZEC/CENNIK/CENYMEM.MEM", {}, nullptr},
      {"/ZQ/INSTAL/wmenu.scr", {}, nullptr},
      {"/ZQ/WZORZEC/KADPLA/ZASWYR.DBF", {{"LINIA", 'C', 80, 0}}, "LINIA"},
      {"/ZQ/WZORZEC/SPP/KWYR.DBF", {{"NRSER", 'C', 10, 0}, {"KLIENT", 'C', 15, 0}}, "NRSER"},
      // Last: the station's table, at odds with its descriptor, stops the template there.
      {"/ZQ/WZORZEC/KLIENCI/REKLAM.DBF", {{"KIERUNEK", 'C', 1, 0}, {"KLIENT", 'N', 15, 0}}, "KIERUNEK"},
  };
  const std::string bytes = "made by another station\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(fs::remove(Demo(c.file)));
    bool made = false;
    std::string output;
    RunScriptStopping(
        [&](const std::string& step, const std::string& path) {
          if (step != "make" || path != Demo(c.file) || made) return;
          made = true;
          if (c.table.empty()) {
            std::ofstream(path, std::ios::binary) << bytes;
          } else {
            ASSERT_TRUE(xb::DbfTable::Create(path, c.table).ok());
            AppendAsAnotherStation(c.file, c.field, "S");
          }
        },
        &output);
    ASSERT_TRUE(made) << output;
    if (c.table.empty()) {
      EXPECT_EQ(ReadFile(Demo(c.file)), bytes) << output;
    } else {
      EXPECT_EQ(Column(c.file, c.field), std::vector<std::string>{"S"}) << output;
    }
  }
}

// A table the tool made but could not complete (another station holds an
// index file of it open, so DBFOPEN cannot build its indexes) goes again
// with the memo made for it, and the file the station holds stays.
TEST_F(DemoScriptTest, WhatTheToolMadeOfATableItCouldNotCompleteGoesAgain) {
  ASSERT_EQ(RunScript(), 0);
  const std::string dir = "/ZQ/WZORZEC/KLIENCI/";
  ASSERT_TRUE(fs::remove(Demo(dir + "REKLAM.DBF")));
  ASSERT_TRUE(fs::remove(Demo(dir + "REKLAM.DBT")));
  const std::string index = ReadFile(Demo(dir + "REKLAMU.NTX"));
  const int held = xb::FOpen(Stored(dir + "REKLAMU.NTX"), xb::FO_READ | xb::FO_SHARED);
  ASSERT_GE(held, 0);
  std::string output;
  EXPECT_NE(RunScript(&output), 0);
  xb::FClose(held);
  EXPECT_NE(output.find("table 55 (\\ZQ\\WZORZEC\\KLIENCI\\REKLAM.DBF)"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(Demo(dir + "REKLAM.DBF"))) << output;
  EXPECT_FALSE(fs::exists(Demo(dir + "REKLAM.DBT"))) << output;
  EXPECT_TRUE(ReadFile(Demo(dir + "REKLAMU.NTX")) == index);
}

// Once the tool has erased the table it could not complete, another station
// makes the table (its memo first, as a table is made) and appends a record,
// in the moment before the tool erases the memo it made: the station's memo
// is not the tool's and stays, and the station's table opens whole.
TEST_F(DemoScriptTest, AMemoAnotherStationMakesOnceTheToolErasedItsTableStays) {
  ASSERT_EQ(RunScript(), 0);
  const std::string dir = "/ZQ/WZORZEC/KLIENCI/";
  ASSERT_TRUE(fs::remove(Demo(dir + "REKLAM.DBF")));
  ASSERT_TRUE(fs::remove(Demo(dir + "REKLAM.DBT")));
  const int held = xb::FOpen(Stored(dir + "REKLAMU.NTX"), xb::FO_READ | xb::FO_SHARED);
  ASSERT_GE(held, 0);
  bool made = false;
  std::string output;
  RunScriptStopping(
      [&](const std::string& step, const std::string& path) {
        if (step != "erase" || path != Demo(dir + "REKLAM.DBT") || made) return;
        made = true;
        ASSERT_FALSE(fs::exists(Demo(dir + "REKLAM.DBF")));
        ASSERT_TRUE(xb::DbfTable::CreateNew(Demo(dir + "REKLAM.DBF"),
                                            {{"KIERUNEK", 'C', 1, 0}, {"KLIENT", 'N', 15, 0}, {"UWAGI", 'M', 10, 0}})
                        .ok());
        AppendAsAnotherStation(dir + "REKLAM.DBF", "KIERUNEK", "S");
      },
      &output);
  xb::FClose(held);
  ASSERT_TRUE(made) << output;
  ASSERT_TRUE(fs::exists(Demo(dir + "REKLAM.DBT"))) << output;
  EXPECT_EQ(Column(dir + "REKLAM.DBF", "KIERUNEK"), std::vector<std::string>{"S"}) << output;
}

}  // namespace
}  // namespace qor::testing
