// VERIFYSET and its dialogs, and the department registers.
#include "datasets/verify.h"

#include <algorithm>

#include "datasets/current.h"
#include "datasets/dstables.h"
#include "ui/dialog.h"
#include "ui/text_util.h"
#include "util/guarded.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using ds::Key;
using ds::Table;
using xb::Value;

// The groups noted for department registers, and the set they were noted for.
struct Noted {
  // Pairs of CLASS number and type code noted by CreateReg('C'); CreateReg('A') uses them and then
  // clears them.
  std::vector<std::pair<double, std::string>> groups;
  // Overwritten on each 'C' call, so the set of the last group noted applies to all notes.
  double set = 0;
};

// Function-static so that notes made during a run survive until the CreateReg('A') at its end.
Noted& NotedGroups() {
  static Noted n;
  return n;
}

// Used both as the padding width of the path in the CLASS order-3 seek key and as the longest
// default directory that can be registered.
constexpr int kGroupPathWidth = 40;

// The records of one data set's items in key order (ITEM order 1).
std::vector<uint32_t> ItemsOf(double set) {
  // Collects record numbers before the caller moves, deletes or appends records, so those changes
  // cannot disturb the scan. The scan stops at the first record whose SET key differs, which
  // relies on ITEM order 1 having SET at the front of its key.
  Table it(ds::kItem);
  std::vector<uint32_t> out;
  it.Order(1);
  const std::string key = Key(set);
  it.Seek(key);
  for (; !it.Eof() && Key(it.Num("SET")) == key; it.Skip()) out.push_back(it.Rec());
  return out;
}

// The group on which CLASS stands is complete.
bool GroupComplete(const SetType& type) {
  // Reads the current CLASS record, so the caller must position CLASS on the group first.
  return FindFiles(Trim(Table(ds::kClass).Text("PATH")), type.members);
}

// Registers a new group of the type at path for the current item, under the
// held file lock of CLASS, and notes it for a department register.
bool RegisterGroup(const std::string& type, const std::string& path, bool* lock_failed) {
  // Returns true with *lock_failed set when the CLASS file lock is refused, so each caller decides
  // how far to go on. It returns false only when the append fails. The file lock stays held;
  // VerifySet releases it at its end.
  Table cls(ds::kClass), it(ds::kItem), head(ds::kHead);
  double number = 0;
  if (!ds::LockFileOf(ds::kClass)) {
    *lock_failed = true;
    return true;
  }
  // On success, number receives the new group number and the new record becomes current, so the
  // Puts below fill that record.
  if (!ds::AppendNumbered(ds::kClass, 1, "CLASS", &number, /*keep_file_lock=*/true)) return false;
  cls.Put("NAME", Value(head.Text("SETGROUP")));
  cls.Put("TYPE", Value(type));
  cls.Put("PATH", Value(path));
  cls.W().Commit();
  // Links the current ITEM record to the new group.
  it.Put("CLASS", Value(number));
  // Must come after the CLASS fields are written, because CreateReg('C') reads TYPE and CLASS from
  // the current CLASS record.
  CreateReg('C');
  return true;
}

// The missing files of T shown, or the missing directory named.
void ShowMissing(const std::string& dir, const SetType& type) {
  // An empty list from FindFiles is reported as a missing directory.
  std::vector<std::string> missing;
  FindFiles(dir, type.members, &missing);
  if (missing.empty()) ds::Say(ds::T("Brak katalogu: ") + dir);
  else ds::PickOne(ds::T("Brakujące zbiory:"), missing, 1);
}

// The template dialog for the current item; false when the run fails.
// Remembered across the items of one run: the template set and "Wszystkie".
struct TemplateChoice {
  // 0 means no template set is chosen.
  double set = 0;
  // Only 3 ("Wszystkie") is ever remembered; it lets later items skip the dialog while set is
  // non-zero.
  int answer = 0;
};

// Asks again until an answer ends the loop. 0 sets *stop and returns false. 1 skips and returns
// !failed, so an earlier directory error still counts. 4 chooses a set and then goes on as 2. 5
// shows the missing files and asks again. 2 and 3 copy. Any failure to copy forgets the template
// set and asks again.
bool FillFromTemplate(const SetType& type, const std::string& target, bool has_group, TemplateChoice* tc,
                      bool* stop) {
  bool failed = false;
  for (;;) {
    // For example, once "Wszystkie" is chosen with some template set, later items take answer 3
    // straight away and show no dialog.
    int ans = (tc->answer == 3 && tc->set != 0) ? 3 : ChooseMode(tc->set, type.name, target, has_group);
    if (ans == 0) {
      *stop = true;
      return false;
    }
    if (ans == 1) return !failed;
    if (ans == 4) {
      if (!ChooseTemplateSet(&tc->set, type)) continue;
      ans = 2;
    }
    if (ans == 5) {
      ShowMissing(target, type);
      continue;
    }
    // Answers 2 and 3 cannot go on without a template set.
    if (tc->set == 0) continue;
    tc->answer = ans == 3 ? 3 : 0;
    std::string template_path;
    // A template set without a group of this type is forgotten together with "Wszystkie".
    if (!GetPath(tc->set, type.code, &template_path)) {
      tc->set = 0;
      tc->answer = 0;
      continue;
    }
    // A directory error marks the run as failed but still lets the user choose again. Only the set
    // is cleared, so a remembered 3 shows the dialog again.
    if (!util::PathPrepare(target)) {
      ds::Say(ds::T("Błąd tworzenia katalogu: ") + target + ds::T(";Grupa danych: ") + type.name +
              ds::T(" nie została utworzona!"));
      failed = true;
      tc->set = 0;
      continue;
    }
    // The template group must itself be complete before its files are copied.
    if (!FindFiles(Trim(template_path), type.members) ||
        !CreateFiles(Trim(template_path), target, type.members, type.name)) {
      tc->set = 0;
      tc->answer = 0;
      continue;
    }
    // Only a new group is registered; an existing incomplete group was filled in place.
    if (!has_group) {
      bool lock_failed = false;
      if (!RegisterGroup(type.code, target, &lock_failed) || lock_failed) failed = true;
    }
    return !failed;
  }
}

}  // namespace

// Works in two passes over the items of the current data set. The first pass runs under the ITEM
// file lock: it deletes items whose type is no longer required and appends a blank item for each
// missing required type. The second pass locks each item in turn, checks its group link, looks for
// or registers a group, and fills groups from a template through dialogs. The function then writes
// the department registers and commits and unlocks CLASS and ITEM.
bool VerifySet() {
  Table head(ds::kHead), it(ds::kItem), cls(ds::kClass), group(ds::kGroup);
  // With any of the four tables closed, nothing is changed.
  if (!head.IsOpen() || !it.IsOpen() || !cls.IsOpen() || !group.IsOpen()) return false;
  const double set = head.Num("SET");
  const std::string set_name = Trim(head.Text("NAME"));
  // Read from the current GROUP record and passed to DefaultGroupDir for every item.
  const std::string branch_path = group.Text("PATH");
  bool failed = false;
  it.Order(1);
  // If the lock is refused, both passes are skipped, but the commit and unlock at the end still
  // run.
  if (!ds::LockFileOf(ds::kItem)) {
    failed = true;
  } else {
    ds::Bottom(Value(ds::T("Kontrola listy grup danych zestawu danych: ") + set_name));
    const std::vector<std::string> required = RequiredTypes(head.Text("SYSTEMS"));
    for (uint32_t rec : ItemsOf(set)) {
      it.Go(rec);
      // TYPE is compared exactly with the required codes.
      if (std::find(required.begin(), required.end(), it.Text("TYPE")) == required.end())
        ds::DeleteAndBlank(ds::kItem);
    }
    for (const std::string& type : required) {
      it.Order(1);
      // The order is set again before each seek because the appends between seeks may leave ITEM
      // in another order.
      if (it.Seek(Key(set) + type)) continue;
      // A refused append stops the appends, but the commit and unlock below still run.
      if (!ds::AppendOf(ds::kItem, /*keep_locks=*/true)) {
        failed = true;
        break;
      }
      it.Put("SET", Value(set));
      it.Put("CLASS", Value(0));
      it.Put("TYPE", Value(type));
    }
    it.W().Commit();
    it.W().Unlock();
  }
  TemplateChoice tc;
  bool fail_after_item = false;
  if (!failed) {
    // Reads the items again so that the list includes the ones just appended and leaves out the
    // deleted ones.
    for (uint32_t rec : ItemsOf(set)) {
      it.Go(rec);
      // Record locks build up, because the others are kept, until the final Unlock.
      if (!ds::LockRecordOf(ds::kItem, true, /*keep_others=*/true)) {
        failed = true;
        break;
      }
      const std::string code = it.Text("TYPE");
      const SetType* type = FindSetType(code);
      // An item whose type is not in the catalogue is left unchanged.
      if (!type) continue;
      ds::Bottom(Value(ds::T("Kontrola grupy danych: ") + type->name + ds::T(" zestawu danych: ") + set_name));
      cls.Order(1);
      const double linked = it.Num("CLASS");
      // A link is kept only if that CLASS record exists and has the same type. For example, an
      // item of type 05_WAL that points at a group of type 00_FIN gets CLASS 0.
      if (linked != 0 && !(cls.Seek(Key(linked)) && cls.Text("TYPE") == code)) it.Put("CLASS", Value(0));
      std::string dir = DefaultGroupDir(branch_path, *type);
      if (it.Num("CLASS") == 0 && !dir.empty()) {
        cls.Order(3);
        // The order-3 key is the type code followed by the path padded to kGroupPathWidth, so an
        // existing group at the default directory is reused.
        if (cls.Seek(code + ds::PadRight(dir, kGroupPathWidth))) {
          it.Put("CLASS", cls.Get("CLASS"));
        } else if (dir.size() <= kGroupPathWidth && util::PathPrepare(dir) && FindFiles(dir, type->members)) {
          bool lock_failed = false;
          if (!RegisterGroup(code, dir, &lock_failed)) {
            failed = true;
            break;
          }
          // A refused CLASS lock lets the current item finish and stops the run after it.
          fail_after_item = fail_after_item || lock_failed;
        }
      }
      // A shared type takes the first group of its type in order 3, whatever that group's path is.
      if (it.Num("CLASS") == 0 && type->shared == 1) {
        cls.Order(3);
        if (cls.Seek(code)) it.Put("CLASS", cls.Get("CLASS"));
      }
      // A shared type with no group at all needs nothing more here.
      const bool has_group = it.Num("CLASS") != 0;
      bool need = false;
      std::string target;
      if (has_group) {
        cls.Order(1);
        if (cls.Seek(Key(it.Num("CLASS"))) && !GroupComplete(*type)) {
          need = true;
          target = Trim(cls.Text("PATH"));
        }
      } else if (type->shared != 1) {
        need = true;
        // A default directory that is relative or does not fit the group's
        // PATH field cannot become a group: it is refused, never cut.
        target = UsableDir(dir, kGroupPathWidth);
        if (target.empty()) need = false;
      }
      if (need) {
        bool stop = false;
        // "Przerwij" ends the item loop; the run also counts as failed then.
        if (!FillFromTemplate(*type, target, has_group, &tc, &stop)) failed = true;
        if (stop) break;
      }
      if (failed || fail_after_item) {
        failed = true;
        break;
      }
    }
  }
  // Runs even after a failure, so groups registered before the failure still get their department
  // registers.
  CreateReg('A');
  xb::WorkAreas::Get().Select(ds::kHead);
  // Releases the locks held through both passes and leaves both areas in order 1.
  for (int area : {ds::kClass, ds::kItem}) {
    Table t(area);
    t.W().Commit();
    t.W().Unlock();
    t.Order(1);
  }
  ds::Bottom(Value());
  return !failed;
}

// Fails when the set has no item of the type or the item has no linked group. *path is left
// untrimmed, and callers trim it.
bool GetPath(double set, const std::string& type, std::string* path) {
  Table it(ds::kItem), cls(ds::kClass);
  if (!it.IsOpen() || !cls.IsOpen()) return false;
  ds::KeepPosition ki(ds::kItem), kc(ds::kClass);
  it.Order(1);
  // Both the seek and an exact TYPE match are needed.
  if (!it.Seek(Key(set) + type) || it.Text("TYPE") != type) return false;
  cls.Order(1);
  if (it.Num("CLASS") <= 0 || !cls.Seek(Key(it.Num("CLASS")))) return false;
  *path = cls.Text("PATH");
  return true;
}

// Lists the complete groups of the type, then finds the data set of each through the first ITEM
// linked to it (ITEM order 2) and that set's HEAD record (HEAD order 2). The current set is left
// out, and each set is listed once. The KeepPosition guards are scoped to the inner block, which
// ends before the dialog.
bool ChooseTemplateSet(double* set, const SetType& type) {
  Table head(ds::kHead), it(ds::kItem), cls(ds::kClass);
  std::vector<std::pair<std::string, double>> listed;
  {
    ds::KeepPosition kh(ds::kHead), ki(ds::kItem), kc(ds::kClass);
    const double current = head.Num("SET");
    cls.Order(3);
    cls.Seek(type.code);
    for (; !cls.Eof() && cls.Text("TYPE") == type.code; cls.Skip()) {
      if (!GroupComplete(type)) continue;
      it.Order(2);
      if (!it.Seek(Key(cls.Num("CLASS")))) continue;
      head.Order(2);
      if (!head.Seek(Key(it.Num("SET")))) continue;
      const double s = head.Num("SET");
      if (s == current) continue;
      bool seen = false;
      for (const auto& l : listed) seen = seen || l.second == s;
      if (!seen) listed.emplace_back(head.Text("SETGROUP") + " " + Trim(head.Text("NAME")), s);
    }
  }
  if (listed.empty()) {
    *set = 0;
    ds::Say(ds::T("Brak możliwych do wykorzystania zestawów danych!"));
    return false;
  }
  // A stable sort keeps groups with equal labels in scan order.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const auto& a, const auto& b) { return xb::CompareText(a.first, b.first) < 0; });
  std::vector<std::string> labels;
  int current = 1;
  for (size_t i = 0; i < listed.size(); ++i) {
    labels.push_back(listed[i].first);
    // The set that is already chosen is preselected; otherwise the first entry is.
    if (listed[i].second == *set) current = static_cast<int>(i) + 1;
  }
  int c = ds::PickOne(ds::T("Wybierz wzorcowy zestaw danych:"), labels, current);
  *set = c > 0 ? listed[c - 1].second : 0;
  return c > 0;
}

// Maps buttons to answers. With a template set the buttons are Kontynuuj 2, Wszystkie 3, Wybierz
// 4, Pomiń 1, Przerwij 0 and Pokaż zbiory 5; without one, the first two are missing. For example,
// with no set, button 2 gives 1. The has_group text reads NAME from the current CLASS record.
int ChooseMode(double template_set, const std::string& type_name, const std::string& path, bool has_group) {
  Table head(ds::kHead), cls(ds::kClass);
  ds::KeepPosition kh(ds::kHead);
  const std::string set_name = Trim(head.Text("NAME"));
  const std::string branch = Trim(head.Text("SETGROUP"));
  std::string text;
  if (!has_group) {
    text = ds::T("W ścieżce: ") + path + ds::T(";brak grupy danych typu: ") + type_name + ds::T(";dla zestawu danych: ") +
           set_name + ds::T(";w oddziale: ") + branch + ds::T("!;;W celu jej utworzenia;wybierz wzorcowy zestaw danych.");
  } else {
    text = ds::T("Niekompletna grupa danych: ") + Trim(cls.Text("NAME")) + ds::T(";typu: ") + type_name +
           ds::T(";w ścieżce: ") + path + ds::T(";dla zestawu danych: ") + set_name + ds::T(";w oddziale: ") + branch +
           ds::T(" !;;W celu jej uzupełnienia;wybierz wzorcowy zestaw danych.");
  }
  std::vector<std::string> buttons;
  std::vector<int> answers;
  if (template_set != 0) {
    head.Order(2);
    if (head.Seek(Key(template_set))) text += ds::T(";;Wybrany zestaw: ") + Trim(head.Text("NAME"));
    buttons = {ds::T("Kontynuuj"), ds::T("Wszystkie")};
    answers = {2, 3};
  }
  for (auto [label, answer] : {std::pair{"Wybierz", 4}, {"Pomiń", 1}, {"Przerwij", 0}, {"Pokaż zbiory", 5}}) {
    buttons.push_back(ds::T(label));
    answers.push_back(answer);
  }
  int c = ds::Ask(text, buttons);
  // Closing the dialog counts as 2 when a set is chosen and as 1 otherwise.
  if (c <= 0) return template_set != 0 ? 2 : 1;
  return answers[c - 1];
}

// 'C' notes the current CLASS group if its type is one of the three codes below. 'A' writes DEPTS
// records for the noted 03_BA1 and 03_BA2 groups, and 03_BA5 is noted but skipped. Any other mode
// does nothing. After 'A', the notes are cleared even if DEPTS or GROUP is closed or the lock is
// refused.
void CreateReg(char mode) {
  Noted& n = NotedGroups();
  if (mode == 'C') {
    Table cls(ds::kClass), head(ds::kHead);
    const std::string type = cls.Text("TYPE");
    if (type != "03_BA1" && type != "03_BA2" && type != "03_BA5") return;
    n.groups.emplace_back(cls.Num("CLASS"), type);
    // Uses HEAD when it is open and positioned, otherwise the current data set.
    n.set = head.IsOpen() && !head.Eof() ? head.Num("SET") : CurrentDataSet().At(kCurSet)->AsNumber();
    return;
  }
  if (mode != 'A' || n.groups.empty()) return;
  Table depts(ds::kDepts), group(ds::kGroup);
  if (depts.IsOpen() && group.IsOpen() && ds::LockFileOf(ds::kDepts)) {
    ds::KeepPosition kd(ds::kDepts);
    const std::string name = Trim(group.Text("NAME"));
    // The code and the registers are taken under one held file lock, so
    // that two stations never give one code twice.
    const std::string code = GetNoReg(name.substr(0, std::min<size_t>(3, name.size())));
    for (const auto& [number, type] : n.groups) {
      // An empty code (numbers used up or DEPTS closed) skips every group; all groups written in
      // this call share one code.
      if (code.empty() || (type != "03_BA1" && type != "03_BA2")) continue;
      depts.Order(2);
      // Order 2 finds groups that already have a register, so running again adds no duplicates.
      if (depts.Seek(Key(number))) continue;
      depts.Order(1);
      if (!ds::AppendOf(ds::kDepts, /*keep_locks=*/true)) break;
      depts.Put("DEPT", Value(code));
      depts.Put("NAME", Value(ds::PadLeft(name, 20)));
      depts.Put("CLASS", Value(number));
      depts.Put("BACCOUNT", Value(GetAccount(n.set, type)));
      depts.Put("TYPE", Value(type == "03_BA2" ? "Z" : "S"));
      depts.Put("STATE", Value("O"));
      depts.W().Commit();
    }
    depts.W().Unlock();
  }
  n.groups.clear();
}

// For example, if the last DEPT starting with "ABC" is "ABC017", n is 17, StrNumber gives " 18",
// and the result is prefix + "018". The seek and the comparison use the upper-cased prefix, but
// the result keeps the caller's case.
std::string GetNoReg(const std::string& prefix) {
  Table depts(ds::kDepts);
  if (!depts.IsOpen()) return {};
  ds::KeepPosition kd(ds::kDepts);
  depts.Order(1);
  const std::string up = xb::Upper(prefix);
  // No DEPT starts with the prefix, so numbering begins at 001.
  if (!depts.Seek(up)) return prefix + "001";
  for (; !depts.Eof() && xb::Upper(depts.Text("DEPT")).compare(0, up.size(), up) == 0; depts.Skip()) {
  }
  // The loop stops one record past the last match, or at end of file, so one step back lands on
  // the highest matching code.
  depts.Skip(-1);
  const std::string last = RTrim(depts.Text("DEPT"));
  // A code shorter than three characters counts as 0, giving 001.
  const int n = last.size() >= 3 ? std::atoi(last.substr(last.size() - 3).c_str()) : 0;
  if (n >= 999) {
    ds::Say(ds::T("Wyczerpano numery działów dla: ") + up + "001" + " - " + up + "999");
    return {};
  }
  std::string digits = xb::StrNumber(n + 1, 3, 0);
  for (char& c : digits)
    if (c == ' ') c = '0';
  return prefix + digits;
}

// Starts from "202" for 03_BA2 and "201" otherwise, and keeps that value when the set has no
// 00_SE0 group or its folder has no sozmem.mem. Otherwise a text variable MEMKONTOKO or MEMKONTOKL
// replaces it, and the last match wins.
std::string GetAccount(double set, const std::string& type) {
  std::string account = type == "03_BA2" ? "202" : "201";
  const char* wanted = type == "03_BA2" ? "MEMKONTOKO" : "MEMKONTOKL";
  std::string dir;
  if (!GetPath(set, "00_SE0", &dir)) return account;
  const std::string file = util::PathSlash(dir) + "sozmem.mem";
  if (!xb::FileExists(file)) return account;
  // Only the account is taken from the sales parameters: the file's other
  // variables do not reach the session's.
  std::vector<xb::MemVariable> vars;
  // The file is read inside util::RunGuarded, and whatever ReadMemFile placed in vars is then
  // scanned.
  util::RunGuarded([&] { return Value(xb::ReadMemFile(file, &vars)); });
  for (const xb::MemVariable& v : vars)
    if (v.name == wanted && v.value.IsText()) account = v.value.AsText();
  return account;
}

namespace {

// GETPATH stores the path in argument 2 only on success. CHOOSESET finds the type by the code
// element of the array in argument 1 and stores the chosen set, or 0 for an unknown type, back
// into argument 0. CHOOSEMODE decides has_group from ITEM's CLASS when the ITEM area is open.
// CREATEREG upper-cases the first byte, and an empty text becomes ' ', which CreateReg ignores.
const xb::FunctionRegistrar registrar(
    {
        {"VERIFYSET", [](xb::Args&) { return Value(VerifySet()); }},
        {"GETPATH",
         [](xb::Args& a) {
           std::string path;
           bool ok = GetPath(a[0].AsNumber(), a[1].AsText(), &path);
           if (ok) a.Store(2, Value(path));
           return Value(ok);
         }},
        {"CHOOSESET",
         [](xb::Args& a) {
           const SetType* t = a[1].IsArray() && a[1].At(kTypeCode) ? FindSetType(a[1].At(kTypeCode)->AsText()) : nullptr;
           double set = a[0].AsNumber();
           bool ok = t && ChooseTemplateSet(&set, *t);
           a.Store(0, Value(t ? set : 0.0));
           return Value(ok);
         }},
        {"CHOOSEMODE",
         [](xb::Args& a) {
           return Value(ChooseMode(a[0].AsNumber(), a[1].AsText(), a[2].AsText(),
                                   ds::AreaOf(ds::kItem) && Table(ds::kItem).Num("CLASS") != 0));
         }},
        {"CREATEREG",
         [](xb::Args& a) {
           CreateReg(a[0].AsText().empty() ? ' ' : static_cast<char>(xb::UpperByte(a[0].AsText()[0])));
           return Value();
         }},
        {"GETNOREG", [](xb::Args& a) { return Value(GetNoReg(a[0].AsText())); }},
        {"GETACCOUNT", [](xb::Args& a) { return Value(GetAccount(a[0].AsNumber(), a[1].AsText())); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
