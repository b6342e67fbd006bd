/*
 * Tests the locking helpers: waiting for a record or file lock with a countdown, giving up on ESC
 * or a refusal, blanking a record, and reusing deleted records. One DBF is opened in area 1 as the
 * program and in area 2 as another station holding locks. CMT and MYALERT are replaced by
 * recorders that collect the bottom-line texts and questions. Answers are taken from answers
 * first, then from answer. The PRNTR public variable sets the wait in seconds.
 */
#include "tables/locking.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless.h"
#include "console/input.h"
#include "console/keys.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"
#include "xbase/dbf_test_util.h"
#include "tables/tables_fixture.h"

namespace qor {
namespace {

using xb::Value;
using xb::WorkAreas;

// A shared table opened twice: area 1 ("A") is the program under test,
// area 2 ("B") another station holding locks on the same file.
class LockingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This runs before the recorders below are registered, so the originals are captured.
    // Resetting it in TearDown puts them back before the lambdas, which capture this, can outlive
    // the fixture.
    saved_ = std::make_unique<testing::SavedFunctions>(std::initializer_list<const char*>{"CMT", "MYALERT"});
    xb::con::UseHeadless();
    xb::SetRoot("/");  // the table is named by its Linux path
    xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 36000.0);
    path = dir / "T.DBF";
    // The fields are NAME C10, N N5.1, D date and L logical, one of each kind so RemoveRec's
    // blanking can be checked per type.
    ASSERT_TRUE(xb::DbfTable::Create(path, {{"NAME", 'C', 10, 0}, {"N", 'N', 5, 1}, {"D", 'D', 8, 0},
                                            {"L", 'L', 1, 0}}).ok());
    WorkAreas& wa = WorkAreas::Get();
    wa.Select(1);
    ASSERT_TRUE(wa.Use(false, path, "A", true, false));
    // Adds three records: NAME "rec1".."rec3", N 1.5/3.0/4.5, D 2024-01-01..03, L true.
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(wa.CurrentArea()->Append());
      wa.CurrentArea()->PutField(0, Value("rec" + std::to_string(i)));
      wa.CurrentArea()->PutField(1, Value(i * 1.5));
      wa.CurrentArea()->PutField(2, Value::Date(xb::DayFromDate(2024, 1, i)));
      wa.CurrentArea()->PutField(3, Value(true));
    }
    // Committed and unlocked so area B can take locks on these records.
    wa.CurrentArea()->Commit();
    wa.CurrentArea()->Unlock();
    wa.Select(2);
    ASSERT_TRUE(wa.Use(false, path, "B", true, false));
    wa.Select(1);
    wa.CurrentArea()->GoTo(1);

    // The bottom line and the questions, as the screen helpers show them.
    xb::RegisterFunction("CMT", [this](xb::Args& a) {
      bottom.push_back(a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : "<clear>");
      return Value();
    });
    xb::RegisterFunction("MYALERT", [this](xb::Args& a) {
      questions.push_back(xb::ToUtf8(a[0].AsText()));
      if (on_question) on_question();
      if (!answers.empty()) {
        int a = answers.front();
        answers.erase(answers.begin());
        return Value(a);
      }
      return Value(answer);
    });
    // A one-second wait gives two countdown messages, 1.0 and 0.5 s.
    xb::DeclarePublic("PRNTR") = Value(1);
    xb::DeclarePublic("PRNTF") = Value(1);
  }
  void TearDown() override {
    // Areas are closed before the temporary directory goes away, and _SET_DELETED is reset because
    // AddRecAll tests change it.
    WorkAreas::Get().CloseAll();
    xb::SetSetting(xb::_SET_DELETED, Value(false));
    xb::UseSystemClock();
    saved_.reset();
  }
  xb::WorkArea& other() { return *WorkAreas::Get().Area(2); }
  xb::WorkArea& mine() { return *WorkAreas::Get().Area(1); }

  xb::testing::TempDir dir;
  std::string path;
  std::vector<std::string> bottom;
  std::vector<std::string> questions;
  int answer = 2;
  std::vector<int> answers;  // taken first, in order
  // Runs inside MYALERT before the answer is chosen, so a test can change the other station's
  // locks while the question is shown.
  std::function<void()> on_question;
  std::unique_ptr<testing::SavedFunctions> saved_;
};

TEST_F(LockingTest, RefusedLockCountsDownByHalfSecondsAndFails) {
  ASSERT_TRUE(other().LockRecord(1, true));
  // After the one-second countdown the call fails, and with this first argument false no question
  // is asked.
  EXPECT_FALSE(LockRec(false, false, false));
  EXPECT_EQ(bottom, (std::vector<std::string>{
                        "Proszę czekać na dostęp do rekordu z A (1.0 s., ESC-rezygnacja)",
                        "Proszę czekać na dostęp do rekordu z A (0.5 s., ESC-rezygnacja)"}));
  EXPECT_TRUE(questions.empty());

  // Five seconds: eleven tries, the countdown from 5.0 to 0.5.
  bottom.clear();
  int tries = 0;
  xb::DeclarePublic("PRNTR") = Value("not a number");
  // A non-numeric PRNTR falls back to five seconds. That gives ten half-second messages from 5.0
  // to 0.5 and one last try, so eleven in all.
  EXPECT_FALSE(LoopTimeouted([&] { return ++tries, false; }, "w", WaitSeconds("PRNTR"), false, "f"));
  EXPECT_EQ(tries, 11);
  ASSERT_EQ(bottom.size(), 10u);
  EXPECT_EQ(bottom.front(), "w (5.0 s., ESC-rezygnacja)");
  EXPECT_EQ(bottom.back(), "w (0.5 s., ESC-rezygnacja)");
}

TEST_F(LockingTest, ZeroSecondsIsOneSilentTry) {
  xb::DeclarePublic("PRNTR") = Value(0);
  ASSERT_TRUE(other().LockRecord(1, true));
  // With zero seconds there is a single try, no countdown and no question, even though the first
  // argument is true.
  EXPECT_FALSE(LockRec(true, false, false));
  EXPECT_TRUE(bottom.empty());
  EXPECT_TRUE(questions.empty());
  other().Unlock();
  EXPECT_TRUE(LockRec(true, false, false));
}

TEST_F(LockingTest, EscGivesUpAndRefusalTriesOnceMore) {
  ASSERT_TRUE(other().LockRecord(1, true));
  // ESC is queued before the call, so the wait is given up before any countdown text appears, and
  // no question follows.
  xb::con::KeyPut(xb::con::K_ESC);
  EXPECT_FALSE(LockRec(true, false, false));
  EXPECT_TRUE(bottom.empty());

  // "Rezygnacja" at the question: one more try, which succeeds here because
  // the other station let go while the question was shown.
  answer = 2;
  on_question = [&] { other().Unlock(); };
  EXPECT_TRUE(LockRec(true, false, false));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "UWAGA!;Rekord chwilowo niedostępny");
}

TEST_F(LockingTest, RetryAnswerStartsTheCountdownAgain) {
  ASSERT_TRUE(other().LockFile());
  // The first answer restarts the whole countdown, and the second ends it, so two questions are
  // recorded.
  answers = {1, 2};  // "Ponowić dostęp" once, then give up
  EXPECT_FALSE(LockFile(true));
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(bottom.front(), "Proszę czekać na dostęp do zbioru (1.0 s., ESC-rezygnacja)");
  EXPECT_EQ(questions[0], "UWAGA!;Zbiór chwilowo niedostępny");
}

TEST_F(LockingTest, DeletedRecordIsRefusedWithoutTrying) {
  ASSERT_TRUE(mine().LockRecord(1, true));
  mine().Delete();
  mine().Unlock();
  // With the second argument true, a deleted record is refused without any lock attempt; only with
  // the first argument true is the question shown.
  EXPECT_FALSE(LockRec(false, true, false));
  EXPECT_TRUE(questions.empty());
  EXPECT_FALSE(LockRec(true, true, false));
  EXPECT_EQ(questions, std::vector<std::string>{"UWAGA !;Rekord skasowany."});
  EXPECT_TRUE(LockRec(true, false, false));  // without the refusal it locks
}

TEST_F(LockingTest, RemoveRecBlanksEveryFieldAndDeletes) {
  mine().GoTo(2);
  ASSERT_TRUE(RemoveRec(false, false, false));
  EXPECT_TRUE(mine().Deleted());
  // The C10 field becomes ten blanks, N becomes 0, D becomes an empty date (0), and L becomes
  // false.
  EXPECT_EQ(mine().GetField(0).AsText(), "          ");
  EXPECT_EQ(mine().GetField(1).AsNumber(), 0);
  EXPECT_EQ(mine().GetField(2).AsDate(), 0);
  EXPECT_FALSE(mine().GetField(3).AsLogical());
  EXPECT_EQ(mine().LockedRecords(), std::vector<uint32_t>{2});  // the caller unlocks
}

TEST_F(LockingTest, AddRecAllReusesTheFirstDeletedRecordItCanLock) {
  for (uint32_t r : {1u, 2u}) {
    mine().GoTo(r);
    ASSERT_TRUE(RemoveRec(false, false, false));
  }
  mine().Unlock();
  xb::SetSetting(xb::_SET_DELETED, Value(true));
  // The filter and SET DELETED are set here to check that AddRecAll leaves both as it found them.
  mine().SetFilter(Value(xb::MakeNativeBlock([](xb::Args&) { return Value(true); })), "L");

  // Record 1 is held by another station: record 2 is reused.
  ASSERT_TRUE(other().LockRecord(1, true));
  // Record 1 cannot be locked, so the search moves on, recalls deleted record 2 and reuses it, and
  // LastRec stays 3.
  ASSERT_TRUE(AddRecAll(false, false));
  EXPECT_EQ(mine().RecNo(), 2u);
  EXPECT_FALSE(mine().Deleted());
  EXPECT_EQ(mine().LastRec(), 3u);
  EXPECT_EQ(mine().FilterText(), "L");
  EXPECT_TRUE(xb::SetDeleted());

  // Record 1 still held: the next call stops at the live record 2 and appends.
  mine().Unlock();
  // Record 2 is live now and record 1 is still held, so nothing can be reused and a new record 4
  // is appended.
  ASSERT_TRUE(AddRecAll(false, false));
  EXPECT_EQ(mine().RecNo(), 4u);
  EXPECT_EQ(mine().LastRec(), 4u);
}

TEST_F(LockingTest, AddRecAllLeavesARecordAnotherStationReusedAlone) {
  mine().GoTo(1);
  ASSERT_TRUE(RemoveRec(false, false, false));
  mine().Unlock();
  // The other station reuses record 1 and writes its data, then lets go.
  other().GoTo(1);
  ASSERT_TRUE(other().LockRecord(1, true));
  other().Recall();
  other().PutField(0, Value("theirs"));
  other().Commit();
  other().Unlock();
  // Record 1 was recalled by the other station, so it is no longer deleted and must not be reused.
  // Record 4 is appended instead and "theirs" survives.
  ASSERT_TRUE(AddRecAll(false, false));
  EXPECT_EQ(mine().RecNo(), 4u);  // appended, not reused
  mine().GoTo(1);
  EXPECT_EQ(mine().GetField(0).AsText(), "theirs    ");
}

}  // namespace
}  // namespace qor
