// The table functions by name: work areas, fields, navigation, changes,
// locks, filters and relations, as stored texts and the system call them.
#include <algorithm>
#include <cmath>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

// Every function here reaches the open tables through this one shared WorkAreas registry, so
// selecting an area in one call changes what Cur() gives in the next.
WorkAreas& Areas() { return WorkAreas::Get(); }
// Null when nothing is open in the selected area; the read-only functions below test for this and
// answer with a neutral value (0, empty text, true for EOF and BOF) instead of raising.
WorkArea* Cur() { return Areas().CurrentArea(); }

// The current area for an action on it; with nothing open there the error
// is raised and, when the handler lets it go, the action does nothing.
WorkArea* Need(const char* operation) {
  WorkArea* w = Cur();
  // After the raise the pointer is still null, so each caller must test what Need returns before
  // using it; all callers here do.
  if (!w) RaiseStatus(Status::Error(EG_NOTABLE, "Workarea not in use"), operation, true);
  return w;
}

// The area an argument names: a number, an alias, or the current one for NIL.
int AreaOfArg(const Value& v) {
  // A number is truncated toward zero, so SELECT(2.9) gives area 2, with no range check here.
  if (v.IsNumber()) return static_cast<int>(v.AsNumber());
  // An alias is looked up as given; whatever AreaOfAlias returns for an unknown alias is passed
  // on, and DBSELECTAREA treats 0 from it as not found.
  if (v.IsText()) return Areas().AreaOfAlias(v.AsText());
  // Any other kind (NIL, logical, date) means the current area.
  return Areas().Current();
}

// The field number argument (1-based) as an index, -1 when out of range.
int FieldArg(WorkArea* a, const Value& v) {
  if (!a || !v.IsNumber()) return -1;
  // The number is truncated first: with 3 fields, 2.7 gives index 1, while 0 or 4 give -1.
  int n = static_cast<int>(v.AsNumber());
  return n >= 1 && n <= a->FieldCount() ? n - 1 : -1;
}

std::string WithDbfExtension(const std::string& name) {
  // The dot search starts after the last slash or backslash, so a dot in a directory does not
  // count: "data.v2/cust" becomes "data.v2/cust.dbf", while "cust.txt" is kept as it is.
  size_t slash = name.find_last_of("/\\");
  size_t base_at = slash == std::string::npos ? 0 : slash + 1;
  return name.find('.', base_at) == std::string::npos ? name + ".dbf" : name;
}

Value StructOf(WorkArea& a) {
  std::vector<Value> rows;
  for (int i = 0; i < a.FieldCount(); ++i) {
    const FieldInfo& f = a.Field(i);
    // Each row is {name, one-letter type, len, dec}, the same order DbCreate reads from positions
    // 1 to 4, so DBSTRUCT's result can be passed straight back to DBCREATE.
    rows.push_back(Value::FromItems({Value(f.name), Value(std::string(1, f.type)), Value(f.len), Value(f.dec)}));
  }
  return Value::FromItems(std::move(rows));
}

Value DbCreate(Args& a) {
  std::string name = WithDbfExtension(a[0].AsText());
  std::vector<FieldInfo> fields;
  // When the structure argument is not an array, fields stays empty and is handed on unchanged.
  if (Array* arr = a[1].AsArray()) {
    for (const Value& row : arr->items) {
      FieldInfo f;
      Value* n = row.At(1);
      Value* t = row.At(2);
      Value* l = row.At(3);
      Value* d = row.At(4);
      // Name and type must be text and the type non-empty; the first bad row stops the whole
      // create before anything is written, and false is returned.
      if (!n || !t || !n->IsText() || !t->IsText() || t->AsText().empty()) {
        RaiseStatus(Status::Error(EG_ARG, "Argument error: bad structure row", 0, name), "DBCREATE", true);
        return Value(false);
      }
      // Names are upper-cased, and only the first character of the type is kept, upper-cased, so
      // "numeric" becomes 'N'.
      f.name = Upper(n->AsText());
      f.type = static_cast<char>(UpperByte(static_cast<unsigned char>(t->AsText()[0])));
      // A missing length or decimals becomes 0, and a fractional one is truncated.
      f.len = l ? static_cast<int>(l->AsNumber()) : 0;
      f.dec = d ? static_cast<int>(d->AsNumber()) : 0;
      fields.push_back(std::move(f));
    }
  }
  // When MapPath gives no path, the failure is reported as a create error carrying the name.
  std::optional<std::string> path = MapPath(name);
  Status s = path ? DbfTable::Create(*path, std::move(fields)) : Status::Error(EG_CREATE, "Create error", 0, name);
  if (!s.ok()) {
    RaiseStatus(s, "DBCREATE", true);
    return Value(false);
  }
  // DBCREATE(file, struct, driver, lNew, alias): opens it when lNew is given.
  if (a[3].IsLogical()) return Value(Areas().Use(a[3].AsLogical(), name, a[4].AsText(), false, false));
  return Value(true);
}

Value DbUseArea(Args& a) {
  // An explicit logical lShared wins; otherwise sharing is the opposite of SET EXCLUSIVE.
  bool shared = a[4].IsLogical() ? a[4].AsLogical() : !SetExclusive();
  // The driver argument a[1] is not used; NIL is returned whatever Use reports.
  Areas().Use(a[0].AsLogical(), a[2].AsText(), a[3].AsText(), shared, a[5].AsLogical());
  return Value();
}

Value Relation(Args& a, bool text) {
  WorkArea* w = Cur();
  // The relation number is 1-based and defaults to 1; with no area or a number out of range, the
  // result is "" for DBRELATION and 0 for DBRSELECT.
  int n = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 1;
  if (!w || n < 1 || n > static_cast<int>(w->Relations().size())) return text ? Value("") : Value(0);
  const auto& r = w->Relations()[static_cast<size_t>(n - 1)];
  return text ? Value(r.text) : Value(r.child);
}

// The scope arguments of DBEVAL and __DBLOCATE from argument `at` on: bFor,
// bWhile, nNext, nRecord, lRest. A FOR or WHILE that is neither a block nor
// NIL raises the argument error; false then.
bool ScopeArgs(Args& a, size_t at, RecordScope* s, const char* operation) {
  // Only the FOR and WHILE positions are checked; NIL and blocks both pass.
  for (size_t i = at; i < at + 2; ++i) {
    if (!a[i].IsNil() && !a[i].IsBlock()) {
      RaiseStatus(Status::Error(EG_ARG, "Argument error"), operation);
      return false;
    }
  }
  s->for_cond = a[at];
  s->while_cond = a[at + 1];
  if (a[at + 2].IsNumber()) {
    double n = a[at + 2].AsNumber();
    // Below 1 gives 0, fractions are truncated (3.7 gives 3) and large counts are clamped to the
    // int32 maximum.
    s->next = n >= 1 ? static_cast<long>(std::min(n, 2147483647.0)) : 0;
  }
  // A record number below 1 leaves the scope's record untouched; larger values are clamped to the
  // uint32 maximum.
  if (a[at + 3].IsNumber() && a[at + 3].AsNumber() >= 1)
    s->record = static_cast<uint32_t>(std::min(a[at + 3].AsNumber(), 4294967295.0));
  // Only a logical true sets REST; NIL or any other kind leaves it false.
  s->rest = a[at + 4].IsLogical() && a[at + 4].AsLogical();
  return true;
}

Value DbEval(Args& a) {
  WorkArea* w = Need("DBEVAL");
  if (!w) return Value();
  if (!a[0].IsBlock()) {
    RaiseStatus(Status::Error(EG_ARG, "Argument error"), "DBEVAL");
    return Value();
  }
  RecordScope scope;
  if (!ScopeArgs(a, 1, &scope, "DBEVAL")) return Value();
  Value block = a[0];
  // The area number is captured so the block is run with its own table selected, even after a
  // previous evaluation selected another area.
  int area = w->Number();
  w->EvalScope(scope, [&] {
    int prev = Areas().Select(area);
    // The destructor restores the previous selection even when EvalBlock leaves by an exception.
    struct Back {
      int prev;
      ~Back() { Areas().Select(prev); }
    } back{prev};
    EvalBlock(block);
    // The callback always returns true, so only the scope decides when the evaluation stops.
    return true;
  });
  return Value();
}

const FunctionRegistrar kTableFunctions({
    // Work areas.
    {"SELECT",
     [](Args& a) -> Value { return a.Count() == 0 || a[0].IsNil() ? Areas().Current() : AreaOfArg(a[0]); }},
    {"DBSELECTAREA",
     [](Args& a) -> Value {
       // A non-text argument is read as a number and passed to Select without a check; only an
       // alias that is not found is reported, and the selection is then left as it was.
       int n = a[0].IsText() ? Areas().AreaOfAlias(a[0].AsText()) : static_cast<int>(a[0].AsNumber());
       if (a[0].IsText() && n == 0) {
         RaiseStatus(Status::Error(EG_NOALIAS, "Alias does not exist: " + a[0].AsText()), "DBSELECTAREA", true);
         return Value();
       }
       Areas().Select(n);
       return Value();
     }},
    {"USED", [](Args&) -> Value { return Value(Cur() != nullptr); }},
    {"ALIAS",
     [](Args& a) -> Value {
       // A numeric argument looks up that area; any other argument means the current one; an
       // unused area gives "".
       WorkArea* w = a[0].IsNumber() ? Areas().Area(static_cast<int>(a[0].AsNumber())) : Cur();
       return Value(w ? w->Alias() : std::string());
     }},
    {"DBCLOSEAREA", [](Args&) -> Value { Areas().Close(Areas().Current()); return Value(); }},
    {"DBCLOSEALL", [](Args&) -> Value { Areas().CloseAll(); return Value(); }},
    {"DBUSEAREA", DbUseArea},
    {"DBCREATE", DbCreate},
    {"DBSTRUCT", [](Args&) -> Value { return Cur() ? StructOf(*Cur()) : Value::NewArray(0); }},
    {"NETERR",
     [](Args& a) -> Value {
       // The old flag is returned even when a logical argument replaces it.
       bool prev = Areas().NetErr();
       if (a[0].IsLogical()) Areas().SetNetErr(a[0].AsLogical());
       return Value(prev);
     }},

    // Fields.
    {"FCOUNT", [](Args&) -> Value { return Value(Cur() ? Cur()->FieldCount() : 0); }},
    {"FIELDPOS",
     [](Args& a) -> Value { return Value(Cur() && a[0].IsText() ? Cur()->FieldIndex(a[0].AsText()) + 1 : 0); }},
    {"FIELDNAME",
     [](Args& a) -> Value {
       // FIELD and FIELDNAME give the same result.
       int i = FieldArg(Cur(), a[0]);
       return Value(i < 0 ? std::string() : Cur()->Field(i).name);
     }},
    {"FIELD",
     [](Args& a) -> Value {
       int i = FieldArg(Cur(), a[0]);
       return Value(i < 0 ? std::string() : Cur()->Field(i).name);
     }},
    {"FIELDTYPE",
     [](Args& a) -> Value {
       int i = FieldArg(Cur(), a[0]);
       return Value(i < 0 ? std::string() : std::string(1, Cur()->Field(i).type));
     }},
    {"FIELDLEN",
     [](Args& a) -> Value {
       int i = FieldArg(Cur(), a[0]);
       return Value(i < 0 ? 0 : Cur()->Field(i).len);
     }},
    {"FIELDDEC",
     [](Args& a) -> Value {
       int i = FieldArg(Cur(), a[0]);
       return Value(i < 0 ? 0 : Cur()->Field(i).dec);
     }},
    {"FIELDGET",
     [](Args& a) -> Value {
       int i = FieldArg(Cur(), a[0]);
       // A bad field number gives NIL.
       return i < 0 ? Value() : Cur()->GetField(i);
     }},
    {"FIELDPUT",
     [](Args& a) -> Value {
       int i = FieldArg(Cur(), a[0]);
       // A bad field number writes nothing and returns NIL; otherwise the argument itself is
       // returned, not the value as stored.
       if (i < 0) return Value();
       Cur()->PutField(i, a[1]);
       return a[1];
     }},

    // Position.
    {"RECNO", [](Args&) -> Value { return Value(static_cast<double>(Cur() ? Cur()->RecNo() : 0), 0, 0); }},
    {"RECCOUNT", [](Args&) -> Value { return Value(static_cast<double>(Cur() ? Cur()->LastRec() : 0), 0, 0); }},
    {"LASTREC", [](Args&) -> Value { return Value(static_cast<double>(Cur() ? Cur()->LastRec() : 0), 0, 0); }},
    {"DELETED", [](Args&) -> Value { return Value(Cur() ? Cur()->Deleted() : false); }},
    {"EOF", [](Args&) -> Value { return Value(Cur() ? Cur()->Eof() : true); }},
    {"BOF", [](Args&) -> Value { return Value(Cur() ? Cur()->Bof() : true); }},
    {"FOUND", [](Args&) -> Value { return Value(Cur() ? Cur()->Found() : false); }},
    {"HEADER", [](Args&) -> Value { return Value(Cur() ? static_cast<int>(Cur()->table().header_length()) : 0); }},
    {"LUPDATE",
     [](Args&) -> Value {
       if (!Cur()) return Value::Date(0);
       int y, m, d;
       Cur()->table().LastUpdate(&y, &m, &d);
       // Month and day are checked because the header bytes may be damaged; a date outside those
       // ranges becomes the empty date 0.
       return Value::Date(m >= 1 && m <= 12 && d >= 1 && d <= 31 ? DayFromDate(y, m, d) : 0);
     }},
    {"RECSIZE", [](Args&) -> Value { return Value(Cur() ? static_cast<int>(Cur()->table().record_length()) : 0); }},

    // Navigation.
    {"DBGOTOP", [](Args&) -> Value { if (auto* w = Need("DBGOTOP")) w->GoTop(); return Value(); }},
    {"DBGOBOTTOM", [](Args&) -> Value { if (auto* w = Need("DBGOBOTTOM")) w->GoBottom(); return Value(); }},
    {"DBGOTO",
     [](Args& a) -> Value {
       // The number is read before the area is checked; 0, negatives, fractions below 1 and values
       // from 4294967295 up all become record 0.
       double n = a[0].AsNumber();
       if (auto* w = Need("DBGOTO")) w->GoTo(n >= 1 && n < 4294967295.0 ? static_cast<uint32_t>(n) : 0);
       return Value();
     }},
    {"DBSKIP",
     [](Args& a) -> Value {
       // With no numeric argument, the skip is one record forward; fractions are truncated.
       if (auto* w = Need("DBSKIP")) w->Skip(a[0].IsNumber() ? static_cast<long>(a[0].AsNumber()) : 1);
       return Value();
     }},
    {"DBEVAL", DbEval},
    {"__DBLOCATE",
     [](Args& a) -> Value {
       WorkArea* w = Need("__DBLOCATE");
       RecordScope scope;
       // When the scope arguments fail, the error is already raised and no search is made.
       if (w && ScopeArgs(a, 0, &scope, "__DBLOCATE")) w->Locate(scope);
       return Value();
     }},
    {"__DBCONTINUE", [](Args&) -> Value { if (auto* w = Need("__DBCONTINUE")) w->Continue(); return Value(); }},
    {"DBSEEK",
     [](Args& a) -> Value {
       // An explicit logical decides soft seeking; otherwise SET SOFTSEEK does; without a table
       // the result is false.
       bool soft = a[1].IsLogical() ? a[1].AsLogical() : SetSoftSeek();
       auto* w = Need("DBSEEK");
       return Value(w ? w->Seek(a[0], soft, a[2].AsLogical()) : false);
     }},

    // Changes.
    {"DBAPPEND",
     [](Args& a) -> Value {
       // The logical argument defaults to true when it is missing or of another kind.
       if (auto* w = Need("DBAPPEND")) w->Append(a[0].IsLogical() ? a[0].AsLogical() : true);
       return Value();
     }},
    {"DBDELETE", [](Args&) -> Value { if (auto* w = Need("DBDELETE")) w->Delete(); return Value(); }},
    {"DBRECALL", [](Args&) -> Value { if (auto* w = Need("DBRECALL")) w->Recall(); return Value(); }},
    {"DBCOMMIT", [](Args&) -> Value { if (auto* w = Need("DBCOMMIT")) w->Commit(); return Value(); }},
    {"DBCOMMITALL", [](Args&) -> Value { Areas().CommitAll(); return Value(); }},
    {"__DBZAP", [](Args&) -> Value { if (auto* w = Need("__DBZAP")) w->Zap(); return Value(); }},
    {"__DBPACK", [](Args&) -> Value { if (auto* w = Need("__DBPACK")) w->Pack(); return Value(); }},

    // Filters.
    {"DBSETFILTER",
     [](Args& a) -> Value {
       WorkArea* w = Need("DBSETFILTER");
       if (!w) return Value();
       std::string text = a[1].IsText() ? a[1].AsText() : std::string();
       Value block = a[0];
       // Text alone: compiled here.
       if (!block.IsBlock() && !text.empty()) {
         ErrorRef err;
         BlockRef b = CompileBlock(text, &err);
         if (!b) {
           // When compiling fails, the filter is left unchanged; the error is raised only when the
           // compiler returned one.
           if (err) Raise(err);
           return Value();
         }
         block = Value(b);
       }
       // With neither a block nor text, SetFilter gets NIL and empty text.
       w->SetFilter(block, text);
       return Value();
     }},
    {"DBCLEARFILTER", [](Args&) -> Value { if (auto* w = Need("DBCLEARFILTER")) w->ClearFilter(); return Value(); }},
    {"DBFILTER", [](Args&) -> Value { return Value(Cur() ? Cur()->FilterText() : std::string()); }},

    // Locks.
    {"RLOCK",
     [](Args&) -> Value {
       WorkArea* w = Need("RLOCK");
       // RLOCK and DBRLOCK without a number lock the current record with true as the second
       // argument, while a numbered DBRLOCK passes false.
       return Value(w && w->LockRecord(w->RecNo(), true));
     }},
    {"DBRLOCK",
     [](Args& a) -> Value {
       WorkArea* w = Need("DBRLOCK");
       if (!w) return Value(false);
       if (a[0].IsNumber()) return Value(w->LockRecord(static_cast<uint32_t>(a[0].AsNumber()), false));
       return Value(w->LockRecord(w->RecNo(), true));
     }},
    {"FLOCK", [](Args&) -> Value { auto* w = Need("FLOCK"); return Value(w && w->LockFile()); }},
    {"DBUNLOCK", [](Args&) -> Value { if (Cur()) Cur()->Unlock(); return Value(); }},
    {"DBRUNLOCK",
     [](Args& a) -> Value {
       if (!Cur()) return Value();
       // A number releases only that record; without one, all locks of the current area are
       // released.
       if (a[0].IsNumber())
         Cur()->UnlockRecord(static_cast<uint32_t>(a[0].AsNumber()));
       else
         Cur()->Unlock();
       return Value();
     }},
    {"DBUNLOCKALL",
     [](Args&) -> Value {
       // Areas are numbered from 1 to kMaxAreas inclusive; unused ones are skipped.
       for (int i = 1; i <= WorkAreas::kMaxAreas; ++i)
         if (WorkArea* w = Areas().Area(i)) w->Unlock();
       return Value();
     }},
    {"DBRLOCKLIST",
     [](Args&) -> Value {
       std::vector<Value> out;
       if (Cur())
         for (uint32_t r : Cur()->LockedRecords()) out.push_back(Value(static_cast<double>(r), 0, 0));
       return Value::FromItems(std::move(out));
     }},

    // Relations.
    {"DBSETRELATION",
     [](Args& a) -> Value {
       int child = AreaOfArg(a[0]);
       // The child is checked before Need, so with an unknown child and no current area only the
       // alias error is raised.
       if (!Areas().Area(child)) {
         RaiseStatus(Status::Error(EG_NOALIAS, "Alias does not exist"), "DBSETRELATION", true);
         return Value();
       }
       if (auto* w = Need("DBSETRELATION")) w->SetRelation(child, a[1], a[2].AsText());
       return Value();
     }},
    {"DBCLEARRELATION", [](Args&) -> Value { if (Cur()) Cur()->ClearRelations(); return Value(); }},
    {"DBRELATION", [](Args& a) -> Value { return Relation(a, true); }},
    {"DBRSELECT", [](Args& a) -> Value { return Relation(a, false); }},

    // Orders, as far as the work area knows them.
    {"INDEXORD", [](Args&) -> Value { return Value(Cur() ? Cur()->ControllingOrder() : 0); }},
    {"INDEXKEY",
     [](Args& a) -> Value {
       WorkArea* w = Cur();
       if (!w) return Value("");
       // A positive number picks that order; anything else means the controlling order, and an
       // order that is not found gives "".
       int n = a[0].IsNumber() && a[0].AsNumber() > 0 ? static_cast<int>(a[0].AsNumber()) : w->ControllingOrder();
       Order* o = w->OrderAt(n);
       return Value(o ? o->KeyText() : std::string());
     }},
});

}  // namespace
}  // namespace xb
