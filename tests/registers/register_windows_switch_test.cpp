// Two line registers of a group in windows of their own over two tables,
// each window opening its table in the same work area: Alt+1 and Alt+2 bring
// each to the front with its record, its line and its bar as it left them;
// the list of windows (Alt+0) picks one without a key reaching the register
// under it; Esc closes a window and gives the front back to the one before it,
// whose bar then shows its new number.
#include <gtest/gtest.h>

#include "registers/menu_bar.h"
#include "registers/register_fixture.h"
#include "registers/register_groups.h"
#include "registers/register_windows.h"
#include "ui/text_util.h"
#include "xbase/contexts.h"

namespace qor::testing {
namespace {

using con::K_DOWN;
using con::K_ESC;

class TwoWindowsTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    xb::CallFunction("EWGRCLEAR", {});
    stand.Put("VEXAOPEN", [](xb::Args&) { return Value(true); });
    stand.Put("VEXACLOSE", [](xb::Args&) { return Value(true); });
    frame = std::make_unique<xb::PrivateScope>();
    xb::DeclarePrivate("FLAGMTEWID") = Value(true);
    // Two tables of the same layout: T ("K00001" ...) and U ("U00001" ...).
    MakeTable(40, [](int i) { return "U" + Code(i).substr(1); });
    xb::WorkAreas::Get().CloseAll();
    std::filesystem::rename(dir + "/T.DBF", dir + "/U.DBF");
    std::filesystem::rename(dir + "/T.NTX", dir + "/U.NTX");
    MakeTable(40);
    xb::WorkAreas::Get().CloseAll();
    GroupAdd(false, Value(con::K_F6), Register("T"), Value("Towary"), Value(), Value(), Value());
    GroupAdd(false, Value(con::K_F7), Register("U"), Value(xb::Cp852("Usługi")), Value(), Value(), Value());
  }
  void TearDown() override {
    xb::ctx::CloseAll();
    xb::CallFunction("EWGRCLEAR", {});
    frame.reset();
    RegisterTest::TearDown();
  }
  // The window's action: its table opened in area 10 of the window, and
  // the register over it.
  Value Register(const std::string& file) {
    return Value(xb::MakeNativeBlock([this, file](xb::Args&) {
      xb::WorkAreas& wa = xb::WorkAreas::Get();
      wa.Select(10);
      if (!wa.Use(false, dir + "/" + file + ".DBF", "T", true, false)) return Value();
      xb::CallFunction("DBSETINDEX", {Value(dir + "/" + file + ".NTX")});
      wa.CurrentArea()->GoTop();
      xb::CallFunction("MTEWIDENGR", {Value(5), Value(1), Value(22), Value(78), Value(10), Value(""), Value(".t."),
                                      Value("T"), Value(true), Value(), Value(1), Value(), Value(true)});
      wa.CloseAll();
      return Value();
    }));
  }
  // What the window in front shows: its record's code, its line and its bar's right end.
  void Snap() {
    term->Call([this] {
      const Value* pr = xb::FindVar("PR");
      std::string bar = Line(0);
      xb::WorkArea* t = xb::WorkAreas::Get().Area(10);
      snaps.push_back((t ? Trim(t->GetField(0).AsText()) : std::string("none")) + "@" + std::to_string(pr ? IntOr(*pr, -1) : -1) + " " +
                      bar.substr(bar.rfind(' ', bar.size() - 1) - 1));
    });
  }

  std::unique_ptr<xb::PrivateScope> frame;
  std::vector<std::string> snaps;
};

TEST_F(TwoWindowsTest, AltOneAndAltTwoSwitchAndEachWindowKeepsItsRecordLineAndBar) {
  xb::CallFunction("MTEWGRDO", {Value(con::K_F6)});
  xb::CallFunction("MTEWGRDO", {Value(con::K_F7)});
  ASSERT_EQ(xb::ctx::Windows().size(), 2u);
  // The window opened last comes to the front first.
  Keys({K_DOWN, K_DOWN});
  Snap();
  Keys({con::K_ALT_1, K_DOWN});
  Snap();
  Keys({con::K_ALT_2});
  Snap();
  // The list of windows: Up and Enter there pick "Towary" and move no register.
  Keys({con::K_ALT_0, con::K_UP, con::K_ENTER});
  Snap();
  Keys({con::K_ALT_2});
  Snap();
  Keys({con::K_ALT_1});
  Snap();
  // "Towary" closes: "Usługi" is in front again, now the first window.
  Keys({K_ESC});
  Snap();
  Keys({K_ESC});
  EXPECT_TRUE(xb::ctx::SwitchPoint());
  EXPECT_EQ(term->Pending(), 0u);
  EXPECT_TRUE(xb::ctx::Windows().empty());
  EXPECT_TRUE(CheckMtEwid().empty());
  EXPECT_EQ(snaps, (std::vector<std::string>{"U00003@2 2 Usłu.", "K00002@1 1 Towa.", "U00003@2 2 Usłu.",
                                             "K00002@1 1 Towa.", "U00003@2 2 Usłu.", "K00002@1 1 Towa.",
                                             "U00003@2 1 Usłu."}));
  // Neither window's table is open in the program's own areas.
  EXPECT_EQ(xb::WorkAreas::Get().Area(10), nullptr);
}

}  // namespace
}  // namespace qor::testing
