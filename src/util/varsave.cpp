// VARSAVE: the session's variables whose names match a mask, saved to a
// memory-variable file, with the chance to try again after a write error.
#include "util/guarded.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"

namespace qor {
namespace {

using xb::Value;

bool VarSave(const std::string& file, const Value& mask) {
  const std::string m = mask.IsText() && !mask.AsText().empty() ? mask.AsText() : std::string("*");
  for (;;) {
    xb::GuardResult g = util::RunGuarded([&] {
      xb::SaveMemFile(file, m, true);
      return Value(true);
    });
    if (g.ok) return true;
    std::string text;
    if (g.value.IsObject())
      text = xb::CallFunction("ERRDESC", {g.value}).AsText() + xb::CallFunction("ERRDOS", {g.value}).AsText();
    Value answer = xb::CallFunction(
        "MYALERT", {Value(text), Value::FromItems({Value(xb::Cp852("Powtórz")), Value(xb::Cp852("Zaniechaj"))})});
    if (answer.AsNumber() != 1) return false;
  }
}

xb::FunctionRegistrar registrar({{"VARSAVE", [](xb::Args& a) { return Value(VarSave(a[0].AsText(), a[1])); }}},
                                /*system=*/true);

}  // namespace
}  // namespace qor
