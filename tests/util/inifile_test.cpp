/*
 * Tests the INIFILE object by writing raw INI bytes into a temporary root directory, opening them
 * through the INIFILE function, and querying or changing them with messages sent to the returned
 * object. Mode 0 only reads. Mode 1 rewrites the file on CLOSE in a normalised form. Mode 2 starts
 * empty, and the file is emptied on CLOSE. Every test depends on the fixture having made the
 * temporary directory both the root and the working directory, so that bare names such as "T.INI"
 * resolve inside it.
 */
#include "util/inifile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/xbase_test_util.h"

namespace {

using xb::Value;

class IniFileTest : public ::testing::Test {
 protected:
  // The previous root is saved before it is replaced, so TearDown can put it back and later tests
  // see the root they expect.
  void SetUp() override {
    old_root_ = xb::RootDir();
    xb::SetRoot(dir_.str());
    cwd_.Enter(dir_.str());
  }
  void TearDown() override { xb::SetRoot(old_root_); }

  // Reads in binary so the CRLF line ends written back by CLOSE can be compared byte for byte.
  std::string Read(const std::string& name) {
    std::ifstream f(dir_.path() / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
  }
  // The ArgList owns the argument values and the Args view only refers to them, so the list is
  // kept alive until Send returns.
  static Value Send(const Value& obj, const char* message, std::initializer_list<Value> args = {}) {
    xb::ArgList list(args);
    xb::Args view = list.View();
    return obj.AsObject()->Send(message, view);
  }

  xb::TempDir dir_;
  xb::CwdGuard cwd_;
  std::string old_root_;
};

TEST_F(IniFileTest, ReadsSectionsKeysAndComments) {
  const std::string wartosc = xb::Cp852("wartość");
  Write("T.INI", "[Dane]\r\n  Klucz =  " + wartosc + "  \r\na=b=c\r\n\r\njunk line\r\n;note\r\n[ Inna ]\r\nx=1");
  Value ini = xb::CallFunction("INIFILE", {Value("T.INI"), Value(0)});
  EXPECT_TRUE(Send(ini, "ISOPEN").AsLogical());
  // Blanks around the key and after "=" are dropped, but trailing blanks of the value are kept.
  EXPECT_EQ(Send(ini, "GETVALUE", {Value("Dane"), Value("Klucz"), Value("def")}).AsText(), wartosc + "  ");
  // The line is split at its first "=", so the value keeps the second one.
  EXPECT_EQ(Send(ini, "GETVALUE", {Value("Dane"), Value("a"), Value()}).AsText(), "b=c");
  // Section names keep their inner blanks exactly as written between the brackets.
  EXPECT_EQ(Send(ini, "GETVALUE", {Value(" Inna "), Value("x"), Value()}).AsText(), "1");
  // Names match exactly.
  EXPECT_EQ(Send(ini, "GETVALUE", {Value("dane"), Value("Klucz"), Value("def")}).AsText(), "def");
  // The stored key was trimmed to "Klucz", so a lookup key with a trailing blank finds nothing and
  // the default comes back.
  EXPECT_EQ(Send(ini, "GETVALUE", {Value("Dane"), Value("Klucz "), Value("def")}).AsText(), "def");
  // The three sections are "Dane", the ";note" line and " Inna ". The blank line and "junk line"
  // add neither a section nor a key.
  EXPECT_EQ(Send(ini, "SECTIONS").AsNumber(), 3);
  EXPECT_EQ(Send(ini, "SECNAME", {Value(1)}).AsText(), "Dane");
  // The comment line is stored as a section name padded to 254 characters: 5 characters of ";note"
  // plus 249 blanks.
  EXPECT_EQ(Send(ini, "SECNAME", {Value(2)}).AsText(), ";note" + std::string(249, ' '));
  // An index past the last section gives an empty text rather than an error.
  EXPECT_EQ(Send(ini, "SECNAME", {Value(9)}).AsText(), "");
  EXPECT_EQ(Send(ini, "PARAMS", {Value(1)}).AsNumber(), 2);
  // The comment entry holds no keys, so its count is 0.
  EXPECT_EQ(Send(ini, "PARAMS", {Value(2)}).AsNumber(), 0);
  EXPECT_EQ(Send(ini, "PARNAM", {Value(1), Value(2)}).AsText(), "a");
  EXPECT_EQ(Send(ini, "PVALUE", {Value(3), Value(1)}).AsText(), "1");
  // A key index past the end of the section gives an empty text.
  EXPECT_EQ(Send(ini, "PVALUE", {Value(3), Value(2)}).AsText(), "");
  // Read only: SETVALUE changes nothing.
  EXPECT_TRUE(Send(ini, "SETVALUE", {Value("Dane"), Value("k"), Value("v")}).IsNil());
  // The test expects the object to keep the file name it was opened with, even when _NAME is given
  // an argument.
  EXPECT_EQ(Send(ini, "_NAME", {Value("other")}).AsText(), "T.INI");
  Value data;
  // Slot 5 holds one array per section. In each, element 1 equals the PARAMS count and element 3
  // holds name/value pairs; here, pair 2 of section 1 has the name "a".
  ASSERT_TRUE(ini.AsObject()->Slot(5, &data));
  EXPECT_EQ(data.At(1)->At(1)->AsNumber(), 2);
  EXPECT_EQ(data.At(1)->At(3)->At(2)->At(1)->AsText(), "a");
  Send(ini, "CLOSE");
  EXPECT_TRUE(Send(ini, "HANDLE").IsNil());
  // After CLOSE the object no longer holds any section data.
  EXPECT_EQ(Send(ini, "SECTIONS").AsNumber(), 0);
  EXPECT_EQ(Read("T.INI").substr(0, 8), "[Dane]\r\n");  // read only: the file is as it was
}

TEST_F(IniFileTest, WriteBackBytes) {
  Write("W.INI", ";top\r\n[S]\r\nk=v\r\n");
  Value ini = xb::CallFunction("INIFILE", {Value("W.INI"), Value(1)});
  EXPECT_EQ(Send(ini, "SETVALUE", {Value("S"), Value("k"), Value("new")}).AsText(), "new");
  Send(ini, "SETVALUE", {Value("S"), Value("k2"), Value("x y")});
  Send(ini, "SETVALUE", {Value("T"), Value("a"), Value("1")});
  EXPECT_TRUE(Send(ini, "CLOSE").AsLogical());
  // The written form puts a blank line before each section header, writes every key as a tab plus
  // "key = value", and pads a comment to 254 characters (";top" plus 250 blanks). New keys and the
  // new section T go at the end.
  EXPECT_EQ(Read("W.INI"), ";top" + std::string(250, ' ') + "\r\n" +
                               "\r\n[S]\r\n\tk = new\r\n\tk2 = x y\r\n"
                               "\r\n[T]\r\n\ta = 1\r\n");
  // Reading the written file gives the same data back.
  Value again = xb::CallFunction("INIFILE", {Value("W.INI"), Value(0)});
  EXPECT_EQ(Send(again, "GETVALUE", {Value("S"), Value("k2"), Value()}).AsText(), "x y");
  // The ";top" comment is read back as a section of its own, which gives 3 sections.
  EXPECT_EQ(Send(again, "SECTIONS").AsNumber(), 3);
}

TEST_F(IniFileTest, LongLinesAndLooseKeysSurvive) {
  std::string long_value(1000, 'x');
  Write("L.INI", "free=1\r\n[S]\r\nk=" + long_value + "\r\n;c\r\nafter=2\r\n");
  {
    Value ini = xb::CallFunction("INIFILE", {Value("L.INI"), Value(1)});
    EXPECT_EQ(Send(ini, "GETVALUE", {Value("S"), Value("k"), Value()}).AsText(), long_value);
    Send(ini, "CLOSE");
  }
  std::string bytes = Read("L.INI");
  // A key that appears before any section header is kept and written ahead of "[S]".
  EXPECT_NE(bytes.find("\tfree = 1\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\tk = " + long_value + "\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\tafter = 2\r\n"), std::string::npos);
  EXPECT_LT(bytes.find("free"), bytes.find("[S]"));
  // A comment inside a section stays before the keys that followed it.
  EXPECT_LT(bytes.find(";c"), bytes.find("after"));
}

TEST_F(IniFileTest, ModesAndFailures) {
  Write("E.INI", "[S]\r\nk=v\r\n");
  // Mode 2 ignores what the file holds, so no section is read.
  Value ini = xb::CallFunction("INIFILE", {Value("E.INI"), Value(2)});  // starts empty
  EXPECT_EQ(Send(ini, "SECTIONS").AsNumber(), 0);
  EXPECT_EQ(Send(ini, "GETVALUE", {Value("S"), Value("k"), Value("none")}).AsText(), "none");
  Send(ini, "CLOSE");
  // On CLOSE, mode 2 writes back the empty content, which leaves the file empty.
  EXPECT_EQ(Read("E.INI"), "");

  Value missing = xb::CallFunction("INIFILE", {Value("NONE.INI"), Value(0)});
  EXPECT_FALSE(Send(missing, "ISOPEN").AsLogical());
  EXPECT_EQ(Send(missing, "HANDLE").AsNumber(), -1);
  // A missing file opened read only reports error code 2 and leaves no file behind.
  EXPECT_EQ(Send(missing, "ERROR").AsNumber(), 2);
  EXPECT_TRUE(Send(missing, "SETVALUE", {Value("S"), Value("k"), Value("v")}).IsNil());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "NONE.INI"));

  Value created = xb::CallFunction("INIFILE", {Value("NEW.INI"), Value(1)});  // write mode creates it
  EXPECT_TRUE(Send(created, "ISOPEN").AsLogical());
  // Held for writing: nobody else may open it for writing meanwhile.
  Value other = xb::CallFunction("INIFILE", {Value("NEW.INI"), Value(1)});
  EXPECT_FALSE(Send(other, "ISOPEN").AsLogical());
  // While another object holds the file in mode 1, a second mode-1 open fails with error code 32.
  EXPECT_EQ(Send(other, "ERROR").AsNumber(), 32);
  Send(created, "CLOSE");
  // A section that exists only as a comment is no section.
  Write("C.INI", ";[S]\r\n");
  // Without a mode argument the file is read. The numeric default 7 comes back with its type,
  // because ";[S]" is a comment and not a section.
  Value c = xb::CallFunction("INIFILE", {Value("C.INI")});
  EXPECT_EQ(Send(c, "GETVALUE", {Value("S"), Value("k"), Value(7)}).AsNumber(), 7);
}

}  // namespace
