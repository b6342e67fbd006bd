// Arbitrary bytes as the host's registry file. Reading answers values or an
// error, never a crash; a file that reads is still whole after a change (every
// value it held reads the same, and the new one reads back); a file that does
// not read is left byte for byte as it was.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "platform/registry.h"
#include "xbase/cp852.h"

namespace {

const std::string& Dir() {
  static std::string d = [] {
    std::string p = "/dev/shm/qor_registry_fuzz_" + std::to_string(getpid());
    std::filesystem::create_directories(p);
    return p;
  }();
  return d;
}

// Every value under a key, by its path, as a type letter and its bytes.
using Snapshot = std::map<std::string, std::string>;

void Take(const std::string& key, int depth, Snapshot* out) {
  std::vector<std::string> subkeys, values;
  if (plat::RegListKey(key, &subkeys, &values) != plat::RegStatus::kOk) return;
  for (const std::string& v : values) {
    xb::Value x;
    if (plat::RegRead(key, v, &x) != plat::RegStatus::kOk) __builtin_trap();  // listed but unreadable
    std::string text;
    if (x.IsNumber()) {
      double d = x.AsNumber();
      text = std::isnan(d) ? "nNaN" : "n" + std::string(reinterpret_cast<const char*>(&d), sizeof d);
    } else {
      text = "s" + x.AsText();
    }
    // Names match without regard to case: the upper form is the entry's identity.
    (*out)[xb::Upper(key + "\\\x01" + v)] = text;
  }
  if (depth > 64) return;
  for (const std::string& s : subkeys) Take(key + "\\" + s, depth + 1, out);
}

Snapshot All() {
  Snapshot s;
  Take("HKLM", 0, &s);
  Take("HKCU", 0, &s);
  return s;
}

std::string FileBytes(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::SetRegistryDir(Dir());  // forgets the tree read for the input before
  const std::string file = plat::RegistryFile();
  const std::string input(reinterpret_cast<const char*>(data), size);
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return 0;
  fwrite(input.data(), 1, input.size(), f);
  fclose(f);

  bool readable = plat::RegKeyExists("HKCU") != plat::RegStatus::kFailed;
  Snapshot before = All();
  plat::RegStatus st = plat::RegWrite("HKCU\\Software\\Fuzz", "added", xb::Value("value"));
  if (!readable) {
    if (st == plat::RegStatus::kOk || FileBytes(file) != input) __builtin_trap();  // a damaged file was replaced
    return 0;
  }
  if (st != plat::RegStatus::kOk) __builtin_trap();
  plat::SetRegistryDir(Dir());  // read what was written from the file
  Snapshot after = All();
  const std::string added = xb::Upper("HKCU\\Software\\Fuzz\\\x01" "added");
  auto it = after.find(added);
  if (it == after.end() || it->second != "svalue") __builtin_trap();
  // Every value read before reads the same (but the one replaced).
  for (const auto& [k, v] : before) {
    auto a = after.find(k);
    if (k != added && (a == after.end() || a->second != v)) __builtin_trap();
  }
  return 0;
}
