// The host's registry file: values and keys, names without regard to case,
// bytes kept, several processes writing at once, a damaged file left alone.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "xbase/functions.h"
#include "xbase/syscall_trap.h"

namespace plat {
namespace {

// Each test gets its own temporary directory, with "reg" inside it as the registry directory, so
// no test sees values another test wrote.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_reg_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in tmpl with a unique name, creates that directory and returns
    // tmpl's buffer.
    dir_ = mkdtemp(tmpl.data());
    SetRegistryDir(dir_ + "/reg");
  }
  void TearDown() override {
    // The denial and the directory are cleared before the files go, so a test that stops early at
    // a failed ASSERT leaves no denied key and no registry directory pointing at removed files.
    DenyKeyForTest("");
    SetRegistryDir("");
    std::filesystem::remove_all(dir_);
  }
  // Any status other than kOk becomes the marker "<absent>", so a missing value stays distinct
  // from a value whose text is "".
  static std::string Text(std::string_view key, std::string_view name) {
    xb::Value v;
    return RegRead(key, name, &v) == RegStatus::kOk ? v.AsText() : "<absent>";
  }
  std::string dir_;
};

TEST_F(RegistryTest, ValuesRoundTripThroughTheFileWithNamesMatchedWithoutCase) {
  const std::string key = "HKLM\\SOFTWARE\\ZIREZER\\WINDOWS";
  // Bytes that the file format escapes, code page 852 letters and line ends.
  const std::string odd = std::string("a=b[c]%d\r\n\x1A\x01\xF6\x02 \xA5\xE4 ", 18);
  // The value name ends with a blank, and the value is 18 bytes: letters, CR LF, control bytes and
  // high bytes.
  ASSERT_EQ(RegWrite(key, "Qor Adm ", xb::Value(odd)), RegStatus::kOk);
  // The long hive name and mixed-case path reach the same tree as "HKLM\\SOFTWARE\\ZIREZER", as
  // the read at 128 with "shell" shows; the number comes back as a number, not text.
  ASSERT_EQ(RegWrite("HKEY_LOCAL_MACHINE\\Software\\ZIREZER\\SHELL", "SHELL", xb::Value(1)), RegStatus::kOk);
  // The empty name is a value of its own, read back at 126.
  ASSERT_EQ(RegWrite(key, "", xb::Value("default")), RegStatus::kOk);

  SetRegistryDir(dir_ + "/reg");  // forget the cached tree: read the file again
  EXPECT_EQ(Text("hklm\\software\\zirezer\\windows", "QOR ADM "), odd);
  EXPECT_EQ(Text(key, "Qor Adm"), "<absent>");  // the trailing blank is part of the name
  EXPECT_EQ(Text(key, ""), "default");
  xb::Value n;
  ASSERT_EQ(RegRead("HKLM\\SOFTWARE\\ZIREZER\\SHELL", "shell", &n), RegStatus::kOk);
  EXPECT_TRUE(n.IsNumber());
  EXPECT_EQ(n.AsNumber(), 1);

  // A second write under another case replaces the value and keeps the first spelling.
  ASSERT_EQ(RegWrite("HKLM\\software\\zirezer\\windows", "QOR ADM ", xb::Value("x")), RegStatus::kOk);
  std::vector<std::string> keys, values;
  ASSERT_EQ(RegListKey("HKLM\\SOFTWARE\\ZIREZER", &keys, nullptr), RegStatus::kOk);
  // Subkeys are listed in the order they were made, WINDOWS before SHELL, in their first spelling,
  // although the write at 133 used lower case.
  EXPECT_EQ(keys, (std::vector<std::string>{"WINDOWS", "SHELL"}));
  ASSERT_EQ(RegListKey(key, nullptr, &values), RegStatus::kOk);
  // The write at 133 added no second name: the list keeps "Qor Adm " with its blank and case, then
  // the empty name.
  EXPECT_EQ(values, (std::vector<std::string>{"Qor Adm ", ""}));
  EXPECT_EQ(Text(key, "Qor Adm "), "x");

  // With a trailing backslash the whole path is the key and the value name is empty; without one
  // the last component becomes the value name, as at 144.
  RegPath p = SplitRegPath("HKLM\\SOFTWARE\\ZIREZER\\PRINTERS\\");
  EXPECT_EQ(p.key, "HKLM\\SOFTWARE\\ZIREZER\\PRINTERS");
  EXPECT_EQ(p.value, "");
  p = SplitRegPath("HKLM\\SOFTWARE\\ZIREZER\\MAIL\\JAN");
  EXPECT_EQ(p.key, "HKLM\\SOFTWARE\\ZIREZER\\MAIL");
  EXPECT_EQ(p.value, "JAN");
}

TEST_F(RegistryTest, KeysAreDeletedOnlyWithoutSubkeysUnlessAsATree) {
  // Writing under a deep key makes every missing key on its way (S, SHELL, USERS, JAN), so USERS
  // has the subkey JAN when 153 tries to delete it.
  ASSERT_EQ(RegWrite("HKLM\\S\\SHELL\\USERS\\JAN", "9-10:00:00", xb::Value("10:00:00")), RegStatus::kOk);
  ASSERT_EQ(RegCreateKey("HKLM\\S\\PUSTY"), RegStatus::kOk);
  EXPECT_EQ(RegKeyExists("HKLM\\S\\PUSTY"), RegStatus::kOk);
  EXPECT_EQ(RegDeleteKey("HKLM\\S\\SHELL\\USERS"), RegStatus::kFailed);
  EXPECT_EQ(RegDeleteKey("HKLM\\S\\BRAK"), RegStatus::kAbsent);
  // A value name that is not there gives kAbsent, not kFailed.
  EXPECT_EQ(RegDeleteValue("HKLM\\S\\SHELL\\USERS\\JAN", "9-10:00:01"), RegStatus::kAbsent);
  EXPECT_EQ(RegDeleteValue("HKLM\\S\\SHELL\\USERS\\JAN", "9-10:00:00"), RegStatus::kOk);
  EXPECT_EQ(RegDeleteKey("HKLM\\S\\SHELL\\USERS\\JAN"), RegStatus::kOk);
  EXPECT_EQ(RegDeleteKey("HKLM\\S\\SHELL\\USERS"), RegStatus::kOk);
  ASSERT_EQ(RegWrite("HKLM\\S\\SHELL\\USERS\\JAN", "x", xb::Value("y")), RegStatus::kOk);
  // The tree goes with every key below it, while the sibling PUSTY stays (162).
  EXPECT_EQ(RegDeleteTree("HKLM\\S\\SHELL"), RegStatus::kOk);
  EXPECT_EQ(RegKeyExists("HKLM\\S\\SHELL"), RegStatus::kAbsent);
  EXPECT_EQ(RegKeyExists("HKLM\\S\\PUSTY"), RegStatus::kOk);
  EXPECT_EQ(RegDeleteTree("HKLM"), RegStatus::kFailed);  // a hive stays
  // Only a key holding nothing goes by RegDeleteKeyIfEmpty.
  ASSERT_EQ(RegWrite("HKLM\\S\\USERS\\EWA", "4-09:00:00", xb::Value("09:00:00")), RegStatus::kOk);
  // A value (166) and a subkey (167) both count as content for kNotEmpty.
  EXPECT_EQ(RegDeleteKeyIfEmpty("HKLM\\S\\USERS\\EWA"), RegStatus::kNotEmpty);
  EXPECT_EQ(RegDeleteKeyIfEmpty("HKLM\\S\\USERS"), RegStatus::kNotEmpty);
  ASSERT_EQ(RegDeleteValue("HKLM\\S\\USERS\\EWA", "4-09:00:00"), RegStatus::kOk);
  EXPECT_EQ(RegDeleteKeyIfEmpty("HKLM\\S\\USERS\\EWA"), RegStatus::kOk);
  // A second call on the key already removed reports kAbsent.
  EXPECT_EQ(RegDeleteKeyIfEmpty("HKLM\\S\\USERS\\EWA"), RegStatus::kAbsent);
}

// Six processes write 25 values each under their own key P0..P5 at once; afterwards all 150 values
// and the parent's FIRST must be there, so no writer may drop values another wrote.
TEST_F(RegistryTest, ProgramsWritingAtOnceKeepEachOthersValues) {
  constexpr int kChildren = 6, kEach = 25;
  RegWrite("HKLM\\SOFTWARE\\ZIREZER", "FIRST", xb::Value("kept"));
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      int bad = 0;
      for (int i = 0; i < kEach; ++i) {
        std::string key = "HKLM\\SOFTWARE\\ZIREZER\\P" + std::to_string(c);
        if (RegWrite(key, "V" + std::to_string(i), xb::Value(std::to_string(c * 1000 + i))) != RegStatus::kOk) ++bad;
      }
      // The exit status counts the child's failed writes, 0 to 25; _exit skips the destructors and
      // test-framework teardown inherited from the parent.
      _exit(bad);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(Text("HKLM\\SOFTWARE\\ZIREZER\\P" + std::to_string(c), "V" + std::to_string(i)),
                std::to_string(c * 1000 + i));
    }
  }
  // FIRST was written before any fork and must outlive the 150 writes of the others.
  EXPECT_EQ(Text("HKLM\\SOFTWARE\\ZIREZER", "FIRST"), "kept");
  // Nothing but the tree and its lock is left in the directory.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(RegistryDir())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

// A change is on the disk, the file's name too, before it counts as made:
// where the sync of the directory after the new file took the name is
// refused, the change fails, and the new file is the one read from then on.
TEST_F(RegistryTest, AChangeWhoseNameCannotBePutOnTheDiskFails) {
  ASSERT_EQ(RegWrite("HKLM\\A", "x", xb::Value("1")), RegStatus::kOk);
  // The path is resolved because the callback compares it as text after "fsync ".
  const std::string dir = std::filesystem::canonical(RegistryDir()).string();
  // The child's exit code is RegWrite's status, or 77 when the filter could not be installed.
  const int rc = xb::testing::WaitFor(xb::testing::Spawn([&] {
    if (!xb::testing::AnswerSystemCallsByName(xb::testing::SyncCalls(),
                                              [&](const std::string& what) { return what == "fsync " + dir ? EIO : 0; }))
      return 77;
    return static_cast<int>(RegWrite("HKLM\\A", "x", xb::Value("2")));
  }));
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
  EXPECT_EQ(rc, static_cast<int>(RegStatus::kFailed));
  // The failed change is still the one read: the new file already holds "2".
  EXPECT_EQ(Text("HKLM\\A", "x"), "2");
  // Two entries: the tree and its lock, no temporary file left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}

TEST_F(RegistryTest, ADamagedFileIsReportedAndNotOverwritten) {
  // One file with a wrong first line, and one with a key of 200000 components (about 400000 bytes)
  // that a recursive reader could not descend.
  std::string deep = "QORADM-REGISTRY 1\n[HKLM";
  for (int i = 0; i < 200000; ++i) deep += "\\K";  // far deeper than any tree, and than the stack
  deep += "]\nx=s1\n";
  const std::string damaged[] = {"something else\n", deep};
  for (const std::string& bytes : damaged) {
    // Each round starts from a valid file made by RegWrite and then overwrites it with the damaged
    // bytes.
    std::filesystem::remove(RegistryFile());
    ASSERT_EQ(RegWrite("HKLM\\A", "x", xb::Value("1")), RegStatus::kOk);
    {
      std::ofstream out(RegistryFile(), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    xb::Value v;
    EXPECT_EQ(RegRead("HKLM\\A", "x", &v), RegStatus::kFailed);
    EXPECT_EQ(RegWrite("HKLM\\A", "y", xb::Value("2")), RegStatus::kFailed);
    std::ifstream in(RegistryFile(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // == rather than EXPECT_EQ, so a failure prints only the first 40 bytes of the long text.
    EXPECT_TRUE(ss.str() == bytes) << bytes.substr(0, 40);
  }
  // A key deeper than a tree may be is not made.
  std::filesystem::remove(RegistryFile());
  std::string key = "HKCU";
  // HKCU plus 511 components makes 512 levels: accepted, while 513 at 253 is refused, and the
  // refusal leaves the 512-level value readable.
  for (int i = 1; i < 512; ++i) key += "\\K";
  EXPECT_EQ(RegWrite(key, "x", xb::Value("1")), RegStatus::kOk);
  EXPECT_EQ(RegWrite(key + "\\K", "x", xb::Value("1")), RegStatus::kFailed);
  xb::Value v;
  EXPECT_EQ(RegRead(key, "x", &v), RegStatus::kOk);
}

TEST_F(RegistryTest, DeniedKeysAndOpenHandles) {
  ASSERT_EQ(RegWrite("HKLM\\SOFTWARE\\ZIREZER\\MAIL", "JAN", xb::Value("m")), RegStatus::kOk);
  // The denial is given in lower case and still matches the upper-case key.
  DenyKeyForTest("hklm\\software\\zirezer\\mail");
  xb::Value v;
  EXPECT_EQ(RegRead("HKLM\\SOFTWARE\\ZIREZER\\MAIL", "JAN", &v), RegStatus::kDenied);
  EXPECT_EQ(RegDeleteValue("HKLM\\SOFTWARE\\ZIREZER\\MAIL", "JAN"), RegStatus::kDenied);
  // Only the denied key is refused; its parent stays readable.
  EXPECT_EQ(RegKeyExists("HKLM\\SOFTWARE\\ZIREZER"), RegStatus::kOk);
  DenyKeyForTest("");

  int h = 0;
  // A failed open leaves the handle at 0.
  EXPECT_EQ(RegOpenHandle("HKLM\\SOFTWARE\\BRAK", false, &h), RegStatus::kAbsent);
  EXPECT_EQ(h, 0);
  ASSERT_EQ(RegOpenHandle("HKEY_LOCAL_MACHINE\\SOFTWARE\\ZIREZER", false, &h), RegStatus::kOk);
  std::string key;
  ASSERT_TRUE(RegHandleKey(h, &key));
  // The handle reports the key with the short hive name HKLM, not the spelling it was opened with.
  EXPECT_EQ(key, "HKLM\\SOFTWARE\\ZIREZER");
  RegCloseHandle(h);
  // After closing, the handle no longer resolves to a key.
  EXPECT_FALSE(RegHandleKey(h, &key));

  // The runtime's path functions.
  EXPECT_TRUE(xb::CallFunction("WIN_REGWRITE", {xb::Value("HKLM\\SOFTWARE\\ZIREZER\\CARD\\"), xb::Value("k")})
                  .AsLogical());
  EXPECT_EQ(xb::CallFunction("WIN_REGREAD", {xb::Value("HKLM\\SOFTWARE\\ZIREZER\\CARD\\")}).AsText(), "k");
  // A missing value gives NIL rather than an empty text.
  EXPECT_TRUE(xb::CallFunction("WIN_REGREAD", {xb::Value("HKLM\\SOFTWARE\\ZIREZER\\CARD\\X")}).IsNil());
}

}  // namespace
}  // namespace plat
