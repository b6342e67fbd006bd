// The launcher's children: the modules of the suite it started, each a
// process with its standard input, output and error on pipes, greeted with
// the launcher's instance flag. A child that has ended, however it ended,
// leaves the list at the next look.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "console/console.h"
#include "console/input.h"
#include "console/keys.h"
#include "platform/process.h"
#include "startup/launcher.h"
#include "users/session_user.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

constexpr double kKeyStep = 0.2;  // seconds between looks at the children while waiting for a key

// CTRLRUNPRG's answers.
constexpr int kStarted = 0, kAlreadyRunning = 1, kNotStarted = 2;

struct ShellChild {
  int module = 0;
  std::string ident;
  plat::ChildProcess process;
  bool stopped = false;  // stopped while it held the terminal: continued when its item is chosen again
};

std::vector<ShellChild>& Children() {
  static std::vector<ShellChild> list;
  return list;
}

bool EndsWithExe(const std::string& s) {
  return s.size() > 4 && xb::Upper(s.substr(s.size() - 4)) == ".EXE";
}

// The program of a stored command line as this system finds it: a Windows
// path goes through the path mapping; "NAME.EXE" is NAME here. "" for a path
// the mapping refuses (one that would leave the root): it is not started.
std::string ProgramPath(const std::string& word) {
  bool has_dir = word.find('\\') != std::string::npos || word.find('/') != std::string::npos ||
                 (word.size() > 1 && word[1] == ':');
  if (!has_dir) return EndsWithExe(word) ? word.substr(0, word.size() - 4) : word;
  auto mapped = xb::MapPath(word);
  if (!mapped) return {};
  if (access(mapped->c_str(), X_OK) != 0 && EndsWithExe(*mapped)) {
    std::string bare = mapped->substr(0, mapped->size() - 4);
    if (access(bare.c_str(), X_OK) == 0) return bare;
  }
  return *mapped;
}

// Drops every listed child that has ended, closing its pipes.
void Reap() {
  auto& list = Children();
  for (auto it = list.begin(); it != list.end();) {
    plat::DrainChild(it->process);
    int status = 0;
    if (plat::ChildEnded(it->process, &status)) {
      plat::CloseChild(it->process);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

ShellChild* Find(int module, const std::string& ident) {
  for (ShellChild& c : Children()) {
    if (c.module == module && c.ident == ident) return &c;
  }
  return nullptr;
}

// WRITEMSGTOCHLD: the greeting into the child's input; a DOS-style error code.
int WriteGreeting(ShellChild& child) {
  int e = plat::WriteToChild(child.process, std::string(kGreetingMark) + InstanceFlag());
  if (e == 0) return 0;
  return e == EPIPE ? 109 : 29;  // broken pipe, write fault
}

int CtrlRunPrg(int module, const std::string& ident, const std::string& command) {
  Reap();
  if (Find(module, ident)) return kAlreadyRunning;
  std::vector<std::string> argv = plat::SplitCommandLine(command);
  if (argv.empty()) return kNotStarted;
  argv[0] = ProgramPath(argv[0]);
  ShellChild child{module, ident, {}};
  std::string error;
  if (!plat::SpawnWithPipes(argv, &child.process, &error)) return kNotStarted;
  WriteGreeting(child);
  Children().push_back(std::move(child));
  return kStarted;
}

std::string ActiveList(Value* list) {
  Reap();
  std::string text;
  for (const ShellChild& c : Children()) {
    std::string name = SysName(c.module);
    if (!text.empty()) text += ";";
    text += name;
    if (list && list->IsArray()) list->AsArray()->items.push_back(Value::FromItems({Value(name)}));
  }
  return text;
}

Value ActiveModules(const Value& modules) {
  Reap();
  Value out = Value::NewArray();
  for (const ShellChild& c : Children()) {
    Value found;
    for (size_t i = 1; i <= modules.Len(); ++i) {
      const Value* m = modules.At(i);
      if (m->IsArray() && m->Len() >= 4 && m->At(4)->IsText() && m->At(4)->AsText() == c.ident) {
        found = *m;
        break;
      }
    }
    if (found.IsNil())
      found = Value::FromItems({Value("???"), Value(), Value(), Value(c.ident), Value("produkcja_2.bmp"), Value(), Value()});
    out.AsArray()->items.push_back(found);
  }
  return out;
}

void Message(const std::string& text) {
  if (xb::FindFunction("MYALERT")) xb::CallFunction("MYALERT", {Value(text)});
}

// A program item's module (element 2), identity (11) and command line (7).
struct ProgramItem {
  int module = 0;
  std::string ident, command;
  explicit ProgramItem(const Value& item) {
    auto el = [&](size_t i) { return item.Len() >= i ? *item.At(i) : Value(); };
    module = el(2).IsNumber() ? static_cast<int>(el(2).AsNumber()) : 0;
    ident = el(11).IsText() ? el(11).AsText() : std::string();
    command = el(7).IsText() ? el(7).AsText() : std::string();
  }
};

// What SETPROGRAM says of a child not started, or of one already running.
void SayRunResult(const ProgramItem& p, int rc) {
  std::string program = p.command.substr(0, p.command.find(' '));
  std::string name = SysName(p.module);
  if (rc == kNotStarted) Message(xb::Cp852("Błąd wywołania programu: ") + name + "(" + program + ")");
  if (rc == kAlreadyRunning) Message(xb::Cp852("Moduł: ") + name + "(" + program + xb::Cp852(") jest już uruchomiony."));
}

// SETPROGRAM(aItem): a program item of the menu script.
Value SetProgram(const Value& item) {
  ProgramItem p(item);
  int rc = CtrlRunPrg(p.module, p.ident, p.command);
  SayRunResult(p, rc);
  return Value(rc);
}

}  // namespace

int RunProgramItem(const Value& item) {
  ProgramItem p(item);
  Reap();
  ShellChild* listed = Find(p.module, p.ident);
  if (listed && !listed->stopped) {
    SayRunResult(p, kAlreadyRunning);
    return kAlreadyRunning;
  }
  // The terminal is handed over before the child starts: from its start it
  // draws and reads keys there.
  bool handed = xb::con::SuspendTerminal(true);
  int rc = kStarted;
  if (listed) {
    listed->stopped = false;
    kill(listed->process.pid, SIGCONT);
    kill(listed->process.pid, SIGWINCH);  // a screen program draws itself again
  } else {
    rc = CtrlRunPrg(p.module, p.ident, p.command);
  }
  if (ShellChild* c = rc == kStarted ? Find(p.module, p.ident) : nullptr) {
    int status = 0;
    if (plat::WaitChildEndOrStop(c->process, &status)) {
      plat::CloseChild(c->process);
      Children().erase(Children().begin() + (c - Children().data()));
    } else {
      c->stopped = true;
    }
  }
  if (handed) {
    xb::con::ResumeTerminal();
    xb::con::ClearKeyboard();  // keys typed for the child and left unread are not the menu's
  }
  SayRunResult(p, rc);
  return rc;
}

namespace {

// SHELLINKEY(): the launcher's wait for a key, looking at its children
// every step.
int ShellInKey() {
  for (;;) {
    int key = xb::con::Inkey(kKeyStep, xb::con::INKEY_ALL);
    Reap();
    if (key != 0) return key;
  }
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"CTRLRUNPRG",
         [](Args& a) {
           return Value(CtrlRunPrg(a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0,
                                   a[1].IsText() ? a[1].AsText() : std::string(),
                                   a[2].IsText() ? a[2].AsText() : std::string()));
         }},
        {"SETPROGRAM", [](Args& a) { return SetProgram(a[0]); }},
        {"WRITEMSGTOCHLD",
         [](Args& a) {
           for (ShellChild& c : Children()) {
             if (c.process.in == static_cast<int>(a[0].AsNumber())) return Value(WriteGreeting(c));
           }
           return Value(6);  // an invalid handle
         }},
        {"SHELLINKEY", [](Args&) { return Value(ShellInKey()); }},
        {"WININTERVAL",
         [](Args&) {
           Reap();
           return Value(true);
         }},
        {"GETPROCHANDLER",
         [](Args& a) {
           std::string prefix = a[0].IsText() ? a[0].AsText() : std::string();
           for (const ShellChild& c : Children()) {
             if (c.ident.compare(0, prefix.size(), prefix) == 0) return Value(static_cast<int>(c.process.pid));
           }
           return Value();
         }},
        {"INITLISTACTIVE",
         [](Args& a) {
           Value* list = a.Ref(0);
           return Value(ActiveList(list && list->IsArray() ? list : nullptr));
         }},
        {"ISACTIVEWINDOW", [](Args&) { return Value(ActiveList(nullptr)); }},
        {"DISPMOD",
         [](Args&) {
           std::string list = ActiveList(nullptr);
           Message(list.empty() ? xb::Cp852("Brak otwartych modułów.") : xb::Cp852("Otwarte moduły:;") + list);
           return Value();
         }},
        {"SCANALLMODS",
         [](Args& a) {
           Value list = ActiveModules(a[1]);
           a.Store(0, list);
           return list;
         }},
        {"GETACTIVEMODS", [](Args& a) { return ActiveModules(a[0]); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
