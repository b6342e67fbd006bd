/*
 * Lists one directory through the path mapping and answers two path questions for the pickers.
 * ListDirectory maps the Windows path to a host path, reads it with opendir/readdir, stats each
 * entry, keeps every directory and the files whose code-page-852 names match the mask, and sorts
 * by upper-case name.
 */
#include "ui/dir_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "xbase/cp852.h"
#include "xbase/paths.h"

namespace qor {

bool IsRootDirectory(const std::string& dir) {
  if (dir.size() < 2 || (dir.size() <= 3 && dir[1] == ':')) return true;
  auto here = xb::MapPath(dir);
  auto up = xb::MapPath(dir + "..");
  return !up || (here && *up == *here);
}

std::string ParentDirectory(const std::string& dir) {
  std::string d = dir;
  if (!d.empty() && d.back() == '\\') d.pop_back();
  size_t sep = d.find_last_of('\\');
  // Example: "C:\A\B\" loses its trailing backslash, is cut after the last separator and answers
  // "C:\A\".
  return sep == std::string::npos ? dir : d.substr(0, sep + 1);
}

std::vector<DirEntry> ListDirectory(const std::string& dir, const std::string& mask) {
  std::vector<DirEntry> out;
  auto host = xb::MapPath(dir);
  if (!host) return out;
  DIR* d = opendir(host->c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (stat((*host + "/" + name).c_str(), &st) != 0) continue;
    DirEntry x{xb::Cp852(name), S_ISDIR(st.st_mode)};
    if (x.directory || xb::WildcardMatch(mask.empty() ? "*.*" : mask, x.name)) out.push_back(x);
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return xb::Upper(a.name) < xb::Upper(b.name); });
  return out;
}

}  // namespace qor
