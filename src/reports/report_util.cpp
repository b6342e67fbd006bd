/*
 * Thin wrappers over the runtime's variable lookup, a native get/set block over a variable, and
 * fixed-width text helpers that cut or pad with blanks.
 */
#include "reports/report_util.h"

#include <cmath>

#include "registers/line_register.h"
#include "xbase/cp852.h"
#include "xbase/memvar.h"

namespace qor::rep {

using xb::Value;


bool VarExists(std::string_view name) {
  const Value* v = xb::FindVar(name);
  return v && !v->IsNil();
}

Value VarValue(std::string_view name) {
  const Value* v = xb::FindVar(name);
  return v ? *v : Value();
}

int VarInt(std::string_view name, int fallback) {
  const Value* v = xb::FindVar(name);
  // NaN is tested before the cast because converting NaN to int is undefined; a missing,
  // non-numeric or NaN variable all give the fallback.
  if (!v || !v->IsNumber() || std::isnan(v->AsNumber())) return fallback;
  return static_cast<int>(v->AsNumber());
}

std::string VarText(std::string_view name) {
  const Value* v = xb::FindVar(name);
  return v && v->IsText() ? v->AsText() : std::string();
}

Value VarBlock(Value* var) {
  return Value(xb::MakeNativeBlock([var](xb::Args& a) {
    // A NIL argument only reads, so the block can never store NIL into *var.
    if (a.Count() > 0 && !a[0].IsNil()) *var = a[0];
    return *var;
  }));
}

int MenuRow() { return MwLinia(); }

std::string PadTo(std::string_view s, size_t width) {
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(s) + std::string(width - s.size(), ' ');
}

std::string CentreIn(std::string_view s, size_t width) {
  if (s.size() >= width) return std::string(s.substr(0, width));
  size_t extra = width - s.size();
  // For "ab" in width 7: extra is 5, left 2, right 3, so the odd blank goes to the right.
  size_t left = extra / 2;
  return std::string(left, ' ') + std::string(s) + std::string(extra - left, ' ');
}

std::string C(const char* utf8) { return xb::Cp852(utf8); }

}  // namespace qor::rep
