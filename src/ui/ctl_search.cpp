// Field functions over the current table: the VALID checks NKONTRW (not
// empty), NKONTRD (not yet in the table), NKONTRR (in the table), and the
// record lookups MYDBSEARCH (a VALID of search forms) and MYDBDEFAULT (a
// value picker), both through the record picker MYDBLIST called by name.
#include "console/input.h"
#include "console/keys.h"
#include "ui/bget.h"
#include "ui/read.h"
#include "ui/text_util.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
using xb::con::Get;

// The refusal of a VALID: a tone, then the message in a dialog.
bool Refuse(const std::string& cp852) {
  xb::con::Tone(100, 1);
  if (xb::FindFunction("MYALERT")) xb::CallFunction("MYALERT", {Value(cp852)});
  return false;
}

Value FieldValueFor(Get& g, const Value& transform) {
  Value v = g.VarGet();
  return transform.IsBlock() ? xb::EvalBlock(transform, {v}) : v;
}

bool Same(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.IsText()) return a.AsText() == b.AsText();
  return a.ExactlyEquals(b);
}

// Keeps the current work area's order and record; Keep() lets the record
// found stay current.
class AreaGuard {
 public:
  explicit AreaGuard(xb::WorkArea* a) : area_(a), order_(a->ControllingOrder()), recno_(a->RecNo()) {}
  ~AreaGuard() {
    if (area_->ControllingOrder() != order_) area_->SetControllingOrder(order_);
    if (!keep_) area_->GoTo(recno_);
  }
  void Keep() { keep_ = true; }
  uint32_t start() const { return recno_; }

 private:
  xb::WorkArea* area_;
  int order_;
  uint32_t recno_;
  bool keep_ = false;
};

// Finds a record whose key is value: a seek in order n, or a scan from the
// top for a record whose key block answers value (skipping `skip_recno`).
bool FindRecord(xb::WorkArea* area, const Value& how, const Value& value, uint32_t skip_recno) {
  if (how.IsNumber()) {
    int n = static_cast<int>(how.AsNumber());
    if (n > 0 && area->OrderAt(n)) area->SetControllingOrder(n);
    if (!area->Controlling()) return false;
    if (!area->Seek(value, false)) return false;
    while (!area->Eof() && area->RecNo() == skip_recno) {
      area->Skip(1);
      if (area->Eof() || !area->Controlling()->Matches(value, area->Controlling()->KeyOfCurrent())) return false;
    }
    return !area->Eof();
  }
  if (!how.IsBlock()) return false;
  for (area->GoTop(); !area->Eof(); area->Skip(1))
    if (area->RecNo() != skip_recno && Same(xb::EvalBlock(how), value)) return true;
  return false;
}

Value NKontrW(Args& a) {
  Get* g = xb::con::AsGet(a[0]);
  if (!g) return Value(true);
  if (!util::IsEmptyValue(FieldValueFor(*g, a[1]))) return Value(true);
  static const std::string bad = xb::Cp852("Wprowadzono błędne/niepełne dane!");
  static const std::string fill = xb::Cp852("Pole musi być wypełnione!");
  return Value(Refuse(a[2].IsText() ? a[2].AsText() : a[1].IsBlock() ? bad : fill));
}

Value NKontrD(Args& a) {
  Get* g = xb::con::AsGet(a[0]);
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  if (!g || !area) return Value(true);
  bool append = a[1].AsLogical();
  Value v = FieldValueFor(*g, a[3]);
  AreaGuard guard(area);
  // In edit mode the record being edited may hold the value itself.
  bool dup = FindRecord(area, a[2], v, append ? 0 : guard.start());
  if (!dup) return Value(true);
  static const std::string msg = xb::Cp852("Powtórzenie wartości pola!");
  return Value(Refuse(msg));
}

Value NKontrR(Args& a) {
  Get* g = xb::con::AsGet(a[0]);
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  if (!g || !area) return Value(true);
  Value v = FieldValueFor(*g, a[2]);
  AreaGuard guard(area);
  if (FindRecord(area, a[1], v, 0)) {
    guard.Keep();
    return Value(true);
  }
  std::string shown = v.IsText() ? Trim(v.AsText()) : xb::CallFunction("ALLTRIM", {xb::CallFunction("TRANSFORM", {v, Value("")})}).AsText();
  return Value(Refuse("Brak " + shown));
}

// The key of a lookup: xKey's result for a block, else xKey (a text)
// followed by the field's value trimmed.
Value LookupKey(Get& g, const Value& key) {
  if (key.IsBlock()) return xb::EvalBlock(key);
  std::string k = key.IsText() ? key.AsText() : std::string();
  Value v = g.VarGet();
  if (!util::IsEmptyValue(v) && v.IsText()) k += Trim(v.AsText());
  return Value(k);
}

std::string BufferText(Get& g) { return Trim(g.has_focus() ? g.buffer() : g.VarGet().AsText()); }

// MYDBLIST(bLine, cHeader, nOrder, xKey, cTitle, bSum, bFooter, nSearchLen,
// nSearchCol, bSearchKey, lAlwaysList, xExtra) over args[from..].
int RunList(Args& a, size_t from, const Value& key, const Value& title, const Value& extra) {
  if (!xb::FindFunction("MYDBLIST")) return 0;
  xb::ArgList list;
  list.Add(a[from]);
  list.Add(a[from + 1]);
  list.Add(a[from + 2]);
  list.Add(key);
  list.Add(title);
  for (size_t i = from + 5; i <= from + 10; ++i) list.Add(a[i]);
  list.Add(extra);
  xb::Args view = list.View();
  return static_cast<int>(xb::CallFunction("MYDBLIST", view).AsNumber());
}

// MYDBSEARCH(oField, bLine, cHeader, nOrder, xKey, cTitle, bSum, bFooter,
// nSearchLen, nSearchCol, bSearchKey, lAlwaysList)
Value MyDbSearch(Args& a) {
  Get* g = xb::con::AsGet(a[0]);
  if (!g || g->exit_state() != xb::con::GE_ENTER) return Value(true);
  g->set_exit_state(xb::con::GE_NOEXIT);
  Value key = LookupKey(*g, a[4]);
  std::string prompt = Trim(CargoOf(*g, kCargoPrompt).AsText());
  static const std::string result_for = xb::Cp852("Rezultat wyszukiwania dla ");
  Value title = !prompt.empty() ? Value(result_for + prompt + " " + BufferText(*g)) : a[5];
  int r = RunList(a, 1, key, title, Value());
  if (r == 1 || r == 2) {
    g->set_exit_state(xb::con::GE_ESCAPE);
  } else if (r == 3) {
    static const std::string none = xb::Cp852("Brak danych dla podanego zakresu ");
    if (xb::FindFunction("MYALERT")) xb::CallFunction("MYALERT", {Value(none + prompt + " " + BufferText(*g))});
  }
  return Value(true);
}

// MYDBDEFAULT(oField, bValue, bLine, cHeader, nOrder, xKey, cTitle, bSum,
// bFooter, nSearchLen, nSearchCol, bSearchKey, lAlwaysList, xExtra)
Value MyDbDefault(Args& a) {
  Get* g = xb::con::AsGet(a[0]);
  if (!g) return Value(false);
  g->Assign();
  Value key = LookupKey(*g, a[5]);
  std::string prompt = Trim(CargoOf(*g, kCargoPrompt).AsText());
  static const std::string hint_for = xb::Cp852("Podpowiedź dla ");
  Value title = !prompt.empty() ? Value(hint_for + prompt + " " + BufferText(*g)) : a[6];
  int r = RunList(a, 2, key, title, a[13]);
  if (r == 1 || r == 2) {
    if (a[1].IsBlock()) g->VarPut(xb::EvalBlock(a[1]));
    g->Reset();
    return Value(true);
  }
  if (r == 3) xb::con::Tone(100, 1);
  return Value(false);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"NKONTRW", NKontrW},
        {"NKONTRD", NKontrD},
        {"NKONTRR", NKontrR},
        {"MYDBSEARCH", MyDbSearch},
        {"MYDBDEFAULT", MyDbDefault},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
