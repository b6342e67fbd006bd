// Feeds arbitrary pages to the NTX reader and tree: every answer must be a
// Status (EG_CORRUPTION for damage), never a crash, a hang or a read past a
// buffer. The first bytes choose the key size, the root, the free page chain's
// head, the descending flag; the rest are the pages after a valid header.
// Changes that free and take pages must never write over the header.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "xbase/ntx_format.h"
#include "xbase/ntx_tree.h"

namespace {

std::string TempPath() {
  static std::string path = [] {
    char tmpl[] = "/tmp/ntxfuzz.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int key_size = 1 + data[0] % 64;
  xb::NtxHeader h = xb::NtxHeader::Make("FIELD->K", data[1] & 1 ? "FIELD->F" : "", key_size, 0,
                                        data[1] & 2, data[1] & 8);
  size_t pages = (size - 3 + xb::kNtxPageSize - 1) / xb::kNtxPageSize;
  h.root = static_cast<uint32_t>((1 + data[2] % (pages + 1)) * xb::kNtxPageSize);
  if (data[1] & 16) {  // a free page chain from a page of the data, or from nowhere sensible
    h.free_page = static_cast<uint32_t>((1 + data[3] % (pages + 2)) * xb::kNtxPageSize);
    if (data[1] & 32) h.free_page += data[3];
  }
  std::string file(xb::kNtxPageSize, '\0');
  h.EncodeTo(file.data());
  if (data[1] & 4) {  // let the header's sizes be damaged too
    file[12 + data[3] % 10] = static_cast<char>(data[3]);
  }
  file.append(reinterpret_cast<const char*>(data) + 3, size - 3);

  const std::string path = TempPath();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);

  std::unique_ptr<xb::NtxIndex> ix;
  if (!xb::NtxIndex::Open(path, false, false, &ix).ok()) return 0;
  uint64_t count = 0;
  (void)ix->Check(false, &count);
  xb::NtxEntry e;
  xb::Status s = ix->First(&e);
  for (int i = 0; s.ok() && e.recno != 0 && i < 2000; ++i) s = ix->Step(e, 1, &e);
  s = ix->Last(&e);
  for (int i = 0; s.ok() && e.recno != 0 && i < 200; ++i) s = ix->Step(e, -1, &e);
  bool found = false;
  (void)ix->Seek(std::string(1, 'A'), false, &e, &found);
  (void)ix->Seek(std::string(1, 'A'), true, &e, &found);
  std::string key(key_size, 'M');
  for (uint32_t r = 1; r <= 40; ++r) {
    key[0] = static_cast<char>('A' + r % 26);
    if (!ix->Insert(key, r).ok()) break;
  }
  for (uint32_t r = 1; r <= 40; r += 3) {
    key[0] = static_cast<char>('A' + r % 26);
    if (!ix->Delete(key, r).ok()) break;
  }
  (void)ix->Check(false, &count);
  ix.reset();
  // Whatever the pages held, the header is still the one written above but
  // for its first twelve bytes.
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return 0;
  char head[xb::kNtxPageSize];
  size_t got = fread(head, 1, sizeof head, in);
  fclose(in);
  if (got != sizeof head || memcmp(head + 12, file.data() + 12, xb::kNtxPageSize - 12) != 0) abort();
  return 0;
}
