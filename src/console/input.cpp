// Keyboard and mouse input: the keyboard buffer, waits on the runtime's
// clock, key bindings, modifiers, mouse, tone and clipboard.
#include "console/input.h"

#include <deque>
#include <map>

#include "console/keys.h"
#include "console/screen.h"
#include "console/state.h"
#include "console/window.h"
#include "xbase/clock.h"
#include "xbase/contexts.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/runtime.h"
#include "xbase/settings.h"

namespace xb::con {
namespace {

// The input of one context (each register window has its own): keys
// stuffed and peeked at, the last event, and the SETKEY bindings. Events of
// the back end go to the context in front, which is the one reading.
struct InputState {
  std::deque<Event> buffer;
  Event last;
  int mouse_row = 0, mouse_col = 0;  // screen coordinates
  std::map<int, KeyBinding> bindings;
};

InputState& I() { return ctx::Own<InputState>(); }

// The clipboard, one for the program.
std::string& ClipboardText() {
  static auto* s = new std::string;
  return *s;
}

double ClockSeconds() {
  ClockNow n = Now();
  return static_cast<double>(n.day) * 86400.0 + n.seconds;
}

int EffectiveMask(int mask) {
  if (mask != 0) return mask;
  const Value& v = GetSetting(_SET_EVENTMASK);
  int m = v.IsNumber() ? static_cast<int>(v.AsNumber()) : INKEY_KEYBOARD;
  return m ? m : INKEY_KEYBOARD;
}

// Takes the next raw event: stuffed keys first, then the back end.
bool Take(double timeout, Event* ev) {
  auto& in = I();
  if (!in.buffer.empty()) {
    *ev = in.buffer.front();
    in.buffer.pop_front();
    return true;
  }
  Backend* b = detail::D().backend.get();
  if (!b) {
    if (timeout > 0) Sleep(timeout);
    return false;
  }
  return b->ReadEvent(timeout, ev);
}

// What every event seen does regardless of the mask; false when it is to be dropped.
bool Admit(const Event& e, int mask) {
  auto& in = I();
  if (IsMouseKey(e.key) && e.row >= 0) {
    in.mouse_row = e.row;
    in.mouse_col = e.col;
  }
  if (e.key == HB_K_RESIZE) {
    detail::D().repaint = true;
    detail::D().dirty = true;
    Refresh();
  }
  return (MaskOf(e.key) & mask) != 0;
}

}  // namespace

namespace detail {
void ResetInput() {
  auto& in = I();
  in.buffer.clear();
  in.last = Event{};
  in.mouse_row = in.mouse_col = 0;
  in.bindings.clear();
  ClipboardText().clear();
}
}  // namespace detail

Event InkeyEvent(std::optional<double> secs, int mask) {
  mask = EffectiveMask(mask);
  Refresh();
  bool no_wait = !secs || *secs < 0;
  bool forever = secs && *secs == 0;
  double deadline = no_wait || forever ? 0 : ClockSeconds() + *secs;
  for (;;) {
    if (EndAsked() && !no_wait) {
      // The run is to end (hang-up, terminate): the body ends at its next
      // wait for a key (a poll inside some work lets the work go on); the end
      // of work after it gets Esc without waiting, from a terminal that may
      // be gone.
      EndIfAsked();
      I().last = Event{K_ESC};
      return I().last;
    }
    double timeout = no_wait ? 0 : forever ? -1 : std::max(deadline - ClockSeconds(), 0.0);
    Event e;
    if (!Take(timeout, &e)) {
      if (no_wait || (!forever && ClockSeconds() >= deadline)) return Event{};
      if (!detail::D().backend) return Event{};   // nothing will ever come
      continue;
    }
    if (!Admit(e, mask)) continue;
    I().last = e;
    return e;
  }
}

int Inkey(std::optional<double> secs, int mask) { return InkeyEvent(secs, mask).key; }

int WaitKey(std::optional<double> secs, int mask) {
  for (;;) {
    int k = Inkey(secs, mask);
    if (k == 0 || !RunKeyBlock(k)) return k;
  }
}

int LastKey() { return I().last.key; }
const Event& LastEvent() { return I().last; }
void SetLastKey(int code) { I().last = Event{code}; }

int NextKey(int mask) {
  mask = EffectiveMask(mask);
  auto& in = I();
  for (;;) {
    if (in.buffer.empty()) {
      Backend* b = detail::D().backend.get();
      Event e;
      if (!b || !b->ReadEvent(0, &e)) return 0;
      in.buffer.push_back(e);
    }
    const Event& e = in.buffer.front();
    if (Admit(e, mask)) return e.key;
    in.buffer.pop_front();
  }
}

void KeyboardStuff(std::string_view cp852, bool clear) {
  if (clear) ClearKeyboard();
  for (unsigned char c : cp852) I().buffer.push_back(Event{c == ';' ? K_ENTER : c});
}

void KeyPut(int code, unsigned char mods) { I().buffer.push_back(Event{code, mods}); }

void ClearKeyboard() {
  I().buffer.clear();
  if (Backend* b = detail::D().backend.get()) b->DiscardInput();
}

size_t KeyboardPending() { return I().buffer.size(); }

Value GetKeyBlock(int code) {
  auto it = I().bindings.find(code);
  return it == I().bindings.end() ? Value() : it->second.block;
}

Value SetKey(int code, const Value& block, const Value& condition) {
  Value prev = GetKeyBlock(code);
  if (block.IsBlock())
    I().bindings[code] = KeyBinding{code, block, condition};
  else
    I().bindings.erase(code);
  return prev;
}

SavedKeys SaveKeys(int from, int to) {
  SavedKeys out{from, to, {}};
  for (auto it = I().bindings.lower_bound(from); it != I().bindings.end() && it->first <= to; ++it)
    out.keys.push_back(it->second);
  return out;
}

void ClearKeys(int from, int to) {
  if (to < from) return;
  auto& b = I().bindings;
  b.erase(b.lower_bound(from), b.upper_bound(to));
}

void RestoreKeys(const SavedKeys& saved) {
  ClearKeys(saved.from, saved.to);
  for (const auto& k : saved.keys) SetKey(k.code, k.block, k.condition);
}

bool RunKeyBlock(int code) {
  auto it = I().bindings.find(code);
  if (it == I().bindings.end()) return false;
  KeyBinding kb = it->second;  // the block may change the bindings
  if (kb.condition.IsBlock() && !EvalBlock(kb.condition, {Value(code)}).AsLogical()) return false;
  Value readvar = FindFunction("READVAR") ? CallFunction("READVAR") : Value("");
  EvalBlock(kb.block, {Value(ProcName(0)), Value(ProcLine(0)), readvar});
  return true;
}

bool ShiftHeld() { return I().last.mods & kModShift; }
bool CtrlHeld() { return I().last.mods & kModCtrl; }
bool AltHeld() { return I().last.mods & kModAlt; }

int GetKeyState(int vk) {
  switch (vk) {
    case VK_SHIFT: return ShiftHeld() ? -128 : 0;
    case VK_CONTROL: return CtrlHeld() ? -128 : 0;
    case VK_MENU: return AltHeld() ? -128 : 0;
    default: return 0;
  }
}

int MRow() { return I().mouse_row - WindowTop(); }
int MCol() { return I().mouse_col - WindowLeft(); }

void Tone(double frequency, double ticks) {
  double secs = ticks > 0 ? ticks / 18.2 : 0;
  if (Backend* b = detail::D().backend.get()) b->Tone(frequency, secs);
  Sleep(secs);
}

std::string Clipboard() { return ClipboardText(); }
void SetClipboard(std::string text) {
  if (Backend* b = detail::D().backend.get()) b->CopyToDesktop(text);
  ClipboardText() = std::move(text);
}

}  // namespace xb::con
