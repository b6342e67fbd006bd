/*
 * Tests the basics the other core tests build on: Polish text converted to code page 852 and back,
 * case mapping, and alphabetical comparison. It also covers private variables shadowing a public
 * and ending with their scope, calling a registered function by name with an argument passed by
 * reference, and the error block either substituting a value or breaking out to a Guard.
 */
#include <gtest/gtest.h>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/value.h"

namespace xb {
namespace {

TEST(Cp852, PolishLettersRoundTripAndCase) {
  std::string s = Cp852("Zażółć gęślą jaźń");
  EXPECT_EQ(ToUtf8(s), "Zażółć gęślą jaźń");
  EXPECT_EQ(ToUtf8(Upper(s)), "ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
  EXPECT_EQ(ToUtf8(Lower(Cp852("ĄĆĘŁŃÓŚŹŻ"))), "ąćęłńóśźż");
}

TEST(Cp852, OrderingFollowsPolishAlphabet) {
  // A Ą B ... Z Ź Ż, then lower case, each Polish letter after its base.
  const char* ordered[] = {"A", "Ą", "B", "Ł", "M", "Z", "Ź", "Ż", "a", "ą", "z", "ź", "ż"};
  // Each neighbouring pair must compare less, which checks the whole chain.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(CompareText(Cp852(ordered[i]), Cp852(ordered[i + 1])), 0) << ordered[i];
  EXPECT_LT(CompareText("Ab", "Ac"), 0);
  // Ą sorts after every word starting with A, whatever follows it.
  EXPECT_LT(CompareText("Ac", Cp852("Ąb")), 0);
}

TEST(Memvar, PrivatesShadowAndEndWithTheirScope) {
  DeclarePublic("QQPUB") = Value(1);
  {
    PrivateScope outer;
    DeclarePrivate("QQPUB") = Value(2);
    EXPECT_EQ(FindVar("qqpub")->AsNumber(), 2);
    {
      PrivateScope inner;
      EXPECT_EQ(FindVar("QQPUB")->AsNumber(), 2);  // the callee sees its caller's private
      AssignVar("QQNEW", Value("x"));             // undeclared: a private of this scope
      EXPECT_NE(FindVar("QQNEW"), nullptr);
    }
    // Ending inner released QQNEW.
    EXPECT_EQ(FindVar("QQNEW"), nullptr);
  }
  // With both scopes gone the public shows again, its value untouched by the shadowing private.
  EXPECT_EQ(FindVar("QQPUB")->AsNumber(), 1);
}

TEST(Functions, ByNameIgnoringCaseWithReferences) {
  // The function is registered in mixed case and called in upper case. Store(0) writes through the
  // reference that AddRef put in the first slot, so var changes, and Count is 2.
  RegisterFunction("UZhaslo", [](Args& a) {
    a.Store(0, Value("changed"));
    return Value(static_cast<int>(a.Count()));
  });
  Value var("before");
  ArgList list;
  list.AddRef(&var);
  list.Add(Value(5));
  Args args = list.View();
  EXPECT_EQ(CallFunction("UZHASLO", args).AsNumber(), 2);
  EXPECT_EQ(var.AsText(), "changed");
}

TEST(Errors, HandlerSubstitutesAndBreakReachesGuard) {
  Value prev = SetErrorBlock(Value(MakeNativeBlock([](Args& a) {
    auto* e = static_cast<ErrorObject*>(a[0].AsObject());
    if (e->genCode == EG_ZERODIV) return Value(0);
    throw BreakSignal{Value("left")};
  })));
  // The handler's return value stands in for the result of the failed operation.
  EXPECT_EQ(RaiseSubstitute(EG_ZERODIV, 1340, "Zero divisor", "/").AsNumber(), 0);
  // A BreakSignal thrown from the handler ends the guard with the signal's value.
  GuardResult g = Guard([] { return RaiseSubstitute(EG_ARG, 1081, "Argument error", "+"); });
  EXPECT_FALSE(g.ok);
  EXPECT_EQ(g.value.AsText(), "left");
  SetErrorBlock(prev);
  // With the previous block back, the guard ends with the error object itself.
  GuardResult u = Guard([] { return RaiseSubstitute(EG_ARG, 1081, "Argument error", "+"); });
  EXPECT_FALSE(u.ok);
  EXPECT_TRUE(u.value.IsObject());
}

}  // namespace
}  // namespace xb
