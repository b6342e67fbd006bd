// The error report (ERRORS.TXT and the memo of the error table) and the row
// of ERRORLOG.DBF.
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "console/input.h"
#include "console/screen.h"
#include "util/errorsys.h"
#include "util/errorsys_internal.h"
#include "util/text_trim.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"
#include "xbase/selected_area.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

// Every report line ends with CR LF.
constexpr const char* kCrLf = "\r\n";
// The 70-star rule opens most sections and stands alone for an empty argument or stack section.
const std::string kStars(70, '*');

// The table code of ERRORLOG.DBF.
constexpr int kErrorLogTable = 13;
// The directory in the installation's form; MapPath turns it into the host path.
constexpr const char* kErrorLogDir = "\\ZQ\\INSTAL\\";

// Cuts or pads to exactly n characters, so a long name loses its tail.
std::string PadRight(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// A longer text keeps its last n characters: "1234" at 3 gives "234".
std::string PadLeft(const std::string& s, size_t n) {
  if (s.size() >= n) return s.substr(s.size() - n);
  return std::string(n - s.size(), ' ') + s;
}

std::string NumberText(double n) { return LTrim(xb::StrNumber(xb::Value(n))); }

// Hours wrap at 24; 45296.7 seconds floors to 45296 and prints 12:34:56.
std::string TimeText() {
  long s = static_cast<long>(std::floor(xb::Now().seconds));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", (s / 3600) % 24, (s / 60) % 60, s % 60);
  return buf;
}

// A text answered by a function of another subsystem, "" when it is not
// registered, fails or answers something else.
std::string TextCall(const char* name, std::initializer_list<xb::Value> args = {}) {
  xb::Value v = detail::QuietCall(name, args);
  return v.IsText() ? v.AsText() : std::string();
}

class Report {
 public:
  void Line(const std::string& s) { out_ += s + kCrLf; }
  const std::string& Text() const { return out_; }

 private:
  std::string out_;
};

// The SETDRVRPAR line for 7 is always written, even empty; those for 8 and 9 only when they have
// text.
void InformationSection(Report& r) {
  r.Line(kStars);
  r.Line(TextCall("SETDRVRPAR", {xb::Value(7)}));
  for (int n : {8, 9}) {
    std::string line = TextCall("SETDRVRPAR", {xb::Value(n)});
    if (!line.empty()) r.Line(line);
  }
  // A session without a user has no right in any system (level 6).
  xb::Value level = detail::QuietCall("USER_LEVEL", {});
  r.Line("Uprawnienia:" + NumberText(level.IsNumber() ? level.AsNumber() : 6));
}

// Any severity but the three named ones reads "Condition".
std::string SeverityText(int severity) {
  switch (severity) {
    case xb::ES_WARNING: return "Warning";
    case xb::ES_ERROR: return "Error";
    case xb::ES_CATASTROPHIC: return "Catastrophic Error";
    default: return "Condition";
  }
}

void ErrorSection(Report& r, const xb::ErrorObject& e) {
  r.Line(kStars);
  xb::Value version = detail::QuietCall("VERSION", {});
  // The runtime's own version text stands in when no VERSION function answers text.
  r.Line("Compiler:    " + (version.IsText() ? version.AsText() : detail::RuntimeVersion()));
  r.Line("Date:        " + xb::DateToText(xb::Now().day) + " " + TimeText());
  r.Line("Module:      " + TextCall("TCFGNS") + "/" + TextCall("TCFGNSS") + "/" + TextCall("TCFGNSSS"));
  r.Line("Mod.version: " + TextCall("TCFGINTERNAL") + " " + TextCall("TCFGDATETIME"));
  r.Line("Lib.version: " + TextCall("TCFGLIBINTERNAL") + " " + TextCall("TCFGLIBDATETIME"));
  r.Line("Severity:    " + SeverityText(e.severity));
  r.Line("Subsystem:   " + e.subSystem);
  r.Line("subCode:     " + std::to_string(e.subCode));
  r.Line("genCode:     " + std::to_string(e.genCode));
  // A file name gets one space before it; without one the label ends the line.
  r.Line("fileName:    " + (e.filename.empty() ? std::string() : " " + e.filename));
  r.Line("osCode:      " + std::to_string(e.osCode) + " " + ErrDosDesc(e.osCode));
  r.Line("Desctiption: " + e.description);
  r.Line("Operation:   " + e.operation);
}

// Text and memo values show at most their first 40 bytes, arrays their length, objects their class
// name.
std::string ArgumentText(const xb::Value& v) {
  switch (v.type()) {
    case xb::Type::kNil: return "       NIL";
    case xb::Type::kArray: return "     Array  (" + std::to_string(v.Len()) + ")";
    case xb::Type::kBlock: return "     Block";
    case xb::Type::kText:
      return (v.IsMemo() ? "      Memo: " : " Character: ") + v.AsText().substr(0, 40);
    case xb::Type::kDate: return "      Date: " + xb::DateToDtos(v.AsDate());
    case xb::Type::kLogical: return std::string("   Logical  (.") + (v.AsLogical() ? "T" : "F") + ".)";
    case xb::Type::kNumber: return "   Numeric: " + LTrim(xb::StrNumber(v));
    case xb::Type::kObject: return "    Object: " + v.AsObject()->ClassName();
  }
  return "   Unknown";
}

void ArgumentSection(Report& r, const xb::ErrorObject& e) {
  // Without an argument array the section is a lone star rule.
  if (!e.args.IsArray()) {
    r.Line(kStars);
    return;
  }
  r.Line("Arguments:");
  // Arguments are numbered from 1, right-aligned in 10 columns.
  for (size_t i = 1; i <= e.args.Len(); ++i) r.Line(PadLeft(std::to_string(i), 10) + ArgumentText(*e.args.At(i)));
}

void StackSection(Report& r, const ErrorMoment& at) {
  if (at.stack.empty()) {
    r.Line(kStars);
    return;
  }
  r.Line("CallStack:");
  // Frames are numbered from 0, innermost first; names are cut or padded to 12 and the
  // parenthesised line to 6, e.g. "  0. MAIN        (42)  ".
  for (size_t i = 0; i < at.stack.size(); ++i)
    r.Line(PadLeft(std::to_string(i), 3) + ". " + PadRight(at.stack[i].name, 12) +
           PadRight("(" + std::to_string(at.stack[i].line) + ")", 6));
}

// Built before anything of the handler's own opens a table.
std::vector<std::string> WorkAreaLines() {
  std::vector<std::string> lines;
  xb::WorkAreas& areas = xb::WorkAreas::Get();
  int current = areas.Current();
  lines.push_back("Databases:    (current: " + std::to_string(current) + ")");
  // An area is listed only when ERRRETFILE names a file for it; the current one is marked "-->",
  // and the 25-wide column shows alias, record/last record and [controlling order], or blanks for
  // an area without alias.
  for (int n = 1; n <= 254; ++n) {
    std::string file = Trim(TextCall("ERRRETFILE", {xb::Value(n)}));
    if (file.empty()) continue;
    std::string where(25, ' ');
    if (xb::WorkArea* a = areas.Area(n); a && !a->Alias().empty()) {
      where = PadRight(a->Alias() + " " + std::to_string(a->RecNo()) + "/" + std::to_string(a->LastRec()) + "[" +
                           std::to_string(a->ControllingOrder()) + "]",
                       25);
    }
    lines.push_back(std::string(n == current ? "-->" : "   ") + PadLeft(std::to_string(n), 3) + ". " + where + file);
  }
  return lines;
}

// MEMORY() answers when registered; otherwise sysinfo gives kibibytes: kind 3 free swap, kind 4
// always 0, any other kind free RAM, and 0 when sysinfo fails. A zero mem_unit counts as 1.
double MemoryFigure(int kind) {
  xb::Value v = detail::QuietCall("MEMORY", {xb::Value(kind)});
  if (v.IsNumber()) return v.AsNumber();
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return 0;
  double unit = si.mem_unit ? si.mem_unit : 1;
  switch (kind) {
    case 3: return std::floor(si.freeswap * unit / 1024);
    case 4: return 0;
    default: return std::floor(si.freeram * unit / 1024);
  }
}

// FILES() answers when registered; otherwise the soft RLIMIT_NOFILE minus the entries of
// /proc/self/fd, clamped to 0..255: a limit of 1024 with 10 open gives 255.
int FilesStillOpenable() {
  xb::Value v = detail::QuietCall("FILES", {});
  if (v.IsNumber()) return static_cast<int>(v.AsNumber());
  struct rlimit rl {};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
  int open = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != decltype(it)(); it.increment(ec))
    ++open;
  long left = static_cast<long>(rl.rlim_cur) - open;
  return left < 0 ? 0 : static_cast<int>(std::min(left, 255L));
}

void EnvironmentSection(Report& r, const ErrorMoment& at) {
  r.Line(kStars);
  r.Line("curDir:      " + xb::CurDirText());
  r.Line("diskSpace:   " + LTrim(xb::TransformValue(xb::Value(xb::DiskSpace(0)), "9,999,999,999")));
  std::string memory;
  // Kinds 0 to 4 joined by "/".
  for (int kind = 0; kind <= 4; ++kind) memory += (kind ? "/" : "") + NumberText(MemoryFigure(kind));
  r.Line("Memory:      " + memory);
  const char* clipper = std::getenv("CLIPPER");
  r.Line("CLIPPER:     " + std::string(clipper ? clipper : ""));
  r.Line("canOpen:     " + std::to_string(FilesStillOpenable()));
  // Without a taken moment the key and both cursor coordinates read "Unknown".
  r.Line("lastKey:     " + (at.known ? std::to_string(at.last_key) : std::string("Unknown")));
  r.Line("cursorPos:   " + (at.known ? std::to_string(at.row) : std::string("Unknown")) + "," +
         (at.known ? std::to_string(at.col) : std::string("Unknown")));
}

// Characters only, as the screen holds them when the report is built; colours are left out.
void ScreenSection(Report& r) {
  r.Line(kStars);
  int rows = xb::con::MaxRow() + 1, cols = xb::con::MaxCol() + 1;
  for (int row = 0; row < rows; ++row) {
    std::string line;
    line.reserve(static_cast<size_t>(cols));
    for (int col = 0; col < cols; ++col) line += static_cast<char>(xb::con::CellAt(row, col).ch);
    r.Line(line);
  }
}

// The work-area lines come from the caller, taken before it opens its own table, so the error
// table is not among them.
std::string BuildReport(const xb::ErrorObject& e, const ErrorMoment& at, const std::vector<std::string>& areas) {
  Report r;
  InformationSection(r);
  ErrorSection(r, e);
  ArgumentSection(r, e);
  StackSection(r, at);
  r.Line(kStars);
  for (const std::string& l : areas) r.Line(l);
  EnvironmentSection(r, at);
  ScreenSection(r);
  return r.Text();
}

// Whether the table file at path holds less than its header: fewer bytes
// than the fixed header, or than the header length it gives.
bool ShorterThanItsHeader(const std::string& path) {
  // A file that cannot be opened counts as not short.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  unsigned char head[32] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (in.gcount() < static_cast<std::streamsize>(sizeof head)) return true;
  in.seekg(0, std::ios::end);
  // Bytes 8 and 9 hold the header length, low byte first: 0x41, 0x00 give 65, so a 40-byte file is
  // short.
  return static_cast<long long>(in.tellg()) < (head[8] | (head[9] << 8));
}

}  // namespace

std::vector<std::string> WorkAreaReportLines() { return WorkAreaLines(); }

// Key, cursor and stack as they stand when called; DefError calls it before anything else.
ErrorMoment TakeErrorMoment() {
  ErrorMoment at;
  at.last_key = xb::con::LastKey();
  at.row = xb::con::Row();
  at.col = xb::con::Col();
  at.known = true;
  at.stack = CurrentStack();
  // The handler's own frames (the installed block, DEFERROR) are not the
  // error's place.
  static const char* const kOwn[] = {"DEFERROR", "(b)ERRORSYS", "ERRORSYS", "(b)DEFERROR"};
  size_t skip = 0;
  // Only the leading run of handler frames goes: the scan stops at the first other name, so a
  // handler frame deeper in the stack stays.
  while (skip < at.stack.size() &&
         std::any_of(std::begin(kOwn), std::end(kOwn), [&](const char* n) { return at.stack[skip].name == n; }))
    ++skip;
  at.stack.erase(at.stack.begin(), at.stack.begin() + static_cast<long>(skip));
  return at;
}

std::string ErrorReport(const xb::ErrorObject& e, const ErrorMoment& at) {
  return BuildReport(e, at, WorkAreaLines());
}

std::string ErrorLogErrorText(const xb::ErrorObject& e) {
  std::string s = e.subSystem + "/" + std::to_string(e.subCode) + " (" + std::to_string(e.genCode) + ")";
  // Subsystem "DBFNTX", subCode 1001, genCode 21 give "DBFNTX/1001 (21)"; an osCode of 32 then
  // adds "32 DOS(" + its text + ")" straight after the parenthesis.
  if (e.osCode != 0) s += std::to_string(e.osCode) + " DOS(" + ErrDosDesc(e.osCode) + ")";
  return s;
}

std::string ErrorLogLocation(const ErrorMoment& at) {
  // Names the innermost frame, cut or padded to 11; an empty stack gives 11 spaces and "(0)".
  StackFrame f = at.stack.empty() ? StackFrame{} : at.stack.front();
  return PadRight(f.name, 11) + "(" + std::to_string(f.line) + ")";
}

std::string ErrorLogOperation(const xb::ErrorObject& e) {
  return (e.operation.empty() ? std::string() : e.operation + " ") + e.description;
}

bool WriteErrorLog(const xb::ErrorObject& e, const ErrorMoment& at) {
  // The screen is saved first and restored after, so nothing the table work draws stays; the work
  // areas are listed before table 13 opens.
  std::string screen = xb::con::SaveScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol());
  std::vector<std::string> areas = WorkAreaLines();
  // An error or BREAK inside ends the body and makes the answer false instead of reaching the
  // global handler again.
  bool written = detail::Quietly([&] {
    // Without the installation directory there is no table to write to;
    // the table layer is not asked (it would report the failed creation).
    std::error_code ec;
    auto dir = xb::MapPath(kErrorLogDir);
    if (!dir || !std::filesystem::is_directory(*dir, ec)) return false;
    // A table left shorter than its header (by a program that found the
    // disk full) is reported by the open once; later errors of the run go
    // on without it, while it stays short, rather than report it again.
    static std::string reported_short;
    const std::string table = std::string(kErrorLogDir) + "ERRORLOG.DBF";
    std::optional<std::string> path = xb::MapPath(table);
    if (path && *path == reported_short && ShorterThanItsHeader(*path)) return false;
    if (!xb::CallFunction("VEXAOPEN", {xb::Value(kErrorLogTable), xb::Value(), xb::Value("AHPL")}).AsLogical()) {
      if (path && ShorterThanItsHeader(*path)) reported_short = *path;
      return false;
    }
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    xb::WorkArea* area = wa.Area(kErrorLogTable);
    if (!area) return false;
    // From here every way out, a return or an error unwinding through the guard, closes table 13;
    // reselect, declared after it, is destroyed first.
    struct Closer {
      ~Closer() {
        xb::ClosesWithoutRaising in_a_destructor;
        xb::CallFunction("VEXACLOSE", {xb::Value(kErrorLogTable)});
      }
    } closer;
    const xb::SelectedAreaKeeper reselect;
    wa.Select(kErrorLogTable);
    if (!area->Append()) return false;
    // Fields the table lacks are skipped; a text longer than a character field is cut to the
    // field's width.
    auto put = [&](const char* name, xb::Value v) {
      int i = area->FieldIndex(name);
      if (i < 0) return;
      const xb::FieldInfo& f = area->Field(i);
      if (v.IsText() && f.type == 'C' && v.AsText().size() > static_cast<size_t>(f.len))
        v = xb::Value(v.AsText().substr(0, static_cast<size_t>(f.len)));
      area->PutField(i, v);
    };
    put("NS", xb::Value(TextCall("TCFGNS")));
    put("DATE", xb::Value::Date(xb::Now().day));
    put("TIME", xb::Value(TimeText()));
    put("ERROR", xb::Value(ErrorLogErrorText(e)));
    put("LOCATION", xb::Value(ErrorLogLocation(at)));
    put("OPERATION", xb::Value(ErrorLogOperation(e)));
    put("MEMO", xb::Value(BuildReport(e, at, areas)));
    area->Commit();
    area->Unlock();
    return true;
  });
  xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen);
  // The confirmation comes only after the screen is back, and only when the row was written.
  if (written) detail::QuietCall("MYALERT", {xb::Value(xb::Cp852("Opis błędu zapisany w ERRORLOG"))});
  return written;
}

bool AppendErrorReport(const xb::ErrorObject& e, const ErrorMoment& at) {
  static const std::string kFile = "ERRORS.TXT";
  std::string screen = xb::con::SaveScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol());
  std::vector<std::string> areas = WorkAreaLines();
  std::string text = BuildReport(e, at, areas) + "\f";
  // Opened at its end when it exists, else created; a short write (a full
  // disk) is a failure too.
  int h = xb::FOpen(kFile, xb::FO_WRITE | xb::FO_DENYWRITE);
  // When the open fails the file is created only if it does not exist; an existing file that
  // cannot be opened is a failure.
  if (h < 0) {
    std::error_code ec;
    auto path = xb::MapPath(kFile);
    if (path && !std::filesystem::exists(*path, ec)) h = xb::FCreate(kFile);
  }
  // A failed seek to the end, a write storing fewer bytes than the text, or a failed close each
  // make the result false.
  bool ok = h >= 0 && xb::FSeek(h, 0, xb::FS_END) >= 0 &&
            xb::FWrite(h, text) == static_cast<int64_t>(text.size());
  if (h >= 0 && !xb::FClose(h)) ok = false;
  xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen);
  detail::QuietCall("MYALERT",
                    {xb::Value(ok ? xb::Cp852("Opis błędu wysłany do: ") + kFile : xb::Cp852("Błąd zapisu."))});
  return ok;
}

}  // namespace qor
