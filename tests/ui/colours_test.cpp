// Colour schemes: COLOR.CFG read and written exactly, the roles, the
// picker and the editor as key scripts.
#include "ui/colours.h"

#include <sys/resource.h>

#include <csignal>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/workdir_fixture.h"
#include "xbase/syscall_trap.h"

namespace {

using namespace xb::con;
using qor::ColorScheme;
using xb::Value;

class ColoursTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    qor::CurrentScheme() = qor::DefaultScheme();
    SetBlink(false);
  }
  static std::string Var(const char* name) { return xb::FindVar(name)->AsText(); }
};

TEST_F(ColoursTest, FileLinesOfEightFieldsSetTheScheme) {
  struct Case {
    const char* name;
    std::string text;
    bool taken;
    ColorScheme expected;
  };
  const ColorScheme d = qor::DefaultScheme();
  const Case cases[] = {
      {"empty third field keeps slot 3", "W/B, GR+/B, , N/W, R/W, B/W, W+/R, N/B\r\n", true,
       {"W/B", "GR+/B", d[2], "N/W", "R/W", "B/W", "W+/R", "N/B"}},
      {"the last eight-field line wins",
       "W/B,W/B,W/B,W/B,W/B,W/B,W/B,W/B\r\nN/G, N/G, N/G, N/G, N/G, N/G, N/G, N/G, \r\n", true,
       {"N/G", "N/G", "N/G", "N/G", "N/G", "N/G", "N/G", "N/G"}},
      {"comments and other lines are skipped",
       "; W/B,W/B,W/B,W/B,W/B,W/B,W/B,W/B\r\nW/B,W/B\r\nN/R,N/R,N/R,N/R,N/R,N/R,N/R,N/R,N/R\r\n", false, d},
      {"slots 3 and 4 both N/W", "  ,  , n/w, N/W, , , , x\r\n", true,
       {d[0], d[1], "W+/W", "N/W", d[4], d[5], d[6], "x"}},
      {"Ctrl-Z ends the text", "\x1aW/B,W/B,W/B,W/B,W/B,W/B,W/B,W/B\r\n", false, d},
      {"no line end", "B/W,,,,,,,R/W", true, {"B/W", d[1], d[2], d[3], d[4], d[5], d[6], "R/W"}},
  };
  for (const Case& c : cases) {
    ColorScheme s = d;
    EXPECT_EQ(qor::ApplyColorCfg(c.text, &s), c.taken) << c.name;
    EXPECT_EQ(s, c.expected) << c.name;
  }
}

TEST_F(ColoursTest, FileIsWrittenAsOneLineAndReadBack) {
  ColorScheme s = {"W/B", "GR+/B", "W+/R", "N/BG", "B+/W", "B/GR*", "N/W", "B+/W"};
  ASSERT_TRUE(qor::WriteColorCfg(s));
  EXPECT_EQ(ReadFile(Work("COLOR.CFG")), "W/B, GR+/B, W+/R, N/BG, B+/W, B/GR*, N/W, B+/W, \r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/work"), std::filesystem::directory_iterator()),
            1);  // nothing left beside it
  Call("UST_KOLORC");
  EXPECT_EQ(qor::CurrentScheme(), s);
  // The roles: a, b, "N/N", "N/N", c from the slots; the colour is C_S.
  EXPECT_EQ(Var("C_S"), "W/B, W+/R, N/N, N/N, N/BG");
  EXPECT_EQ(Var("C_1"), "GR+/B, W+/R, N/N, N/N, N/BG");
  EXPECT_EQ(Var("C_I"), "N/BG, W/B, N/N, N/N, W/B");
  EXPECT_EQ(Var("C_I1"), "W+/R, W/B, N/N, N/N, W/B");
  EXPECT_EQ(Var("C_R"), "B+/W, W+/R, N/N, N/N, N/BG");
  EXPECT_EQ(Var("C_R1"), "N/W, W+/R, N/N, N/N, N/BG");
  EXPECT_EQ(Var("C_K"), "B+/W, W+/R, N/N, N/N, N/BG");
  EXPECT_EQ(Var("C_H"), "B/GR*, W+/R, N/N, N/N, N/BG");
  EXPECT_EQ(Colours(), ParseColourString(Var("C_S")));
  EXPECT_EQ(Call("COLORGET").AsText(), "N/BG, W+/R");
  // A missing file leaves the scheme as it is.
  std::filesystem::remove(Work("COLOR.CFG"));
  Call("GET_COLORS");
  EXPECT_EQ(qor::CurrentScheme(), s);
}

// The new scheme is on the disk before it replaces the file, and its name
// before the call returns: a power loss leaves the old scheme or the new
// one, never an empty file, and the new one once it is written.
TEST_F(ColoursTest, TheFileIsOnTheDiskBeforeItTakesTheName) {
  std::vector<int> calls = xb::testing::FileOperationCalls();
  for (int nr : xb::testing::SyncCalls()) calls.push_back(nr);
  const std::vector<std::string> trace =
      xb::testing::TraceInChild(calls, [](const auto&) { return qor::WriteColorCfg(qor::DefaultScheme()) ? 0 : 1; });
  if (trace == std::vector<std::string>{"untrapped"}) GTEST_SKIP() << "the kernel refused to trap the calls";
  EXPECT_EQ(trace.back(), "exit 0");
  EXPECT_TRUE(xb::testing::SyncedBeforeItTookTheName(trace, "COLOR.CFG"));
  const std::string dir = std::filesystem::canonical(root + "/work").string();
  EXPECT_TRUE(xb::testing::SyncedOnceItTookTheName(trace, dir, "COLOR.CFG"));
}

// Two programs writing the scheme at once, one of them held just before it
// writes its new file's bytes while the other writes its scheme whole: each
// writes a file of its own, and COLOR.CFG is then one whole scheme, the one
// of the program that put its file there last and said so.
TEST_F(ColoursTest, TwoProgramsWritingAtOnceLeaveOneWholeScheme) {
  const ColorScheme held = {"N/W", "N/W", "N/W", "N/W", "N/W", "N/W", "N/W", "N/W"};
  const ColorScheme other = {"GR+/BG*", "GR+/BG*", "GR+/BG*", "GR+/BG*", "GR+/BG*", "GR+/BG*", "GR+/BG*", "GR+/BG*"};
  const std::string dir = std::filesystem::canonical(root + "/work").string();
  int other_rc = -1;
  const int rc = xb::testing::StoppedAtCallWhere(
      {__NR_write, __NR_writev},
      [&](const seccomp_data& call) { return xb::testing::DescriptorPath(call.args[0]).starts_with(dir + "/"); },
      [&] { return qor::WriteColorCfg(held) ? 1 : 0; },
      [&] { other_rc = xb::testing::WaitFor(xb::testing::Spawn([&] { return qor::WriteColorCfg(other) ? 1 : 0; })); });
  ASSERT_NE(rc, -1) << "the kernel refused to stop the child's calls";
  ASSERT_NE(rc, 90) << "the scheme was written without a write(2) in the directory";
  EXPECT_EQ(other_rc, 1);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(ReadFile(Work("COLOR.CFG")), qor::ColorCfgText(held));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(ColoursTest, RoleSettersAnswerTheColourBefore) {
  Call("ASSIGN_COLORS");
  SetColour("W/N");
  EXPECT_EQ(Call("KOLORUW").AsText(), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(Colours(), ParseColourString(Var("C_K")));
  Call("COLHELP");
  EXPECT_EQ(Colours(), ParseColourString(Var("C_H")));
  Call("COLGETACTIVE");
  EXPECT_EQ(Colours(), ParseColourString(Var("C_I1")));
}

TEST_F(ColoursTest, PickerMovesWithinTheGridAndEscGivesTheColourBack) {
  WriteAt(5, 10, "under the picker", 0x07);
  std::string before = term->Text();
  // Esc: the colour given, upper-cased; the screen as it was.
  term->Keys({K_RIGHT, K_ESC});
  EXPECT_EQ(qor::MyColor(3, 0, "gr+/b", "Kolor"), "GR+/B");
  EXPECT_EQ(term->Text(), before);
  // From GR+/B: up to GR/B, right to B* (blink off: sixteen backgrounds).
  term->Keys({K_UP, K_RIGHT, K_ENTER});
  EXPECT_EQ(qor::MyColor(3, 0, "GR+/B", "Kolor"), "GR/B*");
  // No wrapping at the grid's edges; an unknown colour starts on W/N.
  term->Keys({K_DOWN, K_DOWN, K_DOWN, K_LEFT, K_ENTER});
  EXPECT_EQ(qor::MyColor(3, 0, "nonsense", "Kolor"), "W+/N");
  // The grid while it waits (the script runs out there): title, the
  // markers, the current cell in brackets, the names.
  EXPECT_THROW(qor::MyColor(3, 0, "B/N", "Tekst"), ScriptExhausted);
  std::vector<std::string> seen;
  for (int r : {3, 4, 7, 22}) seen.push_back(term->Span(r, 0, 53));
  EXPECT_EQ(seen[0], "╔═════════════════════ TEKST ═══════════════════════╗");
  EXPECT_EQ(seen[1], "║   ▼                                               ║");
  EXPECT_EQ(seen[2], "║ ►[■] X  X  X  X  X  X  X  X  X  X  X  X  X  X  X  ║");
  EXPECT_EQ(seen[3], "║                  niebieski/czarny                 ║");
  // Blinking on: eight backgrounds, and the box is narrower.
  SetBlink(true);
  term->Keys({K_RIGHT, K_RIGHT, K_ENTER});
  EXPECT_EQ(qor::MyColor(3, 0, "W/N", "Kolor"), "W/G");
}

TEST_F(ColoursTest, EditorWritesTheFileOnlyWhenAsked) {
  // Role 7 of the list is "Tekst komunikatów" (slot 5, C_K); W/N there
  // moved one right is W/N*.
  auto script = [&](int answer_keys) {
    for (int i = 0; i < 6; ++i) term->Key(K_DOWN);
    term->Keys({K_ENTER});
    term->Keys({K_ESC});  // the picker: unchanged
    term->Keys({K_ENTER, K_RIGHT, K_ENTER});  // the same role again, one to the right
    term->Key(K_ESC);  // leave the list
    if (answer_keys == 1) term->Key('T');
    if (answer_keys == 2) term->Key('N');
  };
  qor::CurrentScheme()[4] = "W/N";
  WriteFile(Work("COLOR.CFG"), "W/B,,,,W/N,,,,\r\n");
  script(2);  // "Nie": the new colours stay, the file does not change
  qor::Kolor();
  EXPECT_EQ(qor::CurrentScheme()[4], "W/N*");
  EXPECT_EQ(Var("C_K").substr(0, 5), "W/N*,");
  EXPECT_EQ(ReadFile(Work("COLOR.CFG")), "W/B,,,,W/N,,,,\r\n");
  script(1);  // "Tak": written as a whole
  qor::Kolor();
  EXPECT_EQ(ReadFile(Work("COLOR.CFG")), "W/B, B+/W*, W+/N, N/BG*, W/N*, B/GR*, N/W, B+/W, \r\n");
  // Nothing changed: Esc leaves without a question.
  term->Key(K_ESC);
  qor::Kolor();
  EXPECT_EQ(term->Pending(), 0u);
}

TEST_F(ColoursTest, FailedWriteSaysSoAndPutsTheSchemeBack) {
  WriteFile(Work("COLOR.CFG"), "N/G,N/G,N/G,N/G,N/G,N/G,N/G,N/G\r\n");
  // The file cannot be written: no file may grow past 0 bytes meanwhile.
  std::string message;
  {
    struct NoFileGrows {
      rlimit kept{};
      void (*on_signal)(int) = std::signal(SIGXFSZ, SIG_IGN);
      NoFileGrows() {
        getrlimit(RLIMIT_FSIZE, &kept);
        rlimit none = kept;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
      }
      ~NoFileGrows() {
        setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, on_signal);
      }
    } no_file_grows;
    At(K_F10, [&] { message = term->Text(); });
    term->Keys({K_ENTER, K_RIGHT, K_ENTER, K_ESC, 'T', K_F10, K_ENTER});
    qor::Kolor();
  }
  EXPECT_NE(message.find("Błąd zapisu zbioru COLOR.CFG"), std::string::npos);
  // The scheme of before the editor (the defaults: the file is read only inside it).
  EXPECT_EQ(qor::CurrentScheme(), qor::DefaultScheme());
  EXPECT_EQ(ReadFile(Work("COLOR.CFG")), "N/G,N/G,N/G,N/G,N/G,N/G,N/G,N/G\r\n");
}

TEST_F(ColoursTest, OneRoleEditedAlone) {
  term->Keys({K_LEFT, K_ENTER, 'N'});  // role 8: "Tekst podpowiedzi" (slot 6, C_H)
  Call("RUNCOLORS", {Value("8")});
  EXPECT_EQ(qor::CurrentScheme()[5], "B/GR");
  EXPECT_EQ(Var("C_H").substr(0, 5), "B/GR,");
  EXPECT_FALSE(std::filesystem::exists(Work("COLOR.CFG")));
}

}  // namespace
