/*
 * Tests conversion between six numbered rows of a twenty-column table, where row 2 (kCp852) is the
 * data's own encoding. CodePageChange maps each byte found in one row to the byte in the same
 * column of another row, and can report through an out-parameter how many bytes it added. The
 * overstrike row turns each character into three bytes. CodePageByte reads single cells, CPXCHANGE
 * makes the conversion callable by name with the count passed by reference, and CodePageStrip
 * takes the expansions out again.
 */
#include "util/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/iconv_text.h"
#include "xbase/functions.h"

namespace {

using plat::testing::Iconv;

// Each int is cast to char, so values above 0x7F become single raw bytes, not UTF-8 sequences.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

// The twenty characters of each row, as printed in the conversion table.
const std::string kRows[6] = {
    Bytes({0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0x9F, 0xBF, 0x97, 0x7C, 0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0x8F, 0xAF}),
    Bytes({0xA5, 0x86, 0xA9, 0x88, 0xE4, 0xA2, 0x98, 0xAB, 0xBE, 0xC4, 0xB3, 0xA4, 0x8F, 0xA8, 0x9D, 0xE3, 0xE0, 0x97, 0x8D, 0xBD}),
    Bytes({0x2C, 0x27, 0x2C, 0x2F, 0x27, 0x27, 0x27, 0x27, 0x27, 0xC4, 0xB3, 0x2C, 0x27, 0x2C, 0x2F, 0x27, 0x27, 0x27, 0x27, 0x27}),
    Bytes({0x61, 0x63, 0x65, 0x6C, 0x6E, 0x6F, 0x73, 0x7A, 0x7A, 0xC4, 0xB3, 0x41, 0x43, 0x45, 0x4C, 0x4E, 0x4F, 0x53, 0x5A, 0x5A}),
    Bytes({0xB1, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0xB6, 0xBC, 0xBF, 0xC4, 0xB3, 0xA1, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0xA6, 0xAC, 0xAF}),
    Bytes({0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2, 0x9E, 0xA6, 0xA7, 0xC4, 0xB3, 0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98, 0xA0, 0xA1}),
};

// Every cell of the table: the data's own row converted to each row.
TEST(CodePage, EveryCellFromCodePage852) {
  for (int to = 1; to <= 6; ++to) {
    // Starts at 99 rather than 0, so the zero expected for the plain rows proves the count was
    // written.
    size_t added = 99;
    std::string got = util::CodePageChange(kRows[1], util::kCp852, to, &added);
    // Overstrike output is column by column: the row-4 byte, a backspace, then the row-3 byte.
    // With 20 columns that gives 60 bytes, 40 more than went in.
    if (to == util::kOverstrike) {
      ASSERT_EQ(got.size(), 60u);
      EXPECT_EQ(added, 40u);
      for (int c = 0; c < 20; ++c) {
        EXPECT_EQ(got.substr(3 * c, 3), (std::string{kRows[3][c], '\b', kRows[2][c]})) << "column " << c + 1;
      }
    } else {
      EXPECT_EQ(got, kRows[to - 1]) << "row " << to;
      EXPECT_EQ(added, 0u);
    }
    // Rows and columns are 1-based here, while kRows and its strings are 0-based.
    for (int c = 1; c <= 20; ++c)
      EXPECT_EQ(util::CodePageByte(to, c), static_cast<unsigned char>(kRows[to - 1][c - 1])) << to << "," << c;
  }
}

// The rows of the real code pages agree with the system's iconv tables.
TEST(CodePage, RowsAgreeWithIconv) {
  EXPECT_EQ(Iconv("ąćęłńóśźż—|ĄĆĘŁŃÓŚŹŻ", "CP1250"), kRows[0]);
  EXPECT_EQ(Iconv("ąćęłńóśźż─│ĄĆĘŁŃÓŚŹŻ", "CP852"), kRows[1]);
  // The ISO input leaves out the two middle characters, so the expected row drops columns 10 and
  // 11 (indices 9 and 10).
  std::string iso = Iconv("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ", "ISO-8859-2");
  EXPECT_EQ(iso, kRows[4].substr(0, 9) + kRows[4].substr(11));
}

TEST(CodePage, BackToTheDataAndFirstColumnWins) {
  for (int from : {1, 5, 6}) {
    std::string back = util::CodePageChange(kRows[from - 1], from, util::kCp852);
    std::string want = kRows[1];
    if (from == 5) want[10] = '\x88';  // B3 is ł before it is the box line
    EXPECT_EQ(back, want) << "row " << from;
  }
  // Row 4 holds z and Z twice: they convert as ź and Ź. Row 3: ' is ć, , is ą.
  EXPECT_EQ(util::CodePageChange("zZ',/", util::kPlain, util::kCp852).substr(0, 2), Bytes({0xAB, 0x8D}));
  EXPECT_EQ(util::CodePageChange("',/", util::kOverstrike, util::kCp852), Bytes({0x86, 0xA5, 0x88}));
}

struct Case {
  std::string in;
  int from, to;
  std::string out;
  size_t added;
};

TEST(CodePage, Conversions) {
  const Case cases[] = {
      {Bytes({0xBE, 0xA2, 0x88, 0x77}), 2, 1, Bytes({0xBF, 0xF3, 0xB3, 0x77}), 0},
      {Bytes({0x88}), 2, 3, Bytes({0x6C, 0x08, 0x2F}), 2},
      {Bytes({0xC4, 0xB3}), 2, 3, Bytes({0xC4, 0x08, 0xC4, 0xB3, 0x08, 0xB3}), 4},
      {"|", 1, 2, Bytes({0xB3}), 0},
      {Bytes({0xB3}), 2, 5, Bytes({0xB3}), 0},
      {"Ab1 ;x", 2, 1, "Ab1 ;x", 0},
      {"Ab1 ;x", 2, 3, "Ab1 ;x", 0},
      {Bytes({0xA5}), 2, 0, Bytes({0xA5}), 0},
      {"", 2, 3, "", 0},
      // Rows outside the table convert nothing.
      {Bytes({0xA5}), 0, 1, Bytes({0xA5}), 0},
      {Bytes({0xA5}), 2, 7, Bytes({0xA5}), 0},
      {Bytes({0xA5}), -1, 1, Bytes({0xA5}), 0},
  };
  for (const Case& c : cases) {
    // Starts at 123, so even the cases that add nothing show that the reference argument is
    // overwritten.
    xb::Value added(123);
    xb::ArgList args{xb::Value(c.in), xb::Value(c.from), xb::Value(c.to)};
    args.AddRef(&added);
    xb::Args view = args.View();
    xb::Value got = xb::CallFunction("CPXCHANGE", view);
    EXPECT_EQ(got.AsText(), c.out) << c.from << "->" << c.to;
    EXPECT_EQ(added.AsNumber(), static_cast<double>(c.added));
  }
}

TEST(CodePage, StripUndoesOverstrike) {
  std::string over = util::CodePageChange(kRows[1], util::kCp852, util::kOverstrike);
  size_t removed = 0;
  // With the first flag set, each backspace pair is dropped: 60 bytes shrink to the 20 of row 4,
  // so 40 are removed.
  EXPECT_EQ(util::CodePageStrip(over, true, false, &removed), kRows[3]);
  EXPECT_EQ(removed, 40u);
  // With only the second flag set, just the escape byte and the letter after it go, which is 2
  // bytes. With both flags, the backspaces and the struck-over x go as well, which is 5 bytes.
  EXPECT_EQ(util::CodePageStrip("a\x1b" "Eb\bx\b", false, true, &removed), "ab\bx\b");
  EXPECT_EQ(removed, 2u);
  EXPECT_EQ(util::CodePageStrip("a\x1b" "Eb\bx\b", true, true, &removed), "ab");
  EXPECT_EQ(removed, 5u);
}

}  // namespace
