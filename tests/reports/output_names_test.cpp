// Careless names for the output of the user register's print destination
// menu: "Zbiór XML", "Excel" and "Zbiór" never write over the installation's
// tables, indexes, memory and configuration files, nor over a file another
// open holds locked; a name without an extension gets the output's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "console/keys.h"
#include "console/printdev.h"
#include "reports/report_engine.h"
#include "reports/reports_fixture.h"
#include "xbase/cp852.h"
#include "xbase/output_file.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;
namespace fs = std::filesystem;

// A file held by "another program": an open of its own with a whole-file
// share lock, or with a record lock where the tables take them.
class Holder {
 public:
  Holder(const std::string& path, bool record_lock) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    if (record_lock) {
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 1'000'000'001;
      fl.l_len = 1;
      ok_ = ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
    } else {
      ok_ = ::flock(fd_, LOCK_SH | LOCK_NB) == 0;
    }
  }
  ~Holder() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

class OutputNamesTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    xb::WorkAreas::Get().Select(3);
    ASSERT_TRUE(xb::CallFunction("VEXAOPEN", {Value(3), Value(), Value("AEH")}).AsLogical());
    Define("ENDWYDR", [this](xb::Args&) {
      if (after_printout) after_printout();
      return Value();
    });
  }
  // The user register's print choice: no "Ekran"; Drukarka, Zbiór, Zbiór XML, Excel ...
  void PrintChoice() {
    xb::PrivateScope scope;
    xb::DeclarePrivate("CZY_EKR") = Value(false);
    for (const char* n : {"ZB", "ZBS", "NZ"}) xb::DeclarePrivate(n) = Value("UZ");
    Wydruk();
  }
  std::string Installation(const std::string& name) const { return root + "/ZQ/INSTAL/" + name; }
  // The bytes of every file of the installation directory and the working directory.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out;
    for (const std::string& dir : {root + "/ZQ/INSTAL", root + "/work"})
      for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().string()] = ReadFile(e.path().string());
    return out;
  }
  void SeeOnScreen(const std::string& utf8) {
    term->Call([this, utf8] { EXPECT_TRUE(term->Contains(utf8)) << utf8 << "\n" << term->Text(); });
  }

  std::function<void()> after_printout;
};

TEST_F(OutputNamesTest, CarelessNamesAreRefusedAndNothingIsReplaced) {
  WriteFile(Work("HELD.XML"), "held by another program");
  WriteFile(Work("REC.XML"), "a record of it locked");
  WriteFile(Work("HELD.PRN"), "a print file in use");
  WriteFile(root + "/COLOR.CFG", "W/N,N/W");
  ASSERT_TRUE(fs::exists(Installation("UZYTK.DBF")));
  ASSERT_TRUE(fs::exists(Installation("UZYTKA.NTX")));
  struct Case {
    const char* what;
    int item;                // of the menu: 2 Zbiór, 3 Zbiór XML, 4 Excel
    const char* name;        // as typed
    const char* held;        // a file of the working directory held by another open
    bool record_lock;
  };
  const Case cases[] = {
      {"the open users table", 3, "../ZQ/INSTAL/UZYTK.DBF", nullptr, false},
      {"its index", 3, "../ZQ/INSTAL/UZYTKA.NTX", nullptr, false},
      {"the table, other case", 3, "../zq/instal/uzytk.dbf", nullptr, false},
      {"a memory file, not there yet", 3, "DODPAR.MEM", nullptr, false},
      {"a configuration file", 3, "../COLOR.CFG", nullptr, false},
      {"a file under a share lock", 3, "HELD.XML", "HELD.XML", false},
      {"a file with a record locked", 3, "REC.XML", "REC.XML", true},
      {"the workbook over the table", 4, "../ZQ/INSTAL/UZYTK.DBF", nullptr, false},
      {"the workbook over the index", 4, "../ZQ/INSTAL/UZYTKA.NTX", nullptr, false},
      {"a print file in use", 2, "HELD", "HELD.PRN", false},
  };
  SetPublic("DODEXCOPEN", Value(false));  // the workbook is not written by itself first
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Holder> holder;
    if (c.held) {
      holder = std::make_unique<Holder>(Work(c.held), c.record_lock);
      ASSERT_TRUE(holder->ok());
    }
    auto before = Files();
    std::string refusal = xb::ToUtf8(xb::OutputRefusalText(c.name));
    for (int i = 1; i < c.item; ++i) term->Key(con::K_DOWN);  // "Drukarka" is the first item
    term->Key(con::K_ENTER);
    if (c.item == 3) {
      term->Key(con::K_CTRL_Y).Type(c.name).Key(con::K_ENTER);
      SeeOnScreen(refusal);
      term->Key(con::K_ENTER).Key(con::K_ESC);  // the message, then the file dialog given up
    } else if (c.item == 4) {
      // The (empty) workbook is made, then "Zapis" under the careless name.
      // The record loop drops pending keys: these are queued when it has ended.
      after_printout = [&] {
        term->Call([&] { EXPECT_TRUE(term->Contains("Arkusz nie został zapamiętany.")) << term->Text(); });
        term->Key(con::K_RIGHT).Key(con::K_ENTER);  // Zapis
        term->Key(con::K_CTRL_Y).Type(c.name).Key(con::K_ENTER);
        SeeOnScreen(refusal);
        term->Key(con::K_ENTER).Key(con::K_ESC);  // the message, the name dialog given up
        term->Key(con::K_RIGHT).Key(con::K_RIGHT).Key(con::K_ENTER);  // Porzucenie zmian
        term->Key(con::K_ESC);  // leaves the menu
      };
    } else {
      term->Key(con::K_CTRL_Y).Type(c.name).Key(con::K_ENTER);
      SeeOnScreen(xb::ToUtf8(xb::OutputRefusalText("HELD.PRN")));
      term->Key(con::K_ENTER);
    }
    if (c.item != 4) term->Key(con::K_ESC);  // leaves the menu
    PrintChoice();
    after_printout = nullptr;
    auto after = Files();
    for (const auto& [name, bytes] : after)
      EXPECT_TRUE(before.count(name) && before[name] == bytes) << name << " written";
    for (const auto& [name, bytes] : before) EXPECT_TRUE(after.count(name)) << name << " removed";
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
    EXPECT_FALSE(fs::exists(Work("DODPAR.MEM")));
  }
  // The users table is whole and still open in its area.
  EXPECT_TRUE(xb::CallFunction("VEXAOPEN", {Value(3), Value(), Value("AEH")}).AsLogical());
}

TEST_F(OutputNamesTest, ANameWithoutExtensionGetsTheOutputsOwn) {
  term->Key(con::K_DOWN).Key(con::K_DOWN).Key(con::K_ENTER);  // Zbiór XML
  term->Key(con::K_CTRL_Y).Type("RAPORT").Key(con::K_ENTER);
  term->Key(con::K_ESC);
  PrintChoice();
  std::string xml = ReadFile(Work("RAPORT.XML"));
  EXPECT_NE(xml.find("<Workbook"), std::string::npos);
  EXPECT_FALSE(fs::exists(Work("RAPORT")));
}

// The rule itself: extensions, case, links and the locks it sees.
TEST_F(OutputNamesTest, TheRuleForOutputFiles) {
  using xb::OutputRefusal;
  WriteFile(Work("FREE.XML"), "x");
  fs::create_symlink(Installation("UZYTK.DBF"), Work("LINK.XML"));
  struct Case {
    std::string path;
    OutputRefusal want;
  } cases[] = {
      {Work("NEW.XML"), OutputRefusal::kNone},     {Work("FREE.XML"), OutputRefusal::kNone},
      {Work("X.dbf"), OutputRefusal::kDataFile},   {Work("X.DBT"), OutputRefusal::kDataFile},
      {Work("X.Ntx"), OutputRefusal::kDataFile},   {Work("X.MEM"), OutputRefusal::kDataFile},
      {Work("X.CFG"), OutputRefusal::kDataFile},   {Work("$123.$$F"), OutputRefusal::kDataFile},
      {Work("X.DBF. "), OutputRefusal::kDataFile}, {Work("LINK.XML"), OutputRefusal::kDataFile},
  };
  for (const Case& c : cases) EXPECT_EQ(xb::CheckOutputFile(c.path), c.want) << c.path;
  {
    Holder h(Work("FREE.XML"), false);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(xb::CheckOutputFile(Work("FREE.XML")), OutputRefusal::kInUse);
  }
  {
    Holder h(Work("FREE.XML"), true);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(xb::CheckOutputFile(Work("FREE.XML")), OutputRefusal::kInUse);
  }
  EXPECT_EQ(xb::CheckOutputFile(Work("FREE.XML")), OutputRefusal::kNone);  // the probe left no lock behind
  // The console's printer device refuses the same, and says so.
  EXPECT_FALSE(con::SetPrinterFile("..\\ZQ\\INSTAL\\UZYTK.DBF"));
  EXPECT_TRUE(con::PrinterFileRefused());
  EXPECT_TRUE(con::SetPrinterFile("WYDRUK"));
  EXPECT_FALSE(con::PrinterFileRefused());
  EXPECT_EQ(con::PrinterFilePath(), Work("WYDRUK.PRN"));
  con::ClosePrinter();
  EXPECT_EQ(xb::WithDefaultExtension("..\\A\\B", ".XML"), "..\\A\\B.XML");
  EXPECT_EQ(xb::WithDefaultExtension("../A.B/C", ".PRN"), "../A.B/C.PRN");
  EXPECT_EQ(xb::WithDefaultExtension("C.TXT", ".PRN"), "C.TXT");
}

}  // namespace
}  // namespace qor
