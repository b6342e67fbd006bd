// Pictures of input fields: the function part ("@!", "@K", "@S20", "@R",
// ...) and the template ("99,999.99", "!!!", "@R 99-999"), resolved for the
// type of the value being edited into an edit mask that says, for each
// position of the edit buffer, whether the user may type there and what.
//
// Also the value <-> buffer conversions of the field; numbers and dates are
// formatted by the runtime's TRANSFORM() and DTOC()/CTOD() (xbase/numfmt.h).
// Pure functions: nothing here touches the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace xb::con {

// The function part of a picture: "@" followed by letters up to the first blank.
struct PictureFunctions {
  bool upper = false;         // @!  letters to upper case
  bool clear_first = false;   // @K  the first key that is not a move clears the field
  bool literals_out = false;  // @R  template literals are shown but not stored
  bool debit = false;         // @X  " DB" after negative numbers
  bool credit = false;        // @C  " CR" after positive numbers
  bool date = false;          // @D  date in the SET DATE format
  bool european = false;      // @E  dd/mm dates; "," and "." swapped in numbers
  bool blank_zero = false;    // @Z  zero shown as blanks
  bool left_justify = false;  // @B  numbers shown left-justified
  bool parens = false;        // @(  negative numbers in parentheses
  bool alpha = false;         // @A  letters only
  int scroll_width = 0;       // @S<n>  shown in a window of n columns that scrolls
};

struct Picture {
  PictureFunctions fn;
  std::string tmpl;  // the template part as written ("" when none)

  // Parses "@fns template", "@fns" or "template". Unknown function letters
  // are ignored; a second "@" inside the function part is ignored too ("@K@!").
  static Picture Parse(std::string_view text);
};

// Whether template character c is an editing position for a value of type
// letter `type` (C N D L).
bool IsEditPosition(char c, char type) noexcept;

// The character stored when `typed` is entered at a position with template
// character tmpl for a value of type `type`; 0 when the position refuses it.
char AcceptChar(char tmpl, unsigned char typed, char type, const PictureFunctions& fn) noexcept;

// An edit mask: the template resolved for one value and one buffer length.
struct EditMask {
  char type = 'U';              // C N D L, or U for a value that cannot be edited
  std::string tmpl;             // one template character per buffer position
  std::vector<bool> editable;   // per position
  int dec_pos = 0;              // 1-based position of the decimal point (numbers), 0 when none
  int int_slots = 0;            // digit positions before the decimal point (numbers)
  int dec_slots = 0;            // digit positions after it
  PictureFunctions fn;

  // Builds the mask for a value edited with the picture.
  static EditMask For(const Picture& pic, const Value& value);

  int Length() const noexcept { return static_cast<int>(tmpl.size()); }
  bool Editable(int pos1) const noexcept {
    return pos1 >= 1 && pos1 <= Length() && editable[pos1 - 1];
  }
  int FirstEditable() const noexcept;  // 0 when none
  int LastEditable() const noexcept;   // 0 when none
  int NextEditable(int pos1) const noexcept;  // after pos1; 0 when none
  int PrevEditable(int pos1) const noexcept;  // before pos1; 0 when none

  // The edit buffer for a value (the field's buffer while it has the focus).
  std::string ToBuffer(const Value& value) const;
  // The value a buffer stands for; `original` supplies the tail of a text
  // longer than the template and the type when the buffer cannot say.
  Value FromBuffer(const std::string& buffer, const Value& original) const;
  // Whether a date buffer holds text that is not a date (blank is a date: the empty one).
  bool IsBadDate(const std::string& buffer) const;
  // The picture a number's buffer is formatted with (TRANSFORM()).
  std::string NumberPicture() const;
};

// The text shown for a value with a picture when it is not being edited:
// TRANSFORM(), with a number given no template shown in its edit width.
std::string FormatForDisplay(std::string_view picture, const Value& value);

// The current date format, or the European one for @E.
std::string DateFormatFor(const PictureFunctions& fn);

}  // namespace xb::con
