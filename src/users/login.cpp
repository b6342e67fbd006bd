// The login against the users table: H_LOCATE, the login dialog H_CHECK
// with its LoggedInLock and LAST_ID.CFG, HASLO and the administrator test HADMI.
#include <fstream>
#include <sstream>

#include "console/output.h"
#include "console/screen.h"
#include "tables/descriptors.h"
#include "tables/locking.h"
#include "users/session_user.h"
#include "util/text_trim.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"
#include "xbase/runtime.h"
#include "xbase/selected_area.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// Identifiers are padded or cut to this width, both in the form and when they are preset.
constexpr int kIdentWidth = 8;  // UZ->IDENT
// The attempt after this count calls Intruder, which ends the program.
constexpr int kMaxAttempts = 5;
constexpr const char* kLastIdFile = "LAST_ID.CFG";

// Converts a UTF-8 literal to code page 852 for the screen.
std::string T(const char* utf8) { return xb::Cp852(utf8); }

// resize both cuts and pads: Fit("ab", 4) gives "ab  " and Fit("abcdef", 4) gives "abcd".
std::string Fit(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

using xb::CallIfThere;

// Button captions are converted to code page 852. The chosen button comes back as MYALERT's
// number.
int Alert(const std::string& text, std::initializer_list<const char*> buttons = {}) {
  if (buttons.size() == 0) return static_cast<int>(CallIfThere("MYALERT", {Value(text)}).AsNumber());
  std::vector<Value> b;
  for (const char* s : buttons) b.push_back(Value(T(s)));
  return static_cast<int>(CallIfThere("MYALERT", {Value(text), Value::FromItems(std::move(b))}).AsNumber());
}

void Beep() { CallIfThere("TONE", {Value(3000), Value(2)}); }

Value Field(xb::WorkArea* uz, const char* name) {
  int i = uz->FieldIndex(name);
  return i >= 0 ? uz->GetField(i) : Value();
}

// Runs fn with UZ selected; the selected area comes back afterwards.
template <typename F>
auto InUsers(F&& fn) {
  const xb::SelectedAreaKeeper keep;
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(wa.AreaOfAlias(kUsersAlias));
  return fn();
}

// Gives "" when the name cannot be mapped to a path.
std::string ReadLastId() {
  auto path = xb::MapPath(kLastIdFile);
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && (s.back() == '\x1A' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void WriteLastId(const std::string& ident) {
  int h = xb::FCreate(kLastIdFile);
  // When the file cannot be created, the identifier is not remembered and no message is shown.
  if (h < 0) return;
  xb::FWrite(h, ident);
  xb::FClose(h);
}

// The identifier form: "" after Esc (*ok false).
std::string AskIdent(const std::string& def, bool* ok) {
  Value ident(Fit(def, kIdentWidth));
  // The block works as get/set for the field: called with an argument it stores the value, called
  // without one it returns it. It captures ident by reference, so it is valid only during the
  // MYALERT call below.
  Value block(xb::MakeNativeBlock([&ident](Args& x) {
    if (x.Count() > 0) ident = x[0];
    return ident;
  }));
  auto display = [](const std::string& text, int row) {
    Value caption(xb::MakeNativeBlock([text](Args&) { return Value(text); }));
    return CallIfThere("BUTTONNEW", {caption, Value(), Value(), Value(row), Value(0), Value(7)});
  };
  int y, m, d;
  xb::DateFromDay(xb::Now().day, &y, &m, &d);
  char date[16];
  // The date is written as a four-digit year, a two-digit month and a two-digit day, joined by
  // dots.
  std::snprintf(date, sizeof date, "%04d.%02d.%02d", y, m, d);
  static const std::string kRule = T("─────────────────────────");
  Value items = Value::FromItems({
      CallIfThere("ALERTGET", {block, Value(""), Value("@K@!"), Value(), Value(), Value(), Value(),
                               Value("_PASSIDENT"), Value(), Value(0), Value(7)}),
      display(kRule, 2),
      display("Aktualna data: " + std::string(date), 3),
  });
  Value r = CallIfThere("MYALERT", {Value(T("Podaj identyfikator użytkownika;")), items});
  *ok = r.IsNumber() && r.AsNumber() != 0;
  return ident.AsText();
}

// The row holding the number in UZ's current order, 0 when none.
uint32_t RowOfNumber(const Value& number) {
  // Seeks in whatever order controls UZ and then goes back to the earlier record. A number that is
  // not text gives 0.
  xb::WorkArea* uz = UsersTable();
  if (!uz || !number.IsText()) return 0;
  uint32_t back = uz->RecNo();
  uint32_t row = uz->Seek(number, false) ? uz->RecNo() : 0;
  uz->GoTo(back);
  return row;
}

// The end after too many failed attempts.
[[noreturn]] void Intruder() {
  // Commits every area before closing, so pending writes are not lost when the program quits.
  xb::WorkAreas::Get().CommitAll();
  CallIfThere("DBCLOSEANY", {});
  con::ClearScreen();
  con::WriteAt(1, 0, T("U W A G A !!! - Próba uruchomienia programu przez osobę nieupoważnioną"),
               con::StandardAttr());
  Beep();
  ResetScreen();
  xb::Quit();
}

bool Filled(const Value& v) { return v.IsText() && !Trim(v.AsText()).empty(); }

}  // namespace

// H_LOCATE: the first row in UZ's current order whose trimmed IDENT is the
// trimmed identifier (case matters); the row stays current.
Value HLocate(const Value& ident) {
  // Scans from the top. After a miss, UZ stands at its end of file.
  xb::WorkArea* uz = UsersTable();
  if (!uz) return Value();
  std::string want = Trim(ident.AsText());
  for (uz->GoTop(); !uz->Eof(); uz->Skip(1)) {
    if (Trim(Field(uz, "IDENT").AsText()) == want) return UserOfRow(6);
  }
  return Value();
}

// H_CHECK(lSkipRights, -, nSystem, cIdent, cPassword).
bool HCheck(bool skip_rights, const Value& system, const Value& preset_ident, const Value& preset_password) {
  // Without the users table, login cannot proceed and the program ends.
  if (!OpenUser()) xb::Quit();
  // Filled implies IsText, so any text counts as preset, a blank one included.
  const bool ident_preset = Filled(preset_ident) || preset_ident.IsText();
  const bool password_preset = preset_password.IsText();
  std::string ident_default = ReadLastId();
  // Every failed path below continues this loop, which counts attempts. The sixth attempt ends in
  // Intruder.
  for (int attempt = 1;; ++attempt) {
    if (attempt > kMaxAttempts) Intruder();
    std::string ident;
    if (ident_preset) {
      ident = Fit(preset_ident.AsText(), kIdentWidth);
    } else {
      bool ok = false;
      ident = AskIdent(ident_default, &ok);
      if (!ok) return false;
    }
    // The row of the user logged in so far: its lock is given up only once
    // the new one is held, so a failed attempt leaves it as it was.
    const Value previous = SessionUser();
    const Value previous_number = previous.IsArray() ? *previous.At(kUserNumber) : Value();
    const uint32_t previous_row = RowOfNumber(previous_number);

    // On a hit, HLocate leaves UZ on the found row. The lock below is taken on that row.
    Value found = HLocate(Value(Trim(ident)));
    bool accepted = false;
    if (found.IsArray()) {
      Value number = *found.At(kUserNumber);
      double stored = found.At(kUserHash)->AsNumber();
      // A row whose stored value equals the check value of a blank password needs no password.
      if (NoPassword(stored, number)) {
        accepted = true;
      } else {
        // A preset password is used on every attempt without asking.
        Value typed = password_preset
                          ? preset_password
                          : CallIfThere("H_GETBOXED", {Value(Trim(ident) + T(" podaj hasło")), Value(),
                                                       Value("_PASSCHECK")});
        // Esc in the box (no text) is a wrong password whatever the row holds.
        accepted = typed.IsText() && PasswordHash(typed, number) == stored;
      }
    }
    if (accepted) {
      // The new user becomes the session user before UserRight(5) is asked. Every failing branch
      // below puts the previous user back.
      SetSessionUser(found.DeepCopy());
      if (skip_rights || UserRight(5)) {
        // Within a launcher's session the user may already be logged in
        // there (by the launcher or another module): no second lock.
        bool greeted = !CallIfThere("GETINSTANCEFLAG", {}).AsText().empty();
        if (greeted && CallIfThere("ISUSERLOGGED", {Value(Trim(ident))}).AsLogical()) return true;
        xb::WorkArea* uz = UsersTable();
        uint32_t row = uz->RecNo();
        // The lock is tried once, without waiting. On failure the earlier login's lock is left
        // untouched.
        bool locked = InUsers([] { return LockRec(false, false, true); });
        if (locked) {
          // The previous row is unlocked only when it differs from the new one, because unlocking
          // the same row would drop the lock just taken.
          if (previous_row != 0 && previous_row != row) uz->UnlockRecord(previous_row);
          uz->GoTo(row);
          int nrmod = uz->FieldIndex("NRMOD");
          if (nrmod >= 0) {
            // The system argument, when it is a number, wins over CurrentSystem().
            uz->PutField(nrmod, Value(system.IsNumber() ? system.AsNumber() : static_cast<double>(CurrentSystem())));
            uz->Commit();
          }
          // The identifier becomes the default for the next login.
          WriteLastId(Trim(ident));
          return true;
        }
        SetSessionUser(previous);
        // Interactive logins retry with the identifier as the default. A preset identifier ends in
        // the message below and false.
        if (!ident_preset) {
          Alert(T("Błąd podczas logowania. Prawdopodobnie użytkownik już pracuje."));
          ident_default = Trim(ident);
          continue;
        }
        CallIfThere("MSGEXCLAMATION", {CallIfThere("CPXCHANGE", {Value(T("Prawdopodobnie użytkownik już pracuje.")),
                                                                 Value(2), Value(1)}),
                                       CallIfThere("CPXCHANGE", {Value(T("Błąd logowania")), Value(2), Value(1)})});
        return false;
      }
      // A user without right 5 counts as a failed attempt and gets no lock.
      Beep();
      if (!ident_preset) {
        Alert(T("Użytkownik nr:") + Trim(found.At(kUserNumber)->AsText()) + ", " +
              Trim(found.At(kUserSurname)->AsText()) + " (" + Trim(found.At(kUserIdent)->AsText()) + T(");BRAK UPRAWNIEŃ"));
      }
      SetSessionUser(previous);
      ident_default = Trim(ident);
      continue;
    }
    // With both parts preset there is no one to ask, so the call fails at once.
    if (ident_preset && password_preset) return false;
    Beep();
    int answer = Alert(T("Podałeś błędne dane !;Czy chcesz zalogować się;jako inny użytkownik?"), {"Nie", "Tak"});
    // The second button gives up: the screen is reset and false is returned. Any other answer
    // retries with the identifier as the default.
    if (answer == 2) {
      ResetScreen();
      CallIfThere("SETDATA", {Value(3), Value("")});
      return false;
    }
    ident_default = Trim(ident);
  }
}

// HADMI: user " 0" without a password becomes the session user (false);
// true in every other case.
bool HAdmi() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  int selected = wa.Current();
  // Remembers whether UZ was open so the function can put back exactly what it found: the record,
  // or the closed state.
  bool was_open = wa.AreaOfAlias(kUsersAlias) != 0;
  uint32_t back = was_open ? UsersTable()->RecNo() : 0;
  // When UZ cannot be opened, the answer is true and no session user is set.
  if (!was_open && !VexaOpen(Value(kUsersArea), Value(), Value("O"))) {
    wa.Select(selected);
    return true;
  }
  bool answer = true;
  xb::WorkArea* uz = UsersTable();
  // The seek uses whatever order controls UZ.
  if (uz && uz->Seek(Value(" 0"), false)) {
    Value number = Field(uz, "NR_UZYTK");
    if (NoPassword(Field(uz, "HASLO").AsNumber(), number)) {
      // The administrator prints everything and is active whatever the row holds.
      Value user = UserOfRow(5);
      *user.At(kUserPrintRights) = Value(std::string(26, '1'));
      *user.At(kUserActive) = Value(true);
      SetSessionUser(user);
      answer = false;
    }
  }
  // A table opened here is closed again. One that was already open only gets its record back.
  if (was_open) {
    if (uz) uz->GoTo(back);
  } else if (uz) {
    wa.Close(uz->Number());
  }
  wa.Select(selected);
  return answer;
}

namespace {

// H_CHECK skips its second argument.
const xb::FunctionRegistrar kRegistrar(
    {
        {"H_LOCATE", [](Args& a) { return HLocate(a[0]); }},
        {"H_CHECK", [](Args& a) { return Value(HCheck(a[0].AsLogical(), a[2], a[3], a[4])); }},
        {"HASLO",
         [](Args& a) {
           // A numeric argument sets the system first. When the system is still 0, the warning is
           // shown but login goes ahead.
           if (a[0].IsNumber()) SetCurrentSystem(static_cast<int>(a[0].AsNumber()));
           if (CurrentSystem() == 0) Alert(T("Nie zainicjowane hasła"));
           // A failed login ends the program, so HASLO returns only true.
           if (!HCheck(false, Value(), Value(), Value())) {
             ResetScreen();
             xb::Quit();
           }
           return Value(true);
         }},
        {"HADMI", [](Args&) { return Value(HAdmi()); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
