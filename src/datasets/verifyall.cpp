// The check of the whole data-set definition (VERIFYALL) and the allowed
// branches and data sets of a user (SETDRVRUSER).
#include <algorithm>
#include <map>

#include "console/screen.h"
#include "datasets/dstables.h"
#include "datasets/screens.h"
#include "datasets/screens_internal.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "tables/descriptors.h"
#include "ui/dialog.h"
#include "ui/text_util.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using ds::Table;
using xb::Value;

// The record numbers are collected in natural order first and the area's position is restored;
// callers can then move, reorder or delete records while walking the list without disturbing it.
std::vector<uint32_t> AllRecords(int area) {
  Table t(area);
  std::vector<uint32_t> out;
  ds::KeepPosition keep(area);
  t.Order(0);
  for (t.Top(); !t.Eof(); t.Skip()) out.push_back(t.Rec());
  return out;
}

// GROUP on the branch of the identifier; false when there is none.
bool FindBranch(const std::string& id) {
  // On success GROUP stays on the found branch, which callers then read with g.Num("GROUP").
  Table g(ds::kGroup);
  g.Order(1);
  return g.Seek(id);
}

// Step 1: every set gets its branch and is verified; false when stopped.
bool VerifyEverySet() {
  Table h(ds::kHead), g(ds::kGroup);
  // Each HEAD record is visited by its natural record number, and deleted records are skipped.
  for (uint32_t rec : AllRecords(ds::kHead)) {
    h.Order(0);
    h.Go(rec);
    if (h.Eof() || h.W().Deleted()) continue;
    // The set's record stays locked while a missing branch is added; a lock that fails stops the
    // whole verification.
    if (!ds::LockRecordOf(ds::kHead)) return false;
    const std::string id = h.Text("SETGROUP");
    if (!FindBranch(id)) {
      double number = 0;
      // A set without a branch gets a new numbered GROUP record with the set's identifier and an
      // empty name, so VerifySet finds GROUP on the set's branch as it requires.
      if (!ds::AppendNumbered(ds::kGroup, 2, "GROUP", &number)) {
        h.W().Unlock();
        return false;
      }
      g.Put("SETGROUP", Value(id));
      g.Put("NAME", Value(""));
      g.W().Commit();
      g.W().Unlock();
    }
    h.W().Unlock();
    // HEAD is put back on order 1 at the same record, because VerifySet works on the current HEAD
    // record.
    h.Order(1);
    h.Go(rec);
    if (!VerifySet()) return false;
  }
  xb::WorkAreas::Get().CommitAll();
  return true;
}

// Step 2: incomplete groups mark their group, its set and the set's branch.
void MarkIncompleteGroups() {
  Table cls(ds::kClass), it(ds::kItem), h(ds::kHead), g(ds::kGroup);
  // The marks are cleared before marking; kind 1 is a branch number, 2 a set number and 3 a group
  // (CLASS) number.
  screens::ResetMarks();
  cls.Order(1);
  for (cls.Top(); !cls.Eof(); cls.Skip()) {
    const SetType* type = FindSetType(cls.Text("TYPE"));
    if (!type) continue;
    ds::Bottom(Value(ds::T("Kontrola grupy danych: ") + Trim(cls.Text("NAME"))));
    it.Order(2);
    // Only groups whose first item in order 2 has the group's own type are checked here; unused or
    // mismatched groups are dealt with by CheckGroups.
    if (!it.Seek(ds::Key(cls.Num("CLASS"))) || it.Text("TYPE") != type->code) continue;
    h.Order(2);
    if (!h.Seek(ds::Key(it.Num("SET"))) || !FindBranch(h.Text("SETGROUP"))) continue;
    // FindFiles without a missing list stops at the first absent member; any absence marks the
    // group together with its set and branch.
    if (FindFiles(Trim(cls.Text("PATH")), type->members)) continue;
    screens::AddMark(1, g.Num("GROUP"));
    screens::AddMark(2, h.Num("SET"));
    screens::AddMark(3, cls.Num("CLASS"));
  }
}

// Step 3: items of unknown types or sets go; items without a sound group
// lose it and mark their set and branch. False when a lock failed.
bool CheckItems() {
  Table it(ds::kItem), cls(ds::kClass), h(ds::kHead), g(ds::kGroup);
  for (uint32_t rec : AllRecords(ds::kItem)) {
    it.Order(0);
    it.Go(rec);
    if (it.Eof() || it.W().Deleted()) continue;
    const std::string type = it.Text("TYPE");
    h.Order(2);
    const bool set_found = h.Seek(ds::Key(it.Num("SET")));
    ds::Bottom(Value(ds::T("Kontrola zestawu danych: ") + (set_found ? Trim(h.Text("SETGROUP")) : std::string())));
    // An item whose type is unknown, or whose set number has no HEAD record, is deleted and
    // blanked.
    if (!FindSetType(type) || !set_found) {
      if (!ds::LockRecordOf(ds::kItem)) return false;
      ds::DeleteAndBlank(ds::kItem);
      it.W().Commit();
      it.W().Unlock();
      continue;
    }
    cls.Order(1);
    const double group = it.Num("CLASS");
    // An item keeps its group only when CLASS is positive, exists, and has the item's type;
    // otherwise the group is cleared (written only when not already 0) and the set is marked
    // either way.
    if (group > 0 && cls.Seek(ds::Key(group)) && cls.Text("TYPE") == type) continue;
    if (group != 0) {
      if (!ds::LockRecordOf(ds::kItem)) return false;
      it.Put("CLASS", Value(0));
      it.W().Commit();
      it.W().Unlock();
    }
    screens::AddMark(2, h.Num("SET"));
    if (FindBranch(h.Text("SETGROUP"))) screens::AddMark(1, g.Num("GROUP"));
  }
  return true;
}

// Step 4: groups of unknown types go; unused groups whose directory is gone
// are offered for deletion. False when CLASS could not be locked.
bool CheckGroups() {
  Table cls(ds::kClass), it(ds::kItem);
  // The whole CLASS file is locked instead of each record; the lock is released by VerifyAll.
  if (!ds::LockFileOf(ds::kClass)) return false;
  bool all = false;
  for (uint32_t rec : AllRecords(ds::kClass)) {
    cls.Order(0);
    cls.Go(rec);
    if (cls.Eof() || cls.W().Deleted()) continue;
    ds::Bottom(Value(ds::T("Kontrola gruy danych: ") + Trim(cls.Text("NAME"))));
    const SetType* type = FindSetType(cls.Text("TYPE"));
    if (!type) {
      ds::DeleteAndBlank(ds::kClass);
      continue;
    }
    it.Order(2);
    // A group is kept when any item refers to it or its directory exists; only unused groups with
    // a missing directory reach the question.
    if (it.Seek(ds::Key(cls.Num("CLASS"))) || util::PathExists(Trim(cls.Text("PATH")))) continue;
    // After "Wszystkie" the answer 2 is reused without asking again; answers 1 and 2 delete the
    // group and 3 skips it.
    int answer = all ? 2
                     : ds::Ask(ds::T("Nie przyporządkowana grupa danych:;") + Trim(cls.Text("NAME")) + ";" +
                                   Trim(cls.Text("PATH")) + ds::T(";typu: ") + type->name,
                               {ds::T("Usuń"), ds::T("Wszystkie"), ds::T("Pomiń")});
    if (answer == 2) all = true;
    if (answer == 1 || answer == 2) ds::DeleteAndBlank(ds::kClass);
  }
  cls.W().Commit();
  return true;
}

// Stops at the first marked branch, set or group; a CLASS number of 0 is never treated as marked.
bool AnyMarks() {
  Table g(ds::kGroup), h(ds::kHead), cls(ds::kClass);
  for (uint32_t r : AllRecords(ds::kGroup)) {
    g.Order(0);
    g.Go(r);
    if (screens::Marked(1, g.Num("GROUP"))) return true;
  }
  for (uint32_t r : AllRecords(ds::kHead)) {
    h.Order(0);
    h.Go(r);
    if (screens::Marked(2, h.Num("SET"))) return true;
  }
  for (uint32_t r : AllRecords(ds::kClass)) {
    cls.Order(0);
    cls.Go(r);
    if (cls.Num("CLASS") != 0 && screens::Marked(3, cls.Num("CLASS"))) return true;
  }
  return false;
}

// The allowed branches and data sets of the current user record.
bool EditUserAccess() {
  Table uz(ds::kUsers);
  // Works on the current USERS record and fails when the table is closed or at end of file.
  if (!uz.IsOpen() || uz.Eof()) return false;
  // HEAD and GROUP are opened only when they are not already open, and close_opened closes only
  // those two on every way out.
  const bool head_open = ds::AreaOf(ds::kHead) != nullptr, group_open = ds::AreaOf(ds::kGroup) != nullptr;
  ds::KeepSelection keep_selection;
  auto close_opened = [&] {
    if (!head_open) VexaClose(Value(ds::kHead));
    if (!group_open) VexaClose(Value(ds::kGroup));
  };
  if ((!head_open && !VexaOpen(Value(ds::kHead))) || (!group_open && !VexaOpen(Value(ds::kGroup)))) {
    close_opened();
    return false;
  }
  // The user's row may carry the session's own login lock: it is kept, and
  // so are the other locks of the area; only the lock taken here goes.
  const uint32_t rec = uz.Rec();
  // held notes whether the user's record was locked before, by a file lock or a record lock, so
  // only a lock taken here is released at the end.
  bool held = uz.W().FileLocked();
  for (uint32_t r : uz.W().LockedRecords()) held = held || r == rec;
  if (!ds::LockRecordOf(ds::kUsers, true, /*keep_others=*/true)) {
    close_opened();
    return false;
  }
  Table g(ds::kGroup), h(ds::kHead);
  ds::KeepPosition kg(ds::kGroup), kh(ds::kHead);
  const std::string who = Trim(uz.Text("IDENT")) + " " + Trim(uz.Text("NAZWISKO"));
  auto list_of = [](std::vector<std::pair<std::string, double>>& rows) {
    std::vector<Value> items;
    size_t width = 0;
    for (const auto& [label, value] : rows) {
      items.push_back(Value::FromItems({Value(label), Value(value)}));
      width = std::max(width, label.size());
    }
    return std::make_pair(Value::FromItems(std::move(items)), width);
  };
  // Pads on both sides and puts the odd blank on the right: "abc" in a width of 8 gives 2 blanks
  // on the left and 3 on the right.
  auto centred = [](const std::string& s, size_t width) {
    if (s.size() >= width) return s;
    size_t left = (width - s.size()) / 2;
    return std::string(left, ' ') + s + std::string(width - s.size() - left, ' ');
  };
  for (;;) {
    std::vector<std::pair<std::string, double>> branches;
    std::map<std::string, std::vector<double>> numbers_of;
    std::string previous;
    g.Order(1);
    for (g.Top(); !g.Eof(); g.Skip()) {
      const std::string id = g.Text("SETGROUP");
      // A row whose identifier equals that of the row before shows blanks of the same length
      // instead, so each identifier is printed once per run.
      branches.emplace_back((id == previous ? std::string(id.size(), ' ') : id) + " " + g.Text("NAME"), g.Num("GROUP"));
      // Every GROUP number of an identifier is kept so that the sets can be filtered by the
      // branches chosen.
      numbers_of[id].push_back(g.Num("GROUP"));
      previous = id;
    }
    if (branches.empty()) {
      uz.Put("GROUPS", Value(""));
      uz.Put("SETS", Value(""));
      break;
    }
    auto [branch_items, bw] = list_of(branches);
    std::string groups = uz.Text("GROUPS");
    // Cancelling the branch list leaves GROUPS and SETS unchanged and still commits the record.
    if (ds::PickMany(centred(ds::T("Oddzialy dla: ") + who, bw + 4), branch_items, &groups, ds::T("WSZYSTKIE")) == 0)
      break;
    uz.Put("GROUPS", Value(groups));
    if (Trim(groups).empty()) {
      uz.Put("SETS", Value(""));
      break;
    }
    std::vector<std::pair<std::string, double>> sets;
    previous.clear();
    h.Order(1);
    for (h.Top(); !h.Eof(); h.Skip()) {
      const std::string id = h.Text("SETGROUP");
      bool allowed = false;
      // A set is offered when any GROUP number of its identifier is among the chosen branches.
      for (double n : numbers_of[id]) allowed = allowed || Choosed(Value(groups), Value(n));
      if (!allowed) continue;
      sets.emplace_back((id == previous ? std::string(id.size(), ' ') : id) + " " + h.Text("NAME"), h.Num("SET"));
      previous = id;
    }
    if (sets.empty()) {
      uz.Put("SETS", Value(""));
      break;
    }
    auto [set_items, sw] = list_of(sets);
    std::string chosen = uz.Text("SETS");
    if (ds::PickMany(centred(ds::T("Zestawy danych dla: ") + who, sw + 4), set_items, &chosen, ds::T("WSZYSTKIE")) == 0)
      continue;  // back to the branches
    uz.Put("SETS", Value(chosen));
    break;
  }
  uz.W().Commit();
  if (!held) uz.W().UnlockRecord(rec);
  close_opened();
  return true;
}

}  // namespace

bool VerifyAll(bool brief) {
  const std::string screen = xb::con::SaveScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol());
  bool completed = false;
  {
    ds::KeepPosition kg(ds::kGroup), kh(ds::kHead);
    completed = VerifyEverySet();
    if (completed) {
      MarkIncompleteGroups();
      // CheckGroups runs only when CheckItems finished, and both run only when every set was
      // verified.
      completed = CheckItems() && CheckGroups();
    }
    xb::WorkAreas::Get().CommitAll();
    // Whatever step stopped, the locks of all four areas are released and each is put on order 1
    // before GROUP and HEAD regain their positions.
    for (int area : {ds::kHead, ds::kItem, ds::kClass, ds::kGroup}) {
      Table t(area);
      t.W().Unlock();
      t.Order(1);
    }
  }
  ds::Bottom(Value());
  xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen);
  xb::WorkAreas::Get().Select(ds::kGroup);
  if (!completed) {
    ds::Say(ds::T("Weryfikacja zestawów;nie została zakończona!"));
  } else if (AnyMarks()) {
    ds::Say(brief ? ds::T("Weryfikacja zestawów zakończona.;;Stwierdzono braki - po ich usunięciu zweryfikuj ponownie!")
                  : ds::T("Weryfikacja zestawów zakończona.;;Pozycje wymagające modyfikacji,;zostały oznaczone znakiem: "
                          "!;;Po usunięciu nieprawidłowości zweryfikuj ponownie!"));
  } else {
    ds::Say(ds::T("Weryfikacja zestawów zakończona.;;Nie stwierdzono nieprawidłowości."));
  }
  return completed;
}

namespace {

const xb::FunctionRegistrar registrar(
    {
        {"VERIFYALL", [](xb::Args& a) { return Value(VerifyAll(!IsEmptyValue(a[0]))); }},
        {"SETDRVRUSER", [](xb::Args&) { return Value(EditUserAccess()); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
