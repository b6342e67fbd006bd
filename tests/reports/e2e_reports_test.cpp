// The real program in a terminal (tmux, 80 x 25): the user register printed
// into a print file from menu "1", the file looked at through the
// print-file manager's viewer, and a data-set report previewed on the screen
// from menu "5"; a spreadsheet whose folder is missing.
#include <unistd.h>

#include <fstream>

#include "e2e/tmux.h"
#include "startup/program_fixture.h"
#include "platform/shell_output.h"
#include "xbase/files.h"
#include "xbase/memfile.h"

namespace qor::testing {
namespace {

using qor::e2e::TmuxSession;

class ReportsEndToEndTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    std::filesystem::create_directories(root + "/pdf");
    ASSERT_EQ(std::system((std::string(QOR_BINARY) + " --root " + root + " --new-installation").c_str()), 0);
    MakeUsers({{" 0", "ADMIN", "Administrator", "adm", std::string(20, '0')},
               {" 1", "EWA", "Żółkiewska", "", std::string(20, '6')}});
  }
  // The program with our PDF printer and no CUPS, so the printers are the same everywhere.
  std::string Command() const {
    return "sh -c 'cd " + root + "/work && QORADM_ROOT=" + root + " QORADM_REGISTRY=" + root +
           "/registry QORADM_PDF_DIR=" + root + "/pdf CUPS_SERVER=" + root + "/no-cups.sock exec " + QOR_BINARY +
           "'";
  }
  static void LogIn(TmuxSession& t) {
    // The first screen of a program just started (slow under a sanitizer on a loaded machine).
    ASSERT_TRUE(t.WaitFor("Podaj identyfikator użytkownika", 30)) << t.Capture();
    t.Type("ADMIN");
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("podaj hasło")) << t.Capture();
    t.Type("adm");
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("I Informacja o module")) << t.Capture();
  }
  static void EndOfWork(TmuxSession& t) {
    ASSERT_TRUE(t.WaitFor("I Informacja o module")) << t.Capture();
    t.Send("Escape");
    ASSERT_TRUE(t.WaitFor("Koniec pracy modułu")) << t.Capture();
    t.Send("Enter");
    for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
    EXPECT_TRUE(t.Ended()) << t.Capture();
  }
};

TEST_F(ReportsEndToEndTest, UserRegisterPrintedToAFileAndViewed) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession t(Command());
  ASSERT_NO_FATAL_FAILURE(LogIn(t));
  t.Type("1");
  ASSERT_TRUE(t.WaitFor("LISTA UŻYTKOWNIKÓW")) << t.Capture();
  t.Type("W");  // Wydrukuj
  ASSERT_TRUE(t.WaitFor("Drukarki...")) << t.Capture();
  std::string menu = t.Capture();
  EXPECT_EQ(menu.find("Ekran"), std::string::npos) << menu;  // the register offers no screen
  EXPECT_NE(menu.find("Plik PDF"), std::string::npos) << menu;
  t.Send("Down");
  t.Send("Enter");  // Zbiór
  ASSERT_TRUE(t.WaitFor("chcesz skierować wydruk")) << t.Capture();
  t.Send("C-y");
  t.Type("UZYTK");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Obsługa zbiorów wydrukowych")) << t.Capture();  // back in the menu, with a print file here

  std::string printed = xb::ToUtf8(ReadFile(Work("UZYTK.PRN")));
  EXPECT_EQ(printed.substr(0, 4), "\r\n\r\n");
  EXPECT_NE(printed.find("|           LISTA UŻYTKOWNIKÓW            |"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\n   Nr Identyf. Nazwisko            Katalog\r\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\n    0 ADMIN    Administrator"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\n    1 EWA      Żółkiewska"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\nKONIEC ZESTAWIENIA   DATA: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("  WYKONAŁ: Administrator"), std::string::npos) << printed;

  // The print file through the manager, in the text viewer.
  for (int i = 0; i < 5; ++i) t.Send("Down");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Wybierz zbiór")) << t.Capture();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Przeglądaj")) << t.Capture();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Przeglądanie zbioru: UZYTK.PRN")) << t.Capture();
  EXPECT_TRUE(t.WaitFor("│    1 EWA      Żółkiewska")) << t.Capture();
  EXPECT_TRUE(t.WaitFor("F2-szukaj, F3-ponów, Esc-wyjście")) << t.Capture();
  for (const char* key : {"Escape", "Escape", "Escape", "Escape"}) {  // viewer, file list, destinations, register
    t.Send(key);
    usleep(150 * 1000);
  }
  EndOfWork(t);
}

TEST_F(ReportsEndToEndTest, CtrlPInTheEndOfWorkQuestionViewsAFileOnTheWholeScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "Wiersz " + std::to_string(i) + " wydruku " + std::string(50, '.') + "|\r\n";
  std::ofstream(Work("STARY.PRN"), std::ios::binary) << lines;
  TmuxSession t(Command());
  ASSERT_NO_FATAL_FAILURE(LogIn(t));
  // The first key may only take the greeting box away.
  for (int i = 0; i < 6 && t.Capture().find("Koniec pracy modułu") == std::string::npos; ++i) {
    t.Send("Escape");
    t.WaitFor("Koniec pracy modułu", 3);
  }
  ASSERT_TRUE(t.WaitFor("Koniec pracy modułu")) << t.Capture();
  t.Send("C-p");  // the print files, from inside the question
  ASSERT_TRUE(t.WaitFor("Wybierz zbiór")) << t.Capture();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Przeglądaj")) << t.Capture();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Przeglądanie zbioru: STARY.PRN")) << t.Capture();
  ASSERT_TRUE(t.WaitFor("F2-szukaj, F3-ponów, Esc-wyjście")) << t.Capture();
  // The viewer frames the whole screen: its title on the top row, whole
  // lines of the file from the left edge, and rows down to the bottom.
  std::string screen = t.Capture();
  std::vector<std::string> rows;
  for (size_t at = 0; at < screen.size();) {
    size_t end = screen.find('\n', at);
    if (end == std::string::npos) end = screen.size();
    rows.push_back(screen.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(rows.size(), 24u) << screen;
  EXPECT_NE(rows[0].find("Przeglądanie zbioru: STARY.PRN"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│Wiersz 1 wydruku " + std::string(50, '.') + "|"), std::string::npos) << screen;
  EXPECT_NE(rows[21].find("│Wiersz "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Koniec pracy modułu"), std::string::npos) << screen;
  for (const char* key : {"Escape", "Escape"}) {  // the viewer, the file list
    t.Send(key);
    usleep(150 * 1000);
  }
  // The question is back as it was, and answers.
  ASSERT_TRUE(t.WaitFor("Koniec pracy modułu")) << t.Capture();
  EXPECT_EQ(t.Capture().find("Przeglądanie zbioru"), std::string::npos) << t.Capture();
  t.Send("Enter");
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  EXPECT_TRUE(t.Ended()) << t.Capture();
}

TEST_F(ReportsEndToEndTest, DataSetReportPreviewedOnTheScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession t(Command());
  ASSERT_NO_FATAL_FAILURE(LogIn(t));
  t.Type("5");
  for (int i = 0; i < 5; ++i) {  // the data-set tables are made on first use
    ASSERT_TRUE(t.WaitFor("Stworzyć brakujący zbiór")) << t.Capture();
    t.Send("Enter");
    usleep(200 * 1000);
  }
  ASSERT_TRUE(t.WaitFor("Obsługa oddziałów")) << t.Capture();
  t.Type("R");  // Raport
  ASSERT_TRUE(t.WaitFor("Zawartość grup danych")) << t.Capture();
  for (int i = 0; i < 3; ++i) t.Send("Down");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Drukarki...")) << t.Capture();
  EXPECT_EQ(t.Capture().find("Przeglądanie danych"), std::string::npos) << t.Capture();  // no progress box left
  t.Send("Enter");  // Ekran
  ASSERT_TRUE(t.WaitFor("Zakończ_przeglądanie")) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("│ Grupa danych: Instalacja"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│ UZYTK.DBF       - Wymagany"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Szukaj"), std::string::npos) << screen;  // the report's preview hides it
  EXPECT_NE(screen.find("»\n"), std::string::npos) << screen;     // more below
  t.Send("NPage");
  ASSERT_TRUE(t.WaitFor("«")) << t.Capture();
  t.Send("Home");
  ASSERT_TRUE(t.WaitFor("│ Grupa danych: Instalacja")) << t.Capture();
  for (const char* key : {"Escape", "Escape", "Escape", "Escape"}) {  // preview, destinations, reports, branches
    t.Send(key);
    usleep(150 * 1000);
  }
  EndOfWork(t);
  EXPECT_TRUE(xb::Directory("$*.DBF").empty());  // the temporary table is gone
}

// "Test formularza" of the printer setup, reached from the register's print
// destinations, prints the installation's test form to our PDF printer.
TEST_F(ReportsEndToEndTest, TestFormularzaPrintsTheTestFormToThePdfPrinter) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  // \ZQ\INSTAL\{frmtest: two lines and a field computed on the second.
  std::vector<xb::MemVariable> vars = {{"F_ZMMAX", xb::Value("1")},   {"F_ZM", xb::Value("'AB'+'CD'\x01")},
                                       {"F_PI", xb::Value("@!\x01")},  {"F_WI", xb::Value("002")},
                                       {"F_KO", xb::Value("010")},      {"F_DR", xb::Value("   ")},
                                       {"F_SZER", xb::Value(40)}};
  std::string image, error;
  ASSERT_TRUE(xb::EncodeMemFile(vars, &image, &error)) << error;
  std::ofstream(Install("{frmtest.mem"), std::ios::binary) << image;
  xb::Value structure = xb::Value::FromItems(
      {xb::Value::FromItems({xb::Value("LINIA"), xb::Value("C"), xb::Value(40), xb::Value(0)}),
       xb::Value::FromItems({xb::Value("NRLINII"), xb::Value("N"), xb::Value(4), xb::Value(0)}),
       xb::Value::FromItems({xb::Value("ZNAKI"), xb::Value("C"), xb::Value(42), xb::Value(0)})});
  xb::CallFunction("DBCREATE", {xb::Value("\\ZQ\\INSTAL\\{frmtest.DBF"), structure});
  xb::WorkAreas::Get().Select(200);
  xb::CallFunction("DBUSEAREA", {xb::Value(false), xb::Value(), xb::Value("\\ZQ\\INSTAL\\{frmtest.DBF"),
                                 xb::Value("F"), xb::Value(false), xb::Value(false)});
  int n = 0;
  for (const char* line : {"FORMULARZ TESTOWY", "Pole:"}) {
    xb::CallFunction("DBAPPEND");
    xb::CallFunction("FIELDPUT", {xb::Value(1), xb::Value(line)});
    xb::CallFunction("FIELDPUT", {xb::Value(2), xb::Value(++n)});
  }
  xb::WorkAreas::Get().Close(200);

  TmuxSession t(Command());
  ASSERT_NO_FATAL_FAILURE(LogIn(t));
  t.Type("1");
  ASSERT_TRUE(t.WaitFor("LISTA UŻYTKOWNIKÓW")) << t.Capture();
  t.Type("W");  // Wydrukuj
  ASSERT_TRUE(t.WaitFor("Drukarki...")) << t.Capture();
  for (int i = 0; i < 5; ++i) t.Send("Down");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Zmiana właściwości")) << t.Capture();
  t.Send("Right");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Test formularza")) << t.Capture();
  EXPECT_NE(t.Capture().find("Drukarka: [Plik PDF]"), std::string::npos) << t.Capture();
  for (int i = 0; i < 6; ++i) t.Send("Down");  // to the button
  t.Send("Enter");
  std::vector<std::string> pdfs;
  for (int i = 0; i < 100 && pdfs.empty(); ++i) {
    usleep(100 * 1000);
    for (const auto& e : std::filesystem::directory_iterator(root + "/pdf")) pdfs.push_back(e.path().string());
  }
  ASSERT_EQ(pdfs.size(), 1u) << t.Capture();
  usleep(300 * 1000);  // written whole
  std::string text = plat::testing::Shell("pdftotext -layout '" + pdfs[0] + "' -");
  EXPECT_NE(text.find("FORMULARZ TESTOWY"), std::string::npos) << text;
  EXPECT_NE(text.find("Pole:    ABCD"), std::string::npos) << text;
  EXPECT_EQ(t.Capture().find("Brak testowego formularza"), std::string::npos) << t.Capture();
  for (const char* key : {"Escape", "Escape", "Escape", "Escape"}) {  // setup, its menu, destinations, register
    t.Send(key);
    usleep(150 * 1000);
  }
  EndOfWork(t);
}

// The user register sent to "Excel" with the sheets' folder missing: the
// program says why in its own message, and nothing a library prints reaches
// the screen.
TEST_F(ReportsEndToEndTest, ASheetsMissingFolderIsSaidAndNothingElseReachesTheScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // The extra parameters: sheets go to the folder BRAK, which is not there.
  std::string image, error;
  ASSERT_TRUE(xb::EncodeMemFile({{"DODEXCDIR", xb::Value("BRAK")}, {"DODEXCOPEN", xb::Value(true)}}, &image, &error))
      << error;
  std::ofstream(Work("DODPAR.MEM"), std::ios::binary) << image;

  TmuxSession t(Command());
  ASSERT_NO_FATAL_FAILURE(LogIn(t));
  t.Type("1");
  ASSERT_TRUE(t.WaitFor("LISTA UŻYTKOWNIKÓW")) << t.Capture();
  std::string top = t.Capture().substr(0, t.Capture().find('\n'));
  t.Type("W");  // Wydrukuj
  ASSERT_TRUE(t.WaitFor("Drukarki...")) << t.Capture();
  for (int i = 0; i < 3; ++i) t.Send("Down");
  t.Send("Enter");  // Excel
  ASSERT_TRUE(t.WaitFor("no such directory")) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("Brak dostępu do zbioru: BRAK"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Otworzyć MS Excel"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[ERROR]"), std::string::npos) << screen;
  EXPECT_EQ(screen.substr(0, screen.find('\n')), top) << screen;
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("Arkusz nie został zapamiętany.")) << t.Capture();
  t.Send("Escape");  // dropped
  ASSERT_TRUE(t.WaitFor("Drukarki...")) << t.Capture();
  screen = t.Capture();
  EXPECT_EQ(screen.find("[ERROR]"), std::string::npos) << screen;
  EXPECT_EQ(screen.substr(0, screen.find('\n')), top) << screen;
}

}  // namespace
}  // namespace qor::testing
