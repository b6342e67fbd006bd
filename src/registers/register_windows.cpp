// Register windows: the list of open titles, opening a register in a window
// of its own (EWGRDOMT, MASTERMTEWID, MTEWGRDO), the key wait and key loop
// of a register in a window, MTDOEWID by engine, SETNFORMKEYS, and the
// saved work-area list (MTSAVEAREAS, MTRESTAREAS, MTRESTAREA).
#include "registers/register_windows.h"

#include <algorithm>

#include "console/colour.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "platform/term_windows.h"
#include "registers/form_register.h"
#include "registers/menu_bar.h"
#include "registers/register_groups.h"
#include "registers/register_state.h"
#include "ui/text_util.h"
#include "ui/window_switch.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;
namespace ctx = xb::ctx;

namespace {

// The titles of the open register windows: one list for the program,
// changed only by the context in front.
std::vector<std::string>& Titles() {
  static std::vector<std::string> titles;
  return titles;
}

}  // namespace

void AddRegisterWindow(const std::string& title) { Titles().push_back(title); }

void RemoveRegisterWindow(const std::string& title) {
  auto& t = Titles();
  auto it = std::find(t.begin(), t.end(), title);
  if (it != t.end()) t.erase(it);
}

bool RegisterWindowListed(const std::string& title) {
  const auto& t = Titles();
  return std::find(t.begin(), t.end(), title) != t.end();
}

std::vector<std::string> CheckMtEwid() {
  std::vector<std::string> out;
  for (const std::string& t : Titles()) out.push_back(To852(t));
  return out;
}

bool BringRegisterWindowToFront(const std::string& title_852) {
  const int id = plat::FindTermWindow(To1250(title_852));
  return id != 0 && plat::BringTermWindowToFront(id);
}

// --- Opening a register in a window --------------------------------------------

void MasterMtEwid(const Value& action, const std::string& title_1250) {
  const std::string title = To852(title_1250);
  // The window's screen: its bar on row 0, the register's window of 24 rows
  // and 79 columns at row 1, column 1 in the current colour.
  con::SetBarRows(1);
  con::WindowSpec spec;
  spec.row = 1;
  spec.col = 1;
  spec.rows = 24;
  spec.cols = 79;
  spec.title = title;
  spec.attr = con::StandardAttr();
  const int window = con::OpenWindow(spec);
  con::SetOwnWindow(window);
  xb::CallIfThere("GETWINPROPERTY", {Value(title)});
  // The window opens the user table itself when it has none open.
  const bool users = xb::WorkAreas::Get().Area(3) == nullptr;
  if (users) xb::CallFunction("VEXAOPEN", {Value(3)});
  struct Closing {
    bool users;
    int window;
    std::string title, title_1250;
    ~Closing() {
      // Also when the window is cancelled at the end of the run: nothing
      // may leave this destructor.
      try {
        xb::ClosesWithoutRaising in_a_destructor;
        if (users) xb::CallFunction("VEXACLOSE", {Value(3)});
        xb::CallIfThere("SETWINPROPERTY", {Value(title)});
      } catch (...) {
      }
      con::SetOwnWindow(0);
      con::CloseWindow(window);
      RemoveRegisterWindow(title_1250);
    }
  } closing{users, window, title, title_1250};
  if (action.IsBlock()) xb::EvalBlock(action);
}

void EwgrDoMt(const Value& key, const Value& given_action, const Value& given_title) {
  Value action = given_action;
  std::string title = given_title.IsText() ? given_title.AsText() : std::string();
  if (key.IsNumber()) {
    ForEachLabelled(GroupTable(), [&](const Value& k, const Value& entry, const std::string& label) {
      if (!k.IsNumber() || k.AsNumber() != key.AsNumber()) return;
      title = RemoveDot(label);
      action = entry.At(kActAction) ? *entry.At(kActAction) : Value();
    });
  }
  if (!action.IsBlock()) return;
  const std::string title_1250 = To1250(title);
  if (RegisterWindowListed(title_1250)) {
    if (const int open = plat::FindTermWindow(title_1250)) {
      plat::BringTermWindowToFront(open);
      return;
    }
  } else {
    AddRegisterWindow(title_1250);
  }
  plat::OpenTermWindow(title_1250, [action, title_1250] { MasterMtEwid(action, title_1250); });
}

// --- The key wait and the key loop -----------------------------------------------

namespace {

const Value& ActivateBlock() {
  static const Value block(xb::MakeNativeBlock([](Args&) {
    MenuRef bar = EwidMenuBar();
    return Value(bar && ActivateMenu(*bar));
  }));
  return block;
}

}  // namespace

int WindowKey() {
  for (;;) {
    // The list of windows (Alt+0) puts the register's keys aside while it is
    // shown; an owner's block on Alt+0 .. Alt+9 wins over the switch.
    const int key = SwitchPointKey(0.0, con::INKEY_ALL);
    if (key == 0) continue;
    if (con::GetKeyBlock(key).IsBlock()) return key;
    MenuRef bar = EwidMenuBar();
    // The bar stands on the screen's row 0, whatever window the register draws in.
    return bar ? MenuBarKey(*bar, key, con::MRow() + con::WindowTop(), con::MCol() + con::WindowLeft()) : key;
  }
}

void BindMenuEvent(bool bind) { con::SetKey(plat::kMenuEventKey, bind ? ActivateBlock() : Value()); }

WindowBar::WindowBar(bool submenu, bool form, std::function<void()> engine_bind, std::function<void()> engine_unbind)
    : former_(EwidMenuBar()),
      bar_(SetMenu(RegisterBarItems(submenu, form))),
      engine_bind_(std::move(engine_bind)),
      engine_unbind_(std::move(engine_unbind)) {
  if (bar_) bar_->UnSetHotKeys();
  SetEwidMenuBar(bar_);
  RedrawWindowBar();
}

WindowBar::~WindowBar() { SetEwidMenuBar(former_); }

void WindowBar::Bind() {
  if (engine_bind_) engine_bind_();
  if (bar_) bar_->SetHotKeys();
  SetEwidMenuBar(bar_);
  RedrawWindowBar();
  BindMenuEvent(true);
}

void WindowBar::Unbind() {
  if (engine_unbind_) engine_unbind_();
  if (bar_) bar_->UnSetHotKeys();
  BindMenuEvent(false);
}

void RunWindowKeys(const std::function<void()>& unbind, const std::function<void()>& bind) {
  for (;;) {
    const int key = WindowKey();
    if (key == con::K_ESC) break;
    const Value block = con::GetKeyBlock(key);
    if (!block.IsBlock()) continue;
    unbind();
    xb::EvalBlock(block, {Value(xb::ProcName(0)), Value(0), Value("")});
    bind();
  }
}

// --- Form keys ------------------------------------------------------------------

void SetNFormKeys(Value* saved) {
  static const std::pair<int, int> kKeys[] = {{con::K_UP, kMcUp},     {con::K_DOWN, kMcDown}, {con::K_HOME, kMcHome},
                                              {con::K_END, kMcEnd},   {con::K_PGUP, kMcPgUp}, {con::K_PGDN, kMcPgDn},
                                              {con::K_F2, kMcSwitch}};
  static const std::vector<Value> blocks = [] {
    std::vector<Value> b;
    for (const auto& [key, command] : kKeys) {
      const int c = command;
      b.push_back(Value(xb::MakeNativeBlock([c](Args&) {
        FormMtDoEwid(c);
        return Value();
      })));
    }
    return b;
  }();
  Value former = Value::NewArray();
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    former.AsArray()->items.push_back(Value::FromItems({Value(kKeys[i].first), con::GetKeyBlock(kKeys[i].first)}));
    con::SetKey(kKeys[i].first, blocks[i]);
  }
  if (saved && saved->IsArray()) *saved = former;
}

// --- Saved work areas --------------------------------------------------------------

namespace {

struct SavedArea {
  int area = 0;
  uint32_t record = 0;
  int order = 0;
  std::string alias;
};

struct SavedAreas {
  std::vector<SavedArea> areas;
  int current = 0;
};

// One list for the program: a window saves it, the one it opens reopens it.
SavedAreas& Saved() {
  static SavedAreas saved;
  return saved;
}

void Position(xb::WorkArea* a, const SavedArea& s) {
  if (s.order >= 0 && s.order <= a->OrderCount()) a->SetControllingOrder(s.order);
  if (s.record > 0) a->GoTo(s.record);
}

void MtSaveAreas() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  SavedAreas& s = Saved();
  s.areas.clear();
  s.current = wa.Current();
  for (int n = 1; n <= xb::WorkAreas::kMaxAreas; ++n)
    if (xb::WorkArea* a = wa.Area(n)) s.areas.push_back({n, a->RecNo(), a->ControllingOrder(), a->Alias()});
}

bool MtRestAreas() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  for (const SavedArea& s : Saved().areas) {
    xb::WorkArea* a = wa.Area(s.area);
    if (!a || a->Alias() != s.alias) {
      wa.Select(s.area);
      if (!xb::CallFunction("VEXAOPEN", {Value(s.area), Value(s.alias)}).AsLogical()) return false;
      a = wa.Area(s.area);
      if (!a) return false;
    }
    Position(a, s);
  }
  if (Saved().current > 0) wa.Select(Saved().current);
  return true;
}

bool MtRestArea(const Value& which) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  for (const SavedArea& s : Saved().areas) {
    const bool match = which.IsNumber() ? IntOr(which, 0) == s.area
                                        : which.IsText() && xb::Upper(Trim(which.AsText())) == xb::Upper(s.alias);
    if (!match) continue;
    if (xb::WorkArea* a = wa.Area(s.area)) Position(a, s);
    return true;
  }
  return false;
}

// A window back in front shows its bar again: its number changes when a
// window opened before it has closed meanwhile.
const bool kBarOnEnter = [] {
  ctx::AddSwitchHooks(nullptr, [] {
    if (ctx::InWindow()) RedrawWindowBar();
  });
  return true;
}();

const xb::FunctionRegistrar kRegistrar(
    {
        {"CHECKMTEWID",
         [](Args&) {
           Value list = Value::NewArray();
           for (const std::string& t : CheckMtEwid()) list.AsArray()->items.push_back(Value(t));
           return list;
         }},
        {"EWGRDOMT",
         [](Args& a) {
           EwgrDoMt(a[0], a[1], a[2]);
           return Value();
         }},
        {"MASTERMTEWID",
         [](Args& a) {
           MasterMtEwid(a[0], a[1].IsText() ? a[1].AsText() : std::string());
           return Value();
         }},
        {"MTEWGRDO",
         [](Args& a) {
           EwgrDo(a[0], FlagMtEwid());
           return Value();
         }},
        {"MTDOEWID",
         [](Args& a) {
           const int command = a[0].IsNumber() ? IntOr(a[0], 0) : 0;
           if (GetNForm()) FormMtDoEwid(command);
           else LineMtDoEwid(command);
           return Value();
         }},
        {"SETNFORMKEYS",
         [](Args& a) {
           SetNFormKeys(a.Ref(0));
           return a[0];
         }},
        {"MTNFORM",
         [](Args& a) {
           MtNForm(a);
           return Value();
         }},
        {"MTSAVEAREAS",
         [](Args&) {
           MtSaveAreas();
           return Value();
         }},
        {"MTRESTAREAS", [](Args&) { return Value(MtRestAreas()); }},
        {"MTRESTAREA", [](Args& a) { return Value(MtRestArea(a[0])); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
