// The array browser VEXAABROWSE: the pop-up browser over the rows of an
// array. The rows are a copy in the private variable ADOK and the current
// row is CURRENTPOS, both visible to the caller's key blocks and to the
// columns given as expressions.
#include <algorithm>
#include <cstdlib>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/popup_browse.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor::popup {

using xb::Args;
using xb::Value;
namespace con = xb::con;

namespace {

// A missing element, or a non-array, yields the shared NIL, so callers can chain lookups without
// null checks.
const Value* Item(const Value& array, size_t i) {
  const Value* v = array.IsArray() ? array.At(i) : nullptr;
  return v ? v : &xb::Nil();
}

int Var(const char* name, int dflt) {
  const Value* v = xb::FindVar(name);
  // A missing or non-numeric variable gives dflt.
  return v && v->IsNumber() ? IntOr(*v, dflt) : dflt;
}
void SetVar(const char* name, int n) { xb::AssignVar(name, Value(n)); }

int RowCount() {
  const Value* rows = xb::FindVar("ADOK");
  // 0 when ADOK is missing or is not an array.
  return rows && rows->IsArray() ? static_cast<int>(rows->Len()) : 0;
}

// Element n of the current row of ADOK (NIL when there is none).
Value Element(int row, int n) {
  const Value* rows = xb::FindVar("ADOK");
  if (!rows || !rows->IsArray() || row < 1 || row > static_cast<int>(rows->Len())) return Value();
  const Value& r = *rows->At(static_cast<size_t>(row));
  // A row that is not an array acts as a one-element row: element 1 is the row itself.
  if (!r.IsArray()) return n == 1 ? r : Value();
  const Value* e = r.At(static_cast<size_t>(n));
  return e ? *e : Value();
}

// ACOLDEF: the array browser's columns.
void AColDef(xb::con::TBrowse& b, const Value& columns) {
  int frozen = 0;
  bool leading = true;
  for (size_t i = 1; columns.IsArray() && i <= columns.Len(); ++i) {
    // Each column is {heading, expression or element number, picture, frozen, is-expression,
    // width}.
    const Value& c = *columns.At(i);
    Value block;
    const std::string expr = TextOf(*Item(c, 2));
    if (Item(c, 5)->AsLogical()) {
      // An empty expression compiles as '' and a failed compile leaves the block NIL.
      if (xb::BlockRef br = xb::CompileBlock(expr.empty() ? "''" : expr)) block = Value(br);
    } else {
      // The element number is parsed from the text, and anything below 1 or non-numeric becomes 1;
      // the block reads CURRENTPOS each time and shows NIL as "".
      const int n = std::max(std::atoi(expr.c_str()), 1);
      block = Value(xb::MakeNativeBlock([n](Args&) {
        Value v = Element(Var("CURRENTPOS", 1), n);
        return v.IsNil() ? Value("") : v;
      }));
    }
    auto col = std::make_shared<xb::con::TBColumn>(TextOf(*Item(c, 1)), block);
    col->picture = TextOf(*Item(c, 3));
    if (Item(c, 6)->IsNumber()) col->width = IntOr(*Item(c, 6), 0);
    b.AddColumn(col);
    // Only the unbroken run of leading frozen columns counts. Example: flags T, T, F, T freeze 2.
    if (leading && Item(c, 4)->AsLogical()) ++frozen;
    else leading = false;
  }
  if (frozen) b.SetFreeze(frozen);
}

bool BeginsWith(const Value& v, const std::string& text) {
  // A prefix comparison on the key text; an empty text matches every row.
  return KeyText(v).compare(0, text.size(), text) == 0;
}

}  // namespace

// The position is clamped first, so an out-of-range pos counts as the nearest end, and the rows
// actually moved are returned. Example: count 10, pos 8, n 5 gives pos 10 and returns 2; an empty
// array gives pos 1 and 0.
int ArraySkipper(int n, int* pos, int count) {
  if (count <= 0) {
    *pos = 1;
    return 0;
  }
  const int from = std::clamp(*pos, 1, count);
  const int to = std::clamp(from + n, 1, count);
  *pos = to;
  return to - from;
}

// ASEEK: the first row whose element begins with text; 0 when none.
int ASeekRow(const std::string& text, int element) {
  for (int r = 1, n = RowCount(); r <= n; ++r)
    if (BeginsWith(Element(r, element), text)) return r;
  return 0;
}

// ALOOKUPDOWN: looks |count| rows on from CURRENTPOS in count's direction
// (the current row first) for a search element beginning with value; the
// rows from the current one to the match come back in *offset.
Value AlookUpDown(int count, const std::string& value, int* offset) {
  const int element = Var("NPOZ_KOL", 1);
  const int at = Var("CURRENTPOS", 1), step = count < 0 ? -1 : 1;
  // Starting at i 0 checks the current row first and covers |count|+1 rows, stopping at either
  // end. Example: CURRENTPOS 5 and count -4 check rows 5, 4, 3, 2 and 1.
  for (int i = 0; i <= std::abs(count); ++i) {
    int r = at + i * step;
    if (r < 1 || r > RowCount()) break;
    if (BeginsWith(Element(r, element), value)) {
      *offset = r - at;
      return Value(true);
    }
  }
  return Value(false);
}

namespace {

// ALOOKFOR: from the current row to the last, then back to the first.
bool ALookFor(xb::con::TBrowse& b, const std::string& sought) {
  int offset = 0;
  const int at = Var("CURRENTPOS", 1);
  // First forward from the current row to the last, then backward to row 1; the current row is
  // checked in both passes.
  bool found = AlookUpDown(RowCount() - at, sought, &offset).AsLogical() ||
               AlookUpDown(-(at - 1), sought, &offset).AsLogical();
  if (!found) {
    xb::CallIfThere("MYALERT", {Value("Brak szukanej wartosci.")});
    return false;
  }
  // When the match is on the visible page the cursor moves with Down/Up; otherwise CURRENTPOS is
  // set directly and everything is redrawn.
  const int target = b.row_pos() + offset;
  if (target >= 1 && target <= b.row_count() && RowCount() > 0) {
    for (int i = 0; i < offset; ++i) b.Down();
    for (int i = 0; i > offset; --i) b.Up();
  } else {
    SetVar("CURRENTPOS", at + offset);
    b.RefreshAll();
  }
  return true;
}

// DOUSERBLOCK: the block of the first user key equal to key, with the
// position, the refresh flag and the continue flag by reference.
bool DoUserBlock(int key, const Value& keys, Value* pos, Value* refresh, Value* more) {
  for (size_t i = 1; keys.IsArray() && i <= keys.Len(); ++i) {
    const Value& k = *keys.At(i);
    // Entries need a numeric key code and a block; only the first match runs.
    if (!Item(k, 1)->IsNumber() || IntOr(*Item(k, 1), 0) != key || !Item(k, 2)->IsBlock()) continue;
    xb::ArgList args;
    // Passed by reference, so the block's changes to the position and flags reach the caller.
    args.AddRef(pos);
    args.AddRef(refresh);
    args.AddRef(more);
    Args view = args.View();
    xb::EvalBlock(*Item(k, 2), view);
    return true;
  }
  return false;
}

}  // namespace

Value VexaABrowse(Args& a) {
  xb::PrivateScope privates;
  const std::string colour = con::ColourString(con::Colours());
  if (RoleIsText("C_K")) con::SetColour(RoleColour("C_K", colour));
  // Arguments: 4 the columns, 5 seek {prefix, start text, search column, start row, cursor line},
  // 6 the texts, 7 the rows, 10 the user keys.
  const Value columns = a[4];
  Value seek = a[5];
  const Texts texts = ReadTexts(a[6]);
  std::vector<Value> copy;
  if (const xb::Array* rows = a[7].AsArray()) copy = rows->items;
  xb::DeclarePrivate("ADOK") = Value::FromItems(std::move(copy));
  xb::DeclarePrivate("CURRENTPOS") = Value(1);
  // The search column comes from seek[3] when numeric, else 0 for a seek array without it, else 1;
  // past the last column it becomes 0, which turns off typed search.
  int search_col = Item(seek, 3)->IsNumber() ? IntOr(*Item(seek, 3), 0) : seek.IsArray() ? 0 : 1;
  if (search_col > static_cast<int>(columns.Len())) search_col = 0;
  xb::DeclarePrivate("NSZUK_KOL") = Value(search_col);
  // The element searched is the number in the search column's second entry, at least 1.
  int element = search_col > 0 ? std::max(std::atoi(TextOf(*Item(*columns.At(search_col), 2)).c_str()), 1) : 1;
  xb::DeclarePrivate("NPOZ_KOL") = Value(element);
  const std::string prefix = TextOf(*Item(seek, 1));

  int start = Item(seek, 4)->IsNumber() ? IntOr(*Item(seek, 4), 1) : 1;
  start = std::clamp(start, 1, std::max(RowCount(), 1));
  const std::string start_text = TextOf(*Item(seek, 2));
  if (!start_text.empty())
    if (int r = ASeekRow(start_text, element)) start = r;

  WindowGuard window;
  Frame f = Prepred(columns, texts, a[0], a[2], a[1], a[3], *xb::FindVar("ADOK"), IntOr(a[8], 0), 0);
  xb::DeclarePrivate("NDOWNBOX") = Value(f.search_row);
  auto b = std::make_shared<xb::con::TBrowse>(f.top, f.left, f.bottom, f.right);
  b->head_sep = xb::Cp852("─");
  b->SetColorSpec(RoleColour("C_K", "W+/B,N/W"));
  // Moves CURRENTPOS through ArraySkipper and reports the rows moved back to the browse.
  b->skip_block = Value(xb::MakeNativeBlock([](Args& s) {
    int pos = Var("CURRENTPOS", 1);
    int moved = ArraySkipper(IntOr(s[0], 0), &pos, RowCount());
    SetVar("CURRENTPOS", pos);
    return Value(moved);
  }));
  b->go_top_block = Value(xb::MakeNativeBlock([](Args&) {
    SetVar("CURRENTPOS", 1);
    return Value();
  }));
  b->go_bottom_block = Value(xb::MakeNativeBlock([](Args&) {
    SetVar("CURRENTPOS", std::max(RowCount(), 1));
    return Value();
  }));
  AColDef(*b, columns);
  if (search_col > 0) b->SetColPos(search_col);
  // The start row: within the first page the array shows from row 1;
  // beyond it the row stands on the first line or on the row asked for.
  SetVar("CURRENTPOS", start);
  if (start <= b->row_count()) b->SetRowPos(start);
  else b->SetRowPos(Item(seek, 5)->IsNumber() ? IntOr(*Item(seek, 5), 1) : 1);
  b->RefreshAll();

  std::string typed;
  const con::Attr attr = con::StandardAttr();
  static const std::string rule = xb::Cp852("═");
  int result = 0;
  for (bool done = false; !done;) {
    BrowseStab(*b);
    if (typed.empty()) {
      std::string line;
      for (int i = 0; i < f.width; ++i) line += rule;
      con::WriteAt(f.search_row, 0, line, attr);
    } else {
      int w = static_cast<int>(KeyText(Element(Var("CURRENTPOS", 1), element)).size());
      ShowSearch(f, 1, w, prefix + typed, "");
    }
    DrawMarks(*b);
    const int key = con::Inkey(0.0, con::INKEY_ALL);
    // Any key other than backspace, a printable key or a mouse move drops the typed search text.
    if (key != con::K_BS && !Printable(key) && key != con::K_MOUSEMOVE) typed.clear();
    if (key == PrimaryClick() || key == DoubleClick()) {
      // A single click only moves the cursor; a double click on the browse returns that row.
      if (ClickOnBrowse(*b, con::MRow(), con::MCol()) && key == DoubleClick()) {
        BrowseStab(*b);
        result = Var("CURRENTPOS", 0);
        done = true;
      }
      continue;
    }
    switch (key) {
      case con::K_MWBACKWARD: b->Down(); continue;
      case con::K_MWFORWARD: b->Up(); continue;
      case con::K_ESC:
        // Esc leaves the result 0 and clears CURRENTPOS.
        SetVar("CURRENTPOS", 0);
        done = true;
        continue;
      case con::K_CTRL_ENTER:
        result = -1;
        done = true;
        continue;
      case con::K_ENTER:
        // An empty array returns 0 on Enter.
        result = RowCount() ? Var("CURRENTPOS", 0) : 0;
        done = true;
        continue;
      default: break;
    }
    if (xb::con::ApplyBrowseKey(*b, key)) continue;
    if (key == con::K_BS || Printable(key)) {
      if (search_col == 0) continue;
      if (key == con::K_BS) {
        if (typed.empty()) continue;
        typed.pop_back();
      } else {
        typed.push_back(static_cast<char>(key));
      }
      // A typed character is kept only when ALookFor finds a match, and backspace searches again
      // with the shorter text.
      if (!typed.empty() && !ALookFor(*b, prefix + typed)) typed.pop_back();
      continue;
    }
    Value pos(Var("CURRENTPOS", 1)), refresh(false), more(true);
    const int before = Var("CURRENTPOS", 1);
    if (DoUserBlock(key, a[10], &pos, &refresh, &more)) {
      if (key == con::K_MOUSEMOVE) continue;
      // With refresh on, the block's position is adopted, clamped to the rows; otherwise
      // CURRENTPOS goes back to where it was before the block.
      SetVar("CURRENTPOS", refresh.AsLogical() ? std::clamp(IntOr(pos, before), 1, std::max(RowCount(), 1)) : before);
      b->RefreshAll();
      // A false continue flag ends the browse, returning the current row.
      if (!more.AsLogical()) {
        result = Var("CURRENTPOS", 0);
        done = true;
      }
    }
  }
  if (seek.IsArray()) {
    xb::Array* s = seek.AsArray();
    if (s->items.size() < 5) s->items.resize(5);
    // The cursor line goes into seek element 5, which a later call reads back as the line to start
    // on.
    s->items[4] = Value(b->row_pos());
  }
  // The rows, possibly changed by user blocks, are written back only when passed by reference.
  if (a.ByRef(7)) a.Store(7, *xb::FindVar("ADOK"));
  BrowseEpilog();
  con::SetColour(colour);
  return Value(result);
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"ACOLDEF",
         [](Args& a) {
           if (auto* b = xb::con::AsBrowse(a[0])) AColDef(*b, a[1]);
           return Value();
         }},
        {"DOUSERBLOCK",
         [](Args& a) {
           Value pos = a[2], refresh = a[3], more = a[4];
           bool ran = DoUserBlock(IntOr(a[0], 0), a[1], &pos, &refresh, &more);
           a.Store(2, pos);
           a.Store(3, refresh);
           a.Store(4, more);
           return Value(ran);
         }},
        {"ALOOKFOR",
         [](Args& a) {
           auto* b = xb::con::AsBrowse(a[0]);
           // The text sought is the first element of argument 3 followed by argument 2.
           return Value(b && ALookFor(*b, TextOf(*Item(a[2], 1)) + TextOf(a[1])));
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor::popup
