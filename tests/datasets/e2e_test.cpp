// The real program in tmux: "5 Definiowanie zestawów danych" (a branch with
// its directory and a set for one module, a group whose directory is made,
// "Weryfikacja" marking a group whose directory was removed) and "3" (the
// data environment of one module, then once more), the tables read back.
#include <filesystem>

#include "datasets/dstables.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "e2e/tmux.h"
#include "startup/program_fixture.h"
#include "ui/text_util.h"

namespace qor::testing {
namespace {

using qor::e2e::TmuxSession;
using xb::Value;

// Drives the built program in tmux against the fixture's root, then reopens the tables in this
// process to check what the program stored.
class DataSetEndToEndTest : public ProgramTest {
 protected:
  // Joins n copies of a key name with single spaces, so one Send presses them in turn:
  // Repeat("Down", 3) gives "Down Down Down"; n of 0 gives "".
  static std::string Repeat(const std::string& key, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + key;
    return out;
  }
  // The program starts in root/work with its root and registry taken from the environment; exec
  // lets the binary replace the shell, so the session ends when the program does. The root is
  // placed inside single quotes, so it must not contain one.
  std::string Command() const {
    return "sh -c 'cd " + root + "/work && QORADM_ROOT=" + root + " QORADM_REGISTRY=" + root + "/registry exec " +
           QOR_BINARY + "'";
  }
  // Opens a table by its code, lists each record's fields joined by '|' in record order, and
  // closes the table again. A table that fails to open gives the single row "<not opened>", so the
  // comparison fails and shows why.
  std::vector<std::string> Rows(int code, std::initializer_list<const char*> fields) {
    std::vector<std::string> out;
    // With deleted records hidden, only live records are listed.
    xb::SetSetting(xb::_SET_DELETED, Value(true));
    if (!VexaOpen(Value(code))) return {"<not opened>"};
    xb::WorkArea* a = xb::WorkAreas::Get().Area(code);
    a->SetControllingOrder(0);
    for (a->GoTop(); !a->Eof(); a->Skip(1)) {
      std::string row;
      for (const char* f : fields) {
        Value v = a->GetField(a->FieldIndex(f));
        if (!row.empty()) row += "|";
        row += v.IsNumber() ? std::to_string(static_cast<long>(v.AsNumber())) : xb::ToUtf8(qor::RTrim(v.AsText()));
      }
      out.push_back(row);
    }
    xb::WorkAreas::Get().Close(code);
    return out;
  }
};

// Waits, with a limit of 10, for the text to appear on screen; if it does not, the test stops and
// reports the awaited text and the captured screen. The do/while makes the macro one statement.
#define STEP(text)                                        \
  do {                                                    \
    ASSERT_TRUE(t.WaitFor(text, 10)) << text << "\n" << t.Capture(); \
  } while (0)

TEST_F(DataSetEndToEndTest, BranchSetGroupsCheckAndAModulesEnvironment) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // Makes a new installation first, so the session starts from a known set of tables.
  ASSERT_EQ(std::system((std::string(QOR_BINARY) + " --root " + root + " --new-installation").c_str()), 0);
  std::filesystem::create_directories(root + "/ZQ/WARSZAWA/GM");
  // Tables 15 and 16 are created in the exchange-rate group's directory, so that group counts as
  // complete until the directory is removed further on.
  for (int code : {15, 16}) {
    ASSERT_TRUE(VexaOpen(Value(code), Value(), Value("AP"), Value(), Value("\\ZQ\\WARSZAWA\\GM\\")));
    VexaClose(Value(code));
  }
  TmuxSession t(Command());
  STEP("5 Definiowanie zestawów danych");
  t.Type("5");
  // The program asks about each missing table in this order, and Enter confirms each one.
  for (const char* table : {"SETHEADS", "SETITEMS", "SETCLASS", "SETGROUP", "SETDEPTS"}) {
    STEP(std::string("Stworzyć brakujący zbiór \\ZQ\\INSTAL\\") + table);
    t.Send("Enter");
  }
  // A branch with its directory, and a data set for "Księgi inwent.".
  STEP("Obsługa oddziałów");
  t.Type("D");
  STEP("Podaj parametry oddziału:");
  t.Type("WARSZAWA");
  t.Send("Enter Enter");
  t.Type("Oddział Warszawa");
  t.Send("NPage");
  STEP("Uwaga, pusty nagłówek formularza!");
  t.Type("P");
  STEP("Czy stworzyć zestaw danych dla oddziału?");
  t.Send("Enter");
  STEP("Przyporządkowane moduły:");
  // Thirteen Downs from the first entry reach the fourteenth module; Space ticks it and Enter
  // accepts the list.
  t.Send(Repeat("Down", 13) + " Space Enter");
  STEP("brak grupy danych typu: Księgi inwentarzowe - dane");
  t.Send("Escape");
  STEP("WARSZAWA        \\ZQ\\WARSZAWA\\");
  // A second group of the archive type in a directory made for it.
  t.Type("S");
  STEP("Zestawy danych oddziału: WARSZAWA");
  t.Type("S");
  STEP("Grup danych zestawu danych: WARSZAWA");
  t.Send("Down");
  t.Type("L");
  STEP("Wybór grupy danych typu: Księgi inwentarzowe - archiwum");
  t.Type("D");
  STEP("rezygnacja z dopisywania");
  t.Send("C-y");
  t.Type("ARCHIWUM");
  t.Send("Enter C-y");
  t.Type("\\ZQ\\ARCHIWUM\\");
  t.Send("Enter");
  STEP("Założyć katalog: \\ZQ\\ARCHIWUM\\");
  t.Send("Enter");
  STEP("ARCHIWUM                                 \\ZQ\\ARCHIWUM\\");
  t.Type("W");
  STEP("Grup danych zestawu danych: WARSZAWA");
  t.Send("Escape");
  STEP("Zestawy danych oddziału: WARSZAWA");
  t.Send("Escape");
  STEP("Obsługa oddziałów");
  // The exchange-rate group's directory goes; "Weryfikacja" marks it.
  std::filesystem::remove_all(root + "/ZQ/WARSZAWA/GM");
  t.Type("W");
  STEP("Niekompletna grupa danych: WARSZAWA");
  t.Send("Escape");
  STEP("brak grupy danych typu: Księgi inwentarzowe - dane");
  t.Send("Escape");
  STEP("zostały oznaczone znakiem: !");
  t.Send("Enter");
  STEP("!WARSZAWA");
  t.Send("Escape");
  // "3": the tax book's data environment, twice.
  const char* without_template[] = {"Finanse - Algorytmy", "Klienci", "Klienci - Kontakty", "Informacje walutowe",
                                    "Branże"};
  // Used twice: the second run finds the branch already defined.
  auto choose_tax_book = [&] {
    STEP("I Informacja o module");
    t.Type("3");
    STEP("Zaznacz moduły do instalacji");
    // Twelve Downs reach the thirteenth module, the tax book.
    t.Send(Repeat("Down", 12) + " Space Enter");
  };
  // Each notice must appear in this order, because every STEP waits for its own text before Escape
  // is sent.
  auto pass_over = [&] {
    for (const char* type : without_template) {
      STEP(std::string("brak grupy danych typu: ") + type);
      t.Send("Escape");
    }
  };
  choose_tax_book();
  STEP("Podaj parametry oddziału:");
  t.Type("CENTRALA");
  t.Send("Enter");
  t.Type("Centrala");
  t.Send("NPage");
  STEP("Uwaga, pusty nagłówek formularza!");
  t.Type("P");
  STEP("Stworzyć grupy danych dla modułu Księga podatkowa ?");
  t.Send("Enter");
  STEP("Uwaga, zostaną utworzone następujące pliki :");
  t.Send("Enter");
  pass_over();
  choose_tax_book();
  STEP("Weryfikacja oddziału nie wykazała błędów.");
  t.Send("Enter");
  pass_over();
  STEP("I Informacja o module");
  t.Send("Escape");
  STEP("Koniec pracy modułu");
  t.Send("Enter");
  // Polls for at most 100 × 50 ms, five seconds, for the program to exit.
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(50 * 1000);
  ASSERT_TRUE(t.Ended()) << t.Capture();

  EXPECT_TRUE(std::filesystem::is_directory(root + "/ZQ/ARCHIWUM"));
  EXPECT_TRUE(FindFiles("\\ZQ\\KPR\\", FindSetType("15_KPR")->members));
  // Code 23 holds the branches, 20 the sets, 22 the groups and 21 the group entries of each set.
  EXPECT_EQ(Rows(23, {"GROUP", "SETGROUP", "PATH", "NAZWA1"}),
            (std::vector<std::string>{"1|WARSZAWA|\\ZQ\\WARSZAWA\\|Oddział Warszawa", "2|CENTRALA|\\ZQ\\|Centrala"}));
  EXPECT_EQ(Rows(20, {"SET", "NAME", "SETGROUP", "SYSTEMS"}),
            (std::vector<std::string>{"1|WARSZAWA|WARSZAWA|17", "2|CENTRALA|CENTRALA|15 15"}));
  EXPECT_EQ(Rows(22, {"CLASS", "TYPE", "NAME", "PATH"}),
            (std::vector<std::string>{"1|05_WAL|WARSZAWA|\\ZQ\\WARSZAWA\\GM\\", "2|17_ARC|WARSZAWA|\\ZQ\\WARSZAWA\\KSI\\ARCH\\",
                                      "3|17_ARC|ARCHIWUM|\\ZQ\\ARCHIWUM\\", "4|15_KPR|CENTRALA|\\ZQ\\KPR\\",
                                      "5|AR_KPR|CENTRALA|\\ZQ\\KPR\\ARCH\\"}));
  std::vector<std::string> items = Rows(21, {"SET", "TYPE", "CLASS"});
  EXPECT_EQ(items.size(), 4u + 7u);
  // Set 1's archive entry points to group 3, the ARCHIWUM group added through "L".
  EXPECT_NE(std::find(items.begin(), items.end(), "1|17_ARC|3"), items.end());
  // No step above adds a department, so that table stays empty.
  EXPECT_TRUE(Rows(24, {"DEPT"}).empty());
}

}  // namespace
}  // namespace qor::testing
