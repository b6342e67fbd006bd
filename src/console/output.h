// Output that follows the runtime's device settings: DEVPOS/DEVOUT and
// @ ... SAY go to the printer when SET DEVICE TO PRINTER is in force, else
// to the screen; QOUT/QQOUT go to the screen while SET CONSOLE is on and to
// the printer while SET PRINTER is on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace xb::con {

// The text a value is shown as by QOUT and DEVOUT: texts as they are,
// numbers as STR() gives them, dates as DTOC(), logicals ".T."/".F.", NIL "NIL".
std::string DisplayText(const Value& v);

// DEVPOS/DEVOUT. colour: a colour string for this output only ("" keeps the current one).
void DevPos(int row, int col);
void DevOut(const Value& v, std::string_view colour = {});
// @ row, col SAY value [PICTURE picture] [COLOR colour]: the picture goes
// through TRANSFORM().
void Say(int row, int col, const Value& v, std::string_view picture = {}, std::string_view colour = {});
// QOUT: a new line, then the values separated by blanks; QQOUT: the values
// only. On the screen they write as a console does: on to the next line at
// the right edge, scrolling at the bottom, with CR, LF, BS and BEL acted on.
void QOut(const std::vector<Value>& values);
void QQOut(const std::vector<Value>& values);
// @ r1,c1 CLEAR TO r2,c2 (blanks in the standard colour, cursor at r1,c1);
// @ r1,c1 CLEAR clears to the window's bottom-right.
void ClearTo(int top, int left, int bottom, int right);
// @ r1,c1, r2,c2 BOX frame [COLOR c]
void BoxAt(int top, int left, int bottom, int right, std::string_view frame, std::string_view colour = {});
// CLS / CLEAR SCREEN.
void ClearScreen();

}  // namespace xb::con
