// A spreadsheet written as a real .xlsx file (libxlsxwriter), in place of a
// workbook filled in the spreadsheet application; and the desktop's opener
// for the file afterwards.
//
// Cells are kept in memory until Save writes the whole book; texts are UTF-8.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <variant>

namespace plat {

class XlsxBook {
 public:
  // The font of every cell.
  void SetFont(std::string name, double size);
  const std::string& font_name() const noexcept { return font_; }
  double font_size() const noexcept { return size_; }
  // Cells by 1-based row and column; a later write replaces the cell.
  void SetText(int row, int col, std::string utf8);
  void SetNumber(int row, int col, double value);
  // The cell's text or number (std::monostate when empty).
  std::variant<std::monostate, std::string, double> Cell(int row, int col) const;
  int LastRow() const noexcept;
  bool Empty() const noexcept { return cells_.empty(); }
  // Writes the book to path as one sheet named sheet_name (UTF-8). A path
  // the rule for output files refuses (xbase/output_file.h) is not touched:
  // false, with *refused set when given. A path whose directory does not
  // exist is not tried: *error says "no such directory". The whole book is
  // made and read back before the file is emptied: a failure until then
  // leaves the old file as it was.
  bool Save(const std::string& path, const std::string& sheet_name, std::string* error,
            bool* refused = nullptr) const;

 private:
  std::string font_ = "Arial";
  double size_ = 12;
  std::map<std::pair<int, int>, std::variant<std::string, double>> cells_;
};

// The desktop's program for opening files: QORADM_OPEN when set, else xdg-open.
std::string DesktopOpener();

// Opens a file with DesktopOpener(), started with the file as its one
// argument (no shell) and not waited for. False when the program could not
// be started (*no_program set when it is not there) or ended at once with
// a failure.
bool OpenWithDesktop(const std::string& path, std::string* error, bool* no_program = nullptr);

}  // namespace plat
