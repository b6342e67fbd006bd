// The four registers of the data-set screen and their callbacks: branches
// (GROUP), the data sets of a branch (HEAD), the items of a set (ITEM) and
// the data groups of an item's type (CLASS).
#include "datasets/screens.h"

#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "datasets/dstables.h"
#include "datasets/screens_internal.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "tables/descriptors.h"
#include "ui/read.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using ds::Table;
using screens::Block;
using xb::Value;

// Runs four nested register screens, one over each of the work areas kGroup, kHead, kItem and
// kClass, and registers named callbacks that the engine function EWIDENGR calls back for each
// register's header, lines, labels, form, pre-write check, write, delete and key dispatch.
// SETDRVRSET opens the files and runs the GROUP register. Key 1 there runs EWIHEAD, key 1 in HEAD
// runs EWIITEM, and key 1 in ITEM runs EWICLASS, so control nests one register inside the other.
// The callbacks share the KeepForm state, the MW_K variable that dispatchers read as the chosen
// key, and the private SET declared by EwiClass. Mode 'D' builds a blank buffer and numbers the
// record on write, while 'A' edits the current record. Each register's window spans rows
// BarRow()+3 to 22 and columns 1 to 78.
constexpr int kBottomRow = 22;
constexpr int kLeftCol = 1;
constexpr int kRightCol = 78;

// The form of an update refused by its check is shown again with the values
// as left: the next form call keeps the buffer instead of reading the record.
struct KeepForm {
  // Set only by KeepAfterRefusal and cleared by every KeepBuffer call, so a pending refusal serves
  // one form call at most.
  bool keep = false;
  // Record number the refused area stood on; 0 when that area was not available.
  uint32_t record = 0;
};
// A single function-local static shared by all four registers, so only one refusal can be pending
// at a time.
KeepForm& Kept() {
  static KeepForm k;
  return k;
}

// True only when a refusal is pending, the engine passed an array buffer and the area still stands
// on the refused record. The flag is consumed in every case, so the form after that reads the
// record afresh.
bool KeepBuffer(const Value& cargo, int area) {
  KeepForm& k = Kept();
  bool keep = k.keep && cargo.IsArray() && ds::AreaOf(area) && ds::AreaOf(area)->RecNo() == k.record;
  k.keep = false;
  return keep;
}

void KeepAfterRefusal(int area) {
  Kept().keep = true;
  Kept().record = ds::AreaOf(area) ? ds::AreaOf(area)->RecNo() : 0;
}

// The first byte, upper-cased through xb::UpperByte, decides the mode. Empty or non-text values
// give ' ', which matches none of the mode checks.
char Mode(const Value& v) { return v.IsText() && !v.AsText().empty() ? static_cast<char>(xb::UpperByte(v.AsText()[0])) : ' '; }

// A missing MW_K gives 0, which every dispatcher passes back unchanged through its default branch.
int MwK() {
  const Value* v = xb::FindVar("MW_K");
  return v ? static_cast<int>(v->AsNumber()) : 0;
}

// Builds the positional help list passed as EWIDENGR's last argument. Each register supplies ten
// entries, with empty strings where a position has no help id.
Value HelpIds(std::initializer_list<const char*> ids) {
  std::vector<Value> v;
  for (const char* s : ids) v.push_back(Value(s));
  return Value::FromItems(std::move(v));
}

// Runs a register of the engine over the window of these screens; the
// screen comes back afterwards.
void RunRegister(int area, const Value& scope, const Value& filter, const char* token, const char* dispatcher,
                 const Value& help) {
  // The whole screen is saved because the register draws its own frame and labels over it.
  const std::string screen = xb::con::SaveScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol());
  // The window starts one row below the column header that the header callbacks draw at
  // BarRow()+2.
  xb::CallFunction("EWIDENGR", {Value(screens::BarRow() + 3), Value(kLeftCol), Value(kBottomRow), Value(kRightCol),
                                Value(area), scope, filter, Value(token), Value(true), Value(dispatcher), Value(1), help});
  xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen);
}

// One register line: the mark at column 2, the text after it.
void Line(int row, int mark_list, double mark_value, const std::string& text, size_t width) {
  xb::con::DevPos(row, 2);
  screens::ShowMark(mark_list, mark_value);
  xb::con::DevOut(Value(ds::PadRight(text, width)));
}

// Trims each part, skips empty ones and joins the rest with single spaces, then shrinks every run
// of spaces to one. For example, {" A ", "", "B  C"} gives "A B  C" after the join and "A B C"
// after the erase loop.
std::string Joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    std::string t = Trim(p);
    if (t.empty()) continue;
    if (!out.empty()) out += " ";
    out += t;
  }
  std::string::size_type pos;
  while ((pos = out.find("  ")) != std::string::npos) out.erase(pos, 1);
  return out;
}

// --- Branches ---------------------------------------------------------------

void BranchHeader() {
  // The padded column titles sit at BarRow()+2, just above the first register row.
  screens::Frame(ds::T("Obsługa oddziałów"));
  screens::At(screens::BarRow() + 2, 3,
              ds::PadRight(ds::T("Oddział"), 16) + ds::PadRight(ds::T("Główny katalog"), 31) + ds::T("Nazwa oddziału"));
}

void BranchLine(int row) {
  Table g(ds::kGroup);
  // Branch lines are marked through mark list 1 by the GROUP number. The text is the id, the path
  // and the three name fields joined, padded to 75.
  Line(row, 1, g.Num("GROUP"),
       g.Text("SETGROUP") + " " + g.Text("PATH") + " " + Joined({g.Text("NAZWA1"), g.Text("NAZWA2"), g.Text("NAZWA3")}),
       75);
}

// Slots given 0 instead of text carry no label. The labelled keys 1, 2, 8 and 9 are the ones
// BranchDispatch acts on.
void BranchLabels() {
  screens::SetLabel(1, Value(ds::T("Składowe")));
  screens::SetLabel(2, Value(ds::T("Weryfikacja")));
  screens::SetLabel(3, Value(0));
  screens::SetLabel(7, Value(0));
  screens::SetLabel(8, Value(ds::T("Raport")));
  screens::SetLabel(9, Value(ds::T("Zakończ")));
  screens::SetLabel(10, Value(0));
  screens::RedrawAtCurrent();
}

Value BranchForm(xb::Args& a) {
  // A buffer refused by BranchPreWriteFn is shown again as left. Otherwise the buffer is read from
  // the record, or is blank for mode 'D'.
  Value buffer = KeepBuffer(a[3], ds::kGroup) ? a[3] : BranchBufferOf(Mode(a[1]) == 'D');
  bool ok = qor::BranchForm(&buffer, a[4].AsText());
  // Stored back into argument 3 so the pre-write and write callbacks receive the edited buffer.
  a.Store(3, buffer);
  // A form that reports failure also leaves Esc as the last key.
  if (!ok) xb::con::SetLastKey(xb::con::K_ESC);
  return Value(ok);
}

// A non-array buffer refuses the write.
Value BranchPreWriteFn(xb::Args& a) {
  if (!a[3].IsArray()) return Value(false);
  // A new branch takes its number when it is written, under the file lock.
  if (Mode(a[0]) == 'D') return Value(true);
  // A refusal arms KeepAfterRefusal, so the next GT_GROUP call shows the rejected values instead
  // of the record.
  bool ok = BranchPreWrite(Mode(a[0]), a[3]);
  if (!ok) KeepAfterRefusal(ds::kGroup);
  return Value(ok);
}

// A new data set of the branch on which GROUP stands, for the modules chosen.
bool NewSetForBranch(const std::string& systems) {
  Table h(ds::kHead), g(ds::kGroup);
  double number = 0;
  if (!ds::AppendNumbered(ds::kHead, 2, "SET", &number)) return false;
  h.Put("NAME", g.Get("SETGROUP"));
  h.Put("SETGROUP", g.Get("SETGROUP"));
  h.Put("SYSTEMS", Value(systems));
  h.W().Commit();
  h.W().Unlock();
  return VerifySet();
}

// Updates end after WriteBranch. After an append, the user is asked whether to create a data set
// for the new branch. Choosing "Tak" opens the module choice; an escaped or empty choice asks
// again, and any other answer leaves. At most one set is created per write.
Value BranchWrite(xb::Args& a) {
  ds::KeepSelection keep(ds::kGroup);
  const char mode = Mode(a[0]);
  if (!a[3].IsArray() || !WriteBranch(mode, a[3])) return Value();
  if (mode != 'D') return Value();
  const std::string id = Trim(a[3].At(kBrId)->AsText());
  Table h(ds::kHead);
  for (;;) {
    if (ds::Ask(ds::T("Dopisano nowy oddział: ") + id + ds::T(";Czy stworzyć zestaw danych dla oddziału?"),
                {ds::T("Tak"), ds::T("Nie")}) != 1)
      break;
    bool escaped = false;
    // The module choice starts from a blank string as wide as the SYSTEMS field.
    std::string systems = ChooseSystems(std::string(static_cast<size_t>(h.Width("SYSTEMS")), ' '), &escaped);
    if (escaped || Trim(systems).empty()) continue;
    NewSetForBranch(systems);
    break;
  }
  // HEAD is put back on order 1 after a possible append.
  Table(ds::kHead).Order(1);
  return Value();
}

// When another GROUP record shares the branch id, the sets are kept because they still belong to
// that record, and the delete is allowed. Otherwise every set of the branch and each of its items
// is deleted under file locks on HEAD and ITEM. Returns false, refusing the delete, when either
// lock cannot be taken.
Value BranchDelete(xb::Args&) {
  Table g(ds::kGroup), h(ds::kHead), it(ds::kItem);
  ds::KeepSelection keep(ds::kGroup);
  const std::string id = g.Text("SETGROUP");
  const uint32_t rec = g.Rec();
  {
    ds::KeepPosition kg(ds::kGroup);
    g.Order(1);
    for (g.Seek(id); !g.Eof() && g.Text("SETGROUP") == id; g.Skip())
      if (g.Rec() != rec) return Value(true);  // the sets belong to the other record too
  }
  if (!ds::LockFileOf(ds::kHead)) return Value(false);
  // When the ITEM lock fails, the HEAD lock already taken is released before refusing.
  if (!ds::LockFileOf(ds::kItem)) {
    h.W().Unlock();
    return Value(false);
  }
  {
    ds::KeepPosition kh(ds::kHead), ki(ds::kItem);
    h.Order(1);
    // Record numbers are collected before any record is changed, so each index walk is finished
    // before deletion touches the records it walks.
    std::vector<uint32_t> sets;
    // The seek and the loop test compare in upper case, but only sets whose SETGROUP matches the
    // id exactly, case included, are collected.
    for (h.Seek(xb::Upper(id)); !h.Eof() && xb::Upper(h.Text("SETGROUP")) == xb::Upper(id); h.Skip())
      if (h.Text("SETGROUP") == id) sets.push_back(h.Rec());
    for (uint32_t s : sets) {
      h.Go(s);
      std::vector<uint32_t> items;
      it.Order(1);
      // Items of a set are found on ITEM order 1 by the ds::Key form of the set number.
      const std::string key = ds::Key(h.Num("SET"));
      for (it.Seek(key); !it.Eof() && ds::Key(it.Num("SET")) == key; it.Skip()) items.push_back(it.Rec());
      for (uint32_t r : items) {
        it.Go(r);
        ds::DeleteAndBlank(ds::kItem);
      }
      h.Go(s);
      ds::DeleteAndBlank(ds::kHead);
    }
    // Both files are committed before their locks are released.
    it.W().Commit();
    h.W().Commit();
  }
  it.W().Unlock();
  h.W().Unlock();
  return Value(true);
}

// The key comes from MW_K. Key 1 opens the sets register, key 2 verifies all sets, key 8 runs
// SETDRVRRPT only when that function exists, and key 9 returns 0. Other keys go back unchanged
// without a redraw.
Value BranchDispatch(xb::Args&) {
  ds::KeepSelection keep(ds::kGroup);
  const int k = MwK();
  switch (k) {
    case 1:
      xb::CallFunction("EWIHEAD");
      break;
    case 2:
      VerifyAll(false);
      break;
    case 8:
      // The data-set reports come with the report engine.
      xb::WorkAreas::Get().Select(ds::kGroup);
      if (xb::FindFunction("SETDRVRRPT")) xb::CallFunction("SETDRVRRPT");
      break;
    case 9:
      return Value(0);
    default:
      return Value(k);
  }
  // Nested registers and verification can change the selected area and the screen, so GROUP is
  // reselected and redrawn.
  xb::WorkAreas::Get().Select(ds::kGroup);
  screens::RedrawAtCurrent();
  return Value(k);
}

// --- Data sets of a branch --------------------------------------------------

void SetHeader() {
  screens::Frame(ds::T("Zestawy danych oddziału: ") + Trim(Table(ds::kGroup).Text("SETGROUP")));
  screens::At(screens::BarRow() + 2, 3, ds::PadRight(ds::T("Sym."), 5) + ds::PadRight(ds::T("Nazwa zestawu"), 41) + ds::T("Moduły"));
}

void SetLine(int row) {
  Table h(ds::kHead);
  // Set lines are marked through mark list 2 by the SET number, with the modules shown through
  // ModuleAbbreviations.
  Line(row, 2, h.Num("SET"),
       h.Text("SYMBOL") + " " + h.Text("NAME") + " " + screens::ModuleAbbreviations(h.Text("SYSTEMS")), 75);
}

void SetLabels() {
  screens::SetLabel(1, Value(ds::T("Składowe")));
  screens::SetLabel(2, Value(0));
  screens::SetLabel(3, Value(0));
  screens::SetLabel(7, Value(ds::T("Weryfikacja")));
  screens::SetLabel(8, Value(0));
  screens::SetLabel(9, Value(ds::T("Zakończ")));
  screens::SetLabel(10, Value(0));
}

// Builds a six-slot buffer: 1 SET, 2 NAME, 3 SYSTEMS, 4 SETGROUP, 5 constant 0, 6 SYMBOL. The
// blank buffer has number 0, because the number is assigned on write, and a name defaulting to the
// branch id. Its text slots are padded to their field widths.
Value SetBuffer(bool blank) {
  Table h(ds::kHead), g(ds::kGroup);
  if (!blank)
    return Value::FromItems({h.Get("SET"), h.Get("NAME"), h.Get("SYSTEMS"), h.Get("SETGROUP"), Value(0), h.Get("SYMBOL")});
  const Value id = g.Get("SETGROUP");
  return Value::FromItems({Value(0), Value(ds::PadRight(id.AsText(), h.Width("NAME"))),
                           Value(std::string(static_cast<size_t>(h.Width("SYSTEMS")), ' ')), id, Value(0),
                           Value(std::string(static_cast<size_t>(h.Width("SYMBOL")), ' '))});
}

// Only the symbol (slot 6, column 3, upper-case picture) and the name (slot 2, column 8) are
// edited here. The modules are chosen later, in SetPreWrite.
Value SetForm(xb::Args& a) {
  Value buffer = KeepBuffer(a[3], ds::kHead) ? a[3] : SetBuffer(Mode(a[1]) == 'D');
  a.Store(3, buffer);
  // Argument 0 is the screen row of the form.
  const int row = static_cast<int>(a[0].AsNumber());
  Value fields = Value::FromItems({screens::Field(buffer, 6, row, 3, "", "@!"), screens::Field(buffer, 2, row, 8, "")});
  ReadModal(fields);
  return Value();
}

// Asks for the modules, starting from the buffer's current slot 3, and writes the choice back into
// that slot. Escaping refuses the write. Only in mode 'A' is the refused form kept, so an escaped
// append reopens blank.
Value SetPreWrite(xb::Args& a) {
  if (!a[3].IsArray()) return Value(false);
  bool escaped = false;
  std::string systems = ChooseSystems(a[3].At(3)->AsText(), &escaped);
  if (escaped) {
    if (Mode(a[0]) == 'A') KeepAfterRefusal(ds::kHead);
    return Value(false);
  }
  *a[3].At(3) = Value(systems);
  return Value(true);
}

// In mode 'D' the set number comes from NumberAppended. When numbering fails, the appended record
// is deleted, that is committed, and false is returned. In other modes the number comes from
// buffer slot 1.
Value SetWrite(xb::Args& a) {
  ds::KeepSelection keep(ds::kHead);
  Table h(ds::kHead);
  const Value& b = a[3];
  if (!b.IsArray()) return Value(false);
  double number = b.At(1)->AsNumber();
  if (Mode(a[0]) == 'D') {
    if (!ds::NumberAppended(ds::kHead, 2, "SET", &number)) {
      ds::DeleteAndBlank(ds::kHead);
      h.W().Commit();
      return Value(false);
    }
  }
  h.Put("SET", Value(number));
  h.Put("NAME", *b.At(2));
  h.Put("SYSTEMS", *b.At(3));
  h.Put("SETGROUP", *b.At(4));
  // The symbol is stored in upper case whatever was typed.
  h.Put("SYMBOL", Value(xb::Upper(b.At(6)->AsText())));
  h.W().Commit();
  // Returns the result of VerifySet after the commit.
  return Value(VerifySet());
}

// Deletes every item of the current set under an ITEM file lock; the HEAD record itself is not
// touched here. Returns false when the lock cannot be taken.
Value SetDelete(xb::Args&) {
  ds::KeepSelection keep(ds::kHead);
  Table h(ds::kHead), it(ds::kItem);
  if (!ds::LockFileOf(ds::kItem)) return Value(false);
  {
    ds::KeepPosition ki(ds::kItem);
    it.Order(1);
    const std::string key = ds::Key(h.Num("SET"));
    std::vector<uint32_t> items;
    // Items are collected first and then deleted, as in BranchDelete.
    for (it.Seek(key); !it.Eof() && ds::Key(it.Num("SET")) == key; it.Skip()) items.push_back(it.Rec());
    for (uint32_t r : items) {
      it.Go(r);
      ds::DeleteAndBlank(ds::kItem);
    }
    it.W().Commit();
  }
  it.W().Unlock();
  return Value(true);
}

Value SetDispatch(xb::Args&) {
  ds::KeepSelection keep(ds::kHead);
  const int k = MwK();
  switch (k) {
    case 1:
      // The items register opens only when ISE_F returns true. Otherwise the key goes back without
      // a redraw.
      if (!xb::CallFunction("ISE_F").AsLogical()) return Value(k);
      xb::CallFunction("EWIITEM");
      break;
    case 7:
      VerifySet();
      break;
    case 9:
      return Value(0);
    default:
      return Value(k);
  }
  xb::WorkAreas::Get().Select(ds::kHead);
  screens::RedrawAtCurrent();
  return Value(k);
}

// --- Items of a data set ----------------------------------------------------

void ItemHeader() {
  screens::Frame(ds::T("Grup danych zestawu danych: ") + Trim(Table(ds::kHead).Text("NAME")));
  screens::At(screens::BarRow() + 2, 3,
              ds::PadRight(ds::PadRight(ds::T("Typ grupy danych"), 25) + " " + ds::PadRight(ds::T("Nazwa grupy"), 25) + " " +
                               ds::T("Ścieżka"),
                           76));
}

// The item row (also the line of the item print at another width).
std::string ItemText() {
  Table it(ds::kItem), cls(ds::kClass);
  const SetType* type = FindSetType(it.Text("TYPE"));
  if (!type) return ds::T("Nieznana grupa danych (przeprowadź weryfikację!)");
  std::string text = ds::PadRight(type->name, 25) + " ";
  // CLASS position is restored afterwards, so drawing an item line does not move the CLASS record.
  ds::KeepPosition keep(ds::kClass);
  cls.Order(1);
  if (it.Num("CLASS") > 0 && cls.Seek(ds::Key(it.Num("CLASS"))))
    text += ds::PadRight(cls.Text("NAME"), 25) + " " + cls.Text("PATH");
  else
    text += ds::T("BRAK PRZYPORZĄDKOWANIA!!!");
  return text;
}

// The width is 75 in the register, or the width given by the item print through DS_ITEM.
void ItemLine(int row, size_t width) { Line(row, 3, Table(ds::kItem).Num("CLASS"), ItemText(), width); }

void ItemLabels() {
  screens::SetLabel(1, Value(ds::T("Lista grup danych")));
  screens::SetLabel(2, Value(ds::T("Następny")));
  screens::SetLabel(3, Value(ds::T("Poprzedni")));
  for (int i : {4, 5, 6, 7, 10}) screens::SetLabel(i, Value(0));
  screens::SetLabel(8, Value(ds::T("Wydrukuj")));
  screens::SetLabel(9, Value(ds::T("Zakończ")));
}

// Seeks the set's key on ITEM order 1, with the ITEM position restored afterwards.
bool SetHasItems(double set) {
  Table it(ds::kItem);
  ds::KeepPosition keep(ds::kItem);
  it.Order(1);
  return it.Seek(ds::Key(set));
}

// The next (direction 1) or previous (-1) set of the branch with items.
bool MoveToSetWithItems(int direction) {
  Table h(ds::kHead);
  const uint32_t start = h.Rec();
  const std::string branch = h.Text("SETGROUP");
  for (h.Skip(direction); !h.Eof() && !h.W().Bof() && h.Text("SETGROUP") == branch; h.Skip(direction))
    if (SetHasItems(h.Num("SET"))) return true;
  h.Go(start);
  return false;
}

// Key 1 opens the CLASS register for the current item. Keys 2 and 3 move to the next or previous
// set with items. Key 8 prints, and key 9 returns 0.
Value ItemDispatch(xb::Args&) {
  ds::KeepSelection keep(ds::kItem);
  Table it(ds::kItem);
  const int k = MwK();
  switch (k) {
    case 1:
      xb::CallFunction("EWICLASS");
      xb::WorkAreas::Get().Select(ds::kItem);
      screens::RedrawAtCurrent();
      return Value(k);
    case 2:
    case 3: {
      const uint32_t rec = it.Rec();
      const int order = it.W().ControllingOrder();
      // On success the new set's header is drawn and LHOME is called. SetHasItems switches ITEM to
      // order 1, so on failure the order and record ITEM had are put back.
      if (MoveToSetWithItems(k == 2 ? 1 : -1)) {
        xb::WorkAreas::Get().Select(ds::kItem);
        ItemHeader();
        xb::CallFunction("LHOME");
      } else {
        it.Order(order);
        it.Go(rec);
      }
      return Value(k);
    }
    case 8: {
      const uint32_t rec = it.Rec();
      // After PFWYDRUK, the ITEM filter is cleared and the item record restored.
      xb::CallFunction("PFWYDRUK");
      it.W().ClearFilter();
      it.Go(rec);
      return Value(k);
    }
    case 9:
      return Value(0);
    default:
      return Value(k);
  }
}

// --- Data groups of an item's type -----------------------------------------

const SetType* ItemType() { return FindSetType(Table(ds::kItem).Text("TYPE")); }

void GroupHeader() {
  const SetType* t = ItemType();
  // An unknown item type leaves the type name empty in the title.
  screens::Frame(ds::T("Wybór grupy danych typu: ") + Trim(t ? t->name : std::string()) + ds::T(" dla zestawu: ") +
                 Trim(Table(ds::kHead).Text("NAME")));
  screens::At(screens::BarRow() + 2, 4, ds::PadRight(ds::T("Nazwa grupy danych"), 41) + ds::T("Ścieżka"));
}

void GroupLine(int row) {
  Table cls(ds::kClass), it(ds::kItem);
  // A ">" marks the class currently assigned to the item.
  Line(row, 3, cls.Num("CLASS"),
       std::string(cls.Num("CLASS") == it.Num("CLASS") ? ">" : " ") + cls.Text("NAME") + " " + cls.Text("PATH"), 75);
}

// Key 1 leaves and key 9 picks, matching GroupDispatch.
void GroupLabels() {
  screens::SetLabel(1, Value(ds::T("Zakończ")));
  for (int i : {2, 3, 7, 8, 10}) screens::SetLabel(i, Value(0));
  screens::SetLabel(9, Value(ds::T("Wybierz")));
  screens::RedrawAtCurrent();
}

// Builds a five-slot buffer: 1 CLASS, 2 NAME, 3 TYPE, 4 PATH, and 5 PATH again when editing or
// blank when appending. A blank buffer takes its name from the set's branch id and its type from
// the item. Its path comes from DefaultGroupDir over the branch path.
Value GroupBuffer(bool blank) {
  Table cls(ds::kClass), it(ds::kItem), g(ds::kGroup), h(ds::kHead);
  if (!blank) return Value::FromItems({cls.Get("CLASS"), cls.Get("NAME"), cls.Get("TYPE"), cls.Get("PATH"), cls.Get("PATH")});
  const int width = cls.Width("PATH");
  const SetType* t = ItemType();
  std::string dir = t ? DefaultGroupDir(g.Text("PATH"), *t) : std::string();
  // The default that does not fit the field is offered empty, never cut.
  if (dir.size() > static_cast<size_t>(width)) dir.clear();
  return Value::FromItems({Value(0), Value(ds::PadRight(h.Text("SETGROUP"), cls.Width("NAME"))), it.Get("TYPE"),
                           Value(ds::PadRight(dir, width)), Value(std::string(static_cast<size_t>(width), ' '))});
}

Value GroupForm(xb::Args& a) {
  const bool append = Mode(a[1]) == 'D';
  Value buffer = KeepBuffer(a[3], ds::kClass) ? a[3] : GroupBuffer(append);
  a.Store(3, buffer);
  // Record 0 matches no stored record, so an append excludes nothing from the duplicate checks.
  const uint32_t editing = append ? 0 : Table(ds::kClass).Rec();
  const std::string type = buffer.At(3)->AsText();
  const int row = static_cast<int>(a[0].AsNumber());
  // A blank name is refused with a tone. So is a name that another record of the same type already
  // uses, compared in upper case on CLASS order 2. For example, type "AB" and name "Main" seek
  // "ABMAIN".
  Value name_valid = Block([buffer, type, editing](xb::Args&) {
    const std::string name = buffer.At(2)->AsText();
    if (Trim(name).empty()) {
      xb::con::Tone(100, 1);
      ds::Say(ds::T("Nazwa musi być podana!"));
      return Value(false);
    }
    Table cls(ds::kClass);
    ds::KeepPosition keep(ds::kClass);
    cls.Order(2);
    const std::string key = type + xb::Upper(name);
    for (cls.Seek(key); !cls.Eof() && cls.Text("TYPE") + xb::Upper(cls.Text("NAME")) == key; cls.Skip())
      if (cls.Rec() != editing) {
        xb::con::Tone(100, 1);
        ds::Say(ds::T("Nazwa już wykorzystywana przez; ten typ danych!"));
        return Value(false);
      }
    return Value(true);
  });
  // The directory is checked against the private SET declared by EwiClass, falling back to
  // VexaSetFiles of the type, and a failed check refuses the path. A path already used by another
  // class of the type only shows a message; the value is still accepted.
  Value path_valid = Block([buffer, type, editing](xb::Args& v) {
    const Value* set = xb::FindVar("SET");
    if (!screens::CheckGroupDir(v[0], set ? *set : VexaSetFiles(Value(type)))) return Value(false);
    Table cls(ds::kClass);
    ds::KeepPosition keep(ds::kClass);
    cls.Order(3);
    const std::string path = dynamic_cast<xb::con::Get*>(v[0].AsObject())->VarGet().AsText();
    for (cls.Seek(type + path); !cls.Eof() && cls.Text("TYPE") + cls.Text("PATH") == type + path; cls.Skip())
      if (cls.Rec() != editing) {
        ds::Say(ds::T("Ścieżka już wykorzystywana przez; ten typ danych!"));
        break;
      }
    return Value(true);
  });
  // The name is slot 2 at column 4. The path is slot 4 at column 45, upper case and scrolling in
  // 34 columns.
  Value fields = Value::FromItems({screens::Field(buffer, 2, row, 4, "", "@!", Value(), name_valid),
                                   screens::Field(buffer, 4, row, 45, "", "@!S34", Value(), path_valid)});
  ReadModal(fields);
  return Value();
}

// Allows the write only for an array buffer in mode 'D' or 'A'.
Value GroupPreWrite(xb::Args& a) {
  const char m = Mode(a[0]);
  return Value(a[3].IsArray() && (m == 'D' || m == 'A'));
}

// Numbers an appended class like SetWrite does and writes the number back into buffer slot 1. The
// path is stored in upper case. Any mark for that class number in list 3 is removed after the
// commit.
Value GroupWrite(xb::Args& a) {
  ds::KeepSelection keep(ds::kClass);
  Table cls(ds::kClass);
  const Value& b = a[3];
  if (!b.IsArray()) return Value();
  double number = b.At(1)->AsNumber();
  if (Mode(a[0]) == 'D') {
    if (!ds::NumberAppended(ds::kClass, 1, "CLASS", &number)) {
      ds::DeleteAndBlank(ds::kClass);
      cls.W().Commit();
      return Value();
    }
    *b.At(1) = Value(number);
  }
  cls.Put("CLASS", Value(number));
  cls.Put("NAME", *b.At(2));
  cls.Put("TYPE", *b.At(3));
  cls.Put("PATH", Value(xb::Upper(b.At(4)->AsText())));
  cls.W().Commit();
  screens::RemoveMark(3, number);
  return Value();
}

// Items assigned to the deleted class get CLASS 0, which ItemText shows as unassigned. Order 2 is
// keyed by CLASS, so records are collected before their key is changed. Returns false when the
// ITEM lock fails.
Value GroupDelete(xb::Args&) {
  ds::KeepSelection keep(ds::kClass);
  Table cls(ds::kClass), it(ds::kItem);
  if (!ds::LockFileOf(ds::kItem)) return Value(false);
  {
    ds::KeepPosition ki(ds::kItem);
    it.Order(2);
    const std::string key = ds::Key(cls.Num("CLASS"));
    std::vector<uint32_t> items;
    for (it.Seek(key); !it.Eof() && ds::Key(it.Num("CLASS")) == key; it.Skip()) items.push_back(it.Rec());
    for (uint32_t r : items) {
      it.Go(r);
      it.Put("CLASS", Value(0));
    }
    it.W().Commit();
  }
  it.W().Unlock();
  return Value(true);
}

Value GroupDispatch(xb::Args&) {
  ds::KeepSelection keep(ds::kClass);
  Table cls(ds::kClass), it(ds::kItem);
  const int k = MwK();
  if (k == 1) return Value(0);
  if (k != 9) return Value(k);
  // Picking is ignored at end of file or when the class's type differs from the item's.
  if (cls.Eof() || cls.Text("TYPE") != it.Text("TYPE")) return Value(k);
  const uint32_t rec = it.Rec();
  // Notes whether the item record was already held by a record or file lock, so that only a lock
  // taken here is released afterwards.
  const bool held = [&] {
    for (uint32_t r : it.W().LockedRecords())
      if (r == rec) return true;
    return it.W().FileLocked();
  }();
  // When the item record cannot be locked, the register stays open.
  if (!ds::LockRecordOf(ds::kItem, true, /*keep_others=*/true)) return Value(k);
  it.Put("CLASS", cls.Get("CLASS"));
  it.W().Commit();
  if (!held) it.W().UnlockRecord(rec);
  // Returns 0 after a successful assignment, as key 1 does.
  return Value(0);
}

// --- The registers ----------------------------------------------------------

void EwiGroup() {
  // GROUP is positioned on the branch of the current HEAD record, if there is one. The empty scope
  // and the ".t." filter cover the whole file.
  Table g(ds::kGroup), h(ds::kHead);
  g.Order(1);
  if (!h.Eof()) g.Seek(h.Text("SETGROUP"));
  RunRegister(ds::kGroup, Value(""), Value(".t."), "GROUP", "FUNC_GROUP()",
              HelpIds({"__ODSKLADO", "", "", "__ODDOPISZ", "__ODAKTUAL", "__ODKASUJ", "__ODWERYFI", "__ODWYDRUK",
                       "__ODQUIT", ""}));
}

// The scope is the upper-cased branch id, returned by the block. The filter keeps HEAD records of
// the GROUP record the register stands on.
void EwiHead() {
  Table g(ds::kGroup), h(ds::kHead);
  // The branch's sets are those whose key begins with its identifier: the
  // identifier is handed over as data, never pasted into an expression.
  const std::string id = xb::Upper(g.Text("SETGROUP"));
  h.Order(1);
  h.Seek(id);
  Value scope = Block([id](xb::Args&) { return Value(id); });
  RunRegister(ds::kHead, scope, Value("GROUP->setgroup==HEAD->setgroup"), "HEAD", "FUNC_HEAD()",
              HelpIds({"__ZDSKLADO", "", "", "__ZDDOPISZ", "__ZDAKTUAL", "__ZDKASUJ", "__ZDWERYFI", "", "__ZDQUIT", ""}));
}

// A set without items shows a message and opens no register.
void EwiItem() {
  Table h(ds::kHead), it(ds::kItem);
  it.Order(1);
  if (!it.Seek(ds::Key(h.Num("SET")))) {
    ds::Say(ds::T("Nie przyporządkowano modułów wymagających grup danych"));
    return;
  }
  // The block reads HEAD when it is called, so after ItemDispatch moves to another set, the scope
  // follows that set.
  Value scope = Block([](xb::Args&) { return Value(ds::Key(Table(ds::kHead).Num("SET"))); });
  RunRegister(ds::kItem, scope, Value(), "ITEM", "FUNC_ITEM()",
              HelpIds({"__GDLISTAG", "__GDNASPEP", "__GDPOPRZE", "", "", "", "", "__GDWYDRUK", "__GDQUIT", ""}));
}

// A type that VexaSetFiles does not resolve shows a message and opens nothing. Otherwise its
// result is declared as the private SET inside scope_frame for the register's callbacks.
void EwiClass() {
  Table it(ds::kItem), cls(ds::kClass);
  xb::PrivateScope scope_frame;
  const std::string type = it.Text("TYPE");
  Value set_type = VexaSetFiles(Value(type));
  if (set_type.IsNil()) {
    ds::Say(ds::T("UWAGA! Błęd w definicji zestawu.;ZWERYFIKUJ zestawy danych!"));
    return;
  }
  xb::DeclarePrivate("SET") = set_type;
  cls.Order(1);
  // When the item's current class is found on order 1 and has the item's type, the register opens
  // on that class. Go re-positions on it under order 2; otherwise order 2 seeks the first class of
  // the type.
  const bool own = it.Num("CLASS") > 0 && cls.Seek(ds::Key(it.Num("CLASS"))) && cls.Text("TYPE") == type;
  cls.Order(2);
  if (own) cls.Go(cls.Rec());
  else cls.Seek(type);
  Value scope = Block([type](xb::Args&) { return Value(type); });
  RunRegister(ds::kClass, scope, Value("ITEM->type==CLASS->type"), "CLASS", "FUNC_CLASS()",
              HelpIds({"__LGQUIT", "", "", "__LGDOPISZ", "__LGAKTUAL", "__LGKASUJ", "", "", "__LGWYBIER", ""}));
  // CLASS is left on order 1 after the register.
  cls.Order(1);
}

// Opens the areas listed under mode "A". On success it sets orders, declares the private DOPI and
// GO_TOP as false and runs the GROUP register. The screen is restored and true returned whether or
// not the opening succeeded.
bool SetDrvrSet() {
  const std::string screen = xb::con::SaveScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol());
  if (VexaOpenAll(Value::FromItems({Value(20), Value(21), Value(22), Value(23), Value(24)}), Value("A"))) {
    Table h(ds::kHead);
    h.Order(1);
    h.Top();
    for (int area : {ds::kItem, ds::kClass, ds::kGroup, ds::kDepts}) Table(area).Order(1);
    xb::PrivateScope scope;
    xb::DeclarePrivate("DOPI") = Value(false);
    xb::DeclarePrivate("GO_TOP") = Value(false);
    EwiGroup();
  }
  xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen);
  return true;
}

// SETDRVRMG: the branch form over the current branch record.
bool EditBranch(const std::string& flags) {
  Table g(ds::kGroup);
  if (!g.IsOpen() || g.Eof()) return false;
  ds::KeepSelection keep(ds::kGroup);
  const uint32_t rec = g.Rec();
  bool held = g.W().FileLocked();
  for (uint32_t r : g.W().LockedRecords()) held = held || r == rec;
  if (!ds::LockRecordOf(ds::kGroup, true, /*keep_others=*/true)) return false;
  Value buffer = BranchBufferOf(false);
  bool written = qor::BranchForm(&buffer, flags) && BranchPreWrite('A', buffer) && WriteBranch('A', buffer);
  // The lock taken for the form goes whatever way the form was left.
  if (!held) g.W().UnlockRecord(rec);
  return written;
}

// Used for the callbacks a register leaves without an action.
Value Empty(xb::Args&) { return Value(); }
// Used by the ITEM register to accept every pre-write and delete request.
Value Yes(xb::Args&) { return Value(true); }

// Blanks columns 2 to 78 of a row (the line-clearing callbacks).
Value ClearLine(xb::Args& a) {
  // 77 spaces cover columns 2 to 78.
  screens::At(static_cast<int>(a[0].AsNumber()), 2, std::string(77, ' '));
  return Value();
}

// Adapts a void screen routine to a callback that returns nil.
Value Run(void (*f)()) {
  f();
  return Value();
}

// Registers the entry points and, for each register, the callbacks named by suffix: NAG header, DS
// line, STR labels, GT form, SP pre-write, RP write, KAS delete, FUNC dispatch and ZGAS line
// clear. The ITEM register has no form or write of its own.
const xb::FunctionRegistrar registrar(
    {
        {"SETDRVRSET", [](xb::Args&) { return Value(SetDrvrSet()); }},
        {"SETDRVRMG", [](xb::Args& a) { return Value(EditBranch(a[0].AsText())); }},
        {"EWIGROUP", [](xb::Args&) { return Run(EwiGroup); }},
        {"EWIHEAD", [](xb::Args&) { return Run(EwiHead); }},
        {"EWIITEM", [](xb::Args&) { return Run(EwiItem); }},
        {"EWICLASS", [](xb::Args&) { return Run(EwiClass); }},
        // Branches.
        {"NAGGROUP", [](xb::Args&) { return Run(BranchHeader); }},
        {"DS_GROUP",
         [](xb::Args& a) {
           BranchLine(static_cast<int>(a[0].AsNumber()));
           return Value();
         }},
        {"STR_GROUP", [](xb::Args&) { return Run(BranchLabels); }},
        {"US_GROUP", Empty},
        {"SZUKGROUP", Empty},
        {"GT_GROUP", BranchForm},
        {"SP_GROUP", BranchPreWriteFn},
        {"RP_GROUP", BranchWrite},
        {"KAS_GROUP", BranchDelete},
        {"FUNC_GROUP", BranchDispatch},
        {"GROUPZGAS", ClearLine},
        // Data sets.
        {"NAGHEAD", [](xb::Args&) { return Run(SetHeader); }},
        {"DS_HEAD",
         [](xb::Args& a) {
           SetLine(static_cast<int>(a[0].AsNumber()));
           return Value();
         }},
        {"STR_HEAD", [](xb::Args&) { return Run(SetLabels); }},
        {"US_HEAD", Empty},
        {"SZUKHEAD", Empty},
        {"GT_HEAD", SetForm},
        {"SP_HEAD", SetPreWrite},
        {"RP_HEAD", SetWrite},
        {"KAS_HEAD", SetDelete},
        {"FUNC_HEAD", SetDispatch},
        {"HEADZGAS", ClearLine},
        // Items.
        {"NAGITEM", [](xb::Args&) { return Run(ItemHeader); }},
        {"DS_ITEM",
         [](xb::Args& a) {
           // Argument 4 gives the line width when it is a number, as in the item print; otherwise
           // the width is 75.
           ItemLine(static_cast<int>(a[0].AsNumber()), a[4].IsNumber() ? static_cast<size_t>(a[4].AsNumber()) : 75);
           return Value();
         }},
        {"STR_ITEM", [](xb::Args&) { return Run(ItemLabels); }},
        {"US_ITEM", Empty},
        {"SZUKITEM", Empty},
        {"GT_ITEM", Empty},
        {"SP_ITEM", Yes},
        {"RP_ITEM", Empty},
        {"KAS_ITEM", Yes},
        {"FUNC_ITEM", ItemDispatch},
        {"ITEMZGAS", ClearLine},
        // Data groups.
        {"NAGCLASS", [](xb::Args&) { return Run(GroupHeader); }},
        {"DS_CLASS",
         [](xb::Args& a) {
           GroupLine(static_cast<int>(a[0].AsNumber()));
           return Value();
         }},
        {"STR_CLASS", [](xb::Args&) { return Run(GroupLabels); }},
        {"US_CLASS", Empty},
        {"SZUKCLASS", Empty},
        {"GT_CLASS", GroupForm},
        {"SP_CLASS", GroupPreWrite},
        {"RP_CLASS", GroupWrite},
        {"KAS_CLASS", GroupDelete},
        {"FUNC_CLASS", GroupDispatch},
        {"CLASSZGAS", ClearLine},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
