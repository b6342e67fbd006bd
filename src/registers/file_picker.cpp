// The file picker SZPERACZ: a list of the sub-directories and the files
// matching a mask of one directory ("Katalog : C:\ZQ\..."); ".." goes up, a
// directory is entered, a file is the answer. The directories are shown in
// their Windows form; the listing is of the mapped directory, the mask is
// matched without regard to case, and the list never goes above the root.
#include <string>
#include <vector>

#include "ui/dir_listing.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

std::string& LastDirectory() {
  static std::string dir;
  return dir;
}

std::string Szperacz(const std::string& mask, const Value& directory, bool resume) {
  std::string dir;
  if (resume && !LastDirectory().empty()) dir = LastDirectory();
  else if (directory.IsText() && !Trim(directory.AsText()).empty()) dir = Trim(directory.AsText());
  else dir = std::string(1, xb::CurrentDrive()) + ":\\" + xb::CurDirText();
  if (dir.back() != '\\') dir += '\\';
  for (;;) {
    std::vector<DirEntry> entries = ListDirectory(dir, mask);
    if (!IsRootDirectory(dir)) entries.insert(entries.begin(), DirEntry{"..", true});
    std::vector<Value> items;
    for (const DirEntry& e : entries) items.push_back(Value(e.name));
    if (items.empty()) items.push_back(Value(" "));
    const int choice = IntOr(xb::CallFunction("MYALERT", {Value("Katalog : " + dir), Value::FromItems(std::move(items)),
                                                          Value(), Value(), Value(1)}),
                             0);
    if (choice < 1 || choice > static_cast<int>(entries.size())) {
      if (choice == 0) return {};
      continue;
    }
    const DirEntry& e = entries[choice - 1];
    if (e.name == "..") {
      dir = ParentDirectory(dir);
    } else if (e.directory) {
      dir += e.name + "\\";
    } else {
      LastDirectory() = dir;
      return dir + e.name;
    }
  }
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"SZPERACZ",
         [](Args& a) { return Value(Szperacz(TextOf(a[0]), a[1], a[2].AsLogical())); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
