// The current data set (module state), the path lookup, and the choice of a
// data set with its dialogs.
#include "datasets/current.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "tables/areas.h"
#include "tables/descriptors.h"
#include "ui/dialog.h"
#include "ui/text_util.h"
#include "util/arrayfile.h"
#include "util/guarded.h"
#include "util/pairdict.h"
#include "util/smallutil.h"
#include "util/valuetext.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;
using ds::Filter;
using ds::Key;
using ds::Table;

// The module state: one for the whole program.
struct State {
  // Starts as a blank record, so the kCur* lookups on it always find an item.
  Value record = BlankDataSetRecord();
  DeptScratch depts{"", "", "", ""};  // of the set taken (IDENTFA ...); none before the first
  bool single = false;
  DeptScratch scratch;  // of the last path build
};

// A single function-local State, reset whole by ResetCurrentDataSet.
State& S() {
  static State s;
  return s;
}

// A table opened for one operation when it is not open already, closed
// again at the end only when opened here.
class OpenForUse {
 public:
  // When the table's area is already open under the expected alias it is used as is and left open
  // afterwards. Otherwise it is opened with the selected area kept.
  OpenForUse(int code, const char* alias, const char* mode = "") : code_(code) {
    xb::WorkArea* a = ds::AreaOf(code);
    if (a && a->Alias() == alias) {
      ok_ = true;
      return;
    }
    ds::KeepSelection keep;
    ok_ = opened_ = VexaOpen(Value(code), Value(), Value(mode));
  }
  ~OpenForUse() {
    // Closing runs inside a destructor, so the close is told not to raise.
    xb::ClosesWithoutRaising in_a_destructor;
    if (opened_) VexaClose(Value(code_));
  }
  bool ok() const { return ok_; }

 private:
  int code_;
  bool ok_ = false;
  bool opened_ = false;
};

bool NotEmpty(const Value& v) { return !IsEmptyValue(v); }

// False when the stored name cannot be mapped to a host path, or when it names something other
// than a regular file.
bool StoredFileExists(const std::string& stored) {
  auto p = xb::MapPath(stored);
  struct stat st;
  return p && ::stat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Restores a parameter file as public variables; false when it cannot be read.
bool RestoreParameters(const std::string& file) {
  // Runs the restore guarded: a runtime error becomes a message and false instead of leaving this
  // function.
  xb::GuardResult g = util::RunGuarded([&] { return Value(xb::RestoreMemFile(file, true, true)); });
  if (!g.ok) {
    ds::Say(util::ErrorText(g.value));
    return false;
  }
  return g.value.AsLogical();
}

std::string ParameterFileIn(const std::string& dir) {
  // With no directory the bare file name is used.
  return (dir.empty() ? std::string() : util::PathSlash(dir)) + ModuleParameterFile();
}

// The record of the branch on which GROUP stands and the set on which HEAD stands.
Value BuildRecord(const Table& g, const Table& h, const Value& dict) {
  auto f = [&](const char* name) { return g.Get(name); };
  // The item order fixes the record layout that the kCur* positions index. The path dictionary is
  // item 6, and HEAD supplies the set number, name and systems.
  return Value::FromItems({
      h.Get("SET"), h.Get("NAME"), f("SETGROUP"), f("GROUP"), f("NAME"), dict,
      f("NAZWA1"), f("NAZWA2"), f("NAZWA3"), f("KOD_POCZ"), f("MIASTO"), f("ULICA"), f("TELEFON"), f("FAX"),
      f("NIP"), f("NAZWAF1"), f("NAZWAF2"), f("NAZWAF3"), f("NAZWAF4"), f("NAZWAF5"), f("WALUTA"),
      h.Get("SYSTEMS"), f("PATH"), f("REGON"), f("NAZWAF6"), f("NAZWAF7"),
  });
}

// READCONFIG.
bool ReadConfig(const Value& type, const Value& record, bool* found) {
  *found = true;
  // A type that is not text loads nothing and counts as success with found left true.
  if (!type.IsText()) return true;
  std::string dir;
  if (const Value* paths = record.At(kCurPaths)) {
    Value entry = util::DictScan(*paths, type);
    if (entry.IsArray() && entry.At(1)) dir = Trim(entry.At(1)->AsText());
  }
  std::string file = ParameterFileIn(dir);
  if (StoredFileExists(file)) return RestoreParameters(file);
  *found = false;
  ds::Say(ds::T("Brak zbioru parametrów modułu: ") + ds::ModuleTitle());
  // The parameters of the set in use before the choice come back.
  bool had = false;
  std::string before = DataSetPath(type, &had);
  if (had && StoredFileExists(ParameterFileIn(before))) RestoreParameters(ParameterFileIn(before));
  return false;
}

// Whether the branch identifier has a data set passing the filter (HEAD order 1).
bool BranchHasSet(const std::string& id, const Filter& set_filter) {
  // Searches HEAD by the upper-cased branch identifier and scans only the run of matching SETGROUP
  // keys. HEAD's position is restored on return.
  Table h(ds::kHead);
  ds::KeepPosition keep(ds::kHead);
  h.Order(1);
  const std::string key = xb::Upper(id);
  h.Seek(key);
  for (; !h.Eof() && xb::Upper(h.Text("SETGROUP")) == key; h.Skip())
    if (ds::Passes(set_filter)) return true;
  return false;
}

// The 1-based position for the picker, or 1 when the number is absent. For example, numbers {3, 7}
// and n 7 give 2.
int IndexOf(const std::vector<double>& numbers, double n) {
  for (size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] == n) return static_cast<int>(i) + 1;
  return 1;
}

// SETDCGROUP.
double ChooseBranch(double branch, const Filter& branch_filter, const Filter& set_filter, bool* single) {
  // Returns -1 when the tables are closed or no branch passes, 0 when the picker is cancelled,
  // else the branch number.
  Table g(ds::kGroup);
  if (!g.IsOpen() || !Table(ds::kHead).IsOpen()) return -1;
  for (;;) {
    std::vector<std::string> labels;
    std::vector<double> numbers;
    g.Order(1);
    for (g.Top(); !g.Eof(); g.Skip()) {
      // A branch is listed only if it passes its filter and has at least one set passing the set
      // filter.
      if (!ds::Passes(branch_filter) || !BranchHasSet(g.Text("SETGROUP"), set_filter)) continue;
      labels.push_back(Trim(g.Text("SETGROUP")));
      numbers.push_back(g.Num("GROUP"));
    }
    if (numbers.empty()) return -1;
    // A single branch is taken without asking and flagged through single.
    if (numbers.size() == 1) {
      *single = true;
      return numbers[0];
    }
    int c = ds::PickOne(ds::T("Wybierz oddział"), labels, IndexOf(numbers, branch));
    if (c <= 0) return 0;
    g.Order(2);
    // The pick is checked again under order 2. A failed seek or filter shows the picker again.
    if (g.Seek(Key(numbers[c - 1])) && ds::Passes(branch_filter)) return numbers[c - 1];
  }
}

// SETDCSET.
double ChooseSet(double branch, double set, const Filter& branch_filter, const Filter& set_filter, bool* single) {
  // Returns 0, not -1, when the tables are closed or the branch is missing or filtered out. It
  // returns -1 only when the branch has no passing set.
  Table g(ds::kGroup), h(ds::kHead);
  if (!g.IsOpen() || !h.IsOpen()) return 0;
  g.Order(2);
  if (!g.Seek(Key(branch)) || !ds::Passes(branch_filter)) return 0;
  const std::string key = xb::Upper(g.Text("SETGROUP"));
  for (;;) {
    std::vector<std::string> labels;
    std::vector<double> numbers;
    h.Order(1);
    h.Seek(key);
    for (; !h.Eof() && xb::Upper(h.Text("SETGROUP")) == key; h.Skip()) {
      if (!ds::Passes(set_filter)) continue;
      labels.push_back(Trim(h.Text("NAME")));
      numbers.push_back(h.Num("SET"));
    }
    if (numbers.empty()) return -1;
    if (numbers.size() == 1) {
      *single = true;
      return numbers[0];
    }
    int c = ds::PickOne(ds::T("Wybierz zestaw danych"), labels, IndexOf(numbers, set));
    if (c <= 0) return 0;
    h.Order(2);
    // As in ChooseBranch, a pick that fails the recheck loops back to the list.
    if (h.Seek(Key(numbers[c - 1])) && ds::Passes(set_filter)) return numbers[c - 1];
  }
}

// The file's date is the program clock's day (the clock tests set).
void StampToday(const std::string& stored) {
  auto p = xb::MapPath(stored);
  if (!p) return;
  xb::ClockNow now = xb::Now();
  int y, m, d;
  xb::DateFromDay(now.day, &y, &m, &d);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = static_cast<int>(now.seconds) / 3600;
  tm.tm_min = static_cast<int>(now.seconds) / 60 % 60;
  tm.tm_sec = static_cast<int>(now.seconds) % 60;
  // -1 lets mktime decide daylight saving for that local time. Access and modification times both
  // get the result.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  struct utimbuf times = {t, t};
  ::utime(p->c_str(), &times);
}

// SETDCOLD.
bool LastChoice(bool write, double* branch, double* set) {
  const std::string file = LastChoiceFile();
  if (write) {
    bool ok = util::WriteArray(file, Value::FromItems({Value(*branch), Value(*set)}));
    if (ok) StampToday(file);
    return ok;
  }
  Value v;
  if (!util::ReadArray(file, &v)) return false;
  if (v.IsArray() && v.Len() >= 2) {
    *branch = v.At(1)->AsNumber();
    *set = v.At(2)->AsNumber();
  }
  std::vector<xb::DirEntry> e = xb::Directory(file);
  return !e.empty() && e[0].date == xb::Now().day;
}

// SETDRVRBUF: the record into slot 1 of the launcher-session data.
bool StoreInSessionSlot(const Value& record) {
  // False when no SETDATA function is defined.
  if (!xb::FindFunction("SETDATA")) return false;
  Value r = xb::CallFunction("SETDATA", {Value(1), Value(util::ValueToText(record))});
  bool ok = r.IsLogical() && r.AsLogical();
  // A refused store clears the slot with empty text, so a stale record is not picked up later.
  if (!ok) xb::CallFunction("SETDATA", {Value(1), Value("")});
  return ok;
}

// READREGIST.
void ReadRegisters(double set) {
  // ITEM and CLASS are opened here if needed and closed again afterwards. On success the
  // department data of the built path dictionary becomes the current one.
  OpenForUse item(ds::kItem, "ITEM"), cls(ds::kClass, "CLASS");
  if (!item.ok() || !cls.ok()) return;
  Value dict;
  DeptScratch sc;
  if (BuildPathDict(set, &dict, &sc)) {
    S().scratch = sc;
    S().depts = sc;
  }
}

// POBRANIEZESTAWU.
bool ChooseAndLoad(const Value& type, const Value& use_last, const Value& silent, const Value& branch_block,
                   const Value& set_block) {
  double branch = S().record.At(kCurBranchNo)->AsNumber();
  double set = S().record.At(kCurSet)->AsNumber();
  // Refused up front when 20 more areas cannot be opened.
  if (!CanOpen(Value(20))) {
    ds::Say(ds::T("Wybór zestawu danych nie jest możliwy;z powodu zbyt dużej liczby otwartych zbiorów."));
    return false;
  }
  // The users table is closed at the end only if it was not open on entry.
  const bool users_before = ds::AreaOf(ds::kUsers) != nullptr;
  ds::KeepSelection keep_selection;
  auto close_all = [&] {
    for (int code : {ds::kHead, ds::kItem, ds::kClass, ds::kGroup}) VexaClose(Value(code));
    if (!users_before) VexaClose(Value(ds::kUsers));
  };
  Table uz(ds::kUsers);
  if (!VexaOpen(Value(ds::kUsers), Value(), Value("O")) || !(uz = Table(ds::kUsers)).IsOpen()) {
    close_all();
    return false;
  }
  uz.Order(1);
  // The session's user must exist in the users table, or nothing is chosen.
  if (!uz.Seek(ds::SessionUserNo())) {
    close_all();
    return false;
  }
  if (!VexaOpenAll(Value::FromItems({Value(20), Value(21), Value(22), Value(23)}))) {
    close_all();
    return false;
  }
  Filter branch_filter = ds::BlockFilter(branch_block);
  Filter set_filter = ds::BlockFilter(set_block);
  // Without a branch block, branches are limited to the user's GROUPS. Without a set block, sets
  // are limited to the user's SETS and, unless the current system is 0, to sets whose SYSTEMS
  // include it.
  if (!branch_filter) {
    Value groups = uz.Get("GROUPS");
    branch_filter = [groups] { return Choosed(groups, Table(ds::kGroup).Get("GROUP")); };
  }
  if (!set_filter) {
    Value sets = uz.Get("SETS");
    int system = ds::CurrentSystem();
    set_filter = [sets, system] {
      Table h(ds::kHead);
      return Choosed(sets, h.Get("SET")) && (system == 0 || Choosed(h.Get("SYSTEMS"), Value(system)));
    };
  }
  Value record;
  bool ok = false;
  double last_branch = branch, last_set = set;
  // Today's last choice is used only when use_last is not empty, and it must pass the filters.
  if (LastChoice(false, &last_branch, &last_set) && NotEmpty(use_last))
    ok = ReadDataSet(&record, last_branch, last_set, type, branch_filter, set_filter);
  // The last choice becomes the preselection in the pickers, even when it was too old to use.
  branch = last_branch;
  set = last_set;
  if (!ok) {
    bool single = false;
    if (ChooseBranchAndSet(&branch, &set, branch_filter, set_filter, &single) &&
        ReadDataSet(&record, branch, set, type, {}, {})) {
      ok = true;
      S().single = single;
      // The single-set notice appears only when neither use_last nor silent is set.
      if (single && !NotEmpty(use_last) && !NotEmpty(silent))
        ds::Say(ds::T("W module: ") + ds::ModuleTitle() + ds::T(";masz dostęp do jednego zestawu danych:;") +
                Trim(record.At(kCurSetName)->AsText()) + " (" + Trim(record.At(kCurBranchName)->AsText()) + ")");
      LastChoice(true, &branch, &set);
    }
  }
  if (ok) {
    // The department data is taken only on success; ReadDataSet left it in scratch.
    S().depts = S().scratch;
    S().record = record;
  }
  close_all();
  return ok;
}

// SETDRVRGET.
bool ChooseDataSet(const Value& type, const Value& use_last, const Value& silent, const Value& branch_block,
                   const Value& set_block) {
  Value slot;
  // The record stored in the session slot, if there is one and it parses.
  if (xb::FindFunction("SETDATA")) {
    Value text = xb::CallFunction("SETDATA", {Value(1)});
    if (text.IsText() && !text.AsText().empty()) {
      std::string_view view(text.AsText());
      slot = util::ValueFromText(view);
    }
  }
  // The stored record is reused only when use_last is set, the record has all its items, and its
  // systems include the current one. Otherwise the full choice runs and its result is stored back
  // in the slot.
  if (NotEmpty(use_last) && slot.IsArray() && slot.Len() >= static_cast<size_t>(kCurRecordSize) &&
      Choosed(*slot.At(kCurSystems), Value(ds::CurrentSystem()))) {
    SetCurrentDataSet(slot);
    bool found;
    bool ok = ReadConfig(type, S().record, &found);
    ReadRegisters(S().record.At(kCurSet)->AsNumber());
    return ok;
  }
  bool ok = ChooseAndLoad(type, use_last, silent, branch_block, set_block);
  if (ok) StoreInSessionSlot(S().record);
  return ok;
}

// GETSETS.
Value GetSets(const Filter& module_filter, const Filter& user_filter) {
  std::vector<Value> out;
  Table h(ds::kHead), g(ds::kGroup);
  // An empty array when HEAD is closed. The GROUP position is kept only when GROUP is open.
  if (!h.IsOpen()) return Value::NewArray();
  ds::KeepPosition kh(ds::kHead);
  std::unique_ptr<ds::KeepPosition> kg;
  if (g.IsOpen()) kg = std::make_unique<ds::KeepPosition>(ds::kGroup);
  h.Order(1);
  for (h.Top(); !h.Eof(); h.Skip()) {
    if (!ds::Passes(module_filter) || !ds::Passes(user_filter)) continue;
    Value branch_no;
    if (g.IsOpen()) {
      g.Order(1);
      if (g.Seek(h.Text("SETGROUP"))) branch_no = g.Get("GROUP");
    }
    // Each item holds {"SETGROUP NAME" label, SET, {SETGROUP, GROUP number or NIL, NAME, SET}}.
    out.push_back(Value::FromItems({Value(h.Text("SETGROUP") + " " + h.Text("NAME")), h.Get("SET"),
                                    Value::FromItems({h.Get("SETGROUP"), branch_no, h.Get("NAME"), h.Get("SET")})}));
  }
  return Value::FromItems(std::move(out));
}

// CHOOSESETS.
Value ChooseSets(const Value& module, const Value& mark_current) {
  Value pos = SArea();
  std::vector<Value> chosen;
  Table uz(ds::kUsers);
  if (VexaOpenAll(Value::FromItems({Value(20), Value(21), Value(22), Value(23)})) && uz.IsOpen()) {
    ds::KeepPosition ku(ds::kUsers);
    uz.Order(1);
    if (uz.Seek(ds::SessionUserNo())) {
      Value sets = uz.Get("SETS");
      Filter user = [sets] { return Choosed(sets, Table(ds::kHead).Get("SET")); };
      Filter mod;
      if (module.IsNumber()) mod = [module] { return Choosed(Table(ds::kHead).Get("SYSTEMS"), module); };
      Value list = GetSets(mod, user);
      std::vector<size_t> picked;
      // A single set is taken without a dialog; with none nothing is picked.
      if (list.Len() == 1) {
        picked.push_back(1);
      } else if (list.Len() > 1) {
        std::vector<Value> items;
        for (size_t i = 1; i <= list.Len(); ++i)
          items.push_back(Value::FromItems({*list.At(i)->At(1), *list.At(i)->At(2)}));
        // Six blank cells per set. With mark_current, the current set's number starts the text, so
        // the picker shows it selected.
        std::string marks(6 * list.Len(), ' ');
        if (NotEmpty(mark_current))
          marks = ds::PadRight(ds::NumText(S().record.At(kCurSet)->AsNumber()), marks.size());
        // A cancelled picker (0) picks nothing. Otherwise every set whose number appears in the
        // returned marks is kept.
        if (ds::PickMany(ds::T("Wybierz zestawy danych:"), Value::FromItems(std::move(items)), &marks,
                         ds::T("WSZYSTKIE")) != 0)
          for (size_t i = 1; i <= list.Len(); ++i)
            if (Choosed(Value(marks), *list.At(i)->At(2))) picked.push_back(i);
      }
      for (size_t i : picked) {
        const Value& info = *list.At(i)->At(3);
        chosen.push_back(Value::FromItems({*info.At(1), *info.At(2), *info.At(3), *info.At(4)}));
      }
    }
  }
  // The four data-set tables are closed whether or not they were open before; the users table is
  // left open.
  for (int code : {ds::kHead, ds::kItem, ds::kClass, ds::kGroup}) VexaClose(Value(code));
  RArea(pos);
  return Value::FromItems(std::move(chosen));
}

// DEPTPATH.
Value DeptPath(const Value& dept, const Value& type) {
  // Upper-cased department followed by the type is the DEPTS key. NIL when a table cannot be
  // opened or a seek fails.
  OpenForUse depts(ds::kDepts, "DEPTS"), cls(ds::kClass, "CLASS");
  if (!depts.ok() || !cls.ok()) return Value();
  Table d(ds::kDepts), c(ds::kClass);
  ds::KeepPosition kd(ds::kDepts), kc(ds::kClass);
  d.Order(1);
  if (!d.Seek(xb::Upper(dept.AsText()) + type.AsText())) return Value();
  c.Order(1);
  if (!c.Seek(Key(d.Num("CLASS")))) return Value();
  return c.Get("PATH");
}

}  // namespace

Value BlankDataSetRecord() {
  // The kCur* positions are 1-based, hence the -1.
  std::vector<Value> r(kCurRecordSize, Value(""));
  r[kCurSet - 1] = Value(0);
  r[kCurBranchNo - 1] = Value(0);
  r[kCurPaths - 1] = util::DictNew();
  return Value::FromItems(std::move(r));
}

const Value& CurrentDataSet() { return S().record; }

// A deep copy, so later changes to the caller's array leave the current record as it was.
void SetCurrentDataSet(const Value& record) { S().record = record.DeepCopy(); }

void ResetCurrentDataSet() { S() = State(); }

std::string DataSetPath(const Value& type, bool* found) {
  bool f = false;
  std::string dir;
  if (type.IsText()) {
    // Read in place: every table of a data-set type is opened through here.
    const Value& paths = *S().record.At(kCurPaths);
    // DictFind gives a 1-based position, or 0 when the type is absent. Item 2 of that entry is the
    // value, whose item 1 is the directory.
    if (size_t pos = util::DictFind(paths, type)) {
      const Value* entry = paths.At(pos)->At(2);
      if (entry && entry->IsArray() && entry->At(1)) {
        f = true;
        dir = Trim(entry->At(1)->AsText());
      }
    }
  }
  if (found) *found = f;
  return dir;
}

bool BuildPathDict(double set, Value* dict, DeptScratch* scratch) {
  *dict = util::DictNew();
  *scratch = DeptScratch();
  Table item(ds::kItem), cls(ds::kClass);
  if (!item.IsOpen() || !cls.IsOpen()) return false;
  ds::KeepSelection keep_selection;
  OpenForUse depts_open(ds::kDepts, "DEPTS");
  if (!depts_open.ok()) return false;
  Table depts(ds::kDepts);
  // A set number of 0 or less yields an empty dictionary and success.
  if (set <= 0) return true;
  ds::KeepPosition ki(ds::kItem), kc(ds::kClass), kd(ds::kDepts);
  item.Order(1);
  cls.Order(1);
  depts.Order(2);
  const std::string key = Key(set);
  item.Seek(key);
  for (; !item.Eof() && Key(item.Num("SET")) == key; item.Skip()) {
    const double group = item.Num("CLASS");
    const std::string type = item.Text("TYPE");
    // An item without a class, with a missing class, or whose class is of another type adds no
    // entry.
    if (group <= 0 || !cls.Seek(Key(group)) || cls.Text("TYPE") != type) continue;
    util::DictPut(*dict, Value(type),
                  Value::FromItems({Value(Trim(cls.Text("PATH"))), cls.Get("CLASS"), cls.Get("NAME"), cls.Get("TYPE")}));
    // For these two types the class number is also looked up in DEPTS (order 2) to record a
    // department and its state. Later items of the same type overwrite earlier ones.
    if ((type == "03_BA1" || type == "03_BA2") && depts.Seek(Key(group))) {
      (type == "03_BA1" ? scratch->invoice_dept : scratch->delivery_dept) = depts.Text("DEPT");
      (type == "03_BA1" ? scratch->invoice_state : scratch->delivery_state) = depts.Text("STATE");
    }
  }
  return true;
}

bool ReadDataSet(Value* record, double branch, double set, const Value& type, const Filter& branch_filter,
                 const Filter& set_filter) {
  Table g(ds::kGroup), h(ds::kHead);
  if (!g.IsOpen() || !h.IsOpen()) return false;
  g.Order(2);
  if (!g.Seek(Key(branch)) || !ds::Passes(branch_filter)) return false;
  h.Order(2);
  // The set must belong to the chosen branch (same SETGROUP), not merely exist.
  if (!h.Seek(Key(set)) || h.Text("SETGROUP") != g.Text("SETGROUP") || !ds::Passes(set_filter)) return false;
  Value dict;
  DeptScratch sc;
  if (!BuildPathDict(set, &dict, &sc)) return false;
  Value built = BuildRecord(g, h, dict);
  bool found;
  // Parameters are read before anything is stored, so a failure leaves scratch and the record
  // untouched.
  if (!ReadConfig(type, built, &found)) return false;
  S().scratch = sc;
  *record = built;
  return true;
}

bool ChooseBranchAndSet(double* branch, double* set, const Filter& branch_filter, const Filter& set_filter,
                        bool* single) {
  const double branch_in = *branch, set_in = *set;
  *single = false;
  double preselected = *branch;
  // Cancelling or finding no set goes back to the branch picker with that branch preselected. When
  // there was only one branch, that would just repeat, so it ends.
  for (;;) {
    bool single_branch = false, single_set = false;
    double b = ChooseBranch(preselected, branch_filter, set_filter, &single_branch);
    if (b < 0) ds::Say(ds::T("Nie jesteś uprawniony;do pracy w żadnym oddziale!"));
    if (b <= 0) break;
    double s = ChooseSet(b, *set, branch_filter, set_filter, &single_set);
    if (s < 0) ds::Say(ds::T("Nie jesteś uprawniony;do żadnego zestawu danych!"));
    if (s > 0) {
      *branch = b;
      *set = s;
      *single = single_branch && single_set;
      return true;
    }
    if (single_branch) break;
    preselected = b;
  }
  *branch = branch_in;
  *set = set_in;
  return false;
}

std::string ModuleParameterFile() { return util::First8(ds::ModuleCode() + "MEM") + ".MEM"; }

std::string LastChoiceFile() {
  // The system number in three cells with zeros for spaces. For example, system 7 as "  7" gives
  // LAST_007.CFG.
  std::string n = xb::StrNumber(ds::CurrentSystem(), 3, 0);
  for (char& c : n)
    if (c == ' ') c = '0';
  return "LAST_" + n + ".CFG";
}

namespace {

// A reference argument's number, or 0.
double RefNumber(xb::Args& a, size_t i) { return a[i].AsNumber(); }

Value SetDcChooseFn(xb::Args& a) {
  double branch = RefNumber(a, 0), set = RefNumber(a, 1);
  bool single = false;
  bool ok = ChooseBranchAndSet(&branch, &set, ds::BlockFilter(a[2]), ds::BlockFilter(a[3]), &single);
  // Arguments 0, 1 and 4 are passed by reference: the chosen numbers and the single flag.
  a.Store(0, Value(branch));
  a.Store(1, Value(set));
  a.Store(4, Value(single));
  return Value(ok);
}

const xb::FunctionRegistrar registrar(
    {
        {"SETDRVRPAR",
         [](xb::Args& a) {
           // A 1-based item of the current record; NIL for an argument that is not a number.
           const Value* v = a[0].IsNumber() ? S().record.At(static_cast<size_t>(a[0].AsNumber())) : nullptr;
           return v ? *v : Value();
         }},
        {"SETDRVRTAKE", [](xb::Args&) { return S().record; }},
        {"SETDRVRNEW",
         [](xb::Args& a) {
           if (a[0].IsArray()) SetCurrentDataSet(a[0]);
           return S().record;
         }},
        {"SETDRVRCLASS",
         [](xb::Args& a) {
           Value entry = a[0].IsText() ? util::DictScan(*S().record.At(kCurPaths), a[0]) : Value();
           // Argument 2 reports whether the type has an entry.
           a.Store(1, Value(entry.IsArray()));
           return entry.IsArray() ? entry : Value();
         }},
        {"SETDRVRPATH",
         [](xb::Args& a) {
           bool found = false;
           std::string dir = DataSetPath(a[0], &found);
           a.Store(1, Value(found));
           return Value(dir);
         }},
        {"IDENTFA", [](xb::Args&) { return Value(S().depts.invoice_dept); }},
        {"IDENTDO", [](xb::Args&) { return Value(S().depts.delivery_dept); }},
        {"REJESTRFA", [](xb::Args& a) { return Value(a[0].IsText() && a[0].AsText() == S().depts.invoice_state); }},
        {"REJESTRDO", [](xb::Args& a) { return Value(a[0].IsText() && a[0].AsText() == S().depts.delivery_state); }},
        {"SETDRVRSINGLETON",
         [](xb::Args& a) {
           // Returns the previous flag and changes it only for a logical argument.
           bool old = S().single;
           if (a[0].IsLogical()) S().single = a[0].AsLogical();
           return Value(old);
         }},
        {"SETDRVRGET", [](xb::Args& a) { return Value(ChooseDataSet(a[0], a[1], a[2], a[3], a[4])); }},
        {"POBRANIEZESTAWU", [](xb::Args& a) { return Value(ChooseAndLoad(a[0], a[1], a[2], a[3], a[4])); }},
        {"SETDCCHOOSE", SetDcChooseFn},
        {"SETDCGROUP",
         [](xb::Args& a) {
           bool single = false;
           double r = ChooseBranch(a[0].AsNumber(), ds::BlockFilter(a[1]), ds::BlockFilter(a[2]), &single);
           // Only true is stored back; the reference keeps its value otherwise.
           if (single) a.Store(3, Value(true));
           return Value(r);
         }},
        {"SETDCSET",
         [](xb::Args& a) {
           bool single = false;
           double r = ChooseSet(a[0].AsNumber(), a[1].AsNumber(), ds::BlockFilter(a[2]), ds::BlockFilter(a[3]), &single);
           if (single) a.Store(4, Value(true));
           return Value(r);
         }},
        {"SETDCOLD",
         [](xb::Args& a) {
           double branch = a[1].AsNumber(), set = a[2].AsNumber();
           bool write = NotEmpty(a[0]);
           bool ok = LastChoice(write, &branch, &set);
           // Only a read stores the numbers back to the references.
           if (!write) {
             a.Store(1, Value(branch));
             a.Store(2, Value(set));
           }
           return Value(ok);
         }},
        {"SETDRVRREAD",
         [](xb::Args& a) {
           Value record;
           bool ok = ReadDataSet(&record, a[1].AsNumber(), a[2].AsNumber(), a[3], ds::BlockFilter(a[4]),
                                 ds::BlockFilter(a[5]));
           // The record reaches the reference only on success.
           if (ok) a.Store(0, record);
           return Value(ok);
         }},
        {"READCONFIG",
         [](xb::Args& a) {
           bool found = false;
           bool ok = ReadConfig(a[0], a[1], &found);
           a.Store(2, Value(found));
           return Value(ok);
         }},
        {"SETGETPATH",
         [](xb::Args& a) {
           Value dict;
           DeptScratch sc;
           if (!BuildPathDict(a[0].AsNumber(), &dict, &sc)) return Value();
           // The department data of this build goes to scratch, not to the current departments.
           S().scratch = sc;
           return dict;
         }},
        {"READREGIST",
         [](xb::Args& a) {
           ReadRegisters(a[0].AsNumber());
           return Value();
         }},
        {"WCZYTAJZESTAW",
         [](xb::Args& a) {
           if (a[0].IsArray()) SetCurrentDataSet(a[0]);
           bool found = false;
           // Always reads the parameters of type 00_SE0, then the registers of the current set. It
           // returns whether the parameter file was found, not whether it was read.
           ReadConfig(Value("00_SE0"), S().record, &found);
           ReadRegisters(S().record.At(kCurSet)->AsNumber());
           return Value(found);
         }},
        {"SETDRVRBUF", [](xb::Args& a) { return Value(StoreInSessionSlot(a[0])); }},
        {"GETSETS", [](xb::Args& a) { return GetSets(ds::BlockFilter(a[0]), ds::BlockFilter(a[1])); }},
        {"CHOOSESETS", [](xb::Args& a) { return ChooseSets(a[0], a[1]); }},
        {"DEPTPATH", [](xb::Args& a) { return DeptPath(a[0], a[1]); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
