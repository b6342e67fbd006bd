// Who is working: the SessionUser record of the logged-in user and the
// current SystemNumber, the rights queries over them, the password check
// value, and the login against the users table UZ (UZYTK.DBF, work area 3).
//
// The SessionUser is a ten-element array, also stored by the launcher in
// the registry, so its element order and types are fixed:
//   1 number " 0".."99" (text), 2 identifier (trimmed), 3 surname (trimmed),
//   4 PasswordHash (number), 5 RightsString, 6 home directory (40 characters),
//   7 a number nobody reads, 8 record number in UZ, 9 PrintRightsString,
//   10 active flag.
// H_SETGET hands out the array itself: a caller may change it in place.
//
// RightsString: character n is the RightsLevel (0 best .. 6 none) of system
// n; a position past the end or without a digit reads as 6.
// PrintRightsString: character n is "1" when printing in system n is
// allowed, character n + 13 when printing its documents is.
//
// Every function is also registered by its own name (H_SETGET, USER_RIGHT,
// H_CHKSUM, H_CHECK ...).
#pragma once

#include <string>
#include <string_view>

#include "xbase/value.h"

namespace xb {
class WorkArea;
}

namespace qor {

// Elements of the SessionUser (1-based, as callers index it).
enum SessionUserElement : int {
  kUserNumber = 1,
  kUserIdent = 2,
  kUserSurname = 3,
  kUserHash = 4,
  kUserRights = 5,
  kUserHome = 6,
  kUserSpare = 7,
  kUserRecord = 8,
  kUserPrintRights = 9,
  kUserActive = 10,
  kSessionUserSize = 10,
};

// The work area and alias of the users table.
inline constexpr int kUsersArea = 3;
inline constexpr std::string_view kUsersAlias = "UZ";

// The administrator module's SystemNumber.
inline constexpr int kAdminSystem = 9;

// --- The session record --------------------------------------------------------

// The record held from program start until a login: user " 0" without any right.
xb::Value DefaultSessionUser();
// H_SETGET: the record itself; an array given becomes the record.
xb::Value SessionUser();
void SetSessionUser(const xb::Value& user);
// Element n of a record shaped as the SessionUser; NIL when it has none.
xb::Value UserElement(const xb::Value& user, int n);
// USER_SYSTEM.
int CurrentSystem();
void SetCurrentSystem(int system);
// USER_STR / USER_USER, USER_IDENT, USER_NAME.
std::string UserStr();
std::string UserIdent();
std::string UserName();

// SYSNAME: the name of a system ("" when unknown).
std::string SysName(int system);

// --- Rights ----------------------------------------------------------------------

// The level for a system in a record shaped as the SessionUser (6 for
// anything but a known digit).
int LevelIn(const xb::Value& user, const xb::Value& system);
// H_MODLEVEL: LevelIn for the session user.
int ModLevel(const xb::Value& system);
// USER_LEVEL: the level for the current system.
int UserLevel();
// USER_RIGHT(n): the level for the current system is below 6 and not above n.
bool UserRight(int level);
// H_WYDLEVEL: character n of the PrintRightsString is "1".
bool WydLevel(int position);

// --- Passwords ---------------------------------------------------------------------

// The PasswordHash: the password padded with blanks (or cut) to
// kPasswordHashLength characters; the sum over i of (code - kPasswordHashOffset)
// * i; times (the user number + 1). Every program of the suite that reads
// UZYTK.DBF computes it with these two values, so they never change: the
// length covers the longest password any password box accepts (20), and the
// offset keeps every term positive for the characters a box accepts (from the
// blank, 32, up).
inline constexpr int kPasswordHashLength = 20;
inline constexpr int kPasswordHashOffset = 31;
// H_CHKSUM: 0 for a password that is not text (Esc in the box).
double PasswordHash(const xb::Value& password, const xb::Value& number);
// Whether a stored check value is that of the empty password for the number.
bool NoPassword(double stored, const xb::Value& number);

// The screen colour back to the default, the screen cleared, the cursor at 0, 0.
void ResetScreen();

// --- The users table -----------------------------------------------------------------

// UZ's work area; nullptr when the table is not open.
xb::WorkArea* UsersTable();
// OPENUSER: UZ is open (opened with VEXAOPEN(3) when not); the selected area is kept.
bool OpenUser();
// The SessionUser of the current row of UZ, element 7 as given.
xb::Value UserOfRow(int spare);

// --- The login -------------------------------------------------------------------------

// H_LOCATE: the user of that identifier (trimmed, case kept) in UZ's current
// order, the row left current; NIL when none.
xb::Value HLocate(const xb::Value& ident);
// H_CHECK: the login dialog; true when a user is logged in. With skip_rights
// false the user needs USER_RIGHT(5) in the current system. A successful
// login holds the LoggedInLock on the user's row (the previous one is given
// up only after the new one is held) and writes UZ->NRMOD and LAST_ID.CFG.
// Five failed attempts end the program.
bool HCheck(bool skip_rights, const xb::Value& system, const xb::Value& preset_ident,
            const xb::Value& preset_password);
// HADMI: false when user " 0" exists without a password (and becomes the
// session user), true otherwise.
bool HAdmi();

// --- Rights queries of the screen lock and the look-ups ------------------------------------

// HASLO0: the screen lock, left only with the session user's password.
bool HasloZero();
// AKTUZ: the logged-in users as {number, identifier, surname}; shown unless quiet.
xb::Value AktUz(bool quiet);

}  // namespace qor
