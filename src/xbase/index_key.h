// Index keys in one place: how a value becomes the key bytes an NTX file
// stores, and how those bytes order.
//
// Text keys are the code page 852 bytes of the value, padded with blanks (or
// cut) to the key size. Numbers are STR(value, width, decimals) with leading
// blanks turned into '0' for values of 0 and above; for negative values every
// blank and the minus sign become ',' and every digit byte d becomes 92 - d,
// the point staying, so negative keys sort first, the most negative first.
// Dates are DTOS() (eight blanks for the empty date), logicals "T" or "F".
//
// Every key, of whatever type, orders byte by byte by SortWeight (cp852.h).
// Since the weights are a permutation of the bytes, a key mapped through
// ToWeights() orders by plain memcmp; bulk sorting uses that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace xb {

// The type of an index key, as the value of the key expression has it.
enum class KeyType : char { kText = 'C', kNumber = 'N', kDate = 'D', kLogical = 'L' };

// Size and type of the keys of an index.
struct KeyShape {
  KeyType type = KeyType::kText;
  int size = 0;      // bytes of every key
  int decimals = 0;  // numbers only
};

// The shape the value of a key expression gives (evaluated once on the first
// record, or on the blank record of an empty table). Numbers take the width
// and decimals STR() gives them. Returns false for values no key
// can be made of (NIL, arrays, blocks, objects).
bool ShapeOfValue(const Value& v, KeyShape* shape);

// STR(value, width, decimals) (numfmt.h) as the key of a numeric index,
// before the key transformation; negative zero shows as zero, and a value
// that does not fit with all its decimals is `width` asterisks.
std::string NumberText(double value, int width, int decimals);

// The key bytes of a number (the transformation above applied to NumberText).
std::string NumberKey(double value, int width, int decimals);
// DTOS() of a day number: "YYYYMMDD", eight blanks for the empty date.
std::string DateKey(DayNumber day);

// The key bytes of a value for an index of the given shape: text padded or cut
// to the size, numbers, dates and logicals as above. A value of another type
// than the index gives "" (no key; the caller raises the type error).
std::string KeyOfValue(const Value& v, const KeyShape& shape);

// The bytes to seek for a value: like KeyOfValue, except that texts are not
// padded (a shorter text matches every key it is a prefix of) and are cut to
// the key size.
std::string SeekKeyOfValue(const Value& v, const KeyShape& shape);

// DESCEND() of a text: every byte b becomes 256 - b (0 stays 0).
std::string DescendText(std::string_view s);

// Compares two keys byte by byte by weight over the shorter length, then by
// length: <0, 0, >0.
int CompareKeys(std::string_view a, std::string_view b) noexcept;

// Compares a search key with a stored key as a seek does with SET EXACT off:
// only the first search.size() bytes of the stored key take part, so a
// shorter search key matches every key it is a prefix of.
int CompareSeek(std::string_view search, std::string_view key) noexcept;

// Maps key bytes to their weights (and back); weighted keys order by memcmp.
void ToWeights(const char* in, char* out, size_t n) noexcept;
void FromWeights(const char* in, char* out, size_t n) noexcept;
// The weight of each byte, SortWeight as a table of 256.
const unsigned char* WeightTable() noexcept;
// The weights of the first eight bytes of a key (fewer when it is shorter,
// the rest 0) as one number, the first the highest: keys order as these
// numbers do until they tie. weights is WeightTable(), fetched once by a loop.
inline uint64_t KeyHead(const unsigned char* weights, const char* key, size_t n) noexcept {
  const size_t m = n < 8 ? n : 8;
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < m ? weights[static_cast<unsigned char>(key[i])] : 0);
  return v;
}

// A text key read straight from the bytes of a record: fields joined, each
// as stored, upper-cased (UPPER()) or as DTOS() of a D field. A date whose
// bytes are not plainly a valid date (or blank) cannot be read this way; the
// key expression must then be evaluated on the loaded record.
struct RecordKeyPart {
  enum Kind : char { kText, kUpper, kDtos };
  size_t offset = 0;  // in the record, the deletion flag at 0
  size_t len = 0;
  Kind kind = kText;
};

class RecordKey {
 public:
  explicit RecordKey(std::vector<RecordKeyPart> parts);
  size_t size() const noexcept { return size_; }
  // Writes the size() key bytes of a record; false when a date needs the
  // expression.
  bool Write(const char* record, char* out) const noexcept;

 private:
  std::vector<RecordKeyPart> parts_;
  size_t size_ = 0;
};

}  // namespace xb
