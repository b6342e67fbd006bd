/*
 * Maps the stored DOS-style paths of the runtime (drive letter, backslashes, code page 852 names)
 * onto Linux paths under one root directory, and back again. The root, its symlink-resolved form
 * and the current drive letter live in one process-wide state, filled from QORADM_ROOT (else "/")
 * on first use unless SetRoot runs first. MapPath starts at the root for absolute paths and other
 * drives, or at the working directory for relative ones. It then matches each component against
 * the directory's entries without regard to case, and refuses a ".." that would climb above the
 * root. A drive other than the current one becomes a one-letter directory under the root, and
 * ToStoredPath reads such a directory back as that drive. DOS-style wildcard matching rounds this
 * out.
 */
#include "xbase/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "xbase/cp852.h"

namespace xb {
namespace {

// Until set is true, Ready() fills this in from the environment. drive is the letter the root
// itself stands for.
struct RootState {
  std::string root;       // absolute, no trailing slash ("/" for the file-system root)
  std::string real;       // the root with symbolic links resolved (cwd comparisons)
  char drive = 'C';
  bool set = false;
};

RootState& State() {
  static RootState s;
  return s;
}

// The clean-up is purely lexical, with no link resolved. "/a/./b//../c/" gives "/a/c", and a ".."
// at the top is dropped: "/../x" gives "/x".
std::string Normalise(std::string p) {
  if (p.empty() || p[0] != '/') {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) p = std::string(buf) + "/" + p;
  }
  // Lexical clean-up: no "." or "..", no double or trailing slashes.
  std::vector<std::string> parts;
  size_t i = 0;
  // The <= runs the loop once more after the last slash, so a final component with no slash after
  // it is kept.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string c = p.substr(i, j - i);
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(std::move(c));
    }
    i = j + 1;
  }
  std::string out;
  for (auto& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

void InitRoot(RootState& s, std::string root) {
  s.root = Normalise(std::move(root));
  char buf[4096];
  // getcwd reports resolved paths, so the resolved root is kept for comparing against the working
  // directory. If the root does not exist, realpath fails and the root is used as it stands.
  s.real = realpath(s.root.c_str(), buf) ? std::string(buf) : s.root;
  s.set = true;
}

RootState& Ready() {
  RootState& s = State();
  if (!s.set) {
    const char* env = std::getenv("QORADM_ROOT");
    // An empty QORADM_ROOT counts as unset.
    InitRoot(s, env && *env ? std::string(env) : std::string("/"));
  }
  return s;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Empty components are dropped, so "/" gives no parts, and JoinLinux of no parts gives "/" again.
std::vector<std::string> SplitLinux(std::string_view p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.emplace_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string JoinLinux(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "/" + parts[i];
  return out.empty() ? "/" : out;
}

// Whether path is dir or lies below it (both normalised).
bool Under(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  // The boundary check keeps "/data2" from counting as lying under "/data".
  return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

std::string WorkingDir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : Ready().root;
}

// The name in directory dir that equals want (a code page 852 component)
// without regard to case; want in UTF-8 when nothing matches. *exists tells.
std::string MatchComponent(const std::string& dir, std::string_view want, bool* exists) {
  std::string utf8 = ToUtf8(want);
  struct stat st;
  std::string exact = (dir == "/" ? "" : dir) + "/" + utf8;
  // lstat also finds a link whose target is missing, so such a name counts as existing and is used
  // as typed.
  if (lstat(exact.c_str(), &st) == 0) {
    *exists = true;
    return utf8;
  }
  *exists = false;
  DIR* d = opendir(dir.c_str());
  if (!d) return utf8;
  std::string key = Upper(want);
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // Compares upper-case code page 852 forms of the names. When several entries match, the
    // bytewise smallest wins, so the choice does not depend on readdir's order.
    if (Upper(Cp852(n)) == key && (best.empty() || n < best)) best = std::string(n);
  }
  closedir(d);
  if (best.empty()) return utf8;
  *exists = true;
  return best;
}

bool IsDriveSpec(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

}  // namespace

const std::string& RootDir() { return Ready().root; }

void SetRoot(std::string root) { InitRoot(State(), std::move(root)); }

char CurrentDrive() { return Ready().drive; }

void SetCurrentDrive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter >= 'A' && letter <= 'Z') Ready().drive = letter;
}

bool IsNullDevice(std::string_view stored) {
  std::string s = Upper(TrimRight(stored));
  size_t cut = s.find_last_of("\\/");
  if (cut != std::string::npos) s.erase(0, cut + 1);
  else if (IsDriveSpec(s) && s.size() > 2) s.erase(0, 2);
  return s == "NUL" || s == "NUL:";
}

std::optional<std::string> MapPath(std::string_view stored_in) {
  std::string stored = TrimRight(stored_in);
  // An embedded NUL would cut the name short in the C-string calls, so it is refused.
  if (stored.empty() || stored.find('\0') != std::string::npos) return std::nullopt;
  if (IsNullDevice(stored)) return std::string("/dev/null");
  // Network paths starting with two separators are not mapped.
  if (stored.size() >= 2 && IsSep(stored[0]) && IsSep(stored[1])) return std::nullopt;  // UNC

  RootState& rs = Ready();
  std::string_view rest = stored;
  char drive = 0;
  if (IsDriveSpec(rest)) {
    drive = static_cast<char>(UpperByte(static_cast<unsigned char>(rest[0])));
    rest.remove_prefix(2);
  }
  bool absolute = !rest.empty() && IsSep(rest[0]);
  // Naming the current drive explicitly is the same as naming no drive.
  bool other_drive = drive != 0 && drive != rs.drive;

  // parts: the Linux path being built; floor: how many of them ".." may not remove.
  std::vector<std::string> parts;
  size_t floor;
  bool matching = true;  // the components so far exist, so later ones are worth matching
  if (other_drive || absolute) {
    parts = SplitLinux(rs.root);
    floor = parts.size();
    if (other_drive) {
      bool exists = false;
      // With root /srv and current drive C, "D:\X" becomes /srv/D/X, or /srv/d/X when only a
      // lowercase d exists. Raising the floor keeps ".." inside that drive.
      parts.push_back(MatchComponent(JoinLinux(parts, parts.size()), std::string(1, drive), &exists));
      floor = parts.size();
      matching = exists;
    }
    // "D:X" is relative to that drive's current directory, which is its top.
  } else {
    std::string cwd = WorkingDir();
    parts = SplitLinux(cwd);
    // The resolved root is tried first because getcwd gives a resolved path. Outside the root, the
    // floor is the whole working directory, so ".." cannot climb from there at all.
    if (Under(cwd, rs.real)) floor = SplitLinux(rs.real).size();
    else if (Under(cwd, rs.root)) floor = SplitLinux(rs.root).size();
    else floor = parts.size();
  }

  bool trailing = !rest.empty() && IsSep(rest.back());
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    std::string_view comp = rest.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // With root /srv, "\.." or "..\.." past the root gives no path at all.
      if (parts.size() <= floor) return std::nullopt;
      parts.pop_back();
      matching = true;  // back in a directory that exists (or was given)
      continue;
    }
    // Once one component is missing, nothing below it can exist, so the rest are only converted to
    // UTF-8 and no directories are scanned.
    if (matching) {
      bool exists = false;
      parts.push_back(MatchComponent(JoinLinux(parts, parts.size()), comp, &exists));
      matching = exists;
    } else {
      parts.push_back(ToUtf8(comp));
    }
  }
  std::string out = JoinLinux(parts, parts.size());
  if (trailing && out != "/") out += '/';
  return out;
}

std::optional<std::string> ToStoredPath(std::string_view linux_path) {
  RootState& rs = Ready();
  std::string p = Normalise(std::string(linux_path));
  std::string rel;
  // With root "/" the leading slash stays in rel, which SplitLinux drops anyway.
  if (Under(p, rs.root)) rel = p.substr(rs.root == "/" ? 0 : rs.root.size());
  else if (Under(p, rs.real)) rel = p.substr(rs.real == "/" ? 0 : rs.real.size());
  else return std::nullopt;
  std::vector<std::string> parts = SplitLinux(rel);
  char drive = rs.drive;
  size_t first = 0;
  // Only an uppercase single letter that differs from the current drive is read as a drive. With
  // root /srv and drive C, /srv/D/X gives "D:\X", while /srv/d/X gives "C:\d\X".
  if (!parts.empty() && parts[0].size() == 1 && parts[0][0] >= 'A' && parts[0][0] <= 'Z' &&
      parts[0][0] != rs.drive) {
    drive = parts[0][0];
    first = 1;
  }
  std::string out(1, drive);
  out += ":\\";
  for (size_t k = first; k < parts.size(); ++k) {
    if (k > first) out += '\\';
    out += Cp852(parts[k]);
  }
  // The root itself gives "C:\" for drive C.
  return out;
}

std::string CurDirText(char drive) {
  RootState& rs = Ready();
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 32);
  if (drive != 0 && drive != rs.drive) return {};
  auto stored = ToStoredPath(WorkingDir());
  // A working directory inside another drive's folder, or outside the root, has no text for the
  // current drive.
  if (!stored || (*stored)[0] != rs.drive) return {};
  // Drops the "C:\" prefix: a working directory of /srv/data under root /srv gives "data".
  return stored->substr(3);
}

void SplitStoredPath(std::string_view stored, std::string* dir, std::string* name) {
  size_t cut = stored.find_last_of("\\/");
  // "C:A.DBF" splits into "C:" and "A.DBF". The directory part keeps its trailing separator or
  // colon.
  if (cut == std::string_view::npos && IsDriveSpec(stored)) cut = 1;
  if (cut == std::string_view::npos) {
    if (dir) dir->clear();
    if (name) *name = std::string(stored);
    return;
  }
  if (dir) *dir = std::string(stored.substr(0, cut + 1));
  if (name) *name = std::string(stored.substr(cut + 1));
}

namespace {

// Backtracks only to the most recent star: on a mismatch, that star takes one more character and
// matching resumes. "A*C" against "ABBC" fails at the first B, then the star grows until C meets
// C.
bool Glob(std::string_view m, std::string_view n) {
  size_t mi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == '?' || m[mi] == n[ni])) {
      ++mi;
      ++ni;
    } else if (mi < m.size() && m[mi] == '*') {
      star = mi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      mi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  return mi == m.size();
}

}  // namespace

bool WildcardMatch(std::string_view mask_in, std::string_view name_in) {
  std::string mask = Upper(mask_in), name = Upper(name_in);
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  bool dotless = name.find('.') == std::string::npos;
  // As under DOS, "NAME.*" also matches the dotless "NAME".
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && dotless)
    return Glob(std::string_view(mask).substr(0, mask.size() - 2), name);
  // A mask ending in one or more dots matches only names without a dot: "A*." matches "ABC" but
  // not "ABC.TXT". A mask made only of dots goes to the plain glob.
  if (mask.back() == '.' && mask.find_first_not_of('.') != std::string::npos)
    return dotless && Glob(std::string_view(mask).substr(0, mask.size() - 1), name);
  return Glob(mask, name);
}

}  // namespace xb
