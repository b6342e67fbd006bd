// The user register: one line per row of the users table UZ on the line
// register engine under the token "UZ", with its callbacks, the hooks the
// engine calls after every command (ENDFUN) and for the special functions
// (FUNSPEC), the password change of a row, and the print callbacks.
#include "users/user_register.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "tables/locking.h"
#include "ui/dialog.h"
#include "ui/read.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "users/session_user.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace qor {
namespace uz {

using xb::Args;
using xb::Value;
namespace con = xb::con;

std::string T(const char* utf8) { return xb::Cp852(utf8); }

Value Field(std::string_view name) {
  xb::WorkArea& t = xb::CurrentTable();
  int i = t.FieldIndex(name);
  return i < 0 ? Value() : t.GetField(i);
}

std::string FieldText(std::string_view name) { return Field(name).AsText(); }

Value AliasField(std::string_view alias, std::string_view field) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  xb::WorkArea* a = wa.Area(wa.AreaOfAlias(alias));
  if (!a) return Value();
  int i = a->FieldIndex(field);
  return i < 0 ? Value() : a->GetField(i);
}

int NumberOf(const std::string& nr) {
  std::string t = Trim(nr);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
  return std::stoi(t);
}

void PutField(std::string_view name, const Value& v) {
  xb::WorkArea& t = xb::CurrentTable();
  int i = t.FieldIndex(name);
  if (i >= 0) t.PutField(i, v);
}

Value& Buffer(std::string_view name) {
  if (Value* v = xb::FindVar(name)) return *v;
  return xb::DeclarePublic(name);
}

std::string SessionNumber() {
  Value user = SessionUser();
  const Value* nr = user.At(kUserNumber);
  return nr && nr->IsText() ? nr->AsText() : std::string();
}

std::string InstallDir() {
  const Value* v = xb::FindVar("DIRINST");
  if (v && v->IsText()) return v->AsText();
  return "\\ZQ\\INSTAL\\";
}

std::string NormalDir(std::string_view dir) {
  std::string d = Upper(Trim(dir));
  if (d.size() >= 2 && d[1] == ':' && static_cast<unsigned char>(d[0]) == static_cast<unsigned char>(xb::CurrentDrive()))
    d.erase(0, 2);
  if (d.empty() || d.back() != '\\') d += '\\';
  return d;
}

void Message(const std::string& cp852) { xb::CallFunction("MYALERT", {Value(cp852)}); }

int Ask(const std::string& cp852, std::initializer_list<const char*> buttons_utf8) {
  std::vector<Value> b;
  for (const char* s : buttons_utf8) b.push_back(Value(T(s)));
  return IntOr(xb::CallFunction("MYALERT", {Value(cp852), Value::FromItems(std::move(b))}), 0);
}

Value FormField(int row, int col, const char* buffer, const char* picture, Value valid) {
  std::string name = buffer;
  con::GetRef g = con::NewGet(row, col,
                              Value(xb::MakeNativeBlock([name](Args& a) {
                                Value& v = Buffer(name);
                                if (a.Count() > 0) v = a[0];
                                return v;
                              })),
                              name, picture);
  if (!g) return Value();
  if (valid.IsBlock()) g->post_block() = valid;
  return Value(xb::ObjectRef(g));
}

std::string& LastParentDir() {
  static std::string dir = "\\HOME\\";
  return dir;
}

std::string CommandLetter() {
  const Value* f = xb::FindVar("F");
  return f && f->IsText() ? f->AsText() : std::string();
}

std::string Token() {
  const Value* nt = xb::FindVar("NT");
  return nt && nt->IsText() ? nt->AsText() : std::string();
}

void SetRegisterButtons() {
  Value* labels = xb::FindVar("AM_K");
  if (labels && labels->At(7)) *labels->At(7) = Value(0);
  xb::AssignVar("MW_K", Value(1));
  if (HAdmi() && !UserRight(1)) {
    if (labels)
      for (int n : {4, 5, 6})
        if (labels->At(n)) *labels->At(n) = Value(0);
    xb::AssignVar("MW_ODST", Value(6));
  }
}

}  // namespace uz

namespace {

using namespace uz;
using xb::Args;
using xb::Value;
namespace con = xb::con;

constexpr const char* kBuffers[] = {"NR_UZYTK", "IDENT", "NAZWISKO", "KATALOG", "HASLO",
                                    "UPR",      "GROUPS", "SETS",    "WYDRUK"};

std::string RBuf(const char* field) { return std::string("R_") + field; }

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

}  // namespace

// Screen painting and print lines share the output switch.
void uz::Out(int row, int col, const std::string& text) {
  if (xb::FindFunction("WINDEVPOS") && xb::FindFunction("WINDEVOUT")) {
    xb::CallFunction("WINDEVPOS", {Value(row), Value(col)});
    xb::CallFunction("WINDEVOUT", {Value(text)});
    return;
  }
  con::WriteAt(row, col, text, con::StandardAttr());
  con::SetPos(row, col + static_cast<int>(text.size()));
}

namespace {

bool SameHash(double a, double b) { return std::fabs(a - b) < 0.5; }

bool HasPassword() { return !SameHash(Field("HASLO").AsNumber(), PasswordHash(Value(""), Field("NR_UZYTK"))); }

// The line of the current row (the surname cut to 20 on the screen).
std::string UserLine(bool whole_surname) {
  std::string surname = FieldText("NAZWISKO");
  if (!whole_surname && surname.size() > 20) surname.resize(20);
  static const std::string kMark(1, static_cast<char>(0xFB));
  return FieldText("NR_UZYTK") + " " + FieldText("IDENT") + " " + surname + " " + FieldText("KATALOG") + " " +
         (HasPassword() ? kMark : std::string(" "));
}

// The rows of the current order visited, the position put back after.
template <class F>
void ForEachRow(F&& each) {
  xb::WorkArea& t = xb::CurrentTable();
  const uint32_t here = t.RecNo();
  for (t.GoTop(); !t.Eof(); t.Skip(1))
    if (!each(t)) break;
  t.GoTo(here);
}

// Whether a row other than `skip` (0: none skipped) has the field value,
// compared trimmed and in upper case.
bool OtherRowHas(std::string_view field, const std::string& value, uint32_t skip) {
  bool found = false;
  const std::string want = Upper(Trim(value));
  ForEachRow([&](xb::WorkArea& t) {
    if (t.RecNo() != skip && Upper(Trim(FieldText(field))) == want) found = true;
    return !found;
  });
  return found;
}

std::string TwoDigits(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? std::string(2 - s.size(), ' ') + s : s;
}

// --- Page set-up, lines, load and write -----------------------------------------

Value StrUz(Args&) {
  for (const char* f : kBuffers) xb::DeclarePublic(RBuf(f));
  Value* labels = xb::FindVar("AM_K");
  Value* names = xb::FindVar("AM_P");
  if (names && names->At(3)) *names->At(3) = Value("UZhaslo");
  if (labels && labels->At(9)) *labels->At(9) = Value("F-spec");
  SetRegisterButtons();
  return Value();
}

Value DsUz(Args& a) {
  Out(IntOr(a[0], 0), 3, UserLine(false));
  return Value();
}

const std::string& ColumnsLine() {
  static const std::string s = "Nr Identyf. Nazwisko             Katalog                                  H.";
  return s;
}

Value NagUz(Args&) {
  xb::CallFunction("RAMA0", {Value(T("LISTA UŻYTKOWNIKÓW"))});
  Out(4, 3, ColumnsLine());
  return Value();
}

Value UsUz(Args&) {
  for (const char* f : kBuffers) Buffer(RBuf(f)) = Field(f);
  return Value();
}

Value RpUz(Args&) {
  for (const char* f : kBuffers) PutField(f, Buffer(RBuf(f)));
  PutField("AKTYWNY", Value(true));
  return Value();
}

// --- Search ----------------------------------------------------------------------

// One input field on the bottom rows; the text typed, or nothing after Esc.
bool ReadText(int row, int col, Value* text, const std::string& picture = {}) {
  Value fields = Value::NewArray();
  con::GetRef g = con::NewGet(row, col,
                              Value(xb::MakeNativeBlock([text](Args& a) {
                                if (a.Count() > 0) *text = a[0];
                                return *text;
                              })),
                              "ZM_SZUK", picture);
  if (!g) return false;
  fields.AsArray()->items.push_back(Value(xb::ObjectRef(g)));
  ReadModal(fields);
  return con::LastKey() != con::K_ESC;
}

}  // namespace

void uz::SearchRows(const std::vector<SearchKey>& keys) {
  xb::WorkArea& t = xb::CurrentTable();
  const uint32_t here = t.RecNo();
  // The key menu over the title rows and the text field in the window's
  // frame are taken off again, however the search ends.
  struct ScreenKept {
    std::string cells = con::SaveScreen(0, 0, con::MaxRow(), con::MaxCol());
    ~ScreenKept() { con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), cells); }
  } kept;
  xb::CallFunction("CMT", {Value("Wybierz klucz przeszukiwania !")});
  std::vector<Value> labels;
  for (const SearchKey& k : keys) labels.push_back(Value(k.label));
  int choice = IntOr(xb::CallFunction("VACHOICE", {Value(1), Value(0), Value::FromItems(std::move(labels)), Value(1)}), 0);
  if (choice < 1 || choice > static_cast<int>(keys.size())) return;
  const SearchKey& k = keys[choice - 1];
  Value text(std::string(k.width, ' '));
  if (!ReadText(23, k.col, &text)) return;
  std::string want = text.AsText();
  if (!Trim(want).empty()) want = Trim(want);
  want = Upper(want);
  for (t.GoTop(); !t.Eof(); t.Skip(1))
    if (Upper(FieldText(k.field)).compare(0, want.size(), want) == 0) return;
  Message(T("Nie znaleziono !"));
  t.GoTo(here);
}

namespace {

Value SzukUz(Args&) {
  SearchRows({{"Identyfikator", "IDENT", 6, 8}, {"Nazwisko", "NAZWISKO", 15, 20}, {"Katalog", "KATALOG", 36, 40}});
  return Value();
}

// --- The user form ---------------------------------------------------------------

// The number proposed for a new user: the first k (from 0) where the k-th
// active row of the register's order does not hold number k.
int ProposedNumber() {
  int k = 0;
  ForEachRow([&](xb::WorkArea&) {
    if (NumberOf(FieldText("NR_UZYTK")) != k) return false;
    ++k;
    return true;
  });
  return k >= 99 ? 98 : k;
}

// The branch or data set a new user gets when the table holds exactly one.
void DefaultAccess() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int previous = wa.Current();
  struct Table {
    int code;
    const char* alias;
    const char* number_field;
    const char* buffer;
  };
  static const Table kTables[] = {{23, "GROUP", "GROUP", "R_GROUPS"}, {20, "HEAD", "SET", "R_SETS"}};
  bool open_before[2];
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    open_before[i] = wa.AreaOfAlias(kTables[i].alias) != 0;
    if (ok) ok = xb::CallFunction("VEXAOPEN", {Value(kTables[i].code), Value(), Value("EHO")}).AsLogical();
  }
  if (ok) {
    for (const Table& t : kTables) {
      wa.Select(wa.AreaOfAlias(t.alias));
      int rows = 0;
      Value number;
      ForEachRow([&](xb::WorkArea&) {
        number = Field(t.number_field);
        return ++rows < 2;
      });
      if (rows == 1) Buffer(t.buffer) = Value(ToChar(number));
    }
  }
  for (int i = 0; i < 2; ++i)
    if (!open_before[i] && wa.AreaOfAlias(kTables[i].alias)) xb::CallFunction("VEXACLOSE", {Value(kTables[i].code)});
  wa.Select(previous);
}

// The part of the directory up to its last "\" before the final character.
std::string ParentOf(const std::string& dir) {
  std::string d = Trim(dir);
  if (d.size() < 2) return d.empty() ? "\\" : d;
  size_t cut = d.find_last_of('\\', d.size() - 2);
  return cut == std::string::npos ? "\\" : d.substr(0, cut + 1);
}

// A VALID block of (field, final check) over fn.
Value ValidBlock(std::function<bool(bool)> fn) {
  return Value(xb::MakeNativeBlock([fn](Args& a) { return Value(fn(a[1].AsLogical())); }));
}


Value GtUz(Args& a) {
  const int row = IntOr(a[0], 0);
  const bool adding = a[1].AsText() == "D";
  xb::WorkArea& t = xb::CurrentTable();
  const uint32_t edited = adding ? 0 : t.RecNo();
  const std::string row_number = adding ? std::string() : FieldText("NR_UZYTK");
  const std::string row_dir = adding ? std::string() : Trim(FieldText("KATALOG"));
  if (adding) {
    const std::string nr = TwoDigits(ProposedNumber());
    Buffer("R_NR_UZYTK") = Value(nr);
    Buffer("R_IDENT") = Value(std::string(8, ' '));
    Buffer("R_NAZWISKO") = Value(std::string(20, ' '));
    Buffer("R_HASLO") = Value(PasswordHash(Value(""), Value(nr)));
    Buffer("R_UPR") = Value(std::string(20, '6'));
    Buffer("R_KATALOG") = Value(Pad(LastParentDir(), 40));
    Buffer("R_GROUPS") = Value("");
    Buffer("R_SETS") = Value("");
    Buffer("R_WYDRUK") = Value(std::string(26, '1'));
  } else {
    const std::string who = FieldText("NR_UZYTK") + " " + Trim(FieldText("IDENT"));
    int choice = Ask(T("Uwaga! Aktualizacja numeru użytkownika nie jest zalecana!;; Jeśli użytkownik ") + who +
                         T(" dokonywał zapisów dokumentów do baz, szczególnie do dowodów w Finansach,;to po zmianie "
                           "numeru tamte zapisy nie będą miały opisu.;Jeśli numer ten zostanie przypisany innej "
                           "osobie,;to tamte zapisy będą odwoływały się do nowego użytkownika."),
                     {"Aktualizuj", "Rezygnacja"});
    if (choice != 1) return Value();
  }

  auto number_valid = [edited](bool) {
    const std::string typed = Trim(Buffer("R_NR_UZYTK").AsText());
    int n = NumberOf(typed);
    if (n < 0 || typed.size() > 2) {
      Message(T("Numer użytkownika może składać się tylko z cyfr !"));
      return false;
    }
    const std::string nr = TwoDigits(n);
    Buffer("R_NR_UZYTK") = Value(nr);
    if (OtherRowHas("NR_UZYTK", nr, edited)) {
      Message(T(";Użytkownik nr ") + nr + T(" już jest !"));
      return false;
    }
    return true;
  };
  // The parent directory the proposal starts from: the last parent directory.
  const std::string first_parent = Trim(LastParentDir());
  auto ident_valid = [edited, adding, row, first_parent](bool final_check) {
    const std::string ident = Trim(Buffer("R_IDENT").AsText());
    if (ident.empty()) return false;
    if (OtherRowHas("IDENT", ident, edited)) {
      Message(T("Użytkownik ") + ident + T(" już jest !"));
      return false;
    }
    if (adding && !final_check) {
      // The home directory follows the identifier: its parent and the
      // identifier's first eight characters. The field holds either that
      // parent still, or a home directory (proposed, typed, or checked and
      // given its final "\"), whose parent is the part before its last name.
      const std::string dir = Trim(Buffer("R_KATALOG").AsText());
      const std::string part = dir == first_parent ? dir : ParentOf(dir);
      std::string proposal = Pad(part + ident.substr(0, std::min<size_t>(8, ident.size())), 40);
      Buffer("R_KATALOG") = Value(proposal);
      con::WriteAt(row, 36, proposal, RoleAttr("C_I", "n/w"));
    }
    return true;
  };
  // The directory checked last and accepted, so that accepting the form
  // does not ask again about a directory the field has just accepted.
  auto checked = std::make_shared<std::string>();
  auto dir_valid = [adding, checked](bool final_check) {
    // Left with Up, the directory is checked when the form is accepted.
    if (!final_check && con::LastKey() == con::K_UP) return true;
    if (final_check && !checked->empty() && NormalDir(Buffer("R_KATALOG").AsText()) == *checked) return true;
    if (!SprDir(true)) return false;
    *checked = NormalDir(Buffer("R_KATALOG").AsText());
    if (adding) DefaultAccess();
    return true;
  };

  Value fields = Value::NewArray();
  auto add = [&fields](Value f) {
    if (!f.IsNil()) fields.AsArray()->items.push_back(std::move(f));
  };
  if (NumberOf(Buffer("R_NR_UZYTK").AsText()) != 0) add(FormField(row, 3, "R_NR_UZYTK", "!!", ValidBlock(number_valid)));
  add(FormField(row, 6, "R_IDENT", "@!", ValidBlock(ident_valid)));
  add(FormField(row, 15, "R_NAZWISKO", "@S20"));
  add(FormField(row, 36, "R_KATALOG", "@!", ValidBlock(dir_valid)));
  // Every check runs again when the form is accepted, whatever key left a
  // field: a directory left with Up is checked there too.
  ReadModal(fields, 0, 0, Value(), true);
  if (con::LastKey() == con::K_ESC) return Value();

  const std::string dir = Trim(Buffer("R_KATALOG").AsText());
  LastParentDir() = ParentOf(dir);
  const std::string nr = Buffer("R_NR_UZYTK").AsText();
  if (adding || NumberOf(nr) != NumberOf(row_number)) Buffer("R_HASLO") = Value(PasswordHash(Value(""), Value(nr)));
  if (adding || NormalDir(dir) != NormalDir(row_dir)) xb::AssignVar("ZM_KAT", Value(true));
  return Value();
}

Value SpUz(Args&) { return Value(true); }

// --- Deletion ----------------------------------------------------------------------

Value KasUz(Args&) {
  if (FieldText("NR_UZYTK") == " 0") {
    Message(T("Nie możesz usunąć użytkownika nr 0"));
    return Value(false);
  }
  int rows = 0;
  ForEachRow([&](xb::WorkArea&) { return ++rows < 2; });
  if (rows == 0) return Value(false);
  if (rows == 1) {
    Message(T("Nie możesz usunąć ostatniego użytkownika"));
    return Value(false);
  }
  const std::string who = FieldText("NR_UZYTK") + " " + Trim(FieldText("IDENT"));
  int choice = Ask(T("Uwaga! Kasowanie numeru użytkownika nie jest zalecane!;; Jeśli użytkownik ") + who +
                       T(" dokonywał zapisów dokumentów do baz, szczególnie do dowodów w Finansach,;to po zmianie "
                         "numeru tamte zapisy nie będą miały opisu.;Jeśli numer ten zostanie przypisany innej "
                         "osobie,;to tamte zapisy będą odwoływały się do nowego użytkownika."),
                   {"Rezygnacja", "Kasuj"});
  return Value(choice == 2);
}

// --- Password of the current row -------------------------------------------------

Value Boxed(const std::string& prompt, const Value& help) {
  return xb::CallFunction("H_GETBOXED", {Value(prompt), Value(), help});
}

Value UzHaslo(Args&) {
  if (HAdmi() && !UserRight(1) && FieldText("NR_UZYTK") != SessionNumber()) {
    Message(T("Na posiadanym poziomie uprawnień; możesz zmienić tylko swoje hasło !"));
    return Value();
  }
  xb::CallFunction("CMT", {Value()});
  // The row's lock is taken keeping the area's other locks (the session's
  // own login lock stands in this area) and only this lock is given up.
  HeldLocks held;
  if (!LockRec(false, false, true)) return Value();
  struct Release {
    HeldLocks& h;
    ~Release() { h.ReleaseTaken(); }
  } release{held};
  const std::string ident = Trim(FieldText("IDENT"));
  const Value number = Field("NR_UZYTK");
  if (NumberOf(SessionNumber()) != 0 && HasPassword()) {
    Value old = Boxed(T("Podaj hasło użytkownika ") + ident, Value("_PASSCHECK"));
    if (!SameHash(PasswordHash(old, number), Field("HASLO").AsNumber())) {
      Message(T("Błędnie podane hasło !;Zmiany hasła może dokonać administrator pakietu."));
      return Value();
    }
  }
  Value first = Boxed(T("Podaj NOWE hasło dla ") + ident, Value());
  if (!first.IsText()) return Value();
  Value second = Boxed(T("Podaj NOWE hasło dla ") + ident + T(" w celu weryfikacji"), Value());
  if (!second.IsText()) return Value();
  if (first.AsText() != second.AsText()) {
    Message(T("Podałeś różne hasła,;nowe hasło nie zostało zapisane."));
    return Value();
  }
  double hash = PasswordHash(first, number);
  PutField("HASLO", Value(hash, 9, 0));
  xb::CurrentTable().Commit();
  // On the session user's own row the session's copy takes the new password
  // too: the screen lock and the password checks ask for it from now on.
  if (FieldText("NR_UZYTK") == SessionNumber() && ident == Trim(UserIdent())) {
    Value user = SessionUser();
    if (Value* stored = user.At(kUserHash)) *stored = Value(hash);
  }
  Message(ident + (SameHash(hash, PasswordHash(Value(""), number)) ? T(" nie ma hasła") : T(" ma nowe hasło")));
  // The line again with its password mark, when the register runs.
  if (xb::FindVar("AM_P") && xb::FindFunction("ZAPL_REK")) xb::CallFunction("ZAPL_REK", {});
  return Value();
}

// --- Special functions and the hook after a command ---------------------------------

Value FunSpec(Args& a) {
  auto full = [] { return UserRight(1) || !HAdmi(); };
  bool full_menu = full();
  if (Token() != "UZ") return Value();
  // F3, F4 or F5 pressed in the register: the item the menu names with that
  // key, at once, as far as the menu would offer it.
  if (a[0].IsNumber()) {
    const int key = IntOr(a[0], 0);
    if (key == con::K_F3) xb::CallFunction("UZHASLO", {});
    else if (key == con::K_F4 && full_menu) FunUpr();
    else if (key == con::K_F5 && full_menu) PZestaw(true);
    return Value();
  }
  int last = 1;
  for (;;) {
    std::vector<Value> items;
    if (full_menu) {
      items = {Value("0 Rezygnacja                       "), Value(T("1 Zmiana hasła                   F3")),
               Value(T("2 Uprawnienia do modułów         F4")), Value(T("3 Uprawnienia do zestawów danych F5"))};
    } else {
      items = {Value("0 Rezygnacja"), Value(T("1 Zmiana hasła                 F3"))};
    }
    const std::string saved = con::SaveScreen(3, 41, 11, 79);
    int choice = IntOr(xb::CallFunction("VACHOICE", {Value(3), Value(41), Value::FromItems(items), Value(last)}), 0);
    con::RestScreen(3, 41, 11, 79, saved);
    if (choice <= 1) break;
    last = choice;
    if (choice == 2) {
      xb::CallFunction("UZHASLO", {});
    } else if (full_menu && choice == 3) {
      FunUpr();
    } else if (full_menu && choice == 4) {
      PZestaw(true);
    }
    full_menu = full();
  }
  return Value();
}

Value EndFun(Args& a) {
  const std::string letter = a[0].IsText() ? a[0].AsText() : std::string();
  if (letter != "D" && letter != "A") return Value();
  const Value* written = xb::FindVar("WSK_REPL");
  // Only after a row was written by the command, not one left with Esc.
  if (Token() == "UZ" && con::LastKey() != con::K_ESC && written && written->AsLogical()) {
    const std::string dir = Trim(FieldText("KATALOG"));
    const bool install_dir = NumberOf(FieldText("NR_UZYTK")) == 0 && NormalDir(dir) == "\\ZQ\\";
    if (util::PathExists(dir)) {
      if (!install_dir) TworzKat("EXPL");
      if (letter == "D") {
        FunUpr();
        PZestaw();
      }
    } else if (Ask(T("Czy dokonać instalacji użytkownika?"), {"Tak", "Nie"}) == 1) {
      if (TworzKat("EXPL") && letter == "D") {
        FunUpr();
        PZestaw();
      }
    }
  }
  xb::AssignVar("ZM_KAT", Value(false));
  return Value();
}

// --- Print callbacks -----------------------------------------------------------------

void NextLine(int col, const std::string& text) {
  Value* lw = xb::FindVar("LW");
  int line = lw ? IntOr(*lw, 0) + 1 : 1;
  xb::AssignVar("LW", Value(line));
  Out(line, col, text);
}

Value WnagUz(Args&) {
  if (Token() == "UZP") {
    // The work-directory register prints under the user register's report name.
    xb::CallFunction("N_POCZ", {Value(79), Value(T("LISTA KATALOGÓW EKSPLOATACYJNYCH")),
                                Value(T(" Użytkownik: ") + Trim(AliasField("UZ", "IDENT").AsText()) + " Katalog: " +
                                      Trim(AliasField("UZ", "KATALOG").AsText()))});
    NextLine(2, "Katalog ekspl.  Uwagi");
    NextLine(0, std::string(79, '-'));
    return Value();
  }
  xb::CallFunction("N_POCZ", {Value(79), Value(T("LISTA UŻYTKOWNIKÓW"))});
  NextLine(3, "Nr Identyf. " + Pad("Nazwisko", 20) + "Katalog");
  NextLine(0, std::string(79, '-'));
  return Value();
}

Value WlinUz(Args&) {
  if (Token() == "UZP") {
    if (AliasField("UZ", "NR_UZYTK").AsText() == FieldText("NR_UZYTK")) NextLine(2, FieldText("KATEX") + " " + FieldText("UWAGI"));
    return Value();
  }
  NextLine(3, UserLine(true));
  return Value();
}

Value EnagUz(Args&) {
  con::Scroll(0, 0, 0, con::MaxCol());
  xb::CallFunction("RAMA0", {Value(T("LISTA UŻYTKOWNIKÓW"))});
  static const std::string kFrame = "\xC6\x3D\xB5\x2D\x2D\x7C\x4C\x2D\x20";
  con::DispBox(3, 0, 23, 79, kFrame, con::StandardAttr());
  Out(4, 3, "Nr Identyf. Nazwisko             Katalog                                 ");
  if (Value* wm = xb::FindVar("WM_P"); wm && wm->At(6)) *wm->At(6) = Value(0);
  return Value();
}

Value ElinUz(Args& a) {
  Out(IntOr(a[0], 0), 3, UserLine(false));
  return Value();
}

Value Blank(Args& a, int col, int width) {
  con::WriteAt(IntOr(a[0], 0), col, std::string(width, ' '), con::StandardAttr());
  return Value();
}

// --- The register ----------------------------------------------------------------------

Value Modiuz(Args&) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int area = wa.AreaOfAlias("UZ");
  if (area == 0) {
    Message(T("Nie został otwarty zbiór UZYTK.DBF ; Obsługa użytkowników niemożliwa !"));
    return Value(false);
  }
  wa.Select(area);
  // The register and the login work in the order of the active users.
  if (wa.CurrentArea()->OrderCount() > 0) wa.CurrentArea()->SetControllingOrder(1);
  xb::CallFunction("RAMA", {Value(T("Obsługa użytkowników."))});
  xb::PrivateScope owner;
  xb::DeclarePrivate("ZN") = Value(0);
  xb::DeclarePrivate("DOPI") = Value(false);
  xb::DeclarePrivate("PGDN") = Value(true);
  xb::DeclarePrivate("PGUP") = Value(true);
  xb::DeclarePrivate("CZY_EKR") = Value(false);
  xb::DeclarePrivate("CZY_ZB") = Value();
  for (const char* n : {"ZB", "ZBS", "NZ"}) xb::DeclarePrivate(n) = Value("UZ");
  xb::DeclarePrivate("ZM_KAT") = Value(false);
  // F3, F4 and F5 run the special functions the F-spec menu names them by.
  xb::DeclarePrivate("FUNSPECK") = Value::FromItems({Value(con::K_F3), Value(con::K_F4), Value(con::K_F5)});
  Value help = Value::FromItems({Value("AD_SZUKAJ"), Value("AD_NASTEPN"), Value("AD_POPRZED"), Value("AD_DOPISZ"),
                                 Value("AD_AKTUALI"), Value("AD_KASUJ"), Value(""), Value("AD_WYDRUKU"),
                                 Value("AD_FUNSPEC"), Value("AD_ZAKONCZ")});
  xb::CallFunction("EWIDENGR", {Value(5), Value(1), Value(22), Value(78), Value("UZ"), Value(""), Value(".t."),
                                Value("UZ"), Value(), Value(), Value(1), help});
  return Value(true);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"MODIUZ", Modiuz},
        {"STR_UZ", StrUz},
        {"DS_UZ", DsUz},
        {"NAGUZ", NagUz},
        {"US_UZ", UsUz},
        {"RP_UZ", RpUz},
        {"GT_UZ", GtUz},
        {"SP_UZ", SpUz},
        {"KAS_UZ", KasUz},
        {"SZUKUZ", SzukUz},
        {"UZHASLO", UzHaslo},
        {"FUNSPEC", FunSpec},
        {"ENDFUN", EndFun},
        {"WGLOUZ", [](Args&) { return Value(); }},
        {"WNAGUZ", WnagUz},
        {"WLINUZ", WlinUz},
        {"ENAGUZ", EnagUz},
        {"ELINUZ", ElinUz},
        {"UZZGAS", [](Args& a) { return Blank(a, 3, 77); }},
        {"UZPZGAS", [](Args& a) { return Blank(a, 2, 76); }},
    },
    true);

}  // namespace
}  // namespace qor
