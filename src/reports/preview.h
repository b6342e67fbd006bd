// The screen preview ("Ekran" of the print destination menu): pages through
// the current table, painting each record with the report's line function
// ELIN<name>(row, cargo) under its header ENAG<name>(cargo), with a bar
// menu for paging, a key search and a group filter.
//
// Layout, private variables of EKRAN0: AILL (screen rows per record, 1),
// AILR (records per screen, 18), APOCZ (first row, 5), DL (last row, 22).
// After a screen is painted the record pointer stands on the record after
// the last one shown and LW holds how many were shown; the next screen
// starts with the last record of the one before (one record overlaps).
//
// Registered: EKRAN0, PRZEGLADAJ, STRONA, PRZEPGDN, PRZEPGUP, PRZEPOCZ,
// PRZEKON, PRZEGORA, PRZEDOL, SPR_GR, SPR_DL.
#pragma once

namespace qor {

void Ekran0();
void Przegladaj();
// STRONA: paints a screen from the current record.
void Strona();
void PrzePgDn();
void PrzePgUp();
void PrzePocz();
void PrzeKon();
void PrzeGora();
void PrzeDol();
// The markers in column 79: "«" at the first row when records lie above
// the screen, "»" at the last when records lie below, "│" when none.
void SprGr();
void SprDl();

}  // namespace qor
