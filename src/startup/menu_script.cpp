// The launcher's main menu read from the script wmenu.scr: the parser
// (MAKE_MENU, DODAJ_POZ, PRZESZUKAJ), the menu run with its path of choices
// replayed after a built-in function (START_MENU, WYSW_POZIOM), the program
// and function items (console items and the command prompt take the terminal
// over until they end), the end question PYT_KONIEC, the change of user, the
// clock and keyboard dialogs, and the user's personal menu with its editor
// (DEF_MENU, DEF_ELEM, ED_MENU, ZAPISZ).
//
// A parsed item is a positional array:
//   submenu  {1, module, label, hot letter, help, children}
//   program  {2 ACTION / 3 SHELL, module, label, hot letter, help, directory,
//             command line, flag 1, flag 2, flag 3, identity: the record's
//             line as text, "U" and the line for a personal item}
//   function {4, 0, label, hot letter, "", code, parameter}
#include "startup/menu_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "console/console.h"
#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "platform/process.h"
#include "startup/launcher.h"
#include "startup/starter.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/menus.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "users/session_user.h"
#include "util/arrayfile.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

constexpr size_t kLineWidth = 79;
constexpr int kPersonalMax = 14;

enum ItemKind : int { kSubmenu = 1, kAction = 2, kShell = 3, kFunction = 4 };
enum RecordType : int {
  kRecSubmenu = 1, kRecAction = 2, kRecShell = 3, kRecFunction = 4,
  kRecEnd = 30, kRecPosition = 80, kRecOffset = 81, kRecComment = 98, kRecOther = 99,
};
enum FunctionCode : int {
  kEndMenu = 0, kDosShell = 1, kColors = 2, kUser = 3, kPassword = 4, kClock = 5, kStandard = 6,
  kDefine = 7, kReturn = 8, kRegistry = 9, kModules = 10, kMail = 11,
};

std::string T(const char* utf8) { return xb::Cp852(utf8); }

struct MenuState {
  Value tree = Value::NewArray();
  int top = 3, left = 2, row = 0, col = 0, row_off = 1, col_off = 10;
  std::vector<int> path;
  std::vector<int> second_path;
  int depth = 0;
  bool replay = false;
  bool rebuild = false;
  bool ready = false;
  Value user_node;  // the personal menu submenu, NIL when the script has none
  std::string user_file;
  std::string script;
};

MenuState& M() {
  static MenuState s;
  return s;
}

Value El(const Value& a, size_t i) { return a.IsArray() && a.Len() >= i ? *a.At(i) : Value(); }
std::string Txt(const Value& a, size_t i) { return TextOf(El(a, i)); }
int Num(const Value& a, size_t i) {
  Value v = El(a, i);
  return v.IsNumber() ? static_cast<int>(v.AsNumber()) : 0;
}
void Push(Value& list, Value v) { list.AsArray()->items.push_back(std::move(v)); }

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = line.find(';', start);
    out.push_back(line.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}
std::string Field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }
int FieldNum(const std::vector<std::string>& f, size_t i) { return std::atoi(Trim(Field(f, i)).c_str()); }
std::string Hot(const std::string& field) { return field.empty() ? std::string(" ") : field.substr(0, 1); }
bool Flag(const std::string& field) {
  std::string t = Trim(field);
  return !t.empty() && (t[0] == 'T' || t[0] == 't');
}

// The file broken into lines of at most 79 characters; a longer line goes
// on as the next one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    while (cur.size() > kLineWidth) {
      out.push_back(cur.substr(0, kLineWidth));
      cur.erase(0, kLineWidth);
    }
    out.push_back(cur);
    cur.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flush();
    } else if (c != '\x1a') {
      cur += c;
    }
  }
  if (!cur.empty()) flush();
  return out;
}

// CZYTAJ_SKRYPT: the file read whole; false when it is not there.
bool ReadScript(const std::string& file, std::string* text) {
  auto mapped = xb::MapPath(file);
  if (!mapped) return false;
  struct stat st {};
  if (stat(mapped->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(*mapped, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

// KONTR_TYPU: the record type of a line by its first field.
int RecordTypeOf(const std::string& line) {
  std::string first = xb::Upper(Trim(Field(Fields(line), 0)));
  if (first.empty() || first[0] == '#') return kRecComment;
  if (first == "SUBMENU") return kRecSubmenu;
  if (first == "ACTION") return kRecAction;
  if (first == "SHELL") return kRecShell;
  if (first == "FUNCTION") return kRecFunction;
  if (first == "END") return kRecEnd;
  if (first == "POSITION") return kRecPosition;
  if (first == "OFFSET") return kRecOffset;
  return kRecOther;
}

Value FunctionItem(const std::string& label, const std::string& hot, int code, const std::string& param = "") {
  return Value::FromItems({Value(kFunction), Value(0), Value(label), Value(hot), Value(""), Value(code), Value(param)});
}

void AddPersonalMenu(Value& items, const std::string& file, bool define, const std::string& label,
                     const std::string& hot);

// A program item's identity for the launcher: its line in the script. The
// personal menu's lines are numbered in a file of their own, so its items
// take a letter before the number and never stand for a script item of the
// same line (whose child would then count as already running).
std::string Identity(size_t line_index, bool personal) {
  return (personal ? "U" : "") + std::to_string(line_index + 1);
}

struct Parser {
  const std::vector<std::string>& lines;
  bool stop = false;

  // DODAJ_POZ (with PRZ_SUBMENU, PRZ_ACTION, POZYC_MENU and OFFS_MENU):
  // parses lines from *i into items up to the END closing this level.
  void Level(Value& items, size_t* i, bool personal) {
    while (*i < lines.size() && !stop) {
      size_t n = *i;
      const std::string& line = lines[n];
      std::vector<std::string> f = Fields(line);
      int type = RecordTypeOf(line);
      ++*i;
      switch (type) {
        case kRecComment: break;
        case kRecEnd: return;
        case kRecOther: stop = true; return;
        case kRecSubmenu: {
          if (personal) break;
          Value children = Value::NewArray();
          Value node = Value::FromItems({Value(kSubmenu), Value(FieldNum(f, 3)), Value(Field(f, 1)),
                                         Value(Hot(Field(f, 2))), Value(Field(f, 4)), children});
          Push(items, node);
          Level(children, i, personal);
          break;
        }
        case kRecAction:
        case kRecShell: {
          std::vector<std::string> g = *i < lines.size() ? Fields(lines[*i]) : std::vector<std::string>();
          if (*i < lines.size()) ++*i;
          Push(items, Value::FromItems({Value(type), Value(personal ? 0 : FieldNum(f, 3)), Value(Field(f, 1)),
                                        Value(Hot(Field(f, 2))), Value(Field(f, 4)), Value(Trim(Field(g, 0))),
                                        Value(RTrim(Field(g, 1))), Value(Flag(Field(g, 2))),
                                        Value(Flag(Field(g, 3))), Value(Flag(Field(g, 4))),
                                        Value(Identity(n, personal))}));
          break;
        }
        case kRecFunction:
          if (!personal) Function(items, f);
          break;
        case kRecPosition:
          if (!personal) {
            M().top = FieldNum(f, 1);
            M().left = FieldNum(f, 2);
          }
          break;
        case kRecOffset:
          if (!personal) {
            M().row_off = FieldNum(f, 1);
            M().col_off = FieldNum(f, 2);
          }
          break;
      }
    }
  }

  // PRZ_FUNC: a FUNCTION record's item, or the personal menu's submenu.
  void Function(Value& items, const std::vector<std::string>& f) {
    struct Known {
      const char* name;
      int code;
      const char* label;
    };
    static const Known kKnown[] = {
        {"ENDMENU", kEndMenu, "Koniec pracy"},          {"DOSSHELL", kDosShell, "Wyjście do DOS"},
        {"COLORS", kColors, "Ustawianie kolorów"},      {"USER", kUser, "Zmiana użytkownika"},
        {"PASSWORD", kPassword, "Zmiana hasła"},        {"CLOCK", kClock, "Ustawianie zegara"},
        {"STANDARD", kStandard, "Polskie znaki"},       {"RETURN", kReturn, "Powrót"},
        {"REJESTR", kRegistry, "Czyszczenie rejestru"}, {"MODULY", kModules, "Otwarte moduły"},
        {"POCZTA", kMail, "Obsługa poczty"},
    };
    std::string name = xb::Upper(Trim(Field(f, 3)));
    std::string label = Field(f, 1);
    std::string hot = Hot(Field(f, 2));
    if (name == "USERMENU" || name == "DEFUSER") {
      if (label.empty()) {
        label = T("Menu użytkownika");
        hot = " ";
      }
      AddPersonalMenu(items, PersonalMenuFile(), name == "DEFUSER", label, hot);
      return;
    }
    for (const Known& k : kKnown) {
      if (name != k.name) continue;
      if ((k.code == kClock || k.code == kStandard) && !IsShell()) return;
      if (label.empty()) {
        label = T(k.label);
        hot = " ";
      }
      Push(items, FunctionItem(label, hot, k.code));
      return;
    }
  }
};

void ReadPersonal(Value& children, const std::string& file) {
  std::string text;
  if (!ReadScript(file, &text)) return;
  std::vector<std::string> lines = Lines(text);
  Parser p{lines};
  size_t i = 0;
  p.Level(children, &i, true);
}

void AddPersonalMenu(Value& items, const std::string& file, bool define, const std::string& label,
                     const std::string& hot) {
  Value children = Value::NewArray();
  ReadPersonal(children, file);
  if (define) Push(children, FunctionItem(T("--- DEFINIOWANIE MENU ---"), " ", kDefine, file));
  Value node = Value::FromItems({Value(kSubmenu), Value(0), Value(label), Value(hot), Value(""), children});
  Push(items, node);
  M().user_node = node;
  M().user_file = file;
}

// PRZESZUKAJ: items of a module the user has no right to go, then every
// submenu left empty.
void Prune(Value& items) {
  auto& v = items.AsArray()->items;
  std::vector<Value> kept;
  for (Value& item : v) {
    int module = Num(item, 2);
    if (module != 0 && PoziomUpr(Value(module)) == 6) continue;
    if (Num(item, 1) == kSubmenu) {
      Value children = El(item, 6);
      if (children.IsArray()) Prune(children);
      if (!children.IsArray() || children.Len() == 0) continue;
    }
    kept.push_back(item);
  }
  v = std::move(kept);
}

// The flat list of STRUCTMENU: one record a line.
void StructMenu(Value& list, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::vector<std::string> f = Fields(line);
    std::string first = Field(f, 0);
    first.resize(std::max<size_t>(first.size(), 5), ' ');
    Push(list, Value::FromItems({Value(first), Value(Field(f, 1)), Value(Field(f, 2)), Value(FieldNum(f, 3)),
                                 Value(Field(f, 4)), Value(Field(f, 5)), Value(FieldNum(f, 6)), Value(Field(f, 7)),
                                 Value(xb::Upper(Field(f, 8)).rfind('T', 0) == 0)}));
  }
}

}  // namespace

bool MakeMenu(const std::string& script, Value* records) {
  std::string text;
  if (!ReadScript(script, &text)) {
    if (!records || !records->IsArray()) {
      xb::CallIfThere("MYALERT", {Value(T("Brak skryptu zawierjącego menu (") + script +
                                        T(").; Dalsza praca nie jest możliwa."))});
    }
    return false;
  }
  std::vector<std::string> lines = Lines(text);
  if (records && records->IsArray()) {
    StructMenu(*records, lines);
    return true;
  }
  MenuState& m = M();
  m.script = script;
  m.user_node = Value();
  m.tree = Value::NewArray();
  Parser p{lines};
  size_t i = 0;
  while (i < lines.size() && !p.stop) p.Level(m.tree, &i, false);
  Prune(m.tree);
  m.ready = true;
  return true;
}

Value MenuTree() { return M().tree; }

void ClearLevel() { M().second_path.clear(); }

bool AComp(const Value& a, const Value& b) {
  if (!a.IsArray() || !b.IsArray() || a.Len() != b.Len()) return false;
  for (size_t i = 1; i <= a.Len(); ++i) {
    if (!a.At(i)->ExactlyEquals(*b.At(i))) return false;
  }
  return true;
}

namespace {

// The depth-first walk of SCAN_USER_M and SET_USER_M: every submenu counts,
// the personal one too; fn answers true to stop.
bool WalkSubmenus(const Value& items, int* count, const std::function<bool(const Value&)>& fn) {
  for (size_t i = 1; i <= items.Len(); ++i) {
    const Value& it = *items.At(i);
    if (Num(it, 1) != kSubmenu) continue;
    ++*count;
    if (fn(it) || WalkSubmenus(El(it, 6), count, fn)) return true;
  }
  return false;
}

// SCAN_USER_M and SET_USER_M with the count going on from *count.
bool ScanUserFrom(const Value& items, int* count) {
  const Value& node = M().user_node;
  if (!items.IsArray()) return false;
  return WalkSubmenus(items, count, [&](const Value& it) { return node.IsArray() && it.AsArray() == node.AsArray(); });
}

bool SetUserFrom(const Value& items, int n, int* count) {
  if (!items.IsArray()) return false;
  Value found;
  WalkSubmenus(items, count, [&](const Value& it) {
    if (*count != n) return false;
    found = it;
    return true;
  });
  if (!found.IsArray()) return false;
  M().user_node = found;
  return true;
}

}  // namespace

int ScanUserM(const Value& items) {
  int count = 0;
  return ScanUserFrom(items, &count) ? count : 0;
}

bool SetUserM(const Value& items, int n) {
  int count = 0;
  return SetUserFrom(items, n, &count);
}

int MenuY(int n, int dflt) { return M().ready ? M().top + n * M().row_off : dflt; }
int MenuX(int n, int dflt) { return M().ready ? M().left + n * M().col_off : dflt; }

void MenuUzyt(Value& items, const std::string& file, bool define, const std::string& label,
              const std::string& hot) {
  AddPersonalMenu(items, file, define, label, hot);
}

namespace {

// POZYCJA: a level's box kept inside the screen.
void Place(int* top, int* left, int* bottom, int* right, int width, size_t count) {
  *bottom = *top + static_cast<int>(count) + 1;
  *right = *left + width + 3;
  int over = *bottom - (con::MaxRow() - 1);
  if (over > 0) {
    *top -= over;
    *bottom -= over;
  }
  over = *right - (con::MaxCol() - 1);
  if (over > 0) {
    *left -= over;
    *right -= over;
  }
  if (*top < 0) *top = 0;
  if (*left < 0) *left = 0;
}

// INFOMENU: the information box at the bottom right.
void InfoMenu() {
  const int bottom = con::MaxRow() - 2, right = con::MaxCol() - 4;
  const int top = bottom - 6, left = right - 36;
  con::Attr attr = RoleAttr("C_I", "n/w");
  std::vector<std::string> lines = {"Win VEXA", "Zintegrowany pakiet", T("zarządzania firmą"),
                                    UserName() + " (" + Trim(UserStr()) + ")", ""};
  con::DispBox(top, left, bottom, right, con::FrameSingle(), attr);
  for (size_t i = 0; i < lines.size(); ++i) con::WriteAt(top + 1 + static_cast<int>(i), left + 1, PadCenter(lines[i], 35), attr);
}

// KOMUNIKAT: the title frame naming the program being started.
void Komunikat(const std::string& program, const std::string& args) {
  Rama(Value(""), Value(T("Trwa uruchamianie programu ") + program + " " + args));
  con::SetPos(1, 0);
}

void Message(const std::string& text) { xb::CallIfThere("MYALERT", {Value(text)}); }

std::string FirstWord(const std::string& command) {
  std::string t = Trim(command);
  return t.substr(0, t.find(' '));
}

// The keyboard, Alt and display drivers switched off for a program run
// (unless its item keeps the Polish-letter handling), and back after it.
struct DriversOff {
  bool off;
  Value keyb, alt, display;
  explicit DriversOff(bool keep) : off(!keep) {
    if (!off) return;
    keyb = xb::CallIfThere("SETKEYB", {Value(0)});
    alt = xb::CallIfThere("SETALT", {Value(0)});
    display = xb::CallIfThere("SETDISPLAY", {Value(0)});
  }
  ~DriversOff() {
    if (!off) return;
    if (!keyb.IsNil()) xb::CallIfThere("SETKEYB", {keyb});
    if (!alt.IsNil()) xb::CallIfThere("SETALT", {alt});
    if (!display.IsNil()) xb::CallIfThere("SETDISPLAY", {display});
  }
};

// The directory an item's program runs in: its directory field mapped to
// this system, "" (where the menu is) when the field is empty or the drive or
// directory cannot be entered (said).
std::string RunDirectory(const std::string& dir) {
  size_t colon = dir.rfind(':');
  if (colon != std::string::npos) {
    std::string drive = dir.substr(0, dir.find(':') + 1);
    auto root = xb::MapPath(drive + "\\");
    struct stat st {};
    if (!root || stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Message(T("Nieudana zmiana dysku"));
      return {};
    }
  }
  std::string part = colon == std::string::npos ? dir : dir.substr(colon + 1);
  if (Trim(part).empty()) return {};
  auto mapped = xb::MapPath(dir);
  struct stat st {};
  if (mapped && stat(mapped->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return *mapped;
  Message(T("Nieudana zmiana katalogu"));
  return {};
}

// SHELL: a program item run on this terminal, the menu waiting for it. The
// command text is the script's own, read by /bin/sh in the item's directory;
// the terminal is the program's until it ends.
void RunShellItem(const Value& item, const Value& message, bool wait_key) {
  std::string run_dir = RunDirectory(Txt(item, 6));
  const bool clear = El(item, 9).AsLogical(), pause = El(item, 10).AsLogical();
  const int maxr = con::MaxRow(), maxc = con::MaxCol();
  std::string screen = con::SaveScreen(0, 0, maxr, maxc);
  std::string colour = con::SetColour("");
  if (clear) {
    con::SetColour("W/N");
    con::ClearWindow();
  }
  con::SetPos(0, 0);
  std::string text = message.IsText() ? message.AsText() : std::string();
  if (!text.empty()) con::DispOut(text);
  int cursor = 0;
  {
    DriversOff drivers(El(item, 8).AsLogical());
    cursor = con::SetCursor(1);
    std::string command = Txt(item, 7);
    std::string trimmed = Trim(command);
    size_t blank = trimmed.find(' ');
    Komunikat(FirstWord(command), blank == std::string::npos ? std::string() : Trim(trimmed.substr(blank)));
    bool handed = con::SuspendTerminal(clear, text.empty() ? text : text + "\n");
    plat::RunShellCommand(command, run_dir);
    const std::string back = T("Aby powrócić do ZQ-VEXA naciśnij dowolny klawisz");
    if (handed) {
      if (pause) con::PauseForKey(back);
      con::ResumeTerminal();
    } else if (pause) {
      con::DispOut(back);
      con::Inkey(0);
    }
    con::SetCursor(cursor);
  }
  if (wait_key) con::Inkey(0);
  con::SetColour(colour);
  con::RestScreen(0, 0, maxr, maxc, screen);
}

// WYK_AKCJI: a program item started as the launcher's child, or run here
// without the launcher's window. The child has the terminal until it ends
// (or is stopped); the menu then comes back drawn whole.
void RunAction(const Value& item, bool shift) {
  if (IsShell()) {
    const int maxr = con::MaxRow(), maxc = con::MaxCol();
    std::string screen = con::SaveScreen(0, 0, maxr, maxc);
    Komunikat(FirstWord(Txt(item, 7)), "");
    RunProgramItem(item);
    con::RestScreen(0, 0, maxr, maxc, screen);
  } else {
    RunShellItem(item, Value(), shift);
  }
}

// The names of the running child modules, ";"-separated; "" when none.
std::string RunningModules() { return TextOf(xb::CallIfThere("ISACTIVEWINDOW", {})); }

bool PytKoniec() {
  std::string running = RunningModules();
  if (!running.empty()) {
    Message(T("Trwa praca w następujących modułach:;") + running);
    return false;
  }
  Value answer = xb::CallIfThere("MYALERT", {Value(T("Zakończyć pracę?")),
                                            Value::FromItems({Value("Tak"), Value("Nie")})});
  if (!answer.IsNumber() || answer.AsNumber() != 1) return false;
  RegClearLoggedUser(Value(UserIdent()), Value(CurrentSystem()));
  if (xb::WorkArea* uz = UsersTable()) {
    Value rec = UserElement(SessionUser(), kUserRecord);
    if (rec.IsNumber() && rec.AsNumber() > 0) uz->UnlockRecord(static_cast<uint32_t>(rec.AsNumber()));
  }
  con::SetColour("W/N");
  con::ClearWindow();
  con::SetPos(0, 0);
  return true;
}

// ZMIANA_UZYTK: the change of user; the menu is read again for the new one.
void ZmianaUzytk() {
  std::string running = RunningModules();
  if (!running.empty()) {
    Message(T("Nie można zmienić uzytkownika,;trwa praca w następujących modułach:;") + running);
    return;
  }
  ClearLevel();
  std::string before = UserIdent();
  if (!Uzytkownik(true, Value(CurrentSystem()), Value("M"), Value(), Value())) return;
  if (UserIdent() != before) RegClearLoggedUser(Value(before), Value(CurrentSystem()));
  M().rebuild = true;
}

// DOSSHELL: the user's shell on this terminal until EXIT.
void DosShell() {
  std::string screen = con::SaveScreen(0, 0, con::MaxRow(), con::MaxCol());
  std::string colour = con::SetColour("W/N");
  con::ClearWindow();
  con::SetPos(0, 0);
  const std::string text = T("Aby powrócić do programu napisz EXIT i naciśnij ENTER");
  con::DispOut(text);
  bool handed = con::SuspendTerminal(true, text + "\n");
  plat::RunUserShell();
  if (handed) con::ResumeTerminal();
  con::SetColour(colour);
  con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), screen);
}

bool DefMenu(const Value& items, const std::string& file);
void UstZegara();
void UstKlDis();

// WYK_FUNKCJI: a built-in function item; true when the end question was
// answered yes. Every function but the end and the command prompt asks for
// the menu to be built again and the path replayed.
bool RunFunction(const Value& item, bool* replay) {
  *replay = true;
  Rama1(Value(Trim(Txt(item, 3))));
  bool end = false;
  switch (Num(item, 6)) {
    case kEndMenu:
      end = PytKoniec();
      *replay = false;
      break;
    case kDosShell:
      *replay = false;
      DosShell();
      break;
    case kColors: xb::CallIfThere("KOLOR", {}); break;
    case kUser: ZmianaUzytk(); break;
    case kPassword: xb::CallIfThere("USTHASLO", {}); break;  // ZMIANA_HASLA
    case kDefine:
      if (M().user_node.IsArray()) DefMenu(El(M().user_node, 6), Txt(item, 7));
      break;
    case kClock: UstZegara(); break;
    case kStandard: UstKlDis(); break;
    case kRegistry: xb::CallIfThere("REGCLEAR", {}); break;
    case kModules: xb::CallIfThere("DISPMOD", {}); break;
    case kMail: xb::CallIfThere("VEXAPARSMAIL", {}); break;
    default: break;
  }
  return end;
}

const std::string& MenuTitle() {
  static const std::string t = T("Win VEXA Zintegrowany system zarządzania firmą");
  return t;
}

// WYSW_POZIOM: one level; true when the end question was answered yes.
bool ShowLevel(int row, int col, const Value& items, bool* replay, const std::string& title) {
  MenuState& m = M();
  bool any_hot = false;
  for (size_t i = 1; i <= items.Len(); ++i) any_hot = any_hot || Trim(Txt(*items.At(i), 4)) != "";
  Value texts = Value::NewArray();
  int width = 0;
  for (size_t i = 1; i <= items.Len(); ++i) {
    const Value& it = *items.At(i);
    std::string t = any_hot ? Txt(it, 4) + " " + Txt(it, 3) : Txt(it, 3);
    width = std::max(width, static_cast<int>(t.size()));
    Push(texts, Value(t));
  }
  int top = row, left = col, bottom = 0, right = 0;
  Place(&top, &left, &bottom, &right, width, items.Len());
  std::string saved = con::SaveScreen(top, left, bottom, right);
  ++m.depth;
  const size_t depth = static_cast<size_t>(m.depth);
  int start = *replay && m.path.size() >= depth ? m.path[depth - 1] : 1;
  bool end = false;
  for (;;) {
    if (*replay) {
      if (m.path.size() > depth) {
        con::KeyPut(con::K_ENTER);
      } else {
        *replay = false;
        m.path.resize(depth - 1);
      }
    }
    Rama1(Value(title));
    int choice = items.Len() == 0 ? 0 : VAChoice(top, left, texts, Value(start));
    m.row = top + m.row_off;
    m.col = left + m.col_off;
    if (!*replay) m.path.push_back(choice);
    bool shift = con::ShiftHeld();
    bool close = false;
    bool valid = true;
    if (choice <= 0 || static_cast<size_t>(choice) > items.Len()) {
      if (depth == 1) {
        end = PytKoniec();
        start = 1;
      } else {
        valid = false;
      }
    } else {
      start = choice;
      const Value item = *items.At(static_cast<size_t>(choice));  // the personal editor may replace the list
      switch (Num(item, 1)) {
        case kSubmenu: end = ShowLevel(m.row, m.col, El(item, 6), replay, title); break;
        case kShell:
          ClearLevel();
          RunShellItem(item, Value(), shift);
          break;
        case kAction:
          ClearLevel();
          RunAction(item, shift);
          break;
        case kFunction:
          if (Num(item, 6) == kReturn) {
            close = true;
          } else {
            end = RunFunction(item, replay);
          }
          break;
      }
    }
    if (!*replay && !m.path.empty()) m.path.pop_back();
    if (end || !valid || close || *replay) break;
  }
  --m.depth;
  con::RestScreen(top, left, bottom, right, saved);
  return end;
}

bool StartMenu() {
  MenuState& m = M();
  bool result = false;
  do {
    // Drawn whole each time: a function run from the menu (the colour
    // editor's frames, a message) may have left anything on the screen.
    con::ClearWindow();
    InfoMenu();
    m.depth = 0;
    result = ShowLevel(m.top, m.left, m.tree, &m.replay, MenuTitle());
    if (m.rebuild) {
      MakeMenu(m.script, nullptr);
      m.rebuild = false;
      m.replay = false;
      m.path.clear();
    }
  } while (m.replay && !result);
  return result;
}

// --- The personal menu editor ------------------------------------------------

// TN: a flag as the personal menu file writes it.
std::string Tn(bool v) { return v ? "Tak;" : "Nie;"; }

}  // namespace

bool Zapisz(const Value& items, const std::string& file) {
  std::string out;
  for (size_t i = 1; i <= items.Len(); ++i) {
    const Value& it = *items.At(i);
    int kind = Num(it, 1);
    if (kind != kAction && kind != kShell) continue;
    out += std::string(kind == kAction ? "ACTION" : "SHELL") + ";" + Txt(it, 3) + ";" + Txt(it, 4) + ";0;;\r\n";
    out += Txt(it, 6) + ";" + Txt(it, 7) + ";" + Tn(El(it, 8).AsLogical()) + Tn(El(it, 9).AsLogical()) +
           Tn(El(it, 10).AsLogical()) + "\r\n";
  }
  // Written beside the menu under a name of its own (another program of the
  // user may be saving it in the same moment) and put in its place whole,
  // the file and its name on the disk before the menu counts as written;
  // nothing of it left where it does not take the name.
  return util::ReplaceFileContents(file, out);
}

namespace {

// --- Small forms -----------------------------------------------------------

Value Block(std::function<Value(Args&)> fn) { return Value(xb::MakeNativeBlock(std::move(fn))); }

bool Accepted(const Value& r) { return r.IsNumber() && r.AsNumber() == 1; }

Value WithPrompt(Value field, const std::string& prompt) {
  if (xb::con::Get* g = xb::con::AsGet(field)) SetCargo(*g, kCargoPrompt, Value(prompt));
  return field;
}

// A check box showing "[X]" or "[ ]" and its text.
Value CheckBoxField(const std::shared_ptr<bool>& on, const std::string& text, int row) {
  Value caption = Block([on, text](Args&) { return Value(std::string(*on ? "[X]" : "[ ]") + text); });
  Value action = Block([on](Args&) {
    *on = !*on;
    return Value();
  });
  return ButtonNew(caption, action, Value(), row, 0, kCheckBox);
}

// A drop-down list of labels standing for numbers.
Value DropDownField(const std::shared_ptr<int>& var, const std::vector<std::pair<std::string, int>>& entries,
                    const std::string& prompt, int row) {
  Value dd = xb::CallFunction("DDARNEW", {});
  for (const auto& [label, value] : entries) xb::CallFunction("DDARADD", {dd, Value(label), Value(value)});
  Value block = Block([var](Args& a) {
    if (a.Count() > 0 && a[0].IsNumber()) *var = static_cast<int>(a[0].AsNumber());
    return Value(*var);
  });
  Value caption = Block([dd, block](Args&) { return Value(DdarDisplay(dd, block)); });
  Value action = Block([dd, block](Args& a) {
    if (xb::con::Get* g = xb::con::AsGet(a[0])) DdarEdit(*g, dd, block);
    return Value();
  });
  return WithPrompt(ButtonNew(caption, action, Value(""), row, 0, kDropDownList), prompt);
}

// A text field of the given width (a longer text scrolls in it) in which ";"
// cannot be typed: the personal menu file keeps its fields apart with it.
Value TextField(const std::shared_ptr<std::string>& var, size_t width, const std::string& prompt, int row,
                const Value& valid) {
  var->resize(std::max(var->size(), width), ' ');
  Value block = Block([var](Args& a) {
    if (a.Count() > 0 && a[0].IsText()) *var = a[0].AsText();
    return Value(*var);
  });
  Value no_separator = Block([var](Args&) { return Value(var->find(';') == std::string::npos); });
  std::string picture = var->size() > width ? "@S" + std::to_string(width) : "";
  return xb::CallFunction("ALERTGET", {block, Value("ED_MENU"), Value(picture), Value(), valid, Value(prompt),
                                       Value(), Value(), no_separator, Value(row), Value(0)});
}

Value OkCancel(int row) {
  return Value::FromItems({xb::CallFunction("BUTTONOK", {Value(), Value(), Value(row), Value(20)}),
                           xb::CallFunction("BUTTONCANCEL", {Value(), Value(), Value(row), Value(40)})});
}

Value FormOf(std::vector<Value> fields, int buttons_row) {
  Value buttons = OkCancel(buttons_row);
  for (const Value& b : buttons.AsArray()->items) fields.push_back(b);
  return Value::FromItems(std::move(fields));
}

// UST_ZEGARA: the clock shown or not on the launcher's screen.
void UstZegara() {
  Value now = xb::CallIfThere("SETCLOCK", {});
  auto on = std::make_shared<bool>(now.IsLogical() && now.AsLogical());
  Value r = xb::CallFunction("MYALERT", {Value("Ustawienie zegara"),
                                         FormOf({CheckBoxField(on, T(" Zegar włączony"), 0)}, 2)});
  if (!Accepted(r)) return;
  xb::CallIfThere("SETCLOCK", {Value(false)});
  xb::CallIfThere("SETCLOCK", {Value(*on), Value(con::MaxCol() - 7)});
}

// UST_KL_DIS: the keyboard and display standard of the launcher's drivers.
void UstKlDis() {
  auto standard = std::make_shared<int>(0);
  auto left = std::make_shared<bool>(false), right = std::make_shared<bool>(false);
  auto screen = std::make_shared<bool>(false);
  std::vector<Value> fields = {
      DropDownField(standard, {{T("Bez obsługi"), 0}, {"Latin 2", 3}}, "Standard ", 0),
      CheckBoxField(left, T(" Polskie znaki z lewym ALT"), 1),
      CheckBoxField(right, T(" Polskie znaki z prawym ALT"), 2),
      CheckBoxField(screen, T(" Obsługa ekranu"), 3),
  };
  Value r = xb::CallFunction("MYALERT", {Value("Standard klawiatury i ekranu"), FormOf(std::move(fields), 5)});
  if (!Accepted(r)) return;
  xb::CallIfThere("SETKEYB", {Value(*standard)});
  if (*standard != 0 && !*left && !*right) *left = *right = true;
  xb::CallIfThere("SETALT", {Value((*left ? 2 : 0) + (*right ? 8 : 0))});
  xb::CallIfThere("SETDISPLAY", {Value(*screen ? *standard : 0), Value(con::CursorShapeNow())});
}

// --- The personal menu editor ----------------------------------------------

constexpr size_t kPairWidth = 65;  // directory and program: the rest of a 79-character line

// ED_MENU: the form of one personal item; true when it was accepted (the
// item then holds what was typed).
bool EdMenu(Value& item, int pos) {
  auto kind = std::make_shared<int>(Num(item, 1) == kShell ? kShell : kAction);
  auto hot = std::make_shared<std::string>(Txt(item, 4).substr(0, 1));
  auto name = std::make_shared<std::string>(Txt(item, 3));
  auto dir = std::make_shared<std::string>(Txt(item, 6));
  auto program = std::make_shared<std::string>(Txt(item, 7));
  auto polish = std::make_shared<bool>(El(item, 8).AsLogical());
  auto clear = std::make_shared<bool>(El(item, 9).AsLogical());
  auto pause = std::make_shared<bool>(El(item, 10).AsLogical());
  auto plain = [](const std::shared_ptr<std::string>& v) {
    return Block([v](Args&) { return Value(v->find(';') == std::string::npos); });
  };
  Value name_valid = Block([name](Args&) {
    if (name->find(';') != std::string::npos) return Value(false);
    if (!Trim(*name).empty()) return Value(true);
    Message(T("Proszę określić nazwę pozycji"));
    return Value(false);
  });
  // At OK the directory and the program must fit the file's line together.
  Value program_valid = Block([program, dir](Args& a) {
    if (program->find(';') != std::string::npos) return Value(false);
    if (Trim(*program).empty()) {
      Message(T("Proszę określić nazwę programu"));
      return Value(false);
    }
    bool at_ok = a.Count() > 1 && a[1].IsLogical() && a[1].AsLogical();
    if (at_ok && Trim(*dir).size() + Trim(*program).size() > kPairWidth) {
      Message(T("Katalog i program razem mogą mieć najwyżej 65 znaków"));
      return Value(false);
    }
    return Value(true);
  });
  std::vector<Value> fields = {
      DropDownField(kind, {{"Uruchomienie normalne", kAction}, {T("Szybkie wywołanie"), kShell}}, "Rodzaj operacji ", 0),
      TextField(hot, 1, T("Wywołanie "), 1, plain(hot)),
      TextField(name, 36, "Nazwa opcji ", 2, name_valid),
      TextField(dir, 50, "  Katalog ", 3, plain(dir)),
      TextField(program, 50, "  Program ", 4, program_valid),
      CheckBoxField(polish, T(" Obsługa polskich znaków"), 5),
      CheckBoxField(clear, T(" Czyszczenie ekranu przed uruchomieniem"), 6),
      CheckBoxField(pause, " Pauza po uruchomieniu", 7),
  };
  std::string title = "Podaj opis " + xb::StrNumber(static_cast<double>(pos), 2, 0) + " pozycji menu";
  Value r = xb::CallFunction("MYALERT", {Value(title), FormOf(std::move(fields), 9)});
  if (!Accepted(r)) return false;
  std::string letter = hot->substr(0, 1);
  *item.At(1) = Value(*kind);
  *item.At(3) = Value(Trim(*name));
  *item.At(4) = Value(letter.empty() ? std::string(" ") : letter);
  *item.At(6) = Value(Trim(*dir));
  *item.At(7) = Value(Trim(*program));
  *item.At(8) = Value(*polish);
  *item.At(9) = Value(*clear);
  *item.At(10) = Value(*pause);
  return true;
}

Value NewPersonalItem() {
  return Value::FromItems({Value(kAction), Value(0), Value(""), Value(" "), Value(""), Value(""), Value(""),
                           Value(true), Value(true), Value(true), Value("")});
}

// DEF_ELEM: the operations on one position of the list; true when the list changed.
bool DefElem(std::vector<Value>& items, const std::string& label, int pos) {
  const size_t count = items.size();
  const bool existing = pos >= 1 && static_cast<size_t>(pos) <= count;
  enum Op { kInsert, kEdit, kRemove };
  std::vector<Op> ops;
  Value buttons = Value::NewArray();
  if (count < static_cast<size_t>(kPersonalMax)) {
    ops.push_back(kInsert);
    Push(buttons, Value("Wstaw"));
  }
  if (existing) {
    ops.push_back(kEdit);
    Push(buttons, Value("Edytuj"));
    ops.push_back(kRemove);
    Push(buttons, Value(T("Usuń")));
  }
  if (ops.empty()) return false;
  Push(buttons, Value("Rezygnacja"));
  Value r = xb::CallFunction("MYALERT", {Value("[" + label + T("] Wybierz operację")), buttons});
  int choice = r.IsNumber() ? static_cast<int>(r.AsNumber()) : 0;
  if (choice < 1 || static_cast<size_t>(choice) > ops.size()) return false;
  switch (ops[static_cast<size_t>(choice) - 1]) {
    case kRemove: items.erase(items.begin() + (pos - 1)); return true;
    case kEdit: {
      Value edited = items[static_cast<size_t>(pos) - 1].DeepCopy();
      if (!EdMenu(edited, pos)) return false;
      items[static_cast<size_t>(pos) - 1] = edited;
      return true;
    }
    case kInsert: {
      Value fresh = NewPersonalItem();
      if (!EdMenu(fresh, pos)) return false;
      items.insert(existing ? items.begin() + (pos - 1) : items.end(), fresh);
      return true;
    }
  }
  return false;
}

// DEF_MENU: the personal menu's editor over the personal submenu's items;
// after a confirmed save the submenu holds what the file now holds.
bool DefMenu(const Value& items, const std::string& file) {
  std::vector<Value> work;
  for (size_t i = 1; i <= items.Len(); ++i) {
    int kind = Num(*items.At(i), 1);
    if (kind == kAction || kind == kShell) work.push_back(items.At(i)->DeepCopy());
  }
  const std::string fresh_entry = "--- Nowa pozycja ---";
  bool changed = false;
  int pos = 1;
  for (;;) {
    Value labels = Value::NewArray();
    for (const Value& it : work) Push(labels, Value(Txt(it, 3)));
    if (work.size() < static_cast<size_t>(kPersonalMax)) Push(labels, Value(fresh_entry));
    pos = std::clamp(pos, 1, static_cast<int>(labels.Len()));
    Value r = xb::CallFunction("MYALERT", {Value("Definicja menu"), labels, Value(), Value(), Value(pos)});
    int choice = r.IsNumber() ? static_cast<int>(r.AsNumber()) : 0;
    if (choice < 1 || static_cast<size_t>(choice) > labels.Len()) break;
    pos = choice;
    changed = DefElem(work, Txt(labels, static_cast<size_t>(choice)), choice) || changed;
  }
  if (!changed) return false;
  Value answer = xb::CallFunction("MYALERT", {Value(T("Zapisać zmiany?")), Value::FromItems({Value("Tak"), Value("Nie")})});
  if (!Accepted(answer)) return false;
  if (!Zapisz(Value::FromItems(work), file)) {
    Message(T("Wystapił błąd zapisu menu użytkownika;do pliku ") + file);
    return false;
  }
  if (xb::Array* a = items.AsArray()) {
    Value define = a->items.empty() ? Value() : a->items.back();
    a->items.clear();
    Value reread = Value::NewArray();
    ReadPersonal(reread, file);
    a->items = reread.AsArray()->items;
    if (define.IsArray() && Num(define, 1) == kFunction) a->items.push_back(define);
  }
  return true;
}

int IntArg(const Value& v) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : 0; }

const xb::FunctionRegistrar kRegistrar(
    {
        {"MAKE_MENU",
         [](Args& a) {
           Value records = a[2];
           return Value(MakeMenu(TextOf(a[0]), records.IsArray() ? &records : nullptr));
         }},
        {"START_MENU", [](Args&) { return Value(StartMenu()); }},
        {"PYT_KONIEC", [](Args&) { return Value(PytKoniec()); }},
        {"MENU_Y", [](Args& a) { return Value(MenuY(IntArg(a[0]), IntArg(a[1]))); }},
        {"MENU_X", [](Args& a) { return Value(MenuX(IntArg(a[0]), IntArg(a[1]))); }},
        {"CLEAR_LEVEL",
         [](Args&) {
           ClearLevel();
           return Value();
         }},
        {"ACOMP", [](Args& a) { return Value(AComp(a[0], a[1])); }},
        {"SCAN_USER_M",
         [](Args& a) {
           int count = IntArg(a[1]);
           bool found = ScanUserFrom(a[0], &count);
           a.Store(1, Value(count));
           return Value(found);
         }},
        {"SET_USER_M",
         [](Args& a) {
           int count = IntArg(a[2]);
           bool set = SetUserFrom(a[0], IntArg(a[1]), &count);
           a.Store(2, Value(count));
           return Value(set);
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
