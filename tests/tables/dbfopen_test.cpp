#include "tables/dbfopen.h"

#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tables/descriptors.h"
#include "tables/tables_fixture.h"
#include "xbase/expr.h"
#include "xbase/dbt.h"
#include "xbase/files.h"

namespace qor {
namespace {

using xb::Value;

Value Field(const char* name, const char* type, Value width, Value dec, const char* init = nullptr) {
  std::vector<Value> e = {Value(name), Value(type), width, dec};
  if (init) e.push_back(Value(xb::CompileBlock(init)));
  return Value::FromItems(std::move(e));
}

Value Desc(std::vector<Value> fields, std::vector<Value> indexes = {}) {
  return VexaPrepare(VexaFile(Value(251), Value("T"), Value(), Value("TAB.DBF"), Value(), Value(),
                              Value::FromItems(std::move(indexes)), Value::FromItems(std::move(fields))),
                     Value(), Value(), Value("\\ZQ\\INSTAL\\"));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Structure(xb::WorkArea& a) {
  std::string s;
  for (int i = 0; i < a.FieldCount(); ++i) {
    const auto& f = a.Field(i);
    s += f.name + " " + f.type + std::to_string(f.len) + (f.dec ? "." + std::to_string(f.dec) : "") + ";";
  }
  return s;
}

class DbfOpenTest : public testing::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    EraseChecked();  // the cache lives as long as the program: each test starts a session
  }

  // A table as an older program version left it: three records, the second deleted.
  void OldTable() {
    ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), {{"NAME", 'C', 10, 0}, {"KWOTA", 'N', 12, 4},
                                                          {"EXTRA", 'C', 5, 0}, {"NOTE", 'M', 10, 0}}).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(100);
    ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OLD", false, false));
    xb::WorkArea& a = *wa.CurrentArea();
    const char* names[] = {"Ala", "Ola", "Ela"};
    for (int i = 0; i < 3; ++i) {
      a.Append();
      a.PutField(0, Value(names[i]));
      a.PutField(1, Value(1234.5678 * (i + 1), 12, 4));
      a.PutField(2, Value("x" + std::to_string(i)));
      a.PutField(3, Value(std::string(700, 'a' + i)));
      if (i == 1) a.Delete();
    }
    a.Commit();
    wa.Close(100);
  }

  // The first field of each live record of the table open in area 251, trimmed.
  static std::vector<std::string> LiveNames() {
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    std::vector<std::string> names;
    for (a.GoTop(); !a.Eof(); a.Skip(1)) {
      std::string n = a.GetField(0).AsText();
      names.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
    }
    return names;
  }
};

TEST_F(DbfOpenTest, CreatesAMissingTableAndRemembersItAsVerified) {
  Value d = Desc({Field("NAME", "C", Value(10), Value(0)), Field("N", "N", Value(11), Value(4)),
                  Field("N", "N", Value(17), Value(2)), Field("D", "D", Value(8), Value(0))});
  ASSERT_TRUE(DbfOpen(d, "AEX"));
  xb::WorkArea* a = xb::WorkAreas::Get().Area(251);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Alias(), "T");
  EXPECT_EQ(Structure(*a), "NAME C10;N N17.2;D D8;");  // a field listed twice takes its last form
  EXPECT_EQ(ErrRetFile(Value(251)).AsText(), "\\ZQ\\INSTAL\\TAB.DBF");
  EXPECT_TRUE(questions.empty());

  // Mode O accepts the verified table as it stands.
  a->GoBottom();
  EXPECT_TRUE(DbfOpen(d, "O"));
  EXPECT_EQ(xb::WorkAreas::Get().Area(251), a);
}

TEST_F(DbfOpenTest, AskBeforeCreatingAndOpenFailsWhenRefused) {
  Value d = Desc({Field("NAME", "C", Value(10), Value(0))});
  xb::PrivateScope scope;
  xb::DeclarePrivate("BLAD") = Value(0);
  answer = 2;  // "Nie"
  EXPECT_FALSE(DbfOpen(d, "A"));
  ASSERT_GE(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Stworzyć brakujący zbiór \\ZQ\\INSTAL\\TAB.DBF [Tak] [Nie]");
  EXPECT_EQ(xb::FindVar("BLAD")->AsNumber(), 1);
  EXPECT_EQ(xb::WorkAreas::Get().Area(251), nullptr);
}

// A missing table is not made over a memo with memos in it nor over a file
// under its index's name that is not its own index: the open fails naming
// the file, which keeps its bytes. Its own index, or a memo of its header
// alone, is made anew with it.
TEST_F(DbfOpenTest, CreationNeverReplacesAMemoOrIndexLeftWithoutItsTable) {
  OldTable();
  const std::string memo = ReadBytes(Install("TAB.DBT"));
  ASSERT_GT(memo.size(), 512u);
  std::filesystem::remove(Install("TAB.DBF"));
  Value idx = Value::FromItems({Value("TABA.NTX"), Value("NAME"), Value(false), Value("")});
  Value d = Desc({Field("NAME", "C", Value(10), Value(0)), Field("NOTE", "M", Value(10), Value(0))}, {idx});
  for (std::string mode : {"APX", "AX", "AEX"}) {  // asked, not asked, silent
    questions.clear();
    xb::PrivateScope scope;
    xb::DeclarePrivate("BLAD") = Value(0);
    EXPECT_FALSE(DbfOpen(d, mode)) << mode;
    if (mode.find('E') == std::string::npos)
      EXPECT_EQ(questions, std::vector<std::string>{"Brak zbioru \\ZQ\\INSTAL\\TAB.DBF przy istniejącym zbiorze "
                                                    "\\ZQ\\INSTAL\\TAB.DBT [   Naciśnij ENTER lub ESC   ]"})
          << mode;
    else
      EXPECT_TRUE(questions.empty());
    EXPECT_EQ(xb::FindVar("BLAD")->AsNumber(), 1);
    EXPECT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
    EXPECT_EQ(ReadBytes(Install("TAB.DBT")), memo);
  }
  std::filesystem::remove(Install("TAB.DBT"));
  // Under the index's name: no index, and an index of another key.
  std::string other(1024, '\0');
  other[0] = 6;
  other.replace(22, 3, "KOD");
  for (const std::string& bytes : {std::string(1024, 'x'), other}) {
    { std::ofstream(Install("TABA.NTX"), std::ios::binary) << bytes; }
    EXPECT_FALSE(DbfOpen(d, "APX"));
    EXPECT_EQ(questions.back(), "Brak zbioru \\ZQ\\INSTAL\\TAB.DBF przy istniejącym zbiorze \\ZQ\\INSTAL\\TABA.NTX "
                                "[   Naciśnij ENTER lub ESC   ]");
    EXPECT_EQ(ReadBytes(Install("TABA.NTX")), bytes);
    EXPECT_FALSE(std::filesystem::exists(Install("TAB.DBF")));
  }
  // The table's own index (its key written in lower case) and a memo of its header alone.
  other.replace(22, 4, std::string("name", 4) + '\0');
  { std::ofstream(Install("TABA.NTX"), std::ios::binary) << other; }
  { std::ofstream(Install("TAB.DBT")) << std::string(512, '\0'); }
  ASSERT_TRUE(DbfOpen(d, "APX"));
  EXPECT_EQ(xb::WorkAreas::Get().Area(251)->LastRec(), 0u);
  EXPECT_EQ(xb::WorkAreas::Get().Area(251)->OrderCount(), 1);
}

TEST_F(DbfOpenTest, UpgradeWidensAddsAndInitialisesKeepingOrderAndMemos) {
  OldTable();
  Value d = Desc({Field("NAME", "C", Value(20), Value(0), "\"*\"+TRIM(FIELD->NAME)"),
                  Field("KWOTA", "N", Value(17), Value(2)),
                  Field("NEW", "C", Value("NAME"), Value(0), "UPPER(FIELD->NAME)"),
                  Field("EXTRA", "C", Value(3), Value(0))});  // narrower: kept as it is
  answer = 1;  // "Aktualizacja"
  ASSERT_TRUE(DbfOpen(d, "N"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Nieaktualna struktura zbioru \\ZQ\\INSTAL\\TAB.DBF [Aktualizacja] [Rezygnacja]");
  xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
  EXPECT_EQ(Structure(a), "NAME C20;KWOTA N17.2;EXTRA C5;NOTE M10;NEW C20;");
  ASSERT_EQ(a.LastRec(), 2u);  // the deleted record is gone
  a.GoTo(1);
  EXPECT_EQ(a.GetField(0).AsText(), "*Ala                ");
  EXPECT_DOUBLE_EQ(a.GetField(1).AsNumber(), 1234.57);
  EXPECT_EQ(a.GetField(4).AsText(), "*ALA                ");  // the initialiser sees the new record
  EXPECT_EQ(a.GetField(3).AsText(), std::string(700, 'a'));
  a.GoTo(2);
  EXPECT_EQ(a.GetField(0).AsText(), "*Ela                ");
  EXPECT_EQ(a.GetField(3).AsText(), std::string(700, 'c'));
  // Nothing left behind: no temporary table, no backups.
  EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));

  // The second open in the session compares nothing.
  xb::WorkAreas::Get().Close(251);
  questions.clear();
  Value again = Desc({Field("NAME", "C", Value(30), Value(0))});
  ASSERT_TRUE(DbfOpen(again, "N"));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(xb::WorkAreas::Get().Area(251)->Field(0).len, 20);
  EraseChecked();
}

// An initialiser that answers NIL gives no value: a widened field keeps the
// value copied into it, an added one stays empty; the other records still
// take the initialiser's values.
TEST_F(DbfOpenTest, InitialiserAnsweringNilLeavesTheFieldAsCopied) {
  OldTable();
  Value d = Desc({Field("NAME", "C", Value(20), Value(0), "IIF(TRIM(FIELD->NAME)==\"Ala\", NIL, \"x\")"),
                  Field("DAY", "D", Value(8), Value(0), "IIF(TRIM(FIELD->NAME)==\"Ala\", NIL, STOD(\"20200102\"))")});
  ASSERT_TRUE(DbfOpen(d, "NP")) << questions[0];
  xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
  EXPECT_EQ(Structure(a), "NAME C20;KWOTA N12.4;EXTRA C5;NOTE M10;DAY D8;");
  a.GoTo(1);
  EXPECT_EQ(a.GetField(0).AsText(), "Ala                 ");
  EXPECT_EQ(a.GetField(4).AsDate(), 0);
  a.GoTo(2);
  EXPECT_EQ(a.GetField(0).AsText(), "x                   ");
  EXPECT_EQ(a.GetField(4).AsDate(), xb::DayFromDate(2020, 1, 2));
  EraseChecked();
}

TEST_F(DbfOpenTest, RefusalsLeaveTheTableAsItWas) {
  OldTable();
  std::string before = xb::Cp852("");
  auto bytes = [&] {
    std::ifstream in(Install("TAB.DBF"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string original = bytes();
  struct Case {
    Value field;
    const char* shown;
  } cases[] = {
      {Field("NAME", "D", Value(8), Value(0)),
       "Błąd kontroli struktury zbioru \\ZQ\\INSTAL\\TAB.DBF;Niezgodność typu pola NAME z wzorcem [   Naciśnij ENTER lub ESC   ]"},
      {Field("NEW", "C", Value("NOSUCH"), Value(0)),
       "Błąd kontroli struktury zbioru \\ZQ\\INSTAL\\TAB.DBF;Błędne odwołanie do pola NOSUCH (LEN) [   Naciśnij ENTER lub ESC   ]"},
      {Field("KWOTA", "N", Value(12), Value("NOSUCH")),
       "Błąd kontroli struktury zbioru \\ZQ\\INSTAL\\TAB.DBF;Błędne odwołanie do pola NOSUCH (DEC) [   Naciśnij ENTER lub ESC   ]"},
  };
  for (const Case& c : cases) {
    questions.clear();
    xb::PrivateScope scope;
    xb::DeclarePrivate("BLAD") = Value(0);
    EXPECT_FALSE(DbfOpen(Desc({c.field}), "N"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], c.shown);
    EXPECT_EQ(xb::FindVar("BLAD")->AsNumber(), 1);
  }
  // A refused upgrade: nothing shown after the question, BLAD untouched.
  questions.clear();
  answer = 2;
  xb::PrivateScope scope;
  xb::DeclarePrivate("BLAD") = Value(0);
  EXPECT_FALSE(DbfOpen(Desc({Field("NAME", "C", Value(20), Value(0))}), "N"));
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(xb::FindVar("BLAD")->AsNumber(), 0);
  EXPECT_EQ(bytes(), original);
  EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
}

TEST_F(DbfOpenTest, UpgradeRefusedWhileAnotherProgramHasTheTableOpen) {
  OldTable();
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(100);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OTHER", true, false));  // another program, shared
  EXPECT_FALSE(DbfOpen(Desc({Field("NAME", "C", Value(20), Value(0))}), "HPN"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].rfind("Błąd aktualizacj zbioru \\ZQ\\INSTAL\\TAB.DBF;", 0), 0u) << questions[0];
  wa.Close(100);
  EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
  wa.Select(100);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OLD", false, false));
  EXPECT_EQ(wa.CurrentArea()->Field(0).len, 10);
}

// Two programs that open the table shared both find it in the old layout and
// go for it exclusively: the first is let on while the second still has it,
// the second once the first waits for it. The second upgrades it; the first,
// finding the table up to date when it has it, opens it as it is (copied
// again its initialiser would run twice over the new records).
TEST_F(DbfOpenTest, TwoProgramsFindingTheOldLayoutTogetherUpgradeItOnce) {
  OldTable();
  // news: 'x' a program is about to take the table exclusively, 'w' it waits
  // for the table; through: one program on past its exclusive step.
  int news[2], through[2];
  ASSERT_EQ(pipe(news), 0);
  ASSERT_EQ(pipe(through), 0);
  auto wait_for = [](int fd, char* c) {
    pollfd in{fd, POLLIN, 0};
    return poll(&in, 1, 5000) == 1 && read(fd, c, 1) == 1;
  };
  std::vector<pid_t> pids;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      xb::UseSystemClock();
      EraseChecked();
      xb::RegisterFunction("CMT", [&](xb::Args& a) {
        if (a[0].IsText()) (void)!write(news[1], "w", 1);
        return Value();
      });
      SetUpgradeStepHook([&](const std::string& what) {
        char c = 'x';
        if (what != "open exclusively") return;
        (void)!write(news[1], &c, 1);
        wait_for(through[0], &c);
      });
      _exit(DbfOpen(Desc({Field("NAME", "C", Value(20), Value(0), "\"*\"+TRIM(FIELD->NAME)")}), "HPEN") ? 0 : 1);
    }
    pids.push_back(pid);
  }
  char c = 0;
  int met = 0;
  while (met < 2 && wait_for(news[0], &c)) met += c == 'x';
  EXPECT_EQ(met, 2);
  (void)!write(through[1], "t", 1);
  bool waited = false;
  while (!waited && wait_for(news[0], &c)) waited = c == 'w';
  EXPECT_TRUE(waited);
  (void)!write(through[1], "t", 1);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int fd : {news[0], news[1], through[0], through[1]}) close(fd);
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(100);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "NEW", false, false));
  xb::WorkArea& a = *wa.CurrentArea();
  EXPECT_EQ(Structure(a), "NAME C20;KWOTA N12.4;EXTRA C5;NOTE M10;");
  ASSERT_EQ(a.LastRec(), 2u);
  a.GoTo(1);
  EXPECT_EQ(a.GetField(0).AsText(), "*Ala                ");
  a.GoTo(2);
  EXPECT_EQ(a.GetField(0).AsText(), "*Ela                ");
  wa.Close(100);
  EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
}

// Appends a record with the name given straight into an open table file, as
// a program that takes none of the share locks writes it.
void AppendWithoutLocks(int fd, const std::string& name) {
  char head[32];
  ASSERT_EQ(pread(fd, head, sizeof head, 0), 32);
  uint32_t count;
  uint16_t header_length, record_length;
  memcpy(&count, head + 4, 4);
  memcpy(&header_length, head + 8, 2);
  memcpy(&record_length, head + 10, 2);
  std::string record(record_length, ' ');
  record.replace(1, name.size(), name);
  record += '\x1a';
  ASSERT_EQ(pwrite(fd, record.data(), record.size(), header_length + static_cast<off_t>(count) * record_length),
            static_cast<ssize_t>(record.size()));
  ++count;
  ASSERT_EQ(pwrite(fd, &count, 4, 4), 4);
}

// Another program meets the table between the copy and the swap. One that
// takes the share locks is kept out until the swap is over. One that takes
// none and writes a record, before the table is moved aside or once it has
// been, makes the upgrade put the table back and fail: the record stays,
// and the next open brings it over.
TEST_F(DbfOpenTest, AProgramMeetingTheTableBetweenTheCopyAndTheSwapLosesNoRecord) {
  enum Other { kOpensIt, kWritesBeforeTheMove, kWritesOnceMoved };
  struct Case {
    const char* what;
    Other other;
    char outcome;  // the other's: 'r' refused, 'w' wrote
    bool upgraded;
    std::vector<std::string> names;  // of the live records after the next open
  } cases[] = {
      {"a program taking the share locks", kOpensIt, 'r', true, {"*Ala", "*Ela"}},
      {"a record written without locks before the move", kWritesBeforeTheMove, 'w', false, {"*Ala", "*Ela", "*Ula"}},
      {"a record written without locks once moved", kWritesOnceMoved, 'w', false, {"*Ala", "*Ela", "*Ula"}},
  };
  const Value desc = Desc({Field("NAME", "C", Value(20), Value(0), "\"*\"+TRIM(FIELD->NAME)")});
  auto wait_for = [](int fd, char* c) {
    pollfd in{fd, POLLIN, 0};
    return poll(&in, 1, 10000) == 1 && read(fd, c, 1) == 1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OldTable();
    EraseChecked();
    // to: 'g' go on; from: 'h' it has the file, or its outcome.
    int to[2], from[2];
    ASSERT_EQ(pipe(to), 0);
    ASSERT_EQ(pipe(from), 0);
    pid_t other = fork();
    if (other == 0) {
      char g = 0, outcome = '?';
      if (!wait_for(to[0], &g)) _exit(2);
      if (c.other == kOpensIt) {
        bool opened = false;
        xb::Guard([&] {
          xb::WorkAreas::Get().Select(100);
          opened = xb::WorkAreas::Get().Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OTHER", true, false);
          return Value();
        });
        outcome = opened ? 'o' : 'r';
      } else {
        const int fd = ::open(Install("TAB.DBF").c_str(), O_RDWR);
        if (fd < 0) _exit(2);
        if (c.other == kWritesOnceMoved && (write(from[1], "h", 1) != 1 || !wait_for(to[0], &g))) _exit(2);
        AppendWithoutLocks(fd, "Ula");
        outcome = ::testing::Test::HasFailure() ? '!' : 'w';
        close(fd);
      }
      _exit(write(from[1], &outcome, 1) == 1 ? 0 : 2);
    }
    char outcome = 0;
    SetUpgradeStepHook([&](const std::string& what) {
      char h = 0;
      if (what == "rename \\ZQ\\INSTAL\\TAB.DBF") {
        EXPECT_EQ(write(to[1], "g", 1), 1);
        EXPECT_TRUE(wait_for(from[0], c.other == kWritesOnceMoved ? &h : &outcome));
      } else if (what.rfind("check ", 0) == 0 && c.other == kWritesOnceMoved) {
        EXPECT_EQ(write(to[1], "g", 1), 1);
        EXPECT_TRUE(wait_for(from[0], &outcome));
      }
    });
    EXPECT_EQ(DbfOpen(desc, "HPEN"), c.upgraded);
    SetUpgradeStepHook(nullptr);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(outcome, c.outcome);
    for (int fd : {to[0], to[1], from[0], from[1]}) close(fd);
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
    EraseChecked();
    ASSERT_TRUE(DbfOpen(desc, "HPEN"));
    EXPECT_EQ(LiveNames(), c.names);
    xb::WorkAreas::Get().CloseAll();
    for (const std::string& f : InstallFiles()) std::filesystem::remove(Install(f));
  }
}

// A program that takes no lock writes the table while the upgrade copies
// it, from another process, through the files it opened before: a record
// appended once the open has counted the records, in the middle of the
// copy, or between the copy and the swap; a memo text rewritten in place as
// the swap looks at the table moved aside. The upgrade notices the write
// and fails, and the next open brings every record and memo text over.
TEST_F(DbfOpenTest, AWriteWithoutLocksDuringTheCopyFailsTheUpgradeAndLosesNothing) {
  struct Case {
    const char* what;
    const char* step;  // the step the write comes at ("": at the copy's first progress call)
    bool memo;         // a memo text rewritten (else a record appended)
    std::vector<std::string> names;  // of the live records after the next open
  } cases[] = {
      {"a record appended once the open counted the records", "take journal", false, {"*Ala", "*Ela", "*Ula"}},
      {"a record appended in the middle of the copy", "", false, {"*Ala", "*Ela", "*Ula"}},
      {"a record appended between the copy and the swap", "close", false, {"*Ala", "*Ela", "*Ula"}},
      {"a memo text rewritten in place as the moved table is looked at", "check ", true, {"*Ala", "*Ela"}},
  };
  const Value desc = Desc({Field("NAME", "C", Value(20), Value(0), "\"*\"+TRIM(FIELD->NAME)")});
  const std::string rewritten(700, 'z');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OldTable();
    EraseChecked();
    questions.clear();
    const int dbf = ::open(Install("TAB.DBF").c_str(), O_RDWR), dbt = ::open(Install("TAB.DBT").c_str(), O_RDWR);
    ASSERT_GE(dbf, 0);
    ASSERT_GE(dbt, 0);
    bool written = false;
    auto write_elsewhere = [&] {
      if (written) return;
      written = true;
      pid_t pid = fork();
      if (pid == 0) {
        if (!c.memo) {
          AppendWithoutLocks(dbf, "Ula");  // what it wrote, the next open shows
          _exit(0);
        }
        // The first record's memo, its 700 letters rewritten in place.
        char head[12], block[11] = {};
        uint16_t header_length = 0;
        if (pread(dbf, head, sizeof head, 0) != 12) _exit(1);
        memcpy(&header_length, head + 8, 2);
        if (pread(dbf, block, 10, header_length + 28) != 10) _exit(1);
        const off_t at = static_cast<off_t>(std::atol(block)) * static_cast<off_t>(xb::kDbtBlockSize);
        _exit(at > 0 && pwrite(dbt, rewritten.data(), rewritten.size(), at) == 700 ? 0 : 1);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    SetUpgradeStepHook([&](const std::string& what) {
      if (*c.step && what.rfind(c.step, 0) == 0) write_elsewhere();
    });
    xb::RegisterFunction("ODOMETER1", [&](xb::Args& a) {
      if (!*c.step && a[0].AsText().rfind("Reorganizacja", 0) == 0) write_elsewhere();
      return Value();
    });
    EXPECT_FALSE(DbfOpen(desc, "HPEN")) << "the upgrade went through";
    SetUpgradeStepHook(nullptr);
    xb::RegisterFunction("ODOMETER1", [](xb::Args&) { return Value(); });
    close(dbf);
    close(dbt);
    EXPECT_TRUE(written);
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
    EraseChecked();
    ASSERT_TRUE(DbfOpen(desc, "HPEN")) << (questions.empty() ? "" : questions.back());
    EXPECT_EQ(LiveNames(), c.names);
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
    a.GoTo(1);
    EXPECT_EQ(a.GetField(a.FieldIndex("NOTE")).AsText(), c.memo ? rewritten : std::string(700, 'a'));
    xb::WorkAreas::Get().CloseAll();
    for (const std::string& f : InstallFiles()) std::filesystem::remove(Install(f));
    ASSERT_FALSE(HasFatalFailure());
  }
}

// The swap fails once the copy has the table's name: another program makes
// a memo under the memo's name in the instant before the copy's memo takes
// it (as a program making the missing table makes its memo first). A
// program that opened the table in between, as any may once the copy has
// the name, and appended a record loses nothing: the copy it wrote is not
// put aside again under the old table, and the next open has the record.
TEST_F(DbfOpenTest, ARecordWrittenIntoTheCopyOnceItHasTheNameStaysWhenTheSwapFails) {
  OldTable();
  const Value desc = Desc({Field("NAME", "C", Value(20), Value(0), "\"*\"+TRIM(FIELD->NAME)"),
                           Field("NOTE", "M", Value(10), Value(0))});
  bool met = false;
  SetUpgradeStepHook([&](const std::string& what) {
    if (met || what.rfind("rename \\ZQ\\INSTAL\\$", 0) != 0 || !what.ends_with(".DBT")) return;
    met = true;
    ASSERT_TRUE(xb::DbtFile::Create(Install("TAB.DBT")).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(100);
    ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OTHER", true, false));
    ASSERT_TRUE(wa.CurrentArea()->Append());
    wa.CurrentArea()->PutField(0, Value("Ula"));
    wa.Close(100);
  });
  EXPECT_FALSE(DbfOpen(desc, "HPEN"));
  SetUpgradeStepHook(nullptr);
  ASSERT_TRUE(met);
  EraseChecked();
  ASSERT_TRUE(DbfOpen(desc, "HPEN")) << (questions.empty() ? "" : questions.back());
  xb::WorkArea& a = *xb::WorkAreas::Get().Area(251);
  std::vector<std::string> names;
  for (a.GoTop(); !a.Eof(); a.Skip(1)) {
    std::string n = a.GetField(0).AsText();
    names.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"*Ala", "*Ela", "Ula"}));
  xb::WorkAreas::Get().CloseAll();
  EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
}

// An upgrade that fails lets the table and its journal go before its
// message waits for a key: another station opens the table meanwhile.
TEST_F(DbfOpenTest, AFailedUpgradeLetsTheTableGoBeforeItsMessage) {
  struct Case {
    const char* what;
    const char* init;          // the new field's initialiser
    bool writes_before_move;   // a program without locks appends a record
    std::vector<std::string> names;  // of the live records after the next open
  } cases[] = {
      {"the swap, for a record written after the copy", "\"*\"+TRIM(FIELD->NAME)", true, {"*Ala", "*Ela", "*Ula"}},
      {"the copy, for an initialiser that fails", "NOSUCHFUNCTION()", false, {"Ala", "Ela"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OldTable();
    EraseChecked();
    questions.clear();
    const Value desc = Desc({Field("NAME", "C", Value(20), Value(0), c.init)});
    SetUpgradeStepHook([&](const std::string& what) {
      if (what != "rename \\ZQ\\INSTAL\\TAB.DBF" || !c.writes_before_move) return;
      const int fd = ::open(Install("TAB.DBF").c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      AppendWithoutLocks(fd, "Ula");
      close(fd);
    });
    int shared = -1;
    bool journal = true;
    on_question = [&] {
      const int fd = ::open(Install("TAB.DBF").c_str(), O_RDONLY);
      shared = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) == 0;
      if (fd >= 0) close(fd);
      journal = std::filesystem::exists(Install("TAB.DBF.$$J"));
    };
    EXPECT_FALSE(DbfOpen(desc, "HPN"));
    SetUpgradeStepHook(nullptr);
    on_question = nullptr;
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(shared, 1) << "the table was held while the message waited";
    EXPECT_FALSE(journal) << "the journal stood while the message waited";
    // The table whole; the next open (with an initialiser that works) upgrades it.
    EraseChecked();
    ASSERT_TRUE(DbfOpen(Desc({Field("NAME", "C", Value(20), Value(0), c.writes_before_move ? c.init : nullptr)}), "HPEN"));
    EXPECT_EQ(LiveNames(), c.names);
    xb::WorkAreas::Get().CloseAll();
    for (const std::string& f : InstallFiles()) std::filesystem::remove(Install(f));
  }
}

// A table written without locks once it was moved aside is put back under
// its name. Where another program has made a file under the name meanwhile,
// or the upgrade dies before the table is back, the journal says that the
// table is to be put back: nothing finishes the swap over the write, an
// empty file gives way, one holding a record keeps every file where it is
// until it is moved away, and the next open then puts the table back.
TEST_F(DbfOpenTest, ATableWrittenOnceMovedAsideIsPutBackWhateverStandsUnderItsName) {
  enum Meanwhile { kEmptyTable, kTableWithRecord, kKilledBeforeItIsBack, kKilledAsItLooksForAWrite };
  struct Case {
    const char* what;
    Meanwhile meanwhile;
  } cases[] = {
      {"an empty table made under the name", kEmptyTable},
      {"a table with a record made under the name", kTableWithRecord},
      {"the upgrade killed before the table is back", kKilledBeforeItIsBack},
      {"the upgrade killed as it looks for a write", kKilledAsItLooksForAWrite},
  };
  const Value desc = Desc({Field("NAME", "C", Value(20), Value(0), "\"*\"+TRIM(FIELD->NAME)")});
  auto upgrade = [&](const Case& c) {
    int fd = -1;
    SetUpgradeStepHook([&](const std::string& what) {
      if (what == "rename \\ZQ\\INSTAL\\TAB.DBF") {
        fd = ::open(Install("TAB.DBF").c_str(), O_RDWR);
      } else if (what.rfind("check ", 0) == 0) {
        AppendWithoutLocks(fd, "Ula");
        close(fd);
        if (c.meanwhile == kKilledAsItLooksForAWrite) raise(SIGKILL);
        if (c.meanwhile == kKilledBeforeItIsBack) return;
        ASSERT_TRUE(xb::DbfTable::Create(Install("TAB.DBF"), {{"NR", 'N', 6, 0}}).ok());
        if (c.meanwhile == kTableWithRecord) {
          const int made = ::open(Install("TAB.DBF").c_str(), O_RDWR);
          AppendWithoutLocks(made, "9");
          close(made);
        }
      } else if (what.rfind("rename ", 0) == 0 && what.find(".$$F") != std::string::npos &&
                 c.meanwhile == kKilledBeforeItIsBack) {
        raise(SIGKILL);
      }
    });
    return DbfOpen(desc, "HPN");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OldTable();
    EraseChecked();
    questions.clear();
    if (c.meanwhile == kKilledBeforeItIsBack || c.meanwhile == kKilledAsItLooksForAWrite) {
      pid_t pid = fork();
      if (pid == 0) _exit(upgrade(c) ? 0 : 1);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    } else {
      EXPECT_FALSE(upgrade(c));
    }
    SetUpgradeStepHook(nullptr);
    EraseChecked();
    if (c.meanwhile == kTableWithRecord) {
      // Nothing is guessed while a file with a record has the name.
      ASSERT_FALSE(questions.empty());
      EXPECT_NE(questions.back().find("(DOS 80)"), std::string::npos) << questions.back();
      questions.clear();
      // The open that finds the swap cannot be put back says so with the
      // journal let go: another station waits for nothing meanwhile.
      bool journal_free = false;
      on_question = [&] {
        const int fd = ::open(Install("TAB.DBF.$$J").c_str(), O_RDONLY);
        journal_free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) close(fd);
      };
      EXPECT_FALSE(DbfOpen(desc, "HPN"));
      on_question = nullptr;
      EXPECT_TRUE(journal_free) << "the journal was held while the message waited";
      ASSERT_FALSE(questions.empty());
      EXPECT_NE(questions.back().find("(DOS 80)"), std::string::npos) << questions.back();
      std::filesystem::rename(Install("TAB.DBF"), root + "/MOVED.DBF");  // as an administrator moves it
    }
    ASSERT_TRUE(DbfOpen(desc, "HPEN")) << (questions.empty() ? "" : questions.back());
    EXPECT_EQ(LiveNames(), (std::vector<std::string>{"*Ala", "*Ela", "*Ula"}));
    xb::WorkAreas::Get().CloseAll();
    EXPECT_EQ(InstallFiles(), (std::vector<std::string>{"TAB.DBF", "TAB.DBT"}));
    for (const std::string& f : InstallFiles()) std::filesystem::remove(Install(f));
  }
}

TEST_F(DbfOpenTest, ProcessKilledDuringAnUpgradeLeavesTheTableUsable) {
  OldTable();
  pid_t pid = fork();
  if (pid == 0) {
    // The second record's initialiser kills the process in the middle of the copy.
    xb::RegisterFunction("DIE", [](xb::Args&) -> Value {
      if (xb::CallFunction("RECNO").AsNumber() >= 2) raise(SIGKILL);
      return Value("z");
    });
    DbfOpen(Desc({Field("NEW", "C", Value(3), Value(0), "DIE()")}), "PEN");
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(100);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OLD", false, false));
  xb::WorkArea& a = *wa.CurrentArea();
  EXPECT_EQ(Structure(a), "NAME C10;KWOTA N12.4;EXTRA C5;NOTE M10;");
  EXPECT_EQ(a.LastRec(), 3u);
  a.GoTo(3);
  EXPECT_EQ(a.GetField(3).AsText(), std::string(700, 'c'));
  wa.Close(100);
  // The next upgrade goes through beside the dead one's leftovers.
  ASSERT_TRUE(DbfOpen(Desc({Field("NEW", "C", Value(3), Value(0), "\"ok\"")}), "PEN"));
  EXPECT_EQ(wa.Area(251)->LastRec(), 2u);
}

TEST_F(DbfOpenTest, LockedDirectoryAsksAndSilentModeFailsAtOnce) {
  OldTable();
  Value info;
  ASSERT_TRUE(LockPath("\\ZQ\\INSTAL\\", &info));
  EXPECT_FALSE(IsPathFree("\\ZQ\\INSTAL\\"));
  Value d = Desc({Field("NAME", "C", Value(10), Value(0))});
  EXPECT_FALSE(DbfOpen(d, "EN"));
  EXPECT_TRUE(questions.empty());
  answers = {1, 2};  // "Powtórz", then "Przerwij"
  EXPECT_FALSE(DbfOpen(d, "N"));
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], "Brak dostępu do katalogu zbioru: \\ZQ\\INSTAL\\TAB.DBF [Powtórz] [Przerwij]");
  // Released: the lock file left behind is removed by the next open.
  xb::FClose(static_cast<int>(info.At(1)->AsNumber()));
  EXPECT_TRUE(DbfOpen(d, "N"));
  EXPECT_FALSE(std::filesystem::exists(Install("PATHLOCK.$$$")));
}

TEST_F(DbfOpenTest, SharingViolationIsWaitedOutForPrntfSeconds) {
  OldTable();
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(100);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OTHER", false, false));  // held exclusively
  xb::DeclarePublic("PRNTF") = Value(1);
  double start = xb::Now().seconds;
  EXPECT_FALSE(DbfOpen(Desc({Field("NAME", "C", Value(10), Value(0))}), "HN"));
  EXPECT_DOUBLE_EQ(xb::Now().seconds - start, 1.5);  // tries at 0, 0.5, 1.0 and 1.5 s
  ASSERT_FALSE(bottom.empty());
  EXPECT_EQ(bottom[0], "Proszę czekać na dostęp do zbioru \\ZQ\\INSTAL\\TAB.DBF ...");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("(DOS 32)"), std::string::npos) << questions[0];

}

TEST_F(DbfOpenTest, UnknownDescriptorIsReported) {
  EXPECT_FALSE(DbfOpen(Value(), ""));
  EXPECT_EQ(questions, std::vector<std::string>{"Próba otwarcia nieznanego zbioru !"});
  EXPECT_FALSE(DbfOpen(Value(), "E"));
  EXPECT_EQ(questions.size(), 1u);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST_F(DbfOpenTest, ModesStrictRebuildCheckOnlyAndSkip) {
  OldTable();
  // T: any difference of width replaces the definition, narrower too, without initialisers.
  ASSERT_TRUE(DbfOpen(Desc({Field("EXTRA", "C", Value(3), Value(0), "\"zz\""), Field("KWOTA", "N", Value(12), Value(2))}),
                      "TPN"));
  xb::WorkArea* a = xb::WorkAreas::Get().Area(251);
  EXPECT_EQ(Structure(*a), "NAME C10;KWOTA N12.2;EXTRA C3;NOTE M10;");
  a->GoTo(1);
  EXPECT_EQ(a->GetField(2).AsText(), "x0 ");
  // R: copied even when current (the deleted record is dropped by the copy); C: closed at the end.
  xb::WorkAreas::Get().Close(251);
  ASSERT_TRUE(DbfOpen(Desc({Field("NAME", "C", Value(10), Value(0))}), "RNC"));
  EXPECT_EQ(xb::WorkAreas::Get().Area(251), nullptr);
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 251);
  xb::WorkAreas::Get().Select(100);
  ASSERT_TRUE(xb::WorkAreas::Get().Use(false, "\\ZQ\\INSTAL\\TAB.DBF", "OLD", false, false));
  EXPECT_EQ(xb::WorkAreas::Get().CurrentArea()->LastRec(), 2u);
  xb::WorkAreas::Get().Close(100);
  // S: no comparison, so no question even though the descriptor asks for more.
  EraseChecked();
  ASSERT_TRUE(DbfOpen(Desc({Field("NAME", "C", Value(40), Value(0))}), "SN"));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(xb::WorkAreas::Get().Area(251)->Field(0).len, 10);
}

TEST_F(DbfOpenTest, LockedDirectoryHeldByAnotherProcess) {
  OldTable();
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    Value info;
    char c = LockPath("\\ZQ\\INSTAL\\", &info) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  answers = {2};  // "Przerwij"
  EXPECT_FALSE(DbfOpen(Desc({Field("NAME", "C", Value(10), Value(0))}), "N"));
  EXPECT_EQ(questions, std::vector<std::string>{
                           "Brak dostępu do katalogu zbioru: \\ZQ\\INSTAL\\TAB.DBF [Powtórz] [Przerwij]"});
  (void)!write(release[1], "x", 1);
  waitpid(pid, nullptr, 0);
  // The program that held it has ended: its lock file is removed and the table opens.
  EXPECT_TRUE(DbfOpen(Desc({Field("NAME", "C", Value(10), Value(0))}), "N"));
}

}  // namespace
}  // namespace qor
