// Memory-variable files (SAVE TO / RESTORE FROM) in the runtime's classic
// .MEM layout, readable and writable by other xBase programs.
//
// File: entries one after another, then the byte 0x1A. Each entry is a
// 32-byte header followed by its value:
//   0-10  name, NUL-padded (ten characters at most)
//   11    type: 0xC3 text, 0xCE number, 0xC4 date, 0xCC logical (letter | 0x80)
//   12-15 zero
//   16    length (texts: 16-17 little-endian length including the NUL)
//   17    decimals (numbers)
//   18-31 zero
// Values: texts with their NUL terminator, numbers and dates as 8-byte IEEE
// doubles (dates as the Julian day number), logicals one byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace xb {

constexpr size_t kMemEntryHeaderSize = 32;  // name 11 + type 1 + 4 + length 1 + decimals 1 + 14
constexpr size_t kMemNameSize = 11;         // ten characters and a NUL
constexpr size_t kMemMaxText = 65534;       // the length field is 16 bits and counts the NUL

struct MemVariable {
  std::string name;  // upper case
  Value value;       // text, number, date or logical
};

// Encodes variables into a file image. Values of other types are skipped
// (arrays, blocks, NIL are not saved); a text longer than kMemMaxText is an
// error: returns false with *error set and writes nothing.
bool EncodeMemFile(const std::vector<MemVariable>& vars, std::string* out, std::string* error);

// Decodes a file image. A damaged or truncated image gives false with *error
// naming the fault; nothing is trusted (lengths are checked against the data).
bool DecodeMemFile(std::string_view data, std::vector<MemVariable>* vars, std::string* error);

// SAVE TO file ALL [LIKE mask | EXCEPT mask]: every visible variable whose
// name matches (like) or does not match (!like) the mask, in the order the
// variables were created (so RESTORE then SAVE gives the same bytes). A name
// longer than ten characters is written cut to ten, as the format holds it
// (two such variables may then share a name in the file; RESTORE assigns the
// variable of the cut name). The
// file gets ".mem" when its name has no extension. Failure to create or write
// raises EG_CREATE / EG_WRITE through the error system with the OS code.
void SaveMemFile(std::string_view file, std::string_view mask = "*", bool like = true);

// RESTORE FROM file [ADDITIVE]: a restored name that is visible (public or
// private) is assigned; any other becomes a private of the current scope, or a
// public when as_public is set. Plain RESTORE behaves as ADDITIVE here (it
// releases nothing), since the system restores parameter files over public
// defaults. A missing file raises EG_OPEN; a damaged one EG_CORRUPTION (and
// changes no variable). Returns whether the file was restored.
bool RestoreMemFile(std::string_view file, bool additive = true, bool as_public = false);

// The variables of a memory file, read as RESTORE reads them (the same errors
// raised the same way) but assigned to nothing: for a caller that takes only
// the settings it knows from a file it does not control.
bool ReadMemFile(std::string_view file, std::vector<MemVariable>* vars);

}  // namespace xb
