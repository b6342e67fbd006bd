// The text editor: a text of lines shown and edited in a rectangle of the
// screen, with word wrap at a line length, tabs, scrolling both ways, insert
// and overstrike, and the editing keys of the runtime's memo editor. MEMOEDIT
// is built on it, and the system's own memo editor extends it through the
// virtual hooks: KeyboardHook (keys the editor does not handle), IdleHook (no
// key waiting), DisplayStatus (after every key), OnSave and OnAbort (the
// two ways an edit ends).
//
// Lines and columns are 1-based as the runtime counts them. Text comes in
// and goes out with CR LF between lines; lines broken only by the wrap are
// joined again on the way out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace xb::con {

class Editor {
 public:
  // line_length: the longest line before the wrap breaks it (word wrap on),
  // or the longest line at all (word wrap off).
  Editor(int top, int left, int bottom, int right, int line_length, int tab_size = 4);
  virtual ~Editor() = default;
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  void LoadText(std::string_view text);
  std::string GetText() const;
  int LineCount() const noexcept { return static_cast<int>(lines_.size()); }
  const std::string& LineText(int line) const;  // 1-based

  // The cursor: text line and column (1-based), and its place in the window.
  int row() const noexcept { return cur_line_ + 1; }
  int col() const noexcept { return cur_col_ + 1; }
  int window_row() const noexcept { return cur_line_ - first_line_; }
  int window_col() const noexcept { return cur_col_ - first_col_; }
  // Puts the cursor at a text position, and that position at a window row and column.
  void GotoPos(int line, int col, int window_row = -1, int window_col = -1);

  bool edit_allowed = true;
  bool word_wrap = true;
  bool insert_mode = false;
  bool dirty() const noexcept { return dirty_; }
  bool exiting() const noexcept { return exit_; }
  bool saved() const noexcept { return saved_; }
  int last_key() const noexcept { return last_key_; }

  // Draws the window (text from its first line and column, standard colour) and places the cursor.
  virtual void Display();
  // Applies one key: moves, editing keys, Ctrl+W / Ctrl+End (save). Answers
  // false for a key it does not handle (Esc among them).
  virtual bool ApplyKey(int key);
  // Reads keys until the edit ends: IdleHook when no key waits, keys bound
  // with SETKEY run, ApplyKey, else KeyboardHook; DisplayStatus after each.
  virtual void Edit();

  // --- Hooks ---
  // A key ApplyKey did not handle: Esc ends the edit (OnAbort); others are ignored.
  virtual void KeyboardHook(int key);
  virtual void IdleHook() {}
  virtual void DisplayStatus() {}
  // The edit ends keeping the text / dropping it.
  virtual void OnSave();
  virtual void OnAbort();

  // --- Editing operations (also for subclasses and user functions) ---
  void InsertChar(unsigned char c);
  void NewLine();
  void BackSpace();
  void DeleteChar();
  void DeleteLine();
  void DeleteWordRight();
  void Tab();
  void Reformat();  // the current paragraph wrapped again (Ctrl+B shares Ctrl+Right's code)
  void Up();
  void Down();
  void Left();
  void Right();
  void Home();
  void End();
  void PageUp();
  void PageDown();
  void WordLeft();
  void WordRight();
  void Top();     // first line of the text
  void Bottom();  // last line
  void WindowTop();

 protected:
  struct Line {
    std::string text;
    bool soft = false;  // broken by the wrap: the paragraph goes on in the next line
  };
  void Rewrap(int line);
  void KeepCursorVisible();
  void Changed() { dirty_ = true; }
  void Exit() { exit_ = true; }

  int top_, left_, bottom_, right_;
  int line_length_, tab_size_;
  std::vector<Line> lines_;
  int cur_line_ = 0, cur_col_ = 0;       // 0-based in the text
  int first_line_ = 0, first_col_ = 0;   // the window's first text line and column
  int want_col_ = 0;                     // column kept across Up and Down
  bool dirty_ = false, exit_ = false, saved_ = false;
  int last_key_ = 0;
};

// The memo editor of MEMOEDIT: the editor with a user function, named by
// text and called by name with (mode, text line, text column - 1), that is
// told about idle moments (mode 0), keys the editor does not handle (1 while
// the text is unchanged, 2 after changes) and the start of the edit (3), and
// answers what the editor does: 0 the editor handles the key itself (codes
// up to 256 and Alt+W), 1..31 and 273 that key code is performed instead, 32
// the key is ignored, 33 the key is typed as data, 34 word wrap switches, 100
// a word right, 101 to the end of the text, which ends the edit keeping it.
// While editing, the keys Ctrl+Y, Ctrl+T, Ctrl+B, Ctrl+V, Alt+W and Esc always
// go to the function first. Without a function Esc ends the edit, asking
// "Abort Edit? (Y/N)" first when the text changed and the scoreboard is on.
class HBMemoEditor : public Editor {
 public:
  HBMemoEditor(int top, int left, int bottom, int right, int line_length, int tab_size = 4);

  // Takes the user function (a name; a logical or NIL names none); a name is called
  // with mode 3 until it answers 0, each answer performed as a key.
  void MemoInit(const Value& user_function);
  // With a function and editing allowed: keys bound with SETKEY run, the
  // configurable keys go to the function, the others to the editor (and
  // what it does not handle to KeyboardHook); idle moments call the
  // function with mode 0. Otherwise the editor's own loop.
  void Edit() override;
  // A key the editor did not handle: to the function (unless a call from
  // here is running already), else Esc ends the edit.
  void KeyboardHook(int key) override;
  void IdleHook() override;
  bool ApplyKey(int key) override;
  // Carries out an answer of the function for key.
  void HandleUserKey(int key, int answer);
  // Calls the function with mode; the cursor's place and shape are kept
  // across the call. A non-numeric answer counts as 0.
  int xDo(int mode);

  bool HasUserFunction() const noexcept { return !user_name_.empty(); }

 private:
  bool call_keyboard_hook_ = false;  // a call from KeyboardHook is running
  std::string user_name_;
};

// MEMOEDIT(text, top, left, bottom, right, edit, user_function, line_length,
// tab_size, text_row, text_col, window_row, window_col): see the registered function.
std::string MemoEdit(std::string_view text, int top, int left, int bottom, int right, bool edit,
                     const Value& user_function, int line_length, int tab_size, int text_row,
                     int text_col, int window_row, int window_col);

}  // namespace xb::con
