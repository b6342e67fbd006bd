// Registers in windows of their own (the multi-window mode, FLAGMTEWID):
// every register opened from a group runs in a context of its own (a window
// with a menu bar in place of the command bar), one window in front at a
// time, switched at the register's key wait.
//
// Shared by every window: the list of open window titles, the saved
// work-area list of MTSAVEAREAS. Each window keeps its own register state,
// menu bar, work areas and console.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "registers/menu_bar.h"
#include "xbase/value.h"

namespace qor {

// The titles of the open register windows as they carry them
// (Windows-1250), in the order opened.
void AddRegisterWindow(const std::string& title_1250);
void RemoveRegisterWindow(const std::string& title_1250);
bool RegisterWindowListed(const std::string& title_1250);
// CHECKMTEWID(): the titles of the register windows still open, in the
// console code page.
std::vector<std::string> CheckMtEwid();
// Brings the open window of a title as CHECKMTEWID answers it to the front
// at the next switch point; false when no such window is open.
bool BringRegisterWindowToFront(const std::string& title_852);

// EWGRDOMT(key, action, title): the register under key of the group, or the
// action under title, in a window of its own; an open title comes to the
// front instead of a second window.
void EwgrDoMt(const xb::Value& key, const xb::Value& action, const xb::Value& title);
// MASTERMTEWID(action, title): the body of a register window.
void MasterMtEwid(const xb::Value& action, const std::string& title_1250);

// The key wait of a register in a window: a switch point before each key
// (the bar drawn again after the window was away); Alt+1 .. Alt+9 bring
// window n to the front and Alt+0 lists the open windows unless an owner's
// block is bound to them; Alt + a bar item's letter and clicks on the bar
// come back as the menu-event key.
int WindowKey();
// The register's key loop: reads keys until Esc; a key with a bound block
// (the menu event among them) runs it between unbind() and bind(); other
// keys are ignored.
void RunWindowKeys(const std::function<void()>& unbind, const std::function<void()>& bind);
// The menu-event key bound to ACTIVATEMENU of the window's bar (or unbound).
void BindMenuEvent(bool bind);

// The menu bar of a register running in a window: the bar of the register's
// items (RegisterBarItems) drawn in place of the former one, its item keys
// not yet bound; Bind() runs the engine's own bind and then binds the item
// keys and the menu-event key, Unbind() the reverse. The former bar comes
// back when it goes.
class WindowBar {
 public:
  WindowBar(bool submenu, bool form, std::function<void()> engine_bind, std::function<void()> engine_unbind);
  ~WindowBar();
  WindowBar(const WindowBar&) = delete;
  WindowBar& operator=(const WindowBar&) = delete;

  void Bind();
  void Unbind();
  const MenuRef& Bar() const noexcept { return bar_; }

 private:
  MenuRef former_;
  MenuRef bar_;
  std::function<void()> engine_bind_;
  std::function<void()> engine_unbind_;
};

// MTDOEWID(command) of each engine; the name reaches the one of the engine
// running in the window.
void LineMtDoEwid(int command);
void FormMtDoEwid(int command);
// SETNFORMKEYS([@saved]): Up, Down, Home, End, PgUp, PgDn and F2 run the form
// register's commands 11, 12, 13, 14, 18, 17 and 19; the former bindings
// {{key, block}, ...} go into saved when it is an array.
void SetNFormKeys(xb::Value* saved);
// MTEWIDENGR: EWIDENGR's twelve parameters and the hot-key submenu flag (the
// "~F-Spec" submenu of the hot keys and group registers, default true).
void MtEwidengr(xb::Args& args);
// MTNFORM: NFORM's 24 parameters and the submenu flag, in a window.
void MtNForm(xb::Args& args);

}  // namespace qor
