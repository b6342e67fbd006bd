// The READ engine: one loop, ReadModal(), reads every form of the system
// (a list of input fields) and takes the place of the runtime's READ
// functions under their names (READMODAL, GETREADER, GETAPPLYKEY, ...).
//
// A READ keeps module state (the active field, the navigation memory of
// Settle(), the kill flag, the list of fields); a READ nested inside a WHEN,
// VALID or SETKEY block or a dialog saves the outer state and gives it back
// when it ends. Every WHEN, VALID and SETKEY block runs with the updated
// flag saved before and restored after.
//
// WHEN and VALID blocks are called with (field, lValidAll): true when the
// call is the check of every field before the form is left.
#pragma once

#include <string>

#include "console/get.h"
#include "xbase/value.h"

namespace qor {

// Reads a form. fields: an array of field objects. The offsets are added to
// each field's row and column for the READ (a form inside a dialog window).
// mouse: a block called with (row, col, 0) for a primary click elsewhere.
// valid_all: check every WHEN and VALID before the form is left.
// Returns the updated flag.
bool ReadModal(const xb::Value& fields, int row_offset = 0, int col_offset = 0,
               const xb::Value& mouse = {}, bool valid_all = false);

// Reads one plain field until its exit state is not 0.
void GetReader(xb::con::Get& g, const xb::Value& mouse = {}, bool valid_all = false);
// Applies one key or mouse event to a field.
void GetApplyKey(xb::con::Get& g, int key, const xb::Value& mouse = {});
// The WHEN: true when the field may be entered (exit state 0, 8 or 7).
bool GetPreValidate(xb::con::Get& g);
// Assigns a changed value and runs the VALID: true when the field may be left.
bool GetPostValidate(xb::con::Get& g);
// Runs a SETKEY block for the field.
void GetDoSetKey(const xb::Value& block, xb::con::Get& g);
// The next field position after field pos left (0: leave the READ).
int Settle(int pos);

// The active field (NIL outside a READ).
xb::Value GetActive();
// How many READs are open in the running context (register window).
int ReadDepth();
bool Updated();
// Requests the field at pos as the next one.
void SetNextPos(int pos);
// Sets the kill flag (the reader leaves with exit state 7).
void KillRead();
// The field at pos of the current READ, nullptr when none.
xb::con::Get* FieldAt(int pos);
// Number of fields in the current READ.
int FieldCount();

// Runs a WHEN, VALID or action block with the updated flag kept.
xb::Value RunGuarded(const xb::Value& block, xb::con::Get& g, const xb::Value& flag);

// Whether the mouse is on the field (its row, columns col .. col + width);
// false when other is given and stands at the same place.
bool MouseInBtn(xb::con::Get& g, xb::con::Get* other = nullptr);
// Position of the first field of the READ under the mouse, other than the
// one at g's place; 0 when none.
int MouseInOtherBtn(xb::con::Get& g);

// Registers the key help variables (KLAWISZEGETA, ...) through HLPPUT;
// the first READ of the program does it once.
void RegisterKeyHelpTexts();

// The clipboard's printable characters into the keyboard buffer (paste).
void PasteClipboard();

// Whether the Ctrl key was held at the last event.
bool CtrlKeyHeld();
// CHKSETKEY: the SETKEY block of key; for Ctrl+C and Ctrl+V (the codes of
// PgDn and Ins) only while Ctrl is held. *ctrl tells whether it is.
xb::Value ChkSetKey(int key, bool* ctrl);

}  // namespace qor
