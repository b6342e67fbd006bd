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
  bool descending = false;
  std::vector<uint32_t> recnos;
};

// OSOBY.orders.txt and the like: per index a line "NAME KEY | FOR", with
// " DESCENDING" after it for a descending index, then "COUNT: recno ...".
inline std::vector<ReferenceOrder> ReadReferenceOrders(const std::string& file = "OSOBY.orders.txt",
                                                       size_t expected = 7) {
  std::ifstream in(SharedFixtures() + "/" + file);
  std::vector<ReferenceOrder> out;
  std::string head, list;
  const std::string desc = " DESCENDING";
  while (std::getline(in, head) && std::getline(in, list)) {
    ReferenceOrder o;
    size_t sp = head.find(' '), bar = head.find(" | ");
    o.name = head.substr(0, sp);
    o.key = head.substr(sp + 1, bar - sp - 1);
    o.for_text = bar + 3 <= head.size() ? head.substr(bar + 3) : "";
    if (o.for_text.size() >= desc.size() && o.for_text.compare(o.for_text.size() - desc.size(), desc.size(), desc) == 0) {
      o.descending = true;
      o.for_text.resize(o.for_text.size() - desc.size());
    }
    std::istringstream ls(list.substr(list.find(':') + 1));
    uint32_t r;
    while (ls >> r) o.recnos.push_back(r);
    EXPECT_EQ(o.recnos.size(), std::stoul(list.substr(0, list.find(':')))) << o.name;
    out.push_back(std::move(o));
  }
  EXPECT_EQ(out.size(), expected) << file << " not found under " << SharedFixtures();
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

// Little-endian reads of the file's bytes, independent of the engine.
inline uint32_t Le(const std::string& f, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(f[at + i]);
  return v;
}

// The free-page chain as the format lays it out: from the header's first
// free page (bytes 8-11), each page links to the next through the subtree
// offset of the item its first offset-table entry (bytes 2-3) points at.
inline std::vector<uint32_t> FreeChain(const std::string& file) {
  std::vector<uint32_t> chain;
  for (uint32_t at = Le(file, 8, 4); at != 0;) {
    uint32_t slot = at % 1024 == 0 && at + 1024 <= file.size() ? Le(file, at + 2, 2) : 0;
    if (slot < 4 || slot + 4 > 1024 || chain.size() > file.size() / 1024) {
      ADD_FAILURE() << "free page chain link " << at;
      break;
    }
    chain.push_back(at);
    at = Le(file, at + slot, 4);
  }
  return chain;
}

// The pages of the tree, read the same way: from the root (bytes 4-7), each
// page's items through its offset table, the subtree offset the first four
// bytes of an item.
inline std::vector<uint32_t> TreePages(const std::string& file) {
  std::vector<uint32_t> pages, todo{Le(file, 4, 4)};
  while (!todo.empty() && pages.size() <= file.size() / 1024) {
    uint32_t at = todo.back();
    todo.pop_back();
    unsigned count = at % 1024 == 0 && at != 0 && at + 1024 <= file.size() ? Le(file, at, 2) : 1000;
    if (count > 200) {
      ADD_FAILURE() << "tree page " << at;
      break;
    }
    pages.push_back(at);
    for (unsigned i = 0; i <= count; ++i) {
      uint32_t slot = Le(file, at + 2 + 2 * i, 2);
      uint32_t child = slot + 4 <= 1024 ? Le(file, at + slot, 4) : 0;
      if (child != 0) todo.push_back(child);
    }
  }
  return pages;
}

}  // namespace xb::ntxtest
