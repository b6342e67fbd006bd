/*
 * Checks the document identifier scheme: five bytes read as a base-128 number, most significant
 * byte first. NextDocId steps that number up and skips any value holding byte 32, 34 or 39. The
 * fixture tests drive the script functions NEXTDOKID, DO_NEW, ADDIDOBR, DELIDOBR, OBSPRCHECKID and
 * REBUILDID. These keep the registry in area 64 in step with the identifiers of the documents in
 * area 65. Several checks also show that each call puts back the caller's selected area, locks,
 * orders and record positions.
 */
#include "finance/docid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "finance/finance_fixture.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;

// Builds an identifier from raw byte values, so a case can name bytes 0, 9 or 127 without escapes.
std::string Id(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(DocId, NextIdentifierSkipsBlankQuoteAndApostrophe) {
  struct {
    std::string from, next;
  } cases[] = {
      {Id({0, 0, 0, 0, 0}), Id({0, 0, 0, 0, 1})},
      {Id({0, 0, 0, 0, 31}), Id({0, 0, 0, 0, 33})},   // 32 skipped
      {Id({0, 0, 0, 0, 33}), Id({0, 0, 0, 0, 35})},   // 34 skipped
      {Id({0, 0, 0, 0, 38}), Id({0, 0, 0, 0, 40})},   // 39 skipped
      {Id({0, 0, 0, 0, 127}), Id({0, 0, 0, 1, 0})},   // the carry
      {Id({0, 0, 1, 127, 127}), Id({0, 0, 2, 0, 0})},
      {Id({0, 0, 0, 31, 127}), Id({0, 0, 0, 33, 0})},  // the carry steps over 32 too
      {Id({9, 9, 9, 9, 8}), Id({9, 9, 9, 9, 11})},     // all tabs, then tabs and a line feed: skipped
      {Id({13, 13, 13, 13, 12}), Id({13, 13, 13, 13, 14})},
      {Id({1}), Id({0, 0, 0, 0, 2})},                  // a short text counts as padded with bytes 0
  };
  for (auto& c : cases) {
    // The numeric value is streamed only to show which case failed.
    EXPECT_EQ(NextDocId(c.from), c.next) << DocIdValue(c.from);
  }
}

// Worked example: {1,2,3,4,5} is 1·128⁴ + 2·128³ + 3·128² + 4·128 + 5. The largest, all 127s, is
// 128⁵ − 1 = 34359738367.
TEST(DocId, NumericValueIsBase128AndKeepsTheOrder) {
  struct {
    std::string id;
    double value;
  } cases[] = {
      {Id({0, 0, 0, 0, 1}), 1},
      {Id({0, 0, 0, 1, 0}), 128},
      {Id({0, 0, 1, 0, 0}), 16384},
      {Id({1, 2, 3, 4, 5}), 1.0 * 268435456 + 2 * 2097152 + 3 * 16384 + 4 * 128 + 5},
      {Id({127, 127, 127, 127, 127}), 34359738367.0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(DocIdValue(c.id), c.value);
    // The script function KONWERTID must give the same number as DocIdValue.
    EXPECT_EQ(xb::CallFunction("KONWERTID", {Value(c.id)}).AsNumber(), c.value);
  }
  // Every step of a long run goes up in value and in byte order.
  std::string id = NoDocId();
  // Each step adds at least 1, so 20000 steps pass 128·128 = 16384 and force at least one carry
  // into the third byte. Every byte stays within 0..127, so plain std::string comparison agrees
  // with numeric order whether char is signed or not.
  for (int i = 0; i < 20000; ++i) {
    std::string next = NextDocId(id);
    ASSERT_GT(DocIdValue(next), DocIdValue(id));
    ASSERT_GT(next, id);
    for (char b : next) ASSERT_TRUE(b != 32 && b != 34 && b != 39);
    id = next;
  }
}

class DocIdTableTest : public FinanceTest {};

TEST_F(DocIdTableTest, NextIdentifierNeedsTheRegistryOpen) {
  // With the registry closed, NEXTDOKID answers NIL and raises exactly one alert, which the
  // fixture records in questions.
  EXPECT_TRUE(xb::CallFunction("NEXTDOKID", {Value(NoDocId())}).IsNil());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Nie udało się wygenerować identyfikatora.");
  // Opening the registry, even empty, is enough for the first identifier to be {0,0,0,0,1}.
  Open(64);
  EXPECT_EQ(xb::CallFunction("NEXTDOKID", {Value(NoDocId())}).AsText(), Id({0, 0, 0, 0, 1}));
}

TEST_F(DocIdTableTest, NewDocumentsNumberedFromTheRegistryLeftLockedForTheCaller) {
  // Opening then closing area 64 leaves the registry table created but closed. DO_NEW must open it
  // and close it again itself.
  Open(64);
  xb::WorkAreas::Get().Close(64);
  xb::WorkArea& dobr = Open(65);
  // Selecting area 1 before each call lets the test see that DO_NEW restores the caller's
  // selection.
  xb::WorkAreas::Get().Select(1);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(xb::CallFunction("DO_NEW").AsLogical());
    EXPECT_EQ(xb::WorkAreas::Get().Current(), 1) << "the selected area is put back";
    EXPECT_EQ(dobr.GetField(dobr.FieldIndex("DOKID")).AsText(), Id({0, 0, 0, 0, i}));
    EXPECT_EQ(dobr.GetField(dobr.FieldIndex("NDOKID")).AsNumber(), i);
    auto locked = dobr.LockedRecords();
    EXPECT_NE(std::find(locked.begin(), locked.end(), dobr.RecNo()), locked.end()) << "the new row stays locked";
    // The caller owns the lock on the new row and must release it; here it is released before the
    // next DO_NEW.
    dobr.Unlock();
  }
  EXPECT_EQ(xb::WorkAreas::Get().Area(64), nullptr) << "IDOBR closed again by the call that opened it";
  // The registry holds the three, with no placeholder left.
  xb::WorkArea& ids = Open(64);
  std::vector<std::string> registered;
  for (ids.GoTop(); !ids.Eof(); ids.Skip(1)) registered.push_back(ids.GetField(0).AsText());
  EXPECT_EQ(registered, (std::vector<std::string>{Id({0, 0, 0, 0, 1}), Id({0, 0, 0, 0, 2}), Id({0, 0, 0, 0, 3})}));
  // The registry's highest identifier, not DOBR's, decides the next one.
  ids.GoBottom();
  // Rewriting the registry's last entry to {0,0,0,1,31} makes the next identifier skip byte 32 in
  // the low position. The result is {0,0,0,1,33}, although DOBR's highest is only 3.
  ASSERT_TRUE(ids.LockRecord(ids.RecNo(), true));
  ids.PutField(0, Value(Id({0, 0, 0, 1, 31})));
  ids.Commit();
  ids.Unlock();
  xb::WorkAreas::Get().Select(1);
  ASSERT_TRUE(xb::CallFunction("DO_NEW").AsLogical());
  EXPECT_EQ(dobr.GetField(dobr.FieldIndex("DOKID")).AsText(), Id({0, 0, 0, 1, 33}));
}

TEST_F(DocIdTableTest, RebuiltRegistryMatchesTheDocuments) {
  xb::WorkArea& dobr = Open(65);
  // DOBR holds 5, 1 and 3 out of order and the registry holds 1 and 9, so the check must fail
  // before the rebuild.
  for (int i : {5, 1, 3}) Row(65, {{"DOKID", Value(Id({0, 0, 0, 0, i}))}});
  Row(65, {{"DOKID", Value(NoDocId())}});  // a removed document's row: not registered
  xb::WorkArea& ids = Open(64);
  Row(64, {{"DOKID", Value(Id({0, 0, 0, 0, 1}))}});
  Row(64, {{"DOKID", Value(Id({0, 0, 0, 0, 9}))}});
  EXPECT_FALSE(xb::CallFunction("OBSPRCHECKID").AsLogical());
  (void)dobr;
  (void)ids;
  // REBUILDID returns 0 when it has rebuilt. The registry then holds exactly DOBR's identifiers,
  // and the removed row's identifier is left out.
  EXPECT_EQ(xb::CallFunction("REBUILDID", {Value(), Value(true)}).AsNumber(), 0);
  EXPECT_TRUE(xb::CallFunction("OBSPRCHECKID").AsLogical());
  xb::WorkArea& again = *xb::WorkAreas::Get().Area(64);
  std::vector<std::string> registered;
  for (again.GoTop(); !again.Eof(); again.Skip(1)) registered.push_back(again.GetField(0).AsText());
  EXPECT_EQ(registered, (std::vector<std::string>{Id({0, 0, 0, 0, 1}), Id({0, 0, 0, 0, 3}), Id({0, 0, 0, 0, 5})}));
  EXPECT_TRUE(again.Shared()) << "open for the other stations again";
  // An identifier removed from the registry breaks the check; with an archive
  // only DOBR's identifiers must be registered, and nothing is rebuilt.
  EXPECT_TRUE(xb::CallFunction("DELIDOBR", {Value(Id({0, 0, 0, 0, 3}))}).AsLogical());
  EXPECT_FALSE(xb::CallFunction("DELIDOBR", {Value(Id({0, 0, 0, 0, 7}))}).AsLogical());
  EXPECT_FALSE(xb::CallFunction("OBSPRCHECKID").AsLogical());
  Row(64, {{"DOKID", Value(Id({0, 0, 0, 0, 3}))}});
  Row(64, {{"DOKID", Value(Id({0, 0, 0, 0, 8}))}});
  EXPECT_FALSE(xb::CallFunction("OBSPRCHECKID").AsLogical()) << "8 is in the registry only";
  { std::ofstream(Install("ARCDEF.DBF")) << "x"; }
  EXPECT_TRUE(xb::CallFunction("ISARC").AsLogical());
  EXPECT_TRUE(xb::CallFunction("OBSPRCHECKID").AsLogical());
  EXPECT_EQ(xb::CallFunction("REBUILDID", {Value(), Value(true)}).AsNumber(), 1);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST_F(DocIdTableTest, IdentifierRowAddedToTheDocumentsKeepsTheCallersLocks) {
  xb::WorkArea& dobr = Open(65);
  uint32_t mine = Row(65, {{"DOKID", xb::Value(Id({0, 0, 0, 0, 1}))}});
  // The caller's lock on record 1 must survive ADDIDOBR. After the call, the record lock list is
  // exactly {mine} and no file lock remains.
  ASSERT_TRUE(dobr.LockRecord(mine, true));
  EXPECT_TRUE(xb::CallFunction("ADDIDOBR", {xb::Value(Id({0, 0, 0, 0, 9}))}).AsLogical());
  EXPECT_EQ(dobr.LastRec(), 2u);
  dobr.GoTo(2);
  EXPECT_EQ(dobr.GetField(dobr.FieldIndex("DOKID")).AsText(), Id({0, 0, 0, 0, 9}));
  EXPECT_FALSE(dobr.FileLocked());
  EXPECT_EQ(dobr.LockedRecords(), std::vector<uint32_t>{mine});
  xb::WorkAreas::Get().Close(65);
  // ADDIDOBR fails when DOBR is not open; it does not open the table itself.
  EXPECT_FALSE(xb::CallFunction("ADDIDOBR", {xb::Value(Id({0, 0, 0, 0, 9}))}).AsLogical()) << "DOBR not open";
}

// The registry check walks both tables in identifier order, and the rebuild
// walks DOBR: each puts the order and record it found back.
TEST_F(DocIdTableTest, RegistryCheckAndRebuildPutTheTablesPositionsBack) {
  xb::WorkArea& dobr = Open(65);
  // Rows go in as 2 then 1, so record order differs from identifier order and a changed position
  // would be detected.
  for (int i : {2, 1}) Row(65, {{"DOKID", Value(Id({0, 0, 0, 0, i}))}});
  xb::WorkArea& ids = Open(64);
  for (int i : {2, 1}) Row(64, {{"DOKID", Value(Id({0, 0, 0, 0, i}))}});
  dobr.SetControllingOrder(2);
  dobr.GoTo(1);
  ids.SetControllingOrder(0);
  ids.GoTo(1);
  EXPECT_TRUE(xb::CallFunction("OBSPRCHECKID").AsLogical());
  EXPECT_EQ(ids.ControllingOrder(), 0);
  EXPECT_EQ(ids.RecNo(), 1u);
  // Both calls are made after the first check, so the DOBR order and record are verified after
  // each one separately.
  for (const char* call : {"OBSPRCHECKID", "REBUILDID"}) {
    xb::CallFunction(call);
    EXPECT_EQ(dobr.ControllingOrder(), 2) << call;
    EXPECT_EQ(dobr.RecNo(), 1u) << call;
  }
}

}  // namespace
}  // namespace qor
