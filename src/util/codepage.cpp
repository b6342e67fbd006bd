/*
 * Converts the Polish letters and the two box-line bytes of a text from one row of a fixed byte
 * table to another, and drops backspace or escape sequences from a text. A per-row index, built
 * once, maps every byte to its column. CodePageChange therefore looks each source byte up once and
 * writes the target row's byte for that column. Converting to the overstrike row turns each hit
 * into three bytes, which CodePageStrip with backspace set cuts back to the first. CPXCHANGE and
 * CPXSTRIP expose both by name and store the byte count in their fourth argument.
 */
#include "util/codepage.h"

#include <array>

#include "xbase/functions.h"

namespace util {
namespace {

using Row = std::array<unsigned char, kCodePageColumns>;

// Columns: ą ć ę ł ń ó ś ź ż, horizontal line, vertical line, Ą Ć Ę Ł Ń Ó Ś Ź Ż.
constexpr std::array<Row, kCodePageRows> kTable{{
    {0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0x9F, 0xBF, 0x97, 0x7C,
     0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0x8F, 0xAF},  // Windows-1250
    {0xA5, 0x86, 0xA9, 0x88, 0xE4, 0xA2, 0x98, 0xAB, 0xBE, 0xC4, 0xB3,
     0xA4, 0x8F, 0xA8, 0x9D, 0xE3, 0xE0, 0x97, 0x8D, 0xBD},  // code page 852
    {0x2C, 0x27, 0x2C, 0x2F, 0x27, 0x27, 0x27, 0x27, 0x27, 0xC4, 0xB3,
     0x2C, 0x27, 0x2C, 0x2F, 0x27, 0x27, 0x27, 0x27, 0x27},  // accent marks
    {0x61, 0x63, 0x65, 0x6C, 0x6E, 0x6F, 0x73, 0x7A, 0x7A, 0xC4, 0xB3,
     0x41, 0x43, 0x45, 0x4C, 0x4E, 0x4F, 0x53, 0x5A, 0x5A},  // plain letters
    {0xB1, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0xB6, 0xBC, 0xBF, 0xC4, 0xB3,
     0xA1, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0xA6, 0xAC, 0xAF},  // ISO-8859-2
    {0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2, 0x9E, 0xA6, 0xA7, 0xC4, 0xB3,
     0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98, 0xA0, 0xA1},  // Mazovia
}};

constexpr unsigned char kBackspace = 8;
constexpr unsigned char kEscape = 27;
constexpr int kNotInRow = -1;

// For each source row, the column of every byte (its first column), or -1.
struct ColumnIndex {
  // Indexed [source row - 1][byte]; a signed char holds columns 0..19 or -1.
  std::array<std::array<signed char, 256>, kCodePageRows> column{};
  ColumnIndex() {
    for (int r = 0; r < kCodePageRows; ++r) {
      column[r].fill(kNotInRow);
      // Filling from the last column down lets the lowest column win where a row repeats a byte,
      // as the accent and plain-letter rows do.
      for (int c = kCodePageColumns - 1; c >= 0; --c) column[r][kTable[r][c]] = static_cast<signed char>(c);
    }
  }
};

const ColumnIndex& Index() {
  static const ColumnIndex index;
  return index;
}

// Rows are 1-based as in CodePageRow; 0 and anything above 6 are refused.
bool ValidRow(int row) noexcept { return row >= 1 && row <= kCodePageRows; }

}  // namespace

unsigned char CodePageByte(int row, int column) noexcept {
  if (!ValidRow(row) || column < 1 || column > kCodePageColumns) return 0;
  return kTable[row - 1][column - 1];
}

std::string CodePageChange(std::string_view text, int from, int to, size_t* added) {
  if (added) *added = 0;
  if (text.empty() || to == kNoConversion || !ValidRow(from) || !ValidRow(to)) return std::string(text);
  const auto& col = Index().column[from - 1];
  const Row& target = kTable[to - 1];
  // Any other target keeps the length: each byte found in the source row is replaced in place, and
  // *added stays 0. Bytes are looked up in the original text only, so no byte is converted twice.
  if (to != kOverstrike) {
    std::string out(text);
    for (char& ch : out) {
      int c = col[static_cast<unsigned char>(ch)];
      if (c != kNotInRow) ch = static_cast<char>(target[c]);
    }
    return out;
  }
  // Hits are counted first so the output is sized exactly: 5 bytes with 2 hits give 9 bytes and
  // *added 4.
  size_t found = 0;
  for (char ch : text) found += col[static_cast<unsigned char>(ch)] != kNotInRow;
  std::string out;
  out.resize(text.size() + 2 * found);
  const Row& plain = kTable[kPlain - 1];
  size_t o = 0;
  for (char ch : text) {
    int c = col[static_cast<unsigned char>(ch)];
    if (c == kNotInRow) {
      out[o++] = ch;
    } else {
      out[o++] = static_cast<char>(plain[c]);
      out[o++] = static_cast<char>(kBackspace);
      out[o++] = static_cast<char>(target[c]);
    }
  }
  if (added) *added = 2 * found;
  return out;
}

std::string CodePageStrip(std::string_view text, bool backspace, bool escape, size_t* removed) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if ((backspace && b == kBackspace) || (escape && b == kEscape)) {
      // A marker as the last byte simply ends the loop, and a marker right after another is taken
      // as its following byte.
      ++i;  // the byte after it goes too
      continue;
    }
    out += text[i];
  }
  if (removed) *removed = text.size() - out.size();
  return out;
}

namespace {

int RowArg(const xb::Value& v) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : 0; }

// CPXCHANGE(cText, nFrom, nTo, @nAdded)
xb::Value CPXCHANGE(xb::Args& a) {
  size_t added = 0;
  // A non-text cText comes back as it is, and 0 is still stored into the fourth argument.
  xb::Value result = a[0].IsText() ? xb::Value(CodePageChange(a[0].AsText(), RowArg(a[1]), RowArg(a[2]), &added)) : a[0];
  a.Store(3, xb::Value(static_cast<double>(added), 0, 0));
  return result;
}

// CPXSTRIP(cText, lBackspace, lEscape, @nRemoved)
xb::Value CPXSTRIP(xb::Args& a) {
  size_t removed = 0;
  xb::Value result = a[0].IsText() ? xb::Value(CodePageStrip(a[0].AsText(), a[1].AsLogical(), a[2].AsLogical(), &removed)) : a[0];
  a.Store(3, xb::Value(static_cast<double>(removed), 0, 0));
  return result;
}

const xb::FunctionRegistrar kRegistrar({{"CPXCHANGE", CPXCHANGE}, {"CPXSTRIP", CPXSTRIP}}, /*system=*/true);

}  // namespace
}  // namespace util
