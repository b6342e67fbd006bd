// The combo box (a typed code followed by "»" and its description): the
// lookups of a code in a table or an array of rows, the key applied to the
// code part alone, the not-in-list message, and the display functions and
// actions that offer the rows in the pop-up browsers.
#include <algorithm>
#include <functional>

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

// --- The combo box's display and actions -----------------------------------
//
// A combo box shows code + "»" + description; the caller's value block calls
// the display function and its action the edit function:
//   CBDBDISPLAY(cName, bVar, bCode, bDesc, nOrder, cPrefix, lKnown)
//   CBDBEDIT(oField, bVar, bCode, bDesc, nOrder, cPrefix, lKnown, bNotInList, aColumns)
//   CBARDISPLAY(cName, bVar, aRows, nCodeCol, nDescCol, lKnown)
//   CBAREDIT(oField, bVar, aRows, nCodeCol, nDescCol, lKnown, bNotInList, aColumns)
// The typed code is kept in the field's slot 10.

namespace {

// The field of the current READ of that name.
Get* FieldNamed(const std::string& name) {
  for (int i = 1; i <= FieldCount(); ++i)
    if (Get* g = FieldAt(i); g && Upper(g->name()) == Upper(name)) return g;
  return nullptr;
}

// The code part of the field: the buffer up to "»" while it has the focus,
// else the kept code.
std::string CodeOf(Get& g) {
  if (g.has_focus()) {
    size_t mark = g.buffer().find(Guillemet());
    return Trim(g.buffer().substr(0, mark));
  }
  return Trim(TextOf(CargoOf(g, kCargoCtlValue)));
}

// The code padded to the width of the base picture (slot 11) when there is one.
std::string Padded(Get* g, std::string code) {
  Value base = g ? CargoOf(*g, kCargoBasePicture) : Value();
  if (base.IsText() && code.size() < base.AsText().size()) code.resize(base.AsText().size(), ' ');
  return code;
}

struct Lookup {
  bool found = false;
  Value value;
  std::string desc;
};

// The code and description of row n of an array of rows.
Lookup FromRow(const Value& rows, int n, int code_col, int desc_col) {
  Lookup l;
  const Value& row = *rows.At(static_cast<size_t>(n));
  l.found = true;
  l.value = row.At(static_cast<size_t>(code_col)) ? *row.At(static_cast<size_t>(code_col)) : Value();
  const Value* d = row.At(static_cast<size_t>(std::max(desc_col, 1)));
  l.desc = d ? TextOf(*d) : std::string();
  return l;
}

Lookup FindInArray(const std::string& code, const Value& rows, int code_col, int desc_col) {
  if (code.empty()) return {};
  int n = CbArSeek(code, rows, code_col);
  if (n == 0) return {};
  return FromRow(rows, n, code_col, desc_col);
}

Lookup FindInTable(const std::string& code, const Value& code_block, const Value& desc_block, const Value& order,
                   const std::string& prefix) {
  Lookup l;
  if (code.empty() || !xb::WorkAreas::Get().CurrentArea()) return l;
  if (!CbDbSeek(prefix + code, order, code_block)) return l;
  l.found = true;
  l.value = code_block.IsBlock() ? xb::EvalBlock(code_block) : Value(code);
  l.desc = desc_block.IsBlock() ? TextOf(xb::EvalBlock(desc_block)) : std::string();
  return l;
}

// The picture of a combo with a base picture: the base, one "X" for the
// "»" and one for each character of the description. Setting it rebuilds a
// focused field's buffer through its caption, which comes back here with
// the same picture.
void FitPicture(Get& g, const std::string& desc) {
  Value base = CargoOf(g, kCargoBasePicture);
  if (!base.IsText()) return;
  std::string picture = base.AsText() + std::string(desc.size() + 1, 'X');
  if (picture != g.picture()) g.SetPicture(picture);
}

std::string Caption(Get* g, const Value& var, bool known, const std::function<Lookup(const std::string&)>& find) {
  std::string code = g && CargoOf(*g, kCargoCtlValue).IsText() ? CargoOf(*g, kCargoCtlValue).AsText()
                                                                 : TextOf(xb::EvalBlock(var));
  Lookup l = find(Trim(code));
  if (!l.found && known) code = std::string(code.size(), ' ');
  if (g) {
    SetCargo(*g, kCargoCtlValue, Value(code));
    FitPicture(*g, l.desc);
  }
  return Padded(g, code) + Guillemet() + l.desc;
}

void Store(Get& g, const Value& var, const Lookup& l) {
  xb::EvalBlock(var, {l.value});
  SetCargo(g, kCargoCtlValue, Value(TextOf(l.value)));
  FitPicture(g, l.desc);
  g.SetBuffer(Padded(&g, TextOf(l.value)) + Guillemet() + l.desc);
  g.Display();
}

// The action: leaving the field looks the typed code up; Tab (exit state
// 0) offers the rows in a browse.
bool ComboEdit(Get& g, const Value& var, bool known, const Value& not_in_list,
               const std::function<Lookup(const std::string&)>& find, const std::function<Lookup()>& browse) {
  const int state = g.exit_state();
  if (state >= 1 && state <= 6) {
    const std::string code = CodeOf(g);
    if (code.empty()) return true;
    Lookup l = find(code);
    if (l.found) {
      Store(g, var, l);
      return true;
    }
    if (known) {
      if (not_in_list.IsBlock()) xb::EvalBlock(not_in_list, {FieldValue(g)});
      else xb::CallFunction("NOTINLIST");
      return false;
    }
    SetCargo(g, kCargoCtlValue, Value(code));
    return true;
  }
  if (state == 0) {
    Lookup l = browse();
    if (l.found) Store(g, var, l);
  }
  return true;
}

}  // namespace

namespace {

Value CbArDisplay(Args& a) {
  const Value rows = a[2];
  const int code_col = IntOr(a[3], 1), desc_col = IntOr(a[4], 2);
  return Value(Caption(FieldNamed(TextOf(a[0])), a[1], a[5].AsLogical(),
                       [&](const std::string& c) { return FindInArray(c, rows, code_col, desc_col); }));
}

Value CbArEdit(Args& a) {
  Get* g = xb::con::AsGet(a[0]);
  if (!g) return Value(false);
  const Value rows = a[2], columns = a[7];
  const int code_col = IntOr(a[3], 1), desc_col = IntOr(a[4], 2);
  auto find = [&](const std::string& c) { return FindInArray(c, rows, code_col, desc_col); };
  auto browse = [&] {
    Value copy = rows;
    xb::ArgList args{Value(), Value(), Value(), Value(), columns,
                     Value::FromItems({Value(""), Value(CodeOf(*g)), Value(code_col)}), Value()};
    args.AddRef(&copy);
    Args view = args.View();
    int n = IntOr(xb::CallFunction("VEXAABROWSE", view), 0);
    if (n > 0 && n <= static_cast<int>(rows.Len())) return FromRow(rows, n, code_col, desc_col);
    return Lookup{};
  };
  return Value(ComboEdit(*g, a[1], a[5].AsLogical(), a[6], find, browse));
}

Value CbDbDisplay(Args& a) {
  const Value code = a[2], desc = a[3], order = a[4];
  const std::string prefix = TextOf(a[5]);
  return Value(Caption(FieldNamed(TextOf(a[0])), a[1], a[6].AsLogical(),
                       [&](const std::string& c) { return FindInTable(c, code, desc, order, prefix); }));
}

Value CbDbEdit(Args& a) {
  Get* g = xb::con::AsGet(a[0]);
  if (!g) return Value(false);
  const Value code = a[2], desc = a[3], order = a[4], columns = a[8];
  const std::string prefix = TextOf(a[5]);
  auto find = [&](const std::string& c) { return FindInTable(c, code, desc, order, prefix); };
  auto browse = [&] {
    Lookup l;
    xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
    if (!area) return l;
    if (order.IsNumber() && IntOr(order, 0) <= area->OrderCount()) area->SetControllingOrder(IntOr(order, 0));
    Value seek = Value::FromItems({Value(""), Value(prefix + CodeOf(*g)), Value(1)});
    if (!prefix.empty()) seek.AsArray()->items.push_back(Value(prefix));
    if (xb::CallFunction("VEXABROWSE", {Value(), Value(), Value(), Value(), columns, seek}).AsNumber() > 0) {
      l.found = true;
      l.value = code.IsBlock() ? xb::EvalBlock(code) : Value();
      l.desc = desc.IsBlock() ? TextOf(xb::EvalBlock(desc)) : std::string();
    }
    return l;
  };
  return Value(ComboEdit(*g, a[1], a[6].AsLogical(), a[7], find, browse));
}

const xb::FunctionRegistrar kComboRegistrar(
    {
        {"CBARDISPLAY", CbArDisplay},
        {"CBAREDIT", CbArEdit},
        {"CBDBDISPLAY", CbDbDisplay},
        {"CBDBEDIT", CbDbEdit},
    },
    /*system=*/true);

}  // namespace

}  // namespace qor
