// Keyboard and mouse input: INKEY, LASTKEY, NEXTKEY, the keyboard buffer
// that code stuffs, SETKEY bindings, the modifier state of the last event,
// the mouse position, TONE and a clipboard of our own.
//
// Waits run on the runtime's clock (xbase/clock.h): with a fixed clock a
// test's INKEY(5) passes five seconds at once. Events come first from the
// keyboard buffer, then from the back end.
//
// SETKEY blocks are run by the wait states (READ, menus, lists, the memo
// editor) through WaitKey(), as the runtime has always done; a plain
// Inkey() returns the bound key like any other so that the caller decides.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "xbase/value.h"

namespace xb::con {

// INKEY: no wait when secs is empty, without limit when 0, else up to secs
// seconds. mask 0 takes SET EVENTMASK. Events outside the mask are dropped.
// Returns the code, 0 when nothing came. Sets LastKey() and LastEvent().
int Inkey(std::optional<double> secs = std::nullopt, int mask = 0);
// Full event (mods and mouse cell) of the same wait.
Event InkeyEvent(std::optional<double> secs = std::nullopt, int mask = 0);
// The wait of the wait states: as Inkey, then a key bound with SETKEY runs its
// block (with PROCNAME, PROCLINE and READVAR of the caller) and the wait goes
// on; returns the first key that is not bound (0 on timeout).
int WaitKey(std::optional<double> secs = std::nullopt, int mask = 0);

int LastKey();
const Event& LastEvent();
// Sets what LastKey() answers (the dialogs put a key back as last).
void SetLastKey(int code);
// The next event's code without taking it, 0 when none is waiting.
int NextKey(int mask = 0);

// The keyboard buffer. __KEYBOARD/KEYBOARD: clears it, then queues each
// byte of text as a key, ";" as Enter (as the runtime always has). KeyPut
// queues one code (HB_KEYPUT). Stuffed keys carry no modifiers. The buffer
// takes any number of keys (SET TYPEAHEAD does not cut it).
void KeyboardStuff(std::string_view cp852, bool clear = true);
void KeyPut(int code, unsigned char mods = 0);
void ClearKeyboard();
size_t KeyboardPending();

// SETKEY: the block bound to a code (NIL when none). SetKey binds (a NIL
// block removes the binding) and returns the previous block. A condition
// block, when given, must answer true for the binding to apply.
Value GetKeyBlock(int code);
Value SetKey(int code, const Value& block, const Value& condition = Value());
struct KeyBinding {
  int code = 0;
  Value block;
  Value condition;
};
// Saving, clearing and restoring the bindings of a range of codes (inclusive):
// a restore makes the range exactly as it was saved.
struct SavedKeys {
  int from = 0;
  int to = -1;
  std::vector<KeyBinding> keys;
};
SavedKeys SaveKeys(int from, int to);
void ClearKeys(int from, int to);
void RestoreKeys(const SavedKeys& saved);
// Runs the block bound to code (if any, and its condition holds); true when one ran.
bool RunKeyBlock(int code);

// Modifier state of the last event taken (LastEvent().mods).
bool ShiftHeld();
bool CtrlHeld();
bool AltHeld();
// GETKEYSTATE(vk): negative while the key was held at the last event
// (VK_SHIFT, VK_CONTROL, VK_MENU), else 0.
int GetKeyState(int vk);

// Mouse cell of the last mouse event, in the selected window's coordinates.
int MRow();
int MCol();

// TONE(frequency, ticks of 1/18.2 s): rings the terminal bell; waits the
// time on the runtime clock.
void Tone(double frequency, double ticks);

// A clipboard of our own (code page 852 text). What is put on it is also
// offered to the desktop's clipboard through the terminal (xterm's OSC 52).
std::string Clipboard();
void SetClipboard(std::string text);

}  // namespace xb::con
