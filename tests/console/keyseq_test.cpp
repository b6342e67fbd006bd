// The decoder of the terminal's escape sequences: a table of what common
// terminals send, whatever TERM says.
#include "console/keyseq.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/terminal.h"

namespace xb::con {
namespace {

struct KeyCase {
  const char* bytes;
  int key;
  unsigned char mods;
};

DecodedInput DecodeAll(const KeyDecoder& d, std::string_view bytes) {
  DecodedInput out;
  EXPECT_EQ(d.Decode(bytes, false, &out), KeyDecoder::kDone);
  return out;
}

// Each case decodes whole to its key and modifiers.
template <class Cases>
void ExpectKeys(const KeyDecoder& d, const Cases& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.bytes + 1));
    DecodedInput out = DecodeAll(d, c.bytes);
    ASSERT_EQ(out.kind, DecodedInput::kKey);
    EXPECT_EQ(out.event.key, c.key);
    EXPECT_EQ(out.event.mods, c.mods);
    EXPECT_EQ(out.used, std::string(c.bytes).size());
  }
}

TEST(KeyDecoderTest, KeysOfCommonTerminals) {
  const KeyCase cases[] = {
      // Home and End: xterm (CSI and SS3), VT220/PuTTY/tmux/screen/Linux, rxvt.
      {"\x1b[H", K_HOME, 0},          {"\x1bOH", K_HOME, 0},        {"\x1b[1~", K_HOME, 0},
      {"\x1b[7~", K_HOME, 0},         {"\x1b[F", K_END, 0},         {"\x1bOF", K_END, 0},
      {"\x1b[4~", K_END, 0},          {"\x1b[8~", K_END, 0},
      // Cursor keys in normal and application mode.
      {"\x1b[A", K_UP, 0},            {"\x1bOB", K_DOWN, 0},        {"\x1b[C", K_RIGHT, 0},
      {"\x1bOD", K_LEFT, 0},
      // The editing keypad.
      {"\x1b[2~", K_INS, 0},          {"\x1b[3~", K_DEL, 0},        {"\x1b[5~", K_PGUP, 0},
      {"\x1b[6~", K_PGDN, 0},
      // F1-F4: xterm SS3, VT220/PuTTY ESC [11~, the Linux console ESC [[A.
      {"\x1bOP", K_F1, 0},            {"\x1bOS", K_F4, 0},          {"\x1b[11~", K_F1, 0},
      {"\x1b[12~", K_F2, 0},          {"\x1b[13~", K_F3, 0},        {"\x1b[14~", K_F4, 0},
      {"\x1b[[A", K_F1, 0},           {"\x1b[[C", K_F3, 0},         {"\x1b[[E", K_F5, 0},
      {"\x1b[15~", K_F5, 0},          {"\x1b[17~", K_F6, 0},        {"\x1b[21~", K_F10, 0},
      {"\x1b[23~", K_F11, 0},         {"\x1b[24~", K_F12, 0},
      // xterm's modifiers: Shift 2, Alt 3, Ctrl 5.
      {"\x1b[1;5A", K_CTRL_UP, kModCtrl},      {"\x1b[1;3B", K_ALT_DOWN, kModAlt},
      {"\x1b[1;2C", K_RIGHT, kModShift},       {"\x1b[1;5H", K_CTRL_HOME, kModCtrl},
      {"\x1b[5;5~", K_CTRL_PGUP, kModCtrl},    {"\x1b[3;5~", K_CTRL_DEL, kModCtrl},
      {"\x1b[1;2P", K_SH_F1, kModShift},       {"\x1b[1;2R", K_SH_F3, kModShift},
      {"\x1b[15;5~", K_CTRL_F5, kModCtrl},     {"\x1b[24;3~", K_ALT_F12, kModAlt},
      {"\x1bO5P", K_CTRL_F1, kModCtrl},        {"\x1b[Z", K_SH_TAB, kModShift},
      // rxvt's Ctrl forms; Alt as an ESC before the sequence.
      {"\x1bOa", K_CTRL_UP, kModCtrl},         {"\x1b[5^", K_CTRL_PGUP, kModCtrl},
      {"\x1b\x1b[A", K_ALT_UP, kModAlt},       {"\x1b\x1bOP", K_ALT_F1, kModAlt},
      // Alt+key as an ESC prefix; the keypad's Enter.
      {"\x1bx", K_ALT_X, kModAlt},             {"\x1b\r", K_ALT_ENTER, kModAlt},
      {"\x1bOM", K_ENTER, 0},
  };
  KeyDecoder d;
  ExpectKeys(d, cases);
}

TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  KeyDecoder d;
  for (const char* bytes : {"\x1b[99~", "\x1b[?1;2c", "\x1b[I", "\x1b[200~", "\x1bOz", "\x1b[1;5E", "\x1b[[Z",
                            "\x1b[35~", "\x1b[99$", "\x1b[?1;2$y"}) {
    SCOPED_TRACE(std::string(bytes + 1));
    DecodedInput out = DecodeAll(d, bytes);
    EXPECT_EQ(out.kind, DecodedInput::kDropped);
    EXPECT_EQ(out.used, std::string(bytes).size());
  }
}

TEST(KeyDecoderTest, WaitsForTheRestOfASequenceAndDecidesWhenNothingMoreComes) {
  KeyDecoder d;
  DecodedInput out;
  for (const char* prefix : {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;", "\x1b[[", "\x1b[<0;1", "\x1b[M ", "\x1b\x1b"})
    EXPECT_EQ(d.Decode(prefix, true, &out), KeyDecoder::kNeedMore) << prefix + 1;
  struct Alone {
    const char* bytes;
    int key;
    size_t used;
  } alone[] = {
      {"\x1b", K_ESC, 1},         // Esc
      {"\x1bO", K_ALT_O, 2},      // Alt+Shift+O
      {"\x1b[", K_ESC, 1},        // Esc, then '[' read again
      {"\x1b\x1b", K_ALT_ESC, 2},
  };
  for (const Alone& a : alone) {
    out = DecodeAll(d, a.bytes);
    EXPECT_EQ(out.kind, DecodedInput::kKey) << a.bytes + 1;
    EXPECT_EQ(out.event.key, a.key) << a.bytes + 1;
    EXPECT_EQ(out.used, a.used) << a.bytes + 1;
  }
  // A sequence cut short by another key: dropped up to the key, which is read again.
  out = DecodeAll(d, "\x1b[1;\x1b");
  EXPECT_EQ(out.kind, DecodedInput::kDropped);
  EXPECT_EQ(out.used, 4u);
  // A punctuation key after Esc is Esc and the key on its own.
  out = DecodeAll(d, "\x1b,");
  EXPECT_EQ(out.event.key, K_ESC);
  EXPECT_EQ(out.used, 1u);
}

TEST(KeyDecoderTest, MouseReportsInX10AndSgrForms) {
  struct MouseCase {
    const char* bytes;
    MouseAction action;
    int row, col;
  } cases[] = {
      {"\x1b[M +&", MouseAction::kLeftDown, 5, 10},
      {"\x1b[M#,&", MouseAction::kLeftUp, 5, 11},
      {"\x1b[Ma!!", MouseAction::kWheelDown, 0, 0},
      {"\x1b[<0;3;4M", MouseAction::kLeftDown, 3, 2},
      {"\x1b[<0;3;4m", MouseAction::kLeftUp, 3, 2},
      {"\x1b[<2;80;25M", MouseAction::kRightDown, 24, 79},
      {"\x1b[<35;12;6M", MouseAction::kMove, 5, 11},
      {"\x1b[<64;1;1M", MouseAction::kWheelUp, 0, 0},
  };
  KeyDecoder d;
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(std::string(c.bytes + 1));
    DecodedInput out = DecodeAll(d, c.bytes);
    ASSERT_EQ(out.kind, DecodedInput::kMouse);
    EXPECT_EQ(out.mouse, c.action);
    EXPECT_EQ(out.event.row, c.row);
    EXPECT_EQ(out.event.col, c.col);
    EXPECT_EQ(out.used, std::string(c.bytes).size());
  }
}

TEST(KeyDecoderTest, TheTerminalsOwnStringsComeFirst) {
  KeyDecoder d;
  d.AddSequence("\x1b[1~", Event{K_INS});          // a terminal of its own mind
  d.AddSequence("\x1b[25~", Event{K_SH_F3, kModShift});
  EXPECT_EQ(DecodeAll(d, "\x1b[1~").event.key, K_INS);
  EXPECT_EQ(DecodeAll(d, "\x1b[25~").event.key, K_SH_F3);
  EXPECT_EQ(DecodeAll(d, "\x1b[4~").event.key, K_END);  // the rest as ever
}

// The kf1-kf24 strings of a terminfo entry, in order.
using KfStrings = std::vector<std::string>;

// The function keys of each common terminal as it sends them, under its own
// TERM with the function key strings of its terminfo entry (copied here, so
// that the test does not depend on this machine's terminfo).
TEST(KeyDecoderTest, ShiftedFunctionKeysUnderEachTerm) {
  const KfStrings vt220 = {"\x1b[11~", "\x1b[12~", "\x1b[13~", "\x1b[14~", "\x1b[15~", "\x1b[17~", "\x1b[18~",
                           "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[25~", "\x1b[26~",
                           "\x1b[28~", "\x1b[29~", "\x1b[31~", "\x1b[32~", "\x1b[33~", "\x1b[34~"};
  KfStrings xterm = {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS"};
  xterm.insert(xterm.end(), vt220.begin() + 4, vt220.begin() + 12);
  for (const char* shifted : {"\x1b[1;2P", "\x1b[1;2Q", "\x1b[1;2R", "\x1b[1;2S", "\x1b[15;2~", "\x1b[17;2~",
                              "\x1b[18;2~", "\x1b[19;2~", "\x1b[20;2~", "\x1b[21;2~", "\x1b[23;2~", "\x1b[24;2~"})
    xterm.push_back(shifted);
  KfStrings linux_console = vt220;
  for (int i = 0; i < 5; ++i) linux_console[static_cast<size_t>(i)] = std::string("\x1b[[") + static_cast<char>('A' + i);
  const KfStrings screen(xterm.begin(), xterm.begin() + 12);
  KfStrings rxvt = vt220;
  for (const char* more : {"\x1b[23$", "\x1b[24$", "\x1b[11^", "\x1b[12^"}) rxvt.push_back(more);

  struct Term {
    const char* name;
    const KfStrings* kf;
    std::vector<KeyCase> keys;
  } terms[] = {
      {"xterm-256color", &xterm,
       {{"\x1b[1;2P", K_SH_F1, kModShift}, {"\x1b[21;2~", K_SH_F10, kModShift}, {"\x1b[23~", K_F11, 0},
        {"\x1b[24~", K_F12, 0}, {"\x1b[24;2~", K_SH_F12, kModShift},
        {"\x1b[34~", K_SH_F10, kModShift}}},  // PuTTY says xterm unless told otherwise
      {"putty", &vt220,
       {{"\x1b[23~", K_F11, 0},  // its Shift+F1: F11 wins
        {"\x1b[25~", K_SH_F3, kModShift}, {"\x1b[34~", K_SH_F10, kModShift}, {"\x1b[24~", K_F12, 0},
        {"\x1b[11~", K_F1, 0}, {"\x1b[[A", K_F1, 0}}},  // F1 in its ESC[n~ and Linux modes
      {"linux", &linux_console,
       {{"\x1b[25~", K_SH_F1, kModShift}, {"\x1b[34~", K_SH_F8, kModShift},
        {"\x1b[21;2~", K_SH_F10, kModShift},  // newer kernels' keys with modifiers
        {"\x1b[23~", K_F11, 0}, {"\x1b[24~", K_F12, 0}, {"\x1b[[A", K_F1, 0}}},
      {"screen", &screen,
       {{"\x1b[1;2P", K_SH_F1, kModShift}, {"\x1b[21;2~", K_SH_F10, kModShift},
        {"\x1b[34~", K_SH_F10, kModShift},  // PuTTY's, passed through
        {"\x1b[23~", K_F11, 0}, {"\x1b[24~", K_F12, 0}}},
      {"rxvt", &rxvt,
       {{"\x1b[23~", K_F11, 0},  // its Shift+F1: F11 wins
        {"\x1b[34~", K_SH_F10, kModShift}, {"\x1b[23$", K_SH_F11, kModShift}, {"\x1b[24$", K_SH_F12, kModShift},
        {"\x1b[24~", K_F12, 0}, {"\x1b[11^", K_CTRL_F1, kModCtrl}, {"\x1b[34^", K_CTRL_F10, kModCtrl | kModShift},
        {"\x1b[24@", K_CTRL_F12, kModCtrl | kModShift}, {"\x1b[7$", K_HOME, kModShift},
        {"\x1b\x1b[25~", K_ALT_F3, kModAlt | kModShift}}},
  };
  for (const Term& t : terms) {
    SCOPED_TRACE(t.name);
    KeyDecoder d(t.name);
    d.AddTerminfoKeys([&](const char* cap) {
      std::string c = cap;
      if (c.rfind("kf", 0) != 0) return std::string();
      size_t n = std::stoul(c.substr(2));
      return n >= 1 && n <= t.kf->size() ? (*t.kf)[n - 1] : std::string();
    });
    ExpectKeys(d, t.keys);
  }
}

// kf13-kf24 are Shift+F1..F12 where the built-in forms know nothing of the
// string (an SCO console's ESC [Y), and never change what the TERM makes of
// a form they know (PuTTY's kf13 ESC [25~ stays its Shift+F3).
TEST(KeyDecoderTest, TerminfoShiftedKeysOnlyWhereTheBuiltInFormsReadNone) {
  const std::map<std::string, std::string> entry = {
      {"kf1", "\x1b[M"}, {"kf13", "\x1b[Y"}, {"kf22", "\x1b[h"}, {"kf14", "\x1b[25~"}, {"kf15", "\x1b[Z"}};
  KeyDecoder d("cons25");
  d.AddTerminfoKeys([&](const char* cap) {
    auto it = entry.find(cap);
    return it == entry.end() ? std::string() : it->second;
  });
  EXPECT_EQ(DecodeAll(d, "\x1b[Y").event.key, K_SH_F1);
  EXPECT_EQ(DecodeAll(d, "\x1b[h").event.key, K_SH_F10);
  EXPECT_EQ(DecodeAll(d, "\x1b[M").event.key, K_F1);
  EXPECT_EQ(DecodeAll(d, "\x1b[25~").event.key, K_SH_F3);
  EXPECT_EQ(DecodeAll(d, "\x1b[Z").event.key, K_SH_TAB);
}

// On the Linux console itself the keymap loaded says what F13-F20 are: the
// kernel's own numbers Shift+F1..F10 as F11..F20, kbd's and console-setup's
// Shift+F1..F8 as F13..F20. A Shift string that a plain key sends too stays
// that key.
TEST(KeyDecoderTest, TheLinuxConsolesKeymapDecidesTheShiftedKeys) {
  const char* const kTilde[] = {"", "[[A", "[[B", "[[C", "[[D", "[[E", "17~", "18~", "19~", "20~", "21~", "23~", "24~"};
  const char* const kHigh[] = {"23~", "24~", "25~", "26~", "28~", "29~", "31~", "32~", "33~", "34~"};  // F11..F20
  auto plain = [&](int n) { return std::string("\x1b") + (n <= 5 ? "" : "[") + kTilde[n]; };
  auto high = [&](int f) { return std::string("\x1b[") + kHigh[f - 11]; };  // F11..F20
  struct Case {
    const char* keymap;
    std::string bytes;
    int key;
  } cases[] = {
      {"kernel", high(20), K_SH_F10}, {"kernel", high(13), K_SH_F3}, {"kernel", high(11), K_F11},
      {"kernel", high(12), K_F12},    {"kbd", high(20), K_SH_F8},    {"kbd", high(13), K_SH_F1},
      {"kbd", high(11), K_F11},       {"kbd", plain(1), K_F1},       {"none", high(20), K_SH_F8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keymap) + " " + c.bytes.substr(1));
    const std::string keymap = c.keymap;
    KeyDecoder d("linux");
    d.AddConsoleKeymap([&](int n, bool shift) -> std::string {
      if (keymap == "none") return "";  // no Linux console: nothing answered
      if (!shift) return plain(n);
      const int f = keymap == "kernel" ? n + 10 : n + 12;
      return f <= 20 ? high(f) : "";
    });
    EXPECT_EQ(DecodeAll(d, c.bytes).event.key, c.key);
  }
}

// The decoder of the back end from this machine's terminfo entries.
TEST(KeyDecoderTest, RealTerminfoEntries) {
  struct Case {
    const char* term;
    const char* bytes;
    int key;
  } cases[] = {
      {"xterm-256color", "\x1b[1;2P", K_SH_F1}, {"xterm-256color", "\x1b[34~", K_SH_F10},
      {"putty", "\x1b[34~", K_SH_F10},         {"putty", "\x1b[23~", K_F11},
      {"linux", "\x1b[25~", K_SH_F1},          {"linux", "\x1b[[E", K_F5},
      {"screen", "\x1b[21;2~", K_SH_F10},      {"rxvt", "\x1b[24$", K_SH_F12},
      {"cons25", "\x1b[Y", K_SH_F1},           {"cons25", "\x1b[h", K_SH_F10},  // from kf13 and kf22 alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + (c.bytes + 1));
    if (std::system((std::string("infocmp ") + c.term + " >/dev/null 2>&1").c_str()) != 0) {
      ADD_FAILURE() << "terminfo entry missing: " << c.term;
      continue;
    }
    DecodedInput out = DecodeAll(TerminalKeyDecoder(c.term), c.bytes);
    EXPECT_EQ(out.kind, DecodedInput::kKey);
    EXPECT_EQ(out.event.key, c.key);
  }
}

}  // namespace
}  // namespace xb::con
