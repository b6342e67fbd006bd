// The index functions on the reference table: its indexes opened on a work
// area walk as the other program's orders; indexes built here over the same
// table have the same key sizes, texts, orders and pages; seeks, focus and
// the order texts; every open index kept current through changes.
#include <gtest/gtest.h>

#include "dbf_test_util.h"
#include "ntx_test_util.h"
#include <cstring>
#include <algorithm>
#include <map>
#include <random>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/expr.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/index_key.h"
#include "xbase/ntx_order.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

using ntxtest::ReadReferenceOrders;
using ntxtest::TempDir;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return CallFunction(name, args); }

std::vector<uint32_t> WalkArea() {
  std::vector<uint32_t> out;
  WorkArea& w = CurrentTable();
  w.GoTop();
  while (!w.Eof()) {
    out.push_back(w.RecNo());
    w.Skip(1);
  }
  return out;
}

class NtxFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    dbf_ = dir_.CopyFixture("OSOBY.dbf");
    dir_.CopyFixture("OSOBY.dbt");
    for (const auto& o : ReadReferenceOrders()) dir_.CopyFixture(o.name + ".ntx");
    Call("DBUSEAREA", {true, Value(), Value(dbf_), "OSOBY", false, false});
    ASSERT_TRUE(WorkAreas::Get().CurrentArea());
  }
  void TearDown() override { WorkAreas::Get().CloseAll(); }

  TempDir dir_;
  std::string dbf_;
};

TEST_F(NtxFunctions, ReferenceIndexesOnTheAreaWalkAsTheOtherProgram) {
  auto orders = ReadReferenceOrders();
  for (const auto& o : orders) Call("DBSETINDEX", {Value(dir_ / (o.name + ".ntx"))});
  EXPECT_EQ(Call("INDEXORD").AsNumber(), 1);
  for (size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(orders[i].name);
    Call("DBSETORDER", {Value(static_cast<int>(i + 1))});
    EXPECT_EQ(Call("ORDKEY").AsText(), orders[i].key);
    EXPECT_EQ(Call("ORDFOR").AsText(), orders[i].for_text);
    EXPECT_EQ(Call("ORDBAGNAME").AsText(), orders[i].name + ".ntx");
    EXPECT_EQ(WalkArea(), orders[i].recnos);
  }
  // Focus by name returns the previous order's name.
  EXPECT_EQ(Call("ORDSETFOCUS", {"osnazw"}).AsText(), "OSNR");
  EXPECT_EQ(Call("INDEXORD").AsNumber(), 1);
  Call("ORDLISTCLEAR");
  EXPECT_EQ(Call("INDEXORD").AsNumber(), 0);
}

// An index name the system cannot look at (too long for a file name, a link
// that leads to itself) is answered as a name of no index is: the open
// error, raised naming the file, no order added, and the run goes on.
TEST_F(NtxFunctions, AnIndexNameThatCannotBeLookedAtRaisesTheOpenError) {
  std::filesystem::create_symlink("LOOP.ntx", dir_ / "LOOP.ntx");
  const std::string letters(300, 'A');
  struct Case {
    const char* what;
    std::string name;
    std::string file;  // the file the error names ends so
  } cases[] = {
      {"no such index", dir_ / "NOPE.ntx", "/NOPE.ntx"},
      {"300 letters", letters, letters + ".ntx"},
      {"300 letters beside the table", dir_ / letters, "/" + letters + ".ntx"},
      {"a link that leads to itself", dir_ / "LOOP.ntx", "/LOOP.ntx"},
      {"a link that leads to itself, found beside the table", "LOOP", "/LOOP.ntx"},
  };
  WorkArea& w = CurrentTable();
  const uint32_t records = w.LastRec();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::DefaultingErrors errors;
    Call("DBSETINDEX", {Value(c.name)});
    EXPECT_EQ(errors.count(), 1);
    ASSERT_NE(errors.last(), nullptr);
    EXPECT_EQ(errors.last()->genCode, EG_OPEN);
    const std::string& named = errors.last()->filename;
    EXPECT_TRUE(named.size() >= c.file.size() && named.compare(named.size() - c.file.size(), c.file.size(), c.file) == 0)
        << named;
    EXPECT_EQ(w.OrderCount(), 0);
  }
  // The run goes on with the table as it was.
  EXPECT_TRUE(w.Append());
  EXPECT_EQ(w.LastRec(), records + 1);
}

// INDEX ON over the reference table, each with its key and FOR condition:
// the same header and pages as the other program's file.
TEST_F(NtxFunctions, IndexesBuiltHereMatchTheReferenceFiles) {
  for (const auto& o : ReadReferenceOrders()) {
    SCOPED_TRACE(o.name);
    if (!o.for_text.empty()) Call("ORDCONDSET", {Value(o.for_text)});
    std::string ours = dir_ / ("MY" + o.name + ".ntx");
    Call("DBCREATEINDEX", {Value(ours), Value(o.key), Value(), Value(o.name == "OSNR")});
    EXPECT_EQ(WalkArea(), o.recnos);
    Call("DBCLEARINDEX");
    std::string a = ntxtest::ReadFile(ours), b = ntxtest::ReadFile(dir_ / (o.name + ".ntx"));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.substr(0, kNtxPageSize), b.substr(0, kNtxPageSize));  // header, all of it
    // Every used slot and every subtree offset as theirs.
    uint16_t max = GetU16(a.data() + 18), item = GetU16(a.data() + 12);
    size_t differ = 0;
    for (size_t p = kNtxPageSize; p < a.size(); p += kNtxPageSize) {
      differ += std::memcmp(a.data() + p, b.data() + p, 2 + 2 * (max + 1u)) != 0;
      unsigned count = GetU16(a.data() + p);
      for (unsigned i = 0; i <= count; ++i) {
        unsigned slot = GetU16(a.data() + p + 2 + 2 * i);
        differ += std::memcmp(a.data() + p + slot, b.data() + p + slot, i < count ? item : 4) != 0;
      }
    }
    EXPECT_EQ(differ, 0u);
  }
}

TEST_F(NtxFunctions, SeeksFoundAndSoftOnIndexesBuiltHere) {
  Call("DBCREATEINDEX", {Value(dir_ / "KW.ntx"), "FIELD->KWOTA", Value(), false});
  Call("ORDCREATE", {Value(dir_ / "NA.ntx"), Value(), "UPPER(FIELD->NAZWISKO)", Value(), false});
  EXPECT_EQ(Call("INDEXORD").AsNumber(), 2);
  EXPECT_EQ(Call("INDEXKEY", {1}).AsText(), "FIELD->KWOTA");
  WorkArea& w = CurrentTable();
  // A record's own values are found at that record or an equal one.
  w.GoTo(1234);
  Value name = w.GetField(w.FieldIndex("NAZWISKO"));
  Value amount = w.GetField(w.FieldIndex("KWOTA"));
  ASSERT_TRUE(w.Seek(Value(Upper(name.AsText()).substr(0, 3)), false));
  EXPECT_TRUE(w.Found());
  Call("DBSETORDER", {1});
  ASSERT_TRUE(w.Seek(amount, false));
  EXPECT_EQ(w.GetField(w.FieldIndex("KWOTA")).AsNumber(), amount.AsNumber());
  // A number is sought as the index holds it: rounded to its decimals.
  EXPECT_TRUE(w.Seek(Value(amount.AsNumber() + 0.001, 12, 3), false));
  // Below every amount: soft lands on the first, exact at EOF; above every one, EOF both ways.
  EXPECT_FALSE(w.Seek(Value(-99999999.0, 12, 2), false));
  EXPECT_TRUE(w.Eof());
  EXPECT_FALSE(w.Seek(Value(-99999999.0, 12, 2), true));
  EXPECT_FALSE(w.Eof());
  uint32_t first = w.RecNo();
  w.GoTop();
  EXPECT_EQ(w.RecNo(), first);
  EXPECT_FALSE(w.Seek(Value(99999999.0, 12, 2), true));
  EXPECT_TRUE(w.Eof());
}

// Appends, replaces and deletes through the area keep every open index
// equal to one built afresh afterwards.
TEST_F(NtxFunctions, EveryOpenIndexIsKeptCurrent) {
  Call("ORDCONDSET", {"FIELD->AKTYWNY"});
  Call("DBCREATEINDEX", {Value(dir_ / "A.ntx"), "FIELD->KOD", Value(), false});
  Call("ORDCREATE", {Value(dir_ / "B.ntx"), Value(), "UPPER(FIELD->NAZWISKO)+DTOS(FIELD->DATA)", Value(), false});
  Call("ORDCREATE", {Value(dir_ / "C.ntx"), Value(), "FIELD->KWOTA", Value(), false});
  WorkArea& w = CurrentTable();
  int kod = w.FieldIndex("KOD"), naz = w.FieldIndex("NAZWISKO"), kw = w.FieldIndex("KWOTA"),
      akt = w.FieldIndex("AKTYWNY");
  for (uint32_t r = 3; r <= 4900; r += 97) {
    w.GoTo(r);
    w.PutField(kod, Value("Z" + std::to_string(r % 7)));
    w.PutField(naz, Value("Nowe " + std::to_string(r)));
    w.PutField(kw, Value(-1.0 * r, 12, 2));
    w.PutField(akt, Value(r % 2 == 0));
  }
  for (int i = 0; i < 30; ++i) {
    w.Append();
    w.PutField(kod, Value("AP" + std::to_string(i % 4)));
    w.PutField(akt, Value(true));
    w.PutField(kw, Value(i * 1.5, 12, 2));
  }
  w.Commit();
  // Each index as the changes left it: a sound tree in key order, walked by
  // the area as it holds it. Keys changed to a value others have stand after
  // those, so the entries are compared with a rebuild's in key and record
  // order.
  auto entries_of = [&](int i) {
    auto* o = dynamic_cast<NtxOrder*>(w.OrderAt(i));
    std::vector<NtxEntry> entries;
    uint64_t n = 0;
    EXPECT_TRUE(o && o->index().Check(true, &n, &entries).ok());
    Call("DBSETORDER", {i});
    EXPECT_EQ(WalkArea(), ntxtest::RecnosOf(entries));
    return entries;
  };
  std::vector<std::vector<NtxEntry>> live;
  for (int i = 1; i <= 3; ++i) {
    live.push_back(entries_of(i));
    std::stable_sort(live.back().begin(), live.back().end(), [](const NtxEntry& a, const NtxEntry& b) {
      int c = CompareKeys(a.key, b.key);
      return c != 0 ? c < 0 : a.recno < b.recno;
    });
  }
  Call("DBREINDEX");
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(entries_of(i) == live[i - 1]);
  }
  EXPECT_EQ(live[2].size(), 5030u);
}


// Pages of two index files that agree in every byte that means something:
// the count, the offset table, the used items and the rightmost subtree.
size_t SamePages(const std::string& a, const std::string& b) {
  uint16_t max = GetU16(a.data() + 18), item = GetU16(a.data() + 12);
  size_t same = 0;
  for (size_t p = kNtxPageSize; p + kNtxPageSize <= std::min(a.size(), b.size()); p += kNtxPageSize) {
    bool differ = std::memcmp(a.data() + p, b.data() + p, 2 + 2 * (max + 1u)) != 0;
    unsigned count = GetU16(a.data() + p);
    for (unsigned i = 0; i <= count && !differ; ++i) {
      unsigned slot = GetU16(a.data() + p + 2 + 2 * i);
      differ = slot + item > kNtxPageSize || std::memcmp(a.data() + p + slot, b.data() + p + slot, i < count ? item : 4) != 0;
    }
    same += !differ;
  }
  return same;
}

// A descending index built here walks as the other program's did right after
// its build, and lays out its tree as that program does: the pages its later
// changes left alone are the same as ours, as many as for the ascending
// index on the same key changed the same way.
TEST_F(NtxFunctions, DescendingIndexBuiltHereIsTheOtherProgramsTree) {
  auto built = ReadReferenceOrders("ZMDESC.built.txt", 1);
  ASSERT_EQ(built.size(), 1u);
  ASSERT_TRUE(built[0].descending);
  std::string desc = dir_ / "MYDESC.ntx", asc = dir_ / "MYASC.ntx";
  Call("ORDCONDSET", {Value(""), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(true)});
  Call("DBCREATEINDEX", {Value(desc), Value(built[0].key), Value(), Value(false)});
  EXPECT_TRUE(Call("ORDDESCEND").AsLogical());
  EXPECT_EQ(WalkArea(), built[0].recnos);
  std::vector<uint32_t> back;
  WorkArea& w = CurrentTable();
  for (w.GoBottom(); !w.Bof() && back.size() <= built[0].recnos.size(); w.Skip(-1)) back.push_back(w.RecNo());
  EXPECT_EQ(std::vector<uint32_t>(back.rbegin(), back.rend()), built[0].recnos);
  Call("DBCREATEINDEX", {Value(asc), Value(built[0].key), Value(), Value(false)});
  Call("DBCLEARINDEX");

  std::string ours = ntxtest::ReadFile(desc), theirs = ntxtest::ReadFile(dir_.CopyFixture("ZMDESC.ntx"));
  std::string ours_asc = ntxtest::ReadFile(asc), theirs_asc = ntxtest::ReadFile(dir_.CopyFixture("ZMNAZW.ntx"));
  ASSERT_GE(theirs.size(), ours.size());
  // The header past the change counter, root and free page: all of it, the flag at 280 too.
  EXPECT_EQ(ours.substr(12, kNtxPageSize - 12), theirs.substr(12, kNtxPageSize - 12));
  size_t same = SamePages(ours, theirs), same_asc = SamePages(ours_asc, theirs_asc);
  EXPECT_GT(same_asc, ours.size() / kNtxPageSize / 2);
  EXPECT_GE(same, same_asc);
  std::cout << "descending: " << same << " of " << ours.size() / kNtxPageSize - 1
            << " pages as theirs (ascending: " << same_asc << ")\n";
}


// The reference table after the other program's changes, with its three
// indexes (by name, by name descending, by name FOR KOD <> "USUN") open.
class NtxChanged : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dbf = dir_.CopyFixture("ZMIANY.dbf");
    dir_.CopyFixture("ZMIANY.dbt");
    orders_ = ReadReferenceOrders("ZMIANY.orders.txt", 3);
    Call("DBUSEAREA", {true, Value(), Value(dbf), "ZMIANY", false, false});
    for (const auto& o : orders_) Call("DBSETINDEX", {Value(dir_.CopyFixture(o.name + ".ntx"))});
    ASSERT_EQ(CurrentTable().OrderCount(), 3);
  }
  void TearDown() override { WorkAreas::Get().CloseAll(); }

  TempDir dir_;
  std::vector<ntxtest::ReferenceOrder> orders_;
};

TEST_F(NtxChanged, IndexesWalkOnTheAreaAsTheOtherProgramLeftThem) {
  WorkArea& w = CurrentTable();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(orders_[i - 1].name);
    Call("DBSETORDER", {i});
    EXPECT_EQ(WalkArea(), orders_[i - 1].recnos);
    std::vector<uint32_t> back;
    for (w.GoBottom(); !w.Bof() && back.size() <= orders_[i - 1].recnos.size(); w.Skip(-1)) back.push_back(w.RecNo());
    EXPECT_EQ(std::vector<uint32_t>(back.rbegin(), back.rend()), orders_[i - 1].recnos);
  }
}

// A record given the name of many others: in each index its entry goes
// after all of theirs, as the other program puts it, and a seek for the name
// still lands on the first of them.
TEST_F(NtxChanged, AKeyChangedToAValueOthersHaveGoesAfterThem) {
  WorkArea& w = CurrentTable();
  const int naz = w.FieldIndex("NAZWISKO"), kod = w.FieldIndex("KOD");
  std::map<std::string, int> names;
  for (uint32_t r = 1; r <= w.LastRec(); ++r) {
    w.GoTo(r);
    ++names[w.GetField(naz).AsText()];
  }
  auto common = std::max_element(names.begin(), names.end(), [](auto& a, auto& b) { return a.second < b.second; });
  const std::string name = common->first;
  ASSERT_GT(common->second, 100);
  uint32_t moved = 1;  // the first record of another name that the FOR index holds too
  for (w.GoTo(moved); w.GetField(naz).AsText() == name || w.GetField(kod).AsText() == "USUN"; w.GoTo(++moved)) {}
  w.PutField(naz, Value(name));
  w.Commit();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(orders_[i - 1].name);
    std::vector<uint32_t> want = orders_[i - 1].recnos;
    want.erase(std::find(want.begin(), want.end(), moved));
    uint32_t first = 0;
    auto last = want.end();
    for (auto it = want.begin(); it != want.end(); ++it) {
      w.GoTo(*it);
      if (w.GetField(naz).AsText() != name) continue;
      if (!first) first = *it;
      last = it;
    }
    ASSERT_TRUE(first);
    want.insert(last + 1, moved);
    Call("DBSETORDER", {i});
    EXPECT_EQ(WalkArea(), want);
    EXPECT_TRUE(w.Seek(Value(name), false));
    EXPECT_EQ(w.RecNo(), first);
    auto* o = dynamic_cast<NtxOrder*>(w.OrderAt(i));
    uint64_t n = 0;
    Status s = o->index().Check(false, &n);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
}

}  // namespace
}  // namespace xb

namespace xb {
namespace {

// Keys of fields read straight from the record are the keys the compiled
// expressions give, for every kind of stored byte: Polish lower case, a
// blank date, date bytes that are no date, logical bytes of every spelling.
TEST(NtxRecordKeys, FieldKeysEqualTheCompiledExpressions) {
  TempDir dir;
  std::string path = dir / "K.dbf";
  ASSERT_TRUE(DbfTable::Create(path, {{"NAME", 'C', 12, 0}, {"DATA", 'D', 8, 0}, {"AKT", 'L', 1, 0}}).ok());
  // Raw records: name, date bytes, logical byte.
  const char* rows[][3] = {{"\xa5" "b\xa4" "c", "20240229", "T"}, {"zeta", "        ", "y"},
                           {"Alfa", "20231345", "Y"},               {"beta", "2023x101", "t"},
                           {"gamma", "20230230", "F"},             {"delta", "19991231", " "}};
  {
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(DbfTable::Open(path, false, false, &t).ok());
    for (size_t i = 0; i < std::size(rows); ++i) ASSERT_TRUE(t->Append().ok());
    ASSERT_TRUE(t->Close().ok());
  }
  {
    std::string bytes = ntxtest::ReadFile(path);
    size_t hdr = 32 + 3 * 32 + 2, len = 1 + 12 + 8 + 1;
    for (size_t i = 0; i < std::size(rows); ++i) {
      std::string rec = " " + std::string(rows[i][0]) + std::string(12 - std::strlen(rows[i][0]), ' ') + rows[i][1] + rows[i][2];
      bytes.replace(hdr + i * len, len, rec);
    }
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  const std::string key = "UPPER(FIELD->NAME)+DTOS(FIELD->DATA)";
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "K", false, false));
  CallFunction("ORDCONDSET", {Value("FIELD->AKT")});
  CallFunction("DBCREATEINDEX", {Value(dir / "K.ntx"), Value(key), Value(), Value(false)});
  WorkArea& w = CurrentTable();
  auto* order = dynamic_cast<NtxOrder*>(w.OrderAt(1));
  ASSERT_NE(order, nullptr);
  CompileResult k = Compile(key), c = Compile("FIELD->AKT");
  ASSERT_TRUE(k && c);
  std::map<uint32_t, std::string> want;
  for (uint32_t r = 1; r <= std::size(rows); ++r) {
    w.GoTo(r);
    if (c.expr->Eval().AsLogical()) want[r] = k.expr->Eval().AsText();
    OrderKey fast = order->KeyOfCurrent();
    EXPECT_EQ(fast.present, want.count(r) == 1) << r;
    if (fast.present) {
      EXPECT_EQ(fast.bytes, want[r]) << r;
    }
  }
  std::vector<NtxEntry> entries = ntxtest::WalkForward(order->index());
  ASSERT_EQ(entries.size(), want.size());
  for (const NtxEntry& e : entries) EXPECT_EQ(e.key, want[e.recno]) << e.recno;
  WorkAreas::Get().CloseAll();
}

}  // namespace
}  // namespace xb

namespace xb {
namespace {

// Keys read from the record bytes in blocks give the very file that keys
// evaluated record by record give (an EVAL block makes a build load every
// record): across block edges, by several threads (enough records) and by
// one (a scope of fewer), over appended records not yet written to the file,
// with FOR, UNIQUE and DESCENDING.
TEST(NtxRecordKeys, BlockReadBuildsEqualRecordByRecordBuilds) {
  TempDir dir;
  std::string path = dir / "B.dbf";
  ASSERT_TRUE(DbfTable::Create(path, {{"NAME", 'C', 12, 0}, {"DATA", 'D', 8, 0}, {"AKT", 'L', 1, 0}}).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(true, path, "B", false, false));
  WorkArea& w = CurrentTable();
  static const char* names[] = {"Żak", "zając", "Zając", "ada", "Ada", "Łoś", "lis", ""};
  std::mt19937 rng(3);
  for (uint32_t r = 1; r <= 80000; ++r) {
    w.Append();
    w.PutField(0, Value(Cp852(names[rng() % 8]) + std::to_string(rng() % 50)));
    w.PutField(1, Value::Date(rng() % 5 ? DayFromDate(1990 + rng() % 30, 1 + rng() % 12, 1 + rng() % 28) : 0));
    w.PutField(2, Value(rng() % 3 != 0));
    if (r == 50000) w.Commit();  // the rest stays with the table, unwritten
  }
  struct Case {
    const char* what;
    const char* for_text;
    uint32_t start, next;
    bool unique, descending;
  } cases[] = {
      {"all", "", 0, 0, false, false},          {"for", "FIELD->AKT", 0, 0, false, false},
      {"scope", "AKT", 23000, 30000, false, false}, {"unique", "", 0, 0, true, false},
      {"descending", "AKT", 0, 0, false, true},
  };
  const char* key = "UPPER(NAME)+DTOS(FIELD->DATA)";
  Value each = Value(MakeNativeBlock([](Args&) { return Value(true); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string files[2];
    for (int slow = 0; slow < 2; ++slow) {
      files[slow] = dir / (std::string(slow ? "S" : "F") + c.what + ".ntx");
      Value start = c.start ? Value(static_cast<int>(c.start)) : Value();
      Value next = c.next ? Value(static_cast<int>(c.next)) : Value();
      Call("ORDCONDSET", {Value(c.for_text), Value(), Value(), Value(), slow ? each : Value(), Value(slow ? 7 : 0),
                          start, next, Value(), Value(), Value(c.descending)});
      Call("DBCREATEINDEX", {Value(files[slow]), Value(key), Value(), Value(c.unique)});
    }
    std::vector<uint32_t> walked = WalkArea();
    EXPECT_GT(walked.size(), 100u);
    if (c.start) {
      EXPECT_GE(*std::min_element(walked.begin(), walked.end()), c.start);
      EXPECT_LT(*std::max_element(walked.begin(), walked.end()), c.start + c.next);
    }
    std::string a = ntxtest::ReadFile(files[0]), b = ntxtest::ReadFile(files[1]);
    auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size() << ", first difference at byte "
                        << (differ.first - a.begin());
  }
  WorkAreas::Get().CloseAll();
}

}  // namespace
}  // namespace xb
