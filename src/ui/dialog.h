// The dialog window: every message, question, choice list and small form
// is one call, MYALERT, shown in a modal child window of the console laid
// over the current window. Closing it shows exactly what lay below.
//
// MYALERT's mode follows the types of its arguments (see MyAlert below).
// Also here: the child window itself (DLGALERTPROLOG / DLGALERTEPILOG),
// the layout routine MYALERTBOX that other pickers reuse, the save and
// restore of the screen state around a dialog (PROLOG / EPILOG), the
// multi-choice texts (ChoiceList: CHOOSER, CHOOSED, MYALCHSED, TOCHAR) and
// the dialog help stack. Every function is registered by its own name.
//
// A dialog nests: a callback of one dialog may open another; the window
// stack, the help stack and the list state (private variables of the
// dialog's caller chain) keep each level apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/functions.h"
#include "xbase/value.h"

namespace qor {

// The title of every dialog window.
const std::string& DialogTitle();  // "Win Vexa"
// The cargo value of a dialog's terminal ("ID_W_DLG").
const std::string& DialogCargo();
// The cargo of the selected window: DialogCargo() inside a dialog, "" elsewhere.
std::string CurrentCargo();

// --- AlertItem -----------------------------------------------------------

// The text an AlertItem shows (empty: not shown) and its enabled flag when
// it carries one.
struct AlertItemView {
  std::string text;
  bool has_flag = false;
  bool enabled = true;
};
AlertItemView ViewAlertItem(const xb::Value& item);

// PREPTXTARRAY in C++: the shown items of `items`.
struct ShownItems {
  std::vector<std::string> texts;
  std::vector<int> positions;   // 1-based positions in the items array
  std::vector<bool> flags;      // of every item that carries one (PREPTXTARRAY's aFlags)
  std::vector<bool> enabled;    // of each shown item (true when it carries no flag)
  int width = 0;
  bool all_flagged = false;     // every shown item carries a flag
};
ShownItems PrepareItems(const xb::Value& items, bool trim = true);

// --- ChoiceList ----------------------------------------------------------

// The all-marker that begins a list meaning "all values": 0x01 0xF6 0x02.
const std::string& AllMarker();
// TOCHAR: a text trimmed, a number in its shortest decimal form, a date as
// YYYYMMDD, anything else "".
std::string ToChar(const xb::Value& v);
// PURECHOOSED: the token test alone (NIL for a NIL value).
xb::Value PureChoosed(const xb::Value& list, const xb::Value& value);
// CHOOSED / MYALCHSED: false for NIL; true for a list of all; else the token test.
bool Choosed(const xb::Value& list, const xb::Value& value);

// --- The window and the screen state -------------------------------------

// DLGALERTPROLOG: opens a dialog window of last_row + 1 rows and last_col + 1
// columns at (row, col) of the current window (negative: centred), pushes it
// and sets its colour (colour, else C_K when a text). Returns the window handle.
int DlgAlertProlog(int row, int col, int last_row, int last_col, const xb::Value& colour,
                   bool title = true, std::string_view title_text = {}, bool resizable = false,
                   bool modal = true);
// DLGALERTEPILOG: closes the top dialog window and restores the colour
// saved with it; LASTKEY() still answers the key that ended the dialog.
void DlgAlertEpilog();
// How many dialog windows are open.
int DialogDepth();

// PROLOG / EPILOG: the seven-element state record.
xb::Value Prolog();
void Epilog(const xb::Value& state);

// MYALERTBOX's request and its answer: the item area in the window's cells.
struct AlertBoxRequest {
  std::string text;        // ";" starts a new line
  bool list = false;
  int item_rows = 0;
  int item_width = 0;
  xb::Value header;        // a text drawn above the item area
  bool trim = true;
  int align = 0;           // 0 centred, 1 right, 2 left
  bool full_height = false;
  bool title = true;
  int row = -1;            // window position; negative centres
  int col = -1;
};
struct AlertArea {
  int top = 0, left = 0, bottom = 0, right = 0;
};
// Lays the dialog out, opens its window (DlgAlertProlog in C_K), draws the
// message and the header, and answers the item area.
AlertArea MyAlertBox(const AlertBoxRequest& req);

// --- The dialog ----------------------------------------------------------

// MYALERT with its arguments by position (cText, xItems, cHeader, xDefault,
// xChoice, xHelp, nRow, nCol, lKeep, lTrim, nAlign, lTitle); xChoice may be
// passed by reference (multi-choice lists store the new list there).
//   xItems a number       timed message, answers 0
//   xItems NIL            the button "Naciśnij ENTER lub ESC": 1, Esc 0
//   xItems {object, ...}  a form read by READMODAL: 1, Esc 0
//   xChoice a text        multi-choice list: 0 on Esc, else the row chosen
//   xChoice a number      list: the position in xItems chosen, 0 on Esc
//   otherwise             button row: the position in xItems chosen, 0 on Esc
xb::Value MyAlert(xb::Args& args);
// The message form: the text with one button; 1 on Enter, 0 on Esc.
int MyAlert(std::string_view text);
// A note (code page 852) the next dialog shows on the bottom line it
// clears, once: a result the caller's own screen restore would wipe (the
// file a printout was written to, seen back in the destination menu).
void NoteForNextDialog(std::string note);

// A button row; answers the position in buttons (1-based), 0 on Esc.
int MyAlertButtons(std::string_view text, const std::vector<std::string>& buttons, int def = 1);
// A list; answers the position chosen, 0 on Esc.
int MyAlertList(std::string_view text, const std::vector<std::string>& items, int current = 1,
                std::string_view header = {});
// A multi-choice list over ChoiceItems {label, value}; *list is read and,
// unless Esc was pressed, replaced by the new ChoiceList. all_label: the
// label of the added "all" row ("" for none).
int MyAlertChoose(std::string_view text, const xb::Value& choice_items, std::string* list,
                  std::string_view all_label = {});

// CHOOSER: the multi-choice list with an "all" row when all is true;
// answers the new list, or current unchanged after Esc.
std::string Chooser(const std::string& current, const xb::Value& choice_items, std::string_view text, bool all);

}  // namespace qor
