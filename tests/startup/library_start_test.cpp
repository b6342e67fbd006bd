// The shared library's own start (its SAMBA) in a program of the launcher:
// its hot keys answer in the launcher's menu, the start hook, the header's
// second row, the bank-standard settings and the change register follow in
// their order, and a second call only redraws the title frame.
#include <filesystem>

#include "console/input.h"
#include "console/keys.h"
#include "startup/environment.h"
#include "startup/launcher.h"
#include "startup/menu_script.h"
#include "startup/program_fixture.h"
#include "startup/starter.h"
#include "xbase/dbf_table.h"

namespace qor::testing {
namespace {

using xb::Value;
namespace con = xb::con;

using LibraryStartTest = ProgramTest;

TEST_F(LibraryStartTest, HotKeysAnswerInTheLauncherMenuAndTheRegisterAndBankSettingsStart) {
  InChild([&] {
    ASSERT_TRUE(SetShell());
    RecordDialogs();
    Value user = Value::NewArray(10);
    *user.At(1) = Value(" 7");
    *user.At(2) = Value("JAN");
    *user.At(5) = Value(std::string(26, '1'));
    SetSessionUser(user);
    SetUserH(user);
    ASSERT_TRUE(xb::DbfTable::Create(Install("REJZMIA.dbf"), {{"NAZWAZB", 'C', 8, 0}}).ok());

    std::vector<std::string> calls;
    // Functions by name: recorded, the real one run after where there is one.
    auto spy = [&](const char* name) {
      const xb::FunctionEntry* e = xb::FindFunction(name);
      xb::NativeFunction real = e ? e->fn : xb::NativeFunction();
      Stand(name, [&calls, real, n = std::string(name)](xb::Args& a) {
        calls.push_back(n);
        return real ? real(a) : Value();
      });
    };
    for (const char* n : {"ABANKINIT", "ZMIAINI", "SUKS", "HASLO0", "VEXASENDMAIL", "FGDZIE", "AKTUZ"}) spy(n);
    Stand("TCFGNS", [](xb::Args&) { return Value("Lib"); });
    Stand("LIBSTART", [&](xb::Args&) {
      calls.push_back("LIBSTART");
      return Value();
    });
    // Replaced by the keys' own: nothing of the real ones waits for a key.
    for (const char* n : {"VEXASENDMAIL", "FGDZIE", "AKTUZ", "HASLO0"})
      Stand(n, [&calls, n = std::string(n)](xb::Args&) {
        calls.push_back(n);
        return Value();
      });

    LibrarySamba(Value("ph"));
    EXPECT_EQ(calls, (std::vector<std::string>{"LIBSTART", "SUKS", "ABANKINIT", "ZMIAINI"}));
    EXPECT_TRUE(con::SetKey(con::K_F1, Value()).IsNil());  // F1 unbound, as in every start
    // The change register is on: an update snapshot of a table is taken.
    ASSERT_TRUE(xb::DbfTable::Create(Work("T.DBF"), {{"KOD", 'C', 4, 0}}).ok());
    xb::WorkAreas::Get().Select(10);
    ASSERT_TRUE(xb::WorkAreas::Get().Use(false, "T.DBF", "T", true, false));
    Value snapshot = Value::NewArray();
    xb::ArgList args;
    args.AddRef(&snapshot);
    args.Add(Value("A"));
    xb::Args view = args.View();
    EXPECT_TRUE(xb::CallFunction("REJZMIA_START", view).AsLogical());
    EXPECT_EQ(snapshot.Len(), 1u);
    // "H" is ignored: the user keeps his rights.
    EXPECT_EQ(SessionUser().At(5)->AsText(), std::string(26, '1'));

    // In the launcher's menu: Alt-S, Ctrl-Q and Ctrl-O answer; Shift-F10 is
    // not bound; Esc and the end question end it.
    std::ofstream(Install("wmenu.scr"), std::ios::binary) << "FUNCTION;;;COLORS\r\nFUNCTION;;;ENDMENU\r\n";
    ASSERT_TRUE(MakeMenu("\\ZQ\\INSTAL\\wmenu.scr", nullptr));
    calls.clear();
    term->Keys({con::K_ALT_S, con::K_CTRL_Q, con::K_CTRL_O, con::K_SH_F10, con::K_ESC});
    xb::CallFunction("START_MENU");
    EXPECT_EQ(calls, (std::vector<std::string>{"VEXASENDMAIL", "FGDZIE", "AKTUZ"}));
    EXPECT_EQ(term->Pending(), 0u);

    // A second call redraws the title frame and starts nothing again.
    calls.clear();
    LibrarySamba(Value(""));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(term->Contains("ZIREZER"));
  });
}

}  // namespace
}  // namespace qor::testing
