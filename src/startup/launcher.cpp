// The launcher session: the greeting, the instance flag, the launcher mark,
// the start and login times and the program identifier.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/launcher_session.h"
#include "platform/registry.h"
#include "startup/launcher.h"
#include "xbase/clock.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// How long a pipe on the standard input is waited for: the launcher writes
// the greeting right after starting the child.
constexpr int kGreetingWaitMs = 3000;

// DOS error codes that the file functions answer.
constexpr int kErrInvalidHandle = 6;
constexpr int kErrSeek = 25;
constexpr int kErrRead = 30;

struct Session {
  std::string flag;
  bool greeted = false;
  bool launcher = false;
  std::string run_time, logged_time;
  Value ident_prog;
};

Session& S() {
  static Session s;
  return s;
}

std::string TimeText(double seconds) {
  long s = static_cast<long>(seconds);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600 % 24, s / 60 % 60, s % 60);
  return buf;
}

std::string NewFlag() {
  xb::ClockNow now = xb::Now();
  int y, m, d;
  xb::DateFromDay(now.day, &y, &m, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf + TimeText(now.seconds);
}

// Reads up to n bytes from fd; a pipe is waited for until the deadline.
int ReadGreeting(int fd, bool pipe, std::string* out) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGreetingWaitMs);
  char buf[kGreetingSize];
  while (out->size() < kGreetingSize) {
    if (pipe) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      struct pollfd p {fd, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
    }
    ssize_t n = read(fd, buf, kGreetingSize - out->size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return kErrRead;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

const std::string& InstanceFlag() { return S().flag; }

void SetInstanceFlag(const Value& flag) { S().flag = flag.IsNil() ? NewFlag() : flag.AsText(); }

std::string SessionKey() { return std::string(kZirezerKey) + "SHELL" + S().flag; }

std::string KeyZirezer() { return SessionKey() + "\\"; }

int ReadMsgFromPrnt() {
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return kErrInvalidHandle;
  // A terminal holds the user's keys, never a greeting.
  if (isatty(STDIN_FILENO)) return kErrSeek;
  bool pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  if (!pipe && lseek(STDIN_FILENO, 0, SEEK_SET) < 0) return kErrSeek;
  std::string got;
  int rc = ReadGreeting(STDIN_FILENO, pipe, &got);
  if (rc != 0) return rc;
  // The flag becomes part of a registry key and of a lock file's name: one
  // with a backslash or a control byte would name another key or file, and
  // is no launcher's flag.
  auto foreign = [](unsigned char c) { return c == '\\' || c < 0x20 || c == 0x7F; };
  if (got.size() == kGreetingSize && got.compare(0, kGreetingMark.size(), kGreetingMark) == 0 &&
      std::none_of(got.begin() + static_cast<std::ptrdiff_t>(kGreetingMark.size()), got.end(), foreign)) {
    S().flag = got.substr(kGreetingMark.size());
    S().greeted = true;
  }
  return 0;
}

bool GreetingReceived() { return S().greeted; }

bool IamShell() { return S().launcher; }

bool IsShell() { return S().launcher || (S().greeted && plat::LauncherSessionAlive(S().flag)); }

bool SetShell() {
  Session& s = S();
  // A flag whose session key exists, or whose session another launcher
  // holds, is not taken; the next one differs once the clock moves on.
  bool held = false;
  for (int attempt = 0; attempt < 40 && !held; ++attempt) {
    if (attempt) xb::Sleep(0.25);
    s.flag = NewFlag();
    if (plat::RegKeyExists(SessionKey()) != plat::RegStatus::kAbsent || plat::LauncherSessionAlive(s.flag)) continue;
    held = plat::HoldLauncherSession(s.flag);
  }
  if (!held) return ChkRegResult(false);
  s.launcher = true;
  return ChkRegResult(plat::RegWrite(SessionKey(), "SHELL", Value(1)) == plat::RegStatus::kOk);
}

void ClearShell() {
  Session& s = S();
  plat::RegDeleteTree(SessionKey());
  plat::ReleaseLauncherSession();
  s.launcher = false;
}

const std::string& RunTime() { return S().run_time; }
const std::string& LoggedTime() { return S().logged_time; }
void SetRunTime() { S().run_time = TimeText(xb::Now().seconds); }
void SetLoggedTime() { S().logged_time = TimeText(xb::Now().seconds); }

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"SETINSTANCEFLAG",
         [](Args& a) {
           SetInstanceFlag(a[0]);
           return Value(InstanceFlag());
         }},
        {"GETINSTANCEFLAG", [](Args&) { return Value(InstanceFlag()); }},
        {"KEYZIREZER", [](Args&) { return Value(KeyZirezer()); }},
        {"READMSGFROMPRNT", [](Args&) { return Value(ReadMsgFromPrnt()); }},
        {"IAMSHELL", [](Args&) { return Value(IamShell()); }},
        {"IS_SHELL", [](Args&) { return Value(IsShell()); }},
        {"SETSHELL", [](Args&) { return Value(SetShell()); }},
        {"CLEARSHELL",
         [](Args&) {
           ClearShell();
           return Value();
         }},
        {"SETRUNTIME",
         [](Args&) {
           SetRunTime();
           return Value(RunTime());
         }},
        {"GETRUNTIME", [](Args&) { return Value(RunTime()); }},
        {"SETLOGGEDTIME",
         [](Args&) {
           SetLoggedTime();
           return Value(LoggedTime());
         }},
        {"GETLOGGEDTIME", [](Args&) { return Value(LoggedTime()); }},
        {"SETIDENTPROG",
         [](Args& a) {
           S().ident_prog = a[0];
           return a[0];
         }},
        {"GETIDENTPROG", [](Args&) { return S().ident_prog; }},
        // The launcher's keyboard and display drivers have no work here.
        {"SETCONT", [](Args&) { return Value(); }},
        {"SETKEYB", [](Args&) { return Value(); }},
        {"SETALT", [](Args&) { return Value(); }},
        {"SETDISPLAY", [](Args&) { return Value(); }},
        {"SETSAVER", [](Args&) { return Value(); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
