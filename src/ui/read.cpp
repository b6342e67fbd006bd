/*
 * Runs the form READ. ReadModal lays out the fields, then loops: each field's own reader, or
 * GetReader, takes keys through GetApplyKey until an exit state is set, and Settle picks the next
 * field. Per-READ state lives in a ReadVars kept per context by R(). ReadModal moves the outer
 * READ's state into a ReadScope, which puts it back, along with the bottom screen row, g_next_pos
 * and the Ctrl+V binding, however the READ ends. g_updated is set when a changed field is
 * assigned, and RunGuarded and GetDoSetKey stop user blocks from altering it. Every helper is also
 * registered by name.
 */
#include "ui/read.h"

#include <algorithm>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/bget.h"
#include "util/smallutil.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/ops.h"
#include "xbase/settings.h"

namespace qor {

using xb::Args;
using xb::Value;
using xb::con::Get;
using namespace xb::con;  // key codes

namespace {

// The state one READ keeps and a nested READ saves (in this order).
struct ReadVars {
  // The fields are saved and read back by ToArray and FromArray at positions 1 to 10 in the order
  // declared.
  bool kill = false;
  bool bumped_top = false;
  bool bumped_bottom = false;
  int last_exit = 0;
  int last_pos = 0;
  Value active;
  std::string read_var;
  std::string proc_name;
  int proc_line = 0;
  // The array of field objects being read; FieldAt reads it by positions counted from 1.
  Value fields = Value::NewArray();
};

// A READ runs in one register window (context): each keeps its own state.
ReadVars& R() { return xb::ctx::Own<ReadVars>(); }
// g_updated is per thread, not per context, so nested READs share it. ReadModal clears it at its
// start and answers it at its end.
thread_local bool g_updated = false;
thread_local int g_read_depth = 0;  // READs open in this context
// When not 0, the field the next move goes to instead of Settle's choice; ReadModal clears it
// after each field.
thread_local int g_next_pos = 0;
struct FormatTag {};
Value& Format() { return xb::ctx::Own<Value, FormatTag>(); }
// Set once the help texts have been put, so RegisterKeyHelp puts them only once per process.
bool g_help_registered = false;

Value ToArray(const ReadVars& v) {
  return Value::FromItems({Value(v.kill), Value(v.bumped_top), Value(v.bumped_bottom),
                           Value(v.last_exit), Value(v.last_pos), v.active, Value(v.read_var),
                           Value(v.proc_name), Value(v.proc_line), v.fields});
}

ReadVars FromArray(const Value& a) {
  ReadVars v;
  // A missing element reads as an empty Value, and a non-array fields entry becomes a new empty
  // array.
  auto at = [&](size_t i) -> Value { const Value* p = a.At(i); return p ? *p : Value(); };
  v.kill = at(1).AsLogical();
  v.bumped_top = at(2).AsLogical();
  v.bumped_bottom = at(3).AsLogical();
  v.last_exit = static_cast<int>(at(4).AsNumber());
  v.last_pos = static_cast<int>(at(5).AsNumber());
  v.active = at(6);
  v.read_var = at(7).AsText();
  v.proc_name = at(8).AsText();
  v.proc_line = static_cast<int>(at(9).AsNumber());
  v.fields = at(10).IsArray() ? at(10) : Value::NewArray();
  return v;
}

bool InsertMode() { return xb::GetSetting(xb::_SET_INSERT).AsLogical(); }

// The picture of a number edited without its thousands commas: the commas
// out of the template and as many shaded cells in front of it.
std::string CommaFreePicture(const std::string& pic) {
  // "@R 9,999.99" keeps "@R ", drops one comma and puts one shade cell in front, giving "@R " +
  // shade + "9999.99", so the picture keeps its width. A function part with no space after it is
  // answered unchanged.
  size_t start = 0;
  if (!pic.empty() && pic[0] == '@') {
    size_t sp = pic.find(' ');
    if (sp == std::string::npos) return pic;
    start = sp + 1;
  }
  std::string tmpl;
  int commas = 0;
  for (size_t i = start; i < pic.size(); ++i) {
    if (pic[i] == ',') ++commas;
    else tmpl += pic[i];
  }
  static const std::string shade = xb::Cp852("▒");
  std::string out = pic.substr(0, start);
  for (int i = 0; i < commas; ++i) out += shade;
  return out + tmpl;
}

void EscapeField(Get& g) {
  // The keyboard queue is emptied, then one Esc is put and read back at once, so no typed-ahead
  // key outlives the escape.
  g.Undo();
  g.set_exit_state(GE_ESCAPE);
  ClearKeyboard();
  KeyPut(K_ESC);
  Inkey();
}

std::string ReadVarName(Get& g) {
  // A field named "x" with subscripts {2, 3} gives "X[2][3]".
  std::string s = xb::Upper(g.name());
  if (const xb::Array* subs = g.subscript().AsArray())
    for (const Value& v : subs->items)
      s += "[" + std::to_string(static_cast<long long>(v.AsNumber())) + "]";
  return s;
}

void PostActiveGet(Get& g) {
  R().active = FieldValue(g);
  R().read_var = ReadVarName(g);
}

// The lines of the key help texts, each ended by CR LF; "" stands for the rule.
Value HelpText(std::initializer_list<const char*> lines) {
  // The rule is 76 box-drawing characters, built once.
  static const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 76; ++i) r += xb::Cp852("─");
    return r;
  }();
  std::string out;
  for (const char* l : lines) {
    out += *l ? xb::Cp852(l) : rule;
    out += "\r\n";
  }
  return Value(out);
}

}  // namespace

void RegisterKeyHelpTexts() {
  // Without a HLPPUT function nothing is registered.
  if (!xb::FindFunction("HLPPUT")) return;
  auto put = [](const char* name, Value text) { xb::CallFunction("HLPPUT", {Value(name), text}); };
  put("KLAWISZEGETA",
      HelpText({"", "Klawisze funkcyjne (sterowanie kursorem):", "", "Klawisze kursora (strzałki):",
                "  w prawo    - Kursor o znak w prawo", "  w lewo    - Kursor o znak w lewo",
                "  Ctrl+ w prawo - Kursor o słowo w prawo", "  Ctrl+ w lewo  - Kursor o słowo w lewo",
                "  w górę    - Przejście do poprzedniego pola",
                "  w dół    - Przejście do następnego pola",
                "Home      - Przejście do początku pola",
                "End      - Przejście do końca tekstu w polu",
                "Ctrl+Home    - Przejście do pierwszego pola",
                "Ctrl+End    - Przejście do ostatniego pola",
                "Ins      - Przełączenie trybu wstawiania/zamiany znaków", "",
                "Klawisze funkcyjne (klawisze edycyjne):", "",
                "Del      - Usunięcie znaku na kursorze",
                "BackSpace    - Usunięcie znaku przed kursorem",
                "Ctrl+Y    - Usunięcie wszystkich znaków na prawo od kursora",
                "Ctrl+U    - Odzyskuje początkową wartość pola"}));
  put("KLAWISZEDROPDOWNA",
      HelpText({"", "Naciśnięcie klawisza spacji lub tabulacji na tym polu",
                "spowoduje wyświetlenie listy wartości dla tego pola.",
                "Należy przesunąc kursor na właściwą wartość", "i klawiszem Enter zatwierdzić wybór.",
                ""}));
  put("KLAWISZEBUTTONA", HelpText({"", "Naciśnięcie klawisza spacji lub Enter lub na tym polu",
                                   "spowoduje wykonanie związanej z nim akcji.", ""}));
  put("KLAWISZEBOOLEANA", HelpText({"", "Naciśnięcie klawisza spacji na tym polu",
                                    "włączy - [X] lub wyłączy - [ ] opcję dotyczącą tego pola.", ""}));
  put("KLAWISZERADIO", HelpText({"", "Naciśnięcie klawisza spacji na tym polu",
                                 "wybierze opcję dotyczącą tego pola.", ""}));
}

namespace {

void RegisterKeyHelp() {
  // The flag is set before the texts go in, so a failure inside HLPPUT is not tried again.
  if (g_help_registered || !xb::FindFunction("HLPPUT")) return;
  g_help_registered = true;
  RegisterKeyHelpTexts();
}

bool IsEditKey(int key) {
  switch (key) {
    case K_HOME: case K_END: case K_RIGHT: case K_LEFT: case K_CTRL_RIGHT: case K_CTRL_LEFT:
    case K_BS: case K_CTRL_BS: case K_DEL: case K_CTRL_DEL: case K_CTRL_Y: case K_CTRL_U:
      return true;
    default:
      return false;
  }
}

// Only deletions and Ctrl+Y / Ctrl+U count as buffer edits. Cursor moves do not, so they never
// trigger the VALIDKEY check in GetApplyKey.
bool IsBufferEdit(int key) { return IsEditKey(key) && key != K_HOME && key != K_END && key != K_RIGHT &&
                                    key != K_LEFT && key != K_CTRL_RIGHT && key != K_CTRL_LEFT; }

// Restores the outer READ's state, the bottom line and the Ctrl+V binding
// however the READ ends (an error or BREAK leaving it too).
struct ReadScope {
  ReadVars saved;
  int saved_next;
  std::string bottom;
  SavedKeys old_paste;
  // Runs on every exit from ReadModal, errors included. It lowers the depth, restores the bottom
  // row, puts back the outer ReadVars and g_next_pos, then restores the saved keys.
  ~ReadScope() {
    --g_read_depth;
    RestScreen(MaxRow(), 0, MaxRow(), MaxCol(), bottom);
    R() = std::move(saved);
    g_next_pos = saved_next;
    RestoreKeys(old_paste);
  }
};

}  // namespace

// GetKeyState answers a negative value while the key is down.
bool CtrlKeyHeld() { return GetKeyState(VK_CONTROL) < 0; }

Value ChkSetKey(int key, bool* ctrl) {
  *ctrl = CtrlKeyHeld();
  // Ctrl+C and Ctrl+V share their codes with other keys, so their SET KEY block is answered only
  // while Ctrl is physically held.
  if ((key == K_CTRL_C || key == K_CTRL_V) && !*ctrl) return Value();
  return GetKeyBlock(key);
}

Value GetActive() { return R().active; }
int ReadDepth() { return g_read_depth; }
bool Updated() { return g_updated; }
void SetNextPos(int pos) { g_next_pos = pos; }
void KillRead() { R().kill = true; }

int FieldCount() {
  const xb::Array* a = R().fields.AsArray();
  return a ? static_cast<int>(a->items.size()) : 0;
}

Get* FieldAt(int pos) {
  // Positions below 1 read element 0. The answer is null when there is no element at that
  // position.
  const Value* v = R().fields.At(pos < 1 ? 0 : static_cast<size_t>(pos));
  return v ? AsGet(*v) : nullptr;
}

Value RunGuarded(const Value& block, Get& g, const Value& flag) {
  // The block may change the field but not the updated flag: the destructor puts g_updated back
  // even if the block fails. The flag argument is true in ReadModal's VALID pass and false while a
  // field is read.
  bool keep = g_updated;
  struct Back {
    bool v;
    ~Back() { g_updated = v; }
  } back{keep};
  return xb::EvalBlock(block, {FieldValue(g), flag});
}

bool MouseInBtn(Get& g, Get* other) {
  // A field at the same cell as other is no hit, so MouseInOtherBtn never answers the current
  // field. Columns from g.col() to g.col() + FieldWidth(g) inclusive count as inside.
  if (other && other->row() == g.row() && other->col() == g.col()) return false;
  int mc = MCol();
  return MRow() == g.row() && mc >= g.col() && mc <= g.col() + FieldWidth(g);
}

int MouseInOtherBtn(Get& g) {
  // Answers the first field under the mouse, counted from 1, or 0.
  for (int i = 1, n = FieldCount(); i <= n; ++i) {
    Get* f = FieldAt(i);
    if (f && MouseInBtn(*f, &g)) return i;
  }
  return 0;
}

// --- Validation -------------------------------------------------------------

bool GetPreValidate(Get& g) {
  // Without a WHEN block the field is entered. A kill request overrides the WHEN result and
  // escapes. GE_WHEN makes Settle repeat the last move past this field.
  bool when = true;
  if (g.pre_block().IsBlock()) {
    when = RunGuarded(g.pre_block(), g, Value(false)).AsLogical();
    g.Display();
  }
  if (R().kill) {
    when = false;
    g.set_exit_state(GE_ESCAPE);
  } else {
    g.set_exit_state(when ? GE_NOEXIT : GE_WHEN);
  }
  return when;
}

bool GetPostValidate(Get& g) {
  // An escaped field is left with no assignment and no VALID.
  if (g.exit_state() == GE_ESCAPE) return true;
  // A date buffer that is not a valid date keeps the field open, with the cursor at its start.
  if (g.BadDate()) {
    g.Home();
    return false;
  }
  // Only a changed buffer is assigned, and only that sets the READ's updated flag.
  if (g.changed()) {
    g.Assign();
    g_updated = true;
  }
  g.Reset();
  bool valid = true;
  if (g.post_block().IsBlock()) {
    valid = RunGuarded(g.post_block(), g, Value(false)).AsLogical();
    g.UpdateBuffer();
  }
  // After a kill the field leaves even if VALID refused.
  if (R().kill) {
    g.set_exit_state(GE_ESCAPE);
    valid = true;
  }
  return valid;
}

void GetDoSetKey(const Value& block, Get& g) {
  // The buffer is assigned first so the block sees the edited value. The block gets the procedure
  // and line saved at READ start and the variable name set by PostActiveGet.
  if (g.changed()) {
    g.Assign();
    g_updated = true;
  }
  {
    bool keep = g_updated;
    struct Back {
      bool v;
      ~Back() { g_updated = v; }
    } back{keep};
    xb::EvalBlock(block, {Value(R().proc_name), Value(R().proc_line), Value(R().read_var)});
  }
  // The buffer is refreshed from the variable because the block may have changed it.
  g.UpdateBuffer();
  if (R().kill) g.set_exit_state(GE_ESCAPE);
}

// --- Keys ---------------------------------------------------------------------

void GetApplyKey(Get& g, int key, const Value& mouse) {
  // buf0 and val0 let a refused VALIDKEY put back both the buffer and the variable.
  std::string buf0 = g.buffer();
  Value val0 = g.VarGet();
  g.set_exit_state(GE_NOEXIT);
  // Selection, context menu and clipboard work only when the field is a BGet.
  BGet* bg = dynamic_cast<BGet*>(&g);
  if (bg) bg->CheckSelected(key);
  bool edit = false, typed = false, typed_out = false;
  bool ctrl = false;
  Value setkey = ChkSetKey(key, &ctrl);
  int other = 0;
  // The branches are tried in order, so a SET KEY block beats every built-in meaning. F1 with no
  // help text falls through the later branches.
  if (setkey.IsBlock()) {
    GetDoSetKey(setkey, g);
  } else if (key == K_F1 && ShowHelpText(g)) {
  } else if (key == K_SH_F1) {
    EditHelp(g);
  } else if (key == MouseBtn() && MRow() == g.row() && MCol() >= g.col() &&
             MCol() < g.col() + std::max(g.DisplayWidth(), 1)) {
    // A click inside the field walks the cursor one step at a time toward the clicked column. It
    // stops on arrival, or when a step leaves the screen column unchanged at an end of the field,
    // so the loop always ends.
    int target = MCol();
    for (;;) {
      int cur = g.col() + g.pos() - g.DisplayOffset();
      if (cur == target) break;
      if (cur < target) g.Right();
      else g.Left();
      if (g.col() + g.pos() - g.DisplayOffset() == cur) break;
    }
  } else if (key == MouseBtn() && (other = MouseInOtherBtn(g)) != 0) {
    // A click on another field ends this one as Enter would and names that field for the next
    // move.
    g.set_exit_state(GE_ENTER);
    g_next_pos = other;
  } else if (key == MouseBtn() && xb::FindFunction("MOUSEINESC") &&
             xb::CallFunction("MOUSEINESC", {}).AsLogical()) {
    EscapeField(g);
  } else if (key == MouseBtn() && mouse.IsBlock()) {
    xb::EvalBlock(mouse, {Value(MRow()), Value(MCol()), Value(0)});
  } else if (key == MouseBtnRev()) {
    if (bg) bg->ContextMenu();
  } else if (key == K_ESC || key == 0 || key == MouseDblRev()) {
    // Esc and key 0 escape only when SET ESCAPE is on; a reverse double click always escapes.
    if (xb::GetSetting(xb::_SET_ESCAPE).AsLogical() || key == MouseDblRev()) EscapeField(g);
  } else if (key == K_CTRL_C && ctrl) {
    if (bg) bg->ClipboardCopy();
  } else {
    switch (key) {
      case K_UP: g.set_exit_state(GE_UP); break;
      case K_DOWN: g.set_exit_state(GE_DOWN); break;
      case K_ENTER: g.set_exit_state(GE_ENTER); break;
      case K_PGUP:
      // PgUp and PgDn end the READ, because Settle answers 0 for GE_WRITE.
      case K_PGDN: g.set_exit_state(GE_WRITE); break;
      case K_CTRL_HOME: g.set_exit_state(GE_TOP); break;
      case K_CTRL_END: g.set_exit_state(GE_BOTTOM); break;
      case K_INS: xb::SetSetting(xb::_SET_INSERT, Value(!InsertMode())); break;
      case K_TAB:
        // Without a picker of its own Tab moves on, as between controls.
        if (!CargoOf(g, kCargoValue).IsBlock()) {
          g.set_exit_state(GE_DOWN);
          break;
        }
        // With a picker block, Tab opens it as Alt+F1 does.
        [[fallthrough]];
      case K_ALT_F1:
        PutValue(g);
        edit = true;
        break;
      case K_SH_TAB: g.set_exit_state(GE_UP); break;
      case K_CTRL_F1:
        PutDefault(g);
        edit = true;
        break;
      default:
        if (IsEditKey(key)) {
          ApplyEditKey(g, key, InsertMode());
          edit = IsBufferEdit(key);
        } else if (key >= 32 && key <= 255) {
          // In a numeric field a point or a comma jumps to the decimal position instead of being
          // typed.
          if (g.type() == 'N' && (key == '.' || key == ',')) {
            g.ToDecPos();
          } else {
            if (InsertMode()) g.Insert(static_cast<unsigned char>(key));
            else g.Overstrike(static_cast<unsigned char>(key));
            edit = typed = true;
            typed_out = g.type_out();
            // When type_out reports after typing and SET CONFIRM is off, the field ends as after
            // Enter, with a tone when SET BELL is on.
            if (typed_out && !xb::GetSetting(xb::_SET_CONFIRM).AsLogical()) {
              if (xb::GetSetting(xb::_SET_BELL).AsLogical()) Tone(100, 1);
              g.set_exit_state(GE_ENTER);
            }
          }
        }
        break;
    }
  }
  // Every key except mouse move, left-button-down and left-button-up is passed to CheckUnSelected.
  if (bg && key != K_MOUSEMOVE && key != K_MMLEFTDOWN && key != K_LBUTTONUP) bg->CheckUnSelected();
  Value valid_key = CargoOf(g, kCargoValidKey);
  // VALIDKEY runs after buffer edits only, on the assigned buffer. An empty answer puts back the
  // variable and the buffer, keeps the field open and beeps. After a typed character that did not
  // end the field, the cursor also steps back one.
  if (edit && valid_key.IsBlock() && g.has_focus()) {
    g.Assign();
    Value ok = xb::EvalBlock(valid_key, {FieldValue(g)});
    if (util::IsEmptyValue(ok)) {
      g.VarPut(val0);
      g.SetBuffer(buf0);
      g.Display();
      g.set_exit_state(GE_NOEXIT);
      if (typed && !typed_out) g.Get::Left();
      Tone(100, 1);
    }
  }
  // changed is judged by the variable, so a SET KEY block or picker that assigns a new value also
  // counts as a change.
  if (!g.VarGet().ExactlyEquals(val0)) g.set_changed(true);
}

void GetReader(Get& g, const Value& mouse, bool valid_all) {
  (void)valid_all;  // every refused VALID is asked again once the field is edited
  // A numeric picture with commas is read through CommaFreePicture and put back, then redisplayed,
  // on leaving.
  g.SetFocus();
  std::string picture = g.picture();
  bool commas = g.type() == 'N' && picture.find(',') != std::string::npos;
  if (commas) {
    g.SetPicture(CommaFreePicture(picture));
    g.Reset();
  }
  // Help is looked up only when no key is waiting.
  if (NextKey(INKEY_ALL) == 0) LookUpHelp(g);
  bool refused = false;
  std::string refused_buffer;
  while (g.exit_state() == GE_NOEXIT) {
    // A field already typed out at the start of a round ends at once, as after Enter.
    if (g.type_out()) g.set_exit_state(GE_ENTER);
    while (g.exit_state() == GE_NOEXIT) {
      // The cursor is shown only while waiting for a key, its shape chosen by insert mode.
      SetCursor(InsertMode() ? 2 : 1);
      Event ev = InkeyEvent(0.0, INKEY_ALL);
      SetCursor(0);
      GetApplyKey(g, ev.key, mouse);
    }
    // A refused VALID is not asked again for the same text (the field may
    // then be left), but an edit made after the refusal is checked and
    // assigned like any other. A date that is no date never leaves.
    if (refused && g.buffer() == refused_buffer && !g.BadDate()) break;
    // A refusal keeps the field being read and remembers the buffer that was refused.
    if (!GetPostValidate(g)) {
      g.set_exit_state(GE_NOEXIT);
      refused = true;
      refused_buffer = g.buffer();
    }
  }
  ClearHintLine();
  g.KillFocus();
  if (commas) {
    g.SetPicture(picture);
    g.Display();
  }
}

// --- Navigation -----------------------------------------------------------------

int Settle(int pos) {
  // Turns the exit state of the field at pos into the next position, 0 ending the READ. With 5
  // fields and SET EXIT off, GE_DOWN from 5 gives 6, which bounces back to 5 with state GE_UP and
  // bumped_bottom set. GE_ENTER from 5 ends the READ instead.
  ReadVars& r = R();
  int n = FieldCount();
  Get* g = pos == 0 ? nullptr : FieldAt(pos);
  // Settle(0) starts a READ as a move down from before the first field; a missing field moves the
  // same way.
  int state = pos == 0 || !g ? GE_DOWN : g->exit_state();
  if (state == GE_ESCAPE || state == GE_WRITE) return 0;
  // A field skipped by its WHEN repeats the previous move, so skipping continues in the same
  // direction. last_pos stays on the last field actually entered.
  if (state != GE_WHEN) {
    r.last_pos = pos;
    r.bumped_top = r.bumped_bottom = false;
  } else {
    state = r.last_exit;
  }
  switch (state) {
    case GE_UP: --pos; break;
    case GE_DOWN: ++pos; break;
    // Ctrl+Home and Ctrl+End go to the first or last field, then move down or up if that field
    // refuses entry.
    case GE_TOP:
      pos = 1;
      r.bumped_top = true;
      state = GE_DOWN;
      break;
    case GE_BOTTOM:
      pos = n;
      r.bumped_bottom = true;
      state = GE_UP;
      break;
    case GE_ENTER: ++pos; break;
    default: break;
  }
  bool exit_at_borders = xb::GetSetting(xb::_SET_EXIT).AsLogical();
  // Moving up from field 1 with SET EXIT off returns to the last field entered and moves down,
  // unless the bottom was just bumped.
  if (pos == 0) {
    if (!exit_at_borders && !r.bumped_bottom) {
      r.bumped_top = true;
      pos = r.last_pos;
      state = GE_DOWN;
    }
  } else if (pos == n + 1) {
    if (!exit_at_borders && state != GE_ENTER && !r.bumped_top) {
      r.bumped_bottom = true;
      pos = r.last_pos;
      state = GE_UP;
    } else {
      pos = 0;
    }
  }
  // Any other position outside 1..n ends the READ.
  if (pos < 0 || pos > n) pos = 0;
  r.last_exit = state;
  if (pos != 0)
    if (Get* f = FieldAt(pos)) f->set_exit_state(state);
  return pos;
}

// --- The READ ----------------------------------------------------------------------

bool ReadModal(const Value& fields, int row_offset, int col_offset, const Value& mouse,
               bool valid_all) {
  // The outer READ's state moves into scope here, so ReadScope restores it on every exit.
  GetSysPrepare();
  ReadScope scope{std::move(R()), g_next_pos, SaveScreen(MaxRow(), 0, MaxRow(), MaxCol()),
                  SaveKeys(K_CTRL_V, K_CTRL_V)};
  ++g_read_depth;
  // Ctrl+V pastes; the same code without Ctrl is Ins, which the condition
  // leaves to whatever waits for keys (a list, an editor) inside the READ.
  SetKey(K_CTRL_V,
         Value(xb::MakeNativeBlock([](Args&) {
           PasteClipboard();
           return Value();
         })),
         Value(xb::MakeNativeBlock([](Args&) { return Value(CtrlKeyHeld()); })));
  // The new READ starts from fresh ReadVars and takes the fields only when an array is passed.
  R() = ReadVars{};
  g_next_pos = 0;
  RegisterKeyHelp();
  if (fields.IsArray()) R().fields = fields;
  int n = FieldCount();

  // prompt_len is indexed from 1 like the fields. Each field is shifted by the offsets and past
  // its prompt, and Unshift undoes both on every exit, so the caller's fields keep their
  // coordinates.
  std::vector<int> prompt_len(n + 1, 0);
  for (int i = 1; i <= n; ++i) {
    Get* g = FieldAt(i);
    if (!g) continue;
    R().active = FieldValue(*g);
    g->set_row(g->row() + row_offset);
    g->set_col(g->col() + col_offset);
    const std::string prompt = CargoOf(*g, kCargoPrompt).AsText();
    if (!prompt.empty()) WriteAt(g->row(), g->col(), prompt, StandardAttr());
    prompt_len[i] = static_cast<int>(prompt.size());
    g->set_col(g->col() + prompt_len[i]);
    // A display item coloured N/N takes the current SET COLOR instead.
    if (ButtonTypeOf(*g) == kDisplayItem && xb::Upper(g->color_spec()) == "N/N")
      g->SetColorSpec(xb::GetSetting(xb::_SET_COLOR).AsText());
    g->Display();
    const std::string desc = CargoOf(*g, kCargoDescript).AsText();
    if (!desc.empty()) WriteAt(g->row(), g->col() + FieldWidth(*g), desc, StandardAttr());
  }
  struct Unshift {
    int n, ro, co;
    std::vector<int>& len;
    ~Unshift() {
      for (int i = 1; i <= n; ++i)
        if (Get* g = FieldAt(i)) {
          g->set_row(g->row() - ro);
          g->set_col(g->col() - co - len[i]);
        }
    }
  } unshift{n, row_offset, col_offset, prompt_len};

  g_updated = false;
  R().proc_name = xb::ProcName(0);
  R().proc_line = xb::ProcLine(0);

  int pos = Settle(0);
  while (pos != 0) {
    Get* g = FieldAt(pos);
    if (!g) break;
    Value keep = FieldValue(*g);  // the field stays alive while it is read
    PostActiveGet(*g);
    // A field with its own reader block gets that block instead of the WHEN check and GetReader.
    if (g->reader().IsBlock()) xb::EvalBlock(g->reader(), {keep});
    else if (GetPreValidate(*g)) GetReader(*g, mouse, valid_all);

    // Enter on the form's last input field goes on to its OK button, past
    // the other controls (a push button there would run on the next Enter).
    if (g_next_pos == 0 && g->exit_state() == GE_ENTER && ButtonTypeOf(*g) == kPlainField) {
      int last_input = 0, ok = 0;
      for (int i = 1; i <= n; ++i)
        if (Get* f = FieldAt(i)) {
          if (ButtonTypeOf(*f) == kPlainField) last_input = i;
          else if (ButtonTypeOf(*f) == kOkButton && ok == 0) ok = i;
        }
      // The jump happens only when other controls lie between the last input field and the first
      // OK button.
      if (pos == last_input && ok > pos + 1) g_next_pos = ok;
    }
    // Settle runs even when a position is requested, so last_pos and last_exit stay current. A
    // request that differs from Settle's choice checks the fields from pos to the target. An
    // ending READ checks fields 1 to n. Otherwise from/to stay 0/-1 and no check runs.
    bool requested = g_next_pos != 0;
    int settled = Settle(pos);
    int next = requested ? g_next_pos : settled;
    int from = 0, to = -1;
    if (requested && next != settled) {
      from = pos;
      to = next;
    } else if (next == 0) {
      from = 1;
      to = n;
    }
    g_next_pos = 0;

    // With valid_all, WHEN and VALID run with true over the range, in the direction of the move.
    // The first plain field or combo box whose WHEN allows it and whose VALID refuses becomes the
    // next field, so the READ cannot end or jump past it.
    if (valid_all && to >= 1 && g->exit_state() != GE_ESCAPE) {
      int step = to >= from ? 1 : -1;
      for (int p = from;; p += step) {
        if (Get* f = FieldAt(p)) {
          Value fv = FieldValue(*f);
          R().active = fv;
          f->SetFocus();
          bool when = !f->pre_block().IsBlock() || RunGuarded(f->pre_block(), *f, Value(true)).AsLogical();
          int kind = ButtonTypeOf(*f);
          bool refused = when && (kind == kPlainField || kind == kComboBox) && f->post_block().IsBlock() &&
                         !RunGuarded(f->post_block(), *f, Value(true)).AsLogical();
          f->KillFocus();
          if (refused) {
            next = p;
            break;
          }
        }
        if (p == to) break;
      }
    }

    // When the READ ends, Enter or PgUp/PgDn runs the first OK button's action and Esc runs the
    // first Cancel button's action. If the action changes the current field's exit state, the READ
    // settles again from pos.
    if (next == 0) {
      int state = g->exit_state();
      int kind = state == GE_ENTER || state == GE_WRITE ? kOkButton : state == GE_ESCAPE ? kCancelButton : -2;
      if (kind != -2) {
        for (int i = 1; i <= n; ++i) {
          Get* f = FieldAt(i);
          if (!f || ButtonTypeOf(*f) != kind) continue;
          Value action = CargoOf(*f, kCargoAction);
          if (action.IsBlock()) xb::EvalBlock(action, {keep});
          if (g->exit_state() != state) next = Settle(pos);
          break;
        }
      }
    }
    pos = next;
  }
  // Answers whether any field was assigned during this READ.
  return g_updated;
}

// --- Functions by name ---------------------------------------------------------------

namespace {

Get* FieldArg(Args& a, size_t i = 0) { return AsGet(a[i]); }
// A non-number argument gives the default.
int IntArg(Args& a, size_t i, int dflt = 0) {
  return a[i].IsNumber() ? static_cast<int>(a[i].AsNumber()) : dflt;
}

Value ReadModalFn(Args& a) {
  // valid_all is on for any non-empty fifth argument.
  return Value(ReadModal(a[0], IntArg(a, 1), IntArg(a, 2), a[3], !util::IsEmptyValue(a[4])));
}

Value GetReaderFn(Args& a) {
  if (Get* g = FieldArg(a)) GetReader(*g, a[1], !util::IsEmptyValue(a[2]));
  return Value();
}

Value GetApplyKeyFn(Args& a) {
  if (Get* g = FieldArg(a)) GetApplyKey(*g, IntArg(a, 1), a[2]);
  return Value();
}

Value GetPreValidateFn(Args& a) {
  Get* g = FieldArg(a);
  return Value(g ? GetPreValidate(*g) : false);
}

Value GetPostValidateFn(Args& a) {
  Get* g = FieldArg(a);
  // A missing field counts as valid.
  return Value(g ? GetPostValidate(*g) : true);
}

Value GetDoSetKeyFn(Args& a) {
  if (Get* g = FieldArg(a, 1)) GetDoSetKey(a[0], *g);
  return Value();
}

Value SettleFn(Args& a) { return Value(Settle(IntArg(a, 0))); }

Value PostActiveGetFn(Args& a) {
  if (Get* g = FieldArg(a)) PostActiveGet(*g);
  return Value();
}

Value GetReadVarFn(Args& a) {
  Get* g = FieldArg(a);
  return Value(g ? ReadVarName(*g) : std::string());
}

Value GetActiveFn(Args& a) {
  Value old = R().active;
  // Answers the old value; the value is replaced only when an argument is passed.
  if (a.Count() > 0) R().active = a[0];
  return old;
}

Value ReadVarFn(Args& a) {
  Value old(R().read_var);
  // Only a text replaces the name, and it is upper-cased.
  if (a[0].IsText()) R().read_var = xb::Upper(a[0].AsText());
  return old;
}

Value SettingFn(int id, Args& a) {
  Value old = xb::GetSetting(id);
  if (a[0].IsLogical()) xb::SetSetting(id, a[0]);
  // Answers the old setting as a logical; only a logical argument changes it.
  return Value(old.AsLogical());
}

Value KillReadFn(Args&) {
  KillRead();
  return Value();
}

Value SetFormatFn(Args& a) {
  // Anything other than a block clears the format.
  Format() = a[0].IsBlock() ? a[0] : Value();
  return Value();
}

Value RangeCheckFn(Args& a) {
  Get* g = FieldArg(a);
  // An unchanged field always passes. Otherwise the value comes from UnTransform, or from the
  // variable when that answers NIL, and must lie between the third and fourth arguments inclusive.
  if (!g || !g->changed()) return Value(true);
  Value v = g->UnTransform();
  if (v.IsNil()) v = g->VarGet();
  return Value(xb::OpLessEqual(a[2], v).AsLogical() && xb::OpLessEqual(v, a[3]).AsLogical());
}

Value SetNextPosFn(Args& a) {
  if (a[0].IsNumber()) SetNextPos(IntArg(a, 0));
  return Value();
}

Value GetFromListFn(Args& a) {
  int p = IntArg(a, 0);
  const Value* v = R().fields.At(p < 1 ? 0 : static_cast<size_t>(p));
  // Answers the element only when it is a field.
  return v && AsGet(*v) ? *v : Value();
}

Value ChkSetKeyFn(Args& a) {
  bool ctrl = false;
  Value b = ChkSetKey(IntArg(a, 0), &ctrl);
  // Whether Ctrl was held is stored into the second argument.
  a.Store(1, Value(ctrl));
  return b;
}

// The name a field is known by: no "alias->", no last subscript, at most 10
// characters, upper case.
std::string FieldName(std::string name) {
  // "CUST->addr[2]" gives "ADDR", and "customer_address" gives "CUSTOMER_A". Only the last
  // subscript is removed, so "a[1][2]" gives "A[1]".
  size_t arrow = name.rfind("->");
  if (arrow != std::string::npos) name = name.substr(arrow + 2);
  size_t br = name.rfind('[');
  if (br != std::string::npos) name.resize(br);
  if (name.size() > 10) name.resize(10);
  return xb::Upper(name);
}

Value NormalGetFn(Args& a) {
  // The field is placed at the cursor, and the cursor then moves past its width. The fourth
  // argument becomes VALID and the fifth WHEN.
  GetRef g = NewGet(Row(), Col(), a[0], FieldName(a[1].AsText()), a[2].AsText());
  if (!g) return Value();
  g->post_block() = a[3];
  g->pre_block() = a[4];
  SetPos(Row(), Col() + FieldWidth(*g));
  return Value(xb::ObjectRef(g));
}

Value AlertGetFn(Args& a) {
  // NORMALGET is called with the fourth and fifth arguments swapped, so ALERTGET takes WHEN before
  // VALID. The field is then moved to the tenth and eleventh arguments' row and column.
  Value f = xb::CallFunction("NORMALGET", {a[0], a[1], a[2], a[4], a[3]});
  Get* g = AsGet(f);
  if (!g) return f;
  PrepareCargo(*g, a[7], a[5], a[6], a[8], Value());
  g->set_row(IntArg(a, 9));
  g->set_col(IntArg(a, 10));
  return f;
}

Value MouseInBtnFn(Args& a) {
  Get* g = FieldArg(a);
  return Value(g ? MouseInBtn(*g, FieldArg(a, 1)) : false);
}

Value MouseInOtherBtnFn(Args& a) {
  Get* g = FieldArg(a);
  return Value(g ? MouseInOtherBtn(*g) : 0);
}

Value MouseKeyInBtnFn(Args& a) {
  Get* g = FieldArg(a, 2);
  const xb::Array* keys = a[1].AsArray();
  if (!g || !keys) return Value(false);
  int key = IntArg(a, 0);
  // The key must be among the numbers in the second argument, and the mouse must be over the
  // field.
  bool listed = std::any_of(keys->items.begin(), keys->items.end(),
                            [key](const Value& k) { return k.IsNumber() && static_cast<int>(k.AsNumber()) == key; });
  return Value(listed && MouseInBtn(*g));
}

Value ClearGetSysVarsFn(Args&) {
  // Answers the current state as an array for RESTOREGETSYSVARS and leaves fresh state behind, so
  // a nested READ starts clean.
  Value saved = ToArray(R());
  R() = ReadVars{};
  return saved;
}

Value RestoreGetSysVarsFn(Args& a) {
  // Arguments that are not arrays are ignored.
  if (a[0].IsArray()) R() = FromArray(a[0]);
  return Value();
}

// Registered as system functions; __KILLREAD and READKILL share one handler.
const xb::FunctionRegistrar kRegistrar(
    {
        {"READMODAL", ReadModalFn},
        {"GETREADER", GetReaderFn},
        {"GETAPPLYKEY", GetApplyKeyFn},
        {"GETPREVALIDATE", GetPreValidateFn},
        {"GETPOSTVALIDATE", GetPostValidateFn},
        {"GETDOSETKEY", GetDoSetKeyFn},
        {"SETTLE", SettleFn},
        {"POSTACTIVEGET", PostActiveGetFn},
        {"GETREADVAR", GetReadVarFn},
        {"GETACTIVE", GetActiveFn},
        {"READVAR", ReadVarFn},
        {"UPDATED", [](Args&) { return Value(Updated()); }},
        {"READEXIT", [](Args& a) { return SettingFn(xb::_SET_EXIT, a); }},
        {"READINSERT", [](Args& a) { return SettingFn(xb::_SET_INSERT, a); }},
        {"__KILLREAD", KillReadFn},
        {"READKILL", KillReadFn},
        {"__SETFORMAT", SetFormatFn},
        {"RANGECHECK", RangeCheckFn},
        {"SETNEXTPOS", SetNextPosFn},
        {"GETFROMLIST", GetFromListFn},
        {"CHKSETKEY", ChkSetKeyFn},
        {"NORMALGET", NormalGetFn},
        {"ALERTGET", AlertGetFn},
        {"MOUSEINBTN", MouseInBtnFn},
        {"MOUSEINOTHERBTN", MouseInOtherBtnFn},
        {"MOUSEKEYINBTN", MouseKeyInBtnFn},
        {"CLEARGETSYSVARS", ClearGetSysVarsFn},
        {"RESTOREGETSYSVARS", RestoreGetSysVarsFn},
    },
    /*system=*/true);

}  // namespace

}  // namespace qor
