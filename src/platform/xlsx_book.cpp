// The .xlsx writer and the desktop opener.
#include "platform/xlsx_book.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xbase/fileio.h"
#include "xbase/output_file.h"

extern char** environ;

namespace plat {
namespace {

// The bytes of the file at path, all of them; false on an error (errno set).
bool ReadWhole(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    size_t got = 0;
    ok = xb::PreadAll(fd, buf, sizeof buf, static_cast<off_t>(out->size()), &got);
    if (!ok || got == 0) break;
    out->append(buf, got);
  }
  const int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

}  // namespace

void XlsxBook::SetFont(std::string name, double size) {
  if (!name.empty()) font_ = std::move(name);
  if (size > 0) size_ = size;
}

void XlsxBook::SetText(int row, int col, std::string utf8) { cells_[{row, col}] = std::move(utf8); }
void XlsxBook::SetNumber(int row, int col, double value) { cells_[{row, col}] = value; }

std::variant<std::monostate, std::string, double> XlsxBook::Cell(int row, int col) const {
  auto it = cells_.find({row, col});
  if (it == cells_.end()) return std::monostate{};
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::get<double>(it->second);
}

int XlsxBook::LastRow() const noexcept { return cells_.empty() ? 0 : cells_.rbegin()->first.first; }

bool XlsxBook::Save(const std::string& path, const std::string& sheet_name, std::string* error,
                    bool* refused) const {
  if (refused) *refused = false;
  if (xb::CheckOutputFile(path) != xb::OutputRefusal::kNone) {
    if (refused) *refused = true;
    *error = path + ": a data file or a file in use, not replaced";
    return false;
  }
  // The library would say only "usually a permissions error", and print
  // that on standard error besides.
  std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  if (dir.empty()) dir = "/";
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = dir + ": no such directory";
    return false;
  }
  // The library opens the file it writes, emptying it, only as the book is
  // closed: it writes a passing file beside it, whose bytes then go into the
  // file as OpenOutputFile opens it (looked at for locks on that descriptor,
  // then emptied), so a file another program locks meanwhile keeps its bytes.
  // The passing file is read whole before that open: a book that cannot be
  // made or read back leaves the old file as it was.
  // Where this user may write the file but not make one beside it, the
  // passing file is made in the temporary directory.
  std::string passing;
  int made = xb::CreateUniqueFile(dir + "/", &passing);
  if (made < 0 && (errno == EACCES || errno == EPERM)) {
    const char* tmp = std::getenv("TMPDIR");
    made = xb::CreateUniqueFile(std::string(tmp && *tmp ? tmp : "/tmp") + "/", &passing);
  }
  if (made < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(made, 0600);  // the book's data for this user only, wherever it passes
  ::close(made);
  struct Passing {
    const std::string& path;
    ~Passing() { ::unlink(path.c_str()); }
  } drop_passing{passing};
  lxw_workbook* wb = workbook_new(passing.c_str());
  if (!wb) {
    *error = path + ": " + std::strerror(errno ? errno : EACCES);
    return false;
  }
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheet_name.empty() ? nullptr : sheet_name.c_str());
  lxw_format* fmt = workbook_add_format(wb);
  format_set_font_name(fmt, font_.c_str());
  format_set_font_size(fmt, size_);
  for (const auto& [pos, v] : cells_) {
    lxw_row_t r = static_cast<lxw_row_t>(pos.first - 1);
    lxw_col_t c = static_cast<lxw_col_t>(pos.second - 1);
    if (pos.first < 1 || pos.second < 1 || pos.first > 1048576 || pos.second > 16384) continue;
    if (const auto* s = std::get_if<std::string>(&v)) worksheet_write_string(ws, r, c, s->c_str(), fmt);
    else worksheet_write_number(ws, r, c, std::get<double>(v), fmt);
  }
  errno = 0;
  lxw_error rc = workbook_close(wb);
  if (rc != LXW_NO_ERROR) {
    int err = errno;
    *error = path + ": " + (err ? std::strerror(err) : lxw_strerror(rc));
    return false;
  }
  std::string bytes;
  if (!ReadWhole(passing, &bytes)) {
    *error = path + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  xb::OutputRefusal refusal = xb::OutputRefusal::kNone;
  const int to = xb::OpenOutputFile(path, /*append=*/false, &refusal);
  if (to < 0) {
    if (refusal != xb::OutputRefusal::kNone) {
      if (refused) *refused = true;
      *error = path + ": a data file or a file in use, not replaced";
    } else {
      *error = path + ": " + std::strerror(errno);
    }
    return false;
  }
  bool ok = xb::PwriteAll(to, bytes.data(), bytes.size(), 0);
  int err = errno;
  if (::close(to) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) *error = path + ": " + std::strerror(err ? err : EIO);
  return ok;
}

std::string DesktopOpener() {
  const char* env = std::getenv("QORADM_OPEN");
  return env && *env ? env : "xdg-open";
}

bool OpenWithDesktop(const std::string& path, std::string* error, bool* no_program) {
  if (no_program) *no_program = false;
  std::string program = DesktopOpener();
  std::vector<char*> argv{program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (no_program) *no_program = rc == ENOENT || rc == ENOTDIR || rc == EACCES;
    *error = program + ": " + std::strerror(rc);
    return false;
  }
  // xdg-open hands the file to the desktop and ends soon; reap it so that no
  // zombie stays, without blocking on a program that keeps running.
  int status = 0;
  for (int i = 0; i < 20; ++i) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        // 127: the child could not run the program.
        if (no_program) *no_program = WEXITSTATUS(status) == 127;
        *error = program + ": exit " + std::to_string(WEXITSTATUS(status));
        return false;
      }
      return true;
    }
    if (r < 0) break;
    struct timespec ts {0, 50'000'000};
    nanosleep(&ts, nullptr);
  }
  return true;
}

}  // namespace plat
