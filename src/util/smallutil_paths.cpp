// Path texts, directory probes and the per-module file names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/smallutil.h"
#include "util/text_trim.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"

namespace util {
namespace {

constexpr size_t kModuleNameChars = 8;

bool IsDirectory(const std::string& linux_path) {
  struct stat st;
  return ::stat(linux_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StoredDirExists(std::string_view stored) {
  auto p = xb::MapPath(stored);
  return p && IsDirectory(*p);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string PathSlash(std::string_view path) {
  std::string p = qor::Trim(path);
  // A drive alone keeps its form, so "C:" stays "C:", while " C:\DATA " becomes "C:\DATA\".
  if (!p.empty() && p.back() != '\\' && p.back() != ':') p += '\\';
  return p;
}

std::string First8(std::string_view name) {
  std::string s(name.substr(0, kModuleNameChars));
  size_t e = s.find_last_not_of(' ');
  // The name is cut to 8 characters and then loses trailing blanks. "ABCDEFGHIJ" gives "ABCDEFGH",
  // and an all-blank name gives an empty text.
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// PATHEXIST(): whether the directory exists; a drive alone is that drive's
// current directory.
bool PathExists(std::string_view path) {
  std::string p = qor::Trim(path);
  if (p.empty()) return false;
  return StoredDirExists(p);
}

// PATHACCESIBLE(): whether a file can be created and erased in the directory.
bool PathAccessible(std::string_view path) {
  std::string dir = PathSlash(path);
  // The probe file is "$" followed by the seconds with blanks removed, plus ".TMP".
  std::string seconds = xb::StrNumber(xb::Now().seconds, 7, 0);
  std::string name = "$";
  for (char c : seconds)
    if (c != ' ') name += c;
  name += ".TMP";
  auto p = xb::MapPath(dir + name);
  if (!p) return false;
  // O_EXCL makes an existing file of that name a failure instead of a file to erase.
  int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return ::unlink(p->c_str()) == 0;
}

// PATHPREPARE(): creates every missing level of the path.
bool PathPrepare(std::string_view path) {
  std::string p = qor::Trim(path);
  if (p.empty()) return false;
  std::string prefix;
  size_t i = 0;
  // A leading drive letter and root backslash are kept as the prefix and never created. "C:\A\B"
  // creates C:\A, then C:\A\B.
  if (p.size() >= 2 && IsLetter(p[0]) && p[1] == ':') {
    prefix = p.substr(0, 2);
    i = 2;
  }
  if (i < p.size() && p[i] == '\\') {
    prefix += '\\';
    ++i;
  }
  while (i < p.size()) {
    size_t sep = p.find('\\', i);
    std::string part = p.substr(i, sep == std::string::npos ? std::string::npos : sep - i);
    i = sep == std::string::npos ? p.size() : sep + 1;
    if (part.empty()) continue;
    prefix += part;
    auto linux_path = xb::MapPath(prefix);
    if (!linux_path) return false;
    // A failed mkdir is still accepted when the directory exists afterwards.
    if (!IsDirectory(*linux_path) && ::mkdir(linux_path->c_str(), 0777) != 0 && !IsDirectory(*linux_path))
      return false;
    prefix += '\\';
  }
  // The result depends on the whole path existing at the end, not on what this call created.
  return StoredDirExists(prefix.empty() ? p : prefix);
}

std::string DriveName(const xb::Value& x) {
  if (x.IsText() && !x.AsText().empty() && IsLetter(x.AsText()[0]))
    return std::string(1, static_cast<char>(xb::UpperByte(static_cast<unsigned char>(x.AsText()[0]))));
  return std::string(1, xb::CurrentDrive());
}

namespace {

std::string ModuleName() { return xb::CallFunction("TCFGNS").AsText(); }

xb::Value PATHDIR(xb::Args& a) {
  std::string ext = "MEM";
  // A nonzero number becomes a three-digit extension with blanks turned into zeros, so 5 gives
  // "005". NIL or 0 keeps MEM.
  if (a[0].IsNumber() && a[0].AsNumber() != 0) ext = xb::StrNumber(a[0].AsNumber(), 3, 0);
  for (char& c : ext)
    if (c == ' ') c = '0';
  // First8 cuts the module name plus DIR to 8 characters, so a 6-character module name loses the
  // R.
  return xb::Value(First8(ModuleName() + "DIR") + "." + ext);
}

xb::Value PATHPASW(xb::Args&) {
  std::string dir;
  // DIRSYS is put in front only when it exists as a text variable; otherwise the name has no
  // directory.
  if (const xb::Value* v = xb::FindVar("DIRSYS"); v && v->IsText()) dir = v->AsText();
  return xb::Value(dir + First8(ModuleName() + "PASW") + ".MEM");
}

xb::Value PATHMEM(xb::Args& a) {
  std::string dir = xb::CallFunction("SETDRVRPATH", {a[0]}).AsText();
  return xb::Value(dir + First8(ModuleName() + "MEM") + ".MEM");
}

xb::Value ISREADABLE(xb::Args& a) {
  char letter = DriveName(a[0])[0];
  // Drives A and B give false without probing. Any other drive must map to a directory that can be
  // searched (X_OK).
  if (letter <= 'B') return xb::Value(false);
  auto p = xb::MapPath(std::string(1, letter) + ":");
  return xb::Value(p && IsDirectory(*p) && ::access(p->c_str(), X_OK) == 0);
}

xb::Value Send0(xb::Object* o, const char* message, std::initializer_list<xb::Value> args = {}) {
  xb::ArgList list(args);
  xb::Args view = list.View();
  return o->Send(message, view);
}

// SPR_SC(lCheck): the validation of a directory field. The active field's
// value gets its backslash (kept at the field's width) and is redrawn; with
// lCheck, a directory that is not accessible is refused with a message.
xb::Value SPR_SC(xb::Args& a) {
  // The field is accepted unchanged when there is no GETACTIVE, no active object or no text value.
  if (!xb::FindFunction("GETACTIVE")) return xb::Value(true);
  xb::Value get = xb::CallFunction("GETACTIVE");
  xb::ObjectRef o = get.AsObjectRef();
  if (!o) return xb::Value(true);
  xb::Value v = Send0(o.get(), "VARGET");
  if (!v.IsText()) return xb::Value(true);
  std::string path = PathSlash(v.AsText());
  std::string shown = path;
  // The value is padded back to its former length so the field keeps its width; a longer value
  // stays longer.
  if (shown.size() < v.AsText().size()) shown.resize(v.AsText().size(), ' ');
  Send0(o.get(), "VARPUT", {xb::Value(shown)});
  Send0(o.get(), "DISPLAY");
  // The slash and the redraw happen before the check, so even a refused field shows the added
  // backslash. An empty lCheck skips the probe.
  if (!IsEmptyValue(a[0]) && !PathAccessible(path)) {
    static const std::string kNoAccess = xb::Cp852("Brak dostępu do katalogu: ");
    // The message appears only if MYALERT is registered, but the field is refused either way.
    if (xb::FindFunction("MYALERT")) xb::CallFunction("MYALERT", {xb::Value(kNoAccess + path)});
    return xb::Value(false);
  }
  return xb::Value(true);
}

xb::Value PathText(xb::Args& a) { return xb::Value(PathSlash(a[0].AsText())); }
xb::Value PathAccessibleFn(xb::Args& a) { return xb::Value(a[0].IsText() && PathAccessible(a[0].AsText())); }

// SPRSCIEZKA is the same function as PATHSLASH. PATH_EXIST is PATHACCESIBLE, not PATHEXIST.
const xb::FunctionRegistrar kRegistrar(
    {
        {"PATHSLASH", PathText},
        {"SPRSCIEZKA", PathText},
        {"PATHEXIST", [](xb::Args& a) { return xb::Value(a[0].IsText() && PathExists(a[0].AsText())); }},
        {"PATHACCESIBLE", PathAccessibleFn},
        {"PATH_EXIST", PathAccessibleFn},
        {"PATHPREPARE", [](xb::Args& a) { return xb::Value(a[0].IsText() && PathPrepare(a[0].AsText())); }},
        {"DRIVENAME", [](xb::Args& a) { return xb::Value(DriveName(a[0])); }},
        {"ISWRITEABLE", [](xb::Args&) { return xb::Value(true); }},
        {"ISREADABLE", ISREADABLE},
        {"PATHDEF", [](xb::Args&) { return xb::Value(First8(ModuleName() + "DEF") + ".MEM"); }},
        {"PATHDIR", PATHDIR},
        {"PATHPASW", PATHPASW},
        {"PATHMEM", PATHMEM},
        {"SPR_SC", SPR_SC},
    },
    /*system=*/true);

}  // namespace
}  // namespace util
