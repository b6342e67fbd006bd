// The decoder of the terminal's escape sequences: a table of what common
// terminals send, whatever TERM says.
#include "console/keyseq.h"

#include <gtest/gtest.h>

#include <string>

#include "console/keys.h"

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
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.bytes + 1));
    DecodedInput out = DecodeAll(d, c.bytes);
    ASSERT_EQ(out.kind, DecodedInput::kKey);
    EXPECT_EQ(out.event.key, c.key);
    EXPECT_EQ(out.event.mods, c.mods);
    EXPECT_EQ(out.used, std::string(c.bytes).size());
  }
}

TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  KeyDecoder d;
  for (const char* bytes : {"\x1b[99~", "\x1b[?1;2c", "\x1b[I", "\x1b[200~", "\x1bOz", "\x1b[1;5E", "\x1b[[Z"}) {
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

}  // namespace
}  // namespace xb::con
