// Pieces of the combo box (a typed code followed by "»" and its
// description): the lookups of a code in a table or an array of rows, the
// key applied to the code part alone, and the not-in-list message.
#include <algorithm>

#include "console/input.h"
#include "console/keys.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/read.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
using xb::con::Get;

const std::string& Guillemet() {
  static const std::string s = xb::Cp852("»");
  return s;
}

}  // namespace

// CBDBSEEK(cKey, nOrder, bKey): a seek in the order, or without one a scan
// from the top for a record whose trimmed key equals cKey.
bool CbDbSeek(const std::string& key, const Value& order, const Value& key_block) {
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  if (!area) return false;
  int n = order.IsNumber() ? static_cast<int>(order.AsNumber()) : 0;
  if (n > 0 && area->OrderAt(n)) {
    area->SetControllingOrder(n);
    return area->Seek(Value(key), false);
  }
  for (area->GoTop(); !area->Eof(); area->Skip(1)) {
    Value k = key_block.IsBlock() ? xb::EvalBlock(key_block) : Value();
    if (k.IsText() && Trim(k.AsText()) == key) return true;
  }
  return false;
}

// CBARSEEK(cKey, aRows, nCol): the first row whose column nCol begins with
// cKey; 0 when none.
int CbArSeek(const std::string& key, const Value& rows, int col) {
  const xb::Array* a = rows.AsArray();
  if (!a) return 0;
  for (size_t i = 0; i < a->items.size(); ++i) {
    const Value* cell = a->items[i].At(static_cast<size_t>(std::max(col, 1)));
    if (cell && cell->IsText() && cell->AsText().compare(0, key.size(), key) == 0)
      return static_cast<int>(i) + 1;
  }
  return 0;
}

// CBDBAPPLYKEY(oField, nKey): the key applied to the code part of the
// buffer; what stands from the "»" on is kept as it was.
void CbApplyKey(Get& g, int key) {
  size_t mark = g.has_focus() ? g.buffer().find(Guillemet()) : std::string::npos;
  if (mark == std::string::npos) {
    GetApplyKey(g, key);
    return;
  }
  std::string tail = g.buffer().substr(mark);
  int limit = static_cast<int>(mark);  // last position of the code part
  if (key >= 32 && key <= 255 && g.pos() > limit) {
    xb::con::Tone(100, 1);
    return;
  }
  GetApplyKey(g, key);
  if (!g.has_focus()) return;
  std::string code = g.buffer().substr(0, mark);
  size_t stray = code.find(Guillemet());
  if (stray != std::string::npos) code.resize(stray);
  code.resize(mark, ' ');
  g.SetBuffer(code + tail);
  if (g.pos() > limit) g.SetPos(limit);
  g.Display();
}

namespace {

Value NotInList(Args&) {
  static const std::string msg = xb::Cp852("Wartość spoza listy");
  xb::con::Tone(100, 1);
  if (xb::FindFunction("MYALERT")) xb::CallFunction("MYALERT", {Value(msg)});
  return Value(false);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"CBDBSEEK", [](Args& a) { return Value(CbDbSeek(Trim(a[0].AsText()), a[1], a[2])); }},
        {"CBARSEEK",
         [](Args& a) {
           return Value(CbArSeek(a[0].AsText(), a[1], a[2].IsNumber() ? static_cast<int>(a[2].AsNumber()) : 1));
         }},
        {"CBDBAPPLYKEY",
         [](Args& a) {
           if (Get* g = xb::con::AsGet(a[0])) CbApplyKey(*g, static_cast<int>(a[1].AsNumber()));
           return Value();
         }},
        {"NOTINLIST", NotInList},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
