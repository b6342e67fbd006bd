// What a launcher hands a module: the greeting on the standard input and the
// user record it keeps in the registry. The first byte splits the input into
// the two. A greeting is taken or not, never crashes; a flag taken names one
// session key under HKLM\SOFTWARE\ZIREZER, SHELL and the flag, and one lock
// file in the registry's sessions directory. A record reads as a value or as
// damaged, and a value read is written back to the same text.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/launcher_session.h"
#include "platform/registry.h"
#include "startup/launcher.h"
#include "util/valuetext.h"
#include "xbase/cp852.h"

namespace {

const std::string& Dir() {
  static std::string d = [] {
    std::string p = "/dev/shm/qor_greeting_fuzz_" + std::to_string(getpid());
    std::filesystem::create_directories(p);
    plat::SetRegistryDir(p);
    return p;
  }();
  return d;
}

void Greeting(std::string_view bytes) {
  const std::string file = Dir() + "/stdin";
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  int saved = dup(STDIN_FILENO);
  dup2(fd, STDIN_FILENO);
  close(fd);
  qor::SetInstanceFlag(xb::Value(""));
  int rc = qor::ReadMsgFromPrnt();
  dup2(saved, STDIN_FILENO);
  close(saved);
  if (rc != 0) __builtin_trap();  // a regular file always reads
  const std::string& flag = qor::InstanceFlag();
  if (!qor::GreetingReceived() || flag.empty()) return;
  // The session key: HKLM\SOFTWARE\ZIREZER\SHELL<flag>, one key, nothing else.
  std::string key = qor::KeyZirezer();
  std::vector<std::string> comps = plat::SplitRegKey(key);
  if (comps.size() != 4 || comps[3] != "SHELL" + flag || key.back() != '\\') __builtin_trap();
  // The session is looked up (a lock file of the sessions directory) without harm.
  if (plat::LauncherSessionAlive(flag)) __builtin_trap();  // nobody holds a fuzzed session
}

void UserRecord(std::string_view text) {
  std::string_view rest = text;
  xb::Value v;
  if (!util::ReadValueText(rest, &v)) return;
  if (rest.size() > text.size()) __builtin_trap();
  std::string again = util::ValueToText(v);
  // A number too wide for the default conversion is written as asterisks, as
  // other programs write it, and reads back as 0: no second round to compare.
  if (again.find('*') != std::string::npos) return;
  std::string_view view = again;
  xb::Value w;
  if (!util::ReadValueText(view, &w) || !view.empty() || util::ValueToText(w) != again) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Dir();
  if (size == 0) return 0;
  size_t split = std::min<size_t>(data[0], size - 1);
  std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  Greeting(all.substr(0, split));
  UserRecord(all.substr(split));
  return 0;
}
