// The start-up library's screen boxes, the state dump, the call of an
// external program, the move of USB print files and the console library.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/printdev.h"
#include "console/screen.h"
#include "console/window.h"
#include "startup/startlib.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/errorsys.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

// environ is handed to posix_spawn so the external program inherits this process's environment.
extern char** environ;

namespace qor {
namespace {

using xb::Value;

using xb::CallIfThere;

// Any answer that is not text, including the nothing of an unregistered function, becomes "".
std::string TextIfThere(const char* name, std::initializer_list<Value> args = {}) {
  Value v = CallIfThere(name, args);
  return v.IsText() ? v.AsText() : std::string();
}

// A number without leading blanks, a text as it is, anything else "".
std::string Shown(const Value& v) {
  if (v.IsText()) return v.AsText();
  // The text STR gives for a number is trimmed, so no leading blanks remain.
  if (v.IsNumber()) return Trim(xb::CallFunction("STR", {v}).AsText());
  return {};
}

// PADC(): centred in width, cut to it.
std::string PadC(std::string s, int width) {
  // For example, "AB" in width 5 gets left = 1 and right = 2, giving " AB  ", so an odd leftover
  // goes to the right. Texts at least as long as width are cut from the right.
  if (width <= 0) return {};
  if (static_cast<int>(s.size()) >= width) return s.substr(0, static_cast<size_t>(width));
  size_t left = (static_cast<size_t>(width) - s.size()) / 2;
  return std::string(left, ' ') + s + std::string(static_cast<size_t>(width) - s.size() - left, ' ');
}

bool HasPoint(std::string_view name) {
  // Only the last path component is searched for a point, so "C:\A.B\PROG" has none and would get
  // ".exe".
  size_t slash = name.find_last_of("\\/:");
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return base.find('.') != std::string_view::npos;
}

// HasPath chooses between running a mapped path with posix_spawn and searching a bare name on PATH
// with posix_spawnp.
bool HasPath(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

const std::string& DllMessage() {
  static const std::string m = xb::Cp852("Biblioteka dynamiczna ConsoleUtils.dll nie jest załadowana.");
  return m;
}

// Every shown assignment to g_dll_loaded sets it false. g_usb_counter lasts for the run, so DOUSB
// numbers keep rising between calls until ResetUsbCounter.
bool g_dll_loaded = false;
int g_usb_counter = 0;
std::string g_paltd_user;

}  // namespace

// --- Screen ----------------------------------------------------------------

void ArcProgres(const Value& lines, int col, int row, int width) {
  // A non-array or empty list draws nothing. The box spans n + 3 rows and width + 3 columns, so
  // each padded line fits inside the frame at col + 1.
  const xb::Array* a = lines.AsArray();
  if (!a || a->items.empty()) return;
  int n = static_cast<int>(a->items.size());
  unsigned char attr = RoleAttr("C_I", "N/W");
  xb::con::DispBox(row, col, row + n + 2, col + width + 2, xb::con::FrameSingle(), attr);
  for (int i = 0; i < n; ++i)
    xb::con::WriteAt(row + 1 + i, col + 1, PadC(Trim(TextOf(a->items[static_cast<size_t>(i)])), width), attr);
}

void UserInfoBox() {
  constexpr int kWidth = 35;
  std::vector<std::string> lines = {
      TextIfThere("SETDRVRPAR", {Value(7)}),
      TextIfThere("SETDRVRPAR", {Value(8)}),
      TextIfThere("SETDRVRPAR", {Value(9)}),
      xb::Cp852("Moduł: ") + TextIfThere("TCFGNS"),
      TextIfThere("USER_NAME") + " (" + Trim(Shown(CallIfThere("USER_STR"))) + ")",
      xb::Cp852("Poziom uprawnień: ") + Shown(CallIfThere("USER_LEVEL")),
  };
  // The box is anchored at the bottom right. With six lines, top is bottom - 7 and left is right -
  // 36, which leaves exactly kWidth columns between the frame's sides.
  int bottom = xb::con::MaxRow() - 2, right = xb::con::MaxCol() - 4;
  int top = bottom - static_cast<int>(lines.size()) - 1, left = right - kWidth - 1;
  unsigned char attr = RoleAttr("C_I", "N/W");
  xb::con::DispBox(top, left, bottom, right, xb::con::FrameSingle(), attr);
  for (size_t i = 0; i < lines.size(); ++i)
    xb::con::WriteAt(top + 1 + static_cast<int>(i), left + 1, PadC(lines[i], kWidth), attr);
}

void Inver(int row, int col, std::string_view text) { SwitchOut(row, col, text, RoleColour("C_I", "N/W")); }

void KomWyb() {
  Cmt(Value(xb::Cp852("Wybierz funkcję przy pomocy pierwszego znaku lub strzałek i klawisza Enter")));
}

// --- State dump --------------------------------------------------------------

std::vector<std::string> StateDumpLines() {
  std::vector<std::string> lines;
  lines.push_back("Module: " + TextIfThere("TCFGNS") + "/" + TextIfThere("TCFGNSS") + "/" + TextIfThere("TCFGNSSS") +
                  "/" + TextIfThere("TCFGNSSSS"));
  // Without a console backend the cursor position is reported as "Unknown" rather than read.
  bool known = xb::con::CurrentBackend() != nullptr;
  std::string row = known ? std::to_string(xb::con::Row()) : "Unknown";
  std::string col = known ? std::to_string(xb::con::Col()) : "Unknown";
  lines.push_back("cursorPos: " + row + "," + col);
  int cols = xb::con::MaxCol() + 1;
  // Only the top two screen rows are copied, one byte per cell across the full width.
  for (int r = 0; r < 2; ++r) {
    std::string line;
    for (int c = 0; c < cols; ++c) line += static_cast<char>(xb::con::CellAt(r, c).ch);
    lines.push_back(line);
  }
  for (std::string& l : WorkAreaReportLines()) lines.push_back(std::move(l));
  return lines;
}

bool FGdzie(std::string_view file) {
  std::string name = file.empty() ? std::string("Gdzie.TXT") : std::string(file);
  // An existing dump is erased first so FCreate starts empty. Each line ends in CR LF, and the
  // text ends with a form feed.
  if (auto p = xb::MapPath(name); p && ::access(p->c_str(), F_OK) == 0) xb::FErase(name);
  std::string text;
  for (const std::string& l : StateDumpLines()) text += l + "\r\n";
  text += '\f';
  int h = xb::FCreate(name);
  if (h < 0) return false;
  bool ok = xb::FWrite(h, text) == static_cast<int64_t>(text.size());
  // FClose runs even after a short write, so the handle is released, and either failure answers
  // false.
  return xb::FClose(h) && ok;
}

// --- External programs ---------------------------------------------------------

std::string FZewn(std::string_view program, std::string_view argument) {
  std::string prog = Trim(program);
  if (prog.empty()) return {};
  if (!HasPoint(prog)) prog += ".exe";
  std::string arg(argument);
  // A state dump goes to "zewn.txt" before each start attempt, once the program name is known to
  // be non-empty.
  FGdzie("zewn.txt");

  std::string exe = prog;
  if (HasPath(prog)) {
    auto p = xb::MapPath(prog);
    if (!p) return {};
    exe = *p;
  }
  std::vector<char*> argv;
  argv.push_back(exe.data());
  // An empty argument is left out, so the program gets no argument rather than one empty one.
  if (!arg.empty()) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = HasPath(prog) ? ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ)
                         : ::posix_spawnp(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return {};  // not started: an answer file left from before is no answer
  int status = 0;
  // waitpid is retried when a signal interrupts it. The exit status is not examined, so the answer
  // file is read whatever the program returned.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  std::string answer = arg;
  // For example, argument "WYN" reads "WYN.txt", and an empty argument reads ".txt".
  if (!HasPoint(answer)) answer += ".txt";
  int h = xb::FOpen(answer, xb::FO_READ);
  if (h < 0) return {};
  char buf[50];
  // At most 50 bytes are read, and a failed read (n < 0) gives "".
  int64_t n = xb::FRead(h, buf, sizeof buf);
  xb::FClose(h);
  return Trim(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)));
}

std::string DoUsb() {
  // Setting the printer file to "" closes the current print file before usb.prn is checked and
  // moved.
  xb::con::SetPrinterFile("");
  auto prn = xb::MapPath("usb.prn");
  struct stat st;
  if (!prn || ::stat(prn->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
  auto dir = xb::MapPath("usb");
  if (!dir) return {};
  // The directory is made only when nothing by that name exists yet.
  if (::stat(dir->c_str(), &st) != 0) xb::MakeDir("usb");
  std::string target;
  // The counter rises before each try and skips names already taken. With 001 and 002 present, the
  // first call of a run moves the file to usb\003usb.prn.
  do {
    ++g_usb_counter;
    char num[16];
    std::snprintf(num, sizeof num, "%03d", g_usb_counter);
    target = std::string("usb\\") + num + "usb.prn";
    auto t = xb::MapPath(target);
    if (!t) return {};
    if (::access(t->c_str(), F_OK) != 0) break;
  } while (true);
  return xb::FRename("usb.prn", target) ? target : std::string();
}

void ResetUsbCounter() { g_usb_counter = 0; }

void Paltd(const Value& user) {
  if (user.IsText()) g_paltd_user = user.AsText();
  // The debugger would be entered when USER_ID names the remembered user;
  // none is linked into this program.
}

const std::string& PaltdUser() { return g_paltd_user; }

// --- Console library -------------------------------------------------------------

bool LoadDllUtils() { return g_dll_loaded = false; }
void FreeDllUtils() { g_dll_loaded = false; }
bool DllUtilsLoaded() { return g_dll_loaded; }

Value SecDllCall(xb::Args&) {
  // MYALERT is looked up first, so without it the call is silent. Each call answers NIL, whatever
  // function it names.
  if (xb::FindFunction("MYALERT")) xb::CallFunction("MYALERT", {Value(DllMessage())});
  return Value();
}

void SetConsAttr() {
  // No console settings key exists for this program: the standard screen.
  xb::con::SetMode(25, 80);
}

namespace {

// Calls a console-library function through SECDLLCALL; true for a result not 0.
bool DllTrue(const char* function, std::initializer_list<Value> values) {
  // The list is laid out as SECDLLCALL's arguments are: 0, the library function's name, then its
  // values.
  xb::ArgList args{Value(0), Value(function)};
  for (const Value& v : values) args.Add(v);
  xb::Args view = args.View();
  Value r = SecDllCall(view);
  // A non-zero number and a logical true both count, so the NIL from SecDllCall gives false.
  return r.IsNumber() ? r.AsNumber() != 0 : r.IsLogical() && r.AsLogical();
}

xb::FunctionRegistrar reg(
    {
        {"ARCPROGRES",
         [](xb::Args& a) {
           ArcProgres(a[0], IntOr(a[1], 0), IntOr(a[2], 0), IntOr(a[3], 0));
           return Value();
         }},
        {"UZYT",
         [](xb::Args&) {
           UserInfoBox();
           return Value();
         }},
        {"INVER",
         [](xb::Args& a) {
           Inver(IntOr(a[0], 0), IntOr(a[1], 0), TextOf(a[2]));
           return Value();
         }},
        {"KOMWYB",
         [](xb::Args&) {
           KomWyb();
           return Value();
         }},
        {"FGDZIE",
         [](xb::Args& a) { return FGdzie(a[0].IsText() ? a[0].AsText() : std::string()) ? Value() : Value(false); }},
        {"F_ZEWN",
         [](xb::Args& a) { return Value(FZewn(a[0].IsText() ? a[0].AsText() : "", a[1].IsText() ? a[1].AsText() : "")); }},
        {"DOUSB", [](xb::Args&) { return Value(!DoUsb().empty()); }},
        {"PALTD",
         [](xb::Args& a) {
           Paltd(a[0]);
           return Value();
         }},
        {"LOADDLLUTILS", [](xb::Args&) { return Value(LoadDllUtils()); }},
        {"FREEDLLUTILS",
         [](xb::Args&) {
           FreeDllUtils();
           return Value();
         }},
        {"SECDLLCALL", [](xb::Args& a) { return SecDllCall(a); }},
        {"SETCONSSIZE", [](xb::Args& a) { return Value(DllTrue("SetConsoleWinSize", {a[0], a[1]})); }},
        {"SETCONSTITTLE", [](xb::Args& a) { return Value(DllTrue("SetConsoleWinTittle", {a[0]})); }},
        {"SETCONSFULLSCREEN", [](xb::Args& a) { return Value(DllTrue("SetConsoleFullScreen", {a[0]})); }},
        {"SHELLEXEC",
         [](xb::Args& a) {
           // SHELLEXEC passes its three arguments on unchanged and answers whatever SecDllCall
           // answers.
           xb::ArgList args{Value(0), Value("ShellExec"), a[0], a[1], a[2]};
           xb::Args view = args.View();
           return SecDllCall(view);
         }},
        {"SETCONSATTR",
         [](xb::Args&) {
           SetConsAttr();
           return Value();
         }},
    },
    true);

}  // namespace
}  // namespace qor
