// Record loops by name: DBEVAL over its scopes (FOR, WHILE, NEXT, RECORD,
// REST) with SET DELETED, a filter and a controlling order hiding and
// ordering records; LOCATE and CONTINUE with FOUND(), in each area apart.
#include <gtest/gtest.h>

#include <set>

#include "dbf_test_util.h"
#include "xbase/dbf_table.h"
#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

using testing::RaisedCode;
using testing::SetDeletedScope;
using testing::TempDir;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return CallFunction(name, args); }

// A block of a condition text; NIL for nullptr.
Value Cond(const char* text) {
  if (!text) return Value();
  BlockRef b = CompileBlock(text);
  EXPECT_TRUE(b) << text;
  return Value(b);
}

// NAME C 3, N N 3 in <alias>.dbf, opened in a new area under alias.
void OpenTable(const TempDir& dir, const std::string& alias, const std::vector<std::string>& names,
               std::set<int> deleted) {
  testing::OpenNamesTable(dir, alias + ".dbf", alias, names, deleted);
}


// Eight records, N = record number, 2 and 5 deleted; an index on 999-N
// (records in reverse) is open but not controlling unless a case asks.
class RecordLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenTable(dir_, "T", {"a", "x", "b", "x", "x", "c", "x", "d"}, {2, 5});
    Call("DBCREATEINDEX", {Value(dir_ / "rev.ntx"), "999-N", Value(), false});
    Call("DBSETORDER", {0});
  }
  void TearDown() override { WorkAreas::Get().CloseAll(); }

  TempDir dir_;
};

TEST_F(RecordLoops, DbEvalScopes) {
  struct Case {
    const char* what;
    bool set_deleted;
    const char* filter;
    bool reversed;      // the index on 999-N controls
    uint32_t start;     // DBGOTO before the call
    const char* for_;
    const char* while_;
    Value next, record, rest;
    std::vector<uint32_t> want;
    uint32_t end;       // RECNO() after; 0: EOF
  } cases[] = {
      {"all, from the top", false, nullptr, false, 4, nullptr, nullptr, {}, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
      {"all, deleted hidden", true, nullptr, false, 4, nullptr, nullptr, {}, {}, {}, {1, 3, 4, 6, 7, 8}, 0},
      {"filter and deleted", true, "N != 3", false, 4, nullptr, nullptr, {}, {}, {}, {1, 4, 6, 7, 8}, 0},
      {"FOR alone from the top", true, nullptr, false, 7, "N % 2 == 0", nullptr, {}, {}, {}, {4, 6, 8}, 0},
      {"REST", true, nullptr, false, 4, nullptr, nullptr, {}, {}, Value(true), {4, 6, 7, 8}, 0},
      {"REST from a hidden record", true, nullptr, false, 5, nullptr, nullptr, {}, {}, Value(true), {6, 7, 8}, 0},
      {"NEXT counts visible records", true, nullptr, false, 4, nullptr, nullptr, Value(3), {}, {}, {4, 6, 7}, 8},
      {"NEXT past the end", true, nullptr, false, 7, nullptr, nullptr, Value(3), {}, {}, {7, 8}, 0},
      {"NEXT 0", true, nullptr, false, 4, nullptr, nullptr, Value(0), {}, {}, {}, 4},
      {"WHILE stops on its record", true, nullptr, false, 3, nullptr, "N < 7", {}, {}, {}, {3, 4, 6}, 7},
      {"WHILE with FOR", false, nullptr, false, 1, "N % 2 == 1", "N < 7", {}, {}, {}, {1, 3, 5}, 7},
      {"WHILE and NEXT, filter", false, "N != 4", false, 3, nullptr, ".T.", Value(2), {}, {}, {3, 5}, 6},
      {"RECORD, hidden or not", true, nullptr, false, 1, nullptr, nullptr, {}, Value(5), {}, {5}, 5},
      {"RECORD failing FOR", false, nullptr, false, 1, "N > 5", nullptr, {}, Value(5), {}, {}, 5},
      {"RECORD past the end", false, nullptr, false, 1, nullptr, nullptr, {}, Value(99), {}, {}, 0},
      {"order, all", true, nullptr, true, 3, nullptr, nullptr, {}, {}, {}, {8, 7, 6, 4, 3, 1}, 0},
      {"order, WHILE", true, nullptr, true, 7, nullptr, "N > 3", {}, {}, {}, {7, 6, 4}, 3},
      {"order, NEXT with filter", false, "N % 2 == 0", true, 4, nullptr, nullptr, Value(5), {}, {}, {4, 2}, 0},
  };
  WorkArea& w = CurrentTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDeletedScope del(c.set_deleted);
    if (c.filter)
      Call("DBSETFILTER", {Cond(c.filter), c.filter});
    else
      Call("DBCLEARFILTER");
    Call("DBSETORDER", {c.reversed ? 1 : 0});
    Call("DBGOTO", {Value(static_cast<int>(c.start))});
    std::vector<uint32_t> seen;
    Value block(MakeNativeBlock([&](Args&) {
      seen.push_back(CurrentTable().RecNo());
      return Value();
    }));
    Call("DBEVAL", {block, Cond(c.for_), Cond(c.while_), c.next, c.record, c.rest});
    EXPECT_EQ(seen, c.want);
    if (c.end)
      EXPECT_EQ(w.RecNo(), c.end);
    else
      EXPECT_TRUE(w.Eof()) << w.RecNo();
  }
}

// An index built with a scope holds the records DBEVAL visits with it (in
// natural order, nothing hidden): WHILE and NEXT start at the current record.
TEST_F(RecordLoops, IndexBuildScopesAsDbEval) {
  struct Case {
    uint32_t start;
    const char* while_;
    Value next, rest;
  } cases[] = {
      {3, "N < 7", {}, {}}, {4, nullptr, Value(3), {}}, {6, nullptr, {}, Value(true)}, {5, nullptr, {}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    Call("DBSETORDER", {0});
    Call("DBGOTO", {Value(static_cast<int>(c.start))});
    std::vector<uint32_t> evaluated;
    Value block(MakeNativeBlock([&](Args&) {
      evaluated.push_back(CurrentTable().RecNo());
      return Value();
    }));
    Call("DBEVAL", {block, Value(), Cond(c.while_), c.next, Value(), c.rest});
    Call("DBGOTO", {Value(static_cast<int>(c.start))});
    bool all = c.while_ == nullptr && c.next.IsNil() && c.rest.IsNil();
    Call("ORDCONDSET", {Value(), Value(), Value(all), Cond(c.while_), Value(), Value(), Value(), c.next, Value(), c.rest});
    Call("ORDCREATE", {Value(dir_ / ("s" + std::to_string(++n) + ".ntx")), Value(), "N"});
    std::vector<uint32_t> indexed;
    for (Call("DBGOTOP"); !Call("EOF").AsLogical(); Call("DBSKIP")) indexed.push_back(CurrentTable().RecNo());
    EXPECT_EQ(indexed, evaluated);
  }
}

TEST_F(RecordLoops, DbEvalBlocksRunInTheirAreaAndMayCloseIt) {
  // The blocks see the loop's area selected, whatever another block selected.
  TempDir other;
  OpenTable(other, "U", {"u"}, {});
  Call("DBSELECTAREA", {"T"});
  Call("DBGOTOP");
  std::vector<std::string> seen;
  Value block(MakeNativeBlock([&](Args&) {
    seen.push_back(CurrentTable().Alias());
    Call("DBSELECTAREA", {"U"});
    return Value();
  }));
  Call("DBEVAL", {block, Value(), Value(), Value(2)});
  EXPECT_EQ(seen, (std::vector<std::string>{"T", "T"}));
  EXPECT_EQ(CurrentTable().Alias(), "T");

  // A block that closes the area ends the loop; nothing is touched after.
  int calls = 0;
  Value closing(MakeNativeBlock([&](Args&) {
    if (++calls == 2) Call("DBCLOSEAREA");
    return Value();
  }));
  Call("DBEVAL", {closing});
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(Call("USED").AsLogical());
}

TEST_F(RecordLoops, DbEvalErrors) {
  EXPECT_EQ(RaisedCode([] { Call("DBEVAL", {Value(1)}); }), EG_ARG);
  Value nop(MakeNativeBlock([](Args&) { return Value(); }));
  EXPECT_EQ(RaisedCode([&] { Call("DBEVAL", {nop, Value("N > 1")}); }), EG_ARG);
  EXPECT_EQ(RaisedCode([] { Call("__DBLOCATE", {Value(), Value(3)}); }), EG_ARG);
  Call("DBSELECTAREA", {200});
  EXPECT_EQ(RaisedCode([&] { Call("DBEVAL", {nop}); }), EG_NOTABLE);
  EXPECT_EQ(RaisedCode([] { Call("__DBCONTINUE"); }), EG_NOTABLE);
}

// Each step: LOCATE (with its scope) or CONTINUE, and where it leaves the area.
struct Step {
  bool locate;
  uint32_t start;          // DBGOTO before a LOCATE; 0: stay
  const char* while_;
  Value next, record, rest;
  uint32_t found_at;       // 0: not found, at EOF
};

void RunSteps(const std::vector<Step>& steps) {
  WorkArea& w = CurrentTable();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    if (s.locate) {
      if (s.start) Call("DBGOTO", {Value(static_cast<int>(s.start))});
      Call("__DBLOCATE", {Cond("NAME = 'x'"), Cond(s.while_), s.next, s.record, s.rest});
    } else {
      Call("__DBCONTINUE");
    }
    EXPECT_EQ(Call("FOUND").AsLogical(), s.found_at != 0);
    if (s.found_at)
      EXPECT_EQ(w.RecNo(), s.found_at);
    else
      EXPECT_TRUE(w.Eof()) << w.RecNo();
  }
}

TEST_F(RecordLoops, LocateAndContinue) {
  SetDeletedScope del(true);  // "x" in records 2 (deleted), 4, 5 (deleted), 7
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"all, to the end",
       {{true, 8, nullptr, {}, {}, {}, 4}, {false, 0, nullptr, {}, {}, {}, 7}, {false, 0, nullptr, {}, {}, {}, 0},
        {false, 0, nullptr, {}, {}, {}, 0}}},
      {"WHILE ends the search",
       {{true, 3, "N < 7", {}, {}, {}, 4}, {false, 0, nullptr, {}, {}, {}, 0}}},
      {"NEXT is counted on through CONTINUE",
       {{true, 1, nullptr, Value(4), {}, {}, 4}, {false, 0, nullptr, {}, {}, {}, 0}}},
      {"NEXT wide enough",
       {{true, 1, nullptr, Value(5), {}, {}, 4}, {false, 0, nullptr, {}, {}, {}, 7}}},
      {"REST from past the matches", {{true, 8, nullptr, {}, {}, Value(true), 0}}},
      {"RECORD", {{true, 1, nullptr, {}, Value(7), {}, 7}, {false, 0, nullptr, {}, {}, {}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSteps(c.steps);
  }

  // CONTINUE goes on from wherever the pointer was moved to.
  Call("__DBLOCATE", {Cond("NAME = 'x'")});
  Call("DBGOTO", {6});
  Call("__DBCONTINUE");
  EXPECT_EQ(CurrentTable().RecNo(), 7u);
  // Any move clears FOUND().
  Call("DBSKIP", {0});
  EXPECT_FALSE(Call("FOUND").AsLogical());
}

TEST_F(RecordLoops, EachAreaKeepsItsOwnLocate) {
  TempDir other;
  OpenTable(other, "U", {"p", "q", "p", "q"}, {});
  Call("DBSELECTAREA", {"U"});
  Call("DBGOTOP");
  Call("__DBCONTINUE");  // nothing located here yet
  EXPECT_FALSE(Call("FOUND").AsLogical());
  EXPECT_EQ(CurrentTable().RecNo(), 1u);
  Call("__DBLOCATE", {Cond("NAME = 'q'")});
  Call("DBSELECTAREA", {"T"});
  Call("__DBLOCATE", {Cond("N > 6")});
  EXPECT_EQ(CurrentTable().RecNo(), 7u);

  Call("DBSELECTAREA", {"U"});
  EXPECT_TRUE(Call("FOUND").AsLogical());
  Call("__DBCONTINUE");
  EXPECT_EQ(CurrentTable().RecNo(), 4u);
  Call("DBSELECTAREA", {"T"});
  EXPECT_TRUE(Call("FOUND").AsLogical());
  Call("__DBCONTINUE");
  EXPECT_EQ(CurrentTable().RecNo(), 8u);
  Call("DBSELECTAREA", {"U"});
  Call("__DBCONTINUE");
  EXPECT_TRUE(CurrentTable().Eof());
  EXPECT_FALSE(Call("FOUND").AsLogical());
}

}  // namespace
}  // namespace xb
