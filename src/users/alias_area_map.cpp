// The suite's own small table catalogue: the tables of the function-rights
// scheme (VE_SOU) and of the build register (VE_MAKE), the lookup over every
// catalogue part of this kind (QORFILE), and the AliasAreaMap, a PairDict
// from alias to the work area of each table opened through it.
#include <initializer_list>
#include <string>

#include "ui/text_util.h"
#include "util/pairdict.h"
#include "util/smallutil.h"
#include "xbase/functions.h"
#include "xbase/value.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

Value& Map() {
  static Value map = util::DictNew();
  return map;
}

struct OwnIndex {
  const char* file;
  const char* key;
};
struct OwnField {
  const char* name;
  const char* type;
  int width;
  int decimals;
};
struct OwnTable {
  const char* alias;
  const char* dbf;
  const char* dbt;  // nullptr: no memo
  std::initializer_list<OwnIndex> indexes;
  std::initializer_list<OwnField> fields;
};

// The function-rights tables: users, users in groups, functions in groups,
// and the symbols and names of functions ("F") and groups ("G").
const OwnTable kSouTables[] = {
    {"TUZ", "TUZ.DBF", nullptr,
     {{"TUZSMB.NTX", "FIELD->SYMBOL"}, {"TUZPESEL.NTX", "FIELD->PESEL"}},
     {{"PESEL", "C", 11, 0}, {"SYMBOL", "C", 10, 0}, {"NAZWISKO", "C", 20, 0}, {"IMIE", "C", 20, 0},
      {"HASLO", "C", 8, 0}}},
    {"TUPR", "TUPR.DBF", nullptr,
     {{"TUPRS.NTX", "FIELD->PESEL+FIELD->GRUPA"}, {"TUPRG.NTX", "FIELD->GRUPA+FIELD->PESEL"}},
     {{"PESEL", "C", 11, 0}, {"GRUPA", "C", 10, 0}}},
    {"TG", "TG.DBF", nullptr,
     {{"TGF.NTX", "FIELD->FUNKCJA+FIELD->GRUPA"}, {"TGG.NTX", "FIELD->GRUPA+FIELD->FUNKCJA"}},
     {{"GRUPA", "C", 10, 0}, {"FUNKCJA", "C", 10, 0}}},
    {"TNFG", "TNFG.DBF", nullptr,
     {{"TNFF.NTX", "FIELD->WSKAZNIK+FIELD->SYMBOL"}, {"TNFN.NTX", "FIELD->NAZWA"}},
     {{"WSKAZNIK", "C", 1, 0}, {"SYMBOL", "C", 10, 0}, {"NAZWA", "C", 40, 0}}},
};

// The suite's build register: program versions and the modules.
const OwnTable kMakeTables[] = {
    {"QORMAKE", "QORMAKE.DBF", "QORMAKE.DBT",
     {{"MKSYMBOL.NTX", "FIELD->SYMBOL"},
      {"MKWER.NTX", "FIELD->SYMBOL+sss(FIELD->WERSJA)+sss(FIELD->WERSOFT)"},
      {"MKSMBDT.NTX", "FIELD->SYMBOL+DTOS(FIELD->DATA)+FIELD->CZAS"}},
     {{"SYMBOL", "C", 4, 0}, {"WERSJA", "N", 4, 1}, {"WERSOFT", "N", 4, 0}, {"DATA", "D", 8, 0},
      {"CZAS", "C", 8, 0}, {"KLASYFIK", "C", 1, 0}, {"OPIS", "M", 1, 0}}},
    {"QORMOD", "QORMOD.DBF", nullptr,
     {{"MDSYMBOL.NTX", "FIELD->SYMBOL"}, {"MDNAZWA.NTX", "FIELD->NAZWA"}},
     {{"SYMBOL", "C", 4, 0}, {"NAZWA", "C", 78, 0}}},
};

std::string AliasOf(const Value& v) { return v.IsText() ? Upper(Trim(v.AsText())) : std::string(); }

template <size_t N>
Value Describe(const OwnTable (&tables)[N], const Value& name, const char* dir, const char* type) {
  const std::string wanted = AliasOf(name);
  for (const OwnTable& t : tables) {
    if (wanted != t.alias) continue;
    std::vector<Value> indexes, fields;
    for (const OwnIndex& i : t.indexes)
      indexes.push_back(Value::FromItems({Value(i.file), Value(i.key), Value(false), Value()}));
    for (const OwnField& f : t.fields)
      fields.push_back(Value::FromItems({Value(f.name), Value(f.type), Value(f.width), Value(f.decimals)}));
    return Value::FromItems({Value(), Value(t.alias), Value(dir), Value(dir), Value(t.dbf),
                             t.dbt ? Value(t.dbt) : Value(), type ? Value(type) : Value(),
                             Value::FromItems(std::move(indexes)), Value::FromItems(std::move(fields))});
  }
  return Value();
}

Value VeSou(const Value& name) { return Describe(kSouTables, name, "\\ZQ\\INSTAL\\", "QOR_SOU"); }
Value VeMake(const Value& name) { return Describe(kMakeTables, name, "\\QORMAKE\\", nullptr); }

using xb::CallIfThere;

// The descriptor from the first catalogue part that knows the name, with
// its directory resolved and the first free work area as its area.
Value QorFile(const Value& name) {
  for (const char* part : {"VE_SOU", "VE_HELP", "VE_MAKE", "VE_GENER", "VE_RAK", "VE_IW"}) {
    Value desc = CallIfThere(part, {name});
    if (!desc.IsArray()) continue;
    desc = xb::CallFunction("VEXAPREPARE", {desc});
    if (desc.IsArray() && desc.Len() >= 1) *desc.At(1) = xb::CallFunction("MWORKAREA", {});
    return desc;
  }
  return Value();
}

int QorFOpen(const Value& desc, const Value& mode) {
  if (!desc.IsArray() || desc.Len() < 2 || !desc.At(1)->IsNumber()) return 0;
  if (!xb::CallFunction("DBFOPEN", {desc, mode.IsText() ? mode : Value("")}).AsLogical()) return 0;
  const int area = static_cast<int>(desc.At(1)->AsNumber());
  util::DictPut(Map(), Value(AliasOf(*desc.At(2))), Value(area));
  return area;
}

// The area the map records for the alias while that area still holds it;
// an entry whose table was closed some other way is forgotten.
int RecordedArea(const std::string& alias) {
  Value area = util::DictScan(Map(), Value(alias));
  if (!area.IsNumber()) return 0;
  const int n = static_cast<int>(area.AsNumber());
  if (xb::WorkAreas::Get().AreaOfAlias(alias) == n) return n;
  util::DictRemove(Map(), Value(alias));
  return 0;
}

int QorOpen(const Value& alias, const Value& mode) {
  const std::string name = AliasOf(alias);
  if (name.empty()) return 0;
  if (int n = RecordedArea(name)) return n;
  // A table opened some other way is used as it is, the map untouched.
  if (int n = xb::WorkAreas::Get().AreaOfAlias(name)) return n;
  return QorFOpen(QorFile(Value(name)), mode);
}

void QorClose(const Value& alias) {
  const std::string name = AliasOf(alias);
  if (int n = RecordedArea(name)) xb::CallFunction("VEXACLOSE", {Value(n)});
  util::DictRemove(Map(), Value(name));
}

std::string FileIn(const Value& desc, int dir_element) {
  const Value* dir = desc.At(dir_element);
  return util::PathSlash(dir && dir->IsText() ? dir->AsText() : std::string()) + Trim(desc.At(5)->AsText());
}

bool SysFileExist(const Value& name) {
  Value desc = VeSou(name);
  return desc.IsArray() && xb::CallFunction("FILE", {Value(FileIn(desc, 4))}).AsLogical();
}

// Recreates a function-rights table empty: its file is deleted (a file that
// stays gives false) and the table is created and closed again.
bool SysFileInit(const Value& name) {
  Value desc = VeSou(name);
  if (!desc.IsArray()) return false;
  desc = xb::CallFunction("VEXAPREPARE", {desc});
  *desc.At(1) = xb::CallFunction("MWORKAREA", {});
  if (!xb::CallFunction("KILLFILE", {Value(FileIn(desc, 3))}).AsLogical()) return false;
  if (!xb::CallFunction("DBFOPEN", {desc, Value("AP")}).AsLogical()) return false;
  xb::CallFunction("VEXACLOSE", {*desc.At(1)});
  return true;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"QORINIT",
         [](Args&) {
           Map() = util::DictNew();
           return Value();
         }},
        {"ALWORKINIT",
         [](Args&) {
           Map() = util::DictNew();
           return Value();
         }},
        {"ALWORKPUT", [](Args& a) { return util::DictPut(Map(), a[0], a[1]); }},
        {"ALWORKREMOVE", [](Args& a) { return util::DictRemove(Map(), a[0]); }},
        {"ALWORKSCAN", [](Args& a) { return util::DictScan(Map(), a[0]); }},
        {"VE_SOU", [](Args& a) { return VeSou(a[0]); }},
        {"VE_MAKE", [](Args& a) { return VeMake(a[0]); }},
        {"QORFILE", [](Args& a) { return QorFile(a[0]); }},
        {"QORFOPEN", [](Args& a) { return Value(QorFOpen(a[0], a[1])); }},
        {"QOROPEN", [](Args& a) { return Value(QorOpen(a[0], a[1])); }},
        {"QORCLOSE",
         [](Args& a) {
           QorClose(a[0]);
           return Value();
         }},
        {"SYSFILEEXIST", [](Args& a) { return Value(SysFileExist(a[0])); }},
        {"SYSFILEINIT", [](Args& a) { return Value(SysFileInit(a[0])); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
