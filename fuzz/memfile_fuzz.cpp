// Feeds arbitrary bytes to the memory-variable file reader: it must answer
// with variables or an error, never crash or allocate without bound; what it
// reads must encode and decode again to the same variables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xbase/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<xb::MemVariable> vars;
  std::string why;
  if (!xb::DecodeMemFile(std::string_view(reinterpret_cast<const char*>(data), size), &vars, &why)) return 0;
  std::string img;
  if (!xb::EncodeMemFile(vars, &img, &why)) std::abort();  // whatever was read can be written
  std::vector<xb::MemVariable> again;
  if (!xb::DecodeMemFile(img, &again, &why) || again.size() != vars.size()) std::abort();
  for (size_t i = 0; i < vars.size(); ++i) {
    const xb::Value& a = vars[i].value;
    const xb::Value& b = again[i].value;
    if (again[i].name != vars[i].name || a.type() != b.type()) std::abort();
    if (a.IsText() && a.AsText() != b.AsText()) std::abort();
    if (a.IsNumber() && a.AsNumber() != b.AsNumber()) std::abort();
    if (a.IsDate() && a.AsDate() != b.AsDate()) std::abort();
    if (a.IsLogical() && a.AsLogical() != b.AsLogical()) std::abort();
  }
  return 0;
}
