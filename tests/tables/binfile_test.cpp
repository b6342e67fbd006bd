/*
 * Tests the BINARYFILE object that FILENEW returns, driven by messages, and the tables::BinaryFile
 * class behind it. Each test runs in a fresh temporary directory that is made both the xbase root
 * and the working directory, so relative names land there and Read can check the bytes on disk.
 * The object holds one open file at a time, along with its position, the count of bytes the last
 * read or write moved, the buffer last read and an error code.
 */
#include "tables/binfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/xbase_test_util.h"

namespace {

using xb::Value;

class BinaryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous root is kept so TearDown can put it back for later tests.
    old_root_ = xb::RootDir();
    xb::SetRoot(dir_.str());
    cwd_.Enter(dir_.str());
    obj_ = xb::CallFunction("FILENEW");
  }
  void TearDown() override { xb::SetRoot(old_root_); }

  // oFile:message(args...)
  Value Send(const char* message, std::initializer_list<Value> args = {}) {
    xb::ArgList list(args);
    xb::Args view = list.View();
    return obj_.AsObject()->Send(message, view);
  }
  // Returns the whole file's bytes, read in binary mode, straight from the temporary directory.
  std::string Read(const std::string& name) {
    std::ifstream f(dir_.path() / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  xb::TempDir dir_;
  xb::CwdGuard cwd_;
  std::string old_root_;
  Value obj_;
};

TEST_F(BinaryFileTest, NewObjectAndAssignments) {
  EXPECT_EQ(obj_.AsObject()->ClassName(), "BINARYFILE");
  // A new object has no handle (-1), no error, no name and an empty buffer.
  EXPECT_EQ(Send("HANDLE").AsNumber(), -1);
  EXPECT_EQ(Send("ERROR").AsNumber(), 0);
  EXPECT_EQ(Send("FILENAME").AsText(), "");
  EXPECT_EQ(Send("POSITION").AsNumber(), 0);
  EXPECT_EQ(Send("COUNT").AsNumber(), 0);
  EXPECT_EQ(Send("BUFFER").AsText(), "");
  // An assignment message is answered with the current value, 0, and position is left unchanged.
  EXPECT_EQ(Send("_POSITION", {Value(55)}).AsNumber(), 0);  // answers the value, changes nothing
  EXPECT_EQ(Send("POSITION").AsNumber(), 0);
  EXPECT_FALSE(Send("CLOSE").AsLogical());
  EXPECT_TRUE(Send("ERASE").AsLogical());  // no file ever existed
}

TEST_F(BinaryFileTest, CreateWriteSeekRead) {
  // The name is stored trimmed and upper-cased.
  ASSERT_TRUE(Send("CREATE", {Value(" col1.tmp ")}).AsLogical());
  EXPECT_EQ(Send("FILENAME").AsText(), "COL1.TMP");
  // While a file is open, a second CREATE fails and makes no file.
  EXPECT_FALSE(Send("CREATE", {Value("other.tmp")}).AsLogical());  // open: refused, file kept
  EXPECT_EQ(Send("FILENAME").AsText(), "COL1.TMP");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "other.tmp"));

  std::string data(1000, 'a');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  EXPECT_TRUE(Send("WRITE", {Value(data)}).AsLogical());
  EXPECT_EQ(Send("COUNT").AsNumber(), 1000);
  EXPECT_EQ(Send("POSITION").AsNumber(), 1000);
  // Origin 2 counts from the end: 1000 - 100 = 900.
  EXPECT_TRUE(Send("SEEK", {Value(-100), Value(2)}).AsLogical());
  EXPECT_EQ(Send("POSITION").AsNumber(), 900);
  // A read past the end answers false with what there was.
  EXPECT_FALSE(Send("READ", {Value(2048)}).AsLogical());
  EXPECT_EQ(Send("COUNT").AsNumber(), 100);
  EXPECT_EQ(Send("BUFFER").AsText(), data.substr(900));
  EXPECT_EQ(Send("POSITION").AsNumber(), 1000);
  EXPECT_TRUE(Send("SEEK", {Value(10), Value(0)}).AsLogical());
  // Offset 10 holds 'a'+10 onward, so five bytes give "klmno".
  EXPECT_TRUE(Send("READ", {Value(5)}).AsLogical());
  EXPECT_EQ(Send("BUFFER").AsText(), "klmno");
  // A request far beyond the file allocates only what comes.
  EXPECT_FALSE(Send("READ", {Value(4e12)}).AsLogical());
  EXPECT_EQ(Send("COUNT").AsNumber(), 985);
  // Element 3 (the error code) read by position, as the report builder does.
  Value e;
  // Slot 3 is the error code, read directly rather than by message.
  ASSERT_TRUE(obj_.AsObject()->Slot(3, &e));
  EXPECT_EQ(e.AsNumber(), 0);
  EXPECT_TRUE(Send("CLOSE").AsLogical());
  EXPECT_EQ(Send("HANDLE").AsNumber(), -1);
  EXPECT_EQ(Send("BUFFER").AsText(), "");
  EXPECT_EQ(Read("col1.tmp"), data);
}

TEST_F(BinaryFileTest, AppendOpenErase) {
  std::ofstream(dir_.path() / "OUT.TXT") << "old;";
  // APPEND opens an existing file positioned at its end: 4 bytes in.
  EXPECT_TRUE(Send("APPEND", {Value("out.txt")}).AsLogical());
  EXPECT_EQ(Send("POSITION").AsNumber(), 4);
  EXPECT_TRUE(Send("WRITE", {Value("new")}).AsLogical());
  EXPECT_FALSE(Send("APPEND", {Value("out.txt")}).AsLogical());  // already open
  EXPECT_TRUE(Send("CLOSE").AsLogical());
  EXPECT_EQ(Read("OUT.TXT"), "old;new");

  // The O_ functions take the object first. O_FAPPEND creates a missing file, and O_FERASE ignores
  // its name argument, closing and erasing the object's own file.
  EXPECT_TRUE(xb::CallFunction("O_FAPPEND", {obj_, Value("fresh.txt")}).AsLogical());  // missing: created
  EXPECT_TRUE(xb::CallFunction("O_FWRITE", {obj_, Value("x")}).AsLogical());
  EXPECT_TRUE(xb::CallFunction("O_FERASE", {obj_, Value("ignored")}).AsLogical());  // closes, then erases
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "fresh.txt"));

  EXPECT_FALSE(Send("OPEN", {Value("none.txt")}).AsLogical());
  EXPECT_EQ(Send("ERROR").AsNumber(), xb::WE_FILE_NOT_FOUND);
  EXPECT_EQ(Send("HANDLE").AsNumber(), -1);
  // Read-only by default: writing fails and says so.
  EXPECT_TRUE(Send("OPEN", {Value("out.txt")}).AsLogical());
  EXPECT_FALSE(Send("WRITE", {Value("zz")}).AsLogical());
  EXPECT_NE(Send("ERROR").AsNumber(), 0);
  EXPECT_EQ(Send("COUNT").AsNumber(), 0);
  EXPECT_EQ(Read("OUT.TXT"), "old;new");
}

TEST_F(BinaryFileTest, DroppedObjectClosesItsFile) {
  int handle;
  {
    tables::BinaryFile f;
    ASSERT_TRUE(f.Create("held.tmp"));
    handle = f.handle();
  }
  // The destructor has closed the handle, so closing it again fails.
  EXPECT_FALSE(xb::FClose(handle));  // already closed by the object
  EXPECT_TRUE(xb::FErase("held.tmp"));
}

}  // namespace
