// The launcher session and the registry records of the suite.
//
// A module started by the suite's launcher receives on its standard input a
// greeting of 27 bytes, "WIN_VEXA_IF" and the launcher's InstanceFlag
// (yyyymmddHH:MM:SS). The flag names the session key
// HKLM\SOFTWARE\ZIREZER\SHELL<flag>\ under which the launcher and its
// children keep their records: the launcher's user, and one login record a
// logged-in module. A module started directly has the empty flag and keeps
// its records under ...\SHELL\.
//
// A launcher's window "exists" (IS_SHELL) only while a launcher process of
// ours holds its session: this process, when it is the launcher, or the
// launcher named by the greeting this process received.
//
// Every function of this family is registered by its own name (REGADDUSER,
// ISUSERLOGGED, CHKREGRESULT, WIN_REGDELETEKEY ...).
#pragma once

#include <string>
#include <string_view>

#include "xbase/value.h"

namespace qor {

// --- The session -------------------------------------------------------------

inline constexpr std::string_view kGreetingMark = "WIN_VEXA_IF";
inline constexpr size_t kGreetingSize = 27;  // the mark and a 16-character flag
inline constexpr std::string_view kZirezerKey = "HKLM\\SOFTWARE\\ZIREZER\\";

const std::string& InstanceFlag();
// SETINSTANCEFLAG: sets the flag; NIL makes a new one from the clock.
void SetInstanceFlag(const xb::Value& flag);
// KEYZIREZER(): HKLM\SOFTWARE\ZIREZER\SHELL + flag + "\"; SessionKey() the
// same key without its final "\", as the registry calls name it.
std::string KeyZirezer();
std::string SessionKey();
// READMSGFROMPRNT(): reads the greeting from the standard input (a terminal
// is never read; a pipe is waited for a few seconds at most); the flag is
// taken when exactly 27 bytes beginning with the mark came. Answers the file
// error code (0 when the read went through, whatever it held).
int ReadMsgFromPrnt();
// Whether this run received a launcher greeting.
bool GreetingReceived();
// IAMSHELL(): this process is the launcher.
bool IamShell();
// IS_SHELL(): the launcher's session is alive (see above).
bool IsShell();
// SETSHELL(): this process becomes the launcher of a new session; the
// write's result. CLEARSHELL(): ends it and removes its session key.
bool SetShell();
void ClearShell();

// The start and login times, HH:MM:SS.
const std::string& RunTime();
const std::string& LoggedTime();
void SetRunTime();
void SetLoggedTime();

// --- The launcher's children -------------------------------------------------

// A program item of the menu script (see menu_script.cpp) started as the
// launcher's child with the greeting, as SETPROGRAM starts it, and given the
// terminal until it ends or is stopped: the launcher hands its screen over
// before the child starts, waits, then takes the terminal back and draws its
// screen whole. One copy an item: a child of the item that was stopped is
// continued with the terminal instead; one running otherwise is said to be.
// SETPROGRAM's messages and answer (0 started, 1 already running, 2 not
// started).
int RunProgramItem(const xb::Value& item);

// --- The registry functions of the system -------------------------------------

// CHKREGRESULT: when ok is false, the registry error message naming the key
// whose rights are to be corrected. Answers ok.
bool ChkRegResult(bool ok);

// The session records.
bool RegAddUser(std::string_view value_text);
std::string RegReadUser();
bool RegAddLoggedUser(std::string_view ident, const xb::Value& system);
bool RegClearLoggedUser(const xb::Value& ident, const xb::Value& system);
bool IsUserLogged(std::string_view ident);

// A text value under HKLM\SOFTWARE\ZIREZER\<key>\<name> ("" for the
// default value): written with the registry error message on failure, read
// as "" when absent.
bool RegAddText(std::string_view key, std::string_view name, std::string_view text);
std::string RegReadText(std::string_view key, std::string_view name);

}  // namespace qor
