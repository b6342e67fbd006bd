// Controls: push, OK and Cancel buttons, check boxes, drop-down lists, radio
// buttons, combo boxes and display items. Each is a BGet whose value block
// answers its caption and whose reader is BUTTONREADER; the READ engine
// calls that reader instead of its own for them.
#include <algorithm>

#include "console/achoice.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/ctl_button.h"
#include "ui/bget.h"
#include "ui/read.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"

namespace qor {

using xb::Args;
using xb::Value;
using xb::con::Get;
using namespace xb::con;

namespace {

// Built once on first use.
const std::string& UnknownCaption() {
  static const std::string s = "[UNKNOWN]";
  return s;
}

// The value is captured in the block, which returns it whatever arguments it is given.
Value ConstBlock(Value v) {
  return Value(xb::MakeNativeBlock([v](Args&) { return v; }));
}

// These are the kinds whose activation and exit keys are handled in ButtonReader's first group_a
// branch.
bool IsChoiceKind(int kind) {
  return kind == kCheckBox || kind == kDropDownList || kind == kRadioButton || kind == kComboBox;
}

// Runs the control's action with the field.
void RunAction(Get& g) {
  Value action = CargoOf(g, kCargoAction);
  if (action.IsBlock()) xb::EvalBlock(action, {FieldValue(g)});
}

// The key is stuffed into an emptied buffer and read back at once. It therefore becomes the last
// key read, and does not wait in the buffer.
void PutBackKey(int key) {
  ClearKeyboard();
  KeyPut(key);
  Inkey();
}

// A missing or non-number argument gives the default.
int IntArg(Args& a, size_t i, int dflt = 0) {
  return a[i].IsNumber() ? static_cast<int>(a[i].AsNumber()) : dflt;
}

}  // namespace

// --- BUTTONNEW ---------------------------------------------------------------

Value ButtonNew(const Value& caption, const Value& action, const Value& help_name, int row, int col,
                int kind, const Value& when, const Value& valid, const Value& value,
                const Value& color, const Value& picture) {
  // A caption block is used as it is. Text is shown in brackets, so "OK" becomes "[OK]", and
  // anything else shows "[UNKNOWN]".
  Value caption_block = caption.IsBlock() ? caption
                        : caption.IsText() ? ConstBlock(Value("[" + caption.AsText() + "]"))
                                           : ConstBlock(Value(UnknownCaption()));
  GetRef g = NewGet(row, col, caption_block, "");
  // When NewGet fails, NIL comes back.
  if (!g) return Value();
  PrepareCargo(*g, help_name, Value(), Value(), Value(), Value());
  SetCargo(*g, kCargoButton, Value(kind));
  SetCargo(*g, kCargoAction, action.IsBlock() ? action : ConstBlock(Value()));
  SetCargo(*g, kCargoCtlValue, value);
  // Without a WHEN block, a display item's pre-validation answers false and the other kinds answer
  // true.
  g->pre_block() = when.IsBlock() ? when : ConstBlock(Value(kind != kDisplayItem));
  g->post_block() = valid.IsBlock() ? valid : ConstBlock(Value(true));
  if (kind == kDisplayItem) g->SetColorSpec(color.IsText() ? color.AsText() : "N/N");
  // The reader is a block, so it can be called by name with the Get as its only argument.
  g->reader() = Value(xb::MakeNativeBlock([](Args& a) {
    if (Get* f = AsGet(a[0])) ButtonReader(*f);
    return Value();
  }));
  // For a combo box, the picture is also kept in cargo as its base picture.
  if (kind == kComboBox && picture.IsText()) {
    g->SetPicture(picture.AsText());
    SetCargo(*g, kCargoBasePicture, picture);
  }
  return Value(xb::ObjectRef(g));
}

// --- BUTTONREADER --------------------------------------------------------------

void ButtonReader(Get& g) {
  // A refused WHEN returns before the focus is taken.
  if (!GetPreValidate(g)) return;
  g.SetFocus();
  // Help is looked up only when no key is waiting.
  if (NextKey(INKEY_ALL) == 0) LookUpHelp(g);
  ShowHintLine(g);
  const int kind = ButtonTypeOf(g);
  bool valid_ran = false;
  int combo_refusals = 0;
  // With no VALID block the answer is true. The argument is passed through to the block.
  auto run_valid = [&](bool all) {
    valid_ran = true;
    return !g.post_block().IsBlock() || RunGuarded(g.post_block(), g, Value(all)).AsLogical();
  };
  while (g.exit_state() == GE_NOEXIT) {
    valid_ran = false;
    // Other kinds reset their buffer on every pass. A combo box keeps its edit buffer, and its
    // cursor shape follows the insert setting.
    if (kind != kComboBox) g.Reset();
    else SetCursor(xb::GetSetting(xb::_SET_INSERT).AsLogical() ? 2 : 1);
    g.Display();
    // The cursor stands on the control that has the focus (also after an
    // action that drew elsewhere).
    if (kind != kComboBox) {
      SetPos(g.row(), g.col() + 1);
      SetCursor(SC_NORMAL);
    }
    int key = InkeyEvent(0.0, INKEY_ALL).key;
    bool ctrl = false;
    bool lists = kind == kDropDownList || kind == kComboBox;
    // Tab and Shift+Tab move between the controls whatever a form bound to
    // Tab for its fields' pickers (a list control opens with Tab).
    Value setkey = !lists && (key == K_TAB || key == K_SH_TAB) ? Value() : ChkSetKey(key, &ctrl);
    bool on_this = IsMouseKey(key) && MouseInBtn(g);
    // Space or a click on this control activates it, except on a combo box. A list control also
    // opens with Tab or with MouseBtnRev() on it.
    bool activate = (kind != kComboBox && (key == K_SPACE || ((key == MouseBtn() || key == MouseBtnRev()) && on_this))) ||
                    (lists && (key == K_TAB || (key == MouseBtnRev() && on_this)));
    bool group_a = activate || key == K_ENTER || key == K_PGUP || key == K_PGDN;
    int other = 0;
    if (setkey.IsBlock()) {
      GetDoSetKey(setkey, g);
    } else if (key == MouseBtn() && !on_this && (other = MouseInOtherBtn(g)) != 0) {
      g.set_exit_state(GE_ENTER);
      SetNextPos(other);
    } else if (key == K_F1 && ShowHelpText(g)) {
    } else if (key == K_SH_F1) {
      EditHelp(g);
    } else if (key == K_ESC || key == 0 || key == MouseDblRev()) {
      if (xb::GetSetting(xb::_SET_ESCAPE).AsLogical()) {
        g.set_exit_state(GE_ESCAPE);
        if (key == MouseDblRev()) PutBackKey(K_ESC);
      }
    } else if (group_a && IsChoiceKind(kind)) {
      // The exit state is cleared before the action runs, so an action may set it, as OK and
      // Cancel do. VALID then runs with false, except for a combo box or after an escape.
      if (activate) {
        g.set_exit_state(GE_NOEXIT);
        RunAction(g);
        if (kind != kComboBox && g.exit_state() != GE_ESCAPE) run_valid(false);
      } else {
        // Enter gives GE_ENTER, and PgUp or PgDn give GE_WRITE. A combo box's action acts as a
        // check here: a false result keeps the focus.
        g.set_exit_state(key == K_ENTER ? GE_ENTER : GE_WRITE);
        if (kind == kComboBox) {
          Value action = CargoOf(g, kCargoAction);
          if (action.IsBlock() && !xb::EvalBlock(action, {FieldValue(g)}).AsLogical())
            g.set_exit_state(GE_NOEXIT);
        }
      }
    } else if (group_a && kind == kCancelButton) {
      g.set_exit_state(GE_ESCAPE);
      PutBackKey(K_ESC);
    } else if (group_a && kind == kOkButton) {
      g.set_exit_state(GE_WRITE);
      PutBackKey(K_PGDN);
    } else if (group_a) {
      g.set_exit_state(GE_NOEXIT);
      RunAction(g);
    } else if (key == MouseDbl()) {
      g.set_exit_state(GE_WRITE);
      PutBackKey(K_PGDN);
    } else if (key == K_UP || key == K_SH_TAB || (key == K_LEFT && kind != kComboBox)) {
      g.set_exit_state(GE_UP);
    } else if (key == K_DOWN || key == K_TAB || (key == K_RIGHT && kind != kComboBox)) {
      g.set_exit_state(GE_DOWN);
    } else if (key == K_CTRL_HOME) {
      g.set_exit_state(GE_TOP);
    } else if (key == K_CTRL_END) {
      g.set_exit_state(GE_BOTTOM);
    } else if (kind == kComboBox) {
      CbApplyKey(g, key);
    } else if (!IsMouseKey(key)) {
      Tone(100, 1);
    }
    // Leaving a combo box upwards or downwards is also checked by its action.
    if (kind == kComboBox && (key == K_UP || key == K_SH_TAB || key == K_DOWN) &&
        g.exit_state() != GE_NOEXIT) {
      Value action = CargoOf(g, kCargoAction);
      if (action.IsBlock() && !xb::EvalBlock(action, {FieldValue(g)}).AsLogical())
        g.set_exit_state(GE_NOEXIT);
    }
    // A combo box's VALID runs when it is left. The first refusal keeps the focus; a second
    // refusal lets it go. For example, two invalid Enters leave on the second.
    if (kind == kComboBox && g.exit_state() != GE_NOEXIT && g.exit_state() != GE_ESCAPE && !valid_ran) {
      bool ok = run_valid(g.exit_state() == GE_WRITE);
      if (!ok && combo_refusals++ == 0) g.set_exit_state(GE_NOEXIT);
    }
  }
  // valid_ran is reset on every pass. VALID therefore runs here with true whenever the last pass
  // did not run it and did not escape, for example when leaving with Enter or Tab.
  if (!valid_ran && g.exit_state() != GE_ESCAPE && g.post_block().IsBlock())
    RunGuarded(g.post_block(), g, Value(true));
  ClearHintLine();
  g.KillFocus();
}

// --- Drop-down lists over arrays --------------------------------------------------

namespace {

// The list is an array: item 1 holds the labels, item 2 the values and item 3 the default
// position.
struct Choices {
  const xb::Array* labels = nullptr;
  const xb::Array* values = nullptr;
  Value def;
  // Only pairs present in both arrays count.
  size_t Count() const {
    return labels && values ? std::min(labels->items.size(), values->items.size()) : 0;
  }
  // The width is the longest label in bytes.
  int Width() const {
    size_t w = 0;
    if (labels)
      for (const Value& l : labels->items) w = std::max(w, l.AsText().size());
    return static_cast<int>(w);
  }
};

Choices ChoicesOf(const Value& dd) {
  Choices c;
  if (const Value* l = dd.At(1)) c.labels = l->AsArray();
  if (const Value* v = dd.At(2)) c.values = v->AsArray();
  if (const Value* d = dd.At(3)) c.def = *d;
  return c;
}

// Texts must be byte-equal, so "A" does not match "A ". Values of different types never match.
bool SameValue(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.IsText()) return a.AsText() == b.AsText();
  return a.ExactlyEquals(b);
}

// Position 0 shows as question marks of the list's width. Any other label is padded or cut to that
// width.
std::string PadLabel(const Choices& c, int pos) {
  int w = c.Width();
  if (pos <= 0) return std::string(w, '?');
  std::string s = c.labels->items[pos - 1].AsText();
  s.resize(w, ' ');
  return s;
}

// The drop-down windows open now (at most the one of the field being read).
std::vector<std::pair<int, int>>& DropStack() {
  thread_local std::vector<std::pair<int, int>> s;  // window handle, last key before (each context its own)
  return s;
}

}  // namespace

// Gives the first matching position, counted from 1, or 0 when no value matches.
int DdarPosition(const Value& value, const Value& dd) {
  Choices c = ChoicesOf(dd);
  for (size_t i = 0; i < c.Count(); ++i)
    if (SameValue(c.values->items[i], value)) return static_cast<int>(i) + 1;
  return 0;
}

std::string DdarDisplay(const Value& dd, const Value& var_block) {
  Choices c = ChoicesOf(dd);
  Value v = var_block.IsBlock() ? xb::EvalBlock(var_block) : Value();
  int pos = DdarPosition(v, dd);
  // When the variable holds none of the values, a numeric default within range is written into it.
  // For example, values {10, 20, 30}, a variable holding 99 and default 2 set the variable to 20.
  if (pos == 0 && c.def.IsNumber()) {
    int d = static_cast<int>(c.def.AsNumber());
    if (d >= 1 && static_cast<size_t>(d) <= c.Count()) {
      xb::EvalBlock(var_block, {c.values->items[d - 1]});
      pos = d;
    }
  }
  return "[" + PadLabel(c, pos) + "]v";
}

void DdarProlog(int row, int col, int last_row, int last_col, const Value& color) {
  Value ck = xb::FindVar("C_K") ? *xb::FindVar("C_K") : Value();
  // The colour is taken from the argument, else from the variable C_K, else the standard attribute
  // is used.
  std::string colour = color.IsText() ? color.AsText() : ck.IsText() ? ck.AsText() : std::string();
  WindowSpec spec;
  spec.row = row;
  spec.col = col;
  // The sizes are last row and column, so the window is one larger than each.
  spec.rows = last_row + 1;
  spec.cols = last_col + 1;
  spec.title = "Win Vexa";
  spec.attr = colour.empty() ? StandardAttr() : AttrOfColourString(colour);
  // The last key is read before OpenWindow and kept with the handle.
  int last_key = LastKey();
  int h = OpenWindow(spec);
  SetWindowCargo(Value("ID_W_DLG"));
  DropStack().emplace_back(h, last_key);
}

void DdarEpilog() {
  // Without an open drop-down window this does nothing.
  if (DropStack().empty()) return;
  auto [h, last_key] = DropStack().back();
  DropStack().pop_back();
  int before = LastKey();
  CloseWindow(h);
  // Closing the window must not change the last key seen by READ.
  if (LastKey() != before) SetLastKey(before);
  (void)last_key;
}

void DdarEdit(Get& g, const Value& dd, const Value& var_block) {
  // The field is marked changed even when the list is empty or nothing is chosen.
  g.set_changed(true);
  Choices c = ChoicesOf(dd);
  if (c.Count() == 0) {
    Tone(100, 1);
    return;
  }
  // At most 10 rows are visible. The list opens below the field unless it would pass MaxRow, in
  // which case it opens above. For example, row 20 with 10 items and MaxRow 24 opens at row 8.
  int n = static_cast<int>(std::min<size_t>(10, c.Count()));
  int w = c.Width();
  int row = g.row() + 1;
  if (g.row() + n + 2 > MaxRow()) row = g.row() - n - 2;
  DdarProlog(row, g.col(), n + 2, w + 2, Value());
  Value items = Value::NewArray();
  for (size_t i = 0; i < c.Count(); ++i) items.AsArray()->items.push_back(c.labels->items[i]);
  int start = DdarPosition(var_block.IsBlock() ? xb::EvalBlock(var_block) : Value(), dd);
  // The cursor starts on the current value, or on the first item when the variable holds no listed
  // value.
  int choice = AChoice(1, 1, n + 2, w + 2, items, Value(true), Value(), std::max(start, 1), -1);
  DdarEpilog();
  // Esc returns 0 and leaves the variable unchanged.
  if (choice > 0) {
    Value v = c.values->items[choice - 1];
    if (var_block.IsBlock()) xb::EvalBlock(var_block, {v});
    SetCargo(g, kCargoCtlValue, v);
  }
}

// --- Functions by name --------------------------------------------------------------

namespace {

Value ButtonNewFn(Args& a) {
  return ButtonNew(a[0], a[1], a[2], IntArg(a, 3), IntArg(a, 4), IntArg(a, 5, kPushButton), a[6],
                   a[7], a[8], a[9], a[10]);
}

// OK and Cancel: the action sets the exit state of the field it is given
// (the control, or the field being left) and then runs the caller's action.
Value ExitButton(Args& a, const char* caption, int kind, int exit_state) {
  // The user's block is captured and runs after the exit state is set, with the same argument.
  Value user = a[0];
  Value action(xb::MakeNativeBlock([user, exit_state](Args& x) {
    if (Get* f = AsGet(x[0])) f->set_exit_state(exit_state);
    if (user.IsBlock()) xb::EvalBlock(user, {x[0]});
    return Value();
  }));
  return ButtonNew(Value(xb::Cp852(caption)), action, a[1], IntArg(a, 2), IntArg(a, 3), kind, a[4],
                   Value(), Value(), Value(), Value());
}

Value ButtonReaderFn(Args& a) {
  if (Get* g = AsGet(a[0])) ButtonReader(*g);
  return Value();
}

Value DdarNewFn(Args& a) {
  // The new list has empty labels and values, with the argument as its default.
  return Value::FromItems({Value::NewArray(), Value::NewArray(), a[0]});
}

Value DdarAddFn(Args& a) {
  const Value& dd = a[0];
  // A list without both arrays is returned unchanged.
  if (dd.At(1) && dd.At(2) && dd.At(1)->IsArray() && dd.At(2)->IsArray()) {
    dd.At(1)->AsArray()->items.push_back(a[1]);
    dd.At(2)->AsArray()->items.push_back(a[2]);
  }
  return dd;
}

Value DdarDefaultFn(Args& a) {
  if (a[0].IsArray()) {
    // The list is grown to three items so the default has its place.
    if (a[0].Len() < 3) a[0].AsArray()->items.resize(3);
    *a[0].At(3) = a[1];
  }
  return a[0];
}

Value DdarDescFn(Args& a) {
  Choices c = ChoicesOf(a[0]);
  // The label is padded with one blank before and two after. An unknown value shows as question
  // marks.
  return Value(" " + PadLabel(c, DdarPosition(a[1], a[0])) + "  ");
}

Value DdarEditFn(Args& a) {
  if (Get* g = AsGet(a[0])) DdarEdit(*g, a[1], a[2]);
  return Value();
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"BUTTONNEW", ButtonNewFn},
        {"BUTTONOK", [](Args& a) { return ExitButton(a, "OK", kOkButton, GE_WRITE); }},
        {"BUTTONCANCEL", [](Args& a) { return ExitButton(a, "Przerwij", kCancelButton, GE_ESCAPE); }},
        {"BUTTONREADER", ButtonReaderFn},
        {"BUTTONINIT", [](Args&) { return Value(); }},
        {"DDARNEW", DdarNewFn},
        {"DDARADD", DdarAddFn},
        {"DDARDEFAULT", DdarDefaultFn},
        {"DDARDISPLAY", [](Args& a) { return Value(DdarDisplay(a[0], a[1])); }},
        {"DDARDESC", DdarDescFn},
        {"DDAREDIT", DdarEditFn},
        {"DDARPOSITION", [](Args& a) { return Value(DdarPosition(a[0], a[1])); }},
        {"DDARPROLOG",
         [](Args& a) {
           DdarProlog(IntArg(a, 0), IntArg(a, 1), IntArg(a, 2), IntArg(a, 3), a[4]);
           return Value();
         }},
        {"DDAREPILOG",
         [](Args&) {
           DdarEpilog();
           return Value();
         }},
        {"WRITEDISPLAY", [](Args& a) { return a[0].IsBlock() ? xb::EvalBlock(a[0]) : a[0]; }},
    },
    /*system=*/true);

}  // namespace

}  // namespace qor
