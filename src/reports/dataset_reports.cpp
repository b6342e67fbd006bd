// The data-set reports, the temporary report table and the callbacks of
// the reports TMP and ITEM.
#include "reports/dataset_reports.h"

#include <algorithm>
#include <vector>

#include "console/screen.h"
#include "datasets/dstables.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "reports/report_context.h"
#include "reports/report_engine.h"
#include "reports/report_util.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;
using ds::Table;

constexpr int kTxtWidth = 80;     // the default line field
constexpr int kItemWidth = 110;   // the item print
// TmpOpen tries the names for this second and the next 99 seconds, e.g. $41000 to $41099; if every
// one is held, it answers "".
constexpr int kNameTries = 100;   // other names tried while one is held by another program

// Area 251 may hold nothing, so every caller checks for null before using it.
xb::WorkArea* Tmp() { return xb::WorkAreas::Get().Area(kTmpArea); }

// The fallback used by TmpOpen whenever the structure passed in is not a non-empty array: one
// character field TXT, 80 wide, with no decimals.
Value DefaultStructure() {
  return Value::FromItems({Value::FromItems({Value("TXT"), Value("C"), Value(kTxtWidth), Value(0)})});
}

// --- TMPHEAD and the progress box ------------------------------------------------

std::string HeadText(int n) {
  // TMPHEAD is declared only inside TmpReport, so outside a report this answers "". A missing
  // element or a non-text element also gives "".
  const Value* h = xb::FindVar("TMPHEAD");
  const Value* e = h ? h->At(static_cast<size_t>(n)) : nullptr;
  return e && e->IsText() ? e->AsText() : std::string();
}

// This writes element 1 only when TMPHEAD exists and has that element, so a report run outside
// TmpReport sets no title.
void SetTitle(const std::string& title) {
  if (Value* h = xb::FindVar("TMPHEAD"); h && h->At(1)) *h->At(1) = Value(title);
}

// Each Step counts one more object done and redraws the odometer with the done and total counts,
// under "RAPORT: " and the title.
class Progress {
 public:
  Progress(const std::string& title, double total) : title_(rep::C("RAPORT: ") + title), total_(total) {}
  void Step(const std::string& object) {
    ++done_;
    Odometer1(Value(title_), Value(rep::C("Przeglądanie danych: ") + object), total_, done_, Value());
  }

 private:
  std::string title_;
  double total_;
  double done_ = 0;
};

std::string Rule(char c) { return std::string(kTxtWidth, c); }

// The widths 19 and 18 match the "type + blank" and "name + blank" pieces of the item lines. The
// path column takes the declared width of PATH in the class table, so the header lines up with the
// paths below it.
std::string ColumnHeader() {
  return rep::PadTo(rep::C("Typ grupy danych"), 19) + rep::PadTo("Nazwa grupy", 18) +
         rep::PadTo(rep::C("Ścieżka"), static_cast<size_t>(Table(ds::kClass).Width("PATH")));
}

// The item register's column header.
std::string ItemColumns() {
  // Each piece is 25 wide with one blank between the pieces, and the whole header is cut or padded
  // to 76.
  return rep::PadTo(rep::PadTo("Typ grupy danych", 25) + " " + rep::PadTo("Nazwa grupy", 25) + " " + rep::C("Ścieżka"),
                    76);
}

// --- The reports --------------------------------------------------------------------

// The lines of one item of a data set in the report of branches.
void ItemLines(const Table& item, const Table& cls) {
  // An item whose trimmed TYPE names no known set type gets one warning line and nothing more.
  const SetType* type = FindSetType(Trim(item.Text("TYPE")));
  if (!type) {
    TmpAddLine(rep::C("Nieznana grupa danych (przeprowadź weryfikację!)"));
    return;
  }
  std::string name = rep::PadTo(type->name, 18) + " ";
  // Seek searches by the active index, so order 1 is set before looking up the item's CLASS
  // number.
  cls.Order(1);
  if (!cls.Seek(ds::Key(item.Num("CLASS")))) {
    TmpAddLine(name + rep::C("BRAK PRZYPORZĄDKOWANIA!"));
    return;
  }
  TmpAddLine(name + rep::PadTo(cls.Text("NAME"), 17) + " " + cls.Text("PATH"));
  std::vector<std::string> missing;
  // FindFiles fills missing with the member files it cannot find under the class path. When it
  // answers false, each of those files is listed under the warning.
  if (!FindFiles(Trim(cls.Text("PATH")), type->members, &missing)) {
    TmpAddLine(rep::C("   UWAGA - grupa danych jest niekompletna, brakujące zbiory:"));
    for (const std::string& m : missing) TmpAddLine("   " + m);
  }
}

// This leaves ITEM on the first record of the set. The item loop in Report1 walks on from that
// record while SET still matches.
bool SetHasItems(const Table& item, double set) {
  item.Order(1);
  return item.Seek(ds::Key(set));
}

}  // namespace

bool Report1(bool all) {
  Table grp(ds::kGroup), head(ds::kHead), item(ds::kItem), cls(ds::kClass);
  // Even when a table cannot be opened, the answer is true. The TMP table then stays empty and
  // TmpReport prints nothing.
  if (!grp.IsOpen() || !head.IsOpen() || !item.IsOpen() || !cls.IsOpen()) return true;
  ds::KeepPosition keep_group(ds::kGroup), keep_head(ds::kHead), keep_item(ds::kItem), keep_class(ds::kClass);
  // Without all, the title and the single loop pass use the group record that is current on entry.
  // The break at the end of the loop stops after that one record.
  std::string title = all ? rep::C("Definicje oddziałów") : rep::C("Definicja oddziału: ") + Trim(grp.Text("SETGROUP"));
  SetTitle(title);
  // The total is every HEAD record, but only the heads of the listed branches step the progress
  // box.
  Progress progress(title, head.W().LastRec());
  if (all) {
    grp.Order(1);
    grp.Top();
  }
  for (; !grp.Eof(); grp.Skip()) {
    const std::string id = grp.Text("SETGROUP");
    head.Order(1);
    // The head is sought by the upper-cased branch id, and the loop below compares both sides
    // upper-cased, so case differences between the tables do not end the run.
    if (head.Seek(xb::Upper(id))) {
      TmpAddLine(rep::C("Oddział: ") + id + rep::C(" Główny katalog: ") + grp.Text("PATH"));
      TmpAddLine(Rule('='));
      for (; !head.Eof() && xb::Upper(head.Text("SETGROUP")) == xb::Upper(id); head.Skip()) {
        progress.Step(Trim(head.Text("NAME")));
        const double set = head.Num("SET");
        // A set with no items still counts a progress step but writes no lines.
        if (!SetHasItems(item, set)) continue;
        TmpAddLine("");
        TmpAddLine("Symbol: " + head.Text("SYMBOL") + " Zestaw danych: " + head.Text("NAME"));
        // INSYSTEMS is called only if it exists, and its answer is turned into text for the module
        // line.
        TmpAddLine(rep::C("Dla modułów: ") + TextOf(xb::CallIfThere("INSYSTEMS", {head.Get("SYSTEMS")})));
        TmpAddLine("");
        TmpAddLine(ColumnHeader());
        TmpAddLine(Rule('-'));
        // The item loop starts where SetHasItems left ITEM.
        for (; !item.Eof() && item.Num("SET") == set; item.Skip()) ItemLines(item, cls);
      }
      TmpAddLine("");
    }
    if (!all) break;
  }
  return true;
}

// Lists the classes that no item refers to.
bool Report2() {
  Table item(ds::kItem), cls(ds::kClass);
  if (!item.IsOpen() || !cls.IsOpen()) return true;
  const std::string title = "Nie przyporządkowane grupy danych";
  SetTitle(rep::C(title.c_str()));
  Progress progress(rep::C(title.c_str()), cls.W().LastRec());
  {
    ds::KeepPosition keep_item(ds::kItem), keep_class(ds::kClass);
    // Item order 2 is the one searched by class key. Class order 2 decides the sequence of the
    // listing.
    item.Order(2);
    cls.Order(2);
    bool first = true;
    std::string previous;
    for (cls.Top(); !cls.Eof(); cls.Skip()) {
      progress.Step(Trim(cls.Text("NAME")));
      // A class that any item refers to is skipped.
      if (item.Seek(ds::Key(cls.Num("CLASS")))) continue;
      // The header is written just before the first unassigned class. With none, the alert below
      // shows, the table stays empty and nothing is printed.
      if (first) {
        TmpAddLine(ColumnHeader());
        TmpAddLine(Rule('-'));
        first = false;
      }
      const SetType* type = FindSetType(Trim(cls.Text("TYPE")));
      if (!type) {
        TmpAddLine("Nieznana grupa danych!");
        // The previous type is cleared so the next known type prints its name again.
        previous.clear();
        continue;
      }
      // The type name is printed only when it differs from the line before. For example, three
      // classes of type X give "X" padded to 18 on the first line and 18 blanks on the next two.
      std::string name = type->name == previous ? std::string(18, ' ') : rep::PadTo(type->name, 18);
      previous = type->name;
      TmpAddLine(name + " " + rep::PadTo(cls.Text("NAME"), 17) + " " + cls.Text("PATH"));
    }
    if (first) MyAlert(rep::C("Brak nie przyporządkowanych grup danych"));
  }
  // Orders are set back to 1 after the block above has ended.
  cls.Order(1);
  item.Order(1);
  return true;
}

bool Report3() {
  const std::string title = rep::C("Zawartość grup danych");
  SetTitle(title);
  std::vector<const SetType*> types;
  for (const SetType& t : SetTypes())
    if (t.code != "06_KAS" && t.code != "ZR_FFK") types.push_back(&t);
  std::sort(types.begin(), types.end(), [](const SetType* a, const SetType* b) { return a->code < b->code; });
  Progress progress(title, static_cast<double>(types.size()));
  for (const SetType* t : types) {
    progress.Step(t->name);
    // The keep count covers the heading, the rule, the blank line after the set and one line per
    // member, capped at 255 so it fits in one character. For example, 4 members give the character
    // with code 7, which WlinTmp reads back as 7.
    size_t keep = std::min<size_t>(t->members.size() + 3, 255);
    TmpAddLine(std::string(" ") + static_cast<char>(keep) + "Grupa danych: " + t->name);
    TmpAddLine(Rule('-'));
    for (const SetTypeMember& m : t->members) {
      std::string name = m.file;
      // A member with a table number takes its file name from the table's descriptor; a member
      // without one uses its own file text.
      if (m.table > 0) {
        Value d = VexaFile(Value(m.table));
        const Value* dbf = d.IsArray() ? d.At(kDescDbf) : nullptr;
        name = dbf && dbf->IsText() ? dbf->AsText() : rep::C("Nieznany zbiór!");
      }
      TmpAddLine(rep::PadTo(name, 15) + " - " + (m.mode == 0 ? "Nie wymagany" : "Wymagany"));
    }
    TmpAddLine("");
  }
  return true;
}

// --- The temporary table --------------------------------------------------------------

std::string TmpOpen(const Value& structure) {
  // The name base is the current second rounded to a whole number, prefixed by "$".
  long second = static_cast<long>(xb::Now().seconds + 0.5);
  std::string dbf;
  for (int i = 0; i < kNameTries && dbf.empty(); ++i) {
    std::string base = "$" + std::to_string(second + i);
    // A table of this name left behind by an earlier run is not reused with
    // its old lines: it goes first; one another program holds stays, and the
    // next name is tried.
    bool free = true;
    // A name is used only if both its .DBF and its .DBT are absent or could be erased.
    for (const char* ext : {".DBF", ".DBT"})
      if (xb::FileExists(base + ext) && !xb::FErase(base + ext)) free = false;
    if (free) dbf = base + ".DBF";
  }
  if (dbf.empty()) return {};
  Value fields = structure.IsArray() && structure.Len() > 0 ? structure : DefaultStructure();
  // The descriptor puts the table in area 251 under alias TMP, with the chosen file and field
  // list. It is then opened with the flags "AEX".
  Value desc = VexaFile(Value(kTmpArea), Value("TMP"), Value(), Value(dbf), Value(), Value(), Value::NewArray(), fields);
  // If the open fails, the file name is erased and "" is answered.
  if (!DbfOpen(desc, "AEX")) {
    xb::FErase(dbf);
    return {};
  }
  return dbf;
}

// A line is dropped without notice when TMP is not open or the append fails. Only field 0 is
// written, so with a custom structure the text goes into the first field.
void TmpAddLine(const std::string& text) {
  xb::WorkArea* a = Tmp();
  if (!a || !a->Append()) return;
  a->PutField(0, Value(text));
}

void TmpReport(const std::function<Value()>& fill, const Value& structure, const Value& document) {
  // The whole screen is saved here and restored after fill, on failure and at the end.
  std::string screen = con::SaveScreen(0, 0, con::MaxRow(), con::MaxCol());
  // The work area selected on entry is selected again after TMP is closed.
  int selected = xb::WorkAreas::Get().Current();
  std::string file = TmpOpen(structure);
  if (file.empty()) {
    MyAlert(rep::C("Brak dostępu do zbioru tymczasowego!"));
    con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), screen);
    return;
  }
  {
    // The privates declared in this block exist only while fill and the printing run, and they end
    // before TMP is closed.
    xb::PrivateScope privates;
    for (const char* n : {"NZ", "ZB", "ZBS", "NT"}) xb::DeclarePrivate(n) = Value("TMP");
    // TMPHEAD holds three texts. Element 1 is the title that SetTitle writes; elements 1 and 2
    // head the printed page; element 3 is the column line used by WnagTmp and EnagTmp.
    xb::DeclarePrivate("TMPHEAD") = Value::FromItems({Value(""), Value(""), Value("")});
    xb::DeclarePrivate("T") = Value("D");
    // LW is the line counter that WlinTmp passes on and WlinItem advances.
    xb::DeclarePrivate("LW") = Value(0);
    xb::DeclarePrivate("LS") = Value(1);
    xb::DeclarePrivate("LP") = Value(0);
    xb::DeclarePrivate("TWYB") = Value(" ");
    Value go_on = fill();
    con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), screen);  // the progress box goes
    xb::WorkArea* tmp = Tmp();
    // Printing happens only if fill answered something non-empty and wrote at least one line.
    if (!IsEmptyValue(go_on) && tmp && tmp->LastRec() > 0) {
      xb::WorkAreas::Get().Select(kTmpArea);
      // With a document text, Wydrukuj is run from the top first, and CZY_ZB is then declared
      // empty.
      if (document.IsText()) {
        tmp->GoTop();
        Wydrukuj(Value(), document);
        xb::DeclarePrivate("CZY_ZB") = Value("");
      }
      // TMP is selected again and rewound, because the step before may have moved or changed the
      // selection.
      xb::WorkAreas::Get().Select(kTmpArea);
      if (xb::WorkArea* t = Tmp()) t->GoTop();
      Wydruk();
    }
  }
  xb::WorkAreas::Get().Close(kTmpArea);
  xb::FErase(file);
  // The memo file name replaces the four-character ".DBF" ending with ".DBT".
  std::string dbt = file.substr(0, file.size() - 4) + ".DBT";
  if (xb::FileExists(dbt)) xb::FErase(dbt);
  xb::WorkAreas::Get().Select(selected);
  con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), screen);
}

void SetDrvrRpt() {
  std::vector<std::string> items = {rep::C("Zestawy danych dla oddziału"), "Wszystkie zestawy danych",
                                    rep::C("Nieprzyporządkowane grupy danych"), rep::C("Zawartość grup danych")};
  // Remembers the last choice, so the menu reopens on it.
  int last = 1;
  while (true) {
    int choice = MyAlertList("Raporty", items, last);
    // A choice of zero or less closes the menu.
    if (choice <= 0) break;
    last = choice;
    switch (choice) {
      case 1: TmpReport([] { return Value(Report1(false)); }); break;
      case 2: TmpReport([] { return Value(Report1(true)); }); break;
      case 3: TmpReport([] { return Value(Report2()); }); break;
      case 4: TmpReport([] { return Value(Report3()); }); break;
      default: break;
    }
  }
}

namespace {

// --- Callbacks of the report TMP -------------------------------------------------------

std::string CurrentLine() {
  // CurrentLine reads field 0 of the selected area; TmpReport selects TMP before printing.
  xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
  if (!a || a->FieldCount() == 0) return {};
  Value v = a->GetField(0);
  return v.IsText() ? v.AsText() : std::string();
}

bool IsControlLine(const std::string& line) { return !line.empty() && line[0] == ' '; }

void Out(const std::string& text) { xb::CallFunction("WINDEVOUT", {Value(text)}); }

Value WnagTmp(Args&) {
  const std::string columns = HeadText(3);
  // The print width is at least 80, or wider when the column line is longer.
  NPocz(std::max(kTxtWidth, static_cast<int>(columns.size())), Value(HeadText(1)), Value(HeadText(2)));
  if (!columns.empty()) {
    NextReportLine();
    Out(columns);
  }
  return Value();
}

Value WlinTmp(Args&) {
  std::string line = CurrentLine();
  std::string text;
  if (IsControlLine(line)) {
    // The keep count is the code of the second character, read unsigned; a line holding a lone
    // blank gives 0.
    int keep = line.size() > 1 ? static_cast<unsigned char>(line[1]) : 0;
    // SprStrony gets the keep count together with the current value of LW.
    SprStrony(keep, ContextInt("LW"));
    // Trailing blanks are trimmed, and for a control line the text from the third character on is
    // printed.
    text = RTrim(line.size() > 2 ? line.substr(2) : std::string());
  } else {
    text = RTrim(line);
  }
  NextReportLine();
  Out(text);
  return Value();
}

// The preview's menu without "Szukaj" and "Grupa".
void HideSearchAndGroup() {
  // Elements 5 and 6 of WM_P are set to 0.
  if (Value* m = xb::FindVar("WM_P")) {
    if (Value* v = m->At(5)) *v = Value(0);
    if (Value* v = m->At(6)) *v = Value(0);
  }
}

Value EnagTmp(Args&) {
  Rama(Value(HeadText(1)), Value());
  // With no column line, the title is shown in its place.
  std::string columns = HeadText(3).empty() ? HeadText(1) : HeadText(3);
  SwitchOut(rep::MenuRow() + 2, 2, rep::PadTo(columns, 77), RoleColour("C_1", "W+/N"));
  HideSearchAndGroup();
  return Value();
}

// a[0] is the screen row; a value that is not a number gives row 0.
Value ElinTmp(Args& a) {
  std::string line = CurrentLine();
  if (IsControlLine(line)) line = line.size() > 2 ? line.substr(2) : std::string();
  SwitchOut(a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0, 2, rep::PadTo(line, 77),
            con::ColourString(con::Colours()));
  return Value();
}

// --- Callbacks of the report ITEM ----------------------------------------------------------

// The items of the current data set, from the first.
void ItemsOfCurrentSet() {
  // The filter limits ITEM to the items of the current HEAD record. If the block does not compile,
  // no filter is set, but ITEM is still rewound.
  static const std::string kFilter = "ITEM->set==HEAD->set";
  if (xb::WorkArea* a = ds::AreaOf(ds::kItem)) {
    if (xb::BlockRef b = xb::CompileBlock(kFilter)) a->SetFilter(Value(b), kFilter);
    a->GoTop();
  }
}

Value WnagItem(Args& a) {
  // A nil first argument marks the start of the print. On a page break, ITEM stays where it is.
  if (a[0].IsNil()) ItemsOfCurrentSet();  // at the start; a page break goes on where it is
  NPocz(kItemWidth, Value("Zestaw danych: " + Trim(Table(ds::kHead).Text("NAME"))), Value(""));
  NextReportLine(3);
  Out(ItemColumns());
  NextReportLine();
  Out(std::string(kItemWidth, '-'));
  return Value();
}

// DS_ITEM receives the row, "S", false, a reference to the report cargo and, only when width is
// positive, the width; its answer is passed back.
Value ItemRow(int row, int width) {
  xb::ArgList args{Value(row), Value("S"), Value(false)};
  args.AddRef(&ReportCargo());
  if (width > 0) args.Add(Value(width));
  xb::Args view = args.View();
  return xb::CallFunction("DS_ITEM", view);
}

Value WlinItem(Args&) {
  // LW is advanced and stored before the row is built, so a counter starting at 0 prints row 1
  // first.
  int lw = ContextInt("LW") + 1;
  SetContextInt("LW", lw);
  return ItemRow(lw, kItemWidth);
}

Value EnagItem(Args&) {
  ItemsOfCurrentSet();
  Rama(Value(rep::C("Przeglądanie zestawu danych: ") + Trim(Table(ds::kHead).Text("NAME"))), Value());
  SwitchOut(rep::MenuRow() + 2, 3, rep::PadTo(ItemColumns(), 76), RoleColour("C_1", "W+/N"));
  HideSearchAndGroup();
  return Value();
}

// The preview passes width 0, so DS_ITEM gets no width argument.
Value ElinItem(Args& a) { return ItemRow(a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0, 0); }

Value Nothing(Args&) { return Value(); }

Value TmpReportFn(Args& a) {
  Value fill = a[0];
  // A first argument that is not a block makes fill answer nil. TMP is still created and erased,
  // but nothing is printed.
  TmpReport([fill] { return fill.IsBlock() ? xb::EvalBlock(fill) : Value(); }, a[1], a[2]);
  return Value();
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"SETDRVRRPT",
         [](Args&) {
           SetDrvrRpt();
           return Value();
         }},
        {"TMPREPORT", TmpReportFn},
        {"TMPOPEN",
         [](Args& a) {
           std::string f = TmpOpen(a[0]);
           return f.empty() ? Value() : Value(f);
         }},
        {"TMPADDLINE",
         [](Args& a) {
           TmpAddLine(TextOf(a[0]));
           return Value();
         }},
        {"REPORT1", [](Args& a) { return Value(Report1(a[0].AsLogical())); }},
        {"REPORT2", [](Args&) { return Value(Report2()); }},
        {"REPORT3", [](Args&) { return Value(Report3()); }},
        {"WGLOTMP", Nothing},
        {"WNAGTMP", WnagTmp},
        {"WLINTMP", WlinTmp},
        {"ENAGTMP", EnagTmp},
        {"ELINTMP", ElinTmp},
        {"WGLOITEM", Nothing},
        {"WNAGITEM", WnagItem},
        {"WLINITEM", WlinItem},
        {"ENAGITEM", EnagItem},
        {"ELINITEM", ElinItem},
        // The registers of branches, sets, groups and department registers print nothing of their own.
        {"WGLOGROUP", Nothing}, {"WNAGGROUP", Nothing}, {"WLINGROUP", Nothing}, {"ENAGGROUP", Nothing},
        {"ELINGROUP", Nothing}, {"WGLOHEAD", Nothing},  {"WNAGHEAD", Nothing},  {"WLINHEAD", Nothing},
        {"ENAGHEAD", Nothing},  {"ELINHEAD", Nothing},  {"WGLOCLASS", Nothing}, {"WNAGCLASS", Nothing},
        {"WLINCLASS", Nothing}, {"ENAGCLASS", Nothing}, {"ELINCLASS", Nothing}, {"WGLODEPTS", Nothing},
        {"WNAGDEPTS", Nothing}, {"WLINDEPTS", Nothing}, {"ENAGDEPTS", Nothing}, {"ELINDEPTS", Nothing},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
