// The start-up library's file, directory, record and code helpers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "startup/startlib.h"
#include "tables/descriptors.h"
#include "tables/locking.h"
#include "ui/text_util.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/fileio.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;

// IsDir and IsFile use stat, which follows symbolic links, so a link to a directory or to a
// regular file counts as one.
bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// lstat counts a dangling symbolic link as existing, so KillFile and FCopy treat any name already
// taken on the disk as present.
bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The Linux path of a stored directory, or "" when it is no directory.
std::string DirPath(const Value& dir) {
  // Non-text values and blank texts answer "" before any mapping; PathSlash gives MapPath the
  // directory form with its trailing separator.
  if (!dir.IsText() || Trim(dir.AsText()).empty()) return {};
  auto p = xb::MapPath(util::PathSlash(dir.AsText()));
  return p && IsDir(*p) ? *p : std::string();
}

// Copies from to a new file to: written under a temporary name in to's
// directory, which it takes only when whole and on the disk, its name on the
// disk too before the copy counts as made; never replaces a file.
bool CopyNew(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // The temporary file goes in the target's directory, so TakeName only renames. With no slash in
  // to, rfind gives npos, npos + 1 is 0 and dir is empty, hence "./".
  std::string dir = to.substr(0, to.rfind('/') + 1);
  std::string tmp = (dir.empty() ? std::string("./") : dir) + ".fcopyXXXXXX";
  int out = ::mkstemp(tmp.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  struct stat st;
  // The copy takes the source's permission bits; mkstemp alone would leave it 0600.
  if (::fstat(in, &st) == 0) ::fchmod(out, st.st_mode & 0777);
  // On the disk before it takes the name.
  bool ok = xb::CopyAll(in, out) && xb::SyncData(out);
  ::close(in);
  if (::close(out) != 0) ok = false;
  bool named = false;
  // named tells whether the temporary took the target's name. When it did not, the temporary is
  // unlinked, so no partial file is left. When the name was taken but TakeName still reports
  // failure, the copy stands under to and false is answered.
  if (ok) ok = xb::TakeName(tmp, to, /*replace=*/false, &named) == 0;
  if (!named) ::unlink(tmp.c_str());
  return ok;
}

const char* const kMonths[12] = {"styczeń", "luty",     "marzec",   "kwiecień", "maj",      "czerwiec",
                                 "lipiec",  "sierpień", "wrzesień", "październik", "listopad", "grudzień"};
const char* const kMonthsUpper[12] = {"STYCZEŃ", "LUTY",     "MARZEC",   "KWIECIEŃ", "MAJ",      "CZERWIEC",
                                      "LIPIEC",  "SIERPIEŃ", "WRZESIEŃ", "PAŹDZIERNIK", "LISTOPAD", "GRUDZIEŃ"};

// A text as it is, a whole number as its digits, anything else "".
std::string TextOrWholeNumber(const Value& v) {
  if (v.IsText()) return v.AsText();
  if (v.IsNumber()) {
    double n = v.AsNumber();
    // The 1e15 bound keeps the cast to long long exact. For example, 12.0 gives "12" and 12.5
    // gives "".
    if (n == std::floor(n) && std::fabs(n) < 1e15) return std::to_string(static_cast<long long>(n));
  }
  return {};
}

using xb::CallIfThere;

}  // namespace

bool DirExist(const Value& dir) { return !DirPath(dir).empty(); }

bool DirEmpty(const Value& dir) {
  std::string p = DirPath(dir);
  if (p.empty()) return false;
  DIR* d = ::opendir(p.c_str());
  if (!d) return false;
  bool empty = true;
  // The scan stops at the first entry other than "." and "..", so a lone hidden file makes the
  // directory non-empty.
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

bool KillFile(std::string_view file) {
  auto p = xb::MapPath(file);
  if (!p) return false;
  // FErase gets the stored name, not the mapped path. The answer rests on a second check, so a
  // file that was already absent answers true.
  if (Exists(*p)) xb::FErase(file);
  return !Exists(*p);
}

int MWorkArea() {
  xb::WorkAreas& areas = xb::WorkAreas::Get();
  // Area numbers start at 1, and a null Area(n) means no table is open there.
  for (int n = 1; n <= 250; ++n)
    if (!areas.Area(n)) return n;
  return 0;
}

bool QorFRename(std::string_view from, std::string_view to) { return xb::FRename(from, to); }

bool ClearDir(const Value& dir) {
  if (!dir.IsText() || Trim(dir.AsText()).empty()) return false;
  const std::string& d = dir.AsText();
  bool ok = true;
  // Listed names are appended to dir as given, so dir must end in "\". A failed erase clears ok
  // but the loop goes on, so every file is tried.
  for (const xb::DirEntry& e : xb::Directory(d + "*.*"))
    if (!xb::FErase(d + e.name)) ok = false;
  return ok;
}

bool FCopy(std::string_view source, std::string_view target, std::string* message) {
  auto from = xb::MapPath(source);
  auto to = xb::MapPath(target);
  std::string why;
  // The first failing check sets why. The source must be a regular file, the target name must map
  // and be free, and the copy must succeed and leave a regular file.
  if (!from || !IsFile(*from)) {
    why = "Plik " + std::string(source) + xb::Cp852(" nie istnieje.");
  } else if (!to || Exists(*to)) {
    // A target name that cannot be mapped gets the general copy-failure text, not the "exists"
    // one.
    why = to ? "Plik " + std::string(target) + xb::Cp852(" istnieje.") : xb::Cp852("Nie udało się skopiować pliku.");
  } else if (!CopyNew(*from, *to) || !IsFile(*to)) {
    why = xb::Cp852("Nie udało się skopiować pliku.");
  }
  if (why.empty()) return true;
  // message is written only on failure, so a caller's earlier text survives a success.
  if (message) *message = why;
  return false;
}

std::string PathNotSlash(std::string_view path) {
  std::string p = Trim(path);
  if (!p.empty() && p.back() == '\\') p.pop_back();
  return p;
}

std::vector<std::string> PathToDir(std::string_view path) {
  std::string p = PathNotSlash(path);
  std::vector<std::string> parts;
  size_t at;
  // A backslash at the very start stays with the first component.
  while ((at = p.rfind('\\')) != std::string::npos && at > 0) {
    std::string part = p.substr(at + 1);
    if (!part.empty()) parts.push_back(part);
    p.erase(at);
  }
  // A path that is only "\" yields an empty list.
  if (!p.empty() && p != "\\") parts.push_back(p);
  return parts;
}

int ExtractPathPos(std::string_view path) {
  Value v = xb::CallFunction("ATTOKEN", {Value(std::string(path))});
  // Whatever the registered ATTOKEN answers is truncated to an int.
  return static_cast<int>(v.AsNumber());
}

void QsDelete() {
  // CzyscRek blanks the fields first; only then is the current table's record marked deleted.
  CzyscRek();
  xb::CurrentTable().Delete();
}

std::string IdentClass(const Value& n) {
  if (!n.IsNumber()) return {};
  // 24 is both the table number handed to VEXAOPEN and the work area looked up afterwards.
  constexpr int kDepts = 24;
  xb::WorkAreas& areas = xb::WorkAreas::Get();
  int before = areas.Current();
  std::string dept;
  if (xb::CallFunction("VEXAOPEN", {Value(kDepts)}).AsLogical()) {
    if (xb::WorkArea* a = areas.Area(kDepts)) {
      // The seek uses the second order, and the previous controlling order is put back afterwards.
      // With fewer than two orders nothing is searched and dept stays "".
      int order = a->ControllingOrder();
      if (a->OrderCount() >= 2) {
        a->SetControllingOrder(2);
        int field = a->FieldIndex("DEPT");
        if (field >= 0 && a->Seek(Value(Sss(n.AsNumber())), false)) dept = a->GetField(field).AsText();
        a->SetControllingOrder(order);
      }
    }
  }
  // The previously selected area is selected again on every path, including when VEXAOPEN fails.
  areas.Select(before);
  return dept;
}

std::string UserToChar() {
  Value v = CallIfThere("USER_STR");
  // USER_USER is asked only when USER_STR is not registered or answers NIL. For example, 5 gives
  // "5", padded to " 5". "12" stays as it is, and longer texts are not cut.
  if (v.IsNil()) v = CallIfThere("USER_USER");
  std::string s = Trim(TextOrWholeNumber(v));
  return s.size() >= 2 ? s : std::string(2 - s.size(), ' ') + s;
}

Value MscArray() {
  std::vector<Value> items;
  for (int i = 0; i < 12; ++i) {
    char num[3];
    // "%02d" gives "01" to "12"; num holds the two digits and the terminator.
    std::snprintf(num, sizeof num, "%02d", i + 1);
    items.push_back(Value::FromItems({Value(xb::Cp852(kMonths[i])), Value(num)}));
  }
  return Value::FromItems(std::move(items));
}

std::string Miesiac(const Value& month) {
  int m = 0;
  if (month.IsNumber()) {
    double n = month.AsNumber();
    if (n == std::floor(n) && n >= 1 && n <= 12) m = static_cast<int>(n);
  } else if (month.IsText()) {
    std::string t = Trim(month.AsText());
    // Only one or two digits pass. "07" and "7" give 7, while "13" passes the digit test but fails
    // the range check and gives "".
    if (!t.empty() && t.size() <= 2 && t.find_first_not_of("0123456789") == std::string::npos) m = std::stoi(t);
  }
  return m >= 1 && m <= 12 ? xb::Cp852(kMonthsUpper[m - 1]) : std::string();
}

bool Even(const Value& n) {
  if (!n.IsNumber()) return false;
  double x = n.AsNumber();
  // fmod keeps the sign, so -4 counts as even. Non-whole numbers such as 2.5 fail the floor test
  // first.
  return x == std::floor(x) && std::fmod(x, 2.0) == 0;
}

namespace {

// Non-text arguments become "", which the path helpers treat as an empty path.
std::string TextArg(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }

xb::FunctionRegistrar reg(
    {
        {"DIREXIST", [](xb::Args& a) { return Value(DirExist(a[0])); }},
        {"DIREMPTY", [](xb::Args& a) { return Value(DirEmpty(a[0])); }},
        {"KILLFILE", [](xb::Args& a) { return Value(a[0].IsText() && KillFile(a[0].AsText())); }},
        {"MWORKAREA", [](xb::Args&) { return Value(MWorkArea()); }},
        {"QORFRENAME",
         [](xb::Args& a) { return Value(a[0].IsText() && a[1].IsText() && QorFRename(a[0].AsText(), a[1].AsText())); }},
        {"CLEARDIR", [](xb::Args& a) { return Value(ClearDir(a[0])); }},
        {"FCOPY",
         [](xb::Args& a) {
           // The third argument seeds message, and a failed copy stores the reason back into that
           // argument slot.
           std::string message = TextArg(a[2]);
           bool ok = FCopy(TextArg(a[0]), TextArg(a[1]), &message);
           if (!ok) a.Store(2, Value(message));
           return Value(ok);
         }},
        {"PATHNOTSLASH", [](xb::Args& a) { return Value(PathNotSlash(TextArg(a[0]))); }},
        {"PATHTODIR",
         [](xb::Args& a) {
           std::vector<Value> items;
           for (std::string& s : PathToDir(TextArg(a[0]))) items.emplace_back(std::move(s));
           return Value::FromItems(std::move(items));
         }},
        {"ECTRACTPATH", [](xb::Args& a) { return Value(ExtractPathPos(TextArg(a[0]))); }},
        {"QSDELETE",
         [](xb::Args&) {
           QsDelete();
           return Value();
         }},
        {"IDENTCLASS", [](xb::Args& a) { return Value(IdentClass(a[0])); }},
        {"USERTOCHAR", [](xb::Args&) { return Value(UserToChar()); }},
        {"MSCARRAY", [](xb::Args&) { return MscArray(); }},
        {"MIESIAC", [](xb::Args& a) { return Value(Miesiac(a[0])); }},
        {"EVEN", [](xb::Args& a) { return Value(Even(a[0])); }},
    },
    true);

}  // namespace
}  // namespace qor
