// The choice of a system and the alias-to-area map.
#include "console/keys.h"
#include "startup/program_fixture.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }

using SystemsTest = ProgramTest;

TEST_F(SystemsTest, ChoosingASystem) {
  std::string list;
  term->Call([&] { list = term->Text(); }).Key(K_ENTER);
  EXPECT_EQ(Call("SYSCHOOSE", {Value(5), Value(true)}).AsNumber(), 5);  // starts on the default's row
  EXPECT_NE(list.find("Wybierz system"), std::string::npos) << list;
  EXPECT_NE(list.find("Wszystkie"), std::string::npos) << list;
  term->Key(K_HOME).Key(K_ENTER);
  EXPECT_EQ(Call("SYSCHOOSE", {Value(9), Value(true)}).AsNumber(), 0);  // "Wszystkie"
  term->Key(K_ESC);
  EXPECT_EQ(Call("SYSCHOOSE").AsNumber(), -1);
  term->Key(K_END).Key(K_ENTER);
  EXPECT_EQ(Call("SYSCHOOSE").AsNumber(), 9);  // no "Wszystkie" row: the administrator last
  EXPECT_EQ(term->Pending(), 0u);
}

TEST(AliasAreaMap, PutScanRemoveAndANewMap) {
  Call("QORINIT");
  EXPECT_TRUE(Call("ALWORKSCAN", {Value("TUZ")}).IsNil());
  EXPECT_TRUE(Call("ALWORKPUT", {Value("TUZ"), Value(12)}).IsNil());
  Call("ALWORKPUT", {Value("TG"), Value(13)});
  Value old = Call("ALWORKPUT", {Value("TUZ"), Value(14)});
  EXPECT_EQ(old.At(2)->AsNumber(), 12);
  EXPECT_EQ(Call("ALWORKSCAN", {Value("TUZ")}).AsNumber(), 14);
  Value removed = Call("ALWORKREMOVE", {Value("TG")});
  EXPECT_EQ(removed.At(1)->AsText(), "TG");
  EXPECT_TRUE(Call("ALWORKSCAN", {Value("TG")}).IsNil());
  Call("ALWORKINIT");
  EXPECT_TRUE(Call("ALWORKSCAN", {Value("TUZ")}).IsNil());
}

}  // namespace
}  // namespace qor::testing
