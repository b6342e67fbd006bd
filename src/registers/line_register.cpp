// The line register engine: its start, the command loop, the commands that
// edit the table, the callbacks called by name and the keys bound while the
// command bar waits.
#include "registers/line_register.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/line_register_internal.h"
#include "registers/register_groups.h"
#include "registers/register_state.h"
#include "registers/register_vars.h"
#include "tables/locking.h"
#include "ui/menus.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/errorsys.h"
#include "util/smallutil.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;
using lr::ChangeEnd;
using lr::ChangeStart;
using lr::InSet;
using lr::LineRow;
using lr::NoValue;
using lr::SetInt;
using lr::Table;
using lr::V;

namespace {

// --- Engine state outside the private variables -----------------------------

// The group-switch flag of the running command.
thread_local bool g_group_switch = false;
// The first page keeps the current record (an image was put back).
thread_local bool g_keep_first = false;
// F3, F4 or F5 pressed while the bar waited (0: none).
thread_local int g_special_key = 0;
// The command-bar row: one value for the program.
int g_command_row = 0;

// The callback of each slot, looked up when the slot's name changes.
struct CallbackCache {
  // The slot's callback name the entry was looked up for; Control compares it on each call, so
  // renaming a slot's function in AM_P triggers a new lookup.
  std::string name;
  // Null when FindFunction found nothing. Control then looks the name up again on every call, and
  // CallWithCargo falls back to calling by name.
  const xb::FunctionEntry* entry = nullptr;
};

// The command function: its last text and block.
struct CommandFunction {
  // The FUNC_C text the block was compiled from. A different text is compiled again; a text that
  // fails to compile leaves both fields as they were.
  std::string text;
  Value block;
};

// What the running context's registers keep outside the private variables:
// each register window has its own.
struct LineState {
  Value cargo;                                    // the callback cargo of the running register
  std::vector<std::pair<int, Value>> kept_keys;   // the navigation bindings SECUNSETT took away
  // One cache per Control slot from 0 to 10. Slots outside that range share the end caches through
  // the clamp in Control; because names are compared, a shared cache only costs a new lookup.
  std::array<CallbackCache, 11> callbacks;
  CommandFunction command_fn;
  std::vector<int> special_bound;                 // the FUNSPECK keys bound while the bar waits
};

// The state belongs to the running context through xb::ctx::Own, so registers opened in other
// contexts keep their own cargo, caches and kept keys.
LineState& L() { return xb::ctx::Own<LineState>(); }

// Converts a UTF-8 literal to code page 852, the text the screen and the called functions get.
std::string T(const char* utf8) { return xb::Cp852(utf8); }

// Asks the program's USER_RIGHT function whether the given right level is granted.
bool UserRight(int level) { return xb::CallFunction("USER_RIGHT", {Value(level)}).AsLogical(); }

// A call with (a, b, c, @cargo), inside a frame of its own for the privates
// the callback creates.
Value CallWithCargo(const xb::FunctionEntry* entry, std::string_view name, Value a, Value b, Value c) {
  // The three arguments are held by value. The cargo is added as a fourth argument and is the only
  // one marked by reference, so a callback that assigns its fourth parameter changes L().cargo.
  Value slots[3] = {std::move(a), std::move(b), std::move(c)};
  Value* ptrs[4] = {&slots[0], &slots[1], &slots[2], &L().cargo};
  static constexpr bool kRefs[4] = {false, false, false, true};
  Args args(ptrs, kRefs, 4, 0b111);
  // The frame is opened after the arguments are built, so privates the callback declares are
  // released when it returns.
  xb::PrivateScope frame;
  // A cached entry is called directly (its direct form first), which skips a lookup by name; with
  // no entry the call goes through CallFunction by name.
  if (entry && entry->fn) return entry->direct ? entry->direct(args) : entry->fn(args);
  return xb::CallFunction(name, args);
}

// The command row's hint "Esc - ..." of append and update.
void EscHint(const char* utf8_rest) {
  // The hint goes on the command-bar row: "Esc" at column 1 in the C_I role attribute (default
  // "n/w"), and the rest from column 4 in the standard attribute.
  const int row = MwLinia();
  con::WriteAt(row, 1, "Esc", RoleAttr("C_I", "n/w"));
  con::WriteAt(row, 4, T(utf8_rest), con::StandardAttr());
}

// An empty array; REJZMIA_START gets it by reference and may fill it.
Value Snapshot() { return Value::NewArray(); }

// Passes the change list and the mode letter (D, A or K) to REJZMIA_ZAP.
void ChangeRecord(const Value& changes, const char* mode) { xb::CallFunction("REJZMIA_ZAP", {changes, Value(mode)}); }

// The special functions of FUNSPECX (an array) as a list; *last remembers the choice.
void SpecialFunctions(const Value& list, int* last) {
  // Each entry is {label, block[, right]}. Entries shorter than 2 are skipped; a third element is
  // a right level checked with USER_RIGHT. Labels and blocks are pushed together, so item n of the
  // menu is blocks[n-1]. Example: three entries with the second lacking its right give two items,
  // and choice 2 runs the third entry's block.
  std::vector<Value> labels;
  std::vector<Value> blocks;
  if (const xb::Array* a = list.AsArray())
    for (const Value& e : a->items) {
      if (!e.IsArray() || e.Len() < 2) continue;
      if (e.Len() >= 3 && !xb::CallFunction("USER_RIGHT", {*e.At(3)}).AsLogical()) continue;
      labels.push_back(*e.At(1));
      blocks.push_back(*e.At(2));
    }
  if (labels.empty()) {
    xb::CallFunction("MYALERT", {Value(T("Nie posiadasz uprawnień do funkcji specjalnych!"))});
    return;
  }
  // *last goes to MYALERT as its fifth argument, after the title, the labels and two empty
  // arguments.
  int choice = IntOr(xb::CallFunction("MYALERT", {Value("Funkcje specjalne"), Value::FromItems(std::move(labels)),
                                                  Value(), Value(), Value(*last)}),
                     0);
  // A choice of 0 or one out of range runs nothing and leaves *last unchanged.
  if (choice < 1 || choice > static_cast<int>(blocks.size())) return;
  *last = choice;
  if (blocks[choice - 1].IsBlock()) xb::EvalBlock(blocks[choice - 1]);
}

// "Następny" (2) and "Poprzedni" (3).
void PageCommand(bool next) {
  // The letter is stored in F so callbacks can see which direction was asked for.
  const char* letter = next ? "N" : "P";
  rv::Set(rv::F, Value(letter));
  // A PGDNUP block takes precedence over everything. With no PGDN or PGUP private for this
  // direction, the built-in moves run: a one-line window (X_IL 1) steps one record, any other size
  // a page. Otherwise the PGDN_UP hook gets the letter.
  const Value* block = rv::Find(rv::PGDNUP);
  if (block && block->IsBlock()) {
    xb::EvalBlock(*block, {Value(letter)});
  } else if (!rv::Exists(next ? rv::PGDN : rv::PGUP)) {
    if (V(rv::X_IL) == 1) next ? LDown() : LUp();
    else next ? LPgDn() : LPgUp();
  } else {
    xb::CallFunction("PGDN_UP", {Value(letter)});
  }
}

// One help id per bar item, in item order; DeclareContext uses them when EWGRHELP is empty.
const std::vector<std::string>& DefaultHelpIds() {
  static const std::vector<std::string> ids = {
      "_L_SZUKAJ", T("_L_NASTĘPN"), "_L_POPRZED", "_L_DOPISZ", "_L_AKTUALI",
      "_L_KASUJ",  "_L_GRUPA",      "_L_WYDRUKU", "_L_F-SPEC", T("_L_ZAKOŃCZ")};
  return ids;
}

// Ten items whose 1-based positions are the command codes of RunCommand: 1 search, 2 next, 3
// previous, 4 append, 5 update, 6 delete, 7 group, 8 print, 9 F-spec, 10 end.
const std::vector<std::string>& ItemLabels() {
  static const std::vector<std::string> labels = {
      "Szukaj", T("Następny"), "Poprzedni", "Dopisz", "Aktualizuj", "Kasuj", "Grupa", "Wydrukuj", "F-spec",
      T("Zakończ")};
  return labels;
}

Value TextArray(const std::vector<std::string>& texts) {
  std::vector<Value> v;
  for (const std::string& s : texts) v.push_back(Value(s));
  return Value::FromItems(std::move(v));
}

}  // namespace

// --- Callbacks by name ---------------------------------------------------------

Value& lr::Cargo() { return L().cargo; }
// Moves the outer register's cargo aside and starts this one with NIL, so a nested EWIDENGR never
// sees or changes its caller's cargo.
lr::CargoKeeper::CargoKeeper() : outer_(std::move(L().cargo)) { L().cargo = Value(); }
// Gives the outer cargo back, also when the register is left by an exception.
lr::CargoKeeper::~CargoKeeper() { L().cargo = std::move(outer_); }

// The snapshot goes by reference so REJZMIA_START can write into it before the record is edited.
void lr::ChangeStart(Value* snapshot, const char* mode) {
  xb::ArgList args;
  args.AddRef(snapshot);
  args.Add(Value(mode));
  Args v = args.View();
  xb::CallFunction("REJZMIA_START", v);
}

// The snapshot goes by value and the change list by reference, for REJZMIA_END to write the
// changes into.
void lr::ChangeEnd(const Value& snapshot, Value* changes) {
  xb::ArgList args;
  args.Add(snapshot);
  args.AddRef(changes);
  Args v = args.View();
  xb::CallFunction("REJZMIA_END", v);
}

// Slot n calls the nth name of AM_P, which DeclareContext builds from a prefix and the NT token.
// Example: with NT "X", slot 2 calls "SzukX", slot 3 "grupX" and slot 10 "Kas_X". A name that is
// not text becomes "".
Value Control(int slot, const Value& a, const Value& b, const Value& c) {
  const Value* name_value = rv::Var(rv::AM_P).At(static_cast<size_t>(std::max(0, slot)));
  std::string name = name_value && name_value->IsText() ? name_value->AsText() : std::string();
  // The cache index is clamped to 0..10; it is refreshed when the name changed or the previous
  // lookup failed.
  CallbackCache& cache = L().callbacks[std::clamp(slot, 0, 10)];
  if (cache.name != name || !cache.entry) {
    cache.name = name;
    cache.entry = xb::FindFunction(name);
  }
  return CallWithCargo(cache.entry, name, a, b, c);
}

namespace {

// EVALFUNC_C: the command function with the cargo by reference.
Value EvalFuncC(const Value& text) {
  // A FUNC_C that is not text gives NIL without compiling anything.
  if (!text.IsText()) return Value();
  CommandFunction& fn = L().command_fn;
  // Compiles only when the text differs from the last one or no block has been kept yet, so
  // repeated commands reuse the compiled block.
  if (text.AsText() != fn.text || !fn.block.IsBlock()) {
    Value error;
    // S2B compiles the text into a block with one parameter, cargo; the error text it reports is
    // not used here.
    Value block = S2B(text, Value("cargo"), &error);
    // A text that does not compile keeps the block compiled before it.
    if (block.IsBlock()) fn = {text.AsText(), block};
  }
  // A text that never compiled gives NIL.
  if (!fn.block.IsBlock()) return Value();
  const Value block = fn.block;  // the function may compile another text
  xb::ArgList args;
  // The cargo is passed by reference, so the command function can replace it.
  args.AddRef(&L().cargo);
  Args v = args.View();
  return xb::EvalBlock(block, v);
}

}  // namespace

// A missing RECAL private, a non-logical RECAL or a true RECAL leads to AddRecAll; only a logical
// false leads to AddRec. keep_locks is passed on to either.
bool DodajRek(bool keep_locks) {
  const Value* recall = rv::Find(rv::RECAL);
  bool reuse = !recall || !recall->IsLogical() || recall->AsLogical();
  return reuse ? AddRecAll(true, keep_locks) : AddRec(true, keep_locks);
}

// --- The first page ------------------------------------------------------------

void KeepRecordOnFirstPage() noexcept { g_keep_first = true; }

// Resets the page: PEL_STR is set to 0, slot 4 runs, the mark cells are saved, the page lines are
// set and the SELS area is selected before anything is drawn.
void UstZero() {
  SetInt(rv::PEL_STR, 0);
  Control(4);
  lr::SaveMarkCells();
  const int top = V(rv::X_WP);
  const int il = lr::SetPageLines();
  lr::SelectArea(rv::Var(rv::SELS));
  // The flag is used once and cleared. A logical false in GO_TOP also keeps the current record.
  bool keep = g_keep_first;
  g_keep_first = false;
  if (const Value* go_top = rv::Find(rv::GO_TOP); go_top && go_top->IsLogical() && !go_top->AsLogical()) keep = true;
  // Keeping is impossible at end of file, so LHome runs. Otherwise the current record becomes the
  // first shown line: one record counted, its fields read, and the page drawn from it.
  if (!keep || Table().Eof()) {
    LHome();
  } else {
    SetInt(rv::IL_REK, 1);
    Czpol();
    Wyscal(-V(rv::PR), top, il);
  }
}

// --- Commands --------------------------------------------------------------------

void PfSzukaj() {
  // The bottom row is saved and put back around the search, so prompts written there do not
  // remain.
  const int bottom = con::MaxRow();
  std::string saved = lr::SaveRow(bottom);
  rv::Set(rv::F, Value("S"));
  // Without a SZUK private the built-in search runs slot 2 at the line's row and redraws from the
  // found record on the top line (PR 0). With SZUK the SZUK_EW hook does the search.
  if (!rv::Exists(rv::SZUK)) {
    lr::ClearRow(bottom);
    Control(2, Value(LineRow()), Value("S"));
    SetInt(rv::PR, 0);
    Czpol();
    Wyscal(0, V(rv::X_WP), V(rv::X_IL));
  } else {
    xb::CallFunction("SZUK_EW", {});
  }
  lr::RestoreRow(bottom, saved);
}

void PfDopisz() {
  // The frame limits the NUREK private to this append.
  xb::PrivateScope frame;
  const int command = MwLinia(), bottom = con::MaxRow();
  const std::string command_row = lr::SaveRow(command), bottom_row = lr::SaveRow(bottom);
  xb::WorkArea& t = Table();
  // NUREK starts at the current record. It follows each added record, and the page is finally
  // redrawn from it.
  rv::Declare(rv::NUREK, Value(static_cast<double>(t.RecNo())));
  rv::Set(rv::F, Value("D"));
  lr::ClearRow(bottom);
  lr::ClearRow(command);
  EscHint("- rezygnacja z dopisywania ");
  // When records are shown, the first new line goes below the shown ones, within the window.
  // Example: PEL_STR 5 and X_IL 10 give PR 5.
  if (V(rv::IL_REK) > 0) SetInt(rv::PR, std::min(V(rv::PEL_STR), V(rv::X_IL)));
  // Binds the Tab keys; the former bindings are put back after the loop.
  Value keys = SetTabKlaw();
  // With a DOPI private, only one record is appended.
  const bool one = rv::Exists(rv::DOPI);
  while (con::LastKey() != con::K_ESC) {
    const int il = V(rv::X_IL), lines = std::max(1, V(rv::X_LIN));
    // Past the last line the window scrolls by X_LIN lines and PR stays on the last line. Example:
    // il 10 and PR 10 scroll the window, and PR becomes 9.
    if (V(rv::PR) > il - 1) {
      con::Scroll(V(rv::X_WP), V(rv::X_KP), V(rv::X_WKL), V(rv::X_KK), lines);
      SetInt(rv::PR, il - 1);
      StrzG();
    }
    rv::Set(rv::BLAD, Value(0));
    // Slots 7 and 8 run in mode "D". A record is added only if Esc was not pressed during them and
    // slot 9 returns true.
    Control(7, Value("D"));
    Control(8, Value(LineRow()), Value("D"));
    rv::Set(rv::WSK_REPL, Value(false));
    if (con::LastKey() != con::K_ESC && Control(9, Value("D")).AsLogical()) {
      HeldLocks held;
      // Locks are kept while the record is added, and only the locks taken here are released after
      // slot 6 and the change start, before all areas are committed.
      if (DodajRek(true)) {
        SetInt(rv::IL_REK, 1);
        Control(6, Value("D"));
        Value snapshot = Snapshot();
        ChangeStart(&snapshot, "D");
        held.ReleaseTaken();
        xb::WorkAreas::Get().CommitAll();
        ChangeRecord(snapshot, "D");
        rv::Set(rv::WSK_REPL, Value(true));
        Control(1, Value(LineRow()), Value("D"), Value(false));
        // PR moves to the line after the new record, which is where the next record is entered.
        SetInt(rv::PR, V(rv::PR) + 1);
        rv::Set(rv::NUREK, Value(static_cast<double>(Table().RecNo())));
      }
    }
    if (one) break;
  }
  SetTabKlaw(keys);
  lr::ClearRow(bottom);
  // The final pass, left with Esc, added nothing, so PR steps back from the empty line onto the
  // last record line, never below 0.
  SetInt(rv::PR, std::max(V(rv::PR) - 1, 0));
  WyswStr(static_cast<uint32_t>(std::max(0, V(rv::NUREK))));
  lr::RestoreRow(command, command_row);
  lr::RestoreRow(bottom, bottom_row);
}

void PfAktual() {
  xb::PrivateScope frame;
  const int command = MwLinia(), bottom = con::MaxRow();
  const std::string bottom_row = lr::SaveRow(bottom), command_row = lr::SaveRow(command);
  rv::Set(rv::F, Value("A"));
  // The command bar goes before the hint is written over it.
  lr::ClearRow(command);
  EscHint("- rezygnacja z aktualizacji");
  lr::ClearRow(bottom);
  rv::Set(rv::BLAD, Value(0));
  // The record is locked keeping the area's other locks (the session's own
  // login lock may stand in this area), and only this lock is given up after.
  HeldLocks held;
  if (LockRec(true, true, true)) {
    Control(7, Value("A"));
    Value keys = SetTabKlaw();
    // Slot 8 edits in mode "A". When slot 9 rejects the record, the edit is repeated; Esc releases
    // the lock and leaves without writing.
    for (;;) {
      Control(8, Value(LineRow()), Value("A"));
      if (con::LastKey() == con::K_ESC) {
        held.ReleaseTaken();
        break;
      }
      if (!Control(9, Value("A")).AsLogical()) continue;
      // The snapshot is taken before slot 6 writes the record, and ChangeEnd collects the changes
      // after it. The lock is released before the commit, the change is logged, and the page is
      // redrawn with the record kept on line PR.
      Value snapshot = Snapshot(), changes = Value::NewArray();
      ChangeStart(&snapshot, "A");
      Control(6, Value("A"));
      ChangeEnd(snapshot, &changes);
      held.ReleaseTaken();
      xb::WorkAreas::Get().CommitAll();
      ChangeRecord(changes, "A");
      rv::Set(rv::WSK_REPL, Value(true));
      Czpol();
      Wyscal(-V(rv::PR), V(rv::X_WP), V(rv::X_IL));
      break;
    }
    SetTabKlaw(keys);
  }
  lr::RestoreRow(bottom, bottom_row);
  lr::RestoreRow(command, command_row);
}

bool PfKasuj() {
  xb::WorkArea& t = Table();
  const uint32_t record = t.RecNo();
  // The corner 3,65 to 6,78 is saved for the VACHOICE menu and restored whether or not the lock
  // was taken.
  const std::string screen = con::SaveScreen(3, 65, 6, 78);
  rv::Set(rv::F, Value("K"));
  bool deleted = false;
  HeldLocks held;
  if (LockRec(true, true, true)) {
    Value items = Value::FromItems({Value("Kasowanie"), Value("Rezygnacja")});
    int choice = IntOr(xb::CallFunction("VACHOICE", {Value(3), Value(65), items, Value(2)}), 0);
    con::RestScreen(3, 65, 6, 78, screen);
    if (choice == 1) {
      // The record after this one is found first and the position is returned, so BStrDel can
      // redraw from it once this record is gone.
      t.Skip(1);
      const uint32_t next = t.RecNo();
      t.GoTo(record);
      // Slot 10 must approve. The deletion is logged before the record is cleared, deleted and
      // committed.
      if (Control(10, Value(LineRow()), Value("K")).AsLogical()) {
        ChangeRecord(Value::NewArray(), "K");
        CzyscRek();
        t.Delete();
        t.Commit();
        rv::Set(rv::WSK_REPL, Value(true));
        BStrDel(next);
        deleted = true;
      }
    }
    // The lock is released after either menu choice; true is returned only when the record was
    // deleted.
    held.ReleaseTaken();
  } else {
    con::RestScreen(3, 65, 6, 78, screen);
  }
  return deleted;
}

void PfGrupa() {
  rv::Set(rv::F, Value("G"));
  // Slot 3 runs first; it may change the filter or the group.
  Control(3);
  xb::WorkArea& t = Table();
  // When the current record no longer satisfies the filter (and is not at end of file), the
  // position steps back one record.
  if (!t.FilterText().empty() && !t.Eof() && !lr::EvalCached(t.FilterText()).AsLogical()) t.Skip(-1);
  // A record outside the set restarts from LHome; otherwise the page is redrawn around the current
  // line.
  if (!InSet()) {
    LHome();
  } else {
    Czpol();
    Wyscal(-V(rv::PR), V(rv::X_WP), V(rv::X_IL));
  }
}

void PfWydruk() {
  xb::PrivateScope frame;
  // The screen is kept in the EKR_PW private during WYDRUK and restored after it. XMLRAPWRITE runs
  // both before and after the restore.
  rv::Declare(rv::EKR_PW, SScreen());
  rv::Set(rv::F, Value("W"));
  xb::CallFunction("WYDRUK", {});
  xb::CallFunction("XMLRAPWRITE", {});
  RScreen(rv::Var(rv::EKR_PW));
  xb::CallFunction("XMLRAPWRITE", {});
}

// --- Keys ------------------------------------------------------------------------

namespace {

// A navigation key: its code, the move it runs, and whether the record highlight is switched
// around the move.
struct NavKey {
  int code;
  void (*move)();
  bool highlight;  // between ZGAS_REK and ZAPL_REK
};
// Mouse wheel forward acts as Up and backward as Down; F10 runs OdtwStr without touching the
// highlight.
constexpr NavKey kNavKeys[] = {
    {con::K_UP, LUp, true},     {con::K_MWFORWARD, LUp, true}, {con::K_DOWN, LDown, true},
    {con::K_MWBACKWARD, LDown, true}, {con::K_PGUP, LPgUp, true}, {con::K_PGDN, LPgDn, true},
    {con::K_HOME, LHome, true}, {con::K_END, LEnd, true},      {con::K_F10, OdtwStr, false},
};

// The blocks are built once and picked by position in kNavKeys, so k must be an element of that
// table.
const Value& NavBlock(const NavKey& k) {
  static std::array<Value, std::size(kNavKeys)> blocks = [] {
    std::array<Value, std::size(kNavKeys)> b;
    for (size_t i = 0; i < std::size(kNavKeys); ++i) {
      const NavKey key = kNavKeys[i];
      b[i] = Value(xb::MakeNativeBlock([key](Args&) {
        // The highlight is turned off before the move and on after it, so it follows the new
        // current record.
        if (key.highlight) ZgasRek();
        key.move();
        if (key.highlight) ZaplRek();
        return Value();
      }));
    }
    return b;
  }();
  return blocks[&k - kNavKeys];
}

// The keys bound to TABKLAW during append and update.
constexpr int kTabKeys[] = {con::K_TAB, con::K_CTRL_F1, con::K_ALT_F1};

// Passes the key handler's first three arguments to the TABKLAW hook, which is empty unless the
// program replaces it.
const Value& TabBlock() {
  static const Value block(xb::MakeNativeBlock([](Args& a) {
    return xb::CallFunction("TABKLAW", {a[0], a[1], a[2]});
  }));
  return block;
}

// The keys an owner names in its private FUNSPECK (an array of key codes,
// the user register's F3, F4 and F5 that its special-functions menu shows
// beside the items): while the bar waits each ends it as "F-spec" would,
// and the hook FUNSPEC gets the key to run that item at once.

const Value& SpecialKeyBlock() {
  // Records the key and ends the menu; Ewidengr then turns the choice into item 9. It is one
  // shared block, so Unsett can recognise its own bindings by identity.
  static const Value block(xb::MakeNativeBlock([](Args&) {
    g_special_key = con::LastKey();
    EndMenuAfterKey();
    return Value();
  }));
  return block;
}

// Only where "F-spec" is on the bar and runs the program's hook.
std::vector<int> SpecialKeys() {
  std::vector<int> keys;
  const Value* label = rv::Var(rv::AM_K).At(9);
  if (!label || !label->IsText() || rv::Var(rv::FUNC_C).IsText()) return keys;
  const Value* special = rv::Find(rv::FUNSPECX);
  if (special && (special->IsArray() || special->IsBlock())) return keys;
  const Value* list = xb::FindVar("FUNSPECK");
  if (const xb::Array* a = list ? list->AsArray() : nullptr)
    for (const Value& k : a->items)
      if (k.IsNumber()) keys.push_back(IntOr(k, 0));
  return keys;
}

}  // namespace

// ZER_DEF_KLAW runs first if the program defines it. A special key left over from an earlier pass
// is cleared before the keys are bound.
void Sett() {
  xb::CallIfThere("ZER_DEF_KLAW");
  for (const NavKey& k : kNavKeys) con::SetKey(k.code, NavBlock(k));
  g_special_key = 0;
  L().special_bound = SpecialKeys();
  for (int code : L().special_bound) con::SetKey(code, SpecialKeyBlock());
  SetT();
}

// A special key is unbound only while it still carries SpecialKeyBlock; a binding set in the
// meantime is left in place. The list is emptied.
void Unsett() {
  for (const NavKey& k : kNavKeys) con::SetKey(k.code, Value());
  for (int code : std::exchange(L().special_bound, {}))
    if (con::GetKeyBlock(code).AsBlock() == SpecialKeyBlock().AsBlock()) con::SetKey(code, Value());
  UnsetT();
  xb::CallIfThere("CZYT_DEF_KLAW");
}

// Keeps whatever blocks the navigation and special keys carry now, replacing any earlier kept
// list, then unbinds them.
void SecUnsett() {
  LineState& l = L();
  l.kept_keys.clear();
  auto keep = [&](int code) {
    Value b = con::GetKeyBlock(code);
    if (b.IsBlock()) l.kept_keys.emplace_back(code, b);
  };
  for (const NavKey& k : kNavKeys) keep(k.code);
  for (int code : l.special_bound) keep(code);
  Unsett();
}

// Rebinds the kept blocks. Those that are SpecialKeyBlock go back into special_bound, so a later
// Unsett removes them again.
void SecSett() {
  LineState& l = L();
  for (const auto& [code, block] : l.kept_keys) {
    con::SetKey(code, block);
    if (block.AsBlock() == SpecialKeyBlock().AsBlock()) l.special_bound.push_back(code);
  }
}

// Two modes. An array of {code, block} pairs restores those bindings, skipping pairs without a
// numeric code, and a missing block unbinds. Anything else binds the three Tab keys and returns
// their former pairs, e.g. {{K_TAB, old}, ...}.
Value SetTabKlaw(const Value& saved) {
  if (const xb::Array* a = saved.AsArray()) {
    for (const Value& pair : a->items)
      if (pair.IsArray() && pair.At(1) && pair.At(1)->IsNumber())
        con::SetKey(IntOr(*pair.At(1), 0), pair.At(2) ? *pair.At(2) : Value());
    return Value();
  }
  std::vector<Value> former;
  for (int code : kTabKeys) {
    former.push_back(Value::FromItems({Value(code), con::GetKeyBlock(code)}));
    con::SetKey(code, TabBlock());
  }
  return Value::FromItems(std::move(former));
}

int MwLinia() noexcept { return g_command_row; }
void SetMwLinia(int row) noexcept { g_command_row = row; }
bool MwEwid() noexcept { return g_group_switch; }
// Returns the flag as it was before this call.
bool SetMwEwid(bool flag) noexcept {
  bool was = g_group_switch;
  g_group_switch = flag;
  return was;
}

// --- The register ----------------------------------------------------------------

void lr::DeclareContext(Args& a, const std::vector<std::string>& labels) {
  // The arguments in order: the window corners, the area, the start and end expressions, the NT
  // token, RECAL, FUNC_C, X_LIN and EWGRHELP.
  rv::Declare(rv::X_WP, a[0]);
  rv::Declare(rv::X_KP, a[1]);
  rv::Declare(rv::X_WK, a[2]);
  rv::Declare(rv::X_KK, a[3]);
  rv::Declare(rv::SELS, a[4]);
  rv::Declare(rv::S_F, a[5]);
  rv::Declare(rv::E_F, a[6]);
  rv::Declare(rv::NT, a[7]);
  rv::Declare(rv::RECAL, a[8]);
  rv::Declare(rv::FUNC_C, a[9]);
  rv::Declare(rv::X_LIN, a[10]);
  rv::Declare(rv::EWGRHELP, a[11]);
  // These are declared without a value and set below or by the loop.
  for (rv::Name n : {rv::MW_K, rv::PR, rv::IL_REK, rv::X_IL, rv::X_WKL, rv::PEL_STR, rv::POD_S1, rv::POD_S2,
                     rv::WS_WYS, rv::F, rv::MW_POCZ, rv::MW_ODST, rv::WSK_REPL, rv::WSK_KON, rv::AM_P, rv::AM_K})
    rv::Declare(n);
  // A non-text NT token becomes "", which leaves the bare prefixes as the callback names.
  const std::string token = a[7].IsText() ? a[7].AsText() : std::string();
  static const char* const kPrefixes[] = {"Ds_", "Szuk", "grup", "nag", "Str_", "Rp_", "Us_", "Gt_", "Sp_", "Kas_"};
  std::vector<std::string> names;
  for (const char* p : kPrefixes) names.push_back(p + token);
  rv::Set(rv::AM_P, TextArray(names));
  // Without right 4 the line register's own list, its edit items hidden.
  const bool edits = UserRight(4);
  Value shown = TextArray(edits ? labels : ItemLabels());
  if (!edits)
    for (int n : {4, 5, 6}) *shown.At(n) = Value(0);
  rv::Set(rv::AM_K, shown);

  SetNForm(false);

  std::string problem;
  // An end expression whose type is not logical is replaced by ".T.".
  if (util::ExpressionType(a[6], &problem) != "L") rv::Set(rv::E_F, Value(".T."));
  if (!a[8].IsLogical()) rv::Set(rv::RECAL, Value(true));
  // X_LIN is at least 1: 0 or -3 becomes 1, and a non-number also becomes 1.
  rv::Set(rv::X_LIN, Value(a[10].IsNumber() ? std::max(1, IntOr(a[10], 1)) : 1));
  if (util::IsEmptyValue(a[11])) rv::Set(rv::EWGRHELP, TextArray(DefaultHelpIds()));
  SetInt(rv::PR, 0);
  rv::Set(rv::WS_WYS, Value(false));
  // MW_K, the chosen item, starts at 1.
  SetInt(rv::MW_K, 1);
  SetInt(rv::MW_ODST, 1);
  SetInt(rv::MW_POCZ, 0);
  SetInt(rv::IL_REK, 0);
  rv::Set(rv::F, Value(" "));
  rv::Set(rv::WSK_REPL, Value(false));
  rv::Set(rv::WSK_KON, Value(true));
}

// STARTEWID, when the program defines it, is called directly with the cargo by reference, so it
// can set the cargo up.
void lr::StartEwid() {
  if (const xb::FunctionEntry* start = xb::FindFunction("STARTEWID")) {
    xb::ArgList args;
    args.AddRef(&L().cargo);
    Args v = args.View();
    start->fn(v);
  }
}

// Codes 4, 5 and 6 are handled before the command function, so FUNC_C never replaces append,
// update or delete. Update and delete need at least one record, and delete highlights the record
// first.
void lr::RunCommand(int mw, int special_key, int* last_special, bool command_fn) {
  if (mw == 4) {
    PfDopisz();
  } else if (mw == 5) {
    if (V(rv::IL_REK) > 0) PfAktual();
  } else if (mw == 6) {
    ZaplRek();
    if (V(rv::IL_REK) > 0) PfKasuj();
  } else if (command_fn && rv::Var(rv::FUNC_C).IsText()) {
    rv::Set(rv::MW_K, EvalFuncC(rv::Var(rv::FUNC_C)));
  } else if (mw == 2 || mw == 3) {
    PageCommand(mw == 2);
  } else if (mw == 1) {
    PfSzukaj();
  } else if (mw == 7) {
    PfGrupa();
  } else if (mw == 8) {
    xb::CallFunction("XMLRAPSTART", {});
    PfWydruk();
    xb::CallFunction("XMLRAPWRITE", {});
    xb::CallFunction("XMLRAPEND", {});
  } else if (mw == 9) {
    rv::Set(rv::F, Value("F"));
    const Value* special = rv::Find(rv::FUNSPECX);
    if (special && special->IsArray()) {
      SpecialFunctions(*special, last_special);
    } else if (special && special->IsBlock()) {
      rv::Set(rv::MW_K, xb::EvalBlock(*special));
    } else if (special_key != 0) {
      xb::CallFunction("FUNSPEC", {Value(special_key)});
    } else {
      xb::CallFunction("FUNSPEC", {});
    }
  }
}

void Ewidengr(Args& a) {
  // Declared before the frame, so the frame closes first and the outer cargo is restored last.
  lr::CargoKeeper cargo;
  xb::PrivateScope frame;
  lr::DeclareContext(a, ItemLabels());
  lr::StartEwid();
  StartGrEwid();
  UstZero();
  Control(5, Value("M"));
  rv::Set(rv::WSK_KON, Value(true));
  SetExit(kExitEscape);

  // The last special-function choice lasts across all passes of this register.
  int last_special = 1;
  for (;;) {
    SetMwEwid(false);
    rv::Set(rv::F, Value(" "));
    con::SetCursor(con::SC_NONE);
    ZaplRek();
    lr::ClearRow(MwLinia());
    Sett();
    Value area = Value::FromItems({rv::Var(rv::X_WP), rv::Var(rv::X_KP), rv::Var(rv::X_WK), rv::Var(rv::X_KK)});
    int chosen = HAChoice(MwLinia(), V(rv::MW_POCZ), V(rv::MW_ODST), rv::Var(rv::AM_K), rv::Var(rv::MW_K),
                          rv::Var(rv::EWGRHELP), area);
    // A special key pressed while the bar waited is taken and cleared, and it forces item 9.
    const int special_key = std::exchange(g_special_key, 0);
    if (special_key != 0) chosen = 9;
    SetInt(rv::MW_K, chosen);
    Unsett();
    // While WSK_KON is false, the chosen command is not run and the flag is set true again for the
    // next pass.
    if (rv::Logical(rv::WSK_KON)) {
      rv::Set(rv::WSK_REPL, Value(false));
      ZgasRek();
      const int mw = V(rv::MW_K);
      if (mw > 0) {
        Value letter = lr::ItemLetter(mw);
        if (letter.IsText()) xb::CallFunction("STARTFUN", {letter});
      }
      // Items 10 and 0 leave the loop before EndEwid and ENDFUN.
      if (mw == 10 || mw == 0) break;
      lr::RunCommand(mw, special_key, &last_special, true);
    } else {
      rv::Set(rv::WSK_KON, Value(true));
    }
    const int mw = V(rv::MW_K);
    EndEwid(mw, MwEwid());
    // EndEwid gets the code and the group-switch flag. A code of 0 or less, for example set by a
    // command, ends the register after it.
    if (mw <= 0) break;
    xb::CallFunction("ENDFUN", {lr::ItemLetter(mw)});
  }
}

namespace {

Value Empty(Args&) { return Value(); }

// Each name registered here can be called by programs; the empty hooks at the end are for a
// program to replace.
const xb::FunctionRegistrar kRegistrar(
    {
        {"EWIDENGR",
         [](Args& a) {
           Ewidengr(a);
           return Value();
         }},
        {"CONTROL",
         [](Args& a) { return Control(a[0].IsNumber() ? IntOr(a[0], 0) : 0, a[1], a[2], a[3]); }},
        {"EVALFUNC_C", [](Args& a) { return EvalFuncC(a[0]); }},
        {"GETSELFCARGO",
         [](Args& a) {
           // Runs slot 7 with the given argument and returns the cargo the callback may have set.
           Control(7, a[0]);
           return L().cargo;
         }},
        {"DODAJREK", [](Args& a) { return Value(DodajRek(a[0].IsLogical() && a[0].AsLogical())); }},
        {"PFSZUKAJ", [](Args&) { return NoValue(PfSzukaj); }},
        {"PFDOPISZ", [](Args&) { return NoValue(PfDopisz); }},
        {"PFAKTUAL", [](Args&) { return NoValue(PfAktual); }},
        {"PFKASUJ", [](Args&) { return Value(PfKasuj()); }},
        {"PFGRUPA", [](Args&) { return NoValue(PfGrupa); }},
        {"PFWYDRUK", [](Args&) { return NoValue(PfWydruk); }},
        {"SETT", [](Args&) { return NoValue(Sett); }},
        {"UNSETT", [](Args&) { return NoValue(Unsett); }},
        {"SECUNSETT", [](Args&) { return NoValue(SecUnsett); }},
        {"SECSETT", [](Args&) { return NoValue(SecSett); }},
        {"SETTABKLAW", [](Args& a) { return SetTabKlaw(a[0]); }},
        {"MW_LINIA",
         [](Args& a) {
           // Returns the former row and changes it only when a number is given.
           int old = MwLinia();
           if (a[0].IsNumber()) SetMwLinia(IntOr(a[0], 0));
           return Value(old);
         }},
        {"SETMWEWID",
         [](Args& a) { return Value(a[0].IsLogical() ? SetMwEwid(a[0].AsLogical()) : MwEwid()); }},
        // The library's empty hooks; a program replaces those it needs.
        {"STARTFUN", Empty},
        {"PGDN_UP", Empty},
        {"SZUK_EW", Empty},
        {"TABKLAW", Empty},
        {"XMLRAPSTART", Empty},
        {"XMLRAPWRITE", Empty},
        {"XMLRAPEND", Empty},
    },
    true);

}  // namespace
}  // namespace qor
