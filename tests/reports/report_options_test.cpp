// The report options menu by key scripts over a small table, as a report's
// owner calls it: the filter editor and its checks, the standards (".DEW"
// files) written, read back, refused and deleted, and the filter set on
// the work area; typed values with every kind of quote stay data.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>

#include "console/keys.h"
#include "reports/report_options.h"
#include "reports/reports_fixture.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/memfile.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

class OptionsTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    Value structure = Arr({Arr({Value("NAZWA"), Value("C"), Value(12), Value(0)}),
                           Arr({Value("KWOTA"), Value("N"), Value(8), Value(2)}),
                           Arr({Value("DATA"), Value("D"), Value(8), Value(0)})});
    Call("DBCREATE", {Value("RAP.DBF"), structure});
    Call("DBUSEAREA", {Value(true), Value(), Value("RAP.DBF"), Value("RAP"), Value(false), Value(false)});
    struct Row {
      const char* name;
      double amount;
      const char* date;
    };
    for (const Row& r : {Row{"ABC", 1.5, "15.01.2024"}, Row{"xabcx", 3, "10.02.2024"}, Row{"Inny", 4.5, "01.03.2024"},
                         Row{"Q\"'q", 6, "01.03.2024"}, Row{"\")+QUIT()+(\"", 7, "01.04.2024"}}) {
      Call("DBAPPEND");
      Call("FIELDPUT", {Value(1), Value(r.name)});
      Call("FIELDPUT", {Value(2), Value(r.amount)});
      Call("FIELDPUT", {Value(3), Call("CTOD", {Value(r.date)})});
    }
    Call("DBCOMMIT");
    Call("ORDCREATE", {Value("RAP.NTX"), Value(), Value("NAZWA")});
    Call("DBGOTOP");
    Define("MYALERT", [this](xb::Args& a) {
      messages.push_back(a[0].AsText());
      if (answers.empty()) return Value(1);
      int n = answers.front();
      answers.pop_front();
      return Value(n);
    });
    Define("KOMUWAGA", [this](xb::Args& a) {
      messages.push_back(a[0].IsText() ? a[0].AsText() : a[1].AsText());
      return Value();
    });
  }

  // The options menu as a report's owner runs it; answers KONIEC and NZ.
  void Run(const std::string& master = "", const char* kind = "D") {
    xb::PrivateScope scope;
    xb::DeclarePrivate("T") = Value(kind);
    xb::DeclarePrivate("ZBS") = Value("RAP");
    xb::DeclarePrivate("NZ") = Value("RAP");
    xb::DeclarePrivate("TTYP") = Arr({Value("A"), Value("B")});
    xb::DeclarePrivate("TOPTYP") = Arr({Value("Pierwszy"), Value("Drugi")});
    xb::DeclarePrivate("TINF") = Arr({Value("Opis pierwszego"), Value("Opis drugiego")});
    xb::DeclarePrivate("TSORT") = Arr({Value("Nazwa")});
    xb::DeclarePrivate("TNAZ") = Arr({Value("NAZWA"), Value("KWOTA"), Value("DATA")});
    xb::DeclarePrivate("TNAE") = Arr({Value("Nazwa"), Value("Kwota"), Value("Data")});
    xb::DeclarePrivate("TPIK") = Arr({Value(""), Value("99999.99"), Value("")});
    xb::DeclarePrivate("KONIEC") = Value();
    Call("OBWYDR", {Value("XX"), Value(master)});
    cancelled = xb::FindVar("KONIEC")->AsLogical();
    type = xb::FindVar("NZ")->AsText();
  }

  // Keys choosing the nth item of the menu bar.
  void Menu(int n) {
    term->Key(con::K_HOME);
    for (int i = 1; i < n; ++i) term->Key(con::K_RIGHT);
    term->Key(con::K_ENTER);
  }
  void Keys(std::initializer_list<int> keys) {
    for (int k : keys) term->Key(k);
  }
  // A condition through the editor's Right key: column, relation (positions
  // in their lists) and the value typed.
  void Define(int column, int relation, const std::string& value) {
    for (int i = 1; i < column; ++i) term->Key(con::K_DOWN);
    term->Key(con::K_ENTER);
    for (int i = 1; i < relation; ++i) term->Key(con::K_DOWN);
    term->Key(con::K_ENTER);
    term->Type(value);
    term->Key(con::K_ENTER);
  }
  using testing::ReportsTest::Define;

  // A standard file written as the menu writes it.
  void WriteStandard(const std::string& file, const std::string& filter, std::vector<std::string> conditions,
                     const std::string& type = "A") {
    std::vector<xb::MemVariable> vars = {{"DEW_WERS", Value(type)},
                                         {"DEW_SORT", Value("1")},
                                         {"DEW_FILTR", Value(filter)},
                                         {"DEW_FCASE", Value(false)},
                                         {"DEW_SUM", Value("NIE")}};
    conditions.push_back("!");
    for (size_t i = 0; i < conditions.size(); ++i)
      vars.push_back({"DEW_FIL" + std::to_string(i + 1), Value(conditions[i])});
    std::string image, error;
    ASSERT_TRUE(xb::EncodeMemFile(vars, &image, &error)) << error;
    WriteFile(Work(file), image);
  }
  std::map<std::string, Value> ReadStandard(const std::string& file) {
    std::vector<xb::MemVariable> vars;
    EXPECT_TRUE(xb::ReadMemFile(file, &vars));
    std::map<std::string, Value> out;
    for (auto& v : vars) out[v.name] = v.value;
    return out;
  }
  std::string Filter() { return Call("DBFILTER").AsText(); }
  std::vector<std::string> Visible() {
    std::vector<std::string> names;
    for (Call("DBGOTOP"); !Call("EOF").AsLogical(); Call("DBSKIP")) names.push_back(Field(1));
    return names;
  }

  std::vector<std::string> messages;
  std::deque<int> answers;
  bool cancelled = false;
  std::string type;
};

// Literals of typed values read back as their own bytes, whatever quotes
// or "&" they hold; the ones a double or single quote already served keep
// those delimiters.
TEST_F(OptionsTest, TextLiteralsReadBackAsTheirBytes) {
  struct Case {
    std::string value, literal;
  } cases[] = {
      {"ABC", "\"ABC\""},
      {"\"AB", "'\"AB'"},
      {"A\"B", "'A\"B'"},
      {"A'\"B", "[A'\"B]"},
      {"A&B", "\"A\"+CHR(38)+\"B\""},
      {"&X", "CHR(38)+\"X\""},
      {"", "\"\""},
      {"\")+QUIT()+(\"", "'\")+QUIT()+(\"'"},
      {"a'\"]b", "\"a'\"+CHR(34)+\"]b\""},
  };
  xb::DeclarePrivate("X") = Value("zle");
  for (const Case& c : cases) {
    EXPECT_EQ(FilterTextLiteral(c.value), c.literal) << c.value;
    EXPECT_EQ(xb::EvalText(FilterTextLiteral(c.value)).AsText(), c.value) << c.value;
    EXPECT_EQ(FilterValueTypable(c.value), c.value != "a'\"]b") << c.value;
  }
  FilterCondition c;
  c.column = 3;
  c.relation = ">=";
  c.connector = "&";
  c.left = 1;
  c.value = Call("CTOD", {Value("01.02.2024")});
  EXPECT_EQ(EncodeCondition(c), "(    3&>=D01.02.2024");
  FilterCondition back;
  ASSERT_TRUE(DecodeCondition(EncodeCondition(c), &back));
  EXPECT_EQ(back.column, 3);
  EXPECT_EQ(back.left, 1);
  EXPECT_TRUE(back.value.IsDate());
  EXPECT_EQ(back.value.AsDate(), c.value.AsDate());
}

// The example of two conditions typed in the editor: the filter text, the
// saved conditions read back from the default standard, the description
// lines for the first page, and the records the filter leaves.
TEST_F(OptionsTest, TwoConditionsGiveTheFilterAndTheSavedConditions) {
  Menu(3);
  Define(1, 7, "abc");  // no condition yet: the definition opens at once
  Keys({'('});
  Keys({con::K_DOWN, con::K_RIGHT});
  Define(3, 5, "01022024");
  std::vector<std::string> editor;
  At(con::K_F10, [&] {
    for (int r = 4; r <= 9; ++r) editor.push_back(term->Line(r));
    editor.push_back(term->Line(23));
  });
  Keys({')', con::K_F10, con::K_END});
  Menu(1);
  Run();
  // The editor as it stood before End: the box, the lines, the marker.
  ASSERT_EQ(editor.size(), 7u);
  EXPECT_NE(editor[1].find("│              F I L T R                 │"), std::string::npos) << editor[1];
  EXPECT_NE(editor[1].find("│ Skierowanie: DRUKARKA           │"), std::string::npos) << editor[1];
  EXPECT_NE(editor[2].find("│ [ ] rozróżnianie wielkich i małych liter"), std::string::npos) << editor[2];
  EXPECT_NE(editor[3].find("│ ( Nazwa$ abc                           │"), std::string::npos) << editor[3];
  EXPECT_NE(editor[4].find("│>  Data>=01.02.2024                  )  │"), std::string::npos) << editor[4];
  EXPECT_EQ(editor[6].rfind("Aktywne:     F2 Strzałki ( ) 9 0 & + F6 End  Esc ", 0), 0u) << editor[6];
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(type, "A");
  const std::string want = "(upper(\"abc\")$ upper(NAZWA).and.DATA>=ctod(\"01.02.2024\"))";
  EXPECT_EQ(Filter(), want);
  EXPECT_EQ(Visible(), std::vector<std::string>{"xabcx"});
  auto dew = ReadStandard("XX.DEW");
  EXPECT_EQ(dew["DEW_FILTR"].AsText(), want);
  EXPECT_EQ(dew["DEW_FIL1"].AsText(), "(    1&$ Cabc");
  EXPECT_EQ(dew["DEW_FIL2"].AsText(), "  )  3 >=D01.02.2024");
  EXPECT_EQ(dew["DEW_FIL3"].AsText(), "!");
  EXPECT_EQ(dew["DEW_SORT"].AsText(), "1");
  Value lines = FilterDescription();
  ASSERT_EQ(lines.Len(), 2u);
  EXPECT_EQ(lines.At(1)->AsText(), "( Nazwa$ \"abc\"  i ");
  EXPECT_EQ(lines.At(2)->AsText(), " Data>=01.02.2024 )");
}

// No standard: the defaults, and Wykonaj writes the default standard; a
// master filter alone becomes the whole filter; Rezygnacja sets nothing.
TEST_F(OptionsTest, DefaultsMasterFilterAndCancel) {
  struct Case {
    std::string master;
    int item;
    std::string filter;
    std::vector<std::string> visible;
    bool cancelled;
  } cases[] = {
      {"", 1, "", {"\")+QUIT()+(\"", "ABC", "Inny", "Q\"'q", "xabcx"}, false},
      {"KWOTA>4", 1, "(KWOTA>4)", {"\")+QUIT()+(\"", "Inny", "Q\"'q"}, false},
      {"KWOTA>4", 9, "", {"\")+QUIT()+(\"", "ABC", "Inny", "Q\"'q", "xabcx"}, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Work("XX.DEW"));
    Call("DBCLEARFILTER");
    Menu(c.item);
    Run(c.master);
    EXPECT_EQ(cancelled, c.cancelled) << c.master;
    EXPECT_EQ(Filter(), c.filter) << c.master;
    EXPECT_EQ(Visible(), c.visible) << c.master;
    EXPECT_EQ(std::filesystem::exists(Work("XX.DEW")), !c.cancelled);
    if (!c.cancelled) {
      auto dew = ReadStandard("XX.DEW");
      EXPECT_EQ(dew["DEW_WERS"].AsText(), "A");
      EXPECT_EQ(dew["DEW_FILTR"].AsText(), "");
      EXPECT_EQ(dew["DEW_FIL1"].AsText(), "!");
    }
  }
}

// A screen report: "Podsumowanie" switches the summary on, and executing
// sets the summary switch and runs the summing hook; switched off again,
// the switch is cleared and the hook does not run.
TEST_F(OptionsTest, ScreenReportSummary) {
  int sums = 0;
  Define("PROGSUMA", [&sums](xb::Args&) {
    ++sums;
    return Value();
  });
  Menu(7);
  Menu(1);
  Run("", "E");
  EXPECT_EQ(sums, 1);
  EXPECT_TRUE(WydLibSum());
  EXPECT_EQ(ReadStandard("XX.DEW")["DEW_SUM"].AsText(), "TAK");
  Menu(7);  // the saved standard has it on: off again
  Menu(1);
  Run("", "E");
  EXPECT_EQ(sums, 1);
  EXPECT_FALSE(WydLibSum());
  EXPECT_EQ(ReadStandard("XX.DEW")["DEW_SUM"].AsText(), "NIE");
}

// "Typ" lists the types with the description of the one under the cursor;
// the one chosen is the report's name after execution. "Uporządkowanie"
// makes its order current.
TEST_F(OptionsTest, TypeAndOrderChosen) {
  std::string described;
  At(con::K_F10, [&] { described = term->Line(11); });
  Menu(5);
  Keys({con::K_DOWN, con::K_F10, con::K_ENTER});
  Call("DBSETORDER", {Value(0)});
  Menu(4);
  Keys({con::K_ENTER});
  Menu(1);
  Run();
  EXPECT_EQ(type, "B");
  EXPECT_NE(described.find("Opis drugiego"), std::string::npos) << described;
  EXPECT_EQ(Call("INDEXORD").AsNumber(), 1);
  EXPECT_EQ(ReadStandard("XX.DEW")["DEW_WERS"].AsText(), "B");
}

// "Waluta": the currencies of WALUTYLISTA, the one chosen becomes the print
// currency, shown in the panel.
TEST_F(OptionsTest, CurrencyChosenForThePrintout) {
  const Value kept = Call("WALWYDRUKU");
  Call("WALWYDRUKU", {Value("ZLS")});
  std::string panel;
  At(con::K_F10, [&] { panel = term->Line(20); });
  Menu(8);
  Keys({con::K_HOME, con::K_DOWN, con::K_ENTER, con::K_F10});
  Menu(9);
  Run();
  EXPECT_EQ(Call("WALWYDRUKU").AsText(), "ZLN");
  EXPECT_NE(panel.find("│ Waluta: ZLN"), std::string::npos) << panel;
  Call("WALWYDRUKU", {kept});
}

// The editor's keys on loaded conditions: parentheses (at most two, and
// taken away again), connectors, Del on a condition and on the empty line
// after the last, case sensitivity, Esc putting everything back; and both
// checks that keep the editor open.
TEST_F(OptionsTest, EditorKeysAndChecks) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string filter;
    std::vector<std::string> messages;
  } cases[] = {
      {"parentheses and or", {'(', '(', '(', '9', con::K_DOWN, ')', ')', '0', con::K_UP, '+', con::K_END},
       "(upper(\"ABC\")$ upper(NAZWA).or.KWOTA> 4)", {}},
      {"del and empty line", {con::K_DOWN, con::K_DOWN, con::K_DEL, con::K_UP, con::K_UP, con::K_DEL, con::K_END},
       "KWOTA> 4", {}},
      {"case", {con::K_F2, con::K_END}, "\"ABC\"$ NAZWA.and.KWOTA> 4", {}},
      {"esc", {'(', con::K_F2, con::K_DEL, con::K_ESC}, "upper(\"ABC\")$ upper(NAZWA).and.KWOTA>4", {}},
      {"unbalanced", {'(', con::K_END, con::K_DOWN, ')', con::K_END},
       "(upper(\"ABC\")$ upper(NAZWA).and.KWOTA> 4)", {"Błędne ustawienie nawiasów !!"}},
  };
  for (const Case& c : cases) {
    WriteStandard("XX.DEW", "upper(\"ABC\")$ upper(NAZWA).and.KWOTA>4",
                  {"     1&$ CABC", "     2 > N         4"});
    messages.clear();
    Menu(3);
    for (int k : c.keys) term->Key(k);
    Menu(1);
    Run();
    EXPECT_EQ(Filter(), c.filter) << c.name;
    std::vector<std::string> want;
    for (const std::string& m : c.messages) want.push_back(xb::Cp852(m.c_str()));
    EXPECT_EQ(messages, want) << c.name;
  }
  // A loaded condition without a relation: refused on End until deleted.
  WriteStandard("XX.DEW", "KWOTA>4", {"     2&  N         4", "     2 > N         4"});
  messages.clear();
  Menu(3);
  Keys({con::K_END, con::K_DEL, con::K_END});
  Menu(1);
  Run();
  EXPECT_EQ(messages, std::vector<std::string>{C("Błędnie zdefiniowane relacje !")});
  EXPECT_EQ(Filter(), "KWOTA> 4");
}

// Values typed with quotes of every kind are compared as data; a value
// holding all three kinds is refused with a message and typed again.
TEST_F(OptionsTest, TypedValuesWithQuotesAreData) {
  struct Case {
    std::string typed;
    std::vector<std::string> visible;
  } cases[] = {
      {"\")+QUIT()+(\"", {"\")+QUIT()+(\""}},
      {"Q\"'", {"Q\"'q"}},
      {"'", {"Q\"'q"}},
      {"&X", {}},
  };
  xb::DeclarePrivate("X") = Value("ABC");
  for (const Case& c : cases) {
    std::filesystem::remove(Work("XX.DEW"));
    Call("DBCLEARFILTER");
    Menu(3);
    Define(1, 7, c.typed);
    Keys({con::K_F2, con::K_END});  // compared as typed
    Menu(1);
    Run();
    EXPECT_EQ(Visible(), c.visible) << c.typed << " " << Filter();
  }
  // All three: refused, then Esc leaves the line empty.
  std::filesystem::remove(Work("XX.DEW"));
  messages.clear();
  Menu(3);
  Define(1, 7, "a'\"]");
  Keys({con::K_ESC, con::K_END});
  Menu(1);
  Run();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("\" ' i ]"), std::string::npos);
  EXPECT_EQ(Filter(), "");
}

// Standards that cannot be used load as the defaults: a filter naming a
// field the table lacks, a type not offered, a damaged file.
TEST_F(OptionsTest, UnusableStandardsLoadAsTheDefaults) {
  struct Case {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"missing field", [this] { WriteStandard("XX.DEW", "BRAK>1", {"     2 > N         1"}); }},
      {"unknown type", [this] { WriteStandard("XX.DEW", "KWOTA>1", {"     2 > N         1"}, "Z"); }},
      {"damaged", [this] { WriteFile(Work("XX.DEW"), std::string("DEW_FILTR\0\xC3 garbage", 20)); }},
  };
  for (const Case& c : cases) {
    c.write();
    Menu(1);
    Run();
    EXPECT_EQ(Filter(), "") << c.name;
    EXPECT_EQ(type, "A") << c.name;
    auto dew = ReadStandard("XX.DEW");
    EXPECT_EQ(dew["DEW_FIL1"].AsText(), "!") << c.name;
  }
}

// A standard sets the options alone: other variables the file holds leave
// the caller's as they were.
TEST_F(OptionsTest, AStandardSetsOnlyTheOptions) {
  std::vector<xb::MemVariable> vars = {{"DEW_WERS", Value("B")},   {"DEW_SORT", Value("1")},
                                       {"DEW_FILTR", Value("KWOTA>4")}, {"DEW_FIL1", Value("     2 > N         4")},
                                       {"DEW_FIL2", Value("!")},       {"KONIEC", Value(true)},
                                       {"TNAZ", Value("QUIT()")}};
  std::string image, error;
  ASSERT_TRUE(xb::EncodeMemFile(vars, &image, &error)) << error;
  WriteFile(Work("XX.DEW"), image);
  Menu(1);
  Run();
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(type, "B");
  EXPECT_EQ(Filter(), "KWOTA>4");
}

// The standards list: Del asks and erases (not on "Zerowanie warunków"),
// a refusal keeps the file, Enter loads a standard; Zapis saves one under
// a name, and a save that fails says so and leaves nothing behind.
TEST_F(OptionsTest, StandardsListAndSaving) {
  WriteStandard("XXA.DEW", "KWOTA>1", {"     2 > N         1"});
  WriteStandard("XXB.DEW", "KWOTA>4", {"     2 > N         4"});
  answers = {2, 1};
  Menu(2);
  Keys({con::K_DEL, con::K_DOWN, con::K_DEL, con::K_DEL, con::K_ENTER});
  Menu(6);
  term->Type("nowy");
  term->Key(con::K_ENTER);
  Menu(1);
  Run();
  EXPECT_EQ(messages, (std::vector<std::string>{C("Kasować?"), C("Kasować?")}));
  EXPECT_FALSE(std::filesystem::exists(Work("XXA.DEW")));
  EXPECT_TRUE(std::filesystem::exists(Work("XXB.DEW")));
  EXPECT_EQ(Filter(), "KWOTA>4");  // XXB loaded
  EXPECT_EQ(ReadStandard("XXNOWY.DEW")["DEW_FILTR"].AsText(), "KWOTA>4");
  EXPECT_EQ(ReadStandard("XX.DEW")["DEW_FILTR"].AsText(), "KWOTA>4");

  // The default standard's name taken by a directory: the save fails with a
  // message naming the file, the filter still applies, no file is left over.
  std::filesystem::remove(Work("XX.DEW"));
  std::filesystem::create_directories(Work("XX.DEW/x"));
  messages.clear();
  Menu(1);
  Run();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(C("Błąd zapisu zbioru XX.DEW"), 0), 0u) << messages[0];
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(Work(""))) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0);
}

}  // namespace
}  // namespace qor
