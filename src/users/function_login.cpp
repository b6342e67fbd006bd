// The login and passwords of the function-rights scheme (TUZ->HASLO).
//
// A password is kept as its check value (ENCRPASSWD): PBKDF2-HMAC-SHA256 of
// the password, its first 45 bits written as seven printable characters
// after a mark byte (0x01) that no password box accepts. No typed password
// can therefore equal a stored check value, and a stored value that does not
// begin with the mark is text written in the clear by earlier versions (the
// password padded with blanks to 8 characters): it is compared as such and
// replaced by the check value at the next successful LOGIN or NEWPASSWD.
#include <memory>

#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "platform/key_derivation.h"
#include "tables/locking.h"
#include "ui/read.h"
#include "ui/text_util.h"
#include "users/function_rights.h"
#include "xbase/functions.h"
#include "xbase/selected_area.h"
#include "xbase/workarea.h"

namespace qor::sou {

using xb::Args;
using xb::Value;
namespace con = xb::con;

namespace {

constexpr char kDigestMark = '\x01';
constexpr unsigned kIterations = 20000;
constexpr char kSalt[] = "qoradm/TUZ/HASLO";
// The printable characters a check value is written in: '!' .. '~'.
constexpr int kFirst = 0x21, kBase = 94;

}  // namespace

std::string EncrPasswd(const std::string& password) {
  uint64_t n = 0;
  for (unsigned char b : plat::Pbkdf2Sha256(RTrim(password), kSalt, kIterations, 8)) n = n << 8 | b;
  std::string r(1, kDigestMark);
  for (size_t i = 1; i < kPasswordWidth; ++i) {
    r += static_cast<char>(kFirst + static_cast<int>(n % kBase));
    n /= kBase;
  }
  return r;
}

bool EmptyPasswd(const std::string& stored) { return stored.find_first_not_of(' ') == std::string::npos; }

bool IsDigest(const std::string& stored) { return !stored.empty() && stored[0] == kDigestMark; }

bool PasswordMatches(const std::string& typed, const std::string& stored) {
  const std::string want = Pad(stored, kPasswordWidth);
  const std::string got = IsDigest(stored) ? EncrPasswd(typed) : Pad(RTrim(typed), kPasswordWidth);
  unsigned diff = 0;
  for (size_t i = 0; i < kPasswordWidth; ++i) diff |= static_cast<unsigned char>(want[i] ^ got[i]);
  return diff == 0;
}

namespace {

// PASSVAL: the key just typed goes into the hidden buffer at the field's
// cursor and the field shows "*" in its place.
void PassVal(con::Get& g, std::string& hidden, int key) {
  hidden.resize(kPasswordWidth, ' ');
  const int pos = g.pos();
  if (key == con::K_BS) {
    if (pos > 1) {
      hidden.erase(static_cast<size_t>(pos) - 2, 1);
      hidden += ' ';
      g.BackSpace();
    }
    return;
  }
  if (key < 32 || key > 254 || key == 127 || pos < 1 || pos > static_cast<int>(kPasswordWidth)) return;
  if (static_cast<size_t>(pos) > RTrim(hidden).size() + 1) return;  // no gaps before the cursor
  hidden[static_cast<size_t>(pos) - 1] = static_cast<char>(key);
  g.Overstrike('*');
}

// The reader of the password field: characters through PASSVAL, Enter and
// Esc leave, the cursor keys move within what was typed.
void PassReader(con::Get& g, std::string& hidden) {
  if (!GetPreValidate(g)) return;
  g.SetFocus();
  while (g.exit_state() == con::GE_NOEXIT) {
    int key = con::Inkey(0.0);
    switch (key) {
      case con::K_ENTER: g.set_exit_state(con::GE_ENTER); break;
      case con::K_ESC: g.set_exit_state(con::GE_ESCAPE); break;
      case con::K_LEFT: g.Left(); break;
      case con::K_RIGHT:
        if (g.pos() <= static_cast<int>(RTrim(hidden).size())) g.Right();
        break;
      case con::K_HOME: g.Home(); break;
      default: PassVal(g, hidden, key); break;
    }
  }
  g.KillFocus();
}

}  // namespace

Value Password(const std::string& prompt) {
  auto hidden = std::make_shared<std::string>(kPasswordWidth, ' ');
  auto shown = std::make_shared<Value>(std::string(kPasswordWidth, ' '));
  Value block(xb::MakeNativeBlock([shown](Args& a) {
    if (a.Count() > 0 && !a[0].IsNil()) *shown = a[0];
    return *shown;
  }));
  con::GetRef g = con::NewGet(1, 1, block, "HASLO", "");
  if (!g) return Value();
  g->reader() = Value(xb::MakeNativeBlock([hidden](Args& a) {
    if (con::Get* f = con::AsGet(a[0])) PassReader(*f, *hidden);
    return Value();
  }));
  Value r = xb::CallFunction("MYALERT", {Value(prompt), Value::FromItems({Value(xb::ObjectRef(g))})});
  if (IntOr(r, 0) != 1) return Value();
  return Value(*hidden);
}

namespace {

// The symbol typed in the login form; NIL after Esc.
Value AskSymbol() {
  auto text = std::make_shared<Value>(std::string(kSymbolWidth, ' '));
  Value block(xb::MakeNativeBlock([text](Args& a) {
    if (a.Count() > 0 && !a[0].IsNil()) *text = a[0];
    return *text;
  }));
  con::GetRef g = con::NewGet(1, 1, block, "SYMBOL", "@K");
  if (!g) return Value();
  Value r = xb::CallFunction("MYALERT", {Value(T("Symbol użytkownika")), Value::FromItems({Value(xb::ObjectRef(g))})});
  if (IntOr(r, 0) != 1) return Value();
  return *text;
}

// LOGINPASSWD: the password asked and compared with the stored value.
bool LoginPasswd(const std::string& stored, std::string* typed) {
  Value t = Password(T("Wprowadź hasło."));
  if (!t.IsText() || !PasswordMatches(t.AsText(), stored)) return false;
  if (typed) *typed = t.AsText();
  return true;
}

// Writes a new stored value into the current row of t under its lock.
bool StorePassword(xb::WorkArea& t, const std::string& value) {
  const xb::SelectedAreaKeeper keep;
  xb::WorkAreas::Get().Select(t.Number());
  HeldLocks held;
  bool ok = LockRec(true, true, true);
  if (ok) {
    Put(t, "HASLO", Value(value));
    t.Commit();
  }
  held.ReleaseTaken();
  return ok;
}

bool Login() {
  const xb::SelectedAreaKeeper keep;
  bool accepted = false;
  {
    Table tuz("TUZ");
    if (!tuz.ok()) {
      Message(T("Błąd otwarcia zbioru z informacjami o użytkownikach.;Dalsze przetwarzanie systemu jest niemożliwe."));
      return false;
    }
    std::unique_ptr<KeepPlace> place;
    if (!tuz.opened()) place = std::make_unique<KeepPlace>(*tuz);
    Value symbol = AskSymbol();
    if (symbol.IsText()) {
      if (!SeekIn(*tuz, 1, Pad(Trimmed(symbol), kSymbolWidth))) {
        Message(T("Użytkownik ") + Trimmed(symbol) + T(" nie jest uprawniony do obsługi systemu."));
      } else {
        const std::string stored = GetText(*tuz, "HASLO");
        std::string typed;
        accepted = EmptyPasswd(stored) || LoginPasswd(stored, &typed);
        if (accepted && !EmptyPasswd(stored) && !IsDigest(stored)) StorePassword(*tuz, EncrPasswd(typed));
        if (accepted) SouSet();
      }
    }
  }
  return accepted;
}

// NEWPASSWD: the password of the current TUZ row changed. Esc in either box
// changes nothing.
bool NewPasswd() {
  const int area = OpenArea("TUZ");
  xb::WorkArea* t = area > 0 ? xb::WorkAreas::Get().Area(area) : nullptr;
  if (!t || t->Eof()) return false;
  const std::string stored = GetText(*t, "HASLO");
  if (!EmptyPasswd(stored)) {
    Value old = Password(T("Wprowadź stare hasło."));
    if (!old.IsText()) return true;
    if (!PasswordMatches(old.AsText(), stored)) {
      Message(T("Niestety, hasło nie odpowiada istniejącemu."));
      return true;
    }
  }
  Value fresh = Password(T("Wprowadź nowe hasło."));
  if (!fresh.IsText()) return true;
  const bool clear = EmptyPasswd(fresh.AsText());
  if (!StorePassword(*t, clear ? std::string() : EncrPasswd(fresh.AsText()))) {
    Message(T("Błąd zapisu hasła. Hasło nie zostało zmienione."));
    return true;
  }
  if (clear) Message(T("Hasło zostało usunięte."));
  return true;
}

std::string TextArg(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }

const xb::FunctionRegistrar kRegistrar(
    {
        {"ENCRPASSWD", [](Args& a) { return Value(EncrPasswd(TextArg(a[0]))); }},
        {"EMPTYPASSWD", [](Args& a) { return Value(EmptyPasswd(TextArg(a[0]))); }},
        {"PASSWORD", [](Args& a) { return Password(TextArg(a[0])); }},
        {"PASSVAL",
         [](Args& a) {
           con::Get* g = con::AsGet(a[0]);
           if (!g) return Value(false);
           std::string hidden = TextArg(a[1]);
           PassVal(*g, hidden, con::LastKey());
           a.Store(1, Value(hidden));
           return Value(true);
         }},
        {"LOGINPASSWD", [](Args& a) { return Value(LoginPasswd(TextArg(a[0]), nullptr)); }},
        {"GETPASSWD",
         [](Args& a) {
           const xb::SelectedAreaKeeper keep;
           Value r("");
           {
             Table tuz("TUZ");
             if (tuz.ok()) {
               KeepPlace place(*tuz);
               if (SeekIn(*tuz, 2, Pad(Trimmed(a[0]), kPeselWidth))) r = Get(*tuz, "HASLO");
             }
           }
           return r;
         }},
        {"LOGIN", [](Args&) { return Value(Login()); }},
        {"NEWPASSWD", [](Args&) { return Value(NewPasswd()); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor::sou
