// New numbers of branches, sets and groups are read and written under one
// held file lock: stations appending at once never share a number.
#include <set>

#include "datasets/datasets_fixture.h"
#include "datasets/screens.h"
#include "xbase/clock.h"
#include "xbase/process_test_util.h"

namespace qor {
namespace {

using testing::DatasetsTest;
using xb::Value;

class NumberingTest : public DatasetsTest {};

TEST_F(NumberingTest, TwoStationsAppendingAtOnceGetDifferentNumbers) {
  OpenModel();
  AddGroup(7, "05_WAL", "STARY", "\\ZQ\\GM\\");
  xb::WorkAreas::Get().CloseAll();
  constexpr int kEach = 300;
  xb::testing::Channel go;
  auto station = [&](int engine) {
    return [this, engine, &go] {
      xb::UseSystemClock();
      go.Receive();  // both start together
      answer = 1;  // a lock still refused after the wait: try again
      if (!VexaOpen(Value(ds::kClass))) return 1;
      ds::Table cls(ds::kClass);
      for (int i = 0; i < kEach; ++i) {
        double n = 0;
        if (engine == 0) {
          // As the verification registers a group.
          if (!ds::AppendNumbered(ds::kClass, 1, "CLASS", &n)) return 2;
        } else {
          // As a register appends a record and writes it.
          if (!ds::AppendOf(ds::kClass) || !ds::NumberAppended(ds::kClass, 1, "CLASS", &n)) return 3;
        }
        cls.Put("TYPE", Value("05_WAL"));
        cls.W().Commit();
        cls.W().Unlock();
      }
      return 0;
    };
  };
  pid_t a = xb::testing::Spawn(station(0));
  pid_t b = xb::testing::Spawn(station(1));
  go.Send('1');
  go.Send('1');
  EXPECT_EQ(xb::testing::WaitFor(a), 0);
  EXPECT_EQ(xb::testing::WaitFor(b), 0);
  ASSERT_TRUE(VexaOpen(Value(ds::kClass)));
  std::set<std::string> numbers;
  for (const std::string& n : Rows(ds::kClass, {"CLASS"})) EXPECT_TRUE(numbers.insert(n).second) << "twice: " << n;
  EXPECT_EQ(numbers.size(), 2u * kEach + 1);
  EXPECT_EQ(ds::NextNumber(ds::kClass, 1, "CLASS"), 2 * kEach + 8);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST_F(NumberingTest, TwoStationsAddingBranchesThroughTheRegisterWriteGetDifferentNumbers) {
  OpenModel();
  xb::WorkAreas::Get().CloseAll();
  constexpr int kEach = 150;
  xb::testing::Channel go;
  auto station = [&](char name) {
    return [this, name, &go] {
      xb::UseSystemClock();
      go.Receive();
      answer = 2;  // no data set for the new branch
      if (!VexaOpenAll(Codes({20, 21, 22, 23, 24}))) return 1;
      for (int i = 0; i < kEach; ++i) {
        // As the register appends a record and hands the form's buffer to its write.
        xb::WorkAreas::Get().Select(ds::kGroup);
        Value buffer = BranchBufferOf(true);
        *buffer.At(kBrId) = Value(std::string(1, name) + std::to_string(i));
        if (!ds::AppendOf(ds::kGroup)) return 2;
        xb::CallFunction("RP_GROUP", {Value("D"), Value(), Value(), buffer});
        ds::UnlockOf(ds::kGroup);
      }
      return 0;
    };
  };
  pid_t a = xb::testing::Spawn(station('A'));
  pid_t b = xb::testing::Spawn(station('B'));
  go.Send('1');
  go.Send('1');
  EXPECT_EQ(xb::testing::WaitFor(a), 0);
  EXPECT_EQ(xb::testing::WaitFor(b), 0);
  ASSERT_TRUE(VexaOpen(Value(ds::kGroup)));
  std::set<std::string> numbers;
  for (const std::string& n : Rows(ds::kGroup, {"GROUP"})) EXPECT_TRUE(numbers.insert(n).second) << "twice: " << n;
  EXPECT_EQ(numbers.size(), 2u * kEach);
}

}  // namespace
}  // namespace qor
