// The form register engine: its per-thread state, the event table with its
// dispatchers, BLCHANGE and CLEARBLOCK, the getters and setters of the
// state, NFORM's start and command loop.
#include "registers/form_register.h"

#include <algorithm>
#include <optional>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/form_register_internal.h"
#include "registers/form_register_ops.h"
#include "registers/line_register.h"
#include "registers/menu_bar.h"
#include "registers/register_groups.h"
#include "registers/register_windows.h"
#include "registers/register_state.h"
#include "registers/register_vars.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/errorsys.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;

namespace fr {

namespace {

// Whether a form register ran on this thread before (the exit code of the
// previous run steers the start of the next).
thread_local bool g_ran_before = false;

}  // namespace

// The FormState owned by the current context through xb::ctx::Own. Every engine function below
// reads and writes this single state.
FormState& S() { return xb::ctx::Own<FormState>(); }
bool RanBefore() { return g_ran_before; }
void MarkRan() { g_ran_before = true; }

// The event table of a thread starts with the default blocks.
void EnsureDefaults() {
  // toggle_main not being a block means the event table was never filled. ClearBlock then sets
  // every default main and also drops any pre and post blocks.
  if (!S().toggle_main.IsBlock()) ClearBlock();
}

// The N part's area number, or 0 without an N part. A non-numeric n_area also gives 0 through
// IntOr.
int NArea() { return HasN() ? IntOr(S().n_area, 0) : 0; }

xb::WorkArea& Tab() { return xb::CurrentTable(); }

bool IsPArea() { return xb::WorkAreas::Get().Current() == S().p_area; }

void SelectArea(int area) {
  if (area > 0) xb::WorkAreas::Get().Select(area);
}

// lines is how many records of p.rows screen rows fit between top and bottom, and last is the last
// screen row they use. For top 5, bottom 14 and rows 3: 10/3 = 3 lines, and last = 5+9-1 = 13.
// With rows 0 there are 0 lines and last is top-1.
void Geometry(PartValues& p) {
  p.lines = p.rows > 0 ? std::max(0, (p.bottom - p.top + 1) / p.rows) : 0;
  p.last = p.top + p.lines * p.rows - 1;
}

std::string T(const char* utf8) { return xb::Cp852(utf8); }

void Warn(const char* utf8) { xb::CallFunction("UWAGA", {Value(T(utf8))}); }

void UseRole(const char* role) {
  if (RoleIsText(role)) con::SetColour(RoleColour(role, ""));
}

// A 1-based element of a field's array, or null when it is out of range.
Value* Elem(const Value& field, int n) { return field.At(static_cast<size_t>(n)); }

// Turns a scope into what it yields now. A block is evaluated. Text is compiled with S2B and then
// evaluated. Blank text, text that does not compile, or any other type gives "", which means no
// scope.
Value ScopeValue(const Value& scope) {
  if (scope.IsBlock()) return xb::EvalBlock(scope);
  if (scope.IsText()) {
    if (Trim(scope.AsText()).empty()) return Value("");
    Value error;
    Value block = S2B(scope, Value(), &error);
    return block.IsBlock() ? xb::EvalBlock(block) : Value("");
  }
  return Value("");
}

// A text result is a key prefix the current record's key must start with, and "" admits every
// record. A non-text result, such as the logical of a CompileFilter block, answers by its logical
// value.
bool InScope(const Value& scope) {
  Value want = ScopeValue(scope);
  if (!want.IsText()) return want.AsLogical();
  const std::string& w = want.AsText();
  if (w.empty()) return true;
  return KeyHasPrefix(w);
}

bool InActiveScope() { return InScope(Act().scope); }

// --- Calling the blocks of an event ------------------------------------------------

namespace {

// One argument for Call. With ref set it is passed by reference, so the block can change *v in
// place.
struct Arg {
  Value* v;
  bool ref;
};

// A non-block answers NIL without evaluating anything.
Value Call(const Value& block, std::initializer_list<Arg> args) {
  if (!block.IsBlock()) return Value();
  xb::ArgList list;
  for (const Arg& a : args) {
    if (a.ref) list.AddRef(a.v);
    else list.Add(*a.v);
  }
  Args v = list.View();
  return xb::EvalBlock(block, v);
}

// The common shape: pre and post get (isP, xs..., f, ok), main (xs..., f, ok).
bool Standard(const EventHooks& h, const Value& main, Value* f, std::vector<Value> xs) {
  Value ok(true), isp(IsPArea());
  auto run = [&](const Value& block, bool with_isp) {
    if (!block.IsBlock()) return;
    xb::ArgList list;
    if (with_isp) list.Add(isp);
    for (const Value& x : xs) list.Add(x);
    list.AddRef(f);
    list.AddRef(&ok);
    Args v = list.View();
    xb::EvalBlock(block, v);
  };
  run(h.pre, true);
  if (ok.AsLogical()) run(main, false);
  run(h.post, true);
  return ok.AsLogical();
}

// Scope events ("Różne", group, filter): pre and post (scope, isP, active,
// ok), main (scope, active, ok).
bool ScopeEvent(int code, Value scope) {
  FormState& s = S();
  EventHooks& h = s.hooks[code];
  Value ok(true), isp(IsPArea());
  Value* active = &s.active_list;
  Call(h.pre, {{&scope, false}, {&isp, false}, {active, true}, {&ok, true}});
  if (ok.AsLogical()) Call(h.main, {{&scope, false}, {active, true}, {&ok, true}});
  Call(h.post, {{&scope, false}, {&isp, false}, {active, true}, {&ok, true}});
  return ok.AsLogical();
}

}  // namespace

// Toggle runs toggle_main in place of the hook's own main, which is replaced by an empty Value
// here.
bool RunToggle(Value* f) {
  EnsureDefaults();
  FormState& s = S();
  EventHooks& h = s.hooks[kEvToggle];
  return Standard({h.pre, Value(), h.post}, s.toggle_main, f, {});
}

// All three image blocks run unconditionally and get no ok, so the answer is always true.
bool RunImage(bool p, Value* part) {
  EventHooks& h = S().hooks[kEvImage];
  Value isp(p);
  Call(h.pre, {{&isp, false}, {part, true}});
  Call(h.main, {{&isp, false}, {part, true}});
  Call(h.post, {{&isp, false}, {part, true}});
  return true;
}

// Runs pre, main and post of one event, each with the argument list that event's case fixes. Codes
// outside 1..kEventCount-1 answer false. x(i) gives NIL for arguments not passed.
bool Event(int code, Value* f, std::initializer_list<Value> args) {
  EnsureDefaults();
  FormState& s = S();
  if (code < 1 || code >= kEventCount) return false;
  EventHooks& h = s.hooks[code];
  std::vector<Value> xs(args);
  auto x = [&](size_t i) { return i < xs.size() ? xs[i] : Value(); };
  switch (code) {
    case kEvOpen:
    case kEvLoad: {
      Value a = x(0), b = x(1), ok(true);
      Call(h.pre, {{&a, false}, {&b, false}, {&ok, true}});
      if (ok.AsLogical()) Call(h.main, {{&a, false}, {&b, false}, {&ok, true}});
      // post gets no ok here, so it cannot change the answer of open or load.
      Call(h.post, {{&a, false}, {&b, false}});
      return ok.AsLogical();
    }
    // Only pre and post run for this event. BLCHANGE never sets its main, and post runs only when
    // pre left ok true.
    case kEvSupDisp: {
      Value ok(true), isp(IsPArea()), row = x(0);
      Call(h.pre, {{&isp, false}, {&row, false}, {f, true}, {&ok, true}});
      if (ok.AsLogical()) Call(h.post, {{&isp, false}, {&row, false}, {f, true}});
      return ok.AsLogical();
    }
    case kEvGet: {
      // For an append the row of the form is worked out first.
      Value ok(true), isp(IsPArea()), row = x(0), mode = x(1);
      Call(h.pre, {{&isp, false}, {&row, false}, {&mode, false}, {f, true}, {&ok, true}});
      if (ok.AsLogical()) {
        Value main_row = IntOr(mode, 0) == 1 ? Value(GetGetPos()) : row;
        Call(h.main, {{&main_row, false}, {&mode, false}, {f, true}, {&ok, true}});
      }
      Call(h.post, {{&isp, false}, {&row, false}, {&mode, false}, {f, true}, {&ok, true}});
      return ok.AsLogical();
    }
    case kEvReplace: {
      Value ok(true), isp(IsPArea()), mode = x(0);
      Call(h.pre, {{&isp, false}, {&mode, false}, {f, true}, {&ok, true}});
      if (ok.AsLogical()) Call(h.main, {{f, true}, {&ok, true}});
      Call(h.post, {{&isp, false}, {&mode, false}, {f, true}, {&ok, true}});
      return ok.AsLogical();
    }
    case kEvNext:
    case kEvPrevious: {
      Value ok(true), isp(IsPArea()), scroll = x(0);
      Call(h.pre, {{&isp, false}, {f, true}, {&ok, true}});
      if (ok.AsLogical()) Call(h.main, {{f, true}, {&ok, true}, {&scroll, false}});
      Call(h.post, {{&isp, false}, {f, true}, {&ok, true}});
      return ok.AsLogical();
    }
    case kEvDelete: {
      Value ok(true), isp(IsPArea());
      Call(h.pre, {{&isp, false}, {f, true}, {&ok, true}});
      if (ok.AsLogical()) {
        Call(h.main, {{f, true}, {&ok, true}});
        // After a delete's main, the redisplay event's main runs with the same f and ok, but
        // without the redisplay event's own pre and post.
        Call(s.hooks[kEvRedisp].main, {{f, true}, {&ok, true}});
      }
      Call(h.post, {{&isp, false}, {f, true}, {&ok, true}});
      return ok.AsLogical();
    }
    case kEvClose: {
      Value ok(true), area = x(0);
      Call(h.pre, {{&ok, true}});
      if (ok.AsLogical()) Call(h.main, {{&area, false}, {&ok, true}});
      Call(h.post, {{&ok, true}});
      return ok.AsLogical();
    }
    case kEvSwitch: {
      Value ok(true), isp(IsPArea()), rect = x(0);
      Call(h.pre, {{&isp, false}, {f, true}, {&ok, true}});
      if (ok.AsLogical()) Call(s.hooks[kEvSwitch].main, {{f, true}, {&rect, false}, {&ok, true}});
      Call(h.post, {{&isp, false}, {f, true}, {&ok, true}});
      return ok.AsLogical();
    }
    case kEvToggle: return RunToggle(f);
    case kEvAssign: {
      bool ok = Standard(h, h.main, f, {});
      BuildDisplayList(*f);
      // One shared always-.T. block. After assign it fills every missing valid and when slot, once
      // short field arrays have been padded to kFldSize.
      static const Value yes(xb::MakeNativeBlock([](Args&) { return Value(true); }, "{||.T.}"));
      if (const xb::Array* list = f->AsArray())
        for (const Value& field : list->items) {
          if (xb::Array* e = field.AsArray()) {
            if (e->items.size() < kFldSize) e->items.resize(kFldSize);
            if (!e->items[kFldValid - 1].IsBlock()) e->items[kFldValid - 1] = yes;
            if (!e->items[kFldWhen - 1].IsBlock()) e->items[kFldWhen - 1] = yes;
          }
        }
      return ok;
    }
    case kEvPrint: {
      Value ok(true);
      Call(h.pre, {{&ok, true}});
      if (ok.AsLogical()) Call(h.main, {{&ok, true}});
      Call(h.post, {{&ok, true}});
      return ok.AsLogical();
    }
    case kEvFind: {
      // Find starts with ok .F.. Unless pre sets it .T., main is skipped and the find answers
      // false.
      Value ok(false), isp(IsPArea());
      Call(h.pre, {{&isp, false}, {f, true}, {&ok, true}});
      if (ok.AsLogical()) Call(h.main, {{&s.active_list, true}, {&ok, true}});
      Call(h.post, {{&isp, false}, {f, true}, {&ok, true}});
      return ok.AsLogical();
    }
    case kEvMiscell:
    case kEvFilter: return ScopeEvent(code, x(0));
    case kEvGroup: {
      Value ok(true), isp(IsPArea()), scope = x(0), title;
      Value* active = &s.active_list;
      Call(h.pre, {{&scope, false}, {&isp, false}, {active, true}, {&ok, true}, {&title, true}});
      // The title goes by reference to pre but by value to main, so a title set in pre reaches
      // main.
      if (ok.AsLogical()) Call(h.main, {{&scope, false}, {active, true}, {&ok, true}, {&title, false}});
      Call(h.post, {{&scope, false}, {&isp, false}, {active, true}, {&ok, true}});
      return ok.AsLogical();
    }
    case kEvOrder: {
      Value ok(true), isp(IsPArea()), scope = x(0), list = x(1);
      Value* active = &s.active_list;
      // The order list is by reference for pre and post but by value for main, so main's changes
      // to it are not kept.
      Call(h.pre, {{&scope, false}, {&list, true}, {&isp, false}, {active, true}, {&ok, true}});
      if (ok.AsLogical()) Call(h.main, {{&scope, false}, {&list, false}, {active, true}, {&ok, true}});
      Call(h.post, {{&scope, false}, {&list, true}, {&isp, false}, {active, true}, {&ok, true}});
      return ok.AsLogical();
    }
    case kEvGetTrace: {
      Value ok(true), area = x(0), scope = x(1);
      Call(h.pre, {{&area, false}, {&scope, false}, {&ok, true}});
      if (ok.AsLogical()) Call(h.main, {{&area, false}, {&scope, false}, {&ok, true}});
      Call(h.post, {{&area, false}, {&scope, false}, {&ok, true}});
      return ok.AsLogical();
    }
    case kEvSetTrace: {
      Value ok(true), area = x(0);
      Call(h.pre, {{&area, false}, {&ok, true}});
      if (ok.AsLogical()) Call(h.main, {{&area, false}, {&ok, true}});
      Call(h.post, {{&area, false}, {&ok, true}});
      return ok.AsLogical();
    }
    // Every other code uses the common shape with the passed arguments.
    default: return Standard(h, h.main, f, std::move(xs));
  }
}

// Runs only the main block, with toggle_main standing for the toggle event. The arguments come
// first, then f and ok by reference. A missing main counts as success.
bool Main(int code, Value* f, std::initializer_list<Value> args) {
  if (code < 1 || code >= kEventCount) return false;
  EnsureDefaults();
  Value ok(true);
  const Value& main = code == kEvToggle ? S().toggle_main : S().hooks[code].main;
  if (!main.IsBlock()) return true;
  xb::ArgList list;
  for (const Value& a : args) list.Add(a);
  list.AddRef(f);
  list.AddRef(&ok);
  Args v = list.View();
  xb::EvalBlock(main, v);
  return ok.AsLogical();
}

}  // namespace fr

using fr::Act;
using fr::FormState;
using fr::HasN;
using fr::S;

// --- Event blocks ---------------------------------------------------------------------

void ClearBlock() {
  // Resets every slot, including index 0, to no pre or post and the default main. The toggle main
  // is kept apart in toggle_main.
  FormState& s = S();
  for (int code = 0; code < fr::kEventCount; ++code) {
    s.hooks[code].pre = Value();
    s.hooks[code].post = Value();
    s.hooks[code].main = fr::DefaultMain(code);
  }
  s.toggle_main = fr::DefaultMain(kEvToggle);
}

namespace {

// The codes BLCHANGE accepts: 1 to 33 except 3.
bool Reachable(int code) { return code >= 1 && code <= 33 && code != 3; }

void Ensure() { fr::EnsureDefaults(); }

}  // namespace

// BLCHANGE(code, pre, main, post) or BLCHANGE(code, {pre, main, post}). A NIL leaves that block
// unchanged, so NIL cannot clear a block. The answer is {pre, main, post} as they stood before, or
// NIL for a code not accepted.
Value BlChange(Args& a) {
  Ensure();
  const int code = a[0].IsNumber() ? IntOr(a[0], 0) : 0;
  if (!Reachable(code)) return Value();
  Value pre = a[1], main = a[2], post = a[3];
  if (a[1].IsArray()) {
    const Value& list = a[1];
    pre = list.At(1) ? *list.At(1) : Value();
    main = list.At(2) ? *list.At(2) : Value();
    post = list.At(3) ? *list.At(3) : Value();
  }
  FormState& s = S();
  fr::EventHooks& h = s.hooks[code];
  Value* main_slot = code == kEvSwitch ? &s.toggle_main : &h.main;
  Value former = Value::FromItems({h.pre, code == kEvSupDisp ? Value() : *main_slot, h.post});
  if (!pre.IsNil()) h.pre = pre;
  if (!post.IsNil()) h.post = post;
  if (!main.IsNil() && code != kEvSupDisp) *main_slot = main;
  return former;
}

// --- The command loop -------------------------------------------------------------------

namespace {

// Thrown by fr::BreakOff to unwind RunNForm straight to its catch. The guards' destructors still
// run on the way out.
struct FormBreak {};

// Declares the register's variables in the caller's private scope (RunNForm's frame). Without user
// right 4, labels 4 to 6 become 0, and FormMtDoEwid then runs nothing for those items.
void DeclareContext() {
  for (rv::Name n : {rv::MW_K, rv::WS_WYS, rv::MW_POCZ, rv::MW_ODST, rv::WSK_REPL, rv::WSK_KON, rv::AM_K})
    rv::Declare(n);
  std::vector<Value> labels;
  for (const std::string& l : FormLabels()) labels.push_back(Value(l));
  if (!xb::CallFunction("USER_RIGHT", {Value(4)}).AsLogical())
    for (int n : {4, 5, 6}) labels[n - 1] = Value(0);
  rv::Set(rv::AM_K, Value::FromItems(std::move(labels)));
}

const std::vector<std::string>& DefaultHelpIds() {
  static const std::vector<std::string> ids = {
      "_L_SZUKAJ", fr::T("_L_NASTĘPN"), "_L_POPRZED", "_L_DOPISZ", "_L_AKTUALI",
      "_L_KASUJ",  "_L_GRUPA",          "_L_WYDRUKU", "_L_F-SPEC", fr::T("_L_ZAKOŃCZ")};
  return ids;
}

// A scope parameter always becomes a block. Text that compiles becomes its block. Anything else
// becomes a block answering "", which InScope treats as admitting every record.
Value ScopeParam(const Value& v) {
  if (v.IsBlock()) return v;
  if (v.IsText()) {
    Value error;
    Value block = S2B(v, Value(), &error);
    if (block.IsBlock()) return block;
  }
  return Value(xb::MakeNativeBlock([](Args&) { return Value(""); }, "{||\"\"}"));
}

// An area by number, or by the area of a trimmed alias. Other types give 0, which SelectArea
// ignores.
int AreaParam(const Value& v) {
  if (v.IsNumber()) return IntOr(v, 0);
  if (v.IsText()) return xb::WorkAreas::Get().AreaOfAlias(Trim(v.AsText()));
  return 0;
}

// The F2 lines of the key help, added once.
void AddSwitchHelp() {
  // These static strings are converted once. kRule is 76 line characters.
  static const std::string kLine1 = fr::T("F2        przełączanie aktywnej części ewidencji między część nagłówkową,");
  static const std::string kLine2 = fr::T("          a część specyfikacji");
  static const std::string kRule = [] {
    std::string r;
    for (int i = 0; i < 76; ++i) r += xb::Cp852("─");
    return r;
  }();
  Value old = xb::CallIfThere("HLPGET", {Value("KLAWISZEFUNKCYJNE")});
  std::string text = old.IsText() ? old.AsText() : std::string();
  // Finding the first line already present is what keeps the insert to one time per help text.
  if (text.find(kLine1) != std::string::npos) return;
  std::string added = kRule + ";" + kLine1 + ";" + kLine2;
  // The new lines go after the help's first line, before its first break. For example, "A;B"
  // becomes "A;rule;l1;l2;B", and then each ";" becomes CR LF before HLPPUT.
  size_t br = text.find_first_of("\r\n;");
  if (br == std::string::npos) {
    text += ";" + added;
  } else {
    text = text.substr(0, br) + ";" + added + text.substr(br);
  }
  std::string out;
  for (char ch : text) {
    if (ch == ';') out += "\r\n";
    else out += ch;
  }
  xb::CallIfThere("HLPPUT", {Value("KLAWISZEFUNKCYJNE"), Value(out)});
}

int Mw() { return rv::Int(rv::MW_K); }

// The P part follows a new N record: back to its first line, its scope's
// first record and its values; redrawn with the refresh flag.
void ResetP(bool redraw) {
  // Works in the P area and then selects whichever area was current before, so the caller's
  // selection is kept.
  FormState& s = S();
  const int here = xb::WorkAreas::Get().Current();
  fr::SelectArea(s.p_area);
  fr::PartValues& p = s.part[fr::kP];
  p.filled = 0;
  p.line = 0;
  FScopeHome(p.scope);
  fr::Event(kEvCurrent, &s.fields[fr::kP]);
  fr::SelectArea(here);
  // The redraw happens only when refresh is set. It toggles to P, redisplays, and toggles back, so
  // the active part is unchanged.
  if (redraw && s.refresh) {
    fr::RunToggle(&s.active_list);
    fr::Event(kEvRedisp, &s.active_list);
    fr::RunToggle(&s.active_list);
  }
}

// "Następny" (2) and "Poprzedni" (3).
void NextPrevious(bool next) {
  FormState& s = S();
  const int code = next ? kEvNext : kEvPrevious;
  // Without an N part, it only moves and redisplays the line at row top + line*rows.
  if (!HasN()) {
    fr::Event(code, &s.active_list, {Value(true)});
    fr::Event(kEvDisp, &s.active_list, {Value(Act().top + Act().line * Act().rows)});
    return;
  }
  const bool p_active = s.active == fr::kP;
  const bool rect = s.overlap.IsArray() && s.overlap.Len() >= 4;
  // The move always happens in N, so an active P is toggled away first. With an overlap rectangle
  // given, N's window is set to it.
  if (p_active) {
    fr::RunToggle(&s.active_list);
    if (rect) FUstWsp(s.overlap);
  }
  // The N line stays lit where the P window covers it.
  auto covered = [&] {
    if (!p_active || !rect) return false;
    const int row = Act().top + Act().line * Act().rows;
    // A window with no height counts as covered.
    if (Act().bottom - Act().top <= 0) return true;
    return row >= IntOr(*s.overlap.At(1), 0) && row <= IntOr(*s.overlap.At(3), 0);
  };
  const bool keep = covered();
  if (!keep) FrmZgas();
  fr::SelectArea(fr::NArea());
  fr::Event(code, &s.active_list, {Value(true)});
  if (!keep) FrmZapl();
  s.last_p = false;
  ResetP(false);
  // Toggles back to P after the move. When P was not the active part, the last toggle returns to
  // N, so whichever part was active before stays active.
  fr::RunToggle(&s.active_list);
  if (s.refresh || p_active) {
    fr::Event(kEvRedisp, &s.active_list);
    FDpHome();
  }
  if (!p_active) fr::RunToggle(&s.active_list);
}

// move repositions the active part. When that part is N, P follows the new N record.
void HomeEndPage(void (*move)()) {
  FormState& s = S();
  move();
  if (s.active == fr::kN) ResetP(true);
}

// Runs the command held in MW_K: 10 ends, 0 escapes, and the rest move, edit or call events.
// last_special is not used.
void RunCommand(int& last_special) {
  FormState& s = S();
  const int mw = Mw();
  switch (mw) {
    case 10: SetExit(kExitEnd); break;
    case 0: SetExit(kExitEscape); break;
    case kMcOtherRegister: SetExit(kExitOtherReg); break;
    case kMcSwitch:
      if (HasN()) fr::Event(kEvSwitch, &s.active_list, {s.overlap});
      s.last_p = s.active == fr::kP;
      break;
    case kMcUp: FrmNUp(1); break;
    case kMcDown: FrmNDown(1); break;
    case kMcMouseUp:
      if (s.mouse_count > 0) FrmNUp(s.mouse_count);
      break;
    case kMcMouseDown:
      if (s.mouse_count > 0) FrmNDown(s.mouse_count);
      break;
    case kMcHome: HomeEndPage(FDpHome); break;
    case kMcEnd: HomeEndPage(FDpEnd); break;
    case kMcPgDn: HomeEndPage(FDpDn); break;
    case kMcPgUp: HomeEndPage(FDpUp); break;
    case 4: fr::Event(kEvAppend, &s.active_list); break;
    case 5:
      // Update and delete run only when s.shown is above zero.
      if (s.shown > 0) fr::Event(kEvUpdate, &s.active_list);
      break;
    case 6:
      if (s.shown > 0) fr::Event(kEvDelete, &s.active_list);
      break;
    case 2:
    case 3:
      NextPrevious(mw == 2);
      if (HasN()) s.last_p = false;
      break;
    case 1: fr::Event(kEvFind, &s.active_list); break;
    case 7: fr::Event(kEvMiscell, &s.active_list, {Act().scope}); break;
    case 8:
      if (s.std_print) xb::CallFunction("F_PRINT", {});
      else PfWydruk();
      break;
    case 9: FrmFSpec(); break;
    default: break;
  }
  (void)last_special;
}

// The loop goes on after a key command and after commands 1 to 21 other than 10. Every other
// value, including 0 for Esc, ends it.
bool GoesOn(int mw) { return mw == kMcKeyRan || (mw >= 1 && mw <= 21 && mw != 10); }

// A part on its remembered key (event 32), else on its scope's first record.
void Trace(int part) {
  // The trace event gets the area number and the part's scope. A false answer puts the part on its
  // scope's first record instead.
  FormState& s = S();
  fr::SelectArea(part == fr::kP ? s.p_area : fr::NArea());
  const int area = xb::WorkAreas::Get().Current();
  if (!fr::Event(kEvGetTrace, nullptr, {Value(area), s.part[part].scope})) FScopeHome(s.part[part].scope);
}

// Positions both parts from the previous run's exit code. The first run on a thread only homes P.
// Escape replays the image events, with start_part for P and a NIL for N. Group start homes N,
// runs its current event, then homes P. Other codes trace both parts. P's area is selected at the
// end.
void Position(Value* start_part) {
  FormState& s = S();
  auto scope_home = [&](int part) {
    fr::SelectArea(part == fr::kP ? s.p_area : fr::NArea());
    FScopeHome(s.part[part].scope);
  };
  if (!fr::RanBefore()) {
    scope_home(fr::kP);
  } else {
    switch (GetExit()) {
      case kExitEscape:
        fr::SelectArea(s.p_area);
        fr::RunImage(true, start_part);
        if (HasN()) {
          fr::SelectArea(fr::NArea());
          Value none;
          fr::RunImage(false, &none);
        }
        break;
      case kExitGroupStart:
        if (HasN()) {
          scope_home(fr::kN);
          fr::Event(kEvCurrent, &s.fields[fr::kN]);
        }
        scope_home(fr::kP);
        break;
      default:
        if (HasN()) Trace(fr::kN);
        Trace(fr::kP);
        break;
    }
  }
  fr::SelectArea(s.p_area);
}

}  // namespace

namespace {

// A register in a window: its bar, the keys it binds and the form keys'
// former bindings.
struct InWindow {
  bool submenu = true;
  std::optional<WindowBar> bar;
  Value nav_keys;  // {{key, block}, ...} while the form keys are bound

  void Bind() {
    bar->Bind();
    BindNavKeys();
  }
  // The form keys go too, so that an edit form's own keys are free.
  void Unbind() {
    bar->Unbind();
    RestoreNavKeys();
  }
  void BindNavKeys() {
    nav_keys = Value::NewArray();
    // nav_keys gets the bindings the form keys replaced, so RestoreNavKeys can give them back.
    SetNFormKeys(&nav_keys);
  }
  void RestoreNavKeys() {
    // Restores only when bindings were saved, then clears them, so a second call does nothing.
    if (nav_keys.IsArray()) SetTabKlaw(nav_keys);
    nav_keys = Value();
  }
};

void RunNForm(Args& a, InWindow* window);

}  // namespace

void NForm(Args& a) { RunNForm(a, nullptr); }

void MtNForm(Args& a) {
  InWindow window;
  // NFORM's 24th parameter is unused; the submenu flag follows it.
  window.submenu = !a[24].IsLogical() || a[24].AsLogical();
  RunNForm(a, &window);
}

namespace {

// Parameters 0 to 3 are P's window, 4 its area, 5 its order, 6 its scope, 7 recall, 8 rows, 9 help
// ids and 10 cont. Parameters 11 to 20 hold the same for N, with no help ids. 21 is the start part
// and 22 the overlap rectangle. Without a window it runs the command loop; with one, window keys
// drive it through FormMtDoEwid.
void RunNForm(Args& a, InWindow* window) {
  FormState& s = S();
  Ensure();
  auto num = [&](size_t i, int dflt) { return a[i].IsNumber() ? IntOr(a[i], dflt) : dflt; };
  // A logical parameter that is missing or of another type counts as .T..
  auto flag = [&](size_t i) { return a[i].IsLogical() ? a[i].AsLogical() : true; };
  s.window[fr::kP] = {num(0, 0), num(1, 0), num(2, 0), num(3, 0)};
  s.window[fr::kN] = {num(11, 0), num(12, 0), num(13, 0), num(14, 0)};
  s.p_area = AreaParam(a[4]);
  s.n_area = a[15].IsNil() ? Value() : Value(AreaParam(a[15]));
  // An N area of zero or less becomes NIL.
  if (s.n_area.IsNumber() && IntOr(s.n_area, 0) <= 0) s.n_area = Value();
  for (int part : {fr::kP, fr::kN}) {
    fr::PartValues& p = s.part[part];
    const size_t base = part == fr::kP ? 0 : 11;
    p.top = s.window[part][0];
    p.left = s.window[part][1];
    p.bottom = s.window[part][2];
    p.right = s.window[part][3];
    p.scope = ScopeParam(a[part == fr::kP ? 6 : 17]);
    p.recall = flag(part == fr::kP ? 7 : 18);
    p.rows = std::max(0, num(part == fr::kP ? 8 : 19, 0));
    p.cont = flag(part == fr::kP ? 10 : 20);
    p.filled = p.line = 0;
    fr::Geometry(p);
    (void)base;
  }
  s.active = fr::kP;
  s.help_ids = a[9];
  s.overlap = a[22];
  Value start_part = a[21];
  const int p_order = num(5, 1), n_order = num(16, 1);

  // The private variables declared by DeclareContext live until RunNForm returns.
  xb::PrivateScope frame;
  DeclareContext();
  s.running = true;
  // Runs on every exit, including FormBreak and other exceptions. It clears the blocks, so
  // BLCHANGE settings do not carry into the next run, and it marks the run for Position. Declared
  // after frame, so it runs before the privates go.
  struct EndGuard {
    ~EndGuard() {
      ClearBlock();
      S().running = false;
      fr::MarkRan();
    }
  } end_guard;

  if (window) {
    // The bar of the form register's items (command 9 when there is no
    // submenu), its item keys bound once the register is drawn.
    window->bar.emplace(window->submenu, true, [] { FSett(); }, [] { FUnsett(); });
    BindMenuEvent(true);
    SetExit(kExitEscape);
    window->BindNavKeys();
  }
  // Declared after end_guard, so it runs first on the way out and unbinds the bar's and form's
  // keys before the blocks are cleared.
  struct BarBack {
    InWindow* window;
    ~BarBack() {
      if (!window) return;
      // However the register ends, none of its keys stays bound.
      if (const MenuRef& bar = window->bar->Bar()) bar->UnSetHotKeys();
      window->RestoreNavKeys();
      BindMenuEvent(false);
      window->bar.reset();
    }
  } bar_back{window};

  try {
    SetNForm(true);
    rv::Set(rv::WS_WYS, Value(false));
    rv::Set(rv::MW_K, Value(1));
    rv::Set(rv::MW_ODST, Value(1));
    rv::Set(rv::MW_POCZ, Value(0));
    rv::Set(rv::WSK_REPL, Value(false));
    if (IsEmptyValue(s.help_ids)) {
      std::vector<Value> ids;
      for (const std::string& id : DefaultHelpIds()) ids.push_back(Value(id));
      s.help_ids = Value::FromItems(std::move(ids));
    }
    s.marks_saved = false;
    // The start order is load, open P with its order, then open N with its order, then assign P
    // and N, position, P's current event, and the copy of P's fields.
    fr::Event(kEvLoad, nullptr, {Value(s.p_area), s.n_area});
    fr::SelectArea(s.p_area);
    fr::Event(kEvOpen, nullptr, {Value(s.p_area), Value(p_order)});
    if (HasN()) {
      AddSwitchHelp();
      fr::SelectArea(fr::NArea());
      fr::Event(kEvOpen, nullptr, {s.n_area, Value(n_order)});
    }
    fr::SelectArea(s.p_area);
    // Creates the field array when missing, lets the assign event fill it, and then runs FrmInit
    // on each field.
    auto assign = [&](int part) {
      if (!s.fields[part].IsArray()) s.fields[part] = Value::NewArray();
      fr::Event(kEvAssign, &s.fields[part]);
      if (const xb::Array* list = s.fields[part].AsArray())
        for (const Value& field : list->items) FrmInit(field);
    };
    assign(fr::kP);
    if (HasN()) {
      fr::SelectArea(fr::NArea());
      assign(fr::kN);
      fr::SelectArea(s.p_area);
    }
    Position(&start_part);
    if (window) {
      // Each part on its remembered key, else on its scope's first record.
      if (HasN()) Trace(fr::kN);
      Trace(fr::kP);
      fr::SelectArea(s.p_area);
    }
    // The image event may change start_part, and it is stored back into parameter 21.
    a.Store(21, start_part);
    fr::Event(kEvCurrent, &s.fields[fr::kP]);
    // A deep copy, so blocks that edit the active list do not change s.fields[kP].
    s.active_list = s.fields[fr::kP].DeepCopy();
    // Start part 2: P is drawn only under refresh, then the register toggles to N and draws it,
    // leaving N active. Otherwise N is drawn first, the register toggles back to P, runs P's
    // image, and then draws P.
    if (IntOr(start_part, 1) == 2) {
      if (s.refresh) {
        fr::Event(kEvDraw, &s.active_list);
        fr::Event(kEvRedisp, &s.active_list);
      }
      if (HasN()) {
        fr::RunToggle(&s.active_list);
        fr::Event(kEvDraw, &s.active_list);
        fr::Event(kEvRedisp, &s.active_list);
      }
    } else {
      if (HasN()) {
        fr::RunToggle(&s.active_list);
        fr::Event(kEvDraw, &s.active_list);
        fr::Event(kEvRedisp, &s.active_list);
        fr::RunToggle(&s.active_list);
        Value part = start_part;
        fr::RunImage(true, &part);
      }
      fr::Event(kEvDraw, &s.active_list);
      fr::Event(kEvRedisp, &s.active_list);
      if (!HasN()) s.active_list = s.fields[fr::kP].DeepCopy();
    }
    FSaveMarks();
    rv::Set(rv::WSK_KON, Value(true));

    // With a window there is no command loop. RunWindowKeys drives the keys with the unbind and
    // bind callbacks, and commands arrive through FormMtDoEwid.
    if (window) {
      con::SetCursor(con::SC_NONE);
      FrmZapl();
      if (const MenuRef& bar = window->bar->Bar()) bar->SetHotKeys();
      RunWindowKeys([window] { window->Unbind(); }, [window] { window->Bind(); });
      window->Unbind();
    }
    Value last_item(1);
    int last_special = 1;
    for (; !window;) {
      // last_item remembers the last menu command (10 or less) for EwChoice.
      if (Mw() <= 10) last_item = Value(Mw());
      rv::Set(rv::F, Value(" "));
      con::SetCursor(con::SC_NONE);
      FrmZapl();
      FSett();
      s.mouse_count = 0;
      Value labels = rv::Var(rv::AM_K);
      int chosen = EwChoice(MwLinia(), rv::Int(rv::MW_POCZ), rv::Var(rv::MW_ODST), labels, &last_item,
                            rv::Var(rv::MW_K), s.help_ids);
      rv::Set(rv::MW_K, Value(chosen));
      FUnsett();
      // A WSK_KON of .F. skips running this one choice and sets it back to .T..
      if (rv::Logical(rv::WSK_KON)) {
        rv::Set(rv::WSK_REPL, Value(false));
        FrmZgas();
        RunCommand(last_special);
      } else {
        rv::Set(rv::WSK_KON, Value(true));
      }
      if (Mw() == kMcOtherRegister) EndEwid(9, true);
      if (!GoesOn(Mw())) break;
    }
    // Reached after the loop ends or after RunWindowKeys returns: the set-trace and close events
    // run for P, then for N.
    fr::SelectArea(s.p_area);
    fr::Event(kEvSetTrace, nullptr, {Value(s.p_area)});
    fr::Event(kEvClose, nullptr, {Value(s.p_area)});
    if (HasN()) {
      fr::SelectArea(fr::NArea());
      fr::Event(kEvSetTrace, nullptr, {s.n_area});
      fr::Event(kEvClose, nullptr, {s.n_area});
    }
  } catch (const FormBreak&) {
    // After a break with the Escape exit, an Esc is put and read at once, so Esc is the key just
    // read.
    if (GetExit() == kExitEscape) {
      con::KeyPut(con::K_ESC);
      con::Inkey();
    }
  }
}

}  // namespace

// One pass of the command loop for a window bar item, run only while a register is running.
// Commands 1 to 10 must still have a text label in AM_K.
void FormMtDoEwid(int command) {
  FormState& s = S();
  if (!s.running) return;
  // An item the owner hid after the bar was built runs nothing.
  if (command >= 1 && command <= 10) {
    const Value* labels = rv::Find(rv::AM_K);
    const Value* label = labels ? labels->At(static_cast<size_t>(command)) : nullptr;
    if (!label || !label->IsText()) return;
  }
  con::SetCursor(con::SC_NONE);
  FrmZapl();
  FSett();
  FUnsett();
  s.mouse_count = 0;
  rv::Set(rv::WSK_REPL, Value(false));
  FrmZgas();
  rv::Set(rv::MW_K, Value(command));
  int last_special = 1;
  RunCommand(last_special);
  FrmZapl();
}

void fr::BreakOff() { throw FormBreak{}; }

// --- Getters and setters ------------------------------------------------------------------

namespace {

using fr::kN;
using fr::kP;

// Answers a deep copy (an empty array when the list is not an array). An array argument replaces
// the list with its own deep copy.
Value ListGetSet(Value* list, Args& a) {
  Value copy = list->IsArray() ? list->DeepCopy() : Value::NewArray();
  if (a[0].IsArray()) *list = a[0].DeepCopy();
  return copy;
}

// Unlike ListGetSet, it answers the old value itself, not a copy.
Value ListSetGet(Value* list, Args& a) {
  Value old = *list;
  if (a[0].IsArray()) *list = a[0].DeepCopy();
  return old;
}

Value ScopeGet(int part) { return S().part[part].scope; }

// Only a block replaces the scope. Other arguments just answer it.
Value ScopeSet(int part, Args& a) {
  Value old = S().part[part].scope;
  if (a[0].IsBlock()) S().part[part].scope = a[0];
  return old;
}

Value Window(const fr::PartValues& p) { return Value::FromItems({Value(p.top), Value(p.left), Value(p.bottom), Value(p.right)}); }

// Only numeric corners replace the part's values. When saved is given, it takes the same values.
// The lines are recomputed afterwards.
void SetWindow(fr::PartValues& p, std::array<int, 4>* saved, const Value& v) {
  if (!v.IsArray()) return;
  int* slots[4] = {&p.top, &p.left, &p.bottom, &p.right};
  for (size_t i = 0; i < 4; ++i) {
    const Value* e = v.At(i + 1);
    if (e && e->IsNumber()) {
      *slots[i] = IntOr(*e, 0);
      if (saved) (*saved)[i] = *slots[i];
    }
  }
  fr::Geometry(p);
}

Value SavedWindow(int part) {
  const auto& w = S().window[part];
  return Value::FromItems({Value(w[0]), Value(w[1]), Value(w[2]), Value(w[3])});
}

// Sets the saved window. The part's live corners follow only when it is not the active part.
Value SetSavedWindow(int part, Args& a) {
  Value old = SavedWindow(part);
  FormState& s = S();
  if (a[0].IsArray()) {
    for (size_t i = 0; i < 4; ++i) {
      const Value* e = a[0].At(i + 1);
      if (e && e->IsNumber()) s.window[part][i] = IntOr(*e, 0);
    }
    if (s.active != part) {
      fr::PartValues& p = s.part[part];
      p.top = s.window[part][0];
      p.left = s.window[part][1];
      p.bottom = s.window[part][2];
      p.right = s.window[part][3];
      fr::Geometry(p);
    }
  }
  return old;
}

// The running engine's scope: the form register's, or the line register's S_F.
Value GetsF() {
  if (GetNForm()) return Act().scope;
  const Value* v = rv::Find(rv::S_F);
  return v ? *v : Value();
}

// The answer is always the form's active scope, even when the line register's S_F is what gets
// set.
Value SetsF(Args& a) {
  Value old = Act().scope;
  if (!a[0].IsBlock()) return old;
  if (GetNForm()) Act().scope = a[0];
  else if (rv::Exists(rv::S_F)) rv::Set(rv::S_F, a[0]);
  return old;
}

Value Flag(bool* flag, Args& a) {
  bool old = *flag;
  if (a[0].IsLogical()) *flag = a[0].AsLogical();
  return Value(old);
}

Value AreaSet(int* area, Args& a) {
  int old = *area;
  if (a[0].IsNumber()) *area = IntOr(a[0], 0);
  return Value(old);
}

Value Row(int v) { return Value(v); }

const xb::FunctionRegistrar kRegistrar(
    {
        {"NFORM",
         [](Args& a) {
           NForm(a);
           return Value();
         }},
        {"MTANFORM",
         [](Args& a) {
           // With FLAGMTEWID set to .T., the windowed MTNFORM runs instead, called by name.
           const Value* flag = xb::FindVar("FLAGMTEWID");
           if (flag && flag->AsLogical()) return xb::CallFunction("MTNFORM", a);
           NForm(a);
           return Value();
         }},
        {"BLCHANGE", BlChange},
        {"CLEARBLOCK", [](Args&) { ClearBlock(); return Value(); }},
        {"SETREFRESH", [](Args& a) { return Flag(&S().refresh, a); }},
        {"SETSTDPRINT", [](Args& a) { return Flag(&S().std_print, a); }},
        {"GETSTDPRINT", [](Args&) { return Value(S().std_print); }},
        {"GETPAREA", [](Args&) { return Value(S().p_area); }},
        {"GETNAREA", [](Args&) { return S().n_area; }},
        {"SETPAREA", [](Args& a) { return AreaSet(&S().p_area, a); }},
        {"SETNAREA",
         [](Args& a) {
           Value old = S().n_area;
           // Unlike NFORM, a zero or negative number is kept as a number, not turned into NIL.
           if (a[0].IsNumber()) S().n_area = Value(IntOr(a[0], 0));
           return old;
         }},
        {"GETSLAVEAREA", [](Args&) { return Value(S().last_p); }},
        {"GETCARGO", [](Args& a) { return ListGetSet(&S().active_list, a); }},
        {"GETCARGON", [](Args& a) { return ListGetSet(&S().fields[kN], a); }},
        {"GETCARGOP", [](Args& a) { return ListGetSet(&S().fields[kP], a); }},
        {"SETCARGO", [](Args& a) { return ListSetGet(&S().active_list, a); }},
        {"SETNCARGO", [](Args& a) { return ListSetGet(&S().fields[kN], a); }},
        {"SETPCARGO", [](Args& a) { return ListSetGet(&S().fields[kP], a); }},
        {"SETCARGON", [](Args& a) { return ListSetGet(&S().fields[kN], a); }},
        {"SETCARGOP", [](Args& a) { return ListSetGet(&S().fields[kP], a); }},
        {"GETS_F", [](Args&) { return GetsF(); }},
        {"SETS_F", SetsF},
        {"GETS_FN", [](Args&) { return ScopeGet(kN); }},
        {"SETS_FN", [](Args& a) { return ScopeSet(kN, a); }},
        {"GETS_FP", [](Args&) { return ScopeGet(kP); }},
        {"SETS_FP", [](Args& a) { return ScopeSet(kP, a); }},
        {"GETXY", [](Args&) { return Window(Act()); }},
        {"GETXYN", [](Args&) { return SavedWindow(kN); }},
        {"GETXYP", [](Args&) { return SavedWindow(kP); }},
        {"SETXYN", [](Args& a) { return SetSavedWindow(kN, a); }},
        {"SETXYP", [](Args& a) { return SetSavedWindow(kP, a); }},
        {"GETXIL", [](Args&) { return Value(Act().lines); }},
        {"GETXILN", [](Args&) { return Value(S().part[kN].lines); }},
        {"GETXILP", [](Args&) { return Value(S().part[kP].lines); }},
        {"GETXWP", [](Args&) { return Row(Act().top); }},
        {"GETXWK", [](Args&) { return Row(Act().bottom); }},
        {"GETXWPN", [](Args&) { return Row(S().window[kN][0]); }},
        {"GETXWKN", [](Args&) { return Row(S().window[kN][2]); }},
        {"GETXWPP", [](Args&) { return Row(S().window[kP][0]); }},
        {"GETXWKP", [](Args&) { return Row(S().window[kP][2]); }},
        {"GETPOSITION", [](Args&) { return Value(Act().line); }},
        {"SETPOSITION",
         [](Args& a) {
           int old = Act().line;
           if (a[0].IsNumber()) Act().line = IntOr(a[0], 0);
           return Value(old);
         }},
        {"F_SETXY",
         [](Args& a) {
           Value old = Window(Act());
           SetWindow(Act(), nullptr, a[0]);
           return old;
         }},
        {"ISGZNUM", [](Args& a) { return Value(a[0].IsNumber() && a[0].AsNumber() > 0); }},
    },
    true);

}  // namespace

}  // namespace qor
