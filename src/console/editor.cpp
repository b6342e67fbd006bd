/*
 * Holds a text as a list of lines in a screen rectangle, edits it key by key, and runs the
 * MEMOEDIT memo editor on top of it. Each line carries a soft flag when the wrap broke it.
 * LoadText splits input at line ends, Rewrap rejoins a paragraph and breaks it again, and GetText
 * puts CR LF back only after hard lines. Edits and moves change cur_line_ and cur_col_, then
 * KeepCursorVisible scrolls first_line_ and first_col_ to follow. Edit reads keys into ApplyKey,
 * hands the rest to KeyboardHook and redraws with Display. HBMemoEditor routes keys and idle
 * moments to a user function called by name and carries out its numeric answers; MemoEdit runs one
 * and returns the edited text only when the edit was saved, changed and not ended on Esc.
 */
#include "console/editor.h"

#include <algorithm>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

namespace xb::con {
namespace {

constexpr unsigned char kSoftCr = 0x8D;  // the memo editor's soft carriage return

// Splits a paragraph into lines of at most `length` bytes, breaking after the
// last blank that fits, or hard at the length when a word is longer.
std::vector<std::string> Wrap(const std::string& text, int length) {
  std::vector<std::string> out;
  std::string rest = text;
  if (length < 1) length = 1;
  while (static_cast<int>(rest.size()) > length) {
    // Looks for the last blank at index length-1 or before, so the piece that keeps that blank at
    // its end is at most length bytes. With no blank, or only one at index 0, the cut is hard at
    // length, which also keeps every piece non-empty. Example: "ab cd" at length 4 finds the blank
    // at 2 and yields "ab " and "cd".
    size_t b = rest.rfind(' ', length - 1);
    size_t cut = (b == std::string::npos || b == 0) ? length : b + 1;
    out.push_back(rest.substr(0, cut));
    rest.erase(0, cut);
  }
  // The remainder is always added, so an empty paragraph still gives one empty line.
  out.push_back(rest);
  return out;
}

}  // namespace

Editor::Editor(int top, int left, int bottom, int right, int line_length, int tab_size)
    : top_(top), left_(left), bottom_(bottom), right_(right),
      line_length_(std::max(1, line_length)), tab_size_(std::max(1, tab_size)) {
  // lines_ starts with one empty line and the methods below keep it non-empty, since they index
  // lines_[cur_line_] without a check.
  lines_.push_back({});
  // Insert or overstrike starts from the runtime's _SET_INSERT setting.
  insert_mode = GetSetting(_SET_INSERT).AsLogical();
}

void Editor::LoadText(std::string_view text) {
  lines_.clear();
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A soft carriage return followed by LF is dropped together with the LF, so the two pieces
    // join into one line and Rewrap breaks the paragraph again at this editor's length.
    if (c == kSoftCr && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;  // a soft break of another editor: the paragraph goes on
      continue;
    }
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break; a lone CR or a lone LF also ends a line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines_.push_back({std::move(cur), false});
      cur.clear();
      continue;
    }
    cur += static_cast<char>(c);
  }
  // The last piece is pushed even when empty, so text ending in CR LF gets a final empty line.
  lines_.push_back({std::move(cur), false});
  if (word_wrap) {
    for (int i = 0; i < LineCount(); ++i) {
      // Rewrap turns hard line i into its wrapped pieces; the inner loop then skips to the
      // paragraph's last piece, so the next pass starts at the following paragraph.
      Rewrap(i);
      while (i < LineCount() && lines_[i].soft) ++i;
    }
  }
  // Rewrap moves the cursor while it runs, so the cursor and scroll are reset only after the wrap.
  cur_line_ = cur_col_ = first_line_ = first_col_ = want_col_ = 0;
  dirty_ = false;
}

std::string Editor::GetText() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    // Only hard line ends emit CR LF, and none follows the last line; wrapped pieces are joined as
    // they are. Example: "ab " (soft), "cd", "ef" give "ab cd\r\nef".
    if (!lines_[i].soft && i + 1 < lines_.size()) out += "\r\n";
  }
  return out;
}

const std::string& Editor::LineText(int line) const {
  // Out of range, a reference to a static empty string is returned, so the reference never
  // dangles.
  static const std::string empty;
  return line >= 1 && line <= LineCount() ? lines_[line - 1].text : empty;
}

void Editor::GotoPos(int line, int col, int window_row, int window_col) {
  // The 1-based position is clamped to the text; the column may be one past the line's end.
  cur_line_ = std::clamp(line - 1, 0, LineCount() - 1);
  cur_col_ = std::clamp(col - 1, 0, static_cast<int>(lines_[cur_line_].text.size()));
  want_col_ = cur_col_;
  if (window_row >= 0) first_line_ = std::max(0, cur_line_ - window_row);
  if (window_col >= 0) first_col_ = std::max(0, cur_col_ - window_col);
  KeepCursorVisible();
}

// --- Wrapping --------------------------------------------------------------------

void Editor::Rewrap(int line) {
  if (line < 0 || line >= LineCount()) return;
  // The paragraph runs back while the previous line is soft and forward while the current one is.
  int start = line;
  while (start > 0 && lines_[start - 1].soft) --start;
  int end = line;
  while (end + 1 < LineCount() && lines_[end].soft) ++end;
  std::string text;
  int offset = -1;
  for (int i = start; i <= end; ++i) {
    // offset is the cursor's index in the joined paragraph, or -1 when the cursor lies in another
    // paragraph.
    if (i == cur_line_) offset = static_cast<int>(text.size()) + cur_col_;
    text += lines_[i].text;
  }
  // Without word wrap the whole paragraph becomes one line.
  std::vector<std::string> pieces = word_wrap ? Wrap(text, line_length_) : std::vector<std::string>{text};
  std::vector<Line> repl;
  // Every piece but the last is marked soft; the last ends the paragraph.
  for (size_t i = 0; i < pieces.size(); ++i) repl.push_back({pieces[i], i + 1 < pieces.size()});
  lines_.erase(lines_.begin() + start, lines_.begin() + end + 1);
  lines_.insert(lines_.begin() + start, repl.begin(), repl.end());
  if (offset >= 0) {
    // The offset is walked through the new pieces. An offset equal to a piece's length goes to the
    // start of the next piece, except on the last piece. Example: pieces "ab " and "cd" with
    // offset 3 put the cursor on the second piece at column 0.
    for (size_t i = 0; i < pieces.size(); ++i) {
      int len = static_cast<int>(pieces[i].size());
      if (offset < len || i + 1 == pieces.size()) {
        cur_line_ = start + static_cast<int>(i);
        cur_col_ = std::min(offset, len);
        break;
      }
      offset -= len;
    }
  } else if (cur_line_ > end) {
    // A cursor below the paragraph shifts by the change in line count; a cursor above it stays.
    cur_line_ += static_cast<int>(repl.size()) - (end - start + 1);
  }
}

void Editor::KeepCursorVisible() {
  // The window size comes from the rectangle, at least one row and one column.
  int rows = std::max(1, bottom_ - top_ + 1);
  int cols = std::max(1, right_ - left_ + 1);
  cur_line_ = std::clamp(cur_line_, 0, LineCount() - 1);
  cur_col_ = std::clamp(cur_col_, 0, static_cast<int>(lines_[cur_line_].text.size()));
  if (cur_line_ < first_line_) first_line_ = cur_line_;
  if (cur_line_ >= first_line_ + rows) first_line_ = cur_line_ - rows + 1;
  if (cur_col_ < first_col_) first_col_ = cur_col_;
  if (cur_col_ >= first_col_ + cols) first_col_ = cur_col_ - cols + 1;
}

// --- Editing -----------------------------------------------------------------------

void Editor::InsertChar(unsigned char c) {
  if (!edit_allowed) return;
  std::string& t = lines_[cur_line_].text;
  // Insert mode, or a cursor past the line's last character, inserts; otherwise the character
  // under the cursor is replaced.
  if (insert_mode || cur_col_ >= static_cast<int>(t.size())) t.insert(t.begin() + cur_col_, static_cast<char>(c));
  else t[cur_col_] = static_cast<char>(c);
  ++cur_col_;
  Changed();
  // The wrap may carry the cursor to the next line, so the wanted column is taken after it.
  Rewrap(cur_line_);
  want_col_ = cur_col_;
  KeepCursorVisible();
}

void Editor::NewLine() {
  // When reading or in overstrike, Enter only moves, adding a line at the end when editing is
  // allowed.
  if (!edit_allowed || !insert_mode) {
    // Overstrike (or reading): to the start of the next line, a new one past the last.
    if (edit_allowed && cur_line_ + 1 >= LineCount()) {
      lines_.push_back({});
      Changed();
    }
    if (cur_line_ + 1 < LineCount()) ++cur_line_;
    cur_col_ = want_col_ = 0;
    KeepCursorVisible();
    return;
  }
  Line& l = lines_[cur_line_];
  // The tail keeps the line's soft flag so it stays joined to the wrapped lines after it; the head
  // becomes the end of its paragraph.
  Line rest{l.text.substr(cur_col_), l.soft};
  l.text.resize(cur_col_);
  l.soft = false;
  lines_.insert(lines_.begin() + cur_line_ + 1, rest);
  // With the cursor at the head's end, Rewrap leaves it on the head's last piece, directly above
  // the tail, so the increment lands on the tail.
  Rewrap(cur_line_);
  ++cur_line_;
  cur_col_ = 0;
  Rewrap(cur_line_);
  want_col_ = 0;
  Changed();
  KeepCursorVisible();
}

void Editor::BackSpace() {
  if (!edit_allowed) return;
  if (cur_col_ > 0) {
    lines_[cur_line_].text.erase(cur_col_ - 1, 1);
    --cur_col_;
  } else if (cur_line_ > 0) {
    Line& prev = lines_[cur_line_ - 1];
    // At column 0 after a soft break, the last character of the previous piece goes and the cursor
    // moves to that piece's end; Rewrap then rejoins the paragraph.
    if (prev.soft && !prev.text.empty()) {
      // Within a wrapped paragraph: the character before the break goes.
      prev.text.pop_back();
      --cur_line_;
      cur_col_ = static_cast<int>(prev.text.size());
    } else {
      // After a hard break the line is joined onto the previous one, which takes over its soft
      // flag so any paragraph after it stays linked.
      cur_col_ = static_cast<int>(prev.text.size());
      prev.text += lines_[cur_line_].text;
      prev.soft = lines_[cur_line_].soft;
      lines_.erase(lines_.begin() + cur_line_);
      --cur_line_;
    }
  } else {
    // At the very start of the text nothing changes, and the text is not marked changed.
    return;
  }
  Changed();
  Rewrap(cur_line_);
  want_col_ = cur_col_;
  KeepCursorVisible();
}

void Editor::DeleteChar() {
  if (!edit_allowed) return;
  Line& l = lines_[cur_line_];
  if (cur_col_ < static_cast<int>(l.text.size())) {
    l.text.erase(cur_col_, 1);
  } else if (cur_line_ + 1 < LineCount()) {
    // At the line's end the next line is pulled up, taking its soft flag; at the end of the last
    // line nothing happens.
    l.text += lines_[cur_line_ + 1].text;
    l.soft = lines_[cur_line_ + 1].soft;
    lines_.erase(lines_.begin() + cur_line_ + 1);
  } else {
    return;
  }
  Changed();
  Rewrap(cur_line_);
  KeepCursorVisible();
}

void Editor::DeleteLine() {
  if (!edit_allowed) return;
  if (LineCount() == 1) {
    // The only line is cleared rather than removed, which keeps lines_ non-empty.
    lines_[0] = Line{};
  } else {
    bool soft = lines_[cur_line_].soft;
    lines_.erase(lines_.begin() + cur_line_);
    // The line before ends its paragraph when the deleted one did.
    if (!soft && cur_line_ > 0) lines_[cur_line_ - 1].soft = false;
    // After deleting the last line, the cursor moves to the new last one.
    if (cur_line_ >= LineCount()) cur_line_ = LineCount() - 1;
  }
  // The cursor keeps its column, cut to the new line's length; the paragraphs are not wrapped
  // again.
  cur_col_ = std::min(cur_col_, static_cast<int>(lines_[cur_line_].text.size()));
  Changed();
  KeepCursorVisible();
}

void Editor::DeleteWordRight() {
  if (!edit_allowed) return;
  std::string& t = lines_[cur_line_].text;
  // e skips the rest of the word and then its trailing blanks: at 0 in "foo  bar" it reaches 5, so
  // "foo  " goes. On blanks, only the blanks go.
  size_t e = cur_col_;
  while (e < t.size() && t[e] != ' ') ++e;
  while (e < t.size() && t[e] == ' ') ++e;
  if (e == static_cast<size_t>(cur_col_)) {
    DeleteChar();  // at the end of the line: the next line comes up
    return;
  }
  t.erase(cur_col_, e - cur_col_);
  Changed();
  Rewrap(cur_line_);
  KeepCursorVisible();
}

void Editor::Tab() {
  // The next tab stop strictly past the cursor: with tab size 4, columns 4 to 7 all go to 8.
  int next = (cur_col_ / tab_size_ + 1) * tab_size_;
  if (!edit_allowed || !insert_mode) {
    // Without inserting, the cursor moves to the stop but not past the line's end.
    cur_col_ = std::min(next, static_cast<int>(lines_[cur_line_].text.size()));
    want_col_ = cur_col_;
    KeepCursorVisible();
    return;
  }
  // Blanks are typed one at a time. Once the wrap moves the cursor to another line, its column no
  // longer counts toward the stop, so the loop ends.
  while (cur_col_ < next) {
    int before = cur_line_;
    InsertChar(' ');
    if (cur_line_ != before) break;  // wrapped
  }
}

void Editor::Reformat() {
  if (!edit_allowed) return;
  Rewrap(cur_line_);
  KeepCursorVisible();
}

// --- Moves ---------------------------------------------------------------------------

void Editor::Up() {
  if (cur_line_ > 0) {
    --cur_line_;
    // want_col_ is left as it is, so passing a short line does not lose the column: a wanted
    // column of 10 gives column 3 on a 3-byte line, and 10 again on the next long line.
    cur_col_ = std::min(want_col_, static_cast<int>(lines_[cur_line_].text.size()));
  }
  KeepCursorVisible();
}

void Editor::Down() {
  if (cur_line_ + 1 < LineCount()) {
    ++cur_line_;
    cur_col_ = std::min(want_col_, static_cast<int>(lines_[cur_line_].text.size()));
  }
  KeepCursorVisible();
}

void Editor::Left() {
  // At column 0, Left goes to the end of the previous line.
  if (cur_col_ > 0) --cur_col_;
  else if (cur_line_ > 0) {
    --cur_line_;
    cur_col_ = static_cast<int>(lines_[cur_line_].text.size());
  }
  want_col_ = cur_col_;
  KeepCursorVisible();
}

void Editor::Right() {
  // At a line's end, Right goes to column 0 of the next line.
  if (cur_col_ < static_cast<int>(lines_[cur_line_].text.size())) ++cur_col_;
  else if (cur_line_ + 1 < LineCount()) {
    ++cur_line_;
    cur_col_ = 0;
  }
  want_col_ = cur_col_;
  KeepCursorVisible();
}

void Editor::Home() {
  cur_col_ = want_col_ = 0;
  KeepCursorVisible();
}

void Editor::End() {
  cur_col_ = want_col_ = static_cast<int>(lines_[cur_line_].text.size());
  KeepCursorVisible();
}

void Editor::PageUp() {
  int rows = std::max(1, bottom_ - top_ + 1);
  // The cursor and the window each move by a page, stopping at the top; the column comes from
  // want_col_.
  cur_line_ = std::max(0, cur_line_ - rows);
  first_line_ = std::max(0, first_line_ - rows);
  cur_col_ = std::min(want_col_, static_cast<int>(lines_[cur_line_].text.size()));
  KeepCursorVisible();
}

void Editor::PageDown() {
  int rows = std::max(1, bottom_ - top_ + 1);
  cur_line_ = std::min(LineCount() - 1, cur_line_ + rows);
  // The window's first line stops where the last page still fills the window: 50 lines and 20 rows
  // cap it at 30.
  first_line_ = std::min(std::max(0, LineCount() - rows), first_line_ + rows);
  cur_col_ = std::min(want_col_, static_cast<int>(lines_[cur_line_].text.size()));
  KeepCursorVisible();
}

void Editor::WordLeft() {
  // Back over blanks and line ends, then to the first character of that word.
  int l = cur_line_, c = cur_col_;
  auto len = [&](int line) { return static_cast<int>(lines_[line].text.size()); };
  // back steps one position back, going from column 0 to the end of the previous line, and answers
  // false at the start of the text.
  auto back = [&] {
    if (c > 0) --c;
    else if (l > 0) c = len(--l);
    else return false;
    return true;
  };
  // Stepping stops on the first non-blank character; the next loop then goes to the start of its
  // word. Example: in "ab cd" from column 3, stepping stops at 1 and the cursor ends at 0.
  while (back())
    if (c < len(l) && lines_[l].text[c] != ' ') break;
  while (c > 0 && lines_[l].text[c - 1] != ' ') --c;
  cur_line_ = l;
  cur_col_ = want_col_ = c;
  KeepCursorVisible();
}

void Editor::WordRight() {
  // Skips the rest of the current word, then blanks and line ends, each line end leading to column
  // 0 of the next line; on the last line it stops at the end.
  const std::string* t = &lines_[cur_line_].text;
  while (cur_col_ < static_cast<int>(t->size()) && (*t)[cur_col_] != ' ') ++cur_col_;
  while (true) {
    while (cur_col_ < static_cast<int>(t->size()) && (*t)[cur_col_] == ' ') ++cur_col_;
    if (cur_col_ < static_cast<int>(t->size()) || cur_line_ + 1 >= LineCount()) break;
    ++cur_line_;
    cur_col_ = 0;
    t = &lines_[cur_line_].text;
  }
  want_col_ = cur_col_;
  KeepCursorVisible();
}

void Editor::Top() {
  cur_line_ = cur_col_ = want_col_ = 0;
  KeepCursorVisible();
}

void Editor::Bottom() {
  cur_line_ = LineCount() - 1;
  cur_col_ = want_col_ = static_cast<int>(lines_[cur_line_].text.size());
  KeepCursorVisible();
}

void Editor::WindowTop() {
  // The first line shown in the window, at column 0.
  cur_line_ = std::min(first_line_, LineCount() - 1);
  cur_col_ = want_col_ = 0;
  KeepCursorVisible();
}

// --- Display and the key loop ----------------------------------------------------------

void Editor::Display() {
  int rows = std::max(1, bottom_ - top_ + 1);
  int cols = std::max(1, right_ - left_ + 1);
  DispBegin();
  for (int r = 0; r < rows; ++r) {
    // Each window row shows cols bytes of its line from the window's first column, padded with
    // blanks. Rows below the text, and lines no longer than first_col_, show blank.
    int ln = first_line_ + r;
    std::string s;
    if (ln < LineCount() && first_col_ < static_cast<int>(lines_[ln].text.size()))
      s = lines_[ln].text.substr(first_col_, cols);
    s.resize(cols, ' ');
    WriteAt(top_ + r, left_, s, StandardAttr());
  }
  // The cursor goes to its place relative to the window's top left corner.
  SetPos(top_ + window_row(), left_ + window_col());
  DispEnd();
}

bool Editor::ApplyKey(int key) {
  switch (key) {
    case K_UP: Up(); return true;
    case K_DOWN: Down(); return true;
    case K_LEFT: Left(); return true;
    case K_RIGHT: Right(); return true;
    case K_HOME: Home(); return true;
    case K_END: End(); return true;
    case K_PGUP: PageUp(); return true;
    case K_PGDN: PageDown(); return true;
    case K_CTRL_PGUP: Top(); return true;
    case K_CTRL_PGDN: Bottom(); return true;
    case K_CTRL_HOME: WindowTop(); return true;
    case K_CTRL_LEFT: WordLeft(); return true;
    case K_CTRL_RIGHT: WordRight(); return true;
    // Ins switches the mode and writes it back to _SET_INSERT, so the next edit starts in it; the
    // cursor shape changes only when editing is allowed.
    case K_INS:
      insert_mode = !insert_mode;
      SetSetting(_SET_INSERT, Value(insert_mode));
      if (edit_allowed) SetCursor(insert_mode ? SC_INSERT : SC_NORMAL);
      return true;
    case K_ENTER: NewLine(); return true;
    case K_BS: BackSpace(); return true;
    case K_DEL: DeleteChar(); return true;
    case K_TAB: Tab(); return true;
    case K_CTRL_Y: DeleteLine(); return true;
    case K_CTRL_T: DeleteWordRight(); return true;
    case K_CTRL_W: OnSave(); return true;  // also Ctrl+End
    default: break;
  }
  // Any other key from 32 to 255 is typed. The rest answer false, so the caller passes them to
  // KeyboardHook.
  if (key >= 32 && key <= 255) {
    InsertChar(static_cast<unsigned char>(key));
    return true;
  }
  return false;
}

void Editor::KeyboardHook(int key) {
  // Any key other than Esc is ignored here.
  if (key == K_ESC) OnAbort();
}

void Editor::OnSave() {
  // saved_ records how the edit ended; Exit sets the flag that stops the key loop.
  saved_ = true;
  Exit();
}

void Editor::OnAbort() {
  saved_ = false;
  Exit();
}

void Editor::Edit() {
  exit_ = false;
  KeepCursorVisible();
  Display();
  while (!exit_) {
    // When no key is waiting, the idle hook runs first and may end the edit before a key is read.
    if (NextKey() == 0) {
      IdleHook();
      if (exit_) break;
    }
    int key = WaitKey(0.0);
    // last_key_ is what MemoEdit checks for Esc after the edit.
    last_key_ = key;
    // Keys for which ApplyKey answers false go to KeyboardHook; the window and the status are
    // redrawn after every key.
    if (!ApplyKey(key)) KeyboardHook(key);
    Display();
    DisplayStatus();
  }
}

// --- HBMemoEditor ------------------------------------------------------------------

namespace {

// Keys passed to the user function while editing. Ctrl+B and Ctrl+V share
// their codes with Ctrl+Right and Ins: an answer of 0 leaves those to the
// editor as the moves they also are.
bool IsConfigurable(int key) {
  return key == K_CTRL_Y || key == K_CTRL_T || key == K_CTRL_B || key == K_CTRL_V || key == K_ALT_W ||
         key == K_ESC;
}

}  // namespace

HBMemoEditor::HBMemoEditor(int top, int left, int bottom, int right, int line_length, int tab_size)
    : Editor(top, left, bottom, right, line_length, tab_size) {}

void HBMemoEditor::MemoInit(const Value& user_function) {
  user_name_.clear();
  if (user_function.IsText()) {
    // The name is the text up to any '(', with outer blanks trimmed: " Fn( ) " becomes "Fn".
    user_name_ = user_function.AsText();
    size_t paren = user_name_.find('(');
    if (paren != std::string::npos) user_name_.resize(paren);
    while (!user_name_.empty() && user_name_.back() == ' ') user_name_.pop_back();
    while (!user_name_.empty() && user_name_.front() == ' ') user_name_.erase(0, 1);
  }
  // A non-text argument, or a name that trims to nothing, leaves the editor without a function.
  if (user_name_.empty()) return;
  // The start: the function answers keys to perform until it answers 0
  // (bounded, so that a function that never says 0 cannot hold the editor).
  for (int i = 0; i < 1024 && !exiting(); ++i) {
    // Each answer is carried out as both the key and the answer, and the loop also stops once an
    // answer ends the edit.
    int answer = xDo(3);
    if (answer == 0) break;
    HandleUserKey(answer, answer);
  }
}

int HBMemoEditor::xDo(int mode) {
  // The function may draw and move the cursor: the editor's place and shape stay.
  int r = Row(), c = Col(), shape = CursorShapeNow();
  // The line is passed 1-based and the column 0-based.
  Value a = CallFunction(user_name_, {Value(mode), Value(row()), Value(col() - 1)});
  SetPos(r, c);
  SetCursor(shape);
  return a.IsNumber() ? static_cast<int>(a.AsNumber()) : 0;
}

void HBMemoEditor::HandleUserKey(int key, int answer) {
  // An answer of 0 lets the editor handle the key only for codes up to 256 and for Alt+W; larger
  // codes are dropped.
  if (answer == 0) {
    if (key <= 256 || key == K_ALT_W) {
      if (!ApplyKey(key)) Editor::KeyboardHook(key);
    }
  } else if ((answer >= 1 && answer <= 31) || answer == K_ALT_W) {
    // An answer from 1 to 31, or Alt+W, is carried out as that key instead of the pressed one.
    if (!ApplyKey(answer)) Editor::KeyboardHook(answer);
  } else if (answer == 33) {
    // An answer of 33 types the pressed key only when it is a byte from 32 to 255.
    if (key >= 32 && key <= 255) InsertChar(static_cast<unsigned char>(key));
  } else if (answer == 34) {
    // An answer of 34 flips word wrap for later edits; the text already shown is not wrapped again
    // here.
    word_wrap = !word_wrap;
  } else if (answer == 100) {
    WordRight();
  } else if (answer == 101) {
    // An answer of 101 goes to the end of the text and ends the edit as saved.
    Bottom();
    OnSave();
  }
  // 32 and any other answer: the key is ignored.
}

bool HBMemoEditor::ApplyKey(int key) {
  // Reading only: the keys the user function may answer are not the
  // editor's (it would do nothing with them), so they reach the hook.
  if (!edit_allowed && HasUserFunction() && (key == K_CTRL_Y || key == K_CTRL_T || key == K_ALT_W)) return false;
  return Editor::ApplyKey(key);
}

void HBMemoEditor::KeyboardHook(int key) {
  if (HasUserFunction()) {
    // While a call made from here runs, a nested call returns at once. The flag is cleared on an
    // exception, which is then rethrown, so a failing function does not leave the hook switched
    // off.
    if (call_keyboard_hook_) return;
    call_keyboard_hook_ = true;
    int answer = 0;
    try {
      // Mode 2 tells the function that the text has changed, mode 1 that it has not.
      answer = xDo(dirty() ? 2 : 1);
    } catch (...) {
      call_keyboard_hook_ = false;
      throw;
    }
    call_keyboard_hook_ = false;
    HandleUserKey(key, answer);
    return;
  }
  if (key == K_ESC && dirty() && GetSetting(_SET_SCOREBOARD).AsLogical()) {
    // Changes are dropped only when the user says so.
    static const std::string kAsk = "Abort Edit? (Y/N)";
    // The 17-character prompt is placed at right_-18, ending two columns before the right edge,
    // with the cursor just after it; the cells under it are saved and restored.
    int col = right_ - 18;
    std::string saved = SaveScreen(top_, col, top_, col + static_cast<int>(kAsk.size()) - 1);
    WriteAt(top_, col, kAsk, StandardAttr());
    SetPos(top_, col + static_cast<int>(kAsk.size()));
    int answer = WaitKey(0.0);
    RestScreen(top_, col, top_, col + static_cast<int>(kAsk.size()) - 1, saved);
    // Only Y or y abandons the edit; any other key carries on.
    if (answer == 'Y' || answer == 'y') OnAbort();
    // last_key_ becomes Esc, which MemoEdit checks so that it returns the original text.
    last_key_ = K_ESC;
    return;
  }
  Editor::KeyboardHook(key);
}

void HBMemoEditor::IdleHook() {
  // Idle moments call the function with mode 0; its answer is not used.
  if (HasUserFunction()) xDo(0);
}

void HBMemoEditor::Edit() {
  // Without a function, or when only reading, the base loop runs.
  if (!HasUserFunction() || !edit_allowed) return Editor::Edit();
  exit_ = false;
  KeepCursorVisible();
  Display();
  while (!exit_) {
    if (NextKey() == 0) {
      IdleHook();
      if (exit_) break;
      // The idle call may change the text or the screen, so the window is redrawn before waiting.
      Display();
    }
    int key = WaitKey(0.0);  // keys bound with SETKEY run their blocks here
    last_key_ = key;
    // The configurable keys go to the function before the editor sees them, even those the editor
    // could handle.
    if (IsConfigurable(key)) HandleUserKey(key, xDo(dirty() ? 2 : 1));
    else if (!ApplyKey(key)) KeyboardHook(key);
    // Unlike the base loop, this loop does not call DisplayStatus after a key.
    Display();
  }
}

namespace {

// A non-number gives the default; a number is truncated toward zero by the cast.
int IntArg(const Value& v, int dflt) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : dflt; }

Value MemoEditFn(Args& a) {
  // Arguments are 0-based in Args: the text, then top, left, bottom and right (defaulting to the
  // whole screen), then edit (true unless a logical is given).
  int top = IntArg(a[1], 0), left = IntArg(a[2], 0);
  int bottom = IntArg(a[3], MaxRow()), right = IntArg(a[4], MaxCol());
  bool edit = a[5].IsLogical() ? a[5].AsLogical() : true;
  // line_length defaults to right - left, the tab size to 4, the text row to 1, and the text
  // column and window row to 0; the window column falls back to text_col.
  int line_length = IntArg(a[7], right - left);
  int text_col = IntArg(a[10], 0);
  return Value(MemoEdit(a[0].AsText(), top, left, bottom, right, edit, a[6], line_length,
                        IntArg(a[8], 4), IntArg(a[9], 1), text_col, IntArg(a[11], 0), IntArg(a[12], text_col)));
}

// MEMOEDIT is registered by name with MemoEditFn.
const FunctionRegistrar kRegistrar({{"MEMOEDIT", MemoEditFn}});

}  // namespace

std::string MemoEdit(std::string_view text, int top, int left, int bottom, int right, bool edit,
                     const Value& user_function, int line_length, int tab_size, int text_row,
                     int text_col, int window_row, int window_col) {
  std::string plain(text);
  // Each tab becomes one blank before loading, so the editor never holds tab characters.
  std::replace(plain.begin(), plain.end(), '\t', ' ');
  HBMemoEditor ed(top, left, bottom, right, line_length, tab_size);
  ed.edit_allowed = edit;
  ed.LoadText(plain);
  // text_col is 0-based while GotoPos takes 1-based columns, hence the +1.
  ed.GotoPos(text_row, text_col + 1, window_row, window_col);
  // MemoInit runs the function's start calls before the first Display. An answer there may already
  // end the edit, which skips the key loop.
  ed.MemoInit(user_function);
  ed.Display();
  // A logical false for the function shows the text and returns it unchanged without reading keys.
  if (user_function.IsLogical() && !user_function.AsLogical()) return std::string(text);
  int old_cursor = CursorShapeNow();
  // The insert or normal cursor is shown only when editing, and the old shape is restored
  // afterwards.
  if (edit) SetCursor(ed.insert_mode ? SC_INSERT : SC_NORMAL);
  if (!ed.exiting()) ed.Edit();
  SetCursor(old_cursor);
  // The edited text comes back only when the edit ended by saving, changed something and did not
  // end on Esc; otherwise the original comes back, tabs included.
  if (ed.saved() && ed.dirty() && ed.last_key() != K_ESC) return ed.GetText();
  return std::string(text);
}

}  // namespace xb::con
