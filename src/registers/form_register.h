// The form register: the second register engine. A browse-and-edit screen
// over one table (the positions part P), optionally paired with a
// header table (the part N) to which P is scoped, in which every step is an
// event with three replaceable code blocks {pre, main, post} instead of
// callbacks found by name. Each part is a list of records (rows per record
// > 0) or a form of one record (0 rows). F2 switches the active part.
//
// An owner replaces event blocks with BLCHANGE and calls NFORM; the blocks
// are put back to the defaults (CLEARBLOCK) when the run ends. The state of
// the running register belongs to the thread (the multi-window mode runs one
// per thread); the default item labels are one table for the program.
// Every function is also registered by its own name (NFORM, BLCHANGE,
// F_FRMNEXT, EWCHOICE, ...), and the register groups reach the engine by
// name (GETPAREA, GETPOSITION, F_SETT, F_TOEWID, ...).
#pragma once

#include <string>
#include <vector>

#include "xbase/functions.h"
#include "xbase/value.h"

namespace qor {

// The events of the register (RegisterEventTable); 3 is not used.
enum FormEvent : int {
  kEvOpen = 1, kEvAssign = 2, kEvLoad = 4, kEvCurrent = 5, kEvDraw = 6, kEvDisp = 7, kEvSupDisp = 8,
  kEvGet = 9, kEvNext = 10, kEvPrevious = 11, kEvAppend = 12, kEvUpdate = 13, kEvReplace = 14,
  kEvDelete = 15, kEvHome = 16, kEvEnd = 17, kEvImage = 18, kEvClose = 19, kEvNRedisp = 20,
  kEvSwitch = 21, kEvUp = 22, kEvDown = 23, kEvToggle = 24, kEvRedisp = 25, kEvPrint = 26,
  kEvFind = 27, kEvMiscell = 28, kEvGroup = 29, kEvFilter = 30, kEvOrder = 31, kEvGetTrace = 32,
  kEvSetTrace = 33
};

// Elements of a RegisterField.
enum FieldElement : int {
  kFldValue = 1, kFldDisplay = 2, kFldReplace = 3, kFldLabel = 4, kFldPicture = 5, kFldRow = 6,
  kFldColumn = 7, kFldName = 8, kFldValid = 9, kFldWhen = 10, kFldSize = 10
};

// MenuCode values above the ten items.
enum MenuCode : int {
  kMcUp = 11, kMcDown = 12, kMcHome = 13, kMcEnd = 14, kMcPgDn = 17, kMcPgUp = 18, kMcSwitch = 19,
  kMcMouseUp = 20, kMcMouseDown = 21, kMcOtherRegister = 23, kMcKeyRan = 99
};

// NFORM with its 24 positional arguments.
void NForm(xb::Args& args);
// BLCHANGE(code, pre, main, post) or BLCHANGE(code, {pre, main, post}).
xb::Value BlChange(xb::Args& args);
void ClearBlock();

// The default item labels ("Szukaj" ... "Zakończ") in code page 852.
const std::vector<std::string>& FormLabels();

// The menu bar (register_menu.cpp).
int EwChoice(int row, int col, const xb::Value& gap, xb::Value& labels, xb::Value* last, const xb::Value& def,
             const xb::Value& help_ids);
bool MenuChanged() noexcept;
void SetMenuChanged(bool changed) noexcept;
int MouseMoveCount() noexcept;
void SetMouseMoveCount(int n) noexcept;
const xb::Value& HelpIds();

// The filter condition typed into the filter dialog: a small expression
// language of its own (fields of the table, literals, operators and a few
// functions), never compiled as code. On a parse error *error says why and
// the result is NIL.
xb::Value CompileFilter(const std::string& text, std::string* error);

// CALLPRINT(blocks, toFile): the sum of the blocks' values; -1 when the
// temporary print file cannot be prepared.
double CallPrint(const xb::Value& blocks, bool to_file);

}  // namespace qor
