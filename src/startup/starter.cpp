// The suite's start routine STARTER, the login hand-off UZYTKOWNIK with the
// automatic login of user " 0" (ADMIPASS), the starter's copy of the session
// user, the console window's stored position and font, the 64-bit check.
#include "startup/starter.h"

#include <sys/utsname.h>

#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/window.h"
#include "platform/registry.h"
#include "startup/launcher.h"
#include "startup/module.h"
#include "tables/descriptors.h"
#include "users/session_user.h"
#include "util/text_trim.h"
#include "util/valuetext.h"
#include "xbase/clock.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/selected_area.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// Elements of a WindowProperty.
enum WindowElement : int { kWinX = 1, kWinY, kWinFont, kWinHeight, kWinWidth, kWinWeight, kWinQuality, kWinSize = 7 };

struct StarterState {
  bool first_pass = true;
  bool logged_in = false;
  Value mode;
  Value user_copy;
  int bitness = 0;
  std::string menu_script;
  std::string personal_menu;
};

StarterState& St() {
  static StarterState s;
  return s;
}

// The console window's WindowProperty, each register window (context) its
// own: a terminal window has no position of its own and no font; what was
// last restored (or these defaults) is what is saved.
struct WindowProperty {
  Value window = Value::FromItems({Value(0), Value(0), Value("Terminal"), Value(16), Value(8), Value(400), Value(0)});
};
Value& OwnWindowProperty() { return xb::ctx::Own<WindowProperty>().window; }

using xb::CallIfThere;

// Whether the machine itself is 64-bit, whatever this program was built as.
bool Machine64() {
  struct utsname u {};
  if (uname(&u) != 0) return false;
  for (const char* m : {"x86_64", "aarch64", "ppc64", "ppc64le", "s390x", "riscv64", "mips64", "loongarch64"}) {
    if (std::strcmp(u.machine, m) == 0) return true;
  }
  return false;
}

std::string InstallDir() {
  const Value* d = xb::FindVar("DIRINST");
  return d && d->IsText() ? Trim(d->AsText()) : std::string("\\ZQ\\INSTAL\\");
}

std::string WindowKey() { return std::string(kZirezerKey) + "WINDOWS"; }

std::string WindowName(const Value& name) { return name.IsText() ? name.AsText() : ModuleTitle(); }

// The launcher's user record, accepted only when it is a user of the users
// table as it stands: the row of that number with that identifier and
// check value. The session user is then built from the row.
Value CheckedLauncherUser(const std::string& text) {
  std::string_view view = text;
  Value rec;
  if (!util::ReadValueText(view, &rec) || !rec.IsArray() || rec.Len() < kSessionUserSize) return Value();
  xb::WorkArea* uz = UsersTable();
  if (!uz || !rec.At(kUserNumber)->IsText()) return Value();
  uint32_t back = uz->RecNo();
  Value user;
  for (uz->GoTop(); !uz->Eof(); uz->Skip(1)) {
    if (uz->GetField(uz->FieldIndex("NR_UZYTK")).AsText() != rec.At(kUserNumber)->AsText()) continue;
    if (Trim(uz->GetField(uz->FieldIndex("IDENT")).AsText()) == Trim(rec.At(kUserIdent)->AsText()) &&
        uz->GetField(uz->FieldIndex("HASLO")).AsNumber() == rec.At(kUserHash)->AsNumber()) {
      user = UserOfRow(6);
      back = uz->RecNo();
    }
    break;
  }
  uz->GoTo(back);
  return user;
}

}  // namespace

int CheckReg() {
  St().bitness = sizeof(void*) == 4 && Machine64() ? 1 : 2;
  return St().bitness;
}

int GetArchOs() { return St().bitness; }

Value SetUserH(const Value& user) {
  Value prev = St().user_copy;
  if (user.IsArray()) St().user_copy = user;
  return prev;
}

int PoziomUpr(const Value& system) { return LevelIn(St().user_copy, system); }

bool SetWinProperty(const Value& name) {
  return plat::RegWrite(WindowKey(), WindowName(name), Value(util::ValueToText(OwnWindowProperty()))) ==
         plat::RegStatus::kOk;
}

Value GetWinProperty(const Value& name) {
  Value stored;
  if (plat::RegRead(WindowKey(), WindowName(name), &stored) != plat::RegStatus::kOk || !stored.IsText() ||
      stored.AsText().empty())
    return Value();
  std::string_view text = stored.AsText();
  Value prop;
  if (!util::ReadValueText(text, &prop) || !prop.IsArray()) return Value();
  Value window = OwnWindowProperty().DeepCopy();
  auto el = [&](int i) { return prop.Len() >= static_cast<size_t>(i) ? *prop.At(static_cast<size_t>(i)) : Value(); };
  // A font is taken only whole; there is none to set in a terminal.
  if (el(kWinFont).IsText() && el(kWinHeight).IsNumber() && el(kWinWidth).IsNumber() && el(kWinWeight).IsNumber() &&
      el(kWinQuality).IsNumber()) {
    for (int i = kWinFont; i <= kWinQuality; ++i) *window.At(static_cast<size_t>(i)) = el(i);
  }
  // The program's console window is cleared as a change of font clears it;
  // a register window's property is only kept.
  if (!xb::ctx::InWindow()) {
    con::ClearScreen();
    con::SetPos(0, 0);
  }
  // A position on the desktop (in cells here) is kept; the window stays put.
  if (el(kWinX).IsNumber() && el(kWinY).IsNumber() && el(kWinX).AsNumber() >= 0 && el(kWinY).AsNumber() >= 0) {
    *window.At(kWinX) = el(kWinX);
    *window.At(kWinY) = el(kWinY);
  }
  OwnWindowProperty() = window;
  return prop;
}

// ADMIPASS(): false (no dialog) when user " 0" exists without a password
// and became the session user.
bool AdmiPass() {
  const xb::SelectedAreaKeeper keep;
  if (!OpenUser()) return true;
  xb::WorkArea* uz = UsersTable();
  if (!uz || !uz->Seek(Value(" 0"), false)) return true;
  Value number = uz->GetField(uz->FieldIndex("NR_UZYTK"));
  if (!NoPassword(uz->GetField(uz->FieldIndex("HASLO")).AsNumber(), number)) return true;
  Value user = UserOfRow(5);
  SetSessionUser(user);
  return false;
}

// The launcher's own system number.
constexpr int kLauncherSystem = 0;

bool Uzytkownik(bool change, const Value& system, const Value& mode, const Value& ident, const Value& password) {
  if (!OpenUser()) return false;
  int nsystem = system.IsNumber() ? static_cast<int>(system.AsNumber()) : 0;
  if (system.IsNumber()) SetCurrentSystem(nsystem);
  bool ok = false;
  bool from_launcher = false;
  if (!change && IsShell()) {
    Value user = CheckedLauncherUser(RegReadUser());
    if (user.IsArray()) {
      SetSessionUser(user);
      SetUserH(user);
      from_launcher = true;
      // Without the right to this module the login for it follows; a
      // failed one ends the program.
      if (ModLevel(Value(nsystem)) == 6) CallIfThere("HASLO", {Value(nsystem)});
      ok = true;
    }
  }
  if (!from_launcher) {
    if (nsystem == kAdminSystem && !AdmiPass()) {
      ok = true;
    } else {
      // The rights check is on: a user without the right to this module is
      // refused here as everywhere else. The launcher (system 0) has no right
      // of its own: every program it starts checks the user's right to it.
      ok = HCheck(nsystem == kLauncherSystem, Value(nsystem), ident, password);
    }
  }
  if (!ok) return false;
  Value copy = SessionUser().DeepCopy();
  SetUserH(copy);
  if (IsShell() && !RegAddUser(util::ValueToText(copy))) return false;
  if (!RegAddLoggedUser(UserIdent(), Value(nsystem))) return false;
  std::string number = Trim(UserStr());
  while (number.size() < 3) number = "0" + number;
  St().personal_menu = InstallDir() + "wmenu.scr" + number + ".scr";
  return true;
}

bool Starter(const Value& system, const Value& mode_arg, const Value& keys) {
  StarterState& st = St();
  std::string mode = mode_arg.IsText() ? xb::Upper(mode_arg.AsText()) : std::string();
  st.mode = Value(mode_arg.IsText() ? mode_arg.AsText() : std::string());
  GetWinProperty(Value());
  CheckReg();
  CallIfThere("SAMBA", {Value(mode)});
  static const std::string kLauncherTitle = xb::Cp852("Win VEXA Zintegrowany System Zarządzania Firmą");
  con::SetTerminalTitle(mode == "M" ? kLauncherTitle : ModuleTitle());
  st.menu_script = InstallDir() + "wmenu.scr";
  if (!xb::FileExists(st.menu_script) && xb::FileExists("wmenu.scr")) st.menu_script = "wmenu.scr";

  bool login_failed = false;
  if (st.first_pass) {
    if (!IamShell()) ReadMsgFromPrnt();
    SetLoggedTime();
    SetRunTime();
    if (mode == "H") {
      st.logged_in = true;
    } else if (Uzytkownik(false, system, Value(mode), Value(), Value())) {
      st.logged_in = mode != "M" || CallIfThere("MAKE_MENU", {Value(st.menu_script)}).AsLogical();
    } else {
      login_failed = true;
    }
  }
  ReadMailParams();
  bool answer;
  if (mode == "M") {
    answer = st.logged_in && CallIfThere("START_MENU").AsLogical();
  } else {
    answer = st.first_pass;
  }
  if (login_failed) answer = false;
  st.first_pass = false;
  if (answer && keys.IsText() && xb::Upper(keys.AsText()).rfind("KEYB=", 0) == 0)
    CallIfThere("SETKBUFFER", {Value(keys.AsText().substr(5))});
  return answer;
}

const std::string& PersonalMenuFile() { return St().personal_menu; }

void KbdSleep(const Value& seconds) {
  if (!seconds.IsNumber()) return;
  double until = xb::Now().seconds + seconds.AsNumber();
  for (;;) {
    double left = until - xb::Now().seconds;
    if (left <= 0) break;
    con::Inkey(left);  // taken and dropped
  }
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"STARTER", [](Args& a) { return Value(Starter(a[0], a[1], a[2])); }},
        {"UZYTKOWNIK",
         [](Args& a) { return Value(Uzytkownik(a[0].AsLogical(), a[1], a[2], a[3], a[4])); }},
        {"ADMIPASS", [](Args&) { return Value(AdmiPass()); }},
        {"POZIOM_UPR", [](Args& a) { return Value(PoziomUpr(a[0])); }},
        {"SETUSERH", [](Args& a) { return SetUserH(a[0]); }},
        {"GETSTARTERMODE", [](Args&) { return St().mode; }},
        {"VERIFYCLOSE", [](Args&) { return Value(true); }},
        {"VEXANOTIFIER",
         [](Args& a) {
           if (!a[0].IsNumber() || a[0].AsNumber() != 4) return Value(0);
           bool may_end = a[1].IsNil() ? CallIfThere("PYT_KONIEC").AsLogical() : KoniecPracy();
           return Value(may_end ? 0 : 1);
         }},
        {"SETWINPROPERTY", [](Args& a) { return Value(SetWinProperty(a[0])); }},
        {"GETWINPROPERTY", [](Args& a) { return GetWinProperty(a[0]); }},
        {"CHECKREG", [](Args&) { return Value(CheckReg()); }},
        {"GETARCHOS", [](Args&) { return Value(GetArchOs()); }},
        {"KBDSLEEP",
         [](Args& a) {
           KbdSleep(a[0]);
           return Value();
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
