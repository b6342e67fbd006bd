// Spreadsheet output: any report sent to a spreadsheet instead of paper.
// While a driver exists the line builder returns lines as arrays of cells
// (ISEXCEL) and the output switch sends each array here, one sheet row per
// output call (EXCELDEVOUT); positioning, page breaks and width codes are
// skipped (ISPRNEXCEL).
//
// Two drivers, at most one at a time: the XML driver writes an Excel 2003
// XML file ("Zbiór XML") through the console printer device; the workbook
// driver ("Excel") collects the cells and writes a real .xlsx file with
// libxlsxwriter, opened afterwards with the desktop's program when asked.
#pragma once

#include <string>
#include <string_view>

#include "platform/xlsx_book.h"
#include "xbase/value.h"

namespace qor {

bool IsExcel();         // ISEXCEL: a driver exists
bool IsPrnExcel();      // ISPRNEXCEL: spreadsheet output is active
bool IsPureExcel();     // ISPUREEXCEL: the workbook driver exists
bool IsXml();           // ISXML
bool IsActiveXml();     // ISACTIVEXML: the XML driver exists and is not writing its own lines
void ExcelDevOut(const xb::Value& cells);  // EXCELDEVOUT
// One sheet row as EXCELDEVOUT writes it, but closed: no row is left open
// after it, so a sheet that ends with it has no empty last row (the next
// output opens its own row).
void ExcelDevOutRow(const xb::Value& cells);

// ISVALUENUMERIC: whether a cell text is written as a number.
bool IsValueNumeric(std::string_view text);
// COMADOT, PREDEFENT.
std::string ComaDot(std::string_view text);
std::string PredefEnt(std::string_view text);

// The XML driver on a file (TXMLDrvr); the workbook driver (in place of TOleDrvr).
bool CreateXmlDriver(const std::string& file);
void DestroyXmlDriver();
bool CreateWorkbookDriver();
// The workbook driver's book (nullptr when there is none).
const plat::XlsxBook* CurrentWorkbook();
// The workbook saved to a file (.xlsx; a host path). False with *refused set
// when the rule for output files refuses the file (nothing is written).
bool SaveWorkbook(const std::string& file, std::string* error, bool* refused = nullptr);
void DestroyWorkbookDriver();

// PRNTOXML / PRNTOEXCEL: the destinations of the print menu.
void PrnToXml(const xb::Value& document_name);
bool PrnToExcel(const xb::Value& document_name);

}  // namespace qor
