// Small screen services used everywhere: saved rectangles of the screen,
// the main frame and header rows, messages on the bottom line, centred
// progress boxes, a vertical scroll bar, the error signal (bell and pause),
// saved key bindings and the checks of file names typed into fields.
//
// Colours come from the colour roles, public variables that start-up
// creates (C_S, C_K, C_I, C_I1 ...); each use names the colour it falls
// back on when its role is not a text. Every function here is also
// registered by its own name (SSCREEN, KOMENT, ODOMETER1 ...). Texts are
// code page 852 bytes.
#pragma once

#include <string>
#include <string_view>

#include "xbase/value.h"

namespace qor {

// --- Colour roles and public settings ------------------------------------

// The text of public variable `role` when it is a text, else `fallback`.
std::string RoleColour(std::string_view role, std::string_view fallback);
// Whether the variable `role` is visible and a text.
bool RoleIsText(std::string_view role);
// The attribute of a colour role (its first pair), `fallback` when it is not a text.
unsigned char RoleAttr(std::string_view role, std::string_view fallback);
// A visible numeric variable, or `fallback`.
double NumberVar(std::string_view name, double fallback);

// --- Screen regions ------------------------------------------------------

// SSCREEN: {top, left, bottom, right, saved cells}. A negative bottom or
// right stands for MAXROW() / MAXCOL().
xb::Value SScreen(int top = 0, int left = 0, int bottom = -1, int right = -1);
// RSCREEN: puts a region back; false (and nothing done) for anything else.
bool RScreen(const xb::Value& region);

// --- Header, frame and the bottom line -----------------------------------

int NCenter(std::string_view text);
// The header text: the company text S, or the free memory ("...k") when MEMMEMO is true.
std::string HeaderText();
void DispMemo();
void Rama(const xb::Value& title, const xb::Value& suffix);
void Rama1(const xb::Value& title);

// KOMENT: the bottom-line message. wait: a number waits that many seconds
// for a key (0 without limit) and clears the row, anything else leaves the
// message standing. row/col < 0: the bottom row, centred. Returns the
// output device setting as it was.
xb::Value Koment(const xb::Value& text, const xb::Value& wait = xb::Value(), bool bell = false,
                 int row = -1, int col = -1);
// CMT: the text centred on the bottom row; a non-text clears the row. The cursor stays.
void Cmt(const xb::Value& text);
// CZEKAJ: the message with "Naciśnij dowolny klawisz..." and a wait for a key.
void Czekaj(const xb::Value& text, bool bell = false);
// UWAGA: with bell, a warning and a pause; without, a yes/no question whose
// answer ("T" or "N") is returned (and left in *answer when given).
std::string Uwaga(const xb::Value& text, bool bell = true, xb::Value* answer = nullptr);
// KOMUWAGA: a framed warning band ending at `row` (< 0: the bottom row),
// waiting `wait` seconds (0: until a key).
void KomUwaga(int row, const xb::Value& text, double wait);

// --- Progress ------------------------------------------------------------

void Odometer0(const xb::Value& text);
void Odometer1(const xb::Value& title, const xb::Value& text, double total, double done,
               const xb::Value& spinner);
void Odometer2(const xb::Value& title, const xb::Value& text1, double total1, double done1,
               const xb::Value& text2, double total2, double done2, const xb::Value& spinner);
void OdometerYY(int row, double total, double done, const xb::Value& text);
// DISPBAR: a bar of `width` cells at the cursor with the percentage over it.
void DispBar(double total, double done, int width);
// WIATRAK: the next of "|", "/", "-", "\" (the first call gives "|").
std::string Wiatrak();
// SMIGLO: draws the next of "\", "|", "/", "─" at (row, col).
void Smiglo(int row, int col);
// Restarts both spinners (tests).
void ResetSpinners();
void VScrollBar(int top, int col, int bottom, double total, double current, double first_row = 0);

// --- The error signal and key bindings -----------------------------------

void Bell();
void Przerwa();
void Blad();
// SAVESETKEY: binds every key of keys (an array of codes) to block and
// returns the saved bindings {{code, previous block}, ...}.
xb::Value SaveSetKey(const xb::Value& keys, const xb::Value& block);
void RestSetKey(const xb::Value& saved);

// --- File names ----------------------------------------------------------

// Codes of NEWVALIDFILE.
enum FileCheck : int { kFileOk = 0, kFileEmpty = 1, kFileWildcard = 2, kFileCannotCreate = 3,
                       kFileMissing = 4 };
// The check of a file name: adds ext when the name has none and pads the
// result to `width` (kept as it was when width is 0) into *name. Mode 0
// checks the name alone; 1 checks the file can be created (and removes it
// again); 2 requires it to exist; 3 creates it and keeps it.
int CheckFileName(std::string* name, std::string_view ext, bool required, int mode, size_t width);
// CHKGENFNAME: the characters that cannot stand in a file name made `repl`'s first.
std::string ChkGenFName(const xb::Value& name, const xb::Value& repl = xb::Value());

}  // namespace qor
