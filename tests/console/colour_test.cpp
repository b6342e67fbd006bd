/*
 * Checks the conversion between colour text and one-byte attributes, and the five-slot colour
 * strings built from them. It also checks how the console's colour setting decides the attributes
 * written to the screen, using the headless console so the written attributes can be read back.
 */
#include <gtest/gtest.h>

#include "console/colour.h"
#include "console/output.h"
#include "console/screen.h"
#include "console_fixture.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

using namespace xb::con;

TEST(ColourTest, PairsToAttributes) {
  struct Case {
    const char* text;
    // The low nibble is the foreground and the high nibble the background. In "W+/B", W is 7 and
    // the plus adds 8, giving F, while B puts 1 in the high nibble, so the result is 0x1F.
    int attr;  // -1: not a colour
  } cases[] = {
      {"W/N", 0x07},   {"w/n", 0x07},   {"W+/B", 0x1F},  {"N/W", 0x70},   {"N+/W*", 0xF8},
      {"B+/W*", 0xF9}, {"GR+/N", 0x0E}, {"BG/RB", 0x53}, {"GB/R", 0x43},  {"RB/BG", 0x35},
      {"N/BG*", 0xB0}, {"B/GR*", 0xE1}, {"W/B+", 0x1F},  {"+W/B", 0x1F},  {"7/0", 0x07},
      {"7+/0", 0x0F},  {"0/7", 0x70},   {"15/1", 0x1F},  {"14", 0x0E},    {"W", 0x07},
      {" W+ / B ", 0x1F}, {"I", 0x70},  {"X", 0x00},     {"U/N", 0x01},   {"Q/W", -1},
      {"16/0", -1},    {"W/B/R", -1},   {"", -1},
  };
  for (const auto& c : cases) {
    auto a = ParseColourPair(c.text);
    if (c.attr < 0) {
      EXPECT_FALSE(a.has_value()) << c.text;
    } else {
      ASSERT_TRUE(a.has_value()) << c.text;
      EXPECT_EQ(*a, c.attr) << c.text;
    }
  }
}

TEST(ColourTest, AttributesToLettersRoundTrip) {
  // Every byte value must print as text that parses back to the same byte.
  for (int a = 0; a < 256; ++a) {
    std::string t = ColourPairText(static_cast<Attr>(a));
    auto back = ParseColourPair(t);
    ASSERT_TRUE(back.has_value()) << t;
    EXPECT_EQ(*back, a) << t;
  }
  EXPECT_EQ(ColourPairText(0xF9), "B+/W*");
}

TEST(ColourTest, StringsReplaceOnlyTheSlotsTheyGive) {
  ColourSet s = ParseColourString("W+/B,N/W,N,N,N/W");
  EXPECT_EQ(ColourString(s), "W+/B,N/W,N/N,N/N,N/W");
  ColourSet t = ParseColourString(",GR+/R,,,B/W", s);   // empty slots keep their value
  EXPECT_EQ(ColourString(t), "W+/B,GR+/R,N/N,N/N,B/W");
  ColourSet u = ParseColourString("bad,W/R", t);         // an invalid pair keeps its slot
  EXPECT_EQ(ColourString(u), "W+/B,W/R,N/N,N/N,B/W");
  // The second argument picks the enhanced slot, so "W+/N" gives 0x0F.
  EXPECT_EQ(AttrOfColourString("N/W*, W+/N", kEnhanced), 0x0F);
}

class ColourConsoleTest : public ConsoleTest {};

TEST_F(ColourConsoleTest, SetColourFollowsTheSettingAndColoursOutput) {
  // SetColour returns the colour string in force before the call.
  EXPECT_EQ(SetColour("W+/B,GR+/R"), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(xb::GetSetting(xb::_SET_COLOR).AsText(), "W+/B,GR+/R,N/N,N/N,N/W");
  DispOut("a");
  ColourSelect(kEnhanced);
  DispOut("b");
  ColourSelect(kStandard);
  Say(0, 2, xb::Value("c"), {}, "N/W*");
  // Each cell's attribute is two hex digits: "a" in standard W+/B (1F), "b" in enhanced GR+/R
  // (4E), and "c" at column 2 in the given N/W* (F0).
  EXPECT_EQ(term->AttrLine(0).substr(0, 6), "1F4EF0");

  // SET(_SET_COLOR, ...) is the same setting.
  xb::SetSetting(xb::_SET_COLOR, xb::Value("R/G"));
  // R is 4 in the foreground and G is 2 in the background, giving 0x24.
  EXPECT_EQ(StandardAttr(), 0x24);
  EXPECT_EQ(xb::CallFunction("SETCOLOR").AsText(), "R/G,GR+/R,N/N,N/N,N/W");
}

TEST_F(ColourConsoleTest, BlinkOffByDefault) {
  EXPECT_FALSE(Blink());
  EXPECT_FALSE(xb::CallFunction("SETBLINK", {xb::Value(true)}).AsLogical());
  EXPECT_TRUE(Blink());
}
