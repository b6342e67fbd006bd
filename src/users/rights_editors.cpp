// The editors of what one user may do, on the current row of the users
// table UZ: the rights level per module (FUNUPR), the print rights per module
// (FUNUPRWYDR) and the branches and data sets the user may open (PZESTAW).
// A row locked by another session (its user is logged in) is only shown.
// Each editor locks the row keeping the area's other locks and gives up only
// the lock it took: the administrator's own login lock stays held.
#include <algorithm>
#include <string>
#include <vector>

#include "console/achoice.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "tables/locking.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "users/user_register.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using namespace uz;
using xb::Args;
using xb::Value;
namespace con = xb::con;

struct System {
  std::string name;
  int number;
};

// The systems edited, from SYSLIST on first use, for the rest of the session.
const std::vector<System>& Systems() {
  static std::vector<System> systems;
  if (systems.empty()) {
    Value list = xb::CallFunction("SYSLIST", {});
    if (const xb::Array* a = list.AsArray())
      for (const Value& pair : a->items)
        if (pair.At(1) && pair.At(2) && pair.At(1)->IsText() && pair.At(2)->IsNumber())
          systems.push_back({pair.At(1)->AsText(), IntOr(*pair.At(2), 0)});
  }
  return systems;
}

const std::string& LevelName(int level) {
  static const std::vector<std::string> names = {"zerowy", "pierwszy", "drugi", "trzeci",
                                                  "czwarty", T("piąty"),   "BRAK"};
  return names[std::clamp(level, 0, 6)];
}

// A position beyond the string, or one that holds no digit, reads as 6.
int LevelAt(const std::string& rights, int system) {
  if (system < 1 || system > static_cast<int>(rights.size())) return 6;
  char c = rights[system - 1];
  return c >= '0' && c <= '6' ? c - '0' : 6;
}

std::string PadTo(std::string s, size_t width) {
  s.resize(std::max(s.size(), width), ' ');
  return s;
}

// VPRAWAC: the system's name padded to 17, the level name right-aligned in 8.
std::string Vprawac(const std::string& name, const std::string& level) {
  std::string left = name.substr(0, std::min<size_t>(17, name.size()));
  left.resize(17, ' ');
  std::string right = level.substr(0, std::min<size_t>(8, level.size()));
  return left + std::string(8 - right.size(), ' ') + right;
}

Value& Private(const char* name) {
  if (Value* v = xb::FindVar(name)) return *v;
  return xb::DeclarePrivate(name);
}

// The register's current line drawn highlighted again, when a register runs.
void Highlight() {
  if (xb::FindVar("AM_P") && xb::FindFunction("ZAPL_REK")) xb::CallFunction("ZAPL_REK", {});
}

void DoubleFrame(int top, int left, int bottom, int right) {
  con::DispBox(top, left, bottom, right, con::FrameDouble(), RoleAttr("C_1", "n/w"));
}

// The key of a rights list: the list's mode, the current row.
int RightsKey(int mode, int row) {
  if (mode == xb::con::AC_NOITEM) return xb::con::AC_ABORT;
  if (mode != xb::con::AC_EXCEPT) return xb::con::AC_CONT;
  const int key = con::LastKey();
  if (key == con::K_ENTER || key == con::K_ESC) return xb::con::AC_ABORT;
  Value& numbers = Private("NUMERY");
  Value& menu = Private("MENU");
  Value* level_value = numbers.At(static_cast<size_t>(row));
  const std::vector<System>& systems = Systems();
  if (!level_value || row < 1 || row > static_cast<int>(systems.size())) return xb::con::AC_CONT;
  int level = IntOr(*level_value, 6);
  if (key == '-' && level < 6) ++level;
  else if (key == '+' && level > 0) --level;
  else if (key >= '0' && key <= '6') level = key - '0';
  else return xb::con::AC_CONT;
  *level_value = Value(level);
  *menu.At(static_cast<size_t>(row)) = Value(Vprawac(systems[row - 1].name, LevelName(level)));
  return xb::con::AC_CONT;
}

// The list dialog of a row that cannot be locked.
void ShowList(const std::string& title, std::vector<Value> rows, int col) {
  xb::CallFunction("MYALERT", {Value(title), Value::FromItems(std::move(rows)), Value(), Value(), Value(1), Value(),
                               Value(2), Value(col)});
}

// Selects UZ for the life of the object, and the area before again.
class OnUsers {
 public:
  OnUsers() : previous_(xb::WorkAreas::Get().Current()) {
    if (int a = xb::WorkAreas::Get().AreaOfAlias("UZ")) xb::WorkAreas::Get().Select(a);
  }
  ~OnUsers() { xb::WorkAreas::Get().Select(previous_); }
  OnUsers(const OnUsers&) = delete;
  OnUsers& operator=(const OnUsers&) = delete;

 private:
  int previous_;
};

}  // namespace

bool uz::FunUpr() {
  OnUsers on_users;
  const int bottom = con::MaxRow();
  const std::string bottom_row = con::SaveScreen(bottom, 0, bottom, con::MaxCol());
  const std::vector<System>& systems = Systems();
  const std::string rights = FieldText("UPR");
  HeldLocks held;
  if (LockRec(false, false, true)) {
    Highlight();
    xb::CallFunction("CMT", {Value(T("Poziomy uprawnień dla systemów, zmiana przez 012345+-, Enter-zapis"))});
    xb::PrivateScope frame;
    std::vector<Value> rows, levels;
    for (const System& s : systems) {
      int level = LevelAt(FieldText("UPR"), s.number);
      levels.push_back(Value(level));
      rows.push_back(Value(Vprawac(s.name, LevelName(level))));
    }
    xb::DeclarePrivate("MENU") = Value::FromItems(std::move(rows));
    xb::DeclarePrivate("NUMERY") = Value::FromItems(std::move(levels));
    const int count = static_cast<int>(systems.size());
    const std::string under = con::SaveScreen(2, 53, 2 + count + 1, 79);
    DoubleFrame(2, 53, 2 + count + 1, 79);
    con::WriteAt(2, 60, " Uprawnienia ", RoleAttr("C_1", "n/w"));
    xb::con::AChoice(3, 54, 2 + count, 78, *xb::FindVar("MENU"), Value(), Value("UPRFUN"), 1, -1);
    if (con::LastKey() == con::K_ENTER) {
      // Only the digits of the listed systems change; the other positions stay.
      std::string upr = FieldText("UPR");
      const Value& numbers = *xb::FindVar("NUMERY");
      for (int i = 0; i < count; ++i) {
        int pos = systems[i].number;
        if (pos < 1) continue;
        if (static_cast<int>(upr.size()) < pos) upr.resize(pos, ' ');
        upr[pos - 1] = static_cast<char>('0' + IntOr(*numbers.At(i + 1), 6));
      }
      PutField("UPR", Value(upr));
      xb::CurrentTable().Commit();
    }
    con::RestScreen(2, 53, 2 + count + 1, 79, under);
    held.ReleaseTaken();
  } else {
    // Laid out as the editable list's rows, so that a long name and its
    // level stay apart.
    std::vector<Value> rows;
    for (const System& s : systems) rows.push_back(Value(Vprawac(s.name, LevelName(LevelAt(rights, s.number)))));
    ShowList(T("Uprawnienia do modułów ;Użytkownik:") + FieldText("IDENT"), std::move(rows), 49);
  }
  con::RestScreen(bottom, 0, bottom, con::MaxCol(), bottom_row);
  return true;
}

namespace {

// Positions of the print-rights rows of the running FUNUPRWYDR.
thread_local std::vector<int> g_print_positions;

Value FunUprWydr(Args&) {
  OnUsers on_users;
  const Value screen = SScreen();
  HeldLocks held;
  if (!LockRec(false, false, true)) return Value(true);
  Highlight();
  xb::CallFunction("CMT", {Value(T("Poziomy uprawnień dla wydruków, Spacja-zmiana, Enter-zapis"))});
  std::string rights = PadTo(FieldText("WYDRUK"), 26);
  xb::PrivateScope frame;
  std::vector<Value> rows;
  g_print_positions.clear();
  auto row = [&](const std::string& label, int pos) {
    rows.push_back(Value(PadTo(label.substr(0, std::min<size_t>(22, label.size())), 22) +
                         (rights[pos - 1] == '1' ? "Tak" : "Nie")));
    g_print_positions.push_back(pos);
  };
  for (const System& s : Systems()) {
    const int n = s.number;
    if (n != 9 && n != 3 && n != 4 && n != 6 && n != 7 && n < 14 && n >= 1) row(s.name, n);
    if (n == 5 || n == 1 || n == 2 || n == 13) row(s.name + " Dokumenty", n + 13);
  }
  const int count = static_cast<int>(rows.size());
  xb::DeclarePrivate("H_WYDRUK") = Value::FromItems(std::move(rows));
  xb::DeclarePrivate("NUMERY") = Value(rights);
  DoubleFrame(2, 53, 2 + count + 1, 79);
  con::WriteAt(2, 54, T(" Uprawnienia do wydruków"), RoleAttr("C_1", "n/w"));
  xb::con::AChoice(3, 54, 2 + count, 78, *xb::FindVar("H_WYDRUK"), Value(), Value("UPRWYDR"), 1, -1);
  if (con::LastKey() == con::K_ENTER) {
    const Value& shown = *xb::FindVar("H_WYDRUK");
    for (int i = 0; i < count; ++i) {
      const std::string& text = shown.At(i + 1)->AsText();
      rights[g_print_positions[i] - 1] = text.size() >= 3 && text.compare(text.size() - 3, 3, "Tak") == 0 ? '1' : '0';
    }
    PutField("WYDRUK", Value(rights));
    xb::CurrentTable().Commit();
  }
  held.ReleaseTaken();
  RScreen(screen);
  return Value(true);
}

Value UprWydr(Args& a) {
  const int mode = IntOr(a[0], 0);
  if (mode == xb::con::AC_NOITEM) return Value(xb::con::AC_ABORT);
  if (mode != xb::con::AC_EXCEPT) return Value(xb::con::AC_CONT);
  const int key = con::LastKey();
  if (key == con::K_ENTER || key == con::K_ESC) return Value(xb::con::AC_ABORT);
  if (key == ' ') {
    Value* text = Private("H_WYDRUK").At(static_cast<size_t>(IntOr(a[1], 0)));
    if (text && text->IsText() && text->Len() >= 3) {
      std::string s = text->AsText();
      bool yes = s.compare(s.size() - 3, 3, "Tak") == 0;
      s.replace(s.size() - 3, 3, yes ? "Nie" : "Tak");
      *text = Value(s);
    }
  }
  return Value(xb::con::AC_CONT);
}

// --- Branches and data sets ----------------------------------------------------

bool OpenTable(int code, const char* alias, bool* opened) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  *opened = false;
  if (wa.AreaOfAlias(alias)) return true;
  *opened = xb::CallFunction("VEXAOPEN", {Value(code), Value(), Value("EH")}).AsLogical();
  return *opened;
}

// The read-only lists of a row another session holds.
void ShowAccess(int uz_area) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  bool group_opened = false, head_opened = false;
  const bool ok = OpenTable(23, "GROUP", &group_opened) && OpenTable(20, "HEAD", &head_opened);
  if (ok) {
    wa.Select(uz_area);
    const Value groups = Field("GROUPS"), sets = Field("SETS");
    const std::string who = Trim(FieldText("IDENT")) + " " + Trim(FieldText("NAZWISKO"));
    const std::string& all = AllMarker();
    std::vector<Value> rows;
    std::vector<std::string> chosen_groups;
    if (groups.AsText().compare(0, all.size(), all) == 0) rows.push_back(Value(">Wszystkie"));
    wa.Select(wa.AreaOfAlias("GROUP"));
    {
      xb::WorkArea& t = xb::CurrentTable();
      const uint32_t here = t.RecNo();
      for (t.GoTop(); !t.Eof(); t.Skip(1)) {
        bool chosen = Choosed(groups, Field("GROUP"));
        if (chosen) chosen_groups.push_back(FieldText("SETGROUP"));
        rows.push_back(Value(std::string(chosen ? ">" : " ") + FieldText("SETGROUP") + " " + FieldText("NAME")));
      }
      t.GoTo(here);
    }
    ShowList(T("Oddziały dla: ") + who, std::move(rows), 39);

    wa.Select(wa.AreaOfAlias("HEAD"));
    std::vector<Value> set_rows;
    {
      xb::WorkArea& t = xb::CurrentTable();
      const uint32_t here = t.RecNo();
      const int order = t.ControllingOrder();
      if (t.OrderCount() > 0) t.SetControllingOrder(1);
      std::string previous;
      bool first = true;
      for (t.GoTop(); !t.Eof(); t.Skip(1)) {
        const std::string group = FieldText("SETGROUP");
        if (std::find(chosen_groups.begin(), chosen_groups.end(), group) == chosen_groups.end()) continue;
        std::string shown_group = !first && group == previous ? std::string(group.size(), ' ') : group;
        previous = group;
        first = false;
        set_rows.push_back(Value(std::string(Choosed(sets, Field("SET")) ? ">" : " ") + " " + shown_group + " " +
                                 FieldText("NAME")));
      }
      t.SetControllingOrder(order);
      t.GoTo(here);
    }
    if (!set_rows.empty()) {
      bool all_sets = sets.AsText().compare(0, all.size(), all) == 0;
      set_rows.insert(set_rows.begin(), Value(std::string(all_sets ? ">" : " ") + " Wszystkie"));
      ShowList(T("Zestawy danych dla: ") + who, std::move(set_rows), 39);
    }
  }
  if (group_opened) xb::CallFunction("VEXACLOSE", {Value(23)});
  if (head_opened) xb::CallFunction("VEXACLOSE", {Value(20)});
}

// Whether the branch and data-set tables open (quietly), and whether a
// branch is defined; the tables opened here are closed again.
bool AccessTablesOpen(bool* any_branch) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int previous = wa.Current();
  bool group_opened = false, head_opened = false;
  const bool ok = OpenTable(23, "GROUP", &group_opened) && OpenTable(20, "HEAD", &head_opened);
  *any_branch = false;
  if (xb::WorkArea* groups = wa.Area(wa.AreaOfAlias("GROUP"))) {
    const uint32_t here = groups->RecNo();
    groups->GoTop();
    *any_branch = !groups->Eof();
    groups->GoTo(here);
  }
  if (group_opened) xb::CallFunction("VEXACLOSE", {Value(23)});
  if (head_opened) xb::CallFunction("VEXACLOSE", {Value(20)});
  wa.Select(previous);
  return ok;
}

}  // namespace

bool uz::PZestaw(bool say_why) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int previous = wa.Current();
  const int uz_area = wa.AreaOfAlias("UZ");
  if (uz_area == 0) return true;
  // Without the branch or the data-set table (a fresh installation has
  // neither yet) there is nothing to choose from: nothing is shown. Asked
  // for, without any branch, the administrator is told so, and the row
  // stays as it is.
  bool any_branch = false;
  const bool tables = AccessTablesOpen(&any_branch);
  if (say_why && !any_branch) {
    Message(T("Brak zdefiniowanych oddziałów."));
    wa.Select(previous);
    return true;
  }
  if (!tables) {
    wa.Select(previous);
    return true;
  }
  wa.Select(uz_area);
  HeldLocks held;
  if (LockRec(false, false, true)) {
    for (;;) {
      // The access editor edits GROUPS and SETS with check lists and gives up its lock.
      xb::CallFunction("SETDRVRUSER", {});
      wa.Select(uz_area);
      if (!Trim(FieldText("SETS")).empty()) break;
      int choice = Ask(T("Użytkownik ") + Trim(FieldText("IDENT")) + T(" nie ma praw do żadnej grupy danych !"),
                       {"Powrót", "Akceptacja"});
      if (choice == 2) break;
      if (!LockRec(false, false, true)) break;
    }
    wa.Select(uz_area);
    held.ReleaseTaken();
  } else {
    ShowAccess(uz_area);
  }
  wa.Select(previous);
  return true;
}

namespace {

// PARAODDZ: the nine name fields of the current branch row, added to a
// list that grows with every such call.
Value ParaOddz(Args& a) {
  static Value list = Value::NewArray();
  if (a[0].IsLogical() && a[0].AsLogical()) {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    if (xb::WorkArea* g = wa.Area(wa.AreaOfAlias("GROUP")))
      for (const char* f : {"NAZWA1", "NAZWA2", "NAZWA3", "NAZWAF1", "NAZWAF2", "NAZWAF3", "NAZWAF4", "NAZWAF5",
                            "MIASTO"}) {
        int i = g->FieldIndex(f);
        list.AsArray()->items.push_back(i < 0 ? Value() : g->GetField(i));
      }
  }
  return list;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"FUNUPR", [](Args&) { return Value(FunUpr()); }},
        {"UPRFUN", [](Args& a) { return Value(RightsKey(IntOr(a[0], 0), IntOr(a[1], 0))); }},
        {"VPRAWAC", [](Args& a) { return Value(Vprawac(a[0].AsText(), a[1].AsText())); }},
        {"FUNUPRWYDR", FunUprWydr},
        {"UPRWYDR", UprWydr},
        {"PZESTAW", [](Args&) { return Value(PZestaw()); }},
        {"DEFZESTAW",
         [](Args&) {
           const int previous = xb::WorkAreas::Get().Current();
           xb::CallFunction("SETDRVRSET", {});
           xb::WorkAreas::Get().Select(previous);
           return Value();
         }},
        {"PARAODDZ", ParaOddz},
    },
    true);

}  // namespace
}  // namespace qor
