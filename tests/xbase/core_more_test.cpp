/*
 * Tests, with GoogleTest, the code page 852 helpers, the memory-variable scopes and their by-name
 * functions, the error block, and the core functions reached through CallFunction. Variables use
 * QQ-prefixed names. Each memvar test opens PrivateScope objects, and the privates declared in a
 * scope end when that scope ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace xb {
namespace {

// Every byte in ascending weight, as other xBase programs order Polish texts
// (byte 0 first).
constexpr unsigned char kByWeight[256] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 164, 66, 67, 143, 68, 69, 168, 70, 71, 72, 73, 74, 75, 76, 157, 77, 78, 227, 79, 224, 80, 81, 82, 83, 151, 84, 85, 86, 87, 88, 89, 90, 141, 189, 91, 92, 93, 94, 95, 96, 97, 165, 98, 99, 134, 100, 101, 169, 102, 103, 104, 105, 106, 107, 108, 136, 109, 110, 228, 111, 162, 112, 113, 114, 115, 152, 116, 117, 118, 119, 120, 121, 122, 171, 190, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 135, 137, 138, 139, 140, 142, 144, 145, 146, 147, 148, 149, 150, 153, 154, 155, 156, 158, 159, 160, 161, 163, 166, 167, 170, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 225, 226, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255};

TEST(Cp852, AllByteWeightsFollowTheSharedOrder) {
  // Position w in the table is the weight expected for the byte stored there, so the loop checks
  // all 256 bytes, and on failure the message names the byte whose weight differs.
  for (int w = 0; w < 256; ++w) EXPECT_EQ(SortWeight(kByWeight[w]), w) << "byte " << int(kByWeight[w]);
  // Comparison uses the weights, not the bytes: a Polish capital sorts
  // between its base letter and the next one, before any lower-case letter.
  EXPECT_LT(CompareText(Cp852("Łza"), "Ma"), 0);
  // The first bytes decide here: Ł weighs more than L, so the rest of either string is never
  // compared.
  EXPECT_GT(CompareText(Cp852("Łza"), "Lz"), 0);
  EXPECT_LT(CompareText(Cp852("Ż"), "a"), 0);
  // A string that is a prefix of the other sorts first.
  EXPECT_LT(CompareText("abc", "abcd"), 0);
  EXPECT_EQ(CompareText(Cp852("żółw"), Cp852("żółw")), 0);
}

TEST(Cp852, CaseOfEveryPolishLetterAndNothingElse) {
  const std::string upper = Cp852("ABCDEFGHIJKLMNOPQRSTUVWXYZĄĆĘŁŃÓŚŹŻ");
  const std::string lower = Cp852("abcdefghijklmnopqrstuvwxyząćęłńóśźż");
  EXPECT_EQ(Upper(lower), upper);
  EXPECT_EQ(Lower(upper), lower);
  // Every byte outside the two alphabets must be no letter to IsAlphaByte and must come back
  // unchanged from UpperByte; the streamed value names the failing byte.
  for (int b = 0; b < 256; ++b) {
    auto c = static_cast<unsigned char>(b);
    bool letter = upper.find(static_cast<char>(c)) != std::string::npos ||
                  lower.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(IsAlphaByte(c), letter) << b;
    if (!letter) {
      EXPECT_EQ(UpperByte(c), c) << b;
    }
  }
  // The test expects a character outside code page 852 to come back from the round trip as a
  // question mark.
  EXPECT_EQ(ToUtf8(Cp852("€")), "?");  // no code page 852 byte for it
}

TEST(Memvar, ScopeOpenedFirstStillEndsOnTheOutermost) {
  // A routine scope that is the first ever opened must not leave later
  // top-level privates without a scope.
  { PrivateScope first; }
  DeclarePrivate("QQTOP") = Value(1);
  EXPECT_EQ(FindVar("QQTOP")->AsNumber(), 1);
  // ReleaseVar removes the variable outright, so FindVar then reports nullptr rather than a NIL
  // value.
  ReleaseVar("QQTOP");
  EXPECT_EQ(FindVar("QQTOP"), nullptr);
}

TEST(Memvar, ReleaseAllLikeTouchesOnlyTheCurrentRoutine) {
  PrivateScope outer;
  DeclarePrivate("QQA1") = Value(1);
  {
    PrivateScope inner;
    DeclarePrivate("QQA2") = Value(2);
    DeclarePrivate("QQB1") = Value(3);
    // With true, the pattern picks the names to release; with false, the names to keep. In both
    // cases only privates of the innermost scope are touched.
    CallFunction("__MVRELEASE", {Value("QQA*"), Value(true)});
    EXPECT_EQ(FindVar("QQA2"), nullptr);
    EXPECT_NE(FindVar("QQB1"), nullptr);
    EXPECT_EQ(FindVar("QQA1")->AsNumber(), 1);  // the caller's private stays
    CallFunction("__MVRELEASE", {Value("QQA*"), Value(false)});  // ALL EXCEPT
    EXPECT_EQ(FindVar("QQB1"), nullptr);
  }
  // Closing inner leaves the outer private as it was.
  EXPECT_EQ(FindVar("QQA1")->AsNumber(), 1);
}

TEST(Memvar, ByNameFunctions) {
  PrivateScope scope;
  // The names may come as plain strings or inside an array; here one of each is passed.
  CallFunction("__MVPUBLIC", {Value("QQPUB1"), Value::FromItems({Value("QQPUB2")})});
  EXPECT_TRUE(IsPublic("QQPUB1"));
  EXPECT_TRUE(IsPublic("QQPUB2"));
  EXPECT_FALSE(FindVar("QQPUB2")->AsLogical());  // publics start as .F.
  CallFunction("__MVPRIVATE", {Value("QQPRIV")});
  // The lower-case name still finds QQPRIV, so lookup ignores case.
  EXPECT_TRUE(CallFunction("__MVEXIST", {Value("qqpriv")}).AsLogical());
  // A private made by name holds NIL until it is assigned.
  EXPECT_TRUE(CallFunction("__MVGET", {Value("QQPRIV")}).IsNil());
  CallFunction("__MVPUT", {Value("QQPUB1"), Value(42)});
  EXPECT_EQ(CallFunction("__MVGET", {Value("QQPUB1")}).AsNumber(), 42);
  CallFunction("__MVPUT", {Value("QQNEWONE"), Value("x")});  // none visible: a private
  EXPECT_FALSE(IsPublic("QQNEWONE"));
  EXPECT_TRUE(CallFunction("__MVEXIST", {Value("QQNEWONE")}).AsLogical());
  // Several names may be released in one call.
  CallFunction("__MVXRELEASE", {Value("QQPUB1"), Value("QQPUB2")});
  EXPECT_FALSE(CallFunction("__MVEXIST", {Value("QQPUB1")}).AsLogical());
  // Reading an unknown name raises an error. Guard catches it, and its value holds the error
  // object with code EG_NOVAR.
  GuardResult g = Guard([] { return CallFunction("__MVGET", {Value("QQNOSUCH")}); });
  ASSERT_FALSE(g.ok);
  EXPECT_EQ(static_cast<ErrorObject*>(g.value.AsObject())->genCode, EG_NOVAR);
}

TEST(Errors, HandlerThatFailsItselfEndsInTheGuardNotTheStack) {
  // A handler whose own code raises an error would call itself without end.
  Value prev = SetErrorBlock(Value(MakeNativeBlock([](Args&) {
    return RaiseSubstitute(EG_ARG, 1, "handler fault", "+");
  })));
  GuardResult g = Guard([] { return RaiseSubstitute(EG_ZERODIV, 1340, "Zero divisor", "/"); });
  // The previous block is restored before the checks, so later tests run with it.
  SetErrorBlock(prev);
  EXPECT_FALSE(g.ok);
  // The guard ends with an error object, not a value from the failing handler.
  EXPECT_TRUE(g.value.IsObject());
}

TEST(Errors, CoreFunctionsByName) {
  // The frames stack in construction order, so inner is the current routine and level 1 is its
  // caller. A level deeper than the stack gives an empty name.
  CallFrame outer("MAIN", 10);
  CallFrame inner("LOGIN", 42);
  EXPECT_EQ(CallFunction("PROCNAME").AsText(), "LOGIN");
  EXPECT_EQ(CallFunction("PROCNAME", {Value(1)}).AsText(), "MAIN");
  EXPECT_EQ(CallFunction("PROCLINE", {Value(1)}).AsNumber(), 10);
  EXPECT_EQ(CallFunction("PROCNAME", {Value(5)}).AsText(), "");

  Value block(MakeNativeBlock([](Args&) { return Value(0); }));
  // Passing a block installs it and returns the block it replaces, which the test then puts back.
  Value before = CallFunction("ERRORBLOCK", {block});
  EXPECT_TRUE(CallFunction("ERRORBLOCK").ExactlyEquals(block));
  SetErrorBlock(before);  // ERRORBLOCK(NIL) would keep the block, as xBase does

  // Only the subsystem and the generic code are checked from these arguments.
  Value e = CallFunction("ERRORNEW", {Value("DBFNTX"), Value(EG_OPEN), Value(1001), Value("OPEN"), Value("Open error")});
  auto* obj = static_cast<ErrorObject*>(e.AsObject());
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->subSystem, "DBFNTX");
  EXPECT_EQ(obj->genCode, EG_OPEN);
  // BREAK carries its argument out of the guard, and ExactlyEquals shows it is the same error
  // object.
  GuardResult g = Guard([&] { return CallFunction("BREAK", {e}); });
  EXPECT_FALSE(g.ok);
  EXPECT_TRUE(g.value.ExactlyEquals(e));

  // The environment holds UTF-8 text, and GETENV must return it in code page 852. An unset name
  // gives empty text.
  setenv("QQ_CORE_TEST", "Zażółć", 1);
  EXPECT_EQ(CallFunction("GETENV", {Value("QQ_CORE_TEST")}).AsText(), Cp852("Zażółć"));
  EXPECT_EQ(CallFunction("GETENV", {Value("QQ_NOT_SET_ANYWHERE")}).AsText(), "");
  EXPECT_FALSE(CallFunction("VERSION").AsText().empty());
  EXPECT_GE(CallFunction("MEMORY", {Value(0)}).AsNumber(), 0);
}

}  // namespace
}  // namespace xb
