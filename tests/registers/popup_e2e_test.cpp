// The chooser and the search on a real terminal: the register demo program's
// customers in tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/tmux.h"

namespace {

using qor::e2e::TmuxSession;

TEST(PopupEndToEnd, ChooserMarksWithPolishLettersAndTheSearchFindsOBrien) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  std::string tmpl = (std::filesystem::temp_directory_path() / "qor_popup_e2e_XXXXXX").string();
  std::string dir = mkdtemp(tmpl.data());
  {
    TmuxSession t(std::string(QOR_REGISTER_DEMO) + " " + dir + " popups");
    ASSERT_TRUE(t.WaitFor("Spacja zaznacz")) << t.Capture();
    ASSERT_TRUE(t.WaitFor("ZIELIŃSKI")) << t.Capture();
    // "ż" under "!" finds ŻUK; Space marks it; "k" (a new search) finds
    // KOWALSKI, marked too; Enter.
    t.Type("ż");
    ASSERT_TRUE(t.WaitFor("Ż ")) << t.Capture();
    t.Send("Space");
    t.Send("Home");
    t.Type("k");
    t.Send("Space");
    ASSERT_TRUE(t.WaitFor("> KOWALSKI")) << t.Capture();
    EXPECT_NE(t.Capture().find("> ŻUK"), std::string::npos) << t.Capture();
    t.Send("Enter");
    ASSERT_TRUE(t.WaitFor("Wybrano: ŻUK KOWALSKI")) << t.Capture();
    // The search form: O'BRIEN typed and accepted.
    ASSERT_TRUE(t.WaitFor("Podaj parametry wyszukiwania.")) << t.Capture();
    t.Type("O'BRIEN");
    t.Send("PgDn");
    ASSERT_TRUE(t.WaitFor("Znaleziono: O'BRIEN")) << t.Capture();
    t.Send("Escape");
    // The run ends (and leaves its files in dir) before dir goes.
    for (int i = 0; i < 250 && !t.Ended(); ++i) usleep(20000);
    EXPECT_TRUE(t.Ended()) << t.Capture();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
