// Damaged DBF headers and records: decoding gives an error or a structure,
// and a table that opens reads every record without fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "xbase/dbf_format.h"
#include "xbase/dbf_table.h"

namespace {

const std::string& Path() {
  static std::string p = "/dev/shm/qor_dbf_fuzz_" + std::to_string(getpid()) + ".dbf";
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  xb::DbfStructure st;
  xb::Status s = st.DecodeFrom(bytes, size);
  if (!s.ok()) return 0;
  FILE* f = fopen(Path().c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  std::unique_ptr<xb::DbfTable> t;
  // Read-only: a table with memo fields fails to open (no DBT), the rest is read.
  if (xb::DbfTable::Open(Path(), true, true, &t).ok()) {
    for (uint32_t r = 1; r <= t->count() + 1 && r <= 64; ++r) {
      if (!t->Load(r).ok()) continue;
      for (int i = 0; i < static_cast<int>(t->fields().size()); ++i) {
        xb::Value v;
        t->GetField(i, &v);
      }
    }
    t->Close();
  }
  unlink(Path().c_str());
  return 0;
}
