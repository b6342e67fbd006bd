// Helpers shared by the NTX tests: temporary directories, the reference
// orders, and reading a whole index.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "xbase/ntx_tree.h"

namespace xb::ntxtest {

// The reference files: beside the repository, or two levels up from a worktree.
inline std::string SharedFixtures() {
  std::string base = QOR_SHARED_FIXTURES;
  if (!std::filesystem::exists(base)) 
    base = (std::filesystem::path(QOR_FIXTURES) / "../../../../shared/fixtures").lexically_normal().string();
  return base + "/xbase";
}

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ntxtest.XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    path_ = p ? p : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Copies a reference file here (writable) and gives its path.
  std::string CopyFixture(const std::string& name) const {
    std::string to = *this / name;
    std::filesystem::copy_file(SharedFixtures() + "/" + name, to,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return to;
  }

 private:
  std::string path_;
};

struct ReferenceOrder {
  std::string name, key, for_text;
  std::vector<uint32_t> recnos;
};

// OSOBY.orders.txt: per index a line "NAME KEY | FOR", then "COUNT: recno ...".
inline std::vector<ReferenceOrder> ReadReferenceOrders() {
  std::ifstream in(SharedFixtures() + "/OSOBY.orders.txt");
  std::vector<ReferenceOrder> out;
  std::string head, list;
  while (std::getline(in, head) && std::getline(in, list)) {
    ReferenceOrder o;
    size_t sp = head.find(' '), bar = head.find(" | ");
    o.name = head.substr(0, sp);
    o.key = head.substr(sp + 1, bar - sp - 1);
    o.for_text = bar + 3 <= head.size() ? head.substr(bar + 3) : "";
    std::istringstream ls(list.substr(list.find(':') + 1));
    uint32_t r;
    while (ls >> r) o.recnos.push_back(r);
    out.push_back(std::move(o));
  }
  EXPECT_EQ(out.size(), 7u) << "reference orders not found under " << SharedFixtures();
  return out;
}

// Every entry from top to bottom by stepping.
inline std::vector<NtxEntry> WalkForward(NtxIndex& ix) {
  std::vector<NtxEntry> out;
  NtxEntry e;
  EXPECT_TRUE(ix.First(&e).ok());
  while (e.recno != 0) {
    out.push_back(e);
    NtxEntry next;
    Status s = ix.Step(e, 1, &next);
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (!s.ok()) break;
    e = next;
  }
  return out;
}

inline std::vector<uint32_t> RecnosOf(const std::vector<NtxEntry>& entries) {
  std::vector<uint32_t> r;
  for (const auto& e : entries) r.push_back(e.recno);
  return r;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace xb::ntxtest
