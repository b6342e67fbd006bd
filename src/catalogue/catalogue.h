// The catalogue of the suite's business tables: every TableCode between 14
// and 250 that the installation tables leave to it, each answered by one of
// fifteen catalogue functions (VE_FAKTURY, VE_FINANSE, ...) as a fresh
// TableDescriptor.
//
// The catalogue is data: each family of tables is written down as text (the
// tables_*.cpp files) and read once, on first use, into the entries below;
// descriptors are built from the entries on every call. Key and FOR texts are
// held character for character, since other programs compare them with the
// texts stored in their index files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace qor::catalogue {

struct IndexEntry {
  std::string file;      // may hold {NAZWADBF} or {AZB}
  std::string key;       // may hold {KASA} or {CHR1}
  std::string for_text;  // "" for none
  // A FOR text that replaces for_text when the text variable for_if_empty_var
  // is visible and empty.
  std::string for_if_empty_var;
  std::string for_if_empty;
};

struct FieldEntry {
  std::string name;
  char type = 'C';
  std::string width;     // a number, another field's name, or "DLIND()"
  std::string decimals;  // a number, another field's name, or "" for 0
  std::string init;      // initialiser expression text, "" for none
  // A fifth element that is a value, not a block: the expression's value when
  // the descriptor is built (NIL when it cannot be computed). An upgrade
  // ignores it, so an added field stays empty.
  std::string value;
};

struct TableEntry {
  int code = 0;
  std::string source;        // the catalogue function that answers it
  std::string alias;
  std::string dbf;           // may hold {NAZWADBF} or {AZB}
  std::string dbt;           // "" for none
  bool has_dir = false;      // elements 3 and 4 given
  bool dir_is_nil = true;    // element 3 NIL (else dir_source, possibly "")
  std::string dir_source;
  bool default_is_nil = true;
  std::string default_dir;
  std::string type;          // DataSetTypeCode, "" for none
  std::vector<IndexEntry> indexes;
  std::vector<FieldEntry> fields;
  bool shadowed = false;     // a later entry under a code its function already answers
  int line = 0;              // line of the catalogue text, for messages
};

// The fifteen catalogue functions, in the order VEXAFILE asks them.
const std::vector<std::string>& Sources();

// Every entry of the catalogue, in the order of the catalogue text.
const std::vector<TableEntry>& Entries();

// Problems found while reading the catalogue text (empty when it is sound):
// "line N: what".
const std::vector<std::string>& Problems();

// The entry source answers for code, or nullptr.
const TableEntry* Find(std::string_view source, int code);

// A new TableDescriptor for the entry, with the names computed from
// NAZWADBF and AZB and the FOR texts chosen by their variables as they stand
// now, and widths given by function computed.
xb::Value Build(const TableEntry& entry);

// What the catalogue function source answers for code: a new descriptor, or NIL.
xb::Value Descriptor(std::string_view source, int code);

}  // namespace qor::catalogue
