// What the files of the data-set screens share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/value.h"

namespace qor::screens {

// The verification marks: {branch numbers, set numbers, group numbers, a
// fourth list}; a new check starts from {{}, {}, {0}, {}}.
void ResetMarks();
void AddMark(int list, double value);
void RemoveMark(int list, double value);
bool Marked(int list, double value);
// ERRORDISP at the cursor: "!" in C_1 when marked, else a blank in C_S.
void ShowMark(int list, double value);

// HRAMA: the frame of these screens with a title row.
void Frame(const std::string& title);
// Text at a screen position in the current colour.
void At(int row, int col, const std::string& text);
// The engine's command-bar row (MW_LINIA()).
int BarRow();
// Redraws the page of the running register around the current record.
void RedrawAtCurrent();
// Sets a label of the running register's command bar (AM_K); NIL hides it.
void SetLabel(int item, const xb::Value& label);

// INSYSTEMS: the module abbreviations of a SYSTEMS list.
std::string ModuleAbbreviations(const std::string& systems);

// A form field over element i of buffer (ALERTGET by name).
xb::Value Field(const xb::Value& buffer, int i, int row, int col, const std::string& prompt,
                const std::string& picture = {}, const xb::Value& when = {}, const xb::Value& valid = {});
xb::Value Block(std::function<xb::Value(xb::Args&)> fn);

// The directory checks of the branch form and the group form.
bool CheckBranchDir(const xb::Value& get);
bool CheckGroupDir(const xb::Value& get, const xb::Value& type);

// Lays the buffer padded to the fields' widths of a table.
std::string Padded(const xb::Value& v, int width);

}  // namespace qor::screens
