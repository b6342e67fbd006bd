// The transfer-form exchange file: its bytes, the collective order, the
// name dialog and its proposed directory, the file-name check, the print
// format of the session, QSPARAM.INI, and a write that fails.
#include "finance/transfer_dta.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/keys.h"
#include "finance/bank_standards.h"
#include "finance/finance_fixture.h"
#include "finance/transfer_fixture.h"
#include "finance/transfers.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

class DtaTest : public testing::FinanceTest {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    ResetDtaFormat();
    saved_ = std::make_unique<testing::StandIns>(std::initializer_list<const char*>{"SETDRVRPAR"});
    xb::RegisterFunction("SETDRVRPAR", [this](xb::Args& a) {
      int n = static_cast<int>(a[0].AsNumber());
      return n == 23 ? Value(settings_dir) : n == 1 ? Value(7) : Value();
    }, true);
    saved_map_ = BankStandardMap();
  }
  void TearDown() override {
    BankStandardMap() = saved_map_;
    ResetDtaFormat();
    FinanceTest::TearDown();
    saved_.reset();
  }
  static std::string Read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  static testing::TransferText Sample(const char* payee, double amount) {
    return {"PKO BP SA", "Zakład Żbik", "ul. Długa 5", testing::Grouped(testing::Nrb("1020103", "0000123456789012")),
            "Bank Śląski", payee, "Katowice", testing::Grouped(testing::Nrb("1050151", "0000987654321098")), amount,
            "Faktura 1 "};
  }
  static std::string Section(int n, const std::string& payee, const std::string& amount, const std::string& symbol) {
    const std::string payer = testing::Grouped(testing::Nrb("1020103", "0000123456789012"));
    const std::string payee_acc = testing::Grouped(testing::Nrb("1050151", "0000987654321098"));
    return "\r\n[form_" + std::to_string(n) + "]\r\n\tqor_ident = " + payee + "\r\n\tsymbol = " + symbol +
           "\r\n\tedit = 1\r\n\tcalc = 1\r\n\tCodePage = CP852\r\n\tP9 = " + xb::Cp852("Zakład Żbik") +
           "\r\n\tP8 = " + payer + "\r\n\tP1 = " + payee + "\r\n\tP99 = Katowice\r\n\tP4 = " + payee_acc +
           "\r\n\tP7 = " + amount + "\r\n\tP11 = Faktura 1 \r\n\tP23 = 05-01-2026\r\n";
  }
  void Look() {
    term->Call([this] { screen = term->Text(); });
  }

  std::string settings_dir = "PAR\\";
  std::string screen;

 private:
  std::unique_ptr<testing::StandIns> saved_;
  Value saved_map_;
};

TEST_F(DtaTest, SingleModeWritesOneSectionATransferInListOrder) {
  SetFPrz4("BPW2_1");
  Value list = Value::FromItems({testing::Transfer(Sample("Jan Kowalski", 100)),
                                 testing::Transfer(Sample("Anna Nowak", 1234.5)),
                                 testing::Transfer(Sample("Firma \"Omega\", ul. A; B & C", 0.01))});
  EXPECT_EQ(QorWriteTo(list, "OUT.DTA", false, Value()), 3);
  const std::string want = "\r\n[formularze]\r\n\tcount = 3\r\n" + Section(1, "Jan Kowalski", "       100", "BPW2_1") +
                           Section(2, "Anna Nowak", "      1234.50", "BPW2_1") +
                           Section(3, "Firma \"Omega\", ul. A; B & C", "         0.01", "BPW2_1");
  EXPECT_EQ(Read("OUT.DTA"), want);
  EXPECT_TRUE(questions.empty());
  // A line break in a text stays inside its value.
  Value broken = testing::Transfer(Sample("Jan\r\n[form_9]", 1));
  *broken.At(kTrTitle) = Value("linia 1\r\nP7 = 999");
  EXPECT_EQ(QorWriteTo(Value::FromItems({broken}), "BR.DTA", false, Value()), 1);
  const std::string b = Read("BR.DTA");
  EXPECT_NE(b.find("\tqor_ident = Jan  [form_9]\r\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\tP11 = linia 1  P7 = 999\r\n"), std::string::npos) << b;
  EXPECT_EQ(b.find("\r\n[form_9]"), std::string::npos);
}

TEST_F(DtaTest, CollectiveModeWritesTheCollectiveOrderAndOffersTheAttachmentList) {
  SetFPrz4("BPW_1");
  UseRealDialogs();
  Value list = Value::FromItems({testing::Transfer(Sample("Jan Kowalski", 100)),
                                 testing::Transfer(Sample("Anna Nowak", 50.5)),
                                 testing::Transfer(Sample("Ewa Lis", 1))});
  Look();
  term->Key(con::K_ESC);  // the print dialog of the attachment list
  EXPECT_EQ(QorWriteTo(list, "ZB.DTA", true, Value()), 1);
  EXPECT_NE(screen.find("Drukarka"), std::string::npos) << screen;
  const std::string bytes = Read("ZB.DTA");
  EXPECT_NE(bytes.find("\tcount = 1\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\tqor_ident = " + xb::Cp852("Liczba przelewów:    3") + "\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\tP7 =        151.50\r\n"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("[form_2]"), std::string::npos);
  EXPECT_EQ(list.Len(), 3u);  // the caller's list stays as it was
}

TEST_F(DtaTest, ThePrintFormatIsAskedOnceASession) {
  UseRealDialogs();
  Value list = Value::FromItems({testing::Transfer(Sample("Jan", 1))});
  // The first export asks; the list opened (Space) on the drop-down, the first format chosen.
  Look();
  term->Keys({con::K_SPACE, con::K_HOME, con::K_ENTER, con::K_PGDN});
  EXPECT_EQ(QorWriteTo(list, "A.DTA", false, Value()), 1);
  EXPECT_NE(screen.find("Format wydruku przelewów: "), std::string::npos) << screen;
  EXPECT_NE(Read("A.DTA").find("\tsymbol = BPW_1\r\n"), std::string::npos);
  // The second does not ask (no key is left for it).
  EXPECT_EQ(QorWriteTo(list, "B.DTA", false, Value()), 1);
  EXPECT_NE(Read("B.DTA").find("\tsymbol = BPW_1\r\n"), std::string::npos);
  // SETFPRZ4: only the three formats change it; it answers the one before.
  struct Case {
    const char* set;
    const char* answer;
    const char* after;
  } cases[] = {{"BPW9", "BPW_1", "BPW_1"}, {"", "BPW_1", "BPW_1"}, {"BPW4_1", "BPW_1", "BPW4_1"},
               {"bpw2_1", "BPW4_1", "BPW4_1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SetFPrz4(c.set), c.answer) << c.set;
    EXPECT_EQ(SetFPrz4("?"), c.after) << c.set;
  }
  // Left with Esc while none is set: said so, and asked again next time.
  ResetDtaFormat();
  questions.clear();
  term->Keys({con::K_ESC, con::K_ENTER});
  ReadFormPrz();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1], "Zrezygnowano z ustawienia formatu przelewów.");
  EXPECT_EQ(SetFPrz4("?"), "");
}

TEST_F(DtaTest, GetDtaPathReadsQsparamOfTheCurrentDataSet) {
  EXPECT_TRUE(GetDtaPath().IsNil());
  std::filesystem::create_directories("PAR");
  Write("PAR/QSPARAM.INI", "[PARAMS_3_Generator formularzy]\r\nDirVexa=C:\\INNY\r\n");
  EXPECT_EQ(GetDtaPath().AsText(), "");
  Write("PAR/QSPARAM.INI", "[PARAMS_7_Generator formularzy]\r\nDirVexa=C:\\VEXA\\DANE\r\n");
  EXPECT_EQ(GetDtaPath().AsText(), "C:\\VEXA\\DANE");
}

// The name proposed: in the form program's directory, else the bank's
// export directory, else the current one; "BP" + day + minutes + seconds.
TEST_F(DtaTest, ReadFileNameProposesTheFormProgramsOrTheBanksDirectory) {
  UseRealDialogs();
  const std::string bank = "26 102";
  BankPut(bank, Value::FromItems({Value("Qor Druk"), Value("D:\\BANK\\")}));
  std::filesystem::create_directories("PAR");
  Write("PAR/QSPARAM.INI", "[PARAMS_7_Generator formularzy]\r\nDirVexa=C:\\VEXA\r\n");
  struct Case {
    bool settings;
    const char* bank;
    const char* shown;
  } cases[] = {
      {true, "26 102", "Nazwa zbioru: C:\\VEXA\\BP050000.DTA"},
      {false, "26 102", "Nazwa zbioru: D:\\BANK\\BP050000.DTA"},
      {false, "99 999", "Nazwa zbioru: BP050000.DTA"},
  };
  for (const auto& c : cases) {
    if (!c.settings) std::filesystem::remove("PAR/QSPARAM.INI");
    std::string name = "unchanged";
    Look();
    term->Key(con::K_ESC);
    EXPECT_FALSE(ReadFileName(&name, c.bank));
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    EXPECT_NE(screen.find("Plik eksportu"), std::string::npos);
    EXPECT_EQ(name, "unchanged");
  }
  // Accepted in the current directory: the whole export road.
  BankRemove(bank);
  Value list = Value::FromItems({testing::Transfer(Sample("Jan", 5))});
  SetFPrz4("BPW4_1");
  term->Key(con::K_PGDN);
  int count = -1;
  EXPECT_TRUE(QorEksport(list, &count, false, Value()));
  EXPECT_EQ(count, 1);
  EXPECT_NE(Read("BP050000.DTA").find("\tqor_ident = Jan\r\n"), std::string::npos);
  // Refused: said so, nothing written, still true.
  questions.clear();
  term->Keys({con::K_ESC, con::K_ENTER});
  EXPECT_TRUE(QorEksport(list, &count, false, Value()));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(questions.back(), "Rezygnacja z eksportu");
}

TEST_F(DtaTest, CheckFileCodesAndAnExistingFile) {
  std::filesystem::create_directories("SUB");
  Write("SUB/OLD.DTA", "x");
  struct Case {
    const char* name;
    bool required;
    int answer;  // to "istnieje": 1 Kasowanie, 2 Rezygnacja
    bool valid;
    const char* message;
    bool old_kept;
  } cases[] = {
      {"", true, 0, false, "Nazwa tabeli musi być wypełniona.", true},
      {"", false, 0, true, "", true},
      {"A*", true, 0, false, "Błędna nazwa tabeli:;A*", true},
      {"BRAK\\X", true, 0, false, "Tabela:;BRAK\\X.DTA;nie istnieje i nie można jej utworzyć.", true},
      {"NOWY", true, 0, true, "", true},
      {"SUB\\OLD", true, 2, false, "Zbiór:;SUB\\OLD.DTA;istnieje. [Kasowanie] [Rezygnacja]", true},
      {"SUB\\OLD", true, 1, true, "Zbiór:;SUB\\OLD.DTA;istnieje. [Kasowanie] [Rezygnacja]", false},
  };
  for (const auto& c : cases) {
    questions.clear();
    answer = c.answer;
    std::string name = c.name;
    EXPECT_EQ(CheckFile(&name, c.required, "DTA"), c.valid) << c.name;
    EXPECT_EQ(questions.empty() ? "" : questions[0], c.message) << c.name;
    EXPECT_EQ(std::filesystem::exists("SUB/OLD.DTA"), c.old_kept) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists("NOWY.DTA"));  // the write test leaves nothing
}

// The disk fills up while the file is written: nothing is left under the
// name, the user is told, and no section is counted.
TEST_F(DtaTest, AFailedWriteLeavesNoFileAndSaysSo) {
  SetFPrz4("BPW4_1");
  std::vector<Value> many;
  for (int i = 0; i < 40; ++i) many.push_back(testing::Transfer(Sample("Odbiorca", i + 1)));
  Value list = Value::FromItems(std::move(many));
  int written = -1;
  {
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit low = {1000, old.rlim_max};
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &low);
    written = QorWriteTo(list, "FULL.DTA", false, Value());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
  }
  EXPECT_EQ(written, 0);
  EXPECT_FALSE(std::filesystem::exists("FULL.DTA"));
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.back(), "Błąd zapisu zbioru FULL.DTA;eksport przelewów nie został wykonany.");
}

// The whole road from the print dialog's export: PRZEKSPORT hands the list to
// the bank files, whose standard "Qor Druk" for the payer's bank writes the
// exchange file and counts its form sections in the closing message.
TEST_F(DtaTest, ExportThroughTheBankStandardQorDruk) {
  if (!xb::FindFunction("PRZTOFILE")) GTEST_SKIP() << "the bank files are not in this program";
  UseRealDialogs();
  SetFPrz4("BPW4_1");
  Value list = Value::FromItems({testing::Transfer(Sample("Jan  Kowalski", 5)), testing::Transfer(Sample("Ewa", 7))});
  const std::string bank = TransferText(*list.At(1), kTrPayerAccount).substr(0, 6);
  BankPut(bank, Value::FromItems({Value("Qor Druk"), Value("")}));
  term->Keys({con::K_PGDN, con::K_ENTER});  // the file name as proposed; the closing message
  EXPECT_TRUE(PrzEksport(list, false, Value()));
  const std::string bytes = Read("BP050000.DTA");
  EXPECT_NE(bytes.find("\tcount = 2\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\tqor_ident = Jan Kowalski\r\n"), std::string::npos) << bytes;  // normalised first
  ASSERT_FALSE(questions.empty());
  EXPECT_NE(questions.back().find("2 przelewów"), std::string::npos) << questions.back();
}

}  // namespace
}  // namespace qor
