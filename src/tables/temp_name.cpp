/*
 * Claims a fresh temporary file name by creating it with O_CREAT|O_EXCL, so only the call that
 * creates the file owns the name. ClaimTempName builds candidates from the rounded clock seconds
 * plus a "_k" counter and hands each one to CreateExclusive. TempBaseOf strips the extension back
 * off a claimed name.
 */
#include "tables/temp_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <optional>

#include "xbase/clock.h"
#include "xbase/files.h"
#include "xbase/paths.h"

namespace tables {

bool CreateExclusive(const std::string& stored, std::string* host, xb::FileIdentity* made, xb::BirthTime* born) {
  std::optional<std::string> path = xb::MapPath(stored);
  if (!path) return false;
  // O_EXCL makes the open fail where any file already stands, so a name another process made after
  // the FileExists checks is skipped rather than shared.
  int fd = ::open(path->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  xb::FileIdentity id;
  xb::BirthTime birth;
  // A failed identity read still counts as a claim; made and born then get default-constructed
  // values.
  if (!xb::IdentityOf(fd, &id, &birth)) id = {}, birth = {};
  if (made) *made = id;
  if (born) *born = birth;
  ::close(fd);
  if (host) *host = *path;
  return true;
}

ClaimedName ClaimTempName(const std::string& dir, const std::string& prefix, const std::string& ext,
                          std::initializer_list<const char*> also_free) {
  const long secs = std::lround(xb::Now().seconds);
  const std::string base = "$" + prefix + std::to_string(secs);
  // Candidates are the bare base, then "_1" to "_999". With dir "", prefix "T" and secs 3605, they
  // run "$T3605", "$T3605_1" and so on, each with ext appended.
  for (int k = 0; k < 1000; ++k) {
    const std::string stored = dir + (k == 0 ? base : base + "_" + std::to_string(k));
    bool taken = false;
    for (const char* other : also_free)
      if (xb::FileExists(stored + other)) taken = true;
    if (taken || xb::FileExists(stored + ext)) continue;
    ClaimedName out;
    if (CreateExclusive(stored + ext, &out.host)) {
      out.stored = stored + ext;
      return out;
    }
    // A name the mapping refuses ends the search with an empty answer instead of trying more
    // suffixes.
    if (!xb::MapPath(stored + ext)) return {};
  }
  return {};
}

std::string TempBaseOf(const ClaimedName& name, const std::string& ext) {
  // A stored name shorter than ext is returned whole, so an empty unclaimed name gives an empty
  // base.
  if (name.stored.size() < ext.size()) return name.stored;
  return name.stored.substr(0, name.stored.size() - ext.size());
}

}  // namespace tables
