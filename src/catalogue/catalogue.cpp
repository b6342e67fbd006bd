/*
 * Parses the catalogue texts of each table family into TableEntry records, once, on first use, and
 * collects a line-numbered problem for each statement it rejects. The texts are written in a small
 * line language: source, table, memo, type, dir, index, for, for-if-empty, fields and field. The
 * Catalogue constructor runs a Reader over every family. It then fills, for each source, an array
 * indexed by table code that points at the first entry with that code. Find and Descriptor look an
 * entry up, and Build turns it into a nested Value array. Build expands placeholders, computes
 * sizes and compiles initialisers at call time. A function registered under each source name
 * answers a numeric code with that descriptor, or with NIL.
 */
#include "catalogue/catalogue.h"

#include <array>
#include <cctype>
#include <map>
#include <unordered_map>

#include "catalogue/tables_text.h"
#include "tables/descriptors.h"
#include "util/guarded.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor::catalogue {
namespace {

using xb::Value;

// Codes run from 1 to kMaxCode. The by_source arrays have kMaxCode+1 slots, so a code indexes its
// slot directly and slot 0 stays unused.
constexpr int kMaxCode = 250;

struct Family {
  const char* name;
  std::string_view text;
};

const Family kFamilies[] = {
    {"sales", kSalesTables},         {"contracts", kContractTables}, {"finance", kFinanceTables},
    {"payroll", kPayrollTables},     {"customers", kCustomerTables}, {"warehouse", kWarehouseTables},
    {"production", kProductionTables},
};

// Splits off the first blank-separated word of s.
std::string_view Word(std::string_view& s) {
  // Leading blanks are skipped, and s keeps what follows the one blank after the word. For
  // example, "  ab cd" returns "ab" and leaves "cd". A string of blanks only empties both.
  size_t start = s.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    s = {};
    return {};
  }
  s.remove_prefix(start);
  size_t end = s.find(' ');
  std::string_view w = s.substr(0, end);
  s = end == std::string_view::npos ? std::string_view() : s.substr(end + 1);
  return w;
}

bool IsNumber(std::string_view s) {
  // Digits only, with no sign: "-1" and "" are not numbers.
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsName(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// A width or decimals: a number, a field's name, or NAME() computed at build time.
bool IsSize(std::string_view s) {
  // A call form such as "LEN_KOD()" needs a name before the brackets. A bare "()" is only two
  // characters long, so it falls through and fails both tests.
  if (s.size() > 2 && s.substr(s.size() - 2) == "()") return IsName(s.substr(0, s.size() - 2));
  return IsNumber(s) || IsName(s);
}

// Placeholders a text may hold, by kind of text.
bool PlaceholdersValid(std::string_view s, bool file_name) {
  // Each '{' needs a later '}'. A file name may hold only NAZWADBF or AZB, any other text only
  // KASA or CHR1. The search restarts after the '{', so "{A{KASA}" yields the name "A{KASA" and is
  // rejected.
  for (size_t p = s.find('{'); p != std::string_view::npos; p = s.find('{', p + 1)) {
    size_t q = s.find('}', p);
    if (q == std::string_view::npos) return false;
    std::string_view name = s.substr(p + 1, q - p - 1);
    bool ok = file_name ? (name == "NAZWADBF" || name == "AZB") : (name == "KASA" || name == "CHR1");
    if (!ok) return false;
  }
  return true;
}

// Keeps the current family, line, source and table across lines. Every statement except source and
// table fills table_, which points into out_.
class Reader {
 public:
  Reader(std::vector<TableEntry>* out, std::vector<std::string>* problems) : out_(out), problems_(problems) {}

  // The source and table are reset for each family, so each family's tables need a source line of
  // their own before them.
  void Read(const Family& family) {
    family_ = family.name;
    source_.clear();
    table_ = nullptr;
    std::string_view text = family.text;
    int line_no = 0;
    while (!text.empty()) {
      size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
      ++line_no;
      line_ = line_no;
      // A line ending in a blank, tab or CR is reported and then skipped entirely, not parsed.
      if (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        Problem("blanks at the end of the line");
        continue;
      }
      size_t start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) continue;
      line.remove_prefix(start);
      if (line[0] == '#') continue;
      Statement(line);
    }
  }

 private:
  void Problem(const std::string& what) {
    problems_->push_back(std::string(family_) + " line " + std::to_string(line_) + ": " + what);
  }

  void Statement(std::string_view line) {
    std::string_view rest = line;
    std::string_view verb = Word(rest);
    // source must name an entry of Sources() with no other words after it. It also ends the
    // current table.
    if (verb == "source") {
      std::string name(Word(rest));
      bool known = false;
      for (const std::string& s : Sources()) known = known || s == name;
      if (!known || !rest.empty()) return Problem("unknown catalogue function " + name);
      source_ = name;
      table_ = nullptr;
      return;
    }
    if (verb == "table") return Table(rest);
    // After a rejected table line table_ is null, so each line that belonged to it reports this
    // problem too.
    if (!table_) return Problem("statement outside a table");
    if (verb == "memo") {
      table_->dbt = std::string(Word(rest));
    } else if (verb == "type") {
      table_->type = std::string(Word(rest));
    } else if (verb == "dir") {
      // "-" stands for NIL and "" for empty text. For example, dir "" DANE gives an empty
      // directory source with default DANE, and dir - - makes both NIL.
      std::string_view dir = Word(rest), def = Word(rest);
      if (dir.empty() || def.empty()) return Problem("dir needs a directory source and a default");
      table_->has_dir = true;
      table_->dir_is_nil = dir == "-";
      table_->dir_source = dir == "\"\"" ? std::string() : std::string(dir);
      if (table_->dir_is_nil) table_->dir_source.clear();
      table_->default_is_nil = def == "-";
      if (!table_->default_is_nil) table_->default_dir = std::string(def);
    } else if (verb == "index") {
      IndexEntry e;
      e.file = std::string(Word(rest));
      // The key is the whole rest of the line, so it may contain blanks.
      e.key = std::string(rest);
      if (e.file.empty() || e.key.empty()) return Problem("index needs a file and a key");
      if (!PlaceholdersValid(e.file, true) || !PlaceholdersValid(e.key, false))
        return Problem("unknown placeholder in " + e.file);
      table_->indexes.push_back(std::move(e));
      return;
    } else if (verb == "for" || verb == "for-if-empty") {
      if (table_->indexes.empty()) return Problem("for without an index");
      IndexEntry& e = table_->indexes.back();
      if (verb == "for") {
        e.for_text = std::string(rest);
      } else {
        e.for_if_empty_var = std::string(Word(rest));
        e.for_if_empty = std::string(rest);
      }
      // The text is stored before these checks, so a text reported here still stays on the index.
      if (rest.empty()) return Problem("empty FOR text");
      if (!PlaceholdersValid(rest, false)) return Problem("unknown placeholder in a FOR text");
      return;
    } else if (verb == "fields") {
      // Items are split on ", ", so "NR N 8, NAZWA C 30" gives two fields without initialisers.
      while (!rest.empty()) {
        size_t comma = rest.find(", ");
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
        Field(item, {}, {});
      }
      return;
    } else if (verb == "field") {
      // " = " introduces an initialiser that is compiled into a block, and " value " introduces a
      // text evaluated at build time. Whichever comes first in the line decides.
      size_t eq = rest.find(" = ");
      size_t val = rest.find(" value ");
      if (eq != std::string_view::npos && (val == std::string_view::npos || eq < val)) {
        std::string_view init = rest.substr(eq + 3);
        if (init.empty()) return Problem("empty initialiser");
        Field(rest.substr(0, eq), init, {});
      } else if (val != std::string_view::npos) {
        std::string_view value = rest.substr(val + 7);
        if (value.empty()) return Problem("empty value");
        Field(rest.substr(0, val), {}, value);
      } else {
        return Problem("field without initialiser: use fields");
      }
      return;
    } else {
      return Problem("unknown statement " + std::string(verb));
    }
    // Only memo, type and dir reach this point; every other verb has returned already.
    if (!rest.empty()) Problem("extra words after " + std::string(verb));
  }

  void Table(std::string_view rest) {
    table_ = nullptr;
    if (source_.empty()) return Problem("table before any source");
    std::string_view code = Word(rest), alias = Word(rest), dbf = Word(rest);
    if (!IsNumber(code) || alias.empty() || dbf.empty() || !rest.empty())
      return Problem("table needs a code, an alias and a DBF file");
    TableEntry e;
    e.code = std::stoi(std::string(code));
    // The range is checked after parsing, so "0" or "251" is reported as out of range.
    if (e.code < 1 || e.code > kMaxCode) return Problem("code out of range");
    if (!PlaceholdersValid(dbf, true)) return Problem("unknown placeholder in " + std::string(dbf));
    e.source = source_;
    e.alias = std::string(alias);
    e.dbf = std::string(dbf);
    e.line = line_;
    // An earlier entry with the same code under the same source marks this one shadowed. If the
    // first matching earlier entry belongs to another source, the table is rejected instead.
    for (const TableEntry& other : *out_) {
      if (other.code != e.code) continue;
      if (other.source != e.source) return Problem("code " + std::string(code) + " held by " + other.source);
      e.shadowed = true;
    }
    out_->push_back(std::move(e));
    // Statements that follow fill the entry just added, through this pointer.
    table_ = &out_->back();
  }

  void Field(std::string_view item, std::string_view init, std::string_view value) {
    std::string_view rest = item;
    FieldEntry f;
    f.name = std::string(Word(rest));
    std::string_view type = Word(rest);
    f.width = std::string(Word(rest));
    f.decimals = std::string(Word(rest));
    f.init = std::string(init);
    f.value = std::string(value);
    // The type must be one of C, N, D, L or M. A width is required, decimals are optional, and a
    // fifth word fails the field.
    if (!IsName(f.name) || type.size() != 1 || std::string_view("CNDLM").find(type[0]) == std::string_view::npos ||
        !IsSize(f.width) || (!f.decimals.empty() && !IsSize(f.decimals)) || !rest.empty())
      return Problem("bad field " + std::string(item));
    f.type = type[0];
    table_->fields.push_back(std::move(f));
  }

  std::vector<TableEntry>* out_;
  std::vector<std::string>* problems_;
  const char* family_ = "";
  int line_ = 0;
  std::string source_;
  TableEntry* table_ = nullptr;
};

struct Catalogue {
  std::vector<TableEntry> entries;
  std::vector<std::string> problems;
  std::map<std::string, std::array<const TableEntry*, kMaxCode + 1>, std::less<>> by_source;

  Catalogue() {
    // table_ and the by_source slots both keep pointers into entries, so the vector must not move
    // while they are filled.
    entries.reserve(256);  // pointers into entries are kept below
    Reader reader(&entries, &problems);
    for (const Family& f : kFamilies) reader.Read(f);
    // Every source gets a row of nulls, even one with no tables, so Find on it yields nullptr.
    for (const std::string& s : Sources()) by_source[s].fill(nullptr);
    for (const TableEntry& e : entries) {
      auto& slot = by_source[e.source][e.code];
      // The first entry with a code wins, so shadowed entries stay listed in Entries but Find
      // never returns them.
      if (!slot) slot = &e;
    }
  }
};

const Catalogue& TheCatalogue() {
  static const Catalogue c;
  return c;
}

// The text value of a visible variable, or the default VEXAFILE gives it.
std::string VariableText(const char* name) {
  // An unset or non-text variable gives "FILE".
  const Value* v = xb::FindVar(name);
  return v && v->IsText() ? v->AsText() : std::string("FILE");
}

// For example, "{NAZWADBF}.DBF" with NAZWADBF set to "KLI" gives "KLI.DBF". KASA becomes "3", CHR1
// becomes byte 1, and any other name is dropped.
std::string Expand(const std::string& s) {
  if (s.find('{') == std::string::npos) return s;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '{') {
      out += s[i];
      continue;
    }
    size_t q = s.find('}', i);
    std::string name = s.substr(i + 1, q - i - 1);
    if (name == "NAZWADBF" || name == "AZB") out += VariableText(name.c_str());
    else if (name == "KASA") out += "3";
    else if (name == "CHR1") out += '\x01';
    i = q;
  }
  return out;
}

bool VisibleAndEmpty(const std::string& name) {
  const Value* v = xb::FindVar(name);
  // Only visible text made of blanks, tabs or line ends counts as empty. An unset or non-text
  // variable does not.
  return v && v->IsText() && v->AsText().find_first_not_of(" \t\r\n") == std::string::npos;
}

// Empty gives 0 and digits give their number. NAME() calls that function now and truncates the
// result, so 8.9 becomes 8. Any other word is passed on as text.
Value Size(const std::string& s) {
  if (s.empty()) return Value(0);
  if (IsNumber(s)) return Value(std::stoi(s));
  if (s.size() > 2 && s.substr(s.size() - 2) == "()") {
    Value n = xb::CallFunction(s.substr(0, s.size() - 2));
    return Value(static_cast<int>(n.AsNumber()));
  }
  return Value(s);
}

// The initialiser's block, compiled once per text and shared (blocks are values).
Value InitBlock(const std::string& text) {
  // A text that fails to compile is cached as NIL as well, so it is never compiled again.
  static std::unordered_map<std::string, Value> cache;
  auto it = cache.find(text);
  if (it != cache.end()) return it->second;
  xb::BlockRef block = xb::CompileBlock(text);
  Value v = block ? Value(block) : Value();
  cache.emplace(text, v);
  return v;
}

// A value computed when the descriptor is built; NIL when it cannot be (a
// function of another subsystem that is not in the program).
Value ValueOf(const std::string& text) {
  // The evaluation runs under a guard, and any failure yields NIL instead of propagating.
  xb::GuardResult g = util::RunGuarded([&] { return xb::EvalText(text); });
  return g.ok ? g.value : Value();
}

Value TextOrNil(bool nil, const std::string& s) { return nil ? Value() : Value(s); }

}  // namespace

const std::vector<std::string>& Sources() {
  static const std::vector<std::string> s = {"VE_CENNIK", "VE_FAKTURY", "VE_FINANSE", "VE_KADPLA", "VE_KLIENCI",
                                             "VE_KOREKTY", "VE_MAGAZYN", "VE_OBROTY", "VE_UMOWY", "VE_ZAPLATY",
                                             "VE_PRODUKCJA", "VE_KPR", "VE_EPP", "VE_ST", "VE_KSI"};
  return s;
}

const std::vector<TableEntry>& Entries() { return TheCatalogue().entries; }

const std::vector<std::string>& Problems() { return TheCatalogue().problems; }

const TableEntry* Find(std::string_view source, int code) {
  // A code out of range or an unknown source gives nullptr.
  if (code < 1 || code > kMaxCode) return nullptr;
  const Catalogue& c = TheCatalogue();
  auto it = c.by_source.find(source);
  return it == c.by_source.end() ? nullptr : it->second[code];
}

Value Build(const TableEntry& e) {
  std::vector<Value> indexes;
  indexes.reserve(e.indexes.size());
  for (const IndexEntry& i : e.indexes) {
    // The for-if-empty text is used only while its variable is visible and blank. Otherwise the
    // for text is used, and an empty one becomes NIL.
    const std::string& for_text =
        !i.for_if_empty_var.empty() && VisibleAndEmpty(i.for_if_empty_var) ? i.for_if_empty : i.for_text;
    indexes.push_back(Value::FromItems({Value(Expand(i.file)), Value(Expand(i.key)), Value(false),
                                        for_text.empty() ? Value() : Value(Expand(for_text))}));
  }
  std::vector<Value> fields;
  fields.reserve(e.fields.size());
  for (const FieldEntry& f : e.fields) {
    // Name, type letter, width and decimals, followed by the initialiser block or the computed
    // value when one was given.
    std::vector<Value> item = {Value(f.name), Value(std::string(1, f.type)), Size(f.width), Size(f.decimals)};
    if (!f.init.empty()) item.push_back(InitBlock(f.init));
    else if (!f.value.empty()) item.push_back(ValueOf(f.value));
    fields.push_back(Value::FromItems(std::move(item)));
  }
  // The order is code, alias, directory source, default directory, DBF, memo, type, indexes and
  // fields. Without a dir statement both directory slots are NIL.
  return Value::FromItems({
      Value(e.code),
      Value(e.alias),
      e.has_dir ? TextOrNil(e.dir_is_nil, e.dir_source) : Value(),
      e.has_dir ? TextOrNil(e.default_is_nil, e.default_dir) : Value(),
      Value(Expand(e.dbf)),
      e.dbt.empty() ? Value() : Value(e.dbt),
      e.type.empty() ? Value() : Value(e.type),
      Value::FromItems(std::move(indexes)),
      Value::FromItems(std::move(fields)),
  });
}

Value Descriptor(std::string_view source, int code) {
  const TableEntry* e = Find(source, code);
  return e ? Build(*e) : Value();
}

namespace {

Value Answer(std::string_view source, const Value& code) {
  // A code that is not a number gives NIL, and a fractional one is truncated, so 12.7 looks up 12.
  if (!code.IsNumber()) return Value();
  return Descriptor(source, static_cast<int>(code.AsNumber()));
}

// Registers one function per source name, each answering its first argument through Answer.
xb::FunctionRegistrar registrar(
    {
        {"VE_CENNIK", [](xb::Args& a) { return Answer("VE_CENNIK", a[0]); }},
        {"VE_FAKTURY", [](xb::Args& a) { return Answer("VE_FAKTURY", a[0]); }},
        {"VE_FINANSE", [](xb::Args& a) { return Answer("VE_FINANSE", a[0]); }},
        {"VE_KADPLA", [](xb::Args& a) { return Answer("VE_KADPLA", a[0]); }},
        {"VE_KLIENCI", [](xb::Args& a) { return Answer("VE_KLIENCI", a[0]); }},
        {"VE_KOREKTY", [](xb::Args& a) { return Answer("VE_KOREKTY", a[0]); }},
        {"VE_MAGAZYN", [](xb::Args& a) { return Answer("VE_MAGAZYN", a[0]); }},
        {"VE_OBROTY", [](xb::Args& a) { return Answer("VE_OBROTY", a[0]); }},
        {"VE_UMOWY", [](xb::Args& a) { return Answer("VE_UMOWY", a[0]); }},
        {"VE_ZAPLATY", [](xb::Args& a) { return Answer("VE_ZAPLATY", a[0]); }},
        {"VE_PRODUKCJA", [](xb::Args& a) { return Answer("VE_PRODUKCJA", a[0]); }},
        {"VE_KPR", [](xb::Args& a) { return Answer("VE_KPR", a[0]); }},
        {"VE_EPP", [](xb::Args& a) { return Answer("VE_EPP", a[0]); }},
        {"VE_ST", [](xb::Args& a) { return Answer("VE_ST", a[0]); }},
        {"VE_KSI", [](xb::Args& a) { return Answer("VE_KSI", a[0]); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor::catalogue
