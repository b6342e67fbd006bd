// Controls of a form (push, OK and Cancel buttons, check boxes, drop-down
// lists, radio buttons, combo boxes, display items) and the drop-down lists
// over arrays of labels and values (DropDownChoices: {labels, values,
// default index}). A control is a BGet whose value block answers its
// caption, with ButtonType, action and current value in its GetCargo and
// ButtonReader() as its reader.
#pragma once

#include <string>

#include "console/get.h"
#include "xbase/value.h"

namespace qor {

// BUTTONNEW: a control at (row, col). caption: a block answering the
// caption, or a text shown as "[" text "]". when/valid: blocks, or the
// defaults (a display item is never entered). Answers the field, NIL when
// no field could be made.
xb::Value ButtonNew(const xb::Value& caption, const xb::Value& action, const xb::Value& help_name,
                    int row, int col, int kind, const xb::Value& when = {},
                    const xb::Value& valid = {}, const xb::Value& value = {},
                    const xb::Value& color = {}, const xb::Value& picture = {});
// The reader of every control.
void ButtonReader(xb::con::Get& g);

// Position of value among the values of a DropDownChoices (0 when absent).
int DdarPosition(const xb::Value& value, const xb::Value& dd);
// The caption of a drop-down list: "[" label "]v"; an unlisted value takes
// the default entry when there is one, else the label shows as "?"s.
std::string DdarDisplay(const xb::Value& dd, const xb::Value& var_block);
// Opens the list below (or above) the field; a choice goes into the variable.
void DdarEdit(xb::con::Get& g, const xb::Value& dd, const xb::Value& var_block);
// The drop-down child window: opened at (row, col) of the current window,
// last_row + 1 by last_col + 1 cells; closing keeps the last key.
void DdarProlog(int row, int col, int last_row, int last_col, const xb::Value& color);
void DdarEpilog();

// Drop-down lists over the current table: the records whose key in an order
// begins with a prefix.
// DDSKIP: moves up to |n| records staying within the prefix; answers the
// signed number moved.
long DdSkip(long n, const xb::Value& key_block, const std::string& prefix);
// DDDBDISPLAY: seeks prefix + the variable in `order`; a value not found
// takes the key of the prefix's first record in `prefix_order` (blanks and
// the table at its end when there is none). Answers "[" shown "]v".
std::string DddbDisplay(const xb::Value& var, const xb::Value& key_field, const xb::Value& shown,
                        const xb::Value& order, const xb::Value& prefix_order, const std::string& prefix);
// DDDBEDIT: up to 9 records of the prefix in a window below (or above) the
// field; Enter stores the record's key field through var, Esc leaves.
void DddbEdit(xb::con::Get& g, const xb::Value& var, const xb::Value& key_field, const xb::Value& shown,
              const xb::Value& order, const xb::Value& prefix_order, const std::string& prefix);

// Combo box pieces. CBDBSEEK: the code sought in `order`, or without one
// looked for from the top by its trimmed key. CBARSEEK: the first row whose
// column col begins with key (0 when none). CBDBAPPLYKEY: a key applied to
// the code part of a combo buffer (code "»" description); the rest stays.
bool CbDbSeek(const std::string& key, const xb::Value& order, const xb::Value& key_block);
int CbArSeek(const std::string& key, const xb::Value& rows, int col);
void CbApplyKey(xb::con::Get& g, int key);

}  // namespace qor
