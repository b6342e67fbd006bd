// Stations (processes) numbering documents and booking into one desk's
// reports at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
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

// Stations kept running for many rounds, since starting a process costs more
// than a round. In each round every station opens its tables, all then start
// together, and each closes its tables again when done: between rounds the
// test has the files to itself. A refused lock is tried again after a
// millisecond, not half a second: the stations keep the fixed clock, on
// which the wait's tone takes no time, and the wait's note on the bottom line
// sleeps.
class StationRounds {
 public:
  // open(s) answers whether station s has its tables; body(s) answers its code.
  StationRounds(int stations, std::function<bool(int)> open, std::function<int(int)> body) {
    xb::WorkAreas::Get().CloseAll();  // a child must not share the parent's open files
    for (int s = 0; s < stations; ++s) to_.push_back(std::make_unique<xb::testing::Channel>());
    for (int s = 0; s < stations; ++s)
      pids_.push_back(xb::testing::Spawn([this, s, open, body] {
        xb::RegisterFunction("CMT", [](xb::Args&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return Value();
        });
        // A failure answers a code (the test waits for every station's).
        while (to_[s]->Receive() == 'o') {
          bool opened = false;
          try {
            opened = open(s);
          } catch (...) {
          }
          from_.Send('r');
          if (to_[s]->Receive() != 'g') break;
          int code = 97;
          try {
            if (opened) code = body(s);
          } catch (...) {
            code = 98;
          }
          xb::WorkAreas::Get().CloseAll();
          from_.Send(static_cast<char>(code));
        }
        return 0;
      }));
  }
  ~StationRounds() {
    for (auto& to : to_) to->Send('q');
    for (pid_t p : pids_) xb::testing::WaitFor(p);
  }
  StationRounds(const StationRounds&) = delete;
  StationRounds& operator=(const StationRounds&) = delete;

  // One round; answers the stations' codes, sorted.
  std::vector<int> Round() {
    for (auto& to : to_) to->Send('o');
    for (size_t s = 0; s < to_.size(); ++s) from_.Receive();
    for (auto& to : to_) to->Send('g');
    std::vector<int> codes;
    for (size_t s = 0; s < to_.size(); ++s) codes.push_back(from_.Receive());
    std::sort(codes.begin(), codes.end());
    return codes;
  }

 private:
  std::vector<std::unique_ptr<xb::testing::Channel>> to_;
  xb::testing::Channel from_;
  std::vector<pid_t> pids_;
};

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

  // Empties the table of a code (made when missing) and closes it.
  void Empty(int code) {
    ASSERT_TRUE(VexaOpen(Value(code), Value(), Value("AHPEX"))) << "table " << code;
    xb::WorkAreas::Get().Area(code)->Zap();
    xb::WorkAreas::Get().Close(code);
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

// While nothing is registered every station finds only placeholders, its own
// last among them, and none holds the lock of a registered identifier: the
// first identifier is the one the stations can be given twice. Each round
// starts several stations at once on an empty registry.
TEST_F(StationsTest, StationsStartingOnAnEmptyRegistryGetDistinctIdentifiers) {
  constexpr int kRounds = 100;
  constexpr int kMany = 4;
  constexpr int kEach = 5;
  StationRounds stations(
      kMany, [](int) { return VexaOpen(Value(64), Value(), Value("H")) && VexaOpen(Value(65), Value(), Value("H")); },
      [](int) {
        for (int i = 0; i < kEach; ++i) {
          if (!xb::CallFunction("DO_NEW").AsLogical()) return 2;
          xb::WorkAreas::Get().Area(65)->Unlock();
        }
        return 0;
      });
  for (int round = 0; round < kRounds; ++round) {
    Empty(64);
    Empty(65);
    ASSERT_EQ(stations.Round(), std::vector<int>(kMany, 0)) << "round " << round;
    xb::WorkArea& d = Open(65);
    std::set<std::string> ids;
    for (uint32_t r = 1; r <= d.LastRec(); ++r) {
      d.GoTo(r);
      ids.insert(d.GetField(d.FieldIndex("DOKID")).AsText());
    }
    ASSERT_EQ(d.LastRec(), static_cast<uint32_t>(kMany * kEach)) << "round " << round;
    ASSERT_EQ(ids.size(), static_cast<size_t>(kMany * kEach)) << "no identifier given twice, round " << round;
    std::string id = NoDocId();
    for (const std::string& got : ids) {
      id = NextDocId(id);
      ASSERT_EQ(got, id) << "none skipped, round " << round;
    }
    xb::WorkAreas::Get().CloseAll();
  }
}

// Record 1 of the registry, here a removed row that another station has
// taken up, is the lock under which the first identifier is taken: a station
// that finds nothing registered waits for it, looks again once it holds it,
// and when it is refused removes its placeholder and fails.
TEST_F(StationsTest, FirstIdentifierTakenUnderTheLockOfTheRegistrysFirstRecord) {
  const std::string seven("\0\0\0\0\7", kDocIdSize);
  const std::string eight("\0\0\0\0\10", kDocIdSize);
  struct {
    bool try_again;                     // the answer to the lock question
    std::string registered_meanwhile;   // by the other station while we wait
    std::vector<std::string> registry;  // live rows by record; the last is ours
  } cases[] = {
      {true, seven, {seven, eight}},
      {false, "", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.try_again ? "try again" : "give up");
    Empty(64);
    Empty(65);
    xb::WorkArea& reg = Open(64);
    Row(64, {{"DOKID", Value(NoDocId())}});
    ASSERT_TRUE(reg.LockRecord(1, true));
    reg.Delete();
    reg.Commit();
    reg.Unlock();
    xb::WorkAreas::Get().CloseAll();
    xb::testing::Channel held, go;
    pid_t other = xb::testing::Spawn([&] {
      bool locked = VexaOpen(Value(64), Value(), Value("H")) && xb::WorkAreas::Get().Area(64)->LockRecord(1, false);
      held.Send(locked ? 'h' : 'x');
      if (!locked) return 1;
      xb::WorkArea& ids = *xb::WorkAreas::Get().Area(64);
      go.Receive();
      if (!c.registered_meanwhile.empty()) {
        ids.GoTo(1);
        ids.Recall();
        ids.PutField(0, Value(c.registered_meanwhile));
        ids.Commit();
      }
      ids.Unlock();
      return 0;
    });
    ASSERT_EQ(held.Receive(), 'h') << "record 1 locked by the other station";
    int other_code = -1;
    auto let_go = [&] {
      if (other_code >= 0) return;
      go.Send('g');
      other_code = xb::testing::WaitFor(other);
    };
    on_question = [&] {
      if (c.try_again) let_go();
    };
    answer = c.try_again ? 1 : 2;
    questions.clear();
    xb::WorkArea& d = Open(65);
    Open(64);
    bool made = xb::CallFunction("DO_NEW").AsLogical();
    let_go();
    on_question = nullptr;
    EXPECT_EQ(other_code, 0);
    EXPECT_EQ(questions,
              std::vector<std::string>{"UWAGA!;Rekord chwilowo niedostępny [Ponowić dostęp] [Rezygnacja]"});
    ASSERT_EQ(made, !c.registry.empty());
    EXPECT_EQ(d.LastRec(), made ? 1u : 0u);
    if (made) {
      EXPECT_EQ(d.GetField(d.FieldIndex("DOKID")).AsText(), c.registry.back());
    }
    xb::WorkArea& ids = Open(64);
    std::vector<std::string> live;
    for (uint32_t r = 1; r <= ids.LastRec(); ++r) {
      ids.GoTo(r);
      if (!ids.Deleted()) live.push_back(ids.GetField(0).AsText());
    }
    EXPECT_EQ(live, c.registry) << "the placeholder of a refused lock is removed";
    xb::WorkAreas::Get().CloseAll();
  }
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
