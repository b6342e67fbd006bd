// The collector of structures that hold themselves: what it frees, what it
// must leave alone (and intact), deep structures, automatic runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/gc.h"
#include "xbase/memvar.h"
#include "xbase/runtime.h"

namespace xb {
namespace {

Value Ev(const std::string& text) {
  CompileResult r = Compile(text);
  EXPECT_TRUE(r) << text << ": " << (r.error ? r.error->description : "");
  return r ? r.expr->Eval() : Value();
}

class Gc : public testing::Test {
 protected:
  void SetUp() override {
    gc::Collect();
    base_ = gc::LiveCount();
  }
  // Items alive beyond those alive when the test began.
  long Extra() const { return static_cast<long>(gc::LiveCount()) - static_cast<long>(base_); }

  PrivateScope scope_;
  size_t base_ = 0;
};

// An object of a C++ class that does not tell the collector what it holds.
struct Opaque : Object {
  Value held;
  std::string ClassName() const override { return "OPAQUE"; }
  Value Send(std::string_view, Args&) override { return held; }
};

// An object that wrongly reports the one value it holds twice.
struct TwiceReported : Object {
  Value held;
  std::string ClassName() const override { return "TWICE"; }
  Value Send(std::string_view, Args&) override { return held; }
  bool GcTrace(GcVisitor& v) const override {
    v(held);
    v(held);
    return true;
  }
};

TEST_F(Gc, CyclesLeftBehindAreFreedAndTheCountReturnsToTheBaseline) {
  struct Case {
    const char* what;
    const char* make;  // leaves the structure in A
  } cases[] = {
      {"array holding itself", "A := {}, AADD(A, A)"},
      {"two arrays holding each other", "A := {}, B := {A, 'x'}, AADD(A, B), B := NIL"},
      {"array, block, array", "A := EVAL({|x| x := {NIL}, x[1] := {|| x}, x})"},
      {"block kept in its own captured parameter", "A := EVAL({|x| x := {|| x}})"},
      {"block through an array in its parameter", "A := EVAL({|x, y| x := {}, y := {|| LEN(x)}, AADD(x, y), y})"},
      {"nested blocks up two frames", "A := EVAL({|x| EVAL({|y| x := {|| y}, y := {x}}), x})"},
      {"error object in its own cargo", "A := ERRORNEW(), A:cargo := A"},
      {"error object through its arguments", "A := ERRORNEW(), A:args := {1, {A}}"},
      {"two rings sharing an array", "A := {}, AADD(A, A), B := {A}, AADD(B, B), AADD(A, B), B := NIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      gc::AutoPause pause;
      Ev(c.make);
      Ev("A := NIL");
      EXPECT_GT(Extra(), 0) << "reference counting alone frees it";
    }
    EXPECT_GT(gc::Collect(), 0u);
    EXPECT_EQ(Extra(), 0);
  }
  EXPECT_EQ(Ev("GCCOLLECT()").AsNumber(), 0);
  Ev("A := {}, AADD(A, A), A := NIL");
  EXPECT_TRUE(Ev("HB_GCALL()").IsNil());
  EXPECT_EQ(Extra(), 0);
}

TEST_F(Gc, WhatIsReachableStaysWholeBesideGarbage) {
  {
    gc::AutoPause pause;
    // Kept: cycles inside, a block reaching it through its parameter, a row
    // also referred to by garbage.
    Ev("K := {1, 'two', {}}, AADD(K[3], K[3]), AADD(K, K), K[1] := EVAL({|x| x := K, {|| x}})");
    Ev("G := {K[3]}, AADD(G, G), G := NIL");
  }
  long kept = Extra();
  EXPECT_EQ(gc::Collect(), 1u);  // G only
  EXPECT_EQ(Extra(), kept - 1);
  EXPECT_EQ(Ev("LEN(K)").AsNumber(), 4);
  EXPECT_EQ(Ev("K[2]").AsText(), "two");
  EXPECT_TRUE(Ev("K[3][1] == K[3]").AsLogical());
  EXPECT_TRUE(Ev("K[4] == K").AsLogical());
  EXPECT_TRUE(Ev("EVAL(K[1]) == K").AsLogical());
  Ev("K := NIL");
  gc::Collect();
  EXPECT_EQ(Extra(), 0);
}

TEST_F(Gc, WhatCxxHoldsOrCannotShowStaysAlive) {
  gc::AutoPause pause;
  // A C++ reference to a member of a cycle keeps the whole cycle.
  ArrayRef held = Ev("A := {'x'}, AADD(A, {A}), A").AsArrayRef();
  Ev("A := NIL");
  // A native block's captures are not seen: the array it holds is taken as in use.
  Value arr = Value::FromItems({Value("kept")});
  Value blk(MakeNativeBlock([arr](Args&) { return arr; }));
  arr.AsArray()->items.push_back(blk);
  Array* native_arr = arr.AsArray();
  arr = Value();
  blk = Value();
  // An object that does not report what it holds, in a cycle through an array.
  auto op = std::make_shared<Opaque>();
  op->held = Value::FromItems({Value(ObjectRef(op)), Value("also kept")});
  Array* op_arr = op->held.AsArray();
  op.reset();

  EXPECT_EQ(gc::Collect(), 0u);
  ASSERT_EQ(held->items.size(), 2u);
  EXPECT_EQ(held->items[0].AsText(), "x");
  EXPECT_EQ(held->items[1].At(1)->AsArray(), held.get());
  EXPECT_EQ(native_arr->items[0].AsText(), "kept");
  EXPECT_EQ(EvalBlock(native_arr->items[1]).AsArray(), native_arr);
  EXPECT_EQ(op_arr->items[1].AsText(), "also kept");

  // A running block: its captured parameter holds the only reference to a cycle.
  EXPECT_EQ(Ev("EVAL({|x, y| x := {'in use'}, AADD(x, x), y := {|| x}, GCCOLLECT(), EVAL(y)[2][2][1]})").AsText(),
            "in use");
  EXPECT_EQ(gc::Collect(), 3u);  // that array, the block and its parameters, once the run is over
  // A block in a cycle that drops the last variable holding it while it runs.
  Ev("B := EVAL({|x| x := {|| B := NIL, GCCOLLECT(), LEN(x)}, x := {x, 'y'}, x[1]})");
  EXPECT_EQ(Ev("EVAL(B)").AsNumber(), 2);
  EXPECT_EQ(gc::Collect(), 3u);
  held = nullptr;
  EXPECT_EQ(gc::Collect(), 2u);  // the first cycle, once nothing holds it

  // The cycles the collector cannot see stay until broken by hand.
  EXPECT_EQ(Extra(), 4);
  {
    // Moved out first: dropping them frees the arrays they were in.
    std::vector<Value> a = std::move(native_arr->items), b = std::move(op_arr->items);
  }
  EXPECT_EQ(Extra(), 0);
}

TEST_F(Gc, AnOverReportingItemStopsTheCollectionFreeingNothing) {
  gc::AutoPause pause;
  auto bad = std::make_shared<TwiceReported>();
  bad->held = Value::FromItems({Value("intact")});
  Ev("A := {}, AADD(A, A), A := NIL");  // real garbage, left for the next good run
  EXPECT_EQ(gc::Collect(), 0u);
  EXPECT_EQ(bad->held.At(1)->AsText(), "intact");
  bad.reset();
  EXPECT_EQ(gc::Collect(), 1u);
  EXPECT_EQ(Extra(), 0);
}

// A chain of n arrays, each holding the next, the last holding the first.
Value Ring(int n) {
  Value first = Value::NewArray(1);
  Value cur = first;
  for (int i = 1; i < n; ++i) {
    Value next = Value::FromItems({Value(i)});
    cur.AsArray()->items.push_back(next);
    cur = next;
  }
  cur.AsArray()->items.push_back(first);
  return first;
}

TEST_F(Gc, DeepStructuresNeedNoDeepStack) {
  constexpr int kDepth = 300'000;
  gc::AutoPause pause;
  Value ring = Ring(kDepth);
  EXPECT_EQ(gc::Collect(), 0u);  // all reachable, marked to the bottom
  Value copy = ring.DeepCopy();  // the copy is a ring of its own
  EXPECT_EQ(Extra(), 2 * kDepth);
  Value* p = &copy;
  for (int i = 0; i < kDepth; ++i) p = &p->AsArray()->items.back();
  EXPECT_EQ(p->AsArray(), copy.AsArray());
  ring = Value();
  copy = Value();
  EXPECT_EQ(gc::Collect(), static_cast<size_t>(2 * kDepth));
  EXPECT_EQ(Extra(), 0);
}

TEST_F(Gc, DroppingADeepNestingNeedsNoDeepStack) {
  // Freed by reference counting alone: each array the only owner of the next.
  Value v = Value::NewArray(0);
  for (int i = 0; i < 1'000'000; ++i) v = Value::FromItems({v, Value("level")});
  EXPECT_EQ(Extra(), 1'000'001);
  v = Value();
  EXPECT_EQ(Extra(), 0);
  // A nested array someone else still holds stays whole.
  Value inner = Value::FromItems({Value("kept")});
  Value outer = Value::FromItems({Value::FromItems({inner}), inner});
  outer = Value();
  EXPECT_EQ(inner.At(1)->AsText(), "kept");
  EXPECT_EQ(Extra(), 1);
}

TEST_F(Gc, CopyOfAnArrayHoldingItselfHoldsTheCopy) {
  gc::AutoPause pause;
  Ev("A := {1, {2}}, AADD(A, A), AADD(A, A[2]), C := ACLONE(A)");
  EXPECT_TRUE(Ev("C[3] == C .AND. C[4] == C[2] .AND. !(C[2] == A[2]) .AND. C[2][1] == 2").AsLogical());
  Ev("A := C := NIL");
  gc::Collect();
  EXPECT_EQ(Extra(), 0);
}

TEST_F(Gc, RunsByItselfAsItemsPileUp) {
  size_t prev = gc::SetAutoMinimum(1000);
  size_t runs = gc::Runs();
  // Arrays freed again by reference counting start no collection.
  for (int i = 0; i < 50'000; ++i) Value::FromItems({Value(i), Value::NewArray(2)});
  EXPECT_EQ(gc::Runs(), runs);
  // Cycles do.
  size_t peak = 0;
  for (int i = 0; i < 30'000; ++i) {
    Value a = Value::NewArray(1);
    a.AsArray()->items[0] = a;
    peak = std::max(peak, gc::LiveCount());
  }
  EXPECT_GE(gc::Runs() - runs, 5u);
  // Never past the items alive after a run plus as many again (1000 at least).
  EXPECT_LE(peak - base_, std::max<size_t>(1000, base_) + 10);
  gc::SetAutoMinimum(0);  // off: cycles pile up until asked
  for (int i = 0; i < 5'000; ++i) {
    Value a = Value::NewArray(1);
    a.AsArray()->items[0] = a;
  }
  EXPECT_GE(Extra(), 5'000);
  gc::SetAutoMinimum(prev);
  gc::Collect();
  EXPECT_EQ(Extra(), 0);
}

TEST_F(Gc, TheEndOfARunFreesWhatHeldItself) {
  RunProgram([] {});
  gc::Collect();
  size_t after_empty_run = gc::LiveCount();
  gc::AutoPause pause;
  int code = RunProgram([] { Ev("P := {}, AADD(P, P), P := NIL"); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gc::LiveCount(), after_empty_run);
}

}  // namespace
}  // namespace xb
