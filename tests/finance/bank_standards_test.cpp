/*
 * Tests the table of bank export standards, name lookup in it, and the stored map from a bank
 * number to a pair of standard name and export directory. BankInit reads that map from
 * kBankStandardFile, BankPut and BankRemove change it, and BankWrite saves it. Stored renders the
 * map in its serialized text form, so the tests compare whole maps. An empty map is shown with a
 * placeholder entry keyed "Bez   " that names no standard.
 */
#include "finance/bank_standards.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "finance/finance_fixture.h"
#include "util/arrayfile.h"
#include "util/pairdict.h"
#include "util/valuetext.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;

class BankStandards : public FinanceTest {
 protected:
  // Creates the ZQ/INSTAL directory under the fixture root. It also resets the map to an empty
  // dictionary, so no test sees entries left by another.
  void SetUp() override {
    FinanceTest::SetUp();
    std::filesystem::create_directories(std::filesystem::path(root) / "ZQ" / "INSTAL");
    BankStandardMap() = util::DictNew();
  }
  std::string Stored() { return util::ValueToText(BankStandardMap()); }
  // Builds the two-item array {standard name, directory} that BankPut stores.
  static Value Pair(const char* s, const char* d) { return Value::FromItems({Value(s), Value(d)}); }
  // Each transfer is a 12-item row of empty texts with the payer account at index 3. That is the
  // only field IsConvertible reads here.
  static Value Transfers(std::initializer_list<const char*> payer_accounts) {
    std::vector<Value> list;
    for (const char* acc : payer_accounts) {
      std::vector<Value> t(12, Value(""));
      t[3] = Value(acc);
      list.push_back(Value::FromItems(t));
    }
    return Value::FromItems(list);
  }
};

// Rows keep fixed positions. APODPCNV answers the same 29 names as a value.
TEST_F(BankStandards, TableKeepsTheTwentyNineRowsInOrder) {
  const auto& rows = BankExportStandards();
  ASSERT_EQ(rows.size(), 29u);
  EXPECT_STREQ(rows[0].name, "Zorba");
  EXPECT_STREQ(rows[2].name, "MultiCashPL");
  EXPECT_EQ(xb::ToUtf8(rows[5].name), "BGŻ-lista");
  EXPECT_STREQ(rows[16].name, "DefCOM2000 ");
  EXPECT_EQ(xb::ToUtf8(rows[26].name), "PKOBP-płace");
  EXPECT_STREQ(rows[28].name, "Qor Druk");
  Value names = xb::CallFunction("APODPCNV", {});
  ASSERT_EQ(names.Len(), 29u);
  EXPECT_EQ(names.At(22)->AsText(), "TERMIT");
}

// Lookup is by prefix and ignores case. "Minibank" finds "Minibank-WBK", and "DefCOM2000" finds
// the row stored with a trailing space. An empty name, an unknown name and the placeholder's text
// find nothing.
TEST_F(BankStandards, StandardNamesMatchByPrefixWithoutRegardToCase) {
  struct Case {
    const char* stored;
    const char* row;  // nullptr: none
  } cases[] = {
      {"Zorba", "Zorba"},          {"Multicash", "Multicash"},   {"MultiCashPL", "MultiCashPL"},
      {"multicashpl", "MultiCashPL"}, {"MULTICASH", "Multicash"}, {"Minibank", "Minibank-WBK"},
      {"DefCOM2000", "DefCOM2000 "}, {"", nullptr},              {"Nieznany", nullptr},
      {"konwersji", nullptr},
  };
  for (const auto& c : cases) {
    const BankExportStandard* row = FindBankStandard(c.stored);
    if (!c.row) {
      EXPECT_EQ(row, nullptr) << c.stored;
    } else {
      ASSERT_NE(row, nullptr) << c.stored;
      EXPECT_STREQ(row->name, c.row) << c.stored;
    }
  }
}

TEST_F(BankStandards, MissingOrDamagedFileGivesThePlaceholderAndIsLeftAlone) {
  xb::CallFunction("ABANKINIT", {});
  // With no file on disk, the map holds only the placeholder pair.
  EXPECT_EQ(Stored(), "A1 A2 C6 Bez   A2 C9 konwersjiC0 ");
  // The placeholder key does not count as a bank number, even when an account starts with it.
  EXPECT_FALSE(IsConvertible(Transfers({"Bez   1234"})));
  EXPECT_TRUE(BankPathScan("123456").IsNil());

  // Text that does not read as a usable map: BankInit falls back to the placeholder and leaves the
  // file's bytes untouched.
  ASSERT_TRUE(util::ReplaceFileContents(kBankStandardFile, "A2 A2 C6 10"));
  BankInit();
  EXPECT_EQ(Stored(), "A1 A2 C6 Bez   A2 C9 konwersjiC0 ");
  std::string kept;
  ASSERT_TRUE(util::ReadFileContents(kBankStandardFile, &kept));
  EXPECT_EQ(kept, "A2 A2 C6 10");
}

TEST_F(BankStandards, PutRemoveAndWriteRoundTrip) {
  BankInit();
  // BankPut answers nil when the number had no entry before.
  EXPECT_TRUE(BankPut("102010", Pair("Zorba", "C:\\EKSPORT")).IsNil());
  EXPECT_EQ(Stored(), "A1 A2 C6 102010A2 C5 ZorbaC10 C:\\EKSPORT");  // the placeholder went
  EXPECT_TRUE(BankPut("124000", Pair("KB24", "")).IsNil());
  // ABANKPUT answers the entry it replaced, with both key and pair.
  Value replaced = xb::CallFunction("ABANKPUT", {Value("102010"), Pair("multicash", "")});
  EXPECT_EQ(util::ValueToText(replaced), "A2 C6 102010A2 C5 ZorbaC10 C:\\EKSPORT");
  // BankScan answers the name as it was typed; BankStandardOf resolves it to the table row by
  // prefix.
  EXPECT_EQ(BankScan("102010").AsText(), "multicash");
  EXPECT_STREQ(BankStandardOf("102010")->name, "Multicash");
  EXPECT_EQ(BankStandardOf("999999"), nullptr);
  // ABANKBLSCAN answers a block for a stored number and nil for the placeholder key.
  EXPECT_TRUE(xb::CallFunction("ABANKBLSCAN", {Value("124000")}).IsBlock());
  EXPECT_TRUE(xb::CallFunction("ABANKBLSCAN", {Value("Bez   ")}).IsNil());

  ASSERT_TRUE(BankWrite());
  BankStandardMap() = util::DictNew();
  BankInit();
  // After saving and reading again, the two entries are in the map and the empty directories are
  // written as empty texts.
  EXPECT_EQ(Stored(), "A2 A2 C6 102010A2 C9 multicashC0 A2 C6 124000A2 C4 KB24C0 ");

  BankRemove("102010");
  // Removing a number that is no longer stored answers something other than an array.
  EXPECT_FALSE(BankRemove("102010").IsArray());
  BankRemove("124000");
  // Removing the last entry brings the placeholder back.
  EXPECT_EQ(Stored(), "A1 A2 C6 Bez   A2 C9 konwersjiC0 ");
}

TEST_F(BankStandards, OlderValuesAreReadWithAnEmptyDirectory) {
  // In the older form the value is the standard name alone, not a pair.
  ASSERT_TRUE(util::ReplaceFileContents(kBankStandardFile, "A1 A2 C6 102010C5 Zorba"));
  BankInit();
  EXPECT_EQ(Stored(), "A1 A2 C6 102010A2 C5 ZorbaC0 ");
  EXPECT_EQ(BankPathScan("102010").AsText(), "");
}

// A transfer list can be exported when any transfer's payer account starts with a stored bank
// number. Five digits are not enough, and an empty list never qualifies.
TEST_F(BankStandards, ExportOfferedOnlyForAStoredBankNumber) {
  BankInit();
  BankPut("102010", Pair("Zorba", ""));
  struct Case {
    std::initializer_list<const char*> accounts;
    bool convertible;
  } cases[] = {
      {{"10201026 0000 1202 0007 5555"}, true},
      {{"11402004 0000 3102 0000 0000", "102010"}, true},
      {{"11402004 0000 3102 0000 0000"}, false},
      {{"10201"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsConvertible(Transfers(c.accounts)), c.convertible);
  // ISCONVER is the callable form; "1020101" begins with the stored "102010".
  EXPECT_TRUE(xb::CallFunction("ISCONVER", {Transfers({"1020101"})}).AsLogical());
}

}  // namespace
}  // namespace qor
