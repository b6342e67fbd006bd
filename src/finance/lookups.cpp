// Seeks under an order, and the users by number for the finance screens.
#include <cstdio>
#include <vector>

#include "finance/areas_guard.h"
#include "tables/descriptors.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;

constexpr int kUserTable = 3;  // UZ
constexpr const char* kUserAlias = "UZ";
constexpr int kUsersByNumber = 3;  // UZYTKALL: every row by number
constexpr int kFinanceSystem = 3;  // the settlements module, whose rights the finance screens use
constexpr int kNoRights = 6;
const char* const kUnknownUser = "????????";

// SOFTSEEK / HARDSEEK(nOrder, xKey): a seek under an order in the current
// area, the previous order restored; answers FOUND().
Value SeekUnder(xb::Args& a, bool soft) {
  xb::WorkArea* w = xb::WorkAreas::Get().CurrentArea();
  if (!w) return Value(false);
  fin::OrderKeeper keep(*w);
  if (a[0].IsNumber()) w->SetControllingOrder(static_cast<int>(a[0].AsNumber()));
  return Value(w->Controlling() ? w->Seek(a[1], soft) : false);
}

std::string NumberKey(const Value& v) {
  if (v.IsNumber()) {
    char b[16];
    std::snprintf(b, sizeof b, "%2d", static_cast<int>(v.AsNumber()));
    return b;
  }
  std::string t = fin::AllTrim(v.AsText());
  if (t.size() < 2) t.insert(0, 2 - t.size(), ' ');
  return t;
}

// {numbers, identifiers} of every UZ row by number; NIL when UZ cannot be opened.
Value UserTable() {
  fin::SelectedAreaKeeper keep;
  fin::TableUse uz(kUserTable, kUserAlias, "HO");
  if (!uz.ok()) return Value();
  xb::WorkArea& a = uz.area();
  fin::PositionKeeper back(a);
  a.SetControllingOrder(kUsersByNumber);
  std::vector<Value> numbers, idents;
  for (a.GoTop(); !a.Eof(); a.Skip(1)) {
    numbers.emplace_back(fin::TextField(a, "NR_UZYTK"));
    idents.emplace_back(fin::TextField(a, "IDENT"));
  }
  return Value::FromItems({Value::FromItems(std::move(numbers)), Value::FromItems(std::move(idents))});
}

Value& UserCache() {
  static Value cache;
  return cache;
}

// The identifier of a number in a user table; false when not listed.
bool FindUser(const Value& table, const std::string& number, std::string* ident) {
  const Value* numbers = table.At(1);
  const Value* idents = table.At(2);
  if (!numbers || !idents) return false;
  for (size_t i = 1; i <= numbers->Len(); ++i)
    if (fin::AllTrim(numbers->At(i)->AsText()) == fin::AllTrim(number)) {
      const Value* id = idents->At(i);
      *ident = id ? id->AsText() : std::string();
      return true;
    }
  return false;
}

Value USERTAB(xb::Args& a) {
  Value t = UserTable();
  a.Store(0, t);
  return t;
}

// USERID(xNumber): from the cached table, built again when the number is missing.
Value USERID(xb::Args& a) {
  std::string number = NumberKey(a[0]);
  std::string ident;
  Value& cache = UserCache();
  if (cache.IsArray() && FindUser(cache, number, &ident)) return Value(ident);
  cache = UserTable();
  if (!cache.IsArray()) return Value("");
  return Value(FindUser(cache, number, &ident) ? ident : kUnknownUser);
}

// RKB_USER_LEVEL(): the session user's level in the settlements module.
Value RKB_USER_LEVEL(xb::Args&) {
  if (!xb::FindFunction("USER_SYSTEM") || !xb::FindFunction("USER_LEVEL")) return Value(kNoRights);
  Value previous = xb::CallFunction("USER_SYSTEM");
  xb::CallFunction("USER_SYSTEM", {Value(kFinanceSystem)});
  Value level = xb::CallFunction("USER_LEVEL");
  xb::CallFunction("USER_SYSTEM", {previous});
  return level;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"SOFTSEEK", [](xb::Args& a) { return SeekUnder(a, true); }},
        {"HARDSEEK", [](xb::Args& a) { return SeekUnder(a, false); }},
        {"USERTAB", USERTAB},
        {"USERID", USERID},
        {"RKB_USER_LEVEL", RKB_USER_LEVEL},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
