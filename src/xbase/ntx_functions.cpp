// The index functions by name: opening NTX files on a work area, creating
// them (INDEX ON with the conditions of ORDCONDSET), choosing the
// controlling order, and what the orders report (ORDKEY, ORDFOR, ...).
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/ntx_order.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

WorkAreas& Areas() { return WorkAreas::Get(); }

WorkArea* Need(const char* operation) {
  WorkArea* w = Areas().CurrentArea();
  if (!w) RaiseStatus(Status::Error(EG_NOTABLE, "Workarea not in use"), operation, true);
  return w;
}

// The records of an area as an index build reads them; the area is
// selected while the build runs.
class AreaTable : public IndexTable {
 public:
  explicit AreaTable(WorkArea* area) : area_(area) {}
  uint32_t RecordCount() override { return area_->LastRec(); }
  bool Load(uint32_t recno) override { return area_->LoadForScan(recno); }
  size_t RecordLength() override { return area_->table().record_length(); }
  Status ReadRecords(uint32_t first, uint32_t max, char* out, uint32_t* got) override {
    return area_->table().ReadRecords(first, max, out, got);
  }
  int Enter() override { return Areas().Select(area_->Number()); }
  void Leave(int previous) override { Areas().Select(previous); }

 private:
  WorkArea* area_;  // owns the order that owns this
};

// Keys made of the area's fields read straight from the record, the hot
// path of the common indexes: the key text is parts joined by "+", each one
// of NAME (a C field, with or without FIELD->), UPPER(NAME) or DTOS(NAME) (a
// D field). A date whose stored bytes are not plainly a valid date is left
// to the compiled expression, which reads it as a field read does.
int FieldOfText(WorkArea* area, std::string t, char type, size_t* offset) {
  if (t.rfind("FIELD->", 0) == 0) t.erase(0, 7);
  int index = area->FieldIndex(t);
  if (index < 0 || area->Field(index).type != type) return -1;
  *offset = 1;
  for (int i = 0; i < index; ++i) *offset += static_cast<size_t>(area->Field(i).len);
  return index;
}

std::shared_ptr<const RecordKey> RecordKeyOf(WorkArea* area, std::string_view text) {
  std::string t;
  for (char c : Upper(text))
    if (c != ' ') t += c;
  std::vector<RecordKeyPart> parts;
  size_t at = 0;
  while (at <= t.size()) {
    size_t plus = t.find('+', at);
    std::string p = t.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
    RecordKeyPart k;
    auto inner = [&](const char* fn) {
      size_t n = std::strlen(fn);
      if (p.size() > n + 1 && p.compare(0, n, fn) == 0 && p[n] == '(' && p.back() == ')') {
        p = p.substr(n + 1, p.size() - n - 2);
        return true;
      }
      return false;
    };
    char type = 'C';
    if (inner("UPPER")) k.kind = RecordKeyPart::kUpper;
    else if (inner("DTOS")) k.kind = RecordKeyPart::kDtos, type = 'D';
    int index = FieldOfText(area, p, type, &k.offset);
    if (index < 0) return nullptr;
    k.len = static_cast<size_t>(area->Field(index).len);
    parts.push_back(k);
    if (plus == std::string::npos) break;
    at = plus + 1;
  }
  if (parts.empty() || (parts.size() == 1 && parts[0].kind == RecordKeyPart::kDtos)) return nullptr;
  return std::make_shared<const RecordKey>(std::move(parts));
}

// A FOR condition that is one logical field (AKT, FIELD->AKT).
std::function<bool(const char*)> RecordFor(WorkArea* area, std::string_view text) {
  std::string t;
  for (char c : Upper(text))
    if (c != ' ') t += c;
  size_t offset = 0;
  if (FieldOfText(area, t, 'L', &offset) < 0) return nullptr;
  return [offset](const char* record) {
    char c = record[offset];
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
  };
}

// Compiles the key and FOR texts of an order; a compile error is raised.
bool MakeFunctions(WorkArea* area, const std::string& key, const std::string& for_text, KeyFunctions* f,
                   const char* operation) {
  CompileResult k = Compile(key);
  if (!k) {
    Raise(k.error);
    return false;
  }
  ExpressionRef e = k.expr;
  f->key = [e] { return e->Eval(); };
  if (auto fast = RecordKeyOf(area, key)) {
    f->record_key = fast;
    f->key = [area, fast, slow = std::move(f->key)]() -> Value {
      std::string bytes(fast->size(), ' ');
      if (!fast->Write(area->table().record(), bytes.data())) return slow();
      return Value(std::move(bytes));
    };
  }
  if (!for_text.empty()) {
    if ((f->record_for = RecordFor(area, for_text))) {
      f->for_cond = [area, is = f->record_for] { return is(area->table().record()); };
      return true;
    }
    CompileResult c = Compile(for_text);
    if (!c) {
      Raise(c.error);
      return false;
    }
    ExpressionRef e = c.expr;
    f->for_cond = [e] { return e->Eval().AsLogical(); };
  }
  return true;
}

bool HasExtension(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  size_t base_at = slash == std::string::npos ? 0 : slash + 1;
  return name.find('.', base_at) != std::string::npos;
}

// The file of an index name: as given (mapped, ".ntx" added), else beside the table.
// A name the system cannot look at (too long, a link that leads to itself, a
// directory that cannot be read) is answered as given: its open then fails
// and raises the open error, as for an index that is not there.
std::string IndexPath(WorkArea* area, std::string name, bool must_exist) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (!HasExtension(name)) name += ".ntx";
  std::optional<std::string> mapped = MapPath(name);
  std::string path = mapped ? *mapped : name;
  std::error_code ec;
  if (!must_exist || std::filesystem::exists(path, ec)) return path;
  if (name.find_first_of("/\\:") == std::string::npos) {
    std::filesystem::path dir = std::filesystem::path(area->Path()).parent_path();
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (Upper(it->path().filename().string()) == Upper(name)) return it->path().string();
    }
  }
  return path;
}

// Opens an index file on the current area and adds it to its orders.
bool AddIndex(WorkArea* area, const std::string& name, const char* operation) {
  std::string path = IndexPath(area, name, true);
  auto table = std::make_unique<AreaTable>(area);
  std::unique_ptr<NtxOrder> order;
  // The key expression is read from the header once the file is open.
  Status s = NtxOrder::Open(path, area->Shared(), area->ReadOnly(), KeyFunctions{}, table.get(), &order);
  if (!s.ok()) {
    RaiseStatus(s, operation, true);
    return false;
  }
  KeyFunctions f;
  if (!MakeFunctions(area, order->KeyText(), order->ForText(), &f, operation)) return false;
  order->SetFunctions(std::move(f));
  order->AdoptTable(std::move(table));
  area->AddOrder(std::move(order));
  if (area->ControllingOrder() == 0) area->SetControllingOrder(1);
  return true;
}

// What ORDCONDSET asked for the next index created in this context.
struct PendingConditions {
  bool set = false;
  std::string for_text;
  Value while_block;
  Value eval_block;
  int interval = 0;
  uint32_t start = 0;
  uint32_t next = 0;
  bool rest = false;
  bool all = false;
  bool descending = false;
};
PendingConditions& Pending() { return ctx::Own<PendingConditions>(); }

// INDEX ON key TO file: builds the index and makes it the controlling
// order; `replace` closes the area's other indexes first (DBCREATEINDEX).
Value CreateIndex(const std::string& file, const std::string& key, bool unique, bool replace,
                  const char* operation) {
  WorkArea* area = Need(operation);
  PendingConditions cond = Pending();
  Pending() = PendingConditions{};
  if (!area) return Value();
  IndexSpec spec;
  spec.key_text = key;
  spec.for_text = cond.for_text;
  spec.unique = unique || GetSetting(_SET_UNIQUE).AsLogical();
  spec.descending = cond.descending;
  // WHILE and NEXT, like REST, start at the current record (as DBEVAL's scopes do); ALL at the top.
  if (!cond.all && (cond.rest || cond.next || cond.while_block.IsBlock())) spec.start = area->RecNo();
  if (cond.start) spec.start = cond.start;
  spec.next = cond.next;
  if (cond.while_block.IsBlock()) {
    Value b = cond.while_block;
    spec.while_cond = [b] { return EvalBlock(b).AsLogical(); };
  }
  if (cond.eval_block.IsBlock()) {
    Value b = cond.eval_block;
    spec.progress_every = cond.interval > 0 ? static_cast<uint32_t>(cond.interval) : 1;
    spec.progress = [b](uint32_t, uint32_t) {
      Value r = EvalBlock(b);
      return !r.IsLogical() || r.AsLogical();
    };
  }
  KeyFunctions f;
  if (!MakeFunctions(area, key, spec.for_text, &f, operation)) return Value();
  std::string path = IndexPath(area, file, false);
  if (replace) area->ClearOrders(operation);
  auto table = std::make_unique<AreaTable>(area);
  std::unique_ptr<NtxOrder> order;
  area->FlushRecord();
  Status s = NtxOrder::Create(path, spec, area->Shared(), std::move(f), table.get(), &order);
  if (!s.ok()) {
    RaiseStatus(s, operation, true);
    return Value();
  }
  order->AdoptTable(std::move(table));
  area->AddOrder(std::move(order));
  area->SetControllingOrder(area->OrderCount());
  area->GoTop();
  return Value();
}

// An order named by number (1-based) or by name; the controlling one for NIL.
int OrderArg(WorkArea* area, const Value& v) {
  if (!area) return 0;
  if (v.IsNumber()) {
    int n = static_cast<int>(v.AsNumber());
    return n >= 0 && n <= area->OrderCount() ? n : 0;
  }
  if (v.IsText()) {
    std::string name = Upper(v.AsText());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    for (int i = 1; i <= area->OrderCount(); ++i)
      if (area->OrderAt(i)->Name() == name) return i;
    return 0;
  }
  return area->ControllingOrder();
}

Value OrderText(Args& a, std::string (Order::*what)() const) {
  WorkArea* area = Areas().CurrentArea();
  Order* o = area ? area->OrderAt(OrderArg(area, a[0])) : nullptr;
  return Value(o ? (o->*what)() : std::string());
}

std::string BagName(const Order& o) {
  std::string p = o.FileName();
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

static FunctionRegistrar registrar({
    {"DBSETINDEX",
     [](Args& a) -> Value {
       if (WorkArea* w = Need("DBSETINDEX")) AddIndex(w, a[0].AsText(), "DBSETINDEX");
       return Value();
     }},
    {"ORDLISTADD",
     [](Args& a) -> Value {
       if (WorkArea* w = Need("ORDLISTADD")) AddIndex(w, a[0].AsText(), "ORDLISTADD");
       return Value();
     }},
    {"DBCLEARINDEX",
     [](Args&) -> Value {
       if (WorkArea* w = Areas().CurrentArea()) w->ClearOrders();
       return Value();
     }},
    {"ORDLISTCLEAR",
     [](Args&) -> Value {
       if (WorkArea* w = Areas().CurrentArea()) w->ClearOrders("ORDLISTCLEAR");
       return Value();
     }},
    {"ORDCONDSET",
     [](Args& a) -> Value {
       PendingConditions p;
       p.set = true;
       p.for_text = a[0].AsText();
       if (a[1].IsBlock() && p.for_text.empty()) p.for_text = a[1].AsBlock()->Text();
       p.while_block = a[3];
       p.eval_block = a[4];
       p.interval = static_cast<int>(a[5].AsNumber());
       p.start = a[6].IsNumber() ? static_cast<uint32_t>(a[6].AsNumber()) : 0;
       p.next = a[7].IsNumber() ? static_cast<uint32_t>(a[7].AsNumber()) : 0;
       if (a[8].IsNumber() && a[8].AsNumber() > 0) {  // one record
         p.start = static_cast<uint32_t>(a[8].AsNumber());
         p.next = 1;
       }
       p.rest = a[9].AsLogical();
       p.all = a[2].AsLogical();
       p.descending = a[10].AsLogical();
       Pending() = std::move(p);
       return Value(true);
     }},
    {"DBCREATEINDEX",
     [](Args& a) -> Value { return CreateIndex(a[0].AsText(), a[1].AsText(), a[3].AsLogical(), true, "DBCREATEINDEX"); }},
    {"ORDCREATE",
     [](Args& a) -> Value {
       std::string bag = a[0].AsText().empty() ? a[1].AsText() : a[0].AsText();
       return CreateIndex(bag, a[2].AsText(), a[4].AsLogical(), false, "ORDCREATE");
     }},
    {"DBSETORDER",
     [](Args& a) -> Value {
       if (WorkArea* w = Need("DBSETORDER")) {
         int n = static_cast<int>(a[0].AsNumber());
         if (n >= 0 && n <= w->OrderCount()) w->SetControllingOrder(n);
       }
       return Value();
     }},
    {"ORDSETFOCUS",
     [](Args& a) -> Value {
       WorkArea* w = Areas().CurrentArea();
       if (!w) return Value("");
       Order* prev = w->Controlling();
       std::string prev_name = prev ? prev->Name() : std::string();
       if (a.Count() > 0 && !a[0].IsNil()) w->SetControllingOrder(OrderArg(w, a[0]));
       return Value(prev_name);
     }},
    {"ORDKEY", [](Args& a) -> Value { return OrderText(a, &Order::KeyText); }},
    {"ORDFOR", [](Args& a) -> Value { return OrderText(a, &Order::ForText); }},
    {"ORDNAME", [](Args& a) -> Value { return OrderText(a, &Order::Name); }},
    {"ORDBAGNAME",
     [](Args& a) -> Value {
       WorkArea* w = Areas().CurrentArea();
       Order* o = w ? w->OrderAt(OrderArg(w, a[0])) : nullptr;
       return Value(o ? BagName(*o) : std::string());
     }},
    {"ORDNUMBER",
     [](Args& a) -> Value {
       WorkArea* w = Areas().CurrentArea();
       return Value(w && a[0].IsText() ? OrderArg(w, a[0]) : (w ? w->ControllingOrder() : 0));
     }},
    {"ORDCOUNT", [](Args&) -> Value { WorkArea* w = Areas().CurrentArea(); return Value(w ? w->OrderCount() : 0); }},
    {"ORDISUNIQUE",
     [](Args& a) -> Value {
       WorkArea* w = Areas().CurrentArea();
       Order* o = w ? w->OrderAt(OrderArg(w, a[0])) : nullptr;
       return Value(o && o->Unique());
     }},
    {"ORDDESCEND",
     [](Args& a) -> Value {
       WorkArea* w = Areas().CurrentArea();
       Order* o = w ? w->OrderAt(OrderArg(w, a[0])) : nullptr;
       return Value(o && o->Descending());
     }},
    {"ORDSCOPE",
     [](Args& a) -> Value {
       WorkArea* w = Areas().CurrentArea();
       Order* o = w ? w->Controlling() : nullptr;
       if (!o) return Value();
       int which = static_cast<int>(a[0].AsNumber());
       Value prev = o->Scope(which);
       if (a.Count() > 1) o->SetScope(which, a[1]);
       return prev;
     }},
    {"DBREINDEX",
     [](Args&) -> Value {
       if (WorkArea* w = Need("DBREINDEX")) {
         w->FlushRecord();
         for (int i = 1; i <= w->OrderCount(); ++i) {
           Status s = w->OrderAt(i)->Rebuild();
           if (!s.ok()) RaiseStatus(s, "DBREINDEX", true);
         }
         w->GoTop();
       }
       return Value();
     }},
    {"ORDLISTREBUILD", [](Args&) -> Value { return CallFunction("DBREINDEX"); }},
});

}  // namespace
}  // namespace xb
