/*
 * Exercises the array builtins through Call: creating, growing, shrinking, copying and cloning,
 * ASCAN's matching under SET EXACT and with a block, ASORT's default order and custom blocks,
 * AEVAL over a shrinking array, and the errors for wrong arguments. Arrays are built with Arr and
 * flattened by Show to one comma-joined text, so each assertion compares a single string. Blocks
 * are native lambdas wrapped by Block, and several capture locals by reference to count calls or
 * collect arguments.
 */
#include <string>
#include <vector>

#include "builtins_helpers.h"

namespace xb {
namespace {

using testing::Call;
using testing::ErrorCatcher;
using testing::SettingGuard;

Value Arr(std::vector<Value> items) { return Value::FromItems(std::move(items)); }

// The elements as one text, for compact assertions: numbers, texts, U for NIL.
std::string Show(const Value& a) {
  std::string s;
  for (const Value& v : a.AsArray()->items) {
    if (!s.empty()) s += ',';
    // The cast truncates toward zero, so 2.7 would show as 2.
    if (v.IsNumber()) s += std::to_string(static_cast<long long>(v.AsNumber()));
    else if (v.IsText()) s += v.AsText();
    else if (v.IsLogical()) s += v.AsLogical() ? "T" : "F";
    else s += v.TypeLetter();
  }
  return s;
}

Value Block(std::function<Value(Args&)> fn) { return Value(MakeNativeBlock(std::move(fn))); }

TEST(ArrayBuiltins, BuildingAndChanging) {
  Value a = Call("ARRAY", {2, 3});
  ASSERT_TRUE(a.IsArray());
  EXPECT_EQ(a.Len(), 2u);
  EXPECT_EQ(a.At(2)->Len(), 3u);
  EXPECT_NE(a.At(1)->AsArray(), a.At(2)->AsArray());  // each row its own array
  EXPECT_EQ(Call("ARRAY", {0}).Len(), 0u);

  Value b = Arr({1, 2, 3});
  // AADD returns the added value, and b itself grows because the argument shares b's array.
  EXPECT_EQ(Call("AADD", {b, 4}).AsNumber(), 4);
  EXPECT_EQ(Show(b), "1,2,3,4");
  // ADEL drops element 2 and pads the end with NIL, keeping length 4: 1,2,3,4 becomes 1,3,4,U.
  Call("ADEL", {b, 2});
  EXPECT_EQ(Show(b), "1,3,4,U");
  // AINS opens a NIL at position 1 and pushes the last element off: 1,3,4,U becomes U,1,3,4.
  Call("AINS", {b, 1});
  EXPECT_EQ(Show(b), "U,1,3,4");
  Call("ADEL", {b, 9});  // out of range: unchanged
  EXPECT_EQ(Show(b), "U,1,3,4");
  // Truncates to two elements; the next call regrows to three with a NIL tail.
  Call("ASIZE", {b, 2});
  EXPECT_EQ(Show(b), "U,1");
  Call("ASIZE", {b, 3});
  EXPECT_EQ(Show(b), "U,1,U");
  // Fills from position 2 to the end: U,1,U becomes U,7,7.
  Call("AFILL", {b, 7, 2});
  EXPECT_EQ(Show(b), "U,7,7");
  EXPECT_EQ(Call("ATAIL", {b}).AsNumber(), 7);
  EXPECT_TRUE(Call("ATAIL", {Arr({})}).IsNil());

  Value src = Arr({1, 2, 3, 4}), dst = Arr({9, 9, 9});
  // Up to 5 elements from src position 2 go to dst from position 2, but dst has room for two only,
  // so it receives 2 and 3.
  Call("ACOPY", {src, dst, 2, 5, 2});
  EXPECT_EQ(Show(dst), "9,2,3");

  Value nested = Arr({Arr({1}), 2});
  Value clone = Call("ACLONE", {nested});
  clone.At(1)->AsArray()->items[0] = Value(5);
  EXPECT_EQ(nested.At(1)->At(1)->AsNumber(), 1);  // a deep copy
}

TEST(ArrayBuiltins, AscanComparesAsEqualsDoes) {
  Value a = Arr({"Kowalski", "Nowak", Value(5), "Nowakowski", Value::Date(100)});
  {
    // With EXACT off, a text matches an element that begins with it.
    SettingGuard exact(_SET_EXACT, Value(false));
    EXPECT_EQ(Call("ASCAN", {a, "Nowak"}).AsNumber(), 2);
    EXPECT_EQ(Call("ASCAN", {a, "Now"}).AsNumber(), 2);        // a prefix matches
    EXPECT_EQ(Call("ASCAN", {a, "Nowak", 3}).AsNumber(), 4);   // from a start
    // Start 3 and count 1 look at element 3 alone, the number 5.
    EXPECT_EQ(Call("ASCAN", {a, "Nowak", 3, 1}).AsNumber(), 0);  // within a count
    EXPECT_EQ(Call("ASCAN", {a, "Nowakx"}).AsNumber(), 0);
    EXPECT_EQ(Call("ASCAN", {a, 5}).AsNumber(), 3);
    EXPECT_EQ(Call("ASCAN", {a, "5"}).AsNumber(), 0);          // no match across types
    EXPECT_EQ(Call("ASCAN", {a, Value::Date(100)}).AsNumber(), 5);
  }
  {
    SettingGuard exact(_SET_EXACT, Value(true));
    EXPECT_EQ(Call("ASCAN", {a, "Now"}).AsNumber(), 0);
    EXPECT_EQ(Call("ASCAN", {a, "Nowak  "}).AsNumber(), 2);    // trailing blanks ignored
  }
  Value seen = Arr({});
  // ASCAN passes each element and its index to the block and stops at the first true; the number
  // at index 3 is the first, so three calls are made.
  EXPECT_EQ(Call("ASCAN", {a, Block([&](Args& x) {
                             seen.AsArray()->items.push_back(x[1]);
                             return Value(x[0].IsNumber());
                           })})
                .AsNumber(),
            3);
  EXPECT_EQ(Show(seen), "1,2,3");  // the block gets the index too
  // NIL in place of an array gives 0.
  EXPECT_EQ(Call("ASCAN", {Value(), 1}).AsNumber(), 0);
}

TEST(ArrayBuiltins, AsortOrdersByTypeThenValueAndTakesABlock) {
  Value a = Arr({"b", Value(3), Cp852("ą"), "a", Value(1), Value(true), Value(false), "B"});
  // Default order puts numbers first, then texts with capitals before lowercase, then false before
  // true.
  Call("ASORT", {a});
  EXPECT_EQ(ToUtf8(Show(a)), "1,3,B,a,ą,b,F,T");  // Polish letters after their base letter

  Value part = Arr({5, 4, 3, 2, 1});
  // Start 2 and count 3 sort only positions 2 to 4: 4,3,2 becomes 2,3,4, while 5 and 1 stay put.
  Call("ASORT", {part, 2, 3});
  EXPECT_EQ(Show(part), "5,2,3,4,1");

  Value desc = Arr({3, 1, 2, 5, 4});
  // The block answers whether its first argument goes first, so > sorts descending.
  Call("ASORT", {desc, Value(), Value(), Block([](Args& x) { return Value(x[0].AsNumber() > x[1].AsNumber()); })});
  EXPECT_EQ(Show(desc), "5,4,3,2,1");

  // A block that answers nonsense, or resizes the array, cannot break out of bounds.
  std::vector<Value> many;
  // (i*37)%101 gives 200 values from 0 to 100, with repeats.
  for (int i = 0; i < 200; ++i) many.push_back(Value((i * 37) % 101));
  Value wild = Arr(many);
  int calls = 0;
  // Every third call answers true whatever the arguments, an inconsistent order; only the length
  // is checked afterwards.
  Call("ASORT", {wild, Value(), Value(), Block([&](Args&) { return Value(++calls % 3 == 0); })});
  EXPECT_EQ(wild.Len(), 200u);
  Value shrinking = Arr(many);
  Call("ASORT", {shrinking, Value(), Value(), Block([&](Args& x) {
                   // The array shrinks to 10 in the middle of the sort, which must then keep to
                   // the current size.
                   Call("ASIZE", {shrinking, 10});
                   return Value(x[0].AsNumber() < x[1].AsNumber());
                 })});
  EXPECT_EQ(shrinking.Len(), 10u);
}

TEST(ArrayBuiltins, AevalSurvivesABlockThatShrinksTheArray) {
  Value a = Arr({1, 2, 3, 4});
  long long sum = 0;
  // The first call shrinks a to 2, so only elements 1 and 2 are visited: 1*10+1 plus 2*10+2.
  Call("AEVAL", {a, Block([&](Args& x) {
                   sum += static_cast<long long>(x[0].AsNumber() * 10 + x[1].AsNumber());
                   Call("ASIZE", {a, 2});
                   return Value();
                 })});
  EXPECT_EQ(sum, 11 + 22);
}

TEST(ArrayBuiltins, WrongArguments) {
  ErrorCatcher err;
  Call("AADD", {Value(1), 2});
  EXPECT_EQ(err.gen_code, EG_ARG);
  EXPECT_EQ(err.operation, "AADD");
  Call("ARRAY", {-1});
  EXPECT_EQ(err.gen_code, EG_BOUND);
  // Cleared so the next check cannot pass on the previous EG_BOUND.
  err.gen_code = 0;
  Call("ARRAY", {1e9, 1e9});
  EXPECT_EQ(err.gen_code, EG_BOUND);
  err.gen_code = 0;
  Call("ARRAY", {1e15, 1e15, 1e15});  // the product must not overflow on the way
  EXPECT_EQ(err.gen_code, EG_BOUND);
  // The second argument is no block; only the operation name is checked.
  Call("AEVAL", {Arr({}), 5});
  EXPECT_EQ(err.operation, "AEVAL");
  // Counted before two calls that must raise nothing.
  int before = err.count;
  EXPECT_TRUE(Call("ACLONE", {Value(5)}).IsNil());
  EXPECT_TRUE(Call("ASORT", {Value()}).IsNil());
  EXPECT_EQ(err.count, before);  // these answer NIL quietly
}

}  // namespace
}  // namespace xb
