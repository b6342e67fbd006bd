#include "util/arrayfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/remembered.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/runtime.h"
#include "xbase/syscall_trap.h"
#include "xbase/xbase_test_util.h"

namespace {

using xb::Value;

Value Call(const char* fn, std::initializer_list<Value> args = {}) { return xb::CallFunction(fn, args); }
Value Arr(std::vector<Value> items) { return Value::FromItems(std::move(items)); }

class ArrayFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_root_ = xb::RootDir();
    xb::SetRoot(dir_.str());
    cwd_.Enter(dir_.str());
  }
  void TearDown() override { xb::SetRoot(old_root_); }

  std::string Read(const std::string& name) {
    std::ifstream f(dir_.path() / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
  }
  size_t FileCount() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_.path())) n += e.is_regular_file();
    return n;
  }
  // READARRAY(cFile, @x): the result, and x afterwards.
  bool ReadArray(const char* file, Value* x) {
    xb::ArgList args{Value(file)};
    args.AddRef(x);
    xb::Args view = args.View();
    return xb::CallFunction("READARRAY", view).AsLogical();
  }

  xb::TempDir dir_;
  xb::CwdGuard cwd_;
  std::string old_root_;
};

TEST_F(ArrayFiles, WriteThenReadBack) {
  Value v = Arr({Value("a b;c"), Value(12), Arr({}), Value(true)});
  EXPECT_TRUE(Call("WRITEARRAY", {Value("C:\\X.CFG"), v}).AsLogical());
  EXPECT_EQ(Read("X.CFG"), "A4 C5 a b;cN2 12A0 LT");
  Value back;
  EXPECT_TRUE(ReadArray("x.cfg", &back));  // names match without regard to case
  EXPECT_EQ(util::ValueToText(back), util::ValueToText(v));
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(ArrayFiles, FailedSaveKeepsThePreviousFile) {
  Write("KEEP.CFG", "N1 1");
  {
    // The disk "fills up" after 1000 bytes of a file.
    // Only the soft limit: the hard one could not be raised again.
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit low = {1000, old.rlim_max};
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &low);
    bool ok = Call("WRITEARRAY", {Value("KEEP.CFG"), Value(std::string(5000, 'x'))}).AsLogical();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
  }
  EXPECT_EQ(Read("KEEP.CFG"), "N1 1");
  EXPECT_EQ(FileCount(), 1u);
  // A path that is no file name (a directory) fails and leaves nothing.
  EXPECT_FALSE(Call("WRITEARRAY", {Value("SUB\\"), Value(1)}).AsLogical());
  EXPECT_FALSE(Call("WRITEARRAY", {Value("\\..\\..\\OUT.CFG"), Value(1)}).AsLogical());  // above the root
}

// A save is on the disk, its name too, before it counts as made: where the
// sync of the directory after the new file took the name is refused, the
// save fails as a failed write, the new file standing under the name and
// nothing else left.
TEST_F(ArrayFiles, ASaveWhoseNameCannotBePutOnTheDiskFails) {
  Write("KEEP.CFG", "N1 1");
  const std::string dir = std::filesystem::canonical(dir_.path()).string();
  const int rc = xb::testing::WaitFor(xb::testing::Spawn([&] {
    if (!xb::testing::AnswerSystemCallsByName(xb::testing::SyncCalls(),
                                              [&](const std::string& what) { return what == "fsync " + dir ? EIO : 0; }))
      return 77;
    int err = 0;
    return util::ReplaceFileContents("KEEP.CFG", "N1 2", &err) ? 0 : err;
  }));
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
  EXPECT_EQ(rc, EIO);
  EXPECT_EQ(Read("KEEP.CFG"), "N1 2");
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(ArrayFiles, DamagedAndMissingFiles) {
  Value x("unchanged");
  EXPECT_FALSE(ReadArray("NONE.CFG", &x));
  EXPECT_EQ(x.AsText(), "unchanged");
  const char* damaged[] = {"", "A3 N1 1", "C4000000000 ab", "A99999999 LT", "N1"};
  for (const char* bytes : damaged) {
    Write("BAD.CFG", bytes);
    x = Value("unchanged");
    EXPECT_FALSE(ReadArray("BAD.CFG", &x)) << bytes;
    EXPECT_TRUE(x.IsNil()) << bytes;
  }
  // DICTREAD wants an array.
  Write("D.CFG", "C2 ab");
  Value d;
  xb::ArgList args{Value("D.CFG")};
  args.AddRef(&d);
  xb::Args view = args.View();
  EXPECT_FALSE(xb::CallFunction("DICTREAD", view).AsLogical());
  Write("D.CFG", "A1 A2 C1 kN1 5");
  EXPECT_TRUE(xb::CallFunction("DICTREAD", view).AsLogical());
  EXPECT_EQ(Call("DICTSCAN", {d, Value("k")}).AsNumber(), 5);
}

TEST_F(ArrayFiles, ValuesThroughAnOpenHandle) {
  int h = xb::FCreate("H.CFG");
  ASSERT_GE(h, 0);
  EXPECT_EQ(Call("A2F", {Value(h), Arr({Value("x"), Value(1)})}).AsNumber(), 0);
  EXPECT_EQ(Call("A2F", {Value(h), Value("tail")}).AsNumber(), 0);
  xb::FClose(h);
  EXPECT_EQ(Read("H.CFG"), "A2 C1 xN1 1C4 tail");
  h = xb::FOpen("H.CFG");
  // Two values one after another: the position stays behind the first.
  Value v;
  xb::ArgList args{Value(h)};
  args.AddRef(&v);
  xb::Args view = args.View();
  EXPECT_EQ(xb::CallFunction("F2A", view).AsNumber(), 0);
  EXPECT_EQ(v.Len(), 2u);
  EXPECT_EQ(xb::CallFunction("F2A", view).AsNumber(), 0);
  EXPECT_EQ(v.AsText(), "tail");
  EXPECT_EQ(xb::CallFunction("F2A", view).AsNumber(), 0);  // at the end: a short read gives NIL
  EXPECT_TRUE(v.IsNil());
  xb::FClose(h);
  // A file refusing writes: A2F answers the error code.
  h = xb::FOpen("H.CFG", xb::FO_READ);
  EXPECT_NE(Call("A2F", {Value(h), Value("x")}).AsNumber(), 0);
  xb::FClose(h);

  struct Case {
    const char* bytes;
    Value want;  // NIL: refused
  };
  const Case cases[] = {{"12 x", Value(12)}, {"0 ", Value(0)}, {" x", Value()}, {"12", Value()},
                        {"1x ", Value()},    {"99999999999 ", Value()}};
  for (const Case& c : cases) {
    Write("L.CFG", c.bytes);
    h = xb::FOpen("L.CFG");
    Value got = Call("READLENGTH", {Value(h)});
    xb::FClose(h);
    EXPECT_TRUE(got.ExactlyEquals(c.want)) << c.bytes;
  }
}

TEST_F(ArrayFiles, ARunLeavesItsRememberedValues) {
  Call("TRACESET", {Value(2), Value("before the run")});
  int code = xb::RunProgram([] { Call("TRACESET", {Value(1), Value("x")}); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read("LAST_TRC.CFG"), "A49 C1 x" + std::string(48, 'U'));
  xb::RunProgram([] {});
  EXPECT_EQ(Read("LAST_TRC.CFG"), "A49 " + std::string(49, 'U'));
}

TEST_F(ArrayFiles, RememberedValues) {
  Call("TRACE_START$");
  EXPECT_EQ(util::TraceStore().Len(), 49u);
  Call("TRACESET", {Value(3), Value("x")});
  EXPECT_TRUE(Call("TRACEEXIST", {Value(3)}).AsLogical());
  EXPECT_FALSE(Call("TRACEEXIST", {Value(4)}).AsLogical());
  EXPECT_FALSE(Call("TRACEEXIST", {Value()}).AsLogical());
  Call("TRACESET", {Value(60), Value(1)});
  EXPECT_EQ(util::TraceStore().Len(), 60u);
  Call("TRACESET", {Value(), Value(2)});
  EXPECT_EQ(Call("TRACEGET", {Value(61)}).AsNumber(), 2);
  EXPECT_TRUE(Call("TRACEGET", {Value(500)}).IsNil());
  Call("TRACESET", {Value(1e12), Value(1)});  // no slot that far: refused, not allocated
  EXPECT_EQ(util::TraceStore().Len(), 61u);
  EXPECT_TRUE(Call("TRACE_STOP$").AsLogical());
  EXPECT_EQ(Read("LAST_TRC.CFG").substr(0, 14), "A61 UUC1 xUUUU");
  // Read back: sized to 49 slots.
  Call("TRACEINIT");
  EXPECT_TRUE(Call("TRACEREAD").AsLogical());
  EXPECT_EQ(util::TraceStore().Len(), 49u);
  EXPECT_EQ(Call("TRACEGET", {Value(3)}).AsText(), "x");
  Write("LAST_TRC.CFG", "C1 x");
  EXPECT_FALSE(Call("TRACEREAD").AsLogical());
  EXPECT_EQ(util::TraceStore().Len(), 49u);
  // A run that sets nothing leaves 49 empty slots in the file.
  Call("TRACE_START$");
  Call("TRACE_STOP$");
  EXPECT_EQ(Read("LAST_TRC.CFG"), "A49 " + std::string(49, 'U'));

  Call("TR35START$");
  Call("TR35SET", {Value("k"), Arr({Value(1)})});
  EXPECT_TRUE(Call("TR35EXIST", {Value("k")}).AsLogical());
  EXPECT_EQ(Call("TR35GET", {Value("k")}).At(1)->AsNumber(), 1);
  Call("TR35SET", {Value("n"), Value()});
  EXPECT_FALSE(Call("TR35EXIST", {Value("n")}).AsLogical());  // stored, but NIL
  Call("TR35CLEAR", {Value("k")});
  EXPECT_FALSE(Call("TR35EXIST", {Value("k")}).AsLogical());
}

}  // namespace
