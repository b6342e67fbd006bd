#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase_test_util.h"

namespace xb {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kFixture = std::string(QOR_SHARED_FIXTURES) + "/xbase/ZMIENNE.mem";

// The variables of the fixture, in the order its writer stored them.
std::vector<MemVariable> FixtureVariables() {
  return {
      {"MUJEMNA", Value(-7)},
      {"MTEKST", Value(Cp852("Zażółć gęślą jaźń"))},
      {"MPUSTY", Value("")},
      {"MLOG", Value(true)},
      {"MLICZBA", Value(1234.56)},
      {"MDLUGI", Value(std::string(300, 'x'))},
      {"MDATA", Value::Date(DayFromDate(2024, 12, 13))},
  };
}

TEST(MemFile, ReadsTheReferenceFileExactly) {
  std::vector<MemVariable> vars;
  std::string why;
  ASSERT_TRUE(DecodeMemFile(ReadAll(kFixture), &vars, &why)) << why;
  auto want = FixtureVariables();
  ASSERT_EQ(vars.size(), want.size());
  for (size_t i = 0; i < vars.size(); ++i) {
    EXPECT_EQ(vars[i].name, want[i].name);
    EXPECT_TRUE(vars[i].value.ExactlyEquals(want[i].value)) << vars[i].name;
  }
  // Numbers keep the width and decimals they were saved with.
  EXPECT_EQ(vars[0].value.Width(), 10);
  EXPECT_EQ(vars[0].value.Decimals(), 0);
  EXPECT_EQ(vars[4].value.Width(), 13);
  EXPECT_EQ(vars[4].value.Decimals(), 2);
  EXPECT_TRUE(vars[6].value.IsDate());
}

TEST(MemFile, WritesTheReferenceBytes) {
  std::string img, why;
  ASSERT_TRUE(EncodeMemFile(FixtureVariables(), &img, &why)) << why;
  EXPECT_EQ(img, ReadAll(kFixture));
  // Kinds a memory file cannot hold are left out; an empty list is just the end byte.
  ASSERT_TRUE(EncodeMemFile({{"A", Value()}, {"B", Value::NewArray(2)}}, &img, &why));
  EXPECT_EQ(img, "\x1A");
  // A text the 16-bit length cannot describe is refused, not cut.
  EXPECT_FALSE(EncodeMemFile({{"BIG", Value(std::string(kMemMaxText + 1, 'a'))}}, &img, &why));
  ASSERT_TRUE(EncodeMemFile({{"BIG", Value(std::string(kMemMaxText, 'a'))}}, &img, &why));
  std::vector<MemVariable> back;
  ASSERT_TRUE(DecodeMemFile(img, &back, &why));
  EXPECT_EQ(back[0].value.Len(), kMemMaxText);
}

TEST(MemFile, RefusesDamagedImages) {
  std::string good = ReadAll(kFixture);
  auto with = [&](size_t at, char byte) {
    std::string s = good;
    s[at] = byte;
    return s;
  };
  const std::string damaged[] = {
      good.substr(0, 20),                      // header cut short
      good.substr(0, 0x28 + 32 + 5),           // text cut short
      good.substr(0, 32 + 4),                  // number cut short
      with(0x0b, '\x41'),                      // unknown type byte
      with(0x28 + 17, '\xFF'),                 // text length past the end
      std::string(11, 'A') + std::string(21, '\0'),  // name without its NUL
      std::string(32, '\0'),                   // empty name
      with(0x231 + 7, '\x7F'),                 // date far beyond any calendar
      with(0x20 + 6, '\xF0').replace(0x20 + 7, 1, "\x7F"),  // number +inf
  };
  for (size_t i = 0; i < std::size(damaged); ++i) {
    std::vector<MemVariable> vars;
    std::string why;
    EXPECT_FALSE(DecodeMemFile(damaged[i], &vars, &why)) << "case " << i;
    EXPECT_FALSE(why.empty());
  }
  // Without the end byte a complete image still reads.
  std::vector<MemVariable> vars;
  std::string why;
  EXPECT_TRUE(DecodeMemFile(good.substr(0, good.size() - 1), &vars, &why)) << why;
  EXPECT_EQ(vars.size(), 7u);
}

class MemFileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRoot(tmp_.str());
    cwd_.Enter(tmp_.str());
  }
  void TearDown() override { SetRoot("/"); }
  TempDir tmp_;
  CwdGuard cwd_;
};

TEST_F(MemFileDir, RestoreAssignsVisibleAndCreatesPrivates) {
  fs::copy_file(kFixture, tmp_.path() / "ZMIENNE.mem");
  DeclarePublic("MLOG") = Value(false);  // a public default the file overrides
  {
    PrivateScope routine;
    DeclarePrivate("MLICZBA") = Value(1);
    {
      PrivateScope callee;
      ASSERT_TRUE(RestoreMemFile("zmienne"));  // ".mem" added, case ignored
      EXPECT_EQ(FindVar("MLICZBA")->AsNumber(), 1234.56);  // the caller's private
      EXPECT_TRUE(FindVar("MUJEMNA") != nullptr);
    }
    EXPECT_EQ(FindVar("MLICZBA")->AsNumber(), 1234.56);
    EXPECT_EQ(FindVar("MUJEMNA"), nullptr);  // a private of the callee, gone with it
  }
  EXPECT_TRUE(IsPublic("MLOG"));
  EXPECT_TRUE(FindVar("MLOG")->AsLogical());
  ReleaseVar("MLOG");
}

TEST_F(MemFileDir, RestoreThenSaveGivesTheSameBytes) {
  fs::copy_file(kFixture, tmp_.path() / "ZMIENNE.mem");
  PrivateScope scope;
  ASSERT_TRUE(CallFunction("__MVRESTORE", {Value("ZMIENNE.MEM"), Value(true)}).AsLogical());
  CallFunction("__MVSAVE", {Value("KOPIA"), Value("M*"), Value(true)});
  EXPECT_EQ(ReadAll(tmp_.str() + "/KOPIA.mem"), ReadAll(kFixture));

  // ALL LIKE / ALL EXCEPT choose by name.
  SaveMemFile("TYLKO.MEM", "MD*", true);
  SaveMemFile("BEZ.MEM", "M?????", false);  // drops the six-letter names
  std::vector<MemVariable> vars;
  std::string why;
  ASSERT_TRUE(DecodeMemFile(ReadAll(tmp_.str() + "/TYLKO.MEM"), &vars, &why));
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].name, "MDLUGI");
  EXPECT_EQ(vars[1].name, "MDATA");
  ASSERT_TRUE(DecodeMemFile(ReadAll(tmp_.str() + "/BEZ.MEM"), &vars, &why));
  std::string names;
  for (auto& v : vars) names += v.name + " ";
  EXPECT_EQ(names.find("MTEKST"), std::string::npos);
  EXPECT_NE(names.find("MUJEMNA"), std::string::npos);
  EXPECT_NE(names.find("MLICZBA"), std::string::npos);
}

TEST_F(MemFileDir, ReadWithoutRestoringLeavesEveryVariableAlone) {
  fs::copy_file(kFixture, tmp_.path() / "ZMIENNE.mem");
  PrivateScope scope;
  DeclarePrivate("MLICZBA") = Value(1);
  std::vector<MemVariable> vars;
  ASSERT_TRUE(ReadMemFile("zmienne", &vars));
  EXPECT_EQ(vars.size(), 7u);
  EXPECT_EQ(FindVar("MLICZBA")->AsNumber(), 1);
  EXPECT_EQ(FindVar("MUJEMNA"), nullptr);
  std::ofstream(tmp_.str() + "/ZLY.MEM", std::ios::binary) << ReadAll(kFixture).substr(0, 0x100);
  GuardResult bad = Guard([&] { return Value(ReadMemFile("ZLY.MEM", &vars)); });
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(static_cast<ErrorObject*>(bad.value.AsObject())->genCode, EG_CORRUPTION);
  EXPECT_TRUE(vars.empty());
}

TEST_F(MemFileDir, LongNamesAreTwoVariablesAndTheFileKeepsTenCharacters) {
  PrivateScope scope;
  DeclarePrivate("DODMOUSEBTN") = Value(1002);
  DeclarePrivate("DODMOUSEBTNREV") = Value(1004);
  EXPECT_EQ(FindVar("DODMOUSEBTN")->AsNumber(), 1002);
  EXPECT_EQ(EvalText("DODMOUSEBTNREV").AsNumber(), 1004);
  SaveMemFile("MYSZ.MEM", "DODM*", true);
  std::vector<MemVariable> vars;
  std::string why;
  ASSERT_TRUE(DecodeMemFile(ReadAll(tmp_.str() + "/MYSZ.MEM"), &vars, &why)) << why;
  ASSERT_EQ(vars.size(), 2u);  // in the order created, both cut to ten characters
  EXPECT_EQ(vars[0].name, "DODMOUSEBT");
  EXPECT_EQ(vars[0].value.AsNumber(), 1002);
  EXPECT_EQ(vars[1].name, "DODMOUSEBT");
  EXPECT_EQ(vars[1].value.AsNumber(), 1004);
}

TEST_F(MemFileDir, MissingOrDamagedFilesRaiseAndChangeNothing) {
  GuardResult missing = Guard([] { return Value(RestoreMemFile("BRAK")); });
  ASSERT_FALSE(missing.ok);
  auto* e = static_cast<ErrorObject*>(missing.value.AsObject());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->genCode, EG_OPEN);
  EXPECT_EQ(e->osCode, 2);

  // A file damaged half way: no variable of it is restored.
  std::string good = ReadAll(kFixture);
  std::ofstream(tmp_.str() + "/ZLY.MEM", std::ios::binary) << good.substr(0, 0x100);
  PrivateScope scope;
  DeclarePrivate("MUJEMNA") = Value(5);
  GuardResult bad = Guard([] { return Value(RestoreMemFile("ZLY.MEM")); });
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(static_cast<ErrorObject*>(bad.value.AsObject())->genCode, EG_CORRUPTION);
  EXPECT_EQ(FindVar("MUJEMNA")->AsNumber(), 5);
  EXPECT_EQ(FindVar("MTEKST"), nullptr);

  // A handler that answers "default" lets RESTORE report failure instead.
  Value prev = SetErrorBlock(Value(MakeNativeBlock([](Args&) { return Value(false); })));
  EXPECT_FALSE(RestoreMemFile("BRAK"));
  // SAVE into a missing directory: create error, nothing written.
  SaveMemFile("\\BRAK\\X.MEM");
  SetErrorBlock(prev);
  EXPECT_FALSE(fs::exists(tmp_.path() / "BRAK"));
}

}  // namespace
}  // namespace xb
