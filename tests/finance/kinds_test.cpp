#include "finance/kinds.h"

#include <gtest/gtest.h>

#include "finance/finance_fixture.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Value;

// "D" debit, "C" credit, "-" unknown (NIL).
char Letter(const Value& side) { return side.IsNil() ? '-' : side.AsLogical() ? 'D' : 'C'; }

struct SideCase {
  const char* kind;
  char positive, negative;  // DO_STRONA with 100 and -100
  char by_kind;             // DO_RSTRONA (true is "D" here)
  char active, active_bank; // DO_AKTSTRONA without and with the bank flag
};

// Every listed kind, "BM" and "BW" (sides only through "PWBM" and "PMBW"),
// and kinds of no list.
const SideCase kSides[] = {
    {"FU", 'D', 'C', 'C', 'C', 'C'}, {"FO", 'D', 'C', 'C', 'C', 'C'}, {"DO", 'D', 'C', 'C', 'C', 'C'},
    {"KD", 'D', 'C', 'C', 'C', 'C'}, {"KP", 'D', 'C', 'C', 'C', 'C'}, {"IP", 'D', 'C', 'C', 'C', 'C'},
    {"PO", 'D', 'C', 'C', 'C', 'C'}, {"NO", 'D', 'C', 'C', 'C', 'C'}, {"AM", 'D', 'C', 'C', '-', '-'},
    {"FP", 'D', 'C', 'C', 'C', 'C'}, {"RF", 'D', 'C', 'C', 'C', 'C'}, {"PD", 'D', 'C', 'C', '-', '-'},
    {"PW", 'D', 'C', 'C', '-', '-'}, {"BM", 'D', 'C', 'C', '-', 'D'},
    {"FA", 'C', 'D', 'D', 'D', 'D'}, {"KF", 'C', 'D', 'D', 'D', 'D'}, {"KW", 'C', 'D', 'D', 'D', 'D'},
    {"IW", 'C', 'D', 'D', 'D', 'D'}, {"PP", 'C', 'D', 'D', 'D', 'D'}, {"NW", 'C', 'D', 'D', 'D', 'D'},
    {"AW", 'C', 'D', 'D', '-', '-'}, {"FW", 'C', 'D', 'D', 'D', 'D'}, {"RD", 'C', 'D', 'D', 'D', 'D'},
    {"PF", 'C', 'D', 'D', '-', '-'}, {"PM", 'C', 'D', 'D', '-', '-'}, {"BW", 'C', 'D', 'D', '-', 'D'},
    {"XX", '-', '-', '-', '-', '-'}, {"", '-', '-', '-', '-', '-'},
};

class KindsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetUserKinds({}); }
};

TEST_F(KindsTest, SidesOfEveryKind) {
  for (const SideCase& c : kSides) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Letter(xb::CallFunction("DO_STRONA", {Value(c.kind), Value(100)})), c.positive);
    EXPECT_EQ(Letter(xb::CallFunction("DO_STRONA", {Value(c.kind), Value(-100)})), c.negative);
    EXPECT_EQ(Letter(xb::CallFunction("DO_STRONA", {Value(c.kind), Value(0)})), c.positive) << "0 counts as positive";
    EXPECT_EQ(Letter(xb::CallFunction("DO_RSTRONA", {Value(c.kind), Value(-1)})), c.by_kind);
    EXPECT_EQ(Letter(xb::CallFunction("DO_AKTSTRONA", {Value(c.kind), Value(1), Value(false)})), c.active);
    EXPECT_EQ(Letter(xb::CallFunction("DO_AKTSTRONA", {Value(c.kind), Value(1), Value(true)})), c.active_bank);
  }
}

TEST_F(KindsTest, PaymentSignAndLinkKind) {
  struct {
    const char *k1, *k2;
    double a1, a2;
    int sign;
    const char* link;
  } cases[] = {
      // 1 when exactly one holds: the sides differ, the signs differ.
      {"KP", "FU", 100, 100, -1, "N"},   // debit and debit, signs agree: neither
      {"FU", "KP", 100, -100, -1, "N"},  // debit and credit (KP negative), signs differ: both
      {"KW", "FA", 50, 50, -1, "N"},     // credit and credit
      {"KP", "FA", 50, -50, 1, "N"},     // debit and debit (FA negative), signs differ
      {"FA", "FU", 10, 10, 1, "K"},      // credit and debit
      {"KP", "NO", 10, 0, -1, "N"},      // 0 counts as positive; notes are paid too
      {"NW", "KW", 10, 10, -1, "N"},
      {"KP", "KW", 10, 10, 1, "K"},      // cash against cash
      {"XX", "FU", 10, 10, 1, "K"},      // an unknown kind has no side: the sides differ
      {"BM", "BW", 10, 10, 1, "K"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.k1) + "/" + c.k2);
    EXPECT_EQ(xb::CallFunction("DZ_SIGN", {Value(c.k1), Value(c.a1), Value(c.k2), Value(c.a2)}).AsNumber(), c.sign);
    EXPECT_EQ(xb::CallFunction("UST_RODZ", {Value(c.k1), Value(c.k2)}).AsText(), c.link);
    EXPECT_EQ(xb::CallFunction("UST_RODZ", {Value(c.k2), Value(c.k1)}).AsText(), c.link) << "either order";
  }
}

class UserKindsTest : public testing::FinanceTest {
 protected:
  void TearDown() override {
    SetUserKinds({});
    FinanceTest::TearDown();
  }
};

TEST_F(UserKindsTest, UserKindsJoinTheirSide) {
  EXPECT_TRUE(DocumentSide("ZX", 1).IsNil()) << "empty until read";
  Open(245);
  Row(245, {{"RODZAJ", Value("ZX")}, {"STRONA", Value("W")}});
  Row(245, {{"RODZAJ", Value("ZY")}, {"STRONA", Value("M")}});
  Row(245, {{"RODZAJ", Value("ZZ")}, {"STRONA", Value(" ")}});
  xb::WorkAreas::Get().Close(245);
  xb::CallFunction("INITDRDLIST");
  EXPECT_EQ(xb::CallFunction("GETDRDLIST").AsText(), "ZX.ZY.ZZ.");
  EXPECT_EQ(xb::CallFunction("GETDRDMALIST").AsText(), "ZX.");
  EXPECT_EQ(xb::CallFunction("GETDRDWNLIST").AsText(), "ZY.ZZ.");
  EXPECT_EQ(Letter(DocumentSide("ZX", 1)), 'C');
  EXPECT_EQ(Letter(DocumentSide("ZY", 1)), 'D');
  EXPECT_EQ(Letter(DocumentSide("ZZ", -1)), 'C');
  EXPECT_EQ(Letter(SideByKind("ZX")), 'D');
  EXPECT_EQ(Letter(ActiveSide("ZY", false)), 'C');
  EXPECT_TRUE(DocumentSide("MZ", 1).IsNil()) << "the lists are joined without making new kinds";
}

}  // namespace
}  // namespace qor
