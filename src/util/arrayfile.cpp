#include "util/arrayfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/screenkeep.h"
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
  if (ok && ::rename(tmp.c_str(), target->c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return Fail(err, code);
  }
  // The rename itself is made durable with the directory.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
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

const xb::FunctionRegistrar kRegistrar(
    {{"WRITEARRAY", WRITEARRAY}, {"READARRAY", READARRAY}, {"DICTREAD", DICTREAD}, {"DICTWRITE", WRITEARRAY}},
    /*system=*/true);

}  // namespace
}  // namespace util
