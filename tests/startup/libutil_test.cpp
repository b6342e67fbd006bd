/*
 * Runs the xbase utility functions by name against a scratch directory that becomes both the root
 * and the working directory. The fixture builds EMPTY and FULL, with FULL holding the three-byte
 * A.TXT, and restores the old root afterwards. Paths that start with a backslash resolve under
 * that root. One test traces FCOPY's system calls in a child to check sync ordering. The text test
 * swaps MYALERT for a recorder and puts the saved entry back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/syscall_trap.h"
#include "xbase/xbase_test_util.h"

namespace {

using xb::Value;

// The arguments go as an initializer list that defaults to empty, which is how MWORKAREA is called
// with none.
Value Call(const char* fn, std::initializer_list<Value> args = {}) { return xb::CallFunction(fn, args); }

class LibUtil : public ::testing::Test {
 protected:
  // The old root is read before SetRoot replaces it, because TearDown needs it to restore the
  // root.
  void SetUp() override {
    old_root_ = xb::RootDir();
    xb::SetRoot(dir_.str());
    cwd_.Enter(dir_.str());
    std::filesystem::create_directories(dir_.path() / "EMPTY");
    std::filesystem::create_directories(dir_.path() / "FULL");
    std::ofstream(dir_.path() / "FULL" / "A.TXT") << "abc";
  }
  void TearDown() override { xb::SetRoot(old_root_); }

  // Members are destroyed in reverse order, so cwd_ goes before dir_.
  xb::TempDir dir_;
  xb::CwdGuard cwd_;
  std::string old_root_;
};

TEST_F(LibUtil, Directories) {
  // The test expects the lowercase "\\empty" to find the directory created as EMPTY.
  EXPECT_TRUE(Call("DIREXIST", {Value("\\empty")}).AsLogical());
  EXPECT_FALSE(Call("DIREXIST", {Value("\\NONE")}).AsLogical());
  EXPECT_FALSE(Call("DIREXIST", {Value()}).AsLogical());
  EXPECT_TRUE(Call("DIREMPTY", {Value("\\EMPTY\\")}).AsLogical());
  EXPECT_FALSE(Call("DIREMPTY", {Value("\\FULL")}).AsLogical());
  EXPECT_FALSE(Call("DIREMPTY", {Value("")}).AsLogical());
  EXPECT_FALSE(Call("DIREMPTY", {Value("\\NONE")}).AsLogical());
}

TEST_F(LibUtil, FilesCopyKillClear) {
  Value message;
  // The third argument is passed by reference, so FCOPY writes its message into `message`, which
  // keeps the last one between calls.
  auto fcopy = [&](const char* from, const char* to) {
    xb::ArgList args{Value(from), Value(to)};
    args.AddRef(&message);
    xb::Args view = args.View();
    return xb::CallFunction("FCOPY", view).AsLogical();
  };
  EXPECT_TRUE(fcopy("\\FULL\\A.TXT", "\\EMPTY\\B.TXT"));
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "EMPTY" / "B.TXT"), 3u);
  // A target that already exists is refused rather than overwritten.
  EXPECT_FALSE(fcopy("\\FULL\\A.TXT", "\\EMPTY\\B.TXT"));
  EXPECT_EQ(message.AsText(), "Plik \\EMPTY\\B.TXT istnieje.");
  EXPECT_FALSE(fcopy("\\FULL\\X.TXT", "\\EMPTY\\C.TXT"));
  EXPECT_EQ(message.AsText(), "Plik \\FULL\\X.TXT nie istnieje.");
  // When the target's directory is missing, only a general failure message comes back.
  EXPECT_FALSE(fcopy("\\FULL\\A.TXT", "\\NODIR\\C.TXT"));
  EXPECT_EQ(message.AsText(), xb::Cp852("Nie udało się skopiować pliku."));

  EXPECT_TRUE(Call("KILLFILE", {Value("\\EMPTY\\b.txt")}).AsLogical());
  // Removing a file that is not there still counts as success.
  EXPECT_TRUE(Call("KILLFILE", {Value("\\EMPTY\\never.txt")}).AsLogical());
  EXPECT_TRUE(Call("DIREMPTY", {Value("\\EMPTY")}).AsLogical());
  std::ofstream(dir_.path() / "FULL" / "B.TXT") << "x";
  EXPECT_TRUE(Call("CLEARDIR", {Value("\\FULL\\")}).AsLogical());
  EXPECT_TRUE(Call("DIREMPTY", {Value("\\FULL")}).AsLogical());
  EXPECT_EQ(Call("MWORKAREA").AsNumber(), 1);
}

// The copy is on the disk before it takes its name, and its name before
// FCOPY answers: a power loss never leaves the name on an empty file, nor
// loses a copy FCOPY said it made.
TEST_F(LibUtil, FCopyPutsTheCopyOnTheDiskBeforeItTakesItsName) {
  std::vector<int> calls = xb::testing::FileOperationCalls();
  for (int nr : xb::testing::SyncCalls()) calls.push_back(nr);
  // The child's exit code reports FCOPY's result: 0 for true, 1 for false.
  const std::vector<std::string> trace = xb::testing::TraceInChild(calls, [](const auto&) {
    return Call("FCOPY", {Value("\\FULL\\A.TXT"), Value("\\EMPTY\\B.TXT")}).AsLogical() ? 0 : 1;
  });
  // Where the kernel refuses the trap, the trace holds only "untrapped".
  if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
  EXPECT_EQ(trace.back(), "exit 0");
  EXPECT_TRUE(xb::testing::SyncedBeforeItTookTheName(trace, "B.TXT"));
  const std::string dir = std::filesystem::canonical(dir_.path() / "EMPTY").string();
  EXPECT_TRUE(xb::testing::SyncedOnceItTookTheName(trace, dir, "B.TXT"));
}

TEST(LibUtilTexts, PathsMonthsAndTheConsoleLibrary) {
  Value parts = Call("PATHTODIR", {Value("C:\\A\\B\\")});
  ASSERT_EQ(parts.Len(), 3u);
  EXPECT_EQ(parts.At(1)->AsText(), "B");
  EXPECT_EQ(parts.At(2)->AsText(), "A");
  EXPECT_EQ(parts.At(3)->AsText(), "C:");
  Value lead = Call("PATHTODIR", {Value("\\X\\Y")});
  ASSERT_EQ(lead.Len(), 2u);
  // A leading backslash stays with the first part, so \X\Y gives Y, \X.
  EXPECT_EQ(lead.At(2)->AsText(), "\\X");
  EXPECT_EQ(Call("PATHNOTSLASH", {Value(" C:\\A\\ ")}).AsText(), "C:\\A");
  // A month is accepted as text or as a number. Out-of-range values and NIL give "".
  EXPECT_EQ(Call("MIESIAC", {Value("10")}).AsText(), xb::Cp852("PAŹDZIERNIK"));
  EXPECT_EQ(Call("MIESIAC", {Value(1)}).AsText(), xb::Cp852("STYCZEŃ"));
  EXPECT_EQ(Call("MIESIAC", {Value(13)}).AsText(), "");
  EXPECT_EQ(Call("MIESIAC", {Value()}).AsText(), "");
  Value months = Call("MSCARRAY");
  ASSERT_EQ(months.Len(), 12u);
  // Each element is a name paired with its two-digit number.
  EXPECT_EQ(months.At(9)->At(1)->AsText(), xb::Cp852("wrzesień"));
  EXPECT_EQ(months.At(9)->At(2)->AsText(), "09");
  EXPECT_TRUE(Call("EVEN", {Value(4)}).AsLogical());
  EXPECT_FALSE(Call("EVEN", {Value(-3)}).AsLogical());
  EXPECT_FALSE(Call("LOADDLLUTILS").AsLogical());
  std::string shown;
  const xb::FunctionEntry* real = xb::FindFunction("MYALERT");
  xb::NativeFunction saved = real ? real->fn : nullptr;
  bool saved_system = real && real->system;
  xb::RegisterFunction("MYALERT", [&](xb::Args& a) {
    shown = a[0].AsText();
    return Value(1);
  });
  EXPECT_FALSE(Call("SETCONSSIZE", {Value(25), Value(80)}).AsLogical());
  EXPECT_EQ(shown, xb::Cp852("Biblioteka dynamiczna ConsoleUtils.dll nie jest załadowana."));
  EXPECT_TRUE(Call("SECDLLCALL", {Value(0), Value("ShellExec")}).IsNil());
  xb::RegisterFunction("MYALERT", saved, saved_system);
  EXPECT_EQ(Call("ECTRACTPATH", {Value("C:\\DIR\\FILE")}).AsNumber(), 8);
  EXPECT_EQ(Call("ECTRACTPATH", {Value("C:\\DIR\\FILE.TXT")}).AsNumber(), 13);
}

}  // namespace
