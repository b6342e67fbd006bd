// The change register: which user appended, changed or deleted which
// record of the catalogue's tables and, for a change, every field with its
// value before and after, in the table REJZMIA.dbf of the installation root.
// The register engines and the document functions hand every append,
// update and deletion here; nothing is recorded until ZMIAINI has switched
// the register on (this program never does).
//
// Three lists name the tables monitored for appends, updates and deletions
// (listaZbD.txt, listaZbA.txt, listaZbK.txt); an empty or missing list
// monitors every table. A name is monitored when it is one of the list's
// words.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/input.h"
#include "registers/change_register.h"
#include "registers/popup_browse.h"
#include "tables/areas.h"
#include "tables/dbfopen.h"
#include "tables/locking.h"
#include "tables/temp_name.h"
#include "ui/text_util.h"
#include "util/arrayfile.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

constexpr const char* kDir = "\\zq\\instal\\";
constexpr const char* kTable = "\\zq\\instal\\REJZMIA.dbf";
constexpr int kFirstAdHocArea = 251;

// Mode letters and their lists: appends, updates, deletions.
constexpr std::array<char, 3> kModes = {'D', 'A', 'K'};
constexpr std::array<const char*, 3> kListFiles = {"\\ZQ\\INSTAL\\listaZbD.txt", "\\ZQ\\INSTAL\\listaZbA.txt",
                                                   "\\ZQ\\INSTAL\\listaZbK.txt"};

struct State {
  bool active = false;
  std::array<std::string, 3> text;                 // the lists as read
  std::array<std::vector<std::string>, 3> names;   // their words
};
State& St() {
  static State s;
  return s;
}

int ModeIndex(const std::string& mode) {
  for (size_t i = 0; i < kModes.size(); ++i)
    if (mode.size() == 1 && xb::UpperByte(static_cast<unsigned char>(mode[0])) == kModes[i]) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
      if (!w.empty()) words.push_back(xb::Lower(w));
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(xb::Lower(w));
  return words;
}

// A list file: its first 1000 bytes, the line end taken off, trimmed.
void ReadList(int i) {
  std::string data;
  if (!util::ReadFileContents(kListFiles[i], &data)) data.clear();
  if (data.size() > 1000) data.resize(1000);
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
  St().text[i] = Trim(data);
  St().names[i] = Words(St().text[i]);
}

bool Wybrany(const std::string& name, const std::string& mode) {
  int i = ModeIndex(mode);
  if (i < 0) return false;
  const auto& names = St().names[i];
  if (names.empty()) return true;
  const std::string n = xb::Lower(Trim(name));
  return std::find(names.begin(), names.end(), n) != names.end();
}

// The table name of the current area: its DBF name without the extension
// (or the last four characters), lower case.
std::string TableName() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  xb::WorkArea* area = wa.CurrentArea();
  if (!area) return {};
  Value dbf = xb::CallIfThere("VEXADBF", {Value(wa.Current())});
  std::string name = dbf.IsText() && !Trim(dbf.AsText()).empty() ? Trim(dbf.AsText()) : area->Path();
  size_t sep = name.find_last_of("\\/:");
  if (sep != std::string::npos) name = name.substr(sep + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return xb::Lower(name);
}

bool Recordable() {
  return St().active && xb::WorkAreas::Get().Current() <= 250 && xb::WorkAreas::Get().CurrentArea();
}

std::string Fit(std::string s, size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

}  // namespace

// KONW: the text a value is stored as.
std::string Konw(const Value& v) {
  switch (v.TypeLetter()) {
    case 'C':
    case 'M': return v.AsText();
    case 'N': return xb::StrNumber(v.AsNumber(), 15, 4);
    case 'D': return xb::DateToText(v.AsDate());
    case 'L': return v.AsLogical() ? "T" : "N";
    default: return {};
  }
}

namespace {

// DAJSELROB: the first work area from 251 that holds no table.
int DajSelRob() {
  for (int n = kFirstAdHocArea; n <= xb::WorkAreas::kMaxAreas; ++n)
    if (!xb::WorkAreas::Get().Area(n)) return n;
  return 0;
}

Value Field(const char* name, char type, int width, Value init = Value()) {
  std::vector<Value> f = {Value(name), Value(std::string(1, type)), Value(width), Value(0)};
  if (!init.IsNil()) f.push_back(init);
  return Value::FromItems(std::move(f));
}

// The register table's descriptor for an area. A table of the older layout
// had the user's number in the numeric field UZYTK: the upgrade fills
// UZYTKC from it.
Value Descriptor(int area) {
  Value from_number(xb::MakeNativeBlock([](Args&) {
    xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
    int i = a ? a->FieldIndex("UZYTK") : -1;
    if (i < 0) return Value();
    Value n = a->GetField(i);
    return n.IsNumber() ? Value(xb::StrNumber(n.AsNumber(), 2, 0)) : Value();
  }));
  Value fields = Value::FromItems({Field("NAZWAZB", 'C', 8), Field("SYMBOL", 'C', 20), Field("MAG", 'C', 3),
                                   Field("POZYCJA", 'C', 4), Field("DATA_ZM", 'D', 8), Field("GODZ_ZM", 'C', 8),
                                   Field("UZYTKC", 'C', 2, from_number), Field("POLE", 'C', 20),
                                   Field("INFO", 'C', 40), Field("PRZED", 'C', 40), Field("PO", 'C', 40)});
  return Value::FromItems({Value(area), Value("RZ"), Value(""), Value(""), Value(kTable), Value(), Value(),
                           Value::NewArray(), fields});
}

// Opens the register table in an area, silently, creating it or bringing it
// up to date. Its structure is compared on every open, not once per run: the
// table is closed between writes, and another program may put it back in an
// older layout meanwhile (the comparison costs nothing beside the open).
bool OpenRegisterIn(int area) {
  ForgetChecked(area);
  return xb::CallFunction("DBFOPEN", {Descriptor(area), Value("EP")}).AsLogical();
}

// Opens the register table shared in a free area from 251, silently;
// answers the area (0 when it did not open). The caller's area stays selected.
int OpenRegister() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int area = DajSelRob();
  if (area == 0) return 0;
  const int previous = wa.Current();
  bool ok = OpenRegisterIn(area);
  wa.Select(previous);
  return ok && wa.Area(area) ? area : 0;
}

void PutText(xb::WorkArea& a, const char* field, const std::string& text) {
  int i = a.FieldIndex(field);
  if (i >= 0) a.PutField(i, Value(Fit(text, static_cast<size_t>(a.Field(i).len))));
}

// ZAPRZ: one row per change.
void Zaprz(const Value& changes, const std::string& name, const std::string& symbol, const std::string& mag,
           const std::string& pos, const std::string& info) {
  if (!changes.IsArray() || changes.Len() == 0) return;
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int previous = wa.Current();
  const int area = OpenRegister();
  if (area == 0) return;
  wa.Select(area);
  const std::string user = TextOf(xb::CallIfThere("USER_STR"));
  for (size_t i = 1; i <= changes.Len(); ++i) {
    const Value& c = *changes.At(i);
    if (!c.IsArray()) continue;
    if (!AddRec(false, false)) continue;
    xb::WorkArea& a = *wa.Area(area);
    auto el = [&](size_t k) { return c.At(k) ? *c.At(k) : Value(); };
    PutText(a, "NAZWAZB", name);
    PutText(a, "SYMBOL", symbol);
    PutText(a, "MAG", mag);
    PutText(a, "POZYCJA", pos);
    if (int d = a.FieldIndex("DATA_ZM"); d >= 0) a.PutField(d, Value::Date(xb::Now().day));
    PutText(a, "GODZ_ZM", TextOf(xb::CallFunction("TIME")));
    PutText(a, "UZYTKC", user);
    PutText(a, "POLE", Konw(el(1)));
    PutText(a, "INFO", info);
    PutText(a, "PRZED", Konw(el(2)));
    PutText(a, "PO", Konw(el(3)));
    a.Commit();
    a.Unlock();
  }
  wa.Close(area);
  wa.Select(previous);
}

// --- The identification of a record (WSTAWRZ) ------------------------------

struct Identity {
  std::string symbol, mag, pos, info5, info6;
};

std::string FieldText(const char* name) {
  xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
  int i = a ? a->FieldIndex(name) : -1;
  if (i < 0) return {};
  Value v = a->GetField(i);
  switch (v.TypeLetter()) {
    case 'N': return xb::StrNumber(v);
    case 'D': return xb::DateToDtos(v.AsDate());
    case 'L': return v.AsLogical() ? "T" : "F";
    default: return v.AsText();
  }
}
std::string Num(const char* name, int width) {
  xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
  int i = a ? a->FieldIndex(name) : -1;
  return i < 0 ? std::string() : xb::StrNumber(a->GetField(i).AsNumber(), width, 0);
}

bool OneOf(const std::string& word, std::initializer_list<const char*> list) {
  for (const char* w : list)
    if (word == w) return true;
  return false;
}

Identity Wstawrz(const std::string& name) {
  Identity id;
  xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
  const std::string alias = a ? xb::Upper(a->Alias()) : std::string();
  const auto F = FieldText;
  if (OneOf(alias, {"KC", "HP"})) {
    id.symbol = F("SWW");
  } else if (OneOf(alias, {"KM", "KMR"})) {
    id.symbol = F("SWW");
    id.mag = F("MAGAZYN");
  } else if (alias == "SUBI") {
    id.symbol = F("SWW") + " " + F("SUBSTYTUT");
  } else if (OneOf(alias, {"OB", "DO", "OBP", "DOP"})) {
    id.symbol = F("RODZDOK") + F("PRZYROZ") + " " + F("NRDOK");
    id.mag = F("MAGAZYN");
    if (OneOf(alias, {"OBP", "DOP"})) id.pos = F("POZYCJA");
  } else if (OneOf(alias, {"KL", "RO", "HI"})) {
    id.symbol = F("KLIENT");
  } else if (alias == "KLOS") {
    id.symbol = F("KLIENT") + " " + F("NAZWISKO");
  } else if (OneOf(alias, {"ZP", "ZPP"})) {
    id.symbol = F("NRZP");
  } else if (OneOf(name, {"faktury", "fakturyp"})) {
    id.symbol = F("FAKTURA");
    if (alias == "FP") id.pos = F("POZYCJA"), id.info5 = F("INDEKS");
  } else if (OneOf(name, {"dostawy", "dostawyp"})) {
    id.symbol = F("DOSTAWA");
    if (alias == "FP") id.pos = F("POZYCJA"), id.info5 = F("SWW");
  } else if (OneOf(name, {"umowy", "umowyp", "zamow", "zamowp"})) {
    id.symbol = F("UMOWA");
    if (alias == "UMOWYP") id.pos = F("POZYCJA"), id.info5 = F("INDEKS");
  } else if (OneOf(alias, {"PRACOW", "RODZINA", "POPS", "POPI", "POPZ", "KZP", "ABSENC", "URLOP", "PLASUM"})) {
    id.symbol = F("NREWID");
  } else if (alias == "PLKARTAP") {
    id.symbol = F("NRRAP") + " " + F("NREWID");
    id.info6 = F("DATAW") + " " + F("NRNAP") + " " + F("NRKAWY");
  } else if (name.rfind("kasy", 0) == 0 && alias == "KA") {
    id.symbol = F("KASA");
  } else if (OneOf(name, {"rapp", "rapn", "rapm"}) && OneOf(alias, {"PRORAPS", "PRORAP", "PRORAPM"})) {
    id.symbol = F("NRRAP");
    if (name == "rapp") id.info5 = F("NRMAG") + " " + F("SYMBOL");
    if (name == "rapm") id.info5 = F("NRMAG") + " " + F("NRDOK");
  } else if (OneOf(name, {"techn", "technp", "techncz"})) {
    id.symbol = F("NRTECH") + " " + F("SWW");
    if (name == "technp") id.mag = F("MAGW"), id.pos = Num("POZYCJA", 4), id.info5 = F("SWWE");
    if (name == "techncz") id.info5 = F("SYMBOLCZ");
  } else if (alias == "DOBR") {
    id.symbol = F("IDENT") + F("DOKUMENT");
    id.mag = F("RODZAJ");
  } else if (alias == "DEKR") {
    id.symbol = F("NRDOW") + " " + Num("NR_POZ", 6) + "/" + Num("KOL_POZ", 4);
  } else if (alias == "KL_CEN") {
    id.symbol = F("INDEKS");
    id.info5 = F("KLIENT");
  }
  return id;
}

// --- The entry points of the engines ---------------------------------------

Value RejzmiaStart(Args& a) {
  if (!Recordable()) return Value(false);
  if (Wybrany(TableName(), TextOf(a[1]))) {
    xb::WorkArea& area = *xb::WorkAreas::Get().CurrentArea();
    std::vector<Value> values;
    for (int i = 0; i < area.FieldCount(); ++i) values.push_back(area.GetField(i));
    a.Store(0, Value::FromItems(std::move(values)));
  }
  return Value(true);
}

bool SameValue(const Value& x, const Value& y) {
  if (x.TypeLetter() != y.TypeLetter()) return false;
  switch (x.TypeLetter()) {
    case 'C':
    case 'M': return x.AsText() == y.AsText();
    case 'N': return x.AsNumber() == y.AsNumber();
    case 'D': return x.AsDate() == y.AsDate();
    case 'L': return x.AsLogical() == y.AsLogical();
    default: return true;
  }
}

Value RejzmiaEnd(Args& a) {
  if (!St().active) return Value(false);
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  const Value& snapshot = a[0];
  // A snapshot of another shape (the empty one of a table that is not
  // monitored) holds nothing to compare: no change.
  if (!area || !snapshot.IsArray() || static_cast<int>(snapshot.Len()) != area->FieldCount()) return Value(true);
  Value changes = a[1].IsArray() ? a[1] : Value::NewArray();
  for (int i = 0; i < area->FieldCount(); ++i) {
    Value now = area->GetField(i);
    const Value& before = *snapshot.At(static_cast<size_t>(i + 1));
    if (!SameValue(before, now))
      changes.AsArray()->items.push_back(Value::FromItems({Value(area->Field(i).name), before, now}));
  }
  a.Store(1, changes);
  return Value(true);
}

Value RejzmiaZap(Args& a) {
  if (!Recordable()) return Value(false);
  const std::string mode = xb::Upper(TextOf(a[1]));
  const std::string name = TableName();
  // The lists limit every kind of record, as their messages announce.
  if (!Wybrany(name, mode)) return Value();
  Value list = a[0].IsArray() ? a[0] : Value::NewArray();
  Identity id;
  if (mode == "D" || mode == "K" || (mode == "A" && list.Len() > 0)) id = Wstawrz(name);
  if (mode == "D") list = Value::FromItems({Value::FromItems({Value("DOPISANO"), Value(id.info5), Value("")})});
  if (mode == "K") list = Value::FromItems({Value::FromItems({Value("SKASOWANO"), Value(id.info5), Value("")})});
  if (list.Len() > 0) Zaprz(list, name, id.symbol, id.mag, id.pos, id.info6);
  return Value();
}

// REJMEMO: the memo fields of four tables, recorded whenever the register
// table exists.
Value RejMemo(Args& a) {
  struct Memo {
    int code;
    const char* symbol;
    const char* memo;
    const char* label;
  };
  static const Memo memos[] = {{33, "KLIENT", "OPIS", "OPIS-memo"},
                               {34, "KLIENT", "TRESC", "TRESC-memo"},
                               {35, "KLIENT", "TRESC", "TRESC-memo"},
                               {89, "SWW", "TRESC", "TRESC-memo"}};
  const int code = IntOr(a[0], 0);
  const Memo* m = nullptr;
  for (const Memo& x : memos)
    if (x.code == code) m = &x;
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  if (!m || !xb::FileExists(kTable) || !wa.Area(code)) return Value(true);
  const int previous = wa.Current();
  wa.Select(code);
  const std::string name = TableName();
  if (Wybrany(name, "A")) {
    std::string stored = FieldText(m->memo), fresh = TextOf(a[1]);
    if (stored != fresh) {
      std::string symbol = FieldText(m->symbol);
      Zaprz(Value::FromItems({Value::FromItems({Value(m->label), Value(stored), Value(fresh)})}), name, symbol,
            "   ", "", "");
    }
  }
  wa.Select(previous);
  return Value(true);
}

void ShowList(int i, const char* heading) {
  std::string text = xb::Cp852(heading);
  const std::string& list = St().text[i];
  if (list.empty()) {
    text += "WSZYSTKIE";
  } else {
    for (size_t line = 0; line < 3 && line * 60 < list.size(); ++line) {
      if (line) text += ";";
      text += list.substr(line * 60, 60);
    }
  }
  xb::CallIfThere("MYALERT", {Value(text)});
}

// --- The browse of the register (POKAZZMIA) --------------------------------

Value Column(const char* heading, const char* expr, const char* picture) {
  return Value::FromItems({Value(heading), Value(expr), Value(picture), Value(true)});
}

void PokazZmia() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int previous = wa.Current();
  const int area = DajSelRob();
  if (area == 0) return;
  xb::CallIfThere("UNSETT");
  struct Rebind {
    int previous;
    ~Rebind() {
      xb::CallIfThere("SETT");
      xb::WorkAreas::Get().Select(previous);
    }
  } rebind{previous};
  if (!xb::FileExists(kTable)) return;
  // The index file is erased after the table (and its orders) closed.
  struct Erase {
    std::string name;
    ~Erase() {
      if (!name.empty()) xb::FErase(name);
    }
  } erase;
  if (!OpenRegisterIn(area) || !wa.Area(area)) return;
  struct Close {
    int area;
    ~Close() {
      xb::ClosesWithoutRaising in_a_destructor;
      xb::WorkAreas::Get().Close(area);
    }
  } close{area};
  wa.Select(area);
  static const std::vector<std::string> orders = {"wg kartoteki", xb::Cp852("wg użytkownika"), "wg daty",
                                                  "wg pola"};
  std::vector<Value> items;
  for (const std::string& o : orders) items.push_back(Value(o));
  const int choice = IntOr(xb::CallFunction("MYALERT", {Value(""), Value::FromItems(std::move(items)), Value(),
                                                        Value(), Value(1)}),
                           0);
  if (choice < 1 || choice > 4) return;
  // The order's index under a name of its own, erased however the browse ends.
  const tables::ClaimedName index = tables::ClaimTempName(kDir, "rz", ".ntx");
  if (!index.ok()) return;
  erase.name = index.stored;
  static const char* keys[] = {"NAZWAZB", "UZYTKC", "DTOS(DATA_ZM)", "POLE"};
  IndexBuild build;
  build.file = index.stored;
  build.key = keys[choice - 1];
  if (!AddIndex(build)) return;
  const Value date_format = xb::GetSetting(xb::_SET_DATEFORMAT);
  const bool by_date = choice == 3, by_field = choice == 4;
  if (by_date) xb::SetSetting(xb::_SET_DATEFORMAT, Value("yyyy.mm.dd"));
  Value columns = Value::FromItems(
      {Column("Zb", "NAZWAZB", "XXXXXXXX"), Column("Uz", "UZYTKC", "99"), Column("Symbol", "SYMBOL", "@X"),
       Column("Mag.", "MAG", "@X"), Column("Poz.", "POZYCJA", "@X"), Column("Pole", "POLE", by_field ? "@!" : "@X"),
       by_date || by_field ? Column("Data", "DTOS(DATA_ZM)", "99999999") : Column("Data", "DATA_ZM", "@X"),
       Column("Godz", "GODZ_ZM", "@X"), Column("Przed", "PRZED", "@X"), Column("Po", "PO", "@X")});
  static const int search_columns[] = {1, 2, 7, 6};
  xb::CallFunction("VEXABROWSE", {Value(), Value(), Value(), Value(), columns,
                                  Value::FromItems({Value(""), Value(""), Value(search_columns[choice - 1])})});
  // The date format (and with it the century) as it was found.
  xb::SetSetting(xb::_SET_DATEFORMAT, date_format);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"ZMIAINI",
         [](Args&) {
           if (!xb::FileExists(kTable)) return Value(false);
           St().active = true;
           for (int i = 0; i < 3; ++i) ReadList(i);
           return Value();
         }},
        {"LZBD",
         [](Args&) {
           ShowList(0, "Zbiory monitorowane podczas dopisywania;;");
           return Value();
         }},
        {"LZBA",
         [](Args&) {
           ShowList(1, "Zbiory monitorowane podczas aktualizacji;;");
           return Value();
         }},
        {"LZBK",
         [](Args&) {
           ShowList(2, "Zbiory monitorowane podczas kasowania;;");
           return Value();
         }},
        {"WYBRANY", [](Args& a) { return Value(Wybrany(TextOf(a[0]), TextOf(a[1]))); }},
        {"REJZMIA_START", RejzmiaStart},
        {"REJZMIA_END", RejzmiaEnd},
        {"REJZMIA_ZAP", RejzmiaZap},
        {"REJMEMO", RejMemo},
        {"ZAPRZ",
         [](Args& a) {
           Zaprz(a[0], TextOf(a[1]), TextOf(a[2]), TextOf(a[3]), TextOf(a[4]), TextOf(a[5]));
           return Value();
         }},
        {"KONW", [](Args& a) { return Value(Konw(a[0])); }},
        {"POKAZZMIA",
         [](Args&) {
           PokazZmia();
           return Value();
         }},
        {"DAJSELROB", [](Args&) { return Value(DajSelRob()); }},
        {"WSTAWRZ",
         [](Args& a) {
           Identity id = Wstawrz(xb::Lower(TextOf(a[0])));
           a.Store(1, Value(id.symbol));
           a.Store(2, Value(id.mag));
           a.Store(3, Value(id.pos));
           a.Store(4, Value(id.info5));
           a.Store(5, Value(id.info6));
           return Value();
         }},
        // Kept for callers of the old interface; they do nothing.
        {"REJZMIA", [](Args&) { return Value(); }},
        {"REJKAS", [](Args&) { return Value(); }},
    },
    true);

}  // namespace

// For tests: the register switched off and its lists forgotten.
void ResetChangeRegister() { St() = State{}; }

}  // namespace qor
