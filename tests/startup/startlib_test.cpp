/*
 * Tests the start-up library functions, each called by name through xb::CallFunction. They cover
 * directory checks, deleting, renaming and copying files, path and month texts, work-area helpers,
 * the state dump file, starting external programs, numbering USB print files, the console-library
 * functions and the boxes drawn on screen. StartLib inherits its temporary root, Install and the
 * recorded `questions` from TablesTest. ExternalProgram adds a BIN directory of executable shell
 * scripts, and StartLibScreen switches to a headless console with the public colour C_I set to
 * "N/W". Scoped swaps a named function in for one scope so each test can replace what the code
 * under test calls.
 */
#include "startup/startlib.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "console/screen.h"
#include "console/window.h"
#include "tables/tables_fixture.h"
#include "xbase/files.h"

namespace qor {
namespace {

using xb::Value;
namespace fs = std::filesystem;

// The arguments default to an empty list, so functions without parameters can be called as
// Call("MWORKAREA").
Value Call(const char* fn, std::initializer_list<Value> args = {}) { return xb::CallFunction(fn, args); }
// The program's texts are CP852, so they are converted before being compared with the UTF-8
// literals in this file.
std::string U(const std::string& cp852) { return xb::ToUtf8(cp852); }

// Binary mode keeps "\r\n" and "\f" byte for byte, and the temporary stream is flushed and closed
// at the end of the statement, before the next line reads the file.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
// Returns the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces a function by name for one test; the earlier one comes back.
class Scoped {
 public:
  // Keeps the function already registered under the name, if any, so the destructor can put it
  // back.
  Scoped(const char* name, xb::NativeFunction fn) : name_(name) {
    if (const xb::FunctionEntry* e = xb::FindFunction(name)) saved_ = e->fn;
    xb::RegisterFunction(name, std::move(fn), true);
  }
  // A name that had no function before is left with one that returns NIL rather than with the
  // test's lambda.
  ~Scoped() { xb::RegisterFunction(name_, saved_ ? saved_ : [](xb::Args&) { return Value(); }, true); }

 private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal.
  const char* name_;
  xb::NativeFunction saved_;
};

class StartLib : public testing::TablesTest {
 protected:
  // Relative names used by the functions under test land here, as the FCOPY test to "copy.txt"
  // shows.
  std::string Work(const std::string& name) const { return root + "/work/" + name; }
};

// "C:\\E" and "\\e\\" both reach root/E: the drive letter is dropped and case does not matter.
TEST_F(StartLib, DirectoriesExistAndEmpty) {
  fs::create_directories(root + "/E");
  fs::create_directories(root + "/F");
  fs::create_directories(root + "/H");
  Write(root + "/F/a.txt", "x");
  Write(root + "/H/.hidden", "x");
  // The hidden file makes H non-empty; a missing directory, an empty name and NIL are neither
  // existing nor empty.
  struct {
    Value dir;
    bool exists, empty;
  } cases[] = {
      {Value("C:\\E"), true, true},   {Value("\\e\\"), true, true},  {Value("\\F"), true, false},
      {Value("\\H\\"), true, false},  // hidden entries count
      {Value("\\NONE"), false, false}, {Value(""), false, false},    {Value(), false, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Call("DIREXIST", {c.dir}).AsLogical(), c.exists) << c.dir.AsText();
    EXPECT_EQ(Call("DIREMPTY", {c.dir}).AsLogical(), c.empty) << c.dir.AsText();
  }
}

TEST_F(StartLib, KillRenameAndClearDir) {
  fs::create_directories(root + "/D/SUB");
  Write(root + "/D/a.txt", "1");
  Write(root + "/D/b.dbf", "2");
  Write(Work("keep.txt"), "k");
  // "A.TXT" removes a.txt, so names match without regard to case; a second KILLFILE on the gone
  // file still succeeds.
  EXPECT_TRUE(Call("KILLFILE", {Value("\\D\\A.TXT")}).AsLogical());
  EXPECT_FALSE(fs::exists(root + "/D/a.txt"));
  EXPECT_TRUE(Call("KILLFILE", {Value("\\D\\A.TXT")}).AsLogical());  // already gone
  EXPECT_TRUE(Call("QORFRENAME", {Value("\\D\\B.DBF"), Value("\\D\\C.DBF")}).AsLogical());
  // B.DBF was renamed just before, so a rename with a missing source fails.
  EXPECT_FALSE(Call("QORFRENAME", {Value("\\D\\B.DBF"), Value("\\D\\X.DBF")}).AsLogical());

  // An empty directory name would be the working directory: refused.
  EXPECT_FALSE(Call("CLEARDIR", {Value("")}).AsLogical());
  // NIL is refused like the empty name, and keep.txt in the working directory proves nothing there
  // was removed.
  EXPECT_FALSE(Call("CLEARDIR", {Value()}).AsLogical());
  EXPECT_TRUE(fs::exists(Work("keep.txt")));
  // C.DBF is the renamed b.dbf; files go while the SUB directory stays.
  EXPECT_TRUE(Call("CLEARDIR", {Value("\\D\\")}).AsLogical());
  EXPECT_FALSE(fs::exists(root + "/D/C.DBF"));
  EXPECT_TRUE(fs::is_directory(root + "/D/SUB"));  // directories stay
}

// FCOPY never overwrites, and it reports the reason through its third argument, which is passed by
// reference.
TEST_F(StartLib, FCopyCopiesOnlyOntoNothingAndSaysWhy) {
  Write(root + "/ZQ/INSTAL/src.txt", "source bytes");
  Write(root + "/ZQ/INSTAL/old.txt", "old");
  struct {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"\\ZQ\\INSTAL\\none.txt", "\\ZQ\\INSTAL\\t.txt", "Plik \\ZQ\\INSTAL\\none.txt nie istnieje."},
      {"\\ZQ\\INSTAL\\src.txt", "\\ZQ\\INSTAL\\old.txt", "Plik \\ZQ\\INSTAL\\old.txt istnieje."},
      {"\\ZQ\\INSTAL\\src.txt", "\\NO\\DIR\\t.txt", "Nie udało się skopiować pliku."},
  };
  for (auto& c : cases) {
    Value message("");
    xb::ArgList args{Value(c.from), Value(c.to)};
    // AddRef passes message by reference, so FCOPY can write its text back into it.
    args.AddRef(&message);
    xb::Args view = args.View();
    EXPECT_FALSE(xb::CallFunction("FCOPY", view).AsLogical()) << c.to;
    EXPECT_EQ(U(message.AsText()), c.message);
  }
  // The refused copy left old.txt as it was and created no directory for the missing target.
  EXPECT_EQ(Read(root + "/ZQ/INSTAL/old.txt"), "old");
  EXPECT_FALSE(fs::exists(root + "/NO"));

  Value message("");
  // The upper-case source name finds src.txt, and the relative target goes into the working
  // directory.
  xb::ArgList args{Value("\\ZQ\\INSTAL\\SRC.TXT"), Value("copy.txt")};
  args.AddRef(&message);
  xb::Args view = args.View();
  EXPECT_TRUE(xb::CallFunction("FCOPY", view).AsLogical());
  EXPECT_EQ(Read(Work("copy.txt")), "source bytes");
  EXPECT_EQ(message.AsText(), "");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/work"), fs::directory_iterator()), 1);
}

// PATHTODIR returns the parts in reverse order after trimming blanks; a leading backslash stays
// with the first part ("\\ZQ"), and an empty path gives an empty array.
TEST(StartLibTexts, PathsAndWords) {
  auto parts = [](const char* path) {
    std::vector<std::string> out;
    Value a = Call("PATHTODIR", {Value(path)});
    for (size_t i = 1; i <= a.Len(); ++i) out.push_back(a.At(i)->AsText());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(parts("C:\\A\\B\\"), (V{"B", "A", "C:"}));
  EXPECT_EQ(parts(" C:\\A\\B "), (V{"B", "A", "C:"}));
  EXPECT_EQ(parts("\\ZQ\\INSTAL"), (V{"INSTAL", "\\ZQ"}));
  EXPECT_EQ(parts("NAME"), (V{"NAME"}));
  EXPECT_EQ(parts(""), V{});

  // Only one trailing backslash is dropped, after blanks are trimmed.
  EXPECT_EQ(Call("PATHNOTSLASH", {Value(" C:\\A\\ ")}).AsText(), "C:\\A");
  EXPECT_EQ(Call("PATHNOTSLASH", {Value("C:\\A\\\\")}).AsText(), "C:\\A\\");  // only one
  // The result is the position just after the last blank, backslash or point: in
  // "C:\\KAT\\PLIK.DBF" the point is 12th, so 13; a path ending in a separator gives 0.
  EXPECT_EQ(Call("ECTRACTPATH", {Value("C:\\KAT\\PLIK.DBF")}).AsNumber(), 13);  // the point separates too
  EXPECT_EQ(Call("ECTRACTPATH", {Value("a b")}).AsNumber(), 3);
  EXPECT_EQ(Call("ECTRACTPATH", {Value("\\\\")}).AsNumber(), 0);
}

TEST(StartLibTexts, MonthsAndNumbers) {
  struct {
    Value in;
    const char* want;
  } cases[] = {
      {Value("10"), "PAŹDZIERNIK"}, {Value(1), "STYCZEŃ"}, {Value(" 8 "), "SIERPIEŃ"}, {Value(12), "GRUDZIEŃ"},
      {Value(13), ""},              {Value("13"), ""},     {Value(0), ""},          {Value(1.5), ""},
      {Value("x"), ""},             {Value(), ""},
  };
  for (auto& c : cases) EXPECT_EQ(U(Call("MIESIAC", {c.in}).AsText()), c.want);
  // MSCARRAY has 12 pairs, each a lower-case month name and its two-digit number.
  Value m = Call("MSCARRAY");
  ASSERT_EQ(m.Len(), 12u);
  EXPECT_EQ(U(m.At(10)->At(1)->AsText()), "październik");
  EXPECT_EQ(m.At(10)->At(2)->AsText(), "10");
  EXPECT_EQ(m.At(1)->At(2)->AsText(), "01");

  // Zero and negative even numbers count as even, and a fraction never does.
  EXPECT_TRUE(Call("EVEN", {Value(4)}).AsLogical());
  EXPECT_TRUE(Call("EVEN", {Value(-2)}).AsLogical());
  EXPECT_TRUE(Call("EVEN", {Value(0)}).AsLogical());
  EXPECT_FALSE(Call("EVEN", {Value(3)}).AsLogical());
  EXPECT_FALSE(Call("EVEN", {Value(2.5)}).AsLogical());

  // USERTOCHAR moves the user number to the right: "7 " becomes " 7".
  Scoped user("USER_STR", [](xb::Args&) { return Value("7 "); });
  EXPECT_EQ(Call("USERTOCHAR").AsText(), " 7");
}

// MWORKAREA returns the lowest unused area: with 1 to 3 open it returns 4, and after 2 is closed
// it returns 2.
TEST_F(StartLib, FirstFreeWorkAreaAndRecordHelpers) {
  ASSERT_TRUE(xb::DbfTable::Create(Install("T.DBF"), {{"NAZWA", 'C', 10, 0}, {"ILE", 'N', 5, 0}}).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  for (int n = 1; n <= 3; ++n) {
    wa.Select(n);
    ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\T.DBF", "T" + std::to_string(n), true, false));
  }
  EXPECT_EQ(Call("MWORKAREA").AsNumber(), 4);
  wa.Close(2);
  EXPECT_EQ(Call("MWORKAREA").AsNumber(), 2);

  wa.Select(1);
  xb::WorkArea* a = wa.CurrentArea();
  ASSERT_TRUE(a->Append());
  a->PutField(0, Value("ABC"));
  a->PutField(1, Value(12));
  // QSDELETE blanks the current record before deleting it: the C field becomes 10 blanks and the N
  // field 0.
  Call("QSDELETE");
  EXPECT_TRUE(a->Deleted());
  EXPECT_EQ(a->GetField(0).AsText(), std::string(10, ' '));
  EXPECT_EQ(a->GetField(1).AsNumber(), 0);
}

// IDENTCLASS finds the department whose KLASA is the group number padded to 6 characters, and it
// restores both the selected area and area 24's controlling order.
TEST_F(StartLib, IdentClassSeeksTheDepartmentByGroup) {
  ASSERT_TRUE(xb::DbfTable::Create(Install("DEPTS.DBF"), {{"DEPT", 'C', 4, 0}, {"KLASA", 'C', 6, 0}}).ok());
  bool can_open = true;
  // The table and its two indexes are built only on the first call, while area 24 is empty; later
  // calls reuse them.
  Scoped open("VEXAOPEN", [&](xb::Args&) {
    if (!can_open) return Value(false);
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(24);
    if (!wa.Area(24)) {
      wa.Use(false, "\\ZQ\\INSTAL\\DEPTS.DBF", "DEPTS", false, false);
      xb::WorkArea* a = wa.CurrentArea();
      const char* rows[][2] = {{"D1", "     1"}, {"D7", "     7"}};
      for (auto& r : rows) {
        a->Append();
        a->PutField(0, Value(r[0]));
        a->PutField(1, Value(r[1]));
      }
      a->Commit();
      Call("ORDCREATE", {Value("\\ZQ\\INSTAL\\DEPT1"), Value(), Value("DEPT")});
      Call("ORDCREATE", {Value("\\ZQ\\INSTAL\\DEPT2"), Value(), Value("KLASA")});
      a->SetControllingOrder(1);
    }
    return Value(true);
  });
  xb::WorkAreas::Get().Select(5);
  EXPECT_EQ(Call("IDENTCLASS", {Value(7)}).AsText(), "D7  ");
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 5);
  EXPECT_EQ(xb::WorkAreas::Get().Area(24)->ControllingOrder(), 1);
  EXPECT_EQ(Call("IDENTCLASS", {Value(1)}).AsText(), "D1  ");
  EXPECT_EQ(Call("IDENTCLASS", {Value(3)}).AsText(), "");
  EXPECT_EQ(Call("IDENTCLASS", {Value()}).AsText(), "");
  // Opening now fails, so IDENTCLASS must return an empty text and still leave area 5 selected.
  can_open = false;
  EXPECT_EQ(Call("IDENTCLASS", {Value(7)}).AsText(), "");
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 5);
}

// FGDZIE dumps the module names, cursor position, screen rows and open tables to Gdzie.TXT in CR
// LF lines ending with a form feed.
TEST_F(StartLib, StateDumpFile) {
  Scoped ns("TCFGNS", [](xb::Args&) { return Value("Qor"); });
  Scoped nss("TCFGNSS", [](xb::Args&) { return Value("Qor Adm "); });
  Scoped nsss("TCFGNSSS", [](xb::Args&) { return Value("Administracja"); });
  Scoped nssss("TCFGNSSSS", [](xb::Args&) { return Value(""); });
  // Gives a path only for area 2 and an empty text for every other area.
  Scoped file("ERRRETFILE", [](xb::Args& a) { return Value(a[0].AsNumber() == 2 ? "\\ZQ\\INSTAL\\T.DBF" : ""); });
  ASSERT_TRUE(xb::DbfTable::Create(Install("T.DBF"), {{"A", 'C', 2, 0}}).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(2);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\T.DBF", "TT", true, false));
  xb::con::WriteAt(0, 0, "Top row", 7);
  xb::con::WriteAt(1, 2, "second", 7);
  xb::con::SetPos(5, 9);
  // A longer file already present would leave trailing bytes if it were overwritten in place; the
  // checks on the form feed and the six lines show it is replaced.
  Write(Work("Gdzie.TXT"), std::string(5000, 'x'));  // an older, longer dump goes first

  EXPECT_TRUE(Call("FGDZIE").IsNil());
  std::string text = Read(Work("Gdzie.TXT"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\f');
  std::vector<std::string> lines;
  std::string body = text.substr(0, text.size() - 1);
  // Splits the dump on CR LF; any line without one fails the test.
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(body.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 6u);
  // The four TCFGNS* texts each end with "/", including the empty fourth one.
  EXPECT_EQ(lines[0], "Module: Qor/Qor Adm /Administracja/");
  EXPECT_EQ(lines[1], "cursorPos: 5,9");
  // Screen rows are padded to 80 columns: 7 + 73.
  EXPECT_EQ(lines[2], "Top row" + std::string(73, ' '));
  EXPECT_EQ(lines[3], "  second" + std::string(72, ' '));
  EXPECT_EQ(lines[4], "Databases:    (current: 2)");
  EXPECT_EQ(lines[5].substr(0, 19), "-->  2. TT 1/0[0]  ") << lines[5];
  EXPECT_NE(lines[5].find("\\ZQ\\INSTAL\\T.DBF"), std::string::npos) << lines[5];
  EXPECT_EQ(lines.size(), 6u);

  // With a path argument the dump goes there; a directory that is missing gives a logical false
  // instead of NIL.
  EXPECT_TRUE(Call("FGDZIE", {Value("\\ZQ\\INSTAL\\G.TXT")}).IsNil());
  EXPECT_TRUE(fs::exists(Install("G.TXT")));
  EXPECT_EQ(Call("FGDZIE", {Value("\\NO\\DIR\\G.TXT")}).AsLogical(), false);
  EXPECT_TRUE(Call("FGDZIE", {Value("\\NO\\DIR\\G.TXT")}).IsLogical());
}

class ExternalProgram : public StartLib {
 protected:
  void SetUp() override {
    StartLib::SetUp();
    fs::create_directories(root + "/BIN");
  }
  // A script that writes its argument count and first argument to "<arg>.txt".
  void Script(const std::string& name, const std::string& body) {
    // The file gets a shebang and mode 0755, so it can be run directly.
    std::string path = root + "/BIN/" + name;
    Write(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }
};

TEST_F(ExternalProgram, RunsWithoutShellAndReadsTheAnswer) {
  Script("answer.sh", "printf '  %s:%s  ' \"$#\" \"$1\" > \"$1.txt\"\n");
  // Blanks and shell characters reach the program as one argument.
  const std::string arg = "a b;touch pwned";
  // "C:\\BIN\\ANSWER.SH" reaches root/BIN/answer.sh, and the answer comes back trimmed of blanks.
  // The count "1" shows that the whole text, ";" included, was passed as one argument.
  EXPECT_EQ(Call("F_ZEWN", {Value("C:\\BIN\\ANSWER.SH"), Value(arg)}).AsText(), "1:" + arg);
  EXPECT_FALSE(fs::exists(Work("pwned")));
  EXPECT_TRUE(fs::exists(Work(arg + ".txt")));
  // The state dump goes to zewn.txt first.
  EXPECT_EQ(Read(Work("zewn.txt")).substr(0, 8), "Module: ");

  // A name with a point is the answer file itself; only 50 characters count.
  Script("long.sh", "printf '%060d' 7 > \"$1\"\n");
  // printf '%060d' 7 writes 59 zeros and a 7, and only the first 50 zeros come back.
  EXPECT_EQ(Call("F_ZEWN", {Value("\\BIN\\long.sh"), Value("out.dat")}).AsText(), std::string(50, '0'));
}

// "prog" becomes prog.exe. "missing.com" already has a point and is not changed, and "none"
// becomes none.exe, which does not exist either.
TEST_F(ExternalProgram, ExeIsAddedToANameWithoutAPoint) {
  Script("prog.exe", "printf ' ran ' > \"$1.txt\"\n");
  EXPECT_EQ(Call("F_ZEWN", {Value("\\BIN\\prog"), Value("r")}).AsText(), "ran");
  // A program that cannot be started gives no answer, even with an old answer file there.
  Write(Work("old.txt"), "stale");
  EXPECT_EQ(Call("F_ZEWN", {Value("\\BIN\\missing.com"), Value("old")}).AsText(), "");
  EXPECT_EQ(Call("F_ZEWN", {Value("\\BIN\\none"), Value("old")}).AsText(), "");
}

// DOUSB moves usb.prn to usb/NNNusb.prn using a counter that ResetUsbCounter starts at 1. Here
// that gives 001, then 002, and since 003 already exists the next is 004.
TEST_F(StartLib, DoUsbNumbersTheMovedFiles) {
  ResetUsbCounter();
  Write(Work("usb.prn"), "page 1");
  EXPECT_TRUE(Call("DOUSB").AsLogical());
  EXPECT_EQ(Read(Work("usb/001usb.prn")), "page 1");
  EXPECT_FALSE(fs::exists(Work("usb.prn")));
  Write(Work("usb/003usb.prn"), "other");
  Write(Work("usb.prn"), "page 2");
  EXPECT_EQ(DoUsb(), "usb\\002usb.prn");
  Write(Work("usb.prn"), "page 3");
  EXPECT_EQ(DoUsb(), "usb\\004usb.prn");  // a taken name is skipped
  EXPECT_EQ(Read(Work("usb/003usb.prn")), "other");
  Write(Work("usb.prn"), "");
  // An empty print file is not moved, and the call returns false.
  EXPECT_FALSE(Call("DOUSB").AsLogical());  // an empty print file stays
  EXPECT_TRUE(fs::exists(Work("usb.prn")));
}

// The seven calls leave five messages in `questions`, all the same.
TEST_F(StartLib, ConsoleLibraryIsNeverLoaded) {
  EXPECT_FALSE(Call("LOADDLLUTILS").AsLogical());
  Call("FREEDLLUTILS");
  EXPECT_TRUE(Call("SECDLLCALL", {Value(0), Value("SetConsoleWinSize"), Value(25), Value(80)}).IsNil());
  EXPECT_FALSE(Call("SETCONSSIZE", {Value(30), Value(100)}).AsLogical());
  EXPECT_FALSE(Call("SETCONSTITTLE", {Value("x")}).AsLogical());
  EXPECT_FALSE(Call("SETCONSFULLSCREEN", {Value(true)}).AsLogical());
  EXPECT_TRUE(Call("SHELLEXEC", {Value(1), Value(2), Value(3)}).IsNil());
  ASSERT_EQ(questions.size(), 5u);
  for (const std::string& q : questions) EXPECT_EQ(q, "Biblioteka dynamiczna ConsoleUtils.dll nie jest załadowana.");

  // After SetMode(30, 100), SETCONSATTR leaves 25 rows of 80 columns.
  xb::con::SetMode(30, 100);
  Call("SETCONSATTR");
  EXPECT_EQ(xb::con::MaxRow(), 24);
  EXPECT_EQ(xb::con::MaxCol(), 79);

  // A numeric argument leaves the user name that was recorded earlier.
  Call("PALTD", {Value("JAN")});
  Call("PALTD", {Value(5)});
  EXPECT_EQ(PaltdUser(), "JAN");
}

class StartLibScreen : public StartLib {
 protected:
  void SetUp() override {
    StartLib::SetUp();
    // The boxes and inverted text are drawn in the colour held by C_I, checked as N/W below.
    term = &xb::con::UseHeadless();
    xb::DeclarePublic("C_I") = Value("N/W");
  }
  // Trailing blanks are cut, so a row left blank compares equal to "".
  std::string Line(int r) const {
    std::string s = term->Line(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  xb::con::HeadlessBackend* term = nullptr;
};

TEST_F(StartLibScreen, ArcProgresBox) {
  Call("ARCPROGRES", {Value::FromItems({Value("  ab  "), Value("xyz")}), Value(10), Value(2), Value(6)});
  // From (row, col) to (row + lines + 2, col + width + 2); lines centred in width.
  EXPECT_EQ(Line(2), std::string(10, ' ') + "┌───────┐");
  EXPECT_EQ(Line(3), std::string(10, ' ') + "│  ab   │");
  EXPECT_EQ(Line(4), std::string(10, ' ') + "│ xyz   │");
  EXPECT_EQ(Line(5), std::string(10, ' ') + "│       │");
  EXPECT_EQ(Line(6), std::string(10, ' ') + "└───────┘");
  EXPECT_EQ(term->CellAt(3, 12).attr, xb::con::AttrOfColourString("N/W"));
  // With no lines and the top at row 10, nothing is drawn on that row.
  Call("ARCPROGRES", {Value::NewArray(0), Value(40), Value(10), Value(6)});
  EXPECT_EQ(Line(10), "");
}

TEST_F(StartLibScreen, UserInfoBoxAndHints) {
  Scoped par("SETDRVRPAR", [](xb::Args& a) { return Value("Firma " + std::to_string((int)a[0].AsNumber())); });
  Scoped ns("TCFGNS", [](xb::Args&) { return Value("Qor"); });
  Scoped name("USER_NAME", [](xb::Args&) { return Value("Kowalski"); });
  Scoped str("USER_STR", [](xb::Args&) { return Value(" 3"); });
  Scoped level("USER_LEVEL", [](xb::Args&) { return Value(2); });
  Call("UZYT");
  // Bottom row MAXROW()-2, right column MAXCOL()-4, lines centred in 35.
  EXPECT_EQ(term->Span(22, 39, 37), "└───────────────────────────────────┘");
  EXPECT_EQ(term->Span(15, 39, 37), "┌───────────────────────────────────┐");
  EXPECT_EQ(term->Span(16, 40, 35), "              Firma 7              ");
  EXPECT_EQ(term->Span(19, 40, 35), "            Moduł: Qor             ");
  // USER_STR " 3" is shown trimmed, inside parentheses after the name.
  EXPECT_EQ(term->Span(20, 40, 35), "           Kowalski (3)            ");
  EXPECT_EQ(term->Span(21, 40, 35), "        Poziom uprawnień: 2        ");

  // INVER writes the text at the given row and column in the C_I colour.
  Call("INVER", {Value(3), Value(4), Value("odwr")});
  EXPECT_EQ(term->Span(3, 4, 4), "odwr");
  EXPECT_EQ(term->CellAt(3, 4).attr, xb::con::AttrOfColourString("N/W"));
  Call("KOMWYB");
  // KOMWYB puts its hint on the bottom row, 24.
  EXPECT_NE(Line(24).find("Wybierz funkcję przy pomocy pierwszego znaku lub strzałek i klawisza Enter"), std::string::npos);
}

}  // namespace
}  // namespace qor
