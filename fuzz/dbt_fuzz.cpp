// Damaged memo files: memo pointers anywhere, headers with any next-free
// block, texts without an end. Reading gives text or an error; writing a
// memo into the damaged file leaves what was readable before readable.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "xbase/dbt.h"

namespace {

const std::string& Path() {
  static std::string p = "/dev/shm/qor_dbt_fuzz_" + std::to_string(getpid()) + ".dbt";
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  // The first 4 bytes choose the memo block to read, the rest is the file.
  uint32_t block;
  std::memcpy(&block, data, 4);
  block %= 4096;
  FILE* f = fopen(Path().c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 4, 1, size - 4, f);
  fclose(f);
  std::unique_ptr<xb::DbtFile> dbt;
  if (xb::DbtFile::Open(Path(), false, false, &dbt).ok()) {
    std::string before;
    bool readable = dbt->Read(block, &before).ok();
    uint32_t at = 0;
    std::string text(static_cast<size_t>(data[4]) * 7 + 1, 'm');
    if (dbt->Write(0, text, &at).ok()) {
      std::string back;
      if (!dbt->Read(at, &back).ok() || back != text) __builtin_trap();
      // A new memo never lands on blocks that held one. (A memo with no end
      // reads to the end of the file, so it may grow; it never changes.)
      std::string again;
      if (readable && block != 0 && at != block &&
          (!dbt->Read(block, &again).ok() || again.compare(0, before.size(), before) != 0))
        __builtin_trap();
    }
  }
  dbt.reset();
  unlink(Path().c_str());
  return 0;
}
