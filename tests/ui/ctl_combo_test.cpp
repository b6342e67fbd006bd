// The combo box over an array of rows and over a table: Tab offers the rows
// in the pop-up browser; a typed code is looked up when the field is left.
#include "console/screen.h"
#include "console/window.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/code_table_fixture.h"
#include "ui/read_fixture.h"
#include "xbase/memvar.h"

namespace qor::test {
namespace {

using namespace xb::con;
using xb::Value;

// Builds one browse column as {heading, what to show}; the array combo gives column numbers as
// text, the table combo gives field names.
Value Column(const char* heading, const char* what) { return Value::FromItems({Value(heading), Value(what)}); }

class ComboTest : public ReadTest {
 protected:
  void SetUp() override {
    ReadTest::SetUp();
    // Both colour roles are declared public with one colour pair before any control is drawn, so
    // the test does not depend on a scheme.
    for (const char* role : {"C_K", "C_I"}) xb::DeclarePublic(role) = Value("W+/B,N/W");
    columns = Value::FromItems({Column("Kod", "1"), Column("Opis", "2")});
    // The tests read the chosen code back from var after Read, and it reaches var through this
    // block.
    bvar = VarBlock(&var);
  }
  // A combo over the rows {code, description}; a known code required.
  void ArrayCombo() {
    Value rows = Value::FromItems({Row("A1", "Alfa"), Row("B2", "Beta"), Row("C3", "Gamma")});
    Value cols = columns, bv = bvar;
    // The caption and action blocks capture rows, bv and cols by value, so they stay usable after
    // ArrayCombo returns.
    Value caption(xb::MakeNativeBlock([rows, bv](xb::Args&) {
      return Call("CBARDISPLAY", {Value(""), bv, rows, Value(1), Value(2), Value(true)});
    }));
    Value action(xb::MakeNativeBlock([rows, bv, cols](xb::Args& a) {
      return Call("CBAREDIT", {a[0], bv, rows, Value(1), Value(2), Value(true), Value(), cols});
    }));
    Add(ButtonNew(caption, action, Value(), 2, 2, kComboBox, Value(), Value(), Value(), Value(), Value("XX")));
  }
  static Value Row(const char* code, const char* desc) { return Value::FromItems({Value(code), Value(desc)}); }

  Value var{""};
  Value columns, bvar;
};

TEST_F(ComboTest, TabOffersTheRowsAndTheChoiceFillsCodeAndDescription) {
  ArrayCombo();
  bool listed = false;
  std::string shown;
  term->Key(K_TAB);
  // term->Call runs at this point of the key script, so the check happens while the pop-up is
  // open, after Tab and before Down.
  term->Call([&] { listed = term->Contains("C3  Gam"); });
  // Down moves from A1 to B2 and Enter takes it; the field then shows the code, the » separator
  // and the description.
  term->Key(K_DOWN).Key(K_ENTER);
  term->Call([&] { shown = term->Span(2, 2, 7); });
  term->Key(K_PGDN);
  Read();
  EXPECT_TRUE(listed);
  EXPECT_EQ(var.AsText(), "B2");
  EXPECT_EQ(shown, "B2»Beta");
  // No window is left, so the pop-up browser closed itself.
  EXPECT_EQ(WindowCount(), 0);
}

TEST_F(ComboTest, ATypedCodeIsLookedUpAndAnUnknownOneIsRefused) {
  ArrayCombo();
  // C3 is typed and PgDn leaves the field, which looks the code up and accepts it.
  term->Key('C').Key('3').Key(K_PGDN);
  Read();
  EXPECT_EQ(var.AsText(), "C3");
  var = Value("");
  term->Key('Z').Key('Z').Key(K_PGDN);
  bool refused = false;
  term->Call([&] { refused = term->Contains("Wartość spoza listy"); });
  // Enter dismisses the refusal and Esc then abandons the read, so var keeps the empty value set
  // before.
  term->Key(K_ENTER).Key(K_ESC);
  Read();
  EXPECT_TRUE(refused);
  EXPECT_EQ(var.AsText(), "");
}

// Over a table: the codes of the records whose key begins with the prefix.
class TableComboTest : public ComboTest {
 protected:
  void SetUp() override {
    ComboTest::SetUp();
    OpenCodeTable(dir);
    // The code block drops the first character of KOD, so A03 shows as 03; the prefix "A" puts
    // that character back when seeking.
    Value code = Fn([] { return Value(Call("FIELDGET", {Value(1)}).AsText().substr(1)); });
    Value desc = Fn([] { return Value(Call("TRIM", {Call("FIELDGET", {Value(2)})})); });
    Value cols = Value::FromItems({Column("Kod", "KOD"), Column("Nazwa", "NAZWA")}), bv = bvar;
    Value caption(xb::MakeNativeBlock([=](xb::Args&) {
      return Call("CBDBDISPLAY", {Value(""), bv, code, desc, Value(1), Value("A"), Value(true)});
    }));
    Value action(xb::MakeNativeBlock([=](xb::Args& a) {
      return Call("CBDBEDIT", {a[0], bv, code, desc, Value(1), Value("A"), Value(true), Value(), cols});
    }));
    Add(ButtonNew(caption, action, Value(), 2, 2, kComboBox, Value(), Value(), Value(), Value(), Value("XX")));
  }
  xb::testing::TempDir dir;
};

TEST_F(TableComboTest, TypedCodeSeeksWithThePrefixAndTabBrowsesOnlyThePrefix) {
  // Typing 03 finds A03 under the prefix A, which fills in Gamma as the description.
  term->Key('0').Key('3').Key(K_ENTER);
  Read();
  EXPECT_EQ(var.AsText(), "03");
  EXPECT_EQ(term->Span(2, 2, 8), "03»Gamma");

  bool scoped = false;
  std::string shown;
  term->Key(K_TAB);
  term->Call([&] { scoped = term->Contains("A01") && !term->Contains("B01"); });
  // The browse opens on A03, the record found before, so Up reaches A02 (Beta).
  term->Key(K_UP).Key(K_ENTER);
  term->Call([&] { shown = term->Span(2, 2, 7); });
  term->Key(K_PGDN);
  Read();
  EXPECT_TRUE(scoped);
  EXPECT_EQ(shown, "02»Beta");
  EXPECT_EQ(var.AsText(), "02");
}

TEST_F(TableComboTest, EscInTheBrowseKeepsTheValueAndAnEmptyCodeIsNotLookedUp) {
  // Esc in the browse and then PgDn with an empty code leave no value, no window and no tone,
  // since an empty code is not looked up.
  term->Key(K_TAB).Key(K_ESC).Key(K_PGDN);
  Read();
  EXPECT_EQ(var.AsText(), "");
  EXPECT_EQ(WindowCount(), 0);
  EXPECT_EQ(term->Tones(), 0);
}

}  // namespace
}  // namespace qor::test
