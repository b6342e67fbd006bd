/*
 * Reads and writes the dBASE III table header, its field descriptors and the field bytes of a
 * record. DbfStructure holds the header, the field list and each field's byte offset in a record;
 * ValidateStructure normalises and checks fields before ForFields builds a structure for a new
 * table, and DecodeFrom rebuilds one from an existing file with the same width rules. DecodeField
 * and EncodeField turn a field's fixed-width bytes into a Value and back, and the memo helpers
 * read and write a memo field's block number. Multi-byte integers are little-endian.
 */
#include "xbase/dbf_format.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "xbase/clock.h"
#include "xbase/error.h"

namespace xb {
namespace {

// Little-endian; the top byte is widened before its shift so that it does not shift into the sign
// bit of int.
uint32_t Get32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}
uint16_t Get16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}
void Put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}

// Every read failure carries this prefix, so the caller reports it as corruption.
Status Corrupt(std::string what) { return Status::Error(EG_CORRUPTION, "Corruption detected: " + what); }

// Powers of ten indexed by a count of decimals, 0 to 22.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Names are 1 to 10 characters of A-Z, '_' and, after the first, digits; lower case is refused, so
// callers uppercase first. "_A1" passes, "2ND" does not.
bool ValidName(std::string_view n) {
  if (n.empty() || n.size() > 10) return false;
  for (size_t i = 0; i < n.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(n[i]);
    bool letter = (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!(letter || (i > 0 && digit))) return false;
  }
  return true;
}

// Widths a type allows, shared by creating and reading.
Status CheckField(const FieldInfo& f) {
  auto bad = [&](const char* why) {
    return Status::Error(EG_CORRUPTION, "Field " + f.name + ": " + why);
  };
  switch (f.type) {
    case 'C':
      // Text widths may exceed 255; the descriptor stores them in two bytes.
      if (f.len < 0 || f.len > kMaxCharWidth) return bad("text width out of range");
      return Status::OK();
    case 'N':
      if (f.len < 1 || f.len > kMaxNumericWidth) return bad("numeric width out of range");
      // With decimals the width must leave room for the point and at least one digit: width 5
      // allows 3 decimals, width 4 does not.
      if (f.dec < 0 || f.dec > 15 || (f.dec > 0 && f.dec > f.len - 2)) return bad("decimals do not fit the width");
      return Status::OK();
    case 'D':
      return f.len == 8 ? Status::OK() : bad("date width is not 8");
    case 'L':
      return f.len == 1 ? Status::OK() : bad("logical width is not 1");
    case 'M':
      return f.len == kMemoWidth ? Status::OK() : bad("memo width is not 10");
    default:
      return bad("unknown field type");
  }
}

}  // namespace

// ---- header ----------------------------------------------------------------

void DbfHeader::EncodeTo(char out[kDbfHeaderSize]) const {
  std::memset(out, 0, kDbfHeaderSize);
  out[0] = static_cast<char>(version);
  // A year 1900 + n is written as n in one byte; earlier years are written as 0, and DecodeFrom
  // adds 1900 back.
  out[1] = static_cast<char>(year >= 1900 ? (year - 1900) & 0xFF : 0);
  out[2] = static_cast<char>(month);
  out[3] = static_cast<char>(day);
  Put32(out + 4, record_count);
  Put16(out + 8, header_length);
  Put16(out + 10, record_length);
}

Status DbfHeader::DecodeFrom(const char* data, size_t size) {
  if (size < kDbfHeaderSize) return Corrupt("file too short for a table header");
  version = static_cast<uint8_t>(data[0]);
  if (version != kDbfVersion && version != kDbfVersionWithMemo)
    return Corrupt("not a dBASE III table (version byte " + std::to_string(version) + ")");
  year = 1900 + static_cast<unsigned char>(data[1]);
  month = static_cast<unsigned char>(data[2]);
  day = static_cast<unsigned char>(data[3]);
  record_count = Get32(data + 4);
  header_length = Get16(data + 8);
  record_length = Get16(data + 10);
  // The shortest valid header holds the fixed part, one field descriptor and the terminator byte.
  if (header_length < kDbfHeaderSize + kDbfFieldDescriptorSize + 1)
    return Corrupt("header length " + std::to_string(header_length) + " too small");
  if (record_length < 1) return Corrupt("record length 0");
  return Status::OK();
}

// ---- field descriptor ------------------------------------------------------

void DbfFieldDescriptor::EncodeTo(char out[kDbfFieldDescriptorSize]) const {
  std::memset(out, 0, kDbfFieldDescriptorSize);
  // At most kDbfFieldNameSize - 1 name bytes, so the name is always followed by a zero in the
  // descriptor.
  std::memcpy(out, info.name.data(), std::min(info.name.size(), kDbfFieldNameSize - 1));
  out[11] = info.type;
  // Text widths are split over bytes 16 and 17, low byte first: width 300 is written as 44 and 1.
  // Other types keep width and decimals one byte each.
  if (info.type == 'C') {
    out[16] = static_cast<char>(info.len & 0xFF);
    out[17] = static_cast<char>((info.len >> 8) & 0xFF);
  } else {
    out[16] = static_cast<char>(info.len);
    out[17] = static_cast<char>(info.dec);
  }
}

Status DbfFieldDescriptor::DecodeFrom(const char* data) {
  size_t n = 0;
  while (n < kDbfFieldNameSize && data[n] != '\0') ++n;
  info.name.assign(data, n);
  for (char& c : info.name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!ValidName(info.name)) return Corrupt("field name that makes no sense");
  info.type = data[11];
  if (info.type >= 'a' && info.type <= 'z') info.type = static_cast<char>(info.type - 'a' + 'A');
  if (info.type == 'F') info.type = 'N';  // floating: stored as N is
  unsigned len = static_cast<unsigned char>(data[16]);
  unsigned dec = static_cast<unsigned char>(data[17]);
  if (info.type == 'C') {
    info.len = static_cast<int>(len | (dec << 8));
    info.dec = 0;
  } else {
    info.len = static_cast<int>(len);
    info.dec = static_cast<int>(dec);
  }
  Status s = CheckField(info);
  // Wraps the width error in the corruption prefix, since on reading it means a damaged file.
  if (!s.ok()) return Corrupt(s.description());
  return Status::OK();
}

// ---- structure -------------------------------------------------------------

Status ValidateStructure(std::vector<FieldInfo>* fields) {
  // Normalises the fields in place (upper-case names and types, 'F' as 'N', fixed widths for D, L
  // and M, no decimals but for N) and checks them. The field count is capped so the header length
  // still fits in 16 bits.
  if (fields->empty()) return Status::Error(EG_CREATE, "Create error: no fields");
  if (fields->size() > (65535 - kDbfHeaderSize - kDbfHeaderTail) / kDbfFieldDescriptorSize)
    return Status::Error(EG_CREATE, "Create error: too many fields");
  std::unordered_set<std::string> seen;
  // Starts at 1 because byte 0 of each record belongs to no field; the same holds for offsets in
  // ForFields and DecodeFrom.
  uint32_t reclen = 1;
  for (FieldInfo& f : *fields) {
    for (char& c : f.name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!ValidName(f.name)) return Status::Error(EG_CREATE, "Create error: bad field name '" + f.name + "'");
    if (!seen.insert(f.name).second) return Status::Error(EG_CREATE, "Create error: field " + f.name + " twice");
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 'a' + 'A');
    if (f.type == 'F') f.type = 'N';
    switch (f.type) {
      case 'C': f.dec = 0; break;
      case 'D': f.len = 8; f.dec = 0; break;
      case 'L': f.len = 1; f.dec = 0; break;
      case 'M': f.len = kMemoWidth; f.dec = 0; break;
      default: break;
    }
    Status s = CheckField(f);
    if (!s.ok()) return Status::Error(EG_CREATE, "Create error: " + s.description());
    reclen += static_cast<uint32_t>(f.len);
    if (reclen > kMaxRecordLength) return Status::Error(EG_CREATE, "Create error: record longer than 65535 bytes");
  }
  return Status::OK();
}

// Expects fields that passed ValidateStructure, whose limits keep the header and record lengths
// within 16 bits. Offsets are running sums from 1: a C 10 field and an N 5 field get offsets 1 and
// 11 and a record length of 16.
DbfStructure DbfStructure::ForFields(const std::vector<FieldInfo>& fields) {
  DbfStructure st;
  st.fields = fields;
  uint32_t off = 1;
  for (const FieldInfo& f : fields) {
    st.offsets.push_back(off);
    off += static_cast<uint32_t>(f.len);
  }
  st.header.version = st.HasMemo() ? kDbfVersionWithMemo : kDbfVersion;
  st.header.header_length =
      static_cast<uint16_t>(kDbfHeaderSize + kDbfFieldDescriptorSize * fields.size() + kDbfHeaderTail);
  st.header.record_length = static_cast<uint16_t>(off);
  int y, m, d;
  // The header date comes from Now(), so a fixed clock gives the same header every run.
  DateFromDay(Now().day, &y, &m, &d);
  st.header.year = y;
  st.header.month = m;
  st.header.day = d;
  return st;
}

std::string DbfStructure::Encode() const {
  // Sized to the whole header, so bytes after the terminator stay zero.
  std::string out(header.header_length, '\0');
  header.EncodeTo(out.data());
  size_t pos = kDbfHeaderSize;
  for (const FieldInfo& f : fields) {
    DbfFieldDescriptor d;
    d.info = f;
    d.EncodeTo(out.data() + pos);
    pos += kDbfFieldDescriptorSize;
  }
  out[pos] = static_cast<char>(kDbfHeaderTerminator);
  return out;
}

Status DbfStructure::DecodeFrom(const char* data, size_t size) {
  Status s = header.DecodeFrom(data, size);
  if (!s.ok()) return s;
  if (size < header.header_length) return Corrupt("header longer than the file");
  fields.clear();
  offsets.clear();
  size_t pos = kDbfHeaderSize;
  uint32_t off = 1;
  std::unordered_set<std::string> seen;
  // Descriptors run until the terminator byte, which must come before header_length; bytes after
  // it up to header_length are not read.
  for (;;) {
    if (pos >= header.header_length) return Corrupt("no end of the field descriptors");
    if (static_cast<uint8_t>(data[pos]) == kDbfHeaderTerminator) break;
    if (pos + kDbfFieldDescriptorSize > header.header_length) return Corrupt("field descriptor cut short");
    DbfFieldDescriptor d;
    s = d.DecodeFrom(data + pos);
    if (!s.ok()) return s;
    if (!seen.insert(d.info.name).second) return Corrupt("field " + d.info.name + " twice");
    fields.push_back(d.info);
    offsets.push_back(off);
    off += static_cast<uint32_t>(d.info.len);
    if (off > kMaxRecordLength) return Corrupt("fields longer than a record can be");
    pos += kDbfFieldDescriptorSize;
  }
  if (fields.empty()) return Corrupt("no fields");
  // The stored record length must equal 1 plus the sum of the field widths, or the offsets would
  // not match the records.
  if (off != header.record_length)
    return Corrupt("record length " + std::to_string(header.record_length) + " does not match the fields (" +
                   std::to_string(off) + ")");
  return Status::OK();
}

bool DbfStructure::HasMemo() const noexcept {
  for (const FieldInfo& f : fields)
    if (f.type == 'M') return true;
  return false;
}

// ---- values ----------------------------------------------------------------

namespace {

// Quick path: leading spaces, a sign, at most 18 significant digits into an integer and one
// decimal point; "  -12.50" gives 1250 with 2 decimals, so -12.5. Leading zeros do not count
// toward the 18. Reading stops at the first space and what follows is not read; a blank field
// reads as 0.
double ParseNumber(const char* p, int len) {
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  bool neg = false;
  if (i < len && (p[i] == '-' || p[i] == '+')) {
    neg = p[i] == '-';
    ++i;
  }
  uint64_t mant = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < len; ++i) {
    char c = p[i];
    if (c >= '0' && c <= '9') {
      if (digits >= 18) break;  // too long for the quick path
      mant = mant * 10 + static_cast<uint64_t>(c - '0');
      if (mant) ++digits;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Anything else before the end, such as a 19th digit, an exponent or '*', sends the whole field
  // to strtod.
  if (i < len && p[i] != ' ') {
    // Long or odd: the C library, on a bounded copy. Asterisks and other
    // garbage read as 0, as other programs read them.
    char buf[64];
    int n = std::min(len, 63);
    std::memcpy(buf, p, static_cast<size_t>(n));
    buf[n] = '\0';
    char* end = nullptr;
    double v = std::strtod(buf, &end);
    return (end == buf || !std::isfinite(v)) ? 0.0 : v;
  }
  double v = static_cast<double>(mant);
  if (decimals) v /= kPow10[decimals];
  return neg ? -v : v;
}

// Dates are eight digits, year, month, day; a blank field or any non-digit gives day 0, the empty
// date.
DayNumber ParseDate(const char* p) {
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (p[i] < '0' || p[i] > '9') return 0;
    v[i] = p[i] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int m = v[4] * 10 + v[5];
  int d = v[6] * 10 + v[7];
  if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
  // The round trip refuses days that do not exist: month 2 day 31 comes back as a day in March, so
  // it does not match and gives 0.
  DayNumber day = DayFromDate(y, m, d);
  int y2, m2, d2;
  DateFromDay(day, &y2, &m2, &d2);
  return (y2 == y && m2 == m && d2 == d) ? day : 0;
}

}  // namespace

// Writes v right-aligned in width bytes with dec decimals, padding with spaces; false when it
// cannot fit, and out is then left untouched. dec indexes kPow10, and field checks keep it at most
// 15.
bool FormatNumber(double v, int width, int dec, char* out) {
  if (!std::isfinite(v) || width <= 0) return false;
  char buf[64];
  int n;
  double a = std::fabs(v) * kPow10[dec];
  // Below 9e15 the scaled value is a whole number a double holds exactly, so the digits are built
  // from an integer; larger values go through snprintf.
  if (a < 9.0e15) {
    // Rounded half away from zero; the nudge of a few units in the last
    // place makes 2.675 round to 2.68 as written, not as stored in binary.
    double r = std::floor(a + 0.5 + a * 4 * DBL_EPSILON);
    uint64_t u = static_cast<uint64_t>(r);
    char digits[24];
    int nd = 0;
    do {
      digits[nd++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    while (nd <= dec) digits[nd++] = '0';  // at least one digit before the point
    n = 0;
    // The sign is written only when the rounded value is not zero, so -0.001 with dec 2 prints
    // "0.00".
    if (v < 0 && r != 0) buf[n++] = '-';
    for (int i = nd - 1; i >= 0; --i) {
      buf[n++] = digits[i];
      if (i == dec && dec > 0) buf[n++] = '.';
    }
  } else {
    n = std::snprintf(buf, sizeof buf, "%.*f", dec, v);
    if (n < 0 || n >= static_cast<int>(sizeof buf)) return false;
  }
  const char* s = buf;
  if (n > width && dec > 0) {
    // "0.50" in width 3 is ".50"; "-0.5" in width 3 is "-.5".
    if (n - 1 == width && s[0] == '0' && s[1] == '.') {
      ++s;
      --n;
    } else if (n - 1 == width && s[0] == '-' && s[1] == '0' && s[2] == '.') {
      // Overwrites the zero with the sign and starts one byte later.
      buf[1] = '-';
      ++s;
      --n;
    }
  }
  if (n > width) return false;
  std::memset(out, ' ', static_cast<size_t>(width - n));
  // Example: -3.14159 in width 6 with dec 2 rounds to 314, prints "-3.14" and is padded to "
  // -3.14".
  std::memcpy(out + (width - n), s, static_cast<size_t>(n));
  return true;
}

Value DecodeField(const FieldInfo& f, const char* bytes) {
  switch (f.type) {
    case 'N':
      // The number keeps the field's width and decimals.
      return Value(ParseNumber(bytes, f.len), f.len, f.dec);
    case 'D':
      return Value::Date(ParseDate(bytes));
    case 'L':
      // Only T, t, Y and y read as true; a blank or any other byte is false.
      return Value(bytes[0] == 'T' || bytes[0] == 't' || bytes[0] == 'Y' || bytes[0] == 'y');
    default:
      // C fields and any other type, M included, come back as their raw bytes of the field's
      // width, trailing spaces kept.
      return Value(std::string(bytes, static_cast<size_t>(f.len)));
  }
}

Status EncodeField(const FieldInfo& f, const Value& v, char* bytes) {
  auto type_error = [&] {
    return Status::Error(EG_DATATYPE, "Data type error: field " + f.name + " is " + std::string(1, f.type) +
                                          ", value is " + std::string(1, v.TypeLetter()));
  };
  switch (f.type) {
    case 'C': {
      if (!v.IsText()) return type_error();
      const std::string& s = v.AsText();
      // Longer texts are cut to the field width, shorter ones padded with spaces.
      size_t n = std::min(s.size(), static_cast<size_t>(f.len));
      std::memcpy(bytes, s.data(), n);
      std::memset(bytes + n, ' ', static_cast<size_t>(f.len) - n);
      return Status::OK();
    }
    case 'N': {
      if (!v.IsNumber()) return type_error();
      // Formatted into a scratch buffer first, so the record bytes stay unchanged when the value
      // is too wide; CheckField keeps f.len within this buffer.
      char tmp[kMaxNumericWidth];
      if (!FormatNumber(v.AsNumber(), f.len, f.dec, tmp))
        return Status::Error(EG_DATAWIDTH, "Data width error: value does not fit field " + f.name);
      std::memcpy(bytes, tmp, static_cast<size_t>(f.len));
      return Status::OK();
    }
    case 'D': {
      if (!v.IsDate()) return type_error();
      // The empty date is written as eight spaces, which ParseDate reads back as 0.
      if (v.AsDate() == 0) {
        std::memset(bytes, ' ', 8);
        return Status::OK();
      }
      int y, m, d;
      DateFromDay(v.AsDate(), &y, &m, &d);
      // The year must fit four digits.
      if (y < 0 || y > 9999) return Status::Error(EG_DATAWIDTH, "Data width error: year out of range in " + f.name);
      char tmp[16];
      std::snprintf(tmp, sizeof tmp, "%04d%02d%02d", y, m, d);
      std::memcpy(bytes, tmp, 8);
      return Status::OK();
    }
    case 'L':
      if (!v.IsLogical()) return type_error();
      bytes[0] = v.AsLogical() ? 'T' : 'F';
      return Status::OK();
    // M fields are refused here; their bytes hold a block number that EncodeMemoBlock writes.
    default:
      return type_error();
  }
}

// Digits, with spaces or zero bytes allowed anywhere among them: "        12" gives block 12. Any
// other byte, or a value beyond 32 bits, gives 0, the same as a blank field.
uint32_t DecodeMemoBlock(const char* bytes) {
  uint64_t n = 0;
  for (int i = 0; i < kMemoWidth; ++i) {
    char c = bytes[i];
    if (c >= '0' && c <= '9') {
      n = n * 10 + static_cast<uint64_t>(c - '0');
      if (n > UINT32_MAX) return 0;
    } else if (c != ' ' && c != '\0') {
      return 0;
    }
  }
  return static_cast<uint32_t>(n);
}

void EncodeMemoBlock(uint32_t block, char* bytes) {
  // Block 0 is written as spaces, so it reads back as 0.
  if (block == 0) {
    std::memset(bytes, ' ', kMemoWidth);
    return;
  }
  char tmp[16];
  // Right-aligned: block 12 becomes eight spaces and "12".
  std::snprintf(tmp, sizeof tmp, "%10u", block);
  std::memcpy(bytes, tmp, kMemoWidth);
}

}  // namespace xb
