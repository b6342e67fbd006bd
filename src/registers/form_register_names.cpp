// The form register's functions by name: the event dispatchers (F_OPEN ...
// F_SETTRACE), the fixed events (F_SETIMAGE, F_EXIT, F_TOEWID), the default
// mains (F_FRM...) and the shared moves and drawing (F_SKIP, F_DPHOME, ...).
#include <algorithm>

#include "console/screen.h"
#include "registers/form_register.h"
#include "registers/form_register_internal.h"
#include "registers/form_register_ops.h"
#include "registers/line_register_internal.h"
#include "registers/register_groups.h"
#include "registers/register_state.h"
#include "registers/register_vars.h"
#include "ui/text_util.h"
#include "xbase/contexts.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
using fr::Act;
using fr::S;

// A non-numeric argument gives dflt directly; a numeric one is converted by IntOr, which falls
// back to the same default.
int IntArg(Args& a, size_t i, int dflt) { return a[i].IsNumber() ? IntOr(a[i], dflt) : dflt; }

// Returns the caller's by-reference argument at i when there is one. Otherwise it returns a
// per-context scratch Value, reset to NIL on each call, so the event's writes are dropped. A
// pointer from an earlier call sees NIL again after the next call.
Value* Slot(Args& a, size_t i) {
  struct Scratch {
    Value v;
  };
  if (Value* v = a.Ref(i)) return v;
  Value& scratch = xb::ctx::Own<Scratch>().v;
  scratch = Value();
  return &scratch;
}

// A dispatcher by name: the field list at f_pos (none when -1), the
// event's own arguments, and the ok flag written back at ok_pos.
xb::NativeFunction Dispatcher(int code, int f_pos, std::vector<int> xs, int ok_pos) {
  // The event arguments are copied from the positions in xs. F_GET, for example, passes a[0] and
  // a[1] as its arguments, a[2] as the field list by reference, and gets the ok flag back in a[3].
  return [=](Args& a) {
    std::vector<Value> args;
    for (int i : xs) args.push_back(a[static_cast<size_t>(i)]);
    Value* f = f_pos >= 0 ? Slot(a, static_cast<size_t>(f_pos)) : nullptr;
    bool ok;
    // At most two event arguments are forwarded; any entry of xs past the second is ignored.
    switch (args.size()) {
      case 0: ok = fr::Event(code, f); break;
      case 1: ok = fr::Event(code, f, {args[0]}); break;
      default: ok = fr::Event(code, f, {args[0], args[1]}); break;
    }
    // The flag is written into the caller's by-reference argument and is also the function's
    // result.
    if (ok_pos >= 0) a.Store(static_cast<size_t>(ok_pos), Value(ok));
    return Value(ok);
  };
}

// A default main by name: the block of the table called with the arguments as given.
xb::NativeFunction MainByName(int code) {
  // The block is looked up on every call. Codes whose table slot is empty give NIL instead of a
  // call. The caller's arguments, references included, go to the block unchanged.
  return [code](Args& a) {
    Value block = fr::DefaultMain(code);
    return block.IsBlock() ? xb::EvalBlock(block, a) : Value();
  };
}

// true runs F_PSETIMAGE and false runs F_NSETIMAGEEPILOG, both with no arguments.
void FrmSetImage(bool p) { xb::CallFunction(p ? "F_PSETIMAGE" : "F_NSETIMAGEEPILOG", {}); }

// Clears MW_K and records an Escape exit; the result is always true.
bool FrmExit() {
  rv::Set(rv::MW_K, Value(0));
  SetExit(kExitEscape);
  return true;
}

// With GetNForm set, MW_K carries kMcOtherRegister; otherwise EndEwid(9, true) runs. Either way
// the exit reason is set to another register.
bool FrmToEwid() {
  if (GetNForm()) rv::Set(rv::MW_K, Value(kMcOtherRegister));
  else EndEwid(9, true);
  SetExit(kExitOtherReg);
  return true;
}

// Does nothing without a header part. The header area goes to its first record and loads its
// fields. The P area is then redisplayed and loaded for that header record. The area current on
// entry is selected again at the end.
void FrmMHome(Value* p_list, Value* n_list) {
  fr::FormState& s = S();
  if (!fr::HasN()) return;
  const int here = xb::WorkAreas::Get().Current();
  fr::SelectArea(fr::NArea());
  fr::Tab().GoTop();
  fr::Event(kEvCurrent, n_list);
  fr::SelectArea(s.p_area);
  fr::Event(kEvRedisp, p_list);
  fr::Event(kEvCurrent, p_list);
  fr::SelectArea(here);
}

// Collects the 1-based positions of fields whose column element is a positive number. For example,
// columns {5, 0, NIL, 12} give {1, 4}. A non-array list gives an empty list.
std::vector<int> DispIni(const Value& list) {
  std::vector<int> out;
  if (const xb::Array* a = list.AsArray())
    for (size_t i = 0; i < a->items.size(); ++i) {
      const Value* col = a->items[i].At(kFldColumn);
      if (col && col->IsNumber() && col->AsNumber() > 0) out.push_back(static_cast<int>(i + 1));
    }
  return out;
}

Value Positions(const std::vector<int>& v) {
  std::vector<Value> items;
  for (int i : v) items.push_back(Value(i));
  return Value::FromItems(std::move(items));
}

// Removes the highlight, moves one record with scrolling on, redraws the reached record at its row
// and highlights it. The row is top + line * rows, e.g. 4 + 2 * 3 = 10, or 0 in form mode.
void Step(bool next) {
  FrmZgas();
  fr::Event(next ? kEvNext : kEvPrevious, &S().active_list, {Value(true)});
  fr::Event(kEvDisp, &S().active_list, {Value(Act().rows > 0 ? Act().top + Act().line * Act().rows : 0)});
  FrmZapl();
}

// Adapts a void function to a native function whose result is NIL.
Value NoValue(void (*fn)()) {
  fn();
  return Value();
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"F_OPEN", Dispatcher(kEvOpen, -1, {0, 1}, 2)},
        {"F_ASSIGN", Dispatcher(kEvAssign, 0, {}, 1)},
        {"F_LOAD", Dispatcher(kEvLoad, -1, {0, 1}, 2)},
        {"F_CURRENT", Dispatcher(kEvCurrent, 0, {}, 1)},
        {"F_DRAW", Dispatcher(kEvDraw, 0, {}, 1)},
        {"F_DISP", Dispatcher(kEvDisp, 1, {0}, 2)},
        {"F_SUPDISP", Dispatcher(kEvSupDisp, 1, {0}, 2)},
        {"F_GET", Dispatcher(kEvGet, 2, {0, 1}, 3)},
        {"F_NEXT", Dispatcher(kEvNext, 0, {2}, 1)},
        {"F_PREVIOUS", Dispatcher(kEvPrevious, 0, {2}, 1)},
        {"F_APPE", Dispatcher(kEvAppend, 0, {}, 1)},
        {"F_UPDATE", Dispatcher(kEvUpdate, 0, {}, 1)},
        {"F_REPLACE", Dispatcher(kEvReplace, 1, {0}, 2)},
        {"F_DELE", Dispatcher(kEvDelete, 0, {}, 1)},
        {"F_HOME", Dispatcher(kEvHome, 0, {}, 1)},
        {"F_END", Dispatcher(kEvEnd, 0, {}, 1)},
        {"F_IMAGE",
         [](Args& a) {
           // The part list is passed by reference, and the result is true whatever RunImage
           // reports.
           Value* part = Slot(a, 0);
           fr::RunImage(fr::IsPArea(), part);
           return Value(true);
         }},
        {"F_CLOSE", Dispatcher(kEvClose, -1, {0}, 1)},
        {"F_NREDISP", Dispatcher(kEvNRedisp, 0, {}, 1)},
        {"F_SWITCH", Dispatcher(kEvSwitch, 0, {1}, 2)},
        {"F_UP", Dispatcher(kEvUp, 0, {}, 1)},
        {"F_DOWN", Dispatcher(kEvDown, 0, {}, 1)},
        {"F_TSWITCH", Dispatcher(kEvToggle, 0, {}, 1)},
        {"F_REDISP", Dispatcher(kEvRedisp, 0, {}, 1)},
        {"F_FIND", Dispatcher(kEvFind, 0, {}, 1)},
        {"F_MISCELL", Dispatcher(kEvMiscell, 1, {0}, 2)},
        {"F_GROUP", Dispatcher(kEvGroup, 1, {0}, 2)},
        {"F_FILTER", Dispatcher(kEvFilter, 1, {0}, 2)},
        {"F_ORDER", Dispatcher(kEvOrder, 2, {0, 1}, 3)},
        {"F_GETTRACE", Dispatcher(kEvGetTrace, -1, {0, 1}, 2)},
        {"F_SETTRACE", Dispatcher(kEvSetTrace, -1, {0}, 1)},
        {"F_SETIMAGE",
         [](Args& a) {
           // A logical first argument chooses the part; without one, the choice follows whether
           // the current area is P's.
           FrmSetImage(a[0].IsLogical() ? a[0].AsLogical() : fr::IsPArea());
           return Value();
         }},
        {"F_FRMSETIMAGE",
         [](Args& a) {
           FrmSetImage(a[0].AsLogical());
           return Value();
         }},
        {"F_EXIT",
         [](Args& a) {
           // Unlike F_FRMEXIT, this also stores true in the first argument, returns true and stops
           // the running register through BreakOff.
           FrmExit();
           a.Store(0, Value(true));
           if (S().running) fr::BreakOff();
           return Value(true);
         }},
        {"F_FRMEXIT",
         [](Args& a) {
           a.Store(0, Value(FrmExit()));
           return Value();
         }},
        {"F_TOEWID",
         [](Args& a) {
           // The two names differ only in their result: true here, NIL for F_FRMTOEWID.
           a.Store(0, Value(FrmToEwid()));
           return Value(true);
         }},
        {"F_FRMTOEWID",
         [](Args& a) {
           a.Store(0, Value(FrmToEwid()));
           return Value();
         }},
        {"F_FRMFSPEC", [](Args&) { return NoValue(FrmFSpec); }},
        {"F_FRMPICTURE", [](Args&) { return xb::CallFunction("STARTGREWID", {}); }},
        {"F_FRMMHOME",
         [](Args& a) {
           // Without a second reference, the header list falls back to the saved fields of the N
           // part.
           FrmMHome(Slot(a, 0), a.Ref(1) ? a.Ref(1) : &S().fields[fr::kN]);
           return Value();
         }},
        {"F_FRMALLDISP",
         [](Args& a) {
           FrmAllDisp(Slot(a, 0));
           return Value();
         }},
        {"F_FRMINIT",
         [](Args& a) {
           // The field is completed in place and returned.
           FrmInit(a[0]);
           return a[0];
         }},
        {"F_FRMOPEN", MainByName(kEvOpen)},
        {"F_FRMCLOSE", MainByName(kEvClose)},
        {"F_FRMASSIGN", MainByName(kEvAssign)},
        {"F_FRMLOAD", MainByName(kEvLoad)},
        {"F_FRMCURRENT", MainByName(kEvCurrent)},
        {"F_FRMDRAW", MainByName(kEvDraw)},
        {"F_FRMDISP", MainByName(kEvDisp)},
        {"F_FRMGET", MainByName(kEvGet)},
        {"F_FRMREPLACE", MainByName(kEvReplace)},
        {"F_FRMNEXT", MainByName(kEvNext)},
        {"F_FRMPREVIOUS", MainByName(kEvPrevious)},
        {"F_FRMUP", MainByName(kEvUp)},
        {"F_FRMDOWN", MainByName(kEvDown)},
        {"F_FRMHOME", MainByName(kEvHome)},
        {"F_FRMEND", MainByName(kEvEnd)},
        {"F_FRMIMAGE", MainByName(kEvImage)},
        {"F_FRMNREDISP", MainByName(kEvNRedisp)},
        {"F_DPSWITCH", MainByName(kEvSwitch)},
        {"F_FRMSWITCH", MainByName(kEvToggle)},
        {"F_FRMREDISP", MainByName(kEvRedisp)},
        {"F_FRMPRINT", MainByName(kEvPrint)},
        {"F_FRMFIND", MainByName(kEvFind)},
        {"F_FRMMISCELL", MainByName(kEvMiscell)},
        {"F_FRMGROUP", MainByName(kEvGroup)},
        {"F_FRMFILTER", MainByName(kEvFilter)},
        {"F_FRMORDER", MainByName(kEvOrder)},
        {"F_FRMGTRACE", MainByName(kEvGetTrace)},
        {"F_FRMSTRACE", MainByName(kEvSetTrace)},
        {"F_FRMAPPE", MainByName(kEvAppend)},
        {"F_FRMUPDATE", MainByName(kEvUpdate)},
        {"F_FRMDELE", MainByName(kEvDelete)},
        {"F_SCOPEHOME", [](Args& a) { return Value(FScopeHome(a[0])); }},
        {"F_ISINSCOPE", [](Args& a) { return Value(fr::InScope(a[0])); }},
        {"F_SKIP",
         [](Args& a) {
           // A non-numeric count means one record, and a NIL scope means the active part's scope.
           // The result is the signed number of scope records moved.
           long n = a[0].IsNumber() ? static_cast<long>(a[0].AsNumber()) : 1;
           return Value(static_cast<double>(FSkip(n, a[1].IsNil() ? Act().scope : a[1])));
         }},
        {"F_LUP", [](Args& a) { return Value(FLUp(a[0].IsLogical() ? a[0].AsLogical() : true)); }},
        {"F_LDOWN", [](Args& a) { return Value(FLDown(a[0].IsLogical() ? a[0].AsLogical() : true)); }},
        {"F_SKEND",
         [](Args& a) { return Value(FSkEnd(IntArg(a, 0, Act().line), IntArg(a, 1, Act().lines))); }},
        {"F_SKOKI", [](Args& a) { return Value(static_cast<double>(FSkoki(std::max(1, IntArg(a, 0, 1))))); }},
        {"F_GOEND", [](Args&) { return NoValue(FGoEnd); }},
        {"F_CZPOL", [](Args&) { return NoValue(FCzpol); }},
        {"F_SCROLL",
         [](Args& a) {
           FScroll(IntArg(a, 0, 1));
           return Value();
         }},
        {"F_SPRGORA", [](Args&) { return NoValue(FSprGora); }},
        {"F_SPRDOL", [](Args&) { return NoValue(FSprDol); }},
        {"F_STRZG",
         [](Args& a) {
           FStrzG(a[0].AsLogical());
           return Value();
         }},
        {"F_STRZD",
         [](Args& a) {
           FStrzD(a[0].AsLogical());
           return Value();
         }},
        {"F_FRMZAPL", [](Args&) { return NoValue(FrmZapl); }},
        {"F_FRMZGAS", [](Args&) { return NoValue(FrmZgas); }},
        {"F_REKDISP",
         [](Args& a) {
           // Displays the record at row a[0] with list a[1], then its supplement. Only the Disp
           // event's result reaches a[2].
           Value* f = Slot(a, 1);
           bool ok = fr::Event(kEvDisp, f, {a[0]});
           fr::Event(kEvSupDisp, f, {a[0]});
           a.Store(2, Value(ok));
           return Value();
         }},
        {"F_DISPINI", [](Args& a) { return Positions(DispIni(a[1].IsArray() ? a[1] : a[0])); }},
        {"GETGETPOS", [](Args&) { return Value(GetGetPos()); }},
        {"F_DPHOME", [](Args&) { return NoValue(FDpHome); }},
        {"F_DPEND", [](Args&) { return NoValue(FDpEnd); }},
        {"F_DPDN", [](Args&) { return NoValue(FDpDn); }},
        {"F_DPUP", [](Args&) { return NoValue(FDpUp); }},
        {"F_DPPREV", [](Args&) { Step(false); return Value(); }},
        {"F_DPNEXT", [](Args&) { Step(true); return Value(); }},
        {"FRM_NUP",
         [](Args& a) {
           // The count is clamped to at least 1.
           FrmNUp(std::max(1, IntArg(a, 0, 1)));
           return Value();
         }},
        {"FRM_NDOWN",
         [](Args& a) {
           FrmNDown(std::max(1, IntArg(a, 0, 1)));
           return Value();
         }},
        {"F_USTWSP",
         [](Args& a) {
           FUstWsp(a[0]);
           return Value();
         }},
        {"F_SETT", [](Args&) { return NoValue(FSett); }},
        {"F_UNSETT", [](Args&) { return NoValue(FUnsett); }},
        {"F_DODAJREK", [](Args&) { return Value(FDodajRek()); }},
    },
    true);

}  // namespace

namespace fr {

// The list goes to P's slot when the current area is P's or there is no header part, and to N's
// slot otherwise; DispList reads with the same rule.
void BuildDisplayList(const Value& list) { S().disp[IsPArea() || !HasN() ? kP : kN] = DispIni(list); }

}  // namespace fr
}  // namespace qor
