// Print files: a printout sent to "Zbiór" is kept as a text file (lines end
// with CR LF, pages with FF CR, code page 852) that can later be looked at,
// deleted or printed page by page (the print-file manager, PRNVIEWPRN, also
// on Ctrl-P); and the small reader of comma-separated text files that the
// suite keeps its configuration in (PRINTERS.CFG, COLOR.CFG).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "xbase/value.h"

namespace qor {

// A drop-down list field of a dialog form over a DropDownChoices value,
// storing the chosen value in *var (which outlives the form).
xb::Value DropDownField(xb::Value* var, const xb::Value& choices, int row, int col, const std::string& prompt);
// A plain input field of a dialog form on *var.
xb::Value FormField(xb::Value* var, const std::string& picture, const std::string& prompt, int row, int col,
                    const xb::Value& valid = {}, const std::string& help = {});

// READTEXTFILE on a file (a stored path, as FOPEN takes it): each line trimmed; a comment line (";...")
// reaches the callback as the text with n = 0, any other line as the array
// of its trimmed fields with n counting data lines from 1. The callback
// answers true to stop. False when the file cannot be opened.
using TextFileLine = std::function<bool(const xb::Value& line, int n)>;
bool ReadTextFile(const std::string& path, const TextFileLine& callback);

// FREADLINE on a file handle of the runtime (FOPEN): the line before the
// first separator (the position moves past it), or all the bytes read;
// *line NIL at the end, on an error or at Ctrl-Z. Returns the read's error
// number (0 for none).
int FReadLine(int handle, xb::Value* line, int length = 1024, std::string_view separator = "\r\n");

// PRNVIEWPRN: the manager of the print files matching the mask ("*.prn").
void PrnViewPrn(std::string_view mask = "*.prn");
// FILELINE: one line of the manager's list for a file (name, size, date, time).
std::string FileListLine(std::string_view name, long long size, xb::DayNumber date, std::string_view time);
// PRNPAGES: prints a page range of a print file on the current printer.
void PrnPages(std::string_view file, bool no_question = false);
// FILEDEVOUT: print-file text to the open printer object.
void FileDevOut(std::string_view text);
// PRINTFILE: a whole print file on a printer chosen on the spot.
void PrintWholeFile(std::string_view file);

}  // namespace qor
