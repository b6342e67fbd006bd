// The bank-standard editor as a headless key script.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/keys.h"
#include "finance/bank_standards.h"
#include "finance/finance_fixture.h"
#include "util/pairdict.h"
#include "util/valuetext.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;
namespace con = xb::con;

class BankEditorTest : public FinanceTest {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    BankStandardMap() = util::DictNew();
    UseRealDialogs();
  }
  void TearDown() override {
    BankStandardMap() = util::DictNew();
    FinanceTest::TearDown();
  }
  static std::string Stored() {
    std::ifstream f(xb::MapPath(kBankStandardFile).value_or(""), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The screen when the program next asks for a key.
  void Snap(std::string* into) {
    term->Call([this, into] { *into = term->Text(); });
  }
  void Keys(std::initializer_list<int> keys) {
    for (int k : keys) term->Key(k);
  }
};

// Without STDBANK.CFG the placeholder row; a pair added, one refused as a
// duplicate, one changed with Alt+P, one removed with Del; Enter saves.
TEST_F(BankEditorTest, KeyScriptAddsChangesRemovesAndSaves) {
  std::string first, added, changed, removed;
  Snap(&first);
  Keys({con::K_INS});
  term->Type("109010");
  Keys({con::K_ENTER, con::K_ENTER});
  Keys({con::K_INS});
  term->Type("114020");
  // Tab to the list, Space opens it, the second name; Down to the directory.
  Keys({con::K_TAB, con::K_SPACE, con::K_DOWN, con::K_ENTER, con::K_DOWN});
  term->Type("C:\\EXPORT");
  Keys({con::K_ENTER});
  Snap(&added);
  // The same bank again: asked, Esc refuses it and leaves the form.
  Keys({con::K_INS});
  term->Type("109010");
  Keys({con::K_ENTER, con::K_ESC});
  // Alt+P on the first row: the directory replaced.
  Keys({281, con::K_DOWN, con::K_CTRL_Y});
  term->Type("D:\\BANK");
  Keys({con::K_ENTER});
  Snap(&changed);
  Keys({con::K_DOWN, con::K_DEL});
  Snap(&removed);
  Keys({con::K_ENTER});
  xb::CallFunction("ABANKEWID", {});
  EXPECT_EQ(term->Pending(), 0u);

  EXPECT_NE(first.find("Standardy konwersji"), std::string::npos);
  EXPECT_NE(first.find(" Bez              konwersji"), std::string::npos) << first;
  EXPECT_NE(first.find("Ins-dopisanie Del-usunięcie Alt+P-zmiana   Enter-wyjście z zapisem"), std::string::npos);
  EXPECT_NE(added.find(" 109010               Zorba"), std::string::npos) << added;
  EXPECT_NE(added.find(" 114020           Multicash C:\\EXPORT"), std::string::npos) << added;
  EXPECT_EQ(added.find("Bez"), std::string::npos);
  EXPECT_NE(changed.find(" 109010               Zorba D:\\BANK"), std::string::npos) << changed;
  EXPECT_EQ(removed.find("114020"), std::string::npos) << removed;
  ASSERT_GE(questions.size(), 4u);
  EXPECT_EQ(questions[3],
            "Bank o numerze: 109010 ma już przypisany standard;standard konwersji: Zorba.;"
            "Kontynuacja spowoduje zastąpienie dotychczasowego;standardu nowym.");
  EXPECT_EQ(Stored(), "A1 A2 C6 109010A2 C5 ZorbaC7 D:\\BANK");
}

// Esc saves nothing (the map keeps the change until it is loaded again);
// removing the last pair brings the placeholder back.
TEST_F(BankEditorTest, EscSavesNothingAndTheLastRemovalBringsThePlaceholder) {
  // A damaged file: the placeholder is shown and the file stays as it was.
  const std::string damaged = "A1 A2 C6 10901";
  { std::ofstream(xb::MapPath(kBankStandardFile).value_or(""), std::ios::binary) << damaged; }
  std::string shown, emptied;
  Snap(&shown);
  Keys({con::K_INS});
  term->Type("109010");
  Keys({con::K_ENTER, con::K_ENTER, con::K_DEL});
  Snap(&emptied);
  Keys({con::K_ESC});
  xb::CallFunction("ABANKEWID", {});
  EXPECT_NE(emptied.find(" Bez              konwersji"), std::string::npos) << emptied;
  EXPECT_NE(shown.find(" Bez              konwersji"), std::string::npos) << shown;
  EXPECT_EQ(Stored(), damaged);
  EXPECT_EQ(util::ValueToText(BankStandardMap()), "A1 A2 C6 Bez   A2 C9 konwersjiC0 ");
}

}  // namespace
}  // namespace qor
