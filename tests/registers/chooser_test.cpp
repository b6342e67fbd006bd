/*
 * Tests the record choosers MYLISTCHOOSE and MYLISTBOX by queueing keys on a scripted terminal,
 * running the chooser over a table the fixture builds, and comparing the record numbers it returns
 * in the order they were marked. Choose passes a two-column spec, an optional start or scope spec
 * and the single-pass flag, then turns the answer array into ints. Keys must be queued before each
 * call, because the chooser reads them while it runs.
 */
#include <gtest/gtest.h>

#include "registers/register_fixture.h"

namespace qor::testing {
namespace {

using con::K_DOWN;
using con::K_ENTER;
using con::K_ESC;
using con::K_SPACE;

// Builds one column as the four-item array the chooser takes: heading, expression text, picture
// and a fourth item set to false.
Value Col(const char* heading, const char* expr, const char* picture = "") {
  return Value::FromItems({Value(heading), Value(expr), Value(picture), Value(false)});
}

class ChooserTest : public RegisterTest {
 protected:
  std::vector<int> Choose(const Value& seek = Value(), bool single = false) {
    Value columns = Value::FromItems({Col("Kod", "KOD", "@!"), Col("Nazwa", "NAZWA")});
    // The columns go fifth, the start spec sixth, the title seventh and the single-pass flag
    // tenth, and every other argument is left empty.
    Value r = xb::CallFunction("MYLISTCHOOSE", {Value(), Value(), Value(), Value(), columns, seek, Value("Wybierz"),
                                                Value(), Value(), Value(single)});
    // Any unread key means the chooser returned before the script expected it to, so the marks
    // checked after it would be misleading.
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
    std::vector<int> marks;
    // The answer array is indexed from 1, so i runs from 1 to Len inclusive.
    for (size_t i = 1; i <= r.Len(); ++i) marks.push_back(static_cast<int>(r.At(i)->AsNumber()));
    return marks;
  }
};

TEST_F(ChooserTest, SpaceMarksInOrderAndUnmarksOnlyTheOneRecord) {
  MakeTable(10);
  // Marks 3, 5, 7, then 5 again (unmarked).
  Keys({K_DOWN, K_DOWN, K_SPACE, K_DOWN, K_DOWN, K_SPACE, K_DOWN, K_DOWN, K_SPACE, con::K_UP, con::K_UP, K_SPACE,
        K_ENTER});
  // Trace: two downs from record 1 mark 3, two more mark 5, two more mark 7, and two ups return to
  // 5 and unmark it, leaving 3 and 7 in marking order.
  EXPECT_EQ(Choose(), (std::vector<int>{3, 7}));
  // Every call starts without marks.
  Keys({K_ENTER});
  EXPECT_TRUE(Choose().empty());
}

TEST_F(ChooserTest, EscAfterMarkingAnswersNothing) {
  MakeTable(5);
  Keys({K_SPACE, K_DOWN, K_SPACE, '+', K_ESC});
  EXPECT_TRUE(Choose().empty());
}

TEST_F(ChooserTest, PlusKeepsTheMarksMadeAndAddsTheOthersInWalkOrder) {
  MakeTable(6);
  Keys({K_DOWN, K_DOWN, K_DOWN, K_SPACE, con::K_UP, con::K_UP, K_SPACE, '+', '+', K_ENTER});
  // Records 4 and 2 are marked first, the first '+' appends 1, 3, 5 and 6 in table order, and the
  // second '+' adds nothing because every record is already marked.
  EXPECT_EQ(Choose(), (std::vector<int>{4, 2, 1, 3, 5, 6}));
  EXPECT_TRUE(alerts.empty());
  // Without a start key the chooser starts on the current record.
  Table().GoTo(3);
  // Starting on record 3, '+' marks all records and '-' clears them, so only the 4 marked after
  // one down is left.
  Keys({'+', '-', K_DOWN, K_SPACE, K_ENTER});
  EXPECT_EQ(Choose(), (std::vector<int>{4}));
}

TEST_F(ChooserTest, PlusStopsAtTheLimitWithItsMessage) {
  // Both 4096 rows, exactly the limit, and 5000 rows give 4096 marks and the same message.
  for (int rows : {4096, 5000}) {
    // Closing the tables and deleting both files makes MakeTable build a new table of the given
    // size on each pass.
    xb::WorkAreas::Get().CloseAll();
    std::filesystem::remove(dir + "/T.DBF");
    std::filesystem::remove(dir + "/T.NTX");
    MakeTable(rows);
    alerts.clear();
    Keys({'+', K_ENTER});
    std::vector<int> marks = Choose();
    ASSERT_EQ(marks.size(), 4096u) << rows;
    EXPECT_EQ(marks.front(), 1);
    EXPECT_EQ(marks.back(), 4096);
    EXPECT_EQ(alerts, std::vector<std::string>{"Została przekroczona maksymalna liczba rekordów do zaznaczenia."});
  }
}

TEST_F(ChooserTest, APlusOverAScopeMarksOnlyItsRecords) {
  MakeTable(30);
  Keys({'+', K_ENTER});
  // The scope "K0001" (fifth element): records 10 to 19.
  std::vector<int> marks = Choose(Value::FromItems({Value(""), Value(""), Value(1), Value(1), Value("K0001")}));
  ASSERT_EQ(marks.size(), 10u);
  EXPECT_EQ(marks.front(), 10);
  EXPECT_EQ(marks.back(), 19);
}

TEST_F(ChooserTest, PresetMarksShowAtOnceAndComeBack) {
  MakeTable(5);
  xb::CallFunction("SETCHECK", {Value::FromItems({Value(4), Value(2)})});
  bool shown = false;
  // The check is given to the terminal before ENTER is queued, so it sees the screen the chooser
  // shows first, with records 2 and 4 already marked.
  term->Call([&] { shown = term->Contains("> K00002") && term->Contains("> K00004") && !term->Contains("> K00001"); });
  Keys({K_ENTER});
  EXPECT_EQ(Choose(), (std::vector<int>{4, 2}));
  EXPECT_TRUE(shown);
}

TEST_F(ChooserTest, AStartKeyThatIsNotFoundStartsAtTheFirstRecord) {
  MakeTable(5);
  Keys({K_SPACE, K_ENTER});
  // "X" matches no key, so the chooser starts on record 1, while "K00003" starts it on record 3.
  EXPECT_EQ(Choose(Value::FromItems({Value(""), Value("X"), Value(1)})), (std::vector<int>{1}));
  Keys({K_SPACE, K_ENTER});
  EXPECT_EQ(Choose(Value::FromItems({Value(""), Value("K00003"), Value(1)})), (std::vector<int>{3}));
}

TEST_F(ChooserTest, PolishLettersAreTypedAndUpperCasedUnderTheExclamationPicture) {
  // Codes whose index is the name: ż (190) typed finds "ŻUK".
  MakeTable(4, [](int i) {
    static const char* names[] = {"ALA", "ZENEK", "ŻUK", "ŹREBAK"};
    return xb::Cp852(names[i - 1]);
  });
  std::string search_row;
  term->Type("żu");
  term->Call([&] { search_row = term->Text(); });
  term->Keys({K_SPACE, K_ENTER});
  EXPECT_EQ(Choose(), (std::vector<int>{3}));
  EXPECT_NE(search_row.find("ŻU"), std::string::npos);
  // Ó (224), Ń (227) and ń (228) are letters too: they do not clear the
  // search, and a miss keeps the record.
  Keys({'Z', 224, K_SPACE, K_ENTER});
  EXPECT_EQ(Choose(), (std::vector<int>{2}));
  EXPECT_EQ(alerts, std::vector<std::string>{"Brak szukanej wartości."});
}

TEST_F(ChooserTest, ASinglePassTakesOneKeyAndIgnoresTypedCharacters) {
  MakeTable(5);
  struct Case {
    int key;
    std::vector<int> marks;
  } cases[] = {{K_SPACE, {2, 1}}, {'k', {2}}, {con::K_BS, {2}}, {K_DOWN, {2}}, {K_ESC, {}}};
  for (const Case& c : cases) {
    Table().GoTo(1);
    xb::CallFunction("SETCHECK", {Value::FromItems({Value(2)})});
    Keys({c.key});
    EXPECT_EQ(Choose(Value(), /*single=*/true), c.marks) << c.key;
    EXPECT_TRUE(alerts.empty()) << c.key;
  }
}

TEST_F(ChooserTest, MyListBoxPutsTheChosenRecordsValueIntoTheField) {
  MakeTable(5);
  Value var("K00002");
  Value get = xb::CallFunction("GETNEW", {Value(2), Value(2), Value(xb::MakeNativeBlock([&var](xb::Args& a) {
                                            if (a.Count() > 0) var = a[0];
                                            return var;
                                          })),
                                          Value("X")});
  Value columns = Value::FromItems({Col("Kod", "KOD")});
  Value value_block(xb::MakeNativeBlock([](xb::Args&) { return xb::CurrentTable().GetField(1); }));
  Value spec = Value::FromItems({Value(""), Value(""), Value(1), Value(), Value(1), value_block});
  Keys({K_DOWN, K_ENTER});
  xb::CallFunction("MYLISTBOX", {get, Value(), Value(), Value(), Value(), columns, spec});
  // Var starts as K00002, so the list starts on record 2, and one down moves it to record 3, whose
  // first field is a 20-character padded name.
  EXPECT_EQ(var.AsText(), "Nazwa 3             ");  // started on K00002, one down
}

}  // namespace
}  // namespace qor::testing
