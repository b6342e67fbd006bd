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

// MEMOEDIT(text, top, left, bottom, right, edit, user_function, line_length,
// tab_size, text_row, text_col, window_row, window_col): see the registered function.
std::string MemoEdit(std::string_view text, int top, int left, int bottom, int right, bool edit,
                     const Value& user_function, int line_length, int tab_size, int text_row,
                     int text_col, int window_row, int window_col);

}  // namespace xb::con
