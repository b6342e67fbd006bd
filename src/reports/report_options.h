// The two switches of the report options that the report engine reads: the
// filter description that the first page's header box prints (JAKIFILTR)
// and the summary switch of screen reports (WYDLIBSUM); and PROGSUMA, the
// summing hook a program replaces. Module state, one per program.
#pragma once

#include "xbase/value.h"

namespace qor {

// JAKIFILTR: an array is stored as a copy, a logical clears the lines (NIL),
// anything else leaves them; answers the lines as they were before.
xb::Value JakiFiltr(const xb::Value& lines = xb::Value());
// The stored lines (NIL when none).
const xb::Value& FilterDescription();

// WYDLIBSUM: a logical sets the switch; answers the switch as it was before.
bool WydLibSum(const xb::Value& on = xb::Value());

}  // namespace qor

// --- The report options menu (report_options_menu.cpp) ------------------
//
// OBWYDR(prefix, master filter) runs over private variables its caller
// declares: T ("D" printed, "E" screen report), ZBS, TTYP / TOPTYP / TINF
// (type codes, captions, descriptions), TSORT (order captions), TNAZ / TNAE /
// TPIK (the expression, caption and picture of each column usable in a
// condition) and KONIEC (true when the user cancels). The options live in
// private variables DEW_* that a report standard ("prefix" + name + ".DEW"
// in the current directory) saves; the conditions in the six arrays TKOL,
// TREL, TFIL, TLUB, TNAWL, TNAWP (20 slots, column 0 ends the list).
namespace qor {

// A text value as a literal of the expression compiler that reads back as
// exactly those bytes: between double quotes, else single quotes, else
// [ ] (the first delimiter the text does not contain); every "&" written
// as CHR(38), since the compiler expands "&name" inside quoted text.
std::string FilterTextLiteral(const std::string& text);
// Whether a typed value can be quoted by a delimiter alone (it does not
// hold all of ", ' and ]).
bool FilterValueTypable(const std::string& text);

// One saved condition ("DEW_FIL" n): left and right parentheses padded to
// two, the column as STR width 2, the connector, the relation, the value's
// type letter and the value as text.
struct FilterCondition {
  int column = 0;            // 0: no condition
  std::string relation = "  ";
  xb::Value value = xb::Value("");
  std::string connector = " ";  // "&" and, "U" or, " " last
  int left = 0, right = 0;      // parentheses, at most two each
};
std::string EncodeCondition(const FilterCondition& c);
// False for a text too short to hold a condition.
bool DecodeCondition(const std::string& text, FilterCondition* c);

}  // namespace qor
