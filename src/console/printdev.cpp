// The printer device: settings, the printer file or sink, and the head
// position that PROW()/PCOL() report.
#include "console/printdev.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/state.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/files.h"
#include "xbase/output_file.h"
#include "xbase/paths.h"
#include "xbase/runtime.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace xb::con {
namespace {

struct Printer {
  FILE* file = nullptr;
  std::string path;          // Linux path of the open file
  std::string opened_as;     // the _SET_PRINTFILE text it was opened for
  bool null_device = false;  // SET PRINTER TO NUL: output is dropped
  xb::OutputRefusal refused = xb::OutputRefusal::kNone;  // of the last file asked for
  std::function<void(std::string_view)> sink;
  int row = 0;
  int col = 0;
};

Printer& P() {
  static Printer* p = new Printer;
  return *p;
}

// A failed write to the printer file is the runtime's write error, not
// silence: the handler may retry (while the file is open), or take the
// default, and the bytes are lost.
bool RaiseWriteError(const std::string& path, int os, bool can_retry) {
  auto err = MakeError(EG_WRITE, 0, "Write error", "SET PRINTER");
  err->filename = path;
  err->osCode = WinErrorFromErrno(os);
  err->canRetry = can_retry;
  err->canDefault = true;
  return Raise(err).outcome == RaiseOutcome::kRetry;
}

void CloseFile() {
  auto& p = P();
  p.null_device = false;
  if (p.file) {
    FILE* f = p.file;
    std::string path = p.path;
    bool ok = std::fflush(f) == 0;
    int os = errno;
    p.file = nullptr;
    p.path.clear();
    // The close may fail too: a network file system reports there (EIO) a
    // write-back it could not make.
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      os = errno;
    }
    if (ok) return;
    // Where no error handler may be asked (the end of the run; a destructor
    // run by a BREAK, where a handler that leaves too would end the program
    // on the spot) the failure is told on standard error instead.
    if (ClosesMayRaise()) RaiseWriteError(path, os, false);
    else ReportWithoutHandler(path + ": Write error: " + std::strerror(os));
  }
}

bool OpenFile(std::string_view stored, bool additive) {
  auto& p = P();
  CloseFile();
  p.refused = OutputRefusal::kNone;
  p.opened_as = std::string(stored);
  std::string trimmed(stored);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  if (trimmed.empty()) return true;
  if (IsNullDevice(trimmed)) {
    p.null_device = true;
    return true;
  }
  auto mapped = MapPath(trimmed);
  if (!mapped) return false;
  // A device (/dev/lp0, /dev/full) is written as it is named; a file name
  // without an extension is a print file, ".PRN".
  struct stat st {};
  bool device = ::stat(mapped->c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!device) {
    std::string named = WithDefaultExtension(trimmed, ".PRN");
    if (named != trimmed) {
      mapped = MapPath(named);
      if (!mapped) return false;
    }
  }
  const int fd = OpenOutputFile(*mapped, additive, &p.refused);
  if (fd < 0) return false;
  p.file = ::fdopen(fd, additive ? "ab" : "wb");
  if (!p.file) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  p.path = *mapped;
  return true;
}

// SET(_SET_PRINTFILE, name) opens the file too.
void Sync() {
  auto& p = P();
  const Value& v = GetSetting(_SET_PRINTFILE);
  const std::string& name = v.IsText() ? v.AsText() : std::string();
  if (name != p.opened_as) OpenFile(name, false);
}

void CheckFile(bool ok) {
  auto& p = P();
  while (!ok && p.file) {
    int os = errno;
    std::clearerr(p.file);
    if (!RaiseWriteError(p.path, os, true)) return;
    ok = std::fflush(p.file) == 0;
  }
}

void Emit(std::string_view bytes) {
  Sync();
  auto& p = P();
  if (p.null_device) return;
  if (p.file) {
    CheckFile(std::fwrite(bytes.data(), 1, bytes.size(), p.file) == bytes.size());
  } else if (p.sink) {
    p.sink(bytes);
  } else {
    // No printer at all: the runtime's "printer not ready", not silence.
    for (;;) {
      auto err = MakeError(EG_PRINT, 0, "Printer not ready", "PRINTER");
      err->canRetry = true;
      err->canDefault = true;
      if (Raise(err).outcome != RaiseOutcome::kRetry) return;
      Sync();
      if (p.null_device) return;
      if (p.file || p.sink) {
        Emit(bytes);
        return;
      }
    }
  }
}

void FlushFile() {
  if (P().file) CheckFile(std::fflush(P().file) == 0);
}

void Blanks(int n) {
  if (n > 0) Emit(std::string(static_cast<size_t>(n), ' '));
}

}  // namespace

namespace detail {
void ResetPrinter() {
  CloseFile();
  P().opened_as.clear();
  P().row = P().col = 0;
  SetSetting(_SET_PRINTFILE, Value(""));
  SetSetting(_SET_DEVICE, Value("SCREEN"));
  SetSetting(_SET_PRINTER, Value(false));
  SetSetting(_SET_CONSOLE, Value(true));
}
}  // namespace detail

bool SetPrinterFile(std::string_view stored, bool additive) {
  bool ok = OpenFile(stored, additive);
  if (!ok) P().opened_as.clear();
  SetSetting(_SET_PRINTFILE, Value(ok ? std::string(stored) : std::string()));
  return ok;
}

bool PrinterFileRefused() { return P().refused != OutputRefusal::kNone; }

const std::string& PrinterFilePath() {
  Sync();
  return P().path;
}

void SetPrinterSink(std::function<void(std::string_view)> sink) { P().sink = std::move(sink); }

void SetDevicePrinter(bool printer) { SetSetting(_SET_DEVICE, Value(printer ? "PRINTER" : "SCREEN")); }

bool DeviceIsPrinter() {
  const Value& v = GetSetting(_SET_DEVICE);
  return v.IsText() && Upper(v.AsText()).rfind("PRIN", 0) == 0;
}

void SetPrinterOn(bool on) { SetSetting(_SET_PRINTER, Value(on)); }
bool PrinterOn() { return GetSetting(_SET_PRINTER).AsLogical(); }
void SetConsoleOn(bool on) { SetSetting(_SET_CONSOLE, Value(on)); }
bool ConsoleOn() {
  const Value& v = GetSetting(_SET_CONSOLE);
  return !v.IsLogical() || v.AsLogical();
}

int PRow() { return P().row; }
int PCol() { return P().col; }

void SetPrc(int row, int col) {
  P().row = row < 0 ? 0 : row;
  P().col = col < 0 ? 0 : col;
}

void PrinterPos(int row, int col) {
  auto& p = P();
  if (row < 0) row = 0;
  if (col < 0) col = 0;
  if (row < p.row) {
    Emit(kFormFeed);
    p.row = p.col = 0;
  }
  if (row == p.row && col < p.col) {
    // Left on the same row: the head cannot go back, so the next line starts.
    Emit(kNewLine);
    ++p.row;
    p.col = 0;
  }
  while (p.row < row) {
    Emit(kNewLine);
    ++p.row;
    p.col = 0;
  }
  Blanks(col - p.col);
  p.col = std::max(p.col, col);
}

void PrinterOut(std::string_view text) {
  Emit(text);
  P().col += static_cast<int>(text.size());
}

void PrinterNewLine() {
  Emit(kNewLine);
  ++P().row;
  P().col = 0;
  FlushFile();
}

void Eject() {
  Emit(kFormFeed);
  P().row = P().col = 0;
  FlushFile();
}

void FlushPrinter() { FlushFile(); }

bool PortReady() {
  const char* env = std::getenv("QORADM_LPT");
  const char* path = env && *env ? env : "/dev/lp0";
  int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void ClosePrinter() {
  CloseFile();
  P().opened_as.clear();
  SetSetting(_SET_PRINTFILE, Value(""));
}

namespace {

// A print file still open as the run ends is written and closed last, as
// the tables still open are: no error handler is asked there, and a failure
// goes to standard error and the exit status (not to the C library's flush
// at the process's exit, whose failure nobody sees).
const ExitRegistrar kClosePrintFile(
    "PRINTFILE_CLOSE$",
    [] {
      ClosesWithoutRaising at_the_end;
      ClosePrinter();
    },
    1000);

}  // namespace

}  // namespace xb::con
