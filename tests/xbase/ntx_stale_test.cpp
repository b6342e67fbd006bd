// An index out of step with its table: a record's key changed while the
// index was closed (or by a writer that died between the table and the
// index). The area walks the entries as the index holds them, each once,
// in both directions, with SET DELETED and a filter hiding records; a
// reindex mends the index.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbf_test_util.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

using testing::SetDeletedScope;
using testing::TempDir;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return CallFunction(name, args); }

constexpr uint32_t kRecords = 12;

// Records 1..12 named K01..K12 (key order is record order), N = the record
// number, records 6 and 9 deleted; an index on NAME, closed again.
std::string MakeTable(const TempDir& dir) {
  std::string path = dir / "STALE.DBF";
  EXPECT_TRUE(DbfTable::Create(path, {{"NAME", 'C', 10, 0}, {"N", 'N', 4, 0}}).ok());
  EXPECT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
  WorkArea& w = CurrentTable();
  for (uint32_t r = 1; r <= kRecords; ++r) {
    w.Append();
    w.PutField(0, Value(std::string(r < 10 ? "K0" : "K") + std::to_string(r)));
    w.PutField(1, Value(static_cast<int>(r)));
    if (r == 6 || r == 9) w.Delete();
  }
  Call("DBCREATEINDEX", {Value(dir / "STALE.ntx"), "FIELD->NAME", Value(), false});
  WorkAreas::Get().CloseAll();
  return path;
}

std::vector<uint32_t> Walk(WorkArea& w, int direction) {
  std::vector<uint32_t> out;
  if (direction > 0) w.GoTop();
  else w.GoBottom();
  while (!(direction > 0 ? w.Eof() : w.Bof()) && out.size() <= 3 * kRecords) {
    out.push_back(w.RecNo());
    w.Skip(direction);
  }
  if (direction < 0) std::reverse(out.begin(), out.end());
  return out;
}

TEST(NtxStale, AnIndexOutOfStepIsWalkedEntryByEntryBothWays) {
  struct Case {
    const char* what;
    uint32_t record;
    const char* name;  // given while the index was closed
  } cases[] = {
      {"key now sorts before every entry", 5, "A00"},
      {"key now sorts after every entry", 5, "Z99"},
      {"key now sorts a little later", 4, "K08x"},
      {"key now sorts a little earlier", 10, "K02x"},
      {"a deleted record's key now sorts first", 6, "A00"},
      {"the last record's key now sorts first", 12, "A00"},
      {"the first record's key now sorts last", 1, "Z99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = MakeTable(dir);
    ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", false, false));
    CurrentTable().GoTo(c.record);
    CurrentTable().PutField(0, Value(std::string(c.name)));
    WorkAreas::Get().CloseAll();

    ASSERT_TRUE(WorkAreas::Get().Use(true, path, "", true, false));
    Call("DBSETINDEX", {Value(dir / "STALE.ntx")});
    WorkArea& w = CurrentTable();
    for (bool deleted : {false, true}) {
      for (const char* filter : {static_cast<const char*>(nullptr), "FIELD->N != 3 .AND. FIELD->N != 11"}) {
        SCOPED_TRACE(std::string(deleted ? "SET DELETED ON" : "SET DELETED OFF") + (filter ? ", filter" : ""));
        SetDeletedScope del(deleted);
        if (filter) Call("DBSETFILTER", {Value(CompileBlock(filter)), filter});
        else Call("DBCLEARFILTER");
        // The entries as the index holds them: records 1..12 by their old names.
        std::vector<uint32_t> want;
        for (uint32_t r = 1; r <= kRecords; ++r) {
          if (deleted && (r == 6 || r == 9)) continue;
          if (filter && (r == 3 || r == 11)) continue;
          want.push_back(r);
        }
        EXPECT_EQ(Walk(w, 1), want);
        EXPECT_EQ(Walk(w, -1), want);
      }
    }
    // A reindex puts the record where its key now sorts.
    Call("DBCLEARFILTER");
    Call("DBREINDEX");
    std::vector<std::pair<std::string, uint32_t>> by_name;
    for (uint32_t r = 1; r <= kRecords; ++r) {
      w.GoTo(r);
      by_name.emplace_back(w.GetField(0).AsText(), r);
    }
    std::sort(by_name.begin(), by_name.end());
    std::vector<uint32_t> want;
    for (auto& [name, r] : by_name) want.push_back(r);
    EXPECT_EQ(Walk(w, 1), want);
    WorkAreas::Get().CloseAll();
  }
}

}  // namespace
}  // namespace xb
