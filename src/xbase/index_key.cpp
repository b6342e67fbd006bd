/*
 * Turns values into index key bytes and orders keys by the byte weights of SortWeight. One lazily
 * built WeightTables is shared by the comparisons, the weight mapping and RecordKey::Write; it
 * holds each byte's weight, the inverse of that weight and its UpperByte. Value keys go through
 * KeyOf, padded when stored and unpadded when sought. RecordKey instead builds a key straight from
 * a record buffer, copying or upper-casing field bytes and checking date bytes.
 */
#include "xbase/index_key.h"

#include <array>
#include <cstring>

#include "xbase/cp852.h"
#include "xbase/numfmt.h"

namespace xb {
namespace {

struct WeightTables {
  std::array<unsigned char, 256> to{};
  std::array<unsigned char, 256> from{};
  std::array<unsigned char, 256> upper{};  // UpperByte
  bool ascii_upper = true;                   // below 128 only a-z change, to A-Z
  WeightTables() {
    for (int b = 0; b < 256; ++b) {
      to[b] = SortWeight(static_cast<unsigned char>(b));
      // from inverts to only because every weight occurs once, the weights being a permutation of
      // the bytes.
      from[to[b]] = static_cast<unsigned char>(b);
      upper[b] = UpperByte(static_cast<unsigned char>(b));
      // ascii_upper stays true only when UpperByte changes no byte below 128 except a-z, each to
      // its capital; the eight-byte path in Write relies on that.
      if (b < 128 && upper[b] != (b >= 'a' && b <= 'z' ? b - 32 : b)) ascii_upper = false;
    }
  }
};

const WeightTables& W() {
  static const WeightTables t;
  return t;
}

}  // namespace

bool ShapeOfValue(const Value& v, KeyShape* shape) {
  switch (v.type()) {
    case Type::kText:
      *shape = {KeyType::kText, static_cast<int>(v.AsText().size()), 0};
      return true;
    case Type::kNumber: {
      int width = 0, dec = 0;
      DefaultNumberFormat(v, &width, &dec);
      *shape = {KeyType::kNumber, width, dec < 0 ? 0 : dec};
      return true;
    }
    case Type::kDate:
      *shape = {KeyType::kDate, 8, 0};
      return true;
    case Type::kLogical:
      *shape = {KeyType::kLogical, 1, 0};
      return true;
    default:
      return false;
  }
}

std::string NumberText(double value, int width, int decimals) {
  if (width <= 0) return {};
  if (value == 0) value = 0;  // no "-0"
  if (decimals < 0) decimals = 0;
  std::string s = StrNumber(value, width, decimals);
  // A value too wide for the key with all its decimals is the asterisks,
  // not shown with fewer decimals: other programs seek it so too.
  const int dot = width - decimals - 1;
  // Example: width 6 with 2 decimals puts the point at index 3, as in "123.45"; text of another
  // length, or with another byte at that index, becomes "******".
  if (decimals > 0 && dot >= 0 && (static_cast<int>(s.size()) != width || s[dot] != '.')) s.assign(width, '*');
  return s;
}

std::string NumberKey(double value, int width, int decimals) {
  std::string s = NumberText(value, width, decimals);
  // Without a minus sign the leading blanks become '0': 3.5 at width 5 with 1 decimal gives "
  // 3.5", then "003.5".
  if (s.find('-') == std::string::npos) {
    for (char& c : s) {
      if (c == ' ') c = '0';
    }
    return s;
  }
  for (char& c : s) {
    if (c == ' ' || c == '-') c = ',';
    else if (c >= '0' && c <= '9') c = static_cast<char>(92 - c);
  }
  return s;
}

std::string DateKey(DayNumber day) {
  if (day <= 0) return std::string(8, ' ');
  return DateToDtos(day);
}

namespace {

std::string KeyOf(const Value& v, const KeyShape& shape, bool pad) {
  switch (shape.type) {
    case KeyType::kText: {
      if (!v.IsText()) return {};
      std::string s = v.AsText();
      // Texts that are too long are cut in both uses, but only KeyOfValue pads: at size 5, "AB"
      // becomes "AB   " when stored and stays "AB" for a seek.
      if (s.size() > static_cast<size_t>(shape.size)) s.resize(shape.size);
      else if (pad) s.resize(shape.size, ' ');
      return s;
    }
    case KeyType::kNumber:
      if (!v.IsNumber()) return {};
      return NumberKey(v.AsNumber(), shape.size, shape.decimals);
    case KeyType::kDate:
      if (!v.IsDate()) return {};
      return DateKey(v.AsDate());
    case KeyType::kLogical:
      if (!v.IsLogical()) return {};
      return v.AsLogical() ? "T" : "F";
  }
  return {};
}

}  // namespace

std::string KeyOfValue(const Value& v, const KeyShape& shape) { return KeyOf(v, shape, true); }

std::string SeekKeyOfValue(const Value& v, const KeyShape& shape) { return KeyOf(v, shape, false); }

std::string DescendText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(256 - static_cast<unsigned char>(c));
  return out;
}

int CompareKeys(std::string_view a, std::string_view b) noexcept {
  const auto& to = W().to;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  // Equal runs eight bytes at a time; only the first difference needs weights.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // The word loop only finds where the keys part; the first differing byte is then ordered by
    // weight. When one key is a prefix of the other, length decides, so "AB" comes before "ABC".
    if (x != y) return to[x] < to[y] ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int CompareSeek(std::string_view search, std::string_view key) noexcept {
  // Cutting the stored key turns a prefix into a tie: searching "AB" against "ABC" compares "AB"
  // with "AB" and gives 0.
  if (key.size() > search.size()) key = key.substr(0, search.size());
  return CompareKeys(search, key);
}

const unsigned char* WeightTable() noexcept { return W().to.data(); }

void ToWeights(const char* in, char* out, size_t n) noexcept {
  const auto& to = W().to;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(to[static_cast<unsigned char>(in[i])]);
}

void FromWeights(const char* in, char* out, size_t n) noexcept {
  const auto& from = W().from;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(from[static_cast<unsigned char>(in[i])]);
}

RecordKey::RecordKey(std::vector<RecordKeyPart> parts) : parts_(std::move(parts)) {
  // A DTOS part always counts eight bytes, whatever its len.
  for (const RecordKeyPart& p : parts_) size_ += p.kind == RecordKeyPart::kDtos ? 8 : p.len;
}

namespace {

// Blank, or eight digits of a month 01-12 and a day 01-28 (a valid date
// whatever the month and year); anything else is read as a field read does.
bool PlainDate(const char* b) noexcept {
  if (std::memcmp(b, "        ", 8) == 0) return true;
  for (int i = 0; i < 8; ++i)
    if (b[i] < '0' || b[i] > '9') return false;
  return ((b[4] == '0' && b[5] >= '1') || (b[4] == '1' && b[5] <= '2')) &&
         ((b[6] == '0' && b[7] >= '1') || b[6] == '1' || (b[6] == '2' && b[7] <= '8'));
}

}  // namespace

bool RecordKey::Write(const char* record, char* out) const noexcept {
  const auto& upper = W().upper;
  const bool ascii_upper = W().ascii_upper;
  for (const RecordKeyPart& p : parts_) {
    const char* b = record + p.offset;
    switch (p.kind) {
      case RecordKeyPart::kDtos:
        // A false return leaves the bytes of earlier parts already written to out.
        if (!PlainDate(b)) return false;
        std::memcpy(out, b, 8);
        out += 8;
        break;
      case RecordKeyPart::kUpper: {
        size_t i = 0;
        if (ascii_upper) {
          // Eight bytes at a time while they are all below 128: each byte
          // a-z loses its 0x20 bit.
          constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
          for (; i + 8 <= p.len; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            // If any of these eight bytes is 128 or above, all eight go through the table one by
            // one.
            if (w & kHigh) {
              for (size_t k = i; k < i + 8; ++k) out[k] = static_cast<char>(upper[static_cast<unsigned char>(b[k])]);
              continue;
            }
            // With every byte below 128, no addition carries into the next byte. Adding 0x1F sets
            // the high bit of each byte from 'a' up, and adding 0x05 sets it from past 'z' up;
            // bytes with the first bit but not the second lose 0x20. Example: 'q' (0x71) gives
            // 0x90 and 0x76, so it becomes 0x51, 'Q'.
            uint64_t from_a = w + kOnes * (0x80 - 'a');      // high bit: byte >= 'a'
            uint64_t past_z = w + kOnes * (0x80 - 'z' - 1);  // high bit: byte > 'z'
            w ^= ((from_a & ~past_z) & kHigh) >> 2;
            std::memcpy(out + i, &w, 8);
          }
        }
        // The tail shorter than eight bytes, or the whole field when ascii_upper is false, goes
        // through the table.
        for (; i < p.len; ++i) out[i] = static_cast<char>(upper[static_cast<unsigned char>(b[i])]);
        out += p.len;
        break;
      }
      case RecordKeyPart::kText:
        std::memcpy(out, b, p.len);
        out += p.len;
        break;
    }
  }
  return true;
}

}  // namespace xb
