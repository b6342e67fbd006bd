// The form register's default operations: the mains of its events, the
// moves within a scope, the page drawing, the highlight and scroll marks.
// Each works on the calling thread's register state and the current work
// area, and each is registered by its own name (F_SKIP, F_DPHOME, ...).
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// F_FRMINIT: a field's label and row made defined and its value read from
// its table field.
void FrmInit(const xb::Value& field);
// F_SCOPEHOME: the scope's first record; false at end of file.
bool FScopeHome(const xb::Value& scope);
// F_SKIP(n, scope): moves n records within the scope; the signed number moved.
long FSkip(long n, const xb::Value& scope);
bool FLUp(bool scroll);
bool FLDown(bool scroll);
// F_SKEND: the last record of the scope current; the new current line.
int FSkEnd(int line, int lines);
long FSkoki(long step);
void FGoEnd();

// Drawing.
void FCzpol();
void FScroll(int direction);
void FSprGora();
void FSprDol();
void FStrzG(bool restore);
void FStrzD(bool restore);
void FrmZapl();
void FrmZgas();
void FSaveMarks();
void FrmAllDisp(xb::Value* f);
int GetGetPos();

// The loop's commands.
void FDpHome();
void FDpEnd();
void FDpDn();
void FDpUp();
void FrmNUp(int n);
void FrmNDown(int n);
void FUstWsp(const xb::Value& rect);
void FSett();
void FUnsett();
bool FDodajRek();
void FrmFSpec();

namespace fr {
// The default main block of an event.
xb::Value DefaultMain(int code);
// The current index key begins with prefix (the key of no order is "").
bool KeyHasPrefix(const std::string& prefix);
bool RanBefore();
void MarkRan();
// The break-off of F_EXIT: leaves NFORM's guarded sequence.
[[noreturn]] void BreakOff();
}  // namespace fr

}  // namespace qor
