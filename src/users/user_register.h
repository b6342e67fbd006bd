// The user register (MODIUZ), the rights editors and the user directories:
// helpers their files share.
//
// The register runs on the line register engine, which lives in a folder
// above this one: it is started by name (EWIDENGR) and calls this folder's
// callbacks by name (Ds_UZ, Gt_UZ, ...). The session user's functions are
// called directly (session_user.h), the password box and the systems list by
// name (H_GETBOXED, SYSLIST).
//
// Directories typed by the administrator stay as typed in the table (other
// programs read them): the checks compare them in one normalised form, and
// they reach the disk only through the path mapping.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace qor::uz {

// A text of the system (UTF-8 source) in code page 852.
std::string T(const char* utf8);

// Fields of the current area by name.
xb::Value Field(std::string_view name);
std::string FieldText(std::string_view name);
void PutField(std::string_view name, const xb::Value& v);
// A field of the table open under an alias (NIL when none is open there).
xb::Value AliasField(std::string_view alias, std::string_view field);
// A user number text (" 7", "12") as a number; -1 unless digits after trimming.
int NumberOf(const std::string& nr);

// A GET on row, col editing the buffer (a public variable), with its VALID
// block when one is given; NIL when the GET cannot be made.
xb::Value FormField(int row, int col, const char* buffer, const char* picture, xb::Value valid = {});

// The edit buffers R_... (public variables).
xb::Value& Buffer(std::string_view name);

// The session user's number (" 0" .. "99").
std::string SessionNumber();

// The installation directory: DIRINST when it holds a text, else \ZQ\INSTAL\.
std::string InstallDir();

// A directory in the one form the checks compare: trimmed, upper case, the
// current drive's letter dropped, one "\" at the end ("c:\zq" -> "\ZQ\").
std::string NormalDir(std::string_view dir);

// A message window with the default button.
void Message(const std::string& cp852);
// A question; the position of the button chosen, 0 for Esc.
int Ask(const std::string& cp852, std::initializer_list<const char*> buttons_utf8);

// The last parent directory proposed for a new user (\HOME\ at start).
std::string& LastParentDir();

// The home-directory check of the user form (SPRDIR): works on R_KATALOG,
// the mode in F. A field left with Up is accepted unchecked unless
// always_check (the check made when the form is accepted).
bool SprDir(bool always_check);
// TWORZ_KAT: creates the current UZ row's home directory with that
// sub-directory, then prepares it once more as the check that it is there;
// a failure of either step is reported (naming the Linux path) and answers false.
bool TworzKat(std::string_view name);
// For tests: called between the creation and the check of TWORZ_KAT with
// the sub-directory's Linux path; nullptr for none.
void SetDirectoryCheckHook(std::function<void(const std::string&)> hook);

// The rights editors, started from the register's special functions.
bool FunUpr();
// PZESTAW. Asked for by the administrator (say_why), it tells when there is
// no branch to give; after a command it says nothing then.
bool PZestaw(bool say_why = false);

// The search dialog of the users' registers: a key chosen from a pop-up
// menu, a text read on row 23 under its column, and the first row from the
// top whose field begins with it (case ignored) made current.
struct SearchKey {
  const char* label;
  const char* field;
  int col;
  int width;
};
void SearchRows(const std::vector<SearchKey>& keys);

// Writes through the output switch when there is one, else onto the screen.
void Out(int row, int col, const std::string& text);

// The line register's state seen from its callbacks: the command letter
// (F) and the register's name token (NT).
std::string CommandLetter();
std::string Token();

// The menu of a users' register page (STR_UZ, STR_UZP): label 7 switched
// off and the first label chosen; for an administrator without right 1,
// labels 4 to 6 switched off as well and MW_ODST 6.
void SetRegisterButtons();

}  // namespace qor::uz
