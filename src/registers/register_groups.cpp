// Register groups, hot keys and the return stack.
#include "registers/register_groups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "registers/line_register.h"
#include "registers/line_register_internal.h"
#include "registers/register_state.h"
#include "registers/register_vars.h"
#include "ui/text_util.h"
#include "util/pairdict.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;

namespace {

// The tables, the stack and the label width: one set for the whole program.
struct GroupState {
  // The register table: a dictionary of {key, entry} pairs whose entries are arrays read through
  // the kAct* indexes. EwgrDo opens registers by finding their keys here.
  Value group = util::DictNew();
  // The hot key table, with the same layout as the register table. EwgrDo empties it after each
  // register's action returns and again when the group ends, so each register sets up its own hot
  // keys.
  Value hot = util::DictNew();
  // Grows in LabelFor and never shrinks while a group runs. EwgrDo resets it to 0 at the end.
  int width = 0;           // the common label width
  int next = 0;            // the register to open next (its key), 0 none
  bool maintain = true;    // a register reached again by key is pushed afresh
  // Index 0 is never used. Slots 1..depth hold the open registers from the bottom to the top, each
  // an image array read through the kImg* indexes.
  std::array<Value, kReturnStackSize + 1> slots;  // 1-based
  // The number of stacked registers. Any value above 0 means a group runs (GroupRuns).
  int depth = 0;
};

// A function-local static is built on first use, so the registrar lambdas and the blocks can reach
// it whatever the order of static initialisation.
GroupState& G() {
  static GroupState s;
  return s;
}

// Defines an accessor that converts the UTF-8 text to CP852 on its first call and hands back the
// cached result afterwards.
#define QOR_TEXT(name, utf8)                       \
  const std::string& name() {                      \
    static const std::string s = xb::Cp852(utf8);  \
    return s;                                      \
  }
QOR_TEXT(BadEntryText, "Błędny opis ewidencji/funkcji")
QOR_TEXT(NoRightText, "Brak uprawnień do wykonania funkcji")
#undef QOR_TEXT

void Alert(const std::string& text) { xb::CallFunction("MYALERT", {Value(text)}); }

// The level is passed to USER_RIGHT as given, and its result is read as a logical.
bool UserRight(const Value& level) { return xb::CallFunction("USER_RIGHT", {level}).AsLogical(); }

// The shared default condition, a block that always yields .T., given to entries added without a
// condition block.
Value TrueBlock() {
  static const Value block(xb::MakeNativeBlock([](Args&) { return Value(true); }, "{|| .T.}"));
  return block;
}

// Pads with dots up to the width and leaves longer text unchanged. For example, "Kasa" at width 8
// becomes "Kasa....".
std::string PadDots(const std::string& s, int width) {
  return static_cast<int>(s.size()) >= width ? s : s + std::string(width - s.size(), '.');
}

// Every text label of a table padded to the width.
void RepadLabels(const Value& table, int width) {
  // Only text labels change. A label that is already padded just gets more dots: "ab.." at a new
  // width of 6 becomes "ab....".
  if (xb::Array* a = table.AsArray())
    for (Value& pair : a->items)
      if (Value* entry = pair.At(2))
        if (Value* label = entry->At(kActLabel); label && label->IsText()) *label = Value(PadDots(label->AsText(), width));
}

// The label of a new entry: a longer text widens the common width.
Value LabelFor(const Value& label, bool hot) {
  // Both tables share one width, so a longer label added to either table re-pads every label in
  // both.
  GroupState& g = G();
  if (label.IsText()) {
    int len = static_cast<int>(label.AsText().size());
    if (len > g.width) {
      g.width = len;
      RepadLabels(g.group, g.width);
      RepadLabels(g.hot, g.width);
    }
    return Value(PadDots(label.AsText(), g.width));
  }
  // A non-text label becomes NIL in the hot table but a full row of dots in the register table.
  return hot ? Value() : Value(std::string(g.width, '.'));
}

// Defaults for missing parts: level 6 (which LevelAllows treats as everyone), the always-true
// block, and an empty help text.
Value NewEntry(const Value& action, const Value& label, const Value& level, const Value& condition,
               const Value& help) {
  return Value::FromItems({action, label, level.IsNumber() ? level : Value(6),
                           condition.IsBlock() ? condition : TrueBlock(), help.IsText() ? help : Value("")});
}

// Returns a reference so that SetTable and the EWGRSET/HKEYSET handlers can replace the table in
// place.
Value& TableOf(bool hot) { return hot ? G().hot : G().group; }

// The entry under key (the table's own array, not a copy), or nullptr.
Value* EntryOf(const Value& table, const Value& key) {
  // DictFind gives a 1-based pair position, or 0 when the key is missing.
  size_t pos = util::DictFind(table, key);
  if (pos == 0) return nullptr;
  Value* pair = table.At(pos);
  return pair ? pair->At(2) : nullptr;
}

// Numeric key codes are wrapped the same way at every lookup, so they match the numeric keys
// stored by EWGRADD/HKEYADD.
Value KeyOf(int code) { return Value(code); }

// The entry's condition holds (an entry without one is always allowed).
bool ConditionHolds(const Value& entry) {
  // A condition that is not a block is read directly as a logical.
  const Value* cond = entry.At(kActCondition);
  return !cond || (cond->IsBlock() ? xb::EvalBlock(*cond).AsLogical() : cond->AsLogical());
}

// The session user may run the entry: its level is no number, 6 (everyone) or granted.
bool LevelAllows(const Value& entry) {
  const Value* level = entry.At(kActLevel);
  // Level 6 short-circuits before USER_RIGHT, so it is never asked about that level.
  return !level || !level->IsNumber() || level->AsNumber() == 6 || UserRight(*level);
}

// A silent check: a missing entry or a false condition just gives false, with no alert.
bool EvalCond(const Value& key, const Value& table) {
  Value* entry = EntryOf(table, key);
  return entry && entry->IsArray() && ConditionHolds(*entry);
}

// The order of checks matters to the user. A malformed entry alerts, a false condition returns
// false silently, and only a denied level alerts with the no-right text.
bool CondRight(const Value& key, const Value& table) {
  Value* entry = EntryOf(table, key);
  if (!entry || !entry->IsArray()) {
    Alert(BadEntryText());
    return false;
  }
  if (!ConditionHolds(*entry)) return false;
  if (!LevelAllows(*entry)) {
    Alert(NoRightText());
    return false;
  }
  return true;
}

// --- Key bindings ----------------------------------------------------------

// A key block that calls the named function with one argument, NIL, by reference.
Value CallByNameBlock(const char* function) {
  // The single argument is passed by reference, so a handler can store into it. CondRunAct stores
  // the MW_K variable there and CondHotKey stores the key.
  return Value(xb::MakeNativeBlock([function](Args&) {
    Value arg;
    xb::ArgList args;
    args.AddRef(&arg);
    Args v = args.View();
    return xb::CallFunction(function, v);
  }));
}

Value RegisterKeyBlock() {
  // One shared block is bound to every register key, and CONDRUNACT works out which key fired
  // through LastKey.
  static const Value block = CallByNameBlock("CONDRUNACT");
  return block;
}

Value HotKeyBlock() {
  static const Value block = CallByNameBlock("CONDHOTKEY");
  return block;
}

// Sets every key of a table to the block (NIL: the key's own action again).
void Bind(const Value& table, const Value& block) {
  // Only entries with numeric keys are bound; any other keys are skipped.
  if (const xb::Array* a = table.AsArray())
    for (const Value& pair : a->items)
      if (const Value* key = pair.At(1); key && key->IsNumber()) con::SetKey(IntOr(*key, 0), block);
}

// Binding NIL gives each key back its default action.
void Unbind(const Value& table) { Bind(table, Value()); }

bool GroupRuns() { return G().depth > 0; }

// Unlike the other three, this binds even when no group runs.
void HotKeysSet() { Bind(G().hot, HotKeyBlock()); }
void GroupKeysSet() {
  if (GroupRuns()) Bind(G().group, RegisterKeyBlock());
}
void HotKeysUnset() {
  if (GroupRuns()) Unbind(G().hot);
}
void GroupKeysUnset() {
  if (GroupRuns()) Unbind(G().group);
}

// The register's key bindings while it waits, of whichever engine runs.
void EngineUnsett() {
  // GetNForm chooses between the form engine (F_UNSETT/F_SETT) and the line engine's own
  // Unsett/Sett.
  if (GetNForm()) xb::CallFunction("F_UNSETT", {});
  else Unsett();
}
void EngineSett(bool highlight) {
  if (GetNForm()) {
    xb::CallFunction("F_SETT", {});
  } else {
    Sett();
    // Only the line engine re-highlights, and only on request. CondHotKey asks for it;
    // EwgrMActions does not.
    if (highlight) ZaplRek();
  }
}

// The leave-for-another-register event: a form register runs its event; a
// line register keeps its image for the way back.
void LeaveForAnother() {
  // On the line engine, EndEwid(9, .T.) saves the register's image into the top slot before the
  // exit code tells the register to end.
  if (GetNForm()) {
    xb::CallFunction("F_TOEWID", {Value(true)});
  } else {
    EndEwid(9, true);
    SetExit(kExitOtherReg);
  }
}

// --- The return stack ------------------------------------------------------

Value NewSlot(const Value& key) {
  // Order and record start at 0. An order of 0 tells StartGrEwid and F_PGETIMAGE that there is no
  // saved image to restore.
  Value slot = Value::NewArray(kImgSize);
  *slot.At(kImgKey) = key;
  *slot.At(kImgOrder) = Value(0);
  *slot.At(kImgRecord) = Value(0);
  return slot;
}

// A freed slot is a short array of zeros. PutImage grows it to kImgSize before writing into it.
Value FreeSlot() { return Value::FromItems({Value(0), Value(0), Value(0), Value(0)}); }

// Scans from the bottom with an exact comparison and returns the 1-based slot, or 0 when the key
// is not stacked.
int Scan(const Value& key) {
  GroupState& g = G();
  for (int i = 1; i <= g.depth; ++i)
    if (const Value* k = g.slots[i].At(kImgKey); k && k->ExactlyEquals(key)) return i;
  return 0;
}

// Rotates slot n to the top and keeps its image. With [A,B,C,D] and n 2 the result is [A,C,D,B].
// An n of 0 or equal to depth changes nothing.
void ToTop(int n) {
  GroupState& g = G();
  if (n < 1 || n >= g.depth) return;
  Value moved = g.slots[n];
  for (int i = n; i < g.depth; ++i) g.slots[i] = g.slots[i + 1];
  g.slots[g.depth] = moved;
}

// Shifts the slots above n down, frees the old top and shrinks the depth. Removing 1 from [A,B,C]
// leaves [B,C] with slot 3 free.
void Remove(int n) {
  GroupState& g = G();
  if (n < 1 || n > g.depth) return;
  for (int i = n; i < g.depth; ++i) g.slots[i] = g.slots[i + 1];
  g.slots[g.depth] = FreeSlot();
  --g.depth;
}

void ClearStack() {
  GroupState& g = G();
  // Frees all kReturnStackSize slots, not just the used ones, so StackSlot never shows leftovers.
  for (int i = 1; i <= kReturnStackSize; ++i) g.slots[i] = FreeSlot();
  g.depth = 0;
}

// An empty stack just takes the key in slot 1.
void Push(const Value& key) {
  GroupState& g = G();
  if (g.depth == 0) {
    g.depth = 1;
    g.slots[1] = NewSlot(key);
    return;
  }
  int pos = Scan(key);
  // An unknown key is appended. On a full stack the bottom slot is dropped and the rest shift down
  // to make room at the top.
  if (pos == 0) {
    if (g.depth < kReturnStackSize) {
      g.slots[++g.depth] = NewSlot(key);
    } else {
      for (int i = 1; i < kReturnStackSize; ++i) g.slots[i] = g.slots[i + 1];
      g.slots[kReturnStackSize] = NewSlot(key);
    }
  } else if (pos < g.depth) {
    ToTop(pos);
  }
}

// Returns a pointer into the static slot array, or nullptr when no group runs, which makes every
// image write a no-op outside a group.
Value* TopSlot() { return GroupRuns() ? &G().slots[G().depth] : nullptr; }

void PutImage(int element, Value v) {
  Value* top = TopSlot();
  if (!top) return;
  // Slots from FreeSlot or from SETIMAGE can be shorter than kImgSize, so they are grown before an
  // element is written.
  if (xb::Array* a = top->AsArray(); a && a->items.size() < kImgSize) a->items.resize(kImgSize);
  *top->At(element) = std::move(v);
}

int IntElement(const Value& slot, int element) {
  const Value* v = slot.At(element);
  // A missing or non-numeric element reads as 0, which the callers treat as "not saved".
  return v && v->IsNumber() ? IntOr(*v, 0) : 0;
}

int OrderOf(xb::WorkArea* a) { return a ? a->ControllingOrder() : 0; }
int RecordOf(xb::WorkArea* a) { return a ? static_cast<int>(a->RecNo()) : 0; }

// A number selects a work area by its number; text selects it by its alias after trimming.
// Anything else gives nullptr.
xb::WorkArea* AreaByValue(const Value& area) {
  xb::WorkAreas& areas = xb::WorkAreas::Get();
  if (area.IsNumber()) return areas.Area(IntOr(area, 0));
  if (area.IsText()) return areas.Area(areas.AreaOfAlias(Trim(area.AsText())));
  return nullptr;
}

// Values of 0 or below leave the order or the record as they are. A null area is ignored.
void Restore(xb::WorkArea* a, int order, int record) {
  if (!a) return;
  if (order > 0) a->SetControllingOrder(order);
  if (record > 0) a->GoTo(static_cast<uint32_t>(record));
}

// --- Key names ---------------------------------------------------------------

bool KeyConv(int key, int high, int low, std::string* text, const std::string& prefix) {
  // Range bounds are negative, high at or above low, and the number is counted from high. Key -12
  // in the Shift+F range (-10..-19) gives 12 - 10 + 1 = 3, so "Shift+F3".
  if (key > high || key < low) return false;
  *text = prefix + std::to_string(std::abs(key) + high + 1);
  return true;
}

}  // namespace

// --- Tables ------------------------------------------------------------------

Value GroupAdd(bool hot, const Value& key, const Value& action, const Value& label, const Value& level,
               const Value& condition, const Value& help) {
  // The label goes through LabelFor first, so a longer label widens both tables before the new
  // entry is padded.
  Value entry = NewEntry(action, LabelFor(label, hot), level, condition, help);
  return util::DictPut(TableOf(hot), key, entry);
}

const Value& GroupTable() { return G().group; }
const Value& HotKeyTable() { return G().hot; }

namespace {

Value KeyChange(const Value& key, const Value& new_key, const Value& action, const Value& label,
                const Value& level, const Value& help, bool hot) {
  // Unknown keys are left unchanged and give NIL. The rebuilt entry gets the default condition,
  // because no condition is passed to NewEntry.
  if (util::DictFind(TableOf(hot), key) == 0) return Value();
  Value entry = NewEntry(action, LabelFor(label, hot), level, Value(), help);
  Value old = util::DictChange(TableOf(hot), key, new_key, entry);
  // Returns the old entry, which is the second element of the removed pair.
  return old.IsArray() && old.At(2) ? *old.At(2) : Value();
}

Value Delete(const Value& key, bool hot) {
  Value old = util::DictRemove(TableOf(hot), key);
  return old.IsArray() && old.At(2) ? *old.At(2) : Value();
}

// HKEYSET / EWGRSET.
void SetTable(const Value& table, bool hot) {
  // Old keys are unbound before the table is replaced, because unbinding walks the table's own
  // keys. A non-array argument leaves an empty table with no keys bound.
  if (hot) HotKeysUnset();
  else GroupKeysUnset();
  TableOf(hot) = util::DictNew();
  if (!table.IsArray()) return;
  // The deep copy keeps later changes to the caller's array out of the table.
  TableOf(hot) = table.DeepCopy();
  if (hot) HotKeysSet();
  else GroupKeysSet();
}

// Returns element n of the entry under the key, or NIL when the key or the element is missing.
Value Element(const Value& key, const Value& table, int n) {
  Value* entry = EntryOf(table, key);
  if (!entry) return Value();
  const Value* e = entry->At(n);
  return e ? *e : Value();
}

// Compares array identity, not contents: a copy from GETHOTKEYS does not count as the hot table.
bool IsHotTable(const Value& table) { return table.IsArray() && table.AsArray() == G().hot.AsArray(); }

// Unlike CondRight, this always asks USER_RIGHT, with level 6 standing in when the level is
// missing.
Value RunAction(const Value& entry) {
  if (!entry.IsArray()) {
    Alert(BadEntryText());
    return Value();
  }
  if (ConditionHolds(entry)) {
    const Value* level = entry.At(kActLevel);
    if (UserRight(level ? *level : Value(6))) {
      if (const Value* action = entry.At(kActAction); action && action->IsBlock()) return xb::EvalBlock(*action);
    } else {
      Alert(NoRightText());
    }
  } else {
    // A false condition queues Esc and reads it straight back with Inkey, instead of running the
    // action.
    con::KeyPut(con::K_ESC);
    con::Inkey();
  }
  return Value();
}

// CONDRUNACT: the block of a register key while a group runs.
Value CondRunAct(Args& a) {
  GroupState& g = G();
  // LastKey is the key whose bound block fired. It becomes the register that EwgrDo opens next.
  g.next = con::LastKey();
  if (CondRight(KeyOf(g.next), g.group)) {
    LeaveForAnother();
    EndEwid(9, true);
    if (const Value* mw = rv::Find(rv::MW_K)) a.Store(0, *mw);
    // On the line engine, the queued Esc ends the current register's input loop so that EwgrDo can
    // switch.
    if (!GetNForm()) con::KeyPut(con::K_ESC);
  } else {
    // Clearing next keeps EwgrDo from switching after a refusal.
    g.next = 0;
  }
  return Value();
}

// CONDHOTKEY: the block of a hot key.
Value CondHotKey(Args& a) {
  int key = con::LastKey();
  // The key is stored into the by-reference argument before the checks, so the caller sees it even
  // when refused.
  a.Store(0, Value(key));
  if (!CondRight(KeyOf(key), G().hot)) return Value();
  Value* entry = EntryOf(G().hot, KeyOf(key));
  Value action = entry && entry->At(kActAction) ? *entry->At(kActAction) : Value();
  // The engine's key bindings are lifted while the action runs and set again afterwards, with the
  // current line highlighted again on the line engine.
  EngineUnsett();
  if (action.IsBlock()) xb::EvalBlock(action);
  EngineSett(true);
  return Value();
}

std::string Chksk(const std::vector<int>& listed, int key) {
  // Gives "" for a key already shown, otherwise the key's name in brackets, such as " (Shift+F3)".
  if (std::find(listed.begin(), listed.end(), key) != listed.end()) return "";
  return " (" + FKeyDesc(Value(key)) + ")";
}

bool Allowed(const Value& entry) { return ConditionHolds(entry) && LevelAllows(entry); }

// EWGRAKTY: the list of the open registers; the chosen key, or NIL.
Value EwgrAkty() {
  // Lists the label of every stacked register from the bottom up. A key missing from the register
  // table shows as "".
  GroupState& g = G();
  std::vector<Value> labels;
  for (int i = 1; i <= g.depth; ++i) {
    Value label = Element(*g.slots[i].At(kImgKey), g.group, kActLabel);
    labels.push_back(label.IsText() ? label : Value(""));
  }
  static const std::string kTitle = "Aktywne ewidencje";
  int choice = IntOr(xb::CallFunction("MYALERT", {Value(kTitle), Value::FromItems(std::move(labels)), Value(),
                                                  Value(), Value(0)}),
                     0);
  // The top slot is the register already open, so choosing it, cancelling (0) or choosing beyond
  // the list gives NIL. With depth 3, only choices 1 and 2 switch.
  if (choice <= 0 || choice >= g.depth) return Value();
  Value key = *g.slots[choice].At(kImgKey);
  g.next = IntOr(key, 0);
  // Clearing maintain makes EwgrDo keep the chosen slot where it is. Push then moves it to the top
  // with its saved image, so the register reopens where it was left.
  g.maintain = false;
  LeaveForAnother();
  return key;
}

// EWGRMACTIONS: the "F-spec" list; 9, or 0 after switching to another register.
int EwgrMActions() {
  GroupState& g = G();
  // 9 means the current register goes on; 0 means it is left for another one.
  int result = 9;
  struct Choice {
    int key;
    bool hot;
    bool aktywne;
  };
  std::vector<Choice> choices;
  std::vector<Value> items;
  std::vector<int> listed;
  // Each item pairs the label plus the key name (omitted if the key is already listed) with
  // whether the entry is allowed now. The choices list runs parallel to the items.
  auto add = [&](const Value& table, bool hot, int skip_key) {
    ForEachLabelled(table, [&](const Value& key, const Value& entry, const std::string& label) {
      int k = IntOr(key, 0);
      // skip_key applies to the register table only and hides the register that is already open.
      if (!hot && k == skip_key) return;
      items.push_back(Value::FromItems({Value(label + Chksk(listed, k)), Value(Allowed(entry))}));
      listed.push_back(k);
      choices.push_back({k, hot, false});
    });
  };
  // Hot keys are listed first, so a register key with the same number as a hot key is shown
  // without its name.
  add(g.hot, true, 0);
  int top_key = g.depth > 0 ? IntOr(*g.slots[g.depth].At(kImgKey), 0) : 0;
  add(g.group, false, top_key);
  // This item leads to EwgrAkty and is offered whenever the register table is not empty.
  if (g.group.Len() > 0) {
    items.push_back(Value::FromItems({Value("Aktywne ewidencje"), Value(true)}));
    choices.push_back({0, false, true});
  }
  static const std::string kTitle = xb::Cp852("Wybierz akcję do wykonania");
  int choice = IntOr(xb::CallFunction("MYALERT", {Value(kTitle), Value::FromItems(std::move(items)),
                                                  Value::NewArray(), Value(), Value(0)}),
                     0);
  // MYALERT answers with a 1-based position in the items list, and 0 or an out-of-range value
  // means nothing chosen.
  if (choice <= 0 || choice > static_cast<int>(choices.size())) return result;
  const Choice& c = choices[choice - 1];
  if (c.aktywne) {
    if (!EwgrAkty().IsNil()) result = 0;
  } else if (c.hot) {
    Value* entry = EntryOf(g.hot, KeyOf(c.key));
    if (!entry) return result;
    // The entry is copied because the action may replace the hot table and leave the pointer into
    // it dangling.
    Value e = *entry;
    EngineUnsett();
    // Only the level is checked here; the condition was already shown as the item's enabled flag.
    if (LevelAllows(e)) {
      if (const Value* action = e.At(kActAction); action && action->IsBlock()) xb::EvalBlock(*action);
    } else {
      static const std::string kNoRight = xb::Cp852("Brak uprawnień do wykonania funkcji.");
      Alert(kNoRight);
    }
    EngineSett(false);
  } else {
    // Works as CondRunAct does, but without queuing Esc. On the line engine, SetMwEwid(true) is
    // set before the register is left.
    if (CondRight(KeyOf(c.key), g.group)) {
      g.next = c.key;
      result = 0;
      if (!GetNForm()) SetMwEwid(true);
      LeaveForAnother();
    } else {
      g.next = 0;
    }
  }
  return result;
}

// EWGRDESCRIPT: the key list for help.
void EwgrDescript(const Value& name) {
  // Builds the rule once as 76 copies of a box-drawing character converted to CP852.
  static const std::string kRule = [] {
    std::string r;
    std::string line = xb::Cp852("─");
    for (int i = 0; i < 76; ++i) r += line;
    return r;
  }();
  // Each ';' becomes CRLF at the end, so any ';' inside a label also breaks its line.
  std::string text = "Klawisze funkcyjne;" + kRule + ";";
  std::vector<int> listed;
  auto add = [&](const Value& table) {
    ForEachLabelled(table, [&](const Value& key, const Value&, const std::string& label) {
      int k = IntOr(key, 0);
      // Each key appears only once across both tables, and hot keys come first.
      if (std::find(listed.begin(), listed.end(), k) != listed.end()) return;
      listed.push_back(k);
      std::string kn = FKeyDesc(Value(k));
      // Pads the key name to at least 10 characters so that the labels line up in a column.
      kn.resize(std::max<size_t>(kn.size(), 10), ' ');
      text += kn + label + ";";
    });
  };
  add(G().hot);
  text += kRule + ";";
  add(G().group);
  std::string out;
  for (char ch : text) {
    if (ch == ';') out += "\r\n";
    else out += ch;
  }
  // Without a text name, the help goes under a fixed default name.
  xb::CallFunction("HLPPUT", {Value(name.IsText() ? name.AsText() : std::string("KLAWISZEFUNKCYJNE")), Value(out)});
}

void OffModi(const Value& level, const Value& items) {
  // Has an effect only for a numeric level the user lacks. Then each position listed in items is
  // set to 0 in the AM_K array.
  if (!level.IsNumber() || UserRight(level)) return;
  Value& labels = rv::Var(rv::AM_K);
  if (const xb::Array* a = items.AsArray())
    for (const Value& n : a->items)
      if (Value* item = labels.At(static_cast<size_t>(std::max(0, IntOr(n, 0))))) *item = Value(0);
}

// --- Images of a form register ----------------------------------------------

xb::WorkArea* CurrentArea() { return xb::WorkAreas::Get().CurrentArea(); }

void FPSetImage() {
  xb::WorkArea* a = CurrentArea();
  // Saves the current area's order, screen position and record into the top slot. The saved order
  // later tells F_PGETIMAGE that an image exists.
  PutImage(kImgOrder, Value(OrderOf(a)));
  PutImage(kImgLine, xb::CallFunction("GETPOSITION", {}));
  PutImage(kImgRecord, Value(RecordOf(a)));
}

void FNSetImageEpilog() {
  xb::WorkArea* a = CurrentArea();
  // The N elements hold a separate order and record, which FNGetImage restores.
  PutImage(kImgNOrder, Value(OrderOf(a)));
  PutImage(kImgNRecord, Value(RecordOf(a)));
}

void EwgrEpilog() {
  if (!GroupRuns()) return;
  FNSetImageEpilog();
  // Also records the current area's number in the top slot.
  PutImage(kImgEpilogArea, Value(xb::WorkAreas::Get().Current()));
}

// F_POZYCJA: the current line of a form register placed as POZYCJA places it.
int PlaceLine(int page, const std::function<bool()>& in_set) {
  // Counts the records from here forward, this one included, up to a page while they stay in the
  // set, then counts back to fill the rest. It returns the lines above. With a page of 10 and 3
  // records to the end, up to 7 come before.
  xb::WorkArea* t = CurrentArea();
  if (!t || t->Eof() || page <= 0) return 0;
  const uint32_t here = t->RecNo();
  int count = 1;
  while (count < page) {
    t->Skip(1);
    if (t->Eof() || !in_set()) break;
    ++count;
  }
  // The record is restored after each pass, so the caller's position is unchanged.
  t->GoTo(here);
  int before = 0;
  while (count + before < page) {
    t->Skip(-1);
    if (t->Bof() || !in_set()) break;
    ++before;
  }
  t->GoTo(here);
  return before;
}

Value FPozycja(Args& a) {
  int top = IntOr(a[0], 0), bottom = IntOr(a[1], 0), lines = std::max(1, IntOr(a[2], 1));
  int page = (bottom - top + 1) / lines;
  Value scope = xb::CallFunction("GETS_F", {});
  int line = PlaceLine(page, [&] { return IsInScope(scope); });
  xb::CallFunction("SETPOSITION", {Value(line)});
  return Value();
}

Value FPGetImage(Args& a) {
  Value* top = TopSlot();
  if (!top) return Value();
  xb::WorkArea* t = CurrentArea();
  // A saved order means a saved image, which is restored. Otherwise the line is placed fresh with
  // the page size from GETXIL.
  if (IntElement(*top, kImgOrder) > 0) {
    xb::CallFunction("SETPOSITION", {*top->At(kImgLine)});
    Restore(t, IntElement(*top, kImgOrder), IntElement(*top, kImgRecord));
    // The part is written back only when the caller passed a number, by reference, in the first
    // argument.
    if (a[0].IsNumber()) a.Store(0, Value(IntElement(*top, kImgPart)));
  } else {
    int page = IntOr(xb::CallFunction("GETXIL", {}), 0);
    Value scope = xb::CallFunction("GETS_F", {});
    int line = PlaceLine(page, [&] { return IsInScope(scope); });
    xb::CallFunction("SETPOSITION", {Value(line)});
  }
  return Value();
}

bool FNGetImage() {
  Value* top = TopSlot();
  // False when no group runs or no N image was saved.
  if (!top || IntElement(*top, kImgNOrder) <= 0) return false;
  Restore(CurrentArea(), IntElement(*top, kImgNOrder), IntElement(*top, kImgNRecord));
  return true;
}

// --- Work-area positions --------------------------------------------------------

Value SsArea() {
  xb::WorkAreas& areas = xb::WorkAreas::Get();
  xb::WorkArea* a = areas.CurrentArea();
  // Packs {area number, record, order}, the layout that SrArea reads back.
  return Value::FromItems({Value(areas.Current()), Value(RecordOf(a)), Value(OrderOf(a))});
}

void SrArea(const Value& pos) {
  if (!pos.IsArray()) return;
  const Value* area = pos.At(1);
  // An empty area element leaves the current selection and position as they are.
  if (!area || IsEmptyValue(*area)) return;
  lr::SelectArea(*area);
  xb::WorkArea* a = CurrentArea();
  if (!a) return;
  int record = pos.At(2) ? IntOr(*pos.At(2), 0) : 0;
  int order = pos.At(3) ? IntOr(*pos.At(3), 0) : 0;
  // The record is set before the order.
  if (record > 0) a->GoTo(static_cast<uint32_t>(record));
  if (order > 0) a->SetControllingOrder(order);
}

}  // namespace

// --- The group runner ---------------------------------------------------------

void EwgrDo(const Value& key, bool multi_window) {
  // With multi_window, the whole run is left to EWGRDOMT.
  if (multi_window) {
    xb::CallFunction("EWGRDOMT", {key});
    return;
  }
  GroupState& g = G();
  g.next = 0;
  xb::CallFunction("SAMBA", {});
  xb::CallFunction("DISPMEMO", {});
  if (key.IsNumber()) g.next = IntOr(key, 0);
  SetExit(kExitGroupStart);
  // The loop goes on while next names a key in the register table. Each pass pushes that register
  // and runs its action until the register ends.
  while (util::DictFind(g.group, KeyOf(g.next)) != 0) {
    // Reset on each pass; only EwgrAkty clears it during a register's run.
    g.maintain = true;
    Value k = KeyOf(g.next);
    Push(k);
    g.next = 0;
    if (Value* entry = EntryOf(g.group, k)) {
      Value action = entry->At(kActAction) ? *entry->At(kActAction) : Value();
      if (action.IsBlock()) xb::EvalBlock(action);
    }
    g.hot = util::DictNew();
    // Esc with no register chosen pops the top. If registers remain, the one below becomes next;
    // Push finds it already on top, and its saved image is restored when it starts.
    if (g.next == 0 && con::LastKey() == con::K_ESC) {
      g.slots[g.depth] = FreeSlot();
      --g.depth;
      if (g.depth > 0) g.next = IntOr(*g.slots[g.depth].At(kImgKey), 0);
    } else if (g.maintain) {
      if (int pos = Scan(KeyOf(g.next)); pos > 0) Remove(pos);
    }
  }
  // Once the loop ends, the stack, the width and the hot table are reset, and all work areas are
  // committed.
  ClearStack();
  xb::CallIfThere("TRACEINIT");
  xb::CallIfThere("TR35INIT");
  g.width = 0;
  g.hot = util::DictNew();
  xb::CallFunction("DLGALERTEPILOG", {});
  xb::WorkAreas::Get().CommitAll();
}

void SetT() {
  // Inside a group, the group and hot keys are bound; outside one, LOCALSET is called if it
  // exists.
  if (GroupRuns()) {
    GroupKeysSet();
    HotKeysSet();
  } else {
    xb::CallIfThere("LOCALSET");
  }
}

void UnsetT() {
  if (GroupRuns()) {
    GroupKeysUnset();
    HotKeysUnset();
  } else {
    xb::CallIfThere("LOCALUNSET");
  }
}

int StackDepth() noexcept { return G().depth; }
// Out-of-range slot numbers give NIL.
Value StackSlot(int n) { return n >= 1 && n <= kReturnStackSize ? G().slots[n] : Value(); }

// --- Images of a line register ---------------------------------------------------

bool EndEwid(int code, bool flag) {
  // Records an image only for code 9 with the flag set while a group runs. Every call returns .T.
  if (code != 9 || !flag || !GroupRuns()) return true;
  xb::WorkAreas& areas = xb::WorkAreas::Get();
  const int current = areas.Current();
  if (GetNForm()) {
    // The form engine records the order and record of the GETPAREA area, and the N order and
    // record of the GETNAREA area.
    xb::WorkArea* p = areas.Area(IntOr(xb::CallFunction("GETPAREA", {}), 0));
    PutImage(kImgOrder, Value(OrderOf(p)));
    PutImage(kImgRecord, Value(RecordOf(p)));
    PutImage(kImgLine, xb::CallFunction("GETPOSITION", {}));
    PutImage(kImgScope, xb::CallFunction("GETS_F", {}));
    PutImage(kImgArea, Value(current));
    Value n_area = xb::CallFunction("GETNAREA", {});
    if (n_area.IsNumber()) {
      xb::WorkArea* n = areas.Area(IntOr(n_area, 0));
      PutImage(kImgNOrder, Value(OrderOf(n)));
      PutImage(kImgNRecord, Value(RecordOf(n)));
      // The part is 2 when the N area is the current one, otherwise 1.
      PutImage(kImgPart, Value(IntOr(n_area, 0) == current ? 2 : 1));
    } else {
      PutImage(kImgPart, Value(1));
    }
  } else {
    // The line engine records the area named by SELS, the line PR and the scope S_F.
    xb::WorkArea* own = AreaByValue(rv::Var(rv::SELS));
    PutImage(kImgOrder, Value(OrderOf(own)));
    PutImage(kImgRecord, Value(RecordOf(own)));
    PutImage(kImgLine, Value(rv::Int(rv::PR)));
    PutImage(kImgScope, rv::Var(rv::S_F));
    PutImage(kImgArea, Value(current));
    PutImage(kImgPart, Value(1));
  }
  return true;
}

void Pozycja() {
  const int lines = std::max(1, rv::Int(rv::X_LIN));
  // The page is the window height divided by the lines per record, with X_LIN at least 1.
  const int page = (rv::Int(rv::X_WK) - rv::Int(rv::X_WP) + 1) / lines;
  rv::Set(rv::PR, Value(PlaceLine(page, [] { return IseF(); })));
}

void StartGrEwid() {
  Value* top = TopSlot();
  lr::SelectArea(rv::Var(rv::SELS));
  // A saved order means an image to restore: line, scope, order and record.
  if (top && IntElement(*top, kImgOrder) > 0) {
    rv::Set(rv::PR, Value(IntElement(*top, kImgLine)));
    if (const Value* scope = top->At(kImgScope); scope && scope->IsBlock()) rv::Set(rv::S_F, *scope);
    xb::WorkArea& t = lr::Table();
    Restore(&t, IntElement(*top, kImgOrder), IntElement(*top, kImgRecord));
    // A record at end of file or outside the scope sends the table to the scope's start.
    if (t.Eof() || !IseF()) ScopeHome(rv::Var(rv::S_F));
    KeepRecordOnFirstPage();
    *top->At(kImgOrder) = Value(0);
    return;
  }
  Pozycja();
}

// --- Key names ------------------------------------------------------------------

std::string FKeyDesc(const Value& key) {
  if (!key.IsNumber()) return "";
  const int k = IntOr(key, 0);
  // Non-numeric keys and 0 give "".
  if (k == 0) return "";
  struct Range {
    int high, low;
    const char* prefix;
  };
  // Checked in order and the first match wins. Key -1 gives "F" + (1 + 0 + 1) = "F2", and key -40
  // gives "F1" + (40 - 40 + 1) = "F11".
  static const Range kRanges[] = {
      {0, -9, "F"},           {-40, -41, "F1"},       {-10, -19, "Shift+F"}, {-42, -43, "Shift+F1"},
      {-20, -29, "Ctrl+F"},   {-44, -45, "Ctrl+F1"},  {-30, -39, "Alt+F"},   {-46, -47, "Alt+F1"},
  };
  std::string text;
  for (const Range& r : kRanges)
    if (KeyConv(k, r.high, r.low, &text, r.prefix)) return text;
  switch (k) {
    case 28: return "F1";
    case 32: return "[Spacja]";
    case 281: return "ALT+P";
    case 305: return "ALT+N";
    case 274: return "ALT+E";
    case 401: return std::string("Ctrl+") + static_cast<char>(25);
    case 397: return std::string("Ctrl+") + static_cast<char>(24);
    case 30: return "Ctrl+PgDn";
    case 31: return "Ctrl+PgUp";
    case 23: return "Ctrl+End";
    case 29: return "Ctrl+Home";
    default: return "";
  }
}

namespace {

// The arguments are key, action, label, level, condition and help, in that order.
Value AddFn(Args& a, bool hot) { return GroupAdd(hot, a[0], a[1], a[2], a[3], a[4], a[5]); }

const xb::FunctionRegistrar kRegistrar(
    {
        // Tables.
        {"EWGRADD", [](Args& a) { return AddFn(a, false); }},
        {"HKEYADD", [](Args& a) { return AddFn(a, true); }},
        {"EWGRCHANGE", [](Args& a) { return KeyChange(a[0], a[1], a[2], a[3], a[4], a[5], false); }},
        {"HKEYCHANGE", [](Args& a) { return KeyChange(a[0], a[1], a[2], a[3], a[4], a[5], true); }},
        {"KEYCHANGE", [](Args& a) { return KeyChange(a[0], a[1], a[2], a[3], a[4], a[5], IsHotTable(a[6])); }},
        {"EWGRDEL", [](Args& a) { return Delete(a[0], false); }},
        {"HKEYDEL", [](Args& a) { return Delete(a[0], true); }},
        {"EWGRGET", [](Args&) { return G().group; }},
        {"HKEYGET", [](Args&) { return G().hot; }},
        {"GETACTIONS", [](Args&) { return G().group.DeepCopy(); }},
        {"GETHOTKEYS", [](Args&) { return G().hot.DeepCopy(); }},
        {"EWGRSET",
         [](Args& a) {
           SetTable(a[0], false);
           return Value();
         }},
        {"HKEYSET",
         [](Args& a) {
           SetTable(a[0], true);
           return Value();
         }},
        {"AEWGRDEL",
         [](Args&) {
           // Replaces the table without unbinding its keys, unlike EWGRSET.
           G().group = util::DictNew();
           return Value();
         }},
        {"AHKEYDEL",
         [](Args&) {
           G().hot = util::DictNew();
           return Value();
         }},
        {"EWGRCLEAR",
         [](Args&) {
           G().group = util::DictNew();
           G().hot = util::DictNew();
           return Value();
         }},
        {"HKKEYSET", [](Args&) { return lr::NoValue(HotKeysSet); }},
        {"EGKEYSET", [](Args&) { return lr::NoValue(GroupKeysSet); }},
        {"HKKEYUNSET", [](Args&) { return lr::NoValue(HotKeysUnset); }},
        {"EGKEYUNSET", [](Args&) { return lr::NoValue(GroupKeysUnset); }},
        {"GETFUNC", [](Args& a) { Value* e = EntryOf(G().hot, a[0]); return e ? *e : Value(); }},
        {"GETEWID", [](Args& a) { Value* e = EntryOf(G().group, a[0]); return e ? *e : Value(); }},
        {"GETLABELFUNC", [](Args& a) { return Element(a[0], G().hot, kActLabel); }},
        {"GETACTIONFUNC", [](Args& a) { return Element(a[0], G().hot, kActAction); }},
        {"GETCONDFUNC", [](Args& a) { return Element(a[0], G().hot, kActCondition); }},
        {"GETLABELEWID", [](Args& a) { return Element(a[0], G().group, kActLabel); }},
        {"GETACTIONEWID", [](Args& a) { return Element(a[0], G().group, kActAction); }},
        {"GETCONDEWID", [](Args& a) { return Element(a[0], G().group, kActCondition); }},
        {"GETELEM", [](Args& a) { return Element(a[0], a[1], lr::IntArg(a, 2, 0)); }},
        {"EVALCONDFUNC", [](Args& a) { return Value(EvalCond(a[0], G().hot)); }},
        {"EVALCONDEWID", [](Args& a) { return Value(EvalCond(a[0], G().group)); }},
        {"EVALCOND", [](Args& a) { return Value(EvalCond(a[0], a[1])); }},
        {"CONDRIGHT", [](Args& a) { return Value(CondRight(a[0], a[1])); }},
        {"RUN_ACTION", [](Args& a) { return RunAction(a[0]); }},
        {"OFF_MODI",
         [](Args& a) {
           OffModi(a[0], a[1]);
           return Value();
         }},
        // The runner and the keys.
        {"EWGRDO",
         [](Args& a) {
           EwgrDo(a[0], a[1].AsLogical());
           return Value();
         }},
        {"SET_T", [](Args&) { return lr::NoValue(SetT); }},
        {"UNSET_T", [](Args&) { return lr::NoValue(UnsetT); }},
        {"CONDRUNACT", CondRunAct},
        {"CONDHOTKEY", CondHotKey},
        {"EWGRMACTIONS", [](Args&) { return Value(EwgrMActions()); }},
        {"EWGRAKTY", [](Args&) { return EwgrAkty(); }},
        {"CHKSK",
         [](Args& a) {
           // Non-numeric list elements are ignored.
           std::vector<int> keys;
           if (const xb::Array* arr = a[0].AsArray())
             for (const Value& k : arr->items)
               if (k.IsNumber()) keys.push_back(IntOr(k, 0));
           return Value(Chksk(keys, lr::IntArg(a, 1, 0)));
         }},
        {"EWGRDESCRIPT",
         [](Args& a) {
           EwgrDescript(a[0]);
           return Value();
         }},
        {"FKEYDESC", [](Args& a) { return Value(FKeyDesc(a[0])); }},
        {"KEYCONV",
         [](Args& a) {
           std::string text = a[3].IsText() ? a[3].AsText() : std::string();
           bool done = a[0].IsNumber() && KeyConv(IntOr(a[0], 0), lr::IntArg(a, 1, 0), lr::IntArg(a, 2, 0), &text,
                                                  a[4].IsText() ? a[4].AsText() : std::string());
           // The by-reference text is written back only when the key fell in the range.
           if (done) a.Store(3, Value(text));
           return Value(done);
         }},
        // The return stack.
        {"INITACTPOWROT",
         [](Args& a) {
           int n = lr::IntArg(a, 0, 0);
           // Writes slot n directly; the depth is not changed.
           if (n >= 1 && n <= kReturnStackSize) G().slots[n] = NewSlot(a[1]);
           return Value();
         }},
        {"DELPOWROT",
         [](Args& a) {
           int n = lr::IntArg(a, 0, 0);
           // Frees slot n in place; the depth is not changed.
           if (n >= 1 && n <= kReturnStackSize) G().slots[n] = FreeSlot();
           return Value();
         }},
        {"SCANPOWROT", [](Args& a) { return Value(Scan(a[0])); }},
        {"NATOP",
         [](Args& a) {
           ToTop(lr::IntArg(a, 0, 0));
           return Value();
         }},
        {"ZABIJ_EWID",
         [](Args& a) {
           Remove(lr::IntArg(a, 0, 0));
           return Value();
         }},
        {"CLEARPOWROT", [](Args&) { return lr::NoValue(ClearStack); }},
        {"ISACTIV", [](Args& a) { return Value(Scan(a[0]) > 0); }},
        {"ISONTOP",
         [](Args& a) {
           // Outside a group, gives .F. without touching the slots.
           return Value(GroupRuns() && G().slots[G().depth].At(kImgKey)->ExactlyEquals(a[0]));
         }},
        {"SETIMAGE",
         [](Args& a) {
           Value* top = TopSlot();
           if (!top) return Value();
           // Returns the old top image. Only an array argument replaces it, as a deep copy; any
           // other argument just reads the image.
           Value old = *top;
           if (a[0].IsArray()) *top = a[0].DeepCopy();
           return old;
         }},
        // Images.
        {"ENDEWID", [](Args& a) { return Value(EndEwid(lr::IntArg(a, 0, 0), a[1].IsLogical() ? a[1].AsLogical() : true)); }},
        {"STARTGREWID", [](Args&) { return lr::NoValue(StartGrEwid); }},
        {"POZYCJA", [](Args&) { return lr::NoValue(Pozycja); }},
        {"F_PSETIMAGE", [](Args&) { return lr::NoValue(FPSetImage); }},
        {"F_NSETIMAGEEPILOG", [](Args&) { return lr::NoValue(FNSetImageEpilog); }},
        {"EWGREPILOG", [](Args&) { return lr::NoValue(EwgrEpilog); }},
        {"F_PGETIMAGE", FPGetImage},
        {"F_NGETIMAGE", [](Args&) { return Value(FNGetImage()); }},
        {"EWGRPROLOG", [](Args&) { return Value(GroupRuns() && FNGetImage()); }},
        {"F_POZYCJA", FPozycja},
        {"SS_AREA", [](Args&) { return SsArea(); }},
        {"SR_AREA",
         [](Args& a) {
           SrArea(a[0]);
           return Value();
         }},
    },
    true);

}  // namespace
}  // namespace qor
