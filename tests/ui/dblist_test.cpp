// The record picker over a table in a work area; the register's lookup
// browse (EWIDTAB) is replaced for these tests by one that records its call.
#include "console/keys.h"
#include "console/window.h"
#include "ui/ui_fixture.h"
#include "xbase/dbf_test_util.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;

class DbListTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Value structure = Arr({Arr({Value("NAZWA"), Value("C"), Value(10), Value(0)}),
                           Arr({Value("KWOTA"), Value("N"), Value(8), Value(2)})});
    Call("DBCREATE", {Value(dir / "LISTA.DBF"), structure, Value(), Value(true), Value("LISTA")});
    const xb::FunctionEntry* real = xb::FindFunction("EWIDTAB");
    saved_ = real ? real->fn : xb::NativeFunction();
    xb::RegisterFunction("EWIDTAB", [this](xb::Args& a) {
      ++calls;
      rect = {static_cast<int>(a[0].AsNumber()), static_cast<int>(a[1].AsNumber()),
              static_cast<int>(a[2].AsNumber()), static_cast<int>(a[3].AsNumber())};
      token = a[6].AsText();
      header = a[10].AsText();
      // Rows drawn by the picker's own callback, as the browse does.
      Call("DS_SEARCH_", {Value(rect[0])});
      row_text = term->Span(rect[0] + xb::con::WindowTop(),
                            static_cast<int>(xb::FindVar("DS_LEFT")->AsNumber()) + xb::con::WindowLeft(), 12);
      if (choose) Call("DBGOTO", {Value(choose)});
      return Value(choose ? 1 : 0);
    }, true);
  }
  void TearDown() override {
    if (saved_) xb::RegisterFunction("EWIDTAB", saved_, true);
    UiTest::TearDown();
  }
  void Add(const char* name, double amount, bool deleted = false) {
    Call("DBAPPEND");
    Call("FIELDPUT", {Value(1), Value(name)});
    Call("FIELDPUT", {Value(2), Value(amount)});
    if (deleted) Call("DBDELETE");
    Call("DBCOMMIT");
  }
  Value List(std::vector<Value> extra = {}) {
    xb::ArgList args;
    args.Add(Value(xb::MakeNativeBlock([](xb::Args&) { return Call("FIELDGET", {Value(1)}); })));
    args.Add(Value("Nazwa"));
    args.Add(Value());
    args.Add(Value(""));
    args.Add(Value("Wybierz pozycję"));
    for (auto& v : extra) args.Add(v);
    xb::Args v = args.View();
    return xb::CallFunction("MYDBLIST", v);
  }

  xb::testing::TempDir dir;
  xb::NativeFunction saved_;
  int calls = 0;
  std::vector<int> rect;
  std::string token, header, row_text;
  int choose = 0;
};

TEST_F(DbListTest, NoneOneOrAList) {
  // An empty table: nothing in scope.
  EXPECT_EQ(List().AsNumber(), 3);
  // Deleted records are outside the scope; exactly one: chosen without a list.
  Add("USUNIETY", 1, true);
  Add("JEDEN", 2);
  Call("DBGOTO", {Value(1)});
  EXPECT_EQ(List().AsNumber(), 2);
  EXPECT_EQ(Call("RECNO").AsNumber(), 2);
  EXPECT_EQ(calls, 0);
  // Always a list when asked.
  choose = 2;
  EXPECT_EQ(List({Value(), Value(), Value(), Value(), Value(), Value(true)}).AsNumber(), 1);
  EXPECT_EQ(calls, 1);
  // More records: the browse runs in a dialog window; Esc puts the start record back.
  Add("DWA", 3);
  Add("TRZY", 4);
  choose = 0;
  Call("DBGOTO", {Value(3)});
  EXPECT_EQ(List().AsNumber(), 0);
  EXPECT_EQ(Call("RECNO").AsNumber(), 3);
  EXPECT_EQ(token, "SEARCH_");
  EXPECT_EQ(row_text.substr(0, 4), "DWA ");  // the start record, in scope, is current
  EXPECT_EQ(header.substr(0, 6), " Nazwa");
  // Three records: four item rows; the browse from the row below the area's top.
  EXPECT_EQ(rect[2] - rect[0] + 1, 4);
  EXPECT_EQ(xb::con::WindowCount(), 0);
  // A choice keeps the chosen record.
  choose = 4;
  EXPECT_EQ(List().AsNumber(), 1);
  EXPECT_EQ(Call("RECNO").AsNumber(), 4);
  // MYDBCHOOSE answers the record number.
  choose = 3;
  xb::ArgList args{Value(xb::MakeNativeBlock([](xb::Args&) { return Call("FIELDGET", {Value(1)}); })), Value("N"),
                   Value(), Value(5)};
  xb::Args v = args.View();
  EXPECT_EQ(xb::CallFunction("MYDBCHOOSE", v).AsNumber(), 3);
}

TEST_F(DbListTest, FooterSumsEveryRecordInScope) {
  for (int i = 1; i <= 25; ++i) Add("POZ", i);
  Value sum_block(xb::MakeNativeBlock([](xb::Args& a) {
    Value* acc = a.Ref(0);
    *acc = Value((acc->IsNumber() ? acc->AsNumber() : 0) + Call("FIELDGET", {Value(2)}).AsNumber());
    return Value();
  }));
  Value footer_block(xb::MakeNativeBlock([](xb::Args& a) { return Value("Razem " + std::to_string(static_cast<int>(a[0].AsNumber()))); }));
  std::string footer_row;
  xb::RegisterFunction("EWIDTAB", [&](xb::Args& a) {
    footer_row = term->Line(static_cast<int>(a[2].AsNumber()) + 1 + xb::con::WindowTop());
    rect = {static_cast<int>(a[0].AsNumber()), 0, static_cast<int>(a[2].AsNumber()), 0};
    return Value(0);
  }, true);
  EXPECT_EQ(List({sum_block, footer_block}).AsNumber(), 0);
  EXPECT_NE(footer_row.find("Razem 325"), std::string::npos) << footer_row;  // all 25 summed
  // At most 17 records listed, in a dialog no taller than the screen.
  EXPECT_EQ(rect[2] - rect[0] + 1, 17);
}

}  // namespace
