/*
 * Tests a set of small runtime functions through xb::CallFunction: type tests and XTYPE, decimal
 * rounding and comparison, date period bounds, the DATALL date text, numeric bit sets, path texts
 * and on-disk path checks, module file names, and OUTLINE column layout. The tests with disk
 * access run under a fixture that makes a temporary directory the root, so paths beginning with a
 * backslash or "C:\" resolve inside it. SPR_SC is tested by swapping GETACTIVE and MYALERT for
 * lambdas that hold an in-memory GET object and a captured alert text. The swapped functions are
 * restored when the swap objects are destroyed.
 */
#include "util/smallutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/xbase_test_util.h"

namespace {

using xb::Value;

Value Call(const char* fn, std::initializer_list<Value> args = {}) { return xb::CallFunction(fn, args); }
Value Date(int y, int m, int d) { return Value::Date(xb::DayFromDate(y, m, d)); }
// Wraps the items as an array value, the form OUTLINE and YOUTLINE expect for column lists.
Value Arr(std::vector<Value> items) { return Value::FromItems(std::move(items)); }

TEST(Types, TestsAndXtype) {
  struct Case {
    const char* fn;
    Value v;
    bool want;
  };
  const Case cases[] = {
      {"ISCHAR", Value("a"), true},  {"ISCHAR", Value(1), false},      {"ISNUM", Value(1), true},
      {"ISDATE", Date(2024, 1, 1), true}, {"ISARRAY", Arr({}), true}, {"ISLOGIC", Value(false), true},
      {"ISNIL", Value(), true},      {"ISNIL", Value(""), false},      {"ISUNDEFINED", Value(), true},
      {"ISBLOCK", Value(xb::MakeNativeBlock([](xb::Args&) { return Value(); })), true},
      {"ISOBJECT", Value(), false},  {"ISGET", Value("GET"), false},
  };
  // Each case calls the named type test with one argument. ISGET on the text "GET" is false, so
  // the text alone does not make a value a GET.
  for (const Case& c : cases) EXPECT_EQ(Call(c.fn, {c.v}).AsLogical(), c.want) << c.fn;

  struct XCase {
    Value text;
    const char* want;
  };
  // XTYPE gives "U" for an expression that does not compile, that fails when run, that is blank,
  // or that is not text at all.
  const XCase xcases[] = {
      {Value("1+1"), "N"}, {Value("'a'+'b'"), "C"}, {Value("{1,2}"), "A"}, {Value(".T."), "L"},
      {Value("1+"), "U"},  {Value("1+'a'"), "U"},  {Value("NO_SUCH_FN(1)"), "U"}, {Value("  "), "U"},
      {Value(5), "U"},
  };
  // The current error block is saved first. XTYPE evaluates faulty expressions, and the check at
  // the end confirms that the caller's handler is in place again afterwards.
  Value handler = xb::ErrorBlock();
  for (const XCase& c : xcases) EXPECT_EQ(Call("XTYPE", {c.text}).AsText(), c.want) << c.text.AsText();
  std::string problem;
  // The second argument receives the reason text: one text for an empty expression and another for
  // an argument that is not text.
  util::ExpressionType(Value(""), &problem);
  EXPECT_EQ(problem, xb::Cp852("Wyrażenie puste !"));
  util::ExpressionType(Value(1), &problem);
  EXPECT_EQ(problem, xb::Cp852("Błąd typu wyrażenia !"));
  // The handler of the caller is back afterwards.
  EXPECT_TRUE(xb::ErrorBlock().ExactlyEquals(handler));
}

TEST(Decimals, Rounding) {
  struct Case {
    double value;
    int decimals;
    double want;
  };
  // Halves round away from zero in both signs. Cases such as 1.005 and 0.285, which fall just
  // below the half in binary, still round up. Negative decimal counts round to tens and hundreds:
  // 1234.5 at -2 gives 1200, and 1250 gives 1300.
  const Case cases[] = {
      {2.675, 2, 2.68},  {-2.675, 2, -2.68}, {1.005, 2, 1.01},   {-1.005, 2, -1.01}, {0.5, 0, 1},
      {-0.5, 0, -1},     {2.5, 0, 3},        {-2.5, 0, -3},      {1.2345, 3, 1.235}, {1.2344, 3, 1.234},
      {0, 2, 0},         {0.285, 2, 0.29},   {123456789.125, 2, 123456789.13},
      {1234.5, -2, 1200}, {1250, -2, 1300},  // below 0 decimals: the runtime's ROUND
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(Call("XROUND", {Value(c.value), Value(c.decimals)}).AsNumber(), c.want)
        << c.value << " at " << c.decimals;
  }
  // Decimals beyond 16 count as 16.
  EXPECT_EQ(Call("XROUND", {Value(0.1234567890123456789), Value(40)}).AsNumber(),
            Call("XROUND", {Value(0.1234567890123456789), Value(16)}).AsNumber());
}

TEST(Decimals, Comparisons) {
  // EQ compares after rounding, so 0.1+0.2 and 0.3 are equal even though the plain double
  // comparison on the next line says they are not.
  EXPECT_TRUE(Call("EQ", {Value(0.1 + 0.2), Value(0.3)}).AsLogical());
  EXPECT_FALSE(0.1 + 0.2 == 0.3);  // what EQ is for
  // At 2 decimals, 1.004 rounds to 1.00, which equals 1, so GT is false and GE is true. 1.006
  // rounds to 1.01, which makes GT true.
  EXPECT_FALSE(Call("GT", {Value(1.004), Value(1), Value(2)}).AsLogical());
  EXPECT_TRUE(Call("GT", {Value(1.006), Value(1), Value(2)}).AsLogical());
  EXPECT_TRUE(Call("GE", {Value(1.004), Value(1), Value(2)}).AsLogical());
  // At 3 decimals, 1.004 and 1 stay different. At 0 decimals, 1.4 rounds to 1.
  EXPECT_FALSE(Call("EQ", {Value(1.004), Value(1), Value(3)}).AsLogical());
  EXPECT_TRUE(Call("EQ", {Value(1.4), Value(1), Value(0)}).AsLogical());
  EXPECT_DOUBLE_EQ(Call("N", {Value(2.346), Value("x")}).AsNumber(), 2.35);  // non-numeric: 2 decimals
  // A negative decimal count gives -8 here, the same result as 0 decimals.
  EXPECT_DOUBLE_EQ(Call("N", {Value(-7.6), Value(-1)}).AsNumber(), -8);
  EXPECT_EQ(Call("N", {Value(1e21), Value(2)}).AsNumber(), 0);  // more than 20 integer digits
}

TEST(DatePeriods, Cases) {
  struct Case {
    const char* fn;
    Value in, want;
  };
  // 2024-06-15 is a Saturday, 2024-06-16 a Sunday.
  const Case cases[] = {
      {"BEGINMONTH", Date(2024, 2, 17), Date(2024, 2, 1)},   {"ENDMONTH", Date(2024, 2, 17), Date(2024, 2, 29)},
      {"ENDMONTH", Date(2023, 2, 1), Date(2023, 2, 28)},     {"ENDMONTH", Date(2023, 12, 31), Date(2023, 12, 31)},
      {"BEGINWEEK", Date(2024, 6, 16), Date(2024, 6, 16)},   {"BEGINWEEK", Date(2024, 6, 15), Date(2024, 6, 9)},
      {"ENDWEEK", Date(2024, 6, 15), Date(2024, 6, 15)},     {"ENDWEEK", Date(2024, 6, 16), Date(2024, 6, 21)},
      {"ENDWEEK", Date(2024, 6, 21), Date(2024, 6, 21)},     {"BEGINKWART", Date(2024, 6, 30), Date(2024, 4, 1)},
      {"BEGINKWART", Date(2024, 1, 1), Date(2024, 1, 1)},    {"ENDKWART", Date(2024, 8, 2), Date(2024, 9, 30)},
      {"ENDKWART", Date(2024, 11, 2), Date(2024, 12, 31)},   {"BOD", Date(2024, 3, 15), Date(2024, 3, 11)},
      {"BOD", Date(2024, 3, 10), Date(2024, 3, 1)},          {"BOD", Date(2024, 3, 31), Date(2024, 3, 21)},
      {"EOD", Date(2023, 2, 25), Date(2023, 2, 28)},         {"EOD", Date(2024, 2, 25), Date(2024, 2, 29)},
      {"EOD", Date(2024, 2, 11), Date(2024, 2, 20)},
  };
  for (const Case& c : cases) EXPECT_TRUE(Call(c.fn, {c.in}).ExactlyEquals(c.want)) << c.fn;
  // Every period function maps the empty date (day 0) back to the empty date.
  for (const char* fn : {"BEGINMONTH", "ENDMONTH", "BEGINWEEK", "ENDWEEK", "BEGINKWART", "ENDKWART", "BOD", "EOD"})
    EXPECT_EQ(Call(fn, {Value::Date(0)}).AsDate(), 0) << fn;
}

TEST(DatePeriods, DatallLeavesTheSessionFormat) {
  Value old = xb::SetSetting(xb::_SET_DATEFORMAT, Value("dd-mm-yy"));
  // Without a format argument, DATALL uses "yyyy.mm.dd" instead of the session's "dd-mm-yy". The
  // session format is restored at the end so that later tests are not affected.
  EXPECT_EQ(Call("DATALL", {Date(2024, 5, 3)}).AsText(), "2024.05.03");
  EXPECT_EQ(Call("DATALL", {Date(2024, 5, 3), Value("dd/mm/yy")}).AsText(), "03/05/24");
  EXPECT_EQ(Call("DATALL", {Value::Date(0)}).AsText(), "    .  .  ");
  EXPECT_EQ(Call("DATALL", {Value("as is")}).AsText(), "as is");
  // A text passes through unchanged, and a number gives an empty text.
  EXPECT_EQ(Call("DATALL", {Value(5)}).AsText(), "");
  Call("ENDKWART", {Value::Date(0)});
  EXPECT_EQ(xb::SetDateFormat(), "dd-mm-yy");
  xb::SetSetting(xb::_SET_DATEFORMAT, old);
}

TEST(BitSets, Operations) {
  Value b = Call("BNEW");
  b = Call("BON", {b, Value(5)});
  EXPECT_EQ(b.AsNumber(), 5);
  EXPECT_TRUE(Call("BISON", {b, Value(4)}).AsLogical());
  EXPECT_FALSE(Call("BISON", {b, Value(2)}).AsLogical());
  b = Call("BOFF", {b, Value(1)});
  EXPECT_EQ(b.AsNumber(), 4);
  // BB2S writes 4 bytes with the lowest byte first, so 0x01020304 becomes 04 03 02 01. BS2B
  // reverses this for the whole range 0 to 4294967295.
  EXPECT_EQ(Call("BB2S", {Value(0x01020304)}).AsText(), std::string("\x04\x03\x02\x01", 4));
  for (double n : {0.0, 1.0, 65536.0 + 255, 4294967295.0})
    EXPECT_EQ(Call("BS2B", {Call("BB2S", {Value(n)})}).AsNumber(), n);
  EXPECT_EQ(Call("BS2B", {Value("\x01")}).AsNumber(), 1);  // short text: missing bytes are 0
}

TEST(Paths, Texts) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Both functions trim the blanks and add a trailing backslash, unless the text is empty or
  // already ends in ":" or "\".
  const Case cases[] = {{"C:", "C:"}, {"", ""}, {"   ", ""}, {" C:\\A ", "C:\\A\\"}, {"C:\\A\\", "C:\\A\\"}, {"A", "A\\"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Call("PATHSLASH", {Value(c.in)}).AsText(), c.want) << c.in;
    EXPECT_EQ(Call("SPRSCIEZKA", {Value(c.in)}).AsText(), c.want) << c.in;
  }
  EXPECT_EQ(Call("DRIVENAME", {Value("d:\\x")}).AsText(), "D");
  // With no drive letter, DRIVENAME gives the current drive. A given letter comes back in upper
  // case.
  EXPECT_EQ(Call("DRIVENAME", {Value("\\x")}).AsText(), std::string(1, xb::CurrentDrive()));
}

class PathsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    old_root_ = xb::RootDir();
    xb::SetRoot(dir_.str());
    // The directory is created in mixed case, so the checks below show that lookups ignore case.
    std::filesystem::create_directories(dir_.path() / "ZQ" / "Instal");
  }
  void TearDown() override { xb::SetRoot(old_root_); }
  xb::TempDir dir_;
  std::string old_root_;
};

TEST_F(PathsOnDisk, ExistPrepareAccess) {
  EXPECT_TRUE(Call("PATHEXIST", {Value("\\zq\\INSTAL\\")}).AsLogical());
  EXPECT_FALSE(Call("PATHEXIST", {Value("\\ZQ\\NONE")}).AsLogical());
  EXPECT_FALSE(Call("PATHEXIST", {Value("")}).AsLogical());
  EXPECT_TRUE(Call("PATHACCESIBLE", {Value("\\ZQ\\INSTAL")}).AsLogical());
  EXPECT_FALSE(Call("PATH_EXIST", {Value("\\ZQ\\NONE\\")}).AsLogical());
  // The probe leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "ZQ" / "Instal"));

  // A "C:" prefix also resolves under the root, and each missing level is created.
  EXPECT_TRUE(Call("PATHPREPARE", {Value("C:\\ZQ\\INSTAL\\A\\B\\")}).AsLogical());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "ZQ" / "Instal" / "A" / "B"));
  EXPECT_TRUE(Call("PATHPREPARE", {Value("\\ZQ\\INSTAL\\A\\B")}).AsLogical());  // already there
  // A level that is a file can be neither found nor created.
  { std::FILE* f = std::fopen((dir_.path() / "F").c_str(), "w"); std::fclose(f); }
  EXPECT_FALSE(Call("PATHPREPARE", {Value("\\F\\X\\")}).AsLogical());
  // ".." levels that would climb above the root make PATHPREPARE fail.
  EXPECT_FALSE(Call("PATHPREPARE", {Value("\\..\\..\\X")}).AsLogical());  // never above the root
  EXPECT_FALSE(Call("ISREADABLE", {Value("A:")}).AsLogical());
  EXPECT_TRUE(Call("ISREADABLE", {Value("C:")}).AsLogical());
  EXPECT_TRUE(Call("ISWRITEABLE", {Value()}).AsLogical());
}

// The active input field, as SPR_SC sees it.
struct FakeGet : xb::Object {
  // Holds what VARGET returns and VARPUT stores, standing in for the edited field's contents.
  Value value;
  // Counts DISPLAY messages, so the test can check that the field is redrawn after it is changed.
  int displays = 0;
  std::string ClassName() const override { return "GET"; }
  Value Send(std::string_view m, xb::Args& a) override {
    if (m == "VARGET") return value;
    if (m == "VARPUT") value = a[0];
    if (m == "DISPLAY") ++displays;
    return Value();
  }
};

// Replaces a function by name for the life of the object.
class FunctionSwap {
 public:
  // The current entry, if there is one, is saved before the new function is registered, so the
  // destructor can put it back.
  FunctionSwap(const char* name, xb::NativeFunction fn) : name_(name) {
    if (const xb::FunctionEntry* e = xb::FindFunction(name)) {
      saved_ = e->fn;
      system_ = e->system;
    }
    xb::RegisterFunction(name, std::move(fn));
  }
  ~FunctionSwap() { xb::RegisterFunction(name_, saved_, system_); }

 private:
  // A pointer to the caller's name is kept, not a copy, so the name passed in must outlive the
  // object. The string literals used here do.
  const char* name_;
  xb::NativeFunction saved_;
  bool system_ = false;
};

TEST_F(PathsOnDisk, DirectoryFieldValidation) {
  auto get = std::make_shared<FakeGet>();
  std::string shown;
  FunctionSwap active("GETACTIVE", [&](xb::Args&) { return Value(xb::ObjectRef(get)); });
  FunctionSwap alert("MYALERT", [&](xb::Args& a) {
    shown = a[0].AsText();
    return Value(1);
  });
  get->value = Value("\\ZQ\\INSTAL     ");
  EXPECT_TRUE(Call("SPR_SC", {Value(true)}).AsLogical());
  // The missing backslash is inserted and one trailing blank is dropped, so the field keeps its
  // width of 15.
  EXPECT_EQ(get->value.AsText(), "\\ZQ\\INSTAL\\    ");
  EXPECT_EQ(get->displays, 1);
  get->value = Value("\\ZQ\\NONE");
  EXPECT_FALSE(Call("SPR_SC", {Value(true)}).AsLogical());
  // For a directory that cannot be reached, the alert shows the path with a backslash added, and
  // SPR_SC returns false.
  EXPECT_EQ(shown, xb::Cp852("Brak dostępu do katalogu: ") + "\\ZQ\\NONE\\");
  get->value = Value("\\ZQ\\NONE");
  EXPECT_TRUE(Call("SPR_SC", {Value()}).AsLogical());  // no check asked
}

TEST(Paths, ModuleFileNames) {
  std::string ns = "QORADM";
  // The lambda captures ns by reference, so changing ns later changes the prefix the file-name
  // functions see.
  xb::RegisterFunction("TCFGNS", [&](xb::Args&) { return Value(ns); });
  // SETDRVRPATH is given a data path only for "01", which PATHMEM puts in front of its file name.
  xb::RegisterFunction("SETDRVRPATH", [](xb::Args& a) { return Value(a[0].AsText() == "01" ? "C:\\DANE\\" : ""); });
  xb::PrivateScope scope;
  // PATHPASW puts the private variable DIRSYS in front of its name. The PrivateScope releases the
  // variable at the end of the test.
  xb::DeclarePrivate("DIRSYS") = Value("\\ZQ\\SYS\\");
  struct Case {
    const char* fn;
    Value arg;
    const char* want;
  };
  const Case cases[] = {
      {"PATHDEF", Value(), "QORADMDE.MEM"},    {"PATHDIR", Value(), "QORADMDI.MEM"},
      {"PATHDIR", Value(0), "QORADMDI.MEM"},   {"PATHDIR", Value(7), "QORADMDI.007"},
      {"PATHDIR", Value(123), "QORADMDI.123"}, {"PATHPASW", Value(), "\\ZQ\\SYS\\QORADMPA.MEM"},
      {"PATHMEM", Value("01"), "C:\\DANE\\QORADMME.MEM"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.fn, {c.arg}).AsText(), c.want) << c.fn;
  ns = "QOR ";  // short names keep their letters, trailing blanks go
  EXPECT_EQ(Call("PATHDEF").AsText(), "QOR DEF.MEM");
  ns = "AB";
  EXPECT_EQ(Call("PATHPASW").AsText(), "\\ZQ\\SYS\\ABPASW.MEM");
}

TEST(Outline, LayoutAndLines) {
  // With the widths 10 and -8, the result is 19, one more than 10 + 8.
  EXPECT_EQ(Call("OUTLINE", {Arr({Value(10), Value(-8)}), Value(true)}).AsNumber(), 19);
  Value layout = Call("OUTLINE", {Value(), Value(), Value(), Value(true)});
  ASSERT_EQ(layout.Len(), 2u);
  EXPECT_EQ(layout.At(2)->At(1)->AsNumber(), 8);
  EXPECT_EQ(layout.At(2)->At(2)->AsNumber(), 1);
  // "abc" is padded to the 10-column left column, followed by one blank, and "xy" is right-aligned
  // in the 8-column right column. That makes 7 + 1 + 6 = 14 blanks between them.
  EXPECT_EQ(Call("OUTLINE", {Arr({Value("abc"), Value("xy")})}).AsText(), "abc              xy");
  EXPECT_EQ(Call("OUTLINE", {Arr({Value("abc"), Value(5)}), Value(), Value("|")}).AsText(), "abc       |||||||||");
  // Texts are cut to the column: the start of a left column, the end of a right one.
  EXPECT_EQ(Call("YOUTLINE", {Arr({Value(3), Value(-3), Value(0), Value(2)}),
                              Arr({Value("abcdef"), Value("abcdef"), Value("zz"), Value()}), Value("-")})
                .AsText(),
            "abc-def---");
  EXPECT_EQ(Call("YOUTLINE", {Arr({Arr({Value(4), Value(1)})}), Arr({Value("a")})}).AsText(), "   a");
}

}  // namespace
