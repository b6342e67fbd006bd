// The filter dialog of the form register.
#include "registers/form_register.h"
#include "registers/form_register_internal.h"

namespace qor {

xb::Value CompileFilter(const std::string&, std::string* error) {
  if (error) *error = "not built";
  return xb::Value();
}

bool fr::FilterDialog(xb::Value*) { return false; }

}  // namespace qor
