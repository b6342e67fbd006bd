// The function-rights scheme: the check of a guarded function with its
// registration, the current user, the passwords and login, the check list,
// the copy of users from UZ, and the registers reached from MENUSOU.
#include <filesystem>

#include "console/keys.h"
#include "startup/module.h"
#include "startup/program_fixture.h"
#include "xbase/workarea.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;

// Forwards the name and arguments to xb::CallFunction; with the default empty list the function
// gets no arguments.
Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }

// Row n of a screen's text.
std::string RowOf(const std::string& screen, int n) {
  // Each pass moves `at` past the next newline, so after n passes it points at row n. In "a\nb\nc"
  // with n = 2, the newlines at 1 and 3 give at = 4. There the next find fails and substr takes
  // the rest, "c".
  size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; ++i) at = screen.find('\n', at) + 1;
  return at == std::string::npos ? std::string() : screen.substr(at, screen.find('\n', at) - at);
}

// Each test starts from a program set up by QORINIT, with the four tables of the scheme made
// afresh. Tests that need rows add them with Append and read them back with Rows.
class FunctionRightsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Call("QORINIT");
    // The loop stops at the first table SYSFILEINIT refuses, naming it in the failure.
    for (const char* t : {"TUZ", "TUPR", "TG", "TNFG"}) ASSERT_TRUE(Call("SYSFILEINIT", {Value(t)}).AsLogical()) << t;
  }

  // MYALERT recorded as given (code page 852) and answered 1.
  void RecordRaw() {
    // Messages stay in code page 852 so tests can compare them with xb::Cp852 text or their bytes.
    // A non-text first argument is recorded as an empty string, and every alert answers 1.
    Stand("MYALERT", [this](xb::Args& a) {
      raw.push_back(a[0].IsText() ? a[0].AsText() : std::string());
      return Value(1);
    });
  }

  // Appends a row to a table of the scheme (opened for the call when it is not open).
  void Append(const char* alias, std::initializer_list<std::pair<const char*, std::string>> fields) {
    // Checked before QOROPEN, so the helper later closes the table only when it was the one to
    // open it.
    const bool open = xb::WorkAreas::Get().AreaOfAlias(alias) > 0;
    int area = static_cast<int>(Call("QOROPEN", {Value(alias)}).AsNumber());
    ASSERT_GT(area, 0);
    xb::WorkArea* t = xb::WorkAreas::Get().Area(area);
    // The new row is locked by Append; the fields are filled, committed and then unlocked, in that
    // order.
    ASSERT_TRUE(t->Append());
    // Field values are given in UTF-8 and converted to code page 852 before they are stored.
    for (const auto& [name, text] : fields) t->PutField(t->FieldIndex(name), Value(xb::Cp852(text)));
    t->Commit();
    t->Unlock();
    if (!open) Call("QORCLOSE", {Value(alias)});
  }

  // The rows of a table, trimmed fields joined by "|", deleted ones left out.
  std::vector<std::string> Rows(const char* alias) {
    // Like Append, it closes the table afterwards only if it was closed before the call.
    const bool open = xb::WorkAreas::Get().AreaOfAlias(alias) > 0;
    int area = static_cast<int>(Call("QOROPEN", {Value(alias)}).AsNumber());
    std::vector<std::string> out;
    // A table that will not open reads as having no rows.
    if (area <= 0) return out;
    xb::WorkArea* t = xb::WorkAreas::Get().Area(area);
    // The record number is saved and restored at the end, so walking the table does not move a
    // caller's position.
    const uint32_t back = t->RecNo();
    for (uint32_t r = 1; r <= t->LastRec(); ++r) {
      t->GoTo(r);
      if (t->Deleted()) continue;
      std::string row;
      for (int i = 0; i < t->FieldCount(); ++i) {
        std::string v = t->GetField(i).AsText();
        v.erase(v.find_last_not_of(' ') + 1);
        // Removes leading blanks; a field of blanks only is emptied whole. A field "  JAN  " thus
        // ends up as "JAN".
        v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
        // Fields are joined with "|" and shown in UTF-8. A row with PESEL "1" and symbol "X" gives
        // "1|X|…" with one slot per field.
        row += (i ? "|" : "") + xb::ToUtf8(v);
      }
      out.push_back(row);
    }
    t->GoTo(back);
    if (!open) Call("QORCLOSE", {Value(alias)});
    return out;
  }

  // TUZ open with the user's row current, and that user set.
  void BeUser(const std::string& symbol) {
    int area = static_cast<int>(Call("QOROPEN", {Value("TUZ")}).AsNumber());
    ASSERT_GT(area, 0);
    xb::WorkArea* t = xb::WorkAreas::Get().Area(area);
    // Order 1 is the one the seek below is made on. The symbol is padded to 10 characters, so
    // "JAN" is sought as "JAN" plus seven blanks.
    t->SetControllingOrder(1);
    std::string key = symbol;
    key.resize(10, ' ');
    ASSERT_TRUE(t->Seek(Value(key), false)) << symbol;
    // SOUSET takes the user from TUZ as it stands; the test with TUZ closed shows it sets no user
    // then.
    Call("SOUSET");
  }

  static std::string Hex(const std::string& s) {
    std::string r;
    // Each byte becomes two uppercase hex digits, high half first, so byte 0xA4 gives "A4".
    // Comparing these shows which byte differs when the text is not printable.
    for (unsigned char c : s) r += "0123456789ABCDEF"[c >> 4], r += "0123456789ABCDEF"[c & 15];
    return r;
  }

  // Messages in call order, filled by RecordRaw or by a test's own MYALERT stand; tests clear it
  // between phases.
  std::vector<std::string> raw;
};

TEST_F(FunctionRightsTest, SouInitMakesTheTablesAfterTheQuestionAndRezygnacjaKeepsThem) {
  RecordRaw();
  Append("TUZ", {{"PESEL", "1"}, {"SYMBOL", "X"}});
  Stand("MYALERT", [this](xb::Args& a) {
    // When the second argument is an array, its second item (the button label) is recorded after
    // the text in brackets.
    raw.push_back(xb::ToUtf8(a[0].AsText()) + (a[1].IsArray() ? " [" + xb::ToUtf8(a[1].At(2)->AsText()) + "]" : ""));
    // The first answer 2 makes SOUINIT give up and keep the row in TUZ. The later answers 1 let
    // the second call go on and empty the tables.
    return Value(raw.size() == 1 ? 2 : 1);  // first "Rezygnacja", then "Kontynuacja"
  });
  Call("SOUINIT");
  EXPECT_EQ(Rows("TUZ").size(), 1u);
  Call("SOUINIT");
  EXPECT_TRUE(Rows("TUZ").empty());
  // Three messages: the question twice, then the success notice after the second run.
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0], "Uwaga !.;Zostaną stworzone tabele zawierające informacje;o użytkownikach. "
                    "Istniejące dane zostaną utracone. [Rezygnacja]");
  EXPECT_EQ(raw[2], "Tabele systemu obsługi użytkowników zostały zainicjowane poprawnie.");
  // Each DBF and index file must be in the working directory after the second run.
  for (const char* f : {"TUZ.DBF", "TUPR.DBF", "TG.DBF", "TNFG.DBF", "TUZSMB.NTX", "TNFN.NTX"})
    EXPECT_TRUE(std::filesystem::exists(Work(f))) << f;
}

TEST_F(FunctionRightsTest, ANewFunctionRegistersItselfAndIsAllowedOnceTheUserJoinsItsGroup) {
  RecordRaw();
  Append("TUZ", {{"PESEL", "12345678901"}, {"SYMBOL", "JAN"}, {"NAZWISKO", "Kowalski"}});
  BeUser("JAN");
  EXPECT_EQ(Call("GETUSERPESEL").AsText(), "12345678901");

  // JAN is in no group yet, so the guarded function is refused. In doing so it registers itself: a
  // function row and a group row in TNFG and the pair in TG.
  EXPECT_FALSE(Call("TESTUZ", {Value("JAN       ")}).AsLogical());
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0], xb::Cp852("Brak uprawnień do wykonania funkcji"));
  // Compared as hex so a difference in a non-ASCII byte shows plainly in a failure.
  EXPECT_EQ(Hex(raw[1]), Hex("brak uprawnie\xA4"));
  EXPECT_EQ(Rows("TNFG"), (std::vector<std::string>{"F|funkcja 1|funkcja testowa 1", "G|smbgrupy|nazwa grupy"}));
  EXPECT_EQ(Rows("TG"), std::vector<std::string>{"smbgrupy|funkcja 1"});

  // A group whose symbol only begins with the user's group does not count.
  Append("TUPR", {{"PESEL", "12345678901"}, {"GRUPA", "smb"}});
  // The membership test needs the whole symbol: "smb" is only a prefix of "smbgrupy".
  EXPECT_FALSE(Call("CHECKUSER", {Value::FromItems({Value("smbgrupy")})}).AsLogical());
  Append("TUPR", {{"PESEL", "12345678901"}, {"GRUPA", "smbgrupy"}});
  raw.clear();
  EXPECT_TRUE(Call("TESTUZ", {Value("JAN       ")}).AsLogical());
  EXPECT_EQ(raw, std::vector<std::string>{xb::Cp852("Użytkownik JAN jest uprawniony do wykonania f-cji")});
  EXPECT_EQ(Rows("TG").size(), 1u);  // known now: nothing added
  EXPECT_TRUE(Call("CHECKUSER", {Value::FromItems({Value("inna"), Value("smbgrupy")})}).AsLogical());
  // The groups of a function come back as an array with the group symbol as its first item.
  Value groups = Call("GETGROUPS", {Value("funkcja 1")});
  ASSERT_EQ(groups.Len(), 1u);
  EXPECT_EQ(groups.At(1)->AsText(), "smbgrupy");

  // The second test function goes into "szef", a group the user is not in.
  EXPECT_FALSE(Call("TESTUZ0", {Value("JAN")}).AsLogical());
  EXPECT_EQ(Rows("TNFG").back(), "G|szef|");

  // A known function left without groups joins the group it names again.
  int tg = static_cast<int>(Call("QOROPEN", {Value("TG")}).AsNumber());
  xb::WorkArea* t = xb::WorkAreas::Get().Area(tg);
  t->GoTop();
  // The row is locked before it is deleted and unlocked after the commit, the same order Append
  // uses.
  ASSERT_TRUE(t->LockRecord(t->RecNo(), false));
  t->Delete();
  t->Commit();
  t->Unlock();
  Call("QORCLOSE", {Value("TG")});
  // The deleted pair leaves "funkcja 1" with no group, so the check puts it back into the group it
  // is given.
  EXPECT_TRUE(Call("CHECKIDFUN", {Value("funkcja 1"), Value("smbgrupy"), Value("x"), Value("y")}).AsLogical());
  EXPECT_EQ(Rows("TG"), (std::vector<std::string>{"smbgrupy|funkcja 1", "szef|funkcja 2"}));  // the blanked row reused

  // The check closes what it opened and leaves TUZ, which it did not open.
  for (const char* alias : {"TG", "TNFG", "TUPR"}) EXPECT_EQ(xb::WorkAreas::Get().AreaOfAlias(alias), 0) << alias;
  // TUZ was opened by BeUser, so the check leaves it open.
  EXPECT_GT(xb::WorkAreas::Get().AreaOfAlias("TUZ"), 0);
}

TEST_F(FunctionRightsTest, WithNoUserSetTheCheckRefusesWithoutARuntimeError) {
  RecordRaw();
  // Nothing opened TUZ in this test, so SOUSET finds no row to take the user from.
  Call("SOUSET");  // TUZ is not open: no user
  EXPECT_TRUE(Call("GETUSERPESEL").IsNil());
  // Without a user the check refuses with one message and raises no runtime error.
  EXPECT_FALSE(Call("CHECKIDFUN", {Value("f"), Value("g"), Value("F"), Value("G")}).AsLogical());
  EXPECT_EQ(raw, std::vector<std::string>{xb::Cp852("Brak uprawnień do wykonania funkcji")});
  EXPECT_FALSE(Call("CHECKUSER", {Value::FromItems({Value("g")})}).AsLogical());
}

TEST_F(FunctionRightsTest, MissingTablesRefuseTheCheck) {
  RecordRaw();
  Append("TUZ", {{"PESEL", "1"}, {"SYMBOL", "JAN"}});
  BeUser("JAN");
  // With TG.DBF gone, the check reports the missing file first and then refuses.
  std::filesystem::remove(Work("TG.DBF"));
  EXPECT_FALSE(Call("CHECKIDFUN", {Value("f"), Value("g"), Value("F"), Value("G")}).AsLogical());
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_NE(xb::ToUtf8(raw[0]).find("Nie znaleziono zbioru."), std::string::npos) << xb::ToUtf8(raw[0]);
  EXPECT_EQ(raw[1], xb::Cp852("Brak uprawnień do wykonania funkcji"));
  // The check does not make an empty TG in place of the missing one, and it closes the tables it
  // had opened.
  EXPECT_FALSE(std::filesystem::exists(Work("TG.DBF")));  // nothing made in its place
  for (const char* alias : {"TNFG", "TUPR"}) EXPECT_EQ(xb::WorkAreas::Get().AreaOfAlias(alias), 0) << alias;
}

TEST_F(FunctionRightsTest, AnAliasOpenedElsewhereIsUsedAndLeftOpen) {
  RecordRaw();
  auto& wa = xb::WorkAreas::Get();
  // TG is opened by hand in area 30, away from the areas QOROPEN would pick. Area 1 is selected
  // again so the test can see the current area survive the check.
  wa.Select(30);
  ASSERT_TRUE(wa.Use(false, "TG.DBF", "TG", true, false));
  wa.Select(1);
  // QOROPEN finds the table under its alias and answers that area instead of opening a second
  // copy.
  EXPECT_EQ(Call("QOROPEN", {Value("TG")}).AsNumber(), 30);
  EXPECT_TRUE(Call("ALWORKSCAN", {Value("TG")}).IsNil());  // the map untouched
  // QORCLOSE leaves alone a table it did not open.
  Call("QORCLOSE", {Value("TG")});
  EXPECT_EQ(wa.AreaOfAlias("TG"), 30);
  Call("CHECKIDFUN", {Value("f"), Value("g"), Value("F"), Value("G")});
  EXPECT_EQ(wa.AreaOfAlias("TG"), 30);
  // The pair from CHECKIDFUN goes into the table open in area 30.
  EXPECT_EQ(wa.Area(30)->LastRec(), 1u);  // the pair went into the open table
  EXPECT_EQ(wa.AreaOfAlias("TNFG"), 0);
  EXPECT_EQ(wa.Current(), 1);
}

TEST_F(FunctionRightsTest, GetVexaUzCopiesTheUsersOnce) {
  // Two users in UZ; the second call of GETVEXAUZ must not add them again.
  MakeUsers({{" 0", "ADMINISTRATOR", "Nowak", ""}, {" 7", "JAN", "Kowalski", "x"}});
  ASSERT_TRUE(Call("VEXAOPEN", {Value(3)}).AsLogical());
  Call("GETVEXAUZ");
  Call("GETVEXAUZ");
  // Each user appears once. The symbol is cut to the width of the TUZ field, "ADMINISTRATOR"
  // showing as "ADMINIST", and the password is not copied.
  EXPECT_EQ(Rows("TUZ"), (std::vector<std::string>{"0|ADMINIST|Nowak||", "7|JAN|Kowalski||"}));
}

TEST_F(FunctionRightsTest, UzingrListsOnlyTheGroupsThePersonBelongsTo) {
  RecordRaw();
  Append("TNFG", {{"WSKAZNIK", "G"}, {"SYMBOL", "ADM"}, {"NAZWA", "Administratorzy"}});
  // The same arguments serve both calls, so the only change between them is the TUPR row added in
  // between.
  const std::initializer_list<Value> args = {Value("111"), Value("TUPR"), Value("JAN"), Value("Kowalski"), Value("G"),
                                             Value("U"), Value(1)};
  Call("UZINGR", args);
  Append("TUPR", {{"PESEL", "111"}, {"GRUPA", "ADM"}});
  Call("UZINGR", args);
  // The first call finds no group for the person; the second lists the ADM group.
  EXPECT_EQ(raw, (std::vector<std::string>{xb::Cp852("Użytkownik Kowalski nie należy;do żadnej ze zdefiniowanych grup."),
                                           xb::Cp852("Lista grup, do których należy;Kowalski")}));
  // UZINGR closes TUPR, which it had opened for itself.
  EXPECT_EQ(xb::WorkAreas::Get().AreaOfAlias("TUPR"), 0);
}

// --- Passwords ------------------------------------------------------------------------

TEST_F(FunctionRightsTest, TheCheckValueIsADigestNoTypedPasswordCanBe) {
  const std::string a = Call("ENCRPASSWD", {Value("tajne")}).AsText();
  // The check value always has 8 bytes here, and its first byte is 0x01.
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[0], '\x01');
  // Trailing blanks are ignored, so "tajne" and "tajne   " give the same value, while a change of
  // one letter gives another.
  EXPECT_EQ(Call("ENCRPASSWD", {Value("tajne   ")}).AsText(), a);
  EXPECT_NE(Call("ENCRPASSWD", {Value("tajnf")}).AsText(), a);
  // Even an empty password gives a non-empty check value; only a field of blanks counts as no
  // password.
  EXPECT_FALSE(Call("EMPTYPASSWD", {Call("ENCRPASSWD", {Value("")})}).AsLogical());
  EXPECT_TRUE(Call("EMPTYPASSWD", {Value("        ")}).AsLogical());
  EXPECT_FALSE(Call("EMPTYPASSWD", {Value(" x")}).AsLogical());
}

TEST_F(FunctionRightsTest, LoginTakesTheRightPasswordOnlyAndReplacesOneInTheClear) {
  const std::string digest = Call("ENCRPASSWD", {Value("tajne")}).AsText();
  Append("TUZ", {{"PESEL", "111"}, {"SYMBOL", "JAN"}, {"HASLO", digest}});
  Append("TUZ", {{"PESEL", "222"}, {"SYMBOL", "EWA"}, {"HASLO", "stare"}});
  Append("TUZ", {{"PESEL", "333"}, {"SYMBOL", "OLA"}});
  std::string refusal;
  term->Type("JAN").Key(K_ENTER).Type("tajne").Key(K_ENTER);
  EXPECT_TRUE(Call("LOGIN").AsLogical());
  // The PESEL comes back at the field width of 11: "111" and eight blanks.
  EXPECT_EQ(Call("GETUSERPESEL").AsText(), "111        ");
  // The stored value typed in, byte for byte: the box takes no control byte, nor does the digest match.
  term->Type("JAN").Key(K_ENTER);
  // Each stored byte is fed as a separate key.
  for (unsigned char c : digest) term->Key(c);
  term->Key(K_ENTER);
  EXPECT_FALSE(Call("LOGIN").AsLogical());
  term->Type("JAN").Key(K_ENTER).Type("tajnf").Key(K_ENTER);
  EXPECT_FALSE(Call("LOGIN").AsLogical());
  term->Type("JAN").Key(K_ENTER).Key(K_ESC);
  EXPECT_FALSE(Call("LOGIN").AsLogical());
  // Written in the clear by an earlier version: accepted and replaced.
  term->Type("EWA").Key(K_ENTER).Type("stare").Key(K_ENTER);
  EXPECT_TRUE(Call("LOGIN").AsLogical());
  EXPECT_EQ(Call("GETPASSWD", {Value("222")}).AsText(), Call("ENCRPASSWD", {Value("stare")}).AsText());
  // A user with an empty HASLO field logs in after the symbol alone, with no password prompt.
  term->Type("OLA").Key(K_ENTER);  // no password
  EXPECT_TRUE(Call("LOGIN").AsLogical());
  EXPECT_EQ(Call("GETUSERPESEL").AsText(), "333        ");
  // The screen is captured while the refusal waits for its Enter.
  term->Type("NIKT").Key(K_ENTER).Call([&] { refusal = term->Text(); }).Key(K_ENTER);
  EXPECT_FALSE(Call("LOGIN").AsLogical());
  EXPECT_NE(refusal.find("Użytkownik NIKT nie jest uprawniony do obsługi systemu."), std::string::npos) << refusal;
  EXPECT_EQ(Call("GETUSERPESEL").AsText(), "333        ");  // a refused login keeps the user
  EXPECT_EQ(term->Pending(), 0u);
  // LOGIN leaves TUZ closed after all its calls.
  EXPECT_EQ(xb::WorkAreas::Get().AreaOfAlias("TUZ"), 0);
}

TEST_F(FunctionRightsTest, NewPasswdChecksTheOldOneAndEscChangesNothing) {
  Append("TUZ", {{"PESEL", "111"}, {"SYMBOL", "JAN"}, {"HASLO", Call("ENCRPASSWD", {Value("tajne")}).AsText()}});
  BeUser("JAN");
  const std::string before = Call("GETPASSWD", {Value("111")}).AsText();
  std::string shown, message;
  // The old password is accepted, "ab" is typed as the new one, and Esc abandons it. The captured
  // screen shows the new password masked as "**".
  term->Type("tajne").Key(K_ENTER).Type("ab").Call([&] { shown = term->Text(); }).Key(K_ESC);
  EXPECT_TRUE(Call("NEWPASSWD").AsLogical());
  EXPECT_EQ(Call("GETPASSWD", {Value("111")}).AsText(), before);
  EXPECT_NE(shown.find("**"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ab"), std::string::npos) << shown;
  // A wrong old password gives a notice, still answers true and changes nothing.
  term->Type("zle").Key(K_ENTER).Call([&] { message = term->Text(); }).Key(K_ENTER);
  EXPECT_TRUE(Call("NEWPASSWD").AsLogical());
  EXPECT_NE(message.find("Niestety, hasło nie odpowiada istniejącemu."), std::string::npos) << message;
  term->Type("tajne").Key(K_ENTER).Type("nowe").Key(K_ENTER);
  EXPECT_TRUE(Call("NEWPASSWD").AsLogical());
  EXPECT_EQ(Call("GETPASSWD", {Value("111")}).AsText(), Call("ENCRPASSWD", {Value("nowe")}).AsText());
  // The correct old one and then an empty new one delete the password and show a notice.
  term->Type("nowe").Key(K_ENTER).Key(K_ENTER).Call([&] { message = term->Text(); }).Key(K_ENTER);
  EXPECT_TRUE(Call("NEWPASSWD").AsLogical());
  EXPECT_NE(message.find("Hasło zostało usunięte."), std::string::npos) << message;
  EXPECT_TRUE(Call("EMPTYPASSWD", {Call("GETPASSWD", {Value("111")})}).AsLogical());
  EXPECT_EQ(term->Pending(), 0u);
}

// --- The check list ------------------------------------------------------------------------

Value Item(const char* text, bool selectable, bool marked) {
  // A check-list row is a three-item array: text, whether it can be chosen, and whether it is
  // marked.
  return Value::FromItems({Value(text), Value(selectable), Value(marked)});
}

std::string Marks(const Value& items) {
  std::string r;
  // Items are 1-based; 'x' stands for a marked row and '.' for an unmarked one, in list order.
  for (size_t i = 1; i <= items.Len(); ++i) r += items.At(i)->At(3)->AsLogical() ? 'x' : '.';
  return r;
}

TEST_F(FunctionRightsTest, CheckListMarksSelectableRowsAndPlusMinusAllOfThem) {
  Value items = Value::FromItems({Item("Alfa", true, false), Item("Beta", false, false), Item("Gamma", true, true)});
  std::string screen;
  // Space marks Alfa; Down passes Beta to Gamma; Space unmarks it; Enter chooses it.
  term->Call([&] { screen = term->Text(); }).Key(' ').Key(K_DOWN).Key(' ').Key(K_ENTER);
  // The result is the number of the row chosen with Enter: Gamma, 3. Down skips Beta because it
  // cannot be chosen.
  EXPECT_EQ(Call("QORMCHOICE", {Value(), Value(), items, Value("Lista"), Value("TAB - lista")}).AsNumber(), 3);
  EXPECT_EQ(Marks(items), "x..");
  EXPECT_NE(screen.find("+ = zaznacz wszystko"), std::string::npos) << screen;
  EXPECT_NE(screen.find("TAB - lista"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Beta"), std::string::npos) << screen;

  term->Key('+');
  std::string all;
  term->Call([&] { all = term->Text(); }).Key(K_ESC);
  // '+' marks every row, including Beta, which cannot be chosen; Esc then ends the list with 0.
  EXPECT_EQ(Call("QORMCHOICE", {Value(2), Value(3), items, Value("Lista")}).AsNumber(), 0);
  EXPECT_EQ(Marks(items), "xxx");  // the row that cannot be chosen too
  term->Key('-').Key(K_ENTER);
  // '-' unmarks every row, and Enter chooses the first row, 1.
  EXPECT_EQ(Call("QORMCHOICE", {Value(2), Value(3), items, Value("Lista")}).AsNumber(), 1);
  EXPECT_EQ(Marks(items), "...");
  // No row to choose: the list closes with 0.
  Value none = Value::FromItems({Item("Delta", false, false)});
  // With no selectable row the list ends at once with 0 and reads no key.
  EXPECT_EQ(Call("QORMCHOICE", {Value(), Value(), none, Value("Lista")}).AsNumber(), 0);
  EXPECT_EQ(term->Pending(), 0u);
}

TEST_F(FunctionRightsTest, ATabCallbackMayOpenAnotherCheckListAndTheOuterOneGoesOn) {
  Value outer = Value::FromItems({Item("Alfa", true, false), Item("Beta", true, false)});
  Value inner = Value::FromItems({Item("Jeden", true, false)});
  std::vector<std::string> seen;
  Stand("__TABCB", [&](xb::Args& a) {
    // Records the callback's first and third arguments and the current row's text and mark. With
    // Beta marked this gives "2 9 Beta x".
    seen.push_back(std::to_string(static_cast<int>(a[0].AsNumber())) + " " + std::to_string(static_cast<int>(a[2].AsNumber())) +
                   " " + a[3].At(1)->AsText() + (a[3].At(3)->AsLogical() ? " x" : " ."));
    // The inner list opens one row below the row given as the callback's second argument, at
    // column 13, on the same key script.
    Call("QORMCHOICE", {Value(static_cast<int>(a[1].AsNumber()) + 1), Value(13), inner, Value("Wewn")});
    return Value(2);
  });
  // Down, Space on Beta, Tab: the inner list marks Jeden and ends; then Space on Beta again and Enter.
  term->Key(K_DOWN).Key(' ').Key(K_TAB).Key(' ').Key(K_ENTER).Key(' ').Key(K_ENTER);
  // After the inner list ends, the outer list takes the next keys. Space unmarks Beta again and
  // Enter chooses it, giving 2 with no row marked.
  EXPECT_EQ(Call("QORMCHOICE", {Value(), Value(), outer, Value("Zewn"), Value(), Value("__TABCB")}).AsNumber(), 2);
  EXPECT_EQ(seen, std::vector<std::string>{"2 9 Beta x"});
  EXPECT_EQ(Marks(inner), "x");
  EXPECT_EQ(Marks(outer), "..");
  EXPECT_EQ(term->Pending(), 0u);
}

// --- The menu and its registers ------------------------------------------------------------

TEST_F(FunctionRightsTest, MenuSouInitialisesTheTablesAndReachesItsRegisters) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '0')}, {" 5", "JAN", "Kowalski", "x"}});
  // The table files are removed so the menu's first entry has to make them again.
  for (const char* f : {"TUZ.DBF", "TUPR.DBF", "TG.DBF", "TNFG.DBF"}) std::filesystem::remove(Work(f));
  InChild([&] {
    // In the child run, MODIUZ is replaced so that choosing it opens MENUSOU at once.
    Stand("MODIUZ", [](xb::Args&) { return Call("MENUSOU", {Value(), Value(), Value(), Value()}); });
    std::string init, users, functions, groups;
    term->Key('1');                                            // MODIUZ: the function-rights menu
    // Entry 1 makes the tables, answering the question with Enter. The success notice is captured
    // before a second Enter closes it.
    term->Key('1').Key(K_ENTER).Call([&] { init = term->Text(); }).Key(K_ENTER);
    // In the users register, F5 reads the users from UZ; the screen is captured before Esc.
    term->Key('2').Key(K_F5).Call([&] { users = term->Text(); }).Key(K_ESC);
    term->Key('3').Call([&] { functions = term->Text(); }).Key(K_ESC);
    term->Key('4').Call([&] { groups = term->Text(); }).Key(K_ESC);
    term->Key('0');                                            // back to the administration menu
    // Leaving the administration menu with Esc and confirming with Enter lets RunQorAdm end with
    // 0.
    term->Key(K_ESC).Key(K_ENTER);
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_NE(init.find("Tabele systemu obsługi użytkowników zostały zainicjowane poprawnie."), std::string::npos) << init;
    EXPECT_NE(users.find("Grupy, do których należy użytkownik"), std::string::npos) << users;
    EXPECT_NE(users.find("ADMIN"), std::string::npos) << users;  // F5 read the users of UZ
    EXPECT_NE(users.find("JAN"), std::string::npos) << users;
    EXPECT_NE(functions.find("Grupy, do których należy funkcja"), std::string::npos) << functions;
    EXPECT_NE(groups.find("Wskaźnik"), std::string::npos) << groups;
    EXPECT_EQ(groups.find("Grupy, do których należy funkcja"), std::string::npos) << groups;
    EXPECT_EQ(term->Pending(), 0u);
  });
  // TNFG.DBF exists again after the run, made by entry 1 of the menu.
  EXPECT_TRUE(std::filesystem::exists(Work("TNFG.DBF")));
}

TEST_F(FunctionRightsTest, TheRegistersAssignGroupsAddAGroupAndShowAFunctionWithItsGroups) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '0')}});
  Append("TNFG", {{"WSKAZNIK", "G"}, {"SYMBOL", "ADM"}, {"NAZWA", "Administratorzy"}});
  Append("TNFG", {{"WSKAZNIK", "G"}, {"SYMBOL", "KSIEG"}, {"NAZWA", "Księgowi"}});
  Append("TUZ", {{"PESEL", "12345678901"}, {"SYMBOL", "JAN"}, {"NAZWISKO", "Kowalski"}});
  InChild([&] {
    Stand("MODIUZ", [](xb::Args&) { return Call("MENUSOU", {Value(), Value(), Value(), Value()}); });
    std::string list, users, refusal, functions, lower, function_list;
    // '1' opens the function-rights menu, and '2' opens the users register there.
    term->Key('1').Key('2');
    // F7: the groups of JAN; KSIEG marked and the list accepted.
    term->Key(K_F7).Call([&] { list = term->Text(); }).Key(K_DOWN).Key(' ').Key(K_ENTER);
    term->Call([&] { users = term->Text(); });
    // Alt+F9: the first test function, refused (JAN is not in its group).
    term->Key(K_ALT_F9).Call([&] { refusal = term->Text(); }).Key(K_ENTER).Key(K_ENTER);
    // Alt+F10 runs the second test function; Alt+F8 gives JAN a password.
    term->Key(K_ALT_F10).Key(K_ENTER).Key(K_ENTER);
    // Alt+F8 takes "abc" as JAN's new password; the check at the end compares it with its digest.
    term->Key(K_ALT_F8).Type("abc").Key(K_ENTER);
    // A new user typed into the header part; the repeated line left with Esc.
    term->Key('D').Type("999").Key(K_ENTER).Type("EWA").Key(K_ENTER).Type("Nowak").Key(K_ENTER);
    term->Type("Ewa").Key(K_ENTER).Key(K_ESC);
    term->Key(K_ESC);
    // The groups: a new one appended, the repeated form left with Esc.
    term->Key('4').Key('D').Type("NOWA").Key(K_ENTER).Type("Nowa grupa").Key(K_ENTER).Key(K_ESC).Key(K_ESC);
    // The functions: F2 to the groups of "funkcja 1", "Dopisz" there puts it into ADM too.
    term->Key('3').Call([&] { functions = term->Text(); }).Key(K_F2).Call([&] { lower = term->Text(); });
    // In the groups part of "funkcja 1", "Dopisz" opens the list of groups. Space marks the first,
    // ADM, and Enter adds the pair to TG.
    term->Key('D').Call([&] { function_list = term->Text(); }).Key(' ').Key(K_ENTER).Key(K_ESC);
    term->Key('0').Key(K_ESC).Key(K_ENTER);
    EXPECT_EQ(RunQorAdm(), 0);
    EXPECT_NE(list.find("Grupy, do których należy"), std::string::npos) << list;
    EXPECT_NE(list.find("Kowalski [JAN]"), std::string::npos) << list;
    EXPECT_NE(list.find("KSIEG      Księgowi"), std::string::npos) << list;
    EXPECT_NE(users.find("KSIEG       Księgowi"), std::string::npos) << users;  // the group and its name
    EXPECT_NE(refusal.find("Brak uprawnień do wykonania funkcji"), std::string::npos) << refusal;
    EXPECT_NE(functions.find("Funkcja   funkcja 1  funkcja testowa 1"), std::string::npos) << functions;
    EXPECT_NE(functions.find("smbgrupy     nazwa grupy"), std::string::npos) << functions;
    EXPECT_EQ(functions.find("Dopisz"), std::string::npos) << functions;  // not in the functions part
    EXPECT_NE(lower.find("Dopisz"), std::string::npos) << lower;
    EXPECT_EQ(RowOf(lower, 14).rfind("╔", 0), 0u) << lower;  // the active part framed double
    EXPECT_EQ(RowOf(lower, 3).rfind("┌", 0), 0u) << lower;
    EXPECT_NE(function_list.find("Grupy uprawnione do wykonania"), std::string::npos) << function_list;
    EXPECT_EQ(term->Pending(), 0u);
  });
  // Only the KSIEG membership marked with F7 reaches TUPR.
  EXPECT_EQ(Rows("TUPR"), std::vector<std::string>{"12345678901|KSIEG"});
  std::vector<std::string> tuz = Rows("TUZ");
  ASSERT_EQ(tuz.size(), 2u);
  // The user typed in with 'D' is the second row of TUZ, with an empty password.
  EXPECT_EQ(tuz[1], "999|EWA|Nowak|Ewa|");
  EXPECT_EQ(Call("GETPASSWD", {Value("12345678901")}).AsText(), Call("ENCRPASSWD", {Value("abc")}).AsText());
  std::vector<std::string> tg = Rows("TG");
  // ADM was given to "funkcja 1" through "Dopisz"; "funkcja 2" joined "szef" when Alt+F10 ran it.
  EXPECT_NE(std::find(tg.begin(), tg.end(), "ADM|funkcja 1"), tg.end()) << ::testing::PrintToString(tg);
  EXPECT_NE(std::find(tg.begin(), tg.end(), "szef|funkcja 2"), tg.end()) << ::testing::PrintToString(tg);
  std::vector<std::string> nfg = Rows("TNFG");
  EXPECT_NE(std::find(nfg.begin(), nfg.end(), "G|NOWA|Nowa grupa"), nfg.end()) << ::testing::PrintToString(nfg);
  EXPECT_NE(std::find(nfg.begin(), nfg.end(), "F|funkcja 1|funkcja testowa 1"), nfg.end());
}

}  // namespace
}  // namespace qor::testing
