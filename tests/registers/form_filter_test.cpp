// The filter condition of the form register: typed text read by its own
// grammar (never run as code), and the dialog that takes it.
#include <gtest/gtest.h>

#include "registers/form_fixture.h"
#include "ui/text_util.h"

namespace qor::testing {
namespace {

class FormFilterTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    MakeTables({2, 0, 12});
    xb::WorkArea& p = Pos();
    p.GoTo(5);
    ASSERT_TRUE(p.LockRecord(5, false));
    p.PutField(2, Value("P&G sp. 5"));
    p.Commit();
    p.Unlock();
    xb::WorkAreas::Get().Select(kPos);
  }
};

TEST_F(FormFilterTest, OnlyFieldsLiteralsOperatorsAndAFewFunctionsAreTaken) {
  xb::DeclarePublic("ZMIENNA") = Value(true);
  xb::DeclarePublic("X") = Value("NAZWA");
  std::string erased = dir + "/x";
  std::fclose(std::fopen(erased.c_str(), "w"));
  struct Case {
    const char* text;
    bool reads;
  } cases[] = {
      {"QUIT()", false},
      {"FERASE(\"x\")", false},
      {"&x", false},
      {"&X = \"a\"", false},
      {"X:=1", false},
      {"NAZWA:=\"a\"", false},
      {"{||.T.}", false},
      {"ZMIENNA", false},
      {"M->ZMIENNA", false},
      {"HDR->NR = \"001\"", false},
      {"EVAL({||.T.})", false},
      {"\"P&G\" $ NAZWA", true},
      {"CENA*ILOSC > 100", true},
      {"FIELD->LP >= 3 .AND. .NOT. (pos->NR == \"001\")", true},
      {"UPPER(LEFT(NAZWA, 3)) = 'POZ' .OR. !EMPTY(NR)", true},
      {"STR(LP, 3) <> '  1' # .F.", true},
      {"(LP", false},
  };
  for (const Case& c : cases) {
    std::string error;
    Value block = CompileFilter(c.text, &error);
    EXPECT_EQ(block.IsBlock(), c.reads) << c.text << " " << error;
    if (!c.reads) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(erased));
}

TEST_F(FormFilterTest, ConditionsAreEvaluatedOnEachRecordAsTyped) {
  Value amp = CompileFilter("\"P&G\" $ NAZWA", nullptr);
  Value product = CompileFilter("CENA*ILOSC > 100", nullptr);
  std::vector<int> amp_hits, product_hits;
  xb::WorkArea& p = Pos();
  for (uint32_t r = 1; r <= 14; ++r) {
    p.GoTo(r);
    if (xb::EvalBlock(amp).AsLogical()) amp_hits.push_back(static_cast<int>(r));
    if (xb::EvalBlock(product).AsLogical()) product_hits.push_back(static_cast<int>(r));
  }
  EXPECT_EQ(amp_hits, (std::vector<int>{5}));
  // CENA = 10 * LP, ILOSC = LP: above 100 from LP 4 on.
  EXPECT_EQ(product_hits, (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST_F(FormFilterTest, TheDialogKeepsABadConditionOpenAndTheNextStartsFromTheLast) {
  std::vector<std::string> said;
  int forms = 0;
  // MYALERT: the "Różne" list answers "Filtr", a form is read with the keys,
  // a message is noted.
  stand.Put("MYALERT", [&](xb::Args& a) {
    if (a[1].IsArray() && a[1].Len() > 0 && a[1].At(1)->IsObject()) {
      ++forms;
      said.push_back("[" + xb::ToUtf8(a[0].AsText()) + "]");
      xb::CallFunction("READMODAL", {a[1], Value(0), Value(0), Value(), Value(true)});
      return Value(con::LastKey() == con::K_ESC ? 0 : 1);
    }
    if (a[1].IsArray()) return Value(1);
    said.push_back(xb::ToUtf8(a[0].AsText()));
    return Value(1);
  });
  std::vector<std::string> shown;
  Keys({'R'});
  term->Type("NAZWA");
  Keys({con::K_ENTER});
  Keys({con::K_HOME, con::K_CTRL_Y});
  term->Type("1/LP > 0 .AND. 1/0 > 1");
  Keys({con::K_ENTER});
  Keys({con::K_HOME, con::K_CTRL_Y});
  term->Type("\"P&G\" $ NAZWA");
  Keys({con::K_ENTER});
  term->Call([&] { shown = {term->Span(10, 3, 3), term->Span(11, 3, 3)}; });
  // Again: the field starts with the condition accepted before.
  Keys({'R', con::K_END});
  term->Type(" .OR. LP = 1");
  Keys({con::K_ENTER});
  term->Call([&] { shown.push_back(term->Span(10, 3, 3) + "|" + term->Span(11, 3, 3) + "|" + term->Span(12, 3, 3)); });
  Keys({con::K_ESC});
  AssignLists();
  Run(false, 1, Value(".T."));
  EXPECT_EQ(forms, 2);  // a refused condition keeps the same form open
  EXPECT_EQ(said[1], "Błędny warunek filtru.");
  EXPECT_EQ(said[2], "Błędny warunek filtru.");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "  3");  // 003/3 holds "P&G"
  EXPECT_EQ(shown[1], "   ");
  EXPECT_EQ(shown[2], "  1|  1|  3");
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// "Różne" on a key-prefix part offers "Grupa": a new prefix for the part,
// and "Porządek": the order of the table.
TEST_F(FormFilterTest, GroupTakesANewKeyPrefixAndOrderAnotherIndex) {
  std::vector<std::string> titles;
  std::vector<int> list_answers = {1, 2, 1};  // Grupa, then Porządek and its first order
  stand.Put("MYALERT", [&](xb::Args& a) {
    titles.push_back(a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : std::string());
    if (a[1].IsArray() && a[1].Len() > 0 && a[1].At(1)->IsObject()) {
      xb::CallFunction("READMODAL", {a[1], Value(0), Value(0), Value(), Value(true)});
      return Value(con::LastKey() == con::K_ESC ? 0 : 1);
    }
    int r = list_answers.front();
    list_answers.erase(list_answers.begin());
    return Value(r);
  });
  std::vector<std::string> shown;
  Keys({'R', con::K_HOME, con::K_CTRL_Y});
  term->Type("003");
  Keys({con::K_ENTER});
  term->Call([&] { shown = {term->Span(10, 3, 3), term->Span(14, 3, 3)}; });
  Keys({'R', con::K_ESC});
  AssignLists();
  // P alone, scoped to the headers' key "001" by a text.
  Run(false, 1, Value("\"001\""));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "  1");
  EXPECT_EQ(shown[1], "  5");
  EXPECT_EQ(titles[1], "Wprowadź początek wyrażenia kluczowego");
  EXPECT_EQ(titles[3], "Wybierz porządek wyświetlania:");
}

}  // namespace
}  // namespace qor::testing
