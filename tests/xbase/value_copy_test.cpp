/*
 * Checks that copying and moving a Value keeps the source's kind, width, decimals, text and exact
 * value, whatever kind the target held before. A second test assigns a value an element of its own
 * array, where the array is released by that same assignment.
 */
#include <gtest/gtest.h>

#include "xbase/value.h"

namespace xb {
namespace {

// Copies and moves across every pair of kinds keep the value of the source.
TEST(ValueCopy, EveryKindOverEveryKind) {
  // A lambda so that each call builds fresh values and the two loops never share objects.
  auto kinds = [] {
    return std::vector<Value>{Value(),
                              Value(true),
                              Value(12.5, 6, 2),
                              Value::Date(2460000),
                              Value("a text longer than the small-string buffer"),
                              Value::Memo("memo"),
                              Value::FromItems({Value(1), Value("x")})};
  };
  for (const Value& from : kinds()) {
    for (const Value& start : kinds()) {
      Value copy = start;
      // The target first takes start's kind, so every change from one kind to another is
      // exercised.
      copy = from;
      EXPECT_TRUE(copy.ExactlyEquals(from)) << from.TypeLetter() << " over " << start.TypeLetter();
      EXPECT_EQ(copy.TypeLetter(), from.TypeLetter());
      EXPECT_EQ(copy.Width(), from.Width());
      EXPECT_EQ(copy.Decimals(), from.Decimals());
      EXPECT_EQ(copy.AsText(), from.AsText());
      // The move works on a copy, since from is still the expected value.
      Value source = from;
      Value moved = start;
      moved = std::move(source);
      EXPECT_TRUE(moved.ExactlyEquals(from)) << from.TypeLetter() << " moved over " << start.TypeLetter();
      Value constructed(std::move(moved));
      EXPECT_TRUE(constructed.ExactlyEquals(from));
    }
  }
  Value self("self");
  Value& alias = self;
  // Assigning through a reference to itself must leave the text intact.
  self = alias;
  EXPECT_EQ(self.AsText(), "self");
}

// A value assigned an element of the array it alone holds: the element is
// taken before the array goes.
TEST(ValueCopy, AssigningAnElementOfItsOwnArray) {
  for (bool move : {false, true}) {
    Value v = Value::FromItems({Value("an element text longer than sixteen bytes"), Value(2)});
    // element lives inside v's own array storage.
    Value& element = v.AsArray()->items[0];
    if (move) v = std::move(element);
    else v = element;
    EXPECT_EQ(v.AsText(), "an element text longer than sixteen bytes");
    Value w = Value::FromItems({Value::FromItems({Value(7)})});
    Value& inner = w.AsArray()->items[0];
    if (move) w = std::move(inner);
    else w = inner;
    ASSERT_TRUE(w.IsArray());
    // The array holds one element, so At(1) reaches it: At counts from one.
    EXPECT_EQ(w.At(1)->AsNumber(), 7);
  }
}

}  // namespace
}  // namespace xb
