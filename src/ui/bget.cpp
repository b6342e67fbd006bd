/*
 * Implements BGet, an input field that adds text selection, clipboard actions and a context menu
 * to the runtime's Get. It also holds the GetCargo helpers, which keep a field's help, prompt,
 * picker and control data in an 11-slot array at element 1 of its cargo. Selection lives in begin_
 * (the anchor) and end_ (the moving edge). CheckSelected starts a selection before a key, the
 * overridden cursor moves extend it, CheckUnSelected ends it once Shift is up, and Display paints
 * it. Send tries added class messages, then the cargo messages routed through kMessages to the
 * O_G* functions registered below, then its own selection messages, and finally the builtin ones.
 */
#include "ui/bget.h"

#include <algorithm>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/read.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {

using xb::Args;
using xb::Value;
using xb::con::Get;

namespace {

// The three context-menu labels are converted through Cp852 on first use and kept for the life of
// the process.
const std::string& CutText() {
  static const std::string s = xb::Cp852("Wytnij");
  return s;
}
const std::string& CopyText() {
  static const std::string s = xb::Cp852("Kopiuj");
  return s;
}
const std::string& PasteText() {
  static const std::string s = xb::Cp852("Wklej");
  return s;
}

// A public variable that is missing or not a number gives the default, so an unset DODMOUSEBTN
// yields K_LBUTTONDOWN.
int MouseVar(const char* name, int dflt) {
  Value* v = xb::FindVar(name);
  return v && v->IsNumber() ? static_cast<int>(v->AsNumber()) : dflt;
}

bool Has(const char* fn) { return xb::FindFunction(fn) != nullptr; }

}  // namespace

int MouseBtn() { return MouseVar("DODMOUSEBTN", xb::con::K_LBUTTONDOWN); }
int MouseBtnRev() { return MouseVar("DODMOUSEBTNREV", xb::con::K_RBUTTONDOWN); }
int MouseDbl() { return MouseVar("DODMOUSEDBL", xb::con::K_LDBLCLK); }
int MouseDblRev() { return MouseVar("DODMOUSEDBLREV", xb::con::K_RDBLCLK); }

// --- GetCargo --------------------------------------------------------------

Value* CargoSlotOf(Get& g, int slot) {
  // Answers null for a slot outside 1..11. It also answers null when the cargo is not an array
  // whose first item is an array of at least 11 items, so cargo of any other shape counts as none.
  if (slot < 1 || slot > kCargoSlots) return nullptr;
  xb::Array* outer = g.cargo().AsArray();
  if (!outer || outer->items.empty()) return nullptr;
  xb::Array* inner = outer->items[0].AsArray();
  if (!inner || static_cast<int>(inner->items.size()) < kCargoSlots) return nullptr;
  // Slots are 1-based: slot 4 (prompt) is items[3].
  return &inner->items[slot - 1];
}

Value CargoOf(Get& g, int slot) {
  Value* v = CargoSlotOf(g, slot);
  return v ? *v : Value();
}

namespace {

void MakeCargo(Get& g) {
  // An existing GetCargo is kept. Otherwise the whole cargo value is replaced, so any other cargo
  // the field carried is dropped.
  if (CargoSlotOf(g, 1)) return;
  Value inner = Value::NewArray(kCargoSlots);
  Value* s = inner.AsArray()->items.data();
  // Help name, help-checked, prompt and description get defaults; the other slots stay as NewArray
  // made them.
  s[kCargoHelpName - 1] = Value(g.name());
  s[kCargoHelpChk - 1] = Value(false);
  s[kCargoPrompt - 1] = Value("");
  s[kCargoDescript - 1] = Value("");
  g.cargo() = Value::FromItems({inner});
}

}  // namespace

void SetCargo(Get& g, int slot, Value v) {
  // MakeCargo first, so a slot set on a bare field is not lost; a slot number out of range is
  // silently ignored.
  MakeCargo(g);
  if (Value* s = CargoSlotOf(g, slot)) *s = std::move(v);
}

void PrepareCargo(Get& g, const Value& help_name, const Value& prompt, const Value& descript,
                  const Value& valid_key, const Value& value) {
  // The slot pointers are dereferenced unchecked, relying on MakeCargo having left an 11-slot
  // record. Help item is cleared and help-checked set false, so the next LookUpHelp looks up
  // again. Button, action, control value and base picture keep what they held.
  MakeCargo(g);
  *CargoSlotOf(g, kCargoHelpName) = help_name.IsText() ? help_name : Value(g.name());
  *CargoSlotOf(g, kCargoHelpItem) = Value();
  *CargoSlotOf(g, kCargoHelpChk) = Value(false);
  *CargoSlotOf(g, kCargoPrompt) = prompt.IsText() ? prompt : Value("");
  *CargoSlotOf(g, kCargoDescript) = descript.IsText() ? descript : Value("");
  *CargoSlotOf(g, kCargoValidKey) = valid_key;
  *CargoSlotOf(g, kCargoValue) = value;
}

int ButtonTypeOf(Get& g) {
  Value b = CargoOf(g, kCargoButton);
  // No cargo or a non-number button slot gives kPlainField (-1).
  return b.IsNumber() ? static_cast<int>(b.AsNumber()) : kPlainField;
}

int FieldWidth(Get& g) {
  Value v = g.VarGet();
  // A NIL variable gives 0; otherwise the width is the length of the value formatted with the
  // field's picture.
  if (v.IsNil()) return 0;
  return static_cast<int>(xb::con::FormatForDisplay(g.picture(), v).size());
}

Value FieldValue(Get& g) {
  // weak_from_this only yields the field when a shared_ptr owns it; a field not held that way
  // hands NIL to the blocks.
  std::shared_ptr<Get> self = g.weak_from_this().lock();
  return self ? Value(xb::ObjectRef(self)) : Value();
}

// --- Help -----------------------------------------------------------------

void LookUpHelp(Get& g, bool force) {
  // Help-checked marks the lookup as done, so it runs once per field until forced or until
  // PrepareCargo resets the flag.
  if (!force && CargoOf(g, kCargoHelpChk).AsLogical()) return;
  if (!Has("GETHELPITEM")) return;
  // A field made without a cargo gets the default one first: its help
  // name is then the field's name.
  MakeCargo(g);
  // The result is stored even when NIL, and help-checked is set, so a field without help is not
  // looked up again.
  Value item = xb::CallFunction("GETHELPITEM", {CargoOf(g, kCargoHelpName)});
  SetCargo(g, kCargoHelpItem, item);
  SetCargo(g, kCargoHelpChk, Value(true));
}

void ShowHintLine(Get& g) {
  if (Has("DISPHELPLINE")) xb::CallFunction("DISPHELPLINE", {CargoOf(g, kCargoHelpItem)});
}

void ClearHintLine() {
  if (Has("DISPHELPLINE")) xb::CallFunction("DISPHELPLINE", {});
}

bool ShowHelpText(Get& g) {
  LookUpHelp(g);
  Value item = CargoOf(g, kCargoHelpItem);
  // The help item's second element must be a positive number; otherwise, or without DISPHELPTEXT,
  // nothing is shown and the answer is false.
  const Value* rec = item.At(2);
  if (!rec || rec->AsNumber() <= 0 || !Has("DISPHELPTEXT")) return false;
  // A text whose first line is empty shows nothing: the key is then the field's.
  return xb::CallFunction("DISPHELPTEXT", {item}).AsLogical();
}

void EditHelp(Get& g) {
  // After editing, the lookup is forced so the hint line shows the edited item rather than the
  // stored one.
  if (Has("EDITHELP")) xb::CallFunction("EDITHELP", {CargoOf(g, kCargoHelpName)});
  LookUpHelp(g, true);
  ShowHintLine(g);
}

// --- Value pickers ----------------------------------------------------------

void PutValue(Get& g) {
  // Without a block in the value slot nothing happens, not even a reset.
  Value block = CargoOf(g, kCargoValue);
  if (!block.IsBlock()) return;
  // The block gets the field and false, which tells it this is not the default form; PutDefault
  // passes true.
  xb::EvalBlock(block, {FieldValue(g), Value(false)});
  g.Reset();
}

void PutDefault(Get& g) {
  Value block = CargoOf(g, kCargoValue);
  // Without a block, Undo takes the place of the picker; the field is reset in both cases.
  if (block.IsBlock()) xb::EvalBlock(block, {FieldValue(g), Value(true)});
  else g.Undo();
  g.Reset();
}

// --- BGet -----------------------------------------------------------------

bool BGet::SelectedSpan(int* first, int* last) const {
  // Only a focused field has a span. If begin_=3 and end_=6, chars 3..5 are selected; if begin_=6
  // and end_=2, chars 3..6. The span is clamped to 1..buffer length, and an empty span answers
  // false.
  if (!IsSelected() || !has_focus()) return false;
  int a, b;
  if (end_ >= begin_) {
    a = begin_;
    b = end_ - 1;
  } else {
    a = end_ + 1;
    b = begin_;
  }
  int len = static_cast<int>(buffer().size());
  a = std::max(a, 1);
  b = std::min(b, len);
  if (a > b) return false;
  *first = a;
  *last = b;
  return true;
}

std::string BGet::SelectedText() const {
  int a, b;
  if (!SelectedSpan(&a, &b)) return {};
  return buffer().substr(a - 1, b - a + 1);
}

void BGet::Display() {
  // The base draws the whole field first. Only selected chars inside the visible window [first,
  // first+width) are repainted in color 2. The cursor is saved and restored so the overlay does
  // not move it.
  Get::Display();
  int a, b;
  if (!SelectedSpan(&a, &b)) return;
  int first = DisplayOffset();
  int width = DisplayWidth();
  int r = xb::con::Row(), c = xb::con::Col();
  for (int p = std::max(a, first); p <= b && p < first + width; ++p)
    xb::con::WriteAt(row(), col() + p - first, buffer().substr(p - 1, 1), ColorAttr(2));
  xb::con::SetPos(r, c);
}

void BGet::Right() {
  // While past the edge with end_ below 1 (after Home), Right only grows end_ and the cursor stays
  // put. Otherwise end_ follows the cursor, one further when past the edge, and only while it has
  // not passed the mask's length.
  bool was_past = past_edge();
  if (IsSelected() && was_past && end_ < 1) {
    ++end_;
  } else {
    Get::Right();
    if (IsSelected() && end_ <= mask().Length()) end_ = pos() + (past_edge() ? 1 : 0);
  }
  if (mouse_select_ || IsSelected()) Display();
}

void BGet::Left() {
  bool was_past = past_edge();
  // Mirror of Right: past the edge with end_ beyond the mask's length, only end_ shrinks.
  if (IsSelected() && was_past && end_ > mask().Length()) {
    --end_;
  } else {
    Get::Left();
    if (IsSelected() && end_ >= 1) end_ = pos() - (past_edge() ? 1 : 0);
  }
  if (mouse_select_ || IsSelected()) Display();
}

void BGet::Home() {
  Get::Home();
  // Marking past the edge sends a following Right or Left through its end_-only branch. With
  // begin_=5 and Home to pos 1, end_ becomes 0 and the span is 1..5.
  set_past_edge(true);
  if (IsSelected()) {
    end_ = pos() - 1;
    Display();
  }
}

void BGet::End() {
  Get::End();
  set_past_edge(true);
  if (IsSelected()) {
    // With begin_=2 and End at pos 10, end_ becomes 11 and the span reaches the last char: 2..10.
    end_ = pos() + 1;
    Display();
  }
}

void BGet::Delete() {
  int a, b;
  // With a non-empty selection, Delete removes the whole selection instead of one char.
  if (SelectedSpan(&a, &b)) ClipboardDel();
  else Get::Delete();
}

void BGet::KillFocus() {
  // Leaving the field drops the selection, so a refocused field starts without one; select_buffer_
  // is kept, unlike EndSelection.
  is_select_ = mouse_select_ = false;
  begin_ = 0;
  end_ = -1;
  Get::KillFocus();
}

void BGet::CheckSelected(int key) {
  bool selecting;
  int toward = 0;
  // A drag moves the cursor one step toward the mouse. With col 10, pos 4 and offset 1, the cursor
  // is at screen column 13, so a mouse at 15 steps Right.
  if (key == xb::con::K_MMLEFTDOWN) {
    mouse_select_ = true;
    selecting = true;
    int cursor_col = col() + pos() - DisplayOffset();
    int mc = xb::con::MCol();
    toward = mc > cursor_col ? 1 : mc < cursor_col ? -1 : 0;
  } else {
    // GetKeyState is negative while the key is down.
    selecting = xb::con::GetKeyState(xb::con::VK_SHIFT) < 0;
  }
  if (!selecting || !has_focus()) return;
  // Without an anchor, the anchor is set at the cursor with end_ equal to it; IsSelected is then
  // true, but the span is empty (a > b) until the cursor moves.
  if (begin_ <= 0) begin_ = end_ = pos();
  is_select_ = true;
  if (toward > 0) Right();
  else if (toward < 0) Left();
}

void BGet::EndSelection() {
  select_buffer_.clear();
  begin_ = 0;
  end_ = -1;
  is_select_ = mouse_select_ = false;
}

void BGet::CheckUnSelected() {
  // While Shift is held the selection stays and is only repainted.
  if (xb::con::GetKeyState(xb::con::VK_SHIFT) < 0) {
    Display();
    return;
  }
  if (!IsSelected() && !is_select_) return;
  EndSelection();
  Display();
}

void BGet::ClipboardDel() {
  int a, b;
  if (!SelectedSpan(&a, &b)) return;
  // Only editable positions are counted, because each Get::Delete at a removes one editable char
  // and mask literals stay. A span 2..6 with a literal at 4 takes 4 deletes.
  int count = 0;
  for (int p = a; p <= b; ++p)
    if (mask().Editable(p)) ++count;
  // The selection ends before deleting, and Get::Delete is called directly so BGet::Delete does
  // not take the selection path again.
  EndSelection();
  SetPos(a);
  for (int i = 0; i < count; ++i) Get::Delete();
  SetPos(a);
  Display();
}

void BGet::ClipboardCut() {
  // Copy must come first, since ClipboardDel ends the selection it reads.
  ClipboardCopy();
  ClipboardDel();
}

bool BGet::ClipboardCopy() {
  // The clipboard is written only when the select flag and a span are both there; the answer is
  // true either way.
  if (is_select_ && IsSelected()) xb::con::SetClipboard(SelectedText());
  return true;
}

void BGet::ContextMenu() {
  bool selected = IsSelected();
  // The menu appears only when there is a selection or clipboard text, and only when MYALERT
  // exists.
  bool clip = !xb::con::Clipboard().empty();
  if (!selected && !clip) return;
  if (!Has("MYALERT")) return;
  // Each item pairs a label with an enabled flag: cut and copy need a selection, paste needs
  // clipboard text.
  Value items = Value::FromItems({Value::FromItems({Value(CutText()), Value(selected)}),
                                  Value::FromItems({Value(CopyText()), Value(selected)}),
                                  Value::FromItems({Value(PasteText()), Value(clip)})});
  // The menu opens one row below the mouse at its column. Answers 1..3 pick cut, copy or paste;
  // any other answer does nothing.
  Value r = xb::CallFunction("MYALERT", {Value(""), items, Value(), Value(), Value(1), Value(),
                                         Value(xb::con::MRow() + 1), Value(xb::con::MCol()),
                                         Value(), Value(), Value(), Value(false)});
  switch (static_cast<int>(r.AsNumber())) {
    case 1: ClipboardCut(); break;
    case 2: ClipboardCopy(); break;
    case 3: PasteClipboard(); break;
    default: break;
  }
}

namespace {
bool SendCargoMessage(BGet& g, std::string_view message, Args& args, Value* result);
}  // namespace

Value BGet::Send(std::string_view message, Args& args) {
  Value r;
  // Added class messages are tried first, so they take precedence over every message below.
  if (SendAdded(message, args, &r)) return r;
  // The cargo messages answer also before GETSYSPREPARE has added them.
  if (SendCargoMessage(*this, message, args, &r)) return r;
  // The setters take their new value from this first argument and answer the value they stored.
  const Value& a0 = args[0];
  if (message == "ISSELECTED") return Value(IsSelected());
  if (message == "CHECKSELECTED") {
    CheckSelected(static_cast<int>(a0.AsNumber()));
    return Value();
  }
  if (message == "CHECKUNSELECTED") {
    CheckUnSelected();
    return Value();
  }
  if (message == "CLIPBOARDDEL") {
    ClipboardDel();
    return Value();
  }
  if (message == "CLIPBOARDCUT") {
    ClipboardCut();
    return Value();
  }
  if (message == "CLIPBOARDCOPY") return Value(ClipboardCopy());
  if (message == "CONTEXTMENU") {
    ContextMenu();
    return Value();
  }
  if (message == "LISSELECT") return Value(is_select_);
  if (message == "LMOUSESELECT") return Value(mouse_select_);
  if (message == "CSELECTBUFFER") return Value(select_buffer_);
  if (message == "NBEGINSELECT") return Value(begin_);
  if (message == "NENDSELECT") return Value(end_);
  if (message == "AOPTIONSCMENU") return options_cmenu_;
  if (message == "_LISSELECT") return Value(is_select_ = a0.AsLogical());
  if (message == "_LMOUSESELECT") return Value(mouse_select_ = a0.AsLogical());
  if (message == "_CSELECTBUFFER") return Value(select_buffer_ = a0.AsText());
  if (message == "_NBEGINSELECT") return Value(begin_ = static_cast<int>(a0.AsNumber()));
  if (message == "_NENDSELECT") return Value(end_ = static_cast<int>(a0.AsNumber()));
  if (message == "_AOPTIONSCMENU") return options_cmenu_ = a0;
  return SendBuiltin(message, args);
}

// --- Paste ------------------------------------------------------------------

void PasteClipboard() {
  // Only printable bytes go in: a CR, Tab or Esc on the clipboard would
  // otherwise move through or accept the form as if typed.
  for (unsigned char c : xb::con::Clipboard())
    if (c >= 32 && c != 127) xb::con::KeyPut(c);
}

// --- Functions by name --------------------------------------------------------

namespace {

// Null when the argument is not a field object, which every function below checks.
Get* FieldArg(Args& a, size_t i = 0) { return xb::con::AsGet(a[i]); }

Value GetNewFn(Args& a) {
  // A missing row or column falls back to the current cursor position.
  int row = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : xb::con::Row();
  int col = a[1].IsNumber() ? static_cast<int>(a[1].AsNumber()) : xb::con::Col();
  auto g = std::make_shared<BGet>(row, col, a[2], a[3].AsText(), a[4].AsText(), a[5].AsText());
  return Value(xb::ObjectRef(g));
}

Value GetCargoPrepareFn(Args& a) {
  Get* g = FieldArg(a);
  // The field argument is returned unchanged in both cases.
  if (!g) return a[0];
  PrepareCargo(*g, a[1], a[2], a[3], a[4], a[5]);
  return a[0];
}

// A slot message: reads the slot; with an argument assigns it.
xb::NativeFunction SlotMessage(int slot) {
  // A second argument assigns, even when it is NIL. O_GPROMPT(g) reads slot 4, while O_GPROMPT(g,
  // "x") sets slot 4 and answers "x".
  return [slot](Args& a) -> Value {
    Get* g = FieldArg(a);
    if (!g) return Value();
    if (a.Count() > 1) {
      SetCargo(*g, slot, a[1]);
      return a[1];
    }
    return CargoOf(*g, slot);
  };
}

Value DispLineFn(Args& a) {
  Get* g = FieldArg(a);
  if (!g) return Value();
  // The lookup is skipped while a key is waiting, so typing ahead does not wait on GETHELPITEM;
  // the hint line shows the stored item either way.
  if (xb::con::NextKey(xb::con::INKEY_ALL) == 0) LookUpHelp(*g);
  ShowHintLine(*g);
  return Value();
}

Value DispTextFn(Args& a) {
  Get* g = FieldArg(a);
  // A non-field argument answers false.
  return Value(g ? ShowHelpText(*g) : false);
}

Value EditFn(Args& a) {
  if (Get* g = FieldArg(a)) EditHelp(*g);
  return Value();
}

Value WidthFn(Args& a) {
  Get* g = FieldArg(a);
  return Value(g ? FieldWidth(*g) : 0);
}

Value PutValueFn(Args& a) {
  if (Get* g = FieldArg(a)) PutValue(*g);
  return a[0];
}

Value PutDefaultFn(Args& a) {
  if (Get* g = FieldArg(a)) PutDefault(*g);
  return a[0];
}

struct MessageFn {
  const char* message;
  const char* function;
};
// Maps each cargo message to the registered function that answers it; the slot messages also take
// a leading "_" as their setter form.
constexpr MessageFn kMessages[] = {
    {"HELPDISPLINE", "O_GDISPLINE"}, {"HELPDISPTXT", "O_GDISPTEXT"}, {"HELPEDIT", "O_GEDIT"},
    {"WIDTH", "O_GWIDTH"},           {"PUTVALUE", "O_GPUTVALUE"},    {"PUTDEFAULT", "O_GPUTDEFAULT"},
    {"PROMPT", "O_GPROMPT"},         {"DESCRIPT", "O_GDESCRIPT"},    {"BUTTON", "O_GBUTTON"},
    {"HELPNAME", "O_GHLPNAME"},      {"HELPITEM", "O_GHLPITEM"},     {"HELPCHK", "O_GHLPCHK"},
    {"BVALIDKEY", "O_GBVALIDKEY"},   {"VALUE", "O_GBVALUE"},         {"ACTION", "O_GBACTION"},
};

bool SendCargoMessage(BGet& g, std::string_view message, Args& args, Value* result) {
  // "_PROMPT" becomes "PROMPT", so getter and setter reach the same function, which tells them
  // apart by argument count.
  std::string_view name = !message.empty() && message[0] == '_' ? message.substr(1) : message;
  for (const MessageFn& m : kMessages) {
    if (name != m.message) continue;
    // The action messages have no "_" form; "_WIDTH" and its kind fall through to the rest of
    // Send.
    if (name != message && (name == "HELPDISPLINE" || name == "HELPDISPTXT" || name == "HELPEDIT" ||
                            name == "WIDTH" || name == "PUTVALUE" || name == "PUTDEFAULT"))
      return false;
    // The block runs with the field as self, so the function gets it as its first argument, as
    // FieldArg expects.
    Value self = FieldValue(g);
    *result = xb::con::CallWithSelf(Value(xb::MakeNativeBlock([fn = m.function](Args& a) {
                                      return xb::CallFunction(fn, a);
                                    })),
                                    self, args);
    return true;
  }
  return false;
}

Value GetSysPrepareFn(Args&) {
  GetSysPrepare();
  return Value();
}

// Registered as system functions when the program starts; GETNEW here is what makes every field a
// BGet.
const xb::FunctionRegistrar kRegistrar(
    {
        {"GETNEW", GetNewFn},
        {"GETCARGOPREPARE", GetCargoPrepareFn},
        {"GETSYSPREPARE", GetSysPrepareFn},
        {"O_GDISPLINE", DispLineFn},
        {"O_GDISPTEXT", DispTextFn},
        {"O_GEDIT", EditFn},
        {"O_GWIDTH", WidthFn},
        {"O_GPUTVALUE", PutValueFn},
        {"O_GPUTDEFAULT", PutDefaultFn},
        {"O_GPROMPT", SlotMessage(kCargoPrompt)},
        {"O_GDESCRIPT", SlotMessage(kCargoDescript)},
        {"O_GBUTTON", SlotMessage(kCargoButton)},
        {"O_GHLPNAME", SlotMessage(kCargoHelpName)},
        {"O_GHLPITEM", SlotMessage(kCargoHelpItem)},
        {"O_GHLPCHK", SlotMessage(kCargoHelpChk)},
        {"O_GBVALIDKEY", SlotMessage(kCargoValidKey)},
        {"O_GBVALUE", SlotMessage(kCargoValue)},
        {"O_GBACTION", SlotMessage(kCargoAction)},
    },
    /*system=*/true);

}  // namespace

void GetSysPrepare() {
  // The static flag makes every call after the first do nothing.
  static bool done = false;
  if (done) return;
  done = true;
  for (const MessageFn& m : kMessages) {
    std::string fn = m.function;
    // Each block keeps its own copy of the function name and calls it by name at run time.
    xb::con::AddClassMessage("GET", m.message, Value(xb::MakeNativeBlock([fn](Args& a) {
                               return xb::CallFunction(fn, a);
                             })));
  }
}

}  // namespace qor
