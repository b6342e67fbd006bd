// The VALID checks over the current table and the record lookup of search
// fields; the dialog and the record picker are replaced by recorders.
#include "ui/read_fixture.h"
#include "ui/ui_fixture.h"
#include "xbase/dbf_test_util.h"
#include "xbase/workarea.h"

namespace qor::test {
namespace {

using xb::Value;

// Shorthand for calling a registered function by name with a list of arguments.
Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }

class SearchTest : public ReadTest {
 protected:
  void SetUp() override {
    ReadTest::SetUp();
    Value structure = Value::FromItems({Value::FromItems({Value("NAZWA"), Value("C"), Value(10), Value(0)})});
    // KONTR has one 10-character NAZWA field; records 1 to 3 hold Alfa, Beta and Gamma in that
    // order.
    Call("DBCREATE", {Value(dir / "KONTR.DBF"), structure, Value(), Value(true), Value("KONTR")});
    for (const char* n : {"Alfa", "Beta", "Gamma"}) {
      Call("DBAPPEND");
      Call("FIELDPUT", {Value(1), Value(n)});
      Call("DBCOMMIT");
    }
  }
  static Value NameKey() {
    return Value(xb::MakeNativeBlock([](xb::Args&) { return Call("FIELDGET", {Value(1)}); }));
  }
  // A field over a variable holding text, as a VALID sees it.
  xb::con::Get& Checked(const char* text) {
    std::string s = text;
    // Padding to 10 makes the field text as wide as NAZWA, as a VALID over that field sees it.
    s.resize(10, ' ');
    return Field(2, 2, Value(s));
  }

  xb::testing::TempDir dir;
  std::vector<std::string> messages;
  // MYALERT is replaced for the fixture's lifetime: it records each message as UTF-8 and answers
  // 1, so no dialog waits for a key.
  ScopedFunction alert{"MYALERT", [this](xb::Args& a) {
                         messages.push_back(xb::ToUtf8(a[0].AsText()));
                         return Value(1);
                       }};
};

TEST_F(SearchTest, NKontrWRefusesAnEmptyValueWithItsMessage) {
  struct Case {
    const char* text;
    Value transform;
    Value msg;
    bool ok;
    const char* shown;
  };
  Value to_blank(xb::MakeNativeBlock([](xb::Args&) { return Value(""); }));
  // A filled value passes with no message; an empty one gets the default message; a transform that
  // blanks the value gets a different one; and a given message replaces the default.
  std::vector<Case> cases = {
      {"Alfa", Value(), Value(), true, nullptr},
      {"", Value(), Value(), false, "Pole musi być wypełnione!"},
      {"Alfa", to_blank, Value(), false, "Wprowadzono błędne/niepełne dane!"},
      {"", Value(), Value(xb::Cp852("Podaj nazwę")), false, "Podaj nazwę"},
  };
  for (const Case& c : cases) {
    messages.clear();
    xb::con::Get& g = Checked(c.text);
    Value r = Call("NKONTRW", {FieldValue(g), c.transform, c.msg});
    EXPECT_EQ(r.AsLogical(), c.ok) << c.text;
    if (c.shown) EXPECT_EQ(messages, std::vector<std::string>{c.shown});
    else EXPECT_TRUE(messages.empty());
  }
  // Each of the three refusals sounds one tone.
  EXPECT_EQ(term->Tones(), 3);
}

TEST_F(SearchTest, NKontrDAcceptsTheEditedRecordsOwnValue) {
  // Record 2, Beta, is the record being edited.
  Call("DBGOTO", {Value(2)});
  // Edit mode: record 2's own "Beta" is no duplicate; "Alfa" is.
  EXPECT_TRUE(Call("NKONTRD", {FieldValue(Checked("Beta")), Value(false), NameKey()}).AsLogical());
  EXPECT_FALSE(Call("NKONTRD", {FieldValue(Checked("Alfa")), Value(false), NameKey()}).AsLogical());
  // Append mode: every record counts.
  EXPECT_FALSE(Call("NKONTRD", {FieldValue(Checked("Beta")), Value(true), NameKey()}).AsLogical());
  EXPECT_TRUE(Call("NKONTRD", {FieldValue(Checked("Delta")), Value(true), NameKey()}).AsLogical());
  // The duplicate searches leave the record pointer on record 2, where it was before them.
  EXPECT_EQ(Call("RECNO").AsNumber(), 2);  // the record is given back
  EXPECT_EQ(messages, (std::vector<std::string>{"Powtórzenie wartości pola!", "Powtórzenie wartości pola!"}));
}

TEST_F(SearchTest, NKontrRLeavesTheFoundRecordCurrentOrSaysWhatIsMissing) {
  Call("DBGOTO", {Value(1)});
  EXPECT_TRUE(Call("NKONTRR", {FieldValue(Checked("Gamma")), NameKey()}).AsLogical());
  EXPECT_EQ(Call("RECNO").AsNumber(), 3);
  // On a miss the current record is not changed, so RECNO stays 3 from the previous hit, and the
  // message names the missing value.
  EXPECT_FALSE(Call("NKONTRR", {FieldValue(Checked("Omega")), NameKey()}).AsLogical());
  EXPECT_EQ(Call("RECNO").AsNumber(), 3);
  EXPECT_EQ(messages, std::vector<std::string>{"Brak Omega"});
}

TEST_F(SearchTest, EnterInASearchFieldRunsThePickerAndATakenRecordEndsTheRead) {
  std::vector<std::string> keys, titles;
  // Nothing in scope the first time (a message, the field keeps the focus);
  // a record taken the second time.
  ScopedFunction picker("MYDBLIST", [&](xb::Args& a) {
    keys.push_back(a[3].AsText());
    titles.push_back(xb::ToUtf8(a[4].AsText()));
    // a[3] is the seek key and a[4] the title; the answer is 3 on the first call and 1 on the
    // second.
    return Value(keys.size() == 1 ? 3 : 1);
  });
  xb::con::Get& g = Field(2, 2, Value("          "), "", "Nazwa:");
  Value line = NameKey();
  g.post_block() = Value(xb::MakeNativeBlock([line](xb::Args& a) {
    // MYDBSEARCH gets the Get, the key block, the label and the prefix K, which the picker
    // receives in front of the typed text as KBe.
    return Call("MYDBSEARCH", {a[0], line, Value("Nazwa"), Value(), Value("K")});
  }));
  // Be is typed and Enter is pressed twice: the first search finds nothing, the second takes a
  // record.
  Script("Be{Enter}{Enter}");
  Read();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], "KBe");
  EXPECT_EQ(titles[0], "Rezultat wyszukiwania dla Nazwa: Be");
  EXPECT_EQ(messages, std::vector<std::string>{"Brak danych dla podanego zakresu Nazwa: Be"});
  // A taken record ends the read, and the field is left with the exit state GE_ESCAPE.
  EXPECT_EQ(g.exit_state(), xb::con::GE_ESCAPE);
}

}  // namespace
}  // namespace qor::test
