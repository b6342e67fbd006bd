// The data environment of chosen modules (INTEGRGROUP): each module finds a
// branch and a data set that lists it, the data groups of its own tables
// are created from their descriptors, and the verification of its data set
// registers or fills the rest.
#include <algorithm>

#include "datasets/current.h"
#include "datasets/dstables.h"
#include "datasets/screens.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "ui/dialog.h"
#include "ui/text_util.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

using ds::Table;
using xb::Value;

// A branch with this PATH is taken for the main branch: InstallModule looks for it, and
// CreateBranch gives it to each new branch before the form is filled.
constexpr const char* kMainBranchPath = "\\ZQ\\";
// Passed to UsableDir as the limit for a group directory.
constexpr int kGroupPathWidth = 40;

// The types whose groups are made from the table descriptors here.
bool OwnTableType(const std::string& code) {
  for (const char* t : {"15_KPR", "AR_KPR", "ST_DAT", "QS_ALG", "17_KSI", "17_KIF"})
    if (code == t) return true;
  return false;
}

// A module missing from SYSLIST is named by its number, so 17 gives "17".
std::string ModuleName(int module) {
  std::string name = ds::SystemName(module);
  return name.empty() ? ds::NumText(module) : name;
}

// ADDITEM: an item of the type for the set on which HEAD stands.
bool AddItem(double set, const std::string& type, std::vector<std::string>* added) {
  Table it(ds::kItem);
  it.Order(1);
  // ITEM order 1 is keyed by Key(set) followed by the type; an item that already has this exact
  // TYPE counts as success and nothing is added.
  if (it.Seek(ds::Key(set) + type) && it.Text("TYPE") == type) return true;
  // keep_locks keeps the items appended earlier in the same run locked until AddModuleItems
  // releases them all.
  if (!ds::AppendOf(ds::kItem, /*keep_locks=*/true)) return false;
  it.Put("SET", Value(set));
  // CLASS 0 means the item has no data group yet; VerifyOwnGroups later looks for such items.
  it.Put("CLASS", Value(0));
  it.Put("TYPE", Value(type));
  it.W().Commit();
  // Only own-table types are reported, because their groups are made from descriptors.
  if (OwnTableType(type)) added->push_back(type);
  return true;
}

// MODIQORITEM: the module's types the set lacks become its items.
bool AddModuleItems(double set, int module, std::vector<std::string>* added) {
  // The loop stops at the first item that fails, with ok false; ITEM's locks are released either
  // way.
  bool ok = true;
  for (const std::string& type : ModuleTypes(module))
    if (!(ok = AddItem(set, type, added))) break;
  ds::UnlockOf(ds::kItem);
  return ok;
}

enum class Added { kYes, kAppendFailed, kRefused };

// The set on which HEAD stands gets the module: its items, then its number
// written after the SYSTEMS list. A list that has no room left refuses a
// module it does not name (never cut); one it names already needs no room:
// it gets its items and the list stays. A set locked by another station
// stops the module. Both refusals say so, before any item is added.
Added AddModuleToSet(int module) {
  Table h(ds::kHead);
  // The number is right-aligned in three characters. Module 7 with SYSTEMS "  1 15" gives "  1 15
  // 7" (9 characters), which fits only if SYSTEMS is at least 9 wide.
  const std::string number = ds::PadLeft(ds::NumText(module), 3);
  const std::string systems = RTrim(h.Text("SYSTEMS")) + number;
  const bool room = systems.size() <= static_cast<size_t>(h.Width("SYSTEMS"));
  if (!room && !Choosed(h.Get("SYSTEMS"), Value(module))) {
    ds::Say(ds::T("Brak miejsca na liście modułów zestawu danych: ") + Trim(h.Text("NAME")) + ds::T(";moduł ") +
            ModuleName(module) + ds::T(" nie został dopisany."));
    return Added::kRefused;
  }
  const uint32_t rec = h.Rec();
  // keep_others keeps HEAD locks held elsewhere. rec is kept so that HEAD can return to this set
  // before SYSTEMS is written and only this record is unlocked.
  if (!ds::LockRecordOf(ds::kHead, true, /*keep_others=*/true)) {
    ds::Say(ds::T("Zestaw danych jest zablokowany przez inne stanowisko;moduł ") + ModuleName(module) +
            ds::T(" nie został dopisany."));
    return Added::kRefused;
  }
  std::vector<std::string> added;
  if (!AddModuleItems(h.Num("SET"), module, &added)) {
    // When an item append fails, the set is unlocked and SYSTEMS stays unchanged.
    h.W().UnlockRecord(rec);
    return Added::kAppendFailed;
  }
  h.Go(rec);
  // Without room the module is already named in the list, so SYSTEMS keeps its value.
  if (room) h.Put("SYSTEMS", Value(systems));
  h.W().Commit();
  h.W().UnlockRecord(rec);
  return Added::kYes;
}

// CREATETBL.
bool CreateTable(const std::string& dir, const SetTypeMember& member, const std::vector<std::string>& missing) {
  // A member without a table, or a descriptor that VexaFile does not return as an array, counts as
  // done.
  if (!member.table) return true;
  Value d = VexaFile(Value(member.table));
  if (!d.IsArray()) return true;
  d = VexaPrepare(d, Value(), Value(), Value(dir));
  // The file is the descriptor's source directory plus its DBF name, upper-cased on both sides, so
  // the comparison with the missing list ignores case; only a listed file is created.
  const std::string file = xb::Upper(Trim(d.At(kDescDirSource)->AsText()) + Trim(d.At(kDescDbf)->AsText()));
  bool listed = std::any_of(missing.begin(), missing.end(), [&](const std::string& m) { return xb::Upper(m) == file; });
  if (!listed) return true;
  return DbfOpen(d, "PA");
}

// CREATEDEF: one data group of an own-table type made from the descriptors.
bool CreateGroupOf(const SetType& type, const std::string& branch_path, const std::string& group_name) {
  // An empty directory from UsableDir stops the group before anything is created.
  const std::string dir = UsableDir(DefaultGroupDir(branch_path, type), kGroupPathWidth);
  if (dir.empty()) return false;
  // RECAL exists as a private variable only while scope lives, which covers the descriptor calls
  // below.
  xb::PrivateScope scope;
  xb::DeclarePrivate("RECAL") = Value(true);
  if (!util::PathExists(dir) && !util::PathPrepare(dir)) {
    ds::Say(ds::T("Błąd tworzenia katalogu ") + dir);
    return false;
  }
  std::vector<std::string> missing;
  FindFiles(dir, type.members, &missing);
  // No missing files, or Esc in the list that shows them, returns true without making a group
  // record.
  if (missing.empty() || ds::PickOne(ds::T("Uwaga, zostaną utworzone następujące pliki :"), missing, 1) == 0) return true;
  bool ok = true;
  for (const SetTypeMember& m : type.members) {
    // Members with mode 0 are not created; KeepSelection puts back the area that each descriptor
    // call may select.
    if (m.mode == 0) continue;
    ds::KeepSelection keep;
    if (!(ok = CreateTable(dir, m, missing))) break;
  }
  if (!ok) {
    ds::Say(ds::T("Nie udało się utworzyć grup danych dla modułu KPR."));
    return false;
  }
  Table cls(ds::kClass), it(ds::kItem);
  double number = 0;
  // The group gets the next CLASS number under CLASS's file lock; its record is unlocked after
  // NAME, TYPE and PATH are committed.
  if (!ds::AppendNumbered(ds::kClass, 1, "CLASS", &number)) return false;
  cls.Put("NAME", Value(group_name));
  cls.Put("TYPE", Value(type.code));
  cls.Put("PATH", Value(dir));
  cls.W().Commit();
  cls.W().Unlock();
  const double current = CurrentDataSet().At(kCurSet)->AsNumber();
  it.Order(1);
  // The new group is linked only to this type's item in the current data set, and only when ITEM's
  // file lock is obtained; otherwise the group stays unlinked and true is still returned.
  if (current > 0 && it.Seek(ds::Key(current) + type.code) && ds::LockFileOf(ds::kItem)) {
    it.Put("CLASS", Value(number));
    it.W().Commit();
    it.W().Unlock();
  }
  return true;
}

// ITEMSVERIFY.
bool VerifyOwnGroups(double branch, double set, const std::string& branch_id, bool ask) {
  Table it(ds::kItem), cls(ds::kClass), g(ds::kGroup);
  std::vector<const SetType*> lacking;
  {
    // Positions are kept only for the scan; both orders are keyed by Key(number).
    ds::KeepPosition ki(ds::kItem), kc(ds::kClass);
    it.Order(1);
    cls.Order(1);
    const std::string key = ds::Key(set);
    for (it.Seek(key); !it.Eof() && ds::Key(it.Num("SET")) == key; it.Skip()) {
      if (!OwnTableType(it.Text("TYPE"))) continue;
      // An item has its group when CLASS is positive and that class number exists in CLASS.
      if (it.Num("CLASS") > 0 && cls.Seek(ds::Key(it.Num("CLASS")))) continue;
      // Types that FindSetType does not know are skipped.
      if (const SetType* t = FindSetType(it.Text("TYPE"))) lacking.push_back(t);
    }
  }
  if (lacking.empty()) {
    ds::Say(ds::T("Weryfikacja oddziału nie wykazała błędów."));
    return true;
  }
  std::vector<const SetType*> chosen = lacking;
  if (ask) {
    std::vector<Value> items;
    for (const SetType* t : lacking) items.push_back(Value::FromItems({Value(t->name), Value(t->code)}));
    // marks starts blank, 7 characters per type plus one; after the dialog, Choosed looks for each
    // type's code in it.
    std::string marks(lacking.size() * 7 + 1, ' ');
    const Value& cur = CurrentDataSet();
    if (ds::PickMany(ds::T("W oddziale : ") + Trim(cur.At(kCurBranchId)->AsText()) + ";" + ds::T("w zestawie : ") +
                         Trim(cur.At(kCurSetName)->AsText()) + ";" +
                         ds::T("brak zdefiniowanych klas poniżej wymienionych typów.;") +
                         ds::T("Zaznacz klasy do utworzenia :"),
                     Value::FromItems(std::move(items)), &marks, ds::T("Wszystkie")) == 0)
      return true;
    chosen.clear();
    for (const SetType* t : lacking)
      if (Choosed(Value(marks), Value(t->code))) chosen.push_back(t);
  }
  g.Order(2);
  // GROUP order 2 is keyed by Key(branch number); a branch that is not found ends the verification
  // with true.
  if (!g.Seek(ds::Key(branch))) {
    ds::Say(ds::T("Błędnie zdefiniowany zestaw."));
    return true;
  }
  bool result = true;
  // Each chosen type gets a group under the branch's PATH, named by branch_id; the value returned
  // is the outcome of the last one.
  for (const SetType* t : chosen) result = CreateGroupOf(*t, g.Text("PATH"), branch_id);
  return result;
}

// WRITEGROUP: the branch written and its data set for the module made.
void WriteNewBranch(const Value& buffer, int module) {
  Table h(ds::kHead), g(ds::kGroup);
  // branch_rec keeps the branch record that was just written, so that GROUP can stand on it again
  // after the HEAD work.
  WriteBranch('A', buffer);
  const uint32_t branch_rec = g.Rec();
  double number = 0;
  // The set is numbered in HEAD order 2. It takes the branch id as NAME and SETGROUP, and only
  // this module as SYSTEMS, unpadded: module 17 gives "17".
  if (ds::AppendNumbered(ds::kHead, 2, "SET", &number)) {
    h.Put("NAME", buffer.At(kBrId)->AsText());
    h.Put("SETGROUP", buffer.At(kBrId)->AsText());
    h.Put("SYSTEMS", Value(ds::NumText(module)));
    h.W().Commit();
    h.W().Unlock();
    if (ds::Ask(ds::T("Stworzyć grupy danych dla modułu ") + ModuleName(module) + " ?", {ds::T("Tak"), ds::T("Nie")}, 1) == 1) {
      std::vector<std::string> added;
      // The set's items are added only on the first button.
      AddModuleItems(number, module, &added);
    }
  }
  h.Order(1);
  g.W().Commit();
  g.Go(branch_rec);
}

// CREATEGROUP.
bool CreateBranch(int module) {
  Table g(ds::kGroup);
  double number = 0;
  // The branch is numbered in GROUP order 2, and its record stays locked until the end of this
  // function.
  if (!ds::AppendNumbered(ds::kGroup, 2, "GROUP", &number)) {
    ds::Say(ds::T("Błąd w czasie dopisywania oddziału."));
    return false;
  }
  g.Put("PATH", Value(kMainBranchPath));
  g.W().Commit();
  Value buffer = BranchBufferOf(false);
  if (!BranchForm(&buffer, "P")) {
    // Left with Esc: the blank branch does not stay (with the directory
    // \ZQ\ it would be taken for the main branch).
    ds::DeleteAndBlank(ds::kGroup);
    g.W().Commit();
    g.W().Unlock();
    return false;
  }
  // The buffer is prepared and then written through WriteNewBranch, which also makes the branch's
  // data set.
  BranchPreWrite('A', buffer);
  WriteNewBranch(buffer, module);
  g.W().Unlock();
  return true;
}

// MODIFYGROUP.
bool ChooseOrCreate(int module) {
  Table g(ds::kGroup), h(ds::kHead);
  // When GROUP stands at its end, or on the second button, a new branch and set are made instead.
  if (!g.Eof() &&
      ds::Ask(ds::T("Moduły Qor można dodać do istniejącego oddziału/zestawu;lub stworzyć oddział i zestaw dla modułu Qor"),
              {ds::T("Dodać"), ds::T("Nowy")}, 1) == 1) {
    double branch = 0, set = 0;
    bool single = false;
    if (!ChooseBranchAndSet(&branch, &set, {}, {}, &single)) return false;
    g.Order(2);
    h.Order(2);
    // The chosen numbers are found in order 2 of both tables; AddModuleToSet then works on the
    // HEAD record found.
    if (!g.Seek(ds::Key(branch)) || !h.Seek(ds::Key(set))) return false;
    return AddModuleToSet(module) == Added::kYes;
  }
  return CreateBranch(module);
}

// MODIQOR.
void InstallModule(int module) {
  Table g(ds::kGroup), h(ds::kHead);
  g.Order(1);
  // The main branch is looked for among all branches, from the first.
  for (g.Top(); !g.Eof() && Trim(g.Text("PATH")) != kMainBranchPath; g.Skip()) {
  }
  bool ok = false;
  bool tried = false;
  if (!g.Eof()) {
    h.Order(1);
    // HEAD order 1 finds the set named by the main branch's SETGROUP, upper-cased.
    if (h.Seek(xb::Upper(g.Text("SETGROUP")))) {
      Added added = AddModuleToSet(module);
      // A refusal ends this module at once, without offering the other ways.
      if (added == Added::kRefused) return;
      // A failed append: the other ways are offered.
      tried = ok = added == Added::kYes;
    }
  }
  if (!tried) ok = ChooseOrCreate(module);
  if (!ok) return;
  const double set = h.Num("SET");
  // ask is false, so every lacking own-table group is made without a dialog. VerifySet runs only
  // when that succeeds and the set is found again by its number, with GROUP moved to the branch
  // named by SETGROUP.
  if (VerifyOwnGroups(g.Num("GROUP"), set, g.Text("SETGROUP"), false)) {
    h.Order(2);
    if (h.Seek(ds::Key(set))) {
      g.Order(1);
      g.Seek(h.Text("SETGROUP"));
      VerifySet();
    }
  }
}

bool IntegrGroup(const Value& modules, const Value& states) {
  // The five tables are opened in areas 20 to 24; if that fails, nothing is done and true is still
  // returned.
  if (!VexaOpenAll(Value::FromItems({Value(20), Value(21), Value(22), Value(23), Value(24)}), Value("AP"))) return true;
  for (size_t i = 1; i <= modules.Len(); ++i) {
    const Value* state = states.At(i);
    const int s = state ? static_cast<int>(state->AsNumber()) : -1;
    // Only modules with state 0 or 3 are installed; a missing state reads as -1 and is skipped.
    if (s != 0 && s != 3) continue;
    InstallModule(static_cast<int>(modules.At(i)->AsNumber()));
  }
  for (int code : {20, 21, 22, 23, 24}) VexaClose(Value(code));
  return true;
}

// Each function is registered by name for program code; arguments are 0-based here, so a[0] is the
// first.
const xb::FunctionRegistrar registrar(
    {
        {"INTEGRGROUP", [](xb::Args& a) { return Value(IntegrGroup(a[0], a[1])); }},
        {"MODIQOR",
         [](xb::Args& a) {
           InstallModule(static_cast<int>(a[0].AsNumber()));
           return Value();
         }},
        {"MODIFYGROUP", [](xb::Args& a) { return Value(ChooseOrCreate(static_cast<int>(a[0].AsNumber()))); }},
        {"CREATEGROUP", [](xb::Args& a) { return Value(CreateBranch(static_cast<int>(a[0].AsNumber()))); }},
        {"WRITEGROUP",
         [](xb::Args& a) {
           // A buffer that is not an array of at least kBrSize elements is ignored.
           if (a[0].IsArray() && a[0].Len() >= kBrSize) WriteNewBranch(a[0], static_cast<int>(a[1].AsNumber()));
           return Value();
         }},
        {"MODIQORITEM",
         [](xb::Args& a) {
           std::vector<std::string> added;
           bool ok = AddModuleItems(a[0].AsNumber(), static_cast<int>(a[2].AsNumber()), &added);
           std::vector<Value> list;
           for (const std::string& t : added) list.push_back(Value(t));
           // The own-table types that were added go back through the second argument, stored by
           // reference.
           a.Store(1, Value::FromItems(std::move(list)));
           return Value(ok);
         }},
        {"ADDITEM",
         [](xb::Args& a) {
           std::vector<std::string> added;
           bool ok = AddItem(a[0].AsNumber(), a[1].AsText(), &added);
           // Types are appended to the caller's array only when an array is passed.
           if (a[2].IsArray())
             for (const std::string& t : added) a[2].AsArray()->items.push_back(Value(t));
           return Value(ok);
         }},
        {"ITEMSVERIFY",
         [](xb::Args& a) {
           const Value& cur = CurrentDataSet();
           // Arguments that are not given fall back to the current record's branch number, set and
           // branch id; a[2] is not read.
           double branch = a[0].IsNumber() ? a[0].AsNumber() : cur.At(kCurBranchNo)->AsNumber();
           double set = a[1].IsNumber() ? a[1].AsNumber() : cur.At(kCurSet)->AsNumber();
           std::string id = a[3].IsText() ? a[3].AsText() : cur.At(kCurBranchId)->AsText();
           return Value(VerifyOwnGroups(branch, set, id, a[4].IsLogical() && a[4].AsLogical()));
         }},
        {"CLASSVERIFY",
         [](xb::Args& a) {
           Table it(ds::kItem), cls(ds::kClass);
           ds::KeepPosition kc(ds::kClass);
           cls.Order(1);
           // TYPE is read from the ITEM record where ITEM stands; when the class number is not
           // found and the type is own-table, {type, 0, ""} is appended to the array argument.
           const std::string type = it.Text("TYPE");
           if (!cls.Seek(ds::Key(a[0].AsNumber())) && OwnTableType(type) && a[1].IsArray())
             a[1].AsArray()->items.push_back(Value::FromItems({Value(type), Value(0), Value("")}));
           return Value();
         }},
        {"CREATEDEF",
         [](xb::Args& a) {
           // The type code is element 2 of the array argument.
           const SetType* t = a[0].IsArray() && a[0].At(2) ? FindSetType(a[0].At(2)->AsText()) : nullptr;
           return Value(t && CreateGroupOf(*t, a[1].AsText(), a[2].AsText()));
         }},
        {"CREATETBL",
         [](xb::Args& a) {
           std::vector<SetTypeMember> m = MembersFromValue(Value::FromItems({a[1]}));
           std::vector<std::string> missing;
           for (size_t i = 1; i <= a[2].Len(); ++i) missing.push_back(a[2].At(i)->AsText());
           return Value(m.empty() || CreateTable(a[0].AsText(), m[0], missing));
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
