// The administration module's spine: QORADM, the administration menu and
// its second form MENUSOU, the end of work, the orderly exits, the module
// information box, the hot keys of the memo corner and the print files, and
// the empty hooks the shared library calls by name.
#include <algorithm>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "registers/register_windows.h"
#include "startup/environment.h"
#include "startup/launcher.h"
#include "startup/module.h"
#include "startup/starter.h"
#include "tables/descriptors.h"
#include "ui/dialog.h"
#include "ui/menus.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "users/session_user.h"
#include "util/codepage.h"
#include "util/errorsys.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/runtime.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// The module's identity and version.
constexpr const char* kVersion = "12.750";
constexpr const char* kInternal = "0001";
constexpr const char* kShortName = "Qor";
constexpr const char* kTitle = "Qor Adm ";
constexpr const char* kLongName = "Administracja";

constexpr int kFirstKey = -50, kLastKey = 430;  // every key code a binding may have

std::string T(const char* utf8) { return xb::Cp852(utf8); }


using xb::CallIfThere;



int IntOf(const Value& v, int dflt = 0) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : dflt; }

// --- Menus -------------------------------------------------------------------

// An action of a menu item: called with the exit flag, the item's text and
// the chosen position, all by reference.
using Action = std::function<void(Value* exit, Value* text, Value* pos)>;

struct MenuItem {
  const char* text;
  const char* help;
  Action action;
  bool shown = true;
};

Value Block(Action action) {
  return Value(xb::MakeNativeBlock([action](Args& a) {
    action(a.Ref(0), a.Ref(1), a.Ref(2));
    return Value();
  }));
}

void MenuData(Value* row, Value* col, const Value& level) {
  if (!level.IsNumber()) return;
  if (level.AsNumber() == -1) {
    *row = Value(3);
    *col = Value(2);
    return;
  }
  *row = Value(IntOf(*row) + 1 + IntOf(level));
  *col = Value(IntOf(*col) + 10);
}

void CheckMenuPos(Value* row, Value* col, const Value& items) {
  int n = static_cast<int>(items.Len());
  int widest = 0;
  for (size_t i = 1; i <= items.Len(); ++i) {
    if (items.At(i)->IsText()) widest = std::max(widest, static_cast<int>(items.At(i)->AsText().size()));
  }
  *row = Value(std::min(IntOf(*row), con::MaxRow() - (n + 3)));
  *col = Value(std::min(IntOf(*col), con::MaxCol() - (widest + 3)));
}

// The menu loop shared by MENUAD and MENUSOU; items are built afresh on
// every pass by `build`.
int MenuLoop(const Value& show_info, const Value& level, Value* row, Value* col,
             const std::function<std::vector<MenuItem>()>& build) {
  std::string screen = con::SaveScreen(0, 0, con::MaxRow(), con::MaxCol());
  std::string long_name = ModuleLongName();
  xb::PrivateScope scope;
  Value& wsk_kon = xb::DeclarePrivate("WSK_KON");
  wsk_kon = Value(true);
  MenuData(row, col, Value(level.IsNumber() && level.AsNumber() == -1 ? -1 : 0));
  int current = 0;
  for (;;) {
    std::vector<MenuItem> items = build();
    Value texts = Value::NewArray(), helps = Value::NewArray(), actions = Value::NewArray();
    for (const MenuItem& m : items) {
      texts.AsArray()->items.push_back(m.shown ? Value(T(m.text)) : Value());
      helps.AsArray()->items.push_back(Value(T(m.help)));
      actions.AsArray()->items.push_back(Block(m.action));
    }
    con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), screen);
    if (!IsEmptyValue(show_info)) CallIfThere("QORINFO");
    if (!long_name.empty()) CallIfThere("RAMA0", {Value(long_name)});
    CheckMenuPos(row, col, texts);
    int chosen = VAChoice(IntOf(*row), IntOf(*col), texts, Value(current), Value(), helps);
    chosen = std::max(chosen, 1);  // Esc chooses the first item
    current = chosen;
    Value* flag = xb::FindVar("WSK_KON");
    if (flag && flag->IsLogical() && !flag->AsLogical()) {
      // Ctrl-F10 in the menu: redraw without running anything.
      *flag = Value(true);
      continue;
    }
    Value exit(false), text = *texts.At(static_cast<size_t>(chosen)), pos(chosen);
    xb::ArgList args;
    args.AddRef(&exit);
    args.AddRef(&text);
    args.AddRef(&pos);
    xb::Args view = args.View();
    xb::EvalBlock(*actions.At(static_cast<size_t>(chosen)), view);
    *texts.At(static_cast<size_t>(chosen)) = text;
    if (!IsEmptyValue(exit)) {
      con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), screen);
      return chosen;
    }
  }
}

// The modules the administrator installs with items 2 and 3: a multi-choice
// list of the suite's modules; INTEGRGROUP gets every module with state 0
// (an autonomous installation) or 3 (integrated with the companion suite)
// for the chosen ones and 1 (left alone) for the others.
void InstallModules(bool integrated) {
  Value list = CallIfThere("SYSLIST");
  Value choices = Value::NewArray();
  std::vector<int> numbers;
  for (size_t i = 1; i <= list.Len(); ++i) {
    int number = IntOf(*list.At(i)->At(2));
    if (number == kAdminSystem) continue;
    numbers.push_back(number);
    choices.AsArray()->items.push_back(Value::FromItems({*list.At(i)->At(1), Value(std::to_string(number))}));
  }
  // The list's text must have room for every value chosen.
  std::string chosen(4 * numbers.size() + 4, ' ');
  std::string title = integrated ? T("Instalacja oprogramowania Qor z integracją z ZQ VEXA;Zaznacz moduły do instalacji")
                                 : T("Instalacja autonomiczna oprogramowania Qor;Zaznacz moduły do instalacji");
  if (MyAlertChoose(title, choices, &chosen, "Wszystkie") == 0) return;
  Value modules = Value::NewArray(), states = Value::NewArray();
  bool any = false;
  for (int n : numbers) {
    bool on = Choosed(Value(chosen), Value(std::to_string(n)));
    any = any || on;
    modules.AsArray()->items.push_back(Value(n));
    states.AsArray()->items.push_back(Value(on ? (integrated ? 3 : 0) : 1));
  }
  if (!any) return;
  xb::CallFunction("INTEGRGROUP", {modules, states});
}

std::vector<MenuItem> AdminItems() {
  bool installs = UserRight(1) || UserStr() == " 0";
  return {
      {"0 Zakończenie pracy modułu", "__KONIEC", [](Value* exit, Value*, Value*) { *exit = Value(KoniecPracy()); }},
      {"1 Obsługa użytkowników", "ADM_SOU", [](Value*, Value*, Value*) { xb::CallFunction("MODIUZ"); }},
      {"2 Instalacja oprogramowania Qor z integracją z ZQ VEXA", "ADM_CREINT",
       [](Value*, Value*, Value*) { InstallModules(true); }, installs},
      {"3 Instalacja autonomiczna oprogramowania Qor", "ADM_CREAUTO",
       [](Value*, Value*, Value*) { InstallModules(false); }, installs},
      {"5 Definiowanie zestawów danych", "ADM_SET", [](Value*, Value*, Value*) { xb::CallFunction("SETDRVRSET"); }},
      {"I Informacja o module", "__INFO", [](Value*, Value*, Value*) { QCfgInfo(); }},
  };
}

std::vector<MenuItem> SouItems() {
  auto group = [](int key) {
    return [key](Value*, Value*, Value*) {
      xb::CallFunction("USTEWSOU");
      xb::CallFunction("EWGRDO", {Value(key)});
    };
  };
  return {
      {"0 Powrót", "__POWRÓT", [](Value* exit, Value*, Value*) { *exit = Value(true); }},
      {"1 Inicjacja systemu", "SOU_INIT", [](Value*, Value*, Value*) { xb::CallFunction("SOUINIT"); }},
      {"2 Ewidencja użytkowników", "SOU_EWUS", group(-1)},
      {"3 Obsługa funkcji i grup uprawnień", "ADM_SOU", group(-2)},
      {"4 Ewidencja grup uprawnień", "SOU_EWGF", group(-32)},
  };
}

Value MenuFn(Args& a, const std::function<std::vector<MenuItem>()>& build) {
  Value row = a[2], col = a[3];
  int chosen = MenuLoop(a[0], a[1], &row, &col, build);
  a.Store(2, row);
  a.Store(3, col);
  return Value(chosen);
}

// --- The information box ------------------------------------------------------------

// INFO(aLines, nCol, nRow, nWidth, nAlign): {the region saved, the cursor shape before}.
Value Info(const Value& lines, int col, int row, int width, const Value& align) {
  if (!lines.IsArray() || lines.Len() == 0) return Value::FromItems({Value(), Value()});
  int n = static_cast<int>(lines.Len());
  int shape = con::SetCursor(0);
  Value region = SScreen(row, col, row + n + 1, col + width + 1);
  const Value* c_i = xb::FindVar("C_I");
  con::Attr attr = c_i && c_i->IsText() ? con::AttrOfColourString(c_i->AsText()) : con::StandardAttr();
  static const std::string kFrame = T("┌─┐│┘─└│ ");
  con::DispBox(row, col, row + n + 1, col + width + 1, kFrame, attr);
  int how = align.IsNumber() ? static_cast<int>(align.AsNumber()) : 0;
  for (int i = 0; i < n; ++i) {
    const Value* v = lines.At(static_cast<size_t>(i) + 1);
    std::string text = Trim(v->IsText() ? v->AsText() : std::string());
    if (static_cast<int>(text.size()) > width) text.resize(static_cast<size_t>(width));
    size_t pad = static_cast<size_t>(width) - text.size();
    std::string line;
    if (how == 2) {
      line = text + std::string(pad, ' ');
    } else if (how == 1) {
      line = std::string(pad, ' ') + text;
    } else {
      line = std::string(pad / 2, ' ') + text + std::string(pad - pad / 2, ' ');
    }
    con::WriteAt(row + 1 + i, col + 1, line, attr);
  }
  return Value::FromItems({region, Value(shape)});
}

void QorInfo() {
  static const std::string kRule = [] {
    std::string r;
    for (int i = 0; i < 36; ++i) r += T("─");
    return r;
  }();
  Value lines = Value::FromItems({
      Value(ModuleTitle()),
      Value(MakerLine()),
      Value(kRule),
      Value("Program " + ModuleTitle()),
      Value(T("użytkownik ") + UserName() + " (" + LTrim(UserStr()) + ")"),
      Value(T("Poziom uprawnień: ") + std::to_string(UserLevel())),
  });
  Info(lines, 33, 14, 40, Value());
}

// --- Hot keys -----------------------------------------------------------------------

// USTMEMO (Ctrl-F10): the memo corner of the header toggled; in a menu the
// menu redraws itself without running the highlighted item.
void UstMemo() {
  Value& memmemo = xb::FindVar("MEMMEMO") ? *xb::FindVar("MEMMEMO") : xb::DeclarePublic("MEMMEMO");
  memmemo = Value(!memmemo.AsLogical());
  CallIfThere("DISPMEMO");
  if (con::LastKey() == con::K_CTRL_F10) {
    Value* wsk = xb::FindVar("WSK_KON");
    if (wsk && wsk->IsLogical()) {
      *wsk = Value(false);
      con::KeyPut(con::K_ENTER);
    }
    Value* pozs = xb::FindVar("POZS");
    if (pozs && pozs->IsText()) *pozs = Value(" ");
  }
}

// FPRNVIEWPRN (Ctrl-P): the print files, with no hot key bound meanwhile.
void FPrnViewPrn() {
  con::SavedKeys keys = con::SaveKeys(kFirstKey, kLastKey);
  con::ClearKeys(kFirstKey, kLastKey);
  struct Back {
    con::SavedKeys& keys;
    ~Back() { con::RestoreKeys(keys); }
  } back{keys};
  xb::CallFunction("PRNVIEWPRN");
}

[[noreturn]] void QuitProgram() {
  ResetScreen();
  xb::Quit();
}

}  // namespace

std::string MakerLine() { return T("Producent: ") + SupplierName(); }
std::string MakerAddress() { return SupplierName(); }

bool KoniecPracy() {
  int system = CurrentSystem();
  std::vector<std::string> open = CheckMtEwid();
  if (!open.empty()) {
    int chosen = MyAlertList(T("Przed wyjściem z programu należy zamknąć nastepujące ewidencje:"), open, 1);
    // The window of the title chosen comes to the front at the menu's next
    // switch point.
    if (chosen >= 1 && static_cast<size_t>(chosen) <= open.size())
      BringRegisterWindowToFront(open[static_cast<size_t>(chosen) - 1]);
    return false;
  }
  SetWinProperty(Value());
  if (IsShell()) {
    RegClearLoggedUser(Value(UserIdent()), Value(system));
    return true;
  }
  int answer = MyAlertButtons(T("Koniec pracy modułu ") + ModuleTitle() + " ?", {T("Tak"), T("Nie")});
  if (answer != 1) return false;
  RegClearLoggedUser(Value(UserIdent()), Value(system));
  return true;
}

// Nobody logs in without the installation's users table. Its open error is
// shown here once; the caller then ends the run with a failure status rather
// than let the login meet the same error again.
bool UsersTableOpens() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  if (wa.AreaOfAlias(kUsersAlias) != 0) return true;
  const int selected = wa.Current();
  const bool ok = VexaOpen(Value(kUsersArea), Value(), Value("O"));
  if (xb::WorkArea* uz = ok ? UsersTable() : nullptr) wa.Close(uz->Number());
  wa.Select(selected);
  return ok;
}

void QorAdm() {
  xb::CallFunction("SETMODVE", {Value(kVersion)});
  xb::CallFunction("SETMODVI", {Value(kInternal)});
  xb::CallFunction("TCFGNS", {Value(kShortName)});
  xb::CallFunction("TCFGNSS", {Value(kTitle)});
  xb::CallFunction("TCFGNSSS", {Value(kLongName)});
  xb::CallFunction("QORINIT");
  Dasta(Value("I"));
  SetCurrentSystem(kAdminSystem);
  if (!UsersTableOpens()) {
    xb::SetErrorLevel(1);
    QuitProgram();
  }
  HAdmi();
  while (Starter(Value(kAdminSystem), Value("L"), Value())) {
    Value row(0), col(0);
    MenuLoop(Value(true), Value(-1), &row, &col, AdminItems);
  }
  con::ClearScreen();
  con::SetPos(0, 0);
  xb::Quit();
}

int RunQorAdm() { return xb::RunProgram(QorAdm); }

namespace {

// The end of work on a hang-up or terminate signal (the terminal closed):
// what the end of work does without its questions (the window's place, the
// login record), then every table written and closed, its locks with it.
// LAST_TRC.CFG is written by its own exit procedure after this one.
void EndOfWorkOnSignal() {
  if (!xb::EndAsked()) return;
  SetWinProperty(Value());
  RegClearLoggedUser(Value(UserIdent()), Value(CurrentSystem()));
  xb::Guard([] {
    xb::WorkAreas::Get().CommitAll();
    xb::WorkAreas::Get().CloseAll();
    return Value();
  });
}

const xb::ExitRegistrar kEndOnSignal("ENDONSIGNAL$", EndOfWorkOnSignal, -10);

Value Nothing(Args&) { return Value(); }

const xb::FunctionRegistrar kRegistrar(
    {
        {"QORADM",
         [](Args&) {
           QorAdm();
           return Value();
         }},
        {"MENUAD", [](Args& a) { return MenuFn(a, AdminItems); }},
        {"MENUSOU", [](Args& a) { return MenuFn(a, SouItems); }},
        {"MENUDATA",
         [](Args& a) {
           Value row = a[0], col = a[1];
           MenuData(&row, &col, a[2]);
           a.Store(0, row);
           a.Store(1, col);
           return Value();
         }},
        {"CHECKMENUPOS",
         [](Args& a) {
           Value row = a[0], col = a[1];
           CheckMenuPos(&row, &col, a[2]);
           a.Store(0, row);
           a.Store(1, col);
           return Value();
         }},
        {"KONIECPRACY", [](Args&) { return Value(KoniecPracy()); }},
        {"QUITPROGRAM", [](Args&) -> Value { QuitProgram(); }},
        {"USTMEMO",
         [](Args&) {
           UstMemo();
           return Value();
         }},
        {"FPRNVIEWPRN",
         [](Args&) {
           FPrnViewPrn();
           return Value();
         }},
        {"QORINFO",
         [](Args&) {
           QorInfo();
           return Value();
         }},
        {"INFOPROGRAMU",
         [](Args&) {
           QorInfo();
           return Value();
         }},
        {"INFO",
         [](Args& a) { return Info(a[0], IntOf(a[1]), IntOf(a[2]), IntOf(a[3]), a[4]); }},
        // Hooks the shared library calls in every module; this one fills them with nothing.
        {"QORSTART", Nothing},
        {"LOCALSET", Nothing},
        {"LOCALUNSET", Nothing},
        {"STARTEWID", Nothing},
        {"VE_GENER", Nothing},
        {"VE_RAK", Nothing},
        {"VE_IW", Nothing},
        {"MSGEXCLAMATION", Nothing},
        {"SETDATA", [](Args&) { return Value(""); }},
        {"NEWPROGRAM", [](Args&) { return Value(true); }},
        {"SETCLOCK", [](Args&) { return Value(false); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
