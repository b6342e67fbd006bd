// The start-up library's small utilities: file and directory helpers, month
// names, record and code helpers, small screen boxes, the state dump for
// support, the call of an external program and the console library of the
// suite's Windows programs (which never loads here).
//
// Every function is also registered by its own name (DIREXIST, FCOPY,
// F_ZEWN ...). Functions of other subsystems (TCFGNS and its siblings,
// SETDRVRPAR, USER_STR, USER_NAME, USER_LEVEL, VEXAOPEN, MYALERT) are
// reached by name and count as answering nothing when not registered.
// Texts are code page 852 bytes; paths are stored (Windows) paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace qor {

// --- Files and directories -----------------------------------------------

// DIREXIST: the directory exists (NIL: false).
bool DirExist(const xb::Value& dir);
// DIREMPTY: the directory exists and holds no entry at all, hidden ones
// included (NIL, "" or a missing directory: false).
bool DirEmpty(const xb::Value& dir);
// KILLFILE: erases the file; true when it does not exist afterwards.
bool KillFile(std::string_view file);
// MWORKAREA: the first area 1..250 that holds no table; 0 when all are in use.
int MWorkArea();
// QORFRENAME: true on success.
bool QorFRename(std::string_view from, std::string_view to);
// CLEARDIR: erases every file the plain listing of dir (ending in "\")
// shows; true when every erase succeeded. An empty dir erases nothing and
// answers false (it would name the working directory).
bool ClearDir(const xb::Value& dir);
// FCOPY: copies source to target when source exists and target does not.
// The copy is written under a temporary name and put in place only whole,
// so a failed copy leaves no target behind; it and its name are on the disk
// before true is returned (where only the name could not be put there, the
// copy stands but the answer is false). On failure *message gets the reason
// and false is returned.
bool FCopy(std::string_view source, std::string_view target, std::string* message);
// PATHNOTSLASH: trimmed, without one trailing "\".
std::string PathNotSlash(std::string_view path);
// PATHTODIR: the components from the last to the first ("C:\A\B\" -> B, A, C:).
std::vector<std::string> PathToDir(std::string_view path);
// ECTRACTPATH: the position (1-based) where the last word begins; 0 for none.
int ExtractPathPos(std::string_view path);

// --- Records and codes ----------------------------------------------------

// QSDELETE: blanks the current record's fields and marks it deleted.
void QsDelete();
// IDENTCLASS: the department code of data group n from table 24 ("" when
// not found or the table cannot be opened). The selected area is kept.
std::string IdentClass(const xb::Value& n);
// USERTOCHAR: the session user's number right-aligned in two characters.
std::string UserToChar();
// MSCARRAY: {name, "01"} .. {name, "12"}.
xb::Value MscArray();
// MIESIAC: the month's name in capitals for 1..12 or a text holding one; "".
std::string Miesiac(const xb::Value& month);
// EVEN: n is an even whole number.
bool Even(const xb::Value& n);

// --- Screen ----------------------------------------------------------------

// ARCPROGRES: a box in C_I with the lines centred in width.
void ArcProgres(const xb::Value& lines, int col, int row, int width);
// The information box at the bottom right (UZYT): company, module, user, level.
void UserInfoBox();
// INVER: text at a position through the output switch in C_I.
void Inver(int row, int col, std::string_view text);
// KOMWYB: the hint on the bottom line.
void KomWyb();

// --- Support and external programs -----------------------------------------

// FGDZIE: the state dump to file ("Gdzie.TXT" when empty); false when the
// file cannot be created.
bool FGdzie(std::string_view file = {});
// The lines of the state dump (without line ends).
std::vector<std::string> StateDumpLines();
// F_ZEWN: runs program (".exe" added to a name without a point) with the one
// argument, without a shell, waits for it and answers the first 50
// characters of the answer file named by the argument (".txt" added to a
// name without a point), trimmed. "" when the program cannot be started or
// the answer file cannot be read.
std::string FZewn(std::string_view program, std::string_view argument);
// DOUSB: closes the print file and moves a non-empty "usb.prn" into "usb\"
// as "usb\NNNusb.prn" (the directory is created when missing). The stored
// name it was moved to, or "" when nothing was moved.
std::string DoUsb();
// Resets the run's counter of DOUSB (tests).
void ResetUsbCounter();
// PALTD: remembers a user name; no debugger is linked.
void Paltd(const xb::Value& user);
const std::string& PaltdUser();

// --- The console library -----------------------------------------------------

// LOADDLLUTILS: the library is a Windows one; nothing loads it here.
bool LoadDllUtils();
void FreeDllUtils();
bool DllUtilsLoaded();
// SECDLLCALL when the library is not loaded: shows the message, NIL.
xb::Value SecDllCall(xb::Args& args);
// SETCONSATTR: 25 rows by 80 columns, full screen off.
void SetConsAttr();

}  // namespace qor
