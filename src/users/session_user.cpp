// The session record, the current system and the systems list.
#include "users/session_user.h"

#include <vector>

#include "console/colour.h"
#include "console/output.h"
#include "console/screen.h"
#include "tables/descriptors.h"
#include "ui/dialog.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Shared by every function here: the session record and the current system number, which stays 0
// until USER_SYSTEM sets it.
struct Session {
  Value user;
  int system = 0;
};

Session& S() {
  static Session s;
  // The record is filled lazily on first use; SetSessionUser accepts only arrays, so after this it
  // never becomes NIL again.
  if (s.user.IsNil()) s.user = DefaultSessionUser();
  return s;
}

struct SystemEntry {
  const char* name;
  int number;
};

// The systems in display order; the administrator module last.
const std::vector<SystemEntry>& Systems() {
  // The numbers are positions in the rights strings and are not contiguous (10 and 12 are absent);
  // Administrator, 9, is listed last.
  static const std::vector<SystemEntry> v = {
      {"Sprzedaż", 1}, {"Zakup", 2},        {"Rozrachunki", 3},       {"Finanse", 4},
      {"Magazyny", 5}, {"Kadry", 6},        {"Płace", 7},             {"Cennik", 8},
      {"Kontrahenci", 11}, {"Produkcja", 13}, {"Środki trwałe", 14}, {"Księga podatkowa", 15},
      {"Archiwacja Rozr.", 16}, {"Księgi inwent.", 17}, {"Administrator", 9},
  };
  return v;
}

// Each entry is a {name in CP852, number} pair in display order; the Systems() of rights_editors
// reads element 1 as text and element 2 as a number.
Value SysList() {
  Value list = Value::NewArray();
  for (const SystemEntry& e : Systems())
    list.AsArray()->items.push_back(Value::FromItems({Value(xb::Cp852(e.name)), Value(e.number)}));
  return list;
}

// SYSCHOOSE([default], [all]): the chosen number, -1 on Esc.
Value SysChoose(Args& a) {
  // A non-numeric default becomes 0, which matches only the "Wszystkie" entry added when all is
  // set.
  int def = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0;
  // All is false only for NIL, .F. or empty text; any other value, the number 0 included, counts
  // as true.
  bool all = !a[1].IsNil() && !(a[1].IsLogical() && !a[1].AsLogical()) &&
             !(a[1].IsText() && a[1].AsText().empty());
  std::vector<std::string> names;
  std::vector<int> numbers;
  if (all) {
    names.push_back("Wszystkie");
    numbers.push_back(0);
  }
  for (const SystemEntry& e : Systems()) {
    names.push_back(xb::Cp852(e.name));
    numbers.push_back(e.number);
  }
  // Start is 1-based and stays 1 when no number matches; with all set and default 5, Magazyny sits
  // at index 5, so start is 6.
  int start = 1;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] == def) start = static_cast<int>(i) + 1;
  }
  int chosen = MyAlertList("Wybierz system", names, start);
  // The chosen item is 1-based; 0 or less gives -1, and with all set the first item gives 0.
  return Value(chosen > 0 ? numbers[static_cast<size_t>(chosen) - 1] : -1);
}

}  // namespace

void ResetScreen() {
  namespace con = xb::con;
  con::SetColour(con::ColourString(con::ColourSet{}));
  con::ClearScreen();
  con::SetPos(0, 0);
}

Value DefaultSessionUser() {
  // User " 0" gets a rights string of 25 "6" characters, so UserRight fails for every system, and
  // a print-rights string of 26 "1" characters, so WydLevel allows every position up to 26.
  return Value::FromItems({Value(" 0"), Value(""), Value(""), Value(0), Value(std::string(25, '6')), Value(""),
                           Value(5), Value(0), Value(std::string(26, '1')), Value(true)});
}

Value SessionUser() { return S().user; }

void SetSessionUser(const Value& user) {
  if (user.IsArray()) S().user = user;
}

int CurrentSystem() { return S().system; }
void SetCurrentSystem(int system) { S().system = system; }

Value UserElement(const Value& user, int n) {
  // Out-of-range or non-array input gives NIL rather than failing, and UserStr and the others then
  // read its text.
  const Value* v = user.IsArray() && user.Len() >= static_cast<size_t>(n) ? user.At(static_cast<size_t>(n)) : nullptr;
  return v ? *v : Value();
}

std::string UserStr() { return UserElement(SessionUser(), kUserNumber).AsText(); }
std::string UserIdent() { return UserElement(SessionUser(), kUserIdent).AsText(); }
std::string UserName() { return UserElement(SessionUser(), kUserSurname).AsText(); }

// A linear search over the fixed list; an unknown number, 0 included, gives the empty string.
std::string SysName(int system) {
  for (const SystemEntry& e : Systems()) {
    if (e.number == system) return xb::Cp852(e.name);
  }
  return {};
}

bool OpenUser() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // When UZ is already open, the selected area is not touched.
  if (wa.AreaOfAlias(kUsersAlias) != 0) return true;
  int selected = wa.Current();
  // Opening can change the selected area, so it is restored on success; on failure the screen is
  // reset and the area is left as VexaOpen left it.
  if (!VexaOpen(Value(kUsersArea))) {
    ResetScreen();
    return false;
  }
  wa.Select(selected);
  return true;
}

xb::WorkArea* UsersTable() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  return wa.Area(wa.AreaOfAlias(kUsersAlias));
}

// The fields follow the SessionUserElement order; a missing field gives NIL, the identifier and
// surname are trimmed, element 7 is the caller's spare and element 8 is the current record number.
Value UserOfRow(int spare) {
  xb::WorkArea* uz = UsersTable();
  if (!uz) return Value();
  auto field = [&](const char* name) {
    int i = uz->FieldIndex(name);
    return i >= 0 ? uz->GetField(i) : Value();
  };
  return Value::FromItems({field("NR_UZYTK"), Value(Trim(field("IDENT").AsText())),
                           Value(Trim(field("NAZWISKO").AsText())), field("HASLO"), field("UPR"),
                           field("KATALOG"), Value(spare), Value(static_cast<double>(uz->RecNo())),
                           field("WYDRUK"), field("AKTYWNY")});
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"H_SETGET",
         [](Args& a) {
           // An argument that is not an array leaves the record unchanged, so H_SETGET called
           // without arguments only reads it.
           SetSessionUser(a[0]);
           return SessionUser();
         }},
        {"USER_SYSTEM",
         [](Args& a) {
           if (a[0].IsNumber()) SetCurrentSystem(static_cast<int>(a[0].AsNumber()));
           return Value(CurrentSystem());
         }},
        {"USER_USER", [](Args&) { return Value(UserStr()); }},
        {"USER_STR", [](Args&) { return Value(UserStr()); }},
        {"USER_IDENT", [](Args&) { return Value(UserIdent()); }},
        {"USER_NAME", [](Args&) { return Value(UserName()); }},
        {"SYSLIST", [](Args&) { return SysList(); }},
        {"SYSNAME",
         [](Args& a) {
           // No argument, or NIL, names the current system; any other non-numeric value gives the
           // empty string.
           if (a.Count() == 0 || a[0].IsNil()) return Value(SysName(CurrentSystem()));
           return Value(a[0].IsNumber() ? SysName(static_cast<int>(a[0].AsNumber())) : std::string());
         }},
        {"SYSCHOOSE", SysChoose},
        {"OPENUSER", [](Args&) { return Value(OpenUser()); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
