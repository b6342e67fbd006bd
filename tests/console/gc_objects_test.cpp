// Browses, their columns and input fields that refer to themselves are freed
// by the collector, and one still in use keeps what it holds.
#include <gtest/gtest.h>

#include <string>

#include "console/browse.h"
#include "console/console_fixture.h"
#include "console/get.h"
#include "xbase/expr.h"
#include "xbase/gc.h"
#include "xbase/memvar.h"

namespace xb::con {
namespace {

// Compiles and evaluates one expression; a compile error is reported as a test failure with its
// description, and NIL is returned so the test goes on.
Value Ev(const std::string& text) {
  CompileResult r = Compile(text);
  EXPECT_TRUE(r) << text << ": " << (r.error ? r.error->description : "");
  return r ? r.expr->Eval() : Value();
}

// The private scope lives as long as each test, around the expressions that assign O and C.
class GcObjects : public ConsoleTest {
 protected:
  PrivateScope scope_;
};

TEST_F(GcObjects, BrowseColumnAndFieldCyclesAreFreed) {
  struct Case {
    const char* what;
    const char* make;  // leaves the structure in O
  } cases[] = {
      {"browse in its own cargo", "O := TBROWSENEW(0, 0, 5, 20), O:cargo := O"},
      {"column holding its browse", "O := TBROWSENEW(0, 0, 5, 20), C := TBCOLUMNNEW('x', {|| 1}), C:cargo := O, O:addColumn(C), C := NIL"},
      {"skip block that captured its browse", "O := TBROWSENEW(0, 0, 5, 20), O:skipBlock := EVAL({|b| {|n| b:rowPos, 0}}, O)"},
      {"field in an array in its cargo", "O := GETNEW(1, 1, {|x| 1}, 'O'), O:cargo := {O}"},
      {"field whose block captured it", "O := GETNEW(1, 1, {|x| 1}, 'O'), O:postBlock := EVAL({|g| {|| g:name == 'O'}}, O)"},
  };
  // Collecting first makes base count only what survives, so each case must bring the live count
  // back to exactly this number.
  gc::Collect();
  size_t base = gc::LiveCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // While paused, dropping O frees nothing, so a count above base shows the cycle is still
      // held only by itself.
      gc::AutoPause pause;
      Ev(c.make);
      Ev("O := NIL");
      EXPECT_GT(gc::LiveCount(), base);
    }
    // Once the pause ends, an explicit collection must find the cycle and free all of it.
    EXPECT_GT(gc::Collect(), 0u);
    EXPECT_EQ(gc::LiveCount(), base);
  }
}

// The browse, its column and the skip block refer to one another, and all stay reachable through
// O.
TEST_F(GcObjects, ABrowseInUseKeepsItsCycles) {
  gc::AutoPause pause;
  Ev("O := TBROWSENEW(0, 0, 5, 20), C := TBCOLUMNNEW('x', {|| 1}), C:cargo := {O, 'col'}, O:addColumn(C)");
  // The skip block reaches back through the browse's cargo to the column's cargo {O, 'col'}, so it
  // answers LEN of 2.
  Ev("O:cargo := O, O:skipBlock := EVAL({|b| {|n| LEN(b:cargo:getColumn(1):cargo)}}, O), C := NIL");
  // Nothing may be freed while O still holds the structure.
  EXPECT_EQ(gc::Collect(), 0u);
  EXPECT_EQ(Ev("O:getColumn(1):cargo[2]").AsText(), "col");
  EXPECT_EQ(Ev("EVAL(O:skipBlock, 1)").AsNumber(), 2);
  // With O gone, the whole structure is garbage for the next collection.
  Ev("O := NIL");
  EXPECT_GT(gc::Collect(), 0u);
}

}  // namespace
}  // namespace xb::con
