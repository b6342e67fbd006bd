// SAMBA, DASTA, INITMODULE, the title frame RAMA0 and NF, the printer shortcuts.
#include "startup/environment.h"

#include <algorithm>
#include <initializer_list>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/colours.h"
#include "ui/fkey_macros.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/runtime.h"
#include "xbase/settings.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

bool Has(const char* name) { return xb::FindFunction(name) != nullptr; }

using xb::CallIfThere;

std::string TextIfThere(const char* name, std::initializer_list<Value> args = {}) {
  return TextOf(CallIfThere(name, args));
}

// A hot key's block: the function by name, when it is there at the time.
// A global hot key may be pressed in any window (a dialog's among them):
// what it opens draws on the whole screen, and the window is back after it.
Value HotKey(const char* function) {
  return Value(xb::MakeNativeBlock([function](xb::Args&) {
    con::WholeScreen whole;
    return CallIfThere(function);
  }));
}

std::string PadCentre(const std::string& s, int width) {
  if (width <= 0) return {};
  if (static_cast<int>(s.size()) >= width) return s.substr(0, static_cast<size_t>(width));
  size_t left = (static_cast<size_t>(width) - s.size()) / 2;
  return std::string(left, ' ') + s + std::string(static_cast<size_t>(width) - s.size() - left, ' ');
}

std::string PadRight(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

void Public(const char* name, Value v) { xb::DeclarePublic(name) = std::move(v); }

// Step 5 of the first call: the session variables in their order.
void CreateSessionVariables() {
  // The colour parts of the first call.
  const std::string kolor_b = "0", kolor_eb = "7", kolor_ef = "0", kolor_sb = "0", kolor_sb1 = "0",
                    kolor_sf = "7", kolor_sf1 = "7+";
  const std::string c_s = kolor_sf + "/" + kolor_sb + "," + kolor_ef + "/" + kolor_eb + "," + kolor_b;
  const std::string c_1 = kolor_sf1 + "/" + kolor_sb1 + "," + kolor_ef + "/" + kolor_eb + "," + kolor_b;
  const std::string c_i = kolor_ef + "/" + kolor_eb + "," + kolor_sf + "/" + kolor_sb + "," + kolor_b;
  Public("C_S", Value(c_s));
  Public("C_1", Value(c_1));
  Public("C_I", Value(c_i));
  Public("C_I1", Value(c_i));
  Public("C_R", Value(c_s));
  Public("C_R1", Value(c_1));
  Public("C_K", Value(c_1));
  Public("C_H", Value(c_1));
  Public("C_B", Value(c_i));
  Public("IND", Value("NTX"));
  Public("MEMMEMO", Value(false));
  Public("MAXHASLO", Value(25));
  Public("PRNBELL", Value(1));
  Public("PRNDW", Value("W"));
  Public("PRNELITE", Value("chr(27)+\"M\""));
  Public("PRNKONDE", Value("chr(15)"));
  Public("PRNLW", Value(65));
  Public("PRNNORMA", Value("chr(18)"));
  Public("PRNPAP", Value("C"));
  Public("PRNPRN", Value("LPT1"));
  Public("PRNPRZER", Value(2));
  Public("PRNTF", Value(5));
  Public("PRNTR", Value(5));
  Public("PRNWYS", Value(true));
  Public("DODMOUSEBTN", Value(1002));
  Public("DODMOUSEBTNREV", Value(1004));
  Public("DODMOUSEMOVE", Value(true));
  Public("DODMOUSEDBL", Value(1006));
  Public("DODMOUSEDBLREV", Value(1007));
  Public("S", Value("Vexa Plus"));
  for (const char* n : {"TKLAWSTRING", "TKLAWBLOCK", "TKLAWEVAL"}) xb::DeclarePublic(n) = Value();
  CreateMacroVariables();
  Public("DODEXCOPEN", Value(true));
  Public("DODEXCDIR", Value(""));
  Public("FLAGMTEWID", Value(false));
}

// Step 11: the session user gets every right.
void EveryRight() {
  Value user = CallIfThere("H_SETGET");
  Value* rights = user.At(5);
  if (!rights) return;
  *rights = Value(std::string(26, '0'));
  CallIfThere("SETUSERH", {user});
}

// Step 13: the default print destination; the program ends when it cannot be set.
void DefaultPrintDestination() {
  if (!Has("CZYT_PAR_DRUK")) return;
  xb::CallFunction("CZYT_PAR_DRUK", {});
  Value name = CallIfThere("GETDEFPRINTERNAME");
  if (!name.IsText() || name.AsText().empty() || !Has("USTAW_SETPRN")) return;
  if (xb::CallFunction("USTAW_SETPRN", {name}).AsLogical()) return;
  if (Has("QUITPROGRAM")) xb::CallFunction("QUITPROGRAM", {});
  xb::Quit();
}

}  // namespace

const std::string& MakerLabel() {
  static const std::string label = " ZIREZER  ";
  return label;
}

std::string Nf() {
  xb::DeclarePublic("S") = Value(MakerLabel());
  return MakerLabel();
}

namespace {

// The start hook short name + "START", by name; the shared library's start
// first makes sure the name compiles as a call.
void CallStartHook(const std::string& name, bool check_name) {
  if (name.empty()) return;
  const std::string hook = xb::Upper(name) + "START";
  if (check_name && !xb::Compile(hook + "()")) return;
  if (Has(hook.c_str())) xb::CallFunction(hook, {});
}

// DASTA and the shared library's SAMBA: the same start with the library's
// differences (see LibrarySamba in the header).
void Start(const Value& flags_arg, bool library) {
  if (library) con::SetCursor(con::SC_NONE);
  // 1. Runtime settings.
  xb::SetSetting(xb::_SET_INSERT, Value(false));
  xb::SetSetting(xb::_SET_SCOREBOARD, Value(false));
  xb::SetSetting(xb::_SET_CONSOLE, Value(true));
  xb::SetSetting(xb::_SET_CONFIRM, Value(true));
  xb::SetSetting(xb::_SET_EXACT, Value(false));
  xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
  xb::SetSetting(xb::_SET_DELETED, Value(true));
  xb::SetSetting(xb::_SET_WRAP, Value(true));
  xb::SetSetting(xb::_SET_DATEFORMAT, Value(xb::CenturyOn() ? "yyyy.mm.dd" : "yy.mm.dd"));
  xb::SetSetting(xb::_SET_EPOCH, Value(1930));
  // 2. Hot keys.
  if (!library) con::SetKey(con::K_SH_F10, HotKey("HASLO0"));
  con::SetKey(con::K_CTRL_F10, HotKey("USTMEMO"));
  con::SetKey(con::K_CTRL_P, HotKey("FPRNVIEWPRN"));
  if (library) {
    con::SetKey(con::K_CTRL_Q, HotKey("FGDZIE"));
    con::SetKey(con::K_CTRL_O, HotKey("AKTUZ"));
    con::SetKey(con::K_ALT_S, HotKey("VEXASENDMAIL"));
  }
  con::SetKey(con::K_F1, Value());
  // 3. A module without a title shows its short name.
  if (Has("TCFGNSS") && Trim(TextIfThere("TCFGNSS")).empty()) CallIfThere("TCFGNSS", {CallIfThere("TCFGNS")});
  // 4. Every call after the first only redraws the title frame.
  const Value* s = xb::FindVar("S");
  if (s && s->IsText()) {
    Rama0();
    return;
  }
  // 5. .. 14. The first call.
  CreateSessionVariables();
  CzytDodPar();
  const std::string flags = xb::Upper(TextOf(flags_arg));
  xb::SetSetting(xb::_SET_EXCLUSIVE, Value(false));
  UstKolorc();
  CallIfThere("KOLORS");
  if (library) {
    // No help table of its own and the alias map as it stands.
    CallStartHook(Trim(TextOf(CallIfThere("TCFGNS"))), true);
  } else {
    CallIfThere("ALWORKINIT");
    InitModule(CallIfThere("TCFGNS"), Value(flags));
    if (flags.find('H') != std::string::npos) EveryRight();
  }
  con::ClearWindow();
  con::SetPos(0, 0);
  Rama0(CallIfThere("TCFGNSSS"));
  if (library) CallIfThere("SUKS", {Value(0)});
  Cmt(Value(""));
  if (flags.find('P') == std::string::npos) DefaultPrintDestination();
  ReadTKlaw();
  CzytDefKlaw();
  if (library) {
    CallIfThere("ABANKINIT");
    CallIfThere("ZMIAINI");
  }
}

}  // namespace

void Dasta(const Value& flags) { Start(flags, false); }

void LibrarySamba(const Value& flags) { Start(flags, true); }

void InitModule(const Value& short_name, const Value& flags) {
  const std::string name = Trim(TextOf(short_name));
  if (xb::Upper(TextOf(flags)).find('I') == std::string::npos) {
    Value desc = CallIfThere("QORFILE", {Value("VEXAHELP")});
    if (desc.IsArray() && desc.Len() >= 8) {
      *desc.At(5) = Value(("BH" + name).substr(0, 8) + ".DBF");
      if (Value* indexes = desc.At(8); indexes && indexes->IsArray()) {
        for (size_t n = 1; n <= indexes->Len(); ++n) {
          Value* entry = indexes->At(n);
          if (entry && entry->IsArray() && entry->Len() >= 1)
            *entry->At(1) = Value(("H" + name).substr(0, 7) + std::to_string(n) + ".NTX");
        }
      }
      CallIfThere("QORFOPEN", {desc, Value("A")});
    }
  }
  // The module's start hook, by name.
  CallStartHook(name, false);
}

void Rama0(const Value& text, const Value& suffix) {
  std::string title = TextIfThere("TCFGNSS");
  if (suffix.IsText()) {
    title += " " + suffix.AsText();
  } else {
    std::string more = TextIfThere("TCFGNSSSS");
    if (!more.empty()) title += " " + more;
  }
  std::string branch = Trim(TextIfThere("SETDRVRPAR", {Value(3)}));
  std::string set = Trim(TextIfThere("SETDRVRPAR", {Value(2)}));
  if (!branch.empty()) branch = xb::Cp852(" Oddział:") + branch;
  if (!set.empty()) {
    size_t p;
    while ((p = set.find("  ")) != std::string::npos) set.erase(p, 1);
    set = "Zestaw danych:" + set;
  }
  con::Attr k = RoleAttr("C_K", "W/N");
  int width = (78 - static_cast<int>(title.size())) - 10;
  std::string row0 = title + " " + PadCentre(TextOf(text), width) + " " + Nf();
  con::DispBatch batch;
  con::WriteAt(0, 0, PadRight(row0, 80), k);
  if (!set.empty() || !branch.empty())
    con::WriteAt(1, 0, PadRight(set, branch.size() < 80 ? 80 - branch.size() : 0) + branch, k);
  CallIfThere("MW_LINIA", {Value(2)});
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"SAMBA", [](xb::Args& a) { Dasta(a[0]); return Value(); }},
        {"DASTA", [](xb::Args& a) { Dasta(a[0]); return Value(); }},
        {"INITMODULE", [](xb::Args& a) { InitModule(a[0], a[1]); return Value(); }},
        {"RAMA0", [](xb::Args& a) { Rama0(a[0], a[1]); return Value(); }},
        {"NF", [](xb::Args&) { return Value(Nf()); }},
        // The start-up library's printer shortcuts.
        {"SETUP", [](xb::Args&) { return CallIfThere("PRNSETCONFIG"); }},
        {"SETUPD", [](xb::Args&) { return CallIfThere("PRNSETCONFIG", {Value(1)}); }},
        {"NORMAL", [](xb::Args&) { return CallIfThere("PRNOUTCODE", {Value(7)}); }},
        {"ELITE", [](xb::Args&) { return CallIfThere("PRNOUTCODE", {Value(8)}); }},
        {"KONDENS", [](xb::Args&) { return CallIfThere("PRNOUTCODE", {Value(9)}); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
