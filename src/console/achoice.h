// The runtime's list and prompt menus: ACHOICE (a scrolling list of items in
// a rectangle, with an optional user function told about idle moments, the
// ends of the list and keys it does not handle) and @ ... PROMPT / MENU TO
// (a row of prompts with messages).
//
// Both wait for keys through WaitKey(), so keys bound with SETKEY run their
// blocks while a list or a menu waits.
#pragma once

#include <string>
#include <vector>

#include "xbase/value.h"

namespace xb::con {

// Modes ACHOICE reports to its user function.
enum AChoiceMode : int {
  AC_IDLE = 0,       // no key waiting
  AC_HITTOP = 1,     // a move tried to pass the first item
  AC_HITBOTTOM = 2,  // ... the last item
  AC_EXCEPT = 3,     // a key the list does not handle itself
  AC_NOITEM = 4,     // no item can be chosen
};
// What the user function answers.
enum AChoiceAction : int {
  AC_ABORT = 0,   // leave, answering 0
  AC_SELECT = 1,  // leave, answering the current item
  AC_CONT = 2,    // go on
  AC_GOTO = 3,    // to the next item that begins with the last key, go on
};

// ACHOICE(top, left, bottom, right, items, selectable, user, initial, window_row).
// items: an array of texts; an empty text (or one that is not a text) ends
// the list. selectable: a logical for all, or an array of logicals or of
// expression texts giving one; NIL makes all selectable. user: a function
// name (called by name) or a block, called with (mode, current item,
// window row from 0); NIL for none. initial: the item current first
// (1-based); window_row: its row in the window, < 0 for the default (the
// list shown from its start when the item fits on the first page).
// A click on an item makes it current and a double click chooses it (when the
// event mask lets mouse events through); with a user function both are also
// reported to it as exceptions.
// Answers the chosen item's position, 0 when the list was left otherwise.
int AChoice(int top, int left, int bottom, int right, const Value& items, const Value& selectable,
            const Value& user, int initial, int window_row);

// @ row, col PROMPT text [MESSAGE message]: draws the prompt and keeps it for
// the next MenuTo().
void AtPrompt(int row, int col, std::string prompt, std::string message);
// MENU TO var: block reads (no argument) and assigns (one) the variable.
// Up/Left and Down/Right move (wrapping under SET WRAP), Home/End go to the
// ends, Enter, PgUp and PgDn choose, the first letter of a prompt chooses it,
// Esc gives 0, a click on a prompt chooses it. The message of the current prompt stands on the SET MESSAGE
// row (centred under SET MCENTER). Answers the choice, also stored in the
// variable. The prompts are forgotten afterwards.
int MenuTo(const Value& block);
// How many prompts wait for the next MenuTo().
size_t PendingPrompts();

}  // namespace xb::con
