/*
 * Tests of the user register, driven through the program's own functions (MODIUZ for the whole
 * register, and GT_UZ, SPRDIR, FUNUPR, FUNUPRWYDR, PZESTAW and UZHASLO on their own) on the
 * fixture's temporary installation. Each test adds rows to UZYTK, usually sets the session user
 * with LogInAs, queues keys with Type and dialog answers in answers or typed, then runs the code.
 * It then checks the stored fields, the recorded dialogs, the created directories and the record
 * locks. Several tests loop over cases and empty the table between them, which works because SetUp
 * turns SET DELETED on.
 */
#include <gtest/gtest.h>

#include "users/user_register.h"
#include "users/user_register_fixture.h"

namespace qor::testing {
namespace {

// Adds menu recording and a row count to the common fixture.
class UserRegisterTest : public UsersTest {
 protected:
  // The rows shown by the pop-up menus (VACHOICE), each menu as one text.
  void RecordMenus() {
    xb::NativeFunction real = xb::FindFunction("VACHOICE")->fn;
    stand.Put("VACHOICE", [this, real](xb::Args& a) {
      std::string items;
      // a[2] is the menu's item array; each row is trimmed at the end only and joined with "|", so
      // inner padding stays, as in "1 Zmiana hasła                 F3".
      for (size_t i = 1; i <= a[2].Len(); ++i) items += (i > 1 ? "|" : "") + Trim(xb::ToUtf8(a[2].At(i)->AsText()));
      menus.push_back(items);
      return real(a);
    });
  }
  // Only trailing spaces go; leading ones stay, so padded numbers such as " 1" are unchanged.
  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Counts by walking from the top, which leaves the table at Eof; rows deleted earlier are
  // skipped because SET DELETED is on.
  int Rows() {
    int n = 0;
    for (Users().GoTop(); !Users().Eof(); Users().Skip(1)) ++n;
    return n;
  }
  std::vector<std::string> menus;
};

// With numbers 0, 1, 2 and 4 taken, the register proposes " 3", the first gap, and accepts it with
// the first Enter.
TEST_F(UserRegisterTest, NewUserTakesTheNextFreeNumberNoRightsAndEveryPrintRight) {
  AddUsers({{" 0", "ADMIN", "Administrator", "\\ZQ\\"}, {" 1", "JAN"}, {" 2", "EWA"}, {" 4", "OLA"}});
  LogInAs(" 0");
  answers = {1};  // "Tak": install the user's directory
  // Dopisz; the number proposed; identifier, surname, the directory proposed;
  // the module rights left with Esc; Esc in the bar.
  Type("D{Enter}KOWALSKI{Enter}Jan Kowalski{Enter}{Enter}{Esc}{Esc}");
  Run();
  ASSERT_TRUE(Seek(" 3"));
  EXPECT_EQ(Get("IDENT"), "KOWALSKI");
  // NAZWISKO keeps its field padding: 12 characters typed plus 8 spaces make 20.
  EXPECT_EQ(Get("NAZWISKO"), "Jan Kowalski        ");
  EXPECT_EQ(Get("UPR"), std::string(20, '6'));
  EXPECT_EQ(Get("WYDRUK"), std::string(26, '1'));
  // KATALOG is 40 characters wide: the proposed "\HOME\KOWALSKI\" is 15, plus 25 spaces.
  EXPECT_EQ(Get("KATALOG"), "\\HOME\\KOWALSKI\\" + std::string(25, ' '));
  EXPECT_EQ(Get("SETS").substr(0, 1), "1");
  // The new row's password is empty: HASLO equals the hash of "" for number " 3".
  EXPECT_DOUBLE_EQ(Users().GetField(Users().FieldIndex("HASLO")).AsNumber(), Hash("", " 3").AsNumber());
  EXPECT_TRUE(Users().GetField(Users().FieldIndex("AKTYWNY")).AsLogical());
  EXPECT_TRUE(Alerted("Czy dokonać instalacji użytkownika?"));
  // EXPL appears under the new directory only because the queued answer 1 accepted the
  // installation question.
  EXPECT_TRUE(Exists("HOME/KOWALSKI/EXPL"));
  EXPECT_EQ(access_edits, 1);
  // The next new user is proposed the same parent directory.
  EXPECT_EQ(uz::LastParentDir(), "\\HOME\\");
}

// With neither table present, creating a user must not open, create or ask about them.
TEST_F(UserRegisterTest, WithoutBranchAndDataSetTablesANewUserGetsNoAccessQuestion) {
  // A fresh installation: neither SETGROUP.DBF nor SETHEADS.DBF exists yet.
  for (const auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL")) {
    // Names are upper-cased before matching, so files of any case and any extension are removed.
    std::string name = xb::Upper(e.path().filename().string());
    // rfind(prefix, 0) == 0 tests only for a prefix, so both the table files and any files
    // beginning with those names go.
    if (name.rfind("SETGROUP", 0) == 0 || name.rfind("SETHEADS", 0) == 0) std::filesystem::remove(e.path());
  }
  AddUsers({{" 0", "ADMIN", "Administrator", "\\ZQ\\"}});
  LogInAs(" 0");
  answers = {1};  // "Tak": install the user's directory
  Type("D{Enter}BEATA{Enter}Beata{Enter}{Enter}{Esc}{Esc}");
  Run();
  // Only the installation question: no open error, no question about
  // missing data-set rights, no access editor.
  EXPECT_EQ(alerts, std::vector<std::string>{"Czy dokonać instalacji użytkownika?"});
  // The access editor is never reached without these tables.
  EXPECT_EQ(access_edits, 0);
  ASSERT_TRUE(Seek(" 1"));
  // IDENT is 8 characters wide: "BEATA" plus 3 spaces.
  EXPECT_EQ(Get("IDENT"), "BEATA   ");
  EXPECT_EQ(Trim(Get("SETS")), "");
  // No record lock is left behind after the append.
  EXPECT_TRUE(Users().LockedRecords().empty());
  // Nothing was created either.
  EXPECT_FALSE(Exists("ZQ/INSTAL/SETHEADS.DBF"));
}

// The number proposed at the start of the form is taken by another row before the form is
// accepted; the register must notice at acceptance and still build the directory from the parent
// plus identifier.
TEST_F(UserRegisterTest, NumberTakenMeanwhileKeepsTheHomeDirectoryParentPlusIdentifier) {
  AddUsers({{" 0", "ADMIN", "Administrator", "\\ZQ\\"}, {" 1", "JAN"}, {" 2", "EWA"}, {" 3", "OLA"}});
  LogInAs(" 0");
  answers = {1, 1};  // the message about the number; "Tak": install the directory
  // Number 4 proposed; the identifier, surname and directory
  // (\HOME\BEATA\ once checked) typed; before the form is accepted another station adds
  // user 4. The number is refused, 5 typed, and Enter passes the identifier
  // again on the way to the end of the form.
  Type("D{Enter}BEATA{Enter}Beata{Enter}");
  // term->Call runs the lambda at this point in the key stream, between the keys queued before and
  // after it.
  term->Call([&] {
    // AddUsers ends with GoTop, so the register's current record is saved and restored around it.
    const uint32_t here = Users().RecNo();
    AddUsers({{" 4", "TOMEK"}});
    Users().GoTo(here);
  });
  // {^Y} clears the refused number field before 5 is typed; the Enters then walk the rest of the
  // form.
  Type("{Enter}{^Y}5{Enter}{Enter}{Enter}{Enter}{Esc}{Esc}");
  Run();
  // The number appears in its stored two-character form, so " 4" gives two spaces after "nr".
  EXPECT_TRUE(Alerted(";Użytkownik nr  4 już jest !"));
  ASSERT_TRUE(Seek(" 5"));
  EXPECT_EQ(Get("IDENT"), "BEATA   ");
  // "\HOME\BEATA\" is 12 characters; with 28 spaces it fills the 40-character field.
  EXPECT_EQ(Get("KATALOG"), "\\HOME\\BEATA\\" + std::string(28, ' '));
  EXPECT_TRUE(Exists("HOME/BEATA/EXPL"));
  EXPECT_EQ(uz::LastParentDir(), "\\HOME\\");
}

// Checks only the number GT_UZ proposes for a new user, read from R_NR_UZYTK.
TEST_F(UserRegisterTest, ProposedNumbers) {
  struct Case {
    std::vector<std::string> numbers;
    std::string proposal;
  };
  std::vector<std::string> all;
  // Builds " 0" to " 9" and "10" to "98": 99 numbers, the full two-character range below 99.
  for (int i = 0; i <= 98; ++i) all.push_back((i < 10 ? " " : "") + std::to_string(i));
  // Expected values: the first gap in the first case, the next after the highest in the second, "
  // 0" on an empty table, and "98" when every number up to 98 is taken.
  const Case cases[] = {
      {{" 0", " 1", " 2", " 4"}, " 3"},
      {{" 0", " 1", " 2", " 3", " 4", " 5"}, " 6"},
      {{}, " 0"},
      {all, "98"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proposal);
    std::vector<RegisterUser> rows;
    std::vector<std::string> idents;
    // Identifiers U1, U2, … keep counting across cases, so no identifier repeats one from an
    // earlier case.
    for (size_t k = 0; k < c.numbers.size(); ++k) idents.push_back("U" + std::to_string(++n));
    // RegisterUser keeps only pointers, so idents is filled completely first; adding to it later
    // could move the strings and leave these pointers dangling.
    for (size_t i = 0; i < c.numbers.size(); ++i) rows.push_back({c.numbers[i].c_str(), idents[i].c_str()});
    AddUsers(rows);
    // Queues the Esc that leaves the form GT_UZ opens, so the call returns.
    Type("{Esc}");
    // GT_UZ is called in mode "D", the mode the form uses for new rows.
    xb::CallFunction("GT_UZ", {Value(10), Value("D")});
    EXPECT_EQ(xb::FindVar("R_NR_UZYTK")->AsText(), c.proposal);
    // Start the next case from an empty table.
    for (Users().GoTop(); !Users().Eof(); Users().Skip(1)) {
      // Each row is locked before Delete; SET DELETED then hides the deleted rows, so the next
      // case starts from a table that looks empty.
      ASSERT_TRUE(Users().LockRecord(Users().RecNo(), false));
      Users().Delete();
    }
    Users().Unlock();
  }
}

// A duplicate identifier is refused inside the field, so no row is added: two rows before, two
// after.
TEST_F(UserRegisterTest, DuplicateIdentifierIsRefusedInTheField) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN"}});
  LogInAs(" 0");
  Type("D{Enter}JAN{Enter}{Esc}{Esc}");
  Run();
  EXPECT_TRUE(Alerted("Użytkownik JAN już jest !"));
  EXPECT_EQ(Rows(), 2);
}

// In update mode, a new number is checked for digits and for being free; once it changes, the
// stored password is replaced by the hash of an empty password for the new number.
TEST_F(UserRegisterTest, UserNumberTakesDigitsOnlyAndANewNumberClearsThePassword) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN", "", "\\HOME\\JAN\\", "tajne"}, {" 7", "EWA"}});
  LogInAs(" 0");
  // The directory already exists, so the form's directory check raises the question that answers
  // answers with 1.
  std::filesystem::create_directories(root + "/HOME/JAN");
  answers = {1};  // "Aktualizuj" after the warning
  // On JAN: "A5" refused, the taken " 7" refused, "9" accepted.
  Type("{Down}A" "A5{Enter}" "{Home}7 {Enter}" "{Home}9 {Enter}" "{Enter}{Enter}{Enter}{Esc}");
  Run();
  EXPECT_TRUE(Alerted("Numer użytkownika może składać się tylko z cyfr !"));
  EXPECT_TRUE(Alerted(";Użytkownik nr  7 już jest !"));
  ASSERT_TRUE(Seek(" 9"));
  EXPECT_EQ(Get("IDENT"), "JAN     ");
  // HASLO equals Hash("", " 9") and not the hash of "tajne", because the hash depends on the
  // number as well as the password.
  EXPECT_DOUBLE_EQ(Users().GetField(Users().FieldIndex("HASLO")).AsNumber(), Hash("", " 9").AsNumber());
  EXPECT_TRUE(Exists("HOME/JAN/EXPL"));
}

// Keeping the number keeps the password; only the surname is retyped after {^Y} clears it.
TEST_F(UserRegisterTest, UpdateKeepingTheNumberKeepsThePassword) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN", "Kowalski", "\\HOME\\JAN\\", "tajne"}});
  LogInAs(" 0");
  std::filesystem::create_directories(root + "/HOME/JAN");
  answers = {1};
  // {Down} moves to JAN, the second row; the two Enters keep the number and identifier.
  Type("{Down}A{Enter}{Enter}{^Y}Nowak{Enter}{Enter}{Esc}");
  Run();
  ASSERT_TRUE(Seek(" 1"));
  EXPECT_EQ(Get("NAZWISKO"), "Nowak               ");
  // The stored hash is still that of "tajne" for " 1".
  EXPECT_DOUBLE_EQ(Users().GetField(Users().FieldIndex("HASLO")).AsNumber(), Hash("tajne", " 1").AsNumber());
}

// Deletion is refused for user 0 and for the only remaining row; deleting another row works.
TEST_F(UserRegisterTest, UserZeroAndTheLastUserCannotBeDeleted) {
  struct Case {
    std::vector<RegisterUser> rows;
    std::string keys;
    std::string message;
    int rows_after;
  };
  // The third case has no message: only the row count, down from 2 to 1, shows the deletion.
  const std::vector<Case> cases = {
      {{{" 0", "ADMIN"}, {" 1", "JAN"}}, "KK{Esc}", "Nie możesz usunąć użytkownika nr 0", 2},
      {{{" 1", "JAN"}}, "KK{Esc}", "Nie możesz usunąć ostatniego użytkownika", 1},
      {{{" 0", "ADMIN"}, {" 1", "JAN"}}, "{Down}KK{Esc}", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The table is emptied before each case, locking each row before Delete, so every case starts
    // from only its own rows.
    for (Users().GoTop(); !Users().Eof(); Users().Skip(1)) {
      ASSERT_TRUE(Users().LockRecord(Users().RecNo(), false));
      Users().Delete();
    }
    Users().Unlock();
    AddUsers(c.rows);
    alerts.clear();
    // The session user is the case's first row; in the second case that is JAN, the only row.
    LogInAs(c.rows[0].number);
    // 2 is the answer given to the deletion warning.
    answers = {2};  // "Kasuj" after the warning
    Type(c.keys);
    Run();
    if (!c.message.empty()) {
      EXPECT_TRUE(Alerted(c.message));
    }
    EXPECT_EQ(Rows(), c.rows_after);
  }
}

// A level-2 user, with '2' at position 9 of the rights, may change only the own password: on
// another row the change is refused, and on the own row the old password is asked before the new
// one twice.
TEST_F(UserRegisterTest, LevelTwoUserMayChangeOnlyTheOwnPassword) {
  AddUsers({{" 0", "ADMIN", "", "", "admin"},
            {" 2", "KOWAL", "", "", "stare", "66666666266666666666"}});
  LogInAs(" 2");
  RecordMenus();
  typed = {Value("stare"), Value("nowe"), Value("nowe")};
  // Each "F1" opens the special-functions menu and chooses its first entry; the "0" after it is
  // the next key the register reads.
  Type("F1" "0" "{Down}F1" "0" "{Esc}");
  Run();
  ASSERT_GE(menus.size(), 1u);
  // The first menu recorded offers only Rezygnacja and the password change.
  EXPECT_EQ(menus[0], "0 Rezygnacja|1 Zmiana hasła                 F3");
  EXPECT_TRUE(Alerted("Na posiadanym poziomie uprawnień; możesz zmienić tylko swoje hasło !"));
  // Three boxes only: the old password before the two new ones, since the session user is not user
  // 0.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Podaj hasło użytkownika KOWAL", "Podaj NOWE hasło dla KOWAL",
                                             "Podaj NOWE hasło dla KOWAL w celu weryfikacji"}));
  EXPECT_TRUE(Alerted("KOWAL ma nowe hasło"));
  ASSERT_TRUE(Seek(" 2"));
  EXPECT_DOUBLE_EQ(Users().GetField(Users().FieldIndex("HASLO")).AsNumber(), Hash("nowe", " 2").AsNumber());
  ASSERT_TRUE(Seek(" 0"));
  // User 0's password is untouched by the refused attempt on that row.
  EXPECT_DOUBLE_EQ(Users().GetField(Users().FieldIndex("HASLO")).AsNumber(), Hash("admin", " 0").AsNumber());
  // The bar of a level-2 user has no Dopisz, Aktualizuj and Kasuj.
  EXPECT_EQ(term->Line(2).find("Dopisz"), std::string::npos);
}

// Two different new passwords write nothing; the row keeps the hash of "stare".
TEST_F(UserRegisterTest, PasswordChangeWithDifferentTextsWritesNothing) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN", "", "", "stare"}});
  typed = {Value("jeden"), Value("dwa")};
  ASSERT_TRUE(Seek(" 1"));
  // UZHASLO works on the current row, here JAN after the Seek.
  xb::CallFunction("UZHASLO", {});
  // User 0 works (the package is not secured): no old password is asked.
  EXPECT_EQ(boxes.size(), 2u);
  // The ';' in the expected text stays exactly as in the message.
  EXPECT_TRUE(Alerted("Podałeś różne hasła,;nowe hasło nie zostało zapisane."));
  EXPECT_DOUBLE_EQ(Users().GetField(Users().FieldIndex("HASLO")).AsNumber(), Hash("stare", " 1").AsNumber());
}

// The editor shows one row per system in the SYSLIST order and writes one digit at each system's
// position in UPR, leaving positions that no system names untouched.
TEST_F(UserRegisterTest, ModuleRightsEditorWritesSingleDigitsAtTheSystemsPositions) {
  // The rights hold a space at position 2 and the letters X, Y, Z at positions 10 and 18 to 20, so
  // the output shows which positions are written.
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN", "", "", "", "6 6666666X6666666XYZ"}});
  struct Case {
    const char* keys;
    const char* upr;
  };
  // Rows in the systems list's order: 1 Sprzedaż ... 4 Finanse, 5 Magazyny,
  // ..., the last Administrator (9). "-" at 6 and "+" at 0 change nothing.
  const Case cases[] = {
      {"-0+{Down}{Down}{Down}2{Down}+{End}1{Enter}", "066256661X6666666XYZ"},
      {"3{Down}3{End}0{Esc}", "066256661X6666666XYZ"},  // Esc leaves it as it was
      {"6{Enter}", "666256661X6666666XYZ"},
  };
  // Cases run in turn on the same row, so each starts from the rights the previous one stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_TRUE(Seek(" 1"));
    const std::string before = Get("UPR");
    Type(c.keys);
    // FUNUPR runs on the current row, so the row is sought again before each call.
    xb::CallFunction("FUNUPR", {});
    // Every queued key must be read, so no key is left for the next case.
    EXPECT_EQ(term->Pending(), 0u);
    ASSERT_TRUE(Seek(" 1"));
    EXPECT_EQ(Get("UPR"), c.upr) << "was " << before;
  }
  // The editor leaves no record lock behind.
  EXPECT_TRUE(Users().LockedRecords().empty());
}

// Space toggles a print right between 1 and 0, and Enter stores the result.
TEST_F(UserRegisterTest, PrintRightsEditorTogglesTheListedPositions) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN"}});
  ASSERT_TRUE(Seek(" 1"));
  // Rows: Sprzedaż, Sprzedaż Dokumenty, Zakup, ... : Space on the first two.
  Type(" {Down} {Enter}");
  xb::CallFunction("FUNUPRWYDR", {});
  ASSERT_TRUE(Seek(" 1"));
  std::string want(26, '1');
  // The first row, Sprzedaż, is position 1 (index 0); Sprzedaż Dokumenty, the second row, is
  // position 14 (index 13).
  want[0] = '0';   // Sprzedaż
  want[13] = '0';  // Sprzedaż Dokumenty
  EXPECT_EQ(Get("WYDRUK"), want);
}

// When another session holds a user's row, PZESTAW and FUNUPR only show its access and rights: no
// editor is called and nothing is written.
TEST_F(UserRegisterTest, ARowHeldByAnotherSessionShowsTheAccessReadOnly) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN", "Kowalski"}});
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // Two branches and a data set of each.
  for (auto [code, alias] : {std::pair{23, "GROUP"}, std::pair{20, "HEAD"}}) {
    wa.Select(code);
    ASSERT_TRUE(xb::CallFunction("VEXAOPEN", {Value(code), Value(), Value("AEH")}).AsLogical()) << alias;
  }
  // Each added row is committed and unlocked, so no lock is left in these tables.
  auto append = [](int area, std::vector<std::pair<const char*, Value>> fields) {
    xb::WorkArea& t = *xb::WorkAreas::Get().Area(area);
    ASSERT_TRUE(t.Append());
    for (auto& [f, v] : fields) t.PutField(t.FieldIndex(f), v);
    t.Commit();
    t.Unlock();
  };
  append(23, {{"SETGROUP", Value("CENTRALA")}, {"NAME", Value("Centrala")}, {"GROUP", Value(1)}});
  append(23, {{"SETGROUP", Value("FILIA")}, {"NAME", Value("Filia")}, {"GROUP", Value(2)}});
  append(20, {{"SET", Value(1)}, {"NAME", Value("Zestaw A")}, {"SETGROUP", Value("CENTRALA")}});
  append(20, {{"SET", Value(2)}, {"NAME", Value("Zestaw B")}, {"SETGROUP", Value("FILIA")}});
  xb::CallFunction("VEXACLOSE", {Value(23)});
  xb::CallFunction("VEXACLOSE", {Value(20)});
  wa.Select(3);
  ASSERT_TRUE(Seek(" 1"));
  ASSERT_TRUE(Users().LockRecord(Users().RecNo(), false));
  // AllMarker() comes from the register's header and is stored in GROUPS here, so the branch list
  // shows every entry as marked.
  Users().PutField(Users().FieldIndex("GROUPS"), Value(AllMarker()));
  // SETS "2" selects only data set 2, Zestaw B of FILIA, as the second list expects.
  Users().PutField(Users().FieldIndex("SETS"), Value("2"));
  // The register's own session releases the row, so the only lock left is the other session's.
  Users().Commit();
  Users().Unlock();
  // Another session holds the row.
  wa.Select(11);
  // The same file is opened a second time in area 11 under the alias OTHER, standing for another
  // station; TearDown's CloseAll also closes it.
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\UZYTK.DBF", "OTHER", true, false));
  // Record 2 is JAN, the second row added.
  ASSERT_TRUE(wa.CurrentArea()->LockRecord(2, false));
  wa.Select(3);
  ASSERT_TRUE(Seek(" 1"));
  term->Pause(5);
  xb::CallFunction("PZESTAW", {});
  EXPECT_EQ(access_edits, 0);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0], "Oddziały dla: JAN Kowalski");
  // In the branch list, ">" marks every entry, "Wszystkie" included.
  EXPECT_EQ(alert_items[0][0], ">Wszystkie");
  EXPECT_EQ(alert_items[0][1].substr(0, 9), ">CENTRALA");
  EXPECT_EQ(alert_items[0][2].substr(0, 6), ">FILIA");
  EXPECT_EQ(alerts[1], "Zestawy danych dla: JAN Kowalski");
  // In the data-set list, only FILIA's entry carries ">".
  EXPECT_EQ(alert_items[1][0], "  Wszystkie");
  EXPECT_EQ(alert_items[1][1].substr(0, 11), "  CENTRALA ");
  EXPECT_EQ(alert_items[1][2].substr(0, 8), "> FILIA ");
  // The branch table is closed after the lists, so its alias GROUP is no longer in use.
  EXPECT_EQ(wa.AreaOfAlias("GROUP"), 0);  // closed again
  // The module rights of that row: a read-only list.
  alerts.clear();
  term->Pause(5);
  xb::CallFunction("FUNUPR", {});
  ASSERT_EQ(alerts.size(), 1u);
  // The user's IDENT is shown padded to 8 characters.
  EXPECT_EQ(alerts[0], "Uprawnienia do modułów ;Użytkownik:JAN     ");
}

// The session's lock on its own row must survive every kind of edit in the register: after each
// step the only locked record is that row.
TEST_F(UserRegisterTest, EditsKeepTheAdministratorsLoginLock) {
  AddUsers({{" 0", "ADMIN", "", "", "admin"}, {" 1", "SZEF", "", "", "szef"}, {" 2", "JAN"}});
  LogInAs(" 1");
  xb::WorkArea& t = Users();
  ASSERT_TRUE(Seek(" 1"));
  const uint32_t own = t.RecNo();
  // Stands in for the lock the login holds on the session user's own row.
  ASSERT_TRUE(t.LockRecord(own, false));  // the session's login lock
  // "\HOME", typed as the directory in both updates below, must exist on disk.
  std::filesystem::create_directories(root + "/HOME");
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"update of another user",
       [&] {
         // 1 is the answer to the dialog the update raises.
         answers = {1};
         // Two {Down} reach JAN, the third row.
         Type("{Down}{Down}A{Enter}{Enter}{Enter}\\HOME{Enter}{Esc}");
         Run();
       }},
      {"update of the own row",
       [&] {
         answers = {1};
         // One {Down} reaches SZEF, the session user's own row.
         Type("{Down}A{Enter}{Enter}{Enter}\\HOME{Enter}{Esc}");
         Run();
       }},
      {"module rights", [&] { ASSERT_TRUE(Seek(" 2")); Type("{Enter}"); xb::CallFunction("FUNUPR", {}); }},
      {"print rights", [&] { ASSERT_TRUE(Seek(" 2")); Type("{Enter}"); xb::CallFunction("FUNUPRWYDR", {}); }},
      {"branches and data sets", [&] { ASSERT_TRUE(Seek(" 2")); xb::CallFunction("PZESTAW", {}); }},
      {"password", [&] {
         ASSERT_TRUE(Seek(" 2"));
         typed = {Value("a"), Value("a")};
         xb::CallFunction("UZHASLO", {});
       }},
      {"deletion of another user",
       [&] {
         // 2 confirms the deletion of JAN.
         answers = {2};
         Type("{Down}{Down}KK{Esc}");
         Run();
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.run();
    // The lock list must hold exactly the own record: no lock of the edit is left behind and the
    // login lock is not released.
    EXPECT_EQ(t.LockedRecords(), std::vector<uint32_t>{own});
  }
}

// User 0's directory "\ZQ\" is accepted by the update without creating a work directory under it.
TEST_F(UserRegisterTest, InstallationDirectoryOfUserZeroGetsNoWorkDirectory) {
  // SPRDIR stores "\ZQ\" with its backslash; the check after the command
  // compares the same form and creates no \ZQ\EXPL.
  AddUsers({{" 0", "ADMIN", "", "\\ZQ\\"}, {" 1", "JAN"}});
  LogInAs(" 0");
  answers = {1};
  // The Enters keep the number, identifier and surname; answers' 1 goes to the dialog the update
  // raises.
  Type("A{Enter}{Enter}{Enter}{Esc}");
  Run();
  EXPECT_FALSE(Exists("ZQ/EXPL"));
  ASSERT_TRUE(Seek(" 0"));
  // The stored directory keeps its leading and trailing backslash.
  EXPECT_EQ(Get("KATALOG").substr(0, 4), "\\ZQ\\");
}

// The directory check runs when the whole form is accepted, even if the field was left with Up,
// which skips the check in the field.
TEST_F(UserRegisterTest, DirectoryIsCheckedWhenTheFormIsAcceptedWhateverKeyLeftIt) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "JAN"}});
  LogInAs(" 0");
  // 1 answers the refusal message; 2 declines the installation, so no directory is created.
  answers = {1, 2};  // the message; "Nie": no installation now
  // The directory typed relative and left with Up; PgDn accepts the form,
  // the check refuses it and the cursor is back in the field.
  Type("D{Enter}NOWAK{Enter}{Enter}{^Y}HOME\\NOWAK{Up}{PgDn}{^Y}\\HOME\\NOWAK{Enter}{Esc}");
  Run();
  EXPECT_TRUE(Alerted("Podaj pełną ścieżkę dostępu do katalogu użytkownika !"));
  ASSERT_TRUE(Seek(" 2"));
  // " 2" is the first free number after " 0" and " 1"; the stored path is 12 characters plus 28
  // spaces.
  EXPECT_EQ(Get("KATALOG"), "\\HOME\\NOWAK\\" + std::string(28, ' '));
}

// SPRDIR is called directly with the memvars the form would set: private F for the mode and public
// R_KATALOG and R_NR_UZYTK.
TEST_F(UserRegisterTest, HomeDirectoryChecks) {
  AddUsers({{" 0", "ADMIN"}, {" 1", "OLA", "", "\\HOME\\OLA\\"}});
  // OLA's and EWA's directories exist, so the checks for existing directories have something to
  // find.
  std::filesystem::create_directories(root + "/HOME/OLA");
  std::filesystem::create_directories(root + "/HOME/EWA");
  struct Case {
    const char* typed;
    const char* number;
    const char* mode;
    bool accepted;
    const char* stored;   // the buffer afterwards
    const char* message;  // "" none
    // The default answer 2 goes to the question about an existing directory; the "\ZQ\" case for
    // user 0 answers 1 and is accepted.
    int answer = 2;       // to the question about an existing directory: "Poprawianie"
  };
  // A backslash and 39 letters: 40 characters.
  const std::string long_dir = "\\" + std::string(39, 'A');
  const Case cases[] = {
      {"D:", " 5", "D", true, "D:\\", ""},
      {"\\", " 5", "D", false, "\\", "Katalog główny nie może być katalogiem użytkownika !"},
      {"\\HOME\\JAN", " 5", "D", true, "\\HOME\\JAN\\", ""},
      {"   ", " 5", "D", false, "   ", "Nazwa katalogu nie może być pusta !"},
      {"HOME", " 5", "D", false, "HOME", "Podaj pełną ścieżkę dostępu do katalogu użytkownika !"},
      {"\\ZQ\\", " 0", "D", true, "\\ZQ\\", "Na bieżącym dysku istnieje już katalog;\\ZQ\\ ! ;", 1},
      {"\\zq", " 5", "D", false, "\\zq\\                                    ",
       "Instalowanie użytkownika na katalogu \\ZQ\\ ; jest niedozwolone !"},
      {"c:\\ZQ\\", " 5", "D", false, "c:\\ZQ\\                                  ",
       "Instalowanie użytkownika na katalogu \\ZQ\\ ; jest niedozwolone !"},
      {"\\home\\ola", " 1", "A", true, "\\home\\ola\\", ""},  // the row's own directory
      {"\\HOME\\EWA", " 5", "D", false, "\\HOME\\EWA\\                              ",
       "Na bieżącym dysku istnieje już katalog;\\HOME\\EWA\\ ! ;"},
      {long_dir.c_str(), " 5", "D", false, long_dir.c_str(), "Ścieżka katalogu jest dłuższa niż 40 znaków !"},
      // Never a step back up, however deep: the message of the other directory fields.
      {"\\..\\..\\etc\\", " 5", "D", false, "\\..\\..\\etc\\",
       "Katalog musi być podany od katalogu głównego (np. \\ZQ\\):;\\..\\..\\etc\\"},
      {"\\HOME\\..\\JAN", " 5", "D", false, "\\HOME\\..\\JAN",
       "Katalog musi być podany od katalogu głównego (np. \\ZQ\\):;\\HOME\\..\\JAN"},
      {"E:\\..\\HOME", " 5", "D", false, "E:\\..\\HOME",
       "Katalog musi być podany od katalogu głównego (np. \\ZQ\\):;E:\\..\\HOME"},
      {"E:\\HOME\\JAN", " 5", "D", true, "E:\\HOME\\JAN\\", ""},  // another drive maps under the root
      {"\\HOME\\JAN..\\", " 5", "D", true, "\\HOME\\JAN..\\", ""},  // dots inside a name are a name
  };
  // The current row is OLA, the row the "A" case updates.
  ASSERT_TRUE(Seek(" 1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A private frame per case, so the F declared below is released when the case ends.
    xb::PrivateScope frame;
    xb::DeclarePrivate("F") = Value(c.mode);
    xb::DeclarePublic("R_KATALOG") = Value(c.typed);
    xb::DeclarePublic("R_NR_UZYTK") = Value(c.number);
    alerts.clear();
    answers = {c.answer};
    // With Enter as the last key, SPRDIR runs its checks.
    con::SetLastKey(con::K_ENTER);
    EXPECT_EQ(xb::CallFunction("SPRDIR", {}).AsLogical(), c.accepted);
    // Accepted paths come back with a closing backslash added; some refused ones come back padded
    // to 40 characters, others unchanged.
    EXPECT_EQ(xb::FindVar("R_KATALOG")->AsText(), c.stored);
    // An empty message requires no dialog at all; gtest evaluates the streamed alerts[0] only when
    // that check fails, so the vector holds an entry then.
    if (*c.message) EXPECT_EQ(alerts, std::vector<std::string>{c.message});
    else EXPECT_TRUE(alerts.empty()) << alerts[0];
  }
  // Left with Up, nothing is checked in the field.
  xb::DeclarePublic("R_KATALOG") = Value("HOME");
  // With Up as the last key, SPRDIR accepts even a relative path without checking it.
  con::SetLastKey(con::K_UP);
  EXPECT_TRUE(xb::CallFunction("SPRDIR", {}).AsLogical());
}

// Without UZYTK open in area 3, MODIUZ returns false after its message.
TEST_F(UserRegisterTest, WithoutTheUsersTableTheRegisterDoesNotStart) {
  xb::WorkAreas::Get().Close(3);
  EXPECT_FALSE(xb::CallFunction("MODIUZ", {}).AsLogical());
  EXPECT_TRUE(Alerted("Nie został otwarty zbiór UZYTK.DBF ; Obsługa użytkowników niemożliwa !"));
}

TEST_F(UserRegisterTest, LinesShowThePasswordMark) {
  AddUsers({{" 0", "ADMIN", "Administrator", "\\ZQ\\"}, {" 1", "JAN", "Kowalski", "\\HOME\\JAN\\", "x"}});
  std::vector<std::string> lines;
  // Alt+F12 copies columns 3 to 78 of screen rows 5 and 6, the first two register lines.
  con::SetKey(con::K_ALT_F12, Value(xb::MakeNativeBlock([&](xb::Args&) {
    lines = {term->Span(5, 3, 76), term->Span(6, 3, 76)};
    return Value();
  })));
  // Alt+F12 is read first, while the register waits, and then Esc ends it.
  term->Keys({con::K_ALT_F12, con::K_ESC});
  xb::CallFunction("MODIUZ", {});
  // The key is cleared again, so later tests do not trigger the capture.
  con::SetKey(con::K_ALT_F12, Value());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            " 0 ADMIN    Administrator        \\ZQ\\                                       ");
  std::string dir = "\\HOME\\JAN\\";
  // The directory column is 40 characters wide.
  dir.resize(40, ' ');
  EXPECT_EQ(lines[1], " 1 JAN      Kowalski             " + dir + " ű ");  // 0xFB: a password is set
}

}  // namespace
}  // namespace qor::testing
