// Drop-down lists over a table: the records whose key (in an order) begins
// with a prefix. DDDBDISPLAY makes the caption, DDDBEDIT shows the records
// in a small window with the runtime's browse, DDSKIP is its skip block.
#include <algorithm>

#include "console/browse.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
using xb::con::Get;

constexpr int kMostShown = 9;  // records a table drop-down list shows at most

xb::WorkArea* Area() { return xb::WorkAreas::Get().CurrentArea(); }

bool BeginsWith(const Value& key, const std::string& prefix) {
  return key.IsText() && key.AsText().compare(0, prefix.size(), prefix) == 0;
}

// The controlling order's key of the current record, as a block.
Value OrderKeyBlock(xb::WorkArea* area) {
  xb::ExpressionRef expr;
  if (xb::Order* o = area->Controlling()) expr = xb::Compile(o->KeyText()).expr;
  return Value(xb::MakeNativeBlock([expr](Args&) { return expr ? expr->Eval() : Value(); }));
}

void SetOrder(xb::WorkArea* area, const Value& n) {
  if (n.IsNumber()) {
    int i = static_cast<int>(n.AsNumber());
    if (i >= 0 && i <= area->OrderCount()) area->SetControllingOrder(i);
  }
}

std::string Text(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }

}  // namespace

// DDSKIP(n, bKey, cPrefix): moves up to |n| records while the key begins
// with the prefix; answers the signed number of records moved.
long DdSkip(long n, const Value& key, const std::string& prefix) {
  xb::WorkArea* area = Area();
  if (!area) return 0;
  long moved = 0;
  while (moved < n) {
    area->Skip(1);
    if (area->Eof() || !BeginsWith(xb::EvalBlock(key), prefix)) {
      area->Skip(-1);
      break;
    }
    ++moved;
  }
  while (moved > n) {
    area->Skip(-1);
    if (area->Bof()) break;
    if (!BeginsWith(xb::EvalBlock(key), prefix)) {
      area->Skip(1);
      break;
    }
    --moved;
  }
  return moved;
}

std::string DddbDisplay(const Value& var, const Value& key_field, const Value& shown, const Value& order,
                        const Value& prefix_order, const std::string& prefix) {
  xb::WorkArea* area = Area();
  if (!area) return "[]v";
  Value v = xb::EvalBlock(var);
  SetOrder(area, order);
  if (!area->Seek(Value(prefix + Text(v)), false)) {
    SetOrder(area, prefix_order);
    Value key = OrderKeyBlock(area);
    if (area->Seek(Value(prefix), false) && BeginsWith(xb::EvalBlock(key), prefix)) {
      xb::EvalBlock(var, {xb::EvalBlock(key_field)});
    } else {
      xb::EvalBlock(var, {Value(std::string(Text(v).size(), ' '))});
      area->GoBottom();
      area->Skip(1);
    }
  }
  return "[" + Text(xb::EvalBlock(shown)) + "]v";
}

void DddbEdit(Get& g, const Value& var, const Value& key_field, const Value& shown, const Value& order,
              const Value& prefix_order, const std::string& prefix) {
  xb::WorkArea* area = Area();
  if (!area) return;
  SetOrder(area, prefix_order);
  Value prefix_key = OrderKeyBlock(area);
  int count = 0;
  if (area->Seek(Value(prefix), false) && BeginsWith(xb::EvalBlock(prefix_key), prefix))
    count = 1 + static_cast<int>(DdSkip(kMostShown - 1, prefix_key, prefix));
  if (count == 0) {
    xb::con::Tone(100, 1);
    return;
  }
  SetOrder(area, order);
  if (!area->Seek(Value(prefix + Text(xb::EvalBlock(var))), false)) {
    xb::con::Tone(100, 1);
    return;
  }
  Value key = OrderKeyBlock(area);
  int width = static_cast<int>(Text(xb::EvalBlock(shown)).size());
  int row = g.row() + 1;
  if (g.row() + count + 2 > xb::con::MaxRow()) row = g.row() - count - 2;
  DdarProlog(row, g.col(), count + 2, width + 3, Value());
  auto b = std::make_shared<xb::con::TBrowse>(1, 1, count, width + 1);
  b->AddColumn(std::make_shared<xb::con::TBColumn>("", shown));
  b->skip_block = Value(xb::MakeNativeBlock([key, prefix](Args& a) {
    return Value(static_cast<double>(DdSkip(static_cast<long>(a[0].AsNumber()), key, prefix)));
  }));
  b->go_top_block = Value(xb::MakeNativeBlock([prefix](Args&) {
    Area()->Seek(Value(prefix), false);
    return Value();
  }));
  b->go_bottom_block = Value(xb::MakeNativeBlock([prefix](Args&) {
    Area()->Seek(Value(prefix), false, true);
    return Value();
  }));
  // The current value's record in the middle of the window: the browse
  // starts a few records above it and steps down onto it.
  long above = -DdSkip(-(count - 1) / 2, key, prefix);
  b->Stabilize();
  for (long i = 0; i < above; ++i) b->Down();
  b->Stabilize();
  bool chosen = false;
  for (bool done = false; !done;) {
    int k = xb::con::Inkey(0.0);
    switch (k) {
      case xb::con::K_UP: b->Up(); break;
      case xb::con::K_DOWN: b->Down(); break;
      case xb::con::K_PGUP: b->PageUp(); break;
      case xb::con::K_PGDN: b->PageDown(); break;
      case xb::con::K_HOME: b->GoTop(); break;
      case xb::con::K_END: b->GoBottom(); break;
      case xb::con::K_ENTER: chosen = done = true; break;
      case xb::con::K_ESC: done = true; break;
      default: break;
    }
    if (!done) b->Stabilize();
  }
  if (chosen) xb::EvalBlock(var, {xb::EvalBlock(key_field)});
  DdarEpilog();
  SetCargo(g, kCargoCtlValue, xb::EvalBlock(var));
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"DDSKIP",
         [](Args& a) { return Value(static_cast<double>(DdSkip(static_cast<long>(a[0].AsNumber()), a[1], Text(a[2])))); }},
        {"DDDBDISPLAY", [](Args& a) { return Value(DddbDisplay(a[0], a[1], a[2], a[3], a[4], Text(a[5]))); }},
        {"DDDBEDIT",
         [](Args& a) {
           if (Get* g = xb::con::AsGet(a[0])) DddbEdit(*g, a[1], a[2], a[3], a[4], a[5], Text(a[6]));
           return Value();
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
