// The start-up library's file, directory and text utilities that every
// program of the suite links (DIREXIST, KILLFILE, MWORKAREA, FCOPY,
// PATHTODIR, MIESIAC ...), and its console library, which is a Windows
// library and is never loaded here.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace startup {
namespace {

constexpr int kLastFreeArea = 250;  // MWORKAREA looks no further

std::string AllTrim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

bool IsRegularFile(std::string_view stored) {
  auto p = xb::MapPath(stored);
  struct stat st;
  return p && ::stat(p->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// DIREXIST(cDir): the directory lists at least one entry, that is, it exists.
xb::Value DIREXIST(xb::Args& a) {
  if (!a[0].IsText()) return xb::Value(false);
  std::string dir = util::PathSlash(a[0].AsText());
  if (dir.empty()) return xb::Value(false);
  auto p = xb::MapPath(dir);
  struct stat st;
  return xb::Value(p && ::stat(p->c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// DIREMPTY(cDir): at most the directory's own two entries.
xb::Value DIREMPTY(xb::Args& a) {
  if (!a[0].IsText() || AllTrim(a[0].AsText()).empty()) return xb::Value(false);
  std::string dir = util::PathSlash(a[0].AsText());
  auto p = xb::MapPath(dir);
  struct stat st;
  if (!p || ::stat(p->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return xb::Value(false);
  size_t real = 0;
  for (const xb::DirEntry& e : xb::Directory(dir + "*.*", "HSD"))
    if (e.name != "." && e.name != "..") ++real;
  return xb::Value(real == 0);
}

// KILLFILE(cFile): true when the file is gone afterwards.
xb::Value KILLFILE(xb::Args& a) {
  if (!a[0].IsText()) return xb::Value(false);
  if (IsRegularFile(a[0].AsText())) xb::FErase(a[0].AsText());
  return xb::Value(!IsRegularFile(a[0].AsText()));
}

// MWORKAREA(): the first area without a table, at most 250.
xb::Value MWORKAREA(xb::Args&) {
  for (int n = 1; n <= kLastFreeArea; ++n)
    if (!xb::WorkAreas::Get().Area(n)) return xb::Value(n);
  return xb::Value(kLastFreeArea);
}

// CLEARDIR(cDir): erases every file listed in cDir (given with its backslash).
xb::Value CLEARDIR(xb::Args& a) {
  if (!a[0].IsText()) return xb::Value(false);
  std::string dir = a[0].AsText();
  bool ok = true;
  for (const xb::DirEntry& e : xb::Directory(dir + "*.*", "HS"))
    if (!xb::FErase(dir + e.name)) ok = false;
  return xb::Value(ok);
}

// FCOPY(cSource, cTarget, @cMessage)
xb::Value FCOPY(xb::Args& a) {
  std::string source = a[0].AsText(), target = a[1].AsText();
  auto fail = [&](const std::string& message) {
    a.Store(2, xb::Value(message));
    return xb::Value(false);
  };
  if (!IsRegularFile(source)) return fail(xb::Cp852("Plik ") + source + xb::Cp852(" nie istnieje."));
  if (IsRegularFile(target)) return fail(xb::Cp852("Plik ") + target + xb::Cp852(" istnieje."));
  bool copied = false;
  int in = xb::FOpen(source, xb::FO_READ | xb::FO_DENYNONE);
  if (in >= 0) {
    int out = xb::FCreate(target);
    if (out >= 0) {
      copied = true;
      std::string buf(64 * 1024, '\0');
      for (;;) {
        int64_t n = xb::FRead(in, buf.data(), buf.size());
        if (n <= 0) {
          copied = xb::FError() == 0;
          break;
        }
        if (xb::FWrite(out, std::string_view(buf.data(), static_cast<size_t>(n))) != n) {
          copied = false;
          break;
        }
      }
      if (!xb::FClose(out)) copied = false;
      if (!copied) xb::FErase(target);  // no half copy is left behind
    }
    xb::FClose(in);
  }
  if (!copied || !IsRegularFile(target)) return fail(xb::Cp852("Nie udało się skopiować pliku."));
  return xb::Value(true);
}

// PATHNOTSLASH(cPath): trimmed, without one trailing backslash.
std::string PathNotSlash(std::string_view path) {
  std::string p = AllTrim(path);
  if (!p.empty() && p.back() == '\\') p.pop_back();
  return p;
}

// PATHTODIR(cPath): the components from the last to the first.
xb::Value PATHTODIR(xb::Args& a) {
  std::string p = PathNotSlash(a[0].AsText());
  std::vector<xb::Value> parts;
  size_t cut;
  while ((cut = p.rfind('\\')) != std::string::npos && cut > 0) {
    parts.emplace_back(p.substr(cut + 1));
    p.erase(cut);
  }
  if (!p.empty()) parts.emplace_back(p);
  return xb::Value::FromItems(std::move(parts));
}

// ECTRACTPATH(cPath): where the last word begins.
xb::Value ECTRACTPATH(xb::Args& a) { return xb::CallFunction("ATTOKEN", {a[0]}); }

struct Month {
  const char* name;   // as MSCARRAY lists it
  const char* upper;  // as MIESIAC gives it
};
constexpr Month kMonths[12] = {
    {"styczeń", "STYCZEŃ"},   {"luty", "LUTY"},       {"marzec", "MARZEC"},
    {"kwiecień", "KWIECIEŃ"}, {"maj", "MAJ"},         {"czerwiec", "CZERWIEC"},
    {"lipiec", "LIPIEC"},     {"sierpień", "SIERPIEŃ"}, {"wrzesień", "WRZESIEŃ"},
    {"październik", "PAŹDZIERNIK"}, {"listopad", "LISTOPAD"}, {"grudzień", "GRUDZIEŃ"}};

xb::Value MSCARRAY(xb::Args&) {
  std::vector<xb::Value> items;
  for (int i = 0; i < 12; ++i) {
    char num[3] = {static_cast<char>('0' + (i + 1) / 10), static_cast<char>('0' + (i + 1) % 10), 0};
    items.push_back(xb::Value::FromItems({xb::Value(xb::Cp852(kMonths[i].name)), xb::Value(num)}));
  }
  return xb::Value::FromItems(std::move(items));
}

xb::Value MIESIAC(xb::Args& a) {
  double n = a[0].IsNumber() ? a[0].AsNumber() : a[0].IsText() ? xb::CallFunction("VAL", {a[0]}).AsNumber() : 0;
  if (n < 1 || n > 12 || n != static_cast<int>(n)) return xb::Value("");
  return xb::Value(xb::Cp852(kMonths[static_cast<int>(n) - 1].upper));
}

const std::string& NotLoadedText() {
  static const std::string t = xb::Cp852("Biblioteka dynamiczna ConsoleUtils.dll nie jest załadowana.");
  return t;
}

// SECDLLCALL(nConvention, cFunction, ...): the console library is a Windows
// library; it is never loaded here, so the call is refused with the message.
xb::Value SECDLLCALL(xb::Args&) {
  if (xb::FindFunction("MYALERT")) xb::CallFunction("MYALERT", {xb::Value(NotLoadedText())});
  return xb::Value();
}

xb::Value ConsoleCall(xb::Args& a) {
  xb::Value r = SECDLLCALL(a);
  return xb::Value(r.IsNumber() && r.AsNumber() != 0);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"DIREXIST", DIREXIST},
        {"DIREMPTY", DIREMPTY},
        {"KILLFILE", KILLFILE},
        {"MWORKAREA", MWORKAREA},
        {"QORFRENAME", [](xb::Args& a) { return xb::Value(xb::FRename(a[0].AsText(), a[1].AsText())); }},
        {"CLEARDIR", CLEARDIR},
        {"FCOPY", FCOPY},
        {"PATHNOTSLASH", [](xb::Args& a) { return xb::Value(PathNotSlash(a[0].AsText())); }},
        {"PATHTODIR", PATHTODIR},
        {"ECTRACTPATH", ECTRACTPATH},
        {"MSCARRAY", MSCARRAY},
        {"MIESIAC", MIESIAC},
        {"EVEN", [](xb::Args& a) { return xb::Value(static_cast<long long>(a[0].AsNumber()) % 2 == 0); }},
        {"LOADDLLUTILS", [](xb::Args&) { return xb::Value(false); }},
        {"FREEDLLUTILS", [](xb::Args&) { return xb::Value(); }},
        {"SECDLLCALL", SECDLLCALL},
        {"SETCONSSIZE", ConsoleCall},
        {"SETCONSTITTLE", ConsoleCall},
        {"SETCONSFULLSCREEN", ConsoleCall},
        {"SHELLEXEC", SECDLLCALL},
    },
    /*system=*/true);

}  // namespace
}  // namespace startup
