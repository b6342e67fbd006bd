// The registers of the function-rights scheme: users with the groups they
// belong to (SOUEWID), functions with their groups or the groups alone
// (FGEWID), the assignment check lists (UZGR, UZINGR, UPDSOU, FUNCINGROUP)
// and the register group that the menu runs them from (USTEWSOU).
//
// The registers run on the form register engine, which lives in a folder
// above this one: they set its event blocks (BLCHANGE), its hot keys
// (HKEYADD) and start it (NFORM) by name. Their tables are opened here
// through the alias map, so the engine's open and close events only set the
// order and leave the tables alone.
#include <functional>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "tables/locking.h"
#include "ui/text_util.h"
#include "users/function_rights.h"
#include "users/session_user.h"
#include "xbase/functions.h"
#include "xbase/selected_area.h"
#include "xbase/workarea.h"

namespace qor::sou {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// Wraps a C++ callable as a native code block, so the engine functions called by name (BLCHANGE,
// HKEYADD, NFORM and others) can run it.
Value Block(std::function<Value(Args&)> fn) { return Value(xb::MakeNativeBlock(std::move(fn))); }

// Area numbers of zero or below yield nullptr without asking the work-area list; every caller
// tests for null before use.
xb::WorkArea* AreaOf(int n) { return n > 0 ? xb::WorkAreas::Get().Area(n) : nullptr; }

// The text of a check-list item, {text, selectable, marked}.
std::string ItemText(const Value& item) {
  // Check-list items are read one-based: At(1) is the text and At(3) the mark. A bare value counts
  // as its own text, and any non-text gives "".
  const Value* t = item.IsArray() ? item.At(1) : &item;
  return t && t->IsText() ? t->AsText() : std::string();
}
// Only a logical true in the third slot counts as marked, so a bare text item or a short array
// reads as unmarked.
bool ItemMarked(const Value& item) {
  const Value* m = item.IsArray() ? item.At(3) : nullptr;
  return m && m->IsLogical() && m->AsLogical();
}

// Only mode "U" keys by PESEL; "F", "G" and any other mode use the symbol width.
size_t KeyWidth(const std::string& mode) { return mode == "U" ? kPeselWidth : kSymbolWidth; }

// The rows of TNFG of a kind as check-list items, marked where the pair
// table holds key + symbol in the given order.
Value KindItems(xb::WorkArea& tnfg, const std::string& kind, xb::WorkArea& pairs, int order, const std::string& key) {
  // Both places are restored on return, so the scan and the seeks below leave the caller's current
  // rows of TNFG and the pair table where they were.
  KeepPlace pn(tnfg), pp(pairs);
  std::vector<Value> items;
  tnfg.SetControllingOrder(1);
  tnfg.Seek(Value(kind), true);
  // The loop ends at the first row of another kind, so it relies on order 1 keeping each
  // WSKAZNIK's rows together.
  for (; !tnfg.Eof() && GetText(tnfg, "WSKAZNIK") == kind; tnfg.Skip(1)) {
    if (tnfg.Deleted()) continue;
    // The symbol is padded so that key + symbol has the fixed width of the pair table's keys; with
    // mode "U" the key itself is PESEL-wide.
    const std::string symbol = Pad(GetText(tnfg, "SYMBOL"), kSymbolWidth);
    const bool marked = SeekIn(pairs, order, key + symbol);
    // The padded symbol leads the item text, ahead of a space and the name.
    items.push_back(Value::FromItems({Value(symbol + " " + GetText(tnfg, "NAZWA")), Value(true), Value(marked)}));
  }
  // The result may be empty; Uzgr and FuncInGroup test Len() before showing a list.
  return Value::FromItems(std::move(items));
}

// --- Storing one mark ------------------------------------------------------------------

// UPDSOU: the pair key + the item's group made to follow the item's mark.
void UpdSou(const Value& item, int area, const std::string& key_in, const std::string& mode) {
  xb::WorkArea* t = AreaOf(area);
  if (!t) return;
  // LockRec and CzyscRek are given no area, so the pair table is made current; the keeper brings
  // back the caller's selection on return.
  const xb::SelectedAreaKeeper keep;
  xb::WorkAreas::Get().Select(area);
  const std::string key = Pad(key_in, KeyWidth(mode));
  const std::string group = Pad(ItemText(item), kSymbolWidth);
  // The seek both answers whether the pair exists and leaves the pair table on that row for the
  // deletion below.
  const bool present = SeekIn(*t, 1, key + group);
  // Only a mark that disagrees with the table changes it: marked and absent appends, unmarked and
  // present deletes. Calling again with the same item therefore changes nothing.
  if (ItemMarked(item) && !present) {
    // Mode "U" writes the key into PESEL; every other mode writes it into FUNKCJA.
    const bool ok = mode == "U" ? AppendRow(*t, {{"PESEL", key}, {"GRUPA", group}})
                                : AppendRow(*t, {{"FUNKCJA", key}, {"GRUPA", group}});
    // A failed append only shows a message, so Uzgr's loop goes on with the remaining items.
    if (!ok)
      Message((mode == "U" ? T("Nie udało się dopisać użytkownika ") : T("Nie udało się dopisać funkcji ")) + Trim(key) +
              ";" + "do grupy " + Trim(group) + ".");
  } else if (!ItemMarked(item) && present) {
    // The row is deleted only once its lock is taken. A refused lock leaves the pair in place
    // without a message, and held locks are released either way.
    HeldLocks held;
    if (LockRec(true, true, true)) {
      CzyscRek();
      t->Delete();
      t->Commit();
    }
    held.ReleaseTaken();
  }
}

// --- The assignment lists ----------------------------------------------------------------

std::string Described(const Value& symbol, const Value& name) {
  // E.g. name "Kadry  " and symbol "K1  " give "Kadry [K1]".
  return Trimmed(name) + " [" + Trimmed(symbol) + "]";
}

// UZGR: the check list of the groups of a user ("U") or a function ("F"),
// or of the functions of a group ("G"); the marks stored on Enter ("U", "F").
void Uzgr(const Value& key_v, const Value& pair_alias, const Value& symbol, const Value& name, const Value& kind_v,
          const Value& mode_v, const Value& order_v) {
  // A kind that is not text falls back to "G".
  const std::string mode = Trimmed(mode_v), kind = kind_v.IsText() ? Trimmed(kind_v) : std::string("G");
  std::string title;
  if (mode == "U") title = T("Grupy, do których należy;");
  else if (mode == "G") title = T("Funkcje, do których posiada uprawnienia;");
  else title = T("Grupy uprawnione do wykonania;");
  title += Described(symbol, name) + T(";zostały zaznaczone.");
  const xb::SelectedAreaKeeper keep;
  Table tnfg("TNFG"), pairs(Trimmed(pair_alias).c_str());
  if (!tnfg.ok() || !pairs.ok()) return;
  // A key that trims to nothing becomes blanks at the mode's width, so AsText is only reached for
  // a non-blank key.
  const std::string key = Pad(Trimmed(key_v).empty() ? std::string() : key_v.AsText(), KeyWidth(mode));
  Value items = KindItems(*tnfg, kind, *pairs, IntOr(order_v, 1), key);
  // With no rows of the kind, no list is shown and nothing is stored.
  if (items.Len() == 0) return;
  // FUNCINGROUP is named as the list's key handler. The loop below reads the marks back from items
  // after this call.
  Value chosen = xb::CallFunction("QORMCHOICE", {Value(), Value(), items, Value(title), Value(T("TAB - lista funkcji.")),
                                                 Value("FUNCINGROUP")});
  // A reply of zero or less, or mode "G", stores nothing, so the function list of a group is only
  // looked at, never written.
  if (IntOr(chosen, 0) <= 0 || (mode != "U" && mode != "F")) return;
  KeepPlace place(*pairs);
  // Every item goes through UpdSou, marked or not, so unmarking an item removes its pair.
  for (const Value& item : items.AsArray()->items) UpdSou(item, pairs.area(), key, mode);
}

// UZINGR: the read-only list of what has a pair.
void Uzingr(const Value& key_v, const Value& pair_alias, const Value& symbol, const Value& name, const Value& kind_v,
            const Value& mode_v, const Value& order_v) {
  (void)symbol;
  const std::string mode = Trimmed(mode_v), kind = kind_v.IsText() ? Trimmed(kind_v) : std::string("G");
  const std::string who = Trimmed(name);
  const xb::SelectedAreaKeeper keep;
  Table tnfg("TNFG"), pairs(Trimmed(pair_alias).c_str());
  if (!tnfg.ok() || !pairs.ok()) return;
  // Unlike Uzgr, a non-text key here becomes blanks directly, with no trim test.
  const std::string key = Pad(key_v.IsText() ? key_v.AsText() : std::string(), KeyWidth(mode));
  Value items = KindItems(*tnfg, kind, *pairs, IntOr(order_v, 1), key);
  std::vector<Value> listed;
  // Only the texts of the marked items are listed.
  for (const Value& item : items.AsArray()->items)
    if (ItemMarked(item)) listed.push_back(Value(ItemText(item)));
  // With nothing marked, a message per mode replaces the list; modes other than "U" and "F" get
  // the group message.
  if (listed.empty()) {
    if (mode == "U") Message(T("Użytkownik ") + who + T(" nie należy;do żadnej ze zdefiniowanych grup."));
    else if (mode == "F") Message(T("Do wykonania ") + who + T(" nie posiada uprawnień;żadna ze zdefiniowanych grup."));
    else Message(T("Grupa ") + who + T(" nie posiada uprawnień;do wykonania żadnej ze zdefiniowanych funkcji."));
    return;
  }
  std::string title = mode == "U"   ? T("Lista grup, do których należy;")
                      : mode == "F" ? T("Lista grup, uprawnionych do wykonania;")
                                    : T("Lista funkcji, do których posiada uprawnienia;");
  xb::CallFunction("MYALERT", {Value(title + who), Value::FromItems(std::move(listed)), Value(), Value(), Value(1)});
}

// FUNCINGROUP: Tab on a group shows the functions it holds (marks not stored).
int FuncInGroup(const Value& row, const Value& screen_row, const Value& key, const Value& item) {
  (void)row;
  // Keys other than Tab are ignored. Every path returns 2, whether or not the list was shown.
  if (IntOr(key, 0) != con::K_TAB) return 2;
  const std::string group = Pad(ItemText(item), kSymbolWidth);
  const xb::SelectedAreaKeeper keep;
  Table tnfg("TNFG"), tg("TG");
  if (!tnfg.ok() || !tg.ok()) return 2;
  // TG is searched in order 2, keyed group + function symbol, so an "F" row is marked when TG
  // pairs it with this group.
  Value items = KindItems(*tnfg, "F", *tg, 2, group);
  if (items.Len() == 0) return 2;
  // The list opens one row below the cursor's screen row at column 13; marks changed in it are
  // never written back.
  xb::CallFunction("QORMCHOICE", {Value(IntOr(screen_row, 0) + 1), Value(13), std::move(items),
                                  Value(T("Funkcje należące do grupy ") + Trim(group) + T(";zostały zaznaczone."))});
  return 2;
}

// --- The registers --------------------------------------------------------------------------

const char* const kDouble = "╔═╗║╝═╚║";
const char* const kSingle = "┌─┐│┘─└│";

// Frames span columns 0 to 79; the active part gets the double frame and the other the single one.
void Box(int top, int bottom, bool active) { con::DispBox(top, 0, bottom, 79, T(active ? kDouble : kSingle), con::StandardAttr()); }

void Text(int row, int col, const char* utf8) { con::WriteAt(row, col, T(utf8), con::StandardAttr()); }


// A rule of "═" across a frame's inside.
void DoubleRule(int row) {
  std::string r;
  // 78 characters fill columns 1 to 78 between the frame sides.
  for (int i = 0; i < 78; ++i) r += T("═");
  con::WriteAt(row, 1, r, con::StandardAttr());
}

// {value, display, replace, label, picture, row, label column, field, valid, when}
Value Field(int col, const char* name, const char* picture = nullptr, Value display = Value()) {
  // Only the display block, the picture, the label column and the field name are set. A column of
  // 0 leaves the label column NIL, as for the key fields PESEL and FUNKCJA of the lower parts.
  return Value::FromItems({Value(), display, Value(), Value(""), picture ? Value(picture) : Value(), Value(0),
                           col > 0 ? Value(col) : Value(), Value(name), Value(), Value()});
}

// The engine's calls with the field list by reference.
void EngineCall(const char* name, Value* f) {
  Value ok(true);
  xb::ArgList list;
  // Both arguments go by reference so the engine can change the field list in f; the value left in
  // ok is not read.
  list.AddRef(f);
  list.AddRef(&ok);
  Args a = list.View();
  xb::CallFunction(name, a);
}

// True when the current work area is the one GETPAREA reports for the first part, P; a non-numeric
// reply becomes -1.
bool PIsActive() { return xb::WorkAreas::Get().Current() == IntOr(xb::CallFunction("GETPAREA", {}), -1); }

// The lower part shown afresh from the top of its scope, whichever part is active.
void RedrawLower() {
  // When P is not active, the engine is switched to P and then switched back around the redraw,
  // and the cargo is left to the switch. When P is active, the moved field list is written back
  // with SETCARGO.
  const bool p_active = PIsActive();
  Value f = xb::CallFunction("GETCARGO", {});
  if (!p_active) EngineCall("F_FRMSWITCH", &f);
  EngineCall("F_HOME", &f);
  EngineCall("F_REDISP", &f);
  if (!p_active) EngineCall("F_FRMSWITCH", &f);
  else xb::CallFunction("SETCARGO", {f});
}

// The active part shown afresh (its field values with it).
void RedrawActive() {
  // The field list is fetched, redrawn in place and stored back, so the active part shows its
  // table's current values.
  Value f = xb::CallFunction("GETCARGO", {});
  EngineCall("F_REDISP", &f);
  xb::CallFunction("SETCARGO", {f});
}

void Blocks(int code, Value pre, Value main = Value(), Value post = Value()) {
  xb::CallFunction("BLCHANGE", {Value(code), pre, main, post});
}

void HotKey(int key, const char* label, std::function<void()> action) {
  // The action's result is discarded; the hot-key block always yields NIL.
  xb::CallFunction("HKEYADD", {Value(key), Block([action](Args&) {
                                 action();
                                 return Value();
                               }),
                               Value(T(label))});
}

// The open and close events: the tables are open already; the open sets
// the part's order and its first record, the close leaves the table open.
void TablesStayOpen() {
  Blocks(1, Block([](Args& a) {
           // Event 1 passes the area in the first argument and the order in the second, with order
           // 1 when absent. The table is set to that order and its top row.
           if (xb::WorkArea* t = AreaOf(IntOr(a[0], 0))) {
             t->SetControllingOrder(IntOr(a[1], 1));
             t->GoTop();
           }
           // false is stored into the third argument through its reference.
           a.Store(2, Value(false));
           return Value();
         }));
  Blocks(19, Block([](Args& a) {
           // Event 19 gets false stored into its first argument.
           a.Store(0, Value(false));
           return Value();
         }));
}

Value HelpIds() {
  std::vector<Value> ids;
  // Ten help ids, the seventh left empty.
  for (const char* id : {"EWR_SZUKAJ", "EWR_NASTEP", "EWR_POPRZED", "EWR_DOPISZ", "EWR_AKTUAL", "EWR_KASUJ", "",
                         "EWR_WYDRUK", "EWR_KAS_RR", "EWR_ZAKONCZ"})
    ids.push_back(Value(id));
  return Value::FromItems(std::move(ids));
}

// One part of NFORM's screen: window rows top to bottom, its work area and order, a scope block, a
// row count and the cont flag NFORM takes after the help ids.
struct Part {
  int top, bottom, area, order;
  Value scope;
  int rows;
  bool cont;
};

// A part's window, area, order, scope, recall and rows: the nine NFORM
// arguments from at on.
void PutPart(std::vector<Value>& a, size_t at, const Part& p) {
  // Columns 1 and 78 are fixed, and the eighth slot, the recall flag, is always true.
  a[at] = Value(p.top);
  a[at + 1] = Value(1);
  a[at + 2] = Value(p.bottom);
  a[at + 3] = Value(78);
  a[at + 4] = Value(p.area);
  a[at + 5] = Value(p.order);
  a[at + 6] = p.scope;
  a[at + 7] = Value(true);
  a[at + 8] = Value(p.rows);
}

// NFORM with P (and N when n.area > 0), rows from column 1 to 78, recall on.
void RunForm(const Part& p, const Part& n, int start_part) {
  // Slots 0–8 hold P, 9 the help ids, 10 P's cont, 11–19 N, 20 N's cont and 21 the start part; 22
  // and 23 stay NIL. With n.area 0, slots 11–20 stay NIL too.
  std::vector<Value> a(24);
  PutPart(a, 0, p);
  a[9] = HelpIds();
  a[10] = Value(p.cont);
  if (n.area > 0) {
    PutPart(a, 11, n);
    a[20] = Value(n.cont);
  }
  a[21] = Value(start_part);
  xb::ArgList list;
  for (Value& v : a) list.Add(v);
  Args args = list.View();
  xb::CallFunction("NFORM", args);
}

Value ScopeOf(std::function<Value()> fn) {
  return Block([fn](Args&) { return fn(); });
}

// The name of a group ("" when TNFG has none), TNFG's place kept.
std::string GroupName(int tnfg_area, const std::string& group) {
  // A tnfg_area of zero or below gives "" before any seek.
  xb::WorkArea* t = AreaOf(tnfg_area);
  if (!t) return "";
  KeepPlace place(*t);
  // Groups are found in order 1 under "G" + padded symbol, the same kind + symbol key KindItems
  // scans.
  return SeekIn(*t, 1, "G" + Pad(group, kSymbolWidth)) ? GetText(*t, "NAZWA") : std::string();
}

// After each line of a lower part: the name of the line's group.
void ShowGroupNames(int lower_area, int tnfg_area, int col) {
  // Event 7 runs this after a line is drawn. The first argument must be true, and the second gives
  // the screen row the name is written on.
  Blocks(7, Value(), Value(), Block([lower_area, tnfg_area, col](Args& a) {
           if (!a[0].AsLogical()) return Value();
           xb::WorkArea* t = AreaOf(lower_area);
           if (!t || t->Eof()) return Value();
           con::WriteAt(IntOr(a[1], 0), col, GroupName(tnfg_area, GetText(*t, "GRUPA")), con::StandardAttr());
           return Value();
         }));
}

// Append and update in the lower part run the assignment list, then the
// part is shown again from the top of its scope.
void LowerEditsAssign(std::function<void()> assign) {
  for (int code : {12, 13})
    Blocks(code, Block([assign](Args& a) {
             // The block only acts when its first argument is true. The assignment list then
             // stands in for the engine's own append or update, and false is stored into the third
             // argument.
             if (!a[0].AsLogical()) return Value();
             assign();
             a.Store(2, Value(false));
             Value scratch = xb::CallFunction("GETCARGO", {});
             // The field list comes from the second argument by reference when there is one,
             // otherwise from GETCARGO.
             Value* f = a.Ref(1) ? a.Ref(1) : &scratch;
             EngineCall("F_HOME", f);
             EngineCall("F_REDISP", f);
             return Value();
           }));
}

// --- SOUEWID ------------------------------------------------------------------------------

// The register's part of the screen cleared before its first drawing.
void ClearBody() { con::Scroll(3, 0, 23, 79); }

void SouFrames(bool header_active) {
  // Header rows 3–12 and lower rows 14–23; exactly one of the two frames is double at a time.
  Box(3, 12, header_active);
  Text(4, 2, "PESEL");
  Text(4, 14, "Symbol");
  Text(4, 25, "Nazwisko");
  Text(4, 46, "Imie");
  DoubleRule(5);
  Text(13, 0, "                      Grupy, do których należy użytkownik                      ");
  Box(14, 23, !header_active);
  Text(15, 2, "Grupa");
  Text(15, 14, "Nazwa grupy");
  DoubleRule(16);
}

void SouEwid() {
  // VEXAOPEN is called only when UsersTable() reports false.
  if (!UsersTable()) xb::CallFunction("VEXAOPEN", {Value(kUsersArea)});
  const xb::SelectedAreaKeeper keep;
  Table tuz("TUZ"), tupr("TUPR"), tnfg("TNFG");
  if (!tuz.ok() || !tupr.ok() || !tnfg.ok()) return;
  // Area numbers, not the Table objects, are captured by the blocks below; each lookup goes
  // through AreaOf and tests for null.
  const int uz_area = tuz.area(), upr_area = tupr.area(), nfg_area = tnfg.area();
  xb::CallFunction("RAMA0", {Value(T("Ewidencja uzytkowników"))});
  // Shared by the event 6 and event 21 blocks, so a redraw frames the part that event 21 last
  // reported active.
  auto header_active = std::make_shared<bool>(true);

  // Lists the current user's groups in mode "U", so the marks are stored into TUPR; nothing
  // happens at end of file.
  auto current_user_groups = [uz_area] {
    xb::WorkArea* t = AreaOf(uz_area);
    if (!t || t->Eof()) return;
    xb::CallFunction("UZGR", {Get(*t, "PESEL"), Value("TUPR"), Get(*t, "SYMBOL"), Get(*t, "NAZWISKO"), Value("G"),
                              Value("U"), Value(1)});
  };
  TablesStayOpen();
  Value tuz_fields = Value::FromItems(
      {Field(2, "PESEL", "@K9"), Field(14, "SYMBOL", "@K"), Field(25, "NAZWISKO", "@K"), Field(46, "IMIE", "@K")});
  Value tupr_fields = Value::FromItems({Field(0, "PESEL"), Field(2, "GRUPA")});
  // The second part's field list is built for a true first argument, the header's otherwise.
  // DeepCopy keeps the engine's edits out of the captured lists.
  Blocks(2, Block([tuz_fields, tupr_fields](Args& a) {
           a.Store(1, a[0].AsLogical() ? tupr_fields.DeepCopy() : tuz_fields.DeepCopy());
           return Value();
         }));
  Blocks(4, Value(), Value(), Block([](Args&) {
           xb::CallFunction("SETREFRESH", {Value(true)});
           return Value();
         }));
  Blocks(6, Block([header_active](Args&) {
           SouFrames(*header_active);
           return Value();
         }));
  ShowGroupNames(upr_area, nfg_area, 14);
  LowerEditsAssign(current_user_groups);
  Blocks(21, Block([header_active](Args& a) {
           *header_active = a[0].AsLogical();
           SouFrames(*header_active);
           return Value();
         }));

  // After loading users the header is redrawn, but only when it is the active part; when P, the
  // lower part, is active nothing is redrawn.
  HotKey(con::K_F5, "Wczytaj użytkowników ZQ VEXA", [] {
    xb::CallFunction("GETVEXAUZ", {});
    if (!PIsActive()) RedrawActive();
  });
  // After the list closes, the lower part is shown again from the top, since the user's pairs may
  // have changed.
  HotKey(con::K_F7, "Grupy uprawnień", [current_user_groups] {
    current_user_groups();
    RedrawLower();
  });
  HotKey(con::K_ALT_F9, "Kontrola uprawnień do >funkcja 1<", [uz_area] {
    if (xb::WorkArea* t = AreaOf(uz_area)) xb::CallFunction("TESTUZ", {Get(*t, "SYMBOL")});
  });
  HotKey(con::K_ALT_F10, "Kontrola uprawnień do >funkcja 2<", [uz_area] {
    if (xb::WorkArea* t = AreaOf(uz_area)) xb::CallFunction("TESTUZ0", {Get(*t, "SYMBOL")});
  });
  HotKey(con::K_ALT_F8, "Hasło użytkownika", [] { xb::CallFunction("NEWPASSWD", {}); });

  ClearBody();
  SouFrames(true);
  // The scope is the current user's padded PESEL, or blanks at end of file, so the lower part
  // shows the TUPR rows keyed by that PESEL.
  Part lower{17, 22, upr_area, 1, ScopeOf([uz_area] {
               xb::WorkArea* t = AreaOf(uz_area);
               return Value(t && !t->Eof() ? Pad(GetText(*t, "PESEL"), kPeselWidth) : std::string(kPeselWidth, ' '));
             }),
             1, false};
  // The header's scope of "" leaves all of TUZ in view.
  Part header{6, 11, uz_area, 1, ScopeOf([] { return Value(""); }), 1, true};
  // The lower part is P and the header N; start part 2 names the header, which header_active also
  // starts as.
  RunForm(lower, header, 2);
}

// --- FGEWID -------------------------------------------------------------------------------

void FgFrames(int mode, bool header_active) {
  // Mode 0 has one double frame over rows 3–23 and returns before the lower part is drawn.
  Box(3, mode == 0 ? 23 : 12, mode == 0 || header_active);
  Text(4, 2, "Wskaźnik");
  Text(4, 12, "Symbol");
  Text(4, 23, "Nazwa");
  DoubleRule(5);
  if (mode == 0) return;
  Text(13, 0, "                      Grupy, do których należy funkcja                          ");
  Box(14, 23, !header_active);
  Text(15, 2, "Grupa");
  Text(15, 15, "Nazwa grupy");
  DoubleRule(16);
}

void HideEdits(bool hide) {
  // Menu items 4, 5 and 6 are deleted on hide and restored otherwise.
  for (int item : {4, 5, 6}) xb::CallFunction(hide ? "DELMENU" : "RESTMENU", {Value(item)});
}

// FGGET: the edit form of a row of TNFG (a new row is a group).
void FgGet(Args& a) {
  // A missing mode counts as 2. The field list comes by reference from the third argument, and
  // each field's value is its first element.
  const int mode = IntOr(a[1], 2);
  Value* f = a.Ref(2);
  if (!f || !f->IsArray()) return;
  Value* kind = f->At(1)->At(1);
  Value* symbol = f->At(2)->At(1);
  Value* name = f->At(3)->At(1);
  // Mode 1 starts a new row as an empty group.
  if (mode == 1) {
    *kind = Value("G");
    *symbol = Value("");
    *name = Value("");
  }
  // The value is padded to at least width so the edit box has room. The block writes straight into
  // the field list slot that target points to.
  auto get = [](Value* target, int col, const char* picture, size_t width) {
    std::string start = target->IsText() ? target->AsText() : std::string();
    start.resize(std::max(start.size(), width), ' ');
    *target = Value(start);
    Value block = Value(xb::MakeNativeBlock([target](Args& b) {
      if (b.Count() > 0 && !b[0].IsNil()) *target = b[0];
      return *target;
    }));
    return xb::CallFunction("ALERTGET", {block, Value(""), Value(picture), Value(), Value(), Value(), Value(), Value(),
                                         Value(), Value(1), Value(col)});
  };
  // A kind that is not text counts as a group.
  const bool group = !kind->IsText() || Trim(kind->AsText()) == "G";
  std::string caption = group ? T("Grupa") : T("Funkcja");
  Value shown = Value(xb::MakeNativeBlock([caption](Args&) { return Value(caption); }));
  std::vector<Value> items{xb::CallFunction("BUTTONNEW", {shown, Value(), Value(), Value(1), Value(1), Value(7)})};
  // Only a new row's symbol can be typed; an existing row offers only its name, 40 wide.
  if (mode == 1) items.push_back(get(symbol, 12, "@K", kSymbolWidth));
  items.push_back(get(name, 23, "", 40));
  xb::CallFunction("MYALERT", {Value(""), Value::FromItems(std::move(items)), Value(), Value(), Value(), Value(),
                               Value(15), Value(5)});
}

void FgEwid(int mode) {
  const xb::SelectedAreaKeeper keep;
  Table tnfg("TNFG"), tupr("TUPR"), tg("TG");
  if (!tnfg.ok() || !tupr.ok() || !tg.ok()) return;
  const int nfg_area = tnfg.area(), g_area = tg.area();
  xb::CallFunction("RAMA0", {Value(T("Ewidencja funkcji"))});
  auto header_active = std::make_shared<bool>(true);
  TablesStayOpen();

  Value kind_shown = Block([nfg_area](Args&) {
    xb::WorkArea* t = AreaOf(nfg_area);
    const bool group = t && GetText(*t, "WSKAZNIK") == "G";
    // "Grupa  " is padded to the seven characters of "Funkcja".
    return Value(group ? T("Grupa  ") : T("Funkcja"));
  });
  Value nfg_fields = Value::FromItems(
      {Field(2, "WSKAZNIK", nullptr, kind_shown), Field(12, "SYMBOL", "@K"), Field(23, "NAZWA")});
  Value tg_fields = Value::FromItems({Field(0, "FUNKCJA"), Field(2, "GRUPA")});
  Blocks(2, Block([nfg_fields, tg_fields, mode](Args& a) {
           // In mode 0 the function fields are never used, whatever the first argument says.
           a.Store(1, a[0].AsLogical() && mode == 1 ? tg_fields.DeepCopy() : nfg_fields.DeepCopy());
           return Value();
         }));
  Blocks(6, Block([mode, header_active](Args&) {
           FgFrames(mode, *header_active);
           return Value();
         }));
  // Event 9's middle block is the edit form in FgGet.
  Blocks(9, Value(), Block([](Args& a) {
           FgGet(a);
           return Value();
         }));

  // Returns the area only when it is on a row of the wanted kind, so F7 acts on functions and F6
  // on groups.
  auto current = [nfg_area](const char* want) -> xb::WorkArea* {
    xb::WorkArea* t = AreaOf(nfg_area);
    return t && !t->Eof() && GetText(*t, "WSKAZNIK") == want ? t : nullptr;
  };
  auto function_groups = [current] {
    if (xb::WorkArea* t = current("F"))
      xb::CallFunction("UZGR", {Get(*t, "SYMBOL"), Value("TG"), Get(*t, "SYMBOL"), Get(*t, "NAZWA"), Value("G"),
                                Value("F"), Value(1)});
  };
  HotKey(con::K_F7, "Grupy uprawnień", [function_groups, mode] {
    function_groups();
    if (mode == 1) RedrawLower();
  });
  // Mode "G" with order 2 lists a group's functions; Uzgr stores nothing for "G", so this list
  // only shows.
  HotKey(con::K_F6, "Funkcje", [current] {
    if (xb::WorkArea* t = current("G"))
      xb::CallFunction("UZGR", {Get(*t, "SYMBOL"), Value("TG"), Get(*t, "SYMBOL"), Get(*t, "NAZWA"), Value("F"),
                                Value("G"), Value(2)});
  });
  // F9 only shows a message.
  HotKey(con::K_F9, "Funkcje należące do grupy", [] { Message(T("Tu będzie definicja nowej grupy")); });

  // Mode 0 limits the form to groups, mode 1 its header to functions.
  Value kind_scope = ScopeOf([mode] { return Value(mode == 0 ? "G" : "F"); });
  if (mode == 0) {
    // A remembered row that is not a group: the top of the scope.
    Blocks(32, Value(), Value(), Block([nfg_area](Args&) {
             xb::WorkArea* t = AreaOf(nfg_area);
             // A remembered row at end of file or of another kind is moved to the first group by a
             // seek under order 1.
             if (t && (t->Eof() || GetText(*t, "WSKAZNIK") != "G")) {
               t->SetControllingOrder(1);
               t->Seek(Value("G"), true);
             }
             return Value();
           }));
    ClearBody();
    FgFrames(0, true);
    // An area of 0 in the second part leaves NFORM with one part, and the form starts there.
    RunForm({6, 22, nfg_area, 1, kind_scope, 1, true}, {0, 0, 0, 0, Value(), 0, false}, 1);
    return;
  }
  Blocks(4, Value(), Value(), Block([](Args&) {
           xb::CallFunction("SETREFRESH", {Value(true)});
           HideEdits(true);
           return Value();
         }));
  Blocks(21, Block([header_active](Args& a) {
           *header_active = a[0].AsLogical();
           FgFrames(1, *header_active);
           // The edit items of the menu are hidden while the function header is active and
           // restored while the lower part is.
           HideEdits(*header_active);
           return Value();
         }));
  ShowGroupNames(g_area, nfg_area, 15);
  LowerEditsAssign(function_groups);
  ClearBody();
  FgFrames(1, true);
  // The lower part's scope is the current function's padded symbol, matching TG's FUNKCJA + GRUPA
  // key in order 1.
  Part lower{17, 22, g_area, 1, ScopeOf([nfg_area] {
               xb::WorkArea* t = AreaOf(nfg_area);
               return Value(t && !t->Eof() ? Pad(GetText(*t, "SYMBOL"), kSymbolWidth) : std::string(kSymbolWidth, ' '));
             }),
             1, false};
  RunForm(lower, {6, 11, nfg_area, 1, kind_scope, 1, true}, 2);
}

// USTEWSOU: the register group of the menu.
void UstEwSou() {
  // The group is cleared first, so repeated calls never leave the same keys added twice.
  xb::CallFunction("EWGRCLEAR", {});
  xb::CallFunction("EWGRADD", {Value(con::K_F2), Block([](Args&) {
                                 SouEwid();
                                 return Value();
                               }),
                               Value(T("Obsługa użytkowników."))});
  xb::CallFunction("EWGRADD", {Value(con::K_F3), Block([](Args&) {
                                 FgEwid(1);
                                 return Value();
                               }),
                               Value(T("Obsługa funkcji i grup uprawnień."))});
  xb::CallFunction("EWGRADD", {Value(con::K_ALT_F3), Block([](Args&) {
                                 FgEwid(0);
                                 return Value();
                               }),
                               Value(T("Obsługa grup uprawnień."))});
}

// Runs fn for its effect and always returns NIL.
Value Nil(std::function<void()> fn) {
  fn();
  return Value();
}

// FGEWID treats any argument other than 1 as mode 0. UPDSOU turns a blank key into "", and a
// missing area into 0, which makes UpdSou return without a change.
const xb::FunctionRegistrar kRegistrar(
    {
        {"USTEWSOU", [](Args&) { return Nil(UstEwSou); }},
        {"SOUEWID", [](Args&) { return Nil(SouEwid); }},
        {"FGEWID", [](Args& a) { return Nil([&] { FgEwid(IntOr(a[0], 0) == 1 ? 1 : 0); }); }},
        {"UZGR", [](Args& a) { return Nil([&] { Uzgr(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); }); }},
        {"UZINGR", [](Args& a) { return Nil([&] { Uzingr(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); }); }},
        {"UPDSOU",
         [](Args& a) { return Nil([&] { UpdSou(a[0], IntOr(a[1], 0), Trimmed(a[2]).empty() ? "" : a[2].AsText(), Trimmed(a[3])); }); }},
        {"FUNCINGROUP", [](Args& a) { return Value(FuncInGroup(a[0], a[1], a[2], a[3])); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor::sou
