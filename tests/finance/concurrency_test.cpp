// Two stations (processes) numbering documents and booking into one desk's
// reports at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "finance/areas_guard.h"
#include "finance/docid.h"
#include "finance/reports.h"
#include "xbase/clock.h"
#include "finance/finance_fixture.h"
#include "xbase/functions.h"
#include "xbase/process_test_util.h"

namespace qor {
namespace {

using testing::FinanceTest;
using xb::Value;

constexpr int kStations = 2;

class StationsTest : public FinanceTest {
 protected:
  // Both stations meet here before going on: each tells the other it has
  // arrived and waits for the other's word.
  void Meet(int station) {
    meet_[station].Send('m');
    meet_[1 - station].Receive();
  }

  // Runs body in kStations processes started together; answers their exit codes.
  std::vector<int> RunStations(const std::function<int(int)>& body) {
    xb::WorkAreas::Get().CloseAll();  // a child must not share the parent's open files
    xb::testing::Channel go;
    std::vector<pid_t> pids;
    for (int s = 0; s < kStations; ++s)
      pids.push_back(xb::testing::Spawn([&, s] {
        xb::UseSystemClock();  // lock waits take real time while the other station works
        answer = 1;            // a lock question is answered "try again"
        go.Receive();
        return body(s);
      }));
    for (int s = 0; s < kStations; ++s) go.Send('g');
    std::vector<int> codes;
    for (pid_t p : pids) codes.push_back(xb::testing::WaitFor(p));
    return codes;
  }

 private:
  xb::testing::Channel meet_[kStations];
};

TEST_F(StationsTest, TwoStationsGetDistinctAscendingIdentifiers) {
  constexpr int kEach = 200;
  Open(64);
  Open(65);
  std::vector<int> codes = RunStations([&](int) {
    if (!VexaOpen(Value(64), Value(), Value("H"))) return 1;
    std::string last = NoDocId();
    for (int i = 0; i < kEach; ++i) {
      if (!NewDocument(false)) return 2;
      xb::WorkArea& d = *xb::WorkAreas::Get().Area(65);
      std::string id = d.GetField(d.FieldIndex("DOKID")).AsText();
      d.Unlock();
      if (id <= last) return 3;  // each station's identifiers ascend
      last = id;
    }
    return 0;
  });
  EXPECT_EQ(codes, std::vector<int>(kStations, 0));
  xb::WorkArea& d = Open(65);
  std::set<std::string> ids;
  for (uint32_t r = 1; r <= d.LastRec(); ++r) {
    d.GoTo(r);
    std::string id = d.GetField(d.FieldIndex("DOKID")).AsText();
    for (char b : id) EXPECT_TRUE(b != 32 && b != 34 && b != 39) << r;
    ids.insert(id);
  }
  EXPECT_EQ(d.LastRec(), static_cast<uint32_t>(kStations * kEach));
  ASSERT_EQ(ids.size(), static_cast<size_t>(kStations * kEach)) << "no identifier given twice";
  // They are the first identifiers of the sequence, none skipped.
  std::string id = NoDocId();
  for (const std::string& got : ids) {
    id = NextDocId(id);
    ASSERT_EQ(got, id);
  }
  xb::WorkArea& reg = Open(64);
  EXPECT_EQ(reg.LastRec(), static_cast<uint32_t>(kStations * kEach)) << "no placeholder left behind";
}

TEST_F(StationsTest, TwoStationsBookingOneDeskMakeOneReportADateWithPositionsOneToN) {
  constexpr int kDays = 2;
  constexpr int kEachDay = 3;
  Open(64);
  Open(65);
  Open(67);
  std::vector<int> codes = RunStations([&](int s) {
    // A document row's keys are computed before the row is written, one of
    // them by a function called by name: slowed down once the row has its
    // report, it leaves the other station time to take a position of its
    // own before this one's is written, unless the report's lock keeps it out.
    xb::NativeFunction key = xb::FindFunction("RK1DOBR")->fn;
    xb::RegisterFunction("RK1DOBR", [key](xb::Args& a) {
      if (!fin::AllTrim(a[1].AsText()).empty()) xb::Sleep(0.05);
      return key(a);
    });
    for (int day = 1; day <= kDays; ++day) {
      Meet(s);
      for (int i = 0; i < kEachDay; ++i) {
        bool ok = xb::CallFunction("DOKADD", {Value("S" + std::to_string(s)), Value("KL"), Value(i % 2 ? "KW" : "KP"),
                                              Day(2026, 3, day), Value("K01"), Value(""), Value(""), Value(10),
                                              Value("ZLN"), Value(1)})
                      .AsLogical();
        if (!ok) return 1;
      }
    }
    return 0;
  });
  EXPECT_EQ(codes, std::vector<int>(kStations, 0));
  xb::WorkArea& rk = Open(67);
  std::map<std::string, xb::DayNumber> reports;
  for (uint32_t r = 1; r <= rk.LastRec(); ++r) {
    rk.GoTo(r);
    std::string ident = rk.GetField(rk.FieldIndex("IDENT")).AsText();
    EXPECT_EQ(reports.count(ident), 0u) << "one number, one report: " << ident;
    reports[ident] = rk.GetField(rk.FieldIndex("ODDATY")).AsDate();
    double in = rk.GetField(rk.FieldIndex("WINIEN")).AsNumber(), out = rk.GetField(rk.FieldIndex("MA")).AsNumber();
    EXPECT_EQ(in + out, kStations * kEachDay * 10) << ident;
  }
  EXPECT_EQ(reports.size(), static_cast<size_t>(kDays)) << "one report a date";
  xb::WorkArea& d = Open(65);
  std::map<std::string, std::vector<int>> positions;
  for (uint32_t r = 1; r <= d.LastRec(); ++r) {
    d.GoTo(r);
    positions[d.GetField(d.FieldIndex("IDENT")).AsText()].push_back(
        static_cast<int>(d.GetField(d.FieldIndex("RAPORTLP")).AsNumber()));
  }
  ASSERT_EQ(positions.size(), static_cast<size_t>(kDays));
  std::vector<int> one_to_n(kStations * kEachDay);
  for (size_t i = 0; i < one_to_n.size(); ++i) one_to_n[i] = static_cast<int>(i) + 1;
  for (auto& [ident, list] : positions) {
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, one_to_n) << ident;
  }
}

TEST_F(StationsTest, TwoStationsOpeningTheReportOfANewDateMakeOne) {
  constexpr int kDays = 40;
  Open(67);
  std::vector<int> codes = RunStations([&](int s) {
    for (int day = 1; day <= kDays; ++day) {
      Meet(s);
      std::string ident;
      if (!FindReport("K01", xb::DayFromDate(2026, 4, 1) + day, &ident, Value(s == 0), 10, false)) return 1;
    }
    return 0;
  });
  EXPECT_EQ(codes, std::vector<int>(kStations, 0));
  xb::WorkArea& rk = Open(67);
  EXPECT_EQ(rk.LastRec(), static_cast<uint32_t>(kDays));
  std::set<std::string> idents;
  double balance = 0;
  rk.SetControllingOrder(2);
  for (rk.GoTop(); !rk.Eof(); rk.Skip(1)) {
    idents.insert(rk.GetField(rk.FieldIndex("IDENT")).AsText());
    EXPECT_EQ(rk.GetField(rk.FieldIndex("WINIEN")).AsNumber(), 10);
    EXPECT_EQ(rk.GetField(rk.FieldIndex("MA")).AsNumber(), 10);
    EXPECT_EQ(rk.GetField(rk.FieldIndex("BILANS")).AsNumber(), balance) << "each opens with the one before's close";
  }
  EXPECT_EQ(idents.size(), static_cast<size_t>(kDays));
}

}  // namespace
}  // namespace qor
