// The environment start-up of a module: SAMBA hands over to DASTA, which on
// its first call sets the runtime settings and hot keys, creates the public
// session variables with their defaults, reads the extra parameters
// (DODPAR.MEM), the colour scheme (COLOR.CFG), opens the module's help table
// and calls its start hook (INITMODULE), draws the title frame (RAMA0), sets
// the default print destination and binds the function-key macros. Every
// later call only redraws the title frame.
//
// Also here: the extra parameters file and its two dialogs (SETUPN,
// SETMOUSEPAR), and the start-up library's printer shortcuts. Functions of
// other subsystems (TCFGNS and its siblings, ALWORKINIT, QORFILE, QORFOPEN,
// H_SETGET, SETUSERH, CZYT_PAR_DRUK, GETDEFPRINTERNAME, USTAW_SETPRN,
// QUITPROGRAM, HASLO0, USTMEMO, FPRNVIEWPRN, SETDRVRPAR, MW_LINIA) are
// reached by name; a start step whose function is not there is left out.
// Every function is registered by its own name.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// The 10-character maker's label that ends the title row (NF()).
const std::string& MakerLabel();

// SAMBA / DASTA with the flags ("I", "P", "H"; case ignored, a non-text is "").
void Dasta(const xb::Value& flags);
// The shared library's older SAMBA, for programs built on the library
// without the start-up library (the name SAMBA stays the start-up
// library's, so it is reached from C++ only). It starts as DASTA, except
// that it hides the cursor first; binds Ctrl-F10, Ctrl-P, Ctrl-Q (FGDZIE),
// Ctrl-O (AKTUZ) and Alt-S (VEXASENDMAIL), not Shift-F10; opens no help
// table, keeps the alias map and ignores "H"; calls the start hook only when
// its name compiles as a call; writes the header's second row (SUKS(0))
// after the title frame; and after the function-key macros loads the
// bank-standard settings (ABANKINIT) and starts the change register
// (ZMIAINI), each by name.
void LibrarySamba(const xb::Value& flags);
// INITMODULE(short name, flags).
void InitModule(const xb::Value& short_name, const xb::Value& flags);
// RAMA0(text, suffix): rows 0 and 1 of the screen.
void Rama0(const xb::Value& text = {}, const xb::Value& suffix = {});
// NF(): the maker's label, also put into S.
std::string Nf();

// CZYT_DOD_PAR(): reads DODPAR.MEM into the session variables.
void CzytDodPar();
// SETUPN() and SETMOUSEPAR(): the dialogs that save DODPAR.MEM (every DOD*
// variable). The mouse dialog saves the file's other entries again with its
// own, so the other extra parameters stay as they were.
void SetupN();
void SetMousePar();

}  // namespace qor
