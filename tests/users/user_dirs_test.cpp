/*
 * Tests of the work-directory functions of the user register and some small helpers, each called
 * through xb::CallFunction on tables under the test root. WorkDirs fills the UZP table in area 4
 * and WorkDirRows reads it back as number plus the first word of the directory name. Both put the
 * caller's selection back and close area 4, so each function under test opens the table itself.
 * The numbers queued in answers pick the alert buttons, and alerts or Alerted check the messages.
 * A backslash path maps to a folder under root, and a drive letter maps to a folder named after
 * it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "users/user_register.h"
#include "users/user_register_fixture.h"

namespace qor::testing {
namespace {

class UserDirsTest : public UsersTest {
 protected:
  // UZP opened by its own descriptor in area 4, with rows {number, name}.
  void WorkDirs(const std::vector<std::pair<const char*, const char*>>& rows) {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    // The selection is restored at the end, so seeding rows does not change which area the code
    // under test starts in.
    const int previous = wa.Current();
    ASSERT_TRUE(xb::CallFunction("VEXAOPEN", {Value(4), Value(), Value("AEH")}).AsLogical());
    xb::WorkArea& t = *wa.Area(4);
    for (const auto& [nr, name] : rows) {
      ASSERT_TRUE(t.Append());
      t.PutField(t.FieldIndex("NR_UZYTK"), Value(nr));
      t.PutField(t.FieldIndex("KATEX"), Value(name));
      t.Commit();
      // Each appended row is committed and unlocked before the next one, so the table is closed
      // with no row lock held.
      t.Unlock();
    }
    xb::CallFunction("VEXACLOSE", {Value(4)});
    wa.Select(previous);
  }
  std::vector<std::string> WorkDirRows() {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    const int previous = wa.Current();
    std::vector<std::string> out;
    EXPECT_TRUE(xb::CallFunction("VEXAOPEN", {Value(4), Value(), Value("EH")}).AsLogical());
    xb::WorkArea& t = *wa.Area(4);
    for (t.GoTop(); !t.Eof(); t.Skip(1))
      out.push_back(t.GetField(0).AsText() + t.GetField(1).AsText().substr(0, t.GetField(1).AsText().find(' ')));
    xb::CallFunction("VEXACLOSE", {Value(4)});
    wa.Select(previous);
    return out;
  }
  // Host path of a file in the installation directory under the test root.
  std::string Install(const std::string& name) const { return root + "/ZQ/INSTAL/" + name; }
  // Strips only trailing blanks, as screen spans come back padded.
  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(UserDirsTest, WorkDirectoryIndexHasOneKeyTextWhoeverOpensIt) {
  WorkDirs({{" 5", "DOC"}});
  // Whatever opens the table later finds the index current: nothing rebuilds it.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(Install("UZYTKP.NTX"), old);
  answers = {1};
  EXPECT_TRUE(xb::CallFunction("KASUJ_KEX", {Value(" 7")}).AsLogical());
  EXPECT_EQ(std::filesystem::last_write_time(Install("UZYTKP.NTX")), old);
  EXPECT_TRUE(xb::CallFunction("VEXAOPEN", {Value(4), Value(), Value("EH")}).AsLogical());
  xb::CallFunction("VEXACLOSE", {Value(4)});
  EXPECT_EQ(std::filesystem::last_write_time(Install("UZYTKP.NTX")), old);
  std::ifstream ntx(Install("UZYTKP.NTX"), std::ios::binary);
  std::string header(64, '\0');
  ntx.read(header.data(), 64);
  // The key expression is read as a NUL-terminated string from byte 22 of the index header.
  EXPECT_EQ(std::string(header.c_str() + 22), "FIELD->NR_UZYTK+FIELD->KATEX");
  // Area 251 is closed again.
  EXPECT_EQ(xb::WorkAreas::Get().Area(251), nullptr);
}

TEST_F(UserDirsTest, RemovingAUsersWorkDirectoriesAsksAndMatchesTheNumbersValue) {
  // " 1" and "1 " differ as text but have the same number value, so a removal for " 1" is expected
  // to take both rows.
  WorkDirs({{" 1", "A"}, {"1 ", "B"}, {" 2", "C"}});
  answers = {2};  // "Nie"
  EXPECT_FALSE(xb::CallFunction("KASUJ_KEX", {Value(" 1")}).AsLogical());
  EXPECT_EQ(WorkDirRows().size(), 3u);
  answers = {1};  // "Tak"
  EXPECT_TRUE(xb::CallFunction("KASUJ_KEX", {Value(" 1")}).AsLogical());
  // Only the row of user 2 is left after "Tak".
  EXPECT_EQ(WorkDirRows(), std::vector<std::string>{" 2C"});
  EXPECT_TRUE(Alerted("Istnieją zaewidencjonowane katalogi eksploatacyjne tego użytkownika.;Kontynuować ?"));
}

TEST_F(UserDirsTest, RefreshAddsTheSubdirectoriesOnDiskNotListedYet) {
  WorkDirs({{" 1", "DOCS"}});
  // The dot-named directory and the plain file are expected to be skipped, so NEW is the only new
  // row.
  for (const char* d : {"HOME/JAN/DOC", "HOME/JAN/NEW", "HOME/JAN/.ukryty"}) std::filesystem::create_directories(root + "/" + d);
  std::ofstream(root + "/HOME/JAN/plik.txt") << "x";
  EXPECT_TRUE(xb::CallFunction("UAKTUAL_EX", {Value(" 1"), Value("\\HOME\\JAN")}).AsLogical());
  // DOC counts as listed: DOCS begins with it.
  EXPECT_EQ(WorkDirRows(), (std::vector<std::string>{" 1DOCS", " 1NEW"}));
  // With the home directory changed, the user's rows are made afresh.
  xb::PrivateScope owner;
  // ZM_KAT lives in the owner's private scope and goes away when owner is destroyed at the end of
  // the test.
  xb::DeclarePrivate("ZM_KAT") = Value(true);
  EXPECT_TRUE(xb::CallFunction("UAKTUAL_EX", {Value(" 1"), Value("\\HOME\\JAN")}).AsLogical());
  EXPECT_EQ(WorkDirRows(), (std::vector<std::string>{" 1DOC", " 1NEW"}));
  // A directory without sub-directories.
  std::filesystem::create_directories(root + "/HOME/PUSTY");
  // A home directory with no sub-directories gives false, along with the alert below.
  EXPECT_FALSE(xb::CallFunction("UAKTUAL_EX", {Value(" 3"), Value("\\HOME\\PUSTY")}).AsLogical());
  EXPECT_TRUE(Alerted("Na katalogu \\HOME\\PUSTY\\;nie ma katalogów eksploatacyjnych !"));
}

TEST_F(UserDirsTest, CreatingAUsersDirectoryReportsAFailure) {
  // One home path ends in a backslash and one does not, and both are expected to give a path
  // ending in \EXPL.
  AddUsers({{" 1", "JAN", "", "\\HOME\\JAN\\"}, {" 2", "EWA", "", "\\HOME\\EWA"}});
  ASSERT_TRUE(Seek(" 1"));
  EXPECT_TRUE(xb::CallFunction("TWORZ_KAT", {Value("EXPL")}).AsLogical());
  EXPECT_TRUE(Exists("HOME/JAN/EXPL"));
  // A file stands where the directory should be.
  std::filesystem::create_directories(root + "/HOME");
  // A file named EWA blocks the directory. The alert gives both the stored path and the Linux path
  // tried.
  std::ofstream(root + "/HOME/EWA") << "x";
  ASSERT_TRUE(Seek(" 2"));
  EXPECT_FALSE(xb::CallFunction("TWORZ_KAT", {Value("EXPL")}).AsLogical());
  EXPECT_TRUE(Alerted("Błąd w tworzeniu katalogu \\HOME\\EWA\\EXPL (" + root +
                      "/HOME/EWA/EXPL) !;Instalacja nie powiodła się !"));
}

TEST_F(UserDirsTest, ADirectoryOnAnotherDriveThatCannotBeMadeNamesTheLinuxPathTried) {
  // Drive D: is the folder D under the root, which does not exist.
  AddUsers({{" 1", "PIOTR", "", "D:\\UZ\\PIOTR\\"}});
  ASSERT_TRUE(Seek(" 1"));
  EXPECT_FALSE(xb::CallFunction("TWORZ_KAT", {Value("EXPL")}).AsLogical());
  EXPECT_EQ(alerts, std::vector<std::string>{"Błąd w tworzeniu katalogu D:\\UZ\\PIOTR\\EXPL (" + root +
                                             "/D/UZ/PIOTR/EXPL) !;Instalacja nie powiodła się !"});
  // With the drive's folder there, the same directory is made.
  std::filesystem::create_directories(root + "/D");
  // Cleared so that only the messages of the second call are checked.
  alerts.clear();
  EXPECT_TRUE(xb::CallFunction("TWORZ_KAT", {Value("EXPL")}).AsLogical());
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(std::filesystem::is_directory(root + "/D/UZ/PIOTR/EXPL"));
}

TEST_F(UserDirsTest, ADirectoryGoneBeforeTheCheckIsReportedOnItsOwn) {
  AddUsers({{" 1", "JAN", "", "\\HOME\\JAN\\"}});
  ASSERT_TRUE(Seek(" 1"));
  // Between the creation and the check another program puts a file in the
  // directory's place.
  std::vector<std::string> checked;
  // The hook gets the host path with a trailing slash. It removes the directory and writes a file
  // at the same path without the slash, so the check finds a file there.
  uz::SetDirectoryCheckHook([&](const std::string& host) {
    checked.push_back(host);
    std::filesystem::remove(host);
    std::ofstream(host.substr(0, host.size() - 1)) << "x";
  });
  // Clears the hook however the test ends, including a failed assertion, so later tests do not run
  // it.
  struct Unhook {
    ~Unhook() { uz::SetDirectoryCheckHook(nullptr); }
  } unhook;
  EXPECT_FALSE(xb::CallFunction("TWORZ_KAT", {Value("EXPL")}).AsLogical());
  EXPECT_EQ(checked, std::vector<std::string>{root + "/HOME/JAN/EXPL/"});
  EXPECT_EQ(alerts, std::vector<std::string>{"Nie został stworzony katalog \\HOME\\JAN\\EXPL (" + root +
                                             "/HOME/JAN/EXPL) !;Instalacja nie powiodła się !"});
  // Gone, but nothing in its place: the check makes it again.
  std::filesystem::remove(root + "/HOME/JAN/EXPL");
  // This hook only removes the directory. With nothing left in its place, the check is expected to
  // make it again.
  uz::SetDirectoryCheckHook([](const std::string& host) { std::filesystem::remove(host); });
  alerts.clear();
  EXPECT_TRUE(xb::CallFunction("TWORZ_KAT", {Value("EXPL")}).AsLogical());
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(std::filesystem::is_directory(root + "/HOME/JAN/EXPL"));
}

TEST_F(UserDirsTest, SmallFunctionsForOtherPrograms) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN"}});
  // WPISZIDAD: user 0's identifier as the last login identifier.
  xb::CallFunction("WPISZIDAD", {});
  std::ifstream id(root + "/work/LAST_ID.CFG", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(id)), {});
  // The identifier is padded to eight characters, with no line end.
  EXPECT_EQ(text, "ADMIN   ");

  // H_SYS_READ: lines beginning with a letter, cut to 17 characters.
  std::ofstream(Install("SYSTEMY.TXT")) << xb::Cp852("Sprzedaż\r\n\r\n1 bez litery\r\nMagazyny i ich nazwa\r\n");
  xb::DeclarePublic("LISTASYS") = Value("SYSTEMY.TXT");
  Value list = xb::CallFunction("H_SYS_READ", {});
  ASSERT_EQ(list.Len(), 2u);
  EXPECT_EQ(list.At(1)->At(1)->AsText(), xb::Cp852("Sprzedaż"));
  EXPECT_EQ(list.At(1)->At(2)->AsNumber(), 1);
  EXPECT_EQ(list.At(2)->At(1)->AsText(), "Magazyny i ich na");
  EXPECT_EQ(list.At(2)->At(2)->AsNumber(), 4);
  xb::DeclarePublic("LISTASYS") = Value("BRAK.TXT");
  // A list file that does not exist gives an empty list.
  EXPECT_EQ(xb::CallFunction("H_SYS_READ", {}).Len(), 0u);
}

TEST_F(UserDirsTest, DefaultDepartmentRegistersOfABranch) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  for (int code : {22, 23, 24}) ASSERT_TRUE(xb::CallFunction("VEXAOPEN", {Value(code), Value(), Value("AEH")}).AsLogical());
  auto append = [&](int area, std::vector<std::pair<const char*, Value>> fields) {
    xb::WorkArea& t = *wa.Area(area);
    ASSERT_TRUE(t.Append());
    for (auto& [f, v] : fields) t.PutField(t.FieldIndex(f), v);
    t.Commit();
    t.Unlock();
  };
  append(23, {{"SETGROUP", Value("WAR")}, {"GROUP", Value(1)}});
  append(22, {{"CLASS", Value(7)}, {"TYPE", Value("03_BA2")}, {"NAME", Value("Bank Zachodni w miasteczku")}});
  append(22, {{"CLASS", Value(8)}, {"TYPE", Value("03_BA1")}, {"NAME", Value("Kasa")}});
  append(24, {{"DEPT", Value("WAR001")}, {"TYPE", Value("S")}});  // the cash register is there already
  // CRTREG is called with the branch table on its only row, branch WAR in group 1.
  wa.Area(23)->GoTop();
  EXPECT_TRUE(xb::CallFunction("CRTREG", {}).AsLogical());
  xb::WorkArea& d = *wa.Area(24);
  std::vector<std::string> rows;
  for (d.GoTop(); !d.Eof(); d.Skip(1))
    rows.push_back(d.GetField(d.FieldIndex("DEPT")).AsText() + d.GetField(d.FieldIndex("TYPE")).AsText() +
                   d.GetField(d.FieldIndex("STATE")).AsText() + "|" + d.GetField(d.FieldIndex("NAME")).AsText() + "|" +
                   d.GetField(d.FieldIndex("BACCOUNT")).AsText());
  // The existing S row stays as it was. One ZO row is added for the bank, with NAME cut to the
  // 20-character field and BACCOUNT 202. The cash entry adds no second row.
  EXPECT_EQ(rows, (std::vector<std::string>{"WAR001S |                    |     ",
                                            "WAR001ZO|Bank Zachodni w mias|202  "}));
  // Area 22 is expected to be left on order 1.
  EXPECT_EQ(wa.Area(22)->ControllingOrder(), 1);
}

TEST_F(UserDirsTest, WorkDirectoryRegisterShowsAndAddsTheCurrentUsersRows) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN", "", "\\HOME\\JAN\\"}, {" 2", "EWA"}});
  LogInAs(" 0");
  WorkDirs({{" 1", "DOC"}, {" 2", "XYZ"}});
  ASSERT_TRUE(Seek(" 1"));
  std::vector<std::string> shown;
  // Alt-F12 runs a native block that copies screen rows 8 to 22, from column 2 and 15 wide, into
  // shown.
  con::SetKey(con::K_ALT_F12, Value(xb::MakeNativeBlock([&](xb::Args&) {
    for (int r = 8; r <= 22; ++r) shown.push_back(Trim(term->Span(r, 2, 15)));
    return Value();
  })));
  // Dopisz: DOC is refused as the user's own already; NOWY is added; the
  // next form (appends repeat until Esc here) is left with Esc.
  Type("D{^Y}DOC{Enter}{^Y}NOWY{Enter}{Enter}{Esc}");
  // Keys are only queued here. FUNEXP below works through them, and a Pending of 0 afterwards
  // shows every key was used.
  term->Key(con::K_ALT_F12);
  Type("{Esc}");
  xb::CallFunction("FUNEXP", {});
  // Unbound, so the block, which holds a reference to shown, is not called after the test.
  con::SetKey(con::K_ALT_F12, Value());
  EXPECT_EQ(term->Pending(), 0u);
  EXPECT_TRUE(Alerted(";Katalog DOC już jest !"));
  EXPECT_EQ(WorkDirRows(), (std::vector<std::string>{" 1DOC", " 1NOWY", " 2XYZ"}));
  std::vector<std::string> rows;
  for (const std::string& s : shown)
    if (!s.empty()) rows.push_back(s);
  // Only the rows of the current user " 1" are listed. The XYZ row of user 2 is not shown.
  EXPECT_EQ(rows, (std::vector<std::string>{"DOC", "NOWY"}));
  EXPECT_EQ(xb::WorkAreas::Get().Area(4), nullptr);  // closed again
}

}  // namespace
}  // namespace qor::testing
