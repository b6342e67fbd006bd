// The screen preview of a record-loop report.
#include "reports/preview.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "reports/report_context.h"
#include "reports/report_util.h"
#include "ui/menus.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/index_key.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// Column of the up and down markers, just right of columns 1 to 78 that Strona clears.
constexpr int kMarkerCol = 79;

// The current work area; it can be null, so every caller checks it.
xb::WorkArea* Area() { return xb::WorkAreas::Get().CurrentArea(); }

// Ailr and Aill are kept at 1 or more, so the record loop always advances; Apocz and Dl are used
// as read.
int Ailr() { return std::max(1, rep::VarInt("AILR", 18)); }
int Aill() { return std::max(1, rep::VarInt("AILL", 1)); }
int Apocz() { return rep::VarInt("APOCZ", 5); }
int Dl() { return rep::VarInt("DL", 22); }

// The first record shown: LW records back from the pointer. The pointer
// comes back to where it was when this ends.
class FromFirstShown {
 public:
  // Remembers the record and steps back LW records, the count Strona last showed, to reach the
  // screen's first record; with LW at 0 or below it stays put.
  explicit FromFirstShown(xb::WorkArea* a) : a_(a), recno_(a->RecNo()) {
    int shown = rep::VarInt("LW", 0);
    if (shown > 0) a_->Skip(-shown);
  }
  void Stay() { stay_ = true; }
  // Puts the pointer back unless Stay was called; callers call Stay to keep the first shown record
  // as the new position.
  ~FromFirstShown() {
    if (!stay_) a_->GoTo(recno_);
  }

 private:
  xb::WorkArea* a_;
  uint32_t recno_;
  bool stay_ = false;
};

void Message(const char* utf8) { Uwaga(Value(rep::C(utf8))); }

// A text as an xBase literal for a filter's text.
std::string Literal(const std::string& s) {
  // Uses the first delimiter the text doesn't contain, e.g. ab"c becomes 'ab"c'; when all three
  // occur, each byte becomes CHR(n) joined by +, e.g. CHR(65)+CHR(66).
  if (s.find('"') == std::string::npos) return "\"" + s + "\"";
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  if (s.find(']') == std::string::npos) return "[" + s + "]";
  std::string out;
  for (unsigned char c : s) out += (out.empty() ? "" : "+") + std::string("CHR(") + std::to_string(c) + ")";
  return out;
}

// One input field in a dialog with the text; false after Esc.
bool AskValue(const std::string& text, Value* var, const char* help) {
  // The field is bound to var through a variable block, so the typed value lands in var; any
  // MYALERT result but the number 1 counts as Esc.
  Value field = xb::CallFunction("ALERTGET", {rep::VarBlock(var), Value("xWartosc"), Value("@!"), Value(), Value(),
                                              Value(), Value(), Value(help), Value(), Value(0), Value(0)});
  Value r = xb::CallFunction("MYALERT", {Value(text), Value::FromItems({field})});
  return r.IsNumber() && r.AsNumber() == 1;
}

// An empty value of a field's type and length, for its input field.
Value BlankOf(const xb::FieldInfo& f) {
  // A numeric field keeps its length and decimals; a text (or any other type) gets at least one
  // space, so a zero-length field still has room to type.
  switch (f.type) {
    case 'N': return Value(0.0, f.len, f.dec);
    case 'D': return Value::Date(0);
    case 'L': return Value(false);
    default: return Value(std::string(static_cast<size_t>(std::max(f.len, 1)), ' '));
  }
}

// The field a key search looks in: the first field named by the current
// index key (without FIELD-> prefixes, up to its first "+"), else the
// table's first field; -1 when that is no field of the table.
int SearchField(xb::WorkArea* a) {
  // "_FIELD->" is stripped before "FIELD->", otherwise "_FIELD->KOD" would leave "_KOD". Example:
  // "FIELD->KOD+NAZWA" becomes "KOD".
  if (a->FieldCount() == 0) return -1;
  xb::Order* o = a->Controlling();
  if (!o || Trim(o->KeyText()).empty()) return 0;
  std::string key = Upper(o->KeyText());
  for (const char* prefix : {"_FIELD->", "FIELD->"}) {
    size_t at;
    while ((at = key.find(prefix)) != std::string::npos) key.erase(at, std::string_view(prefix).size());
  }
  size_t plus = key.find('+');
  if (plus != std::string::npos) key.resize(plus);
  return a->FieldIndex(Trim(key));
}

// With SZUKEKR defined the WYDSZUK hook searches and only the last key decides Esc; otherwise the
// value is asked for the search field. With no usable field nothing happens but the comment line
// is cleared.
void Search() {
  xb::WorkArea* a = Area();
  if (!a) return;
  uint32_t kept = a->RecNo();
  bool escaped = true;
  if (rep::VarExists("SZUKEKR")) {
    CallHook("WYDSZUK");
    escaped = con::LastKey() == con::K_ESC;
  } else if (int i = SearchField(a); i >= 0) {
    const xb::FieldInfo& f = a->Field(i);
    Value v = BlankOf(f);
    if (AskValue(rep::C("Podaj wartość klucza ") + f.name, &v, "_WYDRSZUK")) {
      escaped = false;
      // Text is trimmed because the input field was padded with spaces to the field's length.
      a->Seek(v.IsText() ? Value(Trim(v.AsText())) : v, false);
    }
  }
  if (!escaped) {
    xb::WorkArea* now = Area();
    // The area is read again because the hook may have changed it; a failed search returns to the
    // kept record and leaves the screen as it was.
    if (!now || now->Eof()) {
      Koment(Value("Brak rekordu"));
      Blad();
      if (now) now->GoTo(kept);
    } else {
      Strona();
    }
  }
  Cmt(Value(""));
}

// The group filter: records whose first field begins with the value (a
// text) or equals it (any other type), compared as data.
void SetGroupFilter(xb::WorkArea* a, const Value& v) {
  // Field 0 must exist; Group checks FieldCount before calling this.
  const xb::FieldInfo& f = a->Field(0);
  std::string text;
  Value block;
  // A blank text clears the filter. Example: "AB  " gives the filter text NAZWA="AB" and a block
  // matching any value starting with "AB", e.g. "ABC".
  if (v.IsText()) {
    std::string prefix = Trim(v.AsText());
    if (prefix.empty()) {
      a->ClearFilter();
      return;
    }
    text = f.name + "=" + Literal(prefix);
    block = Value(xb::MakeNativeBlock([a, prefix](Args&) {
      const Value field = a->GetField(0);
      return Value(field.IsText() && field.AsText().compare(0, prefix.size(), prefix) == 0);
    }));
  } else {
    // An empty value clears the filter; .T. gives just the field name, .F. gives name==.F., a date
    // is compared through DTOS.
    if (IsEmptyValue(v)) {
      a->ClearFilter();
      return;
    }
    if (v.IsDate()) text = "DTOS(" + f.name + ")==\"" + xb::DateKey(v.AsDate()) + "\"";
    else if (v.IsLogical()) text = f.name + (v.AsLogical() ? "" : "==.F.");
    else text = f.name + "==" + Trim(xb::NumberText(v.AsNumber(), std::max(f.len, 1), f.dec));
    // The block holds the area pointer and the value and compares the field exactly.
    block = Value(xb::MakeNativeBlock([a, v](Args&) { return Value(a->GetField(0).ExactlyEquals(v)); }));
  }
  // The text goes along with the block so Przegladaj can compare and restore it afterwards.
  a->SetFilter(block, text);
}

// With GR defined the STARTGR hook does the whole job; otherwise the first field's value is asked,
// and STARTGR still runs after Esc. Only without Esc does the screen restart from the top.
void Group() {
  xb::WorkArea* a = Area();
  if (!a) return;
  bool escaped = false;
  if (rep::VarExists("GR")) {
    CallHook("STARTGR");
    escaped = con::LastKey() == con::K_ESC;
  } else {
    if (a->FieldCount() == 0) return;
    const xb::FieldInfo& f = a->Field(0);
    Value v = BlankOf(f);
    escaped = !AskValue(rep::C("Podaj zakres pola ") + f.name, &v, "_WYDRZAKR");
    if (!escaped) SetGroupFilter(a, v);
    CallHook("STARTGR");
  }
  if (!escaped) {
    if (xb::WorkArea* now = Area()) now->GoTop();
    Strona();
  }
}

// The six paging keys while the bar menu waits.
class PagingKeys {
 public:
  // SetKey hands back each key's previous block, which is saved; the destructor puts them all
  // back, so the bindings last only while the object lives.
  PagingKeys() {
    Bind(con::K_PGDN, PrzePgDn);
    Bind(con::K_PGUP, PrzePgUp);
    Bind(con::K_DOWN, PrzeDol);
    Bind(con::K_UP, PrzeGora);
    Bind(con::K_HOME, PrzePocz);
    Bind(con::K_END, PrzeKon);
  }
  ~PagingKeys() {
    for (auto& [key, block] : saved_) con::SetKey(key, block);
  }

 private:
  void Bind(int key, void (*fn)()) {
    saved_.emplace_back(key, con::SetKey(key, Value(xb::MakeNativeBlock([fn](Args&) {
                                      fn();
                                      return Value();
                                    }))));
  }
  std::vector<std::pair<int, Value>> saved_;
};

}  // namespace

// Shows up to AILR records, one ELIN call each, rows stepping by AILL; e.g. APOCZ 5, AILL 2, AILR
// 9 give rows 5, 7 … 21. The pointer ends one past the last shown record and LW holds the count.
void Strona() {
  xb::WorkArea* a = Area();
  int top = Apocz(), bottom = Dl(), per = Ailr(), rows = Aill();
  con::Scroll(top, 1, bottom, 78);
  int shown = 0;
  if (a) {
    for (int row = top; shown < per && !a->Eof(); row += rows) {
      ReportCallback("ELIN", {Value(row)});
      ++shown;
      // ELIN may change the current area, so it is read again before skipping.
      a = Area();
      if (!a) break;
      a->Skip(1);
    }
  }
  SetContextInt("LW", shown);
  SprGr();
  SprDl();
}

// A record before the first shown one (not Bof) gives the « marker; the guard then puts the
// pointer back.
void SprGr() {
  bool above = false;
  if (xb::WorkArea* a = Area()) {
    FromFirstShown first(a);
    if (!a->Eof()) {
      a->Skip(-1);
      above = !a->Bof();
    }
  }
  if (above) con::WriteAt(Apocz(), kMarkerCol, rep::C("«"), RoleAttr("C_I", "n/w"));
  else con::WriteAt(Apocz(), kMarkerCol, rep::C("│"), con::StandardAttr());
}

// Strona leaves the pointer past the last shown record, so not Eof means more records below.
void SprDl() {
  xb::WorkArea* a = Area();
  bool below = a && !a->Eof();
  if (below) con::WriteAt(Dl(), kMarkerCol, rep::C("»"), RoleAttr("C_I", "n/w"));
  else con::WriteAt(Dl(), kMarkerCol, rep::C("│"), con::StandardAttr());
}

void PrzePgDn() {
  xb::WorkArea* a = Area();
  if (!a) return;
  // Eof here means the screen already reached the end of the data.
  if (a->Eof()) {
    Message("Koniec zbioru.");
    return;
  }
  a->Skip(-1);  // the last record of the screen opens the next one
  Strona();
}

// When the first shown record has no predecessor the guard restores the pointer. Otherwise the
// screen rebuilds back from it; e.g. AILR 18 with first record 40 (in order) shows 23 to 40.
void PrzePgUp() {
  xb::WorkArea* a = Area();
  if (!a) return;
  uint32_t first;
  {
    FromFirstShown from(a);
    first = a->RecNo();
    if (!a->Eof()) a->Skip(-1);
    // A screen with no records leaves Eof set and counts as the beginning.
    if (a->Eof() || a->Bof()) {
      Message("Początek zbioru.");
      return;
    }
    from.Stay();
  }
  a->GoTo(first);  // the first record of this screen ends the previous one
  a->Skip(-(Ailr() - 1));
  Strona();
}

void PrzePocz() {
  if (xb::WorkArea* a = Area()) a->GoTop();
  Strona();
}

void PrzeKon() {
  if (xb::WorkArea* a = Area()) {
    a->GoBottom();
    // Steps back so the last record fills the screen's bottom line.
    a->Skip(-(Ailr() - 1));
  }
  Strona();
}

// Scrolls one record up: Stay keeps the position one before the first shown record, and Strona
// starts there.
void PrzeGora() {
  xb::WorkArea* a = Area();
  if (!a) return;
  bool at_top;
  {
    FromFirstShown from(a);
    if (!a->Eof()) a->Skip(-1);
    at_top = a->Eof() || a->Bof();
    if (!at_top) from.Stay();
  }
  if (at_top) {
    SprGr();
    Message("Początek zbioru.");
    return;
  }
  Strona();
}

void PrzeDol() {
  xb::WorkArea* a = Area();
  if (!a) return;
  // Eof means nothing is below the screen, so it doesn't move.
  if (a->Eof()) {
    SprDl();
    Message("Koniec zbioru.");
    return;
  }
  {
    // The guard's scope only moves the pointer to the first shown record; Stay keeps it there,
    // then one record forward scrolls a line down.
    FromFirstShown from(a);
    from.Stay();
  }
  a->Skip(1);
  Strona();
}

void Przegladaj() {
  xb::PrivateScope privates;
  std::vector<Value> items;
  for (const char* t : {"Następny_ekr", "Poprzedni_ekr", "1-szy", "Ostatni", "Szukaj", "Grupa", "Zakończ_przeglądanie"})
    items.emplace_back(rep::C(t));
  // Privates read by HAChoice, the hooks and the paging functions: the menu items, its layout, the
  // chosen item, LW and F2.
  xb::DeclarePrivate("WM_P") = Value::FromItems(std::move(items));
  xb::DeclarePrivate("WW_ODST") = Value(1);
  xb::DeclarePrivate("WW_POCZ") = Value(0);
  xb::DeclarePrivate("WW_WYB") = Value(1);
  xb::DeclarePrivate("LW") = Value(0);
  xb::DeclarePrivate("F2") = Value(" ");
  for (const char* n : {"KLUCZ0", "HHHH", "RRRR", "GGGG", "G_FIL"}) xb::DeclarePrivate(n);
  xb::DeclarePrivate("WSK_KON") = Value(true);

  // The filter's block and text are kept so they can be put back if browsing changes them.
  CargoKeeper cargo;
  xb::WorkArea* area = Area();
  Value kept_filter = area ? area->FilterBlock() : Value();
  std::string kept_filter_text = area ? area->FilterText() : std::string();
  con::Scroll(4, 1, 22, 78);
  ReportCallback("ENAG", {});
  SetContextInt("LW", 1);
  if (Area() && Area()->Eof()) Strona();  // nothing to show
  else PrzePgDn();
  // EXACT is off for the whole browse and restored once the menu loop ends.
  Value exact = xb::GetSetting(xb::_SET_EXACT);
  xb::SetSetting(xb::_SET_EXACT, Value(false));

  while (true) {
    int choice;
    {
      // ZER_DEF_KLAW runs before the paging keys are bound and CZYT_DEF_KLAW after they are
      // restored.
      xb::CallFunction("ZER_DEF_KLAW", {});
      PagingKeys keys;
      while (true) {
        int row = rep::MenuRow();
        con::Scroll(row, 0, row, con::MaxCol());
        choice = HAChoice(row, rep::VarInt("WW_POCZ", 0), std::max(1, rep::VarInt("WW_ODST", 1)),
                          rep::VarValue("WM_P"), rep::VarValue("WW_WYB"));
        // A handler setting WSK_KON to .F. gets the menu shown again without acting on the choice;
        // the flag is reset first.
        Value* go_on = xb::FindVar("WSK_KON");
        if (go_on && go_on->IsLogical() && !go_on->AsLogical()) {
          *go_on = Value(true);
          continue;
        }
        break;
      }
    }
    xb::CallFunction("CZYT_DEF_KLAW", {});
    // The choice becomes the menu's highlighted item next time; 0 (Esc) and 7 end, and F2 gets the
    // choice's letter.
    if (choice > 0) xb::AssignVar("WW_WYB", Value(choice));
    if (choice == 0 || choice == 7) break;
    static const char* const kLetters[] = {"N", "P", "1", "O", "S", "G"};
    xb::AssignVar("F2", Value(kLetters[choice - 1]));
    switch (choice) {
      case 1: PrzePgDn(); break;
      case 2: PrzePgUp(); break;
      case 3: PrzePocz(); break;
      case 4: PrzeKon(); break;
      case 5: Search(); break;
      case 6: Group(); break;
      default: break;
    }
  }

  xb::SetSetting(xb::_SET_EXACT, exact);
  // Restores only in the same area, only if a filter text was kept and now differs; an area with
  // no filter before keeps a group filter. A kept value that is no block is compiled again from
  // its text.
  if (xb::WorkArea* a = Area(); a && a == area && !kept_filter_text.empty() && a->FilterText() != kept_filter_text) {
    if (kept_filter.IsBlock()) {
      a->SetFilter(kept_filter, kept_filter_text);
    } else if (xb::BlockRef b = xb::CompileBlock(kept_filter_text)) {
      a->SetFilter(Value(b), kept_filter_text);
    }
  }
}

// Lays out one line per record, 18 records, rows 5 to 22. A cancel by STARTWYDR skips ENDWYDR; a
// CZYM_PRZEG routine, when given, replaces Przegladaj.
void Ekran0() {
  xb::PrivateScope privates;
  DeclareReportContext("E");
  xb::DeclarePrivate("AILL") = Value(1);
  xb::DeclarePrivate("AILR") = Value(18);
  xb::DeclarePrivate("APOCZ") = Value(5);
  xb::DeclarePrivate("DL") = Value(22);
  if (xb::WorkArea* a = Area()) a->GoTop();
  CallHook("STARTWYDR");
  if (CancelledByStartHook()) return;
  if (!CallNamedOrBlock(rep::VarValue("CZYM_PRZEG"))) Przegladaj();
  CallHook("ENDWYDR");
}

namespace {

// Lets the void functions be registered as functions that return NIL.
Value Run(void (*fn)()) {
  fn();
  return Value();
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"EKRAN0", [](Args&) { return Run(Ekran0); }},
        {"PRZEGLADAJ", [](Args&) { return Run(Przegladaj); }},
        {"STRONA", [](Args&) { return Run(Strona); }},
        {"PRZEPGDN", [](Args&) { return Run(PrzePgDn); }},
        {"PRZEPGUP", [](Args&) { return Run(PrzePgUp); }},
        {"PRZEPOCZ", [](Args&) { return Run(PrzePocz); }},
        {"PRZEKON", [](Args&) { return Run(PrzeKon); }},
        {"PRZEGORA", [](Args&) { return Run(PrzeGora); }},
        {"PRZEDOL", [](Args&) { return Run(PrzeDol); }},
        {"SPR_GR", [](Args&) { return Run(SprGr); }},
        {"SPR_DL", [](Args&) { return Run(SprDl); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
