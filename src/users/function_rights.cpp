// The function-rights checks: a guarded function asks CHECKIDFUN, which
// registers the function (and, for a function without groups, puts it into
// the group it names) and allows it when the current function-rights user
// belongs to one of its groups. Also the current user (SOUSET), the tables'
// initialisation (SOUINIT), the copy of users from UZ (GETVEXAUZ) and the
// test checks of the users register (TESTUZ, TESTUZ0).
#include "users/function_rights.h"

#include <memory>
#include <vector>

#include "tables/locking.h"
#include "ui/text_util.h"
#include "users/session_user.h"
#include "users/user_register.h"
#include "xbase/functions.h"
#include "xbase/selected_area.h"
#include "xbase/workarea.h"

namespace qor::sou {

using xb::Args;
using xb::Value;

// Cuts to width before padding with blanks, so the result always has exactly width characters:
// Pad("AB", 4) gives "AB  " and Pad("ABCDE", 4) gives "ABCD". This lines keys up with the
// fixed-width index keys.
std::string Pad(std::string_view s, size_t width) {
  std::string r(s.substr(0, std::min(s.size(), width)));
  r.resize(width, ' ');
  return r;
}

// NIL, numbers and every other non-text value become "", so callers treat them as a blank symbol.
std::string Trimmed(const Value& v) { return v.IsText() ? Trim(v.AsText()) : std::string(); }

int OpenArea(std::string_view alias) { return xb::WorkAreas::Get().AreaOfAlias(alias); }

// Reuses an area that already holds the alias. Only when there is none does it call QOROPEN and
// set opened_, so the destructor closes only a table this object opened itself.
Table::Table(const char* alias) : alias_(alias) {
  area_ = OpenArea(alias_);
  if (area_ > 0) return;
  const xb::SelectedAreaKeeper keep;
  // A QOROPEN result that is not a usable number becomes 0 through IntOr, which leaves ok() false
  // and opened_ false.
  area_ = IntOr(xb::CallFunction("QOROPEN", {Value(alias_)}), 0);
  opened_ = area_ > 0;
}

// Notes the selected area before closing, because closing may change the selection. The caller's
// area is selected again unless it was the closed area itself.
Table::~Table() {
  if (!opened_) return;
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int selected = wa.Current();
  // QORCLOSE runs with this guard in scope because the call is made from a destructor.
  xb::ClosesWithoutRaising in_a_destructor;
  xb::CallFunction("QORCLOSE", {Value(alias_)});
  if (selected != area_) wa.Select(selected);
}

// The area is looked up by number on every use, so dereferencing is meaningful only while ok()
// holds.
xb::WorkArea& Table::operator*() const { return *xb::WorkAreas::Get().Area(area_); }
xb::WorkArea* Table::operator->() const { return xb::WorkAreas::Get().Area(area_); }

// Saves the controlling order, the record number and whether the area stood past its end.
KeepPlace::KeepPlace(xb::WorkArea& t) : t_(t), order_(t.ControllingOrder()), record_(t.RecNo()), eof_(t.Eof()) {}

// Puts the order back first and then the position. An end-of-file place is put back as LastRec() +
// 1, the place past the last record, and not as the saved record number.
KeepPlace::~KeepPlace() {
  t_.SetControllingOrder(order_);
  if (eof_) t_.GoTo(t_.LastRec() + 1);
  else t_.GoTo(record_);
}

// Leaves the given order controlling. A match that is deleted, or a seek that ends at the end of
// file, counts as not found.
bool SeekIn(xb::WorkArea& t, int order, const std::string& key) {
  t.SetControllingOrder(order);
  return t.Seek(Value(key), false) && !t.Eof() && !t.Deleted();
}

// A field the table lacks gives NIL instead of an error.
Value Get(xb::WorkArea& t, std::string_view field) {
  int i = t.FieldIndex(field);
  return i < 0 ? Value() : t.GetField(i);
}

std::string GetText(xb::WorkArea& t, std::string_view field) {
  Value v = Get(t, field);
  return v.IsText() ? v.AsText() : std::string();
}

// A name the table lacks is ignored without a message.
void Put(xb::WorkArea& t, std::string_view field, const Value& v) {
  int i = t.FieldIndex(field);
  if (i >= 0) t.PutField(i, v);
}

// AddRecAll takes no area and works on the selected one, so t is selected for the call and the
// keeper restores the selection afterwards.
bool AppendRow(xb::WorkArea& t, std::initializer_list<std::pair<const char*, std::string>> fields) {
  const xb::SelectedAreaKeeper keep;
  xb::WorkAreas::Get().Select(t.Number());
  bool ok = AddRecAll(true, true);
  if (ok) {
    // Every field is written as text. Names the table lacks are skipped by Put.
    for (const auto& [name, text] : fields) Put(t, name, Value(text));
    t.Commit();
    // Only the new record is unlocked, so any other locks this session holds stay in place.
    t.UnlockRecord(t.RecNo());
  }
  return ok;
}

// --- The current user ----------------------------------------------------------------

Value& CurrentUser() {
  // Built once, on the first call, as five NIL elements. SouSet replaces it as a whole.
  static Value user = Value::FromItems({Value(), Value(), Value(), Value(), Value()});
  return user;
}

void SouSet() {
  std::vector<Value> user(5);
  // Uses OpenArea and not Table, so TUZ is never opened here: a closed TUZ leaves all five
  // elements NIL.
  int area = OpenArea("TUZ");
  if (xb::WorkArea* t = area > 0 ? xb::WorkAreas::Get().Area(area) : nullptr; t && !t->Eof()) {
    const char* names[] = {"PESEL", "SYMBOL", "NAZWISKO", "IMIE", "HASLO"};
    // Field names line up with the positions listed in the header. A field missing from TUZ stays
    // NIL.
    for (size_t i = 0; i < 5; ++i) user[i] = Get(*t, names[i]);
  }
  CurrentUser() = Value::FromItems(std::move(user));
}

// A NIL element, which is the state before SouSet, gives "".
std::string UserPesel() { return Trimmed(*CurrentUser().At(1)); }

namespace {

// The work area selected and its place, put back when the object goes.
class KeepSelected {
 public:
  // With no area selected there is no place to keep, and place_ stays empty.
  KeepSelected() {
    if (xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea()) place_ = std::make_unique<KeepPlace>(*a);
  }

 private:
  // Members go in reverse order: the place is put back before the area is selected again.
  xb::SelectedAreaKeeper area_;
  std::unique_ptr<KeepPlace> place_;
};

// The groups of a function: TG in order 1 from a soft seek of the symbol
// while the function is that symbol.
std::vector<std::string> GroupsOf(xb::WorkArea& tg, const std::string& function) {
  // A blank function returns no groups before TG is touched.
  std::vector<std::string> groups;
  const std::string wanted = Trim(function);
  if (wanted.empty()) return groups;
  tg.SetControllingOrder(1);
  // The soft seek lands on the first key not below the padded symbol. The loop then reads rows
  // until the trimmed FUNKCJA differs, which stops at the first row of the next function. Order
  // and record of tg are left moved, so callers wrap the call in KeepPlace.
  tg.Seek(Value(Pad(function, kSymbolWidth)), true);
  for (; !tg.Eof() && Trim(GetText(tg, "FUNKCJA")) == wanted; tg.Skip(1))
    if (!tg.Deleted()) groups.push_back(GetText(tg, "GRUPA"));
  return groups;
}

// With no PESEL set, nobody is in any group.
bool InAnyGroup(xb::WorkArea& tupr, const std::vector<std::string>& groups) {
  const std::string pesel = UserPesel();
  if (pesel.empty()) return false;
  for (const std::string& g : groups)
    if (!Trim(g).empty() && SeekIn(tupr, 1, Pad(pesel, kPeselWidth) + Pad(g, kSymbolWidth))) return true;
  return false;
}

// KeepSelected is declared first so it goes last. The inner block closes the tables, after the
// KeepPlace objects have put them back, before any message is shown.
bool CheckIdFun(const Value& function, const Value& group, const Value& function_name, const Value& group_name) {
  KeepSelected keep;
  bool allowed = false;
  {
    Table tg("TG"), tnfg("TNFG"), tupr("TUPR");
    if (tg.ok() && tnfg.ok() && tupr.ok()) {
      KeepPlace p1(*tg), p2(*tnfg), p3(*tupr);
      // A non-text argument becomes a blank symbol padded to full width.
      const std::string f = Pad(Trimmed(function), kSymbolWidth), g = Pad(Trimmed(group), kSymbolWidth);
      std::vector<std::string> groups;
      // TNFG keys are the indicator letter followed by the padded symbol. A function seen for the
      // first time gets its TNFG row and no group look-up, so its group list starts empty.
      if (!SeekIn(*tnfg, 1, "F" + f)) AppendRow(*tnfg, {{"WSKAZNIK", "F"}, {"SYMBOL", f}, {"NAZWA", Trimmed(function_name)}});
      else groups = GroupsOf(*tg, f);
      // The group argument counts only when the function has no groups. A function that already
      // has groups in TG ignores it.
      if (groups.empty() && !Trim(g).empty()) {
        if (!SeekIn(*tnfg, 1, "G" + g)) AppendRow(*tnfg, {{"WSKAZNIK", "G"}, {"SYMBOL", g}, {"NAZWA", Trimmed(group_name)}});
        // The new group is granted only when its TG row could actually be appended.
        if (AppendRow(*tg, {{"GRUPA", g}, {"FUNKCJA", f}})) groups.push_back(g);
      }
      // With an empty group list, InAnyGroup finds nothing and access is refused.
      allowed = InAnyGroup(*tupr, groups);
    }
  }
  if (!allowed) Message(T("Brak uprawnień do wykonania funkcji"));
  return allowed;
}

bool CheckUser(const Value& groups) {
  std::vector<std::string> list;
  // Takes either one text or an array. Non-text items of the array are dropped.
  if (groups.IsText()) list.push_back(groups.AsText());
  else if (const xb::Array* a = groups.AsArray())
    for (const Value& g : a->items)
      if (g.IsText()) list.push_back(g.AsText());
  // Returns false before opening TUPR when no user is set or no group was given.
  if (UserPesel().empty() || list.empty()) return false;
  KeepSelected keep;
  Table tupr("TUPR");
  if (!tupr.ok()) return false;
  KeepPlace place(*tupr);
  return InAnyGroup(*tupr, list);
}

Value GetGroups(const Value& function) {
  KeepSelected keep;
  Table tg("TG");
  std::vector<Value> out;
  if (tg.ok()) {
    KeepPlace place(*tg);
    // GroupsOf pads the trimmed symbol itself. Each group is returned trimmed, and TG that cannot
    // be had gives an empty array.
    for (const std::string& g : GroupsOf(*tg, Trimmed(function))) out.push_back(Value(Trim(g)));
  }
  return Value::FromItems(std::move(out));
}

// MYFUNCT / MYFUNCT0: a guarded test function.
bool MyFunct(const Value& symbol, bool second) {
  // The second set passes an empty group name. On refusal, CheckIdFun has already shown its own
  // message before the one below.
  bool allowed = second ? CheckIdFun(Value("funkcja 2"), Value("szef"), Value("funkcja testowa 2"), Value(""))
                        : CheckIdFun(Value("funkcja 1"), Value("smbgrupy"), Value("funkcja testowa 1"),
                                     Value("nazwa grupy"));
  if (allowed) Message(T("Użytkownik ") + Trimmed(symbol) + T(" jest uprawniony do wykonania f-cji"));
  else Message(T("brak uprawnieĄ"));
  return allowed;
}

bool TestUz(const Value& symbol, bool second) {
  // Takes the user from the current TUZ row first, so the check runs for that row.
  SouSet();
  return MyFunct(symbol, second);
}

// SOUINIT: the four tables made anew after the question.
void SouInit() {
  int choice = uz::Ask(T("Uwaga !.;Zostaną stworzone tabele zawierające informacje;o użytkownikach. "
                         "Istniejące dane zostaną utracone."),
                       {"Kontynuacja", "Rezygnacja"});
  // Only the first button goes on. Any other choice, Esc included, leaves the tables as they are.
  if (choice != 1) return;
  bool ok = true;
  for (const char* name : {"TUZ", "TUPR", "TG", "TNFG"})
    if (!xb::CallFunction("SYSFILEINIT", {Value(name)}).AsLogical()) {
      ok = false;
      break;
    }
  Message(ok ? T("Tabele systemu obsługi użytkowników zostały zainicjowane poprawnie.")
             : T("Tabele systemu obsługi użytkowników nie zostały zainicjowane"));
}

// UZTOUZ: the current UZ row added to TUZ unless TUZ has its number.
void UzToUz(xb::WorkArea& uz, xb::WorkArea& tuz) {
  // Skips a UZ row at the end of file, a deleted row, and a row with a blank number.
  if (uz.Eof() || uz.Deleted()) return;
  const std::string number = GetText(uz, "NR_UZYTK");
  if (Trim(number).empty()) return;
  KeepPlace place(tuz);
  // TUZ order 2 is sought with the UZ number padded to PESEL width. A number already present means
  // no second row is added.
  if (SeekIn(tuz, 2, Pad(number, kPeselWidth))) return;
  // The UZ number is stored in the PESEL field.
  AppendRow(tuz, {{"PESEL", number}, {"SYMBOL", Trimmed(Get(uz, "IDENT"))}, {"NAZWISKO", Trimmed(Get(uz, "NAZWISKO"))}});
}

void GetVexaUz() {
  xb::WorkArea* uz = UsersTable();
  if (!uz) return;
  KeepSelected keep;
  Table tuz("TUZ");
  if (!tuz.ok()) return;
  // Declared after tuz, so UZ gets its place back before TUZ is closed and before the selection is
  // restored.
  KeepPlace place(*uz);
  for (uz->GoTop(); !uz->Eof(); uz->Skip(1)) UzToUz(*uz, *tuz);
}

// Arguments are taken by position. GETUSERPESEL returns the stored element untrimmed, while
// UserPesel trims it.
const xb::FunctionRegistrar kRegistrar(
    {
        {"CHECKIDFUN", [](Args& a) { return Value(CheckIdFun(a[0], a[1], a[2], a[3])); }},
        {"CHECKUSER", [](Args& a) { return Value(CheckUser(a[0])); }},
        {"GETGROUPS", [](Args& a) { return GetGroups(a[0]); }},
        {"SOUSET",
         [](Args&) {
           SouSet();
           return Value();
         }},
        {"GETUSERPESEL", [](Args&) { return *CurrentUser().At(1); }},
        {"MYFUNCT", [](Args& a) { return Value(MyFunct(a[0], false)); }},
        {"MYFUNCT0", [](Args& a) { return Value(MyFunct(a[0], true)); }},
        {"TESTUZ", [](Args& a) { return Value(TestUz(a[0], false)); }},
        {"TESTUZ0", [](Args& a) { return Value(TestUz(a[0], true)); }},
        {"SOUINIT",
         [](Args&) {
           SouInit();
           return Value();
         }},
        {"GETVEXAUZ",
         [](Args&) {
           GetVexaUz();
           return Value();
         }},
        {"UZTOUZ",
         [](Args&) {
           // Copies only the row UZ currently stands on, without the scan that GETVEXAUZ performs.
           xb::WorkArea* uz = UsersTable();
           if (!uz) return Value();
           KeepSelected keep;
           Table tuz("TUZ");
           if (tuz.ok()) UzToUz(*uz, *tuz);
           return Value();
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor::sou
