// The file picker SZPERACZ: a list of the sub-directories and the files
// matching a mask of one directory ("Katalog : C:\ZQ\..."); ".." goes up, a
// directory is entered, a file is the answer. The directories are shown in
// their Windows form; the listing is of the mapped directory, the mask is
// matched without regard to case, and the list never goes above the root.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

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

// A root: a path shorter than 2 characters, or of at most 3 with ":" second;
// also any directory that maps to the root of the installation.
bool IsRoot(const std::string& dir) {
  if (dir.size() < 2 || (dir.size() <= 3 && dir[1] == ':')) return true;
  auto here = xb::MapPath(dir);
  auto up = xb::MapPath(dir + "..");
  return !up || (here && *up == *here);
}

std::string Parent(const std::string& dir) {
  std::string d = dir;
  if (!d.empty() && d.back() == '\\') d.pop_back();
  size_t sep = d.find_last_of('\\');
  return sep == std::string::npos ? dir : d.substr(0, sep + 1);
}

struct Entry {
  std::string name;  // code page 852
  bool directory = false;
};

std::vector<Entry> List(const std::string& dir, const std::string& mask) {
  std::vector<Entry> out;
  auto host = xb::MapPath(dir);
  if (!host) return out;
  DIR* d = opendir(host->c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (stat((*host + "/" + name).c_str(), &st) != 0) continue;
    Entry x{xb::Cp852(name), S_ISDIR(st.st_mode)};
    if (x.directory || xb::WildcardMatch(mask.empty() ? "*.*" : mask, x.name)) out.push_back(x);
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return xb::Upper(a.name) < xb::Upper(b.name); });
  return out;
}

std::string Szperacz(const std::string& mask, const Value& directory, bool resume) {
  std::string dir;
  if (resume && !LastDirectory().empty()) dir = LastDirectory();
  else if (directory.IsText() && !Trim(directory.AsText()).empty()) dir = Trim(directory.AsText());
  else dir = std::string(1, xb::CurrentDrive()) + ":\\" + xb::CurDirText();
  if (dir.back() != '\\') dir += '\\';
  for (;;) {
    std::vector<Entry> entries = List(dir, mask);
    if (!IsRoot(dir)) entries.insert(entries.begin(), Entry{"..", true});
    std::vector<Value> items;
    for (const Entry& e : entries) items.push_back(Value(e.name));
    if (items.empty()) items.push_back(Value(" "));
    const int choice = IntOr(xb::CallFunction("MYALERT", {Value("Katalog : " + dir), Value::FromItems(std::move(items)),
                                                          Value(), Value(), Value(1)}),
                             0);
    if (choice < 1 || choice > static_cast<int>(entries.size())) {
      if (choice == 0) return {};
      continue;
    }
    const Entry& e = entries[choice - 1];
    if (e.name == "..") {
      dir = Parent(dir);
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
