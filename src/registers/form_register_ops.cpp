// The form register's default operations: the moves within a part's scope,
// the page of records, the highlight and scroll marks, the record commands
// (append, update, delete) and the default main block of every event.
#include "registers/form_register_ops.h"

#include <algorithm>
#include <cstdlib>

#include "console/input.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "registers/form_register.h"
#include "registers/form_register_internal.h"
#include "registers/line_register.h"
#include "registers/line_register_internal.h"
#include "registers/register_groups.h"
#include "registers/register_state.h"
#include "registers/register_vars.h"
#include "tables/locking.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;
using fr::Act;
using fr::Elem;
using fr::FormState;
using fr::HasN;
using fr::S;
using fr::Tab;
using lr::ChangeEnd;
using lr::ChangeStart;

namespace fr {

// Without a controlling order, only an empty prefix matches. Otherwise the order's key is
// evaluated for the current record. A non-text key never matches. Key "AB12" matches prefix "AB"
// but not "AB123".
bool KeyHasPrefix(const std::string& prefix) {
  xb::WorkArea& t = Tab();
  xb::Order* order = t.Controlling();
  if (!order) return prefix.empty();
  Value key = lr::EvalCached(order->KeyText());
  if (!key.IsText()) return false;
  const std::string& k = key.AsText();
  return k.size() >= prefix.size() && k.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace fr

namespace {

int IntArg(Args& a, size_t i, int dflt) { return a[i].IsNumber() ? IntOr(a[i], dflt) : dflt; }

// Writes the flag through the by-reference argument at i.
void SetOk(Args& a, size_t i, bool ok) { a.Store(i, Value(ok)); }

// The row of the current line: top + line * rows (0 in form mode).
int LineRow() {
  const fr::PartValues& p = Act();
  return p.rows > 0 ? p.top + p.line * p.rows : 0;
}

bool InSet() { return !Tab().Eof() && fr::InActiveScope(); }

// Gives NIL when the name is missing, is not text, or is not a field of the table; the name is
// trimmed before the lookup.
Value FieldFromTable(const Value& field) {
  const Value* name = Elem(field, kFldName);
  if (!name || !name->IsText()) return Value();
  xb::WorkArea& t = Tab();
  int i = t.FieldIndex(Trim(name->AsText()));
  return i < 0 ? Value() : t.GetField(i);
}

// Grows a short field array with NILs up to kFldSize, so Elem finds every element. Longer arrays
// and non-arrays are left as they are.
void Pad(const Value& field) {
  if (xb::Array* a = field.AsArray())
    if (a->items.size() < kFldSize) a->items.resize(kFldSize);
}

// The display list of the current area's part.
const std::vector<int>& DispList() { return S().disp[fr::IsPArea() || !HasN() ? fr::kP : fr::kN]; }

// A display block, evaluated with the whole field list, takes precedence over the stored value. A
// text picture formats the result through TRANSFORM.
std::string Shown(const Value& field, const Value& f) {
  const Value* block = Elem(field, kFldDisplay);
  Value v = block && block->IsBlock() ? xb::EvalBlock(*block, {f}) : (Elem(field, kFldValue) ? *Elem(field, kFldValue) : Value());
  const Value* pic = Elem(field, kFldPicture);
  if (pic && pic->IsText()) return xb::CallFunction("TRANSFORM", {v, *pic}).AsText();
  return con::DisplayText(v);
}

// Saved rows of the screen.
std::string SaveRow(int row) { return con::SaveScreen(row, 0, row, con::MaxCol()); }
void RestoreRow(int row, const std::string& b) { con::RestScreen(row, 0, row, con::MaxCol(), b); }
void ClearRow(int row) { con::Scroll(row, 0, row, con::MaxCol()); }

// "Esc" fills columns 1 to 3 in the C_I role's colour, and the rest of the hint starts at column
// 4.
void EscHint(const char* utf8_rest) {
  const int row = MwLinia();
  con::WriteAt(row, 1, "Esc", RoleAttr("C_I", "n/w"));
  con::WriteAt(row, 4, fr::T(utf8_rest), con::StandardAttr());
}

Value* ActiveList() { return &S().active_list; }

// Moves n records of the scope; true when all n were moved and the record
// reached is one of the scope.
bool SkipWithin(long n, const Value& scope) {
  // Succeeds only when the full count was moved, the table did not run off its end in that
  // direction, and the landing record is in the scope. The text-scope path of FSkip returns 0 on
  // any shortfall, so the count test catches it.
  xb::WorkArea& t = Tab();
  return FSkip(n, scope) == n && !(n < 0 ? t.Bof() : t.Eof()) && fr::InScope(scope);
}

// Moves back up to n records of the scope one at a time; the number moved.
int BackUp(int n) {
  const Value& scope = Act().scope;
  int moved = 0;
  xb::WorkArea& t = Tab();
  while (moved < n) {
    const uint32_t here = t.RecNo();
    if (!SkipWithin(-1, scope)) {
      // A failed step can leave the table at BOF or outside the scope.
      t.GoTo(here);
      break;
    }
    ++moved;
  }
  return moved;
}

// Marks need a free screen column right of the window and a window taller than one row.
bool UseMarks() { return Act().right + 1 <= con::MaxCol() && Act().bottom > Act().top; }

void Mark(int row, bool up) {
  static const std::string kUp = xb::Cp852("«"), kDown = xb::Cp852("»");
  con::WriteAt(row, Act().right + 1, up ? kUp : kDown, RoleAttr("C_I", "n/w"));
}

// An empty saved cell, meaning none was saved, leaves the screen as it is.
void PutBackCell(const std::string& cell, int row) {
  if (!cell.empty()) con::RestScreen(row, Act().right + 1, row, Act().right + 1, cell);
}

}  // namespace

// --- Scope and moves ------------------------------------------------------------------

bool FScopeHome(const Value& scope) {
  // A text scope is sought as a key prefix, and an empty text means the whole table from the top.
  // Any other scope is scanned from the top to its first record. Reaching EOF clears shown, and
  // the result tells whether a record was found.
  xb::WorkArea& t = Tab();
  Value want = fr::ScopeValue(scope);
  if (want.IsText()) {
    if (want.AsText().empty()) t.GoTop();
    else t.Seek(want, false);
  } else {
    t.GoTop();
    while (!t.Eof() && !fr::InScope(scope)) t.Skip(1);
  }
  if (t.Eof()) S().shown = 0;
  return !t.Eof();
}

// A zero count returns 0 without touching the table.
long FSkip(long n, const Value& scope) {
  if (n == 0) return 0;
  xb::WorkArea& t = Tab();
  const int dir = n > 0 ? 1 : -1;
  Value want = fr::ScopeValue(scope);
  // A text scope tries one jump of n records and accepts it when the landing record still carries
  // the prefix.
  if (want.IsText()) {
    const std::string prefix = want.AsText();
    const uint32_t start = t.RecNo();
    t.Skip(n);
    if (!t.Bof() && !t.Eof() && fr::KeyHasPrefix(prefix)) return n;
    // Fewer than n: walk to the first record past the scope.
    t.GoTo(start);
    // Walks one record at a time from the start, so the table ends on the first record past the
    // scope or at BOF/EOF. The result 0 marks the shortfall.
    for (;;) {
      t.Skip(dir);
      if (t.Bof() || t.Eof() || !fr::KeyHasPrefix(prefix)) break;
    }
    return 0;
  }
  // Other scopes move record by record and count only records in the scope; others are passed
  // over. The loop stops at BOF/EOF with the partial count, signed by the direction.
  long count = 0;
  while (count < std::labs(n)) {
    t.Skip(dir);
    if (t.Bof() || t.Eof()) break;
    if (fr::InScope(scope)) ++count;
  }
  return dir * count;
}

bool FLDown(bool scroll) {
  xb::WorkArea& t = Tab();
  fr::PartValues& p = Act();
  const uint32_t start = t.RecNo();
  if (SkipWithin(1, p.scope)) {
    if (++p.line > p.lines - 1) {
      p.line = std::max(0, p.lines - 1);
      if (scroll) FScroll(1);
    }
    return true;
  }
  fr::Warn("Koniec zbioru.");
  t.GoTo(start);
  return false;
}

bool FLUp(bool scroll) {
  xb::WorkArea& t = Tab();
  fr::PartValues& p = Act();
  const uint32_t start = t.RecNo();
  if (SkipWithin(-1, p.scope)) {
    if (--p.line < 0) {
      p.line = 0;
      if (scroll) FScroll(-1);
      // Scrolling the page down brings a new record onto the top row, so the filled count grows by
      // one, capped at lines.
      p.filled = std::min(p.filled + 1, p.lines);
    }
    return true;
  }
  fr::Warn("Początek zbioru.");
  t.GoTo(start);
  return false;
}

// Repeats FSkip steps while the table is in the scope and adds up what each step moved. It stops
// after a step that moved nothing. The table is put back on the record from which the last step
// started.
long FSkoki(long step) {
  xb::WorkArea& t = Tab();
  const Value& scope = Act().scope;
  long count = 0;
  uint32_t kept = t.RecNo();
  while (!t.Eof() && fr::InScope(scope)) {
    kept = t.RecNo();
    long moved = FSkip(step, scope);
    count += moved;
    if (moved == 0) break;
  }
  t.GoTo(kept);
  return count;
}

// Starts past the end so that the step back can count the table's last record itself when that
// record is in the scope.
void FGoEnd() {
  xb::WorkArea& t = Tab();
  t.GoBottom();
  t.Skip(1);
  FSkip(-1, Act().scope);
}

// Gives the screen line the scope's last record should take and leaves the table on that record.
int FSkEnd(int line, int lines) {
  Value want = fr::ScopeValue(Act().scope);
  if (want.IsText()) {
    // The scope's last record is sought in the index; only the records
    // between it and the current one that fit on a page are counted. The
    // line is the one the stages of 100, 10 and 1 records give.
    xb::WorkArea& t = Tab();
    const uint32_t start = t.RecNo();
    if (!want.AsText().empty() && t.Controlling() && t.Seek(want, false, true) && fr::KeyHasPrefix(want.AsText())) {
      const uint32_t last = t.RecNo();
      int count = 0;
      while (count < lines - 1 && t.RecNo() != start) {
        t.Skip(-1);
        if (t.Bof()) break;
        ++count;
      }
      t.GoTo(last);
      return std::max(0, std::min(lines - 1, count));
    }
    t.GoTo(start);
    // Worked example: with 25 scope records ahead, FSkoki(100) counts 0, FSkoki(10) counts 20, and
    // FSkoki(1) counts 5, which gives 25. The result is capped at lines - 1.
    long count = FSkoki(100) + FSkoki(10) + FSkoki(1);
    return static_cast<int>(std::max<long>(0, std::min<long>(lines - 1, count)));
  }
  long count = FSkoki(std::max(1, lines - line + 1));
  if (count > lines - 1) line = std::max(0, lines - 1);
  FGoEnd();
  return line;
}

// --- Drawing ------------------------------------------------------------------------

void FCzpol() {
  // A page clears its rows down to last; form mode clears the whole window.
  const fr::PartValues& p = Act();
  if (p.lines > 0) con::Scroll(p.top, p.left, p.last, p.right);
  else con::Scroll(p.top, p.left, p.bottom, p.right);
}

// Does nothing when the page holds one line or none. Scrolls direction * rows screen rows, e.g. -2
// for rows 2 and direction -1, then draws the up mark.
void FScroll(int direction) {
  const fr::PartValues& p = Act();
  if (p.lines <= 1) return;
  con::Scroll(p.top, p.left, p.last, p.right, direction * p.rows);
  FStrzG(false);
}

// Both saved cells are cleared first. Without a free column nothing is saved, and later restores
// draw nothing.
void FSaveMarks() {
  FormState& s = S();
  const fr::PartValues& p = Act();
  s.mark_top.clear();
  s.mark_bottom.clear();
  if (p.right + 1 > con::MaxCol()) return;
  s.mark_top = con::SaveScreen(p.top, p.right + 1, p.top, p.right + 1);
  s.mark_bottom = con::SaveScreen(p.bottom, p.right + 1, p.bottom, p.right + 1);
  s.marks_saved = true;
}

// Probes one record back and returns, so the current record is unchanged. Shows the up mark when a
// scope record lies before it.
void FSprGora() {
  if (!UseMarks()) return;
  xb::WorkArea& t = Tab();
  const uint32_t here = t.RecNo();
  bool before = SkipWithin(-1, Act().scope);
  t.GoTo(here);
  if (before) Mark(Act().top, true);
  else PutBackCell(S().mark_top, Act().top);
}

// FrmAllDisp calls this while on the record after the page's last. A mark therefore means more
// scope records follow the page.
void FSprDol() {
  if (!UseMarks() || Act().lines <= 1) return;
  if (InSet()) Mark(Act().bottom, false);
  else PutBackCell(S().mark_bottom, Act().bottom);
}

void FStrzG(bool restore) {
  if (!UseMarks()) return;
  if (restore) PutBackCell(S().mark_top, Act().top);
  else Mark(Act().top, true);
}

void FStrzD(bool restore) {
  if (!UseMarks()) return;
  if (restore) PutBackCell(S().mark_bottom, Act().bottom);
  else Mark(Act().bottom, false);
}

namespace {

// The Disp event and then the SupDisp event draw the same row.
void RekDisp(int row, Value* f) {
  fr::Event(kEvDisp, f, {Value(row)});
  fr::Event(kEvSupDisp, f, {Value(row)});
}

}  // namespace

// At BOF with records, the table first goes to the top. Outside the set, shown is cleared and
// nothing is drawn. The line is drawn in role C_1 with WS_WYS true, then both are set back. The
// ">" marker appears only on multi-line pages.
void FrmZapl() {
  FormState& s = S();
  xb::WorkArea& t = Tab();
  if (t.Bof() && !t.Eof()) t.GoTop();
  if (!InSet()) {
    s.shown = 0;
    return;
  }
  s.shown = 1;
  lr::UseRole("C_1");
  rv::Set(rv::WS_WYS, Value(true));
  const int row = LineRow();
  if (Act().lines > 1) con::WriteAt(row, Act().left, ">", con::StandardAttr());
  RekDisp(row, ActiveList());
  lr::UseRole("C_S");
  rv::Set(rv::WS_WYS, Value(false));
}

// Undoes FrmZapl's highlight: blanks the marker and redraws the record in the role current at the
// call.
void FrmZgas() {
  if (!InSet() || Act().lines <= 1) return;
  const int row = LineRow();
  con::WriteAt(row, Act().left, " ", con::StandardAttr());
  RekDisp(row, ActiveList());
}

// Clears the page, then shows up to lines records from the current one at rows top + (n-1) * rows.
// The Current event loads each record before its Disp event. filled is not reset here, so callers
// clear it.
void FrmAllDisp(Value* f) {
  fr::PartValues& p = Act();
  xb::WorkArea& t = Tab();
  FCzpol();
  const uint32_t start = t.RecNo();
  const bool at_end = t.Eof();
  if (t.Bof() || t.Eof() || !fr::InScope(p.scope)) p.line = 0;
  {
    con::DispBatch batch;
    for (int n = 1; n <= p.lines && InSet(); ++n) {
      fr::Event(kEvCurrent, f);
      fr::Event(kEvDisp, f, {Value(p.top + (n - 1) * p.rows)});
      ++p.filled;
      if (FSkip(1, p.scope) != 1) break;
    }
  }
  FSprDol();
  // The table goes back to the start record only if it was not at EOF.
  if (!at_end) t.GoTo(start);
}

int GetGetPos() {
  fr::PartValues& p = Act();
  if (p.rows <= 0) return 0;
  if (S().shown > 0) {
    p.line = std::min(p.filled, p.lines);
    if (p.line > p.lines - 1) {
      con::Scroll(p.top, p.left, p.last, p.right, p.rows);
      p.line = std::max(0, p.lines - 1);
      FStrzG(false);
    }
  }
  return p.top + p.line * p.rows;
}

// --- Page commands --------------------------------------------------------------------

void FDpHome() {
  // Goes back to the first record on the page. If a scope record lies above the page, the Home and
  // Redisp events show the scope's first page. Otherwise the table stays on the page's top record.
  // Either way the line becomes 0.
  fr::PartValues& p = Act();
  xb::WorkArea& t = Tab();
  FrmZgas();
  const uint32_t start = t.RecNo();
  // The page's first record, then whether a record of the scope lies before it.
  BackUp(p.line);
  const uint32_t page_top = t.RecNo();
  bool before = !t.Bof() && SkipWithin(-1, p.scope);
  p.line = 0;
  if (before) {
    fr::Event(kEvHome, ActiveList());
    fr::Event(kEvRedisp, ActiveList());
  } else {
    t.GoTo(page_top);
  }
  (void)start;
  fr::Event(kEvCurrent, ActiveList());
  FrmZapl();
}

void FDpEnd() {
  fr::PartValues& p = Act();
  xb::WorkArea& t = Tab();
  const int n = p.filled - p.line;
  FrmZgas();
  const uint32_t start = t.RecNo();
  const int line = p.line;
  // An empty page, or a line at or past the filled lines, takes the end path directly.
  if (n <= 0 || FSkip(n, p.scope) == n) {
    fr::Event(kEvEnd, ActiveList());
    p.filled = 0;
    fr::Event(kEvRedisp, ActiveList());
  } else {
    // The scope ends on this page: its last record stands on the last filled line.
    t.GoTo(start);
    const int to_last = std::max(0, p.filled - 1 - line);
    long moved = FSkip(to_last, p.scope);
    p.line = line + static_cast<int>(moved);
  }
  fr::Event(kEvCurrent, ActiveList());
  FrmZapl();
}

// Form mode jumps 15 records. On a page, the first press goes to the last line. The next press
// moves lines - 1 records and redisplays with that line. Redisp backs up the same count, so the
// old last record becomes the top record. A shortfall warns, restores the record and goes to the
// scope's end.
void FDpDn() {
  fr::PartValues& p = Act();
  xb::WorkArea& t = Tab();
  const uint32_t start = t.RecNo();
  auto past_end = [&] {
    fr::Warn("Koniec zbioru.");
    t.GoTo(start);
    FDpEnd();
  };
  if (p.lines <= 1) {
    if (!SkipWithin(15, p.scope)) return past_end();
    fr::Event(kEvCurrent, ActiveList());
    return;
  }
  if (p.line < p.lines - 1) {
    const int step = p.lines - 1 - p.line;
    if (!SkipWithin(step, p.scope)) return past_end();
    p.line = p.lines - 1;
    fr::Event(kEvCurrent, ActiveList());
  } else {
    const int step = p.lines - 1;
    if (!SkipWithin(step, p.scope)) return past_end();
    fr::Event(kEvRedisp, ActiveList());
  }
}

void FDpUp() {
  fr::PartValues& p = Act();
  xb::WorkArea& t = Tab();
  const uint32_t start = t.RecNo();
  auto past_start = [&] {
    fr::Warn("Początek zbioru.");
    t.GoTo(start);
    FDpHome();
  };
  if (p.lines <= 1) {
    if (!SkipWithin(-15, p.scope)) return past_start();
    p.line = 0;
    fr::Event(kEvCurrent, ActiveList());
    return;
  }
  if (p.line > 0) {
    FSkip(-p.line, p.scope);
    p.line = 0;
    fr::Event(kEvCurrent, ActiveList());
  } else {
    const int step = p.lines - 1;
    if (!SkipWithin(-step, p.scope)) return past_start();
    p.line = 0;
    fr::Event(kEvRedisp, ActiveList());
    p.filled = p.lines;
  }
  p.line = 0;
}

namespace {

// Makes up to n Up or Down events, stopping at BOF/EOF or after a failed move. After each event, a
// copy of the active list is stored as the current part's fields, even when the move failed.
// Header rows are also redrawn. When the header is active, the P part is then re-homed to its
// scope and loaded.
void LineMoves(int n, bool up) {
  FormState& s = S();
  xb::WorkArea& t = Tab();
  for (int i = 0; i < n; ++i) {
    if (up ? t.Bof() : t.Eof()) break;
    bool moved = fr::Event(up ? kEvUp : kEvDown, ActiveList());
    if (fr::IsPArea()) {
      s.fields[fr::kP] = s.active_list.DeepCopy();
    } else {
      s.fields[fr::kN] = s.active_list.DeepCopy();
      fr::Event(kEvDisp, ActiveList(), {Value(LineRow())});
    }
    if (!moved) break;
  }
  if (s.active == fr::kN) {
    const int here = xb::WorkAreas::Get().Current();
    fr::SelectArea(s.p_area);
    fr::PartValues& p = s.part[fr::kP];
    p.filled = p.line = 0;
    FScopeHome(p.scope);
    fr::Event(kEvCurrent, &s.fields[fr::kP]);
    fr::SelectArea(here);
    if (s.refresh) {
      // The Redisp event runs between two RunToggle calls.
      fr::RunToggle(ActiveList());
      fr::Event(kEvRedisp, ActiveList());
      fr::RunToggle(ActiveList());
    }
  }
}

}  // namespace

void FrmNUp(int n) { LineMoves(n, true); }
void FrmNDown(int n) { LineMoves(n, false); }

// Fits the active part's window above or below rect, using the elements at 1 and 3 as rect's top
// and bottom, within the saved header window. Lines and last are then recomputed: top 5, bottom 14
// and rows 2 give 5 lines and last row 14.
void FUstWsp(const Value& rect) {
  if (!rect.IsArray() || rect.Len() < 4) return;
  FormState& s = S();
  fr::PartValues& p = Act();
  const int r_top = IntOr(*rect.At(1), 0), r_bottom = IntOr(*rect.At(3), 0);
  const int n_top = s.window[fr::kN][0], n_bottom = s.window[fr::kN][2];
  p.bottom = p.bottom <= r_bottom ? std::min(r_top - 1, n_bottom) : n_bottom;
  p.top = p.top >= r_top ? std::max(r_bottom + 1, n_top) : n_top;
  if (p.bottom < p.top) p.bottom = p.top;
  p.lines = p.rows > 0 ? std::max((p.bottom - p.top + 1) / p.rows, 0) : 0;
  p.last = p.top + p.lines * p.rows - 1;
  if (p.line > p.lines - 1) p.line = std::max(0, p.lines - 1);
  if (p.lines > 0 && p.line + 1 < (p.top - n_top) / p.lines) p.line = (p.top - n_top) / p.lines;
}

// ZER_DEF_KLAW runs, if defined, before SetT. FUnsett undoes the keys in reverse order.
void FSett() {
  xb::CallIfThere("ZER_DEF_KLAW");
  SetT();
}

void FUnsett() {
  con::SetKey(con::K_F10, Value());
  UnsetT();
  xb::CallIfThere("CZYT_DEF_KLAW");
}

// The part's recall flag chooses AddRecAll over AddRec.
bool FDodajRek() { return Act().recall ? AddRecAll(true, true) : AddRec(true, true); }

void FrmFSpec() { xb::CallFunction("EWGRMACTIONS", {}); }

// --- Record commands -----------------------------------------------------------------------

namespace {

// The edit form: an input field for each displayed field.
void FrmGet(int row, int mode, Value* f, Value* ok) {
  // Builds one input per displayed field. Each input sits at row plus the field's row, starting
  // just after its label. Positions outside the list are skipped.
  Value fields = Value::NewArray();
  const xb::Array* list = f->AsArray();
  if (!list) return;
  for (int pos : DispList()) {
    if (pos < 1 || pos > static_cast<int>(list->items.size())) continue;
    Value field = list->items[pos - 1];
    Pad(field);
    const Value* label = Elem(field, kFldLabel);
    const int r = row + IntOr(*Elem(field, kFldRow), 0);
    const int c = IntOr(*Elem(field, kFldColumn), 0) + static_cast<int>(label && label->IsText() ? label->AsText().size() : 0);
    con::SetPos(r, c);
    // The get/set block reads and writes the field's value element. A NIL argument only reads.
    Value getset(xb::MakeNativeBlock([field](Args& a) {
      if (a.Count() > 0 && !a[0].IsNil()) *field.At(kFldValue) = a[0];
      return *field.At(kFldValue);
    }));
    // Wraps the field's validation or precondition element. A missing block accepts. A present
    // block is called with the value, the mode (1 on append, 2 on update) and the block's second
    // argument.
    auto checker = [field, mode](int element) {
      return Value(xb::MakeNativeBlock([field, mode, element](Args& a) {
        const Value* b = field.At(static_cast<size_t>(element));
        if (!b || !b->IsBlock()) return Value(true);
        return xb::EvalBlock(*b, {a[0], Value(mode), a[1]});
      }));
    };
    const Value* pic = Elem(field, kFldPicture);
    Value g = xb::CallFunction("NORMALGET", {getset, Value("aElem_frmc[1]"), pic && pic->IsText() ? *pic : Value(""),
                                             checker(kFldValid), checker(kFldWhen)});
    xb::CallFunction("GETCARGOPREPARE", {g});
    fields.AsArray()->items.push_back(g);
  }
  // The modal read runs only when ok is true and there is at least one input.
  if (ok->AsLogical() && fields.Len() > 0)
    xb::CallFunction("READMODAL", {fields, Value(0), Value(0), Value(), Value(true)});
}

// Covers every field of the list, not only the displayed ones. A replace block, given the whole
// list, takes precedence over the value element. Fields not found in the table are skipped.
void FrmReplace(Value* f) {
  xb::WorkArea& t = Tab();
  const xb::Array* list = f->AsArray();
  if (!list) return;
  for (const Value& field : list->items) {
    const Value* name = Elem(field, kFldName);
    if (!name || !name->IsText()) continue;
    int i = t.FieldIndex(Trim(name->AsText()));
    if (i < 0) continue;
    const Value* repl = Elem(field, kFldReplace);
    Value v = repl && repl->IsBlock() ? xb::EvalBlock(*repl, {*f}) : *Elem(field, kFldValue);
    t.PutField(i, v);
  }
}

// Saves the command row and bottom row and the active part's values, which are restored at the
// end. F is set to "D" for the dialog.
void FrmAppe(Value* f) {
  FormState& s = S();
  xb::PrivateScope frame;
  const int command = MwLinia(), bottom = con::MaxRow();
  const std::string command_row = SaveRow(command), bottom_row = SaveRow(bottom);
  rv::Set(rv::F, Value("D"));
  const int line = Act().line;
  const fr::PartValues kept = Act();
  ClearRow(bottom);
  // The command bar goes before the hint is written over it.
  ClearRow(command);
  EscHint("- rezygnacja z dopisywania");
  const bool repeat = Act().cont;
  con::SetLastKey(0);
  // continue jumps to the loop's condition. After Esc the loop ends; a refused input repeats only
  // in continuous mode.
  do {
    rv::Set(rv::BLAD, Value(0));
    fr::Event(kEvCurrent, f);
    Value ok(true);
    bool accepted = fr::Event(kEvGet, f, {Value(LineRow()), Value(1)});
    if (con::LastKey() == con::K_ESC || !accepted) continue;
    HeldLocks held;
    if (!FDodajRek()) continue;
    s.shown = 1;
    fr::Event(kEvReplace, f, {Value(1)});
    Value snapshot = Value::NewArray();
    ChangeStart(&snapshot, "D");
    // Locks are released before the commit and the change log.
    held.ReleaseTaken();
    xb::WorkAreas::Get().CommitAll();
    xb::CallFunction("REJZMIA_ZAP", {snapshot, Value("D")});
    rv::Set(rv::WSK_REPL, Value(true));
    Act().line = 0;
    fr::Event(kEvRedisp, f);
  } while (repeat && con::LastKey() != con::K_ESC);
  ClearRow(bottom);
  Act().line = line;
  // Redisplays P, then N if present, each with its own area and active part. The active list
  // stands in for the part that was active.
  if (s.refresh || fr::IsPArea()) {
    const int was = s.active, area = xb::WorkAreas::Get().Current();
    s.active = fr::kP;
    fr::SelectArea(s.p_area);
    fr::Event(kEvRedisp, was == fr::kP ? f : &s.fields[fr::kP]);
    if (HasN()) {
      // The N redisplay can move the P table, so P's record is kept and restored.
      const uint32_t p_record = Tab().RecNo();
      s.active = fr::kN;
      fr::SelectArea(fr::NArea());
      fr::Event(kEvRedisp, was == fr::kN ? f : &s.fields[fr::kN]);
      fr::SelectArea(s.p_area);
      Tab().GoTo(p_record);
    }
    s.active = was;
    fr::SelectArea(area);
  }
  // The kept values overwrite whatever the redisplays changed in the active part.
  Act() = kept;
  Act().line = line;
  RestoreRow(command, command_row);
  RestoreRow(bottom, bottom_row);
}

// Locks the current record and takes input at the line's row in the P area, or at row 0 in the
// header. Esc releases the lock without replacing. Otherwise the snapshot before and the changes
// after the replace are logged as "A".
void FrmUpdate(Value* f) {
  xb::PrivateScope frame;
  const int command = MwLinia(), bottom = con::MaxRow();
  const std::string bottom_row = SaveRow(bottom), command_row = SaveRow(command);
  rv::Set(rv::F, Value("A"));
  const int row = fr::IsPArea() ? LineRow() : 0;
  ClearRow(command);
  EscHint("- rezygnacja z aktualizacji");
  ClearRow(bottom);
  rv::Set(rv::BLAD, Value(0));
  HeldLocks held;
  if (LockRec(true, true, true)) {
    fr::Event(kEvCurrent, f);
    fr::Event(kEvGet, f, {Value(row), Value(2)});
    if (con::LastKey() != con::K_ESC) {
      Value snapshot = Value::NewArray(), changes = Value::NewArray();
      ChangeStart(&snapshot, "A");
      fr::Event(kEvReplace, f, {Value(2)});
      ChangeEnd(snapshot, &changes);
      held.ReleaseTaken();
      xb::WorkAreas::Get().CommitAll();
      xb::CallFunction("REJZMIA_ZAP", {changes, Value("A")});
      rv::Set(rv::WSK_REPL, Value(true));
      fr::Event(kEvRedisp, f);
    } else {
      held.ReleaseTaken();
    }
  }
  RestoreRow(bottom, bottom_row);
  RestoreRow(command, command_row);
}

// Deletes the locked record after the first of the two choices. The next record's number is taken
// first, so the table can move there after the delete.
void FrmDele() {
  FormState& s = S();
  fr::PartValues& p = Act();
  xb::WorkArea& t = Tab();
  const uint32_t record = t.RecNo();
  HeldLocks held;
  if (!LockRec(true, true, true)) return;
  Value items = Value::FromItems({Value("Kasowanie"), Value("Rezygnacja")});
  int choice = IntOr(xb::CallFunction("MYALERT", {Value(), items, Value(), Value(), Value(1)}), 0);
  if (choice == 1) {
    t.Skip(1);
    const uint32_t next = t.RecNo();
    t.GoTo(record);
    xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("K")});
    CzyscRek();
    t.Delete();
    t.Commit();
    rv::Set(rv::WSK_REPL, Value(true));
    t.GoTo(next);
    // When the next record is past the end or outside the scope, the one before decides: a scope
    // record moves the line up one. With none left, the line and shown are cleared.
    if (t.Eof() || !fr::InScope(p.scope)) {
      t.Skip(-1);
      if (!t.Bof() && !t.Eof() && fr::InScope(p.scope)) {
        p.line = std::max(0, p.line - 1);
      } else {
        p.line = 0;
        s.shown = 0;
      }
    }
  }
  held.ReleaseTaken();
}

// --- Scope choices -----------------------------------------------------------------------

std::string PadTo(std::string s, size_t n) {
  // Pads with spaces; never shortens.
  if (s.size() < n) s.resize(n, ' ');
  return s;
}

// One text field "NewS_F" in a dialog; the typed text, or false after Esc.
bool AskText(const std::string& title, std::string* text, size_t width, const Value& valid) {
  // The value is shared so every copy of the block sees the same text. Widths over 60 use the @S60
  // picture. Esc or answer 0 returns false and leaves text unchanged.
  auto value = std::make_shared<Value>(Value(*text));
  Value block(xb::MakeNativeBlock([value](Args& a) {
    if (a.Count() > 0 && !a[0].IsNil()) *value = a[0];
    return *value;
  }));
  std::string picture = width > 60 ? "@S60" : "";
  Value field = xb::CallFunction("ALERTGET", {block, Value("NewS_F"), Value(picture), Value(), valid});
  int answer = IntOr(xb::CallFunction("MYALERT", {Value(title), Value::FromItems({field})}), 0);
  if (answer == 0 || con::LastKey() == con::K_ESC) return false;
  *text = value->AsText();
  return true;
}

void AfterScopeChange(Value* f, bool group_path) {
  fr::PartValues& p = Act();
  FScopeHome(p.scope);
  if (group_path) p.line = 0;
  fr::Event(kEvRedisp, f);
}

// Prefills with the current text scope, padded to the key's width, e.g. "AB" becomes "AB      "
// for an 8-character key. The accepted text, trimmed, becomes a block returning it, so later moves
// treat it as a key prefix. An empty text means the whole table.
void FrmGroup(Value* f, Value* ok, const Value& title) {
  fr::PartValues& p = Act();
  Value want = fr::ScopeValue(p.scope);
  std::string text = want.IsText() ? want.AsText() : std::string();
  size_t width = 0;
  if (xb::Order* order = Tab().Controlling()) width = lr::EvalCached(order->KeyText()).AsText().size();
  text = PadTo(text, std::max(width, text.size()));
  std::string heading = title.IsText() ? title.AsText() : fr::T("Wprowadź początek wyrażenia kluczowego");
  if (!AskText(heading, &text, text.size(), Value())) {
    *ok = Value(false);
    return;
  }
  std::string prefix = Trim(text);
  p.scope = Value(xb::MakeNativeBlock([prefix](Args&) { return Value(prefix); }));
  AfterScopeChange(f, true);
  *ok = Value(true);
}

void FrmFilter(Value* f, Value* ok) { *ok = Value(fr::FilterDialog(f)); }

// Without a list, the choices are the key expressions of all orders, and the current order is
// preselected. A choice selects that order by its 1-based number and resets the scope to an empty
// text, the whole table. A cancel changes nothing.
void FrmOrder(const Value& list_in, Value* f) {
  xb::WorkArea& t = Tab();
  Value list = list_in;
  if (!list.IsArray()) {
    std::vector<Value> keys;
    for (int i = 1; i <= t.OrderCount(); ++i) keys.push_back(Value(t.OrderAt(i)->KeyText()));
    list = Value::FromItems(std::move(keys));
  }
  if (list.Len() == 0) return;
  int choice = IntOr(xb::CallFunction("MYALERT", {Value(fr::T("Wybierz porządek wyświetlania:")), list, Value(),
                                                  Value(), Value(t.ControllingOrder())}),
                     0);
  if (choice < 1) return;
  t.SetControllingOrder(choice);
  Act().scope = Value(xb::MakeNativeBlock([](Args&) { return Value(""); }));
  fr::Event(kEvRedisp, f);
}

// The first entry reads "Grupa" for a text scope and "Filtr" otherwise, and leads to the matching
// event. The second leads to the Order event.
void FrmMiscell(const Value& scope, Value* f) {
  Value want = fr::ScopeValue(scope);
  Value first = Value::FromItems({Value(want.IsText() ? "Grupa" : "Filtr")});
  Value items = Value::FromItems({first, Value::FromItems({Value(fr::T("Porządek"))})});
  int choice = IntOr(xb::CallFunction("MYALERT", {Value(), items, Value(), Value(), Value(1)}), 0);
  if (choice == 1) fr::Event(want.IsText() ? kEvGroup : kEvFilter, f, {scope});
  else if (choice == 2) fr::Event(kEvOrder, f, {scope, Value()});
}

}  // namespace

// Pads the field, defaults a NIL label to "" and a NIL row to 0, then loads its value from the
// current record.
void FrmInit(const Value& field) {
  if (!field.IsArray()) return;
  Pad(field);
  if (Elem(field, kFldLabel)->IsNil()) *Elem(field, kFldLabel) = Value("");
  if (Elem(field, kFldRow)->IsNil()) *Elem(field, kFldRow) = Value(0);
  *Elem(field, kFldValue) = FieldFromTable(field);
}

}  // namespace qor

// --- The default mains ---------------------------------------------------------------------

namespace qor {
namespace {

// The arguments of the mains: f is the field list (by reference), ok the flag.
Value* Ref(Args& a, size_t i) {
  struct Scratch {
    Value v;
  };
  Value* v = a.Ref(i);
  if (v) return v;
  Value& scratch = xb::ctx::Own<Scratch>().v;
  scratch = Value();
  return &scratch;
}

// Pads each field and reloads its value from the current record.
void LoadValues(Value* f) {
  if (const xb::Array* list = f->AsArray())
    for (const Value& field : list->items) {
      Pad(field);
      *Elem(field, kFldValue) = FieldFromTable(field);
    }
}

// After a successful VEXAOPEN, the order a[1] (default 1) is selected and the table goes to its
// top. The flag goes to a[2].
Value FrmOpen(Args& a) {
  bool ok = xb::CallFunction("VEXAOPEN", {a[0]}).AsLogical();
  if (ok) {
    xb::WorkArea& t = Tab();
    t.SetControllingOrder(IntArg(a, 1, 1));
    t.GoTop();
  }
  SetOk(a, 2, ok);
  return Value();
}

Value FrmClose(Args& a) {
  Value r = xb::CallFunction("VEXACLOSE", {a[0]});
  // A non-logical result of VEXACLOSE counts as success.
  SetOk(a, 1, r.IsLogical() ? r.AsLogical() : true);
  return Value();
}

Value FrmAssign(Args& a) {
  if (const xb::Array* list = a[0].AsArray())
    for (const Value& field : list->items) FrmInit(field);
  return Value();
}

// Resets the display lists, lines and filled counts, and recomputes each part's geometry from its
// current window. p_area keeps its value without a numeric a[0]. n_area is set only for a positive
// number; otherwise it is NIL and HasN is false.
Value FrmLoad(Args& a) {
  FormState& s = S();
  s.menu_changed = false;
  s.disp[fr::kP].clear();
  s.disp[fr::kN].clear();
  for (fr::PartValues& p : s.part) {
    p.line = p.filled = 0;
    fr::Geometry(p);
  }
  s.shown = 0;
  s.p_area = IntArg(a, 0, s.p_area);
  s.n_area = a[1].IsNumber() && IntOr(a[1], 0) > 0 ? Value(IntOr(a[1], 0)) : Value();
  s.refresh = false;
  s.std_print = false;
  return Value();
}

Value FrmCurrent(Args& a) {
  LoadValues(Ref(a, 0));
  return Value();
}

Value FrmDraw(Args& a) {
  if (const xb::Array* list = a[0].AsArray())
    for (const Value& field : list->items) {
      const Value* col = Elem(field, kFldColumn);
      const Value* label = Elem(field, kFldLabel);
      // Only fields with a positive column and a text label draw their label.
      if (!col || !col->IsNumber() || col->AsNumber() <= 0 || !label || !label->IsText()) continue;
      con::SetPos(IntOr(*Elem(field, kFldRow), 0), IntOr(*col, 0));
      con::DispOut(label->AsText());
    }
  return Value();
}

Value FrmDisp(Args& a) {
  // The base row is a[0] when it is positive, otherwise 0. A value follows its label: label "Name:
  // " at column 10 puts the value at column 16.
  int row = a[0].IsNumber() && a[0].AsNumber() > 0 ? IntOr(a[0], 0) : 0;
  Value* f = Ref(a, 1);
  const xb::Array* list = f->AsArray();
  if (!list) return Value();
  for (int pos : DispList()) {
    if (pos < 1 || pos > static_cast<int>(list->items.size())) continue;
    const Value& field = list->items[pos - 1];
    const Value* label = Elem(field, kFldLabel);
    con::SetPos(row + IntOr(*Elem(field, kFldRow), 0),
                IntOr(*Elem(field, kFldColumn), 0) + static_cast<int>(label && label->IsText() ? label->AsText().size() : 0));
    con::DispOut(Shown(field, *f));
  }
  return Value();
}

Value FrmGetMain(Args& a) {
  // The mode defaults to 2, the value the update passes; the append passes 1.
  FrmGet(IntArg(a, 0, 0), IntArg(a, 1, 2), Ref(a, 2), Ref(a, 3));
  return Value();
}

Value FrmReplaceMain(Args& a) {
  FrmReplace(Ref(a, 0));
  return Value();
}

Value FrmStep(Args& a, bool down) {
  // Scrolling defaults to on. Fields are loaded through the default Current main, bypassing the
  // event's hooks, and only after a successful move.
  bool scroll = a[2].IsLogical() ? a[2].AsLogical() : true;
  bool moved = down ? FLDown(scroll) : FLUp(scroll);
  if (moved) fr::Main(kEvCurrent, Ref(a, 0));
  SetOk(a, 1, moved);
  return Value();
}

Value FrmHome(Args& a) {
  Act().line = 0;
  S().shown = 1;
  FScopeHome(Act().scope);
  fr::Main(kEvCurrent, Ref(a, 0));
  return Value();
}

Value FrmEnd(Args& a) {
  fr::PartValues& p = Act();
  Value want = fr::ScopeValue(p.scope);
  if (want.IsText() && want.AsText().empty()) {
    Tab().GoBottom();
    p.line = std::max(0, p.lines - 1);
  } else {
    p.line = FSkEnd(p.line, p.lines);
  }
  fr::Main(kEvCurrent, Ref(a, 0));
  return Value();
}

Value FrmImage(Args& a) {
  // true calls F_PGETIMAGE with the part list by reference; false calls F_NGETIMAGE with no
  // arguments.
  if (a[0].AsLogical()) {
    xb::ArgList list;
    list.AddRef(Ref(a, 1));
    Args v = list.View();
    xb::CallFunction("F_PGETIMAGE", v);
  } else {
    xb::CallFunction("F_NGETIMAGE", {});
  }
  return Value();
}

Value FrmNRedisp(Args& a) {
  if (!HasN()) return Value();
  const int here = xb::WorkAreas::Get().Current();
  fr::SelectArea(fr::NArea());
  // The header is displayed at row 0 in its own area, then the previous area is selected again.
  fr::Main(kEvDisp, Ref(a, 0), {Value(0)});
  fr::SelectArea(here);
  return Value();
}

Value FrmRedisp(Args& a) {
  FormState& s = S();
  fr::PartValues& p = Act();
  Value* f = Ref(a, 0);
  xb::WorkArea& t = Tab();
  p.filled = 0;
  if (p.rows > 0) {
    const uint32_t start = t.RecNo();
    const bool at_end = t.Eof();
    int line = 0;
    if (!t.Eof() && fr::InScope(p.scope)) line = BackUp(p.line);
    else FScopeHome(p.scope);
    p.line = line;
    FrmAllDisp(f);
    FSprGora();
    if (!at_end) t.GoTo(start);
    // Set again after the display, which may have reset the line to 0.
    p.line = line;
  } else {
    // In form mode, a header area first re-homes the P part to its scope and loads it.
    if (!fr::IsPArea() && HasN()) {
      const int here = xb::WorkAreas::Get().Current();
      fr::SelectArea(s.p_area);
      FScopeHome(s.part[fr::kP].scope);
      fr::Event(kEvCurrent, &s.fields[fr::kP]);
      fr::SelectArea(here);
    }
    fr::Main(kEvDisp, f, {Value(0)});
  }
  fr::Event(kEvCurrent, f);
  return Value();
}

// Switches to the other part; it does nothing toward N without a header. The other area's saved
// fields are loaded before the part becomes active. Its window is taken from the saved windows and
// its geometry recomputed. A copy of its fields becomes the active list, returned in a[0].
Value FrmSwitch(Args& a) {
  FormState& s = S();
  const int to = s.active == fr::kP ? fr::kN : fr::kP;
  if (to == fr::kN && !HasN()) return Value();
  fr::SelectArea(to == fr::kP ? s.p_area : fr::NArea());
  fr::Event(kEvCurrent, &s.fields[to]);
  s.active = to;
  fr::PartValues& p = s.part[to];
  p.top = s.window[to][0];
  p.left = s.window[to][1];
  p.bottom = s.window[to][2];
  p.right = s.window[to][3];
  fr::Geometry(p);
  s.active_list = s.fields[to].DeepCopy();
  a.Store(0, s.active_list);
  return Value();
}

Value DpSwitch(Args& a) {
  FormState& s = S();
  Value* f = Ref(a, 0);
  const Value& rect = a[1];
  // Only an active header with a rect of at least four elements is refitted. It is redrawn and
  // highlighted if lines remain.
  if (s.active == fr::kN && rect.IsArray() && rect.Len() >= 4) {
    FUstWsp(rect);
    if (Act().lines > 0) {
      fr::Event(kEvRedisp, f);
      FrmZapl();
    }
  }
  // f is adopted as the active list after the toggle runs, and the marks are saved before the
  // redisplay.
  fr::RunToggle(f);
  if (f != &s.active_list) s.active_list = *f;
  FSaveMarks();
  fr::Event(kEvRedisp, &s.active_list);
  return Value();
}

Value FrmFind(Args& a) {
  FormState& s = S();
  Value* f = Ref(a, 0);
  // Loads and redisplays the active part. An active header also re-homes and loads the P part.
  // With refresh set, it then redisplays and goes to the page's top, between the two RunToggle
  // calls.
  fr::Event(kEvCurrent, f);
  fr::Event(kEvRedisp, f);
  if (s.active == fr::kN) {
    const int here = xb::WorkAreas::Get().Current();
    fr::SelectArea(s.p_area);
    fr::PartValues& p = s.part[fr::kP];
    p.filled = p.line = 0;
    FScopeHome(p.scope);
    fr::Event(kEvCurrent, &s.fields[fr::kP]);
    fr::SelectArea(here);
    fr::RunToggle(&s.active_list);
    if (s.refresh) {
      fr::Event(kEvRedisp, &s.active_list);
      FDpHome();
    }
    fr::RunToggle(&s.active_list);
  }
  return Value();
}

Value FrmMiscellMain(Args& a) {
  FrmMiscell(a[0], Ref(a, 1));
  return Value();
}

Value FrmGroupMain(Args& a) {
  FrmGroup(Ref(a, 1), Ref(a, 2), a[3]);
  return Value();
}

Value FrmFilterMain(Args& a) {
  FrmFilter(Ref(a, 1), Ref(a, 2));
  return Value();
}

Value FrmOrderMain(Args& a) {
  FrmOrder(a[1], Ref(a, 2));
  return Value();
}

Value FrmSTrace(Args& a) {
  // The key is evaluated with the area numbered a[0] selected, then stored through TR35SET. The
  // flag is always true.
  xb::WorkArea* t = xb::WorkAreas::Get().Area(IntArg(a, 0, 0));
  if (t && t->Controlling()) {
    const int here = xb::WorkAreas::Get().Current();
    fr::SelectArea(t->Number());
    Value key = lr::EvalCached(t->Controlling()->KeyText());
    fr::SelectArea(here);
    xb::CallFunction("TR35SET", {a[0], key});
  }
  SetOk(a, 1, true);
  return Value();
}

// Seeks the stored key in the area numbered a[0]. When the seek fails, that area goes to the first
// record of scope a[1]. The flag reports the seek.
Value FrmGTrace(Args& a) {
  bool found = false;
  if (xb::CallFunction("TR35EXIST", {a[0]}).AsLogical()) {
    xb::WorkArea* t = xb::WorkAreas::Get().Area(IntArg(a, 0, 0));
    if (t) {
      const int here = xb::WorkAreas::Get().Current();
      fr::SelectArea(t->Number());
      found = t->Seek(xb::CallFunction("TR35GET", {a[0]}), false);
      if (!found) FScopeHome(a[1]);
      fr::SelectArea(here);
    }
  }
  SetOk(a, 2, found);
  return Value();
}

Value FrmAppeMain(Args& a) {
  FrmAppe(Ref(a, 0));
  return Value();
}

Value FrmUpdateMain(Args& a) {
  FrmUpdate(Ref(a, 0));
  return Value();
}

Value FrmDeleMain(Args&) {
  FrmDele();
  return Value();
}

Value FrmPrint(Args&) {
  xb::CallFunction("WYDRUK", {});
  return Value();
}

// The table is indexed by event code, so its order must match the codes. Slots 0, 3 and 8 are
// empty and have no default main. Slots 10 and 23 step down; 11 and 22 step up.
Value (*const kMains[fr::kEventCount])(Args&) = {
    nullptr,        FrmOpen,       FrmAssign,      nullptr,        FrmLoad,       FrmCurrent,     FrmDraw,
    FrmDisp,        nullptr,       FrmGetMain,     [](Args& a) { return FrmStep(a, true); },
    [](Args& a) { return FrmStep(a, false); },     FrmAppeMain,    FrmUpdateMain, FrmReplaceMain, FrmDeleMain,
    FrmHome,        FrmEnd,        FrmImage,       FrmClose,       FrmNRedisp,    DpSwitch,
    [](Args& a) { return FrmStep(a, false); },     [](Args& a) { return FrmStep(a, true); },
    FrmSwitch,      FrmRedisp,     FrmPrint,       FrmFind,        FrmMiscellMain, FrmGroupMain,  FrmFilterMain,
    FrmOrderMain,   FrmGTrace,     FrmSTrace,
};

}  // namespace

Value fr::DefaultMain(int code) {
  // Codes out of range or with an empty slot give NIL.
  if (code < 1 || code >= fr::kEventCount || !kMains[code]) return Value();
  // Native blocks of no state: one set for every context.
  static std::array<Value, fr::kEventCount> blocks;
  // Each block is made on first use and reused after that.
  if (!blocks[code].IsBlock()) blocks[code] = Value(xb::MakeNativeBlock(kMains[code]));
  return blocks[code];
}

}  // namespace qor
