// The runtime's registry functions over the host's registry:
//   WIN_REGREAD(cPath [, xDefault])          the value, else xDefault (NIL)
//   WIN_REGWRITE(cPath, xValue)              true when written (keys made as needed)
//   WIN_REGOPENKEYEX(nHive, cKey, nOptions, nSam, @hKey)   true when the key exists
//   WIN_REGCREATEKEYEX(nHive, cKey, ..., @hKey)            the same, making the key
//   WIN_REGCLOSEKEY(hKey)
// Hives by the Windows numbers (HKEY_LOCAL_MACHINE 0x80000002 ...) or by name.
#include "platform/registry.h"
#include "xbase/functions.h"

namespace plat {
namespace {

using xb::Args;
using xb::Value;

std::string HiveOf(const Value& v) {
  if (v.IsText()) return v.AsText();
  switch (static_cast<long long>(v.AsNumber())) {
    case 0x80000000LL: return "HKCR";
    case 0x80000001LL: return "HKCU";
    case 0x80000003LL: return "HKU";
    default: return "HKLM";
  }
}

Value OpenKey(Args& a, bool create) {
  std::string key = HiveOf(a[0]);
  if (a[1].IsText() && !a[1].AsText().empty()) key += "\\" + a[1].AsText();
  int handle = 0;
  bool ok = RegOpenHandle(key, create, &handle) == RegStatus::kOk;
  // The handle goes to the fifth argument of WIN_REGOPENKEYEX(nHive, cKey,
  // nOptions, nSam, @hKey) and the eighth of WIN_REGCREATEKEYEX(nHive, cKey,
  // nReserved, cClass, nOptions, nSam, xSecurity, @hKey).
  a.Store(create ? 7 : 4, ok ? Value(handle) : Value());
  return Value(ok);
}

const xb::FunctionRegistrar kRegistrar({
    {"WIN_REGREAD",
     [](Args& a) -> Value {
       if (!a[0].IsText()) return a[1];
       RegPath p = SplitRegPath(a[0].AsText());
       Value v;
       return RegRead(p.key, p.value, &v) == RegStatus::kOk ? v : a[1];
     }},
    {"WIN_REGWRITE",
     [](Args& a) -> Value {
       if (!a[0].IsText() || !(a[1].IsText() || a[1].IsNumber())) return Value(false);
       RegPath p = SplitRegPath(a[0].AsText());
       return Value(RegWrite(p.key, p.value, a[1]) == RegStatus::kOk);
     }},
    {"WIN_REGOPENKEYEX", [](Args& a) { return OpenKey(a, false); }},
    {"WIN_REGCREATEKEYEX", [](Args& a) { return OpenKey(a, true); }},
    {"WIN_REGCLOSEKEY",
     [](Args& a) -> Value {
       RegCloseHandle(static_cast<int>(a[0].AsNumber()));
       return Value(true);
     }},
});

}  // namespace
}  // namespace plat
