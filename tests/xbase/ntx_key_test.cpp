// Key bytes and their ordering.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/index_key.h"

namespace xb {
namespace {

// The bytes in ascending weight, as other programs order them (byte 0 first).
constexpr const char* kOrderedBytes =
    "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 "
    "36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 164 66 "
    "67 143 68 69 168 70 71 72 73 74 75 76 157 77 78 227 79 224 80 81 82 83 151 84 85 86 87 88 89 90 141 "
    "189 91 92 93 94 95 96 97 165 98 99 134 100 101 169 102 103 104 105 106 107 108 136 109 110 228 111 "
    "162 112 113 114 115 152 116 117 118 119 120 121 122 171 190 123 124 125 126 127 128 129 130 131 132 "
    "133 135 137 138 139 140 142 144 145 146 147 148 149 150 153 154 155 156 158 159 160 161 163 166 167 "
    "170 172 173 174 175 176 177 178 179 180 181 182 183 184 185 186 187 188 191 192 193 194 195 196 197 "
    "198 199 200 201 202 203 204 205 206 207 208 209 210 211 212 213 214 215 216 217 218 219 220 221 222 "
    "223 225 226 229 230 231 232 233 234 235 236 237 238 239 240 241 242 243 244 245 246 247 248 249 250 "
    "251 252 253 254 255";

// The weight table is rebuilt with byte 0 pushed first and then the 255 listed bytes, so the entry
// at position w must be the byte whose SortWeight is w. The size check catches a list with a byte
// missing or repeated.
TEST(IndexKey, EveryByteHasTheWeightOtherProgramsGiveIt) {
  std::vector<int> order = {0};
  std::istringstream in(kOrderedBytes);
  for (int b; in >> b;) order.push_back(b);
  ASSERT_EQ(order.size(), 256u);
  for (int w = 0; w < 256; ++w) EXPECT_EQ(SortWeight(static_cast<unsigned char>(order[w])), w) << "byte " << order[w];
  // Weighted bytes order by memcmp, and map back.
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  std::string w(256, '\0'), back(256, '\0');
  // Every one of the 256 bytes must come back unchanged after ToWeights and then FromWeights. That
  // means no two bytes share a weight, so weighted keys can be ordered by memcmp alone.
  ToWeights(all.data(), w.data(), 256);
  FromWeights(w.data(), back.data(), 256);
  EXPECT_EQ(back, all);
}

TEST(IndexKey, NumbersBecomeKeysThatSortInNumericOrder) {
  struct Case {
    double v;
    int width, dec;
    const char* key;
  } cases[] = {
      {9985.96, 12, 2, "000009985.96"},
      {-9999.18, 12, 2, ",,,,,####.+$"},
      {-5, 12, 2, ",,,,,,,,'.,,"},
      {0, 6, 0, "000000"},
      {-0.0, 6, 0, "000000"},
      {42, 6, 0, "000042"},
      {1234567, 6, 0, "******"},
      // Too wide with all its decimals: the asterisks, not fewer decimals.
      {99999999, 10, 3, "**********"},
      {-9999999, 10, 3, "**********"},
      {999999.5, 8, 2, "********"},
      {99999.5, 8, 2, "99999.50"},
      {0.125, 6, 2, "000.13"},
      {-0.125, 6, 2, ",,,.+)"},
  };
  // A negative number becomes key characters that sort below the digits, not a leading minus. A
  // value too wide with all its decimals becomes width asterisks: 99999.5 at 8,2 fits as
  // "99999.50", but 999999.5 needs nine characters and becomes eight asterisks.
  for (const auto& c : cases) EXPECT_EQ(NumberKey(c.v, c.width, c.dec), c.key) << c.v;

  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-99999.0, 99999.0);
  std::vector<double> values;
  // The values are rounded to cents so that NumberKey at 12,2 holds each one exactly. The added 0,
  // -0.01 and 0.01 test the keys on either side of the sign change.
  for (int i = 0; i < 2000; ++i) values.push_back(std::round(dist(rng) * 100) / 100);
  values.push_back(0);
  values.push_back(-0.01);
  values.push_back(0.01);
  std::sort(values.begin(), values.end());
  for (size_t i = 1; i < values.size(); ++i) {
    int c = CompareKeys(NumberKey(values[i - 1], 12, 2), NumberKey(values[i], 12, 2));
    // Equal values, which rounding can produce, must give equal keys. Every other neighbouring
    // pair must compare strictly ascending.
    if (values[i - 1] == values[i]) EXPECT_EQ(c, 0);
    else EXPECT_LT(c, 0) << values[i - 1] << " " << values[i];
  }
}

TEST(IndexKey, DatesLogicalsTextsAndDescend) {
  KeyShape date{KeyType::kDate, 8, 0}, logical{KeyType::kLogical, 1, 0}, text{KeyType::kText, 6, 0};
  EXPECT_EQ(KeyOfValue(Value::Date(DayFromDate(2024, 12, 13)), date), "20241213");
  EXPECT_EQ(KeyOfValue(Value::Date(0), date), "        ");
  EXPECT_EQ(KeyOfValue(Value(true), logical), "T");
  EXPECT_EQ(KeyOfValue(Value(false), logical), "F");
  // KeyOfValue pads text with blanks up to the shape's size and cuts it at that size.
  // SeekKeyOfValue keeps "AB" at its own length so that a seek can match on a prefix.
  EXPECT_EQ(KeyOfValue(Value("AB"), text), "AB    ");
  EXPECT_EQ(KeyOfValue(Value("ABCDEFGH"), text), "ABCDEF");
  EXPECT_EQ(SeekKeyOfValue(Value("AB"), text), "AB");
  // A number offered to a text shape gives an empty string rather than a converted key.
  EXPECT_EQ(KeyOfValue(Value(5), text), "");  // wrong type: no key

  // A descending empty date (eight 0xE0, which is a letter) sorts before dated keys.
  std::string empty = DescendText(DateKey(0)), dated = DescendText("20241213");
  EXPECT_EQ(empty, std::string(8, '\xE0'));
  EXPECT_LT(CompareKeys(empty, dated), 0);
  // DescendText reverses the order of dates, so the descended 2024 date sorts before the descended
  // 2023 one.
  EXPECT_LT(CompareKeys(DescendText("20241213"), DescendText("20231213")), 0);

  // Polish letters by the alphabet, not by byte; a seek matches on a prefix.
  EXPECT_LT(CompareKeys(Cp852("Łukasz"), Cp852("Marek")), 0);
  EXPECT_LT(CompareKeys(Cp852("Lech"), Cp852("Łukasz")), 0);
  // CompareSeek compares only as many bytes as the sought text has, so "Ko" counts as equal to
  // "Kowal" while "Kz" sorts after it.
  EXPECT_EQ(CompareSeek("Ko", "Kowal"), 0);
  EXPECT_LT(CompareSeek("Ko", "Lato "), 0);
  EXPECT_GT(CompareSeek("Kz", "Kowal"), 0);
}

TEST(IndexKey, ShapesFollowTheValue) {
  KeyShape s;
  // ShapeOfValue takes the size from the text length, the width and decimals from the number
  // itself, and 8 for a date. It returns false for a default-constructed Value.
  EXPECT_TRUE(ShapeOfValue(Value("ABC"), &s));
  EXPECT_EQ(s.size, 3);
  EXPECT_TRUE(ShapeOfValue(Value(12.5, 12, 2), &s));
  EXPECT_EQ(s.type, KeyType::kNumber);
  EXPECT_EQ(s.size, 12);
  EXPECT_EQ(s.decimals, 2);
  EXPECT_TRUE(ShapeOfValue(Value::Date(0), &s));
  EXPECT_EQ(s.size, 8);
  EXPECT_FALSE(ShapeOfValue(Value(), &s));
}

}  // namespace
}  // namespace xb
