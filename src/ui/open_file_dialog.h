// The open-file dialog of the text screen: one directory's sub-directories
// and the files of the chosen type in a list, several files marked with
// Space ("+" all, "-" none) and taken with Enter (the file under the bar
// alone when none is marked); with nothing marked, Enter on a directory
// enters it and on ".." (or Backspace anywhere) goes up;
// Tab and Shift+Tab switch the type of files; Esc answers nothing. The
// directories are given and answered in their Windows form (code page 852),
// as the stored paths are.
#pragma once

#include <string>
#include <vector>

namespace qor {

struct FileFilter {
  std::string label;  // code page 852
  std::string mask;   // a Windows wildcard ("*.prn")
};

// The chosen files (full paths in Windows form, in list order); empty after
// Esc. start_dir: the directory shown first ("" or one that does not exist:
// the current directory). The first filter is chosen at the start.
std::vector<std::string> OpenFilesDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                         const std::string& start_dir);

}  // namespace qor
