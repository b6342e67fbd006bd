// The registry functions of the system over the host's registry: the
// session records of the launcher's children, the settings values under
// HKLM\SOFTWARE\ZIREZER\, the key operations on whole paths and on open
// keys, and the registry error message.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "startup/launcher.h"
#include "ui/bget.h"
#include "startup/starter.h"
#include "util/codepage.h"
#include "util/valuetext.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

using plat::RegStatus;
using xb::Args;
using xb::Value;

// Windows result codes that WIN_REGENUMKEY and SDREGENUMKEYEX answer.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorNoMoreItems = 259;
// The catch-all code ResultCode gives for any status other than ok, absent or denied.
constexpr int kErrorFailed = 1;

// Only the value 2 changes behaviour: ChkRegResult then shows MSGEXCLAMATION with Windows-1250
// text instead of MYALERT.
int EnvirMode = 0;  // SETENVIR: 2 for a run without a console

// Without a registered MYALERT, the message is dropped silently.
void Message(const std::string& cp852) {
  if (xb::FindFunction("MYALERT")) xb::CallFunction("MYALERT", {Value(cp852)});
}

// The key a key operation names: the whole path, without trailing "\".
std::string WholeKey(const Value& path) {
  // Example: "A\B\\" becomes "A\B", so a path with or without a closing separator names the same
  // key.
  std::string k = path.AsText();
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return k;
}

// Example: "A\B\C" gives "A\B"; a name with no separator gives "".
std::string ParentOf(const std::string& key) {
  size_t p = key.rfind('\\');
  return p == std::string::npos ? std::string() : key.substr(0, p);
}

int ResultCode(RegStatus st) {
  switch (st) {
    case RegStatus::kOk: return 0;
    case RegStatus::kAbsent: return kErrorFileNotFound;
    case RegStatus::kDenied: return kErrorAccessDenied;
    default: return kErrorFailed;
  }
}

std::string UsersKey() { return KeyZirezer() + "USERS"; }

// Deletes a key without subkeys, or with its tree. Nothing to delete
// (neither the key nor its parent exists) counts as done; a key or parent
// this user may not open is a failure, with the message.
bool DeleteKey(const Value& path, bool tree) {
  // The parent is checked first. An absent parent means nothing to delete (true, no message). A
  // denied or failed parent status is passed on as the result without trying the delete, so it
  // reaches ChkRegResult as a failure with the message.
  std::string key = WholeKey(path);
  RegStatus parent = plat::RegKeyExists(ParentOf(key));
  if (parent == RegStatus::kAbsent) return true;
  RegStatus st = parent == RegStatus::kOk ? (tree ? plat::RegDeleteTree(key) : plat::RegDeleteKey(key)) : parent;
  // A key that is absent under an existing parent also counts as done.
  if (st == RegStatus::kAbsent) return true;
  return ChkRegResult(st == RegStatus::kOk);
}

bool DeleteValue(const std::string& key, const std::string& name) {
  RegStatus st = plat::RegDeleteValue(key, name);
  // Unlike DeleteKey, an absent value answers false, and it does so without the registry message.
  if (st == RegStatus::kAbsent) return false;
  return ChkRegResult(st == RegStatus::kOk);
}

// WIN_REGKEYEMPTY: true also for a key that cannot be opened.
bool KeyEmpty(const std::string& key) {
  std::vector<std::string> subkeys, values;
  RegStatus st = plat::RegListKey(key, &subkeys, &values);
  // Only absent and denied count as empty; any other failed status answers false.
  if (st == RegStatus::kAbsent || st == RegStatus::kDenied) return true;
  return st == RegStatus::kOk && subkeys.empty() && values.empty();
}

// The subkey name at index (from 0); the result code.
int EnumKey(const std::string& key, int index, std::string* name) {
  // The subkeys are listed afresh on each call. Example: with subkeys [A, B], index 1 gives "B"
  // and 0, and index 2 gives 259.
  std::vector<std::string> subkeys;
  RegStatus st = plat::RegListKey(key, &subkeys, nullptr);
  if (st != RegStatus::kOk) return ResultCode(st);
  if (index < 0 || static_cast<size_t>(index) >= subkeys.size()) return kErrorNoMoreItems;
  *name = subkeys[static_cast<size_t>(index)];
  return 0;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  // Both sides go through xb::Upper, so "shell1" matches the prefix "SHELL".
  return s.size() >= prefix.size() && xb::Upper(s.substr(0, prefix.size())) == xb::Upper(prefix);
}

// WIN_REGCLEARVEXAKEY: removes the subkeys that begin with prefix and do not
// end with flag; answers how many.
int ClearVexaKey(const std::string& key, const std::string& flag, const std::string& prefix) {
  std::vector<std::string> subkeys;
  // A key that cannot be listed removes nothing and shows no message.
  if (plat::RegListKey(key, &subkeys, nullptr) != RegStatus::kOk) return 0;
  int removed = 0;
  for (const std::string& name : subkeys) {
    if (!StartsWithNoCase(name, prefix)) continue;
    // The flag is compared with the last 16 characters of the name, or with the whole name when it
    // is 16 characters or shorter. A subkey whose tail equals the flag is kept, even when it
    // starts with the prefix.
    std::string tail = name.size() > 16 ? name.substr(name.size() - 16) : name;
    if (tail == flag) continue;
    RegStatus st = plat::RegDeleteTree(key + "\\" + name);
    if (st == RegStatus::kOk) {
      ++removed;
    } else {
      // Each failed delete goes through ChkRegResult, and only successful deletes are counted.
      ChkRegResult(false);
    }
  }
  return removed;
}

// The key of an open handle and a subkey or value name under it.
bool HandleKey(const Value& handle, std::string* key) {
  // Only a numeric handle is looked up; plat::RegHandleKey gives the path of the key it stands
  // for.
  return handle.IsNumber() && plat::RegHandleKey(static_cast<int>(handle.AsNumber()), key);
}

Value Count(const Value& handle, bool keys) {
  std::string key;
  std::vector<std::string> subkeys, values;
  // -1 stands for an invalid handle or a key that cannot be listed, as distinct from a count of 0.
  if (!HandleKey(handle, &key) || plat::RegListKey(key, &subkeys, &values) != RegStatus::kOk) return Value(-1);
  return Value(static_cast<int>(keys ? subkeys.size() : values.size()));
}

}  // namespace

// Answers its argument, so a caller can write return ChkRegResult(st == kOk). On failure it shows
// the text, naming the key path that fits GetArchOs: 1 (a 32-bit build on a 64-bit machine) gives
// the VirtualStore path, 2 the native one, and 0 (CheckReg not yet run) both.
bool ChkRegResult(bool ok) {
  if (ok) return true;
  static const std::string kText = xb::Cp852(
      "Wystąpił błąd podczas próby zapisu do rejestru.;Proszę sprawdzić i ewentualnie skorygować "
      "uprawnienia;użytkownika do klucza:;");
  static const std::string k32on64 = "HKCU\\Software\\Classes\\VirtualStore\\MACHINE\\Software\\Wow6432Node\\ZIREZER\\";
  static const std::string kNative = "HKLM\\Software\\ZIREZER\\";
  // A damaged registry file fails every later call the same way: it is
  // named once, on a line of its own, for whoever must repair it.
  static std::string reported_damaged;
  const std::string damaged = plat::RegDamagedFile();
  // While the same damaged file keeps failing, later failures answer false without showing
  // anything again.
  if (!damaged.empty() && damaged == reported_damaged) return false;
  std::string text = kText;
  switch (GetArchOs()) {
    case 1: text += k32on64; break;
    case 2: text += kNative; break;
    default:
      text += kNative + xb::Cp852(" (dla systemów 32-bitowych) lub;") + k32on64 +
              xb::Cp852(" (dla systemów 64-bitowych)");
  }
  if (!damaged.empty()) {
    reported_damaged = damaged;
    text += ";" + xb::Cp852(damaged);
  }
  // The text is converted from CP852 to Windows-1250 for MSGEXCLAMATION; nothing is shown if that
  // function is not registered.
  if (EnvirMode == 2) {
    static const std::string kTitle = xb::Cp852("Błąd czyszczenia rejestru");
    if (xb::FindFunction("MSGEXCLAMATION")) {
      xb::CallFunction("MSGEXCLAMATION", {Value(util::CodePageChange(text, util::kCp852, util::kWindows1250)),
                                          Value(util::CodePageChange(kTitle, util::kCp852, util::kWindows1250))});
    }
  } else {
    Message(text);
  }
  return false;
}

bool RegAddUser(std::string_view value_text) {
  // The launcher's user record is the single value "DATA" under the session's users key;
  // RegReadUser reads it back.
  return ChkRegResult(plat::RegWrite(UsersKey(), "DATA", Value(value_text)) == RegStatus::kOk);
}

std::string RegReadUser() {
  Value v;
  // Any read failure answers "", which CheckedLauncherUser then rejects.
  return plat::RegRead(UsersKey(), "DATA", &v) == RegStatus::kOk ? v.AsText() : std::string();
}

bool RegAddLoggedUser(std::string_view ident, const Value& system) {
  // One value per system and login time, named by the system's number text, then "-", then
  // LoggedTime(), with the time as its data. RegClearLoggedUser deletes exactly this name, so it
  // needs the same system and the same LoggedTime().
  std::string key = UsersKey() + "\\" + std::string(ident);
  return ChkRegResult(plat::RegWrite(key, util::NumberValueText(system) + "-" + LoggedTime(), Value(LoggedTime())) ==
                      RegStatus::kOk);
}

bool RegClearLoggedUser(const Value& ident, const Value& system) {
  // A non-numeric system or a missing or all-blank identifier answers false without touching the
  // registry.
  if (!system.IsNumber() || !ident.IsText() || ident.AsText().find_first_not_of(' ') == std::string::npos)
    return false;
  std::string user_key = UsersKey() + "\\" + ident.AsText();
  RegStatus st = plat::RegDeleteValue(user_key, util::NumberValueText(system) + "-" + LoggedTime());
  // An absent value answers false and shows no message.
  if (st == RegStatus::kAbsent) return false;  // nothing of ours recorded
  if (st != RegStatus::kOk) {
    ChkRegResult(false);
    // A damaged file has been named already; this would only repeat it.
    if (plat::RegDamagedFile().empty())
      Message(xb::Cp852(
          "Wystąpił błąd podczas usuwania informacji o zalogowanym użytkowniku;Nie udało się usunąć zapisu o "
          "użytkowniku."));
    return false;
  }
  // The keys that became empty go, from the user's key up to the session
  // key; a key that another program has written to meanwhile stays.
  RegStatus del = plat::RegDeleteKeyIfEmpty(user_key);
  if (del == RegStatus::kNotEmpty || del == RegStatus::kAbsent) return true;
  if (del != RegStatus::kOk) {
    Message(xb::Cp852(
        "Wystąpił błąd podczas usuwania informacji o zalogowanym użytkowniku;Nie udało się usunąć klucza "
        "użytkownika."));
    return true;
  }
  // The session key is tried only when the users key itself was removed.
  if (plat::RegDeleteKeyIfEmpty(UsersKey()) == RegStatus::kOk) {
    plat::RegDeleteKeyIfEmpty(SessionKey());
  }
  return true;
}

bool IsUserLogged(std::string_view ident) {
  // A user counts as logged in when its key exists, whatever values it holds.
  return plat::RegKeyExists(UsersKey() + "\\" + std::string(ident)) == RegStatus::kOk;
}

bool RegAddText(std::string_view key, std::string_view name, std::string_view text) {
  // The key is kZirezerKey followed by the given name, e.g. "MAIL"; an empty value name writes the
  // key's default value.
  std::string k = std::string(kZirezerKey) + std::string(key);
  return ChkRegResult(plat::RegWrite(k, name, Value(text)) == RegStatus::kOk);
}

std::string RegReadText(std::string_view key, std::string_view name) {
  Value v;
  std::string k = std::string(kZirezerKey) + std::string(key);
  if (plat::RegRead(k, name, &v) != RegStatus::kOk) return {};
  // A stored value that is not text answers "".
  return v.IsText() ? v.AsText() : std::string();
}

namespace {

// REGCLEAR(): the registry clean-up dialog of the menu script.
void RegClear() {
  static const char* const kBoxes[] = {
      " Usunięcie informacji o zainstalowanych drukarkach",
      " Usunięcie informacji o niepoprawnie zakończonych sesjach Win VEXA",
      " Usunięcie informacji o pozycjach i wymiarach okien modułów",
      " Usunięcie parametrów poczty elektronicznej",
  };
  // Both functions are needed, since the boxes are BUTTONNEW fields of a MYALERT dialog.
  if (!xb::FindFunction("BUTTONNEW") || !xb::FindFunction("MYALERT")) return;
  // Each box: its state, a caption showing it, an action flipping it.
  auto state = std::make_shared<std::array<bool, 4>>();
  std::vector<Value> fields;
  for (int i = 0; i < 4; ++i) {
    std::string text = xb::Cp852(kBoxes[i]);
    // The caption is rebuilt each time it is asked for, so a flip shows at once as "[X]" or "[ ]".
    Value caption(xb::MakeNativeBlock([state, i, text](Args&) { return Value(((*state)[i] ? "[X]" : "[ ]") + text); }));
    Value action(xb::MakeNativeBlock([state, i](Args&) {
      (*state)[i] = !(*state)[i];
      return Value();
    }));
    fields.push_back(xb::CallFunction("BUTTONNEW", {caption, action, Value(), Value(i), Value(0),
                                                    Value(static_cast<int>(kCheckBox)), Value(), Value(), Value(false)}));
  }
  fields.push_back(xb::CallFunction("BUTTONOK", {Value(), Value(), Value(5), Value(20)}));
  fields.push_back(xb::CallFunction("BUTTONCANCEL", {Value(), Value(), Value(5), Value(40)}));
  Value r = xb::CallFunction("MYALERT", {Value("Czyszczenie rejestru"), Value::FromItems(fields)});
  // Only an answer of exactly 1 goes on; anything else, non-numbers included, leaves the registry
  // as it is.
  if (!r.IsNumber() || r.AsNumber() != 1) return;
  auto ticked = [&](int i) { return (*state)[i]; };
  const std::string z(kZirezerKey);
  if (ticked(0) && DeleteKey(Value(z + "PRINTERS\\"), true)) Message(xb::Cp852("Usunięto informacje o drukarkach."));
  if (ticked(1)) {
    // The last character of kZirezerKey is dropped before the call. ClearVexaKey does not strip a
    // closing separator itself but builds key + "\\" + name. Only subkeys starting with "SHELL"
    // are candidates, and the one ending in InstanceFlag() is kept.
    int n = ClearVexaKey(z.substr(0, z.size() - 1), InstanceFlag(), "SHELL");
    if (n > 0) {
      Message(xb::Cp852("Usunięto informacje o ") + xb::StrNumber(static_cast<double>(n), 3, 0) +
              xb::Cp852(" niepoprawnie zakończonych sesjach Win VEXA."));
    } else {
      Message(xb::Cp852("Nie usunięto informacji o niepoprawnie zakończonych sesjach Win VEXA."));
    }
  }
  // Each message appears only when its DeleteKey succeeded; a failure has already shown the
  // registry message.
  if (ticked(2) && DeleteKey(Value(z + "WINDOWS\\"), true))
    Message(xb::Cp852("Usunięto informacje o pozycjach i wymiarach okien modułów."));
  if (ticked(3) && DeleteKey(Value(z + "MAIL\\"), true)) Message(xb::Cp852("Usunięto parametry poczty elektronicznej."));
}

// A non-text argument reads as "", i.e. the default value name or an empty text.
std::string NameOf(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }

// A REGADDxxx / REGREADxxx pair over one key; named ones take the value name first.
Value AddNamed(const char* key, Args& a) { return Value(RegAddText(key, NameOf(a[0]), NameOf(a[1]))); }
Value AddDefault(const char* key, Args& a) { return Value(RegAddText(key, "", NameOf(a[0]))); }
Value ReadNamed(const char* key, Args& a) { return Value(RegReadText(key, NameOf(a[0]))); }
Value ReadDefault(const char* key, Args&) { return Value(RegReadText(key, "")); }

const xb::FunctionRegistrar kRegistrar(
    {
        {"REGCLEAR",
         [](Args&) {
           RegClear();
           return Value();
         }},
        {"CHKREGRESULT", [](Args& a) { return Value(ChkRegResult(a[0].AsLogical())); }},
        {"SETENVIR",
         [](Args& a) {
           // SETENVIR answers the previous mode; a non-numeric argument leaves the mode unchanged.
           int prev = EnvirMode;
           if (a[0].IsNumber()) EnvirMode = static_cast<int>(a[0].AsNumber());
           return Value(prev);
         }},
        // Session records.
        {"REGADDUSER", [](Args& a) { return Value(RegAddUser(NameOf(a[0]))); }},
        {"REGREADUSER", [](Args&) { return Value(RegReadUser()); }},
        {"REGADDLOGGEDUSER", [](Args& a) { return Value(RegAddLoggedUser(NameOf(a[0]), a[1])); }},
        {"REGCLEARLOGGEDUSER", [](Args& a) { return Value(RegClearLoggedUser(a[0], a[1])); }},
        {"CHNGUSER",
         [](Args& a) {
           // Without USER_SYSTEM the system is nil, and RegClearLoggedUser then answers false.
           Value system = xb::FindFunction("USER_SYSTEM") ? xb::CallFunction("USER_SYSTEM") : Value();
           return Value(RegClearLoggedUser(a[0], system));
         }},
        {"ISUSERLOGGED", [](Args& a) { return Value(IsUserLogged(NameOf(a[0]))); }},
        // Settings values.
        {"REGADDPRINTERS", [](Args& a) { return AddDefault("PRINTERS", a); }},
        {"REGREADPRINTERS", [](Args& a) { return ReadDefault("PRINTERS", a); }},
        {"REGADDMAIL", [](Args& a) { return AddNamed("MAIL", a); }},
        {"REGREADMAIL", [](Args& a) { return ReadNamed("MAIL", a); }},
        {"REGADDMENU", [](Args& a) { return AddNamed("MENU", a); }},
        {"REGREADMENU", [](Args& a) { return ReadNamed("MENU", a); }},
        {"REGCLEARMENU", [](Args&) { return Value(DeleteKey(Value(std::string(kZirezerKey) + "MENU"), true)); }},
        {"REGADDSHORT", [](Args& a) { return AddNamed("SHORT", a); }},
        {"REGREADSHORT", [](Args& a) { return ReadNamed("SHORT", a); }},
        {"REGADDPARAMS", [](Args& a) { return AddNamed("PARAMS", a); }},
        {"REGREADPARAMS", [](Args& a) { return ReadNamed("PARAMS", a); }},
        {"REGADDCARD", [](Args& a) { return AddDefault("CARD", a); }},
        {"REGREADCARD", [](Args& a) { return ReadDefault("CARD", a); }},
        {"REGADDCALEND", [](Args& a) { return AddDefault("CALEND", a); }},
        {"REGREADCALEND", [](Args& a) { return ReadDefault("CALEND", a); }},
        // Key operations on whole paths.
        {"WIN_REGDELETEKEY", [](Args& a) { return Value(DeleteKey(a[0], false)); }},
        {"WIN_REGCLEARKEY", [](Args& a) { return Value(DeleteKey(a[0], true)); }},
        {"WIN_REGDELETEVALUE",
         [](Args& a) {
           // plat::RegPath splits the path into the key and the value name it ends with.
           plat::RegPath p = plat::SplitRegPath(NameOf(a[0]));
           return Value(DeleteValue(p.key, p.value));
         }},
        {"WIN_REGKEYEMPTY", [](Args& a) { return Value(KeyEmpty(WholeKey(a[0]))); }},
        {"WIN_REGKEYEXIST", [](Args& a) { return Value(plat::RegKeyExists(WholeKey(a[0])) == RegStatus::kOk); }},
        {"WIN_REGENUMKEY",
         [](Args& a) {
           std::string name;
           // The index counts from 0.
           int rc = EnumKey(WholeKey(a[0]), static_cast<int>(a[1].AsNumber()), &name);
           if (rc == 0) {
             // The name goes into the third argument; any nonzero code, including 259 at the end
             // of the list, goes through ChkRegResult(false).
             a.Store(2, Value(name));
           } else {
             ChkRegResult(false);
           }
           return Value(rc);
         }},
        {"WIN_REGCLEARVEXAKEY",
         [](Args& a) { return Value(ClearVexaKey(WholeKey(a[0]), NameOf(a[1]), NameOf(a[2]))); }},
        // The same on open keys.
        {"SDREGDELETEVALUE",
         [](Args& a) {
           std::string key;
           // The SDREG… functions take a subkey or value name under an open handle and answer
           // plain true or false, without the registry message.
           return Value(HandleKey(a[0], &key) && plat::RegDeleteValue(key, NameOf(a[1])) == RegStatus::kOk);
         }},
        {"SDREGDELETEKEY",
         [](Args& a) {
           std::string key;
           return Value(HandleKey(a[0], &key) && plat::RegDeleteKey(key + "\\" + NameOf(a[1])) == RegStatus::kOk);
         }},
        {"SDREGCLEARKEY",
         [](Args& a) {
           std::string key;
           return Value(HandleKey(a[0], &key) && plat::RegDeleteTree(key + "\\" + NameOf(a[1])) == RegStatus::kOk);
         }},
        {"SDREGCOUNTKEYS", [](Args& a) { return Count(a[0], true); }},
        {"SDREGCOUNTVALUES", [](Args& a) { return Count(a[0], false); }},
        {"SDREGENUMKEYEX",
         [](Args& a) {
           std::string key, name;
           if (!HandleKey(a[0], &key)) return Value(6);  // an invalid handle
           int rc = EnumKey(key, static_cast<int>(a[1].AsNumber()), &name);
           // The name is cut to 255 characters, and no message is shown for a nonzero code.
           if (rc == 0) a.Store(2, Value(name.substr(0, 255)));
           return Value(rc);
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
