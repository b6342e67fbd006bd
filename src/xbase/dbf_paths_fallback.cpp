// A stand-in for the path mapping until its own file is in the build: weak,
// so the full mapping replaces it at link time. It only turns backslashes
// into slashes and matches each existing component without regard to case.
#include <dirent.h>
#include <strings.h>

#include <optional>
#include <string>
#include <string_view>

#include "xbase/paths.h"

namespace xb {

__attribute__((weak)) std::optional<std::string> MapPath(std::string_view stored) {
  if (stored.empty() || stored.find('\0') != std::string_view::npos) return std::nullopt;
  std::string s(stored);
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.size() >= 2 && s[1] == ':') s.erase(0, 2);
  std::string out = s[0] == '/' ? "/" : "";
  size_t pos = s[0] == '/' ? 1 : 0;
  while (pos <= s.size()) {
    size_t next = s.find('/', pos);
    if (next == std::string::npos) next = s.size();
    std::string part = s.substr(pos, next - pos);
    if (!part.empty()) {
      std::string dir = out.empty() ? "." : out;
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
          if (strcasecmp(e->d_name, part.c_str()) == 0) {
            part = e->d_name;
            break;
          }
        }
        closedir(d);
      }
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    pos = next + 1;
  }
  return out;
}

}  // namespace xb
