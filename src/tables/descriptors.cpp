/*
 * Turns a numeric table code into a nine-element descriptor array, and opens, closes and dates
 * tables through it. Codes above 250 are assembled from the caller's own arguments. Lower codes
 * are looked up in a static table of built-in rows, each built into a fresh array by Build, and
 * otherwise asked of a fixed list of script functions in turn. VexaPrepare then rewrites a
 * descriptor's file names, alias and directory element, and VexaOpen and VexaOpenAll hand prepared
 * descriptors to the table opener. Every entry point is also registered by name for scripts during
 * static initialisation.
 */
#include "tables/descriptors.h"

#include <string>
#include <vector>

#include "tables/areas.h"
#include "tables/dbfopen.h"
#include "ui/text_util.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;

// One index of a built-in table: its stored file name, its key expression text and an optional FOR
// condition text, which becomes element 4 of the index entry (NIL when null); Build always sets
// the unique element to false.
struct IndexDef {
  const char* file;
  const char* key;
  const char* for_text = nullptr;
};

// One field of a built-in table: name, one-letter type, width and decimals, which Build copies
// into elements 1 to 4 of a field entry in that order.
struct FieldDef {
  const char* name;
  char type;
  int width;
  int decimals = 0;
  const char* init = nullptr;  // initialiser as expression text, compiled into a block
};

// One row of the built-in table; codes lists every table code answered by this row, so FORM
// answers 10, 11 and 12 alike.
struct Builtin {
  std::vector<int> codes;
  const char* alias;
  bool installation_dir;      // elements 3 and 4 are DIRINST and \ZQ\INSTAL\ ;
  const char* fixed_dir;      // else element 4 alone (NIL when null)
  const char* dbf;
  const char* dataset;        // element 7
  int area;                   // element 1 when it is not the code asked
  std::vector<IndexDef> indexes;
  std::vector<FieldDef> fields;
};

// Element 4 of every row with installation_dir set, after the text "DIRINST" in element 3; ERR
// uses it as its fixed_dir, with NIL in element 3.
constexpr const char* kInstallDir = "\\ZQ\\INSTAL\\";

// Shared by codes 1 and 2, which differ only in their area and index lists.
const std::vector<FieldDef> kHelpFields = {
    {"POLE", 'C', 10}, {"SYSTEM", 'N', 2}, {"LINIA", 'C', 80}, {"TEKST", 'M', 10}};

// Field list of the GROUP row (code 23), returned by value so the static table can take it as a
// member initialiser; five of its fields carry initialiser texts, among them RECNO() for GROUP and
// a date test choosing WALUTA.
std::vector<FieldDef> BranchFields() {
  std::vector<FieldDef> f = {
      {"SETGROUP", 'C', 15},
      {"NAME", 'C', 20, 0, "FIELD->GROUPTYPE"},
      {"PREFIX", 'C', 4},
      {"ACCOUNT", 'C', 4},
      {"GROUP", 'N', 6, 0, "RECNO()"},
      {"PATH", 'C', 30},
      {"NAZWA1", 'C', 35, 0, "FIELD->SETGROUP"},
      {"NAZWA2", 'C', 35},
      {"NAZWA3", 'C', 35},
      {"KOD_POCZ", 'C', 10},
      {"MIASTO", 'C', 20},
      {"ULICA", 'C', 50},
      {"TELEFON", 'C', 20},
      {"FAX", 'C', 20},
      {"NIP", 'C', 14},
      {"NAZWAF1", 'C', 60, 0, "FIELD->SETGROUP"},
      {"NAZWAF2", 'C', 60},
      {"NAZWAF3", 'C', 60},
      {"NAZWAF4", 'C', 60},
      {"NAZWAF5", 'C', 60},
      {"NAZWAF6", 'C', 60},
      {"NAZWAF7", 'C', 60},
      {"WALUTA", 'C', 3, 0, "IIF(DATE()<STOD(\"19950101\"),\"ZLS\",\"ZLN\")"},
      {"REGON", 'C', 14},
  };
  return f;
}

// In the order VEXAFILE tests them.
const std::vector<Builtin>& Builtins() {
  // Function-local static, built on the first call and returned by reference from then on; no code
  // appears in two rows, so the first match in BuiltinDescriptor is the only one. Rows with an
  // empty field list (MOD, SCH, TZB) produce an empty element 9.
  static const std::vector<Builtin> b = {
      {{13}, "ERR", false, kInstallDir, "ERRORLOG.DBF", nullptr, 0, {},
       {{"NS", 'C', 3}, {"DATE", 'D', 8}, {"TIME", 'C', 8}, {"ERROR", 'C', 20},
        {"LOCATION", 'C', 20}, {"OPERATION", 'C', 40}, {"MEMO", 'M', 10}}},
      {{15}, "WKD", false, nullptr, "WALUTY.DBF", "05_WAL", 0,
       {{"WALUTY.NTX", "FIELD->WALUTA"}},
       {{"WALUTA", 'C', 3}, {"NAZWA", 'C', 20}, {"SKROT", 'C', 10}, {"KRAJ", 'C', 20},
        {"KURS", 'N', 11, 4}, {"DATA", 'D', 8}, {"P_EURO", 'N', 16, 8},
        {"TYP_WAL", 'C', 1, 0, "IIF(FIELD->WALUTA$\"ZLS ZLN\",\"S\",\"P\")"},
        {"JEDNOSTKA", 'N', 5, 0, "1"}}},
      {{16}, "WKR", false, nullptr, "KURSY.DBF", "05_WAL", 0,
       {{"KURS_KOD.NTX", "FIELD->WALUTA+descend(dtos(FIELD->data))"},
        {"KURS_DAT.NTX", "descend(dtos(FIELD->DATA))+FIELD->WALUTA"}},
       {{"WALUTA", 'C', 3}, {"DATA", 'D', 8}, {"TABELA_KUR", 'C', 5}, {"KURS_ZAKUP", 'N', 11, 4},
        {"KURS_SPRZE", 'N', 11, 4}, {"KURS_SRED", 'N', 11, 4}, {"JEDNOSTKA", 'N', 5, 0, "1"}}},
      {{10, 11, 12}, "FORM", false, nullptr, "FORM.DBF", nullptr, 0,
       {{"FORM.NTX", "str(FIELD->NRLINII,4,0)"}},
       {{"LINIA", 'C', 0}, {"NRLINII", 'N', 4}, {"ZNAKI", 'C', 42}}},
      {{248}, "FORM_G", false, nullptr, "FORM_G.DBF", nullptr, 0,
       {{"FORM_G.NTX", "FIELD->FLAGS+str(FIELD->TOP,5,0)+str(FIELD->LEFT,5,0)"}},
       {{"FLAGS", 'C', 1}, {"PATHF", 'C', 80}, {"LEFT", 'N', 5}, {"TOP", 'N', 5},
        {"WIDTH_CH", 'N', 5}, {"HEIGHT_CH", 'N', 5}, {"WIDTH", 'N', 5}, {"HEIGHT", 'N', 5},
        {"UNDER_TXT", 'L', 1}}},
      {{3}, "UZ", true, nullptr, "UZYTK.DBF", nullptr, 0,
       {{"UZYTKA.NTX", "FIELD->NR_UZYTK", "FIELD->AKTYWNY"},
        {"UZYTKID.NTX", "FIELD->IDENT"},
        {"UZYTKALL.NTX", "FIELD->NR_UZYTK"}},
       {{"NR_UZYTK", 'C', 2}, {"IDENT", 'C', 8}, {"NAZWISKO", 'C', 20}, {"KATALOG", 'C', 40},
        {"HASLO", 'N', 9}, {"UPR", 'C', 20}, {"SETS", 'C', 100}, {"GROUPS", 'C', 100},
        {"KASAZAPLA", 'C', 3}, {"DR_FISK", 'C', 30},
        {"WYDRUK", 'C', 26, 0, "\"11111111111111111111111111\""},
        {"AKTYWNY", 'L', 1, 0, ".T."}, {"NRMOD", 'N', 2}}},
      {{4}, "UZP", true, nullptr, "UZYTKP.DBF", nullptr, 0,
       {{"UZYTKP.NTX", "FIELD->NR_UZYTK+FIELD->KATEX"}},
       {{"NR_UZYTK", 'C', 2}, {"KATEX", 'C', 15}, {"UWAGI", 'C', 40}}},
      {{1}, "VEXAHELP", true, nullptr, "VEXAHELP.DBF", nullptr, 0,
       {{"VEXAHELP.NTX", "FIELD->POLE+STR(FIELD->SYSTEM,2,0)"}}, kHelpFields},
      {{2}, "VEXAHELP", true, nullptr, "VEXAHELP.DBF", nullptr, 1,
       {{"VEXAHELP.NTX", "FIELD->POLE+STR(FIELD->SYSTEM,2,0)"},
        {"VEXAHEL2.NTX", "STR(FIELD->SYSTEM,2,0)+FIELD->POLE"},
        {"VEXAHEL3.NTX", "UPPER(SUBSTR(FIELD->LINIA,1,11))+POLE+STR(FIELD->SYSTEM,2,0)"},
        {"VEXAHEL4.NTX", "UPPER(SUBSTR(FIELD->TEKST,1,11))+POLE+STR(FIELD->SYSTEM,2,0)"}},
       kHelpFields},
      {{7}, "MOD", true, nullptr, "MODULY.DBF", nullptr, 0, {}, {}},
      {{5}, "SCH", true, nullptr, "SCHEMAT.DBF", nullptr, 0,
       {{"SCHEMAT.NTX", "FIELD->TYP_ZB+FIELD->NAZWA_POLA"}}, {}},
      {{6}, "TZB", true, nullptr, "TYPYZB.DBF", nullptr, 0,
       {{"TYPYZB1.NTX", "FIELD->SYSTEM+FIELD->TYP_ZB+FIELD->NAZWA_ZB+FIELD->ZM_DIR"},
        {"TYPYZB2.NTX", "FIELD->SYSTEM+FIELD->ZM_DIR+FIELD->TYP_ZB+FIELD->NAZWA_ZB"}},
       {}},
      {{20}, "HEAD", true, nullptr, "SETHEADS.DBF", nullptr, 0,
       {{"SETHNAME.NTX", "UPPER(FIELD->SETGROUP+FIELD->SYMBOL+FIELD->NAME)"},
        {"SETHSET.NTX", "SSS(FIELD->SET)"}},
       {{"SET", 'N', 6}, {"NAME", 'C', 40}, {"SYSTEMS", 'C', 40}, {"SYMBOL", 'C', 4},
        {"SETGROUP", 'C', 15}}},
      {{21}, "ITEM", true, nullptr, "SETITEMS.DBF", nullptr, 0,
       {{"SETISET.NTX", "SSS(FIELD->SET)+FIELD->TYPE"}, {"SETICLAS.NTX", "SSS(FIELD->CLASS)"}},
       {{"SET", 'N', 6}, {"CLASS", 'N', 6}, {"TYPE", 'C', 6}}},
      {{22}, "CLASS", true, nullptr, "SETCLASS.DBF", nullptr, 0,
       {{"SETCCLAS.NTX", "SSS(FIELD->CLASS)"},
        {"SETCTYPE.NTX", "FIELD->TYPE+UPPER(FIELD->NAME)"},
        {"SETCTPAT.NTX", "FIELD->TYPE+FIELD->PATH"},
        {"SETCTDZI.NTX", "FIELD->TYPE+UPPER(FIELD->NAME)", "FIELD->TYPE$\"03_BA1|03_BA2|03_BA5\""}},
       {{"CLASS", 'N', 6}, {"NAME", 'C', 40}, {"TYPE", 'C', 6}, {"PATH", 'C', 40}}},
      {{23}, "GROUP", true, nullptr, "SETGROUP.DBF", nullptr, 0,
       {{"SETGGROU.NTX", "FIELD->SETGROUP+FIELD->NAME"}, {"SETGNUM.NTX", "SSS(FIELD->GROUP)"}},
       BranchFields()},
      {{24}, "DEPTS", true, nullptr, "SETDEPTS.DBF", nullptr, 0,
       {{"SETDDEPT.NTX", "UPPER(FIELD->DEPT)+FIELD->TYPE"}, {"SETDCLAS.NTX", "SSS(FIELD->CLASS)"}},
       {{"TYPE", 'C', 1}, {"DEPT", 'C', 6}, {"NAME", 'C', 20}, {"CLASS", 'N', 6},
        {"BACCOUNT", 'C', 5}, {"STATE", 'C', 1}}},
      {{56}, "AKASA", true, nullptr, "AUTOKASA.DBF", nullptr, 0,
       {{"AUTOKASA.NTX", "SSS(FIELD->SET,6)+FIELD->NR_UZYTK+KODF"}},
       {{"SET", 'N', 6}, {"NR_UZYTK", 'C', 2}, {"KODF", 'C', 1}, {"KASAZAPLA", 'C', 3},
        {"CZYBANK", 'L', 1}}},
  };
  return b;
}

// A null pointer gives NIL rather than empty text, so optional columns read as NIL in the
// descriptor.
Value Text(const char* s) { return s ? Value(s) : Value(); }

// The initialiser's block; compiled once per text and shared, since blocks are values.
Value InitBlock(const char* text) {
  // Keyed by pointer address, not by content, with a linear search, so only the very same char
  // pointer is a cache hit.
  static std::vector<std::pair<const char*, Value>> cache;
  for (auto& [t, v] : cache)
    if (t == text) return v;
  // A text that fails to compile yields NIL, and that NIL is cached too, so a bad initialiser is
  // compiled once and its field entry then carries NIL in element 5.
  xb::BlockRef block = xb::CompileBlock(text);
  Value v = block ? Value(block) : Value();
  cache.emplace_back(text, v);
  return v;
}

// Builds a new array on every call. Index entries are {file, key, .F., FOR text or NIL}. Field
// entries are {name, type, width, decimals}, with an initialiser block appended as element 5 only
// when the row has init text, so field entries have four or five elements. Element 6, the memo
// file, is always NIL here.
Value Build(const Builtin& b, int code) {
  std::vector<Value> idx;
  for (const IndexDef& i : b.indexes)
    idx.push_back(Value::FromItems({Value(i.file), Value(i.key), Value(false), Text(i.for_text)}));
  std::vector<Value> fld;
  for (const FieldDef& f : b.fields) {
    std::vector<Value> e = {Value(f.name), Value(std::string(1, f.type)), Value(f.width),
                            Value(f.decimals)};
    if (f.init) e.push_back(InitBlock(f.init));
    fld.push_back(Value::FromItems(std::move(e)));
  }
  // Element 1 is the row's area when non-zero, else the code asked: code 2 gives area 1, so both
  // help descriptors use area 1, while code 11 keeps 11 because FORM's area is 0.
  return Value::FromItems({
      Value(b.area ? b.area : code),
      Value(b.alias),
      b.installation_dir ? Value("DIRINST") : Value(),
      b.installation_dir ? Value(kInstallDir) : Text(b.fixed_dir),
      Value(b.dbf),
      Value(),
      Text(b.dataset),
      Value::FromItems(std::move(idx)),
      Value::FromItems(std::move(fld)),
  });
}

// The catalogue's sources, asked in this order for every code the built-in
// descriptors do not answer. A source not (yet) in the program answers NIL.
constexpr const char* kCatalogue[] = {"VE_CENNIK", "VE_FAKTURY", "VE_FINANSE", "VE_KADPLA", "VE_KLIENCI",
                                      "VE_KOREKTY", "VE_MAGAZYN", "VE_OBROTY", "VE_UMOWY", "VE_ZAPLATY",
                                      "VE_PRODUKCJA", "VE_KPR", "VE_EPP", "VE_ST", "VE_KSI"};


}  // namespace

// Scans every row and each of its codes; an unknown code returns NIL, which sends VexaFile on to
// the catalogue.
Value BuiltinDescriptor(int code) {
  for (const Builtin& b : Builtins())
    for (int c : b.codes)
      if (c == code) return Build(b, code);
  return Value();
}

// Resolution order: codes above 250 from the arguments, then the built-in rows, then the catalogue
// functions. The other arguments are read only for codes above 250.
Value VexaFile(const Value& code, const Value& alias, const Value& dir, const Value& dbf,
               const Value& dbt, const Value& type, const Value& indexes, const Value& fields) {
  // Declared before anything else so that it spans every call below, including the catalogue
  // functions that read AZB and NAZWADBF.
  xb::PrivateScope scope;
  // Catalogue entries compute some file names from these; a caller may declare its own.
  for (const char* name : {"AZB", "NAZWADBF"}) {
    const Value* v = xb::FindVar(name);
    // A variable that already holds text is left as it is; only a missing or non-text one is set
    // to "FILE".
    if (!v || !v->IsText()) xb::DeclarePrivate(name) = Value("FILE");
  }
  // A non-numeric code returns NIL, but only after the two variables above are declared.
  if (!code.IsNumber()) return Value();
  // The conversion truncates toward zero, so 251.9 becomes 251 and takes the branch below.
  int n = static_cast<int>(code.AsNumber());
  // Here the caller describes the table itself and the dbf name is required. For example,
  // VEXAFILE(300,,,"X.DBF") yields {300, NIL, ".\", NIL, "X.DBF", NIL, NIL, {}, {}}; index and
  // field arrays are deep-copied so the result shares nothing with the caller's arrays.
  if (n > 250) {
    if (!dbf.IsText()) return Value();
    return Value::FromItems({
        Value(n),
        alias.IsText() ? alias : Value(),
        dir.IsText() ? dir : Value(".\\"),
        Value(),
        dbf,
        dbt.IsText() ? dbt : Value(),
        type.IsText() ? type : Value(),
        indexes.IsArray() ? indexes.DeepCopy() : Value::NewArray(),
        fields.IsArray() ? fields.DeepCopy() : Value::NewArray(),
    });
  }
  Value d = BuiltinDescriptor(n);
  if (!d.IsNil()) return d;
  // Sources not registered as functions are skipped; the first non-NIL answer wins, and NIL comes
  // back when every source answers NIL.
  for (const char* source : kCatalogue) {
    if (!xb::FindFunction(source)) continue;
    Value r = xb::CallFunction(source, {Value(n)});
    if (!r.IsNil()) return r;
  }
  return Value();
}

// Steps in order: names, alias, then the directory in element 3. That element ends as the first
// that applies of: the dir argument, the data-set path, the evaluated element 3 or element 4, and
// finally ".\", always trimmed and upper-cased.
Value VexaPrepare(Value desc, const Value& alias, const Value& names, const Value& dir) {
  // NIL from VexaFile and short arrays pass through untouched, so callers may chain VexaFile
  // straight into this.
  if (!desc.IsArray() || desc.Len() < kDescSize) return desc;
  // Safe to dereference for 1 to 9 once the length check above has passed.
  auto el = [&](int i) -> Value& { return *desc.At(i); };
  if (names.IsArray()) {
    // Element 1 of names replaces the dbf name; element 2, when an array, replaces index file
    // names position by position. Positions with no index entry, and list items that are not text,
    // are skipped.
    if (const Value* first = names.At(1); first && first->IsText()) el(kDescDbf) = Value(Trim(first->AsText()));
    if (const Value* list = names.At(2); list && list->IsArray()) {
      for (size_t i = 1; i <= list->Len(); ++i) {
        Value* entry = el(kDescIndexes).At(i);
        const Value* name = list->At(i);
        if (entry && entry->IsArray() && name->IsText() && entry->At(kIdxFile))
          *entry->At(kIdxFile) = Value(Trim(name->AsText()));
      }
    }
  }
  // A blank or non-text alias leaves element 2 as the descriptor had it.
  if (alias.IsText() && !Trim(alias.AsText()).empty()) el(kDescAlias) = Value(xb::Upper(Trim(alias.AsText())));
  Value& source = el(kDescDirSource);
  // Element 3 is evaluated only when it is non-blank text and xb::TypeOfText reports "C" for it;
  // otherwise element 4 is used. So a built-in row's "DIRINST" is evaluated when that test passes,
  // and ERR, whose element 3 is NIL, takes its element 4.
  if (source.IsText() && !Trim(source.AsText()).empty() && xb::TypeOfText(source.AsText()) == "C") {
    source = xb::EvalText(source.AsText());
  } else {
    source = el(kDescDefaultDir);
  }
  // A data-set code overrides the directory found above: WKD and WKR (05_WAL) take SETDRVRPATH's
  // answer, or empty text when that function is not registered.
  if (el(kDescDataSet).IsText()) {
    source = xb::FindFunction("SETDRVRPATH") ? xb::CallFunction("SETDRVRPATH", {el(kDescDataSet)})
                                              : Value("");
  }
  if (dir.IsText()) source = dir;
  // A non-text result at this point, for example NIL from SETDRVRPATH, becomes ".\".
  if (!source.IsText()) source = Value(".\\");
  source = Value(xb::Upper(Trim(source.AsText())));
  return desc;
}

// Pads to six by prefixing six blanks and keeping the last six characters: "42" gives "    42",
// while a seven-character text such as "1234567" loses its first character and gives "234567".
std::string Sss(double n) {
  Value s = xb::CallFunction("STR", {Value(n)});
  std::string t = s.AsText();
  // When the text is all blanks or empty, the whole text is erased.
  t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
  t = std::string(6, ' ') + t;
  return t.substr(t.size() - 6);
}

// The descriptor is resolved and prepared with the caller's alias, names and directory; a mode
// that is not text is passed on as empty text.
bool VexaOpen(const Value& code, const Value& alias, const Value& mode, const Value& names, const Value& dir) {
  Value desc = VexaPrepare(VexaFile(code), alias, names, dir);
  return DbfOpen(desc, mode.IsText() ? mode.AsText() : std::string());
}

// Resolves every code first and opens them all in one DbfOpenAll call, retrying for as long as the
// user asks.
bool VexaOpenAll(const Value& codes, const Value& mode) {
  if (!codes.IsArray()) return false;
  // "O" is appended to the caller's mode for the whole batch.
  std::string m = (mode.IsText() ? mode.AsText() : std::string()) + "O";
  std::vector<Value> kept;
  long handles = 0;
  // Codes that resolve to NIL are skipped without notice; the others are prepared with no alias,
  // names or directory.
  for (size_t i = 1; i <= codes.Len(); ++i) {
    Value d = VexaFile(*codes.At(i));
    if (d.IsNil()) continue;
    d = VexaPrepare(d);
    // Handle estimate: two per table plus one per index, so WKR with two index files counts 4.
    handles += 2 + static_cast<long>(d.At(kDescIndexes)->Len());
    kept.push_back(d);
  }
  // When no code resolves, nothing is opened and the result is false.
  if (kept.empty()) return false;
  // When CanOpen refuses the count, every area from 4 to 250 that is not element 1 of a kept
  // descriptor is closed; areas 1 to 3 are never touched here.
  if (!CanOpen(Value(handles))) {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    for (int area = 4; area <= 250; ++area) {
      bool wanted = false;
      for (const Value& d : kept)
        if (static_cast<int>(d.At(kDescCode)->AsNumber()) == area) wanted = true;
      if (!wanted) wa.Close(area);
    }
  }
  Value list = Value::FromItems(kept);
  // Repeats until DbfOpenAll succeeds or MYALERT returns anything but 1, the first button.
  for (;;) {
    if (DbfOpenAll(list, m)) return true;
    Value answer = xb::CallFunction(
        "MYALERT", {Value(xb::Cp852("Niepoprawne otwarcie zbiorów danych!;;Ponowić próbę?")),
                    Value::FromItems({Value(xb::Cp852("Tak")), Value(xb::Cp852("Nie"))})});
    if (answer.AsNumber() != 1) return false;
  }
}

// A number closes that area when it is open; text is trimmed and looked up as an alias, where 0
// means no such alias; other types do nothing.
void VexaClose(const Value& which) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  if (which.IsNumber()) {
    int n = static_cast<int>(which.AsNumber());
    if (wa.Area(n)) wa.Close(n);
  } else if (which.IsText()) {
    if (int n = wa.AreaOfAlias(Trim(which.AsText()))) wa.Close(n);
  }
}

void DbCloseAny() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  for (int n = 1; n <= xb::WorkAreas::kMaxAreas; ++n)
    if (n != 1 && n != 3 && wa.Area(n)) wa.Close(n);
}

// __DATASP: the first date written as yy.mm.dd (the session's date format)
// around a dot of the text, when it is plausible; else the default.
Value DataSp(const Value& text, const Value& fallback) {
  // Without text, or with no date found, the fallback itself is returned.
  if (!text.IsText()) return fallback;
  const std::string& t = text.AsText();
  Value found;
  // p is the 1-based position of a dot. The eight-character window starts two characters before
  // it: in "X 95.03.15" the dot at p=5 gives the window "95.03.15".
  for (size_t p = 1; p <= t.size(); ++p) {
    if (t[p - 1] != '.') continue;
    // Needs two characters before the dot and at least five after it, so the full eight-character
    // window fits inside the text.
    if (!(p > 2 && p + 4 < t.size())) continue;
    Value d = xb::CallFunction("CTOD", {Value(t.substr(p - 3, 8))});
    // Only the first dot that gives a non-empty date is used; dots where CTOD fails are passed
    // over.
    if (d.IsDate() && d.AsDate() != 0) {
      found = d;
      break;
    }
  }
  if (!found.IsDate()) return fallback;
  xb::DayNumber day = found.AsDate();
  // Dates before 1 January 1985 or more than 14 days after today's day number are rejected in
  // favour of the fallback.
  if (day < xb::DayFromDate(1985, 1, 1) || day > xb::Now().day + 14) return fallback;
  return found;
}

namespace {

// Constructed during static initialisation, so these names can be called by scripts from program
// start; each lambda reads its arguments by position from a.
xb::FunctionRegistrar registrar(
    {
        {"VEXAFILE", [](xb::Args& a) { return VexaFile(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); }},
        {"VEXAPREPARE", [](xb::Args& a) { return VexaPrepare(a[0], a[1], a[2], a[3]); }},
        {"VEXADBF",
         [](xb::Args& a) {
           // Returns element 5 of the unprepared descriptor, so it is the table's own dbf name,
           // unaffected by any names override.
           Value d = VexaFile(a[0]);
           return d.IsArray() ? *d.At(kDescDbf) : Value();
         }},
        {"VEXADBT",
         [](xb::Args& a) {
           Value d = VexaFile(a[0]);
           // NIL unless element 6 is text; built-in rows always give NIL here.
           return d.IsArray() && d.At(kDescDbt)->IsText() ? *d.At(kDescDbt) : Value();
         }},
        {"VEXANTX",
         [](xb::Args& a) {
           Value d = VexaFile(a[0]);
           if (!d.IsArray()) return Value();
           std::vector<Value> names;
           const Value& idx = *d.At(kDescIndexes);
           // Names come in opening order and are taken without trimming or preparation.
           for (size_t i = 1; i <= idx.Len(); ++i) names.push_back(*idx.At(i)->At(kIdxFile));
           return Value::FromItems(std::move(names));
         }},
        {"SSS", [](xb::Args& a) { return Value(Sss(a[0].AsNumber())); }},
        {"VEXAOPEN", [](xb::Args& a) { return Value(VexaOpen(a[0], a[1], a[2], a[3], a[4])); }},
        {"VEXAOPENALL", [](xb::Args& a) { return Value(VexaOpenAll(a[0], a[1])); }},
        {"VEXACLOSE",
         [](xb::Args& a) {
           VexaClose(a[0]);
           return Value();
         }},
        {"VEXACLOSEALL",
         [](xb::Args& a) {
           for (size_t i = 1; i <= a[0].Len(); ++i) VexaClose(*a[0].At(i));
           // Closes each element by number or alias and returns the argument array itself.
           return a[0];
         }},
        {"DBCLOSEANY",
         [](xb::Args&) {
           DbCloseAny();
           return Value();
         }},
        {"__DATASP", [](xb::Args& a) { return DataSp(a[0], a[1]); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
