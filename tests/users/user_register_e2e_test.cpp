// The user register in the real program on a terminal (tmux, 80 x 25): menu
// item "1", a user added with a home directory, a password changed, the
// user deleted; then the users table read back and the directory looked at.
// And a user's row held by another program: the update waits and counts down.
#include <unistd.h>

#include "e2e/tmux.h"
#include "startup/program_fixture.h"
#include "tables/descriptors.h"

namespace qor::testing {
namespace {

using qor::e2e::TmuxSession;

class UserRegisterEndToEnd : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '0')},
               {" 1", "JAN", "Kowalski", "stare", std::string(20, '6')}});
    // Branches and data sets exist, none defined yet.
    for (int code : {20, 23}) {
      ASSERT_TRUE(VexaOpen(xb::Value(code), xb::Value(), xb::Value("AP")));
      xb::WorkAreas::Get().Close(code);
    }
  }
  std::string Command() const {
    return "sh -c 'cd " + root + "/work && QORADM_ROOT=" + root + " QORADM_REGISTRY=" + root +
           "/registry QORADM_PDF_DIR=" + root + "/pdf exec " + QOR_BINARY + "'";
  }
  // Sends keys and waits for a text to show.
  static bool Step(TmuxSession& t, const std::string& keys, const std::string& expect, bool literal = false) {
    if (literal) t.Type(keys);
    else t.Send(keys);
    return t.WaitFor(expect);
  }
  static void End(TmuxSession& t) {
    t.Send("Escape");
    ASSERT_TRUE(t.WaitFor("I Informacja o module")) << t.Capture();
    t.Send("0");
    ASSERT_TRUE(t.WaitFor("Koniec pracy modułu")) << t.Capture();
    t.Send("Enter");
    for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
    ASSERT_TRUE(t.Ended()) << t.Capture();
  }

  // The users table as another program reads it.
  struct Row {
    std::string number, ident, rights;
    bool deleted;
    double hash;
  };
  std::vector<Row> ReadUsers() {
    std::vector<Row> rows;
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(30);
    EXPECT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\UZYTK.DBF", "CHECK", true, true));
    xb::WorkArea& t = *wa.CurrentArea();
    for (uint32_t r = 1; r <= t.LastRec(); ++r) {
      t.GoTo(r);
      rows.push_back({t.GetField(t.FieldIndex("NR_UZYTK")).AsText(), t.GetField(t.FieldIndex("IDENT")).AsText(),
                      t.GetField(t.FieldIndex("UPR")).AsText(), t.Deleted(),
                      t.GetField(t.FieldIndex("HASLO")).AsNumber()});
    }
    wa.Close(30);
    return rows;
  }
};

TEST_F(UserRegisterEndToEnd, AddAUserWithAHomeDirectoryChangeAPasswordAndDeleteTheUser) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession t(Command());
  ASSERT_TRUE(t.WaitFor("1 Obsługa użytkowników", 10)) << t.Capture();
  ASSERT_TRUE(Step(t, "1", "LISTA UŻYTKOWNIKÓW")) << t.Capture();
  ASSERT_TRUE(t.WaitFor("1 JAN      Kowalski")) << t.Capture();

  // Dopisz: number 2 proposed, identifier, surname, the home directory proposed.
  ASSERT_TRUE(Step(t, "D", "rezygnacja z dopisywania")) << t.Capture();
  t.Send("Enter");
  t.Type("NOWAK");
  ASSERT_TRUE(Step(t, "Enter", "\\HOME\\NOWAK")) << t.Capture();
  t.Type("Adam Nowak");
  t.Send("Enter");
  ASSERT_TRUE(Step(t, "Enter", "Czy dokonać instalacji użytkownika?")) << t.Capture();
  // "Tak": the directory is made; then the module rights: level 2 for Sprzedaż.
  ASSERT_TRUE(Step(t, "Enter", "Poziomy uprawnień dla systemów")) << t.Capture();
  t.Send("2");
  // Saved; no branch is defined, so the user has no data sets: accepted.
  ASSERT_TRUE(Step(t, "Enter", "nie ma praw do żadnej grupy danych")) << t.Capture();
  t.Send("Right");
  ASSERT_TRUE(Step(t, "Enter", "2 NOWAK    Adam Nowak           \\HOME\\NOWAK\\")) << t.Capture();
  EXPECT_TRUE(std::filesystem::is_directory(root + "/HOME/NOWAK/EXPL"));

  // F-spec, "1 Zmiana hasła" for the new user (the current line).
  ASSERT_TRUE(Step(t, "F", "1 Zmiana hasła")) << t.Capture();
  ASSERT_TRUE(Step(t, "1", "Podaj NOWE hasło dla NOWAK")) << t.Capture();
  t.Type("sekret");
  ASSERT_TRUE(Step(t, "Enter", "w celu weryfikacji")) << t.Capture();
  t.Type("sekret");
  ASSERT_TRUE(Step(t, "Enter", "NOWAK ma nowe hasło")) << t.Capture();
  t.Send("Enter");
  ASSERT_TRUE(Step(t, "0", "Szukaj Następny")) << t.Capture();
  ASSERT_TRUE(t.WaitFor("\\HOME\\NOWAK\\                             ű")) << t.Capture();

  // Looked at by another program now: the row is there with its password.
  {
    std::vector<Row> rows = ReadUsers();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].number, " 2");
    EXPECT_EQ(rows[2].ident, "NOWAK   ");
    EXPECT_EQ(rows[2].rights, "2" + std::string(19, '6'));
    EXPECT_DOUBLE_EQ(rows[2].hash, PasswordHash(xb::Value("sekret"), xb::Value(" 2")));
  }

  // Kasuj, "Kasowanie", then "Kasuj" after the warning.
  ASSERT_TRUE(Step(t, "K", "Rezygnacja")) << t.Capture();
  ASSERT_TRUE(Step(t, "K", "Kasowanie numeru użytkownika nie jest zalecane")) << t.Capture();
  t.Send("Right");
  t.Send("Enter");
  for (int i = 0; i < 100 && t.Capture().find("NOWAK") != std::string::npos; ++i) usleep(50 * 1000);
  EXPECT_EQ(t.Capture().find("NOWAK"), std::string::npos) << t.Capture();
  End(t);

  std::vector<Row> rows = ReadUsers();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].deleted);
  EXPECT_FALSE(rows[1].deleted);
  EXPECT_TRUE(rows[2].deleted);
  EXPECT_EQ(rows[2].number, "  ");  // blanked before it was deleted
  EXPECT_DOUBLE_EQ(rows[1].hash, PasswordHash(xb::Value("stare"), xb::Value(" 1")));
}

TEST_F(UserRegisterEndToEnd, FirstUserOnAFreshInstallationIsAddedWithoutDataSetQuestions) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // A fresh installation: no branch table and no data-set table yet.
  for (const auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL")) {
    std::string name = xb::Upper(e.path().filename().string());
    if (name.rfind("SETGROUP", 0) == 0 || name.rfind("SETHEADS", 0) == 0) std::filesystem::remove(e.path());
  }
  TmuxSession t(Command());
  ASSERT_TRUE(t.WaitFor("1 Obsługa użytkowników", 10)) << t.Capture();
  ASSERT_TRUE(Step(t, "1", "1 JAN      Kowalski")) << t.Capture();
  ASSERT_TRUE(Step(t, "D", "rezygnacja z dopisywania")) << t.Capture();
  t.Send("Enter");
  t.Type("BEATA");
  ASSERT_TRUE(Step(t, "Enter", "\\HOME\\BEATA")) << t.Capture();
  t.Type("Beata");
  t.Send("Enter");
  ASSERT_TRUE(Step(t, "Enter", "Czy dokonać instalacji użytkownika?")) << t.Capture();
  ASSERT_TRUE(Step(t, "Enter", "Poziomy uprawnień dla systemów")) << t.Capture();
  // The module rights saved: straight back in the register, nothing asked
  // about branches or data sets that do not exist yet.
  ASSERT_TRUE(Step(t, "Enter", "2 BEATA    Beata                \\HOME\\BEATA\\")) << t.Capture();
  usleep(300 * 1000);
  std::string screen = t.Capture();
  EXPECT_EQ(screen.find("Nie znaleziono zbioru"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Open error"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("nie ma praw"), std::string::npos) << screen;
  End(t);
  std::vector<Row> rows = ReadUsers();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].ident, "BEATA   ");
}

TEST_F(UserRegisterEndToEnd, UpdateWaitsWhileAnotherProgramHoldsTheRowAndCountsDown) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // This process is the other program: it holds JAN's row.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(30);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\UZYTK.DBF", "OTHER", true, false));
  ASSERT_TRUE(wa.CurrentArea()->LockRecord(2, false));

  TmuxSession t(Command());
  ASSERT_TRUE(t.WaitFor("1 Obsługa użytkowników", 10)) << t.Capture();
  ASSERT_TRUE(Step(t, "1", "1 JAN      Kowalski")) << t.Capture();
  t.Send("Down");
  ASSERT_TRUE(Step(t, "A", "Proszę czekać na dostęp do rekordu z UZ (")) << t.Capture();
  std::string first = t.Capture();
  // The countdown goes on by half seconds while the row stays held.
  size_t at = first.find("(");
  std::string shown = first.substr(at, 8);
  bool moved = false;
  for (int i = 0; i < 60 && !moved; ++i) {
    usleep(50 * 1000);
    std::string now = t.Capture();
    size_t p = now.find("Proszę czekać na dostęp do rekordu z UZ (");
    moved = p != std::string::npos && now.substr(now.find("(", p), 8) != shown;
  }
  EXPECT_TRUE(moved) << first;
  // Released: the update goes on with its warning; Esc leaves it.
  wa.CurrentArea()->Unlock();
  ASSERT_TRUE(t.WaitFor("Aktualizacja numeru użytkownika nie jest zalecana", 10)) << t.Capture();
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("Szukaj Następny")) << t.Capture();
  End(t);
  // The program left no lock on the row.
  EXPECT_TRUE(wa.CurrentArea()->LockRecord(2, false));
  wa.Close(30);
}

}  // namespace
}  // namespace qor::testing
