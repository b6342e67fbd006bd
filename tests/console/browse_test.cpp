// The browse over an array (through a row index) and over a table-like data
// source reached only through the functions the table skipper calls by name.
#include "console/browse.h"

#include <gtest/gtest.h>

#include "console/console_fixture.h"
#include "console/get_test_util.h"
#include "console/keys.h"
#include "console/screen.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace xb::con {
namespace {

class BrowseTest : public ConsoleTest {
 protected:
  // 30 rows: {n, "Name n", n * 10}.
  void SetUp() override {
    ConsoleTest::SetUp();
    for (int i = 1; i <= 30; ++i) rows.push_back({i, "Name " + std::to_string(i), i * 10});
  }
  struct Row {
    int n;
    std::string name;
    int value;
  };
  TBColumnRef Col(std::string heading, std::function<Value(const Row&)> f) {
    auto idx = index;
    auto* data = &rows;
    return std::make_shared<TBColumn>(
        std::move(heading), Value(MakeNativeBlock([idx, data, f](Args&) { return f((*data)[*idx - 1]); })));
  }
  TBrowseRef MakeBrowse(int top, int left, int bottom, int right) {
    auto b = std::make_shared<TBrowse>(top, left, bottom, right);
    BrowseOverRows(*b, index, [this] { return static_cast<int>(rows.size()); });
    return b;
  }
  // Columns from..to of a screen row, as UTF-8.
  std::string Line(int row, int width = 80) const { return test::Utf8Prefix(term->Line(row), width); }
  static std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(' ') - b + 1);
  }
  void Keys(TBrowse& b, std::string_view script) {
    for (int k : test::ParseKeys(script)) {
      ASSERT_TRUE(ApplyBrowseKey(b, k));
      b.Stabilize();
    }
  }
  std::vector<Row> rows;
  std::shared_ptr<int> index = std::make_shared<int>(1);
};

TEST_F(BrowseTest, ArrayRowsHeadingsSeparatorsAndTheCurrentCell) {
  auto b = MakeBrowse(0, 0, 6, 29);
  b->head_sep = Cp852("─┼─");
  b->col_sep = Cp852(" │ ");
  b->AddColumn(Col("No", [](const Row& r) { return Value(r.n, 3, 0); }));
  b->AddColumn(Col("Name", [](const Row& r) { return Value(r.name); }));
  b->Stabilize();
  EXPECT_EQ(b->row_count(), 5);  // 7 rows less the heading and its rule
  // Columns 3 + 3 + 6 = 12 wide, centred in 30; numbers and their headings to the right.
  EXPECT_EQ(Line(0, 30), "          No │ Name           ");
  EXPECT_EQ(Line(1, 30), "         ────┼───────         ");
  EXPECT_EQ(Line(2, 30), "           1 │ Name 1         ");
  EXPECT_EQ(Line(6, 30), "           5 │ Name 5         ");
  // The current cell is drawn in the enhanced colour and holds the cursor.
  EXPECT_EQ(term->CellAt(2, 9).attr, EnhancedAttr());
  EXPECT_EQ(term->CellAt(2, 15).attr, StandardAttr());
  EXPECT_EQ(term->CaretRow(), 2);
  EXPECT_EQ(term->CaretCol(), 9);
  Keys(*b, "{Right}{Down}{Down}");
  EXPECT_EQ(b->row_pos(), 3);
  EXPECT_EQ(*index, 3);
  EXPECT_EQ(term->CellAt(4, 15).attr, EnhancedAttr());
  EXPECT_EQ(term->CellAt(2, 15).attr, StandardAttr());
}

TEST_F(BrowseTest, PagingScrollingAndTheEnds) {
  auto b = MakeBrowse(0, 0, 4, 19);
  b->AddColumn(Col("", [](const Row& r) { return Value(r.name); }));
  b->GetColumn(1)->width = 7;
  b->Stabilize();
  ASSERT_EQ(b->row_count(), 5);
  struct Step {
    const char* keys;
    int index, row_pos;
    const char* first_line;
    bool hit_top, hit_bottom;
  } steps[] = {
      {"{Up}", 1, 1, "Name 1", true, false},
      {"{Down}{Down}{Down}{Down}", 5, 5, "Name 1", false, false},
      {"{Down}", 6, 5, "Name 2", false, false},        // scrolls one row
      {"{PgDn}", 11, 5, "Name 7", false, false},       // a page on, same screen row
      {"{Up}{Up}{Up}{Up}{Up}", 6, 1, "Name 6", false, false},
      {"{PgUp}", 1, 1, "Name 1", false, false},        // only 5 above: first page
      {"{^PgDn}", 30, 5, "Name 26", false, false},
      {"{Down}", 30, 5, "Name 26", false, true},
      {"{Up}{PgDn}", 30, 5, "Name 26", false, false},  // short of a page: to the last row
      {"{^PgUp}", 1, 1, "Name 1", false, false},
  };
  for (const Step& s : steps) {
    Keys(*b, s.keys);
    EXPECT_EQ(*index, s.index) << s.keys;
    EXPECT_EQ(b->row_pos(), s.row_pos) << s.keys;
    EXPECT_EQ(Trim(Line(0, 20)), s.first_line) << s.keys;
    EXPECT_EQ(b->hit_top(), s.hit_top) << s.keys;
    EXPECT_EQ(b->hit_bottom(), s.hit_bottom) << s.keys;
  }
}

TEST_F(BrowseTest, FewerRowsThanTheWindowLeaveBlankLines) {
  rows.resize(3);
  auto b = MakeBrowse(0, 0, 5, 9);
  b->AddColumn(Col("", [](const Row& r) { return Value(r.name); }));
  b->Stabilize();
  Keys(*b, "{PgDn}");
  EXPECT_EQ(*index, 3);
  EXPECT_EQ(b->row_pos(), 3);
  EXPECT_EQ(Line(0, 10), "  Name 1  ");
  EXPECT_EQ(Line(3, 10), "          ");
  Keys(*b, "{PgDn}");
  EXPECT_TRUE(b->hit_bottom());
}

TEST_F(BrowseTest, FrozenColumnStaysWhilePanning) {
  auto b = MakeBrowse(0, 0, 3, 19);
  b->col_sep = "|";
  b->AddColumn(Col("No", [](const Row& r) { return Value(r.n, 2, 0); }));
  for (char c = 'A'; c <= 'F'; ++c)
    b->AddColumn(Col(std::string(5, c), [c](const Row& r) { return Value(std::string(1, c) + std::to_string(r.n)); }));
  b->SetFreeze(1);
  b->Stabilize();
  // 2 + 1 + 5 + 1 + 5 + 1 + 5 = 20 columns fit exactly.
  EXPECT_EQ(Line(0, 20), "No|AAAAA|BBBBB|CCCCC");
  EXPECT_EQ(b->left_visible(), 2);
  EXPECT_EQ(b->right_visible(), 4);
  Keys(*b, "{End}");
  EXPECT_EQ(b->col_pos(), 4);
  Keys(*b, "{Right}");  // past the right edge: pans one column
  EXPECT_EQ(Line(0, 20), "No|BBBBB|CCCCC|DDDDD");
  EXPECT_EQ(Line(1, 20), " 1|B1   |C1   |D1   ");
  Keys(*b, "{^End}");
  EXPECT_EQ(Line(0, 20), "No|DDDDD|EEEEE|FFFFF");
  EXPECT_EQ(b->col_pos(), 7);
  Keys(*b, "{Home}");  // leftmost visible: the frozen column
  EXPECT_EQ(b->col_pos(), 1);
  Keys(*b, "{^Left}");
  EXPECT_EQ(Line(0, 20), "No|CCCCC|DDDDD|EEEEE");
  Keys(*b, "{^Home}");
  EXPECT_EQ(Line(0, 20), "No|AAAAA|BBBBB|CCCCC");
  EXPECT_EQ(b->col_pos(), 1);
  // A column wider than the room left is cut at the browse's right edge.
  b->GetColumn(2)->width = 30;
  b->Configure();
  WriteAt(1, 20, "##", StandardAttr());
  b->Stabilize();
  EXPECT_EQ(Line(1, 22), " 1|A1               ##");
}

// A table stand-in: a record pointer with the end-of-file and beginning-of-file
// behaviour of a work area, reached by the browse only through functions by name.
struct FakeTable {
  int count = 0, recno = 1;
  bool eof = false, bof = false;
  void Skip(int n) {
    bof = eof = false;
    if (count == 0) {
      eof = bof = true;
      return;
    }
    recno += n;
    if (recno > count) {
      recno = count + 1;
      eof = true;
    }
    if (recno < 1) {
      recno = 1;
      bof = true;
    }
  }
};
FakeTable* g_table = nullptr;

// Puts back the functions a test replaced by name.
class SavedFunctions {
 public:
  explicit SavedFunctions(std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (const FunctionEntry* e = FindFunction(n)) saved_.emplace_back(n, e->fn);
  }
  ~SavedFunctions() {
    for (auto& [n, fn] : saved_) RegisterFunction(n, fn);
  }

 private:
  std::vector<std::pair<const char*, NativeFunction>> saved_;
};

TEST_F(BrowseTest, TableThroughTheSkipperFunctionsByName) {
  SavedFunctions keep({"DBSKIP", "DBGOTOP", "DBGOBOTTOM", "EOF", "BOF"});
  FakeTable t;
  t.count = 12;
  g_table = &t;
  RegisterFunction("DBSKIP", [](Args& a) {
    g_table->Skip(a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 1);
    return Value();
  });
  RegisterFunction("DBGOTOP", [](Args&) {
    g_table->recno = 1;
    g_table->eof = g_table->count == 0;
    return Value();
  });
  RegisterFunction("DBGOBOTTOM", [](Args&) {
    g_table->recno = std::max(g_table->count, 1);
    return Value();
  });
  RegisterFunction("EOF", [](Args&) { return Value(g_table->eof); });
  RegisterFunction("BOF", [](Args&) { return Value(g_table->bof); });

  Value v = CallFunction("TBROWSEDB", {Value(1), Value(0), Value(5), Value(9)});
  TBrowse* b = AsBrowse(v);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(v.TypeLetter(), 'O');
  Value col = CallFunction("TBCOLUMNNEW", {Value("Rec"), Value(MakeNativeBlock([](Args&) {
                                             return Value(g_table->recno, 4, 0);
                                           }))});
  ArgList add{col};
  Args aa = add.View();
  b->Send("ADDCOLUMN", aa);
  b->Stabilize();
  EXPECT_EQ(Line(1, 10), "    Rec   ");
  EXPECT_EQ(Line(2, 10), "      1   ");
  Keys(*b, "{^PgDn}");
  EXPECT_EQ(t.recno, 12);
  EXPECT_FALSE(t.eof);  // the skipper steps back from the end of the file
  EXPECT_EQ(Line(5, 10), "     12   ");
  Keys(*b, "{Down}");
  EXPECT_TRUE(b->hit_bottom());
  EXPECT_EQ(t.recno, 12);
  Keys(*b, "{^PgUp}{Up}");
  EXPECT_TRUE(b->hit_top());
  EXPECT_EQ(t.recno, 1);
  ArgList none;
  Args an = none.View();
  EXPECT_EQ(b->Send("ROWCOUNT", an).AsNumber(), 4);
  b->Send("PAGEDOWN", an);
  b->Send("FORCESTABLE", an);
  EXPECT_EQ(t.recno, 5);
  EXPECT_EQ(b->Send("ROWPOS", an).AsNumber(), 1);
  g_table = nullptr;
}

TEST_F(BrowseTest, FootingsAndTheirRule) {
  auto b = MakeBrowse(0, 0, 5, 11);
  b->foot_sep = "=";
  auto c = Col("Val", [](const Row& r) { return Value(r.value, 5, 0); });
  c->footing = "Sum;465";
  b->AddColumn(c);
  b->Stabilize();
  EXPECT_EQ(b->row_count(), 2);  // 6 rows less a heading, a rule and two footing lines
  EXPECT_EQ(Line(0, 12), "     Val    ");
  EXPECT_EQ(Line(1, 12), "      10    ");
  EXPECT_EQ(Line(3, 12), "   =====    ");
  EXPECT_EQ(Line(4, 12), "     Sum    ");
  EXPECT_EQ(Line(5, 12), "     465    ");
  // The data changing under the browse: rows that vanished leave blank lines.
  Keys(*b, "{Down}");
  rows.resize(1);
  *index = 1;
  b->RefreshAll();
  b->Stabilize();
  EXPECT_EQ(b->row_pos(), 1);
  EXPECT_EQ(Line(2, 12), "            ");
}

TEST_F(BrowseTest, HighlightOnRequestRefreshCurrentAndColourRect) {
  auto b = MakeBrowse(0, 0, 2, 9);
  b->SetColorSpec("W/N,N/W,R/N");
  b->auto_lite = false;
  b->AddColumn(Col("", [](const Row& r) { return Value(r.name); }));
  b->GetColumn(1)->width = 7;
  b->Stabilize();
  EXPECT_EQ(term->CellAt(0, 1).attr, StandardAttr());  // not highlighted by itself
  b->Hilite();
  EXPECT_EQ(term->CellAt(0, 1).attr, EnhancedAttr());
  b->DeHilite();
  EXPECT_EQ(term->CellAt(0, 1).attr, StandardAttr());
  // Only the current row is read again.
  rows[0].name = "First";
  rows[1].name = "Second";
  b->RefreshCurrent();
  b->Stabilize();
  EXPECT_EQ(Line(0, 10), " First    ");
  EXPECT_EQ(Line(1, 10), " Name 2   ");
  // A colour rectangle lasts until its rows are read again.
  b->ColorRect(2, 1, 3, 1, 3, 2);
  b->Stabilize();
  EXPECT_EQ(term->CellAt(1, 1).attr, MakeAttr(kRed, kBlack));
  b->RefreshAll();
  b->Stabilize();
  EXPECT_EQ(term->CellAt(1, 1).attr, StandardAttr());
  EXPECT_EQ(Line(1, 10), " Second   ");
}

TEST_F(BrowseTest, ColourBlockAndPicture) {
  auto b = MakeBrowse(0, 0, 2, 9);
  b->SetColorSpec("W/N,N/W,R/N");
  auto c = Col("", [](const Row& r) { return Value(r.value); });
  c->picture = "@Z 9,999";
  c->color_block = Value(MakeNativeBlock([](Args& a) {
    return a[0].AsNumber() > 10 ? Value::FromItems({Value(3), Value(2)}) : Value::FromItems({Value(1), Value(2)});
  }));
  b->AddColumn(c);
  b->Stabilize();
  EXPECT_EQ(Line(1, 10), "     20   ");
  EXPECT_EQ(term->CellAt(1, 6).attr, MakeAttr(kRed, kBlack));
  EXPECT_EQ(term->CellAt(0, 6).attr, EnhancedAttr());
}

}  // namespace
}  // namespace xb::con
