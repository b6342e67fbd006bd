// The text editor and MEMOEDIT on the headless console.
#include "console/editor.h"

#include <gtest/gtest.h>

#include "console/console_fixture.h"
#include "console/get_test_util.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "xbase/functions.h"

namespace xb::con {
namespace {

class EditorTest : public ConsoleTest {
 protected:
  void Script(std::string_view keys) {
    for (int k : test::ParseKeys(keys)) term->Key(k);
  }
  std::vector<std::string> Lines(const Editor& e) {
    std::vector<std::string> out;
    for (int i = 1; i <= e.LineCount(); ++i) out.push_back(e.LineText(i));
    return out;
  }
  using V = std::vector<std::string>;
};

TEST_F(EditorTest, WrapsAtTheLineLengthAndGivesTheTextBack) {
  Editor e(0, 0, 4, 19, 10);
  e.LoadText("The quick brown fox jumps\r\nover\r\n\r\nthe dog");
  EXPECT_EQ(Lines(e), (V{"The quick ", "brown fox ", "jumps", "over", "", "the dog"}));
  EXPECT_EQ(e.GetText(), "The quick brown fox jumps\r\nover\r\n\r\nthe dog");
  EXPECT_FALSE(e.dirty());
  // A word longer than a line is cut; soft breaks of another editor are joined.
  e.LoadText("abcdefghijklmno\x8D\nxyz");
  EXPECT_EQ(Lines(e), (V{"abcdefghij", "klmnoxyz"}));
  e.Display();
  EXPECT_EQ(test::Utf8Prefix(term->Line(1), 20), "klmnoxyz            ");
}

TEST_F(EditorTest, EditingKeysRewrapTheParagraph) {
  struct Case {
    const char* text;
    bool insert;
    const char* keys;
    V lines;
    const char* result;
  } cases[] = {
      // Typing at the start pushes words down the paragraph.
      {"aaa bbb ccc", true, "xx ", {"xx aaa ", "bbb ccc"}, "xx aaa bbb ccc"},
      {"aaa bbb ccc", false, "xx", {"xxa bbb ", "ccc"}, "xxa bbb ccc"},
      // Enter splits the line (insert) or goes to the next one (overstrike).
      {"abc def", true, "{Right}{Right}{Right}{Enter}", {"abc", " def"}, "abc\r\n def"},
      {"abc\r\ndef", false, "{Enter}X", {"abc", "Xef"}, "abc\r\nXef"},
      // Backspace at a line start joins the lines; Del at a line end too.
      {"abc\r\ndef", true, "{Down}{BS}", {"abcdef"}, "abcdef"},
      {"abc\r\ndef", true, "{End}{Del}", {"abcdef"}, "abcdef"},
      // Deleting words pulls the rest of the paragraph up.
      {"aaa bbb ccc ddd", true, "{^T}", {"bbb ccc ", "ddd"}, "bbb ccc ddd"},
      {"one\r\ntwo\r\nthree", true, "{Down}{^Y}", {"one", "three"}, "one\r\nthree"},
      {"ab", true, "{End}{Tab}c", {"ab  c"}, "ab  c"},
      // Word moves across lines.
      {"aa bb\r\ncc", true, "{^Right}{^Right}X{^Left}{^Left}Y", {"aa Ybb", "Xcc"}, "aa Ybb\r\nXcc"},
  };
  for (const Case& c : cases) {
    Editor e(0, 0, 4, 19, 8);
    e.LoadText(c.text);
    e.insert_mode = c.insert;
    for (int k : test::ParseKeys(c.keys)) ASSERT_TRUE(e.ApplyKey(k)) << c.keys;
    EXPECT_EQ(Lines(e), c.lines) << c.keys;
    EXPECT_EQ(e.GetText(), c.result) << c.keys;
    EXPECT_TRUE(e.dirty() || std::string(c.keys).find_first_not_of("{}^LeftRightDownUp") == std::string::npos);
  }
}

TEST_F(EditorTest, ScrollsToKeepTheCursorInTheWindow) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + (i < 20 ? "\r\n" : "");
  Editor e(2, 5, 4, 9, 40);  // 3 rows of 5 columns
  e.LoadText(text);
  for (int k : test::ParseKeys("{PgDn}{Down}{End}")) e.ApplyKey(k);
  e.Display();
  EXPECT_EQ(e.row(), 5);
  // Lines 4 to 6 shown, scrolled right by two so that the end of "line 5" shows.
  EXPECT_EQ(test::Utf8Prefix(term->Line(3), 10).substr(5), "ne 5 ");
  EXPECT_EQ(term->CaretRow(), 3);
  EXPECT_EQ(term->CaretCol(), 9);
  for (int k : test::ParseKeys("{^PgDn}")) e.ApplyKey(k);
  e.Display();
  EXPECT_EQ(test::Utf8Prefix(term->Line(4), 10).substr(5), "e 20 ");
  EXPECT_EQ(test::Utf8Prefix(term->Line(2), 10).substr(5), "e 18 ");
}

TEST_F(EditorTest, ReadOnlyEditorMovesButChangesNothing) {
  Editor e(0, 0, 4, 19, 10);
  e.LoadText("abc");
  e.edit_allowed = false;
  for (int k : test::ParseKeys("x{Del}{BS}{Enter}{^Y}")) e.ApplyKey(k);
  EXPECT_EQ(e.GetText(), "abc");
  EXPECT_FALSE(e.dirty());
}

// A subclass taking over keys and the end of the edit, as the system's memo editor does.
class CountingEditor : public Editor {
 public:
  using Editor::Editor;
  void KeyboardHook(int key) override {
    unhandled.push_back(key);
    Editor::KeyboardHook(key);
  }
  void DisplayStatus() override { ++status; }
  void OnSave() override {
    ++saves;
    Editor::OnSave();
  }
  std::vector<int> unhandled;
  int status = 0, saves = 0;
};

TEST_F(EditorTest, HooksSeeUnhandledKeysStatusAndSave) {
  CountingEditor e(0, 0, 4, 19, 10);
  e.LoadText("abc");
  term->Keys({K_F2, 'x', K_CTRL_W});
  e.Edit();
  EXPECT_EQ(e.unhandled, std::vector<int>{K_F2});
  EXPECT_EQ(e.status, 3);
  EXPECT_EQ(e.saves, 1);
  EXPECT_TRUE(e.saved());
  EXPECT_EQ(e.GetText(), "xbc");  // overstrike, as SET INSERT is off
  term->Key(K_ESC);
  e.Edit();
  EXPECT_FALSE(e.saved());
}

TEST_F(EditorTest, MemoEditReturnsTheEditOnlyWhenSaved) {
  auto memo = [](const char* text, Value user = Value()) {
    return CallFunction("MEMOEDIT", {Value(text), Value(0), Value(0), Value(5), Value(19), Value(true), user})
        .AsText();
  };
  term->Keys({'X', K_CTRL_W});
  EXPECT_EQ(memo("a\tb"), "X b");  // tabs become blanks in an edited text
  // Esc after a change asks first (the scoreboard is on); any key but Y goes on
  // editing. A key block run while the question waits sees it on the top row.
  std::string seen;
  SetKey(K_F12, Value(MakeNativeBlock([&](Args&) {
    seen = test::Utf8Prefix(term->Line(0), 20);
    return Value();
  })));
  term->Keys({'X', K_ESC, K_F12, 'n', 'Z', K_ESC, 'y'});
  EXPECT_EQ(memo("a\tb"), "a\tb");
  EXPECT_EQ(seen, "XAbort Edit? (Y/N)  ");  // from 18 columns left of the right edge
  EXPECT_EQ(test::Utf8Prefix(term->Line(0), 20), "XZb                 ");  // the cells put back
  SetKey(K_F12, Value());
  term->Keys({K_CTRL_W});
  EXPECT_EQ(memo("a\tb"), "a\tb");  // unchanged: the text as given
  // With the user function false the text is shown and given back at once.
  EXPECT_EQ(memo("shown", Value(false)), "shown");
  EXPECT_NE(term->Text().find("shown"), std::string::npos);
}

std::vector<int>* g_memo_modes = nullptr;

TEST_F(EditorTest, MemoEditUserFunctionDecidesConfigurableKeys) {
  std::vector<int> modes;
  g_memo_modes = &modes;
  RegisterFunction("MEMOUDF", [](Args& a) {
    int mode = static_cast<int>(a[0].AsNumber());
    g_memo_modes->push_back(mode);
    if (mode == 3 || mode == 0) return Value(0);
    if (LastKey() == K_CTRL_Y) return Value(32);  // ignored
    if (LastKey() == K_CTRL_T) return Value(23);  // ends the edit keeping the text
    return Value(0);
  });
  term->Keys({'Q', K_CTRL_Y, K_CTRL_T});
  Value r = CallFunction("MEMOEDIT", {Value("one\r\ntwo"), Value(0), Value(0), Value(5), Value(19), Value(true),
                                      Value("MEMOUDF")});
  EXPECT_EQ(r.AsText(), "Qne\r\ntwo");  // Ctrl+Y ignored, Ctrl+T saved
  EXPECT_EQ(modes.front(), 3);
  EXPECT_EQ(modes.back(), 2);  // a key after a change
  // Esc with an answer of 0 after a change: the text comes back unchanged.
  RegisterFunction("MEMOUDF", [](Args&) { return Value(0); });
  term->Keys({'Q', K_ESC});
  r = CallFunction("MEMOEDIT", {Value("one"), Value(0), Value(0), Value(5), Value(19), Value(true), Value("MEMOUDF")});
  EXPECT_EQ(r.AsText(), "one");
  g_memo_modes = nullptr;
}

int g_answer = 0;

TEST_F(EditorTest, UserFunctionAnswersTable) {
  RegisterFunction("MEMOANSWER", [](Args& a) {
    int mode = static_cast<int>(a[0].AsNumber());
    return Value(mode == 1 || mode == 2 ? g_answer : 0);
  });
  struct Case {
    int answer;
    const char* result;
  } cases[] = {
      {0, "Xhree"},                 // the editor's own Ctrl+Y: the line goes
      {25, "Xhree"},                // the key code performed instead: the same
      {32, "Xne two\r\nthree"},     // ignored
      {100, "one Xwo\r\nthree"},    // a word right
      {101, "one two\r\nthreeX"},   // to the end of the text, which ends the edit
  };
  for (const Case& c : cases) {
    g_answer = c.answer;
    ClearKeyboard();
    term->Keys({K_CTRL_Y, 'X', K_CTRL_W});
    std::string r = CallFunction("MEMOEDIT", {Value("one two\r\nthree"), Value(0), Value(0), Value(5), Value(19),
                                              Value(true), Value("MEMOANSWER")})
                        .AsText();
    if (c.answer == 101) {
      // The edit ended on Ctrl+Y with the text unchanged; the keys after it are left.
      EXPECT_EQ(r, "one two\r\nthree");
      EXPECT_EQ(term->Pending(), 2u);
      while (term->Pending()) Inkey();
      continue;
    }
    EXPECT_EQ(r, c.result) << c.answer;
  }
}

TEST_F(EditorTest, ReadOnlyEditorHandsItsUnusedKeysToTheUserFunction) {
  // A viewer: Ctrl+T (stuffed by a key block, as the help viewer does) is
  // answered with Ctrl+PgDn, then a double Esc ends it.
  std::vector<int> lines;
  RegisterFunction("VIEWUDF", [&lines](Args& a) {
    int mode = static_cast<int>(a[0].AsNumber());
    if (mode == 0) lines.push_back(static_cast<int>(a[1].AsNumber()));
    if (mode == 1 && LastKey() == K_CTRL_T) return Value(K_CTRL_PGDN);
    return Value(0);
  });
  SetKey(K_END, Value(MakeNativeBlock([](Args&) {
           KeyPut(K_CTRL_T);
           return Value();
         })));
  term->Keys({K_END});
  term->Pause(0.1);
  term->Keys({K_ESC});
  std::string text = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8";
  EXPECT_EQ(CallFunction("MEMOEDIT", {Value(text), Value(0), Value(0), Value(2), Value(19), Value(false),
                                      Value("VIEWUDF")})
                .AsText(),
            text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), 8);  // idle after the move: on the last line
  SetKey(K_END, Value());
}

TEST_F(EditorTest, UserFunctionCallKeepsTheCursorPlaceAndShape) {
  RegisterFunction("MOVINGUDF", [](Args&) {
    SetPos(20, 70);
    SetCursor(SC_NONE);
    return Value(0);
  });
  HBMemoEditor ed(2, 3, 6, 30, 27);
  ed.LoadText("abc");
  ed.MemoInit(Value("MOVINGUDF"));
  ed.GotoPos(1, 3);
  ed.Display();
  SetCursor(SC_INSERT);
  EXPECT_EQ(ed.xDo(0), 0);
  EXPECT_EQ(Row(), 2);
  EXPECT_EQ(Col(), 5);
  EXPECT_EQ(CursorShapeNow(), SC_INSERT);
}

}  // namespace
}  // namespace xb::con
