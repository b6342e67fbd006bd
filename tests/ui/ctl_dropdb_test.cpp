// Drop-down lists over a table limited to a key prefix.
#include "console/window.h"
#include "ui/ctl_button.h"
#include "ui/code_table_fixture.h"
#include "ui/read_fixture.h"

namespace qor::test {
namespace {

using namespace xb::con;
using xb::Value;


class DropDbTest : public ReadTest {
 protected:
  void SetUp() override {
    ReadTest::SetUp();
    OpenCodeTable(dir);
  }
  // code_ holds the code without its first character; key_field_ strips that character from KOD to
  // match it, while key_ gives the whole key that DdSkip compares with the prefix.
  Value code_ = Value("02");
  Value var_ = VarBlock(&code_);
  Value key_field_ = Fn([] { return Value(Call("FIELDGET", {Value(1)}).AsText().substr(1)); });
  Value shown_ = Fn([] { return Call("FIELDGET", {Value(2)}); });
  Value key_ = Fn([] { return Call("FIELDGET", {Value(1)}); });
  xb::testing::TempDir dir;
};

TEST_F(DropDbTest, SkipStaysWithinThePrefix) {
  // DBSEEK "A" lands on A01, the first A key in KOD order.
  Call("DBSEEK", {Value("A")});
  // Asked for 5 forward, it moves only 2, to A03, because B01 is outside the prefix; 5 back gives
  // -2 and ends on A01; one more back from A01 gives 0.
  EXPECT_EQ(DdSkip(5, key_, "A"), 2);
  EXPECT_EQ(Call("FIELDGET", {Value(1)}).AsText(), "A03");
  EXPECT_EQ(DdSkip(-5, key_, "A"), -2);
  EXPECT_EQ(Call("FIELDGET", {Value(1)}).AsText(), "A01");
  EXPECT_EQ(DdSkip(-1, key_, "A"), 0);
}

TEST_F(DropDbTest, DisplayTakesThePrefixsFirstRecordForAnUnknownValue) {
  EXPECT_EQ(DddbDisplay(var_, key_field_, shown_, Value(1), Value(1), "A"), "[Beta  ]v");
  code_ = Value("99");
  // 99 is not under the prefix A, so the display takes A01, the prefix's first record, and writes
  // its code 01 back.
  EXPECT_EQ(DddbDisplay(var_, key_field_, shown_, Value(1), Value(1), "A"), "[Alfa  ]v");
  EXPECT_EQ(code_.AsText(), "01");
  code_ = Value("99");
  // No key begins with C, so the display is blank, the code becomes two spaces and the table is
  // left at EOF.
  EXPECT_EQ(DddbDisplay(var_, key_field_, shown_, Value(1), Value(1), "C"), "[      ]v");
  EXPECT_EQ(code_.AsText(), "  ");
  EXPECT_TRUE(Call("EOF").AsLogical());
}

TEST_F(DropDbTest, ListOffersThePrefixsRecordsAndStoresTheChosenKey) {
  Value dd_var = var_, kf = key_field_, sh = shown_;
  Add(ButtonNew(Fn([=] { return Value(DddbDisplay(dd_var, kf, sh, Value(1), Value(1), "A")); }),
                Value(xb::MakeNativeBlock([=](xb::Args& a) {
                  if (Get* g = AsGet(a[0])) DddbEdit(*g, dd_var, kf, sh, Value(1), Value(1), "A");
                  return Value();
                })),
                Value(), 2, 5, kDropDownList));
  std::string window;
  Value old = SetKey(K_F2, Value(xb::MakeNativeBlock([&](xb::Args&) {
                       window = term->Text();
                       return Value();
                     })));
  // Space opens the list on 02 (Beta), Down and Enter take Gamma, and F2 then records the screen,
  // where Inny from B01 must not appear.
  term->Key(K_SPACE).Key(K_DOWN).Key(K_ENTER).Key(K_F2).Key(K_PGDN);
  Read();
  SetKey(K_F2, old);
  EXPECT_EQ(code_.AsText(), "03");
  EXPECT_EQ(term->Span(2, 5, 9), "[Gamma ]v");
  EXPECT_EQ(WindowCount(), 0);
  EXPECT_EQ(window.find("Inny"), std::string::npos);
}

TEST_F(DropDbTest, ComboCodeIsSoughtInAnOrderOrByItsTrimmedKey) {
  // With an order given, the code is sought in that order; with none, it is compared with the
  // trimmed value of the shown block, so Beta finds A02, whose NAZWA is padded.
  EXPECT_TRUE(CbDbSeek("A03", Value(1), Value()));
  EXPECT_EQ(Call("FIELDGET", {Value(2)}).AsText(), "Gamma ");
  EXPECT_TRUE(CbDbSeek("Beta", Value(), shown_));
  EXPECT_EQ(Call("FIELDGET", {Value(1)}).AsText(), "A02");
  EXPECT_FALSE(CbDbSeek("Zeta", Value(), shown_));
}

}  // namespace
}  // namespace qor::test
