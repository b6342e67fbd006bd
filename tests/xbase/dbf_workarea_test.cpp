// Work areas: navigation with SET DELETED and filters, the order layer (with
// an in-memory order standing in for an index), relations, areas and aliases,
// fields reached from expressions.
#include <gtest/gtest.h>

#include <set>

#include "dbf_test_util.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/expr.h"
#include "xbase/fields.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

using testing::DefaultingErrors;
using testing::RaisedCode;
using testing::OpenNamesTable;
using testing::SetDeletedScope;
using testing::TempDir;


std::vector<uint32_t> Walk(WorkArea& w, bool backwards = false) {
  std::vector<uint32_t> out;
  if (backwards) {
    for (w.GoBottom(); !w.Bof() && !w.Eof(); w.Skip(-1)) out.push_back(w.RecNo());
  } else {
    for (w.GoTop(); !w.Eof(); w.Skip(1)) out.push_back(w.RecNo());
  }
  return out;
}


TEST(WorkAreaNavigation, DeletedAndFilterHideRecordsBothWays) {
  TempDir dir;
  OpenNamesTable(dir, "nav.dbf", "NAV", {"a", "b", "c", "d", "e", "f"}, {1, 4, 6});
  WorkArea& w = CurrentTable();
  struct Case {
    bool set_deleted;
    const char* filter;  // on field N
    std::vector<uint32_t> want;
  } cases[] = {
      {false, nullptr, {1, 2, 3, 4, 5, 6}},
      {true, nullptr, {2, 3, 5}},
      {false, "N % 2 == 0", {2, 4, 6}},
      {true, "N % 2 == 0", {2}},
      {true, "N > 5", {}},
  };
  for (const Case& c : cases) {
    SetDeletedScope del(c.set_deleted);
    if (c.filter) {
      BlockRef b = CompileBlock(c.filter);
      ASSERT_TRUE(b) << c.filter;
      w.SetFilter(Value(b), c.filter);
    } else {
      w.ClearFilter();
    }
    EXPECT_EQ(Walk(w), c.want) << c.filter;
    std::vector<uint32_t> back(c.want.rbegin(), c.want.rend());
    EXPECT_EQ(Walk(w, true), back) << c.filter;
    if (c.want.empty()) {
      w.GoTop();
      EXPECT_TRUE(w.Eof() && w.Bof());
      EXPECT_EQ(w.RecNo(), 7u);
    } else {
      // Past the ends: BOF stays on the first visible record, EOF on the blank one.
      w.GoTop();
      w.Skip(-1);
      EXPECT_TRUE(w.Bof());
      EXPECT_EQ(w.RecNo(), c.want.front());
      w.GoBottom();
      w.Skip(1);
      EXPECT_TRUE(w.Eof());
      EXPECT_EQ(w.RecNo(), 7u);
      w.Skip(-1);
      EXPECT_EQ(w.RecNo(), c.want.back());
    }
  }
  w.ClearFilter();
  EXPECT_EQ(CallFunction("DBFILTER").AsText(), "");
}

// An order kept in memory: key = the NAME field. Stands where an index file
// stands, to prove what the work area asks of an order and tells it.
class MemOrder : public Order {
 public:
  explicit MemOrder(WorkArea* area) : area_(area) {}
  std::string Name() const override { return "MEM"; }
  std::string FileName() const override { return ""; }
  std::string KeyText() const override { return "NAME"; }
  std::string ForText() const override { return ""; }
  bool Unique() const override { return false; }
  bool Descending() const override { return false; }
  OrderKey KeyOfCurrent() override {
    return OrderKey{Fields().GetField(area_->Number(), 0).AsText(), true};
  }
  uint32_t First() override { return keys_.empty() ? 0 : keys_.begin()->second; }
  uint32_t Last() override { return keys_.empty() ? 0 : keys_.rbegin()->second; }
  uint32_t Next(const OrderKey& at, uint32_t recno, int direction) override {
    auto it = keys_.lower_bound({at.bytes, recno});
    if (direction > 0) {
      if (it != keys_.end() && *it == std::make_pair(at.bytes, recno)) ++it;
      return it == keys_.end() ? 0 : it->second;
    }
    return it == keys_.begin() ? 0 : std::prev(it)->second;
  }
  SeekResult Seek(const Value& key, bool soft, bool last) override {
    const std::string& k = key.AsText();
    auto it = keys_.lower_bound({k, 0});
    if (last) {
      auto e = keys_.lower_bound({k + "\xff", 0});
      if (e != keys_.begin() && std::prev(e)->first.compare(0, k.size(), k) == 0) return {true, std::prev(e)->second};
    }
    if (it != keys_.end() && it->first.compare(0, k.size(), k) == 0) return {true, it->second};
    return {false, soft && it != keys_.end() ? it->second : 0};
  }
  bool Matches(const Value& key, const OrderKey& e) const override {
    return e.bytes.compare(0, key.AsText().size(), key.AsText()) == 0;
  }
  void SetScope(int, const Value&) override {}
  Value Scope(int) const override { return Value(); }
  Status Update(uint32_t recno, const OrderKey& before, const OrderKey& after) override {
    updates.push_back(std::to_string(recno) + ":" + (before.present ? before.bytes : "-") + ">" + after.bytes);
    if (before.present) keys_.erase({before.bytes, recno});
    if (after.present) keys_.insert({after.bytes, recno});
    return Status::OK();
  }
  Status Rebuild() override {
    keys_.clear();
    for (uint32_t r = 1; area_->LoadForScan(r); ++r) keys_.insert({KeyOfCurrent().bytes, r});
    return Status::OK();
  }
  Status Flush() override { return Status::OK(); }

  std::vector<std::string> updates;

 private:
  WorkArea* area_;
  std::set<std::pair<std::string, uint32_t>> keys_;
};

TEST(WorkAreaOrders, NavigationSeekAndKeyChangesGoThroughTheOrder) {
  TempDir dir;
  OpenNamesTable(dir, "ord.dbf", "ORD", {"dd", "bb", "ee", "aa", "cc"}, {2});
  WorkArea& w = CurrentTable();
  auto order = std::make_unique<MemOrder>(&w);
  MemOrder* mem = order.get();
  ASSERT_TRUE(mem->Rebuild().ok());
  w.AddOrder(std::move(order));
  ASSERT_EQ(w.ControllingOrder(), 1);
  EXPECT_EQ(CallFunction("INDEXKEY", {Value(0)}).AsText(), "NAME");

  EXPECT_EQ(Walk(w), (std::vector<uint32_t>{4, 2, 5, 1, 3}));
  EXPECT_EQ(Walk(w, true), (std::vector<uint32_t>{3, 1, 5, 2, 4}));
  {
    SetDeletedScope del(true);
    EXPECT_EQ(Walk(w), (std::vector<uint32_t>{4, 5, 1, 3}));
    // The sought record is deleted: on to the next visible one, which does not match.
    EXPECT_FALSE(w.Seek(Value("bb"), false));
    EXPECT_TRUE(w.Eof());
    EXPECT_FALSE(w.Seek(Value("bb"), true));
    EXPECT_EQ(w.RecNo(), 5u);
  }
  EXPECT_TRUE(w.Seek(Value("c"), false));  // partial key
  EXPECT_EQ(w.RecNo(), 5u);
  EXPECT_TRUE(w.Found());
  EXPECT_FALSE(w.Seek(Value("zz"), false));
  EXPECT_TRUE(w.Eof());
  EXPECT_FALSE(w.Found());

  // A key change is told once, with the key before the first write and
  // after the last, when the record is written (here: by the move).
  mem->updates.clear();
  w.GoTo(1);
  w.PutField(0, Value("xx"));
  w.PutField(0, Value("ab"));
  w.PutField(1, Value(9));
  EXPECT_TRUE(mem->updates.empty());
  w.Skip(1);
  EXPECT_EQ(mem->updates, (std::vector<std::string>{"1:dd >ab "}));
  // A change that leaves the key alone is not told; an append is.
  mem->updates.clear();
  w.GoTo(3);
  w.PutField(1, Value(7));
  w.Append();
  w.PutField(0, Value("ca"));
  w.Commit();
  EXPECT_EQ(mem->updates, (std::vector<std::string>{"6:->ca "}));
  EXPECT_EQ(Walk(w), (std::vector<uint32_t>{4, 1, 2, 6, 5, 3}));

  // PACK and ZAP rebuild the order.
  w.GoTo(2);
  w.Delete();
  w.Pack();
  EXPECT_EQ(w.LastRec(), 5u);
  EXPECT_EQ(Walk(w), (std::vector<uint32_t>{3, 1, 5, 4, 2}));
  w.Zap();
  EXPECT_EQ(Walk(w), std::vector<uint32_t>{});
  w.SetControllingOrder(0);
  EXPECT_EQ(RaisedCode([&] { w.Seek(Value("a"), false); }), EG_NOORDER);
}

TEST(WorkAreaRelations, ChildFollowsByRecordNumberOrByKey) {
  TempDir dir;
  OpenNamesTable(dir, "kid.dbf", "KID", {"aa", "bb", "cc"});
  WorkArea& kid = CurrentTable();
  OpenNamesTable(dir, "par.dbf", "PAR", {"cc", "xx", "aa"});
  WorkArea& par = CurrentTable();

  // No order in the child: the relation's value is a record number.
  par.SetRelation(kid.Number(), Value(CompileBlock("N")), "N");
  EXPECT_EQ(CallFunction("DBRELATION", {Value(1)}).AsText(), "N");
  EXPECT_EQ(CallFunction("DBRSELECT", {Value(1)}).AsNumber(), kid.Number());
  par.GoTo(2);
  EXPECT_EQ(kid.RecNo(), 2u);
  par.GoBottom();
  EXPECT_EQ(kid.RecNo(), 3u);
  par.Skip(1);
  EXPECT_TRUE(kid.Eof());

  // With an order the child seeks the key.
  par.ClearRelations();
  auto order = std::make_unique<MemOrder>(&kid);
  order->Rebuild();
  kid.AddOrder(std::move(order));
  par.SetRelation(kid.Number(), Value(CompileBlock("NAME")), "NAME");
  par.GoTop();
  EXPECT_EQ(kid.RecNo(), 3u);
  EXPECT_TRUE(kid.Found());
  par.Skip(1);
  EXPECT_TRUE(kid.Eof());
  EXPECT_FALSE(kid.Found());
  par.Skip(1);
  EXPECT_EQ(kid.RecNo(), 1u);

  // Closing the child drops the relation.
  WorkAreas::Get().Close(kid.Number());
  EXPECT_TRUE(par.Relations().empty());
  par.GoTop();
}

TEST(WorkAreaAreas, SelectAliasUseCloseAndFieldsFromExpressions) {
  TempDir dir;
  OpenNamesTable(dir, "one.dbf", "", {"x1", "x2"});
  int one = WorkAreas::Get().Current();
  EXPECT_EQ(CallFunction("ALIAS").AsText(), "ONE");
  OpenNamesTable(dir, "Two.dbf", "second", {"y1"});
  int two = WorkAreas::Get().Current();
  EXPECT_NE(one, two);
  EXPECT_EQ(CallFunction("SELECT", {Value("ONE")}).AsNumber(), one);
  EXPECT_EQ(CallFunction("SELECT").AsNumber(), two) << "SELECT(alias) does not move";

  // Bare names are fields of the current area; alias->field reaches another.
  EXPECT_EQ(EvalText("NAME").AsText(), "y1 ");
  EXPECT_EQ(EvalText("one->NAME + SECOND->NAME").AsText(), "x2 y1 ");
  CallFunction("DBSELECTAREA", {Value("one")});
  EXPECT_EQ(WorkAreas::Get().Current(), one);
  EXPECT_EQ(EvalText("N + 1").AsNumber(), 3);  // the last appended record
  EXPECT_EQ(CallFunction("FIELDPOS", {Value("n")}).AsNumber(), 2);
  EXPECT_EQ(CallFunction("FIELDNAME", {Value(1)}).AsText(), "NAME");
  Value st = CallFunction("DBSTRUCT");
  ASSERT_EQ(st.Len(), 2u);
  EXPECT_EQ(st.At(2)->At(2)->AsText(), "N");
  EXPECT_EQ(st.At(2)->At(3)->AsNumber(), 3);

  // The same alias twice is refused; the generation moves on open and close.
  DefaultingErrors errors;
  uint64_t gen = Fields().Generation(one);
  EXPECT_FALSE(WorkAreas::Get().Use(true, dir / "two.dbf", "ONE", true, false));
  EXPECT_EQ(errors.last_gen_code(), EG_DUPALIAS);
  CallFunction("DBSELECTAREA", {Value(one)});
  CallFunction("DBCLOSEAREA");
  EXPECT_FALSE(CallFunction("USED").AsLogical());
  EXPECT_NE(Fields().Generation(one), gen);
  EXPECT_EQ(Fields().FieldIndex(one, "NAME"), -1);
  EXPECT_TRUE(CallFunction("EOF").AsLogical());
  EXPECT_EQ(CallFunction("RECNO").AsNumber(), 0);
  CallFunction("DBGOTOP");  // raised; the handler let it go and nothing moved
  EXPECT_EQ(errors.last_gen_code(), EG_NOTABLE);
  CallFunction("DBSELECTAREA", {Value(0)});
  EXPECT_EQ(WorkAreas::Get().Current(), one) << "0 is the first free area";
  CallFunction("DBCLOSEALL");
  EXPECT_EQ(WorkAreas::Get().Area(two), nullptr);
}

// One compiled bare name, evaluated again and again while areas are selected,
// opened and closed: it is the field of the selected area when there is one,
// else the variable, however it was answered the time before.
TEST(WorkAreaAreas, ACompiledBareNameFollowsTheSelectedArea) {
  TempDir dir;
  PrivateScope scope;
  DeclarePrivate("NAME") = Value("var");
  CompileResult name = Compile("NAME");
  CompileResult upper = Compile("UPPER(NAME)");  // read in place by a call
  ASSERT_TRUE(name && upper);
  auto is = [&](const char* want) {
    EXPECT_EQ(name.expr->Eval().AsText(), want);
    EXPECT_EQ(upper.expr->Eval().AsText(), Upper(want));
  };
  is("var");
  OpenNamesTable(dir, "one.dbf", "ONE", {"a1"});
  int one = WorkAreas::Get().Current();
  is("a1 ");
  CallFunction("DBSELECTAREA", {Value(0)});  // an empty area
  is("var");
  OpenNamesTable(dir, "two.dbf", "TWO", {"b1"});
  is("b1 ");
  EXPECT_EQ(EvalText("ONE->(NAME) + NAME").AsText(), "a1 b1 ");
  is("b1 ");
  CallFunction("DBCLOSEAREA");
  is("var");
  ASSERT_TRUE(DbfTable::Create(dir / "other.dbf", {{"CODE", 'C', 2, 0}}).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(false, dir / "other.dbf", "OTHER", false, false));
  is("var");
  CallFunction("DBSELECTAREA", {Value(one)});
  is("a1 ");
  WorkAreas::Get().CloseAll();
  is("var");
}

TEST(WorkAreaAreas, CreateAndUseByName) {
  TempDir dir;
  Value st = Value::FromItems({Value::FromItems({Value("nazwa"), Value("C"), Value(10), Value(0)}),
                               Value::FromItems({Value("PUSTE"), Value("C"), Value(0), Value(0)}),
                               Value::FromItems({Value("KWOTA"), Value("N"), Value(8), Value(2)}),
                               Value::FromItems({Value("DATA"), Value("D"), Value(8), Value(0)}),
                               Value::FromItems({Value("OK"), Value("L"), Value(1), Value(0)}),
                               Value::FromItems({Value("UWAGI"), Value("M"), Value(10), Value(0)})});
  EXPECT_TRUE(CallFunction("DBCREATE", {Value(dir / "Nowa"), st}).AsLogical());
  // Another spelling of the name finds the same files.
  CallFunction("DBUSEAREA", {Value(true), Value(), Value(dir / "NOWA.DBF"), Value("N1"), Value(true), Value(false)});
  ASSERT_FALSE(CallFunction("NETERR").AsLogical());
  EXPECT_EQ(CallFunction("FCOUNT").AsNumber(), 6);
  EXPECT_EQ(CallFunction("FIELDTYPE", {Value(6)}).AsText(), "M");
  EXPECT_EQ(CallFunction("FIELDLEN", {Value(2)}).AsNumber(), 0);
  CallFunction("DBAPPEND");
  EXPECT_EQ(CallFunction("DBRLOCKLIST").Len(), 1u);
  CallFunction("FIELDPUT", {Value(1), Value("abc")});
  CallFunction("FIELDPUT", {Value(3), Value(-3.456)});
  CallFunction("FIELDPUT", {Value(6), Value("memo")});
  CallFunction("DBCOMMIT");
  EXPECT_EQ(CallFunction("FIELDGET", {Value(1)}).AsText(), "abc       ");
  Value k = CallFunction("FIELDGET", {Value(3)});
  EXPECT_DOUBLE_EQ(k.AsNumber(), -3.46);
  EXPECT_EQ(k.Width(), 8);
  EXPECT_EQ(k.Decimals(), 2);
  EXPECT_EQ(CallFunction("FIELDGET", {Value(6)}).AsText(), "memo");
  EXPECT_EQ(CallFunction("LUPDATE").AsDate(), Now().day);
  EXPECT_EQ(CallFunction("RECCOUNT").AsNumber(), 1);
  CallFunction("DBUNLOCK");
  EXPECT_EQ(CallFunction("DBRLOCKLIST").Len(), 0u);

  // A second exclusive open of it fails: NETERR() for a handler answering false.
  DefaultingErrors errors;
  CallFunction("DBUSEAREA", {Value(true), Value(), Value(dir / "nowa"), Value("N2"), Value(false), Value(false)});
  EXPECT_TRUE(CallFunction("NETERR").AsLogical());
  EXPECT_EQ(errors.last_gen_code(), EG_OPEN);
}

}  // namespace
}  // namespace xb
