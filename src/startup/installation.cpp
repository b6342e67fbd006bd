// A new installation: the users table with user " 0" and no password (the
// package then counts as not yet secured: user " 0" logs in without a
// dialog until the administrator gives it a password).
#include "startup/module.h"
#include "tables/descriptors.h"
#include "users/session_user.h"
#include "xbase/files.h"
#include "xbase/runtime.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor {

bool NewInstallation() {
  if (xb::FileExists("\\ZQ\\INSTAL\\UZYTK.DBF")) return true;
  xb::MakeDir("\\ZQ");
  xb::MakeDir("\\ZQ\\INSTAL");
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  xb::Value exclusive = xb::SetSetting(xb::_SET_EXCLUSIVE, xb::Value(true));
  bool ok = VexaOpen(xb::Value(kUsersArea), xb::Value(), xb::Value("AP"));
  if (ok) {
    xb::WorkArea* uz = wa.Area(kUsersArea);
    ok = uz && uz->Append();
    if (ok) {
      auto put = [&](const char* field, const xb::Value& v) { uz->PutField(uz->FieldIndex(field), v); };
      put("NR_UZYTK", xb::Value(" 0"));
      put("IDENT", xb::Value("ADMIN"));
      put("NAZWISKO", xb::Value("Administrator"));
      put("HASLO", xb::Value(PasswordHash(xb::Value(""), xb::Value(" 0"))));
      put("UPR", xb::Value(std::string(20, '0')));
      put("WYDRUK", xb::Value(std::string(26, '1')));
      put("AKTYWNY", xb::Value(true));
      uz->Commit();
    }
    wa.Close(kUsersArea);
  }
  xb::SetSetting(xb::_SET_EXCLUSIVE, exclusive);
  return ok;
}

}  // namespace qor
