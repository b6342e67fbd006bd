/*
 * Tests how temporary file names are claimed. Each claim creates an empty file with a prefix and
 * an extension, and it passes over names already taken and bases whose companion extensions exist.
 * Claims stay distinct when several processes run at once, and a directory that is missing or lies
 * outside the root claims nothing. The fixture points the xbase root and the working directory at
 * a fresh temporary directory, so every file a test creates lands there, and it puts the old root
 * back afterwards.
 */
#include "tables/temp_name.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "xbase/files.h"
#include "xbase/paths.h"
#include "xbase/xbase_test_util.h"

namespace {

class TempNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old root is read before SetRoot replaces it, so that TearDown can restore it.
    old_root_ = xb::RootDir();
    xb::SetRoot(dir_.str());
    cwd_.Enter(dir_.str());
  }
  void TearDown() override { xb::SetRoot(old_root_); }

  xb::TempDir dir_;
  xb::CwdGuard cwd_;
  std::string old_root_;
};

TEST_F(TempNameTest, NamesAreClaimedOnceEvenBesideTakenOnesAndOtherExtensions) {
  tables::ClaimedName a = tables::ClaimTempName("", "ps", ".prn");
  ASSERT_TRUE(a.ok());
  // rfind with start position 0 only matches at the front, so this checks that the stored name
  // begins with "$ps".
  EXPECT_EQ(a.stored.rfind("$ps", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(a.host));
  EXPECT_EQ(std::filesystem::file_size(a.host), 0u);

  // Within the same second the next claim must pass the first by.
  tables::ClaimedName b = tables::ClaimTempName("", "ps", ".prn");
  ASSERT_TRUE(b.ok());
  EXPECT_NE(a.stored, b.stored);

  // A base whose companion file exists is not taken either.
  const std::string base = tables::TempBaseOf(b, ".prn");
  // With {".DBT"} given as companions, a base counts as taken when base plus .DBT exists, even if
  // its .DBF is free.
  tables::ClaimedName c = tables::ClaimTempName("", "", ".DBF", {".DBT"});
  ASSERT_TRUE(c.ok());
  // Erasing c's .DBF and then creating its .DBT leaves only the companion, so the next claim has
  // to step past c's base because of the .DBT alone.
  xb::FErase(c.stored);
  int h = xb::FCreate(tables::TempBaseOf(c, ".DBF") + ".DBT");
  ASSERT_GE(h, 0);
  xb::FClose(h);
  tables::ClaimedName d = tables::ClaimTempName("", "", ".DBF", {".DBT"});
  ASSERT_TRUE(d.ok());
  EXPECT_NE(tables::TempBaseOf(d, ".DBF"), tables::TempBaseOf(c, ".DBF"));
  EXPECT_FALSE(base.empty());
}

TEST_F(TempNameTest, ProcessesClaimingAtOnceNeverShareAName) {
  constexpr int kProcs = 8, kEach = 20;
  for (int p = 0; p < kProcs; ++p) {
    // Each child claims twenty names and exits with 1 on its first failed claim; _exit keeps the
    // child from running the parent's test teardown.
    if (::fork() == 0) {
      for (int i = 0; i < kEach; ++i)
        if (!tables::ClaimTempName("", "ft", ".ntx").ok()) ::_exit(1);
      ::_exit(0);
    }
  }
  for (int p = 0; p < kProcs; ++p) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir_.path()))
    if (e.path().extension() == ".ntx") names.insert(e.path().filename().string());
  // 8 processes times 20 claims gives 160 files; if any two claims shared a name, fewer distinct
  // .ntx files would be left.
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcs * kEach));
}

TEST_F(TempNameTest, ADirectoryOutsideTheRootClaimsNothing) {
  // The first path climbs above the root and the second names a directory that does not exist;
  // both claims must fail.
  EXPECT_FALSE(tables::ClaimTempName("\\..\\..\\..\\", "", ".tmp").ok());
  EXPECT_FALSE(tables::ClaimTempName("\\NO_SUCH_DIR\\", "", ".tmp").ok());
}

}  // namespace
