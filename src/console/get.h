// The input field (GET): one variable edited through a picture at a place
// on the screen. It is an xBase object (VALTYPE "O", class "GET") that code
// blocks reach by message name (o:buffer, o:setFocus(), o:_picture := ...),
// and a C++ class used directly by the READ and by subclasses.
//
// Made to be extended:
//  - a C++ subclass overrides the virtual methods (display, moves, delete,
//    SetFocus/KillFocus) and its own ClassName(); Send() falls back to this
//    class for the messages it does not know;
//  - messages added at run time: AddClassMessage() gives a class a message
//    carried out by a code block, called with the object and the message's
//    arguments; Send() consults these first, for the object's class and then
//    for "GET" (an added "NAME" also answers "_NAME" with its argument when
//    no "_NAME" was added);
//  - the constructor is replaceable: every field should be made through
//    NewGet(), which calls the function GETNEW by name, so a system that
//    registers its own GETNEW makes all fields its subclass.
//
// The editing methods work only while the field has the focus (SetFocus()
// made the edit buffer from the variable); without it they do nothing.
// Positions are 1-based, as in the buffer the user sees.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/colour.h"
#include "console/get_picture.h"
#include "xbase/functions.h"
#include "xbase/value.h"

namespace xb::con {

// Exit states a reader leaves in the field.
enum GetExit : int {
  GE_NOEXIT = 0,
  GE_UP = 1,
  GE_DOWN = 2,
  GE_TOP = 3,
  GE_BOTTOM = 4,
  GE_ENTER = 5,
  GE_WRITE = 6,
  GE_ESCAPE = 7,
  GE_WHEN = 8,
};

class Get : public Object, public std::enable_shared_from_this<Get> {
 public:
  // block: the value block (evaluated without argument it answers the
  // variable, with one it assigns it). color_spec "" takes the default:
  // the unselected and enhanced colours of SETCOLOR(), then the standard one.
  Get(int row, int col, Value block, std::string name = {}, std::string picture = {},
      std::string color_spec = {});
  ~Get() override = default;

  // --- Object ---
  std::string ClassName() const override { return "GET"; }
  Value Send(std::string_view message, Args& args) override;
  // The values and blocks below; a subclass reports its own after these.
  bool GcTrace(GcVisitor& v) const override;
  void GcRelease(GcBag& bag) override;

  // --- Instance variables ---
  int row() const noexcept { return row_; }
  int col() const noexcept { return col_; }
  void set_row(int r) noexcept { row_ = r; }
  void set_col(int c) noexcept { col_ = c; }
  const std::string& name() const noexcept { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  const Value& block() const noexcept { return block_; }
  void set_block(Value b) { block_ = std::move(b); }
  const std::string& picture() const noexcept { return picture_text_; }
  // A new picture; with the focus the buffer is made again from the variable.
  void SetPicture(std::string picture);
  const Picture& parsed_picture() const noexcept { return picture_; }
  const EditMask& mask() const noexcept { return mask_; }
  const std::string& color_spec() const noexcept { return color_spec_; }
  void SetColorSpec(std::string spec);
  // Colour n (0 unselected, 1 selected/enhanced, 2 the third colour) of the colour string.
  Attr ColorAttr(int n) const noexcept { return colors_[n < 0 || n > 3 ? 0 : n]; }

  const std::string& buffer() const noexcept { return buffer_; }
  // Replaces the buffer (with the focus): cut or padded to the mask's length.
  void SetBuffer(std::string b);
  int pos() const noexcept { return pos_; }
  // Moves the cursor to pos (kept within the buffer, onto an editing position).
  void SetPos(int pos);
  bool changed() const noexcept { return changed_; }
  void set_changed(bool c) noexcept { changed_ = c; }
  bool has_focus() const noexcept { return has_focus_; }
  // Whether the last method tried to move the cursor out of the buffer, or
  // the buffer has no editing position at all.
  bool type_out() const noexcept { return type_out_; }
  void set_type_out(bool t) noexcept { type_out_ = t; }
  // Whether the cursor has run past an edge of the field (a move or a typed
  // character tried to leave it); stays until a move lands inside again.
  bool past_edge() const noexcept { return past_edge_; }
  void set_past_edge(bool p) noexcept { past_edge_ = p; }
  bool rejected() const noexcept { return rejected_; }
  // Whether the first typed character clears the field (@K, or a number
  // before the cursor has moved).
  bool clear() const noexcept { return clear_; }
  void set_clear(bool c) noexcept { clear_ = c; }
  // Whether the number being edited is negative (a "-" is in the buffer).
  bool minus() const noexcept { return minus_; }
  bool BadDate() const;
  int dec_pos() const noexcept { return mask_.dec_pos; }
  // The type letter of the value being edited (C N D L), "U" without focus.
  char type() const noexcept { return has_focus_ ? mask_.type : 'U'; }
  const Value& original() const noexcept { return original_; }
  int exit_state() const noexcept { return exit_state_; }
  void set_exit_state(int s) noexcept { exit_state_ = s; }

  Value& cargo() noexcept { return cargo_; }
  Value& pre_block() noexcept { return pre_block_; }    // WHEN
  Value& post_block() noexcept { return post_block_; }  // VALID
  Value& reader() noexcept { return reader_; }
  Value& subscript() noexcept { return subscript_; }

  // --- The variable ---
  Value VarGet();
  void VarPut(const Value& v);
  // The value the buffer stands for (with the focus; the variable without).
  Value UnTransform() const;
  // With the focus: the buffer's value into the variable.
  void Assign();

  // --- Focus and display ---
  virtual void SetFocus();
  virtual void KillFocus();
  // Draws the field: the buffer (or the formatted value without the focus)
  // in the selected or unselected colour, scrolled for @S, and the cursor.
  virtual void Display();
  // A new colour string, then Display().
  virtual void ColorDisp(std::string spec);
  // The buffer made again from the variable, cursor at the start, unchanged.
  virtual void Reset();
  // The variable's current value into the buffer (cursor kept), redisplayed.
  virtual void UpdateBuffer();
  // Puts the original value back (variable and buffer), unchanged.
  virtual void Undo();

  // --- Moves ---
  virtual void Home();
  virtual void End();
  virtual void Left();
  virtual void Right();
  virtual void WordLeft();
  virtual void WordRight();
  virtual void ToDecPos();

  // --- Editing ---
  virtual void Insert(unsigned char c);
  virtual void Overstrike(unsigned char c);
  virtual void BackSpace();
  virtual void Delete();
  virtual void DelLeft();
  virtual void DelRight();
  virtual void DelWordLeft();
  virtual void DelWordRight();
  virtual void DelEnd();

  // The visible part of the buffer under @S while the field has the focus:
  // first buffer position shown (1-based) and the width shown. Without @S:
  // 1 and the buffer's length. Without the focus the width is @S's (0 without).
  int DisplayOffset() const noexcept { return disp_first_; }
  int DisplayWidth() const noexcept;
  // The text Display() draws.
  std::string DisplayedText();
  // The screen column the cursor stands on while the field has the focus.
  int cursor_col() const noexcept { return col_ + pos_ - disp_first_; }

 protected:
  // The message table consulted before the built-in messages; answers true
  // and sets *result when an added message handled it.
  bool SendAdded(std::string_view message, Args& args, Value* result);
  // Built-in messages; subclasses call this for what they do not handle.
  Value SendBuiltin(std::string_view message, Args& args);
  // After a change of the buffer: minus flag and changed.
  void BufferEdited();
  void PutChar(unsigned char c, bool insert);
  // Shifts the editing positions from p to the end of p's run left by one
  // (deleting p) or right (opening p).
  void ShiftLeft(int p);
  void ShiftRight(int p);
  int RunEnd(int p) const;
  void MakeBuffer(const Value& v);
  void ScrollToCursor();

  int row_, col_;
  Value block_;
  std::string name_;
  std::string picture_text_;
  Picture picture_;
  EditMask mask_;
  std::string color_spec_;
  Attr colors_[4] = {0x70, 0x70, 0x07, 0x07};
  std::string buffer_;
  int pos_ = 0;
  int disp_first_ = 1;
  bool has_focus_ = false;
  bool changed_ = false;
  bool type_out_ = false;
  bool past_edge_ = false;
  bool rejected_ = false;
  bool clear_ = false;
  bool minus_ = false;
  Value original_;
  int exit_state_ = GE_NOEXIT;
  Value cargo_, pre_block_, post_block_, reader_, subscript_;
};

using GetRef = std::shared_ptr<Get>;

// Applies one of the editing keys every reader shares: Home, End, Left,
// Right, Ctrl+Left/Right (words), Backspace, Ctrl+Backspace (word left), Del,
// Ctrl+T and Ctrl+Del (word right), Ctrl+Y (to the end), Ctrl+U (undo) and
// characters 32..255 (a "." or "," in a number goes to the decimal point;
// others are inserted or overwrite by insert_mode). Answers false for any
// other key, which is the reader's to handle (Enter, arrows up and down, Esc).
bool ApplyEditKey(Get& get, int key, bool insert_mode);

// Makes a field through GETNEW (which a system may have replaced).
// Answers nullptr when GETNEW answers something that is not a field.
GetRef NewGet(int row, int col, const Value& block, std::string_view name = {},
              std::string_view picture = {}, std::string_view color_spec = {});
// The field an object value holds (any subclass), or nullptr.
Get* AsGet(const Value& v) noexcept;

// Messages added at run time, per class name (upper case). The block is called
// with the object first, then the message's arguments. A NIL block removes it.
void AddClassMessage(std::string_view class_name, std::string_view message, Value block);
// The block of an added message, or nullptr.
const Value* FindClassMessage(std::string_view class_name, std::string_view message);

// Calls block with self first, then args (how added messages are run).
Value CallWithSelf(const Value& block, const Value& self, Args& args);

}  // namespace xb::con
