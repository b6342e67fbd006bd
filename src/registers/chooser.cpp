// The multi-select chooser (MYLISTCHOOSE): a modal browse of the current
// table in which Space marks and unmarks records, "+" marks every record of
// the scope, "-" removes all marks, typing searches, and Enter confirms the
// marked records (in marking order). Also MYLISTBOX, the value function of
// an input field that takes its value from a record chosen in the pop-up
// browser.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/popup_browse.h"
#include "ui/ctl_button.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

constexpr size_t kMostMarks = 4096;

const Value* Item(const Value& array, size_t i) {
  const Value* v = array.IsArray() ? array.At(i) : nullptr;
  return v ? v : &xb::Nil();
}

// The marks: record numbers in marking order, and the same as a set for
// the mark column.
struct Marks {
  std::vector<uint32_t> order;
  std::unordered_set<uint32_t> set;

  bool Has(uint32_t r) const { return set.count(r) != 0; }
  bool Add(uint32_t r) {
    if (Has(r)) return true;
    if (order.size() >= kMostMarks) return false;
    order.push_back(r);
    set.insert(r);
    return true;
  }
  void Remove(uint32_t r) {
    if (set.erase(r)) order.erase(std::find(order.begin(), order.end(), r));
  }
  void Clear() {
    order.clear();
    set.clear();
  }
  Value AsValue() const {
    std::vector<Value> items;
    items.reserve(order.size());
    for (uint32_t r : order) items.push_back(Value(static_cast<double>(r)));
    return Value::FromItems(std::move(items));
  }
};
Marks& TheMarks() {
  static Marks m;
  return m;
}

void LimitMessage() {
  static const std::string msg = xb::Cp852("Została przekroczona maksymalna liczba rekordów do zaznaczenia.");
  xb::CallIfThere("MYALERT", {Value(msg)});
}

xb::WorkArea* Area() { return xb::WorkAreas::Get().CurrentArea(); }

// CO_RYS: the mark of the current record.
std::string CoRys() {
  xb::WorkArea* a = Area();
  return a && !a->Eof() && TheMarks().Has(a->RecNo()) ? ">" : " ";
}

// COLDEF of the chooser: the mark column and the given columns; answers the
// number of frozen columns.
void ColDef(con::TBrowse& b, const Value& columns) {
  auto mark = std::make_shared<con::TBColumn>("", Value(xb::MakeNativeBlock([](Args&) { return Value(CoRys()); })));
  // A string of its own, not the literal: g++ 12 warns falsely (-Wrestrict) of an
  // overlapping copy when a literal is assigned to the new column's picture.
  mark->picture = std::string("!");
  b.AddColumn(mark);
  int frozen = 0;
  bool leading = true;
  for (size_t i = 1; columns.IsArray() && i <= columns.Len(); ++i) {
    const Value& c = *columns.At(i);
    std::string expr = TextOf(*Item(c, 2));
    xb::BlockRef block = xb::CompileBlock(expr.empty() ? "''" : expr);
    auto col = std::make_shared<con::TBColumn>(TextOf(*Item(c, 1)), block ? Value(block) : Value());
    std::string pic = TextOf(*Item(c, 3));
    col->picture = pic.empty() ? "@X" : pic;
    if (Item(c, 6)->IsNumber()) col->width = IntOr(*Item(c, 6), 0);
    b.AddColumn(col);
    if (leading && Item(c, 4)->AsLogical()) ++frozen;
    else leading = false;
  }
  if (frozen) b.SetFreeze(frozen + 1);
}

// "+": every record of the scope (of the table without one) in walk order
// after the marks already made, up to the limit.
void MarkAll(const std::string& scope, const Value& key_block) {
  xb::WorkArea* a = Area();
  if (!a) return;
  Marks& m = TheMarks();
  const uint32_t former = a->RecNo();
  if (scope.empty()) a->GoTop();
  else a->Seek(Value(scope), true);
  bool full = m.order.size() >= kMostMarks;
  while (!full && !a->Eof()) {
    if (!scope.empty() && popup::KeyText(xb::EvalBlock(key_block)).compare(0, scope.size(), scope) != 0) break;
    m.Add(a->RecNo());
    full = m.order.size() >= kMostMarks;
    a->Skip(1);
  }
  a->GoTo(former);
  if (full) LimitMessage();
}

}  // namespace

// The chooser's search text, kept for the program.
std::string& ChooserTyped() {
  static std::string typed;
  return typed;
}

namespace {

// CHOSEBROWSE: the browse itself; the seek's column already counts the
// mark column.
Value ChoseBrowse(Args& a) {
  xb::WorkArea* area = Area();
  if (!area) return TheMarks().AsValue();
  Value seek = a[5].IsArray() ? a[5] : Value::FromItems({Value(""), Value(""), Value(2)});
  std::string prefix = TextOf(*Item(seek, 1));
  const std::string start = TextOf(*Item(seek, 2));
  int search_col = Item(seek, 3)->IsNumber() ? IntOr(*Item(seek, 3), 2) : 2;
  Value scope = *Item(seek, 4);
  if (scope.IsBlock()) scope = xb::EvalBlock(scope);
  const popup::Texts texts = popup::ReadTexts(a[6]);
  const bool single = a[9].AsLogical();
  const Value columns = a[4];

  if (!Trim(start).empty()) {
    if (!area->Seek(Value(start), false)) area->GoTop();
  }
  Value key_block = popup::OrderKeyBlock();
  const bool scoped = scope.IsText() && !scope.AsText().empty();
  if (scoped) {
    prefix = scope.AsText();
    popup::EnterScope(prefix, key_block);
  }
  popup::WindowGuard window;
  popup::Frame f = popup::Prepred(columns, texts, a[0], a[2], a[1], a[3], Value(), IntOr(a[7], 0), 2);
  auto b = std::make_shared<con::TBrowse>(f.top, f.left, f.bottom, f.right);
  b->head_sep = xb::Cp852("─");
  b->SetColorSpec(RoleColour("C_K", "W+/B,N/W"));
  popup::TableMoves(*b, scoped ? prefix : std::string(), key_block);
  ColDef(*b, columns);
  const std::string picture = popup::UseSearchColumn(*b, &search_col);
  const bool upper = picture.find('!') != std::string::npos;
  const con::Attr arrows = RoleAttr("C_I", "N/W");

  std::string& typed = ChooserTyped();
  typed.clear();
  bool chosen = false;
  for (bool done = false; !done;) {
    popup::BrowseStab(*b);
    int x = b->ColumnX(b->col_pos());
    popup::ShowSearch(f, x < 0 ? f.left : x, popup::SearchWidth(*b, search_col), typed.empty() ? "" : prefix + typed,
                      picture);
    con::WriteAt(popup::TopDataRow(*b), popup::MarkColumn(*b), popup::MoreAbove(*b) ? "\x18" : " ", arrows);
    con::WriteAt(popup::BottomDataRow(*b), popup::MarkColumn(*b), popup::MoreBelow(*b) ? "\x19" : " ", arrows);
    const int key = con::Inkey(0.0, con::INKEY_ALL);
    // A single pass ends after this key, with the marks unless it was Esc.
    if (single) {
      done = true;
      chosen = key != con::K_ESC;
    }
    // Keys of the letters (up to the last Polish one) keep the search text.
    if (key != con::K_BS && !(key >= 32 && key <= 228) && key != con::K_MOUSEMOVE) typed.clear();
    if (key == popup::PrimaryClick() || key == popup::DoubleClick()) {
      popup::ClickOnBrowse(*b, con::MRow(), con::MCol());
      continue;
    }
    switch (key) {
      case con::K_MWBACKWARD: b->Down(); continue;
      case con::K_MWFORWARD: b->Up(); continue;
      case con::K_ESC: done = true; continue;
      case con::K_ENTER:
        chosen = done = true;
        continue;
      case con::K_SPACE: {
        if (area->Eof()) continue;
        const uint32_t r = area->RecNo();
        if (TheMarks().Has(r)) TheMarks().Remove(r);
        else if (!TheMarks().Add(r)) LimitMessage();
        b->RefreshCurrent();
        continue;
      }
      case '+':
        MarkAll(scoped ? prefix : std::string(), key_block);
        b->RefreshAll();
        continue;
      case '-':
        TheMarks().Clear();
        b->RefreshAll();
        continue;
      default: break;
    }
    if (con::ApplyBrowseKey(*b, key)) continue;
    if (key == con::K_BS) {
      if (single) {
        chosen = done = true;
        continue;
      }
      if (typed.empty()) continue;
      typed.pop_back();
      if (!typed.empty() || scoped) popup::LookFor(*b, prefix + typed, key_block);
      continue;
    }
    if (key >= 33 && key <= 228 && !single) popup::TypeAhead(*b, typed, key, upper, prefix, key_block);
  }
  if (!chosen) TheMarks().Clear();
  popup::BrowseEpilog();
  return TheMarks().AsValue();
}

Value MyListChoose(Args& a) {
  // {prefix, start key, search column, order, scope}
  std::vector<Value> seek = {Value(""), Value(""), Value(2)};
  int order = -1;
  if (a[5].IsArray()) {
    const Value& s = a[5];
    seek[0] = Item(s, 1)->IsNil() ? Value("") : *Item(s, 1);
    seek[1] = Item(s, 2)->IsNil() ? Value("") : *Item(s, 2);
    seek[2] = Value((Item(s, 3)->IsNumber() ? IntOr(*Item(s, 3), 1) : 1) + 1);
    const Value& scope = *Item(s, 5);
    if (scope.IsText() || scope.IsBlock()) seek.push_back(scope);
    if (Item(s, 4)->IsNumber()) order = IntOr(*Item(s, 4), 0);
  }
  std::vector<Value> texts = {Value(""), Value(""), Value("")};
  if (a[6].IsText()) texts[0] = a[6];
  for (size_t i = 1; a[6].IsArray() && i <= 3; ++i)
    if (Item(a[6], i)->IsText()) texts[i - 1] = *Item(a[6], i);
  if (Trim(texts[2].AsText()).empty())
    texts[2] = Value(xb::Cp852("Spacja zaznacz/ odwołaj;+      zaznacz wszystko;-      odwołaj wszystko;"
                               "Enter  zatwierdź  wybór;Esc    przerwij   wybór"));
  xb::WorkArea* area = Area();
  const int former_order = area ? area->ControllingOrder() : 0;
  if (area && order >= 0 && order <= area->OrderCount()) area->SetControllingOrder(order);
  const std::string colour = con::ColourString(con::Colours());
  if (RoleIsText("C_K")) con::SetColour(RoleColour("C_K", colour));
  xb::ArgList args{a[0], a[1], a[2], a[3], a[4], Value::FromItems(std::move(seek)),
                   Value::FromItems(std::move(texts)), a[7].IsNumber() ? a[7] : Value(0),
                   a[8].IsLogical() ? a[8] : Value(true), a[9]};
  Args view = args.View();
  Value marks = ChoseBrowse(view);
  if (area && xb::WorkAreas::Get().CurrentArea() == area) area->SetControllingOrder(former_order);
  con::SetColour(colour);
  TheMarks().Clear();
  return marks;
}

// MYLISTBOX(get, top, left, bottom, right, columns, spec, list): the field
// takes its value from the record chosen in the pop-up browser.
Value MyListBox(Args& a) {
  con::Get* g = con::AsGet(a[0]);
  xb::WorkArea* area = Area();
  if (!g || !area) return Value();
  const Value& spec = a[6];
  std::vector<Value> seek = {*Item(spec, 1), Value(Trim(TextOf(g->VarGet()))), *Item(spec, 3)};
  if (Item(spec, 7)->IsText() || Item(spec, 7)->IsBlock()) seek.push_back(*Item(spec, 7));
  Value top = a[1], left = a[2], bottom = a[3], right = a[4];
  if (!top.IsNumber() || !left.IsNumber() || !bottom.IsNumber() || !right.IsNumber()) {
    const int rows = a[7].IsArray() ? static_cast<int>(a[7].Len()) : static_cast<int>(area->LastRec());
    int width = 0;
    popup::Rect r = popup::UstWsp(a[5], rows, &width, nullptr, 0);
    top = Value(r.top), left = Value(r.left), bottom = Value(r.bottom), right = Value(r.right);
  }
  if (spec.Len() >= 5) {
    int order = Item(spec, 5)->IsNumber() ? IntOr(*Item(spec, 5), 1) : 1;
    if (order >= 0 && order <= area->OrderCount()) area->SetControllingOrder(order);
  }
  const double chosen = xb::CallFunction("VEXABROWSE", {top, left, bottom, right, a[5], Value::FromItems(std::move(seek))})
                            .AsNumber();
  if (chosen > 0) {
    const Value& block = Item(spec, 6)->IsBlock() ? *Item(spec, 6) : *Item(spec, 5);
    if (block.IsBlock()) {
      g->VarPut(xb::EvalBlock(block));
      g->Display();
    }
  }
  return Value();
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"MYLISTCHOOSE", MyListChoose},
        {"CHOSEBROWSE", ChoseBrowse},
        {"SETCHECK",
         [](Args& a) {
           Marks& m = TheMarks();
           m.Clear();
           for (size_t i = 1; a[0].IsArray() && i <= a[0].Len(); ++i)
             if (a[0].At(i)->IsNumber() && a[0].At(i)->AsNumber() > 0)
               m.Add(static_cast<uint32_t>(a[0].At(i)->AsNumber()));
           return m.AsValue();
         }},
        {"CO_RYS", [](Args&) { return Value(CoRys()); }},
        {"MYLISTBOX", MyListBox},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
