/*
 * Keeps a Windows-style registry of keys and named values in one text file per host. Reads take a
 * process-wide mutex and serve a cached tree that is read again only when the file's identity,
 * size or modification time change. Every change takes an exclusive flock on a lock file beside
 * the registry and rereads the file under it. It then edits a copy and puts a new file in place
 * through a temporary file and a rename, so concurrent programs never see a half-written file.
 * Open handles are a separate table of numbers that map to normalized key paths.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "xbase/cp852.h"
#include "xbase/fileio.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// The first line of the file; a file that starts otherwise is not ours.
constexpr std::string_view kMagic = "QORADM-REGISTRY 1";
// Keys nest at most this deep, the hive counted (as a Windows registry tree
// is at most 512 levels deep). The tree is written, copied and freed
// recursively: a file naming a deeper key is damaged, not read.
constexpr size_t kMaxKeyDepth = 512;

// Values and subkeys keep their insertion order. Names are stored as written but looked up without
// regard to case.
struct Node {
  std::string name;
  std::vector<std::pair<std::string, xb::Value>> values;
  std::vector<Node> subkeys;
};

// Names of different byte length never match. Otherwise each byte is compared after xb::UpperByte.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (xb::UpperByte(static_cast<unsigned char>(a[i])) != xb::UpperByte(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A linear scan that returns the first match.
Node* FindSub(Node& n, std::string_view name) {
  for (Node& s : n.subkeys) {
    if (SameName(s.name, name)) return &s;
  }
  return nullptr;
}

xb::Value* FindValue(Node& n, std::string_view name) {
  for (auto& [k, v] : n.values) {
    if (SameName(k, name)) return &v;
  }
  return nullptr;
}

// For example, hkey_current_user becomes HKCU and hkcu becomes HKCU. Other hive names are only
// upper-cased.
std::string HiveName(std::string_view h) {
  if (SameName(h, "HKEY_LOCAL_MACHINE")) return "HKLM";
  if (SameName(h, "HKEY_CURRENT_USER")) return "HKCU";
  if (SameName(h, "HKEY_CLASSES_ROOT")) return "HKCR";
  if (SameName(h, "HKEY_USERS")) return "HKU";
  return xb::Upper(h);
}

}  // namespace

// Empty components are skipped, so HKCU, two backslashes, Software and a trailing backslash give
// HKCU and Software. An empty key gives no components, which callers reject as kFailed.
std::vector<std::string> SplitRegKey(std::string_view key) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= key.size()) {
    size_t e = key.find('\\', at);
    if (e == std::string_view::npos) e = key.size();
    if (e > at) out.emplace_back(key.substr(at, e - at));
    at = e + 1;
  }
  if (!out.empty()) out[0] = HiveName(out[0]);
  return out;
}

namespace {

// --- The file format -----------------------------------------------------------
//
//   QORADM-REGISTRY 1
//   [HKLM\SOFTWARE\ZIREZER\WINDOWS]
//   Qor Adm =s{"x", 0}
//   [HKLM\SOFTWARE\ZIREZER\SHELL]
//   SHELL=n1
//
// One section a key, in tree order (parents first), every key listed even
// when it holds no value. Names and data are code page 852 bytes with the
// bytes below 0x20, 0x7F and the characters % = [ ] written as %HH.

std::string Escape(std::string_view s) {
  // Bytes of 0x80 and above pass unchanged. The name a=b, for example, is written as a%3Db.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A '%' needs two hexadecimal digits after it, in either case. A truncated or non-hex escape fails
// the whole line.
bool Unescape(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
    if (h < 0 || l < 0) return false;
    *out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return true;
}

// The root has an empty path and gets no section. Every key below it gets one, even with no
// values, so empty keys survive a round trip.
void Write(const Node& n, const std::string& path, std::string* out) {
  if (!path.empty()) {
    *out += '[' + Escape(path) + "]\n";
    for (const auto& [k, v] : n.values) {
      *out += Escape(k);
      if (v.IsNumber()) {
        char buf[40];
        // Seventeen significant digits read back by strtod give the same double.
        std::snprintf(buf, sizeof buf, "=n%.17g\n", v.AsNumber());
        *out += buf;
      } else {
        *out += "=s" + Escape(v.AsText()) + "\n";
      }
    }
  }
  // Recursion is bounded by kMaxKeyDepth, which both Parse and Change enforce.
  for (const Node& s : n.subkeys) Write(s, path.empty() ? s.name : path + "\\" + s.name, out);
}

std::string Serialize(const Node& root) {
  std::string out(kMagic);
  out += '\n';
  Write(root, "", &out);
  return out;
}

// With create set, missing components are appended under the name given. Without it, the first
// missing one ends the walk with nullptr.
Node* Walk(Node& root, const std::vector<std::string>& comps, bool create) {
  Node* n = &root;
  for (const std::string& c : comps) {
    Node* s = FindSub(*n, c);
    if (!s) {
      if (!create) return nullptr;
      n->subkeys.push_back(Node{c, {}, {}});
      s = &n->subkeys.back();
    }
    n = s;
  }
  return n;
}

// Any malformed line rejects the whole text. A value line holds the name, '=', a type letter n or
// s, and then the data, so name=n1.5 is the number 1.5.
bool Parse(std::string_view text, Node* root) {
  *root = Node{};
  size_t at = 0;
  auto next_line = [&](std::string_view* line) {
    if (at >= text.size()) return false;
    size_t e = text.find('\n', at);
    if (e == std::string_view::npos) e = text.size();
    *line = text.substr(at, e - at);
    at = e + 1;
    return true;
  };
  std::string_view line;
  if (!next_line(&line) || line != kMagic) return false;
  Node* cur = nullptr;
  std::string a, b;
  while (next_line(&line)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']' || !Unescape(line.substr(1, line.size() - 2), &a)) return false;
      std::vector<std::string> comps = SplitRegKey(a);
      if (comps.empty() || comps.size() > kMaxKeyDepth) return false;
      // A section that repeats an earlier path finds the existing key, so both sections' values
      // merge.
      cur = Walk(*root, comps, true);
      continue;
    }
    size_t eq = line.find('=');
    if (!cur || eq == std::string_view::npos || eq + 1 >= line.size()) return false;
    if (!Unescape(line.substr(0, eq), &a) || !Unescape(line.substr(eq + 2), &b)) return false;
    xb::Value v;
    if (line[eq + 1] == 'n') {
      char* end = nullptr;
      double d = std::strtod(b.c_str(), &end);
      // Only a number with no digits at its start is rejected. Anything after the number is
      // ignored.
      if (end == b.c_str()) return false;
      v = xb::Value(d);
    } else if (line[eq + 1] == 's') {
      v = xb::Value(b);
    } else {
      return false;
    }
    // A name repeated in one section keeps its last value.
    if (xb::Value* old = FindValue(*cur, a)) {
      *old = std::move(v);
    } else {
      cur->values.emplace_back(a, std::move(v));
    }
  }
  return true;
}

// --- The store --------------------------------------------------------------

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtime {};
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// One instance for the process, and every field is read and written under mu.
struct Store {
  std::mutex mu;
  std::string dir;  // set for tests, else from the environment
  bool dir_chosen = false;
  std::string chosen;
  // The tree as last read and the file it was read from.
  std::optional<FileStamp> stamp;
  Node tree;
  std::string cached_file;
  std::vector<std::string> denied;  // key prefixes (components joined, upper case)
  std::string damaged;  // the file when the last read found it no tree of ours
};

Store& S() {
  static Store s;
  return s;
}

std::string HostName() {
  char buf[256] = {};
  // A failure or an empty name gives localhost. A '/' becomes '_', so the name stays one path
  // component.
  if (gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "localhost";
  std::string h = buf;
  for (char& c : h) {
    if (c == '/') c = '_';
  }
  return h;
}

// Candidates in order: QORADM_REGISTRY, then /var/lib/qoradm if writable, then
// XDG_STATE_HOME/qoradm, then ~/.local/state/qoradm, then /tmp/qoradm.
std::string ChooseDir() {
  if (const char* e = std::getenv("QORADM_REGISTRY"); e && *e) return e;
  if (access("/var/lib/qoradm", W_OK) == 0) return "/var/lib/qoradm";
  std::string base;
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.local/state";
  } else {
    base = "/tmp";
  }
  return base + "/qoradm";
}

// A directory set by SetRegistryDir wins. Otherwise the environment is consulted once and the
// choice reused.
std::string DirLocked(Store& s) {
  if (!s.dir.empty()) return s.dir;
  if (!s.dir_chosen) {
    s.chosen = ChooseDir();
    s.dir_chosen = true;
  }
  return s.chosen;
}

// With the default directory on host myhost, this is /var/lib/qoradm/registry-myhost.txt.
std::string FileLocked(Store& s) { return DirLocked(s) + "/registry-" + HostName() + ".txt"; }

RegStatus FromErrno(int e) {
  return e == EACCES || e == EPERM || e == EROFS ? RegStatus::kDenied : RegStatus::kFailed;
}

// Reads the file into the cache unless the cached tree is still that file.
// A missing file is an empty tree.
RegStatus Load(Store& s) {
  std::string file = FileLocked(s);
  s.damaged.clear();
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    if (errno != ENOENT) return FromErrno(errno);
    s.tree = Node{};
    // A default stamp has size -1, which no real file matches, so a file that appears later is
    // always read.
    s.stamp = FileStamp{};
    s.cached_file = file;
    return RegStatus::kOk;
  }
  FileStamp now{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  if (s.stamp && *s.stamp == now && s.cached_file == file) return RegStatus::kOk;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return FromErrno(e);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  Node tree;
  // The cache keeps the last good tree, but the call fails, and RegDamagedFile names the file
  // until the next read.
  if (!Parse(text, &tree)) {
    s.damaged = file;
    return RegStatus::kFailed;
  }
  s.tree = std::move(tree);
  s.stamp = now;
  s.cached_file = file;
  return RegStatus::kOk;
}

// A key's components as the denied prefixes are kept: upper case, each
// followed by a backslash.
std::string DenyForm(const std::vector<std::string>& comps) {
  std::string joined;
  for (const std::string& c : comps) {
    joined += xb::Upper(c);
    joined += '\\';
  }
  return joined;
}

bool DeniedLocked(Store& s, const std::vector<std::string>& comps) {
  if (s.denied.empty()) return false;
  const std::string joined = DenyForm(comps);
  for (const std::string& d : s.denied) {
    if (joined.compare(0, d.size(), d) == 0) return true;
  }
  return false;
}

// Holds the host's write lock while alive.
class WriteLock {
 public:
  // The exclusive lock is taken on a separate .lock file, because the registry file itself is
  // replaced by rename. Blocking waits for other writers, EINTR is retried, and any other failure
  // is kept in err_.
  explicit WriteLock(const std::string& file) {
    fd_ = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      err_ = errno;
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        err_ = errno;
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~WriteLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  bool ok() const { return fd_ >= 0; }
  int error() const { return err_; }

 private:
  int fd_ = -1;
  int err_ = 0;
};

// Writes the tree to a file beside the registry and renames it into place.
RegStatus Replace(Store& s, Node tree) {
  std::string file = FileLocked(s);
  std::string tmp = file + ".tmp." + std::to_string(getpid());
  // A new file may be written by whoever the umask lets (every program of
  // the host writes it); a file that exists keeps the mode it was given.
  mode_t mask = umask(0);
  umask(mask);
  mode_t mode = 0666 & ~mask;
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
  // The file is created 0600 and gets its final mode only after the whole text is in it.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return FromErrno(errno);
  std::string text = Serialize(tree);
  size_t done = 0;
  int err = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!err && fchmod(fd, mode) != 0) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  close(fd);
  // The name on the disk too before the change counts as made (where only
  // that fails, the new file stands and is the one read from now on).
  bool named = false;
  if (!err) err = xb::TakeName(tmp, file, /*replace=*/true, &named);
  if (err && !named) {
    unlink(tmp.c_str());
    return FromErrno(err);
  }
  // When the rename succeeded but a later step failed, the new tree is still cached and the error
  // is still returned.
  s.stamp.reset();  // read again next time (the stamp of the new file)
  s.tree = std::move(tree);
  if (stat(file.c_str(), &st) == 0) s.stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  s.cached_file = file;
  return err ? FromErrno(err) : RegStatus::kOk;
}

// Runs one change: lock, read the current tree, change a copy, put it in
// place. change answers kOk to write, anything else to leave the file alone.
template <typename F>
RegStatus Change(const std::vector<std::string>& comps, F&& change) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  if (comps.empty() || comps.size() > kMaxKeyDepth) return RegStatus::kFailed;
  if (DeniedLocked(s, comps)) return RegStatus::kDenied;
  std::string dir = DirLocked(s);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return FromErrno(ec.value());
  WriteLock lock(FileLocked(s));
  if (!lock.ok()) return FromErrno(lock.error());
  s.stamp.reset();  // another program may have changed it while we waited
  if (RegStatus st = Load(s); st != RegStatus::kOk) return st;
  Node tree = s.tree;
  RegStatus st = change(tree);
  if (st != RegStatus::kOk) return st;
  return Replace(s, std::move(tree));
}

// Runs a read on the current tree.
template <typename F>
RegStatus Read(const std::vector<std::string>& comps, F&& read) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  if (comps.empty()) return RegStatus::kFailed;
  if (DeniedLocked(s, comps)) return RegStatus::kDenied;
  if (RegStatus st = Load(s); st != RegStatus::kOk) return st;
  return read(s.tree);
}

}  // namespace

// The last backslash splits the key from the value name, and backslashes left at the end of the
// key are trimmed. HKCU\A, two backslashes and Name give the key HKCU\A and the name Name. A path
// with no backslash is all key, with an empty name.
RegPath SplitRegPath(std::string_view path) {
  size_t p = path.rfind('\\');
  if (p == std::string_view::npos) return RegPath{std::string(path), ""};
  std::string key(path.substr(0, p));
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return RegPath{key, std::string(path.substr(p + 1))};
}

std::string RegistryDir() {
  std::lock_guard<std::mutex> g(S().mu);
  return DirLocked(S());
}

std::string RegistryFile() {
  std::lock_guard<std::mutex> g(S().mu);
  return FileLocked(S());
}

std::string RegDamagedFile() {
  std::lock_guard<std::mutex> g(S().mu);
  return S().damaged;
}

// Clearing the stamp makes the next read load the file from the new directory.
void SetRegistryDir(std::string dir) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  s.dir = std::move(dir);
  s.dir_chosen = false;
  s.stamp.reset();
}

// An empty key clears every denied prefix.
void DenyKeyForTest(std::string key) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  if (key.empty()) {
    s.denied.clear();
    return;
  }
  s.denied.push_back(DenyForm(SplitRegKey(key)));
}

RegStatus RegRead(std::string_view key, std::string_view name, xb::Value* out) {
  std::vector<std::string> comps = SplitRegKey(key);
  return Read(comps, [&](Node& root) {
    Node* n = Walk(root, comps, false);
    if (!n) return RegStatus::kAbsent;
    xb::Value* v = FindValue(*n, name);
    if (!v) return RegStatus::kAbsent;
    *out = *v;
    return RegStatus::kOk;
  });
}

RegStatus RegKeyExists(std::string_view key) {
  std::vector<std::string> comps = SplitRegKey(key);
  return Read(comps, [&](Node& root) { return Walk(root, comps, false) ? RegStatus::kOk : RegStatus::kAbsent; });
}

// Either list pointer may be null when only the other is wanted.
RegStatus RegListKey(std::string_view key, std::vector<std::string>* subkeys, std::vector<std::string>* values) {
  std::vector<std::string> comps = SplitRegKey(key);
  return Read(comps, [&](Node& root) {
    Node* n = Walk(root, comps, false);
    if (!n) return RegStatus::kAbsent;
    if (subkeys) {
      subkeys->clear();
      for (const Node& s : n->subkeys) subkeys->push_back(s.name);
    }
    if (values) {
      values->clear();
      for (const auto& [k, v] : n->values) values->push_back(k);
    }
    return RegStatus::kOk;
  });
}

RegStatus RegWrite(std::string_view key, std::string_view name, const xb::Value& value) {
  std::vector<std::string> comps = SplitRegKey(key);
  // The value is stored either as a number or as its text, the two kinds that the file format can
  // hold.
  xb::Value stored = value.IsNumber() ? xb::Value(value.AsNumber()) : xb::Value(value.AsText());
  return Change(comps, [&](Node& root) {
    Node* n = Walk(root, comps, true);
    if (xb::Value* v = FindValue(*n, name)) {
      *v = stored;
    } else {
      n->values.emplace_back(std::string(name), stored);
    }
    return RegStatus::kOk;
  });
}

// The file is rewritten even when the key already existed.
RegStatus RegCreateKey(std::string_view key) {
  std::vector<std::string> comps = SplitRegKey(key);
  return Change(comps, [&](Node& root) {
    Walk(root, comps, true);
    return RegStatus::kOk;
  });
}

// When nothing matches, kAbsent is returned and the file is not rewritten.
RegStatus RegDeleteValue(std::string_view key, std::string_view name) {
  std::vector<std::string> comps = SplitRegKey(key);
  return Change(comps, [&](Node& root) {
    Node* n = Walk(root, comps, false);
    if (!n) return RegStatus::kAbsent;
    for (auto it = n->values.begin(); it != n->values.end(); ++it) {
      if (SameName(it->first, name)) {
        n->values.erase(it);
        return RegStatus::kOk;
      }
    }
    return RegStatus::kAbsent;
  });
}

namespace {

// kNoSubkeys deletes a key that may hold values but no subkeys. kEmptyOnly deletes only a key with
// neither. kTree deletes the key with everything below it.
enum class DeleteHow { kNoSubkeys, kEmptyOnly, kTree };

RegStatus DeleteKey(std::string_view key, DeleteHow how) {
  std::vector<std::string> comps = SplitRegKey(key);
  return Change(comps, [&](Node& root) {
    if (comps.size() < 2) return RegStatus::kFailed;  // a hive stays
    std::vector<std::string> parent_comps(comps.begin(), comps.end() - 1);
    Node* parent = Walk(root, parent_comps, false);
    if (!parent) return RegStatus::kAbsent;
    for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
      if (SameName(it->name, comps.back())) {
        if (how == DeleteHow::kNoSubkeys && !it->subkeys.empty()) return RegStatus::kFailed;
        if (how == DeleteHow::kEmptyOnly && (!it->subkeys.empty() || !it->values.empty())) return RegStatus::kNotEmpty;
        parent->subkeys.erase(it);
        return RegStatus::kOk;
      }
    }
    return RegStatus::kAbsent;
  });
}

}  // namespace

namespace {

// Numbers start at 1 and are never reused in the process, so 0 can mean no handle.
struct Handles {
  std::mutex mu;
  std::vector<std::pair<int, std::string>> open;
  int next = 1;
};

Handles& H() {
  static Handles h;
  return h;
}

}  // namespace

RegStatus RegOpenHandle(std::string_view key, bool create, int* handle) {
  *handle = 0;
  RegStatus st = create ? RegCreateKey(key) : RegKeyExists(key);
  if (st != RegStatus::kOk) return st;
  std::string joined;
  for (const std::string& c : SplitRegKey(key)) joined += (joined.empty() ? "" : "\\") + c;
  Handles& h = H();
  std::lock_guard<std::mutex> g(h.mu);
  *handle = h.next++;
  h.open.emplace_back(*handle, joined);
  return RegStatus::kOk;
}

bool RegHandleKey(int handle, std::string* key) {
  Handles& h = H();
  std::lock_guard<std::mutex> g(h.mu);
  for (const auto& [n, k] : h.open) {
    if (n == handle) {
      *key = k;
      return true;
    }
  }
  return false;
}

// An unknown handle is ignored.
void RegCloseHandle(int handle) {
  Handles& h = H();
  std::lock_guard<std::mutex> g(h.mu);
  for (auto it = h.open.begin(); it != h.open.end(); ++it) {
    if (it->first == handle) {
      h.open.erase(it);
      return;
    }
  }
}

RegStatus RegDeleteKey(std::string_view key) { return DeleteKey(key, DeleteHow::kNoSubkeys); }
RegStatus RegDeleteKeyIfEmpty(std::string_view key) { return DeleteKey(key, DeleteHow::kEmptyOnly); }
RegStatus RegDeleteTree(std::string_view key) { return DeleteKey(key, DeleteHow::kTree); }

}  // namespace plat
