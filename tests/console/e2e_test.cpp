// The console on a real terminal: the demo program in tmux.
#include <gtest/gtest.h>

#include "e2e/tmux.h"

using qor::e2e::TmuxSession;

TEST(ConsoleEndToEnd, DemoDrawsPolishTextAndEchoesKeyCodes) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession t(QOR_CONSOLE_DEMO);
  ASSERT_TRUE(t.WaitFor("Naciśnij klawisz")) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("Zażółć gęślą jaźń"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ĄĆĘŁŃÓŚŹŻ"), std::string::npos);
  EXPECT_NE(screen.find("╔═══"), std::string::npos);
  EXPECT_NE(screen.find("Glyphs: ►◄▲▼"), std::string::npos);
  EXPECT_NE(screen.find("─ Okno ─"), std::string::npos);   // the child window's title in its frame
  EXPECT_EQ(t.Title(), "Demo konsoli: żółw");

  // Shrinking the terminal and growing it again repaints the whole screen,
  // and the resize is not taken for a key.
  t.Resize(50, 15);
  ASSERT_TRUE(t.WaitFor("║\n║\n║", 3)) << t.Capture();
  t.Resize(80, 25);
  EXPECT_TRUE(t.WaitFor("║ Esc ends", 3)) << t.Capture();
  EXPECT_NE(t.Capture().find("╚═══"), std::string::npos);
  EXPECT_EQ(t.Capture().find("key "), std::string::npos);

  struct Case {
    const char* keys;  // tmux key names, or literal text when literal is set
    bool literal;
    const char* echo;
  } cases[] = {
      {"F2", false, "key -1 mods 0"},
      {"F1", false, "key 28 mods 0"},
      {"Enter", false, "key 13 mods 0"},
      {"NPage", false, "key 3 mods 0"},
      {"C-c", false, "key 3 mods 2"},
      {"IC", false, "key 22 mods 0"},
      {"C-v", false, "key 22 mods 2"},
      {"M-x", false, "key 301 mods 4"},
      {"BTab", false, "key 271 mods 1"},
      {"Up", false, "key 5 mods 0"},
      {"C-Right", false, "key 2 mods 2"},
      {"S-F3", false, "key -12 mods 1"},
      {"ż", true, "key 190 mods 0"},
      // The mouse as the terminal reports it: X10 and SGR forms.
      {"\x1b[M +&", true, "key 1002 mods 0 at 5,10"},
      {"\x1b[<32;12;6M", true, "key 1011 mods 0 at 5,11"},
      {"\x1b[M#,&", true, "key 1003 mods 0 at 5,11"},
      {"\x1b[<65;3;4M", true, "key 1015 mods 0 at 3,2"},
      {"\x1b[<2;3;4M", true, "key 1004 mods 0 at 3,2"},
      {"\x1b[<2;9;9M\x1b[<2;9;9M", true, "key 1007 mods 0 at 8,8"},   // twice at once: double
      {"\x1b[99~", true, ""},            // a sequence nobody knows: dropped, not read as Esc
      {"q", true, "key 113 mods 0"},
  };
  for (const auto& c : cases) {
    if (c.literal) t.Type(c.keys);
    else t.Send(c.keys);
    if (*c.echo) {
      EXPECT_TRUE(t.WaitFor(c.echo, 3)) << c.keys << "\n" << t.Capture();
    }
  }
  t.Type("c");
  for (int i = 0; i < 100 && t.Clipboard().empty(); ++i) usleep(20000);
  EXPECT_EQ(t.Clipboard(), "schowek: żółć");
  t.Type("w");
  ASSERT_TRUE(t.WaitFor("window closed"));
  EXPECT_EQ(t.Capture().find("Naciśnij"), std::string::npos);
  t.Send("Escape");
  for (int i = 0; i < 100 && !t.Ended(); ++i) usleep(20000);
  EXPECT_TRUE(t.Ended());
}
