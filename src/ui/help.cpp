// Context help: the help table, its texts, the viewer and the editor.
#include "ui/help.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "console/editor.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

// The help table's alias, which VeHelp also expects as its argument.
constexpr const char* kAlias = "VEXAHELP";
constexpr int kHelpCode = 1;      // the table code (and work area) of the help table
constexpr size_t kKeyWidth = 10;  // POLE C 10
// Past this size of an expanded text, inclusions are left as written: texts
// that include each other several times would otherwise grow without end.
constexpr size_t kMaxExpandedSize = 256 * 1024;
// The soft carriage return that MEMOEDIT writes where it word-wraps; RemoveSoftBreaks drops it
// together with the LF that follows.
constexpr unsigned char kSoftCr = 0x8D;

// While false, GetHelpItem answers NIL at once; SETHELPING toggles it, and a failed ChkForHelp
// clears it.
bool g_helping = true;
// Replacements run in this order, so a value containing "$B" is itself replaced when B was
// registered after it.
std::vector<std::pair<std::string, std::string>> g_variables;  // in the order registered

// The viewer's scroll bar (for MOUSEINARROW) and the key its bindings recorded.
struct Viewer {
  bool open = false;
  int top = 0, bottom = 0, col = 0;
  int rows = 0;       // h: the text rows shown
  int total = 0;      // the text's line count
  int last_line = -1;  // the line the scroll bar was last drawn for
  int recorded = 0;   // the key a binding recorded, 0 when none
};
thread_local Viewer g_viewer;  // each register window its own

// Pads or cuts s to exactly width characters.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// The help area's work area, nullptr when no area holds the table.
xb::WorkArea* HelpArea() {
  int n = xb::WorkAreas::Get().AreaOfAlias(kAlias);
  return n > 0 ? xb::WorkAreas::Get().Area(n) : nullptr;
}

// Selects the help area for the life of the object, and the area before again.
class SelectHelp {
 public:
  // With a null area only the previous selection is kept, and it is selected again on destruction.
  explicit SelectHelp(xb::WorkArea* area) : previous_(xb::WorkAreas::Get().Current()) {
    if (area) xb::WorkAreas::Get().Select(area->Number());
  }
  ~SelectHelp() { xb::WorkAreas::Get().Select(previous_); }
  SelectHelp(const SelectHelp&) = delete;
  SelectHelp& operator=(const SelectHelp&) = delete;

 private:
  int previous_;
};

// Keeps the help table's record and gives it back.
class KeepRecord {
 public:
  // The area number is kept as well, so that a table found in another area later, or a record
  // number of 0, leaves the record pointer alone.
  KeepRecord() : area_number_(xb::WorkAreas::Get().AreaOfAlias(kAlias)) {
    if (xb::WorkArea* a = HelpArea()) recno_ = a->RecNo();
  }
  ~KeepRecord() {
    xb::WorkArea* a = HelpArea();
    if (!a || a->Number() != area_number_ || recno_ == 0) return;
    SelectHelp select(a);
    a->GoTo(recno_);
  }
  KeepRecord(const KeepRecord&) = delete;
  KeepRecord& operator=(const KeepRecord&) = delete;

 private:
  int area_number_;
  uint32_t recno_ = 0;
};

// A missing field, or a value that is not text, gives "".
std::string FieldText(xb::WorkArea& a, const char* name) {
  int i = a.FieldIndex(name);
  if (i < 0) return {};
  Value v = a.GetField(i);
  return v.IsText() ? v.AsText() : std::string();
}

void PutFieldText(xb::WorkArea& a, const char* name, const Value& v) {
  int i = a.FieldIndex(name);
  if (i >= 0) a.PutField(i, v);
}

// 0 stands for the general help; it is also used when USER_SYSTEM is missing or does not answer a
// number.
int CurrentSystem() {
  if (!xb::FindFunction("USER_SYSTEM")) return 0;
  Value v = xb::CallFunction("USER_SYSTEM", {});
  return v.IsNumber() ? static_cast<int>(v.AsNumber()) : 0;
}

// STR(n, 2, 0).
std::string Str2(int n) {
  std::string s = std::to_string(n);
  if (s.size() < 2) s.insert(0, 2 - s.size(), ' ');
  if (s.size() > 2) s = "**";
  return s;
}

// The key as the table holds it: no "alias->", no CR, LF or bell, padded
// (and cut) to the field's width, upper case.
std::string TableKey(std::string key) {
  // Example: "client->name" becomes "NAME" padded to 10 characters, since everything up to and
  // including the arrow is removed.
  size_t arrow = key.find("->");
  if (arrow != std::string::npos) key.erase(0, arrow + 2);
  key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == '\r' || c == '\n' || c == '\a'; }),
            key.end());
  return xb::Upper(Pad(std::move(key), kKeyWidth));
}

// An exact seek of key + system in the selected help area.
bool SeekExact(xb::WorkArea& a, const std::string& table_key, int system) {
  // The sought value is the 10-character key followed by the 2-character system, e.g. "NAME"
  // padded to 10 plus " 3"; the false argument asks for an exact seek.
  return a.Seek(Value(table_key + Str2(system)), false);
}

// --- Expansion ------------------------------------------------------------------

// The raw text of the key's record (current module, else general); nullopt
// when there is no record or its text is empty. The help area is selected.
std::optional<std::string> IncludedText(const std::string& key) {
  // FindHelpRecord leaves the help table on the record it found, which is where TEKST is read
  // from.
  if (!FindHelpRecord(Value(key), CurrentSystem())) return std::nullopt;
  xb::WorkArea* a = HelpArea();
  if (!a) return std::nullopt;
  std::string t = FieldText(*a, "TEKST");
  if (Trim(t).empty()) return std::nullopt;
  return t;
}

// A "#" takes the next kKeyWidth characters as a key and puts that record's text, itself expanded,
// in their place: "A#KLIENT    B" becomes "A", the text of KLIENT, then "B".
void ExpandInclusions(const std::string& text, int depth, std::string* out) {
  size_t i = 0;
  while (i < text.size()) {
    size_t hash = text.find('#', i);
    if (hash == std::string::npos) {
      out->append(text, i, std::string::npos);
      return;
    }
    out->append(text, i, hash - i);
    std::string key = text.substr(hash + 1, kKeyWidth);
    std::optional<std::string> inner;
    // Past the depth limit or the size cap, and for a blank key, no lookup is made.
    if (depth < kHelpIncludeDepth && out->size() < kMaxExpandedSize && !Trim(key).empty())
      inner = IncludedText(key);
    if (!inner) {
      out->push_back('#');  // kept as written; the key is scanned as plain text
      i = hash + 1;
      continue;
    }
    ExpandInclusions(*inner, depth + 1, out);
    // Skips the "#" and the key characters; the key may be shorter than kKeyWidth at the end of
    // the text.
    i = hash + 1 + key.size();
  }
}

// Resuming after the inserted text means a value that contains its own name is not replaced again,
// which keeps the loop finite.
void ReplaceAll(std::string* s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  size_t p = 0;
  while ((p = s->find(from, p)) != std::string::npos) {
    s->replace(p, from.size(), to);
    p += to.size();
  }
}

// Removing the soft breaks rejoins lines that were wrapped when stored, so the viewer can wrap
// them again at its own width.
std::string RemoveSoftBreaks(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) == kSoftCr && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// MLCOUNT and MEMOLINE of the runtime, for the viewer's lines of 79 columns.
int LineCount(const std::string& text, int width) {
  // The runtime's own functions are used so that the line breaks the viewer counts match those
  // MemoEdit shows.
  Value n = xb::CallFunction("MLCOUNT", {Value(text), Value(width)});
  return n.IsNumber() ? static_cast<int>(n.AsNumber()) : 0;
}

std::string MemoLine(const std::string& text, int width, int line) {
  Value v = xb::CallFunction("MEMOLINE", {Value(text), Value(width), Value(line)});
  return v.IsText() ? v.AsText() : std::string();
}

// Inside a dialog window the help is drawn on the screen's last rows, over
// the dialog: a window of its own, opened there for the time of the help.
class BottomOverlay {
 public:
  // Window 0 being current means no dialog is open: nothing is opened and the help draws on the
  // screen as it is.
  explicit BottomOverlay(int rows) : previous_(con::CurrentWindow()) {
    if (previous_ == 0) return;
    con::SelectWindow(0);
    con::WindowSpec spec;
    // The overlay is capped at the desktop's height and placed so that it ends on the last row.
    spec.rows = std::min(rows, con::DesktopRows());
    spec.cols = con::DesktopCols();
    spec.row = con::DesktopRows() - spec.rows;
    spec.col = 0;
    spec.frame = false;
    spec.attr = con::StandardAttr();
    handle_ = con::OpenWindow(spec);
  }
  ~BottomOverlay() {
    if (handle_ > 0) con::CloseWindow(handle_);
    if (previous_ != 0) con::SelectWindow(previous_);
  }
  BottomOverlay(const BottomOverlay&) = delete;
  BottomOverlay& operator=(const BottomOverlay&) = delete;

 private:
  int previous_;
  int handle_ = 0;
};

int MouseVar(const char* name, int fallback) { return static_cast<int>(NumberVar(name, fallback)); }

Value KeyList(std::initializer_list<int> codes) {
  std::vector<Value> v;
  for (int c : codes) v.push_back(Value(c));
  return Value::FromItems(std::move(v));
}

// Counts downward: KeyRange(-1, -9) gives the nine codes -1 to -9; from < to gives an empty list.
Value KeyRange(int from, int to) {
  std::vector<Value> v;
  for (int c = from; c >= to; --c) v.push_back(Value(c));
  return Value::FromItems(std::move(v));
}

void Append(Value* list, const Value& more) {
  for (const Value& v : more.AsArray()->items) list->AsArray()->items.push_back(v);
}

// The help editor works only when the RMAKE environment variable is set to a non-empty value.
bool RmakeSet() {
  const char* r = std::getenv("RMAKE");
  return r && *r;
}

std::string SystemWords(int system) { return std::to_string(system); }

}  // namespace

// --- The table ---------------------------------------------------------------------

bool SetHelping(const Value& on) {
  // A non-logical argument only reads the setting; the previous value is always answered.
  bool old = g_helping;
  if (on.IsLogical()) g_helping = on.AsLogical();
  return old;
}

// VEXAOPEN may change the selected area, so the previous one is selected again before the result
// is checked.
bool ChkForHelp() {
  if (HelpArea()) return true;
  if (!xb::FindFunction("VEXAOPEN")) return false;
  int previous = xb::WorkAreas::Get().Current();
  Value ok = xb::CallFunction("VEXAOPEN", {Value(kHelpCode), Value(), Value("EH")});
  xb::WorkAreas::Get().Select(previous);
  return ok.AsLogical() && HelpArea();
}

// The current module's record is tried first and the general one (system 0) second.
bool FindHelpRecord(const Value& key, int system) {
  xb::WorkArea* a = HelpArea();
  if (!a || !key.IsText()) return false;
  SelectHelp select(a);
  std::string k = TableKey(key.AsText());
  return SeekExact(*a, k, system) || SeekExact(*a, k, 0);
}

// The help table's record pointer is restored on every return path, including the early NIL
// answers.
Value GetHelpItem(const Value& key) {
  KeepRecord keep;
  if (!g_helping) return Value();
  if (!ChkForHelp()) {
    g_helping = false;  // for good: later lookups answer NIL at once
    return Value();
  }
  if (!key.IsText()) return Value();
  int system = CurrentSystem();
  if (!FindHelpRecord(key, system)) return Value();
  xb::WorkArea* a = HelpArea();
  std::string line = FieldText(*a, "LINIA");
  // A LINIA that begins with "#" points to another key's record; when that record is missing the
  // answer is NIL, otherwise the hint and text are read from the record it points to.
  if (!line.empty() && line[0] == '#' && !FindHelpRecord(Value(line.substr(1)), system)) return Value();
  std::string hint = Trim(FieldText(*a, "LINIA"));
  bool has_text = !Trim(FieldText(*a, "TEKST")).empty();
  // The answer is {hint, record number}; the number is 0 when the record has no text, which
  // GetHelpLine and DispHelpText read as "no F1 help".
  return Value::FromItems({Value(hint), Value(has_text ? static_cast<double>(a->RecNo()) : 0.0)});
}

// Inclusions are expanded first, so $variables written in included texts are replaced as well.
std::string ExpandHelpText(std::string text) {
  std::string out;
  ExpandInclusions(text, 0, &out);
  for (const auto& [name, value] : g_variables) ReplaceAll(&out, "$" + name, value);
  return RemoveSoftBreaks(std::move(out));
}

std::string ExpandedHelpText(uint32_t record) {
  xb::WorkArea* a = HelpArea();
  if (!a || record == 0) return {};
  KeepRecord keep;
  std::string raw;
  {
    SelectHelp select(a);
    a->GoTo(record);
    // A record number beyond the table leaves it at end of file, and the answer is "".
    if (a->Eof()) return {};
    raw = FieldText(*a, "TEKST");
  }
  return ExpandHelpText(std::move(raw));
}

// --- The bottom line -----------------------------------------------------------------

std::string GetHelpLine(const Value& item) {
  const Value* hint = item.At(1);
  const Value* rec = item.At(2);
  std::string text = hint && hint->IsText() ? hint->AsText() : std::string();
  int cols = con::MaxCol() + 1;
  auto centre = [&text](int width) { return PadCenter(text, static_cast<size_t>(std::max(0, width))); };
  // With a text, the hint is centred in cols - 10 columns and " F1-POMOC " (10 characters) is
  // appended, so the line still fills cols.
  if (rec && rec->IsNumber() && rec->AsNumber() > 0) return centre(cols - 10) + " F1-POMOC ";
  return centre(cols);
}

void DispHelpLine(const Value& item) {
  // Inside a dialog the bottom line is left as it is.
  if (CurrentCargo() == DialogCargo()) return;
  int r = con::Row(), c = con::Col();
  con::Attr k = RoleAttr("C_K", "W/N");
  // An argument that is not an array clears the line with spaces.
  std::string line = item.IsArray() ? GetHelpLine(item) : std::string(static_cast<size_t>(con::MaxCol() + 1), ' ');
  con::WriteAt(con::MaxRow(), 0, line, k);
  con::SetPos(r, c);
}

// --- The viewer ----------------------------------------------------------------------

bool DispHelpText(const Value& item) {
  // Every key the viewer does not want is unbound; the moves the mouse and
  // Home/End make are recorded and answered by the viewer's user function.
  Value keys = KeyList({6, 1, 5, 24, 19, 4, 3, 18, 9, 271, -20, 28});
  Append(&keys, KeyRange(-1, -9));
  Append(&keys, KeyList({-40, -41}));
  Append(&keys, KeyRange(-10, -19));
  Append(&keys, KeyList({-42, -43}));
  Append(&keys, KeyRange(-20, -29));
  Append(&keys, KeyList({-44, -45}));
  Append(&keys, KeyRange(-30, -39));
  Append(&keys, KeyList({-46, -47}));
  // SaveSetKey answers the earlier bindings; restore gives them back in the reverse order they
  // were saved.
  Value saved = SaveSetKey(keys, Value());
  Value record = Value(xb::MakeNativeBlock([](xb::Args&) {
    // The key is recorded and K_CTRL_T is put into the keyboard, so that MemoEdit calls
    // HelpDisplay, which answers the move for the recorded key.
    g_viewer.recorded = con::LastKey();
    con::KeyPut(con::K_CTRL_T);
    return Value();
  }));
  Value saved_rec = SaveSetKey(KeyList({con::K_HOME, con::K_END, MouseVar("DODMOUSEBTN", con::K_LBUTTONDOWN),
                                        MouseVar("DODMOUSEDBL", con::K_LDBLCLK),
                                        MouseVar("DODMOUSEDBLREV", con::K_RDBLCLK)}),
                               record);
  int shape = con::SetCursor(con::SC_NONE);
  int row = con::Row(), col = con::Col();
  std::string colour = con::SetColour(RoleColour("C_H", "W/N"));
  auto restore = [&] {
    con::SetColour(colour);
    con::SetCursor(shape);
    con::SetPos(row, col);
    RestSetKey(saved_rec);
    RestSetKey(saved);
  };

  std::string text;
  const Value* rec = item.At(2);
  // The text is loaded only for a positive record number and an available table; otherwise h stays
  // 0 and the viewer is not shown.
  if (item.IsArray() && rec && rec->IsNumber() && rec->AsNumber() > 0 && ChkForHelp())
    text = ExpandedHelpText(static_cast<uint32_t>(rec->AsNumber()));

  constexpr int kWidth = 79;
  int total = text.empty() ? 0 : LineCount(text, kWidth);
  int h = 0;
  while (h < total && h < 18 && !Trim(MemoLine(text, kWidth, h + 1)).empty()) ++h;
  if (h == 0) {
    restore();
    return false;
  }
  h = std::max(4, h);

  // h + 4 rows: the frame's two lines, the title row and h text rows make the box, plus the bottom
  // line the hint is written on.
  BottomOverlay overlay(h + 4);
  const int maxrow = con::MaxRow(), maxcol = con::MaxCol();
  // The bottom line is saved before Cmt writes the keys hint over it, and restored after the
  // viewer.
  Value bottom_line = SScreen(maxrow, 0, maxrow, maxcol);
  Cmt(Value(xb::Cp852("Strzałki - przewijanie, Esc - wyjście")));
  Value box = SScreen(maxrow - h - 3, 0, maxrow - 1, maxcol);
  con::Attr a = con::StandardAttr();
  con::DispBox(maxrow - h - 3, 0, maxrow - 1, maxcol, con::FrameSingle(), a);
  std::string title = "P O M O C";
  // The title of 9 characters is led by (76 - 9) / 2 = 33 spaces, which centres it within 76
  // columns.
  size_t lead = (76 - title.size()) / 2;
  con::WriteAt(maxrow - h - 2, 2, std::string(lead, ' ') + title, a);

  // The previous state is put back afterwards, so a viewer opened from inside another finds its
  // own scroll bar again.
  Viewer before = g_viewer;
  // top and bottom are the first and last text rows and col is the scroll bar's column; last_line
  // -1 forces the first draw.
  g_viewer = Viewer{true, maxrow - h - 1, maxrow - 2, maxcol, h, total, -1, 0};
  Value saved_mask = xb::GetSetting(xb::_SET_EVENTMASK);
  // All event kinds are let through while the viewer runs, so that the mouse bindings above
  // receive their clicks.
  xb::SetSetting(xb::_SET_EVENTMASK, Value(con::INKEY_ALL));
  try {
    con::MemoEdit(text, maxrow - h - 1, 2, maxrow - 2, maxcol - 1, false, Value("___HELPDISPLAY"), maxcol - 3, 4,
                  1, 0, 0, 0);
  } catch (...) {
    // An exception restores the same state as the normal path before it is passed on.
    xb::SetSetting(xb::_SET_EVENTMASK, saved_mask);
    g_viewer = before;
    RScreen(box);
    RScreen(bottom_line);
    restore();
    throw;
  }
  xb::SetSetting(xb::_SET_EVENTMASK, saved_mask);
  g_viewer = before;
  RScreen(box);
  RScreen(bottom_line);
  restore();
  return true;
}

namespace {

int MouseInArrow(int row, int col) {
  // Only the scroll bar's column counts: its first text row answers K_UP and its last K_DOWN; any
  // other cell, or no open viewer, answers 0.
  if (!g_viewer.open || col != g_viewer.col) return 0;
  if (row == g_viewer.top) return con::K_UP;
  if (row == g_viewer.bottom) return con::K_DOWN;
  return 0;
}

// The viewer's user function.
Value HelpDisplay(xb::Args& a) {
  int mode = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0;
  int line = a[1].IsNumber() ? static_cast<int>(a[1].AsNumber()) : 1;
  if (mode == 0) {
    // When idle, the scroll bar is redrawn only when the line changed, the text is longer than the
    // rows + 1 shown, and no recorded key is pending.
    if (g_viewer.recorded == 0 && line != g_viewer.last_line && g_viewer.total > g_viewer.rows + 1) {
      VScrollBar(g_viewer.top, g_viewer.col, g_viewer.bottom, g_viewer.total * 10.0, line * 10.0);
      g_viewer.last_line = line;
    }
    return Value(0);
  }
  // Taking the recorded key also clears it, so each recorded key is answered once.
  int recorded = std::exchange(g_viewer.recorded, 0);
  if (recorded == 0) return Value(0);
  if (recorded == con::K_END) return Value(con::K_CTRL_PGDN);
  if (recorded == con::K_HOME) return Value(con::K_CTRL_PGUP);
  if (recorded == MouseVar("DODMOUSEDBL", con::K_LDBLCLK)) return Value(con::K_CTRL_W);
  if (recorded == MouseVar("DODMOUSEDBLREV", con::K_RDBLCLK)) return Value(con::K_ESC);
  if (recorded == MouseVar("DODMOUSEBTN", con::K_LBUTTONDOWN)) {
    int arrow = MouseInArrow(con::MRow(), con::MCol());
    if (arrow) return Value(arrow);
  }
  // Any other recorded key answers 32, the value HelpMemo also returns to let a key pass without
  // effect.
  return Value(32);
}

}  // namespace

// --- Help variables ----------------------------------------------------------------------

void HlpInit() { g_variables.clear(); }

// A known name has its text replaced where it stands, keeping the order; an empty name or a text
// argument that is not text is ignored.
void HlpPut(const Value& name, const Value& text) {
  if (!name.IsText() || name.AsText().empty() || !text.IsText()) return;
  for (auto& [n, t] : g_variables)
    if (n == name.AsText()) {
      t = text.AsText();
      return;
    }
  g_variables.emplace_back(name.AsText(), text.AsText());
}

void HlpDel(const Value& name) {
  if (!name.IsText()) return;
  std::erase_if(g_variables, [&](const auto& p) { return p.first == name.AsText(); });
}

Value HlpGet(const Value& name) {
  if (!name.IsText()) return Value();
  for (const auto& [n, t] : g_variables)
    if (n == name.AsText()) return Value(t);
  return Value();
}

// --- The editor ------------------------------------------------------------------------

namespace {

enum class EditAction { kModify, kDelete, kCreate };
struct EditChoice {
  EditAction action;
  int system;
};

bool ExistsExact(xb::WorkArea& a, const std::string& key, int system) {
  SelectHelp select(&a);
  return SeekExact(a, TableKey(key), system);
}


}  // namespace

// The caller leaves the help table on the record to edit, locked; the loop repeats until the line
// form is left with Esc or the text editor is left by a key other than Esc.
void EditTxtHelp(const Value& key) {
  xb::WorkArea* a = HelpArea();
  if (!a) return;
  const std::string k = TextOf(key);
  BottomOverlay overlay(16);
  const int maxrow = con::MaxRow(), maxcol = con::MaxCol();
  Value rows = SScreen(maxrow - 15, 0, maxrow, maxcol);
  // Padded to 80 characters so that the "@S60" field can scroll across the whole width of LINIA.
  Value line = Value(Pad(FieldText(*a, "LINIA"), 80));
  for (;;) {
    // The block captures line by reference, so the text typed survives a return to the form after
    // Esc in the editor.
    Value var_block = Value(xb::MakeNativeBlock([&line](xb::Args& b) {
      if (b.Count() > 0 && b[0].IsText()) line = b[0];
      return line;
    }));
    Value field = xb::CallFunction("ALERTGET", {var_block, Value("LINIA"), Value("@S60")});
    Value r = xb::CallFunction("MYALERT", {Value(xb::Cp852("Podaj dolną linię helpa: ") + k),
                                           Value::FromItems({field})});
    if (!r.IsNumber() || r.AsNumber() != 1) break;  // Esc: nothing is stored

    int top = maxrow - 15;
    con::Attr attr = RoleAttr("C_K", "W/N");
    con::DispBox(top, 0, maxrow, maxcol, con::FrameSingle(), attr);
    auto centred = [](const std::string& s, size_t width) {
      // A text too wide is cut to width instead of centred.
      if (s.size() >= width) return s.substr(0, width);
      return std::string((width - s.size()) / 2, ' ') + s;
    };
    con::WriteAt(top + 1, 2, centred("P O M O C dla " + k, 76), attr);
    con::WriteAt(top + 2, 2, centred(Trim(TextOf(line)), 76), attr);
    std::string colour = con::SetColour(RoleColour("C_K", "W/N"));
    std::string text;
    {
      SelectHelp select(a);
      text = FieldText(*a, "TEKST");
    }
    std::string edited = con::MemoEdit(text, top + 3, 2, maxrow - 1, maxcol - 1, true, Value("___HELPMEMO"),
                                       maxcol - 3, 4, 1, 0, 0, 0);
    con::SetColour(colour);
    // Esc in the editor that HelpMemo lets through brings the line form back without storing
    // anything.
    if (con::LastKey() != con::K_ESC) {
      SelectHelp select(a);
      PutFieldText(*a, "LINIA", Value(RTrim(TextOf(line))));
      PutFieldText(*a, "TEKST", Value(edited));
      break;
    }
  }
  RScreen(rows);
  con::SetCursor(con::SC_NONE);
}

bool EditHelp(const Value& key) {
  Value saved = SaveSetKey(KeyList({9, 271, 28, 22, 4, 19, 5, 24, 18, 3, 31, 30, 1, 6, 13, 27, 23}), Value());
  int shape = con::CursorShapeNow();
  std::string colour = con::SetColour(RoleColour("C_H", "W/N"));
  Value insert = xb::GetSetting(xb::_SET_INSERT);
  int row = con::Row(), col = con::Col();

  // Without RMAKE only the saved state is restored, and the answer is still true.
  if (RmakeSet()) {
    std::string k = TextOf(key);
    if (Trim(k).empty()) {
      MyAlert("Brak nazwy dla pozycji helpa");
    } else if (!ChkForHelp()) {
      MyAlert(xb::Cp852("Zbiór HELP'a nie jest dostępny"));
    } else {
      xb::WorkArea* a = HelpArea();
      k = xb::Upper(k);
      KeepRecord keep;
      const int s = CurrentSystem();
      std::vector<std::string> texts;
      std::vector<EditChoice> choices;
      // An existing record offers "modify" and "delete", a missing one "create"; for module 3 with
      // only a module record the list is modify and delete for system 3, then create general.
      auto offer = [&](int system, const std::string& suffix) {
        if (ExistsExact(*a, k, system)) {
          texts.push_back(xb::Cp852("Modyfikacja") + suffix);
          choices.push_back({EditAction::kModify, system});
          texts.push_back(xb::Cp852("Usunięcie") + suffix);
          choices.push_back({EditAction::kDelete, system});
        } else {
          texts.push_back(xb::Cp852("Tworzenie") + suffix);
          choices.push_back({EditAction::kCreate, system});
        }
      };
      if (s != 0) offer(s, " helpa dla systemu " + SystemWords(s));
      offer(0, xb::Cp852(" helpa ogólnego"));
      std::vector<Value> items;
      for (const std::string& t : texts) items.push_back(Value(t));
      // The numeric fifth argument makes MYALERT a list that answers the position chosen, which
      // indexes choices.
      Value r = xb::CallFunction("MYALERT", {Value("Help dla pola " + k), Value::FromItems(std::move(items)),
                                             Value(), Value(), Value(1)});
      int picked = r.IsNumber() ? static_cast<int>(r.AsNumber()) : 0;
      if (picked >= 1 && picked <= static_cast<int>(choices.size())) {
        const EditChoice& c = choices[static_cast<size_t>(picked - 1)];
        SelectHelp select(a);
        // Every write happens under a lock this editor obtained, on the record it means.
        switch (c.action) {
          case EditAction::kDelete: {
            Value q = xb::CallFunction(
                "MYALERT", {Value(xb::Cp852("Usunąć help: ") + Trim(k) + " ??????????"),
                            Value::FromItems({Value("Nie"), Value("Tak")})});
            // The answer 2 is "Tak"; the record is sought again because the listing moved the
            // pointer, and it is locked before the delete.
            if (q.IsNumber() && q.AsNumber() == 2 && SeekExact(*a, TableKey(k), c.system) &&
                xb::CallIfThere("LOCKREC", {Value(true), Value(true)}).AsLogical()) {
              xb::CallFunction("CZYSCREK", {});
              a->Delete();
            }
            break;
          }
          case EditAction::kCreate:
            // Only an appended record still within the table receives its key and system before
            // the text editor opens.
            if (xb::CallIfThere("ADDREC", {Value(true), Value(true)}).AsLogical() && a->RecNo() > 0 && !a->Eof()) {
              PutFieldText(*a, "POLE", Value(k));
              PutFieldText(*a, "SYSTEM", Value(c.system));
              EditTxtHelp(Value(k));
            }
            break;
          case EditAction::kModify:
            if (SeekExact(*a, TableKey(k), c.system) && xb::CallIfThere("LOCKREC", {Value(true), Value(true)}).AsLogical())
              EditTxtHelp(Value(k));
            break;
        }
        // Commit and Unlock run after every choice, including when the lock or the append failed.
        a->Commit();
        a->Unlock();
      }
    }
  }

  con::SetPos(row, col);
  xb::SetSetting(xb::_SET_INSERT, insert);
  con::SetColour(colour);
  con::SetCursor(shape);
  RestSetKey(saved);
  return true;
}

// --- The help table of the module ---------------------------------------------------------

Value VeHelp(const Value& name) {
  // Only the alias VEXAHELP, compared after trimming and in upper case, gets a description; any
  // other name gets NIL.
  if (!name.IsText() || xb::Upper(Trim(name.AsText())) != kAlias) return Value();
  auto index = [](const char* file, const char* key) {
    return Value::FromItems({Value(file), Value(key), Value(false), Value()});
  };
  auto field = [](const char* n, const char* t, int w) {
    return Value::FromItems({Value(n), Value(t), Value(w), Value(0)});
  };
  const Value dir = Value("\\ZQ\\INSTAL\\");
  // The description names the table file QORHELP.DBF in the same directory twice, its four
  // indexes, the first keyed on POLE+STR(SYSTEM,2,0) like SeekExact's sought value, and its four
  // fields.
  return Value::FromItems({
      Value(), Value(kAlias), dir, dir, Value("QORHELP.DBF"), Value(), Value(),
      Value::FromItems({index("QORHLP.NTX", "FIELD->POLE+STR(FIELD->SYSTEM,2,0)"),
                        index("QORHLPSY.NTX", "STR(FIELD->SYSTEM,2,0)+FIELD->POLE"),
                        index("QORHLPL.NTX", "UPPER(SUBSTR(FIELD->LINIA,1,11))+POLE+STR(FIELD->SYSTEM,2,0)"),
                        index("QORHLPTX.NTX", "UPPER(SUBSTR(FIELD->TEKST,1,11))+POLE+STR(FIELD->SYSTEM,2,0)")}),
      Value::FromItems({field("POLE", "C", 10), field("SYSTEM", "N", 2), field("LINIA", "C", 80),
                        field("TEKST", "M", 10)}),
  });
}

// --- Registration ----------------------------------------------------------------------------

namespace {

// The help-text editor's user function.
Value HelpMemo(xb::Args& a) {
  // In modes 1 and 2 Ins toggles insert mode and the cursor shape; Esc in mode 2 asks first, and
  // "Tak" answers 0 so that MemoEdit ends, otherwise 32 keeps the edit going.
  int mode = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0;
  int key = con::LastKey();
  if (mode == 1 || mode == 2) {
    if (key == con::K_INS) {
      bool ins = !xb::GetSetting(xb::_SET_INSERT).AsLogical();
      xb::SetSetting(xb::_SET_INSERT, Value(ins));
      con::SetCursor(ins ? con::SC_INSERT : con::SC_NORMAL);
      return Value(32);
    }
    if (key == con::K_ESC && mode == 2) {
      int answer = MyAlertButtons(xb::Cp852("Wyjście bez zapisu ?"), {"Nie", "Tak"});
      return Value(answer == 2 ? 0 : 32);
    }
  }
  return Value(0);
}


// Each function is registered under its name, including the two user functions that MemoEdit calls
// by name.
const xb::FunctionRegistrar kRegistrar(
    {
        {"GETHELPITEM", [](xb::Args& a) { return GetHelpItem(a[0]); }},
        {"FINDHELPRECORD", [](xb::Args& a) { return Value(FindHelpRecord(a[0], IntOr(a[1], 0))); }},
        {"CHKFORHELP", [](xb::Args&) { return Value(ChkForHelp()); }},
        {"SETHELPING", [](xb::Args& a) { return Value(SetHelping(a[0])); }},
        {"DISPHELPLINE", [](xb::Args& a) { DispHelpLine(a[0]); return Value(); }},
        {"GETHELPLINE", [](xb::Args& a) { return Value(GetHelpLine(a[0])); }},
        {"DISPHELPTEXT", [](xb::Args& a) { return Value(DispHelpText(a[0])); }},
        {"HLPINIT", [](xb::Args&) { HlpInit(); return Value(); }},
        {"HLPPUT", [](xb::Args& a) { HlpPut(a[0], a[1]); return Value(); }},
        {"HLPDEL", [](xb::Args& a) { HlpDel(a[0]); return Value(); }},
        {"HLPGET", [](xb::Args& a) { return HlpGet(a[0]); }},
        {"EDITHELP", [](xb::Args& a) { return Value(EditHelp(a[0])); }},
        {"EDITXTHELP", [](xb::Args& a) { EditTxtHelp(a[0]); return Value(); }},
        {"___HELPDISPLAY", HelpDisplay},
        {"___HELPMEMO", HelpMemo},
        {"MOUSEINARROW", [](xb::Args& a) { return Value(MouseInArrow(IntOr(a[0], -1), IntOr(a[1], -1))); }},
        {"VE_HELP", [](xb::Args& a) { return VeHelp(a[0]); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
