#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "xbase/cp852.h"
#include "xbase/paths.h"
#include "xbase_test_util.h"

namespace xb {
namespace {

namespace fs = std::filesystem;

// A root with ZQ/INSTAL/uzytk.dbf, Dane/ (mixed case), D/ (drive D), the
// working directory at <root>/ZQ/INSTAL.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.path() / "root/ZQ/INSTAL");
    fs::create_directories(tmp_.path() / "root/Dane/Sub");
    fs::create_directories(tmp_.path() / "root/D/Arch");
    fs::create_directories(tmp_.path() / "outside");
    std::ofstream(tmp_.path() / "root/ZQ/INSTAL/uzytk.dbf") << "x";
    root_ = (tmp_.path() / "root").string();
    SetRoot(root_);
    cwd_.Enter(root_ + "/ZQ/INSTAL");
  }
  void TearDown() override { SetRoot("/"); }
  TempDir tmp_;
  CwdGuard cwd_;
  std::string root_;
};

TEST_F(PathsTest, MapsStoredFormsUnderTheRoot) {
  struct Case {
    const char* stored;
    const char* expected;  // relative to the root, "" for a refusal
  } cases[] = {
      {"C:\\ZQ\\INSTAL\\UZYTK.DBF", "/ZQ/INSTAL/uzytk.dbf"},   // case matched against what exists
      {"\\zq\\instal\\Uzytk.Dbf", "/ZQ/INSTAL/uzytk.dbf"},      // current drive implied
      {"\\ZQ\\INSTAL\\", "/ZQ/INSTAL/"},                         // trailing separator kept
      {"c:/zq/instal/NEW.DBF", "/ZQ/INSTAL/NEW.DBF"},           // forward slashes; missing name keeps case
      {"UZYTK.DBF", "/ZQ/INSTAL/uzytk.dbf"},                    // relative to the working directory
      {"C:UZYTK.DBF", "/ZQ/INSTAL/uzytk.dbf"},                  // current drive, relative
      {"..\\..\\DANE\\SUB\\X.DBF", "/Dane/Sub/X.DBF"},          // .. inside the root
      {"\\NOWY\\KAT\\A.TXT", "/NOWY/KAT/A.TXT"},                // nothing exists: as given
      {"D:\\ARCH\\A.DBF", "/D/Arch/A.DBF"},                     // other drives under <root>/<letter>
      {"e:\\x", "/E/x"},
      {"C:\\ZQ\\.\\INSTAL\\..\\INSTAL\\uzytk.dbf  ", "/ZQ/INSTAL/uzytk.dbf"},  // trailing blanks dropped
      {"\\..\\etc\\passwd", ""},                                // .. never leaves the root
      {"..\\..\\..\\etc", ""},
      {"D:\\..\\X", ""},                                        // nor a drive's folder
      {"\\\\server\\share\\x", ""},                             // UNC
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    auto got = MapPath(c.stored);
    if (!*c.expected) {
      EXPECT_FALSE(got.has_value()) << c.stored << " -> " << got.value_or("");
    } else {
      ASSERT_TRUE(got.has_value()) << c.stored;
      EXPECT_EQ(*got, root_ + c.expected) << c.stored;
    }
  }
  EXPECT_FALSE(MapPath(std::string_view("A\0B", 3)).has_value());
}

TEST_F(PathsTest, NullDeviceAndPolishNames) {
  for (const char* s : {"NUL", "nul:", "C:\\TEMP\\NUL", "NUL  "}) {
    EXPECT_TRUE(IsNullDevice(s)) << s;
    EXPECT_EQ(MapPath(s).value_or(""), "/dev/null") << s;
  }
  EXPECT_FALSE(IsNullDevice("NULL.TXT"));
  // A name with Polish letters (code page 852 in the program) matches its
  // UTF-8 name on disk without regard to case.
  std::ofstream(root_ + "/Dane/Zażółć.txt") << "x";
  EXPECT_EQ(MapPath(Cp852("\\DANE\\ZAŻÓŁĆ.TXT")).value_or(""), root_ + "/Dane/Zażółć.txt");
}

TEST_F(PathsTest, ReverseFormAndCurDir) {
  EXPECT_EQ(ToStoredPath(root_ + "/ZQ/INSTAL/uzytk.dbf").value_or("?"), "C:\\ZQ\\INSTAL\\uzytk.dbf");
  EXPECT_EQ(ToStoredPath(root_).value_or("?"), "C:\\");
  EXPECT_EQ(ToStoredPath(root_ + "/D/Arch").value_or("?"), "D:\\Arch");
  EXPECT_FALSE(ToStoredPath(tmp_.path().string() + "/outside").has_value());
  EXPECT_EQ(CurDirText(), "ZQ\\INSTAL");
  EXPECT_EQ(CurDirText('d'), "");
  SetCurrentDrive('f');
  EXPECT_EQ(CurrentDrive(), 'F');
  EXPECT_EQ(MapPath("C:\\X").value_or(""), root_ + "/C/X");  // C is now another drive
  SetCurrentDrive('C');
}

TEST_F(PathsTest, WorkingDirectoryOutsideTheRoot) {
  // The current-directory files then live in the working directory; ".."
  // may not leave it.
  std::string out = tmp_.path().string() + "/outside";
  cwd_.Enter(out);
  EXPECT_EQ(MapPath("DODPAR.MEM").value_or(""), fs::canonical(out).string() + "/DODPAR.MEM");
  EXPECT_FALSE(MapPath("..\\root\\x").has_value());
  EXPECT_EQ(MapPath("\\ZQ\\INSTAL\\UZYTK.DBF").value_or(""), root_ + "/ZQ/INSTAL/uzytk.dbf");
  EXPECT_EQ(CurDirText(), "");
}

TEST(Wildcards, WindowsMaskRules) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},   {"*.*", "a.b.c", true},   {"*.DBF", "uzytk.dbf", true},
      {"*.DBF", "uzytk.dbt", false}, {"UZ?TK.*", "UZYTK", true}, {"UZ?TK.*", "UZTK", false},
      {"*.", "README", true},    {"*.", "a.txt", false},   {"L*.DBF", "LISTA.DBF", true},
      {"POD????.MEM", "POD2024.MEM", true}, {"POD????.MEM", "POD24.MEM", false}, {"", "x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.mask, c.name), c.match) << c.mask << " " << c.name;
  EXPECT_TRUE(WildcardMatch(Cp852("ŻÓŁW*"), Cp852("żółwik")));
}

}  // namespace
}  // namespace xb
