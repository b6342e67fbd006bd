#include "catalogue/key_functions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tables/descriptors.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"
#include "xbase/selected_area.h"
#include "xbase/workarea.h"

namespace qor::catalogue {
namespace {

using xb::Value;

constexpr size_t kCyfryWidth = 80;
constexpr size_t kIdentWidth = 3;
constexpr int kProductCatalogue = 71;  // KC.DBF
constexpr int kDefaultIndexWidth = 5;   // the product index when the catalogue cannot be read

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// The directory of the current data set's group of that type; "" (the
// current directory) while no data set is chosen or the lookup is absent.
std::string DataSetDir(const char* type) {
  if (!xb::FindFunction("SETDRVRPATH")) return {};
  Value dir = xb::CallFunction("SETDRVRPATH", {Value(type)});
  return dir.IsText() ? dir.AsText() : std::string();
}

// The settings named in a module's memory file in dir, when it exists, over
// their defaults. Only the named settings are taken: the file lies in a
// shared data directory and holds a module's other variables too, which are
// not let over the variables of whoever runs the function.
void ReadSettings(const std::string& dir, const char* file, std::initializer_list<const char*> names) {
  std::string path = dir + file;
  if (!xb::FileExists(path)) return;
  std::vector<xb::MemVariable> vars;
  if (!xb::ReadMemFile(path, &vars)) return;
  for (const xb::MemVariable& v : vars)
    for (const char* name : names)
      if (v.name == name) *xb::FindVar(name) = v.value;
}

// A field of the current record; false when there is no table or no such field.
bool CurrentField(const char* name, Value* out) {
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  if (!area) return false;
  int i = area->FieldIndex(name);
  if (i < 0) return false;
  *out = area->GetField(i);
  return true;
}

// F_STPROC(): a negative STAWKA of the current record becomes 0 and its
// absolute value is the answer; otherwise 0.
Value FStProc() {
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  int i = area ? area->FieldIndex("STAWKA") : -1;
  if (i < 0) return Value(0);
  double rate = area->GetField(i).AsNumber();
  if (rate >= 0) return Value(0);
  area->PutField(i, Value(0));
  return Value(std::fabs(rate));
}

// WALKL(): the default customer currency kept in klmem.mem, or NIL.
Value Walkl() {
  xb::PrivateScope scope;
  xb::DeclarePrivate("MKLWAL");
  ReadSettings(DataSetDir("04_BA0"), "klmem.mem", {"MKLWAL"});
  const Value* v = xb::FindVar("MKLWAL");
  return v ? *v : Value();
}

// RABKL(class): whether the current record's price class CENA belongs to the
// given class of the warehouse settings (kcmem.mem).
Value Rabkl(const Value& price_class) {
  xb::PrivateScope scope;
  const char* defaults[] = {"Z", "H", "P", "D", "U", "M"};
  for (int i = 0; i < 6; ++i) xb::DeclarePrivate("MKCSC" + std::to_string(i + 1)) = Value(defaults[i]);
  ReadSettings(DataSetDir("00_MAG"), "kcmem.mem", {"MKCSC1", "MKCSC2", "MKCSC3", "MKCSC4", "MKCSC5", "MKCSC6"});
  auto setting = [](int n) {
    const Value* v = xb::FindVar("MKCSC" + std::to_string(n));
    return v && v->IsText() ? v->AsText() : std::string();
  };
  Value cena;
  if (!CurrentField("CENA", &cena) || !cena.IsText()) return Value(false);
  const std::string& c = cena.AsText();
  switch (static_cast<int>(price_class.AsNumber())) {
    case 1: return Value(c == setting(1));
    case 2: return Value(c == setting(2));
    case 3: return Value(c == setting(3));
    case 4: return Value((setting(4) + setting(5)).find(c) != std::string::npos);
    case 6: return Value(c == setting(6));
    default: return Value(false);
  }
}

// DLIND(): the width of SWW in the product catalogue, opened silently when it
// is not open already; 5 when it cannot be opened.
Value Dlind() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const xb::SelectedAreaKeeper keep;
  const bool was_open = wa.Area(kProductCatalogue) != nullptr;
  int width = kDefaultIndexWidth;
  if (VexaOpen(Value(kProductCatalogue), Value(), Value("OE"))) {
    xb::WorkArea* kc = wa.Area(kProductCatalogue);
    int i = kc ? kc->FieldIndex("SWW") : -1;
    if (i >= 0) width = kc->Field(i).len;
    if (!was_open) wa.Close(kProductCatalogue);
  }
  return Value(width);
}

}  // namespace

std::string Cyfry(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return Pad(std::move(digits), kCyfryWidth);
}

std::string Rk1Dobr(const Value& date, const Value& ident, const Value& kind) {
  std::string year = xb::CallFunction("DTOS", {date.IsDate() ? date : Value::Date(0)}).AsText().substr(0, 4);
  return year + Pad(ident.AsText(), kIdentWidth) + kind.AsText();
}

std::string LastDay(const std::string& year, const std::string& month) {
  int m = std::atoi(month.c_str());
  if (m == 4 || m == 6 || m == 9 || m == 11) return "30";
  if (m == 2) return std::atoi(year.c_str()) % 4 == 0 ? "29" : "28";
  return "31";
}

Value WstData(const std::string& t) {
  auto part = [&](size_t from) { return from < t.size() ? t.substr(from, 2) : std::string(); };
  Value date = xb::CallFunction("CTOD", {Value(part(0) + "." + part(2) + "." + part(4))});
  if (!date.IsDate() || date.AsDate() == 0) return Value::Date(0);
  std::string shown = xb::CallFunction("DTOC", {date}).AsText();
  if (shown.empty() || (shown[0] != '9' && shown[0] != '0')) return Value::Date(0);
  return date;
}

Value WezData(const std::string& t) {
  std::string month = t.size() >= 2 ? t.substr(t.size() - 2) : t;
  if (month > "12") month = "12";
  std::string year = t.substr(0, 4);
  std::string yy = t.size() > 2 ? t.substr(2, 2) : std::string();
  return WstData(yy + month + LastDay(year, month));
}

namespace {

xb::FunctionRegistrar registrar(
    {
        {"CYFRY", [](xb::Args& a) { return Value(Cyfry(a[0].AsText())); }},
        {"RK1DOBR", [](xb::Args& a) { return Value(Rk1Dobr(a[0], a[1], a[2])); }},
        {"LAST_DAY", [](xb::Args& a) { return Value(LastDay(a[0].AsText(), a[1].AsText())); }},
        {"WST_DATA", [](xb::Args& a) { return WstData(a[0].AsText()); }},
        {"WEZ_DATA", [](xb::Args& a) { return WezData(a[0].AsText()); }},
        {"F_STPROC", [](xb::Args&) { return FStProc(); }},
        {"WALKL", [](xb::Args&) { return Walkl(); }},
        {"RABKL", [](xb::Args& a) { return Rabkl(a[0]); }},
        {"DLIND", [](xb::Args&) { return Dlind(); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor::catalogue
