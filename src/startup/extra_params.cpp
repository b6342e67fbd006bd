// The extra parameters file DODPAR.MEM (current directory): read at start
// into the session variables, and the two dialogs that change and save it.
#include <functional>
#include <iterator>
#include <vector>

#include "console/get.h"
#include "startup/environment.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"

namespace qor {
namespace {

using xb::Value;

constexpr const char* kFile = "DODPAR.MEM";

// The file's key and the session variable it becomes.
struct Pair {
  const char* key;
  const char* session;
  bool logical;
};
constexpr Pair kPairs[] = {
    {"DODBELL", "PRNBELL", false}, {"DODPRZER", "PRNPRZER", false}, {"DODTF", "PRNTF", false},
    {"DODTR", "PRNTR", false},     {"DODMTEWID", "FLAGMTEWID", true},
};

Value Var(const char* name) {
  const Value* v = xb::FindVar(name);
  return v ? *v : Value();
}

void SetVar(const char* name, Value v) {
  if (Value* p = xb::FindVar(name)) *p = std::move(v);
  else xb::DeclarePublic(name) = std::move(v);
}

// The block of a form field over a variable found by name at each use.
Value VarBlock(const std::string& name) {
  return Value(xb::MakeNativeBlock([name](xb::Args& a) {
    Value* v = xb::FindVar(name);
    if (!v) return Value();
    if (a.Count() > 0 && !a[0].IsNil()) *v = a[0];
    return *v;
  }));
}

Value Text(const char* utf8) { return Value(xb::Cp852(utf8)); }

Value NumberField(const char* var, const char* prompt, const char* picture, const char* after, int row) {
  return xb::CallFunction("ALERTGET", {VarBlock(var), Value(var), Value(picture), Value(), Value(), Text(prompt),
                                       after ? Value(after) : Value(), Value(), Value(), Value(row), Value(0)});
}

Value WithPrompt(Value field, const char* prompt) {
  if (xb::con::Get* g = xb::con::AsGet(field)) SetCargo(*g, kCargoPrompt, Text(prompt));
  return field;
}

// A check box over a logical that get and set reach.
Value CheckBox(std::function<bool()> get, std::function<void(bool)> set, const char* prompt, int row) {
  Value caption = Value(xb::MakeNativeBlock([get](xb::Args&) { return Value(get() ? "[X]" : "[ ]"); }));
  Value action = Value(xb::MakeNativeBlock([get, set](xb::Args&) {
    set(!get());
    return Value();
  }));
  return WithPrompt(ButtonNew(caption, action, Value(), row, 0, kCheckBox), prompt);
}

bool Accepted(const Value& r) { return r.IsNumber() && r.AsNumber() == 1; }

int CurrentSystem() {
  if (!xb::FindFunction("USER_SYSTEM")) return 0;
  Value v = xb::CallFunction("USER_SYSTEM", {});
  return v.IsNumber() ? static_cast<int>(v.AsNumber()) : 0;
}

// The names the file's entries stand for. The file keeps ten characters of
// a name, so DODMOUSEBTN and DODMOUSEBTNREV both read "DODMOUSEBT" (and the
// double-click pair "DODMOUSEDB"); the session saves them in this order, so
// the first such entry is the first name and the second the other.
constexpr const char* kKnownNames[] = {
    "DODBELL",     "DODPRZER",       "DODTF",        "DODTR",       "DODMTEWID",      "DODMOUSEBTN",
    "DODMOUSEBTNREV", "DODMOUSEMOVE", "DODMOUSEDBL", "DODMOUSEDBLREV", "DODEXCDIR",    "DODEXCOPEN",
};

struct Entry {
  std::string name;  // the session's name
  Value value;
};

// DODPAR.MEM's entries under the session's names; empty for a missing or
// damaged file.
std::vector<Entry> ReadExtraFile() {
  std::vector<Entry> out;
  if (!xb::FileExists(kFile)) return out;
  int h = xb::FOpen(kFile, xb::FO_READ);
  if (h < 0) return out;
  std::string bytes;
  char buf[4096];
  int64_t n;
  while ((n = xb::FRead(h, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  xb::FClose(h);
  std::vector<xb::MemVariable> vars;
  std::string error;
  if (!xb::DecodeMemFile(bytes, &vars, &error)) return out;
  std::vector<bool> taken(std::size(kKnownNames), false);
  for (xb::MemVariable& v : vars) {
    std::string name = v.name;
    for (size_t i = 0; i < std::size(kKnownNames); ++i) {
      if (!taken[i] && std::string(kKnownNames[i]).substr(0, xb::kMemNameSize - 1) == v.name) {
        taken[i] = true;
        name = kKnownNames[i];
        break;
      }
    }
    out.push_back({std::move(name), std::move(v.value)});
  }
  return out;
}

bool IsMouseName(const std::string& name) { return name.rfind("DODMOUSE", 0) == 0; }

}  // namespace

void CzytDodPar() {
  xb::PrivateScope scope;
  for (const Pair& p : kPairs) xb::DeclarePrivate(p.key);
  SetVar("DODMOUSEBTN", Value(1002));
  SetVar("DODMOUSEBTNREV", Value(1004));
  SetVar("DODMOUSEMOVE", Value(true));
  SetVar("DODMOUSEDBL", Value(1006));
  SetVar("DODMOUSEDBLREV", Value(1007));
  *xb::FindVar("DODMTEWID") = Value(false);
  // The file's values replace those of the same names (a damaged file
  // changes nothing); a value of the wrong kind is not taken.
  for (const Entry& e : ReadExtraFile()) {
    const Value& v = e.value;
    bool number = e.name == "DODMOUSEBTN" || e.name == "DODMOUSEBTNREV" || e.name == "DODMOUSEDBL" ||
                  e.name == "DODMOUSEDBLREV";
    bool logical = e.name == "DODMOUSEMOVE" || e.name == "DODEXCOPEN";
    if ((number && v.IsNumber()) || (logical && v.IsLogical()) || (e.name == "DODEXCDIR" && v.IsText()))
      SetVar(e.name.c_str(), v);
    for (const Pair& p : kPairs)
      if (e.name == p.key) *xb::FindVar(p.key) = v;  // checked below
  }
  for (const Pair& p : kPairs) {
    Value v = Var(p.key);
    // A value the file does not hold, or one of the wrong kind, leaves the default.
    if (p.logical ? v.IsLogical() : v.IsNumber()) SetVar(p.session, v);
  }
  if (Var("DODMOUSEBTN").IsNumber() && Var("DODMOUSEBTN").AsNumber() == 1004) {
    SetVar("DODMOUSEBTNREV", Value(1002));
    SetVar("DODMOUSEDBL", Value(1007));
    SetVar("DODMOUSEDBLREV", Value(1006));
  }
}

void SetupN() {
  xb::PrivateScope scope;
  for (const Pair& p : kPairs) xb::DeclarePrivate(p.key) = Var(p.session);
  std::vector<Value> fields = {
      NumberField("DODBELL", "Ilość sygnałów po błędzie  ", "9", nullptr, 0),
      NumberField("DODPRZER", "Długość przerwy po błędzie ", "99", " s.", 1),
      NumberField("DODTF", "Czas oczekiwania na zbiór  ", "99", " s.", 2),
      NumberField("DODTR", "Czas oczekiwania na rekord ", "99", " s.", 3),
  };
  int system = CurrentSystem();
  if (system == 3 || system == 4 || system == 13) {
    fields.push_back(CheckBox([] { return Var("DODMTEWID").AsLogical(); },
                              [](bool on) { *xb::FindVar("DODMTEWID") = Value(on); }, "Ewidencje wielowątkowe ", 5));
  }
  Value r = xb::CallFunction("MYALERT", {Text("Podaj parametry dodatkowe"), Value::FromItems(std::move(fields))});
  if (!Accepted(r)) return;
  for (const Pair& p : kPairs) SetVar(p.session, Var(p.key));
  xb::CallFunction("VARSAVE", {Value(kFile), Value("DOD*")});
}

void SetMousePar() {
  xb::PrivateScope scope;
  // Whatever else the file holds is kept: its other entries are saved again
  // with the new mouse settings (they shadow the session's publics meanwhile).
  for (const Entry& e : ReadExtraFile())
    if (!IsMouseName(e.name) && e.name.rfind("DOD", 0) == 0) xb::DeclarePrivate(e.name) = e.value;

  const double current = Var("DODMOUSEBTN").AsNumber();
  int button = current == 1004 || current == 1005 ? 1005 : 1003;
  bool move = Var("DODMOUSEMOVE").AsLogical();
  auto radio = [&button](int code, const char* prompt, int row) {
    Value caption = Value(xb::MakeNativeBlock([&button, code](xb::Args&) {
      return Value(button == code ? xb::Cp852("(■)") : std::string("( )"));
    }));
    Value action = Value(xb::MakeNativeBlock([&button, code](xb::Args&) {
      button = code;
      return Value();
    }));
    return WithPrompt(ButtonNew(caption, action, Value(), row, 0, kRadioButton), prompt);
  };
  Value label = Value(xb::MakeNativeBlock([](xb::Args&) { return Text("Aktywny przycisk myszki"); }));
  std::vector<Value> fields = {
      ButtonNew(label, Value(), Value(), 0, 0, kDisplayItem),
      radio(1003, " Lewy: ", 1),
      radio(1005, "Prawy: ", 2),
      CheckBox([&move] { return move; }, [&move](bool on) { move = on; }, "Obsługa ruchu myszki: ", 3),
  };
  Value r = xb::CallFunction("MYALERT", {Text("Parametry obsługi myszki"), Value::FromItems(std::move(fields))});
  if (!Accepted(r)) return;
  const bool right = button == 1005;
  SetVar("DODMOUSEBTN", Value(right ? 1005 : 1003));
  SetVar("DODMOUSEBTNREV", Value(right ? 1003 : 1005));
  SetVar("DODMOUSEDBL", Value(right ? 1007 : 1006));
  SetVar("DODMOUSEDBLREV", Value(right ? 1006 : 1007));
  SetVar("DODMOUSEMOVE", Value(move));
  xb::CallFunction("VARSAVE", {Value(kFile), Value("DOD*")});
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"CZYT_DOD_PAR", [](xb::Args&) { CzytDodPar(); return Value(); }},
        {"SETUPN", [](xb::Args&) { SetupN(); return Value(); }},
        {"SETMOUSEPAR", [](xb::Args&) { SetMousePar(); return Value(); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
