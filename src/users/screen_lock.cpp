// The screen lock (Shift+F10) and the session user's own password.
#include "console/screen.h"
#include "tables/descriptors.h"
#include "tables/locking.h"
#include "users/session_user.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/selected_area.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

std::string T(const char* utf8) { return xb::Cp852(utf8); }

using xb::CallIfThere;

void Message(const std::string& text) { CallIfThere("MYALERT", {Value(text)}); }

bool SessionHasNoPassword() {
  Value u = SessionUser();
  return NoPassword(UserElement(u, kUserHash).AsNumber(), UserElement(u, kUserNumber));
}

// A typed password matches the session user's check value; Esc (no text)
// never does, whatever the stored value is.
bool SessionPasswordIs(const Value& typed) {
  Value u = SessionUser();
  return typed.IsText() && PasswordHash(typed, UserElement(u, kUserNumber)) == UserElement(u, kUserHash).AsNumber();
}

Value Boxed(const std::string& prompt, const char* help) {
  return CallIfThere("H_GETBOXED", {Value(prompt), Value(), Value(help)});
}

// Stores the check value of a password on the current row of UZ and in
// the session user, under the row's lock (taken releasing other locks of
// the area, the row being the user's own). False when it cannot be locked.
bool SetRowPassword(const Value& password) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  xb::WorkArea* uz = UsersTable();
  if (!uz) return false;
  int selected = wa.Current();
  wa.Select(uz->Number());
  bool locked = LockRec(false, false, false);
  if (locked) {
    double hash = PasswordHash(password, uz->GetField(uz->FieldIndex("NR_UZYTK")));
    uz->PutField(uz->FieldIndex("HASLO"), Value(hash));
    uz->Commit();
    Value u = SessionUser();
    if (u.IsArray() && u.Len() >= static_cast<size_t>(kUserHash)) *u.At(kUserHash) = Value(hash);
  }
  wa.Select(selected);
  return locked;
}

}  // namespace

// HASLO0: left only with the right password.
bool HasloZero() {
  std::string screen = con::SaveScreen(0, 0, con::MaxRow(), con::MaxCol());
  int row = con::Row(), col = con::Col();
  Value u = SessionUser();
  if (!u.IsArray() || u.Len() == 0) return true;
  if (SessionHasNoPassword()) {
    Message(T("Nie możesz zablokować programu;ponieważ nie masz ustawionego hasła"));
    return true;
  }
  con::ClearWindow();
  const std::string prompt = T("BLOKADA - ") + UserElement(u, kUserIdent).AsText() + T(" podaj hasło");
  while (!SessionPasswordIs(Boxed(prompt, "_PASSBLOCK"))) {
  }
  con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), screen);
  con::SetPos(row, col);
  return true;
}

// USTHASLO: the change of the session user's own password.
void UstHaslo() {
  const xb::SelectedAreaKeeper keep;
  if (!UsersTable() && !VexaOpen(Value(kUsersArea))) return;
  xb::WorkArea* uz = UsersTable();
  if (!uz) return;
  const std::string ident = UserIdent();
  bool found = false;
  for (uz->GoTop(); !uz->Eof(); uz->Skip(1)) {
    if (Trim(uz->GetField(uz->FieldIndex("IDENT")).AsText()) == ident) {
      found = true;
      break;
    }
  }
  if (!found) {
    Message(T("Brak użytkownika ") + ident + T(" w zbiorze użytkowników,;nowe hasło nie zostało zapisane !"));
    return;
  }
  Value number = uz->GetField(uz->FieldIndex("NR_UZYTK"));
  double stored = uz->GetField(uz->FieldIndex("HASLO")).AsNumber();
  if (!NoPassword(stored, number)) {
    Value old = Boxed(ident + T(" podaj hasło"), "_PASSCHECK");
    if (!old.IsText()) return;
    if (PasswordHash(old, number) != stored) {
      Message(T("Nie jesteś uprawniony do zmiany hasła."));
      return;
    }
  }
  Value first = Boxed(ident + T(" podaj NOWE hasło"), "_PASSNEW");
  if (!first.IsText()) return;
  Value second = Boxed(ident + T(" podaj NOWE hasło w celu weryfikacji"), "_PASSVER");
  if (!second.IsText()) return;
  if (first.AsText() != second.AsText()) {
    Message(ident + T(" podałeś różne hasła,;nowe hasło nie zostało zapisane."));
    return;
  }
  if (SetRowPassword(first)) Message(ident + T(" masz nowe hasło;;NIE ZAPOMNIJ !"));
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"HASLO0", [](Args&) { return Value(HasloZero()); }},
        {"USTHASLO",
         [](Args&) {
           UstHaslo();
           return Value();
         }},
        {"CHKPASSWD", [](Args& a) { return Value(SessionHasNoPassword() || SessionPasswordIs(a[0])); }},
        {"SPRHASLO",
         [](Args&) {
           if (SessionHasNoPassword()) return Value(true);
           return Value(SessionPasswordIs(Boxed(Trim(UserIdent()) + T(" podaj hasło"), "_PASSCHECK")));
         }},
        {"H_SETPASSWD", [](Args& a) { return Value(SetRowPassword(a[0])); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
