// The environment start-up on the headless console: the session variables,
// settings and hot keys of the first call, the title frame, DODPAR.MEM and
// its dialogs, the print destination, the module hooks and the macros.
#include "startup/environment.h"

#include <map>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/colours.h"
#include "ui/workdir_fixture.h"
#include "xbase/error.h"
#include "xbase/memfile.h"
#include "xbase/workarea.h"

namespace {

using namespace xb::con;
using xb::Value;

// Every public the first call creates (released before and after each test,
// so that each test's SAMBA, and the next test's start, is a first call).
const char* const kSessionVariables[] = {
    "C_S", "C_1", "C_I", "C_I1", "C_R", "C_R1", "C_K", "C_H", "C_B", "IND", "MEMMEMO", "MAXHASLO", "PRNBELL",
    "PRNDW", "PRNELITE", "PRNKONDE", "PRNLW", "PRNNORMA", "PRNPAP", "PRNPRN", "PRNPRZER", "PRNTF", "PRNTR",
    "PRNWYS", "DODMOUSEBTN", "DODMOUSEBTNREV", "DODMOUSEMOVE", "DODMOUSEDBL", "DODMOUSEDBLREV", "S",
    "TKLAWSTRING", "TKLAWBLOCK", "TKLAWEVAL", "DODEXCOPEN", "DODEXCDIR", "FLAGMTEWID"};

// The named stubs replace real functions for one test through ScopedFunction objects owned by
// stubs_, and the fields below are what the stubs return or record.
class EnvironmentTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    // Releasing every session variable before a test makes the next SAMBA take its first-call
    // path, which creates them.
    for (const char* n : kSessionVariables) xb::ReleaseVar(n);
    // The colour scheme is reset, so roles set by an earlier test's start do not carry over.
    qor::CurrentScheme() = qor::DefaultScheme();
    Stub("TCFGNS", [](xb::Args&) { return Value("Qor"); });
    Stub("TCFGNSS", [](xb::Args&) { return Value("Qor Adm "); });
    Stub("TCFGNSSS", [](xb::Args&) { return Value("Administracja"); });
    Stub("TCFGNSSSS", [](xb::Args&) { return Value(""); });
    // Argument 2 returns the data set name and any other argument returns the branch; TitleFrame
    // changes both for each case.
    Stub("SETDRVRPAR", [this](xb::Args& a) { return Value(a[0].AsNumber() == 2 ? data_set : branch); });
    // Counts the start hook, which the first test expects to run once even after a second SAMBA.
    Stub("QORSTART", [this](xb::Args&) {
      ++start_hook;
      return Value();
    });
    Stub("CZYT_PAR_DRUK", [this](xb::Args&) {
      calls.push_back("CZYT_PAR_DRUK");
      return Value();
    });
    Stub("GETDEFPRINTERNAME", [this](xb::Args&) {
      calls.push_back("GETDEFPRINTERNAME");
      return Value(printer);
    });
    // Records the destination it was given and reports success or failure from printer_ok; failure
    // is what leads to QUITPROGRAM.
    Stub("USTAW_SETPRN", [this](xb::Args& a) {
      calls.push_back("USTAW_SETPRN " + a[0].AsText());
      return Value(printer_ok);
    });
    Stub("QUITPROGRAM", [this](xb::Args&) {
      calls.push_back("QUITPROGRAM");
      return Value();
    });
  }
  void TearDown() override {
    // The stubs are dropped first so the real functions are back before the variables are released
    // and the settings restored.
    stubs_.clear();
    for (const char* n : kSessionVariables) xb::ReleaseVar(n);
    // SAMBA turns EXCLUSIVE off and DELETED on (the first test checks this), so both are put back
    // for tests that run later.
    xb::SetSetting(xb::_SET_EXCLUSIVE, Value(true));
    xb::SetSetting(xb::_SET_DELETED, Value(false));
    WorkDirTest::TearDown();
  }

  void Stub(const char* name, xb::NativeFunction fn) { stubs_.push_back(std::make_unique<ScopedFunction>(name, fn)); }
  static Value Var(const char* name) {
    const Value* v = xb::FindVar(name);
    return v ? *v : Value("<none>");
  }
  void WriteMem(const std::vector<xb::MemVariable>& vars, const std::string& file = "DODPAR.MEM") {
    std::string bytes, error;
    ASSERT_TRUE(xb::EncodeMemFile(vars, &bytes, &error));
    WriteFile(Work(file), bytes);
  }
  // A decode failure is reported but does not stop the test; the variables decoded so far,
  // possibly none, are returned.
  std::vector<xb::MemVariable> ReadMem(const std::string& file = "DODPAR.MEM") {
    std::vector<xb::MemVariable> vars;
    std::string error;
    EXPECT_TRUE(xb::DecodeMemFile(ReadFile(Work(file)), &vars, &error)) << error;
    return vars;
  }
  // Joins the names, each followed by a space, for use in failure messages.
  static std::string Names(const std::vector<xb::MemVariable>& vars) {
    std::string s;
    for (const auto& v : vars) s += v.name + " ";
    return s;
  }

  // Read by the SETDRVRPAR and GETDEFPRINTERNAME stubs; an empty printer name makes the start skip
  // setting the destination.
  std::string data_set, branch, printer = "PDF";
  bool printer_ok = true;
  int start_hook = 0;
  std::vector<std::string> calls;

 private:
  std::vector<std::unique_ptr<ScopedFunction>> stubs_;
};

TEST_F(EnvironmentTest, FirstCallSetsTheSessionUpAndASecondOnlyRedrawsTheFrame) {
  Call("SAMBA", {Value("i")});
  struct Case {
    const char* name;
    Value expected;
  } cases[] = {
      {"IND", Value("NTX")},           {"MEMMEMO", Value(false)},       {"MAXHASLO", Value(25)},
      {"PRNBELL", Value(1)},           {"PRNDW", Value("W")},           {"PRNELITE", Value("chr(27)+\"M\"")},
      {"PRNKONDE", Value("chr(15)")},  {"PRNLW", Value(65)},            {"PRNNORMA", Value("chr(18)")},
      {"PRNPAP", Value("C")},          {"PRNPRN", Value("LPT1")},       {"PRNPRZER", Value(2)},
      {"PRNTF", Value(5)},             {"PRNTR", Value(5)},             {"PRNWYS", Value(true)},
      {"DODMOUSEBTN", Value(1002)},    {"DODMOUSEBTNREV", Value(1004)}, {"DODMOUSEMOVE", Value(true)},
      {"DODMOUSEDBL", Value(1006)},    {"DODMOUSEDBLREV", Value(1007)}, {"DODEXCOPEN", Value(true)},
      {"DODEXCDIR", Value("")},        {"FLAGMTEWID", Value(false)},    {"S", Value(qor::MakerLabel())},
      {"C_B", Value("0/7,7/0,0")},
  };
  // The type is compared for every case, then the value by its kind, so a mismatched type fails
  // once and is not compared further.
  for (const Case& c : cases) {
    Value v = Var(c.name);
    EXPECT_TRUE(xb::IsPublic(c.name)) << c.name;
    EXPECT_EQ(v.type(), c.expected.type()) << c.name;
    if (v.IsText()) {
      EXPECT_EQ(v.AsText(), c.expected.AsText()) << c.name;
    }
    if (v.IsNumber()) {
      EXPECT_EQ(v.AsNumber(), c.expected.AsNumber()) << c.name;
    }
    if (v.IsLogical()) {
      EXPECT_EQ(v.AsLogical(), c.expected.AsLogical()) << c.name;
    }
  }
  // The roles from the scheme (no COLOR.CFG: the defaults), the colour C_S.
  EXPECT_EQ(Var("C_S").AsText(), "N+/W*, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(Colours(), ParseColourString(Var("C_S").AsText()));
  // TKLAWEVAL has twelve entries, and these two entries are checked to hold blocks.
  EXPECT_EQ(Var("TKLAWEVAL").Len(), 12u);
  EXPECT_TRUE(Var("TKLAWEVAL").At(2)->IsBlock());
  EXPECT_TRUE(Var("TKLAWBLOCK").At(12)->IsBlock());
  // Settings and hot keys.
  EXPECT_TRUE(xb::SetDeleted());
  EXPECT_FALSE(xb::SetExclusive());
  EXPECT_EQ(xb::SetEpoch(), 1930);
  EXPECT_FALSE(xb::GetSetting(xb::_SET_SCOREBOARD).AsLogical());
  EXPECT_TRUE(xb::GetSetting(xb::_SET_WRAP).AsLogical());
  // The expected format follows the century setting: four-digit years with it, two without.
  EXPECT_EQ(xb::SetDateFormat(), xb::CenturyOn() ? "yyyy.mm.dd" : "yy.mm.dd");
  // These three key codes get blocks from the first call, while F1 is left unbound.
  for (int key : {-19, -29, 16}) EXPECT_TRUE(GetKeyBlock(key).IsBlock()) << key;
  EXPECT_TRUE(GetKeyBlock(K_F1).IsNil());
  // The module's help table is not opened with "I"; the start hook ran.
  EXPECT_EQ(start_hook, 1);
  // The printer steps run in this order, and USTAW_SETPRN receives the name that GETDEFPRINTERNAME
  // returned.
  EXPECT_EQ(calls, (std::vector<std::string>{"CZYT_PAR_DRUK", "GETDEFPRINTERNAME", "USTAW_SETPRN PDF"}));
  const std::string label = " ZIREZER  ";
  // The row is 80 wide: 9 + 23 + 13 for "Administracja" + 25 + 10 for the label.
  EXPECT_EQ(term->Line(0), "Qor Adm  " + std::string(23, ' ') + "Administracja" + std::string(25, ' ') + label);

  // A second call changes no session variable and draws the frame again.
  *xb::FindVar("PRNBELL") = Value(9);
  // Row 0 is overwritten with dots, so the expectation below proves that the frame was drawn
  // again.
  WriteAt(0, 0, std::string(80, '.'), 0x07);
  Call("SAMBA", {Value("L")});
  EXPECT_EQ(Var("PRNBELL").AsNumber(), 9);
  EXPECT_EQ(start_hook, 1);
  EXPECT_EQ(calls.size(), 3u);
  // The redrawn row has no centred text: 8 + 62 + 10 = 80.
  EXPECT_EQ(term->Line(0), "Qor Adm " + std::string(62, ' ') + label);
}

TEST_F(EnvironmentTest, HotKeyInADialogDrawsOnTheWholeScreen) {
  // "P" keeps the printer stubs from being called, as
  // PrintDestinationThatCannotBeSetEndsTheProgram shows.
  Call("SAMBA", {Value("IP")});
  struct Seen {
    int top = -1, left = -1, max_row = -1, max_col = -1;
    std::string row0, row7;
  } seen;
  // The hot key's handler records the window it sees and writes rows 0 and 7, outside any dialog
  // box, to show that it may draw on the whole screen.
  Stub("FPRNVIEWPRN", [&](xb::Args&) {
    seen.top = WindowTop();
    seen.left = WindowLeft();
    seen.max_row = MaxRow();
    seen.max_col = MaxCol();
    WriteAt(0, 0, std::string(80, '#'), 0x07);
    WriteAt(7, 0, std::string(80, '#'), 0x07);
    seen.row0 = term->Line(0);
    seen.row7 = term->Line(7);
    return Value();
  });
  std::vector<std::string> in_dialog;
  // The snapshot runs after the Ctrl+P handler returns, so it shows the restored screen; Esc then
  // closes the alert.
  term->Key(K_CTRL_P).Call([&] {
    // The dialog is shown again as it was once the hot key is done.
    for (int r = 0; r < 25; ++r) in_dialog.push_back(term->Line(r));
  }).Key(K_ESC);
  // The alert reads the queued keys, so the hot key fires while the dialog is open.
  Call("MYALERT", {Value(C("Czy zakończyć pracę?")), Value::FromItems({Value("Tak"), Value("Nie")})});
  EXPECT_EQ(seen.top, 0);
  EXPECT_EQ(seen.left, 0);
  EXPECT_EQ(seen.max_row, 24);
  EXPECT_EQ(seen.max_col, 79);
  EXPECT_EQ(seen.row0, std::string(80, '#'));
  EXPECT_EQ(seen.row7, std::string(80, '#'));
  ASSERT_EQ(in_dialog.size(), 25u);
  bool question = false;
  for (const std::string& line : in_dialog)
    question = question || line.find("Czy zakończyć pracę?") != std::string::npos;
  EXPECT_TRUE(question);
  // No '#' on row 0 means the handler's drawing was wiped when the dialog was restored.
  EXPECT_EQ(in_dialog[0].find('#'), std::string::npos);
}

TEST_F(EnvironmentTest, TitleFrame) {
  Call("SAMBA", {Value("IP")});
  struct Case {
    Value text, suffix;
    std::string set, branch, row0, row1;
  } cases[] = {
      // A title of 8 characters leaves 60 for the centred text.
      {Value("Menu"), Value(), "", "", "Qor Adm  " + std::string(28, ' ') + "Menu" + std::string(28, ' ') + "  ZIREZER  ",
       "(kept)"},
      {Value(), Value("2026"), "", "", "Qor Adm  2026" + std::string(57, ' ') + " ZIREZER  ", "(kept)"},
      {Value("X"), Value(), "Firma  Główna   SA", "01",
       "Qor Adm  " + std::string(29, ' ') + "X" + std::string(31, ' ') + " ZIREZER  ",
       "Zestaw danych:Firma Główna SA" + std::string(80 - 29 - 11, ' ') + " Oddział:01"},
      {Value(), Value(), "", "B", "Qor Adm " + std::string(62, ' ') + " ZIREZER  ",
       std::string(70, ' ') + " Oddział:B"},
  };
  for (const Case& c : cases) {
    // data_set and branch feed the SETDRVRPAR stub that RAMA0 asks for the second row.
    data_set = C(c.set.c_str());
    branch = c.branch;
    // "(kept)" on row 1 shows whether RAMA0 touched the row: with neither a data set nor a branch,
    // the row is left as it was.
    WriteAt(1, 0, "(kept)", 0x07);
    // In the third case the runs of spaces in "Firma  Główna   SA" come out as single spaces, and
    // row 1 is 29 + 40 + 11 = 80 wide.
    Call("RAMA0", {c.text, c.suffix});
    EXPECT_EQ(term->Line(0), c.row0);
    EXPECT_EQ(Line(1), c.row1);
  }
  // Drawn in C_K.
  EXPECT_EQ(term->CellAt(0, 0).attr, AttrOfColourString(Var("C_K").AsText()));
}

TEST_F(EnvironmentTest, ExtraParametersAreAppliedFromDodparMem) {
  struct Case {
    const char* name;
    std::vector<xb::MemVariable> file;
    double bell, przer, tf, tr, btn, rev, dbl, dblrev;
    bool mtewid;
  } cases[] = {
      {"all four and the threads", {{"DODBELL", Value(3)}, {"DODPRZER", Value(0)}, {"DODTF", Value(10)},
        {"DODTR", Value(30)}, {"DODMTEWID", Value(true)}}, 3, 0, 10, 30, 1002, 1004, 1006, 1007, true},
      {"written by the mouse dialog alone", {{"DODMOUSEBTN", Value(1003)}, {"DODMOUSEBTNREV", Value(1005)},
        {"DODMOUSEMOVE", Value(false)}, {"DODMOUSEDBL", Value(1006)}, {"DODMOUSEDBLREV", Value(1007)}},
       1, 2, 5, 5, 1003, 1005, 1006, 1007, false},
      {"the right button: the other codes follow", {{"DODMOUSEBTN", Value(1004)}, {"DODMOUSEBTNREV", Value(1111)},
        {"DODMOUSEDBL", Value(1111)}}, 1, 2, 5, 5, 1004, 1002, 1007, 1006, false},
      {"a value of the wrong kind", {{"DODTR", Value("30")}, {"DODTF", Value(7)}}, 1, 2, 7, 5, 1002, 1004, 1006,
       1007, false},
  };
  for (const Case& c : cases) {
    // Each case starts from released variables, so the DODPAR.MEM written next is read by a first
    // call.
    for (const char* n : kSessionVariables) xb::ReleaseVar(n);
    // Defaults where the file is silent: bell 1, pause 2, TF 5, TR 5, mouse codes 1002, 1004, 1006
    // and 1007; in the third case a button of 1004 swaps the others whatever the file says, and in
    // the fourth DODTR as text is ignored while DODTF 7 is applied.
    WriteMem(c.file);
    Call("SAMBA", {Value("IP")});
    EXPECT_EQ(Var("PRNBELL").AsNumber(), c.bell) << c.name;
    EXPECT_EQ(Var("PRNPRZER").AsNumber(), c.przer) << c.name;
    EXPECT_EQ(Var("PRNTF").AsNumber(), c.tf) << c.name;
    EXPECT_EQ(Var("PRNTR").AsNumber(), c.tr) << c.name;
    EXPECT_EQ(Var("DODMOUSEBTN").AsNumber(), c.btn) << c.name;
    EXPECT_EQ(Var("DODMOUSEBTNREV").AsNumber(), c.rev) << c.name;
    EXPECT_EQ(Var("DODMOUSEDBL").AsNumber(), c.dbl) << c.name;
    EXPECT_EQ(Var("DODMOUSEDBLREV").AsNumber(), c.dblrev) << c.name;
    EXPECT_EQ(Var("FLAGMTEWID").AsLogical(), c.mtewid) << c.name;
    EXPECT_EQ(xb::FindVar("DODBELL"), nullptr) << c.name;  // the file's variables do not stay
  }
  // A damaged file leaves every default.
  for (const char* n : kSessionVariables) xb::ReleaseVar(n);
  WriteFile(Work("DODPAR.MEM"), "DODTR\0\0\0\0\0\0\xCE\0\0\0\0\x08");
  // A file that does not decode leaves all the defaults, with no error stopping the start.
  Call("SAMBA", {Value("IP")});
  EXPECT_EQ(Var("PRNTR").AsNumber(), 5);
}

TEST_F(EnvironmentTest, MouseDialogKeepsTheOtherExtraParameters) {
  WriteMem({{"DODBELL", Value(3)}, {"DODTR", Value(30)}, {"DODEXCDIR", Value("C:\\ARKUSZE\\")},
            {"DODMOUSEBTN", Value(1002)}});
  Call("SAMBA", {Value("IP")});
  // The right button, mouse moves off, accepted.
  term->Keys({K_DOWN, K_SPACE, K_DOWN, K_SPACE, K_PGDN});
  Call("SETMOUSEPAR");
  EXPECT_EQ(Var("DODMOUSEBTN").AsNumber(), 1005);
  EXPECT_EQ(Var("DODMOUSEBTNREV").AsNumber(), 1003);
  EXPECT_EQ(Var("DODMOUSEDBL").AsNumber(), 1007);
  EXPECT_EQ(Var("DODMOUSEDBLREV").AsNumber(), 1006);
  EXPECT_FALSE(Var("DODMOUSEMOVE").AsLogical());
  // The file keeps ten characters of a name: the two button entries are
  // told apart by their order.
  std::vector<xb::MemVariable> saved = ReadMem();
  std::multimap<std::string, Value> by_name;
  for (const auto& v : saved) by_name.emplace(v.name, v.value);
  // The dialog rewrites the file but keeps the entries it does not own, as these values show.
  EXPECT_EQ(by_name.find("DODBELL")->second.AsNumber(), 3) << Names(saved);
  EXPECT_EQ(by_name.find("DODTR")->second.AsNumber(), 30) << Names(saved);
  EXPECT_EQ(by_name.find("DODEXCDIR")->second.AsText(), "C:\\ARKUSZE\\");
  ASSERT_EQ(by_name.count("DODMOUSEBT"), 2u) << Names(saved);
  EXPECT_EQ(by_name.lower_bound("DODMOUSEBT")->second.AsNumber(), 1005);
  EXPECT_EQ(std::next(by_name.lower_bound("DODMOUSEBT"))->second.AsNumber(), 1003);
  EXPECT_FALSE(by_name.find("DODMOUSEMO")->second.AsLogical());
  // The next start still waits 30 s for a record and beeps three times.
  for (const char* n : kSessionVariables) xb::ReleaseVar(n);
  Call("SAMBA", {Value("IP")});
  EXPECT_EQ(Var("PRNTR").AsNumber(), 30);
  EXPECT_EQ(Var("PRNBELL").AsNumber(), 3);
  EXPECT_EQ(Var("DODMOUSEBTN").AsNumber(), 1005);
  // Esc changes nothing.
  std::string before = ReadFile(Work("DODPAR.MEM"));
  term->Keys({K_DOWN, K_SPACE, K_ESC});
  Call("SETMOUSEPAR");
  EXPECT_EQ(ReadFile(Work("DODPAR.MEM")), before);
  EXPECT_EQ(Var("DODMOUSEBTN").AsNumber(), 1005);
}

TEST_F(EnvironmentTest, ExtraParametersDialog) {
  Call("SAMBA", {Value("IP")});
  // Bell 4, pause 3, then accepted; no check box outside systems 3, 4 and 13.
  term->Type("4");
  term->Key(K_ENTER);
  term->Type("3");
  term->Keys({K_PGDN});
  // Bell 4 is typed in the first field, Enter moves on, pause 3 goes in the second, and PgDn
  // accepts.
  Call("SETUPN");
  EXPECT_EQ(Var("PRNBELL").AsNumber(), 4);
  EXPECT_EQ(Var("PRNPRZER").AsNumber(), 3);
  std::vector<xb::MemVariable> saved = ReadMem();
  std::map<std::string, Value> by_name;
  // operator[] overwrites, so for the two "DODMOUSEBT" entries the later one, the reverse button
  // code, is what remains.
  for (const auto& v : saved) by_name[v.name] = v.value;
  EXPECT_EQ(by_name["DODBELL"].AsNumber(), 4);
  EXPECT_EQ(by_name["DODPRZER"].AsNumber(), 3);
  // TF was not edited yet is saved with its default 5, so the dialog writes every parameter it
  // shows.
  EXPECT_EQ(by_name["DODTF"].AsNumber(), 5);
  EXPECT_EQ(by_name["DODMOUSEBT"].AsNumber(), 1004);  // the second of the pair: the other button
  EXPECT_TRUE(by_name.count("DODEXCOPEN"));
  // In system 4 the threads check box is offered; Esc keeps everything.
  ScopedFunction system("USER_SYSTEM", [](xb::Args&) { return Value(4); });
  bool box = false;
  // The check runs when Alt+X is reached in the queued keys, before '9' is typed and Esc discards
  // the edit.
  At(K_ALT_X, [&] { box = term->Contains("Ewidencje wielowątkowe [ ]"); });
  term->Keys({K_ALT_X, '9', K_ESC});
  Call("SETUPN");
  EXPECT_TRUE(box);
  EXPECT_EQ(Var("PRNBELL").AsNumber(), 4);
}

TEST_F(EnvironmentTest, PrintDestinationThatCannotBeSetEndsTheProgram) {
  printer_ok = false;
  // The QUITPROGRAM stub only records and returns, so the QuitSignal comes from SAMBA after that
  // call.
  EXPECT_THROW(Call("SAMBA", {Value("I")}), xb::QuitSignal);
  EXPECT_EQ(calls, (std::vector<std::string>{"CZYT_PAR_DRUK", "GETDEFPRINTERNAME", "USTAW_SETPRN PDF",
                                             "QUITPROGRAM"}));
  // With "P" no printer is touched.
  for (const char* n : kSessionVariables) xb::ReleaseVar(n);
  calls.clear();
  Call("SAMBA", {Value("IP")});
  EXPECT_TRUE(calls.empty());
  // No printer name: nothing to set, the start goes on.
  for (const char* n : kSessionVariables) xb::ReleaseVar(n);
  printer = "";
  Call("SAMBA", {Value("I")});
  // With an empty name, USTAW_SETPRN is never reached.
  EXPECT_EQ(calls, (std::vector<std::string>{"CZYT_PAR_DRUK", "GETDEFPRINTERNAME"}));
}

TEST_F(EnvironmentTest, ModuleHelpTableEveryRightAndTheMacros) {
  Value opened, mode;
  // QORFILE is routed to VE_HELP to get a descriptor, and QORFOPEN only records what the start
  // passes it and reports area 1.
  Stub("QORFILE", [](xb::Args& a) { return Call("VE_HELP", {a[0]}); });
  Stub("QORFOPEN", [&](xb::Args& a) {
    opened = a[0];
    mode = a[1];
    return Value(1);
  });
  Value user = Arr({Value(" 1"), Value("JAN"), Value("Kowalski"), Value(0), Value("6666666")});
  Value handed;
  // The start reads the user through H_SETGET and hands a user back through SETUSERH; both are
  // captured.
  Stub("H_SETGET", [&](xb::Args&) { return user; });
  Stub("SETUSERH", [&](xb::Args& a) {
    handed = a[0];
    return Value();
  });
  std::vector<xb::MemVariable> macros;
  for (int n = 2; n <= 12; ++n) macros.push_back({"DEFMEM" + std::to_string(n), Value(n == 2 ? "ABC" : "")});
  WriteMem(macros, "QorDEF.MEM");

  // With this flag string, the help table descriptor passed to QORFOPEN names BHQor.DBF and the
  // indexes HQor1.NTX to HQor4.NTX, opened in mode "A".
  Call("SAMBA", {Value("hp")});
  ASSERT_TRUE(opened.IsArray());
  EXPECT_EQ(opened.At(5)->AsText(), "BHQor.DBF");
  EXPECT_EQ(opened.At(8)->At(1)->At(1)->AsText(), "HQor1.NTX");
  EXPECT_EQ(opened.At(8)->At(4)->At(1)->AsText(), "HQor4.NTX");
  EXPECT_EQ(mode.AsText(), "A");
  // The fifth element of the array H_SETGET returned is expected to be rewritten to 26 '0'
  // characters, in place of "6666666".
  EXPECT_EQ(user.At(5)->AsText(), std::string(26, '0'));
  EXPECT_TRUE(handed.IsArray());
  // F2 types its macro from the start.
  Value var = Value(std::string(10, ' '));
  // The block works as a get's variable: called with an argument it stores it, and it always
  // returns the current value.
  Value block = Value(xb::MakeNativeBlock([&var](xb::Args& a) {
    if (a.Count() > 0) var = a[0];
    return var;
  }));
  // F2 types its macro into the get and Enter ends READMODAL; DEFMEM2 held "ABC".
  term->Keys({K_F2, K_ENTER});
  Call("READMODAL", {Arr({Call("ALERTGET", {block, Value("X")})})});
  EXPECT_EQ(var.AsText().substr(0, 3), "ABC");
}

TEST_F(EnvironmentTest, ModuleHelpTableOpensThroughTheOwnCatalogue) {
  // The module's help table as a module without the flag "I" finds it.
  Value desc = Call("QORFILE", {Value("VEXAHELP")});
  ASSERT_TRUE(desc.IsArray());
  *desc.At(5) = Value("BHQor.DBF");
  for (size_t n = 1; n <= desc.At(8)->Len(); ++n) *desc.At(8)->At(n)->At(1) = Value("HQor" + std::to_string(n) + ".NTX");
  ASSERT_TRUE(Call("DBFOPEN", {desc, Value("APE")}).AsLogical());
  // Everything is closed, so the start must open the table by itself.
  xb::WorkAreas::Get().CloseAll();

  Call("SAMBA", {Value("p")});
  const int area = xb::WorkAreas::Get().AreaOfAlias("VEXAHELP");
  ASSERT_GT(area, 0);
  // ALWORKSCAN must find the same area under the VEXAHELP alias.
  EXPECT_EQ(Call("ALWORKSCAN", {Value("VEXAHELP")}).AsNumber(), area);
  EXPECT_EQ(start_hook, 1);
  // Closed again so the open table does not reach the next test.
  xb::WorkAreas::Get().CloseAll();
}

}  // namespace
