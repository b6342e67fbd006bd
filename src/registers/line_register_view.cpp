// The line register's window: set membership, the page of record lines, the
// highlight, the scroll marks and the moves between records.
#include <algorithm>
#include <list>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/line_register.h"
#include "registers/line_register_internal.h"
#include "registers/register_vars.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/errorsys.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {

using xb::Value;
namespace con = xb::con;

namespace lr {

// The work area currently selected; every function in this file reads and moves the record pointer
// of this table only.
xb::WorkArea& Table() { return xb::CurrentTable(); }

// A number selects that area directly. A text is trimmed and looked up as an alias; an unknown
// alias raises EG_NOALIAS and leaves the selected area unchanged. Any other value, NIL included,
// selects nothing.
void SelectArea(const Value& area) {
  xb::WorkAreas& areas = xb::WorkAreas::Get();
  if (area.IsNumber()) {
    areas.Select(IntOr(area, 0));
  } else if (area.IsText()) {
    std::string alias = Trim(area.AsText());
    int n = areas.AreaOfAlias(alias);
    if (n == 0) {
      xb::RaiseSubstitute(xb::EG_NOALIAS, 1002, "Alias does not exist", alias);
      return;
    }
    areas.Select(n);
  }
}

Value EvalCached(const std::string& text, bool* ok) {
  // A register evaluates its filter, its scope and its index key for every
  // line it draws: each text is compiled once. A handful of texts is enough
  // for nested registers; the least recently used one makes room.
  struct Entry {
    std::string text;
    xb::ExpressionRef expr;
  };
  struct Cache {
    std::list<Entry> entries;
  };
  std::list<Entry>& cache = xb::ctx::Own<Cache>().entries;
  // Texts are matched exactly, so "A+B" and "A + B" take two entries.
  auto it = std::find_if(cache.begin(), cache.end(), [&](const Entry& e) { return e.text == text; });
  if (it == cache.end()) {
    xb::CompileResult r = xb::Compile(text);
    // A text that fails to compile is not cached: it is compiled again on each call and yields NIL
    // with ok false.
    if (!r) {
      if (ok) *ok = false;
      return Value();
    }
    cache.push_front({text, r.expr});
    // The newest entry is at the front, so when a seventeenth text arrives, the entry at the back
    // (the least recently used) is dropped.
    if (cache.size() > 16) cache.pop_back();
    it = cache.begin();
  } else if (it != cache.begin()) {
    // A hit is moved to the front in place, keeping the list in order of use without recompiling.
    cache.splice(cache.begin(), cache, it);
    it = cache.begin();
  }
  if (ok) *ok = true;
  xb::ExpressionRef expr = it->expr;  // the evaluation may compile other texts
  return expr->Eval();
}

void UseRole(const char* role) {
  if (RoleIsText(role)) con::SetColour(RoleColour(role, ""));
}

void AtEndMessage() {
  static const std::string kText = xb::Cp852("Koniec zbioru.");
  xb::CallFunction("UWAGA", {Value(kText)});
}

void AtStartMessage() {
  static const std::string kText = xb::Cp852("Początek zbioru.");
  xb::CallFunction("UWAGA", {Value(kText)});
}

// Example: X_WP 5, X_WK 21, X_LIN 2 gives (21-5+1)/2 = 8 lines and X_WKL 5+16-1 = 20, so row 21
// stays outside the page. A window shorter than one record still gets one line.
int SetPageLines() {
  const int lines = std::max(1, V(rv::X_LIN));
  const int il = std::max(1, (V(rv::X_WK) - V(rv::X_WP) + 1) / lines);
  SetInt(rv::X_IL, il);
  SetInt(rv::X_WKL, V(rv::X_WP) + il * lines - 1);
  return il;
}

// The saved cells are what PutBackCell restores when a mark is switched off. When the column right
// of the window is off the screen, nothing is saved.
void SaveMarkCells() {
  const int col = V(rv::X_KK) + 1;
  if (col > con::MaxCol()) return;
  rv::Set(rv::POD_S1, Value(con::SaveScreen(V(rv::X_WP), col, V(rv::X_WP), col)));
  rv::Set(rv::POD_S2, Value(con::SaveScreen(V(rv::X_WK), col, V(rv::X_WK), col)));
}

std::string SaveRow(int row) { return con::SaveScreen(row, 0, row, con::MaxCol()); }
void RestoreRow(int row, const std::string& bytes) { con::RestScreen(row, 0, row, con::MaxCol(), bytes); }
void ClearRow(int row) { con::Scroll(row, 0, row, con::MaxCol()); }


// An empty label gives an empty text, not NIL.
Value ItemLetter(int n) {
  const Value* item = rv::Var(rv::AM_K).At(n);
  if (!item || !item->IsText()) return Value();
  return Value(item->AsText().substr(0, 1));
}

}  // namespace lr

namespace {

using lr::InSet;
using lr::IntArg;
using lr::LineRow;
using lr::NoValue;
using lr::SetInt;
using lr::Table;
using lr::V;

// Only NIL or a blank text counts as empty; a block or a number never does.
bool EmptyScope(const Value& scope) { return scope.IsNil() || (scope.IsText() && Trim(scope.AsText()).empty()); }

// The value a scope stands for: a block's value, or a text's; ok false for a
// text that does not compile.
Value ScopeValue(const Value& scope, bool* ok) {
  *ok = true;
  // A block is evaluated on every call, so its value may change between calls.
  if (scope.IsBlock()) return xb::EvalBlock(scope);
  return lr::EvalCached(scope.AsText(), ok);
}

// The scroll-mark cells beside the window.
bool MarksFit() { return V(rv::X_KK) + 1 <= con::MaxCol(); }
void Mark(int row, bool up) {
  static const std::string kUp = xb::Cp852("«"), kDown = xb::Cp852("»");
  con::WriteAt(row, V(rv::X_KK) + 1, up ? kUp : kDown, RoleAttr("C_I", "n/w"));
}
// Restores only when a text was saved, so a mark is never erased with a cell SaveMarkCells did not
// keep.
void PutBackCell(rv::Name saved, int row) {
  const Value& v = rv::Var(saved);
  if (v.IsText() && MarksFit()) con::RestScreen(row, V(rv::X_KK) + 1, row, V(rv::X_KK) + 1, v.AsText());
}
void UpperMark(bool on) {
  if (!MarksFit()) return;
  if (on) Mark(V(rv::X_WP), true);
  else PutBackCell(rv::POD_S1, V(rv::X_WP));
}
void LowerMark(bool on) {
  if (!MarksFit()) return;
  if (on) Mark(V(rv::X_WK), false);
  else PutBackCell(rv::POD_S2, V(rv::X_WK));
}

}  // namespace

// --- Set membership ------------------------------------------------------

bool IsInScope(const Value& scope) {
  // This returns before the Deleted check, so with an empty scope deleted records are in the set
  // too.
  if (EmptyScope(scope)) return true;
  bool ok = true;
  Value want = ScopeValue(scope, &ok);
  // A scope text that does not compile also holds every record.
  if (!ok) return true;
  xb::WorkArea& t = Table();
  xb::Order* order = t.Controlling();
  // Without a controlling order the key is "", which only an empty text value can prefix.
  Value key = order ? lr::EvalCached(order->KeyText()) : Value("");
  bool match;
  if (want.IsText()) {
    // As "=" with exact comparison off: the key begins with the value.
    const std::string& k = key.AsText();
    const std::string& w = want.AsText();
    // Example: want "AB" matches keys "AB" and "AB123" but not "A" or "XAB".
    match = key.IsText() && k.size() >= w.size() && k.compare(0, w.size(), w) == 0;
  } else {
    // A value that is not text must equal the key exactly, with no prefix rule.
    match = key.ExactlyEquals(want);
  }
  return match && !t.Deleted();
}

bool IseF() {
  const Value& scope = rv::Var(rv::S_F);
  // A block scope takes precedence: the filter text E_F is then ignored. With neither, every
  // record, including the phantom one, passes.
  if (scope.IsBlock()) return IsInScope(scope);
  const Value& filter = rv::Var(rv::E_F);
  if (!filter.IsText()) return true;
  return lr::EvalCached(filter.AsText()).AsLogical();
}

bool ScopeHome(const Value& scope) {
  xb::WorkArea& t = Table();
  if (EmptyScope(scope)) {
    t.GoTop();
  } else {
    bool ok = true;
    Value want = ScopeValue(scope, &ok);
    // A scope text that does not compile starts from the top, as an empty scope would.
    if (ok) t.Seek(want, false);
    else t.GoTop();
  }
  return !t.Eof();
}

// --- The page --------------------------------------------------------------

void Czpol() {
  // Clears only down to X_WKL, the last row of the last record line, and leaves the cursor at the
  // window's top-left cell.
  con::Scroll(V(rv::X_WP), V(rv::X_KP), V(rv::X_WKL), V(rv::X_KK));
  con::SetPos(V(rv::X_WP), V(rv::X_KP));
}

void Wyscal(int skip, int row, int count) {
  xb::WorkArea& t = Table();
  const uint32_t start = t.RecNo();
  if (skip != 0) {
    t.Skip(skip);
    // When the skip would leave the set, drawing starts from the original record and the line
    // index PR returns to 0.
    if (t.Bof() || t.Eof() || !IseF()) {
      t.GoTo(start);
      SetInt(rv::PR, 0);
    }
  }
  const int top = V(rv::X_WP), lines = std::max(1, V(rv::X_LIN));
  // The upper mark depends on the record before the first line, so it is checked only when drawing
  // starts at the top.
  if (row == top) SprGora();
  int drawn = 0;
  {
    con::DispBatch batch;
    // Each record is drawn by callback 1 at its own row, X_LIN rows apart, with "S" and false;
    // drawing stops early at the end of the set.
    for (int n = 1; n <= count && InSet(); ++n) {
      Control(1, Value(row + (n - 1) * lines), Value("S"), Value(false));
      ++drawn;
      t.Skip(1);
    }
  }
  // Example: row 5 = X_WP, X_LIN 2, count 8, X_WKL 20: 5+16-1 = 20, so PEL_STR becomes 0+drawn,
  // the number of records on the page.
  const bool to_bottom = row + count * lines - 1 >= V(rv::X_WKL);
  if (to_bottom) SetInt(rv::PEL_STR, (row - top) / lines + drawn);
  // The lower mark speaks of the records below the page: known when the
  // drawing ran out of the set, or reached the page's last line.
  if (V(rv::X_IL) > 1) {
    if (drawn < count) LowerMark(false);
    else if (to_bottom) LowerMark(InSet());
  }
  // Drawing moves the pointer; it is always put back, so callers keep their current record.
  t.GoTo(start);
}

void SprGora() {
  if (V(rv::X_IL) <= 1) return;
  xb::WorkArea& t = Table();
  const uint32_t here = t.RecNo();
  // On a single-line page there are no marks. Otherwise the record one step back decides whether
  // records lie above the page.
  t.Skip(-1);
  bool before = !t.Bof() && InSet();
  t.GoTo(here);
  UpperMark(before);
}

void SprDol() {
  if (V(rv::X_IL) <= 1) return;
  LowerMark(InSet());
}

void StrzG() {
  if (V(rv::X_IL) > 1) UpperMark(true);
}

void StrzD() {
  if (V(rv::X_IL) > 1) LowerMark(true);
}

void ZaplRek() {
  xb::WorkArea& t = Table();
  // After a skip back past the start, the pointer is brought onto the first record before the
  // check.
  if (t.Bof()) t.GoTop();
  if (InSet()) {
    SetInt(rv::IL_REK, 1);
    lr::UseRole("C_1");
    // WS_WYS is true only while callback 1 draws the highlighted line, in colour C_1; the colour
    // and flag go back to C_S and false afterwards.
    rv::Set(rv::WS_WYS, Value(true));
    const int row = LineRow();
    // A single-line page shows no ">" pointer, since its one line is always the current one.
    if (V(rv::X_IL) > 1) con::WriteAt(row, V(rv::X_KP), ">", con::StandardAttr());
    Control(1, Value(row), Value("Z"), Value(true));
    lr::UseRole("C_S");
    rv::Set(rv::WS_WYS, Value(false));
  } else {
    const Value& names = rv::Var(rv::AM_P);
    // Callback 4 is called only when AM_P names at least four slots; with an empty set IL_REK
    // becomes 0.
    if (names.IsArray() && names.Len() >= 4) Control(4);
    SetInt(rv::IL_REK, 0);
  }
}

void ZgasRek() {
  if (!InSet() || V(rv::X_IL) <= 1) return;
  const int row = LineRow();
  con::WriteAt(row, V(rv::X_KP), " ", con::StandardAttr());
  Control(1, Value(row), Value("Z"), Value(false));
}

void ZmEkr(int n) {
  const int top = V(rv::X_WP), lines = std::max(1, V(rv::X_LIN)), il = V(rv::X_IL);
  // A step of one record scrolls the page by X_LIN rows and then draws only the newly exposed
  // line; larger steps redraw without scrolling.
  if ((n == 1 || n == -1) && il > 1) con::Scroll(top, V(rv::X_KP), V(rv::X_WKL), V(rv::X_KK), n * lines);
  if (n < 0) {
    Wyscal(0, top, -n);
    if (V(rv::PEL_STR) == il) StrzD();
  } else {
    // Example: X_IL 8, n 1 draws the current record on the last line. With n 8 the drawing starts
    // 7 records back at the top, so the current record ends on the last line.
    Wyscal(1 - n, top + (il - n) * lines, n);
    StrzG();
  }
}

void WyswStr(uint32_t record) {
  xb::WorkArea& t = Table();
  const int il = V(rv::X_IL);
  t.GoTo(record);
  // The record is wanted on the last line: stepping back X_IL-1 records finds whether a full page
  // fits before it.
  t.Skip(-(il - 1));
  if (!t.Bof() && InSet()) {
    Czpol();
    Wyscal(0, V(rv::X_WP), il);
    SetInt(rv::PR, il - 1);
    t.GoTo(record);
    return;
  }
  // Otherwise the record lies on the first page, if it is in the set at all: the first page is
  // drawn and walked line by line.
  LHome();
  const uint32_t first = t.RecNo();
  // The record stands within the first page when it is in the set at all.
  int line = 0;
  for (; line < il && InSet(); ++line, t.Skip(1))
    if (t.RecNo() == record) break;
  if (line < il && InSet() && t.RecNo() == record) {
    SetInt(rv::PR, line);
  } else {
    // Not found there: the highlight goes to the first record.
    SetInt(rv::PR, 0);
    t.GoTo(first);
  }
}

void BStrDel(uint32_t next_record) {
  xb::WorkArea& t = Table();
  // Clears from the deleted line down to X_WKL before the following records are drawn up into it.
  con::Scroll(LineRow(), V(rv::X_KP), V(rv::X_WKL), V(rv::X_KK));
  t.GoTo(next_record);
  // When the following record is outside the set, the one before takes the line above. When none
  // is left, the set is empty and IL_REK becomes 0.
  if (t.Eof() || !IseF()) {
    t.Skip(-1);
    if (!t.Bof() && InSet()) {
      SetInt(rv::PR, std::max(V(rv::PR) - 1, 0));
    } else {
      SetInt(rv::PR, 0);
      SetInt(rv::IL_REK, 0);
    }
  }
  Wyscal(0, LineRow(), V(rv::X_IL) - V(rv::PR));
}

void OdtwStr() {
  Control(5, Value("S"));
  Czpol();
  // Drawing starts PR records back, so the current record stays on the same line after callback 5
  // has run.
  Wyscal(-V(rv::PR), V(rv::X_WP), V(rv::X_IL));
  ZaplRek();
}

// --- Moves ---------------------------------------------------------------

void LHome() {
  SetInt(rv::PR, 0);
  SetInt(rv::IL_REK, 1);
  ScopeHome(rv::Var(rv::S_F));
  // IL_REK goes back to 0 when the scope has no first record.
  if (Table().Eof()) SetInt(rv::IL_REK, 0);
  Czpol();
  Wyscal(0, V(rv::X_WP), V(rv::X_IL));
}

long Skoki(long step, long count) {
  xb::WorkArea& t = Table();
  uint32_t kept;
  for (;;) {
    // Each pass remembers the last record known to be in the set before skipping again.
    kept = t.RecNo();
    t.Skip(step);
    count += step;
    if (!InSet()) break;
  }
  t.GoTo(kept);
  // count includes the step that left the set, so that step is taken off. Example: 250 records
  // ahead, step 100: 100 and 200 pass, 300 fails, count 300, returns 200.
  return count - step;
}

long Skend() {
  long count = 0;
  // Coarse to fine: with 250 records ahead, the stages return 200, then 250, then 250 again, and
  // the pointer ends on the last record of the set.
  count = Skoki(100, count);
  count = Skoki(10, count);
  count = Skoki(1, count);
  return count;
}

void LEnd() {
  const int il = V(rv::X_IL);
  if (EmptyScope(rv::Var(rv::S_F))) {
    // The last record on the page's last line, or lower on a page the
    // records before it do not fill (counted back, a page at most).
    xb::WorkArea& t = Table();
    t.GoBottom();
    const uint32_t last = t.RecNo();
    int before = 0;
    while (before < il - 1) {
      t.Skip(-1);
      if (t.Bof() || !InSet()) break;
      ++before;
    }
    t.GoTo(last);
    // The last record goes on the line after the records counted before it, at most the last line
    // of the page.
    SetInt(rv::PR, before);
  } else {
    long moved = Skend();
    SetInt(rv::PR, static_cast<int>(std::min<long>(il - 1, V(rv::PR) + moved)));
  }
  Czpol();
  Wyscal(-V(rv::PR), V(rv::X_WP), il);
}

void LDown() {
  xb::WorkArea& t = Table();
  t.Skip(1);
  if (InSet()) {
    const int il = V(rv::X_IL);
    int pr = V(rv::PR) + 1;
    // Past the last line, PR stays on the last line and the page scrolls by one record.
    if (pr > il - 1) {
      SetInt(rv::PR, il - 1);
      ZmEkr(1);
    } else {
      SetInt(rv::PR, pr);
    }
  } else {
    lr::AtEndMessage();
    // The end message is shown and the skip is undone, so the pointer never rests outside the set.
    t.Skip(-1);
  }
}

void LUp() {
  xb::WorkArea& t = Table();
  t.Skip(-1);
  if (t.Bof()) {
    lr::AtStartMessage();
  } else if (InSet()) {
    int pr = V(rv::PR) - 1;
    if (pr < 0) {
      SetInt(rv::PR, 0);
      ZmEkr(-1);
      // One more record is now on the page, up to X_IL.
      SetInt(rv::PEL_STR, std::min(V(rv::PEL_STR) + 1, V(rv::X_IL)));
    } else {
      SetInt(rv::PR, pr);
    }
  } else {
    lr::AtStartMessage();
    t.Skip(1);
  }
}

void LPgDn() {
  xb::WorkArea& t = Table();
  const int il = V(rv::X_IL);
  const uint32_t start = t.RecNo();
  auto past_end = [&] {
    lr::AtEndMessage();
    // Past the end, the pointer goes back to its start and LEnd shows the last page.
    t.GoTo(start);
    LEnd();
  };
  if (il == 1) {
    // A single-line register moves 15 records at a time; if that leaves the set, LEnd takes over.
    t.Skip(15);
    if (!InSet()) past_end();
    return;
  }
  if (V(rv::PR) < il - 1) {
    // Not on the last line: the highlight only moves to the page's last record, without redrawing.
    t.Skip(il - 1 - V(rv::PR));
    if (!InSet()) return past_end();
    SetInt(rv::PR, il - 1);
  } else {
    t.Skip(il - 1);
    if (!InSet()) return past_end();
    // Example: X_IL 8 on the last line skips 7, and ZmEkr(8) redraws from the old bottom record,
    // which becomes the top line.
    ZmEkr(il);
  }
}

void LPgUp() {
  xb::WorkArea& t = Table();
  const int il = V(rv::X_IL);
  auto past_start = [&] {
    lr::AtStartMessage();
    LHome();
  };
  if (il == 1) {
    t.Skip(-15);
    if (t.Bof() || !InSet()) past_start();
    return;
  }
  if (V(rv::PR) > 0) {
    // Not on the top line: the highlight moves to the page's first record, without redrawing.
    t.Skip(-V(rv::PR));
  } else {
    t.Skip(-(il - 1));
    // When a full page back would leave the set, the first page is shown instead.
    if (t.Bof() || !InSet()) {
      past_start();
    } else {
      ZmEkr(-il);
      SetInt(rv::PEL_STR, il);
    }
  }
  SetInt(rv::PR, 0);
}

// --- Mouse -----------------------------------------------------------------

namespace {

int MouseInList(int top, int left, int bottom, int right, int row, int col) {
  // The 1-based row of the click inside the box, or 0 outside it. The default coordinates of -1
  // fall outside any box that starts at 0 or below.
  return row >= top && row <= bottom && col >= left && col <= right ? row - top + 1 : 0;
}

Value HitTest(xb::Args& a) {
  int w = MouseInList(IntArg(a, 0, 0), IntArg(a, 1, 0), IntArg(a, 2, 0), IntArg(a, 3, 0), IntArg(a, 4, -1),
                      IntArg(a, 5, -1));
  if (w == 0) return Value(0);
  int rows = std::max(1, IntArg(a, 7, 1));
  // The row within the box less the rows of a[6] records, as a zero-based row offset.
  int n = w - rows * IntArg(a, 6, 0) - 1;
  // FLOOR of the quotient, also for a click above the current line.
  int q = n >= 0 ? n / rows : -((-n + rows - 1) / rows);
  return Value(q);
}

// MOUSEINDOWN / MOUSEINUP: the cell of the lower or upper scroll mark.
Value MouseOnMark(xb::Args& a, rv::Name default_row) {
  int row = IntArg(a, 0, con::MRow()), col = IntArg(a, 1, con::MCol());
  // The mark cell defaults to the window's bottom row (X_WK) or top row (X_WP), at column X_KK+1.
  int r = a[2].IsNumber() ? IntOr(a[2], 0) : rv::Int(default_row);
  int c = a[3].IsNumber() ? IntOr(a[3], 0) : rv::Int(rv::X_KK) + 1;
  return Value(row == r && col == c);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"ISE_F", [](xb::Args&) { return Value(IseF()); }},
        {"ISINSCOPE", [](xb::Args& a) { return Value(IsInScope(a[0])); }},
        {"SCOPEHOME", [](xb::Args& a) { return Value(ScopeHome(a[0])); }},
        {"LHOME", [](xb::Args&) { return NoValue(LHome); }},
        {"LEND", [](xb::Args&) { return NoValue(LEnd); }},
        {"LUP", [](xb::Args&) { return NoValue(LUp); }},
        {"LDOWN", [](xb::Args&) { return NoValue(LDown); }},
        {"LPGUP", [](xb::Args&) { return NoValue(LPgUp); }},
        {"LPGDN", [](xb::Args&) { return NoValue(LPgDn); }},
        {"KY1", [](xb::Args&) { return NoValue(LHome); }},
        {"KY3", [](xb::Args&) { return NoValue(LPgDn); }},
        {"KY5", [](xb::Args&) { return NoValue(LUp); }},
        {"KY6", [](xb::Args&) { return NoValue(LEnd); }},
        {"KY18", [](xb::Args&) { return NoValue(LPgUp); }},
        {"KY24", [](xb::Args&) { return NoValue(LDown); }},
        {"USTZERO", [](xb::Args&) { return NoValue(UstZero); }},
        {"WYSCAL",
         [](xb::Args& a) {
           // The row defaults to the window's top. A count of 0 draws nothing but still applies
           // the skip and the mark checks.
           Wyscal(IntArg(a, 0, 0), IntArg(a, 1, rv::Int(rv::X_WP)), IntArg(a, 2, 0));
           return Value();
         }},
        {"CZPOL", [](xb::Args&) { return NoValue(Czpol); }},
        {"ZAPL_REK", [](xb::Args&) { return NoValue(ZaplRek); }},
        {"ZGAS_REK", [](xb::Args&) { return NoValue(ZgasRek); }},
        {"ZM_EKR",
         [](xb::Args& a) {
           ZmEkr(IntArg(a, 0, 0));
           return Value();
         }},
        {"SPRGORA", [](xb::Args&) { return NoValue(SprGora); }},
        {"SPRDOL", [](xb::Args&) { return NoValue(SprDol); }},
        {"STRZ_G", [](xb::Args&) { return NoValue(StrzG); }},
        {"STRZ_D", [](xb::Args&) { return NoValue(StrzD); }},
        {"WYSW_STR",
         [](xb::Args& a) {
           // A negative record number is taken as 0.
           WyswStr(static_cast<uint32_t>(std::max(0, IntArg(a, 0, 0))));
           return Value();
         }},
        {"B_STRDEL",
         [](xb::Args& a) {
           BStrDel(static_cast<uint32_t>(std::max(0, IntArg(a, 0, 0))));
           return Value();
         }},
        {"ODTW_STR", [](xb::Args&) { return NoValue(OdtwStr); }},
        {"SKEND", [](xb::Args&) { return Value(static_cast<double>(Skend())); }},
        {"SKOKI",
         [](xb::Args& a) {
           // The stage alone: the records it moved over.
           return Value(static_cast<double>(Skoki(std::max(1, IntArg(a, 0, 1)), 0)));
         }},
        {"MOUSEINLIST",
         [](xb::Args& a) {
           return Value(MouseInList(IntArg(a, 0, 0), IntArg(a, 1, 0), IntArg(a, 2, 0), IntArg(a, 3, 0),
                                    IntArg(a, 4, -1), IntArg(a, 5, -1)));
         }},
        {"HITTEST", HitTest},
        {"MOUSEINDOWN", [](xb::Args& a) { return MouseOnMark(a, rv::X_WK); }},
        {"MOUSEINUP", [](xb::Args& a) { return MouseOnMark(a, rv::X_WP); }},
        {"MOUSEINESC",
         [](xb::Args& a) {
           int row = IntArg(a, 0, con::MRow()), col = IntArg(a, 1, con::MCol());
           // The click must be on the command-bar row, within columns 1 to 29.
           return Value(row == MwLinia() && col >= 1 && col <= 29);
         }},
    },
    true);

}  // namespace
}  // namespace qor
