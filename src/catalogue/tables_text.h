// The catalogue text, one family of tables a file (tables_*.cpp).
//
// The form, one statement a line (leading blanks ignored, "#" starts a
// comment line):
//
//   source VE_FAKTURY              the catalogue function of the tables below
//   table 36 FA FAKTURY.DBF        code, alias, DBF file
//   memo PERSONEL.DBT              memo file name (element 6)
//   type 03_BA1                    DataSetTypeCode (element 7)
//   dir DIRFA \ZQ\SOT\             elements 3 and 4; "-" for NIL, "" for empty text
//   index FAKTURYF.NTX FIELD->...  index file and key, the key to the end of the line
//   for !EMPTY( FIELD->INDEKS)     FOR text of the index above
//   for-if-empty VAR TEXT          FOR text used instead while the text variable
//                                  VAR is visible and empty
//   fields NAME T W [D], ...       fields without initialiser, in order
//   field NAME T W [D] = EXPR      one field with its initialiser expression
//   field NAME T W [D] value EXPR  one field whose fifth element is EXPR's value,
//                                  no code block (an upgrade ignores it)
//
// A width or decimals may be another field's name (that field's width or
// decimals in the existing file) or FUNCTION() (computed when the descriptor
// is built). Placeholders filled when a descriptor is built: {NAZWADBF} and
// {AZB} in file names (the variables' values), {KASA} in keys (the width of a
// cash register's code, 3) and {CHR1} (the character of code 1). Key, FOR and
// initialiser texts are on-disk contracts: every character counts, so a line
// may not end in blanks.
#pragma once

#include <string_view>

namespace qor::catalogue {

extern const std::string_view kSalesTables;       // VE_FAKTURY
extern const std::string_view kContractTables;    // VE_KOREKTY, VE_UMOWY
extern const std::string_view kFinanceTables;     // VE_FINANSE, VE_KPR, VE_EPP
extern const std::string_view kPayrollTables;     // VE_KADPLA
extern const std::string_view kCustomerTables;    // VE_KLIENCI, VE_ZAPLATY
extern const std::string_view kWarehouseTables;   // VE_MAGAZYN, VE_OBROTY, VE_CENNIK
extern const std::string_view kProductionTables;  // VE_PRODUKCJA, VE_ST, VE_KSI

}  // namespace qor::catalogue
