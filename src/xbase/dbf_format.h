// The DBF file's layout, dBASE III+ as other xBase programs write it:
//   header (32 bytes) | field descriptors (32 bytes each) | 0x0D 0x00 |
//   records (a deletion flag byte and the fields, fixed width) | 0x1A
// Each structure is a small class that encodes to bytes and decodes from
// them; decoding damaged bytes gives an error Status, never undefined
// behaviour. The conversion between field bytes and Values is here too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/value.h"
#include "xbase/workarea.h"

namespace xb {

constexpr size_t kDbfHeaderSize = 32;           // fixed part of the header
constexpr size_t kDbfFieldDescriptorSize = 32;  // one per field
constexpr uint8_t kDbfHeaderTerminator = 0x0D;  // after the last descriptor
// The header ends with 0x0D and a 0x00 pad, as other programs write it.
constexpr size_t kDbfHeaderTail = 2;
constexpr uint8_t kDbfVersion = 0x03;           // dBASE III, no memo file
constexpr uint8_t kDbfVersionWithMemo = 0x83;   // dBASE III with a DBT
constexpr uint8_t kDbfEofByte = 0x1A;           // after the last record
constexpr char kRecordLive = ' ';               // deletion flag values
constexpr char kRecordDeleted = '*';
constexpr size_t kDbfFieldNameSize = 11;        // 10 characters and a NUL
constexpr int kMaxCharWidth = 65535;            // C widths above 255 use the decimals byte as high byte
constexpr int kMaxNumericWidth = 20;
constexpr int kMemoWidth = 10;                  // a block number in ASCII
constexpr uint32_t kMaxRecordLength = 65535;    // the header's 16-bit record length

// The fixed 32 bytes at the start of a DBF.
class DbfHeader {
 public:
  uint8_t version = kDbfVersion;
  int year = 0, month = 0, day = 0;  // last update (year 1900 + byte)
  uint32_t record_count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;

  void EncodeTo(char out[kDbfHeaderSize]) const;
  Status DecodeFrom(const char* data, size_t size);
  bool HasMemoFlag() const noexcept { return (version & 0x80) != 0; }
};

// One field descriptor.
class DbfFieldDescriptor {
 public:
  FieldInfo info;

  void EncodeTo(char out[kDbfFieldDescriptorSize]) const;
  Status DecodeFrom(const char* data);  // exactly kDbfFieldDescriptorSize bytes
};

// Checks a structure as DBCREATE gets it (names, types, widths) and puts it
// in the form stored (upper-case names, fixed widths of D, L, M).
Status ValidateStructure(std::vector<FieldInfo>* fields);

// The whole header of a table: fixed part, fields and where each field sits
// in the record.
class DbfStructure {
 public:
  DbfHeader header;
  std::vector<FieldInfo> fields;
  std::vector<uint32_t> offsets;  // of each field in the record (after the deletion flag)

  // Builds a fresh structure for the given fields (already validated).
  static DbfStructure ForFields(const std::vector<FieldInfo>& fields);
  // The header bytes (fixed part, descriptors, terminator).
  std::string Encode() const;
  // Decodes the header bytes read from the start of a file; data holds at
  // least the header length the fixed part gives (or the whole file when shorter).
  Status DecodeFrom(const char* data, size_t size);
  bool HasMemo() const noexcept;
};

// Field bytes <-> Values. Memo fields are not handled here (the table reads
// the block number and the DBT).
Value DecodeField(const FieldInfo& f, const char* bytes);
// Writes v into the field's bytes. EG_DATATYPE for a value of the wrong kind,
// EG_DATAWIDTH for a number that does not fit (the field is left as it was).
Status EncodeField(const FieldInfo& f, const Value& v, char* bytes);
// The memo block number in a memo field's bytes (0 when blank or not a number).
uint32_t DecodeMemoBlock(const char* bytes);
void EncodeMemoBlock(uint32_t block, char* bytes);

// A number right-aligned in width with dec decimals, rounded half away from
// zero as xBase rounds; false when it does not fit.
bool FormatNumber(double v, int width, int dec, char* out);

}  // namespace xb
