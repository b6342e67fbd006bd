// The line register: a browse-and-edit screen over one open table, a window
// of record lines under a command bar of ten items. The engine knows nothing
// of the table: it calls the register's own functions by name, formed as a
// prefix + the register's name token (Ds_UZ, nagUZ, Gt_UZ ...), and hands its
// whole state to them in private variables (register_vars.h), which they read
// and assign. The lookup table (EWIDTAB) is its read-only variant: a framed
// pick list with an incremental search by the index key.
//
// Every function below works on the innermost register visible from where it
// is called, and each is also registered under its own name (EWIDENGR,
// LHOME, ZAPL_REK, ...). Callbacks the owner does not supply fail at their
// first call through the error system.
#pragma once

#include <cstdint>

#include "xbase/functions.h"
#include "xbase/value.h"

namespace qor {

// EWIDENGR(top, left, bottom, right, area, scope, filter, token, recall,
// commandFunction, rowsPerRecord, helpIds): runs until "Zakończ" or Esc.
void Ewidengr(xb::Args& args);

// --- Set membership ------------------------------------------------------
// ISE_F: the current record belongs to the register's set.
bool IseF();
// ISINSCOPE: the current index key begins with the scope's value (an empty
// scope holds every record) and the record is not deleted.
bool IsInScope(const xb::Value& scope);
// SCOPEHOME: the first record of the scope; false at end of file.
bool ScopeHome(const xb::Value& scope);

// --- Drawing and moving --------------------------------------------------
void LHome();
void LEnd();
void LUp();
void LDown();
void LPgUp();
void LPgDn();
void UstZero();
void Wyscal(int skip, int row, int count);
void Czpol();
void ZaplRek();
void ZgasRek();
void ZmEkr(int n);
void SprGora();
void SprDol();
void StrzG();
void StrzD();
void WyswStr(uint32_t record);
void BStrDel(uint32_t next_record);
void OdtwStr();
long Skend();
long Skoki(long step, long count);

// --- Commands ------------------------------------------------------------
void PfSzukaj();
void PfDopisz();
void PfAktual();
bool PfKasuj();
void PfGrupa();
void PfWydruk();

// CONTROL: calls callback slot 1-10 (AM_P) with a, b, c and the cargo by reference.
xb::Value Control(int slot, const xb::Value& a = {}, const xb::Value& b = {}, const xb::Value& c = {});
// DODAJREK: appends (reusing a blanked deleted record when RECAL is true).
bool DodajRek(bool keep_locks);

// --- Keys while the command bar waits -------------------------------------
void Sett();
void Unsett();
void SecUnsett();
void SecSett();
// SETTABKLAW: binds Tab, Ctrl+F1 and Alt+F1 to TABKLAW and returns the
// former bindings; given them back (an array), binds those again.
xb::Value SetTabKlaw(const xb::Value& saved = {});

// MW_LINIA: the command-bar row (one value for the program, 0 at start).
int MwLinia() noexcept;
void SetMwLinia(int row) noexcept;
// SETMWEWID: the group-switch flag of the running command.
bool MwEwid() noexcept;
bool SetMwEwid(bool flag) noexcept;

// --- The lookup table -----------------------------------------------------
// EWIDTAB and POMTAB with their positional arguments; 1 chosen, 0 cancelled.
int Ewidtab(xb::Args& args);
int Pomtab(xb::Args& args);

// Engine state the register groups reach: the first page keeps the current
// record (an image put back by STARTGREWID) instead of starting at the top.
void KeepRecordOnFirstPage() noexcept;

}  // namespace qor
