#include "util/arrayfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/screenkeep.h"
#include "xbase/fileio.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

namespace util {
namespace {

bool Fail(int* err, int code) {
  if (err) *err = code;
  return false;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

mode_t NewFileMode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool ReplaceFileContents(std::string_view stored_path, std::string_view data, int* err) {
  auto target = xb::MapPath(stored_path);
  if (!target) return Fail(err, ENOENT);
  if (target->empty() || target->back() == '/') return Fail(err, EISDIR);
  size_t slash = target->rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : target->substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? *target : target->substr(slash + 1);
  std::string tmpl = dir + "/." + base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Fail(err, errno);
  std::string tmp(name.data());
  bool ok = ::fchmod(fd, NewFileMode(*target)) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
  int code = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  // The name on the disk too before the save counts as made.
  bool named = false;
  if (ok && (code = xb::TakeName(tmp, *target, /*replace=*/true, &named)) != 0) ok = false;
  if (!ok) {
    if (!named) ::unlink(tmp.c_str());
    return Fail(err, code);
  }
  return true;
}

bool ReadFileContents(std::string_view stored_path, std::string* data, int* err) {
  auto path = xb::MapPath(stored_path);
  if (!path) return Fail(err, ENOENT);
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(err, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Fail(err, code);
  }
  data->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return Fail(err, code);
    }
    if (n == 0) break;
    data->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteArray(std::string_view stored_path, const xb::Value& v, const Progress& progress) {
  return ReplaceFileContents(stored_path, ValueToText(v, progress));
}

bool ReadArray(std::string_view stored_path, xb::Value* out, const Progress& progress) {
  std::string data;
  if (!ReadFileContents(stored_path, &data)) return false;
  // Every length and count is checked against what the file holds: a
  // damaged or truncated file reads as NIL.
  std::string_view view(data);
  return ReadValueText(view, out, progress);
}

namespace {

// A length or count has at most this many digits; more is a damaged file.
constexpr int kMaxLengthDigits = 10;

Progress ProgressOf(const xb::Value& block) {
  if (!block.IsBlock()) return {};
  return [block] { xb::EvalBlock(block); };
}

// WRITEARRAY(cFile, xValue)
xb::Value WRITEARRAY(xb::Args& a) {
  if (!a[0].IsText()) return xb::Value(false);
  ScreenKeep keep;
  return xb::Value(WriteArray(a[0].AsText(), a[1], ProgressOf(a[2])));
}

// READARRAY(cFile, @xValue)
xb::Value READARRAY(xb::Args& a) {
  if (!a[0].IsText()) return xb::Value(false);
  ScreenKeep keep;
  xb::Value v = a[1];
  bool ok = ReadArray(a[0].AsText(), &v, ProgressOf(a[2]));
  a.Store(1, v);
  return xb::Value(ok);
}

// DICTREAD(cFile, @aDict): false also when the value read is no array.
xb::Value DICTREAD(xb::Args& a) {
  if (!a[0].IsText()) return xb::Value(false);
  ScreenKeep keep;
  xb::Value v = a[1];
  bool ok = ReadArray(a[0].AsText(), &v);
  a.Store(1, v);
  return xb::Value(ok && v.IsArray());
}

// A2F(nHandle, xValue, bProgress): 0 or the file error code.
xb::Value A2F(xb::Args& a) {
  int handle = static_cast<int>(a[0].AsNumber());
  std::string text = ValueToText(a[1], ProgressOf(a[2]));
  int64_t put = xb::FWrite(handle, text);
  int err = xb::FError();
  if (!err && put != static_cast<int64_t>(text.size())) err = xb::WE_DISK_FULL;
  return xb::Value(err);
}

// READLENGTH(nHandle): the number written before the next blank; NIL when
// the read fails, nothing or no digits came before the blank, or the file ends first.
xb::Value ReadLength(int handle) {
  std::string digits;
  char c;
  for (;;) {
    if (xb::FRead(handle, &c, 1) != 1) return xb::Value();
    if (c == ' ') break;
    if (c < '0' || c > '9' || static_cast<int>(digits.size()) >= kMaxLengthDigits) return xb::Value();
    digits += c;
  }
  if (digits.empty()) return xb::Value();
  return xb::Value(std::stod(digits), 0, 0);
}

// F2A(nHandle, @xValue, bProgress): reads one value from the file position
// and leaves the position behind it. Returns the file error code.
xb::Value F2A(xb::Args& a) {
  int handle = static_cast<int>(a[0].AsNumber());
  int64_t start = xb::FSeek(handle, 0, xb::FS_RELATIVE);
  int64_t end = start < 0 ? -1 : xb::FSeek(handle, 0, xb::FS_END);
  if (start < 0 || end < 0) {
    a.Store(1, xb::Value());
    return xb::Value(xb::FError());
  }
  // The rest of the file bounds every length read from it.
  std::string rest(static_cast<size_t>(end > start ? end - start : 0), '\0');
  xb::FSeek(handle, start, xb::FS_SET);
  int64_t got = rest.empty() ? 0 : xb::FRead(handle, rest.data(), rest.size());
  int err = xb::FError();
  rest.resize(static_cast<size_t>(got > 0 ? got : 0));
  std::string_view view(rest);
  xb::Value v;
  ReadValueText(view, &v, ProgressOf(a[2]));
  xb::FSeek(handle, start + static_cast<int64_t>(rest.size() - view.size()), xb::FS_SET);
  a.Store(1, v);
  return xb::Value(err);
}

const xb::FunctionRegistrar kRegistrar(
    {{"A2F", A2F}, {"F2A", F2A}, {"READLENGTH", [](xb::Args& a) { return ReadLength(static_cast<int>(a[0].AsNumber())); }},
     {"WRITEARRAY", WRITEARRAY}, {"READARRAY", READARRAY}, {"DICTREAD", DICTREAD}, {"DICTWRITE", WRITEARRAY}},
    /*system=*/true);

}  // namespace
}  // namespace util
